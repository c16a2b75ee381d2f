// The host's fixed cost of a batch run: `reporthost run VEDRIN4 --sql` (sign
// in, load the module, build its form, make the statement; nothing is run on
// the database) against `sqlite3` opening the same file for "select 1", as
// whole processes, interleaved, medians. The stages come from runs that stop
// after each one (REPORTHOST_STOP_AFTER), so each stage's cost is the
// difference between two medians of the same run. The times come from a
// plain spawn and wait; the peak memory figures from separate runs under
// childrun.h's runChild (each child's own VmHWM, read as it exits), whose
// stops at the exec and the exit add about half a millisecond to a run of
// twenty, as much as a stage here. Beside them, a plain Qt program doing
// what the run needs of Qt (fixedcost_floor.cpp) gives the floor under the
// host.
//
// usage: bench_fixedcost [--reps N] [--db FILE]
//   FILE (a demo company made with `reporthost demo-db`) is made in a
//   scratch folder when not given.

#include "childrun.h"
#include "figure.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome
{
    bool ok = false;
    double ms = 0;
};

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One process, its output to outFile (or nowhere), timed from spawn to
// reaped. Its peak memory is not taken here: a child's ru_maxrss starts from
// the spawning process's size (see childrun.h).
Outcome spawn(const QStringList &args, const QStringList &env, const QString &outFile = QString())
{
    std::vector<QByteArray> argBytes, envBytes;
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    for (const QString &e : env)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray out = outFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Outcome o;
    const double start = nowMs();
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return o;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return o;
    o.ms = nowMs() - start;
    o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return o;
}

