// A run of the ranking in the host window, on a throw-away PostgreSQL server,
// when something goes wrong on the way: the server stopped while the
// statement runs (in the window and in batch), and Cancel pressed while
// connecting, while the statement runs and while the pages are made. After
// each the form is as it was, nothing is left open or half-written, and the
// next run works.
//
// The statement is held at a gate: the employees' table is a view that waits
// while a row is in RP_GATE, so the test knows the statement is running on
// the server when it stops it or presses Cancel.

#include "support/childprocess.h"
#include "support/recordinginteraction.h"
#include "hostwindow.h"

#include "controls/controls.h"
#include "core/messagecodes.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/rights.h"
#include "forms/basefmt.h"
#include "forms/baseopt.h"
#include "forms/conditionstore.h"
#include "grid/grid.h"
#include "report/preview.h"
#include "session/session.h"
#include "support/pgserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString demoPassword = QStringLiteral("runfaults pw");
const QString companyName = QStringLiteral("示范贸易有限公司");
// Salespeople added to the demo's, one small sale each: with "top N" off the
// report has this many rows, enough for a page-making pass that lasts.
constexpr int manySalespeople = 150000;
// The connect limit of the host's connections in these tests.
constexpr int connectSeconds = 8;

// What a person sees of the form: every value the condition store keeps, the
// enabled state of every named control, and the saved conditions file.
struct FormState
{
    QVariantMap values;
    QMap<QString, bool> enabled;
    bool visible = false;
    QByteArray savedFile;

    static FormState of(TRPBaseOpt *form)
    {
        FormState s;
        s.values = form->CondStore->collect(form);
        for (QWidget *w : form->findChildren<QWidget *>())
            if (!w->objectName().isEmpty())
                s.enabled.insert(w->objectName(), w->isEnabled());
        s.visible = form->isVisible() && form->isEnabled();
        QFile f(form->conditionFile());
        if (f.open(QIODevice::ReadOnly))
            s.savedFile = f.readAll();
        return s;
    }

    // "" when the same; otherwise what differs.
    QString differences(const FormState &after, bool compareFile) const
    {
        QStringList out;
        for (auto it = values.begin(); it != values.end(); ++it)
            if (after.values.value(it.key()) != it.value())
                out << QStringLiteral("%1: %2 -> %3").arg(it.key(), it.value().toString(), after.values.value(it.key()).toString());
        if (after.values.size() != values.size())
            out << QStringLiteral("%1 values -> %2").arg(values.size()).arg(after.values.size());
        for (auto it = enabled.begin(); it != enabled.end(); ++it)
            if (after.enabled.value(it.key(), !it.value()) != it.value())
                out << QStringLiteral("%1 %2").arg(it.key(), it.value() ? "disabled" : "enabled");
        if (after.visible != visible)
            out << QStringLiteral("the form is no longer shown and enabled");
        if (compareFile && after.savedFile != savedFile)
            out << QStringLiteral("the saved conditions changed");
        return out.join(QStringLiteral("; "));
    }
};

// Windows shown besides the form (the host window itself is not shown here).
QStringList windowsLeft(const QWidget *form)
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != form)
            out << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    return out;
}

// The busy window of the statement, or the progress window of page making.
QProgressDialog *shownProgress(bool busyQuery)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<QProgressDialog *>(w))
            if (p->isVisible() && (p->objectName() == QLatin1String("busyQuery")) == busyQuery)
                return p;
    return nullptr;
}

void pressCancel(QProgressDialog *dialog)
{
    if (QPushButton *cancel = dialog->findChild<QPushButton *>())
        cancel->click();
}

enum class Stage { Connecting, Statement, Pages, Writing };
enum class Output { Preview, Export, Grid };

