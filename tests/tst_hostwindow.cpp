// The host's window: the modules of its folder, opened with the window as
// owner, and each way a module can fail named with its reason.

#include "hostwindow.h"

#include "session/session.h"
#include "forms/forms.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestHostWindow : public QObject
{
    Q_OBJECT

    RecordingInteraction *m_ui = nullptr;

    std::unique_ptr<HostWindow> window(const QString &folder)
    {
        auto session = std::make_unique<Session>();
        auto ui = std::make_unique<RecordingInteraction>();
        m_ui = ui.get();
        session->setInteraction(std::move(ui));
        HostSettings settings;
        settings.useConditionStore = false;
        session->setSettings(settings);
        return std::make_unique<HostWindow>(std::move(session), folder);
    }

private slots:
    void listsModulesOnly()
    {
        auto w = window(QStringLiteral(RP_BIN_DIR));
        QCOMPARE(w->listedModules(), QStringList{QStringLiteral("VEDRIN4")});
        QCOMPARE(window(QStringLiteral(RP_FIXTURE_DIR))->listedModules(),
                 (QStringList{QStringLiteral("BADFORM"), QStringLiteral("NOENTRY")}));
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
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().code, code);
        const QString text = m_ui->messages.first().text;
        QVERIFY2(text.contains(module) && text.contains(reasonPart), qPrintable(text));
        QVERIFY(!w->findChild<TRPBaseOpt *>());
    }

    void unloadableFileGivesTheLoadersReason()
    {
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("JUNK.so")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a shared library");
        junk.close();
        auto w = window(dir.path());
        QCOMPARE(w->listedModules(), QStringList{QStringLiteral("JUNK")});
        QVERIFY(!w->openModule(QStringLiteral("JUNK")));
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(m_ui->messages.first().code, QStringLiteral("900000004"));
        QVERIFY2(m_ui->messages.first().text.contains(QStringLiteral("JUNK")), qPrintable(m_ui->messages.first().text));
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
