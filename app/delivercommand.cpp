/*
 * Carries a delivery plan from the command line to its exit code. The plan, the day and the state
 * file are read first, so a mistake in one of them ends the command before anybody signs in. One
 * signed-in session then goes into a ReportRunner, and the Deliverer works with that runner, the
 * plan, the state, the options and, when mail is to go out, a sender. Its right to deliver is
 * checked before it runs. Each early stop returns its own exit code; otherwise the deliverer's
 * reason becomes the code.
 */
#include "commands.h"

#include "batch.h"
#include "commandline.h"
#include "hostsignin.h"

#include "deliver/deliverer.h"
#include "deliver/mail.h"
#include "deliver/plan.h"
#include "deliver/state.h"

#include "core/platform.h"
#include "core/utils.h"
#include "request/reasons.h"
#include "request/reportrunner.h"
#include "session/session.h"

#include <QCommandLineParser>
#include <QSettings>
#include <QTextStream>

namespace {

// The help shows just the reasons listed here, so a new way for runDeliver to end needs its entry
// too.
QString deliverExitCodes()
{
    return exitCodeHelp({ReportReason::Done, ReportReason::DeliverRefused, ReportReason::Usage,
                         ReportReason::DatabaseFailed, ReportReason::SignInRefused, ReportReason::SomeDelivered,
                         ReportReason::NoneDelivered});
}

} // namespace

