// reporthost serve over HTTP: a child server on a loopback port against the
// demo company, asked as its users, with their rights, and as someone who
// means harm.

#include "support/childprocess.h"
#include "support/pgserver.h"
#include "support/servechild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <thread>

namespace {

// The program these tests run: once to make the demo company, and again as the batch command whose
// grid is compared with the served one.
const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
// One password for each demo user: it is handed over through the environment when the company is
// made and used again at each sign-in. The sign-in test also searches the server's log for this
// exact text, so it must stay distinctive enough not to turn up there by chance.
const QString password = QStringLiteral("serve-test-1");

} // namespace

using namespace ServeChild;

// Qt Test runs the slots in the order they are declared, and most of them talk to the one server
// in m_server, so sessions and sign-in waits carry over from test to test. Tests that need other
// limits, or would leave users waiting, start a server of their own on the same database with its
// own folder.
class TestServe : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the SQLite demo company. Set once in initTestCase, then read by the shared server,
    // by the extra servers and by the batch command, so a test that changed its rows would change
    // what the later ones see.
    QString m_db;
    // Started with a request time of 2 seconds and a body limit of 64 KiB; slowClient_isDropped
    // and the "large body" row depend on those two figures.
    std::unique_ptr<Server> m_server;
    // User name to session token, filled by token(). The log check in the sign-in test goes
    // through it too, to see that no issued token was written down.
    QHash<QString, QByteArray> m_tokens;

    // Signs the user in on first use and hands out the kept token after that, so the many requests
    // of the tests cost one sign-in per user. The demo users are first signed in by
    // outputs_byRight, before any test provokes a sign-in wait; a new user first asked for later
    // could meet a 429 and get an empty token. It changes m_tokens, so call it from the main
    // thread only.
    QByteArray token(const QString &user)
    {
        if (!m_tokens.contains(user)) {
            const Reply r = ask(m_server->port, "POST", "/api/v1/session",
                                QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}})
                                    .toJson());
            m_tokens.insert(user, r.json().value(QStringLiteral("token")).toString().toLatin1());
        }
        return m_tokens.value(user);
    }
    // The header list ask() takes for a signed-in API client. The first call for a user sends a
    // sign-in request of its own.
    QList<QPair<QByteArray, QByteArray>> bearer(const QString &user) { return {{"Authorization", "Bearer " + token(user)}}; }

