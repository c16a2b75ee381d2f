/*
 * Generates a small demo company database once, then checks the resulting SQLite file from many
 * sides: schema, indexes, row counts, people, dates, amounts, ties and stored passwords.
 * initTestCase creates the file and opens it read-only as m_db, and most tests only send queries
 * through that shared connection with query() and scalar(). Tests that need other options, a
 * refusal or a second file create their own under the same temporary directory. The PostgreSQL
 * test loads the same options into a temporary server and compares its tables row by row with
 * m_db. Since the data follows from the seed, exact codes and counts can be expected.
 */
#include "demodb.h"
#include "support/pgserver.h"
#include "support/reportstatement.h"

#include <QtTest>

#include <QDate>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "core/password.h"

#include <QSet>

#include <map>

namespace {

// Used both as the input and as the expected count: 3000 lines in JSKKEA, 3000 in JSKLNA, and 3000
// / 10 = 300 in JSKKFA.
constexpr qint64 SmallRun = 3000;
// The dates, tie periods and part-timer month are written out in the tests below, so moving this
// end month means changing them too.
constexpr int EndYearMonth = 202412; // the 24 months 202301..202412, with a leap February

// Leaves months, stockLines, returnLines and the password at the defaults of DemoOptions. The
// expected 24 months, the 300 returns and the missing digests therefore rest on those defaults as
// well as on the values set here.
DemoOptions smallOptions(quint64 seed = 7)
{
    DemoOptions o;
    o.salesLines = SmallRun;
    o.seed = seed;
    o.endYearMonth = EndYearMonth;
    return o;
}

// Every row of a table in key order, values as text (doubles in their
// shortest exact form), for comparing engines.
QStringList dump(const QSqlDatabase &db, const QString &table, const QString &key)
{
    // The key must identify a row uniquely, or the engines could order equal keys differently and
    // the lists would not match.
    QStringList rows;
    QSqlQuery q(db);
    // A failed query comes back as a single row holding the error text, so the comparison fails
    // and its message shows the cause.
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, key)))
        return {q.lastError().text()};
    while (q.next()) {
        QStringList values;
        // A NULL turns into an empty text here, so this dump alone cannot tell the two apart.
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers that
// compare two files must first check that one has content.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The report's own statement for a basis over a period of year-months, all
// salespeople, no top count.
QString rankingSql(int basis, const QString &fromYM, const QString &toYM)
{
    return reportStatement({basis, fromYM, toYM, {}, {}, false, QStringLiteral("10")});
}

} // namespace

// Lets QTest carry a DemoOptions in a data column and QFETCH take it out again. It has to stand at
// global scope and before the first addColumn<DemoOptions>.
Q_DECLARE_METATYPE(DemoOptions)

class TestDemoDb : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this slot before the tests and cleanupTestCase after them. A failure here stops
    // the other tests from running, so they can rely on m_db being open.
    void initTestCase();
    void cleanupTestCase();

    void sameSeed_givesIdenticalFile_otherSeedDiffers();
    void existingFile_isNotOverwritten();
    void databaseWithTables_isRefused();
    void invalidOptions_areRefused_data();
    void invalidOptions_areRefused();

    void schema_data();
    void schema();
    void rowCounts();
    void employees();
    void unknownSalesperson_hasLines();
    void partTimer_hasReturnsOnlyMonth();
    void ties_data();
    void ties();
    void amountsAndQuantities();
    void dates_data();
    void dates();
    void stockLines_followSalesAndReturns();
    void departments();
    void hostTables();
    void password_keptAsSaltedDigestOnly();

    void postgres_sameRowsAsSqlite();

private:
    QSqlQuery query(const QString &sql);
    QVariant scalar(const QString &sql);

    // Holds the files the tests create and deletes them when the test object goes, which is after
    // cleanupTestCase has closed m_db.
    QTemporaryDir m_dir;
    QString m_path;
    QString m_connection = QStringLiteral("tst_demodb");
    // Read-only connection to the file at m_path, shared by the tests; those that write open a
    // connection under another name.
    QSqlDatabase m_db;
    // Stage names in the order the generator reported them, with repeated reports of the same
    // stage folded into one.
    QStringList m_stages;
};

