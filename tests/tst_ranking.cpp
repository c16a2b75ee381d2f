// The salesperson ranking on real databases: the condition form, the print
// format's statement and the framework's run, on SQLite and PostgreSQL,
// checked against the ranking worked out from the fixture rows in plain C++.

#include "support/recordinginteraction.h"
#include "condition/vedrin4o.h"
#include "data/dataset.h"
#include "forms/basefmt.h"
#include "support/engines.h"
#include "support/formhost.h"
#include "support/pgserver.h"
#include "support/rankingfixture.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Ranking;

// Lets Conditions travel as a column of the test tables, through addColumn and QFETCH. It has to
// stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(Ranking::Conditions)

namespace {

// A host as the report meets one: a window that owns the signed-in session
// (company database, user rights, a recording interaction) and the form.
struct Host {
    std::unique_ptr<FormHost> base;
    // Declared after the host so that it goes first, while the session lives.
    std::unique_ptr<Toptvedrin4> form;
    RecordingInteraction *interaction() const { return base->ui; }
};

// Signs in and opens the form on the given database. Returns null with the reason in *error if the
// sign-in fails or the form refuses to start; the caller owns the host otherwise.
std::unique_ptr<Host> startHost(const QString &target, const QString &user, QString *error)
{
    HostSettings settings;
    settings.useConditionStore = false; // never the tester's own saved conditions
    auto host = std::make_unique<Host>();
    host->base = FormHost::signIn(target, user, settings, error, fixturePassword());
    if (!host->base)
        return nullptr;
    host->form = std::make_unique<Toptvedrin4>(&host->base->owner);
    if (!host->form->Start()) {
        *error = QStringLiteral("the condition form refused to start");
        return nullptr;
    }
    return host;
}

// Turns the fixture's form of a month into the one typed in the form: 202501 becomes 2025/01. An
// empty month stays empty, as a lone slash would no longer mean an open bound.
QString fieldText(const QString &yearMonth)
{
    return yearMonth.isEmpty() ? QString() : yearMonth.left(4) + u'/' + yearMonth.mid(4);
}

// Sets every entry of the form, so a form used for several runs carries nothing over from the run
// before. The count is entered even with the top switch off, which lets a case show that it is
// then ignored.
void enter(Toptvedrin4 *form, const Conditions &c)
{
    form->edYM01->setText(fieldText(c.startYM));
    form->edYM02->setText(fieldText(c.endYM));
    form->edEmployee01->setText(c.first);
    form->edEmployee02->setText(c.last);
    form->rgOrder->setItemIndex(c.basis);
    form->chkShow->setChecked(c.topOn);
    form->spTop->setText(c.top);
}

// "" when the data set holds the expected rows (as a multiset: equal values
// come in no defined order) largest first; else what differs.
QString differences(const TurADODataSet *data, QList<Row> expected)
{
    // Columns are looked up by name and checked first, so that a changed result is reported as
    // such and does not pass for wrong rows.
    const TField *code = data->findField(QStringLiteral("KEA006"));
    const TField *name = data->findField(QStringLiteral("DBA002"));
    const TField *value = data->findField(QStringLiteral("KEA025A"));
    if (!code || !name || !value || data->fields().size() != 3)
        return QStringLiteral("the result does not have the columns KEA006, DBA002, KEA025A");
    // Copies the data set into plain rows in its own order; the comparison itself is shared with
    // the tests that compare two row lists.
    QList<Row> actual;
    for (int r = 0; r < data->recordCount(); ++r)
        actual.append({data->value(r, code->index()).toString(), data->value(r, name->index()).toString(),
                       data->value(r, value->index()).toDouble()});
    return Ranking::differences(actual, expected);
}

// Names for the test rows, indexed by the basis: 0, 1 and 2 as in the form's radio group.
const QStringList bases = {QStringLiteral("amount"), QStringLiteral("profit"), QStringLiteral("quantity")};
const QString quarterStart = QStringLiteral("202501");
const QString quarterEnd = QStringLiteral("202503");
// Over the quarter the N-th row of each basis ties with the next one.
constexpr int tieAtCut[] = {2, 3, 1};

} // namespace

