// The TOP n WITH TIES rewrite for SQLite and PostgreSQL, checked against a
// second reading of the statement: a rewrite happens exactly when the
// statement has the leading clause and a top-level ORDER BY, and then the
// select list, FROM, WHERE, GROUP BY and the order items come out byte for
// byte; only the leading clause and the added tail are new.

#include "data/dialect.h"
#include "fuzzcheck.h"

#include <QStringList>

#include <initializer_list>
#include <iterator>
#include <optional>

namespace {

bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// The leading-clause pattern separates its words by ASCII white space.
bool asciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

struct Head {
    QString keyword;   // "all" or "distinct" as written, or empty
    QString digits;
    qsizetype end = 0;
};

bool word(const QString &s, qsizetype &pos, const char *w)
{
    const QLatin1String lw(w);
    if (s.mid(pos, lw.size()).compare(lw, Qt::CaseInsensitive) != 0)
        return false;
    pos += lw.size();
    return true;
}

bool spaces(const QString &s, qsizetype &pos)
{
    const qsizetype start = pos;
    while (pos < s.size() && asciiSpace(s[pos]))
        ++pos;
    return pos > start;
}

std::optional<Head> leadingClause(const QString &s)
{
    Head h;
    qsizetype p = 0;
    spaces(s, p);
    if (!word(s, p, "select") || !spaces(s, p))
        return std::nullopt;
    for (const char *k : {"all", "distinct"}) {
        qsizetype q = p;
        if (word(s, q, k) && spaces(s, q)) {
            h.keyword = s.mid(p, qsizetype(qstrlen(k)));
            p = q;
            break;
        }
    }
    if (!word(s, p, "top") || !spaces(s, p))
        return std::nullopt;
    const qsizetype d = p;
    while (p < s.size() && s[p] >= u'0' && s[p] <= u'9')
        ++p;
    if (p == d)
        return std::nullopt;
    h.digits = s.mid(d, p - d);
    if (!spaces(s, p) || !word(s, p, "with") || !spaces(s, p) || !word(s, p, "ties"))
        return std::nullopt;
    if (p < s.size() && (s[p].isLetterOrNumber() ? s[p].unicode() < 128 : (s[p] == u'_' || s[p] == u'@' || s[p] == u'#' || s[p] == u'$')))
        return std::nullopt;
    h.end = p;
    return h;
}

// Where each character stands: in code at parenthesis depth 0, or not
// (in a literal, a quoted name, a comment, or inside parentheses).
struct Reading {
    bool balanced = true;
    QList<bool> topLevel;
};

Reading read(const QString &s)
{
    Reading r;
    r.topLevel.fill(false, s.size());
    int depth = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        QChar close;
        if (c == u'\'' || c == u'"')
            close = c;
        else if (c == u'[')
            close = u']';
        if (!close.isNull()) {
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= s.size()) {
                    r.balanced = false;
                    return r;
                }
                if (s[j] == close) {
                    if (j + 1 < s.size() && s[j + 1] == close) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            i = j + 1;
            continue;
        }
        if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
            while (i < s.size() && s[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                r.balanced = false;
                return r;
            }
            i = end + 2;
            continue;
        }
        if (c == u'(')
            ++depth;
        if (c == u')' && --depth < 0) {
            r.balanced = false;
            return r;
        }
        r.topLevel[i] = depth == 0 && c != u')';
        ++i;
    }
    r.balanced = depth == 0;
    return r;
}

bool startsWord(const QString &s, const Reading &r, qsizetype i, const char *w)
{
    const qsizetype n = qsizetype(qstrlen(w));
    if (i + n > s.size() || (i > 0 && wordChar(s[i - 1])))
        return false;
    for (qsizetype k = i; k < i + n; ++k)
        if (!r.topLevel[k])
            return false;
    return s.mid(i, n).compare(QLatin1String(w), Qt::CaseInsensitive) == 0 && (i + n == s.size() || !wordChar(s[i + n]));
}

struct Statement {
    QString before;        // everything between the leading clause and ORDER BY
    QStringList items;     // the order items, trimmed
};

// The statement after the leading clause, when it can be rewritten.
std::optional<Statement> body(QString rest)
{
    rest = rest.trimmed();
    if (rest.endsWith(u';'))
        rest = rest.chopped(1).trimmed();
    const Reading r = read(rest);
    if (!r.balanced)
        return std::nullopt;
    qsizetype orderAt = -1;
    qsizetype listAt = -1;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        for (const char *op : {"union", "except", "intersect"})
            if (startsWord(rest, r, i, op))
                return std::nullopt;
        if (startsWord(rest, r, i, "order")) {
            qsizetype k = i + 5;
            while (k < rest.size() && rest[k].isSpace())
                ++k;
            if (k > i + 5 && startsWord(rest, r, k, "by")) {
                orderAt = i;
                listAt = k + 2;
                i = listAt - 1;
            }
        }
    }
    if (orderAt < 0)
        return std::nullopt;
    Statement st;
    st.before = rest.left(orderAt);
    const QString list = rest.mid(listAt).trimmed();
    if (list.isEmpty())
        return std::nullopt;
    const Reading lr = read(list);
    qsizetype from = 0;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i == list.size() || (list[i] == u',' && lr.topLevel[i])) {
            st.items << list.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    if (st.items.contains(QString()))
        return std::nullopt;
    return st;
}

