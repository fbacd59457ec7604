/*
 * Exercises the instrument simulator at four depths: whole requests handed to respond() or
 * receive(), a raw byte stream that has to be cut into requests, the escape framing on its own,
 * and a framed exchange over a pseudo-terminal. respond() returns the reply directly, while
 * receive() and receiveStream() deliver it through OnReply, where injected faults can drop, alter
 * or delay it. Tests set up state through the simulator's public members and read results from the
 * same members. A request the simulator refuses is answered NAK and leaves an entry in
 * protocolErrors(), so an empty list at the end of a test proves that its requests were well
 * formed.
 */
#include "Clock.h"
#include "InstrumentFraming.h"
#include "InstrumentPtyCarrier.h"
#include "InstrumentSimulator.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Sim = InstrumentSimulator;

// Builds binary data from integers, so zero bytes and values above 0x7F can be listed plainly.
// Each value is narrowed to its low eight bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b += char(v);
    return b;
}

// The identity values have distinct bytes, so a swapped byte order shows: serial 0x01020304 must
// appear as 4, 3, 2, 1 and PIN 0x1234 as 0x34, 0x12.
Sim::Config solvane921()
{
    Sim::Config c;
    c.typeCode = 9;
    c.firmware = "9.21";
    c.variant = 'A';
    c.serial = 0x01020304;
    c.pin = 0x1234;
    return c;
}

// The classic counterpart: firmware 6.5 has neither the variant request nor the loader areas,
// which the strictness test relies on.
Sim::Config solmark65()
{
    Sim::Config c;
    c.typeCode = 10;
    c.firmware = "6.5";
    c.secondsSincePowerOn = 3600;
    return c;
}

} // namespace

TEST(InstrumentSimulator, AnswersTheHandshakeAndSettingsRequests)
{
    Sim sim(solvane921());
    // Multi-byte values do not share one byte order: the gas reading 0x0102 comes back high byte
    // first, while 70000 (0x00011170) comes back as 0x70, 0x11, 0x01, 0x00.
    sim.gasReading = 0x0102;
    sim.timeInAlarm = 70000;
    sim.setClock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    struct Case {
        QByteArray request;
        QByteArray reply; // exact, or a prefix when prefixOnly
        int size;         // expected reply size, -1 to skip
    };
    // The RTC entry gives second, minute, hour, day and month, and leaves the last two of its
    // seven data bytes unchecked.
    const Case cases[] = {
        {"ENQ", "ACK", 3},
        {"WHO", "ACK9", 4},
        {"RSC", bytes({'A', 'C', 'K', 0x10, 0x0E, 0, 0}), 7},
        {"VFL", "ACK9.21", 7},
        {"FLV", "ACKA", 4},
        {"RAE\x01", "ACK", 67},
        {"RAE\x02", "ACK", 67},
        {"RAE\x07", bytes({'A', 'C', 'K', 0x70, 0x11, 0x01, 0x00}), 7},
        {"RAE\x08", "ACK", 11},
        {"GGR", bytes({'A', 'C', 'K', 'R', 0x01, 0x02}), 6},
        {"RAC\x01", "ACKS", 6},
        {"RAC\x02", "ACKB", 6},
        {"RAC\x04", "ACKT", 6},
        {"RTC", bytes({'A', 'C', 'K', 9, 7, 14, 5, 3}), 10},
        {"CKE", bytes({'A', 'C', 'K', 0}), 4},
        {"CKD", bytes({'A', 'C', 'K', 0}), 4},
        {"STB", "ACKBYE", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Sim::printable(c.request).toStdString());
        const QByteArray reply = sim.respond(c.request);
        // The prefix and the size work together: a reply as long as its expected text must match
        // it exactly, while "ACK" with size 67 only proves that 64 data bytes followed.
        EXPECT_TRUE(reply.startsWith(c.reply)) << Sim::printable(reply).toStdString();
        if (c.size >= 0) {
            EXPECT_EQ(reply.size(), c.size);
        }
        // STB puts the unit in standby, where requests such as RTC are refused until ENQ wakes it.
        // Clearing the flag keeps the identity read after the loop answerable.
        sim.standby = false;
    }
    EXPECT_TRUE(sim.protocolErrors().isEmpty()) << sim.protocolErrors().join("; ").toStdString();

    // The unit image carries the identity, little-endian.
    const QByteArray unit = sim.respond("RAE\x01").mid(3);
    EXPECT_EQ(unit[0], 9);
    // Firmware "9.21" is stored as the number 921 (0x0399), so the bytes are 0x99 then 0x03. The
    // quint8 casts stop 0x99 from being sign-extended where char is signed.
    EXPECT_EQ(quint8(unit[2]) | (quint8(unit[3]) << 8), 921);
    EXPECT_EQ(unit.mid(22, 4), bytes({4, 3, 2, 1}));
    EXPECT_EQ(unit.mid(58, 2), bytes({0x34, 0x12}));
}