class TestRanking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fixture_holdsItsCases();
    void ranking_data();
    void ranking();
    void unionAll_countsEqualBranches_data() { TestEngines::addRows(); }
    void unionAll_countsEqualBranches();
    void codeBounds_ignoreCase_data();
    void codeBounds_ignoreCase();
    void statement_usesCoveringIndexes_data();
    void statement_usesCoveringIndexes();
    void salespersonBounds_arePlainValues_data();
    void salespersonBounds_arePlainValues();
    void refusedConditions_keepEntries_data();
    void refusedConditions_keepEntries();
    void failingStatement_showsDatabaseText_data() { TestEngines::addRows(); }
    void failingStatement_showsDatabaseText();

private:
    QString target(const QString &engine) const;
    // Gives the test's own connection to the engine's database, apart from the one the report
    // signs in with.
    CompanyDb *check(const QString &engine) { return TestEngines::isPostgres(engine) ? &m_pgCheck : &m_sqliteCheck; }
    // Null if the host could not be started, with the reason as a warning in the log. Callers
    // check the pointer before they use it.
    std::unique_ptr<Host> host(const QString &engine, const QString &user = QStringLiteral("admin"));

    // The one source of truth: these rows are loaded into both databases, and the expected
    // rankings are worked out from them. A test that changed them would part the expectation from
    // the tables.
    Company m_company = smallCompany();
    QTemporaryDir m_dir;
    QString m_sqliteFile;
    PgServer m_pg;
    // Set once the server runs and its database is loaded. SKIP_WITHOUT_PG reads it in the tests.
    bool m_pgUp = false;
    // Connections of the test's own, to look at the tables behind the report.
    CompanyDb m_sqliteCheck;
    // Declared after m_pg, so that it is destroyed before the server it connects to.
    CompanyDb m_pgCheck;
};

void TestRanking::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sqliteFile = m_dir.filePath(QStringLiteral("company.db"));
    {
        // The inner block closes the file before SQLite opens it.
        QFile f(m_sqliteFile);
        QVERIFY(f.open(QIODevice::WriteOnly)); // an empty file is an empty SQLite database
    }
    QString error;
    QVERIFY2(m_sqliteCheck.open(*DbTarget::parse(m_sqliteFile, &error), QString(), &error), qPrintable(error));
    // The flag tells load which engine it fills: false here for SQLite, true below for PostgreSQL.
    QVERIFY2(load(m_sqliteCheck.connection(), m_company, false, &error), qPrintable(error));

    // Where PostgreSQL is installed its cases run; they are skipped nowhere else.
    if (!PgServer::installed())
        return;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY2(m_pgCheck.open(*DbTarget::parse(m_pg.target(), &error), QString(), &error), qPrintable(error));
    QVERIFY2(load(m_pgCheck.connection(), m_company, true, &error), qPrintable(error));
    // Last, so that a failure in one of the steps above leaves it false.
    m_pgUp = true;
}

void TestRanking::cleanupTestCase()
{
    // The test's connection goes before the server it is connected to is stopped.
    m_pgCheck.close();
    m_pg.stop();
}

QString TestRanking::target(const QString &engine) const
{
    return TestEngines::isPostgres(engine) ? m_pg.target() : m_sqliteFile;
}

std::unique_ptr<Host> TestRanking::host(const QString &engine, const QString &user)
{
    QString error;
    auto h = startHost(target(engine), user, &error);
    if (!h)
        qWarning("cannot start the host on %s as %s: %s", qPrintable(engine), qPrintable(user), qPrintable(error));
    return h;
}

