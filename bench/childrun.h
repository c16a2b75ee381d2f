#pragma once

// Runs a program as a child and measures its wall time and its own peak
// resident memory, exactly: the child is traced only to stop it once as it
// exits, while its memory is still there, and its VmHWM is read then.
// (getrusage's ru_maxrss of a child would start from the spawning process's
// size, and sampling /proc while it runs can miss its last growth.)

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <map>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildRun {
    bool ok = false;      // started and exited with 0
    int exitCode = -1;    // -1: did not start or was killed
    double ms = 0;
    double peakMiB = 0;   // 0 when it could not be read
};

namespace childrun_detail {

inline double vmHwmMiB(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace childrun_detail

// program: an absolute path. env: "NAME=value" entries, the child's whole
// environment. Standard input is /dev/null; output and errors go to the
// files named (created or emptied); an empty errFile keeps this process's.
inline ChildRun runChild(const QString &program, const QStringList &args, const QStringList &env,
                         const QString &outFile, const QString &errFile)
{
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<QByteArray> envBytes;
    for (const QString &e : env)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &b : argBytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    for (QByteArray &b : envBytes)
        envp.push_back(b.data());
    envp.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile);
    const QByteArray err = QFile::encodeName(errFile);

    ChildRun r;
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = err.isEmpty() ? 2 : open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || (e != 2 && dup2(e, 2) < 0))
            _exit(127);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // The first stop is at the exec.
    if (waitpid(pid, &status, 0) != pid)
        return r;
    if (WIFSTOPPED(status)) {
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        for (;;) {
            if (waitpid(pid, &status, 0) != pid) {
                if (errno == EINTR)
                    continue;
                return r;
            }
            if (!WIFSTOPPED(status))
                break;
            int deliver = 0;
            if (status >> 16 == PTRACE_EVENT_EXIT)
                r.peakMiB = childrun_detail::vmHwmMiB(pid);
            else if (status >> 16 == 0)
                deliver = WSTOPSIG(status);   // the child's own signals pass on
            ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
        }
    }
    r.ms = double(t.nsecsElapsed()) / 1e6;
    if (WIFEXITED(status)) {
        r.exitCode = WEXITSTATUS(status);
        r.ok = r.exitCode == 0;
    }
    return r;
}

// This benchmark run again as a process of its own with args, for a figure
// made where nothing else has run: the values of its "RESULT\tNAME\tVALUE"
// lines by name, empty when it failed.
inline std::map<QString, double> resultsOfSelf(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    std::map<QString, double> out;
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3 && f[0] == "RESULT")
            out[QString::fromLatin1(f[1])] = f[2].toDouble();
    }
    return out;
}

