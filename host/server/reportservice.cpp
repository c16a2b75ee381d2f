/*
 * Runs one report request as a loop between two places: runRound() runs the module on the thread
 * of this object, and fetch() has a pool worker get the rows that run lacked, ending in runRound()
 * again. serve() enters the loop at fetch() when a plan is known for the request, otherwise at
 * runRound(). The job carries the fetched rows from round to round, while the worker writes only
 * to a result object of its own, which is merged into the job after it has finished. cancel() only
 * sets a flag and stops the ticket; the steps that follow look at the flag and end without calling
 * done.
 */
#include "server/reportservice.h"

#include "data/dataset.h"
#include "server/workerpool.h"

#include <QCryptographicHash>
#include <QTimer>

namespace {

// The most runs of one request: each finds the statements the last one could
// not know of (the module's own statement for its chart, say).
constexpr int MostRounds = 6;
// The plans kept; past this the oldest knowledge is simply dropped.
constexpr int MostPlans = 2000;

// One statement's outcome, good or bad. A failure is kept like rows are, so the next run gets the
// real error instead of asking for the same statement again.
struct Fetched
{
    bool ok = false;
    QString error;
    QList<TurADODataSet::FieldDef> fields;
    std::vector<DataColumn> columns;
    int rows = 0;
};

// The rows a worker fetched for one request, handed to its connection.
class Answers : public StatementAnswers
{
public:
    // Tells two failures apart. A statement not yet fetched goes into missingSelects and leads to
    // another round; one that was fetched and failed counts as used and hands on its error, so it
    // causes no further fetch.
    bool select(const QString &tsql, TurADODataSet *into, QString *error) override
    {
        const auto it = selects.constFind(tsql);
        if (it == selects.constEnd()) {
            // A run may ask for the same unknown statement several times; listing it once has it
            // fetched once.
            if (!missingSelects.contains(tsql))
                missingSelects << tsql;
            if (error)
                *error = QStringLiteral("the statement has not been fetched yet");
            return false;
        }
        usedSelects.insert(tsql);
        if (!it->ok) {
            if (error)
                *error = it->error;
            return false;
        }
        // A copy: a run may read the same statement twice.
        into->assign(it->fields, it->columns, it->rows);
        return true;
    }
    // Works as select() does. A parameter that was looked up but does not exist is still an
    // answer, with found false, and is not reported as missing.
    QString systemParameter(const QString &key, bool *found) override
    {
        const auto it = parameters.constFind(key);
        if (it == parameters.constEnd()) {
            if (!missingParameters.contains(key))
                missingParameters << key;
            return QString();
        }
        usedParameters.insert(key);
        if (found)
            *found = it->second;
        return it->first;
    }

    QHash<QString, Fetched> selects;
    QHash<QString, std::pair<QString, bool>> parameters;
    QStringList missingSelects, missingParameters;
    // What the current run really read. This becomes the plan, so a statement fetched from an old
    // plan but no longer asked for drops out of it.
    QSet<QString> usedSelects, usedParameters;
};

// Messages are kept for the answer, not printed; the chart window goes to
// the runner's hook as in batch.
class ServedInteraction : public BatchInteraction
{
public:
    explicit ServedInteraction(QList<ReportService::Message> *messages) : m_messages(messages) {}
    int showMessage(QWidget *, const QString &code, const QString &text, int style) override
    {
        m_messages->append({code, text, style});
        return 1;
    }

private:
    // Not owned: the list has to outlive the session that holds this interaction, which is why the
    // callers declare it before the session.
    QList<ReportService::Message> *m_messages;
};

// Digest of what the request asks and for whom, used only to find the plan. It never selects rows,
// so two requests sharing a key would at worst fetch the wrong statements first and then run
// again.
QByteArray planKey(const ReportRequest &request, const UserRights &user)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto add = [&h](const QString &text) {
        h.addData(text.toUtf8());
        // The zero byte ends each text. Without it "ab", "c" and "a", "bc" would both be hashed as
        // "abc" and share a plan.
        h.addData(QByteArrayView("\0", 1));
    };
    add(request.module);
    add(user.userId());
    for (const auto &[key, text] : request.conditions) {
        add(key);
        add(text);
    }
    for (int o = 0; o < ReportRequest::OutputCount; ++o)
        add(request.outputs[o].wanted() ? QStringLiteral("1") : QStringLiteral("0"));
    add(request.linesSalesperson);
    add(QString::number(request.gridShare.cumulative) + QString::number(request.gridShare.abcClass)
        + QString::number(request.gridShare.others) + QString::number(request.chartPareto));
    return h.result();
}

} // namespace

