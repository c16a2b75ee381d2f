/*
 * Converts a data set to and from line-based text: a format line, a line of fields, then one line
 * per row with tab-separated cells. Saving escapes backslashes, tabs and line breaks, so a raw tab
 * or newline is a separator and nothing else; loading splits on them first and unescapes the
 * pieces afterwards. Loading collects the whole text in local definitions and rows and hands them
 * over in one assign() at the end, so a parse error leaves the data set as it was.
 */
#include "data/datasettext.h"

#include "data/dataset.h"
#include "data/fieldvalue.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace {

const QString formatLine = QStringLiteral("REPORTFW-DATASET 1");
const QString formatPrefix = QStringLiteral("REPORTFW-DATASET ");
// Cannot collide with a stored text: a String value of backslash and N is written with two
// backslashes, and unescaped() rejects a single backslash before N.
const QString nullMarker = QStringLiteral("\\N");

QString escaped(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Gives nothing for a backslash at the end or before a character that escaped() does not write
// there, so damaged text is reported instead of being altered silently.
std::optional<QString> unescaped(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        switch (s[i].unicode()) {
        case u'\\': out += u'\\'; break;
        case u't': out += u'\t'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Line numbers are 1-based. Since this does not return, callers may use an optional right after
// testing it.
[[noreturn]] void malformed(qsizetype line, const QString &what)
{
    throw std::runtime_error(QStringLiteral("data set text, line %1: %2").arg(line).arg(what).toStdString());
}

} // namespace

namespace DataSetText {

QString save(const TurADODataSet &dataSet)
{
    QString out = formatLine + u'\n';
    QStringList entries;
    for (const TField *f : dataSet.fields()) {
        QString e = escaped(f->fieldName()) + u':' + FieldValue::typeLetter(f->dataType());
        if (f->size() > 0)
            e += QString::number(f->size());
        entries.append(e);
    }
    out += entries.join(u'\t') + u'\n';

    const int columns = int(dataSet.fields().size());
    for (int r = 0; r < dataSet.recordCount(); ++r) {
        // Without fields each row still adds its empty line, so the row count survives saving and
        // loading.
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out += u'\t';
            const DataColumn &col = dataSet.column(c);
            // NULL is tested first to keep it apart from an empty String, which is written as an
            // empty cell.
            if (col.isNull(r)) {
                out += nullMarker;
                continue;
            }
            switch (col.type()) {
            case FieldType::String: out += escaped(col.textAt(r)); break;
            case FieldType::Integer: out += QString::number(col.integerAt(r)); break;
            case FieldType::Float: out += DataColumn::floatText(col.floatAt(r)); break;
            case FieldType::Boolean: out += col.integerAt(r) ? u'1' : u'0'; break;
            }
        }
        out += u'\n';
    }
    return out;
}

void load(TurADODataSet &dataSet, const QString &text)
{
    // The pieces are views into text, so characters are copied only when a name or value is
    // unescaped.
    QList<QStringView> lines = QStringView(text).split(u'\n');
    // Every line ends in a newline, so the last piece is empty.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QStringView &l : lines) {
        // Accepts CRLF line ends. A carriage return inside a value is saved as an escape, so a raw
        // one at the end of a line is not data.
        if (l.endsWith(u'\r'))
            l.chop(1);
    }

    if (lines.isEmpty() || lines[0] != formatLine) {
        // The prefix only selects the message, telling another version of the format from text of
        // some other kind; both are refused.
        if (!lines.isEmpty() && lines[0].startsWith(formatPrefix))
            malformed(1, QStringLiteral("unsupported version '%1'").arg(lines[0].mid(formatPrefix.size())));
        malformed(1, QStringLiteral("not a data set text (expected '%1')").arg(formatLine));
    }
    if (lines.size() < 2)
        malformed(2, QStringLiteral("the line of fields is missing"));

    static const QRegularExpression typeCode(QStringLiteral("^([SIFB])([0-9]*)$"));
    QList<TurADODataSet::FieldDef> defs;
    if (!lines[1].isEmpty()) {
        for (QStringView entry : lines[1].split(u'\t')) {
            // The last colon divides name and type, because names are saved with their colons
            // unescaped: "a:b:S20" is the field "a:b", a String of size 20.
            const qsizetype colon = entry.lastIndexOf(u':');
            if (colon < 0)
                malformed(2, QStringLiteral("field '%1' has no type").arg(entry));
            const auto m = typeCode.match(entry.mid(colon + 1));
            if (!m.hasMatch())
                malformed(2, QStringLiteral("field '%1' has an unknown type").arg(entry));
            const std::optional<QString> name = unescaped(entry.left(colon));
            if (!name || name->isEmpty())
                malformed(2, QStringLiteral("bad field name '%1'").arg(entry.left(colon)));
            TurADODataSet::FieldDef d;
            d.name = *name;
            switch (m.capturedView(1).at(0).unicode()) {
            case u'S': d.type = FieldType::String; break;
            case u'I': d.type = FieldType::Integer; break;
            case u'F': d.type = FieldType::Float; break;
            default: d.type = FieldType::Boolean; break;
            }
            if (!m.capturedView(2).isEmpty()) {
                bool ok = false;
                // Digits alone can still overflow an int, as 2147483648 does. Without digits the
                // size stays 0.
                d.size = m.capturedView(2).toInt(&ok);
                if (!ok)
                    malformed(2, QStringLiteral("field '%1' has a bad size").arg(entry));
            }
            defs.append(d);
        }
    }
    // assign() checks the names too, but here the error gets its line number and becomes the
    // std::runtime_error that other malformed text gives.
    try {
        TurADODataSet::checkFieldNames(defs);
    } catch (const std::invalid_argument &e) {
        malformed(2, QString::fromStdString(e.what()));
    }

    QList<QVariantList> rows;
    rows.reserve(lines.size() - 2);
    for (qsizetype li = 2; li < lines.size(); ++li) {
        const qsizetype lineNo = li + 1;
        QVariantList row;
        if (defs.isEmpty()) {
            if (!lines[li].isEmpty())
                malformed(lineNo, QStringLiteral("a value for a data set without fields"));
            rows.append(row);
            continue;
        }
        const QList<QStringView> cells = lines[li].split(u'\t');
        if (cells.size() != defs.size())
            malformed(lineNo, QStringLiteral("expected %1 values, found %2").arg(defs.size()).arg(cells.size()));
        row.reserve(cells.size());
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (cells[c] == nullMarker) {
                row.append(QVariant());
                continue;
            }
            const std::optional<QString> s = unescaped(cells[c]);
            if (!s)
                malformed(lineNo, QStringLiteral("bad escape in '%1'").arg(cells[c]));
            switch (defs[c].type) {
            case FieldType::String:
                row.append(*s);
                break;
            case FieldType::Integer: {
                bool ok = false;
                const qint64 n = s->toLongLong(&ok);
                // toLongLong() ignores surrounding blanks, so the trimmed() test is what refuses "
                // 42". An empty cell or a number beyond 64 bits already leaves ok false.
                if (!ok || s->trimmed() != *s)
                    malformed(lineNo, QStringLiteral("'%1' is not an integer").arg(*s));
                row.append(qlonglong(n));
                break;
            }
            case FieldType::Float: {
                const std::optional<double> d = FieldValue::parseDouble(*s);
                if (!d || s->trimmed() != *s)
                    malformed(lineNo, QStringLiteral("'%1' is not a number").arg(*s));
                row.append(*d);
                break;
            }
            // Only the two forms that save() writes are accepted, so "true" or an empty cell is an
            // error.
            case FieldType::Boolean:
                if (*s == QLatin1String("1"))
                    row.append(true);
                else if (*s == QLatin1String("0"))
                    row.append(false);
                else
                    malformed(lineNo, QStringLiteral("'%1' is not a boolean (1 or 0)").arg(*s));
                break;
            }
        }
        rows.append(row);
    }
    dataSet.assign(defs, rows);
}

} // namespace DataSetText
