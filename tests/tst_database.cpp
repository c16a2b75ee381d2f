#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "data/rights.h"
#include "schema.h"
#include "support/engines.h"
#include "support/pgserver.h"
#include "support/reportstatement.h"
#include "support/silentlistener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

// The fixture: sales and return lines of a few salespeople, with ties in
// their totals, a NULL amount, a salesperson without an employee row and
// department codes (one holding a quote) for the data rights.
struct Line {
    QString doc;
    QString person;
    QString dept;
    std::optional<double> amount;
};

QList<Line> salesLines()
{
    return {
        {"A001", "S01", "D01", 300.0},  {"A002", "S01", "D01", 200.5},  {"A003", "S02", "D'02", 400.0},
        {"A004", "S03", "D02", 450.0},  {"A005", "S04", "D'02", 100.0}, {"A006", "S04", "D03", 300.0},
        {"A007", "S05", "D01", 350.25}, {"A008", "S06", "D02", 100.0},  {"A009", "S08", "D01", 1000.0},
        {"A010", "S09", "D03", 100.0},  {"A011", "S11", "D01", std::nullopt},
    };
}

QList<Line> returnLines()
{
    return {{"R001", "S03", "D02", 50.0}, {"R002", "S07", "D01", 25.5}};
}

QList<std::pair<QString, QString>> employees()
{
    return {{"S01", "张三"}, {"S02", "李四"}, {"S03", "王五"}, {"S04", "赵六"}, {"S05", "钱七"},
            {"S06", "孙八"}, {"S07", "周九"}, {"S09", "吴十"}, {"S10", "郑一"}, {"S11", "钱多多"}};
}

struct RankRow {
    QString code;
    QString name;
    std::optional<double> value;
};

// SQL's sum: NULLs ignored, NULL when nothing is left.
std::optional<double> sqlSum(const QList<std::optional<double>> &values)
{
    std::optional<double> s;
    for (const auto &v : values) {
        if (v)
            s = s.value_or(0.0) + *v;
    }
    return s;
}

// Larger first, NULL last (as SQL Server orders DESC).
bool rankedBefore(const std::optional<double> &a, const std::optional<double> &b)
{
    if (!a || !b)
        return a.has_value() && !b.has_value();
    return *a > *b;
}

