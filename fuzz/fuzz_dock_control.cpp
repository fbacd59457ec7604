// Feeds untrusted bytes through the DIGI deframer and the control-stream parser, cut into pieces
// as a socket might deliver them, and checks that what they keep and hand on stays bounded. The
// same stream also goes through the parsers of the Tessaron dock and the VX6 dock, with their
// events' arguments and their reply lengths.
#include "DigiDeframer.h"
#include "DockControlParser.h"
#include "KMVantrelixDock.h"
#include "VelmarquisVX6.h"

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
    switch (selector % 6) {
    case 0: return TReplyLength::Fixed(selector / 6);
    case 1: return TReplyLength::OneOf({248, 237, 124});
    case 2: return TReplyLength::Any();
    case 3: return TReplyLength::Fixed(504);          // VX6 configuration block
    case 4: return TReplyLength::AtLeast(selector % 2 ? 88 : 276); // sibling test records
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
    TDockControlParser tessaron(TKMVantrelixDock::DockProfile.EventArgLength);
    TDockControlParser vx6(TVelmarquisVX6Dock::DockProfile.EventArgLength);
    TDockControlParser *streams[] = {&stream, &tessaron, &vx6};
    if (expecting) {
        framed.Expect(ExpectedReply(selector));
        for (TDockControlParser *p : streams)
            p->Expect(ExpectedReply(selector));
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
        for (TDockControlParser *p : streams) {
            const auto items = p->Feed(bytes);
            CheckItems(items, qsizetype(n));
            Check(p->Buffered() <= TDockControlParser::MaxBuffered);
        }
        // A new command now and then, as the link sends them.
        if (reExpectEvery && ++pieces % reExpectEvery == 0) {
            for (TDockControlParser *p : streams) {
                p->Idle();
                p->Expect(ExpectedReply(uint8_t(selector + pieces)));
            }
        }
    }
    return 0;
}
