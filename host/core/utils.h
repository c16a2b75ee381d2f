#pragma once

// The framework's utility routines, called by name from report modules.
//
// Year-months: the internal form is always six characters, the Gregorian
// year then the month ("202501"), because the company database keeps dates
// as Gregorian YYYYMMDD text. A date flag selects the form the user sees:
//   false  Gregorian, "2025/01"
//   true   the Republic-of-China calendar, year = Gregorian year - 1911 shown
//          with three digits, "114/01" for 2025-01

#include "core/reportfw_global.h"

#include <QString>
#include <QVariant>

// Character cells the text takes in a fixed-width column (a terminal, a
// grid's column widths): East Asian wide characters take two, others one.
REPORTFW_EXPORT int textCells(const QString &text);

// Whether XML 1.0 can hold the character: tab, line feed, carriage return and
// U+0020 up, but no other control character, no surrogate of its own and
// neither U+FFFE nor U+FFFF. SVG, the parts of a workbook and a PDF's texts
// are written by this rule.
REPORTFW_EXPORT bool xmlHolds(char32_t c);
// text with every character xmlHolds refuses (an unpaired surrogate too)
// replaced by a visible stand-in: a C0 control by its control picture (ESC
// becomes U+241B), anything else by U+FFFD. For texts drawn into a file whose
// format cannot hold them; the rest stays as it is.
REPORTFW_EXPORT QString textForXml(const QString &text);
// text with control characters (C0, DEL, C1) written visibly as \xHH, so
// that a terminal shows them rather than obeying them.
REPORTFW_EXPORT QString visibleControls(const QString &text);

// True when text is a valid date text of that length: 6 is year-month
// (six ASCII digits, year 0001-9999, month 01-12), 8 a Gregorian YYYYMMDD
// day. Any other length is false.
REPORTFW_EXPORT bool CheckDate(const QString &text, qint32 length);

// -1, 0 or 1 as a is less than, equal to or greater than b. Callers compare
// values already rounded to their money or quantity decimals, so only binary
// noise needs absorbing: equal within 4 units in the last place of the larger
// magnitude (4 * DBL_EPSILON * max(1, |a|, |b|)). A wider relative tolerance
// such as 1e-9 would merge totals a cent apart from ten million up.
// Infinities equal themselves; a NaN equals a NaN and sorts below every number.
REPORTFW_EXPORT qint32 CompareFloat(double a, double b);

// a / b, and 0 for a zero divisor: a share of a zero total reads as 0 %.
REPORTFW_EXPORT double DoDiv(double a, double b);

// value rounded to decimals places, a half away from zero, judged on the
// decimal value the user sees (the shortest text that reads back as the same
// double), so 2.675 gives 2.68 although its binary value is 2.67499...
// Negative decimals round to tens, hundreds ... (1250 at -2 is 1300).
// NaN and infinities pass through; a result of zero is +0.0.
REPORTFW_EXPORT double FourOutFiveIn(double value, qint32 decimals);

// value rounded by FourOutFiveIn and written with that many decimals (none
// for negative decimals), ',' between groups of three digits and '.' before
// the decimals, whatever the machine's locale: "80,674.50". NaN and
// infinities read "nan", "inf", "-inf". The one place numbers become text.
REPORTFW_EXPORT QString numberText(double value, qint32 decimals);
// The same without the group separators, for files other programs read
// (a CSV, a script's input): "80674.50", at the decimals a view shows.
REPORTFW_EXPORT QString plainNumberText(double value, qint32 decimals);

// where extended by "and field>='lower' " and "and field<='upper' " for each
// non-empty bound, lower first, each bound quoted by QuotedSQL. A blank is put
// before the first "and" when where does not end in whitespace; the result
// ends in a blank, so further conditions or a group-by can follow directly.
// field is the caller's own column name, never user input.
REPORTFW_EXPORT QString GenStartEndSQL(const QString &where, const QString &field,
                                       const QString &lower, const QString &upper);

// The edit mask of a date field, in the form "<mask>;1;_": in <mask> '0' is a
// required digit and every other character a literal; "1" keeps the literals
// in the field's text; '_' shows an empty position. Length 6 is year-month:
// Gregorian "0000/00;1;_", ROC "000/00;1;_" for separator "/"; length 8 adds
// the day ("0000/00/00;1;_"). An empty separator gives "000000;1;_". Any other
// length gives an empty text (no mask). The separator must not hold '0' or ';'.
REPORTFW_EXPORT QString GetDateFormat(bool dateFlag, const QString &separator, qint32 length);

// a when condition holds, else b.
REPORTFW_EXPORT QVariant IIf(bool condition, const QVariant &a, const QVariant &b);

// The internal year-month of a field's text. The characters of separator
// (the host's date separator, whatever it is: ":", "年"), the usual
// separators '/', '-' and '.', blanks and '_' are removed first; a text
// holding nothing else is "nothing entered" and gives "". The separator
// holds no digit (GetDateFormat's rule). Gregorian: the rest as it is, for CheckDate to judge.
// ROC: five digits YYYMM (year 001 or later) become the Gregorian year-month;
// anything else is not an ROC year-month and comes back in a form CheckDate
// refuses (a six-character rest gets a trailing '?', so it cannot pass as a
// Gregorian year-month).
REPORTFW_EXPORT QString TransDateIn(const QString &fieldText, bool dateFlag, const QString &separator);
// The same with no separator of the host's: '/', '-' and '.' only.
REPORTFW_EXPORT QString TransDateIn(const QString &fieldText, bool dateFlag);

// The display form of an internal year-month: "" for "", "2025/01" Gregorian,
// "114/01" ROC (separator "/"). A text that is not a valid year-month, or a
// year before 1912 under ROC, is returned unchanged.
REPORTFW_EXPORT QString TransDateOut(const QString &internal, bool dateFlag, const QString &separator);

// How an engine reads a text literal.
enum class SqlLiterals {
    // 'x' with ' doubled: Transact-SQL, SQLite, and PostgreSQL with
    // standard_conforming_strings on. The module's statements are written so.
    Standard,
    // PostgreSQL whatever its standard_conforming_strings: a value holding a
    // backslash is written E'x' with ' and \ doubled, which every setting
    // reads alike (in '' a backslash would escape the closing quote when the
    // setting is off); any other value as Standard, so its text is the same.
    PostgreSQL,
};

// value as an SQL text literal in the form the engine reads. The one way a
// value enters SQL text.
REPORTFW_EXPORT QString QuotedSQL(const QString &value, SqlLiterals form = SqlLiterals::Standard);

// A text as it may stand in a message: its first limit characters and "…"
// when it is longer (a surrogate pair is not split).
REPORTFW_EXPORT QString textExcerpt(const QString &text, qsizetype limit = 300);
// The same for a text someone gave that a message quotes: the excerpt
// through visibleControls, so no control character reaches a terminal.
REPORTFW_EXPORT QString givenTextExcerpt(const QString &text, qsizetype limit = 300);

// True when text holds a control character (C0, DEL, C1: those
// visibleControls writes out).
REPORTFW_EXPORT bool hasControlCharacter(const QString &text);
