// Report requests served in one process: many in a row on one session and
// one connection give what single reporthost runs give, leave nothing
// behind, and end as the one table of reasons says.

#include "demodb.h"
#include "modules.h"

#include "core/messagecodes.h"
#include "core/messages.h"
#include "data/database.h"
#include "forms/conditionstore.h"
#include "data/rights.h"
#include "request/reasons.h"
#include "request/reportrunner.h"
#include "session/session.h"
#include "session/signin.h"
#include "support/childprocess.h"
#include "support/pdftext.h"
#include "support/recordinginteraction.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Output = ReportRequest::Output;
using Conditions = QList<std::pair<QString, QString>>;
// Shared by the demo database, the sign-in in initTestCase() and the environment of the child
// runs. The three must agree, since children running as admin, viewer or clerk are all given this
// one password.
const QString Password = QStringLiteral("request-test");

// Matches the form factory that ReportRunner is constructed with: it passes the module through to
// openModule() and hands back only the form from its result.
QWidget *startModule(const QString &module, QWidget *owner, Session &session)
{
    return openModule(module, QString(), owner, session).form;
}

// One request as the run command's arguments would give it.
struct Kind
{
    // Not part of conditions(). The caller applies it separately, through becomeUser() in this
    // process or --user for a child, so forgetting that step would run the request with the
    // previous user's rights.
    QString user;
    int basis;
    int top;
    QString from, to;   // YYYY/MM
    bool grid;
    bool pdf;

    // Keys are a control and its property, values are text. The same list feeds the in-process
    // request and the child's --set key=value arguments, so both runs get identical input and a
    // difference in output can't come from the conditions.
    QList<std::pair<QString, QString>> conditions() const
    {
        return {{QStringLiteral("rgOrder.itemindex"), QString::number(basis)},
                {QStringLiteral("spTop.Text"), QString::number(top)},
                {QStringLiteral("edYM01.Text"), from},
                {QStringLiteral("edYM02.Text"), to}};
    }
    // Label for failure messages. The first kind below reads "admin basis 0 top 10 2025/01-2025/01
    // pdf"; " grid" and " pdf" carry their own leading blank, so an absent one leaves no gap.
    QString name() const
    {
        return QStringLiteral("%1 basis %2 top %3 %4-%5%6%7")
            .arg(user)
            .arg(basis)
            .arg(top)
            .arg(from, to, grid ? QStringLiteral(" grid") : QString(), pdf ? QStringLiteral(" pdf") : QString());
    }
};

// Gives the words of a PDF held in memory. They go through a file because pdfPages() reads from a
// path. That file stays behind on purpose for callers: the comparison with the child run reads its
// document information from the same path afterwards. A failure is returned as text in place of
// the page words.
QString pdfText(const QByteArray &bytes, const QString &path)
{
    QFile f(path);
    // A short write counts as a failure too, so a truncated PDF isn't handed to the reader.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("(not written)");
    // QFile buffers its writes; closing flushes them, so that pdfPages() finds the whole document
    // when it opens the path itself.
    f.close();
    QString error;
    QStringList words;
    for (const PdfPage &page : pdfPages(path, &error))
        words << page.texts();
    if (!error.isEmpty())
        return error;
    // The report prints when it was made (date and minute); two runs a moment
    // apart may fall either side of a minute, so the clock is not compared.
    static const QRegularExpression clock(QStringLiteral("\\b\\d{4}/\\d\\d/\\d\\d\\b|\\b\\d\\d:\\d\\d\\b"));
    // A stamp such as "2025/12/31 09:05" becomes "(clock) (clock)", while a period such as
    // "2025/01" has no day part, doesn't match and is still compared.
    return words.join(u' ').replace(clock, QStringLiteral("(clock)"));
}

} // namespace

