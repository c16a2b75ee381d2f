// What a batch run of reporthost loads: the libraries only some outputs need
// (the chart window with Qt Charts, the XLSX writer) come in when that output
// is asked for, and one that is missing fails that output alone, with a
// message. The stages a run can be stopped after, for timing, end it there.

#include "support/childprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Passed to reporthostEnvironment for every child, so the run that makes the demo database and the
// runs that open it work with the same password.
const QString demoPassword = QStringLiteral("startup pw");

} // namespace

// Each check starts reporthost as a process of its own and judges it by exit code, output and
// error text. Libraries stay loaded within a process, so one output could not be told from another
// inside a single one. All tests use the demo database made in initTestCase.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void libraries_loadedOnlyForTheirOutput_data();
    void libraries_loadedOnlyForTheirOutput();
    void chartLibraryMissing_chartRefusedWithMessage();
    void stopAfterStage_endsTheRunThere_data();
    void stopAfterStage_endsTheRunThere();

private:
    Outcome run(const QString &program, const QStringList &args, const QStringList &extraEnv = {}) const;

    QTemporaryDir m_dir;
    // Path of the demo database, set in initTestCase before any test passes it to --db.
    QString m_demo;
};

// Builds the child's environment in layers: the common one, then without the platform setting,
// then the extra variables, which win over what was there before.
Outcome TestStartup::run(const QString &program, const QStringList &args, const QStringList &extraEnv) const
{
    QProcessEnvironment env = reporthostEnvironment(demoPassword, m_dir.path());
    // The host picks its platform itself, as for a user.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Each entry is split at its first equals sign: "LD_DEBUG=files" gives the name LD_DEBUG and
    // the value files. Later equals signs stay in the value.
    for (const QString &kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    return runToEnd(program, args, env);
}

// Makes what the other tests need: the directories and a database written by reporthost itself. If
// this fails, Qt Test runs none of them.
void TestStartup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("runtime"))));
    // Access for the owner alone, mode 0700. It is set explicitly because mkpath leaves the mode
    // to the process's umask.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_demo = m_dir.filePath(QStringLiteral("demo.db"));
    const Outcome made = run(QStringLiteral(RP_REPORTHOST),
                             {QStringLiteral("demo-db"), m_demo, QStringLiteral("--lines"), QStringLiteral("2000"),
                              QStringLiteral("--password-iterations"), QStringLiteral("1")});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
}

// Each row gives the options for one output, the libraries its run must load and those it must
// not.
void TestStartup::libraries_loadedOnlyForTheirOutput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("notLoaded");
    // These names are searched for as parts of the trace, so a version after ".so" does not
    // matter. The framework's name is not contained in the chart window's, so one can't be taken
    // for the other.
    const QString chartWindow = QStringLiteral("libreportfw_chart.so");
    const QString charts = QStringLiteral("libQt6Charts.so");
    const QString svg = QStringLiteral("libQt6Svg.so");
    const QString xlsx = QStringLiteral("libxlsxwriter.so");
    // Every run loads the framework: its line shows the loader's trace is there.
    const QString framework = QStringLiteral("libreportfw.so");
    const QString file = m_dir.filePath(QStringLiteral("out"));
    QTest::newRow("statement") << QStringList{QStringLiteral("--sql")} << QStringList{framework}
                               << QStringList{chartWindow, charts, svg, xlsx};
    QTest::newRow("rows as CSV") << QStringList{QStringLiteral("--data-csv"), file + QStringLiteral(".csv")}
                                 << QStringList{framework} << QStringList{chartWindow, charts, svg, xlsx};
    // The SVG library is in neither list, so a chart run may load it or not.
    QTest::newRow("chart") << QStringList{QStringLiteral("--chart-png"), file + QStringLiteral(".png")}
                           << QStringList{framework, chartWindow, charts} << QStringList{xlsx};
    QTest::newRow("grid workbook") << QStringList{QStringLiteral("--grid-xlsx"), file + QStringLiteral(".xlsx")}
                                   << QStringList{framework, xlsx} << QStringList{chartWindow, charts, svg};
}

