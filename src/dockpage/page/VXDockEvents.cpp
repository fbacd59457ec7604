// Who hears each dock and instrument event; handlers hand on to the file of their concern.

#include "VXDock.h"
#include "Fibers.h"

#include "Clock.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "GlobalOptions.h"
#include "LedIndicator.h"
#include "QelLink.h"
#include "RunModes.h"
#include "Solvane.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <array>

namespace {

// The option is stored as text and compared exactly, so "true", "1" or an empty value all count as
// false.
bool OptionIsTrue(const QString TGlobalOptions::*Option) { return CurrentOptions().*Option == QLatin1String("True"); }

const QColor kNavy{0, 0, 128};
const QColor kMaroon{128, 0, 0};

// Changes the colour through the WindowText role of a palette copy. LabelColour reads the same
// role back, and the gas reading handler picks its next colour from that answer, so the two must
// keep using one role.
void SetLabelColour(QLabel *Label, const QColor &Colour)
{
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Colour);
    Label->setPalette(p);
}

QColor LabelColour(const QLabel *Label)
{
    return Label->palette().color(QPalette::WindowText);
}

// A hint that is hidden shows no tooltip; the text stays for when it is shown again.
void SetLabelHint(QLabel *Label, const QString &Hint, bool Shown)
{
    // The "hint" property keeps the text while the tooltip is empty, and an empty tooltip is what
    // counts as hidden. Callers that want to change the text but not its visibility pass
    // !toolTip().isEmpty() for Shown.
    Label->setProperty("hint", Hint);
    Label->setToolTip(Shown ? Hint : QString());
}

QString NowText()
{
    // Formats with the locale held in the options, not the system default, so log times follow the
    // configured format.
    const QLocale locale = CurrentOptions().FormatSettings;
    return locale.toString(Clock::now(), QLocale::ShortFormat);
}

// The log line of a dock state; oxygen instruments have their fresh-air words.
QString DockStateText(TDockState State, bool Oxygen)
{
    // States without an entry, such as Cmd_Disc and Cmd_GetSecCounter, give an empty string, which
    // the caller takes as "log nothing". A new state therefore stays silent until it gets a line
    // here.
    switch (State) {
    case TDockState::Cmd_Enq: return QStringLiteral("Sending ENQ");
    case TDockState::Cmd_Who: return QStringLiteral("Checking Instrument Type");
    case TDockState::Cmd_Ver: return QStringLiteral("Reading Instrument Version");
    case TDockState::Cmd_BatVoltage: return QStringLiteral("Reading Battery Voltage");
    case TDockState::Cmd_Alm: return QStringLiteral("Preparing Alarm Test");
    case TDockState::Cmd_AlmTest: return QStringLiteral("Performing Alarm Test");
    case TDockState::Cmd_Stb: return QStringLiteral("Standby");
    case TDockState::Cmd_Vib: return QStringLiteral("Testing Vibrating Alarm");
    case TDockState::Cmd_CheckZero:
        return Oxygen ? QStringLiteral("Checking Fresh Air Reading") : QStringLiteral("Checking Zero Reading");
    case TDockState::Cmd_Zero:
        return Oxygen ? QStringLiteral("Preparing Fresh Air Calibration") : QStringLiteral("Preparing Zero Calibration");
    case TDockState::Cmd_Zeroing:
        return Oxygen ? QStringLiteral("Performing Fresh Air Calibration")
                      : QStringLiteral("Performing Zero Calibration");
    case TDockState::Cmd_SetClock: return QStringLiteral("Updating Instrument Clock");
    case TDockState::Cmd_WaitForGas: return QStringLiteral("Pumping Gas");
    case TDockState::Cmd_BumpStart: return QStringLiteral("Starting Bump Test");
    case TDockState::Cmd_Bumping: return QStringLiteral("Analyzing Bump Test");
    case TDockState::Cmd_GetGasRead: return QStringLiteral("Monitoring Gas Reading");
    case TDockState::Cmd_UnitEE: return QStringLiteral("Retrieving UNIT Eeprom");
    case TDockState::Cmd_SensorEE: return QStringLiteral("Retrieving SENSOR Eeprom");
    case TDockState::Cmd_SensorEE_2: return QStringLiteral("Retrieving MAX SPAN");
    case TDockState::Cmd_Span: return QStringLiteral("Starting Span Calibration");
    case TDockState::Cmd_Spanning: return QStringLiteral("Performing Span Calibration");
    case TDockState::Cmd_UpdtFullCallDate: return QStringLiteral("Updating Full Cal Date");
    case TDockState::Cmd_Purge: return QStringLiteral("Fresh Air Purge");
    case TDockState::Cmd_WSensorEE: return QStringLiteral("Writing SENSOR Eeprom");
    default: return {};
    }
}

