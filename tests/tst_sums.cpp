// Sums of money to the cent: SQLite's sum() as the host's connections have
// it against the engine's own, and the ranking of a large demo company on
// SQLite and PostgreSQL against the same sums worked out in integer cents.

#include "condition/vedrin4o.h"
#include "data/database.h"
#include "data/dataset.h"
#include "demodb.h"
#include "forms/basefmt.h"
#include "support/engines.h"
#include "support/formhost.h"
#include "support/pgserver.h"
#include "support/recordinginteraction.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cmath>
#include <map>
#include <memory>
#include <thread>

namespace {

// The demo company of the large case: sales lines (stock lines as many,
// returns a tenth), 2024/01..2025/12. RP_SUMS_LINES=N makes a smaller one
// for the sanitizer run (a tenth: there the point is memory errors, while
// the built-in's wrong cent needs the full size) or a quicker run while
// working on this test.
qint64 largeLines()
{
    // An unset variable or one that is not a number converts to 0, so those cases and negative
    // numbers all end in the full ten million.
    const qint64 asked = qEnvironmentVariable("RP_SUMS_LINES").toLongLong();
    return asked > 0 ? asked : 10'000'000;
}
// Used twice, when the companies are made and when the forms sign in, and both must agree.
const QString demoPassword = QStringLiteral("sums");

// Both engines get their company from these same options. The seed is fixed, so that repeated runs
// work on the same request, and the end month has to cover the periods in
// largeCompany_ranksToTheCent_data.
DemoOptions largeOptions()
{
    DemoOptions o;
    o.salesLines = largeLines();
    o.endYearMonth = 202512;
    o.seed = 1;
    o.password = demoPassword;
    o.passwordIterations = 1;
    return o;
}

// A connection of the test's own, with no function of the host's on it.
class PlainConnection
{
public:
    // Qt keeps connections in one registry by name. A fresh UUID lets several of these live at
    // once, on different threads too, without one replacing another.
    PlainConnection(const QString &driver) : m_name(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(driver, m_name);
    }
    // The order matters: the member must let go of the connection before removeDatabase, which
    // otherwise warns that the connection is still in use.
    ~PlainConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Copies of the handle share the connection, so none may be kept beyond the life of this
    // object.
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

void configurePg(QSqlDatabase &db, const PgServer &pg)
{
    // libpq takes a host name that is a directory path as the place of a Unix socket, so this
    // connects without TCP.
    db.setHostName(pg.socketDir());
    db.setPort(pg.port());
    db.setUserName(pg.user());
    db.setDatabaseName(pg.databaseName());
}

// What one statement answered: its rows' values, or its error.
struct Answer {
    // First column of each row, in the order the statement returned them.
    QVariantList values;
    QString error;
};

// The handle is taken by value, which shares the connection and does not open another. A statement
// that fails gives an empty list and the error.
Answer answer(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    Answer a;
    if (!q.exec(sql)) {
        // The database's own wording is kept, without the driver's text, so that the errors of two
        // connections can be compared as strings.
        a.error = q.lastError().databaseText();
        return a;
    }
    while (q.next())
        a.values << q.value(0);
    return a;
}

// Names the type beside each value, as an integer 3 and a double 3 would look alike. Seventeen
// digits are enough to tell any two different doubles apart.
QString describe(const Answer &a)
{
    if (!a.error.isEmpty())
        return QStringLiteral("error: ") + a.error;
    QStringList parts;
    for (const QVariant &v : a.values)
        parts << (v.isNull() ? QStringLiteral("NULL")
                             : QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName()),
                                                           v.typeId() == QMetaType::Double
                                                               ? QString::number(v.toDouble(), 'g', 17)
                                                               : v.toString()));
    return parts.join(QStringLiteral(", "));
}

