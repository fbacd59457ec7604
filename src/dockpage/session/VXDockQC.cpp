// QC run mode: purges, counts, alarm time and the gas check, and the QC file.

#include "VXDock.h"

#include "Clock.h"
#include "DisplayRoutines.h"
#include "GlobalOptions.h"
#include "QcRules.h"
#include "RunModes.h"
#include "Solvane.h"
#include "VantrelixDock.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <cmath>

namespace {

// The padding is part of each text: QCFail stores these strings unchanged, kFailed with 16
// characters and kBumpFailed2 with 17, so the two are not the same value.
const QString kFailed = QStringLiteral("   Failed!!!!   ");
const QString kPurgeFailed = QStringLiteral("   QC Purge     ");
const QString kBumpFailed = QStringLiteral("  QC Bump Test   ");
const QString kBumpFailed2 = QStringLiteral("   Failed!!!!    ");

// Reads the option at the moment of the call. The tick steps keep the result in QCPurgeTimeUsed or
// QCGasTimeUsed, so elapsed times are worked out from the length the phase really started with.
int OptionSeconds(int TGlobalOptions::*Option) { return CurrentOptions().*Option; }

// One row for each counts request: Source goes to ReadCounts and later selects the member that
// takes the reply, and Next is the state entered once that reply is in.
struct TCountsStep {
    TSvSessionState State;
    int Source;
    const char *Action;
    const char *Lcd;
    const char *Reply;
    // Word put into the error line when no counts came back, such as "before QC Battery Counts
    // Returned".
    const char *Missing;
    TSvSessionState Next;
};

// The rows chain through Next: sensor, battery, temperature, then the alarm time. A new row also
// needs its state in the case labels of Testing_QCStep and QCRequestTimedOut, and a member in
// Solvane1GotCounts.
const TCountsStep kCountsSteps[] = {
    {SV_QCGETRAC1, 1, "Getting Sensor Counts", " Sensor Counts  ", "Sensor Counts = ", "Sensor", SV_QCGETRAC2},
    {SV_QCGETRAC2, 2, "Getting Battery Counts", " Battery Counts ", "Battery Counts = ", "Battery", SV_QCGETRAC4},
    {SV_QCGETRAC4, 4, "Getting Temperature Counts", "  Temp Counts  ", "Temperature Counts = ", "Temperature",
     SV_QCGetAlmTime},
};

const TCountsStep *CountsStep(TSvSessionState State)
{
    for (const TCountsStep &step : kCountsSteps)
        if (step.State == State)
            return &step;
    // Null tells the reply handlers that the session is not in a counts state, and they then drop
    // the reply.
    return nullptr;
}

} // namespace

// ---- Helpers ----

int TfraDockInfo::QCSecondsLeft(const QDeadlineTimer &Deadline)
{
    // The deadlines are set through Clock::ms, so the real time left is divided by the clock scale
    // to get back to seconds of the run.
    const qint64 realMs = Deadline.remainingTime();
    if (realMs <= 0)
        return 0;
    // Rounded to the nearest second: at scale 1, 12400 ms gives 12 and 12600 ms gives 13. With 400
    // ms left it is already 0, so the phases test hasExpired() and not a zero here.
    return int(std::lround(double(realMs) / Clock::scale() / 1000.0));
}

// Sets the whole look in one go. Without colour and bold the sheet is empty, which takes an
// earlier colour off again.
void TfraDockInfo::QCStatusLook(const QString &Colour, bool Raised, bool Bold)
{
    // Green and bold give "QStatusBar { background-color: green; font-weight: bold; }".
    QString sheet;
    if (!Colour.isEmpty() || Bold)
        sheet = QStringLiteral("QStatusBar { %1%2}")
                    .arg(Colour.isEmpty() ? QString() : QStringLiteral("background-color: %1; ").arg(Colour),
                         Bold ? QStringLiteral("font-weight: bold; ") : QString());
    stbAction->setStyleSheet(sheet);
    stbActionPanels[0]->setFrameShadow(Raised ? QFrame::Raised : QFrame::Sunken);
}

// The frame shadow of the first panel is the only memory of the blink: raised turns to sunken
// without colour, sunken turns to raised with the colour. Setting the shadow elsewhere therefore
// shifts the next flip.
void TfraDockInfo::QCFlipStatusBar(const QString &Colour)
{
    if (stbActionPanels[0]->frameShadow() == QFrame::Raised)
        QCStatusLook(QString(), false, true);
    else
        QCStatusLook(Colour, true, true);
}

