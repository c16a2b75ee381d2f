#include "data/statementguard.h"

#include "core/platform.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>
#include <condition_variable>
#include <thread>
#include <utility>

#ifdef RPFW_HAVE_SQLITE3
#  include <sqlite3.h>
#endif
#ifdef RPFW_HAVE_LIBPQ
#  include <libpq-fe.h>
#endif
#ifdef RPFW_HAVE_ODBC
#  ifdef Q_OS_WIN
#    include <windows.h>
#  endif
#  include <sql.h>
#  include <sqlext.h>
#endif

using Clock = std::chrono::steady_clock;

namespace {

// The engines' client functions, taken from the client library the Qt SQL
// driver has already loaded (it made the handle they are called with).
// Linking the libraries instead would load them, and theirs (Kerberos, LDAP,
// TLS ...), into every run, whichever engine it uses. Null when the library
// is not there, for example where a driver carries its engine inside itself;
// the statement then cannot be stopped early in that way.
template<class Fn>
Fn clientFunction(const char *library, int version, const char *name)
{
    QLibrary lib(QString::fromLatin1(library), version);
    return reinterpret_cast<Fn>(lib.resolve(name));
}

#ifdef RPFW_HAVE_SQLITE3
struct SqliteClient {
    decltype(&sqlite3_progress_handler) progressHandler =
        clientFunction<decltype(&sqlite3_progress_handler)>("sqlite3", 0, "sqlite3_progress_handler");
};
const SqliteClient &sqliteClient()
{
    static const SqliteClient c;
    return c;
}
#endif
#ifdef RPFW_HAVE_LIBPQ
struct PqClient {
    decltype(&PQcancel) cancel = clientFunction<decltype(&PQcancel)>("pq", 5, "PQcancel");
    decltype(&PQfreeCancel) freeCancel = clientFunction<decltype(&PQfreeCancel)>("pq", 5, "PQfreeCancel");
    decltype(&PQgetCancel) getCancel = clientFunction<decltype(&PQgetCancel)>("pq", 5, "PQgetCancel");
    decltype(&PQsocket) socket = clientFunction<decltype(&PQsocket)>("pq", 5, "PQsocket");
    bool usable() const { return cancel && freeCancel && getCancel && socket; }
};
const PqClient &pqClient()
{
    static const PqClient c;
    return c;
}
#endif
#ifdef RPFW_HAVE_ODBC
struct OdbcClient {
#  ifdef Q_OS_WIN
    static constexpr const char *library = "odbc32";
    static constexpr int version = -1;
#  else
    static constexpr const char *library = "odbc";
    static constexpr int version = 2;
#  endif
    decltype(&SQLCancel) cancel = clientFunction<decltype(&SQLCancel)>(library, version, "SQLCancel");
    decltype(&SQLSetStmtAttr) setStmtAttr =
        clientFunction<decltype(&SQLSetStmtAttr)>(library, version, "SQLSetStmtAttr");
};
const OdbcClient &odbcClient()
{
    static const OdbcClient c;
    return c;
}
#endif

// How long a server may take to honour a cancel request before the wait for
// it is cut.
constexpr auto cancelGrace = std::chrono::seconds(2);

enum class Kind { Other, SQLite, PostgreSQL, Odbc };

Kind kindOf(const QSqlDriver *driver)
{
    if (!driver)
        return Kind::Other;
    const QByteArray cls = driver->metaObject()->className();
    if (cls == "QSQLiteDriver")
        return Kind::SQLite;
    if (cls == "QPSQLDriver")
        return Kind::PostgreSQL;
    if (cls == "QODBCDriver")
        return Kind::Odbc;
    return Kind::Other;
}

// The native handle inside a driver's or result's QVariant, when it is of the
// expected type.
void *nativeHandle(const QVariant &v, std::initializer_list<const char *> typeNames)
{
    if (!v.isValid() || !v.constData())
        return nullptr;
    for (const char *name : typeNames) {
        if (qstrcmp(v.typeName(), name) == 0)
            return *static_cast<void *const *>(v.constData());
    }
    return nullptr;
}

} // namespace

