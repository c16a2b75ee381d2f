// The grid's share columns on a company where every answer is worked out by
// hand: the cumulative share in row order, its A/B/C class against the
// limits, the others row that brings a top-N cut back to the company's
// whole (under the user's rights), the outputs as they were with all off,
// and the run command's --grid-columns.

#include "condition/vedrin4o.h"
#include "data/dataset.h"
#include "grid/grid.h"
#include "forms/gridhost.h"
#include "grid/gridexport.h"
#include "report/report.h"
#include "support/childprocess.h"
#include "support/formhost.h"
#include "support/rankingfixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Ranking;

namespace {

// January 2025, amounts: S01 550, S02 140, S03 110, S04 75, S05 75 (a tie),
// S06 50; 1000 in all. S01 sells for department D02, the others for D01; the
// clerk sees D01 only (450 in all).
Company shareCompany()
{
    // S02's 140 is spread over two lines of one order, 100 and 40, so a report that took single
    // lines for salespeople would show seven rows. The 9999 in February would swamp every share if
    // the month bounds were not applied.
    Company c;
    c.employees = {{"S01", "王一", "D02"}, {"S02", "李二", "D01"}, {"S03", "张三", "D01"},
                   {"S04", "刘四", "D01"}, {"S05", "陈五", "D01"}, {"S06", "杨六", "D01"}};
    c.sales = {
        {"XS001", 1, "20250105", "D02", "C01", "S01", 550},
        {"XS002", 1, "20250106", "D01", "C01", "S02", 100},
        {"XS002", 2, "20250106", "D01", "C01", "S02", 40},
        {"XS003", 1, "20250107", "D01", "C02", "S03", 110},
        {"XS004", 1, "20250108", "D01", "C02", "S04", 75},
        {"XS005", 1, "20250109", "D01", "C03", "S05", 75},
        {"XS006", 1, "20250110", "D01", "C03", "S06", 50},
        {"XS007", 1, "20250201", "D01", "C03", "S06", 9999},   // outside the month
    };
    c.users = {{"admin", "管理员", 0x7F, true}, {"clerk", "文员", 0x7F, false}};
    // The grant names D01 once for each of the three line tables. S01's 550 was sold for D02, so
    // the clerk's whole is 1000 - 550 = 450, and S02 leads the clerk's ranking.
    c.grants = {{"clerk", "JSKKEA", "KEA004", "D01"}, {"clerk", "JSKKFA", "KFA004", "D01"},
                {"clerk", "JSKLNA", "LNA018", "D01"}};
    c.params = {{"CAA006", "F"}, {"CAA010", "2"}, {"CAA013", "2"}, {"COMPANYNAME", "测试公司"}};
    return c;
}

// A signed-in session and its condition form. The form is built on base's owner, so base is filled
// first.
struct Host
{
    std::unique_ptr<FormHost> base;
    std::unique_ptr<Toptvedrin4> form;   // after the host, so it goes first
};

// Signs in, starts the form and sets the conditions common to all tests: January 2025, ranked by
// amount. Share limits go in through settings, which the caller must fill beforehand. A failure
// ends the program with qFatal, because a QVERIFY cannot return from a function that has a result.
std::unique_ptr<Host> startHost(const QString &db, const QString &user, HostSettings settings = HostSettings())
{
    settings.useConditionStore = false;
    auto h = std::make_unique<Host>();
    QString error;
    h->base = FormHost::signIn(db, user, settings, &error, fixturePassword());
    if (!h->base)
        qFatal("no host: %s", qPrintable(error));
    h->form = std::make_unique<Toptvedrin4>(&h->base->owner);
    if (!h->form->Start())
        qFatal("the form did not start");
    // Both bounds name the same month, which keeps the 9999 of February out.
    h->form->edYM01->setText(QStringLiteral("2025/01"));
    h->form->edYM02->setText(QStringLiteral("2025/01"));
    h->form->rgOrder->setItemIndex(0);
    return h;
}

// Sets the cut and opens the grid as the window would. With topOn false the number has no effect:
// the tests pass "10" and "3" and still get all six rows. Use the grid only while h lives.
TRPBaseGrid *openGrid(Host &h, bool topOn, const QString &top)
{
    h.form->chkShow->setChecked(topOn);
    h.form->spTop->setText(top);
    TRPBaseGrid *grid = h.form->openGrid();
    if (!grid)
        qFatal("no grid: %s", qPrintable(h.form->lastError()));
    return grid;
}

// Exports into memory, so that tests can compare whole files byte for byte or pick single lines.
QByteArray csvOf(const TRPBaseGrid *grid)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    QString error;
    if (!grid->exportCsv(&b, &error))
        qFatal("csv: %s", qPrintable(error));
    return b.data();
}