void TestRanking::fixture_holdsItsCases()
{
    // The data cases below prove something only while the rows hold these.
    auto rank = [&](int basis, const QString &user = QStringLiteral("admin"), bool topOn = false, int n = 0) {
        // The expected ranking over the quarter, without salesperson bounds. The count n matters
        // only with topOn.
        return expectedRanking(m_company, {basis, quarterStart, quarterEnd, {}, {}, topOn, QString::number(n)}, user);
    };
    // A copy, not a pointer: the lists searched are temporaries.
    auto find = [](const QList<Row> &rows, const char *code) -> std::optional<Row> {
        for (const Row &r : rows)
            if (r.code == QLatin1String(code))
                return r;
        return std::nullopt;
    };
    for (int basis = 0; basis < 3; ++basis) {
        // More rows than asked for means that the N-th value is shared: for the amount N is 2, so
        // at least 3 rows must come back. Without such a tie the cases named ties at the cut would
        // test a plain cut.
        const QList<Row> cut = rank(basis, QStringLiteral("admin"), true, tieAtCut[basis]);
        QVERIFY2(cut.size() > tieAtCut[basis], qPrintable(bases[basis] + QStringLiteral(": no tie at the cut")));
        // Looked for in the quarter and again with nothing but the basis set, so that the period
        // cannot be what keeps the code out.
        QVERIFY2(!find(rank(basis), "S98") && !find(expectedRanking(m_company, {basis}, QStringLiteral("admin")), "S98"),
                 "the code without an employee row is never ranked");
        QVERIFY2(rank(basis, QStringLiteral("clerk")).size() > 0, "the clerk sees some rows");
    }
    // A person whose sum is negative must still be ranked; a ranking of sales alone would leave
    // this row out.
    const std::optional<Row> returnsOnly = find(rank(0), "S04");
    QVERIFY2(returnsOnly && returnsOnly->value < 0, "S04 has only returns in the quarter");
    // Without sales or returns there is no amount row, yet the stock lines bring the person into
    // profit and quantity.
    QVERIFY2(!find(rank(0), "S05") && find(rank(1), "S05") && find(rank(2), "S05"), "S05 has stock lines only");
    // Both sums run over all lines of S06, whatever their date. Their equality is what makes the
    // two branches in unionAll_countsEqualBranches alike.
    double sales = 0, cost = 0;
    for (const SalesLine &l : m_company.sales)
        sales += l.person == QLatin1String("S06") ? l.amount : 0;
    for (const StockLine &l : m_company.stock)
        cost += l.person == QLatin1String("S06") ? l.cost * l.factor : 0;
    QVERIFY2(sales == cost && sales > 0, "S06's sales sum equals its stock-cost sum");
    // Needed for the comparison of codes without regard to case: with codes in upper case
    // throughout, a case-sensitive join would pass unnoticed.
    QVERIFY2(std::any_of(m_company.sales.cbegin(), m_company.sales.cend(),
                         [](const SalesLine &l) { return l.person != l.person.toUpper() && l.dept != l.dept.toUpper(); }),
             "a sales line carries its salesperson and department in lower case");
    QSet<QString> days;
    for (const SalesLine &l : m_company.sales)
        days.insert(l.date);
    // Days on both sides of the period's bounds and of its months. 20241231 and 20250401 lie just
    // outside the quarter, 20250101 and 20250331 just inside, so a bound that is off by one day
    // changes a sum.
    for (const char *edge : {"20241231", "20250101", "20250131", "20250228", "20250301", "20250331", "20250401"})
        QVERIFY2(days.contains(QLatin1String(edge)), edge);
}

