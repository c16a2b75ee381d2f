// The host's window: the modules of its folder, opened with the window as
// owner, and each way a module can fail named with its reason.

#include "support/recordinginteraction.h"
#include "hostwindow.h"

#include "controls/edits.h"
#include "core/messagecodes.h"
#include "data/database.h"
#include "data/rights.h"
#include "forms/baseopt.h"
#include "grid/grid.h"
#include "report/preview.h"
#include "session/session.h"
#include "support/pdftext.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QPrinterInfo>
#include <QTest>

// Drives a HostWindow the way a user would and checks what then shows: module list, forms,
// messages, dialogs, status line and exported file. window() gives a session with an unrestricted
// user and no database, for the tests of listing, opening and failing; demoWindow() signs in to
// the database that initTestCase() makes, for the tests that run the report. Both put a
// RecordingInteraction into the session, so tests read messages from it and handle dialogs in its
// onModal hook. The session moves into the window, so the recorder pointer may be used only while
// that window lives.
class TestHostWindow : public QObject
{
    Q_OBJECT

    RecordingInteraction *m_ui = nullptr;
    // Removed with its contents when the test object goes; the demo database and the exported PDF
    // files are written here, so a run leaves nothing behind.
    QTemporaryDir m_dir;
    // Set once by initTestCase(); demoWindow() opens this path, and the status line test looks for
    // it whole in the tool tip.
    QString m_demo;

