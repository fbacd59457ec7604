// The dock configuration tab: showing the dock's configuration block, editing it and writing it back.

#include "DockConfigTab.h"
#include "Fibers.h"
#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockConfigRules.h"
#include "EthernetSetup.h"
#include "GasCodes.h"
#include "LoginGate.h"
#include "RunModes.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

namespace Rules = DockConfigRules;

namespace {

// Sets the text role only; the background that SetBase or the battery check gave the widget stays.
void SetTextColour(QWidget *Widget, const QColor &Colour)
{
    QPalette p = Widget->palette();
    p.setColor(QPalette::Text, Colour);
    Widget->setPalette(p);
}

// Set by the control itself, not by a disabled group around it.
bool OwnEnabled(const QWidget *Widget) { return !Widget->testAttribute(Qt::WA_ForceDisabled); }

// A number edit and the width of the block field it goes into.
struct TNumberEdit {
    // The edit is not owned; the tab keeps it. Name is what the error message shows for the field.
    QLineEdit *Edit;
    const char *Name;
    // The highest value accepted. 64 bits wide because the serial number's limit, 4294967295, does
    // not fit an int.
    std::int64_t Max;
};

} // namespace

// ---- Display ----

void TfraDockInfo::ShowDockConfiguration()
{
    // Filling a support box can raise toggled, and its handler calls this method again. The flag
    // makes that inner call return at once.
    if (ConfigShowing)
        return;
    ConfigShowing = true;
    const TWaitCursor hourglass;
    // Becomes null when the page is deleted. Work below can let other events run, so it is tested
    // before members are touched again.
    const QPointer<TfraDockInfo> alive(this);
    TDockSettings &s = VantrelixDock1->Settings;

    ShowDockGasSetup();
    if (!alive)
        return;

    DockSerialText = FormatFiveDigits(int(s.DockSerialNumber));
    ConfigTab->edtDockSerialNum->setText(DockSerialText);
    // A blank name leaves the edit as it is.
    if (!DockName.trimmed().isEmpty())
        ConfigTab->edtDockAlias->setText(DockName);
    ConfigTab->edtPIN->setText(QString::number(s.PIN));
    // The write box is set before the check box. When the next line turns the PIN check on, its
    // handler clears and disables the write box; in the other order the write tick would come
    // back. The status text is read from the boxes afterwards.
    ConfigTab->chkWritePIN->setChecked(VantrelixDock1->WritePIN());
    ConfigTab->chkCheckPIN->setChecked(VantrelixDock1->CheckPIN());
    ConfigTab->lblPINStatus->setText(
        Rules::PinStatusText(ConfigTab->chkCheckPIN->isChecked(), ConfigTab->chkWritePIN->isChecked()));
    if (ShopOrQcRun()) {
        ConfigTab->edtDockSerialNum->setReadOnly(false);
        ConfigTab->lblDockMode->show();
    }

    DockVersionText = Rules::VersionText(s.FirmwareVersion);
    ConfigTab->edtDockSoftVer->setText(DockVersionText);
    ConfigTab->edtDockSoftVer->setToolTip(QStringLiteral("Protocol Version: %1").arg(s.ProtocolVersion));
    ConfigTab->chkCheckInstrRemoved->setChecked(VantrelixDock1->CheckForInstRemoved());

    // A change from ticked to unticked here runs the click handler and so raises its O2 warning; a
    // box that is already unticked raises none.
    ConfigTab->chkEnableO2BumpCal->setChecked(VantrelixDock1->Enable_O2Bump());

    ConfigTab->edtDockPumpFlow->setText(QString::number(s.PumpFlow));
    ConfigTab->edtDockVisualSpan->setText(QString::number(s.VisualSpan));
    // An out of range span is reported and replaced in the block in memory. Nothing is sent here:
    // the dock gets the default with the next write.
    if (s.AudioSpan > Rules::AudioOutOfRangeAbove) {
        Dialogs::error(Rules::AudioSpanOutOfRangeText(s.AudioSpan));
        s.AudioSpan = Rules::AudioSpanDefault;
    }
    ConfigTab->edtDockAudioSpan->setText(QString::number(s.AudioSpan));
    ConfigTab->cboAudioSensitivity->setCurrentIndex(Rules::AudioSensitivityItem(s.AudioSpan));
    // Set after the index, since a changed index runs cboAudioSensitivityChange, which writes a
    // hint of its own. For spans other than these four the hint is left alone.
    if (s.AudioSpan == 3 || s.AudioSpan == 5 || s.AudioSpan == 7 || s.AudioSpan == 9)
        ConfigTab->cboAudioSensitivity->setToolTip(
            QStringLiteral("Audio Peak dBAs must be %1 dBAs > the Audio Min").arg(s.AudioSpan));

    if (s.AudioMin > Rules::AudioOutOfRangeAbove) {
        Dialogs::error(Rules::AudioMinOutOfRangeText(s.AudioMin));
        s.AudioMin = Rules::AudioMinDefault;
    }
    ConfigTab->edtDockAudioMin->setText(QString::number(s.AudioMin));
    // The range goes first because setValue clamps to it: with a slider's default maximum of 99, a
    // position of 100 would end at 99. The hint then reads back the position really reached.
    ConfigTab->tbrAudioMin->setRange(80, 100);
    ConfigTab->tbrAudioMin->setValue(Rules::AudioMinPosition(s.AudioMin));
    ConfigTab->tbrAudioMin->setToolTip(
        QStringLiteral("Audio Peak must be > %1 dBAs").arg(ConfigTab->tbrAudioMin->value()));

    ConfigTab->edtMicGain->setText(QString::number(s.MicGain));
    ConfigTab->edtDockBumpLow->setText(QString::number(s.BumpLow));
    ConfigTab->edtDockBumpHigh->setText(QString::number(s.BumpHigh));
    ConfigTab->tbrLCDContrast->setValue(Rules::LcdContrastPosition(s.LCDContrast));
    ConfigTab->edtBattery->setText(Rules::BatteryText(VantrelixDock1->BatteryVoltage()));
    if (!alive)
        return;
    const bool low = Rules::BatteryLow(VantrelixDock1->BatteryVoltage());
    if (!alive)
        return;
    {
        QPalette p = ConfigTab->edtBattery->palette();
        p.setColor(QPalette::Base, low ? DisplayColour::Red : QApplication::palette().color(QPalette::Base));
        ConfigTab->edtBattery->setPalette(p);
        // Must be empty for a good battery: UpdateControlHighlights takes any text here as the
        // sign to keep the red background.
        ConfigTab->edtBattery->setToolTip(low ? Rules::BatteryLowHint() : QString());
    }
    ConfigTab->edtProtoVer->setText(QString::number(s.ProtocolVersion));
    ConfigTab->edtDockRecordCtr->setText(QString::number(s.RecordCounter));
    ConfigTab->edtDockFirstRec->setText(QString::number(s.FirstRecord));
    ConfigTab->edtDockNextRec->setText(QString::number(s.NextRecord));
    ConfigTab->cbo_PumpLowFlow->setCurrentIndex(Rules::PumpLowFlowItem(s.PumpLowFlow));
    ConfigTab->chkUseDockCalInterval->setChecked(VantrelixDock1->UseCal_Interval());
    ConfigTab->cboDockCalInterval->setCurrentIndex(Rules::CalIntervalItem(s.CalIntervalDays));
    // Set directly as well, because toggled does not fire when the box already had this state, and
    // then its handler does not set the combo.
    ConfigTab->cboDockCalInterval->setEnabled(ConfigTab->chkUseDockCalInterval->isChecked());
    const auto &boxes = Rules::SupportBoxes();
    // Box i stands for entry i of SupportBoxes, so both must keep the same order. A box that
    // changes writes the bit it was just given back to the block, which alters nothing.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        ConfigTab->chkDockSupported[i]->setChecked(s.sensorSupported(boxes[i].Bit));

    ConfigTab->cmd_Ethernet->setEnabled(true);
    ConfigTab->cmd_TestIPAddress->setEnabled(true);
    SetStatusPanel(1, VantrelixDock1->USBDevice() ? QStringLiteral("USB") : QStringLiteral("ETHERNET"));
    ConfigTab->chkSlow9600->setChecked(VantrelixDock1->Slow9600());

    // Enables the five common groups first, then takes three of them back in shop and QC modes,
    // where the advanced group is open instead. Disabling a group does not touch its children's
    // own flags.
    const bool advanced = ShopOrQcRun();
    for (QGroupBox *group : {ConfigTab->gbDockMainInfo, ConfigTab->gbDockGasSetup, ConfigTab->gbLCDDisplay,
                             ConfigTab->gbAccessPin, ConfigTab->gbDockCalInterval})
        group->setEnabled(true);
    ConfigTab->gbDockAdvanced->setEnabled(advanced);
    if (advanced)
        for (QGroupBox *group : {ConfigTab->gbLCDDisplay, ConfigTab->gbAccessPin, ConfigTab->gbDockCalInterval})
            group->setEnabled(false);

    // Set and Get take turns: after a read only Set Config is open, after a successful write only
    // Get Config.
    ConfigTab->cbSetConfig->setEnabled(true);
    ConfigTab->cbGetConfig->setEnabled(false);
    // Has to follow the last fill: handlers run by the fills above may have marked the
    // configuration as edited. The next line replaces the action text this call writes.
    DockConfigUpdated();
    SetLastAction(QStringLiteral("Dock Configuration Received and Displayed..."));
    UpdateControlHighlights();
    // Runs other waiting work while ConfigShowing is still set, so a call to this method from
    // there does nothing.
    Fibers::pumpOnce();
    if (!alive)
        return;
    ConfigShowing = false;
}

