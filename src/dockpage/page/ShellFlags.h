#pragma once

#include <cstdint>

// The page's state that the main window reads to list, restart and shut down its docks.
struct TShellFlags {
    bool DockConnected = false;
    bool CanShutDown = false;
    bool DockShutDown = false;
    bool DockInitialized = false;
    std::uint8_t NetworkLinkState = 3;
    bool IsNetworkDock = false;
    bool AbortStartUp = false;
    bool UnsavedConfig = false;
};
