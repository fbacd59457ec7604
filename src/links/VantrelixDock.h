#pragma once

#include "DigiDeframer.h"
#include "DockControlParser.h"
#include "DockRecords.h"
#include "USB.h"
#include "VXCommon.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <functional>

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TTestResultEvent = std::function<void(QObject *Sender, TTestResult TestResult)>;
using TStateChange = std::function<void(QObject *Sender, TDockState State)>;
using TGotSolvGasReading = std::function<void(QObject *Sender, qint16 GasReading)>;
using TOnSpanCalibration = std::function<void(QObject *Sender, TSpanCalDueTo Cause)>;
using TOnEmailDelivery = std::function<void(QObject *Sender, bool Sucessul)>;
using TOnAudioTest = std::function<void(QObject *Sender, int LowAudioDB, int PeakAudioDB)>;
using TUserData = std::function<void(QObject *Sender, const QByteArray &Data)>;
using TFlashProgressEvent = std::function<void(QObject *Sender, int Total, int Remain)>;
using TTCPError = std::function<void(QObject *Sender, int Channel, int Error, const QString &Description)>;
using TDebugMsgEvent = std::function<void(QObject *Sender, const QString &Msg)>;

// The PC side of one single-gas docking station, over USB or over TCP (WIZNET: control on port
// 5000 and user data on port 5001; DIGI: one framed connection on port 5000). One command is out at
// a time; replies, events and user data are handled in the GUI thread.
//
// Adding a dock command: write a method that builds the command's letters and argument bytes and
// calls ExchangeCommand with the payload lengths its "ACK" reply may have (TReplyLength::Fixed(n),
// OneOf({...}) or Any() for a reply whose length varies), or ExecuteCommand with its reply kind;
// on true, read the payload from the out argument (or LastReplyPayload) into the command's store.
class TVantrelixDock : public QObject {
public:
    enum class TCommandState { TimedOut = 0, Pending = 1, Acked = 2, Failed = 3 };

    static constexpr quint16 ControlPort = 5000;
    static constexpr quint16 UserDataPort = 5001;
    // Network user data leaves in blocks of this size.
    static constexpr int UserDataBlock = 1024;
    static constexpr int MaxUserDataLength = 0xFFFFF;
    static constexpr int MaxStreamLength = 65535;

    explicit TVantrelixDock(QObject *owner = nullptr);
    ~TVantrelixDock() override;

    // Properties. With a USB device assigned the link uses USB whatever the mode says.
    TUSBDevice *USBDevice() const { return m_usb; }
    void SetUSBDevice(TUSBDevice *device);
    bool IsEnabled();
    void EnableDock(bool value);
    TDockMode Dock_Comm_Mode() const { return m_mode; }
    void SetDock_Comm_Mode(TDockMode mode);
    QString Dock_Number() const { return m_dockNumber; }
    void SetDock_Number(const QString &number) { m_dockNumber = number; }
    QString EthernetAddress() const { return m_address; }
    void SetEthernetAddress(const QString &address) { m_address = address; }
    int CommandTimeOut() const { return m_commandTimeOut; }
    void SetCommandTimeOut(int ms) { m_commandTimeOut = ms; }
    TDockState DockState() const { return m_dockState; }
    void SetDockState(TDockState state) { m_dockState = state; }
    TTestResult TestResult() const { return m_testResult; }
    void SetTestResult(TTestResult result) { m_testResult = result; }
    QDateTime DateTime() const { return m_dateTime; }
    quint32 DataloggerSize() const { return quint32(m_streamBuffer.size()); }
    QString DockFlashFileName() const { return m_dockFlashFileName; }
    void SetDockFlashFileName(const QString &name) { m_dockFlashFileName = name; }

