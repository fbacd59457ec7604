// Dock bring-up against the simulated dock over each transport: the commands the start-up sends,
// its waits on a busy dock, the checks of the configuration block and what the page shows after.
#include "DockConfigTab.h"
#include "DockPageRig.h"
#include "LedIndicator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace {

struct Transport {
    TDockMode mode;
    const char *address;
    const char *name;
};

// One start-up: how the dock (and the user at the input box) behave, and what must come of it.
struct Case {
    const char *name;
    std::function<void(TDockSimulator &, ScriptedDialogs &)> setup;
    bool result;
    QList<QByteArray> commands; // empty: checked by the case itself
    std::function<void(DockPageRig &, ScriptedDialogs &, PageDatabaseScope &)> check;
    // A slower clock where the case counts questions asked in a window of seconds: on a loaded
    // machine a few answers at the suite's pace would fill the window.
    double scale = 0;
};

// The start-up's commands (the configuration display reads the battery twice), then the record
// download finding nothing to store puts the instrument link online ("SLV").
const QList<QByteArray> kClean = {"GST", "SLV", "REE", "ADC", "ADC", "STC", "SLV", "SLV"};

QString TabCaption(DockPageRig &rig)
{
    return rig.pages->tabText(rig.pages->indexOf(rig.sheet));
}

bool IsNetwork(const DockPageRig &rig)
{
    return rig.mode != TDockMode::USB;
}

// The page's row after the start-up: serial and alias written only for a network dock with a serial.
void ExpectRow(DockPageRig &rig, PageDatabaseScope &db, const QString &serial)
{
    if (!IsNetwork(rig))
        return;
    EXPECT_EQ(db.Column(rig.address, "dockserial"), serial);
    if (serial != "00000") {
        EXPECT_EQ(db.Column(rig.address, "dockalias"), rig.page->ConfigTab->edtDockAlias->text().trimmed());
    }
}

void ExpectStartedPage(DockPageRig &rig)
{
    TfraDockInfo &page = *rig.page;
    EXPECT_TRUE(page.DockInitialized);
    EXPECT_EQ(page.NetworkLinkState, 0);
    EXPECT_EQ(page.IsNetworkDock, IsNetwork(rig));
    EXPECT_EQ(page.StatusPanelText(1), IsNetwork(rig) ? "ETHERNET" : "USB");
    EXPECT_EQ(page.tmr_NetworkActivity->isActive(), IsNetwork(rig));
    EXPECT_EQ(page.tmr_NetworkActivity->interval(), Clock::ms(rig.mode == TDockMode::WIZNET ? 600000 : 120000));
    const char *label = rig.mode == TDockMode::USB      ? "Dock Mode = USB "
                        : rig.mode == TDockMode::WIZNET ? "Dock Mode = WIZNET"
                                                        : "Dock Mode = DIGI";
    EXPECT_EQ(page.ConfigTab->lblDockMode->text(), label);
    EXPECT_TRUE(page.isVisibleTo(rig.window.get()));
    EXPECT_EQ(rig.pages->currentWidget(), rig.sheet);
    // The firmware check runs once, shortly after the start (on a loaded machine it may have run
    // already), and lets the main window go on.
    EXPECT_TRUE(waitUntil([&] { return !page.FlashCheckPending; }));
    EXPECT_TRUE(page.CanShutDown);
}

void ExpectNotStarted(DockPageRig &rig, bool initialized)
{
    EXPECT_EQ(rig.page->DockInitialized, initialized);
    EXPECT_FALSE(rig.page->FlashCheckPending);
    EXPECT_FALSE(rig.page->tmrFlashUpload->isActive());
    EXPECT_EQ(rig.page->NetworkLinkState, 3);
}

