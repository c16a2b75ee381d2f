/*
 * Runs poppler's command-line tools on a PDF and turns their output into Qt values that a test can
 * compare. Page sizes and word boxes are converted from points to millimetres, the unit inkColor()
 * takes, so a box found by PdfPage::find() can be passed straight on to sample the rendered page.
 * The image and the colour lookup must use the same dpi. pdfInfo() and pdfPages() write failures
 * through the error pointer, which must not be null.
 */
#include "support/pdftext.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// A point is 1/72 inch, so a page 595 pt wide comes out as 209.9 mm.
constexpr double kMmPerPt = 25.4 / 72.0;

} // namespace

QStringList PdfPage::texts() const
{
    QStringList out;
    for (const PdfWord &w : words)
        out << w.text;
    return out;
}

QList<PdfWord> PdfPage::find(const QString &text) const
{
    QList<PdfWord> out;
    for (const PdfWord &w : words)
        if (w.text == text)
            out << w;
    return out;
}

QMap<QString, QString> pdfInfo(const QString &file, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file});
    // waitForFinished() is also false when the program could not be started; the message then ends
    // after its prefix, as there is no error output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("pdfinfo failed: ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QMap<QString, QString> info;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        // Splits at the first colon, so a value such as a time of day keeps its own colons.
        if (colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

QList<PdfPage> pdfPages(const QString &file, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QList<PdfPage> pages;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            PdfPage page;
            page.mm = QSizeF(a.value(QLatin1String("width")).toDouble() * kMmPerPt,
                             a.value(QLatin1String("height")).toDouble() * kMmPerPt);
            pages << page;
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
            const double x0 = a.value(QLatin1String("xMin")).toDouble(), y0 = a.value(QLatin1String("yMin")).toDouble();
            const double x1 = a.value(QLatin1String("xMax")).toDouble(), y1 = a.value(QLatin1String("yMax")).toDouble();
            // The coordinates are read before this, because readElementText() moves the reader on
            // to the word's end tag.
            pages.last().words << PdfWord{xml.readElementText(),
                                          QRectF(QPointF(x0 * kMmPerPt, y0 * kMmPerPt), QPointF(x1 * kMmPerPt, y1 * kMmPerPt))};
        }
    }
    // Pages read before the XML broke off are still returned, so a non-empty list does not prove
    // success.
    if (xml.hasError())
        *error = xml.errorString();
    return pages;
}

QImage pdfRender(const QString &file, int page, int dpi)
{
    QTemporaryDir dir;
    QProcess p;
    const QString stem = dir.filePath(QStringLiteral("page"));
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                         QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), file, stem});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QImage();
    // -singlefile keeps the page number out of the name. The pixels are loaded before dir goes out
    // of scope and deletes the file.
    return QImage(stem + QStringLiteral(".png"));
}

QColor inkColor(const QImage &page, const QRectF &mm, int dpi)
{
    const double s = dpi / 25.4;
    // Rounds outwards to whole pixels and clips to the page. At 254 dpi, 10 pixels per mm, x from
    // 1.25 to 3.25 mm covers pixels 12 to 32. A box off the page is empty and gives white.
    const QRect box = QRectF(mm.x() * s, mm.y() * s, mm.width() * s, mm.height() * s).toAlignedRect() & page.rect();
    // Keys are colours cut down to steps of 64 per channel, so near shades count together: (200,
    // 30, 70) becomes (192, 0, 64). The result is that step, not an exact pixel colour.
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Anti-aliased edges blend with white: count the strong pixels.
            if (c.lightness() < 200 || c.saturation() > 150)
                ++counts[QColor(c.red() / 64 * 64, c.green() / 64 * 64, c.blue() / 64 * 64).rgb()];
        }
    QRgb best = qRgb(255, 255, 255);
    int most = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}
