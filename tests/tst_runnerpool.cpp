// The runner processes of reporthost serve, driven from here as the server
// drives them: what a finished or cancelled request held is let go.

#include "support/childprocess.h"

#include "data/rights.h"
#include "server/runners.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
const QString password = QStringLiteral("runners-1");

} // namespace

class TestRunnerPool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("demo.db"));
        const QProcessEnvironment env = reporthostEnvironment(password, m_dir.path());
        // The runners take this process's environment: its settings folders.
        for (const QString &key : env.keys())
            qputenv(key.toLocal8Bit(), env.value(key).toLocal8Bit());
        const Outcome made = runToEnd(reporthostPath,
                                      {QStringLiteral("demo-db"), m_db, QStringLiteral("--lines"), QStringLiteral("2000"),
                                       QStringLiteral("--end"), QStringLiteral("202512"), QStringLiteral("--password-iterations"),
                                       QStringLiteral("1000")},
                                      env);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }

    // The caller's answer hook holds the caller's own state, which holds the
    // job: once the job is answered or cancelled, the pool keeps neither, so
    // a server's memory does not grow by a request's worth each time.
    void job_letsGoOfItsAnswer_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("answered") << false;
        QTest::newRow("cancelled") << true;
    }
    void job_letsGoOfItsAnswer()
    {
        QFETCH(bool, cancelled);
        RunnerPool pool(reporthostPath, {QStringLiteral("serve"), QStringLiteral("--db"), m_db}, 1, 4);
        QString error;
        QVERIFY2(pool.start(&error), qPrintable(error));
        ReportRequest request;
        request.module = QStringLiteral("VEDRIN4");
        request.want(ReportRequest::Output::RowsJson, OutputTarget::memory());

        struct Caller
        {
            std::shared_ptr<RunnerPool::Job> job;
        };
        auto caller = std::make_shared<Caller>();
        bool answered = false;
        ReportResult result;
        caller->job = pool.serve(request, UserRights::unrestrictedUser(QStringLiteral("admin")),
                                 [caller, &answered, &result](RunnerPool::Served served) {
                                     answered = true;
                                     result = served.result;
                                 });
        if (cancelled) {
            pool.cancel(caller->job);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
            QVERIFY2(result.ok(), qPrintable(result.refusals.join(u'\n')));
            QVERIFY(result.output(ReportRequest::Output::RowsJson).bytes.startsWith("{"));
        }
        const std::weak_ptr<Caller> held = caller;
        caller.reset();
        QVERIFY2(held.expired(), "the job still holds its caller");
        if (cancelled) {
            QTest::qWait(500);
            QVERIFY(!answered);
        }
    }
};

QTEST_GUILESS_MAIN(TestRunnerPool)
#include "tst_runnerpool.moc"
