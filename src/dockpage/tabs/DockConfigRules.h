#pragma once

// The rules between the dock's configuration block and the controls of the dock tab and the
// Ethernet dialog: which item or position a stored value shows, what a control writes back, and
// how a typed number is checked against the width of its field. No widgets here.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace DockConfigRules {

// Calibration interval: items "1" to "180"; a stored value outside shows 30 days.
int CalIntervalItem(int Days);
int CalIntervalDays(int Item);

// Pump low flow: items "10" to "50" (41 items); the stored value selects item value - 11, so a
// stored 31 shows "30". No selection (-1) when that item does not exist.
constexpr int PumpLowFlowItemCount = 41;
int PumpLowFlowItem(int Stored);
int PumpLowFlowFromItem(int Item);

// Audio sensitivity: spans 3, 5, 7, 9 are items 0 to 3; any other span shows item 0, and no
// selection writes 3.
QStringList AudioSensitivityItems();
int AudioSensitivityItem(int Span);
int AudioSpanFromItem(int Item);
QString AudioSensitivityHint(int Item);

// Sliders: audio min 80 to 100 (90 otherwise), LCD contrast 0 to 100 (0 otherwise).
int AudioMinPosition(int Stored);
int LcdContrastPosition(int Stored);

// Stored audio values above 700 are out of range: reported and replaced in memory by these.
constexpr int AudioOutOfRangeAbove = 700;
constexpr int AudioMinDefault = 90;
constexpr int AudioSpanDefault = 9;
QString AudioMinOutOfRangeText(int Stored);
QString AudioSpanOutOfRangeText(int Stored);

// The pump never runs below 30.
constexpr int PumpFlowFloor = 30;
int PumpFlowToStore(int Typed);

// "6.78" for 678.
QString VersionText(int Version);
// "3.05 volts" for 305 hundredths; below 2.00 V the memory backup battery is low.
QString BatteryText(int Hundredths);
bool BatteryLow(int Hundredths);
QString BatteryLowHint();

QString PinStatusText(bool CheckPIN, bool WritePIN);

// The trimmed alias, at most 24 characters, NUL up to the 25th byte.
void AliasToBytes(const QString &Alias, std::array<char, 25> &Bytes);

// A typed number for a field of the block: a whole number from 0 to Max, or nothing.
std::optional<std::int64_t> ParseFieldNumber(const QString &Text, std::int64_t Max);
// The one message for an edit that does not fit its field.
QString FieldNumberError(const QString &FieldName, const QString &Text, std::int64_t Max);
// The protocol version is taken only when its text is a whole number 0 to 255.
std::optional<int> ProtocolVersionFromText(const QString &Text);

// The twelve gas-support check boxes: names, captions in the order of their controls, with their bits.
struct TSupportBox {
    const char *Name;
    const char *Caption;
    int Bit;
};
const std::array<TSupportBox, 12> &SupportBoxes();
// The preset of "Standard" (item 0) or "Enhanced" (any other item) for a box.
bool PresetChecks(int Item, int Bit);

// Ethernet: DHCP delay items "0", "5" ... "90", "100", "110", "120".
QStringList DhcpDelayItems();
int DhcpDelayItem(int Seconds);
int DhcpDelaySeconds(int Item);
// An address byte typed into the Ethernet dialog: a decimal 0 to 255, or nothing.
std::optional<std::uint8_t> AddressByte(const QString &Text);

} // namespace DockConfigRules
