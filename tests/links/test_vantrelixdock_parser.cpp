// Frame and text routines, and the control-stream parser on its own.
#include "DockControlParser.h"
#include "VXDockCommon.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TEST(VXDockCommon, PaddingAndEnvelope)
{
    // Each row gives the input, then what RemoveFrontPadding and StripFrameEnvelope leave of it.
    // Two or six 0xAA bytes go when 0x03 or 0x04 follows them; seven stay, and so does a single
    // one before 0x05. The envelope row is 03 02 00, then OK, then Send, and only OK comes out.
    // Its size is spelled out because a plain literal would end at the zero byte.
    const struct {
        QByteArray in, padded, stripped;
    } rows[] = {
        {QByteArray("\xAA\xAA\x03xy", 5), QByteArray("\x03xy"), QByteArray("\xAA\xAA\x03xy", 5)},
        {QByteArray(6, char(0xAA)) + "\x04", "\x04", QByteArray(6, char(0xAA)) + "\x04"},
        {QByteArray(7, char(0xAA)) + "\x04", QByteArray(7, char(0xAA)) + "\x04", QByteArray(7, char(0xAA)) + "\x04"},
        {QByteArray("\xAA\x05", 2), QByteArray("\xAA\x05", 2), QByteArray("\xAA\x05", 2)},
        {QByteArray("\x03\x02\x00" "OKSend", 9), QByteArray("\x03\x02\x00" "OKSend", 9), "OK"},
        {"xSend", "xSend", ""},
        {"Send", "Send", ""},
        {"", "", ""},
    };
    for (const auto &r : rows) {
        QByteArray a = r.in, b = r.in;
        RemoveFrontPadding(a);
        StripFrameEnvelope(b);
        EXPECT_EQ(a, r.padded) << r.in.toHex().toStdString();
        EXPECT_EQ(b, r.stripped) << r.in.toHex().toStdString();
    }
}

TEST(VXDockCommon, FrameTests)
{
    EXPECT_TRUE(IsDigiFrame("\x03"));
    EXPECT_TRUE(IsDigiFrame("\x04z"));
    EXPECT_FALSE(IsDigiFrame(""));
    EXPECT_FALSE(IsDigiFrame("A"));
    EXPECT_TRUE(EndsWithSend("Send"));
    EXPECT_FALSE(EndsWithSend("end"));
    // A frame is 3 bytes of header, the payload and the 4 bytes of Send. With a length of 2 that
    // is 3 + 2 + 4 = 9, the size given. The next check promises 3 payload bytes, which would need
    // 10.
    EXPECT_TRUE(IsCompleteDigiFrame(QByteArray("\x03\x02\x00" "OKSend", 9)));
    EXPECT_FALSE(IsCompleteDigiFrame(QByteArray("\x03\x03\x00" "OKSend", 9)));
    // Without a size the literal ends at its zero byte, so the routine sees just 0x03 and has to
    // cope with a header cut short.
    EXPECT_FALSE(IsCompleteDigiFrame("\x03\x00"));
    EXPECT_TRUE(IsCompleteDigiFrame(QByteArray("\x03\x00\x00" "Send", 7)));
}

TEST(VXDockCommon, TextDumpsAndSmallRoutines)
{
    EXPECT_EQ(BytesToDecimalText(QByteArray("A\x00\xFF", 3)), "(65)(0)(255)");
    EXPECT_EQ(BytesToDecimalText(""), "");
    EXPECT_EQ(BytesToCharText(QByteArray("aZ9 -\x01", 6)), "[a][Z][9]");
    // Positions count from 1: the last AB starts at index 4, which gives 5. That leaves 0 free to
    // mean not found, and an empty search text gets 0 too.
    EXPECT_EQ(LastPos("AB", "xABxAB"), 5);
    EXPECT_EQ(LastPos("Q", "xAB"), 0);
    EXPECT_EQ(LastPos("", "xAB"), 0);
    unsigned char bytes[] = {1, 2, 3, 4, 5};
    ReverseBytes(bytes, 4);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(bytes[4], 5);
    ReverseBytes(bytes, 0);
    ReverseBytes(nullptr, 3);
    EXPECT_EQ(BoolToText(true), "True");
    EXPECT_EQ(BoolToText(false), "False");
}

using Kind = TDockControlParser::ItemKind;

// One stream and what the parser must make of it. When expecting is false, reply is not used;
// buffered is the number of bytes still held after the last piece.
struct ParseCase {
    const char *name;
    bool expecting;
    TReplyLength reply;
    QList<QByteArray> pieces;
    // Items as "E1:args", "A:payload", "S" (stray ack), "N", "B" (bad reply), "D" (dropped).
    QStringList items;
    int buffered;
};

