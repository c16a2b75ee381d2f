// The report engine on a small layout of its own: event order, paging,
// repeated passes, print events, the PDF writer and the preview window.

#include "data/dataset.h"
#include "forms/form.h"
#include "forms/layout.h"
#include "report/output.h"
#include "report/preview.h"
#include "support/formhost.h"
#include "support/pdftext.h"

#include <tuple>
#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QLabel>
#include <QTest>

namespace {

// Paper 100 x 100 mm, 10 mm margins; header 40 px, detail 20, summary 50,
// footer 20.
const char *kLayout = R"({
  "class": "TForm",
  "children": [
    { "object": "rows", "class": "TurADODataSet" },
    { "object": "rep", "class": "TQuickRep",
      "properties": { "DataSet": "rows",
        "Page": { "PaperSize": "Custom", "Width": 100, "Length": 100,
                  "TopMargin": 10, "BottomMargin": 10, "LeftMargin": 10, "RightMargin": 10 } },
      "events": { "BeforePrint": "reportBeforePrint" },
      "children": [
        { "object": "header", "class": "TQRBand", "properties": { "BandType": "rbPageHeader", "Height": 40 },
          "children": [
            { "object": "title", "class": "TQRLabel", "properties": { "Caption": "Title", "Left": 0, "Top": 0 } },
            { "object": "pageNo", "class": "TQRSysData", "properties": { "Data": "qrsPageNumber", "PageTemplate": "%1/%2", "Left": 200, "Top": 0 } } ] },
        { "object": "detail", "class": "TQRBand", "properties": { "BandType": "rbDetail", "Height": 20 },
          "events": { "BeforePrint": "detailBeforePrint" },
          "children": [
            { "object": "code", "class": "TQRDBText", "properties": { "DataField": "CODE", "Left": 0, "Top": 2, "Width": 100 },
              "events": { "OnPrint": "codePrint" } } ] },
        { "object": "summary", "class": "TQRBand", "properties": { "BandType": "rbSummary", "Height": 50 },
          "events": { "BeforePrint": "summaryBeforePrint" },
          "children": [
            { "object": "total", "class": "TQRLabel", "properties": { "Caption": "Total", "Left": 0, "Top": 0 } } ] },
        { "object": "footer", "class": "TQRBand", "properties": { "BandType": "rbPageFooter", "Height": 20 },
          "children": [
            { "object": "foot", "class": "TQRLabel", "properties": { "Caption": "Foot", "Left": 0, "Top": 3 } } ] }
      ] }
  ]
})";

constexpr double kPx = 96.0 / 25.4;

} // namespace

// A form whose handlers record the events in the order they come.
class EventForm : public TForm
{
    Q_OBJECT
public:
    explicit EventForm(QWidget *owner) : TForm(owner)
    {
        Layout::applyDocument(this, QJsonDocument::fromJson(kLayout).object(), QStringLiteral("TEST"));
        rep = findChild<TQuickRep *>(QStringLiteral("rep"));
        rows = findChild<TurADODataSet *>(QStringLiteral("rows"));
        rows->addField(QStringLiteral("CODE"), FieldType::String);
    }
    void setRows(int n)
    {
        rows->clearRows();
        rows->open();
        for (int i = 1; i <= n; ++i)
            rows->appendRecord({QStringLiteral("R%1").arg(i)});
    }
    TQuickRep *rep;
    TurADODataSet *rows;
    QStringList events;

public slots:
    void reportBeforePrint(QObject *, bool &) { events << QStringLiteral("report"); }
    void detailBeforePrint(QObject *, bool &) { events << QStringLiteral("detail"); }
    void summaryBeforePrint(QObject *, bool &) { events << QStringLiteral("summary"); }
    void codePrint(QObject *sender, QString &value)
    {
        events << QStringLiteral("print ") + value;
        // A print event changes what prints and its colour, never the caption.
        if (value == QLatin1String("R2")) {
            value += QLatin1Char('!');
            static_cast<TQRCustomLabel *>(sender)->setFontColor(Qt::red);
        }
    }
};

