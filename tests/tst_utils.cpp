/*
 * Checks the rounding, number, SQL and date helpers of core/utils.h, and the way WholeFile
 * replaces a file, mostly from tables of input and expected result. Qt Test runs a slot once for
 * each row its "_data" partner adds, and QFETCH picks the columns by name, so a column's name and
 * type must agree in both. The date helpers are also tested together: what TransDateIn gives goes
 * to CheckDate, and what TransDateOut shows is read back by TransDateIn. The file tests write
 * through saveBytes, each in a temporary folder of its own, and the class keeps no state between
 * tests.
 */
#include "core/utils.h"
#include "core/wholefile.h"

#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes through WholeFile and reports success only after commit() has succeeded. The conditions
// run in order, so a failed open or a short write returns false without a commit. The error text
// is optional: callers that only prepare a file pass nullptr.
bool saveBytes(const QString &name, const QByteArray &bytes, QString *error)
{
    WholeFile f(name);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

// A file that can't be opened reads as empty, just like an empty file, so a test must compare with
// text that isn't empty to prove that the file is there.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry under a folder, its subfolders' as "sub/name".
QStringList allEntries(const QString &dir)
{
    QStringList names;
    // Hidden is needed to see leftovers whose names begin with a dot, and System to see links
    // whose target doesn't exist, as in the dangling chain and the link loop. Without them the
    // comparisons of the folder before and after would miss such entries.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so the names are sorted to make two listings comparable with
    // QCOMPARE.
    names.sort();
    return names;
}

} // namespace

// Qt Test calls the private slots in the order declared here and treats the ones ending in "_data"
// as tables, not as tests. A new table-driven test needs both declarations with matching names.
class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void fourOutFiveIn_data();
    void fourOutFiveIn();
    void fourOutFiveIn_passesNonFinite();
    void fourOutFiveIn_zeroHasNoSign_data();
    void fourOutFiveIn_zeroHasNoSign();

    void numberText_data();
    void numberText();

    void compareFloat_data();
    void compareFloat();

    void doDiv_data();
    void doDiv();

    void quotedSql_data();
    void quotedSql();

    void genStartEndSql_data();
    void genStartEndSql();

    void checkDate_data();
    void checkDate();

    void transDateIn_data();
    void transDateIn();

    void transDateOut_data();
    void transDateOut();
    void rocRoundTrip();

    void getDateFormat_data();
    void getDateFormat();

    void iif();

    void wholeFile_replacesFileAtEndOfLinks_data();
    void wholeFile_replacesFileAtEndOfLinks();
    void wholeFile_linkLoop_refused();
    void wholeFile_keepsReplacedFilesMode_data();
    void wholeFile_keepsReplacedFilesMode();
};

void TestUtils::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");

    QTest::newRow("money, grouped") << 80674.0 << 2 << QStringLiteral("80,674.00");
    // The fourth decimal is a 5, so .8915 goes up to .892; grouping touches only the digits before
    // the point.
    QTest::newRow("quantity, three decimals") << 1234567.8915 << 3 << QStringLiteral("1,234,567.892");
    QTest::newRow("no decimals") << -1234.5 << 0 << QStringLiteral("-1,235");
    QTest::newRow("half rounds away from zero") << 2.675 << 2 << QStringLiteral("2.68");
    QTest::newRow("below a thousand") << -999.994 << 2 << QStringLiteral("-999.99");
    // -0.004 rounds to zero at two places, and the minus must go with the digits that were
    // dropped.
    QTest::newRow("negative result of zero has no sign") << -0.004 << 2 << QStringLiteral("0.00");
    // With -2 decimals the last kept place is the hundreds: 1250 is 12.5 hundreds, which rounds to
    // 13 and prints as 1,300 without a decimal point.
    QTest::newRow("negative decimals round to hundreds") << 1250.0 << -2 << QStringLiteral("1,300");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << QStringLiteral("inf");
}

