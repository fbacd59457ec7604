/*
 * Runs one input through each decoder in turn, keeping nothing here between inputs. A broken check
 * traps, which the fuzzer reports as a crash, while a rule that declines the bytes is a normal
 * result. Calls whose result is dropped are made only to exercise their reads.
 */
#include "SolvaneFlashImage.h"
#include "SolvaneMemoryLayout.h"
#include "SolvaneMemoryReplies.h"

#include <cstddef>
#include <cstdint>

// Hands arbitrary bytes to the memory-transfer and flash reply rules and the stored layouts: none
// may read outside its input, and what a rule takes must fit the room it was given.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    using namespace SolvaneMemoryReply;
    // The first byte doubles as the index asked for, so the input can steer it; an empty input has
    // no such byte and uses 1.
    const int index = size > 0 ? data[0] : 1;
    if (auto c = counter(reply); c && (*c < 0 || *c > 255))
        __builtin_trap();
    notDatalogger(reply);
    if (const int n = blackboxCounter(reply); n < 0 || n > 255)
        __builtin_trap();
    dataNotFound(reply);
    invalidSession(reply);
    for (int eventSize : {TSolvaneEvent::ShortSize, TSolvaneEvent::Size}) {
        if (auto e = events(reply, index, eventSize, 3)) {
            if (e->size() > 3)
                __builtin_trap();
            for (const QByteArray &event : *e) {
                // An event keeps the size it was asked for, while storedEntry must bring both
                // sizes to the full one.
                if (event.size() != eventSize || TSolvaneEvent::storedEntry(event).size() != TSolvaneEvent::Size)
                    __builtin_trap();
            }
        }
    }
    const QList<QByteArray> r = records(reply, index, 14);
    if (r.size() > 14)
        __builtin_trap();
    for (const QByteArray &record : r) {
        if (record.size() != TDataloggerRecord::Size || TDataloggerRecord::decode(record).encode() != record)
            __builtin_trap();
    }
    if (TSessionHeader::decode(reply).encode().size() != TSessionHeader::Size)
        __builtin_trap();
    TSolvaneEvent::decode(reply);
    if (auto page = SolvaneFlashImage::pageAcknowledged(reply); page && (*page < 0 || *page > 0xFFFF))
        __builtin_trap();
    return 0;
}
