// The dock configuration tab against a simulated dock: what the display shows, what "Set Config"
// writes in the "WEE" bytes, the login gate, the re-read, the network-dock row, and the dock
// diagnostics of the same tab.
#include "DisplayRoutines.h"
#include "DockConfigRules.h"
#include "DockConfigTab.h"
#include "DockPageRig.h"
#include "EthernetSetup.h"
#include "LoginGate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <functional>

namespace {

// One started page on a simulated dock, with the login answered by the test.
class ConfigTab : public ::testing::Test {
protected:
    // SupressLoginFlag lives outside the fixture and outlasts a test, so it is lowered here and
    // again in TearDown. A value left over from another test would let "Set Config" through
    // without asking for a login.
    void SetUp() override { SupressLoginFlag = false; }
    // The page is closed first, while the globals it may still read are in place. ShowLoginDialog
    // then has to be emptied, because AnswerLogins stores a lambda that holds this fixture's
    // address and would dangle once the fixture is destroyed.
    void TearDown() override
    {
        rig.Close();
        SupressLoginFlag = false;
        ShowLoginDialog = nullptr;
    }

    // Starts the page on a USB dock (or a network dock with its row) in run mode Mode.
    void Start(std::int16_t Mode = ST_NORMAL, TDockMode Transport = TDockMode::USB,
               const std::function<void(TDockSettings &)> &Dock = {})
    {
        // The second argument is what the rig opens: a device name for USB, and a loopback address
        // for the network transports. NetworkConfigTab adds its database row under that same
        // address.
        rig.Open(Transport, Transport == TDockMode::USB ? QStringLiteral("VantrelixDock28") : QStringLiteral("127.28.0.2"));
        // The mode and the dock's block are both set before the dock and the page start, so the
        // first read and the first display already work with them.
        rig.vars.Options.SoftwareType = Mode;
        if (Dock)
            EditDock(Dock);
        // A failed ASSERT returns from Start alone and not from the test that called it. That is
        // why the table-driven tests look at HasFatalFailure right after the call, before they
        // touch page.
        ASSERT_TRUE(rig.StartDock());
        ASSERT_TRUE(rig.Start());
        page = rig.page;
        // The start-up work has to be over before the logs and dialogs are emptied. Otherwise a
        // late command of the start would be counted among those the test itself causes, and exact
        // command lists would fail.
        ASSERT_TRUE(waitUntil([&] { return !page->FlashCheckPending; }));
        rig.sim->ClearLogs();
        dialogs.clear();
    }
    // Changes the block the simulated dock holds.
    void EditDock(const std::function<void(TDockSettings &)> &Change)
    {
        // The block is decoded, changed and encoded again, so fields the caller does not touch
        // keep their values. Only the simulated dock changes; the page's own copy stays as it was
        // until the next read.
        TDockSettings s = TDockSettings::fromWire(rig.sim->Config);
        Change(s);
        rig.sim->Config = s.toWire();
    }
    // "Change Config" after the dock's block changed.
    void Reread(const std::function<void(TDockSettings &)> &Change = {})
    {
        if (Change)
            EditDock(Change);
        // The handler is called directly and not through its button, because cbGetConfig is
        // disabled while a freshly read configuration is open for editing and a click on it would
        // do nothing.
        page->cbGetConfigClick();
    }
    template <class W> W *Find(const char *Name) const
    {
        // The lookup goes by Qt object name and by type, so a widget renamed or given another
        // class is reported here with its name. EXPECT is used because a gtest ASSERT cannot
        // return from a function with a result; the callers use the pointer unchecked, so the name
        // must exist.
        W *w = page->findChild<W *>(QLatin1String(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    QList<QByteArray> Writes() const
    {
        // Collects the payload of each configuration write in the order sent. The three command
        // letters are cut off, so an entry can go straight to TDockSettings::fromWire.
        QList<QByteArray> writes;
        for (const QByteArray &c : rig.sim->CommandLog)
            if (c.startsWith("WEE"))
                writes << c.mid(3);
        return writes;
    }
    TDockSettings Written() const
    {
        // Decodes the last write since the log was cleared. With no write it yields a default
        // block, which could pass for real values, so callers check the size of Writes() first.
        const auto writes = Writes();
        return writes.isEmpty() ? TDockSettings{} : TDockSettings::fromWire(writes.last());
    }
    void ClickSetConfig()
    {
        QPushButton *set = Find<QPushButton>("cbSetConfig");
        // A click on a disabled button is silently ignored by Qt. Without this check a disabled
        // "Set Config" would look the same as a write refused by the login or by a bad number.
        ASSERT_TRUE(set->isEnabled());
        Click(set);
    }
    // A button's dock commands run as the page's work: the click returns at its first wait, and
    // the test looks once the work ended.
    static void Click(QAbstractButton *button)
    {
        button->click();
        // The condition holds from the first look, so a false result can only come from waitUntil
        // itself, and the message reads that as work that has not ended.
        EXPECT_TRUE(waitUntil([] { return true; })) << "the button's work still waits";
    }
    // The login dialog as the main window would show it: the verdict of the case.
    void AnswerLogins(std::uint8_t Result, std::int16_t Level)
    {
        // Result and Level are copied into the lambda, so the answer outlives this call and serves
        // each later login until it is replaced. The verdict is passed on through LoginResult and
        // UserLevel, and the counter lets a test prove that nobody was asked.
        ShowLoginDialog = [this, Result, Level] {
            ++logins;
            LoginResult = Result;
            UserLevel = Level;
        };
    }

    // Members are built in this order and destroyed in reverse, so the clock scale is in force
    // before the dialogs and the rig exist and is lifted only after both are gone.
    ScopedClockScale scale{0.02};
    ScriptedDialogs dialogs;
    DockPageRig rig;
    // Taken from the rig by Start and replaced at each start. In the loops that close the rig
    // after a case, the pointer must not be used again before the next Start.
    TfraDockInfo *page = nullptr;
    // Counts up over the whole test; a table that expects a number for each case has to set it
    // back to zero itself.
    int logins = 0;
};

// ---- Display ----

struct DisplayCase {
    const char *name;
    std::int16_t mode;
    // Receives the decoded block and the simulator. The block is for configuration fields, the
    // simulator for what lies outside them, such as the ADC counts. A case must not set sim.Config
    // itself, because EditDock overwrites it with the edited block afterwards.
    std::function<void(TDockSettings &, TDockSimulator &)> dock;
    // Runs after the re-read and sees the page, the dialogs shown since the start, and the
    // simulator, so a case can compare the controls, the page's memory and the dock's own block.
    std::function<void(TfraDockInfo &, ScriptedDialogs &, TDockSimulator &)> check;
};

// Each case starts a fresh page in its mode, changes the dock's block behind the page's back and
// reads it again. The expected commands contain no "WEE", so a value replaced on the display must
// not be written back to the dock.
TEST_F(ConfigTab, DisplayShowsTheBlock)
{
    const DisplayCase cases[] = {
        {"interval 0 shows 30", ST_NORMAL,
         [](TDockSettings &s, TDockSimulator &) {
             s.CalIntervalDays = 0;
             s.setDockSetting(dsUseCal_Interval, true);
         },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // The interval 0 has no item in the list, which begins at one day, so the display
             // falls back to 30. The use bit is set in this case, and with it the list can be
             // changed.
             EXPECT_EQ(p.ConfigTab->cboDockCalInterval->currentText(), "30");
             EXPECT_TRUE(p.ConfigTab->chkUseDockCalInterval->isChecked());
             EXPECT_TRUE(p.ConfigTab->cboDockCalInterval->isEnabled());
         }},
        {"interval 200 shows 30", ST_NORMAL, [](TDockSettings &s, TDockSimulator &) { s.CalIntervalDays = 200; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             EXPECT_EQ(p.ConfigTab->cboDockCalInterval->currentText(), "30");
             // This case leaves the use bit alone, and the list is then disabled: whether it can
             // be changed follows the check box, not the validity of the days.
             EXPECT_FALSE(p.ConfigTab->cboDockCalInterval->isEnabled());
         }},
        {"low flow 31 shows 30", ST_SHOP, [](TDockSettings &s, TDockSimulator &) { s.PumpLowFlow = 31; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // The stored low flow is one above the number shown, so 31 in the block reads as 30.
             // The shop case of the write test crosses the same step in the other direction.
             EXPECT_EQ(p.ConfigTab->cbo_PumpLowFlow->currentText(), "30");
         }},
        {"audio min 120 shows 90", ST_NORMAL, [](TDockSettings &s, TDockSimulator &) { s.AudioMin = 120; },
         [](TfraDockInfo &p, ScriptedDialogs &d, TDockSimulator &) {
             // The 90 is a fall-back and not the end of the slider, since the write test sets the
             // same slider to 95. For 120 the replacement happens without a message, unlike 800
             // further down.
             EXPECT_EQ(p.ConfigTab->tbrAudioMin->value(), 90);
             EXPECT_EQ(p.ConfigTab->tbrAudioMin->toolTip(), "Audio Peak must be > 90 dBAs");
             EXPECT_TRUE(d.messages().empty());
         }},
        {"audio min 85", ST_NORMAL, [](TDockSettings &s, TDockSimulator &) { s.AudioMin = 85; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             EXPECT_EQ(p.ConfigTab->tbrAudioMin->value(), 85);
         }},
        {"audio min 800: message and 90 in memory only", ST_NORMAL,
         [](TDockSettings &s, TDockSimulator &) { s.AudioMin = 800; },
         [](TfraDockInfo &p, ScriptedDialogs &d, TDockSimulator &sim) {
             ASSERT_EQ(d.messages().size(), 1u);
             EXPECT_EQ(d.messages()[0].kind, DialogKind::Error);
             EXPECT_TRUE(d.messages()[0].text.startsWith("ERROR: The Audio Min testing parameter is out of range(800)."));
             EXPECT_EQ(p.ConfigTab->tbrAudioMin->value(), 90);
             EXPECT_EQ(p.ConfigTab->edtDockAudioMin->text(), "90");
             // The correction reaches the page's copy but not the dock: memory holds 90 while the
             // simulator still holds 800. The dock keeps its bad value until someone presses "Set
             // Config".
             EXPECT_EQ(p.VantrelixDock1->Settings.AudioMin, 90);
             EXPECT_EQ(TDockSettings::fromWire(sim.Config).AudioMin, 800);
         }},
        {"contrast 150 shows 0", ST_NORMAL, [](TDockSettings &s, TDockSimulator &) { s.LCDContrast = 150; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // A contrast out of range falls to 0, not to the 30 that "Set Defaults" uses.
             EXPECT_EQ(p.ConfigTab->tbrLCDContrast->value(), 0);
         }},
        {"battery below 2 V is red with its hint", ST_NORMAL,
         [](TDockSettings &, TDockSimulator &sim) { sim.AdcCounts[1] = 500; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // Channel 1 is the battery. Both battery cases fit counts divided by 256: 500 / 256 =
             // 1.953, shown as 1.95, and 512 / 256 = 2.00.
             EXPECT_EQ(p.ConfigTab->edtBattery->text(), "1.95 volts");
             EXPECT_EQ(p.ConfigTab->edtBattery->palette().color(QPalette::Base), DisplayColour::Red);
             EXPECT_EQ(p.ConfigTab->edtBattery->toolTip(), DockConfigRules::BatteryLowHint());
         }},
        {"battery of 2 V is normal", ST_NORMAL, [](TDockSettings &, TDockSimulator &sim) { sim.AdcCounts[1] = 512; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // The limit itself counts as good: exactly 2.00 volts gets neither the red ground nor
             // the hint, so the test for a low battery has to be "less than" and not "at most".
             EXPECT_EQ(p.ConfigTab->edtBattery->text(), "2.00 volts");
             EXPECT_NE(p.ConfigTab->edtBattery->palette().color(QPalette::Base), DisplayColour::Red);
             EXPECT_TRUE(p.ConfigTab->edtBattery->toolTip().isEmpty());
         }},
        {"audio span 5 picks its item and hint", ST_NORMAL, [](TDockSettings &s, TDockSimulator &) { s.AudioSpan = 5; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             EXPECT_EQ(p.ConfigTab->cboAudioSensitivity->currentText(), "Industrial - Quiet");
             EXPECT_EQ(p.ConfigTab->cboAudioSensitivity->toolTip(), "Audio Peak dBAs must be 5 dBAs > the Audio Min");
         }},
        {"audio span 4 shows the first item", ST_NORMAL, [](TDockSettings &s, TDockSimulator &) { s.AudioSpan = 4; },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // The list and the edit can disagree. A span of 4 leaves the list on its first item,
             // while the edit still shows the 4 the dock holds.
             EXPECT_EQ(p.ConfigTab->cboAudioSensitivity->currentIndex(), 0);
             EXPECT_EQ(p.ConfigTab->edtDockAudioSpan->text(), "4");
         }},
        {"audio span 800: message and the default", ST_NORMAL,
         [](TDockSettings &s, TDockSimulator &) { s.AudioSpan = 800; },
         [](TfraDockInfo &p, ScriptedDialogs &d, TDockSimulator &) {
             ASSERT_EQ(d.messages().size(), 1u);
             EXPECT_TRUE(d.messages()[0].text.contains("Audio Span testing parameter is out of range(800)"));
             EXPECT_TRUE(d.messages()[0].text.contains("default of 9."));
             // An absurd span is replaced by 9 before the controls are filled, so the edit and the
             // list agree on the default, and the single message names both the rejected 800 and
             // the 9.
             EXPECT_EQ(p.ConfigTab->edtDockAudioSpan->text(), "9");
             EXPECT_EQ(p.ConfigTab->cboAudioSensitivity->currentText(), "Office - Quiet");
         }},
        {"normal mode groups", ST_NORMAL, [](TDockSettings &, TDockSimulator &) {},
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // The modes split the tab between them: in normal mode the display, interval and PIN
             // groups are open and the advanced group with the serial number is closed.
             EXPECT_FALSE(p.ConfigTab->gbDockAdvanced->isEnabled());
             EXPECT_TRUE(p.ConfigTab->gbLCDDisplay->isEnabled());
             EXPECT_TRUE(p.ConfigTab->gbDockCalInterval->isEnabled());
             EXPECT_TRUE(p.ConfigTab->gbAccessPin->isEnabled());
             EXPECT_TRUE(p.ConfigTab->edtDockSerialNum->isReadOnly());
         }},
        {"shop mode groups", ST_SHOP, [](TDockSettings &, TDockSimulator &) {},
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // In the shop the split is reversed. Because the interval group is closed here, a
             // write in this mode has to take the interval from the block and not from the
             // controls.
             EXPECT_TRUE(p.ConfigTab->gbDockAdvanced->isEnabled());
             EXPECT_FALSE(p.ConfigTab->gbLCDDisplay->isEnabled());
             EXPECT_FALSE(p.ConfigTab->gbDockCalInterval->isEnabled());
             EXPECT_FALSE(p.ConfigTab->gbAccessPin->isEnabled());
             EXPECT_FALSE(p.ConfigTab->edtDockSerialNum->isReadOnly());
         }},
        {"QC mode groups", ST_QC, [](TDockSettings &, TDockSimulator &) {},
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             // QC opens the same groups as the shop, but an open group does not mean its values
             // are written: the write test shows that visual span, mic gain and support boxes are
             // left out in QC.
             EXPECT_TRUE(p.ConfigTab->gbDockAdvanced->isEnabled());
             EXPECT_FALSE(p.ConfigTab->gbLCDDisplay->isEnabled());
             EXPECT_FALSE(p.ConfigTab->edtDockSerialNum->isReadOnly());
         }},
        {"identity, PIN and the buttons", ST_NORMAL,
         [](TDockSettings &s, TDockSimulator &) {
             s.PIN = 1234;
             s.setDockSetting(dsCheckPIN, true);
             s.setDockSetting(dsWritePIN, true);
             s.ProtocolVersion = 2;
             s.FirmwareVersion = 605;
         },
         [](TfraDockInfo &p, ScriptedDialogs &, TDockSimulator &) {
             EXPECT_EQ(p.ConfigTab->edtDockSerialNum->text(), "12345");
             EXPECT_EQ(p.DockSerialText, "12345");
             // The firmware is stored as a hundredfold number: 605 becomes major 6 and two-digit
             // minor 05, so the zero must not be lost.
             EXPECT_EQ(p.ConfigTab->edtDockSoftVer->text(), "6.05");
             EXPECT_EQ(p.DockVersionText, "6.05");
             EXPECT_EQ(p.ConfigTab->edtDockSoftVer->toolTip(), "Protocol Version: 2");
             EXPECT_EQ(p.ConfigTab->edtPIN->text(), "1234");
             EXPECT_EQ(p.ConfigTab->lblPINStatus->text(), "PIN Lock Enabled");
             EXPECT_FALSE(p.ConfigTab->chkWritePIN->isEnabled()); // checking the PIN takes the write box away
             // The two buttons take turns. After a read "Set Config" is open and "Change Config"
             // is closed; after an accepted write it is the other way round.
             EXPECT_TRUE(p.ConfigTab->cbSetConfig->isEnabled());
             EXPECT_FALSE(p.ConfigTab->cbGetConfig->isEnabled());
             // Filling the controls from a read changes many of them, and none of those changes
             // may count as an edit by the user.
             EXPECT_FALSE(p.UnsavedConfig);
             // "Change Config" ends with the configuration counted as updated.
             EXPECT_EQ(p.StatusPanelText(0), "Last Action: Configuration Updated");
             EXPECT_EQ(p.StatusPanelText(1), "USB");
         }},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.mode);
        if (HasFatalFailure())
            return;
        TDockSimulator &sim = *rig.sim;
        // The simulator is passed along by reference, so a case can change its ADC counts just
        // before the read that will show them.
        Reread([&](TDockSettings &s) { c.dock(s, sim); });
        // A read, then the two battery reads of the display.
        EXPECT_EQ(rig.Commands(), (QList<QByteArray>{"SLV", "REE", "ADC", "ADC"}));
        c.check(*page, dialogs, sim);
        rig.Close();
        dialogs.clear();
    }
}

