/*
 * Takes the bytes after the first "ACK" as the yardstick for the blocks the rules return, and
 * checks two readings against the 16-bit range and times for validity. A rule that declines the
 * reply passes. Nothing is kept here between inputs.
 */
#include "SolvaneImage.h"
#include "SolvaneReplies.h"

#include <cstddef>
#include <cstdint>

// Hands arbitrary bytes to every instrument reply rule: none may read outside the reply, and what
// a rule accepts must be the bytes after the reply's first "ACK".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    using namespace SolvaneReply;
    const QByteArray after = SolvaneReply::data(reply);
    // left(64) returns fewer bytes when fewer are there, so a block padded out from a short reply
    // fails the comparison.
    if (auto block = eeArea(reply); block && (block->size() != 64 || *block != after.left(64)))
        __builtin_trap();
    if (auto parms = alarmParms(reply); parms && (parms->size() != 8 || *parms != after.left(8)))
        __builtin_trap();
    const ClockReading c = clock(reply);
    if (c.status == ClockStatus::Ok && !c.value.isValid())
        __builtin_trap();
    if (auto v = gasReading(reply); v && (*v < 0 || *v > 0xFFFF))
        __builtin_trap();
    if (auto v = counts(reply); v && (*v < 0 || *v > 0xFFFF))
        __builtin_trap();
    alarmTime(reply);
    typeCode(reply);
    secondsSincePowerOn(reply);
    firmwareVersion(reply);
    flashVariant(reply);
    versionHundredths(QString::fromLatin1(reply));
    if (size >= 4) {
        // Least significant byte first: 01 02 00 00 becomes 0x0201, which is 513.
        const std::uint32_t word = std::uint32_t(data[0]) | (std::uint32_t(data[1]) << 8) |
                                   (std::uint32_t(data[2]) << 16) | (std::uint32_t(data[3]) << 24);
        const auto r = SolvaneTime::fromWord(9, word, QDateTime());
        if (!r.value.isValid())
            __builtin_trap();
    }
    SolvaneTime::fromClockBytes(reply);
    return 0;
}
