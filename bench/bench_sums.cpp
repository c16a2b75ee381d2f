// What sums to the cent cost: the ranking statement of each basis over a
// month and over a year, on a company of 1,000,000 sales lines (RP_BENCH_QUICK=1:
// 100,000), every row read. SQLite: the host's connection (its own sum())
// against a plain connection to the same file (SQLite's). PostgreSQL: the
// company's numeric columns against a copy of it whose amount, cost and
// quantity columns are double precision, as databases made before are.
// Each pair runs back to back, interleaved; medians.
//
// usage: bench_sums [--reps N] [--lines N] [--no-postgres]
//   The SQLite company is bench_lines' (made once, next to this program, and
//   kept); the PostgreSQL one is made anew in a throw-away server.

#include "engine.h"
#include "figure.h"

#include "warmsession.h"

#include "data/database.h"
#include "data/dataset.h"
#include "data/dialect.h"
#include "forms/basefmt.h"
#include "forms/baseopt.h"
#include "forms/conditionstore.h"
#include "support/pgserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Statement {
    std::string name;   // "profit, a month"
    QString tsql;
};

// Runs sql and reads every value; false with a message on failure.
bool runAll(const QSqlDatabase &db, const QString &sql)
{
    return engineRun(db, sql, "bench_sums") >= 0;
}