QString TfraDockInfo::QCGasText(int Value) const
{
    // Only the text is wanted, formatted for the sensor under test; ShowGasValue hands it back
    // through this variable.
    QString text;
    ShowGasValue(nullptr, Value, TestedSensorCode, text, true);
    return text;
}

// Only records the failure. The caller still has to choose the next state and arm the tick,
// because a failed purge goes straight to SV_FINALIZE while the other failures go through fresh
// air first.
void TfraDockInfo::QCFail(const QString &Text1, const QString &Text2)
{
    QCFailed = true;
    QCFailText1 = Text1;
    QCFailText2 = Text2;
}

// The answer arrives in Solvane1GotGasReading or Solvane1ErrorReadingGas, and those handlers ask
// for the next reading. Once started, the purge and gas phases run on this chain and not on
// session ticks.
void TfraDockInfo::QCRequestReading()
{
    LastActivityTick = SystemTickCount();
    Solvane1->ReadGasReading();
}

void TfraDockInfo::QCRequestReadingLater()
{
    // Queued: a link that is down reports the error at once, and a retry sent from inside that
    // report would nest one report in the next.
    const std::uint64_t changes = SessionStateChanges;
    const TSvSessionState state = SessionState;
    // With the page as context object, Qt drops the call if the page is destroyed first; a session
    // that has moved on by then drops the retry.
    QTimer::singleShot(0, this, [this, changes, state] {
        if (!SessionMovedOn(changes, state))
            QCRequestReading();
    });
}

// ---- Tick steps ----

