#pragma once

// What a report's run is compared with: nothing, the previous period of as
// many months right before it, or the same months a year earlier. The
// comparison itself is the forms' (forms/comparison.h); the kind is known
// to every layer that offers the choice.

enum class ComparePeriod { None, Previous, Year };