// The dynamic loader reports the files it handles on standard error when LD_DEBUG=files is set,
// and the test looks for the library names there.
void TestStartup::libraries_loadedOnlyForTheirOutput()
{
#ifndef __GLIBC__
    // Without the trace the checks for libraries not loaded would pass without showing anything.
    QSKIP("the loader's trace (LD_DEBUG) is glibc's");
#endif
    QFETCH(QStringList, options);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, notLoaded);
    const Outcome o = run(QStringLiteral(RP_REPORTHOST),
                          QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo}
                              + options,
                          {QStringLiteral("LD_DEBUG=files")});
    // The trace fills the error output, so only its last 2000 characters are shown on failure,
    // where a message from the end of the run would be.
    QVERIFY2(o.exitCode == 0, qPrintable(o.err.right(2000)));
    // The loader names a library either bare after "file=" or at the end of a path, so both forms
    // are accepted.
    for (const QString &lib : loaded)
        QVERIFY2(o.err.contains(QStringLiteral("file=") + lib) || o.err.contains(QLatin1Char('/') + lib),
                 qPrintable(lib + QStringLiteral(" was not loaded")));
    // Stricter than the check above: any mention of the name fails, even an attempt to load the
    // library that did not succeed.
    for (const QString &lib : notLoaded)
        QVERIFY2(!o.err.contains(lib), qPrintable(lib + QStringLiteral(" was loaded")));
}

// Runs a copied installation that lacks one library, so the build directory stays untouched for
// the other tests.
void TestStartup::chartLibraryMissing_chartRefusedWithMessage()
{
    // The host, the framework and the module without the chart window's
    // library beside them.
    QTemporaryDir install;
    QVERIFY(install.isValid());
    const QString bin = QFileInfo(QStringLiteral(RP_REPORTHOST)).absolutePath();
    // QFile::copy keeps the permissions, so the copied host can still be started. It does not
    // overwrite, which is no matter in a new directory.
    for (const char *name : {"reporthost", "libreportfw.so", "VEDRIN4.so"})
        QVERIFY2(QFile::copy(QDir(bin).filePath(QLatin1String(name)), install.filePath(QLatin1String(name))), name);
    const QString png = m_dir.filePath(QStringLiteral("nochart.png"));
    const Outcome o = run(install.filePath(QStringLiteral("reporthost")),
                          {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                           QStringLiteral("--chart-png"), png});
    QVERIFY2(o.exitCode == 1, qPrintable(QStringLiteral("exit %1: %2").arg(o.exitCode).arg(o.err)));
    // The message has to carry its code and name the library, so that a failure for some other
    // reason does not pass.
    QVERIFY2(o.err.contains(QLatin1String("[900000051]")) && o.err.contains(QLatin1String("libreportfw_chart")),
             qPrintable(o.err));
    // No other test writes this file name, so a picture found here could only come from this run.
    QVERIFY2(!QFileInfo::exists(png), "no picture without the chart window");

    // The rest of the report does not need it.
    const Outcome sql = run(install.filePath(QStringLiteral("reporthost")),
                            {QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                             QStringLiteral("--sql")});
    QVERIFY2(sql.exitCode == 0 && sql.out.contains(QLatin1String("select")), qPrintable(sql.err));
}

void TestStartup::stopAfterStage_endsTheRunThere_data()
{
    QTest::addColumn<QString>("stage");
    for (const char *stage : {"main", "application", "signin", "module", "form"})
        QTest::newRow(stage) << QString::fromLatin1(stage);
}

// Runs the same command twice, with and without the stop variable, so the variable is the only
// difference.
void TestStartup::stopAfterStage_endsTheRunThere()
{
    QFETCH(QString, stage);
    const QStringList args{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), m_demo,
                           QStringLiteral("--sql")};
    const Outcome stopped = run(QStringLiteral(RP_REPORTHOST), args, {QStringLiteral("REPORTHOST_STOP_AFTER=") + stage});
    // Stopping on request is a success, not an error. The statement would go to standard output,
    // so empty output shows that the run ended before printing it.
    QVERIFY2(stopped.exitCode == 0, qPrintable(stopped.err));
    QVERIFY2(stopped.out.isEmpty(), qPrintable(QStringLiteral("the run went on: ") + stopped.out));
    // Without the variable the same run prints its statement.
    const Outcome whole = run(QStringLiteral(RP_REPORTHOST), args);
    QVERIFY2(whole.exitCode == 0 && whole.out.contains(QLatin1String("select")), qPrintable(whole.err));
}

// The test only starts processes and reads what they print, so it needs no GUI application itself.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