// The text of a test result; empty for NO_ERROR's own handling, WRONG_PIN and unknown values.
QString TestResultText(int Result)
{
    // The index is the numeric value of the test result, so the order must match the enum and a
    // gap needs a nullptr to hold its place. Result 12 gives the low gas flow text; result 11 hits
    // the nullptr and gives an empty string.
    static const std::array<const char *, 14> texts{"Testing Completed",
                                                    "** GAS TYPE NOT SUPPORTED!!! **",
                                                    "** INSTRUMENT TYPE NOT SUPPORTED!!! **",
                                                    "** NO CAL GAS DETECTED!!! **",
                                                    "** ZERO CAL FAILURE!!! **",
                                                    "** PUMP LOW FLOW FAILURE!!! **",
                                                    "** SENSOR TYPE NOT SUPPORTED!!! **",
                                                    "** INFRARED COMMUNICATION ERROR!!! **",
                                                    "** Wrong Flash Version in Instrument!!! **",
                                                    "** Process Aborted by PC!!! **",
                                                    "** Instrument Serial Number is NOT set!!! **",
                                                    nullptr,
                                                    "** LOW GAS FLOW DURING SPAN CAL!!! **",
                                                    "** INSTRUMENT DEAD BATTERY FLAG RAISED!!! **"};
    // The range tests come first because the last test already reads the table. With 14 entries,
    // -1 and 14 are turned away before they can index it.
    if (Result < 0 || Result >= int(texts.size()) || !texts[std::size_t(Result)])
        return {};
    return QString::fromLatin1(texts[std::size_t(Result)]);
}

} // namespace

// ---- Dock events ----

void TfraDockInfo::VantrelixDock1DeviceInRange(QObject *)
{
    // Outside live mode the event leaves the session as it is.
    if (!LiveMode)
        return;
    // A late report of the instrument whose link is already up (see ConnectionReported) starts
    // nothing new: a new instrument comes only after the last one's link went down.
    if (InstrumentOnline && !SessionIdle())
        return;
    CanShutDown = false;
    IdleWorkDone = false; // a docking begins: its end owes the idle work
    // Forgets any request of the previous docking, so that its late reply is not taken for an
    // answer from this instrument.
    OutstandingRequest = irNone;
    if (!MemoryDownloadActive)
        TestCompletedOK = false;
    // While this is set, a connection failure is only noted and not shown. The older noted failure
    // is dropped on the next line so that it cannot appear against the new docking.
    DetectedStepOwed = true;
    ConnectFailureOwed = false;
    // The handler sets the state first and then arms the tick; the work of the detected step is
    // not done inside the event itself. Most handlers below follow this order.
    SetSessionState(SV_DETECTED);
    ArmSessionTick();
}

void TfraDockInfo::VantrelixDock1InstrumentConnected(QObject *)
{
    if (!LiveMode)
        return;
    // Solvane1IsOnline can report the same connection, and it makes this call before setting the
    // same state too. InstrumentOnline is not set here but there, when the instrument link itself
    // comes up.
    ConnectionReported();
    SetSessionState(SV_CONNECTED);
    CanShutDown = false;
    IdleWorkDone = false;
    if (!MemoryDownloadActive)
        TestCompletedOK = false;
    ArmSessionTick();
}

void TfraDockInfo::VantrelixDock1DeviceRemoved(QObject *)
{
    if (!LiveMode)
        return;
    OutstandingRequest = irNone; // a reply still on its way belongs to an instrument that left
    // InstrumentOnline is left alone: Cmd_Disc or Solvane1IsOnline clears it when the link goes
    // down.
    SetSessionState(SV_REMOVED);
    ArmSessionTick();
}

