#pragma once

// The devices a report's pages go to, all through paintPage(): a vector PDF
// and a printer. The preview window is in preview.h.

#include "core/reportfw_global.h"

#include "report/report.h"

#include <functional>

class QIODevice;
class QPrinter;

namespace ReportOutput {

// Answers false to stop; called after each page with the pages done.
using PageProgress = std::function<bool(int pagesDone, int pageCount)>;

// Writes pages first..last (1-based, 0 for the whole document) as a PDF.
// The file appears under its name only when complete: it is written to a
// temporary file beside it and renamed on success. False with error set.
REPORTFW_EXPORT bool writePdf(const ReportDocument &doc, const QString &file, QString *error,
                              const QString &title = QString(), const PageProgress &progress = {});
REPORTFW_EXPORT bool writePdf(const ReportDocument &doc, QIODevice *device, QString *error,
                              const QString &title = QString(), const PageProgress &progress = {});

// Prints pages first..last (1-based; 0 for all) on a printer set up by the
// caller (copies as the printer holds them). False when cancelled or the
// printer refused.
REPORTFW_EXPORT bool print(const ReportDocument &doc, QPrinter *printer, int first = 0, int last = 0,
                           const PageProgress &progress = {});

} // namespace ReportOutput
