#include "request/reasons.h"

#include <QStringList>

#include <algorithm>

QString exitCodeHelp(std::initializer_list<ReportReason> reasons)
{
    // A line a code, its phrases in the order of the table, broken between
    // phrases only (continued indented), so a code stays beside its words.
    QStringList lines;
    for (int code = 0; code <= 6; ++code) {
        QStringList phrases;
        for (const ReportReasonRow &row : ReportReasons)
            if (row.exitCode == code && std::find(reasons.begin(), reasons.end(), row.reason) != reasons.end())
                phrases << QLatin1String(row.help);
        if (phrases.isEmpty())
            continue;
        QString line = (lines.isEmpty() ? QStringLiteral("Exit codes: ") : QStringLiteral("  ")) + QString::number(code);
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            const QString phrase = phrases.at(i) + (i + 1 < phrases.size() ? QStringLiteral(",") : QString());
            if (i > 0 && line.size() + 1 + phrase.size() > 90) {
                lines << line;
                line = QStringLiteral("    ");
            } else {
                line += u' ';
            }
            line += phrase;
        }
        lines << line + u';';
    }
    if (lines.isEmpty())
        return QString();
    lines.last().back() = u'.';
    return lines.join(u'\n') + u'\n';
}

QString exitCodeHelp()
{
    std::initializer_list<ReportReason> every = {
        ReportReason::Done,          ReportReason::RefusedByReport, ReportReason::NoChart,
        ReportReason::NoBasisChosen,
        ReportReason::FormRefused,   ReportReason::RightRefused,    ReportReason::Usage,
        ReportReason::BadCondition,  ReportReason::OutputClash,     ReportReason::DatabaseFailed,
        ReportReason::LimitReached,  ReportReason::ModuleFailed,    ReportReason::ReportNotMade,
        ReportReason::OutputFailed,  ReportReason::SignInRefused};
    return exitCodeHelp(every);
}
