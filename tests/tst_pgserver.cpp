// The throw-away PostgreSQL server of the tests ends with the process that
// started it, however that process ends.

#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

// Set by the test in the environment of the process it starts; main looks for it to tell the
// child's run of this same binary from the test's own run.
const char *const kChildVariable = "RP_PGSERVER_CHILD";

// The child: starts a server, says where it is, and waits to be killed.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PgServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(server.baseDir()));
    // The parent reads through a pipe, where stdout is block buffered, and the loop below does not
    // return; without the flush the line would stay in the buffer.
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

// The postmaster's process id, from the first line of its pid file.
qint64 postmasterPid(const QString &baseDir)
{
    QFile f(baseDir + QStringLiteral("/data/postmaster.pid"));
    // Gives 0 when the file cannot be opened or its first line is not a number, and processExists
    // answers false for 0.
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
}

bool processExists(qint64 pid)
{
    // Relies on the /proc folder of Linux, which has an entry named after the id of a running
    // process.
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

class TestPgServer : public QObject
{
    Q_OBJECT

private slots:
    void killedOwner_leavesNoServerAndNoFolder();
};

void TestPgServer::killedOwner_leavesNoServerAndNoFolder()
{
    if (!PgServer::installed())
        QSKIP("PostgreSQL is not installed");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath());
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    QDeadlineTimer started(120000);
    // Ends on a full line, on the child's exit or after 120 seconds, so a child that fails early
    // is not waited for.
    while (!child.canReadLine() && child.state() == QProcess::Running && !started.hasExpired())
        child.waitForReadyRead(1000);
    const QString base = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(!base.isEmpty(), qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    QVERIFY2(QFileInfo(base).fileName().startsWith(QLatin1String("rptest-pg-")), qPrintable(base));
    const qint64 postmaster = postmasterPid(base);
    QVERIFY2(processExists(postmaster), "the child's server runs");

    child.kill(); // SIGKILL: no destructor, no handler runs
    QVERIFY(child.waitForFinished(10000));
    QDeadlineTimer gone(15000);
    // Server and folder go some time after the kill, so both are polled for up to 15 seconds
    // before the checks.
    while ((processExists(postmaster) || QFileInfo::exists(base)) && !gone.hasExpired())
        QThread::msleep(100);
    QVERIFY2(!processExists(postmaster), "the server outlived its test process");
    QVERIFY2(!QFileInfo::exists(base), qPrintable(base + QStringLiteral(" outlived its test process")));
}

int main(int argc, char **argv)
{
    // Tested before an application object is made, because childMain makes its own and a process
    // may hold one at a time.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestPgServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pgserver.moc"
