// reporthost end to end: the real executable, its module and a demo company
// database, as a person or a script runs them. Expected rows are worked out
// in plain C++ from the tables' rows, read with one plain select per table.

#include "core/messages.h"
#include "support/pgserver.h"
#include "support/rankingfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ranking;

namespace {

const QString reporthostPath = QStringLiteral(RP_REPORTHOST);
const QStringList demoOptions = {QStringLiteral("--lines"), QStringLiteral("3000"), QStringLiteral("--end"),
                                 QStringLiteral("202512"), QStringLiteral("--seed"), QStringLiteral("7")};

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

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
    void dataCsv_intoFifo_writesThroughIt();
    void postgres_sameRowsAsSqlite_data();
    void postgres_sameRowsAsSqlite();

private:
    Outcome reporthost(const QStringList &args) const;
    QString newPath(const QString &suffix) const
    {
        return m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
    }

    QTemporaryDir m_dir;
    QString m_demo;
    Company m_company;
    PgServer m_pg;
    bool m_pgUp = false;
};

Outcome TestReporthost::reporthost(const QStringList &args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("REPORTHOST_LANG"), QStringLiteral("en"));
    // Neither the tester's saved settings nor a password of theirs take part.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("REPORTHOST_DB_PASSWORD"));
    p.setProcessEnvironment(env);
    p.start(reporthostPath, args);
    Outcome o;
    if (!p.waitForStarted(30000)) {
        o.err = QStringLiteral("cannot start %1: %2").arg(reporthostPath, p.errorString());
        return o;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(5000);
        o.err = QStringLiteral("reporthost %1 did not finish").arg(args.join(u' '));
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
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
    m_pgUp = true;
}

void TestReporthost::cleanupTestCase()
{
    m_pg.stop();
}

void TestReporthost::sqlOption_printsStatement_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("absent");

    const QString set = QStringLiteral("--set");
    // Nothing but the statement is printed, so the first case is the whole output.
    QTest::newRow("profit, the whole statement")
        << QStringList{set, QStringLiteral("rgOrder.itemindex=1")}
        << QStringList{QStringLiteral(
               " select  top 10 with ties  KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from "
               "( select KEA006,sum(KEA025) as KEA025A,1 as SIGN  from JSKKEA where (1=1)  group by KEA006 union "
               " select KFA006 as KEA006,sum(KFA025) as KEA025A,(-1) as SIGN  from JSKKFA where (1=1)  group by KFA006 "
               " union all  select LNA021 as KEA006,sum(LNA013*LNA015) as KEA025A,1 as SIGN from JSKLNA "
               " where (LNA001='33' or LNA001='34')  group by LNA021) as Temp1,QAVDBA where DBA001=KEA006 "
               " group by KEA006,DBA002 order by KEA025A desc\n")}
        << QStringList{};
    QTest::newRow("amount over a period")
        << QStringList{set, QStringLiteral("rgOrder.itemindex=0"), set, QStringLiteral("edYM01.Text=2025/01"), set,
                       QStringLiteral("edYM02.Text=2025/03")}
        << QStringList{QStringLiteral("from JSKKEA where (1=1) and KEA003>='20250101' and KEA003<='20250331' "),
                       QStringLiteral("from JSKKFA where (1=1) and KFA003>='20250101' and KFA003<='20250331' ")}
        << QStringList{QStringLiteral("JSKLNA"), QStringLiteral("union all")};
    QTest::newRow("quantity")
        << QStringList{set, QStringLiteral("rgOrder.itemindex=2")}
        << QStringList{QStringLiteral("select  top 10 with ties  KEA006,DBA002,sum(KEA025A) as KEA025A from "
                                      "( select LNA021 as KEA006,sum(LNA011*LNA015*(-1)) as KEA025A  from JSKLNA ")}
        << QStringList{QStringLiteral("JSKKEA"), QStringLiteral("JSKKFA")};
    QTest::newRow("top off, blanks before the count")
        << QStringList{set, QStringLiteral("chkShow.checked=false"), set, QStringLiteral("spTop.Text=  3")}
        << QStringList{QStringLiteral(" select  KEA006,DBA002,")} << QStringList{QStringLiteral(" top ")};
    QTest::newRow("top on, blanks before the count")
        << QStringList{set, QStringLiteral("spTop.Text=  3")} << QStringList{QStringLiteral(" top   3 with ties ")}
        << QStringList{};
    QTest::newRow("quoted salesperson bounds")
        << QStringList{set, QStringLiteral("edEmployee01.Text=S0'1"), set, QStringLiteral("edEmployee02.Text=S0'9")}
        << QStringList{QStringLiteral("and KEA006>='S0''1' and KEA006<='S0''9' ")} << QStringList{};
    QTest::newRow("clerk's data rights")
        << QStringList{QStringLiteral("--user"), QStringLiteral("clerk"), set, QStringLiteral("rgOrder.itemindex=1")}
        << QStringList{QStringLiteral(" and (KEA004 in ('D01','D02')) "), QStringLiteral(" and (KFA004 in ('D01','D02')) "),
                       QStringLiteral(" and (LNA018 in ('D01','D02')) ")}
        << QStringList{};
}

