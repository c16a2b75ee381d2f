#include "data/database.h"

#include "data/dataset.h"
#include "data/dialect.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>
#include <QtDebug>

#include <exception>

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

QString sqlErrorText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (db.isEmpty())
        return driver;
    if (driver.isEmpty() || db.contains(driver))
        return db;
    return db + QStringLiteral(" (") + driver + u')';
}

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// A column's type from its declared type and the values it delivered. SQLite
// declares nothing for expressions and reports each value's own storage
// class, so the values decide there; integers mixed with doubles make a
// Float column.
FieldType columnType(int declared, const QList<QVariantList> &rows, int column)
{
    bool hasInt = false, hasDouble = false, hasBool = false, hasOther = false, onlyZeroOne = true;
    for (const QVariantList &r : rows) {
        const QVariant &v = r[column];
        if (!v.isValid() || v.isNull())
            continue;
        const int t = v.typeId();
        if (isIntegerType(t)) {
            hasInt = true;
            const qlonglong n = v.toLongLong();
            onlyZeroOne = onlyZeroOne && (n == 0 || n == 1);
        } else if (isFloatType(t)) {
            hasDouble = true;
        } else if (t == QMetaType::Bool) {
            hasBool = true;
        } else {
            hasOther = true;
        }
    }
    FieldType declaredType = FieldType::String;
    if (isIntegerType(declared))
        declaredType = FieldType::Integer;
    else if (isFloatType(declared))
        declaredType = FieldType::Float;
    else if (declared == QMetaType::Bool)
        declaredType = FieldType::Boolean;

    if (hasOther)
        return FieldType::String;
    if (!hasInt && !hasDouble && !hasBool)
        return declaredType;
    if (hasDouble || declaredType == FieldType::Float)
        return FieldType::Float;
    if (hasInt) {
        if (declaredType == FieldType::Boolean && !hasDouble && onlyZeroOne)
            return FieldType::Boolean;
        return FieldType::Integer;
    }
    return FieldType::Boolean;
}

struct Result {
    QList<TurADODataSet::FieldDef> fields;
    QList<QVariantList> rows;
};

bool runSelect(QSqlDatabase db, const Dialect::Rewritten &statement, Result *result, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(statement.sql)) {
        *error = sqlErrorText(q.lastError());
        return false;
    }
    const QSqlRecord rec = q.record();
    const int columns = qMax(0, rec.count() - statement.hiddenTrailingColumns);
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(q.value(c));
        rows.append(row);
    }
    if (q.lastError().isValid()) {
        *error = sqlErrorText(q.lastError());
        return false;
    }

    QList<TurADODataSet::FieldDef> fields;
    QSet<QString> taken;
    for (int c = 0; c < columns; ++c) {
        const QSqlField f = rec.field(c);
        // Unnamed and repeated columns get names a field can carry.
        QString name = f.name().isEmpty() ? QStringLiteral("COLUMN%1").arg(c + 1) : f.name();
        const QString base = name;
        for (int n = 1; taken.contains(name.toCaseFolded()); ++n)
            name = base + QStringLiteral("_%1").arg(n);
        taken.insert(name.toCaseFolded());

        TurADODataSet::FieldDef def;
        def.name = name;
        def.type = columnType(f.metaType().id(), rows, c);
        def.size = def.type == FieldType::String ? qMax(0, f.length()) : 0;
        fields.append(def);
    }
    result->fields = std::move(fields);
    result->rows = std::move(rows);
    return true;
}