TToolButton *buttonFor(TRPBaseOpt *form, Output output)
{
    switch (output) {
    case Output::Preview: return form->ToolBar->buttonNamed(QStringLiteral("btnPreview"));
    case Output::Export: return form->ToolBar->buttonNamed(QStringLiteral("btnExport"));
    case Output::Grid: return form->ToolBar->SiblingButton();
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(Output)
Q_DECLARE_METATYPE(PgServer::StopMode)

class TestRunFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    PgServer m_pg;
    RecordingInteraction *m_ui = nullptr;

    // A host window signed in to the demo company as admin, the ranking's
    // form open and shown.
    struct Host
    {
        std::unique_ptr<HostWindow> window;
        TRPBaseOpt *form = nullptr;
    };
    Host openHost()
    {
        Host h;
        QString error;
        const auto target = DbTarget::parse(m_pg.target(), &error);
        if (!target)
            qFatal("%s", qPrintable(error));
        auto db = std::make_unique<CompanyDb>();
        DbLimits limits;
        limits.connectSeconds = connectSeconds;
        db->setLimits(limits);
        if (!db->open(*target, QString(), &error))
            qFatal("%s", qPrintable(error));
        const auto rights = UserRights::load(*db, QStringLiteral("admin"), &error);
        if (!rights)
            qFatal("%s", qPrintable(error));
        auto session = std::make_unique<Session>();
        HostSettings settings;
        settings.useConditionStore = true;
        settings.conditionDir = m_dir.filePath(QStringLiteral("conditions"));
        session->setSettings(settings);
        session->setUser(*rights);
        session->setDatabase(std::move(db));
        auto ui = std::make_unique<RecordingInteraction>();
        m_ui = ui.get();
        session->setInteraction(std::move(ui));
        h.window = std::make_unique<HostWindow>(std::move(session), QStringLiteral(RP_BIN_DIR));
        if (!h.window->openModule(QStringLiteral("VEDRIN4")))
            qFatal("the ranking's form did not open");
        h.form = h.window->findChild<TRPBaseOpt *>();
        if (!h.form || !QTest::qWaitForWindowExposed(h.form))
            qFatal("the ranking's form is not shown");
        m_ui->messages.clear();
        return h;
    }

    bool setGate(bool closed)
    {
        QString error;
        const bool ok = m_pg.psql(closed ? QStringLiteral("insert into RP_GATE values (1)") : QStringLiteral("delete from RP_GATE"),
                                  &error);
        if (!ok)
            qWarning("gate: %s", qPrintable(error));
        return ok;
    }

    // A statement of the report waits at the gate on the server.
    bool statementAtGate()
    {
        const QString name = QStringLiteral("runfaults-monitor");
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_pg.socketDir());
        db.setPort(m_pg.port());
        db.setUserName(m_pg.user());
        db.setDatabaseName(m_pg.databaseName());
        if (!db.isOpen() && !db.open())
            return false;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select count(*) from pg_stat_activity where pid <> pg_backend_pid() "
                                   "and state = 'active' and wait_event = 'PgSleep' and query ilike '%qavdba%'"))) {
            db.close();   // the server went away; opened afresh next time
            return false;
        }
        return q.next() && q.value(0).toInt() > 0;
    }

    // A run that works: the preview's pages with the company's name, or the
    // grid with rows.
    void expectGoodRun(Host &h, Output output)
    {
        m_ui->messages.clear();
        m_ui->modalCount = 0;
        int pages = 0;
        QStringList texts;
        m_ui->onModal = [&](QDialog *d) {
            if (auto *preview = qobject_cast<TQRPreview *>(d)) {
                pages = preview->pageCount();
                texts = h.form->currentFormat()->QuickRep1->document().pages.value(0).texts();
            }
        };
        buttonFor(h.form, output == Output::Grid ? Output::Grid : Output::Preview)->click();
        m_ui->onModal = nullptr;
        QVERIFY2(m_ui->messages.isEmpty(), qPrintable(m_ui->messages.value(0).text));
        QCOMPARE(h.form->lastRunStatus(), TRPBaseOpt::RunStatus::Ok);
        if (output == Output::Grid) {
            TRPBaseGrid *grid = h.form->findChild<TRPBaseGrid *>();
            QVERIFY2(grid && grid->isVisible(), "the grid is shown");
            QVERIFY(grid->gdMain->rows()->rowCount() > 0);
            grid->close();
            QTest::qWait(0);
        } else {
            QVERIFY2(pages >= 1, "the preview showed pages");
            // The header's company name comes from the host's own connection,
            // which a restarted server had cut.
            QVERIFY2(texts.contains(companyName), qPrintable(texts.join(u' ')));
        }
    }

