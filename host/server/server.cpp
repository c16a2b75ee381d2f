/*
 * Serves reports over HTTP, as pages for browsers and as JSON for programs. handle() wraps a
 * request in a Call and keeps it in m_calls by id until it is answered or its client goes; route()
 * then finds the session, the language and the endpoint, and applies the session and CSRF checks.
 * Report endpoints build a ReportRequest, hand it to the runner pool and return at once; the
 * callback later turns the outcome into a response. Responses leave through answer(), which takes
 * the call out of m_calls, so stop() can tell from that map when the work has drained.
 */
#include "server/server.h"

#include "core/messages.h"
#include "core/utils.h"
#include "server/accounts.h"
#include "server/httpfront.h"
#include "server/pages.h"
#include "server/requestparse.h"
#include "server/runners.h"
#include "server/workerpool.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>

namespace {

using Output = ReportRequest::Output;

// These strings go out as the "reason" of JSON errors, so clients may test for them: renaming one
// changes the API, not just a label.
const char *reasonName(ReportReason reason)
{
    // There is no default case; an enumerator without a line of its own leaves the switch and is
    // reported as "unknown".
    switch (reason) {
    case ReportReason::Done: return "done";
    case ReportReason::RefusedByReport: return "refused-by-report";
    case ReportReason::NoChart: return "no-chart";
    case ReportReason::NoBasisChosen: return "no-basis-chosen";
    case ReportReason::FormRefused: return "form-refused";
    case ReportReason::RightRefused: return "right-refused";
    case ReportReason::Usage: return "usage";
    case ReportReason::BadCondition: return "bad-condition";
    case ReportReason::OutputClash: return "output-clash";
    case ReportReason::DatabaseFailed: return "database-failed";
    case ReportReason::LimitReached: return "limit-reached";
    case ReportReason::ModuleFailed: return "module-failed";
    case ReportReason::ReportNotMade: return "report-not-made";
    case ReportReason::OutputFailed: return "output-failed";
    case ReportReason::SignInRefused: return "sign-in-refused";
    case ReportReason::DeliverRefused: return "deliver-refused";
    case ReportReason::SomeDelivered: return "some-delivered";
    case ReportReason::NoneDelivered: return "none-delivered";
    }
    return "unknown";
}

using RequestParse::Offered;

// An array is written as an array and anything else as an object. A bare string or number has no
// object form, so it would come out as {}; callers pass only arrays or objects.
QByteArray json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

HttpResponse jsonResponse(int status, const QJsonValue &v)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = json(v);
    return r;
}

// The one shape of a JSON error, for example {"messages":["the server is busy"],"reason":"busy"}.
// reason is the fixed word for programs, messages the text for people.
HttpResponse problem(int status, const QString &reason, const QStringList &messages)
{
    return jsonResponse(status, QJsonObject{{QStringLiteral("reason"), reason},
                                            {QStringLiteral("messages"), QJsonArray::fromStringList(messages)}});
}

using Pages::escaped;

} // namespace

// One request while it is served: what the access log says of it.
class ReportServer::Call
{
public:
    // Held by value, because runner and password outcomes arrive after handle() has returned, when
    // the front's own reference can no longer be relied on.
    HttpRequest request;
    QElapsedTimer took;
    QString user;   // who it was served for, once known
    // The token the request came with. A sign-in takes it as the session to replace, and a
    // sign-out closes it.
    QByteArray token;
    Accounts::Signed *session = nullptr;   // valid only while the call is handled synchronously
    // Copied from the session in route(), so that callbacks can test rights without the session
    // pointer. A call without a session keeps the rights of nobody.
    UserRights rights = UserRights::nobody();
    QByteArray csrf;
    // True when the token came in the cookie, which a browser attaches without being asked; only
    // then does route() demand the CSRF token as well.
    bool viaCookie = false;
    Pages::Words words;   // the language the answer speaks
    // Set by the first answer(). A late outcome, say of a job whose call was already answered by a
    // stop, is then dropped rather than sent twice.
    bool answered = false;
    // Stays null for calls that never reach a runner. A password check runs in the worker pool
    // instead, so cancelling code has to test this first.
    std::shared_ptr<RunnerPool::Job> job;
};

// A stop under way: what it waits for, and until when.
struct ReportServer::Stopping
{
    QElapsedTimer since;
    QTimer deadline;            // what runs past it is cancelled
    QTimer poll;                // looks for the last answer to be out
    QSet<quint64> waitedFor;    // the requests running when the stop began
    qint64 sendingEnds = -1;    // ms after since: once cancelled, the answers' sending ends here
    Stopped stopped;
    std::function<void(const Stopped &)> done;
};

// Builds the parts but opens nothing: runners are started and the port is opened only in listen().
// The front calls handle() for a request and emits gone() when a client leaves before its answer.
ReportServer::ReportServer(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    const ServeSettings &s = m_options.settings.serve;
    // Password checks have a pool apart from the runners, so a sign-in does not queue behind long
    // reports. Both get the same sizes: with 4 workers there are 4 here and 4 runner processes.
    m_pool = std::make_unique<WorkerPool>(m_options.database, m_options.workers, s.queueLength);
    m_service = std::make_unique<RunnerPool>(m_options.runnerProgram, m_options.runnerArguments, m_options.workers,
                                             s.queueLength);
    m_service->setQueueSeconds(s.queueSeconds);
    m_accounts = std::make_unique<Accounts>(s);
    HttpFront::Limits limits;
    limits.maxRequestBytes = s.maxRequestBytes;
    limits.requestSeconds = s.requestSeconds;
    m_front = std::make_unique<HttpFront>(limits, [this](const HttpRequest &r) { handle(r); });
    connect(m_front.get(), &HttpFront::gone, this, [this](quint64 id) {
        // The call is taken out of the map before anything else. A password check still under way
        // then sees that its client no longer waits, and a stop does not wait for this call.
        const std::shared_ptr<Call> call = m_calls.take(id);
        if (!call)
            return;
        // Without this the runner would go on working, and its statement would go on in the
        // database, for a client that has left.
        if (call->job)
            m_service->cancel(call->job);
        std::fprintf(m_options.accessLog, "%s %s %s %s gone %lld ms\n",
                     qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
                     qPrintable(call->user.isEmpty() ? QStringLiteral("-") : call->user), call->request.method.constData(),
                     qPrintable(visibleControls(call->request.path.left(200))), qint64(call->took.elapsed()));
        std::fflush(m_options.accessLog);
    });
}

// The resets are written out so that the order does not depend on how the members are declared.
// The front goes first, so no new request can reach a pool that is being taken down.
ReportServer::~ReportServer()
{
    // The workers end before the objects their answers go to; the runners
    // end with their channel.
    m_front.reset();
    m_pool.reset();
    m_service.reset();
}

bool ReportServer::listen(QString *error)
{
    // The runners come before the port. If they cannot be started, error holds the reason and no
    // client has been let in to a server that could not serve it.
    if (!m_service->start(error))
        return false;
    // Without TLS settings a null pointer is passed in their place.
    return m_front->listen(m_options.address, m_options.port, m_options.tls ? &*m_options.tls : nullptr, error);
}

