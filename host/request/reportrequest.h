#pragma once

// One request for a report's outputs and what came of it: the value types
// every way of asking (the run command, the demo, later a server) fills in
// and reads. ReportRunner (request/reportrunner.h) serves them.

#include "core/messages.h"
#include "core/reportfw_global.h"
#include "data/database.h"
#include "forms/comparison.h"
#include "grid/sharecolumns.h"
#include "request/reasons.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QIODevice;

// Where one output goes: a file (written whole or not at all, WholeFile),
// a device the caller opened for writing (written through, never closed),
// or bytes in memory, handed back in the result.
struct REPORTFW_EXPORT OutputTarget
{
    enum class Kind { None, File, Device, Memory };
    Kind kind = Kind::None;
    QString path;
    QIODevice *device = nullptr;

    static OutputTarget file(const QString &path) { return {Kind::File, path, nullptr}; }
    static OutputTarget toDevice(QIODevice *device) { return {Kind::Device, QString(), device}; }
    static OutputTarget memory() { return {Kind::Memory, QString(), nullptr}; }
    bool wanted() const { return kind != Kind::None; }
};

struct REPORTFW_EXPORT ReportRequest
{
    // The outputs, in the order they are made.
    enum class Output {
        ChartPng,    // the chart as a PNG picture (chart and export rights)
        ChartSvg,    // as SVG (chart and export rights)
        Statement,   // the statement the report builds, as UTF-8 text (no right)
        Pdf,         // the printed report (export right)
        DataCsv,     // the report's rows as stored, UTF-8 CSV (export right)
        GridCsv,     // the grid view's rows as shown (grid and export rights)
        GridXlsx,    // as an Excel workbook (grid and export rights)
        GridRows,    // the grid view's rows as a text table (grid right)
        Rows,        // the report's rows as a text table, numbers aligned (preview right)
        LinesCsv,    // the lines behind linesSalesperson's figure, as the grid's CSV (grid and export rights)
        LinesXlsx,   // as an Excel workbook (grid and export rights)
        RowsJson,    // Rows as JSON: the headers, the texts as shown, which columns are numbers (preview right)
        GridJson,    // GridRows as JSON: the grid's columns, texts, values and total line (grid right)
        Conditions,  // the form's conditions once started, as saved, in JSON, each with its control's caption (no right)
        LinesJson,   // the lines behind linesSalesperson's figure as JSON, as GridJson (grid right, as the lines window)
        Lookup,      // the rows lookupControl's lookup offers, as JSON: its title, columns and rows (no right)
    };
    static constexpr int OutputCount = 16;
    // The run command's option for an output ("chart-png", "sql", "grid"...),
    // which the refusals of its target name.
    static QString outputName(Output output);

    // A module name in the module folder, or a path to a module file.
    QString module;
    // A saved conditions file ({"values": {...}}), read only; empty: none.
    QString conditionsFile;
    // Conditions as saved (key, text), applied after the file through the
    // condition store's value() rule, in order, the last one for a key
    // counting; a refused one names itself as "--set KEY=TEXT".
    QList<std::pair<QString, QString>> conditions;
    std::array<OutputTarget, OutputCount> outputs;
    // The salesperson whose lines LinesCsv and LinesXlsx hold.
    QString linesSalesperson;
    // The control whose lookup (its F2 key, its button) Lookup lists.
    QString lookupControl;
    // The signed-in user's saved conditions, as the window keeps them:
    // restored before the conditions above, and saved again after a run
    // that made its report. Off: neither read nor written (a script's run).
    bool savedConditions = false;
    // The language of the run's words and messages; unset: the user's.
    std::optional<MessageCatalogue::Language> language;
    // The grid's optional share columns and others row, for every grid output.
    GridShareColumns gridShare;
    // The chart outputs in the chart window's Pareto view.
    bool chartPareto = false;
    // The grid and chart outputs compared with another period (None: not).
    // A run that has no whole period to shift is refused by the report.
    ComparePeriod compare = ComparePeriod::None;
    // The database limits for this request alone; unset: the session's.
    std::optional<DbLimits> limits;
    // Progress of the PDF as its pages are made (pages, rows done, rows) and
    // written (pages done, pages), for a long report on a terminal; false stops.
    std::function<bool(int, int, int)> pdfMaking;
    std::function<bool(int, int)> pdfWriting;

    ReportRequest &set(const QString &key, const QString &text)
    {
        conditions.append({key, text});
        return *this;
    }
    ReportRequest &want(Output output, const OutputTarget &target)
    {
        outputs[size_t(output)] = target;
        return *this;
    }
    const OutputTarget &target(Output output) const { return outputs[size_t(output)]; }
    bool wants(Output output) const { return target(output).wanted(); }
};

struct REPORTFW_EXPORT ReportResult
{
    struct Written
    {
        bool written = false;
        // Done when written; else why not: its own failure, or the one that
        // stopped the request before it was reached.
        ReportReason reason = ReportReason::Done;
        QByteArray bytes;   // for a memory target
    };
    // How the request ended; the first failure stops it.
    ReportReason reason = ReportReason::Done;
    // Why it failed, a line each: a target or condition refused, as
    // "--option FILE: why" or "SOURCE: why". Messages of the catalogue have
    // been shown through the session's interaction already and are not here.
    QStringList refusals;
    std::array<Written, ReportRequest::OutputCount> outputs;
    // The statement, when it was asked for (as the module built it).
    QString statement;
    // The report had no rows (said through the interaction too).
    bool noRows = false;
    // The conditions as the report's header words them, a line each, once
    // the report was made (a delivered copy's mail states them).
    QStringList conditionTexts;

    const Written &output(ReportRequest::Output o) const { return outputs[size_t(o)]; }
    Written &output(ReportRequest::Output o) { return outputs[size_t(o)]; }
    bool ok() const { return reason == ReportReason::Done; }
    int exitCode() const { return ::exitCode(reason); }
};
