#include "data/target.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QString passwordRefused = QStringLiteral(
    "a password does not belong in the database target; set REPORTHOST_DB_PASSWORD instead");
const QString mask = QStringLiteral("***");

QString decoded(const QString &s)
{
    return QUrl::fromPercentEncoding(s.toUtf8());
}

QString encoded(const QString &s, const QByteArray &keep = {})
{
    return QString::fromUtf8(QUrl::toPercentEncoding(s, keep));
}

// Option names whose value is a secret: password, sslpassword, pwd, passfile ...
bool secretKey(const QString &rawKey)
{
    const QString key = decoded(rawKey).toLower();
    return key.contains(QLatin1String("pass")) || key.contains(QLatin1String("pwd"))
           || key.contains(QLatin1String("secret"));
}

qsizetype schemeEnd(const QString &text)
{
    static const QRegularExpression schemeRe(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.-]*://"));
    const auto m = schemeRe.match(text);
    return m.hasMatch() ? m.capturedEnd() : -1;
}

// Where the password of "scheme://user:password@..." lies, as [first, last).
// The password may hold any character unencoded, '/', '?' and '@' too, so it
// ends at the last '@'; a name before the ':' holds none of "/?@[".
std::optional<std::pair<qsizetype, qsizetype>> userInfoPassword(const QString &text, qsizetype from)
{
    const qsizetype colon = text.indexOf(u':', from);
    const qsizetype at = text.lastIndexOf(u'@');
    if (colon < 0 || at < colon)
        return std::nullopt;
    for (qsizetype i = from; i < colon; ++i) {
        if (QStringView(u"/?@[").contains(text.at(i)))
            return std::nullopt;
    }
    return std::pair{colon + 1, at};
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

QString DbTarget::masked(const QString &text)
{
    QString out = text;
    const qsizetype start = schemeEnd(out);
    if (start < 0)
        return out;
    if (const auto span = userInfoPassword(out, start))
        out.replace(span->first, span->second - span->first, mask);
    const qsizetype q = out.indexOf(u'?', start);
    if (q < 0)
        return out;
    QStringList items = out.mid(q + 1).split(u'&');
    for (QString &item : items) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq >= 0 && secretKey(item.left(eq)))
            item = item.left(eq + 1) + mask;
    }
    return out.left(q + 1) + items.join(u'&');
}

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
    const qsizetype afterScheme = schemeEnd(text);
    if (afterScheme < 0) {
        t.path = text;
        return t;
    }
    // Checked before anything else, so that no message can echo a secret.
    if (userInfoPassword(text, afterScheme))
        return fail(passwordRefused);

    const QString scheme = text.left(afterScheme - 3).toLower();
    if (scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres"))
        t.engine = Engine::PostgreSQL;
    else if (scheme == QLatin1String("mssql"))
        t.engine = Engine::SqlServer;
    else if (scheme == QLatin1String("odbc"))
        t.engine = Engine::Odbc;
    else
        return fail(QStringLiteral("unknown kind of database '%1://' (use a file path, sqlite:, postgresql://, "
                                   "mssql:// or odbc://)")
                        .arg(scheme));

    QString rest = text.mid(afterScheme);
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
            const QString rawKey = eq >= 0 ? item.left(eq) : item;
            if (secretKey(rawKey))
                return fail(passwordRefused);
            params.append({decoded(rawKey).toLower(), eq >= 0 ? decoded(item.mid(eq + 1)) : QString()});
        }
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

    const bool socketHost = t.engine == Engine::PostgreSQL || t.engine == Engine::Odbc;
    for (const auto &[key, value] : params) {
        if (socketHost && key == QLatin1String("host")) {
            t.host = value;
        } else if (socketHost && key == QLatin1String("port")) {
            const auto port = parsePort(value);
            if (!port)
                return fail(QStringLiteral("bad port '%1'").arg(value));
            t.port = *port;
        } else if (t.engine == Engine::Odbc && key == QLatin1String("driver")) {
            t.odbcDriver = value;
        } else if (t.engine == Engine::Odbc && key == QLatin1String("dsn")) {
            t.odbcDsn = value;
        } else {
            return fail(QStringLiteral("unknown parameter '%1' in the database target").arg(key));
        }
    }
    if (t.engine == Engine::Odbc) {
        if (t.odbcDriver.isEmpty() == t.odbcDsn.isEmpty())
            return fail(QStringLiteral("odbc:// needs either ?driver=NAME or ?dsn=NAME"));
        if (!t.odbcDsn.isEmpty())
            return t;   // the data source may name the database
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
    QString out = engine == Engine::PostgreSQL ? QStringLiteral("postgresql://")
                  : engine == Engine::Odbc     ? QStringLiteral("odbc://")
                                               : QStringLiteral("mssql://");
    if (!user.isEmpty())
        out += encoded(user) + u'@';
    const bool socketDir = engine != Engine::SqlServer && host.startsWith(u'/');
    if (!socketDir)
        out += host.contains(u':') ? u'[' + host + u']' : encoded(host);
    if (port > 0)
        out += u':' + QString::number(port);
    out += u'/' + encoded(database);
    QStringList options;
    if (!odbcDriver.isEmpty())
        options << QStringLiteral("driver=") + encoded(odbcDriver);
    if (!odbcDsn.isEmpty())
        options << QStringLiteral("dsn=") + encoded(odbcDsn);
    if (socketDir)
        options << QStringLiteral("host=") + encoded(host, "/");
    if (!options.isEmpty())
        out += u'?' + options.join(u'&');
    return out;
}

QString DbTarget::odbcConnectionString(const QString &password) const
{
    QStringList parts;
    if (engine == Engine::Odbc) {
        if (!odbcDsn.isEmpty())
            parts << QStringLiteral("DSN=") + odbcValue(odbcDsn);
        else
            parts << QStringLiteral("Driver={") + QString(odbcDriver).replace(u'}', QStringLiteral("}}")) + u'}';
        if (!host.isEmpty())
            parts << QStringLiteral("Server=") + odbcValue(host);
    } else {
        parts << QStringLiteral("Driver={FreeTDS}") << QStringLiteral("Server=") + odbcValue(host);
    }
    if (port > 0)
        parts << QStringLiteral("Port=%1").arg(port);
    if (!database.isEmpty())
        parts << QStringLiteral("Database=") + odbcValue(database);
    if (!user.isEmpty())
        parts << QStringLiteral("UID=") + odbcValue(user);
    if (!password.isEmpty())
        parts << QStringLiteral("PWD=") + odbcValue(password);
    if (engine == Engine::SqlServer)
        parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    return parts.join(u';');
}
