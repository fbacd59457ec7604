// The dock's calibration gases: the gas set-up file and the concentrations the dock holds.

#include "VXDock.h"

#include "VantrelixDock.h"

std::uint16_t TfraDockInfo::GetDockCalGasCont(std::uint8_t GasCode) const
{
    const TDockSettings &settings = VantrelixDock1->Settings;
    for (std::size_t slot = 0; slot < settings.GasCode.size(); ++slot)
        if (settings.GasCode[slot] == GasCode)
            return settings.GasValue[slot];
    return 0;
}
