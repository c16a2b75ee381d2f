#include "forms/layout.h"

#include "controls/controls.h"
#include "data/dataset.h"
#include "forms/conditionstore.h"
#include "forms/decoder.h"
#include "report/registry.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QResource>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

LayoutError::LayoutError(const QString &form, const QStringList &problems)
    : std::runtime_error(QStringLiteral("layout of %1: %2").arg(form, problems.join(QStringLiteral("; "))).toStdString()),
      m_form(form), m_problems(problems)
{
}

namespace {

// The framework's components that are not controls live above the control
// set, so they join its registry from here, once, before any layout is read.
// The grid's join from the grid window, the one form whose layouts hold them.
void registerFrameworkComponents()
{
    static const bool done = [] {
        registerComponentClass<TurConditionStorage>();
        registerComponentClass<TurDECoder>();
        registerComponentClass<TurADODataSet>();
        ReportComponents::registerClasses();
        return true;
    }();
    Q_UNUSED(done);
}

struct PendingReference
{
    QPointer<QObject> object;
    QMetaProperty property;
    QString target;
    QString path;
};

struct PendingEvent
{
    QPointer<QObject> object;
    QString event;
    QString handler;
    QString path;
};

// A layout read into the order it is applied in, so that forms of a class
// walk no JSON: each node's properties (lists first, then the rest, each in
// key order), events and children, and the entries no node may hold, which
// are told each time the layout is applied.
struct PlanChild;

struct PlanNode
{
    std::vector<std::pair<QString, QJsonValue>> properties;
    std::vector<std::pair<QString, QString>> events;
    std::vector<PlanChild> children;
};

struct PlanChild
{
    QStringList unknownKeys;
    bool inherited = false;
    QString name;
    QString cls;
    PlanNode node;
};

struct Plan
{
    QString cls;
    QStringList unknownKeys;
    PlanNode root;
};

QStringList unknownKeys(const QJsonObject &node, std::initializer_list<const char *> allowed)
{
    QStringList unknown;
    for (auto it = node.begin(); it != node.end(); ++it) {
        bool ok = false;
        for (const char *a : allowed)
            ok = ok || it.key() == QLatin1String(a);
        if (!ok)
            unknown << it.key();
    }
    return unknown;
}

PlanNode planNode(const QJsonObject &node)
{
    PlanNode plan;
    const QJsonObject props = node.value(QStringLiteral("properties")).toObject();
    for (auto it = props.begin(); it != props.end(); ++it)
        if (it.value().isArray())
            plan.properties.emplace_back(it.key(), it.value());
    for (auto it = props.begin(); it != props.end(); ++it)
        if (!it.value().isArray())
            plan.properties.emplace_back(it.key(), it.value());
    const QJsonObject events = node.value(QStringLiteral("events")).toObject();
    for (auto it = events.begin(); it != events.end(); ++it)
        plan.events.emplace_back(it.key(), it.value().toString());
    const QJsonArray children = node.value(QStringLiteral("children")).toArray();
    plan.children.reserve(children.size());
    for (const QJsonValue &cv : children) {
        const QJsonObject child = cv.toObject();
        PlanChild c;
        c.unknownKeys = unknownKeys(child, {"object", "inherited", "class", "properties", "children", "events"});
        c.inherited = child.contains(QStringLiteral("inherited"));
        c.name = child.value(QLatin1String(c.inherited ? "inherited" : "object")).toString();
        c.cls = child.value(QStringLiteral("class")).toString();
        c.node = planNode(child);
        plan.children.push_back(std::move(c));
    }
    return plan;
}

Plan planOf(const QJsonObject &doc)
{
    Plan plan;
    plan.cls = doc.value(QStringLiteral("class")).toString();
    plan.unknownKeys = unknownKeys(doc, {"class", "properties", "children", "events"});
    plan.root = planNode(doc);
    return plan;
}

// The words a user reads in a layout: captions, hints and item lists (the
// condition store's items name properties, not words). Each is looked up in
// the translators under the layout's class as its context, as that class's
// tr() would be, so a module's translation file (core/translator.h) covers its
// layouts and its code alike. A text without a letter ("~") stays as it is.
QString translatedText(const char *context, const QString &text)
{
    if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }))
        return text;
    return QCoreApplication::translate(context, text.toUtf8().constData());
}