void TfraDockInfo::Testing_QCStep()
{
    // Becomes null if the page is destroyed while a dock command waits. It has to be tested before
    // SessionMovedOn, which is a member of the page.
    const QPointer<TfraDockInfo> alive(this);
    // State and change count are taken before the first dock command, so that each later check
    // compares against the moment this step began.
    const TSvSessionState state = SessionState;
    const std::uint64_t changes = SessionStateChanges;
    // A dock command waits for its reply while messages run; an event may have moved the session on.
    const auto movedOn = [&] { return !alive || SessionMovedOn(changes, state); };

    // The usual road is purge, three counts, alarm time, gas, fresh air, SV_FINALIZE. Each case
    // starts one piece of work, and an instrument event or a timer then sets the next state and
    // arms the tick.
    switch (state) {
    case SV_STARTQCMODE: {
        // A new run shows only its own failure texts (a failed alarm-time read sets none).
        QCFailText1.clear();
        QCFailText2.clear();
        ShowDockLCD(QStringLiteral(" QC Fresh Air   "), QStringLiteral("     Purge      "));
        if (movedOn())
            return;
        LastActivityTick = SystemTickCount();
        // The second argument is 0 for the purge and the fresh-air phase and 1 for the gas phase.
        VantrelixDock1->SetPumpStatus(100, 0);
        if (movedOn())
            return;
        QCPurgeTimeUsed =
            QCOxygen() ? OptionSeconds(&TGlobalOptions::QCO2PurgeTime) : OptionSeconds(&TGlobalOptions::QCPurgeTime);
        // Set only after the dock commands have returned, so the time spent waiting for the dock
        // does not eat into the purge.
        QCPurgeDeadline = QDeadlineTimer(Clock::ms(QCPurgeTimeUsed * 1000), Qt::PreciseTimer);
        // Starting raised makes the first reading flip the bar to its plain bold look; the colour
        // comes with the second.
        stbActionPanels[0]->setFrameShadow(QFrame::Raised);
        QCPurgeSeconds = 0;
        QCRequestReading();
        return;
    }
    case SV_QCGETRAC1:
    case SV_QCGETRAC2:
    case SV_QCGETRAC4: {
        // Dereferenced without a test because each of the three states above has its row in
        // kCountsSteps.
        const TCountsStep &step = *CountsStep(state);
        const QString action = QString::fromLatin1(step.Action);
        SetLastAction(action);
        DisplayToMemo(action);
        ShowDockLCD(QStringLiteral("    Getting     "), QString::fromLatin1(step.Lcd));
        if (movedOn())
            return;
        LastActivityTick = SystemTickCount();
        Solvane1->ReadCounts(step.Source);
        return;
    }
    case SV_QCGetAlmTime:
        // Cleared before the branch, so an instrument that is not asked goes into the snapshot
        // with 0 and not with the value of an earlier run.
        QCTimeInAlarm = 0;
        // Only type 10 of the new generation is asked. For the others the gas phase follows at
        // once, with no reply to wait for.
        if (InstrType == 10 && Solvane1->IsNewGeneration) {
            DisplayToMemo(QStringLiteral("Getting MRK Time in Alarm"));
            ShowDockLCD(QStringLiteral("    Getting     "), QStringLiteral("  Alarm Time   "));
            if (movedOn())
                return;
            LastActivityTick = SystemTickCount();
            Solvane1->ReadEE(9);
        } else {
            SetSessionState(SV_QCMODEPUMPGAS);
            ArmSessionTick();
        }
        return;
    // A state of its own between reply and gas phase: Solvane1GotAlmTime accepts a value only in
    // SV_QCGetAlmTime, so a repeated reply is ignored from here on.
    case SV_QCGotAlmTime:
        SetSessionState(SV_QCMODEPUMPGAS);
        ArmSessionTick();
        return;
    case SV_QCMODEPUMPGAS:
        DisplayToMemo(QStringLiteral("Pumping Gas"));
        LastActivityTick = SystemTickCount();
        VantrelixDock1->SetPumpStatus(100, 1);
        if (movedOn())
            return;
        QCGasTimeUsed =
            QCOxygen() ? OptionSeconds(&TGlobalOptions::QCO2GasTime) : OptionSeconds(&TGlobalOptions::QCGasTime);
        QCPhaseDeadline = QDeadlineTimer(Clock::ms(QCGasTimeUsed * 1000), Qt::PreciseTimer);
        stbActionPanels[0]->setFrameShadow(QFrame::Raised);
        // One counter serves both reading errors and out-of-band retries, and it is reset only
        // here. Errors early in the gas phase therefore leave fewer retries at its end.
        QCRetryCount = 0;
        // Gives the gas one second before the first reading; the handler stops the timer, so it
        // fires once for each gas phase.
        tmr_PumpingGas->start(Clock::ms(1000));
        return;
    case SV_PUMPFRESHAIR: {
        SetLastAction(QStringLiteral("Pumping Fresh Air"));
        DisplayToMemo(QStringLiteral("Pumping Fresh Air"));
        LastActivityTick = SystemTickCount();
        VantrelixDock1->SetPumpStatus(100, 0);
        if (movedOn())
            return;
        const int seconds = QCOxygen() ? QcRules::O2FreshAirSeconds : QcRules::FreshAirSeconds;
        QCPhaseDeadline = QDeadlineTimer(Clock::ms(seconds * 1000), Qt::PreciseTimer);
        // Must come before the timer's first tick, whose handler stops the timer in any other
        // state.
        SetSessionState(SV_PUMPINGFRESHAIR);
        tmr_PumpFreshAir->start(Clock::ms(1000));
        return;
    }
    case SV_PUMPINGFRESHAIR:
    default:
        // The fresh-air timer runs this phase.
        return;
    }
}

// ---- Timers ----

void TfraDockInfo::tmr_PumpingGasTimer()
{
    // Unbound while it runs: a tick that falls due during the dock's replies is not handled twice.
    disconnect(tmr_PumpingGas, &QTimer::timeout, this, &TfraDockInfo::tmr_PumpingGasTimer);
    const QPointer<TfraDockInfo> alive(this);
    const std::uint64_t changes = SessionStateChanges;
    tmr_PumpingGas->stop();
    // If the session left the gas phase during that second, no reading is requested and the timer
    // stays stopped.
    if (SessionState == SV_QCMODEPUMPGAS) {
        QCFlipStatusBar(QStringLiteral("green"));
        const int left = QCSecondsLeft(QCPhaseDeadline);
        SetStatusPanel(0, QStringLiteral("Pumping Gas:  %1 sec(s) remaining...").arg(left));
        ShowDockLCD(QStringLiteral("  Pumping Gas   "), QStringLiteral("      %1 sec(s)").arg(left));
        if (alive && !SessionMovedOn(changes, SV_QCMODEPUMPGAS)) {
            // 0 stands for "not reached yet" in both times, so they are cleared before the first
            // reading of the phase can set them.
            QCT90Seconds = 0;
            QCO2AlarmSeconds = 0;
            QCRequestReading();
        }
    }
    // Bound again only now, after the last call that may run messages, and only if the page still
    // exists.
    if (alive)
        connect(tmr_PumpingGas, &QTimer::timeout, this, &TfraDockInfo::tmr_PumpingGasTimer);
}