// Ends the whole run on an SQL error. QVERIFY cannot be used here because it returns without a
// value, and a failed query handed back would look like an empty result.
QSqlQuery TestDemoDb::query(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        qFatal("query failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q;
}

// Gives the first column of the first row, or an invalid QVariant when there is no row, which
// converts to 0 or an empty text.
QVariant TestDemoDb::scalar(const QString &sql)
{
    QSqlQuery q = query(sql);
    return q.next() ? q.value(0) : QVariant();
}

void TestDemoDb::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_path = m_dir.filePath(QStringLiteral("company.db"));
    QString error;
    // Overwritten by each report, so after the load it holds the final counts of every stage.
    std::map<QString, std::pair<qint64, qint64>> last; // stage -> last (done, total)
    const bool ok = createDemoSqliteFile(m_path, smallOptions(), &error,
                                         [&](const QString &stage, qint64 done, qint64 total) {
                                             // Only the previous name is compared, so a stage that
                                             // came back after another one would be listed twice
                                             // and fail the check of the order below.
                                             if (m_stages.isEmpty() || m_stages.last() != stage)
                                                 m_stages << stage;
                                             last[stage] = {done, total};
                                         });
    QVERIFY2(ok, qPrintable(error));
    // The order matters as well as the names: tables are created first, then filled one after
    // another, and indexes come last.
    QCOMPARE(m_stages, (QStringList{"tables", "QAVDBA", "SYSPARAM", "SYSUSER", "SYSRIGHT", "JSKKEA", "JSKKFA",
                                    "JSKLNA", "indexes"}));
    for (const auto &[stage, counts] : last)
        QVERIFY2(counts.first == counts.second,
                 qPrintable(stage + QStringLiteral(" did not report its end")));

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    // Keeps the tests from altering the shared file, whose bytes are compared later. The option
    // must be set before open() to take effect.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
}

