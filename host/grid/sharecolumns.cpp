#include "grid/sharecolumns.h"

#include <cmath>

std::optional<GridShareColumns> GridShareColumns::parse(const QString &names, QString *bad)
{
    GridShareColumns c;
    for (const QString &part : names.split(QLatin1Char(','))) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("share"))
            c.cumulative = true;
        else if (name == QLatin1String("class"))
            c.abcClass = true;
        else if (name == QLatin1String("others"))
            c.others = true;
        else {
            *bad = part.trimmed();
            return std::nullopt;
        }
    }
    return c;
}

QList<double> GridShareColumns::cumulativeOf(const QList<double> &shares)
{
    QList<double> out;
    out.reserve(shares.size());
    double sum = 0;
    for (double s : shares)
        out << (sum += s);
    return out;
}

QChar GridShareColumns::classOf(double cumulative, double limitA, double limitB)
{
    // Shares are percentages of at most a few hundred: a billionth of a
    // percent is far below what any row adds and far above the noise.
    constexpr double slack = 1e-9;
    if (cumulative <= limitA + slack)
        return u'A';
    if (cumulative <= limitB + slack)
        return u'B';
    return u'C';
}