class TestReport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static const ReportItem *item(const ReportPage &page, const QString &name, int nth = 0)
    {
        for (const ReportItem &i : page.items)
            if (i.name == name && nth-- == 0)
                return &i;
        return nullptr;
    }

private slots:
    void eventOrder_perPass()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(2);
        QVERIFY(f.rep->prepare());
        QCOMPARE(f.events, (QStringList{"report", "detail", "print R1", "detail", "print R2", "summary"}));
        const ReportPage &page = f.rep->document().pages.first();
        QCOMPARE(item(page, "code", 1)->text, QStringLiteral("R2!"));
        QCOMPARE(item(page, "code", 1)->color, QColor(Qt::red));
        QCOMPARE(item(page, "code", 0)->color, QColor(Qt::black));
        // The next pass starts as the first did.
        f.events.clear();
        QVERIFY(f.rep->prepare());
        QCOMPARE(f.events.size(), 6);
    }

    // 240 px of the body are left for rows between header and footer: 12
    // rows a page; the summary (50 px) follows the last row, on a new page
    // when it does not fit.
    void paging_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::newRow("no rows") << 0 << 1;
        QTest::newRow("rows and summary fit") << 9 << 1;
        QTest::newRow("summary does not fit") << 10 << 2;
        QTest::newRow("full page") << 12 << 2;
        QTest::newRow("one row over") << 13 << 2;
        QTest::newRow("many") << 300 << 26;
    }
    void paging()
    {
        QFETCH(int, rows);
        QFETCH(int, pages);
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(rows);
        QVERIFY(f.rep->prepare());
        const ReportDocument &doc = f.rep->document();
        QCOMPARE(doc.pageCount(), pages);
        int row = 0;
        for (int p = 0; p < pages; ++p) {
            const ReportPage &page = doc.pages.at(p);
            QCOMPARE(item(page, "title")->rect.top(), 10 * kPx);
            QCOMPARE(item(page, "pageNo")->text, QStringLiteral("%1/%2").arg(p + 1).arg(pages));
            QCOMPARE(item(page, "foot")->rect.top(), (100 - 10) * kPx - 20 + 3);
            qreal lastBottom = 10 * kPx + 40;
            for (const ReportItem &i : page.items)
                if (i.name == QLatin1String("code")) {
                    QCOMPARE(i.text.chopped(i.text.endsWith(QLatin1Char('!')) ? 1 : 0), QStringLiteral("R%1").arg(++row));
                    QVERIFY2(i.rect.top() >= lastBottom - 2 + 1e-9, qPrintable(i.text));
                    lastBottom = i.rect.top() - 2 + 20;
                    QVERIFY2(lastBottom <= (100 - 10) * kPx - 20 + 1e-9, qPrintable(i.text));
                }
            const ReportItem *total = item(page, "total");
            QCOMPARE(total != nullptr, p == pages - 1);
            if (total)
                QVERIFY(total->rect.top() >= lastBottom - 1e-9 && total->rect.top() + 50 <= (100 - 10) * kPx - 20 + 1e-9);
        }
        QCOMPARE(row, rows);
        QCOMPARE(f.events.count(QStringLiteral("summary")), 1);
    }

    // A detail taller than the room between header and footer gets a page
    // of its own and is cut at the footer: nothing of it lies over the
    // footer or past the margin, and no page is left empty.
    void paging_bandTallerThanPage_data()
    {
        QTest::addColumn<int>("textHeight");
        QTest::newRow("just over the room") << 241;
        QTest::newRow("a page and more") << 1000;
    }
    void paging_bandTallerThanPage()
    {
        QFETCH(int, textHeight);
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.findChild<TQRDBText *>(QStringLiteral("code"))->setHeight(textHeight);
        // Rules drawn across the band near its end: a hairline box (no
        // height) and a line whose box crosses the footer's top with its
        // middle below it. Neither may be drawn over the footer or moved.
        const qreal footerTop = (100 - 10) * kPx - 20;
        const qreal room = footerTop - (10 * kPx + 40);   // the band's own top to the footer
        auto *detail = f.findChild<TQRBand *>(QStringLiteral("detail"));
        for (const auto &[name, top, height] : {std::tuple{"hairline", textHeight - 1, 0}, std::tuple{"crossing", int(room) - 2, 10}}) {
            auto *rule = new TQRShape(detail);
            rule->setObjectName(QLatin1String(name));
            QVERIFY(rule->setProperty("Shape", QVariant::fromValue(TQRShape::qrsHorLine)));
            rule->setTop(top);
            rule->setWidth(100);
            rule->setHeight(height);
        }
        f.setRows(3);
        QVERIFY(f.rep->prepare());
        const ReportDocument &doc = f.rep->document();
        // A row a page, and the summary on a page after the last.
        QCOMPARE(doc.pageCount(), 4);
        for (const ReportPage &page : doc.pages)
            for (const ReportItem &i : page.items) {
                if (i.name == QLatin1String("hairline") || i.name == QLatin1String("crossing")) {
                    QVERIFY2(i.rect.center().y() <= footerTop + 1e-6, qPrintable(i.name + QStringLiteral(" over the footer")));
                    QCOMPARE(i.rect.height(), i.name == QLatin1String("crossing") ? 10.0 : 0.0);
                }
            }
        for (int p = 0; p < 3; ++p) {
            const ReportItem *code = item(doc.pages.at(p), "code");
            QVERIFY(code && item(doc.pages.at(p), "foot"));
            QCOMPARE(code->text.chopped(p == 1 ? 1 : 0), QStringLiteral("R%1").arg(p + 1));
            QVERIFY2(std::abs(code->rect.bottom() - footerTop) < 1e-6 && code->clip,
                     qPrintable(QStringLiteral("page %1: bottom %2 of the room's %3").arg(p + 1).arg(code->rect.bottom()).arg(footerTop)));
        }
        QVERIFY(item(doc.pages.at(3), "total") && !item(doc.pages.at(3), "code"));
    }

    // Margins, header and footer that leave no room for a band: the pass
    // is refused with its reason rather than printing every band over them.
    void paging_noRoom_refused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("header fills the page") << "header.Height" << QVariant(282);
        QTest::newRow("top and bottom margins meet") << "Page.TopMargin" << QVariant(90.0);
        QTest::newRow("left and right margins meet") << "Page.LeftMargin" << QVariant(95.0);
    }
    void paging_noRoom_refused()
    {
        QFETCH(QString, what);
        QFETCH(QVariant, value);
        auto host = FormHost::make();
        EventForm f(&host->owner);
        const QStringList path = what.split(QLatin1Char('.'));
        QObject *target = path.first() == u"Page" ? static_cast<QObject *>(f.rep->Page())
                                                   : f.findChild<TQRBand *>(path.first());
        QVERIFY(target && target->setProperty(qPrintable(path.last()), value));
        f.setRows(3);
        QVERIFY(!f.rep->prepare());
        QVERIFY2(!f.rep->error().isEmpty(), "refused without a reason");
        QCOMPARE(f.rep->document().pageCount(), 0);
    }

    void autoSizeAndAlignment_data()
    {
        QTest::addColumn<QString>("alignment");
        QTest::addColumn<bool>("autoSize");
        QTest::addColumn<bool>("alignToBand");
        QTest::addColumn<char>("edge");
        QTest::addColumn<double>("atPx"); // from the band's left edge
        QTest::newRow("left, sized") << "taLeftJustify" << true << false << 'l' << 100.0;
        QTest::newRow("right, sized") << "taRightJustify" << true << false << 'r' << 150.0;
        QTest::newRow("centre, sized") << "taCenter" << true << false << 'c' << 125.0;
        QTest::newRow("right, fixed") << "taRightJustify" << false << false << 'r' << 150.0;
        QTest::newRow("right to band") << "taRightJustify" << false << true << 'r' << 80 * kPx;
    }
    void autoSizeAndAlignment()
    {
        QFETCH(QString, alignment);
        QFETCH(bool, autoSize);
        QFETCH(bool, alignToBand);
        QFETCH(char, edge);
        QFETCH(double, atPx);
        auto host = FormHost::make();
        EventForm f(&host->owner);
        auto *label = f.findChild<TQRLabel *>(QStringLiteral("total"));
        label->setCaption(QStringLiteral("WWWW"));
        label->setProperty("Alignment", alignment);
        label->setProperty("AutoSize", autoSize);
        label->setProperty("AlignToBand", alignToBand);
        label->setLeft(100);
        label->setWidth(50);
        QVERIFY(f.rep->prepare());
        const QRectF r = item(f.rep->document().pages.first(), "total")->rect.translated(-10 * kPx, 0);
        const double x = edge == 'l' ? r.left() : edge == 'r' ? r.right() : r.center().x();
        QVERIFY2(std::abs(x - atPx) < 1e-6, qPrintable(QStringLiteral("%1 %2").arg(r.left()).arg(r.right())));
        const double textWidth = label->measure(QStringLiteral("WWWW"), 0).width();
        if (autoSize)
            QCOMPARE(r.width(), std::ceil(textWidth));
        QVERIFY(textWidth > 10);
    }

    // The PDF has the paper's size whatever the locale's decimal sign, its
    // texts at their millimetres, and no file appears when writing fails.
    void pdf_sizeAndPlaces()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(3);
        QVERIFY(f.rep->prepare());
        const QString file = m_dir.filePath(QStringLiteral("engine.pdf"));
        QString error;
        QLocale::setDefault(QLocale(QLocale::German));
        const bool written = ReportOutput::writePdf(f.rep->document(), file, &error);
        QLocale::setDefault(QLocale::c());
        QVERIFY2(written, qPrintable(error));
        const QList<PdfPage> pages = pdfPages(file, &error);
        QCOMPARE(pages.size(), 1);
        // A paper of no standard size gets a media box of whole points.
        QVERIFY2(std::abs(pages.first().mm.width() - 100) < 0.18 && std::abs(pages.first().mm.height() - 100) < 0.18,
                 qPrintable(QStringLiteral("%1 x %2").arg(pages.first().mm.width()).arg(pages.first().mm.height())));
        const QList<PdfWord> title = pages.first().find(QStringLiteral("Title"));
        QCOMPARE(title.size(), 1);
        QVERIFY2(std::abs(title.first().mm.left() - 10) < 0.1 && std::abs(title.first().mm.top() - 10) < 0.3,
                 qPrintable(QStringLiteral("%1 %2").arg(title.first().mm.left()).arg(title.first().mm.top())));
        QCOMPARE(pages.first().find(QStringLiteral("R2!")).size(), 1);
    }

    // Every way a report becomes a PDF gives it its title, its author and
    // its subject (the report's own, which its before-print fills in), and
    // the document stays whole for a reader.
    void pdf_documentInfo_everyWay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("kept pages") << QStringLiteral("kept");
        QTest::newRow("page by page") << QStringLiteral("streamed");
        QTest::newRow("printed to a file") << QStringLiteral("printer");
        QTest::newRow("through a device") << QStringLiteral("device");
    }
    void pdf_documentInfo_everyWay()
    {
        QFETCH(QString, way);
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(30);
        const QString title = QStringLiteral("业务销售分析表(汇总)");
        const QString author = QStringLiteral("系统管理员");
        // Characters a PDF string escapes, and one past the basic plane.
        const QString subject = QStringLiteral("起止年月：2026/01 ~ 2026/06; 排名依据：利润 (a\\b) \U0001F600");
        f.rep->setProperty("ReportTitle", title);
        connect(f.rep, &TQuickRep::BeforePrint, this, [&](QObject *, bool &) {
            f.rep->setProperty("ReportAuthor", author);
            f.rep->setProperty("ReportSubject", subject);
        });
        const QString file = m_dir.filePath(way + QStringLiteral("-info.pdf"));
        QString error;
        bool written = false;
        if (way == u"streamed") {
            written = ReportOutput::writePdf(f.rep, file, &error, ReportOutput::DocumentInfo());
        } else {
            QVERIFY(f.rep->prepare());
            const ReportOutput::DocumentInfo info = ReportOutput::documentInfo(f.rep);
            if (way == u"kept") {
                written = ReportOutput::writePdf(f.rep->document(), file, &error, info);
            } else if (way == u"printer") {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(file);
                written = ReportOutput::print(f.rep->document(), &printer, 0, 0, {}, &error, info);
            } else {
                QFile out(file);
                QVERIFY(out.open(QIODevice::WriteOnly));
                written = ReportOutput::writePdf(f.rep->document(), &out, &error, info);
            }
        }
        QVERIFY2(written, qPrintable(error));
        const QMap<QString, QString> info = pdfInfo(file, &error);
        QVERIFY2(!info.isEmpty(), qPrintable(error));
        QCOMPARE(info.value(QStringLiteral("Title")), title);
        QCOMPARE(info.value(QStringLiteral("Author")), author);
        QCOMPARE(info.value(QStringLiteral("Subject")), subject);
        QCOMPARE(info.value(QStringLiteral("Creator")), QStringLiteral("reporthost"));
        QVERIFY2(info.value(QStringLiteral("CreationDate")).contains(QString::number(QDate::currentDate().year())),
                 qPrintable(info.value(QStringLiteral("CreationDate"))));
        QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("3"));
        // The pages read as before (plain text: the words-and-boxes form
        // repeats the information in a head that poppler mis-encodes past
        // the basic plane).
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("3"), file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
        QVERIFY2(text.readAllStandardOutput().contains("R30"), "the last page's rows");
    }

    void pdf_failure_leavesNoFile()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(30);
        QVERIFY(f.rep->prepare());
        QString error;
        QVERIFY(!ReportOutput::writePdf(f.rep->document(), m_dir.filePath(QStringLiteral("none/x.pdf")), &error));
        QVERIFY(!error.isEmpty());
        // Stopped half way: the file under the name keeps what it held.
        const QString file = m_dir.filePath(QStringLiteral("kept.pdf"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(!ReportOutput::writePdf(f.rep->document(), file, &error, QString(), [](int done, int) { return done < 2; }));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    // A pass into a sink hands each page on as soon as it is finished (page 1
    // before the rows of page 2 are asked for) and keeps none. The pages are
    // those of a kept pass, item for item, page count filled in; a report
    // that prints the count gets a measuring pass first, with the same
    // events in the same order, and one that does not gets a single pass.
    void streamedPass_pagesHandedOnAsMade_data()
    {
        QTest::addColumn<bool>("pageCount");
        QTest::newRow("page count printed") << true;
        QTest::newRow("no page count") << false;
    }
    void streamedPass_pagesHandedOnAsMade()
    {
        QFETCH(bool, pageCount);
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(30);
        if (!pageCount)
            f.findChild<TQRSysData *>(QStringLiteral("pageNo"))->setProperty("Data", QVariant::fromValue(TQRSysData::qrsDate));
        QVERIFY(f.rep->prepare());
        const ReportDocument kept = f.rep->document();
        const QStringList onePass = f.events;
        QCOMPARE(kept.pageCount(), 3);

        f.events.clear();
        QList<ReportPage> handed;
        int progressCalls = 0;
        const bool ok = f.rep->prepareInto(
            [&](const ReportPage &page, int number, int count) {
                f.events << QStringLiteral("page %1 of %2").arg(number).arg(count);
                handed << page;
                return true;
            },
            [&](int, int, int) { return ++progressCalls > 0; });
        QVERIFY2(ok, qPrintable(f.rep->error()));
        QCOMPARE(f.rep->document().pageCount(), 0);
        QVERIFY(progressCalls > 0);
        QStringList sinkless = f.events;
        sinkless.removeIf([](const QString &e) { return e.startsWith(QLatin1String("page ")); });
        QCOMPARE(sinkless, pageCount ? onePass + onePass : onePass);
        // Page 1 goes as the 13th row finds no room on it, before row 14.
        const QString count = pageCount ? QStringLiteral("3") : QStringLiteral("0");
        const qsizetype firstPage = f.events.indexOf(QStringLiteral("page 1 of ") + count);
        QVERIFY2(firstPage > 0, qPrintable(f.events.join(u',')));
        QCOMPARE(f.events.at(firstPage - 1), QStringLiteral("print R13"));
        QCOMPARE(f.events.at(firstPage + 1), QStringLiteral("detail"));
        QCOMPARE(f.events.at(firstPage + 2), QStringLiteral("print R14"));

        QCOMPARE(handed.size(), kept.pageCount());
        for (int p = 0; p < handed.size(); ++p) {
            const QList<ReportItem> &a = handed.at(p).items, &b = kept.pages.at(p).items;
            QCOMPARE(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                const auto fields = [](const ReportItem &x) {
                    return std::tuple(int(x.kind), x.name, x.rect, x.text, x.font, x.color, x.background, x.flags,
                                      x.penWidth, x.frameColor, x.frameSides, x.clip, x.pageCountPending,
                                      x.singleLine, x.baseline);
                };
                QVERIFY2(fields(a.at(i)) == fields(b.at(i)), qPrintable(QStringLiteral("page %1 item %2 %3").arg(p + 1).arg(i).arg(a.at(i).name)));
            }
        }
        if (pageCount)
            QCOMPARE(item(handed.last(), "pageNo")->text, QStringLiteral("3/3"));
    }

    // The PDF written page by page is the one written from the kept pages:
    // the same pages, texts and places. It fails as the other does: no file
    // when stopped or when an event fails, with the event's reason.
    void streamedPdf_sameAsKept()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(30);
        QVERIFY(f.rep->prepare());
        QString error;
        const QString keptFile = m_dir.filePath(QStringLiteral("kept-pages.pdf"));
        QVERIFY2(ReportOutput::writePdf(f.rep->document(), keptFile, &error, QStringLiteral("T")), qPrintable(error));
        const QString streamedFile = m_dir.filePath(QStringLiteral("streamed.pdf"));
        QList<int> written;
        QVERIFY2(ReportOutput::writePdf(f.rep, streamedFile, &error, QStringLiteral("T"), {}, [&](int done, int count) {
                     written << done * 10 + count;
                     return true;
                 }),
                 qPrintable(error));
        QCOMPARE(written, (QList<int>{13, 23, 33}));
        const QList<PdfPage> kept = pdfPages(keptFile, &error);
        const QList<PdfPage> streamed = pdfPages(streamedFile, &error);
        QCOMPARE(streamed.size(), 3);
        QCOMPARE(streamed.size(), kept.size());
        for (int p = 0; p < kept.size(); ++p) {
            QCOMPARE(streamed.at(p).mm, kept.at(p).mm);
            QCOMPARE(streamed.at(p).texts(), kept.at(p).texts());
            for (int w = 0; w < kept.at(p).words.size(); ++w)
                QCOMPARE(streamed.at(p).words.at(w).mm, kept.at(p).words.at(w).mm);
        }

        // Stopped at page 2, or an event failing: the name keeps what it held.
        QFile old(streamedFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(!ReportOutput::writePdf(f.rep, streamedFile, &error, QString(), {}, [](int done, int) { return done < 2; }));
        QCOMPARE(error, QStringLiteral("cancelled"));
        f.findChild<TQRDBText *>(QStringLiteral("code"))->setProperty("DataField", QStringLiteral("NOSUCH"));
        QVERIFY(!ReportOutput::writePdf(f.rep, streamedFile, &error, QString()));
        QVERIFY2(error.contains(QLatin1String("NOSUCH")) && f.rep->error() == error, qPrintable(error));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    // An event that fails ends the pass with its reason and no pages.
    void failingEvent_endsThePass()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(2);
        f.findChild<TQRDBText *>(QStringLiteral("code"))->setProperty("DataField", QStringLiteral("NOSUCH"));
        QVERIFY(!f.rep->prepare());
        QVERIFY2(f.rep->error().contains(QLatin1String("NOSUCH")), qPrintable(f.rep->error()));
        QCOMPARE(f.rep->document().pageCount(), 0);
    }

    // A pass stopped from its progress ends without pages and without an
    // error to show.
    void cancelledPass_leavesNoPages()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(100);
        int calls = 0;
        QVERIFY(!f.rep->prepare([&](int pages, int rows, int rowCount) {
            ++calls;
            return !(pages == 2 && rows > 0 && rowCount == 100);
        }));
        QCOMPARE(calls, 2);
        QCOMPARE(f.rep->document().pageCount(), 0);
        QVERIFY(f.rep->error().isEmpty());
    }

    // Fit width fills the room the shown window gives the page, from its
    // first showing and after each resize.
    void preview_fitWidthFollowsTheShownRoom()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(30);
        QVERIFY(f.rep->prepare());
        TQRPreview preview(f.rep, &f);
        preview.resize(700, 600);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        auto *scroll = preview.findChild<QScrollArea *>();
        QVERIFY(scroll && scroll->widget());
        for (const QSize size : {QSize(700, 600), QSize(1000, 650), QSize(500, 700)}) {
            preview.resize(size);
            QCoreApplication::processEvents();
            const int room = scroll->viewport()->width();
            const int page = scroll->widget()->width();
            QVERIFY2(page >= room - 24 && page <= room,
                     qPrintable(QStringLiteral("a page %1 wide in a room %2 wide").arg(page).arg(room)));
        }
    }

    void preview_pagesZoomFindPrint()
    {
        auto host = FormHost::make();
        EventForm f(&host->owner);
        f.setRows(30);
        QVERIFY(f.rep->prepare());
        TQRPreview preview(f.rep, &f);
        preview.resize(800, 900);
        QCOMPARE(preview.pageCount(), 3);
        QCOMPARE(preview.zoomMode(), TQRPreview::FitWidth);
        const double fit = preview.scale();
        preview.setZoom(TQRPreview::WholePage);
        QVERIFY(preview.scale() <= fit);
        preview.setZoom(TQRPreview::Percent, 150);
        QCOMPARE(preview.scale(), 1.5);
        preview.lastPage();
        QCOMPARE(preview.currentPage(), 3);
        preview.nextPage();
        QCOMPARE(preview.currentPage(), 3);
        preview.firstPage();
        preview.priorPage();
        QCOMPARE(preview.currentPage(), 1);
        preview.showPage(2);
        QCOMPARE(preview.currentPage(), 2);
        // Twelve rows a page: R25 opens the third.
        preview.firstPage();
        QVERIFY(preview.findNext(QStringLiteral("r25")));
        QCOMPARE(preview.currentPage(), 3);
        const int found = preview.foundItem();
        QVERIFY(found >= 0);
        auto *status = preview.findChild<QLabel *>(QStringLiteral("previewStatus"));
        QVERIFY(status);
        const QString pageOnly = status->text();
        // A text not there: said in the status line, the old mark gone, the page kept.
        QVERIFY(!preview.findNext(QStringLiteral("nowhere")));
        QCOMPARE(preview.foundItem(), -1);
        QCOMPARE(preview.currentPage(), 3);
        QVERIFY2(status->text().startsWith(pageOnly) && status->text().contains(QStringLiteral("nowhere")),
                 qPrintable(status->text()));
        // The next find starts afresh and the note goes with it.
        QVERIFY(preview.findNext(QStringLiteral("r25")));
        QCOMPARE(preview.foundItem(), found);
        QCOMPARE(status->text(), pageOnly);

        // Print pages 2 to 3, twice, to a PDF printer through the dialog.
        const QString file = m_dir.filePath(QStringLiteral("printed.pdf"));
        host->ui->onModal = [&](QDialog *d) {
            auto *dialog = qobject_cast<QPrintDialog *>(d);
            QVERIFY(dialog);
            QPrinter *printer = dialog->printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(file);
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(2, 3);
            printer->setCopyCount(2);
        };
        QVERIFY(preview.printReport());
        QString error;
        const QList<PdfPage> printed = pdfPages(file, &error);
        QVERIFY2(!printed.isEmpty(), qPrintable(error));
        QStringList firsts;
        for (const PdfPage &p : printed)
            firsts << (p.find(QStringLiteral("2/3")).isEmpty() ? QStringLiteral("3") : QStringLiteral("2"));
        QCOMPARE(firsts, (QStringList{"2", "3", "2", "3"}));
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
