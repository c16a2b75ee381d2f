/*
 * Turns the arguments of the run command into one ReportRequest and gives it, with the signed-in
 * session, to a ReportRunner that serveBatch drives. The order is parse, sign in, fill the
 * request, run; a wrong option value or combination found while filling ends with the usage error
 * before the runner is made. PdfProgress hangs callbacks on the request that draw a progress line
 * on stderr, so it has to live as long as the run.
 */
#include "commands.h"

#include "batch.h"
#include "commandline.h"

#include "hostsignin.h"
#include "modules.h"

#include "chart/chartview.h"
#include "core/platform.h"
#include "forms/comparison.h"
#include "core/utils.h"
#include "data/csvwriter.h"
#include "session/signin.h"
#include "data/rights.h"
#include "grid/grid.h"
#include "report/output.h"
#include "request/reasons.h"
#include "request/reportrunner.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

namespace {

// The progress of a long PDF, on a terminal only, a line that rewrites itself.
class PdfProgress
{
public:
    // The callbacks keep this object's address: once installed it must not be copied or moved, and
    // it must outlive the last call. When stderr is no terminal the request stays as it was, so a
    // log gets no control characters.
    void install(ReportRequest &request)
    {
        if (!Platform::stderrIsTerminal())
            return;
        // Started here because line() reads the elapsed time before its first restart. It also
        // means that work done within 200 ms prints nothing.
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
    // Wipes the last progress line so that the next text on the terminal starts on an empty one.
    // Forced, because the last update may be less than 200 ms old; skipped when nothing was drawn.
    ~PdfProgress()
    {
        if (m_printed)
            line(QString(), true);
    }

private:
    void line(const QString &text, bool force)
    {
        // At most one update in 200 ms, counted from the last one drawn. Calls at 250, 300 and 460
        // ms after install draw the first and the third: the second comes 50 ms after a drawn
        // line, the third 210 ms after it.
        if (!force && m_shown.elapsed() < 200)
            return;
        m_shown.restart();
        m_printed = true;
        // The carriage return goes back to the start of the line, and the escape sequence erases
        // from the cursor to its end, so a shorter text leaves no rest of a longer one. There is
        // no newline, hence the explicit flush.
        err() << '\r' << text << "\x1b[K";
        err().flush();
    }
    QElapsedTimer m_shown;
    bool m_printed = false;
};

} // namespace

// Returns the exit code of the first step that ends the run: the parser's, the usage error's, the
// sign-in's or, when all is well, that of serveBatch. end is passed on to serveBatch untouched.
int runBatch(const QStringList &args, BatchEnd end)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), Help::tr("report module, e.g. VEDRIN4 (VEDRIN4.so beside reporthost)"));
    addSignInOptions(p);
    p.addOption({QStringLiteral("conditions"),
                 Help::tr("read the conditions from a saved conditions file ({\"values\": {...}}, at most 1 MiB); "
                                "the file is only read"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("set"),
                 Help::tr("set one condition of the form, as saved (e.g. edYM01.Text=2025/01, rgOrder.itemindex=1 "
                                "for the profit basis, spTop.Text=5); repeatable, applied after --conditions"),
                 QStringLiteral("KEY=VALUE")});
    p.addOption({QStringLiteral("sql"), Help::tr("print the statement the report builds")});
    p.addOption({QStringLiteral("data-csv"), Help::tr("write the report's rows as UTF-8 CSV (needs the export right)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("pdf"), Help::tr("write the printed report as PDF (needs the export right)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("chart-png"), Help::tr("write the chart as a PNG picture (needs the chart and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("chart-svg"), Help::tr("write the chart as an SVG picture (needs the chart and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("grid"), Help::tr("print the grid view's rows as a table (needs the grid right)")});
    p.addOption({QStringLiteral("grid-csv"), Help::tr("write the grid view's rows as CSV (needs the grid and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("grid-xlsx"), Help::tr("write the grid view's rows as an Excel workbook (needs the grid and export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("lines"),
                 Help::tr("the salesperson whose lines (sales, returns, stock) make up the figure, for --lines-csv "
                          "and --lines-xlsx"),
                 QStringLiteral("code")});
    p.addOption({QStringLiteral("lines-csv"),
                 Help::tr("write the lines behind --lines CODE's figure as CSV, with their total (needs the grid and "
                          "export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("lines-xlsx"),
                 Help::tr("write the lines behind --lines CODE's figure as an Excel workbook (needs the grid and "
                          "export rights)"),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("grid-columns"),
                 Help::tr("add to the grid outputs, comma-separated: share (the cumulative share in row order), class "
                          "(A/B/C by it), others (with a top N, a last row for everyone else, the shares then of the "
                          "whole)"),
                 QStringLiteral("list")});
    p.addOption({QStringLiteral("chart-pareto"),
                 Help::tr("draw --chart-png and --chart-svg as a Pareto chart: the bars, the cumulative share as a line "
                          "on a second axis in percent, a marker at the A limit (80 %)")});
    p.addOption({QStringLiteral("compare"),
                 Help::tr("compare the grid and chart outputs with another period: previous (as many months right "
                          "before) or year (the same months a year earlier); adds the previous value, change, change %, "
                          "previous rank and movement to the grid, a second bar to the chart (needs both period bounds)"),
                 QStringLiteral("previous|year")});
    const QString notes = Help::tr(
        "Without an output option the report's rows print as a table (needs the preview right).\n"
        "Every output asked for is checked against the user's rights before anything runs. A file\n"
        "is written whole or not at all. No rows is said on stderr and exits 0.\n")
        + u'\n' + signInNotes() + u'\n' + runExitCodes() + u'\n' + Help::tr("Examples:") + u'\n'
        + QStringLiteral("  REPORTHOST_PASSWORD=$(cat build/demo/password) reporthost run VEDRIN4 --db build/demo/company.db \\\n"
                         "      --set edYM01.Text=2025/01 --set edYM02.Text=2025/06 --set rgOrder.itemindex=1 --set spTop.Text=5\n"
                         "  reporthost run VEDRIN4 --db build/demo/company.db --pdf ranking.pdf --grid-xlsx ranking.xlsx\n");
    // parse answers a negative number to go on; zero or more is the exit code to leave with, so a
    // stop with code 0 is still a stop.
    if (const int stop = parse(p, QStringLiteral("run"), args,
                               Help::tr("Runs a report module's condition form without a window, with the conditions\n"
                                        "given, and writes or prints what it gives."),
                               notes);
        stop >= 0)
        return stop;
    // Exactly one module, checked before signing in, so a mistyped command line is told without
    // asking for an account first.
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost run MODULE [--db TARGET] [--user NAME] [LIMITS] [--conditions FILE] "
                                    "[--set KEY=VALUE]... [--sql] [--data-csv FILE] [--pdf FILE] [--grid] "
                                    "[--grid-csv FILE] [--grid-xlsx FILE] [--grid-columns LIST] [--chart-png FILE] [--chart-svg FILE] [--chart-pareto] "
                                    "[--compare previous|year] "
                                    "[--lines CODE --lines-csv FILE|--lines-xlsx FILE]"));

    SignIn s = signIn(p, true);
    // Without a session the sign-in has already settled the exit code.
    if (!s.session)
        return s.exitCode;
    startupStage("signin");

    ReportRequest request;
    request.module = p.positionalArguments().first();
    request.conditionsFile = p.value(QStringLiteral("conditions"));
    // values() keeps the order of the command line, so repeated --set options reach the request in
    // the order they were given.
    for (const QString &assignment : p.values(QStringLiteral("set"))) {
        // Split at the first equals sign, so a value may hold more of them: edX.Text=a=b gives the
        // key edX.Text and the value a=b. No sign at all (-1) and an empty key (0) are both
        // refused; an empty value, as in spTop.Text=, goes through.
        const int eq = assignment.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return usage(QStringLiteral("reporthost run: --set %1: not KEY=VALUE").arg(givenTextExcerpt(assignment)));
        request.set(assignment.left(eq), assignment.mid(eq + 1));
    }
    using Output = ReportRequest::Output;
    bool other = false;
    // The outputs that go to a file. outputName gives the option's name as well, so an output
    // added here must also have an option of that name registered above, or isSet will not find
    // it.
    for (const Output o : {Output::ChartPng, Output::ChartSvg, Output::Pdf, Output::DataCsv, Output::GridCsv,
                           Output::GridXlsx, Output::LinesCsv, Output::LinesXlsx}) {
        const QString option = ReportRequest::outputName(o);
        if (p.isSet(option)) {
            request.want(o, OutputTarget::file(p.value(option)));
            other = true;
        }
    }
    // The lines name their salesperson, and a salesperson alone writes nothing.
    const bool linesFile = p.isSet(QStringLiteral("lines-csv")) || p.isSet(QStringLiteral("lines-xlsx"));
    // Unequal means one without the other: a code without a file, or a file without a code. Both
    // or neither pass. With both file options and one code, the two files get the same
    // salesperson.
    if (linesFile != p.isSet(QStringLiteral("lines")))
        return usage(QStringLiteral("reporthost run: --lines CODE goes with --lines-csv FILE or --lines-xlsx FILE"));
    request.linesSalesperson = p.value(QStringLiteral("lines"));
    if (p.isSet(QStringLiteral("grid-columns"))) {
        QString bad;
        // bad receives the entry that was not understood, for the message; the result is then
        // empty.
        const std::optional<GridShareColumns> columns = GridShareColumns::parse(p.value(QStringLiteral("grid-columns")), &bad);
        if (!columns)
            return usage(QStringLiteral("reporthost run: --grid-columns: %1 is none of %2")
                             .arg(givenTextExcerpt(bad), GridShareColumns::names().join(QStringLiteral(", "))));
        // The columns are added to grid rows, so without a grid output they would have nowhere to
        // appear. The value is parsed first, so a wrong name is reported before a missing output.
        if (!p.isSet(QStringLiteral("grid")) && !p.isSet(QStringLiteral("grid-csv")) && !p.isSet(QStringLiteral("grid-xlsx")))
            return usage(QStringLiteral("reporthost run: --grid-columns needs --grid, --grid-csv or --grid-xlsx"));
        request.gridShare = *columns;
    }
    // Changes how the chart files are drawn and asks for no output itself, so one of them must be
    // there.
    if (p.isSet(QStringLiteral("chart-pareto"))) {
        if (!p.isSet(QStringLiteral("chart-png")) && !p.isSet(QStringLiteral("chart-svg")))
            return usage(QStringLiteral("reporthost run: --chart-pareto needs --chart-png or --chart-svg"));
        request.chartPareto = true;
    }
    if (p.isSet(QStringLiteral("compare"))) {
        const std::optional<ComparePeriod> kind = PeriodShift::parse(p.value(QStringLiteral("compare")));
        // None is a value of the enumeration, yet it compares nothing, so it is refused like an
        // unknown word.
        if (!kind || *kind == ComparePeriod::None)
            return usage(QStringLiteral("reporthost run: --compare: %1 is neither previous nor year")
                             .arg(givenTextExcerpt(p.value(QStringLiteral("compare")))));
        // The comparison shows in the grid and the chart alone; with just --pdf or --data-csv it
        // would have no effect, so that is refused.
        if (!p.isSet(QStringLiteral("grid")) && !p.isSet(QStringLiteral("grid-csv")) && !p.isSet(QStringLiteral("grid-xlsx"))
            && !p.isSet(QStringLiteral("chart-png")) && !p.isSet(QStringLiteral("chart-svg")))
            return usage(QStringLiteral("reporthost run: --compare needs --grid, --grid-csv, --grid-xlsx, --chart-png or --chart-svg"));
        request.compare = *kind;
    }
    // The statement and the grid rows name no file. They are wanted in memory, and they do not set
    // other, which stands for the file outputs.
    if (p.isSet(QStringLiteral("sql")))
        request.want(Output::Statement, OutputTarget::memory());
    if (p.isSet(QStringLiteral("grid")))
        request.want(Output::GridRows, OutputTarget::memory());
    // Without an output asked for, the rows, streamed as they are laid out.
    if (!other && !p.isSet(QStringLiteral("sql")) && !p.isSet(QStringLiteral("grid")))
        request.want(Output::Rows, OutputTarget::toDevice(out().device()));
    // Declared before the runner, so it is destroyed after it and the callbacks stay valid while
    // the runner exists. They must be installed before the request is handed over.
    PdfProgress progress;
    progress.install(request);

    // release gives up the session: from here on s.session is null and must not be used.
    ReportRunner runner(s.session.release(), startModule);
    return serveBatch(runner, request, end);
}
