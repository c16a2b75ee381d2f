#pragma once

#include "core/reportfw_global.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// The host's message texts by code, in Chinese and English. A constant table:
// nothing here changes at run time.
class REPORTFW_EXPORT MessageCatalogue
{
public:
    enum class Language { Chinese, English };

    // Chinese for any Chinese locale, English for every other.
    static Language languageFor(const QLocale &locale);

    // The system locale's language; REPORTHOST_LANG=zh or en overrides it.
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