// Equal means the same error, the same number of rows, and for each row the same type and value.
// The order of rows counts, so statements giving several rows need a fixed order.
bool sameAnswer(const Answer &a, const Answer &b)
{
    if (a.error != b.error || a.values.size() != b.values.size())
        return false;
    for (qsizetype i = 0; i < a.values.size(); ++i) {
        const QVariant &x = a.values[i], &y = b.values[i];
        // The types are compared only where there is a value; two NULLs count as equal here even
        // if the driver gives them different types.
        if (x.isNull() != y.isNull() || (!x.isNull() && x.typeId() != y.typeId()))
            return false;
        // Doubles are compared exactly, without a tolerance: a difference in the last bit is a
        // different answer.
        if (x.typeId() == QMetaType::Double ? x.toDouble() != y.toDouble() : x != y)
            return false;
    }
    return true;
}

// Cents per salesperson (upper-case code) per month ("YYYYMM").
using MonthCents = std::map<QString, std::map<QString, qint64>>;

// Filled once per engine by readCents and then only read by expectedCents. Returns are kept
// positive and subtracted later, while quantity, in hundredths, already has its sign turned.
// Employees are kept in upper case to match the keys of the maps.
struct CompanyCents {
    MonthCents sales, returns, cost, quantity;
    QSet<QString> employees;
};

// The sums in integer cents: each line's value made a whole number of cents
// before anything is added, and only integers added (exact on both engines).
bool readCents(QSqlDatabase db, bool pg, CompanyCents *out, QString *error)
{
    // An amount like 19.99 has no exact double, and times 100 it may land just beside 1999.
    // Rounding each line brings it back to 1999 before the sum, so no error can build up over
    // millions of lines.
    const QString cents = pg ? QStringLiteral("round(%1*100)::bigint") : QStringLiteral("cast(round(%1*100) as integer)");
    const QString code = pg ? QStringLiteral("%1::text") : QStringLiteral("%1");
    // Runs one statement and hands each row to the callback. On failure it puts the statement
    // together with the error text into *error.
    const auto read = [&](const QString &sql, const std::function<void(const QSqlQuery &)> &row) {
        QSqlQuery q(db);
        // The rows are read once from first to last, so the query need not keep those already
        // passed.
        q.setForwardOnly(true);
        if (!q.exec(sql)) {
            *error = sql + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
        while (q.next())
            row(q);
        return true;
    };
    // Shared by the sales and the returns tables, which differ only in names. The database adds up
    // per code and month; the callback uses += because codes that differ only in case come as
    // separate groups and meet under one upper-case key.
    const auto lines = [&](const char *table, const char *person, const char *date, const char *amount,
                           MonthCents *into) {
        return read(QStringLiteral("select %1, substr(%2,1,6), sum(%3) from %4 group by %1, substr(%2,1,6)")
                        .arg(code.arg(QLatin1String(person)), QLatin1String(date), cents.arg(QLatin1String(amount)),
                             QLatin1String(table)),
                    [into](const QSqlQuery &q) {
                        (*into)[q.value(0).toString().toUpper()][q.value(1).toString()] += q.value(2).toLongLong();
                    });
    };
    // The && chain stops at the first statement that fails, which leaves that statement's message
    // in *error.
    return lines("JSKKEA", "KEA006", "KEA003", "KEA025", &out->sales)
           && lines("JSKKFA", "KFA006", "KFA003", "KFA025", &out->returns)
           && read(QStringLiteral("select %1, substr(LNA006,1,6), sum(%2*LNA015), sum(%3*LNA015) from JSKLNA "
                                  "where LNA001 in ('33','34') group by %1, substr(LNA006,1,6)")
                       .arg(code.arg(QStringLiteral("LNA021")), cents.arg(QStringLiteral("LNA013")),
                            cents.arg(QStringLiteral("LNA011"))),
                   [out](const QSqlQuery &q) {
                       const QString who = q.value(0).toString().toUpper(), month = q.value(1).toString();
                       out->cost[who][month] += q.value(2).toLongLong();
                       // Subtracted because the quantity ranking multiplies LNA011*LNA015 by -1;
                       // turned here, the value can later be added as it is.
                       out->quantity[who][month] -= q.value(3).toLongLong();
                   })
           && read(QStringLiteral("select %1 from QAVDBA").arg(code.arg(QStringLiteral("DBA001"))),
                   [out](const QSqlQuery &q) { out->employees.insert(q.value(0).toString().toUpper()); });
}

// The ranking's values in cents for a basis and months [first, last] ("" for
// no bound): sales less returns, and for the profit the stock cost by its
// factor; a salesperson with any line counted is ranked.
std::map<QString, qint64> expectedCents(const CompanyCents &c, int basis, const QString &first, const QString &last)
{
    std::map<QString, qint64> out;
    // Adds one part, with its sign, to the totals. The entry is made by the first month that
    // counts, so someone whose lines cancel out to 0 is still in the result, while someone with no
    // month in the period is not.
    const auto add = [&](const MonthCents &part, int sign) {
        for (const auto &[who, months] : part) {
            // The report joins with QAVDBA, so a code missing there drops out of the ranking and
            // must drop out here too.
            if (!c.employees.contains(who))
                continue;
            // Months are six-digit text, so comparing strings gives calendar order. With first and
            // last both "202506" just that month is left.
            for (const auto &[month, cents] : months)
                if ((first.isEmpty() || month >= first) && (last.isEmpty() || month <= last))
                    out[who] += sign * cents;
        }
    };
    // The quantity stands alone: sales and returns play no part in it.
    if (basis == 2) {
        add(c.quantity, 1);
        return out;
    }
    add(c.sales, 1);
    add(c.returns, -1);
    // Added and not subtracted, because each line's factor LNA015 already gives the stock value
    // its sign.
    if (basis == 1)
        add(c.cost, 1);
    return out;
}

} // namespace

