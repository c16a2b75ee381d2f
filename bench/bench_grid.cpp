// The ranking's grid view filled with 1,000, 10,000 and 100,000 rows: the
// statement into the format, the copy into the grid's table, the view made
// and sorted, and the rows exported as XLSX and CSV, inside a process (each
// size in a process of its own, for its own peak memory); and as a user
// meets the exports, whole `reporthost run --grid-xlsx` and `--grid-csv`
// processes on a company of that many salespeople, beside `run --data-csv`
// on the same company (the run without the grid), interleaved. Prints
// figures (goal: 100,000 rows' grid filled in under half a second); not a
// test.
//
// usage: bench_grid [--reps N]        every size (RP_BENCH_QUICK=1: 3 repetitions, else 5)
//        bench_grid ROWS [ROUNDS]     inside one process, its results as RESULT lines
//   Each round runs the module's fill once. The statement is the part of its
//   DoMyReport up to the grid's table being emptied for the copy (the table
//   says so as it happens); the grid filled is the time from there to the
//   view shown, one interval of the same round. Each export is timed on its
//   own. The figures are the median round of each.

#include "childrun.h"
#include "figure.h"
#include "peakmemory.h"
#include "salespeople.h"

#include "condition/vedrin4o.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/rights.h"
#include "format/vedrin4r.h"
#include "grid/vedrin4g.h"
#include "session/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <map>
#include <vector>

namespace {

bool makeRows(const QString &file, int rows)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("create table SYSPARAM (PARAMKEY text primary key, PARAMVALUE text)"))
                 && q.exec(QStringLiteral("create table R (KEA006 text, DBA002 text, KEA025A real)"))
                 && q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                          "insert into R select printf('S%06d', i), '业务员' || i, "
                                          "round(abs(random() % 10000000) / 100.0, 2) from n")
                               .arg(rows));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

int measure(int rows, int rounds)
{
    QTextStream out(stderr);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rows.db"));
    if (!makeRows(file, rows)) {
        out << "bench_grid: rows not made\n";
        return 1;
    }
    QWidget owner;
    auto *session = new Session(&owner);
    session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
    auto db = std::make_unique<CompanyDb>();
    QString error;
    if (!db->open(*DbTarget::parse(file, &error), QString(), &error)) {
        out << "bench_grid: " << error << '\n';
        return 1;
    }
    session->setDatabase(std::move(db));
    Toptvedrin4 form(&owner);
    form.rgOrder->setItemIndex(0);

    std::vector<double> select, copy, view, filled, xlsx, csv;
    for (int round = 0; round < rounds; ++round) {
        TRPBaseFmt *fmt = form.prepareReport();
        fmt->SQLSelect = QStringLiteral("select KEA006, DBA002, KEA025A from R order by KEA025A desc");
        fmt->SQLFrom.clear();
        fmt->SQLWhere.clear();
        fmt->SQLGroupOrder.clear();
        Tgrdvedrin4 grid(&form);
        grid.setFormat(fmt);
        QElapsedTimer t;
        auto ms = [&t] { return double(t.nsecsElapsed()) / 1e6; };
        // The module's fill: its DoMyReport runs the statement, then empties
        // the grid's table and copies the rows into it. The table's reset is
        // where the statement ends and the copy begins.
        double statementDone = -1;
        const QMetaObject::Connection reset =
            QObject::connect(grid.adsMain, &TurADODataSet::rowsReset, [&] { statementDone = ms(); });
        t.start();
        const bool done = grid.DoMyReport();
        const double copied = ms();
        QObject::disconnect(reset);
        if (!done || statementDone < 0) {
            out << "bench_grid: the fill did not run\n";
            return 1;
        }
        grid.finishFill(&form);
        grid.resize(808, 555);
        grid.show();
        QApplication::processEvents();
        const double shown = ms();
        select.push_back(statementDone);
        copy.push_back(copied - statementDone);
        view.push_back(shown - copied);
        filled.push_back(shown - statementDone);
        t.start();
        if (!grid.exportXlsx(dir.filePath(QStringLiteral("grid.xlsx")), &error)) {
            out << "bench_grid: " << error << '\n';
            return 1;
        }
        xlsx.push_back(ms());
        t.start();
        if (!grid.exportCsv(dir.filePath(QStringLiteral("grid.csv")), &error)) {
            out << "bench_grid: " << error << '\n';
            return 1;
        }
        csv.push_back(ms());
        if (grid.adsMain->recordCount() != rows) {
            out << "bench_grid: " << grid.adsMain->recordCount() << " rows, not " << rows << '\n';
            return 1;
        }
    }
    std::printf("RESULT\tselect\t%.3f\nRESULT\tcopy\t%.3f\nRESULT\tview\t%.3f\nRESULT\tfilled\t%.3f\n"
                "RESULT\txlsx\t%.3f\nRESULT\txlsxIqr\t%.3f\nRESULT\tcsv\t%.3f\nRESULT\tcsvIqr\t%.3f\n"
                "RESULT\txlsxBytes\t%lld\nRESULT\tcsvBytes\t%lld\nRESULT\tpeak\t%.3f\n",
                medianOf(select), medianOf(copy), medianOf(view), medianOf(filled), medianOf(xlsx), iqrOf(xlsx),
                medianOf(csv), iqrOf(csv), qint64(QFileInfo(dir.filePath(QStringLiteral("grid.xlsx"))).size()),
                qint64(QFileInfo(dir.filePath(QStringLiteral("grid.csv"))).size()), peakMiB());
    return 0;
}

