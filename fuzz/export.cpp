// The CSV and XLSX writers on random cells: texts of any kind (quotes,
// commas, line breaks, control characters, unpaired surrogates, leading
// = + - @, long and empty), integers, doubles (NaN, infinities, negative
// zero, extremes), booleans and NULLs. What a writer wrote is read back -
// CSV by a strict RFC 4180 reader, XLSX by unzipping the workbook and
// reading its sheet - and must give the same cells.
//
// The first byte picks the writer: the data set's raw CSV, its display CSV,
// the grid's CSV or the grid's XLSX.

#include "core/utils.h"
#include "data/csvwriter.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "grid/grid.h"
#include "grid/gridexport.h"
#include "fuzzcheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace {

using Records = QList<QStringList>;

// UTF-8 as it is, a leading byte-order mark included (QString::fromUtf8
// drops one).
QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

// RFC 4180 as the writers promise it: ',' between fields, CR LF after every
// record (the last one too), a field in quotes when it holds ',', '"', CR or
// LF, each '"' inside doubled. Anything else - a bare quote, a lone CR or
// LF, text after a closing quote, a missing last CR LF - is an error.
std::optional<Records> readCsv(const QByteArray &bytes, QString *problem)
{
    Records records;
    QStringList record;
    QByteArray field;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    auto fail = [&](const char *what) {
        *problem = QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(i);
        return std::nullopt;
    };
    if (n == 0)
        return records;
    while (i < n) {
        field.clear();
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return fail("unterminated quotes");
                if (bytes[i] == '"') {
                    if (i + 1 < n && bytes[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += bytes[i++];
            }
        } else {
            while (i < n && bytes[i] != ',' && bytes[i] != '\r') {
                if (bytes[i] == '"' || bytes[i] == '\n')
                    return fail("a quote or line feed in an unquoted field");
                field += bytes[i++];
            }
        }
        record << fromUtf8(field);
        if (i < n && bytes[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
            records << record;
            record.clear();
            continue;
        }
        return fail("a field not followed by ',' or CR LF");
    }
    if (!record.isEmpty())
        return fail("a last record without CR LF");
    return records;
}

// A text of one of the kinds worth writing.
QString textFrom(FuzzInput &in)
{
    switch (in.byte() % 8) {
    case 0: return QString();
    case 1: {
        // UTF-16 units as they come, unpaired surrogates included.
        QString s;
        for (int k = in.byte() % 8; k > 0; --k)
            s += QChar(char16_t((in.byte() << 8) | in.byte()));
        return s;
    }
    case 2: {
        // Long: around the 32,767 characters a spreadsheet cell holds.
        QString piece = in.text();
        if (piece.isEmpty())
            piece = QStringLiteral("x");
        const qsizetype want = 32760 + in.byte() % 16;
        QString s;
        while (s.size() < want)
            s += piece;
        return s.left(want);
    }
    case 3: {
        static const char leads[] = "=+-@\t\r";
        return QChar::fromLatin1(leads[in.byte() % 6]) + in.text();
    }
    default: return in.text();
    }
}

double doubleFrom(FuzzInput &in)
{
    switch (in.byte() % 10) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return -0.0;
    case 4: return std::numeric_limits<double>::max();
    case 5: return -std::numeric_limits<double>::denorm_min();
    case 6: return double(qint64(in.bits64() % 2000000000000000ULL) - 1000000000000000LL) / 100.0;   // cents
    default: {
        const uint64_t bits = in.bits64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

// The text a writer can put in the file: UTF-8 has no unpaired surrogates,
// so each becomes the replacement character.
QString asUtf8(const QString &s)
{
    return fromUtf8(s.toUtf8());
}

// A text's length as the library counts it against a cell's 32,767
// characters: characters (not UTF-16 units), with the writer's own escapes
// (seven characters, _xHHHH_, for a NUL, U+FFFE, U+FFFF, and an underscore
// that would otherwise start one) counted at most.
qsizetype characters(const QString &s)
{
    qsizetype escapes = 0;
    for (QChar c : s)
        escapes += c == QChar(0) || c == QChar(0xFFFE) || c == QChar(0xFFFF) || c == u'_';
    return s.toUcs4().size() + 6 * escapes;
}

// A cell as the CSV writers put it: a text cell that a spreadsheet would run
// as a formula (it begins with '=', '+', '-', '@', a tab or a CR) gets a
// leading '\''; a number column's cells are written as they are.
QString asWritten(const QString &s, bool isText)
{
    if (isText && !s.isEmpty() && QStringLiteral("=+-@\t\r").contains(s.front()))
        return u'\'' + s;
    return s;
}

QString cellList(const QStringList &cells)
{
    QStringList out;
    for (const QString &c : cells)
        out << shown(c.left(80));
    return out.join(QLatin1Char(','));
}

void compareRecords(const Records &got, const Records &want, const QString &writer)
{
    FUZZ_CHECK(got.size() == want.size(), QStringLiteral("%1: %2 records read, %3 written").arg(writer).arg(got.size()).arg(want.size()));
    for (qsizetype r = 0; r < want.size(); ++r)
        FUZZ_CHECK(got.at(r) == want.at(r), QStringLiteral("%1, record %2:\n  read    %3\n  written %4")
                                                .arg(writer)
                                                .arg(r)
                                                .arg(cellList(got.at(r)), cellList(want.at(r))));
}

// ------------------------------------------------------------------ XLSX

std::optional<QByteArray> unzipped(const QString &file, const char *member)
{
    unzFile zip = unzOpen(QFile::encodeName(file).constData());
    if (!zip)
        return std::nullopt;
    std::optional<QByteArray> out;
    if (unzLocateFile(zip, member, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        QByteArray bytes;
        char buffer[1 << 15];
        int got;
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        if (unzCloseCurrentFile(zip) == UNZ_OK && got == 0)
            out = bytes;
    }
    unzClose(zip);
    return out;
}

// A sheet's text with the _xHHHH_ escapes of characters XML cannot hold
// undone (_x005F_ is the underscore that starts one).
QString unescaped(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'_' && i + 6 < s.size() && s.at(i + 1) == u'x' && s.at(i + 6) == u'_') {
            const QStringView hex = QStringView(s).mid(i + 2, 4);
            const bool ok = std::all_of(hex.begin(), hex.end(), [](QChar c) { return c.unicode() < 128 && std::isxdigit(c.unicode()); });
            if (ok) {
                const uint code = hex.toUInt(nullptr, 16);
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += s.at(i);
    }
    return out;
}

using Cells = std::map<std::pair<int, int>, QVariant>;   // (row, column) from 0: double or QString

std::optional<Cells> readXlsx(const QString &file, QString *problem)
{
    const std::optional<QByteArray> sheet = unzipped(file, "xl/worksheets/sheet1.xml");
    if (!sheet) {
        *problem = QStringLiteral("no sheet in the workbook");
        return std::nullopt;
    }
    QStringList shared;
    if (const std::optional<QByteArray> strings = unzipped(file, "xl/sharedStrings.xml")) {
        QXmlStreamReader xml(*strings);
        QString text;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"si")
                text.clear();
            else if (xml.isStartElement() && xml.name() == u"t")
                text += xml.readElementText();
            else if (xml.isEndElement() && xml.name() == u"si")
                shared << unescaped(text);
        }
        if (xml.hasError()) {
            *problem = QStringLiteral("shared strings: ") + xml.errorString();
            return std::nullopt;
        }
    }
    Cells cells;
    QXmlStreamReader xml(*sheet);
    QString type;
    int row = -1, column = -1;
    QString text;
    bool haveText = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"c") {
            type = xml.attributes().value(QStringLiteral("t")).toString();
            const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
            column = 0;
            qsizetype k = 0;
            for (; k < ref.size() && ref.at(k).isUpper(); ++k)
                column = column * 26 + (ref.at(k).unicode() - 'A' + 1);
            --column;
            row = ref.mid(k).toInt() - 1;
            text.clear();
            haveText = false;
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            text += xml.readElementText();
            haveText = true;
        } else if (xml.isEndElement() && xml.name() == u"c" && haveText) {
            QVariant value;
            if (type == u"s") {
                const qsizetype at = text.toInt();
                if (at < 0 || at >= shared.size()) {
                    *problem = QStringLiteral("shared string %1 of %2").arg(text).arg(shared.size());
                    return std::nullopt;
                }
                value = shared.at(at);
            } else if (type == u"inlineStr" || type == u"str") {
                value = unescaped(text);
            } else {
                bool ok = false;
                value = text.toDouble(&ok);
                if (!ok) {
                    *problem = QStringLiteral("a number cell holds %1").arg(shown(text));
                    return std::nullopt;
                }
            }
            cells[{row, column}] = value;
        }
    }
    if (xml.hasError()) {
        *problem = QStringLiteral("sheet: ") + xml.errorString();
        return std::nullopt;
    }
    return cells;
}

// A number a spreadsheet holds: finite and no larger than
// 9.99999999999999E+307; others are written as their texts.
bool sheetNumber(double v)
{
    return std::isfinite(v) && std::abs(v) <= 9.99999999999999e307;
}

// A number column's cell in the grid's CSV: the value at the column's
// decimals, plainly (as stored where it has none), an integer in digits; a
// masked figure, a NULL or a value that is no number as shown.
QString plainNumber(const GridSheet::Column &col, int decimals, const QVariant &value, const QString &shown)
{
    if (!col.number || col.masked || !value.isValid())
        return shown;
    if (value.typeId() == QMetaType::LongLong)
        return QString::number(value.toLongLong());
    const double v = value.toDouble();
    if (!std::isfinite(v))
        return shown;
    return decimals < 0 ? DataColumn::floatText(v) : QLocale::c().toString(FourOutFiveIn(v, decimals), 'f', decimals);
}

// A number as the workbook holds it: rounded to the decimals shown, a share
// in percent as its fraction.
double sheetValue(const GridSheet::Column &col, int decimals, double v)
{
    if (!col.number)
        return v;
    if (col.percent)
        return FourOutFiveIn(v / 100, (decimals < 0 ? 2 : decimals) + 2);
    return decimals < 0 ? v : FourOutFiveIn(v, decimals);
}

// The library writes 16 significant digits, not the 17 that keep every bit.
bool sameNumber(double got, double want)
{
    return got == want || std::abs(got - want) <= 5e-16 * 10 * std::abs(want);
}

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    if (!scratch().isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int writer = in.byte() % 4;
    const int columnCount = 1 + in.byte() % 4;
    const int rowCount = in.byte() % 6;

    // The cells, by column: the stored value (invalid for NULL).
    QList<FieldType> types;
    QStringList labels;
    for (int c = 0; c < columnCount; ++c) {
        static const FieldType kinds[] = {FieldType::String, FieldType::Integer, FieldType::Float, FieldType::Boolean};
        types << kinds[in.byte() % 4];
        labels << textFrom(in);
    }
    QList<QVariantList> rows;
    for (int r = 0; r < rowCount; ++r) {
        QVariantList row;
        for (int c = 0; c < columnCount; ++c) {
            if (in.byte() % 8 == 0) {
                row << QVariant();
                continue;
            }
            switch (types.at(c)) {
            case FieldType::String: {
                const QString t = textFrom(in);
                row << t;
                break;
            }
            case FieldType::Integer: row << qlonglong(in.bits64()); break;
            case FieldType::Float: row << doubleFrom(in); break;
            case FieldType::Boolean: row << in.flag(); break;
            }
        }
        rows << row;
    }

    if (writer < 2) {
        // The data set's CSV, through its model.
        TurADODataSet ds;
        QList<int> decimals;
        for (int c = 0; c < columnCount; ++c) {
            TField *f = ds.addField(QStringLiteral("F%1").arg(c), types.at(c));
            f->setDisplayLabel(labels.at(c));
            if (types.at(c) == FieldType::Float)
                f->setDecimals(int(in.byte() % 8) - 1);
            decimals << f->decimals();
        }
        ds.open();
        for (const QVariantList &row : rows)
            ds.appendRecord(row);
        const DataSetModel model(&ds);
        const Csv::Values values = writer == 0 ? Csv::Values::Raw : Csv::Values::Display;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString error;
        FUZZ_CHECK(Csv::write(model, &out, values, &error), error);
        QString problem;
        const std::optional<Records> got = readCsv(out.data(), &problem);
        FUZZ_CHECK(got, QStringLiteral("data set CSV unreadable: ") + problem);

        Records want;
        QStringList header;
        for (int c = 0; c < columnCount; ++c)
            header << asWritten(asUtf8(model.headerData(c, Qt::Horizontal, writer == 0 ? int(DataSetModel::FieldNameRole) : int(Qt::DisplayRole)).toString()), true);
        want << header;
        for (int r = 0; r < rowCount; ++r) {
            QStringList line;
            for (int c = 0; c < columnCount; ++c)
                line << asWritten(asUtf8(model.data(model.index(r, c), Qt::DisplayRole).toString()),
                                  types.at(c) != FieldType::Integer && types.at(c) != FieldType::Float);
            want << line;
        }
        if (writer == 1) {
            compareRecords(*got, want, QStringLiteral("display CSV"));
            // A text field shows its text as stored.
            for (int r = 0; r < rowCount; ++r)
                for (int c = 0; c < columnCount; ++c)
                    if (types.at(c) == FieldType::String)
                        FUZZ_CHECK(got->at(r + 1).at(c) == asWritten(asUtf8(rows.at(r).at(c).toString()), true),
                                   QStringLiteral("display CSV row %1 column %2: %3 for %4")
                                       .arg(r)
                                       .arg(c)
                                       .arg(shown(got->at(r + 1).at(c).left(80)), shown(rows.at(r).at(c).toString().left(80))));
            return 0;
        }
        // Raw values: texts as stored, numbers that read back to the same
        // value (a zero without its sign, NaN as nan) or, where the field
        // shows decimals, the value at those decimals without grouping,
        // booleans true/false, NULL empty.
        FUZZ_CHECK(got->size() == rowCount + 1, QStringLiteral("raw CSV: %1 records").arg(got->size()));
        FUZZ_CHECK(got->first() == header, QStringLiteral("raw CSV header ") + cellList(got->first()));
        for (int r = 0; r < rowCount; ++r) {
            const QStringList &line = got->at(r + 1);
            FUZZ_CHECK(line.size() == columnCount, QStringLiteral("raw CSV record %1: %2 fields").arg(r + 1).arg(line.size()));
            for (int c = 0; c < columnCount; ++c) {
                const QVariant v = rows.at(r).at(c);
                const QString &cell = line.at(c);
                const QString where = QStringLiteral("raw CSV row %1 column %2: %3").arg(r).arg(c).arg(shown(cell.left(80)));
                if (!v.isValid()) {
                    FUZZ_CHECK(cell.isEmpty(), where);
                    continue;
                }
                switch (types.at(c)) {
                case FieldType::String: FUZZ_CHECK(cell == asWritten(asUtf8(v.toString()), true), where); break;
                case FieldType::Integer: FUZZ_CHECK(cell == QString::number(v.toLongLong()), where); break;
                case FieldType::Boolean: FUZZ_CHECK(cell == (v.toBool() ? u"true" : u"false"), where); break;
                case FieldType::Float: {
                    const double d = v.toDouble();
                    if (std::isnan(d)) {
                        FUZZ_CHECK(cell == u"nan", where);
                        break;
                    }
                    if (decimals.at(c) >= 0 && std::isfinite(d)) {
                        FUZZ_CHECK(cell == QLocale::c().toString(FourOutFiveIn(d, decimals.at(c)), 'f', decimals.at(c)),
                                   where + QStringLiteral(" for %1 at %2 decimals").arg(d, 0, 'g', 17).arg(decimals.at(c)));
                        break;
                    }
                    bool ok = false;
                    const double back = cell == u"inf" ? HUGE_VAL : cell == u"-inf" ? -HUGE_VAL : cell.toDouble(&ok);
                    FUZZ_CHECK((ok || std::isinf(back)) && back == d, where + QStringLiteral(" for %1").arg(d, 0, 'g', 17));
                    break;
                }
                }
            }
        }
        return 0;
    }

    // The grid's sheet: the same cells as the screen would show them, a
    // masked number column, a total line of its own texts and values.
    GridSheet sheet;
    for (int t = in.byte() % 4; t > 0; --t)
        sheet.titleLines << textFrom(in);
    for (int c = 0; c < columnCount; ++c) {
        GridSheet::Column col;
        col.header = labels.at(c);
        col.fieldName = QStringLiteral("F%1").arg(c);
        col.number = types.at(c) == FieldType::Integer || types.at(c) == FieldType::Float;
        col.decimals = int(in.byte() % 8) - 1;
        col.masked = col.number && in.byte() % 4 == 0;
        col.percent = col.number && in.byte() % 4 == 0;
        col.chars = in.byte();
        sheet.columns << col;
    }
    QList<QList<GridSheet::Cell>> shownCells;
    for (int r = 0; r < rowCount; ++r) {
        QList<GridSheet::Cell> line;
        for (int c = 0; c < columnCount; ++c) {
            const QVariant v = rows.at(r).at(c);
            GridSheet::Cell cell;
            cell.value = v;
            if (sheet.columns.at(c).masked)
                cell.text = QStringLiteral("***");
            else if (v.isValid())
                cell.text = types.at(c) == FieldType::Float ? DataColumn::floatText(v.toDouble()) : v.toString();
            if (types.at(c) == FieldType::String)
                cell.text = v.toString();
            line << cell;
        }
        shownCells << line;
    }
    sheet.rowCount = rowCount;
    sheet.cell = [&shownCells](int r, int c) { return shownCells.at(r).at(c); };
    for (int c = in.byte() % (columnCount + 1); c > 0; --c) {
        sheet.totalLine << textFrom(in);
        sheet.totalValues << (in.flag() ? QVariant(doubleFrom(in)) : QVariant());
    }

    const QString file = scratch().filePath(writer == 2 ? QStringLiteral("grid.csv") : QStringLiteral("grid.xlsx"));
    QFile::remove(file);
    QString error;
    if (writer == 2) {
        FUZZ_CHECK(GridExport::writeCsv(sheet, file, &error), error);
        QFile f(file);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly), f.errorString());
        QByteArray bytes = f.readAll();
        FUZZ_CHECK(bytes.startsWith("\xEF\xBB\xBF"), QStringLiteral("grid CSV without its byte-order mark"));
        QString problem;
        const std::optional<Records> got = readCsv(bytes.mid(3), &problem);
        FUZZ_CHECK(got, QStringLiteral("grid CSV unreadable: ") + problem);
        Records want;
        QStringList header;
        for (const GridSheet::Column &c : sheet.columns)
            header << asWritten(asUtf8(c.header), true);
        want << header;
        for (const auto &line : shownCells) {
            QStringList texts;
            for (qsizetype c = 0; c < line.size(); ++c) {
                const GridSheet::Column &col = sheet.columns.at(c);
                texts << asWritten(asUtf8(plainNumber(col, col.decimals, line.at(c).value, line.at(c).text)), !col.number);
            }
            want << texts;
        }
        QStringList total;
        for (qsizetype c = 0; c < sheet.totalLine.size(); ++c) {
            const bool number = c < sheet.columns.size() && sheet.columns.at(c).number;
            // A total shows two decimals where its column says none.
            const int decimals = number && sheet.columns.at(c).decimals >= 0 ? sheet.columns.at(c).decimals : 2;
            const QString t = number ? plainNumber(sheet.columns.at(c), decimals, sheet.totalValues.value(c), sheet.totalLine.at(c))
                                     : sheet.totalLine.at(c);
            total << asWritten(asUtf8(t), !number);
        }
        // An empty total line is a record of one empty field.
        want << (total.isEmpty() ? QStringList{QString()} : total);
        compareRecords(*got, want, QStringLiteral("grid CSV"));
        return 0;
    }

    // A cell holds no more than 32,767 characters; a longer text is cut
    // (checked below), so every sheet is written.
    FUZZ_CHECK(GridExport::writeXlsx(sheet, file, &error), QStringLiteral("XLSX not written: ") + error);
    QString problem;
    const std::optional<Cells> got = readXlsx(file, &problem);
    FUZZ_CHECK(got, QStringLiteral("XLSX unreadable: ") + problem);
    Cells want;
    int row = 0;
    auto text = [&want](int r, int c, const QString &t) {
        if (!t.isEmpty())   // an empty text is an empty cell
            want[{r, c}] = asUtf8(t);
    };
    for (const QString &t : sheet.titleLines)
        text(row++, 0, t);
    if (!sheet.titleLines.isEmpty())
        ++row;
    for (int c = 0; c < columnCount; ++c)
        text(row, c, sheet.columns.at(c).header);
    ++row;
    for (int r = 0; r < rowCount; ++r, ++row)
        for (int c = 0; c < columnCount; ++c) {
            const GridSheet::Column &col = sheet.columns.at(c);
            const GridSheet::Cell &cell = shownCells.at(r).at(c);
            if (col.number && !col.masked) {
                if (cell.value.isValid() && sheetNumber(cell.value.toDouble()))
                    want[{row, c}] = sheetValue(col, col.decimals, cell.value.toDouble());
                else if (cell.value.isValid())
                    text(row, c, cell.text);
            } else {
                text(row, c, cell.text);
            }
        }
    for (int c = 0; c < columnCount && c < sheet.totalLine.size(); ++c) {
        const QVariant total = sheet.totalValues.at(c);
        const GridSheet::Column &col = sheet.columns.at(c);
        if (total.isValid() && sheetNumber(total.toDouble()))
            want[{row, c}] = sheetValue(col, col.decimals < 0 ? 2 : col.decimals, total.toDouble());
        else
            text(row, c, sheet.totalLine.at(c));
    }

    for (const auto &[at, value] : *got) {
        const QString where = QStringLiteral("XLSX cell %1,%2").arg(at.first).arg(at.second);
        const auto w = want.find(at);
        FUZZ_CHECK(w != want.end() || value.toString().isEmpty(), where + QStringLiteral(" was not written: ") + shown(value.toString().left(80)));
    }
    for (const auto &[at, value] : want) {
        const QString where = QStringLiteral("XLSX cell %1,%2").arg(at.first).arg(at.second);
        const auto g = got->find(at);
        FUZZ_CHECK(g != got->end(), where + QStringLiteral(" is missing, written ") + shown(value.toString().left(80)));
        if (value.typeId() == QMetaType::Double) {
            FUZZ_CHECK(g->second.typeId() == QMetaType::Double && sameNumber(g->second.toDouble(), value.toDouble()),
                       where + QStringLiteral(": %1 read, %2 written").arg(g->second.toString()).arg(value.toDouble(), 0, 'g', 17));
        } else {
            // A text longer than a cell is cut in whole characters to end in
            // "…", and then fits the cell.
            const QString read = g->second.toString(), written = value.toString();
            const QString kept = read.chopped(std::min<qsizetype>(1, read.size()));
            const bool cut = characters(written) > 32767 && read.endsWith(QChar(0x2026)) && kept.size() < written.size()
                             && written.startsWith(kept) && !(kept.size() > 0 && kept.back().isHighSurrogate())
                             && read.toUcs4().size() <= 32767;
            FUZZ_CHECK(g->second.typeId() == QMetaType::QString && (read == written || cut),
                       where + QStringLiteral(":\n  read    %1\n  written %2").arg(shown(g->second.toString().left(200)), shown(value.toString().left(200))));
        }
    }
    return 0;
}
