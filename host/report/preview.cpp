/*
 * Shows a report's finished pages in a window with paging, zoom and search, and runs printing and
 * export with their dialogs. Page, zoom and find state live in TQRPreview; whatever changes them
 * ends in updateView(), which alone hands them to the PreviewPage, the page box and the status
 * line. scale() is shared by sizing, painting and scrolling, so the three agree. Printing and
 * export go to ReportOutput with the report's document, while a ReportProgress shows how far they
 * are and passes a cancel back as false.
 */
#include "report/preview.h"

#include "controls/control.h"
#include "core/messagecodes.h"
#include "report/output.h"
#include "session/session.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

// One page drawn at the preview's scale, the found text marked.
class PreviewPage : public QWidget
{
public:
    explicit PreviewPage(TQRPreview *preview) : QWidget(nullptr), m_preview(preview) {}
    // Points into the report's document and is not owned. updateView() must set it again before
    // the next paint if the document's pages are replaced.
    const ReportPage *page = nullptr;
    QSizeF paperPx;
    int marked = -1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!page)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const qreal s = m_preview->scale();
        p.scale(s, s);
        paintPage(*page, p);
        // Drawn after the page and half transparent, so the text stays readable under the mark.
        // The painter is still scaled, so the item's own rectangle fits; dividing the pen by the
        // scale keeps it 1.5 pixels wide on screen: at 0.5 it is 3 design pixels.
        if (marked >= 0 && marked < page->items.size()) {
            p.setPen(QPen(QColor(255, 140, 0), 1.5 / s));
            p.setBrush(QColor(255, 200, 0, 70));
            p.drawRect(page->items.at(marked).rect.adjusted(-1, -1, 1, 1));
        }
    }

private:
    TQRPreview *m_preview;
};

TQRPreview::TQRPreview(TQuickRep *report, QWidget *parent)
    : QDialog(parent), m_report(report), m_scroll(new QScrollArea(this)), m_view(new PreviewPage(this)),
      m_pageBox(new QSpinBox(this)), m_status(new QLabel(this)), m_note(new QLabel(this)), m_zoomBox(new QComboBox(this)),
      m_findText(new QLineEdit(this))
{
    setWindowTitle(tr("Preview") + QStringLiteral(" - ") + report->reportTitle());
    // Where an export went is said here too (ReportOutput::tellSaved).
    m_status->setObjectName(QStringLiteral("statusLine"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    bar->addAction(tr("First"), this, &TQRPreview::firstPage);
    bar->addAction(tr("Previous"), this, &TQRPreview::priorPage);
    bar->addWidget(m_pageBox);
    bar->addAction(tr("Next"), this, &TQRPreview::nextPage);
    bar->addAction(tr("Last"), this, &TQRPreview::lastPage);
    bar->addSeparator();
    m_zoomBox->addItem(tr("Fit width"));
    m_zoomBox->addItem(tr("Whole page"));
    // The percentage is kept as item data, which the zoom handler below reads back; the two
    // fitting modes are known by their index.
    for (int pc : {50, 75, 100, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(pc), pc);
    bar->addWidget(m_zoomBox);
    bar->addSeparator();
    m_findText->setPlaceholderText(tr("Find"));
    m_findText->setMaximumWidth(160);
    bar->addWidget(m_findText);
    bar->addAction(tr("Find next"), this, [this] { findNext(m_findText->text()); });
    bar->addSeparator();
    m_printAction = bar->addAction(tr("Print"), this, &TQRPreview::printReport);
    m_exportAction = bar->addAction(tr("Export PDF"), this, qOverload<>(&TQRPreview::exportPdf));
    bar->addAction(tr("Close"), this, &QDialog::accept);
    layout->addWidget(bar);
    m_note->setObjectName(QStringLiteral("previewNote"));
    m_note->setWordWrap(true);
    m_note->setMargin(6);
    m_note->setStyleSheet(QStringLiteral("QLabel { background: #fff4ce; color: #3d2e00; }"));
    m_note->hide();
    layout->addWidget(m_note);
    // The scroll area takes ownership of the page, which was made without a parent. It does not
    // resize the page itself, so the size set in updateView() holds.
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    layout->addWidget(m_scroll, 1);
    m_status->setObjectName(QStringLiteral("previewStatus"));
    layout->addWidget(m_status);
    // The page follows the room it is shown in, which the scroll area learns
    // only when laid out and shown, after the window's own resize.
    m_scroll->viewport()->installEventFilter(this);
    // Set before the signal is connected, since the new minimum moves the box from 0 to 1 and
    // would call showPage() during construction. An empty document keeps a range of 1 to 1.
    m_pageBox->setRange(1, std::max(1, pageCount()));
    connect(m_pageBox, &QSpinBox::valueChanged, this, &TQRPreview::showPage);
    // Connected after the entries are in, because adding the first one already changes the current
    // index.
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i == 0)
            setZoom(FitWidth);
        else if (i == 1)
            setZoom(WholePage);
        else
            setZoom(Percent, m_zoomBox->itemData(i).toInt());
    });
    connect(m_findText, &QLineEdit::returnPressed, this, [this] { findNext(m_findText->text()); });
    // A page high where the screen allows: a laptop's 768 lines must still
    // show the toolbar and the status line.
    resize(sizeOnScreen(this, QSize(900, 1000)));
    // The window is not shown yet, so its resize event is still to come; this gives the view a
    // first state.
    updateView();
}

