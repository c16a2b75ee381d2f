#pragma once

// Report modules' words. A module writes its texts (its layouts' captions
// and the texts of its code) in Chinese, and gives them in English in a
// translation file of its own, compiled into the module as the resource
// :/modules/<NAME>/i18n/<NAME>_en.qm. The framework installs it when it
// starts the module's form (forms/libplugin.h), and it answers only while the
// user's language (MessageCatalogue::userLanguage()) is English, so a window
// speaks the one language its framework words and messages speak.

#include "core/reportfw_global.h"

#include <QString>

// Installs the translator of module name once per process; false when the
// module brings no translation file (its texts are then shown as written) or
// there is no application yet.
REPORTFW_EXPORT bool installModuleTranslator(const QString &name);
