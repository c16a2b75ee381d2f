#pragma once

// The in-memory data set the report module and the framework share: named,
// typed fields (data/field.h), rows of values and a cursor over them. Views
// read it through DataSetModel (data/datasetmodel.h), which listens to
// rowsReset() and rowAppended().
//
// Values are kept column by column, each stored once in its field type's own
// form (DataColumn, data/datacolumn.h); value() hands one out as a QVariant.
//
// Row numbers are 0-based everywhere (value(), moveTo(), recNo(),
// rowAppended()). A NULL value is an invalid QVariant.
//
// SaveToString / LoadFromString write and read the text form that
// data/datasettext.h describes.

#include "core/reportfw_global.h"
#include "data/datacolumn.h"
#include "data/field.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class REPORTFW_EXPORT TurADODataSet : public QObject
{
    Q_OBJECT

public:
    struct FieldDef {
        QString name;
        FieldType type = FieldType::String;
        int size = 0;
    };

    explicit TurADODataSet(QObject *parent = nullptr);
    ~TurADODataSet() override;

    // Field definitions. Names are unique, compared case-insensitively.
    // They can change only while the data set holds no rows (std::logic_error);
    // an empty or duplicate name throws std::invalid_argument.
    TField *addField(const QString &name, FieldType type, int size = 0);
    // Throws std::invalid_argument for an empty or duplicate name.
    static void checkFieldNames(const QList<FieldDef> &fields);
    // The mask text (TField::setMaskText) of each field, now and of every
    // field a load brings; for a data set whose fields come from elsewhere
    // (a module's own statement).
    using MaskRule = std::function<QString(const TField *field)>;
    void setMaskRule(MaskRule rule);
    void applyMaskRule();
    QList<TField *> fields() const;
    TField *findField(const QString &name) const;
    TField *fieldByName(const QString &name) const;

    void open();
    void close();   // discards the rows, keeps the fields
    bool active() const { return m_active; }

    int recordCount() const { return m_rowCount; }
    bool isEmpty() const { return m_rowCount == 0; }
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const { return m_current; }   // -1 when there is no current row
    bool moveTo(int row);

    // Appends a row to an open data set and makes it current. Each value is
    // converted to its field's type; NULL stays NULL. A wrong number of values
    // or a value that does not convert throws std::runtime_error and adds
    // nothing; appending to a closed data set throws std::logic_error.
    void appendRecord(const QVariantList &values);
    QVariant value(int row, int column) const;
    // The values of a field, for readers that go through every row.
    const DataColumn &column(int index) const { return m_columns.at(size_t(index)); }
    // Every field's values, taken out to be handed on (to assign()) without a
    // second copy; the fields stay, with no rows.
    std::vector<DataColumn> takeColumns();
    void clearRows();

    // Replaces fields and rows in one step and leaves the data set open at its
    // first row; throws like addField()/appendRecord() and then changes nothing.
    // A field whose name (ignoring case) is among the new ones stays the same
    // object, with its display settings and text hook; the others are deleted.
    void assign(const QList<FieldDef> &fields, const QList<QVariantList> &rows);
    // The same with values already stored by column: one column per field,
    // of the field's type, each holding rowCount values (std::invalid_argument
    // otherwise). The columns are taken over, not copied.
    void assign(const QList<FieldDef> &fields, std::vector<DataColumn> columns, int rowCount);

    // Replaces fields and rows (as assign()), open or closed before; leaves
    // it open. Malformed text throws std::runtime_error and changes nothing.
    void LoadFromString(const QString &text);
    QString SaveToString() const;

signals:
    // The rows, the fields or the state changed as a whole: views reset.
    void rowsReset();
    void rowAppended(int row);

private:
    friend class TField;
    QVariantList convertRow(const QList<FieldDef> &defs, const QVariantList &values) const;
    void adoptFields(const QList<FieldDef> &fields);
    void resetCursor();

    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<DataColumn> m_columns;   // one per field
    MaskRule m_maskRule;
    int m_rowCount = 0;
    bool m_active = false;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
};
