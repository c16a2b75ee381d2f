// reporthost end to end: the real executable, its module and a demo company
// database, as a person or a script runs them. Expected rows are worked out
// in plain C++ from the tables' rows, read with one plain select per table.

#include "core/messagecodes.h"
#include "core/messages.h"
#include "support/childprocess.h"
#include "support/pgserver.h"
#include "support/rankingfixture.h"
#include "support/reportstatement.h"
#include "support/silentlistener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <poll.h>
#include <pty.h>
#include <atomic>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace Ranking;

namespace {

const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
const QStringList demoOptions = {QStringLiteral("--lines"), QStringLiteral("3000"), QStringLiteral("--end"),
                                 QStringLiteral("202512"), QStringLiteral("--seed"), QStringLiteral("7"),
                                 QStringLiteral("--password-iterations"), QStringLiteral("1000")};
// The demo users' password, given to demo-db and to every sign-in.
const QString demoPassword = QStringLiteral("Demo;pw 1");

struct CsvRows {
    QString header;
    QList<Row> rows; // in file order
    QString problem; // why the file could not be read
};

CsvRows readCsv(const QString &path)
{
    CsvRows csv;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        csv.problem = QStringLiteral("cannot read %1").arg(path);
        return csv;
    }
    const QByteArray bytes = f.readAll();
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) {
        csv.problem = QStringLiteral("not UTF-8");
        return csv;
    }
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.size() < 2 || !lines.last().isEmpty()) {
        csv.problem = QStringLiteral("lines do not end in CR LF: ") + text.left(200);
        return csv;
    }
    lines.removeLast();
    csv.header = lines.takeFirst();
    for (const QString &line : lines) {
        const QStringList cells = line.split(u',');
        bool ok = false;
        const double value = cells.value(2).toDouble(&ok);
        if (cells.size() != 3 || !ok) {
            csv.problem = QStringLiteral("not a row: ") + line;
            return csv;
        }
        csv.rows.append({cells.at(0), cells.at(1), value});
    }
    return csv;
}

// Terminal cells of a text: East Asian ideographs and full-width forms take two.
int cells(const QString &s)
{
    int n = 0;
    for (QChar c : s) {
        const ushort u = c.unicode();
        n += (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60) ? 2 : 1;
    }
    return n;
}

// The --set options for conditions, as a person would type them.
QStringList setOptions(const Conditions &c)
{
    auto ym = [](const QString &v) { return v.isEmpty() ? v : v.left(4) + u'/' + v.mid(4); };
    QStringList sets = {
        QStringLiteral("edYM01.Text=") + ym(c.startYM),     QStringLiteral("edYM02.Text=") + ym(c.endYM),
        QStringLiteral("edEmployee01.Text=") + c.first,     QStringLiteral("edEmployee02.Text=") + c.last,
        QStringLiteral("rgOrder.itemindex=%1").arg(c.basis),
        QStringLiteral("chkShow.checked=") + (c.topOn ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("spTop.Text=") + c.top,
    };
    QStringList args;
    for (const QString &s : sets)
        args << QStringLiteral("--set") << s;
    return args;
}

QString english(const QString &code, const QStringList &args = {})
{
    return MessageCatalogue::text(code, args, MessageCatalogue::Language::English);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// A copy of a SQLite database changed by a few statements; "" when that failed.
QString alteredCopy(const QString &from, const QString &to, const QStringList &statements, QString *error)
{
    if (!QFile::copy(from, to)) {
        *error = QStringLiteral("cannot copy %1").arg(from);
        return QString();
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), to);
        db.setDatabaseName(to);
        ok = db.open();
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            if (ok && !q.exec(sql)) {
                *error = sql + QStringLiteral(": ") + q.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(to);
    return ok ? to : QString();
}

const QString readerRole = QStringLiteral("reader");
const QString readerPassword = QStringLiteral("Rd;p}w=1");

} // namespace

Q_DECLARE_METATYPE(Ranking::Conditions)

class TestReporthost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sqlOption_printsStatement_data();
    void sqlOption_printsStatement();
    void dataCsv_holdsTheRanking_data();
    void dataCsv_holdsTheRanking();
    void dataCsv_keepsTiesAtTheCut();
    void noOutputOption_printsAlignedTable();
    void noOutputOption_valuesInTheStyleOfTheBasis_data();
    void noOutputOption_valuesInTheStyleOfTheBasis();
    void failures_exitCodeAndMessage_data();
    void failures_exitCodeAndMessage();
    void output_intoFifo_writesThroughIt_data();
    void output_intoFifo_writesThroughIt();
    void conditionsFile_refusedAndLeftAsItIs_data();
    void conditionsFile_refusedAndLeftAsItIs();
    void noRows_saidOnStderr_exitZero();
    void outputsTogether_eachOneWritten_data();
    void outputsTogether_eachOneWritten();
    void stdoutFull_isAnOutputNotWritten();
    void output_toRedirectedStdout_writtenAfterWhatIsThere_data();
    void output_toRedirectedStdout_writtenAfterWhatIsThere();
    void help_listsExitCodes();
    void commandHelp_saysWhatAUserNeeds_data();
    void commandHelp_saysWhatAUserNeeds();
    void help_inTheUsersLanguage_data();
    void help_inTheUsersLanguage();
    void gui_withoutAScreen_saysSoAndStillHelps();
    void demo_withoutAScreen_givesEveryStep();
    void signIn_refusedWithoutTheRightPassword_data();
    void signIn_refusedWithoutTheRightPassword();
    void postgres_sameRowsAsSqlite_data();
    void postgres_sameRowsAsSqlite();
    void refusedTarget_passwordNeverShown_data();
    void refusedTarget_passwordNeverShown();
    void stoppedPostmaster_givesUpAtTheConnectLimit();
    void lockedUsers_signInGivesUpAtTheConnectLimit_data();
    void lockedUsers_signInGivesUpAtTheConnectLimit();
    void legacyStrings_boundsStayValues_data();
    void legacyStrings_boundsStayValues();
    void parallelWorkers_reachTheStatementsSession_data();
    void parallelWorkers_reachTheStatementsSession();
    void partitionwiseAggregate_reachesTheStatementsSession_data();
    void partitionwiseAggregate_reachesTheStatementsSession();
    void serverPassword_fromEnvironment_data();
    void serverPassword_fromEnvironment();
    void passwordPrompt_onTerminal_data();
    void passwordPrompt_onTerminal();

private:
    // memoryLimit: the address space the run may take, in bytes (0: no limit).
    Outcome reporthost(const QStringList &args, const QProcessEnvironment &extra = {}, rlim_t memoryLimit = 0) const;
    QProcessEnvironment childEnvironment() const;
    QString readerTarget(bool odbc) const;
    QString newPath(const QString &suffix) const
    {
        return m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
    }

    QTemporaryDir m_dir;
    QString m_demo;
    Company m_company;
    PgServer m_pg;
    bool m_pgUp = false;
    SilentListener m_silent;
};

QProcessEnvironment TestReporthost::childEnvironment() const
{
    // Neither the tester's saved settings nor a password of theirs take part.
    QProcessEnvironment env = reporthostEnvironment(demoPassword, m_dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

Outcome TestReporthost::reporthost(const QStringList &args, const QProcessEnvironment &extra, rlim_t memoryLimit) const
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves its shadow memory up front, far past any
    // sane limit of the address space; the limit is left to the plain build.
    memoryLimit = 0;
#endif
    std::function<void()> limited;
    if (memoryLimit > 0) {
        limited = [memoryLimit] {
            const rlimit limit{memoryLimit, memoryLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        };
    }
    QProcessEnvironment env = childEnvironment();
    env.insert(extra);
    return runToEnd(reporthostPath, args, env, limited, 300000);
}

void TestReporthost::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                         | QFileDevice::ExeOwner);
    QVERIFY2(QFileInfo(reporthostPath).isExecutable(), qPrintable(reporthostPath));
    m_demo = m_dir.filePath(QStringLiteral("demo.db"));
    const Outcome made = reporthost(QStringList{QStringLiteral("demo-db"), m_demo} + demoOptions);
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));

    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("expected"));
        db.setDatabaseName(m_demo);
        QVERIFY2(db.open(), "the demo database opens");
        QVERIFY2(read(db, &m_company, &error), qPrintable(error));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("expected"));
    QVERIFY2(m_company.sales.size() == 3000, "the demo database has its 3000 sales lines");

    if (!PgServer::installed())
        return;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    const Outcome pg = reporthost(QStringList{QStringLiteral("demo-db"), m_pg.target()} + demoOptions);
    QVERIFY2(pg.exitCode == 0, qPrintable(pg.err));
    QVERIFY2(m_pg.addPasswordRole(readerRole, readerPassword, &error), qPrintable(error));
    m_pgUp = true;
}

QString TestReporthost::readerTarget(bool odbc) const
{
    if (odbc) {
        return QStringLiteral("odbc://%1@/%2?driver=PostgreSQL Unicode&host=%3&port=%4")
            .arg(readerRole, m_pg.databaseName(), m_pg.socketDir())
            .arg(m_pg.port());
    }
    return QString(m_pg.target()).replace(m_pg.user() + u'@', readerRole + u'@');
}

void TestReporthost::cleanupTestCase()
{
    m_pg.stop();
}

