// The tests' WebDriver client against a real headless Chromium and a small
// site served from this process: a form that posts, a table, a CSV download,
// a cookie.

#include "support/webdriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>

#include <cstdio>

namespace {

// Its presence in the environment, whatever its value, makes main() run childMain() instead of the
// tests. killedOwner_leavesNoBrowserAndNoFolder() sets it when it starts this same executable
// again.
const char *const kChildVariable = "RP_WEBDRIVER_CHILD";

// Starts with a UTF-8 byte order mark, ends its lines in CRLF and has a quoted field with a comma
// inside. The download is compared with it byte for byte, so a changed encoding or line end would
// show.
const QByteArray kCsv = QByteArrayLiteral("\xEF\xBB\xBF"
                                          "业务员,销售额\r\n王小明,1234.50\r\n\"李, 四\",0\r\n");

struct Request
{
    QByteArray method;
    QString path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A one-request-a-connection HTTP/1.1 server on loopback, answering in the
// test's thread (the client's waits keep its event loop running).
class Site : public QObject
{
public:
    // Port 0 lets the system pick a free port, so url() gives a usable address only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    const QList<Request> &requests() const { return m_requests; }
    // The last request for this path.
    Request last(const QString &path) const
    {
        // Searched from the newest back, because the tests share one Site and ask for the same
        // paths again and again. Without a match the caller gets an empty Request, whose method
        // and headers are empty too.
        for (qsizetype i = m_requests.size() - 1; i >= 0; --i)
            if (m_requests.at(i).path == path)
                return m_requests.at(i);
        return {};
    }
    // The value sent with the latest answer to /form. Each further load of /form replaces it, so
    // read it before the next one.
    QByteArray visitCookie() const { return m_visit; }

    Site()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    void readFrom(QTcpSocket *s)
    {
        // A request may arrive in pieces. Each socket has its own buffer, and every readyRead
        // parses it again from the start until the request is whole.
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        // The blank line ends the headers. Until it has come, nothing is recorded or answered.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. "GET /form HTTP/1.1" then gives the method GET and the path /form; path() drops any
        // query.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = QUrl(QString::fromLatin1(first.value(1))).path();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            // A line without a colon, or with nothing before it, is skipped. If a header is
            // repeated, the last value stays.
            if (colon > 0)
                r.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // Without a Content-Length the value is empty and converts to 0, so a GET is whole as soon
        // as its headers are.
        const qsizetype length = r.headers.value("content-length").toLongLong();
        // The 4 is the length of the blank line's bytes. With end at 200 and a body of 30, the
        // request is whole at 234 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        // This ends the life of what the reference buffer points to, so it comes after the last
        // use; r holds its own copy of the body.
        m_buffers.remove(s);
        // Recorded before answer() runs, which uses the number of requests in the cookie, and
        // before the browser can have the page, so a test that sees the page also finds its
        // request.
        m_requests.append(r);
        s->write(answer(r));
        // Closes only once the written bytes have been sent, which fits the "Connection: close" in
        // the answer.
        s->disconnectFromHost();
    }

