#pragma once

// A connection to the company database (CompanyDb) that runs the module's
// Transact-SQL text on the engine at hand.

#include "core/reportfw_global.h"
#include "data/dblimits.h"
#include "data/target.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

#include <memory>

class QSqlDatabase;
class QSqlQuery;
class StatementGuard;
class TurADODataSet;

// Answers the statements of a connection that does not reach the database
// itself: a server runs a request's forms on its user-interface thread and
// their statements in workers, and hands the rows back through this. A
// statement it does not hold is noted as missing and fails; the server
// fetches it and runs the request again.
class REPORTFW_EXPORT StatementAnswers
{
public:
    virtual ~StatementAnswers();
    // As CompanyDb::select.
    virtual bool select(const QString &tsql, TurADODataSet *into, QString *error) = 0;
    // As CompanyDb::systemParameter.
    virtual QString systemParameter(const QString &key, bool *found) = 0;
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
    // Opens a second connection to what other is open on, with its password
    // and limits: for a statement in another thread (Qt SQL ties a
    // connection to the thread that opened it). Call it in that thread.
    bool openLike(const CompanyDb &other, QString *error);
    // What openLike needs of the other connection, taken while it is open:
    // a thread that may outlive the other connection (a connect the user gave
    // up waiting for) holds this instead of the other itself.
    class Likeness
    {
        friend class CompanyDb;
        DbTarget target;
        QString password;
        DbLimits limits;
        DbTarget::Engine dialect = DbTarget::Engine::SQLite;
        bool open = false;
    };
    Likeness likeness() const;
    bool openLike(const Likeness &other, QString *error);
    // Stands for a connection like other without opening one: every select
    // and system parameter is answered by answers (which must outlive this),
    // and the framework's own statements (query, exec) fail. Target,
    // dialect and limits are other's.
    void answerLike(const Likeness &other, StatementAnswers *answers);
    // After a failed open: the server wanted a password (none was given, or
    // it was refused), so asking for one makes sense.
    bool passwordRequested() const { return m_passwordRequested; }
    DbTarget::Engine engine() const { return m_target.engine; }
    // The SQL the connection speaks (SQLite, PostgreSQL or SQL Server); for
    // an ODBC target the database the driver reports.
    DbTarget::Engine dialect() const { return m_dialect; }
    const DbTarget &target() const { return m_target; }
    // For the framework's own statements.
    QSqlDatabase connection() const;

    // Runs the module's Transact-SQL text, rewritten for the engine, and fills
    // `into` with typed fields and the rows, open at the first row. On failure
    // returns false with the database's error text and leaves `into` as it was.
    // A lost connection is reopened once before the statement is given up.
    bool select(const QString &tsql, TurADODataSet *into, QString *error);
    // Runs one of the framework's own statements with its '?' values, under
    // the statement guard until rows has read what it needs (rows gets the
    // query after a successful exec and answers false on a failure). It is
    // done by deadline, or a Forever deadline leaves it to the statement
    // limit. On failure *error holds the database's error or the limit that
    // ended it. A select that could not run because the connection was lost
    // (a restarted server) is run once more on a new one; nothing else is
    // run again.
    bool query(const QString &sql, const QVariantList &values, const QDeadlineTimer &deadline,
               const std::function<bool(QSqlQuery &)> &rows, QString *error) const;
    // When signing in must be done: the connect limit covers reaching the
    // server and signing in, so it runs from the start of open(). Forever
    // without a connect limit.
    QDeadlineTimer signInDeadline() const { return m_signInDeadline; }
    // SYSPARAM's value for key; "" and *found false when there is none.
    QString systemParameter(const QString &key, bool *found = nullptr) const;
    // Runs a statement (no rewriting but Dialect::guardedText's, no rows).
    bool exec(const QString &sql, QString *error);

    // The connect limit, the server's own statement limit, the parallel
    // workers and partitionwise aggregation are taken at open() and kept for
    // every reconnection; the statement limit of the client holds from the
    // next statement on.
    void setLimits(const DbLimits &limits);
    const DbLimits &limits() const { return m_limits; }
    // Stops the statement that select(), exec() or systemParameter() is
    // running on this connection; that call then fails with "cancelled".
    // Safe from any thread (the statement runs in the thread that opened the
    // connection, as Qt SQL requires); no effect when none runs.
    void interrupt();

private:
    bool ensureConnected(QString *error);
    bool reopen(QString *problem) const;
    bool setUpSession(QString *problem) const;
    bool setUpSqlite(QString *problem) const;
    bool connectionLost() const;
    QString describe(const QString &what, const QString &errorText) const;
    QString scrubbed(QString text) const;
    bool stopped(QString *error, const QString &problem);

    QString m_connectionName;
    DbTarget m_target;
    QString m_password;
    bool m_open = false;
    int m_protection = 0;   // the SQLite file's token in ProtectedFiles while open
    bool m_passwordRequested = false;
    bool m_sessionOptionsSent = false;   // ODBC: the driver took the session's options at connect
    QDeadlineTimer m_signInDeadline{QDeadlineTimer::Forever};
    DbTarget::Engine m_dialect = DbTarget::Engine::SQLite;
    DbLimits m_limits;
    std::unique_ptr<StatementGuard> m_guard;
    StatementAnswers *m_answers = nullptr;
};
