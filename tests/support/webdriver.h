#pragma once

// A headless Chromium for one test, driven over WebDriver (JSON over HTTP on
// loopback), synchronously: each call waits for its answer, within a bound,
// spinning a local event loop meanwhile (so a server in the test's own thread
// keeps answering the browser).
//
//     WebDriver::Options options;
//     options.language = QStringLiteral("zh-CN");   // --lang and Accept-Language
//     options.viewport = QSize(1366, 768);
//     WebDriver browser(options);
//     QVERIFY2(browser.start(), qPrintable(browser.error()));
//     QVERIFY2(browser.navigate(url), qPrintable(browser.error()));
//     const WebDriver::Element name = browser.findElement(QStringLiteral("input[name=user]"));
//     QVERIFY2(browser.sendKeys(name, QStringLiteral("lin")), qPrintable(browser.error()));
//     QVERIFY2(browser.submit(name), qPrintable(browser.error()));   // waits for the next page
//     const QList<QStringList> rows = browser.tableRows(QStringLiteral("table#rows"));
//     browser.click(browser.findElement(QStringLiteral("a.csv")));
//     const QString csv = browser.waitForDownload();   // its path in downloadDir()
//
// Every call that fails returns false, an empty value or a null element and
// leaves a message in error(), with WebDriver's own error text; a call that
// succeeds leaves error() empty. Nothing waits longer than its bound.
//
// start() starts /usr/bin/chromedriver on a free loopback port, in a process
// group of its own, and through it /usr/bin/chromium with a private profile
// under a temporary folder. The destructor ends the session and that process
// group (by its id); if the test process dies first, a small watchdog does.

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QProcess>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QJsonValue;

class WebDriver
{
public:
    struct Options
    {
        QString chromedriver = QStringLiteral("/usr/bin/chromedriver");
        QString chromium = QStringLiteral("/usr/bin/chromium");
        // Where downloads land; "" for a folder of the client's own.
        QString downloadDir;
        // The page's visible area in CSS pixels (the screenshot's size).
        QSize viewport{1280, 800};
        // A BCP 47 tag ("zh-CN", "en-US"): the browser's language and the
        // first of its Accept-Language; "" for the browser's default.
        QString language;
        // The bound on one command (a page load, a script).
        int commandTimeoutMs = 30000;
    };

    // WebDriver's reference to an element of the current page.
    struct Element
    {
        QString id;
        bool isNull() const { return id.isEmpty(); }
        // The element as an argument of execute().
        QVariant toArgument() const;
    };

    WebDriver();
    explicit WebDriver(Options options);
    ~WebDriver();
    WebDriver(const WebDriver &) = delete;
    WebDriver &operator=(const WebDriver &) = delete;

    // The driver, the browser and a session with them.
    bool start();
    QString error() const { return m_error; }

    QString downloadDir() const { return m_downloadDir; }
    qint64 chromedriverPid() const { return m_driver.processId(); }
    qint64 browserPid() const { return m_browserPid; }
    // The folder holding the profile, the driver's log and, by default, the
    // downloads; removed with the client.
    QString privateDir() const { return m_dir ? m_dir->path() : QString(); }

    bool navigate(const QUrl &url);
    QUrl currentUrl();
    QString title();
    // Resizes the window so that the page sees exactly this size.
    bool setViewportSize(const QSize &size);

    // By CSS selector in the whole page; a null element, or an empty list
    // (not an error), when none matches.
    Element findElement(const QString &css);
    QList<Element> findElements(const QString &css);
    // The rendered text, an HTML attribute (as written in the page) and a
    // DOM property (as it is now: an input's value after typing).
    QString text(const Element &element);
    QString attribute(const Element &element, const QString &name);
    QVariant property(const Element &element, const QString &name);

    bool click(const Element &element);
    bool clear(const Element &element);
    bool sendKeys(const Element &element, const QString &keys);
    // Submits the element's form (or the form itself) as a submit button
    // would, with its checks, and waits until the next page has loaded.
    bool submit(const Element &element);

    // Runs a script's body with its arguments (arguments[0] ...); what it
    // returns comes back as a QVariant (lists, maps, strings, numbers).
    QVariant execute(const QString &script, const QVariantList &args = {});
    // Every row of a table, each as its cells' rendered texts, in one call.
    QList<QStringList> tableRows(const QString &tableCss);

    // The visible area as a PNG file.
    bool screenshot(const QString &pngPath);

    // Calls condition every 100 ms until it holds, for at most timeoutMs;
    // false, with what was awaited in error(), when it never did.
    bool waitUntil(const std::function<bool()> &condition, const QString &what, int timeoutMs = 10000);
    // Waits until a file not handed back before is in the download folder
    // and no download is in progress there; its path, "" on a time-out.
    QString waitForDownload(int timeoutMs = 30000);

    // The current page's cookies; addCookie needs a page of its domain open.
    QList<QNetworkCookie> cookies();
    bool addCookie(const QNetworkCookie &cookie);
    bool deleteCookie(const QString &name);
    bool deleteAllCookies();

private:
    std::optional<QJsonValue> command(const QByteArray &verb, const QString &path, const QJsonObject *body,
                                      const QString &what, int timeoutMs = -1);
    std::optional<QJsonValue> sessionCommand(const QByteArray &verb, const QString &path, const QJsonObject *body,
                                             const QString &what, int timeoutMs = -1);
    bool startDriver();
    bool startSession();
    void startWatchdog() const;
    void stop();
    QString driverLogTail() const;
    bool fail(const QString &message);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_downloadDir;
    QSet<QString> m_seenDownloads;
    QProcess m_driver;
    QNetworkAccessManager m_network;
    int m_port = 0;
    QString m_session;
    qint64 m_browserPid = 0;
    QString m_error;
};
