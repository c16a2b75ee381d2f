#pragma once

// The few things that differ between the desktop platforms, in one place.

#include "core/reportfw_global.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Platform {

// True when standard input is a terminal a person can type into.
REPORTFW_EXPORT bool stdinIsTerminal();

// True when standard output is a terminal.
REPORTFW_EXPORT bool stdoutIsTerminal();

// True when standard error is a terminal (progress lines go there only then).
REPORTFW_EXPORT bool stderrIsTerminal();

// Prompts on standard error and reads one line from the terminal without
// echoing it; empty when there is no terminal. The terminal's echo is back
// on however the prompt ends: a line, end of input, an error, or a signal
// (interrupt, hang-up, termination), which then takes its usual course.
REPORTFW_EXPORT QString readSecret(const QString &prompt);

// Shuts both directions of a connected socket, so that a read blocked on it
// in another thread returns.
REPORTFW_EXPORT void shutdownSocket(qintptr socket);

// The folder the framework library was loaded from (its companion
// libraries lie beside it); the program's folder when the system cannot tell.
REPORTFW_EXPORT QString frameworkFolder();

// A file as the system knows it, whatever name it is reached by: its device
// and its number there. Invalid when there is no such file.
struct FileId
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
    bool regular = false;   // a plain file (not a device, a pipe, a folder)
    // The version of its contents as far as the system tells: the last
    // change (nanoseconds since the epoch) and the size.
    std::int64_t modifiedNs = 0;
    std::int64_t size = -1;
    bool operator==(const FileId &o) const { return valid && o.valid && device == o.device && inode == o.inode; }
    // The same file, unchanged, or no file either time. A file replaced
    // under its name (a save through a temporary) is another file.
    bool sameVersion(const FileId &o) const
    {
        return valid == o.valid && (!valid || (*this == o && modifiedNs == o.modifiedNs && size == o.size));
    }
};
// The file a name leads to, its links followed.
REPORTFW_EXPORT FileId fileId(const QString &name);
// The file an open descriptor stands for.
REPORTFW_EXPORT FileId descriptorId(int fd);

// True when fd was open when the process started (its caller handed it in:
// standard output, a shell's 3>file) and still stands for the same file.
// The descriptors the program opens itself (the database's among them) are
// not the caller's to name as an output.
REPORTFW_EXPORT bool handedInDescriptor(int fd);

// Opens a name for reading without waiting on it: a FIFO without a writer
// would block open() for ever. With regularOnly anything but a regular file
// is refused; else a pipe or a device is read as it comes (a FIFO without a
// writer reads as empty). The descriptor (close-on-exec, reads that wait
// for data), or -1 with *error the reason.
REPORTFW_EXPORT int openForReading(const QString &name, bool regularOnly, QString *error);

// True when the mode bits give nobody the right to write the file (0444):
// what a desktop program calls read-only. The bits are read, not access(),
// which answers yes to root for every file. False when there is no file.
REPORTFW_EXPORT bool isReadOnlyFile(const QString &name);

// A temporary file that an interrupt (SIGINT), a termination (SIGTERM) or a
// hang-up removes before the signal takes its course. The paths are kept in
// a fixed table the signal handler reads; a full table (or a path longer than
// a slot) keeps the file unguarded. The slot, or -1; release it once the
// temporary is renamed or removed.
REPORTFW_EXPORT int guardTemporary(const QByteArray &path);
REPORTFW_EXPORT void releaseTemporary(int slot);

// The descriptor calls a whole file is written with (core/wholefile.h). Each
// answers as the system call does: -1 (or non-zero) with errno the reason.

// Creates path for writing, failing with EEXIST when the name is taken: a
// binary file (on unix closed in child processes), mode the permission bits
// the umask then applies to. The descriptor, or -1.
REPORTFW_EXPORT int createNewFile(const QByteArray &path, int mode);
// Writes at most len bytes (at most 1 GiB at once); the count written, or -1.
REPORTFW_EXPORT qint64 writeSome(int fd, const char *data, qint64 len);
// Makes what was written durable; 0 when done.
REPORTFW_EXPORT int syncDescriptor(int fd);
REPORTFW_EXPORT int closeDescriptor(int fd);
REPORTFW_EXPORT bool seekDescriptor(int fd, qint64 pos);
// The permission bits of an existing file (07777), its links followed; -1
// when there is none, or on a system without such bits.
REPORTFW_EXPORT int filePermissions(const QString &name);
// Gives an open file these permission bits, whatever the umask; nothing on a
// system without such bits.
REPORTFW_EXPORT void setDescriptorPermissions(int fd, int permissions);
// Renames from to to, replacing what to names, and makes the rename durable
// where the system lets it be: empty when done, else the reason.
REPORTFW_EXPORT QString replaceFile(const QString &from, const QString &to);
// Makes the names in the folder that holds file durable (a file made or
// renamed there survives a crash): empty when done, else the reason.
REPORTFW_EXPORT QString syncFolderOf(const QString &file);
// The descriptor a name of one of the process's own open files stands for
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), else -1.
REPORTFW_EXPORT int ownDescriptor(const QString &name);

} // namespace Platform
