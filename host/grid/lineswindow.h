#pragma once

// The lines behind one salesperson's figure, in a window over the grid that
// asked for them (TRPBaseGrid::openLinesOf): the title lines, a column a
// field of the format's lines statement, a footer with their total, and
// the grid's CSV and XLSX exports of the same sheet the run command writes.
// Esc closes it and gives the keyboard back to the grid's row.

#include "core/reportfw_global.h"
#include "grid/grid.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTableView;
class DataSetModel;
class DataSetSortModel;

class REPORTFW_EXPORT TRPLinesWindow : public QWidget
{
    Q_OBJECT
public:
    // rows are the format's lines of salesperson (openLines); figure is the
    // grid's value of that row, said beside the total when the two differ
    // (the lines were read after the grid). The window is the grid's child
    // and is deleted when it closes.
    TRPLinesWindow(TRPBaseGrid *grid, int gridRow, const TRPBaseFmt &format, std::unique_ptr<TurADODataSet> rows,
                   const QString &salesperson, std::optional<double> figure, bool mayExport, const QString &period);
    ~TRPLinesWindow() override;

    QString salesperson() const { return m_salesperson; }
    const TurADODataSet &rows() const { return *m_rows; }
    QTableView *table() const { return m_table; }
    QString footerText() const;
    // The lines as the window shows them (its sort), for the exports.
    GridSheet sheet() const;

    bool exportCsv(const QString &file, QString *error) const;
    bool exportXlsx(const QString &file, QString *error) const;

public slots:
    void actExportCsvClick();
    void actExportXlsxClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool exportTo(const QString &filter, const QString &suffix, bool xlsx);

    QPointer<TRPBaseGrid> m_grid;
    int m_gridRow;
    std::unique_ptr<TurADODataSet> m_rows;
    QString m_salesperson;
    GridSheet m_sheet;   // in the statement's order; sheet() follows the screen
    bool m_mayExport;
    QString m_exportName;
    QString m_footer;
    DataSetModel *m_model = nullptr;
    DataSetSortModel *m_sorted = nullptr;
    QTableView *m_table = nullptr;
};