    QByteArray answer(const Request &r)
    {
        QByteArray headers;
        QByteArray body;
        QByteArray status = "200 OK";
        if (r.path == QLatin1String("/form")) {
            // The request count and the clock make the value differ from load to load; as the
            // fifth request it starts with "v5x". A test can so tell this cookie from an earlier
            // one.
            m_visit = "v" + QByteArray::number(m_requests.size()) + "x"
                      + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
            // cookieDeletedThenReplayed() checks HttpOnly and SameSite=Lax, so they must stay in
            // step with it.
            headers += "Set-Cookie: rpvisit=" + m_visit + "; Path=/; HttpOnly; SameSite=Lax\r\n";
            body = QStringLiteral("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                                  "<title>销售排行</title></head><body>"
                                  "<h1 id=\"heading\">销售排行 — 按业务员</h1>"
                                  "<form method=\"post\" action=\"/table\">"
                                  "<input name=\"who\" value=\"默认\">"
                                  "<button type=\"submit\" name=\"go\" value=\"run\">查询</button>"
                                  "</form></body></html>")
                       .toUtf8();
        } else if (r.path == QLatin1String("/table")) {
            // A form sends a space as '+', which QUrlQuery does not turn back. The replacement
            // must come before the percent decoding: a typed plus arrives as %2B and is left
            // alone.
            const QUrlQuery posted(QString::fromUtf8(r.body).replace(u'+', u' '));
            const QString who = posted.queryItemValue(QStringLiteral("who"), QUrl::FullyDecoded);
            const QByteArray cookie = r.headers.value("cookie");
            // Shows the cookie header as received, or "none", and the posted name as the first
            // cell. Both are escaped, so that typed markup comes back as text. Giving both values
            // to one arg() call keeps a "%2" inside the first from being replaced. On a plain GET
            // the name cell is empty.
            body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>表</title></head><body>"
                                  "<p id=\"cookie\">%1</p>"
                                  "<table id=\"ranking\"><tr><th>业务员</th><th>销售额</th></tr>"
                                  "<tr><td>%2</td><td>1,234.50</td></tr>"
                                  "<tr><td>李, 四</td><td>0.00</td></tr></table>"
                                  "<a id=\"csv\" href=\"/report.csv\">CSV</a></body></html>")
                       .arg(cookie.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(cookie).toHtmlEscaped(),
                            who.toHtmlEscaped())
                       .toUtf8();
        } else if (r.path == QLatin1String("/report.csv")) {
            headers += "Content-Type: text/csv; charset=utf-8\r\n"
                       "Content-Disposition: attachment; filename=\"report.csv\"\r\n";
            body = kCsv;
        } else {
            // Whatever else the browser asks for gets an empty 404, but it is still in requests().
            status = "404 Not Found";
        }
        // Only the CSV branch sets its own type; the pages and the 404 get HTML here.
        if (!headers.contains("Content-Type"))
            headers += "Content-Type: text/html; charset=utf-8\r\n";
        // The length counts bytes, not characters: body is already UTF-8, where a Chinese
        // character takes several bytes.
        return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
               + "\r\nConnection: close\r\n\r\n" + body;
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    QByteArray m_visit;
};

bool processGone(qint64 pid)
{
    // Relies on Linux's /proc, where a process that has ended and been reaped has no entry.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    // A zombie has ended; only its parent has not looked yet.
    const QByteArray stat = f.readAll();
    // The name in parentheses may itself hold spaces or parentheses, so the state letter is found
    // from the last ')'. In "1234 (chrome) Z 1" it is the character two places after it.
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// True once every process has gone and the folder no longer exists; an empty dir counts as gone.
// The state is looked at before the deadline, so there is at least one look even with ms at 0.
bool waitGone(const QList<qint64> &pids, const QString &dir, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        bool gone = dir.isEmpty() || !QFileInfo::exists(dir);
        for (qint64 pid : pids)
            gone = gone && processGone(pid);
        if (gone)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

// The child: starts a browser, says its processes and folder, and waits to be killed.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    WebDriver browser;
    if (!browser.start()) {
        // Goes to stderr, which the parent test shows as its failure message when the expected
        // line does not come.
        std::fprintf(stderr, "%s\n", qPrintable(browser.error()));
        return 1;
    }
    // The parent splits this line at spaces and wants exactly three fields, so their order and
    // number must match what it reads.
    std::printf("%lld %lld %s\n", browser.chromedriverPid(), browser.browserPid(), qPrintable(browser.privateDir()));
    // Into a pipe, stdout is buffered in full. Without the flush the line would stay in this
    // process, which never gets to exit normally.
    std::fflush(stdout);
    // Never returns, so the destructor of browser does not run; the parent's kill is what ends
    // this process.
    for (;;)
        QThread::sleep(60);
}

} // namespace

// For calls on the shared m_browser, whose error text becomes the failure message. Like QVERIFY2
// it returns from the enclosing function, so it belongs directly in a void test function.
#define WD_VERIFY(expr) QVERIFY2((expr), qPrintable(m_browser->error()))

// All slots but the ones that start their own WebDriver share one browser, one site and one
// download folder. Qt Test runs the slots in the order declared, with initTestCase() first and
// cleanupTestCase() last, so what one slot leaves behind, such as the viewport, cookies or
// downloaded files, is what the next one meets.
class TestWebDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void formPostsAndTableReads();
    void linkDownloadsFileWhole();
    void cookieDeletedThenReplayed();
    void screenshotHasViewportSize_data();
    void screenshotHasViewportSize();
    void languageReachesPage_data();
    void languageReachesPage();
    void failures_sayWhatWebDriverSaid();
    void killedOwner_leavesNoBrowserAndNoFolder();

private:
    Site m_site;
    QTemporaryDir m_downloads;
    // Declared last and so destroyed first, before the download folder and the site that it uses.
    std::unique_ptr<WebDriver> m_browser;
};

void TestWebDriver::initTestCase()
{
    QVERIFY(m_site.listen());
    QVERIFY(m_downloads.isValid());
    WebDriver::Options options;
    options.downloadDir = m_downloads.path();
    // The same size that screenshotHasViewportSize() sets again when it is done; change both
    // together.
    options.viewport = QSize(1024, 640);
    m_browser = std::make_unique<WebDriver>(options);
    // Chromium and its driver are in packages.txt: missing, they fail the test.
    WD_VERIFY(m_browser->start());
}

void TestWebDriver::cleanupTestCase()
{
    m_browser.reset();
}

void TestWebDriver::formPostsAndTableReads()
{
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/form"))));
    QCOMPARE(m_browser->title(), QStringLiteral("销售排行"));
    const WebDriver::Element heading = m_browser->findElement(QStringLiteral("#heading"));
    WD_VERIFY(!heading.isNull());
    QCOMPARE(m_browser->text(heading), QStringLiteral("销售排行 — 按业务员"));

    const WebDriver::Element who = m_browser->findElement(QStringLiteral("input[name=who]"));
    WD_VERIFY(!who.isNull());
    QCOMPARE(m_browser->property(who, QStringLiteral("value")).toString(), QStringLiteral("默认"));
    // Keys are added to what the field already holds, so the default text has to go first.
    WD_VERIFY(m_browser->clear(who));
    // Spaces, a tag, an entity and quotes test the form encoding on the way out and the escaping
    // on the way back: the same string is expected in the post and in the table cell.
    const QString typed = QStringLiteral("王小明 <b>&amp; 'x'");
    WD_VERIFY(m_browser->sendKeys(who, typed));
    // The attribute is the page's text, the property what was typed.
    QCOMPARE(m_browser->attribute(who, QStringLiteral("value")), QStringLiteral("默认"));
    QCOMPARE(m_browser->property(who, QStringLiteral("value")).toString(), typed);

    // Through the button, so that its name and value are posted too.
    WD_VERIFY(m_browser->submit(m_browser->findElement(QStringLiteral("button[name=go]"))));
    QCOMPARE(m_browser->currentUrl().path(), QStringLiteral("/table"));
    // Looks at what reached the server, not only at what the page shows.
    const Request post = m_site.last(QStringLiteral("/table"));
    QCOMPARE(post.method, QByteArray("POST"));
    const QUrlQuery form(QString::fromUtf8(post.body).replace(u'+', u' '));
    QCOMPARE(form.queryItemValue(QStringLiteral("who"), QUrl::FullyDecoded), typed);
    QCOMPARE(form.queryItemValue(QStringLiteral("go")), QStringLiteral("run"));

    const QList<QStringList> expected{{QStringLiteral("业务员"), QStringLiteral("销售额")},
                                      {typed, QStringLiteral("1,234.50")},
                                      {QStringLiteral("李, 四"), QStringLiteral("0.00")}};
    // The header row counts as a row, and cells are compared as text, so "1,234.50" keeps its
    // comma.
    QCOMPARE(m_browser->tableRows(QStringLiteral("#ranking")), expected);
}

void TestWebDriver::linkDownloadsFileWhole()
{
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/table"))));
    WD_VERIFY(m_browser->click(m_browser->findElement(QStringLiteral("#csv"))));
    const QString path = m_browser->waitForDownload();
    WD_VERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_downloads.path()).absolutePath());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("report.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kCsv);
    // Hidden files are listed too, so that a partial file left in the folder would fail the test.
    // It also means that no earlier slot may download into this folder.
    QCOMPARE(QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.csv")});

    // A second download is a new file, not the one handed back already.
    WD_VERIFY(m_browser->click(m_browser->findElement(QStringLiteral("#csv"))));
    const QString again = m_browser->waitForDownload();
    WD_VERIFY(!again.isEmpty());
    // The server gives both downloads the same name, and the first file is still there, so the
    // second must come back under another path.
    QVERIFY2(again != path, qPrintable(again));
}

void TestWebDriver::cookieDeletedThenReplayed()
{
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/form"))));
    // Taken right after the load, as the next visit to /form would issue a new value.
    const QByteArray issued = m_site.visitCookie();
    QNetworkCookie visit;
    for (const QNetworkCookie &c : m_browser->cookies())
        if (c.name() == "rpvisit")
            visit = c;
    // If no cookie had the name, visit is still empty and its value differs from the issued one,
    // so this fails as well.
    QCOMPARE(visit.value(), issued);
    QVERIFY(visit.isHttpOnly());
    QCOMPARE(visit.sameSitePolicy(), QNetworkCookie::SameSite::Lax);

    WD_VERIFY(m_browser->deleteCookie(QStringLiteral("rpvisit")));
    // Goes to /table because /form would set a fresh cookie and hide whether the deletion worked.
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/table"))));
    // A header that was not sent reads as an empty value.
    QCOMPARE(m_site.last(QStringLiteral("/table")).headers.value("cookie"), QByteArray());
    QCOMPARE(m_browser->text(m_browser->findElement(QStringLiteral("#cookie"))), QStringLiteral("none"));

    WD_VERIFY(m_browser->addCookie(visit));
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/table"))));
    // The whole header is compared, so any other cookie sent along would fail this too.
    QCOMPARE(m_site.last(QStringLiteral("/table")).headers.value("cookie"), "rpvisit=" + issued);

    WD_VERIFY(m_browser->deleteAllCookies());
    QVERIFY(m_browser->cookies().isEmpty());
    // An empty list could also come from a failed call; the empty error tells the two apart.
    WD_VERIFY(m_browser->error().isEmpty());
}

void TestWebDriver::screenshotHasViewportSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as started") << QSize(1024, 640);
    QTest::newRow("narrow and tall") << QSize(480, 900);
}