void TestReporthost::sqlOption_printsStatement_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("whole"); // the whole output, when given
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("absent");

    const QString set = QStringLiteral("--set");
    // Nothing but the statement is printed: the module's own statement for the
    // form's defaults (top 10) on the profit basis, and a line end.
    QTest::newRow("profit, the whole statement")
        << QStringList{set, QStringLiteral("rgOrder.itemindex=1")}
        << reportStatement({1, {}, {}, {}, {}, true, QStringLiteral("10")}) + u'\n' << QStringList{} << QStringList{};
    QTest::newRow("amount over a period")
        << QStringList{set, QStringLiteral("rgOrder.itemindex=0"), set, QStringLiteral("edYM01.Text=2025/01"), set,
                       QStringLiteral("edYM02.Text=2025/03")} << QString()
        << QStringList{QStringLiteral("from JSKKEA where (1=1) and KEA003>='20250101' and KEA003<='20250331' "),
                       QStringLiteral("from JSKKFA where (1=1) and KFA003>='20250101' and KFA003<='20250331' ")}
        << QStringList{QStringLiteral("JSKLNA"), QStringLiteral("union all")};
    QTest::newRow("quantity")
        << QStringList{set, QStringLiteral("rgOrder.itemindex=2")} << QString()
        << QStringList{QStringLiteral("select  top 10 with ties  KEA006,DBA002,sum(KEA025A) as KEA025A from "
                                      "( select LNA021 as KEA006,sum(LNA011*LNA015*(-1)) as KEA025A  from JSKLNA ")}
        << QStringList{QStringLiteral("JSKKEA"), QStringLiteral("JSKKFA")};
    QTest::newRow("top off, blanks before the count")
        << QStringList{set, QStringLiteral("chkShow.checked=false"), set, QStringLiteral("spTop.Text=  3")} << QString()
        << QStringList{QStringLiteral(" select  KEA006,DBA002,")} << QStringList{QStringLiteral(" top ")};
    QTest::newRow("top on, blanks before the count")
        << QStringList{set, QStringLiteral("spTop.Text=  3")} << QString() << QStringList{QStringLiteral(" top   3 with ties ")}
        << QStringList{};
    QTest::newRow("quoted salesperson bounds")
        << QStringList{set, QStringLiteral("edEmployee01.Text=S0'1"), set, QStringLiteral("edEmployee02.Text=S0'9")}
        << QString()
        << QStringList{QStringLiteral("and KEA006>='S0''1' and KEA006<='S0''9' ")} << QStringList{};
    QTest::newRow("leading zeros in the count, as typed")
        << QStringList{set, QStringLiteral("spTop.Text=007")} << QString()
        << QStringList{QStringLiteral(" select  top 007 with ties ")} << QStringList{};
    const QString otherCase = m_dir.filePath(QStringLiteral("other-case.json"));
    writeFile(otherCase, R"({"values": {"RGORDER.ITEMINDEX": 2, "spTop.text": "4"}})");
    QTest::newRow("conditions file, keys in another case")
        << QStringList{QStringLiteral("--conditions"), otherCase} << QString()
        << QStringList{QStringLiteral("select  top 4 with ties  KEA006,DBA002,sum(KEA025A) as KEA025A from ")}
        << QStringList{QStringLiteral("JSKKEA")};
    QTest::newRow("clerk's data rights")
        << QStringList{QStringLiteral("--user"), QStringLiteral("clerk"), set, QStringLiteral("rgOrder.itemindex=1")}
        << QString()
        << QStringList{QStringLiteral(" and (KEA004 in ('D01','D02')) "), QStringLiteral(" and (KFA004 in ('D01','D02')) "),
                       QStringLiteral(" and (LNA018 in ('D01','D02')) ")}
        << QStringList{};
}

void TestReporthost::sqlOption_printsStatement()
{
    QFETCH(QStringList, args);
    QFETCH(QString, whole);
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, absent);
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             m_demo, QStringLiteral("--sql")}
                                 + args);
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    if (!whole.isEmpty())
        QCOMPARE(o.out, whole);
    for (const QString &piece : pieces)
        QVERIFY2(o.out.contains(piece), qPrintable(QStringLiteral("missing «%1» in «%2»").arg(piece, o.out)));
    for (const QString &piece : absent)
        QVERIFY2(!o.out.contains(piece), qPrintable(QStringLiteral("unexpected «%1» in «%2»").arg(piece, o.out)));
}

void TestReporthost::dataCsv_holdsTheRanking_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<Conditions>("conditions");
    QTest::newRow("amount, everything") << "admin" << Conditions{0, {}, {}, {}, {}, false, "10"};
    QTest::newRow("amount, a quarter, top 10") << "admin" << Conditions{0, "202504", "202506", {}, {}, true, "10"};
    QTest::newRow("profit, a year, salespeople S010..S040")
        << "admin" << Conditions{1, "202501", "202512", "S010", "S040", false, "10"};
    QTest::newRow("quantity, one month, top 5") << "admin" << Conditions{2, "202502", "202502", {}, {}, true, "5"};
    QTest::newRow("profit, top 0") << "admin" << Conditions{1, {}, {}, {}, {}, true, "0"};
    QTest::newRow("clerk, amount") << "clerk" << Conditions{0, {}, {}, {}, {}, false, "10"};
    QTest::newRow("clerk, profit, a quarter") << "clerk" << Conditions{1, "202410", "202412", {}, {}, false, "10"};
    QTest::newRow("clerk, quantity, top 3") << "clerk" << Conditions{2, {}, {}, {}, {}, true, "3"};
}

void TestReporthost::dataCsv_holdsTheRanking()
{
    QFETCH(QString, user);
    QFETCH(Conditions, conditions);
    const QString csv = newPath(QStringLiteral(".csv"));
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             m_demo, QStringLiteral("--user"), user, QStringLiteral("--data-csv"), csv}
                                 + setOptions(conditions));
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
    const CsvRows rows = readCsv(csv);
    QVERIFY2(rows.problem.isEmpty(), qPrintable(rows.problem));
    QCOMPARE(rows.header, QStringLiteral("KEA006,DBA002,KEA025A"));
    const QList<Row> expected = expectedRanking(m_company, conditions, user);
    if (user != QLatin1String("admin")) {
        const QList<Row> admin = expectedRanking(m_company, conditions, QStringLiteral("admin"));
        QVERIFY2(!differences(admin, expected).isEmpty(), "the clerk's rights make a difference here");
    }
    const QString diff = differences(rows.rows, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestReporthost::dataCsv_keepsTiesAtTheCut()
{
    // The demo's S031 repeats S007 line for line: a cut at S007 keeps both.
    const Conditions all{0, {}, {}, {}, {}, false, "10"};
    const QList<Row> ranked = expectedRanking(m_company, all, QStringLiteral("admin"));
    const qsizetype at = std::find_if(ranked.begin(), ranked.end(), [](const Row &r) { return r.code == QLatin1String("S007"); })
                         - ranked.begin();
    QVERIFY2(at < ranked.size(), "S007 sells");
    const Conditions cut{0, {}, {}, {}, {}, true, QString::number(at + 1)};
    const QList<Row> expected = expectedRanking(m_company, cut, QStringLiteral("admin"));
    QVERIFY2(expected.size() > at + 1, "S007 and S031 tie at the cut");

    const QString csv = newPath(QStringLiteral(".csv"));
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             m_demo, QStringLiteral("--data-csv"), csv}
                                 + setOptions(cut));
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    const CsvRows rows = readCsv(csv);
    QVERIFY2(rows.problem.isEmpty(), qPrintable(rows.problem));
    const QString diff = differences(rows.rows, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestReporthost::noOutputOption_printsAlignedTable()
{
    const Conditions c{1, "202501", "202506", {}, {}, true, "12"};
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             m_demo}
                                 + setOptions(c));
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QStringList lines = o.out.split(u'\n');
    QVERIFY2(lines.size() >= 2 && lines.last().isEmpty(), qPrintable(o.out));
    lines.removeLast();
    // Headed as the printed report heads the columns, in the user's
    // language (the children here run in English); the field names are for
    // --data-csv.
    QCOMPARE(lines.first().split(u' ', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("Salesperson"), QStringLiteral("Name"), QStringLiteral("Profit")}));
    {
        QProcessEnvironment chinese;
        chinese.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("zh"));
        const Outcome zh = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                                  m_demo}
                                          + setOptions(c),
                                      chinese);
        QVERIFY2(zh.exitCode == 0, qPrintable(zh.err));
        QCOMPARE(zh.out.section(u'\n', 0, 0).split(u' ', Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("业务员"), QStringLiteral("业务员姓名"), QStringLiteral("利润")}));
    }
    QList<Row> shown;
    for (const QString &line : lines.mid(1)) {
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(parts.size() == 3, qPrintable(line));
        // Money with the company's two decimals, digits grouped.
        QVERIFY2(QRegularExpression(QStringLiteral("^-?\\d{1,3}(,\\d{3})*\\.\\d\\d$")).match(parts.at(2)).hasMatch(),
                 qPrintable(line));
        shown.append({parts.at(0), parts.at(1), QString(parts.at(2)).remove(u',').toDouble()});
        // The values are right-aligned in the last column: every line ends in the same cell.
        QVERIFY2(cells(line) == cells(lines.first()), qPrintable(QStringLiteral("«%1» vs «%2»").arg(line, lines.first())));
    }
    QList<Row> expected = expectedRanking(m_company, c, QStringLiteral("admin"));
    const QString diff = differences(shown, expected, 2);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestReporthost::noOutputOption_valuesInTheStyleOfTheBasis_data()
{
    QTest::addColumn<int>("basis");
    QTest::addColumn<QString>("value");   // the pattern of every value printed
    // The company keeps money with two decimals and quantities with three.
    QTest::newRow("amount: money") << 0 << QStringLiteral("^-?\\d{1,3}(,\\d{3})*\\.\\d\\d$");
    QTest::newRow("profit: money") << 1 << QStringLiteral("^-?\\d{1,3}(,\\d{3})*\\.\\d\\d$");
    QTest::newRow("quantity: quantities") << 2 << QStringLiteral("^-?\\d{1,3}(,\\d{3})*\\.\\d\\d\\d$");
}

