#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>

// Set from the registry at start-up ("SupressLogin"): gated commands then skip the login.
extern bool SupressLoginFlag;

// Shows the login dialog modally and leaves its verdict in LoginResult and UserLevel. The main
// window fills it; until then a login answers cancelled.
extern std::function<void()> ShowLoginDialog;

namespace GateTexts {
inline QString Invalid() { return QStringLiteral("User ID and Password are not valid"); }
inline QString OptionsRefused()
{
    return QStringLiteral("The current User ID does not have Administrative or Technician Level rights to modify "
                          "the program options.");
}
inline QString DockConfigRefused()
{
    return QStringLiteral("The User ID does not have Administrative Level rights to modify the Dock Configuration.");
}
} // namespace GateTexts

// The one decision of every gated command: skips the login in the shop run mode or when it is
// suppressed, else asks it; true when the verdict's level is one of Levels. A refusal shows
// RefusalText, an invalid login its message, a cancelled one nothing.
bool LoginGateAllows(std::initializer_list<int16_t> Levels, const QString &RefusalText);
