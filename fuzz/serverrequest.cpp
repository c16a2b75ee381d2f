// What the server reads from a request, on any bytes: a method, a target,
// headers and a body. Never a crash; every refusal an error answer (4xx and
// a message); nothing but the sign-in and the server's own style and script
// reachable without a session; the same request read twice reads the same;
// what is accepted keeps its limits; and the conditions a page puts into
// its links read back as they were.

#include "fuzzcheck.h"
#include "server/pages.h"
#include "server/requestparse.h"

#include <QCoreApplication>

using namespace RequestParse;

namespace {

// Shared by the route, both sign-in readers and the run, so each of them has to refuse in the same
// form. `what` is only used in the failure text.
void checkRefusal(const Refusal &no, const char *what)
{
    FUZZ_CHECK(no.status >= 400 && no.status < 500, QStringLiteral("%1 refused with %2").arg(QLatin1String(what)).arg(no.status));
    // The message is trimmed first, so one made of blanks alone counts as missing; the reason only
    // has to be non-empty.
    FUZZ_CHECK(!no.reason.isEmpty() && !no.message.trimmed().isEmpty(),
               QStringLiteral("%1 refused without a reason or a message").arg(QLatin1String(what)));
}

// Tells whether two readings of one request were refused alike; a difference in status, reason or
// message is enough to fail.
bool same(const Refusal &a, const Refusal &b)
{
    return a.status == b.status && a.reason == b.reason && a.message == b.message;
}

// Holds for a user from the API body and from the form alike. The name is cut to 300 characters in
// the failure text only, after its full length has been checked.
void checkUser(const QString &user)
{
    FUZZ_CHECK(!user.isEmpty() && user.size() <= LongestUserName && !user.contains(QChar(0)),
               QStringLiteral("a sign-in taken for the user ") + shown(user.left(300)));
}

// Runs only when the round trip at the end fails, since FUZZ_CHECK evaluates its detail only then.
// Going through shown() keeps control characters and quotes in keys and values visible.
QString conditionsText(const Pages::Conditions &c)
{
    QStringList out;
    for (const auto &[k, v] : c)
        out << shown(k) + u'=' + shown(v);
    return out.join(u'&');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, because the application object has to outlive this call and serve every input that
    // follows.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

// The order of the reads from `in` is the format of the saved inputs: method, language flag,
// target, header count, headers, body. Moving or adding a read gives existing corpus files another
// meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Reads past the end give 0 or empty texts, so even an empty input makes a request: GET, an
    // empty target, no headers and no body.
    FuzzInput in(data, size);
    static const QByteArray methods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "OTHER"};
    HttpRequest request;
    // The divisor must match the length of the array. A byte of 10 gives 10 % 8 = 2, which is
    // POST.
    request.method = methods[in.byte() % 8];
    const Pages::Words w{in.flag()};
    const QByteArray encodedTarget = in.bytes();
    const int headers = in.byte() % 6;
    for (int i = 0; i < headers; ++i) {
        static const QByteArray names[] = {"Cookie", "Authorization", "X-CSRF-Token", "Accept-Language", "cookie", "Connection"};
        const uint8_t n = in.byte();
        // Bytes below 200 pick a known name, so that most headers reach the code that reads them:
        // 10 % 6 = 4 gives the lower-case "cookie". From 200 up the name is free bytes. A name may
        // come twice.
        const QByteArray name = n < 200 ? names[n % 6] : in.bytes();
        request.headers.append({name, in.bytes()});
    }
    // Must be the last read, as it takes everything left. Unlike the target and the headers, the
    // body can therefore hold 0xFF bytes.
    request.body = in.restBytes();

    // The target: a path and a query, the same each time.
    const Target target = RequestParse::target(encodedTarget);
    {
        const Target again = RequestParse::target(encodedTarget);
        FUZZ_CHECK(again.path == target.path && again.query == target.query, QStringLiteral("the target reads differently twice"));
    }
    // Set before the checks below, which hand the whole request to the readers of credentials,
    // form and language.
    request.path = target.path;
    request.query = target.query;