// PostgreSQL folds unquoted names to lower case, so "as KEA025A" comes back
// as kea025a. The statement's own spelling of the name is put back; a folded
// name matches an unquoted identifier of the statement exactly when they are
// equal ignoring case.
void restoreNameSpelling(const QString &statement, QList<TurADODataSet::FieldDef> *fields)
{
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    QHash<QString, QString> spelling;
    for (auto it = identifier.globalMatch(statement); it.hasNext();) {
        const QString word = it.next().captured();
        spelling.insert(word.toLower(), word); // the last spelling wins; names are spelt one way
    }
    for (TurADODataSet::FieldDef &f : *fields) {
        if (f.name != f.name.toLower())
            continue; // a quoted name keeps its case
        const auto it = spelling.constFind(f.name);
        if (it != spelling.constEnd())
            f.name = *it;
    }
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

CompanyDb::CompanyDb(QObject *parent)
    : QObject(parent)
{
}

CompanyDb::~CompanyDb()
{
    close();
}

bool CompanyDb::open(const DbTarget &target, const QString &password, QString *error)
{
    close();
    m_target = target;
    m_password = password;
    m_connectionName = QStringLiteral("reportfw-companydb-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    QString problem;
    const bool ok = [&] {
        QString driver;
        switch (target.engine) {
        case DbTarget::Engine::SQLite: {
            // Opening would create a missing file; a mistyped path must not
            // leave an empty database behind.
            const QFileInfo fi(target.path);
            if (!fi.exists()) {
                problem = QStringLiteral("no such file");
                return false;
            }
            if (!fi.isFile()) {
                problem = QStringLiteral("not a file");
                return false;
            }
            driver = QStringLiteral("QSQLITE");
            break;
        }
        case DbTarget::Engine::PostgreSQL: driver = QStringLiteral("QPSQL"); break;
        case DbTarget::Engine::SqlServer: driver = QStringLiteral("QODBC"); break;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
        if (!db.isValid()) {
            problem = QStringLiteral("the Qt SQL driver %1 is not available").arg(driver);
            return false;
        }
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        switch (target.engine) {
        case DbTarget::Engine::SQLite:
            db.setDatabaseName(target.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            break;
        case DbTarget::Engine::PostgreSQL:
            db.setHostName(target.host);
            if (target.port > 0)
                db.setPort(target.port);
            db.setDatabaseName(target.database);
            db.setUserName(target.user);
            db.setPassword(password);
            break;
        case DbTarget::Engine::SqlServer:
            // User and password go into the braced connection string: the
            // driver would append them unquoted.
            db.setDatabaseName(target.odbcConnectionString(password));
            break;
        }
        if (!db.open()) {
            problem = sqlErrorText(db.lastError());
            return false;
        }
        if (target.engine == DbTarget::Engine::SQLite) {
            // SQLite reads the file lazily; a file that is no database would
            // otherwise fail only at the first report.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
                problem = sqlErrorText(probe.lastError());
                return false;
            }
        }
        return true;
    }();
    if (!ok) {
        if (error)
            *error = describe(QStringLiteral("cannot open the database"), problem);
        close();
        return false;
    }
    m_open = true;
    return true;
}

void CompanyDb::close()
{
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_password.clear();
    m_open = false;
}

bool CompanyDb::isOpen() const
{
    return m_open;
}

QSqlDatabase CompanyDb::connection() const
{
    if (m_connectionName.isEmpty())
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionName, false);
}

QString CompanyDb::scrubbed(QString text) const
{
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("***"));
    return text;
}

QString CompanyDb::describe(const QString &what, const QString &errorText) const
{
    return scrubbed(QStringLiteral("%1 %2: %3").arg(what, m_target.display(), errorText));
}

bool CompanyDb::ensureConnected(QString *error)
{
    if (!m_open) {
        if (error)
            *error = QStringLiteral("no company database is open");
        return false;
    }
    QSqlDatabase db = connection();
    if (db.isOpen() || db.open())
        return true;
    if (error)
        *error = describe(QStringLiteral("cannot reconnect to"), sqlErrorText(db.lastError()));
    return false;
}

bool CompanyDb::connectionLost()
{
    // A file database does not go away under a connection.
    if (m_target.engine == DbTarget::Engine::SQLite)
        return false;
    QSqlDatabase db = connection();
    if (!db.isOpen())   // the driver closed it on seeing the loss
        return true;
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("select 1"));
}

bool CompanyDb::select(const QString &tsql, TurADODataSet *into, QString *error)
{
    Q_ASSERT(into);
    if (!into) {
        if (error)
            *error = QStringLiteral("no data set to fill");
        return false;
    }
    if (!ensureConnected(error))
        return false;
    const Dialect::Rewritten statement = Dialect::forEngine(tsql, m_target.engine);

    Result result;
    QString problem;
    bool ok = runSelect(connection(), statement, &result, &problem);
    if (!ok && connectionLost()) {
        QSqlDatabase db = connection();
        db.close();
        if (!db.open()) {
            if (error) {
                *error = scrubbed(QStringLiteral("the connection to the database %1 was lost (%2); reconnecting failed: %3")
                                      .arg(m_target.display(), problem, sqlErrorText(db.lastError())));
            }
            return false;
        }
        ok = runSelect(db, statement, &result, &problem);
    }
    if (!ok) {
        if (error)
            *error = scrubbed(problem);
        return false;
    }
    if (m_target.engine == DbTarget::Engine::PostgreSQL)
        restoreNameSpelling(tsql, &result.fields);
    try {
        into->assign(result.fields, result.rows);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

bool CompanyDb::exec(const QString &sql, QString *error)
{
    if (!ensureConnected(error))
        return false;
    QString problem;
    {
        QSqlQuery q(connection());
        if (q.exec(sql))
            return true;
        problem = sqlErrorText(q.lastError());
    }
    // Not run again: the statement may have taken effect before the loss.
    if (connectionLost()) {
        QSqlDatabase db = connection();
        db.close();
        const bool reopened = db.open();
        if (error) {
            *error = scrubbed(QStringLiteral("the connection to the database %1 was lost (%2)%3")
                                  .arg(m_target.display(), problem,
                                       reopened ? QStringLiteral("; it is open again")
                                                : QStringLiteral("; reconnecting failed: ") + sqlErrorText(db.lastError())));
        }
        return false;
    }
    if (error)
        *error = scrubbed(problem);
    return false;
}

QString CompanyDb::systemParameter(const QString &key, bool *found) const
{
    if (found)
        *found = false;
    if (!m_open)
        return QString();
    const QSqlDatabase db = connection();
    if (!db.isOpen()) {
        qWarning("reportfw: cannot read SYSPARAM: the connection to %s is closed", qPrintable(m_target.display()));
        return QString();
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select PARAMVALUE from SYSPARAM where PARAMKEY = ?"))) {
        qWarning("reportfw: cannot read SYSPARAM: %s", qPrintable(scrubbed(sqlErrorText(q.lastError()))));
        return QString();
    }
    q.addBindValue(key);
    if (!q.exec()) {
        qWarning("reportfw: cannot read SYSPARAM: %s", qPrintable(scrubbed(sqlErrorText(q.lastError()))));
        return QString();
    }
    if (!q.next())
        return QString();
    if (found)
        *found = true;
    return q.value(0).toString();
}
