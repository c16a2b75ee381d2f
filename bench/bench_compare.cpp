// The grid compared with another period against the grid alone, on the
// company of 1,000,000 sales lines that bench_lines makes (RP_BENCH_QUICK=1:
// 100,000): the whole request (ReportRunner, the grid's rows as CSV into
// memory) for a quarter by profit, with --compare previous and without, a
// pair a round, back to back. The comparison adds one statement over as
// many months, so its cost should stay within twice the single run.
//
// usage: bench_compare [--reps N] [--lines N]
//   The company is made once, next to this program, and kept.

#include "figure.h"

#include "warmsession.h"

#include "request/reportrunner.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    int reps = 15;
    qint64 lines = qEnvironmentVariableIntValue("RP_BENCH_QUICK") ? 100000 : 1000000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--reps"))
            reps = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toLongLong();
    }
    QString error;
    // The same company as bench_lines, made by whichever runs first.
    Session *session = signedInDemoSession(QStringLiteral(RP_BENCH_DIR "/lines-%1.db").arg(lines), lines, &error);
    if (!session) {
        std::fprintf(stderr, "bench_compare: %s\n", qPrintable(error));
        return 1;
    }
    ReportRunner runner(session, startBenchModule);
    struct Case
    {
        const char *name;
        bool top;
    };
    for (const Case &c : {Case{"everyone", false}, Case{"top 10", true}}) {
        ReportRequest single;
        single.module = QStringLiteral(RP_VEDRIN4_MODULE);
        single.set(QStringLiteral("rgOrder.itemindex"), QStringLiteral("1"))
            .set(QStringLiteral("edYM01.Text"), QStringLiteral("2025/04"))
            .set(QStringLiteral("edYM02.Text"), QStringLiteral("2025/06"))
            .set(QStringLiteral("chkShow.checked"), c.top ? QStringLiteral("true") : QStringLiteral("false"))
            .set(QStringLiteral("spTop.Text"), QStringLiteral("10"));
        single.want(ReportRequest::Output::GridCsv, OutputTarget::memory());
        ReportRequest compared = single;
        compared.compare = ComparePeriod::Previous;
        qsizetype bytes[2] = {0, 0};
        auto run = [&](const ReportRequest &r, int slot) {
            const ReportResult result = runner.run(r);
            bytes[slot] = result.output(ReportRequest::Output::GridCsv).bytes.size();
            if (!result.ok())
                std::fprintf(stderr, "bench_compare: %s\n", qPrintable(result.refusals.join(u'\n')));
            return result.ok();
        };
        if (!run(single, 0) || !run(compared, 1))
            return 1;
        std::vector<double> singleMs, comparedMs;
        QElapsedTimer t;
        for (int i = 0; i < reps; ++i) {
            t.start();
            run(single, 0);
            singleMs.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            run(compared, 1);
            comparedMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("bench_compare: %lld sales lines, profit 2025/04 ~ 2025/06 (%s) against 2025/01 ~ 2025/03: "
                    "%lld and %lld bytes of CSV, %d rounds\n",
                    static_cast<long long>(lines), c.name, static_cast<long long>(bytes[0]),
                    static_cast<long long>(bytes[1]), reps);
        const std::string what = std::to_string(lines) + " lines, a quarter, " + c.name;
        printFigure(what + ": the grid compared with the previous quarter, the whole request", medianOf(comparedMs),
                    "ms", "the grid alone", medianOf(singleMs), "ratio <= 2");
    }
    return 0;
}