// The plan, state, runner and mailer are declared before the deliverer that works with them, so
// they are destroyed after it. Keep that order when moving code.
int runDeliver(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("plan"), Help::tr("the delivery plan, a JSON file (see the README)"));
    addSignInOptions(p);
    p.addOption({QStringLiteral("dry-run"), Help::tr("list what would be made and sent, to whom; make and send nothing")});
    p.addOption({QStringLiteral("force"), Help::tr("deliver again what the state file says was delivered")});
    const QString notes =
        Help::tr("Each recipient is a user of the company database; each copy is made under that user's rights.\n"
                 "Delivering for users other than the signed-in one needs the permission bit 0x80 (may deliver\n"
                 "for others). One recipient's failure does not stop the others; a line per recipient says what\n"
                 "was delivered. The state file (PLAN.state, or the plan's \"state\") notes each delivery with\n"
                 "its period, so a repeated run sends nothing twice. Periods are reckoned from today\n"
                 "(REPORTHOST_DELIVER_TODAY=YYYY-MM-DD sets the day, for testing). A mail server's password comes\n"
                 "from REPORTHOST_SMTP_PASSWORD or a prompt on the terminal.\n")
        + u'\n' + signInNotes() + u'\n' + deliverExitCodes() + u'\n' + Help::tr("Examples:") + u'\n'
        + QStringLiteral("  REPORTHOST_PASSWORD=... reporthost deliver monthly.json --db build/demo/company.db --dry-run\n"
                         "  REPORTHOST_PASSWORD=... REPORTHOST_SMTP_PASSWORD=... reporthost deliver monthly.json\n");
    // A result of 0 or more is an exit code to end with at once; a negative one means go on.
    if (const int stop = parse(p, QStringLiteral("deliver"), args,
                               Help::tr("Runs a delivery plan: each job's report, one copy per recipient under the\n"
                                        "recipient's own rights, written to a folder and mailed."),
                               notes);
        stop >= 0)
        return stop;
    // Two plans are refused as none is: a run has one plan and one state file.
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost deliver PLAN [--db TARGET] [--user NAME] [LIMITS] [--dry-run] [--force]"));

    QString error;
    const std::optional<DeliveryPlan> plan = DeliveryPlan::read(p.positionalArguments().first(), &error);
    if (!plan)
        return usage(QStringLiteral("reporthost deliver: ") + error);
    DeliveryOptions options;
    options.dryRun = p.isSet(QStringLiteral("dry-run"));
    options.force = p.isSet(QStringLiteral("force"));
    // The instant is in UTC but the day is the local one. At 00:30 on 1 January in UTC+8, now is
    // 16:30 on 31 December while today is 1 January, so "last month" reckoned from today is
    // December, as the user expects.
    options.now = QDateTime::currentDateTimeUtc();
    options.today = QDate::currentDate();
    // An empty variable counts as unset. A day that does not exist, such as 2026-02-30, stops the
    // command instead of falling back to the current day. Only today is replaced; now keeps the
    // real time.
    if (const QString today = qEnvironmentVariable("REPORTHOST_DELIVER_TODAY"); !today.isEmpty()) {
        options.today = QDate::fromString(today, Qt::ISODate);
        if (!options.today.isValid())
            return usage(QStringLiteral("reporthost deliver: REPORTHOST_DELIVER_TODAY=%1 is no day (YYYY-MM-DD)")
                             .arg(givenTextExcerpt(today)));
    }
    // Loaded for a dry run and with --force as well, so a damaged state file stops those too. A
    // missing file is simply an empty state.
    DeliveryState state(plan->stateFile);
    if (!state.load(&error))
        return usage(QStringLiteral("reporthost deliver: state file ") + error);

    // One address in any job is enough. A plan that only writes to folders needs no mail password.
    bool mailWanted = false;
    for (const DeliveryJob &job : plan->jobs)
        for (const DeliveryRecipient &r : job.recipients)
            mailWanted = mailWanted || !r.mail.isEmpty();

    // A company database is needed: the recipients are its users.
    if (p.value(QStringLiteral("db")).isEmpty() && QSettings().value(QStringLiteral("database/target")).toString().isEmpty())
        return usage(QStringLiteral("reporthost deliver: the recipients are users of a company database; name it with "
                                    "--db or the setting database/target"));
    SignIn s = signIn(p, true);
    if (!s.session)
        return s.exitCode;
    // release() hands the session over and leaves s.session null; from here on it is reached
    // through runner.session().
    ReportRunner runner(s.session.release(), startModule);

    // The mail server's password, as the database's: from the environment,
    // else asked on a terminal; never from the plan.
    std::unique_ptr<SmtpSender> mailer;
    // In a dry run, or without mail recipients, mailer stays null and the deliverer is given a
    // null pointer. The block reads plan->mail without testing it, so a plan with a mail address
    // must have its mail settings by now.
    if (mailWanted && !options.dryRun) {
        QString password = qEnvironmentVariable("REPORTHOST_SMTP_PASSWORD");
        if (!plan->mail->user.isEmpty() && password.isEmpty() && Platform::stdinIsTerminal())
            password = runner.session().interaction().askPassword(
                nullptr, QStringLiteral("Password of %1 for the mail server %2:").arg(plan->mail->user, plan->mail->server));
        // Reached with an empty password when there is no terminal to ask on, as under a timer, or
        // when the prompt gave nothing. A server without a user needs no password and passes.
        if (!plan->mail->user.isEmpty() && password.isEmpty())
            return usage(QStringLiteral("reporthost deliver: the mail server's user %1 signs in with a password: set "
                                        "REPORTHOST_SMTP_PASSWORD")
                             .arg(plan->mail->user));
        mailer = std::make_unique<SmtpSender>(*plan->mail, password);
    }

    // Flushed line by line, so progress shows at once even when the output is a pipe or a log
    // file.
    Deliverer deliverer(runner, *plan, state, options, mailer.get(), [](const QString &line) {
        out() << "reporthost deliver: " << line << '\n';
        out().flush();
    });
    if (deliverer.checkRight(&error) != ReportReason::Done) {
        err() << "reporthost deliver: " << error << '\n';
        err().flush();
        return exitCode(ReportReason::DeliverRefused);
    }
    const ReportReason reason = deliverer.run();
    // A dry run makes and sends nothing, so it has no counts to give.
    if (!options.dryRun) {
        out() << QStringLiteral("reporthost deliver: %1 delivered, %2 not delivered").arg(deliverer.delivered()).arg(deliverer.failed())
              << '\n';
        out().flush();
    }
    return exitCode(reason);
}