    // Command exchange.
    bool ExecuteCommand(const QByteArray &Command, int ReplyKind);
    bool ExchangeCommand(const QByteArray &Command, const TReplyLength &Reply, QByteArray *Payload = nullptr,
                         int ReplyKind = 0);
    // Payload lengths of the replies of each reply kind (4, the configuration block, also takes 237
    // bytes over USB).
    TReplyLength ReplyLengthOfKind(int kind) const;
    void SendControlData(const QByteArray &Data);
    bool SendUserData(const QByteArray &Data);
    int UserDataBufferCount() const;

    static void DisplayDockCommMode(TDockMode Mode, QString &Text);
    void DockModeasString(QString &Text) const;

    // Data handlers.
    void OnUSBDeviceData(QObject *Sender, int Pipe, int Count);
    void OnTCPControlData();
    void OnTCPUserData();
    // End tells whether the bytes end a whole message of the transport (DIGI frame, USB transfer).
    void OnControlData(const QByteArray &Data, TPacketEnd End = TPacketEnd::Unknown);
    void OnUserData(const QByteArray &Data);
    void DecideHowToProcessDigi(int Type, const QByteArray &Payload);
    void OnTimer();

    // Windows socket error number of a socket error, as the pages compare them (10061 refused,
    // 10054 reset, 10057 not connected, ...); -1 when the kind has none.
    static int SocketErrorNumber(QAbstractSocket::SocketError error);
    // A USB transfer whose last packet was full may go on; user data waits this long (nominal ms)
    // for the rest before it is handed on as it stands.
    static constexpr int UsbTransferSettleMs = 100;
    // After a command timed out its reply may still come: it is awaited (and dropped) for at most
    // CommandTimeOut more before the next command goes out.
    bool LateReplyOwed() const { return m_lateReplyOwed; }

    // Events.
    TNotifyEvent OnPumpLowFlow;
    TNotifyEvent OnInstrumentConnected;
    TNotifyEvent OnInstrumentDisconnected;
    TTestResultEvent OnTestCompleted;
    TNotifyEvent OnDeviceInRange;
    TNotifyEvent OnDeviceRemoved;
    TNotifyEvent OnFailedToConnect;
    TStateChange OnStateChange;
    TGotSolvGasReading OnGotGasReading;
    TOnSpanCalibration OnSpanCalibration;
    TNotifyEvent OnMultipleTCPConnections;
    TOnEmailDelivery OnEmailDelivered;
    TOnAudioTest OnAudioTest;
    TUserData OnRcvUserData;
    TNotifyEvent OnCmdTimeOut;
    TFlashProgressEvent OnFlashProgress;
    TNotifyEvent OnTCPConnected;
    TNotifyEvent OnTCPClosed;
    TTCPError OnTCPError;
    TDebugMsgEvent OnDebugMessage;
    TUserData OnDebugRcvControlData;
    TUserData OnDebugSndControlData;

    // Text reported when user data cannot be sent (the flash tools use "Send Error, Dock not Enabled!").
    QString NotEnabledUserDataText = QStringLiteral("Send Error, Dock not Enabled 3!");
    // Send trace texts to the trace channel (the dock flash tool does; the other programs do not).
    bool TraceToPipe = false;

    // Exchange state, also used by the command, kernel and flash routines.
    TCommandState CommandState = TCommandState::TimedOut;
    int ReplyKind = 0;
    QByteArray LastReplyPayload;
    bool DataSent = false;
    bool BlockAcknowledged = false;
    bool Flashing = false;
    int FlashAckCount = 0;
    // The byte a dock acknowledges each 128 programmed bytes with.
    static constexpr char FlashAckByte = 0x06;
    // Record stream of "STD": while Streaming, user data is collected in StreamBuffer.
    bool Streaming = false;
    QTimer *CommandTimer() const { return m_timer; }
    const QByteArray &StreamBuffer() const { return m_streamBuffer; }
    void StartStream();

