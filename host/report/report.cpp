/*
 * Turns report bands into pages of positioned items and paints such pages. A pass goes from pass()
 * to run(), which starts a page, places the detail band once per row and the summary after them,
 * and closes pages through finishPage(). Each band takes two steps in order: prepareBand() raises
 * its events, fixes the label texts and yields the height, then printBand() turns those texts into
 * items. The labels carry the resolved text from one step to the other, and m_y carries the
 * position down the page. Painting needs only the finished items, not the controls.
 */
#include "report/report.h"

#include "controls/controls.h"
#include "data/dataset.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr qreal kPxPerMm = 96.0 / 25.4;

QColor namedColor(const QString &name, const QColor &fallback)
{
    const QColor c = colorFromName(name);
    return c.isValid() ? c : fallback;
}

// Device-independent metrics: the same text measures the same on the
// screen, the printer and in a PDF.
QFont printFont(QFont f)
{
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// The number of pages into the texts that wait for it.
void fillPageCount(ReportPage &page, int pageCount)
{
    const QString count = QString::number(pageCount);
    for (ReportItem &i : page.items)
        if (i.pageCountPending) {
            i.text = i.text.arg(count);
            i.pageCountPending = false;
        }
}

} // namespace

qreal mmToPx(qreal mm)
{
    return mm * kPxPerMm;
}

QStringList ReportPage::texts() const
{
    QStringList out;
    for (const ReportItem &i : items)
        if (i.kind == ReportItem::Text)
            out << i.text;
    return out;
}

// Draws the items in list order, so a later one covers an earlier one. Coordinates are design
// pixels and no scaling is applied here, so the caller's painter must already carry the transform
// to its device.
void paintPage(const ReportPage &page, QPainter &painter)
{
    // State is set per item rather than saved and restored: a PDF pays for
    // every saved state.
    painter.save();
    for (const ReportItem &item : page.items) {
        switch (item.kind) {
        case ReportItem::Text: {
            if (item.background.isValid())
                painter.fillRect(item.rect, item.background);
            // The sides are bits: 1 top, 2 bottom, 4 left, 8 right, so 3 rules above and below and
            // 15 makes a full box.
            if (item.frameSides) {
                painter.setPen(QPen(item.frameColor, item.penWidth));
                const QRectF r = item.rect;
                if (item.frameSides & 1)
                    painter.drawLine(r.topLeft(), r.topRight());
                if (item.frameSides & 2)
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
                if (item.frameSides & 4)
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (item.frameSides & 8)
                    painter.drawLine(r.topRight(), r.bottomRight());
            }
            if (painter.font() != item.font)
                painter.setFont(item.font);
            painter.setPen(item.color);
            if (item.clip) {
                painter.save();
                painter.setClipRect(item.rect, Qt::IntersectClip);
            }
            if (item.singleLine)
                painter.drawText(item.baseline, item.text);
            else
                painter.drawText(item.rect, item.flags, item.text);
            if (item.clip)
                painter.restore();
            break;
        }
        case ReportItem::Rectangle:
        case ReportItem::Ellipse: {
            // A pen of width 0 would still draw a one-pixel cosmetic line in Qt, so zero has to
            // become no pen at all.
            painter.setPen(item.penWidth > 0 ? QPen(item.color, item.penWidth) : QPen(Qt::NoPen));
            painter.setBrush(item.background.isValid() ? QBrush(item.background) : QBrush(Qt::NoBrush));
            if (item.kind == ReportItem::Rectangle)
                painter.drawRect(item.rect);
            else
                painter.drawEllipse(item.rect);
            break;
        }
        case ReportItem::HorizontalLine:
        case ReportItem::VerticalLine: {
            // A line is the bar its pen makes, centred in the box, as wide as
            // the pen whatever the box.
            QRectF bar = item.rect;
            // A pen thinner than half a pixel is drawn at 0.5, so a width of 0 still shows. A box
            // from y 100 to 110 with pen 1 gives a bar from 104.5 to 105.5.
            const qreal w = std::max<qreal>(item.penWidth, 0.5);
            if (item.kind == ReportItem::HorizontalLine)
                bar = QRectF(bar.left(), bar.center().y() - w / 2, bar.width(), w);
            else
                bar = QRectF(bar.center().x() - w / 2, bar.top(), w, bar.height());
            painter.fillRect(bar, item.color);
            break;
        }
        }
    }
    painter.restore();
}

// ---------------------------------------------------------------- properties

