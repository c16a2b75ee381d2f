#include "core/messages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <set>

// Every user-visible word of the framework and the host goes through Qt's
// translation files: each .ts of the tree is complete and is what lupdate
// makes of the sources today, and the framework's translator (installed by
// the framework itself, not by this test) gives each text in the user's
// language.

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
        // The part: the folder holding translations/.
        const QString part = QFileInfo(QFileInfo(file).absolutePath()).absolutePath();
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(RP_LUPDATE), {QStringLiteral("-locations"), QStringLiteral("none"), part,
                                                   QStringLiteral("-ts"), copy});
        QVERIFY2(lupdate.waitForFinished(60000), "lupdate finished");
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 lupdate.readAll().constData());
        QString error;
        const QList<Message> before = readTs(file, &error);
        const QList<Message> after = readTs(copy, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList problems;
        for (const Message &m : after) {
            if (m.type == u"unfinished")
                problems << QStringLiteral("not in the file: ") + messageName(m);
            else if (!m.type.isEmpty())
                problems << m.type + QStringLiteral(" in the sources: ") + messageName(m);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(after.size(), before.size());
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

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
