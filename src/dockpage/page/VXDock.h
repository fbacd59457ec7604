#pragma once

#include "AlarmMailData.h"
#include "DockConfigData.h"
#include "DockIdentity.h"
#include "DockRecordData.h"
#include "DockRecords.h"
#include "DownloadData.h"
#include "FirmwareData.h"
#include "InstrumentData.h"
#include "JobData.h"
#include "ListenData.h"
#include "NetworkData.h"
#include "QcData.h"
#include "SessionData.h"
#include "ShellFlags.h"
#include "StartUpArguments.h"
#include "TemplateJobData.h"
#include "TestReportData.h"
#include "GenericThread.h"
#include "Global.h"
#include "Solvane.h"
#include "TestResultRows.h"
#include "VXCommon.h"
#include "TestReportLines.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QColor;
class QRadioButton;
class QScrollArea;
class TfraListenDockStatus;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSoundEffect;
class TfraPrintCertificate;
class QStatusBar;
class QTabWidget;
class QTimer;
class TfraDockStatus;
class TDockConfigTab;
class TInstrumentTab;
class TICMP;
class TLedIndicator;
class TMyINISetupFile;
class TPing;
class TUSBDevice;
class TVantrelixDock;

// Set by the main window from the shared "EnhancedDebugging" value; the pages read it for their
// time-stamped log lines, state names and the dated error log.
extern bool EnhancedDebuggingFlag;

class QComboBox;
class QDoubleSpinBox;
class QSlider;
class TPageConnection;

// The five session lights that the page and its summary frame show alike.
enum class TSessionLight { Detected, Connected, Processing, CalComplete, Faulted };

// A 32-bit millisecond tick count that wraps like the system's.
std::uint32_t SystemTickCount();

