#pragma once

#include "DockRecords.h"
#include "GenericThread.h"
#include "Global.h"
#include "Solvane.h"
#include "VXCommon.h"
#include "TestReportLines.h"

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
class QGroupBox;
class QLabel;
class QLineEdit;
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
class TICMP;
class TLedIndicator;
class TMyINISetupFile;
class TPing;
class TUSBDevice;
class TVantrelixDock;

// Set by the main window from the shared "EnhancedDebugging" value; the pages read it for their
// time-stamped log lines, state names and the dated error log.
extern bool EnhancedDebuggingFlag;

// The instrument session states (one byte); 7 has no name and nothing sets it.
enum TSvSessionState : std::uint8_t {
    SV_DISCONNECTED = 0,
    SV_DETECTED = 1,
    SV_CONNECTED = 2,
    SV_GETUNIT = 3,
    SV_GetAlmParms = 4,
    SV_GotAlmParms = 5,
    SV_GETSENSOR = 6,
    SV_TESTCALCOMPLETED = 8,
    SV_TESTCALCOMPLETEDOK = 9,
    SV_PIN_FAILED = 10,
    SV_SENDUNIT = 11,
    SV_SendAlmParms = 12,
    SV_SentAlmParms = 13,
    SV_SENDSENSOR = 14,
    SV_CONFIGUPLOADED = 15,
    SV_MEMORY = 16,
    SV_DOWNLOADEVENTLOGGER = 17,
    SV_DOWNLOADSESSIONDATA = 18,
    SV_DOWNLOADDLRECORDDATA = 19,
    SV_CLEAREVENTLOGGER = 20,
    SV_CLEARDATALOGGER = 21,
    SV_CREATEKANDRELFILE = 22,
    SV_STARTQCMODE = 23,
    SV_QCMODEPUMPGAS = 24,
    SV_PUMPFRESHAIR = 25,
    SV_PUMPINGFRESHAIR = 26,
    SV_QCGETRAC1 = 27,
    SV_QCGETRAC2 = 28,
    SV_QCGETRAC4 = 29,
    SV_QCGetAlmTime = 30,
    SV_QCGotAlmTime = 31,
    SV_FINALIZE = 32,
    SV_REMOVED = 33,
    SV_ETHERNETPING_FAILED = 34,
    SV_REABLED_DOCK_AFTER_FAILURE = 35,
    SV_CHECK_SOLVANE_FLASH = 36,
    SV_START_SOLVANE_FLASHING = 37,
    SV_FLASHING_SOLVANE = 38,
    SV_FLASHING_COMPLETE = 39,
    SV_SEND_INSTR_CLOCK = 40,
};

// What the running echo of a page is for.
enum TPingState { FIRST_PING = 0, VERIFY_ADDRESS_PING = 1, INACTIVE_PING = 2, TEST_PING = 3, LISTEN_PING = 4 };

// Event options of the settings template, read by the memory download.
struct TTemplateEventOptions {
    bool EventsOnly = false;
    bool SessionsWithEvents = false;
    bool CustomEventSeen = false;
};

// The five session lights that the page and its summary frame show alike.
enum class TSessionLight { Detected, Connected, Processing, CalComplete, Faulted };

// A 32-bit millisecond tick count that wraps like the system's.
std::uint32_t SystemTickCount();

// The dock page: one per live dock, or one for all listening network docks. It owns the device
// links of its dock, the page log, the worker whose channel 1 drives the instrument session and
// whose channel 2 runs the background jobs, and the page state that the main window reads.
class TfraDockInfo : public QWidget {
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

    // ---- Network verification ----
    TPingState PingState = FIRST_PING;
    TPingResult PingResult = AWAITING_PING_RETURN;
    int PingFailCount = 0;
    QString PingAddress;
    int IdleSeconds = 0;

    // ---- Start-up arguments ----
    QPointer<QTabWidget> MainPageControl;
    QPointer<QWidget> DockTabSheet;
    int PageIndex = 0;
    QPointer<QStatusBar> MainStatusBar;
    QPointer<TfraDockStatus> DockStatusFrame;
    QString FlashImageName;
    int BadSerialPageIndex = 0;
    TNotifyEvent OnBadInstrSerial;

    // ---- Dock identity ----
    QString DockNumber;
    QString DockName;
    std::uint32_t DockSerialNumber = 0;
    QString DockSerialText;
    QString DockVersionText;
    TDockMode DockMode = TDockMode::UNKNOWN;
    bool LiveMode = false;