void TestUtils::numberText()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    // The machine's locale never changes the digits.
    const QLocale before;
    // In German the point groups and the comma marks the decimals, so 80674 would come out as
    // 80.674,00 if the function used the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The leading :: is needed: inside this class the plain name means the test slot, which hides
    // the function under test.
    const QString german = ::numberText(value, decimals);
    // The default locale belongs to the whole process. It is put back before the comparisons
    // because a failing QCOMPARE returns at once and would leave German set for the tests that
    // follow.
    QLocale::setDefault(before);
    QCOMPARE(::numberText(value, decimals), expected);
    QCOMPARE(german, expected);
}

void TestUtils::fourOutFiveIn_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");

    // Halves whose binary value lies just below the half still round up.
    QTest::newRow("2.675 at 2") << 2.675 << 2 << 2.68;
    QTest::newRow("1.005 at 2") << 1.005 << 2 << 1.01;
    // 0.125 is exact in binary, so this is a true half. Rounding halves to the even digit would
    // give 0.12; here halves move away from zero, on the negative side too.
    QTest::newRow("0.125 at 2") << 0.125 << 2 << 0.13;
    QTest::newRow("-0.125 at 2") << -0.125 << 2 << -0.13;
    QTest::newRow("2.5 at 0") << 2.5 << 0 << 3.0;
    QTest::newRow("-2.5 at 0") << -2.5 << 0 << -3.0;
    QTest::newRow("0.5 at 0") << 0.5 << 0 << 1.0;
    // Correcting for binary noise must not go too far: 1.0049999 is really below the half and
    // stays at 1.00.
    QTest::newRow("1.0049999 at 2") << 1.0049999 << 2 << 1.0;
    // Adding 0.5 and taking the floor fails here, since the sum is rounded to exactly 1.0 in
    // double arithmetic and the result would be 1 instead of 0.
    QTest::newRow("largest below half") << 0.49999999999999994 << 0 << 0.0;
    // The 5 in the third place raises 9.99 by 0.01, and the carry runs through both nines into a
    // new leading digit: 10.00.
    QTest::newRow("carry through nines") << 9.995 << 2 << 10.0;
    QTest::newRow("carry -99.95 at 1") << -99.95 << 1 << -100.0;
    QTest::newRow("below every kept place") << 0.004 << 2 << 0.0;
    QTest::newRow("half of the last place") << 0.005 << 2 << 0.01;
    QTest::newRow("fewer digits than places") << 1.5 << 4 << 1.5;
    // Eight places of 0.0000123456 keep 0.00001234 and drop 56, so the last kept digit goes up to
    // give 0.00001235. Numbers that usually print with an exponent must follow the same rule.
    QTest::newRow("small exponent") << 1.23456e-5 << 8 << 1.235e-5;
    QTest::newRow("money total") << 1234567.8951 << 2 << 1234567.9;
    // Multiplying by a power of ten or converting to an integer could overflow for values of this
    // size; the value has no decimals to round and must come back as it is.
    QTest::newRow("huge unchanged") << 1e300 << 2 << 1e300;
    // Halves go up left of the point too: 1250 is 12.5 hundreds and becomes 13 hundreds, while
    // 1249 in the next row is 12.49 and becomes 12.
    QTest::newRow("tens") << 1250.0 << -2 << 1300.0;
    QTest::newRow("tens down") << 1249.0 << -2 << 1200.0;
    QTest::newRow("tens of a small value") << 40.0 << -2 << 0.0;
    // The extreme int values guard against overflow when the count is negated or added to. More
    // places than the number has change nothing, and a kept place far above the number leaves
    // zero.
    QTest::newRow("absurd decimals") << 2.675 << std::numeric_limits<int>::max() << 2.675;
    QTest::newRow("absurd negative decimals") << 2.675 << std::numeric_limits<int>::min() << 0.0;
}

