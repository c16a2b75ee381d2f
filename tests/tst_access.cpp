// Who may do what: sign-in refused, a user with no rights, a user without
// the chart or the grid, each in batch (the reporthost process) and in the
// window (the host's own sign-in, host window and module form, its dialogs
// answered as a person would). And big reports that stay usable in their
// windows: a chart of 1,000 salespeople and a preview of 10,000 rows.

#include "hostsignin.h"
#include "hostwindow.h"

#include "chart/olapview.h"
#include "controls/toolbar.h"
#include "core/messagecodes.h"
#include "forms/baseopt.h"
#include "forms/conditionstore.h"
#include "grid/grid.h"
#include "report/preview.h"
#include "session/session.h"
#include "support/childprocess.h"
#include "support/rankingfixture.h"

#include <QAbstractBarSeries>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Answers the window's modal dialogs as they come up: password prompts from
// a list (none left: cancelled), message boxes noted and closed, any other
// dialog noted, handed to inspect while it is on screen, then closed. The
// progress and busy windows are left to run.
class DialogDriver : public QObject
{
public:
    QStringList passwords;
    int prompts = 0;
    QStringList messages;   // message box texts, the code included
    QStringList shown;      // class names of the other dialogs
    std::function<void(QDialog *)> inspect;

    DialogDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
        m_timer.start(5);
    }

    QString codes() const
    {
        QStringList out;
        static const QRegularExpression code(QStringLiteral("(\\d{9})</small>"));
        for (const QString &m : messages)
            out << code.match(m).captured(1);
        return out.join(u' ');
    }

private:
    void poll()
    {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || d == m_busy || qobject_cast<QProgressDialog *>(d))
            return;
        m_busy = d;
        if (auto *box = qobject_cast<QMessageBox *>(d)) {
            messages << box->text();
            box->accept();
        } else if (auto *in = qobject_cast<QInputDialog *>(d)) {
            ++prompts;
            if (passwords.isEmpty()) {
                in->reject();
            } else {
                in->setTextValue(passwords.takeFirst());
                in->accept();
            }
        } else {
            shown << QString::fromLatin1(d->metaObject()->className());
            if (inspect)
                inspect(d);
            d->reject();
        }
        m_busy = nullptr;
    }

    QTimer m_timer;
    QPointer<QDialog> m_busy;
};

