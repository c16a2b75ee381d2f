#pragma once

// How a value becomes a field type's value, and a stored value its text: the
// one set of conversions that fields, the data set and its text form share.
// Inside the framework only.

#include "data/datacolumn.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace FieldValue {

inline bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// 2^63 as a double: the first value past the qint64 range.
inline constexpr double int64Limit = 9223372036854775808.0;

// Each nullopt when the value does not fit the type without loss.
std::optional<qint64> toInteger(const QVariant &v);
std::optional<double> parseDouble(const QString &s);   // "inf", "-inf", "nan", "-0" too
std::optional<double> toFloat(const QVariant &v);
std::optional<bool> toBoolean(const QVariant &v);
// Converts a non-null value to the field's type; nullopt when it does not fit.
std::optional<QVariant> convertTo(const QVariant &v, FieldType type);
// The type's letter in the text form and in messages: S, I, F or B.
QChar typeLetter(FieldType type);
// Stores a value already converted to the column's type by convertTo().
void append(DataColumn &column, const QVariant &v);

} // namespace FieldValue
