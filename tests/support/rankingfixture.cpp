/*
 * Provides a small invented company, stores it in and reads it back from a database, and works out
 * in plain C++ the ranking that a query over the same data should give. smallCompany() is built
 * around edge cases: ties, days just outside the quarter, codes in another case and people missing
 * from a table. load() writes a Company and read() fetches one, so expectedRanking() can work from
 * either source. differences() then compares a ranking with the expected one and returns an empty
 * text when they agree. Codes are compared through compareCodes(), so their case does not matter.
 */
#include "rankingfixture.h"

#include "schema.h"

#include "core/password.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Ranking {

// The one password of all the users that load() stores.
QString fixturePassword()
{
    return QStringLiteral("fixture pw;1");
}

// Net sales for 2025/01 to 2025/03, with no limits on department: S01 1600.25, S02 and S03 1250
// each, S06 600, S07 200, S04 -180.5. Changing a line can undo one of the ties or edge cases noted
// beside the data.
Company smallCompany()
{
    Company c;
    c.employees = {
        {"S01", "王一", "D01"}, {"S02", "李二", "D01"}, {"S03", "张三", "D02"}, {"S04", "刘四", "D02"},
        {"S05", "陈五", "D03"}, {"S06", "杨六", "D03"}, {"S07", "赵七", "D01"},
        {"S08", "黄八", "D02"}, // never sells: in no line table
    };
    // Amounts are whole quarters, which doubles hold exactly: every engine
    // then gets the same sums in any order of adding, and ties are exact.
    // Months 2025/01..2025/03; 20241231 and 20250401 lie just outside.
    c.sales = {
        {"XS001", 1, "20241231", "D01", "C01", "S01", 500},
        {"XS002", 1, "20250101", "D01", "C02", "S01", 1000},
        {"XS002", 2, "20250101", "D01", "C02", "S01", 250.25},
        {"XS003", 1, "20250228", "D02", "C03", "S01", 400}, // S01 selling for another department
        {"XS004", 1, "20250401", "D01", "C01", "S01", 300},
        // S02 and S03 are equal over 2025/01..03 for amount and profit: the cut's tie.
        {"XS005", 1, "20250131", "D01", "C04", "S02", 800},
        {"XS006", 1, "20250301", "D01", "C04", "S02", 450},
        {"XS007", 1, "20250115", "D02", "C05", "S03", 800},
        {"XS008", 1, "20250331", "D02", "C05", "S03", 450},
        {"XS009", 1, "20241231", "D02", "C06", "S04", 200}, // S04: inside the quarter only returns
        {"XS010", 1, "20250305", "D03", "C07", "S06", 600}, // equals S06's stock-cost sum
        {"XS011", 1, "20250120", "D01", "C08", "S07", 125.75},
        {"XS012", 1, "20250210", "D03", "C08", "S98", 9000}, // S98 has no QAVDBA row
        // Codes typed in lower case are the same salesperson and department.
        {"XS013", 1, "20250305", "d01", "C08", "s07", 74.25},
    };
    // Amounts are stored as positive numbers; expectedRanking() subtracts them.
    c.returns = {
        {"TH001", 1, "20250210", "D02", "C06", "S04", 150},
        {"TH001", 2, "20250210", "D02", "C06", "S04", 30.5},
        {"TH002", 1, "20250331", "D01", "C02", "S01", 50},
        {"TH003", 1, "20250401", "D01", "C04", "S02", 100},
        {"TH004", 1, "20250211", "D03", "C08", "S98", 500},
    };
    // The factor after the cost gives the direction: -1 on the lines of type 33 and 1 on those of
    // type 34. Over the quarter S01 has 10 out and 3 back, so 7, equal to the single line of S05.
    c.stock = {
        {"33", "CK001", 1, "20250101", 10, 600, -1, "D01", "S01"},
        {"34", "RK001", 1, "20250331", 3, 150, 1, "D01", "S01"},
        // Purchase receipts and transfers carry salesperson codes but never count.
        {"11", "CG001", 1, "20250115", 100, 5000, 1, "D01", "S01"},
        {"21", "DB001", 1, "20250116", 50, 999, -1, "D01", "S01"},
        {"21", "DB001", 2, "20250116", 50, 999, 1, "D02", "S01"},
        {"11", "CG007", 1, "20250120", 30, 2000, 1, "D01", "S07"},
        {"33", "CK005", 1, "20250131", 4, 500, -1, "D01", "S02"},
        {"33", "CK007", 1, "20250301", 4, 500, -1, "D02", "S03"},
        // S05 has stock lines only; in the quarter its quantity equals S01's.
        {"33", "CK020", 1, "20250201", 7, 350, -1, "D03", "S05"},
        {"33", "CK099", 1, "20241231", 8, 300, -1, "D02", "S05"},
        // S06: -400 + 1000 = 600, the same as its sales, with SIGN 1 both.
        {"33", "CK010", 1, "20250305", 5, 400, -1, "D03", "S06"},
        {"34", "RK010", 1, "20250306", 2, 1000, 1, "D03", "S06"},
        {"33", "CK098", 1, "20250210", 9, 800, -1, "D03", "S98"},
    };
    c.users = {
        {"admin", "系统管理员", 0x7F, true},
        {"clerk", "销售文员", 0x3F, false},
        {"viewer", "查询员", 0x01, false}, // granted on the sales table only
    };
    // Each table has grants of its own, so a filter using another table's
    // grants shows.
    c.grants = {
        {"clerk", "JSKKEA", "KEA004", "D01"}, {"clerk", "JSKKEA", "KEA004", "D03"},
        {"clerk", "JSKKFA", "KFA004", "D02"},
        {"clerk", "JSKLNA", "LNA018", "D01"}, {"clerk", "JSKLNA", "LNA018", "D02"},
        {"viewer", "JSKKEA", "KEA004", "D02"},
    };
    c.params = {{"CAA006", "F"}, {"CAA010", "2"}, {"CAA013", "2"}, {"COMPANYNAME", "测试公司"}};
    return c;
}

