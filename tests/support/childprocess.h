#pragma once

// A program run to its end by a test: its exit code and what it printed.
// The exit code is -1 when it did not start, did not end in time, or was
// ended by a signal (Qt gives the signal's number as the exit code then, so
// a crash could pass for an expected code).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

struct Outcome
{
    int exitCode = -1;
    QString out, err;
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
