#include "core/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <iostream>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef Q_OS_WIN
#  include <winsock2.h>
#  include <io.h>
#  include <windows.h>
#else
#  include <csignal>
#  include <dirent.h>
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

FileId fileId(const QString &name)
{
    FileId id;
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) != 0)
        return id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.regular = S_ISREG(st.st_mode);
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.size = std::int64_t(st.st_size);
    id.valid = true;
    return id;
}

FileId descriptorId(int fd)
{
    FileId id;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.regular = S_ISREG(st.st_mode);
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.size = std::int64_t(st.st_size);
    id.valid = true;
    return id;
}

namespace {

// The descriptors open at start-up, with the files they stood for; read
// while the library is loaded, before main() and before the program opens
// anything of its own.
struct HandedIn
{
    int fd;
    FileId id;
};
constexpr int MaxHandedIn = 64;
HandedIn handedIn[MaxHandedIn];
int handedInCount = 0;

void remember(int fd)
{
    const FileId id = descriptorId(fd);
    if (id.valid && handedInCount < MaxHandedIn)
        handedIn[handedInCount++] = HandedIn{fd, id};
}

bool recordHandedIn()
{
#ifdef Q_OS_WIN
    for (int fd = 0; fd < 3; ++fd)
        remember(fd);
#else
    // /proc lists them all, however high; without it the first 256 are tried.
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        const int listing = ::dirfd(dir);
        while (const dirent *entry = ::readdir(dir)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != listing && fd >= 0 && fd < 1 << 30)
                remember(int(fd));
        }
        ::closedir(dir);
    } else {
        for (int fd = 0; fd < 256; ++fd)
            remember(fd);
    }
#endif
    return true;
}

const bool handedInRecorded = recordHandedIn();

} // namespace

bool handedInDescriptor(int fd)
{
    Q_UNUSED(handedInRecorded);
    for (int i = 0; i < handedInCount; ++i)
        if (handedIn[i].fd == fd)
            return handedIn[i].id == descriptorId(fd);
    return false;
}

int openForReading(const QString &name, bool regularOnly, QString *error)
{
    const QByteArray path = QFile::encodeName(name);
#ifdef Q_OS_WIN
    const int fd = ::_open(path.constData(), _O_RDONLY | _O_BINARY);
    if (fd < 0 && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return fd;
#else
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
        if (error)
            *error = !known ? QString::fromLocal8Bit(std::strerror(errno))
                     : S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                           : QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    // Opened: reads from here wait for data as any read does.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
#endif
}

bool isReadOnlyFile(const QString &name)
{
#ifdef Q_OS_WIN
    const QFileInfo info(name);
    return info.isFile() && !info.isWritable();
#else
    const QByteArray path = QFile::encodeName(name);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    // Write bits for others only: the user's own right decides.
    return ::geteuid() != 0 && ::access(path.constData(), W_OK) != 0 && errno == EACCES;
#endif
}

namespace {

// The temporaries the signal handler removes. A slot is 0 free, 1 being
// filled, 2 armed; the handler reads armed slots only.
constexpr int TemporarySlots = 32;
constexpr std::size_t SlotBytes = 4096;
char temporaryPath[TemporarySlots][SlotBytes];
std::atomic<int> temporaryState[TemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

#ifndef Q_OS_WIN
constexpr int guardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousAction[std::size(guardedSignals)];

extern "C" void removeTemporariesAndRaise(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    for (int i = 0; i < TemporarySlots; ++i)
        if (temporaryState[i].load(std::memory_order_acquire) == 2)
            ::unlink(temporaryPath[i]);
    for (std::size_t k = 0; k < std::size(guardedSignals); ++k) {
        if (guardedSignals[k] != signal)
            continue;
        const struct sigaction &previous = previousAction[k];
        // A handler that was there before has its say; else the signal's
        // own course: blocked while this runs, it ends the process on return.
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        } else {
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            ::sigaction(signal, &fallback, nullptr);
            ::raise(signal);
        }
    }
    errno = savedErrno;
}
#endif

void installSignalGuard()
{
#ifndef Q_OS_WIN
    struct sigaction guard = {};
    guard.sa_sigaction = removeTemporariesAndRaise;
    guard.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&guard.sa_mask);
    for (std::size_t k = 0; k < std::size(guardedSignals); ++k) {
        ::sigaction(guardedSignals[k], nullptr, &previousAction[k]);
        // An ignored signal (nohup) stays ignored.
        if (!(previousAction[k].sa_flags & SA_SIGINFO) && previousAction[k].sa_handler == SIG_IGN)
            continue;
        ::sigaction(guardedSignals[k], &guard, &previousAction[k]);
    }
#endif
}

} // namespace

