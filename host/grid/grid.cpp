/*
 * Shows a data set's rows in a sortable table window and turns what is shown into a footer, CSV
 * and Excel files, clipboard text and a printed table. DoMyReport opens the print format's data
 * and empties adsMain, records are then appended to it, and finishFill writes the captions, masks
 * the costs and binds the table. Share columns, the others row and a period comparison are derived
 * later: rebuild() starts from a kept copy of the module's rows, assigns the whole result to
 * adsMain and binds again. Every output reads the grid through sheetOf(), so sorting, column order
 * and masks are worked out in one place. Row numbers are of two kinds, data set rows and sorted
 * rows, and the proxy model maps between them.
 */
#include "grid/grid.h"

#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "forms/basefmt.h"
#include "forms/baseopt.h"
#include "forms/dialogs.h"
#include "forms/layout.h"
#include "grid/gridexport.h"
#include "report/output.h"
#include "report/preview.h"
#include "session/session.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>

namespace {

// The model column that shows a field; -1 when it is not shown.
int columnOf(const DataSetModel *model, const TField *f)
{
    // A null f ends the loop before its first step, so a view column whose field the data set
    // lacks gets the same -1 as a field that is not shown.
    for (int c = 0; f && c < model->columnCount(); ++c)
        if (model->field(c) == f)
            return c;
    return -1;
}

// Header texts of the view's columns over the data set model's own.
class GridRowsModel : public DataSetSortModel
{
public:
    using DataSetSortModel::DataSetSortModel;
    // Keyed by model column, not by the position on screen, so a caption stays with its field when
    // the user drags the column elsewhere.
    QHash<int, QString> captions;
    int pinned = -1;   // the source rows from here on sort last either way, in their order

    // Both indexes belong to the source model, so their rows compare directly with pinned,
    // whatever the present sort order is.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        // A descending sort asks with the two swapped.
        const bool l = pinned >= 0 && left.row() >= pinned;
        const bool r = pinned >= 0 && right.row() >= pinned;
        // Two pinned rows keep their source order both ways. Descending, whether row 10 precedes
        // row 11 is asked as lessThan(11, 10), and 11 > 10 answers yes.
        if (l && r)
            return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
        // With pinned at 10, take rows 3 and 10. Ascending, lessThan(10, 3) is false and
        // lessThan(3, 10) is true. Descending, whether 3 comes first is asked as lessThan(10, 3)
        // and is answered true. Row 3 stands above row 10 either way.
        if (l)
            return sortOrder() == Qt::DescendingOrder;
        if (r)
            return sortOrder() == Qt::AscendingOrder;
        return DataSetSortModel::lessThan(left, right);
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) {
            const auto it = captions.find(section);
            // An empty caption counts as none, so the header falls back to the model's own text
            // instead of going blank.
            if (it != captions.end() && !it->isEmpty())
                return *it;
        }
        return DataSetSortModel::headerData(section, o, role);
    }
};

} // namespace

// ---------------------------------------------------------------- view and columns

TcxGridDBBandedTableView::TcxGridDBBandedTableView(QObject *owner) : QObject(owner) {}

QList<TcxGridDBBandedColumn *> TcxGridDBBandedTableView::columns() const
{
    // The columns hang on the view's parent, not on the view, so they are sought among all that
    // parent's descendants and kept when they name this view. A view without a parent has no
    // columns.
    QList<TcxGridDBBandedColumn *> out;
    if (QObject *form = parent())
        for (TcxGridDBBandedColumn *c : form->findChildren<TcxGridDBBandedColumn *>())
            if (c->GridView() == this)
                out << c;
    // The sort is stable, so columns that share an index keep the order in which they were found
    // rather than changing places between calls.
    std::stable_sort(out.begin(), out.end(),
                     [](const TcxGridDBBandedColumn *a, const TcxGridDBBandedColumn *b) { return a->index() < b->index(); });
    return out;
}

TcxGridDBBandedColumn::TcxGridDBBandedColumn(QObject *owner) : QObject(owner) {}

// ---------------------------------------------------------------- grid control

TcxGrid::TcxGrid(QWidget *parent) : TControl(parent), m_table(new QTableView(this))
{
    // This first table has no model and only holds the place: bind() takes over its geometry and
    // then deletes it.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setInner(m_table);
}

TcxGrid::~TcxGrid() = default;

// Builds the models and the table anew from the view's data set. It runs after each fill and each
// rebuild, so pointers to the old models, the old table or their indexes do not outlive a call.
// Without a view or a data set it leaves everything as it stands.
void TcxGrid::bind()
{
    TurADODataSet *ds = m_view ? m_view->DataSource() : nullptr;
    if (!ds)
        return;
    m_columns = m_view->columns();
    // The proxy goes before the model it reads. Both are children of this control, so without
    // these deletes each bind would leave another pair behind until the control itself dies.
    delete m_sorted;
    delete m_model;
    m_model = new DataSetModel(ds, this);
    auto *rows = new GridRowsModel(this);
    // The new proxy knows nothing of an earlier pinLast(), so the row kept in m_pinned is handed
    // on before any sorting takes place. That is why callers may pin first and bind afterwards.
    rows->pinned = m_pinned;
    m_sorted = rows;
    rows->setSourceModel(m_model);

    QTableView *old = m_table;
    m_table = newRowsView(m_sorted, this);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->setGeometry(old->geometry());
    // The new table takes its place in the control before the old one is deleted, so the control
    // is not left with a table that is gone.
    setInner(m_table);
    delete old;
    m_table->show();
    // The clicked index counts sorted rows. Listeners get the data set's row instead, which stays
    // right under any sort order.
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            emit rowOpened(m_sorted->mapToSource(i).row());
    });
    // The filter is tied to one table object, so each new table needs it again, or Enter would
    // stop opening rows after the next bind.
    m_table->installEventFilter(this);

    // Matches the view's columns to the model's: captions, widths, which are hidden and in what
    // order they stand. Model column numbers may change when the model resets, so nothing here is
    // kept from one run to the next.
    auto layoutColumns = [this, rows] {
        QHeaderView *header = m_table->horizontalHeader();
        rows->captions.clear();
        QList<int> shown;
        for (TcxGridDBBandedColumn *c : std::as_const(m_columns)) {
            TurADODataSet *ds = m_view->DataSource();
            TField *f = ds ? ds->findField(c->fieldName()) : nullptr;
            const int col = columnOf(m_model, f);
            if (col < 0)
                continue;
            shown << col;
            rows->captions.insert(col, c->caption());
            if (c->width() > 0)
                m_table->setColumnWidth(col, c->width());
        }
        for (int col = 0; col < m_model->columnCount(); ++col)
            m_table->setColumnHidden(col, !shown.contains(col));
        // Positions are settled from the left. With three model columns and shown = {2, 0}, the
        // first step moves column 2 to the front, giving 2, 0, 1, and the second finds column 0
        // already in place. The hidden column 1 ends up behind the shown ones.
        for (int visual = 0; visual < shown.size(); ++visual)
            header->moveSection(header->visualIndex(shown.at(visual)), visual);
    };
    layoutColumns();
    // The lambda holds rows, which the next bind deletes. The connection ends in that same bind,
    // when m_model is deleted.
    connect(m_model, &QAbstractItemModel::modelReset, this, layoutColumns);

    // The first column that stores a sort order sorts the rows; a header
    // click sorts by that column instead.
    m_table->setSortingEnabled(true);
    // Enabling sorting sorts at once by whatever section the header marks. Column -1 takes that
    // back, so a grid whose columns store no sort order shows the rows as the data set has them.
    m_table->sortByColumn(-1, Qt::AscendingOrder);
    for (TcxGridDBBandedColumn *c : std::as_const(m_columns)) {
        if (c->sortOrder() == TcxGridDBBandedColumn::soNone)
            continue;
        TField *f = ds->findField(c->fieldName());
        const int col = columnOf(m_model, f);
        if (col >= 0) {
            m_table->sortByColumn(col, c->sortOrder() == TcxGridDBBandedColumn::soAscending ? Qt::AscendingOrder
                                                                                           : Qt::DescendingOrder);
            break;
        }
    }
}

