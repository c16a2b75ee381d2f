/*
 * Small value helpers for numbers, dates, SQL fragments and text to be shown or stored. Numbers
 * are rounded on their shortest decimal digits by FourOutFiveIn, which both number formatters go
 * through before printing. Dates are held as Gregorian digit strings, yyyymm or yyyymmdd;
 * TransDateIn turns an entered year-month into that form, CheckDate judges it and TransDateOut
 * writes it for display. The text helpers make quoted literals, excerpts, escapes and XML content,
 * handing back the input as it came when nothing in it needs changing, apart from quoting. No call
 * depends on an earlier one.
 */
#include "core/utils.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

// ROC year 1 is 1912, so 113 + 1911 = 2024.
constexpr int RocYearOffset = 1911;

// Narrower than QChar::isDigit, which also takes full-width and other scripts' digits. Empty text
// answers true, so callers check the length first.
bool isAsciiDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isFiller(QChar c)
{
    return c == u'/' || c == u'-' || c == u'.' || c == u'_' || c.isSpace();
}

} // namespace

// The length picks the form: 6 is yyyymm, 8 is yyyymmdd, and the text must have exactly that many
// digits. "202402" passes as 6; "20230229" fails as 8, since that day does not exist.
bool CheckDate(const QString &text, qint32 length)
{
    if ((length != 6 && length != 8) || text.size() != length || !isAsciiDigits(text))
        return false;
    const int year = QStringView(text).left(4).toInt();
    const int month = QStringView(text).mid(4, 2).toInt();
    if (year < 1 || month < 1 || month > 12)
        return false;
    if (length == 6)
        return true;
    return QDate(year, month, QStringView(text).mid(6, 2).toInt()).isValid();
}

qint32 CompareFloat(double a, double b)
{
    if (a == b)
        return 0;
    // NaN sorts before every number and equals another NaN, so the answer stays the same whichever
    // way round the two are given.
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? -1 : 1);
    if (std::isinf(a) || std::isinf(b))
        return a < b ? -1 : 1; // the tolerance below would be infinite
    // A few units in the last place: enough for the noise of binary sums,
    // far below a cent even on totals in the billions.
    const double tolerance = 4 * std::numeric_limits<double>::epsilon()
        * std::max({1.0, std::fabs(a), std::fabs(b)});
    if (std::fabs(a - b) <= tolerance)
        return 0;
    return a < b ? -1 : 1;
}

double DoDiv(double a, double b)
{
    return b == 0.0 ? 0.0 : a / b;
}

// Rounds half away from zero on the decimal digits, not on the binary value. 2.675 to 2 places has
// digits 2675 and exponent 0, so 3 digits stay; the next is 5, 267 becomes 268, and 268e-2 gives
// 2.68. Negative decimals round left of the point: 1250 at -2 gives 1300.
double FourOutFiveIn(double value, qint32 decimals)
{
    if (value == 0.0)
        return 0.0; // -0.0 as well
    if (!std::isfinite(value))
        return value;

    // Past these bounds every double is either left alone or rounds to zero;
    // clamping keeps the digit arithmetic below free of overflow.
    decimals = std::clamp(decimals, -400, 400);

    // Shortest round-trip digits, d.ddde±x: exactly the decimal the user sees.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::scientific);
    std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
    const bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos)) {
        if (c != '.')
            digits += c;
    }
    std::string_view exponentText = text.substr(ePos + 1);
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // Digits that stay: from the leading one down to the 10^-decimals place.
    const int kept = exponent + 1 + decimals;
    // No digit lies beyond the wanted place, so the value goes back bit for bit.
    if (kept >= static_cast<int>(digits.size()))
        return value;
    // Even the leading digit lies more than one place below the last kept one: 0.04 to 0 places.
    // With kept at exactly 0 the leading digit still decides, so 0.5 goes on to become 1.
    if (kept < 0)
        return 0.0;

    std::string result = digits.substr(0, static_cast<size_t>(kept));
    if (digits[static_cast<size_t>(kept)] >= '5') {
        // The carry runs left through nines: 9.995 to 2 places keeps 999, which turns to 000 and
        // gains a leading 1, giving 1000e-2 = 10. With nothing kept, i starts at -1 and the 1 is
        // all there is.
        int i = kept - 1;
        for (; i >= 0 && result[static_cast<size_t>(i)] == '9'; --i)
            result[static_cast<size_t>(i)] = '0';
        if (i >= 0)
            ++result[static_cast<size_t>(i)];
        else
            result.insert(result.begin(), '1');
    }
    if (result.empty() || result.find_first_not_of('0') == std::string::npos)
        return 0.0;

    // The kept digits are an integer count of 10^-decimals.
    const std::string number = (negative ? "-" : "") + result + 'e' + std::to_string(-decimals);
    double rounded = 0.0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), rounded);
    // from_chars leaves rounded untouched here and reports too large and too small alike, so the
    // sign of the exponent tells them apart. The largest double at -308 decimals becomes 2e308,
    // hence infinity.
    if (parsed.ec == std::errc::result_out_of_range) {
        if (-decimals <= 0)
            return 0.0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return rounded == 0.0 ? 0.0 : rounded;
}

