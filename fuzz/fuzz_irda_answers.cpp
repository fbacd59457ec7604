// What an IrDA stack returns: the device list and IAS answers. None may be read outside its bytes;
// a list that parses holds at most ten devices and builds back into the same entries.
#include "FuzzFile.h"
#include "WIrCOMMSocket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<TIrdaDeviceEntry> entries;
    if (IrdaRules::parseDeviceList(bytes, entries) == IrdaRules::ListResult::Ok) {
        FuzzCheck(entries.size() <= size_t(IrDA::MaxListed));
        TIrdaDevicesInfo info;
        for (const TIrdaDeviceEntry &e : entries) {
            FuzzCheck(e.toBytes().size() == IrDA::EntrySize);
            FuzzCheck(e.name().size() <= IrDA::NameSize);
            info.AddDevice(e);
        }
        std::vector<TIrdaDeviceEntry> again;
        FuzzCheck(IrdaRules::parseDeviceList(IrdaRules::buildDeviceList(entries, quint32(entries.size())), again)
                  == IrdaRules::ListResult::Ok);
        FuzzCheck(again.size() == entries.size());
        for (size_t i = 0; i < again.size(); ++i) {
            TIrdaDeviceEntry listed;
            FuzzCheck(info.GetDevice(int(i), listed));
            FuzzCheck(again[i].toBytes() == entries[i].toBytes() && listed.toBytes() == entries[i].toBytes());
        }
        TIrdaDeviceEntry none;
        FuzzCheck(!info.GetDevice(int(entries.size()), none));
    } else {
        FuzzCheck(entries.empty());
    }
    if (const auto answer = IrdaRules::parseIasAnswer(bytes)) {
        FuzzCheck(answer->octets.size() < bytes.size());
        IrdaRules::answerIsLpt(*answer);
        IrdaRules::answerIsTinyTP(*answer);
        IrdaRules::answerOffers9Wire(*answer);
    }
    IrdaRules::parametersOffer9Wire(bytes);
    return 0;
}