TEST(InstrumentSimulator, IsStrictAboutWhatItReceives)
{
    Sim sim(solmark65());
    // Argument lengths must match exactly: area 1 takes 64 bytes and area 8 takes 8, so 63 and 9
    // are both refused rather than padded or cut.
    const QByteArray bad[] = {
        "XYZ",                                   // unknown request
        "ENQ!",                                  // arguments where none belong
        "RAE",                                   // area missing
        "RAE\x03",                               // no such area to read
        "WAE\x01" + QByteArray(63, '\0'),        // one byte short
        "WAE\x08" + QByteArray(9, '\0'),         // one byte long
        "WAE\x03" + QByteArray(128, '\0'),       // loader chunk to a classic instrument
        "STC" + bytes({0, 0, 0, 31, 2, 0, 24}), // 31 February
        "RAC\x03",                               // unknown counts source
        "FLV",                                   // firmware 6.5 has no variant request
        "DED\x00\x03",                           // events are numbered from 1
        "WEP\x00\x00" + QByteArray(10, '\0'),   // page of the wrong size
    };
    for (const QByteArray &request : bad) {
        SCOPED_TRACE(Sim::printable(request).toStdString());
        EXPECT_EQ(sim.respond(request), "NAK");
    }
    // One refusal makes exactly one error entry, so a request logged twice or not at all breaks
    // the count.
    EXPECT_EQ(sim.protocolErrors().size(), int(std::size(bad)));
    // A refused write changes nothing.
    EXPECT_EQ(sim.unitEE.size(), 64);
    // The refused writes carried 63 and 9 bytes, so storing either one would show here as a
    // changed size.
    EXPECT_EQ(sim.alarmParms.size(), 8);
}

TEST(InstrumentSimulator, WritesChangeOnlyTheArea)
{
    Sim sim(solvane921());
    // Starts from the unit's own image and alters a single byte, so the write keeps the identity
    // and PIN fields valid and the stored copy can be compared whole.
    QByteArray unit = sim.respond("RAE\x01").mid(3);
    unit[44] = char(20);
    EXPECT_EQ(sim.respond("WAE\x01" + unit), "ACK");
    EXPECT_EQ(sim.unitEE, unit);
    // Logs never show the access PIN.
    const QString logged = Sim::printableRequest("WAE\x01" + unit);
    EXPECT_TRUE(logged.contains("****"));
    EXPECT_FALSE(logged.contains("4<12>")); // the PIN 0x1234, low byte first
    const QByteArray parms = bytes({243, 0, 5, 0, 30, 0, 60, 0});
    EXPECT_EQ(sim.respond("WAE\x08" + parms), "ACK");
    EXPECT_EQ(sim.alarmParms, parms);
    EXPECT_EQ(sim.respond("STC" + bytes({9, 7, 14, 5, 3, 0, 24})), "ACK");
    // The simulated clock keeps running after it is set, hence a tolerance of two seconds instead
    // of equality. The final 24 sent with STC is read as the year 2024.
    EXPECT_LE(std::abs(sim.clock().secsTo(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))), 2);
    EXPECT_TRUE(sim.protocolErrors().isEmpty());
}