    // The route: a refusal is an error answer; only the sign-in, its end,
    // the style, the script and the icon are open to anyone.
    const QStringList modules{QStringLiteral("VEDRIN4"), QStringLiteral("OTHER")};
    const Route route = RequestParse::route(request.method, request.path, modules, w);
    {
        const Route again = RequestParse::route(request.method, request.path, modules, w);
        // The comparison of has_value() comes before same(), so when this route has a refusal the
        // other one is known to have one too before it is dereferenced.
        FUZZ_CHECK(again.endpoint == route.endpoint && again.module == route.module && again.open == route.open
                       && again.api == route.api && again.refusal.has_value() == route.refusal.has_value()
                       && (!route.refusal || same(*again.refusal, *route.refusal)),
                   QStringLiteral("the route differs for the same request"));
    }
    FUZZ_CHECK((route.endpoint == Endpoint::Refused) == route.refusal.has_value(),
               QStringLiteral("a route refused without a refusal, or the other way round"));
    if (route.refusal)
        checkRefusal(*route.refusal, "the route");
    FUZZ_CHECK(route.module.isEmpty() || modules.contains(route.module), QStringLiteral("a route to the module ") + shown(route.module));
    static const QStringList openPaths{QStringLiteral("/style.css"), QStringLiteral("/favicon.ico"), QStringLiteral("/app.js"),
                                       QStringLiteral("/api/v1/session"), QStringLiteral("/signin")};
    // Checked in one direction only: an open route must be on the list, but a listed path need not
    // be open, for instance when its method is refused.
    if (route.open)
        FUZZ_CHECK(openPaths.contains(request.path), QStringLiteral("open without a session: ") + shown(request.path.left(300)));
    // Holds for refused routes as well. The slash counts: "/api" alone must not be marked as API.
    FUZZ_CHECK(route.api == request.path.startsWith(QLatin1String("/api/")), QStringLiteral("an API route outside /api/"));

    // Who asks, and the CSRF token given.
    const Credentials who = credentials(request);
    {
        const Credentials again = credentials(request);
        FUZZ_CHECK(again.token == who.token && again.viaCookie == who.viaCookie, QStringLiteral("the credentials differ"));
    }
    FUZZ_CHECK(!who.viaCookie || !who.token.isEmpty(), QStringLiteral("an empty session cookie counted"));
    for (const QByteArray &name : {QByteArray("rh_session"), QByteArray("rh_pre")}) {
        const QByteArray value = cookie(request, name);
        // With "rh_session=a; x=1" a value that ran on into the next pair would hold the semicolon
        // and fail here.
        FUZZ_CHECK(!value.contains(';'), QStringLiteral("a cookie's value held more than itself"));
    }
    FUZZ_CHECK(csrfGiven(request) == csrfGiven(request), QStringLiteral("the CSRF token differs"));

    // The bodies of sign-in and run.
    const auto signIn = signInApi(request.body);
    // get_if gives null when the variant holds the other type, so the std::get in the else branch
    // cannot throw.
    if (const auto *no = std::get_if<Refusal>(&signIn))
        checkRefusal(*no, "the API's sign-in");
    else
        checkUser(std::get<SignIn>(signIn).user);
    const auto signInPage = signInForm(request, w);
    if (const auto *no = std::get_if<Refusal>(&signInPage)) {
        checkRefusal(*no, "the sign-in form");
    } else {
        checkUser(std::get<SignIn>(signInPage).user);
        const QByteArray pre = cookie(request, "rh_pre");
        // The cookie and the form's "pre" field must carry the same token. Without the test for
        // empty, a request with neither would pass as equal.
        FUZZ_CHECK(!pre.isEmpty() && pre == formValue(form(request.body), QStringLiteral("pre")).toUtf8(),
                   QStringLiteral("a sign-in form taken without its own token"));
    }
    const auto run = runApi(request.body, QStringLiteral("VEDRIN4"));
    if (const auto *no = std::get_if<Refusal>(&run)) {
        checkRefusal(*no, "a run");
        const auto again = runApi(request.body, QStringLiteral("VEDRIN4"));
        // The type is tested first, because std::get would throw if the second reading had been
        // accepted.
        FUZZ_CHECK(std::holds_alternative<Refusal>(again) && same(std::get<Refusal>(again), *no), QStringLiteral("a run refused differently"));
    } else {
        const Run &r = std::get<Run>(run);
        // Looking the offer up again by its own name must lead back to the same offer.
        FUZZ_CHECK(r.offer && offered(QLatin1String(r.offer->name)) == r.offer, QStringLiteral("a run without an output offered"));
        FUZZ_CHECK(r.request.module == QLatin1String("VEDRIN4"), QStringLiteral("a run of another module"));
        int wanted = 0;
        for (std::size_t i = 0; i < r.request.outputs.size(); ++i)
            if (r.request.outputs[i].wanted()) {
                ++wanted;
                // The position in `outputs` is the value of the Output enum, so the index alone
                // tells which output is wanted. It must be the offered one and go to memory.
                FUZZ_CHECK(ReportRequest::Output(i) == r.offer->output && r.request.outputs[i].kind == OutputTarget::Kind::Memory,
                           QStringLiteral("a run wants an output it was not asked for, or into a file"));
            }
        FUZZ_CHECK(wanted == 1, QStringLiteral("a run wants %1 outputs").arg(wanted));
        if (r.offer->output == ReportRequest::Output::LinesCsv || r.offer->output == ReportRequest::Output::LinesXlsx)
            FUZZ_CHECK(!r.request.linesSalesperson.isEmpty(), QStringLiteral("lines without a salesperson"));
        const auto again = runApi(request.body, QStringLiteral("VEDRIN4"));
        FUZZ_CHECK(std::holds_alternative<Run>(again), QStringLiteral("a run taken once and refused once"));
        const Run &r2 = std::get<Run>(again);
        // The outputs are not compared again; the offer stands for them, as the loop above tied
        // the single wanted output to it.
        FUZZ_CHECK(r2.offer == r.offer && r2.request.conditions == r.request.conditions && r2.request.compare == r.request.compare
                       && r2.request.gridShare == r.request.gridShare && r2.request.chartPareto == r.request.chartPareto
                       && r2.request.linesSalesperson == r.request.linesSalesperson,
                   QStringLiteral("a run reads differently twice"));
    }

