/*
 * Holds the company schema as one static description and turns it into SQL for SQLite or
 * PostgreSQL. The statement builders read the table and index lists, so a column changed there
 * changes the DDL of both engines. The functions return text and touch no database, except
 * create(), which runs the full sequence on an open connection. The order is extension, tables,
 * keys, indexes, because each step names things made by the one before. A sharded layout takes the
 * line tables' DDL from the two partition functions instead.
 */
#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CompanySchema {

const std::vector<Table> &tables()
{
    // The two flags after a type are key and code, in that order. The string that closes a line
    // table's entry is its salesperson column, and its presence alone is what makes isLineTable()
    // true. The list is built on the first call and lives until the program ends, so pointers into
    // it stay valid.
    static const std::vector<Table> all = {
        {"QAVDBA", {{"DBA001", "text", true, true}, {"DBA002", "text"}, {"DBA003", "text", false, true}}},
        {"JSKKEA",
         {{"KEA001", "text", true},
          {"KEA002", "integer", true},
          {"KEA003", "text"},
          {"KEA004", "text", false, true},
          {"KEA005", "text"},
          {"KEA006", "text", false, true},
          {"KEA025", "number"}},
         "KEA006"},
        {"JSKKFA",
         {{"KFA001", "text", true},
          {"KFA002", "integer", true},
          {"KFA003", "text"},
          {"KFA004", "text", false, true},
          {"KFA005", "text"},
          {"KFA006", "text", false, true},
          {"KFA025", "number"}},
         "KFA006"},
        {"JSKLNA",
         {{"LNA001", "text"},
          {"LNA002", "text", true},
          {"LNA003", "integer", true},
          {"LNA006", "text"},
          {"LNA011", "number"},
          {"LNA013", "number"},
          {"LNA015", "integer"},
          {"LNA018", "text", false, true},
          {"LNA021", "text", false, true}},
         "LNA021"},
        {"SYSPARAM", {{"PARAMKEY", "text", true}, {"PARAMVALUE", "text"}}},
        {"SYSUSER",
         {{"USERID", "text", true, true},
          {"USERNAME", "text"},
          {"PERMFLAGS", "integer"},
          {"ALLRIGHTS", "integer"},
          {"PWHASH", "text"}}},
        {"SYSRIGHT",
         {{"USERID", "text", true, true},
          {"TABLENAME", "text", true},
          {"FIELDNAME", "text", true},
          {"RIGHTVALUE", "text", true, true}}},
    };
    return all;
}

