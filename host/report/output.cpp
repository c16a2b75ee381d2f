/*
 * Turns report pages into PDF files or printed sheets, each page drawn through paintPage(). A PDF
 * passes through layers: WholeFile::save() for a named file, then writePdfWithInfo() with its
 * PdfTap, then a QPdfWriter. Once the writer is done, appendInfo() reads the bytes the tap kept
 * and adds the document information, so the writer must have ended its file before the callback
 * returns. print() takes that path for a printer set to a PDF file and otherwise paints on the
 * printer itself. The rest names files, asks where to save them and tells where they went.
 */
#include "report/output.h"

#include "core/messagecodes.h"
#include "core/wholefile.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace {

// Where files are offered first: the user's documents, else the home folder.
QString documentsFolder()
{
    // The location can name a folder that does not exist, so that is tested too.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder;
}

// An invalid size, such as a default QSizeF of -1 by -1, becomes upright A4.
QPageLayout paperLayout(const QSizeF &paperMm)
{
    // Zero margins: the page items carry the exact millimetre offsets, which a
    // device's margins (rounded to whole points) would shift.
    const QSizeF mm = paperMm.isValid() ? paperMm : QSizeF(210, 297);
    const bool landscape = mm.width() > mm.height();
    // QPageLayout turns the sheet itself for Landscape, so the size is handed over upright: 297 x
    // 210 mm goes in as 210 x 297 and comes out 297 wide again. Left wide, it would be turned back
    // to upright.
    const QPageSize size(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

QPageLayout paperLayout(const ReportDocument &doc)
{
    return paperLayout(doc.paperMm);
}

// One page at the device's resolution.
void paintScaled(const ReportPage &page, QPainter &painter, qreal dpi)
{
    // Design pixels count 96 to the inch: at 1200 dpi the scale is 12.5, and an item 96 wide
    // becomes 1200 dots, one inch. save() and restore() keep the scales of successive pages from
    // multiplying on the shared painter.
    const qreal scale = dpi / 96.0;
    painter.save();
    painter.scale(scale, scale);
    paintPage(page, painter);
    painter.restore();
}

const QString Creator = QStringLiteral("reporthost");

// Passes what a PDF writer writes on to the target, counting the bytes and
// keeping the first and the last few kilobytes: where the writer's
// information object and its trailer are.
class PdfTap : public QIODevice
{
public:
    // The target is borrowed: it must be open for writing and outlive the tap.
    explicit PdfTap(QIODevice *target) : m_target(target) { open(QIODevice::WriteOnly); }
    // Nothing can seek back, so m_written is also the offset of the next byte, which appendInfo()
    // relies on.
    bool isSequential() const override { return true; }
    qint64 written() const { return m_written; }
    const QByteArray &head() const { return m_head; }
    const QByteArray &tail() const { return m_tail; }
    // A write the target refused (its reason is errorString()).
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        // A short write counts as a failure too. m_failed is never cleared, so writePdfWithInfo()
        // learns of it even when the callback answers true.
        if (m_target->write(data, n) != n) {
            m_failed = true;
            setErrorString(m_target->errorString());
            return -1;
        }
        // The head stops growing at Kept bytes: with 8000 held and 500 coming, 192 are taken.
        if (m_head.size() < Kept)
            m_head.append(data, std::min(n, Kept - m_head.size()));
        m_tail.append(data, n);
        // Cut only beyond twice Kept, so that small writes do not each copy the buffer. Once 8192
        // bytes have passed, the tail holds at least the last 8192.
        if (m_tail.size() > 2 * Kept)
            m_tail = m_tail.right(Kept);
        m_written += n;
        return n;
    }

private:
    static constexpr qint64 Kept = 8192;
    QIODevice *m_target;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_written = 0;
    bool m_failed = false;
};

// A PDF text string: UTF-16 with its byte-order mark, in hex, so no
// character needs escaping.
QByteArray pdfText(const QString &text)
{
    QByteArray out = "<FEFF";
    // Adding 0x10000 forces five hex digits and mid(1) drops the first, which keeps leading zeros:
    // "A" is 0x41, becomes 10041, then 0041. A character of two QChars comes out as its surrogate
    // pair, as UTF-16 wants.
    for (const QChar c : text)
        out += QByteArray::number(c.unicode() + 0x10000, 16).mid(1).toUpper();
    return out + '>';
}

// The information object written anew after the writer's end, as an
// incremental update of the document.
bool appendInfo(PdfTap &tap, const ReportOutput::DocumentInfo &info, QString *error)
{
    const QByteArray &bytes = tap.tail();
    // Latin-1 turns each byte into one character, so binary data before the trailer does no harm.
    // If the word is absent, the search gives -1, max() makes it 0 and the pattern, anchored at
    // "trailer", does not match.
    const QString tail = QString::fromLatin1(bytes.mid(std::max<qsizetype>(0, bytes.lastIndexOf("trailer"))));
    static const QRegularExpression trailerPattern(
        QStringLiteral("^trailer\\s*<<(.*)>>\\s*startxref\\s*(\\d+)\\s*%%EOF\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch trailer = trailerPattern.match(tail);
    // Gives the object number or count after a key: 3 from "/Info 3 0 R". A missing key, or a
    // trailer that did not match, gives -1.
    auto entry = [&](const char *key) {
        const QRegularExpression e(QStringLiteral("/%1\\s+(\\d+)").arg(QLatin1String(key)));
        const QRegularExpressionMatch m = e.match(trailer.captured(1));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    const qint64 infoObject = entry("Info");
    const qint64 root = entry("Root");
    const qint64 size = entry("Size");
    // /Size is one more than the highest object number, so an information object at or above it
    // means a misread trailer. Nothing has been appended up to here.
    if (!trailer.hasMatch() || infoObject <= 0 || root <= 0 || size <= infoObject) {
        *error = QStringLiteral("the PDF writer's trailer was not understood");
        return false;
    }
    // The writer's date of creation stands; a document without one gets now.
    static const QRegularExpression datePattern(QStringLiteral("/CreationDate\\s*\\((D:[0-9Z+'\\-]+)\\)"));
    const QRegularExpressionMatch date = datePattern.match(QString::fromLatin1(tap.head()));
    const QByteArray created = date.hasMatch()
                                   ? date.captured(1).toLatin1()
                                   : "D:" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() + 'Z';
    QByteArray dict = "<<\n";
    auto put = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            dict += '/' + QByteArray(key) + ' ' + pdfText(value) + '\n';
    };
    put("Title", info.title);
    put("Author", info.author);
    put("Subject", info.subject);
    put("Creator", Creator);
    put("Producer", QStringLiteral("Qt ") + QLatin1String(qVersion()));
    // The date needs no pdfText(): neither the pattern nor the format above lets a bracket or
    // backslash in.
    dict += "/CreationDate (" + created + ")\n>>";
    // Taken before the update is written, since that write raises the count too. After 5000 bytes
    // the line break is at offset 5000 and the object at 5001; an object of 300 bytes puts the
    // xref section at 5301.
    const qint64 at = tap.written() + 1;   // after the line break that starts the update
    const QByteArray object = QByteArray::number(infoObject) + " 0 obj\n" + dict + "\nendobj\n";
    const qint64 xref = at + object.size();
    QByteArray update = '\n' + object;
    // One section with one entry. An entry has to be exactly 20 bytes, hence the padding and the
    // blank before the line break: offset 5001 is written as 0000005001.
    update += "xref\n" + QByteArray::number(infoObject) + " 1\n"
              + QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    // The object reuses its number, so /Size stays as it was. /Prev holds the old startxref,
    // through which readers still find every other object.
    update += "trailer\n<<\n/Size " + QByteArray::number(size) + "\n/Info " + QByteArray::number(infoObject)
              + " 0 R\n/Root " + QByteArray::number(root) + " 0 R\n/Prev " + trailer.captured(2).toLatin1()
              + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    if (tap.write(update) != update.size()) {
        *error = tap.errorString();
        return false;
    }
    return true;
}

// A PDF writer as every PDF of a report is made.
bool startPdf(QPdfWriter &writer, QPainter &painter, const QSizeF &paperMm, const QString &title, QString *error)
{
    writer.setResolution(1200);
    writer.setCreator(Creator);
    writer.setTitle(title);
    // The layout has to be set before begin(), which opens the first page with it.
    if (!writer.setPageLayout(paperLayout(paperMm))) {
        *error = QStringLiteral("the paper size is not accepted");
        return false;
    }
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("the PDF cannot be started");
        return false;
    }
    return true;
}

// Draws pages first..last on a device already on its first page.
bool paintRange(const ReportDocument &doc, QPainter &painter, QPagedPaintDevice *device, qreal dpi, int first,
                int last, const ReportOutput::PageProgress &progress)
{
    // The range must already lie within the document, see clampRange(). Progress counts within the
    // range: pages 3 to 5 report (1, 3), (2, 3) and (3, 3).
    for (int i = first; i <= last; ++i) {
        // A new page is asked for only between pages; one more after the last would leave an empty
        // sheet.
        if (i > first && !device->newPage())
            return false;
        paintScaled(doc.pages.at(i - 1), painter, dpi);
        if (progress && !progress(i - first + 1, last - first + 1))
            return false;
    }
    return true;
}

// Of 5 pages, 0..0 becomes 1..5, 0..3 becomes 1..3 and 4..99 becomes 4..5. The answer is false
// when nothing is left, as for 2..0 or a document without pages.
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

DocumentInfo documentInfo(const TQuickRep *report)
{
    return {report->reportTitle(), report->reportAuthor(), report->reportSubject()};
}

bool writePdfWithInfo(QIODevice *device, const std::function<DocumentInfo()> &info, QString *error,
                      const std::function<bool(QIODevice *)> &write)
{
    PdfTap tap(device);
    const bool written = write(&tap);
    if (!written || tap.failed()) {
        // A reason given by write stands. The device's reason is used when write gave none, or
        // when it answered true although the device had refused bytes.
        if (error->isEmpty() || written)
            *error = tap.errorString();
        return false;
    }
    // info() is called only now, after write: a report's title or author may be filled in while
    // its pages are made.
    return appendInfo(tap, info(), error);
}

bool writePdf(const ReportDocument &doc, QIODevice *device, QString *error, const DocumentInfo &info,
              const PageProgress &progress)
{
    return writePdfWithInfo(device, [&] { return info; }, error, [&](QIODevice *out) {
        QPdfWriter writer(out);
        QPainter painter;
        if (!startPdf(writer, painter, doc.paperMm, info.title, error))
            return false;
        bool ok = true;
        // Without pages the painter still begins and ends, so a valid file comes out.
        if (doc.pageCount() > 0)
            ok = paintRange(doc, painter, &writer, writer.resolution(), 1, doc.pageCount(), progress);
        painter.end();
        if (!ok)
            *error = QStringLiteral("cancelled");
        return ok;
    });
}

bool writePdf(const ReportDocument &doc, const QString &file, QString *error, const DocumentInfo &info,
              const PageProgress &progress)
{
    return WholeFile::save(file, error, [&](QIODevice *out) { return writePdf(doc, out, error, info, progress); });
}

bool writePdf(TQuickRep *report, QIODevice *device, QString *error, const DocumentInfo &info,
              const TQuickRep::Progress &making, const PageProgress &writing)
{
    // The report's own information is complete only after its pass.
    const auto completed = [&] {
        // Each entry is chosen by itself: a given title stays while an empty author is taken from
        // the report.
        const DocumentInfo own = documentInfo(report);
        return DocumentInfo{info.title.isEmpty() ? own.title : info.title,
                            info.author.isEmpty() ? own.author : info.author,
                            info.subject.isEmpty() ? own.subject : info.subject};
    };
    return writePdfWithInfo(device, completed, error, [&](QIODevice *out) {
        QPdfWriter writer(out);
        QPainter painter;
        // info.title may still be empty here; appendInfo() writes the final title later.
        if (!startPdf(writer, painter, report->Page()->paperMm(), info.title, error))
            return false;
        bool pageRefused = false;
        const bool ok = report->prepareInto(
            [&](const ReportPage &page, int number, int count) {
                // Page 1 uses the page that begin() opened. Both a refused page and a stop by the
                // caller end the pass with false, so pageRefused keeps them apart for the message
                // below.
                if (number > 1 && !writer.newPage()) {
                    pageRefused = true;
                    return false;
                }
                paintScaled(page, painter, writer.resolution());
                // While the number of pages is unknown (count of 0 or less) the painting goes on
                // without asking writing.
                return !writing || count <= 0 || writing(number, count);
            },
            making);
        painter.end();
        if (!ok) {
            if (!report->error().isEmpty())
                *error = report->error();
            else
                *error = pageRefused ? QStringLiteral("the PDF cannot take another page") : QStringLiteral("cancelled");
        }
        return ok;
    });
}

bool writePdf(TQuickRep *report, const QString &file, QString *error, const DocumentInfo &info,
              const TQuickRep::Progress &making, const PageProgress &writing)
{
    return WholeFile::save(file, error,
                           [&](QIODevice *out) { return writePdf(report, out, error, info, making, writing); });
}

bool print(const ReportDocument &doc, QPrinter *printer, int first, int last, const PageProgress &progress,
           QString *error, const DocumentInfo &info)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!clampRange(doc, first, last)) {
        *error = QStringLiteral("no pages to print");
        return false;
    }
    // Every copy asked for, one after the other on the device.
    auto paintCopies = [&](QPainter &painter, QPagedPaintDevice *device, qreal dpi, int copies) {
        bool ok = true;
        // Copies come out collated: two copies of pages 1 to 2 give 1, 2, 1, 2. Progress starts
        // again at 1 for each copy.
        for (int c = 0; c < copies && ok; ++c) {
            if (c > 0)
                ok = device->newPage();
            ok = ok && paintRange(doc, painter, device, dpi, first, last, progress);
        }
        painter.end();
        if (!ok)
            *error = QStringLiteral("cancelled");
        return ok;
    };
    if (printsToFile(printer)) {
        // A file has no printer behind it to repeat pages, so every copy is painted into it.
        const int copies = std::max(1, printer->copyCount());
        DocumentInfo named = info;
        if (named.title.isEmpty())
            named.title = printer->docName();
        return printToPdfFile(printer, paperLayout(doc), named, [&](QPdfWriter *pdf) {
            QPainter painter;
            if (!painter.begin(pdf)) {
                *error = QStringLiteral("the PDF cannot be started");
                return false;
            }
            return paintCopies(painter, pdf, pdf->resolution(), copies);
        }, error);
    }
    // With full page on, the origin is the corner of the paper and not of the printable area,
    // which is where page items are measured from.
    printer->setFullPage(true);
    printer->setPageLayout(paperLayout(doc));
    // Copies the printer cannot make itself are printed one after the other.
    const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    QPainter painter;
    if (!painter.begin(printer)) {
        *error = QStringLiteral("the printer refused the job");
        return false;
    }
    return paintCopies(painter, printer, printer->resolution(), copies);
}