std::vector<Case> Cases()
{
    const auto none = [](TDockSimulator &, ScriptedDialogs &) {};
    return {
        {"CleanStart", none, true, kClean,
         [](DockPageRig &rig, ScriptedDialogs &dialogs, PageDatabaseScope &db) {
             ExpectStartedPage(rig);
             EXPECT_EQ(rig.page->DockSerialNumber, 12345u);
             EXPECT_EQ(rig.page->DockName, "Simulated dock");
             EXPECT_EQ(TabCaption(rig), "Simulated dock (12345)");
             EXPECT_EQ(rig.frame->gbDockStatus->title(), "Simulated dock (12345)");
             EXPECT_EQ(rig.frame->gbDockStatus->toolTip(), "Simulated dock");
             EXPECT_EQ(rig.page->ConfigTab->cboDockCalInterval->count(), 180);
             EXPECT_EQ(rig.page->ConfigTab->cboDockCalInterval->itemText(179), "180");
             EXPECT_EQ(rig.sim->DockClock().date(), QDate::currentDate());
             EXPECT_TRUE(rig.sim->Slave);
             EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
             ExpectRow(rig, db, "12345");
         }},
        {"BusyFor45Seconds",
         [](TDockSimulator &sim, ScriptedDialogs &) { sim.SetBusyFor(45000); },
         true,
         {},
         [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) {
             // Asked at the start and at 30, 20 and 10 s left; still busy after 40 s, the start goes on.
             const QList<QByteArray> commands = rig.Commands();
             const qsizetype firstSlave = commands.indexOf("SLV");
             ASSERT_GE(firstSlave, 4);
             for (qsizetype k = 0; k < firstSlave; ++k)
                 EXPECT_EQ(commands[k], "GST");
             EXPECT_EQ(commands.mid(firstSlave, 5), (QList<QByteArray>{"SLV", "REE", "ADC", "ADC", "STC"}));
             EXPECT_EQ(commands.last(), "SLV");
             ExpectStartedPage(rig);
         },
         // A mark is 10 s of the test clock: 3 s here, so a loaded machine's stall does not step over
         // two marks at once (the page then asks once for both).
         0.3},
        {"SlowAnswersStillAskAtEveryMark",
         [](TDockSimulator &sim, ScriptedDialogs &) {
             sim.SetBusyFor(60000);
             // Each answer takes past the next mark: 30, 20 and 10 s left are each stepped over.
             sim.ScriptDelay("GST", 10500);
         },
         true,
         {},
         [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) {
             const QList<QByteArray> commands = rig.Commands();
             EXPECT_EQ(commands.indexOf("SLV"), 4) << commands.join(' ').toStdString();
             EXPECT_EQ(commands.mid(0, 4), (QList<QByteArray>{"GST", "GST", "GST", "GST"}));
         },
         0.2},
        {"BusyThroughTheSecondWait",
         [](TDockSimulator &sim, ScriptedDialogs &) { sim.Busy = true; },
         false,
         {},
         [](DockPageRig &rig, ScriptedDialogs &dialogs, PageDatabaseScope &db) {
             const QList<QByteArray> commands = rig.Commands();
             const qsizetype stc = commands.indexOf("STC");
             ASSERT_GT(stc, 0);
             EXPECT_GE(commands.size() - stc - 1, 2) << "the second wait asks again";
             for (qsizetype k = stc + 1; k < commands.size(); ++k)
                 EXPECT_EQ(commands[k], "SLV");
             ExpectNotStarted(rig, false);
             EXPECT_TRUE(dialogs.messages().empty());
             ExpectRow(rig, db, "00000");
         }},
        {"Protocol2At651IsRefused",
         [](TDockSimulator &sim, ScriptedDialogs &) {
             sim.SetFirmwareVersion(651);
             sim.SetProtocolVersion(2);
         },
         false,
         {"GST", "SLV", "REE"},
         [](DockPageRig &rig, ScriptedDialogs &dialogs, PageDatabaseScope &db) {
             ASSERT_EQ(dialogs.messages().size(), 1u);
             EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
             EXPECT_TRUE(dialogs.messages()[0].text.startsWith(
                 "The firmware in dock 12345 is incompatible with the Solvane Vantrelix PC software (Protocol Version "
                 "mismatch [Dock: 2 PC: 1]).  Please visit "));
             ExpectNotStarted(rig, false);
             ExpectRow(rig, db, "00000");
         }},
        {"Protocol2At650Passes",
         [](TDockSimulator &sim, ScriptedDialogs &) {
             sim.SetFirmwareVersion(650);
             sim.SetProtocolVersion(2);
         },
         true, kClean, [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) { ExpectStartedPage(rig); }},
        {"Serial0AsksOnceAndWritesNoRow", [](TDockSimulator &sim, ScriptedDialogs &) { sim.SetSerialNumber(0); }, true,
         kClean,
         [](DockPageRig &rig, ScriptedDialogs &dialogs, PageDatabaseScope &db) {
             EXPECT_EQ(dialogs.inputPrompts(),
                       QStringList{"Please enter the Dock Serial Number and then send the configuration to the Dock"});
             // The default "00000" is no serial number.
             EXPECT_TRUE(dialogs.saw("Invalid Dock Serial Number! Please restart the program"));
             EXPECT_EQ(rig.page->DockSerialNumber, 0u);
             EXPECT_EQ(TabCaption(rig), "Simulated dock (00000)");
             ExpectRow(rig, db, "00000");
         }},
        {"Serial0EnteredGoesToMemoryAndTheRow",
         [](TDockSimulator &sim, ScriptedDialogs &dialogs) {
             sim.SetSerialNumber(0);
             dialogs.answerInput(QStringLiteral("4321"));
         },
         true, kClean,
         [](DockPageRig &rig, ScriptedDialogs &dialogs, PageDatabaseScope &db) {
             EXPECT_EQ(dialogs.inputPrompts().size(), 1);
             EXPECT_EQ(rig.page->DockSerialNumber, 4321u);
             EXPECT_EQ(rig.page->VantrelixDock1->Settings.DockSerialNumber, 4321u);
             EXPECT_EQ(rig.sim->SerialNumber(), 0u) << "written to the dock only with the configuration";
             EXPECT_TRUE(rig.page->UnsavedConfig) << "the tab stays edited until the serial is written";
             ExpectRow(rig, db, "4321");
         }},
        {"Firmware599HasNoAlias", [](TDockSimulator &sim, ScriptedDialogs &) { sim.SetFirmwareVersion(599); }, true,
         kClean,
         [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) {
             EXPECT_EQ(rig.page->DockName, "");
             EXPECT_EQ(TabCaption(rig), "Vantrelix Dock (12345)");
             EXPECT_EQ(rig.frame->gbDockStatus->title(), "Dock (12345)");
             ExpectStartedPage(rig);
         }},
        {"ConfigurationRefusedTwice",
         [](TDockSimulator &sim, ScriptedDialogs &) { sim.ScriptNak("REE", 2); },
         false,
         {"GST", "SLV", "REE", "SLV", "REE"},
         [](DockPageRig &rig, ScriptedDialogs &dialogs, PageDatabaseScope &db) {
             ExpectNotStarted(rig, true);
             EXPECT_TRUE(dialogs.messages().empty()) << "the link is up: no connection error";
             ExpectRow(rig, db, "00000");
         }},
        {"ClockRefused", [](TDockSimulator &sim, ScriptedDialogs &) { sim.ScriptNak("STC"); }, true, kClean,
         [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) { ExpectStartedPage(rig); }},
        {"BusPowered", [](TDockSimulator &sim, ScriptedDialogs &) { sim.UsbAttributes = 0x80; }, true, kClean,
         [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) {
             // Only a USB dock can be bus-powered; a network dock always shows the adaptor.
             const bool bus = rig.mode == TDockMode::USB;
             EXPECT_EQ(rig.page->ConfigTab->ledACPower->isOn(), !bus);
             EXPECT_EQ(rig.page->ConfigTab->ledACPower->hint(), bus ? "Dock Power: USB Bus" : "Dock Power: AC Adaptor");
         }},
        {"SelfPowered", [](TDockSimulator &sim, ScriptedDialogs &) { sim.UsbAttributes = 0xC0; }, true, kClean,
         [](DockPageRig &rig, ScriptedDialogs &, PageDatabaseScope &) {
             EXPECT_TRUE(rig.page->ConfigTab->ledACPower->isOn());
             EXPECT_FALSE(rig.page->ConfigTab->ledACPower->blinking());
             EXPECT_EQ(rig.page->ConfigTab->ledACPower->hint(), "Dock Power: AC Adaptor");
         }},
    };
}

