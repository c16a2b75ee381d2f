// What reporthost adds to the ranking statement itself: whole `reporthost
// run --data-csv` processes against the engine's own command-line client
// (sqlite3, psql) running the statement `run --sql` prints, interleaved,
// median and minimum, with each process's own peak memory, and how each
// grows with the company. Demo companies of 1,000, 10,000, 100,000,
// 1,000,000 and 10,000,000 sales lines (stock lines the same, returns a
// tenth); each ranking basis over all periods and over one month; SQLite and
// PostgreSQL. On PostgreSQL also the profit ranking of the largest company
// with the server's own parallel workers and with six.
//
// usage: bench_ranking [--quick] [--sizes N,N,...] [--reps N] [--no-postgres]
//   --quick: the three smallest companies only (RP_BENCH_QUICK=1 in the
//   environment does the same). The companies are made once, next to this program, and
//   kept: a SQLite file each and a PostgreSQL dump each, restored into a
//   throw-away server of this program's own.

#include "childrun.h"
#include "figure.h"
#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

const QString reporthost = QStringLiteral(RP_REPORTHOST);
const QString benchDir = QStringLiteral(RP_BENCH_DIR);
const QString month = QStringLiteral("2025/06");

struct Env {
    QStringList vars;
    QString scratch;
    QString out() const { return scratch + QStringLiteral("/out.txt"); }
    QString err() const { return scratch + QStringLiteral("/err.txt"); }
};

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run {
    ChildRun child;
    QByteArray out, err;
    bool ok() const { return child.ok; }
};

Run run(const Env &env, const QString &program, const QStringList &args)
{
    Run r;
    r.child = runChild(program, args, env.vars, env.out(), env.err());
    r.out = readAll(env.out());
    r.err = readAll(env.err());
    if (r.child.exitCode < 0 && r.err.isEmpty())
        r.err = "did not start, or was killed";
    return r;
}

