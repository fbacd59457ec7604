#pragma once

// Work with the dock's own records (VXDockRecords.cpp): reading, storing and clearing them.
struct TDockRecordData {
    bool DockWorkPending = false;
    // Dock records being read, stored or cleared beneath the current step (their own waits run
    // steps): the work they marked pending ends with them, not with a step inside them.
    int RecordWorkDepth = 0;
    struct TRecordWork {
        explicit TRecordWork(TDockRecordData &Page) : Depth(Page.RecordWorkDepth) { ++Depth; }
        ~TRecordWork() { --Depth; }
        TRecordWork(const TRecordWork &) = delete;
        TRecordWork &operator=(const TRecordWork &) = delete;
        int &Depth;
    };
    int ClearRetryCount = 0;
    bool ClearingRecord = false; // a clearing attempt runs (its dock commands wait)
};
