#pragma once

// The grid view of a report: TRPBaseGrid, the window with its title panel,
// toolbar, footer and the grid control gdMain over the table adsMain.
//
// The grid control is a banded table view as layouts describe it: a view
// (TcxGridDBBandedTableView) over a data set, and columns
// (TcxGridDBBandedColumn) naming their view, field, position, caption, width
// and sort order. On screen it is a QTableView over the data set's item
// model; every export and the printed table read the rows in the order and
// columns the screen shows, through GridSheet.

#include "core/reportfw_global.h"

#include "controls/controls.h"
#include "data/dataset.h"
#include "forms/basefmt.h"
#include "forms/comparison.h"
#include "forms/baseopt.h"
#include "forms/gridhost.h"
#include "forms/radical.h"
#include "grid/sharecolumns.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class DataSetModel;
class QSortFilterProxyModel;
class QAction;
class QIODevice;
class QTableView;
class TcxGridDBBandedColumn;
class TRPBaseOpt;
class TRPLinesWindow;

class REPORTFW_EXPORT TcxGridDBBandedTableView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TurADODataSet *DataSource READ DataSource WRITE setDataSource)
public:
    explicit TcxGridDBBandedTableView(QObject *owner = nullptr);
    TurADODataSet *DataSource() const { return m_dataSource; }
    void setDataSource(TurADODataSet *v) { m_dataSource = v; }
    // The form's columns of this view, by Index.
    QList<TcxGridDBBandedColumn *> columns() const;

private:
    QPointer<TurADODataSet> m_dataSource;
};

class REPORTFW_EXPORT TcxGridDBBandedColumn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TcxGridDBBandedTableView *GridView READ GridView WRITE setGridView)
    Q_PROPERTY(QString FieldName MEMBER m_fieldName)
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(int Index MEMBER m_index)
    Q_PROPERTY(int BandIndex MEMBER m_bandIndex)
    Q_PROPERTY(int ColIndex MEMBER m_colIndex)
    Q_PROPERTY(int RowIndex MEMBER m_rowIndex)
    Q_PROPERTY(SortKind SortOrder MEMBER m_sortOrder)
    Q_PROPERTY(int Width MEMBER m_width)
    Q_PROPERTY(TcxGridDBBandedColumn *FatherGroupColumn MEMBER m_father)
    Q_PROPERTY(QString DisplayType MEMBER m_displayType)
    Q_PROPERTY(SummaryKind FooterKind MEMBER m_footer)
public:
    enum SortKind { soNone, soAscending, soDescending };
    Q_ENUM(SortKind)
    // What the footer and the exports total.
    enum SummaryKind { skNone, skSum };
    Q_ENUM(SummaryKind)

    explicit TcxGridDBBandedColumn(QObject *owner = nullptr);
    TcxGridDBBandedTableView *GridView() const { return m_view; }
    void setGridView(TcxGridDBBandedTableView *v) { m_view = v; }
    QString fieldName() const { return m_fieldName; }
    QString caption() const { return m_caption; }
    int index() const { return m_index; }
    SortKind sortOrder() const { return m_sortOrder; }
    int width() const { return m_width; }
    SummaryKind footerKind() const { return m_footer; }

private:
    QPointer<TcxGridDBBandedTableView> m_view;
    QString m_fieldName;
    QString m_caption;
    int m_index = 0;
    int m_bandIndex = 0;
    int m_colIndex = 0;
    int m_rowIndex = 0;
    SortKind m_sortOrder = soNone;
    int m_width = 0;   // 0: as wide as the field asks
    QPointer<TcxGridDBBandedColumn> m_father;
    QString m_displayType;
    SummaryKind m_footer = skNone;
};

// The grid control: a read-only table of the view's rows.
class REPORTFW_EXPORT TcxGrid : public TControl
{
    Q_OBJECT
    Q_PROPERTY(TcxGridDBBandedTableView *View READ View WRITE setView)
public:
    explicit TcxGrid(QWidget *parent = nullptr);
    ~TcxGrid() override;
    TcxGridDBBandedTableView *View() const { return m_view; }
    void setView(TcxGridDBBandedTableView *v) { m_view = v; }

