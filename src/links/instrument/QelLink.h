#pragma once

#include "QelFrame.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSerialPort;
class TDockLink;
class TVantrelixDock;
class TKMVantrelixDock;
class TVelmarquisVX6Dock;
class TIrSocket;
class TIrdaDevicesInfo;
class TQelLink;

// Event types of the instrument link; Sender is the link (or its thread for framed messages).
using TReceiveMsg = std::function<void(QObject *Sender, const QByteArray &Data)>;
using TLinkStatus = std::function<void(QObject *Sender, bool Status)>;
using TOnTimeOut = std::function<void(QObject *Sender, quint16 Error)>;
using TOnThreadExecute = std::function<void(QObject *Sender, quint16 Error)>;
using TQelNotifyEvent = std::function<void(QObject *Sender)>;

// Wakes when the link has news (data, a state change) and has the link's poll run in the GUI thread;
// it never spins.
class TQelLinkThread : public QThread {
    Q_OBJECT
public:
    explicit TQelLinkThread(TQelLink *link);
    ~TQelLinkThread() override;

    // Asks for one more poll (any thread); wakes the thread at once.
    void Wake();
    // GUI thread: raises link up/down on a change of Connected, then every complete message.
    void Poll();
    // Polls run so far (an idle link runs none).
    int Polls() const { return m_polls; }

protected:
    void run() override;

private:
    TQelLink *m_link;
    QSemaphore m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pollQueued{false};
    bool m_lastState = false;
    int m_polls = 0;
};

// Carries instrument messages over a dock's user-data channel, a serial port, IrDA or IrCOMM.
class TQelLink : public QObject {
    Q_OBJECT
    friend class TQelLinkThread;

public:
    explicit TQelLink(QObject *owner = nullptr);
    ~TQelLink() override;

    // Published properties.
    TQelType InstrumentType() const { return m_type; }
    void setInstrumentType(TQelType type);
    int RS232Port() const { return m_rs232Port; }
    void setRS232Port(int port) { m_rs232Port = port; }
    int RS232BaudRate() const { return m_rs232BaudRate; }
    void setRS232BaudRate(int baud) { m_rs232BaudRate = baud; }
    // Sends the text with DefaultTimeOut.
    void setText(const QByteArray &text);
    bool Connected() const { return m_connected; }
    // true runs Connect(DefaultTimeOut), false runs Disconnect().
    void setConnected(bool value);
    int DefaultTimeOut() const { return m_defaultTimeOut; }
    void setDefaultTimeOut(int timeOut) { m_defaultTimeOut = timeOut; }
    // Trace log of the serial port, written to "QelLink.Log" in the working folder.
    bool Logging() const { return m_logging; }
    void setLogging(bool on) { m_logging = on; }
    // At most one dock link is used, the first set of VantrelixDock, KMVantrelixDock and
    // VelmarquisVX6Dock.
    TVantrelixDock *VantrelixDock() const;
    void setVantrelixDock(TVantrelixDock *dock);
    TKMVantrelixDock *KMVantrelixDock() const;
    void setKMVantrelixDock(TKMVantrelixDock *dock);
    TVelmarquisVX6Dock *VelmarquisVX6Dock() const;
    void setVelmarquisVX6Dock(TVelmarquisVX6Dock *dock);

    TReceiveMsg OnReceiveMsg;
    TReceiveMsg OnDebugReceive;
    TReceiveMsg OnDebugSend;
    TLinkStatus OnLinkUp;
    TLinkStatus OnLinkDown;
    TOnTimeOut OnTimeOut;
    TQelNotifyEvent OnIrError;
    TOnThreadExecute OnThreadExecute; // published, never raised

    // Sends one message and arms the response timer (TimeOut: seconds above 0, else |TimeOut| ms;
    // 0 means no time-out). Always returns 0.
    int SendMsg(const QByteArray &Data, int TimeOut);
    void Connect(int TimeOut);
    void Disconnect();

    // Set by the protocol for new-generation instruments: IrDA messages go as one packet.
    bool LargeIrPackets() const { return m_largeIrPackets; }
    void setLargeIrPackets(bool on) { m_largeIrPackets = on; }

    // Link state the protocol, the tools and tests look at.
    QTimer *ResponseTimer() const { return m_responseTimer; }
    char MessageIndex() const { return m_messageIndex; }
    bool Closing() const { return m_closing; }
    bool IrDAAvailable() const { return m_irdaAvailable; }
    int IrCommPort() const { return m_irCommPort; }
    bool StartupDone() const { return m_startupDone; }
    TIrSocket *IrSocket() const { return m_irSocket; }
    TQelLinkThread *LinkThread() const { return m_linkThread.get(); }
    const TIrdaDevicesInfo *IrDevices() const { return m_irDevices.get(); }

    // Next complete framed message of the direct transports (stops the response timer), if any.
    std::optional<QByteArray> ExtractMessage();

    // Serial device behind a COM number: $VANTRELIX_SERIAL_ROOT/COM<n>, else /dev/ttyS<n-1>.
    static QString SerialPortName(int comNumber);
    // The IrCOMM port number named by a registry text: 4 to 8 for the first of "COM4".."COM8"
    // that is a part of the text, else `current`.
    static int IrCommPortFromText(const QString &text, int current);
    // A text value under HKEY_LOCAL_MACHINE; empty when the key or value is missing.
    static QString ReadRegistryString(const QString &keyPath, const QString &valueName);

private:
    TDockLink *Dock() const;
    void SetDockProperty(QPointer<TDockLink> &property, TDockLink *dock);
    void StartupTimer();
    void TimeOutTimer();
    void ArmResponseTimer(int timeOut);
    void SetLinkState(bool connected);
    void WakeThread();
    void StartLinkThread();
    void OpenSerial(const QString &portName, int baud);
    void ComPortTriggerAvail();
    void ComPortClosed();
    void IrSocketDataAvailable();
    void IrSocketError(int code);
    void DockUserData(const QByteArray &data);
    void DockSendUserData(const QByteArray &data);
    void ConnectDock();
    void DisconnectDock();
    void DisconnectDockEvents();
    void SendDeferredDsc();
    bool DockSetSlave(bool &busy);
    bool SendIr(const QByteArray &framed);
    void DeliverReceived(QObject *sender, const QByteArray &data);
    void LogBytes(const char *direction, const QByteArray &bytes);

    TQelType m_type = tpQelLite;
    int m_rs232Port = 1;
    int m_rs232BaudRate = 9600;
    bool m_connected = false;
    int m_defaultTimeOut = 0;
    bool m_logging = false;
    // The dock links may go before this link.
    QPointer<TDockLink> m_vantrelixDock;
    QPointer<TDockLink> m_kmVantrelixDock;
    QPointer<TDockLink> m_vx6Dock;
    // The dock link whose events this link took over.
    QPointer<TDockLink> m_boundDock;

    QSerialPort *m_comPort = nullptr;
    TIrSocket *m_irSocket = nullptr;
    QTimer *m_responseTimer = nullptr;
    QTimer *m_startupTimer = nullptr;
    QTimer *m_dscRetryTimer = nullptr;
    std::unique_ptr<TQelLinkThread> m_linkThread;
    std::unique_ptr<TIrdaDevicesInfo> m_irDevices;
    QelFrame::Deframer m_deframer;
    char m_messageIndex = '9';
    bool m_closing = false;
    bool m_irdaAvailable = true;
    bool m_largeIrPackets = false;
    int m_irCommPort = 0;
    bool m_startupDone = false;
    bool m_dscPending = false;
};
