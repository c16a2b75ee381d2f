#include "condition/vedrin4o.h"
#include "core/messages.h"
#include "forms/libplugin.h"
#include "support/formhost.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <set>

// Every user-visible word of the framework, the host and the report module
// goes through Qt's translation files: each .ts of the tree is complete and
// is what lupdate makes of the sources today (for the module, of its code and
// of its layouts' texts), and the translators (installed by the framework
// itself, not by this test) give each text in the user's language.

namespace {

struct Message
{
    QString context;
    QString source;
    QString translation;
    QString type;   // "" when finished; "unfinished", "vanished", "obsolete"
};

QList<Message> readTs(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return {};
    }
    QList<Message> out;
    QXmlStreamReader xml(&f);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            Message m{context, {}, {}, {}};
            while (xml.readNextStartElement()) {
                if (xml.name() == u"source") {
                    m.source = xml.readElementText();
                } else if (xml.name() == u"translation") {
                    m.type = xml.attributes().value(QStringLiteral("type")).toString();
                    m.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else {
                    xml.skipCurrentElement();
                }
            }
            out << m;
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return out;
}

// Every .ts file of the source tree (the build directories left out), each
// with the part it translates: the folder above its translations/ folder.
QStringList tsFiles()
{
    QStringList found;
    const QDir root(QStringLiteral(RP_SOURCE_DIR));
    for (const QString &top : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (top.startsWith(u"build") || top.startsWith(u'.'))
            continue;
        QDirIterator it(root.filePath(top), {QStringLiteral("*.ts")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
    }
    found.sort();
    return found;
}

const QString ModuleTs = QStringLiteral(RP_SOURCE_DIR "/plugin/translations/VEDRIN4_en.ts");
const QString FrameworkTs = QStringLiteral(RP_SOURCE_DIR "/host/translations/reportfw_zh_CN.ts");
// The framework's own layouts, written in Chinese, in English.
const QString LayoutsTs = QStringLiteral(RP_SOURCE_DIR "/host/translations/reportfw_layouts_en.ts");

// The sources lupdate reads for a file: the folder holding translations/,
// for the module its four folders, for the framework's layouts the folders of
// its layouts, which hold no code: each of its texts is one a layout asks for.
QStringList partSources(const QString &file)
{
    if (file == LayoutsTs)
        return {QStringLiteral(RP_SOURCE_DIR "/host/forms/layouts"), QStringLiteral(RP_SOURCE_DIR "/host/grid/layouts")};
    if (file == ModuleTs) {
        QStringList folders;
        for (const char *folder : {"condition", "format", "grid", "plugin"})
            folders << QStringLiteral(RP_SOURCE_DIR "/") + QLatin1String(folder);
        return folders;
    }
    return {QFileInfo(QFileInfo(file).absolutePath()).absolutePath()};
}

using TextKey = std::pair<QString, QString>;   // context, source

// Records every text asked of the translators under the given contexts and
// answers none of them: installed last, it is asked first.
class RecordingTranslator final : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const QString c = QString::fromUtf8(context);
        if (contexts.contains(c))
            asked.insert({c, QString::fromUtf8(sourceText)});
        return QString();
    }
    bool isEmpty() const override { return false; }

    QSet<QString> contexts;
    mutable std::set<TextKey> asked;
};

const QSet<QString> ModuleContexts = {QStringLiteral("Toptvedrin4"), QStringLiteral("Tfmtvedrin4"),
                                     QStringLiteral("Tgrdvedrin4"), QStringLiteral("Tgrdvedrin4_1"),
                                     QStringLiteral("Tgrdvedrin4_2")};
// The framework's forms that have a layout, each its layout's class.
const QSet<QString> FrameworkLayoutContexts = {QStringLiteral("TfrmRadical"), QStringLiteral("TRPBaseOpt"),
                                              QStringLiteral("TRPBaseFmt"), QStringLiteral("TRPDetailFmt"),
                                              QStringLiteral("TRPBaseGrid")};

// The texts the module's forms ask for as they are built (the condition form
// started as a host starts it, its print format, and the grid of each basis),
// under the module's classes and under the framework's classes they derive
// from: the latter are the framework's layouts' texts and its own tr() texts.
std::set<TextKey> formTextsAsked(QString *error)
{
    RecordingTranslator recorder;
    recorder.contexts = ModuleContexts + FrameworkLayoutContexts;
    QCoreApplication::installTranslator(&recorder);
    const auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&recorder); });
    auto host = FormHost::make();
    std::unique_ptr<QWidget> made(
        CreatePlugForm(FormClass::of<Toptvedrin4>(), &host->owner, ShortString::fromLatin1("VEDRIN4")));
    auto *form = qobject_cast<Toptvedrin4 *>(made.get());
    if (!form) {
        *error = QStringLiteral("the condition form was not made");
        return {};
    }
    for (int basis = 0; basis < 3; ++basis) {
        form->rgOrder->setItemIndex(basis);
        form->FormInit();
        const std::unique_ptr<QWidget> format(form->RPBaseFmtClass.create(form));
        const std::unique_ptr<QWidget> grid(form->RPBaseGridClass.create(form));
        for (QWidget *w : {format.get(), grid.get()}) {
            if (!w || !ModuleContexts.contains(QString::fromLatin1(w->metaObject()->className())))
                *error = QStringLiteral("basis %1 makes a form of no module class").arg(basis);
        }
    }
    return recorder.asked;
}