struct StatementGuard::Running {
    Kind kind = Kind::Other;
    Clock::time_point deadline;
    bool hasDeadline = false;
    int seconds = 0;
    std::atomic<int> stop{int(Stop::None)};
    std::atomic<bool> interruptFlag{false};
    std::atomic<bool> broke{false};

    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;               // under mutex
    bool interruptRequested = false; // under mutex
    void *odbcStatement = nullptr;   // under mutex
    void *sqlite = nullptr;
#ifdef RPFW_HAVE_LIBPQ
    PGcancel *pgCancel = nullptr;
    int pgSocket = -1;
#endif
    std::thread watchdog;

    void setStop(Stop s)
    {
        int none = int(Stop::None);
        stop.compare_exchange_strong(none, int(s));
    }

#ifdef RPFW_HAVE_SQLITE3
    static int sqliteProgress(void *self)
    {
        auto *r = static_cast<Running *>(self);
        if (r->interruptFlag.load(std::memory_order_relaxed)) {
            r->setStop(Stop::Interrupted);
            return 1;
        }
        if (r->hasDeadline && Clock::now() >= r->deadline) {
            r->setStop(Stop::TimeLimit);
            return 1;
        }
        return 0;
    }
#endif

    // The watchdog of the server engines: waits for the end of the
    // statement, the deadline or an interrupt, and then asks the engine to
    // stop it.
    void watch()
    {
        std::unique_lock lock(mutex);
        const auto woken = [this] { return done || interruptRequested; };
        if (hasDeadline) {
            if (!wake.wait_until(lock, deadline, woken))
                setStop(Stop::TimeLimit);
        } else {
            wake.wait(lock, woken);
        }
        if (done)
            return;
        setStop(Stop::Interrupted);   // no effect when the deadline was first
#ifdef RPFW_HAVE_LIBPQ
        if (kind == Kind::PostgreSQL && pgCancel) {
            // PQcancel waits for the server's answer; a stopped server would
            // hold it, so it runs on a thread of its own that frees its copy
            // of the cancel data when it is done.
            std::thread([cancel = std::exchange(pgCancel, nullptr)] {
                char message[256];
                pqClient().cancel(cancel, message, sizeof message);
                pqClient().freeCancel(cancel);
            }).detach();
        }
#endif
#ifdef RPFW_HAVE_ODBC
        if (kind == Kind::Odbc && odbcStatement) {
            // The documented way to stop a statement from another thread;
            // the handle lives until this thread is joined.
            if (odbcClient().cancel)
                odbcClient().cancel(static_cast<SQLHSTMT>(odbcStatement));
        }
#endif
        if (wake.wait_for(lock, cancelGrace, [this] { return done; }))
            return;
        broke = true;
#ifdef RPFW_HAVE_LIBPQ
        // No answer: cut the connection, so the blocked read returns.
        if (kind == Kind::PostgreSQL && pgSocket >= 0)
            Platform::shutdownSocket(pgSocket);
#endif
    }
};

StatementGuard::StatementGuard() = default;

StatementGuard::~StatementGuard()
{
    Q_ASSERT(!m_running);
}

void StatementGuard::interrupt()
{
    const std::lock_guard outer(m_mutex);
    if (!m_running)
        return;
    Running &r = *m_running;
    r.interruptFlag = true;
    {
        const std::lock_guard inner(r.mutex);
        r.interruptRequested = true;
    }
    r.wake.notify_all();
}