// An edit not yet written to the dock shows as a red, bold status bar until it is written or read again.
void TfraDockInfo::DockConfigChanged()
{
    // Changes made before the dock is initialised are not the user's edits and are ignored.
    if (!DockInitialized)
        return;
    UnsavedConfig = true;
    stbAction->setStyleSheet(QStringLiteral("QStatusBar { background-color: red; font-weight: bold; }"));
    SetLastAction(QStringLiteral("Configuration Edited [Not Saved]"));
}

// Clears the mark that DockConfigChanged sets. Call it after the controls are filled, not before,
// or their signals set the mark again.
void TfraDockInfo::DockConfigUpdated()
{
    UnsavedConfig = false;
    stbAction->setStyleSheet(QStringLiteral("QStatusBar { font-weight: bold; }"));
    SetLastAction(QStringLiteral("Configuration Updated"));
}

// ---- Writing ----

bool TfraDockInfo::UpdateDockConfig()
{
    // Checks the typed numbers, moves the controls into the settings block, sends it and shows the
    // outcome. False means only that a number was refused, with the block untouched. True means
    // the values were taken: it is also returned when sending failed or the page went away
    // meanwhile.
    const TWaitCursor hourglass;
    const QPointer<TfraDockInfo> alive(this);
    // Shop mode alone: QC opens the advanced group on display, but its fields are not taken here.
    const bool shop = CurrentSoftwareType() == ST_SHOP;
    TDockSettings &s = VantrelixDock1->Settings;

    // Every number is checked before any of them is taken: a bad one leaves the block as it was.
    std::vector<TNumberEdit> numbers{{ConfigTab->edtDockSerialNum, "Dock Serial Number", 0xFFFFFFFFLL},
                                     {ConfigTab->edtPIN, "PIN", 9999},
                                     {ConfigTab->edtDockPumpFlow, "Pump Flow", 255}};
    // Only the shop mode writes these fields, so only there can a bad text in them stop the write.
    if (shop) {
        numbers.insert(numbers.end(), {{ConfigTab->edtDockVisualSpan, "Visual Span", 65535},
                                       {ConfigTab->edtDockAudioSpan, "Audio Span", 65535},
                                       {ConfigTab->edtDockAudioMin, "Audio Min", 65535},
                                       {ConfigTab->edtDockBumpLow, "Bump Low", 255},
                                       {ConfigTab->edtDockBumpHigh, "Bump High", 255},
                                       {ConfigTab->edtDockRecordCtr, "Record Counter", 65535},
                                       {ConfigTab->edtDockFirstRec, "First Record", 65535},
                                       {ConfigTab->edtDockNextRec, "Next Record", 65535},
                                       {ConfigTab->edtMicGain, "Mic Gain", 255}});
    }
    // Stops at the first bad field and names it. CanShutDown has not been cleared yet, so this
    // return has nothing to put back.
    for (const TNumberEdit &n : numbers) {
        if (!Rules::ParseFieldNumber(n.Edit->text(), n.Max)) {
            Dialogs::error(Rules::FieldNumberError(QLatin1String(n.Name), n.Edit->text(), n.Max));
            return false;
        }
    }
    // Reads a number again without a test, so it may be used only for edits in the list above. The
    // wide limit is no gap: each text already passed its own limit.
    const auto number = [](QLineEdit *Edit) { return *Rules::ParseFieldNumber(Edit->text(), 0xFFFFFFFFLL); };

    CanShutDown = false;
    Rules::AliasToBytes(ConfigTab->edtDockAlias->text(), s.DockAlias);

    // The combo's own flag: in the shop and QC modes its whole group is disabled, yet the interval stays.
    if (OwnEnabled(ConfigTab->cboDockCalInterval)) {
        VantrelixDock1->SetUseCal_Interval(true);
        s.CalIntervalDays = quint8(Rules::CalIntervalDays(ConfigTab->cboDockCalInterval->currentIndex()));
    } else {
        VantrelixDock1->SetUseCal_Interval(false);
    }

    // Stops at four slots or at the last component name: with three names, slot 3 keeps its value.
    for (int row = 0; row < 4 && row < GasComponentNames.size(); ++row) {
        QDoubleSpinBox *edit = ConfigTab->pbsDockGasCont[std::size_t(row)];
        // Row 0 is taken in any case, later rows only when enabled and not hidden. isHidden looks
        // at the row's own state, so the result does not depend on which tab is in front.
        if (row > 0 && !(OwnEnabled(edit) && !edit->isHidden()))
            continue;
        const QString &name = GasComponentNames[row];
        s.GasValue[std::size_t(row)] = quint16(FinalizeGasValueLevel(edit, GasNameToCode(name)));
        if (name == QLatin1String("O2"))
            DockO2GasValue = s.GasValue[std::size_t(row)];
    }

    // Unlike the concentrations, all four durations are taken, whatever the state of their rows.
    for (std::size_t slot = 0; slot < 4; ++slot)
        s.BumpDuration[slot] = quint8(ConfigTab->tbrBumpDur[slot]->value());
    VantrelixDock1->SetEnable_O2Bump(ConfigTab->chkEnableO2BumpCal->isChecked());

    s.DockSerialNumber = quint32(number(ConfigTab->edtDockSerialNum));

    s.PIN = quint16(number(ConfigTab->edtPIN));
    VantrelixDock1->SetWritePIN(ConfigTab->chkWritePIN->isChecked());
    VantrelixDock1->SetCheckPIN(ConfigTab->chkCheckPIN->isChecked());
    ConfigTab->lblPINStatus->setText(
        Rules::PinStatusText(ConfigTab->chkCheckPIN->isChecked(), ConfigTab->chkWritePIN->isChecked()));
    VantrelixDock1->SetCheckForInstRemoved(ConfigTab->chkCheckInstrRemoved->isChecked());

    s.PumpFlow = quint8(Rules::PumpFlowToStore(int(number(ConfigTab->edtDockPumpFlow))));
    s.LCDContrast = quint8(ConfigTab->tbrLCDContrast->value());
    // The span comes from the combo and the minimum from the slider. In shop mode the typed edits
    // overwrite both below, so that block has to stay after these lines.
    const int span = Rules::AudioSpanFromItem(ConfigTab->cboAudioSensitivity->currentIndex());
    s.AudioSpan = quint16(span);
    ConfigTab->cboAudioSensitivity->setToolTip(QStringLiteral("Peak dBAs must be >%1 dBAs than Min").arg(span));
    s.AudioMin = quint16(ConfigTab->tbrAudioMin->value());

    if (shop) {
        s.VisualSpan = quint16(number(ConfigTab->edtDockVisualSpan));
        s.AudioSpan = quint16(number(ConfigTab->edtDockAudioSpan));
        s.AudioMin = quint16(number(ConfigTab->edtDockAudioMin));
        s.BumpLow = quint8(number(ConfigTab->edtDockBumpLow));
        s.BumpHigh = quint8(number(ConfigTab->edtDockBumpHigh));
        s.RecordCounter = quint16(number(ConfigTab->edtDockRecordCtr));
        s.FirstRecord = quint16(number(ConfigTab->edtDockFirstRec));
        s.NextRecord = quint16(number(ConfigTab->edtDockNextRec));
        s.PumpLowFlow = quint8(Rules::PumpLowFlowFromItem(ConfigTab->cbo_PumpLowFlow->currentIndex()));
        s.MicGain = quint8(number(ConfigTab->edtMicGain));
        // This text is not in the checked list: when it yields no version, the block keeps the one
        // it has.
        if (const auto version = Rules::ProtocolVersionFromText(ConfigTab->edtProtoVer->text()))
            s.ProtocolVersion = quint8(*version);
        const auto &boxes = Rules::SupportBoxes();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            s.setSensorSupported(boxes[i].Bit, ConfigTab->chkDockSupported[i]->isChecked());
    }

    // The dock must be enabled before the block is sent.
    if (!VantrelixDock1->IsEnabled())
        CallVantrelixDockEnable();
    const bool sent = VantrelixDock1->SetConfiguration();
    // The page is gone, so no member may be touched. True keeps the caller from treating it as a
    // refused number.
    if (!alive)
        return true;
    const QString when = DateTimeText(Clock::now());
    if (sent) {
        // The page's network-dock row follows the dock only once the dock holds the new block.
        if (!VantrelixDock1->USBDevice() && DockSerialNumber != 0) {
            // An empty alias becomes one space, both in the edit and in the row written next.
            if (ConfigTab->edtDockAlias->text().isEmpty())
                ConfigTab->edtDockAlias->setText(QStringLiteral(" "));
            UpdateNetworkDockInfoInDatabase2(VantrelixDock1->EthernetAddress(), ConfigTab->edtDockSerialNum->text(),
                                             ConfigTab->edtDockAlias->text());
        }
        // Locks the tab after a successful write; the user reads the configuration again to go on
        // editing.
        ConfigTab->SetGroupsEnabled(false);
        SetStatusPanel(0, QStringLiteral("Dock Configuration Updated at %1").arg(when));
        Dialogs::information(QStringLiteral("Dock Configuration Updated!"));
        if (!alive)
            return true;
        ConfigTab->cbSetConfig->setEnabled(false);
        const bool digi = DockMode == TDockMode::DIGI;
        ConfigTab->cmd_Ethernet->setEnabled(digi);
        ConfigTab->cmd_TestIPAddress->setEnabled(digi);
        ConfigTab->cbGetConfig->setEnabled(true);
        DockConfigUpdated();
    } else {
        // The edited mark is not cleared here, because the dock does not hold the new values.
        SetStatusPanel(0, QStringLiteral("Dock Configuration Failed at %1").arg(when));
        Dialogs::error(QStringLiteral(
            "ERROR:  Configuration was NOT uploaded successfully.  Check cable connections and try again."));
        if (!alive)
            return true;
    }
    // Puts the concentrations back to black text, whatever colour they had, after a sent and a
    // failed write alike.
    for (QDoubleSpinBox *edit : ConfigTab->pbsDockGasCont)
        SetTextColour(edit, DisplayColour::Black);
    CanShutDown = true;
    UpdateControlHighlights();
    return true;
}

