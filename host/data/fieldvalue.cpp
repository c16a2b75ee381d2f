/*
 * Converts loosely typed QVariants to the four field types and stores the results in columns. The
 * converters return nullopt when a value has no faithful counterpart, leaving the caller to choose
 * between an error and a default. convertTo() picks the converter for a column's type, and
 * append() relies on that having happened. The converters do not test for NULL themselves; TField
 * checks isNull() before calling them.
 */
#include "data/fieldvalue.h"

#include "data/columns.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// The words match in any case, the digits exactly; other text, such as "yes", "2" or an empty
// string, gives nullopt.
std::optional<bool> parseBoolean(const QString &s)
{
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

namespace FieldValue {

std::optional<qint64> toInteger(const QVariant &v)
{
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // Tested before the general integer branch, since toLongLong() would turn 9223372036854775808
    // into a negative number; here it is refused.
    if (t == QMetaType::ULongLong || t == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (Columns::isIntegerType(t))
        return v.toLongLong();
    if (Columns::isFloatType(t)) {
        const double d = v.toDouble();
        // Only whole numbers: a fraction would be lost without a trace.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -int64Limit || d >= int64Limit)
            return std::nullopt;
        // The cast is exact after the check above: 3.0 gives 3, while 3.5 has already been
        // refused.
        return qint64(d);
    }
    if (t == QMetaType::QString || t == QMetaType::QByteArray) {
        // Text must be a whole decimal integer: "12" gives 12, but "12.0" fails the parse and
        // falls through to nullopt.
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<double> parseDouble(const QString &s)
{
    if (s == QLatin1String("inf") || s == QLatin1String("+inf"))
        return std::numeric_limits<double>::infinity();
    if (s == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    if (s == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    // Returned explicitly so that the sign survives; -0.0 == 0.0, so a plain comparison would not
    // reveal its loss.
    if (s == QLatin1String("-0"))
        return -0.0;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<double> toFloat(const QVariant &v)
{
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    // Large integers may be rounded, as a double holds 53 significant bits: 9007199254740993
    // becomes 9007199254740992.
    if (Columns::isIntegerType(t) || Columns::isFloatType(t))
        return v.toDouble();
    if (t == QMetaType::QString || t == QMetaType::QByteArray)
        return parseDouble(v.toString());
    return std::nullopt;
}

std::optional<bool> toBoolean(const QVariant &v)
{
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return v.toBool();
    // Numbers are judged more loosely than text: the integer 2 is true, while the string "2" gives
    // nullopt.
    if (Columns::isIntegerType(t))
        return v.toLongLong() != 0;
    if (Columns::isFloatType(t))
        return v.toDouble() != 0.0;
    if (t == QMetaType::QString || t == QMetaType::QByteArray)
        return parseBoolean(v.toString());
    return std::nullopt;
}

std::optional<QVariant> convertTo(const QVariant &v, FieldType type)
{
    switch (type) {
    case FieldType::String: {
        if (v.typeId() == QMetaType::Bool)
            return QVariant(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        // Uses the column's own float text, not QVariant's, so a number put into a String field is
        // spelt as DataColumn spells it.
        if (Columns::isFloatType(v.typeId()))
            return QVariant(DataColumn::floatText(v.toDouble()));
        if (!v.canConvert<QString>())
            return std::nullopt;
        return QVariant(v.toString());
    }
    case FieldType::Integer:
        if (auto n = toInteger(v))
            return QVariant(qlonglong(*n));
        return std::nullopt;
    case FieldType::Float:
        if (auto d = toFloat(v))
            return QVariant(*d);
        return std::nullopt;
    case FieldType::Boolean:
        if (auto b = toBoolean(v))
            return QVariant(*b);
        return std::nullopt;
    }
    return std::nullopt;
}

// Stores a value already converted to the column's type by convertTo().
void append(DataColumn &column, const QVariant &v)
{
    // NULL has to be caught first: the switch below would store an invalid variant as an empty
    // string, 0 or false.
    if (isNull(v)) {
        column.appendNull();
        return;
    }
    switch (column.type()) {
    case FieldType::String: column.appendText(v.toString()); break;
    case FieldType::Integer: column.appendInteger(v.toLongLong()); break;
    // Booleans share the integer storage, as 1 or 0.
    case FieldType::Boolean: column.appendInteger(v.toBool()); break;
    case FieldType::Float: column.appendFloat(v.toDouble()); break;
    }
}

// These letters are the type codes in the data set's text form, so changing one would make texts
// already saved unreadable or misread.
QChar typeLetter(FieldType type)
{
    switch (type) {
    case FieldType::String: return u'S';
    case FieldType::Integer: return u'I';
    case FieldType::Float: return u'F';
    case FieldType::Boolean: return u'B';
    }
    return u'S';
}

} // namespace FieldValue
