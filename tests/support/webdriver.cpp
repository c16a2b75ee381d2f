/*
 * Drives a headless Chromium through a chromedriver child process, speaking the W3C WebDriver
 * protocol as JSON over loopback HTTP. start() makes a private folder, then launches the driver, a
 * watchdog shell and the browser session; stop(), which the destructor calls too, takes them down
 * again. Page operations go through sessionCommand() to command(), which waits in a local event
 * loop for the answer. Failures leave their reason in m_error, and command() clears it at its
 * start, so m_error speaks of the latest command. Where an empty result can also be a real answer,
 * look at m_error right after the call to tell the two apart.
 */
#include "support/webdriver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// W3C WebDriver's key for an element reference in JSON.
const QString kElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

// Leaves room for chromedriver to answer a page load or a script that ran out
// of its own time before our request gives up on it.
constexpr int kTransportMarginMs = 5000;

// Waits while this thread's events are still served; a plain sleep would hold up timers, sockets
// and processes that the test runs in the same thread.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A pid can be given to another process once its owner has gone, so the watchdog tells this
// process by pid and start time together. Empty when the stat file cannot be read or is too short.
QString processStartTime(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    // The command name (field 2) is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The start time is field 22 of the stat line. The list begins after the command name, at
    // field 3, so field 22 has index 22 - 3 = 19.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

// Waits while the owning process lives and the folder is there; when the
// process has gone and left the folder, kills the driver's process group
// (the browser with it) and removes the folder.
// Arguments: owner pid, its start time, the folder, the process group.
const char *const kWatchdogScript = R"sh(
pid=$1; start=$2; base=$3; group=$4
alive() { [ "$(sed 's/^.*) //' /proc/$pid/stat 2>/dev/null | cut -d' ' -f20)" = "$start" ]; }
while alive && [ -d "$base" ]; do sleep 0.3; done
if [ -d "$base" ]; then
  kill -KILL "-$group" 2>/dev/null
  rm -rf "$base"
fi
)sh";

// WebDriver's message without the browser's stack trace and session note.
QString errorText(const QJsonObject &value)
{
    QString message = value.value(QStringLiteral("message")).toString();
    // The cut is made at the session note, which also drops the stack trace that follows it; a
    // message without the note is kept whole.
    const qsizetype cut = message.indexOf(QStringLiteral("\n  (Session info"));
    if (cut >= 0)
        message.truncate(cut);
    const QString error = value.value(QStringLiteral("error")).toString();
    // With no message the error code stands alone; a value that is not an object gives an empty
    // text, as both look-ups then find nothing.
    return message.isEmpty() ? error : error + QStringLiteral(": ") + message.trimmed();
}

QJsonObject cookieToJson(const QNetworkCookie &c)
{
    QJsonObject o{{QStringLiteral("name"), QString::fromUtf8(c.name())},
                  {QStringLiteral("value"), QString::fromUtf8(c.value())},
                  {QStringLiteral("secure"), c.isSecure()},
                  {QStringLiteral("httpOnly"), c.isHttpOnly()}};
    // Path, domain and expiry are sent only when set. Left out, the browser fills in its own: the
    // path /, the host of the current page, and a life that ends with the session.
    if (!c.path().isEmpty())
        o.insert(QStringLiteral("path"), c.path());
    if (!c.domain().isEmpty())
        o.insert(QStringLiteral("domain"), c.domain());
    if (!c.isSessionCookie())
        o.insert(QStringLiteral("expiry"), c.expirationDate().toSecsSinceEpoch());
    switch (c.sameSitePolicy()) {
    // No sameSite member is sent, which leaves the policy to the browser.
    case QNetworkCookie::SameSite::Default:
        break;
    case QNetworkCookie::SameSite::None:
        o.insert(QStringLiteral("sameSite"), QStringLiteral("None"));
        break;
    case QNetworkCookie::SameSite::Lax:
        o.insert(QStringLiteral("sameSite"), QStringLiteral("Lax"));
        break;
    case QNetworkCookie::SameSite::Strict:
        o.insert(QStringLiteral("sameSite"), QStringLiteral("Strict"));
        break;
    }
    return o;
}