void TestReporthost::noOutputOption_valuesInTheStyleOfTheBasis()
{
    QFETCH(int, basis);
    QFETCH(QString, value);
    const QString company = m_dir.filePath(QStringLiteral("three-decimal-quantities.db"));
    if (!QFileInfo::exists(company)) {
        QVERIFY(QFile::copy(m_demo, company));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("decimals"));
            db.setDatabaseName(company);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("update SYSPARAM set PARAMVALUE = '3' where PARAMKEY = 'CAA010'"))
                         && q.numRowsAffected() == 1,
                     "the demo company has a quantity decimals parameter");
            QVERIFY(q.exec(QStringLiteral("update SYSPARAM set PARAMVALUE = '2' where PARAMKEY = 'CAA013'")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("decimals"));
    }
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), company,
                                  QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=%1").arg(basis)});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() > 1, qPrintable(o.out));
    const QRegularExpression pattern(value);
    for (const QString &line : lines.mid(1)) {
        const QString shown = line.split(u' ', Qt::SkipEmptyParts).last();
        QVERIFY2(pattern.match(shown).hasMatch(), qPrintable(line));
    }
}

void TestReporthost::failures_exitCodeAndMessage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stderrPieces");

    const QString run = QStringLiteral("run"), module = QStringLiteral("VEDRIN4"), db = QStringLiteral("--db"),
                  set = QStringLiteral("--set");
    QTest::newRow("period refused") << QStringList{run, module, db, m_demo, set, QStringLiteral("edYM01.Text=2025/13")}
                                    << 1 << QStringList{english(QStringLiteral("200241000"), {QStringLiteral("YYYY/MM (2025/01)")}), QStringLiteral("[200241000]")};
    QTest::newRow("top count refused") << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=5x")} << 1
                                       << QStringList{english(QStringLiteral("200241010")), QStringLiteral("[200241010]")};
    QTest::newRow("unknown --set key") << QStringList{run, module, db, m_demo, set, QStringLiteral("edNothing.Text=1")}
                                       << 2 << QStringList{QStringLiteral("edNothing.Text")};
    QTest::newRow("--set value of the wrong type")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("chkShow.checked=maybe")} << 2
        << QStringList{QStringLiteral("chkShow.checked=maybe")};
    // Batch input is taken whole or refused, never cut or ignored.
    // The items as the form shows them in the user's language.
    const QStringList order{QStringLiteral("rgOrder.itemindex"), QStringLiteral("-1 for no selection"),
                            QStringLiteral("0 Amount, 1 Profit, 2 Quantity")};
    QTest::newRow("--set text past its MaxLength")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("edYM02.Text=2025/06 garbage")} << 2
        << QStringList{QStringLiteral("edYM02.Text"), QStringLiteral("at most 8 characters")};
    for (const char *index : {"99", "3", "-2", "one"})
        QTest::addRow("--set choice %s", index)
            << QStringList{run, module, db, m_demo, set, QStringLiteral("rgOrder.itemindex=") + QLatin1String(index)} << 2
            << order;
    QTest::newRow("--set style past its one item")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("cboStyleName.Itemindex=1")} << 2
        << QStringList{QStringLiteral("cboStyleName.Itemindex"), QStringLiteral("0 Standard")};
    QTest::newRow("--set without a value") << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text")} << 2
                                           << QStringList{QStringLiteral("KEY=VALUE")};

    // A top count reaches the statement as checked digits or not at all.
    const QStringList topRefused{english(QStringLiteral("200241010")), QStringLiteral("[200241010]")};
    // A control character is refused as the condition is given, in any text.
    const QStringList controlRefused{QStringLiteral("spTop.Text"), QStringLiteral("without control characters")};
    QTest::newRow("top count with a control character")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=\x01") + QStringLiteral("5")} << 2
        << (controlRefused + QStringList{QStringLiteral("\\x015")});
    QTest::newRow("top count of twenty digits")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=12345678901234567890")} << 1 << topRefused;
    QTest::newRow("top count above the engines' integer")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=2147483648")} << 1 << topRefused;
    const QString nul = m_dir.filePath(QStringLiteral("nul-count.json"));
    writeFile(nul, R"({"values": {"spTop.Text": "5\u0000"}})");
    QTest::newRow("top count with a NUL from a conditions file")
        << QStringList{run, module, db, m_demo, QStringLiteral("--conditions"), nul} << 2
        << (controlRefused + QStringList{QStringLiteral("5\\x00")});

    // A demo whose users could not sign in is not made.
    QTest::newRow("demo-db digests past the sign-in ceiling")
        << QStringList{QStringLiteral("demo-db"), m_dir.filePath(QStringLiteral("costly.db")),
                       QStringLiteral("--password-iterations"), QStringLiteral("1000001")}
        << 2 << QStringList{QStringLiteral("from 1 to 1000000"), QStringLiteral("signin/maxPasswordIterations")};
    QTest::newRow("CSV into a missing folder")
        << QStringList{run, module, db, m_demo, QStringLiteral("--data-csv"), m_dir.filePath(QStringLiteral("no/such/rows.csv"))}
        << 5 << QStringList{QStringLiteral("[900000022]"), QStringLiteral("no/such/rows.csv")};

    QTest::newRow("missing module") << QStringList{run, QStringLiteral("NOSUCHREPORT"), db, m_demo} << 4
                                    << QStringList{QStringLiteral("[900000003]"), QStringLiteral("NOSUCHREPORT")};
    QTest::newRow("module without StartPlug")
        << QStringList{run, QStringLiteral(RP_NOENTRY_MODULE), db, m_demo} << 4
        << QStringList{english(QStringLiteral("900000005"), {QStringLiteral("NOENTRY")}), QStringLiteral("[900000005]")};
    QTest::newRow("module whose form cannot be made")
        << QStringList{run, QStringLiteral(RP_BADFORM_MODULE), db, m_demo} << 4
        << QStringList{english(QStringLiteral("900000006"), {QStringLiteral("BADFORM")}), QStringLiteral("[900000006]")};
    // The module's own print format failing to be made is the module's
    // failure, not the database's.
    QTest::newRow("module whose print format cannot be made")
        << QStringList{run, QStringLiteral(RP_BADFMT_MODULE), db, m_demo} << 4
        << QStringList{english(QStringLiteral("900000024"), {QStringLiteral("layout of TbadFormatFmt: no layout resource :/layouts/TBADFORMATFMT.json")}),
                       QStringLiteral("[900000024]")};

    // A file that is no library: the loader's own reason is passed on.
    const QString junk = m_dir.filePath(QStringLiteral("JUNK.so"));
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
    }
    QLibrary library(junk);
    QVERIFY(!library.load());
    QTest::newRow("module that does not load")
        << QStringList{run, junk, db, m_demo} << 4
        << QStringList{english(QStringLiteral("900000004"), {QStringLiteral("JUNK"), library.errorString()})};

    const QString corrupt = m_dir.filePath(QStringLiteral("corrupt.db"));
    {
        QFile f(corrupt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray garbage;
        for (int i = 0; i < 8192; ++i)
            garbage.append(char((i * 131 + 7) % 251));
        f.write(garbage);
    }
    QTest::newRow("corrupt database file") << QStringList{run, module, db, corrupt} << 3
                                           << QStringList{QStringLiteral("[900000007]"), QStringLiteral("file is not a database")};
    QTest::newRow("unknown user") << QStringList{run, module, db, m_demo, QStringLiteral("--user"), QStringLiteral("nobody")}
                                  << 2 << QStringList{english(QStringLiteral("900000009"), {QStringLiteral("nobody")})};

    // The host's own tables missing: the database's failure, not an unknown user.
    QString error;
    const QString noUsers = alteredCopy(m_demo, newPath(QStringLiteral(".db")), {QStringLiteral("drop table SYSUSER")}, &error);
    QVERIFY2(!noUsers.isEmpty(), qPrintable(error));
    const QString noRights = alteredCopy(m_demo, newPath(QStringLiteral(".db")), {QStringLiteral("drop table SYSRIGHT")}, &error);
    QVERIFY2(!noRights.isEmpty(), qPrintable(error));
    const QString empty = newPath(QStringLiteral(".db"));
    QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
    QTest::newRow("no SYSUSER table") << QStringList{run, module, db, noUsers} << 3
                                      << QStringList{QStringLiteral("[900000002]"), QStringLiteral("no such table: SYSUSER")};
    QTest::newRow("no SYSRIGHT table, restricted user")
        << QStringList{run, module, db, noRights, QStringLiteral("--user"), QStringLiteral("clerk")} << 3
        << QStringList{QStringLiteral("[900000002]"), QStringLiteral("no such table: SYSRIGHT")};
    QTest::newRow("0-byte database file") << QStringList{run, module, db, empty} << 3
                                          << QStringList{QStringLiteral("[900000002]"), QStringLiteral("no such table")};

    // Servers that never answer, and a statement that never ends.
    const QString connectLimit = QStringLiteral("--connect-timeout");
    QTest::newRow("silent PostgreSQL server")
        << QStringList{run, module, db, QStringLiteral("postgresql://u@127.0.0.1:%1/db").arg(m_silent.port()),
                       connectLimit, QStringLiteral("2")}
        << 3 << QStringList{QStringLiteral("[900000007]"), QStringLiteral("connect time limit of 2 s")};
    QTest::newRow("silent SQL Server")
        << QStringList{run, module, db, QStringLiteral("mssql://sa@127.0.0.1:%1/ERP").arg(m_silent.port()),
                       connectLimit, QStringLiteral("2")}
        << 3 << QStringList{QStringLiteral("[900000007]"), QStringLiteral("connect time limit of 2 s")};
    const QString endless = alteredCopy(
        m_demo, newPath(QStringLiteral(".db")),
        {QStringLiteral("drop table QAVDBA"),
         QStringLiteral("create view QAVDBA as with recursive c(x) as (select 1 union all select x + 1 from c) "
                        "select 'S' || x as DBA001, 'name' as DBA002 from c")},
        &error);
    QVERIFY2(!endless.isEmpty(), qPrintable(error));
    QTest::newRow("statement past its limit")
        << QStringList{run, module, db, endless, QStringLiteral("--statement-timeout"), QStringLiteral("1")} << 3
        << QStringList{QStringLiteral("[900000002]"), QStringLiteral("statement time limit of 1 s")};
    // The demo signs every step in as the user named, and needs a database.
    QTest::newRow("demo as a user the company does not know")
        << QStringList{QStringLiteral("demo"), db, m_demo, QStringLiteral("--user"), QStringLiteral("nosuch"),
                       QStringLiteral("--out"), m_dir.filePath(QStringLiteral("demo-out"))}
        << 2 << QStringList{QStringLiteral("[900000009]"), QStringLiteral("nosuch")};
    QTest::newRow("demo without a database") << QStringList{QStringLiteral("demo")} << 2
                                             << QStringList{QStringLiteral("--db FILE")};
    QTest::newRow("time limit that is no number")
        << QStringList{run, module, db, m_demo, connectLimit, QStringLiteral("soon")} << 2
        << QStringList{QStringLiteral("--connect-timeout")};
    // PostgreSQL counts its statement limit in milliseconds in an int.
    for (const QString &limit : {connectLimit, QStringLiteral("--statement-timeout")}) {
        QTest::addRow("%s past its range", qPrintable(limit))
            << QStringList{run, module, db, m_demo, limit, QStringLiteral("2147484")} << 2
            << QStringList{limit + QStringLiteral(" takes a number of seconds from 0 to 2147483")};
    }
    for (const char *workers : {"-1", "65", "six", "4x", ""}) {
        QTest::addRow("parallel workers «%s»", workers)
            << QStringList{run, module, db, m_demo, QStringLiteral("--parallel-workers"), QString::fromLatin1(workers)}
            << 2 << QStringList{QStringLiteral("--parallel-workers takes a number from 0 to 64")};
    }
}