// What the ranking statement must return, computed here without SQL: per
// salesperson the sales total minus the returns total, only those with an
// employee row, largest first; with a count, the first n and every row tied
// with the n-th.
QList<RankRow> expectedRanking(int count)
{
    QList<RankRow> rows;
    for (const auto &[code, name] : employees()) {
        QList<std::optional<double>> branches;
        QList<std::optional<double>> sales, returns;
        for (const Line &l : salesLines()) {
            if (l.person == code)
                sales.append(l.amount);
        }
        for (const Line &l : returnLines()) {
            if (l.person == code)
                returns.append(l.amount);
        }
        if (sales.isEmpty() && returns.isEmpty())
            continue;
        if (!sales.isEmpty())
            branches.append(sqlSum(sales));
        if (!returns.isEmpty()) {
            const auto r = sqlSum(returns);
            branches.append(r ? std::optional<double>(-*r) : std::nullopt);
        }
        rows.append({code, name, sqlSum(branches)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const RankRow &a, const RankRow &b) { return rankedBefore(a.value, b.value); });
    if (count < 0 || count >= rows.size())
        return rows;
    if (count == 0)
        return {};
    qsizetype end = count;
    while (end < rows.size() && rows[end].value == rows[count - 1].value)
        ++end;
    return rows.mid(0, end);
}

// The report's amount statement over all periods and salespeople, with the
// top clause and the sales filter put where the report puts its own.
QString rankingStatement(const QString &topClause, const QString &salesFilter = QStringLiteral("where (1=1) "))
{
    QString sql = reportStatement({0, {}, {}, {}, {}, true, QStringLiteral("1")});
    const QString reportTop = QStringLiteral(" top 1 with ties ");
    const QString reportFilter = QStringLiteral(" from JSKKEA where (1=1) ");
    if (sql.count(reportTop) != 1 || sql.count(reportFilter) != 1)
        qFatal("the report's statement has no single top clause and sales filter: %s", qPrintable(sql));
    return sql.replace(reportTop, topClause).replace(reportFilter, QStringLiteral(" from JSKKEA ") + salesFilter);
}

QString sqlNumber(const std::optional<double> &v)
{
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("NULL");
}

QStringList fixtureStatements(bool pg)
{
    const QString real = pg ? QStringLiteral("double precision") : QStringLiteral("REAL");
    QStringList s = CompanySchema::createStatements(pg ? CompanySchema::Engine::PostgreSQL
                                                       : CompanySchema::Engine::SQLite);
    s += {
        QStringLiteral("create table TYPES (I integer, F %1, B boolean, T text)").arg(real),
        QStringLiteral("insert into TYPES values (1, 2.5, true, '张三'), (2, NULL, false, ''), (3, 4, NULL, NULL)"),
        QStringLiteral("insert into SYSPARAM values ('CAA006', 'F'), ('COMPANYNAME', '示范公司'), "
                       "('O''Brien', 'quoted key'), ('C:\\dir', 'backslash key')"),
        QStringLiteral("insert into SYSUSER values ('admin', '管理员', 127, 1, ''), ('clerk', '文员', 63, 0, '')"),
        QStringLiteral("insert into SYSRIGHT values ('clerk', 'JSKKEA', 'KEA004', 'D01'), "
                       "('clerk', 'JSKKEA', 'KEA004', 'D''02'), ('clerk', 'JSKKFA', 'KFA004', 'D03'), "
                       "('admin', 'JSKLNA', 'LNA018', 'D01')"),
    };
    for (const auto &[code, name] : employees())
        s << QStringLiteral("insert into QAVDBA values (%1, %2, 'D01')").arg(QuotedSQL(code), QuotedSQL(name));
    for (const Line &l : salesLines()) {
        s << QStringLiteral("insert into JSKKEA values (%1, 1, '20250115', %2, 'C01', %3, %4)")
                 .arg(QuotedSQL(l.doc), QuotedSQL(l.dept), QuotedSQL(l.person), sqlNumber(l.amount));
    }
    for (const Line &l : returnLines()) {
        s << QStringLiteral("insert into JSKKFA values (%1, 1, '20250120', %2, 'C01', %3, %4)")
                 .arg(QuotedSQL(l.doc), QuotedSQL(l.dept), QuotedSQL(l.person), sqlNumber(l.amount));
    }
    return s;
}

bool loadFixture(CompanyDb &db, bool pg, QString *error)
{
    for (const QString &sql : fixtureStatements(pg)) {
        if (!db.exec(sql, error)) {
            *error = sql + QStringLiteral(": ") + *error;
            return false;
        }
    }
    return true;
}

QString rowText(const RankRow &r)
{
    return QStringLiteral("%1 %2 %3").arg(r.code, r.name, r.value ? QString::number(*r.value) : QStringLiteral("NULL"));
}

// A statement that runs until it is stopped.
const QString endlessSqlite = QStringLiteral(
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c");
const QString endlessPg = QStringLiteral("select pg_sleep(60)");

const QString readerRole = QStringLiteral("reader");
// Every character that would end or open a keyword of a connection string.
const QString readerPassword = QStringLiteral("p;w}d=1{x");

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void target_parse_data();
    void target_parse();
    void target_odbcStringCannotBeExtended();

    void dialect_leavesOtherTextUnchanged_data();
    void dialect_leavesOtherTextUnchanged();
    void topWithTies_sameRowsAsIndependentRanking_data();
    void topWithTies_sameRowsAsIndependentRanking();
    void guardedText_literalsAndOneStatement_data();
    void guardedText_literalsAndOneStatement();
    void legacyStrings_valuesStayValues_data();
    void legacyStrings_valuesStayValues();
    void select_secondStatementRefused_data();
    void select_secondStatementRefused();

    void select_typesFromColumnsAndValues_data();
    void select_typesFromColumnsAndValues();
    void select_failure_givesEngineErrorKeepsDataSet_data();
    void select_failure_givesEngineErrorKeepsDataSet();
    void open_missingSqliteFile_namedAndNotCreated();
    void open_fileThatIsNoDatabase_givesEngineError();
    void open_sqlServerUnreachable_errorHoldsNoPassword();
    void systemParameter_keyIsBound_data();
    void systemParameter_keyIsBound();

    void rights_conditions_data();
    void rights_conditions();
    void rights_conditionFiltersOnTheEngine_data();
    void rights_conditionFiltersOnTheEngine();
    void rights_loadFailures();

    void postgres_lostConnection_reportedThenReopened();

    void target_masked_data();
    void target_masked();
    void error_longStatementIsBounded_data();
    void error_longStatementIsBounded();
    void open_silentServer_givesUpAtTheConnectLimit_data();
    void open_silentServer_givesUpAtTheConnectLimit();
    void open_stoppedPostmaster_givesUpAtTheConnectLimit();
    void statement_timeLimit_endsItAndKeepsTheConnection_data();
    void statement_timeLimit_endsItAndKeepsTheConnection();
    void statement_interruptFromAnotherThread_data();
    void statement_interruptFromAnotherThread();
    void statement_backendStopsAnswering_connectionCutAndReopened();
    void open_password_data();
    void open_password();
    void parallelWorkers_inEverySession_data();
    void parallelWorkers_inEverySession();
    void sessionSettings_rideInTheConnectionsOptions_data();
    void sessionSettings_rideInTheConnectionsOptions();
    void server_backendTerminated_errorThenReconnected_data();
    void server_backendTerminated_errorThenReconnected();

private:
    CompanyDb *db(const QString &engine);

    QTemporaryDir m_dir;
    PgServer m_pg;
    bool m_pgUp = false;
    CompanyDb m_sqlite;
    CompanyDb m_postgres;
    CompanyDb m_odbc;
    QString odbcTarget(const QString &user) const;
    bool m_companyDriver = false;   // "Company Driver" is PostgreSQL's ODBC driver
};

void TestDatabase::initTestCase()
{
    QVERIFY(m_dir.isValid());
    {
        // The system's ODBC drivers, and PostgreSQL's under a name of the
        // company's own that says nothing of PostgreSQL, for the whole run:
        // the driver manager reads where its files are once.
        QString library;
        for (const char *candidate : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
                                      "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so",
                                      "/usr/lib64/psqlodbcw.so"}) {
            if (QFile::exists(QLatin1String(candidate)))
                library = QLatin1String(candidate);
        }
        QFile system(QStringLiteral("/etc/odbcinst.ini"));
        const QString dir = m_dir.filePath(QStringLiteral("odbcsys"));
        const QString link = dir + QStringLiteral("/libcompany.so");
        if (!library.isEmpty() && qEnvironmentVariableIsEmpty("ODBCSYSINI") && system.open(QIODevice::ReadOnly)
            && QDir().mkpath(dir) && QFile::link(library, link)) {
            QFile f(dir + QStringLiteral("/odbcinst.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(system.readAll() + "\n[Company Driver]\nDriver=" + QFile::encodeName(link) + '\n');
            f.close();
            qputenv("ODBCSYSINI", QFile::encodeName(dir));
            m_companyDriver = true;
        }
    }
    const QString file = m_dir.filePath(QStringLiteral("company.db"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));   // an empty file is an empty SQLite database
    }
    QString error;
    QVERIFY2(m_sqlite.open(*DbTarget::parse(file, &error), QString(), &error), qPrintable(error));
    QVERIFY2(loadFixture(m_sqlite, false, &error), qPrintable(error));

    if (!PgServer::installed())
        return;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    const auto target = DbTarget::parse(m_pg.target(), &error);
    QVERIFY2(target, qPrintable(error));
    QVERIFY2(m_postgres.open(*target, QString(), &error), qPrintable(error));
    QVERIFY2(loadFixture(m_postgres, true, &error), qPrintable(error));
    QVERIFY2(m_pg.addPasswordRole(readerRole, readerPassword, &error), qPrintable(error));
    const auto odbc = DbTarget::parse(odbcTarget(m_pg.user()), &error);
    QVERIFY2(odbc, qPrintable(error));
    QVERIFY2(m_odbc.open(*odbc, QString(), &error), qPrintable(error));
    QCOMPARE(m_odbc.dialect(), DbTarget::Engine::PostgreSQL);
    m_pgUp = true;
}

QString TestDatabase::odbcTarget(const QString &user) const
{
    return QStringLiteral("odbc://%1@/%2?driver=PostgreSQL Unicode&host=%3&port=%4")
        .arg(user, m_pg.databaseName(), m_pg.socketDir())
        .arg(m_pg.port());
}

void TestDatabase::cleanupTestCase()
{
    m_odbc.close();
    m_postgres.close();
    m_pg.stop();
}

CompanyDb *TestDatabase::db(const QString &engine)
{
    if (engine == QLatin1String("odbc"))
        return &m_odbc;
    return TestEngines::isPostgres(engine) ? &m_postgres : &m_sqlite;
}

void TestDatabase::target_parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("displayOrError");

    const int lite = int(DbTarget::Engine::SQLite), pg = int(DbTarget::Engine::PostgreSQL),
              ms = int(DbTarget::Engine::SqlServer);
    QTest::newRow("plain path") << "/data/公司.db" << true << lite << "/data/公司.db" << "" << "" << -1 << ""
                                << "sqlite:/data/公司.db";
    QTest::newRow("sqlite: prefix") << "SQLite:rel/company.db" << true << lite << "rel/company.db" << "" << ""
                                    << -1 << "" << "sqlite:rel/company.db";
    QTest::newRow("sqlite without path") << "sqlite:" << false << 0 << "" << "" << "" << -1 << "" << "path";
    QTest::newRow("nothing") << "  " << false << 0 << "" << "" << "" << -1 << "" << "no database";
    QTest::newRow("postgres host and port") << "postgresql://report@db.example.com:5433/erp" << true << pg << ""
                                            << "report" << "db.example.com" << 5433 << "erp"
                                            << "postgresql://report@db.example.com:5433/erp";
    QTest::newRow("postgres defaults") << "postgres:///erp" << true << pg << "" << "" << "" << -1 << "erp"
                                       << "postgresql:///erp";
    QTest::newRow("postgres encoded socket dir") << "postgresql://u@%2Fvar%2Frun%2Fpostgresql:5432/erp" << true << pg
                                                 << "" << "u" << "/var/run/postgresql" << 5432 << "erp"
                                                 << "postgresql://u@:5432/erp?host=/var/run/postgresql";
    QTest::newRow("postgres host parameter") << "postgresql:///erp?host=/tmp/s%20d&port=6000" << true << pg << ""
                                             << "" << "/tmp/s d" << 6000 << "erp"
                                             << "postgresql://:6000/erp?host=/tmp/s%20d";
    QTest::newRow("postgres ipv6") << "postgresql://[::1]:5432/erp" << true << pg << "" << "" << "::1" << 5432
                                   << "erp" << "postgresql://[::1]:5432/erp";
    QTest::newRow("postgres password refused") << "postgresql://u:hunter2@h/erp" << false << 0 << "" << "" << ""
                                               << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("password parameter refused") << "postgresql://h/erp?password=hunter2" << false << 0 << "" << ""
                                                << "" << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("password before a bad port") << "mssql://sa:hunter2@h:99999/erp" << false << 0 << "" << "" << ""
                                                 << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("port out of range") << "postgresql://h:70000/erp" << false << 0 << "" << "" << "" << -1 << ""
                                       << "port";
    QTest::newRow("port not a number") << "postgresql://h:54x/erp" << false << 0 << "" << "" << "" << -1 << ""
                                       << "port";
    QTest::newRow("no database name") << "postgresql://h" << false << 0 << "" << "" << "" << -1 << ""
                                      << "no database";
    QTest::newRow("unknown parameter") << "postgresql://h/erp?sslmode=require" << false << 0 << "" << "" << "" << -1
                                       << "" << "sslmode";
    QTest::newRow("sql server") << "mssql://sa@sqlhost:1433/ERP" << true << ms << "" << "sa" << "sqlhost" << 1433
                                << "ERP" << "mssql://sa@sqlhost:1433/ERP";
    QTest::newRow("sql server needs host") << "mssql:///ERP" << false << 0 << "" << "" << "" << -1 << ""
                                           << "host";
    QTest::newRow("unknown scheme") << "mysql://h/erp" << false << 0 << "" << "" << "" << -1 << "" << "mysql";
    QTest::newRow("password holding a slash") << "postgresql://u:hun/ter2@h/erp" << false << 0 << "" << "" << ""
                                              << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("password holding '@' and '?'") << "mssql://sa:hu@n?ter2@h/erp" << false << 0 << "" << "" << ""
                                                  << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("ssl password parameter") << "postgresql://h/erp?sslpassword=hunter2" << false << 0 << "" << ""
                                            << "" << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("encoded password parameter") << "postgresql://h/erp?pass%77ord=hunter2" << false << 0 << "" << ""
                                                << "" << -1 << "" << "REPORTHOST_DB_PASSWORD";
    QTest::newRow("odbc pwd parameter") << "odbc://u@h/erp?driver=X&PWD=hunter2" << false << 0 << "" << "" << ""
                                        << -1 << "" << "REPORTHOST_DB_PASSWORD";
    const int odbc = int(DbTarget::Engine::Odbc);
    QTest::newRow("odbc driver, socket directory")
        << "odbc://u@/erp?driver=PostgreSQL Unicode&host=/tmp/s d&port=6000" << true << odbc << "" << "u"
        << "/tmp/s d" << 6000 << "erp" << "odbc://u@:6000/erp?driver=PostgreSQL%20Unicode&host=/tmp/s%20d";
    QTest::newRow("odbc driver, host") << "odbc://u@db.example.com:1433/erp?driver=FreeTDS" << true << odbc << ""
                                       << "u" << "db.example.com" << 1433 << "erp"
                                       << "odbc://u@db.example.com:1433/erp?driver=FreeTDS";
    QTest::newRow("odbc data source") << "odbc:///?dsn=company" << true << odbc << "" << "" << "" << -1 << ""
                                      << "odbc:///?dsn=company";
    QTest::newRow("odbc without driver") << "odbc://h/erp" << false << 0 << "" << "" << "" << -1 << ""
                                         << "driver";
    QTest::newRow("odbc with driver and dsn") << "odbc://h/erp?driver=X&dsn=Y" << false << 0 << "" << "" << ""
                                              << -1 << "" << "dsn";
}

