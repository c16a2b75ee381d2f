#pragma once

// The demo company database: the tables the ranking report reads (employees,
// sales, sales returns, stock transactions) and the host's own tables
// (parameters, users, data rights), filled with made-up but plausible rows.
//
// The cast is fixed, whatever the seed, so that demos, documentation and tests
// can name people:
//   S001..S060   employees in QAVDBA, departments D01..D05
//   S014 S029 S043 S060   employees who never sell (no line in any table)
//   S007 = S031  and  S019 = S046   equal totals for every basis and every
//                period: S031 and S046 repeat, line for line, the documents of
//                S007 and S019
//   S052         sells only in some months but has returns in others (always
//                in the last month, which has no sales of S052)
//   S999         sells, but has no row in QAVDBA
// Three sellers are far ahead of the rest. Of the stock lines, 19 in 20 are
// issues ("33", factor -1) and return receipts ("34", +1) copying salesperson,
// day, department and quantity of sales and return lines, in proportion to
// their counts; the rest are purchase receipts ("11") and transfers ("21").
// The seed varies the documents (dates, customers, amounts). The same options
// give the same rows, and on SQLite a byte-identical file.

#include "schema.h"

#include "core/password.h"

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

struct DemoOptions {
    qint64 salesLines = 20000; // JSKKEA lines; the command line's --lines N
    qint64 stockLines = -1;    // -1: same as salesLines
    qint64 returnLines = -1;   // -1: salesLines / 10
    quint64 seed = 1;
    int endYearMonth = 0; // YYYYMM; 0 = the current month
    int months = 24;
    // The demo users' password, kept only as its digest; empty: no one can sign in.
    QString password;
    int passwordIterations = PasswordHash::DefaultIterations; // --password-iterations N
};

using DemoEngine = CompanySchema::Engine;

using DemoProgress = std::function<void(const QString &stage, qint64 done, qint64 total)>;

// A PostgreSQL server that holds a part of the company's line tables.
struct DemoShard {
    QSqlDatabase db;   // open, and holding none of the line tables
    // How the company's own server reaches it (postgres_fdw's connection
    // options): a host name or a socket directory, a port (0: the default),
    // a database and a user ("": the coordinator's own user name).
    QString host;
    int port = 0;
    QString database;
    QString user;
};

// Fills an open, empty database: creates the tables, then the rows, then the
// indexes, all in one transaction. Refuses a database that already holds one
// of the tables. On failure returns false with *error set; PostgreSQL rolls
// the load back, while a SQLite database is then in no defined state (the
// load runs without a journal).
// Progress stages are "tables", the table names in the order they are filled,
// and "indexes".
//
// With shards (PostgreSQL only), the three line tables are laid out as
// CompanySchema describes: each shard gets its part of the lines straight
// from the generator, and db the foreign servers (one per shard, in order,
// named shard1, shard2, ...; asynchronous, citext shipped), a user mapping
// of the current user that names the shard's user and no password, and the
// partitioned tables over them. The coordinator's server must be able to
// sign in to each shard (as a superuser, or with the password from its own
// password file and the mapping's password_required set false by one). The
// shards commit first; a failure after that leaves their tables behind,
// and the error says so.
bool createDemoDatabase(QSqlDatabase db, DemoEngine engine, const DemoOptions &options, QString *error,
                        const DemoProgress &progress = {}, const std::vector<DemoShard> &shards = {});

// Creates a new SQLite file and fills it. Refuses to overwrite an existing
// file; a file left half-written by a failure is removed.
bool createDemoSqliteFile(const QString &path, const DemoOptions &options, QString *error,
                          const DemoProgress &progress = {});