private slots:
    // Qt Test calls this after each data row, so a sanitizer finding fails the row that has just
    // run instead of surfacing at the end with no hint of its cause.
    void cleanup()
    {
        QVERIFY2(sanitizerFindings().isEmpty(), qPrintable(sanitizerFindings().join(QStringLiteral("\n----\n"))));
    }
    void cleanupTestCase()
    {
        // The server goes first and the findings are read after it: leaks are reported only when a
        // process exits, so the opposite order would miss them.
        m_server.reset();
        QVERIFY2(sanitizerFindings().isEmpty(), qPrintable(sanitizerFindings().join(QStringLiteral("\n----\n"))));
    }

    // The order matters: the company is made, its names are changed while nothing else has the
    // file open, and only then does the server start, so each runner sees the changed names from
    // its first query.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("demo.db"));
        const Outcome made = runToEnd(reporthostPath,
                                      demoArguments(m_db, QStringLiteral("3000")),
                                      reporthostEnvironment(password, m_dir.filePath(QStringLiteral("make"))));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        {
            // Salespeople whose names are markup: a page must show them as text.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fix"));
            db.setDatabaseName(m_db);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The markup is put before DBA001, so names stay different from each other: a row with
            // key K1 becomes <script>alert(1)</script>K1. The added text holds no blank, which
            // matters to gridRows_areTheBatchCommands, where printed lines are split at blanks.
            QVERIFY(q.exec(QStringLiteral("update QAVDBA set DBA002 = '<script>alert(1)</script>' || DBA001")));
            db.close();
        }
        // Outside the block above on purpose: Qt wants no QSqlDatabase or QSqlQuery of a
        // connection left alive when it is removed, and both went out of scope at the closing
        // brace.
        QSqlDatabase::removeDatabase(QStringLiteral("fix"));
        m_server = std::make_unique<Server>();
        QString error;
        QVERIFY2(m_server->start(m_db, m_dir.filePath(QStringLiteral("one")), password,
                                 {{QStringLiteral("requestSeconds=2"), QStringLiteral("maxRequestKiB=64")}}, &error),
                 qPrintable(error));
    }

    // Each output as each demo user asks for it: what their rights give,
    // the status the reasons table says for what they do not.
    void outputs_byRight_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");
        // One line per output with the status each user should get. The ten lines give thirty data
        // rows: {"grid", 200, 200, 403} becomes "admin grid" and "clerk grid" with 200 and "viewer
        // grid" with 403. An output that does not exist is a bad request for each user, whatever
        // their rights.
        const struct
        {
            const char *output;
            int admin, clerk, viewer;
        } rows[] = {{"rows", 200, 200, 200}, {"grid", 200, 200, 403}, {"sql", 200, 200, 200}, {"pdf", 200, 200, 200},
                    {"xlsx", 200, 200, 403}, {"csv", 200, 200, 403},  {"png", 200, 403, 403}, {"svg", 200, 403, 403},
                    {"conditions", 200, 200, 200}, {"nonsense", 400, 400, 400}};
        for (const auto &r : rows) {
            // Only the first pair spells out its type; the other two braces take theirs from it.
            for (const auto &[user, status] : {std::pair{"admin", r.admin}, {"clerk", r.clerk}, {"viewer", r.viewer}})
                QTest::addRow("%s %s", user, r.output) << QString::fromLatin1(user) << QString::fromLatin1(r.output) << status;
        }
    }
    void outputs_byRight()
    {
        QFETCH(QString, user);
        QFETCH(QString, output);
        QFETCH(int, status);
        const Reply r = ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(output), bearer(user));
        QVERIFY2(r.status == status, qPrintable(QStringLiteral("%1: %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)))));
        // Checked before looking at the status, so the protective headers are required on refusals
        // (400 and 403) as well as on reports.
        QCOMPARE(r.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QVERIFY(r.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
        // A 403 can also come from a missing CSRF token, as a later test shows; the reason makes
        // sure it was the user's right that refused.
        if (status == 403)
            QCOMPARE(r.json().value(QStringLiteral("reason")).toString(), QStringLiteral("right-refused"));
        if (status == 200 && output == QLatin1String("pdf"))
            QVERIFY(r.body.startsWith("%PDF-"));
        // An xlsx file is a ZIP archive, and those begin with the letters PK.
        if (status == 200 && output == QLatin1String("xlsx"))
            QVERIFY(r.body.startsWith("PK"));
    }

    // The grid over the API is the batch command's grid: the same rows,
    // under the user's data rights.
    void gridRows_areTheBatchCommands()
    {
        // The same three conditions are given to the batch command below as --set options, where
        // the order is the text "1" instead of a number. Change one side and the other must
        // follow.
        const QJsonObject conditions{{QStringLiteral("edYM01.Text"), QStringLiteral("2025/01")},
                                     {QStringLiteral("edYM02.Text"), QStringLiteral("2025/06")},
                                     {QStringLiteral("rgOrder.itemindex"), 1}};
        // The viewer is left out because the grid is refused to that user with 403.
        for (const QString &user : {QStringLiteral("admin"), QStringLiteral("clerk")}) {
            const Reply r = ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("grid"), conditions),
                                bearer(user));
            QCOMPARE(r.status, 200);
            QStringList served;
            // Each row is cut down to its cells 1 and 3, counted from 0, joined by a blank. The
            // batch output is cut the same way, so the two lists can be compared as text,
            // including the order of the rows.
            for (const QJsonValue &row : r.json().value(QStringLiteral("rows")).toArray())
                served << row.toArray().at(1).toString() + u' ' + row.toArray().at(3).toString();
            // Without this, two empty lists would count as equal and the test would prove nothing.
            QVERIFY(!served.isEmpty());
            QProcessEnvironment env = reporthostEnvironment(password, m_dir.filePath(QStringLiteral("batch")));
            const Outcome batch = runToEnd(reporthostPath,
                                           {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                                            QStringLiteral("--user"), user, QStringLiteral("--set"),
                                            QStringLiteral("edYM01.Text=2025/01"), QStringLiteral("--set"),
                                            QStringLiteral("edYM02.Text=2025/06"), QStringLiteral("--set"),
                                            QStringLiteral("rgOrder.itemindex=1"), QStringLiteral("--grid")},
                                           env);
            QVERIFY2(batch.exitCode == 0, qPrintable(batch.err));
            QStringList printed;
            const QStringList lines = batch.out.split(u'\n', Qt::SkipEmptyParts);
            // The first and the last non-empty line are not rows of the grid and are skipped: of 5
            // lines, those at 1, 2 and 3 are taken.
            for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
                // simplified() shrinks the padding between columns to single blanks, so the cell
                // numbers match those of the served row as long as no cell up to number 3 is empty
                // or holds a blank.
                const QStringList cells = lines.at(i).simplified().split(u' ');
                printed << cells.value(1) + u' ' + cells.value(3);
            }
            QCOMPARE(served, printed);
        }
    }

    void signIn_sameAnswerForUnknownUserAndWrongPassword()
    {
        const auto signIn = [&](const QString &user, const QString &pw) {
            return ask(m_server->port, "POST", "/api/v1/session",
                       QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), pw}}).toJson());
        };
        const Reply wrong = signIn(QStringLiteral("clerk"), QStringLiteral("nope"));
        const Reply unknown = signIn(QStringLiteral("nobody-here"), QStringLiteral("nope"));
        QCOMPARE(wrong.status, 401);
        QCOMPARE(unknown.status, 401);
        // Status and body must both match: any difference would tell a stranger which user names
        // exist.
        QCOMPARE(wrong.body, unknown.body);
        // Failures past the first few from one address are slowed down, for
        // a known user or not.
        Reply last;
        // Each try uses another user name, so only the address they share can bring on the 429.
        // With the two failures above, it has to come by the sixth sign-in of this test.
        for (int i = 0; i < 4 && last.status != 429; ++i)
            last = signIn(QStringLiteral("u%1").arg(i), QStringLiteral("nope"));
        QCOMPARE(last.status, 429);
        // toInt() gives 0 for a missing or unreadable header, so this also checks that the header
        // is there.
        QVERIFY(last.header("Retry-After").toInt() >= 1);
        // The log names no password or token.
        QTest::qWait(100);
        // By now the log has seen a wrong password, the right one and the tokens the earlier tests
        // were given, so each of the three searches below looks for something the server really
        // handled.
        const QString log = m_server->log();
        QVERIFY(!log.contains(QStringLiteral("nope")));
        QVERIFY(!log.contains(password));
        for (const QByteArray &t : std::as_const(m_tokens))
            QVERIFY(!log.contains(QString::fromLatin1(t)));
    }

    void sessions_forgedMissingCsrfAndReplayed()
    {
        const QByteArray forged(43, 'A');
        // The same made-up token is tried both ways a session can be presented, as a bearer token
        // and as the page's cookie.
        QCOMPARE(ask(m_server->port, "GET", "/api/v1/reports", {}, {{"Authorization", "Bearer " + forged}}).status, 401);
        QCOMPARE(ask(m_server->port, "GET", "/api/v1/reports", {}, {{"Cookie", "rh_session=" + forged}}).status, 401);

        // A session of its own: the throttle of the test before is per
        // address, so this signs in first of all... wait it out if needed.
        QTest::qWait(1100);
        Reply in;
        // Each 429 costs a second's pause and there are up to 70 tries, so a wait of about a
        // minute left by the test before can be sat out. It signs in anew instead of using
        // token(), because the session is ended below and the kept admin token must go on working
        // for later tests.
        for (int i = 0; i < 70 && in.status != 200; ++i) {
            in = ask(m_server->port, "POST", "/api/v1/session",
                     QJsonDocument(QJsonObject{{QStringLiteral("user"), QStringLiteral("admin")},
                                               {QStringLiteral("password"), password}})
                         .toJson());
            if (in.status == 429)
                QTest::qWait(1000);
        }
        QCOMPARE(in.status, 200);
        const QByteArray cookie = in.header("Set-Cookie");
        QVERIFY(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict"));
        // Keeps the name and value and drops the attributes: "rh_session=abc; HttpOnly" becomes
        // "rh_session=abc", which is what a browser sends back.
        const QByteArray session = cookie.left(cookie.indexOf(';'));
        const QByteArray csrf = in.json().value(QStringLiteral("csrf")).toString().toLatin1();
        // Reading needs only the cookie; the CSRF token is asked for when something is to be run
        // or ended.
        QCOMPARE(ask(m_server->port, "GET", "/api/v1/reports", {}, {{"Cookie", session}}).status, 200);
        // A cookie alone does not run a report: the CSRF token must come too.
        QCOMPARE(ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("rows")), {{"Cookie", session}}).status,
                 403);
        // A wrong token of the right length: the first character becomes x, or y if it was x
        // already, so it differs from the real one whatever that is. "abc" gives "xbc", "xbc"
        // gives "ybc".
        QCOMPARE(ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("rows")),
                     {{"Cookie", session}, {"X-CSRF-Token", (csrf.startsWith('x') ? "y" : "x") + csrf.mid(1)}})
                     .status,
                 403);
        QCOMPARE(ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("rows")),
                     {{"Cookie", session}, {"X-CSRF-Token", csrf}})
                     .status,
                 200);
        QCOMPARE(ask(m_server->port, "DELETE", "/api/v1/session", {}, {{"Cookie", session}, {"X-CSRF-Token", csrf}}).status, 204);
        // The client still sends the old cookie, so the 401 shows that the session ended on the
        // server and not just in the browser. The API answers with a status, while the page
        // address below redirects with 303.
        QCOMPARE(ask(m_server->port, "GET", "/api/v1/reports", {}, {{"Cookie", session}}).status, 401);
        QCOMPARE(ask(m_server->port, "GET", "/reports", {}, {{"Cookie", session}}).status, 303);
    }

    void sessions_expire()
    {
        // A server of its own, since sessions of one second would end the tokens the other tests
        // keep in m_tokens.
        Server brief;
        QString error;
        QVERIFY2(brief.start(m_db, m_dir.filePath(QStringLiteral("brief")), password, {{QStringLiteral("sessionSeconds=1")}}, &error),
                 qPrintable(error));
        const Reply in = ask(brief.port, "POST", "/api/v1/session",
                             QJsonDocument(QJsonObject{{QStringLiteral("user"), QStringLiteral("viewer")},
                                                       {QStringLiteral("password"), password}})
                                 .toJson());
        QCOMPARE(in.status, 200);
        const QByteArray t = "Bearer " + in.json().value(QStringLiteral("token")).toString().toLatin1();
        // Has to be asked within the second the session lasts; it shows that the token worked, so
        // the 401 further down can only come from its age.
        QCOMPARE(ask(brief.port, "GET", "/api/v1/reports", {}, {{"Authorization", t}}).status, 200);
        // Longer than the session's second, whether that is counted from the sign-in or from the
        // request just made.
        QTest::qWait(1300);
        QCOMPARE(ask(brief.port, "GET", "/api/v1/reports", {}, {{"Authorization", t}}).status, 401);
    }

    // A session token put in place before the sign-in (a cookie set
    // beforehand, or one sent with the sign-in itself) is never the one
    // signed in with: each sign-in gets a fresh token, and a session the
    // request held already ends with it. From an address of its own, clear
    // of the other tests' failed sign-ins.
    void signIn_neverAdoptsAPlantedToken_data()
    {
        QTest::addColumn<bool>("page");   // the sign-in page's form, else the API
        QTest::addColumn<bool>("live");   // the planted token is a session (someone else's)
        QTest::newRow("page, made-up token") << true << false;
        QTest::newRow("page, someone's session") << true << true;
        QTest::newRow("api, made-up token") << false << false;
        QTest::newRow("api, someone's session") << false << true;
    }
    void signIn_neverAdoptsAPlantedToken()
    {
        QFETCH(bool, page);
        QFETCH(bool, live);
        const quint16 port = m_server->port;
        const QHostAddress from(QStringLiteral("127.0.0.3"));
        // Tells by status whether a token is a session: 200 if it is, 401 if not.
        const auto reports = [&](const QByteArray &t) {
            return ask(port, "GET", "/api/v1/reports", {}, {{"Authorization", "Bearer " + t}}).status;
        };
        QByteArray planted(43, 'P');
        // The viewer's session is shown to work before it is planted. Otherwise the 401 at the end
        // would not prove that the sign-in ended it. It is separate from the viewer token in
        // m_tokens, which later tests still use.
        if (live) {
            const Reply other = ask(port, "POST", "/api/v1/session", signInBody(QStringLiteral("viewer"), password), {}, 30000, from);
            QCOMPARE(other.status, 200);
            planted = other.json().value(QStringLiteral("token")).toString().toLatin1();
            QCOMPARE(reports(planted), 200);
        }
        QByteArray issued;
        if (page) {
            const Reply form = ask(port, "GET", "/signin", {}, {{"Cookie", "rh_session=" + planted}}, 30000, from);
            QCOMPARE(form.status, 200);
            const QByteArray preCookie = form.header("Set-Cookie");
            QVERIFY(preCookie.startsWith("rh_pre="));
            // Skips the 7 characters of "rh_pre=" and stops before the first semicolon: for
            // "rh_pre=abc; Path=/" the semicolon is at 10, so 3 characters are taken, "abc".
            const QByteArray pre = preCookie.mid(7, preCookie.indexOf(';') - 7);
            // The value from the form goes back both as the field pre and as the cookie, as a
            // browser would send it. The planted token is offered as a field and as the session
            // cookie, so that adopting it from either would show.
            const Reply in = ask(port, "POST", "/signin",
                                 "pre=" + pre + "&user=admin&password=" + QUrl::toPercentEncoding(password) + "&token=" + planted,
                                 {{"Cookie", "rh_session=" + planted + "; rh_pre=" + pre},
                                  {"Content-Type", "application/x-www-form-urlencoded"}},
                                 30000, from);
            QVERIFY2(in.status == 303, in.body.left(300).constData());
            const QByteArray cookie = in.header("Set-Cookie");
            QVERIFY(cookie.startsWith("rh_session="));
            // The 11 characters of "rh_session=" are cut off, leaving the bare token to compare
            // with the planted one and to use as a bearer token.
            issued = cookie.mid(11, cookie.indexOf(';') - 11);
        } else {
            // The planted token is offered in three places at once: in the JSON body, as the
            // cookie and as the bearer header.
            const Reply in = ask(port, "POST", "/api/v1/session",
                                 signInBody(QStringLiteral("admin"), password, {{QStringLiteral("token"), QString::fromLatin1(planted)}}),
                                 {{"Cookie", "rh_session=" + planted}, {"Authorization", "Bearer " + planted}}, 30000, from);
            QCOMPARE(in.status, 200);
            issued = in.json().value(QStringLiteral("token")).toString().toLatin1();
            // The token in the body and the one in the cookie must be the same session.
            QVERIFY(in.header("Set-Cookie").startsWith("rh_session=" + issued + ';'));
        }
        QVERIFY(!issued.isEmpty());
        QVERIFY(issued != planted);
        QCOMPARE(reports(issued), 200);
        // The planted one was never a session, or ended with the sign-in.
        QCOMPARE(reports(planted), 401);
        QCOMPARE(ask(port, "GET", "/reports", {}, {{"Cookie", "rh_session=" + planted}}).status, 303);
    }

    // A dictionary of 10,000 passwords thrown at one user from one client,
    // over a few kept-alive connections with many sign-ins sent at once on
    // each: only a handful are tried, the rest refused with the time to
    // wait and without their password being checked (the right one among
    // them too); a user signing in from elsewhere is served, the user under
    // attack and the attacking address stay slowed down; the server's memory
    // stays where it was; after the wait the right password signs in.
    void signIn_dictionaryIsSlowedDown()
    {
        Server flood;
        QString error;
        QVERIFY2(flood.start(m_db, m_dir.filePath(QStringLiteral("flood")), password, {}, &error), qPrintable(error));
        // A round sends up to 4 times 25 sign-ins. The main loop sends 9,999: 99 full rounds make
        // 9,900, and the last round sends 25, 25, 25 and 24. The tries after the loop make up the
        // rest.
        constexpr int Passwords = 10000, Connections = 4, AtOnce = 25;
        // One limit for the flood and the tries after it together, as the timer is not restarted
        // in between.
        constexpr qint64 MostMs = 60000;
        // On Linux the whole 127 range is loopback, so two client addresses need no network
        // set-up.
        const QHostAddress attacker(QStringLiteral("127.0.0.1")), elsewhere(QStringLiteral("127.0.0.2"));
        // Written by hand, since many requests must go out on one connection before any answer is
        // read. HTTP/1.1 keeps the connection open by default, and Content-Length tells the server
        // where one request ends and the next begins.
        const auto signInRequest = [](const QString &user, const QString &pw) {
            const QByteArray body = signInBody(user, pw);
            return "POST /api/v1/session HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        // Bytes received on each connection and not yet taken as a reply. They last between calls
        // because a read may end in the middle of an answer or bring several.
        std::vector<QByteArray> got(Connections);
        for (int c = 0; c < Connections; ++c) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(attacker, flood.port);
            QVERIFY(sockets.back()->waitForConnected(5000));
        }
        QElapsedTimer took;
        took.start();
        // Collects count replies from connection c, taking whole ones from the buffer first and
        // reading more only when none is left. It gives false when the time is up, or when the
        // connection has closed with nothing more to read; a quiet 100 ms on an open connection
        // just goes round again.
        const auto answers = [&](int c, int count, QList<Reply> *replies) {
            while (replies->size() < count && took.elapsed() < MostMs) {
                Reply r;
                if (takeReply(got[c], &r)) {
                    replies->append(r);
                    continue;
                }
                flood.drain();
                if (!sockets[c]->waitForReadyRead(100) && sockets[c]->state() != QAbstractSocket::ConnectedState)
                    return false;
                got[c] += sockets[c]->readAll();
            }
            return replies->size() == count;
        };
        // Read once the connections are open but before the first sign-in, so the growth measured
        // is that of the flood itself.
        const qint64 memoryBefore = flood.residentKiB();
        int tried = 0, slowed = 0, sent = 0;
        // Sorts an answer into one of two kinds: 401 means the password was checked, and 429 with
        // a time to wait and the reason slow-down means it was not. Anything else, a 200 included,
        // gives false and fails the test.
        const auto count = [&](const Reply &r) {
            if (r.status == 401)
                return ++tried, true;
            if (r.status == 429 && r.header("Retry-After").toInt() >= 1
                && r.json().value(QStringLiteral("reason")).toString() == QLatin1String("slow-down"))
                return ++slowed, true;
            return false;
        };
        // First each connection is given its batch, then the answers are collected, so the server
        // has sign-ins from the four connections in hand at the same time.
        while (sent < Passwords - 1) {
            std::vector<int> asked(Connections, 0);
            for (int c = 0; c < Connections && sent < Passwords - 1; ++c) {
                QByteArray batch;
                // The number is padded to five digits, so try 42 sends guess-00042 and no password
                // comes twice.
                for (; asked[c] < AtOnce && sent < Passwords - 1; ++asked[c], ++sent)
                    batch += signInRequest(QStringLiteral("clerk"), QStringLiteral("guess-%1").arg(sent, 5, 10, QLatin1Char('0')));
                sockets[c]->write(batch);
            }
            for (int c = 0; c < Connections; ++c) {
                QList<Reply> replies;
                QVERIFY2(answers(c, asked[c], &replies), "every sign-in answered in time");
                for (const Reply &r : std::as_const(replies))
                    QVERIFY2(count(r), qPrintable(QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(200)))));
            }
        }
        const qint64 floodMs = took.elapsed();
        // The right one comes next, sure to be inside a wait: after a wrong
        // one that was tried (and so began a wait) or that was told to wait
        // more than a second still.
        QList<Reply> last;
        for (;;) {
            QVERIFY2(took.elapsed() < MostMs, "within the time bound");
            sockets[0]->write(signInRequest(QStringLiteral("clerk"), QStringLiteral("guess-last-%1").arg(sent++)));
            last.clear();
            QVERIFY(answers(0, 1, &last));
            QVERIFY(count(last.first()));
            // A Retry-After of 1 may be nearly over, and the right password could then slip in
            // after the wait; such an answer means another try in 200 ms.
            if (last.first().status == 401 || last.first().header("Retry-After").toInt() >= 2)
                break;
            QTest::qWait(200);
        }
        sockets[0]->write(signInRequest(QStringLiteral("clerk"), password));
        last.clear();
        QVERIFY(answers(0, 1, &last));
        // A 200 or a 401 would both mean that the password had been looked at. This request is in
        // neither count, so the sum below is still equal to sent.
        QCOMPARE(last.first().status, 429);
        const int retryAfter = last.first().header("Retry-After").toInt();
        QVERIFY(retryAfter >= 1);
        qInfo("%d wrong passwords: %d tried, %d refused unchecked, in %lld ms; the right one refused, wait %d s", sent,
              tried, slowed, floodMs, retryAfter);
        // The bound is on checked passwords, not on speed: of some 10,000 sent, at most 16 may
        // have been compared with the stored one.
        QVERIFY2(tried <= 16, qPrintable(QStringLiteral("%1 passwords tried").arg(tried)));
        QCOMPARE(tried + slowed, sent);

        // Another user from another address is served; the user under attack
        // from there, and anyone from the attacking address, wait.
        QCOMPARE(ask(flood.port, "POST", "/api/v1/session", signInBody(QStringLiteral("viewer"), password), {}, 30000, elsewhere).status, 200);
        QCOMPARE(ask(flood.port, "POST", "/api/v1/session", signInBody(QStringLiteral("clerk"), password), {}, 30000, elsewhere).status, 429);
        QCOMPARE(ask(flood.port, "POST", "/api/v1/session", signInBody(QStringLiteral("viewer"), password), {}, 30000, attacker).status, 429);
        // The sign-in page says so too, and when to come back.
        const Reply form = ask(flood.port, "GET", "/signin?lang=en", {}, {}, 30000, attacker);
        QCOMPARE(form.status, 200);
        const QByteArray pre = form.header("Set-Cookie").mid(7, form.header("Set-Cookie").indexOf(';') - 7);
        const Reply page = ask(flood.port, "POST", "/signin?lang=en", "pre=" + pre + "&user=viewer&password=" + QUrl::toPercentEncoding(password),
                               {{"Cookie", "rh_pre=" + pre}, {"Content-Type", "application/x-www-form-urlencoded"}}, 30000, attacker);
        QCOMPARE(page.status, 429);
        QVERIFY(page.header("Retry-After").toInt() >= 1);
        // The number shown to the person must be the one in the header, so the header's own text
        // is put into the sentence.
        QVERIFY(page.body.contains("try again in " + page.header("Retry-After") + " seconds"));

        flood.drain();
        const qint64 memoryAfter = flood.residentKiB();
        qInfo("server's memory: %lld KiB before, %lld KiB after", memoryBefore, memoryAfter);
        // A figure of 0 or less would not be a real reading, and the difference below would then
        // mean nothing. The growth allowed there is 16 MiB.
        QVERIFY(memoryBefore > 0);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory aside (up to 256 MiB) to catch
        // its use, so its figure says nothing of what the server holds.
        QVERIFY2(memoryAfter - memoryBefore < 16 * 1024, "the server's memory stays bounded");