void TestDemoDb::cleanupTestCase()
{
    // The order is needed: Qt warns that a connection is still in use if it is removed while a
    // QSqlDatabase refers to it, so m_db is replaced by an empty handle first.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

// Compares whole files, so anything that varied from run to run, such as a time stamp in a row,
// would show. The first file, made by initTestCase with seed 7, is the reference; the others use
// seeds 7 and 8.
void TestDemoDb::sameSeed_givesIdenticalFile_otherSeedDiffers()
{
    QString error;
    const QString again = m_dir.filePath(QStringLiteral("again.db"));
    const QString other = m_dir.filePath(QStringLiteral("other.db"));
    QVERIFY2(createDemoSqliteFile(again, smallOptions(), &error), qPrintable(error));
    QVERIFY2(createDemoSqliteFile(other, smallOptions(8), &error), qPrintable(error));
    const QByteArray first = fileBytes(m_path);
    // Without this, two unreadable files would both give empty arrays and count as identical.
    QVERIFY(!first.isEmpty());
    QVERIFY2(fileBytes(again) == first, "the same seed gave a different file");
    QVERIFY2(fileBytes(other) != first, "another seed gave the same file");
}

void TestDemoDb::existingFile_isNotOverwritten()
{
    const QString path = m_dir.filePath(QStringLiteral("existing.db"));
    {
        // The inner block closes the file, which flushes the text to disk before the generator
        // looks at the path and before it is read back.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QString error;
    QVERIFY(!createDemoSqliteFile(path, smallOptions(), &error));
    QVERIFY2(error.contains(QStringLiteral("exists")), qPrintable(error));
    QCOMPARE(fileBytes(path), QByteArray("keep me"));
}

// Uses createDemoDatabase on an open connection, where an existing file is no obstacle and the
// tables inside it decide.
void TestDemoDb::databaseWithTables_isRefused()
{
    const QString path = m_dir.filePath(QStringLiteral("partial.db"));
    // The block below ends the life of db and q before removeDatabase is called on their
    // connection.
    const QString connection = QStringLiteral("tst_demodb_partial");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // The name is in lower case while the error is expected to say JSKKFA, so the clash has to
        // be found regardless of case, as SQLite itself treats table names.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE jskkfa (x TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO jskkfa VALUES ('mine')")));
        QString error;
        QVERIFY(!createDemoDatabase(db, DemoEngine::SQLite, smallOptions(), &error));
        QVERIFY2(error.contains(QStringLiteral("JSKKFA")), qPrintable(error));
        // Exactly the one table may remain, which shows that the refusal came before any other
        // table was created or that those were taken back.
        QVERIFY2(db.tables() == QStringList{QStringLiteral("jskkfa")},
                 "the refused load still created tables");
        QVERIFY(q.exec(QStringLiteral("SELECT x FROM jskkfa")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("mine"));
    }
    QSqlDatabase::removeDatabase(connection);
}

// Each row starts again from valid options and spoils one thing, so a refusal can be put down to
// that value.
void TestDemoDb::invalidOptions_areRefused_data()
{
    QTest::addColumn<DemoOptions>("options");
    DemoOptions o = smallOptions();
    o.salesLines = -5;
    QTest::newRow("negative sales") << o;
    o = smallOptions();
    o.stockLines = -2;
    QTest::newRow("negative stock") << o;
    o = smallOptions();
    o.returnLines = -3;
    QTest::newRow("negative returns") << o;
    o = smallOptions();
    o.months = 0;
    QTest::newRow("no months") << o;
    o = smallOptions();
    o.endYearMonth = 202413;
    QTest::newRow("month 13") << o;
    o = smallOptions();
    o.endYearMonth = 202400;
    QTest::newRow("month 0") << o;
    o = smallOptions();
    // The end month is acceptable by itself, but two months ending in January 1000 start in
    // December 999, a year that does not fill four digits.
    o.endYearMonth = 100001;
    o.months = 2;
    QTest::newRow("starts before year 1000") << o;
}

void TestDemoDb::invalidOptions_areRefused()
{
    QFETCH(DemoOptions, options);
    // The rows share this path. If one of them left a file behind, the next could be refused
    // because the file exists and not because of its options, so the last check guards the
    // following rows too.
    const QString path = m_dir.filePath(QStringLiteral("invalid.db"));
    QString error;
    QVERIFY(!createDemoSqliteFile(path, options, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(!QFile::exists(path), "a refused load left its file behind");
}

void TestDemoDb::schema_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns"); // name:type
    // Columns in the order of the primary key, which need not be their order in the table.
    QTest::addColumn<QStringList>("key");
    QTest::newRow("QAVDBA") << "QAVDBA" << QStringList{"DBA001:TEXT", "DBA002:TEXT", "DBA003:TEXT"}
                            << QStringList{"DBA001"};
    QTest::newRow("JSKKEA") << "JSKKEA"
                            << QStringList{"KEA001:TEXT", "KEA002:INTEGER", "KEA003:TEXT", "KEA004:TEXT",
                                           "KEA005:TEXT", "KEA006:TEXT",    "KEA025:REAL"}
                            << QStringList{"KEA001", "KEA002"};
    QTest::newRow("JSKKFA") << "JSKKFA"
                            << QStringList{"KFA001:TEXT", "KFA002:INTEGER", "KFA003:TEXT", "KFA004:TEXT",
                                           "KFA005:TEXT", "KFA006:TEXT",    "KFA025:REAL"}
                            << QStringList{"KFA001", "KFA002"};
    QTest::newRow("JSKLNA") << "JSKLNA" << QStringList{"LNA001:TEXT",    "LNA002:TEXT", "LNA003:INTEGER",
                                                       "LNA006:TEXT",    "LNA011:REAL", "LNA013:REAL",
                                                       "LNA015:INTEGER", "LNA018:TEXT", "LNA021:TEXT"}
                            << QStringList{"LNA002", "LNA003"};
    QTest::newRow("SYSPARAM") << "SYSPARAM" << QStringList{"PARAMKEY:TEXT", "PARAMVALUE:TEXT"}
                              << QStringList{"PARAMKEY"};
    QTest::newRow("SYSUSER") << "SYSUSER"
                             << QStringList{"USERID:TEXT", "USERNAME:TEXT", "PERMFLAGS:INTEGER",
                                            "ALLRIGHTS:INTEGER", "PWHASH:TEXT"}
                             << QStringList{"USERID"};
    QTest::newRow("SYSRIGHT") << "SYSRIGHT"
                              << QStringList{"USERID:TEXT", "TABLENAME:TEXT", "FIELDNAME:TEXT",
                                             "RIGHTVALUE:TEXT"}
                              << QStringList{"USERID", "TABLENAME", "FIELDNAME", "RIGHTVALUE"};
}

void TestDemoDb::schema()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, key);
    QStringList actual;
    // Sorted by key position. In JSKLNA, LNA002 has position 1 and LNA003 position 2, although
    // they are the second and third columns of the table.
    std::map<int, QString> keyByPosition;
    QSqlQuery q = query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next()) {
        actual << q.value(1).toString() + QLatin1Char(':') + q.value(2).toString();
        // The position counts from 1, and 0 marks a column outside the primary key.
        if (q.value(5).toInt() > 0)
            keyByPosition[q.value(5).toInt()] = q.value(1).toString();
    }
    // Compares names, types, order and number of columns at once, so an added column fails as well
    // as a missing one.
    QCOMPARE(actual, columns);
    QStringList actualKey;
    for (const auto &[position, name] : keyByPosition)
        actualKey << name;
    QCOMPARE(actualKey, key);
}