// The two companies are made and read into integer cents once, in initTestCase, as that is the
// slow part. The ranking rows then only run reports against them, while the sum tests make small
// files of their own in m_dir.
class TestSums : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sqliteSum_asTheEngines_data();
    void sqliteSum_asTheEngines();
    void sqliteSum_rightCentWhereTheEnginesIsWrong();
    void largeCompany_ranksToTheCent_data();
    void largeCompany_ranksToTheCent();

private:
    QTemporaryDir m_dir;
    PgServer m_pg;
    // Stays false where PostgreSQL is not installed; the rows for that engine are then skipped.
    bool m_pgUp = false;
    QString m_largeFile;
    CompanyCents m_sqliteCents, m_pgCents;
};

// Prepares what the ranking test compares against. Qt Test skips all the tests if this fails, so
// none runs on half a company.
void TestSums::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // A machine without PostgreSQL is accepted, but a server that is installed and does not start
    // is a failure.
    if (PgServer::installed()) {
        QVERIFY2(m_pg.start(&error), qPrintable(error));
        m_pgUp = true;
    }
    // Both companies at once: each takes minutes, on a connection of its own thread.
    m_largeFile = m_dir.filePath(QStringLiteral("large.db"));
    // Each thread has its own flag and error text, so the two share no variable that either one
    // writes.
    QString sqliteError, pgError;
    // Starts as true when there is no server, so the check after the joins passes for a company
    // that was not asked for.
    bool sqliteMade = false, pgMade = !m_pgUp;
    std::thread sqlite([&] { sqliteMade = createDemoSqliteFile(m_largeFile, largeOptions(), &sqliteError); });
    std::thread pg;
    if (m_pgUp) {
        // The connection is made inside the thread because Qt allows a connection to be used only
        // by the thread that created it.
        pg = std::thread([&] {
            PlainConnection c(QStringLiteral("QPSQL"));
            configurePg(c.db(), m_pg);
            if (!c.db().open()) {
                pgError = c.db().lastError().text();
                return;
            }
            // Run only after the company was made. It gives the planner statistics on the freshly
            // loaded tables; without them it could choose poor plans for millions of lines.
            pgMade = createDemoDatabase(c.db(), DemoEngine::PostgreSQL, largeOptions(), &pgError)
                     && answer(c.db(), QStringLiteral("vacuum analyze")).error.isEmpty();
        });
    }
    // Both threads are joined before the first check below. A failing QVERIFY2 returns at once,
    // and destroying a std::thread that is still joinable ends the program.
    sqlite.join();
    // Without a server this thread was never started, and joining it would throw.
    if (pg.joinable())
        pg.join();
    QVERIFY2(sqliteMade, qPrintable(sqliteError));
    QVERIFY2(pgMade, qPrintable(pgError));

    {
        // A plain connection reads the reference values, so they do not depend on the host's own
        // sum(). The block closes it before any test opens the file.
        PlainConnection c(QStringLiteral("QSQLITE"));
        c.db().setDatabaseName(m_largeFile);
        QVERIFY2(c.db().open(), qPrintable(c.db().lastError().text()));
        QVERIFY2(readCents(c.db(), false, &m_sqliteCents, &error), qPrintable(error));
    }
    if (m_pgUp) {
        PlainConnection c(QStringLiteral("QPSQL"));
        configurePg(c.db(), m_pg);
        QVERIFY2(c.db().open(), qPrintable(c.db().lastError().text()));
        QVERIFY2(readCents(c.db(), true, &m_pgCents, &error), qPrintable(error));
    }
}

