/*
 * Runs TPing through its two ways of echoing, in a worker thread and inside the call, and through
 * its name look-ups. PingRecorder is attached before the echo or look-up starts; it logs the
 * events and tests thread and sender on the way. Tests of the threaded way wait until the expected
 * event has come or the worker object is gone, and then compare the log. The destruction tests
 * keep their log outside the component, so it can be read once the component is freed.
 */
#include "Ping.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>

// Echoes in this file go to 127.0.0.1 and 127.9.1.x only.

namespace {

bool inGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Records the events of one TPing in order, and whether each came in the GUI thread with the
// right Sender and Icmp.
struct PingRecorder {
    QStringList events;
    // Once false it stays false, so one check at the end of a test covers each event before it.
    bool consistent = true;
    explicit PingRecorder(TPing &ping)
    {
        // The handlers take a copy of this lambda, since the local one is gone when the
        // constructor returns. The copies still refer to ping and to the recorder, so both must
        // outlive the events.
        auto check = [this, &ping](QObject *sender, TICMP *icmp) {
            consistent = consistent && inGuiThread() && sender == &ping && icmp == ping.Icmp();
        };
        ping.OnDisplay = [this, check](QObject *sender, TICMP *icmp, const QString &msg) {
            check(sender, icmp);
            events << "display: " + msg;
        };
        ping.OnEchoRequest = [this, check](QObject *sender, TICMP *icmp) {
            check(sender, icmp);
            events << "request";
        };
        ping.OnEchoReply = [this, check](QObject *sender, TICMP *icmp, int status) {
            check(sender, icmp);
            events << QString("reply %1").arg(status);
        };
        ping.OnDnsLookupDone = [this, &ping](QObject *sender, std::uint16_t error) {
            consistent = consistent && inGuiThread() && sender == &ping;
            events << QString("lookup %1").arg(error);
        };
    }
};

bool workerGone(const QPointer<TThPing> &worker)
{
    // A QPointer turns null when its object is destroyed. It is null from the start if the worker
    // has already gone, so a quick echo passes as well.
    return waitUntil([&] { return worker.isNull(); });
}

} // namespace

TEST(Ping, ThreadedEchoToLoopbackRaisesTheReplyInTheGuiThread)
{
    const struct {
        const char *address;
        std::uint32_t ip;
    } cases[] = {{"127.0.0.1", 0x7F000001}, {"127.9.1.1", 0x7F090101}, {"localhost", 0x7F000001}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        TPing ping;
        PingRecorder rec(ping);
        ping.SetAddress(c.address);
        ping.SetSize(128);
        ping.SetTimeout(1000);
        ping.PingThreaded();
        ASSERT_TRUE(waitUntil([&] { return rec.events.contains("reply 1"); }));
        EXPECT_EQ(rec.events, (QStringList{"request", "reply 1"}));
        EXPECT_TRUE(rec.consistent);
        TICMP *icmp = ping.Icmp();
        EXPECT_EQ(icmp->ReplyCount(), 1);
        EXPECT_EQ(icmp->LastError(), 0);
        EXPECT_EQ(icmp->Reply().Address, htonl(c.ip));
        EXPECT_EQ(icmp->Reply().DataSize, 128);
        EXPECT_EQ(icmp->IP(), c.ip);
        EXPECT_TRUE(icmp->Resolved());
        EXPECT_TRUE(workerGone(icmp->Worker()));
    }
}

TEST(Ping, SynchronousEchoReturnsTheReplyCount)
{
    TPing ping;
    PingRecorder rec(ping);
    ping.SetAddress("127.9.1.2");
    // No waiting here: the events are raised before Ping returns.
    EXPECT_EQ(ping.Ping(), 1);
    EXPECT_EQ(rec.events, (QStringList{"request", "reply 1"}));
    EXPECT_TRUE(rec.consistent);
}

