// Instrument memory download and the data-viewer files.

#include "VXDock.h"

#include "Clock.h"
#include "DataViewerFile.h"
#include "DisplayRoutines.h"
#include "GlobalOptions.h"
#include "RunModes.h"
#include "SolvaneImage.h"
#include "VantrelixDock.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace {

// Settings hold their switches as text. The comparison is exact, so "true" or "1" reads as off.
bool IsTrue(const QString &Setting) { return Setting == QLatin1String("True"); }

// A one-shot step timer: true (and switched off) only when it was on.
bool TakeTimer(QTimer *Timer)
{
    // The timer must be a repeating one that is stopped here: a QTimer set to single shot is
    // already inactive when it emits its timeout, and the step would then be skipped. A timeout
    // that arrives after someone stopped the timer is ignored.
    if (!Timer->isActive())
        return false;
    Timer->stop();
    return true;
}

// The session's next state, and the arming of its tick that runs that state's step.
void MoveTo(TfraDockInfo &Page, TSvSessionState State) { Page.SetSessionState(State); }
void Arm(TfraDockInfo &Page) { Page.ArmSessionTick(); }

// Creates a list on first use and leaves an existing one with its lines, so a step can call it
// without losing what an earlier step collected. Needed before each dereference, as the pointers
// may still be null.
void EnsureList(std::unique_ptr<QStringList> &List)
{
    if (!List)
        List = std::make_unique<QStringList>();
}

const QString SessionMismatchWarning = QStringLiteral(
    "*** Warning: Session Datalogger Records Did NOT Match What Was Reported By Instrument. Datalogger Should Be "
    "Initialized ***");

} // namespace

// ---- Binding ----

void TfraDockInfo::BindMemoryEvents()
{
    TSolvane &sv = *Solvane1;
    // The callbacks capture the bare page pointer, so UnbindMemoryEvents has to run before the
    // page goes away if Solvane1 can still call them.
    sv.OnEventsDownloaded = [this](QObject *s) { Solvane1EventsDownloaded(s); };
    sv.OnErrorDownloadingEvents = [this](QObject *s) { Solvane1ErrorDownloadingEvents(s); };
    sv.OnSessionsDownloaded = [this](QObject *s, TDownloadResult e) { Solvane1SessionsDownloaded(s, e); };
    sv.OnErrorDownloadingSessions = [this](QObject *s) { Solvane1ErrorDownloadingSessions(s); };
    sv.OnRecordsDownloaded = [this](QObject *s, TDownloadResult e) { Solvane1RecordsDownloaded(s, e); };
    sv.OnErrorDownloadingRecords = [this](QObject *s) { Solvane1ErrorDownloadingRecords(s); };
    sv.OnIsBlackbox = [this](QObject *s) { Solvane1IsBlackbox(s); };
    sv.OnEvtDownloadProgress = [this](QObject *s, int p, int t) { Solvane1EvtDownloadProgress(s, p, t); };
    sv.OnSessDownloadProgress = [this](QObject *s, int p, int t) { Solvane1SessDownloadProgress(s, p, t); };
    sv.OnRecDownloadProgress = [this](QObject *s, int p, int t) { Solvane1RecDownloadProgress(s, p, t); };
    sv.OnEventLoggerCleared = [this](QObject *s) { Solvane1EventLoggerCleared(s); };
    sv.OnErrorClearingEvents = [this](QObject *s) { Solvane1ErrorClearingEvents(s); };
    sv.OnDataloggerCleared = [this](QObject *s) { Solvane1DataloggerCleared(s); };
    sv.OnErrorClearingDatalogger = [this](QObject *s) { Solvane1ErrorClearingDatalogger(s); };
    // This connection has the page as its context, so Qt drops it with the page.
    // UnbindMemoryEvents does not remove it, and binding twice would run the click handler twice.
    connect(cmdViewSessionData, &QPushButton::clicked, this, [this] { cmdViewSessionDataClick(); });
}

// Counterpart of BindMemoryEvents: a callback added there needs its line here too, or it would
// keep pointing at the page.
void TfraDockInfo::UnbindMemoryEvents()
{
    TSolvane &sv = *Solvane1;
    sv.OnEventsDownloaded = nullptr;
    sv.OnErrorDownloadingEvents = nullptr;
    sv.OnSessionsDownloaded = nullptr;
    sv.OnErrorDownloadingSessions = nullptr;
    sv.OnRecordsDownloaded = nullptr;
    sv.OnErrorDownloadingRecords = nullptr;
    sv.OnIsBlackbox = nullptr;
    sv.OnEvtDownloadProgress = nullptr;
    sv.OnSessDownloadProgress = nullptr;
    sv.OnRecDownloadProgress = nullptr;
    sv.OnEventLoggerCleared = nullptr;
    sv.OnErrorClearingEvents = nullptr;
    sv.OnDataloggerCleared = nullptr;
    sv.OnErrorClearingDatalogger = nullptr;
}

