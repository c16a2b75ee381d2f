// reporthost serve under load: wrk posts the one-month ranking's rows over
// the JSON API (a bearer token from a sign-in) at 1, 8 and 64 connections,
// a fixed time each, against a server on a loopback port on the demo company
// of bench_request (100,000 sales lines). The engine alone is the reference,
// measured in the same run: the same statement through QSqlQuery, its median
// time on one connection, and its throughput on as many connections (each in
// a thread of its own) as the server has workers. The server's resident
// memory (its own and its children's) is sampled from /proc meanwhile.
//
// usage: bench_serve [--lines N] [--seconds S] [--workers N] [--long SECONDS]
//                    [--long-connections N] [--before REPORTHOST]
//   --seconds  each wrk run (default 10; 5 with RP_BENCH_QUICK=1)
//   --workers  the server's workers (default the cores, at most 8)
//   --long     also a run of that many seconds, for errors and memory that
//              stays flat (default 300, the five-minute figure; 0 with
//              RP_BENCH_QUICK=1; --long 0: none)
//   --long-connections  wrk's connections in that run (default 64)
//   --before   another build's reporthost, run in turn with this one on the
//              same runs, as "before"

#include "engine.h"
#include "figure.h"

#include "demodb.h"

#include "data/dialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The program takes the report's SQL from a short-lived probe server, times that statement alone
// in engineAlone, then starts a fresh Server for each load run and lets runWrk turn wrk's printed
// text into a Load. The figures are printed from the collected Loads after the short runs, and the
// optional long run follows. A Server's port and token are usable only after start has returned
// true. All servers read one company file but keep their logs and settings in directories of their
// own. This password is given to the company when it is made and sent again at each sign-in, so
// both uses have to agree.
const QString password = QStringLiteral("bench");

// A status of 0 means that no HTTP answer came: the connection failed, or the reply did not begin
// with an HTTP/1.1 status line.
struct Answer
{
    int status = 0;
    QByteArray body;
};

// One request on a connection of its own, bounded in time.
Answer ask(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
           const QByteArray &headers = {})
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    Answer a;
    if (!s.waitForConnected(5000))
        return a;
    // "Connection: close" makes the server end the connection after its answer, which is what ends
    // the read loop below. The extra headers are inserted as they stand, so each has to bring its
    // own line ending.
    s.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
            + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Reads until the server closes or 30 seconds have passed. The short wait of 200 ms lets the
    // clock be checked even when nothing arrives.
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 30000)
        if (s.waitForReadyRead(200))
            got += s.readAll();
    // Takes what came in together with the close, after which the loop no longer runs.
    got += s.readAll();
    // In "HTTP/1.1 200 OK" the status is the three characters from position 9.
    if (got.startsWith("HTTP/1.1 "))
        a.status = got.mid(9, 3).toInt();
    a.body = got.mid(got.indexOf("\r\n\r\n") + 4);
    return a;
}

// The resident memory of a process and all its descendants, in MiB.
double treeRssMiB(qint64 pid)
{
    double kib = 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                kib += line.mid(6).trimmed().split(' ').value(0).toDouble();
    // The kernel lists children by the thread that started them, so every thread's list has to be
    // read to find them all.
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double children = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray &child : list.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    children += treeRssMiB(child.trimmed().toLongLong());
    }
    // Only this process's own figure is in KiB; the children's sum comes from the recursive calls
    // and is already in MiB.
    return kib / 1024.0 + children;
}

// The processor time a process and all its descendants have used, in ms:
// on a loaded machine a steadier measure of the server's own work than the
// wall time of its answers.
double treeCpuMs(qint64 pid)
{
    double ticks = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The command name may itself hold spaces or parentheses, so the split starts after the
        // last closing one. Field 3 is then index 0, which puts fields 14 and 15 at 11 and 12.
        const QByteArray text = stat.readAll();
        // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2500 ms.
    double ms = ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray &child : list.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    ms += treeCpuMs(child.trimmed().toLongLong());
    }
    return ms;
}