class BringUp : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        if (GetParam().mode != TDockMode::USB)
            VX_REQUIRE_TEST_DATABASE();
    }
    ScopedClockScale scale{0.02};
};

TEST_P(BringUp, StartUpOnTheSimulatedDock)
{
    const Transport t = GetParam();
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedClockScale> slower;
        if (c.scale > 0)
            slower.emplace(c.scale);
        PageDatabaseScope db;
        if (t.mode != TDockMode::USB) {
            ASSERT_TRUE(db.ok());
            ASSERT_TRUE(db.AddNetworkDock(t.address, t.name == std::string("WIZNET") ? "Wiznet" : "Digi"));
        }
        ScriptedDialogs dialogs;
        DockPageRig rig;
        rig.Open(t.mode, QString::fromLatin1(t.address));
        c.setup(*rig.sim, dialogs);
        ASSERT_TRUE(rig.StartDock());
        const bool started = rig.Start();
        EXPECT_TRUE(rig.enabled);
        EXPECT_EQ(started, c.result);
        if (!c.commands.isEmpty()) {
            // The start-up's own commands; the firmware check that follows may have begun already.
            EXPECT_EQ(rig.Commands().mid(0, c.commands.size()), c.commands);
        }
        c.check(rig, dialogs, db);
        rig.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, BringUp,
                         ::testing::Values(Transport{TDockMode::USB, "VantrelixDock20", "USB"},
                                           Transport{TDockMode::WIZNET, "127.20.1.2", "WIZNET"},
                                           Transport{TDockMode::DIGI, "127.20.1.3", "DIGI"}),
                         [](const ::testing::TestParamInfo<Transport> &info) { return std::string(info.param.name); });

