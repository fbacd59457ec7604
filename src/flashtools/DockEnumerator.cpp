/*
 * Finds docks on the network by broadcasting a short request and listening for a limited time on
 * the port where docks of the chosen type answer. StartEnumeration opens the listener, empties the
 * lists and sends; ReplyReceived then fills the lists from the event loop, and ListenTimeout ends
 * the search. Set DockType and the callbacks before starting.
 */
#include "DockEnumerator.h"

#include "Clock.h"
#include "Dialogs.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
constexpr int kListenWindowMs = 10000;
constexpr qint64 kDatagramBuffer = 1024;
} // namespace

TDockEnumerator::TDockEnumerator(QObject *owner)
    : QObject(owner), m_listener(new QUdpSocket(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_listener, &QUdpSocket::readyRead, this, &TDockEnumerator::ReplyReceived);
    connect(m_timer, &QTimer::timeout, this, &TDockEnumerator::ListenTimeout);
}

TDockEnumerator::~TDockEnumerator() { closeListener(); }

// The reply port comes first, the discovery port second. "KM Vantrelix" also contains "Vantrelix",
// so the name test alone would not part those two types; their separate reply ports do.
TDockEnumerator::PortPair TDockEnumerator::portsFor(TPDockType type)
{
    switch (type) {
    case TPDockType::tpKM_Vantrelix: return {6459, 6460, "KM Vantrelix"};
    case TPDockType::tpVX6: return {6461, 6462, "VX6"};
    case TPDockType::tpFennor: return {6463, 6464, "Fennor"};
    case TPDockType::tpVantrelix:
    default: return {6457, 6458, "Vantrelix"};
    }
}

void TDockEnumerator::closeListener()
{
    if (m_listening)
        m_listener->close();
    m_listening = false;
}

void TDockEnumerator::StartEnumeration()
{
    // The socket must be closed before it can be bound again, perhaps to another type's port.
    closeListener();
    const PortPair ports = portsFor(DockType);
    m_nameText = QString::fromLatin1(ports.nameText);

    // Shared so that the flash tool and the main program can both listen on one PC.
    m_listening = m_listener->bind(QHostAddress::AnyIPv4, ports.replyPort,
                                   QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);

    ReplyList.clear();
    AddressList.clear();
    m_repliesBySender.clear();

    QUdpSocket sender;
    QHostAddress target;
    bool sent = target.setAddress(BroadcastAddress) && target.protocol() == QAbstractSocket::IPv4Protocol &&
                sender.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    // writeDatagram returns the bytes sent, 3 for "ENQ", or -1 on failure.
    if (sent)
        sent = sender.writeDatagram(QByteArray("ENQ"), target, ports.discoveryPort) == 3;
    if (!sent) {
        if (OnEnumerationStartFailed)
            OnEnumerationStartFailed(this);
        else
            Dialogs::error(QStringLiteral("Could not start dock auto detection, check your network!"));
    }
    sender.close();

    // Started even when sending failed, so the listener is closed in either case.
    m_timer->start(Clock::limitMs(kListenWindowMs)); // how long docks have to answer: a limit
}

void TDockEnumerator::ReplyReceived()
{
    // Unwanted datagrams are read too: readyRead does not come again while one is left pending.
    while (m_listener->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_listener->receiveDatagram(kDatagramBuffer - 1);
        if (!datagram.isValid())
            continue;
        QByteArray data = datagram.data();
        const int zero = data.indexOf('\0');
        if (zero >= 0)
            data.truncate(zero);
        const QString text = QString::fromLatin1(data);
        if (!m_listening || !text.contains(m_nameText) || ReplyList.size() >= MaxReplies)
            continue;
        // A dock answers once (a repeat is still listed); more from one address are a flood.
        const QString sender = QHostAddress(datagram.senderAddress().toIPv4Address()).toString();
        int &fromSender = m_repliesBySender[sender];
        if (fromSender >= RepliesPerSender)
            continue;
        ++fromSender;
        ReplyList.append(text);
        AddressList.append(sender);
        // Called after both lists have grown, so an index fits both.
        if (OnListChanged)
            OnListChanged(this);
    }
}

void TDockEnumerator::ListenTimeout()
{
    m_timer->stop();
    closeListener();
}
