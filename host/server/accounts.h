#pragma once

// Who is signed in to the server: sessions by a random 256-bit token, each
// with its own CSRF token, an idle and an absolute lifetime; and the
// slow-down of repeated failed sign-ins, per user and per address.

#include "core/reportfw_global.h"
#include "data/rights.h"
#include "session/session.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

class CompanyDb;

class REPORTFW_EXPORT Accounts
{
public:
    struct Signed
    {
        QByteArray csrf;       // what every changing form and cookie POST carries
        UserRights user = UserRights::nobody();
        QString language;      // "zh", "en" or "" (the browser's then)
        QDeadlineTimer ends;   // the absolute lifetime
        QDeadlineTimer idle;   // renewed on each use
    };

    explicit Accounts(const ServeSettings &settings);

    // A new session for user; its token in *token.
    Signed &open(const UserRights &user, QByteArray *token);
    // The session of token, its idle time renewed; null when there is none
    // or it has ended (then it is gone).
    Signed *find(const QByteArray &token);
    void close(const QByteArray &token);
    // Sessions now held (the ended ones dropped first).
    int count();

    // Seconds before the next sign-in of user from peer is taken; 0: now.
    // Checks under way count: past the free failures, one check at a time
    // for a user and for an address, so that many sign-ins sent at once
    // are not all tried before the first of them has failed.
    int waitSeconds(const QString &user, const QHostAddress &peer) const;
    // A check of user's password from peer begins; it ends in one of the
    // three below.
    void checking(const QString &user, const QHostAddress &peer);
    void failed(const QString &user, const QHostAddress &peer);
    void succeeded(const QString &user, const QHostAddress &peer);
    // Neither right nor wrong: the password could not be checked.
    void unchecked(const QString &user, const QHostAddress &peer);
    // Users and addresses whose failures are remembered, at most
    // MostRemembered each.
    int remembered() const { return int(m_byUser.size() + m_byPeer.size()); }
    static constexpr int MostRemembered = 10000;

    enum class Check { SignedIn, Refused, DatabaseFailed };
    // Checks user's password against the digest the company database holds,
    // as the desktop's sign-in does, in a worker on its connection. An
    // unknown user takes as long as a wrong password, and is refused alike.
    static Check check(const CompanyDb &db, const QString &user, const QString &password, int maxIterations,
                       UserRights *rights, QString *problem);

    // Equal texts, in time that does not depend on where they differ.
    static bool sameSecret(const QByteArray &a, const QByteArray &b);

private:
    struct Failures
    {
        int count = 0;
        int checking = 0;   // checks under way
        QDeadlineTimer until;
    };
    static QByteArray key(const QByteArray &token);
    static Failures &entry(QHash<QString, Failures> &table, const QString &key);
    static void settle(QHash<QString, Failures> &table, const QString &key);
    void sweep();

    int m_idleSeconds;
    int m_lifeSeconds;
    QHash<QByteArray, Signed> m_sessions;   // by the token's SHA-256, never the token itself
    QHash<QString, Failures> m_byUser, m_byPeer;
};
