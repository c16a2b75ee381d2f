#pragma once

// The item model over a data set that every view of rows reads: the lookup
// window, the rows window, the batch table, CSV export and the grid. So a
// value looks the same everywhere, cells show their field's display text
// (its number decimals and text hook); the stored value stays at hand for
// sorting and export.
//
// Columns are the visible fields in field order. Cells:
//   Qt::DisplayRole         TField::displayText(row)
//   Qt::EditRole, RawValueRole  the stored value (qlonglong, double, bool,
//                           QString; invalid for NULL); the mask text of a
//                           masked field (TField::setMaskText)
//   Qt::TextAlignmentRole   right for Integer and Float fields, else left
// Horizontal header:
//   Qt::DisplayRole         DisplayLabel, the field name when that is empty
//   FieldNameRole           the field name
//   DisplayWidthRole        DisplayWidth in characters (0: the view decides)

#include "core/reportfw_global.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QList>
#include <QPointer>
#include <QSortFilterProxyModel>

class TField;
class TurADODataSet;

class REPORTFW_EXPORT DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        RawValueRole = Qt::UserRole,
        FieldNameRole = Qt::UserRole + 1,
        DisplayWidthRole = Qt::UserRole + 2,
    };

    explicit DataSetModel(TurADODataSet *dataSet, QObject *parent = nullptr);
    ~DataSetModel() override;

    TurADODataSet *dataSet() const { return m_dataSet; }
    // The field shown in a column; null out of range.
    TField *field(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void rebuild();
    void reset();
    void rowAppended(int row);
    void fieldChanged(TField *field);

    QPointer<TurADODataSet> m_dataSet;
    QList<TField *> m_columns;   // the visible fields, as views last saw them
    int m_rows = 0;
    QList<QMetaObject::Connection> m_fieldConnections;
};

// Rows of a data set model sorted as a person reads them, by stored value
// (RawValueRole): numbers as numbers, texts by the collation of the user's
// language (pinyin order under Chinese, digits within a text by their
// value), NULL last. Views that let a header click sort use it.
class REPORTFW_EXPORT DataSetSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DataSetSortModel(QObject *parent = nullptr);
    // Takes the user's language as it is now, then sorts.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The locale whose collation texts follow: China's for Chinese.
    static QLocale collationLocale();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QCollator m_collator;
};
