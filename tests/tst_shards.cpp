// A company over several PostgreSQL servers: `demo-db --shards` lays the
// three line tables out over two shards (postgres_fdw between throw-away
// servers on unix sockets), and the unchanged report gives the rows it gives
// on one server and those worked out from the rows in plain C++, with
// partitionwise aggregation on (each shard sums its part) and off (the raw
// lines are shipped). A shard that is down fails the run as a database
// error, writing nothing.

#include "condition/vedrin4o.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "forms/basefmt.h"
#include "support/childprocess.h"
#include "support/formhost.h"
#include "support/pgserver.h"
#include "support/rankingfixture.h"
#include "support/reportstatement.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <memory>

using namespace Ranking;

// Makes the type known to Qt's meta-object system, so that it can be a column of a test table: the
// ranking test adds a Conditions column and reads it back with QFETCH. The macro has to stand
// outside all namespaces, hence the qualified name.
Q_DECLARE_METATYPE(Ranking::Conditions)

namespace {

const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
// Used twice, and both uses must agree: it goes into the environment of the child that lays out
// the databases, and reportRows signs in to those databases with it.
const QString password = QStringLiteral("shard-test");
// Indexed by the basis number, so the order is fixed: 0 amount, 1 profit, 2 quantity, as in the
// rows of the plan test.
const QStringList bases = {QStringLiteral("amount"), QStringLiteral("profit"), QStringLiteral("quantity")};

// Changes the last occurrence, since the name may also stand earlier in the target, say in a path:
// with from "ab" and to "single", "ab/x/ab" becomes "ab/x/single". The name has to occur in the
// target.
QString otherDatabase(QString target, const QString &from, const QString &to)
{
    return target.replace(target.lastIndexOf(from), from.size(), to);
}

// The form is built on base's owner, so base has to be filled first. Members are destroyed in
// reverse order of declaration; swapping the two would take the owner away under a living form.
struct Host {
    std::unique_ptr<FormHost> base;
    std::unique_ptr<Toptvedrin4> form;   // goes first, while the session lives
};

// "202404" becomes "2024/04". An empty month means no bound and has to stay empty; without the
// test it would turn into a lone "/".
QString fieldText(const QString &yearMonth)
{
    return yearMonth.isEmpty() ? QString() : yearMonth.left(4) + u'/' + yearMonth.mid(4);
}

// The report's rows for the conditions, run by the condition form as the
// window runs it; "" in *error when it ran.
QList<Row> reportRows(const QString &target, const QString &user, bool partitionwise, const Conditions &c,
                      QString *error)
{
    HostSettings settings;
    settings.useConditionStore = false;
    settings.dbLimits.partitionwiseAggregate = partitionwise;
    Host h;
    h.base = FormHost::signIn(target, user, settings, error, password);
    // The empty list returned here looks the same as a report without rows. Callers tell the two
    // apart by *error, so they have to look at it before they compare any rows.
    if (!h.base)
        return {};
    h.form = std::make_unique<Toptvedrin4>(&h.base->owner);
    if (!h.form->Start()) {
        *error = QStringLiteral("the condition form refused to start");
        return {};
    }
    h.form->edYM01->setText(fieldText(c.startYM));
    h.form->edYM02->setText(fieldText(c.endYM));
    h.form->edEmployee01->setText(c.first);
    h.form->edEmployee02->setText(c.last);
    h.form->rgOrder->setItemIndex(c.basis);
    h.form->chkShow->setChecked(c.topOn);
    // The number is set even when the cut is off; the cases without a cut carry "10" here, and the
    // check box alone is to decide whether it counts.
    h.form->spTop->setText(c.top);
    TRPBaseFmt *format = h.form->runReport();
    // The form's own error comes first. If it has none, the first message the form showed through
    // the host's ui stands in for it, so that the failed test says why.
    if (!format) {
        *error = h.form->lastError();
        if (error->isEmpty() && !h.base->ui->messages.isEmpty())
            *error = h.base->ui->messages.first().text;
        return {};
    }
    const TurADODataSet *data = format->urADODataSet1;
    QList<Row> rows;
    // The values are copied out as plain strings and numbers, because h, and the form in it, ends
    // when this function returns.
    for (int r = 0; r < data->recordCount(); ++r)
        rows.append({data->value(r, 0).toString(), data->value(r, 1).toString(), data->value(r, 2).toDouble()});
    return rows;
}

} // namespace

// The three servers and both companies are set up once in initTestCase and shared by all tests.
// The ranking and plan tests read them; the stopped shard test takes one server down and has to
// bring it back before it ends.
class TestShards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void ranking_sameAsOneServerAndOracle_data();
    void ranking_sameAsOneServerAndOracle();
    void plan_eachShardSumsItsPart_data();
    void plan_eachShardSumsItsPart();
    void stoppedShard_databaseErrorAndNothingWritten_data();
    void stoppedShard_databaseErrorAndNothingWritten();

