#include "data/dialect.h"

#include "core/utils.h"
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

// How an engine reads the parts of a statement that are not code: literals,
// quoted names, comments. Text literals are taken in the standard form ('x'
// with '' for a quote); guardedText makes that so for each one it passes on.
enum class Rules { PostgreSQL, TransactSql };

// A character that continues a PostgreSQL name: the word before a quote
// decides whether it starts a literal of its own kind (E'x').
bool pgNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

struct Piece {
    enum Kind { Code, Literal, EscapeLiteral, Other } kind = Code;
    qsizetype end = 0;    // just past it
    bool closed = true;
};

// The piece that starts at i: a literal, a quoted name or a comment when one
// starts there, else one character of code.
Piece pieceAt(QStringView s, qsizetype i, Rules rules)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    const auto doubledClose = [&](QChar close, bool backslashEscapes, Piece::Kind kind) {
        for (qsizetype j = i + 1; j < n; ++j) {
            if (backslashEscapes && s[j] == u'\\') {
                ++j;
                continue;
            }
            if (s[j] != close)
                continue;
            if (j + 1 < n && s[j + 1] == close) {
                ++j;
                continue;
            }
            return Piece{kind, j + 1, true};
        }
        return Piece{kind, n, false};
    };
    const bool pg = rules == Rules::PostgreSQL;
    if (c == u'\'') {
        // PostgreSQL reads E'...' with backslash escapes whatever its settings.
        const bool escape = pg && i >= 1 && (s[i - 1] == u'E' || s[i - 1] == u'e') && (i < 2 || !pgNameChar(s[i - 2]));
        return doubledClose(u'\'', escape, escape ? Piece::EscapeLiteral : Piece::Literal);
    }
    if (c == u'"')
        return doubledClose(u'"', false, Piece::Other);
    if (c == u'[' && !pg)
        return doubledClose(u']', false, Piece::Other);
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        qsizetype j = i + 2;
        while (j < n && s[j] != u'\n' && s[j] != u'\r')
            ++j;
        return Piece{Piece::Other, j, true};
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        // Both engines nest block comments.
        int depth = 1;
        qsizetype j = i + 2;
        while (j < n && depth > 0) {
            if (s[j] == u'/' && j + 1 < n && s[j + 1] == u'*') {
                ++depth;
                j += 2;
            } else if (s[j] == u'*' && j + 1 < n && s[j + 1] == u'/') {
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return Piece{Piece::Other, j, depth == 0};
    }
    if (c == u'$' && pg && (i == 0 || !pgNameChar(s[i - 1]))) {
        // A dollar quote: $$...$$ or $tag$...$tag$ (a tag does not start with a digit).
        qsizetype j = i + 1;
        if (j < n && s[j] != u'$' && (s[j].isDigit() || !pgNameChar(s[j])))
            return Piece{Piece::Code, i + 1, true};
        while (j < n && s[j] != u'$' && pgNameChar(s[j]))
            ++j;
        if (j >= n || s[j] != u'$')
            return Piece{Piece::Code, i + 1, true};
        const QStringView tag = s.mid(i, j + 1 - i);
        const qsizetype close = s.indexOf(tag, j + 1);
        return close < 0 ? Piece{Piece::Other, n, false} : Piece{Piece::Other, close + tag.size(), true};
    }
    return Piece{Piece::Code, i + 1, true};
}

} // namespace

namespace Dialect {

std::optional<QString> guardedText(const QString &sql, DbTarget::Engine engine, QString *refusal)
{
    const auto refuse = [refusal](const QString &why) -> std::optional<QString> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    if (engine == DbTarget::Engine::SQLite)
        return sql;   // its driver runs one statement and refuses a text with more
    const bool pg = engine == DbTarget::Engine::PostgreSQL;
    const Rules rules = pg ? Rules::PostgreSQL : Rules::TransactSql;
    const QStringView s(sql);
    QString out;
    qsizetype copied = 0;   // s up to here is in out, or will be at the end
    bool ended = false;     // past a top-level ';'
    for (qsizetype i = 0; i < s.size();) {
        const Piece p = pieceAt(s, i, rules);
        if (!p.closed) {
            if (!pg)
                break;   // the engine says what is wrong with it
            return refuse(QStringLiteral("the statement holds a quote or comment that is not closed"));
        }
        const QChar c = s[i];
        if (p.kind == Piece::Code && c == u';') {
            ended = true;
        } else if (ended && !(p.kind == Piece::Code && c.isSpace())
                   && !(p.kind == Piece::Other && (c == u'-' || c == u'/'))) {   // blanks and comments may follow
            return refuse(QStringLiteral("the statement text holds more than one statement"));
        }
        if (p.kind == Piece::Literal && pg) {
            const QStringView literal = s.mid(i, p.end - i);
            if (literal.contains(u'\\')) {
                QString value = literal.mid(1, literal.size() - 2).toString();
                value.replace(QStringLiteral("''"), QStringLiteral("'"));
                qsizetype from = i;
                QString before;
                if (i >= 1 && pgNameChar(s[i - 1])) {
                    // N'x' is a plain literal to PostgreSQL; the prefix would
                    // otherwise join the E. Any other word is kept apart from it.
                    if ((s[i - 1] == u'N' || s[i - 1] == u'n') && (i < 2 || !pgNameChar(s[i - 2])))
                        from = i - 1;
                    else
                        before = QStringLiteral(" ");
                }
                out += s.mid(copied, from - copied);
                out += before + QuotedSQL(value, SqlLiterals::PostgreSQL);
                copied = p.end;
            }
        }
        i = p.end;
    }
    if (copied == 0)
        return sql;
    out += s.mid(copied);
    return out;
}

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
