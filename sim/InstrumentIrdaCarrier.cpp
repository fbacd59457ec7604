/*
 * Carries packets between a simulated IrDA device and the instrument. Incoming ones are queued
 * from the device's thread to this object's thread, checked, unframed and handed over as whole
 * messages; replies are framed, cut into packets and sent while a session is open. open() takes
 * over the instrument's callbacks and close() clears them, so one carrier at a time can serve an
 * instrument.
 */
#include "InstrumentIrdaCarrier.h"

#include "InstrumentSimulator.h"
#include "IrdaDeviceSim.h"

#include <QDir>
#include <QMetaObject>

InstrumentIrdaCarrier::InstrumentIrdaCarrier(InstrumentSimulator *instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument)
{
}

InstrumentIrdaCarrier::~InstrumentIrdaCarrier() { close(); }

bool InstrumentIrdaCarrier::open(const QString &folder, const QString &deviceName, std::uint32_t deviceId)
{
    close();
    QDir().mkpath(folder);
    m_device = std::make_unique<IrdaDeviceSim>(folder, deviceName, deviceId);
    m_device->offerIrComm(0x04); // 9-wire
    // The device thread hands each packet to the GUI thread, where the instrument lives.
    m_device->setPacketHandler([this](const QByteArray &packet) {
        QMetaObject::invokeMethod(this, [this, packet] { packetFromPc(packet); }, Qt::QueuedConnection);
        // No immediate answer: the reply is sent later by sendReply(), once the queued call has
        // run.
        return std::vector<QByteArray>{};
    });
    if (!m_device->start()) {
        m_device.reset();
        return false;
    }
    // Hooked only after the device has started, so a failed open() leaves no callbacks behind.
    m_instrument->OnReply = [this](const QByteArray &reply) { sendReply(reply); };
    m_instrument->OnGoodbye = [this] { dropSession(); };
    return true;
}

void InstrumentIrdaCarrier::close()
{
    if (m_device) {
        m_device->stop();
        m_device.reset();
    }
    if (m_instrument) {
        m_instrument->OnReply = nullptr;
        m_instrument->OnGoodbye = nullptr;
    }
}

void InstrumentIrdaCarrier::dropSession()
{
    if (m_device)
        m_device->dropSession();
}

bool InstrumentIrdaCarrier::sessionOpen() const { return m_device && m_device->sessionOpen(); }

QStringList InstrumentIrdaCarrier::errors() const
{
    QStringList all = m_errors + m_reader.errors();
    if (m_device)
        all += m_device->errors();
    return all;
}

void InstrumentIrdaCarrier::packetFromPc(const QByteArray &packet)
{
    // A packet queued before close() can still arrive after it.
    if (!m_device)
        return;
    if (packet.isEmpty() || packet[0] != '\0') {
        m_errors.append(QStringLiteral("IrDA packet without its 0x00 prefix"));
        return;
    }
    // Recorded but still processed, so a test sees the broken rule without losing the exchange.
    // The prefix does not count towards the 40.
    if (!m_instrument->isNewGeneration() && packet.size() - 1 > 40)
        m_errors.append(QStringLiteral("IrDA packet of %1 bytes to a classic instrument").arg(packet.size() - 1));
    for (const QByteArray &message : m_reader.feed(packet.mid(1)))
        m_instrument->receive(message);
}

void InstrumentIrdaCarrier::sendReply(const QByteArray &reply)
{
    // Also covers a missing device. A delayed reply may come due after the session has ended and
    // is then dropped.
    if (!sessionOpen())
        return;
    const QByteArray framed = InstrumentFrameReader::frame(reply);
    for (const QByteArray &packet : instrumentIrPackets(framed, m_instrument->isNewGeneration()))
        m_device->sendPacket(packet);
}
