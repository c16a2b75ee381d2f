/*
 * Turns a data set of lines into a GridSheet that the grid's exports can write. A DataSetModel
 * over the rows supplies the headers and cell texts, and the number columns named by the format's
 * cost objects are summed from the data set itself. Totals are gathered along with the columns and
 * then put into texts; the widths come last because they measure the total line too. Cells are not
 * copied: the sheet reads them through the model when asked.
 */
#include "grid/linesheet.h"

#include "core/utils.h"
#include "data/datacolumn.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "forms/basefmt.h"
#include "session/session.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("LineSheet", text);
}
} // namespace

GridSheet LineSheet::of(const TRPBaseFmt &format, const TurADODataSet &rows, const QString &salesperson)
{
    GridSheet sh;
    Session *s = format.session();
    const QString company = s->systemParameter(QStringLiteral("COMPANYNAME"));
    sh.reportName = format.windowTitle();
    const QString heading = tr("Lines of salesperson %1").arg(salesperson);
    sh.conditions = QStringList{heading} + format.conditionTexts();
    const UserRights &user = s->user();
    // A user without a name is told by the id instead.
    sh.userName = user.userName().isEmpty() ? user.userId() : user.userName();
    if (!company.isEmpty())
        sh.titleLines << company;
    sh.titleLines << sh.reportName << sh.conditions << sh.userName;

    QStringList summedNames;
    for (const TRPBaseFmt::CostObject &o : format.costObjects())
        summedNames << o.name;
    // The model gives each cell the text the grid would show; it is shared by
    // the sheet's cell function and lives as long as the sheet.
    auto model = std::make_shared<DataSetModel>(const_cast<TurADODataSet *>(&rows));
    QList<QVariant> totals;
    for (int c = 0; c < model->columnCount(); ++c) {
        const TField *f = model->field(c);
        GridSheet::Column col;
        col.header = model->headerData(c, Qt::Horizontal).toString();
        col.fieldName = f->fieldName();
        col.number = f->dataType() == FieldType::Integer || f->dataType() == FieldType::Float;
        col.decimals = f->dataType() == FieldType::Float ? f->decimals() : 0;
        col.masked = f->isMasked();
        // A cost object's name matches whatever its case, but only on a number column, so a text
        // field of that name gets no total.
        col.summed = col.number && summedNames.contains(f->fieldName(), Qt::CaseInsensitive);
        col.percent = f->percent();
        double sum = 0;
        if (col.summed) {
            // From the stored values, so no rounding of the texts adds up.
            const DataColumn &values = rows.column(f->index());
            for (qsizetype r = 0; r < values.size(); ++r)
                if (!values.isNull(r))
                    sum += values.type() == FieldType::Float ? values.floatAt(r) : double(values.integerAt(r));
        }
        // A masked column keeps an invalid total, so its sum, though just worked out, does not
        // leave here in totalValues.
        totals << (col.summed && !col.masked ? QVariant(sum) : QVariant());
        sh.columns << col;
    }
    sh.rowCount = model->rowCount();
    sh.cell = [model](int row, int column) {
        const QModelIndex i = model->index(row, column);
        return GridSheet::Cell{i.data(Qt::DisplayRole).toString(), i.data(DataSetModel::RawValueRole)};
    };
    for (int c = 0; c < sh.columns.size(); ++c) {
        const GridSheet::Column &col = sh.columns.at(c);
        QString text;
        // The label takes the first column even where that column is summed; its figure is then in
        // totalValues alone.
        if (c == 0)
            text = tr("Total");
        else if (col.summed)
            text = col.masked ? TRPBaseFmt::costMask()
                              : numberText(totals.at(c).toDouble(), col.decimals < 0 ? 2 : col.decimals);
        sh.totalLine << text;
    }
    sh.totalValues = totals;
    // Widths from the texts, as the grid's sheet measures them (a workbook's
    // columns); a long list is judged by its first lines.
    for (int c = 0; c < sh.columns.size(); ++c) {
        GridSheet::Column &col = sh.columns[c];
        col.chars = std::max(textCells(col.header), textCells(sh.totalLine.at(c)));
        // Of 5,000 rows only rows 0 to 1999 are measured, so a longer text further down does not
        // widen the column.
        for (int r = 0; r < std::min(sh.rowCount, 2000); ++r)
            col.chars = std::max(col.chars, textCells(sh.cell(r, c).text));
    }
    return sh;
}
