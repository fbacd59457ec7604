/*
 * Converts a dock block between wire order and a reversed memory form, in which numbers are
 * little-endian and the kept byte strings retain their wire order. AssignWire and Wire are inverse
 * paths through ReverseKeptRanges. Field access takes wire offsets and maps them with
 * MemoryOffset.
 */
#include "ReversedBlock.h"

#include "VXDockCommon.h"

#include <algorithm>

TReversedBlock::TReversedBlock(int size, std::vector<Range> kept) : m_kept(std::move(kept)), m_memory(size, '\0')
{
}

void TReversedBlock::ReverseKeptRanges(QByteArray &block) const
{
    const int n = int(block.size());
    // Wire() repeats this same pass to undo it, which relies on the ranges being disjoint.
    for (const Range &r : m_kept) {
        if (r.First < 0 || r.Last >= n || r.First > r.Last)
            continue;
        // Wire bytes First..Last lie at memory n-1-Last .. n-1-First after the whole reversal.
        ReverseBytes(block.data() + (n - 1 - r.Last), r.Last - r.First + 1);
    }
}

void TReversedBlock::AssignWire(QByteArrayView payload)
{
    // Starting from the current wire bytes lets a short payload leave the rest of the block
    // unchanged.
    QByteArray wire = Wire();
    const qsizetype n = std::min(payload.size(), wire.size());
    std::copy_n(payload.data(), n, wire.data());
    ReverseBytes(wire.data(), int(wire.size()));
    ReverseKeptRanges(wire);
    m_memory = wire;
}

QByteArray TReversedBlock::Wire() const
{
    QByteArray wire = m_memory;
    ReverseKeptRanges(wire);
    ReverseBytes(wire.data(), int(wire.size()));
    return wire;
}

quint32 TReversedBlock::Number(int wireOffset, int size) const
{
    const int at = MemoryOffset(wireOffset, size);
    if (at < 0 || size < 1 || size > 4)
        return 0;
    quint32 value = 0;
    // Starts at the highest address, which holds the most significant byte: wire bytes 12 34 lie
    // as 34 12 and give 0x1234.
    for (int k = size - 1; k >= 0; --k)
        value = (value << 8) | quint8(m_memory[at + k]);
    return value;
}

void TReversedBlock::SetNumber(int wireOffset, int size, quint32 value)
{
    const int at = MemoryOffset(wireOffset, size);
    if (at < 0 || size < 1 || size > 4)
        return;
    for (int k = 0; k < size; ++k)
        m_memory[at + k] = char((value >> (8 * k)) & 0xFF);
}

QByteArray TReversedBlock::Bytes(int wireOffset, int size) const
{
    const int at = MemoryOffset(wireOffset, size);
    return at < 0 ? QByteArray() : m_memory.mid(at, size);
}
