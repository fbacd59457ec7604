#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstring>
#include <optional>

// What the single-gas dock stores and reports: its configuration block, one stored test record, the
// packed test time, the clock bytes, and the enumerations the dock sends as one byte. Numbers of two or four bytes are big-endian on the wire.

// The enumerations keep a byte the dock sends outside the named values as that number: nothing here
// maps an unknown byte onto a named value, and the texts show it as a number.

// Dock work step reported by event '7'.
enum class TDockState : quint8 {
    Cmd_Enq = 0,
    Cmd_Who = 1,
    Cmd_Ver = 2,
    Cmd_BatVoltage = 3,
    Cmd_Alm = 4,
    Cmd_AlmTest = 5,
    Cmd_Stb = 6,
    Cmd_Vib = 7,
    Cmd_CheckZero = 8,
    Cmd_Zero = 9,
    Cmd_Zeroing = 10,
    Cmd_SetClock = 11,
    Cmd_WaitForGas = 12,
    Cmd_BumpStart = 13,
    Cmd_Bumping = 14,
    Cmd_GetGasRead = 15,
    Cmd_UnitEE = 16,
    Cmd_SensorEE = 17,
    Cmd_SensorEE_2 = 18,
    Cmd_Span = 19,
    Cmd_Spanning = 20,
    Cmd_UpdtFullCallDate = 21,
    Cmd_Purge = 22,
    Cmd_Disc = 23,
    Cmd_GetSecCounter = 24,
    Cmd_WSensorEE = 25,
};

// Outcome of a dock test, reported by event '3'.
enum class TTestResult : quint8 {
    NO_ERROR = 0,
    WRONG_GAS = 1,
    WRONG_INST = 2,
    NO_GAS = 3,
    FAILED_ZERO = 4,
    LOW_FLOW = 5,
    SENSOR_NOT_SUP = 6,
    COMM_ERROR = 7,
    WRONG_VERSION = 8,
    ABORTED_BY_PC = 9,
    BAD_INST_SERIAL = 10,
    WRONG_PIN = 11,
    LOW_GAS = 12,
    DEAD_BAT = 13,
};

// Why the dock starts a span calibration, reported by event 'B'.
enum class TSpanCalDueTo : quint8 {
    Span_CalFlag = 0,
    Span_FailedBump = 1,
    Span_Unknown = 2,
    Span_DockCalDue = 3,
};

bool IsNamedValue(TDockState state);
bool IsNamedValue(TTestResult result);
bool IsNamedValue(TSpanCalDueTo cause);

// The value's name ("Cmd_Enq", "NO_ERROR", "Span_CalFlag"), or its decimal number when it has none.
QString DockStateName(TDockState state);
QString TestResultName(TTestResult result);
QString SpanCalDueToName(TSpanCalDueTo cause);

// Debug line of a state change: "Dock State : " + name; Cmd_Enq keeps its trailing blank. A state
// the enumeration does not name has no line ('').
QString DockStateDebugText(TDockState state);

