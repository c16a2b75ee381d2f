#include "core/translator.h"

#include "core/messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTranslator>

#include <memory>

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

// A module's English words: answered only under English, the module's
// Chinese sources standing as written otherwise.
class ModuleTranslator final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool loadFrom(const QString &file)
    {
        // A copy of the bytes: the translator reads them where they lie, and
        // a resource's lie in the module.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        m_bytes = f.readAll();
        return m_english.load(reinterpret_cast<const uchar *>(m_bytes.constData()), int(m_bytes.size()));
    }

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        // Another's text is left to its translators without asking for the
        // language.
        QString text = m_english.translate(context, sourceText, disambiguation, n);
        if (text.isNull() || MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese)
            return QString();
        return text;
    }

    bool isEmpty() const override { return m_english.isEmpty(); }

private:
    QByteArray m_bytes;
    QTranslator m_english;
};

} // namespace

bool installModuleTranslator(const QString &name)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || name.isEmpty())
        return false;
    // Kept by the application under the module's name: a module's forms are
    // started many times, its translator installed once.
    const QString objectName = QStringLiteral("reportfw-module-") + name;
    // Forms may be started on several threads at once.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    if (app->findChild<ModuleTranslator *>(objectName, Qt::FindDirectChildrenOnly))
        return true;
    auto translator = std::make_unique<ModuleTranslator>();
    if (!translator->loadFrom(QStringLiteral(":/modules/%1/i18n/%1_en.qm").arg(name)))
        return false;
    translator->setObjectName(objectName);
    translator->moveToThread(app->thread());
    translator->setParent(app);
    QCoreApplication::installTranslator(translator.release());
    return true;
}

Q_COREAPP_STARTUP_FUNCTION(installFrameworkTranslator)
