/*
 * Keeps typed rows in memory, one column per field, with a cursor over them. Row values pass
 * through convertRow() before they are stored, while ready-made columns have their types and
 * lengths checked instead; both happen before any member changes, so rejected input leaves fields
 * and rows as they were. m_fields, m_columns and m_rowCount have to stay in step, and signals go
 * out only once they do. Rows can be appended only after open() or a load.
 */
#include "data/dataset.h"

#include "data/datasettext.h"
#include "data/fieldvalue.h"

#include <QSet>

#include <stdexcept>

TurADODataSet::TurADODataSet(QObject *parent)
    : QObject(parent)
{
}

TurADODataSet::~TurADODataSet() = default;

// Names are compared case-folded, matching the lookups that ignore case: "Name" followed by "NAME"
// yields the key "name" twice and throws. It only reads its argument, so callers run it before
// they change anything.
void TurADODataSet::checkFieldNames(const QList<TurADODataSet::FieldDef> &defs)
{
    QSet<QString> seen;
    for (const auto &d : defs) {
        if (d.name.isEmpty())
            throw std::invalid_argument("a data set field needs a name");
        const QString key = d.name.toCaseFolded();
        if (seen.contains(key))
            throw std::invalid_argument(QStringLiteral("duplicate data set field name '%1'").arg(d.name).toStdString());
        seen.insert(key);
    }
}

TField *TurADODataSet::addField(const QString &name, FieldType type, int size)
{
    // A new column starts empty, so adding one beside columns that hold rows would break the rule
    // that each column has m_rowCount values. An open data set without rows may still gain fields.
    if (m_rowCount > 0)
        throw std::logic_error("data set fields can change only while it holds no rows");
    QList<FieldDef> defs;
    for (const auto &f : m_fields)
        defs.append({f->fieldName(), f->dataType(), f->size()});
    defs.append({name, type, size});
    checkFieldNames(defs);
    m_fields.push_back(std::unique_ptr<TField>(new TField(this, name, type, size, int(m_fields.size()))));
    m_columns.emplace_back(type);
    if (m_maskRule)
        m_fields.back()->setMaskText(m_maskRule(m_fields.back().get()));
    emit rowsReset();
    return m_fields.back().get();
}

void TurADODataSet::setMaskRule(MaskRule rule)
{
    m_maskRule = std::move(rule);
    applyMaskRule();
}

void TurADODataSet::applyMaskRule()
{
    if (!m_maskRule)
        return;
    for (const auto &f : m_fields)
        f->setMaskText(m_maskRule(f.get()));
}

QList<TField *> TurADODataSet::fields() const
{
    QList<TField *> list;
    list.reserve(qsizetype(m_fields.size()));
    for (const auto &f : m_fields)
        list.append(f.get());
    return list;
}

