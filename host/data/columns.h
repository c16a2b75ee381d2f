#pragma once

// Column typing: how a value's Qt type maps onto the data set's field types.

#include "core/reportfw_global.h"
#include "data/dataset.h"

#include <QList>
#include <QVariant>

namespace Columns {

REPORTFW_EXPORT bool isIntegerType(int typeId);
REPORTFW_EXPORT bool isFloatType(int typeId);

// A column's type from its declared type and the values it delivered. SQLite
// declares nothing for expressions and reports each value's own storage
// class, so the values decide there; integers mixed with doubles make a
// Float column.
REPORTFW_EXPORT FieldType columnType(int declared, const QList<QVariantList> &rows, int column);

} // namespace Columns
