#pragma once

#include "core/reportfw_global.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Codes of the catalogue's messages. The first three are the report's own,
// the 9000000nn codes the framework's and the host's.
namespace MessageCode {
inline constexpr char NoChartRows[] = "120001001";
inline constexpr char PeriodInvalid[] = "200241000";
inline constexpr char TopCountInvalid[] = "200241010";
inline constexpr char ConditionsSetAside[] = "900000001";
inline constexpr char DatabaseError[] = "900000002";
inline constexpr char ModuleNotFound[] = "900000003";
inline constexpr char ModuleNotLoaded[] = "900000004";
inline constexpr char ModuleNoEntry[] = "900000005";
inline constexpr char ModuleNoForm[] = "900000006";
inline constexpr char DatabaseNotOpened[] = "900000007";
inline constexpr char ConditionsNotSaved[] = "900000008";
inline constexpr char UnknownUser[] = "900000009";
inline constexpr char NoReportRows[] = "900000010";
inline constexpr char ModuleNotConditionForm[] = "900000011";
inline constexpr char ConditionsUnreadable[] = "900000012";
inline constexpr char ConditionsNotSetAside[] = "900000013";
inline constexpr char ConditionsFileRefused[] = "900000014";
inline constexpr char ConditionValueRefused[] = "900000015";
inline constexpr char ConditionKeyUnknown[] = "900000016";
inline constexpr char ConditionKeyTwice[] = "900000017";
inline constexpr char AcceptsBoolean[] = "900000018";
inline constexpr char AcceptsChoice[] = "900000019";
inline constexpr char AcceptsText[] = "900000020";
inline constexpr char AcceptsNumber[] = "900000021";
inline constexpr char OutputNotWritten[] = "900000022";
inline constexpr char DamagedFileKept[] = "900000023";
inline constexpr char ReportNotMade[] = "900000024";
inline constexpr char NoReportRight[] = "900000025";
inline constexpr char PasswordWrong[] = "900000026";
inline constexpr char PasswordNotGiven[] = "900000027";
inline constexpr char PasswordNotSet[] = "900000028";
inline constexpr char NoDatabase[] = "900000029";
inline constexpr char ChartNotPermitted[] = "900000030";
inline constexpr char GridNotPermitted[] = "900000040";
inline constexpr char OutputNotPermitted[] = "900000041";
inline constexpr char NoPrinter[] = "900000050";
inline constexpr char ChartNotShown[] = "900000051";
inline constexpr char ParameterClamped[] = "900000060";
inline constexpr char TextsCut[] = "900000061";
} // namespace MessageCode

// The host's message texts by code, in Chinese and English. A constant table:
// nothing here changes at run time.
class REPORTFW_EXPORT MessageCatalogue
{
public:
    enum class Language { Chinese, English };

    // Chinese for any Chinese locale and for one that names no language (C,
    // POSIX); English for every other.
    static Language languageFor(const QLocale &locale);

    // "zh", "en" (or a locale name of either, "zh_TW", "en_US"); nullopt for anything else.
    static std::optional<Language> languageNamed(const QString &name);

    // REPORTHOST_LANG if it names a language, else the host's setting
    // ui/language, else the system locale's language. The framework's tr()
    // texts follow it too (core/translator.cpp).
    static Language userLanguage();

    static bool contains(const QString &code);

    // Every code in the catalogue, in table order.
    static QStringList codes();

    // The text of code with %1, %2 ... replaced by args in one pass (an
    // argument that itself holds "%2" is not substituted again). A placeholder
    // without an argument stays as it is. An unknown code gives a text naming
    // the code and its arguments, never an empty one.
    static QString text(const QString &code, const QStringList &args = {},
                        Language lang = userLanguage());
};