quint16 ReportServer::port() const
{
    return m_front->port();
}

// Looks by exact name and returns null for an unknown one. The pointer leads into
// m_options.modules, so it holds as long as that list is unchanged.
const ReportServer::Module *ReportServer::module(const QString &name) const
{
    for (const Module &m : m_options.modules)
        if (m.name == name)
            return &m;
    return nullptr;
}

void ReportServer::handle(const HttpRequest &request)
{
    auto call = std::make_shared<Call>();
    call->took.start();
    call->request = request;
    // Entered before routing, since an answer may be given inside route() itself, and answer() and
    // the gone handler both look the call up by its id.
    m_calls.insert(request.id, call);
    // The call is refused without routing. Its id is not in waitedFor, which was filled when the
    // stop began, so it is not counted among the finished ones.
    if (m_stopping) {
        // Asked on a connection that was open when the stop began.
        HttpResponse r = problem(503, QStringLiteral("stopping"), {QStringLiteral("the server is stopping")});
        r.add("Retry-After", "5");
        return answer(*call, r);
    }
    route(call);
}

// Begins an orderly end and returns at once. Running calls get the given seconds to finish; the
// deadline then cancels the rest, and the poll notices when everything is out and calls done. The
// event loop must keep running meanwhile, as both steps are timers.
void ReportServer::stop(int seconds, std::function<void(const Stopped &)> done)
{
    // A second call while the first still waits cuts the wait short by cancelling now; once a
    // cancel has been made, further calls change nothing. The done of the first call is the one
    // that is told.
    if (m_stopping) {
        if (m_stopping->sendingEnds < 0)
            cancelRunning();
        return;
    }
    m_stopping = std::make_unique<Stopping>();
    Stopping &s = *m_stopping;
    s.since.start();
    s.done = std::move(done);
    // The ids are noted before the front is told to stop, so the count of finished calls covers
    // what was running at this moment and nothing that arrives later.
    for (auto it = m_calls.cbegin(); it != m_calls.cend(); ++it)
        s.waitedFor.insert(it.key());
    m_front->stop();
    s.deadline.setSingleShot(true);
    // A coarse timer, Qt's default, may be off by 5 percent, which is up to 3 seconds on a wait of
    // 60.
    s.deadline.setTimerType(Qt::PreciseTimer);
    connect(&s.deadline, &QTimer::timeout, this, [this] { cancelRunning(); });
    // Zero or a negative number of seconds cancels on the next turn of the event loop, not within
    // this call, so the rest of the setup is complete by then.
    s.deadline.start(std::max(0, seconds) * 1000);
    connect(&s.poll, &QTimer::timeout, this, [this] { stopWhenDrained(); });
    s.poll.start(20);
}

// Ends the waiting phase: calls still open have their job cancelled, are listed in
// stopped.cancelled and get a 503. It needs m_stopping to be set, and is reached from the deadline
// or from a second stop().
void ReportServer::cancelRunning()
{
    Stopping &s = *m_stopping;
    s.deadline.stop();
    // A copy of the list, because answer() removes each call from m_calls and would upset a loop
    // over the map itself.
    const QList<std::shared_ptr<Call>> running = m_calls.values();
    for (const std::shared_ptr<Call> &call : running) {
        // The runner stops its statement in the database, as when a client goes.
        if (call->job)
            m_service->cancel(call->job);
        // Taken out before answer() is called below; answer() counts a call as finished when it
        // still finds the id here, and this one was cut off.
        s.waitedFor.remove(call->request.id);
        s.stopped.cancelled << QStringLiteral("%1 %2 (%3, %4 ms)")
                                   .arg(QString::fromLatin1(call->request.method),
                                        visibleControls(call->request.path.left(200)),
                                        call->user.isEmpty() ? QStringLiteral("-") : call->user)
                                   .arg(call->took.elapsed());
        const QString text = QStringLiteral("the server stopped before this was done");
        HttpResponse r;
        // A program gets JSON and a browser gets a page. The path decides, since the route worked
        // out in route() is not kept in the call.
        if (call->request.path.startsWith(QLatin1String("/api/"))) {
            r = problem(503, QStringLiteral("stopped"), {text});
        } else {
            r = Pages::page(call->words, text, QStringLiteral("<p>%1</p>").arg(escaped(text)));
            r.status = 503;
        }
        answer(*call, r);
    }
    // A short time more for those answers to go out.
    s.sendingEnds = s.since.elapsed() + 2000;
}

// Runs every 20 ms during a stop and does nothing until there is neither a call to answer nor a
// connection worth waiting for.
void ReportServer::stopWhenDrained()
{
    Stopping &s = *m_stopping;
    if (!m_calls.isEmpty())
        return;
    // An empty m_calls means that answers were handed to the front, not that they reached their
    // clients, so open connections are waited for too. Before a cancel this wait is bounded by the
    // deadline, which sets sendingEnds; after it, by sendingEnds.
    if (m_front->connections() > 0 && (s.sendingEnds < 0 || s.since.elapsed() < s.sendingEnds))
        return;
    // Both timers stop first, so this ending runs once and the deadline cannot start a cancel
    // after it.
    s.poll.stop();
    s.deadline.stop();
    m_front->abortAll();
    // Runs only after the last answers are out or given up. It may hold this thread for up to 5
    // seconds while the runners exit, and returns how many had to be killed.
    s.stopped.runnersKilled = m_service->stop(5000);
    if (s.done)
        s.done(s.stopped);
}

// The single way out for a response. It closes the call's books, adds the headers common to all
// answers, writes the access log and hands the response to the front. The response is taken by
// value because it is changed here.
void ReportServer::answer(Call &call, HttpResponse response)
{
    if (call.answered)
        return;
    call.answered = true;
    m_calls.remove(call.request.id);
    // remove() is true only for a call that was running when the stop began and has not been
    // cancelled, which is what finished counts.
    if (m_stopping && m_stopping->waitedFor.remove(call.request.id))
        ++m_stopping->stopped.finished;
    // Only this server's own pages, scripts and pictures; never in a frame.
    response.add("Content-Security-Policy",
                 "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'; object-src 'none'")
        .add("X-Content-Type-Options", "nosniff")
        .add("X-Frame-Options", "DENY")
        .add("Referrer-Policy", "no-referrer")
        .add("Cache-Control", "no-store");
    // Sent only for requests that came over TLS, as browsers ignore this header on plain HTTP. The
    // age is 365 days in seconds.
    if (call.request.secure)
        response.add("Strict-Transport-Security", "max-age=31536000");
    // Handlers build a HEAD answer just as for GET; the body is dropped here so that none of them
    // has to know the difference.
    if (call.request.method == "HEAD")
        response.body.clear();
    // The path only: a query or a body may hold what is nobody's business.
    std::fprintf(m_options.accessLog, "%s %s %s %s %d %lld ms\n",
                 qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
                 qPrintable(call.user.isEmpty() ? QStringLiteral("-") : call.user), call.request.method.constData(),
                 qPrintable(visibleControls(call.request.path.left(200))), response.status, qint64(call.took.elapsed()));
    std::fflush(m_options.accessLog);
    m_front->respond(call.request.id, response);
}

