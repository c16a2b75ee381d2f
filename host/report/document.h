#pragma once

// The report's document model and its one paint path. A pass of the engine
// (TQuickRep, report/quickrep.h) records every page as a list of drawn items;
// nothing of it depends on the device, so preview, printer and PDF show the
// same pages. The model never draws itself: paintPage() is the one paint path.

#include "core/reportfw_global.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

// One drawn thing of a page, in design pixels from the paper's top-left.
struct REPORTFW_EXPORT ReportItem
{
    enum Kind { Text, Rectangle, HorizontalLine, VerticalLine, Ellipse };
    Kind kind = Text;
    QString name;        // the control it came from
    QRectF rect;
    QString text;
    QFont font;
    QColor color;        // text colour, or the pen of a shape
    QColor background;   // invalid: transparent
    int flags = 0;       // Qt alignment and word-wrap flags
    qreal penWidth = 0;  // shapes; frame lines of texts
    QColor frameColor;
    int frameSides = 0;  // bit 1 top, 2 bottom, 4 left, 8 right
    bool clip = true;
    bool pageCountPending = false; // the text holds %1 for the number of pages
    // A text on one line that fits its box is drawn from its baseline
    // point, without laying it out again on every device.
    bool singleLine = false;
    QPointF baseline;
};

struct REPORTFW_EXPORT ReportPage
{
    QList<ReportItem> items;
    // The texts of the page in drawing order, for finding and tests.
    QStringList texts() const;
};

// The finished pages of a pass.
struct REPORTFW_EXPORT ReportDocument
{
    QSizeF paperMm;
    QList<ReportPage> pages;
    int pageCount() const { return int(pages.size()); }
};

// Millimetres in design pixels.
REPORTFW_EXPORT qreal mmToPx(qreal mm);

// Draws a page with the painter's coordinates in design pixels from the
// paper's top-left corner (the device sets the scale).
REPORTFW_EXPORT void paintPage(const ReportPage &page, QPainter &painter);
