#pragma once

// The banded report engine. A report (TQuickRep) holds bands, bands hold
// printed controls; all of them are created from form layouts like any other
// control and keep their design geometry in pixels at 96 per inch.
//
// A pass (prepare()) raises the events in the order formats rely on: the
// report's BeforePrint once, then per row of the data set the detail band's
// BeforePrint and its controls' OnPrint, then the summary's BeforePrint. It
// pages the bands and records every page as a list of drawn items; nothing of
// a pass depends on the device, so preview, printer and PDF show the same
// pages, and a second pass over the same rows gives them again.
//
// A pass keeps the whole document (prepare(), for the preview, which shows
// its pages) or hands each page on as it is finished and drops it
// (prepareInto(), for a PDF of any number of rows). "Page 3 of 9" needs the
// count before page 1 is handed on: a report that prints it gets a pass
// before that only measures, raising the same events but making no items.
//
// The model never draws itself: paintPage() is the one paint path.

#include "core/reportfw_global.h"

#include "controls/controls.h"
#include "data/dataset.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;
class TQRBand;
class TQuickRep;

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

// Frame lines of a printed control.
class REPORTFW_EXPORT TQRFrame : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(bool DrawTop MEMBER m_top)
    Q_PROPERTY(bool DrawBottom MEMBER m_bottom)
    Q_PROPERTY(bool DrawLeft MEMBER m_left)
    Q_PROPERTY(bool DrawRight MEMBER m_right)
    Q_PROPERTY(int Width MEMBER m_width)
public:
    explicit TQRFrame(QObject *parent) : QObject(parent) {}
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    int sides() const { return (m_top ? 1 : 0) | (m_bottom ? 2 : 0) | (m_left ? 4 : 0) | (m_right ? 8 : 0); }
    int width() const { return m_width; }

private:
    QString m_color = QStringLiteral("clBlack");
    bool m_top = false, m_bottom = false, m_left = false, m_right = false;
    int m_width = 1;
};

// Base of everything a band prints: place and size in design pixels.
class REPORTFW_EXPORT TQRPrintable : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledState)
    Q_PROPERTY(TQRFrame *Frame READ Frame)
public:
    explicit TQRPrintable(QWidget *parent);
    int Left() const { return m_rect.x(); }
    void setLeft(int v) { m_rect.moveLeft(v); }
    int Top() const { return m_rect.y(); }
    void setTop(int v) { m_rect.moveTop(v); }
    int Width() const { return m_rect.width(); }
    void setWidth(int v) { m_rect.setWidth(v); }
    int Height() const { return m_rect.height(); }
    void setHeight(int v) { m_rect.setHeight(v); }
    bool Enabled() const { return m_enabled; }
    void setEnabledState(bool v) { m_enabled = v; }
    TQRFrame *Frame() const { return m_frame; }
    TQRBand *band() const;

    // Items for this control with the band's top at bandTop; the height it
    // takes (more than Height when it stretches).
    virtual qreal printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop) = 0;
    // The height it will take when printed now (before printTo).
    virtual qreal printHeight() { return m_rect.height(); }

private:
    QRect m_rect{0, 0, 65, 17};
    bool m_enabled = true;
    TQRFrame *m_frame;
};

// Labels, data-bound texts, system data and memos: one text in a box.
class REPORTFW_EXPORT TQRCustomLabel : public TQRPrintable
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(TextAlignment Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(bool AlignToBand MEMBER m_alignToBand)
    Q_PROPERTY(bool AutoSize MEMBER m_autoSize)
    Q_PROPERTY(bool AutoStretch MEMBER m_autoStretch)
    Q_PROPERTY(bool WordWrap MEMBER m_wordWrap)
    Q_PROPERTY(bool Transparent MEMBER m_transparent)
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(TFont *Font READ Font)
public:
    enum TextAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TextAlignment)

    explicit TQRCustomLabel(QWidget *parent);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v) { m_caption = v; }
    TextAlignment Alignment() const { return m_alignment; }
    void setAlignment(TextAlignment v) { m_alignment = v; }
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    TFont *Font() const { return m_font; }
    // The font colour a print event may change (black, blue, red...).
    void setFontColor(const QColor &c);
    QColor fontColor() const;

    qreal printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop) override;
    qreal printHeight() override;

    // A text printed in place of the content (a masked cost figure); empty:
    // none.
    void setMaskText(const QString &v) { m_maskText = v; }
    // Resolves the text to print now and raises OnPrint (before printTo).
    void resolveText();
    // Size of a text in this control's font, in design pixels.
    QSizeF measure(const QString &text, qreal wrapWidth) const;

signals:
    // Raised as the control prints: Value is the text about to print, and a
    // handler may change it (and the font colour) for this print alone.
    void OnPrint(QObject *sender, QString &Value);