void TestReporthost::failures_exitCodeAndMessage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stderrPieces);
    QElapsedTimer t;
    t.start();
    const Outcome o = reporthost(args);
    QVERIFY2(o.exitCode == exitCode, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(o.exitCode).arg(o.err)));
    QVERIFY2(t.elapsed() < 15000, qPrintable(QStringLiteral("took %1 ms").arg(t.elapsed())));
    QVERIFY2(o.out.isEmpty(), qPrintable(QStringLiteral("nothing is printed as a result: ") + o.out));
    for (const QString &piece : stderrPieces)
        QVERIFY2(o.err.contains(piece), qPrintable(QStringLiteral("missing «%1» in «%2»").arg(piece, o.err)));
}

void TestReporthost::output_intoFifo_writesThroughIt_data()
{
    // "FIFO" in the arguments stands for the FIFO's name.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");   // the last bytes of a whole file
    const QStringList run{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo};
    const QByteArray pngEnd("IEND\xAE\x42\x60\x82", 8);
    QTest::newRow("--data-csv") << run + QStringList{QStringLiteral("--data-csv"), QStringLiteral("FIFO")}
                                << QByteArray("KEA006,DBA002,KEA025A\r\n") << QByteArray("\r\n");
    QTest::newRow("--pdf") << run + QStringList{QStringLiteral("--pdf"), QStringLiteral("FIFO")} << QByteArray("%PDF-")
                           << QByteArray("%%EOF\n");
    QTest::newRow("--chart-png") << run + QStringList{QStringLiteral("--chart-png"), QStringLiteral("FIFO")}
                                 << QByteArray("\x89PNG") << pngEnd;
    QTest::newRow("screenshot") << QStringList{QStringLiteral("screenshot"), QStringLiteral("VEDRIN4"),
                                               QStringLiteral("FIFO"), QStringLiteral("--db"), m_demo}
                                << QByteArray("\x89PNG") << pngEnd;
}

void TestReporthost::output_intoFifo_writesThroughIt()
{
    // A device or pipe as the target (/dev/stdout, a FIFO read by another
    // program) is written into, never replaced by a regular file.
    QFETCH(QStringList, args);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    const QString fifo = newPath(QStringLiteral(".fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FIFO$")), fifo);
    // Read while the program writes: a PDF is more than the pipe holds.
    std::atomic<bool> ended = false;
    QByteArray received;
    std::thread reading([&] {
        char buffer[65536];
        for (;;) {
            pollfd p{reader, POLLIN, 0};
            ::poll(&p, 1, 50);
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
            else if (n == 0 && ended)   // no writer, and none to come
                break;
            else if (n == 0)
                ::usleep(20000);   // no writer yet
        }
    });
    const Outcome o = reporthost(args);
    ended = true;
    reading.join();
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0);
    QVERIFY2(S_ISFIFO(st.st_mode), "the FIFO was replaced by a regular file");
    QVERIFY2(o.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
    QVERIFY2(received.startsWith(head), received.left(64).toHex().constData());
    QVERIFY2(received.endsWith(tail), received.right(64).toHex().constData());
}

void TestReporthost::conditionsFile_refusedAndLeftAsItIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("path"); // instead of a file made of bytes
    QTest::addColumn<QStringList>("stderrPieces");
    const QString unusable = QStringLiteral("cannot be used");
    QTest::newRow("empty") << QByteArray() << QString() << QStringList{unusable};
    QTest::newRow("null") << QByteArray("null") << QString() << QStringList{unusable};
    QTest::newRow("an array") << QByteArray("[]") << QString() << QStringList{unusable};
    QTest::newRow("invalid UTF-8") << QByteArray("{\"values\": {\"edYM01.Text\": \"\xff\xfe\"}}") << QString()
                                   << QStringList{unusable};
    QTest::newRow("deep nesting") << QByteArray(5000, '[') + QByteArray(5000, ']') << QString() << QStringList{unusable};
    QByteArray big = "{\"values\": {\"edtNoteID.Text\": \"" + QByteArray(1024 * 1024, 'x') + "\"}}";
    QTest::newRow("just over 1 MiB") << big << QString() << QStringList{unusable, QStringLiteral("1048576")};
    QTest::newRow("/dev/zero") << QByteArray() << QStringLiteral("/dev/zero") << QStringList{unusable};
    QTest::newRow("missing") << QByteArray() << m_dir.filePath(QStringLiteral("no-such.json"))
                             << QStringList{unusable, QStringLiteral("no such file")};
    QTest::newRow("value of the wrong kind") << QByteArray(R"({"values": {"chkShow.checked": "maybe"}})") << QString()
                                             << QStringList{QStringLiteral("chkShow.checked"), QStringLiteral("true or false")};
    QTest::newRow("unknown key") << QByteArray(R"({"values": {"edNothing.Text": "1"}})") << QString()
                                 << QStringList{QStringLiteral("edNothing.Text"), QStringLiteral("spTop.Text")};
    QTest::newRow("text past its MaxLength") << QByteArray(R"({"values": {"edYM01.Text": "2025/06 garbage"}})")
                                             << QString() << QStringList{QStringLiteral("edYM01.Text")};
    QTest::newRow("choice past the items") << QByteArray(R"({"values": {"rgOrder.itemindex": 3}})") << QString()
                                           << QStringList{QStringLiteral("0 Amount, 1 Profit, 2 Quantity")};
    QTest::newRow("one key in two cases") << QByteArray(R"({"values": {"rgOrder.itemindex": 1, "RGORDER.ITEMINDEX": 2}})")
                                          << QString() << QStringList{QStringLiteral("more than once")};
    // A NUL would end the statement inside its literal.
    QTest::newRow("a NUL in a bound") << QByteArray(R"({"values": {"edEmployee01.Text": "S0\u0000x"}})") << QString()
                                      << QStringList{QStringLiteral("edEmployee01.Text"), QStringLiteral("S0\\x00x"),
                                                     QStringLiteral("without control characters")};
    QTest::newRow("a value of a million characters")
        << "{\"values\": {\"edEmployee02.Text\": \"" + QByteArray(1000000, 'S') + "\"}}" << QString()
        << QStringList{QStringLiteral("edEmployee02.Text"), QString(300, u'S') + QChar(0x2026)};
}

