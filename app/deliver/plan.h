#pragma once

// A delivery plan: the jobs `reporthost deliver` runs, each a report with its
// conditions, outputs, recipients and destinations, read from a JSON file
// (README: "Delivering reports"). Everything a plan names is checked when it
// is read, so a run starts only on a plan it can carry out.

#include "request/reportrequest.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Periods named relative to the day of the run, as year-months (internal
// form "YYYYMM", Gregorian).
namespace RelativePeriod {
struct Range
{
    QString from, to;
    bool operator==(const Range &) const = default;
};
// "last month", "this month so far", "previous quarter", "this year so far",
// "same month last year" on day; a fixed "YYYY/MM" or "YYYY/MM-YYYY/MM" as it
// is. nullopt for anything else.
std::optional<Range> resolve(const QString &phrase, const QDate &day);
// The phrases resolve() takes, for messages.
QStringList names();
// The range as it names a period in a file name and the state file:
// "202512", or "202510-202512".
QString label(const Range &range);
} // namespace RelativePeriod

struct DeliveryRecipient
{
    QString user;   // a user of the company database
    QString mail;   // an address, or empty: no mail for this recipient
};

struct DeliveryJob
{
    enum class Split { None, Salesperson, Department };

    QString name;
    QString module;
    // Saved-condition keys and their texts, as `run --set` takes them.
    QList<std::pair<QString, QString>> conditions;
    // A relative or fixed period, set into the period keys; empty: the
    // conditions give the period.
    QString period;
    QString periodFromKey = QStringLiteral("edYM01.Text");
    QString periodToKey = QStringLiteral("edYM02.Text");
    QList<ReportRequest::Output> outputs;

    Split split = Split::None;
    // The salespeople or departments to split by; for salespeople empty
    // means those in each recipient's own report.
    QStringList splitValues;
    QStringList salespersonKeys = {QStringLiteral("edEmployee01.Text"), QStringLiteral("edEmployee02.Text")};
    QString salespersonColumn = QStringLiteral("KEA006");
    // The rights fields (table, field) that hold the department.
    QList<std::pair<QString, QString>> departmentFields = {{QStringLiteral("JSKKEA"), QStringLiteral("KEA004")},
                                                           {QStringLiteral("JSKKFA"), QStringLiteral("KFA004")},
                                                           {QStringLiteral("JSKLNA"), QStringLiteral("LNA018")}};

    // A folder the copies are written under, by pathPattern; empty: none.
    QString folder;
    QString pathPattern = QStringLiteral("{user}/{job}-{period}-{split}.{ext}");
    QString subject;   // the mail's subject; empty: the job's name and period

    QList<DeliveryRecipient> recipients;
};

struct MailSettings
{
    enum class Security { Tls, StartTls, None };
    QString server;
    int port = 0;
    Security security = Security::StartTls;
    QString from;
    QString user;     // empty: no sign-in; its password from REPORTHOST_SMTP_PASSWORD
    QString caFile;   // empty: the system's certificates
    int timeoutSeconds = 60;

    // smtps://server:port or smtp://server:port.
    QString url() const;
};

struct DeliveryPlan
{
    QList<DeliveryJob> jobs;
    std::optional<MailSettings> mail;
    QString stateFile;

    // Reads a plan file (at most 1 MiB). Relative folders and the state file
    // are taken from the plan's own folder; the state file defaults to
    // PLAN.state beside it. nullopt with the reason in *error.
    static std::optional<DeliveryPlan> read(const QString &file, QString *error);
    static std::optional<DeliveryPlan> parse(const QByteArray &json, const QString &planFolder, QString *error);
};

// A destination path: pattern's placeholders ({user}, {salesperson},
// {department}, {split}, {period}, {date}, {job}, {ext}) filled in under
// folder. Each value is made one safe name part (no separator, no "..");
// nullopt when the pattern would leave the folder or names an unknown
// placeholder, with the reason in *error.
namespace DeliveryPath {
using Values = QList<std::pair<QString, QString>>;
std::optional<QString> expand(const QString &folder, const QString &pattern, const Values &values, QString *error);
// Whether a pattern can be expanded: its placeholders known, no absolute
// part, no ".." part.
bool patternOk(const QString &pattern, QString *error);
} // namespace DeliveryPath

// An address a message may go to or come from: one mailbox, no name, no
// blank or control character, nothing a header could be split by.
bool mailAddressOk(const QString &address);
