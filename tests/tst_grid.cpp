// The ranking's grid view: its rows (sequential numbers, unrounded shares),
// the grid class that follows the basis of each run, its exports read back,
// the cost mask, the busy window's Cancel, a person at the window, and the
// batch command's grid outputs and rights.

#include "condition/vedrin4o.h"
#include "controls/containers.h"
#include "controls/toolbar.h"
#include "core/messagecodes.h"
#include "core/messages.h"
#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/rights.h"
#include "format/vedrin4r.h"
#include "forms/gridhost.h"
#include "grid/grid.h"
#include "grid/gridexport.h"
#include "grid/vedrin4g.h"
#include "grid/vedrin4g_1.h"
#include "grid/vedrin4g_2.h"
#include "forms/libplugin.h"
#include "report/report.h"
#include "support/childprocess.h"
#include "support/formhost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QSettings>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>

namespace {

// No saved conditions come between a test and its choices; any that are
// written go to the test's own folder.
QString g_conditionDir;

// The demo users' password in the test's own demo company.
const QString demoPassword = QStringLiteral("grid test pw");

// A host on a company database with a user of the given rights.
std::unique_ptr<FormHost> hostOn(const QString &file, std::optional<quint8> permissions = std::nullopt)
{
    QString error;
    HostSettings settings;
    settings.conditionDir = g_conditionDir;
    settings.useConditionStore = false;
    // The password has to be the one initTestCase() gave to demo-db, since every host here signs
    // in as a user of that company.
    auto h = FormHost::signIn(file, QStringLiteral("admin"), settings, &error, demoPassword);
    if (!h)
        qFatal("no host: %s", qPrintable(error));
    // The rights are written to the company file itself and stay there after the host is gone. The
    // batch test depends on this, because another process then reads them. For the same reason a
    // caller that passes permissions must pass a copy from demoCopy(), never the shared demo file.
    if (permissions) {
        QSqlQuery q(h->session->database()->connection());
        q.prepare(QStringLiteral("update SYSUSER set PERMFLAGS=? where USERID='admin'"));
        q.addBindValue(int(*permissions));
        if (!q.exec())
            qFatal("rights not changed");
        // signIn() has already set a user with the old rights, so the user is loaded again to
        // bring the session in line with the changed row.
        h->session->setUser(*UserRights::load(*h->session->database(), QStringLiteral("admin"), &error));
    }
    return h;
}

// A statement that gives exactly these rows, value descending as the
// ranking's does, in place of the ranking's own.
QString rowsStatement(const QList<double> &values)
{
    // The first arg() fills %1 wherever it stands. rowsStatement({600}) thus yields the part
    // "select 'S001' as KEA006, '名001' as DBA002, 600 as KEA025A, 001 as ORD". The value is
    // printed with 17 significant digits, enough for a double to read back as the same double.
    QStringList parts;
    for (int i = 0; i < values.size(); ++i)
        parts << QStringLiteral("select 'S%1' as KEA006, '名%1' as DBA002, %2 as KEA025A, %1 as ORD")
                     .arg(i + 1, 3, 10, QLatin1Char('0'))
                     .arg(values.at(i), 0, 'g', 17);
    // A union of no parts is not valid SQL. Selecting one made-up row and refusing it with 1=0
    // gives the three columns and no rows.
    if (parts.isEmpty())
        return QStringLiteral("select KEA006, DBA002, KEA025A from (select 'x' as KEA006, 'y' as DBA002, 1.5 as KEA025A) "
                              "where 1=0");
    // ORD serves only the sorting and is left out of the outer columns. It keeps equal values in
    // the order of the list, which sorting by value would not promise.
    return QStringLiteral("select KEA006, DBA002, KEA025A from (%1) order by ORD").arg(parts.join(QStringLiteral(" union all ")));
}

// Row 1 of the worksheet is rows[0]. A cell left out in the file is an invalid QVariant, or its
// row is simply shorter, so tests mostly read with value(). An empty problem means the sheet was
// read to its end without error.
struct XlsxSheet
{
    QList<QList<QVariant>> rows;   // numbers as double, texts as QString
    QString problem;
};

// A sheet's text as a spreadsheet reads it: the _xHHHH_ escapes of
// characters XML cannot hold undone.
QString unescapedXlsx(const QString &s)
{
    // Matches do not overlap and the result is not scanned again. "_x005F_x0041_" therefore
    // becomes "_" followed by the untouched "x0041_", which is the literal text "_x0041_" and not
    // "A".
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    for (auto it = escape.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the plain text between the previous escape and this one. The text after the last
        // escape is added below the loop.
        out += QStringView(s).mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    out += QStringView(s).mid(from);
    return out;
}

// The first sheet of a workbook, as unzip reads it.
XlsxSheet readXlsx(const QString &file)
{
    XlsxSheet sheet;
    QProcess unzip;
    // With -p unzip writes the bare member to standard output, with no listing mixed in.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet1.xml")});
    // waitForFinished() is also false when unzip could not be started, so a machine without it
    // gives a problem text and not an empty sheet.
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0) {
        sheet.problem = QStringLiteral("unzip: ") + QString::fromUtf8(unzip.readAllStandardError());
        return sheet;
    }
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    // Type and column are read from the cell's start tag but needed only at the value element
    // inside it, so they are kept between turns of the loop.
    QString type;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            const int r = xml.attributes().value(QStringLiteral("r")).toInt();
            // Row numbers count from 1, and the file may leave empty rows out. If three rows are
            // held and r is 5, rows 4 and 5 are added, which makes rows.last() the current row.
            while (sheet.rows.size() < r)
                sheet.rows.append(QList<QVariant>());
        } else if (xml.isStartElement() && xml.name() == u"c") {
            type = xml.attributes().value(QStringLiteral("t")).toString();
            const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
            // Takes one letter only: "D7" gives 'D' - 'A' = 3. Sheets read here must therefore
            // stay within columns A to Z.
            column = ref.at(0).unicode() - 'A';
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            // Takes the value element or the text of an inline string. An index into shared
            // strings would come back as its digits, as this reader does not look such strings up.
            const QString text = xml.readElementText();
            QList<QVariant> &row = sheet.rows.last();
            while (row.size() <= column)
                row.append(QVariant());
            // A cell without a type attribute is a number by the format's default, the same as
            // "n". Anything else is taken as text and its escapes are undone.
            row[column] = type.isEmpty() || type == u"n" ? QVariant(text.toDouble()) : QVariant(unescapedXlsx(text));
        }
    }
    // The rows read before the error are kept, so callers must look at problem first.
    if (xml.hasError())
        sheet.problem = xml.errorString();
    return sheet;
}

