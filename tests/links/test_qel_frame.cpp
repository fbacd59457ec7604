/*
 * Checks the byte-level rules that carry instrument messages: framing, escaping, sums, the rolling
 * index, reply verdicts and IrDA packet splitting. The codec tests call free functions and compare
 * their results with hand-worked bytes. The deframer tests push raw reads in with feed() and then
 * drain next() until it yields nothing, because one read may complete no frame or several. Results
 * keep their arrival order, and a rejected frame can appear there as an entry of its own kind, so
 * the tests look at kind before they use the message.
 */
#include "QelFrame.h"

#include <gtest/gtest.h>

using namespace QelFrame;

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
} // namespace

// Message to frame for each family, and back through the receiver.
TEST(QelFrameCodec, EveryTypeFramesAndDeframes)
{
    struct Case {
        TQelType type;
        QByteArray message;
        QByteArray wire;
    };
    // Inside a frame the reserved bytes 0xE6, 0xE7 and 0xE8 are sent as 0xE8 followed by the byte
    // with bit 0x20 cleared, so 0xE7 becomes E8 C7. The markers at either end stay unescaped,
    // which lets the receiver find them. Types without framing pass 0xE7 through untouched, as the
    // tpKolvar3 row shows.
    const Case cases[] = {
        {tpQelLite, "ENQ", "ENQ"},
        {tpQel5, "ENQ", "ENQ"},
        {tpKolvar3, hex("41e742"), hex("41e742")},
        {tpDraventis, "ENQ", hex("e6") + "ENQ" + hex("e7")},
        {tpSolvane, hex("41e742"), hex("e641e8c742e7")},
        {tpSolvane, hex("e6e7e8"), hex("e6e8c6e8c7e8c8e7")},
        // sum of 'A','B' = 0x0083, high byte first, then escaped with the message
        {tpTessaron, "AB", hex("e6414200" "83e7")},
        // sum 0x00E6 must be escaped too
        {tpTessaron, hex("e6"), hex("e6e8c600e8c6e7")},
        {tpSolvorinLEL, "WHO", "WHO"},
        {tpQel6, "RAE0", "RAE0"},
        {tpMarvok2Head, "RAE0", "RAE0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(frame(c.type, c.message).toHex(), c.wire.toHex());
        // Only framed types have markers to search for, so the way back through the receiver is
        // tried for them alone.
        if (isFramed(c.type)) {
            Deframer d(c.type);
            d.feed(c.wire);
            auto got = d.next();
            ASSERT_TRUE(got);
            EXPECT_EQ(got->kind, Deframed::Message);
            EXPECT_EQ(got->message.toHex(), c.message.toHex());
            EXPECT_FALSE(d.next());
        }
    }
}

// The sum must add bytes as unsigned values. With a signed char each 0xFF would count as -1, and
// 300 of them would give 0xFED4 instead of 0x2AD4.
TEST(QelFrameCodec, TessaronSumWrapsAt16Bits)
{
    const QByteArray big(300, char(0xFF)); // 300 * 255 = 76500 -> 0x2AD4 modulo 65536
    EXPECT_EQ(sum16(big), 0x2AD4);
    Deframer d(tpTessaron);
    d.feed(frame(tpTessaron, big));
    auto got = d.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Deframed::Message);
    EXPECT_EQ(got->message, big);
}

TEST(QelFrameCodec, IndexRollsFromNineToZeroAndSkipsShortMessages)
{
    // The index is moved on before it is written, so starting from '9' puts '0' into the first
    // message. applyIndex overwrites the fourth byte in place and returns the index used, which
    // the caller has to keep for the next call.
    char index = '9';
    QByteArray first = "RAEx";
    index = applyIndex(tpQel6, first, index);
    EXPECT_EQ(first, "RAE0");
    // Messages 2 to 10 take '1' to '9'; the eleventh then has to roll over to '0'.
    for (int i = 2; i <= 10; ++i) {
        QByteArray m = "RAEx";
        index = applyIndex(tpQel6, m, index);
        if (i == 10) {
            EXPECT_EQ(m, "RAE9");
        }
    }
    QByteArray eleventh = "RAEx";
    index = applyIndex(tpMarvok2Head, eleventh, index);
    EXPECT_EQ(eleventh, "RAE0");
    // shorter than four bytes: sent as it is, the index still advances
    QByteArray shortMsg = "EN";
    index = applyIndex(tpQel6, shortMsg, index);
    EXPECT_EQ(shortMsg, "EN");
    EXPECT_EQ(index, '1');
    // other types leave message and index alone
    QByteArray plain = "RAEx";
    EXPECT_EQ(applyIndex(tpSolvane, plain, '4'), '4');
    EXPECT_EQ(plain, "RAEx");
}