namespace {

// 303 makes the browser fetch the target with GET whatever the first method was, so reloading the
// page after a sign-in does not post the password again.
HttpResponse redirect(const QByteArray &to)
{
    HttpResponse r;
    r.status = 303;
    r.add("Location", to);
    return r;
}

// HttpOnly keeps the token from page scripts, and SameSite=Strict from requests that other sites
// start. Secure is added only over TLS, because a browser would not send such a cookie back over
// plain HTTP. A maxAge of 0 makes the browser drop the cookie.
QByteArray sessionCookie(const QByteArray &token, bool secure, int maxAge)
{
    return "rh_session=" + token + "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "")
           + "; Max-Age=" + QByteArray::number(maxAge);
}

} // namespace

// Settles who asks, in which language and for what, in that order, since refusals are worded in
// the reader's language. The session and CSRF checks come before the switch, so handlers for
// routes that are not open can count on a session.
void ReportServer::route(const std::shared_ptr<Call> &call)
{
    using RequestParse::Endpoint;
    const HttpRequest &r = call->request;
    const RequestParse::Credentials who = RequestParse::credentials(r);
    call->token = who.token;
    call->viaCookie = who.viaCookie;
    if (Accounts::Signed *s = m_accounts->find(call->token)) {
        // The pointer is for use during this call only. Rights, CSRF token and user id are copied
        // next to it because the session may be closed or expire before a runner answers.
        call->session = s;
        call->rights = s->user;
        call->csrf = s->csrf;
        call->user = s->user.userId();
        // A language chosen on a page stays the reader's for the session.
        if (const QString asked = Pages::askedLanguage(r); !asked.isEmpty())
            s->language = asked;
    }
    // Read after the session's language was updated above, so a language asked for in this very
    // request already applies to its own answer.
    call->words = Pages::wordsFor(r, call->session ? call->session->language : QString());
    const Pages::Words &w = call->words;
    QStringList modules;
    for (const Module &m : m_options.modules)
        modules << m.name;
    const RequestParse::Route to = RequestParse::route(r.method, r.path, modules, w);
    // Gives one refusal in the form the route calls for: JSON for the API, otherwise a small page
    // with a link back. The status is the same in both.
    const auto refuse = [&](const RequestParse::Refusal &no) {
        if (to.api)
            return answer(*call, problem(no.status, no.reason, {no.message}));
        answer(*call, [&] {
            HttpResponse p = Pages::page(w, no.message, QStringLiteral("<p>%1</p><p><a href=\"/\">%2</a></p>")
                                                       .arg(escaped(no.message), w("返回", "Back")));
            p.status = no.status;
            return p;
        }());
    };
    // A browser sends the cookie by itself; what changes anything must also
    // carry the token only this server's pages know.
    const auto csrfOk = [&] { return !call->viaCookie || Accounts::sameSecret(RequestParse::csrfGiven(r), call->csrf); };
    const RequestParse::Refusal noCsrf{403, QStringLiteral("csrf"), QStringLiteral("the CSRF token is missing or wrong")};

    if (!to.open) {
        if (!call->session) {
            if (to.api)
                return refuse({401, QStringLiteral("no-session"), QStringLiteral("not signed in, or the session has ended")});
            // A reader without a session is sent to sign in instead of being shown an error,
            // whereas the API above gets a 401 it can test for.
            return answer(*call, redirect("/signin"));
        }
        // GET and HEAD pass without the CSRF token, so a handler reached by them must not change
        // anything that matters; ordinary links could not carry the token.
        const bool changing = r.method != "GET" && r.method != "HEAD";
        if (changing && !csrfOk())
            return refuse(noCsrf);
    }
    switch (to.endpoint) {
    // Comes after the session test, so on a path that is not open a visitor without a session is
    // told to sign in and learns nothing of whether the path exists. A route of this kind must
    // have its refusal set, as it is dereferenced here.
    case Endpoint::Refused:
        return refuse(*to.refusal);
    case Endpoint::Style: {
        HttpResponse css;
        css.contentType = "text/css; charset=utf-8";
        css.body = Pages::style();
        return answer(*call, css);
    }
    case Endpoint::Icon: {
        HttpResponse none;
        none.status = 404;
        return answer(*call, none);
    }
    case Endpoint::Script: {
        HttpResponse js;
        js.contentType = "text/javascript; charset=utf-8";
        js.body = Pages::script();
        return answer(*call, js);
    }
    case Endpoint::SignInApi:
        return signInApi(call);
    case Endpoint::SignOutApi: {
        // Tested here as well, whatever the route's open flag says, so that closing a session by
        // the API needs a live one and, when it came by cookie, the CSRF token.
        if (!call->session)
            return refuse({401, QStringLiteral("no-session"), QStringLiteral("not signed in")});
        if (!csrfOk())
            return refuse(noCsrf);
        m_accounts->close(call->token);
        HttpResponse done;
        done.status = 204;
        // An empty value with an age of 0 removes the cookie from the browser; the session itself
        // was closed on the server just before.
        done.add("Set-Cookie", sessionCookie("", r.secure, 0));
        return answer(*call, done);
    }
    case Endpoint::SignInPage:
        return signInPage(call);
    case Endpoint::Home:
        return answer(*call, redirect("/reports"));
    case Endpoint::SignOutPage: {
        m_accounts->close(call->token);
        HttpResponse out = redirect("/signin");
        out.add("Set-Cookie", sessionCookie("", r.secure, 0));
        return answer(*call, out);
    }
    case Endpoint::ReportsApi:
        return reportsApi(call);
    case Endpoint::ReportsPage:
        return reportsPage(call);
    case Endpoint::RunApi:
        return runApi(call, to.module);
    case Endpoint::FormPage:
        return formPage(call, to.module);
    case Endpoint::ResultPage:
        return resultPage(call, to.module);
    case Endpoint::DownloadPage:
        return downloadPage(call, to.module);
    case Endpoint::LinesPage:
        return linesPage(call, to.module);
    case Endpoint::LookupPage:
        return lookupPage(call, to.module);
    }
}