QNetworkCookie cookieFromJson(const QJsonObject &o)
{
    QNetworkCookie c(o.value(QStringLiteral("name")).toString().toUtf8(),
                     o.value(QStringLiteral("value")).toString().toUtf8());
    c.setPath(o.value(QStringLiteral("path")).toString());
    c.setDomain(o.value(QStringLiteral("domain")).toString());
    c.setSecure(o.value(QStringLiteral("secure")).toBool());
    c.setHttpOnly(o.value(QStringLiteral("httpOnly")).toBool());
    // Without an expiry the date stays invalid, which is how QNetworkCookie marks a session
    // cookie.
    if (o.contains(QStringLiteral("expiry")))
        c.setExpirationDate(QDateTime::fromSecsSinceEpoch(qint64(o.value(QStringLiteral("expiry")).toDouble())));
    // A missing or unknown text leaves the policy at Default, so cookieToJson() would leave the
    // member out again.
    const QString sameSite = o.value(QStringLiteral("sameSite")).toString();
    if (sameSite == QLatin1String("None"))
        c.setSameSitePolicy(QNetworkCookie::SameSite::None);
    else if (sameSite == QLatin1String("Lax"))
        c.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
    else if (sameSite == QLatin1String("Strict"))
        c.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    return c;
}

} // namespace

// The driver replaces a map with this one key by the DOM node it refers to, so a script finds the
// element itself in its arguments.
QVariant WebDriver::Element::toArgument() const
{
    return QVariantMap{{kElementKey, id}};
}

WebDriver::WebDriver() : WebDriver(Options()) {}

WebDriver::WebDriver(Options options) : m_options(std::move(options))
{
    // Loopback only, whatever proxy the environment names.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

WebDriver::~WebDriver()
{
    stop();
}

// Returns false so that a bool method can set the error and leave in one statement; methods with
// another result type call it for m_error alone.
bool WebDriver::fail(const QString &message)
{
    m_error = message;
    return false;
}

// With a session already open this succeeds at once and changes nothing, the viewport included.
// Otherwise the order is fixed: the driver needs the folder for its log, the watchdog needs the
// driver's pid, and the session needs the driver's port.
bool WebDriver::start()
{
    m_error.clear();
    if (!m_session.isEmpty())
        return true;
    if (!QFileInfo(m_options.chromedriver).isExecutable())
        return fail(QStringLiteral("chromedriver is not installed at %1 (Debian package chromium-driver)")
                        .arg(m_options.chromedriver));
    if (!QFileInfo(m_options.chromium).isExecutable())
        return fail(
            QStringLiteral("chromium is not installed at %1 (Debian package chromium)").arg(m_options.chromium));
    // QTemporaryDir deletes the folder with all that is in it when stop() resets the pointer, so
    // nothing that has to outlive the session belongs there.
    m_dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("rptest-wd-XXXXXX")));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot make a temporary folder: %1").arg(m_dir->errorString()));
    const QDir dir(m_dir->path());
    for (const char *sub : {"profile", "home", "cache", "config", "downloads"})
        dir.mkpath(QString::fromLatin1(sub));
    // The default folder vanishes with the private one, so downloads must be read before stop(). A
    // folder named in the options stays, and may hold files of earlier runs.
    m_downloadDir = m_options.downloadDir.isEmpty() ? dir.filePath(QStringLiteral("downloads"))
                                                    : QDir(m_options.downloadDir).absolutePath();
    if (!QDir().mkpath(m_downloadDir))
        return fail(QStringLiteral("cannot make the download folder %1").arg(m_downloadDir));
    // What was there before is not a download of this session.
    for (const QString &name : QDir(m_downloadDir).entryList(QDir::Files | QDir::Hidden))
        m_seenDownloads.insert(name);
    if (!startDriver())
        return false;
    // Before the browser is started, so that a test killed during that long step is covered too.
    startWatchdog();
    if (!startSession()) {
        // The session id is still empty here, so stop() sends no command and m_error keeps the
        // reason of the failure.
        stop();
        return false;
    }
    return setViewportSize(m_options.viewport);
}