void TestUtils::fourOutFiveIn()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    // Both sides are compared with == below, as QCOMPARE on doubles allows a small relative
    // difference and would hide an error in the last binary digit.
    const double got = FourOutFiveIn(value, decimals);
    // Exact: the result must be the double nearest to the rounded decimal.
    QVERIFY2(got == expected,
             qPrintable(QStringLiteral("FourOutFiveIn(%1, %2) = %3, expected %4")
                            .arg(value, 0, 'g', 17).arg(decimals)
                            .arg(got, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

void TestUtils::fourOutFiveIn_passesNonFinite()
{
    const double inf = std::numeric_limits<double>::infinity();
    // NaN is unequal even to itself, so a comparison with an expected value could not prove this.
    QVERIFY2(std::isnan(FourOutFiveIn(std::nan(""), 2)), "NaN must stay NaN");
    QCOMPARE(FourOutFiveIn(inf, 2), inf);
    QCOMPARE(FourOutFiveIn(-inf, 0), -inf);
}

void TestUtils::fourOutFiveIn_zeroHasNoSign_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::newRow("minus zero") << -0.0 << 2;
    QTest::newRow("below a cent") << -0.001 << 2;
    QTest::newRow("just below half a cent") << -0.0049 << 2;
    QTest::newRow("below half, no decimals") << -0.4 << 0;
    // -40 is -0.4 hundreds, so rounding left of the point can produce a minus zero as well.
    QTest::newRow("below half a hundred") << -40.0 << -2;
}

void TestUtils::fourOutFiveIn_zeroHasNoSign()
{
    // A -0.0 would print as "-0.00" in a report.
    QFETCH(double, value);
    QFETCH(int, decimals);
    const double got = FourOutFiveIn(value, decimals);
    // The comparison alone is not enough: -0.0 == 0.0 is true, and only signbit tells the two
    // apart.
    QVERIFY2(got == 0.0 && !std::signbit(got), qPrintable(QStringLiteral("gave %1").arg(got)));
}

void TestUtils::compareFloat_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<int>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("self") << 1234.56 << 1234.56 << 0;
    QTest::newRow("zero and minus zero") << 0.0 << -0.0 << 0;
    // In doubles 0.1 + 0.2 is 0.30000000000000004, one step above 0.3, and must still count as
    // equal.
    QTest::newRow("binary noise") << 0.1 + 0.2 << 0.3 << 0;
    const double big = 12345678.9;
    // Three steps up from 12345678.9 are about 0.0000000056, which is the kind of error a long sum
    // collects and far less than a cent.
    QTest::newRow("noise on a large sum")
        << std::nextafter(std::nextafter(std::nextafter(big, 1e300), 1e300), 1e300) << big << 0;
    QTest::newRow("one cent apart") << 100.01 << 100.0 << 1;
    // Distinct rounded totals must never share a rank, however large.
    QTest::newRow("cent on ten million") << 12345678.91 << 12345678.90 << 1;
    // This row limits how wide a relative tolerance may be: a cent on 12345678901 is about 8e-13
    // of the value, so a tolerance of 1e-12 would already call these two equal.
    QTest::newRow("cent on ten billion") << 12345678901.23 << 12345678901.22 << 1;
    QTest::newRow("one cent below") << 100.0 << 100.01 << -1;
    QTest::newRow("negative below positive") << -5.0 << 5.0 << -1;
    QTest::newRow("tiny against zero") << 0.01 << 0.0 << 1;
    QTest::newRow("negative against zero") << -0.01 << 0.0 << -1;
    QTest::newRow("cent on a million") << 1000000.01 << 1000000.0 << 1;
    QTest::newRow("infinity self") << inf << inf << 0;
    // A tolerance scaled by the larger value would be infinite here, and so is the difference, so
    // a purely relative test would find the two equal.
    QTest::newRow("infinity above") << inf << 1e300 << 1;
    QTest::newRow("minus infinity below") << -inf << -1e300 << -1;
}

void TestUtils::compareFloat()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(int, expected);
    QCOMPARE(CompareFloat(a, b), expected);
    // Swapping the arguments must swap the sign. A sort using this function relies on that, and it
    // saves listing each pair twice.
    QCOMPARE(CompareFloat(b, a), -expected);
}

