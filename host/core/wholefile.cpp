#include "core/wholefile.h"

#include "core/platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>


namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}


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


// The temporaries of a name: ".NAME" and ".XXXXXXXX.part" after it. A name
// too long for that (a file name holds 255 bytes) keeps its first bytes and
// a hash of the whole name, so the temporary still lies beside it, is its
// own and is known as the name's by the cleanup of stale ones.
constexpr qsizetype NameMax = 255;
constexpr qsizetype TemporaryTail = 14;   // ".XXXXXXXX.part"

QString temporaryStem(const QString &fileName)
{
    const QByteArray encoded = QFile::encodeName(fileName);
    if (1 + encoded.size() + TemporaryTail <= NameMax)
        return u'.' + fileName;
    const QByteArray hash = QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex().left(8);
    qsizetype keep = NameMax - TemporaryTail - 1 - 1 - hash.size();
    while (keep > 0 && (static_cast<unsigned char>(encoded.at(keep)) & 0xC0) == 0x80)
        --keep;   // never half a character
    return u'.' + QFile::decodeName(encoded.left(keep)) + u'~' + QString::fromLatin1(hash);
}

bool isTemporaryOf(const QString &entry, const QString &stem)
{
    if (entry.size() != stem.size() + TemporaryTail || !entry.startsWith(stem) || !entry.endsWith(QLatin1String(".part"))
        || entry.at(stem.size()) != u'.')
        return false;
    for (qsizetype i = stem.size() + 1; i < stem.size() + 9; ++i)
        if (!isxdigit(entry.at(i).toLatin1()))
            return false;
    return true;
}

// What an interrupted write left of a name: its temporaries older than a day
// (a younger one may be another process's write in progress).
void removeStaleTemporaries(const QDir &folder, const QString &stem)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-1);
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (!isTemporaryOf(entry.fileName(), stem) || entry.isSymLink() || !entry.isFile())
            continue;
        if (entry.lastModified().toUTC() < before)
            QFile::remove(entry.filePath());
    }
}

// The files no output may replace.
struct Protected
{
    int token;
    QString path;         // canonical
    QString folder;
    QString baseName;
    Platform::FileId id;  // as it was when protected
    Platform::FileId folderId;
    QString what;
    QStringList companions;
};
std::mutex protectedLock;
std::vector<Protected> protectedFiles;
int lastToken = 0;

// What a file is when it is protected: one known by its number, or a name in
// a protected file's folder that is the file or one of its companions.
QString protectedWhat(const Platform::FileId &id, const Platform::FileId &folderId, const QString &baseName)
{
    const std::lock_guard lock(protectedLock);
    for (const Protected &p : protectedFiles) {
        if (id == p.id)
            return p.what;
        QStringList names = p.companions;
        names.prepend(QString());
        for (const QString &suffix : names) {
            const QString what = suffix.isEmpty() ? p.what : QStringLiteral("the %1 file of %2").arg(suffix, p.what);
            if (folderId == p.folderId && baseName == p.baseName + suffix)
                return what;
            if (id.valid && id == Platform::fileId(p.path + suffix))
                return what;
        }
    }
    return QString();
}

QString protectedTarget(const QString &target)
{
    const QFileInfo info(target);
    return protectedWhat(Platform::fileId(target), Platform::fileId(info.absolutePath()), info.fileName());
}

QString protectedRefusal(const QString &what)
{
    return QStringLiteral("it is %1, which an output may not replace").arg(what);
}

QString readOnlyRefusal()
{
    return QStringLiteral("the file is read-only");
}

QString notHandedInRefusal(int fd)
{
    return QStringLiteral("descriptor %1 is not one this program was given when it started").arg(fd);
}

} // namespace

