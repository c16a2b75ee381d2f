#include "forms/libplugin.h"

QWidget *CreatePlugForm(const FormClass &formClass, QWidget *owner, const ShortString &)
{
    try {
        return formClass.create(owner);
    } catch (...) {
        // The entry's contract is silence: null is the only sign of failure.
        return nullptr;
    }
}