// ---- Shared ----

bool TfraDockInfo::IsEventOnlyInstrument() const
{
    // Type 10 delivers events only, except a new generation instrument in the shop run.
    // GetDLSessionFilename repeats this test for the type it is passed, so the two must change
    // together.
    return InstrType == 10 && !(Solvane1->IsNewGeneration && CurrentOptions().SoftwareType == ST_SHOP);
}

namespace {
bool IsDigiDock(const TVantrelixDock &Dock)
{
    return !Dock.USBDevice() && Dock.Dock_Comm_Mode() == TDockMode::DIGI;
}

// The stored entries the download delivered, never more than the instrument reported.
int StoredCount(int Reported, qsizetype Stored) { return std::max(0, std::min<int>(Reported, int(Stored))); }
} // namespace

// The flags start afresh for each download, but a resumed one keeps the records and lines already
// collected, because the sessions read before the cut-off are not read again.
void TfraDockInfo::PrepareMemoryDownload()
{
    EventsNotKept = false;
    SessionsNotKept = false;
    RecordRequestPending = false;
    if (ResumeDownload)
        return;
    DatalogRecords.clear();
    EnsureList(DatalogLines);
    DatalogLines->clear();
}

// A refusal does more than return false: it also moves the session to SV_FINALIZE and arms it, so
// the caller must not set a state of its own afterwards. The flags are raised when data has been
// processed and lowered once it is stored, which keeps the instrument's copy until then.
bool TfraDockInfo::ClearingAllowed(bool Datalogger)
{
    if (!(Datalogger ? SessionsNotKept : EventsNotKept))
        return true;
    DisplayToMemo(Datalogger ? QStringLiteral("*** Datalogger NOT Cleared: Downloaded Session Data was NOT Saved ***")
                             : QStringLiteral("*** Eventlogger NOT Cleared: Downloaded Event Data was NOT Saved ***"));
    MoveTo(*this, SV_FINALIZE);
    Arm(*this);
    return false;
}

// ---- Event logger ----

bool TfraDockInfo::DownloadSVEventlogger()
{
    EnsureList(HeaderLines);
    EnsureList(EventLines);
    HeaderLines->clear();
    EventLines->clear();
    LastActivityTick = SystemTickCount();
    VantrelixDock1->SetLCDText(0, QStringLiteral("   Downloading  "));
    VantrelixDock1->SetLCDText(1, QStringLiteral("   EventLogger  "));
    MemoryDownloadActive = true;
    // Status 0 means no outcome yet; 1 is a timeout, 2 an error and 3 success. It is reset before
    // the request so that the result of an earlier download cannot be taken for this one.
    DownloadStatus = 0;
    DisplayToMemo(QStringLiteral("Downloading Eventlogger Data..."));
    Solvane1->DownloadEvents();
    return true;
}

// Only notes the outcome and starts the timer; the processing runs later from the event loop, not
// inside the callback of Solvane1.
void TfraDockInfo::Solvane1EventsDownloaded(QObject *)
{
    DownloadStatus = 3;
    tmr_EventsProcessing->start();
}

void TfraDockInfo::Solvane1ErrorDownloadingEvents(QObject *)
{
    DownloadStatus = 2;
    tmr_EventsProcessing->start();
}

