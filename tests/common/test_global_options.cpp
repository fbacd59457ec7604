// The one accessor of the program's options: the settings object's while it lives, else the
// options' initial values, which a change made to a settings object that went does not reach.
#include "GlobalOptions.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

TEST(GlobalOptions, TheSettingsWhileTheyLiveAndTheInitialValuesOtherwise)
{
    ASSERT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(CurrentOptions().SoftwareType, ST_NORMAL);
    EXPECT_EQ(CurrentOptions().DockTimeout, 3);
    EXPECT_EQ(CurrentOptions().CalGasLotNum, QStringLiteral("N/A"));
    {
        QObject owner;
        GlobalVars = new TGlobalVars(&owner);
        GlobalVars->Options.SoftwareType = ST_QC;
        GlobalVars->Options.DockTimeout = 9;
        EXPECT_EQ(&CurrentOptions(), &GlobalVars->Options);
        EXPECT_EQ(CurrentSoftwareType(), ST_QC);
    }
    // A change made to the settings that went does not stay behind in the initial values.
    EXPECT_EQ(CurrentSoftwareType(), ST_NORMAL);
    EXPECT_EQ(CurrentOptions().DockTimeout, 3);
}

} // namespace
