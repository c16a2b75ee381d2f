/*
 * Exercises an in-memory data set with typed fields, the table model that presents it, and the CSV
 * writer that reads the model. The tests mostly follow one path: declare fields, open, append
 * rows, then read values back through a field, a cell, the saved text or the CSV bytes. That order
 * matters, since a closed set refuses rows and an open one holding rows refuses new fields. Values
 * are compared with a helper that is stricter than QVariant's own equality, and the model and CSV
 * tests share one fixture of three rows with a hidden column, NULLs and a text hook. The tests
 * keep no state between them.
 */
#include "data/csvwriter.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

// Lets QTest::addColumn and QFETCH carry a FieldType through the data tables, which store their
// cells by meta-type.
Q_DECLARE_METATYPE(FieldType)

namespace {

// Turns a type into text so that a failed QCOMPARE prints a readable name. There is no default
// case, so a compiler can warn when an enumerator is added; a value outside the enum gives an
// empty string.
QString typeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("String");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    }
    return QString();
}

// Same value, same type; doubles compared bit for bit.
bool sameValue(const QVariant &a, const QVariant &b, QString *why)
{
    // An invalid variant and a typed null both count as NULL. An empty string does not: in Qt 6,
    // QVariant(QString()) is not null, so the difference between empty text and NULL survives this
    // check.
    const bool nullA = !a.isValid() || a.isNull();
    const bool nullB = !b.isValid() || b.isNull();
    // Settles every case with a NULL before types are looked at, because an invalid variant has no
    // type to compare. Two NULLs match; NULL against 7 fails with "NULL vs 7".
    if (nullA || nullB) {
        if (nullA != nullB)
            *why = QStringLiteral("NULL vs %1").arg(nullA ? b.toString() : a.toString());
        return nullA == nullB;
    }
    // Must come before the value comparison: QVariant's operator== converts between numeric types,
    // so an integer 3 and a double 3.0 would otherwise pass as equal.
    if (a.typeId() != b.typeId()) {
        *why = QStringLiteral("type %1 vs %2").arg(a.typeName(), b.typeName());
        return false;
    }
    if (a.typeId() == QMetaType::Double) {
        // Comparing bits tells -0.0 from 0.0, which == treats as equal. NaNs are the exception:
        // two of them match whatever their payload bits, although == would call them different.
        const auto x = std::bit_cast<quint64>(a.toDouble());
        const auto y = std::bit_cast<quint64>(b.toDouble());
        if (x != y && !(std::isnan(a.toDouble()) && std::isnan(b.toDouble()))) {
            *why = QStringLiteral("%1 vs %2 (bits %3 vs %4)")
                       .arg(a.toDouble(), 0, 'g', 17)
                       .arg(b.toDouble(), 0, 'g', 17)
                       .arg(x, 16, 16, QLatin1Char('0'))
                       .arg(y, 16, 16, QLatin1Char('0'));
            return false;
        }
        return true;
    }
    if (a != b) {
        *why = QStringLiteral("'%1' vs '%2'").arg(a.toString(), b.toString());
        return false;
    }
    return true;
}