QJsonValue translatedValue(const QObject *target, const QString &name, const QJsonValue &value, const QByteArray &context)
{
    static const QLatin1String names[] = {QLatin1String("Caption"), QLatin1String("Hint"), QLatin1String("Items")};
    if (context.isEmpty() || !std::any_of(std::begin(names), std::end(names), [&](QLatin1String n) {
            return name.compare(n, Qt::CaseInsensitive) == 0;
        }))
        return value;
    if (value.isString())
        return translatedText(context.constData(), value.toString());
    if (!value.isArray() || qobject_cast<const TurConditionStorage *>(target))
        return value;
    QJsonArray items;
    for (const QJsonValue &item : value.toArray())
        items.append(item.isString() ? QJsonValue(translatedText(context.constData(), item.toString())) : item);
    return items;
}

class Applier
{
public:
    Applier(QWidget *form, const QString &source, const QString &context = QString())
        : m_form(form), m_source(source), m_context(context.toLatin1()),
          m_formPath(QString::fromLatin1(form->metaObject()->className()))
    {
    }

    void run(const Plan &plan)
    {
        if (!plan.cls.isEmpty() && !inherits(m_form->metaObject(), plan.cls))
            m_problems << QStringLiteral("the layout is for class %1, the form is a %2").arg(plan.cls, formPath());
        tellUnknownKeys(plan.unknownKeys, formPath());
        registerFrameworkComponents();
        applyNode(m_form, plan.root, formPath());
        resolveReferences();
        bindEvents();
        if (!m_problems.isEmpty())
            throw LayoutError(m_source, m_problems);
        for (TControl *c : m_form->findChildren<TControl *>())
            c->layoutApplied();
        Layout::applyTabOrder(m_form);
    }

private:
    static bool inherits(const QMetaObject *mo, const QString &cls)
    {
        for (; mo; mo = mo->superClass())
            if (QLatin1String(mo->className()) == cls)
                return true;
        return false;
    }

    const QString &formPath() const { return m_formPath; }

    // The form's components by name. A search of the whole tree per name made
    // applying a layout quadratic in its components; the index holds what the
    // base layouts made and each component made here.
    QObject *component(const QString &name)
    {
        if (!m_indexed) {
            const QList<QObject *> all = m_form->findChildren<QObject *>();
            // Reversed: of two objects of one name, the first in the tree wins.
            for (auto it = all.rbegin(); it != all.rend(); ++it)
                if (!(*it)->objectName().isEmpty())
                    m_components.insert((*it)->objectName(), *it);
            m_indexed = true;
        }
        return m_components.value(name);
    }

    void tellUnknownKeys(const QStringList &keys, const QString &path)
    {
        for (const QString &key : keys)
            m_problems << QStringLiteral("%1: unknown layout entry \"%2\"").arg(path, key);
    }

    void applyNode(QObject *target, const PlanNode &node, const QString &path)
    {
        for (const auto &[name, value] : node.properties)
            setProperty(target, name, value, path);
        for (const auto &[event, handler] : node.events)
            m_events.push_back({target, event, handler, path});

        for (const PlanChild &child : node.children) {
            tellUnknownKeys(child.unknownKeys, path);
            const QString &name = child.name;
            if (child.inherited) {
                QObject *existing = component(name);
                if (!existing) {
                    m_problems << QStringLiteral("%1: no inherited component %2").arg(path, name);
                    continue;
                }
                applyNode(existing, child.node, formPath() + QLatin1Char('.') + name);
            } else {
                const QString &cls = child.cls;
                if (name.isEmpty()) {
                    m_problems << QStringLiteral("%1: a component without a name").arg(path);
                    continue;
                }
                if (component(name)) {
                    m_problems << QStringLiteral("%1: component %2 exists twice").arg(path, name);
                    continue;
                }
                QWidget *parentWidget = nullptr;
                if (auto *ctl = qobject_cast<TControl *>(target))
                    parentWidget = ctl->clientWidget();
                else if (auto *w = qobject_cast<QWidget *>(target))
                    parentWidget = w;
                QObject *created = ComponentRegistry::create(cls, parentWidget, m_form);
                if (!created) {
                    m_problems << QStringLiteral("%1.%2: unknown class %3").arg(path, name, cls.isEmpty() ? QStringLiteral("(none)") : cls);
                    continue;
                }
                created->setObjectName(name);
                m_components.insert(name, created);
                if (auto *sheet = qobject_cast<TTabSheet *>(created)) {
                    if (auto *pc = qobject_cast<TurPageControl *>(target))
                        pc->addSheet(sheet);
                    else
                        m_problems << QStringLiteral("%1.%2: a tab sheet must lie on a page control").arg(path, name);
                }
                applyNode(created, child.node, formPath() + QLatin1Char('.') + name);
            }
        }
    }

