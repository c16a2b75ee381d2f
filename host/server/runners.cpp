/*
 * Runs report requests in separate processes, so that a front can serve several at once and lose
 * one without going down itself. serve() queues a job as serialized bytes, dispatch() hands it to
 * an idle runner over a local socket, and received() turns the answering frame into the job's one
 * callback. In the runner process a channel thread reads frames while the main thread runs the
 * report and a worker fetches its statements; those threads share Current under its mutex. The
 * front's half holds no locks, so it belongs to one thread. start() must come before any job can
 * reach a runner.
 */
#include "server/runners.h"

#include "data/dataset.h"
#include "server/accounts.h"
#include "server/workerpool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDataStream>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <set>

namespace {

// What goes between the front and a runner: frames of a 32-bit length and a
// QDataStream payload that starts with its kind.
enum class Kind : quint8 { Hello = 1, Run = 2, Cancel = 3, Done = 4 };
// A PDF of a large company is big; past this a frame is no frame of ours.
constexpr quint32 MostFrameBytes = 1u << 30;
// Both ends set this version on each stream, so the bytes mean the same whatever default the Qt in
// use has.
constexpr int StreamVersion = QDataStream::Qt_6_4;
const char *const SecretVariable = "REPORTHOST_RUNNER_SECRET";
const char *const IndexVariable = "REPORTHOST_RUNNER_INDEX";

// Writes the length big-endian and without counting its own four bytes. A Cancel, for instance,
// has a payload of one kind byte and an eight-byte id, so the frame is 00 00 00 09, then 03 and
// the id: 13 bytes in all.
QByteArray frame(Kind kind, const std::function<void(QDataStream &)> &fill)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        out << quint8(kind);
        if (fill)
            fill(out);
    }
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// The next whole frame's payload taken from buffer; false while it is not
// all there, or (with *bad) when it cannot be one.
bool nextFrame(QByteArray &buffer, QByteArray *payload, bool *bad)
{
    // Too few bytes for a length is no error: the buffer is left as it is and the caller tries
    // again when more has been read.
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // A payload starts with its kind byte, so a length of 0 cannot come from frame(). Checking the
    // upper bound here also keeps a wild length from making the caller collect bytes without end.
    if (length == 0 || length > MostFrameBytes) {
        *bad = true;
        return false;
    }
    if (quint32(buffer.size() - 4) < length)
        return false;
    *payload = buffer.mid(4, length);
    // Just this frame is removed. What follows it may be the start of the next one, which is why
    // callers loop until this function says false.
    buffer.remove(0, 4 + qsizetype(length));
    return true;
}

// Fields go out bare, without names or tags, so the order here and in readRequest must stay the
// same; a field added to one has to be added to the other at the same place. Conditions travel as
// two parallel lists, and the outputs as the indexes wanted: with outputs 0 and 2 asked for, the
// list is {0, 2}. A language that is not set goes as -1.
void writeRequest(QDataStream &out, const ReportRequest &r, const UserRights &user)
{
    // Every output of a served request goes into memory; a file, a device,
    // a progress hook or limits of its own are the batch command's alone.
    QList<int> wanted;
    for (int o = 0; o < ReportRequest::OutputCount; ++o)
        if (r.outputs[o].wanted())
            wanted << o;
    QList<QString> keys, texts;
    for (const auto &[key, text] : r.conditions) {
        keys << key;
        texts << text;
    }
    out << r.module << keys << texts << wanted << r.linesSalesperson << r.lookupControl << r.savedConditions
        << int(r.language ? int(*r.language) : -1) << r.gridShare.cumulative << r.gridShare.abcClass << r.gridShare.others
        << r.chartPareto << int(r.compare) << user;
}

// Does not report a short stream itself: the caller has to look at in.status() before it uses the
// request.
void readRequest(QDataStream &in, ReportRequest *r, UserRights *user)
{
    QList<QString> keys, texts;
    QList<int> wanted;
    int compare = 0, language = -1;
    in >> r->module >> keys >> texts >> wanted >> r->linesSalesperson >> r->lookupControl >> r->savedConditions >> language
        >> r->gridShare.cumulative >> r->gridShare.abcClass >> r->gridShare.others >> r->chartPareto >> compare >> *user;
    if (language >= 0)
        r->language = MessageCatalogue::Language(language);
    for (qsizetype i = 0; i < keys.size() && i < texts.size(); ++i)
        r->conditions.append({keys.at(i), texts.at(i)});
    // Indexes outside the outputs known here are skipped, since each one is used as an enum value.
    // The target is set to memory on this side, as just the index was sent.
    for (const int o : std::as_const(wanted))
        if (o >= 0 && o < ReportRequest::OutputCount)
            r->want(ReportRequest::Output(o), OutputTarget::memory());
    r->compare = ComparePeriod(compare);
}

