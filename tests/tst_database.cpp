#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "data/rights.h"
#include "support/pgserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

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

// The ranking statement as the report builds it (amount basis).
QString rankingStatement(const QString &topClause, const QString &salesFilter = QStringLiteral("where (1=1) "))
{
    return QStringLiteral(" select ") + topClause
           + QStringLiteral(" KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from "
                            "( select KEA006,sum(KEA025) as KEA025A,1 as SIGN "
                            " from JSKKEA ")
           + salesFilter
           + QStringLiteral(" group by KEA006 union "
                            " select KFA006 as KEA006,sum(KFA025) as KEA025A,(-1) as SIGN "
                            " from JSKKFA "
                            "where (1=1) "
                            " group by KFA006 "
                            ") as Temp1,QAVDBA"
                            " where DBA001=KEA006 "
                            " group by KEA006,DBA002 order by KEA025A desc");
}

QString sqlNumber(const std::optional<double> &v)
{
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("NULL");
}

QStringList fixtureStatements(bool pg)
{
    const QString real = pg ? QStringLiteral("double precision") : QStringLiteral("REAL");
    QStringList s = {
        QStringLiteral("create table QAVDBA (DBA001 varchar(10) primary key, DBA002 text, DBA003 text)"),
        QStringLiteral("create table JSKKEA (KEA001 text, KEA002 integer, KEA003 text, KEA004 text, KEA005 text, "
                       "KEA006 text, KEA025 %1, primary key (KEA001, KEA002))").arg(real),
        QStringLiteral("create table JSKKFA (KFA001 text, KFA002 integer, KFA003 text, KFA004 text, KFA005 text, "
                       "KFA006 text, KFA025 %1, primary key (KFA001, KFA002))").arg(real),
        QStringLiteral("create table SYSPARAM (PARAMKEY text primary key, PARAMVALUE text)"),
        QStringLiteral("create table SYSUSER (USERID text primary key, USERNAME text, PERMFLAGS integer, "
                       "ALLRIGHTS integer, PWHASH text)"),
        QStringLiteral("create table SYSRIGHT (USERID text, TABLENAME text, FIELDNAME text, RIGHTVALUE text, "
                       "primary key (USERID, TABLENAME, FIELDNAME, RIGHTVALUE))"),
        QStringLiteral("create table TYPES (I integer, F %1, B boolean, T text)").arg(real),
        QStringLiteral("insert into TYPES values (1, 2.5, true, '张三'), (2, NULL, false, ''), (3, 4, NULL, NULL)"),
        QStringLiteral("insert into SYSPARAM values ('CAA006', 'F'), ('COMPANYNAME', '示范公司'), "
                       "('O''Brien', 'quoted key')"),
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

private:
    void addEngineRows(const char *name, const std::function<void(QTestData &)> &fill);
    CompanyDb *db(const QString &engine);

    QTemporaryDir m_dir;
    PgServer m_pg;
    bool m_pgUp = false;
    QString m_pgSkip;
    CompanyDb m_sqlite;
    CompanyDb m_postgres;
};

void TestDatabase::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("company.db"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));   // an empty file is an empty SQLite database
    }
    QString error;
    QVERIFY2(m_sqlite.open(*DbTarget::parse(file, &error), QString(), &error), qPrintable(error));
    QVERIFY2(loadFixture(m_sqlite, false, &error), qPrintable(error));

    if (!PgServer::installed()) {
        m_pgSkip = QStringLiteral("PostgreSQL is not installed");
        return;
    }
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    const auto target = DbTarget::parse(m_pg.target(), &error);
    QVERIFY2(target, qPrintable(error));
    QVERIFY2(m_postgres.open(*target, QString(), &error), qPrintable(error));
    QVERIFY2(loadFixture(m_postgres, true, &error), qPrintable(error));
    m_pgUp = true;
}

void TestDatabase::cleanupTestCase()
{
    m_postgres.close();
    m_pg.stop();
}

CompanyDb *TestDatabase::db(const QString &engine)
{
    return engine == QLatin1String("pg") ? &m_postgres : &m_sqlite;
}

void TestDatabase::addEngineRows(const char *name, const std::function<void(QTestData &)> &fill)
{
    for (const char *engine : {"sqlite", "pg"}) {
        QTestData &row = QTest::addRow("%s: %s", engine, name) << QString::fromLatin1(engine);
        fill(row);
    }
}

#define SKIP_WITHOUT_PG(engine)                                                                                        \
    if ((engine) == QLatin1String("pg") && !m_pgUp)                                                                    \
        QSKIP(qPrintable(m_pgSkip));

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
        addEngineRows(c.name, [&](QTestData &row) { row << statement << count; });
    }
    const QString tricky = rankingStatement(QStringLiteral(" top 2 with ties "),
                                            QStringLiteral("where (1=1) and KEA001 <> 'x) order by (y' "));
    addEngineRows("order by and parentheses inside a string", [&](QTestData &row) { row << tricky << 2; });
}

