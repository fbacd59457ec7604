// The instrument session: the tick, one step per state, the lights and the two channel-2 jobs.

#include "DockConfigTab.h"
#include "Fibers.h"
#include "InstrumentTab.h"
#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "GlobalOptions.h"
#include "LedIndicator.h"
#include "Ping.h"
#include "QelLink.h"
#include "RunModes.h"
#include "Solvane.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <memory>
#include <utility>

namespace {

// Options are kept as text and only the exact word "True" switches one on; "true" or "1" counts as
// off. The member pointer names the option to read.
bool OptionTrue(const QString TGlobalOptions::*Option) { return CurrentOptions().*Option == QLatin1String("True"); }

// Valid instrument serial numbers: 1 to 999,999,999 except 999,999.
bool ValidSerial(std::uint32_t Serial)
{
    return Serial >= 1 && Serial <= 999999999u && Serial != 999999u;
}

// Reads two bytes, lowest first: 98 03 in hex gives 0x0398, which is 920. Outside the image the
// answer is 0, so a missing image reads as firmware 0 and fails the version comparisons made with
// it.
std::uint16_t Word(const QByteArray &Image, int At)
{
    if (At < 0 || At + 1 >= Image.size())
        return 0;
    return std::uint16_t(std::uint8_t(Image[At]) | (std::uint8_t(Image[At + 1]) << 8));
}

// Builds the number from the highest byte down: 15 CD 5B 07 in hex becomes 0x075BCD15, which is
// 123456789. A short image gives 0, which ValidSerial refuses, so Testing_TakeUnitImage asks for
// the image again.
std::uint32_t Long(const QByteArray &Image, int At)
{
    if (At < 0 || At + 3 >= Image.size())
        return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(Image[At + i]);
    return v;
}

QString DefaultDateTimeText(const QDateTime &When)
{
    const QLocale &locale = CurrentOptions().FormatSettings;
    return locale.toString(When, QLocale::ShortFormat);
}

TLedIndicator *MakeDetailLight(QWidget *Parent, const char *Name, const QString &Caption, int Index)
{
    // Three lights to a row, 88 pixels apart, with 20 pixels between rows. Index 4 is the second
    // light of the second row: x = 6 + 88 = 94, y = 16 + 20 = 36.
    const int x = 6 + (Index % 3) * 88, y = 16 + (Index / 3) * 20;
    TLedIndicator *led = TLedIndicator::Create(Parent, Name, DisplayColour::Lime, QRect(x, y, 14, 14));
    auto *label = new QLabel(Caption, Parent);
    label->setGeometry(x + 18, y, 68, 14);
    return led;
}

} // namespace

// ---- Controls of the session ----

void TfraDockInfo::BuildSessionControls()
{
    // The controls made here have Qt parents, which delete them; the page only keeps the pointers.
    // The note starts hidden, and HoldDockControls and ReleaseDockControls show and hide it.
    lbl_Notes = new QLabel(QStringLiteral("Dock configuration is disabled until instrument disconnects"),
                           tsVantrelixDock);
    lbl_Notes->setObjectName(QStringLiteral("lbl_Notes"));
    lbl_Notes->setGeometry(8, 4, 420, 18);
    {
        QPalette p = lbl_Notes->palette();
        p.setColor(QPalette::WindowText, DisplayColour::Red);
        lbl_Notes->setPalette(p);
    }
    lbl_Notes->hide();

    lblGasReadingStatus = new QLabel(QStringLiteral("Testing"), gbGasReadings);
    lblGasReadingStatus->setObjectName(QStringLiteral("lblGasReadingStatus"));
    lblGasReadingStatus->setGeometry(6, 14, 256, 18);
    lblSensorReadings = new QLabel(gbGasReadings);
    lblSensorReadings->setObjectName(QStringLiteral("lblSensorReadings"));
    lblSensorReadings->setGeometry(6, 34, 256, 18);
    edtDum = new QLineEdit(gbGasReadings);
    edtDum->setObjectName(QStringLiteral("edtDum"));
    edtDum->hide();

    const std::array<std::pair<const char *, const char *>, 6> lights{{{"ledSVAudioTest", "Audio"},
                                                                        {"ledSVVibratorTest", "Vibrator"},
                                                                        {"ledSVVisualTest", "Visual"},
                                                                        {"ledSVBumpTest", "Bump"},
                                                                        {"ledSVZeroCalTest", "Zero Cal"},
                                                                        {"ledSVSpanCalTest", "Span Cal"}}};
    // Runs parallel to the list above: entry i here receives the light described by entry i there.
    // The index also sets the place in the grid, so a new light has to be added at the same
    // position in both.
    std::array<TLedIndicator **, 6> targets{&ledSVAudioTest, &ledSVVibratorTest, &ledSVVisualTest,
                                          &ledSVBumpTest,  &ledSVZeroCalTest,  &ledSVSpanCalTest};
    for (std::size_t i = 0; i < lights.size(); ++i)
        *targets[i] = MakeDetailLight(gbTestDetails, lights[i].first, QString::fromLatin1(lights[i].second), int(i));
}

// ---- State, arming, lights ----

void TfraDockInfo::ArmSessionTick()
{
    // Arming sets a flag and is not counted, so several armings before the next tick run one step.
    // Without a worker only the page's own mark is set.
    SessionStepArmed = true;
    if (WorkerThread)
        WorkerThread->Channel1Enabled = true;
}

// Does the farewell of the last docking when a new one began before its disconnected step could
// run. False means that the page is gone or that the state changed during the work, and the caller
// must not go on to the step it had in mind.
bool TfraDockInfo::RunOwedDisconnectedStep()
{
    // The mark is lowered before the work begins, so events handled during that work cannot start
    // it a second time.
    if (!std::exchange(DisconnectedStepOwed, false))
        return true;
    const QPointer<TfraDockInfo> alive(this);
    const std::uint64_t changes = SessionStateChanges;
    const TSvSessionState standing = SessionState;
    DebuggingToMemo(SessionStateName(SV_DISCONNECTED));
    // The new docking has begun: only what the going leaves to say, not its idle flags.
    FinishDisconnectedDocking();
    return alive && !SessionMovedOn(changes, standing);
}

bool TfraDockInfo::SessionMovedOn(std::uint64_t Changes, TSvSessionState State) const
{
    // A changed count is enough even when the state reads the same as before. That catches a state
    // that was left and entered again during a wait, which comparing states alone would miss.
    return SessionStateChanges != Changes || SessionState != State;
}

