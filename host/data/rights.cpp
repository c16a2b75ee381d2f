/*
 * Reads a user and its data grants from the company database and turns them into limits on the
 * rows that user may see. load() runs two queries, first the user's row and then the grants, and
 * skips the second for an unrestricted user. Granted and narrowed values are kept under the same
 * grantKey() keys, and a value has to pass both. securityCondition() applies them as SQL text and
 * grants() to one value in memory, so a change to one needs its match in the other.
 */
#include "data/rights.h"

#include "core/utils.h"
#include "data/database.h"
#include "data/sqltext.h"

#include <QDataStream>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The newline cannot occur in a plain identifier, so ("AB", "C") and ("A", "BC") get different
// keys.
QString grantKey(const QString &table, const QString &field)
{
    return table.toUpper() + u'\n' + field.toUpper();
}

} // namespace

std::optional<UserRights> UserRights::load(const CompanyDb &db, const QString &userId, QString *error,
                                           LoadFailure *failure, QString *passwordDigest, const QDeadlineTimer &deadline)
{
    if (failure)
        *failure = LoadFailure::None;
    auto fail = [error, failure](const QString &message,
                                 LoadFailure kind = LoadFailure::Database) -> std::optional<UserRights> {
        if (error)
            *error = message;
        if (failure)
            *failure = kind;
        return std::nullopt;
    };
    if (!db.isOpen())
        return fail(QStringLiteral("no company database is open"));

    const QString users = passwordDigest
                              ? QStringLiteral("select USERNAME, PERMFLAGS, ALLRIGHTS, PWHASH from SYSUSER where USERID = ?")
                              : QStringLiteral("select USERNAME, PERMFLAGS, ALLRIGHTS from SYSUSER where USERID = ?");
    UserRights rights;
    bool found = false;
    QString digest, problem;
    const auto readUser = [&](QSqlQuery &q) {
        found = q.next();
        // No row means either an unknown user or a failed fetch; only the query's error tells them
        // apart.
        if (!found)
            return !q.lastError().isValid();
        rights.m_userName = q.value(0).toString();
        bool ok = false;
        const int flags = q.value(1).toInt(&ok);
        // NULL flags pass and become 0, no permissions. 256 is refused here because the cast to
        // quint8 would turn it into 0. The message goes through problem, since the read itself
        // succeeded.
        if (!q.value(1).isNull() && (!ok || flags < 0 || flags > 0xFF)) {
            problem = QStringLiteral("user '%1' has invalid permission flags").arg(userId);
            return true;
        }
        rights.m_permissionFlags = quint8(flags);
        rights.m_unrestricted = q.value(2).toInt() == 1;
        digest = passwordDigest ? q.value(3).toString() : QString();
        return true;
    };
    QString dbError;
    if (!db.query(users, {userId}, deadline, readUser, &dbError))
        return fail(QStringLiteral("cannot read the users of the company database: %1").arg(dbError));
    if (!problem.isEmpty())
        return fail(problem);
    if (!found)
        return fail(QStringLiteral("unknown user '%1'").arg(userId), LoadFailure::UnknownUser);
    rights.m_userId = userId;
    if (passwordDigest)
        *passwordDigest = digest;
    // The granted list stays empty here; the checks below never consult it for an unrestricted
    // user.
    if (rights.m_unrestricted)
        return rights;

    const auto readGrants = [&rights](QSqlQuery &r) {
        while (r.next()) {
            // Names are trimmed because a padded one would form a key that no lookup builds. The
            // value stays as stored, since grants() compares it exactly.
            rights.m_granted[grantKey(r.value(0).toString().trimmed(), r.value(1).toString().trimmed())].append(
                r.value(2).toString());
        }
        return !r.lastError().isValid();
    };
    if (!db.query(QStringLiteral("select TABLENAME, FIELDNAME, RIGHTVALUE from SYSRIGHT "
                                 "where USERID = ? order by TABLENAME, FIELDNAME, RIGHTVALUE"),
                  {userId}, deadline, readGrants, &dbError))
        return fail(QStringLiteral("cannot read the data rights of the company database: %1").arg(dbError));
    return rights;
}

UserRights UserRights::unrestrictedUser(const QString &userId)
{
    UserRights rights;
    rights.m_userId = userId;
    rights.m_userName = userId;
    rights.m_permissionFlags = 0xFF;
    rights.m_unrestricted = true;
    return rights;
}

namespace {

// The field goes in unquoted, so the caller must have checked it with isIdentifier(). The list
// must not be empty either, as "in ()" is not standard SQL.
QString inCondition(const QString &field, const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted.append(QuotedSQL(v));
    return QStringLiteral(" and (") + field + QStringLiteral(" in (") + quoted.join(u',') + QStringLiteral(")) ");
}

} // namespace

// Grants and narrowing are joined by "and": with '10' and '20' granted and a narrowing to '20',
// only rows of '20' remain; a narrowing to '30' leaves none.
QString UserRights::securityCondition(const QString &table, const QString &field) const
{
    const QString deny = QStringLiteral(" and (1=0) ");
    const QStringList narrowed = m_narrowed.value(grantKey(table, field));
    // The names go into the statement as they are, so anything but a plain
    // name is refused rather than quoted.
    if ((!m_unrestricted || !narrowed.isEmpty()) && (!SqlText::isIdentifier(table) || !SqlText::isIdentifier(field)))
        return deny;
    const QString narrowing = narrowed.isEmpty() ? QString() : inCondition(field, narrowed);
    if (m_unrestricted)
        return narrowing;
    const QStringList values = m_granted.value(grantKey(table, field));
    if (values.isEmpty())
        return deny;
    return inCondition(field, values) + narrowing;
}

bool UserRights::grants(const QString &table, const QString &field, const QString &value) const
{
    const QString key = grantKey(table, field);
    // The key is tested first because a missing narrowing means no limit, while its empty default
    // list would refuse every value.
    if (m_narrowed.contains(key) && !m_narrowed.value(key).contains(value))
        return false;
    return m_unrestricted || m_granted.value(key).contains(value);
}

// Works on a copy, so this object keeps its rights. A second narrowing of a field replaces the
// first, but never widens what was granted.
UserRights UserRights::narrowedTo(const QList<std::pair<QString, QString>> &fields, const QString &value) const
{
    UserRights r = *this;
    for (const auto &[table, field] : fields)
        r.m_narrowed[grantKey(table, field)] = {value};
    return r;
}

// The order and types of the fields must match operator>> exactly, as the stream carries no field
// names.
QDataStream &operator<<(QDataStream &out, const UserRights &rights)
{
    return out << rights.m_userId << rights.m_userName << rights.m_permissionFlags << rights.m_unrestricted
               << rights.m_granted << rights.m_narrowed;
}

QDataStream &operator>>(QDataStream &in, UserRights &rights)
{
    UserRights read;
    in >> read.m_userId >> read.m_userName >> read.m_permissionFlags >> read.m_unrestricted >> read.m_granted
        >> read.m_narrowed;
    // A stream cut short gives no one rather than part of someone.
    rights = in.status() == QDataStream::Ok ? read : UserRights::nobody();
    return in;
}
