// The server's parts that need no socket: the slow-down of failed sign-ins
// as the server drives it, the query a page's form sends, and the language
// a request is answered in.

#include "server/accounts.h"
#include "server/httpfront.h"
#include "server/pages.h"
#include "server/requestparse.h"

#include <QTest>

class TestServerParts : public QObject
{
    Q_OBJECT

private slots:
    // Many sign-ins of one user arriving at once, before any of their
    // checks has ended: no more are tried than one after the other would
    // be, then one at a time; other users from other addresses go on.
    void slowDown_countsChecksUnderWay()
    {
        Accounts accounts{ServeSettings()};
        const QHostAddress attacker(QStringLiteral("192.0.2.1")), other(QStringLiteral("192.0.2.2"));
        const auto arrive = [&](int many) {
            int tried = 0;
            for (int i = 0; i < many; ++i)
                if (accounts.waitSeconds(QStringLiteral("clerk"), attacker) == 0) {
                    accounts.checking(QStringLiteral("clerk"), attacker);
                    ++tried;
                }
            return tried;
        };
        QCOMPARE(arrive(100), 4);
        QCOMPARE(accounts.waitSeconds(QStringLiteral("clerk"), attacker), 1);
        QCOMPARE(accounts.waitSeconds(QStringLiteral("viewer"), other), 0);
        for (int i = 0; i < 4; ++i)
            accounts.failed(QStringLiteral("clerk"), attacker);
        QVERIFY(accounts.waitSeconds(QStringLiteral("clerk"), other) >= 1);
        QVERIFY(accounts.waitSeconds(QStringLiteral("viewer"), attacker) >= 1);
        QCOMPARE(accounts.waitSeconds(QStringLiteral("viewer"), other), 0);
        // A check that could not be made (the database was away) counts
        // neither way, and leaves nothing behind.
        Accounts fresh{ServeSettings()};
        fresh.checking(QStringLiteral("clerk"), attacker);
        fresh.unchecked(QStringLiteral("clerk"), attacker);
        QCOMPARE(fresh.remembered(), 0);
        QCOMPARE(fresh.waitSeconds(QStringLiteral("clerk"), attacker), 0);
    }

    // Failures of ever new users from ever new addresses: the tables keep
    // at most so many of each, the checks under way among them counted.
    void failureTables_areCapped()
    {
        Accounts accounts{ServeSettings()};
        const int many = 3 * Accounts::MostRemembered;
        for (int i = 0; i < many; ++i) {
            const QString user = QStringLiteral("u%1").arg(i);
            const QHostAddress peer(quint32(0x0A000000u + quint32(i)));
            accounts.checking(user, peer);
            accounts.failed(user, peer);
            QVERIFY(accounts.remembered() <= 2 * Accounts::MostRemembered);
        }
        const QHostAddress busy(QStringLiteral("192.0.2.9"));
        for (int i = 0; i < 4; ++i)
            accounts.checking(QStringLiteral("clerk"), busy);
        for (int i = 0; i < Accounts::MostRemembered; ++i)
            accounts.failed(QStringLiteral("v%1").arg(i), QHostAddress(quint32(0x0B000000u + quint32(i))));
        QCOMPARE(accounts.waitSeconds(QStringLiteral("clerk"), busy), 1);
    }

    // What a page's form (sent by GET) puts in the query reads back as it
    // was typed, and so do the links the pages make of it.
    void query_asAFormSendsIt_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("value");
        QTest::newRow("blank") << QByteArray("/reports/VEDRIN4/lookup?q=Li+Wei") << QStringLiteral("Li Wei");
        QTest::newRow("typed plus") << QByteArray("/reports/VEDRIN4/lookup?q=a%2Bb") << QStringLiteral("a+b");
        QTest::newRow("encoded blank") << QByteArray("/reports/VEDRIN4/lookup?q=a%20b") << QStringLiteral("a b");
        QTest::newRow("chinese") << QByteArray("/r?q=%E5%BC%A0+%E4%B8%89") << QStringLiteral(u"张 三");
        QTest::newRow("ampersand and equals") << QByteArray("/r?q=a%26b%3Dc") << QStringLiteral("a&b=c");
    }
    void query_asAFormSendsIt()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, value);
        const QUrlQuery query = RequestParse::target(target).query;
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), value);
        const Pages::Conditions link{{QStringLiteral("edEmployee01.Text"), value}};
        QCOMPARE(Pages::givenConditions(RequestParse::target("/r?" + Pages::queryOf(link).toLatin1()).query), link);
    }

    // The browser's languages by their weights; a weight that is no
    // number between 0 and 1 does not put its language first.
    void language_byAcceptLanguage_data()
    {
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<bool>("english");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("english") << QByteArray("en-GB,en;q=0.9") << true;
        QTest::newRow("chinese first by weight") << QByteArray("en;q=0.5, zh-CN") << false;
        QTest::newRow("english first by weight") << QByteArray("zh;q=0.4, fr, en;q=0.8") << true;
        QTest::newRow("refused by weight 0") << QByteArray("en;q=0, zh;q=0.1") << false;
        QTest::newRow("weight nan") << QByteArray("en;q=nan, zh;q=0.5") << false;
        QTest::newRow("weight negative") << QByteArray("en;q=-1, zh;q=0.5") << false;
        QTest::newRow("weight past 1") << QByteArray("zh;q=0.9, en;q=7") << true;
    }
    void language_byAcceptLanguage()
    {
        QFETCH(QByteArray, accept);
        QFETCH(bool, english);
        HttpRequest r;
        if (!accept.isEmpty())
            r.headers.append({"Accept-Language", accept});
        QCOMPARE(Pages::wordsFor(r, QString()).english, english);
    }
};

QTEST_GUILESS_MAIN(TestServerParts)
#include "tst_serverparts.moc"