protected:
    virtual bool holdsPageCount() const { return false; }
    // The text before the print event (the caption, a field's text ...).
    virtual QString contentText() { return m_caption; }
    // Flags for drawing: alignment, word wrap.
    int textFlags() const;

private:
    QRectF boxFor(const QString &text, qreal left, qreal top);
    const QFontMetricsF &metrics() const;
    mutable std::unique_ptr<QFontMetricsF> m_metrics;
    mutable QFont m_metricsFont;
    QString m_caption;
    TextAlignment m_alignment = taLeftJustify;
    bool m_alignToBand = false;
    bool m_autoSize = true;
    bool m_autoStretch = false;
    bool m_wordWrap = false;
    bool m_transparent = true;
    QString m_color = QStringLiteral("clWhite");
    TFont *m_font;
    QColor m_fontColor;
    QString m_maskText;
    QString m_pendingText;
    bool m_havePending = false;
};

class REPORTFW_EXPORT TQRLabel : public TQRCustomLabel
{
    Q_OBJECT
public:
    explicit TQRLabel(QWidget *parent = nullptr);
};

// The display text of a field in the current row of a data set.
class REPORTFW_EXPORT TQRDBText : public TQRCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER m_field)
public:
    explicit TQRDBText(QWidget *parent = nullptr);

protected:
    QString contentText() override;

private:
    QString m_field;
};

// What the report knows while it prints: page numbers, date and time.
class REPORTFW_EXPORT TQRSysData : public TQRCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(SysDataKind Data MEMBER m_data)
    Q_PROPERTY(QString Text MEMBER m_text)
    Q_PROPERTY(QString PageTemplate MEMBER m_pageTemplate)
public:
    // qrsPageNumber prints PageTemplate with %1 the page and %2 the number
    // of pages, known once the pass has ended.
    enum SysDataKind { qrsPageNumber, qrsDate, qrsTime, qrsDateTime, qrsReportTitle, qrsDetailNo, qrsDetailCount };
    Q_ENUM(SysDataKind)
    explicit TQRSysData(QWidget *parent = nullptr);

    // Whether it prints the page number (and so may print the page count).
    bool printsPageNumber() const { return m_data == qrsPageNumber; }

protected:
    QString contentText() override;
    bool holdsPageCount() const override;

private:
    SysDataKind m_data = qrsPageNumber;
    QString m_text;
    QString m_pageTemplate = QStringLiteral("%1");
};

// Lines of text, wrapped to the box.
class REPORTFW_EXPORT TQRMemo : public TQRCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
public:
    explicit TQRMemo(QWidget *parent = nullptr);
    QStringList Lines() const { return m_lines; }
    void setLines(const QStringList &v) { m_lines = v; }

protected:
    QString contentText() override { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
};

class REPORTFW_EXPORT TQRPen : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(int Width MEMBER m_width)
public:
    explicit TQRPen(QObject *parent) : QObject(parent) {}
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    int width() const { return m_width; }

private:
    QString m_color = QStringLiteral("clBlack");
    int m_width = 1;
};

class REPORTFW_EXPORT TQRBrush : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(BrushKind Style MEMBER m_style)
public:
    enum BrushKind { bsSolid, bsClear };
    Q_ENUM(BrushKind)
    explicit TQRBrush(QObject *parent) : QObject(parent) {}
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    bool clear() const { return m_style == bsClear; }

private:
    QString m_color = QStringLiteral("clWhite");
    BrushKind m_style = bsSolid;
};

class REPORTFW_EXPORT TQRShape : public TQRPrintable
{
    Q_OBJECT
    Q_PROPERTY(ShapeKind Shape MEMBER m_shape)
    Q_PROPERTY(TQRPen *Pen READ Pen)
    Q_PROPERTY(TQRBrush *Brush READ Brush)
public:
    enum ShapeKind { qrsRectangle, qrsHorLine, qrsVertLine, qrsCircle };
    Q_ENUM(ShapeKind)
    explicit TQRShape(QWidget *parent = nullptr);
    TQRPen *Pen() const { return m_pen; }
    TQRBrush *Brush() const { return m_brush; }
    qreal printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop) override;

private:
    ShapeKind m_shape = qrsRectangle;
    TQRPen *m_pen;
    TQRBrush *m_brush;
};

class REPORTFW_EXPORT TQRBand : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(BandKind BandType MEMBER m_type)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledState)
public:
    enum BandKind { rbPageHeader, rbDetail, rbSummary, rbPageFooter };
    Q_ENUM(BandKind)
    explicit TQRBand(QWidget *parent = nullptr);
    BandKind bandType() const { return m_type; }
    int Height() const { return m_height; }
    void setHeight(int v) { m_height = v; }
    bool Enabled() const { return m_enabled; }
    void setEnabledState(bool v) { m_enabled = v; }
    TQuickRep *report() const;
    QList<TQRPrintable *> printables() const;

    // The height the band takes now: its own, or more where a control stretches.
    qreal printHeight();

