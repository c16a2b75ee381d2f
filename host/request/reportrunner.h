#pragma once

// Serves report requests on one session: its database connection, its
// user's rights (the user the session holds when a request runs), its
// interaction. Requests run one after another in one process give what
// separate processes would: each starts the module's form anew under an
// owner of its own, which goes with everything under it (forms, print
// formats, data sets, the chart window) when the request ends. Saved
// conditions are neither read nor written unless the request (or the
// session's settings) say so.

#include "core/reportfw_global.h"
#include "request/reportrequest.h"

#include <QWidget>

#include <functional>

class Session;
class TRPBaseOpt;

class REPORTFW_EXPORT ReportRunner
{
public:
    // Starts a module's form with owner; null when it cannot, with the reason
    // shown through the session's interaction. The host's module loader.
    using FormStarter = std::function<QWidget *(const QString &module, QWidget *owner, Session &session)>;

    // The session becomes a child of the runner's own owner window, so the
    // forms find it; the runner owns it from now on.
    ReportRunner(Session *session, FormStarter start);
    ~ReportRunner();
    ReportRunner(const ReportRunner &) = delete;
    ReportRunner &operator=(const ReportRunner &) = delete;

    Session &session() const { return *m_session; }
    // The window the session and each request's owner sit under.
    QWidget *host() { return &m_host; }

    // Every output's target, before anything runs: a protected or read-only
    // file, one named twice or the conditions file. Done, or the reason with
    // its refusal in result.
    ReportReason checkTargets(const ReportRequest &request, ReportResult *result) const;
    // Every output's right, on a started form, before anything runs.
    ReportReason checkRights(const ReportRequest &request, TRPBaseOpt *form) const;

    // Runs one request to its end: the targets checked, the form started with
    // the conditions, the rights checked, the outputs made in the order of
    // ReportRequest::Output. Nothing is written when a check refuses.
    ReportResult run(const ReportRequest &request);

private:
    ReportResult serve(const ReportRequest &request, QWidget *owner);

    QWidget m_host;
    Session *m_session;
    FormStarter m_start;
};