void TestDatabase::target_parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, displayOrError);
    QString error;
    const std::optional<DbTarget> t = DbTarget::parse(text, &error);
    QCOMPARE(t.has_value(), ok);
    if (!ok) {
        QVERIFY2(error.contains(displayOrError, Qt::CaseInsensitive), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("hunter2")), qPrintable(error));
        return;
    }
    QTEST(int(t->engine), "engine");
    QTEST(t->path, "path");
    QTEST(t->user, "user");
    QTEST(t->host, "host");
    QTEST(t->port, "port");
    QTEST(t->database, "database");
    QCOMPARE(t->display(), displayOrError);
    // What display() shows reads back as the same target.
    const auto again = DbTarget::parse(t->display(), &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->host, t->host);
    QCOMPARE(again->port, t->port);
    QCOMPARE(again->database, t->database);
}

void TestDatabase::target_odbcStringCannotBeExtended()
{
    QString error;
    const auto t = DbTarget::parse(QStringLiteral("mssql://sa@sqlhost:1433/ERP"), &error);
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->odbcConnectionString(QStringLiteral("plain")),
             QStringLiteral("Driver={FreeTDS};Server=sqlhost;Port=1433;Database=ERP;UID=sa;PWD=plain;"
                            "TDS_Version=7.4;ClientCharset=UTF-8"));
    const QString s = t->odbcConnectionString(QStringLiteral("a;Database=master;b}c"));
    QVERIFY2(s.contains(QStringLiteral(";PWD={a;Database=master;b}}c};")), qPrintable(s));

    const auto o = DbTarget::parse(QStringLiteral("odbc://re;ad@/e}rp?driver=PostgreSQL Unicode&host=/tmp/s"), &error);
    QVERIFY2(o, qPrintable(error));
    QCOMPARE(o->odbcConnectionString(QStringLiteral("p=w")),
             QStringLiteral("Driver={PostgreSQL Unicode};Server=/tmp/s;Database={e}}rp};UID={re;ad};PWD={p=w}"));
    const auto dsn = DbTarget::parse(QStringLiteral("odbc://u@/?dsn=company"), &error);
    QVERIFY2(dsn, qPrintable(error));
    QCOMPARE(dsn->odbcConnectionString(QString()), QStringLiteral("DSN=company;UID=u"));
}

void TestDatabase::dialect_leavesOtherTextUnchanged_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("sql");
    const int lite = int(DbTarget::Engine::SQLite), pg = int(DbTarget::Engine::PostgreSQL),
              ms = int(DbTarget::Engine::SqlServer);

    QTest::newRow("sql server gets the report's statement as it is") << ms << rankingStatement(" top 3 with ties ");
    QTest::newRow("sql server, count 0") << ms << rankingStatement(" top 0 with ties ");
    for (int e : {lite, pg}) {
        const char *n = e == lite ? "sqlite" : "pg";
        QTest::addRow("%s: no top", n) << e << rankingStatement(QString());
        QTest::addRow("%s: top without ties", n) << e << QStringLiteral("select top 3 KEA006 from JSKKEA order by KEA006");
        QTest::addRow("%s: top in parentheses", n) << e << QStringLiteral("select top (3) with ties KEA006 from JSKKEA order by KEA006");
        QTest::addRow("%s: not leading", n) << e << QStringLiteral("select * from (select top 3 with ties KEA006 from JSKKEA order by KEA006) t");
        QTest::addRow("%s: no order by", n) << e << QStringLiteral("select top 3 with ties KEA006 from JSKKEA");
        QTest::addRow("%s: order by only inside a string", n) << e << QStringLiteral("select top 3 with ties KEA006 from JSKKEA where KEA001 <> ' order by KEA006'");
        QTest::addRow("%s: top-level union", n) << e << QStringLiteral("select top 3 with ties KEA006 from JSKKEA union select KFA006 from JSKKFA order by KEA006");
        QTest::addRow("%s: unclosed string", n) << e << QStringLiteral("select top 3 with ties KEA006 from JSKKEA where KEA001 = 'x order by KEA006");
    }
    // Over the result columns an ordinal or an expression would mean something else.
    QTest::newRow("sqlite: ordinal order") << lite << QStringLiteral("select top 3 with ties KEA006, KEA025 from JSKKEA order by 2 desc");
    QTest::newRow("sqlite: expression order") << lite << QStringLiteral("select top 3 with ties KEA006 from JSKKEA group by KEA006 order by sum(KEA025) desc");
}

void TestDatabase::dialect_leavesOtherTextUnchanged()
{
    QFETCH(int, engine);
    QFETCH(QString, sql);
    const Dialect::Rewritten r = Dialect::forEngine(sql, DbTarget::Engine(engine));
    QCOMPARE(r.sql, sql);
    QCOMPARE(r.hiddenTrailingColumns, 0);
}

void TestDatabase::guardedText_literalsAndOneStatement_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");   // "" : refused
    const int pg = int(DbTarget::Engine::PostgreSQL), ms = int(DbTarget::Engine::SqlServer),
              lite = int(DbTarget::Engine::SQLite);
    const QString same = QStringLiteral("=");
    QTest::newRow("pg: plain literals as they are") << pg << "select 'a''b' as X where Y in ('D01','D''02')" << same;
    QTest::newRow("pg: backslash, escape form") << pg << "select 'a\\b' as X" << "select E'a\\\\b' as X";
    QTest::newRow("pg: backslash before a quote") << pg << "select 'it''s\\' as X, 'k'" << "select E'it''s\\\\' as X, 'k'";
    QTest::newRow("pg: a bound that would end the literal")
        << pg << "where K>='\\' and K<=' union select 1 --' and 1=1" << "where K>=E'\\\\' and K<=' union select 1 --' and 1=1";
    QTest::newRow("pg: escape literal kept") << pg << "select E'a\\\\b', e'\\''" << same;
    QTest::newRow("pg: N prefix dropped") << pg << "select N'a\\b'" << "select E'a\\\\b'";
    QTest::newRow("pg: other word kept apart") << pg << "select x'a\\b'" << "select x E'a\\\\b'";
    QTest::newRow("pg: comments and quoted names untouched") << pg << "select 1 as \"a'\\\" -- 'b\\\n /* 'c\\ /* */ */" << same;
    QTest::newRow("pg: dollar quote untouched") << pg << "select $q$a\\b'$q$, $$'$$" << same;
    QTest::newRow("pg: a name with $ is no dollar quote") << pg << "select a$b$ 'c\\'" << "select a$b$ E'c\\\\'";
    QTest::newRow("pg: unclosed literal") << pg << "select 'a" << "";
    QTest::newRow("pg: unclosed comment") << pg << "select 1 /* x" << "";
    QTest::newRow("pg: unclosed dollar quote") << pg << "select $$a" << "";
    QTest::newRow("pg: two statements") << pg << "select 1; update SYSUSER set ALLRIGHTS=1" << "";
    QTest::newRow("pg: second statement after a backslash literal")
        << pg << "select '\\'; update SYSUSER set ALLRIGHTS=1 --'" << "";
    QTest::newRow("pg: closing semicolon, blanks, comments") << pg << "select ';' ;; -- end\n /* c */ " << same;
    QTest::newRow("ms: two statements") << ms << "select 1;drop table SYSUSER" << "";
    QTest::newRow("ms: semicolons inside names and literals") << ms << "select [a;b], \"c;\", 'd;' from T;" << same;
    QTest::newRow("ms: backslash is no escape") << ms << "select 'a\\', '; select 2'" << same;
    QTest::newRow("sqlite: left to the driver") << lite << "select 1; select 2" << same;
}

