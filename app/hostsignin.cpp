/*
 * Turns command-line options, settings and environment variables into a signed-in Session, or into
 * an exit code without one. The limits are checked before anything is opened; then the target is
 * parsed, the database opened and the user's password checked against it. The session is made
 * first because its interaction carries the password prompt and the database messages, but it
 * moves into the result only where signing in succeeds or the host goes on without a database.
 * Callers therefore test the pointer, not the exit code.
 */
#include "hostsignin.h"

#include "help.h"

#include "core/messagecodes.h"
#include "core/platform.h"
#include "data/database.h"
#include "data/rights.h"
#include "forms/dialogs.h"
#include "session/session.h"
#include "session/signin.h"

#include <QCommandLineParser>
#include <QObject>
#include <QSettings>
#include <QTextStream>


// Must run before the parser parses, since signIn reads these options by the same names. No
// default is given to the parser: signIn has to tell an option left out, which keeps the stored
// setting, from one that was typed.
void addSignInOptions(QCommandLineParser &p)
{
    p.addOption({QStringLiteral("db"),
                 Help::tr("company database: a SQLite file, postgresql://[user@][host][:port]/db, "
                                "mssql://[user@]host[:port]/db or odbc://...?driver=NAME|dsn=NAME "
                                "(default: the setting database/target)"),
                 QStringLiteral("target")});
    p.addOption({QStringLiteral("user"), Help::tr("user to sign in as (default: admin)"), QStringLiteral("name")});
    p.addOption({QStringLiteral("connect-timeout"),
                 Help::tr("seconds to reach the database and sign in (default: 10, or the setting "
                                "database/connectTimeout; 0: the driver's own)"),
                 QStringLiteral("seconds")});
    p.addOption({QStringLiteral("statement-timeout"),
                 Help::tr("seconds each statement may run (default: 600, or the setting "
                                "database/statementTimeout; 0: no limit)"),
                 QStringLiteral("seconds")});
    p.addOption({QStringLiteral("parallel-workers"),
                 Help::tr("PostgreSQL parallel workers per gather, 0 to 64 (default: the setting "
                                "database/parallelWorkers, else the server's choice)"),
                 QStringLiteral("n")});
    p.addOption({QStringLiteral("partitionwise-aggregate"),
                 Help::tr("PostgreSQL partitionwise aggregation and asynchronous append, on or off: on, a company "
                          "partitioned over several servers has each sum its own lines (default: the setting "
                          "database/partitionwiseAggregate, else the server's own)"),
                 QStringLiteral("on|off")});
}