void TestDemoDb::rowCounts()
{
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JSKKEA")).toLongLong(), SmallRun);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JSKKFA")).toLongLong(), SmallRun / 10);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JSKLNA")).toLongLong(), SmallRun);

    // The period and salesperson indexes exist, with the columns the ranking
    // reads, in order.
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"JSKKEA", {"KEA003", "KEA006", "KEA004", "KEA025"}},
        {"JSKKFA", {"KFA003", "KFA006", "KFA004", "KFA025"}},
        {"JSKLNA", {"LNA006", "LNA001", "LNA021", "LNA018", "LNA011", "LNA013", "LNA015"}},
        {"JSKKEA", {"KEA006", "KEA003", "KEA004", "KEA025"}},
        {"JSKKFA", {"KFA006", "KFA003", "KFA004", "KFA025"}},
        {"JSKLNA", {"LNA021", "LNA006", "LNA001", "LNA018", "LNA011", "LNA013", "LNA015"}},
    };
    // Looks for an index by its columns and not by its name, going through the indexes of the
    // table until one matches.
    for (const auto &[table, columns] : expected) {
        bool found = false;
        QSqlQuery list = query(QStringLiteral("PRAGMA index_list(%1)").arg(table));
        while (list.next() && !found) {
            QStringList indexed;
            // index_list has the index name at 1, and index_info gives the column names at 2 in
            // index order.
            QSqlQuery info = query(QStringLiteral("PRAGMA index_info(%1)").arg(list.value(1).toString()));
            while (info.next())
                indexed << info.value(2).toString();
            // The order has to match too. For JSKKEA the two expected indexes hold the same four
            // columns and differ only in whether KEA003 or KEA006 leads.
            found = indexed == columns;
        }
        QVERIFY2(found, qPrintable(QStringLiteral("no index (%1) on %2").arg(columns.join(QLatin1Char(',')), table)));
    }
    // SQLite creates sqlite_stat1 when ANALYZE runs, so its presence shows that the planner has
    // statistics.
    QVERIFY2(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'")).toInt()
                 == 1,
             "the tables were not analysed");
}

void TestDemoDb::employees()
{
    // The codes are padded to three digits, so text order is number order and the first and last
    // code can be checked below.
    QSqlQuery q = query(QStringLiteral("SELECT DBA001, DBA002, DBA003 FROM QAVDBA ORDER BY DBA001"));
    QStringList codes;
    QSet<QString> names;
    while (q.next()) {
        codes << q.value(0).toString();
        const QString name = q.value(1).toString();
        QVERIFY2(name.size() == 2 || name.size() == 3, qPrintable(name));
        // Tests each UTF-16 unit against the block of unified CJK ideographs. Its characters take
        // one unit each, so size() above counts characters.
        for (QChar c : name)
            QVERIFY2(c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF, qPrintable(name));
        names.insert(name);
        QVERIFY2(QStringList({"D01", "D02", "D03", "D04", "D05"}).contains(q.value(2).toString()),
                 qPrintable(q.value(2).toString()));
    }
    QCOMPARE(codes.size(), 60);
    QCOMPARE(codes.first(), QStringLiteral("S001"));
    QCOMPARE(codes.last(), QStringLiteral("S060"));
    // The set drops duplicates, so 60 entries for 60 codes means that no two people share a name.
    QCOMPARE(names.size(), 60);

    QStringList idle;
    // Finds people with no sales, returns or stock lines. NOT IN matches nothing once its subquery
    // holds a NULL, so a missing salesperson in any of these tables would empty the result and
    // fail the comparison.
    q = query(QStringLiteral("SELECT DBA001 FROM QAVDBA WHERE DBA001 NOT IN (SELECT KEA006 FROM JSKKEA)"
                             " AND DBA001 NOT IN (SELECT KFA006 FROM JSKKFA)"
                             " AND DBA001 NOT IN (SELECT LNA021 FROM JSKLNA) ORDER BY DBA001"));
    while (q.next())
        idle << q.value(0).toString();
    QCOMPARE(idle, (QStringList{"S014", "S029", "S043", "S060"}));

    // Skewed volumes: the biggest seller far ahead of the typical one.
    QList<double> totals;
    // The join with the roster leaves out lines whose salesperson is not in QAVDBA, so the unknown
    // code does not count as a seller.
    q = query(QStringLiteral("SELECT sum(KEA025) AS total FROM JSKKEA, QAVDBA WHERE KEA006 = DBA001"
                             " GROUP BY KEA006 ORDER BY total DESC"));
    while (q.next())
        totals << q.value(0).toDouble();
    // The 60 people less the 4 idle ones: everyone else has at least one sale.
    QCOMPARE(totals.size(), 56);
    // Totals run from high to low, so index 56 / 2 = 28 is about the middle. The top total must be
    // more than five times that one.
    QVERIFY2(totals.first() > 5 * totals.at(totals.size() / 2),
             qPrintable(
                 QStringLiteral("top %1, median %2").arg(totals.first()).arg(totals.at(totals.size() / 2))));
}

