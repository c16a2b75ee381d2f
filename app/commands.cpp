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

using namespace HostExit;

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
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setApplicationDescription(description);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this help"));
    p.addOption(help);
    if (!p.parse(QStringList{QStringLiteral("reporthost ") + command} + args)) {
        err() << "reporthost " << command << ": " << p.errorText() << '\n'
              << "(reporthost " << command << " --help lists its options)\n";
        err().flush();
        return Usage;
    }
    if (p.isSet(help)) {
        // Qt names the program as started; the help names the command too.
        QString text = p.helpText();
        text.replace(0, text.indexOf(QLatin1String(" [options]")),
                     QStringLiteral("Usage: reporthost ") + command);
        out() << text;
        if (!notes.isEmpty())
            out() << '\n' << notes;
        out().flush();
        return Done;
    }
    return -1;
}

// What the help of the commands that sign in says about passwords.
const char SignInNotes[] =
    "The user's password comes from REPORTHOST_PASSWORD, else it is asked for (on the\n"
    "terminal, or in a dialog in the window); the demo's is in build/demo/password.\n"
    "A database server's own password comes from REPORTHOST_DB_PASSWORD or a prompt,\n"
    "never from the target. Without --db and without the setting database/target the\n"
    "host runs offline as an unrestricted user and asks for no password.\n";

const char ExitCodes[] =
    "Exit codes: 0 done; 1 conditions refused by the report, no chart drawn, or no right\n"
    "to the output asked for; 2 usage error (arguments, an unknown user, a conditions file\n"
    "or --set value the form does not take, an output on the open database, the conditions\n"
    "file or another output); 3 database error or a time limit reached;\n"
    "4 module not loaded or started, or it failed to make the report; 5 output file not\n"
    "written; 6 sign-in refused (wrong or missing password).\n";

// What a picture of the form can end in: no conditions, rows or outputs.
const char ScreenshotExitCodes[] =
    "Exit codes: 0 done; 1 the user may not open the report's form; 2 usage error\n"
    "(arguments, an unknown user); 3 database error or a time limit reached;\n"
    "4 module not loaded or started; 5 output file (the picture) not written;\n"
    "6 sign-in refused (wrong or missing password).\n";

// Written through the data set model, streamed to the file: the stored
// values, for other programs to read.
bool writeCsv(TurADODataSet *rows, const QString &path, QString *error)
{
    const DataSetModel model(rows);
    return WholeFile::save(path, error, [&](QIODevice *out) { return Csv::write(model, out, Csv::Values::Raw, error); });
}

// Lines of columns padded to their widest cell, in character cells (a wide
// character takes two), right-aligned where asked, the headers too when
// alignHeaders. A line keeps a right-aligned column's leading blanks. Control
// characters show as \xHH, on a terminal or not: a table is read by people,
// and a piped one often ends up on a terminal all the same (a pager).
void printColumns(int columns, int rows, const std::function<QString(int)> &rawHeader,
                  const std::function<QString(int, int)> &rawCell, const std::function<bool(int)> &right,
                  bool alignHeaders)
{
    const auto header = [&](int c) { return visibleControls(rawHeader(c)); };
    const auto cell = [&](int r, int c) { return visibleControls(rawCell(r, c)); };
    QList<int> widths;
    for (int c = 0; c < columns; ++c)
        widths << textCells(header(c));
    // Two passes over the texts rather than holding them all.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], textCells(cell(r, c)));
    auto line = [&](const std::function<QString(int)> &text, bool isHeader) {
        QStringList l;
        for (int c = 0; c < columns; ++c) {
            const QString s = text(c);
            const QString fill(widths[c] - textCells(s), QLatin1Char(' '));
            l << (right(c) && (alignHeaders || !isHeader) ? fill + s : s + fill);
        }
        QString joined = l.join(QStringLiteral("  "));
        while (joined.endsWith(u' '))
            joined.chop(1);
        out() << joined << '\n';
    };
    line([&](int c) { return header(c); }, true);
    for (int r = 0; r < rows; ++r)
        line([&](int c) { return cell(r, c); }, false);
    out().flush();
}

