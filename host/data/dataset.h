#pragma once

// The in-memory data set the report module and the framework share: named,
// typed fields, rows of values and a cursor over them. Views adapt it through
// a Qt item model that listens to rowsReset() and rowAppended().
//
// Row numbers are 0-based everywhere (value(), moveTo(), recNo(),
// rowAppended()). A NULL value is an invalid QVariant.
//
// Text form (SaveToString / LoadFromString), UTF-8 text made of lines that
// each end in "\n" (a "\r" before it is tolerated on reading):
//
//   REPORTFW-DATASET 1                      format name and version
//   NAME:T[SIZE] <TAB> NAME:T[SIZE] ...     one entry per field
//   value <TAB> value ...                   one line per row
//
// T is the type letter: S string, I integer, F float, B boolean; SIZE the
// optional decimal field size. The name ends at the last ':' of its entry.
// A row has exactly one value per field; with no fields there are no values
// and each row is an empty line. Names and string values are escaped:
//   "\\" backslash   "\t" tab   "\n" newline   "\r" carriage return
// and a value that is exactly "\N" is NULL (the empty string stays empty).
// Integers are decimal, booleans "1" or "0", floats the shortest text that
// reads back to the same bits ("inf", "-inf", "nan" included).
//
// Example, fields CODE (string, size 10) and TOTAL (float), two rows, the
// second with an empty code and a NULL total:
//   REPORTFW-DATASET 1
//   CODE:S10<TAB>TOTAL:F
//   S001<TAB>1250.5
//   <TAB>\N

#include "core/reportfw_global.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TurADODataSet;

enum class FieldType { String, Integer, Float, Boolean };

class REPORTFW_EXPORT TField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName)
    Q_PROPERTY(QString DisplayLabel READ displayLabel WRITE setDisplayLabel NOTIFY changed)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible NOTIFY changed)
    Q_PROPERTY(int DisplayWidth READ displayWidth WRITE setDisplayWidth NOTIFY changed)
    Q_PROPERTY(int Size READ size WRITE setSize NOTIFY changed)

public:
    // sender, the text to show (preset to the default text), whether it is
    // for display (true) or for editing.
    using GetTextHandler = std::function<void(TField *sender, QString &text, bool displayText)>;

    QString fieldName() const { return m_name; }
    QString displayLabel() const { return m_displayLabel; }
    void setDisplayLabel(const QString &label);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    int displayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int width);
    int size() const { return m_size; }
    void setSize(int size);

    FieldType dataType() const { return m_type; }
    int index() const { return m_index; }
    TurADODataSet *dataSet() const { return m_dataSet; }

    // The value in the data set's current row; invalid when NULL or when
    // there is no current row.
    QVariant value() const;
    bool isNull() const;
    // Conversions of the current value; NULL gives "", 0 or false.
    QString asString() const;
    double asFloat() const;
    qint64 asInteger() const;
    bool asBoolean() const;

    void setOnGetText(GetTextHandler handler);
    // The hook's text when one is set, else asString().
    QString displayText() const;

signals:
    void changed();

private:
    friend class TurADODataSet;
    TField(TurADODataSet *dataSet, const QString &name, FieldType type, int size, int index);

    TurADODataSet *m_dataSet;
    QString m_name;
    QString m_displayLabel;
    FieldType m_type;
    int m_size;
    int m_index;
    int m_displayWidth = 0;
    bool m_visible = true;
    GetTextHandler m_onGetText;
};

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
    void clearFields();
    QList<TField *> fields() const;
    TField *findField(const QString &name) const;
    TField *fieldByName(const QString &name) const;

    void open();
    void close();   // discards the rows, keeps the fields
    bool active() const { return m_active; }

    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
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
    void clearRows();

    // Replaces fields and rows in one step and leaves the data set open at its
    // first row; throws like addField()/appendRecord() and then changes nothing.
    // A field whose name (ignoring case) is among the new ones stays the same
    // object, with its display settings and text hook; the others are deleted.
    void assign(const QList<FieldDef> &fields, const QList<QVariantList> &rows);

    // Replaces fields and rows (as assign()), open or closed before; leaves
    // it open. Malformed text throws std::runtime_error and changes nothing.
    void LoadFromString(const QString &text);
    QString SaveToString() const;

signals:
    // The rows, the fields or the state changed as a whole: views reset.
    void rowsReset();
    void rowAppended(int row);

private:
    QVariantList convertRow(const QList<FieldDef> &defs, const QVariantList &values) const;
    void resetCursor();

    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<QVariantList> m_rows;
    bool m_active = false;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
};
