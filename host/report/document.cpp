#include "report/document.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr qreal kPxPerMm = 96.0 / 25.4;

// A text that overruns its box, laid out as the device lays it out (its
// lines are a little closer on a PDF than on the screen) and drawn only as
// far as its lines fit the box whole: the top of a line cut off at the
// bottom would show as a sliver under the last. The first line is drawn
// even where the box is lower than it.
void drawWholeLines(QPainter &painter, const ReportItem &item)
{
    QString text = item.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, item.font, painter.device());
    QTextOption option(Qt::Alignment(item.flags) & Qt::AlignHorizontal_Mask);
    option.setWrapMode((item.flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    // One leading between lines, as QPainter::drawText spaces them.
    const qreal leading = QFontMetricsF(item.font, painter.device()).leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(item.rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i > 0 && line.y() + line.height() > item.rect.height() + 0.01)
            break;
        line.draw(&painter, item.rect.topLeft());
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
            else if (item.clip)
                drawWholeLines(painter, item);
            else
                painter.drawText(item.rect, item.flags, item.text);
            if (item.clip)
                painter.restore();
            break;
        }
        case ReportItem::Rectangle:
        case ReportItem::Ellipse: {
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