#endif

        // The seconds told to the right password, plus 200 ms to spare: 3 gives 3,200 ms. Sign-ins
        // refused since then must not have made the wait longer, or the next one could still get
        // 429.
        QTest::qWait(retryAfter * 1000 + 200);
        // Both the user and the address had to wait, so a 200 here needs both waits to be over.
        const Reply in = ask(flood.port, "POST", "/api/v1/session", signInBody(QStringLiteral("clerk"), password), {}, 30000, attacker);
        QCOMPARE(in.status, 200);
    }

    // Hostile texts in every part: never a server error, never a way out of
    // the report, and the server stays up.
    void hostileTexts_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const auto cond = [](const QString &key, const QString &value) {
            return runBody(QStringLiteral("rows"), QJsonObject{{key, value}});
        };
        // Quotes and a semicolon are allowed in a salesperson's condition and must be taken as
        // plain text, so the run succeeds. A period has a fixed form, so similar text in the next
        // row is refused with 400.
        QTest::newRow("sql in a salesperson") << QByteArray("/api/v1/reports/VEDRIN4/run")
                                              << cond(QStringLiteral("edEmployee01.Text"), QStringLiteral("S0'; drop table SYSUSER;--"))
                                              << 200;
        QTest::newRow("sql in a period") << QByteArray("/api/v1/reports/VEDRIN4/run")
                                         << cond(QStringLiteral("edYM01.Text"), QStringLiteral("2025' or '1'='1")) << 400;
        QTest::newRow("unknown key") << QByteArray("/api/v1/reports/VEDRIN4/run")
                                     << cond(QStringLiteral("<script>.Text"), QStringLiteral("x")) << 400;
        QTest::newRow("NUL in a value") << QByteArray("/api/v1/reports/VEDRIN4/run")
                                        << cond(QStringLiteral("edEmployee01.Text"), QString(QChar(0)) + u'x') << 400;
        // The slash is sent as %2F, so it gets past any splitting of the path at plain slashes and
        // must still not lead to a module elsewhere.
        QTest::newRow("path up") << QByteArray("/api/v1/reports/..%2FVEDRIN4/run") << runBody(QStringLiteral("rows")) << 404;
        QTest::newRow("module path") << QByteArray("/api/v1/reports/%2Ftmp%2FVEDRIN4.so/run") << runBody(QStringLiteral("rows")) << 404;
        // The length is given because the text ends in a NUL: 11 characters and the NUL make 12
        // bytes, and without the number the array would stop before it.
        QTest::newRow("not json") << QByteArray("/api/v1/reports/VEDRIN4/run") << QByteArray("{\"output\": \0", 12) << 400;
        // 1 MiB against the 64 KiB set in initTestCase; the size alone must refuse it, before
        // anything is read as JSON.
        QTest::newRow("large body") << QByteArray("/api/v1/reports/VEDRIN4/run") << QByteArray(1024 * 1024, 'x') << 413;
    }
    void hostileTexts()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Reply r = ask(m_server->port, "POST", path, body, bearer(QStringLiteral("admin")));
        QVERIFY2(r.status == status, qPrintable(QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)))));
        QVERIFY(m_server->running());
        // An ordinary run after each hostile one, with the same session: the process being alive
        // is not enough, it must still be able to build the report.
        QCOMPARE(ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("sql")),
                     bearer(QStringLiteral("admin")))
                     .status,
                 200);
        QVERIFY(QFile::exists(m_db));
    }

    void page_showsMarkupAsText()
    {
        // The API's token is sent as the page's cookie; both name the same session, so no sign-in
        // through the form is needed.
        const Reply r = ask(m_server->port, "GET", "/reports/VEDRIN4/result?rgOrder.itemindex=0",
                            {}, {{"Cookie", "rh_session=" + token(QStringLiteral("admin"))}});
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"), r.body.left(2000).constData());
        // Looks for the planted text only, so a script element of the page's own would not fail
        // the test.
        QVERIFY(!r.body.contains("<script>alert"));
        QVERIFY(r.body.contains("download?output=pdf"));
        // The viewer may export but has no grid and no chart: the PDF only.
        const Reply v = ask(m_server->port, "GET", "/reports/VEDRIN4/result", {},
                            {{"Cookie", "rh_session=" + token(QStringLiteral("viewer"))}});
        QCOMPARE(v.status, 200);
        QVERIFY(v.body.contains("download?output=pdf"));
        QVERIFY(!v.body.contains("output=xlsx") && !v.body.contains("output=png"));
        // Leaving out the link is not the protection: the address typed by hand must be refused as
        // well.
        QCOMPARE(ask(m_server->port, "GET", "/reports/VEDRIN4/download?output=xlsx", {},
                     {{"Cookie", "rh_session=" + token(QStringLiteral("viewer"))}})
                     .status,
                 403);
    }

    // A client that sends a byte a second is dropped once the request time
    // has passed; others are served meanwhile.
    void slowClient_isDropped()
    {
        QTcpSocket slow;
        slow.connectToHost(QStringLiteral("127.0.0.1"), m_server->port);
        QVERIFY(slow.waitForConnected(5000));
        const QByteArray request = "GET /api/v1/reports HTTP/1.1\r\nHost: x\r\n\r\n";
        QElapsedTimer t;
        t.start();
        // At most the 8 bytes of "GET /api" are sent, so the request is never complete. A round
        // takes a little over half a second, so with a limit of 2 seconds the server should end it
        // after about four or five rounds.
        for (int i = 0; i < 8 && slow.state() == QAbstractSocket::ConnectedState; ++i) {
            slow.write(request.mid(i, 1));
            slow.waitForBytesWritten(1000);
            // A full report for someone else in each round shows that the half-sent request does
            // not hold up the server.
            QCOMPARE(ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("sql")),
                         bearer(QStringLiteral("admin")))
                         .status,
                     200);
            QTest::qWait(500);
            slow.waitForReadyRead(10);
        }
        if (slow.state() != QAbstractSocket::UnconnectedState)
            slow.waitForDisconnected(3000);
        QCOMPARE(slow.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(t.elapsed() < 6000);
        // What arrived before the close can still be read: the server must say 408 and not just
        // hang up.
        QVERIFY(slow.readAll().startsWith("HTTP/1.1 408"));
    }

    // Requests of different users at once, spread over the runners: each
    // answer is the one its own user gets alone, under that user's rights.
    void concurrentUsers_keepTheirOwnRights()
    {
        const QJsonObject conditions{{QStringLiteral("edYM01.Text"), QStringLiteral("2025/01")},
                                     {QStringLiteral("edYM02.Text"), QStringLiteral("2025/06")}};
        const QByteArray body = runBody(QStringLiteral("grid"), conditions);
        const QStringList users{QStringLiteral("admin"), QStringLiteral("clerk"), QStringLiteral("viewer")};
        QHash<QString, Reply> alone;
        // The reference answers are fetched one after another, with nothing else running.
        for (const QString &user : users)
            alone.insert(user, ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", body, bearer(user)));
        QCOMPARE(alone.value(QStringLiteral("admin")).status, 200);
        QCOMPARE(alone.value(QStringLiteral("viewer")).status, 403);
        // If the two users saw the same rows, an answer given under the wrong one's rights would
        // go unnoticed below.
        QVERIFY(alone.value(QStringLiteral("admin")).json().value(QStringLiteral("rows"))
                != alone.value(QStringLiteral("clerk")).json().value(QStringLiteral("rows")));
        // Sized before the threads start and not resized after that, so each thread writes to its
        // own element without a lock.
        std::vector<Reply> got(12);
        std::vector<QList<QPair<QByteArray, QByteArray>>> headers;
        // Made here and not in the threads, because bearer() may sign in and change m_tokens.
        for (std::size_t i = 0; i < got.size(); ++i)
            headers.push_back(bearer(users.at(qsizetype(i % 3))));
        std::vector<std::thread> clients;
        // The index is captured by value; by reference, a thread could read it after the loop had
        // moved on.
        for (std::size_t i = 0; i < got.size(); ++i)
            clients.emplace_back([&, i] { got[i] = ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", body, headers[i]); });
        for (std::thread &t : clients)
            t.join();
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Requests go round the users by i % 3: 0, 3, 6 and 9 are the admin's, 1, 4, 7 and 10
            // the clerk's, and the other four the viewer's, whose 403 is compared like the rest.
            const Reply &expected = alone.value(users.at(qsizetype(i % 3)));
            QCOMPARE(got[i].status, expected.status);
            QCOMPARE(got[i].json().value(QStringLiteral("rows")), expected.json().value(QStringLiteral("rows")));
        }
    }

    // A runner that dies is started again; the server answers meanwhile and
    // afterwards as before.
    void runnerKilled_isReplaced()
    {
        if (!QFileInfo::exists(QStringLiteral("/proc/self/task")))
            QSKIP("no /proc to find the runners by");
        const QByteArray body = runBody(QStringLiteral("rows"));
        // Waits for both runners to be up, so that the one killed is a runner in place and the
        // count of 2 below means it was replaced.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->children().size(), 2, 10000);
        const qint64 victim = m_server->children().first();
        // SIGKILL cannot be caught, so the runner has no chance to tell the server or to tidy up.
        QCOMPARE(::kill(pid_t(victim), SIGKILL), 0);
        for (int i = 0; i < 6; ++i) {
            const Reply r = ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", body, bearer(QStringLiteral("admin")));
            // A request that meets the dead runner may fail with a 5xx. A 4xx is not accepted, as
            // it would blame the client for it.
            QVERIFY2(r.status == 200 || r.status >= 500, qPrintable(QString::number(r.status)));
        }
        // The count alone is not enough: until the server has noticed the death, there may still
        // be two children, one of them the victim.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->children().size() == 2 && !m_server->children().contains(victim), 10000);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(ask(m_server->port, "POST", "/api/v1/reports/VEDRIN4/run", body, bearer(QStringLiteral("admin"))).status, 200);
        QVERIFY(m_server->running());
    }

    // A client that asks to close is told so on its answer, and the server
    // ends the connection; one that keeps it alive is not told to close.
    void connectionClose_isSaidAndDone()
    {
        for (const bool close : {true, false}) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), m_server->port);
            QVERIFY(s.waitForConnected(5000));
            // HTTP/1.1 keeps a connection open unless told otherwise, so the second case simply
            // sends no Connection header.
            s.write("GET /style.css HTTP/1.1\r\nHost: x\r\n" + QByteArray(close ? "Connection: close\r\n" : "") + "\r\n");
            QByteArray got;
            QElapsedTimer t;
            t.start();
            // On the kept connection no close marks the end of the answer, so a piece of the
            // stylesheet's text is taken as the sign that enough has come.
            while (t.elapsed() < 5000 && s.state() == QAbstractSocket::ConnectedState && !got.contains("}@media"))
                if (s.waitForReadyRead(200))
                    got += s.readAll();
            if (close && s.state() != QAbstractSocket::UnconnectedState)
                s.waitForDisconnected(3000);
            got += s.readAll();
            // Only the header part, in lower case because header names may be written either way.
            // The line break before "connection" in the check ties it to the start of a header
            // line.
            const QByteArray head = got.left(got.indexOf("\r\n\r\n")).toLower();
            QVERIFY2(head.startsWith("http/1.1 200"), got.left(200).constData());
            QCOMPARE(head.contains("\r\nconnection: close"), close);
            // Checked in both directions: still connected when nothing was asked for counts as
            // much as closed when it was.
            QCOMPARE(s.state() == QAbstractSocket::UnconnectedState, close);
        }
    }

    // Over TLS: a client that opens the connection and never says hello is
    // dropped within the request time, while one that speaks TLS is served.
    void tls_silentClientIsDropped()
    {
        const QString dir = m_dir.filePath(QStringLiteral("tls"));
        QDir().mkpath(dir);
        const QString cert = QDir(dir).filePath(QStringLiteral("cert.pem")), key = QDir(dir).filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // A certificate that signs itself, with an unencrypted key so nobody is asked for a
        // password. The address is given as subjectAltName because the client below connects to an
        // IP address and checks it against the certificate.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        if (!openssl.waitForStarted(10000))
            QSKIP("openssl is not installed");
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        Server tls;
        QString error;
        QVERIFY2(tls.start(m_db, dir, password,
                           {{QStringLiteral("requestSeconds=1")}, {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}},
                           &error),
                 qPrintable(error));

        // A plain socket connects but sends no TLS greeting, so the server is left waiting in the
        // middle of the handshake, before there is any HTTP request to time.
        QTcpSocket silent;
        silent.connectToHost(QStringLiteral("127.0.0.1"), tls.port);
        QVERIFY(silent.waitForConnected(5000));
        QElapsedTimer t;
        t.start();
        while (silent.state() != QAbstractSocket::UnconnectedState && t.elapsed() < 8000)
            silent.waitForDisconnected(200);
        QCOMPARE(silent.state(), QAbstractSocket::UnconnectedState);
        // Well before Qt's own default of five seconds.
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));

        QSslSocket client;
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        // Makes the new certificate the only authority the client trusts. Errors are not ignored
        // anywhere here, so waitForEncrypted succeeds only if the server shows this certificate
        // for this address.
        trust.setCaCertificates(QSslCertificate::fromPath(cert));
        client.setSslConfiguration(trust);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), tls.port);
        QVERIFY2(client.waitForEncrypted(10000), qPrintable(client.errorString()));
        client.write("GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray got;
        t.restart();
        while (client.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000)
            if (client.waitForReadyRead(200))
                got += client.readAll();
        got += client.readAll();
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.left(200).constData());
        QVERIFY(got.contains("Strict-Transport-Security"));
    }

    // A client that goes away while its statement runs has that statement
    // stopped in the database, not left to run to its end: on a PostgreSQL
    // server whose salespeople are behind a gate that holds every statement
    // reading them until it opens.
    void disconnect_cancelsTheStatementInTheDatabase()
    {
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        PgServer pg;
        QString error;
        QVERIFY2(pg.start(&error), qPrintable(error));
        const Outcome made = runToEnd(reporthostPath,
                                      {QStringLiteral("demo-db"), pg.target(), QStringLiteral("--lines"), QStringLiteral("3000"),
                                       QStringLiteral("--end"), QStringLiteral("202512"), QStringLiteral("--seed"),
                                       QStringLiteral("7"), QStringLiteral("--password-iterations"), QStringLiteral("1000")},
                                      reporthostEnvironment(password, m_dir.filePath(QStringLiteral("pgmake"))));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        // The view takes the table's name, so the report's statement reads it unchanged. "offset
        // 0" keeps the subquery apart, so the wait is called once per statement and not per row.
        // The function is volatile by default and looks at RP_GATE afresh in each turn, which is
        // how it notices a row deleted by another connection while it waits.
        QVERIFY2(pg.psql(QStringLiteral(
                             "alter table QAVDBA rename to QAVDBA_ALL;"
                             "create table RP_GATE (closed integer);"
                             "create function RP_GATE_WAIT() returns boolean language plpgsql as $$ begin "
                             "  while exists (select 1 from RP_GATE) loop perform pg_sleep(0.02); end loop; return true; end $$;"
                             "create view QAVDBA as select e.* from QAVDBA_ALL e, (select RP_GATE_WAIT() as passed offset 0) g "
                             "  where g.passed;"),
                         &error),
                 qPrintable(error));
        Server server;
        // A queue of one keeps the busy case small: two requests at the runners and one waiting
        // fill the server.
        QVERIFY2(server.start(pg.target(), m_dir.filePath(QStringLiteral("pg")), password, {{QStringLiteral("queueLength=1")}}, &error),
                 qPrintable(error));
        const Reply in = ask(server.port, "POST", "/api/v1/session",
                             QJsonDocument(QJsonObject{{QStringLiteral("user"), QStringLiteral("admin")},
                                                       {QStringLiteral("password"), password}})
                                 .toJson());
        QCOMPARE(in.status, 200);
        const QByteArray auth = "Authorization: Bearer " + in.json().value(QStringLiteral("token")).toString().toLatin1();

        QSqlDatabase monitor = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("serve-monitor"));
        // Counts the running statements that read the salespeople. The monitor's own query
        // contains the same word, so its process is left out. A failed query gives -1, which
        // neither of the waiting loops below takes for an answer.
        const auto heldAtGate = [&] {
            QSqlQuery q(monitor);
            return q.exec(QStringLiteral("select count(*) from pg_stat_activity where pid <> pg_backend_pid() "
                                         "and state = 'active' and query ilike '%qavdba%'"))
                           && q.next()
                       ? q.value(0).toInt()
                       : -1;
        };
        {
            monitor.setHostName(pg.socketDir());
            monitor.setPort(pg.port());
            monitor.setUserName(pg.user());
            monitor.setDatabaseName(pg.databaseName());
            QVERIFY2(monitor.open(), "the monitor's connection");
            QVERIFY(pg.psql(QStringLiteral("insert into RP_GATE values (1)"), &error));
            const QByteArray body = runBody(QStringLiteral("rows"), {{QStringLiteral("edYM01.Text"), QStringLiteral("2025/06")},
                                                                     {QStringLiteral("edYM02.Text"), QStringLiteral("2025/06")}});
            // A bare socket and not ask(), because the test has to hang up before any answer
            // comes.
            QTcpSocket client;
            client.connectToHost(QStringLiteral("127.0.0.1"), server.port);
            QVERIFY(client.waitForConnected(5000));
            client.write("POST /api/v1/reports/VEDRIN4/run HTTP/1.1\r\nHost: x\r\n" + auth + "\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            QVERIFY(client.waitForBytesWritten(5000));
            QElapsedTimer t;
            t.start();
            while (heldAtGate() < 1 && t.elapsed() < 30000)
                QTest::qWait(50);
            QVERIFY2(heldAtGate() == 1, "the statement reached the gate");
            QTest::qWait(300);   // it stays there while its client waits
            // Still there after 300 ms, so it is the client's leaving that ends the statement
            // later, not a limit of the server's.
            QCOMPARE(heldAtGate(), 1);
            client.abort();
            t.restart();
            while (heldAtGate() != 0 && t.elapsed() < 10000)
                QTest::qWait(50);
            // The gate is still closed at this point, so the statement cannot have finished by
            // itself.
            QVERIFY2(heldAtGate() == 0, "the statement was stopped once its client had gone");
            QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        }
        // The first row was not deleted, so the table now holds two. The gate opens only when it
        // is empty, and the delete without a condition below removes both.
        QVERIFY(pg.psql(QStringLiteral("insert into RP_GATE values (1)"), &error));
        {
            // Both runners held at the gate and one request queued: the next
            // is told the server is busy, and when to try again.
            const QByteArray body = runBody(QStringLiteral("rows"));
            std::vector<Reply> held(3);
            std::vector<std::thread> clients;
            for (std::size_t i = 0; i < held.size(); ++i)
                clients.emplace_back([&, i] {
                    // Cuts off the 15 characters of "Authorization: ", leaving "Bearer" and the
                    // token as the header's value.
                    held[i] = ask(server.port, "POST", "/api/v1/reports/VEDRIN4/run", body, {{"Authorization", auth.mid(15)}});
                });
            QElapsedTimer t;
            t.start();
            while (heldAtGate() < 2 && t.elapsed() < 30000)
                QTest::qWait(50);
            // Two, not three: the queued request has not reached the database, so it cannot be
            // counted here. The short pause that follows gives it time to get into the queue.
            QCOMPARE(heldAtGate(), 2);
            QTest::qWait(200);
            const Reply busy = ask(server.port, "POST", "/api/v1/reports/VEDRIN4/run", body, {{"Authorization", auth.mid(15)}});
            QCOMPARE(busy.status, 503);
            QVERIFY(busy.header("Retry-After").toInt() >= 1);
            // Must come before the joins: the threads wait for answers that the closed gate holds
            // back.
            QVERIFY(pg.psql(QStringLiteral("delete from RP_GATE"), &error));
            for (std::thread &c : clients)
                c.join();
            // The queued request has to succeed like the two that were running; only the fourth
            // was turned away.
            for (const Reply &r : held)
                QCOMPARE(r.status, 200);
        }
        QVERIFY(pg.psql(QStringLiteral("delete from RP_GATE"), &error));
        // The worker whose statement was stopped serves the next request.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ask(server.port, "POST", "/api/v1/reports/VEDRIN4/run", runBody(QStringLiteral("rows")), {{"Authorization", auth.mid(15)}})
                         .status,
                     200);
        QVERIFY(server.running());
        monitor.close();
        // Lets go of the last handle to the connection, since Qt complains if one is alive when
        // the connection is removed.
        monitor = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("serve-monitor"));
    }
};

// Needs no display: only the core application is made, which gives qWait and the sockets their
// event loop.
QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