// Second half of the event download: turns the events into text lines, stores them in the database
// or in a file, and picks the state that follows. A timeout or an error goes straight to
// SV_FINALIZE.
void TfraDockInfo::tmr_EventsProcessingTimer()
{
    if (!TakeTimer(tmr_EventsProcessing))
        return;
    EnsureList(HeaderLines);
    EnsureList(EventLines);
    switch (DownloadStatus) {
    case 1:
        DisplayToMemo(QStringLiteral("** Timeout Receiving Eventlogger Data **"));
        MoveTo(*this, SV_FINALIZE);
        break;
    case 2:
        DisplayToMemo(QStringLiteral("** Error Receiving Eventlogger Data **"));
        MoveTo(*this, SV_FINALIZE);
        break;
    case 3: {
        const bool eventOnly = IsEventOnlyInstrument();
        // No session download follows for such an instrument, so the progress display ends here;
        // for others it stays for the sessions.
        if (eventOnly) {
            gauDL->hide();
            lbl_DLProgress->hide();
            MemoryDownloadActive = false;
        }
        DisplayToMemo(QStringLiteral("EventLogger Download Completed..."));
        DisplayToMemo(QStringLiteral("Processing Eventlogger Data..."));
        // The smaller of the reported and the stored number counts: with 120 reported and 100
        // stored, 100 events are processed. This keeps the 1-based reads below within the stored
        // list.
        const int count = StoredCount(Solvane1->EventCounter(), Solvane1->Events.size());
        if (count > 0) {
            const QLocale &format = CurrentOptions().FormatSettings;
            const QDateTime fullCal = Solvane1->FromSolvaneTime(SolvaneEE::u32(Solvane1->UnitEEData, SolvaneEE::Unit::FullCalTime));
            *HeaderLines = {QStringLiteral("1"), DataViewerFile::InstrumentLine(eventOnly, InstrSensorCode == gcO2,
                                                                                Solvane1->UnitEEData, fullCal, format)};
            // The first line is the count, followed by one line per event, so three events give
            // four lines. CreateKandrelFile relies on this to tell an empty event list from a
            // filled one.
            EventLines->append(QString::number(count));
            DisplayToMemo(QStringLiteral("%1 Events Found...").arg(count));
            for (int j = 1; j <= count; ++j) {
                const TSolvaneEvent e = Solvane1->Event(j);
                EventLines->append(DataViewerFile::EventLine(e, Solvane1->FromSolvaneTime(e.StartTime), format));
            }
            // Raised before storing is tried, so that a failed or skipped store leaves it up and
            // ClearingAllowed then refuses to clear the event logger.
            EventsNotKept = true;
            if (DatabaseVersion > 23 && IsTrue(CurrentOptions().DLToVXDb)) {
                int newEvents = 0;
                if (AddEventsToDb(InstrType, InstrSensorCode, newEvents)) {
                    // Success with no new events also counts as kept, since they are all in the
                    // database already.
                    EventsNotKept = false;
                    if (newEvents > 0)
                        DisplayToMemo(QString::number(newEvents) + QStringLiteral(" New Events Added to Database..."));
                    else
                        DisplayToMemo(
                            QStringLiteral("** NOTE: No New Events, All Events Already Stored in Database..."));
                } else {
                    DisplayToMemo(QStringLiteral("** ERROR: Added to Events to Database..."));
                }
            }
        } else {
            DisplayToMemo(QStringLiteral("** No Events to Download - Eventlogger Clear **"));
            EventLines->append(QStringLiteral("0"));
        }
        // An event-only instrument gets its file here because no later session step will write
        // one. With DLToVXDb on, no file is made. The call also empties the line lists, whether or
        // not the file could be written.
        if (eventOnly && !IsTrue(CurrentOptions().DLToVXDb) && CreateKandrelFile()) {
            cmdViewSessionData->setText(QStringLiteral("View Event Data..."));
            cmdViewSessionData->setToolTip(QStringLiteral("View Event Data in Kandrel. File: %1").arg(LastFlatFileName));
            cmdViewSessionData->show();
        }
        // Event-only instruments skip the sessions and go on to the clock. For others an
        // events-only request ends the run, unless sessions with events are wanted or a custom
        // event was seen; either one leads to the session download.
        if (eventOnly) {
            MoveTo(*this, SV_SEND_INSTR_CLOCK);
        } else if (EventOptions.EventsOnly && !EventOptions.SessionsWithEvents && !EventOptions.CustomEventSeen) {
            MoveTo(*this, SV_FINALIZE);
            MemoryDownloadActive = false;
        } else {
            MoveTo(*this, SV_DOWNLOADSESSIONDATA);
        }
        break;
    }
    default:
        break;
    }
    Arm(*this);
}

// ---- Session headers ----

bool TfraDockInfo::DownloadSessionHeaders()
{
    LastActivityTick = SystemTickCount();
    // Only a DIGI dock gets running counters on its LCD, written over these texts by the session
    // and record steps. Other docks show the fixed text.
    if (IsDigiDock(*VantrelixDock1)) {
        VantrelixDock1->SetLCDText(0, QStringLiteral("  Downloading   "));
        VantrelixDock1->SetLCDText(1, QStringLiteral("  All Data      "));
    } else {
        VantrelixDock1->SetLCDText(0, QStringLiteral("   Downloading  "));
        VantrelixDock1->SetLCDText(1, QStringLiteral(" Session Headers"));
    }
    MemoryDownloadActive = true;
    DownloadStatus = 0;
    Solvane1->DownloadSessions();
    return true;
}