void TQRFrame::setColor(const QString &v)
{
    if (colorFromName(v).isValid())
        m_color = v;
}

void TQRPen::setColor(const QString &v)
{
    if (colorFromName(v).isValid())
        m_color = v;
}

void TQRBrush::setColor(const QString &v)
{
    if (colorFromName(v).isValid())
        m_color = v;
}

void TQRPage::setPaperSize(PaperKind v)
{
    // Custom leaves the stored measures alone. The named sizes overwrite Width and Length, so
    // measures of one's own must be set after this property.
    m_paper = v;
    if (v == Letter) {
        m_width = 215.9;
        m_length = 279.4;
    } else if (v == A4) {
        m_width = 210.0;
        m_length = 297.0;
    }
}

QSizeF TQRPage::paperMm() const
{
    // The measures are stored as for portrait and swapped on the way out: landscape A4 gives 297
    // by 210. The margins are not turned with them.
    return m_orientation == poPortrait ? QSizeF(m_width, m_length) : QSizeF(m_length, m_width);
}

// ---------------------------------------------------------------- printables

TQRPrintable::TQRPrintable(QWidget *parent) : QWidget(parent), m_frame(new TQRFrame(this))
{
    // The model is never shown; it only describes what prints.
    setAttribute(Qt::WA_DontShowOnScreen);
    hide();
}

TQRBand *TQRPrintable::band() const
{
    for (QObject *p = parent(); p; p = p->parent())
        if (auto *b = qobject_cast<TQRBand *>(p))
            return b;
    return nullptr;
}

TQRCustomLabel::TQRCustomLabel(QWidget *parent) : TQRPrintable(parent), m_font(new TFont(this)) {}

void TQRCustomLabel::setColor(const QString &v)
{
    if (colorFromName(v).isValid())
        m_color = v;
}

void TQRCustomLabel::setFontColor(const QColor &c)
{
    m_fontColor = c;
}

// A colour set while OnPrint runs wins over the font's own, for that one print: resolveText()
// clears it before raising the event again.
QColor TQRCustomLabel::fontColor() const
{
    return m_fontColor.isValid() ? m_fontColor : m_font->qcolor();
}

int TQRCustomLabel::textFlags() const
{
    int f = Qt::AlignTop;
    switch (m_alignment) {
    case taLeftJustify: f |= Qt::AlignLeft; break;
    case taRightJustify: f |= Qt::AlignRight; break;
    case taCenter: f |= Qt::AlignHCenter; break;
    }
    if (m_wordWrap && !m_autoSize)
        f |= Qt::TextWordWrap;
    return f;
}

// Metrics are kept between calls and rebuilt when the print font differs from the one they were
// made for. The returned reference is good only until the next rebuild.
const QFontMetricsF &TQRCustomLabel::metrics() const
{
    const QFont f = printFont(font());
    if (!m_metrics || f != m_metricsFont) {
        m_metricsFont = f;
        m_metrics = std::make_unique<QFontMetricsF>(f);
    }
    return *m_metrics;
}

// The natural size is the widest line by the number of lines, an empty text counting as one line.
// Wrapping is laid out only when wrapWidth is positive and the widest line exceeds it; 1e6 leaves
// the height practically open.
QSizeF TQRCustomLabel::measure(const QString &text, qreal wrapWidth) const
{
    const QFontMetricsF &fm = metrics();
    qreal w = 0;
    int lines = 0;
    for (QStringView l : QStringView(text).split(QLatin1Char('\n'))) {
        w = std::max(w, fm.horizontalAdvance(l.toString()));
        ++lines;
    }
    if (wrapWidth <= 0 || w <= wrapWidth)
        return {w, fm.height() * lines};
    return fm.boundingRect(QRectF(0, 0, wrapWidth, 1e6), Qt::TextWordWrap, text).size();
}

// Fixes the text for one printing. OnPrint may change the text and font colour, and a mask text,
// when set, replaces whatever came out of it. The result is held so that the height and the item
// use the same text without raising the event twice; printTo() releases it.
void TQRCustomLabel::resolveText()
{
    QString text = contentText();
    m_fontColor = QColor();
    emit OnPrint(this, text);
    if (!m_maskText.isEmpty())
        text = m_maskText;
    m_pendingText = text;
    m_havePending = true;
}