bool WebDriver::startDriver()
{
    const QDir dir(m_dir->path());
    const QString log = dir.filePath(QStringLiteral("chromedriver.log"));
    // The browser's settings, caches and key store go to the private folder,
    // never the tester's home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    m_driver.setProcessEnvironment(env);
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    // A file and not a pipe: the port is read from it below, driverLogTail() quotes it, and the
    // driver cannot stall on a full pipe that nobody empties.
    m_driver.setStandardOutputFile(log);
    m_driver.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, which the browser it starts joins: stopping the
    // group by its id ends both, and nothing of the test's.
    m_driver.setChildProcessModifier([] { ::setpgid(0, 0); });
    // Port 0: the driver takes a free one and says which.
    m_driver.start(m_options.chromedriver, {QStringLiteral("--port=0"), QStringLiteral("--log-level=WARNING")});
    if (!m_driver.waitForStarted(10000))
        return fail(QStringLiteral("cannot start %1: %2").arg(m_options.chromedriver, m_driver.errorString()));
    // A line ending in "started successfully on port 41873." gives the port 41873.
    static const QRegularExpression started(QStringLiteral("started successfully on port (\\d+)"));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch m = started.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
        }
        // A driver that dies at once ends the wait here instead of after the full 20 s, and its
        // log goes into the error.
        if (m_driver.state() == QProcess::NotRunning)
            return fail(QStringLiteral("chromedriver ended at start:\n%1").arg(driverLogTail()));
        spin(50);
    }
    return fail(QStringLiteral("chromedriver did not say its port within 20 s:\n%1").arg(driverLogTail()));
}

// The first word after the script becomes the shell's $0, so the pid, start time, folder and group
// arrive as $1 to $4. The driver leads its own process group, which is why its pid serves as the
// group id. The root as working directory keeps the detached shell from holding on to the test's
// folder.
void WebDriver::startWatchdog() const
{
    const qint64 pid = QCoreApplication::applicationPid();
    const QString startTime = processStartTime(pid);
    // With an empty start time the script would see a mismatch as soon as it read the real one,
    // take this process for dead and kill the browser in the middle of the test.
    if (startTime.isEmpty()) {
        qWarning("WebDriver: no watchdog (this process's start time is unreadable)");
        return;
    }
    // A session of its own, so that a test driver killing the test's process
    // group on a time-out does not take the watchdog with it.
    const bool started = QProcess::startDetached(QStringLiteral("setsid"),
                                                 {QStringLiteral("sh"), QStringLiteral("-c"),
                                                  QString::fromLatin1(kWatchdogScript),
                                                  QStringLiteral("rptest-wd-watchdog"), QString::number(pid), startTime,
                                                  m_dir->path(), QString::number(m_driver.processId())},
                                                 QDir::rootPath());
    // Only a warning, as the tests run the same without a watchdog: stop() does the clearing up
    // whenever the process comes to its end normally.
    if (!started)
        qWarning("WebDriver: no watchdog (setsid sh): a killed test would leave its browser running");
}

