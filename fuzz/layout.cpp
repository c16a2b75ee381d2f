// The layout loader on any JSON document, against a scratch form with a few
// handlers: it either throws LayoutError naming at least one problem, or
// succeeds with every component the document names made, of its class.

#include "controls/controls.h"
#include "forms/layout.h"
#include "fuzzcheck.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class ScratchForm : public QWidget, public LookupHost
{
    Q_OBJECT
public:
    void lookupRequested(quint16, QWidget *) override {}
public slots:
    void boxClick(QObject *) {}
    void editKeyPress(QObject *, QChar &) {}
    void editExit(QObject *) {}
    void wrongArgs(int) {}
};

// The components a document creates, by name and class.
void created(const QJsonObject &node, QList<std::pair<QString, QString>> &out)
{
    for (const QJsonValue &child : node.value(QStringLiteral("children")).toArray()) {
        const QJsonObject c = child.toObject();
        if (c.contains(QStringLiteral("object")) && !c.contains(QStringLiteral("inherited")))
            out.append({c.value(QStringLiteral("object")).toString(), c.value(QStringLiteral("class")).toString()});
        created(c, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return -1;   // not a layout document: not worth keeping in the corpus

    ScratchForm form;
    form.setObjectName(QStringLiteral("ScratchForm"));
    try {
        Layout::applyDocument(&form, doc.object(), QStringLiteral("fuzz"));
    } catch (const LayoutError &e) {
        FUZZ_CHECK(!e.problems().isEmpty(), QStringLiteral("a layout error without a problem"));
        return 0;
    } catch (const std::exception &e) {
        fuzzFail(__FILE__, __LINE__, "applyDocument", QStringLiteral("threw %1").arg(QString::fromUtf8(e.what())));
    }
    QList<std::pair<QString, QString>> components;
    created(doc.object(), components);
    for (const auto &[name, cls] : components) {
        const QObject *o = form.findChild<QObject *>(name);
        FUZZ_CHECK(o && QLatin1String(o->metaObject()->className()) == cls,
                   QStringLiteral("component %1 of class %2 is missing after a successful layout").arg(name, cls));
    }
    return 0;
}

#include "layout.moc"
