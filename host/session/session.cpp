/*
 * Loads the host's settings, checking numbers against their ranges so that a bad one leaves the
 * default standing, and holds the database, user and interaction that forms work with. A form
 * reaches its session by walking up its parents. Parameter reads go to the open database and, for
 * the two decimals parameters, through a clamp that reports its warning via the current
 * interaction, which is why one is in place from construction on.
 */
#include "session/session.h"

#include "core/messages.h"
#include "data/database.h"

#include <QSettings>

HostSettings HostSettings::load()
{
    QSettings s;
    HostSettings h;
    h.dateFlag = s.value(QStringLiteral("dates/rocCalendar"), false).toBool();
    h.dateSeparator = s.value(QStringLiteral("dates/separator"), QStringLiteral("/")).toString();
    h.conditionDir = s.value(QStringLiteral("conditions/folder")).toString();
    // A setting that is no number of seconds keeps the default.
    const auto seconds = [&s](const QString &key, int fallback) {
        bool ok = false;
        const int v = s.value(key).toInt(&ok);
        // A missing key converts with ok false, so it takes the fallback just as bad text does.
        // Zero is accepted as a value of its own.
        return ok && v >= 0 && v <= DbLimits::maxSeconds ? v : fallback;
    };
    h.dbLimits.connectSeconds = seconds(QStringLiteral("database/connectTimeout"), h.dbLimits.connectSeconds);
    h.dbLimits.statementSeconds = seconds(QStringLiteral("database/statementTimeout"), h.dbLimits.statementSeconds);
    bool workersOk = false;
    const int workers = s.value(QStringLiteral("database/parallelWorkers")).toInt(&workersOk);
    if (workersOk && DbLimits::workersInRange(workers))
        h.dbLimits.parallelWorkers = workers;
    // Text that is neither on nor off leaves the field untouched, so a misspelt value is not taken
    // for off.
    if (const std::optional<bool> on = HostSettings::switchValue(s.value(QStringLiteral("database/partitionwiseAggregate")).toString()))
        h.dbLimits.partitionwiseAggregate = on;
    bool barsOk = false;
    const int bars = s.value(QStringLiteral("chart/maxBars")).toInt(&barsOk);
    if (barsOk && bars >= 1 && bars <= MaxChartBarsLimit)
        h.chartBars = bars;
    bool iterationsOk = false;
    const int iterations = s.value(QStringLiteral("signin/maxPasswordIterations")).toInt(&iterationsOk);
    if (iterationsOk && iterations >= 1 && iterations <= PasswordHash::MaxIterations)
        h.maxPasswordIterations = iterations;
    const auto limit = [&s](const QString &key, double fallback) {
        bool ok = false;
        const double v = s.value(key).toDouble(&ok);
        return ok && v >= 0 && v <= 100 ? v : fallback;
    };
    h.compareFellOut = s.value(QStringLiteral("grid/compareFellOut"), false).toBool();
    const double a = limit(QStringLiteral("grid/classALimit"), h.classALimit);
    const double b = limit(QStringLiteral("grid/classBLimit"), h.classBLimit);
    // The limits are checked as a pair, after each has fallen back on its own. With only A set, to
    // 97, B is still 95, so 97 <= 95 fails and both stay at their defaults, 80 and 95.
    if (a <= b) {
        h.classALimit = a;
        h.classBLimit = b;
    }
    const auto number = [&s](const QString &key, int low, int high, int fallback) {
        bool ok = false;
        const int v = s.value(key).toInt(&ok);
        return ok && v >= low && v <= high ? v : fallback;
    };
    ServeSettings &serve = h.serve;
    const QString listen = s.value(QStringLiteral("serve/listen")).toString();
    if (!listen.isEmpty())
        serve.listen = listen;
    // The setting counts KiB and the field bytes, so the default is divided for the fallback and
    // multiplied back: 262144 / 1024 = 256, times 1024 is 262144 again. The upper bound of 65536
    // gives 67108864 bytes, which fits an int.
    serve.maxRequestBytes = number(QStringLiteral("serve/maxRequestKiB"), 1, 65536, serve.maxRequestBytes / 1024) * 1024;
    serve.requestSeconds = number(QStringLiteral("serve/requestSeconds"), 1, 3600, serve.requestSeconds);
    serve.sessionIdleSeconds = number(QStringLiteral("serve/sessionIdleSeconds"), 1, 86400, serve.sessionIdleSeconds);
    serve.sessionSeconds = number(QStringLiteral("serve/sessionSeconds"), 1, 604800, serve.sessionSeconds);
    serve.maxWorkers = number(QStringLiteral("serve/maxWorkers"), 1, 256, serve.maxWorkers);
    serve.queueLength = number(QStringLiteral("serve/queueLength"), 1, 10000, serve.queueLength);
    serve.queueSeconds = number(QStringLiteral("serve/queueSeconds"), 1, 3600, serve.queueSeconds);
    serve.stopSeconds = number(QStringLiteral("serve/stopSeconds"), 0, 3600, serve.stopSeconds);
    return h;
}