void TestRanking::ranking_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<Conditions>("conditions");

    // One set of conditions under a name, run for each basis and engine. It holds no expected
    // rows: ranking() works them out from the same conditions.
    struct Case {
        const char *name;
        const char *user;
        Conditions c; // basis filled in per basis
    };
    const QString q0 = quarterStart, q1 = quarterEnd;
    // An empty month or code stands for an open bound. The counts are texts, as typed, because
    // blanks and text that is not a number are cases of their own; 5x may stand here only with the
    // switch off, since refusedConditions_keepEntries shows it refused with the switch on.
    const QList<Case> cases = {
        {"no bounds, top off", "admin", {0, {}, {}, {}, {}, false, "10"}},
        {"start only", "admin", {0, "202502", {}, {}, {}, false, "10"}},
        {"end only", "admin", {0, {}, "202502", {}, {}, false, "10"}},
        {"one month", "admin", {0, "202502", "202502", {}, {}, false, "10"}},
        {"start after end", "admin", {0, "202503", "202501", {}, {}, false, "10"}},
        {"first salesperson only", "admin", {0, {}, {}, "S03", {}, false, "10"}},
        {"last salesperson only", "admin", {0, {}, {}, {}, "S03", false, "10"}},
        {"all bounds", "admin", {0, "202501", "202502", "S02", "S06", true, "10"}},
        {"top 0", "admin", {0, q0, q1, {}, {}, true, "0"}},
        {"top 3", "admin", {0, q0, q1, {}, {}, true, "3"}},
        {"top with leading blanks", "admin", {0, q0, q1, {}, {}, true, " 3"}},
        {"top beyond the rows", "admin", {0, q0, q1, {}, {}, true, "99"}},
        {"top count of blanks", "admin", {0, q0, q1, {}, {}, true, "   "}},
        {"top off, count not a number", "admin", {0, q0, q1, {}, {}, false, "5x"}},
        {"clerk, no bounds", "clerk", {0, {}, {}, {}, {}, false, "10"}},
        {"clerk, quarter top 2", "clerk", {0, q0, q1, {}, {}, true, "2"}},
        {"viewer, quarter", "viewer", {0, q0, q1, {}, {}, false, "10"}},
    };
    for (const char *engine : TestEngines::names) {
        for (int basis = 0; basis < 3; ++basis) {
            // Taken by value, since the basis is filled in on the copy.
            for (Case k : cases) {
                k.c.basis = basis;
                QTest::addRow("%s: %s: %s", engine, qPrintable(bases[basis]), k.name)
                    << QString::fromLatin1(engine) << QString::fromLatin1(k.user) << k.c;
            }
            // The count comes from tieAtCut, so the cut falls right on a tie: 2 for amount, 3 for
            // profit and 1 for quantity. With the 17 cases above this makes 54 rows per engine.
            Conditions ties{basis, q0, q1, {}, {}, true, QString::number(tieAtCut[basis])};
            QTest::addRow("%s: %s: ties at the cut", engine, qPrintable(bases[basis]))
                << QString::fromLatin1(engine) << QStringLiteral("admin") << ties;
        }
    }
}

void TestRanking::ranking()
{
    QFETCH(QString, engine);
    QFETCH(QString, user);
    QFETCH(Conditions, conditions);
    // Stands before the host is started, as there is no PostgreSQL database to sign in to when the
    // server is not up.
    SKIP_WITHOUT_PG(engine, m_pgUp);

    auto h = host(engine, user);
    QVERIFY(h);
    enter(h->form.get(), conditions);
    // Null when the conditions are refused or the statement fails; lastError and lastRunStatus
    // then tell which. The format is used here only while the host lives.
    TRPBaseFmt *format = h->form->runReport();
    QVERIFY2(format, qPrintable(h->form->lastError()));
    QCOMPARE(h->form->lastRunStatus(), TRPBaseOpt::RunStatus::Ok);
    // A run that works must be silent too: a message would mean that the user was told something
    // although rows came back.
    QVERIFY2(h->interaction()->messages.isEmpty(), qPrintable(h->interaction()->messages.value(0).text));
    // The user goes into the expectation as well, because clerk and viewer need not see the rows
    // admin sees. On a difference the statement is added to the failure text.
    const QString diff = differences(format->urADODataSet1, expectedRanking(m_company, conditions, user));
    QVERIFY2(diff.isEmpty(), qPrintable(diff + QStringLiteral("\nstatement: ") + format->joinedSQL()));
}

