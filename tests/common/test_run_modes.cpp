// The run-mode questions over every mode the settings can hold, and the present mode's answer.
#include "Global.h"
#include "RunModes.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

// One mode with the expected answer to each question. In the table, flashWithoutCal is set only
// where flash is set too.
struct TModeCase {
    std::int16_t mode;
    bool shopOrQc;
    bool flash;
    bool flashWithoutCal;
};

const TModeCase kModes[] = {
    {ST_NORMAL, false, false, false},
    {ST_SHOP, true, false, false},
    {ST_FLASH_ONLY, false, true, true},
    {ST_DL_AND_FLASH_ONLY, false, true, true},
    {ST_FLASH_AND_CAL_ONLY, false, true, false},
    {ST_SERIAL_NUMBER_UPDATE, false, false, false},
    {ST_QC, true, false, false},
    {0, false, false, false}, // an unset registry value
};

TEST(RunModes, EachQuestionAnswersForEveryMode)
{
    for (const TModeCase &c : kModes) {
        EXPECT_EQ(IsShopOrQcMode(c.mode), c.shopOrQc) << c.mode;
        EXPECT_EQ(IsFlashMode(c.mode), c.flash) << c.mode;
        EXPECT_EQ(IsFlashWithoutCalMode(c.mode), c.flashWithoutCal) << c.mode;
    }
}

TEST(RunModes, ThePresentModeIsTheSettingsOrNormalWithoutThem)
{
    // A settings object left by an earlier test would make the next check meaningless.
    ASSERT_EQ(GlobalVars, nullptr);
    EXPECT_FALSE(ShopOrQcRun());
    // Deletes the settings object when the test ends, so GlobalVars does not outlive it.
    QObject owner;
    GlobalVars = new TGlobalVars(&owner);
    for (const TModeCase &c : kModes) {
        // The mode is changed in place, which shows that ShopOrQcRun() reads it on each call and
        // remembers nothing.
        GlobalVars->Options.SoftwareType = c.mode;
        EXPECT_EQ(ShopOrQcRun(), c.shopOrQc) << c.mode;
    }
}

} // namespace
