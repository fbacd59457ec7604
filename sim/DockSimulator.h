#pragma once

#include "DockRecords.h"
#include "VXCommon.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class SimUsbDevice;

// Plays one single-gas dock for tests and demos: over WIZNET (control port 5000, user data 5001),
// DIGI (one framed connection on port 5000) or the USB device folders. It keeps a dock's state,
// answers the dock commands with the reply lengths the PC expects, raises scripted events, passes
// user data to an attached instrument and can misbehave on request. It is strict: an unknown
// command or a malformed frame is recorded in Errors() (and raised through OnProtocolError) so
// that the test that sent it fails.
//
// Adding a command: call AddCommand (usually from DockSimCommands.cpp, in AddStandardCommands) with
// the command's name (3 letters, or 4 with a line digit), the number of argument bytes that follow
// it (ArgLength may look at the dock's state) and a reply builder that returns ACK + payload, NAK
// or silence.
class TDockSimulator : public QObject {
public:
    struct Reply {
        enum class Kind { Ack, Nak, Silent } Outcome = Kind::Ack;
        QByteArray Payload;
        // Nominal milliseconds (through Clock) before the reply goes out.
        int DelayMs = 0;
        static Reply Ack(const QByteArray &payload = {}) { return Reply{Kind::Ack, payload, 0}; }
        static Reply Nak() { return Reply{Kind::Nak, {}, 0}; }
        static Reply Silent() { return Reply{Kind::Silent, {}, 0}; }
    };
    struct Command {
        QByteArray Name;
        std::function<int(const TDockSimulator &)> ArgLength;
        std::function<Reply(TDockSimulator &, const QByteArray &args)> Build;
    };

    static constexpr int ConfigSize = 248;
    static constexpr int RecordSize = 34;

    explicit TDockSimulator(QObject *parent = nullptr);
    ~TDockSimulator() override;

    bool StartWiznet(const QHostAddress &address, quint16 controlPort = 5000, quint16 userPort = 5001);
    bool StartDigi(const QHostAddress &address, quint16 port = 5000);
    // A dock interface folder Name under $VANTRELIX_USB_ROOT (pipes 0-3 as the dock uses them).
    bool StartUsb(const QString &name = QStringLiteral("VantrelixDock0"));
    QString UsbDevicePath() const;
    void Stop();
    TDockMode Mode() const { return m_mode; }
    bool PcConnected() const;
    // Closes the connections to the PC (the dock keeps listening); over USB the dock is unplugged.
    void DropConnection();
    // After DropConnection: a USB dock is plugged in again (a network dock is still listening).
    bool Reconnect();
    // A network dock leaves the network: its connections close and connecting is refused until
    // NetworkUp listens again on the same address and ports.
    void NetworkDown();
    bool NetworkUp();
    bool NetworkIsDown() const { return m_networkDown; }

    void AddCommand(const Command &command);
    bool HasCommand(const QByteArray &name) const { return m_commands.contains(name); }

    // Dock state.
    QByteArray Config;             // 248-byte configuration block, wire order
    QByteArray Records;            // stored test records, 34 bytes each
    QDateTime ClockValue;
    bool Busy = false;
    quint16 AdcCounts[4] = {100, 512, 300, 400};
    quint16 AdcPeaks[4] = {200, 520, 310, 410};
    QByteArray LcdLines[4];
    QByteArray FlashDate = "Mar 02 2026 10:15:00";
    int PumpSpeed = 0;
    int PumpSource = 0;
    int LastTestMode = -1;
    bool Slave = false;
    // Model byte of the "IDD" identity reply (1 the single-gas dock, 3 the other dock of the family).
    quint8 DockModel = 1;
    quint16 FirmwareVersion() const;
    void SetFirmwareVersion(quint16 version);
    void SetAlias(const QByteArray &alias);
    quint32 SerialNumber() const;
    void SetSerialNumber(quint32 serial);
    quint8 ProtocolVersion() const;
    void SetProtocolVersion(quint8 version);
    // Busy from now for Nominal milliseconds of the test clock, then idle.
    void SetBusyFor(int nominalMs);
    // Attributes byte of the USB configuration descriptor (0x80 bus-powered, 0xC0 self-powered);
    // takes effect when the dock is plugged in.
    quint8 UsbAttributes = 0x80;