// Only flags are changed here, and the steps act on them later: Testing_GotSensor runs the
// settings pass again when SettingsPassDone is down, and RunSessionStep makes up for the owed
// detection step.
void TfraDockInfo::ConnectionReported()
{
    // The dock reports a seated instrument's connection again when it is put in slave mode again (a
    // record download beside the docking, say). The identification starts over and drops the
    // settings job under way, so that pass and the dock test after it are not done yet.
    if (SessionState == SV_SENDUNIT || SessionState == SV_SENDSENSOR || SessionState == SV_SendAlmParms ||
        SessionState == SV_SentAlmParms)
        SettingsPassDone = false;
    // On a busy machine the instrument's link can come up before the dock's "in range" report has
    // reached the page (seen on USB docks): the docking starts with that report's step all the same.
    if (SessionState == SV_REMOVED)
        DetectedStepOwed = true;
}

const TfraDockInfo::TSessionStep *TfraDockInfo::SessionStep(int State)
{
    using P = TfraDockInfo;
    // The one place that ties a state to its name and its step. A state without a row makes the
    // tick do nothing, so a new state needs one here. The table is static, so the pointers handed
    // out stay valid.
    static constexpr TSessionStep steps[] = {
        {SV_DISCONNECTED, "SV_DISCONNECTED", &P::Testing_InstrumentDisconnected},
        {SV_DETECTED, "SV_DETECTED", &P::Testing_InstrumentDetected},
        {SV_CONNECTED, "SV_CONNECTED", &P::Testing_InstrumentConnected},
        {SV_GETUNIT, "SV_GETUNIT", &P::Testing_TakeUnitImage},
        {SV_GetAlmParms, "SV_GetAlmParms", &P::Testing_ReadAlarmParms},
        {SV_GotAlmParms, "SV_GotAlmParms", &P::Testing_ReadSensorImage},
        {SV_GETSENSOR, "SV_GETSENSOR", &P::Testing_GotSensor},
        {SV_TESTCALCOMPLETED, "SV_TESTCALCOMPLETED", &P::Testing_CompleteFailedTest},
        {SV_TESTCALCOMPLETEDOK, "SV_TESTCALCOMPLETEDOK", &P::Testing_CompletePassedTest},
        // A PIN end: the dock's end of the test takes over, the tick has nothing to do.
        {SV_PIN_FAILED, nullptr, nullptr},
        {SV_SENDUNIT, "SV_SENDUNIT", &P::Testing_WriteUnitImage},
        {SV_SendAlmParms, "SV_SendAlmParms", &P::Testing_SendAlarmParms},
        {SV_SentAlmParms, "SV_SentAlmParms", &P::Testing_ShowSentAlarmParms},
        {SV_SENDSENSOR, "SV_SENDSENSOR", &P::Testing_WriteSensorImage},
        {SV_CONFIGUPLOADED, "SV_CONFIGUPLOADED", &P::Testing_StartDockTest},
        {SV_MEMORY, "SV_MEMORY", &P::Testing_StartMemoryDownload},
        {SV_DOWNLOADEVENTLOGGER, "SV_DOWNLOADEVENTLOGGER", &P::Testing_DownloadEventLogger},
        {SV_DOWNLOADSESSIONDATA, "SV_DOWNLOADSESSIONDATA", &P::Testing_DownloadSessionHeaders},
        {SV_DOWNLOADDLRECORDDATA, "SV_DOWNLOADDLRECORDDATA", &P::Testing_DownloadDatalogRecords},
        {SV_CLEAREVENTLOGGER, "SV_CLEAREVENTLOGGER", &P::Testing_ClearEventlogger},
        {SV_CLEARDATALOGGER, "SV_CLEARDATALOGGER", &P::Testing_ClearDatalogger},
        {SV_CREATEKANDRELFILE, "SV_CREATEKANDRELFILE", &P::Testing_WriteSessionFiles},
        {SV_STARTQCMODE, "SV_STARTQCMODE", &P::Testing_QCStep},
        {SV_QCMODEPUMPGAS, "SV_QCMODEPUMPGAS", &P::Testing_QCStep},
        {SV_PUMPFRESHAIR, "SV_PUMPFRESHAIR", &P::Testing_QCStep},
        {SV_PUMPINGFRESHAIR, "SV_PUMPINGFRESHAIR", &P::Testing_QCStep},
        {SV_QCGETRAC1, "SV_QCGETRAC1", &P::Testing_QCStep},
        {SV_QCGETRAC2, "SV_QCGETRAC2", &P::Testing_QCStep},
        {SV_QCGETRAC4, "SV_QCGETRAC4", &P::Testing_QCStep},
        {SV_QCGetAlmTime, "SV_QCGetAlmTime", &P::Testing_QCStep},
        {SV_QCGotAlmTime, "SV_QCGotAlmTime", &P::Testing_QCStep},
        {SV_FINALIZE, "SV_FINALIZE", &P::Testing_Finalize},
        {SV_REMOVED, "SV_REMOVED", &P::Testing_InstrumentRemoved},
        {SV_ETHERNETPING_FAILED, "SV_ETHERNETPING_FAILED", &P::Testing_EthernetPingFailed},
        {SV_REABLED_DOCK_AFTER_FAILURE, "SV_REABLED_DOCK_AFTER_FAILURE", &P::Testing_InstrumentReEnabledAfterFailure},
        {SV_CHECK_SOLVANE_FLASH, "SV_CHECK_SOLVANE_FLASH", &P::Testing_CheckInstrumentFlash},
        {SV_START_SOLVANE_FLASHING, "SV_START_SOLVANE_FLASHING", &P::Testing_StartInstrumentFlashing},
        {SV_FLASHING_SOLVANE, "SV_FLASHING_SOLVANE", &P::Testing_InstrumentFlashing},
        {SV_FLASHING_COMPLETE, "SV_FLASHING_COMPLETE", &P::Testing_InstrumentFlashed},
        {SV_SEND_INSTR_CLOCK, "SV_SEND_INSTR_CLOCK", &P::Testing_SendInstrumentClock},
    };
    for (const TSessionStep &step : steps)
        if (step.State == State)
            return &step;
    return nullptr;
}

QString TfraDockInfo::SessionStateName(int State)
{
    const TSessionStep *step = SessionStep(State);
    // Empty for a state without a row and for one whose row has no name, such as SV_PIN_FAILED.
    return step && step->Name ? QString::fromLatin1(step->Name) : QString();
}

