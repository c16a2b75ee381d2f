#include "report/output.h"

#include "core/messages.h"
#include "core/wholefile.h"
#include "session/session.h"

#include <QDir>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <memory>

namespace {

QPageLayout paperLayout(const ReportDocument &doc)
{
    // Zero margins: the page items carry the exact millimetre offsets, which a
    // device's margins (rounded to whole points) would shift.
    const QSizeF mm = doc.paperMm.isValid() ? doc.paperMm : QSizeF(210, 297);
    const bool landscape = mm.width() > mm.height();
    const QPageSize size(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// Draws pages first..last on a device already on its first page.
bool paintRange(const ReportDocument &doc, QPainter &painter, QPagedPaintDevice *device, qreal dpi, int first,
                int last, const ReportOutput::PageProgress &progress)
{
    const qreal scale = dpi / 96.0;
    for (int i = first; i <= last; ++i) {
        if (i > first && !device->newPage())
            return false;
        painter.save();
        painter.scale(scale, scale);
        paintPage(doc.pages.at(i - 1), painter);
        painter.restore();
        if (progress && !progress(i - first + 1, last - first + 1))
            return false;
    }
    return true;
}

bool clampRange(const ReportDocument &doc, int &first, int &last)
{
    if (first <= 0 && last <= 0) {
        first = 1;
        last = doc.pageCount();
    }
    first = std::max(first, 1);
    last = std::min(last, doc.pageCount());
    return first <= last;
}

} // namespace

namespace ReportOutput {

bool writePdf(const ReportDocument &doc, QIODevice *device, QString *error, const QString &title,
              const PageProgress &progress)
{
    QPdfWriter writer(device);
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("reporthost"));
    writer.setTitle(title);
    if (!writer.setPageLayout(paperLayout(doc))) {
        *error = QStringLiteral("the paper size is not accepted");
        return false;
    }
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("the PDF cannot be started");
        return false;
    }
    bool ok = true;
    if (doc.pageCount() > 0)
        ok = paintRange(doc, painter, &writer, writer.resolution(), 1, doc.pageCount(), progress);
    painter.end();
    if (!ok)
        *error = QStringLiteral("cancelled");
    return ok;
}

bool writePdf(const ReportDocument &doc, const QString &file, QString *error, const QString &title,
              const PageProgress &progress)
{
    return WholeFile::save(file, error, [&](QIODevice *out) { return writePdf(doc, out, error, title, progress); });
}

bool print(const ReportDocument &doc, QPrinter *printer, int first, int last, const PageProgress &progress,
           QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!clampRange(doc, first, last)) {
        *error = QStringLiteral("no pages to print");
        return false;
    }
    // Printed to a PDF file: the printer's own PDF output writes the file in
    // place and cannot tell a failed write, so the file is made whole or not
    // at all as the PDF export makes it.
    const bool toFile = printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    std::unique_ptr<WholeFile> file;
    std::unique_ptr<QPdfWriter> pdf;
    QPagedPaintDevice *device = printer;
    qreal dpi = printer->resolution();
    int copies = 1;
    if (toFile) {
        file = std::make_unique<WholeFile>(printer->outputFileName());
        if (!file->open(QIODevice::WriteOnly)) {
            *error = file->errorString();
            return false;
        }
        pdf = std::make_unique<QPdfWriter>(file.get());
        pdf->setResolution(printer->resolution());
        pdf->setCreator(QStringLiteral("reporthost"));
        pdf->setTitle(printer->docName());
        pdf->setPageLayout(paperLayout(doc));
        device = pdf.get();
        dpi = pdf->resolution();
        copies = std::max(1, printer->copyCount());
    } else {
        printer->setFullPage(true);
        printer->setPageLayout(paperLayout(doc));
        // Copies the printer cannot make itself are printed one after the other.
        copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    }
    QPainter painter;
    if (!painter.begin(device)) {
        *error = toFile ? QStringLiteral("the PDF cannot be started") : QStringLiteral("the printer refused the job");
        return false;
    }
    bool ok = true;
    for (int c = 0; c < copies && ok; ++c) {
        if (c > 0)
            ok = device->newPage();
        ok = ok && paintRange(doc, painter, device, dpi, first, last, progress);
    }
    painter.end();
    if (!ok) {
        *error = QStringLiteral("cancelled");
        return false;
    }
    pdf.reset();
    if (file && !file->commit()) {
        *error = file->errorString();
        return false;
    }
    return true;
}

bool offerPdfWithoutPrinter(QPrinter *printer, QWidget *parent, const QString &title)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        return false;
    if (Session *s = Session::of(parent))
        s->message(parent, MessageCode::NoPrinter, {}, Interaction::Information);
    QString name = title.trimmed();
    for (QChar &c : name)
        if (QStringView(u"/\\:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u'_';
    if (name.isEmpty())
        name = QStringLiteral("report");
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QDir(folder).filePath(name + QStringLiteral(".pdf")));
    return true;
}

} // namespace ReportOutput
