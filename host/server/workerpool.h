#pragma once

// The server's workers: threads that each hold a connection to the company
// database of their own (Qt SQL ties a connection to its thread), and run
// jobs from one queue of bounded length, so the event loop never waits on
// the database. A job can be cancelled from the event loop: a waiting one
// is dropped, a running one has its statement stopped in the database.

#include "core/reportfw_global.h"
#include "data/database.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class REPORTFW_EXPORT WorkerPool
{
public:
    // What a job holds to be cancelled, and what it learns of it.
    class Ticket
    {
    public:
        void cancel();
        bool cancelled() const { return m_cancelled; }

    private:
        friend class WorkerPool;
        std::mutex m_mutex;
        CompanyDb *m_running = nullptr;
        std::atomic<bool> m_cancelled{false};
    };
    // Runs in a worker, on its connection; db is null when the connection
    // cannot be made, with the reason in connectError.
    using Work = std::function<void(CompanyDb *db, const QString &connectError, const Ticket &ticket)>;

    WorkerPool(const CompanyDb::Likeness &like, int workers, int queueLength);
    // Cancels what waits and what runs, and waits for the workers to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues work; done runs afterwards on context's thread, unless the job
    // was cancelled or context is gone. Null when the queue is full.
    std::shared_ptr<Ticket> submit(Work work, QObject *context, std::function<void()> done);

    int workers() const { return int(m_threads.size()); }
    // Jobs queued and not yet started.
    int queued() const;

private:
    struct Job
    {
        Work work;
        std::shared_ptr<Ticket> ticket;
        QObject *context;
        std::function<void()> done;
    };
    void serve();

    CompanyDb::Likeness m_like;
    int m_queueLength;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::vector<std::shared_ptr<Ticket>> m_running;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