// The outputs are written without a count, because readServed fills the entries its own result
// already has; both ends must therefore agree on how many there are. The messages vary in number
// and so carry a count before them.
void writeServed(QDataStream &out, const RunnerPool::Served &s)
{
    const ReportResult &r = s.result;
    out << s.busy << int(r.reason) << r.refusals << r.statement << r.noRows << r.conditionTexts;
    for (const ReportResult::Written &w : r.outputs)
        out << w.written << int(w.reason) << w.bytes;
    out << qint32(s.messages.size());
    for (const RunnerPool::Message &m : s.messages)
        out << m.code << m.text << m.style;
}

void readServed(QDataStream &in, RunnerPool::Served *s)
{
    ReportResult &r = s->result;
    int reason = 0;
    in >> s->busy >> reason >> r.refusals >> r.statement >> r.noRows >> r.conditionTexts;
    r.reason = ReportReason(reason);
    for (ReportResult::Written &w : r.outputs) {
        int why = 0;
        in >> w.written >> why >> w.bytes;
        w.reason = ReportReason(why);
    }
    qint32 count = 0;
    in >> count;
    // The stream's status ends the loop as well as the count does, so a damaged count of, say, two
    // thousand million stops at the first message that cannot be read.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        RunnerPool::Message m;
        in >> m.code >> m.text >> m.style;
        s->messages.append(m);
    }
}

RunnerPool::Served failed(ReportReason reason, const QString &why)
{
    RunnerPool::Served s;
    s.result.reason = reason;
    s.result.refusals << why;
    return s;
}

} // namespace

// ---------------------------------------------------------------- the front

class RunnerPool::Job
{
public:
    // The runner repeats this id in its Done frame, and received() accepts an answer only for the
    // id the runner is holding.
    quint64 id = 0;
    QByteArray request;   // as the frame carries it
    Done done;
    bool cancelled = false;
    int runner = -1;      // the runner serving it; -1 while it waits
};

// One place in the pool, which outlives the processes that fill it in turn. It is idle when socket
// is set and current is empty. There is no process between ended() and the next launch(), and no
// socket until a Hello has been accepted. The socket deletes itself on disconnecting, so a
// QPointer is needed to see it go.
struct RunnerPool::Runner
{
    int index = 0;
    std::unique_ptr<QProcess> process;
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    std::shared_ptr<Job> current;
};

RunnerPool::RunnerPool(const QString &program, const QStringList &arguments, int runners, int queueLength,
                       QObject *parent)
    : QObject(parent), m_program(program), m_arguments(arguments), m_queueLength(queueLength)
{
    // A count of 0 or less still gives one place, so index 0 exists. No process is started here;
    // that is start()'s work.
    for (int i = 0; i < std::max(1, runners); ++i) {
        m_runners.push_back(std::make_unique<Runner>());
        m_runners.back()->index = i;
    }
}

RunnerPool::~RunnerPool()
{
    m_stopping = true;
    // A runner ends when the front goes: its connection closes, and what it
    // runs is stopped in the database.
    for (const auto &r : m_runners) {
        if (r->socket)
            r->socket->abort();
        if (r->process)
            r->process->disconnect(this);
    }
    for (const auto &r : m_runners) {
        if (r->process && r->process->state() != QProcess::NotRunning && !r->process->waitForFinished(3000)) {
            r->process->kill();
            r->process->waitForFinished(3000);
        }
    }
}

bool RunnerPool::start(QString *error)
{
    QByteArray secret(32, Qt::Uninitialized);
    // fillRange counts in 32-bit words, hence the division: 32 bytes are 8 words, and become 64
    // hex digits in m_secret.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), secret.size() / 4);
    m_secret = secret.toHex();
    QByteArray tag(8, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(tag.data()), tag.size() / 4);
    m_listener = std::make_unique<QLocalServer>();
    // The runners are this user's processes; no one else may connect.
    m_listener->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QStringLiteral("reporthost-serve-%1-%2").arg(QCoreApplication::applicationPid()).arg(QString::fromLatin1(tag.toHex()));
    if (!m_listener->listen(name)) {
        *error = QStringLiteral("the runners' channel: ") + m_listener->errorString();
        return false;
    }
    connect(m_listener.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_listener->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { greeted(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // One that does not say who it is soon is no runner of ours.
            QTimer::singleShot(10000, socket, [this, socket] {
                for (const auto &r : m_runners)
                    if (r->socket == socket)
                        return;
                socket->abort();
            });
        }
    });
    // The processes come last, because launch() passes on both the secret and the name of a
    // listener that must already be listening. If listening failed, none has been started.
    for (int i = 0; i < int(m_runners.size()); ++i)
        launch(i);
    return true;
}

