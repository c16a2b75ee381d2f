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

// What a PDF says of itself in its document information: the report's
// title, who made it (the signed-in user) and what it covers (the
// conditions). Empty entries are left out.
struct REPORTFW_EXPORT DocumentInfo
{
    DocumentInfo() = default;
    // A title alone converts: callers that know no more pass just that.
    DocumentInfo(const QString &title) : title(title) {}
    DocumentInfo(const QString &title, const QString &author, const QString &subject)
        : title(title), author(author), subject(subject)
    {
    }
    QString title;
    QString author;
    QString subject;
};
// A report's own: its ReportTitle, ReportAuthor and ReportSubject.
REPORTFW_EXPORT DocumentInfo documentInfo(const TQuickRep *report);

// Answers false to stop; called after each page with the pages done.
using PageProgress = std::function<bool(int pagesDone, int pageCount)>;

// Writes pages first..last (1-based, 0 for the whole document) as a PDF.
// The file appears under its name only when complete: it is written to a
// temporary file beside it and renamed on success. False with error set.
REPORTFW_EXPORT bool writePdf(const ReportDocument &doc, const QString &file, QString *error,
                              const DocumentInfo &info = {}, const PageProgress &progress = {});
REPORTFW_EXPORT bool writePdf(const ReportDocument &doc, QIODevice *device, QString *error,
                              const DocumentInfo &info = {}, const PageProgress &progress = {});

// Runs a pass of report straight into a PDF: each page is painted as it is
// made and dropped, so memory does not grow with the pages (the pass keeps no
// document; see TQuickRep::prepareInto). making is called as pages are made,
// in the measuring pass where there is one; writing after each page painted,
// where the number of pages is known. The same pages as writePdf() of
// prepare()'s document, and the file the same way: whole or not at all. False
// with error set; when the pass itself failed, report->error() says why too.
// What info leaves empty comes from the report as the pass left it
// (documentInfo), since its before-print events fill it.
REPORTFW_EXPORT bool writePdf(TQuickRep *report, const QString &file, QString *error, const DocumentInfo &info,
                              const TQuickRep::Progress &making = {}, const PageProgress &writing = {});
REPORTFW_EXPORT bool writePdf(TQuickRep *report, QIODevice *device, QString *error, const DocumentInfo &info,
                              const TQuickRep::Progress &making = {}, const PageProgress &writing = {});

// Prints pages first..last (1-based; 0 for all) on a printer set up by the
// caller (copies as the printer holds them). A printer that prints to a PDF
// file gets the file whole or not at all, as writePdf() writes it, with
// info (its title, else the printer's document name). False with error set
// when cancelled, refused or the file is not written.
REPORTFW_EXPORT bool print(const ReportDocument &doc, QPrinter *printer, int first = 0, int last = 0,
                           const PageProgress &progress = {}, QString *error = nullptr,
                           const DocumentInfo &info = {});

// Whether printer is set to print to a PDF file rather than on paper.
REPORTFW_EXPORT bool printsToFile(const QPrinter *printer);
// Printing to the PDF file the printer names: paint draws the pages on a PDF
// writer of the printer's resolution with this layout and information, and
// the file is written as every output is, whole or not at all (the printer's
// own PDF output writes in place and cannot tell a failed write). False with
// error set (paint's own reason first) when it is not written.
REPORTFW_EXPORT bool printToPdfFile(QPrinter *printer, const QPageLayout &layout, const DocumentInfo &info,
                                    const std::function<bool(QPdfWriter *)> &paint, QString *error);

// Writes a PDF through write, which makes a QPdfWriter on the device it is
// handed and is done with it when it returns, and completes the document's
// information with info. Qt's writer (6.4) writes a title and a creator but
// no author or subject: the information is written anew after the
// document's end as an incremental update (a new version of the information
// object, a cross-reference section for it alone and a trailer that points
// back to the writer's own), which every PDF reader takes as the document's.
// False with error set when write fails or the device takes no more.
REPORTFW_EXPORT bool writePdfWithInfo(QIODevice *device, const std::function<DocumentInfo()> &info, QString *error,
                                      const std::function<bool(QIODevice *)> &write);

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