// Checks a password off this thread and reports once through then, unless the client has left. The
// number is 200 with the new token, 401 for a refusal, 502 when the users cannot be read, 503 when
// the pool takes no more, or a negative number of seconds to wait: -30 means try again in 30. Both
// the API and the page are built on it.
void ReportServer::signIn(const std::shared_ptr<Call> &call, const QString &user, const QString &password,
                          const std::function<void(int, const QByteArray &)> &then)
{
    const QHostAddress peer = call->request.peer;
    // The wait is tested before any work is queued, so attempts made too soon cost neither a
    // worker nor a password hash.
    if (const int wait = m_accounts->waitSeconds(user, peer); wait > 0) {
        then(-wait, QByteArray());
        return;
    }
    struct Out
    {
        // Starts as a database failure, so if the worker has no connection and skips the check,
        // the result is not taken for a wrong password.
        Accounts::Check check = Accounts::Check::DatabaseFailed;
        UserRights rights = UserRights::nobody();
    };
    // Shared between the worker, which fills it, and the callback on this thread, which reads it
    // after the work is done; the two never use it at once, so it has no lock.
    auto out = std::make_shared<Out>();
    const int maxIterations = m_options.settings.maxPasswordIterations;
    // A session the request already holds ends with this sign-in: what
    // someone else put in the browser beforehand is never carried over.
    const QByteArray replaced = call->session ? call->token : QByteArray();
    // Registers the attempt before it is queued. Each way out below settles it with exactly one of
    // failed(), succeeded() or unchecked(); a new path that forgets this would leave the attempt
    // open.
    m_accounts->checking(user, peer);
    auto ticket = m_pool->submit(
        [user, password, maxIterations, out](CompanyDb *db, const QString &, const WorkerPool::Ticket &) {
            QString problem;
            if (db)
                out->check = Accounts::check(*db, user, password, maxIterations, &out->rights, &problem);
        },
        this,
        [this, call, user, peer, out, then, replaced] {
            // The password was tried whether or not its client still waits.
            const bool waiting = m_calls.contains(call->request.id);
            if (out->check == Accounts::Check::DatabaseFailed) {
                // The password was neither right nor wrong, so a database failure is not held
                // against the user or the address.
                m_accounts->unchecked(user, peer);
                return waiting ? then(502, QByteArray()) : void();
            }
            if (out->check == Accounts::Check::Refused) {
                m_accounts->failed(user, peer);
                return waiting ? then(401, QByteArray()) : void();
            }
            m_accounts->succeeded(user, peer);
            // No session is opened for a client that has gone, as nobody would receive its token.
            // The old session stays open then too, because it is closed only after this test.
            if (!waiting)
                return;
            if (!replaced.isEmpty())
                m_accounts->close(replaced);
            QByteArray token;
            Accounts::Signed &s = m_accounts->open(out->rights, &token);
            // Set before then is called: the access log takes the user from here, and signInApi()
            // puts csrf into its reply.
            call->user = s.user.userId();
            call->csrf = s.csrf;
            then(200, token);
        });
    // Nothing was queued, so the callback will not run; the attempt registered above has to be
    // settled here.
    if (!ticket) {
        m_accounts->unchecked(user, peer);
        then(503, QByteArray());
    }
}

void ReportServer::signInApi(const std::shared_ptr<Call> &call)
{
    const auto given = RequestParse::signInApi(call->request.body);
    if (const auto *no = std::get_if<RequestParse::Refusal>(&given))
        return answer(*call, problem(no->status, no->reason, {no->message}));
    const auto &[user, password] = std::get<RequestParse::SignIn>(given);
    // The same number goes into the "expires" field and into the cookie's Max-Age, so the two
    // agree: with 3600 both end one hour from now.
    const int life = m_options.settings.serve.sessionSeconds;
    signIn(call, user, password, [this, call, life](int status, const QByteArray &token) {
        // Negative statuses carry the seconds to wait, so they are turned back before use: -30
        // gives Retry-After: 30. This test comes first because the number is not an HTTP status.
        if (status < 0) {
            HttpResponse r = problem(429, QStringLiteral("slow-down"), {QStringLiteral("too many failed sign-ins; wait")});
            r.add("Retry-After", QByteArray::number(-status));
            return answer(*call, r);
        }
        if (status == 503) {
            HttpResponse r = problem(503, QStringLiteral("busy"), {QStringLiteral("the server is busy")});
            r.add("Retry-After", "1");
            return answer(*call, r);
        }
        if (status != 200)
            return answer(*call, problem(status, status == 401 ? QStringLiteral("sign-in-refused") : QStringLiteral("database-failed"),
                                         {status == 401 ? QStringLiteral("wrong user or password")
                                                        : QStringLiteral("the users cannot be read")}));
        HttpResponse r = jsonResponse(
            200, QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)},
                             {QStringLiteral("csrf"), QString::fromLatin1(call->csrf)},
                             {QStringLiteral("expires"),
                              QDateTime::currentDateTimeUtc().addSecs(life).toString(Qt::ISODate)}});
        r.add("Set-Cookie", sessionCookie(token, call->request.secure, life));
        answer(*call, r);
    });
}

namespace {

// Declared ahead because reportsApi() uses both before their definitions further down.
QStringList messageTexts(const RunnerPool::Served &served);
int pageStatus(const RunnerPool::Served &served);

// What the probes of the modules' forms came to: those open to the user,
// and the first that could not tell (no runner free, a database error, a
// time limit), which must not pass for a form the user may not open. A
// module that does not load is open to no one, as before.
struct Probes
{
    // Outcomes still to come. It is set to the number of modules before the first probe is sent,
    // so an early outcome cannot bring it to zero while others are yet to be asked.
    int left = 0;
    std::optional<RunnerPool::Served> failed;

    // True when the module's form is open to the user.
    bool take(RunnerPool::Served served)
    {
        // Counted down for every outcome, good or bad; the callers answer when it reaches zero, so
        // each probe must pass through here exactly once.
        --left;
        if (served.result.ok())
            return true;
        const ReportReason why = served.result.reason;
        // These three reasons mean that the form is not open to this user, and the module is
        // simply left out. DatabaseFailed, for example, says nothing about rights, so it is kept
        // as a failure instead.
        const bool closed = why == ReportReason::FormRefused || why == ReportReason::RightRefused
                            || why == ReportReason::ModuleFailed;
        // Only the first failure is kept, and later ones are dropped. Busy is tested apart from
        // the reason, because no request ran and the reason then tells nothing.
        if (!failed && (served.busy || !closed))
            failed = std::move(served);
        return false;
    }
};

} // namespace

// Sends one probe for each module, with no output wanted, and answers when the last outcome is in.
// One real failure turns the whole answer into an error, because a shortened list would look like
// missing rights.
void ReportServer::reportsApi(const std::shared_ptr<Call> &call)
{
    // The modules whose form this user may open, as the desktop starts it.
    auto list = std::make_shared<QJsonArray>();
    auto probes = std::make_shared<Probes>();
    probes->left = int(m_options.modules.size());
    // With no modules no outcome would ever come, so the empty list has to be answered here or the
    // call would stay open.
    if (probes->left == 0)
        return answer(*call, jsonResponse(200, QJsonArray()));
    for (const Module &m : m_options.modules) {
        ReportRequest probe;
        probe.module = m.name;
        // m is captured by value, while list and probes are shared by all the callbacks of this
        // call. Entries join the list in the order the outcomes arrive.
        call->job = m_service->serve(probe, call->rights, [this, call, list, probes, m](RunnerPool::Served served) {
            if (probes->take(std::move(served)))
                list->append(QJsonObject{{QStringLiteral("module"), m.name}, {QStringLiteral("caption"), m.caption}});
            if (probes->left > 0)
                return;
            if (const auto &f = probes->failed) {
                HttpResponse r = f->busy ? problem(503, QStringLiteral("busy"), {QStringLiteral("every worker is busy; try again")})
                                         : problem(pageStatus(*f), QLatin1String(reasonName(f->result.reason)), messageTexts(*f));
                // Covers both a busy pool and a failure reason that itself maps to 503.
                if (r.status == 503)
                    r.add("Retry-After", "1");
                return answer(*call, r);
            }
            answer(*call, jsonResponse(200, *list));
        });
    }
}

