#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The echo a received packet is checked against.
struct TEchoExpectation {
    std::uint32_t ip = 0;     // host order
    std::uint16_t ident = 0;  // ignored on a datagram socket, where the kernel chose it
    std::uint16_t seq = 0;
    bool datagram = false;    // the packet is the bare ICMP message; else it starts with its IP header
};

// What a packet decided about the echo.
struct TEchoPacket {
    int replies = 0;          // 1 for the echo reply, 0 for an error report about the echo
    int lastError = 0;        // IP_SUCCESS or the error report's status code
    std::uint32_t source = 0; // host order
    std::uint16_t dataSize = 0;
    std::uint8_t ttl = 0;     // from the IP header (raw sockets only)
    std::uint8_t tos = 0;
    std::uint8_t flags = 0;
    std::uint8_t optionsSize = 0;
};

// Status code of an ICMP error report, in the numbers the programs have always shown.
int IcmpErrorStatus(int type, int code);

// Decodes one packet as read from the ICMP socket (from: the sender's address, host order); nothing
// when it is cut short, malformed or about another echo.
std::optional<TEchoPacket> MatchEchoPacket(const std::uint8_t *data, std::size_t length, std::uint32_t from,
                                           const TEchoExpectation &expect);
