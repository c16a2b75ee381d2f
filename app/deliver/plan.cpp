/*
 * Turns a JSON delivery plan into checked jobs and mail settings, and works out the periods and
 * file paths such a plan describes. DeliveryPlan::read loads the file and hands its bytes to parse
 * together with the plan's own folder, against which relative paths are resolved. parse reads the
 * mail settings before the jobs, because recipients are checked against them, and it borrows
 * RelativePeriod::resolve, mailAddressOk and DeliveryPath::patternOk as validators. The first
 * problem found ends the work: a message goes to *error, which must point to a string, and an
 * empty optional comes back, so a caller never receives half a plan. DeliveryPath::expand checks
 * the pattern again when a real path is built, so it does not depend on parse having run.
 */
#include "deliver/plan.h"

#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using Output = ReportRequest::Output;

// The month as six digits, so March 2024 gives "202403".
QString yearMonth(const QDate &d)
{
    // The zero padding keeps the width fixed, which lets two such strings be compared as text in
    // date order.
    return QStringLiteral("%1%2").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'));
}

// A fixed "YYYY/MM" as the internal "YYYYMM".
QString fixedYearMonth(const QString &text)
{
    // Both slash and two-digit month are required: "2024/3" does not match and yields an empty
    // string, the sign for "no month" that resolve tests for.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})/(\\d{2})$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return QString();
    const QString ym = m.captured(1) + m.captured(2);
    // The pattern only proves there are six digits; CheckDate decides whether they are accepted as
    // a month.
    return CheckDate(ym, 6) ? ym : QString();
}

// One spelling an output may have in a plan. Several spellings can share one Output, as "csv" and
// "grid-csv" do, so duplicates have to be looked for by Output and not by name.
struct OutputName
{
    const char *name;
    Output output;
};
// The short names first: what a reader of the plan asks for.
constexpr OutputName outputNames[] = {
    {"pdf", Output::Pdf},           {"xlsx", Output::GridXlsx},       {"csv", Output::GridCsv},
    {"png", Output::ChartPng},      {"svg", Output::ChartSvg},        {"grid-xlsx", Output::GridXlsx},
    {"grid-csv", Output::GridCsv},  {"chart-png", Output::ChartPng},  {"chart-svg", Output::ChartSvg},
    {"data-csv", Output::DataCsv},
};

// The names a path pattern may hold in braces. Keep new ones to the letters a to z: expand clears
// unfilled placeholders with a pattern that matches only those, and another character would leave
// the braces in the file name.
const QStringList placeholders = {QStringLiteral("user"),   QStringLiteral("salesperson"), QStringLiteral("department"),
                                  QStringLiteral("split"),  QStringLiteral("period"),      QStringLiteral("date"),
                                  QStringLiteral("job"),    QStringLiteral("ext")};

// A value as one part of a file name: separators, control characters and
// the characters Windows refuses become '_', and a part of only dots is no
// way up.
QString namePart(const QString &value)
{
    // Replacement is one for one, so "A/B:C" becomes "A_B_C" and the length stays the same.
    QString s;
    s.reserve(value.size());
    for (const QChar c : value) {
        const bool bad = c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(c);
        s += bad ? QChar(u'_') : c;
    }
    // An empty value must still give a part, or "{user}/{ext}" could collapse into a different
    // folder level. Here "" becomes "_", and ".." becomes "_." because only its first dot is
    // replaced.
    if (s.isEmpty() || s.count(u'.') == s.size())
        s = QStringLiteral("_") + s.mid(1);
    return s;
}

// Looks for ".." as a whole part, with either slash as separator: "a\..\b" is caught, while "a..b"
// is an ordinary name and passes.
bool hasParentPart(const QString &path)
{
    for (const QString &part : QString(path).replace(u'\\', u'/').split(u'/'))
        if (part == QLatin1String(".."))
            return true;
    return false;
}

// Tests for Windows forms on every platform, so a plan is judged alike wherever it is read. A
// drive letter counts even without a slash after it, as in "C:x", and so does a leading "~".
bool isAbsolutePart(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return path.startsWith(u'/') || path.startsWith(u'\\') || path.startsWith(u'~') || drive.match(path).hasMatch();
}