// The box is placed in a band whose corner is at left, top. AlignToBand takes the full band width
// and leaves AutoSize without effect.
QRectF TQRCustomLabel::boxFor(const QString &text, qreal left, qreal top)
{
    QRectF box(left + Left(), top + Top(), Width(), Height());
    const qreal bandWidth = band() && band()->report() ? band()->report()->bandWidth() : Width();
    if (m_alignToBand)
        box = QRectF(left, box.top(), bandWidth, box.height());
    else if (m_autoSize) {
        // Grows or shrinks to its text, keeping the edge (or the centre) that
        // its alignment holds.
        const qreal w = std::ceil(measure(text, 0).width());
        // With a design box from x 100 to 150 and a text 70.2 wide, w is 71: right-aligned it runs
        // from 79 to 150, centred from 89.5 to 160.5, left-aligned from 100 to 171.
        if (m_alignment == taRightJustify)
            box.setLeft(box.right() - w);
        else if (m_alignment == taCenter)
            box = QRectF(box.center().x() - w / 2, box.top(), w, box.height());
        else
            box.setWidth(w);
    }
    // Stretching only adds height, and comes last since the wrapped height depends on the final
    // width.
    if (m_autoStretch && m_wordWrap)
        box.setHeight(std::max(box.height(), measure(text, box.width()).height()));
    return box;
}

qreal TQRCustomLabel::printHeight()
{
    if (!m_havePending)
        resolveText();
    return boxFor(m_pendingText, 0, 0).height();
}

qreal TQRCustomLabel::printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop)
{
    if (!m_havePending)
        resolveText();
    m_havePending = false;
    ReportItem item;
    item.kind = ReportItem::Text;
    item.name = objectName();
    item.text = m_pendingText;
    item.rect = boxFor(item.text, bandLeft, bandTop);
    // This must be the same adjusted font that metrics() measures with, or the widths and baseline
    // computed below would not match the drawing.
    item.font = printFont(font());
    item.color = fontColor();
    item.background = m_transparent ? QColor() : namedColor(m_color, Qt::white);
    item.flags = textFlags();
    item.frameSides = Frame()->sides();
    item.frameColor = namedColor(Frame()->Color(), Qt::black);
    item.penWidth = Frame()->width();
    item.pageCountPending = holdsPageCount() && item.text.contains(QLatin1String("%1"));
    // Clipped only when the text overruns its box, which a PDF pays for.
    const QFontMetricsF &fm = metrics();
    const bool oneLine = !item.text.contains(QLatin1Char('\n'));
    const qreal advance = oneLine ? fm.horizontalAdvance(item.text) : 0;
    // A text that fits on one line gets its baseline now and is painted without layout. One
    // waiting for the page count cannot, as its final width is unknown. The 0.01 absorbs rounding.
    if (oneLine && !item.pageCountPending && advance <= item.rect.width() + 0.01) {
        item.singleLine = true;
        item.clip = fm.height() > item.rect.height() + 0.01;
        qreal x = item.rect.left();
        if (item.flags & Qt::AlignRight)
            x = item.rect.right() - advance;
        else if (item.flags & Qt::AlignHCenter)
            x = item.rect.center().x() - advance / 2;
        item.baseline = QPointF(x, item.rect.top() + fm.ascent());
    } else {
        const QSizeF need = measure(item.text, (item.flags & Qt::TextWordWrap) ? item.rect.width() : 0);
        item.clip = item.pageCountPending || need.width() > item.rect.width() + 0.01 || need.height() > item.rect.height() + 0.01;
    }
    items << item;
    return item.rect.height();
}

TQRLabel::TQRLabel(QWidget *parent) : TQRCustomLabel(parent) {}

TQRDBText::TQRDBText(QWidget *parent) : TQRCustomLabel(parent)
{
    setProperty("AutoSize", false);
}

QString TQRDBText::contentText()
{
    TQuickRep *rep = band() ? band()->report() : nullptr;
    TurADODataSet *ds = rep ? rep->DataSet() : nullptr;
    if (!ds || m_field.isEmpty())
        return QString();
    // The field's display text, as the grid and the batch table show it.
    return ds->fieldByName(m_field)->displayText();
}

TQRSysData::TQRSysData(QWidget *parent) : TQRCustomLabel(parent) {}

bool TQRSysData::holdsPageCount() const
{
    return m_data == qrsPageNumber;
}