void RunnerPool::launch(int index)
{
    // A restart timer set by ended() may still fire after stop() has begun; this keeps it from
    // bringing a process back.
    if (m_stopping)
        return;
    Runner &r = *m_runners[size_t(index)];
    r.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(SecretVariable), QString::fromLatin1(m_secret));
    env.insert(QLatin1String(IndexVariable), QString::number(index));
    r.process->setProcessEnvironment(env);
    // Its own words (a database it cannot reach) go where the front's go.
    r.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    r.process->setStandardOutputFile(QProcess::nullDevice());
    r.process->setStandardInputFile(QProcess::nullDevice());
    connect(r.process.get(), &QProcess::finished, this, [this, index] { ended(index); });
    // A process that fails to start gives no finished signal, so that case has to reach ended()
    // from here, or the place would stay empty for good.
    connect(r.process.get(), &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended(index);
    });
    r.process->start(m_program, m_arguments + QStringList{QStringLiteral("--runner"), m_listener->serverName()});
}

// Reads a connection's first frame, and stays connected to its readyRead afterwards; once the
// socket belongs to a runner, the loop below passes its data to received(). Until then there is no
// Runner to hold a half-arrived Hello, so the bytes wait in a property of the socket, up to 4096
// of them.
void RunnerPool::greeted(QLocalSocket *socket)
{
    for (const auto &r : m_runners)
        if (r->socket == socket)
            return received(*r);
    QByteArray buffer = socket->property("rp_buffer").toByteArray() + socket->readAll();
    QByteArray payload;
    bool bad = false;
    if (!nextFrame(buffer, &payload, &bad)) {
        if (bad || buffer.size() > 4096)
            socket->abort();
        else
            socket->setProperty("rp_buffer", buffer);
        return;
    }
    QDataStream in(payload);
    in.setVersion(StreamVersion);
    quint8 kind = 0;
    QByteArray secret;
    int index = -1;
    in >> kind >> secret >> index;
    // The index is checked against the range before it is used to look up the place. A second
    // connection for a place that already has a socket is turned away, so it cannot take over a
    // runner that may be in the middle of a job.
    if (in.status() != QDataStream::Ok || Kind(kind) != Kind::Hello || !Accounts::sameSecret(secret, m_secret) || index < 0
        || index >= int(m_runners.size()) || m_runners[size_t(index)]->socket) {
        socket->abort();
        return;
    }
    Runner &r = *m_runners[size_t(index)];
    // The socket must be set before dispatch(), which passes over places without one. Bytes read
    // beyond the Hello move to the runner's buffer; no new readyRead is promised for them, so they
    // are handled at once below.
    r.socket = socket;
    r.buffer = buffer;
    dispatch();
    if (!r.buffer.isEmpty())
        received(r);
}

void RunnerPool::received(Runner &runner)
{
    runner.buffer += runner.socket->readAll();
    QByteArray payload;
    bool bad = false;
    while (nextFrame(runner.buffer, &payload, &bad)) {
        QDataStream in(payload);
        in.setVersion(StreamVersion);
        quint8 kind = 0;
        quint64 id = 0;
        in >> kind >> id;
        // An answer counts only if it is a Done for the job this runner holds. Anything else means
        // the two ends are out of step, and no later frame from it is read.
        if (Kind(kind) != Kind::Done || !runner.current || runner.current->id != id) {
            bad = true;
            break;
        }
        Served served;
        readServed(in, &served);
        // The job is taken out of current before its callback runs. The callback may call serve()
        // again, and this runner must look idle by then.
        const std::shared_ptr<Job> job = std::move(runner.current);
        if (in.status() != QDataStream::Ok)
            served = failed(ReportReason::ModuleFailed, QStringLiteral("the runner's answer was cut short"));
        finish(*job, std::move(served));
    }
    // The job is left in current on this path. When the killed process is reported as finished,
    // ended() gives that job its failure and sets the restart.
    if (bad) {
        // A runner that says what it should not is ended, and started again.
        runner.socket->abort();
        if (runner.process)
            runner.process->kill();
        return;
    }
    dispatch();
}

