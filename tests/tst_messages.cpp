/*
 * Checks the message catalogue: the wording of chosen codes, the match between its Chinese and
 * English texts, how arguments fill placeholders, and how a language is picked. Qt Test calls each
 * function named with _data first, then runs its partner once for each row. The two userLanguage
 * tests change REPORTHOST_LANG, which belongs to the whole process, and one also stores a setting,
 * so both put back what they touched through a scope guard. Texts are compared as literals, so
 * rewording an entry quoted here means changing its row too.
 */
#include "core/messages.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <set>

using Lang = MessageCatalogue::Language;
// Lets the enum travel in a QVariant, which is how the test tables carry their Lang columns from
// addColumn to QFETCH.
Q_DECLARE_METATYPE(MessageCatalogue::Language)

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void knownTexts_data();
    void knownTexts();
    void everyCodeHasBothTexts();
    void substitution_data();
    void substitution();
    void unknownCode_data();
    void unknownCode();
    void languageFor_data();
    void languageFor();
    void userLanguage_followsEnvironment();
    void userLanguage_settingBetweenEnvironmentAndLocale_data();
    void userLanguage_settingBetweenEnvironmentAndLocale();
};

void TestMessages::knownTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Lang>("lang");
    QTest::addColumn<QString>("expected");

    // The run passes no arguments, so the expected text still holds a literal %1.
    QTest::newRow("period zh") << "200241000" << Lang::Chinese
                               << QStringLiteral("起止年月不正确，请按 %1 的形式输入年月。");
    QTest::newRow("period en") << "200241000" << Lang::English
                               << "The period is not valid: type each year-month as %1.";
    QTest::newRow("chart zh") << "120001001" << Lang::Chinese
                              << QStringLiteral("没有可以在图表中显示的数据。");
    QTest::newRow("chart en") << "120001001" << Lang::English
                              << "There are no rows to show in the chart.";
    QTest::newRow("no data en") << "900000010" << Lang::English << "There is no data for the report.";
}

void TestMessages::knownTexts()
{
    QFETCH(QString, code);
    QFETCH(Lang, lang);
    QFETCH(QString, expected);
    // Asked first because text() answers unknown codes too; without this a lost entry would show
    // up only as a wrong text.
    QVERIFY2(MessageCatalogue::contains(code), qPrintable(code));
    QCOMPARE(MessageCatalogue::text(code, {}, lang), expected);
}

void TestMessages::everyCodeHasBothTexts()
{
    const QStringList codes = MessageCatalogue::codes();
    // A lower bound, so adding codes keeps passing while dropping below 13 fails.
    QVERIFY2(codes.size() >= 13, "the catalogue lost entries");
    // The set folds duplicates together, so equal sizes mean that no code is listed twice.
    QCOMPARE(std::set<QString>(codes.begin(), codes.end()).size(), size_t(codes.size()));

    // Both languages must take the same arguments, or one of them drops facts.
    const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    // Collects the numbers only, as a set: "%2 of %1, %1" gives {1, 2}. Word order and repetition
    // may therefore differ between the languages, but not which arguments are used.
    auto placeholders = [&](const QString &text) {
        std::set<QString> found;
        for (const auto &m : placeholder.globalMatch(text))
            found.insert(m.captured(1));
        return found;
    };
    // The first code that breaks a rule ends the test, and the failure text names it.
    for (const QString &code : codes) {
        const QString zh = MessageCatalogue::text(code, {}, Lang::Chinese);
        const QString en = MessageCatalogue::text(code, {}, Lang::English);
        QVERIFY2(!zh.isEmpty() && !en.isEmpty(), qPrintable(code));
        QVERIFY2(zh != en, qPrintable(code + QStringLiteral(": Chinese text is the English one")));
        QVERIFY2(placeholders(zh) == placeholders(en),
                 qPrintable(code + QStringLiteral(": placeholders differ between languages")));
    }
}