void TfraDockInfo::VantrelixDock1FailedToConnect(QObject *)
{
    if (!LiveMode)
        return;
    // The failure can arrive before the detected step has run. It is then parked in
    // ConnectFailureOwed instead of being written to a log that is about to be cleared.
    if (DetectedStepOwed) {
        // The "in range" step clears the log and the lights: the failure is shown after it.
        ConnectFailureOwed = true;
        return;
    }
    ShowConnectFailure();
}

void TfraDockInfo::ShowConnectFailure()
{
    // Cleared before anything is shown, so one failure is not reported twice.
    ConnectFailureOwed = false;
    const QString text = QStringLiteral("Instrument Failed to Connect");
    DisplayToMemo(text);
    // Has to follow the log line, because it takes the last line of the log as the last action.
    SetLastActionToLastLogLine();
    SessionFault(text);
}

void TfraDockInfo::VantrelixDock1StateChange(QObject *, TDockState State)
{
    // An ignored event does not touch LastDockState either, so gas readings go on being judged by
    // the last state that was accepted.
    if (!LiveMode || !DockInitialized)
        return;
    // Kept for VantrelixDock1GotGasReading, whose event carries a number but not the phase in
    // which it was measured.
    LastDockState = State;
    // Sensor code 0 selects the fresh-air wording for the zero steps.
    const bool oxygen = InstrSensorCode == 0;
    const auto processingBlinks = [this] {
        ChangeSessionLight(TSessionLight::Processing, [](TLedIndicator *led) {
            led->setOn(true);
            led->setBlink(true);
        });
    };
    switch (State) {
    case TDockState::Cmd_Enq:
    case TDockState::Cmd_Who:
    case TDockState::Cmd_Ver:
    case TDockState::Cmd_UnitEE:
        DisplayToMemo(DockStateText(State, oxygen));
        processingBlinks();
        break;
    case TDockState::Cmd_Bumping:
        DisplayToMemo(DockStateText(State, oxygen));
        lblGasReadingStatus->setText(QStringLiteral("Analyzing Bump"));
        // Shows the stored hint again without changing its text. If a zero check reading has
        // emptied it, the tooltip stays empty until a bump reading supplies a new hint.
        SetLabelHint(lblGasReadingStatus, lblGasReadingStatus->property("hint").toString(), true);
        break;
    case TDockState::Cmd_Span:
        // Red replaces the green "Bump Passed" that readings during the bump may already have put
        // on this label.
        SetLabelColour(lblGasReadingStatus, DisplayColour::Red);
        lblGasReadingStatus->setText(QStringLiteral("Span Needed"));
        // The new text is stored either way, but the tooltip changes only if one is showing now.
        SetLabelHint(lblGasReadingStatus, QStringLiteral("Bump Test Failed - Calibration Needed"),
                     !lblGasReadingStatus->toolTip().isEmpty());
        DisplayToMemo(DockStateText(State, oxygen));
        break;
    case TDockState::Cmd_Spanning:
        DisplayToMemo(DockStateText(State, oxygen));
        lblGasReadingStatus->setText(QStringLiteral("Spanning"));
        break;
    case TDockState::Cmd_UpdtFullCallDate: {
        DisplayToMemo(DockStateText(State, oxygen));
        SetLabelColour(lblGasReadingStatus, DisplayColour::Green);
        // Asked once and used for both label and hint, so the two cannot disagree on whether a
        // calibration or just a bump test was done.
        const bool cal = Solvane1->SensorNeedsSpanCal();
        lblGasReadingStatus->setText(cal ? QStringLiteral("Cal Completed") : QStringLiteral("Bump Completed"));
        SetLabelHint(lblGasReadingStatus,
                     cal ? QStringLiteral("Calibration Completed Successfully") : QStringLiteral("Bump Test Completed"),
                     !lblGasReadingStatus->toolTip().isEmpty());
        break;
    }
    case TDockState::Cmd_Purge:
        DisplayToMemo(DockStateText(State, oxygen));
        SetLabelColour(lblGasReadingStatus, DisplayColour::Black);
        lblGasReadingStatus->setText(QStringLiteral("Purging"));
        SetLabelHint(lblGasReadingStatus, QStringLiteral("Fresh Air Purge"), !lblGasReadingStatus->toolTip().isEmpty());
        break;
    case TDockState::Cmd_Disc:
        // Clearing this here marks the disconnect as expected. A link-down report that follows
        // finds the instrument already offline and takes the plain disconnected path of
        // Solvane1IsOnline, not the "Testing Aborted" one.
        InstrumentOnline = false;
        DisplayToMemo(QStringLiteral("Disconnected at %1...").arg(NowText()));
        ChangeSessionLight(TSessionLight::Processing, [](TLedIndicator *led) {
            led->setOn(false);
            led->setBlink(false);
        });
        ChangeSessionLight(TSessionLight::Connected, [](TLedIndicator *led) { led->setOn(false); });
        SetLabelColour(lblGasReadingStatus, DisplayColour::Black);
        lblGasReadingStatus->setText(QStringLiteral("Purge Complete"));
        SetLabelHint(lblGasReadingStatus, QStringLiteral("Fresh Air Purge Complete"),
                     !lblGasReadingStatus->toolTip().isEmpty());
        // UnitImageRead is set once a unit EEPROM reply has been accepted. An instrument taken
        // away before that reply therefore ends up here even in a mode that does write rows.
        if (IsFlashWithoutCalMode(CurrentSoftwareType()) || !UnitImageRead) {
            // No database job: the flash-only modes write no rows, and a docking in which no
            // instrument was read must not write the previous instrument's again. The docking's work
            // is over (a memory download's included), as a job's end says where there is one: left
            // set, it would hold the network verification and idle time off.
            CanShutDown = true;
            DockWorkPending = false;
        } else {
            // On this path CanShutDown and DockWorkPending are not released here, since the
            // database work is still to be done.
            ArmUpdateDatabaseJob();
            DisplayToMemo(QStringLiteral("Database Update Task Started..."));
        }
        break;
    case TDockState::Cmd_GetSecCounter: break;
    default:
        // A state the table does not know logs nothing of its own.
        if (const QString text = DockStateText(State, oxygen); !text.isEmpty())
            DisplayToMemo(text);
        break;
    }
    // Runs for silent states as well; with no new line, the last action simply repeats the line
    // already at the end of the log.
    SetLastActionToLastLogLine();
}

