/*
 * Carries out reporthost's commands: running a report without a window, picturing its form, making
 * the demo database, opening the host window, and a demo built from these. A command describes its
 * options, lets parse() deal with help and bad arguments, and returns an exit code. Report runs
 * become a ReportRequest that serveBatch passes to a ReportRunner; it prints the results on stdout
 * and the refusals on stderr, and hands a successful run to runDone. The commands share the
 * buffered streams out() and err(), so flushes decide the order in which text appears. BatchEnd
 * tells whether a success may end the process on the spot.
 */
#include "commands.h"

#include "demodb.h"
#include "hostsignin.h"
#include "hostwindow.h"
#include "modules.h"

#include "chart/chartview.h"
#include "core/messages.h"
#include "core/platform.h"
#include "core/reportfw_global.h"
#include "core/utils.h"
#include "core/wholefile.h"
#include "session/session.h"
#include "data/csvwriter.h"
#include "session/signin.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/rights.h"
#include "forms/conditionstore.h"
#include "forms/decoder.h"
#include "forms/dialogs.h"
#include "forms/baseopt.h"
#include "forms/basefmt.h"
#include "grid/grid.h"
#include "forms/layout.h"
#include "report/output.h"
#include "request/reasons.h"
#include "request/reportrunner.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>


namespace {

// The codes the commands end with, from the one table of them.
constexpr int Done = exitCode(ReportReason::Done);
constexpr int Refused = exitCode(ReportReason::FormRefused);
constexpr int Usage = exitCode(ReportReason::Usage);
constexpr int DatabaseError = exitCode(ReportReason::DatabaseFailed);
constexpr int ModuleFailed = exitCode(ReportReason::ModuleFailed);
constexpr int OutputFailed = exitCode(ReportReason::OutputFailed);

// One stream per process, built at the first call. Text stays in its buffer until a flush, while
// report rows are written straight to its device(); whoever mixes the two has to flush first or
// the rows overtake the text.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Returns the exit code so that a caller can print and leave in one statement, return usage(...).
int usage(const QString &text)
{
    err() << text << '\n';
    err().flush();
    return Usage;
}

// Parses a command's arguments. -1: go on; otherwise the exit code to end
// with: the help asked for (--help, 0) or a usage error (2). The help is the
// command's description, its options and the notes after them.
int parse(QCommandLineParser &p, const QString &command, const QStringList &args, const QString &description,
          const QString &notes)
{
    // A word after a single dash is one long option: -sql means --sql, not the three short options
    // s, q and l.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setApplicationDescription(description);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this help"));
    p.addOption(help);
    // QCommandLineParser takes the first entry as the program's name and skips it, so the
    // command's arguments have to start at the second. Unlike process(), parse() neither prints
    // nor exits, which leaves the messages and the exit code to this function.
    if (!p.parse(QStringList{QStringLiteral("reporthost ") + command} + args)) {
        err() << "reporthost " << command << ": " << p.errorText() << '\n'
              << "(reporthost " << command << " --help lists its options)\n";
        err().flush();
        return Usage;
    }
    // Help is looked at only after a parse without errors, so --help beside an unknown option is
    // still a usage error. It comes before the callers count their positional arguments, so "run
    // --help" needs no module.
    if (p.isSet(help)) {
        // Qt names the program as started; the help names the command too.
        QString text = p.helpText();
        // Everything before the first " [options]" is exchanged: "Usage: ./reporthost [options]
        // module" becomes "Usage: reporthost run [options] module". The marker is there because
        // the help option itself has been added to the parser.
        text.replace(0, text.indexOf(QLatin1String(" [options]")),
                     QStringLiteral("Usage: reporthost ") + command);
        out() << text;
        if (!notes.isEmpty())
            out() << '\n' << notes;
        out().flush();
        return Done;
    }
    // Exit codes are zero or more, so -1 can't be mistaken for one; the callers test stop >= 0.
    return -1;
}

// What the help of the commands that sign in says about passwords.
const char SignInNotes[] =
    "The user's password comes from REPORTHOST_PASSWORD, else it is asked for (on the\n"
    "terminal, or in a dialog in the window); the demo's is in build/demo/password.\n"
    "A database server's own password comes from REPORTHOST_DB_PASSWORD or a prompt,\n"
    "never from the target. Without --db and without the setting database/target the\n"
    "host runs offline as an unrestricted user and asks for no password.\n";

// What a run can end in.
QString runExitCodes()
{
    // The reasons are picked by hand, and both run and demo show this list. A new reason a run can
    // end in has to be added here to be listed in their help.
    return exitCodeHelp({ReportReason::Done, ReportReason::RefusedByReport, ReportReason::NoChart,
                         ReportReason::FormRefused, ReportReason::RightRefused, ReportReason::Usage,
                         ReportReason::BadCondition, ReportReason::OutputClash, ReportReason::DatabaseFailed,
                         ReportReason::LimitReached, ReportReason::ModuleFailed, ReportReason::ReportNotMade,
                         ReportReason::OutputFailed, ReportReason::SignInRefused});
}

// What a picture of the form can end in: no conditions, rows or outputs.
QString screenshotExitCodes()
{
    return exitCodeHelp({ReportReason::Done, ReportReason::FormRefused, ReportReason::Usage,
                         ReportReason::DatabaseFailed, ReportReason::LimitReached, ReportReason::ModuleFailed,
                         ReportReason::OutputFailed, ReportReason::SignInRefused});
}

// The statement as the module built it: exact for a script that reads it,
// its control characters shown as \xHH on a terminal.
void printStatement(const QString &sql)
{
    out() << (Platform::stdoutIsTerminal() ? visibleControls(sql) : sql) << '\n';
    out().flush();
}

// The progress of a long PDF, on a terminal only, a line that rewrites itself.
class PdfProgress
{
public:
    // The callbacks keep a pointer to this object, so it must live, at the same address, for as
    // long as the request can still be run. When stderr is not a terminal they stay unset, and no
    // escape codes end up in a log.
    void install(ReportRequest &request)
    {
        if (!Platform::stderrIsTerminal())
            return;
        // Started here so that line() has a running clock from the first call. The first progress
        // line appears 200 ms after this at the earliest, and a PDF finished sooner shows none.
        m_shown.start();
        request.pdfMaking = [this](int pages, int rows, int rowCount) {
            line(QStringLiteral("reporthost: page %1 (row %2 of %3)").arg(pages).arg(rows).arg(rowCount), false);
            return true;
        };
        request.pdfWriting = [this](int done, int count) {
            line(QStringLiteral("reporthost: writing page %1 of %2").arg(done).arg(count), false);
            return true;
        };
    }
    // Wipes the last progress line, forced because it may be less than 200 ms old. If nothing was
    // printed there is nothing to wipe, and stderr is left alone.
    ~PdfProgress()
    {
        if (m_printed)
            line(QString(), true);
    }

private:
    // Prints at most one line per 200 ms unless forced. With calls 50, 150 and 210 ms after the
    // start only the third prints, and the next has to wait until 410 ms. Skipped texts are
    // dropped, not kept for later.
    void line(const QString &text, bool force)
    {
        if (!force && m_shown.elapsed() < 200)
            return;
        m_shown.restart();
        m_printed = true;
        // The carriage return goes back to the first column and the escape sequence clears to the
        // end of the line, so a shorter text leaves no tail of a longer one. There is no newline,
        // as the next text takes the same line.
        err() << '\r' << text << "\x1b[K";
        err().flush();
    }
    QElapsedTimer m_shown;
    bool m_printed = false;
};

// Starts a module's condition form with the window as owner; null (with the
// reason shown) when the module cannot give one.
TRPBaseOpt *startForm(const QString &module, QWidget *owner, Session *session)
{
    QWidget *form = openModule(module, moduleFolder(), owner, *session).form;
    if (!form)
        return nullptr;
    // A module can hand back a widget of another class. The cast is null then, and the message
    // names the class that came. The caller gets null for this as for a module that gave no form,
    // and has no message of its own to show.
    auto *opt = qobject_cast<TRPBaseOpt *>(form);
    if (!opt)
        session->message(owner, MessageCode::ModuleNotConditionForm,
                         {module, QString::fromLatin1(form->metaObject()->className())}, Interaction::Error);
    return opt;
}

// Loads the module (a name beside reporthost, or a path) for a request.
QWidget *startModule(const QString &module, QWidget *owner, Session &session)
{
    // This is what the ReportRunner is given to open its forms with. It passes on whatever widget
    // the module made, without the check for TRPBaseOpt that startForm does.
    QWidget *form = openModule(module, moduleFolder(), owner, session).form;
    if (form)
        startupStage("form");
    return form;
}

// A batch run that has given all it was asked for, as the process's own
// command, ends here, without taking down the forms and libraries: nothing
// in them is unsaved (every file is committed by now, the forms were never
// shown), and the teardown was a good part of a short run's cost. The
// database is closed as it would be, and what was printed is flushed. A
// caller with more to do (demo) gets Done back instead. A sanitizer build
// keeps the whole teardown, so its leak check still sees every object freed.
int runDone(Session *session, BatchEnd end)
{
    // What was printed has to have reached stdout's file or pipe: a full
    // disk behind it is an output not written, as for any file.
    errno = 0;
    // errno was cleared just above so that a value left by some earlier call is not reported as
    // the reason for a failure here.
    out().flush();
    // Three layers are asked: the text stream's own status, the C library's buffer behind it, and
    // stdout's error flag, which stays set after an earlier failed write even when this last flush
    // succeeds.
    const bool printed = out().status() == QTextStream::Ok && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!printed) {
        // Copied at once, since the calls that build the message may change errno. When it is 0,
        // the stream's device gives the reason, and without a device a fixed text does.
        const int reason = errno;
        const QString why = reason                ? QString::fromLocal8Bit(std::strerror(reason))
                            : out().device() ? out().device()->errorString()
                                             : QStringLiteral("write failed");
        session->message(nullptr, MessageCode::OutputNotWritten, {QStringLiteral("standard output"), why},
                         Interaction::Error);
        return OutputFailed;
    }
#ifndef RPFW_SANITIZED
    if (end != BatchEnd::EndProcess)
        return Done;
    // _Exit runs no destructors and no exit handlers and flushes nothing, so the database has to
    // be closed and the streams flushed by hand before it. A session can have no database, hence
    // the test.
    if (CompanyDb *db = session->database())
        db->close();
    err().flush();
    // With a null argument fflush writes out every open output stream of the C library. Should
    // that fail, the process doesn't end here and Done goes back to the caller by the ordinary
    // way.
    if (std::fflush(nullptr) == 0)
        std::_Exit(Done);
#else
    Q_UNUSED(end);
#endif
    return Done;
}