TEST(Ping, SettingsPassThroughToTheIcmp)
{
    TPing ping;
    EXPECT_EQ(ping.Size(), 56);
    EXPECT_EQ(ping.Timeout(), 4000);
    EXPECT_EQ(ping.TTL(), 64);
    EXPECT_EQ(ping.Flags(), 0);
    ping.SetAddress("127.9.1.3");
    ping.SetSize(128);
    ping.SetTimeout(1000);
    ping.SetTTL(32);
    ping.SetFlags(2);
    TICMP *icmp = ping.Icmp();
    EXPECT_EQ(icmp->Address(), "127.9.1.3");
    EXPECT_EQ(icmp->Size(), 128);
    EXPECT_EQ(icmp->Timeout(), 1000);
    EXPECT_EQ(icmp->TTL(), 32);
    EXPECT_EQ(icmp->Flags(), 2);
    // The refusal comes through TPing as the same exception type, and the 32 set before stays.
    EXPECT_THROW(ping.SetTTL(300), TICMPException);
    EXPECT_EQ(ping.TTL(), 32);
}

TEST(Ping, BadAddressGivesTheTextsAndNoReplyEvent)
{
    for (const char *address : {"10.0.0.300", "1.2.3", "127.9.1.256", ""}) {
        SCOPED_TRACE(address);
        const QStringList expected{QString("display: Unable to resolve ") + address, "display: Invalid host address"};

        TPing ping;
        PingRecorder rec(ping);
        ping.SetAddress(address);
        ping.PingThreaded();
        // No reply will come to wait for, so the end of the worker marks the end of the echo.
        const QPointer<TThPing> worker = ping.Icmp()->Worker();
        ASSERT_TRUE(workerGone(worker));
        // Delivers what may still be queued, so that a surplus event would show in the comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(rec.events, expected);
        EXPECT_EQ(ping.Icmp()->LastError(), IP_BAD_DESTINATION);
        EXPECT_EQ(ping.Icmp()->ReplyCount(), 0);
        EXPECT_TRUE(rec.consistent);

        rec.events.clear();
        EXPECT_EQ(ping.Ping(), 0);
        EXPECT_EQ(rec.events, expected);
    }
}

// The owner frees the component while its echo is under way: no event reaches it afterwards.
struct InFlightCase {
    const char *name;
    int freeAfter; // 0: right after starting; 1: queued from the request event; 2: inside the reply
};

class PingDestruction : public ::testing::TestWithParam<InFlightCase> {};

TEST_P(PingDestruction, NoEventAfterTheComponentIsFreed)
{
    QStringList events;
    auto *ping = new TPing;
    // Turns null when the component is destroyed, which the test can wait for whichever way the
    // component was freed.
    QPointer<TPing> alive(ping);
    ping->SetAddress("127.9.1.4");
    ping->SetSize(128);
    ping->SetTimeout(1000);
    ping->OnEchoRequest = [&](QObject *, TICMP *) {
        events << "request";
        // Queued, so the delete runs from the event loop after this handler has returned; the
        // reply event must then not arrive.
        if (GetParam().freeAfter == 1)
            QMetaObject::invokeMethod(qApp, [&] { delete alive.data(); }, Qt::QueuedConnection);
    };
    ping->OnEchoReply = [&](QObject *, TICMP *icmp, int status) {
        events << QString("reply %1").arg(status);
        if (GetParam().freeAfter == 2) {
            delete alive.data();
            // Shows that control came back to the handler after the component was destroyed.
            events << "freed";
            EXPECT_NE(icmp, nullptr);
        }
    };
    ping->PingThreaded();
    // Taken before any delete, as the component can no longer be asked for it afterwards.
    const QPointer<TThPing> worker = ping->Icmp()->Worker();
    if (GetParam().freeAfter == 0)
        delete ping;

    // Component first, then worker, then the queue: an event sent late by the worker has had its
    // chance to arrive before the list is compared.
    ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
    ASSERT_TRUE(workerGone(worker));
    QCoreApplication::processEvents();
    switch (GetParam().freeAfter) {
    // The delete comes before the event loop runs, so not even the request is seen.
    case 0: EXPECT_EQ(events, QStringList{}); break;
    case 1: EXPECT_EQ(events, QStringList{"request"}); break;
    default: EXPECT_EQ(events, (QStringList{"request", "reply 1", "freed"})); break;
    }
}

