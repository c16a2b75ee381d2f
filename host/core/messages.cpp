/*
 * Looks up message texts by code, fills in their arguments and decides which language a reader
 * gets. A request goes from the code to a table row, from the row to the pattern of the language,
 * and from there through one substitution pass. The language comes from the first source that
 * names one: a per-thread override, the environment, the host's setting, then the system locale.
 * The table is constant, but the override is state of each thread, and the setting is cached for
 * the whole process behind a mutex.
 */
#include "core/messages.h"

#include "core/messagecodes.h"
#include "core/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QLocale>
#include <QSettings>

#include <algorithm>
#include <iterator>

namespace {

// One row of the catalogue. The pointers refer to string literals, so rows own nothing and stay
// valid for the life of the process.
struct Message
{
    const char *code;
    const char *chinese; // UTF-8
    // Each language may place the arguments in its own order: ParameterClamped has %1 before %2 in
    // Chinese and %2 before %1 in English. The numbers must therefore mean the same argument in
    // both texts.
    const char *english;
};

// Searched from the top, so a second row with the same code would never be found, though codes()
// would still list it. A new row needs both texts, as text() uses either pointer without a null
// test.
constexpr Message Catalogue[] = {
    {MessageCode::NoChartRows, "没有可以在图表中显示的数据。", "There are no rows to show in the chart."},
    {MessageCode::PeriodInvalid, "起止年月不正确，请按 %1 的形式输入年月。",
     "The period is not valid: type each year-month as %1."},
    {MessageCode::TopCountInvalid, "只显示前几名时，名次数必须是 0 到 2147483647 之间的整数。",
     "The number of top places to show must be a whole number from 0 to 2147483647."},
    {MessageCode::ConditionsSetAside, "无法读取已保存的条件：文件 %1 已另存为 %2，现改用默认条件。",
     "The saved conditions could not be read; the file %1 was set aside as %2 and the defaults are used."},
    {MessageCode::DatabaseError, "数据库报告了错误：%1", "The database reported an error: %1"},
    {MessageCode::ModuleNotFound, "找不到报表模块 %1（%2）。", "Report module %1 was not found (%2)."},
    {MessageCode::ModuleNotLoaded, "无法加载报表模块 %1：%2", "Report module %1 could not be loaded: %2"},
    {MessageCode::ModuleNoEntry, "报表模块 %1 没有入口函数 StartPlug。", "Report module %1 has no entry StartPlug."},
    {MessageCode::ModuleNoForm, "报表模块 %1 无法创建窗体（StartPlug 返回了空值）。",
     "Report module %1 could not create its form (StartPlug answered null)."},
    {MessageCode::DatabaseNotOpened, "无法打开公司数据库 %1：%2", "The company database %1 could not be opened: %2"},
    {MessageCode::ConditionsNotSaved, "无法将条件保存到 %1：%2", "The saved conditions could not be written to %1: %2"},
    {MessageCode::UnknownUser, "公司数据库中没有用户 %1。", "The user %1 is not known in the company database."},
    {MessageCode::NoReportRows, "没有可供报表使用的数据。", "There is no data for the report."},
    {MessageCode::ModuleNotConditionForm, "报表模块 %1 的 StartPlug 返回的是 %2，不是条件窗体。",
     "Report module %1 answered a %2 from StartPlug, not a condition form."},
    {MessageCode::ConditionsUnreadable, "无法读取已保存的条件文件 %1：%2。现改用默认条件。",
     "The saved conditions file %1 could not be read: %2. The defaults are used."},
    {MessageCode::ConditionsNotSetAside,
     "已保存的条件文件 %1 已损坏（%2），且无法另存（%3）。该文件保持原样，不会被覆盖；现改用默认条件。",
     "The saved conditions file %1 is damaged (%2) and could not be set aside (%3). It is left as it is and "
     "not written over; the defaults are used."},
    {MessageCode::ConditionsFileRefused, "无法使用条件文件 %1：%2", "The conditions file %1 cannot be used: %2"},
    {MessageCode::ConditionValueRefused, "条件 %1 不接受值“%2”：它接受%3。",
     "The condition %1 does not take the value \"%2\": it takes %3."},
    {MessageCode::ConditionKeyUnknown, "%1 不是此窗体保存的条件；可用的条件有：%2。",
     "%1 is not a saved condition of this form; the saved conditions are: %2."},
    {MessageCode::ConditionKeyTwice, "条件 %1 给出了不止一次。", "The condition %1 is given more than once."},
    {MessageCode::AcceptsBoolean, "true 或 false", "true or false"},
    {MessageCode::AcceptsChoice, "-1（不选）或其选项的序号：%1", "-1 for no selection or the index of one of its items: %1"},
    {MessageCode::AcceptsText, "最多 %1 个字符、不含控制字符的文字", "a text of at most %1 characters, without control characters"},
    {MessageCode::AcceptsNumber, "%1 到 %2 之间的整数", "a whole number from %1 to %2"},
    {MessageCode::OutputNotWritten, "无法写入输出文件 %1：%2", "The output file %1 could not be written: %2"},
    {MessageCode::DamagedFileKept, "该文件中是无法另存的损坏条件，未被覆盖",
     "it holds damaged conditions that could not be set aside, and is not written over"},
    {MessageCode::ReportNotMade, "无法生成报表：%1", "The report could not be made: %1"},
    {MessageCode::NoReportRight, "用户 %1 没有预览、打印、输出或表格查看此报表的权限。",
     "The user %1 has no right to preview, print, export or view this report as a grid."},
    {MessageCode::PasswordWrong, "用户 %1 的密码不正确，未能登录。", "Sign-in refused: the password of user %1 is wrong."},
    {MessageCode::PasswordNotGiven, "未给出用户 %1 的密码，未能登录。请设置 REPORTHOST_PASSWORD，或在终端上运行以输入密码。",
     "Sign-in refused: no password was given for user %1. Set REPORTHOST_PASSWORD, or run on a terminal to be asked."},
    {MessageCode::PasswordNotSet, "公司数据库中没有用户 %1 的密码，未能登录。请管理员为其设置密码。",
     "Sign-in refused: the company database holds no password for user %1; an administrator must set one."},
    {MessageCode::NoDatabase, "没有打开公司数据库。请用 --db 指定数据库，或在设置 database/target 中指定。",
     "No company database is open. Name one with --db, or in the setting database/target."},
    {MessageCode::ChartNotPermitted, "您没有查看此报表图表的权限。", "You have no right to see this report as a chart."},
    {MessageCode::GridNotPermitted, "您没有以表格查看此报表的权限。", "You have no right to view this report as a grid."},
    {MessageCode::OutputNotPermitted, "您没有%1此报表的权限。", "You have no right to %1 this report."},
    {MessageCode::NoPrinter, "本机没有安装打印机，无法直接打印。可以改为保存为 PDF 文件：接下来的打印窗口已设为输出 PDF 文件，请在其中确认文件名。",
     "No printer is installed on this computer, so nothing can be printed directly. The report can be saved as a "
     "PDF file instead: the print window that follows is set to write a PDF file; confirm its name there."},
    {MessageCode::ChartNotShown, "无法显示图表：图表组件无法加载（%1）。", "The chart cannot be shown: the chart library could not be loaded (%1)."},
    {MessageCode::ParameterClamped, "系统参数 %1 的小数位数 %2 超出 %3 至 %4 的范围，按 %5 位显示。",
     "The decimals %2 of system parameter %1 lie outside %3 to %4; %5 are shown."},
    {MessageCode::TextsCut, "%1 个文字超过工作表单元格的 %2 个字符上限，已截断（以“…”结尾）。",
     "%1 texts were longer than a sheet cell's %2 characters and were cut (ending in \"…\")."},
    {MessageCode::NoBasisChosen, "条件中没有选择依据，报表无法以表格查看。请先选择一项依据。",
     "No basis is chosen in the conditions, so the report cannot be shown as a grid: choose one first."},
    {MessageCode::NoLines, "业务员 %1 在这些条件下没有明细。", "Salesperson %1 has no lines under these conditions."},
    {MessageCode::NoComparison, "无法与其他期间比较：%1",
     "The report cannot be compared with another period: %1"},
};

// Null means the code is unknown. The comparison is exact, so blanks around a code or a missing
// digit make it unknown too.
const Message *find(const QString &code)
{
    const auto it = std::find_if(std::begin(Catalogue), std::end(Catalogue),
                                 [&](const Message &m) { return code == QLatin1String(m.code); });
    return it == std::end(Catalogue) ? nullptr : it;
}

// One left-to-right pass, so text taken from an argument is never scanned
// again (QString::arg chains would substitute a "%2" inside a file name).
QString substitute(const QString &pattern, const QStringList &args)
{
    // With the pattern "%1: %2" and the single argument "a%2", the result is "a%2: %2": the first
    // %2 came from the argument and is not looked at, the second has no argument and stays.
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == u'%') {
            qsizetype j = i + 1;
            int number = 0;
            // Reads at most two digits, so %1 to %99 can be addressed. A digit right after a
            // placeholder belongs to its number: "%12" asks for argument 12, not for argument 1
            // followed by a 2.
            while (j < pattern.size() && j - i <= 2 && pattern.at(j) >= u'0' && pattern.at(j) <= u'9')
                number = number * 10 + (pattern.at(j++).unicode() - u'0');
            // A percent sign without digits leaves number at 0 and fails here like a number past
            // the last argument; the sign is then copied as plain text and the scan goes on with
            // the character after it.
            if (number >= 1 && number <= args.size()) {
                out += args.at(number - 1);
                // Stops on the last digit, because the loop's own ++i steps past it.
                i = j - 1;
                continue;
            }
        }
        out += pattern.at(i);
    }
    return out;
}

} // namespace

