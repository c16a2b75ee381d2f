#include "request/reportrunner.h"

#include "chart/chartview.h"
#include "core/messagecodes.h"
#include "core/messages.h"
#include "core/utils.h"
#include "core/wholefile.h"
#include "data/csvwriter.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "forms/baseopt.h"
#include "forms/basefmt.h"
#include "forms/conditionstore.h"
#include "forms/decoder.h"
#include "grid/grid.h"
#include "grid/gridexport.h"
#include "grid/linesheet.h"
#include "report/output.h"
#include "session/session.h"

#include <QBuffer>
#include <QDialog>
#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

using Output = ReportRequest::Output;

// Writes one output to its target: a file through WholeFile (toFile, the
// writer's own file form), a device or memory through toDevice. False with
// the reason in *error.
bool writeTarget(const OutputTarget &target, ReportResult::Written &slot, QString *error,
                 const std::function<bool(const QString &, QString *)> &toFile,
                 const std::function<bool(QIODevice *, QString *)> &toDevice)
{
    error->clear();
    bool ok = false;
    switch (target.kind) {
    case OutputTarget::Kind::File:
        ok = toFile ? toFile(target.path, error)
                    : WholeFile::save(target.path, error, [&](QIODevice *out) { return toDevice(out, error); });
        break;
    case OutputTarget::Kind::Device:
        ok = target.device && toDevice(target.device, error);
        // Written through: what the device buffers is handed on now, so a
        // full disk behind it is this output's failure.
        if (auto *file = qobject_cast<QFileDevice *>(target.device); ok && file)
            ok = file->flush();
        if (!ok && error->isEmpty())
            *error = target.device ? target.device->errorString() : QStringLiteral("no device");
        break;
    case OutputTarget::Kind::Memory: {
        slot.bytes.clear();
        QBuffer buffer(&slot.bytes);
        buffer.open(QIODevice::WriteOnly);
        ok = toDevice(&buffer, error);
        break;
    }
    case OutputTarget::Kind::None:
        return true;
    }
    slot.written = ok;
    return ok;
}

QString targetName(const OutputTarget &target)
{
    return target.kind == OutputTarget::Kind::File ? target.path : QStringLiteral("standard output");
}

bool writeText(QIODevice *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return out->write(bytes) == bytes.size();
}

// Lines of columns padded to their widest cell, in character cells (a wide
// character takes two), right-aligned where asked, the headers too when
// alignHeaders. A line keeps a right-aligned column's leading blanks. Control
// characters show as \xHH: a table is read by people, and a piped one often
// ends up on a terminal all the same (a pager).
bool writeColumns(QIODevice *out, int columns, int rows, const std::function<QString(int)> &rawHeader,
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
        return writeText(out, joined + u'\n');
    };
    if (!line([&](int c) { return header(c); }, true))
        return false;
    for (int r = 0; r < rows; ++r)
        if (!line([&](int c) { return cell(r, c); }, false))
            return false;
    return true;
}

// The rows as the screen shows them (each field's display text, numbers in
// their style); numbers right-aligned. Each column is headed as the printed
// report heads it, in the language it prints in; a field the report does not
// print keeps its own header (its label, else its name).
bool writeTable(QIODevice *out, TRPBaseFmt *format)
{
    const DataSetModel model(format->urADODataSet1);
    const int rows = model.rowCount();
    QList<bool> right;
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c) {
        right << (rows > 0 && (model.index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight));
        const QString printed = format->QuickRep1->columnCaption(model.field(c)->fieldName());
        headers << (printed.isEmpty() ? model.headerData(c, Qt::Horizontal).toString() : printed);
    }
    return writeColumns(
        out, model.columnCount(), rows, [&](int c) { return headers.at(c); },
        [&](int r, int c) { return model.index(r, c).data().toString(); }, [&](int c) { return right.at(c); }, true);
}

// A grid's rows as its window shows them: its headers, rows and total line.
bool writeSheet(QIODevice *out, const GridSheet &sheet)
{
    const int rows = sheet.rowCount;
    return writeColumns(
        out, int(sheet.columns.size()), rows + 1, [&](int c) { return sheet.columns.at(c).header; },
        [&](int r, int c) { return r < rows ? sheet.cell(r, c).text : sheet.totalLine.value(c); },
        [&](int c) { return sheet.columns.at(c).number; }, false);
}