QString TQRSysData::contentText()
{
    TQuickRep *rep = band() ? band()->report() : nullptr;
    if (!rep)
        return m_text;
    const QDateTime at = rep->printTime();
    const QLocale c = QLocale::c();
    switch (m_data) {
    case qrsPageNumber: {
        // %1 the page now; a %2 is left for the number of pages, filled in
        // once the pass knows it.
        QString t = m_pageTemplate;
        // The order matters: the other way round, both markers would take the page number. On page
        // 3 of 9, "%1 of %2" becomes "3 of %2", then "3 of %1", and fillPageCount() makes it "3 of
        // 9".
        t.replace(QLatin1String("%1"), QString::number(rep->pageNumber()));
        t.replace(QLatin1String("%2"), QLatin1String("%1"));
        return m_text + t;
    }
    case qrsDate: return m_text + c.toString(at.date(), QStringLiteral("yyyy/MM/dd"));
    case qrsTime: return m_text + c.toString(at.time(), QStringLiteral("hh:mm"));
    case qrsDateTime: return m_text + c.toString(at, QStringLiteral("yyyy/MM/dd hh:mm"));
    case qrsReportTitle: return m_text + rep->reportTitle();
    case qrsDetailNo: return m_text + QString::number(rep->detailNumber());
    case qrsDetailCount: return m_text + QString::number(rep->DataSet() ? rep->DataSet()->recordCount() : 0);
    }
    return m_text;
}

TQRMemo::TQRMemo(QWidget *parent) : TQRCustomLabel(parent)
{
    // Both are needed for wrapping: textFlags() ignores WordWrap while AutoSize is on.
    setProperty("AutoSize", false);
    setProperty("WordWrap", true);
}

TQRShape::TQRShape(QWidget *parent) : TQRPrintable(parent), m_pen(new TQRPen(this)), m_brush(new TQRBrush(this)) {}

qreal TQRShape::printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop)
{
    ReportItem item;
    item.name = objectName();
    item.rect = QRectF(bandLeft + Left(), bandTop + Top(), Width(), Height());
    item.color = namedColor(m_pen->Color(), Qt::black);
    item.penWidth = m_pen->width();
    item.background = m_brush->clear() ? QColor() : namedColor(m_brush->Color(), Qt::white);
    switch (m_shape) {
    case qrsRectangle: item.kind = ReportItem::Rectangle; break;
    case qrsCircle: item.kind = ReportItem::Ellipse; break;
    case qrsHorLine: item.kind = ReportItem::HorizontalLine; break;
    case qrsVertLine: item.kind = ReportItem::VerticalLine; break;
    }
    items << item;
    return item.rect.height();
}

// ---------------------------------------------------------------- bands

TQRBand::TQRBand(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DontShowOnScreen);
    hide();
}

// Only a direct parent counts, so a band must sit immediately in its report; labels in any other
// band find no report and no data set.
TQuickRep *TQRBand::report() const
{
    return qobject_cast<TQuickRep *>(parent());
}

QList<TQRPrintable *> TQRBand::printables() const
{
    QList<TQRPrintable *> out;
    for (QObject *o : children())
        if (auto *p = qobject_cast<TQRPrintable *>(o); p && p->Enabled())
            out << p;
    return out;
}

// The design height is a minimum: a band grows to its lowest control but never shrinks. With a
// height of 20, a memo at top 4 that stretches to 45 makes it 49.
qreal TQRBand::printHeight()
{
    qreal h = m_height;
    for (TQRPrintable *p : printables())
        h = std::max(h, p->Top() + p->printHeight());
    return h;
}

// ---------------------------------------------------------------- report

TQuickRep::TQuickRep(QWidget *parent) : QWidget(parent), m_page(new TQRPage(this)), m_font(new TFont(this))
{
    setAttribute(Qt::WA_DontShowOnScreen);
    hide();
    m_font->setSize(10);
}

TQuickRep::~TQuickRep() = default;

QList<TQRBand *> TQuickRep::bands() const
{
    QList<TQRBand *> out;
    for (QObject *o : children())
        if (auto *b = qobject_cast<TQRBand *>(o))
            out << b;
    return out;
}

TQRBand *TQuickRep::band(TQRBand::BandKind kind) const
{
    for (TQRBand *b : bands())
        if (b->bandType() == kind && b->Enabled())
            return b;
    return nullptr;
}

QDateTime TQuickRep::printTime() const
{
    return m_printTime;
}

// A4 portrait with margins of 10 mm leaves 190 mm, about 718 px. Wide margins can make the result
// zero or negative, which run() checks before placing anything.
qreal TQuickRep::bandWidth() const
{
    return mmToPx(m_page->paperMm().width() - m_page->leftMargin() - m_page->rightMargin());
}

