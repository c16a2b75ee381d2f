#include "core/platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iterator>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#  include <winsock2.h>
#  include <io.h>
#  include <windows.h>
#else
#  include <csignal>
#  include <dlfcn.h>
#  include <sys/socket.h>
#  include <termios.h>
#  include <unistd.h>
#endif

namespace Platform {

bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

bool stdoutIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

bool stderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

#ifndef Q_OS_WIN
namespace {

// The terminal as it was before the prompt turned echo off. A signal handler
// can reach nothing else, hence file scope; set only while a prompt waits.
termios savedTerminal{};
constexpr int promptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreTerminalAndRaise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // The handler was reset to the default on entry; the signal, blocked
    // while this runs, takes its default course once it returns.
    raise(signal);
}

} // namespace
#endif

QString readSecret(const QString &prompt)
{
    if (!stdinIsTerminal())
        return QString();
    QTextStream err(stderr);
    // The prompt appears only once the echo is off: what is typed as soon as
    // it shows is never shown.
    const auto ask = [&] {
        err << prompt << ' ';
        err.flush();
    };
    std::string line;
#ifdef Q_OS_WIN
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
    ask();
    std::getline(std::cin, line);
    SetConsoleMode(in, mode);
#else
    const bool haveTerm = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction previous[std::size(promptSignals)] = {};
    if (haveTerm) {
        // Whatever ends the prompt, the terminal gets its echo back.
        struct sigaction restore = {};
        restore.sa_handler = restoreTerminalAndRaise;
        restore.sa_flags = SA_RESETHAND;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < std::size(promptSignals); ++i)
            sigaction(promptSignals[i], &restore, &previous[i]);
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ask();
    std::getline(std::cin, line);   // a line, end of input or an error: restored below alike
    if (haveTerm) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        for (size_t i = 0; i < std::size(promptSignals); ++i)
            sigaction(promptSignals[i], &previous[i], nullptr);
    }
#endif
    err << '\n';
    err.flush();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

void shutdownSocket(qintptr socket)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(socket), SD_BOTH);
#else
    ::shutdown(int(socket), SHUT_RDWR);
#endif
}

QString frameworkFolder()
{
#ifdef Q_OS_WIN
    HMODULE self = nullptr;
    wchar_t path[32768];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&frameworkFolder), &self)) {
        const DWORD n = GetModuleFileNameW(self, path, DWORD(std::size(path)));
        if (n > 0 && n < std::size(path))
            return QFileInfo(QString::fromWCharArray(path, int(n))).absolutePath();
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&frameworkFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

} // namespace Platform