namespace {

QString sqlError(const QSqlQuery &q)
{
    return q.lastQuery() + QStringLiteral(": ") + q.lastError().text();
}

// Inserts by position, without column names, so each row must hold exactly as many values as
// columns says, in the table's own order. It stops at the first failing row and leaves the
// rollback to load().
bool insertAll(QSqlDatabase db, const QString &table, int columns, const QList<QVariantList> &rows, QString *error)
{
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("insert into %1 values (%2)").arg(table, marks.join(u',')))) {
        *error = sqlError(q);
        return false;
    }
    for (const QVariantList &row : rows) {
        // The statement is prepared once; each round overwrites the previous row's values.
        for (int i = 0; i < columns; ++i)
            q.bindValue(i, row.at(i));
        if (!q.exec()) {
            *error = sqlError(q);
            return false;
        }
    }
    return true;
}

// The sales and the returns table begin with the same seven values in the same order, so one
// conversion serves both.
QList<QVariantList> lineRows(const QList<SalesLine> &lines)
{
    QList<QVariantList> rows;
    for (const SalesLine &l : lines)
        rows.append({l.doc, l.line, l.date, l.dept, l.customer, l.person, l.amount});
    return rows;
}

} // namespace

// Creates the tables and fills them in one transaction, so a failure at any step leaves none of
// the rows behind. db must be open and must not have a transaction running.
bool load(QSqlDatabase db, const Company &company, bool postgres, QString *error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // Wrapping the steps in a lambda lets each of them return early and still reach the one
    // rollback below.
    const bool ok = [&] {
        if (!CompanySchema::create(db, postgres ? CompanySchema::Engine::PostgreSQL : CompanySchema::Engine::SQLite,
                                   error))
            return false;
        QList<QVariantList> employees, stock, params, users, grants;
        for (const Employee &e : company.employees)
            employees.append({e.code, e.name, e.dept});
        for (const StockLine &l : company.stock)
            stock.append({l.type, l.doc, l.line, l.date, l.qty, l.cost, l.factor, l.dept, l.person});
        for (const auto &[key, value] : company.params)
            params.append({key, value});
        // allRights is stored as 1 or 0, and read() tests for 1. The stored password is a hash of
        // fixturePassword().
        for (const User &u : company.users)
            users.append({u.id, u.name, u.permFlags, u.allRights ? 1 : 0, PasswordHash::make(fixturePassword(), 1000)});
        for (const Grant &g : company.grants)
            grants.append({g.user, g.table, g.field, g.value});
        // The chain ends at the first table that fails, so error still describes that failure.
        return insertAll(db, QStringLiteral("QAVDBA"), 3, employees, error)
               && insertAll(db, QStringLiteral("JSKKEA"), 7, lineRows(company.sales), error)
               && insertAll(db, QStringLiteral("JSKKFA"), 7, lineRows(company.returns), error)
               && insertAll(db, QStringLiteral("JSKLNA"), 9, stock, error)
               && insertAll(db, QStringLiteral("SYSPARAM"), 2, params, error)
               && insertAll(db, QStringLiteral("SYSUSER"), 5, users, error)
               && insertAll(db, QStringLiteral("SYSRIGHT"), 4, grants, error);
    }();
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

bool makeSqliteFile(const QString &file, const Company &company)
{
    // The connection name is fixed, so one call has to finish before another begins.
    const QString connection = QStringLiteral("ranking-fixture");
    bool ok = false;
    {
        // The block ends the life of db before removeDatabase(), which requires that no handle to
        // the connection is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        QString error;
        // If open() fails, load() does not run and error stays empty; the message below then takes
        // the database's own error.
        ok = db.open() && load(db, company, false, &error);
        if (!ok)
            qWarning("%s: %s", qPrintable(file), qPrintable(error.isEmpty() ? db.lastError().text() : error));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Reads back what load() wrote, except for the parameters and password hashes. The queries have no
// order by, so the rows may come in any order.
bool read(QSqlDatabase db, Company *company, QString *error)
{
    // Runs one query and hands each of its rows to take. The false it returns on an error ends the
    // chain of calls below.
    auto each = [&](const QString &sql, const std::function<void(const QSqlQuery &)> &take) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(sql)) {
            *error = sqlError(q);
            return false;
        }
        while (q.next())
            take(q);
        return true;
    };
    // Filled on the side and moved to the caller at the end, so a failing query leaves *company as
    // it was.
    Company c;
    // Both line tables select their columns in the order of SalesLine's fields, so this fits
    // either.
    auto salesLine = [](const QSqlQuery &q) {
        return SalesLine{q.value(0).toString(), q.value(1).toInt(),    q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString(), q.value(6).toDouble()};
    };
    const bool ok =
        each(QStringLiteral("select DBA001, DBA002, DBA003 from QAVDBA"),
             [&](const QSqlQuery &q) {
                 c.employees.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
             })
        && each(QStringLiteral("select KEA001, KEA002, KEA003, KEA004, KEA005, KEA006, KEA025 from JSKKEA"),
                [&](const QSqlQuery &q) { c.sales.append(salesLine(q)); })
        && each(QStringLiteral("select KFA001, KFA002, KFA003, KFA004, KFA005, KFA006, KFA025 from JSKKFA"),
                [&](const QSqlQuery &q) { c.returns.append(salesLine(q)); })
        && each(QStringLiteral("select LNA001, LNA002, LNA003, LNA006, LNA011, LNA013, LNA015, LNA018, LNA021 "
                               "from JSKLNA"),
                [&](const QSqlQuery &q) {
                    c.stock.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                                    q.value(3).toString(), q.value(4).toDouble(), q.value(5).toDouble(),
                                    q.value(6).toInt(), q.value(7).toString(), q.value(8).toString()});
                })
        && each(QStringLiteral("select USERID, USERNAME, PERMFLAGS, ALLRIGHTS from SYSUSER"),
                [&](const QSqlQuery &q) {
                    c.users.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                                    q.value(3).toInt() == 1});
                })
        && each(QStringLiteral("select USERID, TABLENAME, FIELDNAME, RIGHTVALUE from SYSRIGHT"),
                [&](const QSqlQuery &q) {
                    c.grants.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                     q.value(3).toString()});
                });
    if (ok)
        *company = std::move(c);
    return ok;
}

