#pragma once

// Everything the server reads from a request, as plain functions of its
// bytes: the target (path and query), who asks (bearer token or cookie), the
// CSRF token given, the route, and the bodies of sign-in and run. Each gives
// what it read or a refusal: the error answer's status (always 4xx), its
// reason and message. Nothing here runs anything or keeps any state, so the
// same request always reads the same.

#include "core/reportfw_global.h"
#include "request/reportrequest.h"
#include "server/httpfront.h"
#include "server/pages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <optional>
#include <variant>

namespace RequestParse {

struct Refusal
{
    int status = 400;
    QString reason;    // the API's name for it ("usage", "not-found", ...)
    QString message;   // what the reader is told
};

// The request's target: the path decoded, the query as a form sends it.
struct Target
{
    QString path;
    QUrlQuery query;
};
REPORTFW_EXPORT Target target(const QUrl &url);
REPORTFW_EXPORT Target target(const QByteArray &encoded);

// The value of the first cookie called name in the Cookie headers; empty
// when there is none.
REPORTFW_EXPORT QByteArray cookie(const HttpRequest &request, const QByteArray &name);

// Who asks: a bearer token (the API's), else the session cookie.
struct Credentials
{
    QByteArray token;
    bool viaCookie = false;
};
REPORTFW_EXPORT Credentials credentials(const HttpRequest &request);

// An application/x-www-form-urlencoded body, and one of its values.
REPORTFW_EXPORT QUrlQuery form(const QByteArray &body);
REPORTFW_EXPORT QString formValue(const QUrlQuery &form, const QString &key);
// The CSRF token a request carries: its X-CSRF-Token header, else its
// form's csrf field.
REPORTFW_EXPORT QByteArray csrfGiven(const HttpRequest &request);

// The outputs the API and the pages offer, by the name they are asked by.
struct Offered
{
    const char *name;
    ReportRequest::Output output;
    const char *type;
    const char *suffix;   // a file's, for a download; null: shown, not downloaded
};
REPORTFW_EXPORT const Offered *offered(const QString &name);
REPORTFW_EXPORT QStringList offeredNames();

enum class Endpoint {
    Refused,   // see Route::refusal
    Style,
    Icon,
    Script,
    SignInApi,
    SignOutApi,
    SignInPage,
    Home,
    SignOutPage,
    ReportsApi,
    ReportsPage,
    RunApi,
    FormPage,
    ResultPage,
    DownloadPage,
    LinesPage,
    LookupPage,
};

struct Route
{
    Endpoint endpoint = Endpoint::Refused;
    QString module;                  // one of the modules given, where the route names one
    bool api = false;                // under /api/: refusals as JSON
    bool open = false;               // answered without a session
    std::optional<Refusal> refusal;  // with Endpoint::Refused
};
// Where method and path lead among the server's pages and API, with the
// modules it serves. HEAD is GET without the body.
REPORTFW_EXPORT Route route(const QByteArray &method, const QString &path, const QStringList &modules,
                            const Pages::Words &w);

// A sign-in's user and password.
struct SignIn
{
    QString user;
    QString password;
};
constexpr int LongestUserName = 200;
// {"user": ..., "password": ...}
REPORTFW_EXPORT std::variant<SignIn, Refusal> signInApi(const QByteArray &body);
// The sign-in page's form, with its own token (field pre) matching the
// cookie the form came with.
REPORTFW_EXPORT std::variant<SignIn, Refusal> signInForm(const HttpRequest &request, const Pages::Words &w);

// A run over the API: the output asked for, and the request for module.
struct Run
{
    const Offered *offer = nullptr;
    ReportRequest request;
};
REPORTFW_EXPORT std::variant<Run, Refusal> runApi(const QByteArray &body, const QString &module);

REPORTFW_EXPORT std::optional<ComparePeriod> comparePeriod(const QString &name);

// The view a result page or a download was asked for beside the
// conditions: the comparison, the grid's share columns and the chart's
// Pareto view. Not ok: a comparison or a column it does not know.
struct View
{
    ComparePeriod compare = ComparePeriod::None;
    QString compareName;
    GridShareColumns columns;
    QStringList columnNames;
    bool pareto = false;
    bool ok = true;
};
REPORTFW_EXPORT View view(const QUrlQuery &query);

// A lookup page's query: the control, what is searched for (the field's
// own condition when no q is given), the form's conditions to go back to.
struct Lookup
{
    bool json = false;
    QString control;
    QString fieldKey;   // control.Text
    QString search;     // trimmed, at most LongestSearch characters
    Pages::Conditions conditions;
};
constexpr int LongestSearch = 100;
REPORTFW_EXPORT Lookup lookup(const QUrlQuery &query);

} // namespace RequestParse
