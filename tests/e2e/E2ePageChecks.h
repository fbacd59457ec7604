// What a technician reads on a page of the real program, as its page watch tells it: checks that
// the end-to-end runs share.
#pragma once

#include "E2eWorld.h"

#include <gtest/gtest.h>

inline const char *const kSessionLights[] = {"ledSVDetected", "ledSVConnected", "ledSVProcessing", "ledSVCalComplete", "ledSVFaulted"};

// The page and its summary frame show the same session lights.
inline void ExpectFrameLikePage(PageView &view, const QString &page)
{
    for (const char *light : kSessionLights)
        EXPECT_EQ(view.Now(page, QStringLiteral("frame.") + QLatin1String(light)).toStdString(),
                  view.Now(page, QLatin1String(light)).toStdString())
            << light;
}

// The instrument has left: every session light is off (a fault keeps its text as the hint), the
// log and the status line say when. A network dock's page verifies its dock right after, so the
// status line moves on.
inline void ExpectRemovedView(PageView &view, const QString &page, std::size_t from)
{
    const auto allOff = [&] {
        for (const char *light : kSessionLights)
            if (!view.Now(page, QLatin1String(light)).startsWith(QLatin1String("off")))
                return false;
        return view.Logged(page, QStringLiteral("Device Removed at "), from);
    };
    EXPECT_TRUE(waitUntil(allOff, 30000)) << view.Seen(page, from);
    ExpectFrameLikePage(view, page);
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
