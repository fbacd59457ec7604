#pragma once

#include "InstrumentFraming.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>

class InstrumentSimulator;
class IrdaDeviceSim;

// Serves an instrument as an IrDA device in the IrDA folder: a device offering 9-wire IrCOMM whose
// session packets (0x00 + frame bytes) reach the instrument in the GUI thread. Classic firmware
// answers in 40-byte chunks, new-generation firmware in one packet per frame.
class InstrumentIrdaCarrier : public QObject {
    Q_OBJECT
public:
    InstrumentIrdaCarrier(InstrumentSimulator *instrument, QObject *parent = nullptr);
    ~InstrumentIrdaCarrier() override;

    bool open(const QString &folder, const QString &deviceName, std::uint32_t deviceId);
    void close();
    // Ends the session as an instrument does that goes to sleep or out of range.
    void dropSession();
    bool sessionOpen() const;
    IrdaDeviceSim *device() const { return m_device.get(); }
    // Device errors, framing errors and packets that break the chunking rules.
    QStringList errors() const;

private:
    void packetFromPc(const QByteArray &packet);
    void sendReply(const QByteArray &reply);

    InstrumentSimulator *m_instrument;
    std::unique_ptr<IrdaDeviceSim> m_device;
    InstrumentFrameReader m_reader;
    QStringList m_errors;
};
