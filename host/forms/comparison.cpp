/*
 * Works out the period to compare a run with, then turns that period's rows into a ranked table
 * keyed by the first column. Months travel as one running number, so stepping back across a year
 * is plain subtraction. Building reads the data set row by row, sums the total and hands the
 * values to the ranking, whose answer comes back in row order. A current rank is then set against
 * a row of this table to say how it moved.
 */
#include "forms/comparison.h"

#include "core/utils.h"
#include "data/dataset.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The context must stay the one named in the QT_TRANSLATE_NOOP calls, or the lookup finds no
// translation and the English text is shown.
QString said(const char *text)
{
    return QCoreApplication::translate("PeriodComparison", text);
}

// Months since year 0 of a yyyyMM text; null when it is no month.
std::optional<int> monthIndex(const QString &ym)
{
    if (ym.size() != 6 || !std::all_of(ym.begin(), ym.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int year = ym.left(4).toInt();
    const int month = ym.mid(4).toInt();
    if (month < 1 || month > 12)
        return std::nullopt;
    // 202403 gives 2024 * 12 + 2 = 24290; monthText turns it back into the same text.
    return year * 12 + month - 1;
}

QString monthText(int index)
{
    return QStringLiteral("%1%2").arg(index / 12, 4, 10, QLatin1Char('0')).arg(index % 12 + 1, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace PeriodShift {

std::optional<ComparePeriod> parse(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("none"))
        return ComparePeriod::None;
    if (n == QLatin1String("previous"))
        return ComparePeriod::Previous;
    if (n == QLatin1String("year"))
        return ComparePeriod::Year;
    // Null, unlike None, tells the caller that the word is unknown.
    return std::nullopt;
}

QStringList names()
{
    return {QStringLiteral("none"), QStringLiteral("previous"), QStringLiteral("year")};
}

// The shifted months are written only on success and *why only on failure, so neither may be read
// in the other case.
bool shift(ComparePeriod kind, const QString &from, const QString &to, QString *shiftedFrom, QString *shiftedTo,
           QString *why)
{
    if (kind == ComparePeriod::None) {
        *why = said(QT_TRANSLATE_NOOP("PeriodComparison", "No comparison was chosen."));
        return false;
    }
    if (from.trimmed().isEmpty() || to.trimmed().isEmpty()) {
        *why = said(QT_TRANSLATE_NOOP("PeriodComparison", "A comparison needs both bounds of the period."));
        return false;
    }
    // The bounds are not trimmed here: a month with a space around it is refused as no whole
    // month.
    const std::optional<int> a = monthIndex(from);
    const std::optional<int> b = monthIndex(to);
    if (!a || !b) {
        *why = said(QT_TRANSLATE_NOOP("PeriodComparison", "A comparison needs a period of whole months."));
        return false;
    }
    if (*a > *b) {
        *why = said(QT_TRANSLATE_NOOP("PeriodComparison", "A comparison needs a period that does not run backwards."));
        return false;
    }
    // Previous: as many months, ending the month before the period starts.
    const int back = kind == ComparePeriod::Year ? 12 : *b - *a + 1;
    // For 202401 to 202403, Previous steps back 3 months to 202310 to 202312, and Year steps back
    // 12 to 202301 to 202303. Index 12 is the first month of year 1.
    if (*a - back < 12) {   // before year 1
        *why = said(QT_TRANSLATE_NOOP("PeriodComparison", "The period compared with would start before year 1."));
        return false;
    }
    *shiftedFrom = monthText(*a - back);
    *shiftedTo = monthText(*b - back);
    return true;
}

} // namespace PeriodShift

QList<int> PeriodComparison::denseRanks(const QList<double> &values, int decimals)
{
    QList<double> rounded;
    rounded.reserve(values.size());
    for (double v : values)
        rounded << (decimals >= 0 ? FourOutFiveIn(v, decimals) : v);
    // Positions are sorted, not the values, so each rank can be written back to the place its
    // value came from. With one decimal, 10.04, 10.01 and 12 get the ranks 2, 2 and 1.
    QList<qsizetype> order(values.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) { return rounded.at(x) > rounded.at(y); });
    QList<int> ranks(values.size());
    int rank = 0;
    double previous = 0;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const double v = rounded.at(order.at(i));
        // The first position always opens rank 1; without the i == 0 test a largest value of 0
        // would equal the initial previous and get rank 0, which movement reads as no rank.
        if (i == 0 || CompareFloat(previous, v) != 0)
            ++rank;
        ranks[order.at(i)] = rank;
        previous = v;
    }
    return ranks;
}

// Fills only what comes from the rows: kind, from, to and the top-N keys stay as they were, and
// isNull() stays true until the caller sets kind. On failure *out is untouched.
bool PeriodComparison::build(const TurADODataSet &rows, const QString &valueField, int decimals, PeriodComparison *out,
                             QString *error)
{
    const TField *value = rows.findField(valueField);
    if (!value || rows.fields().isEmpty()) {
        *error = QStringLiteral("the comparison's statement gives no %1").arg(valueField);
        return false;
    }
    out->valueField = valueField;
    out->fields.clear();
    for (const TField *f : rows.fields())
        out->fields << f->fieldName();
    out->rows.clear();
    out->byKey.clear();
    out->total = 0;
    QList<double> values;
    for (int r = 0; r < rows.recordCount(); ++r) {
        Row row;
        for (int c = 0; c < out->fields.size(); ++c)
            row.values << rows.value(r, c);
        row.key = row.values.value(0).toString();
        const QVariant v = row.values.value(value->index());
        // A null value counts as 0 and is still ranked, so a row never drops out of the comparison
        // for lacking one.
        row.value = v.isValid() && !v.isNull() ? v.toDouble() : 0;
        out->total += row.value;
        values << row.value;
        // When a key occurs twice, find() gives the later row, while both rows stay in the list,
        // the total and the ranking.
        out->byKey.insert(row.key, int(out->rows.size()));
        out->rows << row;
    }
    const QList<int> ranks = denseRanks(values, decimals);
    for (qsizetype r = 0; r < out->rows.size(); ++r)
        out->rows[r].rank = ranks.at(r);
    return true;
}

// A missing previous row is tested first, so it means New even without a current rank; a rank of 0
// or less stands for no current row. From rank 5 to rank 2 is Up by 3.
PeriodComparison::Movement PeriodComparison::movement(int rank, const Row *previous, int *by)
{
    *by = 0;
    if (!previous)
        return Movement::New;
    if (rank <= 0)
        return Movement::FellOut;
    *by = std::abs(previous->rank - rank);
    return previous->rank > rank ? Movement::Up : previous->rank < rank ? Movement::Down : Movement::Unchanged;
}