// Medians of old and new, a pair a round, alternating which goes first.
bool measure(const std::string &what, int reps, const std::function<bool()> &old, const std::function<bool()> &now,
             const std::string &oldName)
{
    if (!old() || !now())   // warm both
        return false;
    std::vector<double> oldMs, newMs;
    QElapsedTimer t;
    for (int i = 0; i < reps; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool first = (i + k) % 2 == 0;
            t.start();
            if (!(first ? old() : now()))
                return false;
            (first ? oldMs : newMs).push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    printFigure(what, medianOf(newMs), "ms", oldName, medianOf(oldMs));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    int reps = 15;
    qint64 lines = qEnvironmentVariableIntValue("RP_BENCH_QUICK") ? 100000 : 1000000;
    bool postgres = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--reps") && i + 1 < args.size())
            reps = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--lines") && i + 1 < args.size())
            lines = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--no-postgres"))
            postgres = false;
    }
    QString error;
    const QString file = QStringLiteral(RP_BENCH_DIR "/lines-%1.db").arg(lines);
    Session *session = signedInDemoSession(file, lines, &error);
    if (!session) {
        std::fprintf(stderr, "bench_sums: %s\n", qPrintable(error));
        return 1;
    }
    QWidget host;
    session->setParent(&host);

    // The module's own statements, made by its forms from the conditions.
    std::vector<Statement> statements;
    const char *const bases[] = {"amount", "profit", "quantity"};
    struct Period {
        QString from, to;
        const char *name;
    };
    const Period periods[] = {{QStringLiteral("2025/06"), QStringLiteral("2025/06"), "a month"},
                              {QStringLiteral("2025/01"), QStringLiteral("2025/12"), "a year"}};
    for (int basis = 0; basis < 3; ++basis) {
        for (const Period &p : periods) {
            auto *owner = new QWidget(&host);
            auto *form = qobject_cast<TRPBaseOpt *>(startBenchModule(QStringLiteral(RP_VEDRIN4_MODULE), owner, *session));
            if (!form) {
                std::fprintf(stderr, "bench_sums: the module did not start\n");
                return 1;
            }
            form->CondStore->apply(form, {{QStringLiteral("rgOrder.itemindex"), basis},
                                          {QStringLiteral("edYM01.Text"), p.from},
                                          {QStringLiteral("edYM02.Text"), p.to}});
            if (!form->Start()) {
                std::fprintf(stderr, "bench_sums: the form did not start\n");
                return 1;
            }
            TRPBaseFmt *fmt = form->runReport();
            if (!fmt) {
                std::fprintf(stderr, "bench_sums: no ranking: %s\n", qPrintable(form->lastError()));
                return 1;
            }
            statements.push_back({std::string(bases[basis]) + ", " + p.name, fmt->joinedSQL()});
            delete owner;
        }
    }

    const QSqlDatabase ours = session->database()->connection();
    QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-sums-plain"));
    plain.setDatabaseName(file);
    if (!plain.open()) {
        std::fprintf(stderr, "bench_sums: %s\n", qPrintable(plain.lastError().text()));
        return 1;
    }
    const std::string size = std::to_string(lines) + " lines";
    for (const Statement &s : statements) {
        const QString sql = Dialect::forEngine(s.tsql, DbTarget::Engine::SQLite).sql;
        if (!measure("SQLite " + size + ", " + s.name + ": the host's sum()", reps,
                     [&] { return runAll(plain, sql); }, [&] { return runAll(ours, sql); }, "SQLite's own sum()"))
            return 1;
    }
    if (!postgres)
        return 0;
    if (!PgServer::installed()) {
        std::printf("PostgreSQL: not installed, skipped\n");
        return 0;
    }
    PgServer pg;
    if (!pg.start(&error)) {
        std::fprintf(stderr, "bench_sums: PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    const auto connect = [&](const QString &name, const QString &database) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(pg.socketDir());
        db.setPort(pg.port());
        db.setUserName(pg.user());
        db.setDatabaseName(database);
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);   // as the host reads them
        if (!db.open())
            std::fprintf(stderr, "bench_sums: %s\n", qPrintable(db.lastError().text()));
        return db;
    };
    std::printf("PostgreSQL: making the company of %lld lines ...\n", static_cast<long long>(lines));
    std::fflush(stdout);
    // The copy is made from a database no one is connected to.
    if (!pg.psql(QStringLiteral("create database numbers"), &error)) {
        std::fprintf(stderr, "bench_sums: %s\n", qPrintable(error));
        return 1;
    }
    {
        QSqlDatabase made = connect(QStringLiteral("bench-sums-made"), QStringLiteral("numbers"));
        DemoOptions options;
        options.salesLines = lines;
        options.endYearMonth = 202512;
        options.passwordIterations = 1;
        if (!made.isOpen() || !createDemoDatabase(made, DemoEngine::PostgreSQL, options, &error)) {
            std::fprintf(stderr, "bench_sums: %s\n", qPrintable(error));
            return 1;
        }
        made.close();
    }
    const QStringList setUp = {
        QStringLiteral("alter table JSKKEA alter column KEA025 type double precision"),
        QStringLiteral("alter table JSKKFA alter column KFA025 type double precision"),
        QStringLiteral("alter table JSKLNA alter column LNA011 type double precision, "
                       "alter column LNA013 type double precision"),
    };
    if (!pg.psql(QStringLiteral("create database doubles template numbers"), &error)) {
        std::fprintf(stderr, "bench_sums: %s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase numeric = connect(QStringLiteral("bench-sums-numeric"), QStringLiteral("numbers"));
    QSqlDatabase doubles = connect(QStringLiteral("bench-sums-doubles"), QStringLiteral("doubles"));
    if (!numeric.isOpen() || !doubles.isOpen())
        return 1;
    for (const QString &sql : setUp) {
        QSqlQuery q(doubles);
        if (!q.exec(sql)) {
            std::fprintf(stderr, "bench_sums: %s\n", qPrintable(q.lastError().text()));
            return 1;
        }
    }
    for (QSqlDatabase *db : {&numeric, &doubles}) {
        QSqlQuery q(*db);
        if (!q.exec(QStringLiteral("vacuum analyze"))) {
            std::fprintf(stderr, "bench_sums: %s\n", qPrintable(q.lastError().text()));
            return 1;
        }
    }
    for (const Statement &s : statements) {
        const QString sql = Dialect::forEngine(s.tsql, DbTarget::Engine::PostgreSQL).sql;
        if (!measure("PostgreSQL " + size + ", " + s.name + ": numeric columns", reps,
                     [&] { return runAll(doubles, sql); }, [&] { return runAll(numeric, sql); },
                     "double precision columns"))
            return 1;
    }
    return 0;
}