TField *TurADODataSet::findField(const QString &name) const
{
    for (const auto &f : m_fields) {
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

TField *TurADODataSet::fieldByName(const QString &name) const
{
    if (TField *f = findField(name))
        return f;
    QString where = objectName().isEmpty() ? QString() : QStringLiteral(" of '%1'").arg(objectName());
    throw std::runtime_error(QStringLiteral("data set%1 has no field '%2'").arg(where, name).toStdString());
}

void TurADODataSet::open()
{
    if (m_active)
        return;
    m_active = true;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::close()
{
    if (!m_active && m_rowCount == 0)
        return;
    m_active = false;
    for (DataColumn &c : m_columns)
        c.clear();
    m_rowCount = 0;
    resetCursor();
    emit rowsReset();
}

// With rows the cursor lands on row 0, bof set and eof clear; closed or empty it is -1 with both
// set. Callers update m_active and m_rowCount first, since these decide the result.
void TurADODataSet::resetCursor()
{
    m_current = (m_active && m_rowCount > 0) ? 0 : -1;
    m_bof = true;
    m_eof = m_current < 0;
}

void TurADODataSet::first()
{
    resetCursor();
}

void TurADODataSet::last()
{
    if (!m_active || m_rowCount == 0) {
        resetCursor();
        return;
    }
    m_current = m_rowCount - 1;
    // eof is set while the last row is still current, so a loop that tests eof() after last() ends
    // at once.
    m_eof = true;
    m_bof = false;
}

// On the last row the cursor stays and only eof is raised. With 3 rows, the third call from row 0
// leaves m_current at 2 and sets eof, so a loop from first() until eof() sees each row once.
void TurADODataSet::next()
{
    if (m_current < 0)
        return;
    if (m_current < m_rowCount - 1) {
        ++m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void TurADODataSet::prior()
{
    if (m_current < 0)
        return;
    if (m_current > 0) {
        --m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

bool TurADODataSet::moveTo(int row)
{
    if (!m_active || row < 0 || row >= m_rowCount)
        return false;
    m_current = row;
    // Both flags go down even when the target is the first or last row; a step past that edge
    // raises them again.
    m_bof = false;
    m_eof = false;
    return true;
}

// Builds a converted copy and touches no member, so a throw halfway cannot leave columns of
// unequal length. NULLs skip the conversion whatever the field type.
QVariantList TurADODataSet::convertRow(const QList<FieldDef> &defs, const QVariantList &values) const
{
    if (values.size() != defs.size()) {
        throw std::runtime_error(QStringLiteral("a data set row needs %1 values, got %2")
                                     .arg(defs.size())
                                     .arg(values.size())
                                     .toStdString());
    }
    QVariantList row;
    row.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        if (FieldValue::isNull(v)) {
            row.append(QVariant());
            continue;
        }
        std::optional<QVariant> converted = FieldValue::convertTo(v, defs[i].type);
        if (!converted) {
            throw std::runtime_error(QStringLiteral("value '%1' does not fit field '%2' (%3)")
                                         .arg(v.toString(), defs[i].name, FieldValue::typeLetter(defs[i].type))
                                         .toStdString());
        }
        row.append(*converted);
    }
    return row;
}

void TurADODataSet::appendRecord(const QVariantList &values)
{
    if (!m_active)
        throw std::logic_error("cannot append a row to a closed data set");
    if (m_rowCount == std::numeric_limits<int>::max())
        throw std::runtime_error("a data set holds at most 2147483647 rows");
    QList<FieldDef> defs;
    for (const auto &f : m_fields)
        defs.append({f->fieldName(), f->dataType(), f->size()});
    const QVariantList row = convertRow(defs, values);
    for (qsizetype c = 0; c < row.size(); ++c)
        FieldValue::append(m_columns[size_t(c)], row[c]);
    // The new row's number is the count before the increment: with 3 rows, m_current becomes 3 and
    // m_rowCount 4. The signal comes last so that listeners can already read the row.
    m_current = m_rowCount++;
    m_bof = false;
    m_eof = false;
    emit rowAppended(m_current);
}

QVariant TurADODataSet::value(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= int(m_columns.size()))
        return QVariant();
    return m_columns[size_t(column)].value(row);
}

std::vector<DataColumn> TurADODataSet::takeColumns()
{
    std::vector<DataColumn> taken;
    taken.reserve(m_columns.size());
    for (DataColumn &c : m_columns) {
        // The type is read before the move, because a moved-from column cannot be relied on to
        // keep it. The fresh empty column keeps m_columns matched to the fields.
        const FieldType type = c.type();
        taken.push_back(std::move(c));
        c = DataColumn(type);
    }
    m_rowCount = 0;
    resetCursor();
    emit rowsReset();
    return taken;
}

void TurADODataSet::clearRows()
{
    for (DataColumn &c : m_columns)
        c.clear();
    m_rowCount = 0;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::assign(const QList<FieldDef> &fields, const QList<QVariantList> &rows)
{
    checkFieldNames(fields);
    if (rows.size() > std::numeric_limits<int>::max())
        throw std::runtime_error("a data set holds at most 2147483647 rows");
    // Rows are converted into local columns first, so a bad value in the last row throws while the
    // current contents are untouched.
    std::vector<DataColumn> columns;
    columns.reserve(size_t(fields.size()));
    for (const FieldDef &d : fields)
        columns.emplace_back(d.type);
    for (const QVariantList &r : rows) {
        const QVariantList converted = convertRow(fields, r);
        for (qsizetype c = 0; c < converted.size(); ++c)
            FieldValue::append(columns[size_t(c)], converted[c]);
    }
    assign(fields, std::move(columns), int(rows.size()));
}

void TurADODataSet::assign(const QList<FieldDef> &fields, std::vector<DataColumn> columns, int rowCount)
{
    checkFieldNames(fields);
    if (columns.size() != size_t(fields.size()))
        throw std::invalid_argument("a data set needs one column per field");
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].type() != fields[qsizetype(c)].type || columns[c].size() != rowCount)
            throw std::invalid_argument(QStringLiteral("column %1 does not match its field '%2'")
                                            .arg(c + 1)
                                            .arg(fields[qsizetype(c)].name)
                                            .toStdString());
    }
    adoptFields(fields);
    m_columns = std::move(columns);
    // Without fields the loop above checks nothing, so a negative rowCount could get this far and
    // becomes 0. A positive one is kept, giving rows without values.
    m_rowCount = std::max(0, rowCount);
    m_active = true;
    resetCursor();
    emit rowsReset();
}

void TurADODataSet::adoptFields(const QList<FieldDef> &fields)
{
    // A field that comes back under the same name keeps its object, so
    // pointers, display settings and text hooks survive a reload.
    std::vector<std::unique_ptr<TField>> old = std::move(m_fields);
    std::vector<std::unique_ptr<TField>> newFields;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef &d = fields[i];
        // Entries already moved to newFields are null in old, hence the test on f before its name
        // is read.
        auto same = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<TField> &f) {
            return f && f->m_name.compare(d.name, Qt::CaseInsensitive) == 0;
        });
        if (same == old.end()) {
            newFields.push_back(std::unique_ptr<TField>(new TField(this, d.name, d.type, d.size, int(i))));
            continue;
        }
        std::unique_ptr<TField> f = std::move(*same);
        // A label equal to the old name follows the new spelling, as when "qty" becomes "Qty"; a
        // label set to other text stays.
        if (f->m_displayLabel == f->m_name)
            f->m_displayLabel = d.name;
        f->m_name = d.name;
        f->setObjectName(d.name);
        f->m_type = d.type;
        f->m_size = d.size;
        f->m_index = int(i);
        newFields.push_back(std::move(f));
    }
    m_fields = std::move(newFields);
    // Runs after the swap because it walks m_fields, which now includes the new fields. Those left
    // in old are deleted when this method returns, before assign() emits rowsReset().
    applyMaskRule();
}

QString TurADODataSet::SaveToString() const
{
    return DataSetText::save(*this);
}

void TurADODataSet::LoadFromString(const QString &text)
{
    DataSetText::load(*this, text);
}