void TestReporthost::sqlOption_printsStatement()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, absent);
    const Outcome o = reporthost(QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"),
                                             m_demo, QStringLiteral("--sql")}
                                 + args);
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    if (QTest::currentDataTag() == QLatin1String("profit, the whole statement"))
        QCOMPARE(o.out, pieces.first());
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
    QCOMPARE(lines.first().split(u' ', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("KEA006"), QStringLiteral("DBA002"), QStringLiteral("KEA025A")}));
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
                                    << 1 << QStringList{english(QStringLiteral("200241000")), QStringLiteral("[200241000]")};
    QTest::newRow("top count refused") << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=5x")} << 1
                                       << QStringList{english(QStringLiteral("200241010")), QStringLiteral("[200241010]")};
    QTest::newRow("unknown --set key") << QStringList{run, module, db, m_demo, set, QStringLiteral("edNothing.Text=1")}
                                       << 2 << QStringList{QStringLiteral("edNothing.Text")};
    QTest::newRow("--set value of the wrong type")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("chkShow.checked=maybe")} << 2
        << QStringList{QStringLiteral("chkShow.checked=maybe")};
    QTest::newRow("missing module") << QStringList{run, QStringLiteral("NOSUCHREPORT"), db, m_demo} << 2
                                    << QStringList{QStringLiteral("[900000003]"), QStringLiteral("NOSUCHREPORT")};
    QTest::newRow("module without StartPlug")
        << QStringList{run, QStringLiteral(RP_NOENTRY_MODULE), db, m_demo} << 2
        << QStringList{english(QStringLiteral("900000005"), {QStringLiteral("NOENTRY")}), QStringLiteral("[900000005]")};
    QTest::newRow("module whose form cannot be made")
        << QStringList{run, QStringLiteral(RP_BADFORM_MODULE), db, m_demo} << 2
        << QStringList{english(QStringLiteral("900000006"), {QStringLiteral("BADFORM")}), QStringLiteral("[900000006]")};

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
        << QStringList{run, junk, db, m_demo} << 2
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
}

void TestReporthost::failures_exitCodeAndMessage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stderrPieces);
    const Outcome o = reporthost(args);
    QVERIFY2(o.exitCode == exitCode, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(o.exitCode).arg(o.err)));
    QVERIFY2(o.out.isEmpty(), qPrintable(QStringLiteral("nothing is printed as a result: ") + o.out));
    for (const QString &piece : stderrPieces)
        QVERIFY2(o.err.contains(piece), qPrintable(QStringLiteral("missing «%1» in «%2»").arg(piece, o.err)));
}

void TestReporthost::dataCsv_intoFifo_writesThroughIt()
{
    // A device or pipe as the CSV target (/dev/null, a FIFO read by another
    // program) is written into, never replaced by a regular file.
    const QString fifo = m_dir.filePath(QStringLiteral("rows.fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const Outcome o = reporthost({QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                                  QStringLiteral("--data-csv"), fifo});
    QByteArray received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(reader);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0);
    QVERIFY2(S_ISFIFO(st.st_mode), "the FIFO was replaced by a regular file");
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY2(received.startsWith("KEA006,DBA002,KEA025A\r\n"), received.constData());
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
    CsvRows result[2];
    const QString targets[2] = {m_demo, m_pg.target()};
    for (int i = 0; i < 2; ++i) {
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
    // The columns keep the statement's spelling on every engine.
    QCOMPARE(result[1].header, QStringLiteral("KEA006,DBA002,KEA025A"));
}

QTEST_MAIN(TestReporthost)
#include "tst_reporthost.moc"
