// What one report request costs in a warm process: the one-month ranking of
// the demo company (100,000 sales lines), its rows into memory, served by
// ReportRunner on a signed-in session, against the engine alone: the same
// statement run through QSqlQuery on the same connection, every value read.
// Interleaved, a pair per repetition; the median of each and of the pairs'
// differences, with the differences' spread (interquartile range).
//
// usage: bench_request [--reps N] [--lines N]
//   The company is made once, next to this program, and kept.

#include "engine.h"
#include "figure.h"

#include "warmsession.h"

#include "data/database.h"
#include "data/dialect.h"
#include "request/reportrunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <vector>

namespace {

double quartile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const double at = q * double(v.size() - 1);
    const auto i = std::size_t(at);
    return i + 1 < v.size() ? v[i] + (at - double(i)) * (v[i + 1] - v[i]) : v[i];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher, as reporthost takes for every command
    // without a window (app/main.cpp).
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    int reps = 200;
    qint64 lines = 100000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--reps"))
            reps = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toLongLong();
    }
    QString error;
    Session *session = signedInDemoSession(QStringLiteral(RP_BENCH_DIR "/request-%1.db").arg(lines), lines, &error);
    if (!session) {
        std::fprintf(stderr, "bench_request: %s\n", qPrintable(error));
        return 1;
    }
    ReportRunner runner(session, startBenchModule);

    using Output = ReportRequest::Output;
    ReportRequest ranking;
    ranking.module = QStringLiteral(RP_VEDRIN4_MODULE);
    ranking.set(QStringLiteral("rgOrder.itemindex"), QStringLiteral("1"))
        .set(QStringLiteral("edYM01.Text"), QStringLiteral("2025/06"))
        .set(QStringLiteral("edYM02.Text"), QStringLiteral("2025/06"));
    ReportRequest statementOnly = ranking;
    statementOnly.want(Output::Statement, OutputTarget::memory());
    // The statement as the engine reads it (its top-N rewritten for SQLite).
    const QString sql = Dialect::forEngine(runner.run(statementOnly).statement, runner.session().database()->engine()).sql;
    ranking.want(Output::Rows, OutputTarget::memory());

    const QSqlDatabase connection = runner.session().database()->connection();
    qint64 engineRows = 0;
    auto engine = [&] {
        engineRows = engineRun(connection, sql, "bench_request");
        return engineRows >= 0;
    };
    qsizetype bytes = 0;
    auto request = [&] {
        const ReportResult r = runner.run(ranking);
        bytes = r.output(Output::Rows).bytes.size();
        if (!r.ok())
            std::fprintf(stderr, "bench_request: %s\n", qPrintable(r.refusals.join(u'\n')));
        return r.ok();
    };
    for (int i = 0; i < 10; ++i)
        if (!engine() || !request()) {
            std::fprintf(stderr, "bench_request: the ranking did not run\n");
            return 1;
        }
    std::vector<double> engineMs, requestMs, added;
    QElapsedTimer t;
    const std::string loadStart = loadNow();
    for (int i = 0; i < reps; ++i) {
        t.start();
        engine();
        const double e = double(t.nsecsElapsed()) / 1e6;
        t.start();
        request();
        const double r = double(t.nsecsElapsed()) / 1e6;
        engineMs.push_back(e);
        requestMs.push_back(r);
        added.push_back(r - e);
    }
    const std::string loadEnd = loadNow();
    // The fixed part alone: the form started, the conditions applied, the
    // statement made, everything taken down; no statement run.
    std::vector<double> fixedMs;
    for (int i = 0; i < reps; ++i) {
        t.start();
        runner.run(statementOnly);
        fixedMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("bench_request: %lld sales lines, one-month profit ranking, %lld rows (%lld bytes of table), %d pairs\n",
                static_cast<long long>(lines), static_cast<long long>(engineRows), static_cast<long long>(bytes), reps);
    const std::string what = std::to_string(lines) + " lines, one month";
    printFigure(what + ": warm request, rows into memory", medianOf(requestMs), "ms",
                "engine alone (QSqlQuery, same connection)", medianOf(engineMs), "-",
                Noise{iqrOf(requestMs), iqrOf(engineMs), loadStart, loadEnd});
    const double spread = quartile(added, 0.75) - quartile(added, 0.25);
    printFigure(what + ": request - engine", medianOf(added), "ms", "spread (interquartile range)", spread, "<= 2 ms",
                Noise{spread, NAN, loadStart, loadEnd});
    printFigure(what + ": warm request, statement only (form, conditions, statement; nothing run)", medianOf(fixedMs), "ms");
    return 0;
}