void TfraDockInfo::SessionLightsOff()
{
    ChangeSessionLights({TSessionLight::Detected, TSessionLight::Faulted, TSessionLight::CalComplete,
                         TSessionLight::Processing, TSessionLight::Connected},
                        [](TLedIndicator *led) {
                            led->setOn(false);
                            led->setBlink(false);
                        });
}

void TfraDockInfo::SessionFault(const QString &Text)
{
    ChangeSessionLight(TSessionLight::Faulted, [&](TLedIndicator *led) { SetLedFault(led, Text); });
}

// Events may be handled while the text is sent. The clearing steps and Testing_GotSensor therefore
// check afterwards that the page still exists and that the state has not moved on before they act.
void TfraDockInfo::ShowDockLCD(const QString &Line0, const QString &Line1)
{
    LastActivityTick = SystemTickCount();
    VantrelixDock1->SetLCDText(0, Line0);
    VantrelixDock1->SetLCDText(1, Line1);
}

// Callers set the state they wait in first: sending pumps events, and an instrument lifted meanwhile
// must leave its removal standing, not the waiting state.
void TfraDockInfo::InstrumentRequest(TInstrumentRequest Request)
{
    // Noted before the send, because the reply can come in while the send is still handling events
    // and TakeInstrumentReply has to find the request by then.
    OutstandingRequest = Request;
    switch (Request) {
    case irReadUnit: Solvane1->ReadEE(0); break;
    case irReadSensor: Solvane1->ReadEE(1); break;
    case irReadAlarm: Solvane1->ReadEE(10); break;
    case irWriteUnit: Solvane1->WriteEE(0); break;
    case irWriteSensor: Solvane1->WriteEE(1); break;
    case irWriteAlarm: Solvane1->WriteEE(10); break;
    case irNone: break;
    }
}

// Accepts a reply only when it answers the request that is open, and closes that request. A second
// copy of the same reply, or one to an earlier request, gets false.
bool TfraDockInfo::TakeInstrumentReply(TInstrumentRequest Request)
{
    if (OutstandingRequest != Request)
        return false;
    OutstandingRequest = irNone;
    return true;
}

// ---- The tick ----

void TfraDockInfo::tmrSVStartTestingTimer(QObject *)
{
    // One arming runs one step.
    WorkerThread->Channel1Enabled = false;
    if (StepRunning) {
        // Never a step inside another step's wait: this arming is served when that step returns.
        TickDeferred = true;
        return;
    }
    if (VantrelixDock1->CommandState == TDockLink::TCommandState::Pending) {
        // Nor inside a dock command's wait (the link's "DSC" after a goodbye, say): the dock takes one
        // command at a time and would refuse the step's own. The worker offers the tick again.
        ArmSessionTick();
        return;
    }
    if (const qint64 left = VantrelixDock1->UserDataPauseLeftMs(); left > 0) {
        // Nor in the network dock's pause after an instrument message: the step's first send would
        // wait it out running the event loop, and every page stepping meanwhile would hold it.
        TickPutOff = true;
        // One timer serves the whole pause, however many ticks are offered during it.
        if (!PutOffTimerArmed) {
            PutOffTimerArmed = true;
            // One millisecond more than the rest of the pause, so that the pause is over when the
            // tick comes back. The page is the timer's context object, so Qt drops the call if the
            // page is destroyed first.
            QTimer::singleShot(int(left) + 1, this, [this] {
                PutOffTimerArmed = false;
                if (TickPutOff)
                    ArmSessionTick();
            });
        }
        return;
    }
    // A tick that gets this far has served the one that was put off. A timer still running then
    // finds the flag down and does not arm a step too many.
    TickPutOff = false;
    tmr_NetworkActivity->stop();
    // Raised before the work is handed over, so a tick offered while the step waits is put aside.
    // RunTickStep lowers it at the end.
    StepRunning = true;
    // On a stack of its own: the step's waits then do not hold other pages' steps, nor theirs this.
    RunPageWork(QStringLiteral("session step"), [this] { RunTickStep(); });
}

void TfraDockInfo::RunTickStep()
{
    // A step may handle events, and the page can be closed during them. The guarded pointer turns
    // null then, and no member may be touched after such a call until it has been checked.
    const QPointer<TfraDockInfo> alive(this);
    const bool current = RunOwedDisconnectedStep();
    if (!alive)
        return;
    // An event set a newer state during an owed step: the next tick runs what stands then.
    if (current)
        RunSessionStep();
    else
        TickDeferred = true;
    if (!alive)
        return;
    // Lowered only after the step has returned and before the deferred tick is armed; otherwise
    // that tick would find a step running and be put aside again.
    StepRunning = false;

    // On a network dock every step restarts the verification interval.
    if (RestartVerification && !VantrelixDock1->USBDevice() && LiveMode && !tmr_NetworkActivity->isActive())
        tmr_NetworkActivity->start();
    // Holds for one step only: a step that lowers the flag, as Testing_TakeUnitImage does when it
    // reads again, keeps the verification timer from being started once.
    RestartVerification = true;
    if (TickDeferred) {
        TickDeferred = false;
        ArmSessionTick();
    }
}

void TfraDockInfo::RunSessionStep()
{
    const QPointer<TfraDockInfo> alive(this);
    SessionStepStarted = true;
    if (SessionState == SV_CONNECTED && DetectedStepOwed) {
        // On a busy machine the connection can come before the "in range" step ran: that step's
        // resets (timers, lights, log, flags) come first, or the docking runs on stale ones.
        DebuggingToMemo(SessionStateName(SV_DETECTED));
        // This step lowers DetectedStepOwed itself, so it is made up for once. It can handle
        // events, which is why the page is checked again before the connected step.
        Testing_InstrumentDetected();
        if (!alive)
            return;
    }
    DebuggingToMemo(SessionStateName(SessionState));
    // The state is read afresh here, so if the detection step above let an event change it, the
    // step of the new state runs and not the connected one.
    if (const TSessionStep *step = SessionStep(SessionState); step && step->Step)
        (this->*step->Step)();
}

// ---- Steps of the identification, the settings pass, the test and the download ----

