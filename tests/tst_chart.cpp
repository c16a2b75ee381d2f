// The ranking as a chart: the condition form's chart request on a small
// company file, the framework's chart window, and reporthost writing the
// chart to files.

#include "chart/olapview.h"
#include "condition/vedrin4o.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "forms/basefmt.h"
#include "forms/conditionstore.h"
#include "forms/libplugin.h"
#include "support/childprocess.h"
#include "support/formhost.h"
#include "support/pdftext.h"
#include "support/rankingfixture.h"

#include <QBarCategoryAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QBuffer>
#include <QRegularExpression>
#include <QTest>

namespace {

// Expected as both the window's caption and the chart's heading when the form runs in Chinese.
const QString title = QStringLiteral("业务销售分析图(汇总)");

// The value text the chart must print: grouped digits, the given decimals.
QString valueText(double value, int decimals)
{
    // Qt's C locale leaves out group separators unless its number options are reset, so the next
    // line is what turns 1234.5 with one decimal into 1,234.5.
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    // The value is rounded by FourOutFiveIn before it is printed, so the rounding rule is that
    // function's and not the one toString would apply.
    return c.toString(FourOutFiveIn(value, decimals), 'f', decimals);
}

// What the chart window held while it was shown.
struct Shown
{
    // Tests check this count, because a window that never opened would leave the other fields at
    // their defaults.
    int count = 0;
    QString caption, chartTitle, subtitle, unit;
    QStringList labels, texts;
    QList<double> values;
    QString note;
    // Kept to compare its address with the form's.
    QObject *parent = nullptr;
    // Number of TRPBaseFmt objects under the form at the moment the window shows. It starts at -1,
    // so 0 can come only from a real look.
    int formatsAlive = -1;
    QStringList visibleFields;
    QString nameLabel, valueLabel;
    int valueWidth = 0;
    // Turns null by itself when the window is destroyed, which is how a test sees that the form
    // has freed it.
    QPointer<TfrmOLAPView> view;
};

// Installs a hook that copies what the window holds while it is shown, since the form frees the
// window before DoChart returns. The hook keeps a reference to form and the shown pointer, so both
// have to live until the last chart request.
void recordShown(FormHost &host, Toptvedrin4 &form, Shown *shown)
{
    host.ui->onModal = [&form, shown](QDialog *dialog) {
        auto *view = qobject_cast<TfrmOLAPView *>(dialog);
        // A failure here leaves the hook and not the test, so the count stays 0 and the test's own
        // check on it fails as well.
        QVERIFY2(view, "the chart window is what is shown");
        ++shown->count;
        shown->view = view;
        shown->caption = view->Caption();
        shown->chartTitle = view->chartTitle();
        shown->subtitle = view->chartSubtitle();
        shown->unit = view->chartUnit();
        shown->labels = view->barLabels();
        shown->values = view->barValues();
        shown->texts = view->valueTexts();
        shown->note = view->note();
        shown->parent = view->parent();
        shown->formatsAlive = int(form.findChildren<TRPBaseFmt *>().size());
        shown->visibleFields.clear();
        // Fields are asked for their visibility while the data set is still open, because the form
        // closes it after the window.
        for (TField *f : form.ChartDataSet->fields())
            if (f->visible())
                shown->visibleFields << f->fieldName();
        shown->nameLabel = form.ChartDataSet->fieldByName(QStringLiteral("DBA002"))->displayLabel();
        TField *value = form.ChartDataSet->fieldByName(QStringLiteral("KEA025A"));
        shown->valueLabel = value->displayLabel();
        shown->valueWidth = value->displayWidth();
    };
}

// A data set of names and values, as the ranking's rows come.
std::unique_ptr<TurADODataSet> rowsOf(const QList<std::pair<QString, double>> &rows)
{
    // The caller owns the rows, and a chart window is given just a plain pointer to them, so they
    // have to stay alive for as long as the window reads them.
    auto ds = std::make_unique<TurADODataSet>();
    ds->addField(QStringLiteral("KEA006"), FieldType::String, 10);
    ds->addField(QStringLiteral("DBA002"), FieldType::String, 20);
    ds->addField(QStringLiteral("KEA025A"), FieldType::Float);
    ds->open();
    int i = 0;
    for (const auto &[name, value] : rows)
        ds->appendRecord({QStringLiteral("S%1").arg(++i, 3, 10, QLatin1Char('0')), name, value});
    return ds;
}

} // namespace

