/*
 * Turns what a client sent into checked values: the address into a path and query, the path and
 * method into a Route, and bodies and queries into sign-ins, runs, views and lookups. Nothing here
 * runs a report or checks a password; problems come back as a Refusal, or as a flag in the case of
 * view(), for the caller to answer. The functions keep no state, and the only data they share is
 * the constant table of outputs. API refusals are worded in English, while those for pages go
 * through the reader's language.
 */
#include "server/requestparse.h"

#include "core/utils.h"
#include "server/accounts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace RequestParse {

namespace {

using Output = ReportRequest::Output;

// One row for each output a client can name. offered() hands out pointers into this table, so
// nobody frees them, and its order is the order in which a refusal lists the names.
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

Refusal usage(const QString &why)
{
    return {400, QStringLiteral("usage"), why};
}

// Leaves the endpoint at its default, so whoever receives a Route has to look at refusal before
// endpoint.
Route refused(int status, const QString &reason, const QString &message, bool api, bool open)
{
    Route r;
    r.api = api;
    r.open = open;
    r.refusal = Refusal{status, reason, message};
    return r;
}

// Applied by both ways of signing in before a name is passed on. The length is counted in UTF-16
// units, so a character outside the basic plane counts as two.
bool usableUser(const QString &user)
{
    return !user.isEmpty() && user.size() <= LongestUserName && !user.contains(QChar(0));
}

} // namespace

// The blanks are restored while the query is still percent-encoded: "a+b%2Bc" becomes "a%20b%2Bc"
// and later decodes to "a b+c". Decoded first, the two plus signs could not be told apart.
Target target(const QUrl &url)
{
    // The pages' forms are sent by GET, form-encoded: a '+' in the query is
    // a blank typed into a field (a typed '+' comes as %2B).
    QString query = url.query(QUrl::FullyEncoded);
    query.replace(u'+', QLatin1String("%20"));
    return {url.path(QUrl::FullyDecoded), QUrlQuery(query)};
}

Target target(const QByteArray &encoded)
{
    return target(QUrl::fromEncoded(encoded));
}

// Returns the first match over all Cookie headers, or an empty array, which also stands for a
// cookie that is there without a value. From "a=1; rh_pre=xyz" the second part is trimmed and cut
// after its 7 characters "rh_pre=", leaving "xyz".
QByteArray cookie(const HttpRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(';')) {
            const QByteArray p = part.trimmed();
            // The '=' belongs to the comparison; without it a longer cookie name that merely
            // begins with this one would match too.
            if (p.startsWith(name + '='))
                return p.mid(name.size() + 1);
        }
    }
    return QByteArray();
}

// A bearer header wins over the cookie, even when its token is empty. viaCookie keeps the two
// apart because a browser attaches a cookie by itself, whereas a bearer token has to be put there
// by the sender.
Credentials credentials(const HttpRequest &request)
{
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Bearer "))
        return {authorization.mid(7).trimmed(), false};
    Credentials c;
    c.token = cookie(request, "rh_session");
    c.viaCookie = !c.token.isEmpty();
    return c;
}

