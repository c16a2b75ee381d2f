#pragma once

// Stopping a statement that runs too long or that someone cancels, the way
// each engine allows:
//   SQLite      a progress handler that answers "stop" past the deadline or
//               once interrupt() was called
//   PostgreSQL  a watchdog thread that sends the server a cancel request at
//               the deadline or on interrupt(); a server that does not answer
//               within a grace period has the connection's socket shut, so
//               the waiting call returns
//   ODBC        the statement's query timeout, and a watchdog thread that
//               calls SQLCancel at the deadline or on interrupt()
// One guard belongs to one connection; interrupt() may be called from any
// thread while the connection's thread runs the statement.

#include "data/target.h"

#include <QSqlQuery>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

class StatementGuard
{
public:
    enum class Stop { None, TimeLimit, Interrupted };

    StatementGuard();
    ~StatementGuard();
    StatementGuard(const StatementGuard &) = delete;
    StatementGuard &operator=(const StatementGuard &) = delete;

    // Seconds one statement may run; 0: no limit.
    void setTimeLimit(int seconds) { m_seconds = seconds; }
    int timeLimit() const { return m_seconds; }

    // Stops the statement running now, if any. Any thread; returns at once.
    void interrupt();

    // How the last statement ended, and whether stopping it cost the
    // connection (the socket was shut or the driver gave no answer).
    Stop lastStop() const { return m_lastStop; }
    bool lastStopBrokeConnection() const { return m_lastBroke; }

    // One statement: from construction (before exec) until the rows are read.
    class Scope
    {
    public:
        // seconds: this statement's limit, when not the guard's.
        Scope(StatementGuard &guard, QSqlQuery &query, int seconds = -1);
        // limit: this statement's, to the millisecond (what is left of a
        // larger one); negative: the guard's.
        Scope(StatementGuard &guard, QSqlQuery &query, std::chrono::milliseconds limit);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        // Runs sql on the query (prepared first on ODBC, so the statement
        // handle can be cancelled), or the query as prepared when sql is empty.
        bool exec(const QString &sql = QString());

    private:
        StatementGuard &m_guard;
        QSqlQuery &m_query;
    };

    struct Running;

private:
    void begin(QSqlQuery &query, std::chrono::milliseconds limit);
    void end(QSqlQuery &query);

    int m_seconds = 0;
    Stop m_lastStop = Stop::None;
    bool m_lastBroke = false;
    std::mutex m_mutex;                  // guards m_running against interrupt()
    std::unique_ptr<Running> m_running;
};