// Rows as a format leaves them: a labelled code, a hidden key, an integer, an
// amount in money style, a value with a text hook, a boolean.
std::unique_ptr<TurADODataSet> shownRows()
{
    // The fixture has six fields but five visible columns, so field indexes and model columns
    // differ from N onwards. Tests that append further rows must still pass six values, including
    // one for the hidden KEY.
    auto ds = std::make_unique<TurADODataSet>();
    ds->addField(QStringLiteral("CODE"), FieldType::String)->setDisplayLabel(QStringLiteral("业务员"));
    ds->addField(QStringLiteral("KEY"), FieldType::Integer)->setVisible(false);
    // An empty label, unlike one never set, checks that the header falls back to the field's name.
    ds->addField(QStringLiteral("N"), FieldType::Integer)->setDisplayLabel(QString());
    TField *amount = ds->addField(QStringLiteral("AMOUNT"), FieldType::Float);
    // Two decimals turn 80674.0 into "80,674.00" in a cell and "80674.00" in raw CSV. SHARE gets
    // no such setting, so its raw CSV text is the shortest that reads back.
    amount->setDecimals(2);
    amount->setDisplayWidth(14);
    TField *share = ds->addField(QStringLiteral("SHARE"), FieldType::Float);
    // The hook ignores the text it is given and computes from the sender, so 0.25 becomes "25.0%".
    // The isNull test is needed because asFloat gives 0.0 for NULL, which would show as "0.0%"
    // instead of an empty cell.
    share->setOnGetText([](TField *sender, QString &text, bool) {
        text = sender->isNull() ? QString() : QString::number(sender->asFloat() * 100, 'f', 1) + u'%';
    });
    ds->addField(QStringLiteral("OK"), FieldType::Boolean);
    ds->open();
    // The three rows differ on purpose: a plain one, one with negative numbers and a NULL share,
    // and one whose N, AMOUNT and OK are NULL while SHARE is 0.1 + 0.2, a sum that is not exactly
    // 0.3.
    ds->appendRecord({QStringLiteral("S001"), 7, 1234567, 80674.0, 0.25, true});
    ds->appendRecord({QStringLiteral("S002"), 8, -5, -1234.567, QVariant(), false});
    ds->appendRecord({QStringLiteral("S003"), 9, QVariant(), QVariant(), 0.1 + 0.2, QVariant()});
    return ds;
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data is not a test itself: it fills the
// table for the slot of the same name, which then runs once for each row, so the two names must
// stay in step.
class TestDataSet : public QObject
{
    Q_OBJECT

private slots:
    void fields_namedTypedAndFoundIgnoringCase();
    void cursor_walksRowsLikeTheAdoDataSet();
    void close_discardsRowsKeepsFields();
    void appendRecord_convertsToFieldType_data();
    void appendRecord_convertsToFieldType();
    void appendRecord_refusesWhatDoesNotFit_data();
    void appendRecord_refusesWhatDoesNotFit();
    void displayText_usesHookElseDefault();
    void text_roundTripKeepsTypesAndValues();
    void text_formIsStable();
    void load_malformed_refusedAndNothingChanged_data();
    void load_malformed_refusedAndNothingChanged();
    void reload_keepsFieldObjectsOfReturningNames();
    void signals_tellViewsWhatChanged();

    void model_columnsAndHeaders();
    void model_cells_data();
    void model_cells();
    void model_followsTheDataSet();
    void csv_rawValuesAndDisplayTexts_data();
    void csv_rawValuesAndDisplayTexts();
    void csv_rawAtShownDecimals_data();
    void csv_rawAtShownDecimals();
    void csv_doublesAsQtWritesThem();
    void csv_failedWriteIsReported();
};

// Lookup ignores case but the declared spelling is kept. A missing name gives nullptr from
// findField and an exception from fieldByName, so callers choose between testing and failing.
void TestDataSet::fields_namedTypedAndFoundIgnoringCase()
{
    TurADODataSet ds;
    TField *code = ds.addField(QStringLiteral("KEA006"), FieldType::String, 10);
    TField *value = ds.addField(QStringLiteral("KEA025A"), FieldType::Float);
    QCOMPARE(ds.fields(), (QList<TField *>{code, value}));
    QCOMPARE(value->index(), 1);
    QCOMPARE(value->dataType(), FieldType::Float);
    QCOMPARE(code->size(), 10);

    // The properties a layout sets by name.
    QCOMPARE(code->property("FieldName").toString(), QStringLiteral("KEA006"));
    // Nobody has set a label yet, so the label reads as the field's name.
    QCOMPARE(code->property("DisplayLabel").toString(), QStringLiteral("KEA006"));
    QCOMPARE(code->property("Visible").toBool(), true);
    // setProperty returns true only for a declared, writable property; an unknown name would
    // become a dynamic property and return false. These checks therefore prove that the names
    // exist as well as that the values are accepted.
    QVERIFY(code->setProperty("DisplayLabel", QStringLiteral("业务员")));
    QVERIFY(code->setProperty("DisplayWidth", 12));
    QVERIFY(code->setProperty("Visible", false));
    QVERIFY2(!code->setProperty("FieldName", QStringLiteral("X")), "FieldName is read-only");
    QCOMPARE(code->displayLabel(), QStringLiteral("业务员"));
    QCOMPARE(code->displayWidth(), 12);
    QVERIFY(!code->visible());

    QCOMPARE(ds.findField(QStringLiteral("kea025a")), value);
    QCOMPARE(ds.findField(QStringLiteral("nosuch")), nullptr);
    QCOMPARE(ds.fieldByName(QStringLiteral("Kea006")), code);
    // Written out by hand because the message is checked too: it has to contain the name that was
    // looked up, so that the failure can be traced to a field.
    try {
        ds.fieldByName(QStringLiteral("DBA002"));
        QFAIL("fieldByName of a missing field must throw");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("DBA002")), e.what());
    }
    // "kea006" collides with KEA006 because uniqueness ignores case as lookup does. Neither this
    // refusal nor that of the empty name may leave a field behind, hence the count of 2
    // afterwards.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ds.addField(QStringLiteral("kea006"), FieldType::Integer));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ds.addField(QString(), FieldType::Integer));
    QCOMPARE(ds.fields().size(), 2);

    ds.open();
    ds.appendRecord({QStringLiteral("S001"), 1.5});
    // std::invalid_argument is itself a std::logic_error, so a bad name would also satisfy this
    // check. "X" is new and not empty, which leaves the open set with its row as the reason for
    // the refusal.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ds.addField(QStringLiteral("X"), FieldType::Integer));
}

void TestDataSet::cursor_walksRowsLikeTheAdoDataSet()
{
    TurADODataSet ds;
    TField *n = ds.addField(QStringLiteral("N"), FieldType::Integer);
    QVERIFY(!ds.active());
    // A closed set reports both ends at once, so a loop over it ends before its first pass, and
    // its fields give an invalid value.
    QVERIFY(ds.eof() && ds.bof());
    QVERIFY(!n->value().isValid());

    ds.open();
    QVERIFY(ds.active() && ds.isEmpty());
    QVERIFY2(ds.eof() && ds.bof(), "an empty data set is at both ends");
    QCOMPARE(ds.recNo(), -1);
    // Moving within an empty set must do no harm and must leave both end flags set.
    ds.next();
    ds.last();
    QVERIFY(ds.eof() && ds.bof());

    for (int i = 10; i < 13; ++i)
        ds.appendRecord({i});
    QCOMPARE(ds.recordCount(), 3);

    QList<qint64> seen;
    // eof turns true when next() is called on the last row, not on arriving there. If arriving
    // were enough, the loop would stop before reading 12. recNo stays at 2 rather than going one
    // past the end.
    for (ds.first(); !ds.eof(); ds.next())
        seen.append(n->asInteger());
    QCOMPARE(seen, (QList<qint64>{10, 11, 12}));
    QCOMPARE(ds.recNo(), 2);   // stays on the last row

    seen.clear();
    // The mirror image: bof turns true when prior() is called on row 0, so 10 is still read.
    for (ds.last(); !ds.bof(); ds.prior())
        seen.append(n->asInteger());
    QCOMPARE(seen, (QList<qint64>{12, 11, 10}));
    QCOMPARE(ds.recNo(), 0);

    // A successful moveTo also clears the bof flag that the backward loop left set.
    QVERIFY(ds.moveTo(1));
    QVERIFY(!ds.eof() && !ds.bof());
    QCOMPARE(n->value(), QVariant(qlonglong(11)));
    // With three rows the valid positions are 0 to 2. A refused move returns false and leaves the
    // cursor where it was, on row 1.
    QVERIFY(!ds.moveTo(3));
    QVERIFY(!ds.moveTo(-1));
    QCOMPARE(ds.recNo(), 1);
    // value(row, column) reads at a given place without using the cursor; a row or column out of
    // range gives an invalid variant instead of an exception.
    QCOMPARE(ds.value(2, 0), QVariant(qlonglong(12)));
    QVERIFY(!ds.value(3, 0).isValid());
    QVERIFY(!ds.value(0, 1).isValid());

    // Unlike close(), clearRows() drops the rows but leaves the set open for more.
    ds.clearRows();
    QVERIFY(ds.active() && ds.isEmpty() && ds.eof());
}

