/*
 * Turns a password into one storable text and checks a password against such a text. Checking
 * validates the stored text first and only then repeats the derivation with the salt and count
 * found in it, so digests made with different counts work side by side. Nothing is kept between
 * calls.
 */
#include "core/password.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace PasswordHash {

namespace {

// Both written and demanded on reading: changing it makes every digest already stored Malformed.
constexpr char Scheme[] = "pbkdf2-sha256";
constexpr int DigestLength = 32;

} // namespace

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QByteArray out;
    out.reserve(length);
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // Blocks count from 1, as PBKDF2 demands, and each adds 32 bytes. A length of 40 takes two
    // blocks, 64 bytes, and is cut to 40 at the end.
    for (quint32 block = 1; out.size() < length; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Starts at 1 because the HMAC over salt and block number was the first iteration.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        out += t;
    }
    out.truncate(length);
    return out;
}

QString make(const QString &password, int iterations, const QByteArray &salt)
{
    const QByteArray digest = pbkdf2Sha256(password.toUtf8(), salt, iterations, DigestLength);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(Scheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(digest.toBase64()));
}

QString make(const QString &password, int iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    // fillRange counts 32-bit words: 16 bytes are 4 of them.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    return make(password, iterations, salt);
}

namespace {

struct Parsed
{
    int iterations = 0;
    QByteArray salt, digest;
};

std::optional<Parsed> parse(const QString &stored, int maxIterations)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String(Scheme))
        return std::nullopt;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // The lower limit wins, so a caller can tighten MaxIterations but not exceed it.
    if (!ok || iterations < 1 || iterations > std::min(maxIterations, MaxIterations))
        return std::nullopt;
    // Without the abort flag Qt skips invalid characters, and a damaged text could decode to other
    // bytes.
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto digest = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The exact digest length is what lets verify index all 32 bytes.
    if (!salt || !digest || salt.decoded.isEmpty() || digest.decoded.size() != DigestLength)
        return std::nullopt;
    return Parsed{iterations, salt.decoded, digest.decoded};
}

} // namespace

bool readable(const QString &stored, int maxIterations)
{
    return parse(stored, maxIterations).has_value();
}

Check verify(const QString &password, const QString &stored, int maxIterations)
{
    const auto p = parse(stored, maxIterations);
    if (!p)
        return Check::Malformed;
    const QByteArray given = pbkdf2Sha256(password.toUtf8(), p->salt, p->iterations, DigestLength);
    // Every byte is compared, so the time says nothing of where they differ.
    unsigned char diff = 0;
    for (int i = 0; i < DigestLength; ++i)
        diff |= static_cast<unsigned char>(given[i] ^ p->digest[i]);
    return diff == 0 ? Check::Match : Check::Mismatch;
}

} // namespace PasswordHash
