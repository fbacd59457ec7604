#pragma once

// Types shared by the dock links and the windows that drive them.

// How a dock is reached when no USB device is assigned to its link. A new link is in WIZNET mode.
enum class TDockMode : int { WIZNET = 0, DIGI = 1, USB = 2, UNKNOWN = 3 };
