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
#include "report/band.h"
#include "report/document.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

class TFont;
class TurADODataSet;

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
    Q_MOC_INCLUDE("controls/control.h")
    Q_MOC_INCLUDE("data/dataset.h")
    Q_PROPERTY(TQRPage *Page READ Page)
    Q_PROPERTY(TurADODataSet *DataSet READ DataSet WRITE setDataSet)
    Q_PROPERTY(QString ReportTitle MEMBER m_title)
    // What a PDF of the report says of itself besides its title: who made it
    // and what it covers (the conditions).
    Q_PROPERTY(QString ReportAuthor MEMBER m_author)
    Q_PROPERTY(QString ReportSubject MEMBER m_subject)
    Q_PROPERTY(TFont *Font READ Font)
public:
    explicit TQuickRep(QWidget *parent = nullptr);
    ~TQuickRep() override;
    TQRPage *Page() const { return m_page; }
    TurADODataSet *DataSet() const;
    void setDataSet(TurADODataSet *v);
    TFont *Font() const { return m_font; }
    QString reportTitle() const { return m_title; }
    QString reportAuthor() const { return m_author; }
    QString reportSubject() const { return m_subject; }
    // The name its exports are offered under (ReportOutput::exportFileName):
    // the title and the period of the run, as its form sets it; the title
    // alone until then.
    QString exportName() const;
    void setExportName(const QString &name) { m_exportName = name; }

    QList<TQRBand *> bands() const;
    TQRBand *band(TQRBand::BandKind kind) const;
    // The heading the printed report gives a field's column: of the page
    // header's labels above the detail's text of that field, the lowest.
    // Empty when the detail prints no such field or nothing heads it.
    QString columnCaption(const QString &fieldName) const;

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
    QString m_author;
    QString m_subject;
    QString m_exportName;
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
