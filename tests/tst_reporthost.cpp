// reporthost end to end: the real executable, its module and a demo company
// database, as a person or a script runs them. Expected rows are worked out
// in plain C++ from the tables' rows, read with one plain select per table.

#include "core/messages.h"
#include "support/pgserver.h"
#include "support/rankingfixture.h"
#include "support/reportstatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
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

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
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
    void failures_exitCodeAndMessage_data();
    void failures_exitCodeAndMessage();
    void dataCsv_intoFifo_writesThroughIt();
    void conditionsFile_refusedAndLeftAsItIs_data();
    void conditionsFile_refusedAndLeftAsItIs();
    void noRows_saidOnStderr_exitZero();
    void help_listsExitCodes();
    void postgres_sameRowsAsSqlite_data();
    void postgres_sameRowsAsSqlite();

private:
    // memoryLimit: the address space the run may take, in bytes (0: no limit).
    Outcome reporthost(const QStringList &args, rlim_t memoryLimit = 0) const;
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

Outcome TestReporthost::reporthost(const QStringList &args, rlim_t memoryLimit) const
{
    QProcess p;
    if (memoryLimit > 0) {
        p.setChildProcessModifier([memoryLimit] {
            const rlimit limit{memoryLimit, memoryLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    }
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
    // Batch input is taken whole or refused, never cut or ignored.
    const QStringList order{QStringLiteral("rgOrder.itemindex"), QStringLiteral("-1 for no selection"),
                            QStringLiteral("0 金额, 1 利润, 2 数量")};
    QTest::newRow("--set text past its MaxLength")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("edYM02.Text=2025/06 garbage")} << 2
        << QStringList{QStringLiteral("edYM02.Text"), QStringLiteral("at most 8 characters")};
    for (const char *index : {"99", "3", "-2", "one"})
        QTest::addRow("--set choice %s", index)
            << QStringList{run, module, db, m_demo, set, QStringLiteral("rgOrder.itemindex=") + QLatin1String(index)} << 2
            << order;
    QTest::newRow("--set style past its one item")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("cboStyleName.Itemindex=1")} << 2
        << QStringList{QStringLiteral("cboStyleName.Itemindex"), QStringLiteral("0 标准样式")};
    QTest::newRow("--set without a value") << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text")} << 2
                                           << QStringList{QStringLiteral("KEY=VALUE")};

    // A top count reaches the statement as checked digits or not at all.
    const QStringList topRefused{english(QStringLiteral("200241010")), QStringLiteral("[200241010]")};
    QTest::newRow("top count with a control character")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=\x01") + QStringLiteral("5")} << 1
        << topRefused;
    QTest::newRow("top count of twenty digits")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=12345678901234567890")} << 1 << topRefused;
    QTest::newRow("top count above the engines' integer")
        << QStringList{run, module, db, m_demo, set, QStringLiteral("spTop.Text=2147483648")} << 1 << topRefused;
    const QString nul = m_dir.filePath(QStringLiteral("nul-count.json"));
    writeFile(nul, R"({"values": {"spTop.Text": "5\u0000"}})");
    QTest::newRow("top count with a NUL from a conditions file")
        << QStringList{run, module, db, m_demo, QStringLiteral("--conditions"), nul} << 1 << topRefused;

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
                                           << QStringList{QStringLiteral("0 金额, 1 利润, 2 数量")};
    QTest::newRow("one key in two cases") << QByteArray(R"({"values": {"rgOrder.itemindex": 1, "RGORDER.ITEMINDEX": 2}})")
                                          << QString() << QStringList{QStringLiteral("more than once")};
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
                                 rlim_t(2) << 30);
    QVERIFY2(o.exitCode == 2, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(o.exitCode).arg(o.err)));
    QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
    for (const QString &piece : stderrPieces)
        QVERIFY2(o.err.contains(piece), qPrintable(QStringLiteral("missing «%1» in «%2»").arg(piece, o.err)));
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

void TestReporthost::help_listsExitCodes()
{
    const Outcome o = reporthost({QStringLiteral("--help")});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    for (const char *piece : {"2 usage error", "3 database error", "4 module not loaded or started", "5 output file not written"})
        QVERIFY2(o.out.contains(QLatin1String(piece)), qPrintable(o.out));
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
