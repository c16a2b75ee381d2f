#pragma once

// The framework's chart window: one series of values by label, read from a
// data set, drawn with Qt Charts. Values are printed beside their bars with
// the value field's own text (its OnGetText hook), so a chart shows a number
// exactly as the report's other views do. Bars run horizontally, one row of
// the data set per bar from the top down, each bar as tall as a line of text
// needs, so names stay readable: the window scrolls, and pictures and prints
// grow with the bars. The bars are the first rows only, at most maxBars() (the
// host setting chart/maxBars); a note under them counts the rows not shown,
// and says when the rows just past the cut tie with the last bar shown. So a
// picture stays a size a person can read and a machine can hold, and the time
// to make it stops growing with the rows past the cut.
//
// The same drawing serves the window, PNG and SVG files and the printer.
// A masked value field (TField::isMasked, a cost the user may not see) gives
// bars without value texts on an axis without figures, each bar drawn as its
// part of the largest. Texts are drawn as textForXml leaves them.
//
// Built as its own library, libreportfw_chart, which the framework loads at
// the first chart (ChartView::create); forms and the host see it as a
// ChartView.

#include "chart/chartview.h"
#include "core/reportfw_global.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>

class QChart;
class QChartView;
class QBarCategoryAxis;
class QGraphicsSimpleTextItem;
class QHorizontalBarSeries;
class QPagedPaintDevice;
class QPushButton;
class QPainter;
class QPrinter;
class QValueAxis;
class TurADODataSet;

#if defined(REPORTFW_CHART_LIBRARY)
#  define REPORTFW_CHART_EXPORT Q_DECL_EXPORT
#else
#  define REPORTFW_CHART_EXPORT Q_DECL_IMPORT
#endif

class REPORTFW_CHART_EXPORT TfrmOLAPView : public QDialog, public ChartView
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit TfrmOLAPView(QWidget *owner);
    ~TfrmOLAPView() override;

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &v) override { setWindowTitle(v); }
    QDialog *dialog() override { return this; }
    void setChartSource(TurADODataSet *source) override;

    // The data set SetChart1DSeries reads.
    QPointer<TurADODataSet> ChartSource;

    void SetChartTitle(const QString &title) override;
    // Drawn under the title, smaller; the pictures and prints carry it.
    void SetChartSubtitle(const QString &subtitle) override;
    QString chartSubtitle() const { return m_subtitle; }
    // The value axis' title.
    void SetChartUnit(const QString &unit) override;

    enum SeriesKind { BarSeries = 1 };
    // One series from ChartSource's rows as they are now, in their order: the
    // label field's text names a bar, the value field's number sizes it and
    // its text is printed beside it. Replaces any earlier series. False (with
    // a warning) when a field is missing; the chart is then empty.
    bool SetChart1DSeries(const QString &labelField, const QString &valueField, int kind) override;

    // The most bars drawn; the rows past them are counted in the note. From
    // the session's host settings when the window is made; applies from the
    // next SetChart1DSeries.
    int maxBars() const { return m_maxBars; }
    void setMaxBars(int bars);
    // The note under the bars, in the user's language; empty when every row
    // has its bar.
    QString note() const { return m_note; }
    // Rows of the source without a bar, and how many of them tie with the
    // last bar shown (the rows just past the cut with its value).
    int rowsNotShown() const { return m_notShown; }
    int tiesNotShown() const { return m_tiesNotShown; }

    QString chartTitle() const;
    QString chartUnit() const { return m_unit; }
    // What the series shows, bar by bar from the top (the shown rows only).
    QStringList barLabels() const;
    // The values as drawn: parts of the largest when the values are masked.
    QList<double> barValues() const;
    QStringList valueTexts() const;
    QChart *chart() const { return m_chart; }

    void setParetoView(bool on) override;
    bool paretoView() const { return m_pareto; }

    // The second bar beside each: the value of the row with the same key
    // (the source's first field) in the compared period, 0 for a row that
    // period has none of. Redraws the series in place.
    bool setComparison(ComparePeriod kind, QString *error, bool *unavailable) override;
    ComparePeriod comparison() const { return m_compareKind; }
    // The compared values, bar by bar from the top (as drawn: parts of the
    // largest when the values are masked); empty without a comparison.
    QList<double> previousValues() const { return m_previous; }
    // The cumulative shares the Pareto line draws, bar by bar from the top, in
    // percent of all the source's rows (the bars not drawn counted too);
    // empty outside the Pareto view.
    QList<double> cumulativeShares() const { return m_cumulative; }
    // Where the Pareto view's marker stands, in percent.
    double paretoMarker() const { return m_marker; }

    // The size, in pixels, at which every bar gets a line of text.
    QSize pictureSize() const;
    // Draws the chart at pictureSize() scaled into target, or only the part
    // source (in picture pixels) of it.
    void paint(QPainter *painter, const QRectF &target, const QRectF &source = QRectF());

    // The picture as PNG or SVG. The file appears whole or not at all; false
    // with error set.
    bool savePng(const QString &file, QString *error) override;
    bool saveSvg(const QString &file, QString *error) override;
    bool writePng(QIODevice *device, QString *error) override;
    bool writeSvg(QIODevice *device, QString *error) override;
    // Prints on a printer set up by the caller: the width of the page, and as
    // many pages down as the rows need. A printer that prints to a PDF file
    // gets the file whole or not at all. False with error set.
    bool print(QPrinter *printer, QString *error = nullptr);

public slots:
    // The window's commands: a file or print dialog through the session's
    // interaction, then the output; a failure is shown as a message. Saving
    // needs the signed-in user's export right, printing the print right:
    // without them the buttons are disabled and the commands do nothing.
    void savePngWithDialog();
    void saveSvgWithDialog();
    void printWithDialog();

private:
    // The encoded pictures; false with *error set.
    bool pngBytes(QByteArray *bytes, QString *error);
    bool svgBytes(QByteArray *bytes, QString *error);
    struct Bar
    {
        QString label;
        double value = 0;
        QString text;
    };
    void clearSeries();
    void showTitle();
    void placeValueTexts();
    // Lays the chart out at size now, not at the next event loop.
    void layoutChart(const QSizeF &size);
    void fitView();
    bool printPages(QPainter &p, QPagedPaintDevice *device, const QRectF &page);
    int execDialog(QDialog *dialog);
    QString askFile(const QString &filter, const QString &suffix);
    void reportFailure(const QString &file, const QString &error);

    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QHorizontalBarSeries *m_series = nullptr;
    QBarCategoryAxis *m_labelAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    QValueAxis *m_shareAxis = nullptr;
    // The Pareto view, and the series it redraws.
    bool m_pareto = false;
    double m_marker = 80;
    QList<double> m_cumulative;
    QString m_labelField;
    QString m_valueField;
    int m_kind = 0;
    QPushButton *m_paretoButton = nullptr;
    class QComboBox *m_compareBox = nullptr;
    ComparePeriod m_compareKind = ComparePeriod::None;
    QHash<QString, double> m_compareByKey;   // the compared period's values by key
    QList<double> m_previous;
    QList<Bar> m_bars;
    QList<QGraphicsSimpleTextItem *> m_texts;
    QGraphicsSimpleTextItem *m_noteItem = nullptr;
    QMargins m_margins;
    QString m_note;
    int m_notShown = 0;
    int m_tiesNotShown = 0;
    int m_maxBars;
    QString m_unit;
    QString m_title;
    QString m_subtitle;
    bool m_mayPrint = true;
    bool m_maySave = true;
};
