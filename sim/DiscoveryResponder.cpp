/*
 * Binds two UDP sockets and turns each valid request into answers from the matching entries in
 * Docks. Start opens both sockets or neither; the event loop then calls OnEnq or OnDigi, which
 * compare the request byte for byte, count it and send through Answer. Docks is read anew at each
 * request, so docks may be added before or after Start. Problems gather in m_errors, which Stop
 * leaves alone.
 */
#include "DiscoveryResponder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
// A Digi module's discovery reply: "DIGI", type 0x0002 (discovery reply), no payload. The PC reads
// only the sender's address.
const QByteArray kDigiReply("DIGI\x00\x02\x00\x00", 8);
} // namespace

TDiscoveryResponder::TDiscoveryResponder(QObject *parent) : QObject(parent) {}

TDiscoveryResponder::~TDiscoveryResponder() { Stop(); }

QByteArray TDiscoveryResponder::DigiRequest()
{
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 4 letters, 2 + 2 bytes of header and 6 bytes of 0xFF make 14.
    return QByteArray("DIGI\x00\x01\x00\x06\xFF\xFF\xFF\xFF\xFF\xFF", 14);
}

void TDiscoveryResponder::AddWiznetDock(const QHostAddress &address, const QString &serial, int answers)
{
    Docks.append(Dock{address, false, serial, answers});
}

void TDiscoveryResponder::AddDigiDock(const QHostAddress &address, int answers)
{
    Docks.append(Dock{address, true, QString(), answers});
}

bool TDiscoveryResponder::Start(const QHostAddress &address)
{
    Stop();
    m_enq = new QUdpSocket(this);
    m_digi = new QUdpSocket(this);
    if (!m_enq->bind(address, EnqPort) || !m_digi->bind(address, DigiDiscoveryPort)) {
        // The text is put together before Stop, which deletes the sockets whose errors it quotes.
        // Stop also closes the one that did bind, so a failed Start listens on nothing.
        m_errors.append(QStringLiteral("cannot listen on %1: %2 %3")
                            .arg(address.toString(), m_enq->errorString(), m_digi->errorString()));
        Stop();
        return false;
    }
    connect(m_enq, &QUdpSocket::readyRead, this, [this] { OnEnq(); });
    connect(m_digi, &QUdpSocket::readyRead, this, [this] { OnDigi(); });
    return true;
}

void TDiscoveryResponder::Stop()
{
    delete m_enq;
    delete m_digi;
    m_enq = nullptr;
    m_digi = nullptr;
}

void TDiscoveryResponder::Answer(const QHostAddress &from, const QHostAddress &to, quint16 port, const QByteArray &bytes)
{
    // Binding a socket to the dock's own address, on a free port, makes the PC see that dock as
    // the sender.
    QUdpSocket dock;
    if (!dock.bind(from, 0) || dock.writeDatagram(bytes, to, port) != bytes.size())
        m_errors.append(QStringLiteral("cannot answer from %1: %2").arg(from.toString(), dock.errorString()));
}

void TDiscoveryResponder::OnEnq()
{
    // One readyRead can stand for several datagrams, so the queue is emptied each time.
    while (m_enq && m_enq->hasPendingDatagrams()) {
        const QNetworkDatagram request = m_enq->receiveDatagram();
        if (request.data() != "ENQ") {
            m_errors.append(QStringLiteral("unexpected datagram on the ENQ port: %1")
                                .arg(QString::fromLatin1(request.data().left(32).toHex(' '))));
            continue;
        }
        ++EnqRequests;
        for (const Dock &dock : Docks) {
            if (dock.Digi)
                continue;
            for (int k = 0; k < dock.Answers; ++k)
                Answer(dock.Address, request.senderAddress(), EnqReplyPort, "Vantrelix#" + dock.Serial.toLatin1());
        }
    }
}

void TDiscoveryResponder::OnDigi()
{
    while (m_digi && m_digi->hasPendingDatagrams()) {
        const QNetworkDatagram request = m_digi->receiveDatagram();
        if (request.data() != DigiRequest()) {
            m_errors.append(QStringLiteral("unexpected datagram on the Digi discovery port: %1")
                                .arg(QString::fromLatin1(request.data().left(32).toHex(' '))));
            continue;
        }
        ++DigiRequests;
        for (const Dock &dock : Docks) {
            if (!dock.Digi)
                continue;
            for (int k = 0; k < dock.Answers; ++k)
                Answer(dock.Address, request.senderAddress(), quint16(request.senderPort()), kDigiReply);
        }
    }
}