    // ---- Session ----
    TSvSessionState SessionState = SV_DISCONNECTED;
    std::uint32_t InstrSerialNumber = 0;
    std::uint32_t LastInstrSerial = 0;
    std::uint8_t InstrType = 0;
    QString InstrModelText;
    QString NGSuffix;
    std::uint8_t InstrSensorCode = 0;
    QDateTime FullCalDate, LastZeroCalDate, LastSpanCalDate;
    bool InstrumentOnline = false;
    bool InstrumentFlashing = false;
    std::uint8_t InstrumentFlashState = 0;
    int LastFlashPercent = 0;
    bool SettingsPassDone = false;
    bool SerialCorrected = false;
    bool PinFault = false;
    int RetryCount = 0;
    std::uint8_t TestCommandMode = 0;
    bool TestCompletedOK = false;
    TDockState LastDockState = TDockState::Cmd_Enq;
    QString LastBumpReadingText;
    std::uint8_t TestedSensorCode = 0;
    int AudioTestPeak = -999;
    int AudioTestMin = -999;

    // ---- Settings template results ----
    QString TemplateName;
    int TemplateId = 0;
    int CalDueReminder = 0;
    bool DownloadData = false;
    bool ClearEventlogger = false;
    bool ClearDatalogger = false;
    bool ForceCalibration = false;
    TTemplateEventOptions EventOptions;

    // ---- Memory download ----
    bool MemoryDownloadActive = false;
    bool ResumeDownload = false;
    bool ResumeInSession = false;
    std::uint8_t DownloadStatus = 0;
    std::unique_ptr<QStringList> HeaderLines, EventLines, SessionLines, DatalogLines;
    std::vector<std::array<std::uint8_t, 8>> DatalogRecords;
    QString LastFlatFileName;

    // ---- Alarm e-mail, results, jobs, idle clock ----
    QString EmailSubject;
    std::unique_ptr<QStringList> EmailLines;
    bool ResultsWritten = false;
    bool DockWorkPending = false;
    std::uint32_t LastActivityTick = 0;

    // ---- QC run ----
    bool QCFailed = false;
    QString QCFailText1, QCFailText2;
    int QCRetryCount = 0;

    // ---- Configuration tab ----
    bool ConfigShowing = false;
    QStringList GasComponentNames;
    int DockO2GasValue = 0;

    // ---- State flags the main window reads ----
    bool DockConnected = false;
    bool CanShutDown = false;
    bool DockShutDown = false;
    bool DockInitialized = false;
    std::uint8_t NetworkLinkState = 3;
    bool IsNetworkDock = false;
    bool DockFlashing = false;
    bool gDockFlashed = false;
    bool DockFlashFailed = false;
    bool FlashCheckPending = false;
    bool AbortStartUp = false;
    bool UnsavedConfig = false;

    // ---- Page log ----
    void DisplayToMemo(const QString &Msg);
    void DebuggingToMemo(const QString &Name);
    void LogError(const QString &Msg);
    // Any thread: a job's log line, shown in the GUI thread.
    void SendMessageFromThread(const QString &Msg);
    void th_SendMessage(const QString &Msg);
    // The current time in the long time format of the settings.
    static QString LongTimeText();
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

