/*
 * Converts between the dock's byte layouts and typed values: the configuration block, a test
 * record, the packed test time and the clock bytes, plus names for the one-byte codes and two
 * measurement formulas. Each encoder has a decoder that must use the same offsets and bit
 * positions. Decoders return nothing for input they cannot represent, except the configuration
 * block, which accepts partial input and keeps its other fields. FromVantrelixTime alone reports a
 * bad value to the user. The functions share no mutable state, so they can be called in any order.
 */
#include "DockRecords.h"

#include "Dialogs.h"

#include <cmath>

namespace {

// Indexed by the enumeration's numeric value, so the order here must match the header. An entry
// inserted in the middle would shift the names of all later states.
const char *const kDockStateNames[] = {
    "Cmd_Enq",        "Cmd_Who",          "Cmd_Ver",         "Cmd_BatVoltage",       "Cmd_Alm",
    "Cmd_AlmTest",    "Cmd_Stb",          "Cmd_Vib",         "Cmd_CheckZero",        "Cmd_Zero",
    "Cmd_Zeroing",    "Cmd_SetClock",     "Cmd_WaitForGas",  "Cmd_BumpStart",        "Cmd_Bumping",
    "Cmd_GetGasRead", "Cmd_UnitEE",       "Cmd_SensorEE",    "Cmd_SensorEE_2",       "Cmd_Span",
    "Cmd_Spanning",   "Cmd_UpdtFullCallDate", "Cmd_Purge",   "Cmd_Disc",             "Cmd_GetSecCounter",
    "Cmd_WSensorEE",
};

const char *const kTestResultNames[] = {
    "NO_ERROR",       "WRONG_GAS",     "WRONG_INST",    "NO_GAS",          "FAILED_ZERO",
    "LOW_FLOW",       "SENSOR_NOT_SUP", "COMM_ERROR",   "WRONG_VERSION",   "ABORTED_BY_PC",
    "BAD_INST_SERIAL", "WRONG_PIN",    "LOW_GAS",       "DEAD_BAT",
};

const char *const kSpanCalDueToNames[] = {"Span_CalFlag", "Span_FailedBump", "Span_Unknown", "Span_DockCalDue"};

// N is deduced from the table, so the bound follows its length: with 26 state names, 25 gives
// "Cmd_WSensorEE" and 26 gives the text "26".
template <std::size_t N> QString nameOrNumber(const char *const (&names)[N], quint8 value)
{
    return value < N ? QString::fromLatin1(names[value]) : QString::number(value);
}

// Wire offsets of the configuration block's fields.
enum : int {
    // The fields cover bytes 0 to 247 without gaps or overlaps, which is what lets a decoded block
    // encode back to the same bytes. Moving one offset means moving its neighbours too. The short
    // 124-byte form ends inside the field at 112, after 12 of its 50 bytes.
    oSerial = 0,
    oSettingBits = 4,
    oSensorBits = 8,
    oFirmware = 12,
    oGasTypeName = 14,
    oPumpFlow = 21,
    oRecordCounter = 22,
    oFirstRecord = 24,
    oNextRecord = 26,
    oVisualSpan = 28,
    oAudioSpan = 30,
    oGasValue0 = 42,  // element k at 42 - 2k
    oGasCode0 = 49,   // element k at 49 - k
    // Element k sits at 55 - k, so the six elements fill bytes 50 to 55; the bump durations fill
    // 56 to 61 in the same way.
    oT630 = 55,
    oBumpDuration0 = 61,
    oBumpLow = 62,
    oBumpHigh = 63,
    oLCDContrast = 64,
    oPumpLowFlow = 65,
    oMAC = 66,
    oIP = 72,
    oGateway = 76,
    oSubnet = 80,
    oPIN = 84,
    oCalInterval = 86,
    oAlias = 87,
    oText2 = 112,
    oText1 = 162,
    oSmtp = 212,
    oAudioMin = 216,
    oMicGain = 218,
    oProtocol = 219,
    oDHCPDelay = 220,
    oReserved = 221,
};
// Stops the build if the offset published in the header and the one used for encoding drift apart.
static_assert(oPIN == TDockSettings::PinOffset);

template <typename T, std::size_t N> void putBytes(quint8 *w, int offset, const std::array<T, N> &a)
{
    // With one-byte elements, N is both the element count and the byte count that memcpy needs.
    static_assert(sizeof(T) == 1);
    std::memcpy(w + offset, a.data(), N);
}

template <typename T, std::size_t N> void getBytes(const quint8 *w, int offset, std::array<T, N> &a)
{
    static_assert(sizeof(T) == 1);
    std::memcpy(a.data(), w + offset, N);
}

bool validYmd(int y, int m, int d) { return QDate::isValid(y, m, d); }

} // namespace

