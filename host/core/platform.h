#pragma once

// The few things that differ between the desktop platforms, in one place.

#include "core/reportfw_global.h"

#include <QString>

namespace Platform {

// True when standard input is a terminal a person can type into.
REPORTFW_EXPORT bool stdinIsTerminal();

// True when standard error is a terminal (progress lines go there only then).
REPORTFW_EXPORT bool stderrIsTerminal();

// Prompts on standard error and reads one line from the terminal without
// echoing it; empty when there is no terminal.
REPORTFW_EXPORT QString readSecret(const QString &prompt);

} // namespace Platform
