// What every output of a batch run holds, whoever runs it and whatever the
// company's texts hold: cost figures only with the cost right, the decimals
// parameters within what a number can show, no text a spreadsheet runs as
// a formula, no character a file's format cannot hold, no terminal control
// reaching a terminal, and no text too long for a workbook's cell.

#include "core/utils.h"
#include "support/childprocess.h"
#include "support/pdftext.h"
#include "support/rankingfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString MaskText = QStringLiteral("****");

// Four salespeople with figures no other text of a report holds: amounts,
// costs and quantities with their own digits, one net amount negative.
Ranking::Company figuresCompany(double scale)
{
    Ranking::Company c = Ranking::smallCompany();
    c.employees = {{"E1", "甲一", "D01"}, {"E2", "乙二", "D01"}, {"E3", "丙三", "D02"}, {"E4", "丁四", "D02"}};
    c.sales = {{"XS1", 1, "20250110", "D01", "C01", "E1", 52032480.25 * scale},
               {"XS2", 1, "20250111", "D01", "C01", "E2", 31337.75 * scale},
               {"XS3", 1, "20250112", "D02", "C01", "E3", 4098.5 * scale},
               {"XS4", 1, "20250113", "D02", "C01", "E4", 100.25 * scale}};
    c.returns = {{"TH1", 1, "20250120", "D02", "C01", "E4", 2345.5 * scale}};
    c.stock = {{"33", "CK1", 1, "20250110", 4321, 1234.75 * scale, -1, "D01", "E1"},
               {"33", "CK2", 1, "20250111", 987, 876.5 * scale, -1, "D01", "E2"},
               {"33", "CK3", 1, "20250112", 613, 555.25 * scale, -1, "D02", "E3"}};
    c.users.append({QStringLiteral("nocost"), QStringLiteral("无成本"), 0x65, true});
    c.users.append({QStringLiteral("cost"), QStringLiteral("有成本"), 0x75, true});
    return c;
}

// Runs one statement on a fixture file.
bool execOn(const QString &file, const QString &sql, const QVariantList &values = {})
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("change"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        ok = db.open() && q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        if (!ok)
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("change"));
    return ok;
}

// The test's own settings folder (set in initTestCase) is inherited.
QProcessEnvironment hostEnv()
{
    return reporthostEnvironment(Ranking::fixturePassword());
}

QStringList runArgs(const QString &db, const QString &user, int basis)
{
    return {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), db, QStringLiteral("--user"), user,
            QStringLiteral("--set"), QStringLiteral("edYM01.Text="), QStringLiteral("--set"), QStringLiteral("edYM02.Text="),
            QStringLiteral("--set"), QStringLiteral("chkShow.checked=false"), QStringLiteral("--set"),
            QStringLiteral("rgOrder.itemindex=%1").arg(basis)};
}

Outcome reporthost(const QStringList &args)
{
    return runToEnd(QStringLiteral(RP_REPORTHOST), args, hostEnv());
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts of an SVG, read by an XML parser; problem set when it is none.
QStringList svgTexts(const QByteArray &svg, QString *problem)
{
    QStringList texts;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"text")
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    if (xml.hasError())
        *problem = xml.errorString();
    return texts;
}

QString unzipped(const QString &file, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, member});
    unzip.waitForFinished(30000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The cells of a CSV file, quotes undone.
QList<QStringList> csvRows(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"')
                cell += text.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                cell += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ++i;
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    return rows;
}

// Runs reporthost on a terminal of its own; what it wrote there.
QByteArray onTerminal(const QStringList &args, int *exitCode)
{
    QList<QByteArray> argStrings{QByteArray(RP_REPORTHOST)};
    for (const QString &a : args)
        argStrings << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> envStrings;
    const QProcessEnvironment env = hostEnv();
    for (const QString &k : env.keys())
        envStrings << (k + u'=' + env.value(k)).toUtf8();
    std::vector<char *> envp;
    for (QByteArray &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return {};
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    QByteArray output;
    QElapsedTimer t;
    t.start();
    int status = 0;
    bool ended = false;
    while (t.elapsed() < 60000) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, n);
                continue;
            }
        }
        if (ended)
            break;
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    *exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

} // namespace