    // ---- Session steps and jobs (VXDockSession.cpp) ----
    // The one setter of SessionState: it counts changes, so a step that waited, or a job completion,
    // can tell that an event set a newer state meanwhile.
    void SetSessionState(TSvSessionState State);
    // Runs the next session step (one step per arming).
    void ArmSessionTick();
    // True when a state was set since Changes was read, or the state is no longer State.
    bool SessionMovedOn(std::uint64_t Changes, TSvSessionState State) const;
    std::uint64_t SessionStateChanges = 0;
    // The name a state's step writes to the log with enhanced debugging; empty for 7 and 10.
    static QString SessionStateName(int State);
    void Testing_InstrumentDisconnected();
    void Testing_InstrumentDetected();
    void Testing_InstrumentConnected();
    void Testing_GotUnit();
    void Testing_GotSensor();
    void Testing_SendAlarmParms();
    void Testing_ClearDatalogger();
    void Testing_InstrumentRemoved();
    void Testing_InstrumentReEnabledAfterFailure();
    void Testing_CheckInstrumentFlash();
    // The template job and the database job on channel 2; each copies its inputs when armed.
    void ArmApplyTemplateJob();
    void ArmUpdateDatabaseJob();
    // Lights of a docking: the five session lights on page and frame, and the six test-detail lights.
    void SessionLightsOff();
    void SessionFault(const QString &Text);
    // Both LCD lines 0 and 1 (stamped).
    void ShowDockLCD(const QString &Line0, const QString &Line1);
    QLabel *lbl_Notes = nullptr;
    QLabel *lblGasReadingStatus = nullptr;
    QLabel *lblSensorReadings = nullptr;
    QLineEdit *edtDum = nullptr;
    TLedIndicator *ledSVAudioTest = nullptr, *ledSVVibratorTest = nullptr, *ledSVVisualTest = nullptr;
    TLedIndicator *ledSVBumpTest = nullptr, *ledSVZeroCalTest = nullptr, *ledSVSpanCalTest = nullptr;
    // The idle work of SV_DISCONNECTED has run since the last docking began.
    bool IdleWorkDone = true;
    // A unit image was read since SV_DETECTED (so a finished docking has an instrument to write).
    bool UnitImageRead = false;
    bool StepRunning = false;
    bool TickDeferred = false;
    // Called in the worker as a job starts (tests hold a job there).
    std::function<void(const QString &Job)> OnJobStarted;
    void BuildSessionControls();
    void Solvane1ErrorRcvAlmParm(QObject *Sender);

    // ---- Identification and firmware (VXDockIdentify.cpp, VXDockFirmware.cpp) ----

    // ---- Test results and dock records (VXDockResults.cpp, VXDockRecords.cpp) ----
    // Stores the records the dock holds (Index 1 on a live page); true when nothing was left to store.
    bool DockDownload(int Index);
    // Writes the instrument, Solvane and sensor rows of the current test.
    bool UpdateDatabase(const QString &TypeCode, const QString &SerialText);
    // Writes the results row of the finished docking; Attempt counts from 0.
    bool UpdateResultsTable(std::uint32_t DockSerial, std::uint8_t InstrType, const QString &SerialText, int Attempt);

    // ---- Memory download (VXDockMemory.cpp) ----
    bool DownloadSVEventlogger();
    bool DownloadSessionHeaders();
    // False when there is no session to download.
    bool StartDownloadSVDLRecords();
    bool CreateKandrelFile();
    // Events and sessions to the database, and the alarm e-mail settings (VXDockMemoryDb.cpp).
    bool AddEventsToDb(std::uint8_t InstrType, std::uint8_t SensorType, int &NewEvents);
    bool AddSesDataToDb(std::uint8_t InstrType, std::uint8_t SensorType);
    void GetEmailSettings(bool &Enabled, QString &SmtpServer, QString &User, QString &Password, QString &Recipients,
                          QString &Sender);

    // ---- Templates and gas set-up (VXDockTemplate.cpp, VXDockGasSetup.cpp) ----
    bool ApplyTemplate(std::uint32_t SerialNumber, QString &TemplateName, int &TemplateId, bool &DownloadData,
                       TTemplateEventOptions &EventOptions, bool &ClearDatalogger, bool &ClearEventlogger,
                       bool &ForceCalibration);
    // The concentration the dock holds for a gas; 0 when no slot has it.
    std::uint16_t GetDockCalGasCont(std::uint8_t GasCode) const;

    // ---- Results display and instrument tab (VXDockTestReport.cpp) ----
    // Reads the dock's record of the finished test and reports it; false when it could not be read.
    bool DisplayTestResults(QPlainTextEdit *Memo, const QString &SerialText, int FirmwareWord);
    void PlaySound(const QString &FileName);
    // Kind 0 the calibration certificate, 1 the bump certificate; always false.
    bool PrintCertificate(std::uint8_t Kind);
    // The last report, for the certificate.
    TTestReport LastTestReport;
    // The player's failure report of the sound now playing.
    QMetaObject::Connection SoundStatusWatch;
    TfraPrintCertificate *CertificateFrame = nullptr;

    // ---- Network verification and listening (VXDockNetwork.cpp, VXDockListen.cpp) ----

    // ---- Configuration tab (VXDockConfigTab.cpp) ----
    void ShowDockConfiguration();
    void DockConfigChanged();
    void DockConfigUpdated();

    // ---- QC mode (VXDockQC.cpp) ----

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
};
