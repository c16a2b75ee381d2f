#include "commandline.h"

#include "core/messages.h"

#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QTextStream>
#include <QTranslator>

void useQtTranslations()
{
    static bool installed = false;
    if (installed || MessageCatalogue::userLanguage() != MessageCatalogue::Language::Chinese)
        return;
    installed = true;
    static QTranslator qt;
    if (qt.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
}

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int usage(const QString &text)
{
    err() << text << '\n';
    err().flush();
    return Usage;
}

// Parses a command's arguments. -1: go on; otherwise the exit code to end
// with: the help asked for (--help, 0) or a usage error (2). The help is the
// command's description, its options and the notes after them.
int parse(QCommandLineParser &p, const QString &command, const QStringList &args, const QString &description,
          const QString &notes)
{
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setApplicationDescription(description);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, Help::tr("show this help"));
    p.addOption(help);
    const QStringList given = QStringList{QStringLiteral("reporthost ") + command} + args;
    if (!p.parse(given)) {
        // Qt says what is wrong in the language its translations give; a
        // batch run goes without them until it has something to say.
        useQtTranslations();
        p.parse(given);
        err() << "reporthost " << command << ": " << p.errorText() << '\n'
              << Help::tr("(reporthost %1 --help lists its options)").arg(command) << '\n';
        err().flush();
        return Usage;
    }
    if (p.isSet(help)) {
        // Qt names the program as started (its words in the user's language
        // when Qt's translations are loaded); the help names the command too.
        QString text = p.helpText();
        const QString program = QCoreApplication::arguments().value(0);
        const qsizetype at = text.left(text.indexOf(u'\n')).indexOf(program);
        if (!program.isEmpty() && at >= 0)
            text.replace(at, program.size(), QStringLiteral("reporthost ") + command);
        out() << text;
        if (!notes.isEmpty())
            out() << '\n' << notes;
        out().flush();
        return Done;
    }
    return -1;
}

// What the help of the commands that sign in says about passwords.
QString signInNotes()
{
    return Help::tr("The user's password comes from REPORTHOST_PASSWORD, else it is asked for (on the\n"
                    "terminal, or in a dialog in the window); the demo's is in build/demo/password.\n"
                    "A database server's own password comes from REPORTHOST_DB_PASSWORD or a prompt,\n"
                    "never from the target. Without --db and without the setting database/target the\n"
                    "host runs offline as an unrestricted user and asks for no password.\n");
}

// What a run can end in.
QString runExitCodes()
{
    return exitCodeHelp({ReportReason::Done, ReportReason::RefusedByReport, ReportReason::NoChart,
                         ReportReason::NoBasisChosen,
                         ReportReason::FormRefused, ReportReason::RightRefused, ReportReason::Usage,
                         ReportReason::BadCondition, ReportReason::OutputClash, ReportReason::DatabaseFailed,
                         ReportReason::LimitReached, ReportReason::ModuleFailed, ReportReason::ReportNotMade,
                         ReportReason::OutputFailed, ReportReason::SignInRefused});
}

// What a picture of the form can end in: no conditions, rows or outputs.
QString screenshotExitCodes()
{
    return exitCodeHelp({ReportReason::Done, ReportReason::FormRefused, ReportReason::Usage,
                         ReportReason::DatabaseFailed, ReportReason::LimitReached, ReportReason::ModuleFailed,
                         ReportReason::OutputFailed, ReportReason::SignInRefused});
}
