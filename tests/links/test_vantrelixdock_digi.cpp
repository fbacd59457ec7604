// DIGI framing: the deframer on its own, and reassembly and block sends of the link against the
// simulated DIGI dock.
#include "DigiDeframer.h"
#include "DockTestFixture.h"
#include "SystemDebug.h"

#include <QStringList>

namespace {

// A frame is a type byte, a two-byte length with the low byte first, the payload and the tail
// "Send"; filler asks for that many 0xAA bytes in front. Frame(3, "ACK") is therefore 3 + 3 + 4 =
// 10 bytes long, and the cut points in the tests below are counted from this layout.
QByteArray Frame(int type, const QByteArray &payload, int filler = 0)
{
    return TDigiDeframer::Build(type, payload, filler);
}

struct DeframeCase {
    const char *name;
    QList<QByteArray> pieces;          // fed one after another
    QList<QPair<int, QByteArray>> out; // frames in order
    int buffered;                      // bytes left waiting
    bool dropped;                      // a debug note was given
};

// At 300 bytes, 0x012C, the length needs both of its bytes. It must stand above the table, which
// copies it while the globals of this source file are built in order.
const QByteArray kLong(300, 'x');

// The cuts fall on delicate places: left(8) of the NAK frame ends two bytes into the tail, and
// left(9) of the xxSend frame ends right after the payload, whose own "Send" could pass for the
// tail. Six filler bytes are accepted, seven are dropped. Literals holding a zero byte are given
// their size, since they would otherwise end there.
const DeframeCase kDeframeCases[] = {
    {"OneFrame", {Frame(3, "ACK")}, {{3, "ACK"}}, 0, false},
    {"SplitFrameDeliveredOnce",
     {Frame(4, kLong).left(5), Frame(4, kLong).mid(5, 200), Frame(4, kLong).mid(205)},
     {{4, kLong}},
     0,
     false},
    {"SplitInsideTail", {Frame(3, "NAK").left(8), Frame(3, "NAK").mid(8)}, {{3, "NAK"}}, 0, false},
    {"TwoFramesSecondWithFiller", {Frame(3, "EVT1") + Frame(4, "data", 2)}, {{3, "EVT1"}, {4, "data"}}, 0, false},
    {"FillerInFront", {Frame(3, "ACK", 6)}, {{3, "ACK"}}, 0, false},
    {"FillerAloneWaits", {QByteArray(3, char(0xAA)), Frame(3, "ACK")}, {{3, "ACK"}}, 0, false},
    {"PayloadEndingInSendIsNotCutShort", {Frame(4, "xxSend").left(9), Frame(4, "xxSend").mid(9)},
     {{4, "xxSend"}}, 0, false},
    {"BareReplyIsUserData", {"ACK\x01\x02Send"}, {{4, "ACK\x01\x02"}}, 0, false},
    {"TwoBareReplies", {"ACK1SendACK2Send"}, {{4, "ACK1"}, {4, "ACK2"}}, 0, false},
    {"BareReplyInPieces", {"AC", "K9", "Sen", "d"}, {{4, "ACK9"}}, 0, false},
    {"GarbageDropped", {"hello"}, {}, 0, true},
    {"TooMuchFiller", {QByteArray(7, char(0xAA)) + Frame(3, "ACK")}, {}, 0, true},
    {"WrongTailDropped", {QByteArray("\x03\x03\x00" "ACKSenx", 10)}, {}, 0, true},
    {"OversizedLengthDropped", {QByteArray("\x04\xFF\xFF" "abc", 6)}, {}, 0, true},
    {"PartialKept", {Frame(4, "abcdef").left(6)}, {}, 6, false},
};

TEST(DigiDeframer, TableOfStreams)
{
    for (const DeframeCase &c : kDeframeCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh deframer, because bytes left waiting by one stream would run into
        // the next.
        TDigiDeframer deframer;
        QStringList notes;
        QList<QPair<int, QByteArray>> out;
        for (const QByteArray &piece : c.pieces) {
            for (const auto &f : deframer.Feed(piece, &notes))
                out.append({f.Type, f.Payload});
        }
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(deframer.Buffered(), c.buffered);
        EXPECT_EQ(!notes.isEmpty(), c.dropped) << notes.join('|').toStdString();
    }
}

class DigiLink : public ::testing::Test, public DockLinkFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start(TDockMode::DIGI, "127.3.3.1")); }
    void TearDown() override { Stop(); }
};

