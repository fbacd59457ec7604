#pragma once

#include "DockRecords.h"

#include <cstdint>

// The instrument session states (one byte); 7 has no name and nothing sets it.
enum TSvSessionState : std::uint8_t {
    SV_DISCONNECTED = 0,
    SV_DETECTED = 1,
    SV_CONNECTED = 2,
    SV_GETUNIT = 3,
    SV_GetAlmParms = 4,
    SV_GotAlmParms = 5,
    SV_GETSENSOR = 6,
    SV_TESTCALCOMPLETED = 8,
    SV_TESTCALCOMPLETEDOK = 9,
    SV_PIN_FAILED = 10,
    SV_SENDUNIT = 11,
    SV_SendAlmParms = 12,
    SV_SentAlmParms = 13,
    SV_SENDSENSOR = 14,
    SV_CONFIGUPLOADED = 15,
    SV_MEMORY = 16,
    SV_DOWNLOADEVENTLOGGER = 17,
    SV_DOWNLOADSESSIONDATA = 18,
    SV_DOWNLOADDLRECORDDATA = 19,
    SV_CLEAREVENTLOGGER = 20,
    SV_CLEARDATALOGGER = 21,
    SV_CREATEKANDRELFILE = 22,
    SV_STARTQCMODE = 23,
    SV_QCMODEPUMPGAS = 24,
    SV_PUMPFRESHAIR = 25,
    SV_PUMPINGFRESHAIR = 26,
    SV_QCGETRAC1 = 27,
    SV_QCGETRAC2 = 28,
    SV_QCGETRAC4 = 29,
    SV_QCGetAlmTime = 30,
    SV_QCGotAlmTime = 31,
    SV_FINALIZE = 32,
    SV_REMOVED = 33,
    SV_ETHERNETPING_FAILED = 34,
    SV_REABLED_DOCK_AFTER_FAILURE = 35,
    SV_CHECK_SOLVANE_FLASH = 36,
    SV_START_SOLVANE_FLASHING = 37,
    SV_FLASHING_SOLVANE = 38,
    SV_FLASHING_COMPLETE = 39,
    SV_SEND_INSTR_CLOCK = 40,
};

// The session state machine of a page and its tick (VXDockSession.cpp): the state, which only its
// setter writes, and what the tick and a docking's steps keep between two ticks.
struct TSessionData {
private:
    TSvSessionState CurrentSessionState = SV_DISCONNECTED;

public:
    TSessionData() = default;
    // SessionState refers into this object: a copy would read another page's state.
    TSessionData(const TSessionData &) = delete;
    TSessionData &operator=(const TSessionData &) = delete;

    // Read-only everywhere: every change goes through SetSessionState.
    const TSvSessionState &SessionState = CurrentSessionState;
    // The one setter of SessionState: it counts changes, so a step that waited, or a job completion,
    // can tell that an event set a newer state meanwhile.
    void SetSessionState(TSvSessionState State);
    std::uint64_t SessionStateChanges = 0;

    bool DetectedStepOwed = false; // "in range" came and its step has not run yet
    bool ConnectFailureOwed = false; // the dock failed to connect before that step ran
    std::uint64_t CompletionPausedAt = 0; // the state change whose results pause has been armed
    bool DisconnectedStepOwed = false; // an event replaced SV_DISCONNECTED before its armed step ran
    bool SessionStepArmed = false;   // the tick was armed since the state was set
    bool SessionStepStarted = false; // the state's step has begun
    // The idle work of SV_DISCONNECTED has run since the last docking began.
    bool IdleWorkDone = true;
    // A unit image was read since SV_DETECTED (so a finished docking has an instrument to write).
    bool UnitImageRead = false;
    bool StepRunning = false;
    bool TickDeferred = false;
    bool TickPutOff = false;       // a tick waits for the dock's pause after an instrument message
    bool PutOffTimerArmed = false; // the timer that offers it again runs
    bool RestartVerification = true; // cleared by a step that keeps the network verification waiting

    // The settings requests of a session. One is outstanding at a time; a reply that answers none
    // (a second reply to a request sent again, or one that arrives after the instrument left) is
    // not taken.
    enum TInstrumentRequest { irNone, irReadUnit, irReadSensor, irReadAlarm, irWriteUnit, irWriteSensor, irWriteAlarm };
    TInstrumentRequest OutstandingRequest = irNone;

    // The docking's progress through identification and the dock test.
    bool SettingsPassDone = false;
    bool SerialCorrected = false;
    bool PinFault = false;
    int RetryCount = 0;
    std::uint8_t TestCommandMode = 0;
    bool TestCompletedOK = false;
    TDockState LastDockState = TDockState::Cmd_Enq;
};
