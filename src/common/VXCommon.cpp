#include "VXCommon.h"

// The unit holds type definitions only; nothing to compile beyond checking the header.
static_assert(static_cast<int>(TDockMode::UNKNOWN) == 3, "dock mode values are stored as numbers");
