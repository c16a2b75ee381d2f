#pragma once

// The report's controls as layouts create them, added to the component
// registry of the control set.

#include "core/reportfw_global.h"

namespace ReportComponents {

// Registers TQuickRep, its bands and printed controls; once is enough, more
// is harmless.
REPORTFW_EXPORT void registerClasses();

} // namespace ReportComponents
