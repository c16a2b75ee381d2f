#pragma once

// How the host signs a user in for its commands, in the window and in batch
// alike: the company database named on the command line or in the host's
// settings, the user's password checked, the user's rights read.

#include "request/reasons.h"
#include "session/session.h"

#include <QString>
#include <memory>

class QCommandLineParser;


// The options of the commands that sign in to a company database.
void addSignInOptions(QCommandLineParser &p);

struct SignIn
{
    std::unique_ptr<Session> session; // null when refused
    int exitCode = ::exitCode(ReportReason::Done);
};

// Signs in with the options of p: the target from --db or the setting
// database/target (none: offline, unrestricted, no password asked), the
// database password from REPORTHOST_DB_PASSWORD or a prompt, the user's
// password from REPORTHOST_PASSWORD or asked (a prompt on the terminal in
// batch; in the window a dialog, three tries). Every refusal is shown through
// the session's interaction (batch: standard error; window: message boxes)
// and answers no session and its exit code.
SignIn signIn(const QCommandLineParser &p, bool batch);