void TestUtils::doDiv_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("expected");

    QTest::newRow("plain") << 50.0 << 200.0 << 0.25;
    QTest::newRow("negative") << -30.0 << 120.0 << -0.25;
    QTest::newRow("zero divisor") << 12.5 << 0.0 << 0.0;
    // Minus zero equals zero, so it has to be caught as a divisor too; plain division would give
    // minus infinity.
    QTest::newRow("minus zero divisor") << 12.5 << -0.0 << 0.0;
    QTest::newRow("zero by zero") << 0.0 << 0.0 << 0.0;
}

void TestUtils::doDiv()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, expected);
    const double got = DoDiv(a, b);
    // Checked first so that an infinity or NaN from a zero divisor fails with its own message.
    QVERIFY2(std::isfinite(got), "a division must always give a number");
    QCOMPARE(got, expected);
}

void TestUtils::quotedSql_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "A01" << "'A01'";
    QTest::newRow("empty") << "" << "''";
    QTest::newRow("inner quote") << "O'Neil" << "'O''Neil'";
    // Each inner quote is doubled and one is added at either end: two quotes become four, then
    // six.
    QTest::newRow("only quotes") << "''" << "''''''";
    // The four quotes inside become eight, so the whole value remains one SQL literal and its "or"
    // is never read as part of the condition.
    QTest::newRow("injection") << "x' or '1'='1" << "'x'' or ''1''=''1'";
    QTest::newRow("chinese") << QStringLiteral("张三") << QStringLiteral("'张三'");
}

void TestUtils::quotedSql()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(QuotedSQL(value), expected);
}

void TestUtils::genStartEndSql_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("expected");

    const QString w = QStringLiteral("where (1=1) ");
    QTest::newRow("both") << w << "A" << "B" << "where (1=1) and KEA006>='A' and KEA006<='B' ";
    QTest::newRow("none") << w << "" << "" << w;
    QTest::newRow("lower only") << w << "A" << "" << "where (1=1) and KEA006>='A' ";
    QTest::newRow("upper only") << w << "" << "B" << "where (1=1) and KEA006<='B' ";
    // A clause without a trailing blank gets one before "and"; a clause that has one, as in the
    // rows above, doesn't get a second.
    QTest::newRow("no trailing blank") << "where (1=1)" << "A" << ""
                                       << "where (1=1) and KEA006>='A' ";
    // With no bound there is nothing to append, so the clause comes back unchanged, without a
    // blank added.
    QTest::newRow("no trailing blank, no bounds") << "where (1=1)" << "" << "" << "where (1=1)";
    QTest::newRow("bounds quoted") << w << "x' or '1'='1" << "O'Neil"
                                   << "where (1=1) and KEA006>='x'' or ''1''=''1' "
                                      "and KEA006<='O''Neil' ";
    // Only an empty bound is left out. A single blank is a value to compare with and isn't trimmed
    // away.
    QTest::newRow("blank bound is a bound") << w << " " << ""
                                            << "where (1=1) and KEA006>=' ' ";
    // The output of one call can be the input of the next, so two ranges on the same field end up
    // joined by "and".
    QTest::newRow("chained") << "where (1=1) and KEA006>='A' " << "20250101" << "20250131"
                             << "where (1=1) and KEA006>='A' and KEA006>='20250101' "
                                "and KEA006<='20250131' ";
}

void TestUtils::genStartEndSql()
{
    QFETCH(QString, where);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, expected);
    const QString got = GenStartEndSQL(where, QStringLiteral("KEA006"), lower, upper);
    QCOMPARE(got, expected);
    // The exception is for calls without bounds, which return the clause exactly as given, with or
    // without a final blank.
    QVERIFY2((lower.isEmpty() && upper.isEmpty()) || got.endsWith(u' '),
             "a group-by must be able to follow the result directly");
}

