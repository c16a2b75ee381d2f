#pragma once

// The company database's tables as the report and the host read them: the
// employees, the three line tables, the host's parameters, users and data
// rights, their keys and the covering indexes of the ranking. One definition
// for the demo generator and every test fixture, with the DDL per engine.
//
// Codes (salesperson, department, user) compare without regard to case, as a
// company's SQL Server compares them under its usual collation: a bound typed
// "s010" keeps the same rows as "S010". SQLite declares those columns
// COLLATE NOCASE, PostgreSQL as citext (the extension of that name). Indexes
// take the column's comparison, so they still serve the bounds and the
// grouping.
//
// Amounts, costs and quantities ("number") are numeric on PostgreSQL: its
// sums of them are exact, and the same whatever order parallel workers add
// them in (over double precision they differed at the cent between two runs).
// SQLite has no exact decimal; its columns stay REAL, and the host's own
// sum() on its connections keeps their sums right to the cent. Databases made
// before keep their double precision columns and read as before.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace CompanySchema {

enum class Engine { SQLite, PostgreSQL };

struct Column {
    const char *name;
    const char *type; // "text", "integer" or "number"
    bool key = false;
    bool code = false; // compared without regard to case
};

struct Table {
    const char *name;
    std::vector<Column> columns;
    // The line tables' salesperson column: a company spread over several
    // servers partitions those tables by it. nullptr for the others.
    const char *salesperson = nullptr;
};

using TableFilter = std::function<bool(const Table &)>;

struct Index {
    const char *name;
    const char *table;
    const char *columns;
};

const std::vector<Table> &tables();
// nullptr when the schema has no such table.
const Table *table(const QString &name);
const std::vector<Index> &indexes();
QString keyList(const Table &t);

// What the engine needs before the tables (PostgreSQL: the citext type).
QStringList prepareStatements(Engine engine);
// SQLite declares the primary key with the table (it cannot add one later);
// PostgreSQL adds it with keyStatements(), after a bulk load.
QString createTableStatement(const Table &t, Engine engine);
// Of the tables which takes (every table when empty).
QStringList keyStatements(Engine engine, const TableFilter &which = {});
QStringList indexStatements(const TableFilter &which = {});

// A company over several PostgreSQL servers: the line tables live on the
// shards, each shard holding its part in a table of the same name, and the
// coordinator holds them as tables partitioned by the hash of the
// salesperson, whose partitions are foreign tables on the shards
// (postgres_fdw). The rest stays on the coordinator.
bool isLineTable(const Table &t);
// The coordinator's partitioned table (no key: a key of a partitioned table
// must hold the partition column, and foreign partitions hold no index).
QString partitionedTableStatement(const Table &t);
// Partition remainder of modulus on the foreign server named server.
QString foreignPartitionStatement(const Table &t, int modulus, int remainder, const QString &server);

// The whole empty schema, keys and indexes included, in order.
QStringList createStatements(Engine engine);
// Runs createStatements(); on failure *error names the statement.
bool create(QSqlDatabase db, Engine engine, QString *error);

} // namespace CompanySchema
