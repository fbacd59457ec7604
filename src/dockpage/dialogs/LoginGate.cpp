/*
 * Settles the login question first, through the shop mode, the flag or the dialog hook, and then
 * judges the globals LoginResult and UserLevel in one switch, whichever way they were set.
 */
#include "LoginGate.h"

#include "Dialogs.h"
#include "Global.h"

#include <algorithm>

bool SupressLoginFlag = false;
std::function<void()> ShowLoginDialog;

bool LoginGateAllows(std::initializer_list<int16_t> Levels, const QString &RefusalText)
{
    const bool shop = CurrentSoftwareType() == ST_SHOP;
    if (shop || SupressLoginFlag) {
        // Skipping the login still passes through the level check below, so Levels must contain
        // UL_ADMINISTRATIVE for it to succeed.
        UserLevel = UL_ADMINISTRATIVE;
        LoginResult = LOGIN_OK;
    } else {
        // A verdict is never reused: without a dialog to ask, the login is cancelled.
        LoginResult = LOGIN_CANCELLED;
        if (ShowLoginDialog)
            ShowLoginDialog();
    }
    switch (LoginResult) {
    case LOGIN_OK:
        if (std::find(Levels.begin(), Levels.end(), UserLevel) != Levels.end())
            return true;
        Dialogs::warning(RefusalText);
        return false;
    case LOGIN_INVALID:
        Dialogs::error(GateTexts::Invalid());
        return false;
    default:
        return false;
    }
}
