/*
 * Takes a simulated dock through an outage, once for each transport: connect and get an answer, go
 * down, be refused, come back, connect and get an answer again. The test parameter decides how the
 * fixture starts the simulator and frames its request, and which ports the test opens.
 */
#include "DockSimulator.h"
#include "TestSupport.h"

#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// A network dock that leaves the network and comes back: while it is gone its connections are
// closed and a new one is refused; back, it listens on the same ports and answers as before.

namespace {

struct NetworkCase {
    const char *name;
    const char *address; // this file's own loopback addresses
    bool wiznet;
};

class DockSimNetwork : public ::testing::TestWithParam<NetworkCase> {
protected:
    bool Start(TDockSimulator &sim)
    {
        const QHostAddress where(QString::fromLatin1(GetParam().address));
        return waitUntil([&] { return GetParam().wiznet ? sim.StartWiznet(where) : sim.StartDigi(where); }, 60000);
    }
    std::unique_ptr<QTcpSocket> Connect(quint16 port)
    {
        // Returns the socket whether or not it connected, so the caller has to check its state.
        // connectToHost() leaves the unconnected state at once, so finding it again here means the
        // attempt has failed.
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QString::fromLatin1(GetParam().address), port);
        waitUntil([&] {
            return socket->state() == QAbstractSocket::ConnectedState || socket->state() == QAbstractSocket::UnconnectedState;
        });
        return socket;
    }
    // "ENQ" on the control connection is answered with "ACK".
    bool Answers(QTcpSocket &control)
    {
        control.write(GetParam().wiznet ? QByteArray("ENQ") : QByteArray(1, char(0x03)) + "ENQ");
        QByteArray received;
        // Searches the gathered bytes instead of comparing them, because the DIGI reply wraps
        // "ACK" in a frame and may come in pieces.
        return waitUntil([&] {
            received += control.readAll();
            return received.contains("ACK");
        });
    }
};

TEST_P(DockSimNetwork, DownClosesAndRefusesConnectionsAndUpListensAgain)
{
    TDockSimulator sim;
    ASSERT_TRUE(Start(sim)) << sim.Errors().join(QLatin1Char('\n')).toStdString();
    // Port 5000 comes last in both lists, so pc.back() is the control connection that Answers()
    // needs.
    const QList<quint16> ports = GetParam().wiznet ? QList<quint16>{5001, 5000} : QList<quint16>{5000};
    std::vector<std::unique_ptr<QTcpSocket>> pc;
    for (quint16 port : ports) {
        pc.push_back(Connect(port));
        ASSERT_EQ(pc.back()->state(), QAbstractSocket::ConnectedState) << port;
    }
    // The PC's socket can be connected before the simulator has accepted it, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return sim.PcConnected(); }));
    ASSERT_TRUE(Answers(*pc.back()));

    sim.NetworkDown();
    EXPECT_TRUE(sim.NetworkIsDown());
    // The simulator has let go by the time NetworkDown() returns, while the PC's sockets learn of
    // it only through events and are waited for.
    EXPECT_FALSE(sim.PcConnected());
    for (auto &socket : pc)
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    for (quint16 port : ports) {
        auto refused = Connect(port);
        EXPECT_NE(refused->state(), QAbstractSocket::ConnectedState) << port;
    }

    ASSERT_TRUE(sim.NetworkUp()) << sim.Errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(sim.NetworkIsDown());
    pc.clear();
    for (quint16 port : ports) {
        pc.push_back(Connect(port));
        ASSERT_EQ(pc.back()->state(), QAbstractSocket::ConnectedState) << port;
    }
    ASSERT_TRUE(waitUntil([&] { return sim.PcConnected(); }));
    EXPECT_TRUE(Answers(*pc.back()));
    EXPECT_TRUE(sim.Errors().isEmpty()) << sim.Errors().join(QLatin1Char('\n')).toStdString();
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Transports, DockSimNetwork,
                         ::testing::Values(NetworkCase{"Wiznet", "127.34.3.2", true}, NetworkCase{"Digi", "127.34.3.3", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
