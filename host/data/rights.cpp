#include "data/rights.h"

#include "core/utils.h"
#include "data/database.h"
#include "data/sqltext.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QString grantKey(const QString &table, const QString &field)
{
    return table.toUpper() + u'\n' + field.toUpper();
}

QString queryError(const QSqlQuery &q)
{
    return SqlText::errorText(q.lastError());
}

} // namespace

std::optional<UserRights> UserRights::load(const CompanyDb &db, const QString &userId, QString *error,
                                           LoadFailure *failure, QString *passwordDigest)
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

    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    const QString users = passwordDigest
                              ? QStringLiteral("select USERNAME, PERMFLAGS, ALLRIGHTS, PWHASH from SYSUSER where USERID = ?")
                              : QStringLiteral("select USERNAME, PERMFLAGS, ALLRIGHTS from SYSUSER where USERID = ?");
    if (!SqlText::execWithValues(q, users, {userId}))
        return fail(QStringLiteral("cannot read the users of the company database: %1").arg(queryError(q)));
    const bool found = q.next();
    if (!found && q.lastError().isValid())
        return fail(QStringLiteral("cannot read the users of the company database: %1").arg(queryError(q)));
    if (!found)
        return fail(QStringLiteral("unknown user '%1'").arg(userId), LoadFailure::UnknownUser);

    UserRights rights;
    rights.m_userId = userId;
    rights.m_userName = q.value(0).toString();
    bool ok = false;
    const int flags = q.value(1).toInt(&ok);
    if (!q.value(1).isNull() && (!ok || flags < 0 || flags > 0xFF))
        return fail(QStringLiteral("user '%1' has invalid permission flags").arg(userId));
    rights.m_permissionFlags = quint8(flags);
    rights.m_unrestricted = q.value(2).toInt() == 1;
    const QString digest = passwordDigest ? q.value(3).toString() : QString();
    q.finish();
    if (passwordDigest)
        *passwordDigest = digest;
    if (rights.m_unrestricted)
        return rights;

    QSqlQuery r(db.connection());
    r.setForwardOnly(true);
    if (!SqlText::execWithValues(r,
                                 QStringLiteral("select TABLENAME, FIELDNAME, RIGHTVALUE from SYSRIGHT "
                                                "where USERID = ? order by TABLENAME, FIELDNAME, RIGHTVALUE"),
                                 {userId}))
        return fail(QStringLiteral("cannot read the data rights of the company database: %1").arg(queryError(r)));
    while (r.next()) {
        rights.m_granted[grantKey(r.value(0).toString().trimmed(), r.value(1).toString().trimmed())].append(
            r.value(2).toString());
    }
    if (r.lastError().isValid())
        return fail(QStringLiteral("cannot read the data rights of the company database: %1").arg(queryError(r)));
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

QString UserRights::securityCondition(const QString &table, const QString &field) const
{
    if (m_unrestricted)
        return QString();
    const QString deny = QStringLiteral(" and (1=0) ");
    // The names go into the statement as they are, so anything but a plain
    // name is refused rather than quoted.
    if (!SqlText::isIdentifier(table) || !SqlText::isIdentifier(field))
        return deny;
    const QStringList values = m_granted.value(grantKey(table, field));
    if (values.isEmpty())
        return deny;
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted.append(QuotedSQL(v));
    return QStringLiteral(" and (") + field + QStringLiteral(" in (") + quoted.join(u',') + QStringLiteral(")) ");
}