// Big-endian numbers in a byte buffer.
inline quint16 GetBigEndian16(const quint8 *p) { return quint16((p[0] << 8) | p[1]); }
inline quint32 GetBigEndian32(const quint8 *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
inline void PutBigEndian16(quint8 *p, quint16 v)
{
    p[0] = quint8(v >> 8);
    p[1] = quint8(v);
}
inline void PutBigEndian32(quint8 *p, quint32 v)
{
    p[0] = quint8(v >> 24);
    p[1] = quint8(v >> 16);
    p[2] = quint8(v >> 8);
    p[3] = quint8(v);
}

// Text of a NUL-padded byte field: the bytes up to the first NUL (Latin-1).
template <std::size_t N> QString FixedText(const std::array<char, N> &field)
{
    const std::size_t len = ::strnlen(field.data(), N);
    return QString::fromLatin1(field.data(), qsizetype(len));
}

// Stores at most maxChars characters (Latin-1) and pads the rest of the field with NUL.
template <std::size_t N> void SetFixedText(std::array<char, N> &field, const QString &text, std::size_t maxChars = N)
{
    const QByteArray bytes = text.toLatin1().left(qsizetype(qMin(maxChars, N)));
    field.fill('\0');
    std::memcpy(field.data(), bytes.constData(), std::size_t(bytes.size()));
}

// The dock's configuration block, field by field. Every wire byte belongs to exactly one member, so
// a block decoded and encoded again is byte-identical, the reserved tail included.
struct TDockSettings {
    static constexpr int WireSize = 248;     // current firmware
    static constexpr int OldWireSize = 124;  // firmware below 6.00
    static constexpr int UsbWireSize = 237;  // a length some USB docks answer with
    static constexpr int PinOffset = 84;

    quint32 DockSerialNumber = 0;
    quint32 SettingBits = 0;          // counted from the most significant bit
    quint32 SensorSupportedBits = 0;  // bit n: gas code n supported
    quint16 FirmwareVersion = 0;      // x 100
    std::array<char, 7> GasTypeName{};
    quint8 PumpFlow = 0;
    quint16 RecordCounter = 0;
    quint16 FirstRecord = 0;
    quint16 NextRecord = 0;
    quint16 VisualSpan = 0;
    quint16 AudioSpan = 0;
    // Six-element arrays in the system's element order; the dock stores them the other way round.
    std::array<quint16, 6> GasValue{};
    std::array<quint8, 6> GasCode{};
    std::array<quint8, 6> T63{};
    std::array<quint8, 6> BumpDuration{};
    quint8 BumpLow = 0;
    quint8 BumpHigh = 0;
    quint8 LCDContrast = 0;
    quint8 PumpLowFlow = 0;
    std::array<quint8, 6> MACAddress{};
    std::array<quint8, 4> IPAddress{};
    std::array<quint8, 4> GatewayIP{};
    std::array<quint8, 4> SubnetMask{};
    quint16 PIN = 0;
    quint8 CalIntervalDays = 0;
    std::array<char, 25> DockAlias{};
    std::array<char, 50> TextField2{};
    std::array<char, 50> TextField1{};
    std::array<quint8, 4> SmtpServerIP{};
    quint16 AudioMin = 0;
    quint8 MicGain = 0;
    quint8 ProtocolVersion = 0;
    quint8 DHCPDelay = 0;
    std::array<quint8, 27> Reserved{};  // wire bytes 221-247: kept and sent back as they came

    // The whole block in wire order (248 bytes).
    QByteArray toWire() const;
    // What "WEE" carries: 248 bytes when the firmware is above 5.99, else the first 124.
    QByteArray toWireForFirmware() const;
    // Replaces wire bytes 0 .. n-1 with the given bytes (at most 248); the rest stays as it was.
    void assignWire(QByteArrayView bytes);
    static TDockSettings fromWire(QByteArrayView bytes);
    // A payload length "REE" accepts: 248, 124, or 237 over USB.
    static bool isAcceptedLength(int length, bool overUsb);

    // Index i is the bit of weight 2^(31 - i) of SettingBits.
    bool dockSetting(int index) const;
    void setDockSetting(int index, bool value);
    // Index n is the bit of weight 2^n of SensorSupportedBits.
    bool sensorSupported(int index) const;
    void setSensorSupported(int index, bool value);

    bool operator==(const TDockSettings &) const = default;
};

// Indexes of the dock setting bits.
enum TDockSettingBit {
    dsEthernetInstalled = 2,
    dsUseDHCP = 3,
    dsWritePIN = 4,
    dsCheckPIN = 5,
    dsCheckForInstRemoved = 6,
    dsUseCal_Interval = 7,
    dsEnable_Emailing = 8,
    dsEnable_O2Bump = 9,
    dsSlow9600 = 10,
    dsVerboseMode = 11,
};

// Indexes of the sensor support bits (the gas codes).
enum TSensorSupportBit {
    ssO2 = 0,
    ssCO = 1,
    ssH2S = 2,
    ssSO2 = 3,
    ssCO_Minus = 4,
    ssCL2 = 5,
    ssCLO2 = 6,
    ssNH3 = 7,
    ssNO2 = 8,
    ssPH3 = 9,
    ssHCN = 10,
    ssCO_Plus = 11,
    ssSO2_High = 12,
};

// One stored test record of the dock (34 bytes).
struct TDockTestRecord {
    static constexpr int WireSize = 34;

    quint32 InstrumentSerialNumber = 0;  // the docked instrument's serial number
    quint32 TestDateTime = 0;            // packed test time
    quint16 InstrumentFirmware = 0;
    quint16 STELAlarm = 0;
    quint16 TWAAlarm = 0;
    quint16 DangerAlarm = 0;
    quint16 WarningAlarm = 0;
    quint8 InstrumentType = 0;  // 9 Solvane, 10 Solmark
    quint8 SensorId = 0;
    quint16 DisposableLife = 0;
    quint8 PassFailBits = 0;
    quint8 FlagBits = 0;  // bit 7: vibrator installed
    qint16 OldSpan = 0;
    quint16 GasValue = 0;
    qint16 SpanReserve = 0;
    qint16 BumpResponse = 0;
    quint8 BumpTime = 0;
    quint8 T63 = 0;

    QByteArray toWire() const;
    // The first 34 bytes; nothing when fewer arrived.
    static std::optional<TDockTestRecord> fromWire(QByteArrayView bytes);

    // Index n is the bit of weight 2^n of PassFailBits, or of FlagBits.
    bool testPassFail(int index) const { return index >= 0 && index < 8 && (PassFailBits >> index) & 1; }
    bool flagValue(int index) const { return index >= 0 && index < 8 && (FlagBits >> index) & 1; }

    bool operator==(const TDockTestRecord &) const = default;
};

// Indexes of the pass/fail bits and the flag bit.
enum TTestPassFailBit {
    pfSpannedAndPassed = 0,
    pfSpannedAndFailed = 1,
    pfZero = 2,
    pfBump = 3,
    pfVisual = 4,
    pfVibrator = 5,
    pfAudio = 6,
    pfGlobal = 7,
};
constexpr int flVibratorInstalled = 7;

// Packed test time: bits 0-16 seconds of the day, 17-21 day, 22-25 month, 26-31 years since 1990.
// Day 0 reads as 1, month 0 as 1 and months above 12 as December; an impossible date gives nothing.
std::optional<QDateTime> DecodeVantrelixTime(quint32 packed);
// As above; an impossible date shows "Error converting date time in FromVantrelixTime Date= ..."
// and gives 1 January 1900, 01:00:00.
QDateTime FromVantrelixTime(quint32 packed);
// The inverse for whole seconds; nothing for a year outside 1990-2053.
std::optional<quint32> ToVantrelixTime(const QDateTime &value);

// Dock clock ("STC" arguments, "RTC" payload): second, minute, hour, day, month, day of the week
// (0 = Sunday; the dock does not rely on it), year - 2000. Nothing for a year outside 2000-2255.
std::optional<QByteArray> DockClockBytes(const QDateTime &value);
// The clock bytes as a date-time; nothing when fewer than 7 bytes or the date is impossible.
std::optional<QDateTime> DockClockFromBytes(QByteArrayView bytes);

// Memory back-up battery in hundredths of a volt from ADC channel 1 (768 counts are 3.00 V).
int BatteryHundredthsFromCount(quint16 count);

// Microphone gain for a measured level and the audio peak count: nothing when the count is not in
// 101-799, the level not strictly between 90 and 130 dB, or the gain would not fit in a byte.
std::optional<quint8> AudioGainFor(int peakCount, double measuredDb);