// The text of a JSON scalar as a condition value. Null, arrays and objects give an empty string,
// so parse refuses those kinds before calling this.
QString text(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers go through qint64 because the plain double form keeps six significant
        // digits: 20240131 would otherwise turn into "2.02401e+07". Numbers with a fraction do
        // take that form.
        return d == qint64(d) ? QString::number(qint64(d)) : QString::number(d);
    }
    return QString();
}

// Makes a misspelled member an error instead of a setting that is silently ignored. A member newly
// read in parse must also be added to the list passed here, or plans using it are refused.
bool keysKnown(const QJsonObject &o, const QStringList &known, const QString &where, QString *error)
{
    for (const QString &k : o.keys())
        if (!known.contains(k)) {
            *error = QStringLiteral("%1: unknown member \"%2\" (known: %3)").arg(where, k, known.join(QStringLiteral(", ")));
            return false;
        }
    return true;
}

} // namespace

namespace RelativePeriod {

// The range of months a phrase means as seen from the given day, both ends included. An invalid
// day or an unknown phrase gives no range.
std::optional<Range> resolve(const QString &phrase, const QDate &day)
{
    if (!day.isValid())
        return std::nullopt;
    // Case and runs of blanks do not matter for the worded phrases: "Last  Month" is the same as
    // "last month".
    const QString p = phrase.simplified().toLower();
    const QDate month(day.year(), day.month(), 1);
    if (p == QLatin1String("last month")) {
        // addMonths carries over the year: from January 2024 this is "202312".
        const QString ym = yearMonth(month.addMonths(-1));
        return Range{ym, ym};
    }
    // A range knows only whole months, so "so far" ends with the month of the given day and not
    // with the day itself.
    if (p == QLatin1String("this month so far"))
        return Range{yearMonth(month), yearMonth(month)};
    if (p == QLatin1String("previous quarter")) {
        // The integer division finds the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 =
        // 7. Three months before and one month before then make 202404 to 202406. February gives
        // 1, and so October to December of the year before.
        const QDate quarter(day.year(), (day.month() - 1) / 3 * 3 + 1, 1);
        return Range{yearMonth(quarter.addMonths(-3)), yearMonth(quarter.addMonths(-1))};
    }
    if (p == QLatin1String("this year so far"))
        return Range{yearMonth(QDate(day.year(), 1, 1)), yearMonth(month)};
    if (p == QLatin1String("same month last year")) {
        const QString ym = yearMonth(month.addYears(-1));
        return Range{ym, ym};
    }
    // One month, or two joined by "-" or "~" with optional blanks around the sign: "2024/01 ~
    // 2024/03" gives 202401 to 202403.
    static const QRegularExpression fixed(QStringLiteral("^(\\d{4}/\\d{2})(?:\\s*[-~]\\s*(\\d{4}/\\d{2}))?$"));
    if (const auto m = fixed.match(phrase.trimmed()); m.hasMatch()) {
        const QString from = fixedYearMonth(m.captured(1));
        // A single month serves as both ends of the range.
        const QString to = m.captured(2).isEmpty() ? from : fixedYearMonth(m.captured(2));
        // Comparing the strings is enough because both have six digits. A reversed range falls
        // through to no result instead of being swapped.
        if (!from.isEmpty() && !to.isEmpty() && from <= to)
            return Range{from, to};
    }
    return std::nullopt;
}

// What resolve understands, for error messages; the last two are forms and not literal phrases.
// Nothing ties this list to resolve, so a change to one needs the same change in the other.
QStringList names()
{
    return {QStringLiteral("last month"), QStringLiteral("this month so far"), QStringLiteral("previous quarter"),
            QStringLiteral("this year so far"), QStringLiteral("same month last year"),
            QStringLiteral("YYYY/MM"), QStringLiteral("YYYY/MM-YYYY/MM")};
}

// "202401" for a single month, "202401-202403" for a span. It has no slash, so it stays one part
// when used in a path.
QString label(const Range &range)
{
    return range.from == range.to ? range.from : range.from + u'-' + range.to;
}

} // namespace RelativePeriod

QString MailSettings::url() const
{
    const QString host = server.contains(u':') ? u'[' + server + u']' : server;
    // Only TLS from the start has a scheme of its own. STARTTLS and no TLS at all both give
    // "smtp", so whoever uses the URL must also look at security to tell them apart.
    return QStringLiteral("%1://%2:%3").arg(security == Security::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp"),
                                           host)
        .arg(port);
}