// Unlike the gas timer this one keeps ticking, once a second, to show the countdown until the
// deadline ends the phase.
void TfraDockInfo::tmr_PumpFreshAirTimer()
{
    disconnect(tmr_PumpFreshAir, &QTimer::timeout, this, &TfraDockInfo::tmr_PumpFreshAirTimer);
    const QPointer<TfraDockInfo> alive(this);
    const std::uint64_t changes = SessionStateChanges;
    if (SessionState != SV_PUMPINGFRESHAIR) {
        // The instrument left or the session moved on: the phase is over.
        tmr_PumpFreshAir->stop();
    } else {
        const int left = QCSecondsLeft(QCPhaseDeadline);
        SetStatusPanel(0, QStringLiteral("Pumping Fresh Air:  %1 sec(s) remaining...").arg(left));
        ShowDockLCD(QStringLiteral("  Fresh Air  "), QStringLiteral("       %1 sec(s)").arg(left));
        // The rounded seconds can show 0 up to half a second early, so the deadline itself decides
        // the end.
        if (alive && !SessionMovedOn(changes, SV_PUMPINGFRESHAIR) && QCPhaseDeadline.hasExpired()) {
            tmr_PumpFreshAir->stop();
            SetSessionState(SV_FINALIZE);
            ArmSessionTick();
        }
    }
    if (alive)
        connect(tmr_PumpFreshAir, &QTimer::timeout, this, &TfraDockInfo::tmr_PumpFreshAirTimer);
}

// ---- Instrument events ----

void TfraDockInfo::Solvane1GotGasReading(QObject *, int Value)
{
    // The state decides what a reading means; one that arrives in any other state is dropped.
    if (SessionState == SV_STARTQCMODE)
        QCPurgeReading(Value);
    else if (SessionState == SV_QCMODEPUMPGAS)
        QCGasPhaseReading(Value);
}

void TfraDockInfo::QCPurgeReading(int Reading)
{
    QCFlipStatusBar(QStringLiteral("green"));
    const int goal = QcRules::PurgeGoal(QCOxygen(), VantrelixDock1->TestRecord.GasValue);
    const int left = QCSecondsLeft(QCPurgeDeadline);
    SetStatusPanel(0, QStringLiteral("Gas Reading: %1 (Goal: %2) %3 sec(s)")
                          .arg(QCGasText(Reading), QCGasText(goal))
                          .arg(left));
    // Checked before the goal, so a reading that comes in after the deadline fails the purge even
    // if it would meet the goal.
    if (QCPurgeDeadline.hasExpired()) {
        DisplayToMemo(QStringLiteral("ERROR:  Gas Reading (%1) Never met acceptable limit (%2)")
                          .arg(QCGasText(Reading), QCGasText(goal)));
        QCFail(kPurgeFailed, kFailed);
        SetSessionState(SV_FINALIZE);
        ArmSessionTick();
        return;
    }
    if (!QcRules::PurgeGoalMet(QCOxygen(), Reading, goal)) {
        // The next request goes out as soon as a reading falls short, so the instrument's own
        // answering speed sets the pace.
        QCRequestReading();
        return;
    }
    // Elapsed time from the length used: a 60 second purge with 48 seconds left took 12.
    QCPurgeSeconds = QCPurgeTimeUsed - left;
    DisplayToMemo(QStringLiteral("QC Gas Reading: %1 (Goal: %2)").arg(QCGasText(Reading), QCGasText(goal)));
    DisplayToMemo(QStringLiteral("QC Purge Time: %1 sec(s)").arg(QCPurgeSeconds));
    SetSessionState(SV_QCGETRAC1);
    ArmSessionTick();
}

