#pragma once

// The desktop control set the report forms are built from. Every property a
// form layout sets is a Q_PROPERTY under the name the layouts use (Left, Top,
// Caption, ItemIndex ...), so layouts and saved conditions reach them through
// QMetaObject by name. Positions are design pixels at 96 dpi, set as absolute
// geometry: the forms are laid out by their designers, not by Qt layouts.

// The control set, family by family; include the one a file needs, or this.

#include "controls/control.h"
#include "controls/edits.h"
#include "controls/choices.h"
#include "controls/containers.h"
#include "controls/toolbar.h"
#include "controls/registry.h"