// Accepts a bare name@host only. Blanks, brackets, commas and semicolons are refused in the name,
// so the text cannot carry a display name or a second address.
bool mailAddressOk(const QString &address)
{
    static const QRegularExpression form(QStringLiteral("^[^\\s<>()\\[\\]\\\\,;:@\"]+@[A-Za-z0-9.-]+$"));
    if (address.size() > 254)
        return false;
    // ASCII only: a header carries it as it is.
    for (const QChar c : address)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    // The loop above is needed as well as this pattern: "$" also matches before a final line
    // break, which only the character range refuses.
    return form.match(address).hasMatch();
}

namespace DeliveryPath {

// Checks a pattern before any values are known, so a bad plan fails when it is read and not at
// delivery. On false, *error says why; on true it is left alone.
bool patternOk(const QString &pattern, QString *error)
{
    if (pattern.trimmed().isEmpty()) {
        *error = QStringLiteral("the path is empty");
        return false;
    }
    if (isAbsolutePart(pattern) || hasParentPart(pattern)) {
        *error = QStringLiteral("\"%1\" leaves the folder (an absolute part or \"..\")").arg(pattern);
        return false;
    }
    // The contents of the braces may be anything up to the closing one, so "{}" and "{User}" are
    // found too and reported as unknown instead of ending up in a file name.
    static const QRegularExpression field(QStringLiteral("\\{([^}]*)\\}"));
    for (auto it = field.globalMatch(pattern); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!placeholders.contains(name)) {
            *error = QStringLiteral("\"%1\": unknown placeholder {%2} (known: %3)")
                         .arg(pattern, name, placeholders.join(QStringLiteral(", ")));
            return false;
        }
    }
    if (pattern.endsWith(u'/') || pattern.endsWith(u'\\')) {
        *error = QStringLiteral("\"%1\" names a folder, not a file").arg(pattern);
        return false;
    }
    return true;
}

// Builds the full path of one copy; nothing is created on disk. With folder "/out", pattern
// "{user}/{period}.{ext}" and the values "a/b", "202401" and "pdf", the result is
// "/out/a_b/202401.pdf".
std::optional<QString> expand(const QString &folder, const QString &pattern, const Values &values, QString *error)
{
    if (!patternOk(pattern, error))
        return std::nullopt;
    QString path = pattern;
    // Each value passes through namePart, so the slashes that make folders come from the pattern
    // alone.
    for (const auto &[name, value] : values)
        path.replace(u'{' + name + u'}', namePart(value));
    // What is left of a placeholder the caller gave no value for.
    static const QRegularExpression field(QStringLiteral("\\{[a-z]+\\}"));
    path.replace(field, QStringLiteral("_"));
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    // The comparison below uses the root with its closing slash; without it "/out2/x" would count
    // as lying inside "/out".
    const QString full = QDir::cleanPath(root + u'/' + path);
    // The values cannot leave the folder (namePart), and the pattern was
    // checked; this holds the result to it once more.
    if (!full.startsWith(root + u'/') || hasParentPart(path)) {
        *error = QStringLiteral("\"%1\" leaves the folder %2").arg(path, root);
        return std::nullopt;
    }
    return full;
}

} // namespace DeliveryPath

// Reads and checks a plan file, naming the file in front of whatever error parse reports.
std::optional<DeliveryPlan> DeliveryPlan::read(const QString &file, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(file, f.errorString());
        return std::nullopt;
    }
    constexpr qint64 limit = 1 << 20;
    // Asking for one byte more than the limit shows that a file is too large without loading the
    // rest of it: 1048577 bytes read means over 1048576.
    const QByteArray bytes = f.read(limit + 1);
    if (bytes.size() > limit) {
        *error = QStringLiteral("%1: larger than 1 MiB").arg(file);
        return std::nullopt;
    }
    // Relative paths in the plan start from the folder the plan lies in, so they do not change
    // with the working directory.
    const QString folder = QFileInfo(file).absolutePath();
    auto plan = parse(bytes, folder, error);
    if (!plan) {
        *error = file + QStringLiteral(": ") + *error;
        return std::nullopt;
    }
    // parse leaves the state file empty when the plan names none, as it does not know the plan's
    // file name. Here "plan.json" gets "plan.json.state" beside it; a direct caller of parse has
    // to handle the empty case.
    if (plan->stateFile.isEmpty())
        plan->stateFile = QFileInfo(file).absoluteFilePath() + QStringLiteral(".state");
    return plan;
}