// After close() the field definitions remain, so the set can be opened and filled again without
// declaring them. Appending while closed throws std::logic_error, whereas a value that does not
// fit throws std::runtime_error.
void TestDataSet::close_discardsRowsKeepsFields()
{
    TurADODataSet ds;
    ds.addField(QStringLiteral("A"), FieldType::String);
    ds.open();
    ds.appendRecord({QStringLiteral("x")});
    ds.close();
    QVERIFY(!ds.active());
    QCOMPARE(ds.recordCount(), 0);
    QCOMPARE(ds.fields().size(), 1);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ds.appendRecord({QStringLiteral("y")}));
    ds.open();
    QVERIFY(ds.isEmpty());
    ds.appendRecord({QStringLiteral("y")});
    // The first row appended to an empty set can be read through its fields at once, without a
    // call to first().
    QCOMPARE(ds.fieldByName(QStringLiteral("A"))->asString(), QStringLiteral("y"));
}

// The expected integers are built as qlonglong because the comparison checks the type too: an
// Integer field has to hand back 64-bit values even when it was given an int, a bool or text.
void TestDataSet::appendRecord_convertsToFieldType_data()
{
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("int from text") << FieldType::Integer << QVariant(QStringLiteral("-42")) << QVariant(qlonglong(-42));
    QTest::newRow("int from whole double") << FieldType::Integer << QVariant(3.0) << QVariant(qlonglong(3));
    // This value would not survive a detour through double, where 9223372036854775807 rounds up to
    // 9223372036854775808.
    QTest::newRow("int from int64 max") << FieldType::Integer << QVariant(std::numeric_limits<qlonglong>::max())
                                        << QVariant(std::numeric_limits<qlonglong>::max());
    QTest::newRow("int from bool") << FieldType::Integer << QVariant(true) << QVariant(qlonglong(1));
    QTest::newRow("float from int") << FieldType::Float << QVariant(7) << QVariant(7.0);
    QTest::newRow("float from text") << FieldType::Float << QVariant(QStringLiteral("1.25")) << QVariant(1.25);
    QTest::newRow("bool from 0") << FieldType::Boolean << QVariant(0) << QVariant(false);
    QTest::newRow("bool from TRUE text") << FieldType::Boolean << QVariant(QStringLiteral("TRUE")) << QVariant(true);
    QTest::newRow("string from int") << FieldType::String << QVariant(12) << QVariant(QStringLiteral("12"));
    // A double becomes the shortest text that reads back as the same value, not a long expansion
    // of its binary digits.
    QTest::newRow("string from double") << FieldType::String << QVariant(0.1) << QVariant(QStringLiteral("0.1"));
    QTest::newRow("empty string stays empty") << FieldType::String << QVariant(QString()) << QVariant(QString());
    const QString leadingBom = QChar(0xFEFF) + QStringLiteral("a");
    // U+FEFF at the start of a text can be taken for a byte order mark and dropped; here it is
    // data and has to stay.
    QTest::newRow("leading U+FEFF kept") << FieldType::String << QVariant(leadingBom) << QVariant(leadingBom);
    QTest::newRow("null stays null (int)") << FieldType::Integer << QVariant() << QVariant();
    // A variant can carry a type and still be null. The field must treat it as NULL, not as 0.0
    // or, in the next row, as an empty string.
    QTest::newRow("typed SQL null stays null") << FieldType::Float << QVariant(QMetaType::fromType<double>())
                                               << QVariant();
    QTest::newRow("null string stays null") << FieldType::String << QVariant(QMetaType::fromType<QString>())
                                            << QVariant();
}

void TestDataSet::appendRecord_convertsToFieldType()
{
    QFETCH(FieldType, type);
    QFETCH(QVariant, input);
    QFETCH(QVariant, stored);
    TurADODataSet ds;
    TField *f = ds.addField(QStringLiteral("F"), type);
    ds.open();
    ds.appendRecord({input});
    QString why;
    QVERIFY2(sameValue(f->value(), stored, &why), qPrintable(why));
    QCOMPARE(f->isNull(), !stored.isValid());
    if (stored.typeId() == QMetaType::QString)
        QVERIFY2(!f->isNull(), "an empty string is not NULL");
}

