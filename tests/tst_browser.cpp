// reporthost serve in a real browser: headless Chromium, driven over
// WebDriver, against a serve child on a loopback port and the demo company.
// What a person does (sign in, set conditions, read the rows, download the
// files) gives what the batch command gives the same user; what their
// rights refuse is neither linked nor served; markup from the database stays
// text; every page fits a 1366x768 screen and a phone, in both languages.

#include "support/childprocess.h"
#include "support/pdftext.h"
#include "support/servechild.h"
#include "support/webdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// RP_REPORTHOST must be defined by the build as a string literal. This program makes the demo
// company and does the batch runs that the pages are compared with.
const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
// One password for the demo company, the server, the batch runs and every sign-in, so they have to
// change together. The looker user has it too, because its row copies the admin's PWHASH.
const QString password = QStringLiteral("browser-test-1");
// initTestCase puts this before each DBA001 to make the name, so S001 is called
// <script>alert(1)</script>S001. It is pasted into an SQL literal, so it must hold no single
// quote, and the ranking test splits grid lines at blanks, so it must hold no blank either.
const QString markup = QStringLiteral("<script>alert(1)</script>");

// The conditions every comparison here runs with.
const QList<std::pair<QString, QString>> conditions = {
    {QStringLiteral("edYM01.Text"), QStringLiteral("2025/01")},
    {QStringLiteral("edYM02.Text"), QStringLiteral("2025/06")},
    {QStringLiteral("rgOrder.itemindex"), QStringLiteral("1")},
};

// A reporthost serve child with a configuration folder of its own; its
// process speaks English (REPORTHOST_LANG), the pages their reader's language.
class Server : public ServeChild::Server
{
public:
    // Hides the base class's start with one that fills in the shared password, so a test gives
    // just the company file and a folder for the server's own files.
    bool start(const QString &db, const QString &dir, QString *error)
    {
        return ServeChild::Server::start(db, dir, password, {}, error);
    }
    QUrl url(const QString &pathAndQuery) const
    {
        // pathAndQuery goes in last because it can carry percent sequences from query(): an arg()
        // after it would take the %2 of an encoded slash, %2F, for a placeholder.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery));
    }
};

// Builds the query string of a result address. The shared conditions give
// edYM01.Text=2025%2F01&edYM02.Text=2025%2F06&rgOrder.itemindex=1.
QString query(const QList<std::pair<QString, QString>> &items)
{
    QStringList parts;
    // Key and value are encoded apart, before the equals sign and the ampersands go in, so such a
    // character inside a value cannot split the pair. The encoded bytes are plain ASCII, which is
    // why fromLatin1 loses nothing.
    for (const auto &[k, v] : items)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v));
    return parts.join(u'&');
}

// A workbook's rows as openpyxl reads them, a tab-separated line each.
QStringList workbookRows(const QString &file)
{
    // Reads the active sheet's stored values. An empty cell becomes an empty text, so a row keeps
    // its number of columns, and each value goes through str() because join takes nothing else.
    static const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows(values_only=True):\n"
        "    print('\\t'.join('' if v is None else str(v) for v in row))\n");
    // Two interpreters are tried in turn, since openpyxl may be installed for one and not for the
    // other.
    for (const QString &interpreter : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess python;
        python.start(interpreter, {QStringLiteral("-c"), script, file});
        // Whatever goes wrong leads on to the next interpreter: one that does not start, one that
        // runs past 60 seconds, a crash, or the nonzero exit that a failed import gives. The
        // output ends in a line break, so a sheet of n rows comes back as n + 1 texts, the last
        // one empty.
        if (python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
            return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
    }
    // Empty means that no interpreter could read the file. Two failed reads would compare equal,
    // so a caller has to check the size before it compares.
    return {};
}

