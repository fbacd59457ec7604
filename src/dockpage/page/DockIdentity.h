#pragma once

#include "VXCommon.h"

#include <QString>
#include <cstdint>

// Who the page's dock is and how it is reached (VXDockBringUp.cpp fills it).
struct TDockIdentity {
    QString DockNumber;
    QString DockName;
    std::uint32_t DockSerialNumber = 0;
    QString DockSerialText;
    QString DockVersionText;
    TDockMode DockMode = TDockMode::UNKNOWN;
    bool LiveMode = false;
};
