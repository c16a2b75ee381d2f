#include "report/quickrep.h"

#include "report/output.h"

#include "controls/controls.h"
#include "data/dataset.h"
#include "report/printables.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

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

void TQRPage::setPaperSize(PaperKind v)
{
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
    return m_orientation == poPortrait ? QSizeF(m_width, m_length) : QSizeF(m_length, m_width);
}

TQuickRep::TQuickRep(QWidget *parent) : QWidget(parent), m_page(new TQRPage(this)), m_font(new TFont(this))
{
    setAttribute(Qt::WA_DontShowOnScreen);
    hide();
    // Never on screen, so its font alone matters; the printed controls that
    // set none inherit it as widgets do.
    m_font->setFontOnly(true);
    m_font->setSize(10);
}

TQuickRep::~TQuickRep() = default;

TurADODataSet *TQuickRep::DataSet() const
{
    return m_dataSet;
}

void TQuickRep::setDataSet(TurADODataSet *v)
{
    m_dataSet = v;
}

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

QString TQuickRep::columnCaption(const QString &fieldName) const
{
    const TQRBand *detail = band(TQRBand::rbDetail);
    const TQRBand *header = band(TQRBand::rbPageHeader);
    if (!detail || !header)
        return QString();
    for (TQRPrintable *p : detail->printables()) {
        auto *text = qobject_cast<TQRDBText *>(p);
        if (!text || text->property("DataField").toString().compare(fieldName, Qt::CaseInsensitive) != 0)
            continue;
        // The heading is the label just above the column: of those the text
        // runs under, the lowest on the header, the widest overlap among equals.
        const int left = text->Left();
        const int right = left + text->Width();
        const TQRLabel *best = nullptr;
        int bestOverlap = 0;
        for (TQRPrintable *h : header->printables()) {
            auto *label = qobject_cast<TQRLabel *>(h);
            if (!label || label->Caption().trimmed().isEmpty())
                continue;
            const int overlap = std::min(right, label->Left() + label->Width()) - std::max(left, label->Left());
            if (overlap <= 0)
                continue;
            if (!best || label->Top() > best->Top() || (label->Top() == best->Top() && overlap > bestOverlap)) {
                best = label;
                bestOverlap = overlap;
            }
        }
        return best ? best->Caption().trimmed() : QString();
    }
    return QString();
}

QDateTime TQuickRep::printTime() const
{
    return m_printTime;
}

qreal TQuickRep::bandWidth() const
{
    return mmToPx(m_page->paperMm().width() - m_page->leftMargin() - m_page->rightMargin());
}

bool TQuickRep::prepare(const Progress &progress)
{
    return pass(Keep::Document, progress);
}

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
    if (!printReport)
        return true;

    TQRBand *detail = band(TQRBand::rbDetail);
    TQRBand *summary = band(TQRBand::rbSummary);
    TQRBand *footer = band(TQRBand::rbPageFooter);
    const qreal bottom = mmToPx(m_page->paperMm().height() - m_page->bottomMargin()) - (footer ? footer->Height() : 0);
    const int rowCount = m_dataSet ? m_dataSet->recordCount() : 0;
    // Margins, header and footer that leave no room would print every band
    // over them, one page per row.
    if (bottom - pageBodyTop() < 1 || bandWidth() < 1) {
        m_error = tr("the margins, page header and page footer leave no room on the page");
        return false;
    }

    startPage();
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
    if (m_keep == Keep::Document)
        for (ReportPage &p : m_document.pages)
            fillPageCount(p, m_document.pageCount());
    if (progress && !progress(m_pagesMade, m_detailNumber, rowCount))
        return false;
    return true;
}

qreal TQuickRep::pageBodyTop() const
{
    const TQRBand *header = band(TQRBand::rbPageHeader);
    return mmToPx(m_page->topMargin()) + (header ? header->Height() : 0);
}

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

qreal TQuickRep::prepareBand(TQRBand *band)
{
    bool print = true;
    emit band->BeforePrint(band, print);
    if (!print)
        return -1;
    const QList<TQRPrintable *> parts = band->printables();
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
        item.clip = true;
    }
}

QString TQuickRep::exportName() const
{
    return m_exportName.isEmpty() ? ReportOutput::exportFileName(m_title) : m_exportName;
}