void TestDemoDb::unknownSalesperson_hasLines()
{
    const QString notInRoster = QStringLiteral(" NOT IN (SELECT DBA001 FROM QAVDBA)");
    // min() over no rows is NULL and reads as an empty text, so this also fails when there is no
    // unknown code at all.
    QCOMPARE(scalar(QStringLiteral("SELECT min(KEA006) FROM JSKKEA WHERE KEA006") + notInRoster).toString(),
             QStringLiteral("S999"));
    QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM JSKKEA WHERE KEA006") + notInRoster).toInt() > 0);
    QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM JSKKFA WHERE KFA006") + notInRoster).toInt() > 0);
    // Restricted to type 33, the stock lines that go with sales; an unknown code in other types
    // alone would not be enough.
    QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM JSKLNA WHERE LNA001 = '33' AND LNA021") + notInRoster)
                .toInt()
            > 0);
}

void TestDemoDb::partTimer_hasReturnsOnlyMonth()
{
    // Lists each person and month with returns but no sales. The first six characters of a date
    // are its month, so 20241215 falls in 202412.
    QSqlQuery q = query(QStringLiteral(
        "SELECT DISTINCT KFA006, substr(KFA003, 1, 6) AS ym FROM JSKKFA, QAVDBA WHERE KFA006 = DBA001"
        " AND NOT EXISTS (SELECT 1 FROM JSKKEA WHERE KEA006 = KFA006 AND substr(KEA003, 1, 6) = "
        "substr(KFA003, 1, 6))"
        " ORDER BY KFA006, ym"));
    QStringList months;
    // Others may have such months by chance, so only those of S052 are kept.
    while (q.next())
        if (q.value(0).toString() == QLatin1String("S052"))
            months << q.value(1).toString();
    QVERIFY2(!months.isEmpty(), "no month in which S052 has returns and no sales");
    // The last month of the data must be one of them, so a report on that month alone meets a
    // person with returns and no sales.
    QVERIFY2(months.contains(QStringLiteral("202412")), qPrintable(months.join(' ')));
    // ... and the same salesperson does sell in other months.
    QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM JSKKEA WHERE KEA006 = 'S052'")).toInt() > 0);
}

// The basis numbers are those rankingSql passes to the report: 0 for amount, 1 for profit and 2
// for quantity.
void TestDemoDb::ties_data()
{
    QTest::addColumn<int>("basis");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("amount, full period") << 0 << "202301"
                                         << "202412";
    // June has 30 days. An upper bound of 20240631 is no real date, but compared as text it still
    // sorts after 20240630 and takes in the whole month.
    QTest::newRow("amount, one quarter, day 31 bound") << 0 << "202404"
                                                       << "202406";
    QTest::newRow("profit, full period") << 1 << "202301"
                                         << "202412";
    QTest::newRow("quantity, full period") << 2 << "202301"
                                           << "202412";
}

// Runs the report's own statement and checks that people with mirrored data get the same value.
// Column 0 of the result is the salesperson and column 2 the value ranked.
void TestDemoDb::ties()
{
    QFETCH(int, basis);
    QFETCH(QString, from);
    QFETCH(QString, to);
    std::map<QString, double> value;
    QSqlQuery q = query(rankingSql(basis, from, to));
    while (q.next())
        value[q.value(0).toString()] = q.value(2).toDouble();
    // A mirrored pair is in the result together or not at all, and ties;
    // the bigger pair is in every period the test asks for.
    int tied = 0;
    for (const auto &[a, b] : {std::pair{"S007", "S031"}, std::pair{"S019", "S046"}}) {
        // count() on a map is 0 or 1, so this compares presence only.
        QVERIFY2(value.count(a) == value.count(b),
                 qPrintable(QStringLiteral("only one of %1, %2").arg(a, b)));
        if (!value.count(a))
            continue;
        // Compared with == and no tolerance, because a difference in the last bit would already
        // break a tie in a ranking. The message prints 17 significant digits, enough to tell any
        // two different doubles apart.
        QVERIFY2(value[a] == value[b], qPrintable(QStringLiteral("%1: %2, %3: %4")
                                                      .arg(a)
                                                      .arg(value[a], 0, 'g', 17)
                                                      .arg(b)
                                                      .arg(value[b], 0, 'g', 17)));
        // Two zeros would be equal as well and prove nothing about the sums.
        QVERIFY(value[a] != 0);
        ++tied;
    }
    QVERIFY2(value.count("S007"), "the big mirrored pair is missing");
    QVERIFY(tied >= 1);
}