// One member of a workbook, as unzip reads it.
QByteArray xlsxMember(const QString &file, const QString &member)
{
    // A failure gives an empty array. The contains() checks of the callers then fail, so a member
    // that could not be read does not pass unnoticed.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

// The workbook as a spreadsheet library reads it (openpyxl, where the machine
// has it): the sheet's name, then a line per row of its cells as
// "value|number format", tab-separated. Empty when there is no such reader.
QString readByOpenpyxl(const QString &file)
{
    // repr() shows the kind of a cell along with its value: a number prints bare, a text in
    // quotes. A number stored as text would therefore not match what the export test expects.
    static const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active\n"
        "print(wb.sheetnames[0])\n"
        "for row in ws.iter_rows():\n"
        "    print('\\t'.join('' if c.value is None else repr(c.value) + '|' + c.number_format for c in row))\n");
    // The system's Python may have the library where the first on the path has not.
    for (const QString &interpreter : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        // An interpreter that is not installed fails waitForFinished(), and one without the
        // library ends with a non-zero code. Both lead on to the next candidate.
        QProcess python;
        python.start(interpreter, {QStringLiteral("-c"), script, file});
        if (python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
            return QString::fromUtf8(python.readAllStandardOutput());
    }
    return QString();
}

// Both numbers are positions on the screen. rows() is in the order the user sees, unlike adsMain,
// and shownColumns() translates the visible position into the model's column.
QString cellText(const TRPBaseGrid *grid, int row, int shownColumn)
{
    const auto shown = grid->gdMain->shownColumns();
    return grid->gdMain->rows()->index(row, shown.at(shownColumn).modelColumn).data().toString();
}

// The captions come in display order, so tests can compare them with one list.
QStringList headers(const TRPBaseGrid *grid)
{
    QStringList out;
    for (const auto &c : grid->gdMain->shownColumns())
        out << grid->gdMain->headerText(c);
    return out;
}

// A condition form whose report runs a statement that does not end by itself.
class EndlessFormat : public TRPBaseFmt
{
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, so an instance can be made from the
    // class's meta-object alone.
    Q_INVOKABLE explicit EndlessFormat(QWidget *owner) : TRPBaseFmt(owner) {}
    bool MakeSQLCommand(const QVariant &Cond) override
    {
        // The base runs first, so that whatever it puts into SQLSelect is replaced below and not
        // the other way round.
        TRPBaseFmt::MakeSQLCommand(Cond);
        // count(*) yields its single row only after all of n has been counted, so nothing arrives
        // before the end. Stopping between fetched rows would not help: a cancel has to reach the
        // running statement. The column names are those the ranking delivers.
        SQLSelect = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000000000000) "
                                   "select 'S001' as KEA006, 'x' as DBA002, count(*) as KEA025A from n");
        return true;
    }
};

// An ordinary condition form except for its format class, so the busy-window test goes through the
// framework's own way of running a report.
class EndlessForm : public TRPBaseOpt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EndlessForm(QWidget *owner) : TRPBaseOpt(owner) {}
    void FormInit() override
    {
        // The base sets the form up first and the format class is chosen afterwards, so the choice
        // here is the one that stands.
        TRPBaseOpt::FormInit();
        SetRPBaseFmtClass(FormClass::of<EndlessFormat>());
    }
};

} // namespace