// ---- Buttons ----

void TfraDockInfo::cbGetConfigClick()
{
    // Reads the block from the dock, asks for a serial number where needed and shows the result.
    // The page can vanish during each of these steps, so alive is tested after each one.
    const QPointer<TfraDockInfo> alive(this);
    // Keeps a second click from starting another read while this one runs.
    ConfigTab->cbGetConfig->setEnabled(false);
    {
        const TWaitCursor hourglass;
        ConfigTab->edtDockAlias->setEnabled(true);
        ConfigTab->edtDockAlias->setReadOnly(false);
        CanShutDown = false;
        if (!VantrelixDock1->IsEnabled())
            CallVantrelixDockEnable();
        bool busy = false;
        VantrelixDock1->SetDockMode(true, busy);
        if (!alive)
            return;
        const bool read = VantrelixDock1->GetConfiguration();
        if (!alive)
            return;
        if (!read) {
            ConfigTab->SetGroupsEnabled(false);
            SetLastAction(QStringLiteral("ERROR Reading Dock Configuration"));
            Dialogs::error(QStringLiteral("ERROR Reading Dock Configuration."));
        } else {
            TDockSettings &s = VantrelixDock1->Settings;
            // The page keeps its own copy of the serial number, taken from the fresh block before
            // the prompt and the display.
            DockSerialNumber = s.DockSerialNumber;
            DockSerialText = FormatFiveDigits(int(s.DockSerialNumber));
            const bool serialEntered = PromptForSerialNumberTillValid();
            if (!alive)
                return;
            ShowDockConfiguration();
            if (!alive)
                return;
            DockConfigUpdated();
            // The typed serial is in memory only: the tab stays edited until it is written.
            if (serialEntered)
                DockConfigChanged();
        }
    }
    CanShutDown = true;
    UpdateControlHighlights();
}