void TestUtils::checkDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("expected");

    QTest::newRow("year-month") << "202501" << 6 << true;
    QTest::newRow("december") << "202512" << 6 << true;
    QTest::newRow("month 00") << "202500" << 6 << false;
    QTest::newRow("month 13") << "202513" << 6 << false;
    // The year needs its own check: month 01 is fine here, and the next row shows that 0001 is the
    // first year accepted.
    QTest::newRow("year 0000") << "000001" << 6 << false;
    QTest::newRow("year 0001") << "000101" << 6 << true;
    QTest::newRow("year 9999") << "999912" << 6 << true;
    QTest::newRow("too short") << "20251" << 6 << false;
    QTest::newRow("too long") << "2025011" << 6 << false;
    QTest::newRow("letters") << "2025AB" << 6 << false;
    QTest::newRow("separator") << "2025/1" << 6 << false;
    QTest::newRow("blank") << "2025 1" << 6 << false;
    // Six characters that a plain text-to-number conversion would accept, so the digits have to be
    // checked one by one.
    QTest::newRow("sign") << "+20251" << 6 << false;
    // These characters are digits to Unicode, and QChar::isDigit accepts them; only ASCII 0 to 9
    // may pass.
    QTest::newRow("full-width digits") << QStringLiteral("２０２５０１") << 6 << false;
    QTest::newRow("empty") << "" << 6 << false;
    // A valid year-month is still refused when a full date of eight digits is asked for.
    QTest::newRow("length mismatch") << "202501" << 8 << false;
    QTest::newRow("day") << "20250131" << 8 << true;
    QTest::newRow("day 32") << "20250132" << 8 << false;
    QTest::newRow("day 00") << "20250100" << 8 << false;
    QTest::newRow("leap day") << "20240229" << 8 << true;
    QTest::newRow("no leap day") << "20250229" << 8 << false;
    // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 in the next row divides
    // by 400 and has one.
    QTest::newRow("century no leap") << "19000229" << 8 << false;
    QTest::newRow("400 years leap") << "20000229" << 8 << true;
    // The text matches the length asked for, yet only the lengths 6 and 8 are accepted in this
    // table.
    QTest::newRow("unsupported length 4") << "2025" << 4 << false;
    QTest::newRow("unsupported length 0") << "" << 0 << false;
}

void TestUtils::checkDate()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(bool, expected);
    QCOMPARE(CheckDate(text, length), expected);
}

void TestUtils::transDateIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("roc");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("valid");
    // The host's separator; none given means the two-argument form.
    QTest::addColumn<QString>("separator");

    // Empty masked fields in their various shapes: nothing entered.
    QTest::newRow("empty") << "" << false << "" << false << QString();
    // Blanks, underscores and separators are all dropped, so an untouched field gives the empty
    // text that stands for nothing entered.
    QTest::newRow("blank mask") << "    /  " << false << "" << false << QString();
    QTest::newRow("underscore mask") << "____/__" << false << "" << false << QString();
    QTest::newRow("literals only") << "/" << false << "" << false << QString();
    QTest::newRow("roc underscore mask") << "___/__" << true << "" << false << QString();
    QTest::newRow("dash and dot") << " -. " << true << "" << false << QString();

    QTest::newRow("with separator") << "2025/01" << false << "202501" << true << QString();
    QTest::newRow("without separator") << "202501" << false << "202501" << true << QString();
    QTest::newRow("dash separator") << "2025-01" << false << "202501" << true << QString();
    // TransDateIn cleans up the text but doesn't judge it: the wrong month is kept, and CheckDate
    // refuses it afterwards.
    QTest::newRow("bad month kept") << "2025/13" << false << "202513" << false << QString();
    QTest::newRow("half typed") << "2025/1_" << false << "20251" << false << QString();
    QTest::newRow("letters kept") << "20x5/01" << false << "20x501" << false << QString();
    // Without the roc flag no year is added, and the five digits left fail the length check.
    QTest::newRow("roc text under gregorian") << "114/01" << false << "11401" << false << QString();

    QTest::newRow("roc") << "114/01" << true << "202501" << true << QString();
    // The last two digits are the month and the three before them the year: 114 + 1911 = 2025.
    QTest::newRow("roc without separator") << "11401" << true << "202501" << true << QString();
    QTest::newRow("roc two-digit year") << "099/12" << true << "201012" << true << QString();
    QTest::newRow("roc year 1") << "001/01" << true << "191201" << true << QString();
    // ROC years begin at 1, which is 1912. Year 0 isn't converted, and its five digits then fail
    // as a period.
    QTest::newRow("roc year 0") << "000/01" << true << "00001" << false << QString();
    // The year is converted although the month is wrong, so the result has six digits and is
    // refused for month 13.
    QTest::newRow("roc bad month") << "114/13" << true << "202513" << false << QString();
    // Only three digits are left once the blanks are gone, too few to split into year and month,
    // so they stay as typed.
    QTest::newRow("roc half typed") << "1__/01" << true << "101" << false << QString();
    // The bare digits 202501 would pass CheckDate as a valid period although the field expects an
    // ROC year. The added question mark makes the text invalid and keeps what was typed readable.
    QTest::newRow("gregorian text under roc") << "2025/01" << true << "202501?" << false << QString();
    QTest::newRow("roc letters") << "11a/01" << true << "11a01" << false << QString();

    // Whatever separator the host sets is removed, so an empty masked field
    // is nothing entered with every one of them.
    QTest::newRow("colon empty mask") << "____:__" << false << "" << false << ":";
    QTest::newRow("year sign empty mask") << "____年__" << false << "" << false << "年";
    QTest::newRow("roc year sign empty mask") << "___年__" << true << "" << false << "年";
    QTest::newRow("blank colon mask") << "    :  " << false << "" << false << ":";
    QTest::newRow("colon") << "2025:01" << false << "202501" << true << ":";
    QTest::newRow("year sign") << "2025年01" << false << "202501" << true << "年";
    QTest::newRow("roc year sign") << "114年01" << true << "202501" << true << "年";
    QTest::newRow("colon half typed") << "2025:1_" << false << "20251" << false << ":";
    QTest::newRow("slash given") << "2025/01" << false << "202501" << true << "/";
    // The separator given is removed in addition to the slash, dash and dot, not in their place.
    QTest::newRow("usual ones still removed") << "2025-01" << false << "202501" << true << ":";
}