bool WebDriver::startSession()
{
    const QDir dir(m_dir->path());
    // The scale factor of 1 makes a page pixel one picture pixel, so screenshots do not depend on
    // the machine's display. Shared memory is kept out of /dev/shm, which is small in many
    // containers. The window size is a first guess that setViewportSize() corrects later.
    QJsonArray args{
        QStringLiteral("--headless=new"),
        QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
        QStringLiteral("--force-device-scale-factor=1"),
        QStringLiteral("--disable-dev-shm-usage"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--no-proxy-server"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--window-size=%1,%2").arg(m_options.viewport.width()).arg(m_options.viewport.height())};
    // The browser refuses to run as root inside its sandbox.
    if (::geteuid() == 0)
        args.append(QStringLiteral("--no-sandbox"));
    // Nobody can answer a prompt in a headless browser, so downloads are written straight into the
    // folder that waitForDownload() watches, and the password manager's offers are switched off.
    QJsonObject prefs{{QStringLiteral("download.default_directory"), m_downloadDir},
                      {QStringLiteral("download.prompt_for_download"), false},
                      {QStringLiteral("download.directory_upgrade"), true},
                      {QStringLiteral("profile.default_content_setting_values.automatic_downloads"), 1},
                      {QStringLiteral("safebrowsing.enabled"), false},
                      {QStringLiteral("credentials_enable_service"), false},
                      {QStringLiteral("profile.password_manager_enabled"), false},
                      {QStringLiteral("profile.password_manager_leak_detection"), false}};
    // For "zh-CN" the accepted languages become "zh-CN,zh", so a site that knows only the base
    // language still matches; a plain "en" stays "en". An empty option leaves the browser's own
    // choice.
    if (!m_options.language.isEmpty()) {
        args.append(QStringLiteral("--lang=") + m_options.language);
        QString accept = m_options.language;
        const QString base = m_options.language.section(u'-', 0, 0);
        if (base != m_options.language)
            accept += u',' + base;
        prefs.insert(QStringLiteral("intl.accept_languages"), accept);
    }
    const QJsonObject chromeOptions{{QStringLiteral("binary"), m_options.chromium},
                                    {QStringLiteral("args"), args},
                                    {QStringLiteral("prefs"), prefs}};
    // With no implicit wait a search that finds nothing answers at once; waiting for an element to
    // appear is the work of waitUntil().
    const QJsonObject timeouts{{QStringLiteral("implicit"), 0},
                               {QStringLiteral("pageLoad"), m_options.commandTimeoutMs},
                               {QStringLiteral("script"), m_options.commandTimeoutMs}};
    const QJsonObject body{{QStringLiteral("capabilities"),
                            QJsonObject{{QStringLiteral("alwaysMatch"),
                                         QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                                                     {QStringLiteral("timeouts"), timeouts},
                                                     {QStringLiteral("goog:chromeOptions"), chromeOptions}}}}}};
    // A browser starting on a busy machine may take a while.
    const auto value = command("POST", QStringLiteral("/session"), &body, QStringLiteral("starting the browser"),
                               std::max(60000, m_options.commandTimeoutMs));
    // m_error already holds the reason from command(); the log is added because the driver may
    // have written more there than it answered.
    if (!value) {
        m_error += QStringLiteral("\nchromedriver's log:\n") + driverLogTail();
        return false;
    }
    const QJsonObject answer = value->toObject();
    m_session = answer.value(QStringLiteral("sessionId")).toString();
    // The pid is chromedriver's own addition to the capabilities; it reads as 0 when the answer
    // lacks it.
    m_browserPid = qint64(
        answer.value(QStringLiteral("capabilities")).toObject().value(QStringLiteral("goog:processID")).toDouble());
    if (m_session.isEmpty())
        return fail(QStringLiteral("starting the browser: no session in chromedriver's answer"));
    return true;
}

// Each step looks at its own state first, so a second call, or one after a start that got only
// part of the way, passes over what is not there. The order matters: the session is ended while
// the driver can still answer, the processes go next, and the folder last, when they should no
// longer write into it.
void WebDriver::stop()
{
    // The result is not looked at: if the driver no longer answers, the signals below still reach
    // the browser. The limit of 10 s keeps a hung driver from holding up the end of a test.
    if (!m_session.isEmpty()) {
        // Ending the session closes the browser; ending the driver would not.
        sessionCommand("DELETE", QString(), nullptr, QStringLiteral("ending the session"), 10000);
        m_session.clear();
    }
    // This check also guards the signal: once the driver has ended its processId() is 0, and
    // kill() with a group of 0 would hit the test's own process group.
    if (m_driver.state() != QProcess::NotRunning) {
        // The driver is not reaped yet, so its group is still ours to signal:
        // the driver and whatever of the browser outlived the session.
        const pid_t group = pid_t(m_driver.processId());
        ::kill(-group, SIGTERM);
        // A driver that has not gone 5 s after SIGTERM is killed with its whole group; the second
        // wait lets QProcess take in its end.
        if (!m_driver.waitForFinished(5000)) {
            ::kill(-group, SIGKILL);
            m_driver.waitForFinished(5000);
        }
    }
    // Removing the folder tells the watchdog to leave.
    m_dir.reset();
}

