// What reporthost adds to the ranking statement itself, on a demo company of
// 1,000,000 sales lines, 1,000,000 stock lines and 100,000 return lines:
// whole `reporthost run` processes against the engine's own command-line
// client running the same statement, interleaved, median and minimum.
//
// usage: bench_ranking [SQLITE-FILE] [--reps N] [--no-postgres]
//   SQLITE-FILE is made when it does not exist (default: next to this program)
//   and reused otherwise. PostgreSQL runs on a throw-away server of its own.

#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString reporthost = QStringLiteral(RP_REPORTHOST);
constexpr qint64 salesLines = 1000000; // stock lines the same, returns a tenth
const QString month = QStringLiteral("2025/06");

QProcessEnvironment hostEnvironment(const QString &configDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The host picks its own platform for batch runs, as it does for a user.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // No saved host settings take part (a default database target, say).
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    // The demo users' password, given to the generator and to every run.
    env.insert(QStringLiteral("REPORTHOST_DEMO_PASSWORD"), QStringLiteral("bench"));
    env.insert(QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("bench"));
    return env;
}

struct Run {
    bool ok = false;
    double ms = 0;
    QByteArray out, err;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env, int timeoutMs = 3600000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(30000)) {
        r.err = p.errorString().toLocal8Bit();
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "did not finish";
        return r;
    }
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

struct Figures {
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n == 0 ? 0 : (n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2);
    }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

using Step = std::function<Run()>;

// Runs a and b alternately (which goes first alternates too) after one
// warm-up each, so that the page cache and the machine's load treat them alike.
bool interleave(int reps, const Step &a, const Step &b, Figures *fa, Figures *fb)
{
    for (const Step *s : {&a, &b}) {
        const Run r = (*s)();
        if (!r.ok) {
            std::fprintf(stderr, "warm-up failed: %s\n", r.err.constData());
            return false;
        }
    }
    for (int i = 0; i < reps; ++i) {
        const bool aFirst = i % 2 == 0;
        const std::array<const Step *, 2> order = aFirst ? std::array<const Step *, 2>{&a, &b}
                                                         : std::array<const Step *, 2>{&b, &a};
        for (const Step *s : order) {
            const Run r = (*s)();
            if (!r.ok) {
                std::fprintf(stderr, "run failed: %s\n", r.err.constData());
                return false;
            }
            (s == &a ? fa : fb)->ms.push_back(r.ms);
        }
    }
    return true;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-52s median %9.1f ms   min %9.1f ms\n", what, f.median(), f.min());
}

void printRatio(const Figures &host, const Figures &client, const char *goal)
{
    std::printf("  %-52s median %8.3f      min %8.3f      (goal: %s)\n", "ratio host / client", host.median() / client.median(),
                host.min() / client.min(), goal);
}