void StatementGuard::begin(QSqlQuery &query, std::chrono::milliseconds limit)
{
    if (limit.count() < 0)
        limit = std::chrono::seconds(m_seconds);
    auto r = std::make_unique<Running>();
    const QSqlDriver *driver = query.driver();
    r->kind = kindOf(driver);
    if (limit.count() > 0) {
        r->hasDeadline = true;
        r->deadline = Clock::now() + limit;
        // ODBC's query timeout is in whole seconds; the watchdog keeps the exact deadline.
        r->seconds = int(std::min<qint64>((limit.count() + 999) / 1000, std::numeric_limits<int>::max()));
    }
    const QVariant handle = driver ? driver->handle() : QVariant();
    bool watched = false;
    switch (r->kind) {
    case Kind::SQLite:
#ifdef RPFW_HAVE_SQLITE3
        if (sqliteClient().progressHandler)
            r->sqlite = nativeHandle(handle, {"sqlite3*"});
        if (r->sqlite)
            sqliteClient().progressHandler(static_cast<sqlite3 *>(r->sqlite), 10000, &Running::sqliteProgress, r.get());
#endif
        break;
    case Kind::PostgreSQL:
#ifdef RPFW_HAVE_LIBPQ
        if (auto *conn = pqClient().usable() ? static_cast<PGconn *>(nativeHandle(handle, {"PGconn*", "pg_conn*"}))
                                             : nullptr) {
            r->pgSocket = pqClient().socket(conn);
            r->pgCancel = pqClient().getCancel(conn);
        }
#endif
        watched = true;
        break;
    case Kind::Odbc:
        watched = true;
        break;
    case Kind::Other:
        break;
    }
    if (watched)
        r->watchdog = std::thread(&Running::watch, r.get());
    const std::lock_guard lock(m_mutex);
    m_running = std::move(r);
}

void StatementGuard::end(QSqlQuery &query)
{
    std::unique_ptr<Running> r;
    {
        const std::lock_guard lock(m_mutex);
        r = std::move(m_running);
    }
    {
        const std::lock_guard lock(r->mutex);
        r->done = true;
    }
    r->wake.notify_all();
    if (r->watchdog.joinable())
        r->watchdog.join();
#ifdef RPFW_HAVE_SQLITE3
    if (r->sqlite)
        sqliteClient().progressHandler(static_cast<sqlite3 *>(r->sqlite), 0, nullptr, nullptr);
#endif
#ifdef RPFW_HAVE_LIBPQ
    if (r->pgCancel)
        pqClient().freeCancel(r->pgCancel);
#endif
    m_lastStop = Stop(r->stop.load());
    // The engine's own limit (the server's statement_timeout, the ODBC query
    // timeout) may have ended the statement a moment before the watchdog.
    if (m_lastStop == Stop::None && r->hasDeadline && query.lastError().isValid() && Clock::now() >= r->deadline)
        m_lastStop = Stop::TimeLimit;
    m_lastBroke = r->broke;
}

StatementGuard::Scope::Scope(StatementGuard &guard, QSqlQuery &query, int seconds)
    : Scope(guard, query, std::chrono::milliseconds(seconds < 0 ? -1 : qint64(seconds) * 1000))
{
}

StatementGuard::Scope::Scope(StatementGuard &guard, QSqlQuery &query, std::chrono::milliseconds limit)
    : m_guard(guard), m_query(query)
{
    m_guard.begin(m_query, limit);
}

StatementGuard::Scope::~Scope()
{
    m_guard.end(m_query);
}

bool StatementGuard::Scope::exec(const QString &sql)
{
    Running &r = *m_guard.m_running;
    if (r.kind != Kind::Odbc)
        return sql.isEmpty() ? m_query.exec() : m_query.exec(sql);
    if (!sql.isEmpty() && !m_query.prepare(sql))
        return false;
#ifdef RPFW_HAVE_ODBC
    if (void *stmt = nativeHandle(m_query.result()->handle(), {"SQLHANDLE", "void*"})) {
        if (r.seconds > 0 && odbcClient().setStmtAttr) {
            odbcClient().setStmtAttr(static_cast<SQLHSTMT>(stmt), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(r.seconds)), 0);
        }
        const std::lock_guard lock(r.mutex);
        r.odbcStatement = stmt;
        if (r.interruptRequested || r.stop != int(Stop::None))
            return false;   // stopped before it could start
    }
#endif
    return m_query.exec();
}