// The rows as writeTable gives them, for a program: the headers, whether
// each column is a number (right-aligned), and each row's texts as shown.
bool writeTableJson(QIODevice *out, TRPBaseFmt *format)
{
    const DataSetModel model(format->urADODataSet1);
    const int rows = model.rowCount();
    QJsonArray columns;
    for (int c = 0; c < model.columnCount(); ++c) {
        const QString printed = format->QuickRep1->columnCaption(model.field(c)->fieldName());
        columns.append(QJsonObject{
            {QStringLiteral("field"), model.field(c)->fieldName()},
            {QStringLiteral("header"), printed.isEmpty() ? model.headerData(c, Qt::Horizontal).toString() : printed},
            {QStringLiteral("number"), rows > 0 && (model.index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight)}});
    }
    QJsonArray lines;
    for (int r = 0; r < rows; ++r) {
        QJsonArray line;
        for (int c = 0; c < model.columnCount(); ++c)
            line.append(model.index(r, c).data().toString());
        lines.append(line);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), lines}})
                                 .toJson(QJsonDocument::Compact);
    return out->write(bytes) == bytes.size();
}

// A grid's rows as writeSheet gives them, for a program: its title lines,
// its columns, each row's texts as shown beside their stored values (null
// for none, and for a masked figure), the total line; with keys, the
// salesperson whose lines each row has ("" for none).
bool writeSheetJson(QIODevice *out, const GridSheet &sheet, const QStringList &keys = {})
{
    QJsonArray columns;
    for (const GridSheet::Column &c : sheet.columns)
        columns.append(QJsonObject{{QStringLiteral("field"), c.fieldName},
                                   {QStringLiteral("header"), c.header},
                                   {QStringLiteral("number"), c.number},
                                   {QStringLiteral("percent"), c.percent},
                                   {QStringLiteral("masked"), c.masked}});
    QJsonArray rows, values;
    for (int r = 0; r < sheet.rowCount; ++r) {
        QJsonArray texts, stored;
        for (qsizetype c = 0; c < sheet.columns.size(); ++c) {
            const GridSheet::Cell cell = sheet.cell(r, int(c));
            texts.append(cell.text);
            const bool shown = !sheet.columns.at(c).masked && cell.value.isValid();
            stored.append(!shown ? QJsonValue() : sheet.columns.at(c).number ? QJsonValue(cell.value.toDouble())
                                                                               : QJsonValue(cell.value.toString()));
        }
        rows.append(texts);
        values.append(stored);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("title"), QJsonArray::fromStringList(sheet.titleLines)},
                                                       {QStringLiteral("columns"), columns},
                                                       {QStringLiteral("rows"), rows},
                                                       {QStringLiteral("values"), values},
                                                       {QStringLiteral("total"), QJsonArray::fromStringList(sheet.totalLine)},
                                                       {QStringLiteral("lines"), QJsonArray::fromStringList(keys)}})
                                 .toJson(QJsonDocument::Compact);
    return out->write(bytes) == bytes.size();
}

// The modal windows the form opens go to hook while it runs: the chart
// window, handed over by DoChart. Every interaction without a person takes one.
class ModalHook
{
public:
    ModalHook(Session &session, std::function<void(QDialog *)> hook) : m_slot(session.interaction().modalHook())
    {
        if (m_slot)
            std::swap(*m_slot, hook);
        m_saved = std::move(hook);
    }
    ~ModalHook()
    {
        if (m_slot)
            *m_slot = std::move(m_saved);
    }

private:
    std::function<void(QDialog *)> *m_slot;
    std::function<void(QDialog *)> m_saved;
};

} // namespace

QString ReportRequest::outputName(Output output)
{
    static const char *const names[OutputCount] = {"chart-png", "chart-svg", "sql",  "pdf",  "data-csv",
                                                   "grid-csv",  "grid-xlsx", "grid", "rows", "lines-csv", "lines-xlsx",
                                                   "rows-json", "grid-json", "conditions", "lines-json", "lookup"};
    return QLatin1String(names[int(output)]);
}

