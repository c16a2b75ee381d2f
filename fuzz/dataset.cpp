// The data set's text form. The first byte picks the mode:
//   even  a data set built from the bytes is written and read back: the same
//         fields, types, sizes, rows and NULLs, and doubles with the same bits
//   odd   the rest is read as text: it loads or throws std::runtime_error,
//         and what loaded writes a text that loads to the same again.

#include "data/dataset.h"
#include "fuzzcheck.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

QString describe(const TurADODataSet &ds)
{
    return ds.SaveToString().left(2000);
}

bool sameValue(const QVariant &a, const QVariant &b, FieldType type)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    switch (type) {
    case FieldType::String: return a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString && a.toString() == b.toString();
    case FieldType::Integer: return a.toLongLong() == b.toLongLong();
    case FieldType::Boolean: return a.toBool() == b.toBool();
    case FieldType::Float: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // A NaN is kept as a NaN; its payload and sign are not part of the text.
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    }
    return false;
}

void checkSame(const TurADODataSet &a, const TurADODataSet &b, const char *what)
{
    const QString context = QString::fromLatin1(what) + QStringLiteral(":\n") + describe(a) + QStringLiteral("\n  against\n") + describe(b);
    FUZZ_CHECK(a.fields().size() == b.fields().size() && a.recordCount() == b.recordCount(), context);
    for (qsizetype f = 0; f < a.fields().size(); ++f) {
        const TField *x = a.fields()[f];
        const TField *y = b.fields()[f];
        FUZZ_CHECK(x->fieldName() == y->fieldName() && x->dataType() == y->dataType() && x->size() == y->size(), context);
    }
    for (int r = 0; r < a.recordCount(); ++r)
        for (qsizetype f = 0; f < a.fields().size(); ++f)
            FUZZ_CHECK(sameValue(a.value(r, int(f)), b.value(r, int(f)), a.fields()[f]->dataType()),
                       context + QStringLiteral("\n  row %1 field %2").arg(r).arg(f));
}

// Reads text into a fresh data set; only a runtime_error may refuse it.
bool load(TurADODataSet &ds, const QString &text)
{
    try {
        ds.LoadFromString(text);
        return true;
    } catch (const std::runtime_error &) {
        return false;
    } catch (const std::exception &e) {
        fuzzFail(__FILE__, __LINE__, "LoadFromString", QStringLiteral("threw %1 for %2").arg(QString::fromUtf8(e.what()), shown(text)));
    }
}

void buildAndRoundTrip(FuzzInput &in)
{
    QList<TurADODataSet::FieldDef> defs;
    const int fieldCount = in.byte() % 6;
    for (int f = 0; f < fieldCount; ++f) {
        TurADODataSet::FieldDef d;
        d.type = FieldType(in.byte() % 4);
        d.size = in.byte() % 3 == 0 ? 0 : int(in.byte());
        d.name = in.text();
        if (d.name.isEmpty())
            d.name = QStringLiteral("F%1").arg(f);
        for (const auto &other : defs)
            if (other.name.compare(d.name, Qt::CaseInsensitive) == 0)
                d.name += QString::number(f);
        defs.append(d);
    }
    QList<QVariantList> rows;
    const int rowCount = in.byte() % 8;
    for (int r = 0; r < rowCount; ++r) {
        QVariantList row;
        for (const auto &d : defs) {
            if (in.byte() % 5 == 0) {
                row.append(QVariant());
                continue;
            }
            switch (d.type) {
            case FieldType::String: row.append(in.text()); break;
            case FieldType::Integer: row.append(qlonglong(in.bits64())); break;
            case FieldType::Boolean: row.append(in.flag()); break;
            case FieldType::Float: {
                const uint64_t bits = in.bits64();
                double v;
                std::memcpy(&v, &bits, sizeof v);
                row.append(v);
                break;
            }
            }
        }
        rows.append(row);
    }

    TurADODataSet original;
    try {
        original.assign(defs, rows);
    } catch (const std::exception &e) {
        // Only names the set refuses (case-folded duplicates) are expected here.
        FUZZ_CHECK(dynamic_cast<const std::invalid_argument *>(&e), QString::fromUtf8(e.what()));
        return;
    }
    const QString text = original.SaveToString();
    TurADODataSet copy;
    FUZZ_CHECK(load(copy, text), QStringLiteral("its own text does not load:\n") + shown(text));
    checkSame(original, copy, "written and read back");
    FUZZ_CHECK(copy.SaveToString() == text, QStringLiteral("a second write differs"));
}

void readArbitrary(const QString &text)
{
    TurADODataSet first;
    if (!load(first, text))
        return;
    const QString saved = first.SaveToString();
    TurADODataSet second;
    FUZZ_CHECK(load(second, saved), QStringLiteral("%1 loaded, but its text %2 does not").arg(shown(text), shown(saved)));
    checkSame(first, second, "loaded, written and loaded again");
    FUZZ_CHECK(second.SaveToString() == saved, QStringLiteral("the text of %1 is not stable").arg(shown(text)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() & 1)
        readArbitrary(in.rest());
    else
        buildAndRoundTrip(in);
    return 0;
}
