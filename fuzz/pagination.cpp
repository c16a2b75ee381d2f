// The report engine's paging on random row counts, band heights, papers and
// margins. Each band prints one text that names it and fills its height; the
// pages must hold every detail row once and in order, the summary once after
// the last row, the page header and footer on every page with the right page
// numbers, every item inside the margins, bands that do not overlap, and no
// page broken before it was full. A layout that leaves no room for its bands
// may be refused, with a reason.

#include "controls/controls.h"
#include "data/dataset.h"
#include "fuzzcheck.h"
#include "report/report.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal eps = 1e-6;

struct Shape
{
    int rows = 0;
    double paperWidth = 0, paperLength = 0;
    double top = 0, bottom = 0, left = 0, right = 0;
    bool header = false, summary = false, footer = false;
    int memoLines = -1;   // a stretching memo in the detail band: its lines (-1: none)
    int headerHeight = 0, detailHeight = 0, summaryHeight = 0, footerHeight = 0;
};

QString describe(const Shape &s)
{
    return QStringLiteral("rows %1, paper %2 x %3 mm, margins t%4 b%5 l%6 r%7, header %8, detail %9, summary %10, footer %11")
        .arg(s.rows)
        .arg(s.paperWidth)
        .arg(s.paperLength)
        .arg(s.top)
        .arg(s.bottom)
        .arg(s.left)
        .arg(s.right)
        .arg(s.header ? QString::number(s.headerHeight) : QStringLiteral("none"))
        .arg(s.detailHeight)
        .arg(s.summary ? QString::number(s.summaryHeight) : QStringLiteral("none"))
        .arg(s.footer ? QString::number(s.footerHeight) : QStringLiteral("none"))
        + QStringLiteral(", memo lines %1").arg(s.memoLines);
}

// A band height: zero, near the body's height (below, at, above), or
// anything up to well past a page.
int heightFrom(FuzzInput &in, qreal body)
{
    const uint8_t mode = in.byte();
    const uint8_t v = in.byte();
    const int around = int(std::floor(body));
    switch (mode % 5) {
    case 0: return 0;
    case 1: return std::max(0, around + int(v % 9) - 4);
    case 2: return v;                          // small, the usual case
    case 3: return int(body * v / 128.0);      // up to twice the body
    default: return int(v) * 16;               // up to several pages
    }
}

TQRBand *addBand(TQuickRep *rep, TQRBand::BandKind kind, int height)
{
    auto *b = new TQRBand(rep);
    b->setProperty("BandType", kind);
    b->setHeight(height);
    return b;
}