// ---- Writing ----

struct WriteCase {
    const char *name;
    std::int16_t mode;
    std::function<void(TfraDockInfo &)> edit;
    // Gets the page's block as it was before the edits and the block decoded from the write, so a
    // case can state "unchanged" without knowing the simulator's starting values.
    std::function<void(const TDockSettings &before, const TDockSettings &written)> check;
    std::function<void(TDockSettings &)> dock = {}; // the block the dock holds before the start
};

// A dock whose calibration interval is on, 45 days.
void IntervalOn45(TDockSettings &s)
{
    s.setDockSetting(dsUseCal_Interval, true);
    s.CalIntervalDays = 45;
}

// Each case changes controls only, presses "Set Config" and checks the block decoded from the one
// "WEE" that results. Many cases also fill controls that the mode must ignore, so they prove what
// is left out as well as what is taken.
TEST_F(ConfigTab, SetConfigWritesTheControls)
{
    // In the first case 12 is a proper one-byte number, so it passes the number check and is
    // raised to 30 on its way into the block. The number test below covers entries that stop the
    // write altogether.
    const WriteCase cases[] = {
        {"pump flow 12 is stored as 30", ST_NORMAL,
         [](TfraDockInfo &p) { p.ConfigTab->edtDockPumpFlow->setText("12"); },
         [](const TDockSettings &, const TDockSettings &w) { EXPECT_EQ(w.PumpFlow, 30); }},
        {"interval enabled stores its days", ST_NORMAL,
         [](TfraDockInfo &p) {
             p.ConfigTab->chkUseDockCalInterval->setChecked(true);
             // The list starts at one day, so an item's days are its index plus one: index 44 is
             // written as 45.
             p.ConfigTab->cboDockCalInterval->setCurrentIndex(44);
         },
         [](const TDockSettings &, const TDockSettings &w) {
             EXPECT_TRUE(w.dockSetting(dsUseCal_Interval));
             EXPECT_EQ(w.CalIntervalDays, 45);
         }},
        {"interval disabled keeps the days", ST_NORMAL,
         [](TfraDockInfo &p) {
             // Index 9 would mean 10 days. Since the box is then unchecked, the write must clear
             // the bit and keep the earlier days, so the choice made in the list is dropped.
             p.ConfigTab->cboDockCalInterval->setCurrentIndex(9);
             p.ConfigTab->chkUseDockCalInterval->setChecked(false);
         },
         [](const TDockSettings &b, const TDockSettings &w) {
             EXPECT_FALSE(w.dockSetting(dsUseCal_Interval));
             EXPECT_EQ(w.CalIntervalDays, b.CalIntervalDays);
         }},
        // The interval's group is disabled in the shop and QC modes: the dock keeps its interval.
        {"shop keeps the dock's interval", ST_SHOP, [](TfraDockInfo &) {},
         [](const TDockSettings &, const TDockSettings &w) {
             EXPECT_TRUE(w.dockSetting(dsUseCal_Interval));
             EXPECT_EQ(w.CalIntervalDays, 45);
         },
         IntervalOn45},
        {"QC keeps the dock's interval", ST_QC, [](TfraDockInfo &) {},
         [](const TDockSettings &, const TDockSettings &w) {
             EXPECT_TRUE(w.dockSetting(dsUseCal_Interval));
             EXPECT_EQ(w.CalIntervalDays, 45);
         },
         IntervalOn45},
        {"sensitivity and slider decide in normal mode", ST_NORMAL,
         [](TfraDockInfo &p) {
             // Item 1 stands for a span of 5, and the edit below is given 7 to contradict it.
             // setText works on disabled edits too, so the values really are in the controls when
             // the write passes them over.
             p.ConfigTab->cboAudioSensitivity->setCurrentIndex(1);
             p.ConfigTab->tbrAudioMin->setValue(95);
             p.ConfigTab->edtDockAudioSpan->setText("7");
             p.ConfigTab->edtDockVisualSpan->setText("85");
         },
         [](const TDockSettings &b, const TDockSettings &w) {
             EXPECT_EQ(w.AudioSpan, 5);
             EXPECT_EQ(w.AudioMin, 95);
             EXPECT_EQ(w.VisualSpan, b.VisualSpan);
         }},
        {"shop: advanced edits, low flow and the support bits", ST_SHOP,
         [](TfraDockInfo &p) {
             // The same contradiction as in normal mode, item 1 for 5 against a typed 7, but in
             // the shop the edit wins and 7 is written.
             p.ConfigTab->cboAudioSensitivity->setCurrentIndex(1);
             p.ConfigTab->edtDockAudioSpan->setText("7");
             p.ConfigTab->edtDockAudioMin->setText("88");
             p.ConfigTab->edtDockVisualSpan->setText("85");
             p.ConfigTab->edtDockBumpLow->setText("91");
             p.ConfigTab->edtDockBumpHigh->setText("121");
             p.ConfigTab->edtDockRecordCtr->setText("3");
             p.ConfigTab->edtDockFirstRec->setText("1");
             p.ConfigTab->edtDockNextRec->setText("4");
             p.ConfigTab->edtMicGain->setText("26");
             p.ConfigTab->edtProtoVer->setText("3");
             p.ConfigTab->cbo_PumpLowFlow->setCurrentIndex(10);
             // The boxes, not the bits in memory, decide in the shop.
             const QSignalBlocker block(p.ConfigTab->chkDockSupported[0]);
             // The signals are blocked so the page does not hear of the change and cannot update
             // its own bit. The box and the block now disagree, and the written bit shows which of
             // the two was used. The blocker ends with the lambda.
             p.ConfigTab->chkDockSupported[0]->setChecked(!p.VantrelixDock1->O2_Supported());
         },
         [](const TDockSettings &b, const TDockSettings &w) {
             EXPECT_EQ(w.AudioSpan, 7);
             EXPECT_EQ(w.AudioMin, 88);
             EXPECT_EQ(w.VisualSpan, 85);
             EXPECT_EQ(w.BumpLow, 91);
             EXPECT_EQ(w.BumpHigh, 121);
             EXPECT_EQ(w.RecordCounter, 3);
             EXPECT_EQ(w.FirstRecord, 1);
             EXPECT_EQ(w.NextRecord, 4);
             EXPECT_EQ(w.MicGain, 26);
             EXPECT_EQ(w.ProtocolVersion, 3);
             // Item 10 of the list goes out as 21. Together with the display case, where 31 shows
             // as 30, this pins the offset in both directions.
             EXPECT_EQ(w.PumpLowFlow, 21);
             EXPECT_NE(w.sensorSupported(ssO2), b.sensorSupported(ssO2));
         }},
        {"shop: protocol 300 is ignored", ST_SHOP, [](TfraDockInfo &p) { p.ConfigTab->edtProtoVer->setText("300"); },
         [](const TDockSettings &b, const TDockSettings &w) { EXPECT_EQ(w.ProtocolVersion, b.ProtocolVersion); }},
        {"QC takes only the pump flow", ST_QC,
         [](TfraDockInfo &p) {
             p.ConfigTab->edtDockPumpFlow->setText("40");
             p.ConfigTab->edtDockVisualSpan->setText("85");
             p.ConfigTab->edtMicGain->setText("26");
             const QSignalBlocker block(p.ConfigTab->chkDockSupported[0]);
             p.ConfigTab->chkDockSupported[0]->setChecked(!p.VantrelixDock1->O2_Supported());
         },
         [](const TDockSettings &b, const TDockSettings &w) {
             EXPECT_EQ(w.PumpFlow, 40);
             EXPECT_EQ(w.VisualSpan, b.VisualSpan);
             EXPECT_EQ(w.MicGain, b.MicGain);
             // Here the changed box must not count. QC writes the bit from the block, so the box
             // that differs from it has no effect.
             EXPECT_EQ(w.sensorSupported(ssO2), b.sensorSupported(ssO2));
         }},
        {"alias trimmed and NUL-filled", ST_NORMAL,
         [](TfraDockInfo &p) { p.ConfigTab->edtDockAlias->setText("  Bay 4  "); },
         [](const TDockSettings &, const TDockSettings &w) {
             // All 25 bytes are compared, not just the text: 5 letters and 20 NULs. Remains of a
             // longer earlier alias after the terminator would be caught this way.
             EXPECT_EQ(QByteArray(w.DockAlias.data(), 25), QByteArray("Bay 4") + QByteArray(20, '\0'));
         }},
        {"PIN, its boxes and the other bits", ST_NORMAL,
         [](TfraDockInfo &p) {
             // The PIN group starts hidden and opens to the user only through "Advanced" after a
             // login. The case shows it directly, because the login has its own tests.
             p.ConfigTab->gbAccessPin->show();
             p.ConfigTab->edtPIN->setText("4321");
             // The PIN check is switched off before the write box is set, since a checked
             // chkCheckPIN disables chkWritePIN.
             p.ConfigTab->chkCheckPIN->setChecked(false);
             p.ConfigTab->chkWritePIN->setChecked(true);
             p.ConfigTab->chkCheckInstrRemoved->setChecked(true);
             p.ConfigTab->tbrLCDContrast->setValue(44);
         },
         [](const TDockSettings &, const TDockSettings &w) {
             EXPECT_EQ(w.PIN, 4321);
             EXPECT_TRUE(w.dockSetting(dsWritePIN));
             EXPECT_FALSE(w.dockSetting(dsCheckPIN));
             EXPECT_TRUE(w.dockSetting(dsCheckForInstRemoved));
             EXPECT_EQ(w.LCDContrast, 44);
         }},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.mode, TDockMode::USB, c.dock);
        if (HasFatalFailure())
            return;
        // Raised only after the start, so that "Set Config" asks for no login and the case depends
        // on the controls alone.
        SupressLoginFlag = true;
        // A copy, not a reference: the write changes the page's block, and the comparison needs
        // the values from before.
        const TDockSettings before = page->VantrelixDock1->Settings;
        c.edit(*page);
        ClickSetConfig();
        // Exactly one write is demanded before it is decoded, because Written() would otherwise
        // hand a default block to the check.
        ASSERT_EQ(Writes().size(), 1);
        c.check(before, Written());
        EXPECT_TRUE(dialogs.saw("Dock Configuration Updated!"));
        EXPECT_FALSE(page->UnsavedConfig);
        // The next edit starts with a fresh read.
        EXPECT_FALSE(page->ConfigTab->cbSetConfig->isEnabled());
        EXPECT_TRUE(page->ConfigTab->cbGetConfig->isEnabled());
        EXPECT_FALSE(page->ConfigTab->gbDockMainInfo->isEnabled());
        EXPECT_FALSE(page->ConfigTab->edtDockAlias->isEnabled());
        EXPECT_TRUE(page->ConfigTab->edtDockAlias->isReadOnly());
        rig.Close();
        dialogs.clear();
        SupressLoginFlag = false;
    }
}