void TestReporthost::conditionsFile_refusedAndLeftAsItIs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, path);
    QFETCH(QStringList, stderrPieces);
    const QString folder = newPath(QString());
    QVERIFY(QDir().mkpath(folder));
    QString file = path;
    if (file.isEmpty()) {
        file = folder + QStringLiteral("/c.json");
        writeFile(file, bytes);
    }
    // Under a memory limit: a file read whole would end the run with bad_alloc.
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                  QStringLiteral("--conditions"), file},
                                 {}, rlim_t(2) << 30);
    QVERIFY2(o.exitCode == 2, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(o.exitCode).arg(o.err)));
    QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
    for (const QString &piece : stderrPieces)
        QVERIFY2(o.err.contains(piece), qPrintable(QStringLiteral("missing «%1» in «%2»").arg(piece, o.err.left(4000))));
    QVERIFY2(o.err.size() < 4000, qPrintable(QStringLiteral("%1 characters on stderr").arg(o.err.size())));
    if (path.isEmpty()) {
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), "the caller's file is where it was");
        QVERIFY2(f.readAll() == bytes, "the caller's file is as it was");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("c.json")});
    }
}

void TestReporthost::noRows_saidOnStderr_exitZero()
{
    const QString csv = newPath(QStringLiteral(".csv"));
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                  QStringLiteral("--set"), QStringLiteral("edYM01.Text=2030/01"),
                                  QStringLiteral("--data-csv"), csv});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY2(o.err.contains(english(QStringLiteral("900000010"))), qPrintable(o.err));
    const CsvRows rows = readCsv(csv);
    QVERIFY2(rows.problem.isEmpty(), qPrintable(rows.problem));
    QCOMPARE(rows.header, QStringLiteral("KEA006,DBA002,KEA025A"));
    QVERIFY(rows.rows.isEmpty());
}

// Outputs asked for together are each given, the statement printed too.
void TestReporthost::outputsTogether_eachOneWritten_data()
{
    QTest::addColumn<QStringList>("options");   // file options, each followed by its file's suffix
    QTest::addColumn<bool>("statement");
    QTest::newRow("statement and PDF") << QStringList{QStringLiteral("--pdf"), QStringLiteral(".pdf")} << true;
    QTest::newRow("statement and rows") << QStringList{QStringLiteral("--data-csv"), QStringLiteral(".csv")} << true;
    QTest::newRow("statement, chart and PDF")
        << QStringList{QStringLiteral("--chart-svg"), QStringLiteral(".svg"), QStringLiteral("--pdf"), QStringLiteral(".pdf")}
        << true;
    QTest::newRow("PDF and grid workbook")
        << QStringList{QStringLiteral("--pdf"), QStringLiteral(".pdf"), QStringLiteral("--grid-xlsx"), QStringLiteral(".xlsx")}
        << false;
}

void TestReporthost::outputsTogether_eachOneWritten()
{
    QFETCH(QStringList, options);
    QFETCH(bool, statement);
    QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo};
    if (statement)
        args << QStringLiteral("--sql");
    QStringList files;
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
        files << newPath(options.at(i + 1));
        args << options.at(i) << files.last();
    }
    const Outcome o = reporthost(args);
    QVERIFY2(o.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
    QCOMPARE(o.out.contains(QLatin1String(" select ")), statement);
    for (const QString &file : files)
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file + QStringLiteral(" was not written")));
}

// Rows printed to a full disk are an output not written, not a success.
void TestReporthost::stdoutFull_isAnOutputNotWritten()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    QProcess p;
    p.setProcessEnvironment(childEnvironment());
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(reporthostPath, {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 5, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err)));
    QVERIFY2(err.contains(QStringLiteral("[%1]").arg(MessageCode::OutputNotWritten)), qPrintable(err));
}

// An output named /dev/stdout goes where stdout goes: into the file the
// shell opened for >>, after what is there, the file itself kept.
void TestReporthost::output_toRedirectedStdout_writtenAfterWhatIsThere_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("PDF") << QStringLiteral("--pdf") << QByteArray("%PDF-") << QByteArray("%%EOF\n");
    QTest::newRow("rows as CSV") << QStringLiteral("--data-csv") << QByteArray("KEA006,") << QByteArray("\r\n");
}

void TestReporthost::output_toRedirectedStdout_writtenAfterWhatIsThere()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    const QString file = newPath(QStringLiteral(".out"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("already there\n") > 0);
    }
    struct stat before {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);
    QProcess p;
    p.setProcessEnvironment(childEnvironment());
    p.setStandardOutputFile(file, QIODevice::Append);
    p.start(reporthostPath, {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo, option,
                             QStringLiteral("/dev/stdout")});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY2(bytes.startsWith(QByteArray("already there\n") + start), bytes.left(40).constData());
    QVERIFY2(bytes.endsWith(end), bytes.right(40).constData());
    struct stat after {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
    QVERIFY2(after.st_ino == before.st_ino, "the file stdout was opened on is kept, not replaced");
}

void TestReporthost::help_listsExitCodes()
{
    const Outcome o = reporthost({QStringLiteral("--help")});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    for (const char *piece : {"2 usage error", "3 database error", "4 module not loaded or started", "5 output file not written"})
        QVERIFY2(o.out.contains(QLatin1String(piece)), qPrintable(o.out));
    // Each command's own help: its options, exit 0, nothing run.
    const Outcome run = reporthost({QStringLiteral("run"), QStringLiteral("--help")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    for (const char *piece : {"Usage: reporthost run [options] module", "--conditions", "--pdf", "--grid-xlsx"})
        QVERIFY2(run.out.contains(QLatin1String(piece)), qPrintable(run.out));
}

void TestReporthost::commandHelp_saysWhatAUserNeeds_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("pieces");
    // What a user looks for: what it does (the description line), where the
    // password comes from, the defaults, the exit codes and an example.
    const QStringList signIn{QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("REPORTHOST_DB_PASSWORD"),
                             QStringLiteral("(default: admin)"), QStringLiteral("default: 10"),
                             QStringLiteral("default: 600"), QStringLiteral("Example")};
    QTest::newRow("top level") << QString()
                               << QStringList{QStringLiteral("reporthost demo --db FILE"), QStringLiteral("REPORTHOST_PASSWORD"),
                                              QStringLiteral("6 sign-in refused"), QStringLiteral("example:")};
    QTest::newRow("run") << QStringLiteral("run")
                         << signIn + QStringList{QStringLiteral("Runs a report module"), QStringLiteral("Exit codes: 0 done"),
                                                 QStringLiteral("6 sign-in refused"), QStringLiteral("rgOrder.itemindex=1")};
    QTest::newRow("gui") << QStringLiteral("gui")
                         << signIn + QStringList{QStringLiteral("opens the host window"), QStringLiteral("--module <name>"),
                                                 QStringLiteral("6 sign-in refused")};
    QTest::newRow("screenshot") << QStringLiteral("screenshot")
                                << signIn + QStringList{QStringLiteral("PNG picture"), QStringLiteral("5 output file")};
    QTest::newRow("demo") << QStringLiteral("demo")
                          << QStringList{QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("(default: out)"),
                                         QStringLiteral("Exit codes"), QStringLiteral("./run demo")};
    QTest::newRow("demo-db") << QStringLiteral("demo-db")
                             << QStringList{QStringLiteral("REPORTHOST_DEMO_PASSWORD"), QStringLiteral("(default: 20000)"),
                                            QStringLiteral("(default: this month)"), QStringLiteral("(default: 100000)"),
                                            QStringLiteral("3 database error"), QStringLiteral("Example")};
}

void TestReporthost::commandHelp_saysWhatAUserNeeds()
{
    QFETCH(QString, command);
    QFETCH(QStringList, pieces);
    const Outcome o = reporthost(command.isEmpty() ? QStringList{QStringLiteral("--help")}
                                                   : QStringList{command, QStringLiteral("--help")});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    // Where the lines wrap follows the widest option, not what is said.
    const QString said = o.out.simplified();
    for (const QString &piece : pieces)
        QVERIFY2(said.contains(piece), qPrintable(QStringLiteral("missing «%1» in:\n%2").arg(piece, o.out)));
}

void TestReporthost::help_inTheUsersLanguage_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"", "run", "gui", "screenshot", "demo", "demo-db", "deliver"})
        QTest::newRow(*command ? command : "top level") << QString::fromLatin1(command);
}