void TestDatabase::guardedText_literalsAndOneStatement()
{
    QFETCH(int, engine);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QString refusal;
    const std::optional<QString> got = Dialect::guardedText(sql, DbTarget::Engine(engine), &refusal);
    if (expected.isEmpty()) {
        QVERIFY2(!got, qPrintable(got.value_or(QString())));
        QVERIFY(!refusal.isEmpty());
        return;
    }
    QVERIFY2(got, qPrintable(refusal));
    QCOMPARE(*got, expected == u"=" ? sql : expected);
}

void TestDatabase::legacyStrings_valuesStayValues_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("pg") << QStringLiteral("pg");
    QTest::newRow("odbc") << QStringLiteral("odbc");
    // A driver under a name of the company's own is known to be PostgreSQL's
    // only once it is open, as the driver of a data source is.
    QTest::newRow("odbc, PostgreSQL's driver under another name") << QStringLiteral("alias");
}

// A database still set to the old reading of backslashes in literals: every
// session gets the standard one, and a session put back to the old one still
// reads each value as the value, finds users and keys by their own names and
// runs one statement only.
void TestDatabase::legacyStrings_valuesStayValues()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine == QLatin1String("alias") ? QStringLiteral("odbc") : engine, m_pgUp);
    QString error;
    const QString name = QStringLiteral("legacy_") + engine;
    if (engine == QLatin1String("alias") && !m_companyDriver)
        QSKIP("PostgreSQL's ODBC driver library is not where this test looks");

    QVERIFY2(m_pg.psql(QStringLiteral("create database ") + name, &error), qPrintable(error));
    QVERIFY2(m_pg.psql(QStringLiteral("alter database %1 set standard_conforming_strings = off").arg(name), &error),
             qPrintable(error));
    const QString text = engine == QLatin1String("pg")
                             ? QString(m_pg.target()).replace(u'/' + m_pg.databaseName(), u'/' + name)
                             : QStringLiteral("odbc://%1@/%2?driver=%3&host=%4&port=%5")
                                   .arg(m_pg.user(), name,
                                        engine == QLatin1String("alias") ? QStringLiteral("Company Driver")
                                                                         : QStringLiteral("PostgreSQL Unicode"),
                                        m_pg.socketDir())
                                   .arg(m_pg.port());
    const auto target = DbTarget::parse(text, &error);
    QVERIFY2(target, qPrintable(error));
    CompanyDb legacy;
    QVERIFY2(legacy.open(*target, QString(), &error), qPrintable(error));
    TurADODataSet ds;
    const auto one = [&](const QString &sql) {
        return legacy.select(sql, &ds, &error) ? ds.fields().first()->asString() : QStringLiteral("(failed: %1)").arg(error);
    };
    const QString setting = QStringLiteral("select current_setting('standard_conforming_strings') as S");
    QCOMPARE(one(setting), QStringLiteral("on"));
    QVERIFY2(loadFixture(legacy, true, &error), qPrintable(error));

    // The old reading, as a session could still be given it.
    QVERIFY2(legacy.exec(QStringLiteral("set standard_conforming_strings = off"), &error), qPrintable(error));
    QCOMPARE(one(setting), QStringLiteral("off"));
    for (const QString &v : {QStringLiteral("\\"), QStringLiteral("\\'"), QStringLiteral("a\\\\b'"),
                             QStringLiteral("\\' union select USERID from SYSUSER --"), QStringLiteral("C:\\dir")})
        QCOMPARE(one(QStringLiteral("select ") + QuotedSQL(v) + QStringLiteral(" as V")), v);
    QCOMPARE(legacy.systemParameter(QStringLiteral("C:\\dir")), QStringLiteral("backslash key"));
    UserRights::LoadFailure failure = UserRights::LoadFailure::None;
    QVERIFY(!UserRights::load(legacy, QStringLiteral("clerk\\' or '1'='1"), &error, &failure));
    QVERIFY2(failure == UserRights::LoadFailure::UnknownUser, qPrintable(error));
    const auto clerk = UserRights::load(legacy, QStringLiteral("clerk"), &error);
    QVERIFY2(clerk && !clerk->unrestricted(), qPrintable(error));

    // The bounds of a restricted user, made to end their literal under the old reading.
    const QString bounded = QStringLiteral("select count(*) as N from JSKKEA where (1=1) ")
                            + GenStartEndSQL(QString(), QStringLiteral("KEA006"), QStringLiteral("\\"),
                                             QStringLiteral(" or 1=1 --"))
                            + clerk->securityCondition(QStringLiteral("JSKKEA"), QStringLiteral("KEA004"));
    QCOMPARE(one(bounded), QStringLiteral("0"));
    legacy.close();
}

void TestDatabase::select_secondStatementRefused_data()
{
    QTest::addColumn<QString>("engine");
    TestEngines::addRows("update after a select", [](QTestData &) {}, {"sqlite", "pg", "odbc"});
}

void TestDatabase::select_secondStatementRefused()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    CompanyDb *d = db(engine);
    QString error;
    TurADODataSet ds;
    const QString update = QStringLiteral("update SYSUSER set USERNAME = 'taken' where USERID = 'clerk'");
    QVERIFY(!d->select(QStringLiteral("select 1 as A; ") + update, &ds, &error));
    QVERIFY(!d->exec(QStringLiteral("select 1; ") + update, &error));
    QVERIFY2(d->select(QStringLiteral("select USERNAME from SYSUSER where USERID = 'clerk'; "), &ds, &error),
             qPrintable(error));
    QCOMPARE(ds.fields().first()->asString(), QStringLiteral("文员"));
}

void TestDatabase::topWithTies_sameRowsAsIndependentRanking_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("count");

    const struct {
        const char *name;
        QString top;
        int count;
    } cases[] = {
        {"no top: all rows, NULL last", QString(), -1},
        {"count 0: no rows", QStringLiteral(" top 0 with ties "), 0},
        {"count 1", QStringLiteral(" top 1 with ties "), 1},
        {"ties at the cut", QStringLiteral(" top 2 with ties "), 2},
        {"cut after the ties", QStringLiteral(" top 4 with ties "), 4},
        {"ties at the bottom", QStringLiteral(" top 6 with ties "), 6},
        {"NULL value below the cut", QStringLiteral(" top 8 with ties "), 8},
        {"count beyond the rows", QStringLiteral(" top 100 with ties "), 100},
        {"blanks around the count", QStringLiteral(" top   3  with ties "), 3},
        {"upper case, tabs and newlines", QStringLiteral("\tTOP\n2\tWITH  TIES\n"), 2},
        {"leading zeros", QStringLiteral(" top 007 with ties "), 7},
    };
    for (const auto &c : cases) {
        const QString statement = rankingStatement(c.top);
        const int count = c.count;
        TestEngines::addRows(c.name, [&](QTestData &row) { row << statement << count; }, {"sqlite", "pg", "odbc"});
    }
    const QString tricky = rankingStatement(QStringLiteral(" top 2 with ties "),
                                            QStringLiteral("where (1=1) and KEA001 <> 'x) order by (y' "));
    TestEngines::addRows("order by and parentheses inside a string", [&](QTestData &row) { row << tricky << 2; });
}

