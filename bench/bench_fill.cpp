// Reading a large result into a data set and writing it as CSV, against the
// engine's own client doing the same: `sqlite3 -csv` on the same file and
// statement. Five columns of the demo company's sales lines, on companies of
// 1,000, 10,000, 100,000 and 1,000,000 of them, with how each case grows.
//
// Each case runs in a process of its own, so its peak memory (VmHWM, read
// as it exits) is its own; the cases are interleaved and repeated, and the
// figures are whole processes (start-up included), median and minimum.
//   sqlite3      sqlite3 -csv FILE STATEMENT > file (and again with the file
//                synced, as the batch's QSaveFile does)
//   driver       the Qt SQL loop alone: every value of every row read
//   fill         CompanyDb::select into a data set
//   fill+csv     the same, then the rows as CSV through the data set model
// The rows' own size is what the values take in their plain form: the UTF-8
// bytes of each text and 8 bytes for each number, NULLs nothing.
//
// usage: bench_fill [SQLITE-FILE] [--reps N]
//   SQLITE-FILE (one company only) is made when it does not exist, of
//   1,000,000 lines; without it every size, each made next to this program
//   and reused afterwards. RP_BENCH_QUICK=1: up to 100,000 sales lines.

#include "childrun.h"
#include "figure.h"

#include "data/csvwriter.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>


