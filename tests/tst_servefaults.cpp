// reporthost serve when things go wrong around it: stopped by a signal with
// requests in flight, its PostgreSQL server restarted and one shard of a
// sharded company stopped while clients keep asking, its own log and
// temporary folder on full or refusing disks, and a client that stops
// taking a big download half-way.

#include "support/childprocess.h"
#include "support/pgserver.h"
#include "support/servechild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ServeChild;

Q_DECLARE_METATYPE(PgServer::StopMode)

namespace {

const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
const QString password = QStringLiteral("faults-test-1");
const QByteArray runPath = "/api/v1/reports/VEDRIN4/run";

QJsonObject period(const char *from, const char *to)
{
    return {{QStringLiteral("edYM01.Text"), QLatin1String(from)}, {QStringLiteral("edYM02.Text"), QLatin1String(to)}};
}

// A connection of the test's own to a PostgreSQL server, to watch it.
class Monitor
{
public:
    Monitor(const PgServer &pg, const QString &name) : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(pg.socketDir());
        db.setPort(pg.port());
        db.setUserName(pg.user());
        db.setDatabaseName(pg.databaseName());
        db.open();
    }
    ~Monitor() { QSqlDatabase::removeDatabase(m_name); }
    bool isOpen() const { return QSqlDatabase::database(m_name, false).isOpen(); }
    // Waits, by the clock, until some client runs a statement; false with
    // what was seen after ms.
    bool waitForActive(int ms, QString *seen) const
    {
        QElapsedTimer waited;
        waited.start();
        while (sessions(true) < 1) {
            if (waited.elapsed() > ms) {
                *seen = QStringLiteral("after %1 ms: %2 active, %3 in all, the monitor %4")
                            .arg(waited.elapsed())
                            .arg(sessions(true))
                            .arg(sessions(false))
                            .arg(isOpen() ? QStringLiteral("connected") : QStringLiteral("not connected"));
                return false;
            }
            QTest::qWait(50);
        }
        return true;
    }
    // Sessions of clients other than this one; with activeOnly, those running a statement.
    int sessions(bool activeOnly) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        const QString sql = QStringLiteral("select count(*) from pg_stat_activity where pid <> pg_backend_pid() and "
                                           "backend_type = 'client backend' and datname = current_database()")
                            + (activeOnly ? QStringLiteral(" and state = 'active'") : QString());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

private:
    QString m_name;
};

// One answer under load: which request it was, when it was asked (ms from
// the load's start) and how long it took.
struct Answer
{
    int kind = 0;
    qint64 askedAt = 0;
    qint64 took = 0;
    Reply reply;
};

// A request of the load: a run with this body, or (empty) the list of reports.
Reply askFor(quint16 port, const QByteArray &body, const Headers &auth, int timeoutMs = 30000)
{
    if (body.isEmpty())
        return ask(port, "GET", "/api/v1/reports", {}, auth, timeoutMs);
    return ask(port, "POST", runPath, body, auth, timeoutMs);
}

