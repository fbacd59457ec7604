#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

// Payload lengths that the reply to one dock command may have; empty means any length (the rest
// of the packet is the payload).
struct TReplyLength {
    QList<int> Lengths;

    static TReplyLength Fixed(int length) { return TReplyLength{{length}}; }
    static TReplyLength OneOf(std::initializer_list<int> lengths) { return TReplyLength{QList<int>(lengths)}; }
    static TReplyLength Any() { return TReplyLength{}; }
    bool IsAny() const { return Lengths.isEmpty(); }
    int Maximum() const;
};

// Reads the dock's control stream in order: "EVT" + code + arguments of the code's length,
// "ACK" + a payload of the expected length, "NAK". Bytes inside an event's arguments or a reply's
// payload are data, whatever they spell. An item cut off at the end of the received bytes is kept
// until the rest arrives.
class TDockControlParser {
public:
    enum class ItemKind {
        Event,    // Code, Data = arguments
        Ack,      // Data = payload of the expected reply
        StrayAck, // "ACK" while no reply is expected; Data = the rest of the bytes (dropped)
        Nak,
        BadReply, // an "ACK" whose payload has none of the expected lengths; the bytes are dropped
        Dropped,  // bytes that form no item
    };
    struct Item {
        ItemKind Kind = ItemKind::Dropped;
        char Code = 0;
        QByteArray Data;
        // Start of Data relative to the bytes passed to this Feed call (negative when it began in
        // an earlier call).
        qsizetype Offset = 0;
        QString Note;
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

    std::vector<Item> Feed(const QByteArray &data);

    // Argument bytes of event Code given the bytes after the code; -1 while they are incomplete.
    static int EventArgLength(char code, const char *args, qsizetype available);

private:
    QByteArray m_buffer;
    bool m_expecting = false;
    TReplyLength m_reply;
};
