#pragma once

// Data rows per database engine for tests that run on SQLite and on a
// throw-away PostgreSQL server, and the skip where PostgreSQL is not installed.
// Rows carry the engine as a QString column "engine": "sqlite", "pg" (the
// PostgreSQL driver) or, where a test asks for it, "odbc" (the same PostgreSQL
// server through ODBC).

#include <QString>
#include <QTest>

#include <functional>
#include <initializer_list>

namespace TestEngines {

inline const char *const names[] = {"sqlite", "pg"};

// True for the engines that run on the PostgreSQL server.
inline bool isPostgres(const QString &engine)
{
    return engine == QLatin1String("pg") || engine == QLatin1String("odbc");
}

// The "engine" column and one row per engine, named after it.
inline void addRows()
{
    QTest::addColumn<QString>("engine");
    for (const char *engine : names)
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

// One row per engine for a case, named "engine: case", the engine first;
// fill adds the case's other columns. The columns are the caller's to add.
inline void addRows(const char *name, const std::function<void(QTestData &)> &fill,
                    std::initializer_list<const char *> engines = {"sqlite", "pg"})
{
    for (const char *engine : engines) {
        QTestData &row = QTest::addRow("%s: %s", engine, name) << QString::fromLatin1(engine);
        fill(row);
    }
}

} // namespace TestEngines

// In a test function: skip a PostgreSQL row when no server could be started
// because none is installed (a server that fails to start fails the test).
#define SKIP_WITHOUT_PG(engine, pgUp)                                                                                  \
    if (TestEngines::isPostgres(engine) && !(pgUp))                                                                    \
        QSKIP("PostgreSQL is not installed");
