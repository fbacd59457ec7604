#include "Clock.h"
#include "Dialogs.h"
#include "DockEnumerator.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Plays the docks of one network: answers every "ENQ" on a discovery port with scripted replies,
// each sent from the responder's own loopback address to the asker's reply port.
class DockResponder {
public:
    DockResponder(const QString &address, quint16 discoveryPort, quint16 replyPort)
        : m_address(address), m_replyPort(replyPort)
    {
        EXPECT_TRUE(m_socket.bind(QHostAddress(address), discoveryPort, QUdpSocket::ShareAddress));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                received << d.data();
                for (const QByteArray &reply : replies)
                    m_socket.writeDatagram(reply, d.senderAddress(), m_replyPort);
            }
        });
    }
    void sendLate(const QByteArray &text) { m_socket.writeDatagram(text, QHostAddress::LocalHost, m_replyPort); }

    QList<QByteArray> replies;
    QList<QByteArray> received;

private:
    QString m_address;
    quint16 m_replyPort;
    QUdpSocket m_socket;
};

struct TypeCase {
    TPDockType type;
    QByteArray accepted;
    QByteArray dropped;
};

} // namespace

class DockEnumeratorTest : public ::testing::TestWithParam<TypeCase> {
protected:
    ScopedLimitScale fast{0.02}; // the 10 s window, a limit, lasts 200 ms
};

TEST_P(DockEnumeratorTest, AcceptsRepliesNamingTheTypeWithTheirSender)
{
    const TypeCase c = GetParam();
    const auto ports = TDockEnumerator::portsFor(c.type);
    const QString dockAddress = QStringLiteral("127.11.1.%1").arg(10 + int(c.type));
    DockResponder docks(dockAddress, ports.discoveryPort, ports.replyPort);
    docks.replies = {c.dropped, c.accepted};

    TDockEnumerator e;
    e.DockType = c.type;
    e.BroadcastAddress = dockAddress;
    int changes = 0;
    e.OnListChanged = [&](QObject *) { ++changes; };
    e.StartEnumeration();

    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 3000));
    EXPECT_EQ(docks.received, QList<QByteArray>{"ENQ"});
    EXPECT_EQ(e.ReplyList, QStringList{QString::fromLatin1(c.accepted)});
    EXPECT_EQ(e.AddressList, QStringList{dockAddress});
    waitUntil([&] { return !e.IsListening(); }, 3000);
    EXPECT_EQ(changes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDockType, DockEnumeratorTest,
    ::testing::Values(TypeCase{TPDockType::tpVantrelix, "Vantrelix#102345", "VX6#77"},
                      // the single-gas name is a substring of the sibling's, so it is accepted too
                      TypeCase{TPDockType::tpVantrelix, "KM Vantrelix#9", "vantrelix#1"},
                      TypeCase{TPDockType::tpKM_Vantrelix, "KM Vantrelix#4410", "Vantrelix#1"},
                      TypeCase{TPDockType::tpVX6, "VX6#31", "Fennor#2"},
                      TypeCase{TPDockType::tpFennor, "Fennor#8", "VX6#1"}));

TEST(DockEnumerator, ReplyTextEndsAtTheFirstZeroByte)
{
    ScopedLimitScale fast(0.02); // the 10 s window, a limit, lasts 200 ms
    DockResponder docks("127.11.2.1", 6458, 6457);
    docks.replies = {QByteArray("Vantrelix#5\0garbage", 19), QByteArray("\0Vantrelix", 10)};
    TDockEnumerator e;
    e.BroadcastAddress = "127.11.2.1";
    e.StartEnumeration();
    waitUntil([&] { return !e.IsListening(); }, 3000);
    EXPECT_EQ(e.ReplyList, QStringList{"Vantrelix#5"});
}