// The named values run from 0 without gaps, so one upper bound is enough. Adding a value at the
// end means changing this bound and the name table together.
bool IsNamedValue(TDockState state) { return quint8(state) <= quint8(TDockState::Cmd_WSensorEE); }
bool IsNamedValue(TTestResult result) { return quint8(result) <= quint8(TTestResult::DEAD_BAT); }
bool IsNamedValue(TSpanCalDueTo cause) { return quint8(cause) <= quint8(TSpanCalDueTo::Span_DockCalDue); }

QString DockStateName(TDockState state) { return nameOrNumber(kDockStateNames, quint8(state)); }
QString TestResultName(TTestResult result) { return nameOrNumber(kTestResultNames, quint8(result)); }
QString SpanCalDueToName(TSpanCalDueTo cause) { return nameOrNumber(kSpanCalDueToNames, quint8(cause)); }

QString DockStateDebugText(TDockState state)
{
    if (!IsNamedValue(state))
        return QString();
    QString text = QStringLiteral("Dock State : ") + DockStateName(state);
    if (state == TDockState::Cmd_Enq)
        text += QLatin1Char(' ');
    return text;
}

// ---- configuration block ----

QByteArray TDockSettings::toWire() const
{
    QByteArray out(WireSize, '\0');
    auto *w = reinterpret_cast<quint8 *>(out.data());
    PutBigEndian32(w + oSerial, DockSerialNumber);
    PutBigEndian32(w + oSettingBits, SettingBits);
    PutBigEndian32(w + oSensorBits, SensorSupportedBits);
    PutBigEndian16(w + oFirmware, FirmwareVersion);
    putBytes(w, oGasTypeName, GasTypeName);
    w[oPumpFlow] = PumpFlow;
    PutBigEndian16(w + oRecordCounter, RecordCounter);
    PutBigEndian16(w + oFirstRecord, FirstRecord);
    PutBigEndian16(w + oNextRecord, NextRecord);
    PutBigEndian16(w + oVisualSpan, VisualSpan);
    PutBigEndian16(w + oAudioSpan, AudioSpan);
    // The index counts up while the wire position counts down. GasValue[0] goes to bytes 42-43 and
    // GasValue[5] to 32-33; within each pair the high byte still comes first. assignWire has to
    // mirror this loop exactly.
    for (int k = 0; k < 6; ++k) {
        PutBigEndian16(w + oGasValue0 - 2 * k, GasValue[std::size_t(k)]);
        w[oGasCode0 - k] = GasCode[std::size_t(k)];
        w[oT630 - k] = T63[std::size_t(k)];
        w[oBumpDuration0 - k] = BumpDuration[std::size_t(k)];
    }
    w[oBumpLow] = BumpLow;
    w[oBumpHigh] = BumpHigh;
    w[oLCDContrast] = LCDContrast;
    w[oPumpLowFlow] = PumpLowFlow;
    putBytes(w, oMAC, MACAddress);
    putBytes(w, oIP, IPAddress);
    putBytes(w, oGateway, GatewayIP);
    putBytes(w, oSubnet, SubnetMask);
    PutBigEndian16(w + oPIN, PIN);
    w[oCalInterval] = CalIntervalDays;
    putBytes(w, oAlias, DockAlias);
    putBytes(w, oText2, TextField2);
    putBytes(w, oText1, TextField1);
    putBytes(w, oSmtp, SmtpServerIP);
    PutBigEndian16(w + oAudioMin, AudioMin);
    w[oMicGain] = MicGain;
    w[oProtocol] = ProtocolVersion;
    w[oDHCPDelay] = DHCPDelay;
    putBytes(w, oReserved, Reserved);
    return out;
}

