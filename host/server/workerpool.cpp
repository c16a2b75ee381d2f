/*
 * Runs jobs on a fixed set of threads, each with its own database connection, and reports
 * completion in the thread of the job's context object. submit() queues a job and hands back its
 * ticket; serve() takes jobs in order, runs them and posts done. The pool's mutex guards the queue
 * and the running list, a ticket's mutex its flag and connection. Where both are held, the pool's
 * is taken first.
 */
#include "server/workerpool.h"

#include <QMetaObject>
#include <QPointer>

void WorkerPool::Ticket::cancel()
{
    // serve() clears m_running under this same mutex, so the connection can't be replaced or
    // destroyed during the interrupt.
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_running)
        m_running->interrupt();
}

WorkerPool::WorkerPool(const CompanyDb::Likeness &like, int workers, int queueLength)
    : m_like(like), m_queueLength(queueLength)
{
    // With workers 0 or below, one thread still starts.
    for (int i = 0; i < std::max(1, workers); ++i)
        m_threads.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Jobs still waiting are dropped: neither their work nor their done runs.
        m_queue.clear();
        for (const std::shared_ptr<Ticket> &t : m_running)
            t->cancel();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

int WorkerPool::queued() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

std::shared_ptr<WorkerPool::Ticket> WorkerPool::submit(Work work, QObject *context, std::function<void()> done)
{
    auto ticket = std::make_shared<Ticket>();
    {
        std::lock_guard lock(m_mutex);
        // Only waiting jobs count towards the limit, not running ones. On a null return, done is
        // never called.
        if (m_stopping || int(m_queue.size()) >= m_queueLength)
            return nullptr;
        m_queue.push_back({std::move(work), ticket, context, std::move(done)});
    }
    m_wake.notify_one();
    return ticket;
}

void WorkerPool::serve()
{
    // The connection is made at the first job and kept; a lost one is
    // reopened by the statement that finds it lost.
    std::unique_ptr<CompanyDb> db;
    QString connectError;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running.push_back(job.ticket);
        }
        if (!job.ticket->cancelled()) {
            if (!db || !db->isOpen()) {
                db = std::make_unique<CompanyDb>();
                connectError.clear();
                // If opening fails, work still runs, with a null connection and the error text.
                if (!db->openLike(m_like, &connectError))
                    db.reset();
            }
            {
                std::lock_guard lock(job.ticket->m_mutex);
                job.ticket->m_running = db.get();
            }
            // A cancel just before m_running was set had nothing to interrupt, so the flag is
            // checked again.
            if (!job.ticket->cancelled())
                job.work(db.get(), connectError, *job.ticket);
            std::lock_guard lock(job.ticket->m_mutex);
            job.ticket->m_running = nullptr;
        }
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_running, job.ticket);
        }
        if (!job.ticket->cancelled() && job.done) {
            QPointer<QObject> context(job.context);
            QMetaObject::invokeMethod(
                job.context,
                [context, ticket = job.ticket, done = std::move(job.done)] {
                    // A cancel can also arrive while this call waits in the event loop.
                    if (context && !ticket->cancelled())
                        done();
                },
                Qt::QueuedConnection);
        }
    }
}
