// What a delivered copy costs: a plan of 100 recipients in one `reporthost
// deliver` process against 100 `reporthost run` processes making the same
// copies (the grid's CSV of one month, each under its user's rights; half
// the users see every department, half two, as the demo's clerk). A copy's
// own cost is the marginal one: the 100-recipient run less a 1-recipient
// run, over 99. Beside it the engine alone (the copy's statement through
// QSqlQuery, every value read) and a file written whole (WholeFile, as the
// copies are): the goal is a copy within the engine + 5 ms + the file. And
// what noting a delivery costs, against writing the whole state each time.
//
// usage: bench_deliver [--reps N] [--lines N]
//   The company is made once, next to this program, and kept.

#include "engine.h"
#include "childrun.h"
#include "figure.h"
#include "warmsession.h"

#include "core/wholefile.h"
#include "deliver/state.h"
#include "data/database.h"
#include "data/dialect.h"
#include "data/rights.h"
#include "request/reportrunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

namespace {

constexpr int Recipients = 100;

QString userName(int i)
{
    return QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0'));
}

bool exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "bench_deliver: %s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    int reps = 3;
    qint64 lines = 100000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--reps"))
            reps = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--lines"))
            lines = args.at(i + 1).toLongLong();
    }
    const QString dbFile = QStringLiteral(RP_BENCH_DIR "/deliver-%1.db").arg(lines);
    QString error;
    Session *session = signedInDemoSession(dbFile, lines, &error);
    if (!session) {
        std::fprintf(stderr, "bench_deliver: %s\n", qPrintable(error));
        return 1;
    }
    ReportRunner runner(session, startBenchModule);
    const QSqlDatabase connection = runner.session().database()->connection();
    // The recipients: odd ones as the clerk (two departments), even ones as
    // the admin (all), with the demo's password.
    for (int i = 1; i <= Recipients; ++i) {
        const QString like = i % 2 ? QStringLiteral("clerk") : QStringLiteral("admin");
        if (!exec(connection, QStringLiteral("insert or ignore into SYSUSER select '%1', USERNAME, PERMFLAGS, ALLRIGHTS, PWHASH "
                                             "from SYSUSER where USERID = '%2'")
                                  .arg(userName(i), like))
            || !exec(connection, QStringLiteral("insert or ignore into SYSRIGHT select '%1', TABLENAME, FIELDNAME, RIGHTVALUE "
                                                "from SYSRIGHT where USERID = '%2'")
                                     .arg(userName(i), like)))
            return 1;
    }

    using Output = ReportRequest::Output;
    const QStringList sets{QStringLiteral("rgOrder.itemindex=0"), QStringLiteral("edYM01.Text=2025/06"),
                           QStringLiteral("edYM02.Text=2025/06")};
    // The engine alone, for each kind of user: the statement as the copy's
    // request builds it under those rights.
    QElapsedTimer t;
    std::vector<double> engineMs;
    QByteArray sampleCsv;
    for (const QString &user : {userName(1), userName(2)}) {
        const auto rights = UserRights::load(*runner.session().database(), user, &error);
        if (!rights) {
            std::fprintf(stderr, "bench_deliver: %s\n", qPrintable(error));
            return 1;
        }
        runner.session().setUser(*rights);
        ReportRequest r;
        r.module = QStringLiteral(RP_VEDRIN4_MODULE);
        for (const QString &s : sets)
            r.set(s.section(u'=', 0, 0), s.section(u'=', 1));
        r.want(Output::Statement, OutputTarget::memory()).want(Output::GridCsv, OutputTarget::memory());
        const ReportResult made = runner.run(r);
        if (!made.ok()) {
            std::fprintf(stderr, "bench_deliver: %s\n", qPrintable(made.refusals.join(u'\n')));
            return 1;
        }
        sampleCsv = made.output(Output::GridCsv).bytes;
        const QString sql = Dialect::forEngine(made.statement, runner.session().database()->engine()).sql;
        for (int i = 0; i < 30; ++i) {
            t.start();
            engineRun(connection, sql, "bench_deliver");
            if (i >= 5)
                engineMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    // The copy's request alone in this warm process, for the odd and even
    // users in turn: what the deliverer adds is the rest.
    std::vector<double> requestMs;
    for (int i = 0; i < 40; ++i) {
        const auto rights = UserRights::load(*runner.session().database(), userName(1 + i % 2), &error);
        runner.session().setUser(*rights);
        ReportRequest r;
        r.module = QStringLiteral(RP_VEDRIN4_MODULE);
        for (const QString &s : sets)
            r.set(s.section(u'=', 0, 0), s.section(u'=', 1));
        r.want(Output::GridCsv, OutputTarget::memory());
        t.start();
        runner.run(r);
        if (i >= 4)
            requestMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // A copy's file, written whole as the deliverer writes it.
    const QString outDir = QStringLiteral(RP_BENCH_DIR "/deliver-out");
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    std::vector<double> fileMs;
    for (int i = 0; i < 50; ++i) {
        t.start();
        WholeFile::save(outDir + QStringLiteral("/sample.csv"), &error,
                        [&](QIODevice *out) { return out->write(sampleCsv) == sampleCsv.size(); });
        fileMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // A delivery noted as the deliverer notes it (a line appended to the
    // state's journal and synced) against the state written whole after
    // each copy (file and folder synced), both on a state of 100 entries.
    std::vector<double> noteMs, wholeMs;
    {
        const QString stateFile = outDir + QStringLiteral("/sample.state");
        DeliveryState state(stateFile);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 2 * Recipients; ++i) {
            const QString key = DeliveryState::key(QStringLiteral("ranking"), userName(1 + i % Recipients), QStringLiteral("all"),
                                                   QStringLiteral("folder"), QStringLiteral("20250%1").arg(6 + i / Recipients));
            t.start();
            if (!state.note({key}, now, &error)) {
                std::fprintf(stderr, "bench_deliver: %s\n", qPrintable(error));
                return 1;
            }
            if (i >= Recipients)
                noteMs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (i == Recipients - 1) {
                for (int w = 0; w < 30; ++w) {
                    t.start();
                    state.save(&error);
                    wholeMs.push_back(double(t.nsecsElapsed()) / 1e6);
                }
            }
        }
        state.save(&error);
    }

    // The plans: 100 recipients, and 1 for the process's fixed cost.
    const auto writePlan = [&](const QString &file, int count) {
        QJsonArray recipients;
        for (int i = 1; i <= count; ++i)
            recipients.append(userName(i));
        const QJsonObject job{{QStringLiteral("name"), QStringLiteral("ranking")},
                              {QStringLiteral("report"), QStringLiteral(RP_VEDRIN4_MODULE)},
                              {QStringLiteral("period"), QStringLiteral("2025/06")},
                              {QStringLiteral("conditions"), QJsonObject{{QStringLiteral("rgOrder.itemindex"), 0}}},
                              {QStringLiteral("outputs"), QJsonArray{QStringLiteral("csv")}},
                              {QStringLiteral("folder"), outDir},
                              {QStringLiteral("path"), QStringLiteral("%1/{user}.{ext}").arg(count)},
                              {QStringLiteral("recipients"), recipients}};
        QFile f(file);
        return f.open(QIODevice::WriteOnly)
               && f.write(QJsonDocument(QJsonObject{{QStringLiteral("jobs"), QJsonArray{job}}}).toJson()) > 0;
    };
    const QString many = QStringLiteral(RP_BENCH_DIR "/deliver-100.json");
    const QString one = QStringLiteral(RP_BENCH_DIR "/deliver-1.json");
    if (!writePlan(many, Recipients) || !writePlan(one, 1))
        return 1;
    const QString host = QStringLiteral(RP_REPORTHOST);
    QStringList env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &k : system.keys())
        if (!k.startsWith(QLatin1String("REPORTHOST_")) && k != QLatin1String("QT_NO_GLIB"))
            env << k + u'=' + system.value(k);
    env << QStringLiteral("REPORTHOST_PASSWORD=bench") << QStringLiteral("REPORTHOST_LANG=en")
        << QStringLiteral("XDG_CONFIG_HOME=" RP_BENCH_DIR "/deliver-config");
    const QString log = QStringLiteral(RP_BENCH_DIR "/deliver.log");

    std::vector<double> manyMs, oneMs, runsMs;
    for (int rep = 0; rep < reps; ++rep) {
        const ChildRun m = runChild(host, {QStringLiteral("deliver"), many, QStringLiteral("--db"), dbFile, QStringLiteral("--force")},
                                    env, log, log + QStringLiteral(".err"));
        const ChildRun o = runChild(host, {QStringLiteral("deliver"), one, QStringLiteral("--db"), dbFile, QStringLiteral("--force")},
                                    env, log, log + QStringLiteral(".err"));
        if (!m.ok || !o.ok) {
            std::fprintf(stderr, "bench_deliver: deliver failed (exit %d, %d); see %s\n", m.exitCode, o.exitCode, qPrintable(log));
            return 1;
        }
        manyMs.push_back(m.ms);
        oneMs.push_back(o.ms);
        QDir().mkpath(outDir + QStringLiteral("/runs"));
        double total = 0;
        for (int i = 1; i <= Recipients; ++i) {
            QStringList a{QStringLiteral("run"), QStringLiteral(RP_VEDRIN4_MODULE), QStringLiteral("--db"), dbFile,
                          QStringLiteral("--user"), userName(i), QStringLiteral("--grid-csv"),
                          outDir + QStringLiteral("/runs/%1.csv").arg(userName(i))};
            for (const QString &s : sets)
                a << QStringLiteral("--set") << s;
            const ChildRun r = runChild(host, a, env, log, log + QStringLiteral(".err"));
            if (!r.ok) {
                std::fprintf(stderr, "bench_deliver: run failed (exit %d); see %s\n", r.exitCode, qPrintable(log));
                return 1;
            }
            total += r.ms;
        }
        runsMs.push_back(total / Recipients);
    }
    const double manyMedian = medianOf(manyMs), oneMedian = medianOf(oneMs);
    const double perCopy = (manyMedian - oneMedian) / (Recipients - 1);
    const double engine = medianOf(engineMs), file = medianOf(fileMs);
    std::printf("bench_deliver: %lld sales lines, one-month ranking as the grid's CSV, %d recipients, %d repetitions\n",
                static_cast<long long>(lines), Recipients, reps);
    const std::string what = std::to_string(lines) + " lines, " + std::to_string(Recipients) + " recipients";
    printFigure(what + ": one deliver process, whole", manyMedian, "ms", "100 run processes, whole", medianOf(runsMs) * Recipients);
    printFigure(what + ": a copy in the deliver process (marginal)", perCopy, "ms", "a run process per copy", medianOf(runsMs));
    printFigure(what + ": engine alone per copy (QSqlQuery)", engine, "ms");
    printFigure(what + ": a copy's file written whole", file, "ms");
    printFigure(what + ": the copy's request alone, warm (grid CSV into memory)", medianOf(requestMs), "ms");
    printFigure(what + ": a delivery noted (journal line synced)", medianOf(noteMs), "ms",
                "the state written whole (file and folder synced)", medianOf(wholeMs));
    printFigure(what + ": a copy - engine - file", perCopy - engine - file, "ms", "-", NAN, "<= 5 ms");
    return 0;
}
