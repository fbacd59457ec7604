#include "QelFrame.h"

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes, split at a point taken from the input, through the receiver of every
// framed family, and checks that whatever it delivers frames back to a frame it accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype split = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);
    for (TQelType type : {tpDraventis, tpSolvane, tpTessaron}) {
        QelFrame::Deframer d(type);
        d.feed(bytes.left(split));
        d.feed(bytes.mid(split));
        while (auto f = d.next()) {
            if (f->raw.size() > QelFrame::MaxInboundFrame)
                __builtin_trap();
            if (f->kind != QelFrame::Deframed::Message)
                continue;
            const auto again = QelFrame::decodeFrame(type, QelFrame::frame(type, f->message));
            if (again.kind != QelFrame::Deframed::Message || again.message != f->message)
                __builtin_trap();
        }
        QelFrame::decodeFrame(type, bytes);
    }
    return 0;
}
