/*
 * Keeps the display settings of one column and turns the data set's current row into typed values
 * and view text. The class stores no cell value: the typed reads go through value(), which asks
 * the data set for the cell at recNo() and this field's index, so moving the cursor changes what
 * they return. displayText() builds on these reads in a fixed order: mask, default text, hook. Its
 * row overload moves the cursor for the length of the call.
 */
#include "data/field.h"

#include "core/utils.h"
#include "data/dataset.h"
#include "data/fieldvalue.h"

#include <algorithm>
#include <cmath>

using FieldValue::int64Limit;
using FieldValue::toBoolean;
using FieldValue::toFloat;
using FieldValue::toInteger;

TField::TField(TurADODataSet *dataSet, const QString &name, FieldType type, int size, int index)
    : m_dataSet(dataSet), m_name(name), m_displayLabel(name), m_type(type), m_size(size), m_index(index)
{
    setObjectName(name);
}

void TField::setDisplayLabel(const QString &label)
{
    if (label == m_displayLabel)
        return;
    m_displayLabel = label;
    emit changed();
}

void TField::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit changed();
}

void TField::setDisplayWidth(int width)
{
    if (width == m_displayWidth)
        return;
    m_displayWidth = width;
    emit changed();
}

void TField::setSize(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    emit changed();
}

void TField::setPercent(bool percent)
{
    if (percent == m_percent)
        return;
    m_percent = percent;
    emit changed();
}

void TField::setDecimals(int decimals)
{
    // Negative counts collapse to -1 before the comparison, so setDecimals(-5) on a field still at
    // its default changes nothing and emits nothing.
    decimals = std::max(-1, decimals);
    if (decimals == m_decimals)
        return;
    m_decimals = decimals;
    emit changed();
}

QVariant TField::value() const
{
    return m_dataSet->value(m_dataSet->recNo(), m_index);
}

bool TField::isNull() const
{
    return FieldValue::isNull(value());
}

QString TField::asString() const
{
    const QVariant v = value();
    if (FieldValue::isNull(v))
        return QString();
    switch (m_type) {
    case FieldType::String: return v.toString();
    case FieldType::Integer: return QString::number(v.toLongLong());
    case FieldType::Float: {
        const double d = v.toDouble();
        // Fifteen significant digits: what a person reads, without the
        // binary noise of sums (0.1 + 0.2 shows as 0.3).
        return std::isfinite(d) ? QString::number(d, 'g', 15) : DataColumn::floatText(d);
    }
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

double TField::asFloat() const
{
    const QVariant v = value();
    if (FieldValue::isNull(v))
        return 0.0;
    return toFloat(v).value_or(0.0);
}

qint64 TField::asInteger() const
{
    const QVariant v = value();
    if (FieldValue::isNull(v))
        return 0;
    // Float fields round here because toInteger() refuses fractions: 2.5 gives 3, where
    // toInteger() would yield nothing and so 0.
    if (m_type == FieldType::Float) {
        const double d = v.toDouble();
        // Converting a double outside qint64's range is undefined, so NaN, infinities and
        // out-of-range values give 0 before rounding.
        if (!std::isfinite(d) || d < -int64Limit || d >= int64Limit)
            return 0;
        return qRound64(d);
    }
    return toInteger(v).value_or(0);
}

bool TField::asBoolean() const
{
    const QVariant v = value();
    if (FieldValue::isNull(v))
        return false;
    return toBoolean(v).value_or(false);
}

void TField::setOnGetText(GetTextHandler handler)
{
    // Handlers cannot be compared, and changed() is not emitted here. An empty handler removes the
    // hook.
    m_onGetText = std::move(handler);
}

void TField::setMaskText(const QString &mask)
{
    if (mask == m_maskText)
        return;
    m_maskText = mask;
    emit changed();
}

QString TField::displayText() const
{
    // Returns before the value is read or the hook runs, so neither can put the figure into the
    // text.
    if (!m_maskText.isEmpty())
        return m_maskText;
    QString text;
    if (m_type == FieldType::Float && m_decimals >= 0) {
        const QVariant v = value();
        if (!FieldValue::isNull(v))
            text = numberText(v.toDouble(), m_decimals);
    } else {
        text = asString();
    }
    // Runs for NULL too, with an empty text, so a hook can supply wording for missing values.
    if (m_onGetText)
        m_onGetText(const_cast<TField *>(this), text, true);
    return text;
}

QString TField::displayText(int row) const
{
    TurADODataSet *ds = m_dataSet;
    // A hook reads the current row, as it does for the data set's own
    // cursor; the cursor is put back even when the hook throws.
    struct Restore {
        TurADODataSet *ds;
        int row;
        ~Restore() { ds->m_current = row; }
    } restore{ds, ds->m_current};
    // A row out of range, or an inactive data set, becomes -1, no current row. Nested calls from a
    // hook unwind in reverse order, each restoring the cursor it found.
    ds->m_current = (ds->m_active && row >= 0 && row < ds->m_rowCount) ? row : -1;
    return displayText();
}