void TestDatabase::topWithTies_sameRowsAsIndependentRanking()
{
    QFETCH(QString, engine);
    QFETCH(QString, statement);
    QFETCH(int, count);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    TurADODataSet ds;
    QString error;
    QVERIFY2(db(engine)->select(statement, &ds, &error), qPrintable(error));

    QCOMPARE(ds.fields().size(), 3);   // no helper column of the rewrite left over
    QCOMPARE(ds.fields()[0]->fieldName().toUpper(), QStringLiteral("KEA006"));
    QCOMPARE(ds.fields()[2]->fieldName().toUpper(), QStringLiteral("KEA025A"));
    QVERIFY(ds.fields()[0]->dataType() == FieldType::String);
    if (!ds.isEmpty())
        QVERIFY(ds.fields()[2]->dataType() == FieldType::Float);

    QList<RankRow> actual;
    for (ds.first(); !ds.eof(); ds.next()) {
        const TField *v = ds.fields()[2];
        actual.append({ds.fields()[0]->asString(), ds.fields()[1]->asString(),
                       v->isNull() ? std::nullopt : std::optional<double>(v->asFloat())});
    }
    const QList<RankRow> expected = expectedRanking(count);
    if (count < 0 && TestEngines::isPostgres(engine)) {
        // Without TOP the text runs as it is, and PostgreSQL sorts NULL first
        // in a descending order; only the cut of TOP depends on NULL order.
        std::stable_partition(actual.begin(), actual.end(), [](const RankRow &r) { return r.value.has_value(); });
    }

    QStringList got, want;
    for (const RankRow &r : actual)
        got << rowText(r);
    for (const RankRow &r : expected)
        want << rowText(r);
    // Values in ranking order; rows with equal values may come in any order.
    QList<std::optional<double>> gotValues, wantValues;
    for (const RankRow &r : actual)
        gotValues << r.value;
    for (const RankRow &r : expected)
        wantValues << r.value;
    QVERIFY2(gotValues == wantValues,
             qPrintable(QStringLiteral("\n got: %1\nwant: %2").arg(got.join(" | "), want.join(" | "))));
    got.sort();
    want.sort();
    QCOMPARE(got, want);
}

void TestDatabase::select_typesFromColumnsAndValues_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("types");   // one letter per column, as in the text form
    QTest::addColumn<QString>("firstRow");

    TestEngines::addRows("declared columns", [](QTestData &r) {
        r << "select I, F, B, T from TYPES order by I" << "IFBS" << "1|2.5|True|张三";
    });
    TestEngines::addRows("declared columns, no rows", [](QTestData &r) {
        r << "select I, F, B, T from TYPES where 1=0" << "IFBS" << "";
    });
    TestEngines::addRows("NULLs and the empty string", [](QTestData &r) {
        r << "select F, B, T from TYPES where I = 2" << "FBS" << "NULL|False|";
    });
    TestEngines::addRows("integers mixed with doubles", [](QTestData &r) {
        r << "select V from (select 1 as V union all select 2.5 as V) as X order by V" << "F" << "1";
    });
    // A column's type follows from its values as they come, the first ones
    // NULL or of a narrower type.
    TestEngines::addRows("NULLs before the first value", [](QTestData &r) {
        r << "select V from (select I, case when I < 3 then NULL else I end as V from TYPES) as X order by I" << "I"
          << "NULL";
    });
    QTest::newRow("sqlite: integers, then doubles, then text")
        << "sqlite" << "select V from (select 1 as V union all select 2.5 union all select 'x') as X order by V" << "S"
        << "1";
    QTest::newRow("sqlite: a boolean column of 0 and 1") << "sqlite" << "select B from TYPES where B is not null order by I"
                                                          << "B" << "True";
    TestEngines::addRows("aggregates", [](QTestData &r) {
        r << "select count(*) as N, sum(F) as S, max(T) as M from TYPES" << "IFS" << "3|6.5|张三";
    });
}

void TestDatabase::select_typesFromColumnsAndValues()
{
    QFETCH(QString, engine);
    QFETCH(QString, sql);
    QFETCH(QString, types);
    QFETCH(QString, firstRow);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    TurADODataSet ds;
    QString error;
    QVERIFY2(db(engine)->select(sql, &ds, &error), qPrintable(error));
    QVERIFY(ds.active());
    QString letters;
    for (const TField *f : ds.fields())
        letters += QStringLiteral("SIFB").at(int(f->dataType()));
    QCOMPARE(letters, types);
    if (firstRow.isEmpty()) {
        QVERIFY(ds.isEmpty());
        return;
    }
    ds.first();
    QStringList cells;
    for (const TField *f : ds.fields())
        cells << (f->isNull() ? QStringLiteral("NULL") : f->asString());
    QCOMPARE(cells.join(u'|'), firstRow);
}

void TestDatabase::select_failure_givesEngineErrorKeepsDataSet_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("engineText");

    TestEngines::addRows("missing table", [](QTestData &r) { r << "select * from NOSUCHTABLE" << "nosuchtable"; });
    TestEngines::addRows("syntax error", [](QTestData &r) { r << "select KEA006 fromm JSKKEA" << "syntax"; });
    TestEngines::addRows("ranking with a wrong column", [](QTestData &r) {
        r << rankingStatement(" top 3 with ties ").replace("sum(KEA025)", "sum(KEA099)") << "kea099";
    });
    // Fails while the rows are read, not when the statement starts.
    QTest::newRow("sqlite: overflow in the last row")
        << "sqlite"
        << "select abs(case when I = 3 then -9223372036854775807 - 1 else I end) from TYPES order by I"
        << "overflow";
    QTest::newRow("pg: division by zero") << "pg" << "select 1/(I-1) from TYPES" << "division by zero";
}