void TestDatabase::topWithTies_sameRowsAsIndependentRanking()
{
    QFETCH(QString, engine);
    QFETCH(QString, statement);
    QFETCH(int, count);
    SKIP_WITHOUT_PG(engine);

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
    if (count < 0 && engine == QLatin1String("pg")) {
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

    addEngineRows("declared columns", [](QTestData &r) {
        r << "select I, F, B, T from TYPES order by I" << "IFBS" << "1|2.5|True|张三";
    });
    addEngineRows("declared columns, no rows", [](QTestData &r) {
        r << "select I, F, B, T from TYPES where 1=0" << "IFBS" << "";
    });
    addEngineRows("NULLs and the empty string", [](QTestData &r) {
        r << "select F, B, T from TYPES where I = 2" << "FBS" << "NULL|False|";
    });
    addEngineRows("integers mixed with doubles", [](QTestData &r) {
        r << "select V from (select 1 as V union all select 2.5 as V) as X order by V" << "F" << "1";
    });
    // A column's type follows from its values as they come, the first ones
    // NULL or of a narrower type.
    addEngineRows("NULLs before the first value", [](QTestData &r) {
        r << "select V from (select I, case when I < 3 then NULL else I end as V from TYPES) as X order by I" << "I"
          << "NULL";
    });
    QTest::newRow("sqlite: integers, then doubles, then text")
        << "sqlite" << "select V from (select 1 as V union all select 2.5 union all select 'x') as X order by V" << "S"
        << "1";
    QTest::newRow("sqlite: a boolean column of 0 and 1") << "sqlite" << "select B from TYPES where B is not null order by I"
                                                          << "B" << "True";
    addEngineRows("aggregates", [](QTestData &r) {
        r << "select count(*) as N, sum(F) as S, max(T) as M from TYPES" << "IFS" << "3|6.5|张三";
    });
}

void TestDatabase::select_typesFromColumnsAndValues()
{
    QFETCH(QString, engine);
    QFETCH(QString, sql);
    QFETCH(QString, types);
    QFETCH(QString, firstRow);
    SKIP_WITHOUT_PG(engine);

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

    addEngineRows("missing table", [](QTestData &r) { r << "select * from NOSUCHTABLE" << "nosuchtable"; });
    addEngineRows("syntax error", [](QTestData &r) { r << "select KEA006 fromm JSKKEA" << "syntax"; });
    addEngineRows("ranking with a wrong column", [](QTestData &r) {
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
    SKIP_WITHOUT_PG(engine);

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
    addEngineRows("plain key", [](QTestData &r) { r << "CAA006" << true << "F"; });
    addEngineRows("Chinese value", [](QTestData &r) { r << "COMPANYNAME" << true << "示范公司"; });
    addEngineRows("key with a quote", [](QTestData &r) { r << "O'Brien" << true << "quoted key"; });
    addEngineRows("missing key", [](QTestData &r) { r << "CAA999" << false << ""; });
    addEngineRows("injection attempt", [](QTestData &r) { r << "x' or '1'='1" << false << ""; });
}

void TestDatabase::systemParameter_keyIsBound()
{
    QFETCH(QString, engine);
    QFETCH(QString, key);
    SKIP_WITHOUT_PG(engine);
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
    addEngineRows("clerk on sales", [](QTestData &) {});
}

void TestDatabase::rights_conditionFiltersOnTheEngine()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine);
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
    QVERIFY(!UserRights::load(m_sqlite, QStringLiteral("nobody"), &error));
    QVERIFY2(error.contains(QStringLiteral("nobody")), qPrintable(error));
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
    QVERIFY(!UserRights::load(bare, QStringLiteral("admin"), &error));
    QVERIFY2(error.contains(QStringLiteral("SYSUSER")), qPrintable(error));
    QVERIFY(bare.exec(QStringLiteral("create table SYSUSER (USERID text primary key, USERNAME text, "
                                     "PERMFLAGS integer, ALLRIGHTS integer, PWHASH text)"), &error));
    QVERIFY(bare.exec(QStringLiteral("insert into SYSUSER values ('clerk', 'c', 63, 0, ''), ('admin', 'a', 127, 1, '')"),
                      &error));
    QVERIFY2(!UserRights::load(bare, QStringLiteral("clerk"), &error), "a restricted user needs SYSRIGHT");
    QVERIFY2(error.contains(QStringLiteral("SYSRIGHT")), qPrintable(error));
    QVERIFY2(UserRights::load(bare, QStringLiteral("admin"), &error), qPrintable(error));

    CompanyDb closed;
    QVERIFY(!UserRights::load(closed, QStringLiteral("admin"), &error));
}

void TestDatabase::postgres_lostConnection_reportedThenReopened()
{
    if (!m_pgUp)
        QSKIP(qPrintable(m_pgSkip));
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

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
