/*
 * Shows the lines behind one grid row in a window of their own and exports them in the order on
 * screen. The grid's openLinesOf finds the row's key, has the format read the lines into a data
 * set and hands that over to a new window. The constructor builds one sheet from it, which feeds
 * the titles, the footer and the exports, while the table reads the same data set through a sort
 * model. Closing the window returns the keyboard to the grid and deletes the window.
 */
#include "grid/lineswindow.h"

#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "forms/basefmt.h"
#include "forms/dialogs.h"
#include "grid/gridexport.h"
#include "grid/linesheet.h"
#include "report/output.h"
#include "session/session.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QPushButton>
#include <QTableView>

#include <cmath>

TRPLinesWindow::TRPLinesWindow(TRPBaseGrid *grid, int gridRow, const TRPBaseFmt &format,
                               std::unique_ptr<TurADODataSet> rows, const QString &salesperson,
                               std::optional<double> figure, bool mayExport, const QString &period)
    : QWidget(grid, Qt::Window),
      m_grid(grid),
      m_gridRow(gridRow),
      m_rows(std::move(rows)),
      m_salesperson(salesperson),
      m_mayExport(mayExport)
{
    setObjectName(QStringLiteral("linesWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The sheet's cell function reads *m_rows later on, so m_rows must be filled before this and
    // stay in place. It is declared ahead of m_sheet and so is destroyed after it.
    m_sheet = LineSheet::of(format, *m_rows, salesperson);
    const QString heading = m_sheet.conditions.value(0);
    setWindowTitle(heading + QStringLiteral(" - ") + m_sheet.reportName);
    m_exportName = ReportOutput::exportFileName(m_sheet.reportName + u' ' + heading, period);

    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const QString &text, const QString &hint) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton *csv = button("btnLinesCsv", tr("CSV"), tr("Export the lines as CSV"));
    QPushButton *xlsx = button("btnLinesXlsx", tr("Excel"), tr("Export the lines as Excel (XLSX)"));
    buttons->addStretch();
    QPushButton *close = button("btnLinesClose", tr("Close"), tr("Close (Esc)"));
    csv->setEnabled(mayExport);
    xlsx->setEnabled(mayExport);
    connect(csv, &QPushButton::clicked, this, &TRPLinesWindow::actExportCsvClick);
    connect(xlsx, &QPushButton::clicked, this, &TRPLinesWindow::actExportXlsxClick);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addLayout(buttons);

    // The title as the files carry it: company, report, whose lines and the
    // conditions, the user.
    for (int i = 0; i < m_sheet.titleLines.size(); ++i) {
        const QString &line = m_sheet.titleLines.at(i);
        auto *label = new QLabel(line, this);
        label->setTextFormat(Qt::PlainText);
        // Title lines are recognised by their text as well as their position, because the company
        // line is there only when a company name is set.
        if (line == m_sheet.reportName) {
            QFont bold = label->font();
            bold.setBold(true);
            bold.setPointSizeF(bold.pointSizeF() * 1.2);
            label->setFont(bold);
            label->setAlignment(Qt::AlignHCenter);
        } else if (i == 0 && m_sheet.titleLines.size() > 1 && m_sheet.titleLines.at(1) == m_sheet.reportName) {
            label->setAlignment(Qt::AlignHCenter);   // the company, above the report's name
        } else if (i == m_sheet.titleLines.size() - 1 && line == m_sheet.userName) {
            label->setAlignment(Qt::AlignRight);
        }
        layout->addWidget(label);
    }

    m_model = new DataSetModel(m_rows.get(), this);
    m_sorted = new DataSetSortModel(this);
    m_sorted->setSourceModel(m_model);
    m_table = newRowsView(m_sorted, this);
    m_table->setObjectName(QStringLiteral("linesTable"));
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    // Switching sorting on sorts at once by the header's current section, so the reset to column
    // -1 has to come after it.
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(-1, Qt::AscendingOrder);   // the statement's order (date, document) until a header is clicked
    layout->addWidget(m_table, 1);

    // The footer: how many lines, their totals, and the grid's figure where
    // it is not theirs to the cent.
    QStringList parts{tr("Lines: %1").arg(m_sheet.rowCount)};
    for (int c = 0; c < m_sheet.columns.size(); ++c) {
        const GridSheet::Column &col = m_sheet.columns.at(c);
        if (!col.summed)
            continue;
        parts << tr("%1 total: %2").arg(col.header, m_sheet.totalLine.at(c));
        // Invalid for a masked column, which therefore never gets the remark about the grid's
        // figure. The two are compared in whole hundredths: 1234.504 and 1234.496 both round to
        // 123450 and count as equal, while 1234.50 and 1234.51 differ.
        const QVariant total = m_sheet.totalValues.value(c);
        if (figure && total.isValid() && std::llround(total.toDouble() * 100) != std::llround(*figure * 100))
            parts << tr("(the grid shows %1: the lines were read after it)")
                         .arg(numberText(*figure, col.decimals < 0 ? 2 : col.decimals));
    }
    m_footer = parts.join(QStringLiteral("    "));
    auto *footer = new QHBoxLayout;
    auto *footerLabel = new QLabel(m_footer, this);
    footerLabel->setObjectName(QStringLiteral("lblLinesFooter"));
    footer->addWidget(footerLabel);
    footer->addStretch();
    auto *status = new QLabel(this);
    status->setObjectName(QStringLiteral("statusLine"));
    footer->addWidget(status);
    layout->addLayout(footer);
    resize(760, 480);
}

TRPLinesWindow::~TRPLinesWindow() = default;

QString TRPLinesWindow::footerText() const
{
    return m_footer;
}

GridSheet TRPLinesWindow::sheet() const
{
    GridSheet sh = m_sheet;
    const QPointer<DataSetSortModel> sorted = m_sorted;
    // The row asked for is a row on screen, while the stored cell function wants a row of the data
    // set. With data row 7 sorted to the top, row 0 here reads row 7. rowCount and the totals are
    // taken over from m_sheet, which relies on the sort model reordering rows without dropping
    // any.
    sh.cell = [cell = m_sheet.cell, sorted](int row, int column) {
        const int source = sorted ? sorted->mapToSource(sorted->index(row, 0)).row() : row;
        return cell(source, column);
    };
    return sh;
}

bool TRPLinesWindow::exportCsv(const QString &file, QString *error) const
{
    return GridExport::writeCsv(sheet(), file, error);
}

bool TRPLinesWindow::exportXlsx(const QString &file, QString *error) const
{
    return GridExport::writeXlsx(sheet(), file, error);
}

bool TRPLinesWindow::exportTo(const QString &filter, const QString &suffix, bool xlsx)
{
    // The buttons are disabled without the right; a call from elsewhere too.
    if (!m_mayExport)
        return false;
    // An empty name means no file was chosen: nothing is written and no message appears.
    const QString file = ReportOutput::askSaveFile(this, suffix, filter, m_exportName);
    if (file.isEmpty())
        return false;
    QString error;
    if (xlsx ? exportXlsx(file, &error) : exportCsv(file, &error)) {
        ReportOutput::tellSaved(this, file);
        return true;
    }
    if (Session *s = m_grid ? m_grid->session() : nullptr)
        s->message(this, MessageCode::OutputNotWritten, {file, error}, Interaction::Error);
    return false;
}

void TRPLinesWindow::actExportCsvClick()
{
    exportTo(QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), false);
}