    std::unique_ptr<HostWindow> window(const QString &folder)
    {
        auto session = std::make_unique<Session>();
        auto ui = std::make_unique<RecordingInteraction>();
        // The pointer has to be taken before the move below, which leaves ui empty. Each call of
        // window() replaces m_ui, so it speaks for the window made last.
        m_ui = ui.get();
        session->setInteraction(std::move(ui));
        HostSettings settings;
        settings.useConditionStore = false;
        session->setSettings(settings);
        // As the host signs one in when no company database is named.
        session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
        return std::make_unique<HostWindow>(std::move(session), folder);
    }

private slots:
    // Qt Test runs this once, before the first test, and skips the tests when it fails. The
    // database comes from the host program itself, run as a separate process with its demo-db
    // command.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_demo = m_dir.filePath(QStringLiteral("company.db"));
        QProcess make;
        make.start(QStringLiteral(RP_REPORTHOST), {QStringLiteral("demo-db"), m_demo, QStringLiteral("--lines"),
                                                   QStringLiteral("2000")});
        // False on a time-out after 60 seconds and also when the program could not be started, so
        // the exit code is looked at only after a run that really ended.
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    }

    void listsModulesOnly()
    {
        auto w = window(QStringLiteral(RP_BIN_DIR));
        QCOMPARE(w->listedModules(), QStringList{QStringLiteral("VEDRIN4")});
        // The lists are compared whole and in order, so an extra file taken for a module fails as
        // well. NOENTRY and BADFORM are listed although failuresAreNamed() shows that they cannot
        // be opened: being listed does not mean that a module works.
        QCOMPARE(window(QStringLiteral(RP_FIXTURE_DIR))->listedModules(),
                 (QStringList{QStringLiteral("BADFMT"), QStringLiteral("BADFORM"), QStringLiteral("NOENTRY")}));
    }

    void listsEachModuleWithItsCaption()
    {
        auto w = window(QStringLiteral(RP_BIN_DIR));
        // The text joins the module's name with a caption that the file name does not hold, so
        // listing has to get it from the module; the checks below make sure that this leaves no
        // trace.
        QCOMPARE(w->listedTexts(), QStringList{QStringLiteral("VEDRIN4 — 业务销售分析表(汇总)")});
        // Asking the caption leaves no form behind and says nothing.
        QVERIFY(!w->findChild<TRPBaseOpt *>());
        QVERIFY(m_ui->messages.isEmpty());
        auto *status = w->findChild<QLabel *>(QStringLiteral("statusDatabase"));
        QVERIFY(status);
        // window() sets no database, so the label's tool tip has to tell the user of the option
        // that names one.
        QVERIFY2(status->toolTip().contains(QStringLiteral("--db")), qPrintable(status->toolTip()));
    }

    void reopeningBringsTheOpenFormForward()
    {
        auto w = window(QStringLiteral(RP_BIN_DIR));
        w->show();
        QVERIFY(w->openModule(QStringLiteral("VEDRIN4")));
        auto *form = w->findChild<TRPBaseOpt *>();
        QVERIFY(form);
        // Closing must only hide the form: the pointer is used again on the next line and after
        // the second openModule(), so a form deleted on closing would break this test.
        form->close();
        QVERIFY(!form->isVisible());
        QVERIFY(w->openModule(QStringLiteral("VEDRIN4")));
        // One form after two calls shows that the second call found the hidden one and did not
        // build another beside it.
        QCOMPARE(w->findChildren<TRPBaseOpt *>().size(), 1);
        QVERIFY(form->isVisible());
        // Activation comes from the window system some time after the call, so it is waited for
        // and not read at once.
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

    void opensTheConditionFormAsOwner()
    {
        auto w = window(QStringLiteral(RP_BIN_DIR));
        QVERIFY(w->openModule(QStringLiteral("VEDRIN4")));
        auto *form = w->findChild<TRPBaseOpt *>();
        QVERIFY(form);
        QCOMPARE(form->parent(), w.get());
        QVERIFY(form->isVisible());
        QVERIFY(m_ui->messages.isEmpty());
        // A QPointer turns null when its object is destroyed. That makes it possible to ask after
        // w.reset() whether the form went with its owner, without touching a deleted object.
        QPointer<TRPBaseOpt> alive(form);
        w.reset();
        QVERIFY(alive.isNull());
    }

    void failuresAreNamed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reasonPart");
        // The three rows fail one step later each: no file of that name, a library without the
        // StartPlug entry, and an entry that returns no form. The last two have the same
        // reasonPart, so it is the code that tells them apart.
        QTest::newRow("missing") << RP_BIN_DIR << "NOSUCH" << "900000003" << "NOSUCH.so";
        QTest::newRow("no entry") << RP_FIXTURE_DIR << "NOENTRY" << "900000005" << "StartPlug";
        QTest::newRow("entry answers null") << RP_FIXTURE_DIR << "BADFORM" << "900000006" << "StartPlug";
    }
    void failuresAreNamed()
    {
        QFETCH(QString, folder);
        QFETCH(QString, module);
        QFETCH(QString, code);
        QFETCH(QString, reasonPart);
        auto w = window(folder);
        QVERIFY(!w->openModule(module));
        // Exactly one message: a failure that is reported twice, or not at all, fails here before
        // first() is used.
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().code, code);
        const QString text = m_ui->messages.first().text;
        QVERIFY2(text.contains(module) && text.contains(reasonPart), qPrintable(text));
        // A failed opening must not leave a half-made form as a child of the window, where a later
        // search would find it.
        QVERIFY(!w->findChild<TRPBaseOpt *>());
    }

    void unloadableFileGivesTheLoadersReason()
    {
        QTemporaryDir dir;
        // The name alone makes this file a module for the list; its content is plain text, so the
        // attempt to load it must fail. The code expected below differs from the one for a file
        // that does not exist.
        QFile junk(dir.filePath(QStringLiteral("JUNK.so")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a shared library");
        // Writes are buffered; closing puts the text on disk before the window reads the folder.
        junk.close();
        auto w = window(dir.path());
        QCOMPARE(w->listedModules(), QStringList{QStringLiteral("JUNK")});
        QVERIFY(!w->openModule(QStringLiteral("JUNK")));
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().code, QStringLiteral("900000004"));
        QVERIFY2(m_ui->messages.first().text.contains(QStringLiteral("JUNK")), qPrintable(m_ui->messages.first().text));
    }

    // The host window signed in to the demo company as admin.
    std::unique_ptr<HostWindow> demoWindow(RecordingInteraction **recorded)
    {
        // This builder stands among the private slots but is not run as a test, since Qt Test
        // calls only void slots without parameters. As it returns a value, it cannot use QVERIFY,
        // which leaves by a plain return; qFatal ends the whole run instead.
        QString error;
        auto db = std::make_unique<CompanyDb>();
        if (!db->open(*DbTarget::parse(m_demo, &error), QString(), &error))
            qFatal("%s", qPrintable(error));
        // The rights are read while db is still held here; further down it is moved into the
        // session and this pointer is empty.
        const auto rights = UserRights::load(*db, QStringLiteral("admin"), &error);
        if (!rights)
            qFatal("%s", qPrintable(error));
        auto session = std::make_unique<Session>();
        HostSettings settings;
        settings.useConditionStore = false;
        session->setSettings(settings);
        session->setUser(*rights);
        session->setDatabase(std::move(db));
        auto ui = std::make_unique<RecordingInteraction>();
        *recorded = ui.get();
        session->setInteraction(std::move(ui));
        return std::make_unique<HostWindow>(std::move(session), QStringLiteral(RP_BIN_DIR));
    }

    // The status line names the database and the user on one line at any
    // width the window takes: the user whole (a Chinese name must not break
    // inside its brackets), a long database path shortened in its middle
    // with the whole of it in the tool tip.
    void statusLine_keepsTheUserWholeOnOneLine_data()
    {
        QTest::addColumn<int>("width");
        // The widths lie around the opening size: 380 leaves too little room for a long path, 1200
        // more than enough. The same checks hold for each.
        QTest::newRow("as opened") << 560;
        QTest::newRow("narrow") << 380;
        QTest::newRow("wide") << 1200;
    }
    void statusLine_keepsTheUserWholeOnOneLine()
    {
        QFETCH(int, width);
        RecordingInteraction *recorded = nullptr;
        auto w = demoWindow(&recorded);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Resized only once the window is on screen, with the events then processed, so that the
        // labels have their final places before they are measured.
        w->resize(width, 360);
        QCoreApplication::processEvents();
        const QList<QLabel *> labels = w->statusBar()->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        // A wrapped text needs at least two line spacings, so a label lower than that holds one
        // line. With a spacing of 15 pixels, a height of 29 passes and 30 fails.
        for (QLabel *label : labels)
            QVERIFY2(label->height() < 2 * label->fontMetrics().lineSpacing(),
                     qPrintable(QStringLiteral("\"%1\" is %2 high").arg(label->text()).arg(label->height())));
        auto *user = w->statusBar()->findChild<QLabel *>(QStringLiteral("statusUser"));
        QVERIFY(user);
        QVERIFY2(user->text().contains(QStringLiteral("admin (系统管理员)")), qPrintable(user->text()));
        // A label narrower than its size hint would cut its text, so this width shows that the
        // user's name is whole. Only the database label may give way.
        QVERIFY2(user->isVisible() && user->width() >= user->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 wide for %2").arg(user->width()).arg(user->sizeHint().width())));
        auto *database = w->statusBar()->findChild<QLabel *>(QStringLiteral("statusDatabase"));
        QVERIFY(database);
        // The label's own text may be shortened, so the full path is looked for in the tool tip.
        QVERIFY2(database->toolTip().contains(m_demo), qPrintable(database->toolTip()));
        QVERIFY(user->geometry().left() >= database->geometry().right());
    }

    // Every window a person opens from the report fits a 1366x768 screen
    // with its frame, so its buttons and status line can be reached. The
    // test's screen is that size (see host.cmake).
    void everyWindowFitsALaptopScreen()
    {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        // Checked first, because on a larger screen the windows would fit without proving
        // anything.
        QCOMPARE(room.size(), QSize(1366, 768));
        // Misfits are gathered and reported together at the end, so one run names each window that
        // is too large. A QVERIFY inside the lambda would leave only the lambda, not the test.
        QStringList misfits;
        auto check = [&](QWidget *w) {
            w->show();
            // The frame's size is known only when the window system has shown the window.
            // frameGeometry() then includes title bar and borders, which geometry() leaves out.
            if (!QTest::qWaitForWindowExposed(w))
                misfits << w->windowTitle() + QStringLiteral(" was never shown");
            else if (!room.contains(w->frameGeometry()))
                misfits << QStringLiteral("%1 at %2,%3 %4x%5")
                               .arg(w->windowTitle())
                               .arg(w->frameGeometry().x())
                               .arg(w->frameGeometry().y())
                               .arg(w->frameGeometry().width())
                               .arg(w->frameGeometry().height());
        };
        RecordingInteraction *recorded = nullptr;
        auto window = demoWindow(&recorded);
        check(window.get());
        QVERIFY(window->openModule(QStringLiteral("VEDRIN4")));
        auto *form = window->findChild<TRPBaseOpt *>();
        QVERIFY(form);
        check(form);
        int shown = 0;
        // The recorder calls this with each dialog that would otherwise wait for a person. The
        // dialog is shown for measuring and hidden again, so that the action can return.
        recorded->onModal = [&](QDialog *d) {
            ++shown;
            check(d);
            d->hide();
        };
        form->actPreviewClick(nullptr);
        form->actChartClick(nullptr);
        QCOMPARE(shown, 2);
        form->actGridClick(nullptr);
        // The grid is a window of its own and not a modal dialog: it is found as a child of the
        // form, and shown stays at 2 until the grid's own preview makes it 3.
        auto *grid = form->findChild<TRPBaseGrid *>();
        QVERIFY(grid);
        check(grid);
        grid->actPreviewClick(nullptr);
        QCOMPARE(shown, 3);
        // value(0) gives an empty entry when there is no message, where first() would assert, so
        // the failure text can be built in either case.
        QVERIFY2(recorded->messages.isEmpty(), qPrintable(recorded->messages.value(0).text));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
    }

    // The toolbar's keys work where the keyboard is when the form opens: in
    // its first text field, whose own keys (Ctrl+E is "end of line" there)
    // must not swallow them.
    void toolbarKeys_workFromATextField_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("opens");
        // Each row pairs a key with the class name of the window it must bring up, as the
        // meta-object gives it. All but the grid arrive through onModal.
        QTest::newRow("F5 preview") << QKeyCombination(Qt::Key_F5) << "TQRPreview";
        QTest::newRow("Ctrl+P print") << QKeyCombination(Qt::ControlModifier, Qt::Key_P) << "QPrintDialog";
        QTest::newRow("Ctrl+E export") << QKeyCombination(Qt::ControlModifier, Qt::Key_E) << "QFileDialog";
        QTest::newRow("Ctrl+T chart") << QKeyCombination(Qt::ControlModifier, Qt::Key_T) << "TfrmOLAPView";
        QTest::newRow("Ctrl+G grid") << QKeyCombination(Qt::ControlModifier, Qt::Key_G) << "TRPBaseGrid";
    }
    void toolbarKeys_workFromATextField()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(QString, opens);
        RecordingInteraction *recorded = nullptr;
        auto window = demoWindow(&recorded);
        QVERIFY(window->openModule(QStringLiteral("VEDRIN4")));
        auto *form = window->findChild<TRPBaseOpt *>();
        QVERIFY(form);
        // Without an active window focusWidget() returns null, so the form has to be active before
        // its field can be asked for.
        QVERIFY(QTest::qWaitForWindowActive(form));
        QWidget *field = QApplication::focusWidget();
        QVERIFY2(qobject_cast<QLineEdit *>(field), "the form opens in a text field");
        // On X11 a line edit claims Ctrl+E ("end of line"); this platform's
        // does not, so the field here claims every key, as greedy as can be.
        struct ClaimsEveryKey : QObject
        {
            bool eventFilter(QObject *, QEvent *e) override
            {
                // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it
                // claims the key for the widget, which then gets an ordinary key press, so a plain
                // shortcut on the toolbar would not fire.
                if (e->type() == QEvent::ShortcutOverride)
                    e->accept();
                // False lets the event go on to the field, so the field still behaves as a line
                // edit; only the claim is added.
                return false;
            }
        } greedy;
        field->installEventFilter(&greedy);
        QStringList opened;
        const QString file = m_dir.filePath(QStringLiteral("from-the-key.pdf"));
        recorded->onModal = [&](QDialog *d) {
            opened << QString::fromLatin1(d->metaObject()->className());
            // Only the export brings a file dialog. It is given a name in the temporary folder, so
            // nothing is written elsewhere.
            if (auto *files = qobject_cast<QFileDialog *>(d))
                files->selectFile(file);
        };
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        // A button's key clicks it a moment later, as a person sees it pressed.
        (void)QTest::qWaitFor([&] { return !opened.isEmpty() || form->findChild<TRPBaseGrid *>(); }, 3000);
        // The grid does not pass through onModal, so it is added by hand for the comparison below.
        if (form->findChild<TRPBaseGrid *>())
            opened << QStringLiteral("TRPBaseGrid");
        QVERIFY2(opened.contains(opens), qPrintable(QStringLiteral("opened: ") + opened.join(u' ')));
        // Printing on a machine without a printer says so before its window.
        if (opens == QLatin1String("QPrintDialog") && QPrinterInfo::availablePrinters().isEmpty()
            && recorded->messages.size() == 1 && recorded->messages.first().code == QLatin1String(MessageCode::NoPrinter))
            recorded->messages.clear();
        // Only the single message about a missing printer was dropped above, and only in the print
        // row on a machine without printers; any other message still fails. The print dialog must
        // have opened in that case too.
        QVERIFY2(recorded->messages.isEmpty(), qPrintable(recorded->messages.value(0).text));
    }

    // A run without rows shows its headings and says why, in the preview
    // and in the grid: no rows for these conditions, and which range (if
    // any) is given backwards, by its caption and its ends.
    void noRows_previewAndGridSaySo_data()
    {
        QTest::addColumn<QStringList>("conditions");   // period from, to, salesperson from, to
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QStringList>("named");        // in the note, besides that there are no rows
        QTest::addColumn<QStringList>("notNamed");
        QTest::newRow("rows") << QStringList{"", "", "", ""} << true << QStringList{} << QStringList{};
        // From June back to January 2026: the note has to name the period by caption and ends, and
        // must not mention the salespeople, whose range was left empty.
        QTest::newRow("period backwards") << QStringList{"202606", "202601", "", ""} << false
                                          << QStringList{"起止年月", "2026/06 ~ 2026/01"} << QStringList{"业务员"};
        QTest::newRow("salespeople backwards") << QStringList{"", "", "S045", "S010"} << false
                                               << QStringList{"业务员", "S045 ~ S010"} << QStringList{"起止年月"};
        // The range runs forwards but lies where the demo data has no rows, so the note says that
        // there are none and blames neither range.
        QTest::newRow("none in the period") << QStringList{"199001", "199002", "", ""} << false << QStringList{}
                                            << QStringList{"起止年月", "业务员"};
    }
    void noRows_previewAndGridSaySo()
    {
        QFETCH(QStringList, conditions);
        QFETCH(bool, rows);
        QFETCH(QStringList, named);
        QFETCH(QStringList, notNamed);
        RecordingInteraction *recorded = nullptr;
        auto window = demoWindow(&recorded);
        QVERIFY(window->openModule(QStringLiteral("VEDRIN4")));
        auto *form = window->findChild<TRPBaseOpt *>();
        QVERIFY(form);
        // In the order of the conditions column: fields.at(i) receives conditions.at(i), so the
        // two lists must be changed together.
        const QStringList fields{"edYM01", "edYM02", "edEmployee01", "edEmployee02"};
        for (int i = 0; i < fields.size(); ++i) {
            auto *edit = form->findChild<TurEdit *>(fields.at(i));
            QVERIFY(edit);
            edit->setText(conditions.at(i));
        }
        QString note;
        bool visible = false;
        recorded->onModal = [&](QDialog *d) {
            auto *preview = qobject_cast<TQRPreview *>(d);
            QVERIFY(preview);
            // Read inside the hook, while the dialog surely exists. The values are copied into
            // locals, which are compared after the action has returned.
            note = preview->note();
            // isVisibleTo() tells whether the label would show if the preview did, so the answer
            // does not depend on the dialog being on screen.
            visible = preview->findChild<QLabel *>(QStringLiteral("previewNote"))->isVisibleTo(preview);
        };
        form->actPreviewClick(nullptr);
        form->actGridClick(nullptr);
        auto *grid = form->findChild<TRPBaseGrid *>();
        QVERIFY(grid);
        const QString footer = grid->lblFooter->Caption();
        QVERIFY2(recorded->messages.isEmpty(), qPrintable(recorded->messages.value(0).text));
        // The part before the first space, or the whole text if it has none: "a b c" gives "a".
        // This opening must appear in every note without rows, while what follows depends on the
        // conditions and is checked through named and notNamed.
        const QString noRows = form->noRowsText().section(QLatin1Char(' '), 0, 0);
        QCOMPARE(form->currentFormat()->urADODataSet1->recordCount() > 0, rows);
        QCOMPARE(visible, !rows);
        if (rows) {
            QVERIFY2(note.isEmpty(), qPrintable(note));
            QVERIFY2(!footer.contains(noRows), qPrintable(footer));
            return;
        }
        // Preview and grid must say the same, so both texts go through the same checks.
        for (const QString &said : {note, footer}) {
            QVERIFY2(said.contains(noRows), qPrintable(said));
            for (const QString &n : named)
                QVERIFY2(said.contains(n), qPrintable(said));
            for (const QString &n : notNamed)
                QVERIFY2(!said.contains(n), qPrintable(said));
        }
    }

    // The condition form's toolbar in the host window: preview shows the
    // printed report's pages, export writes them where the user says.
    void toolbar_previewAndExport()
    {
        RecordingInteraction *recorded = nullptr;
        auto owner = demoWindow(&recorded);
        HostWindow &window = *owner;
        QVERIFY(window.openModule(QStringLiteral("VEDRIN4")));
        auto *form = window.findChild<TRPBaseOpt *>();
        QVERIFY(form);

        int pages = 0;
        QStringList texts;
        recorded->onModal = [&](QDialog *d) {
            auto *preview = qobject_cast<TQRPreview *>(d);
            QVERIFY(preview);
            pages = preview->pageCount();
            texts = form->currentFormat()->QuickRep1->document().pages.first().texts();
        };
        form->actPreviewClick(nullptr);
        QVERIFY2(recorded->messages.isEmpty(), qPrintable(recorded->messages.value(0).text));
        // Shows that the hook ran, and for one dialog only; without it pages would still be 0.
        QCOMPARE(recorded->modalCount, 1);
        QVERIFY(pages >= 1);
        QVERIFY2(texts.contains(QStringLiteral("业务销售分析表(汇总)")), qPrintable(texts.join(QLatin1Char(' '))));

        const QString file = m_dir.filePath(QStringLiteral("exported.pdf"));
        // The first hook expects a preview and would fail on a file dialog, so it is replaced
        // before the export.
        recorded->onModal = [&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            QVERIFY(dialog);
            dialog->selectFile(file);
        };
        form->actExportClick(nullptr);
        QVERIFY2(recorded->messages.isEmpty(), qPrintable(recorded->messages.value(0).text));
        QString error;
        // The file has to hold as many pages as the preview showed. pages is already known to be
        // at least 1, so an empty result cannot pass.
        QCOMPARE(pdfPages(file, &error).size(), pages);
    }
};

// Makes the QApplication and runs the slots. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
