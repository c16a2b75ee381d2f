#pragma once

// The grid window's optional columns over its share column: the cumulative
// share of the rows in their order, the A/B/C class it falls in, and a last
// row holding everyone a top-N cut left out.

#include "core/reportfw_global.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct REPORTFW_EXPORT GridShareColumns
{
    bool cumulative = false;   // the shares added up in row order
    bool abcClass = false;     // A, B or C by the cumulative share
    bool others = false;       // a last row for what a top-N cut leaves out

    bool any() const { return cumulative || abcClass || others; }
    bool operator==(const GridShareColumns &) const = default;

    // The names as the run command takes them: "share", "class", "others",
    // separated by commas. Null with the name it does not know in *bad.
    static std::optional<GridShareColumns> parse(const QString &names, QString *bad);
    static QStringList names() { return {QStringLiteral("share"), QStringLiteral("class"), QStringLiteral("others")}; }

    // shares added one after the other, unrounded.
    static QList<double> cumulativeOf(const QList<double> &shares);
    // The class of a cumulative share in percent: A up to limitA, B up to
    // limitB, else C. A sum that lands on a limit but for the last bits of
    // its addends (30.000000000000004 + 50) counts as on it.
    static QChar classOf(double cumulative, double limitA, double limitB);
};
