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
using TOnEmailDelivery = std::function<void(QObject *Sender, bool Sucessul)>;
using TUserData = std::function<void(QObject *Sender, const QByteArray &Data)>;
using TFlashProgressEvent = std::function<void(QObject *Sender, int Total, int Remain)>;
using TTCPError = std::function<void(QObject *Sender, int Channel, int Error, const QString &Description)>;
using TDebugMsgEvent = std::function<void(QObject *Sender, const QString &Msg)>;

// The four 16-bit words of an "ADC" or "PEK" payload, by channel (missing words 0).
std::array<quint16, 4> AdcWordsOf(const QByteArray &payload);

// What sets one kind of dock link apart from the others that share TDockLink: its ports, waits,
// reply sizes, event arguments, texts and buffer sizes.
struct TDockProfile {
    const char *Name;          // in diagnostics
    TDeviceType UsbDeviceType;
    quint16 ControlPort;
    quint16 UserDataPort;
    // Longest nominal wait for the connections when enabling.
    int EnableWaitMs;
    // Enabling gives up as soon as no connection is still under way (else it waits the whole time).
    bool EnableStopsWhenRefused;
    // Disabling waits until the connections are closed.
    bool DisableWaits;
    // Disabling ends a command that is out (it counts as timed out).
    bool DisableEndsCommand;
    // Configuration block ("REE") payload lengths, and the one more that a USB dock may send (0: none).
    std::array<int, 2> ConfigLengths; // 0: unused
    int UsbConfigLength;
    int RecordLength;         // "GTR" payload
    int MaxStreamLength;      // record stream buffer
    TDockControlParser::ArgLengthFunction EventArgLength;
    const char *HaltedText;
    // A control send to a halted USB device fails (else the halt is cleared and the data goes).
    bool HaltedFailsCommand;
    const char *UsbNotEnabledText;
    // Network control data while the link is down: reported with this text and the address (else silent).
    const char *NetworkNotEnabledText;
    const char *UserDataNotEnabledText;
    // Shown when a command is refused because another is out (empty: refused silently).
    const char *PendingText;
    // Pieces of this many bytes or fewer from the user-data socket are ignored.
    int IgnoredUserPiece;
    // Wire offset of the access PIN in a configuration block, masked in dumps (-1: none).
    int PinOffset;
};

// The PC side of a docking station: its transports (a USB device, or TCP connections for control
// and user data), one command out at a time, the ordered control-stream parser, user data both ways
// and the record stream. The dock kinds differ only by their TDockProfile, their events and their
// command sets; all of it runs in the GUI thread.
class TDockLink : public QObject {
public:
    enum class TCommandState { TimedOut = 0, Pending = 1, Acked = 2, Failed = 3 };

    // Network user data leaves in blocks of this size.
    static constexpr int UserDataBlock = 1024;
    static constexpr int MaxUserDataLength = 0xFFFFF;

    TDockLink(const TDockProfile &profile, QObject *owner);
    ~TDockLink() override;
    const TDockProfile &Profile() const { return m_profile; }

    // Properties. With a USB device assigned the link uses USB.
    TUSBDevice *USBDevice() const { return m_usb; }
    void SetUSBDevice(TUSBDevice *device);
    bool IsEnabled();
    // What is left of a network dock's pause after an instrument message, in milliseconds; the next
    // send waits it out.
    qint64 UserDataPauseLeftMs() const;
    void EnableDock(bool value);
    bool Enabled() { return IsEnabled(); }
    QString EthernetAddress() const { return m_address; }
    void SetEthernetAddress(const QString &address) { m_address = address; }
    int CommandTimeOut() const { return m_commandTimeOut; }
    void SetCommandTimeOut(int ms) { m_commandTimeOut = ms; }
    quint32 DataloggerSize() const { return quint32(m_streamBuffer.size()); }

    // Command exchange.
    bool ExecuteCommand(const QByteArray &Command, int ReplyKind);
    bool ExchangeCommand(const QByteArray &Command, const TReplyLength &Reply, QByteArray *Payload = nullptr,
                         int ReplyKind = 0);
    // Payload lengths of the replies of each reply kind.
    TReplyLength ReplyLengthOfKind(int kind) const;
    void SendControlData(const QByteArray &Data);
    bool SendUserData(const QByteArray &Data);
    int UserDataBufferCount() const;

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

    // ---- Commands every dock kind has ----
    bool GetAdcCounts();
    bool DisconnectInstrument();
    bool SetLCDText(int Line, const QString &Text);
    bool ReadLCDText(int Line, QString &Text);
    QString GetLCDLines();
    QString LCDTextLines() { return GetLCDLines(); }
    // Memory back-up battery in hundredths of a volt, after asking "ADC" (the last counts when it fails).
    int LithiumBatVoltage();
    int BatteryVoltage() { return LithiumBatVoltage(); }
    std::array<quint16, 4> AdcCounts{}; // by channel: 0 audio, 1 battery, 2 photo sensor, 3 pump
    std::array<quint16, 4> AdcPeaks{};

