#include "core/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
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
bool replace(const QString &from, const QString &to)
{
    return ::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                         reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
#else
ssize_t writeSome(int fd, const char *data, qint64 len)
{
    return ::write(fd, data, size_t(std::min<qint64>(len, 1 << 30)));
}
int syncFile(int fd) { return ::fsync(fd); }
int closeFile(int fd) { return ::close(fd); }
int openNew(const QByteArray &path, int mode) { return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }
bool replace(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
#endif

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
    // A link keeps pointing where it did: the file it names is the one replaced.
    const QFileInfo named(m_name);
    m_target = named.isSymLink() ? named.symLinkTarget() : m_name;
    const QFileInfo info(m_target);
    if (info.isDir()) {
        setErrorString(systemError(EISDIR));
        return false;
    }
    // A new file gets the permissions any new file gets (the umask applies);
    // one that is replaced keeps its own.
    int permissions = 0666;
#ifndef Q_OS_WIN
    struct stat existing;
    if (::stat(QFile::encodeName(m_target).constData(), &existing) == 0)
        permissions = int(existing.st_mode & 07777);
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
    // The umask applied at creation; a replaced file's own bits win.
    if (permissions != 0666)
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
    if (!m_failed && !replace(m_temporary, m_target))
        fail(systemError(errno));
    if (m_failed) {
        QFile::remove(m_temporary);
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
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
