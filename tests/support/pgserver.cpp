/*
 * Creates a PostgreSQL cluster in a temporary directory and controls it by running the server's
 * own command-line programs. The first start() makes the directory, launches the watchdog, runs
 * initdb, starts the server and creates the database; later calls just start the same cluster.
 * Almost every program goes through run(), which switches to the postgres user when the test is
 * root and the caller asks for it. m_running, m_initialized and m_paused record how far things
 * have got and decide what start(), stop() and resume() do. Apart from start(), the methods that
 * take an error pointer need a valid one.
 */
#include "pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVersionNumber>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Hands a directory tree to the postgres user (the server refuses root).
bool giveToServerUser(const QString &path, QString *error)
{
    const passwd *pw = ::getpwnam("postgres");
    if (!pw) {
        *error = QStringLiteral("running as root, but there is no postgres user to run the server");
        return false;
    }
    // Changes this one directory, not what is in it. That is enough because start() calls it
    // before initdb, when the directory holds just the owner file; the server user creates the
    // cluster itself.
    const QByteArray p = QFile::encodeName(path);
    if (::chown(p.constData(), pw->pw_uid, pw->pw_gid) != 0 || ::chmod(p.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot hand %1 to the postgres user").arg(path);
        return false;
    }
    return true;
}

// Field 22 of /proc/PID/stat, the start time in clock ticks since boot: with
// the process id it names one process, even after the id is used again.
QString processStartTime(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    // The command name (field 2) is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The cut removed fields 1 and 2, so index 0 is field 3 and index 19 is field 22. The last
    // parenthesis is searched for because the command name may contain one too. An unreadable or
    // short file gives an empty text.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

// Waits while the owning process lives and the directory is there; when the
// process has gone and left the directory, stops the server and removes it.
// Arguments: owner pid, its start time, the directory, then the stop command.
const char *const kWatchdogScript = R"sh(
pid=$1; start=$2; base=$3; shift 3
alive() { [ "$(sed 's/^.*) //' /proc/$pid/stat 2>/dev/null | cut -d' ' -f20)" = "$start" ]; }
while alive && [ -d "$base" ]; do sleep 0.2; done
if [ -d "$base" ]; then
  [ -f "$base/data/postmaster.pid" ] && "$@" >/dev/null 2>&1
  rm -rf "$base"
fi
)sh";

// Wraps a text in single quotes for a POSIX shell. A quote inside closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString &s)
{
    QString q = s;
    q.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + q + u'\'';
}

} // namespace

// The port lies in 20000 to 39999: process 45678 gets 20000 + 5678 = 25678.
PgServer::PgServer()
    : m_bin(binDir())
{
    // One socket directory per server, so a fixed port cannot collide; the
    // number still varies per process to keep lock files apart.
    m_port = 20000 + int(QCoreApplication::applicationPid() % 20000);
}

// The members are destroyed after this body, so m_base removes the directory once the server has
// been told to stop. The watchdog then finds the directory gone and ends by itself.
PgServer::~PgServer()
{
    resume();
    stop();
}

QString PgServer::binDir()
{
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Versions compare as numbers, so 16 ranks above 9.6, which a text comparison would
        // reverse. Names that do not begin with a number give a null version and are skipped, as
        // are directories without both programs.
        const QVersionNumber v = QVersionNumber::fromString(entry);
        const QString bin = root.filePath(entry + QStringLiteral("/bin"));
        if (v.isNull() || !QFile::exists(bin + QStringLiteral("/pg_ctl")) || !QFile::exists(bin + QStringLiteral("/initdb")))
            continue;
        if (best.isEmpty() || v > bestVersion) {
            best = bin;
            bestVersion = v;
        }
    }
    return best;
}