ReportRunner::ReportRunner(Session *session, FormStarter start) : m_session(session), m_start(std::move(start))
{
    m_session->setParent(&m_host);
}

ReportRunner::~ReportRunner() = default;

ReportReason ReportRunner::checkTargets(const ReportRequest &request, ReportResult *result) const
{
    // The files a run is to write, checked before anything runs, so a refused
    // run writes nothing. An output that would land on the open database (or
    // the journal beside it), on the conditions file, on another output of the
    // run, or on a descriptor the caller did not hand in is a usage error; a
    // read-only file is an output not written.
    QList<std::pair<Output, QString>> files;
    for (int i = 0; i < ReportRequest::OutputCount; ++i)
        if (request.outputs[i].kind == OutputTarget::Kind::File)
            files.append({Output(i), request.outputs[i].path});
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto &[output, file] = files.at(i);
        const QString named = QStringLiteral("--%1 %2: ").arg(ReportRequest::outputName(output), file);
        QString reason;
        const WholeFile::Refusal refusal = WholeFile::refusal(file, &reason);
        if (refusal == WholeFile::Refusal::ReadOnly) {
            m_session->message(nullptr, MessageCode::OutputNotWritten, {file, reason}, Interaction::Error);
            result->output(output).reason = ReportReason::OutputFailed;
            return ReportReason::OutputFailed;
        }
        if (refusal == WholeFile::Refusal::None)
            reason.clear();
        if (refusal == WholeFile::Refusal::None && !request.conditionsFile.isEmpty()
            && WholeFile::sameFile(file, request.conditionsFile))
            reason = QStringLiteral("it is the conditions file this run reads");
        for (qsizetype j = 0; j < i && refusal == WholeFile::Refusal::None && reason.isEmpty(); ++j)
            if (WholeFile::sameFile(file, files.at(j).second))
                reason = QStringLiteral("it is the file of --%1 too; each output needs its own")
                             .arg(ReportRequest::outputName(files.at(j).first));
        if (!reason.isEmpty()) {
            result->refusals << named + reason;
            result->output(output).reason = ReportReason::OutputClash;
            return ReportReason::OutputClash;
        }
    }
    return ReportReason::Done;
}

ReportReason ReportRunner::checkRights(const ReportRequest &request, TRPBaseOpt *form) const
{
    // Each output needs the right of the window's button that gives it: the
    // printed report, the rows and the chart as files are an export, the
    // rows as a table a preview. The chart keeps to the rights its button
    // shows in the window.
    const bool chart = request.wants(Output::ChartPng) || request.wants(Output::ChartSvg);
    // The lines behind a figure are an export of the grid's.
    const bool lines = request.wants(Output::LinesCsv) || request.wants(Output::LinesXlsx);
    // Shown, they are the grid's lines window.
    const bool grid = lines || request.wants(Output::LinesJson) || request.wants(Output::GridRows) || request.wants(Output::GridCsv)
                      || request.wants(Output::GridXlsx) || request.wants(Output::GridJson);
    const bool exported = chart || lines || request.wants(Output::Pdf) || request.wants(Output::DataCsv)
                          || request.wants(Output::GridCsv) || request.wants(Output::GridXlsx);
    if (chart && !(form->ToolBar->ChartButton() && form->ToolBar->ChartButton()->Enabled())) {
        m_session->message(nullptr, MessageCode::ChartNotPermitted, {}, Interaction::Error);
        return ReportReason::RightRefused;
    }
    if ((grid && !form->checkOutputRight(TRPBaseOpt::Output::Grid))
        || (exported && !form->checkOutputRight(TRPBaseOpt::Output::Export))
        || ((request.wants(Output::Rows) || request.wants(Output::RowsJson))
            && !form->checkOutputRight(TRPBaseOpt::Output::Preview)))
        return ReportReason::RightRefused;
    return ReportReason::Done;
}

