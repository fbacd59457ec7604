#include "VelmarquisVX6.h"


namespace {
// Byte strings of the configuration block, inclusive wire offsets.
std::vector<TReversedBlock::Range> KeptRanges()
{
    return {{30, 35},   {36, 39},   {40, 43},   {44, 47},   {52, 67},   {112, 127},
            {172, 187}, {232, 247}, {293, 317}, {318, 367}, {368, 417}, {418, 421}};
}

int VX6EventArgLength(char code, const char *args, qsizetype available)
{
    switch (code) {
    case '9': return available >= 14 ? 14 : -1; // the reading bytes
    case 'A': return available >= 1 ? 1 : -1;   // the instrument's state digit
    case 'E': return available >= 5 ? 5 : -1;   // "C" or "D" and four hexadecimal digits
    default: return SiblingEventArgLength(code, args, available);
    }
}

bool HexValue(const QByteArray &digits, quint16 &value)
{
    value = 0;
    for (char c : digits) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            return false;
        value = quint16((value << 4) | v);
    }
    return true;
}
} // namespace

const TDockProfile TVelmarquisVX6Dock::DockProfile = {
    "TVelmarquisVX6Dock",
    tpVelmarquisVX6,
    ControlPort,
    UserDataPort,
    5000,
    false,
    false,
    true,
    {ConfigSize, 0},
    0,
    RecordSize,
    16777214,
    &VX6EventArgLength,
    "Cant Send, Usb Device is Halted!",
    true,
    "Send Error, Dock not Enabled 1!",
    "",
    "Send Error, Dock not Enabled 2!",
    "Can't Send, Pending Command!",
    2,
    -1,
};

TVelmarquisVX6Dock::TVelmarquisVX6Dock(QObject *owner) : TSiblingDockLink(DockProfile, KeptRanges(), owner)
{
}

TVelmarquisVX6Dock::~TVelmarquisVX6Dock()
{
    ShutDown();
}

bool TVelmarquisVX6Dock::SetDockMode(bool Slave, bool &Busy)
{
    return ExchangeBusy(Slave ? "SLV" : "MST", Busy);
}

void TVelmarquisVX6Dock::HandleEvent(char code, const QByteArray &args)
{
    if (HandleSiblingEvent(*this, code, args))
        return;
    const auto byteAt = [&args](int i) { return i < args.size() ? quint8(args[i]) : quint8(0); };
    switch (code) {
    case 'A': {
        // Only the three states the dock knows: any other byte would be a state outside them.
        const int state = byteAt(0) - '0';
        if (OnDeviceInserted && state >= 0 && state <= 2)
            OnDeviceInserted(this, TInstState(state));
        break;
    }
    case 'E': {
        // "C" charging or "D" charged, then the voltage in four hexadecimal digits; anything
        // else raises nothing rather than a half-read value.
        const char first = char(byteAt(0));
        quint16 voltage = 0;
        if ((first == 'C' || first == 'D') && HexValue(args.mid(1, 4), voltage) && args.size() >= 5 &&
            OnBatteryStatus)
            OnBatteryStatus(this, first == 'C', first == 'D', voltage);
        break;
    }
    default:
        HandleCommonEvent(code, args);
        break;
    }
}