// Clients asking bodies[i] in turn on four threads, a short pause between
// two requests, until fault() returns; at most 600 requests and 40 s.
std::vector<Answer> underLoad(quint16 port, const Headers &auth, const QList<QByteArray> &bodies, QElapsedTimer &clock,
                              const std::function<void()> &fault)
{
    std::atomic<bool> done{false};
    std::atomic<int> asked{0};
    std::mutex mutex;
    std::vector<Answer> answers;
    std::vector<std::thread> clients;
    clock.start();
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int i = c; !done && asked++ < 600 && clock.elapsed() < 40000; ++i) {
                Answer a;
                a.kind = i % int(bodies.size());
                a.askedAt = clock.elapsed();
                // The request bound: a database that does not answer must not hold a client longer.
                a.reply = askFor(port, bodies[a.kind], auth, 20000);
                a.took = clock.elapsed() - a.askedAt;
                {
                    std::lock_guard lock(mutex);
                    answers.push_back(std::move(a));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
    fault();
    done = true;
    for (std::thread &t : clients)
        t.join();
    return answers;
}

// Every answer is the right one or a clean database error (whose messages
// hold mustName, or say the server ended the statement); none after
// restartedAt fails. What went wrong, "" when nothing.
QString wrongAnswers(const std::vector<Answer> &answers, const QList<QByteArray> &expected, qint64 restartedAt,
                     const QString &mustName, int *errors)
{
    // A statement under way when the server stops is ended by it, or finds
    // its connection gone; the driver then says so, not what it was
    // connected to.
    const QRegularExpression said(QRegularExpression::escape(mustName)
                                  + QStringLiteral("|terminating connection due to administrator command"
                                                   "|server closed the connection unexpectedly"));
    QStringList wrong;
    *errors = 0;
    for (const Answer &a : answers) {
        const Reply &r = a.reply;
        const QString at = QStringLiteral("asked at %1 ms, %2 ms: ").arg(a.askedAt).arg(a.took);
        if (r.status == 200) {
            if (r.body != expected[a.kind])
                wrong << at + QStringLiteral("200 with other data: ") + QString::fromUtf8(r.body.left(200));
            continue;
        }
        const QString reason = r.json().value(QStringLiteral("reason")).toString();
        const QStringList messages = r.json().value(QStringLiteral("messages")).toVariant().toStringList();
        if (!(*errors)++)
            qInfo("the first error: %d %s: %s", r.status, qPrintable(reason), qPrintable(messages.join(u' ').left(300)));
        if (r.status != 502 && r.status != 503)
            wrong << at + QStringLiteral("status %1: %2").arg(r.status).arg(QString::fromUtf8(r.body.left(200)));
        else if (reason != QLatin1String("database-failed") && reason != QLatin1String("busy"))
            wrong << at + QStringLiteral("reason %1").arg(reason);
        else if (reason == QLatin1String("database-failed") && !messages.join(u' ').contains(said))
            wrong << at + QStringLiteral("the error does not name %1: %2").arg(mustName, messages.join(u' '));
        else if (a.askedAt > restartedAt)
            wrong << at + QStringLiteral("failed after the restart: ") + messages.join(u' ');
    }
    return wrong.join(u'\n');
}

// A PDF's or a workbook's bytes without the moment they were made.
QByteArray withoutTimes(QByteArray bytes)
{
    static const QRegularExpression pdfDate(QStringLiteral("/CreationDate \\(D:[0-9Z+'\\-]+\\)"));
    static const QRegularExpression xmlDate(QStringLiteral(">[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z?<"));
    QString text = QString::fromLatin1(bytes);
    text.replace(pdfDate, QStringLiteral("/CreationDate ()"));
    text.replace(xmlDate, QStringLiteral("><"));
    return text.toLatin1();
}

// A workbook's parts, each as unzip reads it, without their times.
QByteArray workbookParts(const QByteArray &xlsx, const QString &dir)
{
    const QString file = QDir(dir).filePath(QStringLiteral("part.xlsx"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(xlsx) != xlsx.size())
        return QByteArray();
    f.close();
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), file});
    list.waitForFinished(30000);
    QByteArray all;
    for (const QByteArray &member : list.readAllStandardOutput().split('\n')) {
        if (member.isEmpty())
            continue;
        QProcess part;
        part.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QString::fromUtf8(member)});
        part.waitForFinished(30000);
        all += member + '\n' + withoutTimes(part.readAllStandardOutput()) + '\n';
    }
    return all;
}

} // namespace

class TestServeFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    PgServer m_pg;   // the demo company, its salespeople behind a gate
    QString m_sqlite;

    QString dir(const QString &name) const
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

