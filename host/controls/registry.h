#pragma once

// The classes a layout can create, keyed by class name ("TurEdit"). The
// control set registers its controls here; the framework's other layers and
// report modules register their own classes through registerComponentClass.
// Registration and look-up happen on the user-interface thread.

#include "core/reportfw_global.h"

#include <QStringList>

#include <type_traits>

class QObject;
class QWidget;
struct QMetaObject;

namespace ComponentRegistry {

// Makes one component: a widget goes on parent, any other component is owned
// by owner (the form).
using Factory = QObject *(*)(QWidget *parent, QObject *owner);

// Adds a class under its meta-object's class name; a name registered again
// makes the later class the one created.
REPORTFW_EXPORT void add(const QMetaObject &meta, Factory factory);

// A new component of a registered class; null for an unknown name.
REPORTFW_EXPORT QObject *create(const QString &className, QWidget *parent, QObject *owner);

REPORTFW_EXPORT bool contains(const QString &className);
// Every registered name, sorted.
REPORTFW_EXPORT QStringList classNames();

template<class T>
Factory factoryOf()
{
    static_assert(std::is_base_of_v<QObject, T>, "a component is a QObject");
    if constexpr (std::is_base_of_v<QWidget, T>)
        return [](QWidget *parent, QObject *) -> QObject * { return new T(parent); };
    else
        return [](QWidget *, QObject *owner) -> QObject * { return new T(owner); };
}

} // namespace ComponentRegistry

// Makes T available to layouts under its class name. T takes its parent
// widget (widgets) or its owner (other components) as the one constructor
// argument.
template<class T>
void registerComponentClass()
{
    ComponentRegistry::add(T::staticMetaObject, ComponentRegistry::factoryOf<T>());
}