// Each row breaks one rule: a number must fit without loss, text must convert as a whole ("12a" is
// not 12), and the list must hold exactly one value for each field.
void TestDataSet::appendRecord_refusesWhatDoesNotFit_data()
{
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariantList>("values");

    QTest::newRow("fraction into integer") << FieldType::Integer << QVariantList{2.5};
    QTest::newRow("text into integer") << FieldType::Integer << QVariantList{QStringLiteral("12a")};
    // 1e19 is a whole number but lies above the int64 maximum of about 9.22e18.
    QTest::newRow("beyond int64") << FieldType::Integer << QVariantList{1e19};
    QTest::newRow("text into float") << FieldType::Float << QVariantList{QStringLiteral("abc")};
    QTest::newRow("text into boolean") << FieldType::Boolean << QVariantList{QStringLiteral("maybe")};
    QTest::newRow("too many values") << FieldType::String << QVariantList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("no values") << FieldType::String << QVariantList{};
}

void TestDataSet::appendRecord_refusesWhatDoesNotFit()
{
    QFETCH(FieldType, type);
    QFETCH(QVariantList, values);
    TurADODataSet ds;
    ds.addField(QStringLiteral("F"), type);
    ds.open();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ds.appendRecord(values));
    // The refused row must leave no trace, not even a partly filled record.
    QCOMPARE(ds.recordCount(), 0);
}

void TestDataSet::displayText_usesHookElseDefault()
{
    TurADODataSet ds;
    TField *v = ds.addField(QStringLiteral("V"), FieldType::Float);
    TField *b = ds.addField(QStringLiteral("B"), FieldType::Boolean);
    ds.open();
    ds.appendRecord({0.1 + 0.2, true});
    ds.appendRecord({QVariant(), QVariant()});
    ds.first();
    // The stored sum is 0.30000000000000004; the default display text rounds that noise away,
    // while the value itself stays unchanged.
    QCOMPARE(v->displayText(), QStringLiteral("0.3"));
    QCOMPARE(b->displayText(), QStringLiteral("True"));

    QList<bool> displayFlags;
    // The hook receives the default text in its second argument and edits it in place, so "0.3"
    // comes out as "<0.3>".
    v->setOnGetText([&](TField *sender, QString &text, bool displayText) {
        QCOMPARE(sender, v);
        displayFlags.append(displayText);
        text = QStringLiteral("<%1>").arg(text);
    });
    QCOMPARE(v->displayText(), QStringLiteral("<0.3>"));
    ds.next();
    QVERIFY(v->isNull());
    // The hook also runs for NULL, where the default text is empty, so a hook that adds decoration
    // must expect an empty string.
    QCOMPARE(v->displayText(), QStringLiteral("<>"));
    QCOMPARE(v->asFloat(), 0.0);
    // Two entries for two displayText calls on this field: the hook ran once each time, with its
    // flag true, and neither isNull nor asFloat triggered it.
    QCOMPARE(displayFlags, (QList<bool>{true, true}));
    QCOMPARE(b->displayText(), QString());
}

// Saves a set full of awkward values, loads it into two others and compares fields, cells and the
// text saved again.
void TestDataSet::text_roundTripKeepsTypesAndValues()
{
    const double inf = std::numeric_limits<double>::infinity();
    TurADODataSet src;
    src.addField(QStringLiteral("名称\t:x\\"), FieldType::String, 40);   // name needing escapes, a colon, Chinese
    src.addField(QStringLiteral("I"), FieldType::Integer);
    src.addField(QStringLiteral("F"), FieldType::Float);
    src.addField(QStringLiteral("B"), FieldType::Boolean);
    src.open();
    // The rows pair values that a careless format would merge: an empty string beside NULL, the
    // text \N beside the mark that stands for NULL, and -0.0, which must keep its sign. The
    // numbers reach the ends of int64 and the smallest and largest positive doubles, and the texts
    // hold tabs, line breaks and backslashes.
    const QList<QVariantList> rows = {
        {QStringLiteral("业务销售分析表(汇总)"), qlonglong(0), 0.1, true},
        {QString(), std::numeric_limits<qlonglong>::min(), 1.0 / 3.0, false},
        {QVariant(), std::numeric_limits<qlonglong>::max(), -0.0, QVariant()},
        {QStringLiteral("\\N"), QVariant(), 5e-324, false},
        {QStringLiteral("tab\there\nnew\r\nline \\ back\\slash\\"), qlonglong(-1), 1.7976931348623157e308, true},
        {QStringLiteral("\\"), qlonglong(7), inf, true},
        {QStringLiteral("   "), qlonglong(8), -inf, true},
        {QStringLiteral("x"), qlonglong(9), 123456789.12345678, QVariant()},
    };
    for (const QVariantList &r : rows)
        src.appendRecord(r);
    const QString text = src.SaveToString();

    // Loading has to work from both states. Either way the old field and any old row are replaced
    // and the set ends up open on row 0.
    TurADODataSet closedTarget;
    closedTarget.addField(QStringLiteral("OLD"), FieldType::Integer);
    TurADODataSet openTarget;
    openTarget.addField(QStringLiteral("OLD"), FieldType::Integer);
    openTarget.open();
    openTarget.appendRecord({1});

    for (TurADODataSet *dst : {&closedTarget, &openTarget}) {
        dst->LoadFromString(text);
        QVERIFY2(dst->active(), "LoadFromString leaves the data set open");
        QCOMPARE(dst->recNo(), 0);
        QCOMPARE(dst->findField(QStringLiteral("OLD")), nullptr);
        QCOMPARE(dst->fields().size(), src.fields().size());
        for (int c = 0; c < src.fields().size(); ++c) {
            QCOMPARE(dst->fields()[c]->fieldName(), src.fields()[c]->fieldName());
            QCOMPARE(typeName(dst->fields()[c]->dataType()), typeName(src.fields()[c]->dataType()));
            QCOMPARE(dst->fields()[c]->size(), src.fields()[c]->size());
        }
        QCOMPARE(dst->recordCount(), src.recordCount());
        for (int r = 0; r < src.recordCount(); ++r) {
            for (int c = 0; c < src.fields().size(); ++c) {
                QString why;
                QVERIFY2(sameValue(dst->value(r, c), src.value(r, c), &why),
                         qPrintable(QStringLiteral("row %1 column %2: %3").arg(r).arg(c).arg(why)));
            }
        }
        // Saving what was loaded must give the identical text, so the form has one spelling for
        // each value and nothing is lost or reworded on the way.
        QCOMPARE(dst->SaveToString(), text);
    }
    // Nothing in the text breaks the line and cell structure.
    QCOMPARE(text.count(u'\n'), 2 + rows.size());
    QCOMPARE(text.count(u'\r'), 0);
}

