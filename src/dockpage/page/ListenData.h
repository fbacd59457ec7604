#pragma once

// The listening page's poll of the network docks (VXDockListen.cpp).
struct TListenData {
    bool FirstListenPoll = false;
    int ListenFrameCount = 0;
    // Dock records stored by the polls of this page.
    int ListenRecordTotal = 0;
};
