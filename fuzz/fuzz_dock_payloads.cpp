// Reply payloads of a dock: the configuration block ("REE"), stored test records ("RTR") and the
// clock ("RTC"), with the packed test time. None may be read outside its bytes; a block or record
// that decodes encodes back to the same bytes.
#include "DockRecords.h"
#include "FuzzFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    TDockSettings::isAcceptedLength(int(size), true);
    if (TDockSettings::isAcceptedLength(int(size), false) || size <= size_t(TDockSettings::WireSize)) {
        const TDockSettings s = TDockSettings::fromWire(bytes);
        const QByteArray wire = s.toWire();
        FuzzCheck(wire.size() == TDockSettings::WireSize);
        FuzzCheck(wire.left(bytes.size()) == bytes.left(TDockSettings::WireSize));
        FuzzCheck(TDockSettings::fromWire(wire) == s);
        FuzzCheck(s.toWireForFirmware().size() <= TDockSettings::WireSize);
        FixedText(s.DockAlias);
        FixedText(s.TextField1);
        FixedText(s.GasTypeName);
        TDockSettings assigned;
        assigned.assignWire(bytes);
        FuzzCheck(assigned.toWire().left(bytes.size()) == bytes.left(TDockSettings::WireSize));
    }

    if (const auto record = TDockTestRecord::fromWire(bytes)) {
        FuzzCheck(size >= size_t(TDockTestRecord::WireSize));
        FuzzCheck(record->toWire() == bytes.left(TDockTestRecord::WireSize));
        if (const auto when = DecodeVantrelixTime(record->TestDateTime)) {
            FuzzCheck(when->isValid());
            if (const auto packed = ToVantrelixTime(*when))
                FuzzCheck(DecodeVantrelixTime(*packed) == when);
        }
        FromVantrelixTime(record->TestDateTime);
    } else {
        FuzzCheck(size < size_t(TDockTestRecord::WireSize));
    }

    if (const auto clock = DockClockFromBytes(bytes)) {
        FuzzCheck(clock->isValid());
        if (const auto again = DockClockBytes(*clock))
            FuzzCheck(DockClockFromBytes(*again) == clock);
    }
    if (size >= 2)
        BatteryHundredthsFromCount(quint16(data[0] << 8 | data[1]));
    return 0;
}
