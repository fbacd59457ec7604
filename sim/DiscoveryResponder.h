#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

class QUdpSocket;

// Plays the network side of dock discovery for several docks at once. It listens for the "ENQ"
// broadcast (UDP 6458) and the Digi discovery request (UDP 2362) on one address; each WIZNET dock
// answers "ENQ" from its own address to port 6457 of the sender with "Vantrelix#" and its serial,
// each DIGI dock answers the Digi request from its own address to the request's own port. Strict:
// any other datagram is recorded in Errors().
class TDiscoveryResponder : public QObject {
public:
    struct Dock {
        QHostAddress Address;
        bool Digi = false;
        QString Serial;   // the text after "#" in an "ENQ" answer
        int Answers = 1;  // datagrams sent per request (0: the dock stays silent)
    };

    static constexpr quint16 EnqPort = 6458;
    static constexpr quint16 EnqReplyPort = 6457;
    static constexpr quint16 DigiDiscoveryPort = 2362;

    explicit TDiscoveryResponder(QObject *parent = nullptr);
    ~TDiscoveryResponder() override;

    void AddWiznetDock(const QHostAddress &address, const QString &serial, int answers = 1);
    void AddDigiDock(const QHostAddress &address, int answers = 1);
    // Listens on Address (where the programs' discovery settings point); false when a port is taken.
    bool Start(const QHostAddress &address);
    void Stop();

    QList<Dock> Docks;
    int EnqRequests = 0;
    int DigiRequests = 0;
    QStringList Errors() const { return m_errors; }

    // The Digi discovery request as the PC sends it.
    static QByteArray DigiRequest();

private:
    void OnEnq();
    void OnDigi();
    void Answer(const QHostAddress &from, const QHostAddress &to, quint16 port, const QByteArray &bytes);

    QUdpSocket *m_enq = nullptr;
    QUdpSocket *m_digi = nullptr;
    QStringList m_errors;
};
