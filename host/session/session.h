#pragma once

// The signed-in session a form works in: the company database, the user and
// its rights, the host's date settings and the interaction seam. The host
// makes one and parents it to the window that owns the report forms; a form
// finds it through its owner chain. A form with no session above it gets a
// private offline one (no database, default settings).

#include "core/reportfw_global.h"

#include "core/messagecodes.h"
#include "core/password.h"
#include "data/dblimits.h"
#include "data/rights.h"
#include "session/interaction.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class CompanyDb;

// What reporthost serve takes from the host's settings ("serve/..."); its
// command line overrides the listen address and the workers.
struct REPORTFW_EXPORT ServeSettings
{
    QString listen = QStringLiteral("127.0.0.1:8080");    // "serve/listen"
    // A request's body and its headers together ("serve/maxRequestKiB", 1..65536).
    int maxRequestBytes = 256 * 1024;
    // A request that has not arrived whole by then is dropped ("serve/requestSeconds", 1..3600).
    int requestSeconds = 10;
    // A session ends after this many seconds unused ("serve/sessionIdleSeconds",
    // 1..86400) and this many after sign-in in any case ("serve/sessionSeconds",
    // 1..604800).
    int sessionIdleSeconds = 30 * 60;
    int sessionSeconds = 12 * 3600;
    // Workers (each with its connection): --workers, default the cores, never
    // more than this ("serve/maxWorkers", 1..256). Requests waiting for one
    // beyond queueLength are answered 503 ("serve/queueLength", 1..10000).
    int maxWorkers = 32;
    int queueLength = 64;
    // A request that found no free runner for this long is answered 503 as
    // when the queue is full: a server whose runners cannot start (the
    // database down) never keeps its clients waiting without end
    // ("serve/queueSeconds", 1..3600).
    int queueSeconds = 60;
    // On SIGTERM or SIGINT, what runs gets this many seconds to finish before
    // it is cancelled ("serve/stopSeconds", 0..3600).
    int stopSeconds = 10;
};

struct REPORTFW_EXPORT HostSettings
{
    bool dateFlag = false;                        // false: Gregorian; true: ROC calendar
    QString dateSeparator = QStringLiteral("/");
    // Where saved conditions live; empty: the user's configuration folder.
    QString conditionDir;
    // Batch runs neither read nor write the user's saved conditions.
    bool useConditionStore = true;
    // Time limits and parallel workers of the company database.
    DbLimits dbLimits;
    // The most bars a chart draws, a line of text each: 200 fill a few screens
    // or pages, and keep the picture a few megabytes whatever the rows. The
    // rows past them are counted in a note on the chart.
    static constexpr int MaxChartBarsLimit = 2000;
    int chartBars = 200;
    // The cumulative shares (percent) up to which the grid's A and B classes
    // run; the rest is C.
    double classALimit = 80;
    double classBLimit = 95;
    // A grid compared with another period lists, below its rows, those of
    // the previous top N who fell out of the current one.
    bool compareFellOut = false;
    // The most iterations a stored password digest may take.
    int maxPasswordIterations = PasswordHash::DefaultMaxIterations;
    ServeSettings serve;

    // From QSettings ("dates/rocCalendar", "dates/separator", "conditions/folder",
    // "database/connectTimeout", "database/statementTimeout", in seconds up to
    // DbLimits::maxSeconds, "database/parallelWorkers", 0..64,
    // "database/partitionwiseAggregate", on or off, "chart/maxBars",
    // 1..2000, "signin/maxPasswordIterations", 1..PasswordHash::MaxIterations,
    // "grid/classALimit" and "grid/classBLimit", 0..100 with A not above B,
    // "grid/compareFellOut"; a value out of range keeps the default, a pair
    // out of order both; and the server's, ServeSettings).
    static HostSettings load();
    // A switch's text: on, true or 1; off, false or 0 (any case); otherwise none.
    static std::optional<bool> switchValue(const QString &text);
};

class REPORTFW_EXPORT Session : public QObject
{
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    // The session of the nearest ancestor (the object itself included) that
    // holds one as a direct child or is one; null when none.
    static Session *of(const QObject *object);

    CompanyDb *database() const { return m_db.get(); }
    // The previous database, if any, is closed.
    void setDatabase(std::unique_ptr<CompanyDb> db);

    // Until the host signs a user in, no one is: no permissions and no rows.
    const UserRights &user() const { return m_user; }
    void setUser(const UserRights &user) { m_user = user; }

    // Batch interaction (messages to standard error) until the host sets another.
    Interaction &interaction() const { return *m_interaction; }
    void setInteraction(std::unique_ptr<Interaction> interaction);

    const HostSettings &settings() const { return m_settings; }
    void setSettings(const HostSettings &s) { m_settings = s; }

    // A host parameter by key (node 7 of the decoder); "" when unknown or
    // offline. The decimals of quantities ("CAA010") and of money ("CAA013")
    // come clamped to 0..MaxDecimals, with a warning through the interaction
    // the first time a parameter is out of range in this session.
    QString systemParameter(const QString &key) const;
    // What a double can show.
    static constexpr int MaxDecimals = 15;

    // Shows the catalogue text of code through the interaction seam.
    int message(QWidget *parent, const QString &code, const QStringList &args = {}, int style = 0) const;

private:
    std::unique_ptr<CompanyDb> m_db;
    UserRights m_user;
    std::unique_ptr<Interaction> m_interaction;
    HostSettings m_settings;
    mutable QSet<QString> m_clampedParameters;   // said once each
};