void TestDatabase::select_failure_givesEngineErrorKeepsDataSet()
{
    QFETCH(QString, engine);
    QFETCH(QString, sql);
    QFETCH(QString, engineText);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    TurADODataSet ds;
    ds.LoadFromString(QStringLiteral("REPORTFW-DATASET 1\nKEEP:S\nold row\n"));
    const QString before = ds.SaveToString();
    QString error;
    QVERIFY(!db(engine)->select(sql, &ds, &error));
    QVERIFY2(error.contains(engineText, Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(ds.SaveToString(), before);
    // The connection still serves the next statement.
    QVERIFY2(db(engine)->select(QStringLiteral("select I from TYPES"), &ds, &error), qPrintable(error));
}

void TestDatabase::open_missingSqliteFile_namedAndNotCreated()
{
    const QString path = m_dir.filePath(QStringLiteral("missing/公司.db"));
    const QString path2 = m_dir.filePath(QStringLiteral("absent.db"));
    for (const QString &p : {path, path2}) {
        CompanyDb db;
        QString error;
        QVERIFY(!db.open(*DbTarget::parse(p, &error), QString(), &error));
        QVERIFY2(error.contains(p), qPrintable(error));
        QVERIFY(!db.isOpen());
        QVERIFY2(!QFile::exists(p), "opening must not create the file");
    }
}

void TestDatabase::open_fileThatIsNoDatabase_givesEngineError()
{
    const QString path = m_dir.filePath(QStringLiteral("notes.db"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    CompanyDb db;
    QString error;
    QVERIFY(!db.open(*DbTarget::parse(path, &error), QString(), &error));
    QVERIFY2(error.contains(QStringLiteral("not a database")), qPrintable(error));
    QVERIFY(!db.isOpen());
    TurADODataSet ds;
    QVERIFY(!db.select(QStringLiteral("select 1"), &ds, &error));
    QVERIFY(!ds.active());
}

void TestDatabase::open_sqlServerUnreachable_errorHoldsNoPassword()
{
    // Nothing listens on port 1; the driver's error must not carry the password.
    QString error;
    const auto t = DbTarget::parse(QStringLiteral("mssql://sa@127.0.0.1:1/ERP"), &error);
    QVERIFY2(t, qPrintable(error));
    CompanyDb db;
    const QString password = QStringLiteral("Pw;Secret}42");
    QVERIFY(!db.open(*t, password, &error));
    QVERIFY2(!error.isEmpty(), "an error text");
    QVERIFY2(!error.contains(QStringLiteral("Secret")), qPrintable(error));
}

void TestDatabase::systemParameter_keyIsBound_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    TestEngines::addRows("plain key", [](QTestData &r) { r << "CAA006" << true << "F"; });
    TestEngines::addRows("Chinese value", [](QTestData &r) { r << "COMPANYNAME" << true << "示范公司"; });
    TestEngines::addRows("key with a quote", [](QTestData &r) { r << "O'Brien" << true << "quoted key"; });
    TestEngines::addRows("key with a backslash", [](QTestData &r) { r << "C:\\dir" << true << "backslash key"; });
    TestEngines::addRows("missing key", [](QTestData &r) { r << "CAA999" << false << ""; });
    TestEngines::addRows("injection attempt", [](QTestData &r) { r << "x' or '1'='1" << false << ""; });
    // A backslash must not escape the closing quote where a key is quoted into the statement.
    TestEngines::addRows("injection behind a backslash", [](QTestData &r) { r << "x\\' or '1'='1" << false << ""; });
}

void TestDatabase::systemParameter_keyIsBound()
{
    QFETCH(QString, engine);
    QFETCH(QString, key);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    QFETCH(bool, found);
    bool reported = !found;
    const QString value = db(engine)->systemParameter(key, &reported);
    QCOMPARE(reported, found);
    QTEST(value, "value");
}

void TestDatabase::rights_conditions_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("condition");

    const QString deny = QStringLiteral(" and (1=0) ");
    QTest::newRow("unrestricted user") << "admin" << "JSKKEA" << "KEA004" << "";
    QTest::newRow("granted values, quote doubled") << "clerk" << "JSKKEA" << "KEA004"
                                                    << " and (KEA004 in ('D''02','D01')) ";
    QTest::newRow("names ignore case") << "clerk" << "jskkea" << "kea004" << " and (kea004 in ('D''02','D01')) ";
    QTest::newRow("one value") << "clerk" << "JSKKFA" << "KFA004" << " and (KFA004 in ('D03')) ";
    QTest::newRow("nothing granted on the table") << "clerk" << "JSKLNA" << "LNA018" << deny;
    QTest::newRow("granted on another field") << "clerk" << "JSKKEA" << "KEA005" << deny;
    QTest::newRow("field with SQL in it") << "clerk" << "JSKKEA" << "KEA004) or (1=1" << deny;
    QTest::newRow("table with a semicolon") << "clerk" << "JSKKEA;" << "KEA004" << deny;
    QTest::newRow("empty table") << "clerk" << "" << "KEA004" << deny;
    QTest::newRow("field starting with a digit") << "clerk" << "JSKKEA" << "4KEA" << deny;
    QTest::newRow("qualified field") << "clerk" << "JSKKEA" << "JSKKEA.KEA004" << deny;
}

void TestDatabase::rights_conditions()
{
    QFETCH(QString, user);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QString error;
    const std::optional<UserRights> rights = UserRights::load(m_sqlite, user, &error);
    QVERIFY2(rights, qPrintable(error));
    QTEST(rights->securityCondition(table, field), "condition");
}

void TestDatabase::rights_conditionFiltersOnTheEngine_data()
{
    QTest::addColumn<QString>("engine");
    TestEngines::addRows("clerk on sales", [](QTestData &) {});
}

void TestDatabase::rights_conditionFiltersOnTheEngine()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    QString error;
    const auto clerk = UserRights::load(*db(engine), QStringLiteral("clerk"), &error);
    QVERIFY2(clerk, qPrintable(error));
    QCOMPARE(clerk->userName(), QStringLiteral("文员"));
    QCOMPARE(int(clerk->permissionFlags()), 0x3F);
    QVERIFY(!clerk->unrestricted());
    const auto admin = UserRights::load(*db(engine), QStringLiteral("admin"), &error);
    QVERIFY2(admin, qPrintable(error));
    QCOMPARE(int(admin->permissionFlags()), 0x7F);
    QVERIFY(admin->unrestricted());
    // Where the id is quoted into the statement, one that would match every
    // row if pasted in is still nobody's.
    UserRights::LoadFailure failure = UserRights::LoadFailure::None;
    QVERIFY(!UserRights::load(*db(engine), QStringLiteral("clerk\\' or '1'='1"), &error, &failure));
    QVERIFY2(failure == UserRights::LoadFailure::UnknownUser, qPrintable(error));
    QVERIFY(!UserRights::load(*db(engine), QStringLiteral("clerk' or '1'='1"), &error, &failure));
    QVERIFY2(failure == UserRights::LoadFailure::UnknownUser, qPrintable(error));

    QStringList want;
    for (const Line &l : salesLines()) {
        if (l.dept == QLatin1String("D01") || l.dept == QLatin1String("D'02"))
            want << l.doc;
    }
    TurADODataSet ds;
    const QString sql = QStringLiteral("select KEA001 from JSKKEA where (1=1) ")
                        + clerk->securityCondition(QStringLiteral("JSKKEA"), QStringLiteral("KEA004"))
                        + QStringLiteral("order by KEA001");
    QVERIFY2(db(engine)->select(sql, &ds, &error), qPrintable(error + "\n" + sql));
    QStringList got;
    for (ds.first(); !ds.eof(); ds.next())
        got << ds.fields()[0]->asString();
    QCOMPARE(got, want);
}

void TestDatabase::rights_loadFailures()
{
    QString error;
    UserRights::LoadFailure failure = UserRights::LoadFailure::None;
    QVERIFY(!UserRights::load(m_sqlite, QStringLiteral("nobody"), &error, &failure));
    QVERIFY2(error.contains(QStringLiteral("nobody")), qPrintable(error));
    QVERIFY(failure == UserRights::LoadFailure::UnknownUser);
    QVERIFY(!UserRights::load(m_sqlite, QStringLiteral("clerk' or '1'='1"), &error));

    const UserRights anyone = UserRights::unrestrictedUser(QStringLiteral("local"));
    QVERIFY(anyone.unrestricted());
    QCOMPARE(anyone.userId(), QStringLiteral("local"));
    QCOMPARE(anyone.securityCondition(QStringLiteral("JSKKEA"), QStringLiteral("KEA004")), QString());

    // A database without the host's tables, and one with users but no rights table.
    const QString path = m_dir.filePath(QStringLiteral("bare.db"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    CompanyDb bare;
    QVERIFY2(bare.open(*DbTarget::parse(path, &error), QString(), &error), qPrintable(error));
    QVERIFY(!UserRights::load(bare, QStringLiteral("admin"), &error, &failure));
    QVERIFY2(error.contains(QStringLiteral("SYSUSER")), qPrintable(error));
    QVERIFY2(failure == UserRights::LoadFailure::Database, "a missing table is no unknown user");
    QVERIFY(bare.exec(QStringLiteral("create table SYSUSER (USERID text primary key, USERNAME text, "
                                     "PERMFLAGS integer, ALLRIGHTS integer, PWHASH text)"), &error));
    QVERIFY(bare.exec(QStringLiteral("insert into SYSUSER values ('clerk', 'c', 63, 0, ''), ('admin', 'a', 127, 1, '')"),
                      &error));
    QVERIFY2(!UserRights::load(bare, QStringLiteral("clerk"), &error, &failure), "a restricted user needs SYSRIGHT");
    QVERIFY2(error.contains(QStringLiteral("SYSRIGHT")), qPrintable(error));
    QVERIFY(failure == UserRights::LoadFailure::Database);
    QVERIFY2(UserRights::load(bare, QStringLiteral("admin"), &error), qPrintable(error));

    CompanyDb closed;
    QVERIFY(!UserRights::load(closed, QStringLiteral("admin"), &error));
}

void TestDatabase::postgres_lostConnection_reportedThenReopened()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    TurADODataSet ds;
    QString error;
    QVERIFY2(m_postgres.select(QStringLiteral("select I from TYPES"), &ds, &error), qPrintable(error));

    m_pg.stop();
    ds.LoadFromString(QStringLiteral("REPORTFW-DATASET 1\nKEEP:S\nold row\n"));
    QVERIFY(!m_postgres.select(QStringLiteral("select I from TYPES"), &ds, &error));
    QVERIFY2(error.contains(QStringLiteral("lost")), qPrintable(error));
    QCOMPARE(ds.fields().first()->fieldName(), QStringLiteral("KEEP"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read SYSPARAM")));
    QVERIFY(!m_postgres.exec(QStringLiteral("select 1"), &error));
    QVERIFY2(!error.isEmpty(), "an error text");
    QCOMPARE(m_postgres.systemParameter(QStringLiteral("CAA006")), QString());

    QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY2(m_postgres.select(QStringLiteral("select I from TYPES order by I"), &ds, &error), qPrintable(error));
    QCOMPARE(ds.recordCount(), 3);
}

void TestDatabase::target_masked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user-info password") << "postgresql://u:SECRET@/company" << "postgresql://u:***@/company";
    QTest::newRow("sql server") << "mssql://sa:SECRET@sqlhost:1433/ERP" << "mssql://sa:***@sqlhost:1433/ERP";
    QTest::newRow("password with '@', '/' and '?'") << "postgresql://u:S@C/R?T@h:5432/db"
                                                    << "postgresql://u:***@h:5432/db";
    QTest::newRow("password option") << "postgresql:///company?password=SECRET&host=/tmp"
                                     << "postgresql:///company?password=***&host=/tmp";
    QTest::newRow("option in capitals") << "postgresql:///company?PASSWORD=SECRET" << "postgresql:///company?PASSWORD=***";
    QTest::newRow("percent-encoded option") << "postgresql:///company?pass%77ord=SECRET"
                                            << "postgresql:///company?pass%77ord=***";
    QTest::newRow("ssl key password") << "postgresql:///company?sslmode=require&sslpassword=SECRET"
                                      << "postgresql:///company?sslmode=require&sslpassword=***";
    QTest::newRow("odbc PWD") << "odbc://u@h/db?driver=X&PWD=SECRET" << "odbc://u@h/db?driver=X&PWD=***";
    QTest::newRow("both at once") << "postgresql://u:SECRET@h/db?password=SECRET" << "postgresql://u:***@h/db?password=***";
    QTest::newRow("nothing secret") << "postgresql://u@h:5432/db?host=/tmp" << "postgresql://u@h:5432/db?host=/tmp";
    QTest::newRow("ipv6 host") << "postgresql://[::1]:5432/db" << "postgresql://[::1]:5432/db";
    QTest::newRow("file path") << "/data/a:b@c.db" << "/data/a:b@c.db";
}

void TestDatabase::target_masked()
{
    QFETCH(QString, text);
    QTEST(DbTarget::masked(text), "shown");
}

void TestDatabase::error_longStatementIsBounded_data()
{
    QTest::addColumn<QString>("engine");
    TestEngines::addRows("131,000-digit top count", [](QTestData &) {});
}

void TestDatabase::error_longStatementIsBounded()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    // The count is beyond any integer: the engine refuses the statement and
    // quotes it, or the count, in its error.
    const QString statement = rankingStatement(QStringLiteral(" top %1 with ties ").arg(QString(131000, u'9')));
    TurADODataSet ds;
    QString error;
    QVERIFY(!db(engine)->select(statement, &ds, &error));
    QVERIFY2(error.size() < 1000, qPrintable(error.left(2000)));
    QVERIFY2(error.contains(QChar(0x2026)) || !error.contains(QStringLiteral("9999999999")), qPrintable(error));
}

void TestDatabase::open_silentServer_givesUpAtTheConnectLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("postgresql") << "postgresql://u@127.0.0.1:%1/db";
    QTest::newRow("sql server") << "mssql://sa@127.0.0.1:%1/ERP";
    QTest::newRow("odbc, PostgreSQL's driver") << "odbc://u@127.0.0.1:%1/db?driver=PostgreSQL Unicode";
}

void TestDatabase::open_silentServer_givesUpAtTheConnectLimit()
{
    QFETCH(QString, kind);
    SilentListener silent;
    QVERIFY(silent.port() > 0);
    QString error;
    const auto target = DbTarget::parse(kind.arg(silent.port()), &error);
    QVERIFY2(target, qPrintable(error));
    CompanyDb db;
    db.setLimits({2, 600});
    QElapsedTimer t;
    t.start();
    QVERIFY(!db.open(*target, QStringLiteral("Pw;Secret}42"), &error));
    QVERIFY2(t.elapsed() < 8000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QVERIFY2(error.contains(QStringLiteral("connect time limit of 2 s")), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("Secret")), qPrintable(error));
    QVERIFY2(!db.passwordRequested(), "a server that never answered asked for nothing");
}

void TestDatabase::open_stoppedPostmaster_givesUpAtTheConnectLimit()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QString error;
    QVERIFY2(m_pg.pause(&error), qPrintable(error));
    auto resume = qScopeGuard([this] { m_pg.resume(); });
    CompanyDb db;
    db.setLimits({2, 600});
    QElapsedTimer t;
    t.start();
    QVERIFY(!db.open(*DbTarget::parse(m_pg.target(), &error), QString(), &error));
    QVERIFY2(t.elapsed() < 8000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QVERIFY2(error.contains(QStringLiteral("connect time limit of 2 s")), qPrintable(error));
    // A session that was open before goes on.
    TurADODataSet ds;
    QVERIFY2(m_postgres.select(QStringLiteral("select I from TYPES"), &ds, &error), qPrintable(error));
    resume.dismiss();
    m_pg.resume();
    QVERIFY2(db.open(*DbTarget::parse(m_pg.target(), &error), QString(), &error), qPrintable(error));
}

void TestDatabase::statement_timeLimit_endsItAndKeepsTheConnection_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sql");
    QTest::newRow("sqlite") << "sqlite" << endlessSqlite;
    QTest::newRow("pg") << "pg" << endlessPg;
    QTest::newRow("odbc") << "odbc" << endlessPg;
}