// The help follows the language as the windows do: English without a
// Chinese character; Chinese with Qt's own words ("Usage:", "Options:")
// in Chinese too, and none of the English section titles.
void TestReporthost::help_inTheUsersLanguage()
{
    QFETCH(QString, command);
    const QStringList args = command.isEmpty() ? QStringList{QStringLiteral("--help")}
                                               : QStringList{command, QStringLiteral("--help")};
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QProcessEnvironment english;
    english.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("en"));
    const Outcome en = reporthost(args, english);
    QVERIFY2(en.exitCode == 0 && en.out.contains(QLatin1String("Exit codes: 0 done")), qPrintable(en.err + en.out));
    const qsizetype at = en.out.indexOf(han);
    QVERIFY2(at < 0, qPrintable(en.out.mid(std::max<qsizetype>(0, at - 40), 80)));

    QProcessEnvironment chinese;
    chinese.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("zh"));
    const Outcome zh = reporthost(args, chinese);
    QVERIFY2(zh.exitCode == 0, qPrintable(zh.err));
    QStringList pieces{QStringLiteral("用法："), QStringLiteral("退出码：0 完成；"), QStringLiteral("示例：")};
    if (command.isEmpty())
        pieces << QStringLiteral("  8 没有副本分发成功。") << QStringLiteral("每个命令都可用 --help 列出其选项");
    else
        pieces << QStringLiteral("用法：reporthost %1 [选项]").arg(command) << QStringLiteral("选项：")
               << QStringLiteral("显示此帮助") << QStringLiteral("2 用法错误（参数、未知的用户）");
    for (const QString &piece : pieces)
        QVERIFY2(zh.out.contains(piece), qPrintable(QStringLiteral("missing «%1» in:\n%2").arg(piece, zh.out)));
    for (const char *english : {"Usage:", "usage:", "Options:", "Arguments:", "Exit codes", "xample", "show this help",
                                "[options]", "database error", "comes from"})
        QVERIFY2(!zh.out.contains(QLatin1String(english)), qPrintable(QStringLiteral("«%1» in:\n%2").arg(english, zh.out)));
    // A mistyped option is told in the help's language, Qt's words too.
    if (command == u"run") {
        const Outcome wrong = reporthost({command, QStringLiteral("--no-such-option")}, chinese);
        QVERIFY2(wrong.exitCode == 2 && wrong.err.contains(QStringLiteral("未知选项"))
                     && wrong.err.contains(QStringLiteral("（reporthost run --help 列出其选项）")),
                 qPrintable(wrong.err));
    }
}

void TestReporthost::gui_withoutAScreen_saysSoAndStillHelps()
{
    QProcessEnvironment env = childEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    auto start = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(reporthostPath, args);
        if (!p.waitForFinished(60000))
            p.kill();
        return std::pair{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                         QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto [helpCode, help] = start({QStringLiteral("gui"), QStringLiteral("--help")});
    QVERIFY2(helpCode == 0 && help.contains(QLatin1String("--module <name>")), qPrintable(help));
    const auto [code, said] = start({QStringLiteral("gui"), QStringLiteral("--db"), m_demo});
    QVERIFY2(code == 2 && said.contains(QLatin1String("no screen")) && said.contains(QLatin1String("DISPLAY")),
             qPrintable(QStringLiteral("exit %1: %2").arg(code).arg(said)));
}

// demo runs its steps in one process: the form's picture, each basis's
// ranking, then the printed report and the grid as files. Each step must
// hand on to the next; none may end the process as the run command does.
void TestReporthost::demo_withoutAScreen_givesEveryStep()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("REPORTHOST_PASSWORD"), demoPassword);
    const QString outDir = newPath(QStringLiteral("-out"));
    const Outcome o = reporthost({QStringLiteral("demo"), QStringLiteral("--db"), m_demo, QStringLiteral("--out"), outDir}, env);
    QVERIFY2(o.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
    // Each table headed by the printed report's captions, the value column
    // by the basis (the demo company's amount is the local amount).
    const std::pair<QString, QString> headings[] = {{QStringLiteral("== amount basis, top 10 =="), QStringLiteral("Local amount")},
                                                    {QStringLiteral("== profit basis, top 10 =="), QStringLiteral("Profit")},
                                                    {QStringLiteral("== quantity basis, top 10 =="), QStringLiteral("Quantity")}};
    qsizetype from = 0;
    for (const auto &[heading, basis] : headings) {
        const qsizetype at = o.out.indexOf(heading, from);
        QVERIFY2(at >= 0, qPrintable(heading + u'\n' + o.out));
        // Its table follows: the header line and ten salespeople at least.
        const QStringList lines = o.out.mid(at).split(u'\n').mid(1, 11);
        QVERIFY2(lines.size() == 11 && lines.first().simplified() == QStringLiteral("Salesperson Name ") + basis,
                 qPrintable(o.out.mid(at, 400)));
        from = at + heading.size();
    }
    const std::pair<QString, QByteArray> files[] = {{outDir + QStringLiteral("/VEDRIN4.pdf"), "%PDF-"},
                                                    {outDir + QStringLiteral("/VEDRIN4-grid.xlsx"), "PK"},
                                                    {QFileInfo(m_demo).absolutePath() + QStringLiteral("/VEDRIN4-form.png"), "\x89PNG"}};
    for (const auto &[path, magic] : files) {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY2(f.read(magic.size()) == magic, qPrintable(path));
        QVERIFY2(o.out.contains(path), qPrintable(path + u'\n' + o.out));
    }
}

void TestReporthost::signIn_refusedWithoutTheRightPassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong") << "admin" << QStringLiteral("demo;pw 1") << english(MessageCode::PasswordWrong, {"admin"});
    QTest::newRow("another user's password is no use") << "clerk" << demoPassword + u'x'
                                                        << english(MessageCode::PasswordWrong, {"clerk"});
    // Not a terminal, so there is no one to ask.
    QTest::newRow("none") << "viewer" << QString() << english(MessageCode::PasswordNotGiven, {"viewer"});
}

void TestReporthost::signIn_refusedWithoutTheRightPassword()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    const QString csv = newPath(QStringLiteral(".csv"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("REPORTHOST_PASSWORD"), password);
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                  QStringLiteral("--user"), user, QStringLiteral("--data-csv"), csv},
                                 env);
    QCOMPARE(o.exitCode, 6);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY2(!o.err.contains(demoPassword) && !o.err.contains(password.isEmpty() ? demoPassword : password),
             qPrintable(o.err));
    QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
    QVERIFY2(!QFile::exists(csv), "a refused sign-in wrote rows");
}

void TestReporthost::postgres_sameRowsAsSqlite_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<Conditions>("conditions");
    QTest::newRow("amount, everything") << "admin" << Conditions{0, {}, {}, {}, {}, false, "10"};
    QTest::newRow("profit, a half year, top 10") << "admin" << Conditions{1, "202507", "202512", {}, {}, true, "10"};
    QTest::newRow("quantity, S020..S050") << "admin" << Conditions{2, "202401", "202412", "S020", "S050", false, "10"};
    QTest::newRow("clerk, profit") << "clerk" << Conditions{1, {}, {}, {}, {}, false, "10"};
}

void TestReporthost::postgres_sameRowsAsSqlite()
{
    QFETCH(QString, user);
    QFETCH(Conditions, conditions);
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    // The same PostgreSQL database through Qt's driver and through ODBC.
    const QString odbc = QStringLiteral("odbc://%1@/%2?driver=PostgreSQL Unicode&host=%3&port=%4")
                             .arg(m_pg.user(), m_pg.databaseName(), m_pg.socketDir())
                             .arg(m_pg.port());
    CsvRows result[3];
    const QString targets[3] = {m_demo, m_pg.target(), odbc};
    for (int i = 0; i < 3; ++i) {
        const QString csv = newPath(QStringLiteral(".csv"));
        const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                                 targets[i], QStringLiteral("--user"), user,
                                                 QStringLiteral("--data-csv"), csv}
                                     + setOptions(conditions));
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        result[i] = readCsv(csv);
        QVERIFY2(result[i].problem.isEmpty(), qPrintable(result[i].problem));
    }
    QVERIFY2(!result[0].rows.isEmpty(), "the case has rows");
    const QString diff = differences(result[1].rows, result[0].rows, 2);
    QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("PostgreSQL ") + diff));
    const QString odbcDiff = differences(result[2].rows, result[0].rows, 2);
    QVERIFY2(odbcDiff.isEmpty(), qPrintable(QStringLiteral("ODBC ") + odbcDiff));
    // The columns keep the statement's spelling on every engine.
    QCOMPARE(result[1].header, QStringLiteral("KEA006,DBA002,KEA025A"));
    QCOMPARE(result[2].header, QStringLiteral("KEA006,DBA002,KEA025A"));
}

void TestReporthost::parallelWorkers_reachTheStatementsSession_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("setting");   // database/parallelWorkers; "" none
    QTest::addColumn<QString>("expected");  // "" the server's own
    const QString option = QStringLiteral("--parallel-workers");
    QTest::newRow("unset: the server's choice") << QStringList{} << QString() << QString();
    QTest::newRow("option 6") << QStringList{option, QStringLiteral("6")} << QString() << QStringLiteral("6");
    QTest::newRow("option 0") << QStringList{option, QStringLiteral("0")} << QString() << QStringLiteral("0");
    QTest::newRow("setting 4") << QStringList{} << QStringLiteral("4") << QStringLiteral("4");
    QTest::newRow("option over the setting") << QStringList{option, QStringLiteral("1")} << QStringLiteral("4")
                                             << QStringLiteral("1");
    QTest::newRow("setting out of range: the server's") << QStringList{} << QStringLiteral("99") << QString();
}

