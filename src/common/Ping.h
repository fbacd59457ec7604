#pragma once

#include "Icmp.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// The echo component of the windows: forwards its settings to its TICMP, raises the TICMP's
// callbacks as its events (in the GUI thread) and looks host names up without blocking.
class TPing : public QObject {
    Q_OBJECT

public:
    using TPingDisplay = std::function<void(QObject *Sender, TICMP *Icmp, const QString &Msg)>;
    using TPingRequest = std::function<void(QObject *Sender, TICMP *Icmp)>;
    using TPingReply = std::function<void(QObject *Sender, TICMP *Icmp, int Status)>;
    using TDnsLookupDone = std::function<void(QObject *Sender, std::uint16_t Error)>;

    explicit TPing(QObject *parent = nullptr); // TICMPException passes to the creator
    ~TPing() override;

    QString Address() const;
    void SetAddress(const QString &Text);
    int Size() const;
    void SetSize(int Bytes);
    int Timeout() const;
    void SetTimeout(int Milliseconds);
    int TTL() const;
    void SetTTL(int Hops);
    int Flags() const;
    void SetFlags(int Flags);

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;

    TICMP *Icmp() const { return m_icmp.get(); }
    QString DnsResult() const { return m_dnsResult; }
    bool DnsLookupPending() const { return m_lookupId != 0; }

    virtual int Ping();
    virtual void DnsLookup(const QString &HostName);
    void PingThreaded();
    void CancelDnsLookup();

private:
    void LookupDone(int LookupId, std::uint16_t Error, const QString &Result);
    void AbortLookup();

    std::unique_ptr<TICMP> m_icmp;
    int m_lookupId = 0; // 0: none pending
    int m_ownLookupId = 0;
    QString m_dnsResult;
};
