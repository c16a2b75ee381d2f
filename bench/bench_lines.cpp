// The lines behind one salesperson's figure on a company of 1,000,000 sales
// lines (RP_BENCH_QUICK=1: 100,000): the lines statement the module makes,
// run through QSqlQuery on the signed-in connection, every value read, and
// the whole request (ReportRunner, the lines as CSV into memory). The
// salesperson is the first of the period's ranking, over a month and over a
// year. The engine's plan for the statement is printed once.
//
// usage: bench_lines [--reps N] [--lines N]
//   The company is made once, next to this program, and kept.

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

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher, as reporthost takes for every command
    // without a window (app/main.cpp).
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    int reps = 30;
    qint64 lines = qEnvironmentVariableIntValue("RP_BENCH_QUICK") ? 100000 : 1000000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--reps"))
            reps = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toLongLong();
    }
    QString error;
    Session *session = signedInDemoSession(QStringLiteral(RP_BENCH_DIR "/lines-%1.db").arg(lines), lines, &error);
    if (!session) {
        std::fprintf(stderr, "bench_lines: %s\n", qPrintable(error));
        return 1;
    }
    QWidget host;   // the session's holder while the forms are made
    session->setParent(&host);
    struct Period
    {
        QString from, to, name;
        int reps;
    };
    // A month, where the goal applies, and a year, whose lines are a fifth
    // of the company's: there the statement is as long as the rows it hands.
    const Period periods[] = {{QStringLiteral("2025/06"), QStringLiteral("2025/06"), "a month", reps},
                              {QStringLiteral("2025/01"), QStringLiteral("2025/12"), "a year", std::max(3, reps / 6)}};
    struct Prepared
    {
        Period period;
        QString code, sql;
    };
    std::vector<Prepared> prepared;
    for (const Period &p : periods) {
        // The first of the period's profit ranking, and the lines statement
        // the format makes for it from the same conditions.
        auto *owner = new QWidget(&host);
        auto *form = qobject_cast<TRPBaseOpt *>(startBenchModule(QStringLiteral(RP_VEDRIN4_MODULE), owner, *session));
        if (!form) {
            std::fprintf(stderr, "bench_lines: the module did not start\n");
            return 1;
        }
        QVariantMap sets{{QStringLiteral("rgOrder.itemindex"), 1},
                         {QStringLiteral("edYM01.Text"), p.from},
                         {QStringLiteral("edYM02.Text"), p.to}};
        form->CondStore->apply(form, sets);
        if (!form->Start()) {
            std::fprintf(stderr, "bench_lines: the form did not start\n");
            return 1;
        }
        TRPBaseFmt *fmt = form->runReport();
        if (!fmt || fmt->urADODataSet1->recordCount() == 0) {
            std::fprintf(stderr, "bench_lines: no ranking: %s\n", qPrintable(form->lastError()));
            return 1;
        }
        const TurADODataSet *rows = fmt->urADODataSet1;
        const QString code = rows->value(0, rows->fieldByName(QStringLiteral("KEA006"))->index()).toString();
        prepared.push_back({p, code, Dialect::forEngine(fmt->MakeLinesSQL(fmt->condition(), code), session->database()->engine()).sql});
        delete owner;
    }
    session->setParent(nullptr);
    ReportRunner runner(session, startBenchModule);
    const QSqlDatabase connection = session->database()->connection();
    {
        QSqlQuery plan(connection);
        if (plan.exec(QStringLiteral("explain query plan ") + prepared.front().sql)) {
            std::printf("plan of the lines statement:\n");
            while (plan.next())
                std::printf("  %s\n", qPrintable(plan.value(3).toString()));
        }
    }
    for (const Prepared &p : prepared) {
        qint64 lineRows = 0;
        auto engine = [&] {
            QSqlQuery q(connection);
            q.setForwardOnly(true);
            if (!q.exec(p.sql)) {
                std::fprintf(stderr, "bench_lines: %s\n", qPrintable(q.lastError().text()));
                return false;
            }
            const int columns = q.record().count();
            lineRows = 0;
            while (q.next()) {
                for (int c = 0; c < columns; ++c)
                    q.value(c);
                ++lineRows;
            }
            return true;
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
            return 1;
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
        const std::string what = std::to_string(lines) + " lines, " + p.period.name.toStdString();
        printFigure(what + ": one salesperson's lines, the statement", medianOf(engineMs), "ms", "-", NAN,
                    p.period.reps == reps ? "<= 100 ms" : "-");
        printFigure(what + ": one salesperson's lines as CSV, the whole request", medianOf(requestMs), "ms",
                    "the statement alone", medianOf(engineMs));
    }
    return 0;
}