// A reporthost serve child on a free loopback port, signed in as admin.
class Server
{
public:
    // Starts the server, waits for its port and signs in, in that order, and returns false with
    // *error set if a step fails. Meant for one call per object: a port left from an earlier call
    // would pass for a successful start.
    bool start(const QString &reporthost, const QString &db, int workers, const QString &dir, QString *error)
    {
        // Creates dir on the way, which has to exist before the server's log can be opened in it.
        QDir().mkpath(dir + QStringLiteral("/runtime"));
        // The XDG rules require the runtime directory to be open to its owner alone.
        QFile::setPermissions(dir + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The child gets the caller's environment with its own configuration, cache and runtime
        // directories, so that the user's settings don't affect the figures and two servers don't
        // share state there. The language is fixed because the start is recognised by an English
        // line in the log.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("en"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("REPORTHOST_DB_PASSWORD"));
        m_log = dir + QStringLiteral("/serve.log");
        m_process.setProcessEnvironment(env);
        // The access log's line a request goes to a file, as a service's would.
        m_process.setStandardErrorFile(m_log);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // Port 0 lets the system choose a free port, so the actual number is known only from the
        // line the server writes. Environment and redirections have to be set before this call to
        // take effect.
        m_process.start(reporthost, {QStringLiteral("serve"), QStringLiteral("--db"), db, QStringLiteral("--listen"),
                                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--workers"), QString::number(workers)});
        QElapsedTimer t;
        t.start();
        const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)/"));
        while (t.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            // Serves as the pause between two looks at the log and also notices when the process
            // ends; without an event loop, the state tested above would not change otherwise.
            m_process.waitForFinished(100);
            QFile log(m_log);
            if (log.open(QIODevice::ReadOnly)) {
                // The log is opened again each time and read from its beginning, so the line has
                // to appear within the first 4096 bytes.
                const auto m = listening.match(QString::fromUtf8(log.read(4096)));
                if (m.hasMatch()) {
                    port = quint16(m.captured(1).toUInt());
                    break;
                }
            }
        }
        // Still 0 after a timeout or an early exit. The beginning of the log goes into the
        // message, since stderr was redirected and the reason would not be seen.
        if (!port) {
            QFile log(m_log);
            log.open(QIODevice::ReadOnly);
            *error = QStringLiteral("the server did not start: ") + QString::fromUtf8(log.read(2000));
            return false;
        }
        const Answer in = ask(port, "POST", "/api/v1/session",
                              QJsonDocument(QJsonObject{{QStringLiteral("user"), QStringLiteral("admin")},
                                                        {QStringLiteral("password"), password}})
                                  .toJson(QJsonDocument::Compact));
        // An answer that is not JSON, or has no token, gives an empty string here, which the check
        // below treats as a failed sign-in.
        token = QJsonDocument::fromJson(in.body).object().value(QStringLiteral("token")).toString().toLatin1();
        if (in.status != 200 || token.isEmpty()) {
            *error = QStringLiteral("sign-in: %1 %2").arg(in.status).arg(QString::fromUtf8(in.body));
            return false;
        }
        return true;
    }
    qint64 pid() const { return m_process.processId(); }
    // Asks the server to stop and gives it 10 seconds to end by itself before killing it. This
    // also cleans up after a start that failed halfway, and it ends one server before the next run
    // is timed.
    ~Server()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint16 port = 0;
    QByteArray token;

private:
    QProcess m_process;
    QString m_log;
};

// ok starts as false and is set only at the end of runWrk, so each early return there reports a
// failure without further steps.
struct Load
{
    bool ok = false;
    double p50 = 0, p75 = 0, p90 = 0, p99 = 0;   // ms
    double perSecond = 0;
    qint64 requests = 0, errors = 0;
    double rssMiB = 0;   // the server's, at the end
    double cpuMsPerRequest = 0;   // the server's processor time (its children's too)
};

// wrk picks the unit by size, so each value is converted: 850us becomes 0.85, 1.2s becomes 1200
// and 1.5m becomes 90000. Milliseconds pass unchanged.
double toMs(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    if (unit == QLatin1String("us"))
        return v / 1000;
    if (unit == QLatin1String("s"))
        return v * 1000;
    if (unit == QLatin1String("m"))
        return v * 60000;
    return v;
}

// wrk at `connections` for `seconds`, its script posting body with the
// server's token; RSS sampled every sampleMs into rss, when given.
Load runWrk(const Server &server, const QString &dir, int connections, int seconds, const QByteArray &body,
            std::vector<double> *rss = nullptr, int sampleMs = 1000)
{
    Load load;
    const QString script = dir + QStringLiteral("/post.lua");
    QFile lua(script);
    if (!lua.open(QIODevice::WriteOnly))
        return load;
    // The body is placed between single quotes in Lua, so it must not contain a single quote, a
    // backslash or a line break. The compact JSON built in main has none of these.
    lua.write("wrk.method = \"POST\"\nwrk.body = '" + body + "'\nwrk.headers[\"Content-Type\"] = \"application/json\"\n"
              "wrk.headers[\"Authorization\"] = \"Bearer " + server.token + "\"\n");
    // Closing writes the buffered text out; wrk reads the script as soon as it starts.
    lua.close();
    // Taken after sign-in and warming, so that only the work done during the load is divided among
    // the requests.
    const double cpuBefore = treeCpuMs(server.pid());
    QProcess wrk;
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    // wrk refuses to run with fewer connections than threads, hence one thread for one connection
    // and at most four otherwise.
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t"), QString::number(std::min(connections, 4)), QStringLiteral("-c"),
                                      QString::number(connections), QStringLiteral("-d"), QStringLiteral("%1s").arg(seconds),
                                      QStringLiteral("--timeout"), QStringLiteral("10s"), QStringLiteral("--latency"),
                                      QStringLiteral("-s"), script,
                                      QStringLiteral("http://127.0.0.1:%1/api/v1/reports/VEDRIN4/run").arg(server.port)});
    if (!wrk.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_serve: wrk did not start (is it installed?)\n");
        return load;
    }
    QElapsedTimer t;
    t.start();
    // Each wait that times out is one turn of the loop and, if asked for, one memory sample; wrk's
    // end leaves the loop.
    while (!wrk.waitForFinished(sampleMs)) {
        if (rss)
            rss->push_back(treeRssMiB(server.pid()));
        // wrk gets 30 seconds beyond its planned time, so a run of 10 seconds is given up after
        // 40. The Load returned then still has ok false.
        if (t.elapsed() > (seconds + 30) * 1000) {
            wrk.kill();
            wrk.waitForFinished(5000);
            return load;
        }
    }
    const QString out = QString::fromUtf8(wrk.readAll());
    std::printf("%s", qPrintable(out));
    const auto percentile = [&](const char *p) {
        // Matches a whole line of the latency table, such as "99%    1.05s", which gives 1050. The
        // multiline option lets the anchors stand for line ends, and a missing line gives -1,
        // which can't be mistaken for a time.
        const auto m = QRegularExpression(QStringLiteral("^\\s*%1%\\s+([0-9.]+)(us|ms|s|m)\\s*$").arg(QLatin1String(p)),
                                          QRegularExpression::MultilineOption)
                           .match(out);
        return m.hasMatch() ? toMs(m.captured(1), m.captured(2)) : -1.0;
    };
    load.p50 = percentile("50");
    load.p75 = percentile("75");
    load.p90 = percentile("90");
    load.p99 = percentile("99");
    const auto rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto total = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(out);
    // wrk prints this line and the one for socket errors only when there is something to count, so
    // no match means zero.
    const auto non2xx = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)")).match(out);
    const auto socket = QRegularExpression(QStringLiteral("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"))
                            .match(out);
    load.perSecond = rate.hasMatch() ? rate.captured(1).toDouble() : 0;
    load.requests = total.hasMatch() ? total.captured(1).toLongLong() : 0;
    load.errors = non2xx.hasMatch() ? non2xx.captured(1).toLongLong() : 0;
    // The four kinds of socket error are added to the refused answers: with 3 reads and 2 timeouts
    // failed and 4 answers outside 2xx and 3xx, errors is 9.
    if (socket.hasMatch())
        for (int i = 1; i <= 4; ++i)
            load.errors += socket.captured(i).toLongLong();
    load.rssMiB = treeRssMiB(server.pid());
    // Both readings cover the server and its children: 4200 ms more after 1000 requests is 4.2 ms
    // each. The test avoids dividing by zero when nothing was answered.
    if (load.requests > 0)
        load.cpuMsPerRequest = (treeCpuMs(server.pid()) - cpuBefore) / double(load.requests);
    // Errors don't make a run fail; they are reported as a figure of their own. A run fails when
    // wrk ended badly, or its output held no median or no requests.
    load.ok = wrk.exitStatus() == QProcess::NormalExit && wrk.exitCode() == 0 && load.p50 >= 0 && load.requests > 0;
    return load;
}