TQRPreview::~TQRPreview() = default;

void TQRPreview::setNote(const QString &note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

QString TQRPreview::note() const
{
    return m_note->text();
}

void TQRPreview::showPage(int page)
{
    // Of 5 pages, 9 becomes 5 and 0 becomes 1; an empty document stays at 1.
    const int p = std::clamp(page, 1, std::max(1, pageCount()));
    // A find belongs to its page as an item index, so it is dropped when the page changes and kept
    // when the same page is asked for again.
    if (p != m_page) {
        m_found = -1;
        m_findNote.clear();
    }
    m_page = p;
    updateView();
}

void TQRPreview::setZoom(ZoomMode mode, int percent)
{
    m_zoomMode = mode;
    // scale() uses the percentage only in Percent mode.
    m_percent = std::clamp(percent, 10, 800);
    updateView();
}

qreal TQRPreview::scale() const
{
    const QSizeF paper(mmToPx(m_report->document().paperMm.width()), mmToPx(m_report->document().paperMm.height()));
    // A paper without width or height would divide by zero below.
    if (paper.isEmpty())
        return 1.0;
    // With a viewport of 816 x 566 the room is 800 x 550. A paper of 800 x 1100 design pixels then
    // gets 1.0 for the width and 0.5 for the whole page. The floor of 0.1 keeps the scale positive
    // when the room is tiny or negative.
    const QSize room = m_scroll->viewport()->size() - QSize(16, 16);
    switch (m_zoomMode) {
    case FitWidth: return std::max(0.1, room.width() / paper.width());
    case WholePage: return std::max(0.1, std::min(room.width() / paper.width(), room.height() / paper.height()));
    case Percent: break;
    }
    return m_percent / 100.0;
}

void TQRPreview::updateView()
{
    // The page's new size can add or take away a scroll bar, which resizes
    // the room again: that once is let be, not followed round.
    if (m_updating)
        return;
    // Set back on leaving, however the function ends.
    const QScopedValueRollback guard(m_updating, true);
    const ReportDocument &doc = m_report->document();
    // Relies on m_page being within 1..pageCount(), as showPage() and findNext() leave it.
    m_view->page = doc.pageCount() > 0 ? &doc.pages.at(m_page - 1) : nullptr;
    m_view->marked = m_found;
    const qreal s = scale();
    m_view->resize(int(mmToPx(doc.paperMm.width()) * s), int(mmToPx(doc.paperMm.height()) * s));
    // Asked for explicitly: a page of the same size as the last would not be repainted by the
    // resize.
    m_view->update();
    // Without the blocker, setValue() would call showPage() again through valueChanged.
    const QSignalBlocker block(m_pageBox);
    m_pageBox->setValue(m_page);
    const QString page = tr("Page %1 of %2").arg(m_page).arg(doc.pageCount());
    m_status->setText(m_findNote.isEmpty() ? page : page + QStringLiteral("    ") + m_findNote);
}

void TQRPreview::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    updateView();
}

bool TQRPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Only watched here, and passed on below so the viewport still handles its own resize.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        updateView();
    return QDialog::eventFilter(watched, event);
}

bool TQRPreview::findNext(const QString &what)
{
    const ReportDocument &doc = m_report->document();
    // What was found before is let go: a mark left standing would read as
    // the answer to this search.
    const int after = m_found;
    m_found = -1;
    m_findNote.clear();
    if (what.isEmpty() || doc.pageCount() == 0) {
        updateView();
        return false;
    }
    // From just after the last find, round the document once.
    int page = m_page - 1, item = after + 1;
    // One round more than there are pages: the last comes back to the starting page from its first
    // item. From item 4 on page 2 of 3 the order is page 2 from item 5, page 3, page 1, then page
    // 2 from item 0, so a single match is found again.
    for (int n = 0; n <= doc.pageCount(); ++n) {
        const QList<ReportItem> &items = doc.pages.at(page).items;
        for (; item < items.size(); ++item)
            if (items.at(item).kind == ReportItem::Text && items.at(item).text.contains(what, Qt::CaseInsensitive)) {
                // Set directly, as showPage() would drop the find on a change of page.
                m_page = page + 1;
                m_found = item;
                updateView();
                const qreal s = scale();
                // Only after updateView(), when the view has its new size. The position is in view
                // pixels, hence the scale.
                m_scroll->ensureVisible(int(items.at(item).rect.center().x() * s), int(items.at(item).rect.center().y() * s));
                return true;
            }
        page = (page + 1) % doc.pageCount();
        item = 0;
    }
    m_findNote = tr("\"%1\" was not found.").arg(what);
    updateView();
    return false;
}

