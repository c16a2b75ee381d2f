// The printed ranking of 1,000, 10,000, 100,000 and 1,000,000 salespeople
// (the largest in the full run only) written as a PDF two ways: from the
// pages kept whole (a pass, then the PDF from its document, as the preview's
// export does) and page by page (each page painted as it is made and
// dropped, as `reporthost run --pdf` does). Time, pages and peak memory; each
// way and size runs in a process of its own, for its own peak memory. Up to
// 100,000, also as a user meets it: whole `reporthost run --pdf` processes on
// a company of that many salespeople, beside `run --data-csv` on the same
// company (the run without the PDF), interleaved. Prints figures (goal:
// 10,000 rows to PDF in under a second); not a test.
//
// usage: bench_report                        every size (RP_BENCH_QUICK=1: not 1,000,000)
//        bench_report ROWS kept|streamed [ROUNDS]   one of them, its results as RESULT lines

#include "figure.h"
#include "peakmemory.h"
#include "salespeople.h"

#include "condition/vedrin4o.h"
#include "data/dataset.h"
#include "data/rights.h"
#include "format/vedrin4r.h"
#include "report/output.h"
#include "session/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Given a row count and a way, the program measures in place; otherwise it drives, starting its
// own executable once for each size and way. The measuring side loads made-up rows into the form's
// dataset, writes the PDF for the given number of rounds and prints name and value pairs on
// stdout. The driver parses those into a map, so the names printed by measure and looked up in
// main have to match; a name not found reads as 0. A child that fails gives an empty map, which
// ends the whole run with exit code 1.
int measure(int rows, bool streamed, int rounds)
{
    // Declared before form and fmt, so it is destroyed after both; form is given a pointer to it
    // and fmt a pointer to form.
    QWidget owner;
    auto *session = new Session(&owner);
    session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
    Toptvedrin4 form(&owner);
    form.rgOrder->setItemIndex(0);
    Tfmtvedrin4 fmt(&form);
    fmt.FormInit();
    fmt.SetupRPCtrlObj();
    fmt.SetupRPCtrlField();
    fmt.MakeSQLCommand(QVariantList{QVariantList{QStringLiteral("202401"), QStringLiteral("202412")},
                                    QVariantList{QString(), QString()},
                                    QVariantList{0, QStringLiteral("金额"), QStringLiteral("利润"), QStringLiteral("数量")},
                                    QVariantList{false, QString()}});
    {
        // The rows come from this text instead of a query: a heading line, a line of column names
        // with their types, then one tab-separated line a row. The enclosing block frees the text
        // before any PDF is made, so that it is not held beside the pages.
        QString text = QStringLiteral("REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S20\tKEA025A:F\n");
        // Both %1 take the row number, padded to seven digits so that the codes have one width; %2
        // takes an amount that falls with each row, so the rows are already in ranking order. Row
        // 12 becomes S0000012 with 9000000 - 12 * 7.3137 = 8999912.24. At a million rows the last
        // amount is still positive, about 1686307.
        for (int i = 0; i < rows; ++i)
            text += QStringLiteral("S%1\t业务员%1\t%2\n").arg(i, 7, 10, QLatin1Char('0')).arg(9'000'000.0 - i * 7.3137, 0, 'f', 2);
        fmt.urADODataSet1->LoadFromString(text);
    }
    fmt.applyCostObjects();
    // Read after loading and before the first PDF: main subtracts it from the final peak to tell
    // the cost of the PDF from that of the rows.
    const double loaded = peakMiB();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ranking.pdf"));
    std::vector<double> passMs, pdfMs, totalMs;
    int pages = 0;
    // Each round overwrites the same file, so the size and the page count reported are those of
    // the last round, while the times are medians over all rounds.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QString error;
        if (streamed) {
            if (!ReportOutput::writePdf(fmt.QuickRep1, file, &error, fmt.windowTitle(), {},
                                        [&](int, int count) { pages = count; return true; })) {
                QTextStream(stderr) << error << '\n';
                return 1;
            }
            // Making and writing pages overlap here, so there is only a total. passMs and pdfMs
            // stay empty, and main does not read "pass" or "pdf" from a streamed run.
            totalMs.push_back(double(t.elapsed()));
            continue;
        }
        if (!fmt.preparePages()) {
            QTextStream(stderr) << fmt.QuickRep1->error() << '\n';
            return 1;
        }
        // restart() returns the time of the pass and sets the clock back to zero, so the PDF time
        // below excludes the pass. A pass of 300 ms and a PDF of 120 ms give a total of 420 ms.
        passMs.push_back(double(t.restart()));
        if (!ReportOutput::writePdf(fmt.QuickRep1->document(), file, &error, fmt.windowTitle())) {
            QTextStream(stderr) << error << '\n';
            return 1;
        }
        pdfMs.push_back(double(t.elapsed()));
        totalMs.push_back(passMs.back() + pdfMs.back());
        pages = fmt.QuickRep1->document().pageCount();
    }
    // Only these lines go to stdout, each as RESULT, name and value with tabs between; errors go
    // to stderr. A new value needs the same three fields to be picked up by run.
    std::printf("RESULT\tpages\t%d\nRESULT\tbytes\t%lld\nRESULT\ttotal\t%.3f\nRESULT\ttotalIqr\t%.3f\n"
                "RESULT\tpass\t%.3f\nRESULT\tpdf\t%.3f\nRESULT\tloaded\t%.3f\nRESULT\tpeak\t%.3f\n",
                pages, qint64(QFileInfo(file).size()), medianOf(totalMs), iqrOf(totalMs), medianOf(passMs), medianOf(pdfMs),
                loaded, peakMiB());
    return 0;
}