namespace {
// The status a finished session or record download leaves: missing data is warned of and kept;
// headers or records the instrument could not account for are not trusted, the download ends.
std::uint8_t CompletionStatus(TfraDockInfo &Page, TDownloadResult Error)
{
    if (Error == ddMissingData)
        Page.DisplayToMemo(SessionMismatchWarning);
    return Error == ddNoError || Error == ddMissingData ? 3 : 2;
}
} // namespace

// The mismatch warning is written here, while the headers are processed later by the timer step.
// Missing data still leads to status 3, so the sessions that did arrive are used.
void TfraDockInfo::Solvane1SessionsDownloaded(QObject *, TDownloadResult Error)
{
    DownloadStatus = CompletionStatus(*this, Error);
    if (Error == ddNoError)
        SessionPass = 1;
    tmr_SessionProcessing->start();
}

void TfraDockInfo::Solvane1ErrorDownloadingSessions(QObject *)
{
    DownloadStatus = 2;
    tmr_SessionProcessing->start();
}

void TfraDockInfo::tmr_SessionProcessingTimer()
{
    if (TakeTimer(tmr_SessionProcessing))
        ProcessSessionHeaders();
}

// Builds the session lines and decides whether records are fetched. It does not look at the timer
// itself; tmr_SessionProcessingTimer has done that before calling it.
bool TfraDockInfo::ProcessSessionHeaders()
{
    LastActivityTick = SystemTickCount();
    VantrelixDock1->SetPumpStatus(0, 0);
    EnsureList(HeaderLines);
    EnsureList(SessionLines);
    switch (DownloadStatus) {
    case 1:
        DisplayToMemo(QStringLiteral("** Timeout Receiving Session Headers Data **"));
        MoveTo(*this, SV_FINALIZE);
        break;
    case 2:
        DisplayToMemo(QStringLiteral("*** Error Receiving Session Headers Data ***"));
        MoveTo(*this, SV_FINALIZE);
        break;
    case 3: {
        DisplayToMemo(QStringLiteral("Session Header Download Completed.  Processing.."));
        const int count = StoredCount(Solvane1->SessionCounter(), Solvane1->Sessions.size());
        if (count > 0) {
            HeaderLines->clear();
            SessionLines->clear();
            *HeaderLines = {QStringLiteral("1"), QString::number(count)};
            DisplayToMemo(QStringLiteral("%1 Available Sessions Found...").arg(count));
            DataViewerFile::TSessionTimes times;
            // The zero and span times come from the sensor image and are the same for each
            // session, so they are read once; only start and end change in the loop.
            times.LastZero = Solvane1->FromSolvaneTime(SolvaneEE::u32(Solvane1->SensorEEData, SolvaneEE::Sensor::ZeroCalTime));
            times.LastSpan = Solvane1->FromSolvaneTime(SolvaneEE::u32(Solvane1->SensorEEData, SolvaneEE::Sensor::SpanCalTime));
            // Runs from the highest session number down, the same order in which the records are
            // downloaded later: with three sessions the lines are 3, 2, 1.
            for (int s = count; s >= 1; --s) {
                const TSessionHeader h = Solvane1->SessionHeader(s);
                times.Start = Solvane1->FromSolvaneTime(h.StartTime);
                times.End = Solvane1->FromSolvaneTime(h.EndTime);
                SessionLines->append(
                    DataViewerFile::SessionLine(h, times, DockSerialText, CurrentOptions().FormatSettings));
            }
            // Unlike events, sessions have no database path here: the flag is lowered when
            // CreateKandrelFile has written its file.
            SessionsNotKept = true;
            MoveTo(*this, SV_DOWNLOADDLRECORDDATA);
        } else {
            DisplayToMemo(QStringLiteral("** No Sessions to Download - Datalogger Clear **"));
            MoveTo(*this, SV_SEND_INSTR_CLOCK);
        }
        break;
    }
    default:
        // No outcome yet: neither the state nor the tick is touched.
        return true;
    }
    Arm(*this);
    return true;
}

