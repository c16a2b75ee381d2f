// reporthost: the stand-in host for report modules.

#include "commandline.h"
#include "commands.h"
#include "help.h"
#include "modules.h"

#include "controls/controls.h"

#include "core/messages.h"
#include "request/reasons.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QTranslator>
#include <QTextStream>

#include <cstdio>

namespace {

void printUsage(FILE *to)
{
    // The commands' syntax stays as typed; what it means is in the user's
    // language.
    QTextStream(to) << Help::tr("usage:") << '\n'
                    << "  reporthost gui [--db TARGET] [--user NAME] [LIMITS] [--module NAME]\n"
                    << Help::tr("        the host window: sign in, open a report's condition form, run it\n")
                    << "  reporthost run MODULE [--db TARGET] [--user NAME] [LIMITS] [--conditions FILE] [--set KEY=VALUE]...\n"
                       "        [--sql] [--data-csv FILE] [--pdf FILE] [--grid] [--grid-csv FILE] [--grid-xlsx FILE]\n"
                       "        [--chart-png FILE] [--chart-svg FILE] [--lines CODE --lines-csv FILE|--lines-xlsx FILE]\n"
                    << Help::tr("        a report without a window: its rows as a table, or the files asked for\n")
                    << "  reporthost screenshot MODULE FILE.png [--db TARGET] [--user NAME] [LIMITS]\n"
                    << Help::tr("        the condition form as a picture\n")
                    << "  reporthost serve [--db TARGET] [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE] [--workers N] [LIMITS]\n"
                    << Help::tr("        the reports for a team: pages for a browser and a JSON API, each user signed in\n")
                    << "  reporthost demo --db FILE [--user NAME] [--out DIR]\n"
                    << Help::tr("        the report on the demo company (what ./run demo runs)\n")
                    << "  reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM] [--password-iterations N]\n"
                       "        [--shards TARGET,TARGET,...]\n"
                    << Help::tr("        makes the demo company database (users admin, clerk, viewer); their password\n"
                                "        from REPORTHOST_DEMO_PASSWORD, or made and shown once\n")
                    << "  reporthost deliver PLAN [--db TARGET] [--user NAME] [LIMITS] [--dry-run] [--force]\n"
                    << Help::tr("        runs a delivery plan: each recipient's copies under that recipient's rights,\n"
                                "        to folders and by mail\n")
                    << Help::tr("TARGET: a SQLite file, postgresql://[user@][host][:port]/db[?host=/socket/dir],\n"
                                "        mssql://[user@]host[:port]/db, or odbc://[user@][host][:port]/db?driver=NAME|dsn=NAME;\n"
                                "        default: the setting database/target. A server's password comes from\n"
                                "        REPORTHOST_DB_PASSWORD or a prompt, never from the target.\n")
                    << Help::tr("NAME:   the user to sign in as (default admin). The user's password comes from\n"
                                "        REPORTHOST_PASSWORD, a prompt on the terminal or the sign-in dialog.\n")
                    << Help::tr("LIMITS: --connect-timeout SECONDS (default 10), --statement-timeout SECONDS (default 600, 0: none)\n"
                                "        --parallel-workers N (PostgreSQL workers per gather, 0 to 64; default: the server's choice)\n"
                                "        --partitionwise-aggregate on|off (PostgreSQL: each server of a partitioned company\n"
                                "        sums its own lines; default: the server's choice)\n")
                    << exitCodeHelp()
                    << Help::tr("Each command takes --help for its options. Texts follow REPORTHOST_LANG (zh or en).\n")
                    << Help::tr("example:") << '\n'
                    << "  REPORTHOST_PASSWORD=$(cat build/demo/password) build/bin/reporthost run VEDRIN4 \\\n"
                       "      --db build/demo/company.db --set rgOrder.itemindex=1 --pdf ranking.pdf\n";
}

} // namespace