void TestDataSet::text_formIsStable()
{
    // Pins the documented form: other programs and saved files read it.
    TurADODataSet ds;
    ds.addField(QStringLiteral("CODE"), FieldType::String, 10);
    ds.addField(QStringLiteral("TOTAL"), FieldType::Float);
    ds.addField(QStringLiteral("N"), FieldType::Integer);
    ds.addField(QStringLiteral("OK"), FieldType::Boolean);
    ds.open();
    ds.appendRecord({QStringLiteral("S001"), 1250.5, 3, true});
    ds.appendRecord({QString(), QVariant(), -2, false});
    // A field is written as name, colon and type letter, with the size added where one was given,
    // as in S10. Booleans are 1 and 0, an empty string is an empty cell and NULL is \N, so the
    // last row starts with a tab.
    const QString expected = QStringLiteral("REPORTFW-DATASET 1\n"
                                            "CODE:S10\tTOTAL:F\tN:I\tOK:B\n"
                                            "S001\t1250.5\t3\t1\n"
                                            "\t\\N\t-2\t0\n");
    QCOMPARE(ds.SaveToString(), expected);

    // Without fields the field line is empty and so is each row's line. Two rows are then just two
    // line ends after the first two lines, and the row count can still be recovered from them.
    TurADODataSet none;
    none.open();
    none.appendRecord({});
    none.appendRecord({});
    QCOMPARE(none.SaveToString(), QStringLiteral("REPORTFW-DATASET 1\n\n\n\n"));
    TurADODataSet back;
    back.LoadFromString(none.SaveToString());
    QCOMPARE(back.fields().size(), 0);
    QCOMPARE(back.recordCount(), 2);

    // Windows line ends and a missing last newline still read.
    back.LoadFromString(QStringLiteral("REPORTFW-DATASET 1\r\nA:S\tB:I\r\nx\t1\r\ny\t2"));
    QCOMPARE(back.recordCount(), 2);
    QCOMPARE(back.value(1, 0), QVariant(QStringLiteral("y")));
    QCOMPARE(back.value(1, 1), QVariant(qlonglong(2)));
}

// Most rows start with the valid header in h, so their refusal must come from what follows it.
void TestDataSet::load_malformed_refusedAndNothingChanged_data()
{
    QTest::addColumn<QString>("text");
    const QString h = QStringLiteral("REPORTFW-DATASET 1\n");
    QTest::newRow("empty") << QString();
    QTest::newRow("no header") << QStringLiteral("A:S\nx\n");
    QTest::newRow("other version") << QStringLiteral("REPORTFW-DATASET 2\nA:S\n");
    // A header alone is refused, while a header followed by an empty field line is a valid set
    // without fields. The line has to be present even when it has nothing to say.
    QTest::newRow("no field line") << h;
    QTest::newRow("field without type") << h + QStringLiteral("A\nx\n");
    QTest::newRow("unknown type letter") << h + QStringLiteral("A:D\nx\n");
    QTest::newRow("bad size") << h + QStringLiteral("A:S1x\nx\n");
    QTest::newRow("empty field name") << h + QStringLiteral(":S\nx\n");
    QTest::newRow("duplicate field names") << h + QStringLiteral("A:S\ta:I\nx\t1\n");
    QTest::newRow("too few cells") << h + QStringLiteral("A:S\tB:I\nx\n");
    QTest::newRow("too many cells") << h + QStringLiteral("A:S\nx\ty\n");
    QTest::newRow("unknown escape") << h + QStringLiteral("A:S\na\\qb\n");
    QTest::newRow("trailing backslash") << h + QStringLiteral("A:S\nab\\\n");
    QTest::newRow("fraction in integer") << h + QStringLiteral("A:I\n1.5\n");
    // An empty cell is a value for strings only; a missing number has to be spelled \N. The padded
    // " 1" in the next row is refused as well, so numbers are read strictly.
    QTest::newRow("empty integer") << h + QStringLiteral("A:I\n\n");
    QTest::newRow("padded integer") << h + QStringLiteral("A:I\n 1\n");
    QTest::newRow("word in float") << h + QStringLiteral("A:F\none\n");
    QTest::newRow("boolean as word") << h + QStringLiteral("A:B\ntrue\n");
    // With an empty field line the set has no columns, so any text in a row is one cell too many.
    QTest::newRow("values without fields") << h + QStringLiteral("\nx\n");
}

void TestDataSet::load_malformed_refusedAndNothingChanged()
{
    QFETCH(QString, text);
    TurADODataSet ds;
    ds.addField(QStringLiteral("KEEP"), FieldType::String);
    ds.open();
    ds.appendRecord({QStringLiteral("kept")});
    // The saved text serves as a snapshot of fields and rows. Several inputs have a good field
    // line and a bad row after it, so a loader must not replace the old contents before the whole
    // text has been read.
    const QString before = ds.SaveToString();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ds.LoadFromString(text));
    QCOMPARE(ds.SaveToString(), before);
    QVERIFY(ds.active());
}

