#pragma once

// The devices a report's pages go to, all through paintPage(): a vector PDF
// and a printer. The preview window is in preview.h.

#include "core/reportfw_global.h"

#include "report/report.h"

#include <functional>

class QIODevice;
class QPageLayout;
class QPdfWriter;
class QPrinter;
class QWidget;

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

// Runs a pass of report straight into a PDF: each page is painted as it is
// made and dropped, so memory does not grow with the pages (the pass keeps no
// document; see TQuickRep::prepareInto). making is called as pages are made,
// in the measuring pass where there is one; writing after each page painted,
// where the number of pages is known. The same pages as writePdf() of
// prepare()'s document, and the file the same way: whole or not at all. False
// with error set; when the pass itself failed, report->error() says why too.
REPORTFW_EXPORT bool writePdf(TQuickRep *report, const QString &file, QString *error, const QString &title,
                              const TQuickRep::Progress &making = {}, const PageProgress &writing = {});
REPORTFW_EXPORT bool writePdf(TQuickRep *report, QIODevice *device, QString *error, const QString &title,
                              const TQuickRep::Progress &making = {}, const PageProgress &writing = {});

// Prints pages first..last (1-based; 0 for all) on a printer set up by the
// caller (copies as the printer holds them). A printer that prints to a PDF
// file gets the file whole or not at all, as writePdf() writes it. False
// with error set when cancelled, refused or the file is not written.
REPORTFW_EXPORT bool print(const ReportDocument &doc, QPrinter *printer, int first = 0, int last = 0,
                           const PageProgress &progress = {}, QString *error = nullptr);

// Whether printer is set to print to a PDF file rather than on paper.
REPORTFW_EXPORT bool printsToFile(const QPrinter *printer);
// Printing to the PDF file the printer names: paint draws the pages on a PDF
// writer of the printer's resolution with this layout and title, and the file
// is written as every output is, whole or not at all (the printer's own PDF
// output writes in place and cannot tell a failed write). False with error
// set (paint's own reason first) when it is not written.
REPORTFW_EXPORT bool printToPdfFile(QPrinter *printer, const QPageLayout &layout, const QString &title,
                                    const std::function<bool(QPdfWriter *)> &paint, QString *error);

// On a machine with no printer installed, says so (through the session of
// parent) and sets printer to print to a PDF file named after title, so the
// print window that follows offers the PDF; false when a printer is there.
REPORTFW_EXPORT bool offerPdfWithoutPrinter(QPrinter *printer, QWidget *parent, const QString &title);

// Save dialogs, the same for every export of every window. The name a file
// is offered under: the report's title and its period ("业务销售分析表(汇总)
// 2026-01 ~ 2026-06"), without the characters a file name cannot hold.
REPORTFW_EXPORT QString exportFileName(const QString &title, const QString &period = QString());

// Asks where to save a file of kind ("pdf", "csv", "xlsx", "png", "svg")
// through the interaction of parent's session (a file dialog handed to
// execModal): it opens in the folder the last file of that kind went to (the
// user's setting files/lastFolder/<kind>), else in the user's documents
// folder, offering name. The chosen file's folder is remembered for its
// kind. Empty when cancelled.
REPORTFW_EXPORT QString askSaveFile(QWidget *parent, const QString &kind, const QString &filter, const QString &name);

// Says where a saved file went, in the status line of parent's window or of
// the nearest window it was opened from that has one (a label named
// "statusLine", a QLabel or a label of a layout).
REPORTFW_EXPORT void tellSaved(QWidget *parent, const QString &file);

} // namespace ReportOutput