int runNetCommand(const QString &command, const QStringList &args)
{
    // Loaded for these commands alone, and never unloaded: what it made
    // lives until the process ends.
    QLibrary net(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("reporthost_net")));
    using Entry = int (*)(const QString &, const QStringList &);
    const auto entry = net.load() ? reinterpret_cast<Entry>(net.resolve("reporthostNetCommand")) : nullptr;
    if (!entry) {
        fprintf(stderr, "reporthost %s: cannot load its module: %s\n", qPrintable(command), qPrintable(net.errorString()));
        return 4;
    }
    return entry(command, args);
}

int main(int argc, char **argv)
{
    startupStage("main");
    // Only the windowed commands need a screen. Pictures are drawn offscreen;
    // batch runs take the lightest platform that still knows the fonts, which
    // saves a good part of the start-up.
    const QByteArray command0 = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool haveScreen = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    // A command's help is printed, never shown: no screen is needed for it.
    bool help = false;
    for (int i = 1; i < argc && !help; ++i)
        help = qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0 || (i == 1 && command0 == "help");
    const bool windowed = !help && (command0 == "gui" || (command0 == "demo" && haveScreen));
    if (windowed && !haveScreen && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // Said plainly rather than Qt's abort about its platform plugins.
        fputs("reporthost gui: there is no screen to open the window on (neither DISPLAY nor WAYLAND_DISPLAY\n"
              "is set). Run it in a desktop session or under xvfb-run; reporthost run gives the report\n"
              "without a window.\n",
              stderr);
        return 2;
    }
    if (!windowed && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // A server may be asked for a PDF or a chart at any time; a delivery makes them.
        bool pictures = command0 == "screenshot" || command0 == "demo" || command0 == "serve" || command0 == "deliver";
        // A PDF embeds its fonts and a chart draws its texts, which the
        // minimal platform cannot hand out.
        for (int i = 2; i < argc && !pictures; ++i) {
            const QByteArray arg(argv[i]);
            for (const char *option : {"--pdf", "--chart-png", "--chart-svg"})
                pictures = pictures || arg == option || arg.startsWith(QByteArray(option) + '=');
        }
        qputenv("QT_QPA_PLATFORM", pictures ? "offscreen" : "minimal:fontconfig");
    }
    // Without a window Qt's own event dispatcher is enough: the GLib one
    // costs more to make, and wakes itself with a write for every event a
    // new widget posts. Only this process is meant; its children get the
    // environment as it was.
    const bool plainDispatcher = !windowed && !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (plainDispatcher)
        qputenv("QT_NO_GLIB", "1");
    QApplication::setOrganizationName(QStringLiteral("reporthost"));
    QApplication::setApplicationName(QStringLiteral("reporthost"));
    QApplication app(argc, argv);
    if (plainDispatcher)
        qunsetenv("QT_NO_GLIB");
    QApplication::setApplicationDisplayName(QStringLiteral("reporthost"));
    QApplication::setFont(defaultFormFont());
    // The host's texts in the user's language (English is the source), the
    // command-line help's among them, and Qt's own where a person reads
    // them: in the windows (the buttons of message boxes, the file and print
    // dialogs) and in a help ("Usage:", "Options:" of the command line
    // parser). A batch run does without the file.
    QTranslator translator;
    if (MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese
        && translator.load(QStringLiteral(":/i18n/reporthost_zh_CN.qm")))
        QApplication::installTranslator(&translator);
    if (windowed || help)
        useQtTranslations();
    startupStage("application");

    QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        printUsage(stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        printUsage(stdout);
        return 0;
    }
    if (command == QLatin1String("gui"))
        return runGui(args);
    if (command == QLatin1String("run"))
        return runBatch(args, BatchEnd::EndProcess);
    if (command == QLatin1String("screenshot"))
        return runScreenshot(args);
    if (command == QLatin1String("demo-db"))
        return runDemoDb(args);
    if (command == QLatin1String("demo"))
        return runDemo(args);
    if (command == QLatin1String("serve") || command == QLatin1String("deliver"))
        return runNetCommand(command, args);
    printUsage(stderr);
    return 2;
}
