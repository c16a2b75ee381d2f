/*
 * Runs the report server: reads options over settings, opens the database once as a test, collects
 * the modules' captions, listens and stays in the event loop until a signal stops it. The same
 * function is also the start of a runner process, which takes the same path up to the test of the
 * database and then branches off to serveAsRunner. On systems other than Windows, signals travel
 * from the handler through a pipe to a notifier in the event loop, where the server can be stopped
 * by ordinary code.
 */
#include "commands.h"

#include "batch.h"
#include "commandline.h"
#include "modules.h"

#include "core/messagecodes.h"
#include "core/messages.h"
#include "core/utils.h"
#include "data/database.h"
#include "server/runners.h"
#include "server/server.h"
#include "session/session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>
#include <QThread>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// SIGTERM and SIGINT reach the event loop through this pipe: a handler may
// do no more than write a byte.
int stopPipe[2] = {-1, -1};

// Runs in the middle of whatever the signal interrupted, so it must keep to async-signal-safe
// calls; write is one. The byte is the signal's number, which the reader turns back into a name.
extern "C" void askToStop(int signal)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const char which = char(signal);
    // The pipe does not block: when it is full, the byte is dropped instead of hanging the process
    // inside the handler.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &which, 1);
    errno = saved;
}

// Calls stop with the signal's name at each SIGTERM or SIGINT; false when
// the signals cannot be caught.
bool onStopSignals(QObject *owner, const std::function<void(const char *)> &stop)
{
    // Made before the handlers are set, as they write to it. O_NONBLOCK lets the read loop below
    // end when the pipe is empty, and O_CLOEXEC keeps both ends out of the programs this process
    // starts.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [stop] {
        char which = 0;
        // Empties the pipe, calling stop once a byte: two signals that arrive before the loop
        // wakes still count as two, and the second is treated as a repeat.
        while (::read(stopPipe[0], &which, 1) == 1)
            stop(which == SIGINT ? "SIGINT" : "SIGTERM");
    });
    struct sigaction action = {};
    action.sa_handler = askToStop;
    // Interrupted system calls that can be resumed go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGTERM, SIGINT}) {
        struct sigaction previous = {};
        ::sigaction(s, nullptr, &previous);
        // An ignored signal (nohup, a background job's SIGINT) stays ignored.
        if (previous.sa_handler != SIG_IGN)
            ::sigaction(s, &action, nullptr);
    }
    return true;
}
#endif

// "ADDRESS:PORT" or "[IPv6]:PORT"; false when it is neither.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon, because an IPv6 address has its own: [::1]:8080 splits into [::1] and 8080,
    // and the brackets are then taken off. A text that starts with its only colon, such as :8080,
    // has no address and is refused.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // An empty or negative port fails to convert, and 65536 converts but is out of range. Port 0
    // passes and means any free one. The address must be numeric, as setAddress looks up no names:
    // localhost:8080 is refused.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535 || !address->setAddress(host))
        return false;
    *port = quint16(p);
    return true;
}

// Fills tls when the certificate and the key could both be read; otherwise tls is left alone and
// error holds a text that names the option and its file.
bool readTls(const QString &certFile, const QString &keyFile, QSslConfiguration *tls, QString *error)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("--tls-cert %1: no PEM certificate there").arg(certFile);
        return false;
    }
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--tls-key %1: %2").arg(keyFile, file.errorString());
        return false;
    }
    const QByteArray pem = file.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm, and a wrong one gives a null key, so they are tried in
    // turn until one fits.
    for (const QSsl::KeyAlgorithm a : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, a, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    // No passphrase is passed, so an encrypted key ends here too.
    if (key.isNull()) {
        *error = QStringLiteral("--tls-key %1: no unencrypted PEM private key there").arg(keyFile);
        return false;
    }
    *tls = QSslConfiguration::defaultConfiguration();
    // The whole chain is sent, not just the server's own certificate, so that clients can follow
    // it through the intermediate ones.
    tls->setLocalCertificateChain(chain);
    tls->setPrivateKey(key);
    tls->setProtocol(QSsl::TlsV1_2OrLater);
    return true;
}

} // namespace

