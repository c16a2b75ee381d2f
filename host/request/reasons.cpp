/*
 * Builds the exit code part of a command's help from the ReportReasons table, so the words and the
 * codes a command returns come from the same rows. The caller's list only selects rows; the table
 * gives the order of phrases, whatever order the list has. Widths are measured in terminal columns
 * rather than characters, so Chinese text wraps at the same edge as English.
 */
#include "request/reasons.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// The columns a text takes on a terminal: a wide (CJK) character two.
qsizetype columns(const QString &text)
{
    qsizetype n = 0;
    for (const QChar c : text) {
        // Counts UTF-16 units: a character outside the basic plane is two surrogates, neither in a
        // wide range, so it comes to 2.
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
            || (u >= 0xFFE0 && u <= 0xFFE6);
        n += wide ? 2 : 1;
    }
    return n;
}

} // namespace

QString exitCodeHelp(std::initializer_list<ReportReason> reasons)
{
    // A line a code, its phrases in the order of the table, broken between
    // phrases only (continued indented), so a code stays beside its words.
    // The punctuation is the language's: Chinese joins its phrases without a
    // space.
    const QString title = QCoreApplication::translate("ReportReason", "Exit codes: %1", "the first exit code follows");
    const QString between = QCoreApplication::translate("ReportReason", ", ", "between two phrases of one exit code");
    // The separator is split so that a line broken after a phrase keeps its comma but no trailing
    // blank: ", " gives "," and a gap of " ".
    const QString comma = QString(between).remove(u' ');
    const QString gap = between.endsWith(u' ') ? QStringLiteral(" ") : QString();
    const QString endOfCode = QCoreApplication::translate("ReportReason", ";", "after the last phrase of an exit code");
    const QString end = QCoreApplication::translate("ReportReason", ".", "after the last exit code");
    QStringList lines;
    int lastCode = 0;
    for (const ReportReasonRow &row : ReportReasons)
        lastCode = std::max(lastCode, row.exitCode);
    for (int code = 0; code <= lastCode; ++code) {
        QStringList phrases;
        // The whole table is scanned for each code because its rows need not be grouped:
        // DeliverRefused has code 1 but stands after code 6.
        for (const ReportReasonRow &row : ReportReasons)
            if (row.exitCode == code && std::find(reasons.begin(), reasons.end(), row.reason) != reasons.end())
                phrases << QCoreApplication::translate("ReportReason", row.help);
        if (phrases.isEmpty())
            continue;
        QString line = lines.isEmpty() ? title.arg(code) : QStringLiteral("  ") + QString::number(code);
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            const QString phrase = phrases.at(i) + (i + 1 < phrases.size() ? comma : QString());
            // The first phrase is never moved down, however long, so no code stands alone.
            if (i > 0 && columns(line) + columns(gap) + columns(phrase) > 90) {
                lines << line;
                line = QStringLiteral("    ");
            } else {
                line += i > 0 ? gap : QStringLiteral(" ");
            }
            line += phrase;
        }
        lines << line + endOfCode;
    }
    if (lines.isEmpty())
        return QString();
    // Each code's last line ends in endOfCode, so its length is what to remove, also when
    // translated.
    lines.last().chop(endOfCode.size());
    lines.last() += end;
    return lines.join(u'\n') + u'\n';
}

QString exitCodeHelp()
{
    // A new reason must be added here by hand, or the overall help leaves it out.
    std::initializer_list<ReportReason> every = {
        ReportReason::Done,          ReportReason::RefusedByReport, ReportReason::NoChart,
        ReportReason::NoBasisChosen,
        ReportReason::FormRefused,   ReportReason::RightRefused,    ReportReason::Usage,
        ReportReason::BadCondition,  ReportReason::OutputClash,     ReportReason::DatabaseFailed,
        ReportReason::LimitReached,  ReportReason::ModuleFailed,    ReportReason::ReportNotMade,
        ReportReason::OutputFailed,  ReportReason::SignInRefused,   ReportReason::DeliverRefused,
        ReportReason::SomeDelivered, ReportReason::NoneDelivered};
    return exitCodeHelp(every);
}
