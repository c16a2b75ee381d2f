// Output files that cannot be written, in batch and from the windows: a
// read-only folder, a name taken by a folder, a missing folder, a full disk
// (a process limited in file size, and a small tmpfs where mounting is
// allowed), a read-only file, the open database. Each gives its message naming the file and the reason,
// exit code 5 in batch, and nothing under the name: no partial file, an older
// file of that name left byte for byte, no temporary left behind. And
// printing on a machine without a printer.

#include "support/recordinginteraction.h"
#include "chart/olapview.h"
#include "condition/vedrin4o.h"
#include "core/messagecodes.h"
#include "core/messages.h"
#include "format/vedrin4r.h"
#include "grid/grid.h"
#include "report/preview.h"
#include "support/childprocess.h"
#include "support/formhost.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QComboBox>
#include <QPrinterInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// Given to the child runs through their environment and to FormHost::signIn, so it has to be the
// same for the run that makes the database and for those that open it.
const QString demoPassword = QStringLiteral("faults pw");
// Must not be empty: verifyNothingWritten takes empty older contents to mean that there was no
// older file.
const QByteArray olderContents = "an older file of this name\n";

// The period of the demo company's sales, every salesperson: files of some size.
const QStringList allRows = {QStringLiteral("--set"), QStringLiteral("edYM01.Text=2024/01"),
                             QStringLiteral("--set"), QStringLiteral("edYM02.Text=2025/12"),
                             QStringLiteral("--set"), QStringLiteral("chkShow.checked=false")};

// Turns an output's option name into a file suffix: "data-csv" and "grid-csv" give .csv, and the
// last line takes what follows the final dash, so "chart-png" gives .png.
QString suffixOf(const QString &output)
{
    if (output == QLatin1String("pdf"))
        return QStringLiteral(".pdf");
    if (output.endsWith(QLatin1String("csv")))
        return QStringLiteral(".csv");
    return u'.' + output.section(u'-', -1);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QFile buffers, so a write can succeed before anything reaches the disk; flush brings such an
    // error out here.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file. Comparisons are
    // meaningful only against contents known not to be empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString &dir)
{
    // Hidden and System are included so that a leftover dot file or a dangling link is seen too.
    // Sorting by name lets callers compare the list with ==.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets or clears a folder's immutable flag; the error text when it cannot.
QString setImmutable(const QString &dir, bool on)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The flags are read first and written back with one bit changed, so the folder's other
    // attributes survive.
    int flags = 0;
    QString error;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd);
    // Empty means success; makeTarget turns any other text into the reason for a skip.
    return error;
}

// The process's own file size limit for a while (SIGXFSZ ignored, so a write
// past it fails with EFBIG instead of ending the process).
class FileSizeLimit
{
public:
    // The limit holds for the whole process, so it catches any file written while this object
    // lives, not just the output under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Ignored before the limit is lowered; the other way round, a write in between could still
        // end the process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit moves. The hard one stays, because a process without privileges
        // could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // The handler comes back only after the old limit does, for the same reason as in the
        // constructor.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// OpenDatabase is used by the window tests only and needs makeTarget's database argument. In
// batch, an output on the database is a usage error and has its own test.
enum class Fault { ReadOnlyFolder, NameIsAFolder, MissingFolder, FileSizeLimit, FullDisk, ReadOnlyFile, OpenDatabase };

// One unwritable target, made in a folder of its own; undone when it goes.
struct Target
{
    QString folder;       // where the target is named
    // A full path, which the messages must quote as it stands.
    QString file;         // the output's name
    QByteArray older;     // what an older file of the name holds ("" when none)
    QStringList expected; // what the folder holds after a failed write
    QStringList reasons;  // the system's texts for this fault (one is enough)
    // 0 means no limit. makeTarget only works out the number; the test applies it, in the child
    // process for batch runs and in its own process for the windows.
    rlim_t fileSizeLimit = 0;
    QString skip;         // why this fault cannot be made here
    // Holds its own copy of the path. A copied Target would undo twice, so it is handed around by
    // unique_ptr.
    std::function<void()> undo;