private:
    // Runs the host program as a child process and waits for it. The password travels in the
    // environment and does not appear among the arguments.
    Outcome reporthost(const QStringList &args) const
    {
        return runToEnd(reporthostPath, args, reporthostEnvironment(password, m_dir.path()), {}, 300000);
    }

    QTemporaryDir m_dir;
    PgServer m_coordinator;
    // The index matters: partitions are named _p0 and _p1, and the second entry is the one stopped
    // later, known to the coordinator as shard2.
    std::array<PgServer, 2> m_shards;
    QString m_sharded;   // the company over the shards
    QString m_single;    // the same company on one server
    Company m_company;   // its rows, read back from the one server
};

// Starts the servers, has the same company laid out twice by the host program, sharded and on one
// server, reads its rows back for the oracle, then checks that the lines really are spread over
// both shards.
void TestShards::initTestCase()
{
    // A skip in initTestCase skips every test of the class, so a machine without PostgreSQL
    // reports no failures.
    if (!PgServer::installed())
        QSKIP("PostgreSQL is not installed");
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_coordinator.start(&error), qPrintable(error));
    for (PgServer &shard : m_shards)
        QVERIFY2(shard.start(&error), qPrintable(error));
    m_sharded = m_coordinator.target();
    // The one-server company lives on the coordinator too, in a database of its own, so both
    // reports are answered by the same PostgreSQL installation.
    m_single = otherDatabase(m_sharded, m_coordinator.databaseName(), QStringLiteral("single"));
    QVERIFY2(m_coordinator.psql(QStringLiteral("create database single"), &error), qPrintable(error));

    // Enough lines that every salesperson sells in every month on both servers.
    const QStringList company = {QStringLiteral("--lines"), QStringLiteral("6000"), QStringLiteral("--end"),
                                 QStringLiteral("202412"), QStringLiteral("--seed"), QStringLiteral("7"),
                                 QStringLiteral("--password-iterations"), QStringLiteral("1000")};
    // Both layouts get the same line count, end month and seed. The comparisons rest on that: the
    // oracle knows only the rows of the single database, yet its answer must hold for the sharded
    // one.
    const Outcome sharded = reporthost(QStringList{QStringLiteral("demo-db"), m_sharded, QStringLiteral("--shards"),
                                                   m_shards[0].target() + u',' + m_shards[1].target()}
                                       + company);
    QVERIFY2(sharded.exitCode == 0, qPrintable(sharded.err));
    const Outcome single = reporthost(QStringList{QStringLiteral("demo-db"), m_single} + company);
    QVERIFY2(single.exitCode == 0, qPrintable(single.err));

    CompanyDb check;
    // The oracle's rows are read from the single database, so a fault in the foreign tables cannot
    // reach the expected figures.
    QVERIFY2(check.open(*DbTarget::parse(m_single, &error), QString(), &error), qPrintable(error));
    QVERIFY2(read(check.connection(), &m_company, &error), qPrintable(error));

    // Each shard holds a part of every line table, and only the coordinator
    // the salespeople.
    for (const PgServer &shard : m_shards) {
        CompanyDb db;
        QVERIFY2(db.open(*DbTarget::parse(shard.target(), &error), QString(), &error), qPrintable(error));
        for (const char *table : {"JSKKEA", "JSKKFA", "JSKLNA"}) {
            QSqlQuery q(db.connection());
            // The table names go in unquoted, and PostgreSQL folds them to lower case, so JSKKEA
            // finds jskkea.
            QVERIFY2(q.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))) && q.next(),
                     qPrintable(q.lastError().text()));
            // With an empty shard the other one would hold every line, and the rankings would
            // agree without any summing across servers.
            QVERIFY2(q.value(0).toInt() > 0, table);
        }
        QVERIFY2(!db.connection().tables().contains(QStringLiteral("qavdba")), "the salespeople stay on the coordinator");
    }
}

// QtTest calls this even when initTestCase failed or skipped, so stop() is also called on servers
// that were not started.
void TestShards::cleanupTestCase()
{
    for (PgServer &shard : m_shards)
        shard.stop();
    m_coordinator.stop();
}

