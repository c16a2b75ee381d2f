#include "data/dataset.h"

#include "core/utils.h"
#include "data/columns.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

const QString formatLine = QStringLiteral("REPORTFW-DATASET 1");
const QString formatPrefix = QStringLiteral("REPORTFW-DATASET ");
const QString nullMarker = QStringLiteral("\\N");

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// 2^63 as a double: the first value past the qint64 range.
constexpr double int64Limit = 9223372036854775808.0;

std::optional<qint64> toInteger(const QVariant &v)
{
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (t == QMetaType::ULongLong || t == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (Columns::isIntegerType(t))
        return v.toLongLong();
    if (Columns::isFloatType(t)) {
        const double d = v.toDouble();
        // Only whole numbers: a fraction would be lost without a trace.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -int64Limit || d >= int64Limit)
            return std::nullopt;
        return qint64(d);
    }
    if (t == QMetaType::QString || t == QMetaType::QByteArray) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<double> parseDouble(const QString &s)
{
    if (s == QLatin1String("inf") || s == QLatin1String("+inf"))
        return std::numeric_limits<double>::infinity();
    if (s == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    if (s == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (s == QLatin1String("-0"))
        return -0.0;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<double> toFloat(const QVariant &v)
{
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (Columns::isIntegerType(t) || Columns::isFloatType(t))
        return v.toDouble();
    if (t == QMetaType::QString || t == QMetaType::QByteArray)
        return parseDouble(v.toString());
    return std::nullopt;
}

std::optional<bool> parseBoolean(const QString &s)
{
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<bool> toBoolean(const QVariant &v)
{
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return v.toBool();
    if (Columns::isIntegerType(t))
        return v.toLongLong() != 0;
    if (Columns::isFloatType(t))
        return v.toDouble() != 0.0;
    if (t == QMetaType::QString || t == QMetaType::QByteArray)
        return parseBoolean(v.toString());
    return std::nullopt;
}

QString floatText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (d == 0.0)   // Qt drops the sign of a negative zero
        return std::signbit(d) ? QStringLiteral("-0") : QStringLiteral("0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Converts a non-null value to the field's type; nullopt when it does not fit.
std::optional<QVariant> convertTo(const QVariant &v, FieldType type)
{
    switch (type) {
    case FieldType::String: {
        if (v.typeId() == QMetaType::Bool)
            return QVariant(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        if (Columns::isFloatType(v.typeId()))
            return QVariant(floatText(v.toDouble()));
        if (!v.canConvert<QString>())
            return std::nullopt;
        return QVariant(v.toString());
    }
    case FieldType::Integer:
        if (auto n = toInteger(v))
            return QVariant(qlonglong(*n));
        return std::nullopt;
    case FieldType::Float:
        if (auto d = toFloat(v))
            return QVariant(*d);
        return std::nullopt;
    case FieldType::Boolean:
        if (auto b = toBoolean(v))
            return QVariant(*b);
        return std::nullopt;
    }
    return std::nullopt;
}

QChar typeLetter(FieldType type)
{
    switch (type) {
    case FieldType::String: return u'S';
    case FieldType::Integer: return u'I';
    case FieldType::Float: return u'F';
    case FieldType::Boolean: return u'B';
    }
    return u'S';
}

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

[[noreturn]] void malformed(qsizetype line, const QString &what)
{
    throw std::runtime_error(QStringLiteral("data set text, line %1: %2").arg(line).arg(what).toStdString());
}

void checkFieldNames(const QList<TurADODataSet::FieldDef> &defs)
{
    QSet<QString> seen;
    for (const auto &d : defs) {
        if (d.name.isEmpty())
            throw std::invalid_argument("a data set field needs a name");
        const QString key = d.name.toCaseFolded();
        if (seen.contains(key))
            throw std::invalid_argument(QStringLiteral("duplicate data set field name '%1'").arg(d.name).toStdString());
        seen.insert(key);
    }
}

} // namespace

// ---------------------------------------------------------------- DataColumn

namespace {

// UTF-16 to UTF-8, writing an unpaired surrogate as the three bytes of its
// code unit rather than replacing it.
void appendUtf8(PodArray<char> &out, QStringView s)
{
    const qsizetype n = s.size();
    char *const start = out.room(n * 3);
    char *p = start;
    const char16_t *src = s.utf16();
    qsizetype i = 0;
    // Eight ASCII characters at a time, the usual text of codes and dates.
    for (; i + 8 <= n; i += 8) {
        quint64 w[2];
        std::memcpy(w, src + i, sizeof w);
        if ((w[0] | w[1]) & 0xFF80FF80FF80FF80ULL)
            break;
        for (int k = 0; k < 8; ++k)
            p[k] = char(src[i + k]);
        p += 8;
    }
    for (; i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, src[++i]);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.commit(p - start);
}

// Whether bytes hold the three-byte form of a surrogate (ED A0..BF ..).
bool holdsSurrogate(QByteArrayView bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        if (quint8(bytes[i]) == 0xED && quint8(bytes[i + 1]) >= 0xA0)
            return true;
    }
    return false;
}

// The reverse of appendUtf8 for bytes it wrote.
QString fromStoredUtf8(QByteArrayView bytes)
{
    if (!holdsSurrogate(bytes)) {
        // QString::fromUtf8 drops a leading U+FEFF, which is the text's own.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            return decode(bytes);
        }
        return QString::fromUtf8(bytes);
    }
    QString out;
    out.reserve(bytes.size());
    const auto *b = reinterpret_cast<const quint8 *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const quint8 c = b[i];
        char32_t u;
        int extra;
        if (c < 0x80) {
            u = c;
            extra = 0;
        } else if (c < 0xE0) {
            u = c & 0x1F;
            extra = 1;
        } else if (c < 0xF0) {
            u = c & 0x0F;
            extra = 2;
        } else {
            u = c & 0x07;
            extra = 3;
        }
        ++i;
        for (int k = 0; k < extra && i < n; ++k, ++i)
            u = (u << 6) | (b[i] & 0x3F);
        if (u > 0xFFFF) {
            out += QChar(QChar::highSurrogate(u));
            out += QChar(QChar::lowSurrogate(u));
        } else {
            out += QChar(char16_t(u));
        }
    }
    return out;
}

} // namespace

DataColumn::DataColumn(FieldType type) : m_type(type) {}

QString DataColumn::floatText(double d)
{
    return ::floatText(d);
}

namespace {

// Stores a value already converted to the column's type by convertTo().
void appendValue(DataColumn &column, const QVariant &v)
{
    if (isNullValue(v)) {
        column.appendNull();
        return;
    }
    switch (column.type()) {
    case FieldType::String: column.appendText(v.toString()); break;
    case FieldType::Integer: column.appendInteger(v.toLongLong()); break;
    case FieldType::Boolean: column.appendInteger(v.toBool()); break;
    case FieldType::Float: column.appendFloat(v.toDouble()); break;
    }
}

} // namespace

QString DataColumn::textAt(qsizetype row) const
{
    return fromStoredUtf8(utf8At(row));
}

QVariant DataColumn::value(qsizetype row) const
{
    if (isNull(row))
        return QVariant();
    switch (m_type) {
    case FieldType::String: return QVariant(textAt(row));
    case FieldType::Integer: return QVariant(qlonglong(m_integers[row]));
    case FieldType::Float: return QVariant(m_floats[row]);
    case FieldType::Boolean: return QVariant(m_integers[row] != 0);
    }
    return QVariant();
}

void DataColumn::appendNull()
{
    const qsizetype word = m_size >> 6;
    if (m_nulls.size() <= word)
        m_nulls.resize(word + 1);
    m_nulls[word] |= quint64(1) << (m_size & 63);
    switch (m_type) {
    case FieldType::String: m_textEnds.append(m_text.size()); break;
    case FieldType::Integer:
    case FieldType::Boolean: m_integers.append(0); break;
    case FieldType::Float: m_floats.append(0.0); break;
    }
    ++m_size;
}

void DataColumn::appendText(QStringView text)
{
    Q_ASSERT(m_type == FieldType::String);
    appendUtf8(m_text, text);
    m_textEnds.append(m_text.size());
    ++m_size;
}

void DataColumn::convertTo(FieldType type)
{
    if (type == m_type)
        return;
    const bool fromInteger = m_type == FieldType::Integer || m_type == FieldType::Boolean;
    if (fromInteger && (type == FieldType::Integer || type == FieldType::Boolean)) {
        if (type == FieldType::Boolean) {
            for (qint64 &v : m_integers)
                v = v != 0;
        }
        m_type = type;
        return;
    }
    if (fromInteger && type == FieldType::Float) {
        m_floats.reserve(m_size);
        for (const qint64 v : std::as_const(m_integers))
            m_floats.append(double(v));
        m_integers.clear();
        m_type = type;
        return;
    }
    if (type != FieldType::String)
        throw std::logic_error("a data column converts only to a wider type");
    PodArray<char> text;
    PodArray<qint64> ends;
    ends.reserve(m_size);
    for (qsizetype r = 0; r < m_size; ++r) {
        if (!isNull(r)) {
            QByteArray t;
            switch (m_type) {
            case FieldType::Integer: t = QByteArray::number(m_integers[r]); break;
            case FieldType::Boolean: t = m_integers[r] ? "True" : "False"; break;
            case FieldType::Float: t = floatText(m_floats[r]).toLatin1(); break;
            case FieldType::String: break;
            }
            text.append(t.constData(), t.size());
        }
        ends.append(text.size());
    }
    m_integers.clear();
    m_floats.clear();
    m_text = std::move(text);
    m_textEnds = std::move(ends);
    m_type = type;
}

void DataColumn::clear()
{
    m_size = 0;
    m_integers.clear();
    m_floats.clear();
    m_text.clear();
    m_textEnds.clear();
    m_nulls.clear();
}

// ---------------------------------------------------------------- TField

TField::TField(TurADODataSet *dataSet, const QString &name, FieldType type, int size, int index)
    : m_dataSet(dataSet), m_name(name), m_displayLabel(name), m_type(type), m_size(size), m_index(index)
{
    setObjectName(name);
}

void TField::setDisplayLabel(const QString &label)
{
    if (label == m_displayLabel)
        return;
    m_displayLabel = label;
    emit changed();
}

void TField::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit changed();
}

void TField::setDisplayWidth(int width)
{
    if (width == m_displayWidth)
        return;
    m_displayWidth = width;
    emit changed();
}

void TField::setSize(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    emit changed();
}

void TField::setDecimals(int decimals)
{
    decimals = std::max(-1, decimals);
    if (decimals == m_decimals)
        return;
    m_decimals = decimals;
    emit changed();
}

QVariant TField::value() const
{
    return m_dataSet->value(m_dataSet->recNo(), m_index);
}

bool TField::isNull() const
{
    return isNullValue(value());
}

QString TField::asString() const
{
    const QVariant v = value();
    if (isNullValue(v))
        return QString();
    switch (m_type) {
    case FieldType::String: return v.toString();
    case FieldType::Integer: return QString::number(v.toLongLong());
    case FieldType::Float: {
        const double d = v.toDouble();
        // Fifteen significant digits: what a person reads, without the
        // binary noise of sums (0.1 + 0.2 shows as 0.3).
        return std::isfinite(d) ? QString::number(d, 'g', 15) : floatText(d);
    }
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

double TField::asFloat() const
{
    const QVariant v = value();
    if (isNullValue(v))
        return 0.0;
    return toFloat(v).value_or(0.0);
}

qint64 TField::asInteger() const
{
    const QVariant v = value();
    if (isNullValue(v))
        return 0;
    if (m_type == FieldType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d < -int64Limit || d >= int64Limit)
            return 0;
        return qRound64(d);
    }
    return toInteger(v).value_or(0);
}

bool TField::asBoolean() const
{
    const QVariant v = value();
    if (isNullValue(v))
        return false;
    return toBoolean(v).value_or(false);
}

void TField::setOnGetText(GetTextHandler handler)
{
    m_onGetText = std::move(handler);
}

void TField::setMaskText(const QString &mask)
{
    if (mask == m_maskText)
        return;
    m_maskText = mask;
    emit changed();
}

QString TField::displayText() const
{
    if (!m_maskText.isEmpty())
        return m_maskText;
    QString text;
    if (m_type == FieldType::Float && m_decimals >= 0) {
        const QVariant v = value();
        if (!isNullValue(v))
            text = numberText(v.toDouble(), m_decimals);
    } else {
        text = asString();
    }
    if (m_onGetText)
        m_onGetText(const_cast<TField *>(this), text, true);
    return text;
}

QString TField::displayText(int row) const
{
    TurADODataSet *ds = m_dataSet;
    // A hook reads the current row, as it does for the data set's own
    // cursor; the cursor is put back even when the hook throws.
    struct Restore {
        TurADODataSet *ds;
        int row;
        ~Restore() { ds->m_current = row; }
    } restore{ds, ds->m_current};
    ds->m_current = (ds->m_active && row >= 0 && row < ds->m_rowCount) ? row : -1;
    return displayText();
}

TurADODataSet::TurADODataSet(QObject *parent)
    : QObject(parent)
{
}

TurADODataSet::~TurADODataSet() = default;

TField *TurADODataSet::addField(const QString &name, FieldType type, int size)
{
    if (m_rowCount > 0)
        throw std::logic_error("data set fields can change only while it holds no rows");
    QList<FieldDef> defs;
    for (const auto &f : m_fields)
        defs.append({f->fieldName(), f->dataType(), f->size()});
    defs.append({name, type, size});
    checkFieldNames(defs);
    m_fields.push_back(std::unique_ptr<TField>(new TField(this, name, type, size, int(m_fields.size()))));
    m_columns.emplace_back(type);
    if (m_maskRule)
        m_fields.back()->setMaskText(m_maskRule(m_fields.back().get()));
    emit rowsReset();
    return m_fields.back().get();
}

void TurADODataSet::setMaskRule(MaskRule rule)
{
    m_maskRule = std::move(rule);
    applyMaskRule();
}

void TurADODataSet::applyMaskRule()
{
    if (!m_maskRule)
        return;
    for (const auto &f : m_fields)
        f->setMaskText(m_maskRule(f.get()));
}

QList<TField *> TurADODataSet::fields() const
{
    QList<TField *> list;
    list.reserve(qsizetype(m_fields.size()));
    for (const auto &f : m_fields)
        list.append(f.get());
    return list;
}

TField *TurADODataSet::findField(const QString &name) const
{
    for (const auto &f : m_fields) {
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

TField *TurADODataSet::fieldByName(const QString &name) const
{
    if (TField *f = findField(name))
        return f;
    QString where = objectName().isEmpty() ? QString() : QStringLiteral(" of '%1'").arg(objectName());
    throw std::runtime_error(QStringLiteral("data set%1 has no field '%2'").arg(where, name).toStdString());
}

void TurADODataSet::open()
{
    if (m_active)
        return;
    m_active = true;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::close()
{
    if (!m_active && m_rowCount == 0)
        return;
    m_active = false;
    for (DataColumn &c : m_columns)
        c.clear();
    m_rowCount = 0;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::resetCursor()
{
    m_current = (m_active && m_rowCount > 0) ? 0 : -1;
    m_bof = true;
    m_eof = m_current < 0;
}

void TurADODataSet::first()
{
    resetCursor();
}

void TurADODataSet::last()
{
    if (!m_active || m_rowCount == 0) {
        resetCursor();
        return;
    }
    m_current = m_rowCount - 1;
    m_eof = true;
    m_bof = false;
}

void TurADODataSet::next()
{
    if (m_current < 0)
        return;
    if (m_current < m_rowCount - 1) {
        ++m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void TurADODataSet::prior()
{
    if (m_current < 0)
        return;
    if (m_current > 0) {
        --m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

bool TurADODataSet::moveTo(int row)
{
    if (!m_active || row < 0 || row >= m_rowCount)
        return false;
    m_current = row;
    m_bof = false;
    m_eof = false;
    return true;
}

QVariantList TurADODataSet::convertRow(const QList<FieldDef> &defs, const QVariantList &values) const
{
    if (values.size() != defs.size()) {
        throw std::runtime_error(QStringLiteral("a data set row needs %1 values, got %2")
                                     .arg(defs.size())
                                     .arg(values.size())
                                     .toStdString());
    }
    QVariantList row;
    row.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        if (isNullValue(v)) {
            row.append(QVariant());
            continue;
        }
        std::optional<QVariant> converted = convertTo(v, defs[i].type);
        if (!converted) {
            throw std::runtime_error(QStringLiteral("value '%1' does not fit field '%2' (%3)")
                                         .arg(v.toString(), defs[i].name, typeLetter(defs[i].type))
                                         .toStdString());
        }
        row.append(*converted);
    }
    return row;
}

void TurADODataSet::appendRecord(const QVariantList &values)
{
    if (!m_active)
        throw std::logic_error("cannot append a row to a closed data set");
    if (m_rowCount == std::numeric_limits<int>::max())
        throw std::runtime_error("a data set holds at most 2147483647 rows");
    QList<FieldDef> defs;
    for (const auto &f : m_fields)
        defs.append({f->fieldName(), f->dataType(), f->size()});
    const QVariantList row = convertRow(defs, values);
    for (qsizetype c = 0; c < row.size(); ++c)
        appendValue(m_columns[size_t(c)], row[c]);
    m_current = m_rowCount++;
    m_bof = false;
    m_eof = false;
    emit rowAppended(m_current);
}

QVariant TurADODataSet::value(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= int(m_columns.size()))
        return QVariant();
    return m_columns[size_t(column)].value(row);
}

std::vector<DataColumn> TurADODataSet::takeColumns()
{
    std::vector<DataColumn> taken;
    taken.reserve(m_columns.size());
    for (DataColumn &c : m_columns) {
        const FieldType type = c.type();
        taken.push_back(std::move(c));
        c = DataColumn(type);
    }
    m_rowCount = 0;
    resetCursor();
    emit rowsReset();
    return taken;
}

void TurADODataSet::clearRows()
{
    for (DataColumn &c : m_columns)
        c.clear();
    m_rowCount = 0;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::assign(const QList<FieldDef> &fields, const QList<QVariantList> &rows)
{
    checkFieldNames(fields);
    if (rows.size() > std::numeric_limits<int>::max())
        throw std::runtime_error("a data set holds at most 2147483647 rows");
    std::vector<DataColumn> columns;
    columns.reserve(size_t(fields.size()));
    for (const FieldDef &d : fields)
        columns.emplace_back(d.type);
    for (const QVariantList &r : rows) {
        const QVariantList converted = convertRow(fields, r);
        for (qsizetype c = 0; c < converted.size(); ++c)
            appendValue(columns[size_t(c)], converted[c]);
    }
    assign(fields, std::move(columns), int(rows.size()));
}

void TurADODataSet::assign(const QList<FieldDef> &fields, std::vector<DataColumn> columns, int rowCount)
{
    checkFieldNames(fields);
    if (columns.size() != size_t(fields.size()))
        throw std::invalid_argument("a data set needs one column per field");
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].type() != fields[qsizetype(c)].type || columns[c].size() != rowCount)
            throw std::invalid_argument(QStringLiteral("column %1 does not match its field '%2'")
                                            .arg(c + 1)
                                            .arg(fields[qsizetype(c)].name)
                                            .toStdString());
    }
    adoptFields(fields);
    m_columns = std::move(columns);
    m_rowCount = std::max(0, rowCount);
    m_active = true;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::adoptFields(const QList<FieldDef> &fields)
{
    // A field that comes back under the same name keeps its object, so
    // pointers, display settings and text hooks survive a reload.
    std::vector<std::unique_ptr<TField>> old = std::move(m_fields);
    std::vector<std::unique_ptr<TField>> newFields;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef &d = fields[i];
        auto same = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<TField> &f) {
            return f && f->m_name.compare(d.name, Qt::CaseInsensitive) == 0;
        });
        if (same == old.end()) {
            newFields.push_back(std::unique_ptr<TField>(new TField(this, d.name, d.type, d.size, int(i))));
            continue;
        }
        std::unique_ptr<TField> f = std::move(*same);
        if (f->m_displayLabel == f->m_name)
            f->m_displayLabel = d.name;
        f->m_name = d.name;
        f->setObjectName(d.name);
        f->m_type = d.type;
        f->m_size = d.size;
        f->m_index = int(i);
        newFields.push_back(std::move(f));
    }
    m_fields = std::move(newFields);
    applyMaskRule();
}

QString TurADODataSet::SaveToString() const
{
    QString out = formatLine + u'\n';
    QStringList entries;
    for (const auto &f : m_fields) {
        QString e = escaped(f->fieldName()) + u':' + typeLetter(f->dataType());
        if (f->size() > 0)
            e += QString::number(f->size());
        entries.append(e);
    }
    out += entries.join(u'\t') + u'\n';

    for (int r = 0; r < m_rowCount; ++r) {
        for (size_t c = 0; c < m_columns.size(); ++c) {
            if (c > 0)
                out += u'\t';
            const DataColumn &col = m_columns[c];
            if (col.isNull(r)) {
                out += nullMarker;
                continue;
            }
            switch (col.type()) {
            case FieldType::String: out += escaped(col.textAt(r)); break;
            case FieldType::Integer: out += QString::number(col.integerAt(r)); break;
            case FieldType::Float: out += floatText(col.floatAt(r)); break;
            case FieldType::Boolean: out += col.integerAt(r) ? u'1' : u'0'; break;
            }
        }
        out += u'\n';
    }
    return out;
}

void TurADODataSet::LoadFromString(const QString &text)
{
    QList<QStringView> lines = QStringView(text).split(u'\n');
    // Every line ends in a newline, so the last piece is empty.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QStringView &l : lines) {
        if (l.endsWith(u'\r'))
            l.chop(1);
    }

    if (lines.isEmpty() || lines[0] != formatLine) {
        if (!lines.isEmpty() && lines[0].startsWith(formatPrefix))
            malformed(1, QStringLiteral("unsupported version '%1'").arg(lines[0].mid(formatPrefix.size())));
        malformed(1, QStringLiteral("not a data set text (expected '%1')").arg(formatLine));
    }
    if (lines.size() < 2)
        malformed(2, QStringLiteral("the line of fields is missing"));

    static const QRegularExpression typeCode(QStringLiteral("^([SIFB])([0-9]*)$"));
    QList<FieldDef> defs;
    if (!lines[1].isEmpty()) {
        for (QStringView entry : lines[1].split(u'\t')) {
            const qsizetype colon = entry.lastIndexOf(u':');
            if (colon < 0)
                malformed(2, QStringLiteral("field '%1' has no type").arg(entry));
            const auto m = typeCode.match(entry.mid(colon + 1));
            if (!m.hasMatch())
                malformed(2, QStringLiteral("field '%1' has an unknown type").arg(entry));
            const std::optional<QString> name = unescaped(entry.left(colon));
            if (!name || name->isEmpty())
                malformed(2, QStringLiteral("bad field name '%1'").arg(entry.left(colon)));
            FieldDef d;
            d.name = *name;
            switch (m.capturedView(1).at(0).unicode()) {
            case u'S': d.type = FieldType::String; break;
            case u'I': d.type = FieldType::Integer; break;
            case u'F': d.type = FieldType::Float; break;
            default: d.type = FieldType::Boolean; break;
            }
            if (!m.capturedView(2).isEmpty()) {
                bool ok = false;
                d.size = m.capturedView(2).toInt(&ok);
                if (!ok)
                    malformed(2, QStringLiteral("field '%1' has a bad size").arg(entry));
            }
            defs.append(d);
        }
    }
    try {
        checkFieldNames(defs);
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
                if (!ok || s->trimmed() != *s)
                    malformed(lineNo, QStringLiteral("'%1' is not an integer").arg(*s));
                row.append(qlonglong(n));
                break;
            }
            case FieldType::Float: {
                const std::optional<double> d = parseDouble(*s);
                if (!d || s->trimmed() != *s)
                    malformed(lineNo, QStringLiteral("'%1' is not a number").arg(*s));
                row.append(*d);
                break;
            }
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
    assign(defs, rows);
}