ReportResult ReportRunner::run(const ReportRequest &request)
{
    const MessageCatalogue::LanguageScope language(request.language);
    // Saved conditions asked for are read and written here, in their order
    // around the given ones; the form does neither by itself meanwhile.
    const HostSettings settings = m_session->settings();
    if (request.savedConditions) {
        HostSettings without = settings;
        without.useConditionStore = false;
        m_session->setSettings(without);
    }
    CompanyDb *db = m_session->database();
    const std::optional<DbLimits> saved = db && request.limits ? std::optional(db->limits()) : std::nullopt;
    if (saved)
        db->setLimits(*request.limits);
    // Everything the request builds lives under its own owner and goes with it.
    auto *owner = new QWidget(&m_host);
    ReportResult result = serve(request, owner);
    if (request.savedConditions) {
        // As the window keeps them: after a run that made its report.
        auto *form = owner->findChild<TRPBaseOpt *>();
        if (result.ok() && form && form->lastRunStatus() == TRPBaseOpt::RunStatus::Ok)
            form->saveConditions();
        m_session->setSettings(settings);
    }
    delete owner;
    if (saved)
        db->setLimits(*saved);
    // What was not reached stopped for the reason the request did.
    for (int i = 0; i < ReportRequest::OutputCount; ++i)
        if (request.outputs[i].wanted() && !result.outputs[i].written && result.outputs[i].reason == ReportReason::Done)
            result.outputs[i].reason = result.reason;
    return result;
}