// State of one request, held by shared pointer by the caller and by each pending callback, so it
// lives until the last of them lets go.
class ReportService::Job
{
public:
    ReportRequest request;
    UserRights user = UserRights::nobody();
    Done done;
    QByteArray key;
    Answers answers;
    int rounds = 0;
    bool cancelled = false;
    std::shared_ptr<WorkerPool::Ticket> ticket;
};

ReportService::ReportService(WorkerPool &pool, const CompanyDb::Likeness &like, const HostSettings &settings,
                             ReportRunner::FormStarter start, QObject *parent)
    : QObject(parent), m_pool(pool), m_like(like), m_settings(settings), m_start(std::move(start))
{
    // A request served here never reads or writes the desktop's saved
    // conditions by itself: it is given them.
    m_settings.useConditionStore = false;
}

ReportService::~ReportService() = default;

// The outcome never arrives before this returns: even a request that needs no fetch is put off to
// the event loop, so the caller has the job in hand when done is called.
std::shared_ptr<ReportService::Job> ReportService::serve(const ReportRequest &request, const UserRights &user, Done done)
{
    auto job = std::make_shared<Job>();
    job->request = request;
    job->user = user;
    job->done = std::move(done);
    job->key = planKey(request, user);
    const auto plan = m_plans.constFind(job->key);
    if (plan != m_plans.constEnd() && !(plan->statements.isEmpty() && plan->parameters.isEmpty()))
        fetch(job, plan->statements, plan->parameters);
    else
        // Known to need nothing, or not known yet: the first run says.
        QTimer::singleShot(0, this, [this, job] { runRound(job); });
    return job;
}

// Cancelling twice or with a null job does nothing. A job without a ticket is merely waiting for
// the event loop, and the flag alone stops it there.
void ReportService::cancel(const std::shared_ptr<Job> &job)
{
    if (!job || job->cancelled)
        return;
    job->cancelled = true;
    if (job->ticket) {
        job->ticket->cancel();
        // A stop that came just before the statement started is said again
        // until the worker lets go of the job.
        m_cancelling.append(job);
        // Only the first entry starts the timer. With more in the list a repeat is already
        // pending, and repeatCancels() keeps itself going until the list is empty.
        if (m_cancelling.size() == 1)
            QTimer::singleShot(50, this, &ReportService::repeatCancels);
    }
}

void ReportService::repeatCancels()
{
    for (auto it = m_cancelling.begin(); it != m_cancelling.end();) {
        // The job holds one reference itself, so a count above one means the ticket is still held
        // elsewhere. Once the fetch has finished, the job's pointer is reset and the count is 0,
        // which drops the entry as well.
        if ((*it)->ticket.use_count() > 1) {
            (*it)->ticket->cancel();
            ++it;
        } else {
            it = m_cancelling.erase(it);
        }
    }
    if (!m_cancelling.isEmpty())
        QTimer::singleShot(50, this, &ReportService::repeatCancels);
}

