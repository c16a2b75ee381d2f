#pragma once

// The data set's text form, which TurADODataSet::SaveToString and
// LoadFromString write and read.
//
// UTF-8 text made of lines that
// each end in "\n" (a "\r" before it is tolerated on reading):
//
//   REPORTFW-DATASET 1                      format name and version
//   NAME:T[SIZE] <TAB> NAME:T[SIZE] ...     one entry per field
//   value <TAB> value ...                   one line per row
//
// T is the type letter: S string, I integer, F float, B boolean; SIZE the
// optional decimal field size. The name ends at the last ':' of its entry.
// A row has exactly one value per field; with no fields there are no values
// and each row is an empty line. Names and string values are escaped:
//   "\\" backslash   "\t" tab   "\n" newline   "\r" carriage return
// and a value that is exactly "\N" is NULL (the empty string stays empty).
// Integers are decimal, booleans "1" or "0", floats the shortest text that
// reads back to the same bits ("inf", "-inf", "nan" included).
//
// Example, fields CODE (string, size 10) and TOTAL (float), two rows, the
// second with an empty code and a NULL total:
//   REPORTFW-DATASET 1
//   CODE:S10<TAB>TOTAL:F
//   S001<TAB>1250.5
//   <TAB>\N

#include <QString>

class TurADODataSet;

namespace DataSetText {

QString save(const TurADODataSet &dataSet);
// Replaces fields and rows (as TurADODataSet::assign()); malformed text
// throws std::runtime_error and changes nothing.
void load(TurADODataSet &dataSet, const QString &text);

} // namespace DataSetText