// Turns an item into short text so that whole lists can be compared at once. Event arguments are
// written in hex because they may hold unprintable bytes. Offset is left out and has a test of its
// own below.
QString Describe(const TDockControlParser::Item &item)
{
    switch (item.Kind) {
    case Kind::Event: return QStringLiteral("E") + QLatin1Char(item.Code) + ":" + QString::fromLatin1(item.Data.toHex());
    case Kind::Ack: return QStringLiteral("A:") + QString::fromLatin1(item.Data);
    case Kind::StrayAck: return QStringLiteral("S");
    case Kind::Nak: return QStringLiteral("N");
    case Kind::BadReply: return QStringLiteral("B");
    case Kind::Dropped: return QStringLiteral("D");
    }
    return {};
}

// In EventArgumentSpellsAck the count byte 3 after EVT8 claims the next three bytes, so the first
// ACK is an argument and the second is the reply, with no payload. The literal is split after \x03
// because A and C are hex digits and would join the escape. In DebugTextWaitsForItsBytes the count
// 0xFF calls for 255 bytes, so the 8 that came stay buffered. ShorterBlockNotTakenWhereTheBytesEnd
// waits because its last A may begin a new item or belong to the longer block.
const ParseCase kParseCases[] = {
    {"AckWithPayload", true, TReplyLength::Fixed(2), {"ACKok"}, {"A:ok"}, 0},
    {"EventThenAck", true, TReplyLength::Fixed(1), {"EVT1ACKI"}, {"E1:", "A:I"}, 0},
    {"AckThenEvent", true, TReplyLength::Fixed(1), {"ACKIEVT3\x05"}, {"A:I", "E3:05"}, 0},
    {"AliasSpellsEvent", true, TReplyLength::Fixed(8), {"ACKREVTECH!"}, {"A:REVTECH!"}, 0},
    {"PayloadSpellsAckAndNak", true, TReplyLength::Fixed(6), {"ACKACKNAK"}, {"A:ACKNAK"}, 0},
    {"EventArgumentSpellsAck", true, TReplyLength::Fixed(0), {"EVT8\x03" "ACKACK"}, {"E8:0341434b", "A:"}, 0},
    {"ReplySplit", true, TReplyLength::Fixed(4), {"AC", "Kab", "cd"}, {"A:abcd"}, 0},
    {"EventSplit", false, TReplyLength::Any(), {"EV", "T9\x01", "\x02"}, {"E9:0102"}, 0},
    {"Nak", true, TReplyLength::Fixed(8), {"NAK"}, {"N"}, 0},
    {"LongerReplyFails", true, TReplyLength::Fixed(1), {"ACK12345678"}, {"B"}, 0},
    {"ShortReplyWaits", true, TReplyLength::Fixed(8), {"ACK1234"}, {}, 7},

    {"OneOfTakesLongBlock", true, TReplyLength::OneOf({6, 3}), {"ACKabcdef"}, {"A:abcdef"}, 0},
    {"AnyTakesTheRest", true, TReplyLength::Any(), {"ACKdate EVT1"}, {"A:date EVT1"}, 0},
    {"AckWithNothingPending", false, TReplyLength::Any(), {"ACK12345678EVT1"}, {"S", "E1:"}, 0},
    {"AtLeastReadsTheFirstBytesAndSkipsTheTail", true, TReplyLength::AtLeast(1), {"ACKIdle\r\n", "\r\nEVT2"},
     {"A:I", "E2:"}, 0},
    {"AtLeastWaitsForItsBytes", true, TReplyLength::AtLeast(4), {"ACKab", "cd"}, {"A:abcd"}, 0},
    {"ShorterBlockNotTakenWhereTheBytesEnd", true, TReplyLength::OneOf({6, 3}), {"ACKabcA"}, {}, 7},
    {"ShorterBlockTakenBeforeAWholeItem", true, TReplyLength::OneOf({6, 3}), {"ACKabcEVT1"}, {"A:abc", "E1:"}, 0},
    {"ShorterBlockWaitsForMoreWithoutAMessageEnd", true, TReplyLength::OneOf({6, 3}), {"ACKabc"}, {}, 6},
    {"SecondAckIsStray", true, TReplyLength::Fixed(1), {"ACKIACKB"}, {"A:I", "S"}, 0},
    {"GarbageBeforeEventSkipped", false, TReplyLength::Any(), {"xyzEVT0"}, {"D", "E0:"}, 0},
    {"GarbageKeepsCutToken", false, TReplyLength::Any(), {"xyzEV"}, {"D"}, 2},
    {"UnknownEventHasNoArguments", false, TReplyLength::Any(), {"EVTZEVT2"}, {"EZ:", "E2:"}, 0},
    {"DebugTextWaitsForItsBytes", false, TReplyLength::Any(), {QByteArray("EVT8\xFF", 5) + "abc"}, {}, 8},
};