    // Builds the table from the view's columns: their order, captions,
    // widths and sort orders. Called once the layouts are applied.
    void bind();
    QTableView *table() const { return m_table; }
    // The model the table shows (sorted rows, all fields as columns).
    QSortFilterProxyModel *rows() const { return m_sorted; }
    // The shown columns, left to right: the column of the rows() model and
    // the view column behind it (null for none).
    struct ShownColumn
    {
        int modelColumn;
        TcxGridDBBandedColumn *column;
    };
    QList<ShownColumn> shownColumns() const;
    // The header text of a shown column: its caption, else the field's DisplayLabel.
    QString headerText(const ShownColumn &c) const;
    // The rows of the data set from row on (-1: none) stay last whatever the
    // sort, in their own order, as a total does; kept over bind().
    void pinLast(int row);
    // Makes a row of the data set the table's current one, with the keyboard.
    void focusRow(int row);

signals:
    // A person asked for what is behind a row of the data set: a double
    // click on it, or Enter on the current one.
    void rowOpened(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView *m_table;
    QPointer<TcxGridDBBandedTableView> m_view;
    DataSetModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QList<TcxGridDBBandedColumn *> m_columns;
    int m_pinned = -1;
};

// The grid's rows as the screen shows them, for every export and for print.
struct REPORTFW_EXPORT GridSheet
{
    struct Column
    {
        QString header;
        QString fieldName;
        bool number = false;   // Integer or Float field
        int decimals = -1;     // Float: the field's decimals (-1 as stored)
        bool masked = false;   // a cost figure the user may not see
        bool summed = false;
        int chars = 0;         // the widest text, in character cells (wide characters count two)
        bool percent = false;  // a share in percent (TField::percent)
    };
    struct Cell
    {
        QString text;     // as shown
        QVariant value;   // the stored value (invalid for NULL)
    };
    QStringList titleLines;    // company, report name, condition lines, user
    QString reportName;        // the report's title alone (a workbook's sheet, a PDF's title)
    QStringList conditions;    // the condition lines alone
    QString userName;          // the signed-in user as the title shows them
    QList<Column> columns;
    int rowCount = 0;
    std::function<Cell(int row, int column)> cell;
    // The footer's line: the row count under the first column, the totals
    // under the summed ones (texts as the footer shows them).
    QStringList totalLine;
    QList<QVariant> totalValues;   // the summed columns' totals, else invalid
};

// The condition form makes it from RPBaseGridClass and runs it as a GridHost.
class REPORTFW_EXPORT TRPBaseGrid : public TfrmRadical, public GridHost
{
    Q_OBJECT
    Q_INTERFACES(GridHost)
public:
    Q_INVOKABLE explicit TRPBaseGrid(QWidget *owner);
    ~TRPBaseGrid() override;

    TurADODataSet *adsMain = nullptr;
    TPanel *pnlMain = nullptr;
    TPanel *pnlTitle = nullptr;
    TLabel *lblCompany = nullptr;
    TLabel *lblReportName = nullptr;
    TLabel *lblCondOne = nullptr;
    TLabel *lblCondTwo = nullptr;
    TLabel *lblCondThr = nullptr;
    TLabel *lblUser = nullptr;
    TPanel *pnlGrid = nullptr;
    TcxGrid *gdMain = nullptr;
    TcxGridDBBandedTableView *gdMainDBBandView = nullptr;
    TPanel *pnlFooter = nullptr;
    TLabel *lblFooter = nullptr;
    TToolBar *ToolBar1 = nullptr;

    // Virtual operation of grids: fills adsMain. The base runs the format's
    // statement into its urADODataSet1 and empties adsMain; false (with the
    // message shown) when the statement failed or was cancelled.
    virtual bool DoMyReport();