void TestRanking::unionAll_countsEqualBranches()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine, m_pgUp);
    // S06's sales and stock-cost branches are both (S06, 600, 1): a plain
    // UNION would keep one of them and rank S06 at 600.
    auto h = host(engine);
    QVERIFY(h);
    // Profit is the basis that reads both sales and stock costs. The bounds leave S06 alone, so
    // one row is expected.
    enter(h->form.get(), {1, quarterStart, quarterEnd, QStringLiteral("S06"), QStringLiteral("S06"), false, "10"});
    TRPBaseFmt *format = h->form->runReport();
    QVERIFY2(format, qPrintable(h->form->lastError()));
    TurADODataSet *rows = format->urADODataSet1;
    QCOMPARE(rows->recordCount(), 1);
    // 600 from the sales branch plus 600 from the stock-cost branch.
    QCOMPARE(rows->value(0, rows->fieldByName(QStringLiteral("KEA025A"))->index()).toDouble(), 1200.0);
}

void TestRanking::codeBounds_ignoreCase_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("basis");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    for (const char *engine : TestEngines::names)
        for (int basis = 0; basis < 3; ++basis) {
            // Both bounds are typed in lower case here, and in the next row just the first one, so
            // each bound has to be folded by itself.
            QTest::addRow("%s: %s: lower case", engine, qPrintable(bases[basis]))
                << QString::fromLatin1(engine) << basis << QStringLiteral("s02") << QStringLiteral("s06");
            QTest::addRow("%s: %s: mixed case", engine, qPrintable(bases[basis]))
                << QString::fromLatin1(engine) << basis << QStringLiteral("s02") << QStringLiteral("S06");
        }
}

void TestRanking::codeBounds_ignoreCase()
{
    QFETCH(QString, engine);
    QFETCH(int, basis);
    QFETCH(QString, first);
    QFETCH(QString, last);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    // Bounds typed in another case keep the rows of the upper-case bounds.
    auto h = host(engine);
    QVERIFY(h);
    // Runs the same form again with other bounds and copies the rows out, because the next run
    // replaces them. A run that fails gives an empty list.
    auto rows = [&](const QString &from, const QString &to) {
        enter(h->form.get(), {basis, quarterStart, quarterEnd, from, to, false, "10"});
        TRPBaseFmt *format = h->form->runReport();
        QList<Row> out;
        if (!format)
            return out;
        const TurADODataSet *data = format->urADODataSet1;
        // Reads the columns by position: code, name, value. The ranking test has checked them by
        // name.
        for (int r = 0; r < data->recordCount(); ++r)
            out.append({data->value(r, 0).toString(), data->value(r, 1).toString(), data->value(r, 2).toDouble()});
        return out;
    };
    const QList<Row> upper = rows(QStringLiteral("S02"), QStringLiteral("S06"));
    // Guards the comparison below: two failed or empty runs would otherwise agree with each other.
    QVERIFY2(upper.size() >= 2, qPrintable(describe(upper)));
    const QList<Row> typed = rows(first, last);
    QVERIFY2(h->interaction()->messages.isEmpty(), qPrintable(h->interaction()->messages.value(0).text));
    QString diff = Ranking::differences(typed, upper);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // The second comparison is against the fixture. It catches the case where both runs are wrong
    // in the same way.
    diff = Ranking::differences(typed, expectedRanking(m_company, {basis, quarterStart, quarterEnd, first, last, false, "10"},
                                                       QStringLiteral("admin")));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestRanking::statement_usesCoveringIndexes_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("basis");
    QTest::addColumn<QStringList>("tables");
    // The line tables each basis reads: amount takes JSKKEA and JSKKFA, quantity takes JSKLNA, and
    // profit takes all three.
    const QStringList amount{QStringLiteral("JSKKEA"), QStringLiteral("JSKKFA")};
    const QStringList stock{QStringLiteral("JSKLNA")};
    for (const char *engine : TestEngines::names) {
        const QString e = QString::fromLatin1(engine);
        QTest::addRow("%s: amount", engine) << e << 0 << amount;
        QTest::addRow("%s: profit", engine) << e << 1 << amount + stock;
        QTest::addRow("%s: quantity", engine) << e << 2 << stock;
    }
}