MessageCatalogue::Language MessageCatalogue::languageFor(const QLocale &locale)
{
    // A locale that names no language (C, POSIX) is the company's own: Chinese.
    if (locale.language() == QLocale::C || locale.language() == QLocale::Chinese)
        return Language::Chinese;
    return Language::English;
}

std::optional<MessageCatalogue::Language> MessageCatalogue::languageNamed(const QString &name)
{
    // Case and outer blanks do not matter, so " ZH_TW " is Chinese. A longer word needs the
    // separator after the two letters: "english" or "zho" names no language here.
    const QString chosen = name.trimmed().toLower();
    if (chosen == u"zh" || chosen.startsWith(u"zh_") || chosen.startsWith(u"zh-"))
        return Language::Chinese;
    if (chosen == u"en" || chosen.startsWith(u"en_") || chosen.startsWith(u"en-"))
        return Language::English;
    return std::nullopt;
}

namespace {
// Empty in every new thread: a thread started while a LanguageScope lives elsewhere does not
// inherit its language.
thread_local std::optional<MessageCatalogue::Language> threadLanguage;
}

// The old value is copied before the body can change it, which is what lets scopes nest.
MessageCatalogue::LanguageScope::LanguageScope(std::optional<Language> language) : m_saved(threadLanguage)
{
    // An empty language leaves the surrounding scope's choice in force; it does not clear it.
    if (language)
        threadLanguage = language;
}