// The rows as the screen shows them (each field's display text, numbers in
// their style); numbers right-aligned.
void printTable(TRPBaseFmt *format)
{
    const DataSetModel model(format->urADODataSet1);
    const int rows = model.rowCount();
    QList<bool> right;
    for (int c = 0; c < model.columnCount(); ++c)
        right << (rows > 0 && (model.index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight));
    printColumns(
        model.columnCount(), rows, [&](int c) { return model.headerData(c, Qt::Horizontal).toString(); },
        [&](int r, int c) { return model.index(r, c).data().toString(); }, [&](int c) { return right.at(c); }, true);
}

// A grid's rows as its window shows them: its headers, rows and total line.
void printSheet(const GridSheet &sheet)
{
    const int rows = sheet.rowCount;
    printColumns(
        int(sheet.columns.size()), rows + 1, [&](int c) { return sheet.columns.at(c).header; },
        [&](int r, int c) { return r < rows ? sheet.cell(r, c).text : sheet.totalLine.value(c); },
        [&](int c) { return sheet.columns.at(c).number; }, false);
}

// The statement as the module built it: exact for a script that reads it,
// its control characters shown as \xHH on a terminal.
void printStatement(const QString &sql)
{
    out() << (Platform::stdoutIsTerminal() ? visibleControls(sql) : sql) << '\n';
    out().flush();
}

// The printed report as a PDF file. A progress line on a terminal only.
int writeReportPdf(TRPBaseFmt *format, const QString &file, Session *session)
{
    const bool terminal = Platform::stderrIsTerminal();
    QElapsedTimer shown;
    shown.start();
    auto line = [&](const QString &text, bool force) {
        if (!terminal || (!force && shown.elapsed() < 200))
            return;
        shown.restart();
        err() << '\r' << text << "\x1b[K";
        err().flush();
    };
    // Each page is written as it is made, so no row count makes the document
    // too big to hold.
    QString error;
    const bool written = ReportOutput::writePdf(
        format->QuickRep1, file, &error, format->windowTitle(),
        [&](int pages, int rows, int rowCount) {
            line(QStringLiteral("reporthost: page %1 (row %2 of %3)").arg(pages).arg(rows).arg(rowCount), false);
            return true;
        },
        [&](int done, int count) {
            line(QStringLiteral("reporthost: writing page %1 of %2").arg(done).arg(count), false);
            return true;
        });
    if (terminal && shown.isValid())
        line(QString(), true);
    if (!written && !format->QuickRep1->error().isEmpty()) {
        session->message(nullptr, MessageCode::ReportNotMade, {format->QuickRep1->error()}, Interaction::Error);
        return ModuleFailed;
    }
    if (!written) {
        session->message(nullptr, MessageCode::OutputNotWritten, {file, error}, Interaction::Error);
        return OutputFailed;
    }
    return Done;
}

// The form's chart written to files instead of shown: PNG, SVG or both. The
// batch keeps to the rights the chart button shows in the window. Refused
// when the form shows no chart (it has said why: no rows, a bad period).
int writeChart(TRPBaseOpt *form, const QString &png, const QString &svg, Session *session)
{
    // The chart's right was checked with every other output's, before any ran;
    // a batch sign-in always answers through BatchInteraction.
    auto *batch = static_cast<BatchInteraction *>(&session->interaction());
    int code = Refused;
    batch->onModal = [&](QDialog *dialog) {
        ChartView *view = ChartView::of(dialog);
        if (!view)
            return;
        for (const auto &[file, asSvg] : {std::pair{png, false}, std::pair{svg, true}}) {
            if (file.isEmpty())
                continue;
            QString error;
            if (!(asSvg ? view->saveSvg(file, &error) : view->savePng(file, &error))) {
                session->message(nullptr, MessageCode::OutputNotWritten, {file, error}, Interaction::Error);
                code = OutputFailed;
                return;
            }
            out() << file << '\n';
        }
        out().flush();
        code = Done;
    };
    form->DoChart();
    batch->onModal = nullptr;
    if (code == Refused && !form->Decoder->lastError().isEmpty())
        return DatabaseError;
    return code;
}