    void setProperty(QObject *target, const QString &name, const QJsonValue &given, const QString &path)
    {
        const QJsonValue value = translatedValue(target, name, given, m_context);
        // Named only where a problem is told or a sub-object is set: most
        // properties are set without one.
        const auto where = [&] { return path + QLatin1Char('.') + name; };
        const QMetaProperty prop = Layout::findProperty(target, name);
        if (!prop.isValid()) {
            m_problems << QStringLiteral("%1: unknown property").arg(where());
            return;
        }
        const QMetaType type = prop.metaType();
        const bool isObjectPointer = type.flags().testFlag(QMetaType::PointerToQObject);
        if (isObjectPointer && value.isObject()) {
            QObject *sub = prop.read(target).value<QObject *>();
            if (!sub) {
                m_problems << QStringLiteral("%1: has no sub-object to set").arg(where());
                return;
            }
            const QJsonObject props = value.toObject();
            auto *font = qobject_cast<TFont *>(sub);
            if (font)
                font->beginUpdate();
            const QString subPath = where();
            for (auto it = props.begin(); it != props.end(); ++it)
                setProperty(sub, it.key(), it.value(), subPath);
            if (font)
                font->endUpdate();
            return;
        }
        if (isObjectPointer) {
            if (!value.isString()) {
                m_problems << QStringLiteral("%1: expects the name of a component").arg(where());
                return;
            }
            m_references.push_back({target, prop, value.toString(), where()});
            return;
        }
        if (!prop.isWritable()) {
            m_problems << QStringLiteral("%1: the property is read-only").arg(where());
            return;
        }
        if (prop.isEnumType()) {
            const QMetaEnum e = prop.enumerator();
            QString keys;
            if (value.isArray()) {
                QStringList parts;
                for (const QJsonValue &v : value.toArray())
                    parts << v.toString();
                keys = parts.join(QLatin1Char('|'));
            } else {
                keys = value.toString();
            }
            bool ok = false;
            int v = 0;
            if (keys.isEmpty() && prop.isFlagType())
                ok = true; // an empty set
            else
                v = e.isFlag() ? e.keysToValue(keys.toLatin1().constData(), &ok) : e.keyToValue(keys.toLatin1().constData(), &ok);
            if (!ok) {
                m_problems << QStringLiteral("%1: unknown value %2").arg(where(), keys);
                return;
            }
            if (!prop.write(target, QVariant(v)))
                m_problems << QStringLiteral("%1: value %2 not accepted").arg(where(), keys);
            return;
        }
        QVariant v = value.toVariant();
        if (value.isArray()) {
            QStringList list;
            for (const QJsonValue &item : value.toArray()) {
                if (!item.isString()) {
                    m_problems << QStringLiteral("%1: a list must hold texts").arg(where());
                    return;
                }
                list << item.toString();
            }
            v = list;
        }
        if (type.id() == QMetaType::Int && value.isDouble() && value.toDouble() != double(value.toInt())) {
            m_problems << QStringLiteral("%1: %2 is not a whole number").arg(where()).arg(value.toDouble());
            return;
        }
        const bool typeMatches = (type.id() == QMetaType::QString && value.isString())
                                 || (type.id() == QMetaType::Bool && value.isBool())
                                 || ((type.id() == QMetaType::Int || type.id() == QMetaType::Double) && value.isDouble())
                                 || (type.id() == QMetaType::QStringList && value.isArray());
        if (!typeMatches || !v.convert(type)) {
            m_problems << QStringLiteral("%1: a %2 value cannot be set from %3")
                              .arg(where(), QString::fromLatin1(type.name()),
                                   QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
            return;
        }
        if (!prop.write(target, v)) {
            m_problems << QStringLiteral("%1: value not accepted").arg(where());
            return;
        }
        // Colour names are open-ended texts; a control keeps its colour when it
        // does not know the name, which shows here.
        if (name.endsWith(QLatin1String("Color"), Qt::CaseInsensitive) && prop.read(target) != v)
            m_problems << QStringLiteral("%1: unknown colour %2").arg(where(), value.toString());
    }

    void resolveReferences()
    {
        for (const PendingReference &r : m_references) {
            if (!r.object)
                continue;
            QObject *target = r.target.isEmpty() ? nullptr : component(r.target);
            if (!r.target.isEmpty() && !target) {
                m_problems << QStringLiteral("%1: no component %2").arg(r.path, r.target);
                continue;
            }
            const QMetaType want = r.property.metaType();
            const QMetaObject *wantMeta = want.metaObject();
            if (target && wantMeta && !target->metaObject()->inherits(wantMeta)) {
                m_problems << QStringLiteral("%1: %2 is not a %3").arg(r.path, r.target, QString::fromLatin1(wantMeta->className()));
                continue;
            }
            // Build a QVariant of exactly the property's pointer type.
            QVariant v(want, &target);
            if (!r.property.write(r.object, v))
                m_problems << QStringLiteral("%1: reference to %2 not accepted").arg(r.path, r.target);
        }
    }

    void bindEvents()
    {
        const QMetaObject *formMeta = m_form->metaObject();
        for (const PendingEvent &e : m_events) {
            if (!e.object)
                continue;
            const QString where = e.path + QLatin1Char('.') + e.event;
            const QMetaObject *mo = e.object->metaObject();
            QMetaMethod signal;
            for (int i = 0; i < mo->methodCount(); ++i) {
                const QMetaMethod m = mo->method(i);
                if (m.methodType() == QMetaMethod::Signal && QLatin1String(m.name()) == e.event) {
                    signal = m;
                    break;
                }
            }
            if (!signal.isValid()) {
                m_problems << QStringLiteral("%1: unknown event").arg(where);
                continue;
            }
            if (e.handler.isEmpty()) {
                m_problems << QStringLiteral("%1: no handler named").arg(where);
                continue;
            }
            QMetaMethod handler;
            QStringList candidates;
            for (int i = 0; i < formMeta->methodCount(); ++i) {
                const QMetaMethod m = formMeta->method(i);
                if (QLatin1String(m.name()) != e.handler || m.methodType() == QMetaMethod::Signal)
                    continue;
                candidates << QString::fromLatin1(m.methodSignature());
                if (QMetaObject::checkConnectArgs(signal, m) && m.parameterCount() == signal.parameterCount()) {
                    handler = m;
                    break;
                }
            }
            if (!handler.isValid()) {
                if (candidates.isEmpty())
                    m_problems << QStringLiteral("%1: the form has no handler %2").arg(where, e.handler);
                else
                    m_problems << QStringLiteral("%1: handler %2 does not take the event's parameters (%3)")
                                      .arg(where, candidates.join(QStringLiteral(", ")),
                                           QString::fromLatin1(signal.methodSignature()));
                continue;
            }
            QObject::connect(e.object, signal, m_form, handler, Qt::DirectConnection);
        }
    }

    QWidget *m_form;
    QString m_source;
    QByteArray m_context;
    QString m_formPath;
    QHash<QString, QPointer<QObject>> m_components;
    bool m_indexed = false;
    QStringList m_problems;
    std::vector<PendingReference> m_references;
    std::vector<PendingEvent> m_events;
};

void collectTabSequence(QWidget *container, QList<QWidget *> &out)
{
    struct Entry
    {
        int order;
        int index;
        QWidget *widget;
    };
    std::vector<Entry> entries;
    int index = 0;
    for (QObject *o : container->children()) {
        auto *c = qobject_cast<TControl *>(o);
        if (!c || qobject_cast<TBoundLabel *>(c))
            continue;
        entries.push_back({c->TabOrder() < 0 ? 1 << 20 : c->TabOrder(), index++, c});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.order != b.order ? a.order < b.order : a.index < b.index;
    });
    for (const Entry &e : entries) {
        out << e.widget;
        auto *c = static_cast<TControl *>(e.widget);
        QWidget *client = c->clientWidget();
        if (auto *pc = qobject_cast<TurPageControl *>(c)) {
            // Sheets in the order of their tabs: the page control raises the
            // sheet it shows, which reorders its children.
            for (int i = 0; i < pc->tabWidget()->count(); ++i)
                if (auto *sheet = qobject_cast<TTabSheet *>(pc->tabWidget()->widget(i)))
                    collectTabSequence(sheet, out);
        } else if (client == c) {
            collectTabSequence(c, out);
        } else {
            collectTabSequence(client, out);
        }
    }
}

