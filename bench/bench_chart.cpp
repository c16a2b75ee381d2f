// The chart of 1,000, 10,000 and 100,000 salespeople: the series built from
// the data set, and the picture written as PNG and as SVG, with the picture's
// size and the peak memory. The chart draws at most its limit of bars (200 by
// default), so past it these stay flat while the rows grow; what grows is the
// data set itself. Each size runs in a process of its own, for its own peak
// memory. Prints figures; not a test.
//
// usage: bench_chart [rows [rounds]]   (no rows: every size in turn)

#include "figure.h"
#include "peakmemory.h"

#include "chart/olapview.h"
#include "data/dataset.h"

#include <QApplication>
#include <QProcess>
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
    if (argc < 2) {
        for (const char *rows : {"1000", "10000", "100000"}) {
            const int code = QProcess::execute(QCoreApplication::applicationFilePath(), {QString::fromLatin1(rows)});
            if (code != 0)
                return code == -2 ? 1 : code;
        }
        return 0;
    }
    const int rows = std::max(1, atoi(argv[1]));
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;

    TurADODataSet data;
    QString text = QStringLiteral("REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S20\tKEA025A:F\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("S%1\t业务员%1\t%2\n").arg(i, 6, 10, QLatin1Char('0')).arg(9'000'000.0 - i * 73.137, 0, 'f', 2);
    QElapsedTimer loading;
    loading.start();
    data.LoadFromString(text);
    const double loadMs = loading.nsecsElapsed() / 1e6;
    text.clear();
    const double loaded = peakMiB();

    QTextStream out(stdout);
    double best[3] = {1e9, 1e9, 1e9};
    qint64 pngBytes = 0, svgBytes = 0;
    QSize size;
    int bars = 0;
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
        bars = int(view.barLabels().size());
    }
    out << "chart of " << rows << " rows (" << bars << " bars), best of " << rounds << " rounds\n";
    out << "  rows loaded    " << QString::number(loadMs, 'f', 1) << " ms\n";
    out << "  series built   " << QString::number(best[0], 'f', 1) << " ms\n";
    out << "  PNG written    " << QString::number(best[1], 'f', 1) << " ms  (" << size.width() << "x" << size.height()
        << " px, " << pngBytes / 1024 << " KiB)\n";
    out << "  SVG written    " << QString::number(best[2], 'f', 1) << " ms  (" << svgBytes / 1024 << " KiB)\n";
    out << "  peak memory    " << QString::number(peakMiB(), 'f', 1) << " MiB (" << QString::number(loaded, 'f', 1)
        << " MiB with the rows loaded)\n";
    out.flush();
    const std::string n = QStringLiteral("%1 salespeople").arg(rows).toStdString();
    printFigure(n + ": rows loaded (the data set, not the chart)", loadMs, "ms");
    printFigure(n + ": series built", best[0], "ms");
    printFigure(n + ": PNG written", best[1], "ms");
    printFigure(n + ": SVG written", best[2], "ms", "PNG written", best[1]);
    printFigure(n + ": picture height", size.height(), "px", "-", NAN,
                QStringLiteral("%1 bars, the rest in the note").arg(bars).toStdString());
    printFigure(n + ": peak memory", peakMiB(), "MiB", "with the rows loaded", loaded);
    return 0;
}