// Serves one request of a batch run and says what came of it: the charts
// written, the statement, the grid's rows, the refusals; the exit code.
int serveBatch(ReportRunner &runner, const ReportRequest &request, BatchEnd end)
{
    using Output = ReportRequest::Output;
    // Output::Rows can go straight to out()'s device while the request runs. Text still in the
    // buffer, such as runDemo's heading for each basis, has to be written before that or it would
    // come out below the rows.
    out().flush();
    const ReportResult result = runner.run(request);
    // Only chart files have their paths printed here. PDF, CSV and workbook files are written
    // without a word, which is why runDemo names its own at the end.
    for (const Output o : {Output::ChartPng, Output::ChartSvg})
        if (result.output(o).written)
            out() << request.target(o).path << '\n';
    if (result.output(Output::Statement).written)
        printStatement(result.statement);
    if (result.output(Output::GridRows).written)
        out() << QString::fromUtf8(result.output(Output::GridRows).bytes);
    // Results go out before the first refusal is printed, so on a terminal that shows both streams
    // the refusals stand below them.
    out().flush();
    for (const QString &r : result.refusals)
        err() << "reporthost run: " << r << '\n';
    err().flush();
    // The refusals above are printed whatever ok() says, so a successful run can still have
    // something to say on stderr. A failed run leaves with its own code and never reaches runDone,
    // so it keeps the ordinary teardown.
    if (!result.ok())
        return result.exitCode();
    return runDone(&runner.session(), end);
}

} // namespace

