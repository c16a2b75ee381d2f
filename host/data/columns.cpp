#include "data/columns.h"

namespace Columns {

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

FieldType columnType(int declared, const QList<QVariantList> &rows, int column)
{
    bool hasInt = false, hasDouble = false, hasBool = false, hasOther = false, onlyZeroOne = true;
    for (const QVariantList &r : rows) {
        const QVariant &v = r[column];
        if (!v.isValid() || v.isNull())
            continue;
        const int t = v.typeId();
        if (isIntegerType(t)) {
            hasInt = true;
            const qlonglong n = v.toLongLong();
            onlyZeroOne = onlyZeroOne && (n == 0 || n == 1);
        } else if (isFloatType(t)) {
            hasDouble = true;
        } else if (t == QMetaType::Bool) {
            hasBool = true;
        } else {
            hasOther = true;
        }
    }
    FieldType declaredType = FieldType::String;
    if (isIntegerType(declared))
        declaredType = FieldType::Integer;
    else if (isFloatType(declared))
        declaredType = FieldType::Float;
    else if (declared == QMetaType::Bool)
        declaredType = FieldType::Boolean;

    if (hasOther)
        return FieldType::String;
    if (!hasInt && !hasDouble && !hasBool)
        return declaredType;
    if (hasDouble || declaredType == FieldType::Float)
        return FieldType::Float;
    if (hasInt) {
        if (declaredType == FieldType::Boolean && !hasDouble && onlyZeroOne)
            return FieldType::Boolean;
        return FieldType::Integer;
    }
    return FieldType::Boolean;
}

} // namespace Columns
