// The ranking's grid view filled with many rows (default 100,000): the
// statement into the format, the copy into the grid's table, the view made
// and sorted, and the rows exported as XLSX and CSV. Prints figures (goal:
// the grid filled in under half a second); not a test.
//
// usage: bench_grid [ROWS [ROUNDS]]
//   Each round runs the module's fill once. The statement is the part of its
//   DoMyReport up to the grid's table being emptied for the copy (the table
//   says so as it happens); the grid filled is the time from there to the
//   view shown, one interval of the same round. Each export is timed on its
//   own. The figures are the best round of each.

#include "figure.h"
#include "peakmemory.h"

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

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTextStream out(stdout);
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
    auto best = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    out << "grid of " << rows << " rows, best of " << rounds << ":\n"
        << "  statement into the format  " << best(select) << " ms\n"
        << "  copy into the grid's table " << best(copy) << " ms\n"
        << "  view made, sorted, shown   " << best(view) << " ms\n"
        << "  filled in all (goal < 500) " << best(filled) << " ms (after the statement)\n"
        << "  XLSX export                " << best(xlsx) << " ms, "
        << QFileInfo(dir.filePath(QStringLiteral("grid.xlsx"))).size() / 1024 << " KiB\n"
        << "  CSV export                 " << best(csv) << " ms, "
        << QFileInfo(dir.filePath(QStringLiteral("grid.csv"))).size() / 1024 << " KiB\n"
        << "  peak memory                " << peakMiB() << " MiB\n";
    out.flush();
    const std::string n = QStringLiteral("%1 rows").arg(rows).toStdString();
    printFigure(n + ": statement into the format", best(select), "ms");
    printFigure(n + ": grid filled (copy, view made, sorted, shown)", best(filled), "ms", "-", NAN, "< 500 ms");
    printFigure(n + ": XLSX export", best(xlsx), "ms", "CSV export", best(csv));
    printFigure(n + ": peak memory", peakMiB(), "MiB");
    return 0;
}