private slots:
    // What a sanitizer build's servers reported, once each has ended.
    void cleanup()
    {
        QVERIFY2(sanitizerFindings().isEmpty(), qPrintable(sanitizerFindings().join(QStringLiteral("\n----\n"))));
    }
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sqlite = m_dir.filePath(QStringLiteral("demo.db"));
        const Outcome made = runToEnd(reporthostPath, demoArguments(m_sqlite, QStringLiteral("3000")),
                                      reporthostEnvironment(password, dir(QStringLiteral("make"))));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        if (!PgServer::installed())
            return;
        QString error;
        QVERIFY2(m_pg.start(&error), qPrintable(error));
        const Outcome pgMade = runToEnd(reporthostPath, demoArguments(m_pg.target(), QStringLiteral("3000")),
                                        reporthostEnvironment(password, dir(QStringLiteral("make"))));
        QVERIFY2(pgMade.exitCode == 0, qPrintable(pgMade.err));
        // Every statement that reads the salespeople passes a gate: held
        // while a row of RP_GATE whose pattern its text matches says -1,
        // slowed by the seconds it says otherwise.
        QVERIFY2(m_pg.psql(QStringLiteral(
                               "alter table QAVDBA rename to QAVDBA_ALL;"
                               "create table RP_GATE (pattern text, seconds double precision);"
                               "create function RP_GATE_WAIT() returns boolean language plpgsql as $$ "
                               "declare d double precision; begin loop "
                               "  select max(seconds) into d from RP_GATE where current_query() like pattern; "
                               "  exit when d is null; "
                               "  if d < 0 then perform pg_sleep(0.02); else perform pg_sleep(d); exit; end if; "
                               "end loop; return true; end $$;"
                               "create view QAVDBA as select e.* from QAVDBA_ALL e, "
                               "  (select RP_GATE_WAIT() as passed offset 0) g where g.passed;"),
                           &error),
                 qPrintable(error));
    }

    // SIGTERM or SIGINT with a held request and quick ones in flight: no new
    // connection is served, the quick ones are answered whole, the held one
    // is cancelled at the bound (its statement stopped in the database and
    // its client told), the runners end with their sessions, and the server
    // exits 0 saying what it did. A second signal cancels at once; idle,
    // it stops at once.
    void stopSignal_finishesCancelsAndExits_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<bool>("twice");
        QTest::newRow("SIGTERM, requests in flight") << int(SIGTERM) << true << false;
        QTest::newRow("SIGINT, requests in flight") << int(SIGINT) << true << false;
        QTest::newRow("SIGTERM twice, requests in flight") << int(SIGTERM) << true << true;
        QTest::newRow("SIGTERM, idle") << int(SIGTERM) << false << false;
    }
    void stopSignal_finishesCancelsAndExits()
    {
        QFETCH(int, signal);
        QFETCH(bool, inFlight);
        QFETCH(bool, twice);
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        QString error;
        Server server;
        const int stopSeconds = inFlight && !twice ? 4 : 30;
        Server::Start how;
        how.workers = 3;
        how.settings = {QStringLiteral("stopSeconds=%1").arg(stopSeconds)};
        QVERIFY2(server.start(m_pg.target(), dir(QStringLiteral("stop%1%2").arg(signal).arg(inFlight)), password, how, &error),
                 qPrintable(error));
        const Headers auth{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("admin"), password)}};
        const QByteArray quick = runBody(QStringLiteral("rows"), period("2025/01", "2025/03"));
        const QByteArray held = runBody(QStringLiteral("rows"), period("2025/06", "2025/06"));
        const Reply expected = ask(server.port, "POST", runPath, quick, auth);
        QCOMPARE(expected.status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(server.children().size(), 3, 10000);
        const QList<qint64> runners = server.children();
        Monitor monitor(m_pg, QStringLiteral("stop-monitor"));
        QVERIFY(monitor.isOpen());

        std::vector<Reply> quickReplies(2);
        Reply heldReply;
        std::vector<std::thread> clients;
        if (inFlight) {
            QVERIFY(m_pg.psql(QStringLiteral("insert into RP_GATE values ('%20250601%', -1), ('%20250101%', 1)"), &error));
            clients.emplace_back([&] { heldReply = ask(server.port, "POST", runPath, held, auth, 20000); });
            for (Reply &r : quickReplies)
                clients.emplace_back([&] { r = ask(server.port, "POST", runPath, quick, auth, 20000); });
            QTRY_COMPARE_WITH_TIMEOUT(monitor.sessions(true), 3, 10000);
        }
        QElapsedTimer stopping;
        stopping.start();
        server.signal(signal);
        QTest::qWait(200);
        // Nothing new is served once the stop has begun.
        const Reply late = ask(server.port, "POST", runPath, quick, auth, 5000);
        QVERIFY2(late.status == 0 || late.status == 503, qPrintable(QString::number(late.status)));
        if (twice) {
            // Once the quick ones are done.
            QTRY_COMPARE_WITH_TIMEOUT(monitor.sessions(true), 1, 10000);
            server.signal(signal);
        }
        const int code = server.waitForExit(stopSeconds * 1000 + 15000);
        const qint64 took = stopping.elapsed();
        for (std::thread &c : clients)
            c.join();
        m_pg.psql(QStringLiteral("delete from RP_GATE"), &error);
        const QString log = server.log();
        QVERIFY2(code == 0, qPrintable(QStringLiteral("exit code %1 after %2 ms: %3").arg(code).arg(took).arg(log)));
        static const QRegularExpression said(QStringLiteral("reporthost serve: stopped after [^\n]*"));
        qInfo("stopped in %lld ms (stopSeconds %d): %s", took, stopSeconds, qPrintable(said.match(log).captured()));
        QVERIFY2(log.contains(QLatin1String(signal == SIGINT ? "SIGINT: stopping" : "SIGTERM: stopping")), qPrintable(log));
        if (inFlight) {
            for (const Reply &r : quickReplies) {
                QCOMPARE(r.status, 200);
                QCOMPARE(r.body, expected.body);
            }
            QCOMPARE(heldReply.status, 503);
            QCOMPARE(heldReply.json().value(QStringLiteral("reason")).toString(), QStringLiteral("stopped"));
            if (twice)
                QVERIFY2(took < 10000, qPrintable(QString::number(took)));
            else
                QVERIFY2(took >= stopSeconds * 1000, qPrintable(QString::number(took)));
            QVERIFY2(log.contains(QLatin1String("2 finished, 1 cancelled: POST /api/v1/reports/VEDRIN4/run (admin, ")),
                     qPrintable(log));
            QCOMPARE(log.contains(QLatin1String("again: cancelling what runs")), twice);
        } else {
            QVERIFY2(took < 10000, qPrintable(QString::number(took)));
            QVERIFY2(log.contains(QLatin1String("0 finished, 0 cancelled")), qPrintable(log));
        }
        for (const qint64 pid : runners)
            QVERIFY2(!isRunner(pid), qPrintable(QStringLiteral("runner %1 is left").arg(pid)));
        // The held statement was stopped, and the runners' sessions went with them.
        QTRY_COMPARE_WITH_TIMEOUT(monitor.sessions(false), 0, 5000);
    }

    // The database server stopped (fast: sessions ended with a message;
    // immediate: dropped as in a crash) and started again while four
    // clients keep asking: each answer during the outage is a clean database
    // error, never a hang or wrong rows; from the restart on, every request,
    // and a sign-in, works again. One worker: the runner and the sign-in
    // worker whose connections broke are the ones asked afterwards.
    void databaseRestart_underLoad_data()
    {
        QTest::addColumn<PgServer::StopMode>("mode");
        QTest::newRow("fast") << PgServer::StopMode::Fast;
        QTest::newRow("immediate") << PgServer::StopMode::Immediate;
    }
    void databaseRestart_underLoad()
    {
        QFETCH(PgServer::StopMode, mode);
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        QString error;
        Server server;
        Server::Start how;
        how.workers = 1;
        QVERIFY2(server.start(m_pg.target(), dir(QStringLiteral("restart%1").arg(int(mode))), password, how, &error),
                 qPrintable(error));
        const Headers auth{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("admin"), password)}};
        const QList<QByteArray> bodies{runBody(QStringLiteral("rows"), period("2025/01", "2025/06")),
                                       runBody(QStringLiteral("csv"), period("2025/01", "2025/06")), QByteArray()};
        QList<QByteArray> expected;
        for (const QByteArray &b : bodies) {
            const Reply r = askFor(server.port, b, auth);
            QCOMPARE(r.status, 200);
            expected << r.body;
        }
        QVERIFY(expected.last().contains("VEDRIN4"));
        QElapsedTimer clock;
        qint64 restartedAt = 0;
        const std::vector<Answer> answers = underLoad(server.port, auth, bodies, clock, [&] {
            QTest::qWait(1500);
            m_pg.stop(mode);
            QTest::qWait(2000);
            QString e;
            if (!m_pg.start(&e))
                qWarning("cannot start the server again: %s", qPrintable(e));
            restartedAt = clock.elapsed();
            QTest::qWait(3000);
        });
        QVERIFY(m_pg.isRunning());
        int errors = 0;
        const QString wrong = wrongAnswers(answers, expected, restartedAt, m_pg.databaseName(), &errors);
        qInfo("%zu answers, %d errors during the outage", answers.size(), errors);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY2(errors > 0, "the outage was met");
        QVERIFY(server.running());
        // Every runner works again, and so does signing in.
        std::vector<Reply> burst(8);
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < burst.size(); ++i)
            clients.emplace_back([&, i] { burst[i] = askFor(server.port, bodies[int(i % 3)], auth); });
        for (std::thread &c : clients)
            c.join();
        for (std::size_t i = 0; i < burst.size(); ++i) {
            QCOMPARE(burst[i].status, 200);
            QCOMPARE(burst[i].body, expected[int(i % 3)]);
        }
        const Reply in = ask(server.port, "POST", "/api/v1/session",
                             QJsonDocument(QJsonObject{{QStringLiteral("user"), QStringLiteral("clerk")},
                                                       {QStringLiteral("password"), password}})
                                 .toJson());
        QVERIFY2(in.status == 200, qPrintable(QString::number(in.status) + u' ' + QString::fromUtf8(in.body)));
    }

    // Every runner busy and the queue full: the list of reports says so
    // (503), not that no report is open to the user (200 and an empty list).
    void reportList_busyIsNoEmptyList()
    {
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        QString error;
        Server server;
        Server::Start how;
        how.workers = 1;
        how.settings = {QStringLiteral("queueLength=1")};
        QVERIFY2(server.start(m_pg.target(), dir(QStringLiteral("busy")), password, how, &error), qPrintable(error));
        const Headers auth{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("admin"), password)}};
        const Reply listed = askFor(server.port, {}, auth);
        QCOMPARE(listed.status, 200);
        QVERIFY(listed.body.contains("VEDRIN4"));
        Monitor monitor(m_pg, QStringLiteral("busy-monitor"));
        QVERIFY(m_pg.psql(QStringLiteral("insert into RP_GATE values ('%20250601%', -1)"), &error));
        const QByteArray held = runBody(QStringLiteral("rows"), period("2025/06", "2025/06"));
        std::vector<Reply> heldReplies(2);
        std::vector<std::thread> clients;
        // The gate opened and the clients joined also when a check fails.
        const auto release = qScopeGuard([&] {
            QString e;
            m_pg.psql(QStringLiteral("delete from RP_GATE"), &e);
            for (std::thread &c : clients)
                if (c.joinable())
                    c.join();
        });
        for (Reply &r : heldReplies)
            clients.emplace_back([&] { r = ask(server.port, "POST", runPath, held, auth, 40000); });
        // The one runner's statement held at the gate (on a loaded machine
        // the runner may take a while to reach it).
        QString seen;
        QVERIFY2(monitor.waitForActive(30000, &seen), qPrintable(seen));
        QTest::qWait(300);   // the second waits in the queue
        const Reply busy = askFor(server.port, {}, auth, 10000);
        const Reply page = ask(server.port, "GET", "/reports", {}, auth, 10000);
        QVERIFY(m_pg.psql(QStringLiteral("delete from RP_GATE"), &error));
        for (std::thread &c : clients)
            c.join();
        QVERIFY2(busy.status == 503, qPrintable(QString::number(busy.status) + u' ' + QString::fromUtf8(busy.body)));
        QVERIFY(!busy.header("Retry-After").isEmpty());
        QCOMPARE(page.status, 503);
        for (const Reply &r : heldReplies)
            QCOMPARE(r.status, 200);
        QCOMPARE(askFor(server.port, {}, auth).body, listed.body);
    }

    // A request that finds no free runner waits at most serve/queueSeconds,
    // then is answered busy (503 with Retry-After), while the one that holds
    // the runner goes on to its end.
    void queued_waitsNoLongerThanItsBound()
    {
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        QString error;
        Server server;
        Server::Start how;
        how.workers = 1;
        how.settings = {QStringLiteral("queueSeconds=1")};
        QVERIFY2(server.start(m_pg.target(), dir(QStringLiteral("queued")), password, how, &error), qPrintable(error));
        const Headers auth{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("admin"), password)}};
        Monitor monitor(m_pg, QStringLiteral("queued-monitor"));
        QVERIFY(m_pg.psql(QStringLiteral("insert into RP_GATE values ('%20250601%', -1)"), &error));
        const QByteArray held = runBody(QStringLiteral("rows"), period("2025/06", "2025/06"));
        Reply heldReply;
        std::thread client;
        const auto release = qScopeGuard([&] {
            QString e;
            m_pg.psql(QStringLiteral("delete from RP_GATE"), &e);
            if (client.joinable())
                client.join();
        });
        client = std::thread([&] { heldReply = ask(server.port, "POST", runPath, held, auth, 40000); });
        QString seen;
        QVERIFY2(monitor.waitForActive(30000, &seen), qPrintable(seen));
        QElapsedTimer waited;
        waited.start();
        const Reply queued = ask(server.port, "POST", runPath, runBody(QStringLiteral("rows"), period("2025/05", "2025/05")),
                                 auth, 30000);
        const qint64 took = waited.elapsed();
        QVERIFY2(queued.status == 503, qPrintable(QString::number(queued.status) + u' ' + QString::fromUtf8(queued.body)));
        QCOMPARE(queued.json().value(QStringLiteral("reason")).toString(), QStringLiteral("busy"));
        QVERIFY(!queued.header("Retry-After").isEmpty());
        QVERIFY2(took >= 900 && took < 15000, qPrintable(QString::number(took)));
        QVERIFY(m_pg.psql(QStringLiteral("delete from RP_GATE"), &error));
        client.join();
        QCOMPARE(heldReply.status, 200);
    }

    // A company over two shards (postgres_fdw): one shard stopped while
    // clients keep asking gives clean database errors that name it, never
    // rows without its part; started again, everything works again.
    void shardStopped_underLoad()
    {
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed");
        QString error;
        PgServer coordinator;
        std::array<PgServer, 2> shards;
        QVERIFY2(coordinator.start(&error), qPrintable(error));
        for (PgServer &shard : shards)
            QVERIFY2(shard.start(&error), qPrintable(error));
        const Outcome made = runToEnd(reporthostPath,
                                      demoArguments(coordinator.target(), QStringLiteral("3000"))
                                          + QStringList{QStringLiteral("--shards"), shards[0].target() + u',' + shards[1].target()},
                                      reporthostEnvironment(password, dir(QStringLiteral("make"))));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        Server server;
        QVERIFY2(server.start(coordinator.target(), dir(QStringLiteral("shards")), password, {}, &error), qPrintable(error));
        const Headers auth{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("admin"), password)}};
        const QList<QByteArray> bodies{runBody(QStringLiteral("rows"), period("2025/01", "2025/06")),
                                       runBody(QStringLiteral("csv"), period("2025/01", "2025/12"))};
        QList<QByteArray> expected;
        for (const QByteArray &b : bodies) {
            const Reply r = ask(server.port, "POST", runPath, b, auth);
            QCOMPARE(r.status, 200);
            expected << r.body;
        }
        QElapsedTimer clock;
        qint64 restartedAt = 0;
        const std::vector<Answer> answers = underLoad(server.port, auth, bodies, clock, [&] {
            QTest::qWait(1500);
            shards[1].stop(PgServer::StopMode::Fast);
            QTest::qWait(2000);
            QString e;
            if (!shards[1].start(&e))
                qWarning("cannot start the shard again: %s", qPrintable(e));
            restartedAt = clock.elapsed();
            QTest::qWait(3000);
        });
        QVERIFY(shards[1].isRunning());
        int errors = 0;
        // postgres_fdw names the foreign server it could not reach.
        const QString wrong = wrongAnswers(answers, expected, restartedAt, QStringLiteral("shard2"), &errors);
        qInfo("%zu answers, %d errors while the shard was down", answers.size(), errors);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY2(errors > 0, "the stopped shard was met");
        QVERIFY(server.running());
        for (int i = 0; i < 4; ++i) {
            const Reply r = ask(server.port, "POST", runPath, bodies[i % 2], auth);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, expected[i % 2]);
        }
    }

    // The server's own disks full or refusing: its log (stderr, the
    // runners' too) on /dev/full or a pipe whose reader has gone, its
    // temporary folder one where nothing can be made (a path under a plain
    // file, as the tests may run as root, whom permission bits refuse
    // nothing). Downloads are still the batch command's bytes, and the
    // server neither stalls nor dies on the log lines it cannot write.
    void fullDisks_downloadsStillWhole_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("log on /dev/full") << false;
        QTest::newRow("log on a pipe no one reads") << true;
    }
    void fullDisks_downloadsStillWhole()
    {
        QFETCH(bool, pipe);
        if (!pipe && !QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        const QString base = dir(pipe ? QStringLiteral("pipe") : QStringLiteral("full"));
        QFile plain(QDir(base).filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QProcessEnvironment env = reporthostEnvironment(password, base);
        env.insert(QStringLiteral("TMPDIR"), plain.fileName() + QStringLiteral("/tmp"));
        Server server;
        Server::Start how;
        if (pipe) {
            how.inChild = [] {
                int ends[2];
                if (::pipe(ends) == 0) {
                    ::close(ends[0]);
                    ::dup2(ends[1], STDERR_FILENO);
                    ::close(ends[1]);
                }
            };
        } else {
            how.stderrFile = QStringLiteral("/dev/full");
        }
        how.env = env;
        QString error;
        QVERIFY2(server.start(m_sqlite, base, password, how, &error), qPrintable(error));
        const Headers auth{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("admin"), password)}};
        QVERIFY(auth.first().second.size() > 20);

        const struct
        {
            const char *output, *option, *suffix;
        } downloads[] = {{"pdf", "--pdf", "pdf"}, {"xlsx", "--grid-xlsx", "xlsx"}, {"csv", "--grid-csv", "csv"},
                         {"png", "--chart-png", "png"}};
        const QString batchDir = dir(QStringLiteral("full-batch"));
        QStringList batch{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_sqlite,
                          QStringLiteral("--user"), QStringLiteral("admin")};
        for (const auto &d : downloads)
            batch << QLatin1String(d.option) << QDir(batchDir).filePath(QStringLiteral("ranking.") + QLatin1String(d.suffix));
        const Outcome made = runToEnd(reporthostPath, batch, reporthostEnvironment(password, batchDir));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        // Many answers, each with a log line that cannot be written.
        for (int round = 0; round < 5; ++round) {
            for (const auto &d : downloads) {
                QElapsedTimer t;
                t.start();
                const Reply r = ask(server.port, "POST", runPath, runBody(QLatin1String(d.output)), auth, 20000);
                QVERIFY2(r.status == 200, qPrintable(QStringLiteral("%1: %2 after %3 ms").arg(QLatin1String(d.output)).arg(r.status).arg(t.elapsed())));
                QFile file(QDir(batchDir).filePath(QStringLiteral("ranking.") + QLatin1String(d.suffix)));
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray wanted = file.readAll();
                if (QLatin1String(d.output) == QLatin1String("xlsx"))
                    QCOMPARE(workbookParts(r.body, base), workbookParts(wanted, base));
                else
                    QCOMPARE(withoutTimes(r.body), withoutTimes(wanted));
            }
        }
        QVERIFY(server.running());
        server.signal(SIGTERM);
        QCOMPARE(server.waitForExit(15000), 0);
    }

    // A client that stops taking a big download half-way (as one whose disk
    // filled) is cut off once its answer has stood still for the request
    // time, the rest of the answer dropped from the server's memory; other
    // users are answered meanwhile.
    void stalledReader_isCutOffAndItsAnswerDropped()
    {
        // Salespeople's names of a megabyte each make the report's CSV a
        // download of about ten.
        const QString big = m_dir.filePath(QStringLiteral("big.db"));
        QVERIFY(QFile::copy(m_sqlite, big));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("big"));
            db.setDatabaseName(big);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("update QAVDBA set DBA002 = DBA001 || replace(hex(zeroblob(500000)), '00', 'nx')")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("big"));
        Server server;
        Server::Start how;
        how.settings = {QStringLiteral("requestSeconds=2")};
        QString error;
        QVERIFY2(server.start(big, dir(QStringLiteral("stalled")), password, how, &error), qPrintable(error));
        const QByteArray token = signIn(server.port, QStringLiteral("admin"), password);
        const Headers other{{"Authorization", "Bearer " + signIn(server.port, QStringLiteral("clerk"), password)}};
        const Reply whole = ask(server.port, "POST", runPath, runBody(QStringLiteral("csv")), {{"Authorization", "Bearer " + token}});
        QCOMPARE(whole.status, 200);
        QVERIFY2(whole.body.size() > 8 * 1024 * 1024, qPrintable(QString::number(whole.body.size())));
        QTest::qWait(500);
        const qint64 before = server.residentKiB();

        // A small receive buffer, set before connecting so the kernel does
        // not grow it: what the kernels hold stays small beside the answer.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        const int small = 16384;
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(server.port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        QTcpSocket stalled;
        QVERIFY(stalled.setSocketDescriptor(fd));
        const QByteArray body = runBody(QStringLiteral("csv"));
        stalled.write("POST " + runPath + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token
                      + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QVERIFY(stalled.waitForBytesWritten(5000));
        stalled.setReadBufferSize(256 * 1024);   // Qt reads no more than this for us
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < 256 * 1024 && t.elapsed() < 20000)
            if (stalled.waitForReadyRead(200))
                got += stalled.read(256 * 1024 - got.size());
        QVERIFY(got.startsWith("HTTP/1.1 200"));
        // It reads no more; the server holds the rest of the answer.
        QTest::qWait(300);
        const qint64 holding = server.residentKiB();
        // Others are answered while it stands still.
        t.restart();
        int answered = 0;
        while (t.elapsed() < 3500) {
            const Reply r = ask(server.port, "POST", runPath, runBody(QStringLiteral("sql")), other, 5000);
            QCOMPARE(r.status, 200);
            ++answered;
            QTest::qWait(200);
        }
        QVERIFY(answered > 5);
        const qint64 after = server.residentKiB();
        // Now it reads again: only what was under way before the cut comes, then the end.
        stalled.setReadBufferSize(0);
        t.restart();
        while (stalled.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
            stalled.waitForReadyRead(200);
            got += stalled.readAll();
        }
        got += stalled.readAll();
        qInfo("answer %lld bytes, %lld taken before the cut; server %lld KiB before, %lld holding, %lld after",
              qint64(whole.body.size()), qint64(got.size()), before, holding, after);
        QCOMPARE(stalled.state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(got.size() < whole.body.size(), qPrintable(QString::number(got.size())));
        QVERIFY2(holding - before > whole.body.size() / 1024 / 2,
                 qPrintable(QStringLiteral("the server did not hold the answer: %1 -> %2 KiB").arg(before).arg(holding)));
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory aside to catch its use: there
        // the figure says nothing of what the server still holds.
        QVERIFY2(after < holding - whole.body.size() / 1024 / 2,
                 qPrintable(QStringLiteral("the answer stayed in memory: %1 -> %2 KiB").arg(holding).arg(after)));
#endif
        QVERIFY(server.running());
    }
};

QTEST_GUILESS_MAIN(TestServeFaults)
#include "tst_servefaults.moc"
