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
//   odbc://[user@][host][:port]/[dbname]?driver=NAME[&host=DIR&port=N]
//   odbc://[user@]/[dbname]?dsn=NAME   any ODBC driver of the system, by
//                                      driver name or DSN; the SQL dialect is
//                                      the one of the database it reaches
// A password never belongs in the text: it comes from REPORTHOST_DB_PASSWORD
// or a prompt, so a text holding one is refused.
struct REPORTFW_EXPORT DbTarget {
    enum class Engine { SQLite, PostgreSQL, SqlServer, Odbc };

    Engine engine = Engine::SQLite;
    QString path;       // SQLite
    QString user;       // server engines; empty: the driver's default
    QString host;       // host name, or for PostgreSQL and ODBC a socket directory
    int port = -1;      // -1: the driver's default
    QString database;   // server engines
    QString odbcDriver; // ODBC: the driver's name in odbcinst.ini ...
    QString odbcDsn;    // ... or a data source name

    static std::optional<DbTarget> parse(const QString &text, QString *error);
    // The target as a person reads it; never holds a password.
    QString display() const;
    // A target text as the user gave it (perhaps refused, perhaps holding a
    // password), fit to be shown: the password of the user-info and the
    // value of any password-like option read "***". Every display of a raw
    // target text goes through here.
    static QString masked(const QString &text);
    // The ODBC connection string (SQL Server or ODBC targets); values that
    // need it are braced, so a password with ';' or '}' cannot add keywords.
    QString odbcConnectionString(const QString &password) const;
};