void TestWebDriver::screenshotHasViewportSize()
{
    QFETCH(QSize, size);
    WD_VERIFY(m_browser->setViewportSize(size));
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/table"))));
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    WD_VERIFY(m_browser->screenshot(png));
    QImage image;
    QVERIFY2(image.load(png, "PNG"), "the screenshot is no PNG");
    // Holds only while one page pixel gives one image pixel, and while the picture shows the
    // viewport and not the browser's window frame.
    QCOMPARE(image.size(), size);
    // Back to the starting size, since the slots that follow use the same browser.
    WD_VERIFY(m_browser->setViewportSize(QSize(1024, 640)));
}

void TestWebDriver::languageReachesPage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("acceptLanguage");
    // The expected header lists the language itself, then its base language at a lower weight:
    // "zh-CN" gives "zh-CN,zh;q=0.9".
    QTest::newRow("Chinese") << QStringLiteral("zh-CN") << QByteArray("zh-CN,zh;q=0.9");
    QTest::newRow("English") << QStringLiteral("en-US") << QByteArray("en-US,en;q=0.9");
}

void TestWebDriver::languageReachesPage()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, acceptLanguage);
    qint64 driverPid = 0, browserPid = 0;
    QString privateDir;
    {
        // A second browser beside the first: its own port and profile.
        WebDriver::Options options;
        options.language = language;
        WebDriver browser(options);
        QVERIFY2(browser.start(), qPrintable(browser.error()));
        // Kept outside the block, because the browser object is gone by the time they are checked.
        driverPid = browser.chromedriverPid();
        browserPid = browser.browserPid();
        privateDir = browser.privateDir();
        QVERIFY2(privateDir != m_browser->privateDir(), qPrintable(privateDir));
        QVERIFY2(browser.navigate(m_site.url(QStringLiteral("/form"))), qPrintable(browser.error()));
        // The language is checked twice: in the header the server received, and in what scripts on
        // the page see.
        QCOMPARE(m_site.last(QStringLiteral("/form")).headers.value("accept-language"), acceptLanguage);
        QCOMPARE(browser.execute(QStringLiteral("return navigator.language;")).toString(), language);
    }
    // Ending the driver alone would leave the browser running.
    QVERIFY(driverPid > 0 && browserPid > 0);
    // The destructor ran at the end of the block. Up to 10 seconds are allowed for both processes
    // and the private folder to go.
    QVERIFY2(waitGone({driverPid, browserPid}, privateDir, 10000), "the browser outlived its client");
}

