#pragma once

// Report requests served without the event loop waiting on the database.
// The module's objects are widgets and live on the user-interface thread;
// their statements run in the workers. A request is run by the one
// ReportRunner on that thread, on a session whose connection answers from
// rows the workers fetched for this request (StatementAnswers). A statement
// it was not given is noted and fails that run, whose result is put away:
// the workers fetch what was missing and the request runs again, now with
// it. The statements a request needed are remembered by what it asked, so
// the next like request has them fetched first and runs once; stale ones
// cost a fetch, never a wrong row, as every row is fetched for its request.

#include "core/reportfw_global.h"
#include "data/database.h"
#include "request/reportrequest.h"
#include "request/reportrunner.h"
#include "session/session.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class WorkerPool;

class REPORTFW_EXPORT ReportService : public QObject
{
    Q_OBJECT
public:
    struct Message
    {
        QString code;
        QString text;
        int style = 0;
    };
    struct Served
    {
        ReportResult result;
        QList<Message> messages;   // what the interaction was told, in order
        bool busy = false;         // no worker could take it: nothing ran
    };
    using Done = std::function<void(Served)>;
    class Job;

    ReportService(WorkerPool &pool, const CompanyDb::Likeness &like, const HostSettings &settings,
                  ReportRunner::FormStarter start, QObject *parent = nullptr);
    ~ReportService() override;

    // Serves request for user; done gets the outcome, on this thread, unless
    // the job was cancelled first.
    std::shared_ptr<Job> serve(const ReportRequest &request, const UserRights &user, Done done);
    // The client went away: nothing more is done, a statement running for it
    // is stopped in the database.
    void cancel(const std::shared_ptr<Job> &job);

    // Runs request for user here and now with no database behind it (the
    // statements it needs fail), for what needs no rows: a module's caption,
    // its form's fields.
    ReportResult runOffline(const ReportRequest &request, const UserRights &user, QList<Message> *messages = nullptr);

private:
    void fetch(const std::shared_ptr<Job> &job, QStringList statements, QStringList parameters);
    void runRound(const std::shared_ptr<Job> &job);
    void repeatCancels();

    WorkerPool &m_pool;
    CompanyDb::Likeness m_like;
    HostSettings m_settings;
    ReportRunner::FormStarter m_start;
    // The statements and system parameters that requests asked like this needed.
    struct Plan
    {
        QStringList statements, parameters;
    };
    QHash<QByteArray, Plan> m_plans;
    QList<std::shared_ptr<Job>> m_cancelling;
};
