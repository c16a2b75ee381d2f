#pragma once

// A grid's rows as the screen shows them (GridSheet, grid/grid.h) written
// out: CSV and XLSX files, and a printed table on the report engine.

#include "core/reportfw_global.h"

#include <QString>

struct GridSheet;
class QIODevice;
class QWidget;
class TQuickRep;
class TurADODataSet;

namespace GridExport {

// CSV, UTF-8 with a byte-order mark (spreadsheet programs read the Chinese
// texts right then): the header line, a line per row with the texts as
// shown, the footer's total line; cells as Csv::appendCell writes them
// (quotes where needed, a text that reads as a formula neutralised). The
// file is replaced whole or not at all; false with the reason in *error.
REPORTFW_EXPORT bool writeCsv(const GridSheet &sheet, const QString &file, QString *error);
// The same written to an open device; false with the reason in *error.
REPORTFW_EXPORT bool writeCsv(const GridSheet &sheet, QIODevice *device, QString *error);

// XLSX: the title lines, an empty row, the headers, the rows and the total
// line. Numbers are numbers in the column's number format (a masked cost
// figure is the mask text, never its value). A text longer than a cell
// holds (32,767 characters) is cut to end in "…", counted in *cutTexts.
// Replaced whole or not at all.
REPORTFW_EXPORT bool writeXlsx(const GridSheet &sheet, const QString &file, QString *error, int *cutTexts = nullptr);
REPORTFW_EXPORT bool writeXlsx(const GridSheet &sheet, QIODevice *device, QString *error, int *cutTexts = nullptr);

// A report over rows (one detail per row of the sheet, in its order): the
// title lines and the headers on every page, the total line after the last
// row, the columns scaled to the page's width. Owned by parent.
REPORTFW_EXPORT TQuickRep *buildReport(const GridSheet &sheet, TurADODataSet *rows, QWidget *parent);

} // namespace GridExport
