/*
 * Drives a TQelLink over a serial port whose far end the test itself holds, so the bytes on the
 * wire and the events raised can both be compared. The fixture writes a registry file, starts
 * socat to join two pseudo-terminals, opens one as the peer and then builds the link, which
 * connects to the other. Bytes the link sends collect in fromLink; its events fill messages and
 * three counters. Nearly everything is asynchronous, so the tests wait on a condition, or pump the
 * event loop for a fixed time where nothing is expected to happen.
 */
#include "Clock.h"
#include "Dialogs.h"
#include "QelLink.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
const QByteArray E6 = QByteArray::fromHex("e6");
const QByteArray E7 = QByteArray::fromHex("e7");

void writeRegistry(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}
} // namespace

TEST(QelLinkIrComm, PortFromRegistryText)
{
    struct Case {
        const char *text;
        int current;
        int port;
    };
    // The second column is the port held before and the third the result. COM8 replaces a held 3,
    // while COM3 and the empty text leave the held 7 and 2 alone. COM12 must not be taken for a
    // shorter name it begins with, and lower-case com5 does not match, so both leave 0.
    const Case cases[] = {
        {"COM5", 0, 5}, {"COM6", 0, 6}, {"\\\\.\\COM4", 0, 4}, {"COM8", 3, 8},
        {"COM12", 0, 0}, {"COM3", 7, 7}, {"", 2, 2}, {"com5", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQelLink::IrCommPortFromText(QString::fromLatin1(c.text), c.current), c.port) << c.text;
}

// The instrument side is the other end of a socat pseudo-terminal pair.
class QelSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The no-irda directory is not created, which is what makes the link report IrDA as
        // unavailable.
        irda = std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", QFile::encodeName(dir.path() + "/no-irda"));
        serialRoot = std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", QFile::encodeName(dir.path()));
        registry = std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", QFile::encodeName(dir.path() + "/registry.ini"));
        // Written before the link is built at the end of SetUp. A test that needs other registry
        // contents rewrites the file and constructs a new link.
        writeRegistry(dir.path() + "/registry.ini",
                      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\nVersion=Windows 98\n"
                      "[HKEY_LOCAL_MACHINE\\Enum\\Infrared\\com\\Root&Infrared&0000]\nPortName=COM5\n");
        EndWithTest(socat);
        socat.start("socat", {"-d", "pty,raw,echo=0,link=" + dir.path() + "/COM5",
                              "pty,raw,echo=0,link=" + dir.path() + "/peer"});
        ASSERT_TRUE(socat.waitForStarted());
        // A started process has not necessarily made its terminals yet, so both link names must
        // exist before the peer port is opened.
        ASSERT_TRUE(waitUntil([&] {
            return QFileInfo::exists(dir.path() + "/COM5") && QFileInfo::exists(dir.path() + "/peer");
        }));
        peer.setPortName(dir.path() + "/peer");
        ASSERT_TRUE(peer.open(QIODevice::ReadWrite));
        QObject::connect(&peer, &QSerialPort::readyRead, [this] { fromLink += peer.readAll(); });

        link = std::make_unique<TQelLink>();
        link->setInstrumentType(tpSolvane);
        link->OnReceiveMsg = [this](QObject *, const QByteArray &m) { messages.push_back(m); };
        // The counters encode the flag as well as the count: ups is 1 after one event with true,
        // but an event with false adds 100. OnLinkDown is the mirror image, and a timeout adds 1
        // plus its error, so 1 means one timeout with error 0.
        link->OnLinkUp = [this](QObject *, bool s) { ups += s ? 1 : 100; };
        link->OnLinkDown = [this](QObject *, bool s) { downs += s ? 100 : 1; };
        link->OnTimeOut = [this](QObject *, quint16 e) { timeouts += 1 + e; };
    }
    void TearDown() override
    {
        // The handlers write into messages and the counters, which are declared after link and
        // would be destroyed before it. Resetting the link here, while its far end still exists,
        // keeps a late event from reaching dead members.
        link.reset();
        peer.close();
        socat.terminate();
        socat.waitForFinished(3000);
    }
    void connectLink()
    {
        link->Connect(0);
        ASSERT_TRUE(link->Connected());
        ASSERT_TRUE(waitUntil([&] { return ups == 1; }));
    }
    void peerWrite(const QByteArray &b)
    {
        peer.write(b);
        peer.flush();
    }

    ScriptedDialogs dialogs;
    ScopedClockScale fast{0.05};
    QTemporaryDir dir;
    // Declared after dir, so these are destroyed before the directory they point into is removed.
    std::unique_ptr<ScopedEnv> irda, serialRoot, registry;
    QProcess socat;
    QSerialPort peer;
    QByteArray fromLink;
    std::unique_ptr<TQelLink> link;
    std::vector<QByteArray> messages;
    int ups = 0, downs = 0, timeouts = 0;
};