void TfraDockInfo::VantrelixDock1TestCompleted(QObject *, TTestResult TestResult)
{
    // Set first as the general outcome; NO_ERROR then replaces it with SV_TESTCALCOMPLETEDOK,
    // while other results leave it standing.
    SetSessionState(SV_TESTCALCOMPLETED);
    // A result without a text, such as 11 or anything above 13, raises no fault and plays no
    // sound, but the session still moves on through the tick at the end.
    const int result = int(TestResult);
    if (TestResult == TTestResult::NO_ERROR) {
        SetSessionState(SV_TESTCALCOMPLETEDOK);
        DisplayToMemo(QStringLiteral("Testing Completed"));
        ChangeSessionLight(TSessionLight::Faulted, [](TLedIndicator *led) { led->setOn(false); });
    } else if (const QString text = TestResultText(result); !text.isEmpty()) {
        DisplayToMemo(text);
        ChangeSessionLight(TSessionLight::CalComplete, [](TLedIndicator *led) { led->setOn(false); });
        SessionFault(text);
        PlaySound(CurrentOptions().FaultSoundFile);
    }
    Fibers::pumpOnce();
    SetLastActionToLastLogLine();
    ArmSessionTick();
}

void TfraDockInfo::VantrelixDock1SpanCalibration(QObject *, TSpanCalDueTo Cause)
{
    const QString stars(69, QLatin1Char('*'));
    // The frame lines go straight to the memo, while the cause between them goes through
    // DisplayToMemo.
    memInProcess->appendPlainText(stars);
    switch (Cause) {
    case TSpanCalDueTo::Span_CalFlag:
        DisplayToMemo(QStringLiteral("*  SPAN CAL Cause:   Instrument Span Cal Flag Raised"));
        break;
    case TSpanCalDueTo::Span_FailedBump:
        DisplayToMemo(QStringLiteral("*  SPAN CAL Cause:   Instrument Failed Bump Test"));
        break;
    case TSpanCalDueTo::Span_DockCalDue:
        DisplayToMemo(QStringLiteral("*  SPAN CAL Cause:   Dock's Cal Due Interval Exceeded"));
        break;
    default: DisplayToMemo(QStringLiteral("* Unknown")); break;
    }
    memInProcess->appendPlainText(stars);
}