int TQRPreview::exec(QWidget *parent, QDialog *dialog)
{
    // With a session, its interaction runs the dialog and gives the answer; the dialog runs itself
    // only without one.
    if (Session *s = Session::of(parent))
        return s->interaction().execModal(dialog);
    return dialog->exec();
}

void TQRPreview::allowCommands(bool print, bool exportPdf)
{
    m_printAction->setEnabled(print);
    m_exportAction->setEnabled(exportPdf);
}

bool TQRPreview::printReport()
{
    // A disabled action is not triggered; a call from elsewhere keeps to it too.
    return m_printAction->isEnabled() && printWithDialog(m_report, this, m_page);
}

bool TQRPreview::exportPdf()
{
    return m_exportAction->isEnabled() && exportWithDialog(m_report, this);
}

bool TQRPreview::printWithDialog(TQuickRep *report, QWidget *parent, int currentPage)
{
    const int pages = report->document().pageCount();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report->reportTitle());
    // Has to come before the print dialog is made, as it may change the printer the dialog starts
    // from.
    ReportOutput::offerPdfWithoutPrinter(&printer, parent, report->reportTitle());
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, std::max(1, pages));
    // PrintToFile keeps "Print to File (PDF)" among the printers: without a
    // printer it is the one there is.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                      | QAbstractPrintDialog::PrintCollateCopies
                      | QAbstractPrintDialog::PrintCurrentPage | QAbstractPrintDialog::PrintShowPageSize);
    if (exec(parent, &dialog) != QDialog::Accepted)
        return false;
    // 0 and 0 stand for the whole document in ReportOutput::print(); the dialog's choice is read
    // back from the printer.
    int first = 0, last = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage();
        last = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = currentPage;
    }
    ReportProgress progress(parent);
    QString error;
    if (ReportOutput::print(report->document(), &printer, first, last, progress.writing(), &error,
                            ReportOutput::documentInfo(report)))
        return true;
    // A cancel was the user's own wish, so no error message follows it.
    if (progress.cancelled())
        return false;
    // The message names what was written to: the file when printing to PDF, else the printer.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    if (Session *s = Session::of(parent))
        s->message(parent, MessageCode::OutputNotWritten, {toFile ? printer.outputFileName() : printer.printerName(), error},
                   Interaction::Error);
    return false;
}

bool TQRPreview::exportWithDialog(TQuickRep *report, QWidget *parent)
{
    const QString file = ReportOutput::askSaveFile(parent, QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"),
                                                   report->exportName());
    if (file.isEmpty())
        return false;
    QString error;
    ReportProgress progress(parent);
    if (ReportOutput::writePdf(report->document(), file, &error, ReportOutput::documentInfo(report), progress.writing())) {
        ReportOutput::tellSaved(parent, file);
        return true;
    }
    if (progress.cancelled())
        return false;
    if (Session *s = Session::of(parent))
        s->message(parent, MessageCode::OutputNotWritten, {file, error}, Interaction::Error);
    return false;
}

// Works without dialog, progress or message; the caller gets the outcome from the answer and
// error.
bool TQRPreview::exportPdf(const QString &file, QString *error)
{
    return ReportOutput::writePdf(m_report->document(), file, error, ReportOutput::documentInfo(m_report));
}

ReportProgress::ReportProgress(QWidget *parent) : m_dialog(std::make_unique<QProgressDialog>(parent))
{
    // For a modal progress dialog setValue() also processes events, which is how a click on Cancel
    // arrives while pages are being made.
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
    m_dialog->setCancelButtonText(QCoreApplication::translate("ReportProgress", "Cancel"));
    // By default a full bar resets and closes the dialog, yet the count can start again, as it
    // does for each copy printed.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

ReportProgress::~ReportProgress() = default;

bool ReportProgress::cancelled() const
{
    return m_dialog->wasCanceled();
}

TQuickRep::Progress ReportProgress::making()
{
    // The function holds this object, so the ReportProgress must outlive the pass it is given to.
    return [this](int pages, int rows, int rowCount) {
        m_dialog->setLabelText(QCoreApplication::translate("ReportProgress", "Making page %1 ...").arg(pages));
        // At least 1, since a maximum of 0 would show a busy bar without an end. Rows beyond the
        // count are capped: 120 of 100 shows 100.
        m_dialog->setMaximum(std::max(1, rowCount));
        m_dialog->setValue(std::min(rows, std::max(1, rowCount)));
        return !m_dialog->wasCanceled();
    };
}

ReportOutput::PageProgress ReportProgress::writing()
{
    return [this](int done, int count) {
        m_dialog->setLabelText(QCoreApplication::translate("ReportProgress", "Page %1 of %2 ...").arg(done).arg(count));
        m_dialog->setMaximum(std::max(1, count));
        m_dialog->setValue(done);
        // Read after setValue(), so a click handled there stops the work at this page.
        return !m_dialog->wasCanceled();
    };
}