struct Figures {
    std::vector<double> ms;
    double peakMiB = 0;
    double median() const { return medianOf(ms); }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

// What a adds to b in each repetition's pair, run back to back, so that a
// slow stretch of the machine's load falls on both of a pair rather than on
// one median.
std::vector<double> pairDifferences(const Figures &a, const Figures &b)
{
    std::vector<double> d;
    for (size_t i = 0; i < std::min(a.ms.size(), b.ms.size()); ++i)
        d.push_back(a.ms[i] - b.ms[i]);
    return d;
}

using Step = std::function<Run()>;

// Runs a and b alternately (which goes first alternates too) after one
// warm-up each, so that the page cache and the machine's load treat them alike.
bool interleave(int reps, const Step &a, const Step &b, Figures *fa, Figures *fb)
{
    for (const Step *s : {&a, &b}) {
        const Run r = (*s)();
        if (!r.ok()) {
            std::fprintf(stderr, "warm-up failed (exit %d): %s\n", r.child.exitCode, r.err.constData());
            return false;
        }
    }
    for (int i = 0; i < reps; ++i) {
        const std::array<const Step *, 2> order = i % 2 == 0 ? std::array<const Step *, 2>{&a, &b}
                                                             : std::array<const Step *, 2>{&b, &a};
        for (const Step *s : order) {
            const Run r = (*s)();
            if (!r.ok()) {
                std::fprintf(stderr, "run failed (exit %d): %s\n", r.child.exitCode, r.err.constData());
                return false;
            }
            Figures *f = s == &a ? fa : fb;
            f->ms.push_back(r.child.ms);
            f->peakMiB = std::max(f->peakMiB, r.child.peakMiB);
        }
    }
    return true;
}

void print(const QString &what, const Figures &f)
{
    std::printf("  %-58s median %9.1f ms   min %9.1f ms   peak %6.1f MiB\n", qPrintable(what), f.median(), f.min(),
                f.peakMiB);
}

QString sizeLabel(qint64 lines)
{
    if (lines >= 1000000 && lines % 1000000 == 0)
        return QStringLiteral("%1M").arg(lines / 1000000);
    if (lines >= 1000 && lines % 1000 == 0)
        return QStringLiteral("%1k").arg(lines / 1000);
    return QString::number(lines);
}

QStringList demoArgs(qint64 lines)
{
    // The password digest's deliberate cost is sign-in's, not the host's
    // work on the statement: one iteration keeps it out of these figures.
    return {QStringLiteral("--lines"), QString::number(lines), QStringLiteral("--end"), QStringLiteral("202512"),
            QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--password-iterations"), QStringLiteral("1")};
}

struct Case {
    QString name;
    QStringList sets;
};

std::vector<Case> cases()
{
    const struct {
        const char *name;
        int index;
    } bases[] = {{"amount", 0}, {"profit", 1}, {"quantity", 2}};
    std::vector<Case> all;
    for (const auto &b : bases) {
        const QStringList sets = {QStringLiteral("rgOrder.itemindex=%1").arg(b.index), QStringLiteral("chkShow.checked=false")};
        all.push_back({QStringLiteral("%1, all periods").arg(QLatin1String(b.name)), sets});
        all.push_back({QStringLiteral("%1, %2").arg(QLatin1String(b.name), month),
                       sets + QStringList{QStringLiteral("edYM01.Text=") + month, QStringLiteral("edYM02.Text=") + month}});
    }
    return all;
}

QStringList hostArgs(const QString &target, const QStringList &sets, const QStringList &tail)
{
    QStringList a = {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), target};
    for (const QString &s : sets)
        a << QStringLiteral("--set") << s;
    return a + tail;
}

// The statement as the module builds it for this target, from the host itself.
QString statement(const Env &env, const QString &target, const QStringList &sets)
{
    const Run r = run(env, reporthost, hostArgs(target, sets, {QStringLiteral("--sql")}));
    if (!r.ok()) {
        std::fprintf(stderr, "reporthost --sql failed: %s\n", r.err.constData());
        return {};
    }
    return QString::fromUtf8(r.out).trimmed();
}

// Per case name, (company's lines, median) of the host's run and of the
// engine's client alone, for how they grow.
struct Growth {
    std::map<QString, std::vector<std::pair<double, double>>> host, engine;
};

// One engine's run of every case on one company: host against the client.
// client(sql) gives the client's step for a statement. Peak memory per case
// goes into *hostPeak (the largest).
bool measure(const Env &env, const QString &engine, const QString &label, const QString &target, int reps,
             const std::function<Step(const QString &)> &client, const QString &clientName, double *hostPeak,
             qint64 lines, Growth *growth)
{
    const QString csv = env.scratch + QStringLiteral("/rows.csv");
    std::printf("%s %s, %d interleaved repetitions\n", qPrintable(engine), qPrintable(label), reps);
    for (const Case &c : cases()) {
        const QString sql = statement(env, target, c.sets);
        if (sql.isEmpty())
            return false;
        const QStringList args = hostArgs(target, c.sets, {QStringLiteral("--data-csv"), csv});
        Figures host, alone;
        const std::string loadStart = loadNow();
        if (!interleave(reps, [&] { return run(env, reporthost, args); }, client(sql), &host, &alone))
            return false;
        const std::string loadEnd = loadNow();
        const QString name = QStringLiteral("%1 %2, %3").arg(engine, label, c.name);
        print(c.name + QStringLiteral(": reporthost run"), host);
        print(c.name + QStringLiteral(": ") + clientName + QStringLiteral(", same statement"), alone);
        const std::vector<double> pairs = pairDifferences(host, alone);
        const double added = medianOf(pairs);
        std::printf("  %-58s %+9.1f ms (ratio of the medians %.3f)\n", "host - engine (median of the pairs)", added,
                    host.median() / alone.median());
        printFigure((name + QStringLiteral(": reporthost run")).toStdString(), host.median(), "ms",
                    (clientName + QStringLiteral(" alone")).toStdString(), alone.median(), "-",
                    Noise{iqrOf(host.ms), iqrOf(alone.ms), loadStart, loadEnd});
        // Beside it, how far the middle half of the pairs' differences lies
        // apart (the spread of the median's own neighbours; one stray run
        // does not widen it): where the figure is nearer the goal than that,
        // the run cannot tell on which side of it the host lies.
        const double spread = iqrOf(pairs);
        printFigure((name + QStringLiteral(": host - engine")).toStdString(), added, "ms",
                    "spread of the pairs (interquartile range)", spread, "<= 25 ms (engine + about 20 ms)",
                    Noise{spread, NAN, loadStart, loadEnd});
        growth->host[c.name].emplace_back(double(lines), host.median());
        growth->engine[c.name].emplace_back(double(lines), alone.median());
        printFigure((name + QStringLiteral(": reporthost peak memory")).toStdString(), host.peakMiB, "MiB",
                    (clientName + QStringLiteral(" peak memory")).toStdString(), alone.peakMiB, "-");
        *hostPeak = std::max(*hostPeak, host.peakMiB);
    }
    return true;
}

// Prints the largest company's peak against the smallest's, per engine.
void printFlatness(const QString &engine, const std::map<qint64, double> &peaks)
{
    if (peaks.size() < 2)
        return;
    const auto smallest = *peaks.begin();
    const auto largest = *peaks.rbegin();
    std::printf("%s: reporthost's peak memory", qPrintable(engine));
    for (const auto &[lines, peak] : peaks)
        std::printf("  %s %.1f MiB", qPrintable(sizeLabel(lines)), peak);
    std::printf("\n");
    printFigure(QStringLiteral("%1: reporthost peak memory, %2 lines").arg(engine, sizeLabel(largest.first)).toStdString(),
                largest.second, "MiB",
                QStringLiteral("at %1 lines").arg(sizeLabel(smallest.first)).toStdString(), smallest.second,
                "ratio <= 1.10 (flat)");
}

// How the host's run and the engine's own grow with the company, per case.
void printGrowths(const QString &engine, const QString &clientName, const Growth &g)
{
    for (const Case &c : cases()) {
        const auto host = g.host.find(c.name), alone = g.engine.find(c.name);
        if (host == g.host.end() || alone == g.engine.end())
            continue;
        printGrowth((engine + QStringLiteral(", ") + c.name + QStringLiteral(": reporthost run")).toStdString(), host->second,
                    "ms", "lines");
        printGrowth((engine + QStringLiteral(", ") + c.name + QStringLiteral(": ") + clientName + QStringLiteral(" alone")).toStdString(),
                    alone->second, "ms", "lines");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<qint64> sizes = {1000, 10000, 100000, 1000000, 10000000};
    bool quick = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1");
    int reps = 5;
    bool postgres = true;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reps") && i + 1 < args.size()) {
            reps = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--quick")) {
            quick = true;
        } else if (args[i] == QLatin1String("--no-postgres")) {
            postgres = false;
        } else if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &s : args[++i].split(u',')) {
                bool ok = false;
                const qint64 n = s.toLongLong(&ok);
                if (!ok || n < 1000) {
                    std::fprintf(stderr, "bench_ranking: --sizes takes numbers of sales lines, 1000 or more\n");
                    return 2;
                }
                sizes.push_back(n);
            }
            std::sort(sizes.begin(), sizes.end());
        } else {
            std::fprintf(stderr, "usage: bench_ranking [--quick] [--sizes N,N,...] [--reps N] [--no-postgres]\n");
            return 2;
        }
    }
    if (quick)
        sizes.resize(std::min<std::size_t>(sizes.size(), 3));
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 command line is needed\n");
        return 1;
    }
    QTemporaryDir scratch;
    Env env;
    env.scratch = scratch.path();
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The host picks its own platform for batch runs, as it does for a user.
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // No saved host settings take part (a default database target, say).
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
        // The demo users' password, given to the generator and to every run.
        e.insert(QStringLiteral("REPORTHOST_DEMO_PASSWORD"), QStringLiteral("bench"));
        e.insert(QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("bench"));
        env.vars = e.toStringList();
    }
    QDir().mkpath(benchDir);

    // SQLite: a file per company, made once.
    std::map<qint64, double> sqlitePeaks;
    Growth sqliteGrowth, pgGrowth;
    for (const qint64 lines : sizes) {
        const QString file = QStringLiteral("%1/ranking-%2.db").arg(benchDir).arg(lines);
        if (!QFileInfo::exists(file)) {
            std::printf("making %s ...\n", qPrintable(file));
            std::fflush(stdout);
            // Made under another name first: an interrupted run leaves no
            // half company behind to be taken for a whole one.
            const QString part = file + QStringLiteral(".part");
            QFile::remove(part);
            const Run made = run(env, reporthost, QStringList{QStringLiteral("demo-db"), part} + demoArgs(lines));
            if (!made.ok() || !QFile::rename(part, file)) {
                std::fprintf(stderr, "demo-db failed: %s\n", made.err.constData());
                return 1;
            }
            std::printf("  made in %.1f s\n", made.child.ms / 1000);
        }
        const Run counts = run(env, sqlite3, {QStringLiteral("-batch"), file,
                                              QStringLiteral("select (select count(*) from JSKKEA), (select count(*) from JSKLNA), "
                                                             "(select count(*) from JSKKFA)")});
        std::printf("SQLite %s: sales|stock|return lines %s", qPrintable(file), counts.out.constData());
        double peak = 0;
        const auto client = [&](const QString &sql) -> Step {
            return [&env, &sqlite3, file, sql] { return run(env, sqlite3, {QStringLiteral("-batch"), file, sql}); };
        };
        if (!measure(env, QStringLiteral("SQLite"), sizeLabel(lines), file, reps, client,
                     QStringLiteral("sqlite3"), &peak, lines, &sqliteGrowth))
            return 1;
        sqlitePeaks[lines] = peak;
        const QString monthSql = statement(env, file, cases()[3].sets);
        const Run plan = run(env, sqlite3, {QStringLiteral("-batch"), file, QStringLiteral("explain query plan ") + monthSql});
        std::printf("  query plan of the one-month profit statement:\n%s\n", plan.out.constData());
        std::fflush(stdout);
    }
    printFlatness(QStringLiteral("SQLite"), sqlitePeaks);
    printGrowths(QStringLiteral("SQLite"), QStringLiteral("sqlite3"), sqliteGrowth);

    if (!postgres)
        return 0;
    if (!PgServer::installed()) {
        std::printf("PostgreSQL: not installed, skipped\n");
        return 0;
    }
    PgServer pg;
    QString error;
    if (!pg.start(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    const QString bin = PgServer::binDir();
    const QString psql = bin + QStringLiteral("/psql");
    const QStringList connection = {QStringLiteral("-h"), pg.socketDir(), QStringLiteral("-p"), QString::number(pg.port()),
                                    QStringLiteral("-U"), pg.user()};
    std::map<qint64, double> pgPeaks;
    QString largestTarget;
    for (const qint64 lines : sizes) {
        const QString database = QStringLiteral("ranking_%1").arg(lines);
        const QString dump = QStringLiteral("%1/ranking-%2.pgdump").arg(benchDir).arg(lines);
        QString target = pg.target();
        target.replace(target.lastIndexOf(pg.databaseName()), pg.databaseName().size(), database);
        if (!pg.psql(QStringLiteral("create database ") + database, &error)) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        if (QFileInfo::exists(dump)) {
            std::printf("PostgreSQL %s: restoring %s ...\n", qPrintable(sizeLabel(lines)), qPrintable(dump));
            std::fflush(stdout);
            const Run restored = run(env, bin + QStringLiteral("/pg_restore"),
                                     connection + QStringList{QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("-d"),
                                                              database, dump});
            if (!restored.ok()) {
                std::fprintf(stderr, "pg_restore failed: %s\n", restored.err.constData());
                return 1;
            }
        } else {
            std::printf("PostgreSQL %s: filling ...\n", qPrintable(sizeLabel(lines)));
            std::fflush(stdout);
            const Run filled = run(env, reporthost, QStringList{QStringLiteral("demo-db"), target} + demoArgs(lines));
            if (!filled.ok()) {
                std::fprintf(stderr, "demo-db on PostgreSQL failed: %s\n", filled.err.constData());
                return 1;
            }
            const QString part = dump + QStringLiteral(".part");
            const Run dumped = run(env, bin + QStringLiteral("/pg_dump"),
                                   connection + QStringList{QStringLiteral("-Fc"), QStringLiteral("-Z1"), QStringLiteral("-f"),
                                                            part, database});
            if (!dumped.ok() || !QFile::rename(part, dump))
                std::fprintf(stderr, "pg_dump failed (the company is made anew next time): %s\n", dumped.err.constData());
        }
        // The same statistics and visibility map for a restored company as for a filled one.
        const Run analysed = run(env, psql, connection + QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"),
                                                                     database, QStringLiteral("-c"),
                                                                     QStringLiteral("vacuum analyze")});
        if (!analysed.ok()) {
            std::fprintf(stderr, "vacuum analyze failed: %s\n", analysed.err.constData());
            return 1;
        }
        std::printf("  ready in %.1f s\n", t.elapsed() / 1000.0);
        const QStringList psqlDb = connection + QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), database};
        double peak = 0;
        const auto client = [&](const QString &sql) -> Step {
            const QStringList a = psqlDb + QStringList{QStringLiteral("-c"), sql};
            return [&env, psql, a] { return run(env, psql, a); };
        };
        if (!measure(env, QStringLiteral("PostgreSQL"), sizeLabel(lines), target, reps, client,
                     QStringLiteral("psql"), &peak, lines, &pgGrowth))
            return 1;
        pgPeaks[lines] = peak;
        const QString monthSql = statement(env, target, cases()[3].sets);
        const Run plan = run(env, psql, psqlDb + QStringList{QStringLiteral("-c"), QStringLiteral("explain ") + monthSql});
        std::printf("  plan of the one-month profit statement:\n%s\n", plan.out.constData());
        std::fflush(stdout);
        largestTarget = target;
        if (lines != sizes.back() && !pg.psql(QStringLiteral("drop database ") + database, &error))
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
    }
    printFlatness(QStringLiteral("PostgreSQL"), pgPeaks);
    printGrowths(QStringLiteral("PostgreSQL"), QStringLiteral("psql"), pgGrowth);

    // The largest company's profit ranking with the server's own parallel
    // workers per gather and with six.
    const QString csv = env.scratch + QStringLiteral("/rows.csv");
    const QStringList profit = cases()[2].sets;
    const QStringList serverChoice = hostArgs(largestTarget, profit, {QStringLiteral("--data-csv"), csv});
    const QStringList six = serverChoice + QStringList{QStringLiteral("--parallel-workers"), QStringLiteral("6")};
    Figures byServer, bySix;
    if (!interleave(reps, [&] { return run(env, reporthost, six); },
                    [&] { return run(env, reporthost, serverChoice); }, &bySix, &byServer))
        return 1;
    const QString label = QStringLiteral("PostgreSQL %1, profit, all periods").arg(sizeLabel(sizes.back()));
    print(label + QStringLiteral(": the server's workers"), byServer);
    print(label + QStringLiteral(": --parallel-workers 6"), bySix);
    printFigure((label + QStringLiteral(": reporthost --parallel-workers 6")).toStdString(), bySix.median(), "ms",
                "the server's own workers", byServer.median(), "-");
    return 0;
}