TEST(QelFrameCodec, IndexedReplyVerdicts)
{
    struct Case {
        QByteArray reply;
        char index;
        IndexedReply verdict;
    };
    // A NAK is recognised even when it is only three bytes long or carries another index, so it is
    // reported neither as too short nor as a wrong index. Other replies need four bytes before
    // their index can be compared.
    const Case cases[] = {
        {"ACK3data", '3', IndexedReply::Deliver},
        {"NAK", '3', IndexedReply::Nak},
        {"NAK7", '3', IndexedReply::Nak},
        {"AC", '3', IndexedReply::TooShort},
        {"", '3', IndexedReply::TooShort},
        {"ACK4", '3', IndexedReply::WrongIndex},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkIndexedReply(c.reply, c.index), c.verdict) << c.reply.constData();
}

// IrDA: 40-byte chunks after 0x00, or one packet with the large-packet switch.
TEST(QelFrameCodec, IrPacketsChunkAndLargeSwitch)
{
    const QByteArray msg(100, 'a');
    const QByteArray framed = frame(tpSolvane, msg); // 102 bytes, nothing to escape
    // The 102 bytes split into 40, 40 and 22, and the leading 0x00 makes each packet one byte
    // longer: 41, 41 and 23.
    auto chunks = irPackets(tpSolvane, false, framed);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 41);
    EXPECT_EQ(chunks[1].size(), 41);
    EXPECT_EQ(chunks[2].size(), 23);
    QByteArray joined;
    for (const QByteArray &c : chunks) {
        EXPECT_EQ(c[0], '\0');
        joined += c.mid(1);
    }
    EXPECT_EQ(joined, framed);

    // Exactly 40 bytes must not leave an empty second packet behind; the 41st byte is the first to
    // need one.
    EXPECT_EQ(irPackets(tpDraventis, false, QByteArray(40, 'x')).size(), 1u);
    EXPECT_EQ(irPackets(tpDraventis, false, QByteArray(41, 'x')).size(), 2u);

    auto large = irPackets(tpSolvane, true, framed);
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0], QByteArray(1, '\0') + framed);
    // With the large-packet switch on, tpTessaron gets its frame without the 0x00 that tpSolvane
    // keeps in front.
    auto largeTess = irPackets(tpTessaron, true, framed);
    ASSERT_EQ(largeTess.size(), 1u);
    EXPECT_EQ(largeTess[0], framed);
    // An unframed type is never cut into chunks, even with the switch off: 100 bytes leave as one
    // packet without a prefix.
    auto bare = irPackets(tpQelLite, false, QByteArray(100, 'q'));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0], QByteArray(100, 'q'));
}