    // The print format behind this grid.
    TRPBaseFmt *GetMyRPBaseFmt() const { return m_format; }
    void setFormat(TRPBaseFmt *format) { m_format = format; }
    // Appends a row to adsMain, the values to its fields in order. The
    // first and the two trailing arguments, and the data set, are kept for
    // the callers' sake; this grid has one table and appends only.
    void WriteToTempTable(int mode, const QVariantList &values, int extra1, int extra2, TurADODataSet *source);

    // After DoMyReport: the title lines from the condition form, the cost
    // rule of the format on adsMain's fields, the sort and the footer.
    void finishFill(const TRPBaseOpt *conditions);
    bool cancelled() const { return m_cancelled; }
    // Whether the window's print and export commands (the printed table's
    // print and PDF, CSV, XLSX) are offered; finishFill takes them from the
    // user's rights on the condition form.
    void allowCommands(bool print, bool exportFiles);

    GridSheet sheet() const;
    // The footer's text: rows and totals.
    QString footerText() const;
    // The name its exports are offered under: the report's title and the
    // period of the run it shows (ReportOutput::exportFileName).
    QString exportName() const { return m_exportName; }

    // Exports of sheet(); false with the reason in *error, and no file then.
    bool exportCsv(const QString &file, QString *error) const;
    bool exportXlsx(const QString &file, QString *error) const;
    // The same written to an open device.
    bool exportCsv(QIODevice *device, QString *error) const;
    bool exportXlsx(QIODevice *device, QString *error) const;
    // The selected rows (all shown columns), tab-separated, a header line first.
    QString selectedRowsText() const;

    // The grid as a printed table (prtMain): prepared pages of sheet().
    TQuickRep *printedTable();

    // The optional columns over the grid's share column (the first field in
    // percent a column shows): added to adsMain after the module's fields and
    // shown after its columns, so the screen, every export and the printed
    // table carry them; all off gives back the rows as DoMyReport made them.
    // The cumulative share adds the shares unrounded in the order DoMyReport
    // wrote the rows (a header click re-sorts the rows, not the sums). The
    // others row needs the whole of the value column (the first summed
    // column), asked once of the condition form (wholeOfField); with it the
    // shares are of that whole. A run that cut nothing gets no others row.
    // False with the reason in *error, and nothing changed.
    bool setShareColumns(const GridShareColumns &columns, QString *error);
    const GridShareColumns &shareColumns() const { return m_share; }
    // The row of adsMain that holds the others; -1 for none.
    int othersRow() const { return m_othersRow; }

