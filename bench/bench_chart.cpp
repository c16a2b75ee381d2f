// The chart of 1,000, 10,000 and 100,000 salespeople at 1,000 bars (host
// setting chart/maxBars; past it a note counts the rest): inside a process,
// the series built from the data set and the picture written as PNG and as
// SVG, with the picture's size and the peak memory (each size in a process
// of its own, for its own peak memory); and as a user meets it, whole
// `reporthost run --chart-svg` and `--chart-png` processes on a company of
// that many salespeople, beside `run --data-csv` on the same company (the
// run without a chart), interleaved. Past 1,000 rows the bars stay the same,
// so what grows is the rows' loading and the statement. Prints figures; not
// a test.
//
// usage: bench_chart [--reps N]          every size in turn (RP_BENCH_QUICK=1: 5 repetitions, else 9)
//        bench_chart ROWS [ROUNDS]       inside one process, its results as RESULT lines

#include "childrun.h"
#include "figure.h"
#include "peakmemory.h"
#include "salespeople.h"

#include "chart/olapview.h"
#include "data/dataset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <map>

namespace {

// Used twice, so that both measurements draw the same number of bars: measure() sets it on the
// view directly, and main() writes it as maxBars into the settings of the whole runs.
constexpr int bars = 1000;

// The child's side of the benchmark: one data set is loaded once, then charted `rounds` times, and
// medians go to stdout as tab-separated RESULT lines. main() looks the figures up by these names
// with at(), which throws on a missing key, so a name changed here must change there too. A failed
// write returns 1 before any RESULT line is printed.
int measure(int rows, int rounds)
{
    QTemporaryDir dir;
    TurADODataSet data;
    QString text = QStringLiteral("REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S20\tKEA025A:F\n");
    // Arg fills both %1 places, so each row gets its own key and name. The amounts fall steadily:
    // row 0 has 9000000.00, row 1 has 8999926.86 and row 99999 has 1686373.14. They stay above
    // zero up to row 123056; a larger size would bring in negative amounts.
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("S%1\t业务员%1\t%2\n").arg(i, 6, 10, QLatin1Char('0')).arg(9'000'000.0 - i * 73.137, 0, 'f', 2);
    // Started once the text is complete, so making up the rows is not counted as loading them.
    QElapsedTimer loading;
    loading.start();
    data.LoadFromString(text);
    const double loadMs = loading.nsecsElapsed() / 1e6;
    text.clear();
    // Read before the first view exists; main() prints it beside the final peak, which shows what
    // charting added to the loaded rows.
    const double loaded = peakMiB();

    std::vector<double> series, pngMs, svgMs;
    qint64 pngBytes = 0, svgBytes = 0;
    QSize size;
    int shown = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new view each round, so no round starts from a series built by the one before. It only
        // points at `data`, which is declared outside the loop and outlives it.
        TfrmOLAPView view(nullptr);
        view.setMaxBars(bars);
        view.SetChartTitle(QStringLiteral("业务销售分析图(汇总)"));
        view.SetChartUnit(QStringLiteral("销售金额(元)"));
        view.ChartSource = &data;
        QElapsedTimer t;
        t.start();
        view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1);
        series.push_back(t.nsecsElapsed() / 1e6);
        QString error;
        const QString png = dir.filePath(QStringLiteral("chart.png"));
        const QString svg = dir.filePath(QStringLiteral("chart.svg"));
        // Restarted after the paths are made, so the PNG time covers savePng() alone. Both files
        // are overwritten in each round.
        t.restart();
        if (!view.savePng(png, &error)) {
            QTextStream(stderr) << "PNG not written: " << error << '\n';
            return 1;
        }
        pngMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        if (!view.saveSvg(svg, &error)) {
            QTextStream(stderr) << "SVG not written: " << error << '\n';
            return 1;
        }
        svgMs.push_back(t.nsecsElapsed() / 1e6);
        // Sizes are read after the last timing of the round and are not part of it. Each round
        // replaces them, so the last round's values are reported.
        pngBytes = QFileInfo(png).size();
        svgBytes = QFileInfo(svg).size();
        size = view.pictureSize();
        shown = int(view.barLabels().size());
    }
    // The peak is read here, after all rounds, so it covers the loading and every picture drawn.
    std::printf("RESULT\tload\t%.3f\nRESULT\tseries\t%.3f\nRESULT\tpng\t%.3f\nRESULT\tpngIqr\t%.3f\n"
                "RESULT\tsvg\t%.3f\nRESULT\tsvgIqr\t%.3f\nRESULT\theight\t%d\nRESULT\twidth\t%d\nRESULT\tbars\t%d\n"
                "RESULT\tpngBytes\t%lld\nRESULT\tsvgBytes\t%lld\nRESULT\tloaded\t%.3f\nRESULT\tpeak\t%.3f\n",
                loadMs, medianOf(series), medianOf(pngMs), iqrOf(pngMs), medianOf(svgMs), iqrOf(svgMs), size.height(),
                size.width(), shown, pngBytes, svgBytes, loaded, peakMiB());
    return 0;
}

