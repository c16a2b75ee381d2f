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
// Its own layouts are written in Chinese, as a module's are, and their
// English (host/translations/reportfw_layouts_en.ts) is installed beside it.
//
// The translators ask MessageCatalogue::userLanguage() at each look-up, the
// rule the catalogue's messages follow, so a window's words and its messages
// are always in one language, and a change of REPORTHOST_LANG or of the
// setting is seen at the next text, as it is by the messages.

namespace {

using Language = MessageCatalogue::Language;

const QString ChineseFile = QStringLiteral(":/reportfw/i18n/reportfw_zh_CN.qm");
const QString LayoutsEnglishFile = QStringLiteral(":/reportfw/i18n/reportfw_layouts_en.qm");

// A file of texts in one language, answered only while that is the user's:
// otherwise the text stands as written.
class UserLanguageTranslator final : public QTranslator
{
public:
    explicit UserLanguageTranslator(Language language, QObject *parent = nullptr)
        : QTranslator(parent), m_language(language)
    {
    }

    bool loadFrom(const QString &file)
    {
        // A copy of the bytes: the translator reads them where they lie, and
        // a module's resource lies in the module, which may be unloaded.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        m_bytes = f.readAll();
        return m_texts.load(reinterpret_cast<const uchar *>(m_bytes.constData()), int(m_bytes.size()));
    }

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        // A text of someone else's (the host's, Qt's) is left to their
        // translators without asking for the language.
        QString text = m_texts.translate(context, sourceText, disambiguation, n);
        if (text.isNull() || MessageCatalogue::userLanguage() != m_language)
            return QString();
        return text;
    }

    bool isEmpty() const override { return m_texts.isEmpty(); }

private:
    Language m_language;
    QByteArray m_bytes;
    QTranslator m_texts;
};

// Installs the framework's files; false while its resources are not there.
bool installFrameworkFiles()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Owned by the application; each removes itself from it when deleted.
    auto chinese = std::make_unique<UserLanguageTranslator>(Language::Chinese);
    auto english = std::make_unique<UserLanguageTranslator>(Language::English);
    if (!chinese->loadFrom(ChineseFile) || !english->loadFrom(LayoutsEnglishFile))
        return false;
    for (auto *translator : {chinese.release(), english.release()}) {
        translator->setParent(app);
        QCoreApplication::installTranslator(translator);
    }
    return true;
}

void installFrameworkTranslator()
{
    if (installFrameworkFiles())
        return;
    // A framework loaded after the application was made runs this while
    // the library is still being set up, perhaps before its resources are
    // registered: once more when the events are next handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!installFrameworkFiles())
                qWarning("reportfw: the framework's translations are not in the library");
        },
        Qt::QueuedConnection);
}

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
    if (app->findChild<UserLanguageTranslator *>(objectName, Qt::FindDirectChildrenOnly))
        return true;
    // A module's English words: its Chinese sources stand as written
    // otherwise.
    auto translator = std::make_unique<UserLanguageTranslator>(Language::English);
    if (!translator->loadFrom(QStringLiteral(":/modules/%1/i18n/%1_en.qm").arg(name)))
        return false;
    translator->setObjectName(objectName);
    translator->moveToThread(app->thread());
    translator->setParent(app);
    QCoreApplication::installTranslator(translator.release());
    return true;
}

Q_COREAPP_STARTUP_FUNCTION(installFrameworkTranslator)