namespace {

// The refusals of the result come first, then what the interaction was told, in order.
QStringList messageTexts(const RunnerPool::Served &served)
{
    QStringList texts = served.result.refusals;
    for (const RunnerPool::Message &m : served.messages)
        texts << m.text;
    return texts;
}

// The answer to a run: its output, or why there is none, with the status
// the reasons table gives.
HttpResponse runAnswer(const RunnerPool::Served &served, const Offered &offer, const QString &module)
{
    // Busy must be tested before the result, since nothing ran and the result holds no outcome to
    // read.
    if (served.busy) {
        HttpResponse r = problem(503, QStringLiteral("busy"), {QStringLiteral("every worker is busy; try again")});
        r.add("Retry-After", "1");
        return r;
    }
    const ReportResult &result = served.result;
    if (!result.ok()) {
        HttpResponse r = problem(httpStatus(result.reason), QLatin1String(reasonName(result.reason)), messageTexts(served));
        if (result.reason == ReportReason::LimitReached)
            r.add("Retry-After", "5");
        return r;
    }
    const QByteArray &bytes = result.output(offer.output).bytes;
    // These two outputs are JSON objects, so the messages and the noRows flag are added to the
    // object itself. The other outputs go out byte for byte, and their messages are not sent.
    if (offer.output == Output::RowsJson || offer.output == Output::GridJson) {
        QJsonObject o = QJsonDocument::fromJson(bytes).object();
        o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(messageTexts(served)));
        o.insert(QStringLiteral("noRows"), result.noRows);
        return jsonResponse(200, o);
    }
    HttpResponse r;
    r.contentType = offer.type;
    r.body = bytes;
    // Only outputs with a suffix are sent as files to save: module sales with suffix csv gives
    // sales.csv.
    if (offer.suffix)
        r.add("Content-Disposition", "attachment; filename=\"" + module.toLatin1() + '.' + offer.suffix + '"');
    return r;
}

} // namespace

void ReportServer::runApi(const std::shared_ptr<Call> &call, const QString &module)
{
    auto given = RequestParse::runApi(call->request.body, module);
    if (const auto *no = std::get_if<RequestParse::Refusal>(&given))
        return answer(*call, problem(no->status, no->reason, {no->message}));
    // Only the pointer is kept for the callback, so what it points to has to outlive this
    // function; the request beside it is moved out of the parsed result.
    const Offered *offer = std::get<RequestParse::Run>(given).offer;
    ReportRequest request = std::move(std::get<RequestParse::Run>(given).request);
    call->job = m_service->serve(request, call->rights, [this, call, offer, module](RunnerPool::Served served) {
        answer(*call, runAnswer(served, *offer, module));
    });
}