// Turns the command line into one ReportRequest and serves it. The module count is checked before
// sign-in, so a mistyped command asks for no password; the --set assignments are read after it.
int runBatch(const QStringList &args, BatchEnd end)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), QStringLiteral("report module, e.g. VEDRIN4 (VEDRIN4.so beside reporthost)"));
    addSignInOptions(p);
    p.addOption({QStringLiteral("conditions"),
                 QStringLiteral("read the conditions from a saved conditions file ({\"values\": {...}}, at most 1 MiB); "
                                "the file is only read"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("set"),
                 QStringLiteral("set one condition of the form, as saved (e.g. edYM01.Text=2025/01, rgOrder.itemindex=1 "
                                "for the profit basis, spTop.Text=5); repeatable, applied after --conditions"),
                 QStringLiteral("KEY=VALUE")});
    p.addOption({QStringLiteral("sql"), QStringLiteral("print the statement the report builds")});
    p.addOption({QStringLiteral("data-csv"), QStringLiteral("write the report's rows as UTF-8 CSV (needs the export right)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("pdf"), QStringLiteral("write the printed report as PDF (needs the export right)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("chart-png"), QStringLiteral("write the chart as a PNG picture (needs the chart and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("chart-svg"), QStringLiteral("write the chart as an SVG picture (needs the chart and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("grid"), QStringLiteral("print the grid view's rows as a table (needs the grid right)")});
    p.addOption({QStringLiteral("grid-csv"), QStringLiteral("write the grid view's rows as CSV (needs the grid and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("grid-xlsx"), QStringLiteral("write the grid view's rows as an Excel workbook (needs the grid and export rights)"),
                 QStringLiteral("file")});
    const QString notes = QStringLiteral(
        "Without an output option the report's rows print as a table (needs the preview right).\n"
        "Every output asked for is checked against the user's rights before anything runs. A file\n"
        "is written whole or not at all. No rows is said on stderr and exits 0.\n\n")
        + QLatin1String(SignInNotes) + u'\n' + runExitCodes()
        + QStringLiteral("\nExamples:\n"
                         "  REPORTHOST_PASSWORD=$(cat build/demo/password) reporthost run VEDRIN4 --db build/demo/company.db \\\n"
                         "      --set edYM01.Text=2025/01 --set edYM02.Text=2025/06 --set rgOrder.itemindex=1 --set spTop.Text=5\n"
                         "  reporthost run VEDRIN4 --db build/demo/company.db --pdf ranking.pdf --grid-xlsx ranking.xlsx\n");
    if (const int stop = parse(p, QStringLiteral("run"), args,
                               QStringLiteral("Runs a report module's condition form without a window, with the conditions\n"
                                              "given, and writes or prints what it gives."),
                               notes);
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost run MODULE [--db TARGET] [--user NAME] [LIMITS] [--conditions FILE] "
                                    "[--set KEY=VALUE]... [--sql] [--data-csv FILE] [--pdf FILE] [--grid] "
                                    "[--grid-csv FILE] [--grid-xlsx FILE] [--chart-png FILE] [--chart-svg FILE]"));

    SignIn s = signIn(p, true);
    if (!s.session)
        return s.exitCode;
    startupStage("signin");

    ReportRequest request;
    request.module = p.positionalArguments().first();
    request.conditionsFile = p.value(QStringLiteral("conditions"));
    for (const QString &assignment : p.values(QStringLiteral("set"))) {
        // Split at the first equals sign, so a value may contain more of them. In
        // edYM01.Text=2025/01 it is at 11: the key is the 11 characters before it, the value
        // starts at 12. "=x" gives 0 and a text without a sign gives -1, and both are refused;
        // "KEY=" passes with an empty value.
        const int eq = assignment.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return usage(QStringLiteral("reporthost run: --set %1: not KEY=VALUE").arg(givenTextExcerpt(assignment)));
        request.set(assignment.left(eq), assignment.mid(eq + 1));
    }
    using Output = ReportRequest::Output;
    bool other = false;
    for (const Output o : {Output::ChartPng, Output::ChartSvg, Output::Pdf, Output::DataCsv, Output::GridCsv,
                           Output::GridXlsx}) {
        // The option is looked up by the name the request uses for the output, so the names given
        // to addOption above must match outputName(). For one that differs isSet() would be false,
        // and its file would never be asked for.
        const QString option = ReportRequest::outputName(o);
        if (p.isSet(option)) {
            request.want(o, OutputTarget::file(p.value(option)));
            other = true;
        }
    }
    // The statement and the grid's rows are collected in memory, and serveBatch prints them after
    // the run. They don't set other, so the test for the default output below names both options
    // itself. With --sql alone only the statement prints; with no output option the rows do.
    if (p.isSet(QStringLiteral("sql")))
        request.want(Output::Statement, OutputTarget::memory());
    if (p.isSet(QStringLiteral("grid")))
        request.want(Output::GridRows, OutputTarget::memory());
    // Without an output asked for, the rows, streamed as they are laid out.
    if (!other && !p.isSet(QStringLiteral("sql")) && !p.isSet(QStringLiteral("grid")))
        request.want(Output::Rows, OutputTarget::toDevice(out().device()));
    PdfProgress progress;
    progress.install(request);

    // release() leaves s without the session, so s no longer deletes it when this function
    // returns. From here on it is reached through runner.session().
    ReportRunner runner(s.session.release(), startModule);
    return serveBatch(runner, request, end);
}

// Opens the form, starts it, lets it paint and saves what it shows. It works on the form directly,
// without a ReportRunner, so its steps and exit codes are its own.
int runScreenshot(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), QStringLiteral("report module, e.g. VEDRIN4"));
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the PNG file to write"));
    addSignInOptions(p);
    if (const int stop = parse(p, QStringLiteral("screenshot"), args,
                               QStringLiteral("Draws a report module's condition form, as it opens, into a PNG picture\n"
                                              "(no screen needed)."),
                               QLatin1String(SignInNotes) + u'\n' + screenshotExitCodes()
                                   + QStringLiteral("\nExample:\n  reporthost screenshot VEDRIN4 form.png --db build/demo/company.db\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 2)
        return usage(QStringLiteral("usage: reporthost screenshot MODULE FILE.png [--db TARGET] [--user NAME] [LIMITS]"));
    SignIn s = signIn(p, true);
    if (!s.session)
        return s.exitCode;
    QWidget owner;
    // The owner widget deletes its children, the session among them, so s has to let go of the
    // session on the next line. Otherwise both would delete it.
    s.session->setParent(&owner);
    Session *session = s.session.release();
    TRPBaseOpt *form = startForm(p.positionalArguments().at(0), &owner, session);
    // startForm has already shown the reason, so only the code is left to give.
    if (!form)
        return ModuleFailed;
    // A form the user may not start is not pictured either.
    if (!form->Start())
        return Refused;
    // The form has to be shown and the waiting events handled before the picture is taken, so that
    // layout and painting have had their turn.
    form->show();
    QApplication::processEvents();
    const QString file = p.positionalArguments().at(1);
    QString reason;
    // The picture is written to the device WholeFile::save provides, not to the path directly.
    // Inside the lambda, out is that device and hides the function out().
    if (!WholeFile::save(file, &reason, [&](QIODevice *out) { return form->grab().save(out, "PNG"); })) {
        // QPixmap::save only answers true or false, so a picture that could not be encoded may
        // come without a reason. The message then gets a general one.
        if (reason.isEmpty())
            reason = QStringLiteral("the picture could not be saved");
        session->message(nullptr, MessageCode::OutputNotWritten, {file, reason}, Interaction::Error);
        return OutputFailed;
    }
    out() << file << '\n';
    return Done;
}

// Checks every option and the target before anything is created, then builds the database on the
// engine the target names. Progress, timing and errors go to stderr.
int runDemoDb(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("target"),
                            QStringLiteral("a new SQLite file, or an empty PostgreSQL database as postgresql://..."));
    p.addOption({QStringLiteral("lines"), QStringLiteral("sales lines (default: 20000)"), QStringLiteral("N")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("random seed; the same seed, end and password give the same file (default: 1)"),
                 QStringLiteral("S")});
    p.addOption({QStringLiteral("end"), QStringLiteral("last of the 24 months (default: this month)"), QStringLiteral("YYYYMM")});
    p.addOption({QStringLiteral("password-iterations"),
                 QStringLiteral("PBKDF2 iterations of the users' password digests (default: %1)")
                     .arg(PasswordHash::DefaultIterations),
                 QStringLiteral("N")});
    if (const int stop = parse(p, QStringLiteral("demo-db"), args,
                               QStringLiteral("Makes the demo company database: about 60 salespeople, 24 months of sales,\n"
                                              "returns and stock, and the users admin, clerk and viewer."),
                               QStringLiteral("The users' password comes from REPORTHOST_DEMO_PASSWORD, else a new one is made\n"
                                              "and shown once. A PostgreSQL server's own password comes from\n"
                                              "REPORTHOST_DB_PASSWORD.\n")
                                   + exitCodeHelp({ReportReason::Done, ReportReason::Usage, ReportReason::DatabaseFailed})
                                   + QStringLiteral("\nExample:\n  REPORTHOST_DEMO_PASSWORD=secret reporthost demo-db company.db --lines 100000\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM] "
                                    "[--password-iterations N]"));
    DemoOptions options;
    // Shared by the number checks below. Each toXxx(&ok) sets it only when its option is given;
    // otherwise it stays true and the default in options is what gets checked.
    bool ok = true;
    if (p.isSet(QStringLiteral("lines")))
        options.salesLines = p.value(QStringLiteral("lines")).toLongLong(&ok);
    if (!ok || options.salesLines < 0)
        return usage(QStringLiteral("reporthost demo-db: --lines takes a number of lines"));
    if (p.isSet(QStringLiteral("seed")))
        options.seed = p.value(QStringLiteral("seed")).toULongLong(&ok);
    if (!ok)
        return usage(QStringLiteral("reporthost demo-db: --seed takes a number"));
    if (p.isSet(QStringLiteral("password-iterations")))
        options.passwordIterations = p.value(QStringLiteral("password-iterations")).toInt(&ok);
    // No more than sign-in takes here, or the demo's users could not sign in.
    const int ceiling = HostSettings::load().maxPasswordIterations;
    // The default is held to the ceiling too: on a host whose setting is below it, demo-db stops
    // here until --password-iterations gives a smaller number.
    if (!ok || options.passwordIterations < 1 || options.passwordIterations > ceiling)
        return usage(QStringLiteral("reporthost demo-db: --password-iterations takes a number from 1 to %1 "
                                    "(the host setting signin/maxPasswordIterations)")
                         .arg(ceiling));
    if (p.isSet(QStringLiteral("end"))) {
        const QString end = p.value(QStringLiteral("end"));
        options.endYearMonth = end.toInt(&ok);
        // The last two digits are the month: 202506 leaves 6 and passes, 202513 leaves 13 and is
        // refused. The length is needed as well, because 2025011 would leave 11.
        if (!ok || end.size() != 6 || options.endYearMonth % 100 < 1 || options.endYearMonth % 100 > 12)
            return usage(QStringLiteral("reporthost demo-db: --end takes a year-month YYYYMM"));
    }

    QString error;
    const QString target = p.positionalArguments().first();
    const auto parsed = DbTarget::parse(target, &error);
    if (!parsed)
        return usage(QStringLiteral("reporthost demo-db: %1").arg(error));
    // The demo users' password: the one given, or a new one said once here
    // (the database keeps only its digest).
    options.password = qEnvironmentVariable("REPORTHOST_DEMO_PASSWORD");
    // Remembered now, because once a password has been made options.password no longer tells
    // whether it was given.
    const bool madePassword = options.password.isEmpty();
    if (madePassword) {
        static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        // Twelve characters from the system's random generator. sizeof counts the terminating
        // zero, so the 56 characters give 57 - 1 = 56, and bounded(56) yields 0 to 55, never the
        // terminator. The alphabet leaves out l, o, I, O, 0 and 1, which are easily misread.
        for (int i = 0; i < 12; ++i)
            options.password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    }
    QElapsedTimer timer;
    timer.start();
    const auto progress = [](const QString &stage, qint64 done, qint64 total) {
        // One line per stage, when its last item is done. A stage with a total of 0 prints
        // nothing.
        if (done == total && total > 0)
            err() << "  " << stage << ": " << total << '\n';
        err().flush();
    };
    bool created = false;
    if (parsed->engine == DbTarget::Engine::SQLite) {
        created = createDemoSqliteFile(parsed->path, options, &error, progress);
    } else if (parsed->engine == DbTarget::Engine::PostgreSQL) {
        CompanyDb db;
        DbLimits limits;
        limits.statementSeconds = 0;   // loading a large company takes what it takes
        db.setLimits(limits);
        // If the server can't be opened, created stays false and error carries the reason to the
        // common message below.
        if (db.open(*parsed, qEnvironmentVariable("REPORTHOST_DB_PASSWORD"), &error))
            created = createDemoDatabase(db.connection(), DemoEngine::PostgreSQL, options, &error, progress);
    } else {
        error = QStringLiteral("the demo database is made on SQLite or PostgreSQL");
    }
    if (!created) {
        err() << "reporthost demo-db: " << error << '\n';
        return DatabaseError;
    }
    err() << "demo company database " << parsed->display() << " made in " << timer.elapsed() / 1000.0 << " s\n";
    // Said only once the database exists, so a failed attempt shows no password that would open
    // nothing. A password from the environment is not repeated.
    if (madePassword)
        err() << "the demo users' password (shown only now): " << options.password << '\n';
    return Done;
}

int runGui(const QStringList &args)
{
    QCommandLineParser p;
    addSignInOptions(p);
    p.addOption({QStringLiteral("module"), QStringLiteral("open this module's condition form at once, e.g. VEDRIN4"),
                 QStringLiteral("name")});
    if (const int stop = parse(p, QStringLiteral("gui"), args,
                               QStringLiteral("Signs in and opens the host window: the report modules beside reporthost,\n"
                                              "each opened on its condition form (preview, print, export, grid, chart)."),
                               QLatin1String(SignInNotes)
                                   + u'\n'
                                   + exitCodeHelp({ReportReason::Done, ReportReason::Usage, ReportReason::DatabaseFailed,
                                                   ReportReason::SignInRefused})
                                   + QStringLiteral("\nExample:\n  reporthost gui --db build/demo/company.db --module VEDRIN4\n"));
        stop >= 0)
        return stop;
    SignIn s = signIn(p, false);
    if (!s.session)
        return s.exitCode;
    // The window takes over the session. It is a local object and has to last until exec()
    // returns, as the event loop runs on it.
    HostWindow window(std::move(s.session), moduleFolder());
    window.show();
    if (p.isSet(QStringLiteral("module")))
        window.openModule(p.value(QStringLiteral("module")));
    // The event loop's own result is the exit code here, not one of the constants above.
    return QApplication::exec();
}

// With a screen this is runGui on the demo database. Without one it takes the picture, then serves
// three rankings and one request for files, and stops at the first step that doesn't return Done.
int runDemo(const QStringList &args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("db"), QStringLiteral("the demo company database (made by demo-db)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("user"), QStringLiteral("user to sign in as (default: admin)"), QStringLiteral("name")});
    p.addOption({QStringLiteral("out"), QStringLiteral("folder for the report's files (default: out)"), QStringLiteral("dir")});
    if (const int stop = parse(p, QStringLiteral("demo"), args,
                               QStringLiteral("Shows the report on the demo company: with a screen, the host window with\n"
                                              "the report's form; without one, the form as a picture, the top ten of each\n"
                                              "basis as tables, and the printed report and the grid as files under --out."),
                               QLatin1String(SignInNotes) + u'\n' + runExitCodes()
                                   + QStringLiteral("\nExample:\n  ./run demo   (makes the demo database and signs in for you)\n"));
        stop >= 0)
        return stop;
    const QString db = p.value(QStringLiteral("db"));
    if (db.isEmpty())
        return usage(QStringLiteral("usage: reporthost demo --db FILE [--user NAME] [--out DIR]"));
    const QString outDir = QDir(p.isSet(QStringLiteral("out")) ? p.value(QStringLiteral("out")) : QStringLiteral("out"))
                               .absolutePath();
    // Every step signs in to the same database as the same user.
    QStringList signInArgs{QStringLiteral("--db"), db};
    if (p.isSet(QStringLiteral("user")))
        signInArgs << QStringLiteral("--user") << p.value(QStringLiteral("user"));
    // Any Qt platform other than offscreen counts as having a screen.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return runGui(signInArgs + QStringList{QStringLiteral("--module"), QStringLiteral("VEDRIN4")});
    // No screen: show what the report gives, as text, and the form as a picture.
    const QString png = QFileInfo(db).absolutePath() + QStringLiteral("/VEDRIN4-form.png");
    // The screenshot signs in for itself, and its session ends with it. The picture goes beside
    // the database, so the --out folder need not exist yet.
    int code = runScreenshot(QStringList{QStringLiteral("VEDRIN4"), png} + signInArgs);
    if (code != Done)
        return code;
    // The rest are requests on one sign-in.
    QCommandLineParser signInParser;
    // signIn() reads its values from a parser, so the arguments gathered above are parsed once
    // more by one that knows just the sign-in options. The leading "reporthost" fills the
    // program's place.
    addSignInOptions(signInParser);
    if (!signInParser.parse(QStringList{QStringLiteral("reporthost")} + signInArgs))
        return usage(signInParser.errorText());
    SignIn s = signIn(signInParser, true);
    if (!s.session)
        return s.exitCode;
    ReportRunner runner(s.session.release(), startModule);
    using Output = ReportRequest::Output;
    static const char *const bases[] = {"amount", "profit", "quantity"};
    // The index is also the value set for rgOrder.itemindex, so the names in bases must keep the
    // order of the form's choices; profit, for instance, is 1. Nothing here sets spTop.Text, so
    // the number of rows is the one the form starts with.
    for (int basis = 0; basis < 3; ++basis) {
        out() << "\n== " << bases[basis] << " basis, top 10 ==\n";
        ReportRequest ranking;
        ranking.module = QStringLiteral("VEDRIN4");
        ranking.set(QStringLiteral("rgOrder.itemindex"), QString::number(basis));
        ranking.want(Output::Rows, OutputTarget::toDevice(out().device()));
        // BatchEnd::Return is essential: with EndProcess the first ranking that succeeded could
        // end the process, and the other bases and the files would never be made.
        code = serveBatch(runner, ranking, BatchEnd::Return);
        if (code != Done)
            return code;
    }
    // The whole report once more, as files: the printed report and the grid.
    if (!QDir().mkpath(outDir)) {
        // mkpath also succeeds when the folder is already there, so this is a folder that could
        // not be made.
        err() << MessageCatalogue::text(MessageCode::OutputNotWritten, {outDir, QStringLiteral("cannot make the folder")})
              << '\n';
        return OutputFailed;
    }
    const QString pdf = outDir + QStringLiteral("/VEDRIN4.pdf");
    const QString xlsx = outDir + QStringLiteral("/VEDRIN4-grid.xlsx");
    ReportRequest files;
    files.module = QStringLiteral("VEDRIN4");
    files.want(Output::Pdf, OutputTarget::file(pdf)).want(Output::GridXlsx, OutputTarget::file(xlsx));
    code = serveBatch(runner, files, BatchEnd::Return);
    if (code != Done)
        return code;
    out() << "\nThe condition form: " << png << "\nThe printed report: " << pdf << "\nThe grid view:      " << xlsx
          << '\n';
    out().flush();
    return Done;
}
