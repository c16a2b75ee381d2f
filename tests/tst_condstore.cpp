// Saved conditions: exactly the listed keys, per user and report, restored at
// start; a damaged store file is set aside once and the defaults hold.

#include "condition/vedrin4o.h"
#include "session/session.h"
#include "forms/components.h"
#include "support/formhost.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestCondStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<FormHost> host(const QString &folder, const QString &user)
    {
        HostSettings s;
        s.conditionDir = folder;
        auto h = FormHost::make(s);
        h->session->setUser(UserRights::unrestrictedUser(user));
        return h;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void saveThenStart_restoresListedKeys()
    {
        QTemporaryDir dir;
        {
            auto h = host(dir.path(), QStringLiteral("admin"));
            Toptvedrin4 form(&h->owner);
            form.edYM01->setText(QStringLiteral("2025/01"));
            form.edYM02->setText(QStringLiteral("2025/06"));
            form.edEmployee01->setText(QStringLiteral("S001"));
            form.edEmployee02->setText(QStringLiteral("S050"));
            form.rgOrder->setItemIndex(2);
            form.chkShow->setChecked(false);
            form.spTop->setText(QStringLiteral("25"));
            form.edtSigninID->setText(QStringLiteral("SG1"));
            form.edtSignin->setText(QStringLiteral("not in the list"));
            QVERIFY(form.saveConditions());
        }
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        QCOMPARE(form.edYM01->Text(), QStringLiteral("2025/01"));
        QCOMPARE(form.edYM02->Text(), QStringLiteral("2025/06"));
        QCOMPARE(form.edEmployee01->Text(), QStringLiteral("S001"));
        QCOMPARE(form.edEmployee02->Text(), QStringLiteral("S050"));
        QCOMPARE(form.rgOrder->ItemIndex(), 2);
        QVERIFY(!form.chkShow->Checked());
        QVERIFY(!form.spTop->Enabled()); // the check box's handler ran on restore
        QCOMPARE(form.spTop->Text(), QStringLiteral("25"));
        QCOMPARE(form.edtSigninID->Text(), QStringLiteral("SG1"));
        QCOMPARE(form.edtSignin->Text(), QString());
        QVERIFY(h->ui->messages.isEmpty());

        // Exactly the ten keys are in the file, under this user and report.
        QFile f(form.conditionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value("values").toObject();
        QCOMPARE(values.keys().size(), 10);
        QVERIFY(form.conditionFile().contains(QStringLiteral("/admin/Toptvedrin4.json")));

        // Another user starts from the defaults.
        auto other = host(dir.path(), QStringLiteral("clerk"));
        Toptvedrin4 fresh(&other->owner);
        QVERIFY(fresh.Start());
        QCOMPARE(fresh.rgOrder->ItemIndex(), 0);
        QCOMPARE(fresh.spTop->Text(), QStringLiteral("10"));
    }

    void loadCorruptFile_keepsDefaults()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        const QString file = form.conditionFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"values\": {\"edYM01.Text\": \"2025/0");
        f.close();
        QVERIFY(form.Start());
        QCOMPARE(form.edYM01->Text(), QString());
        QCOMPARE(form.spTop->Text(), QStringLiteral("10"));
        QCOMPARE(h->ui->messages.size(), 1);
        QCOMPARE(h->ui->messages.first().code, QStringLiteral("900000001"));
        QVERIFY(!QFile::exists(file)); // set aside, not left to fail again
        const QStringList aside = QDir(QFileInfo(file).absolutePath()).entryList({"Toptvedrin4.json.corrupt-*"});
        QCOMPARE(aside.size(), 1);
        // The next save works and the next start is quiet.
        QVERIFY(form.saveConditions());
        auto again = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 next(&again->owner);
        QVERIFY(next.Start());
        QVERIFY(again->ui->messages.isEmpty());
    }

    void missingControlOrProperty_isSkipped()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        form.CondStore->setItems(form.CondStore->Items() << QStringLiteral("edNobody.Text")
                                                         << QStringLiteral("spTop.NoSuchProperty"));
        QVariantMap values{{"edNobody.Text", "x"}, {"spTop.NoSuchProperty", "y"}, {"rgOrder.itemindex", 1},
                           {"chkShow.checked", "false"}, {"spTop.Text", "7"}};
        form.CondStore->apply(&form, values);
        QCOMPARE(form.rgOrder->ItemIndex(), 1);
        QVERIFY(!form.chkShow->Checked());
        QCOMPARE(form.spTop->Text(), QStringLiteral("7"));
        const QVariantMap collected = form.CondStore->collect(&form);
        QVERIFY(!collected.contains("edNobody.Text"));
        QVERIFY(!collected.contains("spTop.NoSuchProperty"));
        QCOMPARE(collected.value("rgOrder.itemindex").toInt(), 1);
    }

    void userNameCannotLeaveTheFolder()
    {
        const QString file = TurConditionStorage::storeFile(QStringLiteral("/base"), QStringLiteral("../../etc"),
                                                            QStringLiteral("Toptvedrin4"));
        QVERIFY2(file.startsWith(QStringLiteral("/base/")) && !file.contains(QStringLiteral("..")), qPrintable(file));
    }
};

QTEST_MAIN(TestCondStore)
#include "tst_condstore.moc"