// Hands the lists to the pool by value, as the worker lambda runs after this call has returned.
// The shared result object is filled by the first lambda and read only by the second, which then
// starts the next round.
void ReportService::fetch(const std::shared_ptr<Job> &job, QStringList statements, QStringList parameters)
{
    struct Out
    {
        QHash<QString, Fetched> selects;
        QHash<QString, std::pair<QString, bool>> parameters;
    };
    auto out = std::make_shared<Out>();
    job->ticket = m_pool.submit(
        [statements, parameters, out](CompanyDb *db, const QString &connectError, const WorkerPool::Ticket &ticket) {
            for (const QString &key : parameters) {
                bool found = false;
                const QString value = db ? db->systemParameter(key, &found) : QString();
                out->parameters.insert(key, {value, found});
            }
            for (const QString &tsql : statements) {
                Fetched f;
                if (!db) {
                    // Without a connection each statement gets the connect error as its answer, so
                    // the run reports that error and does not ask for another fetch.
                    f.error = connectError;
                } else if (!ticket.cancelled()) {
                    TurADODataSet rows;
                    f.ok = db->select(tsql, &rows, &f.error);
                    if (f.ok) {
                        for (const TField *field : rows.fields())
                            f.fields.append({field->fieldName(), field->dataType(), field->size()});
                        f.rows = rows.recordCount();
                        f.columns = rows.takeColumns();
                    }
                }
                out->selects.insert(tsql, std::move(f));
            }
        },
        this,
        [this, job, out] {
            job->ticket.reset();
            for (auto it = out->selects.begin(); it != out->selects.end(); ++it)
                job->answers.selects.insert(it.key(), std::move(it.value()));
            for (auto it = out->parameters.cbegin(); it != out->parameters.cend(); ++it)
                job->answers.parameters.insert(it.key(), it.value());
            runRound(job);
        });
    // No ticket means the pool did not accept the work. The refusal is sent through the event
    // loop, because serve() may still be on the stack and its caller does not have the job yet.
    if (!job->ticket) {
        QTimer::singleShot(0, this, [job] {
            if (job->cancelled)
                return;
            Served served;
            served.busy = true;
            served.result.reason = ReportReason::LimitReached;
            job->done(std::move(served));
        });
    }
}

// One run with the rows gathered so far. It ends in one of three ways: silently for a cancelled
// job, in another fetch, or in done with the result.
void ReportService::runRound(const std::shared_ptr<Job> &job)
{
    if (job->cancelled)
        return;
    ++job->rounds;
    Answers &answers = job->answers;
    // The lists describe a single run and start empty each time; the fetched rows themselves stay,
    // so later rounds build on earlier ones.
    answers.missingSelects.clear();
    answers.missingParameters.clear();
    answers.usedSelects.clear();
    answers.usedParameters.clear();
    QList<Message> messages;
    ReportResult result;
    {
        auto *session = new Session;
        session->setSettings(m_settings);
        session->setUser(job->user);
        session->setInteraction(std::make_unique<ServedInteraction>(&messages));
        auto db = std::make_unique<CompanyDb>();
        db->answerLike(m_like, &answers);
        session->setDatabase(std::move(db));
        ReportRunner runner(session, m_start);
        result = runner.run(job->request);
    }
    const bool missing = !answers.missingSelects.isEmpty() || !answers.missingParameters.isEmpty();
    // If each run finds one new statement, runs 1 to 5 each lead to a fetch. Run 6 is delivered as
    // it is, even with something still missing, which keeps a module that always asks for new text
    // from looping forever.
    if (missing && job->rounds < MostRounds) {
        fetch(job, answers.missingSelects, answers.missingParameters);
        return;
    }
    // The whole table is emptied, not one entry. The requests affected only lose their head start
    // and learn their statements again from a first run.
    if (m_plans.size() >= MostPlans)
        m_plans.clear();
    m_plans.insert(job->key, {QStringList(answers.usedSelects.cbegin(), answers.usedSelects.cend()),
                              QStringList(answers.usedParameters.cbegin(), answers.usedParameters.cend())});
    Served served;
    served.result = std::move(result);
    served.messages = std::move(messages);
    job->done(std::move(served));
}

// Shares the session setup of runRound() but runs once and at once: the empty answers make each
// statement fail, and what is noted as missing is not fetched.
ReportResult ReportService::runOffline(const ReportRequest &request, const UserRights &user, QList<Message> *messages)
{
    QList<Message> said;
    Answers none;
    auto *session = new Session;
    session->setSettings(m_settings);
    session->setUser(user);
    session->setInteraction(std::make_unique<ServedInteraction>(&said));
    auto db = std::make_unique<CompanyDb>();
    db->answerLike(m_like, &none);
    session->setDatabase(std::move(db));
    ReportRunner runner(session, m_start);
    ReportResult result = runner.run(request);
    if (messages)
        *messages = std::move(said);
    return result;
}