void TestRanking::statement_usesCoveringIndexes()
{
    QFETCH(QString, engine);
    QFETCH(int, basis);
    QFETCH(QStringList, tables);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    // Case-insensitive codes must not cost the indexes: every line table of
    // the statement is read from one of its covering indexes alone.
    auto h = host(engine);
    QVERIFY(h);
    // The report is run to obtain the statement it really sends; that text is then explained on
    // the test's own connection.
    enter(h->form.get(), {basis, quarterStart, quarterEnd, QStringLiteral("s02"), QStringLiteral("S06"), false, "10"});
    TRPBaseFmt *format = h->form->runReport();
    QVERIFY2(format, qPrintable(h->form->lastError()));
    const QString statement = format->joinedSQL();

    QSqlQuery q(check(engine)->connection());
    QStringList plan;
    if (TestEngines::isPostgres(engine)) {
        // The fixture is far too small for an index to pay; only whether one
        // can serve the statement is asked.
        QVERIFY(q.exec(QStringLiteral("set enable_seqscan = off")));
        // A bitmap scan visits the table's rows besides the index and would hide whether the index
        // alone is enough.
        QVERIFY(q.exec(QStringLiteral("set enable_bitmapscan = off")));
        // The outcome is kept and judged after the two resets. A check that failed here would
        // leave the function at once, with the settings still off on a connection that later tests
        // use.
        const bool explained = q.exec(QStringLiteral("explain ") + statement);
        while (explained && q.next())
            plan << q.value(0).toString();
        QVERIFY(q.exec(QStringLiteral("reset enable_seqscan")));
        QVERIFY(q.exec(QStringLiteral("reset enable_bitmapscan")));
        QVERIFY2(explained, qPrintable(q.lastError().text()));
    } else {
        QVERIFY2(q.exec(QStringLiteral("explain query plan ") + statement), qPrintable(q.lastError().text()));
        // SQLite returns a plan as id, parent, an unused number and the text of the step, so the
        // text is column 3.
        while (q.next())
            plan << q.value(3).toString();
    }
    const QString text = plan.join(u'\n');
    for (const QString &table : tables) {
        // The indexes are named after their table with an underscore behind it. PostgreSQL folds
        // unquoted names to lower case, SQLite keeps them as written: jskkea_ in one plan, JSKKEA_
        // in the other.
        const QString covering = TestEngines::isPostgres(engine)
                                     ? QStringLiteral("Index Only Scan using %1_").arg(table.toLower())
                                     : QStringLiteral("%1 USING COVERING INDEX %1_").arg(table);
        QVERIFY2(text.contains(covering), qPrintable(table + QStringLiteral(" not from a covering index:\n") + text));
    }
}

void TestRanking::salespersonBounds_arePlainValues_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    struct Bound {
        const char *name, *first, *last;
    };
    // Texts that would change the statement if they were put between quotes as they are. Taken as
    // plain values they are merely odd bounds, compared with the codes like S02 would be. The last
    // one tries a quote behind a backslash, which matters where the backslash escapes.
    const Bound bounds[] = {
        {"always-true first", "x' or '1'='1", ""},
        {"statement after the first", "a'; drop table QAVDBA; --", ""},
        {"always-true last", "", "S03' or '1'='1"},
        {"statement after the last", "S02", "S05'; drop table QAVDBA; --"},
        {"backslash before the quote", "S0\\' or 1=1 --", ""},
    };
    for (const char *engine : TestEngines::names)
        for (const Bound &b : bounds)
            QTest::addRow("%s: %s", engine, b.name)
                << QString::fromLatin1(engine) << QString::fromUtf8(b.first) << QString::fromUtf8(b.last);
}