private slots:
    void initTestCase()
    {
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_pg.start(&error), qPrintable(error));
        QProcess make;
        make.setProcessEnvironment(reporthostEnvironment(demoPassword, m_dir.path()));
        make.start(QStringLiteral(RP_REPORTHOST), {QStringLiteral("demo-db"), m_pg.target(), QStringLiteral("--password-iterations"),
                                                   QStringLiteral("1000")});
        QVERIFY(make.waitForFinished(180000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
        const QString sql = QStringLiteral(
            "insert into QAVDBA (DBA001, DBA002, DBA003) select 'X' || lpad(g::text, 6, '0'), 'many ' || g, 'D01' "
            "  from generate_series(1, %1) g;"
            "insert into JSKKEA (KEA001, KEA002, KEA003, KEA004, KEA005, KEA006, KEA025) "
            "  select 'XS' || g, 1, (select max(KEA003) from JSKKEA), 'D01', (select min(KEA005) from JSKKEA), "
            "         'X' || lpad(g::text, 6, '0'), 1 from generate_series(1, %1) g;"
            "alter table QAVDBA rename to QAVDBA_ALL;"
            "create table RP_GATE (closed integer);"
            "create function RP_GATE_WAIT() returns boolean language plpgsql as $$ begin "
            "  while exists (select 1 from RP_GATE) loop perform pg_sleep(0.02); end loop; return true; end $$;"
            // Once per statement: the fenced subquery is evaluated a single time.
            "create view QAVDBA as select e.* from QAVDBA_ALL e, (select RP_GATE_WAIT() as passed offset 0) g "
            "  where g.passed;"
            "analyze;")
                                .arg(manySalespeople);
        QVERIFY2(m_pg.psql(sql, &error), qPrintable(error));
    }

    void cleanup()
    {
        // Whatever a failed test left: the server up, the gate open.
        if (!m_pg.isRunning()) {
            QString error;
            QVERIFY2(m_pg.start(&error), qPrintable(error));
        }
        m_pg.resume();
        setGate(false);
        QTest::qWait(0);
    }

    void cleanupTestCase()
    {
        if (QSqlDatabase::contains(QStringLiteral("runfaults-monitor")))
            QSqlDatabase::removeDatabase(QStringLiteral("runfaults-monitor"));
    }

    // The server is shut down while the report's statement runs: the user is
    // told the connection was lost, nothing of the run stays, and once the
    // server is back the next run works.
    void serverStopped_duringTheStatement_data()
    {
        QTest::addColumn<Output>("output");
        QTest::addColumn<PgServer::StopMode>("mode");
        QTest::newRow("preview, fast shutdown") << Output::Preview << PgServer::StopMode::Fast;
        QTest::newRow("preview, immediate shutdown") << Output::Preview << PgServer::StopMode::Immediate;
        QTest::newRow("grid, fast shutdown") << Output::Grid << PgServer::StopMode::Fast;
        QTest::newRow("grid, immediate shutdown") << Output::Grid << PgServer::StopMode::Immediate;
    }
    void serverStopped_duringTheStatement()
    {
        QFETCH(Output, output);
        QFETCH(PgServer::StopMode, mode);
        Host h = openHost();
        expectGoodRun(h, output);   // the conditions saved once, as after any run
        const FormState before = FormState::of(h.form);

        QVERIFY(setGate(true));
        bool stopped = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (stopped || !statementAtGate())
                return;
            stopped = true;
            m_pg.stop(mode);
        });
        poll.start(50);
        m_ui->messages.clear();
        m_ui->modalCount = 0;
        buttonFor(h.form, output)->click();
        poll.stop();
        QVERIFY2(stopped, "the statement reached the server");
        QCOMPARE(h.form->lastRunStatus(), TRPBaseOpt::RunStatus::DatabaseFailed);
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().code, QString(MessageCode::DatabaseError));
        QVERIFY2(m_ui->messages.first().text.contains(QStringLiteral("lost")), qPrintable(m_ui->messages.first().text));
        QCOMPARE(m_ui->modalCount, 0);
        QVERIFY(!h.form->findChild<TRPBaseGrid *>());
        QVERIFY2(h.form->currentFormat()->urADODataSet1->recordCount() == 0, "no rows were taken");
        QVERIFY2(windowsLeft(h.form).isEmpty(), qPrintable(windowsLeft(h.form).join(u',')));
        const QString changed = before.differences(FormState::of(h.form), true);
        QVERIFY2(changed.isEmpty(), qPrintable(changed));

        QString error;
        QVERIFY2(m_pg.start(&error), qPrintable(error));
        QVERIFY(setGate(false));
        expectGoodRun(h, output);
    }

    // The same in batch: the database's exit code, the message, no file.
    void serverStopped_inBatch_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("pdf") << QStringLiteral("--pdf");
        QTest::newRow("grid csv") << QStringLiteral("--grid-csv");
    }
    void serverStopped_inBatch()
    {
        QFETCH(QString, option);
        const QString file = m_dir.filePath(QStringLiteral("batch-out"));
        QFile::remove(file);
        QVERIFY(setGate(true));
        QProcess run;
        run.setProcessEnvironment(reporthostEnvironment(demoPassword, m_dir.path()));
        run.start(QStringLiteral(RP_REPORTHOST),
                  {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_pg.target(), option, file});
        QVERIFY(run.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!statementAtGate() && run.state() == QProcess::Running && waited.elapsed() < 60000)
            QTest::qWait(50);
        QVERIFY2(run.state() == QProcess::Running, run.readAllStandardError().constData());
        QVERIFY2(statementAtGate(), "the statement reached the server");
        m_pg.stop();
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);   // a crash's signal is no exit code
        const QString err = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(run.exitCode() == 3, qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode()).arg(err)));
        QVERIFY2(err.contains(QStringLiteral("lost")), qPrintable(err));
        QVERIFY(!QFile::exists(file));
    }

    // Cancel pressed in the window of each stage of a run.
    void cancel_atEachStage_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<Output>("output");
        QTest::newRow("connecting, preview") << Stage::Connecting << Output::Preview;
        QTest::newRow("connecting, grid") << Stage::Connecting << Output::Grid;
        QTest::newRow("statement, preview") << Stage::Statement << Output::Preview;
        QTest::newRow("statement, grid") << Stage::Statement << Output::Grid;
        QTest::newRow("pages, preview") << Stage::Pages << Output::Preview;
        QTest::newRow("pages, export") << Stage::Pages << Output::Export;
        QTest::newRow("writing, export") << Stage::Writing << Output::Export;
    }
    void cancel_atEachStage()
    {
        QFETCH(Stage, stage);
        QFETCH(Output, output);
        const bool statementDone = stage == Stage::Pages || stage == Stage::Writing;
        Host h = openHost();
        expectGoodRun(h, output);
        auto *topOnly = h.form->findChild<TurCheckBox *>(QStringLiteral("chkShow"));
        if (statementDone)
            topOnly->setChecked(false);   // every salesperson: pages that take a while
        const FormState before = FormState::of(h.form);

        QString error;
        if (stage == Stage::Connecting) {
            // New connections wait unanswered; the host's own goes on.
            QVERIFY2(m_pg.pause(&error), qPrintable(error));
        } else if (stage == Stage::Statement) {
            QVERIFY(setGate(true));
        }
        const QString exported = m_dir.filePath(QStringLiteral("cancelled.pdf"));
        QFile::remove(exported);
        bool fileChosen = false;
        m_ui->onModal = [&](QDialog *d) {
            if (auto *dialog = qobject_cast<QFileDialog *>(d)) {
                dialog->selectFile(exported);
                fileChosen = true;
            }
        };
        QElapsedTimer sinceCancel;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (sinceCancel.isValid() || (stage == Stage::Writing && !fileChosen))
                return;
            QProgressDialog *shown = shownProgress(!statementDone);
            if (!shown || (stage == Stage::Statement && !statementAtGate()))
                return;
            sinceCancel.start();
            pressCancel(shown);
        });
        poll.start(20);
        m_ui->messages.clear();
        m_ui->modalCount = 0;
        buttonFor(h.form, output)->click();
        const qint64 afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        poll.stop();
        m_ui->onModal = nullptr;
        m_pg.resume();
        QVERIFY(setGate(false));

        QVERIFY2(afterCancel >= 0, "the window with Cancel appeared");
        // The connect cannot be interrupted; the run must not wait for its limit.
        QVERIFY2(afterCancel < 3000, qPrintable(QStringLiteral("the run ended %1 ms after Cancel").arg(afterCancel)));
        QVERIFY2(m_ui->messages.isEmpty(), qPrintable(m_ui->messages.value(0).text));
        // No preview; a file dialog only when the pages were complete.
        QCOMPARE(m_ui->modalCount, stage == Stage::Writing ? 1 : 0);
        QVERIFY(!QFile::exists(exported));
        QVERIFY(!h.form->findChild<TRPBaseGrid *>());
        QVERIFY2(windowsLeft(h.form).isEmpty(), qPrintable(windowsLeft(h.form).join(u',')));
        TRPBaseFmt *fmt = h.form->currentFormat();
        if (statementDone) {
            QVERIFY(fmt->urADODataSet1->recordCount() > manySalespeople);
            if (stage == Stage::Pages)
                QCOMPARE(fmt->QuickRep1->document().pageCount(), 0);
        } else {
            QCOMPARE(h.form->lastRunStatus(), TRPBaseOpt::RunStatus::Cancelled);
            QCOMPARE(fmt->urADODataSet1->recordCount(), 0);
        }
        // A run whose statement completed has saved its conditions, as any does.
        const QString changed = before.differences(FormState::of(h.form), !statementDone);
        QVERIFY2(changed.isEmpty(), qPrintable(changed));

        topOnly->setChecked(true);
        expectGoodRun(h, output);
    }
};

QTEST_MAIN(TestRunFaults)
#include "tst_runfaults.moc"