    // The lines behind a row's figure (the format's openLines for the
    // row's salesperson, under the run's conditions) in a window of their
    // own over this one; an open window of that salesperson is brought up
    // again. Only rows DoMyReport wrote have lines: rows the framework adds
    // after them (others) open nothing. Null when nothing opened: no such
    // row, no lines statement, a cancel, an error or no lines (the last two
    // said).
    TRPLinesWindow *openLinesOf(int row);
    // The salesperson whose lines row of adsMain has; "" for a row without.
    QString linesKeyOf(int row) const;
    // The same for each row as the view shows them, in its order.
    QStringList shownLinesKeys() const;
    // The field that holds a row's salesperson code; "" (the default) takes
    // the first text field of the module's.
    void setLinesKeyField(const QString &field) { m_linesKeyField = field; }
    // The rows compared with another period (the window's Compare menu):
    // after the module's columns (and the share columns) the previous
    // value, the change, the change in percent of the previous value (empty
    // when that is 0), the previous rank (dense as the printed report ranks,
    // over every salesperson of that period) and the movement of the rank
    // (up n, down n, unchanged, new), carried into every export and the
    // printed table. The compared period's statement is the format's own
    // for the shifted conditions (TRPBaseOpt::comparePeriod). None takes the
    // columns off. False with the reason in *error, and nothing changed;
    // comparisonUnavailable() then tells a run that has no period to shift
    // (the reason is the user's to read) from a failure.
    bool setComparison(ComparePeriod kind, QString *error);
    const PeriodComparison &comparison() const { return m_compare; }
    bool comparisonUnavailable() const { return m_compareUnavailable; }
    // With a comparison over a top-N cut: those of the previous period's top
    // N who are not in the rows, listed below them (movement "fell out").
    // A setting of the window, from the host setting grid/compareFellOut.
    void setListFellOut(bool on);
    bool listsFellOut() const { return m_listFellOut; }
    int fellOutRows() const { return m_fellOutRows; }
    // The movement as the grid words it, in the user's language.
    static QString movementText(PeriodComparison::Movement m, int by);

public slots:
    void actPrintClick(QObject *sender);
    void actPreviewClick(QObject *sender);
    void actPdfClick(QObject *sender);
    void actExportCsvClick(QObject *sender);
    void actExportXlsxClick(QObject *sender);
    void actCopyClick(QObject *sender);
    void actCloseClick(QObject *sender);

private:
    void makeShareMenu();
    void shareMenuChanged();
    void makeCompareMenu();
    void compareMenuChosen(ComparePeriod kind);
    void syncCompareMenu();
    // The module's rows kept before the first optional column; the share and
    // value columns among them; adsMain rebuilt from them with the columns
    // asked for (false with *error, nothing changed).
    bool keepBaseRows();
    void baseColumns(int *shareAt, int *valueAt) const;
    bool rebuild(const GridShareColumns &columns, const PeriodComparison &compare, QString *error);
    QList<std::pair<QString, QString>> comparisonCaptions() const;
    // Appends the comparison's columns to rows (and those who fell out as
    // rows of their own); the number of those rows.
    int appendComparison(const PeriodComparison &compare, int valueAt, bool withOthers,
                         QList<TurADODataSet::FieldDef> *defs, QList<QVariantList> *rows) const;
    void sayCutTexts(bool written, int cut) const;
    // GridHost (gridhost.cpp): setFormat, DoMyReport, finishFill.
    TRPBaseGrid *gridForm() override { return this; }
    bool fillFor(TRPBaseFmt *format, TRPBaseOpt *conditions) override;
    bool fillCancelled() const override { return m_cancelled; }
    void showWindow() override;

    bool exportTo(const QString &filter, const QString &suffix, bool xlsx);
    // sheet(), its columns' widths measured only when asked for.
    GridSheet sheetOf(bool widths) const;
    void updateFooter();
    QPointer<TRPBaseFmt> m_format;
    bool m_cancelled = false;
    QSet<QString> m_maskedFields;
    QString m_note;   // said in the footer after the totals (a run without rows)
    QWidget *m_printHolder = nullptr;
    QString m_exportName;
    bool m_mayPrint = true;
    bool m_mayExport = true;
    // The share columns: the module's own fields and rows, kept when the
    // first is turned on; the whole over everyone once asked for (null: the
    // run cut nothing off).
    QPointer<TRPBaseOpt> m_conditions;
    GridShareColumns m_share;
    bool m_baseKept = false;
    QList<TurADODataSet::FieldDef> m_baseFields;
    QList<QVariantList> m_baseRows;
    bool m_wholeAsked = false;
    std::optional<double> m_whole;
    QList<QPointer<TcxGridDBBandedColumn>> m_shareViewColumns;
    int m_othersRow = -1;
    QList<QAction *> m_shareActions;   // the toolbar menu's choices
    // The lines behind a figure: how many rows DoMyReport wrote (the rows
    // with a salesperson behind them), and the run's period for file names.
    int m_moduleRows = 0;
    QString m_linesKeyField;
    QString m_period;
    PeriodComparison m_compare;
    bool m_compareUnavailable = false;
    bool m_listFellOut = false;
    int m_fellOutRows = 0;
    QList<QAction *> m_compareActions;   // none, previous, year; the fallen-out listed
};

namespace GridComponents {
// Registers the grid control, its view and columns for layouts.
REPORTFW_EXPORT void registerClasses();
} // namespace GridComponents