// Checks the whole plan without opening any file it names; planFolder is only the base for
// relative paths.
std::optional<DeliveryPlan> DeliveryPlan::parse(const QByteArray &json, const QString &planFolder, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
                     ? QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)
                     : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QDir base(planFolder);
    const QJsonObject root = doc.object();
    if (!keysKnown(root, {QStringLiteral("jobs"), QStringLiteral("mail"), QStringLiteral("state")}, QStringLiteral("plan"),
                   error))
        return std::nullopt;
    DeliveryPlan plan;
    if (root.contains(QStringLiteral("state"))) {
        // toString gives an empty string for a value of another type, so one test covers both an
        // empty name and a number or list. Many checks below rely on the same behaviour.
        const QString state = root.value(QStringLiteral("state")).toString();
        if (state.isEmpty()) {
            *error = QStringLiteral("\"state\" is no file name");
            return std::nullopt;
        }
        plan.stateFile = QDir::cleanPath(base.absoluteFilePath(state));
    }

    if (root.contains(QStringLiteral("mail"))) {
        // If "mail" is no object this is an empty one, which then fails at the server name.
        const QJsonObject m = root.value(QStringLiteral("mail")).toObject();
        if (!keysKnown(m,
                       {QStringLiteral("server"), QStringLiteral("port"), QStringLiteral("security"),
                        QStringLiteral("from"), QStringLiteral("user"), QStringLiteral("cafile"),
                        QStringLiteral("timeout")},
                       QStringLiteral("mail"), error))
            return std::nullopt;
        MailSettings mail;
        mail.server = m.value(QStringLiteral("server")).toString();
        // Either a host name or IPv4 address, or a bare IPv6 address; url() adds the brackets. A
        // port does not belong here: "localhost:25" fits neither form. Slashes and "@" are kept
        // out too, which would change the meaning of the URL.
        static const QRegularExpression hostForm(QStringLiteral("^[A-Za-z0-9.-]+$|^[0-9A-Fa-f:]+$"));
        if (!hostForm.match(mail.server).hasMatch()) {
            *error = QStringLiteral("mail: \"server\" is no host name");
            return std::nullopt;
        }
        const QString security = m.value(QStringLiteral("security")).toString(QStringLiteral("starttls"));
        if (security == QLatin1String("tls"))
            mail.security = MailSettings::Security::Tls;
        else if (security == QLatin1String("starttls"))
            mail.security = MailSettings::Security::StartTls;
        else if (security == QLatin1String("none"))
            mail.security = MailSettings::Security::None;
        else {
            *error = QStringLiteral("mail: \"security\" is tls, starttls or none");
            return std::nullopt;
        }
        const bool loopback = mail.server == QLatin1String("localhost") || mail.server.startsWith(QLatin1String("127."))
                              || mail.server == QLatin1String("::1");
        // Without TLS the messages, and any password, would cross the
        // network in the clear: only a server on this machine is spoken to so.
        if (mail.security == MailSettings::Security::None && !loopback) {
            *error = QStringLiteral("mail: \"security\": \"none\" is only for a server on this machine (localhost)");
            return std::nullopt;
        }
        // The default port follows from security, which therefore has to be read first: 465 for
        // tls, 587 otherwise.
        mail.port = m.value(QStringLiteral("port")).toInt(mail.security == MailSettings::Security::Tls ? 465 : 587);
        if (mail.port < 1 || mail.port > 65535) {
            *error = QStringLiteral("mail: \"port\" is 1 to 65535");
            return std::nullopt;
        }
        mail.from = m.value(QStringLiteral("from")).toString();
        if (!mailAddressOk(mail.from)) {
            *error = QStringLiteral("mail: \"from\" is no address (name@host)");
            return std::nullopt;
        }
        mail.user = m.value(QStringLiteral("user")).toString();
        // This holds for a server on this machine as well: without TLS a plan may send mail, but
        // not sign in.
        if (!mail.user.isEmpty() && mail.security == MailSettings::Security::None) {
            *error = QStringLiteral("mail: a \"user\" signs in with a password, which needs tls or starttls");
            return std::nullopt;
        }
        if (m.contains(QStringLiteral("cafile")))
            mail.caFile = QDir::cleanPath(base.absoluteFilePath(m.value(QStringLiteral("cafile")).toString()));
        mail.timeoutSeconds = m.value(QStringLiteral("timeout")).toInt(60);
        if (mail.timeoutSeconds < 1 || mail.timeoutSeconds > 3600) {
            *error = QStringLiteral("mail: \"timeout\" is 1 to 3600 seconds");
            return std::nullopt;
        }
        // Set only after the checks above have passed. The recipients below take an empty
        // plan.mail to mean that no mail can be sent.
        plan.mail = mail;
    }

    const QJsonValue jobsValue = root.value(QStringLiteral("jobs"));
    if (!jobsValue.isArray() || jobsValue.toArray().isEmpty()) {
        *error = QStringLiteral("\"jobs\" is no list of jobs");
        return std::nullopt;
    }
    QStringList names;
    const QJsonArray jobs = jobsValue.toArray();
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // An entry that is no object becomes an empty one and is refused for its missing name.
        const QJsonObject j = jobs.at(i).toObject();
        DeliveryJob job;
        job.name = j.value(QStringLiteral("name")).toString();
        // Errors name the job, or its position counted from 1 when it has no name.
        const QString where = QStringLiteral("job %1").arg(job.name.isEmpty() ? QString::number(i + 1) : job.name);
        if (!keysKnown(j,
                       {QStringLiteral("name"), QStringLiteral("report"), QStringLiteral("conditions"),
                        QStringLiteral("period"), QStringLiteral("periodKeys"), QStringLiteral("outputs"),
                        QStringLiteral("split"), QStringLiteral("folder"), QStringLiteral("path"),
                        QStringLiteral("subject"), QStringLiteral("recipients")},
                       where, error))
            return std::nullopt;
        static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
        // The leading dot is tested apart because the pattern would let "." and ".." through.
        if (!nameForm.match(job.name).hasMatch() || job.name.startsWith(u'.')) {
            *error = QStringLiteral("%1: \"name\" is 1 to 64 letters, digits, '_', '-' or '.'").arg(where);
            return std::nullopt;
        }
        if (names.contains(job.name)) {
            *error = QStringLiteral("%1: a second job of that name").arg(where);
            return std::nullopt;
        }
        names << job.name;
        job.module = j.value(QStringLiteral("report")).toString();
        if (job.module.isEmpty()) {
            *error = QStringLiteral("%1: \"report\" names no module").arg(where);
            return std::nullopt;
        }
        const QJsonObject conditions = j.value(QStringLiteral("conditions")).toObject();
        for (auto it = conditions.begin(); it != conditions.end(); ++it) {
            // Only kinds that text() can render are let in; a null or a list would otherwise
            // become an empty condition without notice.
            if (!it.value().isString() && !it.value().isDouble() && !it.value().isBool()) {
                *error = QStringLiteral("%1: condition %2 is no text, number or true/false").arg(where, it.key());
                return std::nullopt;
            }
            job.conditions.append({it.key(), text(it.value())});
        }
        // The phrase is stored as written and not as a range, since its months depend on the day
        // it is resolved for. A job without a period skips the check.
        job.period = j.value(QStringLiteral("period")).toString();
        // A day far from any boundary only checks the phrase.
        if (!job.period.isEmpty() && !RelativePeriod::resolve(job.period, QDate(2000, 6, 15))) {
            *error = QStringLiteral("%1: \"period\" %2 is none of %3")
                         .arg(where, job.period, RelativePeriod::names().join(QStringLiteral(", ")));
            return std::nullopt;
        }
        if (j.contains(QStringLiteral("periodKeys"))) {
            const QJsonArray keys = j.value(QStringLiteral("periodKeys")).toArray();
            // The keys come as a pair or not at all; without the member the job keeps its default
            // keys.
            if (keys.size() != 2 || keys.at(0).toString().isEmpty() || keys.at(1).toString().isEmpty()) {
                *error = QStringLiteral("%1: \"periodKeys\" is [FROM-KEY, TO-KEY]").arg(where);
                return std::nullopt;
            }
            job.periodFromKey = keys.at(0).toString();
            job.periodToKey = keys.at(1).toString();
        }
        const QJsonArray outputs = j.value(QStringLiteral("outputs")).toArray();
        for (const QJsonValue &o : outputs) {
            const QString name = o.toString();
            const auto known = std::find_if(std::begin(outputNames), std::end(outputNames),
                                            [&](const OutputName &n) { return name == QLatin1String(n.name); });
            if (known == std::end(outputNames)) {
                QStringList all;
                for (const OutputName &n : outputNames)
                    all << QLatin1String(n.name);
                *error = QStringLiteral("%1: output \"%2\" is none of %3").arg(where, name, all.join(QStringLiteral(", ")));
                return std::nullopt;
            }
            // Compares the Output and not the name, so "csv" next to "grid-csv" is refused as
            // well: both would produce the same file.
            if (job.outputs.contains(known->output)) {
                *error = QStringLiteral("%1: output \"%2\" named twice").arg(where, name);
                return std::nullopt;
            }
            job.outputs << known->output;
        }
        // Also catches "outputs" that is missing or no list, since both give an empty array above.
        if (job.outputs.isEmpty()) {
            *error = QStringLiteral("%1: \"outputs\" names none (pdf, xlsx, csv, png ...)").arg(where);
            return std::nullopt;
        }

        const QJsonValue split = j.value(QStringLiteral("split"));
        if (!split.isUndefined()) {
            // A plain string is short for an object with only "by". That is enough for a
            // salesperson split, while "department" on its own is refused below because its values
            // are missing.
            const QJsonObject s = split.isString() ? QJsonObject{{QStringLiteral("by"), split}} : split.toObject();
            if (!keysKnown(s,
                           {QStringLiteral("by"), QStringLiteral("values"), QStringLiteral("keys"),
                            QStringLiteral("column"), QStringLiteral("fields")},
                           where + QStringLiteral(" split"), error))
                return std::nullopt;
            const QString by = s.value(QStringLiteral("by")).toString();
            if (by == QLatin1String("salesperson"))
                job.split = DeliveryJob::Split::Salesperson;
            else if (by == QLatin1String("department"))
                job.split = DeliveryJob::Split::Department;
            else {
                *error = QStringLiteral("%1: \"split\" is by salesperson or by department").arg(where);
                return std::nullopt;
            }
            // Empty entries, entries that are no text and repeats are dropped without an error, so
            // each value leads to one part of the split.
            for (const QJsonValue &v : s.value(QStringLiteral("values")).toArray())
                if (!v.toString().isEmpty() && !job.splitValues.contains(v.toString()))
                    job.splitValues << v.toString();
            // A split by salesperson may leave its values out, but one by department may not.
            if (job.split == DeliveryJob::Split::Department && job.splitValues.isEmpty()) {
                *error = QStringLiteral("%1: a split by department lists its departments (\"values\")").arg(where);
                return std::nullopt;
            }
            if (s.contains(QStringLiteral("keys"))) {
                const QJsonArray keys = s.value(QStringLiteral("keys")).toArray();
                // Keys given in the plan replace the defaults instead of adding to them, hence the
                // clear; the fields below work the same way.
                job.salespersonKeys.clear();
                for (const QJsonValue &k : keys)
                    if (!k.toString().isEmpty())
                        job.salespersonKeys << k.toString();
                if (job.salespersonKeys.isEmpty()) {
                    *error = QStringLiteral("%1: split \"keys\" names no condition key").arg(where);
                    return std::nullopt;
                }
            }
            if (s.contains(QStringLiteral("column")))
                job.salespersonColumn = s.value(QStringLiteral("column")).toString();
            if (s.contains(QStringLiteral("fields"))) {
                job.departmentFields.clear();
                for (const QJsonValue &f : s.value(QStringLiteral("fields")).toArray()) {
                    const QStringList parts = f.toString().split(u'.');
                    // Exactly one dot is allowed: "A.B" gives the pair A and B, while "A", "A."
                    // and "A.B.C" are refused.
                    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty()) {
                        *error = QStringLiteral("%1: split field \"%2\" is no TABLE.FIELD").arg(where, f.toString());
                        return std::nullopt;
                    }
                    job.departmentFields.append({parts.at(0), parts.at(1)});
                }
                if (job.departmentFields.isEmpty()) {
                    *error = QStringLiteral("%1: split \"fields\" names none").arg(where);
                    return std::nullopt;
                }
            }
        }

        if (j.contains(QStringLiteral("folder"))) {
            const QString folder = j.value(QStringLiteral("folder")).toString();
            if (folder.isEmpty()) {
                *error = QStringLiteral("%1: \"folder\" is empty").arg(where);
                return std::nullopt;
            }
            job.folder = QDir::cleanPath(base.absoluteFilePath(folder));
        }
        if (j.contains(QStringLiteral("path"))) {
            job.pathPattern = j.value(QStringLiteral("path")).toString();
            // "folder" has to be read before this test, as a path without a folder has nothing to
            // be relative to.
            if (job.folder.isEmpty()) {
                *error = QStringLiteral("%1: a \"path\" goes with a \"folder\"").arg(where);
                return std::nullopt;
            }
        }
        // Runs for a pattern the plan leaves at its default too, and without a folder, since
        // attachments take their names from it.
        if (QString why; !DeliveryPath::patternOk(job.pathPattern, &why)) {
            *error = QStringLiteral("%1: \"path\": %2").arg(where, why);
            return std::nullopt;
        }
        job.subject = j.value(QStringLiteral("subject")).toString();

        // A line break in the subject would end its header line in the mail, so control characters
        // are refused here, tabs included.
        for (const QChar c : job.subject)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                *error = QStringLiteral("%1: \"subject\" holds a control character").arg(where);
                return std::nullopt;
            }

        const QJsonArray recipients = j.value(QStringLiteral("recipients")).toArray();
        for (const QJsonValue &r : recipients) {
            // A plain string is short for an object with only "user". Such a recipient has no
            // address, so the job then needs a folder.
            const QJsonObject o = r.isString() ? QJsonObject{{QStringLiteral("user"), r}} : r.toObject();
            if (!keysKnown(o, {QStringLiteral("user"), QStringLiteral("mail")}, where + QStringLiteral(" recipient"),
                           error))
                return std::nullopt;
            DeliveryRecipient recipient{o.value(QStringLiteral("user")).toString(), o.value(QStringLiteral("mail")).toString()};
            if (recipient.user.isEmpty()) {
                *error = QStringLiteral("%1: a recipient names no user").arg(where);
                return std::nullopt;
            }
            if (!recipient.mail.isEmpty() && !mailAddressOk(recipient.mail)) {
                *error = QStringLiteral("%1: recipient %2: \"%3\" is no address (name@host)")
                             .arg(where, recipient.user, givenTextExcerpt(recipient.mail));
                return std::nullopt;
            }
            if (!recipient.mail.isEmpty() && !plan.mail) {
                *error = QStringLiteral("%1: recipient %2 is to get mail, and the plan has no \"mail\" server")
                             .arg(where, recipient.user);
                return std::nullopt;
            }
            // A recipient needs at least one way to be reached: an address, or the job's folder.
            if (recipient.mail.isEmpty() && job.folder.isEmpty()) {
                *error = QStringLiteral("%1: recipient %2 has no address and the job no folder").arg(where, recipient.user);
                return std::nullopt;
            }
            for (const DeliveryRecipient &other : job.recipients)
                if (other.user == recipient.user) {
                    *error = QStringLiteral("%1: recipient %2 named twice").arg(where, recipient.user);
                    return std::nullopt;
                }
            job.recipients << recipient;
        }
        if (job.recipients.isEmpty()) {
            *error = QStringLiteral("%1: \"recipients\" names none").arg(where);
            return std::nullopt;
        }
        // Two copies never land on one file (each name has the file's own
        // part in it); mail attachments are named by the same pattern.
        const auto lacks = [&](std::initializer_list<const char *> any) {
            for (const char *p : any)
                if (job.pathPattern.contains(QStringLiteral("{%1}").arg(QLatin1String(p))))
                    return false;
            return true;
        };
        // A placeholder is required only where its value differs between copies, and the first one
        // missing is reported. With two outputs and three recipients, "{user}/{period}" lacks
        // "{ext}"; with one output the same pattern passes. A split accepts "{split}" or the
        // placeholder of its own kind, and the message suggests "{split}".
        const char *missing = job.outputs.size() > 1 && lacks({"ext"})                  ? "{ext}"
                              : job.recipients.size() > 1 && lacks({"user"})           ? "{user}"
                              : job.split == DeliveryJob::Split::Salesperson && lacks({"split", "salesperson"}) ? "{split}"
                              : job.split == DeliveryJob::Split::Department && lacks({"split", "department"})   ? "{split}"
                                                                                                                 : nullptr;
        if (missing) {
            *error = QStringLiteral("%1: \"path\" %2 needs %3, or two copies would have one name")
                         .arg(where, job.pathPattern, QLatin1String(missing));
            return std::nullopt;
        }
        // Reached only by a job that passed each check above.
        plan.jobs << job;
    }
    return plan;
}
