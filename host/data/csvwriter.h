#pragma once

// Rows as CSV, read through the data set model and written to a device row by
// row as they are formed, so no copy of the whole text is ever held.
//
// UTF-8; ',' between cells and CR LF after every line, a header line first;
// a cell holding ',', '"', CR or LF is put in quotes with each '"' doubled.
// A text cell (a header, a text column's, a masked figure) that begins with
// '=', '+', '-', '@', tab or CR, which a spreadsheet would run as a formula,
// gets a leading '\'' and quotes; a number column's cells stay numbers
// (-12.50 as it is). A masked field (TField::isMasked) gives its mask text
// in every cell, in either form.
// The columns are the model's (the visible fields).
//   Raw      header: the field names; cells: the stored values, for other
//            programs to read: integers in digits, doubles at the decimals
//            their field shows (TField::decimals) without grouping, else as
//            the shortest text that reads back to the same value (exponent
//            form where that is shorter: 1e+06), booleans true/false, NULL
//            empty.
//   Display  header: the column headers; cells: the texts a view shows.

#include "core/reportfw_global.h"

#include <QString>

class DataSetModel;
class QIODevice;

namespace Csv {

enum class Values { Raw, Display };

// False with the device's error text when a write fails; what was written
// before stays written (a WholeFile's caller cancels it).
REPORTFW_EXPORT bool write(const DataSetModel &model, QIODevice *device, Values values, QString *error);

// One cell appended to line by the same rules, for the program's other CSV
// files; isText false for the cells of a number column.
REPORTFW_EXPORT void appendCell(QByteArray &line, const QString &text, bool isText);

} // namespace Csv
