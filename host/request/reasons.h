#pragma once

// Why a report request ended as it did, and the one table that maps each
// reason to what a caller reports: the process exit code of the reporthost
// commands and the words their help gives it. A caller that reports in
// other terms (a status of its own) adds a column here, so every way of
// asking for a report says the same thing about the same ending.

#include "core/reportfw_global.h"

#include <QString>
#include <QtGlobal>

#include <initializer_list>

enum class ReportReason {
    Done,
    RefusedByReport,   // the report refused the conditions
    NoChart,           // the form drew no chart (it has said why)
    NoBasisChosen,     // the conditions choose no grid view; the other outputs are made
    FormRefused,       // the user may not open the report's form
    RightRefused,      // no right to an output asked for
    Usage,             // arguments, an unknown user
    BadCondition,      // a conditions file or condition value the form does not take
    OutputClash,       // an output on the open database, the conditions file or another output
    DatabaseFailed,
    LimitReached,      // a time limit of the database reached
    ModuleFailed,      // the module not loaded, or it gave no condition form
    ReportNotMade,     // the module failed to make the report
    OutputFailed,      // an output not written
    SignInRefused,     // wrong or missing password
    DeliverRefused,    // the user may not deliver copies for other users
    SomeDelivered,     // a delivery plan: some copies delivered, not all
    NoneDelivered,     // a delivery plan: copies due, none delivered
};

struct ReportReasonRow
{
    ReportReason reason;
    int exitCode;
    const char *help;   // a phrase in English (context ReportReason); the help joins a code's phrases
    int httpStatus;     // what reporthost serve answers
};

inline constexpr ReportReasonRow ReportReasons[] = {
    {ReportReason::Done, 0, QT_TRANSLATE_NOOP("ReportReason", "done"), 200},
    {ReportReason::RefusedByReport, 1, QT_TRANSLATE_NOOP("ReportReason", "conditions refused by the report"), 422},
    {ReportReason::NoChart, 1, QT_TRANSLATE_NOOP("ReportReason", "no chart drawn"), 422},
    {ReportReason::NoBasisChosen, 1, QT_TRANSLATE_NOOP("ReportReason", "no basis chosen for the grid"), 422},
    {ReportReason::FormRefused, 1, QT_TRANSLATE_NOOP("ReportReason", "the user may not open the report's form"), 403},
    {ReportReason::RightRefused, 1, QT_TRANSLATE_NOOP("ReportReason", "no right to the output asked for"), 403},
    {ReportReason::Usage, 2, QT_TRANSLATE_NOOP("ReportReason", "usage error (arguments, an unknown user)"), 400},
    {ReportReason::BadCondition, 2, QT_TRANSLATE_NOOP("ReportReason", "a conditions file or --set value the form does not take"), 400},
    {ReportReason::OutputClash, 2, QT_TRANSLATE_NOOP("ReportReason", "an output on the open database, the conditions file, another output or a descriptor not handed in"), 400},
    {ReportReason::DatabaseFailed, 3, QT_TRANSLATE_NOOP("ReportReason", "database error"), 502},
    {ReportReason::LimitReached, 3, QT_TRANSLATE_NOOP("ReportReason", "a time limit reached"), 503},
    {ReportReason::ModuleFailed, 4, QT_TRANSLATE_NOOP("ReportReason", "module not loaded or started"), 500},
    {ReportReason::ReportNotMade, 4, QT_TRANSLATE_NOOP("ReportReason", "the module failed to make the report"), 500},
    {ReportReason::OutputFailed, 5, QT_TRANSLATE_NOOP("ReportReason", "output file not written"), 500},
    {ReportReason::SignInRefused, 6, QT_TRANSLATE_NOOP("ReportReason", "sign-in refused (wrong or missing password)"), 401},
    {ReportReason::DeliverRefused, 1, QT_TRANSLATE_NOOP("ReportReason", "the user may not deliver for others"), 403},
    {ReportReason::SomeDelivered, 7, QT_TRANSLATE_NOOP("ReportReason", "some copies delivered, not all"), 500},
    {ReportReason::NoneDelivered, 8, QT_TRANSLATE_NOOP("ReportReason", "no copy delivered"), 500},
};

constexpr const ReportReasonRow &reportReasonRow(ReportReason reason)
{
    for (const ReportReasonRow &row : ReportReasons)
        if (row.reason == reason)
            return row;
    return ReportReasons[0];
}

// The exit code of a command that ends for reason.
constexpr int exitCode(ReportReason reason)
{
    return reportReasonRow(reason).exitCode;
}

// The HTTP status of a request that ends for reason.
constexpr int httpStatus(ReportReason reason)
{
    return reportReasonRow(reason).httpStatus;
}

// "Exit codes: 0 done; 1 ..., ...; 2 ...\n": the codes of the reasons a
// command can end in, in the order of the table, lines wrapped at 90 columns,
// in the user's language (MessageCatalogue::userLanguage(); English is the
// source, host/translations/reportfw_zh_CN.ts gives the Chinese).
REPORTFW_EXPORT QString exitCodeHelp(std::initializer_list<ReportReason> reasons);
// The same for every reason there is (the overall help, the README).
REPORTFW_EXPORT QString exitCodeHelp();