const Table *table(const QString &name)
{
    for (const Table &t : tables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const std::vector<Index> &indexes()
{
    static const std::vector<Index> all = {
        {"JSKKEA_PERIOD", "JSKKEA", "KEA003, KEA006, KEA004, KEA025"},
        {"JSKKFA_PERIOD", "JSKKFA", "KFA003, KFA006, KFA004, KFA025"},
        {"JSKLNA_PERIOD", "JSKLNA", "LNA006, LNA001, LNA021, LNA018, LNA011, LNA013, LNA015"},
        // Salesperson first: the ranking groups by salesperson, and with these
        // the engine reads each salesperson's period in order instead of
        // sorting all the period's lines for the grouping.
        {"JSKKEA_SALESPERSON", "JSKKEA", "KEA006, KEA003, KEA004, KEA025"},
        {"JSKKFA_SALESPERSON", "JSKKFA", "KFA006, KFA003, KFA004, KFA025"},
        {"JSKLNA_SALESPERSON", "JSKLNA", "LNA021, LNA006, LNA001, LNA018, LNA011, LNA013, LNA015"},
    };
    return all;
}

// Key columns come out in declaration order, which is also the column order of the primary key's
// index: JSKLNA gives "LNA002, LNA003". Reordering columns in tables() can therefore change the
// key.
QString keyList(const Table &t)
{
    QStringList keys;
    for (const Column &c : t.columns)
        if (c.key)
            keys << QLatin1String(c.name);
    return keys.join(QStringLiteral(", "));
}

QStringList prepareStatements(Engine engine)
{
    if (engine == Engine::SQLite)
        return {};
    // citext compares the lower-cased texts in the database's own order, as
    // SQLite's NOCASE does: codes order alike on both engines. (A
    // nondeterministic ICU collation orders punctuation differently, and
    // hashing under it builds an ICU sort key per row: the ranking's grouping
    // ran several times slower.)
    return {QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext")};
}

QString createTableStatement(const Table &t, Engine engine)
{
    const bool sqlite = engine == Engine::SQLite;
    QStringList cols;
    for (const Column &c : t.columns) {
        const QLatin1String type(c.type);
        QString sqlType;
        if (type == QLatin1String("text"))
            sqlType = sqlite ? QStringLiteral("TEXT") : QStringLiteral("text");
        else if (type == QLatin1String("integer"))
            sqlType = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("integer");
        else
            sqlType = sqlite ? QStringLiteral("REAL") : QStringLiteral("numeric");
        // This must follow the type choice above, since it replaces its result. DBA001 becomes
        // "DBA001 TEXT COLLATE NOCASE NOT NULL" on SQLite and "DBA001 citext NOT NULL" on
        // PostgreSQL.
        if (c.code)
            sqlType = sqlite ? QStringLiteral("TEXT COLLATE NOCASE") : QStringLiteral("citext");
        cols << QLatin1String(c.name) + QLatin1Char(' ') + sqlType + (c.key ? QStringLiteral(" NOT NULL") : QString());
    }
    if (sqlite)
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(keyList(t));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(t.name), cols.join(QStringLiteral(", ")));
}

QStringList keyStatements(Engine engine, const TableFilter &which)
{
    QStringList out;
    // Empty for SQLite, whose keys are already in createTableStatement(), so callers can append
    // the result for both engines.
    if (engine == Engine::PostgreSQL)
        for (const Table &t : tables())
            if (!which || which(t))
                out << QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (%2)").arg(QLatin1String(t.name), keyList(t));
    return out;
}

QStringList indexStatements(const TableFilter &which)
{
    QStringList out;
    for (const Index &i : indexes()) {
        // Looks the table up because the filter judges a Table, while an index knows its table
        // only by name. With a filter, an index whose table is not in the schema is left out.
        const Table *t = table(QLatin1String(i.table));
        if (!which || (t && which(*t)))
            out << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                       .arg(QLatin1String(i.name), QLatin1String(i.table), QLatin1String(i.columns));
    }
    return out;
}

bool isLineTable(const Table &t)
{
    return t.salesperson != nullptr;
}

QString partitionedTableStatement(const Table &t)
{
    // The salesperson column goes into the PARTITION BY clause below, so a table without one must
    // not come here; the assertion checks that in debug builds only.
    Q_ASSERT(isLineTable(t));
    // The shards' columns are NOT NULL where they are keys; the parent needs no keys of its own.
    return createTableStatement(t, Engine::PostgreSQL)
           + QStringLiteral(" PARTITION BY HASH (%1)").arg(QLatin1String(t.salesperson));
}

// For JSKKEA with modulus 2, remainder 1 and server shard2 this makes JSKKEA_P1, which reads table
// jskkea on shard2. A full layout needs one partition for each remainder from 0 to modulus - 1, as
// PostgreSQL refuses a row whose remainder has no partition.
QString foreignPartitionStatement(const Table &t, int modulus, int remainder, const QString &server)
{
    // The shards' tables were made unquoted, so their names are lower case.
    return QStringLiteral("CREATE FOREIGN TABLE %1_P%2 PARTITION OF %1 FOR VALUES WITH (MODULUS %3, REMAINDER %2) "
                          "SERVER %4 OPTIONS (schema_name 'public', table_name '%5')")
        .arg(QLatin1String(t.name))
        .arg(remainder)
        .arg(modulus)
        .arg(server, QString::fromLatin1(t.name).toLower());
}

QStringList createStatements(Engine engine)
{
    QStringList out = prepareStatements(engine);
    for (const Table &t : tables())
        out << createTableStatement(t, engine);
    return out + keyStatements(engine) + indexStatements();
}

bool create(QSqlDatabase db, Engine engine, QString *error)
{
    // Stops at the first failure and opens no transaction of its own: unless the caller began one,
    // the statements that already ran stay in the database.
    for (const QString &sql : createStatements(engine)) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            if (error)
                *error = sql + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace CompanySchema