MessageCatalogue::LanguageScope::~LanguageScope()
{
    // Puts back what this scope found, so scopes must end in the reverse order of their making and
    // on the thread that made them, as local variables do.
    threadLanguage = m_saved;
}

MessageCatalogue::Language MessageCatalogue::userLanguage()
{
    if (threadLanguage)
        return *threadLanguage;
    // A value that names no known language, such as "fr", counts as not set, and the search goes
    // on.
    if (const auto env = languageNamed(qEnvironmentVariable("REPORTHOST_LANG")))
        return *env;
    // The host's setting, once the application has named itself (settings
    // are found by its names).
    if (QCoreApplication::instance() && !QCoreApplication::organizationName().isEmpty()) {
        if (const auto set = languageNamed(languageSetting()))
            return *set;
    }
    return languageFor(QLocale::system());
}

QString MessageCatalogue::languageSetting()
{
    // Every translated text asks for the language, and reading the setting
    // through a new QSettings took some 15 µs. The setting is read again
    // only when one of the files it may come from (the user's and the
    // system's, the application's and the organisation's) has changed.
    struct Kept
    {
        // The key of the cache: the application's names and the two environment variables that
        // steer where QSettings looks. A change in any of them makes the list of files stale.
        QString names;
        QStringList files;
        // Parallel to files: entry i is the state file i had when value was read.
        QList<Platform::FileId> versions;
        QString value;
    };
    static QMutex mutex;
    static Kept kept;
    // Held to the end, reading the setting included, since all threads share the one cache.
    const QMutexLocker lock(&mutex);
    const QString org = QCoreApplication::organizationName(), app = QCoreApplication::applicationName();
    const QString names = org + u'\n' + app + u'\n' + qEnvironmentVariable("XDG_CONFIG_HOME") + u'\n'
                          + qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (kept.names != names) {
        // The versions start empty while the list gets at least four files, so the size test below
        // fails and the setting is read on the first call for these names.
        kept = Kept{names, {}, {}, QString()};
        const QFileInfo user(QSettings().fileName());
        kept.files << user.filePath() << user.dir().filePath(org + QStringLiteral(".conf"));
        QStringList systemDirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
        // /etc/xdg is the default of the XDG base directory standard when the variable is unset or
        // empty.
        if (systemDirs.isEmpty())
            systemDirs << QStringLiteral("/etc/xdg");
        for (const QString &dir : systemDirs)
            kept.files << dir + u'/' + org + u'/' + app + QStringLiteral(".conf") << dir + u'/' + org + QStringLiteral(".conf");
    }
    // Taken before the setting is read. If a file changes between the two steps, the older version
    // is the one kept, so the next call sees a difference and reads again; the other order could
    // hold on to an outdated value.
    QList<Platform::FileId> versions;
    versions.reserve(kept.files.size());
    for (const QString &file : std::as_const(kept.files))
        versions.append(Platform::fileId(file));
    // The sizes are compared first because std::equal, given only the start of the second list,
    // would otherwise run past its end.
    const bool same = versions.size() == kept.versions.size()
                      && std::equal(versions.cbegin(), versions.cend(), kept.versions.cbegin(),
                                    [](const Platform::FileId &a, const Platform::FileId &b) { return a.sameVersion(b); });
    if (!same) {
        kept.value = QSettings().value(QStringLiteral("ui/language")).toString();
        kept.versions = versions;
    }
    return kept.value;
}

bool MessageCatalogue::contains(const QString &code)
{
    return find(code) != nullptr;
}

QStringList MessageCatalogue::codes()
{
    QStringList all;
    for (const Message &m : Catalogue)
        all << QString::fromLatin1(m.code);
    return all;
}

QString MessageCatalogue::text(const QString &code, const QStringList &args, Language lang)
{
    if (const Message *m = find(code)) {
        // Anything but Chinese takes the English text, so a further Language value would need its
        // own branch here.
        const char *pattern = lang == Language::Chinese ? m->chinese : m->english;
        return substitute(QString::fromUtf8(pattern), args);
    }
    QString missing = lang == Language::Chinese
        ? QStringLiteral("消息 %1（消息目录中没有此消息的文字）").arg(code)
        : QStringLiteral("message %1 (no text in the catalogue)").arg(code);
    // The fallback has no placeholders, so the arguments are appended in order to keep their
    // details: an unknown code 123 with "a" and "b" gives "message 123 (no text in the catalogue):
    // a, b".
    if (!args.isEmpty())
        missing += (lang == Language::Chinese ? QStringLiteral("：") : QStringLiteral(": "))
            + args.join(QStringLiteral(", "));
    return missing;
}