void TestDemoDb::amountsAndQuantities()
{
    // Whole cents, positive amounts (returns too), whole positive quantities.
    for (const auto &[table, column] :
         {std::pair{"JSKKEA", "KEA025"}, std::pair{"JSKKFA", "KFA025"}, std::pair{"JSKLNA", "LNA013"}}) {
        // Counts the offending rows. Amounts are binary doubles, so 19.99 * 100 may miss 1999 by a
        // tiny rounding error, far below 1e-6, whereas 19.995 gives 1999.5 and is off by 0.5. The
        // typeof test also catches a NULL or an amount stored as an integer.
        const QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE typeof(%2) <> 'real' OR %2 <= 0"
                                           " OR abs(%2 * 100 - round(%2 * 100)) > 1e-6")
                                .arg(QLatin1String(table), QLatin1String(column));
        QVERIFY2(scalar(sql).toInt() == 0, qPrintable(sql));
    }
    QCOMPARE(
        scalar(QStringLiteral("SELECT count(*) FROM JSKLNA WHERE LNA011 <= 0 OR LNA011 <> round(LNA011)"))
            .toInt(),
        0);
    // Returns are much smaller than sales in total.
    const double sales = scalar(QStringLiteral("SELECT sum(KEA025) FROM JSKKEA")).toDouble();
    const double returns = scalar(QStringLiteral("SELECT sum(KFA025) FROM JSKKFA")).toDouble();
    // There is one return for ten sales lines, and their total has to stay under a fifth of the
    // sales total.
    QVERIFY2(returns > 0 && returns < sales / 5,
             qPrintable(QStringLiteral("%1 / %2").arg(returns).arg(sales)));
}

void TestDemoDb::dates_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("sales") << "JSKKEA"
                           << "KEA003";
    QTest::newRow("returns") << "JSKKFA"
                             << "KFA003";
    QTest::newRow("stock") << "JSKLNA"
                           << "LNA006";
}

void TestDemoDb::dates()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QSet<QString> months;
    // SQLite can store different types in one column, so typeof is part of the DISTINCT: a date
    // held as a number gives a row of its own and fails.
    QSqlQuery q = query(QStringLiteral("SELECT DISTINCT %2, typeof(%2) FROM %1").arg(table, column));
    while (q.next()) {
        const QString text = q.value(0).toString();
        QCOMPARE(q.value(1).toString(), QStringLiteral("text"));
        const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        // The size rules out shortened dates and isValid those not in the calendar: 20240229
        // passes, 20230229 does not.
        QVERIFY2(text.size() == 8 && date.isValid(), qPrintable(text));
        QVERIFY2(date >= QDate(2023, 1, 1) && date <= QDate(2024, 12, 31), qPrintable(text));
        months.insert(text.left(6));
    }
    // Each month of the period must occur in each table, even in the returns, where 300 lines
    // leave about 12 for a month.
    QCOMPARE(months.size(), 24);
}

void TestDemoDb::stockLines_followSalesAndReturns()
{
    // Collects the signs in LNA015 for each type in LNA001. Issues (33) carry -1 and receipts from
    // returns (34) carry 1, while type 21 occurs with both.
    std::map<QString, QSet<int>> factors;
    QSqlQuery q = query(QStringLiteral("SELECT DISTINCT LNA001, LNA015 FROM JSKLNA"));
    while (q.next())
        factors[q.value(0).toString()].insert(q.value(1).toInt());
    // Checked before the lookups below, since operator[] adds an empty set for a type that is
    // missing.
    QCOMPARE(factors.size(), size_t(4));
    QCOMPARE(factors["33"], QSet<int>{-1});
    QCOMPARE(factors["34"], QSet<int>{1});
    QCOMPARE(factors["11"], QSet<int>{1});
    QCOMPARE(factors["21"], (QSet<int>{-1, 1}));

    // Issues and receipts belong to a sale or a return of the same
    // salesperson, day and department.
    QCOMPARE(
        scalar(QStringLiteral("SELECT count(*) FROM JSKLNA WHERE LNA001 = '33' AND NOT EXISTS (SELECT 1 FROM"
                              " JSKKEA WHERE KEA006 = LNA021 AND KEA003 = LNA006 AND KEA004 = LNA018)"))
            .toInt(),
        0);
    // EXISTS asks for at least one matching return; it does not show that lines and returns pair
    // off one to one.
    QCOMPARE(
        scalar(QStringLiteral("SELECT count(*) FROM JSKLNA WHERE LNA001 = '34' AND NOT EXISTS (SELECT 1 FROM"
                              " JSKKFA WHERE KFA006 = LNA021 AND KFA003 = LNA006 AND KFA004 = LNA018)"))
            .toInt(),
        0);
    // The types the report must skip carry salespeople too, so skipping them shows.
    QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM JSKLNA, QAVDBA WHERE LNA001 IN ('11', '21')"
                                  " AND LNA021 = DBA001"))
                .toInt()
            > 0);
    // Most sales lines have their issue.
    const int issues = scalar(QStringLiteral("SELECT count(*) FROM JSKLNA WHERE LNA001 = '33'")).toInt();
    // With 3000 sales lines this asks for more than 2250 issues. JSKLNA has 3000 lines in total,
    // so the other three types share fewer than 750.
    QVERIFY2(issues > SmallRun * 3 / 4 && issues <= SmallRun, qPrintable(QString::number(issues)));
}

