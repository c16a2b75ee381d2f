#pragma once

// A file that appears under its name whole or not at all. Writes go to a
// temporary file beside it; commit() makes the data durable, renames it over
// the name and makes the rename durable too. Every write is checked to its
// last byte: a write the disk takes only in part (a full disk, a file size
// limit) fails with the system's reason, and the temporary is removed.
// QSaveFile is not enough for this: it takes a short write for a complete one
// and commits the cut-off file.
//
// Writing only; not sequential, so a writer may ask for pos(). Small writes
// are gathered into chunks, so a failure may show at a later write or only at
// commit(); its reason is errorString(), and after it every write fails.

#include "core/reportfw_global.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

// Files no output may be written over or into while the program uses them:
// the open SQLite database and the files SQLite keeps beside it. A file is
// known by its device and number, so any name that leads to it (a link, a
// hard link, /dev/fd/N) is refused as well as its own.
namespace ProtectedFiles {
// Protects the file a name leads to and, by name, its companions beside it
// (suffixes such as "-wal"). what names it in a refusal. A token for remove().
REPORTFW_EXPORT int add(const QString &name, const QString &what, const QStringList &companions = {});
REPORTFW_EXPORT void remove(int token);
// What the file a name leads to (links followed) is, when it is protected;
// else empty.
REPORTFW_EXPORT QString check(const QString &name);
} // namespace ProtectedFiles

class REPORTFW_EXPORT WholeFile : public QIODevice
{
    Q_OBJECT
public:
    explicit WholeFile(const QString &name, QObject *parent = nullptr);
    ~WholeFile() override;   // without commit() the temporary goes

    // WriteOnly (with Truncate or not: the file is always made anew).
    bool open(OpenMode mode) override;
    // True when every write succeeded and the file is in place under its name
    // for good. False when the folder refused to keep the rename: the file may
    // then be in place, but would not survive a crash.
    bool commit();
    // Removes the temporary; the name keeps what it held.
    void cancelWriting();

    QString fileName() const { return m_name; }
    bool seek(qint64 pos) override;

    // What a name may stand for: any output, or (the program's own files,
    // the condition store) a regular file only.
    enum class Kind { Output, RegularFile };

    // The one way an output file is written. A device or a pipe (/dev/stdout,
    // a FIFO another program reads) is written through directly, never
    // replaced; anything else is written whole: committed when write()
    // returns true, cancelled when it returns false. On failure *error (which
    // may be null) is the reason: the one write() put there, else the
    // device's; empty when neither knows one. It is cleared first.
    // Refused before anything is written: a protected file (ProtectedFiles),
    // a read-only file, a descriptor the caller did not hand in
    // (/dev/fd/N, /proc/self/fd/N, /dev/stdout when it was closed at start),
    // and for Kind::RegularFile anything but a regular file or a new name.
    static bool save(const QString &name, QString *error, const std::function<bool(QIODevice *)> &write,
                     Kind kind = Kind::Output);

    // Why an output named so would be refused, without writing anything
    // (for a caller that checks all its outputs before it starts): None, or
    // the kind with *reason the text save() would give.
    enum class Refusal { None, Protected, NotHandedIn, ReadOnly };
    static Refusal refusal(const QString &name, QString *reason);
    // True when writing one name would replace or write into the file the
    // other leads to: the same file by links, hard links or descriptors, or
    // the same new name. Devices and pipes are written through, never the
    // same; nor are two descriptors the caller handed in (both land).
    static bool sameFile(const QString &a, const QString &b);

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    static constexpr qsizetype Chunk = 1 << 16;
    bool flushBuffer();
    bool writeAll(const char *data, qint64 len);
    void fail(const QString &reason);
    void discard();

    QString m_name;
    QString m_target;   // m_name, or the file at the end of the links of that name
    QString m_temporary;
    QByteArray m_buffer;
    int m_fd = -1;
    int m_guard = -1;   // the temporary's slot in the signal handler's table
    bool m_failed = false;
};