    // Events every dock kind raises.
    TNotifyEvent OnPumpLowFlow;
    TNotifyEvent OnInstrumentConnected;
    TNotifyEvent OnInstrumentDisconnected;
    TNotifyEvent OnDeviceInRange;
    TNotifyEvent OnDeviceRemoved;
    TNotifyEvent OnFailedToConnect;
    TNotifyEvent OnMultipleTCPConnections;
    TOnEmailDelivery OnEmailDelivered;
    TUserData OnRcvUserData;
    TNotifyEvent OnCmdTimeOut;
    TFlashProgressEvent OnFlashProgress;
    TNotifyEvent OnTCPConnected;
    TNotifyEvent OnTCPClosed;
    TTCPError OnTCPError;
    TDebugMsgEvent OnDebugMessage;
    TUserData OnDebugRcvControlData;
    TUserData OnDebugSndControlData;

    // Text reported when user data cannot be sent.
    QString NotEnabledUserDataText;
    // Send trace texts to the trace channel.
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
    // Set when an acknowledgement piece reported an erase or write error during programming.
    bool FlashError = false;
    // Set when the error was an erase error: the rest of the image is not sent.
    bool FlashEraseError = false;
    // Record stream: while Streaming, user data is collected in StreamBuffer.
    bool Streaming = false;
    QTimer *CommandTimer() const { return m_timer; }
    // The reader of the control stream (what reading it has cost, in ScannedBytes).
    const TDockControlParser &ControlParser() const { return m_parser; }
    const QByteArray &StreamBuffer() const { return m_streamBuffer; }
    void StartStream();
    // Longest nominal wait, after the "STD" reply, for records still on their way.
    static constexpr int StreamSettleMs = 2000;

protected:
    // Closes the link without raising its events; every dock kind's destructor runs it first.
    void ShutDown();
    void Trace(const QString &text);
    void TraceBytes(const QString &label, const QByteArray &bytes);
    virtual QString TracePrefix() const { return {}; }
    // A dock event with its arguments (as long as the profile's EventArgLength gives).
    virtual void HandleEvent(char code, const QByteArray &args) = 0;
    // The payload of an "ACK" of the expected reply kind, for the dock kinds that store it by kind.
    virtual void StoreReply(int kind, const QByteArray &payload);
    // Raises the events that all dock kinds share; false for any other code.
    bool HandleCommonEvent(char code, const QByteArray &args);
    // "SLV", "MST" or "GST": the busy flag from the first payload byte; a failure counts as busy.
    bool ExchangeBusy(const QByteArray &command, bool &Busy);
    // A user-data piece read from the user-data socket, before it is handed on.
    virtual void UserDataPieceRead(const QByteArray &) {}
    // User data about to be sent.
    virtual void UserDataSending(const QByteArray &) {}
    TDockMode LinkMode() const { return m_mode; }
    void SetLinkMode(TDockMode mode) { m_mode = mode; }
    QByteArray MaskPin(const QByteArray &command) const;
    bool BusyFlag() const { return m_busyFlag; }
    QString FlashDateText() const { return m_flashDateText; }
    void SetFlashDateText(const QString &text) { m_flashDateText = text; }
    QString LCDLine() const { return m_lcdLine; }

private:
    bool IsNetworkMode() const { return !m_usb && (m_mode == TDockMode::WIZNET || m_mode == TDockMode::DIGI); }
    void EnableUSB(bool value);
    void SendControlDataUSB(const QByteArray &Data);
    // A USB dock closed its end of a control pipe (it stays listed): no reply can come.
    bool ControlPipeClosed() const;
    TUSBPipe *Pipe(int number) const;
    QTcpSocket *UserDataSocket() { return m_mode == TDockMode::DIGI ? m_control : m_user; }
    void EndCommand(TCommandState state);
    void FailCommand();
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
    void KeepUserDataPause();
    void ReportNotEnabled(const QString &text);
    void SocketConnected();
    void SocketClosed();
    void SocketError(QTcpSocket *socket);
    void Diagnostic(const QString &text) const;
    void DiagnosticOf(const TDockControlParser::Item &item) const;

    const TDockProfile &m_profile;
    TDockMode m_mode = TDockMode::WIZNET;
    QString m_address;
    int m_commandTimeOut = 10000;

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
    // Since the last instrument message sent to a network dock; the dock gets its pause after one
    // before anything else reaches it (see KeepUserDataPause).
    QElapsedTimer m_sinceUserData;
    // User data of a USB transfer that has not ended yet.
    QByteArray m_usbUserData;
    QTimer *m_usbSettleTimer = nullptr;
    bool m_shutDown = false;
    bool m_busyFlag = false;
    QString m_flashDateText;
    QString m_lcdLine;
};
