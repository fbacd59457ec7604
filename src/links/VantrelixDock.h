#pragma once

#include "DigiDeframer.h"
#include "DockControlParser.h"
#include "USB.h"
#include "VXCommon.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// States the dock reports with event '7'.
enum class TDockState : quint8 {
    Cmd_Enq = 0, Cmd_Who = 1, Cmd_Ver = 2, Cmd_BatVoltage = 3, Cmd_Alm = 4, Cmd_AlmTest = 5, Cmd_Stb = 6,
    Cmd_Vib = 7, Cmd_CheckZero = 8, Cmd_Zero = 9, Cmd_Zeroing = 10, Cmd_SetClock = 11, Cmd_WaitForGas = 12,
    Cmd_BumpStart = 13, Cmd_Bumping = 14, Cmd_GetGasRead = 15, Cmd_UnitEE = 16, Cmd_SensorEE = 17,
    Cmd_SensorEE_2 = 18, Cmd_Span = 19, Cmd_Spanning = 20, Cmd_UpdtFullCallDate = 21, Cmd_Purge = 22,
    Cmd_Disc = 23, Cmd_GetSecCounter = 24, Cmd_WSensorEE = 25,
};

// Results the dock reports with event '3'.
enum class TTestResult : quint8 {
    NO_ERROR = 0, WRONG_GAS = 1, WRONG_INST = 2, NO_GAS = 3, FAILED_ZERO = 4, LOW_FLOW = 5, SENSOR_NOT_SUP = 6,
    COMM_ERROR = 7, WRONG_VERSION = 8, ABORTED_BY_PC = 9, BAD_INST_SERIAL = 10, WRONG_PIN = 11, LOW_GAS = 12,
    DEAD_BAT = 13,
};

// Why the dock asks for a span calibration (event 'B').
enum class TSpanCalDueTo : quint8 { Span_CalFlag = 0, Span_FailedBump = 1, Span_Unknown = 2, Span_DockCalDue = 3 };

// Name of a dock state as the debug texts show it ("Cmd_Enq", ...); empty above Cmd_WSensorEE.
QString DockStateName(TDockState state);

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
    void SetDateTime(const QDateTime &value) { m_dateTime = value; }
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
    void OnControlData(const QByteArray &Data);
    void OnUserData(const QByteArray &Data);
    void DecideHowToProcessDigi(int Type, const QByteArray &Payload);
    void OnTimer();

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
    // Record stream of "STD": while Streaming, user data is collected in StreamBuffer.
    bool Streaming = false;
    QTimer *CommandTimer() const { return m_timer; }
    const QByteArray &StreamBuffer() const { return m_streamBuffer; }
    void StartStream();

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
    void FlashAcknowledgement(const QByteArray &piece);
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
};