// One way at one size in a process of its own; its RESULT lines, or empty.
QMap<QString, double> run(int rows, const char *way, int rounds)
{
    QProcess p;
    // The child's error messages go straight to this process's stderr, which leaves its stdout for
    // the results.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QString::number(rows), QString::fromLatin1(way), QString::number(rounds)});
    QMap<QString, double> out;
    // No time limit, since the largest size may take long. The wait also returns false when the
    // child could not be started, so that case gives the empty map too.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        // "RESULT\tpages\t250" splits into three fields and stores 250 under "pages". Other lines
        // are skipped, as is the empty piece after the last line break.
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3 && f[0] == "RESULT")
            out.insert(QString::fromLatin1(f[1]), f[2].toDouble());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform when constructed. The child
    // processes inherit the setting, and a platform chosen by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Two arguments make this process a measuring child. A count that is not a number reads as 0
    // and is raised to 1, and a way other than "streamed" counts as kept.
    if (argc >= 3)
        return measure(std::max(1, atoi(argv[1])), qstrcmp(argv[2], "streamed") == 0, argc > 3 ? std::max(1, atoi(argv[3])) : 1);

    const bool quick = qEnvironmentVariable("RP_BENCH_QUICK") == QLatin1String("1");
    // Pairs of rows and rounds: the longer one round takes, the fewer are run.
    std::vector<std::pair<int, int>> sizes{{1000, 9}, {10000, 5}, {100000, 3}};
    if (!quick)
        sizes.emplace_back(1000000, 1);
    QTextStream out(stdout);
    const QString reporthost = QStringLiteral(RP_REPORTHOST);
    QTemporaryDir scratch;
    const QStringList env = userRunEnvironment(scratch, QByteArray());
    std::vector<std::pair<double, double>> keptGrowth, streamedGrowth, runGrowth, plainGrowth;
    for (const auto &[rows, rounds] : sizes) {
        const QMap<QString, double> kept = run(rows, "kept", rounds);
        const QMap<QString, double> streamed = run(rows, "streamed", rounds);
        if (kept.isEmpty() || streamed.isEmpty()) {
            out << "bench_report: the run of " << rows << " rows failed\n";
            return 1;
        }
        out << "rows " << rows << ", pages " << streamed["pages"] << " (kept: " << kept["pages"] << "), PDF "
            << qint64(streamed["bytes"]) / 1024 << " KiB (kept: " << qint64(kept["bytes"]) / 1024 << " KiB), median of "
            << rounds << "\n"
            << "  pages kept:   pages made " << kept["pass"] << " ms, PDF written " << kept["pdf"] << " ms, peak "
            << kept["peak"] << " MiB (" << kept["loaded"] << " MiB with the rows loaded)\n"
            << "  page by page: rows to PDF " << streamed["total"] << " ms, peak " << streamed["peak"] << " MiB ("
            << streamed["loaded"] << " MiB with the rows loaded)\n";
        out.flush();
        const std::string n = QStringLiteral("%1 rows").arg(rows).toStdString();
        // The goal is set for 10,000 rows only; the other sizes print a dash in its place.
        const std::string goal = rows == 10000 ? "< 1000 ms" : "-";
        printFigure(n + ", pages kept: pages made", kept["pass"], "ms");
        printFigure(n + ", pages kept: PDF written", kept["pdf"], "ms");
        printFigure(n + ", pages kept: rows to PDF", kept["total"], "ms", "-", NAN, goal);
        printFigure(n + ", pages kept: peak memory", kept["peak"], "MiB", "with the rows loaded", kept["loaded"]);
        printFigure(n + ", page by page: rows to PDF", streamed["total"], "ms", "pages kept", kept["total"], goal);
        printFigure(n + ", page by page: peak memory", streamed["peak"], "MiB", "pages kept", kept["peak"]);
        // Peak less the level after loading, for both ways: 180 MiB with 150 MiB loaded counts as
        // 30 MiB for making the PDF.
        printFigure(n + ", page by page: peak beyond loading the rows", streamed["peak"] - streamed["loaded"], "MiB",
                    "pages kept", kept["peak"] - kept["loaded"]);
        keptGrowth.emplace_back(rows, kept["total"]);
        streamedGrowth.emplace_back(rows, streamed["total"]);
        // Placed after the first two growth series are extended, so a million rows appears in
        // those but not in the two series of whole processes. 100,000 itself still goes on.
        if (rows > 100000)
            continue;
        QString error;
        const QString company = salespeopleCompany(reporthost, QStringLiteral(RP_BENCH_DIR), rows, env, &error);
        if (company.isEmpty()) {
            out << "bench_report: company of " << rows << " salespeople not made: " << error << '\n';
            return 1;
        }
        // The order matters below: runs[0] is the PDF run and runs[1] the CSV run, and
        // interleaveRuns fills in their times.
        std::vector<UserRun> runs = {
            {userRunArgs(company, {QStringLiteral("--pdf"), scratch.filePath(QStringLiteral("run.pdf"))}), {}},
            {userRunArgs(company, {QStringLiteral("--data-csv"), scratch.filePath(QStringLiteral("run.csv"))}), {}},
        };
        std::string loadStart, loadEnd;
        if (!interleaveRuns(reporthost, env, scratch.path(), rounds, runs, &loadStart, &loadEnd, &error)) {
            out << "bench_report: " << error << '\n';
            return 1;
        }
        const double pdf = medianOf(runs[0].ms), plain = medianOf(runs[1].ms);
        out << "  whole run --pdf " << pdf << " ms, --data-csv " << plain << " ms (load " << loadStart.c_str() << " to "
            << loadEnd.c_str() << ")\n";
        out.flush();
        // The same time is printed twice with different references: against the time measured
        // inside the process, which shows what starting and loading add, and then against the run
        // without a PDF.
        printFigure(n + ": run --pdf, the whole process", pdf, "ms", "page by page, timed inside", streamed["total"], "-",
                    Noise{iqrOf(runs[0].ms), streamed["totalIqr"], loadStart, loadEnd});
        printFigure(n + ": run --pdf, the whole process", pdf, "ms", "run --data-csv, no PDF", plain, "-",
                    Noise{iqrOf(runs[0].ms), iqrOf(runs[1].ms), loadStart, loadEnd});
        runGrowth.emplace_back(rows, pdf);
        plainGrowth.emplace_back(rows, plain);
    }
    printGrowth("pages kept: rows to PDF, timed inside", keptGrowth, "ms", "rows");
    printGrowth("page by page: rows to PDF, timed inside", streamedGrowth, "ms", "rows");
    printGrowth("run --pdf, the whole process", runGrowth, "ms", "rows");
    printGrowth("run --data-csv, the whole process", plainGrowth, "ms", "rows");
    return 0;
}
