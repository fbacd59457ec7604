/*
 * Checks the shared helpers of the program: alarm and time texts, the bit test, the memo line, the
 * settings object with its global pointers, the printer list and the registry strings. The
 * registry tests work on a file of their own, because the GlobalRegistry fixture points
 * VANTRELIX_REGISTRY into a temporary folder. The settings test creates the object that GlobalVars
 * refers to and lets its owner delete it, so later tests find null pointers again.
 */
#include "Global.h"
#include "TestSupport.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// The order is not that of the bit numbers. Custom wins over all the others (0x1F), STEL over TWA
// Alarm (0x18), and Warning gives way in each mix tested: 0x3 is Danger and 0x11 is TWA Alarm. Bit
// 5 has no text.
TEST(GlobalTexts, AlarmTypeTextNamesTheFirstSetBitInItsOrder)
{
    const struct {
        uint32_t bits;
        const char *text;
    } cases[] = {
        {0, ""},           {1u << 0, "Warning"}, {1u << 1, "Danger"},    {1u << 2, "Custom"},
        {1u << 3, "STEL"}, {1u << 4, "TWA Alarm"}, {0x3, "Danger"},       {0x5, "Custom"},
        {0x18, "STEL"},    {0x11, "TWA Alarm"},  {0x1F, "Custom"},      {1u << 5, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AlarmTypeText(c.bits), QString::fromLatin1(c.text)) << c.bits;
}

// Minutes are padded to two places with a blank and never turn into hours: 125 = 2 * 60 + 5 gives
// " 2:05", and 6001 = 100 * 60 + 1 gives "100:01".
TEST(GlobalTexts, SecondsToMinSec)
{
    const struct {
        int seconds;
        const char *text;
    } cases[] = {{0, " 0:00"}, {59, " 0:59"}, {60, " 1:00"}, {125, " 2:05"}, {600, "10:00"}, {6001, "100:01"}};
    for (const auto &c : cases)
        EXPECT_EQ(SecondsToMinSec(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so the number has to be reduced
// first: 33 asks for bit 1 and 32 for bit 0.
TEST(GlobalTexts, IsBitSetTakesTheBitModulo32)
{
    EXPECT_TRUE(IsBitSet(0x1, 0));
    EXPECT_FALSE(IsBitSet(0x1, 1));
    EXPECT_TRUE(IsBitSet(0x80000000u, 31));
    EXPECT_TRUE(IsBitSet(0x2, 33));
    EXPECT_FALSE(IsBitSet(0x2, 32));
}

TEST(GlobalMemo, AddMemoLineClearsWhenOverTheLimit)
{
    // The cast picks the QPlainTextEdit overload; a bare nullptr would fit the QTextEdit one as
    // well.
    EXPECT_FALSE(AddMemoLine(static_cast<QPlainTextEdit *>(nullptr), QStringLiteral("x"), 10));
    QPlainTextEdit plain;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(AddMemoLine(&plain, QStringLiteral("line %1").arg(i), 2));
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("line 1\nline 2\nline 3")) << "3 lines are allowed to reach the limit+1";
    AddMemoLine(&plain, QStringLiteral("line 4"), 2);
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("line 4"));

    QTextEdit rich;
    AddMemoLine(&rich, QStringLiteral("a"), 1);
    AddMemoLine(&rich, QStringLiteral("b"), 1);
    AddMemoLine(&rich, QStringLiteral("c"), 1);
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("c"));
}

TEST(GlobalSettings, SettingsObjectPublishesItsListsWhileItLives)
{
    {
        // The owner dies at the closing brace and, as the Qt parent, deletes the settings object
        // with it.
        QObject owner;
        GlobalVars = new TGlobalVars(&owner);
        ASSERT_EQ(ListenDocks, GlobalVars->ListenDockList);
        ASSERT_EQ(LiveDocks, GlobalVars->LiveDockList);
        LiveDocks->append(QStringLiteral("127.5.1.9"));
        EXPECT_EQ(GlobalVars->LiveDockList->size(), 1);
        EXPECT_EQ(GlobalVars->Options.SoftwareType, ST_NORMAL);
        EXPECT_EQ(GlobalVars->Options.TemplateName, QStringLiteral("Generic(No Change)"));
    }
    // Freed with its owner; nothing points at the freed lists.
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListenDocks, nullptr);
    EXPECT_EQ(LiveDocks, nullptr);
}

