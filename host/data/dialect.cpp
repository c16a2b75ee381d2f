#include "data/dialect.h"

#include "data/sqltext.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringView>

#include <algorithm>

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Past a string literal, quoted identifier or comment starting at i: the index
// after it, -1 when it is not closed, i itself when none starts there.
qsizetype skipQuoted(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    const auto closedBy = [&](QChar close) -> qsizetype {
        for (qsizetype j = i + 1; j < n; ++j) {
            if (s[j] != close)
                continue;
            if (j + 1 < n && s[j + 1] == close) {   // doubled: part of the text
                ++j;
                continue;
            }
            return j + 1;
        }
        return -1;
    };
    if (c == u'\'')
        return closedBy(u'\'');
    if (c == u'"')
        return closedBy(u'"');
    if (c == u'[')
        return closedBy(u']');
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        const qsizetype eol = s.indexOf(u'\n', i);
        return eol < 0 ? n : eol + 1;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? -1 : end + 2;
    }
    return i;
}

struct TopLevel {
    bool balanced = true;        // quotes, comments and parentheses all closed
    bool setOperator = false;    // a UNION, EXCEPT or INTERSECT outside parentheses
    qsizetype orderBy = -1;      // where the last top-level ORDER BY starts
    qsizetype orderList = -1;    // just after its BY
    QList<qsizetype> commas;     // commas outside parentheses
};

TopLevel scanTopLevel(QStringView s)
{
    TopLevel t;
    int depth = 0;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype past = skipQuoted(s, i);
        if (past < 0) {
            t.balanced = false;
            return t;
        }
        if (past != i) {
            i = past;
            continue;
        }
        const QChar c = s[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth < 0) {
                t.balanced = false;
                return t;
            }
        } else if (c == u',' && depth == 0) {
            t.commas.append(i);
        } else if (isWordChar(c)) {
            const qsizetype start = i;
            while (i < n && isWordChar(s[i]))
                ++i;
            if (depth != 0)
                continue;
            const QStringView word = s.mid(start, i - start);
            if (word.compare(QLatin1String("order"), Qt::CaseInsensitive) == 0) {
                qsizetype k = i;
                while (k < n && s[k].isSpace())
                    ++k;
                if (k > i && k + 2 <= n && s.mid(k, 2).compare(QLatin1String("by"), Qt::CaseInsensitive) == 0
                    && (k + 2 == n || !isWordChar(s[k + 2]))) {
                    t.orderBy = start;
                    t.orderList = k + 2;
                    i = k + 2;
                }
            } else if (word.compare(QLatin1String("union"), Qt::CaseInsensitive) == 0
                       || word.compare(QLatin1String("except"), Qt::CaseInsensitive) == 0
                       || word.compare(QLatin1String("intersect"), Qt::CaseInsensitive) == 0) {
                t.setOperator = true;
            }
            continue;
        }
        ++i;
    }
    t.balanced = depth == 0;
    return t;
}

QStringList splitTopLevel(QStringView list)
{
    const TopLevel t = scanTopLevel(list);
    QStringList items;
    qsizetype from = 0;
    for (qsizetype comma : t.commas) {
        items.append(list.mid(from, comma - from).trimmed().toString());
        from = comma + 1;
    }
    items.append(list.mid(from).trimmed().toString());
    return items;
}