// Three bases, two settings and six cases make 36 rows. Conditions are filled by position: basis,
// first and last month, first and last salesperson, cut on or off, cut number.
void TestShards::ranking_sameAsOneServerAndOracle_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("partitionwise");
    QTest::addColumn<Conditions>("conditions");
    for (int basis = 0; basis < 3; ++basis) {
        // S007 and S031 have equal figures on every basis: cut the top N at them.
        const QList<Row> all = expectedRanking(m_company, {basis, {}, {}, {}, {}, false, "10"}, QStringLiteral("admin"));
        // Counts the rows ahead of the tied pair. If the first of the two stands at index 4, the
        // cut is "5": it falls between them, and the sixth row has to come along because its
        // figure equals the fifth. If neither is found, the number exceeds the row count and the
        // check for a tie in the test fails.
        qsizetype tie = 0;
        while (tie < all.size() && all[tie].code != QLatin1String("S007") && all[tie].code != QLatin1String("S031"))
            ++tie;
        const struct {
            const char *name, *user;
            Conditions c;
        } cases[] = {
            {"all periods", "admin", {basis, {}, {}, {}, {}, false, "10"}},
            {"one quarter", "admin", {basis, "202404", "202406", {}, {}, false, "10"}},
            {"salesperson bounds in lower case", "admin", {basis, "202401", "202412", "s010", "s040", false, "10"}},
            {"top 3", "admin", {basis, {}, {}, {}, {}, true, "3"}},
            {"top N cut at a tie", "admin", {basis, {}, {}, {}, {}, true, QString::number(tie + 1)}},
            {"clerk's departments, one month", "clerk", {basis, "202406", "202406", {}, {}, false, "10"}},
        };
        for (bool partitionwise : {false, true})
            for (const auto &k : cases)
                QTest::addRow("%s: %s: partitionwise %s", qPrintable(bases[basis]), k.name, partitionwise ? "on" : "off")
                    << QString::fromLatin1(k.user) << partitionwise << k.c;
    }
}

void TestShards::ranking_sameAsOneServerAndOracle()
{
    QFETCH(QString, user);
    QFETCH(bool, partitionwise);
    QFETCH(Conditions, conditions);

    const QList<Row> expected = expectedRanking(m_company, conditions, user);
    // Two empty lists would show no differences, so a case that selects nothing would pass without
    // testing anything.
    QVERIFY2(!expected.isEmpty(), "the case has rows");
    // The 3 tells the plain top 3 case from the one cut at the tie. The latter must expect more
    // rows than its number, or no tie lies at the cut.
    if (conditions.topOn && conditions.top.toInt() > 3)
        QVERIFY2(expected.size() > conditions.top.toInt(), qPrintable(QStringLiteral("no tie at the cut: ") + describe(expected)));

    QString error;
    // The sharded rows are compared with the single server's and then with the oracle's. A
    // difference in the first comparison points to the sharding; one in the second alone points to
    // the report or the oracle.
    const QList<Row> sharded = reportRows(m_sharded, user, partitionwise, conditions, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<Row> single = reportRows(m_single, user, partitionwise, conditions, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString diff = differences(sharded, single);
    QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("against one server: ") + diff));
    diff = differences(sharded, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("against the oracle: ") + diff));
}

void TestShards::plan_eachShardSumsItsPart_data()
{
    QTest::addColumn<int>("basis");
    QTest::addColumn<bool>("partitionwise");
    QTest::addColumn<QStringList>("tables");
    // Lower case, as the plan prints the names. Profit needs the amount tables and the stock
    // table, so it covers all three.
    const QStringList amount{QStringLiteral("jskkea"), QStringLiteral("jskkfa")};
    const QStringList stock{QStringLiteral("jsklna")};
    for (bool on : {false, true}) {
        const char *state = on ? "on" : "off";
        QTest::addRow("amount, partitionwise %s", state) << 0 << on << amount;
        QTest::addRow("profit, partitionwise %s", state) << 1 << on << amount + stock;
        QTest::addRow("quantity, partitionwise %s", state) << 2 << on << stock;
    }
}

