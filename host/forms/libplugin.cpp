#include "forms/libplugin.h"

#include "core/translator.h"

QWidget *CreatePlugForm(const FormClass &formClass, QWidget *owner, const ShortString &name)
{
    // The module's own words in English, before its first layout is applied.
    installModuleTranslator(QString::fromLatin1(name.text()));
    try {
        return formClass.create(owner);
    } catch (...) {
        // The entry's contract is silence: null is the only sign of failure.
        return nullptr;
    }
}