// The figures and salesperson codes of a PDF, in reading order: what must
// agree between two printings of one ranking whatever else (a print time)
// differs.
QStringList pdfFigures(const QString &file, QString *error)
{
    // The whole text must match: S001, -1,234.50 and 12.5% are taken, while 2025/01 and a whole
    // number such as 12 are passed over because they have no decimal point.
    static const QRegularExpression figure(QStringLiteral("^(S\\d{3}|-?[\\d,]+\\.\\d+%?)$"));
    QStringList out;
    for (const PdfPage &page : pdfPages(file, error))
        for (const QString &t : page.texts())
            if (figure.match(t).hasMatch())
                out << t;
    // The list is also empty when the file has no such texts, so callers look at the size as well
    // as at the error text.
    return out;
}

} // namespace

// The tests share one demo company and one serve child, both made in initTestCase, while each test
// starts a browser of its own. The batch runs open the same company file as the server, so page
// and command answer from the same rows.
class TestBrowser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // demo.db in the temporary folder. Its rows are changed by SQL in initTestCase, before the
    // server starts; the tests themselves do not write to it directly.
    QString m_db;
    // Lies beside the test program and not in m_dir, so the pictures are still there after the
    // temporary folder is removed.
    QString m_shots;
    // Declared after m_dir, so it is destroyed first: the server object goes before the folder
    // that holds its company file and its own files is removed.
    std::unique_ptr<Server> m_server;

    // A batch run as user, in Chinese as the pages default to.
    Outcome batch(const QString &user, const QStringList &outputs)
    {
        QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                         QStringLiteral("--user"), user};
        // Each condition becomes a pair of arguments such as --set edYM01.Text=2025/01, from the
        // same list that runForm types into the page. That shared list is what makes the two
        // results comparable.
        for (const auto &[k, v] : conditions)
            args << QStringLiteral("--set") << k + u'=' + v;
        // The batch gets a configuration folder apart from the server's, so settings kept by one
        // do not reach the other.
        QProcessEnvironment env = reporthostEnvironment(password, m_dir.filePath(QStringLiteral("batch")));
        env.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("zh"));
        return runToEnd(reporthostPath, args + outputs, env);
    }

    // Signs user in through the sign-in page, as a person would.
    bool signIn(WebDriver &browser, const QString &user, QString *why)
    {
        if (!browser.navigate(m_server->url(QStringLiteral("/signin")))) {
            *why = browser.error();
            return false;
        }
        // Both fields are looked up before anything is typed, and the condition below stops at the
        // first step that fails, so the browser's error text belongs to that step.
        const WebDriver::Element name = browser.findElement(QStringLiteral("input[name=user]"));
        const WebDriver::Element secret = browser.findElement(QStringLiteral("input[name=password]"));
        if (name.isNull() || secret.isNull() || !browser.sendKeys(name, user) || !browser.sendKeys(secret, password)
            || !browser.submit(secret)) {
            *why = QStringLiteral("signing in: ") + browser.error();
            return false;
        }
        // A submit that went through does not tell whether the password was accepted; the address
        // reached does. When it is not under /reports, the visible text of the page goes into the
        // failure message, since that is where the server gives its reason.
        if (!browser.currentUrl().path().startsWith(QLatin1String("/reports"))) {
            *why = QStringLiteral("still at %1: %2")
                       .arg(browser.currentUrl().toString(),
                            browser.execute(QStringLiteral("return document.body.innerText;")).toString());
            return false;
        }
        return true;
    }

    // The condition form filled in and run, as a person would.
    bool runForm(WebDriver &browser, QString *why)
    {
        // The form is opened anew each time, so nothing typed on an earlier page is left in it.
        // The caller has to be signed in already.
        if (!browser.navigate(m_server->url(QStringLiteral("/reports/VEDRIN4")))) {
            *why = browser.error();
            return false;
        }
        for (const auto &[key, value] : conditions) {
            // The basis is a group of radio buttons sharing one name, so the value is part of the
            // selector and the button is clicked. For the shared conditions this is the button
            // whose value is 1.
            if (key == QLatin1String("rgOrder.itemindex")) {
                const WebDriver::Element radio =
                    browser.findElement(QStringLiteral("input[name='rgOrder.itemindex'][value='%1']").arg(value));
                if (radio.isNull() || !browser.click(radio)) {
                    *why = QStringLiteral("choosing the basis: ") + browser.error();
                    return false;
                }
                continue;
            }
            const WebDriver::Element field = browser.findElement(QStringLiteral("input[name='%1']").arg(key));
            // The field is emptied first because WebDriver adds typed keys to the text already
            // there; a preset period would otherwise run together with the new one.
            if (field.isNull() || !browser.clear(field) || !browser.sendKeys(field, value)) {
                *why = QStringLiteral("typing %1: %2").arg(key, browser.error());
                return false;
            }
        }
        const WebDriver::Element run = browser.findElement(QStringLiteral("form.conditions .actions button"));
        // Callers read the rows straight after this returns, without a waitUntil of their own, so
        // the submit has to come back with the result page in place.
        if (run.isNull() || !browser.submit(run)) {
            *why = QStringLiteral("running: ") + browser.error();
            return false;
        }
        return true;
    }

    // The page's table body rows, without the lines column.
    static QList<QStringList> bodyRows(WebDriver &browser)
    {
        // Taking the first table body leaves the headings out. A cell holding an a.lines link is
        // dropped, so the remaining columns line up with the batch grid, which has no such links.
        // A page without the table gives an empty list and not a script error.
        const QVariant rows = browser.execute(QStringLiteral(
            "const t = document.querySelector('table#rows');"
            "if (!t) return [];"
            "return Array.from(t.tBodies[0].rows, r => Array.from(r.cells).filter(c => !c.querySelector('a.lines'))"
            ".map(c => c.innerText.trim()));"));
        QList<QStringList> out;
        for (const QVariant &r : rows.toList())
            out << r.toStringList();
        return out;
    }