    // ---- Dock command set, configuration block, test records and clock (VantrelixDockCommands.cpp) ----
    // Each command returns true exactly when the dock answered "ACK"; on any failure the store of
    // its kind keeps its previous value.
    bool GetAdcCounts();
    bool GetAdcPeaks();
    bool ResetAdcPeaks();
    bool ClearTestRecords(quint16 Count);
    bool DisconnectInstrument();
    bool SendENQ();
    bool GetFlashDateTime(QString &Text);
    bool GetTestRecord();
    bool SetDockMode(bool Slave, bool &Busy);
    bool SetLCDText(int Line, const QString &Text);
    bool ReadLCDText(int Line, QString &Text);
    bool SetPumpStatus(int Speed, quint8 Source);
    bool GetDateTime();
    bool GetConfiguration();
    bool SetConfiguration();
    // Writing the DateTime property: "STC" with the clock bytes of Value.
    bool SetDateTime(const QDateTime &Value);
    bool GetTestRecords();
    bool PerFormTest(quint8 Mode);
    bool GetIsDockBusy(bool &Busy);

    // TestRecord := record Index of the last "STD" stream; false (and unchanged) past its end.
    bool LoadRecord(int Index);
    QDateTime TestRecordDateTime() const { return ::FromVantrelixTime(TestRecord.TestDateTime); }
    static QDateTime FromVantrelixTime(quint32 Packed) { return ::FromVantrelixTime(Packed); }
    // Memory back-up battery in hundredths of a volt, after asking "ADC" (the last counts when it fails).
    int LithiumBatVoltage();
    int BatteryVoltage() { return LithiumBatVoltage(); }
    // MicGain from the last "PEK" audio peak and a measured level; false leaves the block unchanged.
    bool CalibrateAudioGain(double MeasuredDB);
    QString GetLCDLines();
    QString LCDTextLines() { return GetLCDLines(); }
    // The whole configuration block in wire order, as "REE" gave it and "WEE" sends it.
    QByteArray DockConfiguration() const { return Settings.toWire(); }

    // Bit properties over the block and the record.
    bool GetTestPassFail(int Index) const { return TestRecord.testPassFail(Index); }
    bool GetFlagValue(int Index) const { return TestRecord.flagValue(Index); }
    bool GetSensorSupported(int Index) const { return Settings.sensorSupported(Index); }
    void SetSensorSupported(int Index, bool Value) { Settings.setSensorSupported(Index, Value); }
    bool GetDockSetting(int Index) const { return Settings.dockSetting(Index); }
    void SetDockSetting(int Index, bool Value) { Settings.setDockSetting(Index, Value); }

    bool PassFailSpannedAndPassed() const { return GetTestPassFail(pfSpannedAndPassed); }
    bool PassFailSpannedAndFailed() const { return GetTestPassFail(pfSpannedAndFailed); }
    bool PassFailZero() const { return GetTestPassFail(pfZero); }
    bool PassFailBump() const { return GetTestPassFail(pfBump); }
    bool PassFailVisual() const { return GetTestPassFail(pfVisual); }
    bool PassFailVibrator() const { return GetTestPassFail(pfVibrator); }
    bool PassFailAudio() const { return GetTestPassFail(pfAudio); }
    bool PassFailGlobal() const { return GetTestPassFail(pfGlobal); }
    bool VibratorInstalled() const { return GetFlagValue(flVibratorInstalled); }