// The statement as the module builds it, from the host itself.
QString statement(const QProcessEnvironment &env, const QStringList &sets)
{
    QStringList args = {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--sql")};
    for (const QString &s : sets)
        args << QStringLiteral("--set") << s;
    const Run r = run(reporthost, args, env);
    if (!r.ok) {
        std::fprintf(stderr, "reporthost --sql failed: %s\n", r.err.constData());
        return {};
    }
    return QString::fromUtf8(r.out).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString file = QStringLiteral(RP_BENCH_DIR "/ranking-demo.db");
    int reps = 7;
    bool postgres = true;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reps") && i + 1 < args.size())
            reps = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--no-postgres"))
            postgres = false;
        else if (!args[i].startsWith(u'-'))
            file = QFileInfo(args[i]).absoluteFilePath();
        else {
            std::fprintf(stderr, "usage: bench_ranking [SQLITE-FILE] [--reps N] [--no-postgres]\n");
            return 2;
        }
    }
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 command line is needed\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QProcessEnvironment env = hostEnvironment(scratch.filePath(QStringLiteral("config")));
    // A regular file: the host replaces its CSV target by rename, so a device
    // such as /dev/null would itself be replaced.
    const QString csv = scratch.filePath(QStringLiteral("rows.csv"));
    // The password digest's deliberate cost is sign-in's, not the host's
    // work on the statement: one iteration keeps it out of these figures.
    const QStringList demoArgs = {QStringLiteral("--lines"), QString::number(salesLines), QStringLiteral("--end"),
                                  QStringLiteral("202512"), QStringLiteral("--seed"), QStringLiteral("1"),
                                  QStringLiteral("--password-iterations"), QStringLiteral("1")};

    if (!QFileInfo::exists(file)) {
        std::printf("making %s ...\n", qPrintable(file));
        std::fflush(stdout);
        const Run made = run(reporthost, QStringList{QStringLiteral("demo-db"), file} + demoArgs, env);
        if (!made.ok) {
            std::fprintf(stderr, "demo-db failed: %s\n", made.err.constData());
            return 1;
        }
        std::printf("  made in %.1f s\n", made.ms / 1000);
    }
    {
        const Run counts = run(sqlite3, {QStringLiteral("-batch"), file,
                                         QStringLiteral("select (select count(*) from JSKKEA), (select count(*) from JSKLNA), "
                                                        "(select count(*) from JSKKFA)")},
                               env);
        std::printf("SQLite %s: sales|stock|return lines %s", qPrintable(file), counts.out.constData());
    }

    const QStringList profit = {QStringLiteral("rgOrder.itemindex=1"), QStringLiteral("chkShow.checked=false")};
    const QStringList profitMonth = profit + QStringList{QStringLiteral("edYM01.Text=") + month,
                                                         QStringLiteral("edYM02.Text=") + month};
    const QString fullSql = statement(env, profit);
    const QString monthSql = statement(env, profitMonth);
    if (fullSql.isEmpty() || monthSql.isEmpty())
        return 1;
    std::printf("statement (profit, all periods, no top):\n  %s\n\n", qPrintable(fullSql));

    auto hostRun = [&](const QString &target, const QStringList &sets) {
        QStringList a = {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), target};
        for (const QString &s : sets)
            a << QStringLiteral("--set") << s;
        a << QStringLiteral("--data-csv") << csv;
        return [a, &env] { return run(reporthost, a, env); };
    };
    auto sqliteRun = [&](const QString &sql) {
        return [sql, &file, &sqlite3, &env] { return run(sqlite3, {QStringLiteral("-batch"), file, sql}, env); };
    };

    std::printf("SQLite, %d interleaved repetitions\n", reps);
    Figures hostFull, clientFull, hostMonth, clientMonth, hostOnly, none;
    if (!interleave(reps, hostRun(file, profit), sqliteRun(fullSql), &hostFull, &clientFull))
        return 1;
    print("profit, all periods: reporthost run", hostFull);
    print("profit, all periods: sqlite3 same statement", clientFull);
    printRatio(hostFull, clientFull, "at most 1.10");
    if (!interleave(reps, hostRun(file, profitMonth), sqliteRun(monthSql), &hostMonth, &clientMonth))
        return 1;
    print(qPrintable(QStringLiteral("profit, %1: reporthost run").arg(month)), hostMonth);
    print(qPrintable(QStringLiteral("profit, %1: sqlite3 same statement").arg(month)), clientMonth);
    std::printf("  %-52s %s\n", "goal", "reporthost run under 60 ms");
    // The host's fixed cost: start, sign-in and module, without the statement.
    const QStringList sqlOnly = {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), file,
                                 QStringLiteral("--sql"), QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=1")};
    if (!interleave(reps, [&] { return run(reporthost, sqlOnly, env); },
                    [&] { return run(sqlite3, {QStringLiteral("-batch"), file, QStringLiteral("select 1")}, env); },
                    &hostOnly, &none))
        return 1;
    print("reporthost run --sql (no statement run)", hostOnly);
    print("sqlite3 select 1", none);
    const Run plan = run(sqlite3, {QStringLiteral("-batch"), file, QStringLiteral("explain query plan ") + monthSql}, env);
    std::printf("  query plan of the one-month statement:\n%s\n", plan.out.constData());

    if (!postgres)
        return 0;
    PgServer pg;
    QString error;
    if (!PgServer::installed()) {
        std::printf("PostgreSQL: not installed, skipped\n");
        return 0;
    }
    if (!pg.start(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("PostgreSQL: filling a throw-away server ...\n");
    std::fflush(stdout);
    const Run filled = run(reporthost, QStringList{QStringLiteral("demo-db"), pg.target()} + demoArgs, env);
    if (!filled.ok) {
        std::fprintf(stderr, "demo-db on PostgreSQL failed: %s\n", filled.err.constData());
        return 1;
    }
    std::printf("  filled in %.1f s\n", filled.ms / 1000);
    const QString psql = PgServer::binDir() + QStringLiteral("/psql");
    auto psqlArgs = [&](const QStringList &commands) {
        QStringList a = {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), pg.socketDir(),
                         QStringLiteral("-p"), QString::number(pg.port()), QStringLiteral("-U"), pg.user(),
                         QStringLiteral("-d"), pg.databaseName()};
        for (const QString &c : commands)
            a << QStringLiteral("-c") << c;
        return a;
    };
    auto psqlRun = [&](const QString &sql) {
        const QStringList a = psqlArgs({sql});
        return [a, psql, &env] { return run(psql, a, env); };
    };
    std::printf("PostgreSQL, %d interleaved repetitions\n", reps);
    Figures pgHostFull, pgClientFull, pgHostMonth, pgClientMonth;
    if (!interleave(reps, hostRun(pg.target(), profit), psqlRun(fullSql), &pgHostFull, &pgClientFull)
        || !interleave(reps, hostRun(pg.target(), profitMonth), psqlRun(monthSql), &pgHostMonth, &pgClientMonth))
        return 1;
    print("profit, all periods: reporthost run", pgHostFull);
    print("profit, all periods: psql same statement", pgClientFull);
    printRatio(pgHostFull, pgClientFull, "at most 1.10");
    print(qPrintable(QStringLiteral("profit, %1: reporthost run").arg(month)), pgHostMonth);
    print(qPrintable(QStringLiteral("profit, %1: psql same statement").arg(month)), pgClientMonth);
    // The host's driver fetches row by row, which may keep the server from a
    // parallel plan: the client again with parallel workers off tells.
    const QStringList serial = psqlArgs({QStringLiteral("set max_parallel_workers_per_gather = 0"), fullSql});
    Figures pgSerial, pgHostAgain;
    if (!interleave(reps, [&] { return run(psql, serial, env); }, hostRun(pg.target(), profit), &pgSerial, &pgHostAgain))
        return 1;
    print("profit, all periods: psql, no parallel workers", pgSerial);
    // The host's fixed cost on the server: start, connection, sign-in, module.
    Figures pgHostOnly, pgNone;
    if (!interleave(reps,
                    [&] {
                        return run(reporthost, {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                                pg.target(), QStringLiteral("--sql")},
                                   env);
                    },
                    psqlRun(QStringLiteral("select 1")), &pgHostOnly, &pgNone))
        return 1;
    print("reporthost run --sql (no statement run)", pgHostOnly);
    print("psql select 1", pgNone);
    print("profit, all periods: reporthost run (again)", pgHostAgain);
    const Run pgPlan = run(psql, psqlArgs({QStringLiteral("explain ") + monthSql}), env);
    std::printf("  plan of the one-month statement:\n%s\n", pgPlan.out.constData());
    return 0;
}