bool printsToFile(const QPrinter *printer)
{
    // Both are needed: without a name there would be no file for printToPdfFile() to write.
    return printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
}

bool printToPdfFile(QPrinter *printer, const QPageLayout &layout, const DocumentInfo &info,
                    const std::function<bool(QPdfWriter *)> &paint, QString *error)
{
    // The order of the layers matters: the information is appended inside WholeFile::save(), so a
    // failure there also keeps the file from appearing.
    return WholeFile::save(printer->outputFileName(), error, [&](QIODevice *device) {
        return writePdfWithInfo(device, [&] { return info; }, error, [&](QIODevice *out) {
            QPdfWriter pdf(out);
            pdf.setResolution(printer->resolution());
            pdf.setCreator(Creator);
            pdf.setTitle(info.title);
            pdf.setPageLayout(layout);
            return paint(&pdf);   // the writer ends its file as it goes out of scope
        });
    });
}

bool offerPdfWithoutPrinter(QPrinter *printer, QWidget *parent, const QString &title)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        return false;
    if (Session *s = Session::of(parent))
        s->message(parent, MessageCode::NoPrinter, {}, Interaction::Information);
    // These two settings make printsToFile() true, which sends a later print() down the file path.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QDir(documentsFolder()).filePath(exportFileName(title) + QStringLiteral(".pdf")));
    return true;
}