signals:
    void BeforePrint(QObject *sender, bool &PrintBand);

private:
    BandKind m_type = rbDetail;
    int m_height = 20;
    bool m_enabled = true;
};

// Paper and margins in millimetres.
class REPORTFW_EXPORT TQRPage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PaperKind PaperSize READ PaperSize WRITE setPaperSize)
    Q_PROPERTY(double Width MEMBER m_width)
    Q_PROPERTY(double Length MEMBER m_length)
    Q_PROPERTY(double TopMargin MEMBER m_top)
    Q_PROPERTY(double BottomMargin MEMBER m_bottom)
    Q_PROPERTY(double LeftMargin MEMBER m_left)
    Q_PROPERTY(double RightMargin MEMBER m_right)
    Q_PROPERTY(OrientationKind Orientation MEMBER m_orientation)
public:
    enum PaperKind { Letter, A4, Custom };
    Q_ENUM(PaperKind)
    enum OrientationKind { poPortrait, poLandscape };
    Q_ENUM(OrientationKind)
    explicit TQRPage(QObject *parent) : QObject(parent) {}
    PaperKind PaperSize() const { return m_paper; }
    void setPaperSize(PaperKind v);
    // Width and length of the paper as it lies (orientation applied).
    QSizeF paperMm() const;
    double topMargin() const { return m_top; }
    double bottomMargin() const { return m_bottom; }
    double leftMargin() const { return m_left; }
    double rightMargin() const { return m_right; }

private:
    PaperKind m_paper = A4;
    double m_width = 210.0;
    double m_length = 297.0;
    double m_top = 10, m_bottom = 10, m_left = 10, m_right = 10;
    OrientationKind m_orientation = poPortrait;
};

class REPORTFW_EXPORT TQuickRep : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TQRPage *Page READ Page)
    Q_PROPERTY(TurADODataSet *DataSet READ DataSet WRITE setDataSet)
    Q_PROPERTY(QString ReportTitle MEMBER m_title)
    Q_PROPERTY(TFont *Font READ Font)
public:
    explicit TQuickRep(QWidget *parent = nullptr);
    ~TQuickRep() override;
    TQRPage *Page() const { return m_page; }
    TurADODataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TurADODataSet *v) { m_dataSet = v; }
    TFont *Font() const { return m_font; }
    QString reportTitle() const { return m_title; }

    QList<TQRBand *> bands() const;
    TQRBand *band(TQRBand::BandKind kind) const;

    // One pass over the rows. False when it was cancelled (progress answered
    // false) or an event threw; the pages made so far are dropped then and
    // error() says why.
    using Progress = std::function<bool(int pagesDone, int rowsDone, int rowCount)>;
    bool prepare(const Progress &progress = {});
    // A pass that hands each page to sink as soon as it is finished, with its
    // number (from 1) and the number of pages (0 when no page shows it and it
    // is not known yet), and keeps none: document() has no pages after it.
    // The pages are those prepare() makes. Where a page shows the page count,
    // a measuring pass counts the pages first (progress is called in it, else
    // in the one pass). False as prepare(), or when sink answers false (then
    // error() is empty and the sink's owner knows why).
    using PageSink = std::function<bool(const ReportPage &page, int pageNumber, int pageCount)>;
    bool prepareInto(const PageSink &sink, const Progress &progress = {});
    const ReportDocument &document() const { return m_document; }
    QString error() const { return m_error; }

    // While a pass runs: the page being made (from 1), whether it is the
    // report's last page (known from the summary on), and the row being
    // printed (from 1).
    int pageNumber() const { return m_pageNumber; }
    bool onLastPage() const { return m_lastPage; }
    int detailNumber() const { return m_detailNumber; }
    // The moment of the pass, the same on every page of it.
    QDateTime printTime() const;

    // The printable width between the margins, in design pixels.
    qreal bandWidth() const;

signals:
    void BeforePrint(QObject *sender, bool &PrintReport);

private:
    // What a pass does with its pages.
    enum class Keep { Document, Measure, Sink };
    bool pass(Keep keep, const Progress &progress);
    bool run(const Progress &progress);
    bool showsPageCount() const;
    qreal pageBodyTop() const;
    void startPage();
    bool finishPage();
    qreal prepareBand(TQRBand *band);
    // Prints a band's controls with its top at top, cut at limit.
    void printBand(TQRBand *band, qreal top, qreal limit);
    TQRPage *m_page;
    TFont *m_font;
    QPointer<TurADODataSet> m_dataSet;
    QString m_title;
    ReportDocument m_document;
    ReportPage m_current;   // the page being made
    Keep m_keep = Keep::Document;
    const PageSink *m_sink = nullptr;
    int m_knownPageCount = 0;
    int m_pagesMade = 0;
    QString m_error;
    int m_pageNumber = 0;
    int m_detailNumber = 0;
    bool m_lastPage = false;
    qreal m_y = 0;
    QDateTime m_printTime;
};