// Answers the visible columns from left to right as they stand on screen, so a column the user has
// moved is exported and printed in its new place. Before the first bind() there is no model and
// the list is empty.
QList<TcxGrid::ShownColumn> TcxGrid::shownColumns() const
{
    QList<ShownColumn> out;
    if (!m_model)
        return out;
    const QHeaderView *header = m_table->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int col = header->logicalIndex(visual);
        if (m_table->isColumnHidden(col))
            continue;
        TField *f = m_model->field(col);
        TcxGridDBBandedColumn *vc = nullptr;
        // Field names match regardless of case. The view column stays null when none names the
        // field, so callers test it before asking for a footer kind.
        for (TcxGridDBBandedColumn *c : m_columns)
            if (f && c->fieldName().compare(f->fieldName(), Qt::CaseInsensitive) == 0)
                vc = c;
        out.append({col, vc});
    }
    return out;
}

// Takes a data set row: that row and those after it stay at the bottom under any sort, and -1 pins
// nothing. The value is remembered for the next bind() and also put to work at once when a proxy
// exists.
void TcxGrid::pinLast(int row)
{
    m_pinned = row;
    // The static_cast holds because bind() makes m_sorted a GridRowsModel. Another proxy class
    // there would have to offer pinned as well.
    if (auto *rows = static_cast<GridRowsModel *>(m_sorted)) {
        rows->pinned = row;
        rows->invalidate();
    }
}

// Here row counts in the data set's order. The current cell's column is kept, so the cursor moves
// straight up or down, and with no current cell the first model column is taken. A row outside the
// model is ignored.
void TcxGrid::focusRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = m_table->currentIndex();
    const QModelIndex at = m_sorted->mapFromSource(m_model->index(row, current.isValid() ? m_sorted->mapToSource(current).column() : 0));
    m_table->setCurrentIndex(at);
    m_table->setFocus(Qt::OtherFocusReason);
}

bool TcxGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Enter opens the current row, as a double click does. The view itself
    // only reports Enter as an activation, which some styles also give a
    // single click.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Enter key of the numeric keypad carries KeypadModifier, so that one is let through.
        // Any other modifier, such as Ctrl or Shift, leaves the key to the table.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier) && m_table->currentIndex().isValid()) {
            emit rowOpened(m_sorted->mapToSource(m_table->currentIndex()).row());
            // The event stops here, so the table does not act on the same key press as well.
            return true;
        }
    }
    return TControl::eventFilter(watched, event);
}