std::optional<bool> HostSettings::switchValue(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("on") || t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("off") || t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

Session::Session(QObject *parent)
    : QObject(parent), m_user(UserRights::nobody()),
      m_interaction(std::make_unique<BatchInteraction>())
{
    setObjectName(QStringLiteral("session"));
}

// Defined here because the header only forward-declares CompanyDb, and destroying the unique_ptr
// needs the complete type.
Session::~Session() = default;

Session *Session::of(const QObject *object)
{
    for (const QObject *o = object; o; o = o->parent()) {
        if (auto *s = qobject_cast<Session *>(const_cast<QObject *>(o)))
            return s;
        // Only direct children are searched, so a session deeper in another branch is not picked
        // up. For a form inside a window that owns the session, the match comes when o has climbed
        // to that window.
        if (auto *s = o->findChild<Session *>(QString(), Qt::FindDirectChildrenOnly))
            return s;
    }
    return nullptr;
}

void Session::setDatabase(std::unique_ptr<CompanyDb> db)
{
    // The assignment destroys the previous database, so a pointer taken earlier from database()
    // must not be used after this.
    m_db = std::move(db);
}

void Session::setInteraction(std::unique_ptr<Interaction> interaction)
{
    // interaction() and message() dereference the pointer without a check, so a caller must never
    // pass null.
    Q_ASSERT(interaction);
    m_interaction = std::move(interaction);
}

QString Session::systemParameter(const QString &key) const
{
    if (!m_db || !m_db->isOpen())
        return QString();
    const QString value = m_db->systemParameter(key);
    // Decimals beyond what a double shows only cost time and memory (a
    // text of millions of zeros per number), so every reader gets them
    // clamped, and the session says so once per parameter.
    static const QStringList decimalsKeys{QStringLiteral("CAA010"), QStringLiteral("CAA013")};
    if (!decimalsKeys.contains(key, Qt::CaseInsensitive))
        return value;
    bool ok = false;
    const qlonglong decimals = value.trimmed().toLongLong(&ok);
    // Text that is no whole number goes back as stored, and so does a value in range, surrounding
    // spaces included.
    if (!ok || (decimals >= 0 && decimals <= MaxDecimals))
        return value;
    // For example, -3 becomes 0 and 40 becomes 15.
    const int clamped = decimals < 0 ? 0 : MaxDecimals;
    if (!m_clampedParameters.contains(key.toUpper())) {
        // Recorded before the message is shown, so a read of the same parameter while it is up
        // does not warn again. The key is upper-cased because the match above ignores case:
        // "caa010" and "CAA010" share one warning.
        m_clampedParameters.insert(key.toUpper());
        message(nullptr, MessageCode::ParameterClamped,
                {key, value.trimmed(), QStringLiteral("0"), QString::number(MaxDecimals), QString::number(clamped)},
                Interaction::Warning);
    }
    return QString::number(clamped);
}

int Session::message(QWidget *parent, const QString &code, const QStringList &args, int style) const
{
    return m_interaction->showMessage(parent, code, MessageCatalogue::text(code, args), style);
}
