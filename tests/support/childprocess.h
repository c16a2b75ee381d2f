#pragma once

// A program run to its end by a test: its exit code and what it printed.
// The exit code is -1 when it did not start, did not end in time, or was
// ended by a signal (Qt gives the signal's number as the exit code then, so
// a crash could pass for an expected code).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// The environment of a reporthost child: this process's, with the host's
// texts in English and password as the users' password (for sign-in, and for
// demo-db to store), none of the tester's database password or stop stage.
// With privateDir, the child's settings, saved conditions, caches and runtime
// files are folders under it, so that it touches nothing of the tester's and
// tests running side by side share none; without, it keeps this process's.
inline QProcessEnvironment reporthostEnvironment(const QString &password, const QString &privateDir = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("en"));
    env.insert(QStringLiteral("REPORTHOST_PASSWORD"), password);
    env.insert(QStringLiteral("REPORTHOST_DEMO_PASSWORD"), password);
    env.remove(QStringLiteral("REPORTHOST_DB_PASSWORD"));
    env.remove(QStringLiteral("REPORTHOST_STOP_AFTER"));
    if (!privateDir.isEmpty()) {
        const QDir dir(privateDir);
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        // Qt takes a runtime folder only when it is its user's alone.
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }
    return env;
}

struct Outcome
{
    int exitCode = -1;
    QString out, err;

    // For a failed check's message, which QtTest cuts at about a thousand
    // characters: the exit code and stderr first, then the end of stdout.
    QString told() const
    {
        const QString tail = out.size() > 500 ? QStringLiteral("...") + out.right(500) : out;
        return QStringLiteral("exit %1; stderr: %2; stdout: %3").arg(exitCode).arg(err.left(300), tail);
    }
};

// inChild runs in the child before the program (a resource limit, say).
inline Outcome runToEnd(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                        const std::function<void()> &inChild = {}, int timeoutMs = 120000)
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome o;
    if (!p.waitForStarted(30000)) {
        o.err = QStringLiteral("cannot start %1: %2").arg(program, p.errorString());
        return o;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        o.err = QStringLiteral("%1 %2 did not finish").arg(program, args.join(u' '));
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}