void TestSums::cleanupTestCase()
{
    m_pg.stop();
}

// No expected values are listed: each row is asked of both connections, and SQLite's own answer is
// the expectation.
void TestSums::sqliteSum_asTheEngines_data()
{
    QTest::addColumn<QString>("values");   // the rows of T(X), one VALUES list
    QTest::addColumn<QString>("select");

    const QString sum = QStringLiteral("select sum(X) from T");
    // Where SQLite's own sum is exact, the connection's gives the same value
    // of the same type, or the same error.
    QTest::newRow("no rows") << QString() << sum;
    // The answer to both this and the empty table is NULL and not 0.
    QTest::newRow("only NULLs") << QStringLiteral("(NULL),(NULL)") << sum;
    QTest::newRow("integers stay integers") << QStringLiteral("(1),(NULL),(-5),(2)") << sum;
    // 9007199254740993 is 2^53 + 1 and has no double of its own. Added as doubles, the three
    // values end at 9007199254740990; the integer sum is 9007199254740992.
    QTest::newRow("integers past 2^53, exact")
        << QStringLiteral("(9007199254740993),(1),(-2)") << sum;
    // The total would fit again after the -1, but the running sum has gone past the largest 64-bit
    // integer, and SQLite reports that as an error.
    QTest::newRow("integer overflow") << QStringLiteral("(9223372036854775807),(1),(-1)") << sum;
    QTest::newRow("integer overflow, a double after") << QStringLiteral("(9223372036854775807),(1),(0.5)") << sum;
    QTest::newRow("a double before the overflow") << QStringLiteral("(0.5),(9223372036854775807),(1)") << sum;
    QTest::newRow("integers then a double") << QStringLiteral("(3),(2.25),(-1)") << sum;
    QTest::newRow("text as SQLite reads it") << QStringLiteral("('12'),('2.5'),('abc'),(x'31')") << sum;
    // Two times 1e308 exceeds the largest double, about 1.8e308, so the running sum becomes
    // infinite and the -1 cannot bring it back.
    QTest::newRow("to infinity") << QStringLiteral("(1e308),(1e308),(-1)") << sum;
    QTest::newRow("infinities cancel") << QStringLiteral("(1e308),(1e308),(-1e308),(-1e308),(-1e308)") << sum;
    // Groups by the type of the value: 1 and 4 give the integer 5, 2.5 stays a double, and the
    // NULL group sums to NULL. The ordering makes the rows of both answers comparable.
    QTest::newRow("per group") << QStringLiteral("(1),(2.5),(NULL),(4)")
                               << QStringLiteral("select sum(X) from T group by typeof(X) order by 1");
    // The frame holds two rows at most, so the sum must also take values out again: the first
    // frames give 1, 3, 2.5 and 4.5, then 4 with the NULL in it.
    QTest::newRow("window, rows leaving the frame")
        << QStringLiteral("(1),(2),(0.5),(4),(NULL),(9223372036854775807),(0.25)")
        << QStringLiteral("select sum(X) over (order by rowid rows between 1 preceding and current row) from T");
    QTest::newRow("distinct") << QStringLiteral("(2),(2),(0.5),(0.5)") << QStringLiteral("select sum(distinct X) from T");
}

