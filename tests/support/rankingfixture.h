#pragma once

// The rows of a company database as plain values, a small hand-made company
// whose rows hold the ranking's hard cases, and the ranking worked out from
// such rows with loops (no SQL), so that what a database answers can be
// checked against something that shares no code with the report.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace Ranking {

struct Employee {
    QString code, name, dept;
};
// A sales line (JSKKEA) or a sales-return line (JSKKFA).
struct SalesLine {
    QString doc;
    int line = 1;
    QString date, dept, customer, person;
    double amount = 0;
};
struct StockLine {
    QString type, doc;
    int line = 1;
    QString date;
    double qty = 0, cost = 0;
    int factor = -1;
    QString dept, person;
};
struct User {
    QString id, name;
    int permFlags = 0;
    bool allRights = false;
};
struct Grant {
    QString user, table, field, value;
};

struct Company {
    QList<Employee> employees;
    QList<SalesLine> sales;
    QList<SalesLine> returns;
    QList<StockLine> stock;
    QList<User> users;
    QList<Grant> grants;
    QList<std::pair<QString, QString>> params;
};

// The password of every user of the hand-made company.
QString fixturePassword();

// The hand-made company (employees S01..S08 and the unknown code S98, months
// 2025/01..2025/03 with lines on and just outside their edges, users admin
// and clerk). Its parts are described where it is built.
Company smallCompany();

// Creates the tables and indexes of the company schema and inserts the rows,
// in one transaction.
bool load(QSqlDatabase db, const Company &company, bool postgres, QString *error);
// A new SQLite file holding company (load() on a connection of its own);
// false with a warning naming the file and the reason.
bool makeSqliteFile(const QString &file, const Company &company);

// Reads every row of the tables back, one plain select per table.
bool read(QSqlDatabase db, Company *company, QString *error);

// What the condition form is given, as texts.
struct Conditions {
    int basis = 0;                // 0 amount, 1 profit, 2 quantity
    QString startYM, endYM;       // "YYYYMM" or ""
    QString first, last;          // salesperson bounds, used as they are
    bool topOn = false;
    QString top;                  // the count text
};

struct Row {
    QString code, name;
    double value = 0;
};

// Codes (salesperson, department, user) compare as the company database
// compares them: without regard to the case of the letters A to Z, otherwise
// in the order of their characters.
QString foldCode(const QString &code);
int compareCodes(const QString &a, const QString &b);

// The ranked rows for a signed-in user, largest value first (equal values in
// code order). The top count keeps every row whose value reaches the N-th.
QList<Row> expectedRanking(const Company &company, const Conditions &c, const QString &userId);

// The rows as text, for failure messages.
QString describe(const QList<Row> &rows);
// "" when actual holds the expected rows largest first (as a multiset: equal
// values come in no defined order); else what differs. Values are compared
// to the last bits of a sum, or as text with that many decimals.
QString differences(const QList<Row> &actual, QList<Row> expected, int decimals = -1);

} // namespace Ranking