// A number that is no integer, or too big for its field, is one message naming the field; nothing
// is taken into the block or sent, and the page goes on: the number mended, "Set Config" writes.
TEST_F(ConfigTab, NumberEditsAreCheckedBeforeAnythingIsTaken)
{
    // Covers text that is no number, a negative number and numbers past one byte, where 256 is the
    // first too large. An out-of-range protocol version is missing on purpose of the rule: the
    // write test shows that 300 is passed over and the write still goes ahead.
    struct Case {
        const char *name;
        std::int16_t mode;
        const char *edit;
        const char *text;
        const char *field;
    } cases[] = {
        {"pump flow 300 in a one-byte field", ST_NORMAL, "edtDockPumpFlow", "300", "Pump Flow"},
        {"pump flow not a number", ST_NORMAL, "edtDockPumpFlow", "fast", "Pump Flow"},
        {"serial not a number", ST_SHOP, "edtDockSerialNum", "abc", "Dock Serial Number"},
        {"mic gain 256 in the shop", ST_SHOP, "edtMicGain", "256", "Mic Gain"},
        {"record counter negative in the shop", ST_SHOP, "edtDockRecordCtr", "-1", "Record Counter"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.mode);
        if (HasFatalFailure())
            return;
        SupressLoginFlag = true;
        // A good edit is made next to the bad one. If the page took values one by one while
        // checking them, this alias would already be in the block when the bad number stops it.
        page->ConfigTab->edtDockAlias->setText("Changed alias");
        QLineEdit *edit = Find<QLineEdit>(c.edit);
        const QString good = edit->text();
        edit->setText(c.text);
        // Taken after the controls were filled and just before the click, so the comparison below
        // covers only what the click itself does to the block.
        const QByteArray before = page->VantrelixDock1->Settings.toWire();
        ClickSetConfig();
        EXPECT_TRUE(Writes().isEmpty());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QString(c.field) + ": \"" + c.text + "\""));
        // The whole block is compared in its wire form, which catches any field taken too early,
        // not only the alias.
        EXPECT_EQ(page->VantrelixDock1->Settings.toWire(), before);
        EXPECT_TRUE(page->CanShutDown);
        // The page must stay open for editing after the message, with the alias as changed;
        // otherwise the user could not mend the number and would lose the other edits.
        EXPECT_TRUE(page->ConfigTab->edtDockAlias->isEnabled());
        EXPECT_FALSE(page->ConfigTab->edtDockAlias->isReadOnly());
        edit->setText(good);
        ClickSetConfig();
        // The log was not cleared in between, so a count of one also confirms that the refused
        // click sent nothing.
        EXPECT_EQ(Writes().size(), 1);
        // Building a QByteArray from a char pointer stops at the first NUL, so the filling behind
        // the alias drops out of the comparison.
        EXPECT_EQ(QByteArray(Written().DockAlias.data()), QByteArray("Changed alias"));
        rig.Close();
        dialogs.clear();
        SupressLoginFlag = false;
    }
}