TEST(InstrumentSimulator, EventsSessionsAndRecords)
{
    struct Case {
        const char *firmware;
        int type;
        int eventSize;
    };
    // The event size depends on both type and firmware: type 9 has 12 bytes at 9.21 and 10.1 but
    // 10 bytes at 9.19, and type 10 has 10 bytes even at 9.21. Version 10.1 also catches a
    // comparison made as text, which would sort it below 9.19.
    for (const Case &c : {Case{"9.21", 9, 12}, Case{"9.19", 9, 10}, Case{"10.1", 9, 12}, Case{"9.21", 10, 10}}) {
        SCOPED_TRACE(c.firmware);
        Sim::Config config = solvane921();
        config.firmware = c.firmware;
        config.typeCode = c.type;
        Sim sim(config);
        EXPECT_EQ(sim.eventSize(), c.eventSize);
        for (int i = 0; i < 7; ++i)
            sim.events.push_back(sim.makeEvent(Sim::packTime(QDateTime(QDate(2026, 1, 1 + i), QTime(8, 0))), 50 + i,
                                               20, 60, 3));
        EXPECT_EQ(sim.respond("CKE"), bytes({'A', 'C', 'K', 7}));
        // DED takes the first event number and the count wanted. The reply is ACK, those two bytes
        // and the events, so three events of 12 bytes make 5 + 36 = 41 bytes.
        const QByteArray first = sim.respond("DED\x01\x03");
        EXPECT_EQ(first.size(), 5 + 3 * c.eventSize);
        EXPECT_EQ(first.mid(3, 2), bytes({1, 3}));
        // Only event 7 is left from number 7 on, so the echoed count drops from 3 to 1. Starting
        // at 8 finds nothing, and that is reported as text after ACK, not as NAK.
        EXPECT_EQ(sim.respond("DED\x07\x03").mid(3, 2), bytes({7, 1}));
        EXPECT_EQ(sim.respond("DED\x08\x03"), "ACKDataNotFound");
        EXPECT_EQ(sim.respond("CLE"), "ACK");
        EXPECT_EQ(sim.respond("CKE"), bytes({'A', 'C', 'K', 0}));
    }

    Sim sim(solvane921());
    sim.sessions.push_back(Sim::makeSession(1, 3, 1000, 30));
    sim.sessions.push_back(Sim::makeSession(2, 6, 2000, 60));
    EXPECT_EQ(sim.respond("CKD"), bytes({'A', 'C', 'K', 2}));
    // A session header is 64 bytes after ACK. Session 2 was made with 6 records, a number that
    // differs from its session number so the two fields cannot be confused.
    const QByteArray header = sim.respond("RSS\x02");
    ASSERT_EQ(header.size(), 67);
    EXPECT_EQ(header[3 + 4], 6); // record count
    EXPECT_EQ(sim.respond("RSS\x03"), "ACKInvalid Session Number");
    // Records from 5: the echo is low byte first, then the count, then 8 bytes per record.
    const QByteArray records = sim.respond(bytes({'D', 'S', 'D', 2, 0, 5, 4}));
    // Four records are asked for from number 5 of a session of six, so only 5 and 6 come back and
    // the reply is 22 bytes long.
    ASSERT_EQ(records.size(), 3 + 3 + 2 * 8);
    EXPECT_EQ(records.mid(3, 3), bytes({5, 0, 2}));
    EXPECT_EQ(records[6], 2); // the record's session number
    EXPECT_EQ(sim.respond(bytes({'D', 'S', 'D', 2, 0, 7, 4})), "ACKDataNotFound");
    EXPECT_EQ(sim.respond(bytes({'D', 'S', 'D', 9, 0, 1, 4})), "ACKInvalid Session Number");
    EXPECT_EQ(sim.respond("CLD"), "ACK");
    EXPECT_EQ(sim.respond("CKD"), bytes({'A', 'C', 'K', 0}));

    // Without the datalogger option CKD answers with a text even though a session is present, so
    // the option decides and not the stored data.
    Sim::Config blackbox = solvane921();
    blackbox.datalogger = false;
    Sim box(blackbox);
    box.sessions.push_back(Sim::makeSession(1, 1, 0, 1));
    EXPECT_EQ(box.respond("CKD"), QByteArray("ACKNot a Datalogger\x01"));
    // Asking for a missing session or record is a valid request with a negative answer, so it must
    // not count as a protocol error.
    EXPECT_TRUE(sim.protocolErrors().isEmpty());
}