// One size inside a process of its own; its RESULT lines, or empty.
std::map<QString, double> inside(int rows, int rounds)
{
    // The two numbers become ROWS and ROUNDS of the same program; as the first does not begin with
    // a dash, main() there goes straight to measure().
    return resultsOfSelf({QString::number(rows), QString::number(rounds)});
}

} // namespace

// One executable plays both parts: with a row count it measures in its own process and exits,
// otherwise it drives the three sizes, starting itself and reporthost as children.
int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and max() lifts that to 1, so there is at least one
    // row and one round and the medians have a value to work on.
    if (argc >= 2 && argv[1][0] != '-')
        return measure(std::max(1, atoi(argv[1])), argc > 2 ? std::max(1, atoi(argv[2])) : 5);

    int reps = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1") ? 5 : 9;
    // Only `--reps N` or no arguments at all get past here; `--reps` without its number ends with
    // the usage and exit code 2.
    if (argc == 3 && qstrcmp(argv[1], "--reps") == 0)
        reps = std::max(1, atoi(argv[2]));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_chart [--reps N] | bench_chart ROWS [ROUNDS]\n");
        return 2;
    }
    const QString reporthost = QStringLiteral(RP_REPORTHOST);
    QTemporaryDir scratch;
    const QStringList env = userRunEnvironment(scratch, QByteArray("[chart]\nmaxBars=") + QByteArray::number(bars) + "\n");
    // Pairs of salespeople and milliseconds, one added per size, for the growth lines at the end.
    std::vector<std::pair<double, double>> svgInside, pngInside, svgRun, pngRun, plainRun;
    for (const int rows : {1000, 10000, 100000}) {
        const std::map<QString, double> in = inside(rows, reps);
        if (in.empty()) {
            std::fprintf(stderr, "bench_chart: the chart of %d rows failed\n", rows);
            return 1;
        }
        QString error;
        const QString company = salespeopleCompany(reporthost, QStringLiteral(RP_BENCH_DIR), rows, env, &error);
        if (company.isEmpty()) {
            std::fprintf(stderr, "bench_chart: company of %d salespeople not made: %s\n", rows, qPrintable(error));
            return 1;
        }
        // The order matters: below, runs[0] is the SVG run, runs[1] the PNG run and runs[2] the
        // CSV run without a chart. The empty second member is where interleaveRuns() leaves the
        // times.
        std::vector<UserRun> runs = {
            {userRunArgs(company, {QStringLiteral("--chart-svg"), scratch.filePath(QStringLiteral("run.svg"))}), {}},
            {userRunArgs(company, {QStringLiteral("--chart-png"), scratch.filePath(QStringLiteral("run.png"))}), {}},
            {userRunArgs(company, {QStringLiteral("--data-csv"), scratch.filePath(QStringLiteral("run.csv"))}), {}},
        };
        std::string loadStart, loadEnd;
        if (!interleaveRuns(reporthost, env, scratch.path(), reps, runs, &loadStart, &loadEnd, &error)) {
            std::fprintf(stderr, "bench_chart: %s\n", qPrintable(error));
            return 1;
        }
        const double svg = medianOf(runs[0].ms), png = medianOf(runs[1].ms), plain = medianOf(runs[2].ms);
        // The KiB figures are whole-number divisions and round down: 2047 bytes print as 1 KiB.
        std::printf("chart of %d rows (%d bars), median of %d\n"
                    "  inside: rows loaded %.1f ms, series built %.1f ms, PNG written %.1f ms (%dx%d px, %lld KiB), "
                    "SVG written %.1f ms (%lld KiB), peak %.1f MiB (%.1f MiB with the rows loaded)\n"
                    "  whole run --chart-svg %.1f ms, --chart-png %.1f ms, --data-csv %.1f ms (load %s to %s)\n",
                    rows, int(in.at("bars")), reps, in.at("load"), in.at("series"), in.at("png"), int(in.at("width")),
                    int(in.at("height")), qint64(in.at("pngBytes")) / 1024, in.at("svg"), qint64(in.at("svgBytes")) / 1024,
                    in.at("peak"), in.at("loaded"), svg, png, plain, loadStart.c_str(), loadEnd.c_str());
        // Shows a finished size at once even when stdout is a pipe, as the next size may take much
        // longer.
        std::fflush(stdout);
        const std::string n = QStringLiteral("%1 salespeople").arg(rows).toStdString();
        printFigure(n + ": rows loaded (the data set, not the chart)", in.at("load"), "ms");
        printFigure(n + ": series built", in.at("series"), "ms");
        printFigure(n + ": PNG written", in.at("png"), "ms");
        // Both times come from the same child, which reports spreads but no machine load, hence
        // the dashes in place of the load readings.
        printFigure(n + ": SVG written", in.at("svg"), "ms", "PNG written", in.at("png"), "-",
                    Noise{in.at("svgIqr"), in.at("pngIqr"), "-", "-"});
        // NAN stands for no figure to compare with.
        printFigure(n + ": picture height", in.at("height"), "px", "-", NAN,
                    QStringLiteral("%1 bars, the rest in the note").arg(int(in.at("bars"))).toStdString());
        printFigure(n + ": peak memory", in.at("peak"), "MiB", "with the rows loaded", in.at("loaded"));
        // Set against the time of the write alone, the whole process shows how much goes on
        // everything else, such as starting up, loading the rows and running the statement.
        printFigure(n + ": run --chart-svg, the whole process", svg, "ms", "SVG written, timed inside", in.at("svg"), "-",
                    Noise{iqrOf(runs[0].ms), in.at("svgIqr"), loadStart, loadEnd});
        printFigure(n + ": run --chart-png, the whole process", png, "ms", "PNG written, timed inside", in.at("png"), "-",
                    Noise{iqrOf(runs[1].ms), in.at("pngIqr"), loadStart, loadEnd});
        // The same run set against one without a chart on the same company: the difference is what
        // asking for the picture costs a user.
        printFigure(n + ": run --chart-svg, the whole process", svg, "ms", "run --data-csv, no chart", plain, "-",
                    Noise{iqrOf(runs[0].ms), iqrOf(runs[2].ms), loadStart, loadEnd});
        printFigure(n + ": run --chart-png, the whole process", png, "ms", "run --data-csv, no chart", plain, "-",
                    Noise{iqrOf(runs[1].ms), iqrOf(runs[2].ms), loadStart, loadEnd});
        svgInside.emplace_back(rows, in.at("svg"));
        pngInside.emplace_back(rows, in.at("png"));
        svgRun.emplace_back(rows, svg);
        pngRun.emplace_back(rows, png);
        plainRun.emplace_back(rows, plain);
    }
    // Reached only when all three sizes succeeded, so each series holds the points for 1,000,
    // 10,000 and 100,000.
    printGrowth("SVG written, timed inside", svgInside, "ms", "salespeople");
    printGrowth("PNG written, timed inside", pngInside, "ms", "salespeople");
    printGrowth("run --chart-svg, the whole process", svgRun, "ms", "salespeople");
    printGrowth("run --chart-png, the whole process", pngRun, "ms", "salespeople");
    printGrowth("run --data-csv, the whole process", plainRun, "ms", "salespeople");
    return 0;
}