void TfraDockInfo::VantrelixDock1GotGasReading(QObject *, qint16 GasReading)
{
    const QString gas = GasCodeToName(InstrSensorCode);
    QString reading;
    // The hidden work is done by the edit field: ShowGasValue formats the raw number for this
    // sensor into edtDum, and the next line takes the text from there, replacing whatever the
    // output argument received.
    ShowGasValue(edtDum, GasReading, InstrSensorCode, reading, false);
    reading = edtDum->text();
    // Readings look alike in all phases, so the last accepted dock state decides what this one
    // means for the labels.
    switch (LastDockState) {
    case TDockState::Cmd_CheckZero:
        // Emptying the hint also empties the tooltip, so later states that keep the current
        // visibility leave it hidden until a bump reading shows it again.
        SetLabelHint(lblGasReadingStatus, QString(), false);
        SetLabelColour(lblSensorReadings, kNavy);
        // Shows the gas name without a value. The early return below keeps it that way for zero
        // check readings.
        lblSensorReadings->setText(gas + QStringLiteral(": "));
        break;
    case TDockState::Cmd_WaitForGas:
        SetLabelColour(lblGasReadingStatus, DisplayColour::Black);
        lblGasReadingStatus->setText(QStringLiteral("Bumping..."));
        break;
    case TDockState::Cmd_Bumping:
        SetLabelColour(lblGasReadingStatus, DisplayColour::Green);
        // A reading during the bump is shown as passed for the time being; if the dock goes on to
        // Cmd_Span, the state handler overwrites this with "Span Needed".
        lblGasReadingStatus->setText(QStringLiteral("Bump Passed"));
        SetLabelHint(lblGasReadingStatus, QStringLiteral("Bump Passed"), true);
        SetLabelColour(lblSensorReadings, DisplayColour::Black);
        // Overwritten by each reading of the bump, so when the purge starts it holds the last one,
        // which is then shown in brackets.
        LastBumpReadingText = reading;
        break;
    default: break;
    }
    // The group box appears even when the option for showing readings is off, because the status
    // label is updated in either case.
    gbGasReadings->show();
    if (!OptionIsTrue(&TGlobalOptions::DisplayGasReadings) || LastDockState == TDockState::Cmd_Stb ||
        LastDockState == TDockState::Cmd_CheckZero)
        return;
    // During the purge the earlier value stays visible beside the falling one: with a last bump
    // reading of 48 and a present reading of 2, the label shows the gas name followed by "(48):
    // 2".
    if (LastDockState == TDockState::Cmd_Purge) {
        SetLabelHint(lblSensorReadings, QStringLiteral("(x.x) = Last Gas Reading during Cal or Bump"), true);
        lblSensorReadings->setText(gas + '(' + LastBumpReadingText + QStringLiteral("): ") + reading);
    } else {
        SetLabelHint(lblSensorReadings, QString(), false);
        lblSensorReadings->setText(gas + QStringLiteral(": ") + reading);
    }
    // Each displayed reading swaps navy and maroon, so a new reading is noticeable even if its
    // value is the same. The zero check starts with navy, giving maroon, navy, maroon on the next
    // three. Black, set during the bump, matches neither and stays black through the purge until
    // navy is set again.
    const QColor colour = LabelColour(lblSensorReadings);
    if (colour == kMaroon)
        SetLabelColour(lblSensorReadings, kNavy);
    else if (colour == kNavy)
        SetLabelColour(lblSensorReadings, kMaroon);
}