void TfraDockInfo::Testing_TakeUnitImage()
{
    // The unit image has just arrived.
    const QByteArray &unit = Solvane1->UnitEEData;
    // Only the low byte of the type word is kept. The values tested later are 9 and 10.
    InstrType = std::uint8_t(Word(unit, SolvaneEE::Unit::TypeCode));
    NGSuffix = Solvane1->IsNewGeneration ? QStringLiteral(" NG") : QString();
    InstrSerialNumber = Long(unit, SolvaneEE::Unit::SerialNumber);
    if (Testing_CompareFirmwareFirst())
        return;
    InstrumentFlashing = false;
    // A bad serial number is read again twice. The first bad image raises the count to 1 and the
    // second to 2; the third goes on to Testing_GotUnit whatever it holds, and the serial check
    // there deals with it.
    if (ValidSerial(InstrSerialNumber) || RetryCount >= 2) {
        Testing_GotUnit();
        return;
    }
    ++RetryCount;
    DisplayToMemo(QStringLiteral("** ERROR: Reading UNIT eeprom...Retry %1! **").arg(RetryCount));
    LastActivityTick = SystemTickCount();
    InstrumentRequest(irReadUnit);
    RestartVerification = false;
}

void TfraDockInfo::Testing_ReadAlarmParms()
{
    LastActivityTick = SystemTickCount();
    // No tick is armed: the step of the new state is due when the reply to this request has come.
    // The same holds for the sensor image below.
    SetSessionState(SV_GotAlmParms);
    InstrumentRequest(irReadAlarm);
}

void TfraDockInfo::Testing_ReadSensorImage()
{
    LastActivityTick = SystemTickCount();
    SetSessionState(SV_GETSENSOR);
    InstrumentRequest(irReadSensor);
}

void TfraDockInfo::Testing_CompleteFailedTest()
{
    DisplayToMemo(QStringLiteral("Completing Test (ERRORS)"));
    // The mode stays at 1 for a later Testing_StartDockTest too, until Testing_InstrumentDetected
    // puts it back to 0.
    TestCommandMode = 1;
    LastActivityTick = SystemTickCount();
    VantrelixDock1->PerFormTest(1);
}

void TfraDockInfo::Testing_CompletePassedTest()
{
    const QPointer<TfraDockInfo> alive(this);
    TestCompletedOK = true;
    const std::uint64_t changes = SessionStateChanges;
    // The step runs twice around its pause, and the stored change count tells the runs apart. With
    // the count at 41, the first run finds another value, stores 41 and leaves; the second finds
    // 41 and reads the results. Taking the mark sets it to 0, so after a failed read the next run
    // logs and pauses again.
    if (std::exchange(CompletionPausedAt, 0) != changes) {
        DisplayToMemo(QStringLiteral("Completing Test"));
        if (LastDockState != TDockState::Cmd_Stb) {
            // The pause before the results are read is a timer, not a wait: with many docks a
            // wait here would hold every page stepping inside it.
            CompletionPausedAt = changes;
            // If the state changed during the pause, the timer arms nothing, because the newer
            // state has its own way to a tick.
            QTimer::singleShot(Clock::ms(300), this, [this, changes] {
                if (!SessionMovedOn(changes, SV_TESTCALCOMPLETEDOK))
                    ArmSessionTick();
            });
            return;
        }
    }
    const bool read = DisplayTestResults(memInProcess, FormatSerialNumber(InstrSerialNumber),
                                         Word(Solvane1->UnitEEData, SolvaneEE::Unit::FirmwareNumber));
    // Reading the results can handle events. An instrument lifted meanwhile must keep its new
    // state and not be sent back to the unit read.
    if (!alive || SessionMovedOn(changes, SV_TESTCALCOMPLETEDOK))
        return;
    if (read) {
        LastActivityTick = SystemTickCount();
        // The images are read again after the test. The way leads once more through
        // Testing_TakeUnitImage to Testing_GotSensor, which finds the settings pass done and goes
        // on to the memory download.
        SetSessionState(SV_GETUNIT);
        InstrumentRequest(irReadUnit);
    } else {
        // Asked again on the next step, until it is read or an event replaces the state.
        ArmSessionTick();
    }
}

void TfraDockInfo::Testing_WriteUnitImage()
{
    for (QGroupBox *group : {InstrumentTab->gbSVMainInfo, InstrumentTab->gbSVAlarms, InstrumentTab->gbSVCalDetails,
                             InstrumentTab->gbSVOptions, InstrumentTab->gbTOX1CalGas})
        group->setEnabled(false);
    if (CurrentSoftwareType() == ST_QC || ForceCalibration) {
        DisplayToMemo(QStringLiteral("*** Forced Zero and Cal:  Sensor Flags Raised ***"));
        Solvane1->setSensorNeedsZeroCal(true);
        // Sensor code 0 is oxygen. Its span flag is raised only when the calibration gas value is
        // 0 or in a QC run; with another gas value only the zero flag goes up. Other sensors get
        // both flags.
        if (InstrSensorCode != 0)
            Solvane1->setSensorNeedsSpanCal(true);
        else if (DockO2GasValue == 0 || CurrentSoftwareType() == ST_QC)
            Solvane1->setSensorNeedsSpanCal(true);
    }
    if (InstrSensorCode == 0 && Solvane1->SensorNeedsSpanCal())
        DisplayToMemo(QStringLiteral(
            "*** WARNING: O2 Needs Nitrogen Span Calibration.  O2 Cal Gas Value MUST BE set to 0 to Enable.  "
            "Full Cal Date will not be updated until Performed ***"));
    LastActivityTick = SystemTickCount();
    InstrumentRequest(irWriteUnit);
}

void TfraDockInfo::Testing_ShowSentAlarmParms()
{
    // Nothing is sent in this step, so no reply will lead on from it; it has to set the next state
    // and arm the tick itself.
    QString text;
    ShowAlarmLevel(InstrumentTab->edtCustAlm, Word(Solvane1->AlarmParmData, SolvaneEE::AlarmParm::CustomLevel),
                   InstrSensorCode, text, true);
    SetSessionState(SV_CONFIGUPLOADED);
    ArmSessionTick();
}

void TfraDockInfo::Testing_WriteSensorImage()
{
    InstrumentRequest(irWriteSensor);
    LastActivityTick = SystemTickCount();
}

void TfraDockInfo::Testing_StartDockTest()
{
    // On the test branch no state is set and no tick is armed: the docking stays in
    // SV_CONFIGUPLOADED until an event changes it. A skipped calibration has no such event to wait
    // for and goes straight to the memory step.
    if (!OptionTrue(&TGlobalOptions::SkipCal)) {
        LastActivityTick = SystemTickCount();
        VantrelixDock1->PerFormTest(TestCommandMode);
    } else {
        DisplayToMemo(QStringLiteral("NOTE: Testing Bypassed - \"Skip Calibration\" Enabled"));
        SetSessionState(SV_MEMORY);
        ArmSessionTick();
    }
}

void TfraDockInfo::Testing_StartMemoryDownload()
{
    PrepareMemoryDownload();
    SetSessionState(SV_DOWNLOADEVENTLOGGER);
    ArmSessionTick();
}