// Empty before start() and after stop(), when there is no folder to read from.
QString WebDriver::driverLogTail() const
{
    if (!m_dir)
        return {};
    QFile f(QDir(m_dir->path()).filePath(QStringLiteral("chromedriver.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // At most the last 30 lines. A log of 12 lines gives max(0, 12 - 30) = 0 as the first line,
    // hence the whole log.
    return lines.mid(std::max<qsizetype>(0, lines.size() - 30)).join(u'\n');
}

// Sends one request and returns the "value" member of the answer, or nullopt with m_error set. A
// command with nothing to tell, such as a click, succeeds with a JSON null, so callers test the
// optional and not the value in it. Events are served during the wait, so the caller's other slots
// and timers may run before this returns.
std::optional<QJsonValue> WebDriver::command(const QByteArray &verb, const QString &path, const QJsonObject *body,
                                             const QString &what, int timeoutMs)
{
    m_error.clear();
    // The port is 0 until startDriver() has read it from the driver's log.
    if (m_port == 0) {
        fail(what + QStringLiteral(": the browser is not started"));
        return std::nullopt;
    }
    // A negative time-out asks for the usual one: with a commandTimeoutMs of 30000 the request is
    // given up after 35000 ms.
    if (timeoutMs < 0)
        timeoutMs = m_options.commandTimeoutMs + kTransportMarginMs;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(timeoutMs);
    const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    std::unique_ptr<QNetworkReply> reply(body ? m_network.sendCustomRequest(request, verb, payload)
                                              : m_network.sendCustomRequest(request, verb));
    QEventLoop loop;
    // The transfer time-out set above counts only the time without any data moving; this timer
    // limits the whole exchange. Should the transfer time-out strike first, the missing JSON below
    // reports it.
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    // abort() makes the reply emit finished, which ends the loop, so no quit is needed here. The
    // flag tells this case from a connection that failed by itself.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A quit that comes before exec() has no effect, so entering the loop with a finished reply
    // would wait until the timer ran out.
    if (!reply->isFinished())
        loop.exec();
    if (timedOut) {
        fail(QStringLiteral("%1: no answer from chromedriver within %2 ms").arg(what).arg(timeoutMs));
        return std::nullopt;
    }
    const QByteArray data = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    // The body is parsed before the network error is looked at, because chromedriver sends its
    // refusals as JSON with a 4xx or 5xx status, which Qt counts as a network error too. Qt's text
    // is used only when there is no JSON to quote, as when the connection was refused.
    if (!doc.isObject()) {
        fail(QStringLiteral("%1: %2 (%3)")
                 .arg(what,
                      reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                               : QStringLiteral("not JSON from chromedriver"),
                      QString::fromUtf8(data.left(200))));
        return std::nullopt;
    }
    const QJsonValue value = doc.object().value(QStringLiteral("value"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 || (value.isObject() && value.toObject().contains(QStringLiteral("error")))) {
        fail(what + QStringLiteral(": ") + errorText(value.toObject()));
        return std::nullopt;
    }
    return value;
}

// The path is what follows the session's id, so an empty path means the session itself; stop()
// deletes it that way.
std::optional<QJsonValue> WebDriver::sessionCommand(const QByteArray &verb, const QString &path,
                                                    const QJsonObject *body, const QString &what, int timeoutMs)
{
    if (m_session.isEmpty()) {
        fail(what + QStringLiteral(": no browser session (start() first)"));
        return std::nullopt;
    }
    return command(verb, QStringLiteral("/session/") + m_session + path, body, what, timeoutMs);
}

// The driver answers when the page has loaded, or with an error once the page load limit given in
// startSession() has passed. The message uses the display form of the URL, which leaves out a
// password.
bool WebDriver::navigate(const QUrl &url)
{
    const QJsonObject body{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
    return sessionCommand("POST", QStringLiteral("/url"), &body, QStringLiteral("opening ") + url.toDisplayString())
        .has_value();
}

// An empty URL means that the command failed.
QUrl WebDriver::currentUrl()
{
    const auto value = sessionCommand("GET", QStringLiteral("/url"), nullptr, QStringLiteral("reading the URL"));
    return value ? QUrl(value->toString()) : QUrl();
}

// Empty for a page without a title as well as for a failure; only the latter sets m_error.
QString WebDriver::title()
{
    const auto value = sessionCommand("GET", QStringLiteral("/title"), nullptr, QStringLiteral("reading the title"));
    return value ? value->toString() : QString();
}

bool WebDriver::setViewportSize(const QSize &size)
{
    // The window holds what headless Chromium counts as its tool bars, and a
    // narrow window is not always sized as asked: set the window, see what
    // the page got, and correct by the difference.
    QSize got;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QVariantList measured =
            execute(QStringLiteral("return [outerWidth, outerHeight, innerWidth, innerHeight];")).toList();
        // A failed script gives an empty list, which would otherwise read as a page of 0 by 0 and
        // lead to a wrong correction.
        if (!m_error.isEmpty())
            return false;
        got = QSize(measured.value(2).toInt(), measured.value(3).toInt());
        if (got == size)
            return true;
        // The new window size is the present one plus what the page lacks. Asked for a height of
        // 800 with a window of 800 and a page of 713, the window is set to 800 + 800 - 713 = 887.
        const QJsonObject rect{{QStringLiteral("width"), measured.value(0).toInt() + size.width() - got.width()},
                               {QStringLiteral("height"), measured.value(1).toInt() + size.height() - got.height()}};
        if (!sessionCommand("POST", QStringLiteral("/window/rect"), &rect, QStringLiteral("sizing the window")))
            return false;
    }
    return fail(QStringLiteral("sizing the window: the page sees %1x%2, not %3x%4")
                    .arg(got.width())
                    .arg(got.height())
                    .arg(size.width())
                    .arg(size.height()));
}

// Gives the first match in document order. No match is an error for WebDriver, so the element then
// has an empty id and m_error says why.
WebDriver::Element WebDriver::findElement(const QString &css)
{
    const QJsonObject body{{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}};
    const auto value = sessionCommand("POST", QStringLiteral("/element"), &body, QStringLiteral("finding ") + css);
    return value ? Element{value->toObject().value(kElementKey).toString()} : Element{};
}

// Here no match is no error: the list is empty and m_error is too. An empty list with m_error set
// means that the command failed.
QList<WebDriver::Element> WebDriver::findElements(const QString &css)
{
    const QJsonObject body{{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}};
    const auto value = sessionCommand("POST", QStringLiteral("/elements"), &body, QStringLiteral("finding ") + css);
    QList<Element> found;
    if (value)
        for (const QJsonValue &e : value->toArray())
            found.append(Element{e.toObject().value(kElementKey).toString()});
    return found;
}

// The text as the page shows it, so parts hidden by CSS are missing; read the textContent property
// to get those as well.
QString WebDriver::text(const Element &element)
{
    const auto value = sessionCommand("GET", QStringLiteral("/element/%1/text").arg(element.id), nullptr,
                                      QStringLiteral("reading an element's text"));
    return value ? value->toString() : QString();
}

// An attribute that is not there comes back as JSON null and so as an empty string, like a
// failure; m_error tells them apart.
QString WebDriver::attribute(const Element &element, const QString &name)
{
    const auto value = sessionCommand("GET", QStringLiteral("/element/%1/attribute/%2").arg(element.id, name), nullptr,
                                      QStringLiteral("reading the attribute ") + name);
    return value ? value->toString() : QString();
}

// The live value of the DOM object, with its type kept: text typed into a field shows in the
// property value, while the attribute value still has what the page was delivered with.
QVariant WebDriver::property(const Element &element, const QString &name)
{
    const auto value = sessionCommand("GET", QStringLiteral("/element/%1/property/%2").arg(element.id, name), nullptr,
                                      QStringLiteral("reading the property ") + name);
    return value ? value->toVariant() : QVariant();
}

// The driver scrolls the element into view first and refuses the click when another element lies
// over it.
bool WebDriver::click(const Element &element)
{
    // WebDriver wants a JSON object with every POST, so an empty one is sent; a null body is for
    // GET and DELETE.
    const QJsonObject body;
    return sessionCommand("POST", QStringLiteral("/element/%1/click").arg(element.id), &body,
                          QStringLiteral("clicking an element"))
        .has_value();
}

bool WebDriver::clear(const Element &element)
{
    const QJsonObject body;
    return sessionCommand("POST", QStringLiteral("/element/%1/clear").arg(element.id), &body,
                          QStringLiteral("clearing an element"))
        .has_value();
}

// Typing adds to what the field holds, so call clear() first to replace it. Keys without a
// character have code points of their own in WebDriver, such as U+E007 for Enter, and for a file
// input the keys are the path of the file.
bool WebDriver::sendKeys(const Element &element, const QString &keys)
{
    const QJsonObject body{{QStringLiteral("text"), keys}};
    return sessionCommand("POST", QStringLiteral("/element/%1/value").arg(element.id), &body,
                          QStringLiteral("typing into an element"))
        .has_value();
}

// The timer of 0 ms lets the script answer before the page starts to go away; submitting directly
// could cut off the answer.
bool WebDriver::submit(const Element &element)
{
    // WebDriver has no submit of its own. requestSubmit runs the form's
    // checks and submit handlers as a button would; a submit button given is
    // the submitter, so its name and value go with the form. The mark left on
    // the window is gone once the next page has replaced this one.
    execute(QStringLiteral("const e = arguments[0];"
                           "const form = e instanceof HTMLFormElement ? e : e.form;"
                           "if (!form) throw new Error('the element is not in a form');"
                           "window.__rptestBeforeSubmit = true;"
                           "const button = (e.type === 'submit' && e.form === form) ? e : null;"
                           "setTimeout(() => button ? form.requestSubmit(button) : form.requestSubmit(), 0);"),
            {element.toArgument()});
    // Catches an element outside a form, for which the script throws; waiting for a new page would
    // then only end in a time-out.
    if (!m_error.isEmpty())
        return false;
    // Both conditions are needed: the mark alone is gone as soon as the new document begins, and
    // the old page is complete too. A form held back by its own checks keeps the mark, so this
    // ends as a time-out.
    return waitUntil(
        [this] {
            // While the page changes, a script may find no document to run in.
            return execute(QStringLiteral("return window.__rptestBeforeSubmit === undefined"
                                          " && document.readyState === 'complete';"))
                .toBool();
        },
        QStringLiteral("the page after submitting the form"), m_options.commandTimeoutMs);
}

// The script is the body of a function: it needs a return to give a result and reads args as
// arguments[0] onwards. A script that returns nothing and one that fails both give a null variant,
// so callers check m_error.
QVariant WebDriver::execute(const QString &script, const QVariantList &args)
{
    const QJsonObject body{{QStringLiteral("script"), script},
                           {QStringLiteral("args"), QJsonArray::fromVariantList(args)}};
    const auto value = sessionCommand("POST", QStringLiteral("/execute/sync"), &body,
                                      QStringLiteral("running a script"));
    return value ? value->toVariant() : QVariant();
}

// One script collects the whole table, which spares a request for each cell and gives a picture of
// one moment. Header and footer rows are included, so a header Code, Amount over one line S01,
// 12.50 gives two lists of two texts. A missing table throws and sets m_error; a table without
// rows gives an empty list and no error.
QList<QStringList> WebDriver::tableRows(const QString &tableCss)
{
    const QVariant rows = execute(
        QStringLiteral("const t = document.querySelector(arguments[0]);"
                       "if (!t) throw new Error('no table ' + arguments[0]);"
                       "return Array.from(t.rows, r => Array.from(r.cells, c => c.innerText));"),
        {tableCss});
    QList<QStringList> result;
    for (const QVariant &row : rows.toList())
        result.append(row.toStringList());
    return result;
}

bool WebDriver::screenshot(const QString &pngPath)
{
    const auto value = sessionCommand("GET", QStringLiteral("/screenshot"), nullptr,
                                      QStringLiteral("taking a screenshot"));
    if (!value)
        return false;
    const QByteArray png = QByteArray::fromBase64(value->toString().toLatin1());
    QFile f(pngPath);
    // The flush is part of the check because QFile buffers its writes, so a full disk may show
    // only there.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(png) != png.size() || !f.flush())
        return fail(QStringLiteral("writing the screenshot %1: %2").arg(pngPath, f.errorString()));
    return true;
}

// The limit is looked at between two tries, so a condition that itself waits for the browser can
// run past it. The condition is tried before the clock is read, hence at least once even with a
// time-out of 0, and once more after the last pause.
bool WebDriver::waitUntil(const std::function<bool()> &condition, const QString &what, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition()) {
            // Earlier tries may have failed while the page was changing; their error must not be
            // taken for one of this successful wait.
            m_error.clear();
            return true;
        }
        if (deadline.hasExpired())
            break;
        spin(100);
    }
    // Kept before it is overwritten, so that the message also tells what the last try ran into.
    const QString last = m_error;
    m_error = QStringLiteral("timed out after %1 ms waiting for %2").arg(timeoutMs).arg(what);
    if (!last.isEmpty())
        m_error += QStringLiteral(" (last: ") + last + u')';
    return false;
}

QString WebDriver::waitForDownload(int timeoutMs)
{
    QString done;
    const bool ok = waitUntil(
        [&] {
            // The name outlives a single try, so one found earlier, while another file was still
            // being written, has to be forgotten before the folder is read again.
            done.clear();
            bool inProgress = false;
            for (const QString &name : QDir(m_downloadDir).entryList(QDir::Files | QDir::Hidden)) {
                if (m_seenDownloads.contains(name))
                    continue;
                // Chromium writes into name.crdownload (or a hidden temporary)
                // and renames it when the last byte is in.
                if (name.endsWith(QLatin1String(".crdownload")) || name.startsWith(u'.'))
                    inProgress = true;
                else if (done.isEmpty())
                    done = name;
            }
            // A finished file is held back while another is still being written: with a.csv and
            // b.csv.crdownload the wait goes on, and when b.csv is there a.csv is returned.
            return !inProgress && !done.isEmpty();
        },
        QStringLiteral("a download in ") + m_downloadDir, timeoutMs);
    if (!ok)
        return {};
    // Only the file handed out is marked, so the next call returns b.csv at once. Marks go by
    // name, so a later file with the same name is passed over.
    m_seenDownloads.insert(done);
    return QDir(m_downloadDir).filePath(done);
}

// The cookies that belong to the current page, not all the browser has; HttpOnly ones, which no
// script on the page can read, are among them.
QList<QNetworkCookie> WebDriver::cookies()
{
    const auto value = sessionCommand("GET", QStringLiteral("/cookie"), nullptr, QStringLiteral("reading cookies"));
    QList<QNetworkCookie> result;
    if (value)
        for (const QJsonValue &c : value->toArray())
            result.append(cookieFromJson(c.toObject()));
    return result;
}

// The browser must already be on a page of the cookie's domain, as WebDriver refuses cookies for
// another one; navigate there first.
bool WebDriver::addCookie(const QNetworkCookie &cookie)
{
    const QJsonObject body{{QStringLiteral("cookie"), cookieToJson(cookie)}};
    return sessionCommand("POST", QStringLiteral("/cookie"), &body,
                          QStringLiteral("adding the cookie ") + QString::fromUtf8(cookie.name()))
        .has_value();
}

bool WebDriver::deleteCookie(const QString &name)
{
    // The name becomes one segment of the path, so a slash in it must not split it: "a/b" is sent
    // as a%2Fb.
    return sessionCommand("DELETE", QStringLiteral("/cookie/") + QString::fromUtf8(QUrl::toPercentEncoding(name)),
                          nullptr, QStringLiteral("deleting the cookie ") + name)
        .has_value();
}

// Like cookies(), this reaches only those of the current page; cookies of other sites stay.
bool WebDriver::deleteAllCookies()
{
    return sessionCommand("DELETE", QStringLiteral("/cookie"), nullptr, QStringLiteral("deleting cookies")).has_value();
}
