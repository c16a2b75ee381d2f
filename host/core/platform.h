#pragma once

// The few things that differ between the desktop platforms, in one place.

#include "core/reportfw_global.h"

#include <QString>

namespace Platform {

// True when standard input is a terminal a person can type into.
REPORTFW_EXPORT bool stdinIsTerminal();

// True when standard output is a terminal.
REPORTFW_EXPORT bool stdoutIsTerminal();

// True when standard error is a terminal (progress lines go there only then).
REPORTFW_EXPORT bool stderrIsTerminal();

// Prompts on standard error and reads one line from the terminal without
// echoing it; empty when there is no terminal. The terminal's echo is back
// on however the prompt ends: a line, end of input, an error, or a signal
// (interrupt, hang-up, termination), which then takes its usual course.
REPORTFW_EXPORT QString readSecret(const QString &prompt);

// Shuts both directions of a connected socket, so that a read blocked on it
// in another thread returns.
REPORTFW_EXPORT void shutdownSocket(qintptr socket);

// The folder the framework library was loaded from (its companion
// libraries lie beside it); the program's folder when the system cannot tell.
REPORTFW_EXPORT QString frameworkFolder();

} // namespace Platform