// Offline start of a network page that did not answer: nothing is sent, only verification is armed.
TEST(BringUpOffline, OfflineStartOnlyArmsTheVerification)
{
    ScopedClockScale scale{0.02};
    ScriptedDialogs dialogs;
    DockPageRig rig;
    rig.Open(TDockMode::WIZNET, QStringLiteral("127.20.1.4"));
    ASSERT_TRUE(rig.StartDock());
    EXPECT_FALSE(rig.page->LiveModeDockStartUp(rig.pages, rig.sheet, 0, rig.bar, rig.frame, "WIZNET.img", false));
    EXPECT_TRUE(rig.Commands().isEmpty());
    EXPECT_TRUE(rig.page->LiveMode);
    EXPECT_TRUE(rig.page->tmr_NetworkActivity->isActive());
    EXPECT_EQ(rig.page->tmr_NetworkActivity->interval(), Clock::ms(120000));
    EXPECT_FALSE(rig.page->DockInitialized);
    EXPECT_EQ(rig.page->ConfigTab->lblDockMode->text(), "Dock Mode = UNKNOWN");
    EXPECT_EQ(rig.page->FlashImageName, "WIZNET.img");
    EXPECT_TRUE(dialogs.messages().empty());
}

// A page whose link cannot be enabled names its dock in the connection error.
TEST(BringUpOffline, FailedEnableMessageNamesTheDock)
{
    ScriptedDialogs dialogs;
    DockPageRig rig;
    rig.Open(TDockMode::WIZNET, QStringLiteral("127.20.1.5"));
    ASSERT_TRUE(rig.StartDock());
    rig.page->DisplayFailedToEnableMessageIfNeeded();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Connection Error: The dock with address 127.20.1.5 could not be enabled! "
                                          "Check the dock status and try again.");

    DockPageRig usb;
    usb.Open(TDockMode::USB, QStringLiteral("VantrelixDock21"));
    ASSERT_TRUE(usb.StartDock());
    dialogs.clear();
    usb.page->DisplayFailedToEnableMessageIfNeeded();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Connection Error: A USB dock could not be enabled. Check the status for all "
                                          "USB connected docks and try again.");
    usb.page->CallVantrelixDockEnable();
    dialogs.clear();
    usb.page->DisplayFailedToEnableMessageIfNeeded();
    EXPECT_TRUE(dialogs.messages().empty());
}

