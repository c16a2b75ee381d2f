// The lines behind a salesperson's figure on the demo company: for every
// basis and every salesperson of the ranking, the lines the format selects
// add up to the ranking's value, and a user with data rights sees only the
// lines of the departments granted. On SQLite, and on PostgreSQL where it
// is installed: the module's statement reaches each engine through its own
// dialect.

#include "condition/vedrin4o.h"
#include "data/dataset.h"
#include "demodb.h"
#include "forms/basefmt.h"
#include "support/formhost.h"
#include "support/pgserver.h"

#include "data/database.h"
#include "data/target.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Builds the same demo company once per engine, then checks the lines against the ranking for each
// row of a data table. initTestCase leaves behind the SQLite path, the PostgreSQL server and a
// flag telling whether that server holds data, and the test rows depend on all three. Each row
// signs in afresh, fills in the condition form, runs the report and asks the resulting format for
// the lines of one salesperson after another. The password below serves both the making of the
// databases and the sign-in, so the two must agree.
const QString Password = QStringLiteral("lines-test");

struct Host {
    std::unique_ptr<FormHost> base;
    std::unique_ptr<Toptvedrin4> form;   // goes first, while the session lives
};

} // namespace

class TestLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Also runs where PostgreSQL is not installed and the server was never started.
    void cleanupTestCase() { m_pg.stop(); }
    void lines_addUpToTheFigure_data();
    void lines_addUpToTheFigure();

private:
    QTemporaryDir m_dir;
    QString m_file;
    PgServer m_pg;
    // Set last in initTestCase, once the demo data is in; while false, the PostgreSQL rows are
    // skipped.
    bool m_pgUp = false;
};

void TestLines::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("demo.db"));
    // One set of options feeds both engines. The periods asked for below, 2024/04 to 2024/06 and
    // 2024/12, must stay within the months made here.
    DemoOptions o;
    o.salesLines = 3000;
    o.endYearMonth = 202412;
    o.months = 12;
    o.password = Password;
    o.passwordIterations = 1000;
    QString error;
    QVERIFY2(createDemoSqliteFile(m_file, o, &error), qPrintable(error));

    // Without PostgreSQL the SQLite rows still run; once it is installed, a failure to start or
    // fill it fails the test instead of skipping.
    if (!PgServer::installed())
        return;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    CompanyDb db;
    QVERIFY2(db.open(*DbTarget::parse(m_pg.target(), &error), QString(), &error), qPrintable(error));
    QVERIFY2(createDemoDatabase(db.connection(), DemoEngine::PostgreSQL, o, &error), qPrintable(error));
    db.close();
    m_pgUp = true;
}

// Two engines, two users, three bases and two periods give 24 rows; basis is the item index set on
// rgOrder.
void TestLines::lines_addUpToTheFigure_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("basis");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    for (const bool postgres : {false, true})
        for (const char *user : {"admin", "clerk"})
            for (int basis = 0; basis < 3; ++basis) {
                const char *engine = postgres ? "PostgreSQL" : "SQLite";
                QTest::addRow("%s %s basis %d, a quarter", engine, user, basis)
                    << postgres << QString::fromLatin1(user) << basis << QStringLiteral("2024/04") << QStringLiteral("2024/06");
                // The last month holds the one salesperson with returns only.
                QTest::addRow("%s %s basis %d, the last month", engine, user, basis)
                    << postgres << QString::fromLatin1(user) << basis << QStringLiteral("2024/12") << QStringLiteral("2024/12");
            }
}

void TestLines::lines_addUpToTheFigure()
{
    QFETCH(bool, postgres);
    QFETCH(QString, user);
    QFETCH(int, basis);
    if (postgres && !m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QFETCH(QString, from);
    QFETCH(QString, to);
    HostSettings settings;
    settings.useConditionStore = false;
    QString error;
    Host h;
    h.base = FormHost::signIn(postgres ? m_pg.target() : m_file, user, settings, &error, Password);
    QVERIFY2(h.base, qPrintable(error));
    // The form is given a pointer into the host, so the host has to be signed in first and outlive
    // it.
    h.form = std::make_unique<Toptvedrin4>(&h.base->owner);
    QVERIFY(h.form->Start());
    h.form->edYM01->setText(from);
    h.form->edYM02->setText(to);
    h.form->rgOrder->setItemIndex(basis);
    h.form->chkShow->setChecked(false);   // every salesperson, not the top ten
    TRPBaseFmt *format = h.form->runReport();
    QVERIFY2(format, qPrintable(h.form->lastError()));
    const TurADODataSet *ranking = format->urADODataSet1;
    // More than ten rows shows that the top-ten limit is off, and keeps the loop below from
    // passing on an empty ranking.
    QVERIFY2(ranking->recordCount() > 10, qPrintable(QString::number(ranking->recordCount()) + u' ' + format->joinedSQL()));

    const QSet<QString> granted{QStringLiteral("D01"), QStringLiteral("D02")};
    const bool restricted = user == QLatin1String("clerk");
    // Gathered over all salespersons and judged only after the loop.
    QSet<QString> departments;
    int lineCount = 0;
    for (int r = 0; r < ranking->recordCount(); ++r) {
        const QString code = ranking->value(r, ranking->fieldByName(QStringLiteral("KEA006"))->index()).toString();
        const double figure = ranking->value(r, ranking->fieldByName(QStringLiteral("KEA025A"))->index()).toDouble();
        TurADODataSet lines;
        QVERIFY2(format->openLines(code, &lines, &error), qPrintable(error));
        const TField *value = lines.findField(QStringLiteral("KEA025A"));
        const TField *dept = lines.findField(QStringLiteral("LINEDEPT"));
        QVERIFY2(value && dept && lines.findField(QStringLiteral("LINEDATE")) && lines.findField(QStringLiteral("LINEDOC")),
                 "the lines have their value, department, date and document");
        long double sum = 0;
        for (int l = 0; l < lines.recordCount(); ++l) {
            sum += lines.value(l, value->index()).toDouble();
            departments << lines.value(l, dept->index()).toString();
            const QString date = lines.value(l, lines.findField(QStringLiteral("LINEDATE"))->index()).toString();
            // Dates are compared as eight-digit text, which sorts in date order: 2024/04 to
            // 2024/06 becomes 20240401 to 20240631. Day 31 serves as the upper bound for shorter
            // months too, and an empty date fails the lower one.
            QVERIFY2(date >= QString(from.left(4) + from.mid(5) + QStringLiteral("01")) && date <= QString(to.left(4) + to.mid(5) + QStringLiteral("31")),
                     qPrintable(code + QStringLiteral(": a line of ") + date + QStringLiteral(" outside the period")));
        }
        lineCount += lines.recordCount();
        // Half a cent of tolerance absorbs floating-point noise, while a difference of a whole
        // cent fails.
        QVERIFY2(std::fabs(double(sum) - figure) < 0.005,
                 qPrintable(QStringLiteral("%1: the lines add up to %2, the ranking says %3")
                                .arg(code).arg(double(sum), 0, 'f', 4).arg(figure, 0, 'f', 4)));
    }
    // Holds only if at least one salesperson has several lines, so real adding up was tested.
    QVERIFY(lineCount > ranking->recordCount());
    if (restricted)
        QVERIFY2(granted.contains(departments), qPrintable(QStringList(departments.values()).join(u',')));
    else
        QVERIFY2(!granted.contains(departments), "an unrestricted user sees other departments too");
}

QTEST_MAIN(TestLines)
#include "tst_lines.moc"
