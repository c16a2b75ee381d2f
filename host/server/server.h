#pragma once

// reporthost serve: the report requests behind HTTP, as server-made pages
// and a JSON API under /api/v1/, with the desktop's sign-in, rights and
// outputs. The event loop only parses and answers; sign-ins run in worker
// threads, reports in runner processes (RunnerPool).

#include "core/reportfw_global.h"
#include "data/database.h"
#include "request/reportrunner.h"
#include "session/session.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

class Accounts;
class HttpFront;
class RunnerPool;
class WorkerPool;
namespace Pages {
struct Words;
}
struct HttpRequest;
struct HttpResponse;

class REPORTFW_EXPORT ReportServer : public QObject
{
    Q_OBJECT
public:
    struct Module
    {
        QString name;
        QString caption;          // as its form is titled in Chinese
        QString englishCaption;   // and in English
    };
    struct Options
    {
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 8080;
        std::optional<QSslConfiguration> tls;
        int workers = 1;   // runner processes, and threads for sign-in
        // Starts a runner: this program with these arguments (RunnerPool).
        QString runnerProgram;
        QStringList runnerArguments;
        QList<Module> modules;
        HostSettings settings;
        CompanyDb::Likeness database;
        FILE *accessLog = stderr;   // a line a request
    };

    explicit ReportServer(Options options, QObject *parent = nullptr);
    ~ReportServer() override;

    bool listen(QString *error);
    quint16 port() const;

    // What a stop came to: the requests it waited for that finished, and
    // those it cancelled ("POST /api/v1/... (admin, 10012 ms)").
    struct Stopped
    {
        int finished = 0;
        QStringList cancelled;
        int runnersKilled = 0;   // runners that had to be killed
    };
    // Stops serving: new connections are refused and requests still asked
    // on open ones answered 503. What runs has `seconds` to finish; then it
    // is cancelled, its statement stopped in the database, and answered 503.
    // done runs once the answers are out (or a short time more for their
    // sending has passed) and the runners have ended. Asked again, what runs
    // is cancelled at once.
    void stop(int seconds, std::function<void(const Stopped &)> done);

private:
    class Call;
    void handle(const HttpRequest &request);
    void answer(Call &call, HttpResponse response);
    void route(const std::shared_ptr<Call> &call);
    void cancelRunning();
    void stopWhenDrained();

    void signInApi(const std::shared_ptr<Call> &call);
    void signInPage(const std::shared_ptr<Call> &call);
    void signIn(const std::shared_ptr<Call> &call, const QString &user, const QString &password,
                const std::function<void(int status, const QByteArray &token)> &then);
    void runApi(const std::shared_ptr<Call> &call, const QString &module);
    void reportsApi(const std::shared_ptr<Call> &call);
    void reportsPage(const std::shared_ptr<Call> &call);
    void formPage(const std::shared_ptr<Call> &call, const QString &module);
    void resultPage(const std::shared_ptr<Call> &call, const QString &module);
    void downloadPage(const std::shared_ptr<Call> &call, const QString &module);
    void linesPage(const std::shared_ptr<Call> &call, const QString &module);
    void lookupPage(const std::shared_ptr<Call> &call, const QString &module);
    // A page's request for module: in the reader's language, with the
    // user's saved conditions where asked.
    ReportRequest pageRequest(const Call &call, const QString &module, bool savedConditions) const;

    const Module *module(const QString &name) const;
    QString captionOf(const QString &module, const Pages::Words &words) const;

    Options m_options;
    std::unique_ptr<WorkerPool> m_pool;
    std::unique_ptr<RunnerPool> m_service;
    std::unique_ptr<Accounts> m_accounts;
    std::unique_ptr<HttpFront> m_front;
    QHash<quint64, std::shared_ptr<Call>> m_calls;

    struct Stopping;
    std::unique_ptr<Stopping> m_stopping;
};