void TestDataSet::reload_keepsFieldObjectsOfReturningNames()
{
    // A format sets labels and hooks once; the rows of each run replace the
    // fields without leaving it holding dangling fields.
    TurADODataSet ds;
    TField *value = ds.addField(QStringLiteral("KEA025A"), FieldType::String);
    value->setDisplayLabel(QStringLiteral("金额"));
    value->setOnGetText([](TField *, QString &text, bool) { text += QStringLiteral(" 元"); });
    TField *code = ds.addField(QStringLiteral("KEA006"), FieldType::String);

    // The two names come back in other case and order, one with a new type and with a new field N
    // between them. Matching ignores case, so the old pointers stay usable while index, spelling
    // and type follow the new text: KEA025A goes from index 0 to 2 and from String to Float.
    ds.LoadFromString(QStringLiteral("REPORTFW-DATASET 1\nkea006:S\tN:I\tkea025a:F\nS001\t1\t2.5\n"));
    QCOMPARE(ds.findField(QStringLiteral("KEA025A")), value);
    QCOMPARE(ds.findField(QStringLiteral("KEA006")), code);
    QCOMPARE(value->index(), 2);
    QCOMPARE(value->fieldName(), QStringLiteral("kea025a"));
    QVERIFY(value->dataType() == FieldType::Float);
    QCOMPARE(value->displayLabel(), QStringLiteral("金额"));
    QCOMPARE(code->displayLabel(), QStringLiteral("kea006"));   // an untouched label follows the name
    // The hook survived the reload and now receives the default text of the new Float value,
    // "2.5", before adding its suffix.
    QCOMPARE(value->displayText(), QStringLiteral("2.5 元"));
    QCOMPARE(ds.fields().size(), 3);
}

void TestDataSet::signals_tellViewsWhatChanged()
{
    TurADODataSet ds;
    ds.addField(QStringLiteral("A"), FieldType::Integer);
    QSignalSpy reset(&ds, &TurADODataSet::rowsReset);
    QSignalSpy appended(&ds, &TurADODataSet::rowAppended);
    ds.open();
    ds.appendRecord({1});
    ds.appendRecord({2});
    QCOMPARE(appended.size(), 2);
    // The signal's argument is the zero-based index of the new row, so the second append reports
    // 1.
    QCOMPARE(appended.at(1).at(0).toInt(), 1);
    // Taken as a baseline so that the test does not depend on how many resets opening the set
    // causes. Loading and closing must then add exactly one each, however many fields or rows they
    // change.
    const auto resetsBefore = reset.size();
    ds.LoadFromString(QStringLiteral("REPORTFW-DATASET 1\nB:S\nx\n"));
    QCOMPARE(reset.size(), resetsBefore + 1);
    ds.close();
    QCOMPARE(reset.size(), resetsBefore + 2);
}

void TestDataSet::model_columnsAndHeaders()
{
    const auto ds = shownRows();
    DataSetModel model(ds.get());
    // The tester checks the model's consistency now and again whenever it signals a change, and
    // reports a breach as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 3);
    QStringList headers, names;
    for (int c = 0; c < model.columnCount(); ++c) {
        headers << model.headerData(c, Qt::Horizontal).toString();
        names << model.headerData(c, Qt::Horizontal, DataSetModel::FieldNameRole).toString();
    }
    // KEY is hidden; an empty label shows the field's name.
    QCOMPARE(names, (QStringList{"CODE", "N", "AMOUNT", "SHARE", "OK"}));
    QCOMPARE(headers, (QStringList{"业务员", "N", "AMOUNT", "SHARE", "OK"}));
    // Model column 1 is N although N is field 2 of the data set, because the hidden KEY takes no
    // column. Code that holds a column number must go through field() to reach the right field.
    QCOMPARE(model.field(1), ds->findField(QStringLiteral("N")));
    QCOMPARE(model.headerData(2, Qt::Horizontal, DataSetModel::DisplayWidthRole).toInt(), 14);
    // A width of 0 means that none was set for the field, as for CODE here.
    QCOMPARE(model.headerData(0, Qt::Horizontal, DataSetModel::DisplayWidthRole).toInt(), 0);
}

// Each row names a cell, its display text, its raw value and whether it is aligned right. Numeric
// fields are aligned right even when the cell is NULL or its text comes from a hook.
void TestDataSet::model_cells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<bool>("right");

    QTest::newRow("text") << 0 << "CODE" << "S001" << QVariant(QStringLiteral("S001")) << false;
    QTest::newRow("integer, plain") << 0 << "N" << "1234567" << QVariant(qlonglong(1234567)) << true;
    QTest::newRow("money, grouped, two decimals") << 0 << "AMOUNT" << "80,674.00" << QVariant(80674.0) << true;
    // Only the text is rounded to two decimals; the raw roles must still give -1234.567.
    QTest::newRow("money rounds, raw value does not") << 1 << "AMOUNT" << "-1,234.57" << QVariant(-1234.567) << true;
    QTest::newRow("NULL number") << 2 << "AMOUNT" << "" << QVariant() << true;
    QTest::newRow("hook reads its own row") << 0 << "SHARE" << "25.0%" << QVariant(0.25) << true;
    QTest::newRow("hook on a NULL") << 1 << "SHARE" << "" << QVariant() << true;
    QTest::newRow("hook on a later row") << 2 << "SHARE" << "30.0%" << QVariant(0.1 + 0.2) << true;
    QTest::newRow("boolean") << 1 << "OK" << "False" << QVariant(false) << false;
}

