// The module's one export.

#include "condition/vedrin4o.h"
#include "forms/libplugin.h"
#include "forms/plugentry.h"

#include <cstring>

// Declared (exported, C linkage) in forms/plugentry.h.
extern "C" QWidget *StartPlug(QWidget *owner, ShortString name)
{
    // Work on a private copy of the counted string, whatever the caller does with its own.
    ShortString copy;
    std::memcpy(copy.bytes, name.bytes, 1 + std::size_t(name.bytes[0]));
    return CreatePlugForm(FormClass::of<Toptvedrin4>(), owner, copy);
}
