// The grid compared with another period, on a company where every answer is
// known: ties in both periods, a salesperson new this period, one who fell
// out of the top N, a previous value of 0 and a negative one. Previous ranks
// and movements are checked against the ranking's loop oracle, ranked here
// with loops of the test's own; the compared months are written out by hand.
// On SQLite and on a throw-away PostgreSQL server; the run command's
// --compare at the end.

#include "chart/olapview.h"
#include "condition/vedrin4o.h"
#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "grid/grid.h"
#include "support/childprocess.h"
#include "support/engines.h"
#include "support/formhost.h"
#include "support/pgserver.h"
#include "support/rankingfixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Ranking;

namespace {

// Amounts by quarter (S01 sells for D02, the rest for D01; the clerk sees D01):
//            2024 Q4 (2024/10..12)          2025 Q1 (2025/01..03)
//   S01      500 (200 in Oct, 300 in Dec)    400 (Jan)
//   S04      350 (Nov)                       100 (Feb)
//   S02      300 (Oct)                       600 (Jan 250, Mar 350)
//   S03      300 (Dec)                       400 (Feb)
//   S05        0 (sold 100, returned 100)    150 (Jan)
//   S06      -50 (a return only)             -20 (a return only)
//   S07        - (a line on 2024/09/30)      250 (Mar)
// Nothing in 2024 Q1, so "a year earlier" of 2025 Q1 has no rows.
Company compareCompany()
{
    // S01 is both placed in D02 and sells there, so for the clerk the whole line is gone and
    // everyone's rank shifts: then S04 is first, and S02 and S03 share second.
    Company c;
    c.employees = {{"S01", "王一", "D02"}, {"S02", "李二", "D01"}, {"S03", "张三", "D01"}, {"S04", "刘四", "D01"},
                   {"S05", "陈五", "D01"}, {"S06", "杨六", "D01"}, {"S07", "赵七", "D01"}};
    // The dates sit on the edges of the quarters. A07 is one day before 2024/10/01 and at 999
    // would put S07 first in the previous quarter if the lower bound slipped; B07 on 2025/03/31
    // must still count. Changing an amount here changes the totals of 1400 and 1880 and the
    // figures written out in the tests below.
    c.sales = {
        {"A01", 1, "20241005", "D02", "C01", "S01", 200}, {"A02", 1, "20241210", "D02", "C01", "S01", 300},
        {"A03", 1, "20241115", "D01", "C01", "S04", 350}, {"A04", 1, "20241020", "D01", "C02", "S02", 300},
        {"A05", 1, "20241201", "D01", "C02", "S03", 300}, {"A06", 1, "20241103", "D01", "C03", "S05", 100},
        {"A07", 1, "20240930", "D01", "C03", "S07", 999},
        {"B01", 1, "20250110", "D02", "C01", "S01", 400}, {"B02", 1, "20250212", "D01", "C01", "S04", 100},
        {"B03", 1, "20250105", "D01", "C02", "S02", 250}, {"B04", 1, "20250320", "D01", "C02", "S02", 350},
        {"B05", 1, "20250214", "D01", "C02", "S03", 400}, {"B06", 1, "20250118", "D01", "C03", "S05", 150},
        {"B07", 1, "20250331", "D01", "C03", "S07", 250},
    };
    // R01 cancels A06 exactly, so S05 has a row then with the value 0, while S07 has no row at
    // all. Both read 0 as the previous value, but only S07 may be called new.
    c.returns = {
        {"R01", 1, "20241120", "D01", "C03", "S05", 100}, {"R02", 1, "20241215", "D01", "C03", "S06", 50},
        {"R03", 1, "20250201", "D01", "C03", "S06", 20},
    };
    c.users = {{"admin", "管理员", 0x7F, true}, {"clerk", "文员", 0x7F, false}};
    c.grants = {{"clerk", "JSKKEA", "KEA004", "D01"}, {"clerk", "JSKKFA", "KFA004", "D01"},
                {"clerk", "JSKLNA", "LNA018", "D01"}};
    c.params = {{"CAA006", "F"}, {"CAA010", "2"}, {"CAA013", "2"}, {"COMPANYNAME", "测试公司"}};
    return c;
}

// One signed-in session with the report form opened on it. The form is built on a pointer to the
// base's owner, so it must not outlive the base.
struct Host
{
    std::unique_ptr<FormHost> base;
    std::unique_ptr<Toptvedrin4> form;   // after the host, so it goes first
};

// Expected words go through the same translation context as the grid's own, so a check holds
// whatever language is loaded. The context name and the source text must match the grid's exactly,
// or the lookup just returns the source.
QString gridText(const char *source)
{
    return QCoreApplication::translate("TRPBaseGrid", source);
}

// Dense ranks, largest first, of values to the cent: the oracle's own loops.
QHash<QString, int> denseRanksOf(const QList<Row> &rows)
{
    // Values become whole cents before they are compared, so sums that differ only in
    // floating-point noise count as one tie. The rank is the position among the distinct values
    // plus one: 500, 350, 300, 300, 0, -50 gives 1, 2, 3, 3, 4, 5.
    QList<double> distinct;
    for (const Row &r : rows) {
        const double cents = std::round(r.value * 100);
        if (!distinct.contains(cents))
            distinct << cents;
    }
    std::sort(distinct.begin(), distinct.end(), std::greater<>());
    QHash<QString, int> ranks;
    for (const Row &r : rows)
        ranks.insert(r.code, int(distinct.indexOf(std::round(r.value * 100))) + 1);
    return ranks;
}

// Movement is the old rank minus the new one, so a positive number is a climb: S02 goes from 3 to
// 1, "up 2", and S01 from 1 to 2, "down 1". The code must be present in the ranks of now; a
// missing one would read as rank 0 and look like a climb.
QString expectedMovement(const QHash<QString, int> &now, const QHash<QString, int> &then, const QString &code)
{
    if (!then.contains(code))
        return gridText("new");
    const int d = then.value(code) - now.value(code);
    return d > 0 ? gridText("up %1").arg(d) : d < 0 ? gridText("down %1").arg(-d) : gridText("unchanged");
}

QVariant cell(const TurADODataSet *ds, int row, const char *field)
{
    const TField *f = ds->findField(QString::fromLatin1(field));
    return f ? ds->value(row, f->index()) : QVariant();
}

} // namespace

