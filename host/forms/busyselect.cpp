#include "forms/busyselect.h"

#include "data/database.h"
#include "data/dataset.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <utility>
#include <memory>
#include <mutex>

namespace {

struct Shared
{
    std::mutex mutex;             // guards db and connecting
    CompanyDb *db = nullptr;      // the worker's connection while it runs a statement
    bool connecting = true;       // the worker is still reaching the server
    std::atomic<bool> cancel{false};

    void interrupt()
    {
        std::lock_guard lock(mutex);
        if (db)
            db->interrupt();
    }
    // Cancel: true when the worker has not reached the server yet. Connecting
    // cannot be interrupted (the driver blocks until the server answers or
    // the connect limit passes), so such a worker is left to end by itself.
    bool cancelAndGiveUp()
    {
        std::lock_guard lock(mutex);
        cancel = true;
        if (db)
            db->interrupt();
        return connecting;
    }
};

struct Rows
{
    QList<TurADODataSet::FieldDef> fields;
    std::vector<DataColumn> columns;
    int rows = 0;
};

struct Outcome
{
    bool ok = false;
    QString error;
    QList<Rows> results;   // one for each statement, in order
};

// Workers given up while connecting. The application waits for them as it
// ends (each at most for its connect limit): one still in the driver would
// otherwise meet the SQL module's globals being torn down.
QList<QPointer<QThread>> &leftWorkers()
{
    static QList<QPointer<QThread>> left;
    return left;
}

void waitForLeftWorkers()
{
    for (const QPointer<QThread> &t : std::exchange(leftWorkers(), {})) {
        if (t) {
            t->wait();
            delete t.data();
        }
    }
}

void leaveWorker(QThread *worker)
{
    static const bool waited = (qAddPostRoutine(waitForLeftWorkers), true);
    Q_UNUSED(waited);
    leftWorkers().removeAll(nullptr);
    leftWorkers().append(worker);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished())   // ended before the connection was made
        worker->deleteLater();
}

} // namespace

bool selectWithBusyWindow(const CompanyDb &source, const QString &tsql, TurADODataSet *into, QWidget *parent,
                          QString *error, bool *cancelled)
{
    return selectAllWithBusyWindow(source, {{tsql, into}}, parent, error, cancelled);
}

bool selectAllWithBusyWindow(const CompanyDb &source, const QList<std::pair<QString, TurADODataSet *>> &selects,
                             QWidget *parent, QString *error, bool *cancelled)
{
    QStringList statements;
    for (const auto &[tsql, into] : selects)
        statements << tsql;
    *cancelled = false;
    auto shared = std::make_shared<Shared>();
    auto outcome = std::make_shared<Outcome>();
    // Everything of the worker's, its connection and its rows, is made and
    // ended in the worker; only plain values come back. It holds no reference
    // into the caller's objects: a worker given up while connecting outlives
    // this call.
    std::unique_ptr<QThread> worker(QThread::create([like = source.likeness(), statements, shared, outcome] {
        CompanyDb db;
        if (shared->cancel)
            return;
        QString openError;
        const bool opened = db.openLike(like, &openError);
        {
            std::lock_guard lock(shared->mutex);
            shared->connecting = false;
            if (shared->cancel)
                return;
            if (!opened) {
                outcome->error = openError;
                return;
            }
            shared->db = &db;
        }
        bool ok = true;
        QString error;
        for (const QString &tsql : statements) {
            // A cancel between two statements: the next one never starts.
            if (shared->cancel) {
                ok = false;
                break;
            }
            TurADODataSet rows;
            if (!db.select(tsql, &rows, &error)) {
                ok = false;
                break;
            }
            Rows out;
            for (const TField *f : rows.fields())
                out.fields.append({f->fieldName(), f->dataType(), f->size()});
            out.rows = rows.recordCount();
            out.columns = rows.takeColumns();   // the rows are handed on, not copied
            outcome->results.append(std::move(out));
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->db = nullptr;
        }
        if (!ok) {
            outcome->error = error;
            return;
        }
        outcome->ok = true;
    }));

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    const QString querying = QCoreApplication::translate("BusySelect", "Querying the database ...");
    QProgressDialog busy(QCoreApplication::translate("BusySelect", "Connecting to the database ..."),
                         QCoreApplication::translate("BusySelect", "Cancel"), 0, 0, parent);
    busy.setObjectName(QStringLiteral("busyQuery"));
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(400);
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    bool gaveUp = false;
    QObject::connect(&busy, &QProgressDialog::canceled, &loop, [shared, &gaveUp, &loop] {
        if (shared->cancelAndGiveUp()) {
            gaveUp = true;
            loop.quit();
        }
    });
    // A cancel that came just before the statement started is repeated
    // until the worker ends; the label follows the worker's stage.
    QTimer repeat;
    bool labelled = false;
    QObject::connect(&repeat, &QTimer::timeout, &loop, [shared, &busy, &labelled, &querying] {
        if (shared->cancel)
            shared->interrupt();
        if (!labelled) {
            std::lock_guard lock(shared->mutex);
            if (!shared->connecting) {
                busy.setLabelText(querying);
                labelled = true;
            }
        }
    });
    repeat.start(50);
    worker->start();
    loop.exec();
    repeat.stop();
    if (gaveUp && !worker->isFinished()) {
        // Ends when the connect does (at the latest at the connect limit),
        // sees the cancel and closes what it opened.
        leaveWorker(worker.release());
    } else {
        worker->wait();
    }
    busy.reset();

    if (shared->cancel) {
        *cancelled = true;
        *error = QStringLiteral("the statement was cancelled");
        return false;
    }
    if (!outcome->ok) {
        *error = outcome->error;
        return false;
    }
    for (qsizetype i = 0; i < selects.size(); ++i) {
        Rows &r = outcome->results[i];
        selects.at(i).second->assign(r.fields, std::move(r.columns), r.rows);
    }
    return true;
}