// Lowers A to Z and leaves every other character alone, whatever the locale: D01 becomes d01.
QString foldCode(const QString &code)
{
    QString folded = code;
    for (QChar &ch : folded)
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + (u'a' - u'A'));
    return folded;
}

// Negative, zero or positive as a sorts before, equal to or after b; s07 and S07 give zero.
int compareCodes(const QString &a, const QString &b)
{
    return foldCode(a).compare(foldCode(b));
}

// Works in the order filter, sum, join with the employees, sort, cut. The cut has to come last,
// since it depends on the sorted values.
QList<Row> expectedRanking(const Company &company, const Conditions &c, const QString &userId)
{
    auto sameCode = [](const QString &a, const QString &b) { return compareCodes(a, b) == 0; };
    // Stays false for a user who is not in the list, who then sees just what the grants allow.
    bool unrestricted = false;
    for (const User &u : company.users)
        if (sameCode(u.id, userId))
            unrestricted = u.allRights;
    // Grants count per table and field. For clerk, S01's sales in D01 count 1250.25, the 400 sold
    // for D02 is hidden, and the return of 50 in D01 is hidden as well because the grant on
    // returns covers D02 alone.
    auto visible = [&](const char *table, const char *field, const QString &dept) {
        if (unrestricted)
            return true;
        for (const Grant &g : company.grants)
            if (sameCode(g.user, userId) && g.table == QLatin1String(table) && g.field == QLatin1String(field)
                && sameCode(g.value, dept))
                return true;
        return false;
    };
    // 202501 becomes 20250101 and 202503 becomes 20250331. Day 31 also serves shorter months,
    // because the dates are compared as text: 20250228 is below 20250231. An empty month leaves
    // that end open.
    const QString startDay = c.startYM.isEmpty() ? QString() : c.startYM + QStringLiteral("01");
    const QString endDay = c.endYM.isEmpty() ? QString() : c.endYM + QStringLiteral("31");
    // Dates are plain text in byte order; codes compare without case.
    auto inRange = [&](const QString &person, const QString &date) {
        // All four limits are inclusive, and an empty one does not restrict.
        return (c.first.isEmpty() || compareCodes(person, c.first) >= 0)
               && (c.last.isEmpty() || compareCodes(person, c.last) <= 0)
               && (startDay.isEmpty() || date >= startDay) && (endDay.isEmpty() || date <= endDay);
    };

    // Per salesperson (whatever the case of the code on a line), the sums of
    // whichever parts had a line in range.
    QMap<QString, double> total;
    // The first line added creates the entry, so a person whose lines cancel out to 0 is still
    // ranked, while one without any line in range, like S08, is not.
    auto add = [&](const QString &person, double v) { total[foldCode(person)] += v; };
    // Basis 0 is sales less returns, basis 1 adds the signed stock cost to that, and basis 2 or
    // more uses stock quantities alone.
    if (c.basis < 2) {
        for (const SalesLine &l : company.sales)
            if (inRange(l.person, l.date) && visible("JSKKEA", "KEA004", l.dept))
                add(l.person, l.amount);
        for (const SalesLine &l : company.returns)
            if (inRange(l.person, l.date) && visible("JSKKFA", "KFA004", l.dept))
                add(l.person, -l.amount);
    }
    if (c.basis == 1 || c.basis >= 2) {
        for (const StockLine &l : company.stock) {
            if ((l.type != QLatin1String("33") && l.type != QLatin1String("34")) || !inRange(l.person, l.date)
                || !visible("JSKLNA", "LNA018", l.dept))
                continue;
            // Cost keeps the sign of the factor and quantity reverses it. For S01 in the quarter,
            // cost gives -600 + 150 = -450, so basis 1 is 1600.25 - 450 = 1150.25; quantity gives
            // 10 - 3 = 7.
            add(l.person, c.basis == 1 ? l.cost * l.factor : -l.qty * l.factor);
        }
    }

    QList<Row> rows;
    // The employee list decides who appears and how the code is spelled. S98 has the largest sales
    // but no employee row, so it drops out.
    for (const Employee &e : company.employees)
        if (total.contains(foldCode(e.code)))
            rows.append({e.code, e.name, total.value(foldCode(e.code))});
    // Largest value first. Equal values go by code, which gives a fixed order: S02 comes before
    // S03.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.value != b.value ? a.value > b.value : a.code < b.code;
    });

    // The limit is typed text. Blanks around it are ignored, but anything other than the digits 0
    // to 9, such as -1, 2.5 or an empty text, means no limit.
    const QString count = c.top.trimmed();
    const bool digits = !count.isEmpty() && std::all_of(count.begin(), count.end(), [](QChar ch) {
        return ch >= u'0' && ch <= u'9';
    });
    if (c.topOn && digits) {
        const qsizetype n = count.toLongLong();
        if (n == 0)
            rows.clear();
        else if (n < rows.size()) {
            // Rows equal to the last one inside the limit stay too. With a top of 2 over the
            // quarter's net sales, the second value is 1250, S03 has the same, and three rows
            // remain. The exact comparison works because the fixture's amounts are whole quarters.
            const double cut = rows.at(n - 1).value;
            qsizetype keep = n;
            while (keep < rows.size() && rows.at(keep).value == cut)
                ++keep;
            rows.resize(keep);
        }
    }
    return rows;
}