// Clears a place after its process has gone, fails the job it held and plans a new process. The
// job is not put back in the queue: its request bytes were dropped when it was sent. A second call
// finds no process and does nothing, so one death sets one restart.
void RunnerPool::ended(int index)
{
    Runner &r = *m_runners[size_t(index)];
    if (!r.process)
        return;
    if (r.socket)
        r.socket->abort();
    r.socket = nullptr;
    r.buffer.clear();
    // This runs inside a signal of the process object itself, so the object is released and
    // deleted later by the event loop rather than destroyed here.
    r.process.release()->deleteLater();
    if (const std::shared_ptr<Job> job = std::move(r.current))
        finish(*job, failed(ReportReason::ModuleFailed, QStringLiteral("the process that ran the report ended")));
    // Started again a moment later, so that one that cannot start does not
    // spin.
    QTimer::singleShot(1000, this, [this, index] { launch(index); });
}

// Answers a job at most once: done is emptied on the first call, so a second finds nothing to
// call. A cancelled job is dropped without a word to its caller.
void RunnerPool::finish(Job &job, Served served)
{
    // Taken out of the job first: what it holds (the caller's call, which
    // holds the job) goes once it is done, not with the job.
    const Done done = std::move(job.done);
    job.done = nullptr;
    if (!job.cancelled && done)
        done(std::move(served));
}

void RunnerPool::dispatch()
{
    for (const auto &r : m_runners) {
        if (!r->socket || r->current)
            continue;
        // Cancelled jobs at the head are thrown away first, so that a runner is not given work
        // nobody waits for.
        while (!m_queue.empty() && m_queue.front()->cancelled)
            m_queue.pop_front();
        if (m_queue.empty())
            return;
        std::shared_ptr<Job> job = std::move(m_queue.front());
        m_queue.pop_front();
        job->runner = r->index;
        r->current = job;
        // The request was serialized in serve(), so its bytes are appended raw, without the length
        // that << would put before a QByteArray. The runner then reads kind, id and the request's
        // fields as one continuous stream.
        r->socket->write(frame(Kind::Run, [&](QDataStream &out) {
            out << job->id;
            out.writeRawData(job->request.constData(), int(job->request.size()));
        }));
        job->request.clear();
    }
}

std::shared_ptr<RunnerPool::Job> RunnerPool::serve(const ReportRequest &request, const UserRights &user, Done done)
{
    auto job = std::make_shared<Job>();
    job->id = ++m_next;
    job->done = std::move(done);
    {
        QDataStream out(&job->request, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        writeRequest(out, request, user);
    }
    bool idle = false;
    // The queue's length matters only when no runner is idle. With a length of 0 a request is
    // still taken if a runner is free and refused if none is; with a length of 2 and all runners
    // busy, the third to wait is refused.
    for (const auto &r : m_runners)
        idle = idle || (r->socket && !r->current);
    if (!idle && int(m_queue.size()) >= m_queueLength) {
        // The refusal goes through the event loop, so the caller has the returned job in hand
        // before its callback runs. It can still cancel in between, and finish() then stays
        // silent.
        QTimer::singleShot(0, this, [job] {
            Served served;
            served.busy = true;
            served.result.reason = ReportReason::LimitReached;
            finish(*job, std::move(served));
        });
        return job;
    }
    m_queue.push_back(job);
    dispatch();
    // dispatch() may already have given the job to a runner, and then no limit on waiting applies.
    // The timer holds the job weakly, so it does not keep a finished one alive, and it checks
    // again when it fires, as the job may have started or been cancelled meanwhile.
    if (m_queueMs > 0 && job->runner < 0) {
        const std::weak_ptr<Job> waiting = job;
        QTimer::singleShot(m_queueMs, this, [this, waiting] {
            const std::shared_ptr<Job> job = waiting.lock();
            if (!job || job->cancelled || job->runner >= 0)
                return;
            std::erase(m_queue, job);
            Served served;
            served.busy = true;
            served.result.reason = ReportReason::LimitReached;
            finish(*job, std::move(served));
        });
    }
    return job;
}

// After this the callback is not called. A waiting job simply leaves the queue. For a running one
// the runner is told, but stays occupied until its Done arrives, so dispatch() does not send it a
// new job while the old one is winding down.
void RunnerPool::cancel(const std::shared_ptr<Job> &job)
{
    if (!job || job->cancelled)
        return;
    job->cancelled = true;
    job->done = nullptr;
    if (job->runner < 0) {
        std::erase(m_queue, job);
        return;
    }
    Runner &r = *m_runners[size_t(job->runner)];
    // The job may have ended already and the runner gone on to another, so the cancel is sent only
    // while this very job is the current one.
    if (r.current == job && r.socket)
        r.socket->write(frame(Kind::Cancel, [&](QDataStream &out) { out << job->id; }));
}

int RunnerPool::ready() const
{
    int n = 0;
    for (const auto &r : m_runners)
        n += r->socket ? 1 : 0;
    return n;
}

// Closes the channels first, so that the runners wind down side by side, then waits for each in
// turn and returns how many had to be killed. The signals are disconnected before that, so ended()
// neither answers jobs nor starts a process during the stop.
int RunnerPool::stop(int waitMs)
{
    m_stopping = true;
    for (const auto &r : m_runners) {
        if (r->process)
            r->process->disconnect(this);
        if (r->socket)
            r->socket->abort();
    }
    const QDeadlineTimer deadline(waitMs);
    int killed = 0;
    for (const auto &r : m_runners) {
        if (!r->process || r->process->state() == QProcess::NotRunning)
            continue;
        // The runners share one deadline. With waitMs at 5000, if the first takes 3000 the next
        // has 2000 left; once the time is used up, each still gets 1 ms before it is killed.
        if (!r->process->waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())))) {
            r->process->kill();
            r->process->waitForFinished(3000);
            ++killed;
        }
    }
    return killed;
}

