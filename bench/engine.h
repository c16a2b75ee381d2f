#pragma once

// The engine alone, the reference of most benchmarks: a statement run
// through QSqlQuery and every value of every row read, as a client that
// uses the rows would.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include <cstdio>

// The rows read; -1 when the statement failed, said on stderr after who.
inline qint64 engineRun(const QSqlDatabase &db, const QString &sql, const char *who)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(q.lastError().text()));
        return -1;
    }
    const int columns = q.record().count();
    qint64 rows = 0;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            q.value(c);
        ++rows;
    }
    return rows;
}