void TestRanking::salespersonBounds_arePlainValues()
{
    QFETCH(QString, engine);
    QFETCH(QString, first);
    QFETCH(QString, last);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    auto h = host(engine);
    QVERIFY(h);
    // Each basis reads other tables, and the bounds have to hold in the statement of each.
    for (int basis = 0; basis < 3; ++basis) {
        const Conditions c{basis, {}, {}, first, last, false, "10"};
        enter(h->form.get(), c);
        TRPBaseFmt *format = h->form->runReport();
        QVERIFY2(format, qPrintable(h->form->lastError()));
        // The expectation compares the same odd texts with the codes in plain C++, so rows let
        // through by a changed condition show as a difference.
        const QString diff = differences(format->urADODataSet1, expectedRanking(m_company, c, QStringLiteral("admin")));
        QVERIFY2(diff.isEmpty(), qPrintable(bases[basis] + u' ' + diff));
        // The form must show the bounds exactly as typed, with no quotes doubled or removed.
        QCOMPARE(h->form->edEmployee01->Text(), first);
        QCOMPARE(h->form->edEmployee02->Text(), last);
    }
    QSqlQuery q(check(engine)->connection());
    QVERIFY2(q.exec(QStringLiteral("select count(*) from QAVDBA")) && q.next(), "QAVDBA is still there");
    // The table still holds one row per employee of the fixture, so neither of the drop statements
    // was carried out and no rows were lost.
    QCOMPARE(q.value(0).toInt(), int(m_company.employees.size()));
}

void TestRanking::refusedConditions_keepEntries_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("endText");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("code");
    for (const char *engine : TestEngines::names) {
        const QString e = QString::fromLatin1(engine);
        // Months 13 and 00 lie just outside the valid range on either side. Both bounds report the
        // same code, and a bad count has a code of its own.
        QTest::addRow("%s: start month 13", engine) << e << "2025/13" << "2025/03" << "3" << "200241000";
        QTest::addRow("%s: end month 00", engine) << e << "2025/01" << "2025/00" << "3" << "200241000";
        QTest::addRow("%s: top 5x", engine) << e << "2025/01" << "2025/03" << "5x" << "200241010";
        QTest::addRow("%s: top -1", engine) << e << "2025/01" << "2025/03" << "-1" << "200241010";
    }
}

