// The session state without a page: its one setter, what it counts and what a replaced idle step
// still owes.
#include "SessionData.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

namespace {

// Only the setter may change the state: a direct write does not compile.
static_assert(!std::is_assignable_v<decltype((std::declval<TSessionData &>().SessionState)), TSvSessionState>);

TEST(SessionData, TheSetterCountsEveryChangeAndRearmsTheStep)
{
    TSessionData d;
    EXPECT_EQ(d.SessionState, SV_DISCONNECTED);
    EXPECT_EQ(d.SessionStateChanges, 0u);
    // SV_CONNECTED comes twice in a row: setting the state it already has must count as a change
    // and reset the step like any other.
    const TSvSessionState path[] = {SV_DETECTED, SV_CONNECTED, SV_CONNECTED, SV_GETUNIT, SV_FINALIZE};
    std::uint64_t changes = 0;
    for (TSvSessionState next : path) {
        // Both flags are raised before every change, so finding them false afterwards proves that
        // the setter cleared them.
        d.SessionStepArmed = true;
        d.SessionStepStarted = true;
        d.SetSessionState(next);
        EXPECT_EQ(d.SessionState, next);
        EXPECT_EQ(d.SessionStateChanges, ++changes) << "setting " << int(next) << " again counts too";
        EXPECT_FALSE(d.SessionStepArmed);
        EXPECT_FALSE(d.SessionStepStarted);
    }
}

TEST(SessionData, AReplacedIdleStepIsOwedOnlyWhenArmedAndNotBegun)
{
    // A row gives the state and flags before the change, the new state, and whether the
    // disconnected step is owed afterwards. It becomes owed when it was armed but not begun and
    // another state replaces it; SV_REMOVED cancels the debt, and other states carry an earlier
    // one along.
    struct Case {
        const char *what;
        TSvSessionState from;
        bool armed, started, owedBefore;
        TSvSessionState to;
        bool owed;
    };
    const Case cases[] = {
        {"idle step armed, not begun", SV_DISCONNECTED, true, false, false, SV_DETECTED, true},
        {"idle step already begun", SV_DISCONNECTED, true, true, false, SV_DETECTED, false},
        {"idle step not armed", SV_DISCONNECTED, false, false, false, SV_DETECTED, false},
        {"idle set again", SV_DISCONNECTED, true, false, false, SV_DISCONNECTED, false},
        {"a removal does the whole of it", SV_DISCONNECTED, true, false, false, SV_REMOVED, false},
        {"a removal drops what was owed", SV_GETUNIT, false, false, true, SV_REMOVED, false},
        {"a later state keeps what was owed", SV_DETECTED, true, false, true, SV_CONNECTED, true},
        {"another state's step is not owed", SV_CONNECTED, true, false, false, SV_GETUNIT, false},
    };
    for (const Case &c : cases) {
        TSessionData d;
        // A new session is already disconnected, so the setter is called only for other starting
        // states.
        if (c.from != SV_DISCONNECTED)
            d.SetSessionState(c.from);
        // The flags must be set after the starting state, because the setter clears armed and
        // started.
        d.SessionStepArmed = c.armed;
        d.SessionStepStarted = c.started;
        d.DisconnectedStepOwed = c.owedBefore;
        d.SetSessionState(c.to);
        EXPECT_EQ(d.DisconnectedStepOwed, c.owed) << c.what;
    }
}

} // namespace