namespace {

const QString statement = QStringLiteral("select KEA001,KEA002,KEA003,KEA006,KEA025 from JSKKEA");

struct Outcome {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a program with stdout into a file; its wall time and its own exact
// peak memory (see childrun.h).
Outcome spawn(const QStringList &args, const QString &stdoutFile)
{
    static const QStringList env = QProcessEnvironment::systemEnvironment().toStringList();
    const ChildRun r = runChild(args.first(), args.mid(1), env, stdoutFile, QString());
    if (r.exitCode < 0)
        std::fprintf(stderr, "cannot start %s, or it was killed\n", qPrintable(args.first()));
    Outcome o;
    o.ok = r.ok;
    o.seconds = r.ms / 1000;
    o.peakKiB = long(r.peakMiB * 1024);
    return o;
}

// The cases that run inside this program, in a child process.
int runCase(const QString &name, const QString &file, const QString &csv)
{
    QElapsedTimer t;
    t.start();
    CompanyDb db;
    QString error;
    const auto target = DbTarget::parse(file, &error);
    if (!target || !db.open(*target, QString(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (name == QLatin1String("driver")) {
        QSqlQuery q(db.connection());
        q.setForwardOnly(true);
        if (!q.exec(statement))
            return 1;
        const int columns = q.record().count();
        qint64 values = 0;
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                values += q.value(c).isValid();
        }
        return values > 0 ? 0 : 1;
    }
    TurADODataSet rows;
    if (!db.select(statement, &rows, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double filled = double(t.nsecsElapsed()) / 1e9;
    if (name == QLatin1String("fill"))
        return rows.recordCount() > 0 ? 0 : 1;
    // As the batch writes it: a QSaveFile, committed (synced, renamed).
    const DataSetModel model(&rows);
    QSaveFile out(csv);
    if (!out.open(QIODevice::WriteOnly) || !Csv::write(model, &out, Csv::Values::Raw, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? out.errorString() : error));
        return 1;
    }
    const double written = double(t.nsecsElapsed()) / 1e9;
    if (!out.commit()) {
        std::fprintf(stderr, "%s\n", qPrintable(out.errorString()));
        return 1;
    }
    std::fprintf(stderr, "    (inside: fill %.2f s, csv %.2f s, commit %.2f s)\n", filled, written - filled,
                 double(t.nsecsElapsed()) / 1e9 - written);
    return 0;
}

// The values' plain size, from the database itself.
qint64 ownSize(const QString &file, qint64 *rowCount)
{
    qint64 size = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("size"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select count(*), sum(length(cast(KEA001 as blob))), count(KEA002), "
                                      "sum(length(cast(KEA003 as blob))), sum(length(cast(KEA006 as blob))), "
                                      "count(KEA025) from JSKKEA"))
                && q.next()) {
                *rowCount = q.value(0).toLongLong();
                size = q.value(1).toLongLong() + 8 * q.value(2).toLongLong() + q.value(3).toLongLong()
                       + q.value(4).toLongLong() + 8 * q.value(5).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("size"));
    return size;
}

// Every case on one company's file, made first when it does not exist.
// Each case's median goes into *growth, by the company's rows.
int measureFile(const QString &file, qint64 lines, const QString &sqlite3, int reps,
                std::map<std::string, std::vector<std::pair<double, double>>> *growth)
{
    if (!QFileInfo::exists(file)) {
        std::fprintf(stderr, "making the demo company %s (%lld sales lines) ...\n", qPrintable(file), lines);
        QProcess made;
        made.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        made.start(QStringLiteral(RP_REPORTHOST),
                   {QStringLiteral("demo-db"), file, QStringLiteral("--lines"), QString::number(lines)});
        if (!made.waitForFinished(-1) || made.exitCode() != 0) {
            std::fprintf(stderr, "demo-db failed\n");
            return 1;
        }
    }
    qint64 rows = 0;
    const qint64 own = ownSize(file, &rows);
    const QString dir = QFileInfo(file).absolutePath();
    const QString self = QCoreApplication::applicationFilePath();
    const QString nullFile = QStringLiteral("/dev/null");
    const QString csvOut = QDir(dir).filePath(QStringLiteral("fill-out.csv"));
    const QString sqliteOut = QDir(dir).filePath(QStringLiteral("fill-sqlite3.csv"));

    struct Case {
        const char *name;
        QStringList args;
        QString out;
        std::vector<double> seconds;
        long peakKiB = 0;
    };
    std::vector<Case> cases = {
        {"sqlite3 -csv", {sqlite3, QStringLiteral("-csv"), file, statement}, sqliteOut},
        // The batch's QSaveFile syncs the file before it takes its place;
        // the same for the client's file, for comparison.
        {"  and synced",
         {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
          QStringLiteral("\"$0\" -csv \"$1\" \"$2\" > \"$3\" && sync -d \"$3\""), sqlite3, file, statement,
          sqliteOut},
         nullFile},
        {"driver loop", {self, QStringLiteral("--case"), QStringLiteral("driver"), file, nullFile}, nullFile},
        {"fill", {self, QStringLiteral("--case"), QStringLiteral("fill"), file, nullFile}, nullFile},
        {"fill + csv", {self, QStringLiteral("--case"), QStringLiteral("csv"), file, csvOut}, nullFile},
    };
    std::printf("%s: %lld rows, statement: %s\n", qPrintable(file), rows, qPrintable(statement));
    std::printf("rows' own size: %.1f MiB (texts' UTF-8 bytes, 8 bytes a number)\n", double(own) / 1048576.0);
    std::fflush(stdout);
    const std::string loadStart = loadNow();
    for (int r = 0; r < reps; ++r) {
        for (Case &c : cases) {
            const Outcome o = spawn(c.args, c.out);
            if (!o.ok) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
            c.seconds.push_back(o.seconds);
            c.peakKiB = std::max(c.peakKiB, o.peakKiB);
        }
    }
    const std::string loadEnd = loadNow();
    const double base = medianOf(cases[0].seconds);
    std::printf("\n%-14s %9s %9s %8s %11s %9s\n", "case", "median s", "min s", "x sqlite", "peak MiB", "x own");
    for (const Case &c : cases) {
        const double m = medianOf(c.seconds);
        std::printf("%-14s %9.2f %9.2f %8.2f", c.name, m, *std::min_element(c.seconds.begin(), c.seconds.end()),
                    m / base);
        if (c.args.first().endsWith(QLatin1String("/sh")))   // the shell's own peak says nothing
            std::printf("\n");
        else
            std::printf(" %11.1f %9.2f\n", c.peakKiB / 1024.0, double(c.peakKiB) * 1024.0 / double(own));
    }
    std::printf("\nCSV written: %.1f MiB (sqlite3's, without a header and with its own number texts: %.1f MiB)\n",
                double(QFileInfo(csvOut).size()) / 1048576.0, double(QFileInfo(sqliteOut).size()) / 1048576.0);
    const std::string n = QStringLiteral("%1 rows").arg(rows).toStdString();
    const Case &client = cases[0];
    (*growth)["sqlite3 -csv"].emplace_back(double(rows), base * 1000);
    for (const Case &c : cases) {
        if (&c == &client)
            continue;
        QString what = QString::fromLatin1(c.name).trimmed();
        if (what.startsWith(QLatin1String("and ")))
            what.prepend(QStringLiteral("sqlite3 -csv "));
        const auto ms = [](std::vector<double> v) {
            for (double &x : v)
                x *= 1000;
            return v;
        };
        printFigure(n + ": " + what.toStdString(), medianOf(c.seconds) * 1000, "ms", "sqlite3 -csv", base * 1000, "-",
                    Noise{iqrOf(ms(c.seconds)), iqrOf(ms(client.seconds)), loadStart, loadEnd});
        (*growth)[what.toStdString()].emplace_back(double(rows), medianOf(c.seconds) * 1000);
        if (!c.args.first().endsWith(QLatin1String("/sh")))
            printFigure(n + ": " + what.toStdString() + ", peak memory", c.peakKiB / 1024.0, "MiB", "sqlite3 -csv", client.peakKiB / 1024.0);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--case") {
        QCoreApplication app(argc, argv);
        return runCase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    std::vector<qint64> sizes = {1000, 10000, 100000, 1000000};
    if (qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1"))
        sizes.pop_back();
    QString file;
    int reps = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reps") && i + 1 < args.size())
            reps = std::max(1, args[++i].toInt());
        else if (!args[i].startsWith(u'-'))
            file = args[i];
        else {
            std::fprintf(stderr, "usage: bench_fill [SQLITE-FILE] [--reps N]\n");
            return 2;
        }
    }
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "sqlite3 is not installed\n");
        return 1;
    }
    std::map<std::string, std::vector<std::pair<double, double>>> growth;
    if (!file.isEmpty())
        return measureFile(file, 1000000, sqlite3, reps, &growth);
    for (const qint64 lines : sizes) {
        const QString made = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fill-demo-%1.db").arg(lines));
        if (const int code = measureFile(made, lines, sqlite3, reps, &growth))
            return code;
        std::printf("\n");
    }
    for (const auto &[what, points] : growth)
        printGrowth(what, points, "ms", "rows");
    return 0;
}