// SQL Server sorts NULL below every value; PostgreSQL above. Saying so
// explicitly keeps the cut, and the ties at it, the same.
QString withTsqlNullOrder(const QString &item)
{
    static const QRegularExpression hasNulls(QStringLiteral("\\snulls\\s+(first|last)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression descending(QStringLiteral("\\sdesc$"), QRegularExpression::CaseInsensitiveOption);
    if (hasNulls.match(item).hasMatch())
        return item;
    return item + (descending.match(item).hasMatch() ? QStringLiteral(" nulls last") : QStringLiteral(" nulls first"));
}

} // namespace

namespace Dialect {

Rewritten forEngine(const QString &tsql, DbTarget::Engine engine)
{
    const Rewritten unchanged{tsql, 0};
    if (engine == DbTarget::Engine::SqlServer)
        return unchanged;

    static const QRegularExpression head(
        QStringLiteral("^\\s*select\\s+(?:(all|distinct)\\s+)?top\\s+([0-9]+)\\s+with\\s+ties(?![\\w@#$])"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(tsql);
    if (!m.hasMatch())
        return unchanged;
    bool countOk = false;
    const qint64 count = m.captured(2).toLongLong(&countOk);
    if (!countOk)
        return unchanged;   // beyond any engine's range; let the engine say so

    QStringView body = QStringView(tsql).mid(m.capturedEnd());
    body = body.trimmed();
    if (body.endsWith(u';'))
        body = body.chopped(1).trimmed();
    const TopLevel scan = scanTopLevel(body);
    if (!scan.balanced || scan.setOperator || scan.orderBy < 0)
        return unchanged;

    QString select = QStringLiteral("select ");
    if (m.capturedLength(1) > 0)
        select += m.captured(1) + u' ';
    select += body.left(scan.orderBy).toString();
    const QStringView orderList = body.mid(scan.orderList).trimmed();
    if (orderList.isEmpty())
        return unchanged;
    const QStringList items = splitTopLevel(orderList);
    if (items.contains(QString()))
        return unchanged;
    const QString n = QString::number(count);

    if (engine == DbTarget::Engine::PostgreSQL) {
        QStringList pgItems;
        for (const QString &item : items)
            pgItems.append(withTsqlNullOrder(item));
        const QString order = QStringLiteral("order by ") + pgItems.join(QStringLiteral(", "));
        // WITH TIES over zero rows has varied between releases; LIMIT 0 has not.
        if (count == 0)
            return {select + order + QStringLiteral(" limit 0"), 0};
        return {select + order + QStringLiteral(" fetch first ") + n + QStringLiteral(" rows with ties"), 0};
    }

    // SQLite: rank over the order list, keep ranks up to n. The order items
    // are evaluated over the statement's result columns, so only plain column
    // names (with a direction) are taken; an expression, an ordinal or a
    // qualified name could mean something else there.
    const auto plainItem = [](const QString &item) {
        const auto space = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
        const qsizetype end = std::find_if(item.begin(), item.end(), space) - item.begin();
        if (!SqlText::isIdentifier(QStringView(item).left(end)))
            return false;
        qsizetype dir = end;
        while (dir < item.size() && space(item.at(dir)))
            ++dir;
        const QStringView direction = QStringView(item).mid(dir);
        return end == item.size()
               || (dir > end
                   && (direction.compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0
                       || direction.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0));
    };
    if (!std::all_of(items.begin(), items.end(), plainItem))
        return unchanged;
    const QString order = items.join(QStringLiteral(", "));
    return {QStringLiteral("select * from (select *, rank() over (order by ") + order
                + QStringLiteral(") as rpfw_tie_rank from (") + select
                + QStringLiteral(") as rpfw_tie_src) as rpfw_tie_ranked where rpfw_tie_rank <= ") + n
                + QStringLiteral(" order by ") + order,
            1};
}

void restoreColumnNames(const QString &tsql, DbTarget::Engine engine, QList<TurADODataSet::FieldDef> *fields)
{
    if (engine != DbTarget::Engine::PostgreSQL)
        return;
    static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    QHash<QString, QString> spelling;
    for (auto it = word.globalMatch(tsql); it.hasNext();) {
        const QString w = it.next().captured();
        spelling.insert(w.toLower(), w); // the last spelling wins; names are spelt one way
    }
    for (TurADODataSet::FieldDef &f : *fields) {
        if (f.name != f.name.toLower())
            continue;
        const auto it = spelling.constFind(f.name);
        if (it != spelling.constEnd())
            f.name = *it;
    }
}

} // namespace Dialect