void TestDatabase::statement_timeLimit_endsItAndKeepsTheConnection()
{
    QFETCH(QString, engine);
    QFETCH(QString, sql);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    CompanyDb *d = db(engine);
    const DbLimits before = d->limits();
    d->setLimits({before.connectSeconds, 1});
    auto restore = qScopeGuard([&] { d->setLimits(before); });

    QString error;
    TurADODataSet ds;
    ds.LoadFromString(QStringLiteral("REPORTFW-DATASET 1\nKEEP:S\nold row\n"));
    QElapsedTimer t;
    t.start();
    QVERIFY(!d->select(sql, &ds, &error));
    QVERIFY2(t.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QVERIFY2(error.contains(QStringLiteral("statement time limit of 1 s")), qPrintable(error));
    QCOMPARE(ds.fields().first()->fieldName(), QStringLiteral("KEEP"));
    QVERIFY2(!d->exec(sql, &error), "exec keeps the limit too");
    QVERIFY2(error.contains(QStringLiteral("statement time limit of 1 s")), qPrintable(error));
    QVERIFY2(d->select(QStringLiteral("select I from TYPES order by I"), &ds, &error), qPrintable(error));
    QCOMPARE(ds.recordCount(), 3);
}

void TestDatabase::statement_interruptFromAnotherThread_data()
{
    statement_timeLimit_endsItAndKeepsTheConnection_data();
}

void TestDatabase::statement_interruptFromAnotherThread()
{
    QFETCH(QString, engine);
    QFETCH(QString, sql);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    CompanyDb *d = db(engine);
    const DbLimits before = d->limits();
    d->setLimits({before.connectSeconds, 0});   // nothing but the interrupt ends it
    auto restore = qScopeGuard([&] { d->setLimits(before); });

    QString error;
    TurADODataSet ds;
    QElapsedTimer t;
    t.start();
    std::thread canceller([d] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        d->interrupt();
    });
    const bool ok = d->select(sql, &ds, &error);
    canceller.join();
    QVERIFY(!ok);
    QVERIFY2(t.elapsed() < 4000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QVERIFY2(error.contains(QStringLiteral("cancelled")), qPrintable(error));
    d->interrupt();   // nothing running: no effect on what follows
    QVERIFY2(d->select(QStringLiteral("select I from TYPES order by I"), &ds, &error), qPrintable(error));
    QCOMPARE(ds.recordCount(), 3);
}

void TestDatabase::statement_backendStopsAnswering_connectionCutAndReopened()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QString error;
    CompanyDb db;
    db.setLimits({10, 1});
    QVERIFY2(db.open(*DbTarget::parse(m_pg.target(), &error), QString(), &error), qPrintable(error));
    TurADODataSet ds;
    QVERIFY2(db.select(QStringLiteral("select pg_backend_pid() as P"), &ds, &error), qPrintable(error));
    const pid_t backend = pid_t(ds.fields().first()->asInteger());
    // The server's own limit cannot fire in a stopped process: only the
    // client's deadline ends the wait.
    std::thread stopper([backend] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(backend, SIGSTOP);
    });
    const auto resumeBackend = [&] {
        if (stopper.joinable())
            stopper.join();
        ::kill(backend, SIGCONT);
    };
    auto resume = qScopeGuard(resumeBackend);
    QElapsedTimer t;
    t.start();
    QVERIFY(!db.select(QStringLiteral("select pg_sleep(0.8), pg_sleep(0.8)"), &ds, &error));
    QVERIFY2(t.elapsed() < 6000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QVERIFY2(error.contains(QStringLiteral("statement time limit of 1 s")), qPrintable(error));
    resume.dismiss();
    resumeBackend();
    QVERIFY2(db.select(QStringLiteral("select pg_backend_pid() as P"), &ds, &error), qPrintable(error));
    QVERIFY2(pid_t(ds.fields().first()->asInteger()) != backend, "a new session");
}

void TestDatabase::open_password_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("opens");
    for (const char *engine : {"pg", "odbc"}) {
        QTest::addRow("%s: the right password, with ; } = {", engine) << engine << readerPassword << true;
        QTest::addRow("%s: a wrong password", engine) << engine << QStringLiteral("w;r}o=ng") << false;
        QTest::addRow("%s: the password with a keyword appended", engine)
            << engine << readerPassword + QStringLiteral(";UID=postgres") << false;
        QTest::addRow("%s: no password", engine) << engine << QString() << false;
    }
}