// The statement alone on the company file: its median over reps on one
// connection, and how many a second `threads` connections run at once.
struct Engine
{
    // Both stay 0 when the file can't be opened, which is why main tests the median before
    // dividing by it.
    double medianMs = 0;
    double perSecond = 0;
};

// engineRun gives a negative number on failure; a result without rows still counts as success.
bool runStatement(QSqlDatabase &db, const QString &sql)
{
    return engineRun(db, sql, "bench_serve") >= 0;
}

Engine engineAlone(const QString &file, const QString &sql, int threads, int seconds)
{
    Engine e;
    {
        // The enclosing block makes db go out of scope before removeDatabase; Qt requires that no
        // object still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("engine"));
        db.setDatabaseName(file);
        if (!db.open())
            return e;
        std::vector<double> ms;
        QElapsedTimer all, t;
        all.start();
        // Ten runs that are not timed, so that the samples don't include the cost of a cold cache.
        for (int i = 0; i < 10; ++i)
            runStatement(db, sql);
        // Stops at 300 samples or 10 seconds, whichever comes first. The clock has been running
        // since before the warming, so a slow statement simply gets fewer samples.
        while (ms.size() < 300 && all.elapsed() < 10000) {
            t.start();
            if (!runStatement(db, sql))
                return e;
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        e.medianMs = medianOf(ms);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("engine"));
    std::atomic<qint64> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            const QString name = QStringLiteral("engine-%1").arg(i);
            {
                // Qt allows a connection to be used only in the thread that made it, so each
                // thread opens its own under its own name and removes it at the end.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(file);
                if (db.open())
                    while (!stop && runStatement(db, sql))
                        ++done;
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
    QThread::sleep(seconds);
    stop = true;
    for (std::thread &t : running)
        t.join();
    // 4000 statements in 5 seconds give 800 a second. seconds must not be 0; main passes at least
    // 2.
    e.perSecond = double(done) / seconds;
    return e;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 lines = 100000;
    // ./run bench sets RP_BENCH_QUICK to 0 for its full run.
    const bool quick = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1");
    int seconds = quick ? 5 : 10;
    int workers = std::min(8, std::max(1, QThread::idealThreadCount()));
    int longSeconds = quick ? 0 : 300;
    int longConnections = 64;
    QString before;
    const QStringList args = app.arguments();
    // An option given last without a value is ignored. Text that is not a number reads as 0 and is
    // then raised to the lower bound where there is one: 1 second for --seconds, but no long run
    // at all for --long.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--seconds"))
            seconds = std::clamp(args.at(i + 1).toInt(), 1, 600);
        else if (args.at(i) == QLatin1String("--workers"))
            workers = std::clamp(args.at(i + 1).toInt(), 1, 32);
        else if (args.at(i) == QLatin1String("--long"))
            longSeconds = std::clamp(args.at(i + 1).toInt(), 0, 3600);
        else if (args.at(i) == QLatin1String("--long-connections"))
            longConnections = std::clamp(args.at(i + 1).toInt(), 1, 1024);
        else if (args.at(i) == QLatin1String("--before"))
            before = args.at(i + 1);
    }
    // The company of bench_request, made here when that has not run.
    const QString file = QStringLiteral(RP_BENCH_DIR "/request-%1.db").arg(lines);
    QString error;
    // An existing file is used as it is, and the options below apply only when it is made. A
    // change to them takes effect only once the old file is gone.
    if (!QFileInfo::exists(file)) {
        DemoOptions options;
        options.salesLines = lines;
        options.endYearMonth = 202512;
        options.password = password;
        options.passwordIterations = 1000;
        if (!createDemoSqliteFile(file, options, &error)) {
            std::fprintf(stderr, "bench_serve: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Holds every server's directory and wrk's scripts and is removed on return. Being declared
    // before the servers, it outlives them.
    QTemporaryDir dir;
    // Used both for the request that returns the SQL and for the one under load, so that the
    // engine runs the statement of the same report.
    const QJsonObject conditions{{QStringLiteral("rgOrder.itemindex"), QStringLiteral("1")},
                                 {QStringLiteral("edYM01.Text"), QStringLiteral("2025/06")},
                                 {QStringLiteral("edYM02.Text"), QStringLiteral("2025/06")}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("output"), QStringLiteral("rows")},
                                                      {QStringLiteral("conditions"), conditions}})
                                .toJson(QJsonDocument::Compact);

    struct Build
    {
        QString name;   // "" for this one
        QString reporthost;
    };
    std::vector<Build> builds{{QString(), QStringLiteral(RP_REPORTHOST)}};
    // The older build goes in front, so builds.back() is this one in either case; the probe, the
    // long run and its comparison rely on that.
    if (!before.isEmpty())
        builds.insert(builds.begin(), {QStringLiteral("before"), before});

    // The statement as the server makes it, rewritten for the engine as the
    // server's connection does.
    QString sql;
    {
        // Kept in a block so that the probe server has stopped before the engine is timed.
        Server probe;
        if (!probe.start(builds.back().reporthost, file, 1, dir.filePath(QStringLiteral("probe")), &error)) {
            std::fprintf(stderr, "bench_serve: %s\n", qPrintable(error));
            return 1;
        }
        const Answer a = ask(probe.port, "POST", "/api/v1/reports/VEDRIN4/run",
                             QJsonDocument(QJsonObject{{QStringLiteral("output"), QStringLiteral("sql")},
                                                       {QStringLiteral("conditions"), conditions}})
                                 .toJson(QJsonDocument::Compact),
                             "Authorization: Bearer " + probe.token + "\r\n");
        if (a.status != 200) {
            std::fprintf(stderr, "bench_serve: the statement: %d %s\n", a.status, a.body.constData());
            return 1;
        }
        sql = Dialect::forEngine(QString::fromUtf8(a.body), DbTarget::Engine::SQLite).sql;
    }

    // As many threads as the server has workers, for half the time of a load run but at least 2
    // seconds: 10 gives 5, and 1 gives 2.
    const Engine engine = engineAlone(file, sql, workers, std::max(2, seconds / 2));
    std::printf("bench_serve: %lld sales lines, one-month profit ranking's rows over the API, %d workers, %d s a run; "
                "engine alone %.2f ms, %.1f statements/s on %d connections\n",
                static_cast<long long>(lines), workers, seconds, engine.medianMs, engine.perSecond, workers);
    std::fflush(stdout);

    // Each build's server made anew for each run, in turn, so that the
    // machine's load meets them alike.
    struct Runs
    {
        // The first three use the chosen number of workers at 1, 8 and 64 connections; c64one is
        // 64 connections on a single worker, to show what more workers gain.
        Load c1, c8, c64, c64one;
        double startRss = 0;
    };
    std::vector<Runs> runs(builds.size());
    // One load run of build b with w workers on a server that lives only for this call. Returns
    // false if the server did not start or the run was not usable, and main then stops.
    const auto measure = [&](std::size_t b, int w, int connections, Load *into, double *startRss = nullptr) {
        Server server;
        const QString where = dir.filePath(QStringLiteral("serve-%1-%2-%3").arg(b).arg(w).arg(connections));
        if (!server.start(builds[b].reporthost, file, w, where, &error)) {
            std::fprintf(stderr, "bench_serve: %s\n", qPrintable(error));
            return false;
        }
        // Warm: each kind of request seen once by every worker.
        for (int i = 0; i < 2 * w; ++i)
            ask(server.port, "POST", "/api/v1/reports/VEDRIN4/run", body, "Authorization: Bearer " + server.token + "\r\n");
        // Read after warming, so that later growth is not just the workers' first requests. Only
        // the run with one connection asks for it.
        if (startRss)
            *startRss = treeRssMiB(server.pid());
        std::printf("-- %s%d workers, %d connections\n", builds[b].name.isEmpty() ? "" : "before: ", w, connections);
        *into = runWrk(server, where, connections, seconds, body);
        return into->ok;
    };
    // All builds finish one kind of run before the next kind begins, which keeps the two runs
    // being compared close in time.
    for (std::size_t b = 0; b < builds.size(); ++b)
        if (!measure(b, workers, 1, &runs[b].c1, &runs[b].startRss))
            return 1;
    for (std::size_t b = 0; b < builds.size(); ++b)
        if (!measure(b, workers, 8, &runs[b].c8))
            return 1;
    for (std::size_t b = 0; b < builds.size(); ++b)
        if (!measure(b, workers, 64, &runs[b].c64))
            return 1;
    for (std::size_t b = 0; b < builds.size(); ++b)
        if (!measure(b, 1, 64, &runs[b].c64one))
            return 1;

    const std::string what = std::to_string(lines) + " lines, one month's rows";
    for (std::size_t b = 0; b < builds.size(); ++b) {
        const Runs &r = runs[b];
        const std::string who = what + (builds[b].name.isEmpty() ? std::string() : ", before");
        printFigure(who + ", 1 connection: median", r.c1.p50, "ms", "engine alone (QSqlQuery), median", engine.medianMs);
        printFigure(who + ", 1 connection: median - engine", r.c1.p50 - engine.medianMs, "ms", "-", NAN, "<= 3 ms");
        printFigure(who + ", 1 connection: 99th percentile", r.c1.p99, "ms", "median", r.c1.p50);
        printFigure(who + ", 1 connection: server's processor time a request", r.c1.cpuMsPerRequest, "ms",
                    "engine alone, median", engine.medianMs);
        // One connection can do at most 1000 ms divided by the median: 4 ms a statement is 250 a
        // second. Without a median there is no reference.
        printFigure(who + ", 1 connection: throughput", r.c1.perSecond, "req/s", "engine alone, one connection",
                    engine.medianMs > 0 ? 1000 / engine.medianMs : NAN);
        for (const auto &[connections, load] : {std::pair{8, &r.c8}, std::pair{64, &r.c64}}) {
            const std::string at = who + ", " + std::to_string(connections) + " connections";
            printFigure(at + ": median", load->p50, "ms", "1 connection", r.c1.p50);
            printFigure(at + ": 90th percentile", load->p90, "ms", "median", load->p50);
            printFigure(at + ": 99th percentile", load->p99, "ms", "median", load->p50);
            printFigure(at + ": throughput", load->perSecond, "req/s",
                        "engine alone, " + std::to_string(workers) + " connections", engine.perSecond);
            printFigure(at + ": server's processor time a request", load->cpuMsPerRequest, "ms", "1 connection",
                        r.c1.cpuMsPerRequest);
        }
        printFigure(who + ", 64 connections: throughput, " + std::to_string(workers) + " workers", r.c64.perSecond, "req/s",
                    "1 worker", r.c64one.perSecond);
        printFigure(who + ": errors (non-2xx answers, socket errors), all runs",
                    double(r.c1.errors + r.c8.errors + r.c64.errors + r.c64one.errors), "answers", "-", NAN, "<= 0");
        // The reference was read from the server of the run with one connection, a separate
        // process of the same build with the same number of workers.
        printFigure(who + ": server's memory (with its children) after 64 connections", r.c64.rssMiB, "MiB",
                    "after warming", r.startRss);
    }

    if (longSeconds > 0) {
        Server server;
        const QString where = dir.filePath(QStringLiteral("long"));
        if (!server.start(builds.back().reporthost, file, workers, where, &error)) {
            std::fprintf(stderr, "bench_serve: %s\n", qPrintable(error));
            return 1;
        }
        for (int i = 0; i < 2 * workers; ++i)
            ask(server.port, "POST", "/api/v1/reports/VEDRIN4/run", body, "Authorization: Bearer " + server.token + "\r\n");
        const double warmed = treeRssMiB(server.pid());
        std::vector<double> rss;
        std::printf("-- %d workers, %d connections, %d s\n", workers, longConnections, longSeconds);
        std::fflush(stdout);
        // Five minutes on a shared machine meet other work: the load beside
        // the figures says how much.
        Noise noise;
        noise.loadStart = loadNow();
        const Load load = runWrk(server, where, longConnections, longSeconds, body, &rss,
                                 std::max(1000, longSeconds * 1000 / 60));
        noise.loadEnd = loadNow();
        // The comparison below needs at least 10 samples to have a meaningful first tenth. At one
        // a second, a long run therefore has to last more than about 10 seconds.
        if (!load.ok || rss.size() < 10) {
            std::fprintf(stderr, "bench_serve: the long run failed (%zu memory samples)\n", rss.size());
            return 1;
        }
        // Flat: the middle and the end against the first tenth of the run,
        // once the workers' caches and the allocator's pools are filled.
        const double early = rss[rss.size() / 10], middle = rss[rss.size() / 2], late = rss.back();
        std::printf("bench_serve: memory over the run (MiB), every %d s:", std::max(1000, longSeconds * 1000 / 60) / 1000);
        for (const double m : rss)
            std::printf(" %.1f", m);
        std::printf("\n");
        const std::string at =
            what + ", " + std::to_string(longConnections) + " connections for " + std::to_string(longSeconds) + " s";
        printFigure(at + ": errors (non-2xx answers, socket errors)", double(load.errors), "answers", "requests",
                    double(load.requests), "<= 0");
        // The short run to compare with used 64 connections, so another number leaves the
        // reference out.
        printFigure(at + ": throughput", load.perSecond, "req/s", "the same connections for " + std::to_string(seconds) + " s",
                    longConnections == 64 ? runs.back().c64.perSecond : NAN, "-", noise);
        printFigure(at + ": median", load.p50, "ms", "-", NAN, "-", noise);
        printFigure(at + ": 90th percentile", load.p90, "ms", "median", load.p50, "-", noise);
        printFigure(at + ": 99th percentile", load.p99, "ms", "median", load.p50, "-", noise);
        printFigure(at + ": server's processor time a request", load.cpuMsPerRequest, "ms", "engine alone, median",
                    engine.medianMs);
        // Printed without a reference: it is the level after warming, while the two figures below
        // are judged against the first tenth of the run.
        printFigure(at + ": server's memory at the start", warmed, "MiB", "-", NAN);
        printFigure(at + ": server's memory in the middle", middle, "MiB", "after the first tenth", early,
                    "ratio <= 1.10 (flat)");
        printFigure(at + ": server's memory at the end", late, "MiB", "after the first tenth", early, "ratio <= 1.10 (flat)");
    }
    return 0;
}
