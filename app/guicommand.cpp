/*
 * Runs the gui command from its options to the closing of the window: it declares and parses the
 * options, signs the user in and moves the resulting session into a window on the stack, which
 * lives until the event loop returns; parsing and signing in can each end the command early with
 * an exit code.
 */
#include "commands.h"

#include "commandline.h"

#include "hostsignin.h"
#include "hostwindow.h"
#include "modules.h"

#include "session/signin.h"
#include "data/database.h"
#include "request/reasons.h"

#include <QApplication>
#include <QCommandLineParser>

int runGui(const QStringList &args)
{
    QCommandLineParser p;
    addSignInOptions(p);
    p.addOption({QStringLiteral("module"), Help::tr("open this module's condition form at once, e.g. VEDRIN4"),
                 QStringLiteral("name")});
    // Zero also ends the command here; only a negative result lets it go on.
    if (const int stop = parse(p, QStringLiteral("gui"), args,
                               Help::tr("Signs in and opens the host window: the report modules beside reporthost,\n"
                                        "each opened on its condition form (preview, print, export, grid, chart)."),
                               signInNotes() + u'\n'
                                   + exitCodeHelp({ReportReason::Done, ReportReason::Usage, ReportReason::DatabaseFailed,
                                                   ReportReason::SignInRefused})
                                   + u'\n' + Help::tr("Example:")
                                   + QStringLiteral("\n  reporthost gui --db build/demo/company.db --module VEDRIN4\n"));
        stop >= 0)
        return stop;
    SignIn s = signIn(p, false);
    if (!s.session)
        return s.exitCode;
    HostWindow window(std::move(s.session), moduleFolder());
    window.show();
    // The result is not looked at: when the module gives no form, the host window still runs with
    // its list.
    if (p.isSet(QStringLiteral("module")))
        window.openModule(p.value(QStringLiteral("module")));
    return QApplication::exec();
}
