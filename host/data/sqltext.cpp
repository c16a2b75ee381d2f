/*
 * Checks SQL names, words database errors and runs statements with positional values.
 * execWithValues() first asks withQuotedValues() for a finished text; an empty answer sends it
 * down the prepare-and-bind path instead. Both paths end in the caller's exec, which tells them
 * apart by whether its text is empty.
 */
#include "data/sqltext.h"

#include "core/utils.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace SqlText {

bool isIdentifier(QStringView name)
{
    if (name.isEmpty())
        return false;
    // Explicit ranges, because QChar::isLetter() would also accept letters outside ASCII.
    const auto letter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    if (!letter(name.front()))
        return false;
    for (QChar c : name) {
        if (!letter(c) && !(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

QString excerpt(const QString &text, qsizetype limit)
{
    return textExcerpt(text, limit);
}

QString errorText(const QSqlError &e)
{
    const QString db = excerpt(e.databaseText().trimmed());
    const QString driver = excerpt(e.driverText().trimmed());
    if (db.isEmpty())
        return driver;
    // The driver's text is dropped when the database's text already contains it, so nothing is
    // said twice.
    if (driver.isEmpty() || db.contains(driver))
        return db;
    return db + QStringLiteral(" (") + driver + u')';
}

QString withQuotedValues(const QSqlDriver *driver, const QString &sql, const QVariantList &values)
{
    if (!driver || qstrcmp(driver->metaObject()->className(), "QPSQLDriver") != 0)
        return QString();
    QString out;
    out.reserve(sql.size() + 16 * values.size());
    qsizetype next = 0;
    for (QChar c : sql) {
        if (c != u'?') {
            out.append(c);
            continue;
        }
        Q_ASSERT(next < values.size());
        // With too few values a release build returns "", never a partly filled statement.
        if (next >= values.size())
            return QString();
        const QVariant &v = values.at(next++);
        if (v.typeId() == QMetaType::QString && !v.isNull()) {
            // The engine-aware form, not the driver's: the driver decides
            // about backslashes once, from the session's setting at open.
            out += QuotedSQL(v.toString(), SqlLiterals::PostgreSQL);
            continue;
        }
        // Numbers, dates and null strings come here; the field carries the value's type, by which
        // the driver chooses the literal.
        QSqlField field(QString(), v.metaType());
        field.setValue(v);
        out += driver->formatValue(field);
    }
    Q_ASSERT(next == values.size());
    return next == values.size() ? out : QString();
}

bool execWithValues(QSqlQuery &q, const QString &sql, const QVariantList &values,
                    const std::function<bool(const QString &)> &exec)
{
    const QString quoted = withQuotedValues(q.driver(), sql, values);
    if (!quoted.isEmpty())
        return exec(quoted);
    // SQLite reports a missing table at prepare, the servers at exec.
    if (!q.prepare(sql))
        return false;
    // Values bind by position, so their order must be that of the placeholders.
    for (const QVariant &v : values)
        q.addBindValue(v);
    return exec(QString());
}

bool execWithValues(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    return execWithValues(q, sql, values, [&q](const QString &text) { return text.isEmpty() ? q.exec() : q.exec(text); });
}

} // namespace SqlText
