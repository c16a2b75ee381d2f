// The chart of 1,000 salespeople: the series built from the data set, and the
// picture written as PNG and as SVG, with the picture's size and the peak
// memory. Prints figures; not a test.

#include "figure.h"
#include "peakmemory.h"

#include "chart/olapview.h"
#include "data/dataset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;

    TurADODataSet data;
    QString text = QStringLiteral("REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S20\tKEA025A:F\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("S%1\t业务员%1\t%2\n").arg(i, 5, 10, QLatin1Char('0')).arg(9'000'000.0 - i * 731.37, 0, 'f', 2);
    data.LoadFromString(text);

    QTextStream out(stdout);
    double best[3] = {1e9, 1e9, 1e9};
    qint64 pngBytes = 0, svgBytes = 0;
    QSize size;
    for (int round = 0; round < rounds; ++round) {
        TfrmOLAPView view(nullptr);
        view.SetChartTitle(QStringLiteral("业务销售分析图(汇总)"));
        view.SetChartUnit(QStringLiteral("销售金额(元)"));
        view.ChartSource = &data;
        QElapsedTimer t;
        t.start();
        view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1);
        best[0] = std::min(best[0], t.nsecsElapsed() / 1e6);
        QString error;
        const QString png = dir.filePath(QStringLiteral("chart.png"));
        const QString svg = dir.filePath(QStringLiteral("chart.svg"));
        t.restart();
        if (!view.savePng(png, &error)) {
            out << "PNG not written: " << error << '\n';
            return 1;
        }
        best[1] = std::min(best[1], t.nsecsElapsed() / 1e6);
        t.restart();
        if (!view.saveSvg(svg, &error)) {
            out << "SVG not written: " << error << '\n';
            return 1;
        }
        best[2] = std::min(best[2], t.nsecsElapsed() / 1e6);
        pngBytes = QFileInfo(png).size();
        svgBytes = QFileInfo(svg).size();
        size = view.pictureSize();
    }
    out << "chart of " << rows << " rows, best of " << rounds << " rounds\n";
    out << "  series built   " << QString::number(best[0], 'f', 1) << " ms\n";
    out << "  PNG written    " << QString::number(best[1], 'f', 1) << " ms  (" << size.width() << "x" << size.height()
        << " px, " << pngBytes / 1024 << " KiB)\n";
    out << "  SVG written    " << QString::number(best[2], 'f', 1) << " ms  (" << svgBytes / 1024 << " KiB)\n";
    out << "  peak memory    " << QString::number(peakMiB(), 'f', 1) << " MiB\n";
    out.flush();
    const std::string n = QStringLiteral("%1 salespeople").arg(rows).toStdString();
    printFigure(n + ": series built", best[0], "ms");
    printFigure(n + ": PNG written", best[1], "ms");
    printFigure(n + ": SVG written", best[2], "ms", "PNG written", best[1]);
    printFigure(n + ": peak memory", peakMiB(), "MiB");
    return 0;
}