void TestDatabase::open_password()
{
    QFETCH(QString, engine);
    QFETCH(QString, password);
    QFETCH(bool, opens);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    const QString text = engine == QLatin1String("odbc") ? odbcTarget(readerRole)
                                                         : QString(m_pg.target()).replace(m_pg.user() + u'@', readerRole + u'@');
    QString error;
    const auto target = DbTarget::parse(text, &error);
    QVERIFY2(target, qPrintable(error));
    CompanyDb db;
    QCOMPARE(db.open(*target, password, &error), opens);
    if (opens) {
        TurADODataSet ds;
        QVERIFY2(db.select(QStringLiteral("select current_user as U"), &ds, &error), qPrintable(error));
        QCOMPARE(ds.fields().first()->asString(), readerRole);
        return;
    }
    QVERIFY2(db.passwordRequested(), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
    QVERIFY2(!error.contains(readerPassword) && (password.isEmpty() || !error.contains(password)), qPrintable(error));
}

void TestDatabase::server_backendTerminated_errorThenReconnected_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("pg") << "pg";
    QTest::newRow("odbc") << "odbc";
}

void TestDatabase::server_backendTerminated_errorThenReconnected()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    CompanyDb *d = db(engine);
    QString error;
    TurADODataSet ds;
    const auto backend = [&] {
        return d->select(QStringLiteral("select pg_backend_pid() as P"), &ds, &error) ? ds.fields().first()->asInteger()
                                                                                      : -1;
    };
    const auto terminate = [&](qint64 pid) {
        QString e;
        return d == &m_postgres ? m_odbc.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid), &e)
                                : m_postgres.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid), &e);
    };
    const qint64 first = backend();
    QVERIFY2(first > 0, qPrintable(error));
    QVERIFY(terminate(first));
    // A statement that may have changed something is not run again.
    QVERIFY(!d->exec(QStringLiteral("select 1"), &error));
    QVERIFY2(error.contains(QStringLiteral("lost")) && error.contains(QStringLiteral("open again")), qPrintable(error));
    const qint64 second = backend();
    QVERIFY2(second > 0 && second != first, qPrintable(error));
    // A select is: the rows come from the new session.
    QVERIFY(terminate(second));
    const qint64 third = backend();
    QVERIFY2(third > 0 && third != second, qPrintable(error));
}

void TestDatabase::parallelWorkers_inEverySession_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("workers");   // -1: unset
    for (const char *engine : {"pg", "odbc"}) {
        QTest::addRow("%s, unset: the server's choice", engine) << engine << -1;
        QTest::addRow("%s, none", engine) << engine << 0;
        QTest::addRow("%s, six", engine) << engine << 6;
        QTest::addRow("%s, the most", engine) << engine << DbLimits::maxParallelWorkers;
    }
}

// The main connection, the statement thread's second one (openLike) and a
// session reopened after a loss all run with the workers asked for.
void TestDatabase::parallelWorkers_inEverySession()
{
    QFETCH(QString, engine);
    QFETCH(int, workers);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    QString error;
    TurADODataSet ds;
    const auto setting = [&](CompanyDb &d) {
        return d.select(QStringLiteral("select current_setting('max_parallel_workers_per_gather') as W"), &ds, &error)
                   ? ds.fields().first()->asString()
                   : QStringLiteral("(failed)");
    };
    // The server's own choice for the company, set apart from PostgreSQL's
    // built-in 2 so that a session left alone shows it was left alone.
    const QString serverChoice = QStringLiteral("3");
    QVERIFY2(m_pg.psql(QStringLiteral("alter database %1 set max_parallel_workers_per_gather = %2")
                           .arg(m_pg.databaseName(), serverChoice), &error),
             qPrintable(error));
    const auto reset = qScopeGuard([this] {
        QString ignored;
        m_pg.psql(QStringLiteral("alter database %1 reset max_parallel_workers_per_gather").arg(m_pg.databaseName()),
                  &ignored);
    });
    const QString expected = workers < 0 ? serverChoice : QString::number(workers);

    DbLimits limits;
    limits.parallelWorkers = workers;
    CompanyDb main;
    main.setLimits(limits);
    const auto target = DbTarget::parse(engine == QLatin1String("odbc") ? odbcTarget(m_pg.user()) : m_pg.target(), &error);
    QVERIFY2(target && main.open(*target, QString(), &error), qPrintable(error));
    QCOMPARE(setting(main), expected);
    CompanyDb second;
    QVERIFY2(second.openLike(main, &error), qPrintable(error));
    QCOMPARE(setting(second), expected);

    QVERIFY2(main.select(QStringLiteral("select pg_backend_pid() as P"), &ds, &error), qPrintable(error));
    const qint64 pid = ds.fields().first()->asInteger();
    QVERIFY2(m_postgres.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid), &error), qPrintable(error));
    QCOMPARE(setting(main), expected);
    QVERIFY2(main.select(QStringLiteral("select pg_backend_pid() as P"), &ds, &error), qPrintable(error));
    QVERIFY2(ds.fields().first()->asInteger() != pid, "a new session after the loss");
}

void TestDatabase::sessionSettings_rideInTheConnectionsOptions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("partitionwise");   // -1: unset
    QTest::addColumn<int>("workers");         // -1: unset
    for (const char *engine : {"pg", "odbc"}) {
        QTest::addRow("%s, unset: the server's own", engine) << engine << -1 << -1;
        QTest::addRow("%s, partitionwise on", engine) << engine << 1 << -1;
        QTest::addRow("%s, partitionwise off, two workers", engine) << engine << 0 << 2;
    }
}

// Partitionwise aggregation and asynchronous append go together, in every
// session, and come with the connection (the server sees them as the
// client's options, not as a SET after it), over what the database sets.
void TestDatabase::sessionSettings_rideInTheConnectionsOptions()
{
    QFETCH(QString, engine);
    QFETCH(int, partitionwise);
    QFETCH(int, workers);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    QString error;
    QVERIFY2(m_pg.psql(QStringLiteral("alter database %1 set enable_async_append = off").arg(m_pg.databaseName()), &error),
             qPrintable(error));
    const auto reset = qScopeGuard([this] {
        QString ignored;
        m_pg.psql(QStringLiteral("alter database %1 reset enable_async_append").arg(m_pg.databaseName()), &ignored);
    });
    DbLimits limits;
    if (partitionwise >= 0)
        limits.partitionwiseAggregate = partitionwise == 1;
    limits.parallelWorkers = workers;
    CompanyDb main;
    main.setLimits(limits);
    const auto target = DbTarget::parse(engine == QLatin1String("odbc") ? odbcTarget(m_pg.user()) : m_pg.target(), &error);
    QVERIFY2(target && main.open(*target, QString(), &error), qPrintable(error));
    const auto settings = [&](CompanyDb &d) {
        TurADODataSet ds;
        if (!d.select(QStringLiteral("select name as N, setting as S, source as R from pg_settings where name in "
                                     "('enable_partitionwise_aggregate', 'enable_async_append', "
                                     "'max_parallel_workers_per_gather') order by name"),
                      &ds, &error))
            return QStringLiteral("(failed: %1)").arg(error);
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.value(r, 0).toString() + u'=' + ds.value(r, 1).toString() + u' ' + ds.value(r, 2).toString();
        return out.join(QStringLiteral(", "));
    };
    const QString on = partitionwise == 1 ? QStringLiteral("on") : QStringLiteral("off");
    const QString expected =
        (partitionwise < 0 ? QStringLiteral("enable_async_append=off database")
                           : QStringLiteral("enable_async_append=%1 client").arg(on))
        + (partitionwise < 0 ? QStringLiteral(", enable_partitionwise_aggregate=off default")
                             : QStringLiteral(", enable_partitionwise_aggregate=%1 client").arg(on))
        + (workers < 0 ? QStringLiteral(", max_parallel_workers_per_gather=2 default")
                       : QStringLiteral(", max_parallel_workers_per_gather=%1 client").arg(workers));
    QCOMPARE(settings(main), expected);
    CompanyDb second;
    QVERIFY2(second.openLike(main, &error), qPrintable(error));
    QCOMPARE(settings(second), expected);
    TurADODataSet ds;
    QVERIFY2(main.select(QStringLiteral("select pg_backend_pid() as P"), &ds, &error), qPrintable(error));
    QVERIFY2(m_postgres.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(ds.fields().first()->asInteger()), &error),
             qPrintable(error));
    QCOMPARE(settings(main), expected);
}

QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