QByteArray TDockSettings::toWireForFirmware() const
{
    const QByteArray all = toWire();
    // The version is stored times 100, so 600 is the first to get the full block. It is this
    // object's own FirmwareVersion that decides: a default-constructed block holds 0 and yields
    // 124 bytes.
    return FirmwareVersion > 599 ? all : all.left(OldWireSize);
}

void TDockSettings::assignWire(QByteArrayView bytes)
{
    // Starting from the current encoding is what preserves fields the input does not reach. A
    // 124-byte input replaces the first 12 bytes of TextField2 and keeps its last 38, along with
    // everything behind it.
    QByteArray all = toWire();
    // Bytes beyond 248 are ignored, which also keeps the copy inside the buffer.
    const qsizetype n = qMin<qsizetype>(bytes.size(), WireSize);
    std::memcpy(all.data(), bytes.data(), std::size_t(n));
    const auto *w = reinterpret_cast<const quint8 *>(all.constData());
    DockSerialNumber = GetBigEndian32(w + oSerial);
    SettingBits = GetBigEndian32(w + oSettingBits);
    SensorSupportedBits = GetBigEndian32(w + oSensorBits);
    FirmwareVersion = GetBigEndian16(w + oFirmware);
    getBytes(w, oGasTypeName, GasTypeName);
    PumpFlow = w[oPumpFlow];
    RecordCounter = GetBigEndian16(w + oRecordCounter);
    FirstRecord = GetBigEndian16(w + oFirstRecord);
    NextRecord = GetBigEndian16(w + oNextRecord);
    VisualSpan = GetBigEndian16(w + oVisualSpan);
    AudioSpan = GetBigEndian16(w + oAudioSpan);
    for (int k = 0; k < 6; ++k) {
        GasValue[std::size_t(k)] = GetBigEndian16(w + oGasValue0 - 2 * k);
        GasCode[std::size_t(k)] = w[oGasCode0 - k];
        T63[std::size_t(k)] = w[oT630 - k];
        BumpDuration[std::size_t(k)] = w[oBumpDuration0 - k];
    }
    BumpLow = w[oBumpLow];
    BumpHigh = w[oBumpHigh];
    LCDContrast = w[oLCDContrast];
    PumpLowFlow = w[oPumpLowFlow];
    getBytes(w, oMAC, MACAddress);
    getBytes(w, oIP, IPAddress);
    getBytes(w, oGateway, GatewayIP);
    getBytes(w, oSubnet, SubnetMask);
    PIN = GetBigEndian16(w + oPIN);
    CalIntervalDays = w[oCalInterval];
    getBytes(w, oAlias, DockAlias);
    getBytes(w, oText2, TextField2);
    getBytes(w, oText1, TextField1);
    getBytes(w, oSmtp, SmtpServerIP);
    AudioMin = GetBigEndian16(w + oAudioMin);
    MicGain = w[oMicGain];
    ProtocolVersion = w[oProtocol];
    DHCPDelay = w[oDHCPDelay];
    getBytes(w, oReserved, Reserved);
}

TDockSettings TDockSettings::fromWire(QByteArrayView bytes)
{
    // The defaults are zero, so whatever a short input does not cover reads as 0 or empty text.
    TDockSettings s;
    s.assignWire(bytes);
    return s;
}

bool TDockSettings::isAcceptedLength(int length, bool overUsb)
{
    return length == WireSize || length == OldWireSize || (overUsb && length == UsbWireSize);
}

bool TDockSettings::dockSetting(int index) const
{
    // The range test must come first, since shifting a 32-bit value by a negative amount or by 32
    // or more is undefined. Index 3 shifts by 28 and so tests mask 0x10000000.
    return index >= 0 && index < 32 && (SettingBits >> (31 - index)) & 1u;
}

void TDockSettings::setDockSetting(int index, bool value)
{
    if (index < 0 || index >= 32)
        return;
    // The unsigned 1 matters for index 0, whose bit is the topmost one.
    const quint32 bit = 1u << (31 - index);
    SettingBits = value ? (SettingBits | bit) : (SettingBits & ~bit);
}

bool TDockSettings::sensorSupported(int index) const
{
    // Numbered from the least significant bit, the opposite of dockSetting: index 3 here tests
    // mask 0x8.
    return index >= 0 && index < 32 && (SensorSupportedBits >> index) & 1u;
}