// Starts a module's condition form with the window as owner; null (with the
// reason shown) when the module cannot give one.
TRPBaseOpt *startForm(const QString &module, QWidget *owner, Session *session)
{
    QWidget *form = openModule(module, moduleFolder(), owner, *session).form;
    if (!form)
        return nullptr;
    auto *opt = qobject_cast<TRPBaseOpt *>(form);
    if (!opt)
        session->message(owner, MessageCode::ModuleNotConditionForm,
                         {module, QString::fromLatin1(form->metaObject()->className())}, Interaction::Error);
    return opt;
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
    out().flush();
    const bool printed = out().status() == QTextStream::Ok && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!printed) {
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
    if (CompanyDb *db = session->database())
        db->close();
    err().flush();
    if (std::fflush(nullptr) == 0)
        std::_Exit(Done);
#else
    Q_UNUSED(end);
#endif
    return Done;
}

// The files a run is to write, checked before anything runs, so a refused
// run writes nothing. An output that would land on the open database (or
// the journal beside it), on the conditions file, on another output of the
// run, or on a descriptor the caller did not hand in is a usage error; a
// read-only file is an output not written.
int checkOutputs(const QCommandLineParser &p, Session *session)
{
    static const char *const options[] = {"pdf", "data-csv", "grid-csv", "grid-xlsx", "chart-png", "chart-svg"};
    QList<std::pair<QString, QString>> files;
    for (const char *option : options)
        if (p.isSet(QLatin1String(option)))
            files.append({QLatin1String(option), p.value(QLatin1String(option))});
    const QString conditions = p.value(QStringLiteral("conditions"));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto &[option, file] = files.at(i);
        const QString named = QStringLiteral("reporthost run: --%1 %2: ").arg(option, file);
        QString reason;
        const WholeFile::Refusal refusal = WholeFile::refusal(file, &reason);
        if (refusal == WholeFile::Refusal::ReadOnly) {
            session->message(nullptr, MessageCode::OutputNotWritten, {file, reason}, Interaction::Error);
            return OutputFailed;
        }
        if (refusal != WholeFile::Refusal::None)
            return usage(named + reason);
        if (!conditions.isEmpty() && WholeFile::sameFile(file, conditions))
            return usage(named + QStringLiteral("it is the conditions file this run reads"));
        for (qsizetype j = 0; j < i; ++j)
            if (WholeFile::sameFile(file, files.at(j).second))
                return usage(named + QStringLiteral("it is the file of --%1 too; each output needs its own").arg(files.at(j).first));
    }
    return -1;
}

