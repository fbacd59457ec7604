/*
 * Compares, byte for byte, what a plain socket receives from the simulated dock with the expected
 * frame. A table of settings runs first, each on its own simulator at the same address, so one has
 * to stop before the next can listen. A second test scripts silence and asks twice. Sockets move
 * on only while events are processed, so the waits go through waitUntil.
 */
#include "DockSimulator.h"
#include "TestSupport.h"

#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>

// The DIGI dock simulator's answer to the identity request, as the dock list's discovery and the
// edit dialog's probe ask it: 03 "IDD" on the control connection.

namespace {

const char *const kAddress = "127.0.31.2";

// Takes ints so that values above 0x7F can be listed, and appends them one by one so that zero
// bytes are kept.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b += char(v);
    return b;
}

const QByteArray kSend = "Send";

} // namespace

TEST(DockSimIdentity, AnswersIddWithModelAndSerial)
{
    struct Case {
        const char *name;
        std::function<void(TDockSimulator &)> setup;
        QByteArray expected; // everything the PC receives, all pieces together
    };
    // A frame is 0x03, the payload length with its low byte first, then the payload. "ACK", model
    // and serial make 3 + 1 + 4 = 8, hence 08 00; a NAK has 03 00. "Send" follows and is not
    // counted. The serial goes high byte first: 123456 is 00 01 E2 40.
    const Case cases[] = {
        {"serial 12345, model 1", [](TDockSimulator &) {},
         bytes({0x03, 0x08, 0x00, 'A', 'C', 'K', 0x01, 0x00, 0x00, 0x30, 0x39}) + kSend},
        {"serial 123456", [](TDockSimulator &s) { s.SetSerialNumber(123456); },
         bytes({0x03, 0x08, 0x00, 'A', 'C', 'K', 0x01, 0x00, 0x01, 0xE2, 0x40}) + kSend},
        {"model 3, serial 2^31",
         [](TDockSimulator &s) {
             s.DockModel = 3;
             // The simulator sends this serial as it stands; turning it down is left to the PC.
             s.SetSerialNumber(0x80000000u);
         },
         bytes({0x03, 0x08, 0x00, 'A', 'C', 'K', 0x03, 0x80, 0x00, 0x00, 0x00}) + kSend},
        {"NAK", [](TDockSimulator &s) { s.ScriptNak("IDD"); }, bytes({0x03, 0x03, 0x00, 'N', 'A', 'K'}) + kSend},
        {"filler", [](TDockSimulator &s) { s.SetDigiFiller(3); },
         bytes({0xAA, 0xAA, 0xAA, 0x03, 0x08, 0x00, 'A', 'C', 'K', 0x01, 0x00, 0x00, 0x30, 0x39}) + kSend},
        {"two writes", [](TDockSimulator &s) { s.SetSplitWrites(true, 50); },
         bytes({0x03, 0x08, 0x00, 'A', 'C', 'K', 0x01, 0x00, 0x00, 0x30, 0x39}) + kSend},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDockSimulator sim;
        ASSERT_TRUE(waitUntil([&] { return sim.StartDigi(QHostAddress(QString::fromLatin1(kAddress))); }, 60000));
        c.setup(sim);
        QTcpSocket pc;
        pc.connectToHost(QString::fromLatin1(kAddress), 5000);
        ASSERT_TRUE(waitUntil([&] { return pc.state() == QAbstractSocket::ConnectedState; }));
        pc.write(QByteArray(1, char(0x03)) + "IDD");
        QByteArray received;
        // Gathers the pieces of a split reply. With >= a surplus byte reaches the comparison below
        // instead of making the wait run out.
        ASSERT_TRUE(waitUntil([&] {
            if (pc.bytesAvailable() > 0) {
                received += pc.readAll();
            }
            return received.size() >= c.expected.size();
        }));
        EXPECT_EQ(received, c.expected);
        EXPECT_EQ(sim.CommandLog, QList<QByteArray>{"IDD"});
        EXPECT_TRUE(sim.Errors().isEmpty());
        pc.abort();
        sim.Stop();
    }
}

TEST(DockSimIdentity, ScriptedSilenceAnswersOnlyTheNextRequest)
{
    TDockSimulator sim;
    ASSERT_TRUE(waitUntil([&] { return sim.StartDigi(QHostAddress(QString::fromLatin1(kAddress))); }, 60000));
    sim.ScriptSilence("IDD");
    QTcpSocket pc;
    pc.connectToHost(QString::fromLatin1(kAddress), 5000);
    ASSERT_TRUE(waitUntil([&] { return pc.state() == QAbstractSocket::ConnectedState; }));
    pc.write(QByteArray(1, char(0x03)) + "IDD");
    // The second request goes out only after the first is logged, so the two cannot arrive in one
    // read. It also shows that a silenced request is still logged.
    ASSERT_TRUE(waitUntil([&] { return sim.CommandLog.size() == 1; }));
    pc.write(QByteArray(1, char(0x03)) + "IDD");
    QByteArray received;
    const QByteArray one = bytes({0x03, 0x08, 0x00, 'A', 'C', 'K', 0x01, 0x00, 0x00, 0x30, 0x39}) + kSend;
    ASSERT_TRUE(waitUntil([&] {
        received += pc.readAll();
        return received.size() >= one.size();
    }));
    EXPECT_EQ(received, one) << "the silenced request has no answer; the second has one";
    EXPECT_EQ(sim.CommandLog.size(), 2);
}