void TestRanking::refusedConditions_keepEntries()
{
    QFETCH(QString, engine);
    QFETCH(QString, startText);
    QFETCH(QString, endText);
    QFETCH(QString, top);
    QFETCH(QString, code);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    auto h = host(engine);
    QVERIFY(h);
    Toptvedrin4 *form = h->form.get();
    enter(form, {1, {}, {}, QStringLiteral("S02"), QStringLiteral("S06"), true, top});
    // Set directly and not through enter, which expects months without a slash: 2025/13 would come
    // out as 2025//13.
    form->edYM01->setText(startText);
    form->edYM02->setText(endText);
    // A refusal has to come before any statement is made, with a single message, and must leave
    // the entries for the user to mend.
    QVERIFY(!form->runReport());
    QCOMPARE(form->lastRunStatus(), TRPBaseOpt::RunStatus::Refused);
    QVERIFY2(!form->currentFormat(), "no statement was made");
    QCOMPARE(h->interaction()->messages.size(), 1);
    QCOMPARE(h->interaction()->messages.first().code, code);
    QCOMPARE(form->edYM01->Text(), startText);
    QCOMPARE(form->edYM02->Text(), endText);
    QCOMPARE(form->spTop->Text(), top);
    QCOMPARE(form->edEmployee01->Text(), QStringLiteral("S02"));
    QCOMPARE(form->rgOrder->ItemIndex(), 1);

    // Mended, the same form runs.
    enter(form, {1, quarterStart, quarterEnd, QStringLiteral("S02"), QStringLiteral("S06"), true, "3"});
    TRPBaseFmt *format = form->runReport();
    QVERIFY2(format, qPrintable(form->lastError()));
    const QString diff = differences(
        format->urADODataSet1,
        expectedRanking(m_company, {1, quarterStart, quarterEnd, QStringLiteral("S02"), QStringLiteral("S06"), true, "3"},
                        QStringLiteral("admin")));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestRanking::failingStatement_showsDatabaseText()
{
    QFETCH(QString, engine);
    SKIP_WITHOUT_PG(engine, m_pgUp);

    // A scratch company whose return table is gone: the amount statement fails.
    QString scratch, error;
    if (TestEngines::isPostgres(engine)) {
        QSqlQuery q(m_pgCheck.connection());
        QVERIFY2(q.exec(QStringLiteral("create database rpscratch")), qPrintable(q.lastError().text()));
        scratch = m_pg.target();
        // The slash is part of the text replaced, so that the database's name is changed and not
        // an equal word elsewhere in the target.
        scratch.replace(QStringLiteral("/") + m_pg.databaseName(), QStringLiteral("/rpscratch"));
        CompanyDb db;
        QVERIFY2(db.open(*DbTarget::parse(scratch, &error), QString(), &error), qPrintable(error));
        QVERIFY2(load(db.connection(), m_company, true, &error), qPrintable(error));
        // The table goes after the load and before the host signs in, so the form meets a company
        // that lacks it from the start.
        QVERIFY2(db.exec(QStringLiteral("drop table JSKKFA"), &error), qPrintable(error));
    } else {
        scratch = m_dir.filePath(QStringLiteral("scratch.db"));
        // A copy, because the other tests still need the shared file with its tables complete.
        QVERIFY(QFile::copy(m_sqliteFile, scratch));
        CompanyDb db;
        QVERIFY2(db.open(*DbTarget::parse(scratch, &error), QString(), &error), qPrintable(error));
        QVERIFY2(db.exec(QStringLiteral("drop table JSKKFA"), &error), qPrintable(error));
    }
    // Calls startHost and not host(), which knows just the two regular databases.
    auto h = startHost(scratch, QStringLiteral("admin"), &error);
    QVERIFY2(h, qPrintable(error));
    Toptvedrin4 *form = h->form.get();
    const Conditions c{0, quarterStart, quarterEnd, QStringLiteral("S01"), QStringLiteral("S07"), true, "3"};
    enter(form, c);
    QVERIFY(!form->runReport());
    // Told apart from Refused: the conditions were fine and the database was asked.
    QCOMPARE(form->lastRunStatus(), TRPBaseOpt::RunStatus::DatabaseFailed);
    // The engines word a missing table differently. Its name is compared without regard to case,
    // as PostgreSQL reports it in lower case.
    const QString engineText = TestEngines::isPostgres(engine) ? QStringLiteral("does not exist")
                                                               : QStringLiteral("no such table");
    QVERIFY2(form->lastError().contains(engineText) && form->lastError().contains(QLatin1String("jskkfa"), Qt::CaseInsensitive),
             qPrintable(form->lastError()));
    QCOMPARE(h->interaction()->messages.size(), 1);
    // The user sees the database's own text in the message, not merely that the run failed.
    QVERIFY2(h->interaction()->messages.first().text.contains(form->lastError()),
             qPrintable(h->interaction()->messages.first().text));
    // A failed run keeps the entries just as a refused one does.
    QCOMPARE(form->edYM01->Text(), QStringLiteral("2025/01"));
    QCOMPARE(form->edEmployee02->Text(), QStringLiteral("S07"));
    QCOMPARE(form->spTop->Text(), QStringLiteral("3"));

    // The quantity statement reads no return table: the form goes on working.
    form->rgOrder->setItemIndex(2);
    TRPBaseFmt *format = form->runReport();
    QVERIFY2(format, qPrintable(form->lastError()));
    // The same conditions with the basis changed to match the radio group, as the expectation must
    // be for the run just made.
    Conditions quantity = c;
    quantity.basis = 2;
    const QString diff = differences(format->urADODataSet1, expectedRanking(m_company, quantity, QStringLiteral("admin")));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_MAIN(TestRanking)
#include "tst_ranking.moc"
