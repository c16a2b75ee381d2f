#pragma once

// Form layouts as data. Every form class has one layout resource, named after
// the class in upper case (":/layouts/TOPTVEDRIN4.json"), applied while the
// form is constructed: a base class applies its own, then each derived class
// applies the one that adds its controls and adjusts inherited ones.
//
// A layout is a JSON tree:
//   { "class": "Toptvedrin4",
//     "properties": { "Width": 433, "Caption": "..." },
//     "children": [
//       { "inherited": "pgPageCtrl", "properties": {...}, "children": [...] },
//       { "object": "edYM01", "class": "TurMaskEdit",
//         "properties": { "EditLabel": { "Caption": "..." }, "Associate": "spTop" },
//         "events": { "OnKeyPress": "spTopKeyPress" } } ] }
// "object" creates a component of a class in the component registry
// (controls/registry.h), "inherited" adjusts one a base layout made.
// Properties are Q_PROPERTYs; a JSON object sets the properties of a
// sub-object; a string for a component-reference property names another
// component of the form. Events name a signal of the component
// and a method of the form with matching parameters.
//
// Captions, hints and item lists are words a user reads: each is looked up
// through QCoreApplication::translate() with the layout's class as context
// (the context of that class's tr()), so a module's translation file gives
// its layouts in the user's language (core/translator.h).
//
// A JSON object keeps no order, so within one component list properties
// (Items, Lines) are set first and the others after them; references are
// resolved once every component exists, and events bound last, so no handler
// runs while the layout is applied.
//
// Every unknown class, object, property, value or handler is collected; a
// layout with any problem throws LayoutError naming them all, and the form's
// construction fails. Nothing is silently skipped.

#include "core/reportfw_global.h"

#include <QHash>
#include <QJsonObject>
#include <QMetaProperty>
#include <QStringList>
#include <stdexcept>

class QWidget;

class REPORTFW_EXPORT LayoutError : public std::runtime_error
{
public:
    LayoutError(const QString &form, const QStringList &problems);
    QString form() const { return m_form; }
    QStringList problems() const { return m_problems; }

private:
    QString m_form;
    QStringList m_problems;
};

namespace Layout {

// ":/layouts/<CLASS NAME IN UPPER CASE>.json"
REPORTFW_EXPORT QString resourcePath(const QString &className);

// Applies the layout resource of className to form; throws LayoutError.
REPORTFW_EXPORT void apply(QWidget *form, const QString &className);

// Applies a layout document (for layouts that do not come from a resource).
REPORTFW_EXPORT void applyDocument(QWidget *form, const QJsonObject &document, const QString &source);

// A property by name: the exact name first, otherwise the one property whose
// name matches ignoring case (saved conditions write "rgOrder.itemindex").
REPORTFW_EXPORT QMetaProperty findProperty(const QObject *object, const QString &name);

// Chains the focus order of the form's controls by their TabOrder, container
// by container, depth first.
REPORTFW_EXPORT void applyTabOrder(QWidget *form);

// The components of the form in tab order (all of them, focusable or not).
REPORTFW_EXPORT QList<QWidget *> tabSequence(QWidget *container);

} // namespace Layout

// Binds a form class's member pointers to the components its layout made,
// collecting every missing or mistyped one before failing.
class REPORTFW_EXPORT ComponentBinder
{
public:
    explicit ComponentBinder(QObject *form);
    template<class T>
    ComponentBinder &operator()(T *&member, const char *name)
    {
        QObject *found = lookup(QString::fromLatin1(name));
        member = qobject_cast<T *>(found);
        if (found && !member)
            m_problems << QStringLiteral("%1: component %2 is a %3, not a %4")
                              .arg(formName(), QString::fromLatin1(name),
                                   QString::fromLatin1(found->metaObject()->className()),
                                   QString::fromLatin1(T::staticMetaObject.className()));
        else if (!found)
            m_problems << QStringLiteral("%1: the layout has no component %2").arg(formName(), QString::fromLatin1(name));
        return *this;
    }
    // Throws LayoutError when any binding failed.
    void finish();

private:
    QObject *lookup(const QString &name);
    QString formName() const;
    QObject *m_form;
    // The form's named components, gathered at the first lookup: a search of
    // the tree per member was most of what binding cost.
    QHash<QString, QObject *> m_named;
    bool m_gathered = false;
    QStringList m_problems;
};
