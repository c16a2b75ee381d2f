#pragma once

// The banded report engine as a whole: the document model and paint path,
// the printed controls, the bands and the report. Formats that lay out a
// report use all of it; everything else includes the one part it needs.

#include "report/band.h"
#include "report/document.h"
#include "report/printables.h"
#include "report/quickrep.h"
