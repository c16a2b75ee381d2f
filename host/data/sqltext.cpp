#include "data/sqltext.h"

#include <QSqlError>

namespace SqlText {

bool isIdentifier(QStringView name)
{
    if (name.isEmpty())
        return false;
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
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString errorText(const QSqlError &e)
{
    const QString db = excerpt(e.databaseText().trimmed());
    const QString driver = excerpt(e.driverText().trimmed());
    if (db.isEmpty())
        return driver;
    if (driver.isEmpty() || db.contains(driver))
        return db;
    return db + QStringLiteral(" (") + driver + u')';
}

} // namespace SqlText