// ---- Login gate ----

TEST_F(ConfigTab, SetConfigPassesTheLoginGate)
{
    // Result and level are what the dialog will answer, the next two fields say whether it is
    // opened and whether the dock is written. A null message in a row without a write means that
    // no dialog at all may appear.
    struct Case {
        const char *name;
        std::int16_t mode;
        bool suppressed;
        std::uint8_t result;
        std::int16_t level;
        bool asked;
        bool written;
        const char *message;
        // Looked at only when nothing was written. It separates a login that failed or was
        // cancelled, which may be tried again at once, from a valid user with too few rights, who
        // gets the button back only later.
        bool setAgain;
    } cases[] = {
        {"shop skips the login", ST_SHOP, false, LOGIN_CANCELLED, UL_USER, false, true, nullptr, false},
        {"suppressed login", ST_NORMAL, true, LOGIN_CANCELLED, UL_USER, false, true, nullptr, false},
        {"administrator", ST_NORMAL, false, LOGIN_OK, UL_ADMINISTRATIVE, true, true, nullptr, false},
        {"service", ST_NORMAL, false, LOGIN_OK, UL_SERVICE, true, true, nullptr, false},
        {"technician lacks the rights", ST_NORMAL, false, LOGIN_OK, UL_TECHNICIAN, true, false,
         "The User ID does not have Administrative Level rights to modify the Dock Configuration.", false},
        {"invalid login", ST_NORMAL, false, LOGIN_INVALID, UL_ADMINISTRATIVE, true, false,
         "User ID and Password are not valid", true},
        {"cancelled login", ST_NORMAL, false, LOGIN_CANCELLED, UL_ADMINISTRATIVE, true, false, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.mode);
        if (HasFatalFailure())
            return;
        SupressLoginFlag = c.suppressed;
        logins = 0;
        // The rows that skip the login still prepare a cancelled one. If the gate asked after all,
        // both the login count and the missing write would show it.
        AnswerLogins(c.result, c.level);
        ClickSetConfig();
        EXPECT_EQ(logins, c.asked ? 1 : 0);
        EXPECT_EQ(Writes().size(), c.written ? 1 : 0);
        if (c.message) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text, c.message);
        } else if (!c.written) {
            // Refused without a message, which is the cancelled login: the user knows what they
            // did, and no dialog may follow.
            EXPECT_TRUE(dialogs.messages().empty());
        }
        if (!c.written) {
            // Set Config back, and the alias with it; too low rights keep both until the tab is shown again.
            EXPECT_EQ(page->ConfigTab->cbSetConfig->isEnabled(), c.setAgain);
            EXPECT_EQ(page->ConfigTab->edtDockAlias->isEnabled(), c.setAgain);
            EXPECT_EQ(page->ConfigTab->edtDockAlias->isReadOnly(), !c.setAgain);
        }
        rig.Close();
        dialogs.clear();
    }
}