// A company of n salespeople with one sales line each, the first selling most.
Ranking::Company bigCompany(int n)
{
    Ranking::Company c = Ranking::smallCompany();
    c.employees.clear();
    c.sales.clear();
    c.returns.clear();
    c.stock.clear();
    for (int i = 1; i <= n; ++i) {
        const QString code = QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0'));
        c.employees.append({code, QStringLiteral("业务员%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("D01")});
        c.sales.append({QStringLiteral("XS%1").arg(i, 6, 10, QLatin1Char('0')), 1, QStringLiteral("20250215"),
                        QStringLiteral("D01"), QStringLiteral("C01"), code, 1000.0 * (n - i + 1)});
    }
    return c;
}

const QStringList allPeriods{QStringLiteral("edYM01.Text="), QStringLiteral("edYM02.Text="),
                             QStringLiteral("chkShow.checked=false")};

// The preview's Print and Export PDF commands, as its toolbar offers them.
struct PreviewActions
{
    QAction *print = nullptr;
    QAction *exportPdf = nullptr;
};
PreviewActions previewActions(const TQRPreview *preview)
{
    PreviewActions found;
    for (QAction *a : preview->findChildren<QAction *>()) {
        if (a->text() == u"Print")
            found.print = a;
        else if (a->text() == u"Export PDF")
            found.exportPdf = a;
    }
    return found;
}

} // namespace

class TestAccess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_small;

    Outcome reporthost(const QStringList &args, const QString &password = Ranking::fixturePassword()) const
    {
        return runToEnd(QStringLiteral(RP_REPORTHOST), args, reporthostEnvironment(password, m_dir.path()));
    }

    QStringList runArgs(const QString &db, const QString &user, const QStringList &sets) const
    {
        QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), db,
                         QStringLiteral("--user"), user};
        for (const QString &s : allPeriods + sets)
            args << QStringLiteral("--set") << s;
        return args;
    }

    // The window's sign-in as `reporthost gui` does it, the password from
    // the environment when given, else from the dialog.
    static SignIn guiSignIn(const QString &db, const QString &user, const std::optional<QString> &password)
    {
        if (password)
            qputenv("REPORTHOST_PASSWORD", password->toUtf8());
        else
            qunsetenv("REPORTHOST_PASSWORD");
        QCommandLineParser p;
        addSignInOptions(p);
        if (!p.parse({QStringLiteral("reporthost"), QStringLiteral("--db"), db, QStringLiteral("--user"), user}))
            qFatal("%s", qPrintable(p.errorText()));
        SignIn s = signIn(p, false);
        qunsetenv("REPORTHOST_PASSWORD");
        return s;
    }

    // The host window signed in as user, the report's form opened on the
    // given conditions; null form when the host refused to open it.
    struct Gui
    {
        std::unique_ptr<HostWindow> window;
        TRPBaseOpt *form = nullptr;
        bool opened = false;
    };
    static Gui openGui(const QString &db, const QString &user, const QStringList &sets)
    {
        Gui g;
        SignIn s = guiSignIn(db, user, Ranking::fixturePassword());
        if (!s.session)
            qFatal("fixture sign-in of %s refused", qPrintable(user));
        g.window = std::make_unique<HostWindow>(std::move(s.session), QStringLiteral(RP_BIN_DIR));
        g.window->show();
        g.opened = g.window->openModule(QStringLiteral("VEDRIN4"));
        g.form = g.window->findChild<TRPBaseOpt *>();
        if (g.opened && g.form) {
            QVariantMap values;
            for (const QString &s : allPeriods + sets) {
                const int eq = s.indexOf(u'=');
                const auto v = g.form->CondStore->value(g.form, s.left(eq), s.mid(eq + 1));
                if (!v.ok())
                    qFatal("%s: %s", qPrintable(s), qPrintable(v.refusal));
                values.insert(v.key, v.value);
            }
            const QStringList refused = g.form->CondStore->apply(g.form, values);
            if (!refused.isEmpty())
                qFatal("%s", qPrintable(refused.join(u' ')));
            // The form's own rules follow the basis as a click on it would.
            QMetaObject::invokeMethod(g.form, "rgOrderClick", Q_ARG(QObject *, nullptr));
            g.form->activateWindow();
        }
        return g;
    }

    static QList<TRPBaseGrid *> shownGrids(const QWidget *form)
    {
        QList<TRPBaseGrid *> out;
        for (TRPBaseGrid *g : form->findChildren<TRPBaseGrid *>())
            if (g->isVisible())
                out << g;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The window keeps its saved conditions and settings here, not in the user's.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("REPORTHOST_LANG", "en");
        m_small = m_dir.filePath(QStringLiteral("small.db"));
        Ranking::Company c = Ranking::smallCompany();
        // Users of this test only: no rights at all (no permission, no
        // department), and everything but the chart, the grid, or but the grid.
        c.users.append({QStringLiteral("nobody"), QStringLiteral("无权限"), 0, false});
        c.users.append({QStringLiteral("nochart"), QStringLiteral("无图表"), 0x3F, true});
        c.users.append({QStringLiteral("nogrid"), QStringLiteral("无表格"), 0x5F, true});
        c.users.append({QStringLiteral("gridonly"), QStringLiteral("只看表格"), 0x20, true});
        c.users.append({QStringLiteral("previewonly"), QStringLiteral("只预览"), 0x01, true});
        c.users.append({QStringLiteral("noexport"), QStringLiteral("不可输出"), 0x03, true});
        c.users.append({QStringLiteral("chartonly"), QStringLiteral("只看图表"), 0x61, true});
        QVERIFY(Ranking::makeSqliteFile(m_small, c));
    }

    // A password refused: nothing of the report is made, in batch or in the
    // window; the window asks three times, the batch once.
    void signIn_refused_data()
    {
        QTest::addColumn<QString>("batchPassword");   // REPORTHOST_PASSWORD of the batch
        QTest::addColumn<QString>("batchCode");
        QTest::addColumn<bool>("asked");              // the window asks (no password in its environment)
        QTest::addColumn<QStringList>("answers");     // typed into the dialog; none left: cancelled
        QTest::addColumn<QString>("guiCodes");
        QTest::addColumn<int>("prompts");
        const QString wrong = MessageCode::PasswordWrong, none = MessageCode::PasswordNotGiven;
        QTest::newRow("wrong") << "wrong" << wrong << false << QStringList() << wrong << 0;
        QTest::newRow("empty") << "" << none << true << QStringList{QString()} << none << 1;
        // The batch never asks again.
        QTest::newRow("three wrong tries") << "a" << wrong << true
                                           << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                          Ranking::fixturePassword()}
                                           << QStringList{wrong, wrong, wrong}.join(u' ') << 3;
        QTest::newRow("cancelled after a wrong one") << "" << none << true << QStringList{QStringLiteral("a")}
                                                     << QStringList{wrong, none}.join(u' ') << 2;
    }
    void signIn_refused()
    {
        QFETCH(QString, batchPassword);
        QFETCH(QString, batchCode);
        QFETCH(bool, asked);
        QFETCH(QStringList, answers);
        QFETCH(QString, guiCodes);
        QFETCH(int, prompts);

        // Batch: no terminal to ask on, so only the environment's password counts.
        const QString pdf = m_dir.filePath(QStringLiteral("refused.pdf"));
        const Outcome o = reporthost(runArgs(m_small, QStringLiteral("admin"), {}) << QStringLiteral("--pdf") << pdf,
                                     batchPassword);
        QVERIFY2(o.exitCode == 6, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
        QVERIFY2(o.err.count(QStringLiteral("[%1]").arg(batchCode)) == 1, qPrintable(o.err));
        QVERIFY2(o.out.isEmpty() && !QFile::exists(pdf), "something was made without a sign-in");

        // The window: the dialog answered as given; refused, there is no session
        // to make a host window with.
        DialogDriver driver;
        driver.passwords = answers;
        const SignIn s = guiSignIn(m_small, QStringLiteral("admin"),
                                   asked ? std::nullopt : std::optional<QString>(batchPassword));
        QCOMPARE(driver.codes(), guiCodes);
        QCOMPARE(driver.prompts, prompts);
        QVERIFY2(!s.session, "signed in with a refused password");
        QCOMPARE(s.exitCode, 6);
        QVERIFY(driver.shown.isEmpty());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<HostWindow *>(w) && !qobject_cast<TRPBaseOpt *>(w), w->metaObject()->className());
    }

    // The driver is answered as a person would: the right password after a
    // wrong one signs in, and the host window opens the report.
    void signIn_rightAfterWrong_opensTheReport()
    {
        DialogDriver driver;
        driver.passwords = {QStringLiteral("no"), Ranking::fixturePassword()};
        SignIn s = guiSignIn(m_small, QStringLiteral("admin"), std::nullopt);
        QVERIFY2(s.session, qPrintable(driver.codes()));
        QCOMPARE(driver.codes(), QString(MessageCode::PasswordWrong));
        HostWindow window(std::move(s.session), QStringLiteral(RP_BIN_DIR));
        window.show();
        QVERIFY(window.openModule(QStringLiteral("VEDRIN4")));
        QVERIFY(window.findChild<TRPBaseOpt *>()->isVisible());
    }

    // A user with no rights at all gets no report in any form: the batch is
    // refused by the report (exit 1) before it runs, the window does not
    // open the form.
    void noRights_data()
    {
        QTest::addColumn<QStringList>("outputs");   // FILE: a file in the test's folder
        QTest::newRow("rows on the terminal") << QStringList();
        QTest::newRow("pdf") << QStringList{QStringLiteral("--pdf"), QStringLiteral("FILE")};
        QTest::newRow("data csv") << QStringList{QStringLiteral("--data-csv"), QStringLiteral("FILE")};
        QTest::newRow("grid xlsx") << QStringList{QStringLiteral("--grid-xlsx"), QStringLiteral("FILE")};
        QTest::newRow("chart png") << QStringList{QStringLiteral("--chart-png"), QStringLiteral("FILE")};
    }
    void noRights()
    {
        QFETCH(QStringList, outputs);
        const QString file = m_dir.filePath(QStringLiteral("nobody-out"));
        QFile::remove(file);
        outputs.replaceInStrings(QStringLiteral("FILE"), file);
        const Outcome o = reporthost(runArgs(m_small, QStringLiteral("nobody"), {}) + outputs);
        QVERIFY2(o.exitCode == 1, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
        QVERIFY2(o.err.contains(QStringLiteral("[%1]").arg(MessageCode::NoReportRight)), qPrintable(o.err));
        QVERIFY2(o.err.contains(QStringLiteral("nobody")), qPrintable(o.err));
        QVERIFY2(o.out.isEmpty() && !QFile::exists(file), "a refused run gave something");
        // Nor is the refused form pictured.
        const Outcome shot = reporthost({QStringLiteral("screenshot"), QStringLiteral("VEDRIN4"), file, QStringLiteral("--db"),
                                         m_small, QStringLiteral("--user"), QStringLiteral("nobody")});
        QVERIFY2(shot.exitCode == 1 && !QFile::exists(file), qPrintable(QStringLiteral("exit %1: %2").arg(shot.exitCode).arg(shot.err)));

        DialogDriver driver;
        Gui g = openGui(m_small, QStringLiteral("nobody"), {});
        QVERIFY2(!g.opened, "the form opened for a user with no rights");
        QCOMPARE(driver.codes(), QString(MessageCode::NoReportRight));
        QPointer<TRPBaseOpt> form = g.form;
        QVERIFY(form);
        QVERIFY2(!form->isVisible(), "the refused form is shown");
        QCOMPARE(form->currentFormat(), nullptr);
        QCOMPARE(form->lastRunStatus(), TRPBaseOpt::RunStatus::NotRun);
        // The refused form is not kept hidden behind the host window.
        QTRY_VERIFY2(!form, "the refused form is still alive");
    }

    // Each output needs its right. In batch a refused output exits 1 with
    // its message and writes nothing; the others still work for the user.
    // In the window its button is disabled and its key does nothing but,
    // at most, say why.
    void outputRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("basis");
        QTest::addColumn<QStringList>("outputs");   // batch; FILE: a file in the test's folder
        QTest::addColumn<QString>("button");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("refusal");       // "" when permitted
        QTest::addColumn<QString>("shows");         // permitted: what the key brings up in the window

        const QString chart = MessageCode::ChartNotPermitted, grid = MessageCode::GridNotPermitted,
                      output = MessageCode::OutputNotPermitted;
        const QKeySequence ctrlT(Qt::CTRL | Qt::Key_T), ctrlG(Qt::CTRL | Qt::Key_G), ctrlE(Qt::CTRL | Qt::Key_E),
            f5(Qt::Key_F5), ctrlP(Qt::CTRL | Qt::Key_P);
        const QStringList png{QStringLiteral("--chart-png"), QStringLiteral("FILE")},
            svg{QStringLiteral("--chart-svg"), QStringLiteral("FILE")}, xlsx{QStringLiteral("--grid-xlsx"), QStringLiteral("FILE")},
            gridCsv{QStringLiteral("--grid-csv"), QStringLiteral("FILE")}, gridTable{QStringLiteral("--grid")},
            pdf{QStringLiteral("--pdf"), QStringLiteral("FILE")}, csv{QStringLiteral("--data-csv"), QStringLiteral("FILE")},
            table;
        const QString chartBtn = QStringLiteral("ChartButton"), gridBtn = QStringLiteral("SiblingButton"),
                      exportBtn = QStringLiteral("btnExport"), previewBtn = QStringLiteral("btnPreview"),
                      printBtn = QStringLiteral("btnPrint");
        const QString chartWindow = QStringLiteral("TfrmOLAPView"), gridWindow = QStringLiteral("grid"),
                      fileDialog = QStringLiteral("QFileDialog"), previewWindow = QStringLiteral("TQRPreview");

        QTest::newRow("admin: chart") << "admin" << 0 << png << chartBtn << ctrlT << "" << chartWindow;
        QTest::newRow("no chart: chart by amount") << "nochart" << 0 << png << chartBtn << ctrlT << chart << "";
        QTest::newRow("no chart: chart by profit") << "nochart" << 1 << svg << chartBtn << ctrlT << chart << "";
        // By quantity the chart follows the grid button, whatever the chart bit says.
        QTest::newRow("no chart: chart by quantity") << "nochart" << 2 << png << chartBtn << ctrlT << "" << chartWindow;
        QTest::newRow("no chart: grid") << "nochart" << 0 << xlsx << gridBtn << ctrlG << "" << gridWindow;
        QTest::newRow("no chart: pdf") << "nochart" << 0 << pdf << exportBtn << ctrlE << "" << fileDialog;
        QTest::newRow("no chart: rows") << "nochart" << 0 << table << previewBtn << f5 << "" << previewWindow;
        QTest::newRow("no grid: grid table") << "nogrid" << 0 << gridTable << gridBtn << ctrlG << grid << "";
        QTest::newRow("no grid: grid csv") << "nogrid" << 1 << gridCsv << gridBtn << ctrlG << grid << "";
        QTest::newRow("no grid: grid xlsx") << "nogrid" << 2 << xlsx << gridBtn << ctrlG << grid << "";
        QTest::newRow("no grid: chart by amount") << "nogrid" << 0 << svg << chartBtn << ctrlT << chart << "";
        QTest::newRow("no grid: chart by quantity") << "nogrid" << 2 << png << chartBtn << ctrlT << chart << "";
        QTest::newRow("no grid: data csv") << "nogrid" << 0 << csv << exportBtn << ctrlE << "" << fileDialog;
        QTest::newRow("no grid: rows") << "nogrid" << 1 << table << previewBtn << f5 << "" << previewWindow;
        QTest::newRow("grid only: grid") << "gridonly" << 0 << gridTable << gridBtn << ctrlG << "" << gridWindow;
        QTest::newRow("grid only: pdf") << "gridonly" << 0 << pdf << exportBtn << ctrlE << output << "";
        QTest::newRow("grid only: data csv") << "gridonly" << 0 << csv << exportBtn << ctrlE << output << "";
        QTest::newRow("grid only: rows") << "gridonly" << 0 << table << previewBtn << f5 << output << "";
        QTest::newRow("grid only: print") << "gridonly" << 0 << table << printBtn << ctrlP << output << "";
    }
    void outputRights()
    {
        QFETCH(QString, user);
        QFETCH(int, basis);
        QFETCH(QStringList, outputs);
        QFETCH(QString, button);
        QFETCH(QKeySequence, key);
        QFETCH(QString, refusal);
        QFETCH(QString, shows);
        const bool permitted = refusal.isEmpty();
        const QStringList sets{QStringLiteral("rgOrder.itemindex=%1").arg(basis)};

        const QString file = m_dir.filePath(QStringLiteral("rights-out"));
        QFile::remove(file);
        outputs.replaceInStrings(QStringLiteral("FILE"), file);
        const Outcome o = reporthost(runArgs(m_small, user, sets) + outputs);
        if (permitted) {
            QVERIFY2(o.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
            QVERIFY2(outputs.contains(file) ? QFileInfo(file).size() > 0 : o.out.count(u'\n') > 2, qPrintable(o.out));
        } else {
            QVERIFY2(o.exitCode == 1, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
            QVERIFY2(o.err.contains(QStringLiteral("[%1]").arg(refusal)), qPrintable(o.err));
            QVERIFY2(o.out.isEmpty() && !QFile::exists(file), "a refused output was given");
        }

        DialogDriver driver;
        Gui g = openGui(m_small, user, sets);
        QVERIFY2(g.opened, qPrintable(driver.codes()));
        QVERIFY(QTest::qWaitForWindowActive(g.form));
        TToolButton *b = g.form->ToolBar->buttonNamed(button);
        QVERIFY(b);
        QCOMPARE(b->Enabled(), permitted);
        QCOMPARE(b->button()->isEnabled(), permitted);
        QTest::keySequence(g.form, key);
        QTRY_VERIFY2(!permitted || !driver.shown.isEmpty() || !shownGrids(g.form).isEmpty(), "the key did nothing");
        if (permitted) {
            QVERIFY2(driver.codes().isEmpty(), qPrintable(driver.codes()));
            if (shows == u"grid")
                QCOMPARE(shownGrids(g.form).size(), 1);
            else
                QCOMPARE(driver.shown, QStringList{shows});
            return;
        }
        QTest::qWait(50);
        QVERIFY2(driver.shown.isEmpty() && shownGrids(g.form).isEmpty(),
                 qPrintable(QStringLiteral("refused, yet shown: %1").arg(driver.shown.join(u' '))));
        QVERIFY2(driver.codes().isEmpty() || driver.codes() == refusal, qPrintable(driver.codes()));
        QCOMPARE(g.form->currentFormat(), nullptr);
        // Reached some other way than its button, the command is refused all the same.
        const char *const slot = button == u"ChartButton"      ? "actChartClick"
                                 : button == u"SiblingButton" ? "actGridClick"
                                 : button == u"btnExport"     ? "actExportClick"
                                 : button == u"btnPrint"      ? "actPrintClick"
                                                              : "actPreviewClick";
        driver.messages.clear();
        QVERIFY(QMetaObject::invokeMethod(g.form, slot, Q_ARG(QObject *, nullptr)));
        QCOMPARE(driver.codes(), refusal);
        QVERIFY2(driver.shown.isEmpty() && shownGrids(g.form).isEmpty(), qPrintable(driver.shown.join(u' ')));
        QCOMPARE(g.form->currentFormat(), nullptr);
    }

    // The preview offers printing and export only to a user with those rights.
    void preview_keepsToTheRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("exportPdf");
        QTest::newRow("everything") << "admin" << true << true;
        QTest::newRow("preview only") << "previewonly" << false << false;
        QTest::newRow("preview and print") << "noexport" << true << false;
    }
    void preview_keepsToTheRights()
    {
        QFETCH(QString, user);
        QFETCH(bool, print);
        QFETCH(bool, exportPdf);
        DialogDriver driver;
        Gui g = openGui(m_small, user, {});
        QVERIFY(g.opened);
        QVERIFY(QTest::qWaitForWindowActive(g.form));
        bool inspected = false;
        driver.inspect = [&](QDialog *d) {
            auto *preview = qobject_cast<TQRPreview *>(d);
            QVERIFY(preview);
            const PreviewActions actions = previewActions(preview);
            QVERIFY(actions.print && actions.exportPdf);
            QCOMPARE(actions.print->isEnabled(), print);
            QCOMPARE(actions.exportPdf->isEnabled(), exportPdf);
            // Refused, the commands bring up no dialog however they are reached.
            if (!exportPdf)
                QVERIFY(!preview->exportPdf());
            if (!print)
                QVERIFY(!preview->printReport());
            inspected = true;
        };
        QTest::keySequence(g.form, QKeySequence(Qt::Key_F5));
        QTRY_VERIFY2(inspected, qPrintable(driver.shown.join(u' ') + driver.codes()));
        QCOMPARE(driver.shown, QStringList{QStringLiteral("TQRPreview")});
    }

    // In batch the grid's and the chart's files are an export: written only
    // with the export right, refused without it.
    void batchFiles_needTheExportRight_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("permitted");
        for (const char *option : {"--grid-csv", "--grid-xlsx"}) {
            QTest::addRow("everything: %s", option) << "admin" << option << true;
            QTest::addRow("grid only: %s", option) << "gridonly" << option << false;
        }
        for (const char *option : {"--chart-png", "--chart-svg"}) {
            QTest::addRow("everything: %s", option) << "admin" << option << true;
            QTest::addRow("chart without print or export: %s", option) << "chartonly" << option << false;
        }
    }
    void batchFiles_needTheExportRight()
    {
        QFETCH(QString, user);
        QFETCH(QString, option);
        QFETCH(bool, permitted);
        const QString file = m_dir.filePath(QStringLiteral("export-file"));
        QFile::remove(file);
        const Outcome o = reporthost(runArgs(m_small, user, {}) << option << file);
        QVERIFY2(o.exitCode == (permitted ? 0 : 1), qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
        QCOMPARE(QFile::exists(file), permitted);
        if (!permitted)
            QVERIFY2(o.err.contains(QStringLiteral("[%1]").arg(MessageCode::OutputNotPermitted)), qPrintable(o.err));
    }

    // The grid window, too, prints and exports only with those rights.
    void grid_keepsToTheRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("exportFiles");
        QTest::newRow("everything") << "admin" << true << true;
        QTest::newRow("grid only") << "gridonly" << false << false;
    }
    void grid_keepsToTheRights()
    {
        QFETCH(QString, user);
        QFETCH(bool, print);
        QFETCH(bool, exportFiles);
        DialogDriver driver;
        Gui g = openGui(m_small, user, {});
        QVERIFY(g.opened);
        QVERIFY(QTest::qWaitForWindowActive(g.form));
        QTest::keySequence(g.form, QKeySequence(Qt::CTRL | Qt::Key_G));
        QTRY_COMPARE(shownGrids(g.form).size(), 1);
        TRPBaseGrid *grid = shownGrids(g.form).first();
        const std::pair<const char *, bool> buttons[] = {
            {"btnGridPreview", true}, {"btnGridPrint", print}, {"btnGridPdf", exportFiles},
            {"btnGridCsv", exportFiles}, {"btnGridXlsx", exportFiles}};
        for (const auto &[name, on] : buttons) {
            TToolButton *b = grid->ToolBar1->buttonNamed(QString::fromLatin1(name));
            QVERIFY2(b, name);
            QVERIFY2(b->Enabled() == on, name);
        }
        if (exportFiles)
            return;
        // Reached some other way than its button, a refused command asks for nothing.
        for (const char *slot : {"actPrintClick", "actPdfClick", "actExportCsvClick", "actExportXlsxClick"})
            QVERIFY(QMetaObject::invokeMethod(grid, slot, Q_ARG(QObject *, nullptr)));
        QVERIFY2(driver.shown.isEmpty(), qPrintable(driver.shown.join(u' ')));
        // Its printed table's preview keeps to them as well.
        bool inspected = false;
        driver.inspect = [&](QDialog *d) {
            auto *preview = qobject_cast<TQRPreview *>(d);
            QVERIFY(preview);
            const PreviewActions actions = previewActions(preview);
            QVERIFY(actions.print && actions.exportPdf);
            QVERIFY(!actions.print->isEnabled());
            QVERIFY(!actions.exportPdf->isEnabled());
            inspected = true;
        };
        QVERIFY(QMetaObject::invokeMethod(grid, "actPreviewClick", Q_ARG(QObject *, nullptr)));
        QTRY_VERIFY(inspected);
    }

    // The chart window saves and prints only with the export and print
    // rights.
    void chart_keepsToTheRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("save");
        QTest::newRow("everything") << "admin" << true << true;
        QTest::newRow("chart without print or export") << "chartonly" << false << false;
    }
    void chart_keepsToTheRights()
    {
        QFETCH(QString, user);
        QFETCH(bool, print);
        QFETCH(bool, save);
        DialogDriver driver;
        Gui g = openGui(m_small, user, {});
        QVERIFY(g.opened);
        QVERIFY(QTest::qWaitForWindowActive(g.form));
        bool inspected = false;
        QStringList inner;
        driver.inspect = [&](QDialog *d) {
            auto *view = qobject_cast<TfrmOLAPView *>(d);
            QVERIFY(view);
            QVERIFY(!view->barLabels().isEmpty());
            const QList<QPushButton *> buttons = view->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 5);
            QCOMPARE(buttons.at(0)->isEnabled(), save);
            QCOMPARE(buttons.at(1)->isEnabled(), save);
            QCOMPARE(buttons.at(2)->isEnabled(), print);
            // The Pareto view is a way of looking, which needs no right.
            QVERIFY(buttons.at(3)->isEnabled() && buttons.at(3)->isCheckable());
            if (!save && !print) {
                // Refused, the commands bring up no dialog however they are reached.
                view->savePngWithDialog();
                view->saveSvgWithDialog();
                view->printWithDialog();
                inner = driver.shown.mid(1);
            }
            inspected = true;
        };
        QTest::keySequence(g.form, QKeySequence(Qt::CTRL | Qt::Key_T));
        QTRY_VERIFY2(inspected, qPrintable(driver.shown.join(u' ') + driver.codes()));
        QVERIFY2(inner.isEmpty(), qPrintable(inner.join(u' ')));
        QCOMPARE(driver.shown, QStringList{QStringLiteral("TfrmOLAPView")});
    }

    // A chart of 1,000 salespeople in its window: the host's limit of bars
    // (the rest counted in the note), a readable line for every bar, all of
    // them reachable by scrolling, a screen repainted quickly.
    void bigChart_scrollsToEveryBar()
    {
        const QString db = m_dir.filePath(QStringLiteral("thousand.db"));
        QVERIFY(Ranking::makeSqliteFile(db, bigCompany(1000)));
        DialogDriver driver;
        Gui g = openGui(db, QStringLiteral("admin"), {QStringLiteral("rgOrder.itemindex=0")});
        QVERIFY(g.opened);
        QVERIFY(QTest::qWaitForWindowActive(g.form));
        bool inspected = false;
        driver.inspect = [&](QDialog *d) {
            auto *view = qobject_cast<TfrmOLAPView *>(d);
            QVERIFY(view);
            const int bars = HostSettings().chartBars;
            QCOMPARE(view->barLabels().size(), bars);
            QCOMPARE(view->barLabels().first(), QStringLiteral("业务员00001"));
            QCOMPARE(view->barLabels().last(), QStringLiteral("业务员%1").arg(bars, 5, 10, QLatin1Char('0')));
            QCOMPARE(view->rowsNotShown(), 1000 - bars);
            QVERIFY2(view->note().contains(QString::number(1000 - bars)), qPrintable(view->note()));
            auto *scroll = view->findChild<QScrollArea *>();
            auto *chartView = view->findChild<QChartView *>();
            QVERIFY(scroll && chartView);
            QVERIFY2(scroll->height() < 1000, "the window fits a screen");
            QScrollBar *bar = scroll->verticalScrollBar();
            QVERIFY2(bar->maximum() > 0, "the bars do not scroll");
            QChart *chart = view->chart();
            auto *series = qobject_cast<QAbstractBarSeries *>(chart->series().value(0));
            QVERIFY(series);
            // Where the bar of row i sits in the scrolled picture (the series
            // holds the rows bottom up).
            auto barY = [&](int i) {
                const QPointF at = chart->mapToPosition(QPointF(0, bars - 1 - i), series);
                return chartView->mapFromScene(chart->mapToScene(at)).y();
            };
            double previous = barY(0);
            for (int i = 1; i < bars; ++i) {
                const double y = barY(i);
                QVERIFY2(std::abs(y - previous) >= 12, qPrintable(QStringLiteral("bar %1 is %2 px from the one before").arg(i).arg(std::abs(y - previous))));
                QVERIFY2(y > 0 && y < chartView->height(), qPrintable(QStringLiteral("bar %1 at %2 of %3").arg(i).arg(y).arg(chartView->height())));
                previous = y;
            }
            // Scrolled to either end, the first and the last bar are on screen.
            for (const auto &[value, first] : {std::pair{bar->minimum(), true}, std::pair{bar->maximum(), false}}) {
                bar->setValue(value);
                QApplication::processEvents();
                const int at = chartView->mapTo(scroll->viewport(), QPoint(0, int(barY(first ? 0 : bars - 1)))).y();
                QVERIFY2(at >= 0 && at < scroll->viewport()->height(),
                         qPrintable(QStringLiteral("bar %1 at %2 of a %3 px screen").arg(first ? 1 : bars).arg(at).arg(scroll->viewport()->height())));
            }
            bar->setValue(bar->maximum() / 2);
            QElapsedTimer t;
            t.start();
            scroll->viewport()->repaint();
            chartView->viewport()->repaint();
            const qint64 ms = t.elapsed();
            qInfo("one screen of the chart of 1,000 rows repainted in %lld ms", ms);
            QVERIFY2(ms < 5000, "a screen of the chart takes seconds to paint");
            inspected = true;
        };
        QTest::keySequence(g.form, QKeySequence(Qt::CTRL | Qt::Key_T));
        QTRY_VERIFY2(inspected, qPrintable(driver.shown.join(u' ') + driver.codes()));
        QCOMPARE(driver.shown, QStringList{QStringLiteral("TfrmOLAPView")});
    }

    // A preview of 10,000 rows: every row printed once, the pages filled
    // alike, the last page reachable, zoom and find working.
    void bigPreview_pagesZoomFind()
    {
        const int rows = 10000;
        const QString db = m_dir.filePath(QStringLiteral("tenthousand.db"));
        QVERIFY(Ranking::makeSqliteFile(db, bigCompany(rows)));
        DialogDriver driver;
        Gui g = openGui(db, QStringLiteral("admin"), {QStringLiteral("rgOrder.itemindex=0")});
        QVERIFY(g.opened);
        QVERIFY(QTest::qWaitForWindowActive(g.form));
        bool inspected = false;
        driver.inspect = [&](QDialog *d) {
            auto *preview = qobject_cast<TQRPreview *>(d);
            QVERIFY(preview);
            const ReportDocument &doc = g.form->currentFormat()->QuickRep1->document();
            const int pages = preview->pageCount();
            QCOMPARE(pages, doc.pageCount());
            QList<int> perPage;
            int totals = 0;
            for (const ReportPage &page : doc.pages) {
                int n = 0;
                bool header = false;
                for (const ReportItem &item : page.items) {
                    n += item.name == u"txtKEA006";
                    totals += item.name == u"QRLabel12";
                    // The host runs in English, the module's words too.
                    header = header || item.text == u"Sales by Salesperson (Summary)";
                }
                QVERIFY2(header, "a page without its header");
                perPage << n;
            }
            QCOMPARE(std::accumulate(perPage.begin(), perPage.end(), 0), rows);
            QCOMPARE(totals, 1);
            // Full pages hold the same rows; the page count is what they need.
            const int full = perPage.first();
            QVERIFY(full > 10);
            for (int p = 0; p + 1 < pages; ++p)
                QVERIFY2(perPage.at(p) == full, qPrintable(QStringLiteral("page %1 holds %2 rows, page 1 %3").arg(p + 1).arg(perPage.at(p)).arg(full)));
            QVERIFY2(pages == (rows + full - 1) / full || (pages == rows / full + 1 && perPage.last() == 0),
                     qPrintable(QStringLiteral("%1 pages of %2 rows").arg(pages).arg(full)));

            QElapsedTimer t;
            t.start();
            preview->lastPage();
            preview->repaint();
            qInfo("last of %d pages shown in %lld ms", pages, t.elapsed());
            QVERIFY2(t.elapsed() < 5000, "the last page takes seconds to show");
            QCOMPARE(preview->currentPage(), pages);
            QVERIFY2(preview->findChild<QLabel *>() != nullptr, "no page line");
            bool pageLine = false;
            for (QLabel *l : preview->findChildren<QLabel *>())
                pageLine = pageLine || l->text() == QStringLiteral("Page %1 of %1").arg(pages);
            QVERIFY2(pageLine, "the page line does not say the last page");

            auto *page = preview->findChild<QScrollArea *>()->widget();
            preview->setZoom(TQRPreview::Percent, 200);
            const QSize doubled = page->size();
            preview->setZoom(TQRPreview::Percent, 100);
            QCOMPARE(doubled, page->size() * 2);
            preview->setZoom(TQRPreview::WholePage);
            const QSize room = preview->findChild<QScrollArea *>()->viewport()->size();
            QVERIFY2(page->width() <= room.width() && page->height() <= room.height(),
                     "the whole page does not fit");

            // Found from the first page: the last salesperson, on the last page holding rows.
            preview->firstPage();
            QVERIFY(preview->findNext(QStringLiteral("业务员10000")));
            const int lastRows = perPage.last() > 0 ? pages : pages - 1;
            QCOMPARE(preview->currentPage(), lastRows);
            QVERIFY(preview->foundItem() >= 0);
            QVERIFY(!preview->findNext(QStringLiteral("业务员10001")));
            QCOMPARE(preview->currentPage(), lastRows);
            inspected = true;
        };
        QTest::keySequence(g.form, QKeySequence(Qt::Key_F5));
        QTRY_VERIFY2_WITH_TIMEOUT(inspected, qPrintable(driver.shown.join(u' ') + driver.codes()), 60000);
    }
};

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