// All tests share the demo company that initTestCase() makes once. Each builds its own host and
// then its form. The host has to be declared first: the form is a child of the host's owner
// widget, and locals die in reverse order, so the form goes while its parent still lives. The
// reverse order would delete the form twice.
class TestGrid : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the shared demo company. Changes to users or rights go to copies, or later tests
    // would run under altered rights.
    QString m_demo;

    // A fresh copy of the demo company, for tests that change its users.
    QString demoCopy(const QString &name)
    {
        const QString file = m_dir.filePath(name);
        // QFile::copy() does not overwrite. A data-driven test asks for the same name on every
        // row, so the copy of the row before has to go first.
        QFile::remove(file);
        if (!QFile::copy(m_demo, file))
            qFatal("demo database not copied");
        return file;
    }

    // The ranking form of a host, started, with a basis chosen.
    static std::unique_ptr<Toptvedrin4> startedForm(FormHost &h, int basis)
    {
        auto form = std::make_unique<Toptvedrin4>(&h.owner);
        // The basis is set before Start(), so the form starts with it. Tests that want another
        // basis at run time change it on the returned form.
        form->rgOrder->setItemIndex(basis);
        if (!form->Start())
            qFatal("the form did not start");
        return form;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Switches QStandardPaths to its test locations, away from the real user's data and
        // settings folders.
        QStandardPaths::setTestModeEnabled(true);
        g_conditionDir = m_dir.filePath(QStringLiteral("conditions"));
        m_demo = m_dir.filePath(QStringLiteral("company.db"));
        QProcess make;
        // The demo users' password reaches the child process through its environment, not on the
        // command line.
        make.setProcessEnvironment(reporthostEnvironment(demoPassword, m_dir.path()));
        make.start(QStringLiteral(RP_REPORTHOST), {QStringLiteral("demo-db"), m_demo, QStringLiteral("--password-iterations"),
                                                   QStringLiteral("1000")});
        // A failing check in initTestCase() makes QTest skip every test, which is right here, as
        // none can do without the demo file.
        QVERIFY(make.waitForFinished(120000));
        QCOMPARE(make.exitCode(), 0);
    }

    // Rows of the statement as the grid numbers them and shares them out.
    void doMyReport_numbersAndShares_data()
    {
        // The first row sums to 1000, so its shares are 60, 30, 30, 0 and -20, numbered 1 to 5 in
        // spite of the tie. 250.5 and -250.5 sum to 0, where the share must be 0 and not infinite.
        // In the fourth row 1.004 of 2.01 is 49.9502..., which rounding to two decimals would turn
        // into 49.95.
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("ties get consecutive numbers") << QList<double>{600, 300, 300, 0, -200};
        QTest::newRow("values summing to zero") << QList<double>{250.5, -250.5};
        QTest::newRow("negative under a positive total") << QList<double>{1000, 400, -100};
        QTest::newRow("shares unrounded") << QList<double>{1.005, 1.004, 0.001};
        QTest::newRow("no rows") << QList<double>{};
    }
    void doMyReport_numbersAndShares()
    {
        QFETCH(QList<double>, values);
        auto h = hostOn(demoCopy(QStringLiteral("rows.db")));
        auto form = startedForm(*h, 0);
        // The amount basis as a company names it: the value header follows.
        QStringList items = form->rgOrder->Items();
        items[0] = QStringLiteral("本币金额");
        form->rgOrder->setItems(items);
        // Chosen again because the captions have just been replaced, and the run needs a basis.
        form->rgOrder->setItemIndex(0);
        TRPBaseFmt *fmt = form->prepareReport();
        QVERIFY(fmt);
        // The format keeps its statement in four pieces. The test's complete statement goes into
        // the first and the other three are emptied, or the ranking's own clauses would follow it.
        // This has to happen between prepareReport() and DoMyReport(), which runs the statement.
        fmt->SQLSelect = rowsStatement(values);
        fmt->SQLFrom.clear();
        fmt->SQLWhere.clear();
        fmt->SQLGroupOrder.clear();
        Tgrdvedrin4 grid(form.get());
        grid.setFormat(fmt);
        QVERIFY2(grid.DoMyReport(), qPrintable(h->ui->messages.isEmpty() ? QString() : h->ui->messages.first().text));
        QCOMPARE(grid.adsMainKEA025A->displayLabel(), QStringLiteral("本币金额"));
        QCOMPARE(grid.adsMain->recordCount(), values.size());
        // Added up in row order. Floating-point sums depend on the order, and the shares below are
        // compared exactly.
        double total = 0;
        for (double v : values)
            total += v;
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(grid.adsMain->value(i, 0).toLongLong(), qlonglong(i + 1));
            QCOMPARE(grid.adsMain->value(i, 1).toString(), QStringLiteral("S%1").arg(i + 1, 3, 10, QLatin1Char('0')));
            // QCOMPARE allows doubles a tiny relative difference. That does for the value, but the
            // share is tested with == to show that it was not rounded. The expected share is also
            // formed as value / total * 100, in that order.
            QCOMPARE(grid.adsMain->value(i, 3).toDouble(), values.at(i));
            const double share = grid.adsMain->value(i, 4).toDouble();
            const double expected = total == 0 ? 0.0 : values.at(i) / total * 100;
            QVERIFY2(std::isfinite(share) && share == expected,
                     qPrintable(QStringLiteral("row %1: %2, not %3").arg(i).arg(share, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
        QVERIFY2(fmt->urADODataSet1->eof(), "the format's rows stand past their last");
    }

    // A header click sorts names as a Chinese reader looks them up (pinyin
    // order, not character codes: 丁 余 史 王 张 李), and figures by value
    // (not as texts: -3 < 9.5 < 10 < 100).
    void headerClick_sortsNamesByPinyinAndFiguresByValue()
    {
        auto h = hostOn(demoCopy(QStringLiteral("sorted.db")));
        auto form = startedForm(*h, 0);
        TRPBaseFmt *fmt = form->prepareReport();
        QVERIFY(fmt);
        // The names come unsorted, and the figures are chosen so that sorting as text would go
        // wrong: as texts, 1000 stands before 9.5.
        const QList<std::pair<const char *, double>> rows{{"王", 100}, {"张", 9.5}, {"李", 10}, {"丁", -3},
                                                          {"余", 1000}, {"史", 0.25}};
        QStringList parts;
        for (int i = 0; i < rows.size(); ++i)
            parts << QStringLiteral("select 'S%1' as KEA006, '%2' as DBA002, %3 as KEA025A")
                         .arg(i + 1, 3, 10, QLatin1Char('0'))
                         .arg(QString::fromUtf8(rows.at(i).first))
                         .arg(rows.at(i).second);
        // No "order by" here, so any order found later comes from the table.
        fmt->SQLSelect = QStringLiteral("select KEA006, DBA002, KEA025A from (%1)").arg(parts.join(QStringLiteral(" union all ")));
        fmt->SQLFrom.clear();
        fmt->SQLWhere.clear();
        fmt->SQLGroupOrder.clear();
        Tgrdvedrin4 grid(form.get());
        QVERIFY(static_cast<GridHost &>(grid).fillFor(fmt, form.get()));
        // Reads a whole visible column through cellText(), so the result is in screen order after
        // each sort.
        auto column = [&](int shown) {
            QStringList out;
            for (int r = 0; r < grid.adsMain->recordCount(); ++r)
                out << cellText(&grid, r, shown);
            return out;
        };
        QTableView *table = grid.gdMain->table();
        table->sortByColumn(grid.gdMain->shownColumns().at(2).modelColumn, Qt::AscendingOrder);
        QCOMPARE(column(2).join(u' '), QStringLiteral("丁 李 史 王 余 张"));
        table->sortByColumn(grid.gdMain->shownColumns().at(2).modelColumn, Qt::DescendingOrder);
        QCOMPARE(column(2).join(u' '), QStringLiteral("张 余 王 史 李 丁"));
        table->sortByColumn(grid.gdMain->shownColumns().at(3).modelColumn, Qt::AscendingOrder);
        // By value this is -3, 0.25, 9.5, 10, 100, 1000. The name column is read to show that
        // whole rows moved along with their figures.
        QCOMPARE(column(2).join(u' '), QStringLiteral("丁 史 张 李 王 余"));
        table->sortByColumn(grid.gdMain->shownColumns().at(1).modelColumn, Qt::DescendingOrder);
        QCOMPARE(column(1).join(u' '), QStringLiteral("S006 S005 S004 S003 S002 S001"));
    }

    // The grid class comes from the basis chosen when the run starts, and the
    // value column's header names that basis, never another.
    void gridClass_followsTheBasisOfEachRun_data()
    {
        // In three of the rows the basis at the start differs from that of the run. A grid class
        // settled at the start would then give the wrong class name and header.
        QTest::addColumn<int>("startBasis");
        QTest::addColumn<int>("runBasis");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("valueHeader");
        QTest::newRow("profit, then quantity") << 1 << 2 << QStringLiteral("Tgrdvedrin4_2") << QStringLiteral("数量");
        QTest::newRow("quantity, then profit") << 2 << 1 << QStringLiteral("Tgrdvedrin4_1") << QStringLiteral("利润");
        // The demo company names its amount basis "本币金额" (CAA006 not "F").
        QTest::newRow("quantity, then amount") << 2 << 0 << QStringLiteral("Tgrdvedrin4") << QStringLiteral("本币金额");
        QTest::newRow("amount throughout") << 0 << 0 << QStringLiteral("Tgrdvedrin4") << QStringLiteral("本币金额");
    }
    void gridClass_followsTheBasisOfEachRun()
    {
        QFETCH(int, startBasis);
        QFETCH(int, runBasis);
        QFETCH(QString, className);
        QFETCH(QString, valueHeader);
        auto h = hostOn(m_demo);
        auto form = startedForm(*h, startBasis);
        form->rgOrder->setItemIndex(runBasis);   // after the start, as a person picks it
        TRPBaseGrid *grid = form->openGrid();
        QVERIFY2(grid, qPrintable(form->lastError()));
        QCOMPARE(QString::fromLatin1(grid->metaObject()->className()), className);
        QCOMPARE(headers(grid), (QStringList{QStringLiteral("排名"), QStringLiteral("业务员"), QStringLiteral("业务员姓名"),
                                             valueHeader, QStringLiteral("比率")}));
        // The values are the chosen basis's: those the format ran for it.
        TurADODataSet *rows = form->currentFormat()->urADODataSet1;
        QCOMPARE(grid->adsMain->recordCount(), rows->recordCount());
        // Without this the loop below would pass on an empty result.
        QVERIFY(rows->recordCount() > 0);
        // The grid puts the number first, so the value in its column 3 is column 2 of the format's
        // rows.
        for (int r = 0; r < rows->recordCount(); ++r)
            QCOMPARE(grid->adsMain->value(r, 3).toDouble(), rows->value(r, 2).toDouble());
    }

    void gridClass_noBasis_keepsTheClass()
    {
        auto h = FormHost::make();
        Toptvedrin4 form(&h->owner);
        // Profit goes first, so that the class kept later is one that FormInit() chose, not
        // whatever the form began with.
        form.rgOrder->setItemIndex(1);
        form.FormInit();
        QCOMPARE(form.RPBaseGridClass, FormClass::of<Tgrdvedrin4_1>());
        // -1 means that no button of the group is chosen. FormInit() then leaves RPBaseGridClass
        // as the call before set it.
        form.rgOrder->setItemIndex(-1);
        form.FormInit();
        QCOMPARE(form.RPBaseGridClass, FormClass::of<Tgrdvedrin4_1>());
    }

    // Under English the grid speaks English only: the module's captions come
    // from its translation file, which the framework installs as it starts
    // the module's form; under Chinese they stay as the module writes them.
    void grid_speaksTheUsersLanguage_data()
    {
        // The status text ends where the amount begins, as only the beginning is compared. Words
        // are compared by their beginning too, so a caption or hint may go on after them.
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("en") << QByteArray("en")
                            << QStringList{QStringLiteral("Rank"), QStringLiteral("Salesperson"), QStringLiteral("Name"),
                                           QStringLiteral("Local amount"), QStringLiteral("Share")}
                            << QStringLiteral("Rows: 10    Local amount total: ")
                            << QStringList{QStringLiteral("Preview"), QStringLiteral("Copy"), QStringLiteral("Conditions"),
                                           QStringLiteral("Style"), QStringLiteral("Export as PDF")};
        QTest::newRow("zh") << QByteArray("zh")
                            << QStringList{QStringLiteral("排名"), QStringLiteral("业务员"), QStringLiteral("业务员姓名"),
                                           QStringLiteral("本币金额"), QStringLiteral("比率")}
                            << QStringLiteral("记录数：10    本币金额合计：")
                            << QStringList{QStringLiteral("预览"), QStringLiteral("复制"), QStringLiteral("条件"),
                                           QStringLiteral("报表样式"), QStringLiteral("输出为 PDF")};
    }
    void grid_speaksTheUsersLanguage()
    {
        QFETCH(QByteArray, language);
        QFETCH(QStringList, headers);
        QFETCH(QString, status);
        QFETCH(QStringList, words);
        // Set before the host and the form exist, because the translation is installed as the
        // module's form is started.
        qputenv("REPORTHOST_LANG", language);
        // Runs also when a failing check leaves the function early, so the language does not carry
        // over into later tests.
        const auto restore = qScopeGuard([] { qunsetenv("REPORTHOST_LANG"); });
        auto h = hostOn(m_demo);
        // Made through CreatePlugForm() and not by its constructor, since the module's translation
        // is loaded on that path.
        std::unique_ptr<QWidget> made(
            CreatePlugForm(FormClass::of<Toptvedrin4>(), &h->owner, ShortString::fromLatin1("VEDRIN4")));
        auto *form = qobject_cast<Toptvedrin4 *>(made.get());
        QVERIFY(form);
        QVERIFY(form->Start());
        TRPBaseGrid *grid = form->openGrid();
        QVERIFY(grid);
        // The scope operator picks the helper function. The fetched column of the same name hides
        // it here.
        QCOMPARE(::headers(grid), headers);
        QVERIFY2(grid->footerText().startsWith(status), qPrintable(grid->footerText()));
        // The framework's own layouts speak it too: the two windows' buttons
        // (captions and tooltips), the form's tabs and its style row.
        QStringList shown;
        // The element type is written out because the two pointers have different types, from
        // which the compiler cannot deduce a list.
        for (QWidget *window : std::initializer_list<QWidget *>{form, grid}) {
            for (const TToolButton *b : window->findChildren<TToolButton *>())
                shown << b->Caption() << b->Hint();
            for (const TTabSheet *t : window->findChildren<TTabSheet *>())
                shown << t->Caption();
        }
        for (const char *name : {"lblStyleName", "lblFixStyle"})
            if (const auto *label = form->findChild<TLabel *>(QLatin1String(name)))
                shown << label->Caption();
        for (const QString &word : words)
            QVERIFY2(std::any_of(shown.cbegin(), shown.cend(), [&](const QString &t) { return t.startsWith(word); }),
                     qPrintable(word + QStringLiteral(" not in: ") + shown.join(u'|')));
        if (language == "en") {
            // \p{Han} matches any Chinese character, so a single untranslated caption or hint
            // among those collected fails the English row.
            static const QRegularExpression chinese(QStringLiteral("\\p{Han}"));
            for (const QString &text : shown)
                QVERIFY2(!text.contains(chinese), qPrintable(text));
        }
    }

    // Every export's dialog opens in the user's documents the first time,
    // then where the last file of its kind went (kept in the user's
    // settings), offering the report's title and period as the name; the
    // status line says where the file went.
    void saveDialogs_namedAfterTheRun_lastFolderPerKind()
    {
        // Removing the group also removes the keys below it for csv, xlsx and pdf, so each kind
        // starts without a remembered folder.
        QSettings().remove(QStringLiteral("files/lastFolder"));
        auto h = hostOn(m_demo);
        auto form = startedForm(*h, 0);
        form->edYM01->setText(QStringLiteral("2026/01"));
        form->edYM02->setText(QStringLiteral("2026/06"));
        TRPBaseGrid *grid = form->openGrid();
        QVERIFY(grid);
        QCOMPARE(form->reportPeriod(), QStringLiteral("2026/01 ~ 2026/06"));
        // The period "2026/01" appears as "2026-01", since a slash cannot stand in a file name.
        const QString name = QStringLiteral("业务销售分析表(汇总) 2026-01 ~ 2026-06");

        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Where the account has no documents folder, the dialogs are expected to open in the home
        // folder.
        if (documents.isEmpty() || !QDir(documents).exists())
            documents = QDir::homePath();
        const QString first = m_dir.filePath(QStringLiteral("first")), second = m_dir.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        struct Asked
        {
            QString folder, file;
        };
        QList<Asked> asked;
        QStringList answers;
        // Called for each modal dialog. It first notes the folder and name the dialog offers, then
        // picks the next answer, because choosing a file would change both.
        h->ui->onModal = [&](QDialog *d) {
            if (auto *files = qobject_cast<QFileDialog *>(d)) {
                asked.append({files->directory().absolutePath(), files->selectedFiles().value(0)});
                files->selectFile(answers.takeFirst());
            }
        };
        auto status = [&] {
            const QWidget *line = grid->findChild<QWidget *>(QStringLiteral("statusLine"));
            return line ? line->property("Caption").toString() : QStringLiteral("(no status line)");
        };
        const QString csv = first + QStringLiteral("/rows.csv"), csvAgain = second + QStringLiteral("/again.csv"),
                      xlsx = second + QStringLiteral("/rows.xlsx"), pdf = first + QStringLiteral("/rows.pdf");
        // One answer for each export below, in the same order, as the handler takes them from the
        // front.
        answers = QStringList{csv, csvAgain, xlsx, pdf};
        grid->actExportCsvClick(nullptr);
        QVERIFY2(status().contains(QDir::toNativeSeparators(csv)), qPrintable(status()));
        grid->actExportCsvClick(nullptr);
        grid->actExportXlsxClick(nullptr);
        QVERIFY2(status().contains(QDir::toNativeSeparators(xlsx)), qPrintable(status()));
        grid->actPdfClick(nullptr);
        QVERIFY2(h->ui->messages.isEmpty(), qPrintable(h->ui->messages.value(0).text));
        QCOMPARE(asked.size(), 4);
        for (const QString &file : {csv, csvAgain, xlsx, pdf})
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        const QStringList folders{asked.at(0).folder, asked.at(1).folder, asked.at(2).folder, asked.at(3).folder};
        // The second csv dialog opens in "first", where rows.csv went. The xlsx and pdf dialogs
        // still open in the documents, although files of other kinds have been saved elsewhere by
        // then.
        QCOMPARE(folders, (QStringList{QDir(documents).absolutePath(), first, QDir(documents).absolutePath(),
                                       QDir(documents).absolutePath()}));
        const QStringList offered{QFileInfo(asked.at(0).file).fileName(), QFileInfo(asked.at(1).file).fileName(),
                                  QFileInfo(asked.at(2).file).fileName(), QFileInfo(asked.at(3).file).fileName()};
        QCOMPARE(offered, (QStringList{name + QStringLiteral(".csv"), name + QStringLiteral(".csv"),
                                       name + QStringLiteral(".xlsx"), name + QStringLiteral(".pdf")}));
        // Kept for the next session, per kind.
        QCOMPARE(QSettings().value(QStringLiteral("files/lastFolder/csv")).toString(), second);
        QCOMPARE(QSettings().value(QStringLiteral("files/lastFolder/xlsx")).toString(), second);
        QCOMPARE(QSettings().value(QStringLiteral("files/lastFolder/pdf")).toString(), first);
    }

    // The exports show what the screen shows: its order, texts, totals.
    void exports_matchTheScreen()
    {
        auto h = hostOn(m_demo);
        auto form = startedForm(*h, 0);
        TRPBaseGrid *grid = form->openGrid();
        QVERIFY(grid);
        // A header click sorts; the exports follow the screen.
        const int nameColumn = grid->gdMain->shownColumns().at(2).modelColumn;
        grid->gdMain->table()->sortByColumn(nameColumn, Qt::AscendingOrder);
        const int rows = grid->adsMain->recordCount();
        // With fewer rows, a wrong order could pass by chance.
        QVERIFY(rows > 2);

        const QString csv = m_dir.filePath(QStringLiteral("grid.csv"));
        QString error;
        QVERIFY2(grid->exportCsv(csv, &error), qPrintable(error));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), "UTF-8 with a byte-order mark");
        // mid(3) steps over the three bytes of the mark, which would otherwise stick to the first
        // header.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The two extra lines are the header at the start and the total at the end.
        QCOMPARE(lines.size(), rows + 2);
        QCOMPARE(lines.first(), QStringLiteral("排名,业务员,业务员姓名,本币金额,比率"));
        // Numbers plain, at the decimals the screen shows: no grouping, no
        // quotes, '.' before the decimals, whatever noise the sums carry.
        auto stored = [&](int r, int shownColumn) {
            // Asks for the raw role, which gives the number behind the displayed text. The row
            // still counts in screen order, so it matches the lines of the export.
            return grid->gdMain->rows()
                ->index(r, grid->gdMain->shownColumns().at(shownColumn).modelColumn)
                .data(DataSetModel::RawValueRole)
                .toDouble();
        };
        for (int r = 0; r < rows; ++r) {
            // Number, code, name and share are taken as displayed. The value is formatted anew,
            // because the screen groups its thousands and the file must not.
            const QString expected = QStringList{cellText(grid, r, 0), cellText(grid, r, 1), cellText(grid, r, 2),
                                                 QString::number(FourOutFiveIn(stored(r, 3), 2), 'f', 2), cellText(grid, r, 4)}
                                         .join(u',');
            QCOMPARE(lines.at(r + 1), expected);
            // The share was compared with the screen's text just above. Here it is checked against
            // the raw number, so screen and file cannot both be wrong in the same way.
            QCOMPARE(lines.at(r + 1).section(u',', 4), QString::number(FourOutFiveIn(stored(r, 4), 2), 'f', 2));
        }
        double total = 0;
        for (int r = 0; r < rows; ++r)
            total += grid->adsMain->value(r, 3).toDouble();
        // The label stands in the first column and the sum under the value. The two columns
        // between and the share stay empty, which leaves the commas.
        QCOMPARE(lines.last(), QStringLiteral("合计,,,%1,").arg(QString::number(FourOutFiveIn(total, 2), 'f', 2)));
        QVERIFY2(grid->footerText().contains(numberText(total, 2)), qPrintable(grid->footerText()));

        const QString xlsx = m_dir.filePath(QStringLiteral("grid.xlsx"));
        QVERIFY2(grid->exportXlsx(xlsx, &error), qPrintable(error));
        const XlsxSheet sheet = readXlsx(xlsx);
        QVERIFY2(sheet.problem.isEmpty(), qPrintable(sheet.problem));
        // Title lines, an empty row, the header, the rows, the total line.
        const int titles = int(grid->sheet().titleLines.size());
        QVERIFY(titles >= 3);
        // The report's name is the second title line, index 1.
        QCOMPARE(sheet.rows.value(1).value(0).toString(), QStringLiteral("业务销售分析表(汇总)"));
        QCOMPARE(sheet.rows.size(), titles + 1 + 1 + rows + 1);
        const QList<QVariant> header = sheet.rows.at(titles + 1);
        QCOMPARE(header, (QList<QVariant>{QStringLiteral("排名"), QStringLiteral("业务员"), QStringLiteral("业务员姓名"),
                                          QStringLiteral("本币金额"), QStringLiteral("比率")}));
        // Each value as the screen rounds it, the share as its fraction.
        int noisy = 0;
        for (int r = 0; r < rows; ++r) {
            const QList<QVariant> row = sheet.rows.at(titles + 2 + r);
            QCOMPARE(row.value(2).toString(), cellText(grid, r, 2));
            QCOMPARE(row.value(3).metaType().id(), QMetaType::Double);
            QCOMPARE(row.value(3).toDouble(), FourOutFiveIn(stored(r, 3), 2));
            // Four decimals of a fraction are two of a percentage: a share of 12.3456 is stored as
            // 0.1235 and shows as 12.35%.
            QCOMPARE(row.value(4).toDouble(), FourOutFiveIn(stored(r, 4) / 100, 4));
            noisy += stored(r, 3) != FourOutFiveIn(stored(r, 3), 2);
        }
        QVERIFY2(noisy > 0, "the demo's sums carry binary noise for the workbook to drop");
        QCOMPARE(sheet.rows.last().value(3).toDouble(), FourOutFiveIn(total, 2));
        // Named after the report; the share under a percent format.
        const QByteArray workbook = xlsxMember(xlsx, QStringLiteral("xl/workbook.xml"));
        QVERIFY2(workbook.contains("<sheet name=\"业务销售分析表(汇总)\""), workbook.constData());
        QVERIFY2(xlsxMember(xlsx, QStringLiteral("xl/styles.xml")).contains("formatCode=\"0.00%\""), "a percent format");
        // The conditions worded as the printed report's header words them.
        QStringList titleTexts;
        // Each title line fills only the first cell of its row, so column 0 is all that has to be
        // gathered.
        for (int r = 0; r < titles; ++r)
            titleTexts << sheet.rows.at(r).value(0).toString();
        QVERIFY2(titleTexts.contains(QStringLiteral("排名依据：本币金额")), qPrintable(titleTexts.join(u'|')));
        QVERIFY2(titleTexts.contains(QStringLiteral("起止业务员： ~ ")), qPrintable(titleTexts.join(u'|')));
        QCOMPARE(grid->lblCondThr->Caption(), QStringLiteral("排名依据：本币金额"));
        // A spreadsheet library, where the machine has one, reads the same.
        if (const QString read = readByOpenpyxl(xlsx); !read.isEmpty()) {
            const QStringList readLines = read.split(u'\n');
            QCOMPARE(readLines.first(), QStringLiteral("业务销售分析表(汇总)"));
            const QStringList first = readLines.at(1 + titles + 2).split(u'\t');
            QCOMPARE(first.value(3), QStringLiteral("%1|#,##0.00").arg(FourOutFiveIn(stored(0, 3), 2), 0, 'g', 15));
            QCOMPARE(first.value(4), QStringLiteral("%1|0.00%").arg(FourOutFiveIn(stored(0, 4) / 100, 4), 0, 'g', 15));
        }

        // The printed table: the title, the headers, the rows in the
        // screen's order, the total.
        TQuickRep *printed = grid->printedTable();
        QVERIFY(printed);
        QCOMPARE(printed->document().pageCount(), 1);
        const QStringList texts = printed->document().pages.first().texts();
        QVERIFY(texts.contains(QStringLiteral("业务销售分析表(汇总)")));
        QVERIFY(texts.contains(QStringLiteral("业务员姓名")));
        QVERIFY(texts.contains(numberText(total, 2)));
        QStringList printedNames;
        for (int r = 0; r < rows; ++r)
            printedNames << cellText(grid, r, 2);
        // Keeps just those printed texts that are names from the grid, in the order they were
        // printed. Comparing that list with the screen's checks at once that none is missing and
        // that the order is the same.
        QStringList inOrder;
        for (const QString &t : texts)
            if (printedNames.contains(t))
                inOrder << t;
        QCOMPARE(inOrder, printedNames);
    }

    // Without the cost right the figures are masked on the screen and in
    // every export; no value leaks into the workbook.
    void costFigures_maskedEverywhere()
    {
        // 0x2F still contains 0x20, the bit the grid needs, so the window opens and the masking
        // can be seen. The rights are changed in a copy of the demo company.
        auto h = hostOn(demoCopy(QStringLiteral("nocost.db")), quint8(0x2F));
        // Basis 1 is profit, whose figures depend on the cost right.
        auto form = startedForm(*h, 1);
        TRPBaseGrid *grid = form->openGrid();
        QVERIFY(grid);
        QVERIFY(grid->adsMain->recordCount() > 0);
        QCOMPARE(cellText(grid, 0, 3), TRPBaseFmt::costMask());
        const QString xlsx = m_dir.filePath(QStringLiteral("masked.xlsx"));
        QString error;
        QVERIFY2(grid->exportXlsx(xlsx, &error), qPrintable(error));
        const XlsxSheet sheet = readXlsx(xlsx);
        QVERIFY2(sheet.problem.isEmpty(), qPrintable(sheet.problem));
        // Starts at the first data row and runs to the end, so the total line has to be masked as
        // well.
        for (int r = int(grid->sheet().titleLines.size()) + 2; r < sheet.rows.size(); ++r)
            QCOMPARE(sheet.rows.at(r).value(3), QVariant(TRPBaseFmt::costMask()));
        // Looks for a grouped figure such as 1,234 in the footer, which would give the total away.
        QVERIFY2(!grid->footerText().contains(QRegularExpression(QStringLiteral("\\d,\\d{3}"))), qPrintable(grid->footerText()));
    }

    // Cells a workbook holds only with care read back as written: a NUL,
    // U+FFFE, a text that looks like the format's own escape, a number past
    // a spreadsheet's largest, a total that is no number.
    void xlsx_awkwardCells_readBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<QVariant>("numberCell");   // as read back: a double, or the shown text
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 1.5 << QVariant(1.5);
        QTest::newRow("U+FFFE") << QStringLiteral("x") + QChar(0xFFFE) << 0.25 << QVariant(0.25);
        // Written without care, the first part would be read back as "A". The writer has to escape
        // the underscore that opens it.
        QTest::newRow("escape-like text") << QStringLiteral("_x0041_ and _x005f_") << -2.0 << QVariant(-2.0);
        // The text itself has no closing underscore, but the escape written for the character
        // after it begins with one. "_x0041" followed by "_x0001_" would then read as an escape
        // for "A".
        QTest::newRow("escape-like, closed by an escape") << QStringLiteral("_x0041") + QChar(1) + QStringLiteral("_x0042") + QChar(0)
                                                         << 3.0 << QVariant(3.0);
        QTest::newRow("control characters") << QStringLiteral("tab\tbell\a\r\n") << 1e307 << QVariant(1e307);
        // A double can go past the largest number a spreadsheet holds, a little under 1e308. Such
        // a value is stored as its shown text, while 1e307 in the row above remains a number.
        QTest::newRow("largest double") << QStringLiteral("max") << std::numeric_limits<double>::max()
                                        << QVariant(QStringLiteral("1.7976931348623157e+308"));
        QTest::newRow("NaN") << QStringLiteral("nan") << nan << QVariant(QStringLiteral("nan"));
    }
    void xlsx_awkwardCells_readBack()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(QVariant, numberCell);
        const QString shown = DataColumn::floatText(number);
        GridSheet sheet;
        sheet.titleLines = {text};
        sheet.columns = {GridSheet::Column{QStringLiteral("T"), QStringLiteral("T"), false, -1, false, false, 5},
                         GridSheet::Column{QStringLiteral("N"), QStringLiteral("N"), true, -1, false, true, 5}};
        sheet.rowCount = 1;
        // A cell pairs the shown text with the value behind it. The lambda holds references to the
        // locals above, so the sheet may only be written while they live.
        sheet.cell = [&](int, int c) {
            return c == 0 ? GridSheet::Cell{text, text} : GridSheet::Cell{shown, number};
        };
        sheet.totalLine = {QStringLiteral("1"), shown};
        // The same awkward number also goes into the total line, which the last check reads back
        // separately.
        sheet.totalValues = {QVariant(), number};
        const QString xlsx = m_dir.filePath(QStringLiteral("awkward.xlsx"));
        QString error;
        QVERIFY2(GridExport::writeXlsx(sheet, xlsx, &error), qPrintable(error));
        const XlsxSheet read = readXlsx(xlsx);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QCOMPARE(read.rows.size(), 5);   // title, empty row, header, the row, the total
        QCOMPARE(read.rows.at(0).value(0), QVariant(text));
        QCOMPARE(read.rows.at(3).value(0), QVariant(text));
        QCOMPARE(read.rows.at(3).value(1), numberCell);
        QCOMPARE(read.rows.at(4).value(1), numberCell);
    }

    // The sheet carries the report's name as far as a spreadsheet takes it:
    // 31 characters, none of []:*?/\\, no apostrophe at either end, not
    // the reserved "History"; no name at all gives the default.
    void xlsx_sheetNamedAfterTheReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("the ranking") << QStringLiteral("业务销售分析表(汇总)") << QStringLiteral("业务销售分析表(汇总)");
        // Each refused character becomes one underscore. The four in a row near the end stand for
        // ], *, ? and the backslash.
        QTest::newRow("characters a sheet refuses") << QStringLiteral("Q1: sales/returns [draft]*?\\x")
                                                    << QStringLiteral("Q1_ sales_returns _draft____x");
        QTest::newRow("too long") << QString(40, u'a') << QString(31, u'a');
        // The last character takes two UTF-16 units, 32 in all. Cutting at 31 would leave half a
        // pair, so the whole character goes and 30 letters remain.
        QTest::newRow("a pair kept whole") << QString(30, u'a') + QStringLiteral("\U0001F600") << QString(30, u'a');
        QTest::newRow("apostrophes at the ends") << QStringLiteral("'quoted'") << QStringLiteral("quoted");
        QTest::newRow("reserved") << QStringLiteral("History") << QStringLiteral("History_");
        QTest::newRow("none") << QString() << QStringLiteral("Sheet1");
    }
    void xlsx_sheetNamedAfterTheReport()
    {
        QFETCH(QString, report);
        QFETCH(QString, sheet);
        GridSheet grid;
        grid.reportName = report;
        grid.columns = {GridSheet::Column{QStringLiteral("T"), QStringLiteral("T"), false, -1, false, false, 5}};
        grid.rowCount = 1;
        grid.cell = [](int, int) { return GridSheet::Cell{QStringLiteral("x"), QStringLiteral("x")}; };
        grid.totalLine = {QString()};
        grid.totalValues = {QVariant()};
        const QString xlsx = m_dir.filePath(QStringLiteral("named.xlsx"));
        QString error;
        QVERIFY2(GridExport::writeXlsx(grid, xlsx, &error), qPrintable(error));
        QXmlStreamReader xml(xlsxMember(xlsx, QStringLiteral("xl/workbook.xml")));
        QString name;
        // Stops at the first sheet element that has a name. If there is none, the loop ends with
        // the document and the comparison shows an empty name.
        while (!xml.atEnd() && name.isEmpty())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet")
                name = xml.attributes().value(QStringLiteral("name")).toString();
        QCOMPARE(name, sheet);
        QVERIFY2(readXlsx(xlsx).problem.isEmpty(), "the sheet reads back");
    }

    // A cell holds 32,767 characters as the library counts them (a pair of
    // surrogates one, an escape its seven): a longer text is cut to end in
    // "…" there, whole characters and escapes only; one that fits is kept.
    void xlsx_longText_cutToCell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");   // as a spreadsheet reads it
        const QString pair = QStringLiteral("\U0001F600");
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("fits") << QString(32767, u'a') << QString(32767, u'a');
        // The ellipsis takes a place of its own: 32,766 letters and "…" make 32,767.
        QTest::newRow("one more") << QString(32768, u'a') << QString(32766, u'a') + ellipsis;
        QTest::newRow("pairs count once") << pair.repeated(32767) << pair.repeated(32767);
        QTest::newRow("pairs cut whole") << pair.repeated(32768) << pair.repeated(32766) + ellipsis;
        // 32,760 letters and a NUL (seven as written) fill the cell exactly.
        QTest::newRow("escape fits") << QString(32760, u'a') + QChar(0) << QString(32760, u'a') + QChar(0);
        // The written length is 32,760 + 7 + 1 = 32,768, one too many. With a place kept for "…",
        // 32,766 are left, so only 6 remain after the letters. The escape needs 7 and is dropped
        // whole.
        QTest::newRow("escape not cut through") << QString(32760, u'a') + QChar(0) + u'b'
                                               << QString(32760, u'a') + ellipsis;
    }
    void xlsx_longText_cutToCell()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        GridSheet sheet;
        sheet.titleLines = {text};
        sheet.columns = {GridSheet::Column{QStringLiteral("T"), QStringLiteral("T"), false, -1, false, false, 5}};
        sheet.rowCount = 1;
        sheet.cell = [&](int, int) { return GridSheet::Cell{text, text}; };
        sheet.totalLine = {QString()};
        sheet.totalValues = {QVariant()};
        const QString xlsx = m_dir.filePath(QStringLiteral("long.xlsx"));
        QString error;
        QVERIFY2(GridExport::writeXlsx(sheet, xlsx, &error), qPrintable(error));
        const XlsxSheet read = readXlsx(xlsx);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        // The long text stands both as a title and as a cell, at rows 0 and 3 with the empty row
        // and the header between them, so both ways of writing are held to the limit.
        QCOMPARE(read.rows.at(0).value(0).toString(), readBack);
        QCOMPARE(read.rows.at(3).value(0).toString(), readBack);
    }

    // A user whose locale writes a decimal comma gets the same workbook:
    // its numbers, column widths and margins in the file's own notation.
    void xlsx_decimalCommaLocale_sameNumbers()
    {
        // A German locale of its own, as no test machine need have one.
        QTemporaryDir locales;
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                      QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
        // The exit code is not asked for: localedef can end with a non-zero code over mere
        // warnings and still have written its output. Whether the locale is there decides.
        if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit
            || !QFile::exists(locales.filePath(QStringLiteral("de_DE.UTF-8"))))
            QSKIP("localedef could not make a German locale (the locales package is missing)");
        const bool hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
        const QByteArray oldLocPath = qgetenv("LOCPATH");
        // Has to be set before newlocale(), which looks for the locale in this folder.
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        // This thread's numbers German, as Qt's setlocale() gives a German user.
        const locale_t germanNumbers = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
        const locale_t before = germanNumbers ? uselocale(germanNumbers) : nullptr;
        const bool german = germanNumbers != nullptr;
        GridSheet sheet;
        sheet.columns = {GridSheet::Column{QStringLiteral("N"), QStringLiteral("N"), true, 2, false, true, 5}};
        sheet.rowCount = 1;
        sheet.cell = [](int, int) { return GridSheet::Cell{QStringLiteral("1.5"), 1.5}; };
        sheet.totalLine = {QStringLiteral("1.5")};
        sheet.totalValues = {1.5};
        const QString xlsx = m_dir.filePath(QStringLiteral("comma.xlsx"));
        QString error;
        const bool written = GridExport::writeXlsx(sheet, xlsx, &error);
        // Formats a number while the locale is in force. Only "1,5" proves that the workbook was
        // really written under a decimal comma. Without this proof the checks below would say
        // nothing.
        char formatted[16];
        std::snprintf(formatted, sizeof formatted, "%.1f", 1.5);
        // Everything is put back before the first check, as a failing check returns at once and
        // would leave the locale to the tests that follow. The thread changes back first, because
        // a locale in use must not be freed.
        if (germanNumbers) {
            uselocale(before);
            freelocale(germanNumbers);
        }
        if (hadLocPath)
            qputenv("LOCPATH", oldLocPath);
        else
            qunsetenv("LOCPATH");
        QVERIFY2(german && QByteArray(formatted) == "1,5", "the German locale was not taken");
        QVERIFY2(written, qPrintable(error));
        const XlsxSheet read = readXlsx(xlsx);
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        // With no title lines there is no empty row either: the header is row 0, the data row 1
        // and the total row 2.
        QCOMPARE(read.rows.value(1).value(0), QVariant(1.5));
        QCOMPARE(read.rows.value(2).value(0), QVariant(1.5));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
        QVERIFY(unzip.waitForFinished(30000));
        const QByteArray xml = unzip.readAllStandardOutput();
        // Searches the raw text, because column widths and margins are attributes that readXlsx()
        // passes over.
        QVERIFY2(!xml.contains(",5") && !xml.contains("0,7"), xml.constData());
    }

    void export_unwritable_leavesNoFile()
    {
        auto h = hostOn(m_demo);
        auto form = startedForm(*h, 0);
        TRPBaseGrid *grid = form->openGrid();
        QVERIFY(grid);
        // The folder "missing" is never made, so neither file can be created. The last letter of
        // the name, v or x, decides which export is called.
        for (const QString &file : {m_dir.filePath(QStringLiteral("missing/grid.csv")), m_dir.filePath(QStringLiteral("missing/grid.xlsx"))}) {
            QString error;
            QVERIFY(!(file.endsWith(u'v') ? grid->exportCsv(file, &error) : grid->exportXlsx(file, &error)));
            QVERIFY2(!error.isEmpty(), "the reason is given");
            QVERIFY(!QFile::exists(file));
        }
    }

    // A person presses Cancel in the busy window: the statement stops in the
    // database and the form is as it was.
    void busyWindow_cancel_stopsTheStatement()
    {
        auto h = hostOn(m_demo);
        EndlessForm form(&h->owner);
        QVERIFY(form.Start());
        form.edtSignin->setText(QStringLiteral("signed"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        bool sawBusy = false;
        QTimer poll;
        // The click on the preview button below returns only when the run is over, so nothing
        // after it could press Cancel. This timer fires inside the event loop that the busy window
        // keeps running.
        connect(&poll, &QTimer::timeout, &form, [&] {
            auto *busy = form.findChild<QProgressDialog *>(QStringLiteral("busyQuery"));
            if (busy && busy->isVisible()) {
                sawBusy = true;
                // Stopped before the click, so that Cancel is pressed once.
                poll.stop();
                busy->findChild<QPushButton *>()->click();
            }
        });
        poll.start(20);
        QElapsedTimer took;
        took.start();
        form.ToolBar->buttonNamed(QStringLiteral("btnPreview"))->click();
        QVERIFY2(sawBusy, "the busy window appeared");
        QCOMPARE(form.lastRunStatus(), TRPBaseOpt::RunStatus::Cancelled);
        // A cancel is the user's own wish and must not be reported as an error.
        QVERIFY2(h->ui->messages.isEmpty(), qPrintable(h->ui->messages.value(0).text));
        QCOMPARE(form.edtSignin->Text(), QStringLiteral("signed"));
        QVERIFY2(took.elapsed() < 60000, "the statement stopped rather than ran out");
        QVERIFY(form.isVisible());
    }

    // Type the period, pick the basis, press the grid button, read the cells.
    void person_opensTheGrid()
    {
        auto h = hostOn(m_demo);
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Empties each field and puts the cursor at its start. The mask keeps its separator in the
        // line, and digits typed elsewhere would land in the wrong places.
        for (TurMaskEdit *e : {form.edYM01, form.edYM02}) {
            QLineEdit *line = e->lineEdit();
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
            line->setCursorPosition(0);
        }
        // Only the digits are typed, as the mask supplies the separator.
        QTest::keyClicks(form.edYM01->lineEdit(), QStringLiteral("202501"));
        QTest::keyClicks(form.edYM02->lineEdit(), QStringLiteral("202503"));
        QTest::mouseClick(form.rgOrder->button(2), Qt::LeftButton);
        QCOMPARE(form.rgOrder->ItemIndex(), 2);
        QTest::mouseClick(form.ToolBar->SiblingButton()->button(), Qt::LeftButton);
        // The grid window is a child of the form that opened it, so it can be found from there. If
        // the run was refused, none is found and the first message tells why.
        auto *grid = form.findChild<TRPBaseGrid *>();
        QVERIFY2(grid, qPrintable(h->ui->messages.value(0).text));
        QVERIFY(grid->isVisible());
        QCOMPARE(QString::fromLatin1(grid->metaObject()->className()), QStringLiteral("Tgrdvedrin4_2"));
        QVERIFY2(grid->lblCondOne->Caption().contains(QStringLiteral("2025")), qPrintable(grid->lblCondOne->Caption()));
        QTableView *table = grid->gdMain->table();
        QVERIFY(table->model()->rowCount() > 0);
        // logicalIndex() turns a visible position into the model's column, which may differ when
        // columns are hidden or moved.
        QCOMPARE(table->model()->headerData(table->horizontalHeader()->logicalIndex(3), Qt::Horizontal).toString(),
                 QStringLiteral("数量"));
        const int numberColumn = table->horizontalHeader()->logicalIndex(0);
        for (int r = 0; r < table->model()->rowCount(); ++r)
            QCOMPARE(table->model()->index(r, numberColumn).data().toString(), QString::number(r + 1));
        // The footer opens with the row count, apart from the totals that follow it.
        const QString rowsPart = grid->lblFooter->Caption().section(QStringLiteral("    "), 0, 0);
        const QString rows = QString::number(table->model()->rowCount());
        QVERIFY2(rowsPart == QStringLiteral("记录数：") + rows || rowsPart == QStringLiteral("Rows: ") + rows,
                 qPrintable(grid->lblFooter->Caption()));

        // Two rows picked and copied: the headers and those rows, as shown.
        table->selectRow(1);
        // selectRow() replaces the selection, so the second row is added through the selection
        // model. Rows widens it from one cell to the whole row.
        table->selectionModel()->select(table->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid->ToolBar1->buttonNamed(QStringLiteral("btnGridCopy"))->click();
        const QStringList copied = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
        // One header line and two rows. Table rows 1 and 2 carry the numbers 2 and 3, as the
        // numbering starts at 1.
        QCOMPARE(copied.size(), 3);
        QCOMPARE(copied.at(0).split(u'\t').value(3), QStringLiteral("数量"));
        QCOMPARE(copied.at(1).split(u'\t').value(0), QStringLiteral("2"));
        QCOMPARE(copied.at(2).split(u'\t').value(2), cellText(grid, 2, 2));
        grid->close();
    }

    // The batch command: the grid's files, the same rights as the window.
    void batch_gridOutputsAndRights_data()
    {
        // Exit code 0 means the file was written, 5 that it could not be, and 1 that the user has
        // no right to the grid. 0x5F is every lower right except 0x20, the grid's own.
        QTest::addColumn<int>("permissions");   // -1: the demo user's own
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("goodPath");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("xlsx written") << -1 << QStringLiteral("--grid-xlsx") << true << 0;
        QTest::newRow("csv written") << -1 << QStringLiteral("--grid-csv") << true << 0;
        QTest::newRow("xlsx not writable") << -1 << QStringLiteral("--grid-xlsx") << false << 5;
        QTest::newRow("csv not writable") << -1 << QStringLiteral("--grid-csv") << false << 5;
        QTest::newRow("no grid right, xlsx") << 0x5F << QStringLiteral("--grid-xlsx") << true << 1;
        QTest::newRow("no grid right, table") << 0x5F << QStringLiteral("--grid") << true << 1;
    }
    void batch_gridOutputsAndRights()
    {
        QFETCH(int, permissions);
        QFETCH(QString, option);
        QFETCH(bool, goodPath);
        QFETCH(int, exitCode);
        QString db = m_demo;
        if (permissions >= 0) {
            db = demoCopy(QStringLiteral("rights.db"));
            // Called only for its effect on the file. The host it returns is destroyed at the end
            // of this statement, before the child process opens the same database.
            hostOn(db, quint8(permissions));
        }
        const QString file = goodPath ? m_dir.filePath(QStringLiteral("batch-out")) : m_dir.filePath(QStringLiteral("no/such/dir/out"));
        // A file left by an earlier row would make the check for its existence pass wrongly, above
        // all in the rows that expect none.
        QFile::remove(file);
        QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), db, option};
        // --grid prints to standard output and takes no file name.
        if (option != u"--grid")
            args << file;
        QProcess run;
        run.setProcessEnvironment(reporthostEnvironment(demoPassword, m_dir.path()));
        run.start(QStringLiteral(RP_REPORTHOST), args);
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);   // a crash's signal is no exit code
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(run.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode()).arg(err)));
        if (exitCode == 1)
            QVERIFY2(err.contains(MessageCatalogue::text(MessageCode::GridNotPermitted, {}, MessageCatalogue::Language::English)),
                     qPrintable(err));
        // Also covers the failures: neither a refused right nor an unwritable path may leave a
        // file.
        QCOMPARE(QFile::exists(file), exitCode == 0);
        if (exitCode == 0 && option == u"--grid-xlsx") {
            const XlsxSheet sheet = readXlsx(file);
            QVERIFY2(sheet.problem.isEmpty(), qPrintable(sheet.problem));
            // There are at least three title lines. With the empty row, the header and the total
            // that makes six, so more than six means at least one data row.
            QVERIFY(sheet.rows.size() > 6);
        }
    }

    // With --grid the rows print as the grid shows them, aligned by display width.
    void batch_gridTable_aligned()
    {
        QProcess run;
        run.setProcessEnvironment(reporthostEnvironment(demoPassword, m_dir.path()));
        // The batch has no form to click, so --set chooses the basis. Index 1 is profit, hence
        // "Profit" in the header.
        run.start(QStringLiteral(RP_REPORTHOST), {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                                  QStringLiteral("--grid"), QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=1")});
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);   // a crash's signal is no exit code
        QCOMPARE(run.exitCode(), 0);
        QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 3);
        // The host runs in English, the module's captions too.
        QCOMPARE(lines.first().split(u' ', Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("Rank"), QStringLiteral("Salesperson"), QStringLiteral("Name"), QStringLiteral("Profit"),
                              QStringLiteral("Share")}));
        // Counts terminal cells, not characters: from U+2E80 on, where the East Asian blocks
        // begin, a character takes two. "名001" is 5 wide, though it has 4 characters.
        auto width = [](const QString &s) {
            int w = 0;
            for (QChar c : s)
                w += c.unicode() >= 0x2E80 ? 2 : 1;
            return w;
        };
        // Every row ends at the same column: shares are right-aligned.
        for (const QString &line : lines.mid(1, lines.size() - 2))
            QVERIFY2(width(line) == width(lines.at(1)), qPrintable(line));
        // Numbers right-aligned under their header.
        QVERIFY2(lines.at(1).startsWith(u' ') && lines.at(1).trimmed().startsWith(QStringLiteral("1  ")), qPrintable(lines.at(1)));
    }
};

// Supplies main() with a full QApplication, which the windows, the clipboard and the key and mouse
// events of these tests need.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
