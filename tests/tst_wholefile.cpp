// The one writer of output files, at the edges of what it is given: files in
// use that no output may replace, read-only files, descriptors the program
// opened itself, names near the longest a file name holds, and writes cut
// off by a signal (their temporaries) or left over from one long ago.

#include "core/wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool saveBytes(const QString &name, const QByteArray &bytes, QString *error,
               WholeFile::Kind kind = WholeFile::Kind::Output)
{
    return WholeFile::save(name, error, [&](QIODevice *out) { return out->write(bytes) == bytes.size(); }, kind);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool setAge(const QString &path, int hours)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite)
           && f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600LL * hours), QFileDevice::FileModificationTime);
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    // A file in use (the open database) by every name that leads to it, and
    // the files SQLite keeps beside it by theirs, even before they exist.
    void protectedFile_refusedByAnyName_data()
    {
        QTest::addColumn<QString>("name");   // in the folder; "FD" the file opened by this program
        QTest::newRow("its own name") << u"company.db"_qs;
        QTest::newRow("a link to it") << u"link.db"_qs;
        QTest::newRow("a hard link") << u"hard.db"_qs;
        QTest::newRow("its journal, not there yet") << u"company.db-journal"_qs;
        QTest::newRow("its write-ahead log, by a link") << u"wal-link"_qs;
        QTest::newRow("a descriptor this program opened on it") << u"FD"_qs;
    }
    void protectedFile_refusedByAnyName()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString db = dir.filePath(u"company.db"_qs);
        QVERIFY(writeFile(db, "SQLite format 3"));
        QVERIFY(QFile::link(db, dir.filePath(u"link.db"_qs)));
        QVERIFY(::link(QFile::encodeName(db).constData(), QFile::encodeName(dir.filePath(u"hard.db"_qs)).constData()) == 0);
        QVERIFY(QFile::link(db + u"-wal"_qs, dir.filePath(u"wal-link"_qs)));
        const int fd = ::open(QFile::encodeName(db).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        const QString target = name == u"FD" ? QStringLiteral("/dev/fd/%1").arg(fd) : dir.filePath(name);
        const QStringList before = entries(dir.path());

        const int token = ProtectedFiles::add(db, u"the open database"_qs, {u"-journal"_qs, u"-wal"_qs});
        auto unprotect = qScopeGuard([token] { ProtectedFiles::remove(token); });
        QString error;
        QVERIFY(!saveBytes(target, "a PDF", &error));
        // The program's own descriptor is refused as one it was not given.
        QVERIFY2(error.contains(name == u"FD" ? u"descriptor"_qs : u"the open database"_qs), qPrintable(error));
        QCOMPARE(readBytes(db), QByteArray("SQLite format 3"));
        QCOMPARE(entries(dir.path()), before);
        QString reason;
        QVERIFY(WholeFile::refusal(target, &reason) != WholeFile::Refusal::None);
        QCOMPARE(reason, error);

        // Once the database is closed the names are outputs like any other.
        unprotect.dismiss();
        ProtectedFiles::remove(token);
        if (name != u"FD")
            QVERIFY2(saveBytes(target, "a PDF", &error), qPrintable(error));
    }

    // Descriptors open when the process started are the caller's to name.
    void handedInDescriptor_accepted()
    {
        QString reason;
        QCOMPARE(WholeFile::refusal(u"/dev/stdout"_qs, &reason), WholeFile::Refusal::None);
        QCOMPARE(WholeFile::refusal(u"/proc/self/fd/2"_qs, &reason), WholeFile::Refusal::None);
        // One the program opened after, even on a harmless file, is not.
        QTemporaryDir dir;
        const int fd = ::open(QFile::encodeName(dir.filePath(u"x"_qs)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(WholeFile::refusal(QStringLiteral("/dev/fd/%1").arg(fd), &reason), WholeFile::Refusal::NotHandedIn);
        QCOMPARE(WholeFile::refusal(QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd), &reason),
                 WholeFile::Refusal::NotHandedIn);
    }

    void sameFile_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("one new name, spelt two ways") << u"new.csv"_qs << u"./sub/../new.csv"_qs << true;
        QTest::newRow("a file and a link to it") << u"old.csv"_qs << u"link.csv"_qs << true;
        QTest::newRow("a file and a hard link") << u"old.csv"_qs << u"hard.csv"_qs << true;
        QTest::newRow("two new names") << u"new.csv"_qs << u"other.csv"_qs << false;
        QTest::newRow("a name and the folder's") << u"new.csv"_qs << u"sub/new.csv"_qs << false;
        QTest::newRow("a device, written through") << u"/dev/null"_qs << u"/dev/null"_qs << false;
        QTest::newRow("stdout's file, written through twice") << u"/dev/stdout"_qs << u"/proc/self/fd/1"_qs << false;
        QTest::newRow("stdout's file, and replaced by name") << u"/dev/stdout"_qs << u"STDOUT"_qs << true;
    }
    void sameFile()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_qs));
        QVERIFY(writeFile(dir.filePath(u"old.csv"_qs), "old"));
        QVERIFY(QFile::link(u"old.csv"_qs, dir.filePath(u"link.csv"_qs)));
        QVERIFY(::link(QFile::encodeName(dir.filePath(u"old.csv"_qs)).constData(),
                       QFile::encodeName(dir.filePath(u"hard.csv"_qs)).constData())
                == 0);
        // Standard output on a file of the folder, as a shell's > leaves it.
        const int savedStdout = ::dup(STDOUT_FILENO);
        const int file = ::open(QFile::encodeName(dir.filePath(u"stdout.txt"_qs)).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(savedStdout >= 0 && file >= 0 && ::dup2(file, STDOUT_FILENO) == STDOUT_FILENO);
        ::close(file);
        const auto restore = qScopeGuard([savedStdout] {
            ::dup2(savedStdout, STDOUT_FILENO);
            ::close(savedStdout);
        });
        const auto at = [&](const QString &n) {
            return n == u"STDOUT" ? dir.filePath(u"stdout.txt"_qs) : n.startsWith(u'/') ? n : dir.filePath(n);
        };
        QCOMPARE(WholeFile::sameFile(at(a), at(b)), same);
        QCOMPARE(WholeFile::sameFile(at(b), at(a)), same);
    }

    // A file no one may write (0444) is not replaced, though its folder
    // would allow it; root included, for whom access() says yes.
    void readOnlyFile_refused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byLink");
        QTest::newRow("0444") << 0444 << false;
        QTest::newRow("0400") << 0400 << false;
        QTest::newRow("0444, by a link") << 0444 << true;
    }
    void readOnlyFile_refused()
    {
        QFETCH(int, mode);
        QFETCH(bool, byLink);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"kept.csv"_qs);
        QVERIFY(writeFile(file, "kept"));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
        const QString name = byLink ? dir.filePath(u"link.csv"_qs) : file;
        if (byLink)
            QVERIFY(QFile::link(file, name));
        const QStringList before = entries(dir.path());
        QString error;
        QVERIFY(!saveBytes(name, "newer", &error));
        QVERIFY2(error.contains(u"read-only"_qs), qPrintable(error));
        QCOMPARE(readBytes(file), QByteArray("kept"));
        QCOMPARE(entries(dir.path()), before);
        QString reason;
        QCOMPARE(WholeFile::refusal(name, &reason), WholeFile::Refusal::ReadOnly);
    }

    // Names up to the longest a file name holds (255 bytes) are written; the
    // temporary beside them is shortened to fit, and is the name's own.
    void longName_written_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("240 bytes") << QString(236, u'a') + u".csv"_qs;
        QTest::newRow("241 bytes") << QString(237, u'a') + u".csv"_qs;
        QTest::newRow("255 bytes") << QString(251, u'a') + u".csv"_qs;
        QTest::newRow("254 bytes of two-byte letters") << QString(125, u'é') + u".csv"_qs;
        QTest::newRow("255 bytes of three-byte letters") << QString(85, u'表') + QString();
    }
    void longName_written()
    {
        QFETCH(QString, name);
        QVERIFY(QFile::encodeName(name).size() <= 255);
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        QStringList during;
        QString error;
        const bool saved = WholeFile::save(file, &error, [&](QIODevice *out) {
            during = entries(dir.path());
            return out->write("rows\n") == 5;
        });
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(readBytes(file), QByteArray("rows\n"));
        QCOMPARE(entries(dir.path()), QStringList{name});
        QCOMPARE(during.size(), 1);
        QVERIFY2(during.first().startsWith(u'.') && during.first().endsWith(u".part"_qs), qPrintable(during.first()));
    }

    // A temporary of the name left by a write that never finished goes at
    // the next write to the name once it is a day old; a younger one may be
    // another program's write in progress, and other names' are theirs.
    void staleTemporaries_removedByTheNextWrite()
    {
        QTemporaryDir dir;
        const QString longName = QString(250, u'l') + u".csv"_qs;
        struct Left
        {
            QString name;
            int hours;
            bool goes;
        };
        const QList<Left> left = {
            {u".out.csv.0123abcd.part"_qs, 30, true},
            {u".out.csv.89abcdef.part"_qs, 2, false},
            {u".other.csv.0123abcd.part"_qs, 30, false},
            {u".out.csv.not-ours.part"_qs, 30, false},
            {u"out.csv.0123abcd.part"_qs, 30, false},
        };
        for (const Left &l : left) {
            QVERIFY(writeFile(dir.filePath(l.name), "cut off"));
            QVERIFY(setAge(dir.filePath(l.name), l.hours));
        }
        QString error;
        QVERIFY2(saveBytes(dir.filePath(u"out.csv"_qs), "rows", &error), qPrintable(error));
        for (const Left &l : left)
            QVERIFY2(QFileInfo::exists(dir.filePath(l.name)) != l.goes, qPrintable(l.name));

        // A long name's shortened temporary, left the same way: made by an
        // interrupted write of the name itself.
        QString longTemporary;
        QVERIFY(!WholeFile::save(dir.filePath(longName), &error, [&](QIODevice *) {
            for (const QString &e : entries(dir.path()))
                if (e.size() > 200 && e.endsWith(u".part"_qs))
                    longTemporary = e;
            QFile::copy(dir.filePath(longTemporary), dir.filePath(longTemporary.chopped(13) + u"00000000.part"_qs));
            return false;
        }));
        QVERIFY(!longTemporary.isEmpty());
        const QString longLeft = longTemporary.chopped(13) + u"00000000.part"_qs;
        QVERIFY(QFileInfo::exists(dir.filePath(longLeft)));
        QVERIFY(setAge(dir.filePath(longLeft), 48));

        QVERIFY2(saveBytes(dir.filePath(longName), "rows", &error), qPrintable(error));
        QVERIFY2(!QFileInfo::exists(dir.filePath(longLeft)), "the long name's stale temporary goes too");
    }

    // A write cut off by an interrupt, a termination or a hang-up takes its
    // temporary with it, and the signal then takes its course: the process
    // ends by it (or by the handler it had of its own).
    void interruptedWrite_leavesNoTemporary_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ownHandler");
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, the program's own handler") << int(SIGTERM) << true;
    }
    void interruptedWrite_leavesNoTemporary()
    {
        QFETCH(int, signal);
        QFETCH(bool, ownHandler);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"report.pdf"_qs);
        QVERIFY(writeFile(file, "older"));
        QProcess writer;
        QStringList args{file};
        if (ownHandler)
            args << u"--own-handler"_qs;
        writer.start(QStringLiteral(RP_WHOLEFILE_WRITER), args);
        QVERIFY(writer.waitForStarted(10000));
        const auto stop = qScopeGuard([&] {
            if (writer.state() != QProcess::NotRunning) {
                writer.kill();
                writer.waitForFinished(5000);
            }
        });
        QVERIFY(writer.waitForReadyRead(10000));
        QCOMPARE(writer.readAllStandardOutput(), QByteArray("writing\n"));
        QCOMPARE(entries(dir.path()).size(), 2);   // the file and its temporary
        QVERIFY(::kill(pid_t(writer.processId()), signal) == 0);
        QVERIFY(writer.waitForFinished(10000));
        if (ownHandler) {
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 42);
        } else {
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            QCOMPARE(writer.exitCode(), signal);
        }
        QCOMPARE(entries(dir.path()), QStringList{u"report.pdf"_qs});
        QCOMPARE(readBytes(file), QByteArray("older"));
    }

    // The program's own files (the condition store) are regular files or
    // new names: a FIFO there is refused at once, never opened and waited on.
    void regularFileOnly_refusesAFifo()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(u"store.json"_qs);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QString error;
        QVERIFY(!saveBytes(fifo, "{}", &error, WholeFile::Kind::RegularFile));
        QVERIFY2(error.contains(u"not a regular file"_qs), qPrintable(error));
        QCOMPARE(entries(dir.path()), QStringList{u"store.json"_qs});
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