// What arrives in pieces, in bulk or broken.
TEST(QelDeframer, SplitsBulkAndBadFrames)
{
    struct Case {
        const char *name;
        TQelType type;
        // Each element is handed over in its own feed() call, so the borders between elements are
        // the read borders under test.
        std::vector<QByteArray> reads;
        std::vector<QByteArray> messages; // delivered, in order
        int bad;                          // frames dropped as bad
    };
    // Joining arrays keeps a marker apart from the text after it. In a single literal, \xe6AC
    // would take A and C as further hex digits.
    const QByteArray e6 = hex("e6"), e7 = hex("e7");
    // Bytes outside a frame and a half frame cut off by a new start vanish without a bad entry. A
    // frame counts as bad once its end arrives and its content fails: nothing inside, an escape
    // with no byte after it, fewer than two bytes for the sum, or a sum of 0x0084 where 'A' + 'B'
    // gives 0x0083. An escape whose partner comes in the next read must still decode, so that
    // state has to survive between feed() calls.
    const Case cases[] = {
        {"split across reads", tpSolvane, {e6 + "AC", "K" + e7}, {"ACK"}, 0},
        {"start and end alone", tpSolvane, {e6 + "ACK", e7}, {"ACK"}, 0},
        {"two frames in one read", tpSolvane, {e6 + "ONE" + e7 + e6 + "TWO" + e7}, {"ONE", "TWO"}, 0},
        {"end of one and start of next", tpSolvane, {e6 + "ONE", e7 + e6 + "TW", "O" + e7}, {"ONE", "TWO"}, 0},
        {"garbage before start", tpSolvane, {"zz" + e6 + "ACK" + e7}, {"ACK"}, 0},
        {"new start drops half frame", tpSolvane, {e6 + "OLD", e6 + "NEW" + e7}, {"NEW"}, 0},
        {"end without start", tpSolvane, {"ACK" + e7}, {}, 0},
        {"no end yet", tpSolvane, {e6 + "ACK"}, {}, 0},
        {"escape split from its byte", tpSolvane, {e6 + "A" + hex("e8"), hex("c7") + "B" + e7}, {hex("41e742")}, 0},
        {"escape at end of frame", tpSolvane, {e6 + "AB" + hex("e8") + e7}, {}, 1},
        {"empty frame", tpDraventis, {e6 + e7}, {}, 1},
        {"wrong sum", tpTessaron, {e6 + "AB" + hex("0084") + e7}, {}, 1},
        {"too short for a sum", tpTessaron, {e6 + "A" + e7}, {}, 1},
        {"good after bad", tpTessaron, {e6 + "AB" + hex("0084") + e7 + e6 + "AB" + hex("0083") + e7}, {"AB"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Deframer d(c.type);
        for (const QByteArray &r : c.reads)
            EXPECT_TRUE(d.feed(r));
        std::vector<QByteArray> got;
        int bad = 0;
        // Draining starts only after the last read, so finished frames must wait in the queue in
        // order.
        while (auto f = d.next()) {
            if (f->kind == Deframed::Message)
                got.push_back(f->message);
            else
                ++bad;
        }
        EXPECT_EQ(got, c.messages);
        EXPECT_EQ(bad, c.bad);
        EXPECT_FALSE(d.next()) << "nothing is delivered twice";
    }
}

TEST(QelDeframer, FramesAreBoundedAt1024Bytes)
{
    const QByteArray e6 = hex("e6"), e7 = hex("e7");
    {
        // a frame of exactly 1,024 bytes is taken
        Deframer d(tpSolvane);
        // The bound includes both markers: 1 + 1022 + 1 = 1024.
        EXPECT_TRUE(d.feed(e6 + QByteArray(1022, 'x') + e7));
        auto f = d.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->kind, Deframed::Message);
    }
    {
        // an endless frame is emptied once it passes the bound, and the next frame still comes
        Deframer d(tpSolvane);
        EXPECT_TRUE(d.feed(e6 + QByteArray(1000, 'x')));
        // The start marker and 1,000 bytes are already held, so this read brings the frame to
        // 1,101 bytes. feed() reports the loss by returning false.
        EXPECT_FALSE(d.feed(QByteArray(100, 'x')));
        EXPECT_EQ(d.pendingBytes(), 0);
        EXPECT_TRUE(d.feed(e6 + "ACK" + e7));
        std::vector<Deframed::Kind> kinds;
        while (auto f = d.next())
            kinds.push_back(f->kind);
        // The overflow keeps its place in the queue ahead of the later message, so a reader learns
        // of the loss in the right order.
        EXPECT_EQ(kinds, (std::vector<Deframed::Kind>{Deframed::Overflow, Deframed::Message}));
    }
    {
        // a complete but oversized frame in one read is dropped too
        Deframer d(tpSolvane);
        // One byte over the bound: 1 + 1023 + 1 = 1025. Having the end marker in the same read
        // does not save the frame.
        EXPECT_FALSE(d.feed(e6 + QByteArray(1023, 'x') + e7));
        auto f = d.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->kind, Deframed::Overflow);
    }
    {
        // a flood of tiny frames nobody takes stays bounded
        Deframer d(tpSolvane);
        // Each frame is only three bytes long, so the frame bound never applies here; it is the
        // number of waiting results that has to be limited.
        QByteArray flood;
        for (int i = 0; i < 1000; ++i)
            flood += e6 + "A" + e7;
        d.feed(flood);
        int n = 0;
        while (d.next())
            ++n;
        EXPECT_EQ(n, Deframer::MaxQueued);
    }
}
