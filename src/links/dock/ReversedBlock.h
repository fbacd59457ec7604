#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// A big-endian block of a sibling dock as its link holds it: reversed as a whole, so that every
// number reads as a number in memory, with the byte strings (the kept ranges, inclusive wire
// offsets) reversed back into their order.
class TReversedBlock {
public:
    struct Range {
        int First;
        int Last;
    };

    explicit TReversedBlock(int size, std::vector<Range> kept = {});
    int Size() const { return int(m_memory.size()); }
    // The payload's bytes become wire bytes 0 to n - 1; the others keep their values.
    void AssignWire(QByteArrayView payload);
    // The block in memory, and back in wire order.
    const QByteArray &Memory() const { return m_memory; }
    QByteArray Wire() const;
    // Where a field of the wire layout lies in memory.
    int MemoryOffset(int wireOffset, int size) const { return Size() - wireOffset - size; }
    // A number field of 1 to 4 bytes at its wire offset (little-endian in memory).
    quint32 Number(int wireOffset, int size) const;
    void SetNumber(int wireOffset, int size, quint32 value);
    // The bytes of a field in memory, as they lie there.
    QByteArray Bytes(int wireOffset, int size) const;

private:
    void ReverseKeptRanges(QByteArray &block) const;

    std::vector<Range> m_kept;
    QByteArray m_memory;
};
