#include "data/target.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QString passwordRefused = QStringLiteral(
    "a password does not belong in the database target; set REPORTHOST_DB_PASSWORD instead");

QString decoded(const QString &s)
{
    return QUrl::fromPercentEncoding(s.toUtf8());
}

std::optional<int> parsePort(const QString &s)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(s).hasMatch())
        return std::nullopt;
    const int port = s.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// ODBC connection-string value: braced when it holds a character that would
// end or open a keyword, with '}' doubled inside the braces.
QString odbcValue(const QString &v)
{
    static const QRegularExpression special(QStringLiteral("[;{}=\\[\\]()?*!@,]|^\\s|\\s$"));
    if (!special.match(v).hasMatch())
        return v;
    QString inner = v;
    inner.replace(u'}', QStringLiteral("}}"));
    return u'{' + inner + u'}';
}
} // namespace

std::optional<DbTarget> DbTarget::parse(const QString &textIn, QString *error)
{
    auto fail = [error](const QString &message) -> std::optional<DbTarget> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const QString text = textIn.trimmed();
    if (text.isEmpty())
        return fail(QStringLiteral("no database given"));

    DbTarget t;
    if (text.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        t.path = text.mid(7);
        if (t.path.isEmpty())
            return fail(QStringLiteral("sqlite: needs the path of the database file"));
        return t;
    }
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const auto m = schemeRe.match(text);
    if (!m.hasMatch()) {
        t.path = text;
        return t;
    }
    const QString scheme = m.captured(1).toLower();
    if (scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres"))
        t.engine = Engine::PostgreSQL;
    else if (scheme == QLatin1String("mssql"))
        t.engine = Engine::SqlServer;
    else
        return fail(QStringLiteral("unknown kind of database '%1://' (use a file path, sqlite:, postgresql:// or mssql://)")
                        .arg(scheme));

    QString rest = text.mid(m.capturedEnd());
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash >= 0 ? rest.left(slash) : rest;
    const QString dbPart = slash >= 0 ? rest.mid(slash + 1) : QString();
    const qsizetype at = authority.lastIndexOf(u'@');
    const QString userInfo = at >= 0 ? authority.left(at) : QString();
    const QString hostPort = at >= 0 ? authority.mid(at + 1) : authority;

    QList<std::pair<QString, QString>> params;
    if (!query.isEmpty()) {
        for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = item.indexOf(u'=');
            const QString key = decoded(eq >= 0 ? item.left(eq) : item).toLower();
            params.append({key, eq >= 0 ? decoded(item.mid(eq + 1)) : QString()});
        }
    }
    // Checked before anything else, so that no message can echo a secret.
    if (userInfo.contains(u':'))
        return fail(passwordRefused);
    for (const auto &p : params) {
        if (p.first == QLatin1String("password"))
            return fail(passwordRefused);
    }

    t.user = decoded(userInfo);
    QString portText;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("unclosed '[' in the host"));
        t.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return fail(QStringLiteral("unexpected text after the host: '%1'").arg(after));
            portText = after.mid(1);
        }
    } else if (const qsizetype colon = hostPort.lastIndexOf(u':'); colon >= 0) {
        t.host = decoded(hostPort.left(colon));
        portText = hostPort.mid(colon + 1);
    } else {
        t.host = decoded(hostPort);
    }
    if (!portText.isEmpty()) {
        const auto port = parsePort(portText);
        if (!port)
            return fail(QStringLiteral("bad port '%1'").arg(portText));
        t.port = *port;
    }
    t.database = decoded(dbPart);

    for (const auto &[key, value] : params) {
        if (t.engine == Engine::PostgreSQL && key == QLatin1String("host")) {
            t.host = value;
        } else if (t.engine == Engine::PostgreSQL && key == QLatin1String("port")) {
            const auto port = parsePort(value);
            if (!port)
                return fail(QStringLiteral("bad port '%1'").arg(value));
            t.port = *port;
        } else {
            return fail(QStringLiteral("unknown parameter '%1' in the database target").arg(key));
        }
    }
    if (t.database.isEmpty())
        return fail(QStringLiteral("the database target names no database (…/dbname)"));
    if (t.engine == Engine::SqlServer && t.host.isEmpty())
        return fail(QStringLiteral("mssql:// needs a host"));
    return t;
}

QString DbTarget::display() const
{
    if (engine == Engine::SQLite)
        return QStringLiteral("sqlite:") + path;
    const auto enc = [](const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); };
    QString out = engine == Engine::PostgreSQL ? QStringLiteral("postgresql://") : QStringLiteral("mssql://");
    if (!user.isEmpty())
        out += enc(user) + u'@';
    const bool socketDir = engine == Engine::PostgreSQL && host.startsWith(u'/');
    if (!socketDir)
        out += host.contains(u':') ? u'[' + host + u']' : enc(host);
    if (port > 0)
        out += u':' + QString::number(port);
    out += u'/' + enc(database);
    if (socketDir)
        out += QStringLiteral("?host=") + QString::fromUtf8(QUrl::toPercentEncoding(host, "/"));
    return out;
}

QString DbTarget::odbcConnectionString(const QString &password) const
{
    QStringList parts;
    parts << QStringLiteral("Driver={FreeTDS}") << QStringLiteral("Server=") + odbcValue(host);
    if (port > 0)
        parts << QStringLiteral("Port=%1").arg(port);
    parts << QStringLiteral("Database=") + odbcValue(database);
    if (!user.isEmpty())
        parts << QStringLiteral("UID=") + odbcValue(user);
    if (!password.isEmpty())
        parts << QStringLiteral("PWD=") + odbcValue(password);
    parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    return parts.join(u';');
}