void TfraDockInfo::QCGasPhaseReading(int Reading)
{
    const QPointer<TfraDockInfo> alive(this);
    const std::uint64_t changes = SessionStateChanges;
    // Taken before the display command, so waiting for the dock does not lengthen the times worked
    // out below.
    const int left = QCSecondsLeft(QCPhaseDeadline);
    ShowDockLCD(QStringLiteral("  Pumping Gas   "), QStringLiteral("      %1 sec(s)").arg(left));
    if (!alive || SessionMovedOn(changes, SV_QCMODEPUMPGAS))
        return;
    QCFlipStatusBar(QStringLiteral("red"));
    // Overwritten by each reading; the value left at the end is the judged one, which
    // TakeQcSnapshot copies.
    QCLastGasReading = Reading;
    const QcRules::TGasBand band =
        QcRules::GasBand(TestedSensorCode, VantrelixDock1->TestRecord.GasValue, GetDockCalGasCont(0));
    SetStatusPanel(0, QStringLiteral("%1 (Goal: %2 / %3) %4 sec(s)")
                          .arg(QCGasText(Reading), QCGasText(band.Max()), QCGasText(band.Min()))
                          .arg(left));
    // Oxygen has to fall to the upper edge of the band, other gases have to rise to the lower
    // edge. Only the first crossing counts: with 60 seconds of gas and 35 left it is 25. In a
    // retry after the deadline nothing is left, so a first crossing there gives the full 60.
    if (QCOxygen()) {
        if (QCT90Seconds == 0 && Reading <= band.Max())
            QCT90Seconds = QCGasTimeUsed - left;
        if (QCO2AlarmSeconds == 0 && Reading <= QcRules::O2AlarmReading)
            QCO2AlarmSeconds = QCGasTimeUsed - left;
    } else if (QCT90Seconds == 0 && Reading >= band.Min()) {
        QCT90Seconds = QCGasTimeUsed - left;
    }
    // No verdict before the full gas time is over, even when the reading is already inside the
    // band.
    if (!QCPhaseDeadline.hasExpired()) {
        QCRequestReading();
        return;
    }
    const QString range =
        QStringLiteral("QC Bump Range - Max: %1 Min:%2").arg(QCGasText(band.Max()), QCGasText(band.Min()));
    if (band.Contains(Reading)) {
        DisplayToMemo(range);
        DisplayToMemo(QStringLiteral("QC Bump Test Reading: %1 (PASSED)").arg(QCGasText(Reading)));
        DisplayToMemo(QStringLiteral("QC T90: %1 sec(s)").arg(QCT90Seconds));
        if (ShopOrQcRun() && QCOxygen())
            DisplayToMemo(QStringLiteral("QC Time to 19.5%: %1 sec(s)").arg(QCO2AlarmSeconds));
    } else if (QCRetryCount < QcRules::MaxBandRetries) {
        ++QCRetryCount;
        SetStatusPanel(0, QStringLiteral("Getting Gas Reading (Retry: %1)").arg(QCRetryCount));
        // The deadline stays expired, so the next reading is judged as soon as it arrives.
        QCRequestReading();
        return;
    } else {
        DisplayToMemo(QStringLiteral("QC Bump Test Reading: %1 (FAILED)!!!").arg(QCGasText(Reading)));
        DisplayToMemo(range);
        QCFail(kBumpFailed, kBumpFailed2);
    }
    // Passed or failed, the bar loses its blink look and the instrument gets fresh air.
    QCStatusLook(QString(), false, false);
    SetSessionState(SV_PUMPFRESHAIR);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1ErrorReadingGas(QObject *)
{
    SetStatusPanel(0, QStringLiteral("ERROR: Getting Gas Reading - Retrying..."));
    if (SessionState == SV_STARTQCMODE) {
        // In the purge, errors are not counted: retries go on until the deadline ends them.
        if (QCPurgeDeadline.hasExpired()) {
            DisplayToMemo(QStringLiteral("ERROR: Timeout Reached before Gas Reading Returned!!!!!!!!!"));
            QCFail(kPurgeFailed, kFailed);
            SetSessionState(SV_FINALIZE);
            ArmSessionTick();
            return;
        }
        QCRequestReadingLater();
    } else if (SessionState == SV_QCMODEPUMPGAS) {
        // In the gas phase the counter is the limit, not the deadline. Good readings in between do
        // not reset it, so the errors need not follow one another.
        if (QCRetryCount >= QcRules::MaxReadingErrors) {
            DisplayToMemo(QStringLiteral("ERROR: QC Bump Test Reading Timeout Reached - Test FAILED!!!"));
            QCFail(kBumpFailed, kBumpFailed2);
            QCStatusLook(QString(), false, false);
            SetSessionState(SV_PUMPFRESHAIR);
            ArmSessionTick();
            return;
        }
        ++QCRetryCount;
        QCRequestReadingLater();
    }
}

void TfraDockInfo::Solvane1GotCounts(QObject *, int Value)
{
    const TCountsStep *step = CountsStep(SessionState);
    if (!step)
        return;
    // Source 1 is the sensor and 2 the battery; the remaining row, with source 4, falls through to
    // the temperature.
    int &target = step->Source == 1 ? QCSensorCounts : step->Source == 2 ? QCBatteryCounts : QCTemperatureCounts;
    target = Value;
    DisplayToMemo(QString::fromLatin1(step->Reply) + QString::number(Value));
    SetSessionState(step->Next);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1ErrorReadingCounts(QObject *)
{
    const TCountsStep *step = CountsStep(SessionState);
    if (!step)
        return;
    SetStatusPanel(0, QStringLiteral("ERROR: Getting QC Counts"));
    DisplayToMemo(QStringLiteral("ERROR: Timeout Reached before QC %1 Counts Returned!!!!!!!!!")
                      .arg(QString::fromLatin1(step->Missing)));
    // One missing count fails the run, and the counts after it are not requested any more.
    QCFail(QStringLiteral("  Get Counts "), kFailed);
    // The gas phase is skipped.
    SetSessionState(SV_PUMPFRESHAIR);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1GotAlmTime(QObject *, quint32 AlmTime)
{
    if (SessionState != SV_QCGetAlmTime)
        return;
    QCTimeInAlarm = int(AlmTime);
    DisplayToMemo(QStringLiteral("Time in Alarm (secs) = %1").arg(AlmTime));
    SetSessionState(SV_QCGotAlmTime);
    ArmSessionTick();
}

void TfraDockInfo::Solvane1ErrorRcvAlmTime(QObject *)
{
    if (SessionState != SV_QCGetAlmTime)
        return;
    DisplayToMemo(QStringLiteral("ERROR: Getting MRK Time in Alarm!!!!!!!!!"));
    // Set directly and not through QCFail, so both failure texts stay empty as the run's start
    // left them.
    QCFailed = true;
    SetSessionState(SV_PUMPFRESHAIR);
    ArmSessionTick();
}

// Calls the same handlers as a refused request, so retry limits and failure texts are identical.
// States without an open instrument request do nothing.
void TfraDockInfo::QCRequestTimedOut()
{
    // The instrument never answered: the same road as a refused request.
    switch (SessionState) {
    case SV_STARTQCMODE:
    case SV_QCMODEPUMPGAS: Solvane1ErrorReadingGas(Solvane1); break;
    case SV_QCGETRAC1:
    case SV_QCGETRAC2:
    case SV_QCGETRAC4: Solvane1ErrorReadingCounts(Solvane1); break;
    case SV_QCGetAlmTime: Solvane1ErrorRcvAlmTime(Solvane1); break;
    default: break;
    }
}

// ---- The QC file ----

void TfraDockInfo::TakeQcSnapshot(TTestSnapshot &S) const
{
    // Everything UpdateQCFile needs is copied here, so that the file line is built from the
    // snapshot and not from members a later run may change.
    S.QC.LastGasReading = QCLastGasReading;
    S.QC.SensorCounts = QCSensorCounts;
    S.QC.BatteryCounts = QCBatteryCounts;
    S.QC.TemperatureCounts = QCTemperatureCounts;
    S.QC.PurgeSeconds = QCPurgeSeconds;
    S.QC.T90Seconds = QCT90Seconds;
    S.QC.O2AlarmSeconds = QCO2AlarmSeconds;
    S.QC.TimeInAlarm = QCTimeInAlarm;
    S.FlashVariant = Solvane1->FlashVariant;
    S.IsRussian = Solvane1->IsRussian();
    S.GasIndicatorModeMRK = Solvane1->GasIndicatorModeMRK();
    S.QCDir = CurrentOptions().QCDir;
    S.EnhancedDebugging = EnhancedDebuggingFlag;
}

// The parameter hides the member of the same name: the line gets the outcome the caller passed,
// not the page's present one.
bool TfraDockInfo::UpdateQCFile(const TTestSnapshot &S, bool QCFailed)
{
    const QString path = QDir(S.QCDir).filePath(QStringLiteral("SV_QC.txt"));
    QString error;
    if (!QcRules::AppendLine(path, QcRules::LineFields(S, QCFailed).join(QLatin1Char(',')), S.EnhancedDebugging,
                             error)) {
        // The rows are committed; only the file is missing this line.
        SendMessageFromThread(QStringLiteral("ERROR: QC File NOT Updated: %1 (%2)").arg(path, error));
        return false;
    }
    SendMessageFromThread(QStringLiteral("QC File Updated: ") + path);
    return true;
}