bool TQuickRep::prepare(const Progress &progress)
{
    return pass(Keep::Document, progress);
}

// Event handlers may run through two whole passes here, so the page count holds only if they give
// the same heights in both; totals they gather must start anew in the report's BeforePrint.
bool TQuickRep::prepareInto(const PageSink &sink, const Progress &progress)
{
    m_knownPageCount = 0;
    const bool measure = showsPageCount();
    if (measure) {
        if (!pass(Keep::Measure, progress))
            return false;
        m_knownPageCount = m_pagesMade;
    }
    m_sink = &sink;
    // Progress goes to one pass only, so its counts do not run up twice. The sink is borrowed for
    // the length of this call, hence the reset after it.
    const bool ok = pass(Keep::Sink, measure ? Progress() : progress);
    m_sink = nullptr;
    m_knownPageCount = 0;
    return ok;
}

bool TQuickRep::showsPageCount() const
{
    const QList<TQRSysData *> data = findChildren<TQRSysData *>();
    return std::any_of(data.begin(), data.end(), [](const TQRSysData *d) { return d->printsPageNumber(); });
}

// Clears the state before run() and returns it to idle afterwards, whether the run succeeded or
// not. A failure drops the pages kept, while those already given to a sink stay with it. A cancel
// leaves error() empty; a caught exception leaves its message there.
bool TQuickRep::pass(Keep keep, const Progress &progress)
{
    m_keep = keep;
    m_current = ReportPage();
    m_pagesMade = 0;
    m_document = ReportDocument();
    m_document.paperMm = m_page->paperMm();
    m_error.clear();
    // One moment for the report: a preview and the print made from it show
    // the same date and time.
    if (!m_printTime.isValid())
        m_printTime = QDateTime::currentDateTime();
    bool ok = false;
    try {
        ok = run(progress);
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
    }
    if (!ok)
        m_document.pages.clear();
    m_current = ReportPage();
    m_keep = Keep::Document;
    m_pageNumber = 0;
    m_lastPage = false;
    return ok;
}

bool TQuickRep::run(const Progress &progress)
{
    m_pageNumber = 0;
    m_detailNumber = 0;
    m_lastPage = false;
    bool printReport = true;
    emit BeforePrint(this, printReport);
    // A handler that refuses the report makes the pass succeed with no pages at all.
    if (!printReport)
        return true;

    TQRBand *detail = band(TQRBand::rbDetail);
    TQRBand *summary = band(TQRBand::rbSummary);
    TQRBand *footer = band(TQRBand::rbPageFooter);
    // The lowest y a band may reach: on A4 with a 10 mm margin about 1084.7 px, less the footer.
    // The footer's design height is held free even where its BeforePrint refuses it.
    const qreal bottom = mmToPx(m_page->paperMm().height() - m_page->bottomMargin()) - (footer ? footer->Height() : 0);
    const int rowCount = m_dataSet ? m_dataSet->recordCount() : 0;
    // Margins, header and footer that leave no room would print every band
    // over them, one page per row.
    if (bottom - pageBodyTop() < 1 || bandWidth() < 1) {
        m_error = tr("the margins, page header and page footer leave no room on the page");
        return false;
    }

    // The first page is started before any row, so a data set without rows still gives one page.
    startPage();
    // Puts a band at m_y, on a new page if needed, and answers false only when the pass has to
    // stop. A band refused by its BeforePrint counts as placed and takes no room. The band is
    // prepared before the page break, so moving to the next page does not raise its events again.
    auto place = [&](TQRBand *b) {
        const qreal h = prepareBand(b);
        if (h < 0)
            return true;
        // A band that does not fit goes to a new page; one taller than a whole
        // page is printed and cut at the footer rather than looping on empty
        // pages.
        if (m_y + h > bottom + 1e-6 && m_y > pageBodyTop() + 1e-6) {
            if (!finishPage())
                return false;
            if (progress && !progress(m_pagesMade, m_detailNumber, rowCount))
                return false;
            startPage();
        }
        printBand(b, m_y, bottom);
        m_y += h;
        return true;
    };
    if (detail && m_dataSet) {
        // Opened only when closed, and left open afterwards; first() takes each pass back to the
        // first row, which a second pass depends on.
        if (!m_dataSet->active())
            m_dataSet->open();
        for (m_dataSet->first(); !m_dataSet->eof(); m_dataSet->next()) {
            ++m_detailNumber;
            if (!place(detail))
                return false;
        }
    }
    m_lastPage = true;
    if (summary && !place(summary))
        return false;
    if (!finishPage())
        return false;
    // Only now is the number of pages final. For a sink, finishPage() fills it in from the
    // measuring pass instead.
    if (m_keep == Keep::Document)
        for (ReportPage &p : m_document.pages)
            fillPageCount(p, m_document.pageCount());
    if (progress && !progress(m_pagesMade, m_detailNumber, rowCount))
        return false;
    return true;
}

