/*
 * Gives the messages symbolic names for their digit codes, so that a caller and the table in
 * core/messages.cpp name an entry the same way. The codes are compared as text, never by address
 * or as numbers. The compiler checks only that a name exists here: a constant without a row in
 * that table still builds, and MessageCatalogue::text then answers its fallback wording.
 */
#pragma once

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
// The texts of these four Accepts codes are phrases, not sentences: they are worded to follow "it
// takes" in the text of ConditionValueRefused, where %3 stands.
inline constexpr char AcceptsBoolean[] = "900000018";
inline constexpr char AcceptsChoice[] = "900000019";
inline constexpr char AcceptsText[] = "900000020";
inline constexpr char AcceptsNumber[] = "900000021";
inline constexpr char OutputNotWritten[] = "900000022";
// Also a phrase without a full stop, unlike the full sentences around it, so it reads as a reason
// inside another message.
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
inline constexpr char NoBasisChosen[] = "900000062";
inline constexpr char NoLines[] = "900000070";
// The numbers need not follow the order of the lines; what matters is that no two constants share
// one, since a lookup stops at the first match.
inline constexpr char NoComparison[] = "900000063";
} // namespace MessageCode