// The widgets of a control that take the focus themselves, in creation
// order, leaving out those of the controls it holds. A control that is no
// tab stop gives none.
void appendFocusWidgets(TControl *control, QList<QWidget *> &out)
{
    if (!control->TabStop())
        return;
    std::function<void(QWidget *)> walk = [&](QWidget *w) {
        for (QObject *o : w->children()) {
            auto *child = qobject_cast<QWidget *>(o);
            if (!child || child->isWindow() || qobject_cast<TControl *>(child))
                continue;
            if (!child->focusProxy() && child->focusPolicy() != Qt::NoFocus)
                out << child;
            walk(child);
        }
    };
    walk(control);
}

// The lookup findProperty keeps the answers of.
QMetaProperty lookUpProperty(const QObject *object, const QString &name)
{
    const QMetaObject *mo = object->metaObject();
    const int exact = mo->indexOfProperty(name.toLatin1().constData());
    if (exact >= 0)
        return mo->property(exact);
    // Ignoring case, the framework's own properties win over Qt's lower-case
    // ones ("checked" of a check box means its Checked).
    QMetaProperty qtMatch;
    for (int i = mo->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty p = mo->property(i);
        if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (i >= QWidget::staticMetaObject.propertyCount() || !object->isWidgetType())
            return p;
        qtMatch = p;
    }
    return qtMatch;
}