// Asks for a login, writes the block and sets the buttons by the outcome.
void TfraDockInfo::cbSetConfigClick()
{
    // Closed before the login dialog, so the button cannot start a second write while the first is
    // in progress. The alias is locked too; UpdateControlHighlights later sets it to match the
    // groups.
    ConfigTab->cbSetConfig->setEnabled(false);
    ConfigTab->edtDockAlias->setEnabled(false);
    ConfigTab->edtDockAlias->setReadOnly(true);
    const QPointer<TfraDockInfo> alive(this);
    if (LoginGateAllows({UL_ADMINISTRATIVE, UL_SERVICE}, GateTexts::DockConfigRefused())) {
        if (!alive)
            return;
        // Counts the login as user activity before the write begins.
        LastActivityTick = SystemTickCount();
        const bool taken = UpdateDockConfig();
        if (!alive)
            return;
        if (taken) {
            // Folds the PIN group away as cmd_AdvancedClick does; the caption must change with it,
            // since it tells the user what the next click does.
            ConfigTab->gbAccessPin->hide();
            ConfigTab->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        } else {
            // A refused number is mended where it shows, and the block written again.
            ConfigTab->cbSetConfig->setEnabled(true);
        }
        UpdateControlHighlights();
        return;
    }
    // alive comes first, so nothing of a deleted page is read. After a wrong or cancelled login
    // the button opens again for another try.
    if (alive && (LoginResult == LOGIN_INVALID || LoginResult == LOGIN_CANCELLED)) {
        ConfigTab->cbSetConfig->setEnabled(true);
        UpdateControlHighlights();
    }
}

