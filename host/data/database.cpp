#include "data/database.h"

#include "data/columns.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "data/sqlitesum.h"
#include "data/sqltext.h"
#include "data/statementguard.h"

#include "core/wholefile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QLibrary>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtDebug>

#include <exception>
#include <limits>
#include <utility>


namespace {

struct Result {
    QList<TurADODataSet::FieldDef> fields;
    std::vector<DataColumn> columns;
    int rows = 0;
};

// Reads the rows straight into typed columns: each value is stored once, as
// it comes from the driver, and the column types follow from them.
bool runSelect(QSqlDatabase db, StatementGuard &guard, const Dialect::Rewritten &statement, Result *result,
               QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    StatementGuard::Scope running(guard, q);   // until the rows are read
    if (!running.exec(statement.sql)) {
        *error = SqlText::errorText(q.lastError());
        return false;
    }
    const QSqlRecord rec = q.record();
    const int columns = qMax(0, rec.count() - statement.hiddenTrailingColumns);
    QList<int> declared;
    for (int c = 0; c < columns; ++c)
        declared.append(rec.field(c).metaType().id());
    Columns::Reader reader(declared);
    int rows = 0;
    while (q.next()) {
        if (rows == std::numeric_limits<int>::max()) {
            *error = QStringLiteral("the statement gives more than %1 rows").arg(rows);
            return false;
        }
        for (int c = 0; c < columns; ++c) {
            if (!reader.append(c, q.value(c), error)) {
                *error = QStringLiteral("row %1, column %2: %3").arg(rows + 1).arg(rec.fieldName(c), *error);
                return false;
            }
        }
        ++rows;
    }
    if (q.lastError().isValid()) {
        *error = SqlText::errorText(q.lastError());
        return false;
    }
    std::vector<DataColumn> values = reader.finish();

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
        def.type = values[size_t(c)].type();
        def.size = def.type == FieldType::String ? qMax(0, f.length()) : 0;
        fields.append(def);
    }
    result->fields = std::move(fields);
    result->columns = std::move(values);
    result->rows = rows;
    return true;
}

// The server answered that it wants a password, or another one; not a
// server that cannot be reached at all.
bool passwordWanted(const QSqlError &e)
{
    static const char *const answers[] = {
        "no password supplied",            // libpq
        "password authentication failed",  // libpq, PostgreSQL's ODBC driver
        "Login failed for user",           // SQL Server
    };
    const QString text = e.databaseText() + u'\n' + e.driverText();
    for (const char *answer : answers) {
        if (text.contains(QLatin1String(answer), Qt::CaseInsensitive))
            return true;
    }
    // SQLSTATE of an invalid authorization (ODBC drivers report it).
    return e.nativeErrorCode() == QLatin1String("28000") || e.nativeErrorCode() == QLatin1String("28P01");
}

// Loads the PostgreSQL client library, and the ones it needs (TLS,
// Kerberos, LDAP ...), ahead of the Qt driver, binding each to its own
// dependencies first. Loaded as the driver would load it, every one of their
// thousands of symbols is first looked for in each library of the process
// (Qt's, the host's, ICU ...) and found only at the end: some milliseconds
// of each run on PostgreSQL that the engine's own client does not pay. The
// driver then finds the library loaded and uses it as it is. Not done where
// deep binding would change whose symbols win: a sanitizer's runtime
// refuses it, and a preloaded library (an allocator) is meant to win.
void preloadPostgresClient()
{
#if !defined(RPFW_SANITIZED)
    static const bool loaded = [] {
        if (!qEnvironmentVariableIsEmpty("LD_PRELOAD"))
            return false;
        // Kept for the life of the process, as the driver keeps it (a
        // QLibrary unloads only when asked to).
        static QLibrary pq(QStringLiteral("pq"), 5);
        pq.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::DeepBindHint);
        return pq.load();
    }();
    Q_UNUSED(loaded);
#endif
}