QString QuotedSQL(const QString &value, SqlLiterals form)
{
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    // An E'' literal reads backslashes as escapes, so they are doubled there: a\b becomes E'a\\b'.
    // In the other form they stay single.
    if (form == SqlLiterals::PostgreSQL && quoted.contains(u'\\')) {
        quoted.replace(u'\\', QStringLiteral("\\\\"));
        return QStringLiteral("E'") + quoted + u'\'';
    }
    return u'\'' + quoted + u'\'';
}

QString textExcerpt(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    // A cut between the halves of a surrogate pair would leave a lone half, so the whole pair
    // goes. The ellipsis comes on top of the limit.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

bool hasControlCharacter(const QString &text)
{
    // Each control character grows to four characters, so the sizes differ exactly when there is
    // one.
    return visibleControls(text).size() != text.size();
}

QString givenTextExcerpt(const QString &text, qsizetype limit)
{
    // Cut first, escaped after: the limit counts the original characters and no escape is split,
    // though the result may be longer than the limit.
    return visibleControls(textExcerpt(text, limit));
}

QString numberText(double value, qint32 decimals)
{
    const double rounded = FourOutFiveIn(value, decimals);
    // The C locale groups with ',' once its default of no grouping is lifted.
    static const QLocale c = [] {
        QLocale loc(QLocale::C);
        loc.setNumberOptions(QLocale::DefaultNumberOptions);
        return loc;
    }();
    return c.toString(rounded, 'f', std::max(0, decimals));
}

QString plainNumberText(double value, qint32 decimals)
{
    return QLocale::c().toString(FourOutFiveIn(value, decimals), 'f', std::max(0, decimals));
}

// Appends to a condition that already stands, as each bound begins with "and". "x=1" with field d
// and lower "202401" gives "x=1 and d>='202401' "; an empty bound is left out.
QString GenStartEndSQL(const QString &where, const QString &field,
                       const QString &lower, const QString &upper)
{
    Q_ASSERT_X(!field.isEmpty()
                   && std::all_of(field.begin(), field.end(),
                                  [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }),
               "GenStartEndSQL", "the field must be a plain column name");
    if (lower.isEmpty() && upper.isEmpty())
        return where;

    QString sql = where;
    if (sql.isEmpty() || !sql.back().isSpace())
        sql += u' ';
    if (!lower.isEmpty())
        sql += QStringLiteral("and ") + field + QStringLiteral(">=") + QuotedSQL(lower) + u' ';
    if (!upper.isEmpty())
        sql += QStringLiteral("and ") + field + QStringLiteral("<=") + QuotedSQL(upper) + u' ';
    return sql;
}

QString GetDateFormat(bool dateFlag, const QString &separator, qint32 length)
{
    if (length != 6 && length != 8)
        return {};
    QString mask = dateFlag ? QStringLiteral("000") : QStringLiteral("0000");
    mask += separator + QStringLiteral("00");
    if (length == 8)
        mask += separator + QStringLiteral("00");
    return mask + QStringLiteral(";1;_");
}

QVariant IIf(bool condition, const QVariant &a, const QVariant &b)
{
    return condition ? a : b;
}

QString TransDateIn(const QString &fieldText, bool dateFlag)
{
    return TransDateIn(fieldText, dateFlag, QString());
}

QString TransDateIn(const QString &fieldText, bool dateFlag, const QString &separator)
{
    QString rest;
    rest.reserve(fieldText.size());
    for (QChar c : fieldText) {
        if (!isFiller(c) && !separator.contains(c))
            rest += c;
    }
    if (rest.isEmpty() || !dateFlag)
        return rest;

    // "113/05" arrives here as 11305 and leaves as 202405. Year 000 is not converted, and its five
    // digits then fail CheckDate.
    if (rest.size() == 5 && isAsciiDigits(rest)) {
        const int rocYear = QStringView(rest).left(3).toInt();
        if (rocYear >= 1)
            return QString::number(rocYear + RocYearOffset) + rest.right(2);
    }
    // Six characters here would be read as a Gregorian year-month, which an
    // ROC entry never is; the mark makes the period check refuse it instead.
    if (rest.size() == 6)
        rest += u'?';
    return rest;
}

QString TransDateOut(const QString &internal, bool dateFlag, const QString &separator)
{
    if (!CheckDate(internal, 6))
        return internal;
    const int year = QStringView(internal).left(4).toInt();
    const QString month = internal.right(2);
    if (!dateFlag)
        return internal.left(4) + separator + month;
    // Years before 1912 have no positive ROC number and are shown in their internal form. 202405
    // gives 113, and 191201 gives 001.
    const int rocYear = year - RocYearOffset;
    if (rocYear < 1)
        return internal;
    return QStringLiteral("%1").arg(rocYear, 3, 10, QLatin1Char('0')) + separator + month;
}

int textCells(const QString &text)
{
    int cells = 0;
    for (const QChar c : text) {
        // Counted by UTF-16 unit: each half of a surrogate pair falls outside the wide ranges and
        // adds one, so a pair takes two cells.
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                          || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
                          || (u >= 0xFFE0 && u <= 0xFFE6);
        cells += wide ? 2 : 1;
    }
    return cells;
}

bool xmlHolds(char32_t c)
{
    if (c < 0x20)
        return c == u'\t' || c == u'\n' || c == u'\r';
    return (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

QString textForXml(const QString &text)
{
    // Sets the units to step over as well as answering. A proper surrogate pair passes whole; a
    // lone half reaches xmlHolds, which refuses it.
    const auto holds = [&text](qsizetype i, qsizetype *length) {
        const QChar c = text.at(i);
        *length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            *length = 2;
            return true;
        }
        return xmlHolds(c.unicode());
    };
    qsizetype n = 0;
    qsizetype i = 0;
    for (; i < text.size() && holds(i, &n); i += n) {}
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); i += n) {
        if (holds(i, &n)) {
            out += text.mid(i, n);
            continue;
        }
        const char16_t u = text.at(i).unicode();
        // A refused control character becomes its visible picture, U+0001 turning into U+2401; a
        // lone surrogate or U+FFFE becomes U+FFFD. Either way one unit replaces one.
        out += u < 0x20 ? QChar(char16_t(0x2400 + u)) : QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QString visibleControls(const QString &text)
{
    const auto control = [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); };
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // Two hex digits suffice, as the highest control character is 0x9F; a line feed becomes
        // \x0a. Backslashes already in the text are not escaped, so the result cannot be turned
        // back for certain.
        if (control(c))
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}