// The values stay percent-encoded here and are decoded by formValue(), so a typed plus, sent as
// %2B, is not touched by the replacement.
QUrlQuery form(const QByteArray &body)
{
    // application/x-www-form-urlencoded: '+' is a blank there.
    return QUrlQuery(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
}

// Full decoding is asked for because the default of QUrlQuery leaves some characters encoded, a
// percent sign for one. A missing key gives an empty text, and of repeated keys the first one
// counts.
QString formValue(const QUrlQuery &form, const QString &key)
{
    return form.queryItemValue(key, QUrl::FullyDecoded);
}

// The body is parsed as a form only when the header is missing or empty, so a JSON request has to
// send its token in the header.
QByteArray csrfGiven(const HttpRequest &request)
{
    const QByteArray given = request.header("X-CSRF-Token");
    return given.isEmpty() ? formValue(form(request.body), QStringLiteral("csrf")).toUtf8() : given;
}

// The comparison is exact, including case; null means the name is unknown.
const Offered *offered(const QString &name)
{
    for (const Offered &o : Offers)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

QStringList offeredNames()
{
    QStringList names;
    for (const Offered &o : Offers)
        names << QLatin1String(o.name);
    return names;
}

// Fixed paths are compared first, then the path is split for the ones that carry a module. The
// module name has to be in the given list before it enters a Route, so later steps never see one
// that was made up by the client.
Route route(const QByteArray &asked, const QString &path, const QStringList &modules, const Pages::Words &w)
{
    // HEAD is routed as GET, so it reaches the same endpoints and gets the same refusals.
    const QByteArray method = asked == "HEAD" ? QByteArray("GET") : asked;
    const bool api = path.startsWith(QLatin1String("/api/"));
    const auto to = [&](Endpoint e, bool open = false, const QString &module = QString()) {
        Route r;
        r.endpoint = e;
        r.api = api;
        r.open = open;
        r.module = module;
        return r;
    };
    const auto notAllowed = [&](bool open) {
        return refused(405, QStringLiteral("method"), QStringLiteral("method not allowed"), api, open);
    };

    if (path == QLatin1String("/style.css") && method == "GET")
        return to(Endpoint::Style, true);
    // The browser asks for an icon by itself: sent to the sign-in page, it
    // would replace the token of the sign-in form being filled in.
    if (path == QLatin1String("/favicon.ico"))
        return to(Endpoint::Icon, true);
    if (path == QLatin1String("/app.js") && method == "GET")
        return to(Endpoint::Script, true);
    if (path == QLatin1String("/api/v1/session")) {
        if (method == "POST")
            return to(Endpoint::SignInApi, true);
        if (method == "DELETE")
            return to(Endpoint::SignOutApi, true);
        return notAllowed(true);
    }
    if (path == QLatin1String("/signin")) {
        if (method == "GET" || method == "POST")
            return to(Endpoint::SignInPage, true);
        return notAllowed(true);
    }

    if (path == QLatin1String("/") && method == "GET")
        return to(Endpoint::Home);
    if (path == QLatin1String("/signout") && method == "POST")
        return to(Endpoint::SignOutPage);
    if (path == QLatin1String("/api/v1/reports") && method == "GET")
        return to(Endpoint::ReportsApi);
    if (path == QLatin1String("/reports") && method == "GET")
        return to(Endpoint::ReportsPage);
    const QStringList parts = path.split(u'/');
    // "", "api", "v1", "reports", MODULE, "run"
    if (parts.size() == 6 && path.startsWith(QLatin1String("/api/v1/reports/")) && parts.at(5) == QLatin1String("run")) {
        // The method is checked before the module: a GET on an unknown report's run path is
        // answered with 405, not 404.
        if (method != "POST")
            return notAllowed(false);
        if (!modules.contains(parts.at(4)))
            return refused(404, QStringLiteral("no-such-report"), QStringLiteral("no such report"), api, false);
        return to(Endpoint::RunApi, false, parts.at(4));
    }
    // "", "reports", MODULE[, "result" | "download" | "lines" | "lookup"]
    if (parts.size() >= 3 && parts.size() <= 4 && parts.at(1) == QLatin1String("reports") && method == "GET") {
        if (!modules.contains(parts.at(2)))
            return refused(404, QStringLiteral("no-such-report"), w("没有这个报表", "No such report"), api, false);
        if (parts.size() == 3)
            return to(Endpoint::FormPage, false, parts.at(2));
        static const std::pair<const char *, Endpoint> pages[] = {{"result", Endpoint::ResultPage},
                                                                 {"download", Endpoint::DownloadPage},
                                                                 {"lines", Endpoint::LinesPage},
                                                                 {"lookup", Endpoint::LookupPage}};
        for (const auto &[name, endpoint] : pages)
            if (parts.at(3) == QLatin1String(name))
                return to(endpoint, false, parts.at(2));
    }
    // Also reached by known paths asked with a method they do not take, such as POST on
    // "/reports", and by "/reports/M/" for a known M, whose fourth part is empty and matches no
    // page name.
    return refused(404, QStringLiteral("not-found"), w("没有这个页面", "Not found"), api, false);
}

// Reading the values before looking at the parse error is harmless: a failed parse gives an empty
// object and so an empty user, which is refused below. The password may be empty or of the wrong
// type, which reads as empty, and is left to the sign-in itself.
std::variant<SignIn, Refusal> signInApi(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument given = QJsonDocument::fromJson(body, &error);
    const QString user = given.object().value(QStringLiteral("user")).toString();
    const QString password = given.object().value(QStringLiteral("password")).toString();
    if (error.error != QJsonParseError::NoError || !given.isObject() || !usableUser(user))
        return usage(QStringLiteral("give {\"user\": ..., \"password\": ...}"));
    return SignIn{user, password};
}

// The token is checked before the user is even read, so a form without a matching rh_pre cookie
// learns nothing about the name it sent.
std::variant<SignIn, Refusal> signInForm(const HttpRequest &request, const Pages::Words &w)
{
    const QUrlQuery given = form(request.body);
    // The form's own token, against a sign-in posted from elsewhere.
    const QByteArray pre = formValue(given, QStringLiteral("pre")).toUtf8();
    // The empty check comes first because a request with neither field nor cookie would otherwise
    // compare two empty values.
    if (pre.isEmpty() || !Accounts::sameSecret(pre, cookie(request, "rh_pre")))
        return Refusal{403, QStringLiteral("csrf"),
                       w("登录表单已过期，请再试一次。", "The sign-in form had expired; please try again.")};
    const QString user = formValue(given, QStringLiteral("user"));
    // An unusable name gets the wording of a failed sign-in, not a hint about which names are
    // acceptable.
    if (!usableUser(user))
        return Refusal{401, QStringLiteral("sign-in-refused"), w("用户或密码错误。", "Wrong user or password.")};
    return SignIn{user, formValue(given, QStringLiteral("password"))};
}

// Absent and "none" both mean no comparison; an unknown name gives no value, so that runApi() can
// refuse it and view() can fall back and flag it.
std::optional<ComparePeriod> comparePeriod(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("none"))
        return ComparePeriod::None;
    if (name == QLatin1String("previous"))
        return ComparePeriod::Previous;
    if (name == QLatin1String("year"))
        return ComparePeriod::Year;
    return std::nullopt;
}

// Stops at the first problem and returns a 400 for it. Optional members of the wrong JSON type
// mostly read as absent: an "output" of 5 means "rows", and "conditions" given as a list means no
// conditions.
std::variant<Run, Refusal> runApi(const QByteArray &body, const QString &module)
{
    QJsonParseError error;
    const QJsonDocument given = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !given.isObject())
        return usage(QStringLiteral("the body is no JSON object"));
    const QJsonObject o = given.object();
    Run run;
    run.offer = offered(o.value(QStringLiteral("output")).toString(QStringLiteral("rows")));
    if (!run.offer)
        return usage(QStringLiteral("output is one of ") + offeredNames().join(QStringLiteral(", ")));
    ReportRequest &request = run.request;
    if (o.contains(QStringLiteral("compare"))) {
        const auto compare = comparePeriod(o.value(QStringLiteral("compare")).toString());
        if (!compare)
            return usage(QStringLiteral("compare is \"none\", \"previous\" or \"year\""));
        request.compare = *compare;
    }
    request.module = module;
    const QJsonObject conditions = o.value(QStringLiteral("conditions")).toObject();
    for (auto it = conditions.constBegin(); it != conditions.constEnd(); ++it) {
        // Conditions are kept as texts, so plain JSON values are written out; null, lists and
        // objects are refused. 17 significant digits are enough to restore any double exactly, and
        // whole numbers stay short: 3 gives "3", while 0.1 gives "0.10000000000000001".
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
    // Only the two line outputs read "lines"; with any other output the member is ignored.
    if (run.offer->output == Output::LinesCsv || run.offer->output == Output::LinesXlsx) {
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
    // Only a JSON true switches this on; the text "true" reads as false here, unlike in view(),
    // where the query has nothing but texts.
    request.chartPareto = o.value(QStringLiteral("pareto")).toBool();
    request.want(run.offer->output, OutputTarget::memory());
    return run;
}

// Does not refuse: a bad value clears ok and leaves the default in its place, so the caller still
// has a usable View and decides what to do. compareName keeps the text as it was given, known or
// not.
View view(const QUrlQuery &query)
{
    View v;
    v.compareName = query.queryItemValue(QStringLiteral("compare"));
    const auto compare = comparePeriod(v.compareName);
    v.ok = compare.has_value();
    v.compare = compare.value_or(ComparePeriod::None);
    QStringList names;
    // Check boxes send one item each and a link may send a list, so both are joined:
    // "columns=a&columns=b,c" gives a, b and c. Empty pieces are skipped, and no names at all
    // leaves the columns at their default.
    for (const QString &n : query.allQueryItemValues(QStringLiteral("columns")))
        names << n.split(u',', Qt::SkipEmptyParts);
    if (!names.isEmpty()) {
        QString bad;
        const auto columns = GridShareColumns::parse(names.join(u','), &bad);
        v.ok = v.ok && columns.has_value();
        if (columns) {
            v.columns = *columns;
            v.columnNames = names;
        }
    }
    v.pareto = query.queryItemValue(QStringLiteral("pareto")) == QLatin1String("true");
    return v;
}

// Works out what to search for in a control's lookup. An explicit "q" wins, even an empty one, so
// a reader can clear the search; only without it is the field's own condition used, matched
// regardless of case.
Lookup lookup(const QUrlQuery &query)
{
    Lookup l;
    l.json = query.queryItemValue(QStringLiteral("format")) == QLatin1String("json");
    l.control = query.queryItemValue(QStringLiteral("control"), QUrl::FullyDecoded);
    l.conditions = Pages::givenConditions(query);
    // What the field holds is what is looked for, as in the desktop's window.
    l.fieldKey = l.control + QStringLiteral(".Text");
    l.search = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    if (!query.hasQueryItem(QStringLiteral("q")))
        for (const auto &[key, value] : l.conditions)
            if (key.compare(l.fieldKey, Qt::CaseInsensitive) == 0)
                l.search = value;
    // Trimmed twice because the cut can leave a blank at the end: with a limit of 3, "ab cd" is
    // cut to "ab " and has to become "ab".
    l.search = l.search.trimmed().left(LongestSearch).trimmed();
    return l;
}

} // namespace RequestParse
