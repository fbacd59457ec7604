#pragma once

#include <QByteArray>
#include <QString>

// What a dock said when asked "IDD" for its identity.
enum TDockProbeResult {
    PROBE_SINGLE_GAS_DOCK = 0, // "ACK" with model byte 1
    PROBE_NAK = 1,             // "NAK"
    PROBE_OTHER_DOCK = 2,      // "ACK" with another model byte
    PROBE_NO_ANSWER = 3,       // no connection, no reply in time, or nothing usable
};

// Asks the dock at IP (ports 5000 and 5001) for its identity; ProbeResult() and ProbeSerial() hold
// the answer afterwards. Runs the event loop meanwhile, each wait bounded.
void ValidateSolvDigiAndGetSerial(const QString &IP);
// Sends 0x03 + Command on the connected primary socket and waits for a complete reply frame.
void ExecuteCommand(const QString &Command);
// The decimal text of the big-endian 32-bit number in Bytes (four bytes); empty when it does not
// fit a signed 32-bit number or Bytes is not four bytes long.
QString SerialFromBytes(const QByteArray &Bytes);
// Reads one identity reply payload ("ACK", model, four serial bytes; or "NAK") into Serial.
TDockProbeResult InterpretIdentityPayload(const QByteArray &Payload, QString &Serial);

TDockProbeResult ProbeResult();
QString ProbeSerial();