void TestDataSet::model_cells()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QVariant, raw);
    QFETCH(bool, right);
    const auto ds = shownRows();
    // Parks the cursor on row 1, where SHARE is NULL. If a hook read the cursor's row instead of
    // its own, the "25.0%" and "30.0%" cells would come out empty.
    ds->moveTo(1);
    const DataSetModel model(ds.get());
    // The column is looked up by field name, since hidden fields shift the numbers. It stays -1
    // when no visible column matches.
    int column = -1;
    for (int c = 0; c < model.columnCount(); ++c) {
        if (model.field(c)->fieldName() == field)
            column = c;
    }
    QVERIFY2(column >= 0, qPrintable(field));
    const QModelIndex at = model.index(row, column);
    QCOMPARE(at.data(Qt::DisplayRole).toString(), text);
    QString why;
    QVERIFY2(sameValue(at.data(Qt::EditRole), raw, &why), qPrintable(why));
    QVERIFY2(sameValue(at.data(DataSetModel::RawValueRole), raw, &why), qPrintable(why));
    // Masked because the alignment value may carry vertical flags as well.
    QCOMPARE(bool(at.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight), right);
    QCOMPARE(ds->recNo(), 1);   // reading a cell leaves the cursor alone
}

void TestDataSet::model_followsTheDataSet()
{
    auto ds = shownRows();
    DataSetModel model(ds.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies tell apart the ways of announcing a change: an insertion for a new row,
    // dataChanged for new texts, headerDataChanged for a label, and a full reset when the set of
    // columns or rows is replaced.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    ds->appendRecord({QStringLiteral("S004"), 10, 1, 2.5, 0.5, true});
    QCOMPARE(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row: 3, as the fixture already held rows 0 to 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("S004"));

    TField *amount = ds->findField(QStringLiteral("AMOUNT"));
    // Changing the decimals alters texts but no structure, so one dataChanged is enough and the
    // reset count stays at zero until a field is hidden.
    amount->setDecimals(0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("80,674"));
    amount->setDisplayLabel(QStringLiteral("金额"));
    QVERIFY(header.size() >= 1);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("金额"));

    // Hiding a field removes a column, which the model announces with a reset. Showing KEY below
    // causes the second one and puts it at column 1, its place in field order.
    amount->setVisible(false);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.columnCount(), 4);
    ds->findField(QStringLiteral("KEY"))->setVisible(true);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.field(1)->fieldName(), QStringLiteral("KEY"));

    // New rows of a run: fields kept by name, display settings with them.
    ds->LoadFromString(QStringLiteral("REPORTFW-DATASET 1\nAMOUNT:F\tCODE:S\n5\tS9\n"));
    // The load adds the third and last reset. AMOUNT comes back still hidden, so of the two loaded
    // fields only CODE has a column, and it moves to column 0.
    QCOMPARE(reset.size(), 3);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("S9"));

    ds->close();
    QCOMPARE(model.rowCount(), 0);
    // Destroys the data set while the model, and the tester watching it, are still alive. The
    // model must notice and report an empty table instead of reading through its old pointer.
    ds.reset();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
}

void TestDataSet::csv_rawValuesAndDisplayTexts_data()
{
    QTest::addColumn<bool>("display");
    // Lines end in CRLF and NULL is an empty cell. A cell holding a comma, a quote or a line break
    // is quoted and its quotes are doubled, so the text say "hi" becomes "say ""hi""". In display
    // mode grouping brings commas in, so 80,674.00 needs quotes there while the raw 80674.00 does
    // not. The hidden KEY appears in neither form.
    QTest::addColumn<QByteArray>("expected");
    // Raw: what other programs read, the values as the batch CSV writes
    // them (a negative zero without its sign, as Qt writes it): a double at
    // the decimals its field shows, plainly (AMOUNT's two), else the
    // shortest text that reads back (SHARE).
    QTest::newRow("raw") << false
                         << QByteArray("CODE,N,AMOUNT,SHARE,OK\r\n"
                                       "S001,1234567,80674.00,0.25,true\r\n"
                                       "S002,-5,-1234.57,,false\r\n"
                                       "S003,,,0.30000000000000004,\r\n"
                                       "\"a,b\",1000000,1000000.00,0,true\r\n"
                                       "\"say \"\"hi\"\"\",0,0.00,123456789012345680,false\r\n"
                                       "\"two\r\nlines\",0,0.00,inf,true\r\n"
                                       "王五,0,478.76,nan,true\r\n");
    // Display: the texts and headers of the screen.
    QTest::newRow("display") << true
                             << QByteArray("业务员,N,AMOUNT,SHARE,OK\r\n"
                                           "S001,1234567,\"80,674.00\",25.0%,True\r\n"
                                           "S002,-5,\"-1,234.57\",,False\r\n"
                                           "S003,,,30.0%,\r\n"
                                           "\"a,b\",1000000,\"1,000,000.00\",0.0%,True\r\n"
                                           "\"say \"\"hi\"\"\",0,0.00,12345678901234567168.0%,False\r\n"
                                           "\"two\r\nlines\",0,0.00,inf%,True\r\n"
                                           "王五,0,478.76,nan%,True\r\n");
}

void TestDataSet::csv_rawValuesAndDisplayTexts()
{
    QFETCH(bool, display);
    QFETCH(QByteArray, expected);
    const auto ds = shownRows();
    // These rows add what the fixture lacks: texts that need quoting, amounts that round to 0.00,
    // and shares that are negative zero, very large, infinite or not a number.
    ds->appendRecord({QStringLiteral("a,b"), 1, 1000000, 1e6, -0.0, true});
    ds->appendRecord({QStringLiteral("say \"hi\""), 2, 0, 1e-5, 123456789012345678.0, false});
    ds->appendRecord({QStringLiteral("two\r\nlines"), 3, 0, 0.001, std::numeric_limits<double>::infinity(), true});
    ds->appendRecord({QStringLiteral("王五"), 4, 0, 478.76, std::numeric_limits<double>::quiet_NaN(), true});
    const DataSetModel model(ds.get());
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(Csv::write(model, &out, display ? Csv::Values::Display : Csv::Values::Raw, &error), qPrintable(error));
    // The whole output is compared byte for byte, so separators, line ends and the UTF-8 encoding
    // are checked together with the values.
    QCOMPARE(out.data(), expected);
}