// Everything the command line can get wrong is checked before the database is opened, and the
// database before the port is taken. The server and the objects its callbacks refer to are locals
// here, alive as long as the event loop runs.
int runServe(const QStringList &args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("db"),
                 Help::tr("company database: a SQLite file, postgresql://[user@][host][:port]/db, "
                          "mssql://[user@]host[:port]/db or odbc://...?driver=NAME|dsn=NAME "
                          "(default: the setting database/target)"),
                 QStringLiteral("target")});
    p.addOption({QStringLiteral("listen"),
                 Help::tr("address and port to listen on (default: the setting serve/listen, else 127.0.0.1:8080; "
                          "port 0: any free one)"),
                 QStringLiteral("address:port")});
    p.addOption({QStringLiteral("tls-cert"), Help::tr("serve HTTPS with this PEM certificate (chain)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("tls-key"), Help::tr("the certificate's unencrypted PEM private key"), QStringLiteral("file")});
    p.addOption({QStringLiteral("allow-plain-http"),
                 Help::tr("listen on an address other than loopback without TLS (passwords and sessions then cross "
                          "the network readable)")});
    p.addOption({QStringLiteral("workers"),
                 Help::tr("reports run at once, each in a runner process with its connection (default: the cores, at "
                          "most the setting serve/maxWorkers, 32)"),
                 QStringLiteral("n")});
    p.addOption({QStringLiteral("connect-timeout"),
                 Help::tr("seconds to reach the database (default: 10, or the setting database/connectTimeout; 0: the "
                          "driver's own)"),
                 QStringLiteral("seconds")});
    p.addOption({QStringLiteral("statement-timeout"),
                 Help::tr("seconds each statement may run (default: 600, or the setting database/statementTimeout; 0: "
                          "no limit)"),
                 QStringLiteral("seconds")});
    // A runner of a serve process (RunnerPool): started by the server itself.
    QCommandLineOption runner(QStringLiteral("runner"), QStringLiteral("internal"), QStringLiteral("channel"));
    // Hidden, since it is for the server's own use, but still parsed like the others, so a runner
    // can carry the full serve command line.
    runner.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(runner);
    const QString notes = Help::tr(
        "Users sign in with their own account and password, as on the desktop, and see what its rights\n"
        "give. The pages are at /, the JSON API under /api/v1/ (README.md, docs/openapi.yaml). A line a\n"
        "request goes to stderr: time, user, method, path, status, duration.\n"
        "A database server's own password comes from REPORTHOST_DB_PASSWORD, never from the target.\n"
        "Settings: serve/listen, serve/maxRequestKiB (256), serve/requestSeconds (10),\n"
        "serve/sessionIdleSeconds (1800), serve/sessionSeconds (43200), serve/maxWorkers (32),\n"
        "serve/queueLength (64), serve/queueSeconds (60), serve/stopSeconds (10).\n"
        "SIGTERM or SIGINT stops it: no new connection is taken, what runs has serve/stopSeconds to\n"
        "finish and is cancelled after, and it exits 0 saying so; a second signal cancels at once.\n");
    if (const int stop = parse(p, QStringLiteral("serve"), args,
                               Help::tr("Serves the reports to a team over HTTP: pages for a browser and a JSON API."),
                               notes);
        stop >= 0)
        return stop;
    if (!p.positionalArguments().isEmpty())
        return usage(QStringLiteral("usage: reporthost serve [--db TARGET] [--listen ADDRESS:PORT] [--tls-cert FILE "
                                    "--tls-key FILE] [--allow-plain-http] [--workers N] [LIMITS]"));

    HostSettings settings = HostSettings::load();
    settings.useConditionStore = false;
    // Pairs an option with the setting it overrides, so one loop checks both. An option not given
    // leaves the setting as loaded; zero is allowed.
    for (auto [option, seconds] : {std::pair{QStringLiteral("connect-timeout"), &settings.dbLimits.connectSeconds},
                                   std::pair{QStringLiteral("statement-timeout"), &settings.dbLimits.statementSeconds}}) {
        if (!p.isSet(option))
            continue;
        bool ok = false;
        *seconds = p.value(option).toInt(&ok);
        if (!ok || *seconds < 0 || *seconds > DbLimits::maxSeconds)
            return usage(QStringLiteral("reporthost serve: --%1 takes a number of seconds from 0 to %2")
                             .arg(option)
                             .arg(DbLimits::maxSeconds));
    }
    ReportServer::Options options;
    const QString listen = p.isSet(QStringLiteral("listen")) ? p.value(QStringLiteral("listen")) : settings.serve.listen;
    if (!parseListen(listen, &options.address, &options.port))
        return usage(QStringLiteral("reporthost serve: --listen %1: not ADDRESS:PORT").arg(givenTextExcerpt(listen)));
    // Unequal means one was given without the other.
    if (p.isSet(QStringLiteral("tls-cert")) != p.isSet(QStringLiteral("tls-key")))
        return usage(QStringLiteral("reporthost serve: --tls-cert and --tls-key go together"));
    if (p.isSet(QStringLiteral("tls-cert"))) {
        QSslConfiguration tls;
        QString error;
        if (!readTls(p.value(QStringLiteral("tls-cert")), p.value(QStringLiteral("tls-key")), &tls, &error))
            return usage(QStringLiteral("reporthost serve: ") + error);
        options.tls = tls;
    }
    const bool loopback = options.address.isLoopback();
    if (!loopback && !options.tls && !p.isSet(QStringLiteral("allow-plain-http")))
        return usage(QStringLiteral("reporthost serve: --listen %1 is not loopback: give --tls-cert and --tls-key, or "
                                    "--allow-plain-http to send passwords readable over the network")
                         .arg(listen));
    // At least one, whatever the system reports.
    const int cores = std::max(1, QThread::idealThreadCount());
    // With serve/maxWorkers at 32, 8 cores give 8 workers and 64 cores give 32. An explicit
    // --workers may go above the cores, but not above the setting: 20 is accepted on those 8
    // cores, 33 is not.
    options.workers = std::min(cores, settings.serve.maxWorkers);
    if (p.isSet(QStringLiteral("workers"))) {
        bool ok = false;
        options.workers = p.value(QStringLiteral("workers")).toInt(&ok);
        if (!ok || options.workers < 1 || options.workers > settings.serve.maxWorkers)
            return usage(QStringLiteral("reporthost serve: --workers takes a number from 1 to %1 (the setting "
                                        "serve/maxWorkers)")
                             .arg(settings.serve.maxWorkers));
    }

    // The database is opened once here to say at once whether it can be;
    // the workers open their own connections like it.
    const QString dbText = p.value(QStringLiteral("db"));
    // An empty --db counts as not given and falls back to the setting.
    const QString target = dbText.isEmpty() ? QSettings().value(QStringLiteral("database/target")).toString() : dbText;
    if (target.isEmpty())
        return usage(QStringLiteral("reporthost serve: --db TARGET (or the setting database/target) names the company "
                                    "database; a server does not run offline"));
    Session host;
    QString error;
    const auto parsed = DbTarget::parse(target, &error);
    // A target that cannot be parsed is a usage error; one that parses but does not open is a
    // database error, so the exit code tells the two apart.
    if (!parsed) {
        host.message(nullptr, MessageCode::DatabaseNotOpened, {DbTarget::masked(target), error}, Interaction::Error);
        return Usage;
    }
    CompanyDb db;
    // Set before open, because the connect limit is for the opening itself.
    db.setLimits(settings.dbLimits);
    if (!db.open(*parsed, qEnvironmentVariable("REPORTHOST_DB_PASSWORD"), &error)) {
        host.message(nullptr, MessageCode::DatabaseNotOpened, {parsed->display(), error}, Interaction::Error);
        return DatabaseError;
    }
    // A runner leaves here, after the same checks and test as the server. It collects no captions
    // and does not listen.
    if (p.isSet(runner))
        return serveAsRunner(p.value(runner), db.likeness(), settings, startModule);
    options.database = db.likeness();
    options.settings = settings;
    // Each runner is this program with these options, so it reads the
    // settings and reaches the database as this process did.
    options.runnerProgram = QCoreApplication::applicationFilePath();
    // args comes without the command's name, so it is put back in front: --db x becomes serve --db
    // x. --runner cannot be among them, since a process that has it returned above.
    options.runnerArguments = QStringList{QStringLiteral("serve")} + args;

    // The reports and their captions, asked of each module once.
    QWidget shelf;
    auto *offline = new Session(&shelf);
    for (const QString &name : listModules(moduleFolder())) {
        ReportServer::Module shown{name, QString(), QString()};
        // The caption in each language a page may speak.
        for (const auto language : {MessageCatalogue::Language::Chinese, MessageCatalogue::Language::English}) {
            // In force before the module starts, because the form takes its title as it is made.
            const MessageCatalogue::LanguageScope scope(language);
            // Owns the form of this pass and goes with it, so no form is left over; the title is
            // copied before that.
            QWidget probe(&shelf);
            ReportModule::Failure failure;
            auto module = ReportModule::load(name, moduleFolder(), &failure);
            // A module that fails to load or start is still listed, with empty captions, and the
            // failure is not shown. The same form is started once a language, and the title goes
            // to the field of that language.
            QWidget *form = module ? module->start(&probe, &failure) : nullptr;
            (language == MessageCatalogue::Language::English ? shown.englishCaption : shown.caption) =
                form ? form->windowTitle() : QString();
        }
        options.modules.append(shown);
    }
    Q_UNUSED(offline);

    // options is moved from here on and must not be read again; what is needed later comes from
    // settings and listen.
    ReportServer server(std::move(options));
    if (!server.listen(&error)) {
        err() << "reporthost serve: cannot listen on " << listen << ": " << error << '\n';
        err().flush();
        return Usage;
    }
#ifndef Q_OS_WIN
    // Stopped by a signal, the server lets what runs finish within the
    // bound, cancels the rest, ends its runners and exits 0. Caught before
    // the address is told, so that no one can signal it sooner.
    const int stopSeconds = settings.serve.stopSeconds;
    // Not started until the first signal, so isValid tells a first signal from a repeated one, and
    // elapsed gives the time stopping took.
    QElapsedTimer stopping;
    onStopSignals(&server, [&](const char *signal) {
        if (stopping.isValid()) {
            err() << "reporthost serve: " << signal << " again: cancelling what runs\n";
        } else {
            stopping.start();
            err() << "reporthost serve: " << signal << ": stopping; what runs has " << stopSeconds
                  << " s to finish (serve/stopSeconds)\n";
        }
        err().flush();
        // Called at a repeated signal too: the text differs, but the request to the server is the
        // same.
        server.stop(stopSeconds, [&](const ReportServer::Stopped &stopped) {
            err() << "reporthost serve: stopped after " << QString::number(double(stopping.elapsed()) / 1000, 'f', 1)
                  << " s: " << stopped.finished << " finished, " << stopped.cancelled.size() << " cancelled";
            if (!stopped.cancelled.isEmpty())
                err() << ": " << stopped.cancelled.join(QStringLiteral("; "));
            if (stopped.runnersKilled > 0)
                err() << "; " << stopped.runnersKilled << " runner(s) had to be killed";
            err() << '\n';
            err().flush();
            // Makes exec below return 0, after which the server is destroyed as runServe returns.
            QCoreApplication::exit(0);
        });
    });
#endif
    const QString scheme = p.isSet(QStringLiteral("tls-cert")) ? QStringLiteral("https") : QStringLiteral("http");
    QHostAddress shown;
    quint16 unused = 0;
    // Parsed once more because options has been moved away; the same text passed before. Its port
    // is not used, since with port 0 the real one is known to the server alone.
    parseListen(listen, &shown, &unused);
    // An IPv6 address needs its brackets back to stand in a URL before the port: ::1 is shown as
    // [::1].
    const QString address = shown.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + shown.toString() + u']' : shown.toString();
    err() << "reporthost serve: listening on " << scheme << "://" << address << ':' << server.port() << '/' << '\n';
    // Reached with --allow-plain-http alone, as the check above refuses the rest.
    if (!loopback && scheme == QLatin1String("http"))
        err() << "reporthost serve: WARNING: plain HTTP on a network address: passwords and session cookies cross "
                 "the network readable (--allow-plain-http)\n";
    err().flush();
    return QApplication::exec();
}