// The report's own statement shows the session's setting: in a copy of the
// demo company the salespeople's names are the setting's value.
void TestReporthost::legacyStrings_boundsStayValues_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QString>("last");
    // A backslash as the first bound: read the old way, it ends its literal
    // at the opening quote of the last bound, whose text becomes statement.
    const QString close = QStringLiteral(" group by KEA006) as T, QAVDBA where DBA001=KEA006 group by KEA006,DBA002");
    const QString digests = close + QStringLiteral(" union select USERID,PWHASH,0 from SYSUSER --");
    const QString rights = close + QStringLiteral("; update SYSUSER set ALLRIGHTS=1, PERMFLAGS=127 where USERID=$$clerk$$ --");
    QTest::newRow("pg: the users' digests") << false << digests;
    QTest::newRow("pg: a second statement") << false << rights;
    QTest::newRow("odbc: the users' digests") << true << digests;
    QTest::newRow("odbc: a second statement") << true << rights;
}

// On a database still set to the old reading of backslashes in literals, the
// salesperson bounds of a restricted user stay values.
void TestReporthost::legacyStrings_boundsStayValues()
{
    QFETCH(bool, odbc);
    QFETCH(QString, last);
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    const QString legacy = QStringLiteral("rplegacy");
    QString error;
    const auto clerk = [&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("legacy"));
        db.setHostName(m_pg.socketDir());
        db.setPort(m_pg.port());
        db.setUserName(m_pg.user());
        db.setDatabaseName(legacy);
        db.setConnectOptions(QStringLiteral("options='-c standard_conforming_strings=on'"));   // the driver's probe of the setting would warn
        QString row = QStringLiteral("(cannot read: %1)").arg(db.lastError().text());
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select ALLRIGHTS, PERMFLAGS from SYSUSER where USERID = 'clerk'")) && q.next())
                row = q.value(0).toString() + u' ' + q.value(1).toString();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
        return row;
    };
    if (clerk().startsWith(u'(')) {
        QVERIFY2(m_pg.psql(QStringLiteral("create database %1 template %2").arg(legacy, m_pg.databaseName()), &error),
                 qPrintable(error));
        QVERIFY2(m_pg.psql(QStringLiteral("alter database %1 set standard_conforming_strings = off").arg(legacy), &error),
                 qPrintable(error));
    }
    const QString before = clerk();
    QCOMPARE(before, QStringLiteral("0 63"));

    QString target = odbc ? QStringLiteral("odbc://%1@/%2?driver=PostgreSQL Unicode&host=%3&port=%4")
                                .arg(m_pg.user(), legacy, m_pg.socketDir())
                                .arg(m_pg.port())
                          : m_pg.target();
    if (!odbc)
        target.replace(target.lastIndexOf(m_pg.databaseName()), m_pg.databaseName().size(), legacy);
    Conditions c;
    c.first = QStringLiteral("\\");
    c.last = last;
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             target, QStringLiteral("--user"), QStringLiteral("clerk")}
                                 + setOptions(c));
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY2(!o.out.contains(QLatin1String("pbkdf2")), qPrintable(o.out.left(2000)));
    QCOMPARE(clerk(), before);
}

void TestReporthost::parallelWorkers_reachTheStatementsSession()
{
    QFETCH(QStringList, options);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    const QString copy = QStringLiteral("rpworkers");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("workers"));
        db.setHostName(m_pg.socketDir());
        db.setPort(m_pg.port());
        db.setUserName(m_pg.user());
        db.setDatabaseName(copy);
        if (!db.open()) {
            QVERIFY2(m_pg.psql(QStringLiteral("create database %1 template %2").arg(copy, m_pg.databaseName()), &error),
                     qPrintable(error));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            for (const char *sql : {"alter table QAVDBA rename to QAVDBA_T",
                                    "create view QAVDBA as select DBA001, "
                                    "current_setting('max_parallel_workers_per_gather') as DBA002, DBA003 from QAVDBA_T"})
                QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        }
        if (expected.isEmpty()) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("show max_parallel_workers_per_gather")) && q.next(),
                     qPrintable(q.lastError().text()));
            expected = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("workers"));

    QProcessEnvironment env;
    const QString config = newPath(QStringLiteral(".config"));
    if (!setting.isEmpty()) {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/reporthost")));
        QFile conf(config + QStringLiteral("/reporthost/reporthost.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[database]\nparallelWorkers=" + setting.toLatin1() + '\n');
        conf.close();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    }
    QString target = m_pg.target();
    target.replace(target.lastIndexOf(m_pg.databaseName()), m_pg.databaseName().size(), copy);
    const QString csv = newPath(QStringLiteral(".csv"));
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             target, QStringLiteral("--data-csv"), csv}
                                     + options,
                                 env);
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    const CsvRows rows = readCsv(csv);
    QVERIFY2(rows.problem.isEmpty(), qPrintable(rows.problem));
    QVERIFY2(!rows.rows.isEmpty(), "the report has rows");
    for (const Row &r : rows.rows)
        QVERIFY2(r.name == expected, qPrintable(QStringLiteral("%1: «%2», not «%3»").arg(r.code, r.name, expected)));
}


void TestReporthost::partitionwiseAggregate_reachesTheStatementsSession_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("setting");    // database/partitionwiseAggregate; "" none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");   // both settings, as the statement's session has them
    const QString option = QStringLiteral("--partitionwise-aggregate");
    QTest::newRow("unset: the server's own") << QStringList{} << QString() << 0 << QStringLiteral("off/on");
    QTest::newRow("option on") << QStringList{option, QStringLiteral("on")} << QString() << 0 << QStringLiteral("on/on");
    QTest::newRow("option off") << QStringList{option, QStringLiteral("off")} << QString() << 0 << QStringLiteral("off/off");
    QTest::newRow("setting true") << QStringList{} << QStringLiteral("true") << 0 << QStringLiteral("on/on");
    QTest::newRow("option over the setting") << QStringList{option, QStringLiteral("OFF")} << QStringLiteral("on") << 0
                                             << QStringLiteral("off/off");
    QTest::newRow("setting not a switch: the server's") << QStringList{} << QStringLiteral("maybe") << 0
                                                        << QStringLiteral("off/on");
    QTest::newRow("option not a switch: refused") << QStringList{option, QStringLiteral("yes please")} << QString() << 2
                                                  << QString();
}

// As the parallel workers: the salespeople's names in a copy of the demo
// company are the session's two settings.
void TestReporthost::partitionwiseAggregate_reachesTheStatementsSession()
{
    QFETCH(QStringList, options);
    QFETCH(QString, setting);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    const QString copy = QStringLiteral("rppartitionwise");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("partitionwise"));
        db.setHostName(m_pg.socketDir());
        db.setPort(m_pg.port());
        db.setUserName(m_pg.user());
        db.setDatabaseName(copy);
        if (!db.open()) {
            QVERIFY2(m_pg.psql(QStringLiteral("create database %1 template %2").arg(copy, m_pg.databaseName()), &error),
                     qPrintable(error));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            for (const char *sql : {"alter table QAVDBA rename to QAVDBA_T",
                                    "create view QAVDBA as select DBA001, "
                                    "current_setting('enable_partitionwise_aggregate') || '/' || "
                                    "current_setting('enable_async_append') as DBA002, DBA003 from QAVDBA_T"})
                QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("partitionwise"));

    QProcessEnvironment env;
    const QString config = newPath(QStringLiteral(".config"));
    if (!setting.isEmpty()) {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/reporthost")));
        QFile conf(config + QStringLiteral("/reporthost/reporthost.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[database]\npartitionwiseAggregate=" + setting.toLatin1() + '\n');
        conf.close();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    }
    QString target = m_pg.target();
    target.replace(target.lastIndexOf(m_pg.databaseName()), m_pg.databaseName().size(), copy);
    const QString csv = newPath(QStringLiteral(".csv"));
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             target, QStringLiteral("--data-csv"), csv}
                                     + options,
                                 env);
    QVERIFY2(o.exitCode == exitCode, qPrintable(QStringLiteral("exit code %1: %2").arg(o.exitCode).arg(o.err)));
    if (exitCode != 0) {
        QVERIFY2(o.err.contains(QLatin1String("--partitionwise-aggregate")), qPrintable(o.err));
        QVERIFY2(!QFile::exists(csv), "nothing is written");
        return;
    }
    const CsvRows rows = readCsv(csv);
    QVERIFY2(rows.problem.isEmpty(), qPrintable(rows.problem));
    QVERIFY2(!rows.rows.isEmpty(), "the report has rows");
    for (const Row &r : rows.rows)
        QVERIFY2(r.name == expected, qPrintable(QStringLiteral("%1: «%2», not «%3»").arg(r.code, r.name, expected)));
}