TEST(DockControlParser, TableOfStreams)
{
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(c.name);
        TDockControlParser parser;
        // Has to come before the bytes: an ACK that arrives with no reply expected is reported as
        // stray.
        if (c.expecting)
            parser.Expect(c.reply);
        QStringList items;
        for (const QByteArray &piece : c.pieces) {
            for (const auto &item : parser.Feed(piece))
                items << Describe(item);
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(parser.Buffered(), c.buffered);
    }
}

TEST(DockControlParser, TheEndOfAWholeMessageDecidesAShorterReply)
{
    struct Row {
        const char *name;
        TReplyLength reply;
        QByteArray bytes;
        TPacketEnd end;
        QStringList items;
    };
    // How the message ended decides what the same bytes mean. ACKabc fits the length 3, but 6 is
    // still possible: Closed rules that out and the reply is taken, Open does not and nothing
    // comes back. ACKabcdef needs no known end, since 6 is the longest length. ACKabcd has four
    // payload bytes, neither 3 nor 6, so it is a bad reply once closed.
    const Row rows[] = {
        {"short block ending a frame", TReplyLength::OneOf({6, 3}), "ACKabc", TPacketEnd::Closed, {"A:abc"}},
        {"short block ending an open transfer", TReplyLength::OneOf({6, 3}), "ACKabc", TPacketEnd::Open, {}},
        {"longest block at the end of a stream", TReplyLength::OneOf({6, 3}), "ACKabcdef", TPacketEnd::Unknown,
         {"A:abcdef"}},
        {"no length fits a whole message", TReplyLength::OneOf({6, 3}), "ACKabcd", TPacketEnd::Closed, {"B"}},
        {"reply shorter than its layout", TReplyLength::AtLeast(8), "ACK1234", TPacketEnd::Closed, {"B"}},
        {"any length waits for the transfer", TReplyLength::Any(), "ACKdate", TPacketEnd::Open, {}},
        {"any length at the end of a frame", TReplyLength::Any(), "ACKdate", TPacketEnd::Closed, {"A:date"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TDockControlParser parser;
        parser.Expect(row.reply);
        QStringList items;
        for (const auto &item : parser.Feed(row.bytes, row.end))
            items << Describe(item);
        EXPECT_EQ(items, row.items);
    }
}

TEST(DockControlParser, SettleTakesAReplyThatEndsWhereOneOfItsLengthsEnds)
{
    TDockControlParser parser;
    parser.Expect(TReplyLength::OneOf({6, 3}));
    // Nothing is known about the message end here, and three more bytes could still make a block
    // of six, so abc is held until Settle is called.
    EXPECT_TRUE(parser.Feed("ACKabc").empty());
    const auto item = parser.Settle();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Data, "abc");
    EXPECT_FALSE(parser.Expecting());
    // a reply cut where none of its lengths ends is not settled
    parser.Expect(TReplyLength::OneOf({6, 3}));
    EXPECT_TRUE(parser.Feed("ACKabcd").empty());
    EXPECT_FALSE(parser.Settle().has_value());
}

TEST(DockControlParser, ItemOffsetsPointIntoTheFedBytes)
{
    TDockControlParser parser;
    parser.Expect(TReplyLength::Fixed(4));
    parser.Feed("EVT1AC");
    const auto items = parser.Feed("Kwxyz");
    ASSERT_EQ(items.size(), 1u);
    // Offset counts from the start of the latest piece: K is at 0 and the payload begins at 1,
    // though the ACK itself began in the piece before.
    EXPECT_EQ(items[0].Offset, 1);
    EXPECT_EQ(items[0].Data, "wxyz");
}

TEST(DockControlParser, IdleDropsAReplyCutOffInTheMiddle)
{
    TDockControlParser parser;
    parser.Expect(TReplyLength::Fixed(8));
    EXPECT_TRUE(parser.Feed("ACK1234").empty());
    // Four of the eight payload bytes came. Idle has to let go of all seven waiting bytes, or the
    // next command's reply would be read behind them.
    parser.Idle();
    EXPECT_EQ(parser.Buffered(), 0);
    parser.Expect(TReplyLength::Fixed(1));
    auto items = parser.Feed("ACKI");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Kind, Kind::Ack);
    // An event cut off when the command ends is still completed by the next bytes.
    parser.Expect(TReplyLength::Fixed(1));
    EXPECT_TRUE(parser.Feed("EVT").empty());
    parser.Idle();
    items = parser.Feed("0");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Kind, Kind::Event);
}