SignIn signIn(const QCommandLineParser &p, bool batch)
{
    SignIn result;
    auto session = std::make_unique<Session>();
    // Set before anything can ask or report, as the prompt and the messages below go through the
    // session's interaction.
    if (!batch)
        session->setInteraction(std::make_unique<GuiInteraction>());
    HostSettings settings = HostSettings::load();
    settings.useConditionStore = !batch;
    // Pairs each option with the address of the limit it overrides, so both share one range check.
    // An option left out keeps the value just loaded.
    for (auto [option, seconds] : {std::pair{QStringLiteral("connect-timeout"), &settings.dbLimits.connectSeconds},
                                   std::pair{QStringLiteral("statement-timeout"), &settings.dbLimits.statementSeconds}}) {
        if (!p.isSet(option))
            continue;
        bool ok = false;
        *seconds = p.value(option).toInt(&ok);
        // The ok flag is needed because toInt gives 0 for text that is no number, and 0 is a valid
        // limit: "10s" is refused here, while "0" passes.
        if (!ok || *seconds < 0 || *seconds > DbLimits::maxSeconds) {
            QTextStream(stderr) << QStringLiteral("reporthost: --%1 takes a number of seconds from 0 to %2")
                                       .arg(option)
                                       .arg(DbLimits::maxSeconds)
                                << '\n';
            result.exitCode = exitCode(ReportReason::Usage);
            return result;
        }
    }
    if (p.isSet(QStringLiteral("parallel-workers"))) {
        bool ok = false;
        const int workers = p.value(QStringLiteral("parallel-workers")).toInt(&ok);
        if (!ok || !DbLimits::workersInRange(workers)) {
            QTextStream(stderr) << QStringLiteral("reporthost: --parallel-workers takes a number from 0 to %1")
                                       .arg(DbLimits::maxParallelWorkers)
                                << '\n';
            result.exitCode = exitCode(ReportReason::Usage);
            return result;
        }
        settings.dbLimits.parallelWorkers = workers;
    }
    if (p.isSet(QStringLiteral("partitionwise-aggregate"))) {
        const std::optional<bool> on = HostSettings::switchValue(p.value(QStringLiteral("partitionwise-aggregate")));
        // Tests for a missing value, not for off: "off" gives an optional that holds false, which
        // passes and is stored below.
        if (!on) {
            QTextStream(stderr) << QStringLiteral("reporthost: --partitionwise-aggregate takes on or off") << '\n';
            result.exitCode = exitCode(ReportReason::Usage);
            return result;
        }
        settings.dbLimits.partitionwiseAggregate = on;
    }
    // Handed over only once every override has been checked and applied.
    session->setSettings(settings);

    const QString dbText = p.value(QStringLiteral("db"));
    // An empty --db counts as not given, as an empty --user does below. QSettings without
    // arguments finds its store by the organization and application names, which main sets before
    // any command runs.
    const QString target = dbText.isEmpty() ? QSettings().value(QStringLiteral("database/target")).toString() : dbText;
    const QString user = p.value(QStringLiteral("user")).isEmpty() ? QStringLiteral("admin") : p.value(QStringLiteral("user"));
    if (target.isEmpty()) {
        session->setUser(UserRights::unrestrictedUser(user));
        result.session = std::move(session);
        return result;
    }
    QString error;
    const auto parsed = DbTarget::parse(target, &error);
    if (!parsed) {
        // Parsing failed, so there is no target object to call display() on; the raw text goes
        // through masked() before it is shown.
        session->message(nullptr, MessageCode::DatabaseNotOpened, {DbTarget::masked(target), error}, Interaction::Error);
        result.exitCode = exitCode(ReportReason::Usage);
        return result;
    }
    auto db = std::make_unique<CompanyDb>();
    // Before open, because the connect limit applies to the opening itself.
    db->setLimits(settings.dbLimits);
    QString password = qEnvironmentVariable("REPORTHOST_DB_PASSWORD");
    bool opened = db->open(*parsed, password, &error);
    // Asks only when the server requested a password, the environment gave none and somebody can
    // answer. A batch run whose standard input is no terminal goes straight to the failure below
    // instead of waiting, and a wrong password from the environment is not asked for again.
    if (!opened && db->passwordRequested() && password.isEmpty() && (!batch || Platform::stdinIsTerminal())) {
        // The server may want a password: ask once, never keep it anywhere but the connection.
        password = session->interaction().askPassword(nullptr, QObject::tr("Password for %1:").arg(parsed->display()));
        // An empty answer skips the second attempt, so the message below still carries the error
        // of the first.
        if (!password.isEmpty())
            opened = db->open(*parsed, password, &error);
    }
    if (!opened) {
        session->message(nullptr, MessageCode::DatabaseNotOpened, {parsed->display(), error}, Interaction::Error);
        if (batch) {
            result.exitCode = exitCode(ReportReason::DatabaseFailed);
            return result;
        }
        // In the window the user still gets the host, without a company database.
        session->setUser(UserRights::unrestrictedUser(user));
        result.session = std::move(session);
        return result;
    }
    // The user's own password, checked against the company database: from
    // REPORTHOST_PASSWORD, or asked (a prompt on the terminal, a dialog in
    // the window, which asks again after a wrong one).
    switch (signInUser(*session, std::move(db), user, qEnvironmentVariable("REPORTHOST_PASSWORD"), batch ? 1 : 3,
                       nullptr, &error)) {
    // The only case that reaches the hand-over at the end; the others return with a null session,
    // and the local one is destroyed on the way out.
    case SignInStatus::SignedIn:
        break;
    case SignInStatus::UnknownUser:
        result.exitCode = exitCode(ReportReason::Usage);
        return result;
    case SignInStatus::DatabaseFailed:
        result.exitCode = exitCode(ReportReason::DatabaseFailed);
        return result;
    // These three share one exit code, so a calling script cannot tell a wrong password from a
    // missing one.
    case SignInStatus::WrongPassword:
    case SignInStatus::NoPasswordGiven:
    case SignInStatus::NoPasswordStored:
        result.exitCode = exitCode(ReportReason::SignInRefused);
        return result;
    }
    result.session = std::move(session);
    return result;
}