void TfraDockInfo::Testing_DownloadEventLogger()
{
    // Without a download wanted, the docking jumps to the clearing steps and passes over the
    // session headers and the datalog records as well.
    if (DownloadData || EventOptions.EventsOnly) {
        DockWorkPending = true;
        DisplayToMemo(QStringLiteral("*** Downloading EventLogger ***"));
        SetLastAction(QStringLiteral("*** Downloading EventLogger ***"));
        DownloadSVEventlogger();
    } else {
        SetSessionState(SV_CLEAREVENTLOGGER);
        ArmSessionTick();
    }
}

void TfraDockInfo::Testing_DownloadSessionHeaders()
{
    DisplayToMemo(QStringLiteral("*** Downloading Session Headers ***"));
    SetLastAction(QStringLiteral("*** Downloading Session Headers ***"));
    DownloadSessionHeaders();
}

void TfraDockInfo::Testing_DownloadDatalogRecords()
{
    SetSessionState(SV_FINALIZE);
    // A download that cannot be started drops the session and datalog lines gathered so far and
    // goes to the final step. Lowering MemoryDownloadActive also keeps Testing_GotUnit from
    // resuming it when the same instrument returns.
    if (!StartDownloadSVDLRecords()) {
        MemoryDownloadActive = false;
        if (SessionLines)
            SessionLines->clear();
        if (DatalogLines)
            DatalogLines->clear();
        ArmSessionTick();
    }
}

void TfraDockInfo::Testing_ClearEventlogger()
{
    if (!ClearEventlogger) {
        SetSessionState(SV_CLEARDATALOGGER);
        ArmSessionTick();
        return;
    }
    const QPointer<TfraDockInfo> alive(this);
    // A refusal ends the step without a new state or tick from here. The argument tells which log
    // is meant: false for the events, true for the datalogger.
    if (!ClearingAllowed(false))
        return;
    // Taken after the permission check and before the display text is sent, so the comparison
    // below covers just the time of the sending.
    const std::uint64_t changes = SessionStateChanges;
    SetLastAction(QStringLiteral("Clearing Eventlogger"));
    ShowDockLCD(QStringLiteral("   Clearing     "), QStringLiteral("  Eventlogger   "));
    // Clearing erases the instrument's memory, so the command goes out only if the docking is
    // still in the state that asked for it.
    if (!alive || SessionMovedOn(changes, SV_CLEAREVENTLOGGER))
        return;
    Solvane1->ClearEvents();
    LastActivityTick = SystemTickCount();
}

void TfraDockInfo::Testing_WriteSessionFiles()
{
    DockWorkPending = true;
    gauDL->hide();
    lbl_DLProgress->hide();
    // Either kind of line is enough to write something; with neither, the step goes straight on to
    // the clearing.
    const bool lines = (SessionLines && !SessionLines->isEmpty()) || (EventLines && !EventLines->isEmpty());
    if (lines) {
        // The option chooses between a file and the database. The button to view the data appears
        // only when the file was really created. The database takes the lines of type 9 only, and
        // only while the instrument reports its datalogger.
        if (!OptionTrue(&TGlobalOptions::DLToVXDb)) {
            if (CreateKandrelFile()) {
                cmdViewSessionData->setText(QStringLiteral("View Session Data..."));
                cmdViewSessionData->setToolTip(
                    QStringLiteral("View Session Data in Kandrel. File: %1").arg(LastFlatFileName));
                cmdViewSessionData->show();
            }
        } else if (InstrType == 9 && Solvane1->DLStatus()) {
            AddSesDataToDb(InstrType, InstrSensorCode);
        }
    }
    SetSessionState(SV_CLEAREVENTLOGGER);
    // From here on the download counts as finished: the same instrument coming back starts a
    // normal docking instead of resuming.
    MemoryDownloadActive = false;
    ArmSessionTick();
}

void TfraDockInfo::Testing_Finalize()
{
    const QPointer<TfraDockInfo> alive(this);
    if (QCFailed) {
        Solvane1->setSensorNeedsZeroCal(true);
        Solvane1->setSensorNeedsSpanCal(true);
    }
    // Lowered for the next docking, which has to apply its settings again. Left up,
    // Testing_GotSensor would go past the settings and the test to the memory step.
    SettingsPassDone = false;
    LastActivityTick = SystemTickCount();
    // The || binds tighter than the ?:, so 2 is sent for a resumed download or a skipped
    // calibration and 1 in every other case.
    VantrelixDock1->PerFormTest(ResumeDownload || OptionTrue(&TGlobalOptions::SkipCal) ? 2 : 1);
    // The command above can handle events, so the page is checked before its controls are touched.
    if (alive && CurrentSoftwareType() == ST_FLASH_ONLY) {
        pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsSolvane), QStringLiteral("Solvane/Mrk"));
        SessionLightsOff();
        gbTestDetails->hide();
        HideInstrumentGroups();
        gbGasReadings->hide();
        gauDL->hide();
        lbl_DLProgress->hide();
    }
}

void TfraDockInfo::Testing_InstrumentFlashed()
{
    tmr_ENQ->stop();
    // The value 3 is read twice later: FinishDisconnectedDocking shows the restart text for it,
    // and Testing_InstrumentDetected keeps the log when the instrument comes back. The latter then
    // sets it to 0.
    InstrumentFlashState = 3;
    SetSessionState(SV_FINALIZE);
    ArmSessionTick();
}

void TfraDockInfo::Testing_SendInstrumentClock()
{
    DisplayToMemo(QStringLiteral("Updating Instrument Clock"));
    Solvane1->SetRTC(Clock::now());
    LastActivityTick = SystemTickCount();
}

// ---- Steps ----

void TfraDockInfo::Testing_InstrumentDisconnected()
{
    // Tells Testing_InstrumentRemoved that the idle work of this docking has been done; without it
    // the whole step would run a second time there.
    IdleWorkDone = true;
    tmr_ENQ->stop();
    if (!VantrelixDock1->USBDevice() && LiveMode && !tmr_NetworkActivity->isActive())
        tmr_NetworkActivity->start();
    ReleaseDockControls();
    CanShutDown = true;
    FinishDisconnectedDocking();
}