void TfraDockInfo::Solvane1IsBlackbox(QObject *)
{
    MemoryDownloadActive = false;
    DisplayToMemo(QStringLiteral("EventLogger Download Completed..."));
    DisplayToMemo(QStringLiteral("Processing Eventlogger Data..."));
    gauDL->hide();
    lbl_DLProgress->hide();
    // With the black box download enabled the state is left alone, so the running download carries
    // on. Otherwise this callback itself picks the next state: the clock if events were reported,
    // SV_FINALIZE if there were none.
    if (Solvane1->DownloadBlackBox) {
        if (ShopOrQcRun())
            DisplayToMemo(QStringLiteral("*** SHOP Version Only: BlackBox Download Enabled ***"));
        return;
    }
    if (Solvane1->EventCounter() > 0) {
        DisplayToMemo(QStringLiteral("%1 Events Found...").arg(Solvane1->EventCounter()));
        MoveTo(*this, SV_SEND_INSTR_CLOCK);
    } else {
        EnsureList(EventLines);
        EventLines->append(QStringLiteral("0"));
        DisplayToMemo(QStringLiteral("WARNING: Solvane is BLACKBOX Datalogger! Only Eventlogger can be downloaded."));
        MoveTo(*this, SV_FINALIZE);
    }
    Arm(*this);
}

// ---- Datalogger records ----

namespace {
// The session whose start and end are those of the session a cut-off download was reading.
bool IsCutOffSession(TSolvane &Solvane, int Session, const QDateTime &Start, const QDateTime &End)
{
    const TSessionHeader h = Solvane.SessionHeader(Session);
    return Session >= 1 && Solvane.FromSolvaneTime(h.StartTime) == Start && Solvane.FromSolvaneTime(h.EndTime) == End;
}
} // namespace

// Gives the session to begin with; sessions are read from the highest number down to 1. After a
// cut-off the session is found again by its start and end times, not by its old number. If 3 of 5
// matches, 5 and 4 are not read again. Without a match it returns the count, and 0 when there are
// no sessions.
int TfraDockInfo::GetStartSessionNum()
{
    const int count = StoredCount(Solvane1->SessionCounter(), Solvane1->Sessions.size());
    if (!ResumeDownload)
        return count;
    for (int s = count; s >= 1; --s) {
        if (IsCutOffSession(*Solvane1, s, SessionStartTime, SessionEndTime))
            return s;
    }
    return count;
}

bool TfraDockInfo::StartDownloadSVDLRecords()
{
    CurrentSession = GetStartSessionNum();
    // GetStartSessionNum returns the count both for a fresh start and when nothing matched, so the
    // match is tested again here. Without this, kept records would be joined by a second copy, and
    // RestartRecord would be applied to a different session.
    if (ResumeDownload && !IsCutOffSession(*Solvane1, CurrentSession, SessionStartTime, SessionEndTime)) {
        // The cut-off session is gone: every session is read again, so nothing kept may stay.
        ResumeInSession = false;
        DatalogRecords.clear();
        EnsureList(DatalogLines);
        DatalogLines->clear();
    }
    Solvane1->setRecordsPerPacket(Solvane1->IsNewGeneration ? 14 : 8);
    // False means there is nothing to read. No state is set and no timer started, so the caller
    // has to move the session on.
    if (CurrentSession < 1)
        return false;
    DisplayToMemo(QStringLiteral("Starting with Session Header %1...").arg(CurrentSession));
    tmr_DLRecsProcessing->start();
    return true;
}

// Requests the records of one session per shot. tmr_DLRecsProcessing2Timer processes the answer,
// lowers CurrentSession and starts this timer again. With three sessions the requests are for 3, 2
// and 1, and the shot that finds 0 moves on to the clock.
void TfraDockInfo::tmr_DLRecsProcessingTimer()
{
    if (!TakeTimer(tmr_DLRecsProcessing))
        return;
    if (CurrentSession <= 0) {
        MoveTo(*this, SV_SEND_INSTR_CLOCK);
        Arm(*this);
        return;
    }
    if (IsDigiDock(*VantrelixDock1))
        VantrelixDock1->SetLCDText(0, QStringLiteral("Session (%1/%2)").arg(CurrentSession).arg(Solvane1->SessionCounter()));
    LastActivityTick = SystemTickCount();
    DisplayToMemo(QStringLiteral("Downloading Datalogger Records for Session %1...").arg(CurrentSession));
    DownloadStatus = 0;
    // Set before the request goes out, and reset when the answer is processed.
    RecordRequestPending = true;
    // Applies to the first request after a cut-off only: that session goes on at RestartRecord,
    // and the flag is dropped so that later sessions start at record 1.
    if (ResumeInSession) {
        DisplayToMemo(QStringLiteral("Download Restarted at Session %1 - Record: %2").arg(CurrentSession).arg(RestartRecord));
        ResumeInSession = false;
        Solvane1->DownloadRecords(CurrentSession, RestartRecord);
    } else {
        const TSessionHeader h = Solvane1->SessionHeader(CurrentSession);
        // Remembered before the download starts, because IsCutOffSession needs these times to find
        // the session again if the link breaks.
        SessionStartTime = Solvane1->FromSolvaneTime(h.StartTime);
        SessionEndTime = Solvane1->FromSolvaneTime(h.EndTime);
        Solvane1->DownloadRecords(CurrentSession, 1);
    }
}

