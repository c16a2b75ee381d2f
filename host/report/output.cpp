#include "report/output.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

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
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    if (!writePdf(doc, &out, error, title, progress)) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

bool print(const ReportDocument &doc, QPrinter *printer, int first, int last, const PageProgress &progress)
{
    if (!clampRange(doc, first, last))
        return false;
    printer->setFullPage(true);
    printer->setPageLayout(paperLayout(doc));
    // Copies the printer cannot make itself are printed one after the other.
    const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    bool ok = true;
    for (int c = 0; c < copies && ok; ++c) {
        if (c > 0)
            ok = printer->newPage();
        ok = ok && paintRange(doc, painter, printer, printer->resolution(), first, last, progress);
    }
    painter.end();
    return ok;
}

} // namespace ReportOutput