// Each name becomes the last part of a test's name, as in the ending /DuringTheEcho, so it must be
// unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Moments, PingDestruction,
                         ::testing::Values(InFlightCase{"RightAfterStart", 0}, InFlightCase{"DuringTheEcho", 1},
                                           InFlightCase{"InsideTheReplyHandler", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Ping, SeveralThreadedEchoesOnOneComponentEachGetTheirReply)
{
    TPing ping;
    PingRecorder rec(ping);
    ping.SetAddress("127.9.1.5");
    for (int i = 0; i < 5; ++i)
        ping.PingThreaded();
    ASSERT_TRUE(waitUntil([&] { return rec.events.count("reply 1") == 5; }));
    // The five echoes may overlap, so their events are counted and not compared in order.
    EXPECT_EQ(rec.events.count("request"), 5);
    EXPECT_TRUE(rec.consistent);
}

TEST(Ping, DnsLookupOfADottedAddressIsDoneAtOnce)
{
    TPing ping;
    PingRecorder rec(ping);
    ping.DnsLookup("127.9.1.6");
    EXPECT_EQ(rec.events, QStringList{"lookup 0"});
    EXPECT_EQ(ping.DnsResult(), "127.9.1.6");
    EXPECT_FALSE(ping.DnsLookupPending());
}

TEST(Ping, DnsLookupOfANameArrivesLater)
{
    TPing ping;
    PingRecorder rec(ping);
    ping.DnsLookup("localhost");
    // The result is delivered later, through the event loop, so the look-up is still pending here
    // however quick the resolver is.
    EXPECT_TRUE(ping.DnsLookupPending());
    ASSERT_TRUE(waitUntil([&] { return !rec.events.isEmpty(); }));
    EXPECT_EQ(rec.events, QStringList{"lookup 0"});
    EXPECT_EQ(ping.DnsResult(), "127.0.0.1");
    EXPECT_TRUE(rec.consistent);
}

TEST(Ping, DnsLookupOfDigitsThatAreNoAddressFails)
{
    TPing ping;
    PingRecorder rec(ping);
    ping.DnsLookup("10.0.0.300");
    EXPECT_TRUE(rec.events.isEmpty()); // reported like a look-up, not from inside the call
    ASSERT_TRUE(waitUntil([&] { return !rec.events.isEmpty(); }));
    EXPECT_EQ(rec.events, QStringList{QString("lookup %1").arg(WSAHOST_NOT_FOUND)});
    EXPECT_EQ(ping.DnsResult(), "");
}

TEST(Ping, CancellingALookupReportsItOnceAndDropsItsResult)
{
    TPing ping;
    PingRecorder rec(ping);
    ping.DnsLookup("localhost");
    ping.CancelDnsLookup();
    // Raised inside CancelDnsLookup itself, with 10004 as the code for a cancelled look-up.
    EXPECT_EQ(rec.events, QStringList{"lookup 10004"});
    ping.CancelDnsLookup(); // nothing pending: nothing raised
    EXPECT_EQ(rec.events, QStringList{"lookup 10004"});

    // A new look-up cancels the pending one first.
    rec.events.clear();
    ping.DnsLookup("10.0.0.300");
    // The refused text is still pending, as its failure is reported later. So this call first
    // raises 10004 for it and then answers the dotted address at once with 0.
    ping.DnsLookup("127.9.1.7");
    EXPECT_EQ(rec.events, (QStringList{"lookup 10004", "lookup 0"}));
    // The condition never holds, so this waits its full time and lets a late result of a cancelled
    // look-up show itself.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(rec.events, (QStringList{"lookup 10004", "lookup 0"}));
    EXPECT_EQ(ping.DnsResult(), "127.9.1.7");
}

TEST(Ping, FreeingAComponentWithAPendingLookupRaisesNothing)
{
    bool raised = false;
    {
        // The block ends while the look-up is pending; the flag lives outside it, so a late event
        // could still set it.
        TPing ping;
        ping.OnDnsLookupDone = [&](QObject *, std::uint16_t) { raised = true; };
        ping.DnsLookup("localhost");
    }
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(raised);
}