// The page's rule on the module type of its own row: trimmed, upper-cased, the last row decides.
TEST(BringUpDockType, PageRuleOnTheDockTypeRows)
{
    VX_REQUIRE_TEST_DATABASE();
    struct Row {
        const char *name;
        QVariantList types; // one row per entry; none: no row
        TDockMode expected;
    };
    const Row rows[] = {
        {"Exact", {"Wiznet"}, TDockMode::WIZNET},
        {"LowerCase", {"wiznet"}, TDockMode::WIZNET},
        {"PaddedUpperCase", {"  DIGI  "}, TDockMode::DIGI},
        {"Empty", {""}, TDockMode::UNKNOWN},
        {"Null", {QVariant(QMetaType(QMetaType::QString))}, TDockMode::UNKNOWN},
        {"WiznetThenDigi", {"Wiznet", "Digi"}, TDockMode::DIGI},
        {"NoRow", {}, TDockMode::UNKNOWN},
    };
    const QString ip = QStringLiteral("127.20.1.6");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        PageDatabaseScope db;
        ASSERT_TRUE(db.ok());
        for (const QVariant &type : r.types)
            ASSERT_TRUE(db.AddNetworkDock(ip, type));
        // Rows of another address, another model or inactive ones do not count.
        ASSERT_TRUE(db.AddNetworkDock(QStringLiteral("127.20.1.7"), "Wiznet"));
        ASSERT_TRUE(db.AddNetworkDock(ip, "Wiznet", "Live", false));
        ASSERT_TRUE(db.db->exec(TestDatabase::Main,
                                "INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, active) VALUES "
                                "($1, 'Wiznet', 'Live', 'Tesra', true)",
                                {ip}));
        TfraDockInfo page;
        page.VantrelixDock1->SetUSBDevice(nullptr);
        delete page.USBDevice1;
        page.USBDevice1 = nullptr;
        page.VantrelixDock1->SetEthernetAddress(ip);
        EXPECT_EQ(page.DetermineDockMode(), r.expected);
    }
}

TEST(BringUpDockType, DatabaseDownGivesUnknownAndIsReported)
{
    const TDBSettings saved = DBSettings;
    DBSettings.ServerName = QStringLiteral("127.20.1.8"); // nothing listens here
    DBSettings.ServerPort = QStringLiteral("1");
    DBSettings.DatabaseName = QStringLiteral("none");
    ScriptedDialogs dialogs;
    TfraDockInfo page;
    page.VantrelixDock1->SetUSBDevice(nullptr);
    delete page.USBDevice1;
    page.USBDevice1 = nullptr;
    page.VantrelixDock1->SetEthernetAddress(QStringLiteral("127.20.1.9"));
    EXPECT_EQ(page.DetermineDockMode(), TDockMode::UNKNOWN);
    EXPECT_TRUE(page.memInProcess->toPlainText().contains("Dock Mode: database error: "));
    // Without a mode the network link cannot come up: the enable fails instead of the program.
    EXPECT_FALSE(page.CallVantrelixDockEnable());
    DBSettings = saved;
}

// A USB page keeps its device: USB whatever the database says.
TEST(BringUpDockType, UsbPageIsUsbWithoutTheDatabase)
{
    TfraDockInfo page;
    EXPECT_EQ(page.DetermineDockMode(), TDockMode::USB);
}

} // namespace