TEST(DockEnumerator, SecondStartKeepsOnlyItsOwnRepliesAndLateRepliesAreNotHeard)
{
    ScopedLimitScale fast(0.02); // the 10 s window, a limit, lasts 200 ms
    DockResponder docks("127.11.3.1", 6458, 6457);
    TDockEnumerator e;
    e.BroadcastAddress = "127.11.3.1";

    docks.replies = {"Vantrelix#1"};
    e.StartEnumeration();
    ASSERT_TRUE(waitUntil([&] { return e.ReplyList.size() == 1; }, 3000));

    docks.replies = {"Vantrelix#2", "Vantrelix#2"}; // a dock answering twice is listed twice
    e.StartEnumeration();
    ASSERT_TRUE(waitUntil([&] { return e.ReplyList.size() == 2; }, 3000));
    EXPECT_EQ(e.ReplyList, (QStringList{"Vantrelix#2", "Vantrelix#2"}));

    ASSERT_TRUE(waitUntil([&] { return !e.IsListening(); }, 3000));
    docks.sendLate("Vantrelix#late");
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(e.ReplyList.size(), 2);
}

TEST(DockEnumerator, BroadcastThatCannotBeSentIsReported)
{
    ScopedLimitScale fast(0.02); // the 10 s window, a limit, lasts 200 ms
    TDockEnumerator e;
    e.BroadcastAddress = "not an address";
    int failed = 0;
    e.OnEnumerationStartFailed = [&](QObject *) { ++failed; };
    e.StartEnumeration();
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(e.IsListening()); // the window still runs

    ScriptedDialogs dialogs;
    TDockEnumerator quiet;
    quiet.BroadcastAddress = "";
    quiet.StartEnumeration();
    EXPECT_EQ(dialogs.texts(), QStringList{"Could not start dock auto detection, check your network!"});
}

TEST(DockEnumerator, AFloodOfRepliesIsListedAtMostFourTimesPerSenderAndAThousandAndTwentyFourInAll)
{
    // The window (10 s, a limit) outlasts the flood: only the bounds stop the lists here.
    TDockEnumerator e;
    e.BroadcastAddress = "127.11.4.1";
    e.StartEnumeration();
    ASSERT_TRUE(e.IsListening());
    auto *listener = e.findChild<QUdpSocket *>();
    ASSERT_NE(listener, nullptr);

    // 260 senders, each answering five times: more than the lists may take.
    constexpr int kSenders = 260;
    int taken = 0;
    for (int i = 0; i < kSenders; ++i) {
        const QString address = i < 250 ? QStringLiteral("127.11.4.%1").arg(i + 2) : QStringLiteral("127.11.5.%1").arg(i - 248);
        QUdpSocket stranger;
        ASSERT_TRUE(stranger.bind(QHostAddress(address), 0)) << address.toStdString();
        for (int k = 0; k < 5; ++k)
            stranger.writeDatagram("Vantrelix#" + QByteArray::number(i), QHostAddress::LocalHost, 6457);
        // Loopback queues a datagram as it is sent: each sender's are all read before the next one's.
        ASSERT_TRUE(waitUntil([&] { return !listener->hasPendingDatagrams(); }, 10000));
        taken = int(e.ReplyList.size());
    }
    EXPECT_TRUE(e.IsListening()) << "the flood outlasted the window";
    EXPECT_EQ(taken, TDockEnumerator::MaxReplies);
    EXPECT_EQ(e.AddressList.size(), e.ReplyList.size());
    EXPECT_EQ(e.AddressList.count(QStringLiteral("127.11.4.2")), TDockEnumerator::RepliesPerSender);
    EXPECT_EQ(e.ReplyList.count(QStringLiteral("Vantrelix#0")), TDockEnumerator::RepliesPerSender);
    // The first 256 senders filled the lists; the later ones were not listed.
    EXPECT_EQ(e.AddressList.count(QStringLiteral("127.11.5.7")), TDockEnumerator::RepliesPerSender);
    EXPECT_EQ(e.AddressList.count(QStringLiteral("127.11.5.8")), 0);
}