// A text as tall as its band, so the band's items show where it went.
template <typename Label>
Label *addText(TQRBand *band, const QString &name, int height, qreal bandWidth)
{
    auto *l = new Label(band);
    l->setObjectName(name);
    l->setProperty("AutoSize", false);
    l->setLeft(0);
    l->setTop(0);
    l->setWidth(int(std::clamp<qreal>(std::floor(bandWidth), 0, 60)));
    l->setHeight(height);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    Shape s;
    // Mostly a few pages of rows, which run fast; up to 2,000 now and then.
    const uint8_t many = in.byte();
    s.rows = many & 0x80 ? (((many & 0x7F) << 8) | in.byte()) % 2001 : in.byte() % 100;
    s.paperWidth = 20 + in.byte() * 1.5;
    s.paperLength = 20 + in.byte() * 1.5;
    // Margins of up to 127 mm: some leave no room at all.
    s.top = (in.byte() % 128);
    s.bottom = (in.byte() % 128);
    s.left = (in.byte() % 128);
    s.right = (in.byte() % 128);
    const uint8_t bands = in.byte();
    s.header = bands & 1;
    s.summary = bands & 2;
    s.footer = bands & 4;
    if (bands & 8) {
        s.memoLines = bands >> 4 | (in.byte() & 0x30);
        s.rows = std::min(s.rows, 150);   // a memo is measured on every row
    }
    const qreal printable = mmToPx(s.paperLength - s.top - s.bottom);
    s.headerHeight = heightFrom(in, printable / 4);
    s.footerHeight = heightFrom(in, printable / 4);
    const qreal body = printable - (s.header ? s.headerHeight : 0) - (s.footer ? s.footerHeight : 0);
    s.detailHeight = heightFrom(in, body);
    s.summaryHeight = heightFrom(in, body);
    const QString shape = describe(s);

    TurADODataSet rows;
    rows.addField(QStringLiteral("N"), FieldType::Integer);
    rows.open();
    for (int i = 1; i <= s.rows; ++i)
        rows.appendRecord({i});

    TQuickRep rep;
    rep.setDataSet(&rows);
    TQRPage *page = rep.Page();
    page->setPaperSize(TQRPage::Custom);
    page->setProperty("Width", s.paperWidth);
    page->setProperty("Length", s.paperLength);
    page->setProperty("TopMargin", s.top);
    page->setProperty("BottomMargin", s.bottom);
    page->setProperty("LeftMargin", s.left);
    page->setProperty("RightMargin", s.right);
    const qreal width = rep.bandWidth();
    if (s.header) {
        auto *no = addText<TQRSysData>(addBand(&rep, TQRBand::rbPageHeader, s.headerHeight), QStringLiteral("header"), s.headerHeight, width);
        no->setProperty("Data", TQRSysData::qrsPageNumber);
        no->setProperty("PageTemplate", QStringLiteral("%1/%2"));
    }
    auto *row = addText<TQRSysData>(addBand(&rep, TQRBand::rbDetail, s.detailHeight), QStringLiteral("detail"), s.detailHeight, width);
    row->setProperty("Data", TQRSysData::qrsDetailNo);
    if (s.memoLines >= 0) {
        // Lines that stretch the band, past a page when there are many.
        auto *memo = addText<TQRMemo>(row->band(), QStringLiteral("memo"), 1, width);
        memo->setTop(s.detailHeight / 2);
        memo->setProperty("AutoStretch", true);
        QStringList lines;
        for (int k = 0; k < s.memoLines; ++k)
            lines << QStringLiteral("line %1").arg(k);
        memo->setLines(lines);
    }
    if (s.summary)
        addText<TQRLabel>(addBand(&rep, TQRBand::rbSummary, s.summaryHeight), QStringLiteral("summary"), s.summaryHeight, width);
    if (s.footer)
        addText<TQRLabel>(addBand(&rep, TQRBand::rbPageFooter, s.footerHeight), QStringLiteral("footer"), s.footerHeight, width);

    const qreal paperLeft = mmToPx(s.left), paperRight = mmToPx(s.paperWidth - s.right);
    const qreal paperTop = mmToPx(s.top), paperBottom = mmToPx(s.paperLength - s.bottom);
    const qreal bodyTop = paperTop + (s.header ? s.headerHeight : 0);
    const qreal bodyBottom = paperBottom - (s.footer ? s.footerHeight : 0);

    int pagesSeen = 0;
    const bool made = rep.prepare([&](int pages, int, int) {
        // Each page is reported once, as it is finished.
        FUZZ_CHECK(pages == pagesSeen + 1, shape);
        pagesSeen = pages;
        return true;
    });
    if (!made) {
        FUZZ_CHECK(!rep.error().isEmpty(), QStringLiteral("refused without a reason: ") + shape);
        FUZZ_CHECK(bodyBottom - bodyTop < 1 || paperRight - paperLeft < 1,
                   QStringLiteral("refused a page with room for its bands (%1): %2").arg(rep.error(), shape));
        FUZZ_CHECK(rep.document().pageCount() == 0, QStringLiteral("a refused pass kept pages: ") + shape);
        return 0;
    }
    FUZZ_CHECK(rep.error().isEmpty(), shape);

    const ReportDocument &doc = rep.document();
    const int pages = doc.pageCount();
    FUZZ_CHECK(pages >= 1, shape);
    FUZZ_CHECK(pagesSeen == pages, QStringLiteral("%1 pages made, %2 reported: ").arg(pages).arg(pagesSeen) + shape);
    // At most one page per row, one for the summary and the first.
    FUZZ_CHECK(pages <= s.rows + 2, QStringLiteral("%1 pages: ").arg(pages) + shape);

    int nextRow = 1;
    int summaries = 0;
    // Each page's body bands, top to bottom, as the space their items take.
    struct Extent
    {
        qreal top, bottom;
    };
    QList<QList<Extent>> bodies;
    for (int p = 0; p < pages; ++p) {
        const QString where = QStringLiteral("page %1 of %2: ").arg(p + 1).arg(pages) + shape;
        int headers = 0, footers = 0;
        QList<Extent> body;
        bool inDetail = false;
        for (const ReportItem &i : doc.pages.at(p).items) {
            const QRectF r = i.rect;
            FUZZ_CHECK(r.top() >= paperTop - eps && r.bottom() <= paperBottom + eps && r.left() >= paperLeft - eps
                           && r.right() <= paperRight + eps,
                       QStringLiteral("%1 at %2,%3 %4x%5 outside the margins, %6")
                           .arg(i.name)
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height())
                           .arg(where));
            if (i.name == QLatin1String("header")) {
                ++headers;
                FUZZ_CHECK(i.text == QStringLiteral("%1/%2").arg(p + 1).arg(pages), i.text + QStringLiteral(", ") + where);
                FUZZ_CHECK(std::abs(r.top() - paperTop) < eps, where);
                continue;
            }
            if (i.name == QLatin1String("footer")) {
                ++footers;
                FUZZ_CHECK(r.top() >= bodyBottom - eps, where);
                continue;
            }
            FUZZ_CHECK(summaries == 0, QStringLiteral("%1 after the summary, %2").arg(i.name, where));
            if (i.name == QLatin1String("memo")) {
                // Part of the row printed just before, never of another page.
                FUZZ_CHECK(inDetail && r.top() >= body.last().top - eps, QStringLiteral("a memo without its row, ") + where);
                FUZZ_CHECK(r.bottom() <= bodyBottom + eps, QStringLiteral("a memo over the footer, ") + where);
                body.last().bottom = std::max(body.last().bottom, r.bottom());
                continue;
            }
            const qreal above = body.isEmpty() ? bodyTop : body.last().bottom;
            FUZZ_CHECK(r.top() >= above - eps, QStringLiteral("%1 at %2 overlaps the band above, ending at %3, %4").arg(i.name).arg(r.top()).arg(above).arg(where));
            if (i.name == QLatin1String("detail")) {
                FUZZ_CHECK(i.text == QString::number(nextRow), QStringLiteral("row %1 where %2 was due, %3").arg(i.text).arg(nextRow).arg(where));
                ++nextRow;
                inDetail = true;
            } else {
                FUZZ_CHECK(i.name == QLatin1String("summary"), i.name);
                FUZZ_CHECK(nextRow == s.rows + 1, QStringLiteral("the summary before row %1, %2").arg(nextRow).arg(where));
                ++summaries;
                inDetail = false;
            }
            body.append({r.top(), r.bottom()});
        }
        FUZZ_CHECK(headers == (s.header ? 1 : 0), QStringLiteral("%1 page headers, %2").arg(headers).arg(where));
        FUZZ_CHECK(footers == (s.footer ? 1 : 0), QStringLiteral("%1 page footers, %2").arg(footers).arg(where));
        // Only the first page may be without body bands, and only when
        // there is nothing to print.
        FUZZ_CHECK(!body.isEmpty() || (p == 0 && pages == 1 && s.rows == 0 && !s.summary), QStringLiteral("an empty page, ") + where);
        // A page is broken only for a band that did not fit below the last;
        // a page that ends with a band cut at the footer is full.
        if (p > 0) {
            const qreal previousEnd = bodies.last().isEmpty() ? bodyTop : bodies.last().last().bottom;
            const qreal firstHeight = body.first().bottom - body.first().top;
            FUZZ_CHECK(previousEnd + firstHeight > bodyBottom + eps || previousEnd >= bodyBottom - eps,
                       QStringLiteral("a band of %1 px would have fit below %2, %3").arg(firstHeight).arg(previousEnd).arg(where));
        }
        bodies.append(body);
    }
    FUZZ_CHECK(nextRow == s.rows + 1, QStringLiteral("%1 of %2 rows printed: ").arg(nextRow - 1).arg(s.rows) + shape);
    FUZZ_CHECK(summaries == (s.summary ? 1 : 0), QStringLiteral("%1 summaries: ").arg(summaries) + shape);
    return 0;
}