// Reads the start value of the global, so it holds only while nothing run earlier in this process
// has set LoginResult.
TEST(GlobalSettings, NoLoginVerdictBeforeALogin)
{
    EXPECT_EQ(LoginResult, LOGIN_CANCELLED);
}

TEST(GlobalPrinters, PrinterInstalledFollowsThePrinterList)
{
    SetInstalledPrintersSource([] { return QStringList{QStringLiteral("Lab-Printer")}; });
    EXPECT_TRUE(PrinterInstalled());
    SetInstalledPrintersSource([] { return QStringList(); });
    EXPECT_FALSE(PrinterInstalled());
    // An empty function takes the injected source away again. The answer then depends on the
    // machine, so it is compared with the list and not with a fixed value.
    SetInstalledPrintersSource({});
    EXPECT_EQ(PrinterInstalled(), !InstalledPrinters().isEmpty());
}

class GlobalRegistry : public ::testing::Test {
protected:
    // dir has to stay above env: members are built in this order, and env takes its value from
    // dir.
    QTemporaryDir dir;
    ScopedEnv env{"VANTRELIX_REGISTRY", dir.filePath(QStringLiteral("registry.ini")).toUtf8()};
};

TEST_F(GlobalRegistry, ReadKeepsTheDefaultOnlyWhenTheKeyIsMissing)
{
    QString v = QStringLiteral("default");
    ReadRegistryString(QStringLiteral("Software\\Velmarquis\\Vantrelix"), QStringLiteral("CalNow"), v);
    EXPECT_EQ(v, QStringLiteral("default"));

    ASSERT_TRUE(WriteRegistryString(QStringLiteral("Software\\Velmarquis\\Vantrelix"), QStringLiteral("CalNow"),
                                    QStringLiteral("True")));
    ReadRegistryString(QStringLiteral("SOFTWARE\\VELMARQUIS\\VANTRELIX"), QStringLiteral("calnow"), v);
    EXPECT_EQ(v, QStringLiteral("True"));

    v = QStringLiteral("default");
    // The key exists by now but this value does not, so the result is an empty text and not the
    // default.
    ReadRegistryString(QStringLiteral("Software\\Velmarquis\\Vantrelix"), QStringLiteral("SkipCal"), v);
    EXPECT_EQ(v, QString());
}

TEST_F(GlobalRegistry, ReadLimitIsTheBuffer)
{
    const QString key = QStringLiteral("Software\\Velmarquis\\VX");
    const QString fits(RegistryReadLimit, QLatin1Char('a'));
    // One character over the limit reads as empty, neither cut short nor left at the default.
    // Writing it succeeds all the same.
    const QString tooLong(RegistryReadLimit + 1, QLatin1Char('a'));
    ASSERT_TRUE(WriteRegistryString(key, QStringLiteral("Fits"), fits));
    ASSERT_TRUE(WriteRegistryString(key, QStringLiteral("TooLong"), tooLong));
    QString v;
    ReadRegistryString(key, QStringLiteral("Fits"), v);
    EXPECT_EQ(v, fits);
    v = QStringLiteral("default");
    ReadRegistryString(key, QStringLiteral("TooLong"), v);
    EXPECT_EQ(v, QString());
}

TEST_F(GlobalRegistry, WriteFailsWhenTheKeyCannotBeMade)
{
    // /proc/version is a file, so no folder can be made beneath it, whatever rights the test runs
    // with.
    ScopedEnv bad("VANTRELIX_REGISTRY", "/proc/version/registry.ini");
    EXPECT_FALSE(WriteRegistryString(QStringLiteral("Software\\Velmarquis\\Vantrelix"), QStringLiteral("CalNow"),
                                     QStringLiteral("True")));
}

} // namespace
