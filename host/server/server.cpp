#include "server/server.h"

#include "core/messages.h"
#include "core/utils.h"
#include "server/accounts.h"
#include "server/httpfront.h"
#include "server/runners.h"
#include "server/workerpool.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

using Output = ReportRequest::Output;

const char *reasonName(ReportReason reason)
{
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

// The outputs the API and the pages offer, by the name they are asked by.
struct Offered
{
    const char *name;
    Output output;
    const char *type;
    const char *suffix;   // a file's, for a download; null: shown, not downloaded
};
constexpr Offered Offers[] = {
    {"rows", Output::RowsJson, "application/json", nullptr},
    {"grid", Output::GridJson, "application/json", nullptr},
    {"conditions", Output::Conditions, "application/json", nullptr},
    {"sql", Output::Statement, "text/plain; charset=utf-8", nullptr},
    {"pdf", Output::Pdf, "application/pdf", "pdf"},
    {"xlsx", Output::GridXlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"csv", Output::GridCsv, "text/csv; charset=utf-8", "csv"},
    {"data-csv", Output::DataCsv, "text/csv; charset=utf-8", "csv"},
    {"png", Output::ChartPng, "image/png", "png"},
    {"svg", Output::ChartSvg, "image/svg+xml", "svg"},
    {"lines-csv", Output::LinesCsv, "text/csv; charset=utf-8", "csv"},
    {"lines-xlsx", Output::LinesXlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
};

const Offered *offered(const QString &name)
{
    for (const Offered &o : Offers)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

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

HttpResponse problem(int status, const QString &reason, const QStringList &messages)
{
    return jsonResponse(status, QJsonObject{{QStringLiteral("reason"), reason},
                                            {QStringLiteral("messages"), QJsonArray::fromStringList(messages)}});
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QByteArray cookieValue(const HttpRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(name + '='))
                return p.mid(name.size() + 1);
        }
    }
    return QByteArray();
}

QUrlQuery formBody(const HttpRequest &request)
{
    // application/x-www-form-urlencoded: '+' is a blank there.
    return QUrlQuery(QString::fromUtf8(QByteArray(request.body).replace('+', ' ')));
}

QString formValue(const QUrlQuery &form, const QString &key)
{
    return form.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// One request while it is served: what the access log says of it.
class ReportServer::Call
{
public:
    HttpRequest request;
    QElapsedTimer took;
    QString user;   // who it was served for, once known
    QByteArray token;
    Accounts::Signed *session = nullptr;   // valid only while the call is handled synchronously
    UserRights rights = UserRights::nobody();
    QByteArray csrf;
    bool viaCookie = false;
    bool answered = false;
    std::shared_ptr<RunnerPool::Job> job;
};

ReportServer::ReportServer(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    const ServeSettings &s = m_options.settings.serve;
    m_pool = std::make_unique<WorkerPool>(m_options.database, m_options.workers, s.queueLength);
    m_service = std::make_unique<RunnerPool>(m_options.runnerProgram, m_options.runnerArguments, m_options.workers,
                                             s.queueLength);
    m_accounts = std::make_unique<Accounts>(s);
    HttpFront::Limits limits;
    limits.maxRequestBytes = s.maxRequestBytes;
    limits.requestSeconds = s.requestSeconds;
    m_front = std::make_unique<HttpFront>(limits, [this](const HttpRequest &r) { handle(r); });
    connect(m_front.get(), &HttpFront::gone, this, [this](quint64 id) {
        const std::shared_ptr<Call> call = m_calls.take(id);
        if (!call)
            return;
        if (call->job)
            m_service->cancel(call->job);
        std::fprintf(m_options.accessLog, "%s %s %s %s gone %lld ms\n",
                     qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
                     qPrintable(call->user.isEmpty() ? QStringLiteral("-") : call->user), call->request.method.constData(),
                     qPrintable(visibleControls(call->request.path.left(200))), qint64(call->took.elapsed()));
        std::fflush(m_options.accessLog);
    });
}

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
    if (!m_service->start(error))
        return false;
    return m_front->listen(m_options.address, m_options.port, m_options.tls ? &*m_options.tls : nullptr, error);
}

quint16 ReportServer::port() const
{
    return m_front->port();
}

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
    m_calls.insert(request.id, call);
    route(call);
}

