#pragma once

#include "Global.h"

#include <QString>
#include <cstdint>

// What the running echo of a page is for.
enum TPingState { FIRST_PING = 0, VERIFY_ADDRESS_PING = 1, INACTIVE_PING = 2, TEST_PING = 3, LISTEN_PING = 4 };

// The network verification of a page (VXDockNetwork.cpp) and its idle clock.
struct TNetworkData {
    TPingState PingState = FIRST_PING;
    TPingResult PingResult = AWAITING_PING_RETURN;
    int PingFailCount = 0;
    QString PingAddress;
    // The dock's module type could not be read from the database (said once per outage).
    bool DockModeUnread = false;

    // Seconds since the last dock or instrument activity, counted from the tick below.
    int IdleSeconds = 0;
    std::uint32_t LastActivityTick = 0;
};
