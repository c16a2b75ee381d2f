#include "data/sqlitesum.h"

#include <QLibrary>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <cmath>
#include <limits>

#ifdef RPFW_HAVE_SQLITE3
#  include <sqlite3.h>

namespace {

// Taken from the SQLite library the Qt driver loaded (it made the handle),
// as the statement guard takes its functions.
template<class Fn>
Fn sqliteFunction(const char *name)
{
    QLibrary lib(QStringLiteral("sqlite3"), 0);
    return reinterpret_cast<Fn>(lib.resolve(name));
}

struct Api {
    decltype(&sqlite3_create_window_function) createWindowFunction =
        sqliteFunction<decltype(&sqlite3_create_window_function)>("sqlite3_create_window_function");
    decltype(&sqlite3_aggregate_context) aggregateContext =
        sqliteFunction<decltype(&sqlite3_aggregate_context)>("sqlite3_aggregate_context");
    decltype(&sqlite3_value_numeric_type) numericType =
        sqliteFunction<decltype(&sqlite3_value_numeric_type)>("sqlite3_value_numeric_type");
    decltype(&sqlite3_value_int64) int64Value = sqliteFunction<decltype(&sqlite3_value_int64)>("sqlite3_value_int64");
    decltype(&sqlite3_value_double) doubleValue =
        sqliteFunction<decltype(&sqlite3_value_double)>("sqlite3_value_double");
    decltype(&sqlite3_result_int64) int64Result =
        sqliteFunction<decltype(&sqlite3_result_int64)>("sqlite3_result_int64");
    decltype(&sqlite3_result_double) doubleResult =
        sqliteFunction<decltype(&sqlite3_result_double)>("sqlite3_result_double");
    decltype(&sqlite3_result_error) errorResult =
        sqliteFunction<decltype(&sqlite3_result_error)>("sqlite3_result_error");
    decltype(&sqlite3_errmsg) errorMessage = sqliteFunction<decltype(&sqlite3_errmsg)>("sqlite3_errmsg");

    bool usable() const
    {
        return createWindowFunction && aggregateContext && numericType && int64Value && doubleValue && int64Result
               && doubleResult && errorResult && errorMessage;
    }
};

const Api &api()
{
    static const Api a;
    return a;
}

// One group's sum, in the zeroed memory SQLite gives each group.
struct Sum {
    qint64 count;      // values that were not NULL
    qint64 integer;    // the exact sum while every value was an integer
    double high, low;  // the compensated sum and its running error
    bool approximate;  // a value that is no integer came: the result is a double
    bool overflow;     // the integers overflowed before that

    void add(double x)
    {
        const double t = high + x;
        // The part of the smaller one that t could not hold, exactly.
        if (std::fabs(high) >= std::fabs(x))
            low += (high - t) + x;
        else
            low += (x - t) + high;
        high = t;
    }
    // Beyond 2^53 an integer is no double: in two exact halves.
    void addInteger(qint64 n)
    {
        constexpr qint64 exact = qint64(1) << 53;
        if (n > -exact && n < exact) {
            add(double(n));
            return;
        }
        const qint64 bottom = n & 0xffffffff;
        add(double(n - bottom));
        add(double(bottom));
    }
    void startApproximating()
    {
        if (approximate)
            return;
        approximate = true;
        addInteger(integer);
    }
    double total() const
    {
        // An infinity leaves the error NaN; the sum is the infinity itself.
        return std::isfinite(high) ? high + low : high;
    }
};

void step(sqlite3_context *context, int, sqlite3_value **argv)
{
    const Api &a = api();
    const int type = a.numericType(argv[0]);
    if (type == SQLITE_NULL)
        return;
    auto *s = static_cast<Sum *>(a.aggregateContext(context, sizeof(Sum)));
    if (!s)
        return;   // out of memory: SQLite reports it
    ++s->count;
    if (type == SQLITE_INTEGER) {
        const qint64 n = a.int64Value(argv[0]);
        if (!s->approximate) {
            constexpr qint64 top = std::numeric_limits<qint64>::max(), bottom = std::numeric_limits<qint64>::min();
            if ((n > 0 && s->integer > top - n) || (n < 0 && s->integer < bottom - n)) {
                s->overflow = true;
                s->approximate = true;
                return;
            }
            s->integer += n;
            return;
        }
        s->addInteger(n);
        return;
    }
    s->startApproximating();
    s->add(a.doubleValue(argv[0]));
}

// A row leaving a window frame.
void inverse(sqlite3_context *context, int, sqlite3_value **argv)
{
    const Api &a = api();
    const int type = a.numericType(argv[0]);
    if (type == SQLITE_NULL)
        return;
    auto *s = static_cast<Sum *>(a.aggregateContext(context, sizeof(Sum)));
    if (!s)
        return;
    --s->count;
    if (type == SQLITE_INTEGER) {
        const qint64 n = a.int64Value(argv[0]);
        if (!s->approximate) {
            // It was added without overflow; what is left is a sum that was one.
            s->integer = qint64(quint64(s->integer) - quint64(n));
            return;
        }
        const qint64 bottom = n & 0xffffffff;
        s->add(-double(n - bottom));
        s->add(-double(bottom));
        return;
    }
    s->add(-a.doubleValue(argv[0]));
}

void value(sqlite3_context *context)
{
    const Api &a = api();
    const auto *s = static_cast<const Sum *>(a.aggregateContext(context, 0));
    if (!s || s->count == 0)
        return;   // NULL
    if (s->overflow)
        a.errorResult(context, "integer overflow", -1);
    else if (s->approximate)
        a.doubleResult(context, s->total());
    else
        a.int64Result(context, s->integer);
}

} // namespace

namespace SqliteSum {

Installed install(const QSqlDatabase &db, QString *error)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    sqlite3 *connection = nullptr;
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection || !api().usable())
        return Installed::NoClient;
    const int rc = api().createWindowFunction(connection, "sum", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &step,
                                              &value, &value, &inverse, nullptr);
    if (rc == SQLITE_OK)
        return Installed::Yes;
    if (error)
        *error = QString::fromUtf8(api().errorMessage(connection));
    return Installed::Failed;
}

} // namespace SqliteSum

#else

namespace SqliteSum {

Installed install(const QSqlDatabase &, QString *)
{
    return Installed::NoClient;
}

} // namespace SqliteSum

#endif