namespace {

// Limited to the sign-in path and given no age, so it ends with the browser session. It carries
// the same random value as the hidden field of the form it is sent with.
QByteArray preCookie(const QByteArray &value, bool secure)
{
    return "rh_pre=" + value + "; Path=/signin; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

// 24 bytes from the system's generator, filled as 6 words of 32 bits, become 32 URL-safe
// characters with no padding. The length must stay a multiple of 4, or the last bytes would be
// left unset.
QByteArray randomText()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// As in runAnswer(), busy takes precedence, because the reason is meaningless when nothing ran.
int pageStatus(const RunnerPool::Served &served)
{
    return served.busy ? 503 : httpStatus(served.result.reason);
}

// A run the form's rules refused: the form is shown again with the message.
bool refusedByForm(ReportReason reason)
{
    return reason == ReportReason::BadCondition || reason == ReportReason::RefusedByReport
           || reason == ReportReason::FormRefused || reason == ReportReason::Usage;
}

using RequestParse::View;

// The view's own query items, for the links that keep it.
Pages::Conditions viewItems(const View &v)
{
    Pages::Conditions items;
    if (v.compare != ComparePeriod::None)
        items.append({QStringLiteral("compare"), v.compareName});
    if (!v.columnNames.isEmpty())
        items.append({QStringLiteral("columns"), v.columnNames.join(u',')});
    if (v.pareto)
        items.append({QStringLiteral("pareto"), QStringLiteral("true")});
    return items;
}

// A GET form replaces the query of its address with its own fields, so conditions that are to
// survive a submit must travel as inputs.
QString hiddenInputs(const Pages::Conditions &items)
{
    QString out;
    for (const auto &[key, value] : items)
        out += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(escaped(key), escaped(value));
    return out;
}

// Names are percent-encoded because they become one segment of a path. Callers still escape the
// result for HTML before putting it in an attribute.
QString moduleHref(const QString &module)
{
    return QStringLiteral("/reports/") + QString::fromLatin1(QUrl::toPercentEncoding(module));
}

} // namespace

// The name must be that of a configured module, as the lookup's result is used directly. English
// readers see the plain caption when a module has no English one.
QString ReportServer::captionOf(const QString &name, const Pages::Words &w) const
{
    const Module *m = module(name);
    return w.english && !m->englishCaption.isEmpty() ? m->englishCaption : m->caption;
}

// The common start of the page requests: module, conditions from the query and the reader's
// language. It wants no output yet; each caller adds its own. lookupPage() is the one that passes
// false for savedConditions.
ReportRequest ReportServer::pageRequest(const Call &call, const QString &module, bool savedConditions) const
{
    ReportRequest request;
    request.module = module;
    request.conditions = Pages::givenConditions(call.request.query);
    request.savedConditions = savedConditions;
    request.language = call.words.english ? MessageCatalogue::Language::English : MessageCatalogue::Language::Chinese;
    return request;
}

void ReportServer::signInPage(const std::shared_ptr<Call> &call)
{
    const HttpRequest &r = call->request;
    const Pages::Words w = call->words;
    const QString asked = Pages::askedLanguage(r);
    // Shows the form with a status and an optional message. Every showing makes a new random value
    // and puts it both in the hidden field and in the cookie, so a form that comes back can be
    // matched to the browser it was given to. The password callback keeps a copy of this lambda,
    // hence the captures by value.
    const auto form = [this, call, w, asked](int status, const QString &said, int retryAfter = 0) {
        const QByteArray pre = randomText();
        HttpResponse p = Pages::page(
            w, w("登录", "Sign in"),
            QStringLiteral("<nav><a href=\"/signin?lang=%7\" lang=\"%8\">%9</a></nav>"
                           "<h1>%1</h1>%2<form method=\"post\" action=\"/signin%6\" class=\"conditions\">"
                           "<input type=\"hidden\" name=\"pre\" value=\"%3\">"
                           "<div class=\"field\"><label for=\"user\">%4</label>"
                           "<input type=\"text\" id=\"user\" name=\"user\" autocomplete=\"username\" required></div>"
                           "<div class=\"field\"><label for=\"password\">%5</label>"
                           "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\"></div>"
                           "<div class=\"actions\"><button>%1</button></div></form>")
                .arg(w("登录", "Sign in"), Pages::said(said.isEmpty() ? QStringList() : QStringList{said}, true),
                     QString::fromLatin1(pre), w("用户", "User"), w("密码", "Password"),
                     asked.isEmpty() ? QString() : QStringLiteral("?lang=") + asked,
                     w.english ? QStringLiteral("zh") : QStringLiteral("en"),
                     w.english ? QStringLiteral("zh-CN") : QStringLiteral("en"),
                     w.english ? QStringLiteral("中文") : QStringLiteral("English")),
            status);
        p.add("Set-Cookie", preCookie(pre, call->request.secure));
        if (retryAfter > 0)
            p.add("Retry-After", QByteArray::number(retryAfter));
        answer(*call, p);
    };
    // Everything but a POST gets the empty form; only a POST goes on to read a user and password.
    if (r.method != "POST")
        return form(200, QString());
    const auto given = RequestParse::signInForm(r, w);
    if (const auto *no = std::get_if<RequestParse::Refusal>(&given))
        return form(no->status, no->message);
    const auto &[user, password] = std::get<RequestParse::SignIn>(given);
    const int life = m_options.settings.serve.sessionSeconds;
    signIn(call, user, password,
           [this, call, form, w, life, asked](int status, const QByteArray &token) {
               if (status < 0)
                   return form(429, w("登录失败次数过多，请 %1 秒后再试。", "Too many failed sign-ins; try again in %1 seconds.")
                                        .arg(-status), -status);
               if (status == 503)
                   return form(503, w("服务器忙，请稍后再试。", "The server is busy; try again shortly."));
               if (status != 200)
                   return form(status, status == 401 ? w("用户或密码错误。", "Wrong user or password.")
                                                     : w("无法读取用户。", "The users cannot be read."));
               // The language the sign-in was chosen in stays the reader's.
               if (Accounts::Signed *s = m_accounts->find(token); s && !asked.isEmpty())
                   s->language = asked;
               HttpResponse r = redirect("/reports");
               r.add("Set-Cookie", sessionCookie(token, call->request.secure, life));
               answer(*call, r);
           });
}

void ReportServer::reportsPage(const std::shared_ptr<Call> &call)
{
    auto shown = std::make_shared<QStringList>();
    auto probes = std::make_shared<Probes>();
    probes->left = int(m_options.modules.size());
    const Pages::Words w = call->words;
    // Makes the page once all outcomes are in. It is a lambda because it runs from two places: at
    // once when there are no modules, and otherwise from the last probe's callback.
    const auto finish = [this, call, shown, probes, w] {
        if (const auto &f = probes->failed) {
            const QStringList said = f->busy ? QStringList{w("服务器忙，请稍后再试。", "The server is busy; try again shortly.")}
                                             : messageTexts(*f);
            HttpResponse r = Pages::page(w, w("报表", "Reports"),
                                         Pages::navigation(w, call->csrf, call->request) + Pages::said(said, true),
                                         pageStatus(*f));
            if (r.status == 503)
                r.add("Retry-After", "1");
            return answer(*call, r);
        }
        const QString list = shown->isEmpty() ? QStringLiteral("<p>%1</p>").arg(w("没有可用的报表。", "No report is open to you."))
                                              : QStringLiteral("<ul>%1</ul>").arg(shown->join(QString()));
        answer(*call, Pages::page(w, w("报表", "Reports"),
                                  Pages::navigation(w, call->csrf, call->request)
                                      + QStringLiteral("<h1>%1</h1>%2").arg(w("可用的报表", "Reports you may open"), list)));
    };
    if (probes->left == 0)
        return finish();
    for (const Module &m : m_options.modules) {
        ReportRequest probe;
        probe.module = m.name;
        // The page counterpart of reportsApi(): the same probes and the same handling of failures,
        // with links in place of JSON. A module left out here must be left out there too.
        call->job = m_service->serve(probe, call->rights, [call, shown, probes, m, w, finish](RunnerPool::Served served) {
            if (probes->take(std::move(served)))
                *shown << QStringLiteral("<li><a href=\"%1\">%2</a> %3</li>")
                              .arg(escaped(moduleHref(m.name)), escaped(m.name),
                                   escaped(w.english && !m.englishCaption.isEmpty() ? m.englishCaption : m.caption));
            if (probes->left == 0)
                finish();
        });
    }
}

// Asks the runner for the form's conditions and no report, so showing the form runs no ranking.
// What the query holds fills the form, which is how links such as the one to change conditions
// bring the reader's entries back.
void ReportServer::formPage(const std::shared_ptr<Call> &call, const QString &module)
{
    ReportRequest request = pageRequest(*call, module, true);
    request.want(Output::Conditions, OutputTarget::memory());
    const Pages::Words w = call->words;
    const QString caption = captionOf(module, call->words);
    call->job = m_service->serve(request, call->rights, [this, call, module, w, caption](RunnerPool::Served served) {
        const QString top = Pages::navigation(w, call->csrf, call->request);
        const QByteArray fields = served.result.output(Output::Conditions).bytes;
        // No fields means that the form never came up, through a busy pool, a missing right or a
        // failure, so only the messages are shown.
        if (fields.isEmpty())
            return answer(*call, Pages::page(w, caption,
                                             top + QStringLiteral("<h1>%1</h1>").arg(escaped(caption))
                                                 + Pages::said(messageTexts(served), true),
                                             pageStatus(served)));
        Pages::ConditionForm form;
        form.module = module;
        form.caption = caption;
        form.fields = QJsonDocument::fromJson(fields).array();
        form.said = messageTexts(served);
        // A refusal that still delivers its fields is shown as a form with messages, under the
        // status of the refusal and not 200.
        form.refused = !served.result.ok();
        answer(*call, Pages::page(w, caption, top + Pages::conditionForm(w, form), served.result.ok() ? 200 : pageStatus(served)));
    });
}

// Runs the report and shows it as a table. The rights decide three things apart from each other:
// MayGrid the kind of table and its options, MayExport the downloads, and MayChart the chart
// formats.
void ReportServer::resultPage(const std::shared_ptr<Call> &call, const QString &module)
{
    const Pages::Words w = call->words;
    const View view = RequestParse::view(call->request.query);
    ReportRequest request = pageRequest(*call, module, true);
    const Pages::Conditions conditions = request.conditions;
    const QString caption = captionOf(module, call->words);
    const QString top = Pages::navigation(w, call->csrf, call->request) + QStringLiteral("<h1>%1</h1>").arg(escaped(caption));
    // Caught before a runner is taken, since a bad choice in the address needs no run to be
    // refused.
    if (!view.ok)
        return answer(*call, Pages::page(w, caption,
                                         top + Pages::said({w("比较或栏的选择无效。", "The comparison or column choice is not valid.")}, true),
                                         400));
    // The grid as the window shows it, where the user has the grid; else the
    // report's rows as its preview shows them.
    const UserRights &may = call->rights;
    const bool grid = may.may(UserRights::MayGrid);
    request.want(grid ? Output::GridJson : Output::RowsJson, OutputTarget::memory());
    // Wanted along with the table so that a run refused by the form's rules can show the form
    // again without a second request.
    request.want(Output::Conditions, OutputTarget::memory());
    // The comparison and the share columns belong to the grid; for plain rows they are left at
    // their defaults even when the address names them.
    if (grid) {
        request.compare = view.compare;
        request.gridShare = view.columns;
    }
    call->job = m_service->serve(request, call->rights, [this, call, module, w, caption, top, conditions, grid,
                                                         view](RunnerPool::Served served) {
        // Leads back to the form with the same conditions in its query. The view's choices are not
        // among them.
        const QString back = QStringLiteral("<p><a href=\"%1?%2\">%3</a></p>")
                                 .arg(escaped(moduleHref(module)), escaped(Pages::queryOf(conditions)),
                                      w("修改条件", "Change the conditions"));
        if (!served.result.ok()) {
            const QByteArray fields = served.result.output(Output::Conditions).bytes;
            // All three must hold: something ran, the reason is one the reader can mend, and the
            // runner sent the fields. Otherwise the messages are shown with the link back.
            if (!served.busy && refusedByForm(served.result.reason) && !fields.isEmpty()) {
                // As the desktop form: the message, and the conditions as given to mend.
                Pages::ConditionForm form;
                form.module = module;
                form.caption = caption;
                form.fields = QJsonDocument::fromJson(fields).array();
                form.said = messageTexts(served);
                form.refused = true;
                return answer(*call, Pages::page(w, caption, Pages::navigation(w, call->csrf, call->request)
                                                                 + Pages::conditionForm(w, form),
                                                 pageStatus(served)));
            }
            return answer(*call, Pages::page(w, caption, top + Pages::said(messageTexts(served), true) + back, pageStatus(served)));
        }
        const QJsonObject o = QJsonDocument::fromJson(served.result.output(grid ? Output::GridJson : Output::RowsJson).bytes).object();
        const UserRights &may = call->rights;
        const bool exported = may.may(UserRights::MayExport);
        const bool chart = may.may(UserRights::MayChart);
        const Pages::Conditions kept = viewItems(view);

        // The grid window's choices: the comparison, the share columns, the
        // chart's Pareto view.
        QString options;
        if (grid) {
            // The empty value stands for no comparison and is selected when the view names none;
            // the other options are selected when their value equals the view's name.
            const auto option = [&](const char *value, const QString &label) {
                return QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(QLatin1String(value),
                         view.compareName == QLatin1String(value) || (!*value && view.compareName.isEmpty())
                             ? QStringLiteral(" selected") : QString(),
                         label);
            };
            const auto box = [&](const char *name, const char *value, bool on, const QString &label) {
                return QStringLiteral("<label><input type=\"checkbox\" name=\"%1\" value=\"%2\"%3>%4</label>")
                    .arg(QLatin1String(name), QLatin1String(value), on ? QStringLiteral(" checked") : QString(), label);
            };
            options = QStringLiteral("<form class=\"options\" method=\"get\" action=\"%1/result\">%2"
                                     "<label>%3 <select name=\"compare\">%4%5%6</select></label>%7%8%9%10"
                                     "<button type=\"submit\">%11</button></form>")
                          .arg(escaped(moduleHref(module)), hiddenInputs(conditions), w("比较", "Compare with"),
                               option("", w("不比较", "nothing")), option("previous", w("上一期", "the previous period")),
                               option("year", w("去年同期", "the same months a year earlier")),
                               box("columns", "share", view.columns.cumulative, w("累计占比", "Cumulative share")),
                               box("columns", "class", view.columns.abcClass, w("ABC 分类", "ABC class")),
                               box("columns", "others", view.columns.others, w("其他合计", "Others row")),
                               chart ? box("pareto", "true", view.pareto, w("帕累托图", "Pareto chart")) : QString())
                          .arg(w("显示", "Show"));
        }

        // Each download offered only with the right its window's button needs.
        QStringList links;
        // Puts output first, then the conditions, then the view's choices, so the file matches the
        // table on screen: output=pdf, the conditions, compare=previous.
        const auto link = [&](const char *output, const QString &label) {
            Pages::Conditions q = conditions;
            q.prepend({QStringLiteral("output"), QLatin1String(output)});
            q.append(kept);
            links << QStringLiteral("<a class=\"%1\" href=\"%2/download?%3\">%4</a>")
                         .arg(QLatin1String(output), escaped(moduleHref(module)), escaped(Pages::queryOf(q)), label);
        };
        if (exported)
            link("pdf", QStringLiteral("PDF"));
        // The rights combine: a user with MayExport and MayChart but not MayGrid is offered PDF,
        // PNG and SVG, but neither XLSX nor CSV.
        if (exported && grid) {
            link("xlsx", QStringLiteral("XLSX"));
            link("csv", QStringLiteral("CSV"));
        }
        if (exported && chart) {
            link("png", QStringLiteral("PNG"));
            link("svg", QStringLiteral("SVG"));
        }
        const QString downloads = links.isEmpty() ? QString()
                                                  : QStringLiteral("<p class=\"downloads\">%1 %2</p>").arg(w("下载：", "Download:"), links.join(u' '));
        const auto linesHref = [&](const QString &key) {
            Pages::Conditions q = conditions;
            q.append({QStringLiteral("lines"), key});
            return moduleHref(module) + QStringLiteral("/lines?") + Pages::queryOf(q);
        };
        // Only the grid gets links from its rows to the lines behind them; for plain rows an empty
        // function is passed, which stands for no links.
        const QString table = Pages::rowsTable(w, o, grid ? std::function<QString(const QString &)>(linesHref)
                                                           : std::function<QString(const QString &)>());
        answer(*call, Pages::page(w, caption,
                                  top + Pages::titleLines(o) + Pages::said(messageTexts(served), false) + back + options
                                      + downloads + table));
    });
}

// Shows the lines behind one salesperson's row in the ranking. The code comes in the "lines" item
// that linesHref in resultPage() adds to the conditions.
void ReportServer::linesPage(const std::shared_ptr<Call> &call, const QString &module)
{
    const Pages::Words w = call->words;
    ReportRequest request = pageRequest(*call, module, true);
    const Pages::Conditions conditions = request.conditions;
    request.linesSalesperson = call->request.query.queryItemValue(QStringLiteral("lines"), QUrl::FullyDecoded);
    const QString caption = captionOf(module, call->words);
    const QString top = Pages::navigation(w, call->csrf, call->request) + QStringLiteral("<h1>%1</h1>").arg(escaped(caption));
    const QString back = QStringLiteral("<p><a href=\"%1/result?%2\">%3</a></p>")
                             .arg(escaped(moduleHref(module)), escaped(Pages::queryOf(conditions)), w("返回排行", "Back to the ranking"));
    // Refused before a runner is asked: an empty code names nobody, so there would be no lines to
    // fetch.
    if (request.linesSalesperson.isEmpty())
        return answer(*call, Pages::page(w, caption, top + Pages::said({w("没有指定业务员。", "No salesperson was named.")}, true) + back, 400));
    request.want(Output::LinesJson, OutputTarget::memory());
    call->job = m_service->serve(request, call->rights, [this, call, module, w, caption, top, back, conditions,
                                                         code = request.linesSalesperson](RunnerPool::Served served) {
        if (!served.result.ok())
            return answer(*call, Pages::page(w, caption, top + Pages::said(messageTexts(served), true) + back, pageStatus(served)));
        const QJsonObject o = QJsonDocument::fromJson(served.result.output(Output::LinesJson).bytes).object();
        QStringList links;
        if (call->rights.may(UserRights::MayExport))
            for (const auto &[output, label] : {std::pair{"lines-csv", "CSV"}, std::pair{"lines-xlsx", "XLSX"}}) {
                // The code is added again after the conditions, because downloadPage() reads it
                // from "lines" to know whose lines to write.
                Pages::Conditions q = conditions;
                q.prepend({QStringLiteral("output"), QLatin1String(output)});
                q.append({QStringLiteral("lines"), code});
                links << QStringLiteral("<a class=\"%1\" href=\"%2/download?%3\">%4</a>")
                             .arg(QLatin1String(output), escaped(moduleHref(module)), escaped(Pages::queryOf(q)), QLatin1String(label));
            }
        const QString downloads = links.isEmpty() ? QString()
                                                  : QStringLiteral("<p class=\"downloads\">%1 %2</p>").arg(w("下载：", "Download:"), links.join(u' '));
        answer(*call, Pages::page(w, caption,
                                  top + Pages::titleLines(o) + Pages::said(messageTexts(served), false) + back + downloads
                                      + Pages::rowsTable(w, o)));
    });
}

// Lists the codes that a field of the form accepts, as JSON or as a page of links. Choosing a link
// goes back to the form with the code filled in and the other conditions kept, so the page needs
// no script.
void ReportServer::lookupPage(const std::shared_ptr<Call> &call, const QString &module)
{
    const Pages::Words w = call->words;
    const RequestParse::Lookup asked = RequestParse::lookup(call->request.query);
    const bool asJson = asked.json;
    // These references lead into the local asked; the callback captures copies of what they name,
    // so it does not depend on this function's frame.
    const QString &control = asked.control;
    const QString &fieldKey = asked.fieldKey;
    const QString &search = asked.search;
    const Pages::Conditions &conditions = asked.conditions;
    ReportRequest request = pageRequest(*call, module, false);
    // Only the form's conditions travel on; a lookup needs none of them.
    request.conditions.clear();
    request.lookupControl = control;
    request.want(Output::Lookup, OutputTarget::memory());
    const QString caption = captionOf(module, call->words);
    call->job = m_service->serve(request, call->rights, [this, call, module, w, caption, control, fieldKey, search, conditions,
                                                         asJson](RunnerPool::Served served) {
        if (!served.result.ok()) {
            if (asJson)
                return answer(*call, problem(pageStatus(served), QLatin1String(reasonName(served.result.reason)), messageTexts(served)));
            return answer(*call, Pages::page(w, caption,
                                             Pages::navigation(w, call->csrf, call->request)
                                                 + Pages::said(messageTexts(served), true),
                                             pageStatus(served)));
        }
        const QJsonObject o = QJsonDocument::fromJson(served.result.output(Output::Lookup).bytes).object();
        // The first rows that hold the search in their code or name.
        constexpr int Most = 50;
        QList<std::pair<QString, QString>> found;
        for (const QJsonValue &row : o.value(QStringLiteral("rows")).toArray()) {
            const QString code = row.toArray().at(0).toString();
            const QString name = row.toArray().at(1).toString();
            // An empty search matches every row. Otherwise a part of the code or of the name is
            // enough, in either case of letters.
            if (search.isEmpty() || code.contains(search, Qt::CaseInsensitive) || name.contains(search, Qt::CaseInsensitive))
                found.append({code, name});
            // Tested after each row, so the loop ends with the fiftieth match and the rest of a
            // long list is not read.
            if (found.size() == Most)
                break;
        }
        if (asJson) {
            QJsonArray rows;
            for (const auto &[code, name] : found)
                rows.append(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}});
            return answer(*call, jsonResponse(200, rows));
        }
        QString items;
        for (const auto &[code, name] : found) {
            Pages::Conditions q;
            // Tells whether the field was already among the conditions. With region=N and dept=1,
            // choosing 7 for dept gives region=N and dept=7; without a dept item, dept=7 is added
            // at the end.
            bool set = false;
            for (const auto &[key, value] : conditions) {
                // Compared without regard to case, so a key typed differently in the address is
                // replaced and does not end up beside a second one.
                if (key.compare(fieldKey, Qt::CaseInsensitive) == 0) {
                    q.append({key, code});
                    set = true;
                } else {
                    q.append({key, value});
                }
            }
            if (!set)
                q.append({fieldKey, code});
            items += QStringLiteral("<li><a href=\"%1?%2\">%3</a> %4</li>")
                         .arg(escaped(moduleHref(module)), escaped(Pages::queryOf(q)), escaped(code), escaped(name));
        }
        Pages::Conditions kept = conditions;
        // The control has to go along with the search form's hidden fields, or the next search
        // would not know which list to look in.
        kept.append({QStringLiteral("control"), control});
        const QString title = o.value(QStringLiteral("title")).toString();
        answer(*call, Pages::page(
                          w, title,
                          Pages::navigation(w, call->csrf, call->request)
                              + QStringLiteral("<h1>%1</h1><form class=\"options\" method=\"get\" action=\"%2/lookup\">%3"
                                               "<label>%4 <input type=\"search\" name=\"q\" value=\"%5\"></label>"
                                               "<button type=\"submit\">%6</button></form>%7<p><a href=\"%2?%8\">%9</a></p>")
                                    .arg(escaped(title), escaped(moduleHref(module)), hiddenInputs(kept),
                                         w("查找", "Search"), escaped(search), w("查找", "Search"),
                                         found.isEmpty() ? Pages::said({w("没有相符的。", "Nothing matches.")}, false)
                                                         : QStringLiteral("<ul class=\"lookup\">%1</ul>").arg(items),
                                         escaped(Pages::queryOf(conditions)), w("返回条件", "Back to the conditions"))));
    });
}

