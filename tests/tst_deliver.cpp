// Delivery plans: periods reckoned from the day of the run, paths held to
// their folder, and `reporthost deliver` end to end against a mail server
// on loopback: each copy made under its recipient's rights, failures kept to
// their recipient, nothing delivered twice, nothing for others without the
// right, nothing at all on a dry run.

#include "demodb.h"
#include "deliver/plan.h"
#include "deliver/state.h"

#include "support/childprocess.h"
#include "support/pdftext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <csignal>
#include <sys/resource.h>

namespace {

// The demo database is built with this password, and the child processes get it through their
// environment. Users added later copy an existing password hash, so it fits them too.
const QString Password = QStringLiteral("deliver-test");
// Runs both helper scripts, the mail server and the message reader. initTestCase checks that it
// exists, so a machine without it fails there and not in the middle of a mail test.
const QString Python = QStringLiteral("/usr/bin/python3");

// RP_SOURCE_DIR is compiled in, so the scripts are found whatever directory the test is started
// from.
QString support(const char *file)
{
    return QStringLiteral(RP_SOURCE_DIR "/tests/support/") + QLatin1String(file);
}

// A file that cannot be opened gives the same empty result as an empty one. Tests that must tell
// the two apart check for the file or for content on their own.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The loopback mail server of tests/support/smtpsink.py, for one test.
class SmtpSink
{
public:
    // Starts the server and waits until it has told its port. The folder is made first because the
    // port file goes into it. It should be a new one for each server: a port file left from an
    // earlier server would end the wait at once with the wrong number, which is why second servers
    // get "mail-again".
    bool start(const QString &folder, const QStringList &options, QString *error)
    {
        m_folder = folder;
        QDir().mkpath(folder);
        const QString portFile = folder + QStringLiteral("/port");
        m_process.start(Python, QStringList{support("smtpsink.py"), folder, portFile} + options);
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        // The port file is the sign that the server is up. The loop looks for it every 20 ms and
        // gives up after 15 seconds.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(portFile) && waited.elapsed() < 15000 && m_process.state() == QProcess::Running)
            QThread::msleep(20);
        // toInt() gives 0 for a missing, empty or unreadable number, so each of these ends in the
        // one failure branch below.
        port = readAll(portFile).toInt();
        if (port <= 0)
            *error = QStringLiteral("the mail server did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
        return port > 0;
    }
    // Tests that need two servers in turn put the first in an inner block, so that this runs, and
    // the first server is gone, before the next run of the deliverer.
    ~SmtpSink()
    {
        // It ends when its input does.
        m_process.closeWriteChannel();
        // Five seconds to end by itself, then it is killed. The second wait collects the killed
        // process, so that m_process is not destroyed while its child still runs; after a normal
        // end it returns at once.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Sorted by file name, which the tests take for the order of arrival: they match the first
    // message with the plan's first recipient, the second with the second.
    QStringList messages() const
    {
        QStringList found;
        for (const QString &name : QDir(m_folder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
            found << m_folder + u'/' + name;
        return found;
    }
    // 0 until start() has succeeded. The port differs from one server to the next, so a plan can
    // only be written once its server is up.
    int port = 0;

private:
    QString m_folder;
    QProcess m_process;
};

// A message as a mail program reads it (tests/support/mailparts.py).
struct Mail
{
    // "to" is the address in the message's header, envelopeTo below what the server was told in
    // the SMTP dialogue. The mail goes by the envelope, so a test of who received something has to
    // look there.
    QString to, subject, body;
    QStringList envelopeTo, attachments;
    // Where the attachments were unpacked; file() gives the path of one of them by its name.
    QString folder;
    QString file(const QString &name) const { return folder + u'/' + name; }
};

Mail readMail(const QString &eml, const QString &folder)
{
    Mail m;
    m.folder = folder;
    QProcess p;
    p.start(Python, {support("mailparts.py"), eml, folder});
    p.waitForFinished(30000);
    const QJsonObject h = QJsonDocument::fromJson(readAll(folder + QStringLiteral("/headers.json"))).object();
    m.to = h.value(QStringLiteral("to")).toString();
    m.subject = h.value(QStringLiteral("subject")).toString();
    m.body = h.value(QStringLiteral("body")).toString();
    for (const QJsonValue &a : h.value(QStringLiteral("attachments")).toArray())
        m.attachments << a.toString();
    // The envelope is not part of the message. The server keeps it in a JSON file beside it, with
    // the same name but for the ending.
    QString envelope = eml;
    envelope.replace(QStringLiteral(".eml"), QStringLiteral(".json"));
    for (const QJsonValue &t : QJsonDocument::fromJson(readAll(envelope)).object().value(QStringLiteral("to")).toArray())
        m.envelopeTo << t.toString();
    return m;
}

// Whom the messages in a sink's folder went to, in the order taken.
QStringList envelopes(const QStringList &messages)
{
    QStringList to;
    // Taken by value because replace() changes the string in place. A message with several
    // envelope recipients adds several entries, so the list can be longer than the number of
    // messages.
    for (QString m : messages)
        for (const QJsonValue &t : QJsonDocument::fromJson(readAll(m.replace(QStringLiteral(".eml"), QStringLiteral(".json"))))
                                       .object()
                                       .value(QStringLiteral("to"))
                                       .toArray())
            to << t.toString();
    return to;
}

// Padded to three digits: 7 gives r007 and 100 gives r100. The pattern in
// deliver_mailServerDownHalfWay counts on exactly three.
QString recipientName(int i)
{
    return QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The salesperson codes of a CSV or a sheet's cells, in their order.
QStringList codes(const QString &text)
{
    QStringList found;
    // A code counts only as a whole cell: a tab, comma or quote must follow it, and one of these
    // or the start of the text must precede it. What follows is only looked at, not consumed, so
    // in "S001,S002," the comma after S001 can still introduce S002. A line break is not among the
    // delimiters, so an unquoted code right after one is not found.
    static const QRegularExpression code(QStringLiteral("(?:^|[\\t,\"])(S\\d{3})(?=[\\t,\"])"));
    for (auto it = code.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

// The figure of each salesperson in a --data-csv file (KEA006,DBA002,KEA025A).
QMap<QString, double> figures(const QByteArray &csv)
{
    // Rows of the same salesperson are added up: S001,D01,12.50 and S001,D02,7.50 give S001 the
    // figure 20. Only the first and the last cell are used, so a comma inside a quoted cell
    // between them does no harm.
    QMap<QString, double> by;
    const QStringList lines = QString::fromUtf8(csv).split(u'\n', Qt::SkipEmptyParts);
    // Starts at 1 to pass over the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringList cells = lines.at(i).trimmed().split(u',');
        by[cells.first().remove(u'"')] += cells.last().remove(u'"').toDouble();
    }
    return by;
}

} // namespace

// One database, built in initTestCase, serves the whole run, while init() gives each test, and
// each data row of a test, an empty folder of its own. Plan, state file, output and received mail
// lie in that folder, so no row sees what another delivered. The program under test runs as a
// child process through deliver(); only the period, path, plan and state tests call its classes
// directly. A test that changes users in the shared database has to undo it.
class TestDeliver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The company database, shared by the tests and passed to the program with --db.
    QString m_db;
    // Replaced by init() before each test; replacing it deletes the folder of the one before.
    std::unique_ptr<QTemporaryDir> m_case;

    QString casePath(const QString &name) const { return m_case->filePath(name); }

    // The least a plan needs to send to the loopback server. "none" is accepted only because the
    // server is on this machine; planRefused has the row that refuses it elsewhere. The STARTTLS
    // test takes this object and overwrites its security entry.
    QJsonObject mail(int port) const
    {
        return {{QStringLiteral("server"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("port"), port},
                {QStringLiteral("security"), QStringLiteral("none")},
                {QStringLiteral("from"), QStringLiteral("reports@example.com")}};
    }
    // The job most tests start from. With the usual day, 2026-01-01, its period is 202512. It
    // names no path pattern, so files land under the default one, as
    // out/clerk/ranking-202512-all.pdf. The folder is relative and is taken from the plan's own
    // folder, which is the case folder. Tests change single entries with insert(), which replaces
    // an entry that is already there.
    static QJsonObject rankingJob(const QString &name, const QStringList &outputs, const QJsonArray &recipients)
    {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("report"), QStringLiteral(RP_VEDRIN4_MODULE)},
                {QStringLiteral("period"), QStringLiteral("last month")},
                {QStringLiteral("conditions"), QJsonObject{{QStringLiteral("rgOrder.itemindex"), 0}}},
                {QStringLiteral("outputs"), QJsonArray::fromStringList(outputs)},
                {QStringLiteral("folder"), QStringLiteral("out")},
                {QStringLiteral("recipients"), recipients}};
    }
    // A recipient with an address gets mail as well as the file in the folder. Tests that want
    // files only put the bare user name into the array, and then the plan needs no mail server.
    static QJsonObject to(const QString &user)
    {
        return {{QStringLiteral("user"), user}, {QStringLiteral("mail"), user + QStringLiteral("@example.com")}};
    }
    // Writes the plan into the case's folder; the arguments that run it.
    QStringList writePlan(const QJsonObject &plan, const QStringList &options = {}) const
    {
        // The name is the same for each run within a test, so a second run finds the state file
        // the first one left beside it. The repeat, failure and kill tests depend on that, even
        // though they write the plan again with another port.
        QFile f(casePath(QStringLiteral("plan.json")));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QJsonDocument(plan).toJson());
        // The plan is flushed and closed when f goes out of scope on return, thus before the
        // caller starts the program with these arguments.
        return QStringList{QStringLiteral("deliver"), f.fileName(), QStringLiteral("--db"), m_db} + options;
    }
    QProcessEnvironment deliverEnvironment(const QString &today = QStringLiteral("2026-01-01"),
                                           const QString &smtpPassword = QString()) const
    {
        QProcessEnvironment env = reporthostEnvironment(Password, casePath(QStringLiteral("private")));
        // Stands in for the clock, so that "last month" means the same month whenever the tests
        // run.
        env.insert(QStringLiteral("REPORTHOST_DELIVER_TODAY"), today);
        // Removed before it is perhaps set, so that a password already in the base environment
        // cannot sign in where a test means to have none.
        env.remove(QStringLiteral("REPORTHOST_SMTP_PASSWORD"));
        if (!smtpPassword.isEmpty())
            env.insert(QStringLiteral("REPORTHOST_SMTP_PASSWORD"), smtpPassword);
        return env;
    }
    // Writes the plan into the case's folder and runs it.
    Outcome deliver(const QJsonObject &plan, const QStringList &options = {},
                    const QString &today = QStringLiteral("2026-01-01"), const QString &smtpPassword = QString(),
                    const std::function<void()> &inChild = {}) const
    {
        // Waits for the program to end. inChild is handed on to runToEnd(); deliver_diskRefuses
        // uses it to put a file size limit on the deliverer alone and not on the test itself.
        return runToEnd(QStringLiteral(RP_REPORTHOST), writePlan(plan, options), deliverEnvironment(today, smtpPassword),
                        inChild);
    }
    // What the state file says was delivered, as "job user copy destination".
    QStringList stateEntries() const
    {
        // Reads the state file only, not its journal, so a delivery shows here once the program
        // has written it into the file. The order of the file is kept, and a test compares it with
        // the order of the recipients. Without a state file the list is empty.
        QStringList found;
        const QJsonObject state = QJsonDocument::fromJson(readAll(casePath(QStringLiteral("plan.json.state")))).object();
        for (const QJsonValue &v : state.value(QStringLiteral("delivered")).toArray()) {
            const QJsonObject o = v.toObject();
            found << QStringList{o.value(QStringLiteral("job")).toString(), o.value(QStringLiteral("user")).toString(),
                                 o.value(QStringLiteral("copy")).toString(), o.value(QStringLiteral("to")).toString()}
                         .join(u' ');
        }
        return found;
    }
    // Statements on the company database, for a test that changes its users.
    bool execute(const QStringList &statements) const
    {
        bool ok = true;
        {
            // A named connection, apart from the default one. The block around it matters: db and
            // the queries must be gone before removeDatabase(), or Qt warns that the connection is
            // still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_deliver"));
            db.setDatabaseName(m_db);
            ok = db.open();
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                // After the first failure the remaining statements are skipped. There is no
                // transaction, so those that ran before it stay in effect.
                if (ok && !q.exec(sql)) {
                    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                    ok = false;
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tst_deliver"));
        return ok;
    }
    // The first count of the users made by initTestCase, r001 onwards. It made a hundred, so count
    // must not go beyond 100.
    static QJsonArray recipients(int count)
    {
        QJsonArray r;
        for (int i = 1; i <= count; ++i)
            r.append(to(recipientName(i)));
        return r;
    }
    // What `reporthost run` gives the user for the same conditions.
    QByteArray runAs(const QString &user, const QString &option, const QStringList &sets) const
    {
        // User and option are part of the name, so results for two users or two formats do not
        // overwrite each other. A repeat for the same user and format does, which is why callers
        // keep the bytes and not the path.
        const QString file = casePath(QStringLiteral("run-%1%2").arg(user, option));
        QStringList args{QStringLiteral("run"), QStringLiteral(RP_VEDRIN4_MODULE), QStringLiteral("--db"), m_db,
                         QStringLiteral("--user"), user, option, file};
        for (const QString &s : sets)
            args << QStringLiteral("--set") << s;
        const Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST), args,
                                   reporthostEnvironment(Password, casePath(QStringLiteral("private"))));
        // A failed run gives its error text in place of the data, so the caller's comparison fails
        // and shows the reason.
        return o.exitCode == 0 ? readAll(file) : QByteArray("run failed: " + o.err.toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo::exists(Python), "python3 with aiosmtpd and openpyxl (packages.txt)");
        m_db = m_dir.filePath(QStringLiteral("company.db"));
        DemoOptions options;
        options.salesLines = 3000;
        options.seed = 11;
        // The last month of sales is the one "last month" gives on 2026-01-01, so the usual plan
        // finds data.
        options.endYearMonth = 202512;
        options.password = Password;
        options.passwordIterations = 1000;
        QString error;
        QVERIFY2(createDemoSqliteFile(m_db, options, &error), qPrintable(error));
        // A hundred recipients more, odd ones seeing the clerk's two
        // departments, even ones all.
        QStringList users;
        // r001 is made like the clerk, r002 like the admin, and so on in turn, so a plan for many
        // recipients mixes restricted and unrestricted rights.
        for (int i = 1; i <= 100; ++i) {
            const QString like = i % 2 ? QStringLiteral("clerk") : QStringLiteral("admin");
            // The model user's row is copied under the new id, password hash included, and then
            // that user's rights. Both are needed: the SYSUSER row makes the user known, the
            // SYSRIGHT rows hold the limits on what the user sees.
            users << QStringLiteral("insert into SYSUSER select '%1', USERNAME, PERMFLAGS, ALLRIGHTS, PWHASH from SYSUSER "
                                    "where USERID = '%2'")
                         .arg(recipientName(i), like)
                  << QStringLiteral("insert into SYSRIGHT select '%1', TABLENAME, FIELDNAME, RIGHTVALUE from SYSRIGHT "
                                    "where USERID = '%2'")
                         .arg(recipientName(i), like);
        }
        QVERIFY(execute(users));
    }
    // QtTest calls this before each data row too, not just once for each test function.
    void init()
    {
        m_case = std::make_unique<QTemporaryDir>();
        QVERIFY(m_case->isValid());
    }

    // The day is a column of the table, so month ends and the turn of the year can be tried on any
    // date. Rows with no expected range are those where resolve() must give nothing.
    void periods_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        const QDate newYear(2026, 1, 1);
        QTest::newRow("last month, first day of the year") << "last month" << newYear << "202512" << "202512";
        // February has no 31st: going back a month must go by the month and not keep the day, or
        // it could end in March again.
        QTest::newRow("last month, last day of March") << "last month" << QDate(2026, 3, 31) << "202602" << "202602";
        QTest::newRow("this month so far, its first day") << "this month so far" << newYear << "202601" << "202601";
        // 15 January lies in the first quarter, so the one before it is October to December of the
        // year before. The two rows that follow take both sides of a quarter's edge: 31 March
        // still gives that same quarter, 1 April already gives January to March.
        QTest::newRow("previous quarter, new year") << "previous quarter" << QDate(2026, 1, 15) << "202510" << "202512";
        QTest::newRow("previous quarter, first of April") << "previous quarter" << QDate(2026, 4, 1) << "202601" << "202603";
        QTest::newRow("previous quarter, last of March") << "previous quarter" << QDate(2026, 3, 31) << "202510" << "202512";
        QTest::newRow("this year so far, first day") << "this year so far" << newYear << "202601" << "202601";
        QTest::newRow("this year so far, December") << "this year so far" << QDate(2025, 12, 31) << "202501" << "202512";
        QTest::newRow("same month last year") << "same month last year" << newYear << "202501" << "202501";
        // 2023 has no 29 February, yet the answer has to be its February.
        QTest::newRow("same month last year, leap day") << "same month last year" << QDate(2024, 2, 29) << "202302" << "202302";
        QTest::newRow("fixed range") << "2025/03-2025/05" << newYear << "202503" << "202505";
        QTest::newRow("fixed month") << "2025/03" << newYear << "202503" << "202503";
        QTest::newRow("unknown phrase") << "last week" << newYear << "" << "";
        QTest::newRow("no such month") << "2025/13" << newYear << "" << "";
        // Both months exist, but the end lies before the start. Such a range is refused and not
        // turned round.
        QTest::newRow("range backwards") << "2025/05-2025/03" << newYear << "" << "";
    }
    void periods()
    {
        QFETCH(QString, phrase);
        QFETCH(QDate, day);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const auto range = RelativePeriod::resolve(phrase, day);
        // Whether there is a range at all is settled first; only then is it dereferenced.
        QCOMPARE(range.has_value(), !from.isEmpty());
        if (range)
            QCOMPARE(*range, (RelativePeriod::Range{from, to}));
    }

    // Two kinds of rows. What comes from a value, such as the user name, is altered until it fits
    // into a single part of the path; what is wrong in the pattern itself is refused.
    void paths_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("path");   // under the folder; empty: refused
        QTest::newRow("placeholders") << "{user}/{job}-{period}-{split}.{ext}" << "clerk" << "clerk/ranking-202512-all.pdf";
        // The first dot becomes an underscore, so the value makes a folder called "_." and not a
        // step up to the parent.
        QTest::newRow("a value of dots") << "{user}/x.{ext}" << ".." << "_./x.pdf";
        // Each of the three slashes becomes an underscore, which leaves one long file name
        // directly in the folder. Dots within a longer name have no special meaning and stay.
        QTest::newRow("a value with separators") << "{user}.{ext}" << "../../etc/passwd" << ".._.._etc_passwd.pdf";
        QTest::newRow("a parent part") << "../{user}.{ext}" << "clerk" << "";
        // Goes down one level and up two, so it ends above the folder although it does not begin
        // with a parent part.
        QTest::newRow("a parent part inside") << "a/../../{user}.{ext}" << "clerk" << "";
        QTest::newRow("absolute") << "/etc/{user}.{ext}" << "clerk" << "";
        QTest::newRow("home") << "~/{user}.{ext}" << "clerk" << "";
        // Drive letters and backslashes are refused here too, where the system would take them for
        // ordinary characters of a name.
        QTest::newRow("a drive") << "C:\\{user}.{ext}" << "clerk" << "";
        QTest::newRow("backslash parent") << "..\\{user}.{ext}" << "clerk" << "";
        QTest::newRow("unknown placeholder") << "{password}.{ext}" << "clerk" << "";
    }
    void paths()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, user);
        QFETCH(QString, path);
        const QString folder = m_case->path();
        QString error;
        const auto full = DeliveryPath::expand(folder, pattern,
                                               {{QStringLiteral("user"), user}, {QStringLiteral("job"), QStringLiteral("ranking")},
                                                {QStringLiteral("period"), QStringLiteral("202512")},
                                                {QStringLiteral("split"), QStringLiteral("all")},
                                                {QStringLiteral("ext"), QStringLiteral("pdf")}},
                                               &error);
        // On a mismatch this shows whichever there is: the path that should have been refused, or
        // the error that should not have come.
        QVERIFY2(full.has_value() == !path.isEmpty(), qPrintable(full.value_or(error)));
        if (full)
            QCOMPARE(*full, QDir(folder).absolutePath() + u'/' + path);
    }

    // Plans refused as they are read, before anything runs.
    void planRefused_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("says");
        // The %1 at the end takes the entries in which the rows differ. It stands after a comma,
        // so each row has to supply at least one entry.
        const QString job = QStringLiteral(R"({"name": "r", "report": "VEDRIN4", "outputs": ["pdf"], "folder": "out", %1})");
        // The mail fragment brings its own trailing comma, so a plan without mail is still valid
        // JSON. The rows are written as text and not built from objects, because parse() has to
        // see them as they would stand in a file.
        const auto plan = [&](const QString &mail, const QString &rest) {
            return QStringLiteral(R"({%1"jobs": [%2]})").arg(mail, job.arg(rest));
        };
        // A bare user name has no address, so this recipient on its own gives no reason to refuse
        // a plan without a mail server.
        const QString recipients = QStringLiteral(R"("recipients": ["admin"])");
        QTest::newRow("mail in the clear off this machine")
            << plan(R"("mail": {"server": "mail.example.com", "security": "none", "from": "a@example.com"}, )", recipients)
            << "only for a server on this machine";
        // The server is on this machine, so mail without encryption would be accepted; it is the
        // "user" entry, and the password that goes with it, that makes the plan fail.
        QTest::newRow("a password in the clear")
            << plan(R"("mail": {"server": "localhost", "security": "none", "from": "a@example.com", "user": "u"}, )",
                    recipients)
            << "needs tls or starttls";
        // In the raw string \r\n stays as written, and the JSON parser turns it into a real line
        // break. Put into a header as it is, the address would add a Bcc line to the message.
        QTest::newRow("a header in an address")
            << plan(R"("mail": {"server": "localhost", "security": "none", "from": "a@example.com"}, )",
                    R"("recipients": [{"user": "admin", "mail": "a@example.com\r\nBcc: b@example.com"}])")
            << "no address";
        QTest::newRow("mail without a server")
            << plan("", R"("recipients": [{"user": "admin", "mail": "a@example.com"}])") << "no \"mail\" server";
        QTest::newRow("a path out of the folder") << plan("", recipients + R"(, "path": "../{user}.{ext}")") << "leaves the folder";
        // Both recipients' copies would be written to ranking.pdf, the second over the first.
        QTest::newRow("copies on one name")
            << plan("", R"("recipients": ["admin", "clerk"], "path": "ranking.{ext}")") << "needs {user}";
        // {user} tells recipients apart but not the several copies of one recipient, so a split
        // job has to have {split} in its pattern as well.
        QTest::newRow("a split on one name")
            << plan("", recipients + R"(, "split": "salesperson", "path": "{user}.{ext}")") << "needs {split}";
        QTest::newRow("unknown period") << plan("", recipients + R"(, "period": "last fortnight")") << "is none of";
        QTest::newRow("unknown output") << plan("", R"("recipients": ["admin"], "outputs": ["doc"])") << "";
    }
    void planRefused()
    {
        QFETCH(QString, json);
        QFETCH(QString, says);
        QString error;
        // parse() alone has to refuse the plan; no program is started and no database opened.
        QVERIFY2(!DeliveryPlan::parse(json.toUtf8(), m_case->path(), &error), qPrintable(json));
        QVERIFY2(error.contains(says), qPrintable(error));
    }

    // Each recipient's mail holds the copies made under that recipient's
    // rights: what `run` gives that user, in the workbook, the CSV and the
    // PDF alike; the same files are in the folder.
    void deliver_eachCopyUnderItsRecipientsRights()
    {
        SmtpSink sink;
        QString error;
        // The server comes first because the plan has to name its port.
        QVERIFY2(sink.start(casePath(QStringLiteral("mail")), {}, &error), qPrintable(error));
        QJsonObject job = rankingJob(QStringLiteral("ranking"), {QStringLiteral("pdf"), QStringLiteral("xlsx"), QStringLiteral("csv")},
                                     QJsonArray{to(QStringLiteral("admin")), to(QStringLiteral("clerk"))});
        // Long enough for several encoded words.
        const QString subject = QStringLiteral("月度销售排名：业务员按本币金额排名，上月全部部门的汇总与明细 — ranking");
        job.insert(QStringLiteral("subject"), subject);
        const Outcome o = deliver({{QStringLiteral("mail"), mail(sink.port)}, {QStringLiteral("jobs"), QJsonArray{job}}});
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        QVERIFY2(o.out.contains(QLatin1String("ranking admin: delivered")) && o.out.contains(QLatin1String("ranking clerk: delivered")),
                 qPrintable(o.out));

        const QStringList messages = sink.messages();
        QCOMPARE(messages.size(), 2);
        QList<QByteArray> csvs;
        // The messages are expected in the order of the recipients in the plan, the admin's first.
        for (int i = 0; i < 2; ++i) {
            const QString user = i == 0 ? QStringLiteral("admin") : QStringLiteral("clerk");
            const Mail m = readMail(messages.at(i), casePath(QStringLiteral("parts-") + user));
            QCOMPARE(m.envelopeTo, QStringList{user + QStringLiteral("@example.com")});
            QCOMPARE(m.to, user + QStringLiteral("@example.com"));
            // The subject is too long for one encoded word, so this also shows that the pieces
            // join again without a lost or broken character.
            QCOMPARE(m.subject, subject);
            // The period was last month on New Year's Day.
            QVERIFY2(m.body.contains(QLatin1String("2025/12 ~ 2025/12")), qPrintable(m.body));
            // The attachments come in the order of the job's outputs and bear the same names as
            // the files in the folder.
            QCOMPARE(m.attachments, (QStringList{QStringLiteral("ranking-202512-all.pdf"), QStringLiteral("ranking-202512-all.xlsx"),
                                                 QStringLiteral("ranking-202512-all.csv")}));

            // The job's conditions as `run` takes them. Its period, "last month", has to end up in
            // the two month fields in the form 2025/12.
            const QStringList sets{QStringLiteral("rgOrder.itemindex=0"), QStringLiteral("edYM01.Text=2025/12"),
                                   QStringLiteral("edYM02.Text=2025/12")};
            const QByteArray csv = readAll(m.file(QStringLiteral("ranking-202512-all.csv")));
            // Compared byte for byte, so a difference in a single row, in the order or in the
            // format shows.
            QCOMPARE(csv, runAs(user, QStringLiteral("--grid-csv"), sets));
            QCOMPARE(readAll(casePath(QStringLiteral("out/%1/ranking-202512-all.csv").arg(user))), csv);
            const QStringList people = codes(QString::fromUtf8(csv));
            // Keeps the checks that follow from passing on an empty report, where there would be
            // no codes to look for.
            QVERIFY2(people.size() >= 5, csv.constData());
            // The script leaves the cells of the workbook as tab-separated text beside it.
            // Comparing the lists checks the order of the salespeople too, not just who is there.
            QCOMPARE(codes(QString::fromUtf8(readAll(m.file(QStringLiteral("ranking-202512-all.xlsx.tsv"))))), people);
            QString pdfError;
            QStringList words;
            for (const PdfPage &page : pdfPages(m.file(QStringLiteral("ranking-202512-all.pdf")), &pdfError))
                words << page.texts();
            QVERIFY2(pdfError.isEmpty(), qPrintable(pdfError));
            // contains() on the list looks for a text item that is exactly the code, not one that
            // has it somewhere inside.
            for (const QString &p : people)
                QVERIFY2(words.contains(p), qPrintable(p + QStringLiteral(" not in the PDF of ") + user));
            csvs << csv;
        }
        // The clerk sees two departments: not the admin's figures.
        QVERIFY(csvs.at(0) != csvs.at(1));
    }

    // A split by department: a copy for each department the recipient may
    // see, together making the recipient's whole report; an unrestricted
    // user's copy of a department is the clerk's.
    void deliver_splitByDepartment_addsUpToTheWhole()
    {
        QJsonObject whole = rankingJob(QStringLiteral("whole"), {QStringLiteral("data-csv")}, QJsonArray{QStringLiteral("clerk")});
        QJsonObject depts = rankingJob(QStringLiteral("depts"), {QStringLiteral("data-csv")},
                                       QJsonArray{QStringLiteral("clerk"), QStringLiteral("admin")});
        // Both jobs get the same conditions, in place of those from rankingJob, so that the parts
        // can be added up and compared with the whole.
        const QJsonObject everyone{{QStringLiteral("rgOrder.itemindex"), 0}, {QStringLiteral("chkShow.checked"), false}};
        whole.insert(QStringLiteral("conditions"), everyone);
        depts.insert(QStringLiteral("conditions"), everyone);
        // D03 is named although the clerk may not see it. That copy is left out with a line saying
        // so and does not count as a failure: the exit code stays 0.
        depts.insert(QStringLiteral("split"), QJsonObject{{QStringLiteral("by"), QStringLiteral("department")},
                                                          {QStringLiteral("values"), QJsonArray{QStringLiteral("D01"), QStringLiteral("D02"),
                                                                                                QStringLiteral("D03")}}});
        const Outcome o = deliver({{QStringLiteral("jobs"), QJsonArray{whole, depts}}});
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        QVERIFY2(o.out.contains(QLatin1String("department D03 not among the user's")), qPrintable(o.out));
        // The name holds job and split, parted by a space: "depts D01" for the clerk reads
        // out/clerk/depts-202512-D01.data.csv.
        const auto file = [&](const QString &user, const QString &name) {
            return readAll(casePath(QStringLiteral("out/%1/%2-202512-%3.data.csv").arg(user, name.section(u' ', 0, 0),
                                                                                       name.section(u' ', 1, 1))));
        };
        QVERIFY(!QFile::exists(casePath(QStringLiteral("out/clerk/depts-202512-D03.data.csv"))));
        QVERIFY(QFile::exists(casePath(QStringLiteral("out/admin/depts-202512-D03.data.csv"))));
        const QMap<QString, double> all = figures(file(QStringLiteral("clerk"), QStringLiteral("whole all")));
        const QMap<QString, double> d1 = figures(file(QStringLiteral("clerk"), QStringLiteral("depts D01")));
        const QMap<QString, double> d2 = figures(file(QStringLiteral("clerk"), QStringLiteral("depts D02")));
        QVERIFY(!all.isEmpty() && !d1.isEmpty() && !d2.isEmpty());
        // If the split were ignored, a department's copy would be the whole report, and this would
        // catch it by name before the sums are looked at.
        QVERIFY(d1 != all && d2 != all);
        // A salesperson with no sales in a department is missing from its map, and value() then
        // counts 0. The tolerance takes up the rounding of adding doubles.
        for (auto it = all.begin(); it != all.end(); ++it)
            QVERIFY2(qAbs(d1.value(it.key()) + d2.value(it.key()) - it.value()) < 0.005, qPrintable(it.key()));
        // For one department both users have the same rights to the data, so the two files must be
        // the same bytes.
        QCOMPARE(file(QStringLiteral("admin"), QStringLiteral("depts D01")), file(QStringLiteral("clerk"), QStringLiteral("depts D01")));
    }

    // A run repeated (after a crash, a timer firing twice) delivers nothing
    // again; --force does.
    void deliver_repeated_sendsNothingTwice()
    {
        SmtpSink sink;
        QString error;
        QVERIFY2(sink.start(casePath(QStringLiteral("mail")), {}, &error), qPrintable(error));
        const QJsonObject plan{{QStringLiteral("mail"), mail(sink.port)},
                               {QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("ranking"), {QStringLiteral("pdf")},
                                                                              QJsonArray{to(QStringLiteral("admin")), to(QStringLiteral("clerk"))})}}};
        Outcome o = deliver(plan);
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        QCOMPARE(sink.messages().size(), 2);
        const QString pdf = casePath(QStringLiteral("out/clerk/ranking-202512-all.pdf"));
        // Kept to show that the second run does not write the file again, which its content alone
        // would not reveal.
        const QDateTime written = QFileInfo(pdf).lastModified();

        o = deliver(plan);
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        // One line for each of the two recipients. Exit code 0 goes with it: having nothing to do
        // is no failure.
        QCOMPARE(o.out.count(QLatin1String("nothing due")), 2);
        QCOMPARE(sink.messages().size(), 2);
        QCOMPARE(QFileInfo(pdf).lastModified(), written);
        // Another month is due again.
        o = deliver(plan, {}, QStringLiteral("2026-02-01"));
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        // On 1 February "last month" is 202601. The period is part of what the state remembers, so
        // both recipients are due and two more messages arrive.
        QCOMPARE(sink.messages().size(), 4);

        // Runs for 2026-01-01 again, whose deliveries are noted, so the two messages that bring
        // the count to six come from --force alone.
        o = deliver(plan, {QStringLiteral("--force")});
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        QCOMPARE(sink.messages().size(), 6);
    }

    // One recipient's failure stops no other, is said in its line and in
    // the exit code, and is delivered by the next run once its cause is gone.
    void deliver_failure_keptToItsRecipient_data()
    {
        QTest::addColumn<QStringList>("sink");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QStringList>("users");
        // 7 means that something was delivered and something was not, 8 that nothing was
        // delivered.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("messages");
        const QStringList pdf{QStringLiteral("pdf")};
        // The recipient who fails comes first, so the admin's delivery shows that the run went on
        // after the failure. The test relies on this order and takes the first user for the
        // failing one.
        const QStringList clerkFirst{QStringLiteral("clerk"), QStringLiteral("admin")};
        QTest::newRow("the server refuses the address")
            << QStringList{QStringLiteral("--refuse"), QStringLiteral("clerk@example.com")} << pdf << clerkFirst << 7 << "550" << 1;
        QTest::newRow("the connection drops half-way")
            << QStringList{QStringLiteral("--drop"), QStringLiteral("clerk@example.com")} << pdf << clerkFirst << 7 << "mail to clerk@example.com" << 1;
        // The viewer may not see the grid, so gets no workbook.
        QTest::newRow("no right to the workbook")
            << QStringList() << QStringList{QStringLiteral("xlsx")} << QStringList{QStringLiteral("viewer"), QStringLiteral("admin")} << 7
            << "no right to the output asked for" << 1;
        QTest::newRow("nobody delivered")
            << QStringList() << QStringList{QStringLiteral("xlsx")} << QStringList{QStringLiteral("viewer")} << 8
            << "no right to the output asked for" << 0;
        QTest::newRow("an unknown user")
            << QStringList() << pdf << QStringList{QStringLiteral("nosuchuser"), QStringLiteral("admin")} << 7 << "unknown user" << 1;
    }
    void deliver_failure_keptToItsRecipient()
    {
        QFETCH(QStringList, sink);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, users);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QFETCH(int, messages);
        QJsonArray recipients;
        for (const QString &u : users)
            recipients.append(to(u));
        const QString failing = users.first();
        QStringList sent;
        {
            SmtpSink server;
            QString error;
            QVERIFY2(server.start(casePath(QStringLiteral("mail")), sink, &error), qPrintable(error));
            const Outcome o = deliver({{QStringLiteral("mail"), mail(server.port)},
                                       {QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("ranking"), outputs, recipients)}}});
            QVERIFY2(o.exitCode == exitCode, qPrintable(o.told()));
            // Takes what follows "ranking clerk: " up to the end of that line, so the reason has
            // to stand in the failing recipient's own line and not just somewhere in the output.
            const QString line = o.out.section(QStringLiteral("ranking %1: ").arg(failing), 1).section(u'\n', 0, 0);
            // The mail failed; the folder may have its copy.
            QVERIFY2((line.startsWith(QLatin1String("not delivered")) || line.startsWith(QLatin1String("partly delivered")))
                         && line.contains(says),
                     qPrintable(o.out));
            if (users.size() > 1)
                QVERIFY2(o.out.contains(QLatin1String("ranking admin: delivered")), qPrintable(o.out));
            sent = server.messages();
            QCOMPARE(sent.size(), messages);
            for (const QString &m : sent)
                QCOMPARE(readMail(m, m + QStringLiteral(".parts")).envelopeTo, QStringList{QStringLiteral("admin@example.com")});
        }
        // Only the rows with a misbehaving server have a cause that a new server removes. A
        // missing right or an unknown user would fail again.
        if (!sink.isEmpty()) {
            // The server takes the clerk's now: only that one is sent.
            SmtpSink server;
            QString error;
            QVERIFY2(server.start(casePath(QStringLiteral("mail-again")), {}, &error), qPrintable(error));
            const Outcome o = deliver({{QStringLiteral("mail"), mail(server.port)},
                                       {QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("ranking"), outputs, recipients)}}});
            QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
            // The admin's mail was noted by the first run and is not due, although the plan now
            // names another port: the server is not part of what identifies a delivery.
            QCOMPARE(server.messages().size(), 1);
            QCOMPARE(readMail(server.messages().first(), casePath(QStringLiteral("again"))).envelopeTo,
                     QStringList{QStringLiteral("clerk@example.com")});
        }
    }

    // The journal a crash leaves beside the state file: its whole lines
    // are deliveries, a cut-off last line none, and what is noted after it
    // starts a line of its own; a damaged line inside refuses the state.
    void state_journalAfterACrash_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QStringList>("delivered");   // empty: refused
        // The fields from job to period are those key() is built from in the test below; the time
        // in "at" is not part of the key.
        const QByteArray a = R"({"job":"j","user":"a","copy":"all","to":"folder","period":"202512","at":"2026-01-01T00:00:00Z"})";
        const QByteArray b = R"({"job":"j","user":"b","copy":"all","to":"folder","period":"202512","at":"2026-01-01T00:00:00Z"})";
        const QByteArray whole = R"({"delivered": [)" + a + "]}";
        QTest::newRow("the file and its journal") << whole << b + '\n' << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("a journal alone") << QByteArray() << a + '\n' + b + '\n' << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // The cut falls inside the JSON of b and there is no line end after it, as when a write
        // was broken off. Only a, which stands on a whole line, counts.
        QTest::newRow("a cut-off last line") << QByteArray() << a + '\n' + b.left(40) << QStringList{QStringLiteral("a")};
        // The second line is broken but ended, and another whole line follows it. That cannot be a
        // write cut short at the end, so the state is refused and the line is not skipped:
        // skipping it might forget a delivery and send it twice.
        QTest::newRow("a damaged line inside") << QByteArray() << a + "\n{\"job\": \n" + b + '\n' << QStringList();
    }
    void state_journalAfterACrash()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, journal);
        QFETCH(QStringList, delivered);
        const QString name = casePath(QStringLiteral("plan.state"));
        const auto put = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        // A row without state file contents leaves the file out altogether, and load() must then
        // manage with the journal alone.
        if (!file.isEmpty())
            QVERIFY(put(name, file));
        QVERIFY(put(name + QStringLiteral(".journal"), journal));
        const auto key = [](const QString &user) {
            return DeliveryState::key(QStringLiteral("j"), user, QStringLiteral("all"), QStringLiteral("folder"),
                                      QStringLiteral("202512"));
        };
        DeliveryState state(name);
        QString error;
        // load() may fail only in the row that expects no deliveries.
        QCOMPARE(state.load(&error), !delivered.isEmpty());
        if (delivered.isEmpty()) {
            QVERIFY2(error.contains(QLatin1String("damaged at line 2")), qPrintable(error));
            return;
        }
        for (const QString &u : {QStringLiteral("a"), QStringLiteral("b")})
            QCOMPARE(state.contains(key(u)), delivered.contains(u));
        // A delivery noted now, then the state read anew as the next run reads it.
        QVERIFY2(state.note({key(QStringLiteral("c"))}, QDateTime::currentDateTimeUtc(), &error), qPrintable(error));
        // A second object reads the files from disk, so that what the first holds in memory cannot
        // hide a badly written journal. After the cut-off line this is the critical case: a record
        // for c added straight to the fragment would be lost with it.
        DeliveryState again(name);
        QVERIFY2(again.load(&error), qPrintable(error));
        for (const QString &u : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            QCOMPARE(again.contains(key(u)), delivered.contains(u) || u == QLatin1String("c"));
        // Saving takes the journal's deliveries into the state file; the journal has then done its
        // work and must be gone.
        QVERIFY2(again.save(&error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(name + QStringLiteral(".journal")));
    }

    // The mail server going down after k of 100 messages: those k are
    // delivered and noted, the rest said not delivered, and the next run
    // sends exactly the rest.
    void deliver_mailServerDownHalfWay_data()
    {
        QTest::addColumn<int>("taken");
        QTest::newRow("after 37 of 100") << 37;
        QTest::newRow("from the first") << 0;
    }
    void deliver_mailServerDownHalfWay()
    {
        QFETCH(int, taken);
        // As many as initTestCase made recipients.
        constexpr int count = 100;
        QJsonObject job = rankingJob(QStringLiteral("ranking"), {QStringLiteral("csv")}, recipients(count));
        // Leaves mail as the only destination, so a recipient has exactly one delivery and the
        // counts in the summary are those of the messages.
        job.remove(QStringLiteral("folder"));
        QStringList all;
        for (int i = 1; i <= count; ++i)
            all << recipientName(i) + QStringLiteral("@example.com");
        {
            SmtpSink sink;
            QString error;
            QVERIFY2(sink.start(casePath(QStringLiteral("mail")), {QStringLiteral("--fail-after"), QString::number(taken)}, &error),
                     qPrintable(error));
            const Outcome o = deliver({{QStringLiteral("mail"), mail(sink.port)}, {QStringLiteral("jobs"), QJsonArray{job}}});
            // With 37 taken some were delivered, which gives 7; with 0 taken nothing was, which
            // gives 8.
            QVERIFY2(o.exitCode == (taken ? 7 : 8), qPrintable(o.told()));
            QVERIFY2(o.out.contains(QStringLiteral("%1 delivered, %2 not delivered").arg(taken).arg(count - taken)), qPrintable(o.out));
            // The first refused says the server's 421; the others find no server.
            QCOMPARE(o.out.count(QRegularExpression(QStringLiteral("ranking (r\\d{3}): not delivered: .*mail to \\1@example.com: "))),
                     count - taken);
            QCOMPARE(envelopes(sink.messages()), all.mid(0, taken));
            QStringList noted;
            // Entries are expected for the messages taken and for no others, in the order they
            // were sent. One for a refused message would keep the next run from sending it.
            for (int i = 1; i <= taken; ++i)
                noted << QStringLiteral("ranking %1 all mail %1@example.com").arg(recipientName(i));
            QCOMPARE(stateEntries(), noted);
        }
        SmtpSink sink;
        QString error;
        QVERIFY2(sink.start(casePath(QStringLiteral("mail-again")), {}, &error), qPrintable(error));
        const Outcome o = deliver({{QStringLiteral("mail"), mail(sink.port)}, {QStringLiteral("jobs"), QJsonArray{job}}});
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        // The second server must get just the part of the list the first did not: from r038 on
        // after 37, or the whole list after none.
        QCOMPARE(envelopes(sink.messages()), all.mid(taken));
        QCOMPARE(stateEntries().size(), count);
    }

    // The deliverer killed while a message is on its way: what went before
    // was noted, so the next run sends that message and the rest, and
    // nothing twice.
    void deliver_killedMidPlan_nextRunSendsTheRest()
    {
        // These recipients have both destinations, folder and mail, so a full run notes two
        // deliveries for each.
        constexpr int count = 10, taken = 4;
        const QJsonObject job = rankingJob(QStringLiteral("ranking"), {QStringLiteral("csv")}, recipients(count));
        {
            SmtpSink sink;
            QString error;
            // The server takes four messages and then stalls on the fifth, leaving a file called
            // "stalled" as the sign. That gives the test a known moment at which to kill the
            // deliverer.
            QVERIFY2(sink.start(casePath(QStringLiteral("mail")), {QStringLiteral("--stall-after"), QString::number(taken)}, &error),
                     qPrintable(error));
            // Started by hand because deliver() returns only when the program has ended, and here
            // it has to be killed while it runs.
            QProcess p;
            p.setProcessEnvironment(deliverEnvironment());
            p.start(QStringLiteral(RP_REPORTHOST),
                    writePlan({{QStringLiteral("mail"), mail(sink.port)}, {QStringLiteral("jobs"), QJsonArray{job}}}));
            QVERIFY(p.waitForStarted(30000));
            p.closeWriteChannel();
            QElapsedTimer waited;
            waited.start();
            // waitForFinished() serves as the pause and also lets QProcess notice that the program
            // has ended, so an early end stops the loop before the 90 seconds are up.
            while (!QFileInfo::exists(casePath(QStringLiteral("mail/stalled"))) && waited.elapsed() < 90000
                   && p.state() == QProcess::Running)
                p.waitForFinished(50);
            QVERIFY2(QFileInfo::exists(casePath(QStringLiteral("mail/stalled"))), p.readAllStandardOutput().constData());
            p.kill();   // SIGKILL: no handler, no state written at the end
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(sink.messages().size(), taken);
        }
        SmtpSink sink;
        QString error;
        QVERIFY2(sink.start(casePath(QStringLiteral("mail-again")), {}, &error), qPrintable(error));
        const Outcome o = deliver({{QStringLiteral("mail"), mail(sink.port)}, {QStringLiteral("jobs"), QJsonArray{job}}});
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        QStringList rest;
        // From r005 on, the recipient whose message was under way at the kill.
        for (int i = taken + 1; i <= count; ++i)
            rest << recipientName(i) + QStringLiteral("@example.com");
        QCOMPARE(envelopes(sink.messages()), rest);
        // The stalled recipient's file was written and noted before its mail.
        QVERIFY2(o.out.contains(QStringLiteral("%1 delivered, 0 not delivered").arg(2 * (count - taken) - 1)), qPrintable(o.out));
        // Only r001 to r004 have both deliveries noted. r005 still has its mail due and so does
        // not get this line.
        QCOMPARE(o.out.count(QLatin1String(": nothing due")), taken);
        QCOMPARE(stateEntries().size(), 2 * count);
        // A run that comes to its end leaves the state in one file, with no journal for the next
        // to read.
        QVERIFY(!QFileInfo::exists(casePath(QStringLiteral("plan.json.state.journal"))));
    }

    // Rights read anew by each run: a copy made after a department was
    // taken from its recipient holds what the recipient sees now.
    void deliver_rightsChangedBetweenRuns_followsTheNew()
    {
        // A user of this test's own, so that taking a right away leaves the clerk, and the tests
        // that compare with the clerk, as they were.
        const QString user = QStringLiteral("moved");
        QVERIFY(execute({QStringLiteral("insert into SYSUSER select '%1', USERNAME, PERMFLAGS, ALLRIGHTS, PWHASH from SYSUSER "
                                        "where USERID = 'clerk'").arg(user),
                         QStringLiteral("insert into SYSRIGHT select '%1', TABLENAME, FIELDNAME, RIGHTVALUE from SYSRIGHT "
                                        "where USERID = 'clerk'").arg(user)}));
        const QJsonObject plan{{QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("ranking"), {QStringLiteral("data-csv")},
                                                                              QJsonArray{user})}}};
        const QString file = casePath(QStringLiteral("out/moved/ranking-202512-all.data.csv"));
        Outcome o = deliver(plan);
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        const QByteArray before = readAll(file);
        const QStringList sets{QStringLiteral("rgOrder.itemindex=0"), QStringLiteral("edYM01.Text=2025/12"),
                               QStringLiteral("edYM02.Text=2025/12")};
        QCOMPARE(before, runAs(user, QStringLiteral("--data-csv"), sets));

        // The results from here on are kept and checked only after the user has been removed. A
        // failing QVERIFY returns from the function at once and would leave the user in the
        // database the other tests share.
        const bool taken = execute({QStringLiteral("delete from SYSRIGHT where USERID = '%1' and RIGHTVALUE = 'D02'").arg(user)});
        // The period is the same as before and already noted, so without --force no new copy would
        // be made.
        o = deliver(plan, {QStringLiteral("--force")});
        const QByteArray after = readAll(file);
        // Has to be made before the user is deleted, since `run` works as that user.
        const QByteArray expected = runAs(user, QStringLiteral("--data-csv"), sets);
        execute({QStringLiteral("delete from SYSRIGHT where USERID = '%1'").arg(user),
                 QStringLiteral("delete from SYSUSER where USERID = '%1'").arg(user)});
        QVERIFY(taken);
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        // The comparison with `run` alone would also hold if neither had noticed the change.
        QVERIFY2(after != before && !after.isEmpty(), after.constData());
        QCOMPARE(after, expected);
    }

    // A disk that takes no more (a file size limit), or a folder that
    // cannot be made: that copy is not delivered and the state does not
    // say it was; the other copy is delivered, and the summary says both.
    void deliver_diskRefuses_othersDelivered_data()
    {
        QTest::addColumn<int>("limit");          // RLIMIT_FSIZE of the deliverer; 0: none
        QTest::addColumn<bool>("folderIsFile");  // a file where admin's folder would be
        QTest::addColumn<QString>("says");
        // The text is the system's own for a write beyond the size limit; in the next row it is
        // the one for a path that leads through a file.
        QTest::newRow("a file size limit") << 16 * 1024 << false << "File too large";
        QTest::newRow("a file in the folder's place") << 0 << true << "Not a directory";
    }
    void deliver_diskRefuses_othersDelivered()
    {
        QFETCH(int, limit);
        QFETCH(bool, folderIsFile);
        QFETCH(QString, says);
        // The admin's copy is a PDF (fonts embedded: well over the limit),
        // the clerk's a CSV of a few kilobytes.
        const QJsonObject plan{{QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("big"), {QStringLiteral("pdf")}, QJsonArray{QStringLiteral("admin")}),
                                                                   rankingJob(QStringLiteral("small"), {QStringLiteral("csv")}, QJsonArray{QStringLiteral("clerk")})}}};
        if (folderIsFile) {
            QVERIFY(QDir().mkpath(casePath(QStringLiteral("out"))));
            // Opening it for writing makes an empty file where the program needs a folder for the
            // admin's copy.
            QFile blocker(casePath(QStringLiteral("out/admin")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const rlim_t bytes = rlim_t(limit);
        const Outcome o = deliver(plan, {}, QStringLiteral("2026-01-01"), QString(), [bytes] {
            if (bytes == 0)
                return;
            // By default this signal ends the process that writes beyond the limit. Ignored, it
            // lets the write fail with an error instead, which the deliverer can report before it
            // goes on. An ignored signal stays ignored in the program started afterwards.
            std::signal(SIGXFSZ, SIG_IGN);
            // Read first so that the hard limit is kept as it is; only the soft limit is lowered.
            rlimit l{};
            ::getrlimit(RLIMIT_FSIZE, &l);
            l.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &l);
        });
        QVERIFY2(o.exitCode == 7, qPrintable(o.told()));
        QVERIFY2(o.out.contains(QLatin1String("big admin: not delivered")) && o.out.section(QStringLiteral("big admin: "), 1).section(u'\n', 0, 0).contains(says),
                 qPrintable(o.out));
        QVERIFY2(o.out.contains(QLatin1String("small clerk: delivered")), qPrintable(o.out));
        QVERIFY2(o.out.contains(QLatin1String("1 delivered, 1 not delivered")), qPrintable(o.out));
        // Just the clerk's copy. An entry for the admin's would make the next run pass over a
        // report that was never written.
        QCOMPARE(stateEntries(), QStringList{QStringLiteral("small clerk all folder")});
        QVERIFY(QFileInfo(casePath(QStringLiteral("out/clerk/small-202512-all.csv"))).size() > 0);
        // Hidden files are listed as well, so a half-written or temporary file left behind would
        // show. In the other row admin is a file and there is no folder to list.
        if (!folderIsFile)
            QCOMPARE(QDir(casePath(QStringLiteral("out/admin"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Mail off this machine goes over TLS: STARTTLS to a server whose
    // certificate is checked, the password from the environment; a server
    // that offers no STARTTLS, or takes another password, gets nothing.
    void deliver_startTls_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("password");   // empty: no sign-in
        QTest::addColumn<int>("messages");
        QTest::newRow("signed in over STARTTLS") << true << "smtp-secret" << 1;
        QTest::newRow("a wrong password") << true << "guess" << 0;
        // Without a sign-in the server would take it in the clear.
        QTest::newRow("no STARTTLS offered") << false << "" << 0;
    }
    void deliver_startTls()
    {
        QFETCH(bool, offered);
        QFETCH(QString, password);
        QFETCH(int, messages);
        const QString cert = casePath(QStringLiteral("cert.pem")), key = casePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        SmtpSink sink;
        QString error;
        QStringList options;
        // The server is always given the right password, and the row's password goes only to the
        // deliverer. That is how the second row comes to differ between the two.
        if (!password.isEmpty())
            options << QStringLiteral("--login") << QStringLiteral("reports") << QStringLiteral("smtp-secret");
        if (offered)
            options << QStringLiteral("--tls") << cert << key;
        QVERIFY2(sink.start(casePath(QStringLiteral("mail")), options, &error), qPrintable(error));
        QJsonObject server = mail(sink.port);
        server.insert(QStringLiteral("security"), QStringLiteral("starttls"));
        if (!password.isEmpty())
            server.insert(QStringLiteral("user"), QStringLiteral("reports"));
        server.insert(QStringLiteral("cafile"), cert);
        // The server answers a wrong password by going silent: the limit ends it.
        server.insert(QStringLiteral("timeout"), 5);
        const Outcome o = deliver({{QStringLiteral("mail"), server},
                                   {QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("ranking"), {QStringLiteral("pdf")},
                                                                                  QJsonArray{to(QStringLiteral("admin"))})}}},
                                  {}, QStringLiteral("2026-01-01"), password);
        // 7 and not 8 when the mail fails, because the job also has a folder and that copy is
        // delivered.
        QVERIFY2(o.exitCode == (messages ? 0 : 7), qPrintable(o.told()));
        QCOMPARE(sink.messages().size(), messages);
        // Neither the normal output nor the error output may contain the password, whether it was
        // accepted or refused.
        QVERIFY2(password.isEmpty() || !(o.out + o.err).contains(password), "the password shown");
    }

    // Copies for other users need the right to deliver for others (the
    // clerk has it not); one's own copy does not.
    void deliver_forOthers_needsTheRight_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<int>("exitCode");
        // The plan holds the clerk's own copy as well, and still it is refused as a whole, with
        // exit code 1, rather than delivered in part.
        QTest::newRow("clerk for admin") << "clerk" << QStringList{QStringLiteral("clerk"), QStringLiteral("admin")} << 1;
        QTest::newRow("clerk for the clerk") << "clerk" << QStringList{QStringLiteral("clerk")} << 0;
        QTest::newRow("admin for the clerk") << "admin" << QStringList{QStringLiteral("clerk")} << 0;
    }
    void deliver_forOthers_needsTheRight()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, recipients);
        QFETCH(int, exitCode);
        SmtpSink sink;
        QString error;
        QVERIFY2(sink.start(casePath(QStringLiteral("mail")), {}, &error), qPrintable(error));
        QJsonArray r;
        for (const QString &u : recipients)
            r.append(to(u));
        const Outcome o = deliver({{QStringLiteral("mail"), mail(sink.port)},
                                   {QStringLiteral("jobs"), QJsonArray{rankingJob(QStringLiteral("ranking"), {QStringLiteral("pdf")}, r)}}},
                                  {QStringLiteral("--user"), user});
        QVERIFY2(o.exitCode == exitCode, qPrintable(o.told()));
        // The refusal has to come before any work: no message, no output folder, and no state file
        // that would make a later permitted run believe something was delivered.
        if (exitCode == 1) {
            QVERIFY2(o.err.contains(QLatin1String("may not deliver reports for other users (admin)")), qPrintable(o.err));
            QCOMPARE(sink.messages().size(), 0);
            QVERIFY(!QFileInfo::exists(casePath(QStringLiteral("out"))));
            QVERIFY(!QFileInfo::exists(casePath(QStringLiteral("plan.json.state"))));
        } else {
            QCOMPARE(sink.messages().size(), recipients.size());
        }
    }

    // A dry run lists each copy, its files and its address, and makes,
    // writes and sends nothing.
    void deliver_dryRun_sendsNothing()
    {
        SmtpSink sink;
        QString error;
        QVERIFY2(sink.start(casePath(QStringLiteral("mail")), {}, &error), qPrintable(error));
        QJsonObject job = rankingJob(QStringLiteral("people"), {QStringLiteral("pdf")}, QJsonArray{to(QStringLiteral("clerk"))});
        // Here the split names no values, unlike the department test, so the program has to find
        // the salespeople itself, even on a dry run.
        job.insert(QStringLiteral("split"), QStringLiteral("salesperson"));
        job.insert(QStringLiteral("conditions"), QJsonObject{{QStringLiteral("rgOrder.itemindex"), 0}, {QStringLiteral("spTop.Text"), QStringLiteral("3")}});
        const Outcome o = deliver({{QStringLiteral("mail"), mail(sink.port)}, {QStringLiteral("jobs"), QJsonArray{job}}},
                                  {QStringLiteral("--dry-run")});
        QVERIFY2(o.exitCode == 0, qPrintable(o.told()));
        // The clerk's top three, a copy each.
        const QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("would make salesperson S"));
        QVERIFY2(lines.size() >= 3, qPrintable(o.out));
        for (const QString &l : lines)
            QVERIFY2(l.contains(QLatin1String("under clerk's rights")) && l.contains(QLatin1String("mail to clerk@example.com"))
                         && l.contains(QLatin1String("2025/12")),
                     qPrintable(l));
        // No state file either: a dry run that noted its copies would keep the real run from
        // delivering them.
        QCOMPARE(sink.messages().size(), 0);
        QVERIFY(!QFileInfo::exists(casePath(QStringLiteral("out"))));
        QVERIFY(!QFileInfo::exists(casePath(QStringLiteral("plan.json.state"))));
    }
};

// The tests need an event loop but no windows, so they run on a machine without a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestDeliver)
#include "tst_deliver.moc"
