#pragma once

// The entry every report module exports, declared once for all sides: a
// module's definition must match this declaration (a C function cannot be
// overloaded, so a different signature does not build), and the host, the
// tests and the benchmarks call what they resolve through StartPlugFunction.

#include "core/shortstring.h"

#include <QtGlobal>

class QWidget;

// The exported symbol's name, as QLibrary::resolve() takes it.
inline constexpr char StartPlugName[] = "StartPlug";

extern "C" {
// Builds the module's condition form with owner as its parent (owner may be
// null); null when the form cannot be built. name is the module's name as
// the host loaded it.
using StartPlugFunction = QWidget *(QWidget *owner, ShortString name);
Q_DECL_EXPORT StartPlugFunction StartPlug;
}