// Opens or folds the PIN group. Folding needs no login, opening asks each time. The group's own
// hidden flag is the state; the caption only follows it.
void TfraDockInfo::cmd_AdvancedClick()
{
    if (!ConfigTab->gbAccessPin->isHidden()) {
        ConfigTab->gbAccessPin->hide();
        ConfigTab->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        return;
    }
    const QPointer<TfraDockInfo> alive(this);
    if (!LoginGateAllows({UL_ADMINISTRATIVE, UL_SERVICE}, GateTexts::DockConfigRefused()) || !alive)
        return;
    ConfigTab->gbAccessPin->show();
    ConfigTab->cmd_Advanced->setText(QStringLiteral("<< Simple"));
}

// Fills the controls only: the settings block and the dock keep their values until Set Config.
// Some of these calls run change handlers, just as an edit by the user does.
void TfraDockInfo::cbDockSetDefaultsClick()
{
    ConfigTab->edtDockPumpFlow->setText(QStringLiteral("75"));
    ConfigTab->edtDockVisualSpan->setText(QStringLiteral("80"));
    ConfigTab->edtDockBumpLow->setText(QStringLiteral("90"));
    ConfigTab->edtDockBumpHigh->setText(QStringLiteral("120"));
    ConfigTab->tbrLCDContrast->setValue(30);
    ConfigTab->edtDockRecordCtr->setText(QStringLiteral("0"));
    ConfigTab->edtDockFirstRec->setText(QStringLiteral("0"));
    ConfigTab->edtDockNextRec->setText(QStringLiteral("0"));
    ConfigTab->cbo_PumpLowFlow->setCurrentIndex(20);
    ConfigTab->chkSlow9600->setChecked(false);
    ConfigTab->edtDockAudioSpan->setText(QStringLiteral("5"));
    ConfigTab->edtDockAudioMin->setText(QStringLiteral("90"));
    ConfigTab->edtMicGain->setText(QStringLiteral("25"));
    ConfigTab->tbrPumpSpeed->setValue(75);
    ConfigTab->cboAudioSensitivity->setCurrentIndex(2);
    // Only the item: the gas type's values are not applied.
    if (ConfigTab->cboDockGasType->count() > 4)
        ConfigTab->cboDockGasType->setCurrentIndex(4);
    // Entry i of both arrays belongs to row i, so the fourth row gets duration 12 and
    // concentration 18.
    const int bump[4] = {9, 9, 9, 12};
    const double concentration[4] = {50, 50, 50, 18};
    for (std::size_t row = 0; row < 4; ++row) {
        ConfigTab->tbrBumpDur[row]->setValue(bump[row]);
        ConfigTab->pbsDockGasCont[row]->setValue(concentration[row]);
    }
    // Called in any case, because setText and values that were already set raise none of the
    // connected signals.
    DockConfigChanged();
}