// What the instrument's going leaves to say: on the dock's display and by mail.
void TfraDockInfo::FinishDisconnectedDocking()
{
    // The flag is lowered once the text is shown, so a later call does not report the same failure
    // again.
    if (QCFailed) {
        ShowDockLCD(QCFailText1, QCFailText2);
        SessionFault(QStringLiteral("QC Test Failed"));
        QCFailed = false;
    }
    if (InstrumentFlashState == 3) {
        LastActivityTick = SystemTickCount();
        VantrelixDock1->SetLCDText(2, QStringLiteral("   Restarting   "));
        VantrelixDock1->SetLCDText(3, QStringLiteral("   Instrument   "));
    }

    // The list is created when there is none yet, so that the test below can look into it. A mail
    // goes out only with both a subject and lines.
    if (!EmailLines)
        EmailLines = std::make_unique<QStringList>();
    // The settings are read only where a mail is due, and with the mail in the worker.
    if (!EmailSubject.isEmpty() && !EmailLines->isEmpty())
        SendAlarmEmail();
}

void TfraDockInfo::Testing_InstrumentDetected()
{
    DetectedStepOwed = false;
    // From here on this docking owes its idle work, which Testing_InstrumentRemoved makes up for
    // if the disconnected step never ran.
    IdleWorkDone = false;
    UnitImageRead = false;
    tmr_NetworkActivity->stop();
    tmr_ENQ->stop();
    TestCommandMode = 0;
    pgeDockInfo->setCurrentIndex(1);

    ChangeSessionLight(TSessionLight::Detected, [](TLedIndicator *led) { led->setOn(true); });
    if (DockStatusFrame && DockStatusFrame->ledDockConnectiontStatus) {
        TLedIndicator *led = DockStatusFrame->ledDockConnectiontStatus;
        led->setBlink(false);
        led->setOnColor(DisplayColour::Lime);
        led->setOn(true);
    }
    ChangeSessionLight(TSessionLight::Faulted, [](TLedIndicator *led) { SetLedColorOff(led, DisplayColour::Red, {}); });
    ChangeSessionLight(TSessionLight::CalComplete,
                       [](TLedIndicator *led) { SetLedColorOff(led, DisplayColour::Lime, {}); });
    ChangeSessionLight(TSessionLight::Processing, [](TLedIndicator *led) { SetLedColorOff(led, Qt::yellow, {}); });
    ChangeSessionLight(TSessionLight::Connected,
                       [](TLedIndicator *led) { SetLedColorOff(led, DisplayColour::Lime, {}); });
    for (TLedIndicator *led :
         {ledSVAudioTest, ledSVVibratorTest, ledSVVisualTest, ledSVBumpTest, ledSVZeroCalTest, ledSVSpanCalTest})
        SetLedColorOff(led, DisplayColour::Lime, {});

    DockInitialized = true;
    SerialCorrected = false;
    // While a memory download is open, the settings flag, the test outcome and the log are kept,
    // as the same instrument may be coming back. Testing_GotUnit clears the log later if it turns
    // out to be another one.
    if (!MemoryDownloadActive) {
        SettingsPassDone = false;
        TestCompletedOK = false;
        if (!InstrumentFlashing && InstrumentFlashState != 3)
            memInProcess->clear();
        gauDL->hide();
        lbl_DLProgress->hide();
    }
    if (!VantrelixDock1->CheckForInstRemoved())
        memInProcess->clear();
    // Reset only after the decision about the log above, which still needs the old value.
    InstrumentFlashState = 0;
    Solvane1->DownloadBlackBox = ShopOrQcRun();
    DisplayToMemo(QStringLiteral("Infrared Device in Range"));
    SetLastAction(QStringLiteral("Infrared Device in Range"));
    HoldDockControls();
    gbTestDetails->hide();
    HideInstrumentGroups();
    gbGasReadings->hide();
    PinFault = false;
    if (ConnectFailureOwed)
        ShowConnectFailure();
}

void TfraDockInfo::Testing_InstrumentConnected()
{
    // Both are put back at every connection because TakeTestSnapshot copies them; otherwise the
    // last instrument's readings could be stored with this one's test.
    AudioTestPeak = -999;
    AudioTestMin = -999;
    ChangeSessionLights({TSessionLight::Connected, TSessionLight::Detected},
                        [](TLedIndicator *led) { led->setOn(true); });
    ChangeSessionLights({TSessionLight::Faulted, TSessionLight::CalComplete},
                        [](TLedIndicator *led) { led->setOn(false); });
    ChangeSessionLight(TSessionLight::Processing, [](TLedIndicator *led) {
        led->setOn(true);
        led->setBlink(true);
    });
    DisplayToMemo(QStringLiteral("Infrared Connection Established"));
    gbTestDetails->hide();
    gbGasReadings->hide();
    // A seated instrument the dock connects again (after "SLV", say) is served without an "in range" step.
    HoldDockControls();

    const QPointer<TfraDockInfo> alive(this);
    const std::uint64_t changes = SessionStateChanges;
    LastActivityTick = SystemTickCount();
    const QDateTime now = Clock::now();
    // The order in the condition matters: the command runs first, and the page is checked after
    // it, before the log line is written.
    if (VantrelixDock1->SetDateTime(now) && alive)
        DisplayToMemo(QStringLiteral("Dock %1 Time Updated at %2").arg(DockSerialNumber).arg(DefaultDateTimeText(now)));
    // Setting the clock can handle events. If the state changed meanwhile, this step stops, since
    // any further command or state from it would replace what the event set up. The same check
    // follows the configuration read.
    if (!alive || SessionMovedOn(changes, SV_CONNECTED))
        return;
    if (VantrelixDock1->GetConfiguration()) {
        if (!alive)
            return;
        // The serial number just read from the dock goes into the captions here and later into the
        // snapshot of the test.
        DockSerialNumber = VantrelixDock1->Settings.DockSerialNumber;
        ShowDockSerialCaptions();
    }
    if (!alive || SessionMovedOn(changes, SV_CONNECTED))
        return;
    LastActivityTick = SystemTickCount();
    // Gives this instrument its full number of tries for the unit image, whatever the last one
    // used up.
    RetryCount = 0;
    SetSessionState(SV_GETUNIT);
    InstrumentRequest(irReadUnit);
}

