#pragma once

#include <cstdint>

// Dock and instrument firmware uploads (VXDockFirmware.cpp). The main window reads gDockFlashed,
// DockFlashFailed and FlashCheckPending.
struct TFirmwareData {
    bool DockFlashing = false;
    bool gDockFlashed = false;
    bool DockFlashFailed = false;
    bool FlashCheckPending = false;

    bool InstrumentFlashing = false;
    std::uint8_t InstrumentFlashState = 0;
    int LastFlashPercent = 0;
};
