// The demo company over three PostgreSQL shards against the same company on
// one server, both made and measured in one run: whole `reporthost run
// --data-csv` processes of each ranking basis (all periods, and one month),
// on the sharded company with partitionwise aggregation off (the shards ship
// their raw lines) and on (each shard sends its sums), and on the one server,
// interleaved. Every server is a throw-away one of this program's own, on a
// unix socket; postgres_fdw reaches the shards through their sockets.
//
// usage: bench_shards [--quick] [--lines N] [--reps N] [--make-limit SECONDS]
//   --lines: sales lines (default 10,000,000; --quick or RP_BENCH_QUICK=1:
//   100,000). Both companies are made at the same time, each by `reporthost
//   demo-db`, within --make-limit (default 1200 s); the time it took is
//   printed as a figure.

#include "childrun.h"
#include "figure.h"
#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Control runs straight through main: arguments, five servers, two child processes making the
// companies side by side, then six cases of ranking runs whose rows are compared before their
// medians are printed. A Way carries the arguments of one configuration and gathers its times and
// latest rows. The runs are given the same scratch paths for CSV and output, so they must go one
// at a time, each read before the next starts. The first way, the one server, is the reference for
// rows and times alike. Exit code 0 means equal rows or no PostgreSQL, 1 a failure or a
// difference, 2 bad arguments.
const QString reporthost = QStringLiteral(RP_REPORTHOST);
const QString month = QStringLiteral("2025/06");

// A file that cannot be opened reads as empty, just like an empty one; no error is reported.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sizeLabel(qint64 lines)
{
    // Only exact multiples are shortened, so a label never rounds: 10000000 gives 10M, 1500000
    // gives 1500k, 1234 stays 1234. Millions are tested first, since they are multiples of 1000
    // too.
    if (lines >= 1000000 && lines % 1000000 == 0)
        return QStringLiteral("%1M").arg(lines / 1000000);
    if (lines >= 1000 && lines % 1000 == 0)
        return QStringLiteral("%1k").arg(lines / 1000);
    return QString::number(lines);
}