void TfraDockInfo::VantrelixDock1EmailDelivered(QObject *, bool Sucessul)
{
    // Read when the delivery is reported, so the line names the recipient configured at that
    // moment. Both values are filled in by one arg call, so a percent sign in the recipient is not
    // taken for a placeholder.
    const QString recipient = CurrentOptions().EmailRecipient;
    DisplayToMemo((Sucessul ? QStringLiteral("Email Notification Sent to: %1 at %2")
                            : QStringLiteral("FAILED: Email Notification Sent to: %1 at %2"))
                      .arg(recipient, NowText()));
}

void TfraDockInfo::VantrelixDock1AudioTest(QObject *, int LowAudioDB, int PeakAudioDB)
{
    // The levels are just stored; the audio test neither logs nor moves the session from here.
    AudioTestPeak = PeakAudioDB;
    AudioTestMin = LowAudioDB;
}

// ---- Instrument events ----

void TfraDockInfo::Solvane1IsOnline(QObject *, bool Status)
{
    OutstandingRequest = irNone; // the link came or went: no reply of before is taken
    // There are three cases: the link came up, it broke while the instrument counted as online, or
    // it went down when the instrument was already offline. Unlike the dock handlers above, this
    // one is not confined to live mode.
    if (Status) {
        CanShutDown = false;
        IdleWorkDone = false;
        // A memory download keeps the test result it already has, because a reconnection during
        // the download does not begin a new test.
        if (!MemoryDownloadActive)
            TestCompletedOK = false;
        ConnectionReported();
        SetSessionState(SV_CONNECTED);
        // From here on VantrelixDock1DeviceInRange ignores late reports of this instrument unless
        // the session is idle, and a loss of the link counts as a break.
        InstrumentOnline = true;
        ArmSessionTick();
    } else if (InstrumentOnline) {
        // The link broke during a session.
        InstrumentOnline = false;
        ChangeSessionLight(TSessionLight::Processing, [](TLedIndicator *led) { led->setOn(false); });
        // With calibration skipped, losing the link is the normal end of the docking, so it is
        // shown as a success and not as an abort.
        if (!OptionIsTrue(&TGlobalOptions::SkipCal)) {
            const QString text = QStringLiteral("Testing Aborted - Infrared Connection Broken!!!");
            SessionFault(text);
            // After a PIN fault the abort line is left out of the log, though the fault itself is
            // still raised.
            if (!PinFault)
                DisplayToMemo(text);
            if (!VantrelixDock1->USBDevice() && LiveMode) {
                tmr_NetworkActivity->start();
                SetSessionState(SV_DISCONNECTED);
                ArmSessionTick();
            }
        } else {
            ChangeSessionLight(TSessionLight::CalComplete, [](TLedIndicator *led) { SetLedOk(led); });
            DisplayToMemo(QStringLiteral("Skip Cal Functions Completed"));
        }
        if (MemoryDownloadActive &&
            (SessionState == SV_DOWNLOADEVENTLOGGER || SessionState == SV_DOWNLOADSESSIONDATA)) {
            // The activity time is renewed along with the prompt, so the wait for the instrument
            // to be put back is measured from now. Both display texts are padded to 16 characters.
            LastActivityTick = SystemTickCount();
            VantrelixDock1->SetLCDText(0, QStringLiteral("  Remove Instr  "));
            VantrelixDock1->SetLCDText(1, QStringLiteral("  And Replace   "));
        }
        CanShutDown = true;
    } else {
        // Reached, for example, after Cmd_Disc has already cleared InstrumentOnline; no fault is
        // raised.
        SetSessionState(SV_DISCONNECTED);
        ArmSessionTick();
    }
    ChangeSessionLight(TSessionLight::Connected, [](TLedIndicator *led) { led->setOn(false); });
}