// The test data is loaded once per engine in initTestCase(); each test then opens a host of its
// own with start(), sets conditions, opens the grid or chart and compares. Only the oracle test
// runs on both engines, the others use the SQLite file.
class TestCompare : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_db;
    PgServer m_pg;
    // Becomes true only after the server has started and the company is loaded; the PostgreSQL
    // rows are skipped until then.
    bool m_pgUp = false;
    Company m_company = compareCompany();

    QString target(const QString &engine) const { return TestEngines::isPostgres(engine) ? m_pg.target() : m_db; }

    // Signs in and starts the form, ready for setConditions(). The fellOut argument decides
    // whether the grid lists those who dropped out of the top N, and it has to be settled here
    // because the settings are handed over at sign-in.
    std::unique_ptr<Host> start(const QString &engine, const QString &user, bool fellOut = false)
    {
        HostSettings settings;
        settings.useConditionStore = false;
        settings.compareFellOut = fellOut;
        auto h = std::make_unique<Host>();
        QString error;
        h->base = FormHost::signIn(target(engine), user, settings, &error, fixturePassword());
        // QVERIFY cannot be used here: it leaves with a plain return, which does not compile in a
        // function that returns a value. qFatal ends the whole run instead.
        if (!h->base)
            qFatal("no host: %s", qPrintable(error));
        h->form = std::make_unique<Toptvedrin4>(&h->base->owner);
        if (!h->form->Start())
            qFatal("the form did not start");
        // Chosen after Start(), so the choice does not depend on what starting the form left
        // behind. The row orders expected below count on it.
        h->form->rgOrder->setItemIndex(0);
        return h;
    }

    // Months are written as the form takes them, "2025/01", and an empty top means no cut. The
    // number box still gets a 10 then, but the check box is what switches the cut on. Call it
    // before the grid or chart is opened.
    static void setConditions(Host &h, const QString &from, const QString &to, const QString &top)
    {
        h.form->edYM01->setText(from);
        h.form->edYM02->setText(to);
        h.form->chkShow->setChecked(!top.isEmpty());
        h.form->spTop->setText(top.isEmpty() ? QStringLiteral("10") : top);
    }