// ---------------------------------------------------------------- a runner

namespace {

// The most plans kept; past this the oldest knowledge is simply dropped.
constexpr int MostPlans = 2000;

// Identifies requests that are likely to need the same statements. The user's id is part of it, so
// what was learnt from one user's run is not fetched ahead for another. The order of the
// conditions counts too: the same ones in another order give another key.
QByteArray planKey(const ReportRequest &request, const UserRights &user)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto add = [&h](const QString &text) {
        h.addData(text.toUtf8());
        // A zero byte ends each text, so "ab" and "c" do not hash like "a" and "bc". The length is
        // given because the byte would otherwise be taken for the end of an empty string.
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
    add(request.lookupControl);
    add(QString::number(request.savedConditions) + QString::number(request.language ? int(*request.language) : -1));
    add(QString::number(request.gridShare.cumulative) + QString::number(request.gridShare.abcClass)
        + QString::number(request.gridShare.others) + QString::number(request.chartPareto)
        + QString::number(int(request.compare)));
    return h.result();
}

// Messages are kept for the answer, not printed; the chart window goes to
// the runner's hook as in batch.
class ServedInteraction : public BatchInteraction
{
public:
    explicit ServedInteraction(QList<RunnerPool::Message> *messages) : m_messages(messages) {}
    int showMessage(QWidget *, const QString &code, const QString &text, int style) override
    {
        m_messages->append({code, text, style});
        return 1;
    }

private:
    QList<RunnerPool::Message> *m_messages;
};

// The request being served, as the thread that hears cancels sees it.
struct Current
{
    // Guards the fields below and also the contents of each Slot, so that one condition variable
    // can announce both a finished statement and a cancel.
    std::mutex mutex;
    std::condition_variable changed;   // a statement done, or the request cancelled
    // The request being served; 0 between requests.
    quint64 id = 0;
    bool cancelled = false;
    std::vector<std::shared_ptr<WorkerPool::Ticket>> tickets;
    std::set<quint64> cancelledEarly;   // cancels that came before their request

    // Called on the channel's thread. A Run is queued to the other thread while a Cancel is acted
    // on at once, so cancel(7) can come while id is still 0: 7 is then remembered, and serve()
    // finds it when request 7 begins. A cancel that comes too late is remembered the same way and
    // does no harm, since it matches no later request.
    void cancel(quint64 which)
    {
        {
            std::lock_guard lock(mutex);
            if (which != id) {
                // Only ever one: the front hands a runner one request at a time.
                cancelledEarly = {which};
                return;
            }
            cancelled = true;
            for (const auto &t : tickets)
                t->cancel();
        }
        changed.notify_all();
    }
    void cancelRunning()
    {
        quint64 running = 0;
        {
            std::lock_guard lock(mutex);
            // The id is copied and the lock released before cancel(), which takes the same mutex;
            // it is not recursive, so holding it across the call would lock up.
            running = id;
        }
        if (running)
            cancel(running);
    }
};

// One statement's rows, or one system parameter, as a worker fetched them.
struct Slot
{
    // Set for a failure as well as for a success; ok tells them apart. Once it is set the slot is
    // not written again, so the run reads the rest without the lock.
    bool done = false;
    bool ok = false;
    QString error;
    QList<TurADODataSet::FieldDef> fields;
    std::vector<DataColumn> columns;
    int rows = 0;
    QString value;   // a system parameter's
    bool found = false;
};

// A request's statements, run by the runner's worker on its connection and
// waited for by the run.
class Fetches : public StatementAnswers
{
public:
    Fetches(WorkerPool &pool, Current &current) : m_pool(pool), m_current(current) {}
    ~Fetches() override
    {
        // What was started for the plan and not asked for is stopped.
        std::lock_guard lock(m_current.mutex);
        for (const auto &t : m_current.tickets)
            t->cancel();
        m_current.tickets.clear();
    }