// The test functions share one runner, and with it one session, one connection and one recorder of
// messages. Qt Test calls the slots in declaration order, and the signed-in user, the settings and
// the recorded messages outlast a test. So each test that uses the runner calls becomeUser()
// first, those that read messages clear them first, and the one that changes settings puts them
// back.
class TestRequest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the demo database, opened by the runner's session and, through --db, by the child
    // processes.
    QString m_db;
    // Exists from the end of initTestCase() until cleanupTestCase(). Session and database are
    // reached through it; no other member holds them.
    std::unique_ptr<ReportRunner> m_runner;
    // In-process requests name the module by this build-time value, while the child runs ask for
    // it as VEDRIN4. Both have to lead to the same report for the comparisons to mean anything.
    QString m_module = QStringLiteral(RP_VEDRIN4_MODULE);

    // Starts from this process's current environment, read afresh at each call, so a variable set
    // with qputenv() beforehand reaches the child as well. exitCodes_oneTable() depends on that
    // for its language.
    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password travels in the environment, which is why none of the argument lists below
        // contain one.
        env.insert(QStringLiteral("REPORTHOST_PASSWORD"), Password);
        // The same temporary directory that initTestCase() sets for this process, which keeps the
        // children away from the real configuration of whoever runs the tests.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        // Qt's offscreen platform needs no display, so the children also run on a machine without
        // a desktop.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // The user's rights, read as sign-in reads them, on the runner's connection.
    bool becomeUser(const QString &user)
    {
        QString error;
        // On failure the session keeps the user it had and false is returned. Callers wrap the
        // call in QVERIFY, so a test stops there instead of going on with the wrong rights.
        const auto rights = UserRights::load(*m_runner->session().database(), user, &error);
        if (!rights)
            return false;
        // Only the user on the session changes: the connection stays open and no password is asked
        // for. The change lasts until the next call.
        m_runner->session().setUser(*rights);
        return true;
    }
    // Statement and data CSV are asked for with every kind; the grid flag then chooses between the
    // grid's CSV and the plain rows, and the PDF is added on request. Everything goes to memory,
    // so the results can be compared byte by byte without files.
    ReportRequest request(const Kind &s) const
    {
        ReportRequest r;
        r.module = m_module;
        r.conditions = s.conditions();
        r.want(Output::Statement, OutputTarget::memory()).want(Output::DataCsv, OutputTarget::memory());
        r.want(s.grid ? Output::GridCsv : Output::Rows, OutputTarget::memory());
        if (s.pdf)
            r.want(Output::Pdf, OutputTarget::memory());
        return r;
    }