// Runs one program from m_bin and waits for it. False means it did not start, ran out of time,
// crashed or returned a non-zero code, with the reason in error.
bool PgServer::run(const QString &program, const QStringList &args, bool asServerUser, QString *error,
                   int timeoutMs) const
{
    QProcess p;
    // With both channels merged, readAll() below puts normal and error output into the failure
    // message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server user may not be allowed into the test's own directory.
    p.setWorkingDirectory(m_base ? m_base->path() : QDir::tempPath());
    QString exe = m_bin + u'/' + program;
    QStringList argv = args;
    // The program and its arguments move behind runuser. If the test is not root, it already is
    // the user that owns the cluster, and nothing needs switching.
    if (asServerUser && runningAsRoot()) {
        argv = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), exe} + args;
        exe = QStringLiteral("runuser");
    }
    p.start(exe, argv);
    if (!p.waitForStarted(30000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(exe, p.errorString());
        return false;
    }
    if (!p.waitForFinished(timeoutMs)) {
        *error = QStringLiteral("%1 did not finish in time").arg(program);
        p.kill();
        // Collects the killed process, so that p is not destroyed while it still runs.
        p.waitForFinished(5000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed (exit code %2): %3")
                     .arg(program)
                     .arg(p.exitCode())
                     .arg(QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PgServer::start(QString *error)
{
    // Gives the steps below a valid pointer to write to when the caller passed null.
    QString dummy;
    if (!error)
        error = &dummy;
    if (m_running)
        return true;
    if (m_bin.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server is installed (no /usr/lib/postgresql/*/bin)");
        return false;
    }
    // m_initialized is set at the very end of a successful first start. If a step in between
    // fails, the next call comes through here again with a new directory, and replacing m_base
    // removes the old one.
    if (!m_initialized) {
        m_base = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/rptest-pg-XXXXXX"));
        if (!m_base->isValid()) {
            *error = QStringLiteral("cannot create a temporary directory: %1").arg(m_base->errorString());
            return false;
        }
        m_dataDir = m_base->filePath(QStringLiteral("data"));
        // The socket lies directly in the base directory, which is private to the user running the
        // server.
        m_socketDir = m_base->path();
        m_logFile = m_base->filePath(QStringLiteral("server.log"));
        QFile owner(m_base->filePath(QStringLiteral("owner")));
        const qint64 pid = QCoreApplication::applicationPid();
        if (!owner.open(QIODevice::WriteOnly)
            || owner.write(QStringLiteral("%1 %2 %3\n").arg(pid).arg(processStartTime(pid), m_bin).toLocal8Bit()) < 0) {
            *error = QStringLiteral("cannot write %1").arg(owner.fileName());
            return false;
        }
        owner.close();
        if (runningAsRoot() && !giveToServerUser(m_base->path(), error))
            return false;
        // Started before initdb, so a test that dies while the cluster is being made is covered
        // too. It must come after m_dataDir is set, because the stop command contains that path.
        if (!startWatchdog(error))
            return false;
        // -A trust lets the local clients in without a password, and -N skips waiting for the
        // files to reach the disk. The C locale makes the server sort text by byte values.
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_dataDir, QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), user(), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("-N")},
                 true, error))
            return false;
    }
    // Unix socket only; durability is of no use to a throw-away cluster.
    const QString options = QStringLiteral("-k %1 -c listen_addresses='' -p %2 -c fsync=off "
                                           "-c synchronous_commit=off -c full_page_writes=off")
                                .arg(shellQuoted(m_socketDir), QString::number(m_port));
    // -w waits until the server accepts connections, so createdb can follow at once. pg_ctl hands
    // the -o text to a shell, which is why the socket path in it is quoted.
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("-D"), m_dataDir, QStringLiteral("-l"),
              m_logFile, QStringLiteral("-o"), options, QStringLiteral("start")},
             true, error)) {
        // The server writes its own messages to the -l file, so the cause of a failed start is
        // found there and not in pg_ctl's output.
        QFile log(m_logFile);
        if (log.open(QIODevice::ReadOnly))
            *error += QStringLiteral("\nserver log:\n") + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    // Set before createdb runs, because stop() does nothing while it is false and the failure
    // branch below relies on stop().
    m_running = true;
    if (!m_initialized) {
        if (!run(QStringLiteral("createdb"),
                 {QStringLiteral("-h"), m_socketDir, QStringLiteral("-p"), QString::number(m_port),
                  QStringLiteral("-U"), user(), databaseName()},
                 false, error)) {
            stop();
            return false;
        }
        m_initialized = true;
    }
    return true;
}

// Starts kWatchdogScript as a detached process. In sh -c the word after the script becomes $0, so
// the process id, start time and directory arrive as $1 to $3; the script shifts them off and runs
// what is left as the stop command. m_base and m_dataDir must be set.
bool PgServer::startWatchdog(QString *error) const
{
    const qint64 pid = QCoreApplication::applicationPid();
    const QString startTime = processStartTime(pid);
    // An empty start time must not reach the script: reading a vanished process also gives an
    // empty text, the two would match, and the watchdog would take the owner to be alive for ever.
    if (startTime.isEmpty()) {
        *error = QStringLiteral("cannot read this process's start time from /proc");
        return false;
    }
    QStringList stop = {m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dataDir, QStringLiteral("-m"),
                        QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")};
    if (runningAsRoot())
        stop = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                           QStringLiteral("--")}
               + stop;
    // A session of its own, so that killing the test's process group (as a
    // test driver does on a time-out) does not take the watchdog with it.
    const QStringList args = QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kWatchdogScript),
                                         QStringLiteral("rptest-pg-watchdog"), QString::number(pid), startTime,
                                         m_base->path()}
                             + stop;
    // It works from the root directory, since the directory it watches is going to be removed.
    if (!QProcess::startDetached(QStringLiteral("setsid"), args, QDir::rootPath())) {
        *error = QStringLiteral("cannot start the server's watchdog (setsid sh)");
        return false;
    }
    return true;
}

void PgServer::stop(StopMode mode)
{
    if (!m_running)
        return;
    // A postmaster held by SIGSTOP cannot act on the shutdown request, and pg_ctl -w would wait
    // for it until its time-out.
    resume();
    QString error;
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("-D"), m_dataDir, QStringLiteral("-m"),
              mode == StopMode::Fast ? QStringLiteral("fast") : QStringLiteral("immediate"), QStringLiteral("stop")},
             true, &error))
        qWarning("PgServer: %s", qPrintable(error));
    // Cleared even if pg_ctl failed, which is just logged; the next start() then tries to start
    // the server again.
    m_running = false;
}

QString PgServer::target() const
{
    // The socket directory as the percent-encoded host, libpq style.
    QString host = m_socketDir;
    // The percent sign is replaced first, otherwise the ones brought in by %2F would be encoded
    // again. /tmp/a%b becomes %2Ftmp%2Fa%25b.
    host.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F"));
    return QStringLiteral("postgresql://") + user() + u'@' + host + u':' + QString::number(m_port) + u'/'
           + databaseName();
}

QString PgServer::psqlCommand() const
{
    // One arg() call fills in all the texts in a single pass, so a %2 inside a path is left as it
    // is. -X ignores the user's psqlrc, and ON_ERROR_STOP makes a failing statement show in the
    // exit code.
    return QStringLiteral("%1 -X -q -v ON_ERROR_STOP=1 -h %2 -p %3 -U %4 -d %5")
        .arg(shellQuoted(m_bin + QStringLiteral("/psql")), shellQuoted(m_socketDir), QString::number(m_port),
             user(), databaseName());
}

// The SQL is passed as one argument without a shell, so it needs no shell quoting. The server must
// be running.
bool PgServer::psql(const QString &sql, QString *error) const
{
    return run(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), m_socketDir, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                user(), QStringLiteral("-d"), databaseName(), QStringLiteral("-c"), sql},
               false, error);
}

bool PgServer::addPasswordRole(const QString &role, const QString &password, QString *error)
{
    QString quoted = password;
    // Inside an SQL literal a quote is written twice: o'x becomes o''x.
    quoted.replace(u'\'', QStringLiteral("''"));
    if (!psql(QStringLiteral("create role \"%1\" login password '%2'; grant pg_read_all_data to \"%1\"")
                  .arg(role, quoted),
              error))
        return false;
    // The first matching line wins: this role signs in with its password.
    QFile hba(m_dataDir + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly)) {
        *error = hba.errorString();
        return false;
    }
    // The old rules are read into memory before the file is reopened, because Truncate empties it.
    // They are written back below the new line and go on applying to the other roles.
    const QByteArray rest = hba.readAll();
    hba.close();
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || hba.write("local all \"" + role.toUtf8() + "\" scram-sha-256\n" + rest) < 0) {
        *error = hba.errorString();
        return false;
    }
    hba.close();
    return run(QStringLiteral("pg_ctl"), {QStringLiteral("-s"), QStringLiteral("-D"), m_dataDir, QStringLiteral("reload")},
               true, error)
           && psql(QStringLiteral("select pg_sleep(0.2)"), error);   // the reload is signalled, not awaited
}

// The first line of postmaster.pid is the server's process id. The result is 0 when the file is
// absent or the line is not a number, and callers treat that as no server.
qint64 PgServer::postmasterPid() const
{
    QFile f(m_dataDir + QStringLiteral("/postmaster.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

bool PgServer::pause(QString *error)
{
    const qint64 pid = postmasterPid();
    // Ids of 0 and below must not reach kill(), where they address process groups instead of one
    // process. Sessions are separate processes and do not get the signal.
    if (!m_running || pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0) {
        *error = QStringLiteral("cannot stop the postmaster (pid %1)").arg(pid);
        return false;
    }
    m_paused = true;
    return true;
}

// Does nothing unless pause() succeeded before, so stop() and the destructor can call it at any
// time.
void PgServer::resume()
{
    if (!m_paused)
        return;
    if (const qint64 pid = postmasterPid(); pid > 0)
        ::kill(pid_t(pid), SIGCONT);
    m_paused = false;
}
