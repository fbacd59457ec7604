/*
 * Adapts the shared sibling dock link to the Tessaron dock by giving it a profile, the string
 * ranges of the configuration block and the event codes that differ. TessaronEventArgLength and
 * HandleEvent must agree on the argument bytes of a code. The bit accessors work on the block and
 * record held in memory, without asking the dock.
 */
#include "KMVantrelixDock.h"

#include "VXDockCommon.h"


namespace {
// Byte strings of the configuration block, inclusive wire offsets.
std::vector<TReversedBlock::Range> KeptRanges()
{
    // In the 248-byte block, wire bytes 14 to 28 end up at memory 219 to 233, still in their wire
    // order.
    return {{14, 28}, {78, 83}, {84, 87}, {88, 91}, {92, 95}, {101, 125}, {126, 175}, {176, 225}, {226, 229}};
}

int TessaronEventArgLength(char code, const char *args, qsizetype available)
{
    switch (code) {
    // Must equal the size of TGasReading; with fewer bytes available, -1 reports the event as
    // incomplete.
    case '9': return available >= 8 ? 8 : -1; // the reading bytes
    case 'A': case 'E': return 0;
    default: return SiblingEventArgLength(code, args, available);
    }
}
} // namespace

const TDockProfile TKMVantrelixDock::DockProfile = {
    "TKMVantrelixDock",
    tpKMVantrelix,
    ControlPort,
    UserDataPort,
    5000,
    false,
    false,
    false,
    {ConfigSize, 124},
    237,
    RecordSize,
    65535,
    &TessaronEventArgLength,
    "Cant Send, Usb Device is Halted!",
    true,
    "Send Error, Dock not Enabled!",
    "",
    "Send Error, Dock not Enabled!",
    "",
    2,
    -1,
};

TKMVantrelixDock::TKMVantrelixDock(QObject *owner) : TSiblingDockLink(DockProfile, KeptRanges(), owner)
{
    TraceToPipe = true;
}

TKMVantrelixDock::~TKMVantrelixDock()
{
    ShutDown();
}

bool TKMVantrelixDock::SetDockMode(bool Slave)
{
    Trace(QStringLiteral("SetDockMode"));
    return ExecuteCommand(Slave ? "SLV" : "MST", 0);
}

bool TKMVantrelixDock::GetFlag2Value(int Index) const
{
    const_cast<TKMVantrelixDock *>(this)->Trace(QStringLiteral("GetFlag2Value"));
    return RecordBit(84, 2, Index);
}

bool TKMVantrelixDock::GetSensorSupported(int Index) const
{
    // Counts from the low end, unlike GetDockSetting: index 13 is bit 5 of wire byte 10.
    return (Configuration.Number(8, 4) >> Index) & 1u;
}

void TKMVantrelixDock::SetSensorSupported(int Index, bool Value)
{
    const quint32 word = Configuration.Number(8, 4);
    Configuration.SetNumber(8, 4, Value ? word | (1u << Index) : word & ~(1u << Index));
}

void TKMVantrelixDock::HandleEvent(char code, const QByteArray &args)
{
    // Goes first, so only the codes it returns false for reach the switch.
    if (HandleSiblingEvent(*this, code, args))
        return;
    switch (code) {
    case 'A':
        if (OnDeviceInserted)
            OnDeviceInserted(this);
        break;
    case 'E':
        break; // the Tessaron dock reports no battery status
    default:
        HandleCommonEvent(code, args);
        break;
    }
}
