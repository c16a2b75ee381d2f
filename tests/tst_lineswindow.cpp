// The lines behind a figure as a person opens them from the grid window: a
// double click or Enter on a row opens that salesperson's lines with the
// row's value as their total, Esc gives the keyboard back to the row; the
// others row opens nothing; the window's files are the run command's; no
// export right, no export; lines changed since the run are said; the busy
// window's Cancel stops the statement. On a hand-made company where every
// answer is known.

#include "condition/vedrin4o.h"
#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "format/vedrin4r.h"
#include "forms/libplugin.h"
#include "grid/grid.h"
#include "grid/lineswindow.h"
#include "support/childprocess.h"
#include "support/formhost.h"
#include "support/rankingfixture.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Ranking;

namespace {

// January 2025, amounts: S01 550 sold for D02 less a 50 return, 500; S02
// 30 on the 3rd and a document of two lines (100, 40) on the 6th, 170; S03
// 110; S04 75; S05 20. S02's February line is outside the period.
Company linesCompany()
{
    Company c;
    c.employees = {{"S01", "王一", "D02"}, {"S02", "李二", "D01"}, {"S03", "张三", "D01"},
                   {"S04", "刘四", "D01"}, {"S05", "陈五", "D01"}};
    c.sales = {
        {"XS001", 1, "20250105", "D02", "C01", "S01", 550},
        {"XS002", 1, "20250106", "D01", "C01", "S02", 100},
        {"XS002", 2, "20250106", "D01", "C01", "S02", 40},
        {"XS003", 1, "20250103", "D01", "C02", "S02", 30},
        {"XS004", 1, "20250107", "D01", "C02", "S03", 110},
        {"XS005", 1, "20250108", "D01", "C03", "S04", 75},
        {"XS006", 1, "20250109", "D01", "C03", "S05", 20},
        {"XS007", 1, "20250201", "D01", "C03", "S02", 9999},
    };
    c.returns = {{"XT001", 1, "20250120", "D02", "C01", "S01", 50}};
    // viewer: every right but export.
    c.users = {{"admin", "管理员", 0x7F, true}, {"viewer", "查看", 0x7B, true}};
    c.params = {{"CAA006", "F"}, {"CAA010", "2"}, {"CAA013", "2"}, {"COMPANYNAME", "测试公司"}};
    return c;
}

struct Host
{
    std::unique_ptr<FormHost> base;
    std::unique_ptr<Toptvedrin4> form;   // after the host, so it goes first
};

template<class Form = Toptvedrin4>
std::unique_ptr<Host> startHost(const QString &db, const QString &user)
{
    HostSettings settings;
    settings.useConditionStore = false;
    auto h = std::make_unique<Host>();
    QString error;
    h->base = FormHost::signIn(db, user, settings, &error, fixturePassword());
    if (!h->base)
        qFatal("no host: %s", qPrintable(error));
    // As the host makes it: the module's translations installed with it.
    h->form.reset(qobject_cast<Toptvedrin4 *>(
        CreatePlugForm(FormClass::of<Form>(), &h->base->owner, ShortString::fromLatin1("VEDRIN4"))));
    if (!h->form || !h->form->Start())
        qFatal("the form did not start");
    h->form->edYM01->setText(QStringLiteral("2025/01"));
    h->form->edYM02->setText(QStringLiteral("2025/01"));
    h->form->rgOrder->setItemIndex(0);
    return h;
}

// The grid of the run, on screen.
TRPBaseGrid *shownGrid(Host &h, bool topFour = false)
{
    h.form->chkShow->setChecked(topFour);
    h.form->spTop->setText(QStringLiteral("4"));
    TRPBaseGrid *grid = h.form->openGrid();
    if (!grid)
        qFatal("no grid: %s", qPrintable(h.form->lastError()));
    grid->show();
    if (!QTest::qWaitForWindowExposed(grid))
        qFatal("the grid is not shown");
    return grid;
}

// The table's index of a data-set row of the grid (column 1, the code).
QModelIndex indexOfRow(TRPBaseGrid *grid, int row)
{
    QSortFilterProxyModel *rows = grid->gdMain->rows();
    return rows->mapFromSource(rows->sourceModel()->index(row, 1));
}

int rowOf(TRPBaseGrid *grid, const QString &code)
{
    for (int r = 0; r < grid->adsMain->recordCount(); ++r)
        if (grid->adsMain->value(r, grid->adsMain->fieldByName(QStringLiteral("KEA006"))->index()).toString() == code)
            return r;
    return -1;
}

QList<TRPLinesWindow *> linesWindows(TRPBaseGrid *grid)
{
    return grid->findChildren<TRPLinesWindow *>();
}

int columnOf(const GridSheet &sh, const QString &field)
{
    for (int c = 0; c < sh.columns.size(); ++c)
        if (sh.columns.at(c).fieldName == field)
            return c;
    return -1;
}

QByteArray fileBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A workbook's sheet and texts, as unzip reads them (the package's dates differ).
QByteArray workbookText(const QString &file)
{
    QByteArray out;
    for (const char *part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QString::fromLatin1(part)});
        unzip.waitForFinished(30000);
        out += unzip.readAllStandardOutput();
    }
    return out;
}

