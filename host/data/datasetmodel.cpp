/*
 * Presents a data set as a table for Qt views and sorts it. The model caches its visible fields
 * and row count, and the data set's signals drive both: an append becomes a row insertion, while
 * wider changes rebuild the cache inside a model reset. Cell values are fetched from the data set
 * on demand, but the shape comes from the cache. The sorting proxy reads cells through
 * RawValueRole and compares them by type, with texts ordered by the user's language.
 */
#include "data/datasetmodel.h"

#include <QDateTime>

#include "core/messages.h"
#include "data/dataset.h"

namespace {

bool isNumeric(const TField *f)
{
    return f->dataType() == FieldType::Integer || f->dataType() == FieldType::Float;
}

} // namespace

DataSetModel::DataSetModel(TurADODataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    if (dataSet) {
        // The data set signals after it changed; the model keeps the shape
        // views last saw until it has told them, so the two never disagree.
        connect(dataSet, &TurADODataSet::rowsReset, this, &DataSetModel::reset);
        connect(dataSet, &TurADODataSet::rowAppended, this, &DataSetModel::rowAppended);
        // Qt clears a QPointer before destroyed() is emitted, so this reset finds no data set and
        // leaves the model empty.
        connect(dataSet, &QObject::destroyed, this, &DataSetModel::reset);
    }
    rebuild();
}

DataSetModel::~DataSetModel() = default;

// Has to run inside a model reset, except in the constructor, where no view is attached yet. Old
// connections are dropped first, or each rebuild would add one more fieldChanged() call per
// change.
void DataSetModel::rebuild()
{
    for (const auto &c : std::as_const(m_fieldConnections))
        disconnect(c);
    m_fieldConnections.clear();
    m_columns.clear();
    m_rows = 0;
    if (!m_dataSet)
        return;
    m_rows = m_dataSet->recordCount();
    for (TField *f : m_dataSet->fields()) {
        if (f->visible())
            m_columns.append(f);
        // Hidden fields are watched too, since a change may make one visible.
        m_fieldConnections.append(connect(f, &TField::changed, this, [this, f] { fieldChanged(f); }));
    }
}

void DataSetModel::reset()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

void DataSetModel::rowAppended(int row)
{
    // With 5 cached rows, row 5 is the next one and is inserted alone; any other number means the
    // cache is out of step, so everything is read again.
    if (row != m_rows) {
        reset();
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    m_rows = row + 1;
    endInsertRows();
}

void DataSetModel::fieldChanged(TField *f)
{
    const int column = int(m_columns.indexOf(f));
    // A field is in m_columns only if it was visible at the last rebuild, so a difference here
    // means that a column appears or goes.
    if (f->visible() != (column >= 0)) {
        reset();   // the set of columns changed
        return;
    }
    if (column < 0)
        return;
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (m_rows > 0)
        emit dataChanged(index(0, column), index(m_rows - 1, column), {Qt::DisplayRole});
}

TField *DataSetModel::field(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : nullptr;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_dataSet || !index.isValid() || index.row() >= m_rows)
        return QVariant();
    const TField *f = field(index.column());
    if (!f)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return f->displayText(index.row());
    // The value is looked up by the field's own index, not the view's column: with the second of
    // three fields hidden, the third is column 1 but index 2.
    case Qt::EditRole:
    case RawValueRole:
        // A masked figure is not handed out in any role.
        return f->isMasked() ? QVariant(f->maskText()) : m_dataSet->value(index.row(), f->index());
    case Qt::TextAlignmentRole:
        return int((isNumeric(f) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range have no field and get the base class's answer.
    const TField *f = orientation == Qt::Horizontal ? field(section) : nullptr;
    if (!f)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return f->displayLabel().isEmpty() ? f->fieldName() : f->displayLabel();
    case FieldNameRole:
        return f->fieldName();
    case DisplayWidthRole:
        return f->displayWidth();
    default:
        return QVariant();
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

DataSetSortModel::DataSetSortModel(QObject *parent) : QSortFilterProxyModel(parent), m_collator(collationLocale())
{
    setSortRole(DataSetModel::RawValueRole);
    m_collator.setNumericMode(true);
}

QLocale DataSetSortModel::collationLocale()
{
    return MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese
               ? QLocale(QLocale::Chinese, QLocale::China)
               : QLocale(QLocale::English, QLocale::UnitedStates);
}

void DataSetSortModel::sort(int column, Qt::SortOrder order)
{
    const QLocale locale = collationLocale();
    if (m_collator.locale() != locale) {
        // A new collator starts without numeric mode, so it is set again; it makes "item2" sort
        // before "item10".
        m_collator = QCollator(locale);
        m_collator.setNumericMode(true);
    }
    QSortFilterProxyModel::sort(column, order);
}

bool DataSetSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant l = left.data(sortRole());
    const QVariant r = right.data(sortRole());
    // Character codes put 丁 before 余 before 史 before 王 ...; Qt's own
    // order (numbers, NULL last) stays for everything but two texts. It is
    // written out here rather than asked of the base class, which would
    // fetch both values again for every comparison.
    if (l.typeId() == QMetaType::QString && r.typeId() == QMetaType::QString)
        return m_collator.compare(l.toString(), r.toString()) < 0;
    // Of two NULLs neither is less, so they count as equal; a lone NULL is the greater one.
    if (!l.isValid())
        return false;
    if (!r.isValid())
        return true;
    switch (l.typeId()) {
    case QMetaType::Int:
        return l.toInt() < r.toInt();
    case QMetaType::UInt:
        return l.toUInt() < r.toUInt();
    case QMetaType::LongLong:
        return l.toLongLong() < r.toLongLong();
    case QMetaType::ULongLong:
        return l.toULongLong() < r.toULongLong();
    case QMetaType::Float:
        return l.toFloat() < r.toFloat();
    case QMetaType::Double:
        return l.toDouble() < r.toDouble();
    case QMetaType::QChar:
        return l.toChar() < r.toChar();
    case QMetaType::QDate:
        return l.toDate() < r.toDate();
    case QMetaType::QTime:
        return l.toTime() < r.toTime();
    case QMetaType::QDateTime:
        return l.toDateTime() < r.toDateTime();
    // Booleans land here and compare as the texts "false" and "true", which puts false first.
    default:
        return l.toString().compare(r.toString(), sortCaseSensitivity()) < 0;
    }
}
