#pragma once

// Where the company database is: a target text parsed, and shown again
// without secrets.

#include "core/reportfw_global.h"

#include <QString>

#include <optional>

// Target texts:
//   PATH | sqlite:PATH                                   an existing SQLite file
//   postgresql://[user@][host][:port]/dbname[?host=DIR&port=N]
//                                      host may be a percent-encoded socket
//                                      directory; "postgres://" is accepted too
//   mssql://[user@]host[:port]/dbname  SQL Server over ODBC (FreeTDS)
// A password never belongs in the text: it comes from REPORTHOST_DB_PASSWORD
// or a prompt, so a text holding one is refused.
struct REPORTFW_EXPORT DbTarget {
    enum class Engine { SQLite, PostgreSQL, SqlServer };

    Engine engine = Engine::SQLite;
    QString path;       // SQLite
    QString user;       // server engines; empty: the driver's default
    QString host;       // host name, or for PostgreSQL a socket directory
    int port = -1;      // -1: the driver's default
    QString database;   // server engines

    static std::optional<DbTarget> parse(const QString &text, QString *error);
    // The target as a person reads it; never holds a password.
    QString display() const;
    // The ODBC connection string for SQL Server; values that need it are
    // braced, so a password with ';' or '}' cannot add keywords.
    QString odbcConnectionString(const QString &password) const;
};