// Every form of a class parses the same layout, and parsing was a good part
// of constructing a form; so each layout is parsed once and its tree kept.
// The tree is only read afterwards (QJsonObject copies share it, and their
// reference counts are atomic), and the table is guarded by a mutex, so forms
// may be built on several threads. An entry holds its own copy of the bytes
// it was parsed from and is used only while the resource still holds those
// bytes: a module loaded anew, with other layouts under the same names, gets
// them parsed anew. A layout that does not parse is not kept, and fails each
// time.
std::shared_ptr<const Plan> parsedLayout(const QString &path, const QByteArray &bytes, const QString &className)
{
    struct Parsed
    {
        QByteArray bytes;
        std::shared_ptr<const Plan> plan;
    };
    static QMutex mutex;
    static QHash<QString, Parsed> parsed;
    {
        const QMutexLocker lock(&mutex);
        const auto it = parsed.constFind(path);
        if (it != parsed.cend() && it->bytes == bytes)
            return it->plan;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw LayoutError(className, {QStringLiteral("%1 is not a layout: %2 at offset %3")
                                          .arg(path, err.errorString()).arg(err.offset)});
    auto plan = std::make_shared<const Plan>(planOf(doc.object()));
    const QMutexLocker lock(&mutex);
    // A deep copy: the bytes may lie in a library that goes away.
    parsed.insert(path, {QByteArray(bytes.constData(), bytes.size()), plan});
    return plan;
}

} // namespace

