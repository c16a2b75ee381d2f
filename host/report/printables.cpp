/*
 * Turns the controls of a report band into drawn items in design pixels. For a text control,
 * resolveText() takes the content from the subclass's contentText(), lets OnPrint change it and
 * holds the result as pending. printHeight() and printTo() both pass that pending text to
 * boxFor(), so the height a band reserves matches the box that is drawn. printTo() then uses the
 * text up, and the next print has to resolve it again. Shapes have no text and go straight from
 * their geometry, pen and brush to one item.
 */
#include "report/printables.h"

#include "controls/controls.h"
#include "data/dataset.h"
#include "report/band.h"
#include "report/quickrep.h"

#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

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

} // namespace

// A name that gives no valid colour is ignored and the former colour stays; the other colour
// setters here do the same.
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

TQRPrintable::TQRPrintable(QWidget *parent) : QWidget(parent), m_frame(new TQRFrame(this))
{
    // The model is never shown; it only describes what prints.
    setAttribute(Qt::WA_DontShowOnScreen);
    // An explicit hide also keeps Qt from showing the control together with its parent.
    hide();
}

// Climbs the parents, so a control nested deeper still finds its band; null when it stands in
// none, which callers must check.
TQRBand *TQRPrintable::band() const
{
    for (QObject *p = parent(); p; p = p->parent())
        if (auto *b = qobject_cast<TQRBand *>(p))
            return b;
    return nullptr;
}

TQRCustomLabel::TQRCustomLabel(QWidget *parent) : TQRPrintable(parent), m_font(new TFont(this))
{
    m_font->setFontOnly(true);
}

void TQRCustomLabel::setColor(const QString &v)
{
    if (colorFromName(v).isValid())
        m_color = v;
}

void TQRCustomLabel::setFontColor(const QColor &c)
{
    m_fontColor = c;
}

// A colour set through setFontColor() wins until resolveText() clears it; otherwise the font's own
// colour applies.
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
    // An auto-sized box takes its width from the text, so there is no fixed width to wrap at and
    // WordWrap is left out.
    if (m_wordWrap && !m_autoSize)
        f |= Qt::TextWordWrap;
    return f;
}

// Building metrics is costly next to comparing fonts, so they are kept until the font differs. The
// reference holds only until a later call finds another font.
const QFontMetricsF &TQRCustomLabel::metrics() const
{
    const QFont f = printFont(font());
    if (!m_metrics || f != m_metricsFont) {
        m_metricsFont = f;
        m_metrics = std::make_unique<QFontMetricsF>(f);
    }
    return *m_metrics;
}

// Without wrapping, the widest line gives the width and the line count the height, so an empty
// text still measures one line high. A wrapWidth of 0 or less means no wrapping.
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

void TQRCustomLabel::resolveText()
{
    QString text = contentText();
    // Cleared before the event, so a colour the handler sets lasts for this print and does not
    // carry over to the next row.
    m_fontColor = QColor();
    emit OnPrint(this, text);
    // Applied after the event, so a handler cannot bring the masked value back into print.
    if (!m_maskText.isEmpty())
        text = m_maskText;
    m_pendingText = text;
    m_havePending = true;
}

QRectF TQRCustomLabel::boxFor(const QString &text, qreal left, qreal top)
{
    QRectF box(left + Left(), top + Top(), Width(), Height());
    const qreal bandWidth = band() && band()->report() ? band()->report()->bandWidth() : Width();
    // The band's width overrides both Left and AutoSize; the text is then placed by its alignment
    // flags within that width.
    if (m_alignToBand)
        box = QRectF(left, box.top(), bandWidth, box.height());
    else if (m_autoSize) {
        // Grows or shrinks to its text, keeping the edge (or the centre) that
        // its alignment holds.
        const qreal w = std::ceil(measure(text, 0).width());
        // The right edge stays put: with Left 100 and Width 65 it lies at 165, so a text 80 wide
        // starts at 85.
        if (m_alignment == taRightJustify)
            box.setLeft(box.right() - w);
        else if (m_alignment == taCenter)
            box = QRectF(box.center().x() - w / 2, box.top(), w, box.height());
        else
            box.setWidth(w);
    }
    // Stretching only ever adds height: a box of 17 whose wrapped text needs 42 becomes 42, while
    // one needing 14 stays at 17.
    if (m_autoStretch && m_wordWrap)
        box.setHeight(std::max(box.height(), measure(text, box.width()).height()));
    return box;
}

qreal TQRCustomLabel::printHeight()
{
    // Resolves only when nothing is pending, so measuring and then printing raises OnPrint once.
    // The origin passed below does not matter, as the height does not depend on position.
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
    item.font = printFont(font());
    item.color = fontColor();
    item.background = m_transparent ? QColor() : namedColor(m_color, Qt::white);
    item.flags = textFlags();
    item.frameSides = Frame()->sides();
    item.frameColor = namedColor(Frame()->Color(), Qt::black);
    item.penWidth = Frame()->width();
    // Only a text that still holds the marker waits for the page count; a template with the page
    // number alone is final now.
    item.pageCountPending = holdsPageCount() && item.text.contains(QLatin1String("%1"));
    // Clipped only when the text overruns its box, which a PDF pays for.
    const QFontMetricsF &fm = metrics();
    const bool oneLine = !item.text.contains(QLatin1Char('\n'));
    const qreal advance = oneLine ? fm.horizontalAdvance(item.text) : 0;
    // A single line that fits gets its baseline worked out here. A text waiting for the page count
    // cannot, since its final width is not yet known; it is always clipped instead. The 0.01
    // absorbs rounding.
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
    // Keeps the designed width, so a column does not change with each row's value. The member is
    // private to the base and has no setter, hence the property.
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
        // The order matters: on page 3, "%1/%2" becomes "3/%2" and then "3/%1", which a count of
        // 12 later completes to "3/12". Swapped, both places would take the page number.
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
    // Both settings are needed, because textFlags() wraps only when AutoSize is off.
    setProperty("AutoSize", false);
    setProperty("WordWrap", true);
}

TQRShape::TQRShape(QWidget *parent) : TQRPrintable(parent), m_pen(new TQRPen(this)), m_brush(new TQRBrush(this)) {}

// The height is the designed one, as shapes never stretch. A clear brush leaves the background
// colour invalid, and lines keep their full box rather than a thin one.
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