void TestUtils::transDateIn()
{
    QFETCH(QString, text);
    QFETCH(bool, roc);
    QFETCH(QString, expected);
    QFETCH(bool, valid);
    QFETCH(QString, separator);
    // The test is isNull(), not isEmpty(): QString() in a row selects the two-argument call,
    // whereas a row with "" would pass an empty separator to the three-argument one.
    const QString got = separator.isNull() ? TransDateIn(text, roc) : TransDateIn(text, roc, separator);
    QCOMPARE(got, expected);
    QVERIFY2(CheckDate(got, 6) == valid,
             qPrintable(QStringLiteral("period check of \"%1\" should be %2")
                            .arg(got, valid ? QStringLiteral("accepted") : QStringLiteral("refused"))));
}

void TestUtils::transDateOut_data()
{
    QTest::addColumn<QString>("internal");
    QTest::addColumn<bool>("roc");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << false << "/" << "";
    QTest::newRow("empty roc") << "" << true << "/" << "";
    QTest::newRow("gregorian") << "202501" << false << "/" << "2025/01";
    QTest::newRow("gregorian dash") << "202501" << false << "-" << "2025-01";
    QTest::newRow("no separator") << "202501" << false << "" << "202501";
    QTest::newRow("roc") << "202501" << true << "/" << "114/01";
    // 2010 - 1911 = 99 is padded to three digits. TransDateIn needs the padding, since it takes
    // five digits for an ROC date.
    QTest::newRow("roc padded year") << "201012" << true << "/" << "099/12";
    // December 1911 would be ROC year 0, which can't be shown, so the internal form is left as it
    // is.
    QTest::newRow("roc before 1912 unchanged") << "191112" << true << "/" << "191112";
    QTest::newRow("invalid month unchanged") << "202513" << false << "/" << "202513";
    QTest::newRow("short text unchanged") << "20251" << true << "/" << "20251";
}

void TestUtils::transDateOut()
{
    QFETCH(QString, internal);
    QFETCH(bool, roc);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(TransDateOut(internal, roc, separator), expected);
}