// The lines statement of this format never ends by itself.
class EndlessLinesFormat : public Tfmtvedrin4
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EndlessLinesFormat(QWidget *owner) : Tfmtvedrin4(owner) {}
    QString MakeLinesSQL(const QVariant &, const QString &) override
    {
        return QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000000000000) "
                              "select 'x' as LINEDOC, count(*) as KEA025A from n");
    }
};

class EndlessLinesForm : public Toptvedrin4
{
    Q_OBJECT
public:
    using Toptvedrin4::Toptvedrin4;
    void FormInit() override
    {
        Toptvedrin4::FormInit();
        SetRPBaseFmtClass(FormClass::of<EndlessLinesFormat>());
    }
};

} // namespace

class TestLinesWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_db;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("lines.db"));
        QVERIFY(makeSqliteFile(m_db, linesCompany()));
    }

    // A person opens a row: the lines of that salesperson in date order,
    // their total the row's value to the cent; Esc closes them and the
    // keyboard is back on the row. The others row has no salesperson.
    void open_rowsLines_data()
    {
        QTest::addColumn<QString>("code");   // "" for the others row
        QTest::addColumn<bool>("enter");     // else a double click
        QTest::addColumn<QStringList>("documents");
        QTest::newRow("double click: two days, one document of two lines") << QStringLiteral("S02") << false
                                                                            << QStringList{"XS003", "XS002", "XS002"};
        QTest::newRow("Enter: a sale and its return") << QStringLiteral("S01") << true << QStringList{"XS001", "XT001"};
        QTest::newRow("Enter on the others row") << QString() << true << QStringList();
        QTest::newRow("double click on the others row") << QString() << false << QStringList();
    }
    void open_rowsLines()
    {
        QFETCH(QString, code);
        QFETCH(bool, enter);
        QFETCH(QStringList, documents);
        auto h = startHost(m_db, QStringLiteral("admin"));
        TRPBaseGrid *grid = shownGrid(*h, code.isEmpty());
        int row = rowOf(grid, code);
        if (code.isEmpty()) {
            QString error;
            QVERIFY2(grid->setShareColumns({false, false, true}, &error), qPrintable(error));
            row = grid->othersRow();
        }
        QVERIFY(row >= 0);
        QTableView *table = grid->gdMain->table();
        const QModelIndex at = indexOfRow(grid, row);
        if (enter) {
            table->setCurrentIndex(at);
            table->setFocus();
            QTest::keyClick(table, Qt::Key_Return);
        } else {
            const QPoint p = table->visualRect(at).center();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, p);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, p);
        }
        QVERIFY2(h->base->ui->messages.isEmpty(), qPrintable(h->base->ui->messages.value(0).text));
        if (documents.isEmpty()) {
            QVERIFY(linesWindows(grid).isEmpty());
            return;
        }
        QCOMPARE(linesWindows(grid).size(), 1);
        QPointer<TRPLinesWindow> window = linesWindows(grid).first();
        QVERIFY(window->isVisible());
        QCOMPARE(window->salesperson(), code);
        const GridSheet sh = window->sheet();
        const int doc = columnOf(sh, QStringLiteral("LINEDOC"));
        const int value = columnOf(sh, QStringLiteral("KEA025A"));
        QVERIFY(doc >= 0 && value >= 0 && sh.columns.at(value).summed);
        QStringList shown;
        for (int r = 0; r < sh.rowCount; ++r)
            shown << sh.cell(r, doc).text;
        QCOMPARE(shown, documents);
        const double figure = grid->adsMain->value(row, grid->adsMain->fieldByName(QStringLiteral("KEA025A"))->index()).toDouble();
        QCOMPARE(std::llround(sh.totalValues.at(value).toDouble() * 100), std::llround(figure * 100));
        QVERIFY2(window->footerText().contains(numberText(figure, 2)), qPrintable(window->footerText()));
        QVERIFY2(!window->footerText().contains(u'('), qPrintable(window->footerText()));
        // The same row again brings the open window up, not a second one.
        grid->openLinesOf(row);
        QCOMPARE(linesWindows(grid).size(), 1);

        QTest::keyClick(window->table(), Qt::Key_Escape);
        QTRY_VERIFY(!window);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid->gdMain->table()));
        QCOMPARE(grid->gdMain->table()->currentIndex().row(), at.row());
    }

    // The window's files are those of run --lines, in either language, and
    // go through the grid's save dialogs; the captions are the user's.
    void exports_asTheRunCommandWrites_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dateCaption");
        QTest::newRow("Chinese") << QStringLiteral("zh") << QStringLiteral("日期");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("Date");
    }
    void exports_asTheRunCommandWrites()
    {
        QFETCH(QString, language);
        QFETCH(QString, dateCaption);
        const QByteArray before = qgetenv("REPORTHOST_LANG");
        qputenv("REPORTHOST_LANG", language.toLatin1());
        const auto restore = qScopeGuard([&] { qputenv("REPORTHOST_LANG", before); });
        auto h = startHost(m_db, QStringLiteral("admin"));
        TRPBaseGrid *grid = shownGrid(*h);
        TRPLinesWindow *window = grid->openLinesOf(rowOf(grid, QStringLiteral("S01")));
        QVERIFY(window);
        QCOMPARE(window->table()->model()->headerData(1, Qt::Horizontal).toString(), dateCaption);

        const QString csv = m_dir.filePath(language + QStringLiteral("-window.csv"));
        const QString xlsx = m_dir.filePath(language + QStringLiteral("-window.xlsx"));
        QStringList offered;
        QStringList answers{csv, xlsx};
        h->base->ui->onModal = [&](QDialog *d) {
            if (auto *files = qobject_cast<QFileDialog *>(d)) {
                offered << QFileInfo(files->selectedFiles().value(0)).fileName();
                files->selectFile(answers.takeFirst());
            }
        };
        window->findChild<QPushButton *>(QStringLiteral("btnLinesCsv"))->click();
        window->findChild<QPushButton *>(QStringLiteral("btnLinesXlsx"))->click();
        QVERIFY2(h->base->ui->messages.isEmpty(), qPrintable(h->base->ui->messages.value(0).text));
        QCOMPARE(offered.size(), 2);
        QVERIFY2(offered.at(0).endsWith(QStringLiteral("S01") + (language == u"zh" ? QStringLiteral(" 的明细") : QString())
                                        + QStringLiteral(" 2025-01 ~ 2025-01.csv")),
                 qPrintable(offered.at(0)));
        const auto *status = window->findChild<QLabel *>(QStringLiteral("statusLine"));
        QVERIFY2(status && status->text().contains(QDir::toNativeSeparators(xlsx)), qPrintable(status ? status->text() : QString()));

        const QString runCsv = m_dir.filePath(language + QStringLiteral("-run.csv"));
        const QString runXlsx = m_dir.filePath(language + QStringLiteral("-run.xlsx"));
        QProcessEnvironment env = reporthostEnvironment(fixturePassword(), m_dir.path());
        env.insert(QStringLiteral("REPORTHOST_LANG"), language);
        const Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST),
                                   {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                                    QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--set"),
                                    QStringLiteral("edYM01.Text=2025/01"), QStringLiteral("--set"),
                                    QStringLiteral("edYM02.Text=2025/01"), QStringLiteral("--set"),
                                    QStringLiteral("chkShow.checked=false"), QStringLiteral("--lines"), QStringLiteral("S01"),
                                    QStringLiteral("--lines-csv"), runCsv, QStringLiteral("--lines-xlsx"), runXlsx},
                                   env);
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        const QByteArray csvBytes = fileBytes(csv);
        QVERIFY(csvBytes.contains("XT001"));
        QCOMPARE(csvBytes, fileBytes(runCsv));
        const QByteArray sheetText = workbookText(xlsx);
        QVERIFY(sheetText.contains("XT001"));
        QCOMPARE(sheetText, workbookText(runXlsx));
        // The columns as wide as their texts: the dates' eight digits and a margin.
        QVERIFY2(sheetText.contains(R"(<col min="2" max="2" width="10.7109375")"), sheetText.left(600).constData());
    }

    // Without the export right the window offers no export, and a call from
    // elsewhere asks nothing and writes nothing.
    void noExportRight_noExport()
    {
        auto h = startHost(m_db, QStringLiteral("viewer"));
        TRPBaseGrid *grid = shownGrid(*h);
        TRPLinesWindow *window = grid->openLinesOf(rowOf(grid, QStringLiteral("S02")));
        QVERIFY(window);
        QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("btnLinesCsv"))->isEnabled());
        QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("btnLinesXlsx"))->isEnabled());
        QVERIFY(window->findChild<QPushButton *>(QStringLiteral("btnLinesClose"))->isEnabled());
        window->actExportCsvClick();
        window->actExportXlsxClick();
        QCOMPARE(h->base->ui->modalCount, 0);
    }

    // Lines changed after the grid was made: none left is said and opens
    // nothing; a total that no longer is the row's says what the grid shows.
    void linesChangedSinceTheRun_said()
    {
        const QString db = m_dir.filePath(QStringLiteral("changed.db"));
        QVERIFY(makeSqliteFile(db, linesCompany()));
        auto h = startHost(db, QStringLiteral("admin"));
        TRPBaseGrid *grid = shownGrid(*h);
        QSqlQuery q(h->base->session->database()->connection());
        QVERIFY(q.exec(QStringLiteral("delete from JSKKEA where KEA006='S03'")));
        QVERIFY(q.exec(QStringLiteral("update JSKKEA set KEA025=31 where KEA001='XS003'")));

        QVERIFY(!grid->openLinesOf(rowOf(grid, QStringLiteral("S03"))));
        QVERIFY(linesWindows(grid).isEmpty());
        QCOMPARE(h->base->ui->messages.size(), 1);
        QCOMPARE(h->base->ui->messages.first().code, QString::fromLatin1(MessageCode::NoLines));
        QVERIFY2(h->base->ui->messages.first().text.contains(QStringLiteral("S03")), qPrintable(h->base->ui->messages.first().text));

        TRPLinesWindow *window = grid->openLinesOf(rowOf(grid, QStringLiteral("S02")));
        QVERIFY(window);
        QVERIFY2(window->footerText().contains(QStringLiteral("171.00")) && window->footerText().contains(QStringLiteral("170.00")),
                 qPrintable(window->footerText()));
    }

    // Cancel in the busy window stops the lines statement: no window, no
    // message, the grid as it was.
    void busyWindow_cancel_stopsTheLines()
    {
        auto h = startHost<EndlessLinesForm>(m_db, QStringLiteral("admin"));
        TRPBaseGrid *grid = shownGrid(*h);
        bool sawBusy = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, grid, [&] {
            auto *busy = grid->findChild<QProgressDialog *>(QStringLiteral("busyQuery"));
            if (busy && busy->isVisible()) {
                sawBusy = true;
                poll.stop();
                busy->findChild<QPushButton *>()->click();
            }
        });
        poll.start(20);
        QElapsedTimer took;
        took.start();
        QTableView *table = grid->gdMain->table();
        table->setCurrentIndex(indexOfRow(grid, rowOf(grid, QStringLiteral("S02"))));
        QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY2(sawBusy, "the busy window appeared");
        QVERIFY2(took.elapsed() < 60000, "the statement stopped rather than ran out");
        QVERIFY(linesWindows(grid).isEmpty());
        QVERIFY2(h->base->ui->messages.isEmpty(), qPrintable(h->base->ui->messages.value(0).text));
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->adsMain->recordCount(), 5);
    }
};

QTEST_MAIN(TestLinesWindow)
#include "tst_lineswindow.moc"