class TestOutputs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_figures, m_scaled;   // the figures company, and with every amount and cost seven times as large

    QString file(const QString &name) const { return m_dir.filePath(name); }

    // The figures of a basis as the outputs write them: digit-grouped with
    // two decimals, and as stored values.
    static QStringList figureTexts(int basis)
    {
        Ranking::Conditions c;
        c.basis = basis;
        QStringList texts;
        for (const Ranking::Row &r : Ranking::expectedRanking(figuresCompany(1), c, QStringLiteral("admin")))
            texts << numberText(r.value, 2) + u'|' + QString::number(r.value, 'g', QLocale::FloatingPointShortest);
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_figures = file(QStringLiteral("figures.db"));
        m_scaled = file(QStringLiteral("scaled.db"));
        QVERIFY(Ranking::makeSqliteFile(m_figures, figuresCompany(1)));
        QVERIFY(Ranking::makeSqliteFile(m_scaled, figuresCompany(7)));
    }

    // Every output by every basis, for a user with the cost right and one
    // without: amounts and profits reach only the first; quantities both.
    void costRight_everyOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("basis");
        const char *const outputs[] = {"data-csv", "pdf", "grid", "grid-csv", "grid-xlsx", "chart-svg", "chart-png", "table"};
        const char *const bases[] = {"amount", "profit", "quantity"};
        for (const char *output : outputs)
            for (const char *user : {"nocost", "cost"})
                for (int basis = 0; basis < 3; ++basis)
                    QTest::addRow("%s/%s/%s", output, user, bases[basis])
                        << QString::fromLatin1(output) << QString::fromLatin1(user) << basis;
    }
    void costRight_everyOutput()
    {
        QFETCH(QString, output);
        QFETCH(QString, user);
        QFETCH(int, basis);
        const bool masked = user == u"nocost" && basis != 2;
        const bool chart = output.startsWith(u"chart-");

        // The output of a run on a company; its text, or its bytes for a picture.
        auto produce = [&](const QString &db, const QString &runUser, QByteArray *bytes) {
            const QString out = file(QStringLiteral("out.") + output);
            QFile::remove(out);
            QStringList args = runArgs(db, runUser, basis);
            if (output == u"grid")
                args << QStringLiteral("--grid");
            else if (output != u"table")
                args << u"--"_qs + output << out;
            const Outcome o = reporthost(args);
            if (o.exitCode != 0)
                return u"exit %1: %2"_qs.arg(o.exitCode).arg(o.err);
            if (output == u"grid" || output == u"table")
                *bytes = o.out.toUtf8();
            else if (output == u"grid-xlsx")
                *bytes = unzipped(out, QStringLiteral("xl/worksheets/sheet1.xml")).toUtf8();
            else if (output == u"pdf") {
                QString error;
                QStringList words;
                for (const PdfPage &page : pdfPages(out, &error))
                    words << page.texts();
                if (!error.isEmpty())
                    return error;
                *bytes = words.join(u' ').toUtf8();
            } else
                *bytes = readAll(out);
            return QString();
        };
        QByteArray bytes;
        QString problem = produce(m_figures, user, &bytes);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QString text = QString::fromUtf8(bytes);
        if (output == u"chart-svg") {
            text = svgTexts(bytes, &problem).join(u'\n');
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }

        if (output != u"chart-png") {
            for (const QString &figure : figureTexts(basis)) {
                const QStringList forms = figure.split(u'|');
                const bool shown = text.contains(forms.at(0)) || text.contains(forms.at(1));
                QVERIFY2(shown != masked, qPrintable(u"%1 %2 in:\n%3"_qs.arg(forms.at(0), masked ? "shown" : "not shown",
                                                                                  text.left(3000))));
            }
            if (!chart)
                QCOMPARE(text.contains(MaskText), masked);
        }
        if (chart) {
            // A chart without figures must not measure them either: seven
            // times the amounts draw the very same picture (only ratios,
            // which the shares show anyway, are in it).
            QByteArray scaled;
            problem = produce(m_scaled, user, &scaled);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            if (basis != 2)
                QVERIFY2((scaled == bytes) == masked, masked ? "the picture measures the amounts" : "the figures are not drawn");
            else {
                QByteArray other;
                problem = produce(m_figures, QStringLiteral("cost"), &other);
                QVERIFY2(problem.isEmpty(), qPrintable(problem));
                QVERIFY2(other == bytes, "quantities drawn differently without the cost right");
            }
        }
    }

    // Decimals parameters far beyond what a number shows: every output is
    // made, with 15 decimals at most (0 for a negative count), and the run
    // says so once.
    void decimalsParameter_clamped_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("basis");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("decimals");   // shown
        for (const char *output : {"table", "grid", "pdf", "grid-xlsx", "chart-svg", "data-csv"}) {
            QTest::addRow("CAA013 2147483647 %s", output) << "CAA013" << "2147483647" << 0 << output << 15;
            QTest::addRow("CAA010 10000000 %s", output) << "CAA010" << "10000000" << 2 << output << 15;
        }
        QTest::newRow("CAA013 -3 table") << "CAA013" << "-3" << 0 << "table" << 0;
        QTest::newRow("CAA013 15 table") << "CAA013" << "15" << 0 << "table" << 15;
    }
    void decimalsParameter_clamped()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, basis);
        QFETCH(QString, output);
        QFETCH(int, decimals);
        const QString db = file(QStringLiteral("decimals.db"));
        QFile::remove(db);
        QVERIFY(Ranking::makeSqliteFile(db, figuresCompany(1)));
        QVERIFY(execOn(db, QStringLiteral("update SYSPARAM set PARAMVALUE=? where PARAMKEY=?"), {value, key}));
        const QString out = file(QStringLiteral("decimals.") + output);
        QStringList args = runArgs(db, QStringLiteral("cost"), basis);
        if (output == u"grid")
            args << QStringLiteral("--grid");
        else if (output != u"table")
            args << u"--"_qs + output << out;
        QElapsedTimer took;
        took.start();
        const Outcome o = reporthost(args);
        QVERIFY2(o.exitCode == 0, qPrintable(u"exit %1: %2"_qs.arg(o.exitCode).arg(o.err)));
        const bool clamped = decimals != value.toInt();
        QCOMPARE(o.err.count(QStringLiteral("900000060")), clamped ? 1 : 0);
        if (clamped)
            QVERIFY2(o.err.contains(key), qPrintable(o.err));
        qInfo("%s in %lld ms", qPrintable(output), took.elapsed());

        // The largest figure as the views show it.
        Ranking::Conditions c;
        c.basis = basis;
        const double top = Ranking::expectedRanking(figuresCompany(1), c, QStringLiteral("admin")).first().value;
        const QString shown = numberText(top, decimals);
        QString text = o.out;
        if (output == u"pdf") {
            QString error;
            QStringList words;
            for (const PdfPage &page : pdfPages(out, &error))
                words << page.texts();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            text = words.join(u' ');
        } else if (output == u"chart-svg") {
            QString problem;
            text = svgTexts(readAll(out), &problem).join(u'\n');
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else if (output == u"grid-xlsx") {
            // The number format of the figures' column.
            const QString styles = unzipped(out, QStringLiteral("xl/styles.xml"));
            QVERIFY2(styles.contains(u"#,##0."_qs + QString(decimals, u'0') + u'"'), qPrintable(styles.left(2000)));
            return;
        } else if (output == u"data-csv") {
            return;   // stored values: made at all is the point
        }
        QVERIFY2(text.contains(shown), qPrintable(shown + u" not in:\n"_qs + text.left(2000)));
    }

    // Names a spreadsheet would run as formulas arrive as texts in every CSV
    // file; numbers, negative ones too, stay numbers.
    void csv_formulaNames_neutralised_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("data-csv") << "data-csv";
        QTest::newRow("grid-csv") << "grid-csv";
    }
    void csv_formulaNames_neutralised()
    {
        QFETCH(QString, output);
        const QStringList names{QStringLiteral("=HYPERLINK(\"http://127.0.0.1/x\",\"click\")"), QStringLiteral("+1+2"),
                                QStringLiteral("-3+4"), QStringLiteral("@SUM(A1)"), QStringLiteral("\t=1"),
                                QStringLiteral("\r=2")};
        Ranking::Company c = figuresCompany(1);
        c.employees.clear();
        c.sales.clear();
        for (int i = 0; i < names.size(); ++i) {
            const QString code = u"F%1"_qs.arg(i);
            c.employees.append({code, names.at(i), QStringLiteral("D01")});
            c.sales.append({u"XF%1"_qs.arg(i), 1, QStringLiteral("20250110"), QStringLiteral("D01"), QStringLiteral("C01"),
                            code, 1000.0 - 300 * i});   // the last ones negative
        }
        const QString db = file(QStringLiteral("formulas.db"));
        QFile::remove(db);
        QVERIFY(Ranking::makeSqliteFile(db, c));
        const QString out = file(QStringLiteral("formulas.csv"));
        const Outcome o = reporthost(runArgs(db, QStringLiteral("cost"), 0) << u"--"_qs + output << out);
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        const QList<QStringList> rows = csvRows(readAll(out));
        QStringList seen;
        QStringList negatives;
        for (const QStringList &row : rows) {
            for (const QString &cell : row) {
                for (const QString &name : names)
                    if (cell.endsWith(name) && cell.size() <= name.size() + 1)
                        seen << cell;
                if (cell.startsWith(u'-'))
                    negatives << cell;
            }
        }
        QCOMPARE(seen.size(), names.size());
        for (const QString &cell : seen)
            QVERIFY2(cell.startsWith(u'\''), qPrintable(u"a live formula: "_qs + cell));
        // -200, -500 as amounts, not as texts.
        QVERIFY2(negatives.size() >= 2, qPrintable(negatives.join(u' ')));
        for (const QString &n : negatives) {
            bool isNumber = false;
            QString(n).remove(u',').toDouble(&isNumber);
            QVERIFY2(isNumber, qPrintable(n));
        }
    }

    // Names holding characters no XML holds still give SVG files an XML
    // parser reads (the characters shown by stand-ins), and a PDF whose
    // text reads back.
    void controlCharacters_filesStillRead_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("chart-svg") << "chart-svg";
        QTest::newRow("pdf") << "pdf";
    }
    void controlCharacters_filesStillRead()
    {
        QFETCH(QString, output);
        const QString db = file(QStringLiteral("controls.db"));
        QFile::remove(db);
        QVERIFY(Ranking::makeSqliteFile(db, figuresCompany(1)));
        const QString name = QStringLiteral("esc") + QChar(0x1b) + QStringLiteral("[31mbel") + QChar(7) + QStringLiteral("nul")
                             + QChar(0) + QStringLiteral("soh") + QChar(1);
        QVERIFY(execOn(db, QStringLiteral("update QAVDBA set DBA002=? where DBA001='E2'"), {name}));
        QVERIFY(execOn(db, QStringLiteral("update SYSPARAM set PARAMVALUE=? where PARAMKEY='COMPANYNAME'"),
                       {QStringLiteral("co") + QChar(0) + QChar(0x1b) + QStringLiteral("name")}));
        const QString out = file(QStringLiteral("controls.") + output);
        const Outcome o = reporthost(runArgs(db, QStringLiteral("cost"), 0) << u"--"_qs + output << out);
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        if (output == u"chart-svg") {
            QString problem;
            const QStringList texts = svgTexts(readAll(out), &problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY2(texts.contains(textForXml(name)), qPrintable(texts.join(u'\n')));
        } else {
            QString error;
            QStringList words;
            for (const PdfPage &page : pdfPages(out, &error))
                words << page.texts();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const QString all = words.join(u' ');
            QVERIFY2(all.contains(u"esc"_qs) && all.contains(u"soh"_qs) && all.contains(u"name"_qs), qPrintable(all));
        }
    }

    // Control characters of names and bounds never reach a terminal as
    // such: the tables show them as \xHH wherever they go; the statement
    // does on a terminal and goes exact into a pipe.
    void terminalControls_shownVisibly_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("visible");   // shown as \x1b, else exact
        QTest::newRow("table, piped") << "table" << false << true;
        QTest::newRow("grid, piped") << "grid" << false << true;
        QTest::newRow("table, terminal") << "table" << true << true;
        // A control character in a condition is refused as it is given, and
        // the refusal shows it visibly, on a terminal or not.
        QTest::newRow("refused condition, terminal") << "refused" << true << true;
        QTest::newRow("refused condition, piped") << "refused" << false << true;
    }
    void terminalControls_shownVisibly()
    {
        QFETCH(QString, output);
        QFETCH(bool, terminal);
        QFETCH(bool, visible);
        const QString db = file(QStringLiteral("terminal.db"));
        QFile::remove(db);
        QVERIFY(Ranking::makeSqliteFile(db, figuresCompany(1)));
        const QString name = QStringLiteral("red") + QChar(0x1b) + QStringLiteral("[31m") + QChar(7);
        QVERIFY(execOn(db, QStringLiteral("update QAVDBA set DBA002=? where DBA001='E2'"), {name}));
        QStringList args = runArgs(db, QStringLiteral("cost"), 0);
        if (output == u"refused")
            args << QStringLiteral("--sql") << QStringLiteral("--set") << QStringLiteral("edEmployee02.Text=E9") + QChar(0x1b) + u"[2J"_qs;
        else if (output == u"grid")
            args << QStringLiteral("--grid");
        int code = -1;
        QByteArray printed;
        if (terminal) {
            printed = onTerminal(args, &code);
        } else {
            const Outcome o = reporthost(args);
            code = o.exitCode;
            printed = (output == u"refused" ? o.err : o.out).toUtf8();
        }
        QVERIFY2(code == (output == u"refused" ? 2 : 0), printed.constData());
        QCOMPARE(printed.contains('\x1b'), !visible);
        QCOMPARE(printed.contains("\\x1b"), visible);
        QCOMPARE(printed.contains('\a'), false);
    }

    // A text longer than a workbook's cell holds (a name, the company's name)
    // is cut with an ellipsis and a warning, once for the workbook.
    void xlsx_longTexts_cut()
    {
        const QString db = file(QStringLiteral("long.db"));
        QFile::remove(db);
        QVERIFY(Ranking::makeSqliteFile(db, figuresCompany(1)));
        const QString longName = QString(40000, u'名');
        QVERIFY(execOn(db, QStringLiteral("update QAVDBA set DBA002=? where DBA001 in ('E2', 'E3')"), {longName}));
        QVERIFY(execOn(db, QStringLiteral("update SYSPARAM set PARAMVALUE=? where PARAMKEY='COMPANYNAME'"),
                       {QString(33000, u'c')}));
        const QString out = file(QStringLiteral("long.xlsx"));
        const Outcome o = reporthost(runArgs(db, QStringLiteral("cost"), 0) << QStringLiteral("--grid-xlsx") << out);
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QCOMPARE(o.err.count(QStringLiteral("900000061")), 1);
        QVERIFY2(o.err.contains(u"3 texts"_qs), qPrintable(o.err));
        const QString sheet = unzipped(out, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(sheet.contains(QString(32766, u'名') + QChar(0x2026) + u'<'));
        QVERIFY(sheet.contains(QString(32766, u'c') + QChar(0x2026) + u'<'));
        QVERIFY(!sheet.contains(QString(32767, u'名')));
    }
};

QTEST_GUILESS_MAIN(TestOutputs)
#include "tst_outputs.moc"
