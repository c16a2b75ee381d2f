#include "request/reasons.h"

#include <QStringList>

#include <algorithm>

QString exitCodeHelp(std::initializer_list<ReportReason> reasons)
{
    // A code's phrases in the order of the table, the codes in their order;
    // lines are broken between phrases only, so a code stays beside its words.
    QStringList units{QStringLiteral("Exit codes:")};
    for (int code = 0; code <= 6; ++code) {
        bool first = true;
        for (const ReportReasonRow &row : ReportReasons) {
            if (row.exitCode != code || std::find(reasons.begin(), reasons.end(), row.reason) == reasons.end())
                continue;
            if (!first)
                units.last() += u',';
            else if (units.size() > 1)
                units.last() += u';';
            units << (first ? QString::number(code) + u' ' : QString()) + QLatin1String(row.help);
            first = false;
        }
    }
    units.last() += u'.';
    QString text, line;
    for (const QString &unit : units) {
        if (!line.isEmpty() && line.size() + 1 + unit.size() > 90) {
            text += line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + unit;
    }
    return text + line + u'\n';
}

QString exitCodeHelp()
{
    std::initializer_list<ReportReason> every = {
        ReportReason::Done,          ReportReason::RefusedByReport, ReportReason::NoChart,
        ReportReason::FormRefused,   ReportReason::RightRefused,    ReportReason::Usage,
        ReportReason::BadCondition,  ReportReason::OutputClash,     ReportReason::DatabaseFailed,
        ReportReason::LimitReached,  ReportReason::ModuleFailed,    ReportReason::ReportNotMade,
        ReportReason::OutputFailed,  ReportReason::SignInRefused};
    return exitCodeHelp(every);
}