TEST_F(DigiLink, FrameSplitAcrossWritesIsDeliveredOnce)
{
    sim->SetSplitWrites(true, 40);
    sim->SendUserData("ACK-split-reply");
    ASSERT_TRUE(waitUntil([&] { return !userData.isEmpty(); }));
    // Keeps the loop running after the first delivery, so that a second copy of the frame would
    // still land in the list.
    Clock::pump(200);
    EXPECT_EQ(userData, QList<QByteArray>{"ACK-split-reply"});
}

TEST_F(DigiLink, TwoFramesInOneWriteAreDeliveredInOrder)
{
    int connected = 0;
    // Both frames come in one write, so the handler checks the order itself: no user data may have
    // arrived when the event is raised.
    dock->OnInstrumentConnected = [&](QObject *) {
        ++connected;
        EXPECT_TRUE(userData.isEmpty());
    };
    sim->SendRawControl(Frame(3, "EVT1") + Frame(4, "ACKfirst", 2));
    ASSERT_TRUE(waitUntil([&] { return !userData.isEmpty(); }));
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(userData, QList<QByteArray>{"ACKfirst"});
}

TEST_F(DigiLink, BareInstrumentReplyReachesUserData)
{
    sim->SendRawControl("ACK\x10\x20Send");
    ASSERT_TRUE(waitUntil([&] { return !userData.isEmpty(); }));
    EXPECT_EQ(userData, QList<QByteArray>{"ACK\x10\x20"});
}

TEST_F(DigiLink, PartialFrameIsKeptAcrossASend)
{
    const QByteArray frame = Frame(4, "ACK-kept-across-send");
    // Seven bytes are the three of the header and "ACK-". If sending a command cleared what had
    // been received, the rest would arrive without its header and the reply would be lost.
    sim->SendRawControl(frame.left(7));
    Clock::pump(100);
    // The dock finishes the frame just before it answers the command.
    sim->OnCommand = [&](const QByteArray &) { sim->SendRawControl(frame.mid(7)); };
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    ASSERT_TRUE(waitUntil([&] { return !userData.isEmpty(); }));
    EXPECT_EQ(userData, QList<QByteArray>{"ACK-kept-across-send"});
}

TEST_F(DigiLink, LongUserDataLeavesInBlocks)
{
    QByteArray data(2049, '\0');
    for (int k = 0; k < data.size(); ++k)
        data[k] = char(k * 7);
    QList<QPair<int, int>> progress;
    dock->OnFlashProgress = [&](QObject *, int total, int remain) { progress.append({total, remain}); };
    EXPECT_TRUE(dock->SendUserData(data));
    ASSERT_TRUE(waitUntil([&] { return sim->UserDataLog.join().size() == data.size(); }));
    QList<int> sizes;
    for (const QByteArray &block : sim->UserDataLog)
        sizes << int(block.size());
    EXPECT_EQ(sizes, (QList<int>{1024, 1024, 1}));
    EXPECT_EQ(sim->UserDataLog.join(), data);
    // The second figure is one less than the bytes still to go: 2049 - 1024 - 1 = 1024, then 2049
    // - 2048 - 1 = 0, and -1 once the single last byte has left.
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{2049, 1024}, {2049, 0}, {2049, -1}}));
}

TEST_F(DigiLink, TooLongUserDataIsRefused)
{
    EXPECT_FALSE(dock->SendUserData(QByteArray(0x100000, 'x')));
    EXPECT_TRUE(dialogs.saw("Error, Message too long!"));
    Clock::pump(100);
    EXPECT_TRUE(sim->UserDataLog.isEmpty());
}

TEST_F(DigiLink, GarbageGivesADebugLineAndTheLinkGoesOn)
{
    QStringList lines;
    SystemDebug::setSink([&](const QString &line) { lines << line; });
    // The length bytes FF 7F announce 32767 bytes, which must be refused at once instead of being
    // waited for.
    sim->SendRawControl(QByteArray("\x04\xFF\x7F" "junk", 7));
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
    SystemDebug::setSink(nullptr);
    EXPECT_TRUE(lines.first().contains("too long")) << lines.first().toStdString();
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
}

} // namespace