void TfraDockInfo::Solvane1RecordsDownloaded(QObject *, TDownloadResult Error)
{
    DownloadStatus = CompletionStatus(*this, Error);
    tmr_DLRecsProcessing2->start();
}

void TfraDockInfo::Solvane1ErrorDownloadingRecords(QObject *)
{
    DownloadStatus = 2;
    tmr_DLRecsProcessing2->start();
}

void TfraDockInfo::tmr_DLRecsProcessing2Timer()
{
    if (!TakeTimer(tmr_DLRecsProcessing2))
        return;
    RecordRequestPending = false;
    const TSessionHeader h = Solvane1->SessionHeader(CurrentSession);
    SessionStartTime = Solvane1->FromSolvaneTime(h.StartTime);
    SessionEndTime = Solvane1->FromSolvaneTime(h.EndTime);
    // Only the displayed position is reset; RestartRecord keeps the last reported position.
    RecProgressPosition = 0;
    switch (DownloadStatus) {
    case 1:
        DisplayToMemo(QStringLiteral("*** Timeout Error Receiving Datalogger Records ***"));
        DisplayToMemo(QStringLiteral("Timeout Occurred While Receiving Session %1 Records...").arg(CurrentSession));
        MoveTo(*this, SV_FINALIZE);
        Arm(*this);
        break;
    case 2:
        DisplayToMemo(QStringLiteral("*** Error Receiving Datalogger Records ***"));
        DisplayToMemo(QStringLiteral("Processing Error While Receiving Session %1 Records...").arg(CurrentSession));
        MoveTo(*this, SV_FINALIZE);
        Arm(*this);
        break;
    case 3: {
        EnsureList(DatalogLines);
        DisplayToMemo(QStringLiteral("Processing %1 Datalogger Records from Session %2...")
                          .arg(Solvane1->RecordCounter(), 4)
                          .arg(CurrentSession));
        const int count = StoredCount(Solvane1->RecordCounter(), Solvane1->Records.size());
        // The text lines take the records from last to first, while ProcessDLs stores the same
        // records in ascending order.
        for (int r = count; r >= 1; --r)
            DatalogLines->append(DataViewerFile::RecordLine(CurrentSession, Solvane1->Record(r)));
        // Has to run before the next request, since it reads the records of the session just
        // received from Solvane1.
        ProcessDLs();
        ++SessionPass;
        --CurrentSession;
        tmr_DLRecsProcessing->start();
        break;
    }
    default:
        break;
    }
}

bool TfraDockInfo::ProcessDLs()
{
    const std::size_t L = DatalogRecords.size();
    const int count = StoredCount(Solvane1->RecordCounter(), Solvane1->Records.size());
    // Each session adds one entry more than it has records, and the first of them stays all zero.
    // Three records on an empty list give size 4 with the records at 1 to 3; two more from the
    // next session give size 7, with entry 4 zero and the records at 5 and 6.
    DatalogRecords.resize(L + std::size_t(count) + 1, std::array<std::uint8_t, 8>{});
    for (int r = 1; r <= count; ++r) {
        const QByteArray &bytes = Solvane1->Records[r - 1];
        std::array<std::uint8_t, 8> &entry = DatalogRecords[L + std::size_t(r)];
        // An entry has exactly eight bytes: a shorter record is filled up with zeros, a longer one
        // is cut.
        for (int i = 0; i < 8; ++i)
            entry[std::size_t(i)] = i < bytes.size() ? std::uint8_t(bytes[i]) : 0;
    }
    return true;
}

// ---- Progress ----

