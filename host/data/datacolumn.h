#pragma once

// Column storage of the data set: each field's values kept once, in its type's
// own form, column by column.

#include "core/reportfw_global.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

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
