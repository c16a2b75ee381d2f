#pragma once

// Form creation for report modules, apart from any report's own code: a
// module's StartPlug (forms/plugentry.h) hands its form class here.

#include "core/reportfw_global.h"
#include "core/shortstring.h"
#include "forms/form.h"
#include "forms/plugentry.h"

// Constructs formClass with owner; null when the construction throws. The
// failed construction has already destroyed what it built, so the owner
// holds nothing of it. name is the module's name: its translation file
// (core/translator.h) is installed first, so its forms speak the user's
// language.
REPORTFW_EXPORT QWidget *CreatePlugForm(const FormClass &formClass, QWidget *owner, const ShortString &name);