    // Misbehaviour on request; Times counts the commands of that name that misbehave.
    void ScriptNak(const QByteArray &name, int times = 1) { m_nak[name] += times; }
    void ScriptSilence(const QByteArray &name, int times = 1) { m_silence[name] += times; }
    void ScriptDelay(const QByteArray &name, int nominalMs) { m_delay[name] = nominalMs; }
    void ScriptDrop(const QByteArray &name) { m_drop[name] += 1; }
    // The next reply to Name carries these bytes (an event) in the same packet, before or after it.
    void ScriptWithReply(const QByteArray &name, const QByteArray &bytes, bool before = true);
    void SetReplyDelay(int nominalMs) { m_replyDelay = nominalMs; }
    // Every control packet goes out in two writes, Gap nominal milliseconds apart.
    void SetSplitWrites(bool on, int gapMs = 20) { m_split = on; m_splitGap = gapMs; }
    // Filler bytes 0xAA in front of each DIGI frame.
    void SetDigiFiller(int count) { m_filler = count; }

    // To the PC.
    void RaiseEvent(char code, const QByteArray &args = {});
    void SendControlPacket(const QByteArray &packet);
    void SendUserData(const QByteArray &data);
    // Bytes as they are, on the control connection (DIGI: no framing added).
    void SendRawControl(const QByteArray &bytes);
    // The same in pieces cut at these offsets, GapMs nominal milliseconds apart (USB: each piece is
    // its own transfer of 64-byte packets).
    void SendRawControlAt(const QByteArray &bytes, const QList<int> &cuts, int gapMs);
    // The device side of a USB dock (null for a network dock).
    SimUsbDevice *UsbDevice() const;
    // A USB dock that never ends a transfer with a zero-length packet.
    void SetNoZeroLengthPackets(bool on) { m_noZeroLengthPackets = on; }
    // USB: the packets of one transfer leave GapMs nominal milliseconds apart (0: all at once).
    void SetUsbPacketGap(int gapMs) { m_usbPacketGap = gapMs; }

    // From the PC: user data for the attached instrument.
    std::function<void(const QByteArray &)> OnUserDataFromPC;
    std::function<void(const QString &)> OnProtocolError;
    std::function<void(const QByteArray &)> OnCommand;
    // True for a command the dock cannot serve now: it is answered "NAK" (a dock running its
    // flash loader knows only the flash commands).
    std::function<bool(const QByteArray &name)> RefusesCommand;
    // DIGI user data carries no length: when set and above 0, the length of the next block the dock
    // expects, so that blocks that arrive split or run together are taken apart as sent.
    std::function<int()> DigiBlockLength;
    // Without such a length: the length of the user-data block that starts with Pending (its 0x04
    // removed), so that a command sent right behind it is not taken for more data; 0 when the bytes
    // so far cannot tell.
    std::function<int(const QByteArray &Pending)> DigiUserBlockLength;

    QList<QByteArray> CommandLog;   // name + arguments, in order
    QList<QByteArray> UserDataLog;  // each user-data piece (DIGI: each block) received
    QStringList Errors() const { return m_errors; }
    void ClearLogs();