// Compares sets, so a department that is never used fails, and so does an unlisted or empty one.
void TestDemoDb::departments()
{
    const QSet<QString> all{"D01", "D02", "D03", "D04", "D05"};
    for (const auto &[table, column] :
         {std::pair{"JSKKEA", "KEA004"}, std::pair{"JSKKFA", "KFA004"}, std::pair{"JSKLNA", "LNA018"}}) {
        QSet<QString> seen;
        QSqlQuery q = query(
            QStringLiteral("SELECT DISTINCT %1 FROM %2").arg(QLatin1String(column), QLatin1String(table)));
        while (q.next())
            seen.insert(q.value(0).toString());
        QVERIFY2(seen == all, table);
    }
}

void TestDemoDb::hostTables()
{
    std::map<QString, QString> params;
    QSqlQuery q = query(QStringLiteral("SELECT PARAMKEY, PARAMVALUE FROM SYSPARAM"));
    while (q.next())
        params[q.value(0).toString()] = q.value(1).toString();
    // The exact number is checked so that an extra parameter does not go unnoticed.
    QCOMPARE(params.size(), size_t(4));
    // Not "F": a first run names the amount basis "本币金额".
    QCOMPARE(params["CAA006"], QStringLiteral("T"));
    QCOMPARE(params["CAA010"], QStringLiteral("2"));
    QCOMPARE(params["CAA013"], QStringLiteral("2"));
    QVERIFY(params["COMPANYNAME"].contains(QStringLiteral("有限公司")));

    QStringList users;
    // The last column is 1 for a stored empty text and 0 for NULL, a difference that reading the
    // value as text would lose.
    q = query(
        QStringLiteral("SELECT USERID, PERMFLAGS, ALLRIGHTS, PWHASH IS NOT NULL AND PWHASH = '' FROM SYSUSER"
                       " ORDER BY USERID"));
    // Permission flags are written in base 16, so "viewer 17" stands for 23 and "admin ff" for
    // 255.
    while (q.next())
        users << QStringLiteral("%1 %2 %3 %4")
                     .arg(q.value(0).toString())
                     .arg(q.value(1).toInt(), 0, 16)
                     .arg(q.value(2).toInt())
                     .arg(q.value(3).toInt());
    // No password given to the generator: no digest, and no one signs in.
    QCOMPARE(users, (QStringList{"admin ff 1 1", "clerk 3f 0 1", "viewer 17 1 1"}));

    QStringList rights;
    // Joins the four key columns into one text and sorts by it. Only clerk, the one user whose
    // ALLRIGHTS is 0, has rows here: departments D01 and D02 in the sales, returns and stock
    // tables.
    q = query(QStringLiteral(
        "SELECT USERID || ' ' || TABLENAME || ' ' || FIELDNAME || ' ' || RIGHTVALUE FROM SYSRIGHT"
        " ORDER BY 1"));
    while (q.next())
        rights << q.value(0).toString();
    QCOMPARE(rights,
             (QStringList{"clerk JSKKEA KEA004 D01", "clerk JSKKEA KEA004 D02", "clerk JSKKFA KFA004 D01",
                          "clerk JSKKFA KFA004 D02", "clerk JSKLNA LNA018 D01", "clerk JSKLNA LNA018 D02"}));
}

void TestDemoDb::password_keptAsSaltedDigestOnly()
{
    DemoOptions o = smallOptions();
    // Only the users matter here, so a handful of lines keeps the load short.
    o.salesLines = 10;
    // The accented letter, space and semicolon show that the text reaches the digest whole and in
    // one encoding.
    o.password = QStringLiteral("Démo pw;1");
    // A low count keeps the three digests and the six verifications below quick, and it must
    // reappear in the stored prefix.
    o.passwordIterations = 1000;
    const QString path = m_dir.filePath(QStringLiteral("with-password.db"));
    QString error;
    QVERIFY2(createDemoSqliteFile(path, o, &error), qPrintable(error));
    const QString connection = QStringLiteral("tst_demodb_password");
    QStringList digests;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT PWHASH FROM SYSUSER ORDER BY USERID")));
        while (q.next())
            digests << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(connection);
    // Without this the loop below could pass by checking nothing.
    QCOMPARE(digests.size(), 3);
    for (const QString &d : digests) {
        QVERIFY2(!d.contains(o.password), qPrintable(d));
        // The iteration count is stored with the digest, as verify() is given just the password
        // and the stored text.
        QVERIFY2(d.startsWith(QStringLiteral("pbkdf2-sha256$1000$")), qPrintable(d));
        QCOMPARE(PasswordHash::verify(o.password, d), PasswordHash::Check::Match);
        // Differs from the password only in the case of its first letter, so a check that ignored
        // case would fail here.
        QCOMPARE(PasswordHash::verify(QStringLiteral("démo pw;1"), d), PasswordHash::Check::Mismatch);
    }
    // Each user has a salt of its own.
    QCOMPARE(QSet<QString>(digests.begin(), digests.end()).size(), 3);
}