void TfraDockInfo::cmd_EthernetClick()
{
    TfrmEthernetSetup *dialog = TfrmEthernetSetup::Instance(window());
    // The dialog is a shared instance, so the dock and firmware must be set before each ShowModal,
    // or it would work with those of an earlier call.
    dialog->EditDock = VantrelixDock1;
    // The dialog takes the version in hundreds: 600 gives 6.
    dialog->DockFirmwareVersion = VantrelixDock1->Settings.FirmwareVersion / 100;
    const QPointer<TfraDockInfo> alive(this);
    const int result = dialog->ShowModal();
    // Only a Yes marks the configuration as edited. The page is tested first, as it may go while
    // the dialog is open.
    if (alive && result == TfrmEthernetSetup::mrYes)
        DockConfigChanged();
}

// ---- Change handlers ----

void TfraDockInfo::tbrLCDContrastChange() { DockConfigChanged(); }

// Also runs when the display or the defaults change the item; ShowDockConfiguration sets its own
// hint afterwards.
void TfraDockInfo::cboAudioSensitivityChange()
{
    DockConfigChanged();
    ConfigTab->cboAudioSensitivity->setToolTip(
        Rules::AudioSensitivityHint(ConfigTab->cboAudioSensitivity->currentIndex()));
}

void TfraDockInfo::tbrAudioMinChange()
{
    DockConfigChanged();
    ConfigTab->tbrAudioMin->setToolTip(QStringLiteral("Peak must be > %1 dBA").arg(ConfigTab->tbrAudioMin->value()));
}