TEST(InstrumentSimulator, ReceivesAFlashImage)
{
    for (const char *firmware : {"6.5", "9.21"}) {
        SCOPED_TRACE(firmware);
        Sim::Config config = solvane921();
        config.firmware = firmware;
        Sim sim(config);
        const bool ng = sim.isNewGeneration();
        // Each firmware generation has its own page count and page size. A page on the wire is the
        // data plus a two-byte sum, giving 64 or 128 bytes.
        const int pages = ng ? 391 : 521;
        const int dataSize = ng ? 126 : 62;
        EXPECT_EQ(sim.respond("PFM"), "NAK"); // nothing received yet
        EXPECT_TRUE(sim.receivedImage().isEmpty());
        for (int p = 0; p < pages; ++p) {
            QByteArray page(dataSize, char(p & 0xFF));
            // The sum adds the bytes as unsigned values and is sent high byte first. For page 3 of
            // the new generation it is 126 * 3 = 378 (0x017A), sent as 0x01, 0x7A.
            int sum = 0;
            for (char ch : page)
                sum += quint8(ch);
            page += char((sum >> 8) & 0xFF);
            page += char(sum & 0xFF);
            const QByteArray reply = sim.respond("WEP" + bytes({p >> 8, p & 0xFF}) + page);
            ASSERT_EQ(reply, "ACK" + bytes({p >> 8, p & 0xFF}));
        }
        // The trailing two bytes claim a sum of 0x0101 = 257, while the data of ones adds up to
        // only 126 or 62, so the page must be refused.
        QByteArray badSum(dataSize + 2, '\x01');
        EXPECT_EQ(sim.respond("WEP" + bytes({0, 3}) + badSum), "NAK");
        // The new generation also needs its loader, sent as four chunks of 128 bytes to areas 3 to
        // 6, before PFM is accepted. The classic one programs from the pages alone.
        if (ng) {
            EXPECT_EQ(sim.respond("PFM"), "NAK"); // the loader is missing
            for (int area = 3; area <= 6; ++area)
                EXPECT_EQ(sim.respond("WAE" + bytes({area}) + QByteArray(128, char(area))), "ACK");
        }
        const QByteArray image = sim.receivedImage();
        // The image is shorter than the pages together: 391 * 126 is 49266 and 521 * 62 is 32302,
        // so the full payload is not returned.
        ASSERT_EQ(image.size(), ng ? 49154 : 32258);
        EXPECT_EQ(image[0], '\0');
        EXPECT_EQ(image[dataSize], '\1'); // the second page's first byte
        EXPECT_EQ(sim.respond("PFM"), "ACKBYE");
        EXPECT_TRUE(sim.flashProgrammed);
        // Both generations log the early PFM and the bad sum. The new one adds the PFM sent before
        // the loader, which makes three.
        EXPECT_EQ(sim.protocolErrors().size(), ng ? 3 : 2);
    }
}

