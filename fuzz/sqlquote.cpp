// Bounds in SQL text: every value becomes exactly one text literal that reads
// back as the value, nothing of it lands outside the literal, and SQLite
// itself reads the literal back the same.

#include "core/utils.h"
#include "data/dialect.h"
#include "fuzzcheck.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <optional>

namespace {

// Reads a PostgreSQL text literal at pos as the server does with
// standard_conforming_strings on or off: E'...' always takes backslash
// escapes, '...' only when the setting is off. Only the escapes QuotedSQL
// writes (\\ and \') are taken; any other is no value.
std::optional<QString> readPgLiteral(const QString &sql, qsizetype &pos, bool standardStrings)
{
    qsizetype i = pos;
    bool escapes = !standardStrings;
    if (i < sql.size() && sql[i] == u'E') {
        escapes = true;
        ++i;
    }
    if (i >= sql.size() || sql[i] != u'\'')
        return std::nullopt;
    QString value;
    for (++i; i < sql.size(); ++i) {
        if (escapes && sql[i] == u'\\') {
            if (i + 1 >= sql.size() || (sql[i + 1] != u'\\' && sql[i + 1] != u'\''))
                return std::nullopt;
            value += sql[++i];
            continue;
        }
        if (sql[i] != u'\'') {
            value += sql[i];
            continue;
        }
        if (i + 1 < sql.size() && sql[i + 1] == u'\'') {
            value += u'\'';
            ++i;
            continue;
        }
        pos = i + 1;
        return value;
    }
    return std::nullopt;
}

// Reads the text literal that starts at pos ('x' with '' for a quote inside)
// and moves pos past it; nullopt when there is none or it is not closed.
std::optional<QString> readLiteral(const QString &sql, qsizetype &pos)
{
    if (pos >= sql.size() || sql[pos] != u'\'')
        return std::nullopt;
    return readPgLiteral(sql, pos, true);
}

bool expect(const QString &sql, qsizetype &pos, const QString &what)
{
    if (!QStringView(sql).mid(pos).startsWith(what))
        return false;
    pos += what.size();
    return true;
}

const QStringList fields = {QStringLiteral("KEA003"), QStringLiteral("a.KEA006"), QStringLiteral("x_1")};

// SQL text stops at a NUL, and SQLite stores text as UTF-8, so only such
// values can come back from it unchanged.
bool engineCanHold(const QString &v)
{
    return !v.contains(QChar(0)) && v.isValidUtf16();
}

QSqlDatabase &engine()
{
    static QSqlDatabase db = [] {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        d.setDatabaseName(QStringLiteral(":memory:"));
        if (!d.open())
            fuzzFail(__FILE__, __LINE__, "open", d.lastError().text());
        return d;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const QString field = fields[in.byte() % fields.size()];
    const QString where = in.text();
    const QString lower = in.text();
    const QString upper = in.rest();

    const QString sql = GenStartEndSQL(where, field, lower, upper);
    const QString context = QStringLiteral("where %1, bounds %2 and %3 gave %4")
                                .arg(shown(where), shown(lower), shown(upper), shown(sql));
    if (lower.isEmpty() && upper.isEmpty()) {
        FUZZ_CHECK(sql == where, context);
        return 0;
    }
    FUZZ_CHECK(sql.startsWith(where), context);
    qsizetype pos = where.size();
    if (where.isEmpty() || !where.back().isSpace())
        FUZZ_CHECK(expect(sql, pos, QStringLiteral(" ")), context);
    const std::pair<QString, QString> bounds[] = {{QStringLiteral(">="), lower}, {QStringLiteral("<="), upper}};
    for (const auto &[op, bound] : bounds) {
        if (bound.isEmpty())
            continue;
        FUZZ_CHECK(expect(sql, pos, QStringLiteral("and ") + field + op), context);
        const std::optional<QString> value = readLiteral(sql, pos);
        FUZZ_CHECK(value && *value == bound, context);
        FUZZ_CHECK(expect(sql, pos, QStringLiteral(" ")), context);
    }
    FUZZ_CHECK(pos == sql.size(), context);

    qsizetype at = 0;
    const QString quoted = QuotedSQL(lower);
    FUZZ_CHECK(readLiteral(quoted, at) == lower && at == quoted.size(), shown(lower) + QStringLiteral(" quoted as ") + shown(quoted));

    // On PostgreSQL, after the last step every statement takes, the values
    // read the same under either setting of the server.
    const QString pair = QStringLiteral("select ") + QuotedSQL(lower) + QStringLiteral(", ") + QuotedSQL(upper);
    QString refusal;
    const std::optional<QString> pg = Dialect::guardedText(pair, DbTarget::Engine::PostgreSQL, &refusal);
    FUZZ_CHECK(pg, shown(pair) + QStringLiteral(" refused: ") + refusal);
    for (const bool standardStrings : {true, false}) {
        qsizetype p = 0;
        const QString context = shown(*pg) + (standardStrings ? QStringLiteral(" (standard strings)") : QStringLiteral(" (old strings)"));
        FUZZ_CHECK(expect(*pg, p, QStringLiteral("select ")), context);
        FUZZ_CHECK(readPgLiteral(*pg, p, standardStrings) == lower, context);
        FUZZ_CHECK(expect(*pg, p, QStringLiteral(", ")), context);
        FUZZ_CHECK(readPgLiteral(*pg, p, standardStrings) == upper && p == pg->size(), context);
    }

    if (engineCanHold(lower) && engineCanHold(upper)) {
        QSqlQuery q(engine());
        const QString select = QStringLiteral("select ") + QuotedSQL(lower) + QStringLiteral(", ") + QuotedSQL(upper);
        FUZZ_CHECK(q.exec(select) && q.next(), select + QStringLiteral(": ") + q.lastError().text());
        FUZZ_CHECK(q.value(0).toString() == lower && q.value(1).toString() == upper,
                   select + QStringLiteral(" gave ") + shown(q.value(0).toString()) + QStringLiteral(", ")
                       + shown(q.value(1).toString()));
    }
    return 0;
}
