/*
 * Decides whether a received ICMP packet answers the echo just sent, and turns ICMP error types
 * into the IP_ status codes. Raw-socket data starts with an IP header, which is checked, read and
 * skipped; datagram data starts at the ICMP header. Lengths are tested before the bytes they cover
 * are read.
 */
#include "IcmpPacket.h"

#include "Icmp.h"

#include <linux/icmp.h>

namespace {

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

} // namespace

int IcmpErrorStatus(int type, int code)
{
    switch (type) {
    case ICMP_DEST_UNREACH:
        switch (code) {
        case ICMP_NET_UNREACH: return IP_DEST_NET_UNREACHABLE;
        case ICMP_PROT_UNREACH: return IP_DEST_PROT_UNREACHABLE;
        case ICMP_PORT_UNREACH: return IP_DEST_PORT_UNREACHABLE;
        case ICMP_FRAG_NEEDED: return IP_PACKET_TOO_BIG;
        default: return IP_DEST_HOST_UNREACHABLE;
        }
    case ICMP_TIME_EXCEEDED: return code == 0 ? IP_TTL_EXPIRED_TRANSIT : IP_TTL_EXPIRED_REASSEM;
    case ICMP_PARAMETERPROB: return IP_PARAM_PROBLEM;
    default: return IP_GENERAL_FAILURE;
    }
}

std::optional<TEchoPacket> MatchEchoPacket(const std::uint8_t *data, std::size_t length, std::uint32_t from,
                                           const TEchoExpectation &expect)
{
    TEchoPacket out;
    out.source = from;
    const std::uint8_t *icmp = data;
    if (!expect.datagram) {
        if (length < 20)
            return std::nullopt;
        // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, a header without
        // options.
        const std::size_t header = std::size_t(data[0] & 0x0F) * 4;
        if (header < 20 || length < header)
            return std::nullopt;
        out.tos = data[1];
        // The top three bits of the fragment field: 0x40 gives 2, don't fragment.
        out.flags = std::uint8_t(data[6] >> 5);
        out.ttl = data[8];
        out.optionsSize = std::uint8_t(header - 20);
        out.source = std::uint32_t(data[12]) << 24 | std::uint32_t(data[13]) << 16 | std::uint32_t(data[14]) << 8 |
                     data[15];
        icmp += header;
        length -= header;
    }
    if (length < 8)
        return std::nullopt;
    const int type = icmp[0];
    if (type == ICMP_ECHOREPLY) {
        // A datagram socket only sees its own replies, with the identifier the kernel chose.
        if (be16(icmp + 6) != expect.seq || (!expect.datagram && be16(icmp + 4) != expect.ident)
            || out.source != expect.ip)
            return std::nullopt;
        out.replies = 1;
        out.lastError = IP_SUCCESS;
        // 64 bytes from the ICMP header on make 56 of payload.
        out.dataSize = std::uint16_t(length - 8);
        return out;
    }
    if (expect.datagram || (type != ICMP_DEST_UNREACH && type != ICMP_TIME_EXCEEDED && type != ICMP_PARAMETERPROB))
        return std::nullopt;
    // An error report quotes the IP header and the first 8 bytes of the echo it is about.
    const std::uint8_t *inner = icmp + 8;
    // The shortest report that passes has 8 + 20 + 8 = 36 bytes: its own ICMP header, the quoted
    // IP header and the quoted echo header.
    if (length < 8 + 20)
        return std::nullopt;
    const std::size_t innerHeader = std::size_t(inner[0] & 0x0F) * 4;
    if (innerHeader < 20 || length < 8 + innerHeader + 8)
        return std::nullopt;
    const std::uint8_t *quoted = inner + innerHeader;
    // The quoted identifier and sequence number tie the report to this echo. Its sender may be a
    // router on the way, so the source is not compared.
    if (quoted[0] != ICMP_ECHO || be16(quoted + 4) != expect.ident || be16(quoted + 6) != expect.seq)
        return std::nullopt;
    out.replies = 0;
    out.lastError = IcmpErrorStatus(type, icmp[1]);
    return out;
}
