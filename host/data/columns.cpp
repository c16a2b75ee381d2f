/*
 * Builds typed columns from variant values whose types may differ from row to row. The values
 * decide first: a column starts empty and its kind only ever widens, from Boolean to Integer to
 * Float to Text, with the rows already stored converted along. The declared types come in at the
 * end, when finish() settles what the values left open and hands the columns over. The reader
 * holds no columns after that, so each append() has to come before finish().
 */
#include "data/columns.h"

#include <limits>

namespace Columns {

// Bool is not counted as an integer here; declaredFieldType() and append() each handle it on its
// own.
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

namespace {

// A type that is neither a number nor a Boolean, a date for instance, counts as String.
FieldType declaredFieldType(int declared)
{
    if (isIntegerType(declared))
        return FieldType::Integer;
    if (isFloatType(declared))
        return FieldType::Float;
    if (declared == QMetaType::Bool)
        return FieldType::Boolean;
    return FieldType::String;
}

} // namespace

Reader::Reader(const QList<int> &declaredTypes)
{
    m_columns.resize(size_t(declaredTypes.size()));
    for (qsizetype i = 0; i < declaredTypes.size(); ++i)
        m_columns[size_t(i)].declared = declaredTypes[i];
}

// Gives the column its type and replays the nulls counted while it had none, so rows stay aligned:
// NULL, NULL, 5 makes two nulls here, and the caller then appends 5 as the third row.
void Reader::start(Column &c, FieldType type, Kind kind)
{
    c.kind = kind;
    c.values = DataColumn(type);
    for (qsizetype i = 0; i < c.leadingNulls; ++i)
        c.values.appendNull();
}

// Adds one row to one column. On false, *error holds the reason and the column is as it was, since
// both refusals come before any change to it. column is not range-checked, and error must not be
// null.
bool Reader::append(int column, const QVariant &v, QString *error)
{
    Column &c = m_columns[size_t(column)];
    // A null says nothing about the type, so an empty column only counts it until start() can
    // store it.
    if (!v.isValid() || v.isNull()) {
        if (c.kind == Kind::Empty)
            ++c.leadingNulls;
        else
            c.values.appendNull();
        return true;
    }
    const int t = v.typeId();
    // The usual case first: a value of the type the column already holds.
    switch (t) {
    case QMetaType::QString:
        if (c.kind == Kind::Text) {
            // The cast without conversion is valid only because typeId() matched this exact type.
            c.values.appendText(*static_cast<const QString *>(v.constData()));
            return true;
        }
        break;
    case QMetaType::LongLong:
        if (c.kind == Kind::Integer) {
            const qint64 n = *static_cast<const qlonglong *>(v.constData());
            c.onlyZeroOne = c.onlyZeroOne && (n == 0 || n == 1);
            c.values.appendInteger(n);
            return true;
        }
        break;
    case QMetaType::Double:
        if (c.kind == Kind::Float) {
            c.values.appendFloat(*static_cast<const double *>(v.constData()));
            return true;
        }
        break;
    default:
        break;
    }
    if (isIntegerType(t)) {
        // Checked before toLongLong(), where 9223372036854775808 would no longer fit the signed
        // range.
        if ((t == QMetaType::ULongLong || t == QMetaType::ULong)
            && v.toULongLong() > qulonglong(std::numeric_limits<qint64>::max())) {
            *error = QStringLiteral("the value %1 does not fit a 64-bit integer").arg(v.toULongLong());
            return false;
        }
        const qint64 n = v.toLongLong();
        c.onlyZeroOne = c.onlyZeroOne && (n == 0 || n == 1);
        switch (c.kind) {
        case Kind::Empty: start(c, FieldType::Integer, Kind::Integer); break;
        case Kind::Boolean:
            c.values.convertTo(FieldType::Integer);
            c.kind = Kind::Integer;
            break;
        default: break;
        }
        // Switches on the kind anew, as the step above may have just changed it.
        switch (c.kind) {
        case Kind::Integer: c.values.appendInteger(n); break;
        case Kind::Float: c.values.appendFloat(double(n)); break;
        default: c.values.appendText(QString::number(n)); break;
        }
        return true;
    }
    if (isFloatType(t)) {
        const double d = v.toDouble();
        if (c.kind == Kind::Empty) {
            start(c, FieldType::Float, Kind::Float);
        } else if (c.kind == Kind::Integer || c.kind == Kind::Boolean) {
            c.values.convertTo(FieldType::Float);
            c.kind = Kind::Float;
        }
        if (c.kind == Kind::Float)
            c.values.appendFloat(d);
        else
            c.values.appendText(DataColumn::floatText(d));
        return true;
    }
    if (t == QMetaType::Bool) {
        const bool b = v.toBool();
        if (c.kind == Kind::Empty)
            start(c, FieldType::Boolean, Kind::Boolean);
        switch (c.kind) {
        case Kind::Boolean:
        // A Boolean column takes its values through appendInteger() as well, as 1 and 0.
        case Kind::Integer: c.values.appendInteger(b ? 1 : 0); break;
        case Kind::Float: c.values.appendFloat(b ? 1.0 : 0.0); break;
        default: c.values.appendText(b ? QStringLiteral("True") : QStringLiteral("False")); break;
        }
        return true;
    }
    if (t != QMetaType::QString && !v.canConvert<QString>()) {
        *error = QStringLiteral("a value of type %1 has no text form").arg(QString::fromLatin1(v.typeName()));
        return false;
    }
    if (c.kind == Kind::Empty) {
        start(c, FieldType::String, Kind::Text);
    } else if (c.kind != Kind::Text) {
        // There is no way back from text: after 5 and "x", a later 7 is stored as the text "7".
        c.values.convertTo(FieldType::String);
        c.kind = Kind::Text;
    }
    if (t == QMetaType::QString)
        c.values.appendText(*static_cast<const QString *>(v.constData()));
    else
        c.values.appendText(v.toString());
    return true;
}

std::vector<DataColumn> Reader::finish()
{
    std::vector<DataColumn> out;
    out.reserve(m_columns.size());
    for (Column &c : m_columns) {
        const FieldType declared = declaredFieldType(c.declared);
        switch (c.kind) {
        case Kind::Empty:
            // Only nulls came, so the declared type decides, and start() writes out the counted
            // nulls.
            start(c, declared, Kind::Empty);
            break;
        case Kind::Integer:
            // Whole numbers in a column declared Float become Float. One declared Boolean turns
            // Boolean only if no integer other than 0 and 1 came: 0, 1, 1 does, 0, 1, 2 stays
            // Integer.
            if (declared == FieldType::Float)
                c.values.convertTo(FieldType::Float);
            else if (declared == FieldType::Boolean && c.onlyZeroOne)
                c.values.convertTo(FieldType::Boolean);
            break;
        case Kind::Boolean:
            if (declared == FieldType::Float)
                c.values.convertTo(FieldType::Float);
            break;
        // Kept whatever was declared: 2.5 in a column declared as an integer leaves it Float.
        case Kind::Float:
        case Kind::Text:
            break;
        }
        out.push_back(std::move(c.values));
    }
    m_columns.clear();
    return out;
}

} // namespace Columns
