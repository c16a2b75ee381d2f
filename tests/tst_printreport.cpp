// The ranking's printed report, read back from the PDF it produces: page,
// places of the header texts, ranks, shares and their colours, the total,
// paging of many rows, and the batch command's --pdf.

#include "condition/vedrin4o.h"
#include "data/database.h"
#include "data/target.h"
#include "core/messages.h"
#include "data/dataset.h"
#include "data/rights.h"
#include "format/vedrin4r.h"
#include "report/output.h"
#include "report/preview.h"
#include "support/childprocess.h"
#include "support/formhost.h"
#include "support/pdftext.h"

#include <QFileDialog>
#include <QFontMetricsF>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The margins in millimetres. The tests add them to band-relative places to get a place on the
// sheet.
constexpr double kMarginLeftMm = 10.0;
constexpr double kMarginTopMm = 10.0;
// Height of the page header band in design pixels. Rows start below it, at 10 + 115 * 25.4 / 96 =
// 40.43 mm from the top of the sheet.
constexpr double kHeaderPx = 115.0;

// Design pixels count 96 to the inch, so 24 px are 6.35 mm.
double pxMm(double px)
{
    return px * 25.4 / 96.0;
}

// Builds the text form LoadFromString reads: a head line, the tab-separated columns, then one row
// per value. An empty list gives the two head lines alone, which is how the tests get a report
// without rows.
QString rowsText(const QList<double> &values)
{
    QString t = QStringLiteral("REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S20\tKEA025A:F\n");
    // The number fills both places of %1, so value 0 of the list becomes S001 and 名001. 17
    // significant digits carry a double over without loss, which the rounding cases such as 2.004
    // and 300.001 depend on. Codes stay four characters long up to 999 rows;
    // manyRows_pageAndRepeat finds them by that length.
    for (int i = 0; i < values.size(); ++i)
        t += QStringLiteral("S%1\t名%1\t%2\n").arg(i + 1, 3, 10, QLatin1Char('0')).arg(values.at(i), 0, 'g', 17);
    return t;
}

// The nested list MakeSQLCommand takes: the period, the two salesperson codes, the basis with its
// three captions, then the top switch and its count. The basis is an index into the captions: 0 is
// 金额, 1 is 利润, 2 is 数量, and -1 chooses none of them. Values are told apart by position, so the
// order must stay.
QVariant condition(int basis, const QString &emp1 = QStringLiteral("S001"), const QString &emp2 = QStringLiteral("S099"))
{
    return QVariantList{QVariantList{QStringLiteral("202401"), QStringLiteral("202412")}, QVariantList{emp1, emp2},
                        QVariantList{basis, QStringLiteral("金额"), QStringLiteral("利润"), QStringLiteral("数量")},
                        QVariantList{false, QStringLiteral("10")}};
}

// The condition form and its print format over rows given here, as the
// framework prepares them before the rows arrive from the database.
struct Report
{
    // Declared before the form so that it is destroyed after it: the form is built on the host's
    // owner window.
    std::unique_ptr<FormHost> host = FormHost::make();
    std::unique_ptr<Toptvedrin4> form;
    Tfmtvedrin4 *fmt = nullptr;

    // Runs the set-up steps of the format in order, up to the point where pages can be laid out.
    // With costRight false the session keeps the user FormHost::make gave it, and the money
    // figures come out masked.
    Report(const QList<double> &values, int basis = 0, bool costRight = true)
    {
        if (costRight)
            host->session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
        form = std::make_unique<Toptvedrin4>(&host->owner);
        // The form and the condition below get the same basis, so that whichever of the two is
        // read gives the same answer.
        form->rgOrder->setItemIndex(basis);
        fmt = new Tfmtvedrin4(form.get());
        fmt->FormInit();
        fmt->SetupRPCtrlObj();
        fmt->SetupRPCtrlField();
        // Run here for what it sets on the format, such as the header captions. The rows come from
        // the text loaded on the next line, not from a database.
        fmt->MakeSQLCommand(condition(basis));
        fmt->urADODataSet1->LoadFromString(rowsText(values));
        // Comes after the rows are loaded, as the last step before the pages can be made.
        fmt->applyCostObjects();
    }
    // Lays the report out anew on each call and returns a reference to the document QuickRep1
    // holds. Take a copy if the pages must outlast another layout.
    const ReportDocument &pages()
    {
        // A QVERIFY cannot stand in a function that returns a value, so a failed layout ends the
        // whole test program with its error text.
        if (!fmt->preparePages())
            qFatal("the report could not be made: %s", qPrintable(fmt->QuickRep1->error()));
        return fmt->QuickRep1->document();
    }
    // The texts of one control over all pages.
    QStringList printed(const QString &name)
    {
        // Goes through pages(), so each call is a full new layout. The texts come in page order,
        // and within a page in the order of its items.
        QStringList out;
        for (const ReportPage &p : pages().pages)
            for (const ReportItem &i : p.items)
                if (i.name == name)
                    out << i.text;
        return out;
    }
};