namespace {

// Sums of cents in another order than the engine's differ in the last bits.
bool sameValue(double a, double b)
{
    // The tolerance grows with the value above 1 and is a fixed 1e-9 below that; for 1600.25 it is
    // about 0.0000016.
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a));
}

} // namespace

// Gives texts like [S02 李二 1250.00; S03 张三 1250.00] for the failure messages, and [] for no rows.
QString describe(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out << QStringLiteral("%1 %2 %3").arg(r.code, r.name, QString::number(r.value, 'f', 2));
    return u'[' + out.join(QStringLiteral("; ")) + u']';
}

// With negative decimals, values may differ by the tolerance of sameValue(); otherwise both are
// rounded to that many decimals and must read the same, so with 2 decimals 1250.001 equals 1250.
QString differences(const QList<Row> &actual, QList<Row> expected, int decimals)
{
    // Checks the order on its own, before sorting hides it. Equal neighbours pass, so tied rows
    // may come in either order.
    for (qsizetype i = 1; i < actual.size(); ++i)
        if (actual.at(i).value > actual.at(i - 1).value)
            return QStringLiteral("not largest first: ") + describe(actual);
    // Which spelling of a code a group shows is the engine's choice.
    auto byCode = [](const Row &a, const Row &b) { return compareCodes(a.code, b.code) < 0; };
    // Sorting a copy keeps actual in its original order for the message. Once both lists are in
    // code order, matching rows stand at the same index.
    QList<Row> sorted = actual;
    std::sort(sorted.begin(), sorted.end(), byCode);
    std::sort(expected.begin(), expected.end(), byCode);
    auto equal = [&](double a, double b) {
        return decimals < 0 ? sameValue(a, b) : QString::number(a, 'f', decimals) == QString::number(b, 'f', decimals);
    };
    // Different sizes end the comparison before the loop, so the index stays valid in both lists.
    bool same = sorted.size() == expected.size();
    for (qsizetype i = 0; same && i < sorted.size(); ++i)
        same = compareCodes(sorted.at(i).code, expected.at(i).code) == 0 && sorted.at(i).name == expected.at(i).name
               && equal(sorted.at(i).value, expected.at(i).value);
    return same ? QString() : QStringLiteral("got %1, expected %2").arg(describe(actual), describe(expected));
}

} // namespace Ranking