    // Begins a fetch without waiting for it. A later select() of the same text finds this slot and
    // waits for it, rather than sending the statement twice.
    void start(const QString &tsql) { slotFor(m_selects, tsql, false); }
    void startParameter(const QString &key) { slotFor(m_parameters, key, true); }

    bool select(const QString &tsql, TurADODataSet *into, QString *error) override
    {
        // Notes what the run really asked for, not what was started ahead. The next plan is made
        // from this, so statements no longer needed drop out of it.
        usedSelects.insert(tsql);
        const std::shared_ptr<Slot> slot = slotFor(m_selects, tsql, false);
        if (!wait(*slot)) {
            if (error)
                *error = QStringLiteral("cancelled");
            return false;
        }
        if (!slot->ok) {
            if (error)
                *error = slot->error;
            return false;
        }
        // A copy: a run may read the same statement twice.
        into->assign(slot->fields, slot->columns, slot->rows);
        return true;
    }
    QString systemParameter(const QString &key, bool *found) override
    {
        usedParameters.insert(key);
        const std::shared_ptr<Slot> slot = slotFor(m_parameters, key, true);
        // A cancel, a failed connection and a parameter that does not exist look alike to the
        // caller: an empty text, with found false.
        const bool there = wait(*slot) && slot->found;
        if (found)
            *found = there;
        return there ? slot->value : QString();
    }

    QSet<QString> usedSelects, usedParameters;

private:
    bool wait(const Slot &slot)
    {
        std::unique_lock lock(m_current.mutex);
        m_current.changed.wait(lock, [&] { return slot.done || m_current.cancelled; });
        // Says whether the slot is filled, not whether the request was cancelled, so an answer
        // that is already there is still used after a cancel.
        return slot.done;
    }

    // The slot goes into the table before the work is submitted, so one text has one slot for the
    // whole request. The work captures the slot by shared pointer and Current by reference, but
    // not this object, so it may end after the Fetches is gone, as long as the Runner that owns
    // Current is there.
    std::shared_ptr<Slot> slotFor(QHash<QString, std::shared_ptr<Slot>> &table, const QString &what, bool parameter)
    {
        if (const auto it = table.constFind(what); it != table.constEnd())
            return *it;
        auto slot = std::make_shared<Slot>();
        table.insert(what, slot);
        Current &current = m_current;
        auto ticket = m_pool.submit(
            [slot, what, parameter, &current](CompanyDb *db, const QString &connectError, const WorkerPool::Ticket &) {
                // The result is gathered in a local, so the mutex is not held during the database
                // call and a cancel can get through. It is then moved in under the lock, with done
                // among the rest.
                Slot got;
                if (!db) {
                    got.error = connectError;
                } else if (parameter) {
                    got.value = db->systemParameter(what, &got.found);
                    got.ok = true;
                } else {
                    TurADODataSet rows;
                    got.ok = db->select(what, &rows, &got.error);
                    if (got.ok) {
                        for (const TField *field : rows.fields())
                            got.fields.append({field->fieldName(), field->dataType(), field->size()});
                        got.rows = rows.recordCount();
                        got.columns = rows.takeColumns();
                    }
                }
                {
                    std::lock_guard lock(current.mutex);
                    got.done = true;
                    *slot = std::move(got);
                }
                current.changed.notify_all();
            },
            nullptr, {});
        std::lock_guard lock(m_current.mutex);
        // The pool took nothing on, so no worker will ever fill this slot. Marking it done with an
        // error makes the waiting run fail instead of hanging.
        if (!ticket) {
            slot->done = true;
            slot->error = QStringLiteral("the runner's worker is busy");
        } else {
            m_current.tickets.push_back(ticket);
            // A cancel that came between the submit and this lock did not see the ticket in the
            // list, so it is passed on here.
            if (m_current.cancelled)
                ticket->cancel();
        }
        return slot;
    }

