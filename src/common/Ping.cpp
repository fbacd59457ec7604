/*
 * Wraps a TICMP: settings and echo calls pass straight through, and its callbacks come back as
 * this component's events. The rest is a host name lookup with at most one pending, identified by
 * m_lookupId. DnsLookup cancels the previous lookup and starts a new one, LookupDone accepts a
 * result only for the pending id, and OnDnsLookupDone reports the outcome, with 0 meaning that
 * DnsResult() holds the address.
 */
#include "Ping.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

TPing::TPing(QObject *parent) : QObject(parent), m_icmp(std::make_unique<TICMP>())
{
    // Each handler is copied before it runs, since it may free this component.
    m_icmp->OnDisplay = [this](TICMP *icmp, const QString &msg) {
        const TPingDisplay handler = OnDisplay;
        if (handler)
            handler(this, icmp, msg);
    };
    m_icmp->OnEchoRequest = [this](TICMP *icmp) {
        const TPingRequest handler = OnEchoRequest;
        if (handler)
            handler(this, icmp);
    };
    m_icmp->OnEchoReply = [this](TICMP *icmp, int status) {
        const TPingReply handler = OnEchoReply;
        if (handler)
            handler(this, icmp, status);
    };
}

TPing::~TPing()
{
    // No lookup event from a component that is going away.
    AbortLookup();
}

QString TPing::Address() const { return m_icmp ? m_icmp->Address() : QString(); }
void TPing::SetAddress(const QString &Text)
{
    if (m_icmp)
        m_icmp->SetAddress(Text);
}
int TPing::Size() const { return m_icmp ? m_icmp->Size() : 0; }
void TPing::SetSize(int Bytes)
{
    if (m_icmp)
        m_icmp->SetSize(Bytes);
}
int TPing::Timeout() const { return m_icmp ? m_icmp->Timeout() : 0; }
void TPing::SetTimeout(int Milliseconds)
{
    if (m_icmp)
        m_icmp->SetTimeout(Milliseconds);
}
int TPing::TTL() const { return m_icmp ? m_icmp->TTL() : 0; }
void TPing::SetTTL(int Hops)
{
    if (m_icmp)
        m_icmp->SetTTL(Hops);
}
int TPing::Flags() const { return m_icmp ? m_icmp->Flags() : 0; }
void TPing::SetFlags(int Flags)
{
    if (m_icmp)
        m_icmp->SetFlags(Flags);
}

int TPing::Ping() { return m_icmp ? m_icmp->SendEcho() : 0; }

void TPing::PingThreaded()
{
    if (m_icmp)
        m_icmp->PingThreaded();
}

void TPing::DnsLookup(const QString &HostName)
{
    // A lookup still pending ends first, and its handler gets WSAEINTR before the old result is
    // cleared.
    CancelDnsLookup();
    m_dnsResult.clear();
    std::uint32_t ip = 0;
    if (ParseDottedAddress(HostName, ip)) {
        // An address needs no lookup, so the handler runs before DnsLookup returns and nothing is
        // ever pending.
        m_dnsResult = HostName;
        const TDnsLookupDone handler = OnDnsLookupDone;
        if (handler)
            handler(this, 0);
        return;
    }
    if (IsDigitsAndDots(HostName)) {
        // No name service asked for digits that are no address; the failure arrives like any other.
        const int id = --m_ownLookupId;
        // Own ids count down (-1, -2, ...), which keeps them apart from the positive ids of
        // QHostInfo and from earlier own lookups.
        m_lookupId = id;
        // The zero delay lets DnsLookup return before the handler runs; with this as context, the
        // timer's call is dropped if the component is destroyed first.
        QTimer::singleShot(0, this, [this, id] { LookupDone(id, WSAHOST_NOT_FOUND, QString()); });
        return;
    }
    m_lookupId = QHostInfo::lookupHost(HostName, this, [this](const QHostInfo &info) {
        std::uint16_t error = 0;
        QString result;
        if (info.error() == QHostInfo::HostNotFound) {
            error = WSAHOST_NOT_FOUND;
        } else if (info.error() != QHostInfo::NoError) {
            error = WSANO_RECOVERY;
        } else {
            // Preset for a name that resolves to IPv6 addresses only; the first IPv4 address found
            // resets it to 0.
            error = WSANO_DATA;
            for (const QHostAddress &address : info.addresses()) {
                bool isV4 = false;
                const std::uint32_t v4 = address.toIPv4Address(&isV4);
                if (isV4) {
                    result = QHostAddress(v4).toString();
                    error = 0;
                    break;
                }
            }
        }
        LookupDone(info.lookupId(), error, result);
    });
}

void TPing::LookupDone(int LookupId, std::uint16_t Error, const QString &Result)
{
    // Drops late results. If lookup -1 is cancelled and -2 started, the timer of -1 still fires
    // but no longer matches.
    if (LookupId != m_lookupId || m_lookupId == 0)
        return;
    // Cleared before the handler runs, so the handler can start another lookup without cancelling
    // this finished one.
    m_lookupId = 0;
    if (Error == 0)
        m_dnsResult = Result;
    const TDnsLookupDone handler = OnDnsLookupDone;
    if (handler)
        handler(this, Error);
}

void TPing::AbortLookup()
{
    // Only positive ids belong to QHostInfo. The timer of an own id is not stopped; LookupDone
    // ignores it when it fires.
    if (m_lookupId > 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = 0;
}

void TPing::CancelDnsLookup()
{
    if (m_lookupId == 0)
        return;
    AbortLookup();
    const TDnsLookupDone handler = OnDnsLookupDone;
    if (handler)
        handler(this, WSAEINTR);
}