// Refusals of condition values, each on its own line; always a usage error.
int refused(const QString &source, const QStringList &refusals)
{
    for (const QString &r : refusals)
        err() << "reporthost run: " << source << ": " << r << '\n';
    err().flush();
    return Usage;
}

} // namespace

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
        + QLatin1String(SignInNotes) + u'\n' + QLatin1String(ExitCodes)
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
    QWidget owner;
    s.session->setParent(&owner);
    Session *session = s.session.release();
    if (const int refused = checkOutputs(p, session); refused >= 0)
        return refused;
    TRPBaseOpt *form = startForm(p.positionalArguments().first(), &owner, session);
    if (!form)
        return ModuleFailed;
    startupStage("form");

    // A conditions file named here is only read: whatever is wrong with it
    // (missing, damaged, too large, a key or value the form does not take)
    // is refused as given, and the file stays where it is.
    if (p.isSet(QStringLiteral("conditions"))) {
        QVariantMap values;
        QString error;
        const QString file = p.value(QStringLiteral("conditions"));
        switch (TurConditionStorage::read(file, &values, &error, TurConditionStorage::Source::Given)) {
        case TurConditionStorage::ReadResult::Loaded:
            break;
        case TurConditionStorage::ReadResult::NoFile:
            error = QStringLiteral("no such file");
            [[fallthrough]];
        default:
            return refused(QStringLiteral("--conditions"),
                           {MessageCatalogue::text(MessageCode::ConditionsFileRefused, {file, error})});
        }
        const QStringList refusals = form->CondStore->apply(form, values);
        if (!refusals.isEmpty())
            return refused(file, refusals);
    }
    // --set after the file, the last one for a key counting.
    QVariantMap sets;
    for (const QString &assignment : p.values(QStringLiteral("set"))) {
        const int eq = assignment.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return usage(QStringLiteral("reporthost run: --set %1: not KEY=VALUE").arg(givenTextExcerpt(assignment)));
        const TurConditionStorage::Value v = form->CondStore->value(form, assignment.left(eq), assignment.mid(eq + 1));
        if (!v.ok())
            return refused(QStringLiteral("--set ") + givenTextExcerpt(assignment), {v.refusal});
        sets.insert(v.key, v.value);
    }
    const QStringList notWritten = form->CondStore->apply(form, sets);
    if (!notWritten.isEmpty())
        return refused(QStringLiteral("--set"), notWritten);

    if (!form->Start())
        return Refused;

    // Each output needs the right of the window's button that gives it: the
    // printed report, the rows and the chart as files are an export, the
    // rows on the terminal a preview. All are checked before anything runs, so a refused
    // run leaves no file.
    const bool chartWanted = p.isSet(QStringLiteral("chart-png")) || p.isSet(QStringLiteral("chart-svg"));
    const bool gridAsked = p.isSet(QStringLiteral("grid")) || p.isSet(QStringLiteral("grid-csv"))
                           || p.isSet(QStringLiteral("grid-xlsx"));
    const bool exportWanted = chartWanted || p.isSet(QStringLiteral("pdf")) || p.isSet(QStringLiteral("data-csv"))
                              || p.isSet(QStringLiteral("grid-csv")) || p.isSet(QStringLiteral("grid-xlsx"));
    const bool tableWanted = !chartWanted && !gridAsked && !exportWanted && !p.isSet(QStringLiteral("sql"));
    if (chartWanted && !(form->ToolBar->ChartButton() && form->ToolBar->ChartButton()->Enabled())) {
        session->message(nullptr, MessageCode::ChartNotPermitted, {}, Interaction::Error);
        return Refused;
    }
    if ((gridAsked && !form->checkOutputRight(TRPBaseOpt::Output::Grid))
        || (exportWanted && !form->checkOutputRight(TRPBaseOpt::Output::Export))
        || (tableWanted && !form->checkOutputRight(TRPBaseOpt::Output::Preview)))
        return Refused;

    // The outputs that need the report run (the statement alone does not).
    const bool otherOutput = p.isSet(QStringLiteral("pdf")) || p.isSet(QStringLiteral("data-csv"))
                             || p.isSet(QStringLiteral("grid")) || p.isSet(QStringLiteral("grid-csv"))
                             || p.isSet(QStringLiteral("grid-xlsx"));
    if (chartWanted) {
        const int code = writeChart(form, p.value(QStringLiteral("chart-png")), p.value(QStringLiteral("chart-svg")), session);
        const bool more = p.isSet(QStringLiteral("sql")) || otherOutput;
        if (code != Done)
            return code;
        if (!more)
            return runDone(session, end);
    }

    if (p.isSet(QStringLiteral("sql")) && !otherOutput) {
        TRPBaseFmt *fmt = form->PrepareReport();
        if (!fmt)
            return form->lastRunStatus() == TRPBaseOpt::RunStatus::Refused ? Refused : ModuleFailed;
        printStatement(fmt->joinedSQL());
        return runDone(session, end);
    }
    const bool gridCsv = p.isSet(QStringLiteral("grid-csv"));
    const bool gridXlsx = p.isSet(QStringLiteral("grid-xlsx"));
    const bool gridTable = p.isSet(QStringLiteral("grid"));
    const bool gridWanted = gridCsv || gridXlsx || gridTable;
    // The grid's rows come from a run of the grid view, with the grid right
    // checked as the window checks it.
    TRPBaseGrid *grid = gridWanted ? form->OpenGrid() : nullptr;
    TRPBaseFmt *fmt = gridWanted ? (grid ? form->currentFormat() : nullptr) : form->RunReport();
    switch (form->lastRunStatus()) {
    case TRPBaseOpt::RunStatus::Refused:
    case TRPBaseOpt::RunStatus::NotPermitted:
        return Refused;
    case TRPBaseOpt::RunStatus::DatabaseFailed:
    case TRPBaseOpt::RunStatus::Cancelled:
        return DatabaseError;
    case TRPBaseOpt::RunStatus::Ok:
        break;
    default:
        // The module gave no print format (or grid view) to run.
        return ModuleFailed;
    }
    if (p.isSet(QStringLiteral("sql")))
        printStatement(fmt->joinedSQL());
    // No rows is an answer, not a failure; a script still learns of it.
    if (fmt->urADODataSet1->recordCount() == 0)
        session->message(nullptr, MessageCode::NoReportRows, {}, Interaction::Information);
    if (p.isSet(QStringLiteral("pdf"))) {
        const int code = writeReportPdf(fmt, p.value(QStringLiteral("pdf")), session);
        if (code != Done)
            return code;
    }
    auto written = [session](const QString &file, bool ok, const QString &error) {
        if (!ok)
            session->message(nullptr, MessageCode::OutputNotWritten, {file, error}, Interaction::Error);
        return ok;
    };
    if (p.isSet(QStringLiteral("data-csv"))) {
        QString error;
        const QString file = p.value(QStringLiteral("data-csv"));
        if (!written(file, writeCsv(fmt->urADODataSet1, file, &error), error))
            return OutputFailed;
    }
    if (gridCsv) {
        QString error;
        const QString file = p.value(QStringLiteral("grid-csv"));
        if (!written(file, grid->exportCsv(file, &error), error))
            return OutputFailed;
    }
    if (gridXlsx) {
        QString error;
        const QString file = p.value(QStringLiteral("grid-xlsx"));
        if (!written(file, grid->exportXlsx(file, &error), error))
            return OutputFailed;
    }
    if (gridTable)
        printSheet(grid->sheet());
    else if (tableWanted)
        printTable(fmt);
    return runDone(session, end);
}