private slots:
    // Builds what the other tests share. Qt Test runs it once before them and skips them if it
    // fails, so they may take m_runner and m_db as given.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Done before the session is made, so that nothing it sets up afterwards sees the real
        // configuration directory. hundredRequests_asSingleRunsWouldGive() later checks that this
        // one holds no files.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        m_db = m_dir.filePath(QStringLiteral("company.db"));
        DemoOptions options;
        options.salesLines = 3000;
        options.seed = 7;
        // Year and month in one number: 202512 is 2025/12, the latest month the kinds of request
        // below ask for.
        options.endYearMonth = 202512;
        options.password = Password;
        options.passwordIterations = 1000;
        QString error;
        QVERIFY2(createDemoSqliteFile(m_db, options, &error), qPrintable(error));

        // Signed in as a batch run signs in: no saved conditions read or written.
        auto *session = new Session;
        // The tests on messages cast the session's interaction back to RecordingInteraction
        // without a check, so installing another type here would break them.
        session->setInteraction(std::make_unique<RecordingInteraction>());
        HostSettings settings;
        // savedConditions_areTheWindowsStore() still reads and writes the store with this off,
        // because there the request itself asks for it through savedConditions.
        settings.useConditionStore = false;
        session->setSettings(settings);
        const auto target = DbTarget::parse(m_db, &error);
        QVERIFY2(target, qPrintable(error));
        auto db = std::make_unique<CompanyDb>();
        QVERIFY2(db->open(*target, QString(), &error), qPrintable(error));
        // The connection is handed over with std::move, so db is empty after this call; later code
        // gets at it through the session.
        QCOMPARE(signInUser(*session, std::move(db), QStringLiteral("admin"), Password, 1, nullptr, &error),
                 SignInStatus::SignedIn);
        // The local pointer isn't kept. From here on the session is used through
        // m_runner->session() only.
        m_runner = std::make_unique<ReportRunner>(session, startModule);
    }
    void cleanupTestCase() { m_runner.reset(); }

    // A hundred requests on one connection, users' rights changed between
    // them: each gives what the same request gave the first time (nothing
    // carried over), the first of each kind what a reporthost run of it
    // gives, and the process holds no more objects at the end than after
    // the first.
    void hundredRequests_asSingleRunsWouldGive()
    {
        const QList<Kind> kinds = {
            {QStringLiteral("admin"), 0, 10, QStringLiteral("2025/01"), QStringLiteral("2025/01"), false, true},
            {QStringLiteral("admin"), 1, 5, QStringLiteral("2025/02"), QStringLiteral("2025/06"), false, false},
            {QStringLiteral("viewer"), 1, 5, QStringLiteral("2025/02"), QStringLiteral("2025/06"), false, false},
            {QStringLiteral("clerk"), 2, 3, QStringLiteral("2024/11"), QStringLiteral("2025/03"), true, false},
            {QStringLiteral("admin"), 0, 1, QStringLiteral("2025/12"), QStringLiteral("2025/12"), true, true},
            {QStringLiteral("viewer"), 0, 20, QStringLiteral("2024/01"), QStringLiteral("2025/12"), false, true},
            {QStringLiteral("clerk"), 1, 7, QStringLiteral("2025/03"), QStringLiteral("2025/03"), false, false},
            {QStringLiteral("admin"), 2, 50, QStringLiteral("2024/06"), QStringLiteral("2024/09"), true, false},
        };
        // Keyed by the index into kinds. It keeps complete results, bytes included, because the
        // comparison with child processes after the loop uses them again.
        QHash<int, ReportResult> first;
        qsizetype children = -1;
        qsizetype widgets = -1;
        for (int i = 0; i < 100; ++i) {
            // 5 and 8 have no common factor, so the first eight passes take 0, 5, 2, 7, 4, 1, 6, 3
            // and then the cycle repeats. With ten kinds only 0 and 5 would come up, so when
            // adding kinds, keep the step and the count free of common factors.
            const int k = (i * 5) % kinds.size();   // every kind, in a varying order
            const Kind &s = kinds.at(k);
            // Must come before run(): neighbouring passes often have different users, and the
            // rights in force belong to the session, not to the request.
            QVERIFY(becomeUser(s.user));
            const ReportResult r = m_runner->run(request(s));
            QVERIFY2(r.ok(), qPrintable(s.name() + u' ' + r.refusals.join(u'\n')));
            if (!first.contains(k)) {
                first.insert(k, r);
            } else {
                const ReportResult &f = first.value(k);
                QCOMPARE(r.statement, f.statement);
                // The three are compared whether or not the kind asked for them, so an output that
                // appears in a later run without being requested is caught as well.
                for (const Output o : {Output::DataCsv, Output::GridCsv, Output::Rows})
                    QVERIFY2(r.output(o).bytes == f.output(o).bytes, qPrintable(s.name()));
                // The page carries the time it was made, so the bytes may differ between runs.
                // Only a plausible size is checked here; the text is compared with the child's
                // below.
                if (s.pdf)
                    QCOMPARE(r.output(Output::Pdf).bytes.size() > 1000, true);
            }
            // What a request leaves: nothing but the session under the host.
            QCOMPARE(m_runner->host()->children().size(), 1);
            // The baseline is taken after the first request, not before it, so that objects
            // created once and kept are counted in. Every later pass must then match exactly, and
            // even one object left per request fails on the second pass.
            if (i == 0) {
                children = m_runner->host()->findChildren<QObject *>().size();
                widgets = QApplication::allWidgets().size();
            }
            // findChildren() searches the whole tree, whereas children() above sees direct
            // children only; this finds leftovers hanging deeper, such as under the session.
            QCOMPARE(m_runner->host()->findChildren<QObject *>().size(), children);
            // Also counts widgets without a parent, which the two checks on the host can't see.
            QCOMPARE(QApplication::allWidgets().size(), widgets);
        }
        QVERIFY2(!QDir(m_dir.filePath(QStringLiteral("config"))).exists()
                     || QDir(m_dir.filePath(QStringLiteral("config"))).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty(),
                 "no saved conditions written");

        // The first of each kind against a process of its own.
        for (const int k : {0, 2, 3, 4}) {
            // The chosen kinds cover the three users and the combinations of extras: 0 has a PDF,
            // 2 neither, 3 a grid, 4 both. Kind 1 is kept for the printed table further down.
            const Kind &s = kinds.at(k);
            const ReportResult &r = first.value(k);
            const QString csv = m_dir.filePath(QStringLiteral("rows%1.csv").arg(k));
            const QString sheet = m_dir.filePath(QStringLiteral("grid%1.csv").arg(k));
            const QString pdf = m_dir.filePath(QStringLiteral("report%1.pdf").arg(k));
            // --sql sends the statement to standard output and --data-csv writes the rows to a
            // file, matching the two outputs that request() asks for with every kind.
            QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                             QStringLiteral("--user"), s.user, QStringLiteral("--sql"), QStringLiteral("--data-csv"), csv};
            for (const auto &[key, text] : s.conditions())
                args << QStringLiteral("--set") << key + u'=' + text;
            if (s.grid)
                args << QStringLiteral("--grid-csv") << sheet;
            if (s.pdf)
                args << QStringLiteral("--pdf") << pdf;
            const Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST), args, childEnvironment());
            QVERIFY2(o.exitCode == exitCode(ReportReason::Done), qPrintable(s.name() + u' ' + o.err));
            // The child's whole standard output must be the statement and one line end, so any
            // stray message printed there fails the test too.
            QCOMPARE(o.out, r.statement + u'\n');
            QFile rows(csv);
            QVERIFY(rows.open(QIODevice::ReadOnly));
            QVERIFY2(rows.readAll() == r.output(Output::DataCsv).bytes, qPrintable(s.name()));
            if (s.grid) {
                QFile g(sheet);
                QVERIFY(g.open(QIODevice::ReadOnly));
                QVERIFY2(g.readAll() == r.output(Output::GridCsv).bytes, qPrintable(s.name()));
            }
            if (s.pdf) {
                QFile p(pdf);
                QVERIFY(p.open(QIODevice::ReadOnly));
                // Besides comparing the text, these calls write mem.pdf and child.pdf, which
                // pdfInfo() reads next; the order can't be swapped. The next kind with a PDF
                // overwrites both files.
                QCOMPARE(pdfText(r.output(Output::Pdf).bytes, m_dir.filePath(QStringLiteral("mem.pdf"))),
                         pdfText(p.readAll(), m_dir.filePath(QStringLiteral("child.pdf"))));
                // Both say what they are: the report, its user, its conditions.
                QString error;
                const QMap<QString, QString> mem = pdfInfo(m_dir.filePath(QStringLiteral("mem.pdf")), &error);
                const QMap<QString, QString> child = pdfInfo(m_dir.filePath(QStringLiteral("child.pdf")), &error);
                QVERIFY2(!mem.isEmpty(), qPrintable(error));
                QCOMPARE(mem.value(QStringLiteral("Title")), QStringLiteral("业务销售分析表(汇总)"));
                QVERIFY2(!mem.value(QStringLiteral("Author")).isEmpty(), "the signed-in user");
                const QString subject = mem.value(QStringLiteral("Subject"));
                // For kind 0 the subject has to begin with "起止年月：2025/01 ~ 2025/01; ". The ranking
                // basis is looked for anywhere after that, so other conditions may stand between.
                QVERIFY2(subject.startsWith(QStringLiteral("起止年月：%1 ~ %2; ").arg(s.from, s.to))
                             && subject.contains(QStringLiteral("; 排名依据：")),
                         qPrintable(subject));
                for (const QString &key : {QStringLiteral("Title"), QStringLiteral("Author"), QStringLiteral("Subject")})
                    QCOMPARE(child.value(key), mem.value(key));
            }
        }
        // The table of rows, as the run command prints it.
        const Kind &s = kinds.at(1);
        // Neither a user nor an output is named. The run must then print the rows table, with the
        // same content that kind 1 gave for admin in this process.
        QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db};
        for (const auto &[key, text] : s.conditions())
            args << QStringLiteral("--set") << key + u'=' + text;
        const Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST), args, childEnvironment());
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        // Compared as UTF-8 bytes with no line end added: unlike the statement above, the table in
        // memory already ends the way the command prints it.
        QCOMPARE(o.out.toUtf8(), first.value(1).output(Output::Rows).bytes);
    }

    // A refusal writes nothing and says why in the table's terms; the next
    // request on the same session is not touched by it.
    void refusals_endAsTheTableSays_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<Conditions>("conditions");
        // Outputs and reasons travel as int, which Qt's meta-type system knows already, and are
        // cast back in the test. QFETCH must name the same types as these columns.
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("code");
        // Without conditions the form runs on the values it opens with, so in these rows the
        // refusal can come only from the user's rights.
        const Conditions none;
        QTest::newRow("viewer: no chart right") << "viewer" << none << int(Output::ChartPng)
                                                << int(ReportReason::RightRefused) << 1;
        QTest::newRow("clerk: no chart right") << "clerk" << none << int(Output::ChartSvg)
                                               << int(ReportReason::RightRefused) << 1;
        QTest::newRow("viewer: no grid right") << "viewer" << none << int(Output::GridRows)
                                               << int(ReportReason::RightRefused) << 1;
        QTest::newRow("viewer: the lines need the grid right") << "viewer" << none << int(Output::LinesCsv)
                                                               << int(ReportReason::RightRefused) << 1;
        QTest::newRow("a value the form does not take")
            << "admin" << Conditions{{QStringLiteral("rgOrder.itemindex"), QStringLiteral("9")}}
            << int(Output::Rows) << int(ReportReason::BadCondition) << 2;
        // Counterpart to the row above: there the form rejects the value and the exit code is 2;
        // here the form takes the text "2025/13", and the report itself turns down month 13, which
        // ends in 1.
        QTest::newRow("a period the report refuses")
            << "admin"
            << Conditions{{QStringLiteral("edYM01.Text"), QStringLiteral("2025/13")}}
            << int(Output::DataCsv) << int(ReportReason::RefusedByReport) << 1;
    }
    void refusals_endAsTheTableSays()
    {
        QFETCH(QString, user);
        // The alias is needed here: QFETCH is a macro, and the comma inside std::pair<QString,
        // QString> would be read as separating its arguments.
        QFETCH(Conditions, conditions);
        QFETCH(int, output);
        QFETCH(int, reason);
        QFETCH(int, code);
        QVERIFY(becomeUser(user));
        ReportRequest r;
        r.module = m_module;
        r.conditions = conditions;
        r.want(Output(output), OutputTarget::memory());
        const ReportResult refused = m_runner->run(r);
        QCOMPARE(int(refused.reason), reason);
        QCOMPARE(refused.exitCode(), code);
        QVERIFY(!refused.output(Output(output)).written);
        QVERIFY(refused.output(Output(output)).bytes.isEmpty());
        // The reason is kept twice, for the run as a whole and for each output. With a single
        // output asked for, the two must agree.
        QCOMPARE(int(refused.output(Output(output)).reason), reason);

        // Back to admin, because a refused viewer or clerk would bring the same limited rights
        // into the follow-up request.
        QVERIFY(becomeUser(QStringLiteral("admin")));
        ReportRequest next;
        next.module = m_module;
        next.want(Output::Rows, OutputTarget::memory());
        const ReportResult ok = m_runner->run(next);
        QVERIFY2(ok.ok(), qPrintable(ok.refusals.join(u'\n')));
        // At least three line ends, so a lone heading line doesn't pass for a result.
        QVERIFY(ok.output(Output::Rows).bytes.count('\n') > 2);
    }

    // With no ranking basis chosen the grid view has no class: that is said
    // as such (no database error, no failed module), the grid outputs are
    // not written, every other output is, and the run ends in the grid's
    // reason. A run of reporthost says and writes the same.
    void noBasis_gridRefusedTheRestMade_data()
    {
        QTest::addColumn<QList<int>>("outputs");
        QTest::addColumn<QList<int>>("written");
        const QList<int> grids{int(Output::GridRows), int(Output::GridCsv), int(Output::GridXlsx)};
        // Nothing at all is made in this case, yet the run has to end in the grid's reason and not
        // in success.
        QTest::newRow("grid alone") << QList<int>{int(Output::GridRows)} << QList<int>{};
        QTest::newRow("grid and statement") << QList<int>{int(Output::GridCsv), int(Output::Statement)}
                                            << QList<int>{int(Output::Statement)};
        const QList<int> rest{int(Output::ChartPng), int(Output::Statement), int(Output::Pdf), int(Output::DataCsv),
                              int(Output::Rows)};
        // The grid outputs stand first in the request, so this also shows that refusing them
        // doesn't stop the ones listed after them.
        QTest::newRow("every output") << grids + rest << rest;
    }
    void noBasis_gridRefusedTheRestMade()
    {
        QFETCH(QList<int>, outputs);
        QFETCH(QList<int>, written);
        QVERIFY(becomeUser(QStringLiteral("admin")));
        auto *recorded = static_cast<RecordingInteraction *>(&m_runner->session().interaction());
        // The recorder gathers messages across tests on the shared session, and the last check
        // compares the complete list, so older entries have to go first.
        recorded->messages.clear();
        ReportRequest r;
        r.module = m_module;
        // Index -1 is a radio group with no button chosen. The form accepts it, unlike the 9 in
        // the refusal rows.
        r.set(QStringLiteral("rgOrder.itemindex"), QStringLiteral("-1"));
        for (const int o : outputs)
            r.want(Output(o), OutputTarget::memory());
        const ReportResult result = m_runner->run(r);
        QCOMPARE(int(result.reason), int(ReportReason::NoBasisChosen));
        QCOMPARE(result.exitCode(), 1);
        for (const int o : outputs) {
            const QString name = ReportRequest::outputName(Output(o));
            const bool made = written.contains(o);
            // Three views of one output must agree: the written flag, whether there are bytes, and
            // the reason. For a refused grid that is false, empty and NoBasisChosen; for the
            // others true, not empty and Done.
            QVERIFY2(result.output(Output(o)).written == made, qPrintable(name));
            QVERIFY2(result.output(Output(o)).bytes.isEmpty() != made, qPrintable(name));
            QVERIFY2(int(result.output(Output(o)).reason) == int(made ? ReportReason::Done : ReportReason::NoBasisChosen),
                     qPrintable(name));
        }
        if (written.contains(int(Output::Pdf)))
            QVERIFY(result.output(Output::Pdf).bytes.startsWith("%PDF-"));
        QStringList codes;
        for (const auto &m : recorded->messages)
            codes << m.code;
        // Exactly one message, even in the row that asks for three grid outputs: the refusal is
        // reported once per run, not once per output.
        QCOMPARE(codes, QStringList{QString::fromLatin1(MessageCode::NoBasisChosen)});
    }

    void noBasis_reporthostWritesThePdf()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("nobasis.pdf"));
        const QString sheet = m_dir.filePath(QStringLiteral("nobasis.csv"));
        QProcessEnvironment env = childEnvironment();
        // Fixes the child's language, because the message and the "Total:" label in the PDF are
        // compared with English text below.
        env.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("en"));
        const Outcome o = runToEnd(QStringLiteral(RP_REPORTHOST),
                                   {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_db,
                                    QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=-1"),
                                    QStringLiteral("--grid"), QStringLiteral("--grid-csv"), sheet,
                                    QStringLiteral("--pdf"), pdf, QStringLiteral("--sql")},
                                   env);
        QVERIFY2(o.exitCode == exitCode(ReportReason::NoBasisChosen), qPrintable(o.err));
        const QString said = MessageCatalogue::text(MessageCode::NoBasisChosen, {}, MessageCatalogue::Language::English);
        QVERIFY2(o.err.contains(said), qPrintable(o.err));
        // The refusal must not be dressed up as a module that failed to register something or as a
        // database error.
        QVERIFY2(!o.err.contains(QStringLiteral("registers no")) && !o.err.contains(QStringLiteral("database")),
                 qPrintable(o.err));
        QVERIFY2(o.out.contains(QStringLiteral(" from JSKKEA ")), qPrintable(o.out));
        QFile printed(pdf);
        QVERIFY2(printed.open(QIODevice::ReadOnly), "the PDF is written");
        const QString text = pdfText(printed.readAll(), m_dir.filePath(QStringLiteral("nobasis-copy.pdf")));
        QVERIFY2(text.contains(QStringLiteral("Total:")), qPrintable(text));
        // A refused output leaves no file behind, not even an empty one.
        QVERIFY(!QFile::exists(sheet));
    }

    // A page's requests keep the user's saved conditions as the window
    // does, in the window's own file: restored under what is given, saved
    // after a run that made its report, untouched by a request that does
    // not ask for them.
    void savedConditions_areTheWindowsStore()
    {
        QVERIFY(becomeUser(QStringLiteral("admin")));
        // Kept so that the last line can put it back; the tests after this one expect the session
        // without this store directory.
        const HostSettings before = m_runner->session().settings();
        HostSettings settings = before;
        settings.conditionDir = m_dir.filePath(QStringLiteral("store"));
        m_runner->session().setSettings(settings);
        // Turns the conditions output, a JSON array of objects with "key" and "value", into a map.
        // Bytes that aren't such an array give an empty map, so a lookup yields an empty string.
        const auto conditionsOf = [&](const ReportResult &r) {
            QVariantMap values;
            for (const QJsonValue &v : QJsonDocument::fromJson(r.output(Output::Conditions).bytes).array())
                values.insert(v[QStringLiteral("key")].toString(), v[QStringLiteral("value")].toVariant());
            return values;
        };
        ReportRequest run;
        run.module = m_module;
        run.savedConditions = true;
        run.set(QStringLiteral("edYM01.Text"), QStringLiteral("2025/03")).set(QStringLiteral("spTop.Text"), QStringLiteral("7"));
        // A grid output makes the request produce its report, and it is a completed report that
        // causes the conditions to be saved.
        run.want(Output::GridJson, OutputTarget::memory());
        QVERIFY(m_runner->run(run).ok());
        // Directory, user and the form's name together locate the file, so the test reads the
        // store directly and not through another request.
        const QString file = TurConditionStorage::storeFile(settings.conditionDir, QStringLiteral("admin"), QStringLiteral("Toptvedrin4"));
        QVariantMap stored;
        QString error;
        QCOMPARE(TurConditionStorage::read(file, &stored, &error), TurConditionStorage::ReadResult::Loaded);
        QCOMPARE(stored.value(QStringLiteral("edYM01.Text")).toString(), QStringLiteral("2025/03"));
        QCOMPARE(stored.value(QStringLiteral("spTop.Text")).toString(), QStringLiteral("7"));

        ReportRequest form;
        form.module = m_module;
        form.savedConditions = true;
        // Differs from the stored 7 on purpose: the result must show 3 from the request beside
        // 2025/03 from the store, which proves both sources and their order.
        form.set(QStringLiteral("spTop.Text"), QStringLiteral("3"));
        form.want(Output::Conditions, OutputTarget::memory());
        QVariantMap shown = conditionsOf(m_runner->run(form));
        QCOMPARE(shown.value(QStringLiteral("edYM01.Text")).toString(), QStringLiteral("2025/03"));
        QCOMPARE(shown.value(QStringLiteral("spTop.Text")).toString(), QStringLiteral("3"));
        // The form alone ran nothing: the store keeps the run's count.
        QCOMPARE(TurConditionStorage::read(file, &stored, &error), TurConditionStorage::ReadResult::Loaded);
        QCOMPARE(stored.value(QStringLiteral("spTop.Text")).toString(), QStringLiteral("7"));

        // The same request with only the flag turned off, so the stored period not showing up can
        // be due to nothing else.
        form.savedConditions = false;
        shown = conditionsOf(m_runner->run(form));
        QVERIFY(shown.value(QStringLiteral("edYM01.Text")).toString() != QLatin1String("2025/03"));
        m_runner->session().setSettings(before);
    }

    // A request in a language of its own says its messages in it, whatever
    // the process speaks.
    void language_isTheRequests_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh") << int(MessageCatalogue::Language::Chinese);
        QTest::newRow("en") << int(MessageCatalogue::Language::English);
    }
    void language_isTheRequests()
    {
        QFETCH(int, language);
        const auto lang = MessageCatalogue::Language(language);
        // Noted before the run, so that the check at the end can tell whether the request's
        // language was dropped again.
        const int process = int(MessageCatalogue::userLanguage());
        QVERIFY(becomeUser(QStringLiteral("admin")));
        auto *recorded = static_cast<RecordingInteraction *>(&m_runner->session().interaction());
        recorded->messages.clear();
        ReportRequest r;
        r.module = m_module;
        r.language = lang;
        // Month 13 makes the report refuse, which is a dependable way to get a message whose text
        // can be checked.
        r.set(QStringLiteral("edYM01.Text"), QStringLiteral("2025/13"));
        r.want(Output::GridJson, OutputTarget::memory());
        QCOMPARE(int(m_runner->run(r).reason), int(ReportReason::RefusedByReport));
        QVERIFY(!recorded->messages.isEmpty());
        const QString expected = MessageCatalogue::text(MessageCode::PeriodInvalid, {}, lang);
        // The catalogue text is fetched without arguments and still has its %1, while the recorded
        // one has it filled in. So only the part before the first %1 is compared: of "Period %1 is
        // wrong" that would be "Period ".
        QVERIFY2(recorded->messages.first().text.startsWith(expected.section(QStringLiteral("%1"), 0, 0)),
                 qPrintable(recorded->messages.first().text));
        // The scope ends with the request.
        QCOMPARE(int(MessageCatalogue::userLanguage()), process);
    }

    // Every output into memory, no file: the formats their readers expect.
    void everyOutput_intoMemory()
    {
        QVERIFY(becomeUser(QStringLiteral("admin")));
        ReportRequest r;
        r.module = m_module;
        // Runs over the enumeration's count, so a new output is requested here without further
        // change; its expected beginning has to be added to the table below by hand.
        for (int o = 0; o < ReportRequest::OutputCount; ++o)
            r.want(Output(o), OutputTarget::memory());
        // The line outputs concern one salesperson and the lookup one control, so a request that
        // wants every output has to name both.
        r.linesSalesperson = QStringLiteral("S001");
        r.lookupControl = QStringLiteral("edEmployee01");
        const ReportResult result = m_runner->run(r);
        QVERIFY2(result.ok(), qPrintable(result.refusals.join(u'\n')));
        // The first bytes tell the formats apart: EF BB BF is the UTF-8 byte order mark, which the
        // grid and lines CSV carry while the data CSV opens directly with a field name, and PK
        // marks the zip container that xlsx files are.
        const std::pair<Output, QByteArray> starts[] = {
            {Output::LinesJson, "{\"columns\":[{"}, {Output::Lookup, "{\"fields\":[\"DBA001\""},
            {Output::ChartPng, "\x89PNG"},  {Output::ChartSvg, "<?xml"},      {Output::Statement, " select"},
            {Output::Pdf, "%PDF-"},         {Output::DataCsv, "KEA006"},      {Output::GridCsv, "\xEF\xBB\xBF"},
            {Output::GridXlsx, "PK"},       {Output::GridRows, ""},           {Output::Rows, "业务员"},
            {Output::LinesCsv, "\xEF\xBB\xBF"},  {Output::LinesXlsx, "PK"},      {Output::RowsJson, "{\"columns\":[{"},
            {Output::GridJson, "{\"columns\":[{"},    {Output::Conditions, "[{\"caption\""}};
        for (const auto &[o, start] : starts) {
            QVERIFY2(result.output(o).written, qPrintable(ReportRequest::outputName(o)));
            // The length check keeps a bare signature with nothing behind it from passing; on
            // failure the first 20 bytes are shown.
            QVERIFY2(result.output(o).bytes.startsWith(start) && result.output(o).bytes.size() > 20,
                     qPrintable(ReportRequest::outputName(o) + u' ' + QString::fromLatin1(result.output(o).bytes.left(20))));
        }
    }

    // The lines behind a grid row's figure, as a batch asks for them: their
    // total line gives the grid's value for that salesperson, as the grid
    // shows it, for each basis.
    void lines_totalIsTheGridsValue_data()
    {
        QTest::addColumn<int>("basis");
        QTest::newRow("amount") << 0;
        QTest::newRow("profit") << 1;
        QTest::newRow("quantity") << 2;
    }
    void lines_totalIsTheGridsValue()
    {
        QFETCH(int, basis);
        QVERIFY(becomeUser(QStringLiteral("admin")));
        ReportRequest r;
        r.module = m_module;
        r.set(QStringLiteral("rgOrder.itemindex"), QString::number(basis))
            .set(QStringLiteral("edYM01.Text"), QStringLiteral("2025/03"))
            .set(QStringLiteral("edYM02.Text"), QStringLiteral("2025/05"));
        // Both outputs come from one run, so they rest on the same conditions and the same data.
        r.want(Output::GridRows, OutputTarget::memory()).want(Output::LinesCsv, OutputTarget::memory());
        r.linesSalesperson = QStringLiteral("S007");
        const ReportResult result = m_runner->run(r);
        QVERIFY2(result.ok(), qPrintable(result.refusals.join(u'\n')));
        const QStringList grid = QString::fromUtf8(result.output(Output::GridRows).bytes).split(u'\n');
        // Trimming removes the final line end; otherwise the last entry after the split would be
        // empty instead of the total line.
        const QStringList lines = QString::fromUtf8(result.output(Output::LinesCsv).bytes).trimmed().split(u'\n');
        QString gridValue;
        // The text grid pads its columns with blanks. The blanks around S007 keep longer codes
        // from matching; simplified() shrinks the padding to single blanks, and index 3 is the
        // fourth column. A row " 1  S007  Name  12,345 " gives "12,345". A missing row or column
        // leaves the value empty, which the next check catches.
        for (const QString &row : grid)
            if (row.contains(QLatin1String(" S007 ")))
                gridValue = row.simplified().split(u' ').value(3);
        QVERIFY2(!gridValue.isEmpty(), qPrintable(grid.join(u'\n')));
        QVERIFY2(lines.size() > 3, qPrintable(lines.join(u'\n')));
        QString total = lines.last().trimmed().split(u',').last();
        total.remove(u'"');
        // The grid groups thousands for display, so commas are dropped before comparing: 12,345 in
        // the grid equals 12345 in the total line.
        QCOMPARE(total.remove(u','), gridValue.remove(u','));
    }

    // The codes the help and the README list are the table's (the README's
    // in English, the source language of the help).
    void exitCodes_oneTable()
    {
        qputenv("REPORTHOST_LANG", "en");
        // A guard and not a last line, because a failing QCOMPARE or QVERIFY returns at once and
        // would leave the variable set for whatever runs later in the process.
        const auto restore = qScopeGuard([] { qunsetenv("REPORTHOST_LANG"); });
        for (const ReportReasonRow &row : ReportReasons)
            QCOMPARE(exitCode(row.reason), row.exitCode);
        // The loop only shows that function and table agree with each other, whatever the numbers.
        // These two fix actual values, so renumbering the table is noticed.
        QCOMPARE(exitCode(ReportReason::Done), 0);
        QCOMPARE(exitCode(ReportReason::SignInRefused), 6);
        QFile readme(QStringLiteral(RP_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // The README must hold each help line indented by two more blanks and ending right there,
        // so extra words after it count as a difference.
        for (const QString &line : exitCodeHelp().split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(text.contains(QStringLiteral("  ") + line + u'\n'), qPrintable(line));
        // The child inherits the English setting made above, and its help must contain the list as
        // one unbroken block.
        const Outcome help = runToEnd(QStringLiteral(RP_REPORTHOST), {QStringLiteral("--help")}, childEnvironment());
        QVERIFY(help.out.contains(exitCodeHelp()));
    }
};

// Creates the application object before the tests run, which the forms need because Qt widgets
// can't exist without one.
QTEST_MAIN(TestRequest)
#include "tst_request.moc"