private slots:
    void initTestCase()
    {
        // Sends the standard settings and data locations to test folders, so a run leaves the
        // user's own files alone. It comes first, before anything can ask for such a path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("compare.db"));
        QVERIFY(makeSqliteFile(m_db, m_company));
        // No server installed is a normal case: the SQLite tests go on and the PostgreSQL rows are
        // skipped. A server that is installed but does not start or load is a failure.
        if (!PgServer::installed())
            return;
        QString error;
        QVERIFY2(m_pg.start(&error), qPrintable(error));
        CompanyDb db;
        QVERIFY2(db.open(*DbTarget::parse(m_pg.target(), &error), QString(), &error), qPrintable(error));
        QVERIFY2(load(db.connection(), m_company, true, &error), qPrintable(error));
        // The last step on purpose: a failed check above returns early and leaves the flag false.
        m_pgUp = true;
    }
    void cleanupTestCase() { m_pg.stop(); }

    // Every row's previous value, change, change %, previous rank and
    // movement, and those who fell out of the top N, against the oracle
    // over both periods (the compared months given by hand).
    void comparison_matchesOracle_data()
    {
        // The values streamed in the lambda below must follow this order and these types. The
        // engine column is not among them, since addRows() deals with the engines; the kind is
        // stored as an int and turned back into a ComparePeriod in the test.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("top");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("thenFrom");
        QTest::addColumn<QString>("thenTo");
        const auto add = [](const char *name, const char *user, const char *from, const char *to, const char *top,
                            ComparePeriod kind, const char *thenFrom, const char *thenTo) {
            TestEngines::addRows(name, [=](QTestData &row) {
                row << QString::fromLatin1(user) << QString::fromLatin1(from) << QString::fromLatin1(to)
                    << QString::fromLatin1(top) << int(kind) << QString::fromLatin1(thenFrom)
                    << QString::fromLatin1(thenTo);
            });
        };
        add("quarter, previous, everyone", "admin", "2025/01", "2025/03", "", ComparePeriod::Previous, "202410", "202412");
        add("quarter, previous, top 3 (a tie at the cut then)", "admin", "2025/01", "2025/03", "3",
            ComparePeriod::Previous, "202410", "202412");
        add("quarter, previous, top 2 (a tie at the cut now)", "admin", "2025/01", "2025/03", "2",
            ComparePeriod::Previous, "202410", "202412");
        // Two months shift back by two: 2024/12..2025/01 becomes 2024/10..2024/11. The periods
        // cover parts of both quarters, so the table at the top does not apply: S01 has 300 + 400
        // = 700 now and 200 then.
        add("across the year's end", "admin", "2024/12", "2025/01", "", ComparePeriod::Previous, "202410", "202411");
        add("a year earlier, no rows then", "admin", "2025/01", "2025/03", "", ComparePeriod::Year, "202401", "202403");
        // The company has no sales in 2025/12 or 2026/01, so this row checks the shifted months
        // and a grid without ranking rows. Each bound keeps its month and loses one year.
        add("a year earlier, across the year's end", "admin", "2025/12", "2026/01", "", ComparePeriod::Year, "202412",
            "202501");
        add("clerk, previous, top 3", "clerk", "2025/01", "2025/03", "3", ComparePeriod::Previous, "202410", "202412");
    }

    void comparison_matchesOracle()
    {
        QFETCH(QString, engine);
        // Comes before any host is started, as start() would end the whole run if the server were
        // missing.
        SKIP_WITHOUT_PG(engine, m_pgUp);
        QFETCH(QString, user);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, top);
        QFETCH(int, kind);
        QFETCH(QString, thenFrom);
        QFETCH(QString, thenTo);
        auto h = start(engine, user, true);
        setConditions(*h, from, to, top);
        h->form->setComparison(ComparePeriod(kind));
        TRPBaseGrid *grid = h->form->openGrid();
        QVERIFY2(grid, qPrintable(h->form->lastError()));
        QCOMPARE(grid->comparison().from, thenFrom);
        QCOMPARE(grid->comparison().to, thenTo);

        // The oracle takes months as six digits, so the slash is removed: "2025/01" becomes
        // "202501".
        Conditions now;
        now.startYM = QString(from).remove(u'/');
        now.endYM = QString(to).remove(u'/');
        now.topOn = !top.isEmpty();
        now.top = top;
        Conditions then = now;
        then.startYM = thenFrom;
        then.endYM = thenTo;
        // Previous values and ranks are looked up among everyone of that period. With the cut left
        // on, S04 (350 then, 100 now) would be in the old list, but somebody below the old cut and
        // shown now would wrongly count as new.
        then.topOn = false;
        const QList<Row> nowRows = expectedRanking(m_company, now, user);
        const QList<Row> thenRows = expectedRanking(m_company, then, user);
        // Ranked over everyone now, as the ranking ranks; the rows shown are its top.
        Conditions everyoneNow = now;
        everyoneNow.topOn = false;
        const QHash<QString, int> nowRanks = denseRanksOf(expectedRanking(m_company, everyoneNow, user));
        const QHash<QString, int> thenRanks = denseRanksOf(thenRows);
        QHash<QString, double> thenValues;
        for (const Row &r : thenRows)
            thenValues.insert(r.code, r.value);

        const TurADODataSet *ds = grid->adsMain;
        // Fallen-out rows are appended after the ranking, so the record count less their number is
        // the ranking itself. The loops below rely on the same split.
        QCOMPARE(ds->recordCount() - grid->fellOutRows(), int(nowRows.size()));
        QSet<QString> shown;
        for (int r = 0; r < ds->recordCount() - grid->fellOutRows(); ++r) {
            const QString code = cell(ds, r, "KEA006").toString();
            shown.insert(code);
            const double value = cell(ds, r, "KEA025A").toDouble();
            // Somebody without a row then is expected to show 0, so S07's change is the full 250.
            const double before = thenValues.value(code, 0);
            const QString at = code + QStringLiteral(": ");
            QVERIFY2(CompareFloat(cell(ds, r, "PrevValue").toDouble(), before) == 0, qPrintable(at + QString::number(before)));
            QVERIFY2(CompareFloat(cell(ds, r, "PrevChange").toDouble(), value - before) == 0, qPrintable(at));
            const QVariant percent = cell(ds, r, "PrevChangePercent");
            // There is no percentage of 0, so the cell must be null, as for S05. Otherwise the
            // divisor is the absolute value, which keeps the sign of the change: S06 goes from -50
            // to -20, a change of 30, and 30 / 50 gives +60 %.
            if (before == 0)
                QVERIFY2(percent.isNull(), qPrintable(at + percent.toString()));
            else
                QVERIFY2(std::abs(percent.toDouble() - (value - before) / std::abs(before) * 100) < 1e-9,
                         qPrintable(at + percent.toString()));
            // Ranks start at 1, so 0 can stand for "no rank" on both sides: a null cell must go
            // with a code missing from the old ranks.
            const QVariant rank = cell(ds, r, "PrevRank");
            QCOMPARE(rank.isNull() ? 0 : rank.toInt(), thenRanks.value(code, 0));
            QCOMPARE(cell(ds, r, "PrevMovement").toString(), expectedMovement(nowRanks, thenRanks, code));
        }
        // Those of the previous top N not shown now, in their old order.
        QStringList fellOut;
        // Without a cut nobody can fall out, so the list stays empty and the grid must add no
        // rows, though the setting is on. With the top 3 for admin, the old top holds S04, which
        // is not shown now, so it is the one listed.
        if (now.topOn) {
            Conditions thenTop = then;
            thenTop.topOn = true;
            for (const Row &r : expectedRanking(m_company, thenTop, user))
                if (!shown.contains(r.code))
                    fellOut << r.code;
        }
        QStringList listed;
        for (int r = ds->recordCount() - grid->fellOutRows(); r < ds->recordCount(); ++r) {
            listed << cell(ds, r, "KEA006").toString();
            QCOMPARE(cell(ds, r, "PrevMovement").toString(), gridText("fell out"));
            // The row is there for its previous figures; the current amount stays empty, even
            // though S04 did sell 100 in this period.
            QVERIFY(cell(ds, r, "KEA025A").isNull());
        }
        QCOMPARE(listed, fellOut);
    }

    // The peers' fault, written out: with the top 3 cut, S04 (second then,
    // 100 now) is not shown, yet S02 and S03 were third then, not second.
    void topCut_ranksPreviousOverEveryone()
    {
        auto h = start(QStringLiteral("sqlite"), QStringLiteral("admin"), true);
        setConditions(*h, QStringLiteral("2025/01"), QStringLiteral("2025/03"), QStringLiteral("3"));
        h->form->setComparison(ComparePeriod::Previous);
        TRPBaseGrid *grid = h->form->openGrid();
        QVERIFY(grid);
        const TurADODataSet *ds = grid->adsMain;
        QStringList got;
        for (int r = 0; r < ds->recordCount(); ++r)
            got << QStringLiteral("%1 %2 %3").arg(cell(ds, r, "KEA006").toString(), cell(ds, r, "PrevRank").toString(),
                                                  cell(ds, r, "PrevMovement").toString());
        // Now 600, 400, 400 gives ranks 1, 2, 2; then S01 had 500, S04 350, and S02 and S03 300,
        // which gives 1, 2, 3, 3. So S02 moves 3 to 1, S01 1 to 2 and S03 3 to 2. S04 keeps its
        // old rank of 2 and comes after the ranking.
        QCOMPARE(got, (QStringList{QStringLiteral("S02 3 ") + gridText("up %1").arg(2),
                                   QStringLiteral("S01 1 ") + gridText("down %1").arg(1),
                                   QStringLiteral("S03 3 ") + gridText("up %1").arg(1),
                                   QStringLiteral("S04 2 ") + gridText("fell out")}));
        // Listed, not ranked: the footer counts the three, the fallen-out stays last.
        QVERIFY2(grid->footerText().contains(gridText("Rows: %1").arg(3)), qPrintable(grid->footerText()));
        // Sorting downwards on the first column would move an ordinary row, so it shows that the
        // listed row is held at the end. The sheet is taken after the sort, to read the rows in
        // their new order.
        grid->gdMain->table()->sortByColumn(0, Qt::DescendingOrder);
        const GridSheet sh = grid->sheet();
        int codeAt = -1;
        // The column is found by its field name, so the check does not depend on where the code
        // column stands.
        for (int c = 0; c < sh.columns.size(); ++c)
            if (sh.columns.at(c).fieldName == QLatin1String("KEA006"))
                codeAt = c;
        QCOMPARE(sh.cell(sh.rowCount - 1, codeAt).text, QStringLiteral("S04"));
        // The menu's None takes the columns and the listed row off again.
        QString error;
        QVERIFY2(grid->setComparison(ComparePeriod::None, &error), qPrintable(error));
        // Four rows become three. The dataset pointer was taken before the change and is used
        // again, so the grid must keep the same dataset object when the comparison is switched.
        QCOMPARE(ds->recordCount(), 3);
        QVERIFY(!ds->findField(QStringLiteral("PrevRank")));
    }

    // The share columns and the comparison live side by side: the others
    // row gets the previous period's rest.
    void withOthersRow_previousRestOfTheWhole()
    {
        auto h = start(QStringLiteral("sqlite"), QStringLiteral("admin"));
        setConditions(*h, QStringLiteral("2025/01"), QStringLiteral("2025/03"), QStringLiteral("3"));
        TRPBaseGrid *grid = h->form->openGrid();
        QVERIFY(grid);
        QString error;
        // Here the comparison is switched on in an open grid, not on the form beforehand, and the
        // share columns follow. The second step must keep the comparison's columns and fill them
        // for the row it adds.
        QVERIFY2(grid->setComparison(ComparePeriod::Previous, &error), qPrintable(error));
        GridShareColumns share;
        share.others = true;
        share.cumulative = true;
        QVERIFY2(grid->setShareColumns(share, &error), qPrintable(error));
        const TurADODataSet *ds = grid->adsMain;
        const int others = grid->othersRow();
        QVERIFY(others >= 0);
        // Then everyone 1400, of whom S02, S01, S03 1100; now the rest is 480.
        QCOMPARE(cell(ds, others, "PrevValue").toDouble(), 300.0);
        // Everyone now is 1880 and the three shown make 600 + 400 + 400 = 1400, so 480 is left.
        // The change is 480 - 300 = 180, and a sum of several people has no rank.
        QCOMPARE(cell(ds, others, "KEA025A").toDouble(), 480.0);
        QCOMPARE(cell(ds, others, "PrevChange").toDouble(), 180.0);
        QVERIFY(cell(ds, others, "PrevRank").isNull());
        QVERIFY(ds->findField(QStringLiteral("CumulativePercent")));
    }

    // Without both bounds there is no period to shift: said, and the rows
    // stand as they are.
    void missingBound_unavailableAndSaid()
    {
        auto h = start(QStringLiteral("sqlite"), QStringLiteral("admin"));
        // The second argument is the lower bound, the third the upper one; only the upper is left
        // empty.
        setConditions(*h, QStringLiteral("2025/01"), QString(), QString());
        h->form->setComparison(ComparePeriod::Previous);
        TRPBaseGrid *grid = h->form->openGrid();
        QVERIFY(grid);
        // The grid still opens. The request is dropped rather than half applied: no period is set,
        // no column is added, the grid reports the comparison as unavailable and the host's
        // message list holds the reason.
        QVERIFY(grid->comparison().isNull());
        QVERIFY(grid->comparisonUnavailable());
        QVERIFY(!grid->adsMain->findField(QStringLiteral("PrevValue")));
        QVERIFY(!h->base->ui->messages.isEmpty());
        const QString said = h->base->ui->messages.last().text;
        QVERIFY2(said.contains(QCoreApplication::translate("PeriodComparison", "A comparison needs both bounds of the period.")),
                 qPrintable(said));
    }

    // The chart's second series: each bar's value then, 0 for the new one.
    void chart_secondSeriesByBar()
    {
        auto h = start(QStringLiteral("sqlite"), QStringLiteral("admin"));
        setConditions(*h, QStringLiteral("2025/01"), QStringLiteral("2025/03"), QString());
        QStringList labels;
        QList<double> then;
        // DoChart() shows a dialog, and this hook runs while it is open, so it must be set first.
        // Labels and values are copied out for the checks after the call. A QVERIFY that fails in
        // here leaves only the lambda, not the test.
        h->base->ui->onModal = [&](QDialog *dialog) {
            auto *view = qobject_cast<TfrmOLAPView *>(dialog);
            QVERIFY(view);
            QString error;
            bool unavailable = false;
            QVERIFY2(view->setComparison(ComparePeriod::Previous, &error, &unavailable), qPrintable(error));
            labels = view->barLabels();
            then = view->previousValues();
        };
        h->form->DoChart();
        // Largest first: 600, 400, 400, 250, 150, 100, -20, with S01 before S03 in the tie. The
        // expected list is cut to the number of bars, so this line checks names and order, not how
        // many there are.
        QCOMPARE(labels, (QStringList{QStringLiteral("李二"), QStringLiteral("王一"), QStringLiteral("张三"),
                                      QStringLiteral("赵七"), QStringLiteral("陈五"), QStringLiteral("刘四"),
                                      QStringLiteral("杨六")}).mid(0, labels.size()));
        QCOMPARE(then.size(), labels.size());
        QHash<QString, double> byName;
        for (int i = 0; i < labels.size(); ++i)
            byName.insert(labels.at(i), then.at(i));
        // A name without a bar would read as 0.0, so the 300 and the -50 also prove that their
        // bars exist. The -50 belongs to the last of the seven, which means the whole list was
        // charted.
        QCOMPARE(byName.value(QStringLiteral("李二")), 300.0);
        QCOMPARE(byName.value(QStringLiteral("赵七")), 0.0);
        QCOMPARE(byName.value(QStringLiteral("杨六")), -50.0);
    }

    // The run command: the columns in the grid's CSV, a period without an
    // end refused by the report with no file, an unknown choice a usage error.
    void runCommand_compare()
    {
        const QString csv = m_dir.filePath(QStringLiteral("compare.csv"));
        // Shared by the three runs, which add the upper month and the comparison themselves. The
        // file is the SQLite one filled in initTestCase().
        const QStringList base{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                               QStringLiteral("--user"), QStringLiteral("admin"),
                               QStringLiteral("--set"), QStringLiteral("edYM01.Text=2025/01"),
                               QStringLiteral("--set"), QStringLiteral("chkShow.checked=false"),
                               QStringLiteral("--grid-csv"), csv};
        const QProcessEnvironment env = reporthostEnvironment(fixturePassword(), m_dir.path());
        Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST),
                             base + QStringList{QStringLiteral("--set"), QStringLiteral("edYM02.Text=2025/03"),
                                                QStringLiteral("--compare"), QStringLiteral("previous")},
                             env);
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        QVERIFY2(lines.at(0).trimmed().endsWith(",Previous value,Change,Change %,Previous rank,Movement"),
                 lines.at(0).constData());
        // The row by hand: 600 of 1880 is 31.91 %, the previous value is 300, the change 300 or
        // 100 %, the old rank 3 and the new one 1, hence "up 2".
        QCOMPARE(lines.at(1).trimmed(), QByteArray("1,S02,李二,600.00,31.91,300.00,300.00,100.00,3,up 2"));
        // The file has to go before the next runs, or the checks that none was written would find
        // this one.
        QVERIFY(QFile::remove(csv));

        o = runToEnd(QStringLiteral(RP_REPORTHOST),
                     base + QStringList{QStringLiteral("--set"), QStringLiteral("edYM02.Text="),
                                        QStringLiteral("--compare"), QStringLiteral("year")},
                     env);
        // The exit codes tell the two refusals apart: 1 when the report itself declines, 2 when
        // the command line is wrong.
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("both bounds of the period")), qPrintable(o.err));
        QVERIFY(!QFile::exists(csv));

        o = runToEnd(QStringLiteral(RP_REPORTHOST), base + QStringList{QStringLiteral("--compare"), QStringLiteral("last")}, env);
        QCOMPARE(o.exitCode, 2);
        QVERIFY(!QFile::exists(csv));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included below it.
QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