// Looks the text up in the grid's own translation context, so that expected texts follow the
// language in use; without a translation it is the source text itself. The source must match the
// grid's wording exactly.
QString gridText(const char *source)
{
    return QCoreApplication::translate("TRPBaseGrid", source);
}

// Finds a column by its field name, since positions shift when share columns are switched on or
// off. The comparison is case-sensitive, and a column that is absent gives -1, which callers have
// to rule out before reading cells.
int columnOf(const GridSheet &sh, const QString &field)
{
    for (int c = 0; c < sh.columns.size(); ++c)
        if (sh.columns.at(c).fieldName == field)
            return c;
    return -1;
}

} // namespace

// The tests share one SQLite file made in initTestCase. Each grid test signs in anew and opens its
// own grid, so columns switched on in one do not carry over to the next; the command tests start
// the host program on the same file.
class TestShare : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_db;

private slots:
    void initTestCase()
    {
        // Sends Qt's standard locations to separate test directories, so settings and data of the
        // person running the tests stay untouched. It has to come before anything asks for such a
        // location.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("share.db"));
        QVERIFY(makeSqliteFile(m_db, shareCompany()));
    }

    // Cumulative shares and classes, against the hand-made sums: 55, 69, 80,
    // 87.5, 95, 100. Added as doubles the third lands on 80.00000000000001,
    // the fifth on 95.00000000000001 and the last past 100: each still
    // counts as on its limit.
    void cumulativeAndClass_byHand_data()
    {
        QTest::addColumn<double>("limitA");
        QTest::addColumn<double>("limitB");
        QTest::addColumn<QString>("classes");
        // A share on a limit still belongs to the class below it: 80 is A and 95 is B, so 55, 69,
        // 80 give AAA, 87.5 and 95 give BB, and 100 gives C.
        QTest::newRow("80/95, on both limits") << 80.0 << 95.0 << QStringLiteral("AAABBC");
        // The first share, 55, is already past 50, so no row is an A. 80 lies on the second limit
        // and stays B; the rest are C.
        QTest::newRow("50/80") << 50.0 << 80.0 << QStringLiteral("BBBCCC");
        // No share is as low as 0, so A stays empty, and 100 lies on the second limit, so C does
        // too.
        QTest::newRow("0/100, the last on 100") << 0.0 << 100.0 << QStringLiteral("BBBBBB");
    }
    void cumulativeAndClass_byHand()
    {
        QFETCH(double, limitA);
        QFETCH(double, limitB);
        QFETCH(QString, classes);
        HostSettings settings;
        settings.classALimit = limitA;
        settings.classBLimit = limitB;
        auto h = startHost(m_db, QStringLiteral("admin"), settings);
        TRPBaseGrid *grid = openGrid(*h, false, QStringLiteral("10"));
        QString error;
        // The three switches are, in order, cumulative share, class and others row.
        QVERIFY2(grid->setShareColumns({true, true, false}, &error), qPrintable(error));
        QCOMPARE(grid->othersRow(), -1);
        const GridSheet sh = grid->sheet();
        const int cum = columnOf(sh, QStringLiteral("CumulativePercent"));
        const int cls = columnOf(sh, QStringLiteral("ShareClass"));
        // The share columns come last, class directly after cumulative share. Asking for cum > 0
        // also rules out the -1 of a missing column.
        QVERIFY(cum > 0 && cls == cum + 1 && cls == sh.columns.size() - 1);
        QCOMPARE(sh.columns.at(cum).header, gridText("Cumulative share"));
        QCOMPARE(sh.columns.at(cls).header, gridText("Class"));
        QVERIFY(sh.columns.at(cum).percent);
        QCOMPARE(sh.rowCount, 6);
        // Each amount is its share times ten: 55, then +14, +11, +7.5, +7.5 and +5.
        const QList<double> expected{55, 69, 80, 87.5, 95, 100};
        QString got;
        for (int r = 0; r < sh.rowCount; ++r) {
            const double v = sh.cell(r, cum).value.toDouble();
            // The sums are allowed the tiny excess of adding doubles. The classes below are
            // compared exactly, so the same excess must not push a row over its limit.
            QVERIFY2(std::abs(v - expected.at(r)) < 1e-9, qPrintable(QStringLiteral("row %1: %2").arg(r).arg(v, 0, 'g', 17)));
            got += sh.cell(r, cls).text;
        }
        QCOMPARE(got, classes);
        // The tie keeps the grid's order: the sums follow the rows as numbered.
        const int code = columnOf(sh, QStringLiteral("KEA006"));
        // S04 and S05 both have 75 and may come in either order, so the two codes are sorted
        // before they are compared.
        QStringList tie{sh.cell(3, code).text, sh.cell(4, code).text};
        tie.sort();
        QCOMPARE(tie, (QStringList{QStringLiteral("S04"), QStringLiteral("S05")}));
        // Numbering goes on through the tie: the row at index 3 is number 4.
        QCOMPARE(sh.cell(3, columnOf(sh, QStringLiteral("No"))).value.toInt(), 4);
        // In the CSV as shown, two places.
        const QList<QByteArray> lines = csvOf(grid).split('\n');
        QCOMPARE(lines.at(3).trimmed(), QByteArray("3,S03,张三,110.00,11.00,80.00,") + classes.at(2).toLatin1());
    }

    // With everything off the files are what they were before any was on.
    void allOff_outputsUnchanged()
    {
        auto h = startHost(m_db, QStringLiteral("admin"));
        // Cut at 4, so that the others row really appears when all three switches are on in
        // between.
        TRPBaseGrid *grid = openGrid(*h, true, QStringLiteral("4"));
        const QByteArray before = csvOf(grid);
        QByteArray xlsxBefore;
        {
            QBuffer b(&xlsxBefore);
            b.open(QIODevice::WriteOnly);
            QString error;
            QVERIFY(grid->exportXlsx(&b, &error));
        }
        QString error;
        QVERIFY2(grid->setShareColumns({true, true, true}, &error), qPrintable(error));
        // Shows that the switches changed the output; otherwise the comparison after switching
        // them off would prove nothing.
        QVERIFY(csvOf(grid) != before);
        // Empty braces leave every switch off.
        QVERIFY2(grid->setShareColumns({}, &error), qPrintable(error));
        QCOMPARE(csvOf(grid), before);
        QByteArray xlsxAfter;
        QBuffer b(&xlsxAfter);
        b.open(QIODevice::WriteOnly);
        QVERIFY(grid->exportXlsx(&b, &error));
        QCOMPARE(xlsxAfter.size(), xlsxBefore.size());
        // Number, code, name, amount and share: the module's own five columns are back alone.
        QCOMPARE(grid->gdMain->shownColumns().size(), 5);
    }

    // The others row: everything past the cut, from the statement without
    // it under the same rights; the shares then of that whole add to 100.
    void othersRow_holdsTheRestOfTheWhole_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QList<double>>("shown");   // the values above the others row
        QTest::addColumn<double>("whole");
        // The fourth and fifth rows tie at 75, so a cut at 4 shows five rows with 950 in all, and
        // the others row holds the remaining 50.
        QTest::newRow("top 4 keeps the tie") << QStringLiteral("admin") << QStringLiteral("4")
                                             << QList<double>{550, 140, 110, 75, 75} << 1000.0;
        // The clerk's whole is 450, not 1000: behind the 140 shown, the others row has to hold
        // 310. Had the whole been read without the clerk's rights, it would hold 860 and give away
        // the sales of D02.
        QTest::newRow("the clerk's own whole") << QStringLiteral("clerk") << QStringLiteral("1")
                                               << QList<double>{140} << 450.0;
        // All six salespeople fit within 9, so nothing is left over. The others row is still
        // there, with 0.
        QTest::newRow("a cut that leaves none out") << QStringLiteral("admin") << QStringLiteral("9")
                                                    << QList<double>{550, 140, 110, 75, 75, 50} << 1000.0;
    }
    void othersRow_holdsTheRestOfTheWhole()
    {
        QFETCH(QString, user);
        QFETCH(QString, top);
        QFETCH(QList<double>, shown);
        QFETCH(double, whole);
        auto h = startHost(m_db, user);
        TRPBaseGrid *grid = openGrid(*h, true, top);
        QString error;
        QVERIFY2(grid->setShareColumns({true, false, true}, &error), qPrintable(error));
        const GridSheet sh = grid->sheet();
        QCOMPARE(sh.rowCount, shown.size() + 1);
        // Rows count from 0, so an others row after all shown ones has the index shown.size().
        QCOMPARE(grid->othersRow(), int(shown.size()));
        const int value = columnOf(sh, QStringLiteral("KEA025A"));
        const int share = columnOf(sh, QStringLiteral("Percent"));
        const int cum = columnOf(sh, QStringLiteral("CumulativePercent"));
        const int name = columnOf(sh, QStringLiteral("KEA006"));
        double shownSum = 0;
        double shares = 0;
        for (int r = 0; r < shown.size(); ++r) {
            QCOMPARE(sh.cell(r, value).value.toDouble(), shown.at(r));
            // Shares are taken of the whole, not of the rows shown: for the clerk S02 has 140 /
            // 450 * 100, about 31.11, where a share of the cut alone would be 100.
            QCOMPARE(sh.cell(r, share).value.toDouble(), shown.at(r) / whole * 100);
            shownSum += shown.at(r);
            shares += sh.cell(r, share).value.toDouble();
        }
        const int last = sh.rowCount - 1;
        QCOMPARE(sh.cell(last, name).text, gridText("Others"));
        // The row's value must be exactly what is missing: 50, 310 and 0 in the three cases.
        QCOMPARE(sh.cell(last, value).value.toDouble(), whole - shownSum);
        shares += sh.cell(last, share).value.toDouble();
        QVERIFY2(std::abs(shares - 100) < 1e-9, qPrintable(QString::number(shares, 'g', 17)));
        // The others row ends the running sum, so its cumulative share reaches 100 whatever the
        // cut was.
        QVERIFY(std::abs(sh.cell(last, cum).value.toDouble() - 100) < 1e-9);
        // The footer's total is the whole; its row count the salespeople's.
        QCOMPARE(sh.totalValues.value(value).toDouble(), whole);
        // The count leaves the others row out: with top 4 the sheet has six rows and the footer
        // says five.
        QVERIFY2(grid->footerText().contains(gridText("Rows: %1").arg(shown.size())), qPrintable(grid->footerText()));
        // The others row stays last whichever way the rows are sorted.
        QTableView *table = grid->gdMain->table();
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // The position in the sheet is turned into the model's column, which may have a
            // different number. Sorted upwards by value, the 50 of the others row would belong
            // before the 75s, yet it has to stay last.
            table->sortByColumn(grid->gdMain->shownColumns().at(value).modelColumn, order);
            QCOMPARE(grid->sheet().cell(last, name).text, gridText("Others"));
        }
    }

    // The printed table carries the columns and the others row last; a grid
    // filled again starts from the module's columns alone.
    void printedTableAndRefill()
    {
        auto h = startHost(m_db, QStringLiteral("admin"));
        TRPBaseGrid *grid = openGrid(*h, true, QStringLiteral("4"));
        QString error;
        QVERIFY2(grid->setShareColumns({true, true, true}, &error), qPrintable(error));
        TQuickRep *printed = grid->printedTable();
        QVERIFY(printed);
        // The texts are taken in the order they stand on the page, so the positions found below
        // tell which row is printed first.
        const QStringList texts = printed->document().pages.first().texts();
        QVERIFY2(texts.contains(gridText("Cumulative share")) && texts.contains(gridText("Class")), qPrintable(texts.join(u'|')));
        const qsizetype others = texts.indexOf(gridText("Others"));
        // S05 has the code of one of the last two shown rows. Asking for its position to be above
        // 0 makes sure it was found; a missing "Others" gives -1 and fails as well.
        QVERIFY2(others > texts.indexOf(QStringLiteral("S05")) && texts.indexOf(QStringLiteral("S05")) > 0,
                 qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(QStringLiteral("100.00")));

        // Filling the open grid again with the form's current format must undo the switches set
        // above: five fields, the five rows of the cut with its tie, and no others row.
        QVERIFY(static_cast<GridHost *>(grid)->fillFor(h->form->currentFormat(), h->form.get()));
        QCOMPARE(grid->adsMain->fields().size(), 5);
        QCOMPARE(grid->sheet().rowCount, 5);
        QCOMPARE(grid->othersRow(), -1);
        // The refilled grid takes share columns again; the class alone makes six columns, without
        // the cumulative share being shown.
        QVERIFY2(grid->setShareColumns({false, true, false}, &error), qPrintable(error));
        QCOMPARE(grid->sheet().columns.size(), 6);
    }

    // Without a cut there is nothing outside the rows: no others row.
    void othersRow_noneWithoutACut()
    {
        auto h = startHost(m_db, QStringLiteral("admin"));
        TRPBaseGrid *grid = openGrid(*h, false, QStringLiteral("3"));
        QString error;
        // Asking for the others row without a cut is no error; the call succeeds and adds nothing.
        QVERIFY2(grid->setShareColumns({false, false, true}, &error), qPrintable(error));
        QCOMPARE(grid->othersRow(), -1);
        QCOMPARE(grid->sheet().rowCount, 6);
    }

    void parseNames_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("bad");
        QTest::newRow("all") << QStringLiteral("share,class,others") << true << QString();
        // Blanks around a name and its case do not matter.
        QTest::newRow("blanks and case") << QStringLiteral(" Share , CLASS") << true << QString();
        // One unknown name refuses the whole list, the good names included, and is given back for
        // the message.
        QTest::newRow("unknown") << QStringLiteral("share,pareto") << false << QStringLiteral("pareto");
        // An empty list is refused too, but there is no name to report, so the text stays empty.
        QTest::newRow("empty") << QString() << false << QString();
    }
    void parseNames()
    {
        QFETCH(QString, names);
        QFETCH(bool, ok);
        QFETCH(QString, bad);
        QString said;
        const auto c = GridShareColumns::parse(names, &said);
        QCOMPARE(c.has_value(), ok);
        // The name is checked for refused lists alone; an accepted one makes no promise about it
        // here.
        if (!ok)
            QCOMPARE(said, bad);
    }

    // The run command: the columns in the grid's CSV, and a name it does not
    // know refused as usage before anything is written.
    void runCommand_gridColumns()
    {
        const QString csv = m_dir.filePath(QStringLiteral("grid.csv"));
        // Arguments common to both runs below, which differ only in the column names they add.
        const QStringList base{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                               QStringLiteral("--user"), QStringLiteral("admin"),
                               QStringLiteral("--set"), QStringLiteral("edYM01.Text=2025/01"),
                               QStringLiteral("--set"), QStringLiteral("edYM02.Text=2025/01"),
                               QStringLiteral("--set"), QStringLiteral("chkShow.checked=true"),
                               QStringLiteral("--set"), QStringLiteral("spTop.Text=4"),
                               QStringLiteral("--grid-csv"), csv};
        const QProcessEnvironment env = reporthostEnvironment(fixturePassword(), m_dir.path());
        Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST), base + QStringList{QStringLiteral("--grid-columns"),
                                                                               QStringLiteral("share,class,others")}, env);
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // The headers are written out here instead of going through gridText, since they come from
        // the child process and not from this program's translations.
        QVERIFY2(lines.at(0).trimmed().endsWith(",Cumulative share,Class"), lines.at(0).constData());
        QCOMPARE(lines.at(1).trimmed(), QByteArray("1,S01,王一,550.00,55.00,55.00,A"));
        QCOMPARE(lines.at(3).trimmed(), QByteArray("3,S03,张三,110.00,11.00,80.00,A"));
        QCOMPARE(lines.at(6).trimmed(), QByteArray(",Others,,50.00,5.00,100.00,"));
        // The total covers the others row too, so it is the company's 1000 and not the 950 shown
        // above it. Shares are not totalled.
        QCOMPARE(lines.at(7).trimmed(), QByteArray("Total,,,1000.00,,,"));
        f.close();
        // The first run's file has to go, or the check at the end would find it and could not tell
        // whether the refused run wrote anything.
        QFile::remove(csv);
        o = runToEnd(QStringLiteral(RP_REPORTHOST), base + QStringList{QStringLiteral("--grid-columns"), QStringLiteral("pareto")},
                     env);
        // Exit code 2 stands for wrong usage, and the message must name the column that was not
        // known.
        QCOMPARE(o.exitCode, 2);
        QVERIFY2(o.err.contains(QStringLiteral("pareto")), qPrintable(o.err));
        QVERIFY(!QFile::exists(csv));
    }

    // --chart-pareto draws the chart outputs in the Pareto view: its share
    // axis in percent is in the picture, and only with the option.
    void runCommand_chartPareto()
    {
        const QProcessEnvironment env = reporthostEnvironment(fixturePassword(), m_dir.path());
        for (bool pareto : {false, true}) {
            // The flag becomes 0 or 1 in the name, so each run has its own picture and the second
            // cannot pass on the first one's file.
            const QString svg = m_dir.filePath(QStringLiteral("chart-%1.svg").arg(pareto));
            QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                             QStringLiteral("--user"), QStringLiteral("admin"),
                             QStringLiteral("--set"), QStringLiteral("edYM01.Text=2025/01"),
                             QStringLiteral("--set"), QStringLiteral("edYM02.Text=2025/01"),
                             QStringLiteral("--chart-svg"), svg};
            if (pareto)
                args << QStringLiteral("--chart-pareto");
            const Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST), args, env);
            QVERIFY2(o.exitCode == 0, qPrintable(o.err));
            QFile f(svg);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            // The angle brackets tie the match to a complete text element, so "180%" or a longer
            // label would not count. Comparing with the flag asks for the text with the option and
            // forbids it without.
            QCOMPARE(text.contains(">80%<"), pareto);
            QCOMPARE(text.contains(">Cumulative share (%)<"), pareto);
        }
    }
};

// Brings up the full application object, which the grid's QTableView needs; the guiless variant
// would not do for widgets.
QTEST_MAIN(TestShare)
#include "tst_share.moc"
