/*
 * Keeps signed-in sessions in memory and slows down repeated password failures. A session is
 * stored under the hash of its random token, and the token itself goes only to the caller of open.
 * Failures are counted twice, by lower-cased user name and by peer address, and waitSeconds
 * answers with the longer of the two waits. The check method touches neither the sessions nor
 * these counts: its caller brackets it with checking before, and one of failed, succeeded or
 * unchecked after.
 */
#include "server/accounts.h"

#include "core/password.h"
#include "data/database.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <mutex>

namespace {

QByteArray randomToken()
{
    // 32 bytes are filled as eight 32-bit words and become 43 characters without padding.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// More failures than this are slowed down, each twice as long as the last.
constexpr int FreeFailures = 3;
constexpr int LongestWaitSeconds = 60;

} // namespace

Accounts::Accounts(const ServeSettings &settings)
    : m_idleSeconds(settings.sessionIdleSeconds), m_lifeSeconds(settings.sessionSeconds)
{
}

QByteArray Accounts::key(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// The loop runs through all bytes even after a difference, so the time taken does not tell where
// two values of equal length part.
bool Accounts::sameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

Accounts::Signed &Accounts::open(const UserRights &user, QByteArray *token)
{
    sweep();
    *token = randomToken();
    Signed s;
    s.csrf = randomToken();
    s.user = user;
    s.ends = QDeadlineTimer(qint64(m_lifeSeconds) * 1000);
    s.idle = QDeadlineTimer(qint64(m_idleSeconds) * 1000);
    return *m_sessions.insert(key(*token), s);
}

// Each successful lookup restarts the idle time but leaves the end of life alone, so even a
// session in constant use ends. The pointer leads into m_sessions and must not outlive the entry,
// which close or sweep may remove.
Accounts::Signed *Accounts::find(const QByteArray &token)
{
    if (token.isEmpty())
        return nullptr;
    const auto it = m_sessions.find(key(token));
    if (it == m_sessions.end())
        return nullptr;
    if (it->ends.hasExpired() || it->idle.hasExpired()) {
        m_sessions.erase(it);
        return nullptr;
    }
    it->idle = QDeadlineTimer(qint64(m_idleSeconds) * 1000);
    return &*it;
}

void Accounts::close(const QByteArray &token)
{
    m_sessions.remove(key(token));
}

int Accounts::count()
{
    sweep();
    return int(m_sessions.size());
}

void Accounts::sweep()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->ends.hasExpired() || it->idle.hasExpired() ? m_sessions.erase(it) : std::next(it);
}

int Accounts::waitSeconds(const QString &user, const QHostAddress &peer) const
{
    qint64 ms = 0;
    for (const auto &[table, k] : {std::pair{&m_byUser, user.toLower()}, std::pair{&m_byPeer, peer.toString()}}) {
        const auto it = table->constFind(k);
        if (it == table->constEnd())
            continue;
        // With no wait running, checks under way count as if they had failed: three failures and
        // one open check make 4, above FreeFailures, so the answer is one second. This keeps
        // parallel attempts from slipping past the limit before their results are in.
        if (!it->until.hasExpired())
            ms = std::max(ms, it->until.remainingTime());
        else if (it->checking > 0 && it->count + it->checking > FreeFailures)
            ms = std::max<qint64>(ms, 1000);
    }
    // Rounds up, so that 1 ms left still gives 1 and not 0, which would mean no wait.
    return int((ms + 999) / 1000);
}

Accounts::Failures &Accounts::entry(QHash<QString, Failures> &table, const QString &k)
{
    if (table.size() >= MostRemembered && !table.contains(k)) {
        // What no longer slows anyone down goes first; a check under way
        // stays counted.
        for (auto it = table.begin(); it != table.end();)
            it = it->until.hasExpired() && it->checking == 0 ? table.erase(it) : std::next(it);
        if (table.size() >= MostRemembered)
            table.erase(table.begin());
    }
    return table[k];
}

void Accounts::settle(QHash<QString, Failures> &table, const QString &k)
{
    const auto it = table.find(k);
    if (it == table.end())
        return;
    // Stops at zero because succeeded, or the clearing in entry, may have removed the record while
    // another check was still open.
    it->checking = std::max(0, it->checking - 1);
    if (it->count == 0 && it->checking == 0)
        table.erase(it);
}

void Accounts::checking(const QString &user, const QHostAddress &peer)
{
    ++entry(m_byUser, user.toLower()).checking;
    ++entry(m_byPeer, peer.toString()).checking;
}

void Accounts::failed(const QString &user, const QHostAddress &peer)
{
    for (const auto &[table, k] : {std::pair{&m_byUser, user.toLower()}, std::pair{&m_byPeer, peer.toString()}}) {
        Failures &f = entry(*table, k);
        f.checking = std::max(0, f.checking - 1);
        ++f.count;
        // The fourth failure waits 1 second, the fifth 2, the ninth 32; the tenth would give 64
        // and is cut to 60. Capping the shift at 6 keeps it from overflowing as the count grows.
        if (f.count > FreeFailures)
            f.until = QDeadlineTimer(qint64(std::min(LongestWaitSeconds, 1 << std::min(f.count - FreeFailures - 1, 6))) * 1000);
    }
}

void Accounts::succeeded(const QString &user, const QHostAddress &peer)
{
    m_byUser.remove(user.toLower());
    m_byPeer.remove(peer.toString());
}

void Accounts::unchecked(const QString &user, const QHostAddress &peer)
{
    settle(m_byUser, user.toLower());
    settle(m_byPeer, peer.toString());
}

Accounts::Check Accounts::check(const CompanyDb &db, const QString &user, const QString &password, int maxIterations,
                                UserRights *rights, QString *problem)
{
    UserRights::LoadFailure failure = UserRights::LoadFailure::None;
    QString digest;
    const auto loaded = UserRights::load(db, user, problem, &failure, &digest);
    if (!loaded && failure != UserRights::LoadFailure::UnknownUser)
        return Check::DatabaseFailed;
    const bool usable = loaded && PasswordHash::readable(digest, maxIterations);
    // What an unknown user's password is checked against, so that the
    // answer takes as long as for a known one: a digest of as many
    // iterations as the users' last read.
    static std::mutex mutex;
    static int iterations = PasswordHash::DefaultIterations;
    static QString stand;
    {
        // The lock covers the two shared statics; digest takes its own copy, so the slow verify
        // below runs outside it.
        std::lock_guard lock(mutex);
        if (usable)
            iterations = digest.section(u'$', 1, 1).toInt();
        if (stand.isEmpty() || stand.section(u'$', 1, 1).toInt() != iterations)
            stand = PasswordHash::make(QStringLiteral("no such user"), iterations);
        if (!usable)
            digest = stand;
    }
    const bool match = PasswordHash::verify(password, digest, maxIterations) == PasswordHash::Check::Match;
    if (!usable || !match || password.isEmpty())
        return Check::Refused;
    *rights = *loaded;
    return Check::SignedIn;
}