int runScreenshot(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), QStringLiteral("report module, e.g. VEDRIN4"));
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the PNG file to write"));
    addSignInOptions(p);
    if (const int stop = parse(p, QStringLiteral("screenshot"), args,
                               QStringLiteral("Draws a report module's condition form, as it opens, into a PNG picture\n"
                                              "(no screen needed)."),
                               QLatin1String(SignInNotes) + u'\n' + QLatin1String(ScreenshotExitCodes)
                                   + QStringLiteral("\nExample:\n  reporthost screenshot VEDRIN4 form.png --db build/demo/company.db\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 2)
        return usage(QStringLiteral("usage: reporthost screenshot MODULE FILE.png [--db TARGET] [--user NAME] [LIMITS]"));
    SignIn s = signIn(p, true);
    if (!s.session)
        return s.exitCode;
    QWidget owner;
    s.session->setParent(&owner);
    Session *session = s.session.release();
    TRPBaseOpt *form = startForm(p.positionalArguments().at(0), &owner, session);
    if (!form)
        return ModuleFailed;
    // A form the user may not start is not pictured either.
    if (!form->Start())
        return Refused;
    form->show();
    QApplication::processEvents();
    const QString file = p.positionalArguments().at(1);
    QString reason;
    if (!WholeFile::save(file, &reason, [&](QIODevice *out) { return form->grab().save(out, "PNG"); })) {
        if (reason.isEmpty())
            reason = QStringLiteral("the picture could not be saved");
        session->message(nullptr, MessageCode::OutputNotWritten, {file, reason}, Interaction::Error);
        return OutputFailed;
    }
    out() << file << '\n';
    return Done;
}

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
                                              "REPORTHOST_DB_PASSWORD.\n"
                                              "Exit codes: 0 made, 2 usage error, 3 database error.\n\n"
                                              "Example:\n  REPORTHOST_DEMO_PASSWORD=secret reporthost demo-db company.db --lines 100000\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM] "
                                    "[--password-iterations N]"));
    DemoOptions options;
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
    if (!ok || options.passwordIterations < 1 || options.passwordIterations > ceiling)
        return usage(QStringLiteral("reporthost demo-db: --password-iterations takes a number from 1 to %1 "
                                    "(the host setting signin/maxPasswordIterations)")
                         .arg(ceiling));
    if (p.isSet(QStringLiteral("end"))) {
        const QString end = p.value(QStringLiteral("end"));
        options.endYearMonth = end.toInt(&ok);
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
    const bool madePassword = options.password.isEmpty();
    if (madePassword) {
        static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 12; ++i)
            options.password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    }
    QElapsedTimer timer;
    timer.start();
    const auto progress = [](const QString &stage, qint64 done, qint64 total) {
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
                                   + QStringLiteral("\nExit codes: 0 closed; 2 usage error; 3 database error; 6 sign-in refused.\n"
                                                    "\nExample:\n  reporthost gui --db build/demo/company.db --module VEDRIN4\n"));
        stop >= 0)
        return stop;
    SignIn s = signIn(p, false);
    if (!s.session)
        return s.exitCode;
    HostWindow window(std::move(s.session), moduleFolder());
    window.show();
    if (p.isSet(QStringLiteral("module")))
        window.openModule(p.value(QStringLiteral("module")));
    return QApplication::exec();
}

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
                               QLatin1String(SignInNotes) + u'\n' + QLatin1String(ExitCodes)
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
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return runGui(signInArgs + QStringList{QStringLiteral("--module"), QStringLiteral("VEDRIN4")});
    // No screen: show what the report gives, as text, and the form as a picture.
    const QString png = QFileInfo(db).absolutePath() + QStringLiteral("/VEDRIN4-form.png");
    int code = runScreenshot(QStringList{QStringLiteral("VEDRIN4"), png} + signInArgs);
    if (code != Done)
        return code;
    static const char *const bases[] = {"amount", "profit", "quantity"};
    for (int basis = 0; basis < 3; ++basis) {
        out() << "\n== " << bases[basis] << " basis, top 10 ==\n";
        out().flush();
        code = runBatch(QStringList{QStringLiteral("VEDRIN4")} + signInArgs
                        + QStringList{QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=%1").arg(basis)});
        if (code != Done)
            return code;
    }
    // The whole report once more, as files: the printed report and the grid.
    if (!QDir().mkpath(outDir)) {
        err() << MessageCatalogue::text(MessageCode::OutputNotWritten, {outDir, QStringLiteral("cannot make the folder")})
              << '\n';
        return OutputFailed;
    }
    const QString pdf = outDir + QStringLiteral("/VEDRIN4.pdf");
    const QString xlsx = outDir + QStringLiteral("/VEDRIN4-grid.xlsx");
    code = runBatch(QStringList{QStringLiteral("VEDRIN4")} + signInArgs
                    + QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--grid-xlsx"), xlsx});
    if (code != Done)
        return code;
    out() << "\nThe condition form: " << png << "\nThe printed report: " << pdf << "\nThe grid view:      " << xlsx
          << '\n';
    out().flush();
    return Done;
}