// Sends one output as a file. It serves the links of both resultPage() and linesPage(), and it
// runs the report anew with the conditions and view from the address, since no earlier result is
// kept.
void ReportServer::downloadPage(const std::shared_ptr<Call> &call, const QString &module)
{
    const Offered *offer = RequestParse::offered(call->request.query.queryItemValue(QStringLiteral("output")));
    // Outputs without a suffix, such as those meant for the API alone, are refused like unknown
    // names. Errors here are JSON, not pages.
    if (!offer || !offer->suffix)
        return answer(*call, problem(404, QStringLiteral("not-found"), {QStringLiteral("no such download")}));
    const View view = RequestParse::view(call->request.query);
    if (!view.ok)
        return answer(*call, problem(400, QStringLiteral("usage"), {QStringLiteral("compare or columns not valid")}));
    ReportRequest request = pageRequest(*call, module, true);
    // Empty for the downloads of a ranking, and the salesperson's code for those of the lines
    // page.
    request.linesSalesperson = call->request.query.queryItemValue(QStringLiteral("lines"), QUrl::FullyDecoded);
    request.compare = view.compare;
    request.gridShare = view.columns;
    request.chartPareto = view.pareto;
    request.want(offer->output, OutputTarget::memory());
    call->job = m_service->serve(request, call->rights, [this, call, offer, module](RunnerPool::Served served) {
        answer(*call, runAnswer(served, *offer, module));
    });
}
