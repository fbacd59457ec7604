#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The instrument's side of the direct-link framing: 0xE6, the message with 0xE6/0xE7/0xE8 escaped
// as 0xE8 and the byte XOR 0x20, then 0xE7. The reader is strict: bytes outside a frame, a bad
// escape, an abandoned or oversized frame are recorded as protocol errors.
class InstrumentFrameReader {
public:
    static constexpr int MaxFrame = 1024;

    static QByteArray frame(const QByteArray &message);

    // Appends received bytes and returns every message completed by them, in order.
    QList<QByteArray> feed(const QByteArray &bytes);
    const QStringList &errors() const { return m_errors; }
    bool idle() const { return !m_inFrame; }

private:
    bool m_inFrame = false;
    bool m_escape = false;
    QByteArray m_message;
    QStringList m_errors;
};

// IrDA packets of the instrument: a 0x00 prefix before each; classic firmware sends at most 40
// frame bytes per packet, new-generation firmware one packet per frame.
QList<QByteArray> instrumentIrPackets(const QByteArray &framed, bool largePackets);