QString messageName(const Message &m)
{
    return m.context + QStringLiteral(" / \"") + m.source + QLatin1Char('"');
}

std::multiset<QString> placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d+"));
    std::multiset<QString> out;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured());
    return out;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

    // Per translation file of layouts, the texts the forms ask of it.
    QMap<QString, std::set<TextKey>> m_layoutTexts;
    QString m_formsError;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("reporthost-test"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_translations"));
        QSettings().remove(QStringLiteral("ui/language"));
        // The framework's and the host's files at least; a module's would
        // be checked the same way.
        const QStringList files = tsFiles();
        QVERIFY2(files.contains(QStringLiteral(RP_SOURCE_DIR "/host/translations/reportfw_zh_CN.ts")),
                 qPrintable(files.join(QLatin1Char(' '))));
        QVERIFY2(files.contains(QStringLiteral(RP_SOURCE_DIR "/app/translations/reporthost_zh_CN.ts")),
                 qPrintable(files.join(QLatin1Char(' '))));
        QVERIFY2(files.contains(ModuleTs), qPrintable(files.join(QLatin1Char(' '))));
        QVERIFY2(files.contains(LayoutsTs), qPrintable(files.join(QLatin1Char(' '))));
        // The framework's tr() texts are its own file's; what else its
        // classes ask for comes from its layouts.
        QString error;
        std::set<TextKey> frameworkCode;
        for (const Message &m : readTs(FrameworkTs, &error))
            frameworkCode.insert({m.context, m.source});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const TextKey &key : formTextsAsked(&m_formsError)) {
            if (ModuleContexts.contains(key.first))
                m_layoutTexts[ModuleTs].insert(key);
            else if (!frameworkCode.count(key))
                m_layoutTexts[LayoutsTs].insert(key);
        }
    }

    void everyMessageTranslated_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &file : tsFiles())
            QTest::newRow(qPrintable(QDir(QStringLiteral(RP_SOURCE_DIR)).relativeFilePath(file))) << file;
    }

    // The committed file: every message finished, with a translation that
    // keeps the source's placeholders, and none left from a text that is
    // gone.
    void everyMessageTranslated()
    {
        QFETCH(QString, file);
        QString error;
        const QList<Message> messages = readTs(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!messages.isEmpty());
        for (const Message &m : messages) {
            QVERIFY2(m.type.isEmpty(), qPrintable(m.type + QStringLiteral(": ") + messageName(m)));
            QVERIFY2(!m.translation.trimmed().isEmpty(), qPrintable(QStringLiteral("empty: ") + messageName(m)));
            QVERIFY2(placeholders(m.translation) == placeholders(m.source),
                     qPrintable(QStringLiteral("placeholders differ: ") + messageName(m) + QStringLiteral(" -> ")
                                + m.translation));
        }
    }

    void lupdateFindsNothingNew_data() { everyMessageTranslated_data(); }

    // lupdate over the part's sources finds exactly the file's messages: a
    // text written in the code but not in the file (or in the file and no
    // longer in the code) fails here, before a user sees it untranslated.
    void lupdateFindsNothingNew()
    {
        QFETCH(QString, file);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QFileInfo(file).fileName());
        QVERIFY(QFile::copy(file, copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(RP_LUPDATE), QStringList{QStringLiteral("-locations"), QStringLiteral("none")}
                                                      + partSources(file) + QStringList{QStringLiteral("-ts"), copy});
        QVERIFY2(lupdate.waitForFinished(60000), "lupdate finished");
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 lupdate.readAll().constData());
        QString error;
        const QList<Message> before = readTs(file, &error);
        const QList<Message> after = readTs(copy, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList problems;
        for (const Message &m : after) {
            // lupdate does not read layouts: a text of a layout is in the
            // sources when a form asks for it.
            const bool askedByLayout = m_layoutTexts.value(file).count({m.context, m.source}) > 0;
            if (m.type == u"unfinished")
                problems << QStringLiteral("not in the file: ") + messageName(m);
            else if (!m.type.isEmpty() && !(m.type == u"vanished" && askedByLayout))
                problems << m.type + QStringLiteral(" in the sources: ") + messageName(m);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(after.size(), before.size());
    }

    void layoutTexts_inTheFileAndInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("module") << ModuleTs << 20;
        QTest::newRow("framework layouts") << LayoutsTs << 15;
    }

    // Every text the module's forms ask for (their layouts' captions, hints
    // and items, the texts of their code) is in the module's file, every
    // text of the framework's layouts in the framework's layouts file, and
    // the translator the framework installed for each gives it in English
    // under English and as written under Chinese.
    void layoutTexts_inTheFileAndInTheUsersLanguage()
    {
        QFETCH(QString, file);
        QFETCH(int, atLeast);
        QVERIFY2(m_formsError.isEmpty(), qPrintable(m_formsError));
        const std::set<TextKey> texts = m_layoutTexts.value(file);
        QVERIFY2(int(texts.size()) >= atLeast, "the forms asked for their texts");
        QString error;
        QMap<TextKey, QString> english;
        for (const Message &m : readTs(file, &error))
            english.insert({m.context, m.source}, m.translation);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto restore = qScopeGuard([] { qunsetenv("REPORTHOST_LANG"); });
        QStringList problems;
        for (const TextKey &key : texts) {
            const QString name = key.first + QStringLiteral(" / \"") + key.second + u'"';
            if (!english.contains(key)) {
                problems << QStringLiteral("not in the file: ") + name;
                continue;
            }
            const QByteArray context = key.first.toUtf8(), source = key.second.toUtf8();
            qputenv("REPORTHOST_LANG", "en");
            const QString en = QCoreApplication::translate(context.constData(), source.constData());
            qputenv("REPORTHOST_LANG", "zh");
            const QString zh = QCoreApplication::translate(context.constData(), source.constData());
            if (en != english.value(key) || zh != key.second)
                problems << QStringLiteral("%1 gives \"%2\" in English, \"%3\" in Chinese").arg(name, en, zh);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void frameworkTexts_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("chinese");
        // A sample of each kind: window words, the printed page's captions
        // (a template among them), the grid's total line, a chart note with
        // its placeholders out of order, a text with a trailing space, the
        // sign-in prompt, a window without a QObject.
        QTest::newRow("grid total") << QByteArray("TRPBaseGrid") << QByteArray("Total") << QStringLiteral("合计");
        QTest::newRow("grid footer") << QByteArray("TRPBaseGrid") << QByteArray("%1 total: %2")
                                     << QStringLiteral("%1合计：%2");
        QTest::newRow("page number") << QByteArray("TRPBaseFmt") << QByteArray("%1 of %2") << QStringLiteral("%1/%2");
        QTest::newRow("last page") << QByteArray("TRPBaseFmt") << QByteArray("Last page") << QStringLiteral("末页");
        QTest::newRow("end") << QByteArray("TRPDetailFmt") << QByteArray("-- End --") << QStringLiteral("-- 完 --");
        QTest::newRow("preview status") << QByteArray("TQRPreview") << QByteArray("Page %1 of %2")
                                        << QStringLiteral("第 %1 页，共 %2 页");
        QTest::newRow("chart note") << QByteArray("TfrmOLAPView")
                                    << QByteArray("%1 more not shown: the bars are the first %2 of %3 rows.")
                                    << QStringLiteral("另有 %1 行未显示：图中为 %3 行中的前 %2 行。");
        QTest::newRow("chart button") << QByteArray("TfrmOLAPView") << QByteArray("Save as PNG…")
                                      << QStringLiteral("保存为 PNG…");
        QTest::newRow("look-up title") << QByteArray("GuiInteraction") << QByteArray("Look up - ")
                                       << QStringLiteral("查询 - ");
        QTest::newRow("progress") << QByteArray("ReportProgress") << QByteArray("Page %1 of %2 ...")
                                  << QStringLiteral("正在输出第 %1 页，共 %2 页……");
        QTest::newRow("refused output") << QByteArray("TRPBaseOpt") << QByteArray("export") << QStringLiteral("输出");
        QTest::newRow("sign-in") << QByteArray("SignIn") << QByteArray("Password of %1 for %2:")
                                 << QStringLiteral("用户 %1 登录 %2 的密码：");
    }

    // The framework's translator follows the language rule of the messages
    // at every look-up: the environment, then the setting, then the locale.
    void frameworkTexts()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        QFETCH(QString, chinese);
        const QString english = QString::fromUtf8(source);
        auto restore = qScopeGuard([] {
            qunsetenv("REPORTHOST_LANG");
            QSettings().remove(QStringLiteral("ui/language"));
        });
        auto text = [&] { return QCoreApplication::translate(context.constData(), source.constData()); };
        qputenv("REPORTHOST_LANG", "zh");
        QCOMPARE(text(), chinese);
        qputenv("REPORTHOST_LANG", "en");
        QCOMPARE(text(), english);
        qunsetenv("REPORTHOST_LANG");
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
        QCOMPARE(text(), english);
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("zh_TW"));
        QCOMPARE(text(), chinese);
        QSettings().remove(QStringLiteral("ui/language"));
        const bool chineseLocale = MessageCatalogue::languageFor(QLocale::system()) == MessageCatalogue::Language::Chinese;
        QCOMPARE(text(), chineseLocale ? chinese : english);
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
