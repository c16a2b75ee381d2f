#include "core/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef Q_OS_WIN
#  include <io.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_WIN
int writeSome(int fd, const char *data, qint64 len)
{
    return ::_write(fd, data, unsigned(std::min<qint64>(len, 1 << 30)));
}
int syncFile(int fd) { return ::_commit(fd); }
int closeFile(int fd) { return ::_close(fd); }
int openNew(const QByteArray &path, int mode) { return ::_open(path.constData(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, mode); }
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
// Empty when done, else the reason. The rename is written through to the
// disk before it returns, so it is durable as it stands.
QString replace(const QString &from, const QString &to)
{
    if (::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                      reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QString();
    return lastWindowsError();
}
#else
ssize_t writeSome(int fd, const char *data, qint64 len)
{
    return ::write(fd, data, size_t(std::min<qint64>(len, 1 << 30)));
}
int syncFile(int fd) { return ::fsync(fd); }
int closeFile(int fd) { return ::close(fd); }
int openNew(const QByteArray &path, int mode) { return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }
// Empty when done, else the reason. A rename lives in the folder that holds
// the name: until the folder itself is synced a crash can bring the old file
// back, or leave none.
QString replace(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return systemError(errno);
    const int folder =
        ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder this process may write but not read cannot be opened to be
    // synced; the rename stands there as the system keeps it.
    if (folder < 0)
        return QString();
    QString reason;
    while (::fsync(folder) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EINVAL)   // a file system that has no folder syncs
            reason = systemError(errno);
        break;
    }
    ::close(folder);
    return reason;
}
#endif

// The file a name stands for once its links are followed to the end of their
// chain; false when they go round in a loop.
bool followLinks(const QString &name, QString *target)
{
    QFileInfo info(name);
    if (!info.isSymLink()) {
        *target = name;
        return true;
    }
    if (info.exists()) {
        *target = info.canonicalFilePath();
        return true;
    }
    // A dangling chain: the file is made where its last link points.
    for (int hop = 0; hop < 40; ++hop) {   // as many as the system itself follows
        const QString next = info.symLinkTarget();
        info = QFileInfo(next);
        if (!info.isSymLink()) {
            *target = next;
            return true;
        }
    }
    return false;
}

} // namespace

WholeFile::WholeFile(const QString &name, QObject *parent) : QIODevice(parent), m_name(name) {}

WholeFile::~WholeFile()
{
    discard();
}

bool WholeFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("a whole file is opened once, for writing only"));
        return false;
    }
    // A link keeps pointing where it did: the file at the end of its chain is
    // the one replaced.
    if (!followLinks(m_name, &m_target)) {
        setErrorString(systemError(ELOOP));
        return false;
    }
    const QFileInfo info(m_target);
    if (info.isDir()) {
        setErrorString(systemError(EISDIR));
        return false;
    }
    // A new file gets the permissions any new file gets (the umask applies);
    // one that is replaced keeps its own.
    int permissions = 0666;
    bool replacing = false;
#ifndef Q_OS_WIN
    struct stat existing;
    if (::stat(QFile::encodeName(m_target).constData(), &existing) == 0) {
        permissions = int(existing.st_mode & 07777);
        replacing = true;
    }
#endif
    const QString base = info.absoluteDir().filePath(u'.' + info.fileName());
    for (int attempt = 0; attempt < 32; ++attempt) {
        const QString candidate =
            base + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_fd = openNew(QFile::encodeName(candidate), permissions);
        if (m_fd >= 0) {
            m_temporary = candidate;
            break;
        }
        if (errno != EEXIST) {
            setErrorString(systemError(errno));
            return false;
        }
    }
    if (m_fd < 0) {
        setErrorString(systemError(EEXIST));
        return false;
    }
#ifndef Q_OS_WIN
    // The umask applied at creation; a replaced file's own bits win, 0666
    // among them.
    if (replacing)
        ::fchmod(m_fd, mode_t(permissions));
#endif
    m_failed = false;
    m_buffer.reserve(Chunk);
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 WholeFile::writeData(const char *data, qint64 len)
{
    if (m_failed || m_fd < 0)
        return -1;
    // Small writes (a CSV line) are gathered: one system call per chunk.
    if (m_buffer.size() + len <= Chunk) {
        m_buffer.append(data, len);
        if (m_buffer.size() == Chunk && !flushBuffer())
            return -1;
        return len;
    }
    if (!flushBuffer() || !writeAll(data, len))
        return -1;
    return len;
}