// Uses the header's design height and raises no events, so it can be asked at any point. With a 10
// mm margin and a header of 60 it gives about 97.8.
qreal TQuickRep::pageBodyTop() const
{
    const TQRBand *header = band(TQRBand::rbPageHeader);
    return mmToPx(m_page->topMargin()) + (header ? header->Height() : 0);
}

// Raises the header's events anew on each page, after m_pageNumber has advanced so that they see
// the new number. The body begins below what the header really took: its stretched height, or
// nothing if it was refused.
void TQuickRep::startPage()
{
    m_current = ReportPage();
    ++m_pageNumber;
    m_y = mmToPx(m_page->topMargin());
    if (TQRBand *header = band(TQRBand::rbPageHeader)) {
        const qreal h = prepareBand(header);
        if (h >= 0) {
            printBand(header, m_y, m_y + h);
            m_y += h;
        }
    }
}

// The footer is placed up from the bottom margin by its design height, whatever m_y is; if its
// texts grow, what passes the margin is cut.
bool TQuickRep::finishPage()
{
    if (TQRBand *footer = band(TQRBand::rbPageFooter)) {
        const qreal h = prepareBand(footer);
        if (h >= 0)
            printBand(footer, mmToPx(m_page->paperMm().height() - m_page->bottomMargin()) - footer->Height(),
                      mmToPx(m_page->paperMm().height() - m_page->bottomMargin()));
    }
    ++m_pagesMade;
    bool ok = true;
    switch (m_keep) {
    case Keep::Document:
        m_document.pages.append(std::move(m_current));
        break;
    case Keep::Measure:
        break;
    case Keep::Sink:
        // A page count is only ever pending where showsPageCount() saw its
        // source, and then the measuring pass has counted the pages.
        if (m_knownPageCount > 0)
            fillPageCount(m_current, m_knownPageCount);
        ok = (*m_sink)(m_current, m_pagesMade, m_knownPageCount);
        break;
    }
    m_current = ReportPage();
    return ok;
}

// Must come before printBand() for the same band. A negative result means that BeforePrint refused
// the band; 0 is a valid height.
qreal TQuickRep::prepareBand(TQRBand *band)
{
    bool print = true;
    emit band->BeforePrint(band, print);
    if (!print)
        return -1;
    const QList<TQRPrintable *> parts = band->printables();
    // All texts are resolved before any height is taken, and unconditionally, so that texts left
    // over from a measuring pass, in which printTo() is not called, are replaced.
    for (TQRPrintable *p : parts)
        if (auto *l = qobject_cast<TQRCustomLabel *>(p))
            l->resolveText();
    return band->printHeight();
}

void TQuickRep::printBand(TQRBand *band, qreal top, qreal limit)
{
    // Heights come from prepareBand(); the items only matter to a page kept.
    if (m_keep == Keep::Measure)
        return;
    QList<ReportItem> &items = m_current.items;
    const qreal left = mmToPx(m_page->leftMargin());
    const qsizetype first = items.size();
    for (TQRPrintable *p : band->printables())
        p->printTo(items, left, top);
    // What lies below the limit is cut off: an item that starts there is
    // dropped, one that crosses it is shortened and clipped. A horizontal
    // line is drawn at its box's middle, so it stays whole or goes by where
    // that middle lies, rather than move up with a shortened box.
    for (qsizetype i = items.size() - 1; i >= first; --i) {
        ReportItem &item = items[i];
        if (item.rect.bottom() <= limit + 1e-6)
            continue;
        const bool below = item.kind == ReportItem::HorizontalLine ? item.rect.center().y() > limit + 1e-6
                                                                    : item.rect.top() >= limit - 1e-6;
        if (below) {
            items.removeAt(i);
            continue;
        }
        if (item.kind == ReportItem::HorizontalLine)
            continue;
        item.rect.setBottom(std::max(item.rect.top(), limit));
        // A single-line text keeps the baseline set from its top, so it is the clip that hides the
        // part below.
        item.clip = true;
    }
}
