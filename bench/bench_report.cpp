// The printed ranking of 10,000 salespeople: the pass that makes the pages
// and the PDF written from them, with the pages counted and the peak memory.
// Prints figures (goal: the PDF in under a second); not a test.

#include "figure.h"
#include "peakmemory.h"

#include "condition/vedrin4o.h"
#include "data/rights.h"
#include "format/vedrin4r.h"
#include "report/output.h"
#include "session/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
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
    QString text = QStringLiteral("REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S20\tKEA025A:F\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("S%1\t业务员%1\t%2\n").arg(i, 5, 10, QLatin1Char('0')).arg(9'000'000.0 - i * 731.37, 0, 'f', 2);
    fmt.urADODataSet1->LoadFromString(text);
    fmt.applyCostObjects();
    const double before = peakMiB();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ranking.pdf"));
    std::vector<double> passMs, pdfMs;
    int pages = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!fmt.preparePages()) {
            QTextStream(stderr) << fmt.QuickRep1->error() << '\n';
            return 1;
        }
        passMs.push_back(double(t.restart()));
        QString error;
        if (!ReportOutput::writePdf(fmt.QuickRep1->document(), file, &error, fmt.windowTitle())) {
            QTextStream(stderr) << error << '\n';
            return 1;
        }
        pdfMs.push_back(double(t.elapsed()));
        pages = fmt.QuickRep1->document().pageCount();
    }
    const double pass = medianOf(passMs);
    const double pdf = medianOf(pdfMs);
    QTextStream out(stdout);
    out << "rows " << rows << ", pages " << pages << ", PDF " << QFileInfo(file).size() / 1024 << " KiB\n"
        << "pages made (median of " << rounds << "): " << pass << " ms\n"
        << "PDF written (median): " << pdf << " ms\n"
        << "rows to PDF (median): " << pass + pdf << " ms (goal under 1000)\n"
        << "peak memory: " << peakMiB() << " MiB (" << before << " MiB with the rows loaded)\n";
    out.flush();
    const std::string n = QStringLiteral("%1 rows").arg(rows).toStdString();
    printFigure(n + ": pages made", pass, "ms");
    printFigure(n + ": PDF written", pdf, "ms");
    printFigure(n + ": rows to PDF", pass + pdf, "ms", "-", NAN, "< 1000 ms");
    printFigure(n + ": peak memory", peakMiB(), "MiB", "with the rows loaded", before);
    return 0;
}