QString exportFileName(const QString &title, const QString &period)
{
    // A period without a digit ("~": no bounds given) names nothing.
    const bool dated = std::any_of(period.cbegin(), period.cend(), [](QChar c) { return c.isDigit(); });
    // simplified() also turns tabs and line breaks into single blanks. Title "Sales" with period
    // "2026/01 ~ 2026/06" ends as "Sales 2026-01 ~ 2026-06"; with period "~" it stays "Sales".
    QString name = (title.trimmed() + (dated ? QLatin1Char(' ') + period.trimmed() : QString())).simplified();
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c == u':')
            c = u'-';
        else if (QStringView(u"*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u'_';
    return name.isEmpty() ? QStringLiteral("report") : name;
}

QString askSaveFile(QWidget *parent, const QString &kind, const QString &filter, const QString &name)
{
    // kind serves as settings key, default suffix and extension, so it is given without a dot.
    const QString key = QStringLiteral("files/lastFolder/") + kind;
    QString folder = QSettings().value(key).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = documentsFolder();
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(kind);
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).filePath(name + QLatin1Char('.') + kind));
    Session *session = Session::of(parent);
    const int answer = session ? session->interaction().execModal(&dialog) : dialog.exec();
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString file = dialog.selectedFiles().first();
    // Stored only after a file was chosen; a cancelled dialog leaves the remembered folder alone.
    QSettings().setValue(key, QFileInfo(file).absolutePath());
    return file;
}

void tellSaved(QWidget *parent, const QString &file)
{
    const QString text = QCoreApplication::translate("ReportOutput", "Saved to %1").arg(QDir::toNativeSeparators(file));
    // Climbs from window to window through their parents. A null parent, or no status line
    // anywhere, ends it without a word.
    for (QWidget *w = parent ? parent->window() : nullptr; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        // A plain label, or a label of the control set (a layout's).
        if (auto *line = w->findChild<QWidget *>(QStringLiteral("statusLine"))) {
            // The property is looked up first because setProperty() on an undeclared name would
            // only add a dynamic property, and no text would show.
            if (auto *label = qobject_cast<QLabel *>(line))
                label->setText(text);
            else if (line->metaObject()->indexOfProperty("Caption") < 0 || !line->setProperty("Caption", text))
                qWarning("reportfw: the status line of %s takes no text", line->window()->metaObject()->className());
            // The nearest status line ends the search, even if it took no text.
            return;
        }
    }
}

} // namespace ReportOutput
