#pragma once

#include "Global.h"

#include <cstdint>

// The questions asked of a run mode (TGlobalOptions::SoftwareType) across the program.

// The factory stations: the shop and QC modes.
constexpr bool IsShopOrQcMode(std::int16_t Mode) { return Mode == ST_SHOP || Mode == ST_QC; }
// The modes that write instrument firmware at the dock.
constexpr bool IsFlashMode(std::int16_t Mode)
{
    return Mode == ST_FLASH_ONLY || Mode == ST_DL_AND_FLASH_ONLY || Mode == ST_FLASH_AND_CAL_ONLY;
}
// The flash modes without a calibration: the docking ends after the flash and writes no results.
constexpr bool IsFlashWithoutCalMode(std::int16_t Mode)
{
    return Mode == ST_FLASH_ONLY || Mode == ST_DL_AND_FLASH_ONLY;
}

// The same questions of the settings' present mode.
inline bool ShopOrQcRun() { return IsShopOrQcMode(CurrentSoftwareType()); }
