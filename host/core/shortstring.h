#pragma once

// A counted name string as the module entry takes it: one length byte
// (0 to 255) and that many single-byte characters, passed by value.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

struct ShortString
{
    unsigned char bytes[256] = {};

    static ShortString fromLatin1(const QByteArray &text)
    {
        ShortString s;
        const auto n = static_cast<unsigned char>(std::min<qsizetype>(text.size(), 255));
        s.bytes[0] = n;
        std::memcpy(s.bytes + 1, text.constData(), n);
        return s;
    }
    int length() const { return bytes[0]; }
    QByteArray text() const { return QByteArray(reinterpret_cast<const char *>(bytes + 1), bytes[0]); }
};
static_assert(sizeof(ShortString) == 256);
