#pragma once

#include "core/reportfw_global.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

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

    // The language set for this thread (LanguageScope) while one is, else
    // REPORTHOST_LANG if it names a language, else the host's setting
    // ui/language, else the system locale's language. The framework's tr()
    // texts follow it too (core/translator.cpp).
    static Language userLanguage();

    // While one lives, this thread's texts (messages and tr() words) are in
    // language: a server runs each request in its reader's language.
    class REPORTFW_EXPORT LanguageScope
    {
    public:
        explicit LanguageScope(std::optional<Language> language);
        ~LanguageScope();
        LanguageScope(const LanguageScope &) = delete;
        LanguageScope &operator=(const LanguageScope &) = delete;

    private:
        std::optional<Language> m_saved;
    };
    // The setting ui/language as the host's settings hold it now.
    static QString languageSetting();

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