// One size inside a process of its own; its RESULT lines, or empty.
std::map<QString, double> inside(int rows, int rounds)
{
    return resultsOfSelf({QString::number(rows), QString::number(rounds)});
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2 && argv[1][0] != '-')
        return measure(std::max(1, atoi(argv[1])), argc > 2 ? std::max(1, atoi(argv[2])) : 3);
    int reps = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1") ? 3 : 5;
    if (argc == 3 && qstrcmp(argv[1], "--reps") == 0)
        reps = std::max(1, atoi(argv[2]));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_grid [--reps N] | bench_grid ROWS [ROUNDS]\n");
        return 2;
    }
    const QString reporthost = QStringLiteral(RP_REPORTHOST);
    QTemporaryDir scratch;
    const QStringList env = userRunEnvironment(scratch, QByteArray());
    std::vector<std::pair<double, double>> filledIn, xlsxIn, csvIn, xlsxRun, csvRun, plainRun;
    for (const int rows : {1000, 10000, 100000}) {
        const std::map<QString, double> in = inside(rows, reps);
        if (in.empty()) {
            std::fprintf(stderr, "bench_grid: the grid of %d rows failed\n", rows);
            return 1;
        }
        QString error;
        const QString company = salespeopleCompany(reporthost, QStringLiteral(RP_BENCH_DIR), rows, env, &error);
        if (company.isEmpty()) {
            std::fprintf(stderr, "bench_grid: company of %d salespeople not made: %s\n", rows, qPrintable(error));
            return 1;
        }
        std::vector<UserRun> runs = {
            {userRunArgs(company, {QStringLiteral("--grid-xlsx"), scratch.filePath(QStringLiteral("run.xlsx"))}), {}},
            {userRunArgs(company, {QStringLiteral("--grid-csv"), scratch.filePath(QStringLiteral("run-grid.csv"))}), {}},
            {userRunArgs(company, {QStringLiteral("--data-csv"), scratch.filePath(QStringLiteral("run.csv"))}), {}},
        };
        std::string loadStart, loadEnd;
        if (!interleaveRuns(reporthost, env, scratch.path(), reps, runs, &loadStart, &loadEnd, &error)) {
            std::fprintf(stderr, "bench_grid: %s\n", qPrintable(error));
            return 1;
        }
        const double xlsx = medianOf(runs[0].ms), csv = medianOf(runs[1].ms), plain = medianOf(runs[2].ms);
        std::printf("grid of %d rows, median of %d:\n"
                    "  inside: statement into the format %.1f ms, copy into the grid's table %.1f ms, view made, sorted, "
                    "shown %.1f ms, filled in all %.1f ms, XLSX export %.1f ms (%lld KiB), CSV export %.1f ms (%lld KiB), "
                    "peak %.1f MiB\n"
                    "  whole run --grid-xlsx %.1f ms, --grid-csv %.1f ms, --data-csv %.1f ms (load %s to %s)\n",
                    rows, reps, in.at("select"), in.at("copy"), in.at("view"), in.at("filled"), in.at("xlsx"),
                    qint64(in.at("xlsxBytes")) / 1024, in.at("csv"), qint64(in.at("csvBytes")) / 1024, in.at("peak"), xlsx,
                    csv, plain, loadStart.c_str(), loadEnd.c_str());
        std::fflush(stdout);
        const std::string n = QStringLiteral("%1 rows").arg(rows).toStdString();
        printFigure(n + ": statement into the format", in.at("select"), "ms");
        printFigure(n + ": grid filled (copy, view made, sorted, shown)", in.at("filled"), "ms", "-", NAN,
                    rows == 100000 ? "< 500 ms" : "-");
        printFigure(n + ": XLSX export", in.at("xlsx"), "ms", "CSV export", in.at("csv"), "-",
                    Noise{in.at("xlsxIqr"), in.at("csvIqr"), "-", "-"});
        printFigure(n + ": peak memory", in.at("peak"), "MiB");
        printFigure(n + ": run --grid-xlsx, the whole process", xlsx, "ms", "XLSX export, timed inside", in.at("xlsx"), "-",
                    Noise{iqrOf(runs[0].ms), in.at("xlsxIqr"), loadStart, loadEnd});
        printFigure(n + ": run --grid-csv, the whole process", csv, "ms", "CSV export, timed inside", in.at("csv"), "-",
                    Noise{iqrOf(runs[1].ms), in.at("csvIqr"), loadStart, loadEnd});
        printFigure(n + ": run --grid-xlsx, the whole process", xlsx, "ms", "run --data-csv, no grid", plain, "-",
                    Noise{iqrOf(runs[0].ms), iqrOf(runs[2].ms), loadStart, loadEnd});
        printFigure(n + ": run --grid-csv, the whole process", csv, "ms", "run --data-csv, no grid", plain, "-",
                    Noise{iqrOf(runs[1].ms), iqrOf(runs[2].ms), loadStart, loadEnd});
        filledIn.emplace_back(rows, in.at("filled"));
        xlsxIn.emplace_back(rows, in.at("xlsx"));
        csvIn.emplace_back(rows, in.at("csv"));
        xlsxRun.emplace_back(rows, xlsx);
        csvRun.emplace_back(rows, csv);
        plainRun.emplace_back(rows, plain);
    }
    printGrowth("grid filled, timed inside", filledIn, "ms", "rows");
    printGrowth("XLSX export, timed inside", xlsxIn, "ms", "rows");
    printGrowth("CSV export, timed inside", csvIn, "ms", "rows");
    printGrowth("run --grid-xlsx, the whole process", xlsxRun, "ms", "rows");
    printGrowth("run --grid-csv, the whole process", csvRun, "ms", "rows");
    printGrowth("run --data-csv, the whole process", plainRun, "ms", "rows");
    return 0;
}