void TestMessages::substitution_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Lang>("lang");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one argument")
        << "900000002" << QStringList{"table JSKKEA missing"} << Lang::English
        << "The database reported an error: table JSKKEA missing";
    QTest::newRow("two arguments in order")
        << "900000003" << QStringList{"VEDRIN4", "/opt/m/VEDRIN4.so"} << Lang::English
        << "Report module VEDRIN4 was not found (/opt/m/VEDRIN4.so).";
    QTest::newRow("two arguments zh")
        << "900000001" << QStringList{"a.json", "a.json.bad"} << Lang::Chinese
        << QStringLiteral("无法读取已保存的条件：文件 a.json 已另存为 a.json.bad，现改用默认条件。");
    // The first argument itself contains %2. Filling %1 and then %2 in separate passes would put
    // /tmp/x.bad inside the first path as well; the expected text keeps /tmp/%2.json, so inserted
    // text must not be scanned again.
    QTest::newRow("argument holding a placeholder")
        << "900000001" << QStringList{"/tmp/%2.json", "/tmp/x.bad"} << Lang::English
        << "The saved conditions could not be read; the file /tmp/%2.json was set aside as "
           "/tmp/x.bad and the defaults are used.";
    // One argument for a text with two placeholders: %2 stays in the output, which shows the gap
    // instead of hiding it.
    QTest::newRow("missing argument stays visible")
        << "900000004" << QStringList{"VEDRIN4"} << Lang::English
        << "Report module VEDRIN4 could not be loaded: %2";
}

void TestMessages::substitution()
{
    QFETCH(QString, code);
    QFETCH(QStringList, args);
    QFETCH(Lang, lang);
    QFETCH(QString, expected);
    QCOMPARE(MessageCatalogue::text(code, args, lang), expected);
}

void TestMessages::unknownCode_data()
{
    QTest::addColumn<Lang>("lang");
    QTest::newRow("zh") << Lang::Chinese;
    QTest::newRow("en") << Lang::English;
}

void TestMessages::unknownCode()
{
    QFETCH(Lang, lang);
    QVERIFY(!MessageCatalogue::contains(QStringLiteral("123")));
    QVERIFY(!MessageCatalogue::contains(QString()));
    // An unknown code must still lead to something useful: the text has to carry both the code and
    // the argument, in either language.
    const QString text = MessageCatalogue::text(QStringLiteral("123"), {QStringLiteral("detail")}, lang);
    QVERIFY2(text.contains(QStringLiteral("123")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("detail")), qPrintable(text));
    QVERIFY2(!MessageCatalogue::text(QString(), {}, lang).isEmpty(), "an empty code still needs a text");
}

void TestMessages::languageFor_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Lang>("expected");
    // The language part decides, not the territory: all three zh locales give Chinese, while ja_JP
    // and de_DE fall to English.
    QTest::newRow("zh_CN") << "zh_CN" << Lang::Chinese;
    QTest::newRow("zh_TW") << "zh_TW" << Lang::Chinese;
    QTest::newRow("zh_HK") << "zh_HK" << Lang::Chinese;
    QTest::newRow("en_US") << "en_US" << Lang::English;
    QTest::newRow("de_DE") << "de_DE" << Lang::English;
    QTest::newRow("ja_JP") << "ja_JP" << Lang::English;
    // C and POSIX name no human language, and for these the catalogue answers Chinese, not the
    // English that other locales get.
    QTest::newRow("C") << "C" << Lang::Chinese;
    QTest::newRow("POSIX") << "POSIX" << Lang::Chinese;
    QTest::newRow("en_GB") << "en_GB" << Lang::English;
}

void TestMessages::languageFor()
{
    QFETCH(QString, locale);
    QFETCH(Lang, expected);
    QCOMPARE(MessageCatalogue::languageFor(QLocale(locale)), expected);
}

