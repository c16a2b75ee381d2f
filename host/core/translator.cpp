#include "core/messages.h"

#include <QCoreApplication>
#include <QTranslator>

// The framework's own words (tr() throughout host/, written in English, with
// host/translations/reportfw_zh_CN.ts) reach every host of the framework:
// the framework installs their translator when the application is made.
//
// The translator asks MessageCatalogue::userLanguage() at each look-up, the
// rule the catalogue's messages follow, so a window's words and its messages
// are always in one language, and a change of REPORTHOST_LANG or of the
// setting is seen at the next text, as it is by the messages.

namespace {

const QString ChineseFile = QStringLiteral(":/reportfw/i18n/reportfw_zh_CN.qm");

class UserLanguageTranslator final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool loadChinese() { return m_chinese.load(ChineseFile); }

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        // A text of someone else's (the host's, Qt's) is left to their
        // translators without asking for the language.
        QString text = m_chinese.translate(context, sourceText, disambiguation, n);
        if (text.isNull() || MessageCatalogue::userLanguage() != MessageCatalogue::Language::Chinese)
            return QString();
        return text;
    }

    bool isEmpty() const override { return m_chinese.isEmpty(); }

private:
    QTranslator m_chinese;
};

void installFrameworkTranslator()
{
    // Owned by the application; it removes itself from it when deleted.
    auto *translator = new UserLanguageTranslator(QCoreApplication::instance());
    if (translator->loadChinese()) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    // A framework loaded after the application was made runs this while
    // the library is still being set up, perhaps before its resources are
    // registered: once more when the events are next handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [translator] {
            if (translator->loadChinese())
                QCoreApplication::installTranslator(translator);
            else
                qWarning("reportfw: the framework's translations are not in the library");
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFrameworkTranslator)