TEST(InstrumentSimulator, MisbehavesOnRequest)
{
    ScopedClockScale fast(0.01);
    Sim sim(solvane921());
    sim.events.push_back(sim.makeEvent(0, 1, 1, 1, 1));
    QList<QByteArray> replies;
    sim.OnReply = [&](const QByteArray &r) { replies.append(r); };

    // Faults are queued per request name and used up one at a time, once unless a count is given.
    // The second ENQ is therefore answered normally, and WHO stays silent twice before it answers.
    sim.misbehave("ENQ", Sim::Fault::Nak);
    sim.misbehave("WHO", Sim::Fault::Silence, 2);
    sim.misbehave("RAE", Sim::Fault::Short);
    sim.misbehave("DED", Sim::Fault::WrongEcho);
    sim.misbehave("VFL", Sim::Fault::Garbage);
    sim.receive("ENQ");
    sim.receive("ENQ");
    sim.receive("WHO");
    sim.receive("WHO");
    sim.receive("WHO");
    sim.receive("RAE\x08");
    sim.receive("DED\x01\x03");
    sim.receive("VFL");
    // Eight requests go in and the two silent ones leave no entry, so six replies remain and the
    // indexes below skip the silences.
    ASSERT_EQ(replies.size(), 6);
    EXPECT_EQ(replies[0], "NAK");
    EXPECT_EQ(replies[1], "ACK");
    EXPECT_EQ(replies[2], "ACK9");
    EXPECT_EQ(replies[3].size(), 5); // half of "ACK" + 8 bytes
    // The request named event 1 and the faulty echo says 2, so a client has to compare the echo
    // with what it asked for.
    EXPECT_EQ(replies[4].mid(3, 1), bytes({2}));
    EXPECT_FALSE(replies[5].contains("ACK"));

    replies.clear();
    sim.misbehave("GGR", Sim::Fault::Delay, 1, 2000);
    sim.receive("GGR");
    // A delayed reply must not arrive inside receive(). It comes later, while waitUntil runs.
    EXPECT_TRUE(replies.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return replies.size() == 1; }, 3000));
    EXPECT_TRUE(replies[0].startsWith("ACKR"));

    bool bye = false;
    sim.OnGoodbye = [&] { bye = true; };
    sim.receive("STB");
    EXPECT_TRUE(bye);
    EXPECT_EQ(sim.respond("RTC"), "NAK"); // asleep until woken by "ENQ"
    EXPECT_EQ(sim.respond("ENQ"), "ACK");
}

TEST(InstrumentSimulator, CutsRequestsFromAByteStream)
{
    Sim sim(solvane921());
    QList<QByteArray> replies;
    sim.OnReply = [&](const QByteArray &r) { replies.append(r); };
    // Writing back the unit's own image leaves its state unchanged, so the same stream can be
    // replayed for each piece size.
    const QByteArray write = "WAE\x01" + sim.unitEE;
    // Nothing separates the requests, so the simulator must know each length from the name and
    // area: 3 + 68 + 4 + 7 + 3 = 85 bytes here.
    const QByteArray stream = "ENQ" + write + "RAE\x08" + "DSD" + bytes({1, 0, 1, 4}) + "GGR";
    // Any split: pieces of one byte, of the USB packet size, and all at once.
    for (int piece : {1, 5, 64, int(stream.size())}) {
        SCOPED_TRACE(piece);
        replies.clear();
        sim.clearLog();
        for (int at = 0; at < stream.size(); at += piece)
            sim.receiveStream(stream.mid(at, piece));
        ASSERT_EQ(sim.requests().size(), 5);
        EXPECT_EQ(sim.requests()[1], write);
        EXPECT_EQ(replies.size(), 5);
        EXPECT_EQ(sim.pendingStreamBytes(), 0);
    }
    EXPECT_TRUE(sim.protocolErrors().isEmpty());
    // "RA" could still become a known request, so it is held. Once "RAQ" is seen no request fits,
    // and all five bytes are dropped as one error.
    sim.receiveStream("RA");
    EXPECT_EQ(sim.pendingStreamBytes(), 2);
    sim.receiveStream("Q!!");
    EXPECT_EQ(sim.pendingStreamBytes(), 0);
    EXPECT_EQ(sim.protocolErrors().size(), 1); // an unknown request takes what there is
}