void TestSums::sqliteSum_asTheEngines()
{
    QFETCH(QString, values);
    QFETCH(QString, select);
    // Named after the row, so that each has a file of its own and create table does not meet a T
    // from an earlier row.
    const QString file = m_dir.filePath(QStringLiteral("%1.db").arg(QTest::currentDataTag()).replace(u' ', u'_'));
    PlainConnection plain(QStringLiteral("QSQLITE"));
    plain.db().setDatabaseName(file);
    QVERIFY(plain.db().open());
    // No declared type: each value keeps its own.
    QVERIFY(answer(plain.db(), QStringLiteral("create table T (X)")).error.isEmpty());
    if (!values.isEmpty())
        QVERIFY(answer(plain.db(), QStringLiteral("insert into T values ") + values).error.isEmpty());

    CompanyDb host;
    QString error;
    QVERIFY2(host.open(*DbTarget::parse(file, &error), QString(), &error), qPrintable(error));
    // The same statement on the same file over two connections; only the second is opened by the
    // host.
    const Answer theirs = answer(plain.db(), select);
    const Answer ours = answer(host.connection(), select);
    QVERIFY2(sameAnswer(ours, theirs),
             qPrintable(QStringLiteral("the host's: %1; SQLite's: %2").arg(describe(ours), describe(theirs))));
}

void TestSums::sqliteSum_rightCentWhereTheEnginesIsWrong()
{
    // A line keyed a hundred trillion too high and its correction amid small
    // lines: added one by one, the small lines lose their cents to the big one.
    const QString file = m_dir.filePath(QStringLiteral("cents.db"));
    {
        // The block ends this connection before the host opens the file.
        PlainConnection plain(QStringLiteral("QSQLITE"));
        plain.db().setDatabaseName(file);
        QVERIFY(plain.db().open());
        QVERIFY(answer(plain.db(), QStringLiteral("create table T (X REAL)")).error.isEmpty());
        // Near 10^14 neighbouring doubles are 1/64 = 0.015625 apart, so each 0.07 added to the big
        // value counts as 0.0625 and 19.99 as 19.984375. Plain addition thus ends at 20.109375, or
        // 20.11, where the true sum is 20.13.
        QVERIFY(answer(plain.db(), QStringLiteral("insert into T values (19.99),(100000000000000),(0.07),(0.07),"
                                                  "(-100000000000000)"))
                    .error.isEmpty());
        const Answer theirs = answer(plain.db(), QStringLiteral("select sum(X) from T"));
        QCOMPARE(theirs.values.size(), 1);
        // If SQLite's own sum were right here too, the check on the host below would prove
        // nothing, so that counts as a failure.
        QVERIFY2(QString::number(theirs.values[0].toDouble(), 'f', 2) != QLatin1String("20.13"),
                 "SQLite's own sum no longer shows the fault this case is for");
    }
    CompanyDb host;
    QString error;
    QVERIFY2(host.open(*DbTarget::parse(file, &error), QString(), &error), qPrintable(error));
    TurADODataSet rows;
    // Goes through the host's own select into a dataset, the way a report's rows arrive, and not
    // through a bare query.
    QVERIFY2(host.select(QStringLiteral("select sum(X) as TOTAL from T"), &rows, &error), qPrintable(error));
    QCOMPARE(QString::number(rows.value(0, 0).toDouble(), 'f', 2), QStringLiteral("20.13"));
}

