// Year-month routines: CheckDate against a plain reading of the rule, the
// display form read back to the same internal year-month, and the display
// form fitting the field's edit mask.

#include "core/utils.h"
#include "fuzzcheck.h"

#include <QStringList>

namespace {

bool digitsOnly(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

int number(const QString &s, int from, int count)
{
    int n = 0;
    for (int i = from; i < from + count; ++i)
        n = n * 10 + (s[i].unicode() - '0');
    return n;
}

bool plainCheck(const QString &s, int length)
{
    if ((length != 6 && length != 8) || s.size() != length || !digitsOnly(s))
        return false;
    const int year = number(s, 0, 4);
    const int month = number(s, 4, 2);
    if (year < 1 || month < 1 || month > 12)
        return false;
    if (length == 6)
        return true;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int day = number(s, 6, 2);
    return day >= 1 && day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool onlyFillers(const QString &s)
{
    for (QChar c : s)
        if (!(c == u'/' || c == u'-' || c == u'.' || c == u'_' || c.isSpace()))
            return false;
    return true;
}

// A text fits a "<mask>;1;_" edit mask when it has a digit at every '0' and
// the literal everywhere else.
bool fitsMask(const QString &text, const QString &editMask)
{
    const QString mask = editMask.section(u';', 0, 0);
    if (text.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'0' ? (text[i] < u'0' || text[i] > u'9') : text[i] != mask[i])
            return false;
    }
    return true;
}

// The display form reads back (and fits the mask) for any separator the
// field's own input strips.
const QStringList separators = {QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("."),
                                QString(), QStringLiteral(" "), QStringLiteral("/ ")};

// An internal year-month the display form can show: any under the Gregorian
// calendar, and under ROC the years 1 to 999 of its three-digit field.
bool showable(const QString &internal, bool dateFlag)
{
    const int year = number(internal, 0, 4);
    return !dateFlag || (year > 1911 && year <= 1911 + 999);
}

void checkDisplayForm(const QString &internal, bool dateFlag, const QString &separator)
{
    const QString out = TransDateOut(internal, dateFlag, separator);
    if (!showable(internal, dateFlag)) {
        if (dateFlag && number(internal, 0, 4) <= 1911)
            FUZZ_CHECK(out == internal, shown(internal) + QStringLiteral(" before the ROC calendar gave ") + shown(out));
        return;
    }
    const QString back = TransDateIn(out, dateFlag);
    FUZZ_CHECK(back == internal, QStringLiteral("%1 shown as %2 read back as %3 (ROC %4, separator %5)")
                                     .arg(shown(internal), shown(out), shown(back)).arg(dateFlag).arg(shown(separator)));
    const QString mask = GetDateFormat(dateFlag, separator, 6);
    FUZZ_CHECK(fitsMask(out, mask), shown(out) + QStringLiteral(" does not fit the mask ") + shown(mask));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const bool dateFlag = mode & 1;
    const QString separator = (mode & 0x80) ? in.text() : separators[(mode >> 1) % separators.size()];
    const QString text = in.rest();

    for (int length : {-1, 0, 5, 6, 7, 8, 9}) {
        FUZZ_CHECK(CheckDate(text, length) == plainCheck(text, length),
                   QStringLiteral("CheckDate(%1, %2) said %3").arg(shown(text)).arg(length).arg(CheckDate(text, length)));
        GetDateFormat(dateFlag, separator, length);
    }

    // What the user typed, as the period check sees it.
    const QString internal = TransDateIn(text, dateFlag);
    FUZZ_CHECK(internal.isEmpty() == onlyFillers(text),
               shown(text) + QStringLiteral(" read in as ") + shown(internal));
    const bool arbitrarySeparator = mode & 0x80;
    if (arbitrarySeparator) {
        TransDateOut(internal, dateFlag, separator);
        TransDateOut(text, dateFlag, separator);
        return 0;
    }
    if (CheckDate(internal, 6))
        checkDisplayForm(internal, dateFlag, separator);
    // The text itself as an internal year-month, as the condition array carries it.
    if (CheckDate(text, 6))
        checkDisplayForm(text, dateFlag, separator);
    else
        FUZZ_CHECK(TransDateOut(text, dateFlag, separator) == text, shown(text) + QStringLiteral(" is no year-month but changed"));
    return 0;
}