namespace Layout {

QString resourcePath(const QString &className)
{
    return QStringLiteral(":/layouts/%1.json").arg(className.toUpper());
}

void applyDocument(QWidget *form, const QJsonObject &document, const QString &source)
{
    Applier(form, source).run(planOf(document));
}

void apply(QWidget *form, const QString &className)
{
    const QString path = resourcePath(className);
    // The framework's and the module's layouts are stored uncompressed, and
    // read where they lie in the library, without a file opened; a compressed
    // one is unpacked first.
    const QResource resource(path);
    const QByteArray bytes = resource.isValid() ? resource.uncompressedData() : QByteArray();
    if (bytes.isNull())
        throw LayoutError(className, {QStringLiteral("no layout resource %1").arg(path)});
    Applier(form, className.toUpper(), className).run(*parsedLayout(path, bytes, className));
}

QMetaProperty findProperty(const QObject *object, const QString &name)
{
    // Every control of a class looks up the same names: each answer is kept
    // per class and name. The table only grows, under a mutex (forms may be
    // built on several threads); an answer is used only while the property it
    // names still has that name, which a class of a module loaded anew at the
    // same address need not have.
    struct Key
    {
        const QMetaObject *meta;
        bool widget;
        QString name;
        bool operator==(const Key &o) const { return meta == o.meta && widget == o.widget && name == o.name; }
    };
    struct KeyHash
    {
        size_t operator()(const Key &k) const noexcept { return qHashMulti(0, k.meta, k.widget, k.name); }
    };
    static QMutex mutex;
    static std::unordered_map<Key, QMetaProperty, KeyHash> found;
    const QMetaObject *mo = object->metaObject();
    Key key{mo, object->isWidgetType(), name};
    {
        const QMutexLocker lock(&mutex);
        const auto it = found.find(key);
        if (it != found.end()) {
            const QLatin1String kept(it->second.name());
            if (kept == name || kept.compare(name, Qt::CaseInsensitive) == 0)
                return it->second;
        }
    }
    const QMetaProperty p = lookUpProperty(object, name);
    if (p.isValid()) {
        const QMutexLocker lock(&mutex);
        found.insert_or_assign(std::move(key), p);
    }
    return p;
}

QList<QWidget *> tabSequence(QWidget *container)
{
    QList<QWidget *> out;
    collectTabSequence(container, out);
    return out;
}

void applyTabOrder(QWidget *form)
{
    const QList<QWidget *> sequence = tabSequence(form);
    QList<QWidget *> chain;
    // A control's own focus widgets, after those of the controls it holds:
    // a page control's tabs follow the fields on its sheets.
    QList<TControl *> open;
    for (QWidget *w : sequence) {
        auto *c = static_cast<TControl *>(w);
        while (!open.isEmpty() && !open.last()->isAncestorOf(c))
            appendFocusWidgets(open.takeLast(), chain);
        open << c;
    }
    while (!open.isEmpty())
        appendFocusWidgets(open.takeLast(), chain);

    // Only widgets without a focus proxy are chained: for one with a proxy
    // Qt's setTabOrder moves whatever lies between the widget and its proxy
    // in the chain as well, and can split the chain into separate loops.
    QWidget *previous = nullptr;
    QWidget *first = nullptr;
    for (QWidget *focus : chain) {
        if (previous)
            QWidget::setTabOrder(previous, focus);
        previous = focus;
        if (!first && (focus->focusPolicy() & Qt::TabFocus) && focus->isEnabled() && focus->isVisibleTo(form))
            first = focus;
    }
    // The form opens with the focus in its first field.
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

} // namespace Layout

ComponentBinder::ComponentBinder(QObject *form) : m_form(form) {}

QObject *ComponentBinder::lookup(const QString &name)
{
    if (!m_gathered) {
        const QList<QObject *> all = m_form->findChildren<QObject *>();
        m_named.reserve(all.size());
        // Of two objects of one name, the first in the tree wins.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (!(*it)->objectName().isEmpty())
                m_named.insert((*it)->objectName(), *it);
        m_gathered = true;
    }
    return m_named.value(name);
}

QString ComponentBinder::formName() const
{
    return QString::fromLatin1(m_form->metaObject()->className());
}

void ComponentBinder::finish()
{
    if (!m_problems.isEmpty())
        throw LayoutError(formName(), m_problems);
}