bool WholeFile::flushBuffer()
{
    if (m_buffer.isEmpty())
        return !m_failed;
    const bool ok = writeAll(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0);   // keeps the chunk's storage
    return ok;
}

bool WholeFile::writeAll(const char *data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const auto n = writeSome(m_fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A disk that takes nothing more answers 0 or an error; either
            // way the file would be cut off.
            fail(systemError(n < 0 ? errno : ENOSPC));
            return false;
        }
        done += n;
    }
    return true;
}

qint64 WholeFile::readData(char *, qint64)
{
    return -1;
}

bool WholeFile::seek(qint64 pos)
{
    if (m_fd < 0 || !flushBuffer() || !QIODevice::seek(pos))
        return false;
#ifdef Q_OS_WIN
    return ::_lseeki64(m_fd, pos, SEEK_SET) == pos;
#else
    return ::lseek(m_fd, off_t(pos), SEEK_SET) == off_t(pos);
#endif
}

void WholeFile::fail(const QString &reason)
{
    if (!m_failed)
        setErrorString(reason);
    m_failed = true;
}

bool WholeFile::commit()
{
    if (m_fd < 0) {
        if (!m_failed)
            setErrorString(QStringLiteral("the file is not open"));
        return false;
    }
    flushBuffer();
    // A disk that is full can still refuse the data when it is made durable.
    if (!m_failed && syncFile(m_fd) != 0 && errno != EINVAL)
        fail(systemError(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (closeFile(fd) != 0 && !m_failed)
        fail(systemError(errno));
    QIODevice::close();
    if (m_failed) {
        QFile::remove(m_temporary);
        m_temporary.clear();
        return false;
    }
    const QString reason = replace(m_temporary, m_target);
    // A rename that failed leaves the temporary behind; one the folder did
    // not keep has taken it to the name already.
    if (!reason.isEmpty() && QFileInfo::exists(m_temporary))
        QFile::remove(m_temporary);
    m_temporary.clear();
    if (!reason.isEmpty()) {
        fail(reason);
        return false;
    }
    return true;
}

// The descriptor a name of one of the process's own open files stands for
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), else -1.
static int ownDescriptor(const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return -1;
#else
    if (name == QLatin1String("/dev/stdout"))
        return STDOUT_FILENO;
    if (name == QLatin1String("/dev/stderr"))
        return STDERR_FILENO;
    for (const QLatin1String prefix : {QLatin1String("/dev/fd/"), QLatin1String("/proc/self/fd/")}) {
        if (name.startsWith(prefix)) {
            bool ok = false;
            const int fd = name.mid(prefix.size()).toInt(&ok);
            return ok && fd >= 0 ? fd : -1;
        }
    }
    return -1;
#endif
}

bool WholeFile::save(const QString &name, QString *error, const std::function<bool(QIODevice *)> &write)
{
    QString unused;
    if (!error)
        error = &unused;
    error->clear();
    const QFileInfo info(name);
    const int own = ownDescriptor(name);
    if (own >= 0 || (info.exists() && !info.isFile() && !info.isDir())) {
        // A device or a pipe is written through, never replaced; so is one of
        // the process's own open files, whatever it leads to: written through
        // its descriptor, after what was printed there, as a shell redirection
        // (> or >>) to a file has it.
        QFile f;
        bool opened = false;
        if (own >= 0) {
            std::fflush(nullptr);
            opened = f.open(own, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        } else {
            f.setFileName(name);
            opened = f.open(QIODevice::WriteOnly);
        }
        if (!opened) {
            *error = f.errorString();
            return false;
        }
        // What the file still buffers goes now, so a reader that went away
        // is a failure here and not lost at close.
        if (write(&f) && f.flush() && f.error() == QFileDevice::NoError)
            return true;
        if (error->isEmpty() && f.error() != QFileDevice::NoError)
            *error = f.errorString();
        return false;
    }
    WholeFile f(name);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    if (!write(&f)) {
        if (error->isEmpty() && f.m_failed)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

void WholeFile::cancelWriting()
{
    discard();
}

void WholeFile::discard()
{
    m_buffer.clear();
    if (m_fd >= 0) {
        closeFile(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
        m_temporary.clear();
    }
    if (isOpen())
        QIODevice::close();
}
