// Load speed of the demo company database on SQLite.
// usage: bench_demodb [sales-lines]   (default 1000000, with RP_BENCH_QUICK=1 100000;
//                                     stock and returns at their defaults)
#include "demodb.h"
#include "figure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Times are offsets in nanoseconds on the one clock started before the load; `rows` is the latest
// count reported, not a sum of reports.
struct Stage {
    QString name;
    qint64 rows = 0;
    qint64 startNs = 0;
    qint64 endNs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 lines = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1") ? 100000 : 1000000;
    // The whole argument must be an integer: `1e6` or a negative number gets the usage and exit
    // code 2, while 0 is accepted.
    if (argc > 1) {
        bool ok = false;
        lines = QString::fromLocal8Bit(argv[1]).toLongLong(&ok);
        if (!ok || lines < 0) {
            std::fprintf(stderr, "usage: bench_demodb [sales-lines]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("company.db"));

    DemoOptions options;
    options.salesLines = lines;
    options.endYearMonth = 202512;

    std::vector<Stage> stages;
    QElapsedTimer clock;
    clock.start();
    // Turns progress reports into stages. A new name opens a stage and closes the previous one at
    // the same instant: A reported at 5 and 9 ms, then B at 12 ms, gives A 5 to 12 ms. Only the
    // last stage is compared, so reports of one stage must come together. Time before the first
    // report and after the last counts only in the total.
    auto progress = [&](const QString &stage, qint64 done, qint64) {
        const qint64 now = clock.nsecsElapsed();
        if (stages.empty() || stages.back().name != stage) {
            if (!stages.empty())
                stages.back().endNs = now;
            stages.push_back({stage, 0, now, now});
        }
        stages.back().rows = done;
        stages.back().endNs = now;
    };
    QString error;
    const bool ok = createDemoSqliteFile(path, options, &error, progress);
    const qint64 totalNs = clock.nsecsElapsed();
    if (!ok) {
        std::fprintf(stderr, "demo database failed: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("%-10s %12s %10s %14s\n", "stage", "rows", "seconds", "rows/second");
    qint64 rows = 0;
    for (const Stage &s : stages) {
        const double seconds = double(s.endNs - s.startNs) / 1e9;
        // These two stages keep their time in the listing, but their counts are not table rows and
        // would inflate the total.
        const bool isTable = s.name != QLatin1String("tables") && s.name != QLatin1String("indexes");
        if (isTable)
            rows += s.rows;
        // A stage reported just once at the very end has no duration; it takes the other branch,
        // which avoids dividing by zero.
        if (isTable && seconds > 0)
            std::printf("%-10s %12lld %10.3f %14.0f\n", qPrintable(s.name), s.rows, seconds,
                        double(s.rows) / seconds);
        else
            std::printf("%-10s %12s %10.3f %14s\n", qPrintable(s.name), "", seconds, "");
    }
    // Taken from the whole call, so the overall rate also pays for creating tables and indexes.
    const double seconds = double(totalNs) / 1e9;
    std::printf("%-10s %12lld %10.3f %14.0f\n", "total", rows, seconds, double(rows) / seconds);
    std::printf("file size  %.1f MiB\n", double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    const std::string n = QStringLiteral("%1 sales lines").arg(lines).toStdString();
    printFigure(n + ": company made", seconds, "s");
    printFigure(n + ": rows a second", double(rows) / seconds, "rows/s");
    return 0;
}
