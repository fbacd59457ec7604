// Feeds untrusted bytes through the DIGI deframer and the control-stream parser, cut into pieces
// as a socket might deliver them, and checks that what they keep and hand on stays bounded.
#include "DigiDeframer.h"
#include "DockControlParser.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace {
void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

TReplyLength ExpectedReply(uint8_t selector)
{
    switch (selector % 4) {
    case 0: return TReplyLength::Fixed(selector / 4);
    case 1: return TReplyLength::OneOf({248, 237, 124});
    case 2: return TReplyLength::Any();
    default: return TReplyLength::Fixed(0);
    }
}

void CheckItems(const std::vector<TDockControlParser::Item> &items, qsizetype fed)
{
    for (const auto &item : items)
        Check(item.Data.size() <= fed + TDockControlParser::MaxBuffered);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t selector = data[0];
    const bool expecting = data[1] & 0x80;
    const size_t piece = 1 + (data[1] & 0x3F);
    const uint8_t reExpectEvery = data[2];
    data += 3;
    size -= 3;

    TDigiDeframer deframer;
    TDockControlParser framed;   // control packets out of DIGI frames
    TDockControlParser stream;   // the same bytes as a WIZNET or USB control stream
    if (expecting) {
        framed.Expect(ExpectedReply(selector));
        stream.Expect(ExpectedReply(selector));
    }
    QStringList notes;
    size_t pieces = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        const QByteArray bytes(reinterpret_cast<const char *>(data + at), qsizetype(n));
        for (const auto &frame : deframer.Feed(bytes, &notes)) {
            Check(frame.Type == 3 || frame.Type == 4);
            Check(frame.Payload.size() <= std::max(TDigiDeframer::MaxPayload, TDigiDeframer::MaxBareReply));
            if (frame.Type == 3) {
                const auto items = framed.Feed(frame.Payload);
                CheckItems(items, frame.Payload.size());
                Check(framed.Buffered() <= TDockControlParser::MaxBuffered);
            }
        }
        Check(deframer.Buffered() <= TDigiDeframer::MaxPayload + 7 + 6 + qsizetype(n) ||
              deframer.Buffered() <= TDigiDeframer::MaxBareReply + qsizetype(n));
        const auto items = stream.Feed(bytes);
        CheckItems(items, qsizetype(n));
        Check(stream.Buffered() <= TDockControlParser::MaxBuffered);
        // A new command now and then, as the link sends them.
        if (reExpectEvery && ++pieces % reExpectEvery == 0) {
            stream.Idle();
            stream.Expect(ExpectedReply(uint8_t(selector + pieces)));
        }
    }
    return 0;
}
