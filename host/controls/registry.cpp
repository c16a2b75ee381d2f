#include "controls/registry.h"

#include "controls/choices.h"
#include "controls/containers.h"
#include "controls/control.h"
#include "controls/edits.h"
#include "controls/toolbar.h"

#include <QMetaObject>

#include <map>

namespace {

using Classes = std::map<QString, ComponentRegistry::Factory>;

void insert(Classes &classes, const QMetaObject &meta, ComponentRegistry::Factory factory)
{
    // The latest registration wins: a module loaded anew registers its classes
    // anew, and the factory of the copy it replaces may be gone.
    classes.insert_or_assign(QString::fromLatin1(meta.className()), factory);
}

template<class T>
void insert(Classes &classes)
{
    insert(classes, T::staticMetaObject, ComponentRegistry::factoryOf<T>());
}

Classes &classes()
{
    // The control set registers itself the first time anyone asks.
    static Classes all = [] {
        Classes c;
        insert<TLabel>(c);
        insert<TSpeedButton>(c);
        insert<TurEdit>(c);
        insert<TurMaskEdit>(c);
        insert<TurButtonEdit>(c);
        insert<TurCheckBox>(c);
        insert<TRadioGroup>(c);
        insert<TUpDown>(c);
        insert<TDcComboBox>(c);
        insert<TPanel>(c);
        insert<TMemo>(c);
        insert<TTabSheet>(c);
        insert<TurPageControl>(c);
        insert<TToolBar>(c);
        insert<TToolButton>(c);
        return c;
    }();
    return all;
}

} // namespace

namespace ComponentRegistry {

void add(const QMetaObject &meta, Factory factory)
{
    insert(classes(), meta, factory);
}

QObject *create(const QString &className, QWidget *parent, QObject *owner)
{
    const Classes &c = classes();
    const auto it = c.find(className);
    return it == c.end() ? nullptr : it->second(parent, owner);
}

bool contains(const QString &className)
{
    return classes().count(className) > 0;
}

QStringList classNames()
{
    QStringList out;
    for (const auto &[name, factory] : classes())
        out << name;
    return out;
}

} // namespace ComponentRegistry