// Writes the document as a PDF and reads that file back, so the tests look at what a reader of the
// file would get and not at the page model. A file without pages counts as a failure, which lets
// callers use first() without asking.
QList<PdfPage> writeAndRead(const ReportDocument &doc, const QString &file)
{
    QString error;
    if (!ReportOutput::writePdf(doc, file, &error))
        qFatal("PDF not written: %s", qPrintable(error));
    QList<PdfPage> pages = pdfPages(file, &error);
    if (pages.isEmpty())
        qFatal("PDF not read: %s", qPrintable(error));
    return pages;
}

} // namespace

class TestPrintReport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The example is laid out and written once in initTestCase and then shared by the tests of
    // page size, header places and row contents. They read it and do not change it.
    QList<PdfPage> m_example;
    QString m_exampleFile;
    // Kept alive beside the PDF because exampleRows_ranksSharesColoursTotal compares the file with
    // the page model it was written from.
    std::unique_ptr<Report> m_exampleReport;

    // Written by initTestCase through the demo-db command and read by batchPdf.
    QString demoDb() const { return m_dir.filePath(QStringLiteral("company.db")); }
    // The demo users' password, given to demo-db and to the batch's sign-in.
    const QString demoPassword = QStringLiteral("print-test-pw");

private slots:
    // QtTest runs this before the other slots and skips them when it fails, so they may count on
    // the demo database and the example being there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QProcess make;
        make.setProcessEnvironment(reporthostEnvironment(demoPassword, m_dir.path()));
        make.start(QStringLiteral(RP_REPORTHOST), {QStringLiteral("demo-db"), demoDb(), QStringLiteral("--password-iterations"),
                                                   QStringLiteral("1000")});
        QVERIFY(make.waitForFinished(120000));
        QCOMPARE(make.exitCode(), 0);
        // The values add up to 1000, so a share in percent is the value divided by ten: 600 gives
        // 60.00% and -200 gives -20.00%. The list holds a tie, a zero and a negative value, one
        // for each rank and colour rule.
        m_exampleReport = std::make_unique<Report>(QList<double>{600, 300, 300, 0, -200});
        m_exampleFile = m_dir.filePath(QStringLiteral("example.pdf"));
        m_example = writeAndRead(m_exampleReport->pages(), m_exampleFile);
    }

    void page_isUsLetter()
    {
        // The other tests of the example look at the first page alone, which is enough only while
        // there is no second one.
        QCOMPARE(m_example.size(), 1);
        // US Letter is 8.5 by 11 inches, that is 215.9 by 279.4 mm. The tolerance takes up
        // rounding in the PDF's own units.
        QVERIFY2(std::abs(m_example.first().mm.width() - 215.9) < 0.05, qPrintable(QString::number(m_example.first().mm.width())));
        QVERIFY2(std::abs(m_example.first().mm.height() - 279.4) < 0.05, qPrintable(QString::number(m_example.first().mm.height())));
    }

    // Where a word lies, by the edge its alignment holds, against the design
    // place of its control (band-relative pixels; the page header's band).
    void headerTexts_atTheirPlaces_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<char>("edge"); // l left, r right, c centre
        QTest::addColumn<double>("xPx");
        QTest::addColumn<double>("topPx");
        // Centred text is measured at the middle of its control: left 235 plus half of the width
        // 252 is 361 px, or 95.51 mm, and with the margin 105.51 mm from the sheet's edge.
        QTest::newRow("title") << QStringLiteral("业务销售分析表(汇总)") << 'c' << 235.0 + 252 / 2.0 << 24.0;
        QTest::newRow("period caption") << QStringLiteral("起止年月") << 'l' << 1.0 << 57.0;
        QTest::newRow("period") << QStringLiteral("2024/01") << 'l' << 99.0 << 57.0;
        QTest::newRow("salesperson caption") << QStringLiteral("起止业务员：") << 'l' << 1.0 << 75.0;
        QTest::newRow("salesperson range") << QStringLiteral("S001") << 'l' << 99.0 << 75.0;
        QTest::newRow("basis caption") << QStringLiteral("排名依据：") << 'l' << 323.0 << 75.0;
        QTest::newRow("basis") << QStringLiteral("金额") << 'l' << 405.0 << 75.0;
        // Right-aligned text is measured at the right edge of its control, left plus width: 1 + 88
        // = 89 px, which lies 33.55 mm from the sheet's edge.
        QTest::newRow("rank heading") << QStringLiteral("排名") << 'r' << 1.0 + 88 << 95.0;
        QTest::newRow("code heading") << QStringLiteral("业务员") << 'l' << 140.0 << 95.0;
        QTest::newRow("name heading") << QStringLiteral("业务员姓名") << 'l' << 280.0 << 95.0;
        QTest::newRow("value heading") << QStringLiteral("金额") << 'r' << 408.0 + 157 << 95.0;
        QTest::newRow("share heading") << QStringLiteral("比率") << 'r' << 631.0 + 66 << 95.0;
    }
    void headerTexts_atTheirPlaces()
    {
        QFETCH(QString, word);
        QFETCH(char, edge);
        QFETCH(double, xPx);
        QFETCH(double, topPx);
        const double x = kMarginLeftMm + pxMm(xPx), top = kMarginTopMm + pxMm(topPx);
        QStringList seen;
        // A word can stand on the page more than once: 金额 is both the basis and the value heading.
        // One occurrence within 0.3 mm on both axes is enough; the places of the others are
        // collected for the failure text.
        for (const PdfWord &w : m_example.first().find(word)) {
            const double wx = edge == 'l' ? w.mm.left() : edge == 'r' ? w.mm.right() : w.mm.center().x();
            seen << QStringLiteral("(%1, %2)").arg(wx, 0, 'f', 2).arg(w.mm.top(), 0, 'f', 2);
            if (std::abs(wx - x) <= 0.3 && std::abs(w.mm.top() - top) <= 0.3)
                return;
        }
        QFAIL(qPrintable(QStringLiteral("%1 expected at (%2, %3) mm, found at %4")
                             .arg(word).arg(x, 0, 'f', 2).arg(top, 0, 'f', 2).arg(seen.join(QLatin1Char(' ')))));
    }

    // The rows of the example in print order: rank, share, their colours,
    // and the summary's total.
    void exampleRows_ranksSharesColoursTotal()
    {
        const PdfPage &page = m_example.first();
        // Returns the words lying wholly inside one column of the body, with 0.1 mm of slack at
        // the sides. The height is limited to five rows of 20 px below the header band, about
        // 40.43 to 66.89 mm, which keeps the headings and the summary's total out of the lists.
        auto column = [&](double leftPx, double widthPx) {
            QStringList out;
            const double l = kMarginLeftMm + pxMm(leftPx), r = l + pxMm(widthPx);
            const double bodyTop = kMarginTopMm + pxMm(kHeaderPx);
            for (const PdfWord &w : page.words)
                if (w.mm.top() > bodyTop && w.mm.top() < bodyTop + pxMm(5 * 20) && w.mm.left() >= l - 0.1 && w.mm.right() <= r + 0.1)
                    out << w.text;
            return out;
        };
        QCOMPARE(column(1, 88), (QStringList{"1", "2", "2", "3", "4"}));
        QCOMPARE(column(631, 66), (QStringList{"60.00%", "30.00%", "30.00%", "0.00%", "-20.00%"}));
        QCOMPARE(column(408, 157), (QStringList{"600.00", "300.00", "300.00", "0.00", "-200.00"}));
        // 600 + 300 + 300 + 0 - 200 = 1000. The figure must appear once, in the summary, with its
        // thousands separator.
        QCOMPARE(page.find(QStringLiteral("1,000.00")).size(), 1);
        QCOMPARE(page.find(QStringLiteral("总计：")).size(), 1);

        // Colours as the page model holds them and as the PDF draws them.
        const ReportDocument &doc = m_exampleReport->fmt->QuickRep1->document();
        QList<QColor> model;
        for (const ReportItem &i : doc.pages.first().items)
            if (i.name == QLatin1String("lblPercent"))
                model << i.color;
        // In row order: positive shares black, the zero share blue, the negative one red.
        const QList<QColor> want{Qt::black, Qt::black, Qt::black, Qt::blue, Qt::red};
        QCOMPARE(model, want);
        const int dpi = 300;
        const QImage image = pdfRender(m_exampleFile, 1, dpi);
        QVERIFY2(!image.isNull(), "pdftoppm rendered nothing");
        // Four texts for five rows: 30.00% occurs twice, and looking it up by text yields the
        // first one both times.
        const QStringList shares{"60.00%", "30.00%", "0.00%", "-20.00%"};
        const QList<QColor> inks{Qt::black, Qt::black, Qt::blue, Qt::red};
        for (int i = 0; i < shares.size(); ++i) {
            const QColor ink = inkColor(image, page.find(shares.at(i)).first().mm, dpi);
            const QColor w = inks.at(i);
            // Rendered ink is blended at the edges of the strokes and seldom hits a pure colour.
            // Black is therefore taken as dark and nearly grey, while red and blue need a strong
            // channel of their own and weak other ones.
            const bool match = (w == Qt::black) ? ink.lightness() < 80 && ink.saturation() < 60
                                                : (w == Qt::red ? ink.red() > 150 && ink.blue() < 80 && ink.green() < 80
                                                                : ink.blue() > 150 && ink.red() < 80 && ink.green() < 80);
            QVERIFY2(match, qPrintable(QStringLiteral("%1 drawn in %2").arg(shares.at(i), ink.name())));
        }
    }

    // A name longer than its box wraps, and the box shows the lines that fit
    // it whole: no sliver of the next line's top under the first, on the
    // printed page (rendered from the PDF) as in the preview (painted).
    void longName_showsWholeLinesOnly()
    {
        Report r({600, 300});
        // Loaded over the rows the constructor put in, with a first name too long for its box. The
        // layout happens later, in pages().
        r.fmt->urADODataSet1->LoadFromString(QStringLiteral(
            "REPORTFW-DATASET 1\nKEA006:S10\tDBA002:S40\tKEA025A:F\n"
            "S001\t欧阳长名字的业务员甲乙丙丁戊己庚辛\t600\nS002\t名2\t300\n"));
        const ReportDocument &doc = r.pages();
        const ReportItem *name = nullptr;
        for (const ReportItem &i : doc.pages.first().items)
            if (i.name == QLatin1String("txtDBA002") && i.text.startsWith(QStringLiteral("欧阳"))) {
                // Points into the document held by the report, so the report must not be laid out
                // again before both checks below have run.
                name = &i;
                break;
            }
        QVERIFY(name);
        const QFontMetricsF fm(name->font);
        const qreal line = fm.lineSpacing();
        // The case proves something only if the box is taller than one line but too low for two:
        // then part of a second line could show. The width check after it makes sure that the name
        // really wraps.
        QVERIFY2(name->rect.height() > fm.height() && name->rect.height() < 2 * line,
                 qPrintable(QStringLiteral("a box %1 high for lines %2 apart").arg(name->rect.height()).arg(line)));
        QVERIFY2(fm.horizontalAdvance(name->text) > name->rect.width(), "the name fits its box");
        // Ink per pixel row of the box, faint edges counted: the first line
        // has some, and once its rows end no row further down has any.
        auto check = [&](const QImage &image, qreal pxPerDesign, const QString &where) {
            // Half a pixel is cut off at the left, top and right to keep out ink of neighbours.
            // The bottom stays, since a sliver of the next line would show there.
            const QRectF inner = name->rect.adjusted(0.5, 0.5, -0.5, 0);
            const QRect box = QRectF(inner.topLeft() * pxPerDesign, inner.size() * pxPerDesign).toAlignedRect() & image.rect();
            QList<int> rows;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                int ink = 0;
                for (int x = box.left(); x <= box.right(); ++x)
                    ink += image.pixelColor(x, y).lightness() < 240;
                rows << ink;
            }
            const auto first = std::find_if(rows.begin(), rows.end(), [](int n) { return n > 0; });
            QVERIFY2(first != rows.end(), qPrintable(where + QStringLiteral(": no first line")));
            // The first empty row after the ink ends the line. Counts of 0 5 9 0 0 pass, 0 5 9 0 2
            // fail. If the ink reaches the last row, the range to test is empty and the check
            // passes.
            const auto gap = std::find(first, rows.end(), 0);
            QStringList seen;
            for (int n : rows)
                seen << QString::number(n);
            QVERIFY2(std::all_of(gap, rows.end(), [](int n) { return n == 0; }),
                     qPrintable(QStringLiteral("%1: ink under the first line (ink by pixel row: %2)").arg(where, seen.join(u' '))));
        };
        const QString file = m_dir.filePath(QStringLiteral("longname.pdf"));
        QString error;
        QVERIFY2(ReportOutput::writePdf(doc, file, &error), qPrintable(error));
        const int dpi = 400;
        const QImage printed = pdfRender(file, 1, dpi);
        QVERIFY2(!printed.isNull(), "pdftoppm rendered nothing");
        // Item rectangles are in design pixels, 96 to the inch, so a rendering at 400 dpi has
        // about 4.17 image pixels for each.
        check(printed, dpi / 96.0, QStringLiteral("PDF"));
        const qreal scale = 4;
        QImage painted((QSizeF(mmToPx(doc.paperMm.width()), mmToPx(doc.paperMm.height())) * scale).toSize(),
                       QImage::Format_RGB32);
        // A new QImage has undefined contents, and the check counts everything darker than
        // near-white as ink.
        painted.fill(Qt::white);
        {
            // The block ends the painter before the image is read.
            QPainter p(&painted);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.scale(scale, scale);
            paintPage(doc.pages.first(), p);
        }
        check(painted, scale, QStringLiteral("painted"));
    }

    // Dense ranks on the rounded values; a leading zero row is rank 1.
    void ranks_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("ranks");
        QTest::newRow("ties") << QList<double>{600, 300, 300, 0, -200} << QStringList{"1", "2", "2", "3", "4"};
        // Both first values round to 300.00 and so share rank 1, and 5 follows with rank 2: ranks
        // are dense and leave no gap after a tie.
        QTest::newRow("equal after rounding") << QList<double>{300.004, 300.001, 5} << QStringList{"1", "1", "2"};
        // A row is compared with the one before it, not with all earlier ones, so the second 5
        // gets a new rank.
        QTest::newRow("equal but not adjacent") << QList<double>{5, 3, 5} << QStringList{"1", "2", "3"};
        QTest::newRow("leading zeros") << QList<double>{0, 0, -5} << QStringList{"1", "1", "2"};
        QTest::newRow("no rows") << QList<double>{} << QStringList{};
    }
    void ranks()
    {
        QFETCH(QList<double>, values);
        QFETCH(QStringList, ranks);
        Report r(values);
        QCOMPARE(r.printed(QStringLiteral("lblNO")), ranks);
        // The summary is printed once, for an empty report too.
        QCOMPARE(r.printed(QStringLiteral("lblSumKEA025A")).size(), 1);
        // The caption keeps the bare number; only the print gets the sign.
        if (!values.isEmpty())
            QVERIFY2(!r.fmt->lblPercent->Caption().endsWith(QLatin1Char('%')), qPrintable(r.fmt->lblPercent->Caption()));
    }

    // The summary shows the running sum rounded after each row, not the sum
    // of rounded values; a negative total turns positive shares red.
    void totalsAndShares_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QStringList>("shares");
        QTest::newRow("empty") << QList<double>{} << QStringLiteral("0.00") << QStringList{};
        // Shares are taken from the rounded values 2.00 and 1.01 over the total 3.01: 66.45% and
        // 33.55%. The unrounded 2.004 would give 66.58%.
        QTest::newRow("rounded values") << QList<double>{2.004, 1.005} << QStringLiteral("3.01")
                                        << QStringList{"66.45%", "33.55%"};
        // 100 / -200 is -50% and -300 / -200 is 150%, so the signs of the shares are the reverse
        // of those of the values.
        QTest::newRow("negative total") << QList<double>{100, -300} << QStringLiteral("-200.00")
                                        << QStringList{"-50.00%", "150.00%"};
    }
    void totalsAndShares()
    {
        QFETCH(QList<double>, values);
        QFETCH(QString, total);
        QFETCH(QStringList, shares);
        Report r(values);
        QCOMPARE(r.printed(QStringLiteral("lblSumKEA025A")), QStringList{total});
        const QStringList printed = r.printed(QStringLiteral("lblPercent"));
        QCOMPARE(printed, shares);
        // The first row has the positive value 100 and yet a red share: the colour follows the
        // sign of the share, not that of the value.
        if (QTest::currentDataTag() == QLatin1String("negative total")) {
            QColor first;
            for (const ReportItem &i : r.pages().pages.first().items)
                if (i.name == QLatin1String("lblPercent") && !first.isValid())
                    first = i.color;
            QCOMPARE(first, QColor(Qt::red));
        }
    }

    void headerCaptions_data()
    {
        QTest::addColumn<int>("basis");
        QTest::addColumn<QString>("emp1");
        QTest::addColumn<QString>("emp2");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("order");
        QTest::newRow("profit") << 1 << "S001" << "S009" << "S001 ~ S009" << "利润";
        // An empty bound leaves its side of the caption blank, but the separator stays.
        QTest::newRow("quantity, one bound") << 2 << "S001" << "" << "S001 ~ " << "数量";
        // With basis -1 neither caption is set, and the labels keep the text they had. That can be
        // seen only on a format whose MakeSQLCommand has not run before.
        QTest::newRow("no basis on a fresh format") << -1 << "" << "" << " ~ " << "lblOrder";
    }
    void headerCaptions()
    {
        QFETCH(int, basis);
        QFETCH(QString, emp1);
        QFETCH(QString, emp2);
        Report r({});
        // A second format beside the report's own, which already had its captions set in the
        // constructor. Declared after r, it is destroyed before the form it was given.
        Tfmtvedrin4 fresh(r.form.get());
        fresh.MakeSQLCommand(condition(basis, emp1, emp2));
        QTEST(fresh.lblCustom->Caption(), "custom");
        QTEST(fresh.lblOrder->Caption(), "order");
        // The heading of the value column follows the basis just as the header line does, hence
        // the same expected text.
        QTEST(fresh.QRLabel5->Caption(), "order");
        QCOMPARE(fresh.lblDate->Caption(), QStringLiteral("2024/01 ~ 2024/12"));
        // A second run with another basis replaces both captions.
        fresh.MakeSQLCommand(condition(0));
        QCOMPARE(fresh.QRLabel5->Caption(), QStringLiteral("金额"));
    }

    // Without the cost right the money column is masked, on the page and in
    // the field's text the grid shows; quantities are never masked.
    void costFigures_maskedWithoutTheRight_data()
    {
        QTest::addColumn<int>("basis");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("total");
        QTest::newRow("amount, right") << 0 << true << "1,234.57" << "1,234.57";
        QTest::newRow("amount, no right") << 0 << false << "****" << "****";
        QTest::newRow("profit, no right") << 1 << false << "****" << "****";
        QTest::newRow("quantity, no right") << 2 << false << "1,234.57" << "1,234.57";
    }
    void costFigures_maskedWithoutTheRight()
    {
        QFETCH(int, basis);
        QFETCH(bool, right);
        Report r({1234.5678}, basis, right);
        // The style depends on the basis alone: 1 for quantities and 4 for money, with or without
        // the right. The masking is decided apart from it.
        QCOMPARE(r.fmt->numStyle(), basis == 2 ? 1 : 4);
        QTEST(r.printed(QStringLiteral("txtKEA025A")).value(0), "value");
        QTEST(r.printed(QStringLiteral("lblSumKEA025A")).value(0), "total");
        // displayText reads the current row, so the cursor is put on the single row first.
        r.fmt->urADODataSet1->first();
        QTEST(r.fmt->urADODataSet1->fieldByName(QStringLiteral("KEA025A"))->displayText(), "value");
        // Shares are not cost figures.
        QCOMPARE(r.printed(QStringLiteral("lblPercent")).value(0), QStringLiteral("100.00%"));
    }

    // A few hundred rows: page header and footer on every page, rows in
    // order across pages, the summary once after the last row; a second pass
    // makes the same pages.
    void manyRows_pageAndRepeat()
    {
        QList<double> values;
        // Falls by 7 from 10000 to 7907, so the values are distinct, positive and already largest
        // first. The codes S001 to S300 must then come out in that order.
        for (int i = 0; i < 300; ++i)
            values << 10000 - i * 7;
        Report r(values);
        // A copy and not a reference, because the second pass at the end rebuilds the document
        // this one is compared with.
        const ReportDocument first = r.pages();
        const QList<PdfPage> pages = writeAndRead(first, m_dir.filePath(QStringLiteral("many.pdf")));
        // 300 rows of 20 px take 6000 px and a Letter sheet is 1056 px high, so at least six
        // sheets are needed; five is a loose lower bound.
        QVERIFY2(pages.size() >= 5, qPrintable(QString::number(pages.size())));
        int rows = 0;
        for (int p = 0; p < pages.size(); ++p) {
            const PdfPage &page = pages.at(p);
            const bool last = p == pages.size() - 1;
            QVERIFY2(page.find(QStringLiteral("业务销售分析表(汇总)")).size() == 1, qPrintable(QString::number(p + 1)));
            QVERIFY2(page.find(QStringLiteral("排名")).size() == 1, qPrintable(QString::number(p + 1)));
            // The footer words follow the language of the user running the tests, so the expected
            // texts are chosen the same way.
            const QString pageNo = MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese
                                       ? QStringLiteral("%1/%2").arg(p + 1).arg(pages.size())
                                       : QStringLiteral("%1 of %2").arg(p + 1).arg(pages.size());
            QVERIFY2(page.texts().join(QLatin1Char(' ')).contains(pageNo), qPrintable(page.texts().join(QLatin1Char(' '))));
            const bool zh = MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese;
            const QList<PdfWord> state = page.find(last ? (zh ? QStringLiteral("末页") : QStringLiteral("Last"))
                                                        : (zh ? QStringLiteral("续下页") : QStringLiteral("Continued")));
            QVERIFY2(state.size() == 1, qPrintable(page.texts().join(QLatin1Char(' '))));
            // The footer sits on the bottom margin.
            QVERIFY2(std::abs(state.first().mm.top() - (279.4 - 10 - pxMm(24) + pxMm(4))) < 0.3,
                     qPrintable(QString::number(state.first().mm.top())));
            QCOMPARE(page.find(QStringLiteral("总计：")).size(), last ? 1 : 0);
            QList<PdfWord> codes;
            // The header also prints S001, as the lower bound of the salespeople; the height test
            // keeps it out of the codes.
            for (const PdfWord &w : page.words)
                if (w.text.startsWith(QLatin1Char('S')) && w.text.size() == 4 && w.mm.top() > kMarginTopMm + pxMm(kHeaderPx))
                    codes << w;
            // The order of words in a PDF need not be that on the page, so they are sorted from
            // top to bottom. The counter runs on across pages, and a lost, doubled or swapped row
            // shows at the first code that does not fit.
            std::sort(codes.begin(), codes.end(), [](const PdfWord &a, const PdfWord &b) { return a.mm.top() < b.mm.top(); });
            for (const PdfWord &w : codes) {
                ++rows;
                QCOMPARE(w.text, QStringLiteral("S%1").arg(rows, 3, 10, QLatin1Char('0')));
                if (last)
                    QVERIFY(w.mm.top() < page.find(QStringLiteral("总计：")).first().mm.top());
            }
        }
        QCOMPARE(rows, 300);

        // Laying out again must start afresh: ranks, running total or page numbers left over from
        // the first pass would change the texts.
        QVERIFY(r.fmt->preparePages());
        const ReportDocument &second = r.fmt->QuickRep1->document();
        QCOMPARE(second.pageCount(), first.pageCount());
        for (int p = 0; p < first.pageCount(); ++p) {
            QCOMPARE(second.pages.at(p).texts(), first.pages.at(p).texts());
            for (int i = 0; i < first.pages.at(p).items.size(); ++i)
                QCOMPARE(second.pages.at(p).items.at(i).rect, first.pages.at(p).items.at(i).rect);
        }
    }

    void batchPdf_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The module's words and the framework's, on the page as the user
        // reads them (texts of the demo company's rows and names aside).
        const QStringList chinese{QStringLiteral("业务销售分析表(汇总)"), QStringLiteral("起止年月"),
                                  QStringLiteral("起止业务员："), QStringLiteral("排名依据："), QStringLiteral("排名"),
                                  QStringLiteral("业务员姓名"), QStringLiteral("本币金额"), QStringLiteral("比率"),
                                  QStringLiteral("总计："), QStringLiteral("时间："), QStringLiteral("页次："),
                                  QStringLiteral("制表：")};
        // Some entries span several controls, such as the row of column headings. They can match
        // because the test joins the texts of the page with blanks.
        const QStringList english{QStringLiteral("Sales by Salesperson (Summary)"), QStringLiteral("Period:"),
                                  QStringLiteral("Salespeople:"), QStringLiteral("Ranked by: Local amount"),
                                  QStringLiteral("Rank"), QStringLiteral("Salesperson Name Local amount Share"),
                                  QStringLiteral("Total:"), QStringLiteral("Time:"), QStringLiteral("Page: 1 of 1"),
                                  QStringLiteral("Made:"), QStringLiteral("-- End --")};
        // The words wanted in one language are those forbidden in the other, so a single text left
        // untranslated fails one of the two rows.
        QTest::newRow("zh") << "zh" << chinese << english;
        QTest::newRow("en") << "en" << english << chinese;
    }

    // The batch command: a PDF of the demo company in one language, the
    // module's words and the framework's alike; and an output that cannot be
    // written, with its own exit code and nothing left behind.
    void batchPdf()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString db = demoDb();
        // Runs the command as admin with the given output path and returns its exit code with what
        // it wrote to standard error.
        auto run = [&](const QString &pdf) {
            QProcess p;
            QProcessEnvironment env = reporthostEnvironment(demoPassword, m_dir.path());
            env.insert(QStringLiteral("REPORTHOST_LANG"), language);
            // The command has to manage without a platform setting taken over from the test's
            // environment.
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(RP_REPORTHOST), {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), db,
                                                    QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--pdf"), pdf});
            p.waitForFinished(60000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        const QString good = m_dir.filePath(QStringLiteral("batch-%1.pdf").arg(language));
        const auto [code, errors] = run(good);
        QVERIFY2(code == 0, qPrintable(errors));
        QString error;
        const QList<PdfPage> pages = pdfPages(good, &error);
        QVERIFY2(pages.size() == 1, qPrintable(error));
        const QString text = pages.first().texts().join(u' ');
        for (const QString &words : present)
            QVERIFY2(text.contains(words), qPrintable(QStringLiteral("no «%1» in «%2»").arg(words, text)));
        for (const QString &words : absent)
            QVERIFY2(!text.contains(words), qPrintable(QStringLiteral("«%1» in «%2»").arg(words, text)));

        // The folders of this path do not exist and the command must not make them. Its message
        // has to name the path, so that the user can see which output failed.
        const QString bad = m_dir.filePath(QStringLiteral("no/such/folder/out.pdf"));
        const auto [badCode, badErrors] = run(bad);
        QCOMPARE(badCode, 5);
        QVERIFY2(badErrors.contains(bad), qPrintable(badErrors));
        QVERIFY(!QFileInfo::exists(bad));
    }
};

QTEST_MAIN(TestPrintReport)
#include "tst_printreport.moc"