void TfraDockInfo::gbAudioTestingClick() { DockConfigChanged(); }

void TfraDockInfo::cboDockCalIntervalChange() { DockConfigChanged(); }

// The combo's enabled flag is more than looks: UpdateDockConfig reads it to decide whether the
// interval is on.
void TfraDockInfo::chkUseDockCalIntervalClick()
{
    DockConfigChanged();
    ConfigTab->cboDockCalInterval->setEnabled(ConfigTab->chkUseDockCalInterval->isChecked());
}

void TfraDockInfo::chkCheckInstrRemovedClick() { DockConfigChanged(); }

// Warns only when the test is switched off. The warning has no way back: the box stays unticked.
void TfraDockInfo::chkEnableO2BumpCalClick()
{
    if (!ConfigTab->chkEnableO2BumpCal->isChecked())
        Dialogs::warning(QStringLiteral(
            "O2 Bump and Calibration Testing\r\n\r\nBy disabling this testing, the Vantrelix Dock can not "
            "automatically verify that the sensor will respond according to specifications. The oxygen bump test "
            "challenges the oxygen sensor with a diminished level of oxygen to verify that the instrument is working "
            "properly. \r\n\r\nPlease see your operators manual on how to perform a manual sensor test.  Click OK to "
            "continue."));
    DockConfigChanged();
}

