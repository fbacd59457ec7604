#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Cuts the byte stream of a DIGI dock's connection into frames:
//   0-6 filler bytes 0xAA, type (3 control, 4 user data), payload length (2 bytes, little-endian),
//   payload, "Send".
// A bare instrument reply "ACK" ... "Send" without type and length is user data. A frame that has
// arrived only in part is kept until the rest comes.
class TDigiDeframer {
public:
    struct Frame {
        int Type = 0; // 3 control, 4 user data
        QByteArray Payload;
    };

    // Longest payload taken from a frame's length field; a longer one marks the bytes as garbage.
    static constexpr int MaxPayload = 8192;
    // Longest bare "ACK" reply waited for before its bytes are dropped.
    static constexpr int MaxBareReply = 4096;

    std::vector<Frame> Feed(const QByteArray &data, QStringList *notes = nullptr);
    void Reset() { m_buffer.clear(); }
    int Buffered() const { return int(m_buffer.size()); }

    // One frame as the dock sends it, with Filler bytes 0xAA in front.
    static QByteArray Build(int type, const QByteArray &payload, int filler = 0);

private:
    QByteArray m_buffer;
};