void TfraDockInfo::Testing_GotUnit()
{
    // The result is kept while the PIN is checked, because a PIN end has precedence: a wrong
    // serial entry is reported only once the PIN has passed.
    const TSerialCheck serial = Testing_CheckSerial();
    if (serial == TSerialCheck::Abandoned)
        return;
    // A PIN end finishes the test: nothing of this instrument is downloaded or resumed.
    if (!Testing_CheckAccessPin())
        return;
    if (serial == TSerialCheck::EntryFailed) {
        const QString fault = QStringLiteral("FAULT: User Entered Serial Number is Invalid.  Failed Testing!");
        DisplayToMemo(fault);
        Testing_FailIdentification(fault);
        return;
    }
    if (!Testing_FirmwareMeetsMinimum())
        return;
    const int firmware = Word(Solvane1->UnitEEData, SolvaneEE::Unit::FirmwareNumber);
    ShowInstrumentIdentity();
    // Both marks are lowered before the resume test, so a resume in an earlier docking cannot
    // change the final command of this one.
    ResumeDownload = false;
    ResumeInSession = false;
    // The same instrument back during its memory download resumes it.
    if (LastInstrSerial == InstrSerialNumber && MemoryDownloadActive) {
        DisplayToMemo(QStringLiteral("Memory Download Interrupted.  Restarting ..."));
        ResumeDownload = true;
        ResumeInSession = true;
        SetSessionState(SV_MEMORY);
        ArmSessionTick();
        return;
    }
    // Another instrument has come while a download was still open. The detection step kept the log
    // for a resume, so it is cleared now and its two opening lines are written again for the
    // newcomer.
    if (MemoryDownloadActive) {
        memInProcess->clear();
        DisplayToMemo(QStringLiteral("Infrared Device in Range"));
        DisplayToMemo(QStringLiteral("Infrared Connection Established"));
    }
    if (SessionState == SV_PIN_FAILED)
        return;
    // Recorded only after the resume test above. Any earlier, each instrument would match itself
    // and any open download would be taken up again as its own.
    LastInstrSerial = InstrSerialNumber;
    // Firmware 920 goes through the alarm parameters first, while 919 reads the sensor image at
    // once. Testing_SendAlarmParms uses the same limit, written as >= 920; the two must change
    // together, or parameters would be written that were never read.
    if (InstrType == 9 && Solvane1->IsNewGeneration && firmware > 919) {
        ShowCustomAlarm(true);
        SetSessionState(SV_GetAlmParms);
        ArmSessionTick();
    } else {
        ShowCustomAlarm(false);
        LastActivityTick = SystemTickCount();
        SetSessionState(SV_GETSENSOR);
        InstrumentRequest(irReadSensor);
    }
}

void TfraDockInfo::Testing_GotSensor()
{
    RetryCount = 0;
    InstrSensorCode = std::uint8_t(Word(Solvane1->UnitEEData, SolvaneEE::Unit::SensorCode));
    const QString gas = GasCodeToName(InstrSensorCode);
    if (InstrType == 9) {
        InstrModelText = QStringLiteral("Solvane") + NGSuffix;
        // The step runs twice in a normal docking, before the test and after it. This flag tells
        // the passes apart and keeps the identity lines from being logged twice.
        if (!SettingsPassDone) {
            DisplayToMemo(QStringLiteral("Solvane %1 - Serial #:%2").arg(NGSuffix, FormatSerialNumber(InstrSerialNumber)));
            DisplayToMemo(QStringLiteral("Sensor Type: %1").arg(gas));
        }
    } else if (InstrType == 10) {
        InstrModelText = QStringLiteral("Solmark") + NGSuffix;
        if (!SettingsPassDone)
            DisplayToMemo(QStringLiteral("Solmark %1 - Serial #:%2").arg(NGSuffix, FormatSerialNumber(InstrSerialNumber)));
        DisplayToMemo(QStringLiteral("Sensor Type: %1").arg(gas));
    } else {
        InstrModelText = QStringLiteral("N/A");
    }
    ShowInstrumentSettings();
    // A flash-only run applies no template and starts no test: it goes from the identification
    // directly to flashing.
    if (CurrentSoftwareType() == ST_FLASH_ONLY) {
        SettingsPassDone = true;
        SetSessionState(SV_START_SOLVANE_FLASHING);
        ArmSessionTick();
    } else if (SettingsPassDone) {
        SetSessionState(SV_MEMORY);
        ArmSessionTick();
    } else {
        // These are reset so that nothing from an earlier docking acts on this one. The clear
        // flags matter most, as a leftover true would erase this instrument's logs.
        TemplateName = QStringLiteral("N/A");
        CalDueReminder = -999;
        DownloadData = false;
        ClearDatalogger = false;
        ClearEventlogger = false;
        const QPointer<TfraDockInfo> alive(this);
        const std::uint64_t changes = SessionStateChanges;
        ShowDockLCD(QStringLiteral("   Applying     "), QStringLiteral("  VX Template   "));
        // A sensor image that came again during the wait runs this first pass again: the pass is
        // done only once its job is armed.
        if (!alive || SessionMovedOn(changes, SV_GETSENSOR))
            return;
        SettingsPassDone = true;
        // The state first: the job's completion checks that nothing newer came meanwhile.
        SetSessionState(SV_SENDUNIT);
        ArmApplyTemplateJob();
        DisplayToMemo(QStringLiteral("Apply Template Task Started..."));
    }
    // Stands last because it handles events, during which the page may close or change state; no
    // member is used after it.
    Fibers::pumpOnce();
}

void TfraDockInfo::Testing_SendAlarmParms()
{
    if (EnhancedDebuggingFlag)
        memInProcess->appendPlainText(LongTimeText() + QStringLiteral(" SV_SendAlmParms"));
    const int firmware = Word(Solvane1->UnitEEData, SolvaneEE::Unit::FirmwareNumber);
    // The same firmware limit as in Testing_GotUnit. Instruments outside it have no alarm
    // parameters to write, so they pass over SV_SentAlmParms and arm the tick themselves.
    if (InstrType == 9 && Solvane1->IsNewGeneration && firmware >= 920) {
        SetSessionState(SV_SentAlmParms);
        InstrumentRequest(irWriteAlarm);
    } else {
        SetSessionState(SV_CONFIGUPLOADED);
        ArmSessionTick();
    }
}

