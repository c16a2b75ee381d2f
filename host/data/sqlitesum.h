#pragma once

// The sum() of the company database's SQLite connections. SQLite's own adds
// doubles one by one, and over millions of amounts of cents its rounding
// errors reach the printed cent. This one keeps the error of each addition
// (Neumaier's compensated sum), so a sum of cents is right to far below a
// cent. Everything else is as SQLite's own: integers sum exactly and give an
// integer, an integer overflow before any non-integer is the error "integer
// overflow", no rows or only NULLs give NULL, text and blobs count as
// SQLite's conversion reads them, and it serves as a window function.

#include <QString>

class QSqlDatabase;

namespace SqliteSum {

enum class Installed { Yes, NoClient, Failed };

// Registers sum(X) on the open SQLite connection db; an application function
// of a built-in's name replaces it for that connection. NoClient: the SQLite
// library the driver uses cannot be reached (a driver that carries its engine
// inside itself); Failed: SQLite refused it, with its reason in *error.
Installed install(const QSqlDatabase &db, QString *error);

} // namespace SqliteSum
