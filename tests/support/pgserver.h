#pragma once

// A throw-away PostgreSQL server for one test binary: a fresh cluster in a
// temporary directory, reachable only through a unix socket there, trust
// authentication, one database. Stopped (pg_ctl stop) and removed with the
// object. When running as root the cluster belongs to the "postgres" user,
// since the server refuses to run as root.
//
// However the test process ends (an abort, a kill, a time-out), the server
// and its directory go with it: a small watchdog started with the cluster
// stops the server (pg_ctl stop -m immediate) and removes the directory once
// the process is gone. The directories are named rptest-pg-* under the
// temporary directory and hold a file "owner" (the process id, its start
// time and the server's bin directory), so that a later run can tell the
// leftovers of a dead process from the servers of a living one.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The bin directory of the newest installed server, "" when none is.
    static QString binDir();
    static bool installed() { return !binDir().isEmpty(); }

    // Creates the cluster and the database on the first call; later calls
    // start the same cluster again after stop().
    bool start(QString *error);
    // Fast: the server ends its sessions with a message; immediate: it drops
    // them as a crash would, and recovers at the next start.
    enum class StopMode { Fast, Immediate };
    void stop(StopMode mode = StopMode::Fast);
    bool isRunning() const { return m_running; }

    QString socketDir() const { return m_socketDir; }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("postgres"); }
    QString databaseName() const { return QStringLiteral("rptest"); }
    // A database target text for CompanyDb / DbTarget::parse.
    QString target() const;
    // A shell command line that runs psql against the database.
    QString psqlCommand() const;
    // The cluster's directory (socket, data, log), "" before the first start.
    QString baseDir() const { return m_base ? m_base->path() : QString(); }

    // A login role that may read every table and must give this password
    // (scram-sha-256); the other roles stay trusted.
    bool addPasswordRole(const QString &role, const QString &password, QString *error);
    // Runs one SQL text through psql as the server user.
    bool psql(const QString &sql, QString *error) const;
    // Stops (SIGSTOP) and resumes (SIGCONT) the postmaster: new connections
    // stall; running sessions go on.
    bool pause(QString *error);
    void resume();

private:
    bool startWatchdog(QString *error) const;
    bool run(const QString &program, const QStringList &args, bool asServerUser, QString *error,
             int timeoutMs = 120000) const;

    std::unique_ptr<QTemporaryDir> m_base;
    QString m_bin;
    QString m_dataDir;
    QString m_socketDir;
    QString m_logFile;
    int m_port = 0;
    qint64 postmasterPid() const;

    bool m_initialized = false;
    bool m_running = false;
    bool m_paused = false;
};