void TfraDockInfo::Testing_ClearDatalogger()
{
    // In a normal run, an instrument that does not report a datalogger has nothing to clear, so
    // the request is dropped and the step goes on.
    if ((CurrentSoftwareType() == ST_NORMAL || CurrentSoftwareType() == 0) && !Solvane1->DLStatus())
        ClearDatalogger = false;
    if (ClearDatalogger) {
        if (!ClearingAllowed(true))
            return;
        const QPointer<TfraDockInfo> alive(this);
        const std::uint64_t changes = SessionStateChanges;
        SetLastAction(QStringLiteral("Clearing Datalogger"));
        ShowDockLCD(QStringLiteral("    Clearing    "), QStringLiteral("   Datalogger   "));
        if (!alive || SessionMovedOn(changes, SV_CLEARDATALOGGER))
            return;
        Solvane1->ClearDatalogger();
        LastActivityTick = SystemTickCount();
        return;
    }
    // The final step is the default, and the tests below replace it. Pending flash work comes
    // before QC mode, so with both due the instrument is flashed first.
    SetSessionState(SV_FINALIZE);
    // Lowered before QC can start, so that Testing_Finalize raises the calibration flags only for
    // a failure found after this point.
    QCFailed = false;
    if (InstrumentFlashState == 1) {
        SetSessionState(SV_START_SOLVANE_FLASHING);
    } else if (CurrentSoftwareType() == ST_QC) {
        SetLastAction(QStringLiteral("Starting QC Mode"));
        const QString stars(41, QLatin1Char('*'));
        DisplayToMemo(stars);
        DisplayToMemo(QStringLiteral("*"));
        DisplayToMemo(QStringLiteral("* Starting QC Mode"));
        DisplayToMemo(QStringLiteral("*"));
        DisplayToMemo(stars);
        SetSessionState(SV_STARTQCMODE);
    }
    ArmSessionTick();
}

void TfraDockInfo::Testing_InstrumentRemoved()
{
    // A docking that never reached its idle work (lifted during the database job, or mid-test on
    // a USB dock) gets it now: nothing of it may be lost.
    if (!IdleWorkDone)
        Testing_InstrumentDisconnected();
    cmdViewSessionData->hide();
    const QString now = DefaultDateTimeText(Clock::now());
    DisplayToMemo(QStringLiteral("Device Removed at %1").arg(now));
    SetLastAction(QStringLiteral("Device Removed at %1").arg(now + QStringLiteral("...")));
    pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsSolvane), QStringLiteral("Solvane/Mrk"));
    SessionLightsOff();
    gbTestDetails->hide();
    HideInstrumentGroups();
    gbGasReadings->hide();
    gauDL->hide();
    lbl_DLProgress->hide();
    // A memory download cut off by the going marked work that no job will end: it ends here, unless
    // a database job or record work beneath this step still runs and ends it itself.
    if (!DockingJobsPending() && RecordWorkDepth == 0)
        DockWorkPending = false;
    // Only a network dock is checked for its presence here. The echo is left out while work is
    // still pending on the page.
    if (!VantrelixDock1->USBDevice()) {
        if (EnhancedDebuggingFlag)
            memInProcess->appendPlainText(LongTimeText() + QStringLiteral(" NETWORK VERIFICATION TIMER"));
        if (!DockWorkPending) {
            PingState = INACTIVE_PING;
            SetStatusPanel(2, QStringLiteral("Network Verification Sent to IP Address:  %1")
                                  .arg(VantrelixDock1->EthernetAddress()));
            StartEcho();
            // Handles events for a short time so the echo can get under way. It stands last, as
            // the page's state may change during it.
            Clock::pump(30);
        }
    }
}

// While an instrument is served nothing else may talk to the dock: a configuration read or write or a
// pump command would cut into the docking's own commands, and its end would mark the page idle.
void TfraDockInfo::HoldDockControls()
{
    // Testing_InstrumentDetected and Testing_InstrumentConnected both call this, and calling it
    // twice does no harm. Whatever is switched off here has to be switched on again in
    // ReleaseDockControls.
    ConfigTab->gbPumpControl->setEnabled(false);
    ConfigTab->gbDockActions->setEnabled(false);
    ConfigTab->cbSetConfig->setEnabled(false);
    lbl_Notes->show();
}

void TfraDockInfo::ReleaseDockControls()
{
    ConfigTab->gbPumpControl->setEnabled(true);
    ConfigTab->gbDockActions->setEnabled(true);
    ConfigTab->cbSetConfig->setEnabled(true);
    if (VantrelixDock1->EthernetInstalled()) {
        ConfigTab->cmd_Ethernet->setEnabled(true);
        ConfigTab->cmd_TestIPAddress->setEnabled(true);
    }
    // Comes after the general release, so a shop or QC run keeps the advanced settings closed even
    // when the rest is open again.
    if (ShopOrQcRun())
        ConfigTab->cmd_Advanced->setEnabled(false);
    lbl_Notes->hide();
}

void TfraDockInfo::ShowDockSerialCaptions()
{
    // At least five digits, filled with zeros: 123 becomes 00123, and a longer number such as
    // 123456 is shown in full.
    const QString serial = QString::asprintf("%5.5d", int(DockSerialNumber));
    pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsVantrelixDock), QStringLiteral("Dock (") + serial + ')');
    const QString tabCaption = DockName.isEmpty() ? QStringLiteral("Vantrelix Dock (") + serial + ')'
                                                  : DockName + QStringLiteral(" (") + serial + ')';
    if (MainPageControl && DockTabSheet)
        MainPageControl->setTabText(MainPageControl->indexOf(DockTabSheet), tabCaption);
    // The frame's title takes only the first 30 characters of the dock's name, while the tab above
    // shows all of it.
    if (DockStatusFrame && DockStatusFrame->gbDockStatus)
        DockStatusFrame->gbDockStatus->setTitle(DockName.isEmpty()
                                                ? QStringLiteral("Dock (") + serial + ')'
                                                : DockName.left(30).trimmed() + QStringLiteral(" (") + serial + ')');
}

// ---- Channel-2 jobs ----

void TfraDockInfo::ArmBackgroundJob(std::function<void()> Execute, std::function<void()> Done)
{
    // Counted before the job is armed, so DockingJobsPending cannot take it for a docking job in
    // between.
    ++BackgroundJobs;
    WorkerThread->ArmChannel2Job([Execute = std::move(Execute)](QObject *) { Execute(); },
                                 [this, Done = std::move(Done)](QObject *) {
                                     WorkerThread->Channel2Enabled = false;
                                     WorkerThread->Channel2Execute = nullptr;
                                     // The channel is free and the count is down before Done runs,
                                     // so Done may arm the next job or ask DockingJobsPending and
                                     // get a correct answer.
                                     --BackgroundJobs;
                                     if (Done)
                                         Done();
                                 });
}

bool TfraDockInfo::DockingJobsPending() const
{
    // The channel's current job and the waiting ones, compared with those armed through
    // ArmBackgroundJob. A background job running with the database job waiting gives 1 + 1 > 1, so
    // true; the background job alone gives 1 > 1, so false.
    return (WorkerThread->Channel2Enabled ? 1 : 0) + WorkerThread->WaitingJobCount() > BackgroundJobs;
}