QString TcxGrid::headerText(const ShownColumn &c) const
{
    // Asking the proxy and not the source model brings in the view's captions, so files and footer
    // carry the same headers as the screen.
    return m_sorted->headerData(c.modelColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

// ---------------------------------------------------------------- the grid window

TRPBaseGrid::TRPBaseGrid(QWidget *owner) : TfrmRadical(owner)
{
    // The grid's components are known to layouts from the first grid on.
    static const bool registered = (GridComponents::registerClasses(), true);
    Q_UNUSED(registered);
    applyLayout("TRPBaseGrid");
    ComponentBinder(this)(adsMain, "adsMain")(pnlMain, "pnlMain")(pnlTitle, "pnlTitle")(lblCompany, "lblCompany")(
        lblReportName, "lblReportName")(lblCondOne, "lblCondOne")(lblCondTwo, "lblCondTwo")(lblCondThr, "lblCondThr")(
        lblUser, "lblUser")(pnlGrid, "pnlGrid")(gdMain, "gdMain")(gdMainDBBandView, "gdMainDBBandView")(
        pnlFooter, "pnlFooter")(lblFooter, "lblFooter")(ToolBar1, "ToolBar1")
        .finish();
    adsMain->open();
    makeShareMenu();
    connect(gdMain, &TcxGrid::rowOpened, this, [this](int row) { openLinesOf(row); });
    // Must be set before makeCompareMenu(), which reads it for the check mark of the fell-out
    // entry.
    m_listFellOut = session()->settings().compareFellOut;
    makeCompareMenu();
}

TRPBaseGrid::~TRPBaseGrid() = default;

// Opens the print format's data and makes adsMain ready to take the rows. False means there is
// nothing to show: no format, a failed statement, which is reported here, or one the user stopped,
// which is only noted in m_cancelled.
bool TRPBaseGrid::DoMyReport()
{
    m_cancelled = false;
    TRPBaseFmt *fmt = GetMyRPBaseFmt();
    if (!fmt)
        return false;
    QString error;
    if (!fmt->openData(&error)) {
        m_cancelled = fmt->lastOpenCancelled();
        if (!m_cancelled)
            QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
        return false;
    }
    // Reached only once the statement has succeeded, so a failed or cancelled run leaves the rows
    // of the previous fill in place.
    if (!adsMain->active())
        adsMain->open();
    adsMain->clearRows();
    return true;
}

// Only values is used. The record goes into adsMain whatever numbers or data set the caller passes
// along.
void TRPBaseGrid::WriteToTempTable(int, const QVariantList &values, int, int, TurADODataSet *)
{
    adsMain->appendRecord(values);
}

// Must run after the rows are written, for it counts them to decide on the no-rows note and to set
// m_moduleRows. Both conditions and the print format may be null; the captions then come from what
// is left.
void TRPBaseGrid::finishFill(const TRPBaseOpt *conditions)
{
    const Session *s = session();
    lblCompany->setCaption(s->systemParameter(QStringLiteral("COMPANYNAME")));
    TRPBaseFmt *fmt = GetMyRPBaseFmt();
    lblReportName->setCaption(fmt ? fmt->windowTitle() : windowTitle());
    // The conditions as the printed report words them, so the window, its
    // files and the report say them alike.
    const QStringList lines = fmt ? fmt->conditionTexts()
                              : conditions ? QStringList{conditions->CondOne, conditions->CondTwo, conditions->CondThr}
                                           : QStringList();
    // value() answers an empty string past the end of the list, so a condition line that is
    // missing now clears the text an earlier fill put there.
    lblCondOne->setCaption(lines.value(0));
    lblCondTwo->setCaption(lines.value(1));
    lblCondThr->setCaption(lines.value(2));
    // No rows: the footer says why, as the preview does.
    m_note = conditions && adsMain->recordCount() == 0 ? conditions->noRowsText() : QString();
    m_period = conditions ? conditions->reportPeriod() : QString();
    // Built from the caption of lblReportName, so it has to follow the line that sets that label.
    m_exportName = ReportOutput::exportFileName(lblReportName->Caption(), m_period);
    m_moduleRows = adsMain->recordCount();
    const UserRights &user = s->user();
    lblUser->setCaption(user.userName().isEmpty() ? user.userId() : user.userName());
    if (fmt) {
        // The same cost rule as the printed report: the format's cost objects
        // that are fields here get the style's decimals, and without the cost
        // right show the mask.
        const bool cost = fmt->showsCost();
        for (const TRPBaseFmt::CostObject &o : fmt->costObjects()) {
            TField *f = adsMain->findField(o.name);
            if (!f)
                continue;
            // A style without an entry of its own gets 2 decimals.
            if (fmt->FormatFlag)
                f->setDecimals(fmt->StyleDecimals.value(o.style, 2));
            // The name also goes into m_maskedFields, because the mask text alone covers only the
            // cells: sheetOf() needs the name to mask the total, and rebuild() to mask the figures
            // derived from this field.
            if (o.money && !cost) {
                f->setMaskText(TRPBaseFmt::costMask());
                m_maskedFields.insert(f->fieldName());
            }
        }
    }
    // A new fill starts with the module's rows alone.
    m_share = {};
    // Clearing m_baseKept makes the next change copy the new rows, not reuse those of the last
    // fill. Clearing m_wholeAsked likewise makes the others row ask for its whole again under the
    // new conditions.
    m_baseKept = false;
    m_wholeAsked = false;
    m_whole.reset();
    m_othersRow = -1;
    m_compare = PeriodComparison();
    m_fellOutRows = 0;
    syncCompareMenu();
    gdMain->pinLast(-1);
    for (QAction *a : std::as_const(m_shareActions)) {
        // Without the blocker, unchecking would fire toggled, and shareMenuChanged() would start
        // rebuilding in the middle of the fill.
        const QSignalBlocker quiet(a);
        a->setChecked(false);
    }
    // Binding comes last, once decimals, masks and pinning are settled, so the fresh table starts
    // out with them.
    gdMain->bind();
    adsMain->first();
    updateFooter();
    if (conditions)
        allowCommands(conditions->permits(TRPBaseOpt::Output::Print), conditions->permits(TRPBaseOpt::Output::Export));
}

// Keeps the two rights as well as setting the buttons, since the click handlers test them again
// and the preview window is given them for its own commands. A button the toolbar lacks is passed
// over.
void TRPBaseGrid::allowCommands(bool print, bool exportFiles)
{
    m_mayPrint = print;
    m_mayExport = exportFiles;
    auto set = [this](const char *name, bool on) {
        if (TToolButton *b = ToolBar1->buttonNamed(QString::fromLatin1(name)))
            b->setEnabledState(on);
    };
    set("btnGridPrint", print);
    for (const char *name : {"btnGridPdf", "btnGridCsv", "btnGridXlsx"})
        set(name, exportFiles);
}

GridSheet TRPBaseGrid::sheet() const
{
    return sheetOf(true);
}

// Describes the grid as it stands: titles, visible columns, cell access and totals. With widths
// false the measuring of cell texts is skipped, which the footer does not need.
GridSheet TRPBaseGrid::sheetOf(bool widths) const
{
    GridSheet sh;
    for (TLabel *l : {lblCompany, lblReportName, lblCondOne, lblCondTwo, lblCondThr, lblUser})
        if (!l->Caption().isEmpty())
            sh.titleLines << l->Caption();
    sh.reportName = lblReportName->Caption();
    for (TLabel *l : {lblCondOne, lblCondTwo, lblCondThr})
        if (!l->Caption().isEmpty())
            sh.conditions << l->Caption();
    sh.userName = lblUser->Caption();
    const QList<TcxGrid::ShownColumn> shown = gdMain->shownColumns();
    QSortFilterProxyModel *rows = gdMain->rows();
    // Before the first bind() there are no rows to describe, so the sheet carries the titles and
    // conditions alone.
    if (!rows)
        return sh;
    auto *model = static_cast<DataSetModel *>(rows->sourceModel());
    QList<QVariant> totals;
    QList<TField *> fields;
    for (const TcxGrid::ShownColumn &c : shown) {
        TField *f = model->field(c.modelColumn);
        fields << f;
        GridSheet::Column col;
        col.header = gdMain->headerText(c);
        col.fieldName = f->fieldName();
        col.number = f->dataType() == FieldType::Integer || f->dataType() == FieldType::Float;
        // A float field may give a negative number of decimals, meaning none is set; the total
        // line then uses 2.
        col.decimals = f->dataType() == FieldType::Float ? f->decimals() : 0;
        col.masked = m_maskedFields.contains(f->fieldName());
        col.summed = c.column && c.column->footerKind() == TcxGridDBBandedColumn::skSum;
        col.percent = f->percent();
        sh.columns << col;
        totals << QVariant();
    }
    sh.rowCount = rows->rowCount();
    // Here row is the sorted position and column an index into shown. The function keeps a plain
    // pointer to the proxy, so a sheet must be used up before the next bind() deletes that proxy.
    sh.cell = [rows, shown](int row, int column) {
        const QModelIndex i = rows->index(row, shown.at(column).modelColumn);
        return GridSheet::Cell{i.data(Qt::DisplayRole).toString(), i.data(DataSetModel::RawValueRole)};
    };
    // Totals from the stored values, so no rounding of the texts adds up.
    for (int c = 0; c < sh.columns.size(); ++c) {
        if (!sh.columns.at(c).summed)
            continue;
        // Summed over adsMain and not over the proxy, with nulls adding nothing. The others row is
        // counted: 800 shown and 200 in others make 1000. Those who fell out have a null value, so
        // they leave the sum alone.
        const DataColumn &values = adsMain->column(fields.at(c)->index());
        double sum = 0;
        for (qsizetype r = 0; r < values.size(); ++r)
            if (!values.isNull(r))
                sum += values.type() == FieldType::Float ? values.floatAt(r) : double(values.integerAt(r));
        totals[c] = sum;
    }
    for (int c = 0; c < sh.columns.size(); ++c) {
        const GridSheet::Column &col = sh.columns.at(c);
        QString text;
        // The first column is given up to the word, even if it is a summed one.
        if (c == 0)
            text = tr("Total");
        else if (col.summed)
            text = col.masked ? TRPBaseFmt::costMask()
                              : numberText(totals.at(c).toDouble(), col.decimals < 0 ? 2 : col.decimals);
        sh.totalLine << text;
    }
    // Comes after the total line is written. A masked column keeps its mask as text, but its sum
    // is taken out of the values handed on.
    for (int c = 0; c < sh.columns.size(); ++c)
        if (sh.columns.at(c).masked)
            totals[c] = QVariant();
    sh.totalValues = totals;
    // Widths from the texts; a long table is judged by its first rows.
    for (int c = 0; widths && c < sh.columns.size(); ++c) {
        GridSheet::Column &col = sh.columns[c];
        // The widest text decides: a header of 6, a total of 9 and a longest cell of 7 give 9. A
        // longer text beyond the first 2000 rows does not widen the column.
        col.chars = std::max(textCells(col.header), textCells(sh.totalLine.at(c)));
        for (int r = 0; r < std::min(sh.rowCount, 2000); ++r)
            col.chars = std::max(col.chars, textCells(sh.cell(r, c).text));
    }
    return sh;
}

QString TRPBaseGrid::footerText() const
{
    // With 13 rows in the table, one of them the others row and two fallen out, the count reads 13
    // - 1 - 2 = 10.
    const GridSheet sh = sheetOf(false);   // the totals, not the widths
    // The others row is no salesperson's, and those who fell out of the top
    // N are listed, not ranked.
    QStringList parts{tr("Rows: %1").arg(sh.rowCount - (m_othersRow >= 0 ? 1 : 0) - m_fellOutRows)};
    for (int c = 0; c < sh.columns.size(); ++c)
        if (sh.columns.at(c).summed)
            parts << tr("%1 total: %2").arg(sh.columns.at(c).header, sh.totalLine.at(c));
    return parts.join(QStringLiteral("    "));
}

void TRPBaseGrid::updateFooter()
{
    lblFooter->setCaption(m_note.isEmpty() ? footerText() : footerText() + QStringLiteral("    ") + m_note);
}

bool TRPBaseGrid::exportCsv(const QString &file, QString *error) const
{
    return GridExport::writeCsv(sheet(), file, error);
}

bool TRPBaseGrid::exportXlsx(const QString &file, QString *error) const
{
    int cut = 0;
    const bool written = GridExport::writeXlsx(sheet(), file, error, &cut);
    // The count of cut texts matters only when the file was written. After a failure the caller
    // has *error to report instead.
    sayCutTexts(written, cut);
    return written;
}

bool TRPBaseGrid::exportCsv(QIODevice *device, QString *error) const
{
    return GridExport::writeCsv(sheet(), device, error);
}

bool TRPBaseGrid::exportXlsx(QIODevice *device, QString *error) const
{
    int cut = 0;
    const bool written = GridExport::writeXlsx(sheet(), device, error, &cut);
    sayCutTexts(written, cut);
    return written;
}

void TRPBaseGrid::sayCutTexts(bool written, int cut) const
{
    // Said once for the workbook, however many cells were cut.
    if (written && cut > 0)
        session()->message(const_cast<TRPBaseGrid *>(this), MessageCode::TextsCut, {QString::number(cut), QStringLiteral("32767")},
                           Interaction::Warning);
}

QString TRPBaseGrid::selectedRowsText() const
{
    const GridSheet sh = sheet();
    QList<int> selected;
    // The rows come in no promised order and are sorted proxy rows, the same numbering sh.cell()
    // takes. Sorting them gives the copied lines the order seen on screen. With nothing selected
    // the text is the header line alone.
    if (QItemSelectionModel *sel = gdMain->table()->selectionModel())
        for (const QModelIndex &i : sel->selectedRows())
            selected << i.row();
    std::sort(selected.begin(), selected.end());
    QStringList lines;
    QStringList header;
    for (const GridSheet::Column &c : sh.columns)
        header << c.header;
    lines << header.join(u'\t');
    for (int r : std::as_const(selected)) {
        QStringList cells;
        for (int c = 0; c < sh.columns.size(); ++c)
            cells << sh.cell(r, c).text;
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

// Builds the report from the sheet as it stands at this moment, so a changed sort order or column
// order is printed too. Null means preparing failed and the user has been told, so callers only
// test the pointer. The next call deletes the holder the report was built in, so the result must
// not be kept beyond it.
TQuickRep *TRPBaseGrid::printedTable()
{
    delete m_printHolder;
    m_printHolder = new QWidget(this);
    m_printHolder->setAttribute(Qt::WA_DontShowOnScreen);
    m_printHolder->hide();
    TQuickRep *rep = GridExport::buildReport(sheet(), adsMain, m_printHolder);
    rep->setExportName(exportName());
    if (!rep->prepare()) {
        QAVMsgDlg(MessageCode::ReportNotMade, {rep->error()}, Interaction::Error, QString());
        return nullptr;
    }
    return rep;
}

void TRPBaseGrid::actPreviewClick(QObject *)
{
    if (TQuickRep *rep = printedTable()) {
        TQRPreview preview(rep, this);
        // The preview has print and export commands of its own, so it must be told the same rights
        // or it would be a way round the disabled buttons.
        preview.allowCommands(m_mayPrint, m_mayExport);
        session()->interaction().execModal(&preview);
    }
}

void TRPBaseGrid::actPrintClick(QObject *)
{
    // The buttons are disabled without the right; a call from elsewhere too.
    if (!m_mayPrint)
        return;
    if (TQuickRep *rep = printedTable())
        TQRPreview::printWithDialog(rep, this);
}

void TRPBaseGrid::actPdfClick(QObject *)
{
    if (!m_mayExport)
        return;
    if (TQuickRep *rep = printedTable())
        TQRPreview::exportWithDialog(rep, this);
}

// False covers three cases: no right, a file dialog left without a name, and a failed write. Only
// the last one gives a message, for the user knows of the others.
bool TRPBaseGrid::exportTo(const QString &filter, const QString &suffix, bool xlsx)
{
    if (!m_mayExport)
        return false;
    const QString file = ReportOutput::askSaveFile(this, suffix, filter, exportName());
    if (file.isEmpty())
        return false;
    QString error;
    if (xlsx ? exportXlsx(file, &error) : exportCsv(file, &error)) {
        ReportOutput::tellSaved(this, file);
        return true;
    }
    QAVMsgDlg(MessageCode::OutputNotWritten, {file, error}, Interaction::Error, QString());
    return false;
}

void TRPBaseGrid::actExportCsvClick(QObject *)
{
    exportTo(QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), false);
}

void TRPBaseGrid::actExportXlsxClick(QObject *)
{
    exportTo(QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"), true);
}

void TRPBaseGrid::actCopyClick(QObject *)
{
    QApplication::clipboard()->setText(selectedRowsText());
}

void TRPBaseGrid::actCloseClick(QObject *)
{
    close();
}

// ---------------------------------------------------------------- share columns

namespace {
// Each name is used twice, to append the field to the definitions and to find it again for its
// caption, decimals or mask. Sharing one constant keeps the two in step.
const QString cumulativeField = QStringLiteral("CumulativePercent");
const QString classField = QStringLiteral("ShareClass");
const QString previousField = QStringLiteral("PrevValue");
const QString changeField = QStringLiteral("PrevChange");
const QString changePercentField = QStringLiteral("PrevChangePercent");
const QString previousRankField = QStringLiteral("PrevRank");
const QString movementField = QStringLiteral("PrevMovement");
} // namespace

// Everything that can refuse the wish comes before rebuild(), so a refusal leaves the rows and
// columns as they were. Asking for what is already shown costs nothing.
bool TRPBaseGrid::setShareColumns(const GridShareColumns &columns, QString *error)
{
    if (columns == m_share)
        return true;
    // Has to come before baseColumns(), which takes a field for the module's own by its index
    // within m_baseFields. While that list is empty, no column would qualify.
    keepBaseRows();
    // The share and the value columns, by the module's columns of the view.
    int shareAt = -1;
    int valueAt = -1;
    baseColumns(&shareAt, &valueAt);
    if (columns.any() && shareAt < 0) {
        *error = tr("This grid has no share column.");
        return false;
    }
    if (columns.others && valueAt < 0) {
        *error = tr("This grid has no summed value column for the others row.");
        return false;
    }
    // The whole needs a second statement, so it is asked once per fill. A stopped or failed
    // attempt leaves m_wholeAsked false, and the next wish tries again.
    if (columns.others && !m_wholeAsked) {
        if (!m_conditions) {
            *error = tr("The whole of the figures is not known here.");
            return false;
        }
        double whole = 0;
        QString why;
        switch (m_conditions->wholeOfField(m_baseFields.at(valueAt).name, &whole, &why)) {
        // Without a cut the rows already are the whole. The answer still counts as asked, and
        // rebuild() then adds no others row.
        case TRPBaseOpt::WholeStatus::NoCut: m_whole.reset(); break;
        case TRPBaseOpt::WholeStatus::Ok: m_whole = whole; break;
        case TRPBaseOpt::WholeStatus::Cancelled:
            *error = tr("The whole of the figures was not asked for: the statement was stopped.");
            return false;
        case TRPBaseOpt::WholeStatus::Failed: *error = why; return false;
        }
        m_wholeAsked = true;
    }
    // The comparison on display is passed along, or switching a share column would make it vanish.
    return rebuild(columns, m_compare, error);
}

bool TRPBaseGrid::keepBaseRows()
{
    // Copying a second time after a rebuild would take the added columns and the others row for
    // the module's own, and the next rebuild would add them once more.
    if (m_baseKept)
        return true;
    m_baseFields.clear();
    m_baseRows.clear();
    for (const TField *f : adsMain->fields())
        m_baseFields.append({f->fieldName(), f->dataType(), f->size()});
    for (int r = 0; r < adsMain->recordCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < m_baseFields.size(); ++c)
            row << adsMain->value(r, c);
        m_baseRows << row;
    }
    m_baseKept = true;
    return true;
}

// Finds the first percent column and the first plain number column with a sum footer, in the
// view's order. The results are field indexes, which also serve for m_baseFields and m_baseRows;
// -1 means there is no such column.
void TRPBaseGrid::baseColumns(int *shareAt, int *valueAt) const
{
    *shareAt = -1;
    *valueAt = -1;
    for (const TcxGridDBBandedColumn *c : gdMainDBBandView->columns()) {
        const TField *f = adsMain->findField(c->fieldName());
        // Added fields stand behind the module's, so an index past m_baseFields marks one of them.
        // Skipping it keeps the cumulative share, itself a percent, from being taken for the share
        // column.
        if (!f || f->index() >= m_baseFields.size())
            continue;
        const bool number = f->dataType() == FieldType::Float || f->dataType() == FieldType::Integer;
        if (*shareAt < 0 && number && f->percent())
            *shareAt = f->index();
        else if (*valueAt < 0 && number && !f->percent() && c->footerKind() == TcxGridDBBandedColumn::skSum)
            *valueAt = f->index();
    }
}

// Works out the wanted rows from the kept base rows each time, so additions do not pile up on one
// another and dropping one is simply building without it. The checks on shareAt and valueAt are
// the callers' part: their -1 is not tested here.
bool TRPBaseGrid::rebuild(const GridShareColumns &columns, const PeriodComparison &compare, QString *error)
{
    int shareAt = -1;
    int valueAt = -1;
    baseColumns(&shareAt, &valueAt);
    QList<TurADODataSet::FieldDef> defs = m_baseFields;
    QList<QVariantList> rows = m_baseRows;
    const auto number = [](const QVariant &v) { return v.isValid() && !v.isNull() ? v.toDouble() : 0.0; };
    QList<double> shares;
    const bool withOthers = columns.others && m_whole.has_value();
    if (withOthers) {
        // Every row's share of the whole, as the module shares out its own total.
        double shown = 0;
        for (QVariantList &row : rows) {
            const double v = number(row.at(valueAt));
            shown += v;
            // With a whole of 1000 and two rows of 500 and 300, the shares become 50 and 30. The
            // others row below takes the remaining 200 with a share of 20.
            row[shareAt] = DoDiv(v, *m_whole) * 100;
        }
        QVariantList others(defs.size());
        const double rest = *m_whole - shown;
        others[valueAt] = rest;
        others[shareAt] = DoDiv(rest, *m_whole) * 100;
        // Only the first text field gets the word. The other cells, a second text field among
        // them, stay null.
        for (int c = 0; c < defs.size(); ++c)
            if (defs.at(c).type == FieldType::String) {
                others[c] = tr("Others");
                break;
            }
        rows << others;
    }
    // Read after the others row is in, so these are shares of the whole and the last of them
    // belongs to that row.
    if (columns.any())
        for (const QVariantList &row : std::as_const(rows))
            shares << number(row.at(shareAt));
    const QList<double> sums = GridShareColumns::cumulativeOf(shares);
    if (columns.cumulative) {
        defs.append({cumulativeField, FieldType::Float, 0});
        for (int r = 0; r < rows.size(); ++r)
            rows[r] << sums.at(r);
    }
    if (columns.abcClass) {
        defs.append({classField, FieldType::String, 1});
        const HostSettings &settings = session()->settings();
        // The others row gets no class, since it gathers many and is not one entry to be ranked.
        for (int r = 0; r < rows.size(); ++r)
            rows[r] << (withOthers && r == rows.size() - 1
                            ? QVariant()
                            : QVariant(QString(GridShareColumns::classOf(sums.at(r), settings.classALimit,
                                                                         settings.classBLimit))));
    }
    // Runs after the share columns, so the rows it adds for those who fell out take no part in the
    // cumulative share or the classes.
    const int fellOut = compare.isNull() ? 0 : appendComparison(compare, valueAt, withOthers, &defs, &rows);
    try {
        // The view columns, the menu and the members that say what is shown change only after this
        // succeeds. An exception becomes *error and false.
        adsMain->assign(defs, rows);
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    for (const QPointer<TcxGridDBBandedColumn> &c : std::as_const(m_shareViewColumns))
        delete c.data();
    m_shareViewColumns.clear();
    int index = 0;
    // Counted after the old added columns are deleted, as columns() would still find them
    // otherwise. If the module's highest index is 6, the first added column gets 7 and the next 8,
    // to the right of them all.
    for (const TcxGridDBBandedColumn *c : gdMainDBBandView->columns())
        index = std::max(index, c->index() + 1);
    auto addColumn = [&](const QString &name, const QString &caption) {
        TField *f = adsMain->fieldByName(name);
        f->setDisplayLabel(caption);
        // The form is made the owner because columns() searches the descendants of the view's
        // parent, and a column outside them would not be shown.
        auto *c = new TcxGridDBBandedColumn(this);
        c->setGridView(gdMainDBBandView);
        c->setProperty("FieldName", name);
        c->setProperty("Caption", caption);
        c->setProperty("Index", index++);
        m_shareViewColumns << c;
        return f;
    };
    if (columns.cumulative) {
        TField *f = addColumn(cumulativeField, tr("Cumulative share"));
        f->setDecimals(adsMain->fields().at(shareAt)->decimals());
        f->setPercent(true);
    }
    if (columns.abcClass)
        addColumn(classField, tr("Class"));
    if (!compare.isNull()) {
        const TField *value = adsMain->fields().at(valueAt);
        const bool masked = m_maskedFields.contains(value->fieldName());
        for (const auto &[name, caption] : comparisonCaptions()) {
            TField *f = addColumn(name, caption);
            if (name == previousField || name == changeField) {
                f->setDecimals(value->decimals());
                // The previous value and the change would give the hidden cost away, so they take
                // the mask too and join m_maskedFields for the exports and the footer.
                if (masked) {
                    f->setMaskText(TRPBaseFmt::costMask());
                    m_maskedFields.insert(name);
                }
            } else if (name == changePercentField) {
                f->setDecimals(2);
                f->setPercent(true);
            }
        }
    }
    // Ten module rows, the others row and two fallen out make 13 rows. Then listed is 11, the
    // others row is row 10, and rows 10 to 12 are pinned. Without the others row listed is 10 and
    // the pinned rows are 10 and 11.
    const int listed = int(rows.size()) - fellOut;
    m_othersRow = withOthers ? listed - 1 : -1;
    m_fellOutRows = fellOut;
    m_share = columns;
    m_compare = compare;
    gdMain->pinLast(m_othersRow >= 0 ? m_othersRow : fellOut > 0 ? listed : -1);
    gdMain->bind();
    adsMain->first();
    updateFooter();
    for (int i = 0; i < m_shareActions.size(); ++i) {
        // The menu is set from code here. The blocker keeps toggled from calling
        // shareMenuChanged() and so starting another rebuild.
        const QSignalBlocker quiet(m_shareActions.at(i));
        m_shareActions.at(i)->setChecked(i == 0 ? columns.cumulative : i == 1 ? columns.abcClass : columns.others);
    }
    return true;
}

QList<std::pair<QString, QString>> TRPBaseGrid::comparisonCaptions() const
{
    return {{previousField, tr("Previous value")},
            {changeField, tr("Change")},
            {changePercentField, tr("Change %")},
            {previousRankField, tr("Previous rank")},
            {movementField, tr("Movement")}};
}

// The number by matters only for up and down; the other movements ignore it.
QString TRPBaseGrid::movementText(PeriodComparison::Movement m, int by)
{
    switch (m) {
    case PeriodComparison::Movement::Up: return tr("up %1").arg(by);
    case PeriodComparison::Movement::Down: return tr("down %1").arg(by);
    case PeriodComparison::Movement::Unchanged: return tr("unchanged");
    case PeriodComparison::Movement::New: return tr("new");
    case PeriodComparison::Movement::FellOut: return tr("fell out");
    }
    return QString();
}

// Appends five fields to defs and the matching five values to each row. The order must be the same
// in both, since values find their field by position alone. The result is the number of rows added
// for those who fell out, which the caller needs to count and pin them.
int TRPBaseGrid::appendComparison(const PeriodComparison &compare, int valueAt, bool withOthers,
                                  QList<TurADODataSet::FieldDef> *defs, QList<QVariantList> *rows) const
{
    // Rows are matched by the statement's first column (the salesperson's
    // code), which the grid keeps under its name.
    int keyAt = -1;
    for (int c = 0; c < m_baseFields.size() && keyAt < 0; ++c)
        if (m_baseFields.at(c).name.compare(compare.fields.value(0), Qt::CaseInsensitive) == 0)
            keyAt = c;
    // Taken before the five new fields are appended: it is how many cells a fell-out row needs in
    // front of its comparison values.
    const int width = int(defs->size());
    defs->append({previousField, FieldType::Float, 0});
    defs->append({changeField, FieldType::Float, 0});
    defs->append({changePercentField, FieldType::Float, 0});
    defs->append({previousRankField, FieldType::Integer, 0});
    defs->append({movementField, FieldType::String, 20});
    const auto number = [](const QVariant &v) { return v.isValid() && !v.isNull() ? v.toDouble() : 0.0; };
    const int listed = int(rows->size()) - (withOthers ? 1 : 0);
    // Ranked as the printed report ranks, over the rows shown: with a cut
    // they are the top of the ranking, ties kept, so the ranks are those of
    // everyone.
    QList<double> values;
    for (int r = 0; r < listed; ++r)
        values << number(rows->at(r).at(valueAt));
    const int decimals = adsMain->fields().value(valueAt) ? adsMain->fields().at(valueAt)->decimals() : -1;
    const QList<int> ranks = PeriodComparison::denseRanks(values, decimals);
    QSet<QString> shown;
    double shownPrevious = 0;
    for (int r = 0; r < listed; ++r) {
        QVariantList &row = (*rows)[r];
        const QString key = keyAt >= 0 ? row.at(keyAt).toString() : QString();
        shown.insert(key);
        // A row with no counterpart in the earlier period counts as 0 then, but its previous rank
        // stays empty. The same holds for every row when the key column is not found.
        const PeriodComparison::Row *before = keyAt >= 0 ? compare.find(key) : nullptr;
        const double now = values.at(r);
        const double then = before ? before->value : 0;
        shownPrevious += then;
        int by = 0;
        const PeriodComparison::Movement m = PeriodComparison::movement(ranks.at(r), before, &by);
        // From 100 to 120 the change is 20, or 20 %. From -50 to 25 it is 75 and, divided by the
        // absolute 50, 150 %, so the sign still tells a rise. With 0 before there is no percentage
        // and the cell stays null.
        row << then << now - then << (then != 0 ? QVariant(DoDiv(now - then, std::abs(then)) * 100) : QVariant())
            << (before ? QVariant(before->rank) : QVariant()) << movementText(m, by);
    }
    if (withOthers) {
        // Everyone past the cut, then and now.
        QVariantList &row = rows->last();
        const double now = number(row.at(valueAt));
        // If the earlier period totals 900 and the shown rows had 700 of it, the others had 200.
        // Rank and movement stay null, as the row stands for no single entry.
        const double then = compare.total - shownPrevious;
        row << then << now - then << (then != 0 ? QVariant(DoDiv(now - then, std::abs(then)) * 100) : QVariant())
            << QVariant() << QVariant();
    }
    if (!m_listFellOut || !compare.topKnown)
        return 0;
    // The previous top N who are not in the rows, in their old order.
    int added = 0;
    for (const PeriodComparison::Row &before : compare.rows) {
        // An entry is listed only if it was in the earlier top N and is not among the rows now.
        // One that is still shown already has its movement.
        if (!compare.topKeys.contains(before.key) || shown.contains(before.key))
            continue;
        QVariantList row(width);
        for (int c = 0; c < width && c < m_baseFields.size(); ++c) {
            // The current value stays null and the old one goes under the previous value, or the
            // footer would add the earlier period's figure to the present total.
            if (c == valueAt)
                continue;
            const qsizetype at = compare.fields.indexOf(m_baseFields.at(c).name);
            // Only texts, such as a code or a name, are carried over. The earlier period's other
            // figures would read as present ones, so those cells stay null.
            if (at >= 0 && m_baseFields.at(c).type == FieldType::String)
                row[c] = before.values.value(at);
        }
        row << before.value << QVariant() << QVariant() << before.rank
            << movementText(PeriodComparison::Movement::FellOut, 0);
        rows->append(row);
        ++added;
    }
    return added;
}

bool TRPBaseGrid::setComparison(ComparePeriod kind, QString *error)
{
    if (kind == ComparePeriod::None) {
        if (m_compare.isNull())
            return true;
        keepBaseRows();
        // Passing m_share keeps the share columns and the others row while the comparison columns
        // go.
        const bool ok = rebuild(m_share, PeriodComparison(), error);
        syncCompareMenu();
        return ok;
    }
    // As in setShareColumns(), the base copy must exist before baseColumns() can recognise the
    // module's columns.
    keepBaseRows();
    int shareAt = -1;
    int valueAt = -1;
    baseColumns(&shareAt, &valueAt);
    if (valueAt < 0) {
        *error = tr("This grid has no summed value column to compare.");
        return false;
    }
    if (!m_conditions) {
        *error = tr("The period of these rows is not known here.");
        return false;
    }
    PeriodComparison compare;
    switch (m_conditions->comparePeriod(kind, m_baseFields.at(valueAt).name, m_listFellOut, &compare, error)) {
    case TRPBaseOpt::CompareStatus::Ok: break;
    // The flag tells compareMenuChosen() that this period cannot be compared at all, so it gives a
    // warning and not a database error. The reason is already in *error.
    case TRPBaseOpt::CompareStatus::Unavailable: m_compareUnavailable = true; return false;
    case TRPBaseOpt::CompareStatus::Cancelled:
        *error = tr("The comparison was not made: the statement was stopped.");
        return false;
    case TRPBaseOpt::CompareStatus::Failed: return false;
    }
    const bool ok = rebuild(m_share, compare, error);
    syncCompareMenu();
    return ok;
}

// Changes whether the fallen-out are listed and, if a comparison is on display, makes it again,
// since the earlier top N may not have been fetched for it. With no comparison shown, only the
// wish is kept.
void TRPBaseGrid::setListFellOut(bool on)
{
    if (on == m_listFellOut)
        return;
    m_listFellOut = on;
    // Entry 3 follows the three period choices. value() gives null when the toolbar has no compare
    // button and the menu was therefore not made.
    if (QAction *a = m_compareActions.value(3)) {
        const QSignalBlocker quiet(a);
        a->setChecked(on);
    }
    if (!m_compare.isNull()) {
        QString error;
        if (!setComparison(m_compare.kind, &error))
            QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
    }
}

void TRPBaseGrid::syncCompareMenu()
{
    const ComparePeriod kind = m_compare.kind;
    for (int i = 0; i < 3 && i < m_compareActions.size(); ++i) {
        const QSignalBlocker quiet(m_compareActions.at(i));
        // Relies on the values of ComparePeriod running 0, 1, 2 in the order of the menu entries.
        // The fourth action is a separate switch, so the loop stops before it.
        m_compareActions.at(i)->setChecked(int(kind) == i);
    }
}

void TRPBaseGrid::makeCompareMenu()
{
    TToolButton *b = ToolBar1->buttonNamed(QStringLiteral("btnGridCompare"));
    if (!b)
        return;
    auto *menu = new QMenu(b->button());
    auto *group = new QActionGroup(menu);
    const ComparePeriod kinds[] = {ComparePeriod::None, ComparePeriod::Previous, ComparePeriod::Year};
    const QString texts[] = {tr("No comparison"), tr("With the previous period"), tr("With the same months a year earlier")};
    for (int i = 0; i < 3; ++i) {
        QAction *a = menu->addAction(texts[i]);
        a->setCheckable(true);
        a->setChecked(i == 0);
        group->addAction(a);
        // Uses triggered and not toggled: it fires on the user's choice but not on setChecked(),
        // so syncCompareMenu() can move the mark without starting a comparison.
        connect(a, &QAction::triggered, this, [this, kind = kinds[i]] { compareMenuChosen(kind); });
        m_compareActions << a;
    }
    menu->addSeparator();
    QAction *fell = menu->addAction(tr("List those who fell out of the top N"));
    fell->setCheckable(true);
    fell->setChecked(m_listFellOut);
    // Connected after the initial check mark is set, so building the menu does not call
    // setListFellOut().
    connect(fell, &QAction::toggled, this, &TRPBaseGrid::setListFellOut);
    m_compareActions << fell;
    b->button()->setMenu(menu);
    b->button()->setPopupMode(QToolButton::InstantPopup);
}

void TRPBaseGrid::compareMenuChosen(ComparePeriod kind)
{
    QString error;
    // Cleared first because setComparison() only ever sets it, and an old refusal would otherwise
    // colour the message for this one.
    m_compareUnavailable = false;
    if (setComparison(kind, &error)) {
        // The next run from the condition form compares alike, both
        // statements in one worker.
        if (m_conditions)
            m_conditions->setComparison(kind);
        return;
    }
    // The clicked entry has already taken the check mark, so after a failure the mark goes back to
    // the comparison still shown.
    syncCompareMenu();
    if (m_compareUnavailable)
        QAVMsgDlg(MessageCode::NoComparison, {error}, Interaction::Warning, QString());
    else if (!error.isEmpty())
        QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
}

void TRPBaseGrid::makeShareMenu()
{
    TToolButton *b = ToolBar1->buttonNamed(QStringLiteral("btnGridShare"));
    if (!b)
        return;
    auto *menu = new QMenu(b->button());
    // The order is fixed: shareMenuChanged() and rebuild() address the actions by position, 0 for
    // the cumulative share, 1 for the class and 2 for the others row.
    for (const QString &text : {tr("Cumulative share"), tr("A/B/C class"), tr("Others row (top N)")}) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, &TRPBaseGrid::shareMenuChanged);
        m_shareActions << a;
    }
    b->button()->setMenu(menu);
    b->button()->setPopupMode(QToolButton::InstantPopup);
}

void TRPBaseGrid::shareMenuChanged()
{
    GridShareColumns wanted;
    // value() answers null for an entry that is not there, so a missing action reads as not wanted
    // and at() is not reached.
    wanted.cumulative = m_shareActions.value(0) && m_shareActions.at(0)->isChecked();
    wanted.abcClass = m_shareActions.value(1) && m_shareActions.at(1)->isChecked();
    wanted.others = m_shareActions.value(2) && m_shareActions.at(2)->isChecked();
    QString error;
    if (!setShareColumns(wanted, &error)) {
        // The menu goes back to what the grid shows.
        for (int i = 0; i < m_shareActions.size(); ++i) {
            // Setting the marks back unblocked would fire toggled and enter this method again for
            // each entry that changes.
            const QSignalBlocker quiet(m_shareActions.at(i));
            m_shareActions.at(i)->setChecked(i == 0 ? m_share.cumulative : i == 1 ? m_share.abcClass : m_share.others);
        }
        if (!error.isEmpty())
            QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
    }
}

namespace GridComponents {

// A further component class that grid layouts name needs its line here, since the constructor of
// TRPBaseGrid calls this before it applies its layout.
void registerClasses()
{
    registerComponentClass<TcxGrid>();
    registerComponentClass<TcxGridDBBandedTableView>();
    registerComponentClass<TcxGridDBBandedColumn>();
}

} // namespace GridComponents