void TestReporthost::refusedTarget_passwordNeverShown_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shown");
    const struct {
        const char *name, *target, *shown;
    } cases[] = {
        {"user-info", "postgresql://u:SECRET@/company", "postgresql://u:***@/company"},
        {"password option", "postgresql:///company?password=SECRET", "postgresql:///company?password=***"},
        {"option in capitals", "postgresql:///company?PASSWORD=SECRET", "postgresql:///company?PASSWORD=***"},
        {"percent-encoded option", "postgresql:///company?pass%77ord=SECRET", "postgresql:///company?pass%77ord=***"},
        {"ssl password", "postgresql:///company?sslpassword=SECRET", "postgresql:///company?sslpassword=***"},
        {"sql server", "mssql://sa:SECRET@sqlhost/ERP", "mssql://sa:***@sqlhost/ERP"},
        {"odbc", "odbc://u@h/db?driver=X&pwd=SECRET", "odbc://u@h/db?driver=X&pwd=***"},
    };
    for (const char *command : {"run", "screenshot"}) {
        for (const auto &c : cases)
            QTest::addRow("%s: %s", command, c.name) << command << c.target << c.shown;
    }
}

void TestReporthost::refusedTarget_passwordNeverShown()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QString, shown);
    QStringList args{command, QStringLiteral("VEDRIN4")};
    if (command == QLatin1String("screenshot"))
        args << newPath(QStringLiteral(".png"));
    const Outcome o = reporthost(args + QStringList{QStringLiteral("--db"), target});
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(!(o.out + o.err).contains(QStringLiteral("SECRET")), qPrintable(o.err));
    QVERIFY2(o.err.contains(shown) && o.err.contains(QStringLiteral("REPORTHOST_DB_PASSWORD")), qPrintable(o.err));
}

void TestReporthost::stoppedPostmaster_givesUpAtTheConnectLimit()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QString error;
    QVERIFY2(m_pg.pause(&error), qPrintable(error));
    auto resume = qScopeGuard([this] { m_pg.resume(); });
    QElapsedTimer t;
    t.start();
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                  m_pg.target(), QStringLiteral("--connect-timeout"), QStringLiteral("2")});
    QVERIFY2(o.exitCode == 3, qPrintable(o.err));
    QVERIFY2(t.elapsed() < 10000, qPrintable(QStringLiteral("took %1 ms").arg(t.elapsed())));
    QVERIFY2(o.err.contains(QStringLiteral("connect time limit of 2 s")), qPrintable(o.err));
}

void TestReporthost::lockedUsers_signInGivesUpAtTheConnectLimit_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QString>("statementSeconds");
    QTest::newRow("postgresql, no statement limit") << false << "0";
    QTest::newRow("postgresql, a longer statement limit") << false << "3";
    QTest::newRow("odbc, no statement limit") << true << "0";
    QTest::newRow("odbc, a longer statement limit") << true << "3";
}

// Another session holds the users' table: signing in gives up when the
// connect limit, which covers it, runs out.
void TestReporthost::lockedUsers_signInGivesUpAtTheConnectLimit()
{
    QFETCH(bool, odbc);
    QFETCH(QString, statementSeconds);
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("locker"));
        db.setHostName(m_pg.socketDir());
        db.setPort(m_pg.port());
        db.setUserName(m_pg.user());
        db.setDatabaseName(m_pg.databaseName());
        QVERIFY2(db.open() && db.transaction(), qPrintable(db.lastError().text()));
        QSqlQuery lock(db);
        QVERIFY2(lock.exec(QStringLiteral("lock table SYSUSER in access exclusive mode")), qPrintable(lock.lastError().text()));

        const QString target = odbc ? QStringLiteral("odbc://%1@/%2?driver=PostgreSQL Unicode&host=%3&port=%4")
                                          .arg(m_pg.user(), m_pg.databaseName(), m_pg.socketDir())
                                          .arg(m_pg.port())
                                    : m_pg.target();
        QElapsedTimer t;
        t.start();
        // Bounded here too, so a sign-in that waits for ever fails the test instead of holding it.
        const Outcome o = runToEnd(reporthostPath,
                                   {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), target,
                                    QStringLiteral("--connect-timeout"), QStringLiteral("2"),
                                    QStringLiteral("--statement-timeout"), statementSeconds},
                                   childEnvironment(), {}, 20000);
        const qint64 took = t.elapsed();
        db.rollback();
        db.close();
        QVERIFY2(o.exitCode == 3, qPrintable(o.err));
        QVERIFY2(o.err.contains(QLatin1String("connect time limit of 2 s")), qPrintable(o.err));
        QVERIFY2(took < 2000 + 3000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

void TestReporthost::serverPassword_fromEnvironment_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    for (const bool odbc : {false, true}) {
        const char *kind = odbc ? "odbc" : "postgresql";
        QTest::addRow("%s: the right password", kind) << odbc << readerPassword << 0;
        QTest::addRow("%s: a wrong password", kind) << odbc << QStringLiteral("Wr0ng;pw") << 3;
    }
}

void TestReporthost::serverPassword_fromEnvironment()
{
    QFETCH(bool, odbc);
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QProcessEnvironment env;
    env.insert(QStringLiteral("REPORTHOST_DB_PASSWORD"), password);
    const QString csv = newPath(QStringLiteral(".csv"));
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                  readerTarget(odbc), QStringLiteral("--data-csv"), csv},
                                 env);
    QVERIFY2(o.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
    QVERIFY2(!(o.out + o.err).contains(password), qPrintable(o.err));
    if (exitCode == 0) {
        QVERIFY2(readCsv(csv).problem.isEmpty(), qPrintable(readCsv(csv).problem));
        return;
    }
    QVERIFY2(o.err.contains(QStringLiteral("[900000007]")) && o.err.contains(QStringLiteral("password authentication failed")),
             qPrintable(o.err));
}

void TestReporthost::passwordPrompt_onTerminal_data()
{
    QTest::addColumn<QString>("target");   // "reader": the role that needs a password
    QTest::addColumn<QByteArray>("typed"); // after the prompt; empty: no prompt expected
    QTest::addColumn<int>("signal");       // the run ends by this signal, or 0
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Ctrl-C at the prompt") << "reader" << QByteArray("\x03") << int(SIGINT) << 0;
    QTest::newRow("hang-up at the prompt") << "reader" << QByteArray() << int(SIGHUP) << 0;
    QTest::newRow("end of input at the prompt") << "reader" << QByteArray("\x04") << 0 << 3;
    QTest::newRow("the password typed") << "reader" << readerPassword.toUtf8() + "\r" << 0 << 0;
    QTest::newRow("server not reachable: no prompt") << "unreachable" << QByteArray() << 0 << 3;
    QTest::newRow("SQLite file: no prompt") << "sqlite" << QByteArray() << 0 << 0;
}

void TestReporthost::passwordPrompt_onTerminal()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, typed);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    if (target != QLatin1String("sqlite") && !m_pgUp)
        QSKIP("PostgreSQL is not installed");
    const bool prompted = target == QLatin1String("reader");
    const QString db = target == QLatin1String("reader")        ? readerTarget(false)
                       : target == QLatin1String("unreachable") ? QStringLiteral("postgresql://u@%2Fnonexistent%2Fdir/db")
                                                                : m_demo;

    // Everything the child needs, made before it exists.
    std::vector<std::string> argStrings = {reporthostPath.toStdString(), "run", "VEDRIN4", "--db", db.toStdString(),
                                           "--data-csv", newPath(QStringLiteral(".csv")).toStdString()};
    std::vector<std::string> envStrings;
    const QProcessEnvironment env = childEnvironment();
    for (const QString &key : env.keys())
        envStrings.push_back((key + u'=' + env.value(key)).toStdString());
    std::vector<char *> argv, envp;
    for (auto &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    QVERIFY2(child >= 0, "forkpty");
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The terminal outlives the child, so its settings can be read afterwards.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    bool reaped = false;
    auto cleanup = qScopeGuard([&] {
        if (!reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::close(slave);
        ::close(master);
    });
    QVERIFY(slave >= 0);

    QByteArray output;
    const auto readFor = [&](int ms, const QByteArray &until) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && (until.isEmpty() || !output.contains(until))) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                output.append(buffer, n);
            }
        }
    };
    const auto echoOn = [&] {
        termios t{};
        return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO);
    };
    QVERIFY2(echoOn(), "the terminal starts with echo on");

    if (prompted) {
        readFor(20000, "Password for");
        QVERIFY2(output.contains("Password for"), output.constData());
        QVERIFY2(!echoOn(), "no echo while the password is typed");
        if (signal == SIGHUP)
            ::kill(child, SIGHUP);
        else
            QVERIFY(::write(master, typed.constData(), size_t(typed.size())) == typed.size());
    }
    int status = 0;
    QElapsedTimer t;
    t.start();
    while (!reaped && t.elapsed() < 30000) {
        readFor(100, QByteArray());
        reaped = ::waitpid(child, &status, WNOHANG) == child;
    }
    QVERIFY2(reaped, output.constData());
    readFor(200, QByteArray());
    if (signal) {
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal, output.constData());
    } else {
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == exitCode,
                 qPrintable(QStringLiteral("status %1: %2").arg(status).arg(QString::fromUtf8(output))));
    }
    QVERIFY2(echoOn(), "the terminal has its echo back");
    QVERIFY2(prompted || !output.contains("Password"), output.constData());
    QVERIFY2(!output.contains(readerPassword.toUtf8()), "the typed password is not shown");
}

QTEST_MAIN(TestReporthost)
#include "tst_reporthost.moc"