void TestUtils::rocRoundTrip()
{
    // What is shown must read back as the same internal year-month, in both
    // calendars and with every separator the field may carry.
    for (const bool roc : {false, true}) {
        for (const QString &sep : {QStringLiteral("/"), QStringLiteral("-"), QStringLiteral(".")}) {
            // The first and last of these are the limits of a three-digit ROC year: 1912 is 001
            // and 2910 is 999. 2010 adds a year that needs padding.
            for (const QString &ym : {QStringLiteral("191201"), QStringLiteral("201012"),
                                      QStringLiteral("202501"), QStringLiteral("291012")}) {
                const QString shown = TransDateOut(ym, roc, sep);
                // The separator isn't passed here, so reading back relies on the three that
                // TransDateIn removes without being told.
                QVERIFY2(TransDateIn(shown, roc) == ym,
                         qPrintable(QStringLiteral("%1 shown as \"%2\" (roc %3) read back as \"%4\"")
                                        .arg(ym, shown).arg(roc).arg(TransDateIn(shown, roc))));
            }
        }
    }
}

void TestUtils::getDateFormat_data()
{
    QTest::addColumn<bool>("roc");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");

    QTest::newRow("gregorian") << false << "/" << 6 << "0000/00;1;_";
    // The length counts the digits of the internal date, not the places of the mask: 6 gives four
    // year places in one calendar but three in the other, followed by two for the month.
    QTest::newRow("roc") << true << "/" << 6 << "000/00;1;_";
    QTest::newRow("dash") << false << "-" << 6 << "0000-00;1;_";
    QTest::newRow("no separator") << false << "" << 6 << "000000;1;_";
    QTest::newRow("day") << false << "/" << 8 << "0000/00/00;1;_";
    QTest::newRow("roc day") << true << "." << 8 << "000.00.00;1;_";
    // A length that is neither a year-month nor a full date gives an empty mask.
    QTest::newRow("other length") << false << "/" << 4 << "";
}

void TestUtils::getDateFormat()
{
    QFETCH(bool, roc);
    QFETCH(QString, separator);
    QFETCH(int, length);
    QFETCH(QString, expected);
    QCOMPARE(GetDateFormat(roc, separator, length), expected);
}

void TestUtils::iif()
{
    // The two choices may differ in type, here a text and a number, so the results are compared as
    // QVariant.
    QCOMPARE(IIf(true, QStringLiteral("a"), 2), QVariant(QStringLiteral("a")));
    QCOMPARE(IIf(false, QStringLiteral("a"), 2), QVariant(2));
}

void TestUtils::wholeFile_replacesFileAtEndOfLinks_data()
{
    // Links as "name>where it points", relative to the link's folder.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("endExists");
    QTest::newRow("one link") << QStringList{QStringLiteral("a>c")} << QStringLiteral("c") << true;
    QTest::newRow("a chain") << QStringList{QStringLiteral("a>b"), QStringLiteral("b>c")} << QStringLiteral("c") << true;
    // Each link is resolved from its own folder: a leads to sub/b, and ../c from there is c beside
    // a. Taken from the folder of a, ../c would lie outside the temporary folder.
    QTest::newRow("a chain through folders")
        << QStringList{QStringLiteral("a>sub/b"), QStringLiteral("sub/b>../c")} << QStringLiteral("c") << true;
    // The same links as "a chain", but c isn't there yet: saving must create it at the end of the
    // chain and leave a and b as links.
    QTest::newRow("a dangling chain") << QStringList{QStringLiteral("a>b"), QStringLiteral("b>c")} << QStringLiteral("c")
                                      << false;
}