void ReportServer::answer(Call &call, HttpResponse response)
{
    if (call.answered)
        return;
    call.answered = true;
    m_calls.remove(call.request.id);
    // Only this server's own pages, scripts and pictures; never in a frame.
    response.add("Content-Security-Policy",
                 "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'; object-src 'none'")
        .add("X-Content-Type-Options", "nosniff")
        .add("X-Frame-Options", "DENY")
        .add("Referrer-Policy", "no-referrer")
        .add("Cache-Control", "no-store");
    if (call.request.secure)
        response.add("Strict-Transport-Security", "max-age=31536000");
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

// The pages' own words, Chinese first as the desktop, English by the
// browser's Accept-Language (or ?lang=en).
struct Words
{
    bool english;
    QString operator()(const char *zh, const char *en) const { return QString::fromUtf8(english ? en : zh); }
};

Words wordsFor(const HttpRequest &request)
{
    const QString asked = request.query.queryItemValue(QStringLiteral("lang"));
    if (asked == QLatin1String("en") || asked == QLatin1String("zh"))
        return {asked == QLatin1String("en")};
    // The first language the browser names decides.
    const QByteArray accept = request.header("Accept-Language").trimmed().toLower();
    return {accept.startsWith("en")};
}

const char *const PageStyle =
    "body{font-family:sans-serif;margin:0 auto;max-width:1300px;padding:8px}"
    "table{border-collapse:collapse;width:100%;font-size:14px}"
    "th,td{border:1px solid #bbb;padding:2px 6px}td.n{text-align:right}"
    ".neg{color:#c00}.pos{color:#060}.wrap{overflow-x:auto}"
    "label{display:block;margin:6px 0}input{max-width:100%}"
    "nav a{margin-right:1em}@media(max-width:600px){body{padding:4px}table{font-size:12px}}";

HttpResponse page(const Words &w, const QString &title, const QString &body)
{
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    r.body = (QStringLiteral("<!DOCTYPE html><html lang=\"%1\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                             "<title>%2</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>%3</body></html>")
                  .arg(w.english ? QStringLiteral("en") : QStringLiteral("zh-CN"), escaped(title), body))
                 .toUtf8();
    return r;
}

HttpResponse redirect(const QByteArray &to)
{
    HttpResponse r;
    r.status = 303;
    r.add("Location", to);
    return r;
}

QByteArray sessionCookie(const QByteArray &token, bool secure, int maxAge)
{
    return "rh_session=" + token + "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "")
           + "; Max-Age=" + QByteArray::number(maxAge);
}

} // namespace

void ReportServer::route(const std::shared_ptr<Call> &call)
{
    const HttpRequest &r = call->request;
    const QString path = r.path;
    const QByteArray method = r.method == "HEAD" ? QByteArray("GET") : r.method;
    const bool api = path.startsWith(QLatin1String("/api/"));
    const Words w = wordsFor(r);
    const auto refuse = [&](int status, const QString &reason, const QString &text) {
        if (api)
            return answer(*call, problem(status, reason, {text}));
        answer(*call, [&] {
            HttpResponse p = page(w, text, QStringLiteral("<p>%1</p><p><a href=\"/\">%2</a></p>")
                                               .arg(escaped(text), w("返回", "Back")));
            p.status = status;
            return p;
        }());
    };

    // Who asks: a bearer token (the API's), else the session cookie.
    const QByteArray authorization = r.header("Authorization");
    if (authorization.startsWith("Bearer ")) {
        call->token = authorization.mid(7).trimmed();
    } else {
        call->token = cookieValue(r, "rh_session");
        call->viaCookie = !call->token.isEmpty();
    }
    if (Accounts::Signed *s = m_accounts->find(call->token)) {
        call->session = s;
        call->rights = s->user;
        call->csrf = s->csrf;
        call->user = s->user.userId();
    }
    const bool changing = method != "GET";
    // A browser sends the cookie by itself; what changes anything must also
    // carry the token only this server's pages know.
    const auto csrfOk = [&] {
        if (!call->viaCookie)
            return true;
        QByteArray given = r.header("X-CSRF-Token");
        if (given.isEmpty())
            given = formValue(formBody(r), QStringLiteral("csrf")).toUtf8();
        return Accounts::sameSecret(given, call->csrf);
    };

    if (path == QLatin1String("/style.css") && method == "GET") {
        HttpResponse css;
        css.contentType = "text/css; charset=utf-8";
        css.body = PageStyle;
        return answer(*call, css);
    }
    if (path == QLatin1String("/api/v1/session")) {
        if (method == "POST")
            return signInApi(call);
        if (method == "DELETE") {
            if (!call->session)
                return refuse(401, QStringLiteral("no-session"), QStringLiteral("not signed in"));
            if (!csrfOk())
                return refuse(403, QStringLiteral("csrf"), QStringLiteral("the CSRF token is missing or wrong"));
            m_accounts->close(call->token);
            HttpResponse done;
            done.status = 204;
            done.add("Set-Cookie", sessionCookie("", r.secure, 0));
            return answer(*call, done);
        }
        return refuse(405, QStringLiteral("method"), QStringLiteral("method not allowed"));
    }
    if (path == QLatin1String("/signin")) {
        if (method == "GET" || method == "POST")
            return signInPage(call);
        return refuse(405, QStringLiteral("method"), QStringLiteral("method not allowed"));
    }
    if (!call->session) {
        if (api)
            return refuse(401, QStringLiteral("no-session"), QStringLiteral("not signed in, or the session has ended"));
        return answer(*call, redirect("/signin"));
    }
    if (changing && !csrfOk())
        return refuse(403, QStringLiteral("csrf"), QStringLiteral("the CSRF token is missing or wrong"));

    if (path == QLatin1String("/") && method == "GET")
        return answer(*call, redirect("/reports"));
    if (path == QLatin1String("/signout") && method == "POST") {
        m_accounts->close(call->token);
        HttpResponse out = redirect("/signin");
        out.add("Set-Cookie", sessionCookie("", r.secure, 0));
        return answer(*call, out);
    }
    if (path == QLatin1String("/api/v1/reports") && method == "GET")
        return reportsApi(call);
    if (path == QLatin1String("/reports") && method == "GET")
        return reportsPage(call);
    const QStringList parts = path.split(u'/');
    // "", "api", "v1", "reports", MODULE, "run"
    if (parts.size() == 6 && path.startsWith(QLatin1String("/api/v1/reports/")) && parts.at(5) == QLatin1String("run")) {
        if (method != "POST")
            return refuse(405, QStringLiteral("method"), QStringLiteral("method not allowed"));
        if (!module(parts.at(4)))
            return refuse(404, QStringLiteral("no-such-report"), QStringLiteral("no such report"));
        return runApi(call, parts.at(4));
    }
    // "", "reports", MODULE[, "result" | "download"]
    if (parts.size() >= 3 && parts.size() <= 4 && parts.at(1) == QLatin1String("reports") && method == "GET") {
        if (!module(parts.at(2)))
            return refuse(404, QStringLiteral("no-such-report"), w("没有这个报表", "No such report"));
        if (parts.size() == 3)
            return formPage(call, parts.at(2));
        if (parts.at(3) == QLatin1String("result"))
            return resultPage(call, parts.at(2));
        if (parts.at(3) == QLatin1String("download"))
            return downloadPage(call, parts.at(2));
    }
    refuse(404, QStringLiteral("not-found"), w("没有这个页面", "Not found"));
}

void ReportServer::signIn(const std::shared_ptr<Call> &call, const QString &user, const QString &password,
                          const std::function<void(int, const QByteArray &)> &then)
{
    const QHostAddress peer = call->request.peer;
    if (const int wait = m_accounts->waitSeconds(user, peer); wait > 0) {
        then(-wait, QByteArray());
        return;
    }
    struct Out
    {
        Accounts::Check check = Accounts::Check::DatabaseFailed;
        UserRights rights = UserRights::nobody();
    };
    auto out = std::make_shared<Out>();
    const int maxIterations = m_options.settings.maxPasswordIterations;
    auto ticket = m_pool->submit(
        [user, password, maxIterations, out](CompanyDb *db, const QString &, const WorkerPool::Ticket &) {
            QString problem;
            if (db)
                out->check = Accounts::check(*db, user, password, maxIterations, &out->rights, &problem);
        },
        this,
        [this, call, user, peer, out, then] {
            if (!m_calls.contains(call->request.id))
                return;
            if (out->check == Accounts::Check::DatabaseFailed)
                return then(502, QByteArray());
            if (out->check == Accounts::Check::Refused) {
                m_accounts->failed(user, peer);
                return then(401, QByteArray());
            }
            m_accounts->succeeded(user, peer);
            QByteArray token;
            Accounts::Signed &s = m_accounts->open(out->rights, &token);
            call->user = s.user.userId();
            call->csrf = s.csrf;
            then(200, token);
        });
    if (!ticket)
        then(503, QByteArray());
}

void ReportServer::signInApi(const std::shared_ptr<Call> &call)
{
    QJsonParseError error;
    const QJsonDocument given = QJsonDocument::fromJson(call->request.body, &error);
    const QString user = given.object().value(QStringLiteral("user")).toString();
    const QString password = given.object().value(QStringLiteral("password")).toString();
    if (error.error != QJsonParseError::NoError || !given.isObject() || user.isEmpty() || user.size() > 200
        || user.contains(QChar(0)))
        return answer(*call, problem(400, QStringLiteral("usage"), {QStringLiteral("give {\"user\": ..., \"password\": ...}")}));
    const int life = m_options.settings.serve.sessionSeconds;
    signIn(call, user, password, [this, call, life](int status, const QByteArray &token) {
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

void ReportServer::reportsApi(const std::shared_ptr<Call> &call)
{
    // The modules whose form this user may open, as the desktop starts it.
    auto list = std::make_shared<QJsonArray>();
    auto left = std::make_shared<int>(int(m_options.modules.size()));
    if (*left == 0)
        return answer(*call, jsonResponse(200, QJsonArray()));
    for (const Module &m : m_options.modules) {
        ReportRequest probe;
        probe.module = m.name;
        call->job = m_service->serve(probe, call->rights, [this, call, list, left, m](RunnerPool::Served served) {
            if (served.result.ok())
                list->append(QJsonObject{{QStringLiteral("module"), m.name}, {QStringLiteral("caption"), m.caption}});
            if (--*left == 0)
                answer(*call, jsonResponse(200, *list));
        });
    }
}

namespace {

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
    if (offer.output == Output::RowsJson || offer.output == Output::GridJson) {
        QJsonObject o = QJsonDocument::fromJson(bytes).object();
        o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(messageTexts(served)));
        o.insert(QStringLiteral("noRows"), result.noRows);
        return jsonResponse(200, o);
    }
    HttpResponse r;
    r.contentType = offer.type;
    r.body = bytes;
    if (offer.suffix)
        r.add("Content-Disposition", "attachment; filename=\"" + module.toLatin1() + '.' + offer.suffix + '"');
    return r;
}

} // namespace

void ReportServer::runApi(const std::shared_ptr<Call> &call, const QString &module)
{
    QJsonParseError error;
    const QJsonDocument given = QJsonDocument::fromJson(call->request.body, &error);
    const auto usage = [&](const QString &why) { answer(*call, problem(400, QStringLiteral("usage"), {why})); };
    if (error.error != QJsonParseError::NoError || !given.isObject())
        return usage(QStringLiteral("the body is no JSON object"));
    const QJsonObject o = given.object();
    const Offered *offer = offered(o.value(QStringLiteral("output")).toString(QStringLiteral("rows")));
    if (!offer) {
        QStringList names;
        for (const Offered &of : Offers)
            names << QLatin1String(of.name);
        return usage(QStringLiteral("output is one of ") + names.join(QStringLiteral(", ")));
    }
    if (o.contains(QStringLiteral("compare")))
        return usage(QStringLiteral("compare is not offered by this server"));
    ReportRequest request;
    request.module = module;
    const QJsonObject conditions = o.value(QStringLiteral("conditions")).toObject();
    for (auto it = conditions.constBegin(); it != conditions.constEnd(); ++it) {
        const QJsonValue v = it.value();
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isBool())
            text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (v.isDouble())
            text = QString::number(v.toDouble(), 'g', 17);
        else
            return usage(QStringLiteral("a condition's value is a text, a number or true/false"));
        request.set(it.key(), text);
    }
    if (offer->output == Output::LinesCsv || offer->output == Output::LinesXlsx) {
        request.linesSalesperson = o.value(QStringLiteral("lines")).toString();
        if (request.linesSalesperson.isEmpty())
            return usage(QStringLiteral("lines-csv and lines-xlsx need \"lines\": the salesperson's code"));
    }
    if (o.contains(QStringLiteral("gridColumns"))) {
        QString bad;
        const auto columns = GridShareColumns::parse(o.value(QStringLiteral("gridColumns")).toString(), &bad);
        if (!columns)
            return usage(QStringLiteral("gridColumns: %1 is none of %2")
                             .arg(givenTextExcerpt(bad), GridShareColumns::names().join(QStringLiteral(", "))));
        request.gridShare = *columns;
    }
    request.chartPareto = o.value(QStringLiteral("pareto")).toBool();
    request.want(offer->output, OutputTarget::memory());
    call->job = m_service->serve(request, call->rights, [this, call, offer, module](RunnerPool::Served served) {
        answer(*call, runAnswer(served, *offer, module));
    });
}

namespace {

QByteArray preCookie(const QByteArray &value, bool secure)
{
    return "rh_pre=" + value + "; Path=/signin; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

QByteArray randomText()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The conditions a page was given: every query item but the page's own.
QList<std::pair<QString, QString>> givenConditions(const QUrlQuery &query)
{
    QList<std::pair<QString, QString>> conditions;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key != QLatin1String("lang") && key != QLatin1String("output") && key != QLatin1String("lines"))
            conditions.append({key, value});
    return conditions;
}

QString conditionQuery(const QList<std::pair<QString, QString>> &conditions)
{
    QUrlQuery q;
    for (const auto &[key, value] : conditions)
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return q.toString(QUrl::FullyEncoded);
}

QString navigation(const Words &w, const QByteArray &csrf)
{
    return QStringLiteral("<nav><a href=\"/reports\">%1</a><a href=\"?lang=zh\">中文</a><a href=\"?lang=en\">English</a>"
                          "<form method=\"post\" action=\"/signout\" style=\"display:inline\">"
                          "<input type=\"hidden\" name=\"csrf\" value=\"%2\"><button>%3</button></form></nav>")
        .arg(w("报表", "Reports"), QString::fromLatin1(csrf), w("登出", "Sign out"));
}

} // namespace

void ReportServer::signInPage(const std::shared_ptr<Call> &call)
{
    const HttpRequest &r = call->request;
    const Words w = wordsFor(r);
    const auto form = [this, call, w](int status, const QString &said) {
        const QByteArray pre = randomText();
        HttpResponse p = page(w, w("登录", "Sign in"),
                              QStringLiteral("<h1>%1</h1>%2<form method=\"post\" action=\"/signin%6\">"
                                             "<input type=\"hidden\" name=\"pre\" value=\"%3\">"
                                             "<label>%4 <input name=\"user\" autocomplete=\"username\" required></label>"
                                             "<label>%5 <input name=\"password\" type=\"password\" autocomplete=\"current-password\"></label>"
                                             "<button>%1</button></form>")
                                  .arg(w("登录", "Sign in"),
                                       said.isEmpty() ? QString() : QStringLiteral("<p role=\"alert\">%1</p>").arg(escaped(said)),
                                       QString::fromLatin1(pre), w("用户", "User"), w("密码", "Password"),
                                       w.english ? QStringLiteral("?lang=en") : QString()));
        p.status = status;
        p.add("Set-Cookie", preCookie(pre, call->request.secure));
        answer(*call, p);
    };
    if (r.method != "POST")
        return form(200, QString());
    const QUrlQuery given = formBody(r);
    // The form's own token, against a sign-in posted from elsewhere.
    const QByteArray pre = formValue(given, QStringLiteral("pre")).toUtf8();
    if (pre.isEmpty() || !Accounts::sameSecret(pre, cookieValue(r, "rh_pre")))
        return form(403, w("登录表单已过期，请再试一次。", "The sign-in form had expired; please try again."));
    const QString user = formValue(given, QStringLiteral("user"));
    if (user.isEmpty() || user.size() > 200 || user.contains(QChar(0)))
        return form(401, w("用户或密码错误。", "Wrong user or password."));
    const int life = m_options.settings.serve.sessionSeconds;
    signIn(call, user, formValue(given, QStringLiteral("password")), [this, call, form, w, life](int status, const QByteArray &token) {
        if (status < 0)
            return form(429, w("登录失败次数过多，请 %1 秒后再试。", "Too many failed sign-ins; try again in %1 seconds.").arg(-status));
        if (status == 503)
            return form(503, w("服务器忙，请稍后再试。", "The server is busy; try again shortly."));
        if (status != 200)
            return form(status, status == 401 ? w("用户或密码错误。", "Wrong user or password.")
                                              : w("无法读取用户。", "The users cannot be read."));
        HttpResponse r = redirect(w.english ? "/reports?lang=en" : "/reports");
        r.add("Set-Cookie", sessionCookie(token, call->request.secure, life));
        answer(*call, r);
    });
}

void ReportServer::reportsPage(const std::shared_ptr<Call> &call)
{
    auto shown = std::make_shared<QStringList>();
    auto left = std::make_shared<int>(int(m_options.modules.size()));
    const Words w = wordsFor(call->request);
    const auto finish = [this, call, shown, w] {
        answer(*call, page(w, w("报表", "Reports"),
                           navigation(w, call->csrf) + QStringLiteral("<h1>%1</h1><ul>%2</ul>")
                                                          .arg(w("可用的报表", "Reports you may open"), shown->join(QString()))));
    };
    if (*left == 0)
        return finish();
    for (const Module &m : m_options.modules) {
        ReportRequest probe;
        probe.module = m.name;
        call->job = m_service->serve(probe, call->rights, [call, shown, left, m, w, finish](RunnerPool::Served served) {
            if (served.result.ok())
                *shown << QStringLiteral("<li><a href=\"/reports/%1%4\">%2</a> %3</li>")
                              .arg(escaped(m.name), escaped(m.name), escaped(m.caption),
                                   w.english ? QStringLiteral("?lang=en") : QString());
            if (--*left == 0)
                finish();
        });
    }
}

void ReportServer::formPage(const std::shared_ptr<Call> &call, const QString &module)
{
    ReportRequest request;
    request.module = module;
    request.want(Output::Conditions, OutputTarget::memory());
    const Words w = wordsFor(call->request);
    const QString caption = this->module(module)->caption;
    call->job = m_service->serve(request, call->rights, [this, call, module, w, caption](RunnerPool::Served served) {
        if (!served.result.ok())
            return answer(*call, [&] {
                HttpResponse p = page(w, caption, navigation(w, call->csrf) + QStringLiteral("<p>%1</p>").arg(escaped(messageTexts(served).join(u' '))));
                p.status = served.busy ? 503 : httpStatus(served.result.reason);
                return p;
            }());
        QString fields;
        for (const QJsonValue &v : QJsonDocument::fromJson(served.result.output(Output::Conditions).bytes).array()) {
            const QJsonObject f = v.toObject();
            const QString key = f.value(QStringLiteral("key")).toString();
            const QJsonValue value = f.value(QStringLiteral("value"));
            const QString label = f.value(QStringLiteral("caption")).toString().trimmed();
            QString input;
            if (value.isBool()) {
                input = QStringLiteral("<select name=\"%1\"><option value=\"true\"%2>%3</option><option value=\"false\"%4>%5</option></select>")
                            .arg(escaped(key), value.toBool() ? QStringLiteral(" selected") : QString(), w("是", "yes"),
                                 value.toBool() ? QString() : QStringLiteral(" selected"), w("否", "no"));
            } else {
                input = QStringLiteral("<input name=\"%1\" value=\"%2\">")
                            .arg(escaped(key), escaped(value.isDouble() ? QString::number(value.toDouble()) : value.toString()));
            }
            fields += QStringLiteral("<label>%1 %2</label>").arg(escaped(label.isEmpty() ? key : label + QStringLiteral(" (") + key + u')'), input);
        }
        answer(*call, page(w, caption,
                           navigation(w, call->csrf)
                               + QStringLiteral("<h1>%1</h1><form method=\"get\" action=\"/reports/%2/result\">%3"
                                                "%5<button>%4</button></form>")
                                     .arg(escaped(caption), escaped(module), fields, w("查询", "Run"),
                                          w.english ? QStringLiteral("<input type=\"hidden\" name=\"lang\" value=\"en\">") : QString())));
    });
}

void ReportServer::resultPage(const std::shared_ptr<Call> &call, const QString &module)
{
    const Words w = wordsFor(call->request);
    const auto conditions = givenConditions(call->request.query);
    ReportRequest request;
    request.module = module;
    request.conditions = conditions;
    // The grid as the window shows it, where the user has the grid; else the
    // report's rows as its preview shows them.
    const UserRights &may = call->rights;
    const bool grid = may.may(UserRights::MayGrid);
    request.want(grid ? Output::GridJson : Output::RowsJson, OutputTarget::memory());
    const QString caption = this->module(module)->caption;
    call->job = m_service->serve(request, call->rights, [this, call, module, w, caption, conditions, grid](RunnerPool::Served served) {
        const QString top = navigation(w, call->csrf) + QStringLiteral("<h1>%1</h1>").arg(escaped(caption));
        const QString said = messageTexts(served).isEmpty()
                                 ? QString()
                                 : QStringLiteral("<p role=\"status\">%1</p>").arg(escaped(messageTexts(served).join(u' ')));
        const QString back = QStringLiteral("<p><a href=\"/reports/%1?%2\">%3</a></p>")
                                 .arg(escaped(module), escaped(conditionQuery(conditions)), w("修改条件", "Change the conditions"));
        if (!served.result.ok()) {
            HttpResponse p = page(w, caption, top + said + back);
            p.status = served.busy ? 503 : httpStatus(served.result.reason);
            return answer(*call, p);
        }
        const QJsonObject o = QJsonDocument::fromJson(served.result.output(grid ? Output::GridJson : Output::RowsJson).bytes).object();
        const QJsonArray columns = o.value(QStringLiteral("columns")).toArray();
        QString table = QStringLiteral("<div class=\"wrap\"><table><thead><tr>");
        for (const QJsonValue &c : columns)
            table += QStringLiteral("<th>%1</th>").arg(escaped(c.toObject().value(QStringLiteral("header")).toString()));
        table += QStringLiteral("</tr></thead><tbody>");
        const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        for (qsizetype r = 0; r < rows.size(); ++r) {
            table += QStringLiteral("<tr>");
            const QJsonArray line = rows.at(r).toArray();
            for (qsizetype c = 0; c < line.size(); ++c) {
                const QJsonObject column = columns.at(c).toObject();
                QString cls;
                if (column.value(QStringLiteral("number")).toBool())
                    cls = QStringLiteral("n");
                // Shares coloured by their sign, as the print does.
                const QJsonValue value = values.at(r).toArray().at(c);
                if (column.value(QStringLiteral("percent")).toBool() && value.isDouble() && value.toDouble() != 0)
                    cls += value.toDouble() < 0 ? QStringLiteral(" neg") : QStringLiteral(" pos");
                table += QStringLiteral("<td class=\"%1\">%2</td>").arg(cls.trimmed(), escaped(line.at(c).toString()));
            }
            table += QStringLiteral("</tr>");
        }
        table += QStringLiteral("</tbody>");
        const QJsonArray total = o.value(QStringLiteral("total")).toArray();
        if (!total.isEmpty()) {
            table += QStringLiteral("<tfoot><tr>");
            for (qsizetype c = 0; c < columns.size(); ++c)
                table += QStringLiteral("<td class=\"%1\">%2</td>")
                             .arg(columns.at(c).toObject().value(QStringLiteral("number")).toBool() ? QStringLiteral("n") : QString(),
                                  escaped(total.at(c).toString()));
            table += QStringLiteral("</tr></tfoot>");
        }
        table += QStringLiteral("</table></div>");
        // Each download offered only with the right its window's button needs.
        const UserRights &may = call->rights;
        const bool exported = may.may(UserRights::MayExport);
        QStringList links;
        const auto link = [&](const char *output, const QString &label) {
            QList<std::pair<QString, QString>> q = conditions;
            q.prepend({QStringLiteral("output"), QLatin1String(output)});
            links << QStringLiteral("<a href=\"/reports/%1/download?%2\">%3</a>").arg(escaped(module), escaped(conditionQuery(q)), label);
        };
        if (exported)
            link("pdf", QStringLiteral("PDF"));
        if (exported && grid) {
            link("xlsx", QStringLiteral("XLSX"));
            link("csv", QStringLiteral("CSV"));
        }
        if (exported && may.may(UserRights::MayChart)) {
            link("png", QStringLiteral("PNG"));
            link("svg", QStringLiteral("SVG"));
        }
        const QString downloads = links.isEmpty() ? QString()
                                                  : QStringLiteral("<p class=\"downloads\">%1 %2</p>").arg(w("下载：", "Download:"), links.join(u' '));
        QString title;
        for (const QJsonValue &line : o.value(QStringLiteral("title")).toArray())
            title += QStringLiteral("<div>%1</div>").arg(escaped(line.toString()));
        answer(*call, page(w, caption, top + title + said + back + downloads + table));
    });
}

void ReportServer::downloadPage(const std::shared_ptr<Call> &call, const QString &module)
{
    const Offered *offer = offered(call->request.query.queryItemValue(QStringLiteral("output")));
    if (!offer || !offer->suffix)
        return answer(*call, problem(404, QStringLiteral("not-found"), {QStringLiteral("no such download")}));
    ReportRequest request;
    request.module = module;
    request.conditions = givenConditions(call->request.query);
    request.linesSalesperson = call->request.query.queryItemValue(QStringLiteral("lines"), QUrl::FullyDecoded);
    request.want(offer->output, OutputTarget::memory());
    call->job = m_service->serve(request, call->rights, [this, call, offer, module](RunnerPool::Served served) {
        answer(*call, runAnswer(served, *offer, module));
    });
}
