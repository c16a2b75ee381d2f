#pragma once

// What the forms and the host need of the chart window, without Qt Charts:
// the window itself (TfrmOLAPView, chart/olapview.h) lives in its own library,
// libreportfw_chart, loaded when the first chart is made. A run that draws no
// chart (most do not) never loads Qt Charts, Qt SVG or OpenGL.

#include "core/reportfw_global.h"
#include "core/compareperiod.h"

#include <QString>

class QDialog;
class QIODevice;
class QWidget;
class TurADODataSet;

class REPORTFW_EXPORT ChartView
{
public:
    virtual ~ChartView();

    // The window, to show or hand to the interaction.
    virtual QDialog *dialog() = 0;
    virtual void setCaption(const QString &caption) = 0;
    virtual void SetChartTitle(const QString &title) = 0;
    // A line under the title saying what the chart covers (the period).
    virtual void SetChartSubtitle(const QString &subtitle) = 0;
    // The value axis' title.
    virtual void SetChartUnit(const QString &unit) = 0;
    // The data set SetChart1DSeries reads.
    virtual void setChartSource(TurADODataSet *source) = 0;
    // One series from the source's rows; see TfrmOLAPView.
    virtual bool SetChart1DSeries(const QString &labelField, const QString &valueField, int kind) = 0;
    // The Pareto view: the bars, and over them each bar's cumulative share of
    // all the rows' total as a line on a second axis in percent, with a
    // marker at the A limit (host setting grid/classALimit, 80 %). Redraws
    // the series in place.
    virtual void setParetoView(bool on) = 0;
    // Beside each bar a second one, the value of the same label's row in
    // another period (the owner condition form's compareChart for the
    // chart's conditions); None takes it off. False with the reason in
    // *error, *unavailable telling a run with no period to shift.
    virtual bool setComparison(ComparePeriod kind, QString *error, bool *unavailable) = 0;
    // The picture as PNG or SVG, whole or not at all; false with error set.
    virtual bool savePng(const QString &file, QString *error) = 0;
    virtual bool saveSvg(const QString &file, QString *error) = 0;
    // The same pictures written to an open device (a buffer, a socket).
    virtual bool writePng(QIODevice *device, QString *error) = 0;
    virtual bool writeSvg(QIODevice *device, QString *error) = 0;

    // A new chart window owned by owner, from the chart library (loaded now
    // if it is not yet). Null with the reason in *error when the library
    // cannot be loaded.
    static ChartView *create(QWidget *owner, QString *error);
    // The chart window a dialog is, or null.
    static ChartView *of(QDialog *dialog);
};
