#pragma once

// The company database: where it is (DbTarget) and a connection to it
// (CompanyDb) that runs the module's Transact-SQL text on the engine at hand.

#include "reportfw_global.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class TurADODataSet;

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

class REPORTFW_EXPORT CompanyDb : public QObject
{
    Q_OBJECT

public:
    explicit CompanyDb(QObject *parent = nullptr);
    ~CompanyDb() override;

    // Opens the target; an SQLite file must exist and be a database. On
    // failure returns false with the engine's error text in *error.
    bool open(const DbTarget &target, const QString &password, QString *error);
    void close();
    bool isOpen() const;
    DbTarget::Engine engine() const { return m_target.engine; }
    const DbTarget &target() const { return m_target; }
    // For the framework's own statements.
    QSqlDatabase connection() const;

    // Runs the module's Transact-SQL text, rewritten for the engine, and fills
    // `into` with typed fields and the rows, open at the first row. On failure
    // returns false with the database's error text and leaves `into` as it was.
    // A lost connection is reopened once before the statement is given up.
    bool select(const QString &tsql, TurADODataSet *into, QString *error);
    // SYSPARAM's value for key; "" and *found false when there is none.
    QString systemParameter(const QString &key, bool *found = nullptr) const;
    // Runs a statement as it is (no rewriting, no rows).
    bool exec(const QString &sql, QString *error);

private:
    bool ensureConnected(QString *error);
    bool connectionLost();
    QString describe(const QString &what, const QString &errorText) const;
    QString scrubbed(QString text) const;

    QString m_connectionName;
    DbTarget m_target;
    QString m_password;
    bool m_open = false;
};