private slots:
    void initTestCase()
    {
        // A skip here skips the whole test program, as every test needs the browser.
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromedriver")) || !QFileInfo::exists(QStringLiteral("/usr/bin/chromium")))
            QSKIP("chromium and chromium-driver are not installed (packages.txt)");
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("demo.db"));
        // The company is made by a child process that has ended before the file is opened below,
        // so the SQL changes meet a finished database.
        const Outcome made = runToEnd(reporthostPath,
                                      ServeChild::demoArguments(m_db, QStringLiteral("3000")),
                                      reporthostEnvironment(password, m_dir.filePath(QStringLiteral("make"))));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        {
            // Handle and query live in this inner block because removeDatabase needs them gone: Qt
            // warns that the connection is still in use when a copy is alive.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fix"));
            db.setDatabaseName(m_db);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Names that are markup, which every page must show as text.
            QVERIFY(q.exec(QStringLiteral("update QAVDBA set DBA002 = '%1' || DBA001").arg(markup)));
            // A user with the grid but not the export: the admin's password,
            // every right but 0x04.
            QVERIFY(q.exec(QStringLiteral("insert into SYSUSER select 'looker', 'Looker', PERMFLAGS & ~4, 1, PWHASH "
                                          "from SYSUSER where USERID = 'admin'")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fix"));
        // Started after the SQL changes, so the server finds the markup names and the looker user
        // from its first request on.
        m_server = std::make_unique<Server>();
        QString error;
        QVERIFY2(m_server->start(m_db, m_dir.filePath(QStringLiteral("server")), &error), qPrintable(error));
        m_shots = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots/browser"));
        QVERIFY(QDir().mkpath(m_shots));
    }

    // Signed in, the conditions set on the form, the rows read off the
    // page: the batch command's grid for the same user, row for row, and
    // the PDF and workbook downloaded from the page the batch command's.
    void ranking_isTheBatchCommands_data()
    {
        // Each row runs the whole comparison for one user. Two users with different rights to the
        // rows show that the pages apply the same limits as the batch command.
        QTest::addColumn<QString>("user");
        QTest::newRow("admin") << QStringLiteral("admin");
        QTest::newRow("clerk") << QStringLiteral("clerk");   // two departments' rows only
    }
    void ranking_isTheBatchCommands()
    {
        QFETCH(QString, user);
        WebDriver::Options options;
        // The language must be Chinese here: the batch run speaks Chinese, and the profit column
        // on the lines page is found below by its Chinese heading.
        options.language = QStringLiteral("zh-CN");
        options.viewport = QSize(1366, 768);
        WebDriver browser(options);
        QVERIFY2(browser.start(), qPrintable(browser.error()));
        QString why;
        QVERIFY2(signIn(browser, user, &why), qPrintable(why));
        QVERIFY2(runForm(browser, &why), qPrintable(why));
        const QList<QStringList> shown = bodyRows(browser);
        // An empty page would agree with an empty grid, so rows are demanded before anything is
        // compared.
        QVERIFY2(!shown.isEmpty(), qPrintable(browser.currentUrl().toString()));

        const Outcome grid = batch(user, {QStringLiteral("--grid")});
        QVERIFY2(grid.exitCode == 0, qPrintable(grid.err));
        const QStringList lines = grid.out.split(u'\n', Qt::SkipEmptyParts);
        QList<QStringList> printed;
        // The first and last printed lines are left out as they are not rows of the ranking: of
        // five lines, i runs from 1 to 3. Splitting at blanks works because simplified() turns the
        // padding into single blanks, and it needs every cell filled and free of blanks.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            printed << lines.at(i).simplified().split(u' ');
        QCOMPARE(shown, printed);

        // The downloads the page links, against the batch command's files.
        const QString pdf = m_dir.filePath(QStringLiteral("batch-%1.pdf").arg(user));
        const QString xlsx = m_dir.filePath(QStringLiteral("batch-%1.xlsx").arg(user));
        // Both files come from one batch run with the same conditions as the page.
        const Outcome files = batch(user, {QStringLiteral("--pdf"), pdf, QStringLiteral("--grid-xlsx"), xlsx});
        QVERIFY2(files.exitCode == 0, qPrintable(files.err));
        const WebDriver::Element pdfLink = browser.findElement(QStringLiteral("a.pdf"));
        QVERIFY2(!pdfLink.isNull() && browser.click(pdfLink), qPrintable(browser.error()));
        // Waited for before the next link is clicked, so each returned file belongs to the click
        // just before it.
        const QString gotPdf = browser.waitForDownload();
        QVERIFY2(!gotPdf.isEmpty(), qPrintable(browser.error()));
        QString error;
        const QStringList servedFigures = pdfFigures(gotPdf, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // There must be more figures than rows, so the comparison that follows cannot pass on two
        // empty or nearly empty lists.
        QVERIFY(servedFigures.size() > shown.size());
        QCOMPARE(servedFigures, pdfFigures(pdf, &error));

        const WebDriver::Element xlsxLink = browser.findElement(QStringLiteral("a.xlsx"));
        QVERIFY2(!xlsxLink.isNull() && browser.click(xlsxLink), qPrintable(browser.error()));
        const QString gotXlsx = browser.waitForDownload();
        QVERIFY2(!gotXlsx.isEmpty(), qPrintable(browser.error()));
        const QStringList servedSheet = workbookRows(gotXlsx);
        // This check comes first because workbookRows gives an empty list when openpyxl is
        // missing, and two such lists would be equal. The heading and the trailing empty text make
        // a good result longer than the rows shown.
        QVERIFY2(servedSheet.size() > shown.size(), "python3-openpyxl reads the workbook (packages.txt)");
        QCOMPARE(servedSheet, workbookRows(xlsx));

        // A row's lines: a page of their own, their total the row's figure.
        const WebDriver::Element lines0 = browser.findElement(QStringLiteral("table#rows a.lines"));
        // findElement gives the first match in the page, so this is the link of the top row, and
        // shown.first() is the row its total is compared with.
        QVERIFY2(!lines0.isNull() && browser.click(lines0), qPrintable(browser.error()));
        // A click does not promise that the next page is there, so the address is polled before
        // the table is read.
        QVERIFY2(browser.waitUntil([&] { return browser.currentUrl().path().endsWith(QLatin1String("/lines")); },
                                   QStringLiteral("the lines page")),
                 qPrintable(browser.error()));
        const QList<QStringList> table = browser.tableRows(QStringLiteral("table#rows"));
        // At least headings, one line and the total; with fewer, the first and last rows would not
        // be what the next checks take them for.
        QVERIFY(table.size() > 2);
        // indexOf gives -1 when the heading is missing, and the check for more than 0 rules that
        // out along with the first column.
        const int figure = int(table.first().indexOf(QStringLiteral("利润")));
        QVERIFY2(figure > 0, qPrintable(table.first().join(u'|')));
        // The last row is the total. Column 3 of a ranking row is its figure, after the code in
        // column 1 and the name in column 2, and with basis 1 that figure is the profit.
        QCOMPARE(table.last().at(figure), shown.first().at(3));
        QVERIFY(!browser.findElement(QStringLiteral("a.lines-xlsx")).isNull());
    }

    // What a user's rights refuse is not linked, and its address answers 403.
    void refusedRights_noLinkNoFile_data()
    {
        QTest::addColumn<QString>("user");
        // Selectors of links that must not be on the result page; the refused column holds values
        // of the output parameter instead. The two lists are tried separately, because leaving out
        // a link does not by itself close its address.
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("refused");   // outputs whose address answers 403
        QTest::newRow("viewer: no grid, no chart")
            << QStringLiteral("viewer") << QStringList{QStringLiteral("a.xlsx"), QStringLiteral("a.csv"), QStringLiteral("a.png"), QStringLiteral("a.lines")}
            << QStringList{QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("png")};
        QTest::newRow("looker: no export")
            << QStringLiteral("looker") << QStringList{QStringLiteral("a.pdf"), QStringLiteral("a.xlsx"), QStringLiteral("a.csv"), QStringLiteral("a.svg")}
            << QStringList{QStringLiteral("pdf"), QStringLiteral("xlsx"), QStringLiteral("svg")};
    }
    void refusedRights_noLinkNoFile()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, refused);
        WebDriver::Options options;
        options.language = QStringLiteral("zh-CN");
        WebDriver browser(options);
        QVERIFY2(browser.start(), qPrintable(browser.error()));
        QString why;
        QVERIFY2(signIn(browser, user, &why), qPrintable(why));
        QVERIFY2(runForm(browser, &why), qPrintable(why));
        // Shows that the report did run for this user, so a missing link means a refused right and
        // not a failed page.
        QVERIFY2(!bodyRows(browser).isEmpty(), "the rows are shown");
        for (const QString &css : absent)
            QVERIFY2(browser.findElement(css).isNull(), qPrintable(css));
        for (const QString &output : refused) {
            // The two-argument arg() replaces both places in one pass, so the percent sequences
            // inside the query are not read as placeholders. Chained calls would be open to that.
            const QString url = QStringLiteral("/reports/VEDRIN4/download?output=%1&%2").arg(output, query(conditions));
            // The request is made from inside the page because navigating does not report a status
            // code. It carries the session cookie, so the 403 is the answer to a signed-in user,
            // and the script call waits for the promise. A result that is no number becomes 0 and
            // fails the check.
            const int status = browser
                                   .execute(QStringLiteral("return fetch(arguments[0], {credentials: 'same-origin'})"
                                                           ".then(r => r.status);"),
                                            {url})
                                   .toInt();
            QVERIFY2(status == 403, qPrintable(QStringLiteral("%1: %2").arg(output).arg(status)));
            // The same address is then opened as a person would open it, so that a file, if one
            // were sent, would land in the download folder checked at the end.
            QVERIFY(browser.navigate(m_server->url(url)));
        }
        // This user may see the grid, so the lines page has to open while the links to its files
        // stay away.
        if (user == QLatin1String("looker")) {
            // The lines page is the grid's; their files are an export.
            QVERIFY(browser.navigate(m_server->url(QStringLiteral("/reports/VEDRIN4/result?") + query(conditions))));
            QVERIFY(browser.click(browser.findElement(QStringLiteral("table#rows a.lines"))));
            QVERIFY(browser.waitUntil([&] { return browser.currentUrl().path().endsWith(QLatin1String("/lines")); },
                                      QStringLiteral("the lines page")));
            QVERIFY(browser.findElement(QStringLiteral("a.lines-csv")).isNull());
            QVERIFY(browser.findElement(QStringLiteral("a.lines-xlsx")).isNull());
        }
        // Looked at after all refused addresses have been opened, so one check covers them all;
        // the message lists whatever was found.
        QVERIFY2(QDir(browser.downloadDir()).entryList(QDir::Files).isEmpty(),
                 qPrintable(QDir(browser.downloadDir()).entryList(QDir::Files).join(u' ')));
    }

    // A salesperson named <script> is text on the result, lines and
    // look-up pages, and in the list the script offers as one types.
    void markup_staysText()
    {
        WebDriver browser;
        QVERIFY2(browser.start(), qPrintable(browser.error()));
        QString why;
        QVERIFY2(signIn(browser, QStringLiteral("admin"), &why), qPrintable(why));
        // Counts the script elements whose source is not /app.js. A name taken as markup would add
        // an inline script, which has no src and so is counted. It looks at the page now open, so
        // it has to be called again after each move.
        const auto noScriptButOurs = [&] {
            return browser.execute(QStringLiteral("return Array.from(document.scripts).filter(s => "
                                                  "s.getAttribute('src') !== '/app.js').length;"))
                       .toInt()
                   == 0;
        };
        QVERIFY(browser.navigate(m_server->url(QStringLiteral("/reports/VEDRIN4/result?") + query(conditions))));
        const QList<QStringList> rows = bodyRows(browser);
        QVERIFY(!rows.isEmpty());
        // Column 1 is the code and column 2 the name. Seeing the tags in the visible text proves
        // that they were escaped, and not dropped or run.
        QCOMPARE(rows.first().at(2), markup + rows.first().at(1));
        QVERIFY(noScriptButOurs());

        QVERIFY(browser.click(browser.findElement(QStringLiteral("table#rows a.lines"))));
        QVERIFY(browser.waitUntil([&] { return browser.currentUrl().path().endsWith(QLatin1String("/lines")); },
                                  QStringLiteral("the lines page")));
        QVERIFY(!browser.tableRows(QStringLiteral("table#rows")).isEmpty());
        QVERIFY(noScriptButOurs());

        // The look-up without script: its page, a row chosen, the form filled.
        QVERIFY(browser.navigate(m_server->url(QStringLiteral("/reports/VEDRIN4"))));
        const WebDriver::Element field = browser.findElement(QStringLiteral("input[name='edEmployee01.Text']"));
        // S00 is the start of a code, which the look-up page should complete.
        QVERIFY(browser.clear(field) && browser.sendKeys(field, QStringLiteral("S00")));
        QVERIFY(browser.click(browser.findElement(QStringLiteral("button[name=control][value=edEmployee01]"))));
        QVERIFY(browser.waitUntil([&] { return browser.currentUrl().path().endsWith(QLatin1String("/lookup")); },
                                  QStringLiteral("the look-up page")));
        const QList<WebDriver::Element> found = browser.findElements(QStringLiteral("ul.lookup li"));
        QCOMPARE(found.size(), 9);   // S001 to S009
        // An entry reads as the code, a blank and the name; the name itself ends in the code
        // again, as initTestCase built it.
        QCOMPARE(browser.text(found.first()), QStringLiteral("S001 ") + markup + QStringLiteral("S001"));
        QVERIFY(noScriptButOurs());
        QVERIFY(browser.click(browser.findElement(QStringLiteral("ul.lookup li a"))));
        // The whole path is compared, since the look-up page's own address begins with the same
        // text.
        QVERIFY(browser.waitUntil([&] { return browser.currentUrl().path() == QLatin1String("/reports/VEDRIN4"); },
                                  QStringLiteral("the form again")));
        // The value property is what the field now holds.
        QCOMPARE(browser.property(browser.findElement(QStringLiteral("input[name='edEmployee01.Text']")), QStringLiteral("value"))
                     .toString(),
                 QStringLiteral("S001"));

        // With the script: the list as one types, its names as text.
        const WebDriver::Element second = browser.findElement(QStringLiteral("input[name='edEmployee02.Text']"));
        QVERIFY(browser.clear(second) && browser.sendKeys(second, QStringLiteral("S01")));
        // Follows the field's list attribute to its datalist and reads each option's value and
        // text. The field is handed to the script as an argument, so the script needs no selector
        // of its own.
        const auto options = [&] {
            return browser.execute(QStringLiteral("return Array.from(document.getElementById(arguments[0].getAttribute('list'))"
                                                  ".options, o => o.value + ' ' + o.textContent);"),
                                   {second.toArgument()})
                .toStringList();
        };
        // The list is filled some time after the keys are typed, so it is polled; reading it at
        // once could find it still empty.
        QVERIFY2(browser.waitUntil([&] { return !options().isEmpty(); }, QStringLiteral("the look-up list")),
                 qPrintable(browser.error()));
        QCOMPARE(options().first(), QStringLiteral("S010 ") + markup + QStringLiteral("S010"));
        QVERIFY(noScriptButOurs());
    }

    // Chinese by default, English by the browser's Accept-Language or the
    // reader's choice; the run's messages too, whatever the process speaks.
    void language_ofPagesAndMessages_data()
    {
        QTest::addColumn<QString>("browserLanguage");
        QTest::addColumn<bool>("english");
        QTest::newRow("zh-CN") << QStringLiteral("zh-CN") << false;
        QTest::newRow("en-US") << QStringLiteral("en-US") << true;
        // A language that is neither Chinese nor English gets the Chinese default.
        QTest::newRow("fr-FR") << QStringLiteral("fr-FR") << false;
    }
    void language_ofPagesAndMessages()
    {
        QFETCH(QString, browserLanguage);
        QFETCH(bool, english);
        WebDriver::Options options;
        options.language = browserLanguage;
        WebDriver browser(options);
        QVERIFY2(browser.start(), qPrintable(browser.error()));
        QString why;
        QVERIFY2(signIn(browser, QStringLiteral("admin"), &why), qPrintable(why));
        // Month 13 makes the run fail with a message, whose language can then be read. The address
        // carries no language parameter, which matters further down.
        const QString refusedRun = QStringLiteral("/reports/VEDRIN4/result?edYM01.Text=2025/13");
        // The element is looked up at each call, because one found on an earlier page is no longer
        // valid after navigating.
        const auto alert = [&] { return browser.text(browser.findElement(QStringLiteral("[role=alert]"))); };
        QVERIFY(browser.navigate(m_server->url(refusedRun)));
        QVERIFY2(alert().startsWith(english ? QStringLiteral("The period is not valid") : QStringLiteral("起止年月不正确")),
                 qPrintable(alert()));
        // The form is there again with what was given, to mend.
        QCOMPARE(browser.property(browser.findElement(QStringLiteral("input[name='edYM01.Text']")), QStringLiteral("value")).toString(),
                 QStringLiteral("2025/13"));
        // The other language, chosen on the page, stays the reader's.
        QVERIFY(browser.click(browser.findElement(QStringLiteral("nav a[lang]"))));
        QVERIFY(browser.waitUntil([&] { return browser.currentUrl().query().contains(QLatin1String("lang=")); },
                                  QStringLiteral("the other language")));
        // The address has no lang parameter, so the other language can appear here only if the
        // choice was remembered. The expected texts are therefore the reverse of those above.
        QVERIFY(browser.navigate(m_server->url(refusedRun)));
        QVERIFY2(alert().startsWith(english ? QStringLiteral("起止年月不正确") : QStringLiteral("The period is not valid")),
                 qPrintable(alert()));
        QCOMPARE(browser.execute(QStringLiteral("return document.documentElement.lang;")).toString(),
                 english ? QStringLiteral("zh-CN") : QStringLiteral("en"));
    }

    // Every page at 1366x768 and at a phone's width, in both languages: no
    // page wider than the screen (a wide table scrolls in its own box), a
    // screenshot of each under the build folder.
    void pages_fitScreenAndPhone()
    {
        // The order counts: the sign-in page is taken while signed out, and the entry after it
        // signs in for the rest. The result page is asked for with extra columns, which makes its
        // table wide.
        const QList<std::pair<QString, QString>> pages = {
            {QStringLiteral("signin"), QStringLiteral("/signin")},
            {QStringLiteral("reports"), QStringLiteral("/reports")},
            {QStringLiteral("form"), QStringLiteral("/reports/VEDRIN4")},
            {QStringLiteral("refused"), QStringLiteral("/reports/VEDRIN4/result?edYM01.Text=2025/13")},
            {QStringLiteral("result"), QStringLiteral("/reports/VEDRIN4/result?") + query(conditions)
                                           + QStringLiteral("&compare=previous&columns=share&columns=class")},
            {QStringLiteral("lines"), QStringLiteral("/reports/VEDRIN4/lines?lines=S010&") + query(conditions)},
            {QStringLiteral("lookup"), QStringLiteral("/reports/VEDRIN4/lookup?control=edEmployee01")},
        };
        for (const QString &language : {QStringLiteral("zh-CN"), QStringLiteral("en-US")}) {
            WebDriver::Options options;
            options.language = language;
            WebDriver browser(options);
            QVERIFY2(browser.start(), qPrintable(browser.error()));
            QString why;
            for (const QSize size : {QSize(1366, 768), QSize(390, 844)}) {
                QVERIFY2(browser.setViewportSize(size), qPrintable(browser.error()));
                for (const auto &[name, path] : pages) {
                    // True once for each size, right after the sign-in page was taken. At the
                    // other pages the session is already there.
                    if (name == QLatin1String("reports") && browser.currentUrl().path() == QLatin1String("/signin"))
                        QVERIFY2(signIn(browser, QStringLiteral("admin"), &why), qPrintable(why));
                    QVERIFY2(browser.navigate(m_server->url(path)), qPrintable(browser.error()));
                    // Language, size and page make up the name, as in zh-1366x768-signin.png, so
                    // no picture overwrites another of the same run.
                    const QString shot = QDir(m_shots).filePath(
                        QStringLiteral("%1-%2x%3-%4.png").arg(language.left(2)).arg(size.width()).arg(size.height()).arg(name));
                    QVERIFY2(browser.screenshot(shot), qPrintable(browser.error()));
                    // A scroll width above the window's inner width means that the page as a whole
                    // can be moved sideways. A table scrolling in its own box does not add to it.
                    const QVariantList widths = browser
                                                    .execute(QStringLiteral("return [document.documentElement.scrollWidth, "
                                                                            "window.innerWidth];"))
                                                    .toList();
                    // The message uses value(0), which gives an empty variant when the script
                    // returned no list, where at(0) would stop the program.
                    QVERIFY2(widths.size() == 2 && widths.at(0).toInt() <= widths.at(1).toInt(),
                             qPrintable(QStringLiteral("%1 at %2 px: %3 px wide")
                                            .arg(name)
                                            .arg(size.width())
                                            .arg(widths.value(0).toInt())));
                    // Picture and viewport agree in width only when one CSS pixel is one picture
                    // pixel, so this also shows that the size asked for was really used.
                    QCOMPARE(QImage(shot).width(), size.width());
                }
                // Signed out again, so each size starts at the sign-in page.
                QVERIFY(browser.deleteAllCookies());
                QVERIFY(browser.navigate(m_server->url(QStringLiteral("/signin"))));
            }
        }
    }
};

// A core application is enough, as the browser is a process of its own and QImage needs no GUI
// application.
QTEST_GUILESS_MAIN(TestBrowser)
#include "tst_browser.moc"