void TDockSettings::setSensorSupported(int index, bool value)
{
    if (index < 0 || index >= 32)
        return;
    const quint32 bit = 1u << index;
    SensorSupportedBits = value ? (SensorSupportedBits | bit) : (SensorSupportedBits & ~bit);
}

// ---- test record ----

QByteArray TDockTestRecord::toWire() const
{
    QByteArray out(WireSize, '\0');
    auto *w = reinterpret_cast<quint8 *>(out.data());
    PutBigEndian32(w + 0, InstrumentSerialNumber);
    PutBigEndian32(w + 4, TestDateTime);
    PutBigEndian16(w + 8, InstrumentFirmware);
    PutBigEndian16(w + 10, STELAlarm);
    PutBigEndian16(w + 12, TWAAlarm);
    PutBigEndian16(w + 14, DangerAlarm);
    PutBigEndian16(w + 16, WarningAlarm);
    w[18] = InstrumentType;
    w[19] = SensorId;
    PutBigEndian16(w + 20, DisposableLife);
    w[22] = PassFailBits;
    w[23] = FlagBits;
    // The cast keeps the two's complement bits: -2 travels as FF FE, and the qint16 cast in
    // fromWire turns it back into -2.
    PutBigEndian16(w + 24, quint16(OldSpan));
    PutBigEndian16(w + 26, GasValue);
    PutBigEndian16(w + 28, quint16(SpanReserve));
    PutBigEndian16(w + 30, quint16(BumpResponse));
    w[32] = BumpTime;
    w[33] = T63;
    return out;
}

std::optional<TDockTestRecord> TDockTestRecord::fromWire(QByteArrayView bytes)
{
    // A short record is refused as a whole, unlike a short configuration block. Extra bytes after
    // the 34th are ignored.
    if (bytes.size() < WireSize)
        return std::nullopt;
    const auto *w = reinterpret_cast<const quint8 *>(bytes.data());
    TDockTestRecord r;
    r.InstrumentSerialNumber = GetBigEndian32(w + 0);
    r.TestDateTime = GetBigEndian32(w + 4);
    r.InstrumentFirmware = GetBigEndian16(w + 8);
    r.STELAlarm = GetBigEndian16(w + 10);
    r.TWAAlarm = GetBigEndian16(w + 12);
    r.DangerAlarm = GetBigEndian16(w + 14);
    r.WarningAlarm = GetBigEndian16(w + 16);
    r.InstrumentType = w[18];
    r.SensorId = w[19];
    r.DisposableLife = GetBigEndian16(w + 20);
    r.PassFailBits = w[22];
    r.FlagBits = w[23];
    r.OldSpan = qint16(GetBigEndian16(w + 24));
    r.GasValue = GetBigEndian16(w + 26);
    r.SpanReserve = qint16(GetBigEndian16(w + 28));
    r.BumpResponse = qint16(GetBigEndian16(w + 30));
    r.BumpTime = w[32];
    r.T63 = w[33];
    return r;
}

// ---- times ----

namespace {
struct PackedParts {
    int year, month, day, hour, minute, second;
};

// Splits the packed number and forces day and month into range, but does not check that the day
// exists in that month; callers do that.
PackedParts unpack(quint32 packed)
{
    // Seventeen bits hold up to 131071, more than the 86399 of a day's last second. The hour
    // therefore wraps: 90000 gives 25 hours, which becomes 01:00:00.
    const int s = int(packed & 0x1FFFF);
    PackedParts p{};
    p.second = s % 60;
    p.minute = ((s - p.second) / 60) % 60;
    p.hour = ((s - p.minute * 60 - p.second) / 3600) % 24;
    p.day = int((packed >> 17) & 0x1F);
    if (p.day == 0)
        p.day = 1;
    p.month = int((packed >> 22) & 0x0F);
    if (p.month > 12)
        p.month = 12;
    if (p.month == 0)
        p.month = 1;
    // Six bits give 0 to 63, hence the years 1990 to 2053.
    p.year = int(packed >> 26) + 1990;
    return p;
}
} // namespace

