#pragma once

// Report requests served by runner processes. The module's objects are
// widgets, tied to a process's one user-interface thread; a server that ran
// them all on its own thread would serve one form at a time however many
// connections it had. So the server (the front: HTTP, sessions, sign-in)
// starts runners, each `reporthost serve ... --runner NAME`: a process of its
// own with its own user-interface thread, event loop and connection, which
// serves one request at a time through ReportRunner, with the rights and
// limits of any other request. The front hands each request to an idle
// runner, queues a bounded number more, and forwards a cancel when a client
// goes away; a runner that ends is started again.
//
// In a runner, a request's statements run in a worker thread on the
// runner's connection: those that requests asked like this one needed are
// started before the form is (so the database works while the form is
// built), any other one when the run asks for it. The run waits for its
// rows; a cancel arrives on a thread of its own and stops the statement in
// the database.

#include "core/reportfw_global.h"
#include "data/database.h"
#include "request/reportrequest.h"
#include "request/reportrunner.h"
#include "session/session.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QProcess;

class REPORTFW_EXPORT RunnerPool : public QObject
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
        bool busy = false;         // no runner could take it: nothing ran
    };
    using Done = std::function<void(Served)>;
    class Job;

    // program and arguments start a runner; "--runner NAME" is added.
    // Requests beyond the runners wait, up to queueLength of them.
    RunnerPool(const QString &program, const QStringList &arguments, int runners, int queueLength,
               QObject *parent = nullptr);
    ~RunnerPool() override;

    // Listens for the runners and starts them. False with the reason.
    bool start(QString *error);

    // Serves request for user; done gets the outcome, on this thread, unless
    // the job was cancelled first.
    std::shared_ptr<Job> serve(const ReportRequest &request, const UserRights &user, Done done);
    // The client went away: nothing more is done, a statement running for it
    // is stopped in the database.
    void cancel(const std::shared_ptr<Job> &job);

    // Runners connected and ready.
    int ready() const;

    // A request waiting this long for a runner is answered busy; 0: no
    // bound (the default).
    void setQueueSeconds(int seconds) { m_queueMs = std::max(0, seconds) * 1000; }

    // Ends the runners: their channel closes, so each stops its statement
    // in the database and exits; none is started again. Waits for them at
    // most waitMs in all, then kills those left. How many had to be killed.
    int stop(int waitMs);

private:
    struct Runner;
    void launch(int index);
    void greeted(QLocalSocket *socket);
    void received(Runner &runner);
    void ended(int index);
    void dispatch();
    static void finish(Job &job, Served served);

    QString m_program;
    QStringList m_arguments;
    int m_queueLength;
    int m_queueMs = 0;
    QByteArray m_secret;
    std::unique_ptr<QLocalServer> m_listener;
    std::vector<std::unique_ptr<Runner>> m_runners;
    std::deque<std::shared_ptr<Job>> m_queue;
    quint64 m_next = 0;
    bool m_stopping = false;
};

// The runner's side: connects to the front named, proves itself with the
// secret from the environment (REPORTHOST_RUNNER_SECRET), and serves its
// requests on connections like `like` until the front goes. The exit code.
REPORTFW_EXPORT int serveAsRunner(const QString &name, const CompanyDb::Likeness &like, const HostSettings &settings,
                                  ReportRunner::FormStarter start);
