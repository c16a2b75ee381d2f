#include "data/csvwriter.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Csv {

namespace {

constexpr qsizetype chunk = 1 << 16;

void appendCell(QByteArray &out, QByteArrayView text)
{
    bool quote = false;
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(text.data(), text.size());
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// The text QString::number(d, 'g', QLocale::FloatingPointShortest) gives, as
// this file has always been written: the shortest digits that read back, in
// decimal form unless the exponent form is shorter, a zero without its sign.
void appendDouble(QByteArray &out, double d)
{
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "inf" : "-inf";
        return;
    }
    if (d == 0.0) {
        out += '0';
        return;
    }
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    const char *p = buffer;
    const char *end = result.ptr;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int n = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.')
            digits[n++] = *p;
    }
    const int exponent = std::atoi(p + 1);
    const int point = exponent + 1;   // digits before the decimal point
    const int decimalLength = point <= 0 ? 2 - point + n : (point >= n ? point : n + 1);
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int exponentLength = n + (n > 1 ? 1 : 0) + 2 + exponentDigits;
    if (negative)
        out += '-';
    if (decimalLength <= exponentLength) {
        if (point <= 0) {
            out += "0.";
            out.append(-point, '0');
            out.append(digits, n);
        } else if (point >= n) {
            out.append(digits, n);
            out.append(point - n, '0');
        } else {
            out.append(digits, point);
            out += '.';
            out.append(digits + point, n - point);
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, n - 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int e = std::abs(exponent);
    if (e < 10)
        out += '0';
    out += QByteArray::number(e);
}

void appendInteger(QByteArray &out, qint64 n)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, result.ptr - buffer);
}

void appendRaw(QByteArray &out, const DataColumn &column, int row)
{
    if (column.isNull(row))
        return;
    switch (column.type()) {
    case FieldType::String: {
        const QByteArrayView bytes = column.utf8At(row);
        // An unpaired surrogate is kept in a form that is no UTF-8; the file
        // gets the replacement Qt's own conversion gives.
        if (bytes.contains(QByteArrayView("\xED")))
            appendCell(out, column.textAt(row).toUtf8());
        else
            appendCell(out, bytes);
        break;
    }
    case FieldType::Integer: appendInteger(out, column.integerAt(row)); break;
    case FieldType::Float: appendDouble(out, column.floatAt(row)); break;
    case FieldType::Boolean: out += column.integerAt(row) ? "true" : "false"; break;
    }
}

bool flush(QIODevice *device, QByteArray &buffer, QString *error)
{
    if (buffer.isEmpty())
        return true;
    if (device->write(buffer) != buffer.size()) {
        *error = device->errorString();
        return false;
    }
    buffer.resize(0);   // keeps its capacity
    return true;
}

} // namespace

bool write(const DataSetModel &model, QIODevice *device, Values values, QString *error)
{
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    QByteArray buffer;
    buffer.reserve(chunk + 4096);

    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            buffer += ',';
        const int role = values == Values::Raw ? int(DataSetModel::FieldNameRole) : int(Qt::DisplayRole);
        appendCell(buffer, model.headerData(c, Qt::Horizontal, role).toString().toUtf8());
    }
    buffer += "\r\n";

    QList<const DataColumn *> stored;
    if (values == Values::Raw) {
        for (int c = 0; c < columns; ++c)
            stored.append(&model.dataSet()->column(model.field(c)->index()));
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                buffer += ',';
            if (values == Values::Raw)
                appendRaw(buffer, *stored[c], r);
            else
                appendCell(buffer, model.data(model.index(r, c), Qt::DisplayRole).toString().toUtf8());
        }
        buffer += "\r\n";
        if (buffer.size() >= chunk && !flush(device, buffer, error))
            return false;
    }
    return flush(device, buffer, error);
}

} // namespace Csv