TEST(InstrumentFraming, FramesAndReadsStrictly)
{
    const QByteArray message = bytes({0x41, 0xE7, 0x42, 0xE6, 0xE8});
    const QByteArray framed = InstrumentFrameReader::frame(message);
    // 0xE6 opens a frame, 0xE7 closes it and 0xE8 escapes. An escaped byte is sent XOR 0x20, so
    // 0xE7 in the data becomes 0xE8, 0xC7.
    EXPECT_EQ(framed, bytes({0xE6, 0x41, 0xE8, 0xC7, 0x42, 0xE8, 0xC6, 0xE8, 0xC8, 0xE7}));

    InstrumentFrameReader reader;
    EXPECT_TRUE(reader.feed(framed.left(4)).isEmpty());
    const QList<QByteArray> got = reader.feed(framed.mid(4) + InstrumentFrameReader::frame("ENQ"));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], message);
    EXPECT_EQ(got[1], "ENQ");
    EXPECT_TRUE(reader.errors().isEmpty());

    InstrumentFrameReader strict;
    strict.feed(bytes({0x00, 0xE6, 0x41, 0xE6, 0x42, 0xE7, 0xE6, 0xE7, 0xE6, 0xE8, 0x41, 0xE7}));
    EXPECT_EQ(strict.errors().size(), 4); // stray byte, abandoned frame, empty frame, needless escape

    InstrumentFrameReader bounded;
    // A frame that never ends must be given up before 5000 bytes and leave the reader idle, or
    // lost end bytes would let it collect data without limit.
    bounded.feed(QByteArray(1, char(0xE6)) + QByteArray(5000, 'x'));
    EXPECT_FALSE(bounded.errors().isEmpty());
    EXPECT_TRUE(bounded.idle());

    // 98 bytes and two frame marks make 100. Small packets carry 40 of them behind a leading zero
    // byte, so the sizes are 41, 41 and 21.
    const QByteArray hundred = InstrumentFrameReader::frame(QByteArray(98, 'a'));
    const QList<QByteArray> small = instrumentIrPackets(hundred, false);
    ASSERT_EQ(small.size(), 3);
    EXPECT_EQ(small[0].size(), 41);
    EXPECT_EQ(small[2].size(), 1 + 20);
    for (const QByteArray &p : small)
        EXPECT_EQ(p[0], '\0');
    EXPECT_EQ(instrumentIrPackets(hundred, true).size(), 1);
}

TEST(InstrumentPty, AnswersFramedRequestsOnThePty)
{
    Sim sim(solvane921());
    InstrumentPtyCarrier carrier(&sim);
    ASSERT_TRUE(carrier.open());
    // Non-blocking mode matters because the carrier is served from this same thread: a read that
    // blocked would stop the reply it waits for. O_NOCTTY keeps the pty from becoming the test's
    // controlling terminal.
    const int fd = ::open(carrier.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    // Raw mode turns off echo, line buffering and character translation, which would otherwise
    // hold back or change the binary frame bytes.
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);

    // A request split across two writes is one request; the reply comes back framed.
    const QByteArray request = InstrumentFrameReader::frame("RAE\x08");
    ASSERT_EQ(::write(fd, request.constData(), 3), 3);
    QByteArray received;
    // This wait is meant to run out. It gives the carrier time to read the first three of six
    // bytes and shows that it does not act on half a frame.
    waitUntil([&] { return !sim.requests().isEmpty(); }, 200);
    EXPECT_TRUE(sim.requests().isEmpty());
    ASSERT_EQ(::write(fd, request.constData() + 3, size_t(request.size() - 3)), request.size() - 3);
    InstrumentFrameReader reader;
    QList<QByteArray> replies;
    ASSERT_TRUE(waitUntil([&] {
        char buf[512];
        // With no data yet the read returns -1, and the condition is simply tried again until a
        // whole frame has been collected.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            replies += reader.feed(QByteArray(buf, int(n)));
        return !replies.isEmpty();
    }));
    EXPECT_EQ(replies[0], "ACK" + sim.alarmParms);
    EXPECT_EQ(sim.requests().size(), 1);
    EXPECT_TRUE(carrier.reader().errors().isEmpty());
    ::close(fd);
}
