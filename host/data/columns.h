#pragma once

// Column typing: how a result's values map onto the data set's field types,
// decided while the rows are read so each value is stored once.

#include "core/reportfw_global.h"
#include "data/datacolumn.h"

#include <QList>
#include <QVariant>

#include <vector>

namespace Columns {

REPORTFW_EXPORT bool isIntegerType(int typeId);
REPORTFW_EXPORT bool isFloatType(int typeId);

// Stores a result's values column by column, in the type the values call for.
// SQLite declares nothing for expressions (and little for columns) and reports
// each value's own storage class, so the values decide: a column starts with
// the type of its first non-NULL value and widens when a later one needs it;
// integers mixed with doubles make a Float column, a value that is no number
// or boolean a String column. A column without values takes its declared
// type; integers of 0 and 1 in a column declared boolean make a Boolean one.
class REPORTFW_EXPORT Reader
{
public:
    // The declared type of each column (QMetaType ids, UnknownType when none).
    explicit Reader(const QList<int> &declaredTypes);

    int columnCount() const { return int(m_columns.size()); }
    // Appends the next value of a column; false with the reason in *error
    // when it cannot be stored (a value without a text form, an unsigned
    // integer past the 64-bit range).
    bool append(int column, const QVariant &value, QString *error);
    // The columns in their final types; the reader is empty afterwards.
    std::vector<DataColumn> finish();

private:
    enum class Kind { Empty, Integer, Float, Boolean, Text };
    struct Column {
        int declared = 0;
        Kind kind = Kind::Empty;
        qsizetype leadingNulls = 0;
        bool onlyZeroOne = true;
        DataColumn values;
    };
    static void start(Column &c, FieldType type, Kind kind);

    std::vector<Column> m_columns;
};

} // namespace Columns