int guardTemporary(const QByteArray &path)
{
    static std::once_flag installed;
    std::call_once(installed, installSignalGuard);
    if (std::size_t(path.size()) >= SlotBytes)
        return -1;
    for (int i = 0; i < TemporarySlots; ++i) {
        int expected = 0;
        if (!temporaryState[i].compare_exchange_strong(expected, 1, std::memory_order_acquire))
            continue;
        std::memcpy(temporaryPath[i], path.constData(), std::size_t(path.size()));
        temporaryPath[i][path.size()] = '\0';
        temporaryState[i].store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void releaseTemporary(int slot)
{
    if (slot >= 0 && slot < TemporarySlots)
        temporaryState[slot].store(0, std::memory_order_release);
}

int createNewFile(const QByteArray &path, int mode)
{
#ifdef Q_OS_WIN
    return ::_open(path.constData(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, mode);
#else
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
#endif
}

qint64 writeSome(int fd, const char *data, qint64 len)
{
#ifdef Q_OS_WIN
    return ::_write(fd, data, unsigned(std::min<qint64>(len, 1 << 30)));
#else
    return ::write(fd, data, size_t(std::min<qint64>(len, 1 << 30)));
#endif
}

int syncDescriptor(int fd)
{
#ifdef Q_OS_WIN
    return ::_commit(fd);
#else
    return ::fsync(fd);
#endif
}

int closeDescriptor(int fd)
{
#ifdef Q_OS_WIN
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

bool seekDescriptor(int fd, qint64 pos)
{
#ifdef Q_OS_WIN
    return ::_lseeki64(fd, pos, SEEK_SET) == pos;
#else
    return ::lseek(fd, off_t(pos), SEEK_SET) == off_t(pos);
#endif
}

int filePermissions(const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return -1;
#else
    struct stat st;
    if (::stat(QFile::encodeName(name).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
#endif
}

void setDescriptorPermissions(int fd, int permissions)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    Q_UNUSED(permissions);
#else
    ::fchmod(fd, mode_t(permissions));
#endif
}

#ifdef Q_OS_WIN
namespace {

// The system's reason of the last failed call, in its own words.
QString lastWindowsError()
{
    const DWORD code = ::GetLastError();
    wchar_t *text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString reason = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed()
                                 : QStringLiteral("system error %1").arg(code);
    ::LocalFree(text);
    return reason;
}

} // namespace
#endif

QString replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // Written through to the disk before it returns: durable as it stands.
    if (::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                      reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QString();
    return lastWindowsError();
#else
    // A rename lives in the folder that holds the name: until the folder
    // itself is synced a crash can bring the old file back, or leave none.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return syncFolderOf(to);
#endif
}

QString syncFolderOf(const QString &file)
{
#ifdef Q_OS_WIN
    // No folder to sync: the file system journals its names itself.
    Q_UNUSED(file);
    return QString();
#else
    const int folder =
        ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder this process may write but not read cannot be opened to be
    // synced; its names stand there as the system keeps them.
    if (folder < 0)
        return QString();
    QString reason;
    while (::fsync(folder) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EINVAL)   // a file system that has no folder syncs
            reason = QString::fromLocal8Bit(std::strerror(errno));
        break;
    }
    ::close(folder);
    return reason;
#endif
}

int ownDescriptor(const QString &given)
{
#ifdef Q_OS_WIN
    Q_UNUSED(given);
    return -1;
#else
    const QString name = QDir::cleanPath(given);
    if (name == QLatin1String("/dev/stdout"))
        return STDOUT_FILENO;
    if (name == QLatin1String("/dev/stderr"))
        return STDERR_FILENO;
    const QString ownProc = QStringLiteral("/proc/%1/fd/").arg(::getpid());
    for (const QString &prefix : {QStringLiteral("/dev/fd/"), QStringLiteral("/proc/self/fd/"), ownProc}) {
        if (name.startsWith(prefix)) {
            bool ok = false;
            const int fd = name.mid(prefix.size()).toInt(&ok);
            return ok && fd >= 0 ? fd : -1;
        }
    }
    return -1;
#endif
}

} // namespace Platform
