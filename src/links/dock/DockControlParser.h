#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// Payload lengths that the reply to one dock command may have: exactly one of Lengths, at least
// Minimum bytes (what follows them up to the next item is ignored), or any length (the rest of the
// packet is the payload).
struct TReplyLength {
    QList<int> Lengths;
    int Minimum = -1;

    static TReplyLength Fixed(int length) { return TReplyLength{{length}, -1}; }
    static TReplyLength OneOf(std::initializer_list<int> lengths) { return TReplyLength{QList<int>(lengths), -1}; }
    static TReplyLength AtLeast(int length) { return TReplyLength{{}, length}; }
    static TReplyLength Any() { return TReplyLength{}; }
    bool IsAny() const { return Lengths.isEmpty() && Minimum < 0; }
    bool IsAtLeast() const { return Minimum >= 0; }
    int Maximum() const;
};

// What the transport tells about the end of the bytes handed to the parser.
enum class TPacketEnd {
    Unknown, // a byte stream (WIZNET): more of the same reply may follow at any time
    Open,    // the transfer goes on (a full USB packet came last)
    Closed,  // the bytes end a whole message (a DIGI frame, a short USB packet)
};

// Reads the dock's control stream in order: "EVT" + code + arguments of the code's length,
// "ACK" + a payload of the expected length, "NAK". Bytes inside an event's arguments or a reply's
// payload are data, whatever they spell. An item cut off at the end of the received bytes is kept
// until the rest arrives; a reply is never taken shorter than it may be only because the bytes
// received so far end there, unless the transport says that they end a whole message.
class TDockControlParser {
public:
    // Argument bytes of event Code given the bytes after the code; -1 while they are incomplete.
    using ArgLengthFunction = int (*)(char code, const char *args, qsizetype available);

    explicit TDockControlParser(ArgLengthFunction argLength = &EventArgLength) : m_argLength(argLength) {}

    enum class ItemKind {
        Event,    // Code, Data = arguments
        Ack,      // Data = payload of the expected reply
        StrayAck, // "ACK" while no reply is expected; Data = the bytes up to the next item (dropped)
        Nak,
        BadReply, // an "ACK" whose payload has none of the expected lengths; the bytes are dropped
        Dropped,  // bytes that form no item (Note gives their count; Data is empty)
    };
    struct Item {
        ItemKind Kind = ItemKind::Dropped;
        char Code = 0;
        QByteArray Data;
        // Start of Data relative to the bytes passed to this Feed call (negative when it began in
        // an earlier call).
        qsizetype Offset = 0;
        // What a dropped item's note says (%1: Count); the text is made only for a reader.
        const char *Why = nullptr;
        qsizetype Count = 0;
        QString Note() const { return Why ? QString::fromLatin1(Why).arg(Count) : QString(); }
    };

    // More bytes than this waiting for the rest of an item are dropped.
    static constexpr int MaxBuffered = 4096;

    // A command is out: the next "ACK" carries a payload of one of these lengths.
    void Expect(const TReplyLength &reply);
    // No command is out; drops a reply cut off in the middle (an event cut off is kept).
    void Idle();
    bool Expecting() const { return m_expecting; }
    void Reset() { m_buffer.clear(); }
    int Buffered() const { return int(m_buffer.size()); }
    // Bytes looked at so far while searching for the start of the next item: the work of reading a
    // stream, proportional to the bytes fed whatever they hold.
    qint64 ScannedBytes() const { return m_scanned; }

    std::vector<Item> Feed(const QByteArray &data, TPacketEnd end = TPacketEnd::Unknown);
    // The reply's time is up: a reply cut off where one of its lengths ends is taken as it stands.
    std::optional<Item> Settle();
    // The expected reply has begun to arrive.
    bool ReplyStarted() const { return m_expecting && m_buffer.startsWith("ACK"); }

    // The single-gas dock's events.
    static int EventArgLength(char code, const char *args, qsizetype available);

private:
    ArgLengthFunction m_argLength;
    QByteArray m_buffer;
    bool m_expecting = false;
    // Bytes after a reply of a minimum length are skipped until the next item.
    bool m_inTail = false;
    TReplyLength m_reply;
    qint64 m_scanned = 0;
};
