// reporthost: the stand-in host for report modules.

#include "commands.h"
#include "modules.h"

#include "controls/controls.h"

#include "core/messages.h"

#include <QApplication>
#include <QTranslator>
#include <QTextStream>

namespace {

void printUsage(FILE *to)
{
    QTextStream(to) << "usage:\n"
                           "  reporthost gui [--db TARGET] [--user NAME] [LIMITS]\n"
                           "  reporthost demo --db FILE [--out DIR]\n"
                           "  reporthost run MODULE [--db TARGET] [--user NAME] [LIMITS] [--conditions FILE] [--set KEY=VALUE]... [--sql] [--data-csv FILE] [--pdf FILE]\n"
                           "        [--grid] [--grid-csv FILE] [--grid-xlsx FILE] [--chart-png FILE] [--chart-svg FILE]\n"
                           "  reporthost screenshot MODULE FILE.png [--db FILE] [--user NAME] [LIMITS]\n"
                           "  reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM] [--password-iterations N]\n"
                           "        (the demo users' password from REPORTHOST_DEMO_PASSWORD, or made and shown once)\n"
                           "TARGET: a SQLite file, postgresql://[user@][host][:port]/db[?host=/socket/dir],\n"
                           "        mssql://[user@]host[:port]/db, or odbc://[user@][host][:port]/db?driver=NAME|dsn=NAME;\n"
                           "        a password comes from REPORTHOST_DB_PASSWORD or a prompt.\n"
                           "LIMITS: --connect-timeout SECONDS (default 10), --statement-timeout SECONDS (default 600, 0: none)\n"
                           "exit codes: 0 done, 1 conditions refused by the report, or no chart drawn, 2 usage error (arguments,\n"
                           "        a conditions file or --set value the form does not take), 3 database error,\n"
                           "        4 module not loaded or started, or it failed to make the report,\n"
                           "        5 output file not written, 6 sign-in refused (wrong or missing password).\n"
                           "Each command takes --help for its options. The user's password comes from\n"
                           "REPORTHOST_PASSWORD, a prompt on the terminal or the sign-in dialog.\n";
}

} // namespace

int main(int argc, char **argv)
{
    startupStage("main");
    // Only the windowed commands need a screen. Pictures are drawn offscreen;
    // batch runs take the lightest platform that still knows the fonts, which
    // saves a good part of the start-up.
    const QByteArray command0 = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool haveScreen = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const bool windowed = command0 == "gui" || (command0 == "demo" && haveScreen);
    if (!windowed && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        bool pictures = command0 == "screenshot" || command0 == "demo";
        // A PDF embeds its fonts and a chart draws its texts, which the
        // minimal platform cannot hand out.
        for (int i = 2; i < argc && !pictures; ++i) {
            const QByteArray arg(argv[i]);
            for (const char *option : {"--pdf", "--chart-png", "--chart-svg"})
                pictures = pictures || arg == option || arg.startsWith(QByteArray(option) + '=');
        }
        qputenv("QT_QPA_PLATFORM", pictures ? "offscreen" : "minimal:fontconfig");
    }
    QApplication::setOrganizationName(QStringLiteral("reporthost"));
    QApplication::setApplicationName(QStringLiteral("reporthost"));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("reporthost"));
    QApplication::setFont(defaultFormFont());
    // The host's texts in the user's language (English is the source).
    QTranslator translator;
    if (MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese
        && translator.load(QStringLiteral(":/i18n/reporthost_zh_CN.qm")))
        QApplication::installTranslator(&translator);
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
        return runBatch(args);
    if (command == QLatin1String("screenshot"))
        return runScreenshot(args);
    if (command == QLatin1String("demo-db"))
        return runDemoDb(args);
    if (command == QLatin1String("demo"))
        return runDemo(args);
    printUsage(stderr);
    return 2;
}