struct Case
{
    const char *label;   // what the figure is called
    const char *stopAfter; // REPORTHOST_STOP_AFTER, or null for the whole run; "sqlite3" for the reference
    std::vector<double> ms;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int reps = 40;
    QString db;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--reps") && i + 1 < args.size())
            reps = std::max(3, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--db") && i + 1 < args.size())
            db = args.at(++i);
        else {
            std::fprintf(stderr, "usage: bench_fixedcost [--reps N] [--db FILE]\n");
            return 2;
        }
    }
    const QString host = QStringLiteral(RP_REPORTHOST);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "bench_fixedcost: sqlite3 is not installed\n");
        return 1;
    }
    QTemporaryDir scratch;
    // The host picks its own platform, as it does for a user; no saved host
    // settings take part; the demo users' password for every run.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.remove(QStringLiteral("QT_QPA_PLATFORM"));
    base.remove(QStringLiteral("REPORTHOST_STOP_AFTER"));
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    base.insert(QStringLiteral("REPORTHOST_DEMO_PASSWORD"), QStringLiteral("bench"));
    base.insert(QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("bench"));
    if (db.isEmpty()) {
        db = scratch.filePath(QStringLiteral("fixedcost.db"));
        // One digest iteration: sign-in's deliberate cost is not the host's.
        if (!spawn({host, QStringLiteral("demo-db"), db, QStringLiteral("--lines"), QStringLiteral("100000"),
                    QStringLiteral("--password-iterations"), QStringLiteral("1")},
                   base.toStringList())
                 .ok) {
            std::fprintf(stderr, "bench_fixedcost: the demo database could not be made\n");
            return 1;
        }
    }
    const QStringList hostArgs{host, QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), db,
                               QStringLiteral("--sql")};
    const QStringList sqliteArgs{sqlite3, db, QStringLiteral("select 1")};

    // The whole run must print its statement, or the figures mean nothing.
    const QString statementFile = scratch.filePath(QStringLiteral("statement.sql"));
    const Outcome check = spawn(hostArgs, base.toStringList(), statementFile);
    QFile statement(statementFile);
    if (!check.ok || !statement.open(QIODevice::ReadOnly) || !statement.readAll().contains("select")) {
        std::fprintf(stderr, "bench_fixedcost: `reporthost run VEDRIN4 --db %s --sql` did not print the statement\n",
                     qPrintable(db));
        return 1;
    }

    std::vector<Case> cases{{"sqlite3 select 1", "sqlite3", {}},
                            {"Qt floor", "floor", {}},
                            {"to main (libraries loaded)", "main", {}},
                            {"QApplication", "application", {}},
                            {"sign-in", "signin", {}},
                            {"module loaded", "module", {}},
                            {"form built (StartPlug)", "form", {}},
                            {"statement made, exit", nullptr, {}}};
    const int warmup = 3;
    std::string loadStart;
    for (int round = 0; round < reps + warmup; ++round) {
        if (round == warmup)
            loadStart = loadNow();
        for (Case &c : cases) {
            Outcome o;
            const QLatin1String kind(c.stopAfter ? c.stopAfter : "");
            if (kind == QLatin1String("sqlite3")) {
                o = spawn(sqliteArgs, base.toStringList());
            } else if (kind == QLatin1String("floor")) {
                o = spawn({QStringLiteral(RP_FLOOR), db}, base.toStringList());
            } else {
                QProcessEnvironment env = base;
                if (c.stopAfter)
                    env.insert(QStringLiteral("REPORTHOST_STOP_AFTER"), QString::fromLatin1(c.stopAfter));
                o = spawn(hostArgs, env.toStringList());
            }
            if (!o.ok) {
                std::fprintf(stderr, "bench_fixedcost: the %s run failed\n", c.label);
                return 1;
            }
            if (round >= warmup)
                c.ms.push_back(o.ms);
        }
    }

    const std::string loadEnd = loadNow();
    const double sqliteMs = medianOf(cases.front().ms);
    const double hostMs = medianOf(cases.back().ms);
    std::vector<double> fixedPairs;
    for (std::size_t i = 0; i < cases.back().ms.size(); ++i)
        fixedPairs.push_back(cases.back().ms[i] - cases.front().ms[i]);
    std::printf("reporthost run VEDRIN4 --sql against sqlite3 on the same file, %d interleaved rounds, medians\n", reps);
    printFigure("run --sql (whole process)", hostMs, "ms", "sqlite3 select 1", sqliteMs, "-",
                Noise{iqrOf(cases.back().ms), iqrOf(cases.front().ms), loadStart, loadEnd});
    printFigure("fixed cost (run --sql minus sqlite3)", hostMs - sqliteMs, "ms", "-", NAN, "<= 12 ms",
                Noise{iqrOf(fixedPairs), NAN, loadStart, loadEnd});
    // What Qt itself costs for the same work (load Widgets, Gui and Sql, the
    // application, the SQLite driver), against which the host's own share
    // shows: the part of the fixed cost no change inside the host removes.
    const double floorMs = medianOf(cases[1].ms);
    printFigure("Qt floor (Widgets application, SQLite driver, select 1)", floorMs, "ms", "sqlite3 select 1", sqliteMs, "-",
                Noise{iqrOf(cases[1].ms), iqrOf(cases.front().ms), loadStart, loadEnd});
    printFigure("host beyond the Qt floor", hostMs - floorMs, "ms");
    // Each stage as the difference to the one before; the first against the
    // reference process, which pays the same spawn and exit.
    double before = sqliteMs;
    for (std::size_t i = 2; i < cases.size(); ++i) {
        const double m = medianOf(cases[i].ms);
        printFigure(std::string("stage: ") + cases[i].label, m - before, "ms", "-", NAN,
                    i == 2 ? "counted from sqlite3's whole process" : "-");
        before = m;
    }

    // Peak memory: the whole run and the reference under runChild, a few
    // runs each, apart from the timed ones.
    std::vector<double> hostPeak, sqlitePeak;
    const QString devNull = QStringLiteral("/dev/null");
    for (int i = 0; i < 3; ++i) {
        const ChildRun h = runChild(host, hostArgs.mid(1), base.toStringList(), devNull, devNull);
        const ChildRun s = runChild(sqlite3, sqliteArgs.mid(1), base.toStringList(), devNull, devNull);
        if (!h.ok || !s.ok || h.peakMiB <= 0 || s.peakMiB <= 0) {
            std::fprintf(stderr, "bench_fixedcost: the peak memory runs failed\n");
            return 1;
        }
        hostPeak.push_back(h.peakMiB);
        sqlitePeak.push_back(s.peakMiB);
    }
    printFigure("peak memory of run --sql", medianOf(hostPeak), "MiB", "sqlite3 select 1", medianOf(sqlitePeak));
    return 0;
}
