// The lines behind one salesperson's figure on companies of 1,000, 10,000,
// 100,000 and 1,000,000 sales lines (RP_BENCH_QUICK=1: up to 100,000): the
// lines statement the module makes, run through QSqlQuery on the signed-in
// connection, every value read, and the whole request (ReportRunner, the
// lines as CSV into memory). The salesperson is the first of the period's
// ranking, over a month and over a year. Each figure is also given as it
// grows from one company to the next, ten times larger. The engine's plan for
// the statement on the largest company is printed once.
//
// usage: bench_lines [--reps N] [--sizes N,N,...] [--lines N]
//   --lines N is --sizes N. The companies are made once, next to this
//   program, and kept.

#include "engine.h"
#include "figure.h"

#include "warmsession.h"

#include "data/database.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "forms/basefmt.h"
#include "forms/baseopt.h"
#include "forms/conditionstore.h"
#include "request/reportrunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Period
{
    QString from, to;
    std::string name;
    int reps;
};

// One period's medians on one company.
struct Measured
{
    double statementMs = 0, requestMs = 0;
};

// Both periods on the company of `lines` sales lines, its figures printed;
// false when the company cannot be made or a run fails.
bool measure(qint64 lines, const std::vector<Period> &periods, bool largest, std::vector<Measured> *measured)
{
    QString error;
    std::unique_ptr<Session> session(
        signedInDemoSession(QStringLiteral(RP_BENCH_DIR "/lines-%1.db").arg(lines), lines, &error));
    if (!session) {
        std::fprintf(stderr, "bench_lines: %s\n", qPrintable(error));
        return false;
    }
    struct Prepared
    {
        Period period;
        QString code, sql;
    };
    std::vector<Prepared> prepared;
    {
        QWidget host;   // the session's holder while the forms are made
        session->setParent(&host);
        for (const Period &p : periods) {
            // The first of the period's profit ranking, and the lines
            // statement the format makes for it from the same conditions.
            auto *owner = new QWidget(&host);
            auto *form = qobject_cast<TRPBaseOpt *>(startBenchModule(QStringLiteral(RP_VEDRIN4_MODULE), owner, *session));
            if (!form) {
                std::fprintf(stderr, "bench_lines: the module did not start\n");
                session->setParent(nullptr);
                return false;
            }
            QVariantMap sets{{QStringLiteral("rgOrder.itemindex"), 1},
                             {QStringLiteral("edYM01.Text"), p.from},
                             {QStringLiteral("edYM02.Text"), p.to}};
            form->CondStore->apply(form, sets);
            TRPBaseFmt *fmt = form->Start() ? form->runReport() : nullptr;
            if (!fmt || fmt->urADODataSet1->recordCount() == 0) {
                std::fprintf(stderr, "bench_lines: no ranking on %lld lines: %s\n", static_cast<long long>(lines),
                             qPrintable(form->lastError()));
                session->setParent(nullptr);
                return false;
            }
            const TurADODataSet *rows = fmt->urADODataSet1;
            const QString code = rows->value(0, rows->fieldByName(QStringLiteral("KEA006"))->index()).toString();
            prepared.push_back(
                {p, code, Dialect::forEngine(fmt->MakeLinesSQL(fmt->condition(), code), session->database()->engine()).sql});
            delete owner;
        }
        session->setParent(nullptr);
    }
    // The runner holds the session from here, and takes it down with itself
    // after the connection's handle below has gone.
    Session *held = session.release();
    ReportRunner runner(held, startBenchModule);
    const QSqlDatabase connection = held->database()->connection();
    if (largest) {
        QSqlQuery plan(connection);
        if (plan.exec(QStringLiteral("explain query plan ") + prepared.front().sql)) {
            std::printf("plan of the lines statement on %lld lines:\n", static_cast<long long>(lines));
            while (plan.next())
                std::printf("  %s\n", qPrintable(plan.value(3).toString()));
        }
    }
    for (const Prepared &p : prepared) {
        qint64 lineRows = 0;
        auto engine = [&] {
            lineRows = engineRun(connection, p.sql, "bench_lines");
            return lineRows >= 0;
        };
        ReportRequest request;
        request.module = QStringLiteral(RP_VEDRIN4_MODULE);
        request.set(QStringLiteral("rgOrder.itemindex"), QStringLiteral("1"))
            .set(QStringLiteral("edYM01.Text"), p.period.from)
            .set(QStringLiteral("edYM02.Text"), p.period.to);
        request.linesSalesperson = p.code;
        request.want(ReportRequest::Output::LinesCsv, OutputTarget::memory());
        qsizetype bytes = 0;
        auto asked = [&] {
            const ReportResult r = runner.run(request);
            bytes = r.output(ReportRequest::Output::LinesCsv).bytes.size();
            if (!r.ok())
                std::fprintf(stderr, "bench_lines: %s\n", qPrintable(r.refusals.join(u'\n')));
            return r.ok();
        };
        if (!engine() || !asked())
            return false;
        std::vector<double> engineMs, requestMs;
        QElapsedTimer t;
        for (int i = 0; i < p.period.reps; ++i) {
            t.start();
            engine();
            engineMs.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            asked();
            requestMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("bench_lines: %lld sales lines, %s's profit lines over %s ~ %s: %lld lines (%lld bytes of CSV), %d rounds\n",
                    static_cast<long long>(lines), qPrintable(p.code), qPrintable(p.period.from), qPrintable(p.period.to),
                    static_cast<long long>(lineRows), static_cast<long long>(bytes), p.period.reps);
        const std::string what = std::to_string(lines) + " lines, " + p.period.name;
        // The goal is the month's on the largest company.
        const bool goal = largest && &p == &prepared.front();
        printFigure(what + ": one salesperson's lines, the statement", medianOf(engineMs), "ms", "-", NAN,
                    goal ? "<= 100 ms" : "-");
        printFigure(what + ": one salesperson's lines as CSV, the whole request", medianOf(requestMs), "ms",
                    "the statement alone", medianOf(engineMs));
        measured->push_back({medianOf(engineMs), medianOf(requestMs)});
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher, as reporthost takes for every command
    // without a window (app/main.cpp).
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    int reps = 30;
    std::vector<qint64> sizes = {1000, 10000, 100000};
    if (!qEnvironmentVariableIntValue("RP_BENCH_QUICK"))
        sizes.push_back(1000000);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args.at(i) == QLatin1String("--reps") && hasValue) {
            reps = std::max(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--lines") && hasValue) {
            sizes = {std::max<qint64>(1, args.at(++i).toLongLong())};
        } else if (args.at(i) == QLatin1String("--sizes") && hasValue) {
            sizes.clear();
            for (const QString &n : args.at(++i).split(u','))
                if (n.toLongLong() > 0)
                    sizes.push_back(n.toLongLong());
            std::sort(sizes.begin(), sizes.end());
        } else {
            std::fprintf(stderr, "usage: bench_lines [--reps N] [--sizes N,N,...] [--lines N]\n");
            return 2;
        }
    }
    if (sizes.empty()) {
        std::fprintf(stderr, "bench_lines: no sizes\n");
        return 2;
    }
    // A month, where the goal applies, and a year, whose lines are a fifth
    // of the company's: there the statement is as long as the rows it hands.
    const std::vector<Period> periods = {{QStringLiteral("2025/06"), QStringLiteral("2025/06"), "a month", reps},
                                         {QStringLiteral("2025/01"), QStringLiteral("2025/12"), "a year", std::max(3, reps / 6)}};
    // per period: (size, median) of the statement and of the request
    std::vector<std::vector<std::pair<double, double>>> statement(periods.size()), request(periods.size());
    for (const qint64 lines : sizes) {
        std::vector<Measured> measured;
        if (!measure(lines, periods, lines == sizes.back(), &measured))
            return 1;
        for (std::size_t k = 0; k < measured.size(); ++k) {
            statement[k].emplace_back(double(lines), measured[k].statementMs);
            request[k].emplace_back(double(lines), measured[k].requestMs);
        }
    }
    for (std::size_t k = 0; k < periods.size(); ++k) {
        printGrowth("one salesperson's lines over " + periods[k].name + ", the statement", statement[k], "ms", "lines");
        printGrowth("one salesperson's lines over " + periods[k].name + " as CSV, the whole request", request[k], "ms",
                    "lines");
    }
    return 0;
}
