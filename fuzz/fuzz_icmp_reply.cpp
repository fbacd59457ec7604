// Packets as an ICMP socket delivers them, raw (with the IP header) and bare (datagram socket),
// against the echo that waits: none may be read outside its bytes, and only the awaited echo's reply
// or an error report quoting it may decide the echo.
#include "IcmpPacket.h"
#include "Icmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    // The first bytes choose the awaited echo; the rest is the packet.
    TEchoExpectation expect;
    expect.ident = std::uint16_t(data[0] << 8 | data[1]);
    expect.seq = std::uint16_t(data[2] << 8 | data[3]);
    expect.ip = 0x7F090201u;
    const std::uint32_t from = (data[4] & 1) ? expect.ip : 0x7F090202u;
    data += 5;
    size -= 5;
    for (bool datagram : {false, true}) {
        expect.datagram = datagram;
        const auto p = MatchEchoPacket(data, size, from, expect);
        if (!p)
            continue;
        if (p->replies == 1) {
            if (p->lastError != IP_SUCCESS || p->source != expect.ip || p->dataSize + 8u > size)
                __builtin_trap();
        } else if (p->replies != 0 || p->lastError < IP_DEST_NET_UNREACHABLE || p->lastError > IP_GENERAL_FAILURE
                   || datagram) {
            __builtin_trap();
        }
    }
    return 0;
}