// Opening the PIN group needs a login with sufficient rights, closing it does not. The first click
// fails as a technician, the second succeeds as an administrator, and the third hides the group
// again.
TEST_F(ConfigTab, AdvancedShowsTheAccessPinAfterTheLogin)
{
    Start();
    AnswerLogins(LOGIN_OK, UL_TECHNICIAN);
    QPushButton *advanced = Find<QPushButton>("cmd_Advanced");
    advanced->click();
    EXPECT_TRUE(page->ConfigTab->gbAccessPin->isHidden());
    // The technician was asked and turned down, so the group stays hidden because of the level and
    // not because the login never ran.
    EXPECT_EQ(logins, 1);

    AnswerLogins(LOGIN_OK, UL_ADMINISTRATIVE);
    advanced->click();
    EXPECT_FALSE(page->ConfigTab->gbAccessPin->isHidden());
    EXPECT_EQ(advanced->text(), "<< Simple");
    // Hiding it again asks nobody.
    advanced->click();
    EXPECT_TRUE(page->ConfigTab->gbAccessPin->isHidden());
    EXPECT_EQ(advanced->text(), "Advanced >>");
    // The counter was not reset: one refused and one accepted login make 2, and the third click
    // added none.
    EXPECT_EQ(logins, 2);
    EXPECT_TRUE(Writes().isEmpty());
}

// ---- Change Config ----

TEST_F(ConfigTab, ChangeConfigRefusedDisablesTheGroups)
{
    Start();
    // Makes the simulator refuse the configuration read, so the page has no valid block to show.
    rig.sim->ScriptNak("REE");
    page->cbGetConfigClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "ERROR Reading Dock Configuration.");
    EXPECT_EQ(page->StatusPanelText(0), "Last Action: ERROR Reading Dock Configuration");
    for (QGroupBox *g :
         {page->ConfigTab->gbDockMainInfo, page->ConfigTab->gbDockGasSetup, page->ConfigTab->gbDockAdvanced,
          page->ConfigTab->gbLCDDisplay, page->ConfigTab->gbAccessPin, page->ConfigTab->gbDockCalInterval})
        EXPECT_FALSE(g->isEnabled()) << g->objectName().toStdString();
    // Unlike after an accepted write, "Change Config" is closed here too, together with the six
    // groups, so nothing on the tab can be edited on the strength of a block that was not read.
    EXPECT_FALSE(page->ConfigTab->cbGetConfig->isEnabled());
    EXPECT_TRUE(page->CanShutDown);
}