// The settings every PostgreSQL session starts with, as the server's
// command-line options of the connection (no round trip of their own, and
// over what the database or the role sets). A literal reads the same in
// every session, whatever the database's or the role's
// standard_conforming_strings. Built from validated numbers, never from text.
QStringList sessionSettings(const DbLimits &limits)
{
    QStringList settings{QStringLiteral("standard_conforming_strings=on")};
    if (limits.parallelWorkersSet())
        settings << QStringLiteral("max_parallel_workers_per_gather=%1").arg(limits.parallelWorkers);
    if (limits.partitionwiseAggregate) {
        const QString value = *limits.partitionwiseAggregate ? QStringLiteral("on") : QStringLiteral("off");
        settings << QStringLiteral("enable_partitionwise_aggregate=") + value
                 << QStringLiteral("enable_async_append=") + value;
    }
    return settings;
}

QString serverOptions(const DbLimits &limits, int statementSeconds)
{
    QString options;
    for (const QString &setting : sessionSettings(limits))
        options += (options.isEmpty() ? QStringLiteral("-c ") : QStringLiteral(" -c ")) + setting;
    if (statementSeconds > 0)
        options += QStringLiteral(" -c statement_timeout=%1s").arg(statementSeconds);
    return options;
}

// An ODBC target named by PostgreSQL's own driver (psqlODBC: "PostgreSQL
// Unicode", "PostgreSQL ANSI", or its library). A data source does not say
// which driver it uses until it is open.
bool isPsqlOdbc(const DbTarget &target)
{
    return target.engine == DbTarget::Engine::Odbc
           && (target.odbcDriver.contains(QLatin1String("postgres"), Qt::CaseInsensitive)
               || target.odbcDriver.contains(QLatin1String("psqlodbc"), Qt::CaseInsensitive));
}

DbTarget::Engine dialectOf(const QSqlDatabase &db, DbTarget::Engine engine)
{
    if (engine != DbTarget::Engine::Odbc)
        return engine;
    switch (db.driver()->dbmsType()) {
    case QSqlDriver::PostgreSQL: return DbTarget::Engine::PostgreSQL;
    case QSqlDriver::SQLite: return DbTarget::Engine::SQLite;
    default: return DbTarget::Engine::SqlServer;   // Transact-SQL as it is
    }
}

} // namespace

StatementAnswers::~StatementAnswers() = default;

CompanyDb::CompanyDb(QObject *parent)
    : QObject(parent), m_guard(std::make_unique<StatementGuard>())
{
    setLimits(DbLimits());
}

void CompanyDb::setLimits(const DbLimits &limits)
{
    m_limits = limits;
    m_guard->setTimeLimit(qMax(0, limits.statementSeconds));
}