// The dock page: one per live dock, or one for all listening network docks. It owns the device
// links of its dock, the page log, the worker whose channel 1 drives the instrument session and
// whose channel 2 runs the background jobs, and the page state that the main window reads.
// Its state is kept by concern in the structs it inherits, each declared beside the file that owns it.
class TfraDockInfo : public QWidget,
                     public TDockIdentity,
                     public TStartUpArguments,
                     public TShellFlags,
                     public TSessionData,
                     public TInstrumentData,
                     public TTemplateJobData,
                     public TJobData,
                     public TDockRecordData,
                     public TDownloadData,
                     public TAlarmMailData,
                     public TTestReportData,
                     public TQcData,
                     public TNetworkData,
                     public TListenData,
                     public TFirmwareData,
                     public TDockConfigData {
    Q_OBJECT

public:
    explicit TfraDockInfo(QWidget *Owner = nullptr);
    ~TfraDockInfo() override;

    // ---- Form ----
    QTabWidget *pgeDockInfo;
    QWidget *tsVantrelixDock;
    QWidget *tsSolvane;
    QGroupBox *gbSVStatus;
    TLedIndicator *ledSVDetected, *ledSVConnected, *ledSVProcessing, *ledSVCalComplete, *ledSVFaulted;
    QLabel *lblSVDetected, *lblSVConnected, *lblSVProcessing, *lblSVCal, *lblSVFault;
    QPlainTextEdit *memInProcess;
    QProgressBar *gauDL, *gauSesRecs;
    QLabel *lbl_DLProgress, *lblDlRecs;
    QGroupBox *gbTestDetails, *gbGasReadings;
    QLabel *lbl_Info;
    QPushButton *cmdViewSessionData;
    QStatusBar *stbAction;
    std::array<QLabel *, 3> stbActionPanels{};

    // ---- Components ----
    TUSBDevice *USBDevice1;
    TVantrelixDock *VantrelixDock1;
    TQelLink *QelLink1;
    TSolvane *Solvane1;
    TMyINISetupFile *INIConfig;
    QSoundEffect *StockAudioPlayer1;
    QMenu *PopupMenu1;
    QAction *DebugWindow1, *Exit1;

    // ---- Timers ----
    QTimer *tmrFlashUpload;
    QTimer *tmr_DLDownloadProgress, *tmr_SesDownloadProgress, *tmr_EvtDownloadProgress;
    QTimer *tmr_EventsProcessing, *tmr_SessionProcessing, *tmr_DLRecsProcessing2;
    QTimer *tmr_DLRecsProcessing;
    QTimer *tmr_PumpingGas, *tmr_PumpFreshAir;
    QTimer *tmr_ClearDockEeprom;
    QTimer *tmr_InactivePing;
    QTimer *tmr_NetworkActivity;
    QTimer *tmr_ListeningMode;
    QTimer *tmr_ADC;
    QTimer *tmr_ENQ;
    QTimer *tmrLastActivity;

    // ---- Owned parts ----
    std::unique_ptr<TGenericThread> WorkerThread;
    std::unique_ptr<TPing> ICSPing2; // null when this machine gives no echo handle
    QString ThreadMessage;

    // The dock's O2 gas value, as the configuration display last read it; the session's forced span
    // and the test report read it too.
    int DockO2GasValue = 0;

    // CanShutDown, no docking's database job armed or running, and no record of a finished test left
    // to clear in the dock: a close before the clearing ended would leave the record, and the next
    // start would store it again. The instrument's going marks the page idle while its job may still
    // run: the job's end arms the clearing.
    bool IdleForShutDown() const;

    // ---- Page log ----
    void DisplayToMemo(const QString &Msg);
    void DebuggingToMemo(const QString &Name);
    void LogError(const QString &Msg);
    // Any thread: a job's log line, shown in the GUI thread.
    void SendMessageFromThread(const QString &Msg);
    void th_SendMessage(const QString &Msg);
    // The current time in the long time format of the settings.
    static QString LongTimeText();
    // A date and time in the settings' short date and long time format.
    static QString DateTimeText(const QDateTime &When);
    // A log line as DisplayToMemo writes it (time in front in shop mode or with enhanced debugging).
    static QString MemoLineText(const QString &Msg);
    // The dated error log for a moment: <program folder>/VTX_Error_Log<yyyy>-<mm>-<dd>.log.
    static QString ErrorLogFileName(const QDateTime &When);

    // ---- Status bar ----
    void SetStatusPanel(int Index, const QString &Text);
    QString StatusPanelText(int Index) const;
    // Panel 0 := "Last Action: " + Text.
    void SetLastAction(const QString &Text);
    // Panel 0 := "Last Action: " + the last line of the page log.
    void SetLastActionToLastLogLine();

    // ---- Session lights ----
    // The one way the session lights change: Change is applied to the page's light and to the
    // light of the same name on the summary frame, so the two never drift apart.
    void ChangeSessionLight(TSessionLight Light, const std::function<void(TLedIndicator *)> &Change);
    void ChangeSessionLights(std::initializer_list<TSessionLight> Lights,
                             const std::function<void(TLedIndicator *)> &Change);
    TLedIndicator *PageLight(TSessionLight Light) const;
    TLedIndicator *FrameLight(TSessionLight Light) const;

    // ---- Other page operations ----
    void UpdateScreenInfo(const QString &CalNow, const QString &SkipCal);
    void FrameResize();
    // The editable or read-only look of the configuration controls, by whether their groups are enabled.
    void UpdateControlHighlights();
    void DebugWindow1Click();

    // ---- Debug-line handlers ----
    void USBDevice1DebugOnPipeData(QObject *Sender, int Pipe, int Count);
    void USBDevice1PipeError(QObject *Sender, int Pipe, int Error);
    void QelLink1DebugReceive(QObject *Sender, const QByteArray &Data);
    void QelLink1DebugSend(QObject *Sender, const QByteArray &Data);
    void VantrelixDock1DebugRcvControlData(QObject *Sender, const QByteArray &Data);
    void VantrelixDock1DebugSndControlData(QObject *Sender, const QByteArray &Data);
    void VantrelixDock1DebugMessage(QObject *Sender, const QString &Msg);

    // ---- Handlers filled by the session, network, download and QC work ----
    void tmrSVStartTestingTimer(QObject *Sender);
    void ICSPing2EchoReply(QObject *Sender, TICMP *Icmp, int Status);

    void VantrelixDock1DeviceInRange(QObject *Sender);
    void VantrelixDock1InstrumentConnected(QObject *Sender);
    void VantrelixDock1DeviceRemoved(QObject *Sender);
    void VantrelixDock1FailedToConnect(QObject *Sender);
    void ShowConnectFailure();
    void VantrelixDock1StateChange(QObject *Sender, TDockState State);
    void VantrelixDock1TestCompleted(QObject *Sender, TTestResult TestResult);
    void VantrelixDock1SpanCalibration(QObject *Sender, TSpanCalDueTo Cause);
    void VantrelixDock1GotGasReading(QObject *Sender, qint16 GasReading);
    void VantrelixDock1EmailDelivered(QObject *Sender, bool Sucessul);
    void VantrelixDock1AudioTest(QObject *Sender, int LowAudioDB, int PeakAudioDB);
    void VantrelixDock1FlashProgress(QObject *Sender, int Total, int Remain);
    void VantrelixDock1TCPConnected(QObject *Sender);
    void VantrelixDock1TCPClosed(QObject *Sender);
    void VantrelixDock1TCPError(QObject *Sender, int Channel, int Error, const QString &Description);
    void VantrelixDock1MultipleTCPConnections(QObject *Sender);
    void USBDevice1DeviceRemoved(QObject *Sender);

    void Solvane1IsOnline(QObject *Sender, bool Status);
    void Solvane1TimeOut(QObject *Sender);
    void Solvane1GotUnitEE(QObject *Sender, const QByteArray &UnitData);
    void Solvane1GotSensorEE(QObject *Sender, const QByteArray &UnitData);
    void Solvane1GotAlmParms(QObject *Sender, const QByteArray &AlmParms);
    void Solvane1ErrorReadingEE(QObject *Sender, TEEType EEType);
    void Solvane1ErrorWritingEE(QObject *Sender, TEEType EEType);
    void Solvane1SentUnitEE(QObject *Sender, int Error);
    void Solvane1SentSensorEE(QObject *Sender, int Error);
    void Solvane1SentAlmParms(QObject *Sender, int Error);
    void Solvane1GotRTC(QObject *Sender, const QDateTime &ClockData);
    void Solvane1SentRTC(QObject *Sender, int Error);
    void Solvane1ErrorWritingRTC(QObject *Sender);
    void Solvane1GotGasReading(QObject *Sender, int Value);
    void Solvane1ErrorReadingGas(QObject *Sender);
    void Solvane1GotCounts(QObject *Sender, int Value);
    void Solvane1ErrorReadingCounts(QObject *Sender);
    void Solvane1GotAlmTime(QObject *Sender, quint32 AlmTime);
    void Solvane1ErrorRcvAlmTime(QObject *Sender);

    // ---- Bring-up (VXDockBringUp.cpp) ----
    // Enables the dock link (mode from DetermineDockMode; a USB device is un-halted); true when enabled.
    bool CallVantrelixDockEnable();
    // Brings the dock up (FullStart), or only arms the network verification of an offline page.
    bool LiveModeDockStartUp(QTabWidget *PageControl, QWidget *TabSheet, int PageIndex, QStatusBar *StatusBar,
                             TfraDockStatus *DockStatusFrame, const QString &FlashImageName, bool FullStart);
    TDockMode DetermineDockMode();
    void LiveModeDockStartup_Part1();
    void LiveModeDockStartup_Part2();
    // The first busy wait: at most 40 s, the start-up goes on either way.
    void LiveModeDockStartup_Part3();
    void LiveModeDockStartup_Part4();
    // The second busy wait: at most 30 s; true while the dock still reports busy at its end.
    bool LiveModeDockStartup_Part5();
    // A second copy of the dock-tab set-up that nothing calls.
    void LiveModeDockStartup_Part6();
    bool ProtocolVersionCheck();
    void ConfigureLEDPowerIndicator();
    // Asks once for a dock serial number that is 0 or above 99999; an entry goes into the block in
    // memory. True when one was taken (the block then differs from the dock's).
    bool PromptForSerialNumberTillValid();
    void DockNameStuff(QWidget *TabSheet);
    void DisplayFailedToEnableMessageIfNeeded();
    void UpdateNetworkDockInfoInDatabase2(const QString &IPAddress, const QString &SerialNumber, const QString &Alias);
    // Arms the network verification of a network page that runs live and is not verifying yet.
    void ArmNetworkVerification();
    // The dock tab: the configuration frame and the record download box over it.
    void BuildDockTabControls();
    QGroupBox *gbDockEepromDownload = nullptr;

    // ---- Session steps and jobs (VXDockSession.cpp) ----
    // Runs the next session step (one step per arming).
    void ArmSessionTick();
    // True when a state was set since Changes was read, or the state is no longer State.
    bool SessionMovedOn(std::uint64_t Changes, TSvSessionState State) const;
    // Before a reported connection sets SV_CONNECTED: what the state it replaces still owes.
    void ConnectionReported();
    // One row per session state: its name and the step the tick runs in it (none: the tick does nothing).
    struct TSessionStep {
        TSvSessionState State;
        const char *Name; // none for SV_PIN_FAILED
        void (TfraDockInfo::*Step)();
    };
    // The row of State; null for a number that is no state.
    static const TSessionStep *SessionStep(int State);
    // The name a state's step writes to the log with enhanced debugging; empty for 7 and 10.
    static QString SessionStateName(int State);
    void Testing_InstrumentDisconnected();
    void FinishDisconnectedDocking();
    // What a replaced SV_DISCONNECTED's step still owes; false when an event set a newer state meanwhile.
    bool RunOwedDisconnectedStep();
    void Testing_InstrumentDetected();
    void Testing_InstrumentConnected();
    void Testing_GotUnit();
    void Testing_GotSensor();
    void Testing_SendAlarmParms();
    void Testing_ClearDatalogger();
    void Testing_InstrumentRemoved();
    void Testing_InstrumentReEnabledAfterFailure();
    void Testing_CheckInstrumentFlash();
    // The steps named after what they do; each step that asks the instrument or the dock sets the
    // state it waits in first.
    void Testing_TakeUnitImage();
    void Testing_ReadAlarmParms();
    void Testing_ReadSensorImage();
    void Testing_CompleteFailedTest();
    void Testing_CompletePassedTest();
    void Testing_WriteUnitImage();
    void Testing_ShowSentAlarmParms();
    void Testing_WriteSensorImage();
    void Testing_StartDockTest();
    void Testing_StartMemoryDownload();
    void Testing_DownloadEventLogger();
    void Testing_DownloadSessionHeaders();
    void Testing_DownloadDatalogRecords();
    void Testing_ClearEventlogger();
    void Testing_WriteSessionFiles();
    void Testing_Finalize();
    void Testing_InstrumentFlashed();
    void Testing_SendInstrumentClock();
    // A database read or a mail send of a docking's path, as a channel-2 job: a server that does
    // not answer then holds no page. Done runs in the GUI thread. Such jobs are not the docking's
    // own work, which DockingJobsPending tells.
    void ArmBackgroundJob(std::function<void()> Execute, std::function<void()> Done);
    bool DockingJobsPending() const;
    // Lights of a docking: the five session lights on page and frame, and the six test-detail lights.
    void SessionLightsOff();
    void SessionFault(const QString &Text);
    // The dock tab's actions and pump while an instrument is served, and back after it went.
    void HoldDockControls();
    void ReleaseDockControls();
    // Both LCD lines 0 and 1 (stamped).
    void ShowDockLCD(const QString &Line0, const QString &Line1);
    QLabel *lbl_Notes = nullptr;
    QLabel *lblGasReadingStatus = nullptr;
    QLabel *lblSensorReadings = nullptr;
    QLineEdit *edtDum = nullptr;
    TLedIndicator *ledSVAudioTest = nullptr, *ledSVVibratorTest = nullptr, *ledSVVisualTest = nullptr;
    TLedIndicator *ledSVBumpTest = nullptr, *ledSVZeroCalTest = nullptr, *ledSVSpanCalTest = nullptr;
    // What one tick runs: the owed steps, the standing state's step, then the tick's own ending.
    void RunTickStep();
    // The step of the state that stands, after the owed ones.
    void RunSessionStep();
    void BuildSessionControls();
    void Solvane1ErrorRcvAlmParm(QObject *Sender);
    void InstrumentRequest(TInstrumentRequest Request);
    // True when Request was outstanding; it is no longer.
    bool TakeInstrumentReply(TInstrumentRequest Request);

    // ---- Identification and firmware (VXDockIdentify.cpp, VXDockFirmware.cpp) ----
    // SV_GETUNIT before the serial: in the flash run modes (or with FlashSolvane) a flashable
    // instrument's firmware is compared first; a Solmark in the flash-only mode is sent away. True
    // when the step ends here.
    bool Testing_CompareFirmwareFirst();
    // Kept: the serial stands; Corrected: the user entered a valid one; EntryFailed: the entry was
    // blank, not a number, out of range or cancelled; Abandoned: an event replaced the step meanwhile.
    enum class TSerialCheck { Kept, Corrected, EntryFailed, Abandoned };
    TSerialCheck Testing_CheckSerial();
    // The dock's access PIN check and write; false after a PIN end (the test is finished).
    bool Testing_CheckAccessPin();
    void Testing_PinEnd(const QString &Text);
    // Firmware below 4.3 finishes the test; false then.
    bool Testing_FirmwareMeetsMinimum();
    // Finishes the test with "TST" 1 and the fault lights; the dock's end of the test takes over.
    void Testing_FailIdentification(const QString &Text);
    void ShowCustomAlarm(bool Shown);
    // States 37 and 38 and the upload's events.
    void Testing_StartInstrumentFlashing();
    void Testing_InstrumentFlashing();
    void Solvane1FlashProgress(QObject *Sender, int Position, int Total);
    void Solvane1ProgFlashSent(QObject *Sender, int Error);
    // An upload stopped by a refused page or loader chunk ends as a failed upload.
    void Solvane1ErrorSendingEEPage(QObject *Sender);
    // The dock's firmware against the newest image of its family (always false).
    bool CheckUpdateFlash();
    // The question (or the remembered answer) and the upload it leads to.
    void OfferDockFlash(int DockVersion, int ImageVersion, bool Upgrade);
    void UploadDockFlash();
    // "MST", the link off, AbortStartUp, and the program told to end.
    void AbortDockStartUp();
    void DockFlashFailureEnd();
    // The main page control shows this page.
    void ShowThisPage();
    void BuildDockFlashBox();
    QGroupBox *gDockFlashUpload = nullptr;
    QLabel *lblDockCurrentFlashValue = nullptr, *lblDockNewFlash = nullptr, *lblDockNewFlashValue = nullptr,
           *lblDockNewFlashDateValue = nullptr, *lblDockFlashProgress = nullptr;
    QProgressBar *gauDockFlashProgress = nullptr;

    // ---- Test results and dock records (VXDockResults.cpp, VXDockRecords.cpp) ----
    // Stores the records the dock holds (Index 1 on a live page); true when nothing was left to store.
    bool DockDownload(int Index);
    // Sends "SLV" (SetSlave), drops Count records ("CLT"), reads the block back and, with WriteConfig,
    // sends it ("WEE"); Quiet shows no message on failure.
    bool ClearDockEeprom(bool WriteConfig, bool SetSlave, int Count, bool Quiet);
    QProgressBar *gauDockDownload = nullptr;
    QLabel *lblDockDLProgress = nullptr;
    QLabel *lblCurrentRecInfo = nullptr;
    // The one place the download box and the configuration groups trade places on the dock tab.
    enum class TDockBoxView { Downloading, Done, Failed };
    void ShowDockDownloadBox(TDockBoxView View);
    void BuildDockDownloadBox();
    // The dock link's current record to the database; true when its last row was stored.
    bool StoreDockRecord(TPageConnection &Connection);

    // The finished test's inputs, copied in the GUI thread (the job takes one when it is armed).
    TTestSnapshot TakeTestSnapshot() const;
    // The dock link's current record with the page's dock identity and the settings.
    TTestSnapshot TakeDockRecordSnapshot() const;
    struct TDatabaseJobOutcome {
        bool ResultsWritten = false;
        // The dock's record of the test may go: its results row is stored, or the rules store nothing.
        bool ClearDockRecord = false;
        // Every try of the results row failed: the fault lights say so.
        bool ResultsFailed = false;
    };
    // The database job on channel 2: it takes a snapshot when armed (VXDockResults.cpp).
    void ArmUpdateDatabaseJob();
    // Worker thread: the database job of a finished test, from the snapshot alone.
    TDatabaseJobOutcome RunDatabaseJob(const TTestSnapshot &S);
    // GUI thread, in the job's completion: ResultsWritten, the fault lights, and the record clear when it may go.
    void ClearRecordAfterTest(const TDatabaseJobOutcome &Outcome);

    // Writes the instrument, Solvane and sensor rows of the test.
    bool UpdateDatabase(const TTestSnapshot &S, const QString &TypeCode, const QString &SerialText);
    bool UpdateInstrTable(const TTestSnapshot &S, TPageConnection &Connection, const QString &TypeCode,
                          const QString &SerialText, int &SUsrId, int &LocId);
    bool UpdateSolvaneTable(const TTestSnapshot &S, TPageConnection &Connection, int Mode, const QString &ModelText,
                            std::uint32_t DockSerial, const QString &SerialText, const QString &TypeCode,
                            std::uint8_t SensorType, int SUsrId, int LocId);
    bool UpdateSensorTable(const TTestSnapshot &S, TPageConnection &Connection, int Mode, std::uint8_t SensorType,
                           std::uint32_t DockSerial, const QString &SerialText, const QString &TypeCode);
    // The results row of a live test on its own connection; true only when it was stored.
    bool UpdateResultsTable(const TTestSnapshot &S, std::uint32_t DockSerial, std::uint8_t InstrType,
                            const QString &SerialText, int Attempt);
    // The results row of a dock record, with a report composed from the record.
    bool UpdateResultsTable2(const TTestSnapshot &S, TPageConnection &Connection, const QString &InstrName,
                             std::uint8_t SensorType, std::uint32_t DockSerial, std::uint8_t InstrType,
                             const QString &SerialText);

    // ---- Memory download (VXDockMemory.cpp) ----
    bool DownloadSVEventlogger();
    bool DownloadSessionHeaders();
    // False when there is no session to download.
    bool StartDownloadSVDLRecords();
    bool CreateKandrelFile();
    bool ProcessSessionHeaders();
    int GetStartSessionNum();
    bool ProcessDLs();
    void GetDLSessionFilename(const QString &Folder, std::uint8_t InstrumentType, QString &FileName, int SessionCount,
                              std::uint32_t SerialNumber, const QString &ModelText);
    void cmdViewSessionDataClick();
    // Type 10, unless a new-generation instrument in the shop run mode: only its events are read.
    bool IsEventOnlyInstrument() const;
    // The memory step's start: a fresh download forgets the records and record lines of an earlier
    // one; a resumed one keeps them for the sessions it does not read again.
    void PrepareMemoryDownload();
    // True when the logger may be cleared: whatever this docking downloaded from it was written to
    // a file or stored. Otherwise logs why, sets SV_FINALIZE and arms the tick.
    bool ClearingAllowed(bool Datalogger);
    // A record request is out and its reply is awaited (the session state is SV_FINALIZE meanwhile).
    bool RecordRequestOutstanding() const { return RecordRequestPending; }
    void BindMemoryEvents();
    void UnbindMemoryEvents();

    void Solvane1EventsDownloaded(QObject *Sender);
    void Solvane1ErrorDownloadingEvents(QObject *Sender);
    void Solvane1SessionsDownloaded(QObject *Sender, TDownloadResult Error);
    void Solvane1ErrorDownloadingSessions(QObject *Sender);
    void Solvane1RecordsDownloaded(QObject *Sender, TDownloadResult Error);
    void Solvane1ErrorDownloadingRecords(QObject *Sender);
    void Solvane1IsBlackbox(QObject *Sender);
    void Solvane1EvtDownloadProgress(QObject *Sender, int Position, int Total);
    void Solvane1SessDownloadProgress(QObject *Sender, int Position, int Total);
    void Solvane1RecDownloadProgress(QObject *Sender, int Position, int Total);
    void Solvane1EventLoggerCleared(QObject *Sender);
    void Solvane1ErrorClearingEvents(QObject *Sender);
    void Solvane1DataloggerCleared(QObject *Sender);
    void Solvane1ErrorClearingDatalogger(QObject *Sender);


    // Events and sessions to the database, and the alarm e-mail settings (VXDockMemoryDb.cpp).
    bool AddEventsToDb(std::uint8_t InstrType, std::uint8_t SensorType, int &NewEvents);
    bool AddSesDataToDb(std::uint8_t InstrType, std::uint8_t SensorType);
    struct TEmailSettings {
        bool Enabled = false;
        QString SmtpServer, User, Password, Recipients, Sender;
        // The log line of a stored password that could not be deciphered; empty otherwise.
        QString PasswordError;
    };
    // Any thread: the first emailoptions row, the password deciphered with PassPhrase.
    static TEmailSettings ReadEmailSettings(const QString &PassPhrase);
    // GUI thread: the settings with the configured pass phrase; a password error goes to the log.
    TEmailSettings GetEmailSettings();
    // The pending alarm mail: the settings are read and the mail sent by a worker job; the mail
    // stays pending when e-mail is not enabled, and is dropped after an attempt.
    void SendAlarmEmail();
    // Text followed by blanks up to Width characters; a longer text whole.
    static QString PadRight(const QString &Text, int Width);

    // ---- Templates and gas set-up (VXDockTemplate.cpp, VXDockGasSetup.cpp) ----
    // GUI thread: the instrument's copies for the template job, and putting its result back.
    TTemplateInstrument TemplateInstrumentFromPage() const;
    void TemplateInstrumentToPage(const TTemplateInstrument &Instrument);
    // The template job: its inputs copied when armed, its outputs applied by the completion.
    struct TApplyTemplateJob {
        std::uint32_t SerialNumber = 0;
        bool CalNow = false;
        bool SkipCal = false;
        std::uint64_t StateChanges = 0;
        // The instrument's images and what the template reads of it; the completion puts them back.
        TTemplateInstrument Instrument;
        // What the template sets; ApplyTemplate starts them from the template's start values.
        QString TemplateName;
        int TemplateId = 0;
        bool DownloadData = false;
        TTemplateEventOptions EventOptions;
        bool ClearDatalogger = false;
        bool ClearEventlogger = false;
        bool ForceCalibration = false;
        // The adjusters' lines; they reach the page log only when the whole template was applied.
        QStringList LogLines;
    };
    // The template job on channel 2, armed as the settings pass starts (state SV_SENDUNIT).
    void ArmApplyTemplateJob();
    // Any thread. Works on the job's instrument and outputs; they change only when the whole template
    // could be applied (a database error leaves them at their start values and the images as they
    // were, with one log line). True when the database is available.
    bool ApplyTemplate(TApplyTemplateJob &Job);
    // The adjusters of one setting; each adds what it did to Log. A missing default column or a database
    // error throws ETemplateAbort (VXDockTemplate.cpp), which ApplyTemplate catches.
    bool AlarmLevelAdjust(QStringList &Log, TPageConnection &Connection, int Kind, std::uint8_t SensorType,
                          int TemplateValue, std::uint16_t &Level);
    bool SVOptions1Adjust(QStringList &Log, TPageConnection &Connection, int Kind, std::uint8_t SensorType,
                          int TemplateValue, int &Value, bool DLStatus);
    bool SVOptions2Adjust(QStringList &Log, TPageConnection &Connection, int Kind, std::uint8_t SensorType,
                          int TemplateValue, std::uint8_t &Flag);
    bool SVCustomLatchOptionsAdjust(QStringList &Log, TPageConnection &Connection, int AlmLatchReset,
                                    int WarnTimeLatchDur, int DangTimeLatchDur, QByteArray &AlarmParms);
    bool CalGasContAdjust(QStringList &Log, TPageConnection &Connection, std::uint8_t GasCode, std::uint16_t &Value,
                          int TemplateValue);

    // The gas steps of the configuration display: reads the file, offers the gas types the dock
    // serves and shows the dock's components.
    void ShowDockGasSetup();
    void cboDockGasTypeChange();
    void pbsDockGasContChange();
    void tbrBumpDurChange(int Row);
    void FindO2T63Duration(std::uint8_t &T63, std::uint8_t &BumpDuration) const;
    void InitializeGasValueLevel(QDoubleSpinBox *Edit, int Value, std::uint8_t GasCode, int Max, int Min);
    int FinalizeGasValueLevel(const QDoubleSpinBox *Edit, std::uint8_t GasCode) const;
    void GetSensorCalGasRanges(std::uint8_t InstrumentType, const QString &GasName, int &Max, int &Min);
    // The concentration the dock holds for a gas; 0 when no slot has it.
    std::uint16_t GetDockCalGasCont(std::uint8_t GasCode) const;

    // ---- Results display and instrument tab (VXDockTestReport.cpp) ----
    // Reads the dock's record of the finished test and reports it; false when it could not be read.
    bool DisplayTestResults(QPlainTextEdit *Memo, const QString &SerialText, int FirmwareWord);
    void PlaySound(const QString &FileName);
    // Whether this machine has an audio output to play the fault sound on (tests replace it).
    static std::function<bool()> HasAudioOutput;
    // Kind 0 the calibration certificate, 1 the bump certificate; always false.
    bool PrintCertificate(std::uint8_t Kind);
    TfraPrintCertificate *CertificateFrame = nullptr;
    // The settings groups of the instrument tab, bound to the handlers here (VXDockInstrumentTab.cpp).
    void BuildInstrumentTab();
    // Identity of the docked instrument from its unit image, once its serial is settled.
    void ShowInstrumentIdentity();
    // Its settings from the three images, on every pass; the groups its type, sensor and firmware show.
    void ShowInstrumentSettings();
    void ShowSVConfigControls(std::uint8_t InstrType, std::uint8_t SensorCode, bool IsNewGeneration);
    // The five settings groups go with the instrument they show.
    void HideInstrumentGroups();
    void cboStelTimeClick();
    void chkSVMaxReadingsClick(QObject *Sender);
    void chkSVLatchAlmClick(QObject *Sender);
    void chkSVTWAAlmClick(QObject *Sender);
    void chkSVSTELAlmClick(QObject *Sender);
    void cbInstrReadTimeClick(QObject *Sender);
    void cbInstrSetTimeClick(QObject *Sender);
    void cbSVSetConfigClick(QObject *Sender);
    void cbSVCompleteTestClick(QObject *Sender);
    // The instrument clock read by the functions group, in a message box.
    void ShowInstrumentClock(const QDateTime &ClockData);
    // The settings groups' controls, owned by the tab (InstrumentTab.h).
    TInstrumentTab *InstrumentTab = nullptr;

    // ---- Network verification and listening (VXDockNetwork.cpp, VXDockListen.cpp) ----
    // The keep-alive: "ENQ" to the dock every 15 s (scaled by the clock) while the PC keeps it waiting.
    static constexpr int KeepAliveIntervalMs = 15000;
    void StartKeepAlive();
    // The connection light of the summary frame; a null Hint leaves the hint as it is.
    void ShowConnectionLight(const QColor &Colour, bool Blink, const QString &Hint);
    // The light's on-colour is yellow or red: the dock is down.
    bool ConnectionLightShowsDown() const;
    // "Connection: IP Address: <echo address>" + Suffix.
    QString ConnectionHint(const QString &Suffix) const;
    // No instrument is being served: the states in which the verification may talk to the dock.
    bool SessionIdle() const;
    bool VerificationMayTalkToDock() const;
    void EchoFailed();
    // One echo of 128 bytes, 1,000 ms, to the link's address; answered at once without an echo handle.
    void StartEcho();
    bool EnableLinkIfNeeded();
    void InactivePing1EchoReplyPass();
    void InactivePing1EchoReplyFail();
    void TestPing1EchoReplyPass();
    void TestPing1EchoReplyFail();
    void cmd_TestIPAddressClick();
    bool RestartDock();
    // Any thread: the module type of the dock's own active row. A database that cannot be read gives
    // DIGI with the reason in *Error.
    static TDockMode GetDatabaseDockModeFromActiveIP2(const QString &Address, QString *Error = nullptr);
    // A passed verification's module type from the database, read in the worker while the page's
    // work waits; false when it could not be read (the page says so once per outage).
    bool ReadDockModeFromDatabase(TDockMode &Mode);
    static void FormatIPAddress(int Octet1, int Octet2, int Octet3, int Octet4, QString &Text);
    // The session steps that a failed and a passed verification hand over to.
    void Testing_EthernetPingFailed();
    // The page's tab, the dock tab and the summary frame named after the dock's serial number.
    void ShowDockSerialCaptions();
    bool ListeningModeStartUp(QTabWidget *PageControl, QWidget *TabSheet, int PageIndex, QStatusBar *StatusBar,
                              TfraDockStatus *DockStatusFrame, const QString &FlashImageName);
    // The arguments of a start-up, kept for a restart.
    void KeepStartUpArguments(QTabWidget *PageControl, QWidget *TabSheet, int PageIndex, QStatusBar *StatusBar,
                              TfraDockStatus *DockStatusFrame, const QString &FlashImageName);
    // The listening page.
    QScrollArea *scrListeningDocks = nullptr;
    // The addresses of the listening docks (empty without a list).
    QStringList ListenDocks() const;
    void BuildListeningBox();
    void CreateOneListenFrame();
    // The poll interval of the settings in milliseconds; 600,000 when it does not fit.
    int ListeningInterval();
    TPingResult PingListenDock(int Index);
    bool ListeningModeDownload(bool Flag);
    void DisableListenLink();
    void ShowListenDockIdentity(TfraListenDockStatus *Frame, const QString &Address);
    void FillListenFrame(TfraListenDockStatus *Frame, const QString &Address);
    // A newer dock image than the polled dock's firmware is in the DockFlash folder.
    bool CheckForFlashUpdate(const QString &ImageName);

    // ---- Configuration tab (VXDockConfigTab.cpp) ----
    void ShowDockConfiguration();
    void DockConfigChanged();
    void DockConfigUpdated();
    // Copies the controls into the block and sends it; a number edit that does not fit its field
    // is reported before anything is taken or sent, and then the answer is false.
    bool UpdateDockConfig();
    void cbGetConfigClick();
    void cbSetConfigClick();
    void cmd_AdvancedClick();
    void cbDockSetDefaultsClick();
    void cmd_EthernetClick();
    void tbrLCDContrastChange();
    void cboAudioSensitivityChange();
    void tbrAudioMinChange();
    void gbAudioTestingClick();
    void cboDockCalIntervalChange();
    void chkUseDockCalIntervalClick();
    void chkCheckInstrRemovedClick();
    void chkEnableO2BumpCalClick();
    void chkCheckPINClick();
    void edtDockAliasKeyPress();
    void edtDockAliasExit();
    // A click on gas check box Index (the order of DockConfigRules::SupportBoxes).
    void chkDockSupportedClick(int Index);
    void cboDockTypeSelect();
    void chkSlow9600Click();
    void chkDockInVerboseModeClick();
    // The page's tab caption, the summary frame's caption and the hints from DockName (VXDockBringUp.cpp).
    void ShowDockNameCaptions(QWidget *TabSheet);
    // The configuration frame's controls, owned by it (DockConfigTab.h); the page connects them to
    // the handlers here (VXDockConfigForm.cpp).
    TDockConfigTab *ConfigTab = nullptr;
    void BindDockConfigTab();
    // Diagnostics of the same tab (VXDockDiagnostics.cpp).
    void rbPumpOffClick();
    void rbPumpAirClick();
    void rbPumpGasClick();
    // Enables the link, puts the dock into slave mode and runs the pump from Source (0 air, 1 gas).
    void StartPump(quint8 Source);
    void tbrPumpSpeedChange();
    void cbReadADCountsClick();
    void cbGetDockTimeClick();
    void cbSetDockTimeClick();
    void cmd_GetLCDDisplayClick();
    void chkADCAutoClick();
    void cbAudioCalClick();

    // ---- QC mode (VXDockQC.cpp) ----
    // The tick's steps of states 23 to 31.
    void Testing_QCStep();
    // Worker thread, in the database job: appends the instrument's line to the QC file; true when written.
    bool UpdateQCFile(const TTestSnapshot &S, bool QCFailed);
    // The QC values and the instrument letters the QC file reads, into a snapshot.
    void TakeQcSnapshot(TTestSnapshot &S) const;
    // A QC request that timed out is handled as its error.
    void QCRequestTimedOut();
    void QCFail(const QString &Text1, const QString &Text2);
    void QCPurgeReading(int Reading);
    void QCGasPhaseReading(int Reading);
    // The next gas reading, requested from the message loop (never from inside an error report).
    void QCRequestReadingLater();
    void QCRequestReading();
    // Nominal seconds left until Deadline (0 once passed).
    static int QCSecondsLeft(const QDeadlineTimer &Deadline);
    bool QCOxygen() const { return InstrSensorCode == 0; }
    // The status bar's look: Colour empty is the button face; panel 0 raised or lowered.
    void QCStatusLook(const QString &Colour, bool Raised, bool Bold);
    // Flips between Colour with panel 0 raised and the button face with panel 0 lowered.
    void QCFlipStatusBar(const QString &Colour);
    QString QCGasText(int Value) const;

public slots:
    void tmrFlashUploadTimer();
    void tmr_DLDownloadProgressTimer();
    void tmr_SesDownloadProgressTimer();
    void tmr_EvtDownloadProgressTimer();
    void tmr_EventsProcessingTimer();
    void tmr_SessionProcessingTimer();
    void tmr_DLRecsProcessing2Timer();
    void tmr_DLRecsProcessingTimer();
    void tmr_PumpingGasTimer();
    void tmr_PumpFreshAirTimer();
    void tmr_ClearDockEepromTimer();
    void ClearDockEepromTick(); // one clearing attempt, on a stack of its own
    void tmr_InactivePingTimer();
    void tmr_NetworkActivityTimer();
    void tmr_ListeningModeTimer();
    void tmr_ADCTimer();
    void tmr_ENQTimer();
    void tmrLastActivityTimer();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildForm();
    void BuildComponents();
    void BuildTimers();
    void BindEvents();
    void UnbindEvents();
    // Adds a line to the shared debug window, when there is one.
    static void AddDebugWindowLine(const QString &Line);
    // Starts page work that may wait (a step, a timer's or a button's dock commands) on a stack of
    // its own, so that its waits hold no other page; the name shows in the list of waiting works.
    void RunPageWork(const QString &Name, std::function<void()> Work);
    // A slot that starts the routine as page work of that name: for the page's timers and buttons.
    std::function<void()> PageWorkSlot(const char *Name, std::function<void()> Work);
};