std::optional<QDateTime> DecodeVantrelixTime(quint32 packed)
{
    const PackedParts p = unpack(packed);
    // After unpack has adjusted day and month, what can still fail is a day past the month's end,
    // such as 31 April.
    if (!validYmd(p.year, p.month, p.day))
        return std::nullopt;
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

QDateTime FromVantrelixTime(quint32 packed)
{
    if (auto value = DecodeVantrelixTime(packed))
        return *value;
    // Unpacked again because the decoder returns no parts on failure, and the message shows them
    // as adjusted by unpack.
    const PackedParts p = unpack(packed);
    Dialogs::error(QStringLiteral("Error converting date time in FromVantrelixTime Date= %1/%2/%3 %4:%5:%6")
                       .arg(p.month)
                       .arg(p.day)
                       .arg(p.year)
                       .arg(p.hour)
                       .arg(p.minute)
                       .arg(p.second));
    return QDateTime(QDate(1900, 1, 1), QTime(1, 0, 0));
}

std::optional<quint32> ToVantrelixTime(const QDateTime &value)
{
    if (!value.isValid())
        return std::nullopt;
    const QDate d = value.date();
    const QTime t = value.time();
    // Must precede the packing: an earlier year would go negative and a later one would not fit in
    // six bits.
    if (d.year() < 1990 || d.year() > 1990 + 63)
        return std::nullopt;
    const quint32 seconds = quint32(t.hour() * 3600 + t.minute() * 60 + t.second());
    // The fields do not overlap, so OR is enough. 2 January 1991, 00:01:00 packs as 1 << 26, 1 <<
    // 22, 2 << 17 and 60, together 71565372. Milliseconds are dropped.
    return (quint32(d.year() - 1990) << 26) | (quint32(d.month()) << 22) | (quint32(d.day()) << 17) | seconds;
}

std::optional<QByteArray> DockClockBytes(const QDateTime &value)
{
    if (!value.isValid())
        return std::nullopt;
    const QDate d = value.date();
    const QTime t = value.time();
    // The year travels as one byte counted from 2000, so 2255 is the last that fits.
    if (d.year() < 2000 || d.year() > 2255)
        return std::nullopt;
    QByteArray bytes(7, '\0');
    bytes[0] = char(t.second());
    bytes[1] = char(t.minute());
    bytes[2] = char(t.hour());
    bytes[3] = char(d.day());
    bytes[4] = char(d.month());
    // Qt numbers Monday 1 to Sunday 7; the remainder turns only Sunday into 0.
    bytes[5] = char(d.dayOfWeek() % 7);  // day of the week, 0 = Sunday
    bytes[6] = char(d.year() - 2000);
    return bytes;
}

std::optional<QDateTime> DockClockFromBytes(QByteArrayView bytes)
{
    if (bytes.size() < 7)
        return std::nullopt;
    // Read as unsigned, because char may be signed: the year 2200 is stored as 200 and would
    // otherwise come back negative.
    const auto *b = reinterpret_cast<const quint8 *>(bytes.data());
    const int year = b[6] + 2000, month = b[4], day = b[3];
    // The weekday in b[5] is not consulted, so a mismatch with the date does not reject the clock.
    if (!validYmd(year, month, day) || !QTime::isValid(b[2], b[1], b[0]))
        return std::nullopt;
    return QDateTime(QDate(year, month, day), QTime(b[2], b[1], b[0]));
}

// ---- formulas ----

int BatteryHundredthsFromCount(quint16 count) { return int(count) * 300 / 768; }

std::optional<quint8> AudioGainFor(int peakCount, double measuredDb)
{
    // Writing the level test as a negated range also rejects NaN, for which both comparisons are
    // false.
    if (peakCount <= 100 || peakCount >= 800 || !(measuredDb > 90.0 && measuredDb < 130.0))
        return std::nullopt;
    // Rounds half to even, as the dock's own tools do.
    const double gain = std::nearbyint(std::exp(measuredDb / 10.0 - std::log(peakCount * 10.0)));
    // Checked before the narrowing cast, as the accepted inputs can exceed a byte: 129 dB with a
    // count of 101 gives about 396. At the low end the result stays at 1 or more.
    if (gain > 255.0)
        return std::nullopt;
    return quint8(gain);
}
