#pragma once

// What the fuzz targets share: a property check that aborts with the reason
// (libFuzzer then keeps the input), and a reader that splits the fuzzer's
// bytes into the arguments of a call.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzzFail(const char *file, int line, const char *expr, const QString &detail)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n  %s\n", file, line, expr,
                 detail.toUtf8().constData());
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                      \
    do {                                                              \
        if (!(cond))                                                  \
            fuzzFail(__FILE__, __LINE__, #cond, (detail));            \
    } while (0)

// Shows a text with its control characters visible, for failure messages.
inline QString shown(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c == u'\\' || c == u'"')
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    uint8_t byte()
    {
        return m_pos < m_size ? m_data[m_pos++] : 0;
    }
    bool flag() { return byte() & 1; }
    uint64_t bits64()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // A text of UTF-8 bytes up to a 0xFF byte (or the end), so one input
    // holds several texts.
    QString text()
    {
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != 0xFF)
            ++m_pos;
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(m_data + start), qsizetype(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return s;
    }
    // The same, as the bytes themselves (a header, a cookie, a body).
    QByteArray bytes()
    {
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != 0xFF)
            ++m_pos;
        const QByteArray b(reinterpret_cast<const char *>(m_data + start), qsizetype(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return b;
    }
    QByteArray restBytes()
    {
        const QByteArray b(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos));
        m_pos = m_size;
        return b;
    }
    QString rest()
    {
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos));
        m_pos = m_size;
        return s;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
