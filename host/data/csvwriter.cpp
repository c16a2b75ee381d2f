#include "data/csvwriter.h"

#include "core/utils.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Csv {

namespace {

// Text gathered in a buffer and handed to the device a chunk at a time.
class Output
{
public:
    explicit Output(QIODevice *device) : m_device(device), m_buffer(chunk * 2, Qt::Uninitialized)
    {
        p = m_buffer.data();
    }

    // Room for n more bytes at p.
    bool reserve(qsizetype n, QString *error) { return m_buffer.size() - used() >= n || makeRoom(n, error); }
    bool makeRoom(qsizetype n, QString *error)
    {
        if (!flush(error))
            return false;
        if (m_buffer.size() < n)
            m_buffer.resize(n);
        p = m_buffer.data();
        return true;
    }
    bool flushIfFull(QString *error) { return used() < chunk || flush(error); }
    bool flush(QString *error)
    {
        const qsizetype n = used();
        if (n > 0 && m_device->write(m_buffer.constData(), n) != n) {
            *error = m_device->errorString();
            return false;
        }
        p = m_buffer.data();
        return true;
    }
    void put(char c) { *p++ = c; }
    void put(const char *s, qsizetype n)
    {
        if (n > 0)   // an empty text may have no storage at all
            std::memcpy(p, s, size_t(n));
        p += n;
    }

    char *p = nullptr;   // where the next byte goes

private:
    static constexpr qsizetype chunk = 1 << 16;
    qsizetype used() const { return p - m_buffer.constData(); }