    bool EthernetInstalled() const { return GetDockSetting(dsEthernetInstalled); }
    bool UseDHCP() const { return GetDockSetting(dsUseDHCP); }
    void SetUseDHCP(bool v) { SetDockSetting(dsUseDHCP, v); }
    bool WritePIN() const { return GetDockSetting(dsWritePIN); }
    void SetWritePIN(bool v) { SetDockSetting(dsWritePIN, v); }
    bool CheckPIN() const { return GetDockSetting(dsCheckPIN); }
    void SetCheckPIN(bool v) { SetDockSetting(dsCheckPIN, v); }
    bool CheckForInstRemoved() const { return GetDockSetting(dsCheckForInstRemoved); }
    void SetCheckForInstRemoved(bool v) { SetDockSetting(dsCheckForInstRemoved, v); }
    bool UseCal_Interval() const { return GetDockSetting(dsUseCal_Interval); }
    void SetUseCal_Interval(bool v) { SetDockSetting(dsUseCal_Interval, v); }
    bool Enable_Emailing() const { return GetDockSetting(dsEnable_Emailing); }
    void SetEnable_Emailing(bool v) { SetDockSetting(dsEnable_Emailing, v); }
    bool Enable_O2Bump() const { return GetDockSetting(dsEnable_O2Bump); }
    void SetEnable_O2Bump(bool v) { SetDockSetting(dsEnable_O2Bump, v); }
    bool Slow9600() const { return GetDockSetting(dsSlow9600); }
    void SetSlow9600(bool v) { SetDockSetting(dsSlow9600, v); }
    bool VerboseMode() const { return GetDockSetting(dsVerboseMode); }
    void SetVerboseMode(bool v) { SetDockSetting(dsVerboseMode, v); }

    bool O2_Supported() const { return GetSensorSupported(ssO2); }
    void SetO2_Supported(bool v) { SetSensorSupported(ssO2, v); }
    bool CO_Supported() const { return GetSensorSupported(ssCO); }
    void SetCO_Supported(bool v) { SetSensorSupported(ssCO, v); }
    bool H2S_Supported() const { return GetSensorSupported(ssH2S); }
    void SetH2S_Supported(bool v) { SetSensorSupported(ssH2S, v); }
    bool SO2_Supported() const { return GetSensorSupported(ssSO2); }
    void SetSO2_Supported(bool v) { SetSensorSupported(ssSO2, v); }
    bool CO_Minus_Supported() const { return GetSensorSupported(ssCO_Minus); }
    void SetCO_Minus_Supported(bool v) { SetSensorSupported(ssCO_Minus, v); }
    bool CL2_Supported() const { return GetSensorSupported(ssCL2); }
    void SetCL2_Supported(bool v) { SetSensorSupported(ssCL2, v); }
    bool CLO2_Supported() const { return GetSensorSupported(ssCLO2); }
    void SetCLO2_Supported(bool v) { SetSensorSupported(ssCLO2, v); }
    bool NH3_Supported() const { return GetSensorSupported(ssNH3); }
    void SetNH3_Supported(bool v) { SetSensorSupported(ssNH3, v); }
    bool NO2_Supported() const { return GetSensorSupported(ssNO2); }
    void SetNO2_Supported(bool v) { SetSensorSupported(ssNO2, v); }
    bool PH3_Supported() const { return GetSensorSupported(ssPH3); }
    void SetPH3_Supported(bool v) { SetSensorSupported(ssPH3, v); }
    bool HCN_Supported() const { return GetSensorSupported(ssHCN); }
    void SetHCN_Supported(bool v) { SetSensorSupported(ssHCN, v); }
    bool CO_Plus_Supported() const { return GetSensorSupported(ssCO_Plus); }
    void SetCO_Plus_Supported(bool v) { SetSensorSupported(ssCO_Plus, v); }
    bool SO2_High_Supported() const { return GetSensorSupported(ssSO2_High); }
    void SetSO2_High_Supported(bool v) { SetSensorSupported(ssSO2_High, v); }

    // Reply stores (all zero in a new link).
    TDockSettings Settings;
    std::array<quint16, 4> AdcCounts{};  // by channel: 0 audio, 1 battery, 2 photo sensor, 3 pump
    std::array<quint16, 4> AdcPeaks{};
    TDockTestRecord TestRecord;
    // Longest nominal wait, after the "STD" reply, for records still on their way.
    static constexpr int StreamSettleMs = 2000;

private:
    bool m_busyFlag = false;
    QString m_flashDateText;
    QString m_lcdLine;

public:
    // ---- end of the dock command set ----