ReportResult ReportRunner::serve(const ReportRequest &request, QWidget *owner)
{
    ReportResult result;
    auto end = [&](ReportReason reason) {
        result.reason = reason;
        return result;
    };
    if (const ReportReason r = checkTargets(request, &result); r != ReportReason::Done)
        return end(r);

    QWidget *started = m_start(request.module, owner, *m_session);
    if (!started)
        return end(ReportReason::ModuleFailed);
    auto *form = qobject_cast<TRPBaseOpt *>(started);
    if (!form) {
        m_session->message(owner, MessageCode::ModuleNotConditionForm,
                           {request.module, QString::fromLatin1(started->metaObject()->className())}, Interaction::Error);
        return end(ReportReason::ModuleFailed);
    }

    if (request.savedConditions) {
        HostSettings with = m_session->settings();
        with.useConditionStore = true;
        m_session->setSettings(with);
        form->restoreConditions();
        with.useConditionStore = false;
        m_session->setSettings(with);
    }
    // A conditions file named here is only read: whatever is wrong with it
    // (missing, damaged, too large, a key or value the form does not take)
    // is refused as given, and the file stays where it is.
    if (!request.conditionsFile.isEmpty()) {
        QVariantMap values;
        QString error;
        const QString &file = request.conditionsFile;
        switch (TurConditionStorage::read(file, &values, &error, TurConditionStorage::Source::Given)) {
        case TurConditionStorage::ReadResult::Loaded:
            break;
        case TurConditionStorage::ReadResult::NoFile:
            error = QStringLiteral("no such file");
            [[fallthrough]];
        default:
            result.refusals << QStringLiteral("--conditions: ")
                                   + MessageCatalogue::text(MessageCode::ConditionsFileRefused, {file, error});
            return end(ReportReason::BadCondition);
        }
        const QStringList refusals = form->CondStore->apply(form, values);
        for (const QString &r : refusals)
            result.refusals << file + QStringLiteral(": ") + r;
        if (!refusals.isEmpty())
            return end(ReportReason::BadCondition);
    }
    // The conditions after the file, each through the one rule of the store.
    QVariantMap sets;
    for (const auto &[key, text] : request.conditions) {
        const TurConditionStorage::Value v = form->CondStore->value(form, key, text);
        if (!v.ok()) {
            result.refusals << QStringLiteral("--set ") + givenTextExcerpt(key + u'=' + text) + QStringLiteral(": ")
                                   + v.refusal;
            return end(ReportReason::BadCondition);
        }
        sets.insert(v.key, v.value);
    }
    const QStringList notWritten = form->CondStore->apply(form, sets);
    for (const QString &r : notWritten)
        result.refusals << QStringLiteral("--set: ") + r;
    if (!notWritten.isEmpty())
        return end(ReportReason::BadCondition);

    if (!form->Start())
        return end(ReportReason::FormRefused);
    if (const ReportReason r = checkRights(request, form); r != ReportReason::Done)
        return end(r);

    QString error;
    if (const OutputTarget &target = request.target(Output::Conditions); target.wanted()) {
        // What a form elsewhere (a page) shows: each condition's key, its
        // value now (the form's default, or as given) and its control's caption.
        QJsonArray fields;
        const QVariantMap values = form->CondStore->collect(form);
        // In the store's order, which is the form's.
        QStringList keys;
        for (const QString &item : form->CondStore->Items())
            if (values.contains(item) && !keys.contains(item))
                keys << item;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (!keys.contains(it.key()))
                keys << it.key();
        for (const QString &key : keys) {
            const auto it = values.constFind(key);
            const QString control = it.key().section(u'.', 0, 0);
            const QWidget *w = form->findChild<QWidget *>(control);
            QJsonObject field{{QStringLiteral("key"), it.key()},
                              {QStringLiteral("value"), QJsonValue::fromVariant(it.value())},
                              {QStringLiteral("caption"), w ? w->property("Caption").toString() : QString()}};
            // What a page needs to offer the field as the window does: a
            // choice's items, a text's most characters, a lookup.
            if (w) {
                if (const QString mask = w->property("EditMask").toString(); !mask.isEmpty())
                    field.insert(QStringLiteral("mask"), mask);
                if (const QVariant items = w->property("Items"); items.isValid())
                    field.insert(QStringLiteral("items"), QJsonArray::fromStringList(items.toStringList()));
                if (const int most = w->property("MaxLength").toInt(); most > 0)
                    field.insert(QStringLiteral("maxLength"), most);
                if (qobject_cast<const TurButtonEdit *>(w))
                    field.insert(QStringLiteral("lookup"), true);
                field.insert(QStringLiteral("enabled"), w->isEnabled());
            }
            fields.append(field);
        }
        const QByteArray bytes = QJsonDocument(fields).toJson(QJsonDocument::Compact);
        if (!writeTarget(target, result.output(Output::Conditions), &error, {},
                         [&](QIODevice *out, QString *) { return out->write(bytes) == bytes.size(); }))
            return end(result.output(Output::Conditions).reason = ReportReason::OutputFailed);
    }
    auto notWrittenTo = [&](const OutputTarget &target) {
        m_session->message(nullptr, MessageCode::OutputNotWritten, {targetName(target), error}, Interaction::Error);
        return ReportReason::OutputFailed;
    };

    if (const OutputTarget &target = request.target(Output::Lookup); target.wanted()) {
        // The control's own lookup, as its button asks it; the rows it would
        // offer to choose from are listed instead.
        auto *control = request.lookupControl.isEmpty() ? nullptr
                                                        : form->findChild<TurButtonEdit *>(request.lookupControl);
        if (!control) {
            result.refusals << QStringLiteral("lookup: ") + givenTextExcerpt(request.lookupControl)
                                   + QStringLiteral(": no control of the form with a lookup");
            return end(result.output(Output::Lookup).reason = ReportReason::Usage);
        }
        QByteArray listed;
        Interaction::RowsHook *slot = m_session->interaction().rowsHook();
        if (!slot) {
            result.refusals << QStringLiteral("lookup: a person answers lookups here; nothing to list");
            return end(result.output(Output::Lookup).reason = ReportReason::Usage);
        }
        Interaction::RowsHook saved = std::exchange(*slot, [&](const QString &title, TurADODataSet &rows) {
                const DataSetModel model(&rows);
                QJsonArray fields, headers, lines;
                for (int c = 0; c < model.columnCount(); ++c) {
                    fields.append(model.field(c)->fieldName());
                    headers.append(model.headerData(c, Qt::Horizontal).toString());
                }
                for (int r = 0; r < model.rowCount(); ++r) {
                    QJsonArray line;
                    for (int c = 0; c < model.columnCount(); ++c)
                        line.append(model.index(r, c).data().toString());
                    lines.append(line);
                }
                listed = QJsonDocument(QJsonObject{{QStringLiteral("title"), title},
                                                   {QStringLiteral("fields"), fields},
                                                   {QStringLiteral("headers"), headers},
                                                   {QStringLiteral("rows"), lines}})
                             .toJson(QJsonDocument::Compact);
            });
        form->urDBButtonEditDialog(control);
        *slot = std::move(saved);
        // Nothing listed: the lookup could not read its rows, and has said why.
        if (listed.isEmpty())
            return end(result.output(Output::Lookup).reason = ReportReason::DatabaseFailed);
        if (!writeTarget(target, result.output(Output::Lookup), &error, {},
                         [&](QIODevice *out, QString *) { return out->write(listed) == listed.size(); }))
            return end(result.output(Output::Lookup).reason = notWrittenTo(target));
    }

    // The chart, written from its window as DoChart hands it over; refused
    // when the form shows none (it has said why: no rows, a bad period).
    if (request.wants(Output::ChartPng) || request.wants(Output::ChartSvg)) {
        ReportReason chart = ReportReason::NoChart;
        {
            const ModalHook hook(*m_session, [&](QDialog *dialog) {
                ChartView *view = ChartView::of(dialog);
                if (!view)
                    return;
                if (request.chartPareto)
                    view->setParetoView(true);
                if (request.compare != ComparePeriod::None) {
                    bool unavailable = false;
                    if (!view->setComparison(request.compare, &error, &unavailable)) {
                        m_session->message(nullptr, unavailable ? MessageCode::NoComparison : MessageCode::DatabaseError,
                                           {error}, unavailable ? Interaction::Warning : Interaction::Error);
                        chart = unavailable ? ReportReason::RefusedByReport : ReportReason::DatabaseFailed;
                        return;
                    }
                }
                for (const Output o : {Output::ChartPng, Output::ChartSvg}) {
                    const OutputTarget &target = request.target(o);
                    const bool svg = o == Output::ChartSvg;
                    if (target.wanted()
                        && !writeTarget(
                            target, result.output(o), &error,
                            [&](const QString &file, QString *e) { return svg ? view->saveSvg(file, e) : view->savePng(file, e); },
                            [&](QIODevice *out, QString *e) { return svg ? view->writeSvg(out, e) : view->writePng(out, e); })) {
                        chart = notWrittenTo(target);
                        result.output(o).reason = chart;
                        return;
                    }
                }
                chart = ReportReason::Done;
            });
            form->DoChart();
        }
        if (chart == ReportReason::NoChart && !form->Decoder->lastError().isEmpty())
            chart = ReportReason::DatabaseFailed;
        if (chart != ReportReason::Done)
            return end(chart);
    }

    const bool rowsWanted = request.wants(Output::Pdf) || request.wants(Output::DataCsv)
                            || request.wants(Output::GridRows) || request.wants(Output::GridCsv)
                            || request.wants(Output::GridXlsx) || request.wants(Output::Rows)
                            || request.wants(Output::RowsJson) || request.wants(Output::GridJson);
    auto statement = [&](TRPBaseFmt *fmt) {
        result.statement = fmt->joinedSQL();
        const OutputTarget &target = request.target(Output::Statement);
        if (writeTarget(target, result.output(Output::Statement), &error, {},
                        [&](QIODevice *out, QString *) { return writeText(out, result.statement); }))
            return ReportReason::Done;
        return result.output(Output::Statement).reason = notWrittenTo(target);
    };
    // The lines behind one salesperson's figure, from the format's own
    // statement for them under the run's conditions.
    const bool linesWanted =
        request.wants(Output::LinesCsv) || request.wants(Output::LinesXlsx) || request.wants(Output::LinesJson);
    auto lines = [&](TRPBaseFmt *fmt) {
        if (!linesWanted)
            return ReportReason::Done;
        TurADODataSet rows(owner);
        bool none = false;
        if (!fmt->openLines(request.linesSalesperson, &rows, &error, &none)) {
            if (none) {
                m_session->message(nullptr, MessageCode::ReportNotMade, {error}, Interaction::Error);
                return ReportReason::ReportNotMade;
            }
            m_session->message(nullptr, MessageCode::DatabaseError, {error}, Interaction::Error);
            return ReportReason::DatabaseFailed;
        }
        const GridSheet sheet = LineSheet::of(*fmt, rows, request.linesSalesperson);
        if (const OutputTarget &target = request.target(Output::LinesJson); target.wanted()
            && !writeTarget(target, result.output(Output::LinesJson), &error, {},
                            [&](QIODevice *out, QString *) { return writeSheetJson(out, sheet); }))
            return result.output(Output::LinesJson).reason = notWrittenTo(target);
        for (const Output o : {Output::LinesCsv, Output::LinesXlsx}) {
            const OutputTarget &target = request.target(o);
            if (!target.wanted())
                continue;
            const bool xlsx = o == Output::LinesXlsx;
            if (!writeTarget(
                    target, result.output(o), &error,
                    [&](const QString &file, QString *e) {
                        return xlsx ? GridExport::writeXlsx(sheet, file, e) : GridExport::writeCsv(sheet, file, e);
                    },
                    [&](QIODevice *out, QString *e) {
                        return xlsx ? GridExport::writeXlsx(sheet, out, e) : GridExport::writeCsv(sheet, out, e);
                    }))
                return result.output(o).reason = notWrittenTo(target);
        }
        return ReportReason::Done;
    };
    if (!rowsWanted) {
        if (!request.wants(Output::Statement) && !linesWanted)
            return end(ReportReason::Done);
        TRPBaseFmt *fmt = form->prepareReport();
        if (!fmt)
            return end(form->lastRunStatus() == TRPBaseOpt::RunStatus::Refused ? ReportReason::RefusedByReport
                                                                                : ReportReason::ReportNotMade);
        if (const ReportReason r = statement(fmt); r != ReportReason::Done)
            return end(r);
        return end(lines(fmt));
    }

    // The grid's rows come from a run of the grid view, with the grid right
    // checked as the window checks it.
    const Output gridOutputs[] = {Output::GridCsv, Output::GridXlsx, Output::GridRows, Output::GridJson};
    const bool gridWanted = request.wants(Output::GridRows) || request.wants(Output::GridCsv)
                            || request.wants(Output::GridXlsx) || request.wants(Output::GridJson);
    // A comparison runs beside the grid's statement; the grid says when the
    // run has no period to compare.
    form->setComparison(gridWanted ? request.compare : ComparePeriod::None);
    TRPBaseGrid *grid = gridWanted ? form->openGrid() : nullptr;
    // With no basis chosen there is no grid view, but the report itself is
    // made: the outputs that need no grid go on, and the run ends in the
    // grid's reason once they are written.
    ReportReason gridless = ReportReason::Done;
    if (gridWanted && form->lastRunStatus() == TRPBaseOpt::RunStatus::NoBasisChosen) {
        gridless = ReportReason::NoBasisChosen;
        for (const Output o : gridOutputs)
            if (request.wants(o))
                result.output(o).reason = gridless;
        if (!request.wants(Output::Pdf) && !request.wants(Output::DataCsv) && !request.wants(Output::Rows)
            && !request.wants(Output::RowsJson)) {
            if (request.wants(Output::Statement))
                if (const ReportReason r = statement(form->currentFormat()); r != ReportReason::Done)
                    return end(r);
            return end(gridless);
        }
    }
    TRPBaseFmt *fmt = grid ? form->currentFormat()
                           : gridWanted && gridless == ReportReason::Done ? nullptr : form->runReport();
    switch (form->lastRunStatus()) {
    case TRPBaseOpt::RunStatus::Refused:
        return end(ReportReason::RefusedByReport);
    case TRPBaseOpt::RunStatus::NotPermitted:
        return end(ReportReason::RightRefused);
    case TRPBaseOpt::RunStatus::DatabaseFailed:
        return end(ReportReason::DatabaseFailed);
    case TRPBaseOpt::RunStatus::Cancelled:
        return end(ReportReason::LimitReached);
    case TRPBaseOpt::RunStatus::Ok:
        break;
    default:
        // The module gave no print format (or grid view) to run.
        return end(ReportReason::ReportNotMade);
    }
    if (grid && request.compare != ComparePeriod::None && grid->comparison().isNull())
        return end(grid->comparisonUnavailable() ? ReportReason::RefusedByReport : ReportReason::DatabaseFailed);
    if (grid && request.gridShare.any()) {
        // The others row asks the database for the whole: a failure there is
        // the database's, the rest the report's.
        QString why;
        if (!grid->setShareColumns(request.gridShare, &why)) {
            m_session->message(nullptr, MessageCode::DatabaseError, {why}, Interaction::Error);
            return end(request.gridShare.others ? ReportReason::DatabaseFailed : ReportReason::ReportNotMade);
        }
    }
    result.conditionTexts = fmt->conditionTexts();
    if (request.wants(Output::Statement))
        if (const ReportReason r = statement(fmt); r != ReportReason::Done)
            return end(r);
    // No rows is an answer, not a failure; a script still learns of it.
    if (fmt->urADODataSet1->recordCount() == 0) {
        result.noRows = true;
        m_session->message(nullptr, MessageCode::NoReportRows, {}, Interaction::Information);
    }

    if (const OutputTarget &target = request.target(Output::Pdf); target.wanted()) {
        // Each page is written as it is made, so no row count makes the
        // document too big to hold.
        const QString title = fmt->windowTitle();
        const TQuickRep::Progress &making = request.pdfMaking;
        const ReportOutput::PageProgress &writing = request.pdfWriting;
        const bool written = writeTarget(
            target, result.output(Output::Pdf), &error,
            [&](const QString &file, QString *e) { return ReportOutput::writePdf(fmt->QuickRep1, file, e, title, making, writing); },
            [&](QIODevice *out, QString *e) { return ReportOutput::writePdf(fmt->QuickRep1, out, e, title, making, writing); });
        if (!written && !fmt->QuickRep1->error().isEmpty()) {
            m_session->message(nullptr, MessageCode::ReportNotMade, {fmt->QuickRep1->error()}, Interaction::Error);
            return end(result.output(Output::Pdf).reason = ReportReason::ReportNotMade);
        }
        if (!written)
            return end(result.output(Output::Pdf).reason = notWrittenTo(target));
    }
    const DataSetModel model(fmt->urADODataSet1);
    const std::pair<Output, std::function<bool(QIODevice *, QString *)>> writers[] = {
        {Output::DataCsv, [&](QIODevice *out, QString *e) { return Csv::write(model, out, Csv::Values::Raw, e); }},
        {Output::GridCsv, [&](QIODevice *out, QString *e) { return grid->exportCsv(out, e); }},
        {Output::GridXlsx, [&](QIODevice *out, QString *e) { return grid->exportXlsx(out, e); }},
        {Output::GridRows, [&](QIODevice *out, QString *) { return writeSheet(out, grid->sheet()); }},
        {Output::Rows, [&](QIODevice *out, QString *) { return writeTable(out, fmt); }},
        {Output::RowsJson, [&](QIODevice *out, QString *) { return writeTableJson(out, fmt); }},
        {Output::GridJson, [&](QIODevice *out, QString *) { return writeSheetJson(out, grid->sheet(), grid->shownLinesKeys()); }},
    };
    for (const auto &[o, write] : writers) {
        const OutputTarget &target = request.target(o);
        if (!target.wanted() || (!grid && std::find(std::begin(gridOutputs), std::end(gridOutputs), o) != std::end(gridOutputs)))
            continue;
        std::function<bool(const QString &, QString *)> toFile;
        if (o == Output::GridCsv)
            toFile = [&](const QString &file, QString *e) { return grid->exportCsv(file, e); };
        else if (o == Output::GridXlsx)
            toFile = [&](const QString &file, QString *e) { return grid->exportXlsx(file, e); };
        if (!writeTarget(target, result.output(o), &error, toFile, write))
            return end(result.output(o).reason = notWrittenTo(target));
    }
    if (gridless == ReportReason::Done)
        if (const ReportReason r = lines(fmt); r != ReportReason::Done)
            return end(r);
    return end(gridless);
}
