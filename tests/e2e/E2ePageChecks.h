// What a technician reads on a page of the real program, as its page watch tells it: checks that
// the end-to-end runs share.
#pragma once

#include "E2eWorld.h"

#include <gtest/gtest.h>

inline const char *const kSessionLights[] = {"ledSVDetected", "ledSVConnected", "ledSVProcessing", "ledSVCalComplete", "ledSVFaulted"};
// The instrument tab's groups that show a docked instrument's identity and settings.
inline const char *const kSettingsGroups[] = {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbSVOptions", "gbTOX1CalGas"};

// The instrument tab showed the instrument of this serial number (nine digits) since the mark.
inline void ExpectInstrumentShown(PageView &view, const QString &page, unsigned serial, std::size_t from)
{
    const QString text = QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
    EXPECT_TRUE(view.Showed(page, QStringLiteral("edtSVSerialNum"), text, from)) << view.Seen(page, from);
    EXPECT_TRUE(view.Showed(page, QStringLiteral("gbSVMainInfo"), QStringLiteral("shown"), from)) << view.Seen(page, from);
}

// The page and its summary frame show the same session lights.
inline void ExpectFrameLikePage(PageView &view, const QString &page)
{
    for (const char *light : kSessionLights)
        EXPECT_EQ(view.Now(page, QStringLiteral("frame.") + QLatin1String(light)).toStdString(),
                  view.Now(page, QLatin1String(light)).toStdString())
            << light;
}

// The instrument has left: every session light is off (a fault keeps its text as the hint), the
// log and the status line say when, and the instrument tab no longer shows its settings. A network
// dock's page verifies its dock right after, so the status line moves on.
inline void ExpectRemovedView(PageView &view, const QString &page, std::size_t from)
{
    const auto allOff = [&] {
        for (const char *light : kSessionLights)
            if (!view.Now(page, QLatin1String(light)).startsWith(QLatin1String("off")))
                return false;
        for (const char *group : kSettingsGroups)
            if (view.Now(page, QLatin1String(group)) != QLatin1String("hidden"))
                return false;
        return view.Logged(page, QStringLiteral("Device Removed at "), from);
    };
    EXPECT_TRUE(waitUntil(allOff, 30000)) << view.Seen(page, from);
    ExpectFrameLikePage(view, page);
    for (const char *group : kSettingsGroups)
        EXPECT_EQ(view.Now(page, QLatin1String(group)).toStdString(), "hidden") << group;
    EXPECT_TRUE(view.ShowedStarting(page, QStringLiteral("stbAction.0"), QStringLiteral("Last Action: Device Removed at "), from))
        << view.Seen(page, from);
    EXPECT_EQ(view.Now(page, QStringLiteral("tsSolvane")), QStringLiteral("Solvane/Mrk"));
}

// A test that passed: the OK light on and the fault light off on the page and its summary frame,
// the result line in the log.
inline void ExpectPassedView(PageView &view, const QString &page, std::size_t from)
{
    const auto passed = [&] {
        return view.Now(page, QStringLiteral("ledSVCalComplete")) == QLatin1String("on lime") &&
               view.Now(page, QStringLiteral("ledSVFaulted")).startsWith(QLatin1String("off")) &&
               view.Logged(page, QStringLiteral("Test Result:  Pass"), from);
    };
    EXPECT_TRUE(waitUntil(passed, 30000)) << view.Seen(page, from);
    ExpectFrameLikePage(view, page);
}