TEST_F(QelSerial, WithoutIrdaTheIrCommPortComesFromTheRegistry)
{
    ASSERT_TRUE(waitUntil([&] { return link->StartupDone(); }));
    EXPECT_FALSE(link->IrDAAvailable());
    EXPECT_EQ(link->IrCommPort(), 5);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('|').toStdString();

    // the other registry branch, and a text that names none of the ports
    writeRegistry(dir.path() + "/registry.ini",
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM7\n");
    TQelLink other;
    ASSERT_TRUE(waitUntil([&] { return other.StartupDone(); }));
    EXPECT_EQ(other.IrCommPort(), 7);
    writeRegistry(dir.path() + "/registry.ini",
                  "[HKEY_LOCAL_MACHINE\\Software\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM12\n");
    TQelLink third;
    ASSERT_TRUE(waitUntil([&] { return third.StartupDone(); }));
    // The 0 also shows that a new link starts afresh and does not inherit the 7 found by the
    // previous one.
    EXPECT_EQ(third.IrCommPort(), 0);
}

TEST_F(QelSerial, FramedMessagesBothWays)
{
    connectLink();
    std::vector<QByteArray> sent;
    link->OnDebugSend = [&](QObject *, const QByteArray &b) { sent.push_back(b); };
    // A frame is e6, the payload and e7. A payload byte equal to a marker goes out as e8 and the
    // byte with 0x20 flipped: e7 becomes e8 c7, so three bytes become six.
    link->SendMsg(hex("41e742"), 0);
    ASSERT_TRUE(waitUntil([&] { return fromLink.size() >= 6; }));
    EXPECT_EQ(fromLink.toHex(), "e641e8c742e7");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].toHex(), "e641e8c742e7");

    // a reply split across two writes is delivered once
    link->SendMsg("ENQ", 5);
    EXPECT_TRUE(link->ResponseTimer()->isActive());
    peerWrite(E6 + "AC");
    // Gives the link time to read the first half alone; without the pause both writes could arrive
    // as one read.
    Clock::pump(200);
    EXPECT_TRUE(messages.empty());
    peerWrite("K" + E7);
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], "ACK");
    EXPECT_FALSE(link->ResponseTimer()->isActive());

    // two frames in one write come in order, and neither comes again
    peerWrite(E6 + "ONE" + E7 + E6 + hex("e8c6") + "TWO" + E7);
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 3; }));
    EXPECT_EQ(messages[1], "ONE");
    EXPECT_EQ(messages[2], hex("e6") + "TWO");
    // An end byte with no start byte before it delivers nothing.
    peerWrite("noise" + E7);
    Clock::pump(300);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(timeouts, 0);
}

TEST_F(QelSerial, LinkThreadWakesOnDataOnlyAndIsTheSenderOfFramedMessages)
{
    connectLink();
    ASSERT_NE(link->LinkThread(), nullptr);
    std::vector<QObject *> senders;
    link->OnReceiveMsg = [&](QObject *sender, const QByteArray &) { senders.push_back(sender); };
    // Lets the polls caused by connecting finish before the idle count is taken.
    Clock::pump(100);
    const int idle = link->LinkThread()->Polls();
    Clock::pump(300);
    EXPECT_EQ(link->LinkThread()->Polls(), idle); // idle: no polls at all
    peerWrite(E6 + "ACK" + E7);
    ASSERT_TRUE(waitUntil([&] { return senders.size() == 1; }));
    EXPECT_EQ(senders[0], link->LinkThread());
    EXPECT_GT(link->LinkThread()->Polls(), idle);
}