    // Has to run before the temporary directory is removed, since a folder that is immutable or
    // mounted cannot be deleted.
    ~Target()
    {
        if (undo)
            undo();
    }
};

// database: the company database the program has open (OpenDatabase).
std::unique_ptr<Target> makeTarget(Fault fault, const QString &base, const QString &suffix, qint64 goodSize,
                                   const QString &database = QString())
{
    auto t = std::make_unique<Target>();
    // A fresh folder for each target, so that its complete listing can be checked without traces
    // of other rows.
    t->folder = QDir(base).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(t->folder);
    t->file = QDir(t->folder).filePath(QStringLiteral("out") + suffix);
    // Call this while the folder can still be written: before it is locked, and after a mount,
    // which would hide files made earlier.
    auto withOlderFile = [&] {
        writeBytes(t->file, olderContents);
        t->older = olderContents;
        t->expected = {QFileInfo(t->file).fileName()};
    };
    switch (fault) {
    case Fault::ReadOnlyFolder:
        withOlderFile();
        if (::geteuid() != 0) {
            // Read and execute stay, so the folder can still be listed and the older file read
            // when the result is checked.
            QFile::setPermissions(t->folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            const QString folder = t->folder;
            t->undo = [folder] { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); };
            t->reasons = {QStringLiteral("Permission denied")};
        } else if (const QString error = setImmutable(t->folder, true); !error.isEmpty()) {
            // Root writes into a folder without write permission; only the
            // immutable flag keeps it out, and this file system refuses it.
            t->skip = QStringLiteral("running as root and the folder cannot be made immutable: ") + error;
        } else {
            const QString folder = t->folder;
            t->undo = [folder] { setImmutable(folder, false); };
            // The immutable flag gives EPERM, where missing write permission gives EACCES above,
            // hence a different text for each branch.
            t->reasons = {QStringLiteral("Operation not permitted")};
        }
        break;
    case Fault::NameIsAFolder:
        QDir().mkpath(t->file);
        // With a file inside, the folder cannot simply be removed or renamed over. The older
        // contents stay unset, which leads verifyNothingWritten to look into the folder instead.
        writeBytes(QDir(t->file).filePath(QStringLiteral("inside")), olderContents);
        t->expected = {QFileInfo(t->file).fileName()};
        t->reasons = {QStringLiteral("directory")};
        break;
    case Fault::MissingFolder:
        // Only the outer folder exists. The expected listing stays empty, so a program that
        // created no/such on its way would fail the check.
        t->file = QDir(t->folder).filePath(QStringLiteral("no/such/out") + suffix);
        t->reasons = {QStringLiteral("No such file or directory")};
        break;
    case Fault::FileSizeLimit:
        withOlderFile();
        // Half the size of a good file, so the write starts well and breaks off midway: 8192 gives
        // 4096. At least 1, because 0 would mean no limit.
        t->fileSizeLimit = rlim_t(std::max<qint64>(1, goodSize / 2));
        t->reasons = {QStringLiteral("File too large")};
        break;
    case Fault::ReadOnlyFile:
        // The folder would let the file be replaced; its own mode says no.
        withOlderFile();
        QFile::setPermissions(t->file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Words from the program's own message, not an errno text. The match is case sensitive.
        t->reasons = {QStringLiteral("read-only")};
        break;
    case Fault::OpenDatabase:
        // Reached by a link, as a save dialog would follow one.
        QFile::link(database, t->file);
        // Opening the link reads the database behind it, so the later comparison covers the real
        // file. It is read before the window test signs in, and anything written from then on
        // counts as a change.
        t->older = readBytes(database);
        // Just the link: neither a temporary nor a journal may turn up next to it.
        t->expected = {QFileInfo(t->file).fileName()};
        t->reasons = {QStringLiteral("company database")};
        break;
    case Fault::FullDisk: {
        const QByteArray path = QFile::encodeName(t->folder);
        if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            // Mounting takes privileges the user may lack. The target then goes back without a
            // file, so callers must look at skip before anything else.
            t->skip = QStringLiteral("a tmpfs cannot be mounted here (mount -t tmpfs -o size=64k: %1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        // If something still holds the mount busy, it is detached lazily so that the folder can be
        // removed afterwards.
        t->undo = [path] {
            if (::umount(path.constData()) != 0)
                ::umount2(path.constData(), MNT_DETACH);
        };
        // After the mount, so the file lies on the small disk, and before the filler, while there
        // is still room for it.
        withOlderFile();
        // The rest of the disk taken by a filler, to the last block.
        const QByteArray filler = QFile::encodeName(QDir(t->folder).filePath(QStringLiteral("filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const QByteArray block(4096, 'f');
        // Whole blocks until one fails, then single bytes for whatever room a partial block left.
        // The 64 KiB hold at most 16 blocks of 4 KiB, so this ends quickly; if the open failed,
        // neither loop starts.
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (fd >= 0 && ::write(fd, block.constData(), 1) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
        t->expected = QStringList{QStringLiteral("filler"), QFileInfo(t->file).fileName()};
        // Brought into the order entries() uses.
        t->expected.sort();
        t->reasons = {QStringLiteral("No space left on device")};
        break;
    }
    }
    return t;
}

// A failed write left nothing under the name and no temporary beside it.
void verifyNothingWritten(const Target &t)
{
    // The whole listing is compared, so a temporary under any name is caught. A failure here
    // returns from this helper only: the test is marked failed, but its caller goes on.
    QVERIFY2(entries(t.folder) == t.expected,
             qPrintable(QStringLiteral("the folder holds: ") + entries(t.folder).join(QLatin1String(", "))));
    if (!t.older.isEmpty())
        QVERIFY2(readBytes(t.file) == t.older, "the older file is left as it was, byte for byte");
    const QFileInfo info(t.file);
    // The folder case comes first because it has no older contents either and would otherwise be
    // taken for a missing file.
    if (info.isDir())
        QVERIFY2(entries(t.file) == QStringList{QStringLiteral("inside")}, "the folder of the name is untouched");
    else if (t.older.isEmpty())
        QVERIFY2(!info.exists(), "no file appears under the name");
}

bool containsAny(const QString &text, const QStringList &pieces)
{
    // An empty list matches nothing, so a fault without reasons would fail its test instead of
    // passing unnoticed.
    return std::any_of(pieces.begin(), pieces.end(), [&](const QString &p) { return text.contains(p); });
}

// The first message with the code, or null. The pointer leads into ui.messages and is good only
// while that list stays unchanged.
const RecordingInteraction::Message *findMessage(const RecordingInteraction &ui, const char *code)
{
    for (const RecordingInteraction::Message &m : ui.messages)
        if (m.code == QLatin1String(code))
            return &m;
    return nullptr;
}

} // namespace

// Has to stand outside the unnamed namespace, since the macro specialises a Qt template at global
// scope.
Q_DECLARE_METATYPE(Fault)

class TestOutputFaults : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests, which depend on the database and the file sizes made here; if it
    // fails, Qt Test runs none of them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_demo = m_dir.filePath(QStringLiteral("company.db"));
        // The data ends in 202512, the same month as the end of the period in allRows.
        const Outcome made = reporthost({QStringLiteral("demo-db"), m_demo, QStringLiteral("--lines"), QStringLiteral("3000"),
                                        QStringLiteral("--end"), QStringLiteral("202512"), QStringLiteral("--password-iterations"),
                                        QStringLiteral("1000")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        // Each output once to a writable folder: it works, and its size
        // sets the file size limit below.
        const QString good = m_dir.filePath(QStringLiteral("good"));
        QVERIFY(QDir().mkpath(good));
        for (const QString &output : outputs()) {
            const QString file = QDir(good).filePath(output + suffixOf(output));
            const Outcome r = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                                    u"--"_qs + output, file} + allRows);
            QVERIFY2(r.exitCode == 0, qPrintable(output + u": "_qs + r.err));
            m_size[output] = QFileInfo(file).size();
            // The lower bound keeps the halved limit useful: anything over 200 bytes leaves at
            // least 100 to write before the fault strikes.
            QVERIFY2(m_size[output] > 200, qPrintable(output + u" is written"_qs));
        }
        // One file for each output and nothing else, so a successful run leaves no temporaries
        // behind either.
        QVERIFY2(entries(good).size() == outputs().size(), qPrintable(entries(good).join(u' ')));
    }

    // reporthost run: every file output against every fault.
    void batch_unwritableTarget_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Fault>("fault");
        const std::pair<const char *, Fault> faults[] = {
            {"read-only folder", Fault::ReadOnlyFolder}, {"name is a folder", Fault::NameIsAFolder},
            {"missing folder", Fault::MissingFolder},    {"file size limit", Fault::FileSizeLimit},
            {"full disk", Fault::FullDisk},              {"read-only file", Fault::ReadOnlyFile},
        };
        // Six outputs against six faults make 36 rows, named like "pdf, read-only folder".
        for (const QString &output : outputs())
            for (const auto &[name, fault] : faults)
                QTest::addRow("%s, %s", qPrintable(output), name) << output << fault;
    }
    void batch_unwritableTarget()
    {
        QFETCH(QString, output);
        QFETCH(Fault, fault);
        // Lives to the end of the function, so the fault is still in force while the results are
        // checked and is undone on an early return too.
        const auto t = makeTarget(fault, m_dir.path(), suffixOf(output), m_size.value(output));
        if (!t->skip.isEmpty())
            QSKIP(qPrintable(t->skip));
        // The run's own temporary files go where they can be seen.
        const QString tmp = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Beside the target's folder, not in it, so that leftovers in either place can be told
        // apart.
        QVERIFY(QDir().mkpath(tmp));
        const Outcome r = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                                u"--"_qs + output, t->file} + allRows,
                                    tmp, t->fileSizeLimit);
        // 5 stands for an output that could not be written; refusals before the run give 2, as the
        // tests further down expect.
        QVERIFY2(r.exitCode == 5, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
        // The catalogue's line itself names the file and the reason.
        const QStringList lines = r.err.split(u'\n');
        // The line is found by the code at its end, so other output on stderr does not matter. The
        // check for end() comes first in the next condition, before the iterator is used.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [](const QString &l) { return l.endsWith(QLatin1String("[900000022]")); });
        QVERIFY2(line != lines.end() && line->contains(t->file), qPrintable(r.err));
        QVERIFY2(containsAny(*line, t->reasons), qPrintable(u"the system's reason is given: "_qs + *line));
        verifyNothingWritten(*t);
        QVERIFY2(entries(tmp).isEmpty(), qPrintable(u"temporaries left: "_qs + entries(tmp).join(u' ')));
    }

    // The windows' own exports: the message through the session, no file.
    void window_unwritableTarget_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Fault>("fault");
        // A selection, not every pair: each way of exporting from a window meets a few faults, and
        // each kind of window meets the open database.
        QTest::newRow("preview PDF, name is a folder") << u"pdf"_qs << Fault::NameIsAFolder;
        QTest::newRow("preview PDF, file size limit") << u"pdf"_qs << Fault::FileSizeLimit;
        QTest::newRow("grid CSV, file size limit") << u"grid-csv"_qs << Fault::FileSizeLimit;
        QTest::newRow("grid XLSX, name is a folder") << u"grid-xlsx"_qs << Fault::NameIsAFolder;
        QTest::newRow("grid XLSX, full disk") << u"grid-xlsx"_qs << Fault::FullDisk;
        QTest::newRow("chart PNG, file size limit") << u"chart-png"_qs << Fault::FileSizeLimit;
        QTest::newRow("chart SVG, missing folder") << u"chart-svg"_qs << Fault::MissingFolder;
        QTest::newRow("grid CSV, read-only file") << u"grid-csv"_qs << Fault::ReadOnlyFile;
        QTest::newRow("chart PNG, read-only file") << u"chart-png"_qs << Fault::ReadOnlyFile;
        QTest::newRow("preview PDF, the open database") << u"pdf"_qs << Fault::OpenDatabase;
        QTest::newRow("grid XLSX, the open database") << u"grid-xlsx"_qs << Fault::OpenDatabase;
        QTest::newRow("chart SVG, the open database") << u"chart-svg"_qs << Fault::OpenDatabase;
    }
    void window_unwritableTarget()
    {
        QFETCH(QString, output);
        QFETCH(Fault, fault);
        const auto t = makeTarget(fault, m_dir.path(), suffixOf(output), m_size.value(output), m_demo);
        if (!t->skip.isEmpty())
            QSKIP(qPrintable(t->skip));
        // Declared before the form, which is built on the host's owner and therefore has to be
        // destroyed first.
        auto h = signIn();
        QVERIFY(h);
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        setAllRows(form);
        // Starts out empty, so that signing in and preparing the report run without a limit.
        // Should a check return early, the limit is lifted before the form and the host go.
        std::optional<FileSizeLimit> limit;
        // Plays the person at each modal dialog. For a chart it is entered twice: the chart window
        // arrives first, and the save started from there brings up the file dialog inside the
        // first call.
        h->ui->onModal = [&](QDialog *d) {
            if (auto *files = qobject_cast<QFileDialog *>(d)) {
                files->selectFile(t->file);
                if (t->fileSizeLimit)
                    limit.emplace(t->fileSizeLimit);   // from the moment the person names the file
            } else if (auto *view = qobject_cast<TfrmOLAPView *>(d)) {
                output == QLatin1String("chart-png") ? view->savePngWithDialog() : view->saveSvgWithDialog();
            }
        };
        std::optional<bool> exported;   // the export's own answer, where it gives one (the PDF's)
        if (output == QLatin1String("pdf")) {
            TRPBaseFmt *fmt = form.runReport();
            // The pages must exist before the preview can export them.
            QVERIFY(fmt && fmt->preparePages({}));
            TQRPreview preview(fmt->QuickRep1, &form);
            exported = preview.exportPdf();
        } else if (output.startsWith(QLatin1String("grid"))) {
            std::unique_ptr<TRPBaseGrid> grid(form.openGrid());
            QVERIFY(grid);
            output.endsWith(QLatin1String("csv")) ? grid->actExportCsvClick(nullptr) : grid->actExportXlsxClick(nullptr);
        } else {
            form.actChartClick(nullptr);
        }
        // Lifted before the checks, because the limit would also hit the test log when that goes
        // to a file.
        limit.reset();
        if (exported)
            QVERIFY2(!*exported, "the export answers that it failed");
        const RecordingInteraction::Message *m = findMessage(*h->ui, MessageCode::OutputNotWritten);
        // When the expected message is missing, the first one that did come is printed, or the
        // fact that there was none.
        QVERIFY2(m, qPrintable(h->ui->messages.isEmpty() ? u"no message"_qs : h->ui->messages.first().text));
        QCOMPARE(m->style, int(Interaction::Error));
        QVERIFY2(m->text.contains(t->file) && containsAny(m->text, t->reasons), qPrintable(m->text));
        // The target is still in place here; its destructor would remove the mount or flag the
        // check looks at.
        verifyNothingWritten(*t);
    }

    // An output that would land on a file the run uses (the database it
    // reads, by any name, or the journal beside it; the conditions file;
    // another output of the run) is a usage error found before anything
    // runs: exit 2, the option and the file named, nothing written.
    void batch_outputOnAFileInUse_refused_data()
    {
        QTest::addColumn<QStringList>("outputs");   // DB: the run's database, COND: its conditions file
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("handDatabaseIn");    // the caller hands the database in as descriptor 3
        QTest::newRow("PDF on the database") << QStringList{u"--pdf"_qs, u"DB"_qs} << u"company database"_qs << false;
        QTest::newRow("CSV on a link to the database")
            << QStringList{u"--data-csv"_qs, u"link.db"_qs} << u"company database"_qs << false;
        // A hard link cannot be resolved to another path, so only the identity of the file shows
        // that it is the database.
        QTest::newRow("CSV on a hard link to the database")
            << QStringList{u"--data-csv"_qs, u"hard.db"_qs} << u"company database"_qs << false;
        // No journal exists when this runs; the name alone must be enough for a refusal.
        QTest::newRow("XLSX on the database's journal")
            << QStringList{u"--grid-xlsx"_qs, u"DB-journal"_qs} << u"-journal file of the company database"_qs << false;
        QTest::newRow("CSV on the conditions file")
            << QStringList{u"--data-csv"_qs, u"COND"_qs} << u"conditions file"_qs << false;
        // The same file spelt in two ways, so comparing the arguments as text would miss it.
        QTest::newRow("two outputs to one file")
            << QStringList{u"--data-csv"_qs, u"rows.csv"_qs, u"--grid-csv"_qs, u"./rows.csv"_qs}
            << u"file of --data-csv too"_qs << false;
        QTest::newRow("chart on a descriptor the caller opened on the database")
            << QStringList{u"--chart-svg"_qs, u"/dev/fd/3"_qs} << u"company database"_qs << true;
    }
    void batch_outputOnAFileInUse_refused()
    {
        QFETCH(QStringList, outputs);
        QFETCH(QString, reason);
        QFETCH(bool, handDatabaseIn);
        const QString folder = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(QDir().mkpath(folder));
        const QString db = QDir(folder).filePath(u"company.db"_qs);
        // A copy, so that a run which does write into its database cannot spoil the one the other
        // tests share.
        QVERIFY(QFile::copy(m_demo, db));
        QVERIFY(QFile::link(db, QDir(folder).filePath(u"link.db"_qs)));
        // QFile::link makes symbolic links, so the hard link needs the system call.
        QVERIFY(::link(QFile::encodeName(db).constData(), QFile::encodeName(QDir(folder).filePath(u"hard.db"_qs)).constData()) == 0);
        const QString conditions = QDir(folder).filePath(u"conditions.json"_qs);
        const QByteArray saved = "{\"values\": {\"spTop.Text\": \"5\"}}";
        QVERIFY(writeBytes(conditions, saved));
        const QByteArray dbBytes = readBytes(db);
        // Taken after the links and the conditions file are in place; the listing must be the same
        // after the run.
        const QStringList before = entries(folder);
        // The exact names are tried before the prefix: "DB-journal" becomes the database path plus
        // "-journal". Options and absolute paths such as /dev/fd/3 stay as they are, and
        // "./rows.csv" keeps its dot, since the message has to quote the path as given.
        for (QString &o : outputs) {
            if (o == u"DB")
                o = db;
            else if (o.startsWith(u"DB"))
                o = db + o.mid(2);
            else if (o == u"COND")
                o = conditions;
            else if (!o.startsWith(u'-') && !o.startsWith(u'/'))
                o = QDir(folder).filePath(o);
        }
        std::function<void()> handIn;
        // Encoded here in the parent, which leaves only system calls for the child.
        const QByteArray dbPath = QFile::encodeName(db);
        if (handDatabaseIn) {
            handIn = [dbPath] {
                const int fd = ::open(dbPath.constData(), O_RDWR);
                // dup2 gives a descriptor 3 that stays open across exec. If open already returned
                // 3 there is nothing to move, and closing it would undo the hand-over.
                if (fd >= 0 && fd != 3) {
                    ::dup2(fd, 3);
                    ::close(fd);
                }
            };
        }
        const Outcome r = reporthost(QStringList{u"run"_qs, u"VEDRIN4"_qs, u"--db"_qs, db, u"--conditions"_qs, conditions}
                                         + outputs + allRows,
                                     QString(), 0, handIn);
        QVERIFY2(r.exitCode == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
        // The last option and its path are the pair to be named. With two outputs to one file that
        // is the second, --grid-csv, while the reason points back to --data-csv.
        QVERIFY2(r.err.contains(outputs.at(outputs.size() - 2) + u' ' + outputs.last()) && r.err.contains(reason),
                 qPrintable(r.err));
        QVERIFY2(readBytes(db) == dbBytes, "the database is left as it was, byte for byte");
        QCOMPARE(readBytes(conditions), saved);
        QCOMPARE(entries(folder), before);
    }

    // /dev/fd/N names an output only for a descriptor the caller handed in:
    // whichever the program opened itself (the database's among them) is
    // refused before anything runs, and the database stays whole.
    void batch_descriptorNotHandedIn_refused()
    {
        const QString folder = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(QDir().mkpath(folder));
        const QString db = QDir(folder).filePath(u"company.db"_qs);
        QVERIFY(QFile::copy(m_demo, db));
        const QByteArray dbBytes = readBytes(db);
        // The numbers just above the standard streams, where files that the program opens itself
        // usually land.
        for (int fd = 3; fd <= 10; ++fd) {
            // Negative flags mean the number is not open here, and close-on-exec means the child
            // will not receive it; both are worth trying. A descriptor that would be inherited
            // counts as handed in, so it is left out.
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                continue;   // this test's own, which the program is handed
            const QString name = QStringLiteral("/dev/fd/%1").arg(fd);
            const Outcome r = reporthost({u"run"_qs, u"VEDRIN4"_qs, u"--db"_qs, db, u"--data-csv"_qs, name});
            QVERIFY2(r.exitCode == 2, qPrintable(QStringLiteral("%1: exit %2: %3").arg(name).arg(r.exitCode).arg(r.err)));
            QVERIFY2(r.err.contains(u"not one this program was given"_qs), qPrintable(r.err));
            // Checked after each descriptor, so the failure names the one that let the write
            // through.
            QVERIFY2(readBytes(db) == dbBytes, qPrintable(name + u": the database was written into"_qs));
        }
    }

    // No printer installed: printing says so first, then offers the PDF the
    // print window writes, which is whole or not there at all.
    void print_withoutPrinter_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("writable");
        QTest::newRow("preview") << u"preview"_qs << true;
        QTest::newRow("chart") << u"chart"_qs << true;
        QTest::newRow("preview, file size limit") << u"preview"_qs << false;
        QTest::newRow("chart, file size limit") << u"chart"_qs << false;
    }
    void print_withoutPrinter()
    {
        QFETCH(QString, window);
        QFETCH(bool, writable);
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has a printer installed");
        auto h = signIn();
        QVERIFY(h);
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        setAllRows(form);
        // Either PDF, fonts embedded, is far past 4 KiB.
        const auto t = makeTarget(Fault::FileSizeLimit, m_dir.path(), QStringLiteral(".pdf"), 8192);
        // makeTarget puts an older file there. It is removed for the rows that succeed, so that
        // the PDF read later can only come from this print.
        if (writable)
            QFile::remove(t->file);
        // Stays -1 when no print dialog appears, which fails the comparison with 1 below.
        int messagesBeforeDialog = -1;
        QString suggested;
        bool printsToPdf = false;
        std::optional<FileSizeLimit> limit;
        bool printed = false;
        // Entered twice, as in the export test: first with the preview or chart window, whose
        // print call then brings the print dialog to this same handler.
        h->ui->onModal = [&](QDialog *d) {
            if (auto *dialog = qobject_cast<QPrintDialog *>(d)) {
                messagesBeforeDialog = int(h->ui->messages.size());
                printsToPdf = dialog->printer()->outputFormat() == QPrinter::PdfFormat;
                // The person sees it too: the window's printer choice is the PDF file.
                dialog->show();
                const auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
                printsToPdf = printsToPdf && printers && printers->currentText().contains(QLatin1String("PDF"));
                dialog->hide();
                // The suggested name is read before the next line replaces it with the target's.
                suggested = dialog->printer()->outputFileName();
                dialog->printer()->setOutputFileName(t->file);
                // Set only once the dialog is done with, so that the limit meets the PDF and not
                // the preparations.
                if (!writable)
                    limit.emplace(t->fileSizeLimit);
            } else if (auto *preview = qobject_cast<TQRPreview *>(d)) {
                printed = preview->printReport();
            } else if (auto *view = qobject_cast<TfrmOLAPView *>(d)) {
                view->printWithDialog();
            }
        };
        if (window == QLatin1String("preview")) {
            TRPBaseFmt *fmt = form.runReport();
            QVERIFY(fmt && fmt->preparePages({}));
            TQRPreview preview(fmt->QuickRep1, &form);
            // Shown through the session's interaction, so that the handler receives the preview
            // and starts printing from it.
            h->ui->execModal(&preview);
        } else {
            form.actChartClick(nullptr);
        }
        limit.reset();
        // The notice about the missing printer must be the very first message, and the count of 1
        // taken in the dialog shows that it came before the offer.
        QVERIFY2(!h->ui->messages.isEmpty() && h->ui->messages.first().code == QLatin1String(MessageCode::NoPrinter),
                 qPrintable(h->ui->messages.isEmpty() ? u"no message"_qs : h->ui->messages.first().text));
        QCOMPARE(messagesBeforeDialog, 1);
        QVERIFY2(printsToPdf && suggested.endsWith(QLatin1String(".pdf")),
                 qPrintable(u"the print window is set to a PDF file, suggested: "_qs + suggested));
        if (writable) {
            QCOMPARE(h->ui->messages.size(), 1);
            const QByteArray pdf = readBytes(t->file);
            // A PDF begins with its header and ends with %%EOF, so a file cut short lacks the end.
            // Trimming drops the line break after it.
            QVERIFY2(pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF"), "a whole PDF is written");
            // Only the preview reports whether it printed; for the chart the flag stays false
            // throughout.
            if (window == QLatin1String("preview"))
                QVERIFY(printed);
        } else {
            const RecordingInteraction::Message *m = findMessage(*h->ui, MessageCode::OutputNotWritten);
            QVERIFY2(m, qPrintable(h->ui->messages.last().text));
            QVERIFY2(m->text.contains(t->file) && containsAny(m->text, t->reasons), qPrintable(m->text));
            QVERIFY(!printed);
            verifyNothingWritten(*t);
        }
    }

    // The message in both languages, saying what can be done.
    void noPrinterMessage_inBothLanguages()
    {
        // The language is passed explicitly, so neither the environment nor the locale of the
        // machine plays a part.
        const QString zh = MessageCatalogue::text(MessageCode::NoPrinter, {}, MessageCatalogue::Language::Chinese);
        const QString en = MessageCatalogue::text(MessageCode::NoPrinter, {}, MessageCatalogue::Language::English);
        QVERIFY2(zh.contains(QLatin1String("PDF")) && zh.contains(QStringLiteral("打印机")), qPrintable(zh));
        QVERIFY2(en.contains(QLatin1String("PDF")) && en.contains(QLatin1String("printer")), qPrintable(en));
    }

private:
    // Each name serves three purposes: with "--" in front it is the option of the run, it gives
    // the suffix through suffixOf, and it is the key in m_size.
    static QStringList outputs()
    {
        return {u"pdf"_qs, u"data-csv"_qs, u"grid-csv"_qs, u"grid-xlsx"_qs, u"chart-png"_qs, u"chart-svg"_qs};
    }

    // Runs the program to its end with the demo password in its environment. Both tmp and the
    // limit are optional: an empty string and 0 leave them alone.
    Outcome reporthost(const QStringList &args, const QString &tmp = QString(), rlim_t fileSizeLimit = 0,
                       const std::function<void()> &inChild = {}) const
    {
        std::function<void()> limited = inChild;
        // A limit takes the place of inChild and is not combined with it, so a caller passes one
        // or the other.
        if (fileSizeLimit > 0) {
            limited = [fileSizeLimit] {
                // An ignored signal stays ignored across exec, and so does the lowered limit. The
                // program therefore sees a failed write instead of being killed.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            };
        }
        QProcessEnvironment env = reporthostEnvironment(demoPassword, m_dir.path());
        // Lets the program draw its charts and pages without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!tmp.isEmpty())
            env.insert(QStringLiteral("TMPDIR"), tmp);
        return runToEnd(QStringLiteral(RP_REPORTHOST), args, env, limited);
    }

    // Null when signing in fails, with the reason in the log; callers check the result before they
    // use it.
    std::unique_ptr<FormHost> signIn() const
    {
        QString error;
        HostSettings settings;
        // Without the store, conditions saved by an earlier session cannot change which rows the
        // windows show.
        settings.useConditionStore = false;
        auto h = FormHost::signIn(m_demo, QStringLiteral("admin"), settings, &error, demoPassword);
        if (!h)
            qWarning().noquote() << "no host:" << error;
        return h;
    }

    // The same choices as allRows, made in the form's own fields. The sizes measured in batch are
    // then a fair basis for the limits used on the windows.
    static void setAllRows(Toptvedrin4 &form)
    {
        form.edYM01->setText(QStringLiteral("2024/01"));
        form.edYM02->setText(QStringLiteral("2025/12"));
        form.chkShow->setChecked(false);
    }

    QTemporaryDir m_dir;
    QString m_demo;
    // Filled once by initTestCase with the size of each good file. A missing key would give 0,
    // which makeTarget turns into a limit of 1 byte.
    QHash<QString, qint64> m_size;
};

// Builds a full QApplication, which the forms, dialogs and previews opened in this process need.
QTEST_MAIN(TestOutputFaults)
#include "tst_outputfaults.moc"