    WorkerPool &m_pool;
    Current &m_current;
    QHash<QString, std::shared_ptr<Slot>> m_selects, m_parameters;
};

class Runner : public QObject
{
public:
    Runner(const CompanyDb::Likeness &like, const HostSettings &settings, ReportRunner::FormStarter start)
        : m_like(like), m_settings(settings), m_start(std::move(start)), m_pool(like, 1, 256)
    {
        // A request served here never reads or writes the desktop's saved
        // conditions by itself: it is given them.
        m_settings.useConditionStore = false;
    }

    Current &current() { return m_current; }

    // One request, whole; the answer (or, cancelled, a bare one that frees
    // the runner) goes back through send.
    void serve(const QByteArray &payload, const std::function<void(QByteArray)> &send)
    {
        QDataStream in(payload);
        in.setVersion(StreamVersion);
        quint8 kind = 0;
        quint64 id = 0;
        ReportRequest request;
        UserRights user = UserRights::nobody();
        in >> kind >> id;
        readRequest(in, &request, &user);
        {
            std::lock_guard lock(m_current.mutex);
            // The id is set and an early cancel looked up under one lock. A cancel therefore falls
            // either before it, and is found in cancelledEarly, or after it, and matches the id.
            m_current.id = id;
            m_current.cancelled = m_current.cancelledEarly.erase(id) > 0;
            m_current.tickets.clear();
        }
        bool early = false;
        {
            std::lock_guard lock(m_current.mutex);
            early = m_current.cancelled;
        }
        RunnerPool::Served served;
        if (early) {
            // Gone before it began: nothing to run.
        } else if (in.status() != QDataStream::Ok) {
            served = failed(ReportReason::Usage, QStringLiteral("the request could not be read"));
        } else {
            const QByteArray key = planKey(request, user);
            Fetches fetches(m_pool, m_current);
            // A plan is only a head start. If the last run of this key used A and B, both are
            // fetched from the outset; should the run now ask for A and C, C is fetched on demand,
            // B is stopped by ~Fetches, and the new plan holds A and C.
            const auto plan = m_plans.constFind(key);
            if (plan != m_plans.constEnd()) {
                for (const QString &p : plan->parameters)
                    fetches.startParameter(p);
                for (const QString &s : plan->statements)
                    fetches.start(s);
            }
            auto *session = new Session;
            session->setSettings(m_settings);
            session->setUser(user);
            session->setInteraction(std::make_unique<ServedInteraction>(&served.messages));
            auto db = std::make_unique<CompanyDb>();
            db->answerLike(m_like, &fetches);
            session->setDatabase(std::move(db));
            {
                // The inner block ends the ReportRunner before its used statements are read for
                // the plan, and while fetches, which the database answers from, still exists.
                ReportRunner runner(session, m_start);
                served.result = runner.run(request);
            }
            // Declared after fetches, so it is released before ~Fetches takes the same mutex at
            // the end of this block; the other order would deadlock. A cancelled run leaves the
            // old plan alone, as it may have stopped before asking for everything.
            std::lock_guard lock(m_current.mutex);
            if (!m_current.cancelled) {
                // At 2000 plans the whole table is emptied and filling starts again with this one.
                // A lost plan costs just the head start.
                if (m_plans.size() >= MostPlans)
                    m_plans.clear();
                m_plans.insert(key, {QStringList(fetches.usedSelects.cbegin(), fetches.usedSelects.cend()),
                                     QStringList(fetches.usedParameters.cbegin(), fetches.usedParameters.cend())});
            }
        }
        bool cancelled = false;
        {
            std::lock_guard lock(m_current.mutex);
            // Reading the flag and clearing the id happen together: a cancel that comes after this
            // cannot touch the answer being sent.
            cancelled = m_current.cancelled;
            m_current.id = 0;
            m_current.cancelled = false;
        }
        if (cancelled)
            served = RunnerPool::Served();
        send(frame(Kind::Done, [&](QDataStream &out) {
            out << id;
            writeServed(out, served);
        }));
    }

private:
    CompanyDb::Likeness m_like;
    HostSettings m_settings;
    ReportRunner::FormStarter m_start;
    Current m_current;
    struct Plan
    {
        QStringList statements, parameters;
    };
    QHash<QByteArray, Plan> m_plans;
    WorkerPool m_pool;   // last: its worker ends before what it fills
};

// The runner's end of the channel, on a thread of its own so that a cancel
// is heard while the user-interface thread waits on the database.
class Channel : public QObject
{
public:
    Channel(Runner *runner) : m_runner(runner) {}

