/*
 * Keeps one field's values as parallel typed storage: integers, doubles, or one run of UTF-8 bytes
 * with an end offset per row, plus a NULL bit per row. Appends add exactly one slot to the array
 * of the current type, so a row number indexes values and NULL bits alike. Text is encoded on the
 * way in and decoded on the way out by a matched pair of helpers that also carry unpaired
 * surrogates. A type change rewrites the value arrays but leaves the row count and NULL bits
 * untouched.
 */
#include "data/datacolumn.h"

#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <stdexcept>

// ---------------------------------------------------------------- DataColumn

namespace {

// UTF-16 to UTF-8, writing an unpaired surrogate as the three bytes of its
// code unit rather than replacing it.
void appendUtf8(PodArray<char> &out, QStringView s)
{
    const qsizetype n = s.size();
    // Three bytes per code unit is the worst case: a surrogate pair takes four bytes for two
    // units. The loops below therefore write without bounds checks.
    char *const start = out.room(n * 3);
    char *p = start;
    const char16_t *src = s.utf16();
    qsizetype i = 0;
    // Eight ASCII characters at a time, the usual text of codes and dates.
    for (; i + 8 <= n; i += 8) {
        quint64 w[2];
        std::memcpy(w, src + i, sizeof w);
        // The mask covers the bits above the low seven in each 16-bit unit, so any hit means a
        // non-ASCII character among the eight. The loop below then handles that block and all the
        // text after it.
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
    // 0xED can't be a continuation byte (those are 0x80 to 0xBF), so a match always starts a
    // character. Ordinary characters up to U+D7FF have a second byte of at most 0x9F.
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
    // Decoded by hand because QString::fromUtf8 would replace the surrogate forms. For example, ED
    // A0 80 gives 0xD, then 0x360, then 0xD800, which is appended as a lone code unit.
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

// The value array gets a placeholder too, otherwise later rows would shift against their NULL
// bits. Row 70, for example, sets bit 6 of word 1.
void DataColumn::appendNull()
{
    const qsizetype word = m_size >> 6;
    // Words are added only when a NULL needs one; resize zeroes them, so skipped rows read as not
    // NULL.
    if (m_nulls.size() <= word)
        m_nulls.resize(word + 1);
    m_nulls[word] |= quint64(1) << (m_size & 63);
    switch (m_type) {
    // Repeating the previous end offset makes the row's text empty; only the NULL bit tells it
    // from a real empty string.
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
            // Boolean storage holds only 0 or 1, so 5 becomes 1. The opposite direction needs no
            // pass, as 0 and 1 are already valid integers.
            for (qint64 &v : m_integers)
                v = v != 0;
        }
        m_type = type;
        return;
    }
    if (fromInteger && type == FieldType::Float) {
        m_floats.reserve(m_size);
        // NULL placeholders are converted along with the rest, keeping rows aligned. Integers
        // beyond 2^53 in magnitude may be rounded.
        for (const qint64 v : std::as_const(m_integers))
            m_floats.append(double(v));
        m_integers.clear();
        m_type = type;
        return;
    }
    if (type != FieldType::String)
        throw std::logic_error("a data column converts only to a wider type");
    // The text is built in local arrays while the old values are still being read, and replaces
    // them only once complete. Integers 7, NULL, 12 become the bytes "712" with ends 1, 1, 3.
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

// The type stays, so the column can be filled again with the same kind of values.
void DataColumn::clear()
{
    m_size = 0;
    m_integers.clear();
    m_floats.clear();
    m_text.clear();
    m_textEnds.clear();
    m_nulls.clear();
}

QString DataColumn::floatText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (d == 0.0)   // Qt drops the sign of a negative zero
        return std::signbit(d) ? QStringLiteral("-0") : QStringLiteral("0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
