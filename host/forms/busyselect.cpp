#include "forms/busyselect.h"

#include "core/messages.h"
#include "data/database.h"
#include "data/dataset.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct Shared
{
    std::mutex mutex;             // guards db
    CompanyDb *db = nullptr;      // the worker's connection while it runs a statement
    std::atomic<bool> cancel{false};

    void interrupt()
    {
        std::lock_guard lock(mutex);
        if (db)
            db->interrupt();
    }
};

struct Outcome
{
    bool ok = false;
    QString error;
    QList<TurADODataSet::FieldDef> fields;
    std::vector<DataColumn> columns;
    int rows = 0;
};

} // namespace

bool selectWithBusyWindow(const CompanyDb &source, const QString &tsql, TurADODataSet *into, QWidget *parent,
                          QString *error, bool *cancelled)
{
    *cancelled = false;
    auto shared = std::make_shared<Shared>();
    auto outcome = std::make_shared<Outcome>();
    // Everything of the worker's, its connection and its rows, is made and
    // ended in the worker; only plain values come back.
    std::unique_ptr<QThread> worker(QThread::create([&source, tsql, shared, outcome] {
        CompanyDb db;
        if (shared->cancel || !db.openLike(source, &outcome->error))
            return;
        {
            std::lock_guard lock(shared->mutex);
            shared->db = &db;
        }
        TurADODataSet rows;
        if (!shared->cancel)
            outcome->ok = db.select(tsql, &rows, &outcome->error);
        {
            std::lock_guard lock(shared->mutex);
            shared->db = nullptr;
        }
        if (!outcome->ok)
            return;
        for (const TField *f : rows.fields()) {
            outcome->fields.append({f->fieldName(), f->dataType(), f->size()});
            outcome->columns.push_back(rows.column(f->index()));
        }
        outcome->rows = rows.recordCount();
    }));

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QProgressDialog busy(MessageCatalogue::inUserLanguage("正在查询数据……", "Querying the database ..."),
                         MessageCatalogue::inUserLanguage("取消", "Cancel"), 0, 0, parent);
    busy.setObjectName(QStringLiteral("busyQuery"));
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(400);
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    QObject::connect(&busy, &QProgressDialog::canceled, &loop, [shared] {
        shared->cancel = true;
        shared->interrupt();
    });
    // A cancel that came just before the statement started is repeated
    // until the worker ends.
    QTimer repeat;
    QObject::connect(&repeat, &QTimer::timeout, &loop, [shared] {
        if (shared->cancel)
            shared->interrupt();
    });
    repeat.start(50);
    worker->start();
    loop.exec();
    worker->wait();
    repeat.stop();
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
    into->assign(outcome->fields, std::move(outcome->columns), outcome->rows);
    return true;
}