// All tests share one small company file, and what setParameter writes into it stays for the tests
// that follow. A test whose result depends on such a parameter therefore sets it itself.
class TestChart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_dbFile;
    // The company as loaded into the file. Expected rankings are worked out from this copy and not
    // from what the form reads.
    Ranking::Company m_company;

    // Uses the fixture connection, so initTestCase must have opened it. Deleting before inserting
    // leaves exactly one row for the key, whatever an earlier test wrote.
    void setParameter(const QString &key, const QString &value)
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("fixture"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("delete from SYSPARAM where PARAMKEY = '%1'").arg(key)));
        QVERIFY(q.prepare(QStringLiteral("insert into SYSPARAM values (?, ?)")));
        q.addBindValue(key);
        q.addBindValue(value);
        QVERIFY(q.exec());
    }

    // Gives a signed-in host that the caller must keep alive while a form made under its owner is
    // in use. It does not return without one: a failed sign-in ends the program, as the tests use
    // the result unchecked.
    std::unique_ptr<FormHost> signIn(const QString &user = QStringLiteral("admin"))
    {
        HostSettings settings;
        // The condition store is off, so a form starts without conditions kept from an earlier
        // one.
        settings.useConditionStore = false;
        QString error;
        auto host = FormHost::signIn(m_dbFile, user, settings, &error, Ranking::fixturePassword());
        if (!host)
            qFatal("fixture sign-in: %s", qPrintable(error));
        return host;
    }

    // Runs the real program on the fixture file. Its files go under m_dir, which is how one test
    // below can give it a settings file.
    Outcome reporthost(const QStringList &args) const
    {
        QProcessEnvironment env = reporthostEnvironment(Ranking::fixturePassword(), m_dir.path());
        // The host picks its platform as it does when a user runs it.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // No display is offered either, so the batch has to draw its chart on a machine without a
        // screen.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return runToEnd(QStringLiteral(RP_REPORTHOST), args, env);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_dbFile = m_dir.filePath(QStringLiteral("company.db"));
        m_company = Ranking::smallCompany();
        // The connection stays open for setParameter until cleanupTestCase closes it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(m_dbFile);
        QVERIFY(db.open());
        QString error;
        QVERIFY2(Ranking::load(db, m_company, false, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The handle is a temporary that is gone at the end of this statement, so no copy is alive
        // when the connection is removed.
        QSqlDatabase::database(QStringLiteral("fixture")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }

    void chartByBasis_data()
    {
        QTest::addColumn<int>("basis");
        QTest::addColumn<QString>("firstItem");
        // The text of the parameter as stored, so that a value that is no integer, and an empty
        // one, can be tried too.
        QTest::addColumn<QString>("moneyDecimals");   // CAA013
        QTest::addColumn<QString>("quantityDecimals"); // CAA010
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("valueLabel");
        // The two decimals parameters differ in every row, so reading the wrong one would show.
        // Amount takes CAA013, here 3, and not the 1 of CAA010.
        QTest::newRow("amount") << 0 << "金额" << "3" << "1" << "销售金额(元)" << 3 << "金额";
        // Same basis, but the first choice is worded differently, and the value column's label has
        // to follow that wording.
        QTest::newRow("amount, home currency") << 0 << "本币金额" << "2" << "1" << "销售金额(元)" << 2 << "本币金额";
        // Profit also follows CAA013, and 0 is a valid number of decimals.
        QTest::newRow("profit") << 1 << "金额" << "0" << "4" << "销售利润(元)" << 0 << "利润";
        // Quantity is the basis that follows CAA010.
        QTest::newRow("quantity") << 2 << "金额" << "3" << "1" << "销售数量" << 1 << "数量";
        // A parameter that is no whole number counts as 0 decimals; it is not cut to 2.
        QTest::newRow("decimals not an integer") << 0 << "金额" << "2.5" << "1" << "销售金额(元)" << 0 << "金额";
        // An empty parameter gives 0 decimals too, and not those of the other parameter.
        QTest::newRow("decimals missing") << 2 << "金额" << "2" << "" << "销售数量" << 0 << "数量";
        // No basis: no unit, and the decimals stay as they were.
        QTest::newRow("no basis") << -1 << "金额" << "3" << "1" << "" << 5 << "";
    }
    void chartByBasis()
    {
        QFETCH(int, basis);
        QFETCH(QString, firstItem);
        QFETCH(QString, moneyDecimals);
        QFETCH(QString, quantityDecimals);
        QFETCH(QString, unit);
        QFETCH(int, decimals);
        QFETCH(QString, valueLabel);
        // Both parameters are written before signing in, so it makes no difference whether the
        // host or the form reads them.
        setParameter(QStringLiteral("CAA013"), moneyDecimals);
        setParameter(QStringLiteral("CAA010"), quantityDecimals);

        auto host = signIn();
        Toptvedrin4 form(&host->owner);
        QVERIFY(form.Start());
        // Items() is changed as a copy and handed back; the choice is then made on the finished
        // list.
        QStringList items = form.rgOrder->Items();
        items[0] = firstItem;
        form.rgOrder->setItems(items);
        form.rgOrder->setItemIndex(basis);
        // 5 is a number that no row with a basis expects, so a value left unset would be noticed.
        // The row without a basis expects it to stay.
        form.DisplayDecimals = 5;
        form.edYM01->setText(QStringLiteral("2024/01"));
        form.edYM02->setText(QStringLiteral("2025/12"));
        Shown shown;
        recordShown(*host, form, &shown);

        QVERIFY(form.DoChart());
        // The message text may be built even when the check holds, so value(0) is used: it gives
        // an empty message where at(0) would stop the program.
        QVERIFY2(host->ui->messages.isEmpty(), qPrintable(host->ui->messages.value(0).text));
        QCOMPARE(shown.count, 1);
        QCOMPARE(shown.caption, title);
        QCOMPARE(shown.chartTitle, title);
        // The period under the title, as the printed report's header says it.
        QCOMPARE(shown.subtitle, QStringLiteral("起止年月：2024/01 ~ 2025/12"));
        QCOMPARE(shown.unit, unit);
        QCOMPARE(form.DisplayDecimals, decimals);
        QCOMPARE(shown.visibleFields, (QStringList{QStringLiteral("DBA002"), QStringLiteral("KEA025A")}));
        QCOMPARE(shown.nameLabel, QStringLiteral("业务"));
        QCOMPARE(shown.valueLabel, valueLabel);
        QCOMPARE(shown.valueWidth, 20);

        // The bars are the ranking's rows, largest first, each value printed
        // with the decimals of its basis.
        Ranking::Conditions c;
        // The row without a basis has index -1, and its bars are expected to be those of basis 0.
        c.basis = std::max(basis, 0);
        // No limit is set on the form by this test, so the form's own starting conditions have to
        // be the ones that keep the first ten.
        c.topOn = true;
        c.top = QStringLiteral("10");
        const QList<Ranking::Row> expected = Ranking::expectedRanking(m_company, c, QStringLiteral("admin"));
        // Gathered for the failure message alone, so that it can describe all the bars and not
        // just the one that differs.
        QList<Ranking::Row> actual;
        for (int i = 0; i < shown.labels.size(); ++i)
            actual.append({QString(), shown.labels.at(i), shown.values.at(i)});
        // Rows are demanded first, since two empty lists would agree in size and the loop would
        // check nothing.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(shown.labels.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // qFuzzyCompare is of no use near zero, so 1 is added to both sides; a value of 0 then
            // compares as 1 with 1.
            QVERIFY2(qFuzzyCompare(1 + shown.values.at(i), 1 + expected.at(i).value), qPrintable(Ranking::describe(actual)));
            QCOMPARE(shown.texts.at(i), valueText(shown.values.at(i), decimals));
        }
    }

    // The host's setting bounds the module's chart: the window it shows has
    // the first rows of the ranking and counts the rest.
    void hostSettingBoundsTheFormsChart()
    {
        setParameter(QStringLiteral("CAA013"), QStringLiteral("2"));
        HostSettings settings;
        settings.useConditionStore = false;
        // Three is below the number of salespeople the fixture ranks, which is checked further
        // down, so the limit is sure to cut.
        settings.chartBars = 3;
        QString error;
        auto host = FormHost::signIn(m_dbFile, QStringLiteral("admin"), settings, &error, Ranking::fixturePassword());
        QVERIFY2(host, qPrintable(error));
        Toptvedrin4 form(&host->owner);
        QVERIFY(form.Start());
        Shown shown;
        recordShown(*host, form, &shown);
        QVERIFY(form.DoChart());
        QCOMPARE(shown.count, 1);
        Ranking::Conditions c;
        c.basis = 0;
        c.topOn = true;
        c.top = QStringLiteral("10");
        const QList<Ranking::Row> expected = Ranking::expectedRanking(m_company, c, QStringLiteral("admin"));
        QVERIFY2(expected.size() > 3, "the fixture ranks more salespeople than the limit");
        QCOMPARE(shown.labels.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(qFuzzyCompare(1 + shown.values.at(i), 1 + expected.at(i).value));
        // The note has to hold the number of rows left out: had ten been ranked, that would be 7.
        QVERIFY2(shown.note.contains(QString::number(expected.size() - 3)), qPrintable(shown.note));
    }

    void windowAndFormatFreedAfterShown()
    {
        setParameter(QStringLiteral("CAA013"), QStringLiteral("2"));
        auto host = signIn();
        Toptvedrin4 form(&host->owner);
        QVERIFY(form.Start());
        Shown shown;
        recordShown(*host, form, &shown);
        QVERIFY(form.DoChart());
        QCOMPARE(shown.count, 1);
        // Parent and formats were noted while the window was open; the checks after these look at
        // what is left when DoChart has returned.
        QVERIFY2(shown.parent == &form, "the window belongs to the condition form");
        QVERIFY2(shown.formatsAlive == 0, "the private format is freed before the window shows");
        QVERIFY2(shown.view.isNull(), "the window is freed when it closes");
        // The form outlives the request, so a window or format left as its child would pile up
        // with each further chart.
        QVERIFY(form.findChildren<TfrmOLAPView *>().isEmpty());
        QVERIFY(form.findChildren<TRPBaseFmt *>().isEmpty());
        QVERIFY2(!form.ChartDataSet->active(), "the data set is closed after the chart");
    }

    void invalidPeriod_dataSetUntouched()
    {
        auto host = signIn();
        Toptvedrin4 form(&host->owner);
        QVERIFY(form.Start());
        // Known rows are put into the data set first, because an untouched data set can be told
        // from a cleared one only if it held something.
        auto before = rowsOf({{QStringLiteral("旧数据"), 1.5}});
        form.ChartDataSet->LoadFromString(before->SaveToString());
        // Taken from the form's own data set after loading, so that the comparison at the end does
        // not depend on how the text survives a load.
        const QString loaded = form.ChartDataSet->SaveToString();
        // Month 13, which the form must refuse before it runs anything.
        form.edYM01->setText(QStringLiteral("202513"));
        // True although no chart came: the result does not tell whether a window was shown. The
        // refusal is seen in the message and in the modal count.
        QVERIFY(form.DoChart());
        QCOMPARE(host->ui->messages.size(), 1);
        QCOMPARE(host->ui->messages.first().code, QStringLiteral("200241000"));
        QCOMPARE(host->ui->modalCount, 0);
        QCOMPARE(form.ChartDataSet->SaveToString(), loaded);
        QVERIFY(form.findChildren<TRPBaseFmt *>().isEmpty());
    }

    void noRows_thenRowsInASecondRequest()
    {
        auto host = signIn();
        Toptvedrin4 form(&host->owner);
        QVERIFY(form.Start());
        Shown shown;
        recordShown(*host, form, &shown);
        // A valid period in which the fixture has no sales, so the request gets past the period
        // check and finds nothing.
        form.edYM01->setText(QStringLiteral("199001"));
        form.edYM02->setText(QStringLiteral("199012"));
        QVERIFY(form.DoChart());
        QCOMPARE(host->ui->messages.size(), 1);
        QCOMPARE(host->ui->messages.first().code, QStringLiteral("120001001"));
        QCOMPARE(host->ui->messages.first().style, 48);
        QCOMPARE(shown.count, 0);
        // This differs from a chart that was shown, after which the data set is closed.
        QVERIFY2(form.ChartDataSet->active() && form.ChartDataSet->recordCount() == 0,
                 "after the no-rows message the data set stays loaded and empty");

        // The same form is used again, to show that the open and empty data set left by the first
        // request does not stand in the way of the next.
        form.edYM01->setText(QStringLiteral("202501"));
        form.edYM02->setText(QStringLiteral("202503"));
        QVERIFY(form.DoChart());
        // Still the one message of the first request, so the second added none.
        QCOMPARE(host->ui->messages.size(), 1);
        QCOMPARE(shown.count, 1);
        QVERIFY(!shown.labels.isEmpty());
        QVERIFY(!form.ChartDataSet->active());
    }

    // Names are keys of the bar axis too: equal or empty names must still
    // give one bar each, in the rows' order from the top.
    void window_equalAndEmptyNamesKeepTheirBars()
    {
        // Two equal names, two empty ones and a negative value, all in one chart. From here on the
        // window is tested by itself, without host or form.
        auto rows = rowsOf({{QStringLiteral("张伟"), 300}, {QStringLiteral("张伟"), 200}, {QString(), 100},
                            {QString(), 50}, {QStringLiteral("李娜"), -20}});
        // Made on the stack without a parent, and after the rows, so it is destroyed before them.
        TfrmOLAPView view(nullptr);
        view.ChartSource = rows.get();
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        QCOMPARE(view.barLabels(), (QStringList{QStringLiteral("张伟"), QStringLiteral("张伟"), QString(), QString(),
                                                QStringLiteral("李娜")}));
        auto *axis = qobject_cast<QBarCategoryAxis *>(view.chart()->axes(Qt::Vertical).value(0));
        QVERIFY(axis);
        // A bar category axis drops a category it already has, so a count of 5 shows that the
        // window gives repeated names distinct keys, while barLabels still returns them unchanged.
        QCOMPARE(axis->count(), 5);
        // Bottom-up on the axis: the first row is the top bar.
        QCOMPARE(axis->at(4), QStringLiteral("张伟"));
        QCOMPARE(axis->at(0), QStringLiteral("李娜"));
        // An unknown field is refused, and the bars of the earlier series go with it, so no old
        // chart stays under a failed request.
        QVERIFY(!view.SetChart1DSeries(QStringLiteral("NOSUCH"), QStringLiteral("KEA025A"), 1));
        QVERIFY(view.barLabels().isEmpty());
    }

    // Every bar a line of text high: the picture grows with the rows, and
    // the SVG carries the title, the unit, every name and every value text.
    void window_filesHoldEveryRow()
    {
        QList<std::pair<QString, double>> list;
        for (int i = 0; i < 60; ++i)
            list.append({QStringLiteral("业务员%1").arg(i + 1), 100000.0 - i * 1234.5});
        auto rows = rowsOf(list);
        // The bar texts come from the field's own text handler, as the 100,000.00 checked below
        // shows, so the handler must be set before the series is made.
        rows->fieldByName(QStringLiteral("KEA025A"))->setOnGetText([](TField *f, QString &text, bool) {
            text = valueText(f->asFloat(), 2);
        });
        TfrmOLAPView view(nullptr);
        view.SetChartTitle(title);
        view.SetChartUnit(QStringLiteral("销售金额(元)"));
        view.ChartSource = rows.get();
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));

        QString error;
        const QString png = m_dir.filePath(QStringLiteral("sixty.png"));
        const QString svg = m_dir.filePath(QStringLiteral("sixty.svg"));
        QVERIFY2(view.savePng(png, &error), qPrintable(error));
        QVERIFY2(view.saveSvg(svg, &error), qPrintable(error));
        const QImage image(png);
        QCOMPARE(image.size(), view.pictureSize());
        // At least 18 pixels a bar, 1080 for the 60, so that names do not overlap.
        QVERIFY2(image.height() >= 60 * 18, "a line of text for each of 60 bars");
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QStringList missing;
        // A word must fill a whole text element. That keeps 业务员1 from being found inside 业务员10,
        // and a missing row from being hidden by another.
        for (const QString &word : QStringList{title, QStringLiteral("销售金额(元)")} + view.barLabels() + view.valueTexts())
            if (!text.contains(QLatin1Char('>') + word + QStringLiteral("</text>")))
                missing << word;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
        QCOMPARE(view.valueTexts().first(), QStringLiteral("100,000.00"));

        // A file that cannot be written is not left half made.
        const QString nowhere = m_dir.filePath(QStringLiteral("no/such/folder/chart.png"));
        // The folders in this path do not exist, so opening the file fails. The call must return
        // false with a reason and leave nothing behind.
        QVERIFY(!view.savePng(nowhere, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(nowhere));
    }

    // The value axis groups its figures as the bar texts do, and the
    // pictures carry the period under the title.
    void window_axisGroupedAndPeriodUnderTitle()
    {
        // The largest value is about 22.8 million, so the axis has figures in the millions, which
        // need grouping.
        auto rows = rowsOf({{QStringLiteral("袁波婷"), 22782518.06}, {QStringLiteral("朱立"), 12715444.8},
                            {QStringLiteral("钱兰伟"), 1084013.91}});
        rows->fieldByName(QStringLiteral("KEA025A"))->setOnGetText([](TField *f, QString &text, bool) {
            text = valueText(f->asFloat(), 2);
        });
        TfrmOLAPView view(nullptr);
        view.SetChartTitle(title);
        view.SetChartSubtitle(QStringLiteral("起止年月：2026/01 ~ 2026/06"));
        view.SetChartUnit(QStringLiteral("销售金额(元)"));
        view.ChartSource = rows.get();
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        QCOMPARE(view.chartTitle(), title);
        QByteArray bytes;
        QBuffer svg(&bytes);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY2(view.writeSvg(&svg, &error), qPrintable(error));
        const QString text = QString::fromUtf8(bytes);
        // Picks the text elements made up of a figure alone, so both bar texts and axis figures
        // are gathered, but not the period, which has words and slashes.
        static const QRegularExpression figure(QStringLiteral(">(-?[0-9][0-9,.]*)</text>"));
        QStringList figures;
        for (auto it = figure.globalMatch(text); it.hasNext();)
            figures << it.next().captured(1);
        QVERIFY2(figures.contains(QStringLiteral("10,000,000")) && figures.contains(QStringLiteral("20,000,000")),
                 qPrintable(figures.join(u' ')));
        // Four digits in a row before the decimal point mean that no separator was put in. Just
        // the part before the point is looked at: for 22,782,518.06 that is 22,782,518.
        for (const QString &f : std::as_const(figures))
            QVERIFY2(!QRegularExpression(QStringLiteral("\\d{4}")).match(QString(f).section(u'.', 0, 0)).hasMatch(),
                     qPrintable(f + QStringLiteral(" is not grouped")));
        QVERIFY2(text.contains(QStringLiteral("起止年月：2026/01 ~ 2026/06")), "the period is drawn");
        // Drawn under the title: the title's line stands above the period's.
        const qsizetype titleAt = text.indexOf(title), periodAt = text.indexOf(QStringLiteral("起止年月"));
        // Read from the order of the texts in the file, where the title is written before the
        // period; positions are not compared.
        QVERIFY(titleAt >= 0 && periodAt > titleAt);
        const QString png = m_dir.filePath(QStringLiteral("period.png"));
        QVERIFY2(view.savePng(png, &error), qPrintable(error));
        // The saved picture has to have the size the window announces with the extra line under
        // the title in place.
        QCOMPARE(QImage(png).size(), view.pictureSize());
    }

    // Past the limit only the first rows get bars, and the note under them
    // counts the rest and tells a tie that the cut falls inside. The note is
    // drawn (the SVG carries it) and the picture has room for it.
    void window_barsCutAtTheLimit_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("maxBars");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("shown");
        // Counts the rows left out whose value equals that of the last bar, not the equal values
        // among the bars.
        QTest::addColumn<int>("ties");
        QTest::addColumn<QString>("note");
        const QList<double> six{500, 400, 300, 200, 100, 50};
        // As many rows as the limit allows: nothing is cut, and there is no note.
        QTest::newRow("all fit") << six << 6 << "en" << 6 << 0 << "";
        QTest::newRow("cut") << six << 4 << "en" << 4 << 0 << "2 more not shown: the bars are the first 4 of 6 rows.";
        QTest::newRow("cut, in Chinese") << six << 4 << "zh" << 4 << 0 << "另有 2 行未显示：图中为 6 行中的前 4 行。";
        // The bars are 500, 400 and 300. Of the rows left out, 300, 300 and 100, two equal the
        // last bar, so 3 are not shown and 2 tie.
        QTest::newRow("cut inside a tie") << QList<double>{500, 400, 300, 300, 300, 100} << 3 << "en" << 3 << 2
                                          << "3 more not shown: the bars are the first 3 of 6 rows. 2 of them tie with the last bar.";
        QTest::newRow("cut inside a tie, in Chinese") << QList<double>{500, 300, 300, 300} << 2 << "zh" << 2 << 2
                                                      << "另有 2 行未显示：图中为 4 行中的前 2 行。其中 2 行与最后一条并列。";
        // Both rows of 300 have bars and the first row left out is 200, so the tie is not cut and
        // the note does not speak of one.
        QTest::newRow("tie before the cut only") << QList<double>{500, 300, 300, 200, 100} << 3 << "en" << 3 << 0
                                                 << "2 more not shown: the bars are the first 3 of 5 rows.";
        // With one bar of 7 and four more rows of 7, all the rows left out are ties.
        QTest::newRow("all tie") << QList<double>{7, 7, 7, 7, 7} << 1 << "en" << 1 << 4
                                 << "4 more not shown: the bars are the first 1 of 5 rows. 4 of them tie with the last bar.";
    }
    void window_barsCutAtTheLimit()
    {
        QFETCH(QList<double>, values);
        QFETCH(int, maxBars);
        QFETCH(QString, language);
        QFETCH(int, shown);
        QFETCH(int, ties);
        QFETCH(QString, note);
        // The note's language is taken from this variable in the test's own process, so it is set
        // before the window is made. The guard clears it again even when a check returns early.
        qputenv("REPORTHOST_LANG", language.toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("REPORTHOST_LANG"); });
        QList<std::pair<QString, double>> list;
        for (int i = 0; i < values.size(); ++i)
            list.append({QStringLiteral("P%1").arg(i + 1), values.at(i)});
        auto rows = rowsOf(list);
        TfrmOLAPView view(nullptr);
        view.SetChartTitle(title);
        view.ChartSource = rows.get();
        view.setMaxBars(maxBars);
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        QStringList first;
        for (int i = 0; i < shown; ++i)
            first << list.at(i).first;
        QCOMPARE(view.barLabels(), first);
        QCOMPARE(view.barValues(), values.mid(0, shown));
        QCOMPARE(view.rowsNotShown(), int(values.size()) - shown);
        QCOMPARE(view.tiesNotShown(), ties);
        QCOMPARE(view.note(), note);

        // The data row's name is part of the file name, so each row reads the picture it has just
        // written.
        const QString svg = m_dir.filePath(QStringLiteral("cut-%1.svg").arg(QTest::currentDataTag()));
        QString error;
        QVERIFY2(view.saveSvg(svg, &error), qPrintable(error));
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The note is looked for as one whole text element, so it must not be broken into several
        // lines.
        if (!note.isEmpty())
            QVERIFY2(text.contains(QLatin1Char('>') + note + QStringLiteral("</text>")), "the note is drawn");
        // Whole elements again, so that the name of a row left out is not mistaken for part of
        // another text.
        for (int i = shown; i < list.size(); ++i)
            QVERIFY2(!text.contains(QLatin1Char('>') + list.at(i).first + QStringLiteral("</text>")), "a row past the cut has no bar");

        // A second series on the same window starts afresh.
        auto fewer = rowsOf(list.mid(0, 1));
        // A single row now, well inside the limit, so a note or a count left over from the first
        // series would be seen.
        view.ChartSource = fewer.get();
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        QVERIFY(view.note().isEmpty());
        QCOMPARE(view.rowsNotShown(), 0);
    }

    // However many rows, the picture keeps to the default number of bars:
    // its size (and so its memory and time) stops growing with the rows.
    void window_manyRowsKeepThePictureBounded()
    {
        QList<std::pair<QString, double>> list;
        // The values fall by 1 from row to row, so no two rows tie.
        for (int i = 0; i < 5000; ++i)
            list.append({QStringLiteral("业务员%1").arg(i + 1), 1e6 - i});
        auto rows = rowsOf(list);
        TfrmOLAPView view(nullptr);
        view.ChartSource = rows.get();
        // Window and host settings must agree on the default limit, as the checks below count with
        // the setting's value.
        QCOMPARE(view.maxBars(), HostSettings().chartBars);
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        QCOMPARE(view.barLabels().size(), HostSettings().chartBars);
        QCOMPARE(view.rowsNotShown(), 5000 - HostSettings().chartBars);
        // Room for 200 pixels around the bars and 20 for each bar: 3 bars would give at most 260.
        // The bound depends on the limit and not on the 5000 rows.
        QVERIFY2(view.pictureSize().height() <= 200 + HostSettings().chartBars * 20,
                 qPrintable(QStringLiteral("%1 px high").arg(view.pictureSize().height())));
        const QString png = m_dir.filePath(QStringLiteral("many.png"));
        QString error;
        QVERIFY2(view.savePng(png, &error), qPrintable(error));
        QCOMPARE(QImage(png).size(), view.pictureSize());
    }

    // A tall chart prints down as many pages as it needs, at the page's
    // width, and loses no row.
    void window_printsDownThePages()
    {
        QList<std::pair<QString, double>> list;
        // 150 bars are too many for one A4 page at a readable size, so the printing has to go on
        // to further pages.
        for (int i = 0; i < 150; ++i)
            list.append({QStringLiteral("P%1").arg(i + 1, 3, 10, QLatin1Char('0')), 1000.0 - i});
        auto rows = rowsOf(list);
        TfrmOLAPView view(nullptr);
        view.SetChartTitle(title);
        view.ChartSource = rows.get();
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        const QString pdf = m_dir.filePath(QStringLiteral("printed.pdf"));
        {
            // The printer lives in this block so that it is destroyed, and its file complete,
            // before the PDF is read.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setPageSize(QPageSize(QPageSize::A4));
            QVERIFY(view.print(&printer));
        }
        QString error;
        const QList<PdfPage> pages = pdfPages(pdf, &error);
        // The reader's error is shown beside the page count, since a file that cannot be read also
        // ends up here with too few pages.
        QVERIFY2(pages.size() >= 2, qPrintable(QStringLiteral("%1 pages %2").arg(pages.size()).arg(error)));
        // Texts of all pages go into one set: a name may stand on whichever page it likes, but it
        // has to stand whole, not cut in two at a page's end.
        QSet<QString> seen;
        for (const PdfPage &page : pages)
            for (const QString &word : page.texts())
                seen.insert(word);
        QStringList lost;
        for (const QString &name : view.barLabels())
            if (!seen.contains(name))
                lost << name;
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(u' ')));
        QVERIFY(seen.contains(title));
    }

    void batch_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("sets");
        QTest::addColumn<bool>("unwritable");
        // 0 when both pictures are written, 1 when the request is refused or finds no rows, 5 when
        // a file cannot be written.
        QTest::addColumn<int>("exitCode");
        // The message code, expected in square brackets in the error output; empty when no code is
        // looked for.
        QTest::addColumn<QString>("said");
        QTest::newRow("chart") << "admin" << QStringList() << false << 0 << "";
        QTest::newRow("no chart right") << "clerk" << QStringList{QStringLiteral("rgOrder.itemindex=0")} << false << 1
                                        << "900000030";
        QTest::newRow("no rows") << "admin"
                                 << QStringList{QStringLiteral("edYM01.text=199001"), QStringLiteral("edYM02.text=199012")}
                                 << false << 1 << "120001001";
        QTest::newRow("invalid period") << "admin" << QStringList{QStringLiteral("edYM01.text=202513")} << false << 1
                                        << "200241000";
        QTest::newRow("file not writable") << "admin" << QStringList() << true << 5 << "900000022";
    }
    void batch()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, sets);
        QFETCH(bool, unwritable);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // Set again here because earlier tests leave their own number of decimals in the file.
        setParameter(QStringLiteral("CAA013"), QStringLiteral("2"));
        // The folder called missing is not created, so writing into it fails. The other rows get a
        // folder each, so a file from one row cannot pass for another's.
        const QString folder = m_dir.filePath(unwritable ? QStringLiteral("missing") : QStringLiteral("out-%1").arg(QTest::currentDataTag()));
        if (!unwritable)
            QVERIFY(QDir().mkpath(folder));
        const QString png = folder + QStringLiteral("/chart.png");
        const QString svg = folder + QStringLiteral("/chart.svg");
        QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_dbFile,
                         QStringLiteral("--user"), user, QStringLiteral("--chart-png"), png, QStringLiteral("--chart-svg"), svg};
        for (const QString &s : sets)
            args << QStringLiteral("--set") << s;
        const Outcome o = reporthost(args);
        QVERIFY2(o.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
        if (!said.isEmpty())
            QVERIFY2(o.err.contains(QLatin1Char('[') + said + QLatin1Char(']')), qPrintable(o.err));
        if (exitCode != 0) {
            // This covers a refused right, a bad period, an empty result and an unwritable folder
            // alike: no picture of either kind may be there, not even an empty one.
            QVERIFY2(!QFile::exists(png) && !QFile::exists(svg), "no file without a chart");
            return;
        }
        const QImage image(png);
        QVERIFY2(!image.isNull(), qPrintable(png));
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The two texts below are looked for as whole elements, so they must be drawn as text and
        // not as outlines.
        const QString text = QString::fromUtf8(f.readAll());
        // The host runs in English, the module's words too.
        QVERIFY(text.contains(QStringLiteral(">Sales by Salesperson, Chart (Summary)</text>")));
        QVERIFY(text.contains(QStringLiteral(">Sales amount (yuan)</text>")));
    }

    // The Pareto view: each bar's cumulative share of every row's total (the
    // rows past the bar limit counted too), a line on an axis in percent and
    // a marker at 80; off again, the chart is the plain bars.
    void pareto_cumulativeShareLineAndMarker()
    {
        // The total is 1000, which makes the shares easy to follow: 550, 690, 800 and 875 add up
        // to 55, 69, 80 and 87.5 percent.
        auto rows = rowsOf({{QStringLiteral("甲"), 550}, {QStringLiteral("乙"), 140}, {QStringLiteral("丙"), 110},
                            {QStringLiteral("丁"), 75}, {QStringLiteral("戊"), 75}, {QStringLiteral("己"), 50}});
        TfrmOLAPView view(nullptr);
        // Four bars of six rows. The shares still count the last two rows, so the fourth ends at
        // 87.5; counted over the bars alone it would reach 100.
        view.setMaxBars(4);
        view.ChartSource = rows.get();
        QVERIFY(view.SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1));
        QVERIFY(view.cumulativeShares().isEmpty());
        // The number of series before the view is switched on, against which both the switch on
        // and the switch off are measured.
        const int plainSeries = int(view.chart()->series().size());
        view.setParetoView(true);
        const QList<double> expected{55, 69, 80, 87.5};
        const QList<double> got = view.cumulativeShares();
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got.at(i) - expected.at(i)) < 1e-9, qPrintable(QString::number(got.at(i), 'g', 17)));
        QCOMPARE(view.barLabels().size(), 4);
        // Two more than before: the line of the shares and the marker.
        QCOMPARE(int(view.chart()->series().size()), plainSeries + 2);
        const QList<QAbstractAxis *> horizontal = view.chart()->axes(Qt::Horizontal);
        QCOMPARE(horizontal.size(), 2);
        // The value axis of the bars comes first and the share axis second; it must run to 100
        // whatever the last bar reaches.
        auto *share = qobject_cast<QValueAxis *>(horizontal.at(1));
        QVERIFY(share);
        QCOMPARE(share->max(), 100.0);
        QList<QPointF> marker;
        // The marker is recognised as a line of exactly two points, so the chart must not have
        // just two bars, or the share line could be taken for it.
        for (QAbstractSeries *s : view.chart()->series())
            if (auto *line = qobject_cast<QLineSeries *>(s); line && line->count() == 2)
                marker = line->points();
        QVERIFY(!marker.isEmpty());
        // Both ends lie at 80 on the horizontal axis, so the marker stands upright.
        QCOMPARE(marker.at(0).x(), 80.0);
        QCOMPARE(marker.at(1).x(), 80.0);
        QByteArray svg;
        QBuffer b(&svg);
        b.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY2(view.writeSvg(&b, &error), qPrintable(error));
        // A percent sign has to be doubled in a label format, and the doubled form must not reach
        // the picture.
        QVERIFY2(svg.contains(">80%<") && !svg.contains("%%"), "the axis labels in percent");
        view.setParetoView(false);
        QCOMPARE(int(view.chart()->series().size()), plainSeries);
        QVERIFY(view.cumulativeShares().isEmpty());
    }

    // The batch draws the chart by the same rule, from the same setting.
    void batch_followsTheBarLimitSetting()
    {
        setParameter(QStringLiteral("CAA013"), QStringLiteral("2"));
        // The place where the child looks for its settings, given the folder that reporthost()
        // passes to it.
        const QString conf = m_dir.filePath(QStringLiteral("config/reporthost/reporthost.conf"));
        QVERIFY(QDir().mkpath(QFileInfo(conf).path()));
        {
            // The inner block closes the file, so the setting is on disk before the child starts.
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[chart]\nmaxBars=2\n");
        }
        // Removed again even when a check fails, because the other batch runs use the same folder
        // and expect the default limit.
        const auto restore = qScopeGuard([&] { QFile::remove(conf); });
        const QString svg = m_dir.filePath(QStringLiteral("limited.svg"));
        const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_dbFile,
                                      QStringLiteral("--chart-svg"), svg});
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The total is left out of the text looked for, so the check holds whatever number of rows
        // the fixture ranks.
        QVERIFY2(text.contains(QStringLiteral(" more not shown: the bars are the first 2 of ")), "the note is in the batch's picture");
    }

    // The batch's picture is the window's, texts drawn in their fonts.
    void batch_pictureIsTheWindows()
    {
        setParameter(QStringLiteral("CAA013"), QStringLiteral("2"));
        const QString local = m_dir.filePath(QStringLiteral("window.png"));
        {
            // In the batch's language, the form started as a host starts it.
            qputenv("REPORTHOST_LANG", "en");
            // The language holds for this block alone; the child started below gets its
            // environment from reporthost().
            const auto restore = qScopeGuard([] { qunsetenv("REPORTHOST_LANG"); });
            auto host = signIn();
            // The form is made after the host and so is destroyed before it, as it lies under the
            // host's owner.
            std::unique_ptr<QWidget> made(
                CreatePlugForm(FormClass::of<Toptvedrin4>(), &host->owner, ShortString::fromLatin1("VEDRIN4")));
            auto *form = qobject_cast<Toptvedrin4 *>(made.get());
            QVERIFY(form);
            QVERIFY(form->Start());
            QString error;
            bool saved = false;
            // The picture is saved from inside the hook because the window no longer exists once
            // DoChart has returned.
            host->ui->onModal = [&](QDialog *dialog) {
                saved = qobject_cast<TfrmOLAPView *>(dialog)->savePng(local, &error);
            };
            form->DoChart();
            // Stays false when no window was shown at all, so this check covers that case as well
            // as a failed save.
            QVERIFY2(saved, qPrintable(error));
        }
        const QString batch = m_dir.filePath(QStringLiteral("batch.png"));
        // Here the path is joined to the option with an equals sign, where the tests above pass it
        // as an argument of its own.
        const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_dbFile,
                                      QStringLiteral("--chart-png=") + batch});
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        const QImage expected(local), actual(batch);
        QCOMPARE(actual.size(), expected.size());
        // Images of different formats do not compare equal, so both are brought to one format
        // first. After that every pixel must match, fonts and smoothing included.
        QVERIFY2(actual.convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32),
                 "the batch draws the chart as the window does");
    }
};

// The chart windows are widgets, so the test needs the full application object that this macro
// makes.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