    QIODevice *m_device;
    QByteArray m_buffer;
};

// Bytes that call for a second look: those that need quotes, and 0xED, the
// lead byte of the stored form of a surrogate.
constexpr auto special = [] {
    std::array<bool, 256> t{};
    t[quint8(',')] = t[quint8('"')] = t[quint8('\n')] = t[quint8('\r')] = t[0xED] = true;
    return t;
}();

// A text a spreadsheet would take for a formula: one that begins with '=',
// '+', '-', '@', a tab or a carriage return.
bool readsAsFormula(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A cell, in quotes when it needs them; a text cell that reads as a formula
// gets a leading '\'' and quotes. At most 2 * size + 3 bytes.
char *putText(char *out, QByteArrayView text, bool isText = true)
{
    const bool formula = isText && readsAsFormula(text);
    const bool plain = !formula && std::none_of(text.begin(), text.end(), [](char c) {
        return c == ',' || c == '"' || c == '\n' || c == '\r';
    });
    if (plain) {
        if (!text.isEmpty())   // an empty text may have no storage at all
            std::memcpy(out, text.data(), size_t(text.size()));
        return out + text.size();
    }
    *out++ = '"';
    if (formula)
        *out++ = '\'';
    for (const char c : text) {
        if (c == '"')
            *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

bool putCell(Output &out, QByteArrayView text, bool isText, QString *error)
{
    if (!out.reserve(2 * text.size() + 3, error))
        return false;
    out.p = putText(out.p, text, isText);
    return true;
}

// The text QString::number(d, 'g', QLocale::FloatingPointShortest) gives,
// which the data set's text form writes too, so that a CSV and the data set
// agree on every double: the shortest digits that read back, in decimal form
// unless the exponent form is shorter, a zero without its sign.
// At most 32 bytes.
char *putDouble(char *out, double d)
{
    auto put = [&out](const char *s) {
        const size_t n = std::strlen(s);
        std::memcpy(out, s, n);
        out += n;
    };
    if (std::isnan(d)) {
        put("nan");
        return out;
    }
    if (std::isinf(d)) {
        put(d > 0 ? "inf" : "-inf");
        return out;
    }
    if (d == 0.0) {
        put("0");
        return out;
    }
    const bool negative = d < 0;
    char digits[24];
    int n = 0;
    int exponent = 0;
    // Most amounts have cents at most: when m / 100 reads back as d, with m
    // below 10^15, its digits are the shortest (any shorter decimal with at
    // most 15 digits lies more than an ulp away), found without the general
    // conversion.
    const double scaled = std::fabs(d) * 100.0;
    const qint64 m = scaled < 1e15 ? qint64(scaled + 0.5) : 0;
    if (m > 0 && double(m) / 100.0 == std::fabs(d)) {
        n = int(std::to_chars(digits, digits + sizeof digits, m).ptr - digits);
        int zeros = 0;
        while (digits[n - 1 - zeros] == '0')
            ++zeros;
        n -= zeros;
        exponent = n + zeros - 2 - 1;
    } else {
        char buffer[40];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
        const char *p = buffer;
        const char *end = result.ptr;
        if (*p == '-')
            ++p;
        for (; p < end && *p != 'e'; ++p) {
            if (*p != '.')
                digits[n++] = *p;
        }
        const char *exponentText = p + 1;
        if (exponentText < end && *exponentText == '+')
            ++exponentText;   // from_chars takes a '-' but no '+'
        std::from_chars(exponentText, end, exponent);
    }
    const int point = exponent + 1;   // digits before the decimal point
    const int decimalLength = point <= 0 ? 2 - point + n : (point >= n ? point : n + 1);
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int exponentLength = n + (n > 1 ? 1 : 0) + 2 + exponentDigits;
    if (negative)
        *out++ = '-';
    if (decimalLength <= exponentLength) {
        if (point <= 0) {
            *out++ = '0';
            *out++ = '.';
            std::memset(out, '0', size_t(-point));
            out += -point;
            std::memcpy(out, digits, size_t(n));
            out += n;
        } else if (point >= n) {
            std::memcpy(out, digits, size_t(n));
            out += n;
            std::memset(out, '0', size_t(point - n));
            out += point - n;
        } else {
            std::memcpy(out, digits, size_t(point));
            out += point;
            *out++ = '.';
            std::memcpy(out, digits + point, size_t(n - point));
            out += n - point;
        }
        return out;
    }
    *out++ = digits[0];
    if (n > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, size_t(n - 1));
        out += n - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e < 10)
        *out++ = '0';
    return std::to_chars(out, out + 4, e).ptr;
}

// A double at the decimals its field shows (TField::decimals), plainly:
// "22782518.06" for 22782518.05999993 at two, rounded as a view rounds it;
// no grouping, '.' before the decimals. At most fixedRoom(decimals) bytes.
constexpr qsizetype fixedRoom(int decimals)
{
    return 312 + decimals;   // a sign, 309 digits of the largest double, the point
}

char *putFixed(char *out, double d, int decimals)
{
    if (!std::isfinite(d))
        return putDouble(out, d);
    const double rounded = FourOutFiveIn(d, decimals);
    return std::to_chars(out, out + fixedRoom(decimals), rounded, std::chars_format::fixed, decimals).ptr;
}

// The room a stored value's cell can take.
qsizetype rawRoom(const DataColumn &column, int row, int decimals)
{
    if (column.type() == FieldType::String)
        return 2 * column.utf8At(row).size() + 3;
    return column.type() == FieldType::Float && decimals >= 0 ? fixedRoom(decimals) : 32;
}

// A stored value's cell, in no more than rawRoom() bytes.
char *putRaw(char *out, const DataColumn &column, int row, int decimals)
{
    if (column.isNull(row))
        return out;
    switch (column.type()) {
    case FieldType::String: {
        const QByteArrayView bytes = column.utf8At(row);
        const bool plain = !readsAsFormula(bytes)
                           && std::none_of(bytes.begin(), bytes.end(), [](char c) { return special[quint8(c)]; });
        if (plain) {
            if (!bytes.isEmpty())
                std::memcpy(out, bytes.data(), size_t(bytes.size()));
            return out + bytes.size();
        }
        // An unpaired surrogate is kept in a form that is no UTF-8; the file
        // gets the replacement Qt's own conversion gives (as many bytes).
        if (bytes.contains('\xED'))
            return putText(out, column.textAt(row).toUtf8());
        return putText(out, bytes);
    }
    case FieldType::Integer: return std::to_chars(out, out + 24, column.integerAt(row)).ptr;
    case FieldType::Float:
        return decimals >= 0 ? putFixed(out, column.floatAt(row), decimals) : putDouble(out, column.floatAt(row));
    case FieldType::Boolean: {
        const qsizetype n = column.integerAt(row) ? 4 : 5;
        std::memcpy(out, n == 4 ? "true" : "false", size_t(n));
        return out + n;
    }
    }
    return out;
}

} // namespace

void appendCell(QByteArray &line, const QString &text, bool isText)
{
    const QByteArray utf8 = text.toUtf8();
    const qsizetype at = line.size();
    line.resize(at + 2 * utf8.size() + 3);
    line.truncate(putText(line.data() + at, utf8, isText) - line.constData());
}

bool write(const DataSetModel &model, QIODevice *device, Values values, QString *error)
{
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    Output out(device);
    // A masked field's cells are its mask in either form, never its values.
    std::vector<const DataColumn *> stored;
    std::vector<QByteArray> masks;
    std::vector<bool> texts;
    // A double goes out at the decimals its field shows, where it says.
    std::vector<int> decimals;
    for (int c = 0; c < columns; ++c) {
        const TField *f = model.field(c);
        decimals.push_back(f->dataType() == FieldType::Float ? std::min(f->decimals(), 100) : -1);
        masks.push_back(f->maskText().toUtf8());
        texts.push_back(f->isMasked() || (f->dataType() != FieldType::Integer && f->dataType() != FieldType::Float));
        if (values == Values::Raw)
            stored.push_back(&model.dataSet()->column(f->index()));
    }
    const int headerRole = values == Values::Raw ? int(DataSetModel::FieldNameRole) : int(Qt::DisplayRole);
    // Line -1 is the header.
    for (int r = -1; r < rows; ++r) {
        if (r >= 0 && values == Values::Raw) {
            qsizetype room = columns + 2;
            for (int c = 0; c < columns; ++c)
                room += masks[size_t(c)].isEmpty() ? rawRoom(*stored[size_t(c)], r, decimals[size_t(c)])
                                                   : 2 * masks[size_t(c)].size() + 3;
            if (!out.reserve(room, error))
                return false;
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    out.put(',');
                out.p = masks[size_t(c)].isEmpty() ? putRaw(out.p, *stored[size_t(c)], r, decimals[size_t(c)])
                                                   : putText(out.p, masks[size_t(c)]);
            }
        } else {
            for (int c = 0; c < columns; ++c) {
                if (c > 0) {
                    if (!out.reserve(1, error))
                        return false;
                    out.put(',');
                }
                const QString text = r < 0 ? model.headerData(c, Qt::Horizontal, headerRole).toString()
                                           : model.data(model.index(r, c), Qt::DisplayRole).toString();
                if (!putCell(out, text.toUtf8(), r < 0 || texts[size_t(c)], error))
                    return false;
            }
            if (!out.reserve(2, error))
                return false;
        }
        out.put("\r\n", 2);
        if (!out.flushIfFull(error))
            return false;
    }
    return out.flush(error);
}

} // namespace Csv