TEST(DockControlParser, WaitingBytesAreBounded)
{
    TDockControlParser parser;
    parser.Expect(TReplyLength::Any());
    // A reply of any length never waits; an event cut off never holds more than its own size.
    for (int k = 0; k < 100; ++k)
        parser.Feed(QByteArray("EVT8\xFF", 5) + QByteArray(100, 'q'));
    EXPECT_LE(parser.Buffered(), TDockControlParser::MaxBuffered);
}

TEST(DockControlParser, ADroppedItemsNoteSaysWhatWasDroppedAndHowMuch)
{
    struct Row {
        bool expecting;
        TReplyLength reply;
        QByteArray bytes;
        TPacketEnd end;
        QString note;
    };
    // Stray bytes and unfinished items are counted whole, so ACK12345678 is 11 bytes and the last
    // row is MaxBuffered plus the 3 of ACK. A reply dropped for its length counts its payload
    // alone, so the same text gives 8.
    const Row rows[] = {
        {false, {}, "xyzEVT1", TPacketEnd::Unknown, "unexpected control bytes dropped (3 bytes)"},
        {false, {}, "ACK12345678EVT1", TPacketEnd::Unknown, "reply with no command pending dropped (11 bytes)"},
        {true, TReplyLength::Fixed(1), "ACK12345678", TPacketEnd::Unknown, "reply of wrong length dropped (8 payload bytes)"},
        {true, TReplyLength::AtLeast(8), "ACK1234", TPacketEnd::Closed, "reply too short dropped (4 payload bytes)"},
        {true, TReplyLength::Fixed(8000), "ACK" + QByteArray(TDockControlParser::MaxBuffered, 'q'), TPacketEnd::Unknown,
         QStringLiteral("incomplete control item too long, dropped (%1 bytes)").arg(TDockControlParser::MaxBuffered + 3)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.note.toStdString());
        TDockControlParser parser;
        if (row.expecting)
            parser.Expect(row.reply);
        const auto items = parser.Feed(row.bytes, row.end);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().Note(), row.note);
        // Where the bytes end in EVT1, that event must still get through behind the dropped item;
        // in the other rows the last item must not be an event.
        EXPECT_EQ(items.back().Kind == Kind::Event, row.bytes.endsWith("EVT1"));
    }
}

// A dock that floods its link costs what reading the bytes costs: the search for the next item
// looks at each byte about once, however many items the bytes hold.
TEST(DockControlParser, ReadingAFloodLooksAtEachByteAboutOnce)
{
    struct Row {
        const char *name;
        QByteArray unit; // repeated to the flood's length (empty: random bytes)
        int itemsPerUnit; // items each unit gives (-1: not counted)
    };
    const Row rows[] = {
        {"random bytes", {}, -1},
        {"replies with no command out", "ACK", 1},
        {"a garbage byte before each unknown event", "xEVTZ", 2},
        {"stray replies between refusals", "ACKxNAK", 2},
    };
    constexpr qsizetype kPiece = 64 * 1024;
    constexpr qsizetype kFlood = 4 * kPiece;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray flood(kFlood, Qt::Uninitialized);
        std::mt19937 random(49);
        // An empty unit has to be picked out first, since a remainder by its size of 0 is
        // undefined. The index runs on across pieces, so a token may be cut where one piece ends.
        for (qsizetype k = 0; k < kFlood; ++k)
            flood[k] = row.unit.isEmpty() ? char(random()) : row.unit[k % row.unit.size()];
        TDockControlParser parser;
        qint64 items = 0;
        for (qsizetype at = 0; at < kFlood; at += kPiece)
            items += qint64(parser.Feed(flood.mid(at, kPiece)).size());
        // The flood is 262144 bytes, so up to 524288 may be looked at. Searching to the end again
        // for each of some 87000 ACK items would go far past that.
        EXPECT_LE(parser.ScannedBytes(), 2 * kFlood);
        EXPECT_LE(parser.Buffered(), TDockControlParser::MaxBuffered);
        // Also keeps the random row, whose unit is empty, away from the division below. For ACK
        // the count is 262144 / 3 = 87381 items, and the slack of 8 is two for each of the four
        // pieces.
        if (row.itemsPerUnit >= 0) {
            // a unit cut at a piece's end may give one item more or less
            EXPECT_NEAR(double(items), double(kFlood / row.unit.size() * row.itemsPerUnit), 2.0 * 4);
        }
    }
}

} // namespace