// Three bases by three periods give nine rows per engine. The position in bases is the index set
// on the form's radio group.
void TestSums::largeCompany_ranksToTheCent_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("basis");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    const char *const bases[] = {"amount", "profit", "quantity"};
    struct Period {
        const char *name, *first, *last;
    };
    const Period periods[] = {{"all periods", "", ""}, {"2025", "202501", "202512"}, {"2025/06", "202506", "202506"}};
    for (const char *engine : TestEngines::names)
        for (int basis = 0; basis < 3; ++basis)
            for (const Period &p : periods)
                QTest::addRow("%s: %s: %s", engine, bases[basis], p.name)
                    << QString::fromLatin1(engine) << basis << QString::fromLatin1(p.first) << QString::fromLatin1(p.last);
}

void TestSums::largeCompany_ranksToTheCent()
{
    QFETCH(QString, engine);
    QFETCH(int, basis);
    QFETCH(QString, first);
    QFETCH(QString, last);
    // Leaves the row here when it is for PostgreSQL and no server is up, before anything tries to
    // sign in.
    SKIP_WITHOUT_PG(engine, m_pgUp);
    const bool pg = TestEngines::isPostgres(engine);

    HostSettings settings;
    settings.useConditionStore = false;
    QString error;
    auto host = FormHost::signIn(pg ? m_pg.target() : m_largeFile, QStringLiteral("admin"), settings, &error,
                                 demoPassword);
    QVERIFY2(host, qPrintable(error));
    Toptvedrin4 form(&host->owner);
    QVERIFY(form.Start());
    // Turns "202506" into "2025/06" as it would be typed, and leaves an empty bound empty.
    const auto ym = [](const QString &m) { return m.isEmpty() ? m : m.left(4) + u'/' + m.mid(4); };
    form.edYM01->setText(ym(first));
    form.edYM02->setText(ym(last));
    form.edEmployee01->setText(QString());
    form.edEmployee02->setText(QString());
    form.rgOrder->setItemIndex(basis);
    // With the switch off the statement has no top clause, so every ranked salesperson is printed
    // and can be compared.
    form.chkShow->setChecked(false);
    TRPBaseFmt *format = form.runReport();
    QVERIFY2(format, qPrintable(form.lastError()));
    QVERIFY2(host->ui->messages.isEmpty(), qPrintable(host->ui->messages.value(0).text));

    const TurADODataSet *rows = format->urADODataSet1;
    const int code = rows->findField(QStringLiteral("KEA006"))->index();
    const int value = rows->findField(QStringLiteral("KEA025A"))->index();
    // Keyed by upper-case code like the expected values. The sum comes back as a double, so it is
    // rounded to whole cents before the comparison with integers.
    std::map<QString, qint64> printed;
    for (int r = 0; r < rows->recordCount(); ++r)
        printed[rows->value(r, code).toString().toUpper()] = qRound64(rows->value(r, value).toDouble() * 100);
    // Each engine is compared with the cents read from its own company, not with the other
    // engine's.
    const std::map<QString, qint64> expected = expectedCents(pg ? m_pgCents : m_sqliteCents, basis, first, last);
    // Keeps the comparison from passing on next to nothing, as it would if both sides were empty.
    QVERIFY2(expected.size() > 50, "the company ranks its salespeople");
    QStringList wrong;
    // Looks for expected people who are missing or have another sum; the second loop looks for
    // printed people nobody expected. Both are needed, and all differences are gathered into one
    // message.
    for (const auto &[who, cents] : expected) {
        const auto found = printed.find(who);
        if (found == printed.end())
            wrong << who + QStringLiteral(" missing");
        else if (found->second != cents)
            wrong << QStringLiteral("%1: %2 cents, %3 in integer cents").arg(who).arg(found->second).arg(cents);
    }
    for (const auto &[who, cents] : printed)
        if (!expected.count(who))
            wrong << who + QStringLiteral(" not expected");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestSums)
#include "tst_sums.moc"