void TfraDockInfo::Solvane1EvtDownloadProgress(QObject *, int Position, int Total)
{
    // The progress callbacks store the numbers and restart the timer, so several reports before a
    // shot are drawn once, with the latest values.
    EvtProgressPosition = Position;
    EvtProgressTotal = Total;
    gauDL->show();
    lbl_DLProgress->show();
    tmr_EvtDownloadProgress->start();
}

void TfraDockInfo::Solvane1SessDownloadProgress(QObject *, int Position, int Total)
{
    SesProgressPosition = Position;
    SesProgressTotal = Total;
    gauDL->show();
    lbl_DLProgress->show();
    tmr_SesDownloadProgress->start();
}

void TfraDockInfo::Solvane1RecDownloadProgress(QObject *, int Position, int Total)
{
    RecProgressPosition = Position;
    RecProgressTotal = Total;
    // A resumed download continues this session from the last position reported here.
    RestartRecord = Position;
    gauDL->show();
    lbl_DLProgress->show();
    tmr_DLDownloadProgress->start();
}

namespace {
void ShowProgress(QProgressBar *Gauge, QLabel *Label, const QString &Hint, int Position, int Total)
{
    // The maximum goes first and the value is clamped to it, because QProgressBar ignores a value
    // outside its range. The label is not clamped: position 12 of 10 fills the bar at 10 and reads
    // 12/10.
    Gauge->setMaximum(std::max(Total, 0));
    Gauge->setValue(std::clamp(Position, 0, std::max(Total, 0)));
    Gauge->setToolTip(Hint.arg(Position).arg(Total));
    Label->setText(QStringLiteral("%1/%2").arg(Position).arg(Total));
}
} // namespace

void TfraDockInfo::tmr_EvtDownloadProgressTimer()
{
    if (!TakeTimer(tmr_EvtDownloadProgress))
        return;
    ShowProgress(gauDL, lbl_DLProgress, QStringLiteral("Event %1 of %2"), EvtProgressPosition, EvtProgressTotal);
    LastActivityTick = SystemTickCount();
}

void TfraDockInfo::tmr_SesDownloadProgressTimer()
{
    if (!TakeTimer(tmr_SesDownloadProgress))
        return;
    ShowProgress(gauDL, lbl_DLProgress, QStringLiteral("Session %1 of %2"), SesProgressPosition, SesProgressTotal);
    if (IsDigiDock(*VantrelixDock1))
        VantrelixDock1->SetLCDText(1, QStringLiteral("%1/%2 Ses Recs")
                                          .arg(SesProgressPosition, 2)
                                          .arg(SesProgressTotal, 2));
    LastActivityTick = SystemTickCount();
}

void TfraDockInfo::tmr_DLDownloadProgressTimer()
{
    if (!TakeTimer(tmr_DLDownloadProgress))
        return;
    // A position beyond the total is shown as the total: 105 of 100 appears as 100/100.
    const int shown = std::min(RecProgressPosition, RecProgressTotal);
    ShowProgress(gauDL, lbl_DLProgress, QStringLiteral("Record %1 of %2"), shown, RecProgressTotal);
    if (IsDigiDock(*VantrelixDock1)) {
        VantrelixDock1->SetLCDText(1, QStringLiteral("%1/%2 DL Recs").arg(shown, 4).arg(RecProgressTotal, 4));
        LastActivityTick = SystemTickCount();
    }
}

// ---- Clearing results ----

namespace {
// Used after success and failure alike, so an error while clearing events does not hold up the
// rest. The datalogger comes before flashing, and its own handlers then start the flash.
TSvSessionState AfterEventsCleared(const TfraDockInfo &Page)
{
    if (Page.ClearDatalogger)
        return SV_CLEARDATALOGGER;
    return Page.InstrumentFlashState == 1 ? SV_START_SOLVANE_FLASHING : SV_FINALIZE;
}
} // namespace

void TfraDockInfo::Solvane1EventLoggerCleared(QObject *)
{
    DisplayToMemo(QStringLiteral("Eventlogger Cleared..."));
    MoveTo(*this, AfterEventsCleared(*this));
    Arm(*this);
}

void TfraDockInfo::Solvane1ErrorClearingEvents(QObject *)
{
    DisplayToMemo(QStringLiteral("*** Error Clearing Eventlogger Data ***"));
    MoveTo(*this, AfterEventsCleared(*this));
    Arm(*this);
}