void TestUtils::wholeFile_replacesFileAtEndOfLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, end);
    QFETCH(bool, endExists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    for (const QString &link : links)
        QVERIFY(QFile::link(link.section(u'>', 1), dir.filePath(link.section(u'>', 0, 0))));
    if (endExists)
        QVERIFY(saveBytes(dir.filePath(end), "older", nullptr));
    // Taken after the links and the old file are in place, so that any later difference comes from
    // the save under test.
    const QStringList before = allEntries(dir.path());

    QString error;
    QVERIFY2(saveBytes(dir.filePath(QStringLiteral("a")), "newer", &error), qPrintable(error));
    QCOMPARE(readBytes(dir.filePath(end)), QByteArray("newer"));
    // isSymLink() looks at the entry itself without following it, so this shows that c holds the
    // content and isn't a link to some other file.
    QVERIFY2(!QFileInfo(dir.filePath(end)).isSymLink(), "the file at the end is a file");
    for (const QString &link : links) {
        const QFileInfo info(dir.filePath(link.section(u'>', 0, 0)));
        QVERIFY2(info.isSymLink(), qPrintable(link + QStringLiteral(" was replaced by a file")));
        // Qt gives the target as an absolute path, so the expected one is built from the link's
        // own folder and cleaned: for sub/b, "sub/../c" becomes "c" under the temporary folder.
        QCOMPARE(QFile::encodeName(info.symLinkTarget()),
                 QFile::encodeName(QDir::cleanPath(info.absolutePath() + u'/' + link.section(u'>', 1))));
    }
    QStringList after = before;
    // Only the dangling chain may add an entry, namely the end file. The list is sorted again
    // because allEntries returns its names sorted.
    if (!endExists) {
        after << end;
        after.sort();
    }
    QCOMPARE(allEntries(dir.path()), after);   // no temporary left
}

void TestUtils::wholeFile_linkLoop_refused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The first link points to a name that doesn't exist yet, which a symbolic link allows; the
    // second one closes the circle.
    QVERIFY(QFile::link(QStringLiteral("b"), dir.filePath(QStringLiteral("a"))));
    QVERIFY(QFile::link(QStringLiteral("a"), dir.filePath(QStringLiteral("b"))));
    QString error;
    QVERIFY(!saveBytes(dir.filePath(QStringLiteral("a")), "newer", &error));
    // The message must be the system's own for ELOOP, decoded from the local encoding, so the user
    // learns the real cause.
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ELOOP)));
    // Still just the two links: the refused save leaves no temporary file and doesn't replace a
    // link.
    QCOMPARE(allEntries(dir.path()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a"))).isSymLink());
}

void TestUtils::wholeFile_keepsReplacedFilesMode_data()
{
    QTest::addColumn<int>("mode");   // the replaced file's; -1: none was there
    QTest::addColumn<int>("expected");
    // The umask is 022 here.
    QTest::newRow("a new file") << -1 << 0644;
    // A newly created file would get 0666 less 022, which is 0644, so the old mode has to be set
    // explicitly to keep the write bits.
    QTest::newRow("0666, wider than the umask") << 0666 << 0666;
    // Here the default would be too wide: 0644 would let others read a file that only its owner
    // could read before.
    QTest::newRow("0600") << 0600 << 0600;
    QTest::newRow("0750") << 0750 << 0750;
    // A read-only file (0444) is not replaced at all (tst_wholefile).
}

void TestUtils::wholeFile_keepsReplacedFilesMode()
{
    QFETCH(int, mode);
    QFETCH(int, expected);
    // The umask belongs to the whole process. The guard puts it back even when a failing check
    // returns early.
    const mode_t saved = ::umask(022);
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    const QByteArray encoded = QFile::encodeName(file);
    if (mode >= 0) {
        QVERIFY(saveBytes(file, "older", nullptr));
        // chmod isn't subject to the umask, so the old file gets exactly the mode of the row.
        QVERIFY(::chmod(encoded.constData(), mode_t(mode)) == 0);
    }
    QString error;
    QVERIFY2(saveBytes(file, "newer", &error), qPrintable(error));
    QCOMPARE(readBytes(file), QByteArray("newer"));
    struct stat st {};
    QVERIFY(::stat(encoded.constData(), &st) == 0);
    // The mask drops the file type bits and keeps the permission bits. Octal text makes a failure
    // readable: 644 rather than 420.
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(expected, 8));
}

// This main creates no application object, so what is tested here has to work without one.
QTEST_APPLESS_MAIN(TestUtils)
#include "tst_utils.moc"
