#include "SessionData.h"

void TSessionData::SetSessionState(TSvSessionState State)
{
    // On a busy machine the restarted instrument (after an upgrade) can be back in range before the
    // armed step of its going ran: the restart lines and the mail of that step are still owed. A
    // removal's own step does the whole of it. No finish is owed to the dock once the link went: sent
    // late, it would end the restarted instrument's docking.
    if (State == SV_REMOVED)
        DisconnectedStepOwed = false;
    else if (SessionState == SV_DISCONNECTED && State != SV_DISCONNECTED && SessionStepArmed && !SessionStepStarted)
        DisconnectedStepOwed = true;
    CurrentSessionState = State;
    ++SessionStateChanges;
    SessionStepArmed = false;
    SessionStepStarted = false;
}
