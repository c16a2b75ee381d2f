#pragma once

// The lines behind one salesperson's figure (TRPBaseFmt::openLines) as a
// sheet, so they are written with the grid's own exports: the title lines,
// a column a field, and the total of the value under it.

#include "core/reportfw_global.h"
#include "grid/grid.h"

class TRPBaseFmt;
class TurADODataSet;

namespace LineSheet {

// rows as the screen shows them (the fields' texts, masks included); the
// fields the format registered as cost objects are summed in the total line
// from their stored values. The data set must outlive the sheet.
REPORTFW_EXPORT GridSheet of(const TRPBaseFmt &format, const TurADODataSet &rows, const QString &salesperson);

} // namespace LineSheet