void TfraDockInfo::Solvane1DataloggerCleared(QObject *)
{
    DisplayToMemo(QStringLiteral("Datalogger Cleared..."));
    // A pending flash takes precedence over QC mode, which is entered only when no flash is
    // waiting.
    if (InstrumentFlashState == 1) {
        MoveTo(*this, SV_START_SOLVANE_FLASHING);
    } else if (CurrentOptions().SoftwareType == ST_QC) {
        SetLastAction(QStringLiteral("Starting QC Mode"));
        memInProcess->appendPlainText(QStringLiteral("*****************************************"));
        memInProcess->appendPlainText(QStringLiteral("*"));
        DisplayToMemo(QStringLiteral("* Starting QC Mode"));
        memInProcess->appendPlainText(QStringLiteral("*"));
        memInProcess->appendPlainText(QStringLiteral("*****************************************"));
        MoveTo(*this, SV_STARTQCMODE);
    } else {
        MoveTo(*this, SV_FINALIZE);
    }
    Arm(*this);
}

void TfraDockInfo::Solvane1ErrorClearingDatalogger(QObject *)
{
    DisplayToMemo(QStringLiteral("*** Error Clearing Datalogger Data ***"));
    // Unlike the success handler this one has no way into QC mode: a QC run whose datalogger could
    // not be cleared is finalized.
    MoveTo(*this, InstrumentFlashState == 1 ? SV_START_SOLVANE_FLASHING : SV_FINALIZE);
    Arm(*this);
}

// ---- The data-viewer file ----

void TfraDockInfo::GetDLSessionFilename(const QString &Folder, std::uint8_t InstrumentType, QString &FileName,
                                        int SessionCount, std::uint32_t SerialNumber, const QString &ModelText)
{
    const TGlobalOptions &o = CurrentOptions();
    const bool eventOnly = InstrumentType == 10 && !(Solvane1->IsNewGeneration && o.SoftwareType == ST_SHOP);
    // Runs with calibration skipped or flashing switched on are named by the PC clock, all others
    // by the time in the dock's test record.
    const bool pcTime = IsTrue(o.SkipCal) || IsFlashWithoutCalMode(o.SoftwareType) || IsTrue(o.FlashSolvane);
    const QDateTime when = pcTime ? Clock::now() : VantrelixDock1->TestRecordDateTime();
    FileName = DataViewerFile::FileName(Folder, ModelText, SerialNumber, when, !eventOnly && SessionCount >= 1);
}

// Writes the collected lines to one file and returns true only if that worked. The lists are
// emptied in every case, so a second call without a new download writes nothing.
bool TfraDockInfo::CreateKandrelFile()
{
    EnsureList(HeaderLines);
    EnsureList(EventLines);
    EnsureList(SessionLines);
    EnsureList(DatalogLines);
    bool written = false;
    // An event list holding only its count line "0" is not worth a file; one event gives two lines
    // and is enough.
    if (!SessionLines->isEmpty() || EventLines->size() >= 2) {
        QString name;
        GetDLSessionFilename(CurrentOptions().SolvaneDataLocation, InstrType, name, int(SessionLines->size()),
                             InstrSerialNumber, InstrModelText);
        QString error;
        if (DataViewerFile::WriteFile(
                name, DataViewerFile::FileText(*HeaderLines, *SessionLines, *DatalogLines, *EventLines), error)) {
            LastFlatFileName = name;
            DisplayToMemo(QStringLiteral("The Data was Downloaded to: ") + name);
            // Lowered only after the file has been written. After a failed write both flags stay
            // as they were, and ClearingAllowed goes on refusing where data was not stored.
            EventsNotKept = false;
            SessionsNotKept = false;
            written = true;
        } else {
            DisplayToMemo(QStringLiteral("** ERROR: The Data could NOT be Written to: ") + name + QStringLiteral(" (")
                          + error + QLatin1Char(')'));
        }
    }
    HeaderLines->clear();
    EventLines->clear();
    SessionLines->clear();
    DatalogLines->clear();
    return written;
}

void TfraDockInfo::cmdViewSessionDataClick()
{
    if (!GlobalVars)
        return;
    ReadRegistryString(QStringLiteral("Software\\Velmarquis\\Kandrel"), QStringLiteral("Location"),
                       GlobalVars->Options.KandrelLocation);
    // Quoted, so that a folder with blanks stays one parameter.
    RunExternalProgram(QStringLiteral("Kandrel.exe"), GlobalVars->Options.KandrelLocation,
                       QLatin1Char('"') + LastFlatFileName + QLatin1Char('"'));
}
