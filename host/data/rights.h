#pragma once

// The signed-in user and the data rights stored for it in the company
// database (SYSUSER, SYSRIGHT).

#include "core/reportfw_global.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>

#include <optional>

class CompanyDb;
class QDataStream;

class REPORTFW_EXPORT UserRights
{
public:
    enum class LoadFailure {
        None,
        UnknownUser, // the tables were read and hold no such user
        Database,    // the tables cannot be read, or hold no valid row for the user
    };
    // nullopt, *error and *failure when the user is unknown or the tables
    // cannot be read. With passwordDigest, the user's stored digest (PWHASH)
    // comes with the same read ("" when there is none). The reads are done by
    // deadline (signing in: CompanyDb::signInDeadline()), or else each within
    // the statement limit.
    static std::optional<UserRights> load(const CompanyDb &db, const QString &userId, QString *error,
                                          LoadFailure *failure = nullptr, QString *passwordDigest = nullptr,
                                          const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // For a session on a database without company users.
    static UserRights unrestrictedUser(const QString &userId);
    // No one signed in: no permissions, no rows of any table.
    static UserRights nobody() { return UserRights(); }

    // The bits of permissionFlags(): what the user may do with a report.
    enum Permission : quint8 {
        MayPreview = 0x01,
        MayPrint = 0x02,
        MayExport = 0x04,
        MaySeeCost = 0x10,
        MayGrid = 0x20,
        MayChart = 0x40,
        // Copies made under another user's rights, for that user (deliver).
        MayDeliverForOthers = 0x80,
    };
    bool may(Permission p) const { return m_permissionFlags & p; }

    QString userId() const { return m_userId; }
    QString userName() const { return m_userName; }
    quint8 permissionFlags() const { return m_permissionFlags; }
    bool unrestricted() const { return m_unrestricted; }

    // The condition that keeps a table's rows to the values granted on its
    // rights field, to append to a where-text ending in a blank:
    //   ""                                    unrestricted
    //   " and (FIELD in ('v1','v2')) "         granted values, each quoted
    //   " and (1=0) "                         nothing granted, or a table or
    //                                         field that is no plain identifier
    QString securityCondition(const QString &table, const QString &field) const;

    // Whether value passes this user's rights on a table's field.
    bool grants(const QString &table, const QString &field, const QString &value) const;
    // These rights kept, on each (table, field) given, to the one value as
    // well (in place of an earlier narrowing of them): a copy cut to one
    // department. Other tables keep what they had.
    UserRights narrowedTo(const QList<std::pair<QString, QString>> &fields, const QString &value) const;

    // Whole, for a process that serves requests for users it did not sign
    // in itself (reporthost serve's runners).
    friend REPORTFW_EXPORT QDataStream &operator<<(QDataStream &out, const UserRights &rights);
    friend REPORTFW_EXPORT QDataStream &operator>>(QDataStream &in, UserRights &rights);

private:
    UserRights() = default;

    QString m_userId;
    QString m_userName;
    quint8 m_permissionFlags = 0;
    bool m_unrestricted = false;
    // Keyed by "TABLE\nFIELD" in upper case: SQL names ignore case.
    QHash<QString, QStringList> m_granted;
    // Narrowings, under the same keys: each adds its values' condition.
    QHash<QString, QStringList> m_narrowed;
};