void TestMessages::userLanguage_followsEnvironment()
{
    const QByteArray saved = qgetenv("REPORTHOST_LANG");
    // qgetenv returns an empty array both for an unset and for an empty variable, so whether it
    // was set is remembered separately.
    const bool wasSet = qEnvironmentVariableIsSet("REPORTHOST_LANG");
    // A failing QCOMPARE returns from the function at once; the guard still restores the variable
    // for the tests that follow.
    auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("REPORTHOST_LANG", saved);
        else
            qunsetenv("REPORTHOST_LANG");
    });

    qputenv("REPORTHOST_LANG", "zh");
    QCOMPARE(MessageCatalogue::userLanguage(), Lang::Chinese);
    // Called without a language, text() must follow userLanguage().
    QCOMPARE(MessageCatalogue::text(QStringLiteral("900000010")), QStringLiteral("没有可供报表使用的数据。"));
    qputenv("REPORTHOST_LANG", "en");
    QCOMPARE(MessageCatalogue::userLanguage(), Lang::English);
    QCOMPARE(MessageCatalogue::text(QStringLiteral("900000010")), QStringLiteral("There is no data for the report."));
    // A value that names no language is passed over. The locale decides here only while no
    // ui/language setting is stored, as the setting ranks above it.
    qputenv("REPORTHOST_LANG", "xx");
    QCOMPARE(MessageCatalogue::userLanguage(), MessageCatalogue::languageFor(QLocale::system()));
}

void TestMessages::userLanguage_settingBetweenEnvironmentAndLocale_data()
{
    QTest::addColumn<QString>("environment"); // "" : not set
    QTest::addColumn<QString>("setting");     // "" : not set
    QTest::addColumn<Lang>("expected");
    const Lang locale = MessageCatalogue::languageFor(QLocale::system());
    // The language the system locale does not give. Were the setting equal to the locale, the rows
    // could not tell which of them decided; on an en_US machine, other is Chinese and the setting
    // "zh".
    const Lang other = locale == Lang::Chinese ? Lang::English : Lang::Chinese;
    const QString otherName = other == Lang::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
    QTest::newRow("neither: the locale") << "" << "" << locale;
    QTest::newRow("the setting over the locale") << "" << otherName << other;
    QTest::newRow("a locale name as setting") << "" << (other == Lang::Chinese ? "zh_TW" : "en_US") << other;
    QTest::newRow("a setting naming nothing") << "" << "klingon" << locale;
    QTest::newRow("the environment over the setting") << "zh" << "en" << Lang::Chinese;
    // An unusable environment value falls through to the setting, not straight to the locale.
    QTest::newRow("the environment naming nothing") << "xx" << "en" << Lang::English;
}

void TestMessages::userLanguage_settingBetweenEnvironmentAndLocale()
{
    QFETCH(QString, environment);
    QFETCH(QString, setting);
    QFETCH(Lang, expected);
    QStandardPaths::setTestModeEnabled(true);
    // A QSettings built without arguments finds its store by these two names, so they must be set
    // before the first one is used.
    QCoreApplication::setOrganizationName(QStringLiteral("reporthost-test"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_messages"));
    const QByteArray saved = qgetenv("REPORTHOST_LANG");
    const bool wasSet = qEnvironmentVariableIsSet("REPORTHOST_LANG");
    auto restore = qScopeGuard([&] {
        QSettings().remove(QStringLiteral("ui/language"));
        if (wasSet)
            qputenv("REPORTHOST_LANG", saved);
        else
            qunsetenv("REPORTHOST_LANG");
    });
    if (environment.isEmpty())
        qunsetenv("REPORTHOST_LANG");
    else
        qputenv("REPORTHOST_LANG", environment.toUtf8());
    // Removed explicitly, so that a value left by an interrupted run cannot decide the rows
    // without a setting.
    if (setting.isEmpty())
        QSettings().remove(QStringLiteral("ui/language"));
    else
        QSettings().setValue(QStringLiteral("ui/language"), setting);
    QCOMPARE(MessageCatalogue::userLanguage(), expected);
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
