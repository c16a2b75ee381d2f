#pragma once

// A run compared with another period: the previous period of as many months
// right before it, or the same months a year earlier. The comparison's
// statement is the format's own, made by MakeSQLCommand from the run's
// condition array with the period shifted and the top-N cut off, so every
// salesperson of that period is ranked. What the grid and the chart show of
// it (previous value, change, previous rank, movement) is worked out here
// from the two statements' rows.

#include "core/compareperiod.h"
#include "core/reportfw_global.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class TurADODataSet;

namespace PeriodShift {
// "none", "previous", "year" as the run command takes them; null for another.
REPORTFW_EXPORT std::optional<ComparePeriod> parse(const QString &name);
REPORTFW_EXPORT QStringList names();
// The months (yyyyMM) the comparison covers for the months from..to; false
// with the reason in *why when there is none: a bound missing, not a month,
// or a range that runs backwards.
REPORTFW_EXPORT bool shift(ComparePeriod kind, const QString &from, const QString &to, QString *shiftedFrom,
                           QString *shiftedTo, QString *why);
} // namespace PeriodShift

// The previous period's rows as the grid and the chart read them, by the
// key of a row (the statement's first column, the salesperson).
struct REPORTFW_EXPORT PeriodComparison
{
    struct Row
    {
        QString key;
        QVariantList values;   // the statement's columns, as fields()
        double value = 0;      // the value field
        int rank = 0;          // dense, over every row of the period
    };
    ComparePeriod kind = ComparePeriod::None;
    QString from, to;          // the months compared with (yyyyMM)
    QStringList fields;        // the statement's column names
    QString valueField;
    QList<Row> rows;           // every salesperson of the period, in the statement's order
    QHash<QString, int> byKey; // row of a key
    double total = 0;          // of every row's value
    // The keys of the period's own top-N cut (the format's statement with
    // the cut kept); empty when the run cut nothing off or it was not asked.
    QSet<QString> topKeys;
    bool topKnown = false;

    bool isNull() const { return kind == ComparePeriod::None; }
    const Row *find(const QString &key) const
    {
        const auto it = byKey.find(key);
        return it == byKey.end() ? nullptr : &rows.at(*it);
    }

    // Built from the rows of the comparison's statement: keyed by its first
    // column, the value from valueField, ranked as the printed report ranks
    // (values rounded to decimals, largest first, equal values one rank, the
    // next rank the next number). False with *error when the statement gave
    // no such field.
    static bool build(const TurADODataSet &rows, const QString &valueField, int decimals, PeriodComparison *out,
                      QString *error);
    // Dense ranks of values, largest first, rounded to decimals and compared
    // as the printed report compares them.
    static QList<int> denseRanks(const QList<double> &values, int decimals);

    // What a row's movement says: up or down by how many ranks, unchanged,
    // or new (no row in the previous period); and for a salesperson of the
    // previous top N no longer in the rows, fell out.
    enum class Movement { Up, Down, Unchanged, New, FellOut };
    static Movement movement(int rank, const Row *previous, int *by);
};