void TestDataSet::csv_rawAtShownDecimals_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("cell");
    // A sum's binary noise goes; the cents the screen shows stay.
    QTest::newRow("sum of amounts") << 2 << 22782518.05999993 << QByteArray("22782518.06");
    QTest::newRow("total") << 2 << 174904083.8200001 << QByteArray("174904083.82");
    // The double nearest to -2.675 lies slightly closer to zero, so rounding its binary value
    // would give -2.67. Expecting -2.68 means that the decimal text a user would write is what
    // gets rounded, with halves going away from zero.
    QTest::newRow("half away from zero") << 2 << -2.675 << QByteArray("-2.68");
    // Rounding can leave a negative number with nothing but zeros; the sign must then go, or the
    // cell would read "-0.00".
    QTest::newRow("rounds to zero, unsigned") << 2 << -0.001 << QByteArray("0.00");
    // 2.5 gives 3, where rounding halves to the even digit would give 2.
    QTest::newRow("whole numbers") << 0 << 2.5 << QByteArray("3");
    QTest::newRow("quantity, three places") << 3 << 1234567.0005 << QByteArray("1234567.001");
    QTest::newRow("past the digits of a double") << 2 << 1e20 << QByteArray("100000000000000000000.00");
    // Every digit of its binary value, as Qt's own fixed notation gives it.
    QTest::newRow("largest double") << 2 << std::numeric_limits<double>::max()
                                    << QLocale::c().toString(std::numeric_limits<double>::max(), 'f', 2).toLatin1();
    // Infinity has no digits to round, so the decimals setting must not add any to it.
    QTest::newRow("infinity as it is") << 2 << -std::numeric_limits<double>::infinity() << QByteArray("-inf");
}

// The batch CSV writes a double at the decimals its field shows, without
// grouping, whatever noise its binary value carries.
void TestDataSet::csv_rawAtShownDecimals()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QByteArray, cell);
    TurADODataSet ds;
    // Setting the decimals is what selects fixed notation in raw CSV; a field without them gets
    // the shortest text, exponent included.
    ds.addField(QStringLiteral("V"), FieldType::Float)->setDecimals(decimals);
    ds.open();
    ds.appendRecord({value});
    const DataSetModel model(&ds);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(Csv::write(model, &out, Csv::Values::Raw, &error), qPrintable(error));
    QCOMPARE(out.data(), "V\r\n" + cell + "\r\n");
}

void TestDataSet::csv_doublesAsQtWritesThem()
{
    // Raw CSV keeps the text QString::number has always given, exponent
    // form and all, for every kind of double.
    std::mt19937_64 random(20250601);
    QList<double> values;
    // Each pass adds three kinds of value: any bit pattern at all, an amount in cents, and a whole
    // number scaled by a power of ten from -30 to 29. The generator's fixed seed gives it the same
    // sequence on each run.
    for (int i = 0; i < 20000; ++i) {
        const quint64 bits = random();
        double d;
        // Copying the bytes reinterprets 64 random bits as a double, so NaNs, infinities,
        // subnormals and both signs can all occur.
        std::memcpy(&d, &bits, sizeof d);
        values << d;
        // The remainder is made signed before the subtraction, which would wrap around in unsigned
        // arithmetic. The results run from -10000000000000.00 to 9999999999999.99.
        values << double(qint64(random() % 2000000000000000ULL) - 1000000000000000LL) / 100.0;   // cents
        values << double(random() % 100000000) * std::pow(10.0, int(random() % 60) - 30);
    }
    // Covers the powers of ten in the range of a double. 1e-325 is too small and becomes 0, while
    // 1.5e308 still fits below the maximum of about 1.8e308.
    for (int e = -325; e <= 308; ++e)
        values << std::pow(10.0, e) << 1.5 * std::pow(10.0, e);
    values << 0.1 << 0.01 << 9999999999999.99 << 1e13 << 5e-324 << std::numeric_limits<double>::max();

    TurADODataSet ds;
    ds.addField(QStringLiteral("V"), FieldType::Float);
    ds.open();
    for (double d : values)
        ds.appendRecord({d});
    const DataSetModel model(&ds);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(Csv::write(model, &out, Csv::Values::Raw, &error), qPrintable(error));
    const QList<QByteArray> lines = out.data().split('\n');
    // One line is the header, and splitting after the final line end leaves an empty piece, hence
    // two more than there are values.
    QCOMPARE(lines.size(), values.size() + 2);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QByteArray expected = QString::number(values[i], 'g', QLocale::FloatingPointShortest).toLatin1() + '\r';
        QVERIFY2(lines[i + 1] == expected, qPrintable(QStringLiteral("%1: %2 instead of %3")
                                                          .arg(values[i], 0, 'g', 17)
                                                          .arg(QString::fromLatin1(lines[i + 1]),
                                                               QString::fromLatin1(expected))));
    }
}

// A failure of the output device must come back as a false result with a message, so that a caller
// does not take a file that could not be written for a finished one.
void TestDataSet::csv_failedWriteIsReported()
{
    const auto ds = shownRows();
    const DataSetModel model(ds.get());
    QBuffer closed;   // never opened: every write fails
    QString error;
    QVERIFY(!Csv::write(model, &closed, Csv::Values::Raw, &error));
    QVERIFY2(!error.isEmpty(), "the device's reason is passed on");
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