void TRPLinesWindow::actExportXlsxClick()
{
    exportTo(QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"), true);
}

void TRPLinesWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TRPLinesWindow::closeEvent(QCloseEvent *event)
{
    // The keyboard goes back to the row the lines were opened from.
    if (m_grid && m_grid->isVisible()) {
        // The grid's window is activated first, since a widget has keyboard focus only within the
        // active window.
        m_grid->activateWindow();
        m_grid->gdMain->focusRow(m_gridRow);
    }
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- the grid's side

QString TRPBaseGrid::linesKeyOf(int row) const
{
    // row counts in adsMain's order, not the screen's. A row outside the data set, or at or past
    // m_moduleRows, has no key; openLinesOf takes the empty string as nothing to open.
    if (row < 0 || row >= m_moduleRows || row >= adsMain->recordCount())
        return QString();
    // A field name that is set but not found leaves key null and gives an empty key. The first
    // String field steps in only when no name is set.
    const TField *key = m_linesKeyField.isEmpty() ? nullptr : adsMain->findField(m_linesKeyField);
    if (m_linesKeyField.isEmpty())
        for (const TField *f : adsMain->fields())
            if (f->dataType() == FieldType::String) {
                key = f;
                break;
            }
    return key ? adsMain->value(row, key->index()).toString() : QString();
}

QStringList TRPBaseGrid::shownLinesKeys() const
{
    QStringList keys;
    const QSortFilterProxyModel *rows = gdMain->rows();
    // Screen rows are mapped back to data rows before the key is looked up. A row without a key
    // still adds an empty string, so the list's positions match the rows shown.
    for (int r = 0; rows && r < rows->rowCount(); ++r)
        keys << linesKeyOf(rows->mapToSource(rows->index(r, 0)).row());
    return keys;
}

TRPLinesWindow *TRPBaseGrid::openLinesOf(int row)
{
    TRPBaseFmt *fmt = GetMyRPBaseFmt();
    if (!fmt)
        return nullptr;
    const QString code = linesKeyOf(row);
    if (code.isEmpty())
        return nullptr;
    // Lines already on screen are brought forward, not read again. The visibility check matters
    // because a closed window is deleted later, from the event loop, and can still be among the
    // children here.
    for (TRPLinesWindow *w : findChildren<TRPLinesWindow *>(Qt::FindDirectChildrenOnly))
        if (w->salesperson() == code && w->isVisible()) {
            w->raise();
            w->activateWindow();
            return w;
        }

    auto rows = std::make_unique<TurADODataSet>();
    QString error;
    bool none = false;
    bool cancelled = false;
    if (!fmt->openLines(code, rows.get(), &error, &none, this, &cancelled)) {
        // Neither none nor cancelled counts as a database error; both end here without a message.
        if (!none && !cancelled)
            QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
        return nullptr;
    }
    if (rows->recordCount() == 0) {
        QAVMsgDlg(MessageCode::NoLines, {code}, Interaction::Information, QString());
        return nullptr;
    }
    // The row's figure: the lines' value carries the name of the grid's
    // value field.
    std::optional<double> figure;
    // The first cost object found in both the grid and the lines decides. The search stops there
    // even if its value is null, and figure then stays empty, so the footer makes no comparison.
    for (const TRPBaseFmt::CostObject &o : fmt->costObjects()) {
        const TField *inGrid = adsMain->findField(o.name);
        if (inGrid && rows->findField(o.name)) {
            const QVariant v = adsMain->value(row, inGrid->index());
            if (v.isValid() && !v.isNull())
                figure = v.toDouble();
            break;
        }
    }
    // The window takes over the rows, and the grid is its parent. It deletes itself on closing, so
    // a caller must not keep the returned pointer beyond that.
    auto *window = new TRPLinesWindow(this, row, *fmt, std::move(rows), code, figure, m_mayExport, m_period);
    window->show();
    window->raise();
    window->activateWindow();
    window->table()->setFocus(Qt::OtherFocusReason);
    return window;
}
