#pragma once

#include "Global.h"

// The options of the settings object for those that read them; before it exists (or after it
// went), the options' initial values. A writer changes GlobalVars->Options itself.
const TGlobalOptions &CurrentOptions();