void CompanyDb::interrupt()
{
    m_guard->interrupt();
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
    m_passwordRequested = false;
    m_sessionOptionsSent = false;
    m_signInDeadline = m_limits.connectSeconds > 0 ? QDeadlineTimer(qint64(m_limits.connectSeconds) * 1000)
                                                   : QDeadlineTimer(QDeadlineTimer::Forever);

    QElapsedTimer connecting;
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
        case DbTarget::Engine::PostgreSQL:
            preloadPostgresClient();
            driver = QStringLiteral("QPSQL");
            break;
        case DbTarget::Engine::SqlServer:
        case DbTarget::Engine::Odbc: driver = QStringLiteral("QODBC"); break;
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
            {
                // The server ends a statement past the limit by itself; the
                // client's watchdog covers a server that no longer answers.
                QStringList options;
                if (m_limits.connectSeconds > 0)
                    options << QStringLiteral("connect_timeout=%1").arg(m_limits.connectSeconds);
                options << QStringLiteral("options='%1'").arg(serverOptions(m_limits, m_limits.statementSeconds));
                db.setConnectOptions(options.join(u';'));
            }
            break;
        case DbTarget::Engine::SqlServer:
        case DbTarget::Engine::Odbc:
            // User and password go into the braced connection string: the
            // driver would append them unquoted. PostgreSQL's driver passes
            // pqopt on to the client library, so the session starts with its
            // settings as a native one does.
            m_sessionOptionsSent = isPsqlOdbc(target);
            db.setDatabaseName(target.odbcConnectionString(password)
                               + (m_sessionOptionsSent ? QStringLiteral(";pqopt={options='%1'}").arg(serverOptions(m_limits, 0))
                                                       : QString()));
            if (m_limits.connectSeconds > 0)
                db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(m_limits.connectSeconds));
            break;
        }
        connecting.start();
        if (!db.open()) {
            const QSqlError e = db.lastError();
            problem = SqlText::errorText(e);
            m_passwordRequested = passwordWanted(e);
            // Drivers word a timeout each their own way; the time it took says it.
            if (m_limits.connectSeconds > 0 && connecting.elapsed() >= m_limits.connectSeconds * 1000 - 250)
                problem = QStringLiteral("gave up after the connect time limit of %1 s: %2")
                              .arg(m_limits.connectSeconds)
                              .arg(problem);
            return false;
        }
        m_dialect = dialectOf(db, target.engine);
        if (!setUpSession(&problem))
            return false;
        if (target.engine == DbTarget::Engine::SQLite) {
            // SQLite reads the file lazily; a file that is no database would
            // otherwise fail only at the first report.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
                problem = SqlText::errorText(probe.lastError());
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
    // No output of the program may land on the file it reads, nor on the
    // journal or write-ahead log SQLite keeps beside it.
    if (target.engine == DbTarget::Engine::SQLite)
        m_protection = ProtectedFiles::add(target.path, QStringLiteral("the company database this program has open"),
                                           {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")});
    return true;
}

bool CompanyDb::openLike(const CompanyDb &other, QString *error)
{
    return openLike(other.likeness(), error);
}

CompanyDb::Likeness CompanyDb::likeness() const
{
    Likeness l;
    l.target = m_target;
    l.password = m_password;
    l.limits = m_limits;
    l.dialect = m_dialect;
    l.open = m_open;
    return l;
}

void CompanyDb::answerLike(const Likeness &other, StatementAnswers *answers)
{
    close();
    setLimits(other.limits);
    m_target = other.target;
    m_dialect = other.dialect;
    m_answers = answers;
}

bool CompanyDb::openLike(const Likeness &other, QString *error)
{
    if (!other.open) {
        if (error)
            *error = QStringLiteral("no company database is open");
        return false;
    }
    setLimits(other.limits);
    return open(other.target, other.password, error);
}

void CompanyDb::close()
{
    m_answers = nullptr;
    if (m_protection)
        ProtectedFiles::remove(std::exchange(m_protection, 0));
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
    return m_open || m_answers;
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
    if (connection().isOpen())
        return true;
    QString problem;
    if (reopen(&problem))
        return true;
    if (error)
        *error = describe(QStringLiteral("cannot reconnect to"), problem);
    return false;
}

bool CompanyDb::reopen(QString *problem) const
{
    QSqlDatabase db = connection();
    db.close();
    if (!db.open()) {
        *problem = SqlText::errorText(db.lastError());
        return false;
    }
    if (setUpSession(problem))
        return true;
    db.close();   // not kept without its settings: the next statement tries again
    return false;
}

// What every session of the connection gets, the first and each one after
// a reconnection alike. A native connection and PostgreSQL's own ODBC driver
// took it with the connection's options; only a PostgreSQL server reached
// through a data source, whose driver could not be given them before it was
// open, gets it here, a statement a setting.
bool CompanyDb::setUpSession(QString *problem) const
{
    if (m_target.engine == DbTarget::Engine::SQLite)
        return setUpSqlite(problem);
    if (m_dialect != DbTarget::Engine::PostgreSQL || m_target.engine != DbTarget::Engine::Odbc || m_sessionOptionsSent)
        return true;
    for (const QString &setting : sessionSettings(m_limits)) {
        const qsizetype equals = setting.indexOf(u'=');
        QSqlQuery q(connection());
        StatementGuard::Scope running(*m_guard, q, m_limits.connectSeconds > 0 ? m_limits.connectSeconds : -1);
        if (!running.exec(QStringLiteral("SET %1 = %2").arg(setting.left(equals), setting.mid(equals + 1)))) {
            *problem = QStringLiteral("cannot set %1: ").arg(setting.left(equals)) + SqlText::errorText(q.lastError());
            return false;
        }
    }
    return true;
}

// SQLite's own sum() of doubles is off by up to a cent over the lines of a
// large company; the connection's own sum() replaces it.
bool CompanyDb::setUpSqlite(QString *problem) const
{
    QString refusal;
    switch (SqliteSum::install(connection(), &refusal)) {
    case SqliteSum::Installed::Yes: return true;
    case SqliteSum::Installed::NoClient: {
        static const bool warned = [] {
            qWarning("reportfw: the SQLite library of the Qt driver cannot be reached; sums of amounts use "
                     "SQLite's own sum(), which may be off by a cent over many lines");
            return true;
        }();
        Q_UNUSED(warned);
        return true;
    }
    case SqliteSum::Installed::Failed: break;
    }
    *problem = QStringLiteral("cannot set up the exact sum: ") + refusal;
    return false;
}

bool CompanyDb::connectionLost() const
{
    // A file database does not go away under a connection.
    if (m_target.engine == DbTarget::Engine::SQLite)
        return false;
    QSqlDatabase db = connection();
    if (!db.isOpen())   // the driver closed it on seeing the loss
        return true;
    QSqlQuery probe(db);
    // A server that stopped answering must not hold the probe for a whole statement's time.
    StatementGuard::Scope running(*m_guard, probe, m_limits.connectSeconds > 0 ? m_limits.connectSeconds : -1);
    return !running.exec(QStringLiteral("select 1"));
}

bool CompanyDb::stopped(QString *error, const QString &problem)
{
    const StatementGuard::Stop stop = m_guard->lastStop();
    if (stop == StatementGuard::Stop::None)
        return false;
    if (error) {
        *error = stop == StatementGuard::Stop::TimeLimit
                     ? QStringLiteral("the statement time limit of %1 s was reached").arg(m_guard->timeLimit())
                     : QStringLiteral("the statement was cancelled");
        if (!problem.isEmpty())
            *error += QStringLiteral(" (") + scrubbed(problem) + u')';
    }
    // Not run again. A connection that had to be cut, or whose server did
    // not answer, is opened afresh by the next statement.
    if (m_guard->lastStopBrokeConnection())
        connection().close();
    return true;
}

bool CompanyDb::select(const QString &tsql, TurADODataSet *into, QString *error)
{
    Q_ASSERT(into);
    if (!into) {
        if (error)
            *error = QStringLiteral("no data set to fill");
        return false;
    }
    if (m_answers)
        return m_answers->select(tsql, into, error);
    if (!ensureConnected(error))
        return false;
    Dialect::Rewritten statement = Dialect::forEngine(tsql, m_dialect);
    {
        QString refusal;
        const std::optional<QString> guarded = Dialect::guardedText(statement.sql, m_dialect, &refusal);
        if (!guarded) {
            if (error)
                *error = refusal;
            return false;
        }
        statement.sql = *guarded;
    }

    Result result;
    QString problem;
    bool ok = runSelect(connection(), *m_guard, statement, &result, &problem);
    if (!ok && stopped(error, problem))
        return false;
    if (!ok && connectionLost()) {
        QString reconnecting;
        if (!reopen(&reconnecting)) {
            if (error) {
                *error = scrubbed(QStringLiteral("the connection to the database %1 was lost (%2); reconnecting failed: %3")
                                      .arg(m_target.display(), problem, reconnecting));
            }
            return false;
        }
        ok = runSelect(connection(), *m_guard, statement, &result, &problem);
        if (!ok && stopped(error, problem))
            return false;
    }
    if (!ok) {
        if (error)
            *error = scrubbed(problem);
        return false;
    }
    Dialect::restoreColumnNames(tsql, m_dialect, &result.fields);
    try {
        into->assign(result.fields, std::move(result.columns), result.rows);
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
    const std::optional<QString> guarded = Dialect::guardedText(sql, m_dialect, &problem);
    if (!guarded) {
        if (error)
            *error = problem;
        return false;
    }
    {
        QSqlQuery q(connection());
        StatementGuard::Scope running(*m_guard, q);
        if (running.exec(*guarded))
            return true;
        problem = SqlText::errorText(q.lastError());
    }
    if (stopped(error, problem))
        return false;
    // Not run again: the statement may have taken effect before the loss.
    if (connectionLost()) {
        QString reconnecting;
        const bool reopened = reopen(&reconnecting);
        if (error) {
            *error = scrubbed(QStringLiteral("the connection to the database %1 was lost (%2)%3")
                                  .arg(m_target.display(), problem,
                                       reopened ? QStringLiteral("; it is open again")
                                                : QStringLiteral("; reconnecting failed: ") + reconnecting));
        }
        return false;
    }
    if (error)
        *error = scrubbed(problem);
    return false;
}

bool CompanyDb::query(const QString &sql, const QVariantList &values, const QDeadlineTimer &deadline,
                      const std::function<bool(QSqlQuery &)> &rows, QString *error) const
{
    if (!m_open) {
        if (error)
            *error = QStringLiteral("no company database is open");
        return false;
    }
    QString problem;
    bool ok = false;
    bool reading = false;   // the statement ran: rows were handed over
    const auto attempt = [&] {
        // At least a millisecond: a limit of nothing would be no limit at all.
        const std::chrono::milliseconds limit(deadline.isForever() ? -1 : std::max<qint64>(1, deadline.remainingTime()));
        QSqlQuery q(connection());
        q.setForwardOnly(true);
        StatementGuard::Scope running(*m_guard, q, limit);
        ok = SqlText::execWithValues(q, sql, values, [&running](const QString &text) { return running.exec(text); });
        reading = ok;
        ok = ok && rows(q);
        if (!ok)
            problem = SqlText::errorText(q.lastError());
    };
    attempt();
    // A server restarted since the last statement: the driver still holds the
    // old session, and a server's sign-in worker would fail every sign-in
    // from then on. Reconnected once, as select() does; only a statement that
    // did not run, so that no rows are handed over twice, and only a read.
    const bool read = sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
    if (!ok && !reading && read && m_guard->lastStop() == StatementGuard::Stop::None && connectionLost()) {
        QString reconnecting;
        if (reopen(&reconnecting))
            attempt();
        else
            problem += QStringLiteral("; reconnecting failed: ") + reconnecting;
    }
    if (ok)
        return true;
    if (error) {
        switch (m_guard->lastStop()) {
        case StatementGuard::Stop::None: *error = scrubbed(problem); break;
        case StatementGuard::Stop::Interrupted: *error = QStringLiteral("the statement was cancelled"); break;
        case StatementGuard::Stop::TimeLimit:
            *error = deadline.isForever()
                         ? QStringLiteral("the statement time limit of %1 s was reached").arg(m_guard->timeLimit())
                         : QStringLiteral("gave up after the connect time limit of %1 s (reaching the server and signing in)")
                               .arg(m_limits.connectSeconds);
            break;
        }
    }
    if (m_guard->lastStop() != StatementGuard::Stop::None && m_guard->lastStopBrokeConnection())
        connection().close();
    return false;
}

QString CompanyDb::systemParameter(const QString &key, bool *found) const
{
    if (found)
        *found = false;
    if (m_answers)
        return m_answers->systemParameter(key, found);
    if (!m_open)
        return QString();
    QSqlDatabase db = connection();
    // A connection closed after a cut statement is opened afresh, as select() does.
    QString reconnecting;
    if (!db.isOpen() && !reopen(&reconnecting)) {
        qWarning("reportfw: cannot read SYSPARAM: %s",
                 qPrintable(describe(QStringLiteral("cannot reconnect to"), reconnecting)));
        return QString();
    }
    enum class Read { Row, NoRow, Failed };
    QString value, problem;
    const auto read = [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        StatementGuard::Scope running(*m_guard, q);
        if (!SqlText::execWithValues(q, QStringLiteral("select PARAMVALUE from SYSPARAM where PARAMKEY = ?"), {key},
                                     [&running](const QString &sql) { return running.exec(sql); })) {
            problem = SqlText::errorText(q.lastError());
            return Read::Failed;
        }
        if (!q.next())
            return Read::NoRow;
        value = q.value(0).toString();
        return Read::Row;
    };
    Read r = read();
    // A server that was restarted since the last statement: the driver still
    // holds the old session, and the report would lose its company name and
    // number styles without a word. Reconnected once, like a select.
    if (r == Read::Failed && m_guard->lastStop() == StatementGuard::Stop::None && connectionLost()) {
        if (reopen(&reconnecting))
            r = read();
        else
            problem += QStringLiteral("; reconnecting failed: ") + reconnecting;
    }
    if (r == Read::Failed) {
        qWarning("reportfw: cannot read SYSPARAM: %s", qPrintable(scrubbed(problem)));
        return QString();
    }
    if (r == Read::NoRow)
        return QString();
    if (found)
        *found = true;
    return value;
}