    // ---- Kernel load, flash programming and dock image files (VantrelixDockFlash.cpp) ----
    // Loads the flash-programming kernel of the link's transport into the dock's RAM and starts it.
    bool LoadKernel();
    bool LoadKernelUSB();
    bool LoadKernelWiznet();
    bool LoadKernelDigi();
    // Erases the dock's flash, writes DockFlashFileName into it and restarts the dock; true leaves
    // the link disabled.
    bool ProgramFlash();
    bool ProgramFlashUSB();
    bool ProgramFlashWiznet();
    bool ProgramFlashDigi();
    int FlashFileVersion();
    void FlashFileDateTime(QString &Text);
    // Reads and checks DockFlashFileName as programming does ("Invalid file size!", "Wrong Flash
    // Size!", "Wrong Flash Type! (not for Vantrelix)!"), sending nothing.
    bool CheckDockImage();
    // Set when an acknowledgement piece reported an erase or write error during programming.
    bool FlashError = false;

private:
    enum class TFlashTransport { None, USB, WIZNET, DIGI };
    TFlashTransport FlashTransport();
    bool ReadKernel(const QString &name, QByteArray &kernel, bool reportEmpty);
    bool LoadKernelInTwoParts(const QString &resource);
    bool WaitForUserDataQueue(int total, int stepMs);
    bool ReadDockImage(QByteArray &image);
    bool EraseProgramArea();
    void WaitForFlashAcknowledgements();
    bool ImageProgrammed(bool allSent);
    bool ResetIntoNewFirmware(int extraTimeOutMs);
    // ---- end of kernel load and flash programming ----

protected:
    void Trace(const QString &text);
    void TraceBytes(const QString &label, const QByteArray &bytes);

private:
    bool IsNetworkMode() const { return !m_usb && (m_mode == TDockMode::WIZNET || m_mode == TDockMode::DIGI); }
    void EnableUSB(bool value);
    void SendControlDataUSB(const QByteArray &Data);
    TUSBPipe *Pipe(int number) const;
    QTcpSocket *UserDataSocket() { return m_mode == TDockMode::DIGI ? m_control : m_user; }
    void HandleEvent(char code, const QByteArray &args);
    void EndCommand(TCommandState state);
    void AcceptReply(const QByteArray &payload);
    void AwaitLateReply();
    void TakeControlBytes();
    void ForgetLateReply();
    void DeliverUsbUserData();
    void FlashAcknowledgement(const QByteArray &piece);
    static bool IsFlashAcknowledgementPiece(const QByteArray &piece);
    void AppendToStream(const QByteArray &piece);
    bool SendNetworkBlock(QTcpSocket *socket, const QByteArray &bytes);
    void WaitForDataSent(QTcpSocket *socket);
    void ReportNotEnabled(const QString &text);
    void SocketConnected();
    void SocketClosed();
    void SocketError(QTcpSocket *socket);
    static QByteArray MaskPin(const QByteArray &command);

    TDockMode m_mode = TDockMode::WIZNET;
    QString m_dockNumber;
    QString m_address;
    int m_commandTimeOut = 10000;
    TDockState m_dockState = TDockState::Cmd_Enq;
    TTestResult m_testResult = TTestResult::NO_ERROR;
    QDateTime m_dateTime;
    QString m_dockFlashFileName;

    QPointer<TUSBDevice> m_usb;
    QTcpSocket *m_control = nullptr;
    QTcpSocket *m_user = nullptr;
    QTimer *m_timer = nullptr;
    TDockControlParser m_parser;
    TDigiDeframer m_deframer;
    QByteArray m_streamBuffer;
    bool m_streamOverflow = false;
    bool m_closedRaised = true;
    bool m_lateReplyOwed = false;
    QElapsedTimer m_lateSince;
    // User data of a USB transfer that has not ended yet.
    QByteArray m_usbUserData;
    QTimer *m_usbSettleTimer = nullptr;
};