// Loads the same options through the PostgreSQL driver and expects the rows the SQLite file holds,
// then checks indexes, ties and the refusal of a second load.
void TestDemoDb::postgres_sameRowsAsSqlite()
{
    // A machine without the server skips the test, but a server without the Qt driver is a
    // failure.
    if (!PgServer::installed())
        QSKIP("PostgreSQL is not installed");
    PgServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString connection = QStringLiteral("tst_demodb_pg");
    // Locals are destroyed in reverse order: first the query, then the guard that closes pg and
    // drops its handle, then this one, and the server last. Declaring them in another order would
    // remove a connection in use or stop the server under an open one.
    const auto removeConnection = qScopeGuard([&] { QSqlDatabase::removeDatabase(connection); });
    QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    QVERIFY2(pg.isValid(), "no PostgreSQL driver");
    // The PostgreSQL client library takes a host name that starts with a slash as the directory of
    // a Unix socket, so no TCP address is needed.
    pg.setHostName(server.socketDir());
    pg.setPort(server.port());
    pg.setUserName(server.user());
    pg.setDatabaseName(server.databaseName());
    QVERIFY2(pg.open(), qPrintable(pg.lastError().text()));
    const auto closeDb = qScopeGuard([&] {
        pg.close();
        pg = QSqlDatabase();
    });

    QVERIFY2(createDemoDatabase(pg, DemoEngine::PostgreSQL, smallOptions(), &error), qPrintable(error));

    // The ORDER BY list for each table is its whole primary key, which makes the row order
    // definite in both engines.
    const std::map<QString, QString> keys = {
        {"QAVDBA", "DBA001"},         {"JSKKEA", "KEA001, KEA002"},     {"JSKKFA", "KFA001, KFA002"},
        {"JSKLNA", "LNA002, LNA003"}, {"SYSPARAM", "PARAMKEY"},         {"SYSUSER", "USERID"},
        {"SYSRIGHT", "USERID, TABLENAME, FIELDNAME, RIGHTVALUE"},
    };
    for (const auto &[table, key] : keys) {
        const QStringList expected = dump(m_db, table, key);
        const QStringList actual = dump(pg, table, key);
        // Two empty tables would be equal, so the reference must have rows.
        QVERIFY2(!expected.isEmpty(), qPrintable(table));
        // The first row is part of the message because dump() puts the error text there when its
        // query fails.
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1 differs: %2 rows against %3, first: %4")
                                                     .arg(table)
                                                     .arg(actual.size())
                                                     .arg(expected.size())
                                                     .arg(actual.value(0))));
    }

    // Keys and period indexes were added after the load; ties hold when
    // PostgreSQL does the adding.
    QSqlQuery q(pg);
    QVERIFY(q.exec(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 'public'")));
    QStringList indexNames;
    while (q.next())
        indexNames << q.value(0).toString();
    // PostgreSQL folds unquoted names to lower case and calls a primary key index by the table
    // name with _pkey added.
    for (const char *name : {"qavdba_pkey", "jskkea_pkey", "jskkfa_pkey", "jsklna_pkey", "sysparam_pkey",
                             "sysuser_pkey", "sysright_pkey", "jskkea_period", "jskkfa_period", "jsklna_period",
                             "jskkea_salesperson", "jskkfa_salesperson", "jsklna_salesperson"})
        QVERIFY2(indexNames.contains(QLatin1String(name)), name);
    std::map<QString, double> value;
    QVERIFY(q.exec(rankingSql(0, QStringLiteral("202301"), QStringLiteral("202412"))));
    while (q.next())
        value[q.value(0).toString()] = q.value(2).toDouble();
    // The value must be present and not zero, since QCOMPARE on doubles works with a relative
    // tolerance. That makes the next check looser than the == in ties().
    QVERIFY(value.count("S007") && value["S007"] != 0);
    QCOMPARE(value["S031"], value["S007"]);

    // Runs last, when the database is full, so the second load has to be turned down because of
    // the tables the first one created.
    QVERIFY(!createDemoDatabase(pg, DemoEngine::PostgreSQL, smallOptions(), &error));
    QVERIFY2(error.contains(QStringLiteral("already holds")), qPrintable(error));
}

// The class is declared in a .cpp file, so the code moc generates for it is included below;
// without it the meta-object that lists the test slots would be undefined.
QTEST_MAIN(TestDemoDb)
#include "tst_demodb.moc"