void TfraDockInfo::Solvane1GotUnitEE(QObject *, const QByteArray &)
{
    // A reply counts only if it answers the request that is outstanding. A late or repeated one is
    // dropped here, before it can push the session to a wrong state.
    if (!TakeInstrumentReply(irReadUnit))
        return;
    // Lets the later disconnect start the database job, because there is now an instrument of this
    // docking to write about.
    UnitImageRead = true;
    SetSessionState(SV_GETUNIT);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1GotSensorEE(QObject *, const QByteArray &)
{
    // Guards the step as for the unit image: a sensor reply nobody is waiting for must not move
    // the state.
    if (!TakeInstrumentReply(irReadSensor))
        return;
    SetSessionState(SV_GETSENSOR);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1GotAlmParms(QObject *, const QByteArray &)
{
    if (!TakeInstrumentReply(irReadAlarm))
        return;
    // Only the log output depends on the kind of run; the session moves on in either case.
    if (ShopOrQcRun()) {
        const QByteArray &parms = Solvane1->AlarmParmData;
        // Reads two bytes, low byte first: 0x2C followed by 0x01 gives 300. The casts keep bytes
        // of 0x80 and above from turning negative, and a word that does not fit in the data gives
        // 0, so a short block never causes a read past its end.
        const auto word = [&parms](int at) {
            return at + 1 < parms.size() ? int(std::uint8_t(parms[at]) | (std::uint8_t(parms[at + 1]) << 8)) : 0;
        };
        const QString stars(33, QLatin1Char('*'));
        memInProcess->appendPlainText(stars);
        // The offsets are in bytes and two apart, so these four lines need 8 bytes; the log order
        // differs from the order in the data.
        DisplayToMemo(QStringLiteral("Custom Alarm  = ") + QString::number(word(2)));
        DisplayToMemo(QStringLiteral("Custom Alarm Latch Byte = ") + QString::number(word(0)));
        DisplayToMemo(QStringLiteral("Warning Alarm Latch Duration = ") + QString::number(word(4)));
        DisplayToMemo(QStringLiteral("Danger Alarm Latch Duration = ") + QString::number(word(6)));
        memInProcess->appendPlainText(stars);
    }
    SetSessionState(SV_GotAlmParms);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1ErrorRcvAlmParm(QObject *)
{
    // A refused alarm-parameter read is asked again while the link is up, as the other reads are.
    if (!QelLink1->Connected() || OutstandingRequest != irReadAlarm)
        return;
    // Counts the repeat as activity. This handler keeps no count of its attempts, unlike the
    // settings writes below.
    LastActivityTick = SystemTickCount();
    InstrumentRequest(irReadAlarm);
}

void TfraDockInfo::Solvane1TimeOut(QObject *)
{
    // The retry is made by starting the timer of the download phase in progress. When no download
    // phase claims the timeout, it goes to QCRequestTimedOut.
    DisplayToMemo(QStringLiteral("Solvane Command Timeout - Retrying"));
    if (SessionState == SV_DOWNLOADEVENTLOGGER)
        tmr_EventsProcessing->start();
    else if (SessionState == SV_DOWNLOADSESSIONDATA)
        tmr_SessionProcessing->start();
    // The record step has already moved the state on while its requests are out.
    else if (SessionState == SV_DOWNLOADDLRECORDDATA || RecordRequestOutstanding())
        tmr_DLRecsProcessing2->start();
    else
        QCRequestTimedOut();
    DownloadStatus = 1;
}

void TfraDockInfo::Solvane1ErrorReadingEE(QObject *, TEEType EEType)
{
    // The read that failed is asked again (the state may already belong to a later request).
    const TInstrumentRequest read = EEType == eeUnit ? irReadUnit : irReadSensor;
    // An error for a read that is no longer the outstanding one is ignored, so it cannot repeat an
    // old request in the middle of a newer step.
    if (!QelLink1->Connected() || OutstandingRequest != read)
        return;
    InstrumentRequest(read);
    LastActivityTick = SystemTickCount();
}

void TfraDockInfo::Solvane1ErrorWritingEE(QObject *, TEEType)
{
    if (!QelLink1->Connected() || (OutstandingRequest != irWriteUnit && OutstandingRequest != irWriteSensor))
        return;
    // The event's own type is not used: the outstanding request already tells which of the two
    // writes to repeat. An alarm write is not repeated here, as the test above lets just the unit
    // and sensor writes through.
    InstrumentRequest(OutstandingRequest);
    LastActivityTick = SystemTickCount();
}

// The three settings writes share one pattern: success moves on; the first failure writes once
// more (its reply comes back here, so the write is not sent twice); the second finishes the test.
namespace {
struct TWriteReply {
    const char *SuccessLog; // null: no line
    const char *FailureText;
    // State entered on success; in the unit and sensor rows it is the one that sends the next
    // block.
    TSvSessionState Next;
    // State to return to for the second attempt, the sending state of this same block.
    TSvSessionState Again;
    // The request a reply must match, and the one that is issued again after a first failure.
    TfraDockInfo::TInstrumentRequest Request;
};
} // namespace

static void HandleWriteReply(TfraDockInfo &Page, const TWriteReply &Row, int Error)
{
    // Comes before any other step, so an unexpected reply neither logs a line nor uses up the
    // retry.
    if (!Page.TakeInstrumentReply(Row.Request))
        return;
    if (Error == 0) {
        if (Row.SuccessLog)
            Page.DisplayToMemo(QString::fromLatin1(Row.SuccessLog));
        // Each settings block gets its own retry; without this, a failure in the unit write would
        // count against the sensor write.
        Page.RetryCount = 0;
        Page.SetSessionState(Row.Next);
        Page.ArmSessionTick();
        return;
    }
    Page.DisplayToMemo(QString::fromLatin1(Row.FailureText));
    ++Page.RetryCount;
    // Starting from 0, the first failure makes the count 1, which is not above 1, so the write is
    // repeated. A second failure makes it 2 and ends the test, with the 2 appended to the log
    // line.
    if (Page.RetryCount > 1) {
        // The general completed state, not the OK one, so giving up is not passed on as a success.
        Page.SetSessionState(SV_TESTCALCOMPLETED);
        Page.DisplayToMemo(QStringLiteral("*** Error: Retry Attempt Exceeded****") + QString::number(Page.RetryCount));
        Page.ArmSessionTick();
        return;
    }
    Page.DisplayToMemo(QStringLiteral("Retry Attempt ") + QString::number(Page.RetryCount));
    Page.LastActivityTick = SystemTickCount();
    // The state is put back before the request goes out, so it already fits when the reply
    // arrives. No tick is armed here, since the reply drives the next step.
    Page.SetSessionState(Row.Again);
    Page.InstrumentRequest(Row.Request);
}

void TfraDockInfo::Solvane1SentUnitEE(QObject *, int Error)
{
    // First link of the chain: a successful unit write leads to SV_SENDSENSOR, a successful sensor
    // write to SV_SendAlmParms, and a successful alarm write to SV_SentAlmParms. Changing a Next
    // value here reorders or skips a block.
    HandleWriteReply(*this, {"UNIT Eeprom Updated", "UNIT Eeprom Update FAILED", SV_SENDSENSOR, SV_SENDUNIT, TfraDockInfo::irWriteUnit}, Error);
}

void TfraDockInfo::Solvane1SentSensorEE(QObject *, int Error)
{
    HandleWriteReply(*this, {"SENSOR Eeprom Updated", "SENSOR Eeprom Update FAILED", SV_SendAlmParms, SV_SENDSENSOR, TfraDockInfo::irWriteSensor},
                     Error);
}

void TfraDockInfo::Solvane1SentAlmParms(QObject *, int Error)
{
    // The null success text means a successful alarm write advances the session without a log
    // line.
    HandleWriteReply(*this,
                     {nullptr, "ERROR: Updating Custom Alarm Parameters!", SV_SentAlmParms, SV_SendAlmParms, TfraDockInfo::irWriteAlarm},
                     Error);
}

// Display only: the clock reading changes no session state and arms no tick.
void TfraDockInfo::Solvane1GotRTC(QObject *, const QDateTime &ClockData) { ShowInstrumentClock(ClockData); }

void TfraDockInfo::Solvane1SentRTC(QObject *, int)
{
    // The status value is not looked at. Success and failure of the clock update both lead to this
    // state, so a clock that cannot be set does not hold up the rest of the session.
    SetSessionState(SV_CREATEKANDRELFILE);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1ErrorWritingRTC(QObject *)
{
    // The log line is all that sets this apart from a successful clock update; no fault is raised
    // and no retry is made.
    DisplayToMemo(QStringLiteral("*** Error Updating Instrument Clock ***"));
    SetSessionState(SV_CREATEKANDRELFILE);
    ArmSessionTick();
}
