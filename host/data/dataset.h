#pragma once

// The in-memory data set the report module and the framework share: named,
// typed fields, rows of values and a cursor over them. Views read it through
// DataSetModel (data/datasetmodel.h), which listens to rowsReset() and
// rowAppended().
//
// Values are kept column by column, each stored once in its field type's own
// form (DataColumn); value() hands one out as a QVariant.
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

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

class TurADODataSet;

enum class FieldType { String, Integer, Float, Boolean };

// A growable array of plain values (numbers, bytes). It grows by realloc, so
// a large column never holds an old and a new copy of its buffer at once, as
// std::vector does while it moves into a bigger block.
template <typename T>
class PodArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodArray() = default;
    PodArray(const PodArray &other) { *this = other; }
    PodArray(PodArray &&other) noexcept { swap(other); }
    PodArray &operator=(const PodArray &other)
    {
        if (this != &other) {
            clear();
            append(other.m_data, other.m_size);
        }
        return *this;
    }
    PodArray &operator=(PodArray &&other) noexcept
    {
        PodArray(std::move(other)).swap(*this);
        return *this;
    }
    ~PodArray() { std::free(m_data); }

    qsizetype size() const { return m_size; }
    const T *data() const { return m_data; }
    const T &operator[](qsizetype i) const { return m_data[i]; }
    T &operator[](qsizetype i) { return m_data[i]; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }

    void append(T v)
    {
        if (m_size == m_capacity)
            grow(1);
        m_data[m_size++] = v;
    }
    void append(const T *values, qsizetype n)
    {
        if (n > 0) {
            std::memcpy(room(n), values, size_t(n) * sizeof(T));
            m_size += n;
        }
    }
    // Space for n more values past the end; commit() the ones written.
    T *room(qsizetype n)
    {
        if (m_capacity - m_size < n)
            grow(n);
        return m_data + m_size;
    }
    void commit(qsizetype n) { m_size += n; }
    void resize(qsizetype n)   // new values are zero
    {
        if (n > m_size) {
            std::memset(room(n - m_size), 0, size_t(n - m_size) * sizeof(T));
        }
        m_size = n;
    }
    void reserve(qsizetype n)
    {
        if (n > m_capacity)
            grow(n - m_size);
    }
    void clear()
    {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }
    void swap(PodArray &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void grow(qsizetype more)
    {
        const qsizetype wanted = std::max(m_size + more, m_capacity + m_capacity / 2 + 16);
        T *p = static_cast<T *>(std::realloc(m_data, size_t(wanted) * sizeof(T)));
        if (!p)
            throw std::bad_alloc();
        m_data = p;
        m_capacity = wanted;
    }

    T *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

// One column's values in its type's own form: 64-bit integers for Integer and
// Boolean (0 or 1), doubles for Float, UTF-8 text for String, and a bit per
// row for NULL. A row index out of range is a programming error.
class REPORTFW_EXPORT DataColumn
{
public:
    explicit DataColumn(FieldType type = FieldType::String);

    FieldType type() const { return m_type; }
    qsizetype size() const { return m_size; }
    bool isNull(qsizetype row) const
    {
        const qsizetype word = row >> 6;
        return word < m_nulls.size() && (m_nulls[word] >> (row & 63)) & 1;
    }
    // The stored value of a non-NULL row; 0, 0.0 or an empty text for NULL.
    qint64 integerAt(qsizetype row) const { return m_integers[row]; }   // Integer, Boolean
    double floatAt(qsizetype row) const { return m_floats[row]; }       // Float
    // String: the text's bytes, UTF-8; an unpaired surrogate (which no
    // database delivers) keeps its own three-byte form so nothing is lost.
    QByteArrayView utf8At(qsizetype row) const
    {
        const qint64 begin = row == 0 ? 0 : m_textEnds[row - 1];
        return QByteArrayView(m_text.data() + begin, m_textEnds[row] - begin);
    }
    QString textAt(qsizetype row) const;   // String
    // NULL as an invalid QVariant, else qlonglong, double, bool or QString.
    QVariant value(qsizetype row) const;

    void appendNull();
    void appendInteger(qint64 v)   // Integer; Boolean stores v != 0
    {
        m_integers.append(m_type == FieldType::Boolean ? qint64(v != 0) : v);
        ++m_size;
    }
    void appendFloat(double v)
    {
        m_floats.append(v);
        ++m_size;
    }
    void appendText(QStringView text);
    // Changes the type and converts what is stored: Integer <-> Boolean,
    // Integer or Boolean -> Float, any type -> String (as a String field
    // converts values). Any other change throws std::logic_error.
    void convertTo(FieldType type);
    void clear();

    // A double as String fields and the text form write it: the shortest
    // text that reads back to the same bits ("-0", "inf", "nan" included).
    static QString floatText(double d);

private:
    FieldType m_type;
    qsizetype m_size = 0;
    PodArray<qint64> m_integers;
    PodArray<double> m_floats;
    PodArray<char> m_text;
    PodArray<qint64> m_textEnds;
    PodArray<quint64> m_nulls;   // words past the end hold no NULL
};

class REPORTFW_EXPORT TField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName)
    Q_PROPERTY(QString DisplayLabel READ displayLabel WRITE setDisplayLabel NOTIFY changed)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible NOTIFY changed)
    Q_PROPERTY(int DisplayWidth READ displayWidth WRITE setDisplayWidth NOTIFY changed)
    Q_PROPERTY(int Size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(int Decimals READ decimals WRITE setDecimals NOTIFY changed)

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
    // Decimals of a Float field's display text, digits grouped; -1 (the
    // default) shows the value as asString() does. Integers show plain.
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals);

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
    // A figure the signed-in user may not see (a cost without the cost
    // right): when set, every view of the field shows this text in place of
    // the value, whatever its hook says, and no output holds the value (the
    // CSV of stored values, a workbook, a chart). Empty: shown.
    void setMaskText(const QString &mask);
    QString maskText() const { return m_maskText; }
    bool isMasked() const { return !m_maskText.isEmpty(); }
    // The text a view shows for the current row: the default text (by
    // Decimals for a Float field, else asString()) passed through the hook
    // when one is set.
    QString displayText() const;
    // The same for a given row: the hook sees that row as the current one,
    // and the cursor is back where it was afterwards.
    QString displayText(int row) const;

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
    int m_decimals = -1;
    bool m_visible = true;
    GetTextHandler m_onGetText;
    QString m_maskText;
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