// item ends in white space, then the given words separated by white space.
bool endsWithWords(const QString &item, std::initializer_list<const char *> words)
{
    qsizetype end = item.size();
    for (auto w = std::rbegin(words); w != std::rend(words); ++w) {
        const qsizetype n = qsizetype(qstrlen(*w));
        if (end < n + 1 || item.mid(end - n, n).compare(QLatin1String(*w), Qt::CaseInsensitive) != 0)
            return false;
        end -= n;
        if (!asciiSpace(item[end - 1]))
            return false;
        if (std::next(w) != std::rend(words))
            while (end > 0 && asciiSpace(item[end - 1]))
                --end;
    }
    return true;
}

// A character of a plain name: ASCII letters, '_' and, after the first,
// digits. Anything else (the Kelvin sign or the long s among them, which a
// case-insensitive pattern would take for k and s) makes an order item that
// the rewrite leaves alone.
bool nameChar(QChar c, bool first)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || (!first && u >= u'0' && u <= u'9');
}

bool plainItem(const QString &item)
{
    if (item.isEmpty() || !nameChar(item[0], true))
        return false;
    qsizetype i = 1;
    while (i < item.size() && nameChar(item[i], false))
        ++i;
    if (i == item.size())
        return true;
    qsizetype j = i;
    while (j < item.size() && asciiSpace(item[j]))
        ++j;
    if (j == i)
        return false;
    const QString dir = item.mid(j);
    return dir.compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0
           || dir.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
}

// What the rewrite must give, or nullopt where the statement must stay as it is.
std::optional<Dialect::Rewritten> expected(const QString &sql, DbTarget::Engine engine)
{
    const std::optional<Head> head = leadingClause(sql);
    if (!head)
        return std::nullopt;
    QString count = head->digits;
    while (count.size() > 1 && count.startsWith(u'0'))
        count.remove(0, 1);
    if (count.size() > 19 || (count.size() == 19 && count > QStringLiteral("9223372036854775807")))
        return std::nullopt;
    const std::optional<Statement> st = body(sql.mid(head->end));
    if (!st)
        return std::nullopt;
    const QString select = QStringLiteral("select ") + (head->keyword.isEmpty() ? QString() : head->keyword + u' ') + st->before;

    if (engine == DbTarget::Engine::PostgreSQL) {
        QStringList items;
        for (const QString &item : st->items) {
            const bool stated = endsWithWords(item, {"nulls", "first"}) || endsWithWords(item, {"nulls", "last"});
            const bool desc = endsWithWords(item, {"desc"});
            items << (stated ? item : item + (desc ? QStringLiteral(" nulls last") : QStringLiteral(" nulls first")));
        }
        const QString order = QStringLiteral("order by ") + items.join(QStringLiteral(", "));
        const QString tail = count == u'0' ? QStringLiteral(" limit 0") : QStringLiteral(" fetch first ") + count + QStringLiteral(" rows with ties");
        return Dialect::Rewritten{select + order + tail, 0};
    }
    for (const QString &item : st->items)
        if (!plainItem(item))
            return std::nullopt;
    const QString order = st->items.join(QStringLiteral(", "));
    return Dialect::Rewritten{QStringLiteral("select * from (select *, rank() over (order by ") + order
                                  + QStringLiteral(") as rpfw_tie_rank from (") + select
                                  + QStringLiteral(") as rpfw_tie_src) as rpfw_tie_ranked where rpfw_tie_rank <= ")
                                  + count + QStringLiteral(" order by ") + order,
                              1};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (DbTarget::Engine engine : {DbTarget::Engine::SQLite, DbTarget::Engine::PostgreSQL}) {
        const Dialect::Rewritten got = Dialect::forEngine(sql, engine);
        const std::optional<Dialect::Rewritten> want = expected(sql, engine);
        const QString name = engine == DbTarget::Engine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
        if (!want) {
            FUZZ_CHECK(got.sql == sql && got.hiddenTrailingColumns == 0,
                       name + QStringLiteral(": ") + shown(sql) + QStringLiteral(" must stay, became ") + shown(got.sql));
            continue;
        }
        FUZZ_CHECK(got.sql == want->sql && got.hiddenTrailingColumns == want->hiddenTrailingColumns,
                   name + QStringLiteral(": ") + shown(sql) + QStringLiteral("\n  became ") + shown(got.sql)
                       + QStringLiteral("\n  wanted ") + shown(want->sql));
    }
    return 0;
}