    // Must run on the channel's own thread, as the socket is made here and belongs to the thread
    // that makes it. The Hello is the first frame sent; the front closes a connection that opens
    // with anything else.
    bool open(const QString &name, const QByteArray &secret, int index)
    {
        m_socket = new QLocalSocket(this);
        m_socket->connectToServer(name);
        if (!m_socket->waitForConnected(10000))
            return false;
        connect(m_socket, &QLocalSocket::readyRead, this, [this] { read(); });
        connect(m_socket, &QLocalSocket::disconnected, this, [this] {
            // The front has gone: so does this runner, its statement stopped.
            m_runner->current().cancelRunning();
            // The exit is queued to the main thread, which may be waiting for a statement. The
            // cancel above ends that wait, so that the run can return and the exit be reached.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        });
        m_socket->write(frame(Kind::Hello, [&](QDataStream &out) { out << secret << index; }));
        return true;
    }

    void send(const QByteArray &bytes)
    {
        if (m_socket)
            m_socket->write(bytes);
    }

private:
    void read()
    {
        m_buffer += m_socket->readAll();
        QByteArray payload;
        bool bad = false;
        while (nextFrame(m_buffer, &payload, &bad)) {
            QDataStream in(payload);
            in.setVersion(StreamVersion);
            quint8 kind = 0;
            quint64 id = 0;
            in >> kind >> id;
            if (Kind(kind) == Kind::Cancel) {
                m_runner->current().cancel(id);
            } else if (Kind(kind) == Kind::Run) {
                QPointer<Channel> self(this);
                // The Run is posted to the runner's thread and this one goes straight back to
                // reading, which is what lets a Cancel be heard during a run. The payload is
                // captured by value, because the loop reuses the variable for the next frame. The
                // answer comes back by a queued call too, as the socket may be written only from
                // its own thread.
                QMetaObject::invokeMethod(
                    m_runner,
                    [runner = m_runner, payload, self] {
                        runner->serve(payload, [self](QByteArray bytes) {
                            QMetaObject::invokeMethod(
                                self, [self, bytes = std::move(bytes)] { self->send(bytes); }, Qt::QueuedConnection);
                        });
                    },
                    Qt::QueuedConnection);
            } else {
                bad = true;
                break;
            }
        }
        if (bad)
            m_socket->abort();
    }

    Runner *m_runner;
    QLocalSocket *m_socket = nullptr;
    QByteArray m_buffer;
};

} // namespace

// Returns 2 when the environment does not hold a secret and a numeric index, 1 when the channel
// could not be opened, and otherwise the event loop's code, which is 0 when the front closed the
// channel.
int serveAsRunner(const QString &name, const CompanyDb::Likeness &like, const HostSettings &settings,
                  ReportRunner::FormStarter start)
{
    const QByteArray secret = qgetenv(SecretVariable);
    bool ok = false;
    const int index = qEnvironmentVariable(IndexVariable).toInt(&ok);
    // Not handed on to anything this process starts.
    qunsetenv(SecretVariable);
    qunsetenv(IndexVariable);
    if (secret.isEmpty() || !ok)
        return 2;
#ifndef Q_OS_WIN
    // A terminal's Ctrl-C, or a service manager's SIGTERM to the whole
    // group, is the front's to act on: it lets what runs here finish or
    // cancels it, then closes the channel, which ends this runner.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
#endif
    // Declared before the thread and the channel, because the channel keeps a plain pointer to it
    // and has to be gone first.
    Runner runner(like, settings, std::move(start));
    QThread io;
    io.setObjectName(QStringLiteral("runner channel"));
    auto *channel = new Channel(&runner);
    channel->moveToThread(&io);
    io.start();
    bool opened = false;
    // The call blocks until open() has returned, so capturing these locals by reference is sound.
    // The io thread must already be running, or this would wait for ever.
    QMetaObject::invokeMethod(channel, [&] { opened = channel->open(name, secret, index); }, Qt::BlockingQueuedConnection);
    int code = 1;
    if (opened)
        code = QCoreApplication::exec();
    // The channel is deleted on its own thread, where its socket lives, and while that thread's
    // event loop still runs to carry out the call. Only then is the loop told to quit and the
    // thread waited for.
    QMetaObject::invokeMethod(channel, [channel] { delete channel; }, Qt::BlockingQueuedConnection);
    io.quit();
    io.wait();
    return code;
}