// Keeps the two PIN boxes exclusive: ticking the check clears and locks the write box, and
// unticking it only unlocks that box without ticking it.
void TfraDockInfo::chkCheckPINClick()
{
    if (ConfigTab->chkCheckPIN->isChecked()) {
        ConfigTab->chkWritePIN->setChecked(false);
        ConfigTab->chkWritePIN->setEnabled(false);
    } else {
        ConfigTab->chkWritePIN->setEnabled(true);
    }
}

void TfraDockInfo::edtDockAliasKeyPress() { DockConfigChanged(); }

void TfraDockInfo::edtDockAliasExit()
{
    TDockSettings &s = VantrelixDock1->Settings;
    // Docks with firmware below 600 get no name from here.
    if (s.FirmwareVersion < 600)
        return;
    DockName = ConfigTab->edtDockAlias->text().trimmed();
    // Only names of up to 23 characters go into the block and the captions; one of 24 or more
    // leaves both as they were.
    if (DockName.size() >= 24)
        return;
    Rules::AliasToBytes(DockName, s.DockAlias);
    ShowDockNameCaptions(DockTabSheet);
}

// Writes the bit to the block before the redraw, because the redraw sets the boxes from the block;
// the other way round the click would be undone.
void TfraDockInfo::chkDockSupportedClick(int Index)
{
    if (Index < 0 || Index >= int(ConfigTab->chkDockSupported.size()))
        return;
    const auto &box = Rules::SupportBoxes()[std::size_t(Index)];
    VantrelixDock1->Settings.setSensorSupported(box.Bit, ConfigTab->chkDockSupported[std::size_t(Index)]->isChecked());
    ShowDockConfiguration();
}

// Ticks the boxes of the chosen preset one by one. Each change stores its bit and redraws the
// whole tab, so boxes set earlier keep their state through the later redraws. A redraw can also
// end with the page gone, hence alive in the loop condition.
void TfraDockInfo::cboDockTypeSelect()
{
    const int item = ConfigTab->cboDockType->currentIndex();
    const auto &boxes = Rules::SupportBoxes();
    const QPointer<TfraDockInfo> alive(this);
    for (std::size_t i = 0; i < boxes.size() && alive; ++i)
        ConfigTab->chkDockSupported[i]->setChecked(Rules::PresetChecks(item, boxes[i].Bit));
}

// Handed to the dock object at once; UpdateDockConfig does not read this box.
void TfraDockInfo::chkSlow9600Click() { VantrelixDock1->SetSlow9600(ConfigTab->chkSlow9600->isChecked()); }

void TfraDockInfo::chkDockInVerboseModeClick() { DockConfigChanged(); }
