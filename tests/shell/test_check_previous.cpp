// The single-instance check within one process: a refused start brings the first window back.
#include "CheckPrevious.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

// Runs the single-instance check several times inside one process: the first call plays the
// running program and the later ones play further starts.
TEST(CheckPrevious, RefusedStartRestoresTheMinimizedFirstWindow)
{
    QTemporaryDir run;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", run.path().toLocal8Bit()};
    const QString program = run.filePath("bin/VantrelixPro");

    QWidget first;
    first.setWindowTitle("first");
    first.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return first.isMinimized(); }));
    ASSERT_FALSE(CheckPreviousInstance(program, 1));
    // The window is registered after the first check has let the start through; the refused start
    // then restores it.
    SetPreviousInstanceWindow(&first);

    EXPECT_TRUE(CheckPreviousInstance(program, 1));
    EXPECT_TRUE(waitUntil([&] { return !first.isMinimized() && first.isVisible(); }));

    // Another path is another program.
    EXPECT_FALSE(CheckPreviousInstance(run.filePath("other/VantrelixPro"), 1));
    // The slashes are dropped and the letter case is kept.
    EXPECT_EQ(PreviousInstanceLockName("/opt/vx/bin/VantrelixPro"), "optvxbinVantrelixPro");

    ReleasePreviousInstance();
    // first is a local, so the pointer to it is cleared before it goes away.
    SetPreviousInstanceWindow(nullptr);
}