    // ---- Stored test records and the dock clock (DockSimMemory.cpp) ----
    // Stores a test record and counts it in the block (RecordCounter, NextRecord).
    void AddRecord(const TDockTestRecord &record);
    // A passed test of the instrument with this serial number, at the dock clock's time.
    TDockTestRecord MakeRecord(quint32 instrumentSerial, quint8 sensorId = 1) const;
    int StoredRecordCount() const { return int(Records.size() / RecordSize); }
    quint16 RecordCounter() const;
    void SetRecordCounter(quint16 count);
    quint16 FirstRecord() const;
    quint16 NextRecord() const;
    // The dock clock runs from the value it was last set to.
    QDateTime DockClock() const;
    void SetClock(const QDateTime &value);
    // How "STD" sends the records the block counts: the last Missing never come, the Late ones
    // before them come LateDelayMs (nominal) after the "ACK"; PieceSize > 0 cuts the records into
    // pieces of that many bytes.
    struct StdScript {
        int Missing = 0;
        int Late = 0;
        int LateDelayMs = 300;
        int PieceSize = 0;
    };
    StdScript Std;
    // The record a test started by "TST" 0 stores when it is played, as a dock keeps every test.
    std::optional<TDockTestRecord> PlayedTestRecord;

private:
    void AddMemoryCommands();
    void SendRecordBytes(const QByteArray &bytes, int pieceSize);
    QElapsedTimer m_clockSince;

public:
    // ---- end of stored test records and the dock clock ----

    // ---- Sibling dock profiles (DockSimProfiles.cpp) ----
    // The Tessaron dock (ports 5002/5003, 248-byte block, 88-byte record, bare "SLV"/"MST" replies)
    // and the VX6 dock (ports 5004/5005, 504-byte block, 276-byte record, busy replies) answer only
    // their own commands. Choose the profile before starting the dock.
    enum class Profile { SingleGas, Tessaron, VX6 };
    void UseProfile(Profile profile);
    Profile DockProfile() const { return m_profile; }
    static quint16 ControlPortOf(Profile profile);
    static quint16 UserDataPortOf(Profile profile);
    // Starts a sibling dock on its two ports.
    bool StartSibling(const QHostAddress &address);
    // The "GTR" reply of a sibling dock, wire order.
    QByteArray Record;
    // Bytes of the "REE" reply of a sibling dock (0: the whole block; a Tessaron dock may send 124, or 237 over USB).
    int ConfigReplyLength = 0;

private:
    Profile m_profile = Profile::SingleGas;

public:
    // ---- end of sibling dock profiles ----

private:
    void AddStandardCommands();
    void Accept(QTcpServer *server, bool control);
    void OnControlBytes(const QByteArray &bytes);
    void OnDigiBytes(const QByteArray &bytes);
    void OnUserBytes(const QByteArray &bytes);
    bool TakeCommand(QByteArray &buffer, bool &incomplete);
    void Run(const QByteArray &name, const QByteArray &args);
    void WriteControl(const QByteArray &packet, int delayMs);
    // Channel 0 control, 1 user data.
    void WriteWire(int channel, const QByteArray &bytes);
    // EndTransfer false: over USB more of the same transfer follows (no zero-length packet).
    void WriteRaw(int channel, const QByteArray &bytes, bool endTransfer = true);
    void OnUsbPacket(int pipe, const QByteArray &packet);
    void Error(const QString &text);
    static bool TakeScript(QMap<QByteArray, int> &script, const QByteArray &name);

    TDockMode m_mode = TDockMode::UNKNOWN;
    QTcpServer *m_controlServer = nullptr;
    QTcpServer *m_userServer = nullptr;
    QHostAddress m_address;
    quint16 m_controlPort = 0;
    quint16 m_userPort = 0;
    bool m_networkDown = false;
    QPointer<QTcpSocket> m_controlClient;
    QPointer<QTcpSocket> m_userClient;
    SimUsbDevice *m_usb = nullptr;
    QString m_usbName;
    QByteArray m_controlBuffer;
    QMap<QByteArray, Command> m_commands;
    QMap<QByteArray, int> m_nak, m_silence, m_drop, m_delay;
    QMap<QByteArray, QPair<QByteArray, bool>> m_withReply;
    int m_replyDelay = 0;
    bool m_split = false;
    int m_splitGap = 20;
    int m_filler = 0;
    int m_busySpell = 0;
    bool m_noZeroLengthPackets = false;
    int m_usbPacketGap = 0;
    QStringList m_errors;
};