void TestWebDriver::failures_sayWhatWebDriverSaid()
{
    WD_VERIFY(m_browser->navigate(m_site.url(QStringLiteral("/form"))));

    QVERIFY(m_browser->findElement(QStringLiteral("#nowhere")).isNull());
    QVERIFY2(m_browser->error().contains(QLatin1String("no such element")), qPrintable(m_browser->error()));
    QVERIFY2(m_browser->error().contains(QLatin1String("#nowhere")), qPrintable(m_browser->error()));
    QVERIFY2(!m_browser->error().contains(QLatin1String("Session info")), qPrintable(m_browser->error()));

    // Finding nothing is an error for findElement() but a plain empty list for findElements(). The
    // empty error also shows that the message of the call before does not linger.
    QVERIFY(m_browser->findElements(QStringLiteral("#nowhere")).isEmpty());
    QCOMPARE(m_browser->error(), QString());

    m_browser->execute(QStringLiteral("throw new Error('the table is gone');"));
    QVERIFY2(m_browser->error().contains(QLatin1String("javascript error")), qPrintable(m_browser->error()));
    QVERIFY2(m_browser->error().contains(QLatin1String("the table is gone")), qPrintable(m_browser->error()));

    // The heading stands outside the form on this page, so there is nothing to submit.
    QVERIFY(!m_browser->submit(m_browser->findElement(QStringLiteral("#heading"))));
    QVERIFY2(m_browser->error().contains(QLatin1String("not in a form")), qPrintable(m_browser->error()));

    QElapsedTimer clock;
    clock.start();
    // The condition never comes true, so only the 300 ms limit can end the wait. The bound of 5
    // seconds below leaves room for a slow machine.
    QVERIFY(!m_browser->waitUntil([] { return false; }, QStringLiteral("nothing"), 300));
    QVERIFY2(clock.elapsed() < 5000, "the wait was not bounded");
    QVERIFY2(m_browser->error().contains(QLatin1String("timed out after 300 ms waiting for nothing")),
             qPrintable(m_browser->error()));

    // A port nobody listens on.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    // Listening first got a port that was free; once it is closed, a connection to it is refused.
    closed.close();
    QVERIFY(!m_browser->navigate(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    QVERIFY2(m_browser->error().contains(QLatin1String("ERR_CONNECTION_REFUSED")), qPrintable(m_browser->error()));

    WebDriver::Options options;
    options.chromedriver = QStringLiteral("/nonexistent/chromedriver");
    WebDriver missing(options);
    QVERIFY(!missing.start());
    QCOMPARE(
        missing.error(),
        QStringLiteral("chromedriver is not installed at /nonexistent/chromedriver (Debian package chromium-driver)"));
    // After a failed start the object can still be called, but it has no session and says so.
    QVERIFY(!missing.navigate(m_site.url(QStringLiteral("/form"))));
    QVERIFY2(missing.error().contains(QLatin1String("no browser session")), qPrintable(missing.error()));

    // A browser that will not start: the driver's word for it, and its log.
    options = WebDriver::Options();
    // This program exits at once with a failure, so the driver itself runs but gets no browser.
    options.chromium = QStringLiteral("/bin/false");
    WebDriver broken(options);
    QVERIFY(!broken.start());
    QVERIFY2(broken.error().startsWith(QLatin1String("starting the browser: session not created")),
             qPrintable(broken.error()));
    QVERIFY2(broken.error().contains(QLatin1String("chromedriver's log")), qPrintable(broken.error()));
}

void TestWebDriver::killedOwner_leavesNoBrowserAndNoFolder()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Runs this same executable; the variable set above sends it into childMain().
    child.start(QCoreApplication::applicationFilePath());
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    QDeadlineTimer started(90000);
    // Ends at a whole line, at the child's exit or after 90 seconds. No event loop runs here, so
    // waitForReadyRead() is what brings the output in.
    while (!child.canReadLine() && child.state() == QProcess::Running && !started.hasExpired())
        child.waitForReadyRead(1000);
    // Without a line, splitting the empty text gives one field, not three, and the check below
    // then prints the child's stderr.
    const QStringList line = QString::fromLocal8Bit(child.readLine()).trimmed().split(u' ');
    QVERIFY2(line.size() == 3, qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    const qint64 driver = line.at(0).toLongLong();
    const qint64 browser = line.at(1).toLongLong();
    const QString dir = line.at(2);
    // Both must be seen alive first; otherwise finding them gone later would show nothing about
    // the kill.
    QVERIFY2(!processGone(driver) && !processGone(browser), "the child's browser runs");
    QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));

    child.kill(); // SIGKILL: no destructor runs
    // Waits for the child itself to end, so that the 15 seconds below count from its death.
    QVERIFY(child.waitForFinished(10000));
    QVERIFY2(waitGone({driver, browser}, dir, 15000), "the browser or its folder outlived its test process");
}

int main(int argc, char **argv)
{
    // Decided before any application object exists, as childMain() makes its own and a process may
    // have only one.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return childMain(argc, argv);
    QGuiApplication app(argc, argv);
    // Declared after app and so destroyed before it, along with any browser it still holds.
    TestWebDriver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webdriver.moc"