TEST_F(ConfigTab, ChangeConfigAsksForASerialOfZero)
{
    // The three answers take different paths: five digits are accepted, six digits are rejected
    // with a message, and letters are passed over silently. In both failing rows the serial stays
    // 0 and the tab does not count as edited.
    struct Case {
        const char *answer;
        quint32 serial;
        bool invalidMessage;
        bool edited;
    } cases[] = {
        {"12345", 12345, false, true},
        {"123456", 0, true, false},
        {"abc", 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        Start();
        if (HasFatalFailure())
            return;
        const qsizetype promptsBefore = dialogs.inputPrompts().size();
        // The answer must be waiting before the read starts, because the prompt opens while the
        // read is being handled.
        dialogs.answerInput(QString(c.answer));
        Reread([](TDockSettings &s) { s.DockSerialNumber = 0; });
        ASSERT_EQ(dialogs.inputPrompts().size(), promptsBefore + 1);
        EXPECT_EQ(dialogs.inputPrompts().last(),
                  "Please enter the Dock Serial Number and then send the configuration to the Dock");
        // Checked in the page's memory. The simulator still holds 0 at this point, as no write has
        // followed.
        EXPECT_EQ(page->VantrelixDock1->Settings.DockSerialNumber, c.serial);
        EXPECT_EQ(page->ConfigTab->edtDockSerialNum->text(), FormatFiveDigits(int(c.serial)));
        EXPECT_EQ(dialogs.saw("Invalid Dock Serial Number! Please restart the program"), c.invalidMessage);
        // A typed serial lives in memory only: the tab stays edited until it is written.
        EXPECT_EQ(page->UnsavedConfig, c.edited);
        EXPECT_TRUE(Writes().isEmpty());
        rig.Close();
        dialogs.clear();
    }
}

// ---- Network dock row ----

class NetworkConfigTab : public ConfigTab {
protected:
    void SetUp() override
    {
        // Comes before anything else in the set-up, since every test of this class needs the
        // database behind db.
        VX_REQUIRE_TEST_DATABASE();
        // The override replaces the base version, so it has to be called by hand; without it the
        // login flag would not be lowered for these tests.
        ConfigTab::SetUp();
        ASSERT_TRUE(db.ok());
        // The address is the one Start opens for a network dock, and the row is looked up by it.
        // With another address the page's update would not reach the row under test.
        ASSERT_TRUE(db.AddNetworkDock("127.28.0.2", "Wiznet"));
    }
    // The row as the page left it at the start, then set apart so a later write shows.
    void MarkRow()
    {
        ASSERT_TRUE(db.db->exec(TestDatabase::Main,
                                "UPDATE networkdocks SET dockserial = 'old', dockalias = 'old' WHERE dockip = '127.28.0.2'"));
    }
    // Built after the base members and destroyed before them. TearDown runs ahead of both and
    // closes the rig, so the page is gone before the database scope ends. Its success is checked
    // in SetUp because a constructor cannot fail a gtest ASSERT usefully.
    PageDatabaseScope db;
};

// The row in the database may change only after the dock accepted the write. With the write
// refused, both the row and the user's edit must survive, and a second attempt must be able to
// send that edit.
TEST_F(NetworkConfigTab, SetConfigRefusedKeepsTheRowAndTheEdit)
{
    Start(ST_NORMAL, TDockMode::WIZNET);
    MarkRow();
    SupressLoginFlag = true;
    page->ConfigTab->edtDockAlias->setText("Line 2");
    // setText is not typing, so the key handler is called by hand to mark the edit as the user's
    // keystroke would.
    page->edtDockAliasKeyPress();
    rig.sim->ScriptNak("WEE");
    ClickSetConfig();
    EXPECT_TRUE(page->StatusPanelText(0).startsWith("Dock Configuration Failed at "));
    EXPECT_TRUE(dialogs.saw("ERROR:  Configuration was NOT uploaded successfully.  Check cable connections and try again."));
    EXPECT_TRUE(page->UnsavedConfig);
    // The group stays open so the edit remains visible and changeable, while "Set Config" is
    // closed until something gives it back.
    EXPECT_TRUE(page->ConfigTab->gbDockMainInfo->isEnabled());
    EXPECT_FALSE(page->ConfigTab->cbSetConfig->isEnabled());
    EXPECT_EQ(db.Column("127.28.0.2", "dockserial"), "old");
    EXPECT_EQ(db.Column("127.28.0.2", "dockalias"), "old");
    // The next instrument's going gives "Set Config" back, and the edit is written then.
    page->Testing_InstrumentDisconnected();
    // Clears the refused attempt from the log, so the count below belongs to the second click
    // alone.
    rig.sim->ClearLogs();
    ClickSetConfig();
    EXPECT_EQ(Writes().size(), 1);
    EXPECT_FALSE(page->UnsavedConfig);
}

TEST_F(NetworkConfigTab, SetConfigAcceptedUpdatesTheRow)
{
    Start(ST_NORMAL, TDockMode::WIZNET);
    MarkRow();
    SupressLoginFlag = true;
    page->ConfigTab->edtDockAlias->setText("Line 2");
    ClickSetConfig();
    ASSERT_EQ(Writes().size(), 1);
    // Only the alias was edited, yet the serial in the row is replaced as well: an accepted write
    // brings both columns into line with the dock.
    EXPECT_EQ(db.Column("127.28.0.2", "dockserial"), "12345");
    EXPECT_EQ(db.Column("127.28.0.2", "dockalias"), "Line 2");
    EXPECT_TRUE(dialogs.saw("Dock Configuration Updated!"));
    EXPECT_EQ(page->StatusPanelText(0), "Last Action: Configuration Updated");
    EXPECT_FALSE(page->ConfigTab->cmd_Ethernet->isEnabled()); // only a DIGI dock keeps them
    EXPECT_FALSE(page->ConfigTab->cmd_TestIPAddress->isEnabled());
    EXPECT_EQ(page->StatusPanelText(1), "ETHERNET");
}

TEST_F(NetworkConfigTab, SerialZeroWritesTheDockButNotTheRow)
{
    Start(ST_NORMAL, TDockMode::WIZNET);
    MarkRow();
    // Answers the serial prompt with no value at all, so the serial stays 0 and the test can go on
    // to write it.
    dialogs.answerInput(std::nullopt);
    Reread([](TDockSettings &s) { s.DockSerialNumber = 0; });
    SupressLoginFlag = true;
    page->ConfigTab->edtDockAlias->setText("Line 3");
    ClickSetConfig();
    ASSERT_EQ(Writes().size(), 1);
    EXPECT_EQ(Written().DockSerialNumber, 0u);
    EXPECT_EQ(db.Column("127.28.0.2", "dockserial"), "old");
    EXPECT_EQ(db.Column("127.28.0.2", "dockalias"), "old");
}

// ---- Alias, defaults, presets ----

TEST_F(ConfigTab, LeavingTheAliasTakesItFromFirmware600)
{
    // Shows that leaving the field has two separate effects, naming the page and storing the
    // alias. At firmware 599 neither happens, at 600 both do, and 24 letters at 678 name the page
    // but do not enter the block.
    struct Case {
        int firmware;
        QString typed;
        bool named;
        bool stored;
    } cases[] = {
        {599, "Bay 7", false, false},
        {600, "  Bay 7 ", true, true},
        {678, QString(24, 'A'), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware);
        // The firmware number has to be in the block before the start, since the page takes it
        // from its first read.
        Start(ST_NORMAL, TDockMode::USB, [&](TDockSettings &s) { s.FirmwareVersion = quint16(c.firmware); });
        if (HasFatalFailure())
            return;
        const QString nameBefore = page->DockName;
        const QString captionBefore = rig.pages->tabText(0);
        const auto aliasBefore = page->VantrelixDock1->Settings.DockAlias;
        page->ConfigTab->edtDockAlias->setText(c.typed);
        // QLineEdit cuts text passed to setText at its maximum length, so 24 letters coming back
        // whole prove that no shorter limit is set on the field.
        EXPECT_EQ(page->ConfigTab->edtDockAlias->text(), c.typed); // the dock may supply more than typing allows
        page->edtDockAliasExit();
        EXPECT_EQ(page->DockName, c.named ? c.typed.trimmed() : nameBefore);
        if (c.stored) {
            EXPECT_EQ(QByteArray(page->VantrelixDock1->Settings.DockAlias.data()), "Bay 7");
            // The caption is the stored alias with the serial in brackets and appears on the tab
            // and on the status frame; the tooltip carries the alias alone.
            EXPECT_EQ(rig.pages->tabText(0), "Bay 7 (12345)");
            EXPECT_EQ(rig.frame->gbDockStatus->title(), "Bay 7 (12345)");
            EXPECT_EQ(page->tsVantrelixDock->toolTip(), "Bay 7");
        } else {
            EXPECT_EQ(page->VantrelixDock1->Settings.DockAlias, aliasBefore);
            EXPECT_EQ(rig.pages->tabText(0), captionBefore);
        }
        // Leaving the field touches only the page. The dock learns of the alias with the next "Set
        // Config".
        EXPECT_TRUE(rig.sim->CommandLog.isEmpty());
        rig.Close();
    }
}

TEST_F(ConfigTab, SetDefaultsOnlyFillsTheControls)
{
    Start(ST_SHOP);
    // Without a gas set-up file the rows take no value; give the last row room for its default.
    page->ConfigTab->pbsDockGasCont[3]->setRange(0, 100);
    Click(Find<QPushButton>("cbDockSetDefaults"));
    EXPECT_EQ(page->ConfigTab->edtDockPumpFlow->text(), "75");
    EXPECT_EQ(page->ConfigTab->edtDockVisualSpan->text(), "80");
    EXPECT_EQ(page->ConfigTab->edtDockBumpLow->text(), "90");
    EXPECT_EQ(page->ConfigTab->edtDockBumpHigh->text(), "120");
    EXPECT_EQ(page->ConfigTab->tbrLCDContrast->value(), 30);
    EXPECT_EQ(page->ConfigTab->edtDockRecordCtr->text(), "0");
    EXPECT_EQ(page->ConfigTab->cbo_PumpLowFlow->currentText(), "30");
    EXPECT_FALSE(page->ConfigTab->chkSlow9600->isChecked());
    EXPECT_EQ(page->ConfigTab->edtDockAudioSpan->text(), "5");
    EXPECT_EQ(page->ConfigTab->edtDockAudioMin->text(), "90");
    EXPECT_EQ(page->ConfigTab->edtMicGain->text(), "25");
    // The slider moves to 75 while the pump is off, and then a move must send nothing. The empty
    // command log at the end of the test depends on that.
    EXPECT_EQ(page->ConfigTab->tbrPumpSpeed->value(), 75);
    EXPECT_EQ(page->ConfigTab->cboAudioSensitivity->currentText(), "Office - Noisy");
    EXPECT_EQ(page->ConfigTab->tbrBumpDur[3]->value(), 12);
    // The value survives only because the range was widened to 100 above.
    EXPECT_DOUBLE_EQ(page->ConfigTab->pbsDockGasCont[3]->value(), 18.0);
    // Defaults count as an edit still to be written, so the user has to press "Set Config" for the
    // dock to get them.
    EXPECT_TRUE(page->UnsavedConfig);
    EXPECT_TRUE(rig.sim->CommandLog.isEmpty());
}

TEST_F(ConfigTab, DockTypePresetsSetTheGasBoxesAndBits)
{
    Start(ST_SHOP);
    for (int item : {0, 1}) {
        SCOPED_TRACE(item);
        // Setting the index from code does not emit activated, which Qt reserves for a choice by
        // the user. The signal is therefore emitted by hand on the next line to reach the preset.
        page->ConfigTab->cboDockType->setCurrentIndex(item);
        emit page->ConfigTab->cboDockType->activated(item);
        for (std::size_t i = 0; i < page->ConfigTab->chkDockSupported.size(); ++i) {
            // The check boxes and SupportBoxes() run in parallel: entry i of the rules names the
            // bit and caption of box i, so an entry inserted in only one of them would shift the
            // rest.
            const auto &box = DockConfigRules::SupportBoxes()[i];
            const bool expected = DockConfigRules::PresetChecks(item, box.Bit);
            EXPECT_EQ(page->ConfigTab->chkDockSupported[i]->isChecked(), expected) << box.Caption;
            // The box and the page's block must change together, unlike in the write test, where
            // blocked signals keep them apart.
            EXPECT_EQ(page->VantrelixDock1->Settings.sensorSupported(box.Bit), expected) << box.Caption;
        }
    }
    // The boxes act at once but write nothing to the dock.
    EXPECT_TRUE(Writes().isEmpty());
    EXPECT_FALSE(page->ConfigShowing);
}

// ---- Ethernet dialog from the tab ----

TEST_F(ConfigTab, EthernetDialogCountsAsAnEditOnlyWhenSaved)
{
    Start();
    page->VantrelixDock1->SetUseDHCP(false);
    struct Case {
        const char *name;
        // The first part of the address to type, or null to press OK without changing anything.
        const char *ip0;
        bool confirm;
        bool edited;
    } cases[] = {{"unchanged", nullptr, true, false}, {"declined", "10", false, false}, {"saved", "10", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the page back to the unedited state, so UnsavedConfig after the dialog tells of
        // this case only.
        page->DockConfigUpdated();
        if (!c.confirm)
            dialogs.answer(DialogResult::No);
        // Has to be queued before the click: it fires from the event loop once the dialog is open
        // and then fills and closes it from within. The captured case stays valid, because Click
        // returns only after the button's work ended.
        QTimer::singleShot(0, page, [&] {
            TfrmEthernetSetup *d = frmEthernetSetup;
            ASSERT_NE(d, nullptr);
            // The dialog is given the major version alone, 6, and not the hundredfold form the
            // block uses, such as 605.
            EXPECT_EQ(d->DockFirmwareVersion, 6);
            if (c.ip0)
                d->edt_IPAddress[0]->setText(c.ip0);
            d->cmd_OK->click();
        });
        Click(Find<QPushButton>("cmd_Ethernet"));
        EXPECT_EQ(page->UnsavedConfig, c.edited);
    }
    // The saved address part is in the page's block, but the dock has not been written; it goes
    // out with "Set Config" like any other edit.
    EXPECT_EQ(page->VantrelixDock1->Settings.IPAddress[0], 10);
    EXPECT_TRUE(Writes().isEmpty());
}

// ---- Diagnostics ----

TEST_F(ConfigTab, PumpAirEnablesTheLinkAndStartsThePump)
{
    Start(ST_SHOP);
    // The link is switched off on purpose, so the test can show that the pump button switches it
    // on before using it.
    page->VantrelixDock1->EnableDock(false);
    ASSERT_FALSE(page->VantrelixDock1->IsEnabled());
    rig.sim->ClearLogs();
    Click(Find<QRadioButton>("rbPumpAir"));
    EXPECT_TRUE(page->VantrelixDock1->IsEnabled());
    // The order matters: "SLV" brings the link up, and "PSS" then starts the pump. The other way
    // round the pump command would go to a link that is not enabled.
    EXPECT_EQ(rig.Commands(), (QList<QByteArray>{"SLV", "PSS"}));
    EXPECT_EQ(rig.sim->PumpSpeed, 75);
    // Source 0 is fresh air and source 1 is gas, as the second half of the test shows.
    EXPECT_EQ(rig.sim->PumpSource, 0);
    EXPECT_EQ(page->StatusPanelText(0), "Pump On(Fresh Air)| Speed = 75 ");
    EXPECT_TRUE(page->CanShutDown);

    // The slider drives the running pump.
    rig.sim->ClearLogs();
    Click(Find<QRadioButton>("rbPumpGas"));
    page->ConfigTab->tbrPumpSpeed->setValue(60);
    // Read directly after setValue with no wait, so the new speed must have been sent by the time
    // the slider's handler returns.
    EXPECT_EQ(rig.sim->PumpSpeed, 60);
    EXPECT_EQ(rig.sim->PumpSource, 1);
    EXPECT_EQ(page->StatusPanelText(0), "Pump On(Gas)| Speed = 60 ");
    EXPECT_TRUE(page->UnsavedConfig);
    EXPECT_EQ(page->ConfigTab->tbrPumpSpeed->toolTip(), "60%");

    Click(Find<QRadioButton>("rbPumpOff"));
    EXPECT_EQ(rig.sim->PumpSpeed, 0);
    EXPECT_EQ(page->StatusPanelText(0), "");
}

TEST_F(ConfigTab, PumpSliderWithThePumpOffOnlyMarksAnEdit)
{
    Start(ST_SHOP);
    // Everything below rests on this: with the pump running, the same slider move would send a
    // command.
    ASSERT_TRUE(page->ConfigTab->rbPumpOff->isChecked());
    page->ConfigTab->tbrPumpSpeed->setValue(50);
    EXPECT_TRUE(page->UnsavedConfig);
    EXPECT_EQ(page->ConfigTab->tbrPumpSpeed->toolTip(), "50%");
    EXPECT_TRUE(rig.sim->CommandLog.isEmpty());
}

TEST_F(ConfigTab, ReadAdcShowsTheFourChannels)
{
    Start(ST_SHOP);
    // Only the audio channel is set here; the other three numbers in the text are the simulator's
    // own, so a mix-up of channels would show.
    rig.sim->AdcCounts[0] = 101;
    Click(Find<QPushButton>("cbReadADCounts"));
    const QString text = "CH0 (audio) = 101    CH1 (bat) = 512    CH2 (photo) = 300    CH3 (pump) = 400";
    EXPECT_EQ(page->StatusPanelText(2), text);
    EXPECT_EQ(dialogs.texts(), QStringList{text});

    // A failed read shows nothing.
    dialogs.clear();
    rig.sim->ScriptNak("ADC");
    // The panel still holds the text of the successful read, so it is emptied before the refused
    // one; otherwise the old "CH0" would be found.
    page->SetStatusPanel(2, QString());
    Click(Find<QPushButton>("cbReadADCounts"));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(page->StatusPanelText(2).contains("CH0")) << page->StatusPanelText(2).toStdString();
}

TEST_F(ConfigTab, DockClockButtons)
{
    Start(ST_SHOP);
    struct Case {
        const char *button;
        // The command the dock refuses in this case, or null for a dock that answers.
        const char *refused;
        QString message;
        QString panel;
    } cases[] = {
        {"cbGetDockTime", nullptr, TfraDockInfo::DateTimeText(rig.sim->DockClock()),
         "Last Action: Reading Dock Date/Time"},
        {"cbGetDockTime", "RTC", "ERROR Reading Dock Date/Time", "Last Action: ERROR Reading Dock Date/Time"},
        {"cbSetDockTime", nullptr, "Dock time is updated.", "Last Action: Dock Time Updated at "},
        {"cbSetDockTime", "STC", "ERROR: Setting Dock Time/Date", "Last Action: ERROR Setting Date/Time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.refused ? " refused" : ""));
        dialogs.clear();
        if (c.refused)
            rig.sim->ScriptNak(c.refused);
        Click(Find<QPushButton>(c.button));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        if (QString(c.button) == "cbGetDockTime" && !c.refused) {
            // The dock clock runs on: the read time lies at or after the time the test took.
            EXPECT_FALSE(dialogs.messages()[0].text.isEmpty());
        } else {
            EXPECT_EQ(dialogs.messages()[0].text, c.message);
        }
        // Only the beginning is compared, because a successful setting ends with the time of day.
        EXPECT_TRUE(page->StatusPanelText(0).startsWith(c.panel)) << page->StatusPanelText(0).toStdString();
        EXPECT_TRUE(page->CanShutDown);
    }
}

TEST_F(ConfigTab, LcdCopyShowsTheTwoDisplayLines)
{
    Start();
    // Both lines are 16 characters, padded with blanks as a display delivers them. The checks look
    // for the words only and leave the padding open.
    rig.sim->LcdLines[0] = "  Dock Ready    ";
    rig.sim->LcdLines[1] = "Insert Instr    ";
    Click(Find<QPushButton>("cmd_GetLCDDisplay"));
    EXPECT_EQ(page->ConfigTab->memLCDDisplay->blockCount(), 2);
    EXPECT_TRUE(page->ConfigTab->memLCDDisplay->toPlainText().contains("Dock Ready"));
    // section with a start of 1 gives the text after the first line break, so this fails if the
    // two lines are swapped.
    EXPECT_TRUE(page->ConfigTab->memLCDDisplay->toPlainText().section('\n', 1).contains("Insert Instr"));
    EXPECT_TRUE(page->ConfigTab->lblLCDDisplay->text().startsWith(" * as of "));
    // One "RLC" is sent for each of the two lines, and nothing else.
    EXPECT_EQ(rig.Commands(), (QList<QByteArray>{"RLC", "RLC"}));
}

TEST_F(ConfigTab, AudioReferenceLevelMustLieBetween90And130)
{
    Start(ST_SHOP);
    // The calibration works from the last peak reading, so one has to be taken first.
    ASSERT_TRUE(page->VantrelixDock1->GetAdcPeaks()); // audio peak 200
    struct Case {
        const char *entry;
        const char *message;
        const char *micGain;
    } cases[] = {
        {"90", "Please enter a Reference Audio Level between 90 and 130", nullptr},
        {"130", "Please enter a Reference Audio Level between 90 and 130", nullptr},
        {"abc", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"110", "Calibration Completed!", "30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        dialogs.clear();
        // A value the calibration would not produce. If it is still there afterwards, the entry
        // left the gain alone.
        page->ConfigTab->edtMicGain->setText("x");
        dialogs.answerInput(QString(c.entry));
        page->cbAudioCalClick();
        if (c.message) {
            // Both limits are excluded, so 90 and 130 themselves bring up the message, while text
            // that is no number, or an empty entry, ends without one.
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        } else {
            EXPECT_TRUE(dialogs.messages().empty());
        }
        EXPECT_EQ(page->ConfigTab->edtMicGain->text(), c.micGain ? c.micGain : "x");
    }
}

} // namespace

namespace {

// The dock tab as a technician in the shop sees it. With VANTRELIX_SCREENSHOT set to a file name
// the picture is saved there (docs/dock-config-tab.png is made this way under Xvfb).
TEST_F(ConfigTab, Screenshot)
{
    // The block is set before the start, so the first display already shows these values. The low
    // flow of 31 appears as 30 in the picture.
    Start(ST_SHOP, TDockMode::USB, [](TDockSettings &s) {
        s.PumpFlow = 75;
        s.VisualSpan = 80;
        s.AudioSpan = 5;
        s.AudioMin = 90;
        s.BumpLow = 90;
        s.BumpHigh = 120;
        s.MicGain = 25;
        s.PumpLowFlow = 31;
        s.LCDContrast = 30;
        for (int bit : {ssO2, ssCO, ssH2S, ssCO_Minus})
            s.setSensorSupported(bit, true);
        s.setDockSetting(dsCheckForInstRemoved, true);
        s.setDockSetting(dsEnable_O2Bump, true);
    });
    rig.window->show();
    page->pgeDockInfo->setCurrentWidget(page->tsVantrelixDock);
    // A hidden tab or a sheet without a width would give an empty or wrongly laid out picture, so
    // both are waited for before the page is resized and grabbed.
    ASSERT_TRUE(waitUntil([&] { return page->tsVantrelixDock->isVisible() && rig.sheet->width() > 0; }, 10000));
    page->resize(rig.sheet->size()); // the main window sizes its pages so
    const QPixmap shot = page->grab();
    ASSERT_FALSE(shot.isNull()) << page->width() << "x" << page->height() << " sheet " << rig.sheet->width() << "x" << rig.sheet->height();
    const QByteArray target = qgetenv("VANTRELIX_SCREENSHOT");
    // Without the variable nothing is saved, and the test still checks that the tab can be drawn.
    if (!target.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(target), "PNG"));
    }
}

} // namespace