TEST_F(QelSerial, TextAndConnectedProperties)
{
    // A negative timeout is in milliseconds, so -400 arms the timer for a nominal 400 ms when
    // setText sends its message.
    link->setDefaultTimeOut(-400);
    link->setConnected(true);
    ASSERT_TRUE(waitUntil([&] { return ups == 1; }));
    link->setText("WHO");
    ASSERT_TRUE(waitUntil([&] { return fromLink.size() == 5; }));
    EXPECT_EQ(fromLink, E6 + "WHO" + E7);
    EXPECT_EQ(link->ResponseTimer()->interval(), Clock::limitMs(400));
    link->setConnected(false);
    ASSERT_TRUE(waitUntil([&] { return downs == 1; }));
    EXPECT_FALSE(link->Connected());
}

TEST_F(QelSerial, NothingExtractedRaisesNoReceiveAndBadFramesTimeOut)
{
    connectLink();
    int debugReceived = 0;
    link->OnDebugReceive = [&](QObject *, const QByteArray &) { ++debugReceived; };
    link->SendMsg("RAE", -300);
    peerWrite(E6 + "half a frame");
    Clock::pump(100);
    EXPECT_TRUE(messages.empty());
    peerWrite(QByteArray(1100, 'x')); // past the bound: dropped, the request still times out
    ASSERT_TRUE(waitUntil([&] { return timeouts == 1; }));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(debugReceived, 0);

    // an escape right before the end byte is a broken frame: seen by the debug copy only
    link->setInstrumentType(tpSolvane);
    peerWrite(E6 + "AB" + hex("e8") + E7);
    ASSERT_TRUE(waitUntil([&] { return debugReceived == 1; }));
    // The debug copy has already arrived, so this pause gives a wrongly delivered message time to
    // show up.
    Clock::pump(100);
    EXPECT_TRUE(messages.empty());
}

TEST_F(QelSerial, ResponseTimerIntervalsAndRefusalWhenDown)
{
    link->SendMsg("ENQ", 5);
    EXPECT_TRUE(dialogs.saw("SendMsg Error - Not Connected!"));
    EXPECT_FALSE(link->ResponseTimer()->isActive());
    connectLink();
    // The message refused before connecting was not queued for later.
    EXPECT_TRUE(fromLink.isEmpty());

    struct Case {
        int timeOut;
        int nominalMs; // 0: not armed
    };
    // Positive values are seconds and negative ones milliseconds. The 0 row comes last, so it also
    // shows that such a send leaves no timer running from the row before.
    for (const Case c : {Case{5, 5000}, Case{-300, 300}, Case{0, 0}}) {
        link->SendMsg("ENQ", c.timeOut);
        EXPECT_EQ(link->ResponseTimer()->isActive(), c.nominalMs > 0) << c.timeOut;
        if (c.nominalMs > 0) {
            EXPECT_EQ(link->ResponseTimer()->interval(), Clock::limitMs(c.nominalMs));
        }
    }
    link->SendMsg("ENQ", -300);
    ASSERT_TRUE(waitUntil([&] { return timeouts > 0; }));
    EXPECT_EQ(timeouts, 1); // once, Error 0

    link->Disconnect();
    EXPECT_FALSE(link->Connected());
    ASSERT_TRUE(waitUntil([&] { return downs == 1; }));
}

TEST_F(QelSerial, Qel5UsesTheRs232PortUnframed)
{
    QProcess socat3;
    EndWithTest(socat3);
    socat3.start("socat", {"-d", "pty,raw,echo=0,link=" + dir.path() + "/COM3",
                           "pty,raw,echo=0,link=" + dir.path() + "/peer3"});
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(dir.path() + "/COM3") && QFileInfo::exists(dir.path() + "/peer3");
    }));
    QSerialPort peer3;
    peer3.setPortName(dir.path() + "/peer3");
    ASSERT_TRUE(peer3.open(QIODevice::ReadWrite));
    QByteArray got;
    QObject::connect(&peer3, &QSerialPort::readyRead, [&] { got += peer3.readAll(); });

    // Type, port and baud rate are set before connecting; this type opens COM3 from setRS232Port,
    // not the COM5 named in the registry.
    link->setInstrumentType(tpQel5);
    link->setRS232Port(3);
    link->setRS232BaudRate(115200);
    connectLink();
    link->SendMsg("WHO", 2);
    ASSERT_TRUE(waitUntil([&] { return got == "WHO"; }));
    // Without framing, e6 is an ordinary byte and must reach the message unchanged.
    peer3.write("ACK" + E6);
    peer3.flush();
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], "ACK" + E6);
    EXPECT_FALSE(link->ResponseTimer()->isActive());
    link->Disconnect();
    peer3.close();
    socat3.terminate();
    socat3.waitForFinished(3000);
}