namespace ProtectedFiles {

int add(const QString &name, const QString &what, const QStringList &companions)
{
    const QFileInfo info(name);
    Protected p;
    p.path = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QFileInfo canonical(p.path);
    p.folder = canonical.absolutePath();
    p.baseName = canonical.fileName();
    p.id = Platform::fileId(p.path);
    p.folderId = Platform::fileId(p.folder);
    p.what = what;
    p.companions = companions;
    const std::lock_guard lock(protectedLock);
    p.token = ++lastToken;
    protectedFiles.push_back(p);
    return p.token;
}

void remove(int token)
{
    const std::lock_guard lock(protectedLock);
    std::erase_if(protectedFiles, [token](const Protected &p) { return p.token == token; });
}

QString check(const QString &name)
{
    QString target;
    if (!followLinks(name, &target))
        return QString();
    return protectedTarget(target);
}

} // namespace ProtectedFiles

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
    if (const QString what = protectedTarget(m_target); !what.isEmpty()) {
        setErrorString(protectedRefusal(what));
        return false;
    }
    // Replacing it would take only the folder's permission; the file's own
    // says it is not to be changed, as a desktop program's save dialog has it.
    if (Platform::isReadOnlyFile(m_target)) {
        setErrorString(readOnlyRefusal());
        return false;
    }
    // A new file gets the permissions any new file gets (the umask applies);
    // one that is replaced keeps its own.
    const int existing = Platform::filePermissions(m_target);
    const bool replacing = existing >= 0;
    const int permissions = replacing ? existing : 0666;
    const QString stem = temporaryStem(info.fileName());
    removeStaleTemporaries(info.absoluteDir(), stem);
    const QString base = info.absoluteDir().filePath(stem);
    for (int attempt = 0; attempt < 32; ++attempt) {
        const QString candidate =
            base + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_fd = Platform::createNewFile(QFile::encodeName(candidate), permissions);
        if (m_fd >= 0) {
            m_temporary = candidate;
            // An interrupt or a termination takes the temporary with it.
            m_guard = Platform::guardTemporary(QFile::encodeName(candidate));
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
    // The umask applied at creation; a replaced file's own bits win, 0666
    // among them.
    if (replacing)
        Platform::setDescriptorPermissions(m_fd, permissions);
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
        const auto n = Platform::writeSome(m_fd, data + done, len - done);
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
    return Platform::seekDescriptor(m_fd, pos);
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
    if (!m_failed && Platform::syncDescriptor(m_fd) != 0 && errno != EINVAL)
        fail(systemError(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (Platform::closeDescriptor(fd) != 0 && !m_failed)
        fail(systemError(errno));
    QIODevice::close();
    if (m_failed) {
        QFile::remove(m_temporary);
        m_temporary.clear();
        Platform::releaseTemporary(std::exchange(m_guard, -1));
        return false;
    }
    const QString reason = Platform::replaceFile(m_temporary, m_target);
    // A rename that failed leaves the temporary behind; one the folder did
    // not keep has taken it to the name already.
    if (!reason.isEmpty() && QFileInfo::exists(m_temporary))
        QFile::remove(m_temporary);
    m_temporary.clear();
    Platform::releaseTemporary(std::exchange(m_guard, -1));
    if (!reason.isEmpty()) {
        fail(reason);
        return false;
    }
    return true;
}

WholeFile::Refusal WholeFile::refusal(const QString &name, QString *reason)
{
    QString unused;
    if (!reason)
        reason = &unused;
    reason->clear();
    const int own = Platform::ownDescriptor(name);
    if (own >= 0) {
        // Only what the caller handed in is the caller's to name: a number
        // the program opened itself (the database's) is not an output.
        if (!Platform::handedInDescriptor(own)) {
            *reason = notHandedInRefusal(own);
            return Refusal::NotHandedIn;
        }
        if (const QString what = protectedWhat(Platform::descriptorId(own), {}, {}); !what.isEmpty()) {
            *reason = protectedRefusal(what);
            return Refusal::Protected;
        }
        return Refusal::None;
    }
    QString target;
    if (!followLinks(name, &target))
        return Refusal::None;   // refused as it is written, for its own reason
    if (const QString what = protectedTarget(target); !what.isEmpty()) {
        *reason = protectedRefusal(what);
        return Refusal::Protected;
    }
    if (Platform::isReadOnlyFile(target)) {
        *reason = readOnlyRefusal();
        return Refusal::ReadOnly;
    }
    return Refusal::None;
}

// What a name would write, as a key: the file it leads to, or the new name
// in its folder; empty for what is written through a device or a pipe.
// *through: written through a descriptor the caller handed in, after what
// is there.
static QByteArray writtenIdentity(const QString &name, bool *through)
{
    auto key = [](const Platform::FileId &id) { return QByteArray::number(id.device) + ':' + QByteArray::number(id.inode); };
    const int own = Platform::ownDescriptor(name);
    *through = own >= 0;
    if (own >= 0) {
        const Platform::FileId id = Platform::descriptorId(own);
        return id.valid && id.regular ? key(id) : QByteArray();
    }
    QString target;
    if (!followLinks(name, &target))
        return QByteArray();
    if (const Platform::FileId id = Platform::fileId(target); id.valid)
        return id.regular ? key(id) : QByteArray();
    const QFileInfo info(target);
    const Platform::FileId folder = Platform::fileId(info.absolutePath());
    return folder.valid ? key(folder) + '/' + QFile::encodeName(info.fileName()) : QByteArray();
}

bool WholeFile::sameFile(const QString &a, const QString &b)
{
    // Two writes through descriptors both land, one after the other, as
    // two shell redirections to one file do; a file replaced under a
    // descriptor, or replaced twice, loses one.
    bool firstThrough = false, secondThrough = false;
    const QByteArray first = writtenIdentity(a, &firstThrough);
    return !first.isEmpty() && first == writtenIdentity(b, &secondThrough) && !(firstThrough && secondThrough);
}

bool WholeFile::save(const QString &name, QString *error, const std::function<bool(QIODevice *)> &write, Kind kind)
{
    QString unused;
    if (!error)
        error = &unused;
    error->clear();
    if (refusal(name, error) != Refusal::None)
        return false;
    const QFileInfo info(name);
    const int own = Platform::ownDescriptor(name);
    if (own >= 0 || (info.exists() && !info.isFile() && !info.isDir())) {
        // A file of the program's own (the condition store) is never written
        // through anything else: a FIFO there would block the open for ever.
        if (kind == Kind::RegularFile) {
            *error = QStringLiteral("not a regular file");
            return false;
        }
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
        Platform::closeDescriptor(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
        m_temporary.clear();
    }
    Platform::releaseTemporary(std::exchange(m_guard, -1));
    if (isOpen())
        QIODevice::close();
}