struct Way {
    QString name;
    QString target;
    QStringList options;
    // Timed runs only; the warm-up is left out.
    std::vector<double> ms;
    QByteArray rows;   // the last run's CSV
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1");
    // Negative means not given. The default is chosen after the loop, so --quick works wherever it
    // stands and an explicit --lines wins over it.
    qint64 lines = -1;
    int reps = 5;
    int makeLimit = 1200;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quick")) {
            quick = true;
        } else if (args[i] == QLatin1String("--lines") && i + 1 < args.size()) {
            lines = args[++i].toLongLong();
        } else if (args[i] == QLatin1String("--reps") && i + 1 < args.size()) {
            // toInt() gives 0 for text that is no number; raising it to 1 leaves every way at
            // least one time to take a median of.
            reps = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--make-limit") && i + 1 < args.size()) {
            makeLimit = std::max(1, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: bench_shards [--quick] [--lines N] [--reps N] [--make-limit SECONDS]\n");
            return 2;
        }
    }
    if (lines < 0)
        lines = quick ? 100000 : 10000000;
    if (!PgServer::installed()) {
        std::printf("PostgreSQL: not installed, skipped\n");
        return 0;
    }

    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("REPORTHOST_DB_PASSWORD"));
    // Programs that follow the XDG convention look for user settings here, so the children are
    // kept off those of whoever runs the bench.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("REPORTHOST_DEMO_PASSWORD"), QStringLiteral("bench"));
    env.insert(QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("bench"));

    // The coordinator, three shards, and the one server.
    std::array<PgServer, 5> servers;
    QString error;
    for (PgServer &s : servers)
        if (!s.start(&error)) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
            return 1;
        }
    // The places in the array are fixed: 0 the coordinator, 1 to 3 the shards, 4 the one server.
    PgServer &coordinator = servers[0];
    PgServer &single = servers[4];
    const QString shards = servers[1].target() + u',' + servers[2].target() + u',' + servers[3].target();

    // Both companies at once, each bounded.
    const QStringList company = {QStringLiteral("--lines"), QString::number(lines), QStringLiteral("--end"),
                                 QStringLiteral("202512"), QStringLiteral("--seed"), QStringLiteral("1"),
                                 QStringLiteral("--password-iterations"), QStringLiteral("1")};
    std::printf("making the company of %s sales lines over 3 shards and on one server, at the same time ...\n",
                qPrintable(sizeLabel(lines)));
    // Nothing more is printed until the making ends, and redirected output would otherwise stay in
    // the buffer.
    std::fflush(stdout);
    struct Making {
        QString name;
        QStringList args;
        std::unique_ptr<QProcess> process;
        QElapsedTimer timer;
        double seconds = 0;
    };
    // The order counts: the figure printed later takes entry 0 as the shards and entry 1 as the
    // one server. Both share the same lines, end and seed, on which the comparison of rows rests.
    std::array<Making, 2> making = {
        Making{QStringLiteral("3 shards"),
               QStringList{QStringLiteral("demo-db"), coordinator.target(), QStringLiteral("--shards"), shards} + company},
        Making{QStringLiteral("one server"), QStringList{QStringLiteral("demo-db"), single.target()} + company}};
    for (Making &m : making) {
        m.process = std::make_unique<QProcess>();
        m.process->setProcessEnvironment(env);
        // With the channels merged, the readAll() after a failure returns standard output and
        // error together.
        m.process->setProcessChannelMode(QProcess::MergedChannels);
        m.timer.start();
        m.process->start(reporthost, m.args);
    }
    // One deadline for both processes. The product is taken in 64 bits because an int would
    // overflow from 2147484 seconds on.
    const QDeadlineTimer limit(qint64(makeLimit) * 1000);
    // Each one's time is taken as it ends, whichever ends first.
    std::array<bool, 2> done = {false, false};
    while (!(done[0] && done[1]) && !limit.hasExpired()) {
        for (size_t i = 0; i < making.size(); ++i) {
            // The state is tested first because waitForFinished() returns false for a process that
            // is no longer running. Waiting in slices of 100 ms lets neither process hold up the
            // other; an end may be noticed about one slice late.
            if (!done[i] && (making[i].process->state() == QProcess::NotRunning || making[i].process->waitForFinished(100))) {
                done[i] = true;
                making[i].seconds = making[i].timer.elapsed() / 1000.0;
            }
        }
    }
    // Both outcomes are reported before giving up, so one failure does not hide the other.
    bool made = true;
    for (size_t i = 0; i < making.size(); ++i) {
        Making &m = making[i];
        if (!done[i]) {
            std::fprintf(stderr, "%s: not made within %d s; stopped (give fewer --lines)\n", qPrintable(m.name), makeLimit);
            m.process->kill();
            m.process->waitForFinished(10000);
            made = false;
        } else if (m.process->exitStatus() != QProcess::NormalExit || m.process->exitCode() != 0) {
            std::fprintf(stderr, "%s: demo-db failed:\n%s\n", qPrintable(m.name), m.process->readAll().constData());
            made = false;
        } else {
            std::printf("  %s: made in %.1f s\n", qPrintable(m.name), m.seconds);
        }
    }
    if (!made)
        return 1;
    const QString label = sizeLabel(lines);
    printFigure(QStringLiteral("%1 lines: company made over 3 shards").arg(label).toStdString(), making[0].seconds, "s",
                "on one server, at the same time", making[1].seconds);

    const QString csv = scratch.filePath(QStringLiteral("rows.csv"));
    // The basis is the number set as rgOrder.itemindex, while the name is only printed, so the two
    // must be kept in step.
    const struct {
        const char *name;
        int basis;
        bool oneMonth;
    } cases[] = {{"amount, all periods", 0, false}, {"amount, 2025/06", 0, true},   {"profit, all periods", 1, false},
                 {"profit, 2025/06", 1, true},      {"quantity, all periods", 2, false}, {"quantity, 2025/06", 2, true}};
    // A difference does not stop the bench: the remaining cases still run, and the exit code tells
    // at the end.
    bool allSame = true;
    for (const auto &c : cases) {
        QStringList sets = {QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=%1").arg(c.basis),
                            QStringLiteral("--set"), QStringLiteral("chkShow.checked=false")};
        // The same month at both ends narrows the range to that month.
        if (c.oneMonth)
            sets << QStringLiteral("--set") << QStringLiteral("edYM01.Text=") + month << QStringLiteral("--set")
                 << QStringLiteral("edYM02.Text=") + month;
        // The one server must stay first, as later code takes ways[0] as the reference. The
        // sharded ways share a target and differ in a single option, so their times show what that
        // option does.
        std::array<Way, 3> ways = {
            Way{QStringLiteral("one server"), single.target(), {}},
            Way{QStringLiteral("3 shards, partitionwise off"), coordinator.target(),
                {QStringLiteral("--partitionwise-aggregate"), QStringLiteral("off")}},
            Way{QStringLiteral("3 shards, partitionwise on"), coordinator.target(),
                {QStringLiteral("--partitionwise-aggregate"), QStringLiteral("on")}}};
        const auto runOnce = [&](Way &w, bool keep) {
            // For "profit, 2025/06" on the last way this gives: run VEDRIN4 --db TARGET
            // --partitionwise-aggregate on --set rgOrder.itemindex=1 --set chkShow.checked=false
            // --set edYM01.Text=2025/06 --set edYM02.Text=2025/06 --data-csv FILE.
            const QStringList a = QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), w.target}
                                  + w.options + sets + QStringList{QStringLiteral("--data-csv"), csv};
            const ChildRun r = runChild(reporthost, a, env.toStringList(), scratch.filePath(QStringLiteral("out.txt")),
                                        scratch.filePath(QStringLiteral("err.txt")));
            if (!r.ok) {
                std::fprintf(stderr, "%s: run failed (exit %d): %s\n", qPrintable(w.name), r.exitCode,
                             readAll(scratch.filePath(QStringLiteral("err.txt"))).constData());
                return false;
            }
            if (keep)
                w.ms.push_back(r.ms);
            // Read after the child's time is taken, so reading costs the figure nothing.
            w.rows = readAll(csv);
            return true;
        };
        // A warm-up each, then the three in turn, the first of a round moving on.
        for (Way &w : ways)
            if (!runOnce(w, false))
                return 1;
        // Round 0 runs ways 0, 1, 2, round 1 runs 1, 2, 0, round 2 runs 2, 0, 1, which spreads any
        // effect of position or drift over the three.
        for (int i = 0; i < reps; ++i)
            for (int k = 0; k < 3; ++k)
                if (!runOnce(ways[size_t((i + k) % 3)], true))
                    return 1;
        // Equal figures come in no defined order: the same figures in the
        // same order, and the same rows.
        const auto figures = [](const QByteArray &rows) {
            QList<QByteArray> values;
            // The figure is what follows the last comma: "A,B,120" gives "120". Without a comma
            // lastIndexOf() is -1 and the whole row is taken.
            for (const QByteArray &row : rows.split('\n'))
                values << row.mid(row.lastIndexOf(',') + 1);
            return values;
        };
        const auto sorted = [](const QByteArray &rows) {
            QList<QByteArray> all = rows.split('\n');
            std::sort(all.begin(), all.end());
            return all;
        };
        bool same = true;
        // Both tests are needed. Rows "a,5" "b,5" against "b,5" "a,5" pass both; "a,5" "b,4"
        // against "b,4" "a,5" fail on the figures alone; "a,5" "b,4" against "c,5" "b,4" fail on
        // the rows alone.
        for (const Way &w : ways)
            same = same && figures(w.rows) == figures(ways[0].rows) && sorted(w.rows) == sorted(ways[0].rows);
        std::printf("%s %s: rows %s\n", qPrintable(label), c.name,
                    same ? "the same on every way" : "DIFFER between the ways");
        if (!same) {
            for (const Way &w : ways) {
                const QList<QByteArray> rows = w.rows.split('\n');
                const QList<QByteArray> reference = ways[0].rows.split('\n');
                // This goes by position, so it also lists rows that merely swapped places on equal
                // figures. value() gives an empty array past the reference's end, where indexing
                // would be out of range.
                for (qsizetype r = 0; r < rows.size(); ++r)
                    if (r >= reference.size() || rows[r] != reference[r])
                        std::printf("  %s, row %lld: %s (one server: %s)\n", qPrintable(w.name), qlonglong(r),
                                    rows[r].constData(), reference.value(r).constData());
            }
        }
        const double reference = medianOf(ways[0].ms);
        for (const Way &w : ways) {
            std::printf("  %-32s median %9.1f ms\n", qPrintable(w.name), medianOf(w.ms));
            // Comparing addresses leaves out the reference, which would only be set against
            // itself.
            if (&w != &ways[0])
                printFigure(QStringLiteral("%1 %2: %3").arg(label, QLatin1String(c.name), w.name).toStdString(),
                            medianOf(w.ms), "ms", "one server", reference);
        }
        std::fflush(stdout);
        allSame = allSame && same;
    }
    return allSame ? 0 : 1;
}