    // The pages' query: the view, the lookup, the language, the conditions.
    const View view = RequestParse::view(request.query);
    FUZZ_CHECK(!view.ok || comparePeriod(view.compareName) == view.compare, QStringLiteral("a view taken with a comparison it does not know"));
    if (!view.columnNames.isEmpty()) {
        QString bad;
        // `bad` is only there to receive what parse() reports; the check rests on the columns
        // alone.
        FUZZ_CHECK(GridShareColumns::parse(view.columnNames.join(u','), &bad) == view.columns,
                   QStringLiteral("the share columns kept are not the ones named"));
    }
    const Lookup lookup = RequestParse::lookup(request.query);
    FUZZ_CHECK(lookup.search.size() <= LongestSearch && lookup.search == lookup.search.trimmed(),
               QStringLiteral("a search of %1 characters").arg(lookup.search.size()));
    // Also holds without a control: the key is then just ".Text".
    FUZZ_CHECK(lookup.fieldKey == lookup.control + QStringLiteral(".Text"), QStringLiteral("the lookup's field is not its control's"));
    const QString asked = Pages::askedLanguage(request);
    FUZZ_CHECK(asked.isEmpty() || asked == QLatin1String("en") || asked == QLatin1String("zh"), QStringLiteral("asked for ") + shown(asked));
    // A language asked for in the request must win over the kept one: asked "en" with "zh" kept
    // still has to give English. If none is asked for, only the repeatability is checked.
    for (const QString &kept : {QString(), QStringLiteral("en"), QStringLiteral("zh")}) {
        const Pages::Words words = Pages::wordsFor(request, kept);
        FUZZ_CHECK(words.english == Pages::wordsFor(request, kept).english, QStringLiteral("the language differs for the same request"));
        if (!asked.isEmpty())
            FUZZ_CHECK(words.english == (asked == QLatin1String("en")), QStringLiteral("the language asked for is not spoken"));
    }
    const Pages::Conditions conditions = Pages::givenConditions(request.query);
    for (const auto &[key, value] : conditions)
        FUZZ_CHECK(!Pages::isPageKey(key), QStringLiteral("a page's own item taken as a condition"));
    // A link the page makes of them asks for the same conditions again.
    const Pages::Conditions back = Pages::givenConditions(RequestParse::target("/x?" + Pages::queryOf(conditions).toLatin1()).query);
    // The path "/x" is only a carrier for the query. toLatin1() cannot hold characters beyond
    // Latin-1, so the conditions come back equal only if queryOf() has already escaped those.
    FUZZ_CHECK(back == conditions,
               QStringLiteral("conditions %1 come back from a link as %2").arg(conditionsText(conditions).left(400), conditionsText(back).left(400)));
    // Any bytes make a request, so no input is turned away with -1 as the layout target does.
    return 0;
}