// The plan of the report's own statement, on a connection opened as the
// host opens one with the setting.
void TestShards::plan_eachShardSumsItsPart()
{
    QFETCH(int, basis);
    QFETCH(bool, partitionwise);
    QFETCH(QStringList, tables);

    DbLimits limits;
    limits.partitionwiseAggregate = partitionwise;
    CompanyDb db;
    db.setLimits(limits);
    QString error;
    QVERIFY2(db.open(*DbTarget::parse(m_sharded, &error), QString(), &error), qPrintable(error));
    // The report's statement is translated to PostgreSQL as for a run. The month and salesperson
    // bounds give it the filters that the WHERE check below looks for.
    const QString statement =
        Dialect::forEngine(reportStatement({basis, "202401", "202412", "S002", "S050", true, "10"}),
                           DbTarget::Engine::PostgreSQL)
            .sql;
    QSqlQuery q(db.connection());
    // Plain explain plans the statement without running it. The verbose form is needed because
    // postgres_fdw prints its "Remote SQL:" lines only then.
    QVERIFY2(q.exec(QStringLiteral("explain verbose ") + statement), qPrintable(q.lastError().text()));
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    const QString plan = lines.join(u'\n');
    const QStringList remote = lines.filter(QStringLiteral("Remote SQL:"));
    // Without any remote statement the loop over them at the end would check nothing and pass.
    QVERIFY2(!remote.isEmpty(), qPrintable(QStringLiteral("no foreign scan:\n") + plan));

    for (const QString &table : tables) {
        for (int part = 0; part < 2; ++part) {
            const QString partition = QStringLiteral("public.%1_p%2").arg(table).arg(part);
            // A pushed-down sum shows in the plan as, for example, "Aggregate on
            // (public.jskkea_p0". The bracket stands directly before the partition, so a sum over
            // a pushed join, which has a second bracket there, does not match.
            const bool pushed = plan.contains(QStringLiteral("Aggregate on (") + partition);
            // Comparing with the setting checks both ways: the sum must be pushed down with it on
            // and must not be with it off.
            QVERIFY2(pushed == partitionwise,
                     qPrintable(partition + (partitionwise ? QStringLiteral(" does not sum on its shard:\n")
                                                           : QStringLiteral(" sums on its shard with the setting off:\n"))
                                + plan));
            // With the setting off, a partition missing from the plan altogether would also count
            // as not pushed, so its plain scan is asked for as well.
            if (!partitionwise)
                QVERIFY2(plan.contains(QStringLiteral("Foreign Scan on ") + partition),
                         qPrintable(partition + QStringLiteral(" is not read:\n") + plan));
        }
    }
    // On, every shard is asked for its sums, never for its lines; off, for
    // the lines (their filters still go along).
    for (const QString &sql : remote) {
        QVERIFY2(sql.contains(QLatin1String("GROUP BY")) == partitionwise, qPrintable(sql));
        QVERIFY2(sql.contains(QLatin1String("WHERE")), qPrintable(QStringLiteral("the filter stays local: ") + sql));
    }
    // An async scan lets the coordinator wait for both shards at the same time, so their sums are
    // worked out in parallel.
    if (partitionwise)
        QVERIFY2(plan.contains(QLatin1String("Async Foreign Scan")), qPrintable(QStringLiteral("the shards run one after the other:\n") + plan));
}

void TestShards::stoppedShard_databaseErrorAndNothingWritten_data()
{
    QTest::addColumn<QString>("partitionwise");
    QTest::newRow("partitionwise on") << QStringLiteral("on");
    QTest::newRow("partitionwise off") << QStringLiteral("off");
}

void TestShards::stoppedShard_databaseErrorAndNothingWritten()
{
    QFETCH(QString, partitionwise);
    m_shards[1].stop();
    // The guard runs on every way out, including the early return of a failed check, so the next
    // row finds the shard running. A QVERIFY inside the lambda would leave only the lambda, hence
    // the warning.
    const auto restart = qScopeGuard([this] {
        QString error;
        if (!m_shards[1].start(&error))
            qWarning("cannot start the shard again: %s", qPrintable(error));
    });
    // Each row has file names of its own, so the check for absent files does not depend on what
    // the other row did.
    const QString pdf = m_dir.filePath(QStringLiteral("ranking-%1.pdf").arg(partitionwise));
    const QString csv = m_dir.filePath(QStringLiteral("ranking-%1.csv").arg(partitionwise));
    // Basis 1, profit, reads all three line tables, so the run cannot do without the stopped
    // shard.
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_sharded,
                                  QStringLiteral("--partitionwise-aggregate"), partitionwise, QStringLiteral("--set"),
                                  QStringLiteral("rgOrder.itemindex=1"), QStringLiteral("--pdf"), pdf,
                                  QStringLiteral("--data-csv"), csv});
    // Exit code 3 stands for a database error; a usage error, as in the share tests, gives 2.
    QVERIFY2(o.exitCode == 3, qPrintable(QStringLiteral("exit code %1: %2").arg(o.exitCode).arg(o.err)));
    // postgres_fdw names the foreign server it could not reach.
    QVERIFY2(o.err.contains(QLatin1String("shard2")), qPrintable(o.err));
    QVERIFY2(!QFile::exists(pdf) && !QFile::exists(csv), "nothing is written");
    // The wildcard also finds a partly written file under a longer name, such as
    // "ranking-on.pdf.tmp", which the two checks above would miss.
    const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("ranking-*")}, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
}

QTEST_MAIN(TestShards)
#include "tst_shards.moc"
