/*
 * Converts stored dock values into list items, slider positions and texts, and turns chosen items
 * and typed text back into values to store. The item functions work in pairs, so a change to an
 * offset or a list has to be made on both sides. A stored value out of range falls back to a fixed
 * item or to no selection, while typed text goes through ParseFieldNumber, which refuses a bad
 * number instead of adjusting it. Nothing but constant tables is kept, so the functions may be
 * called in any order.
 */
#include "DockConfigRules.h"

#include "DockRecords.h"

#include <algorithm>

namespace DockConfigRules {

namespace {
// Indexed by list item, so the order must match AudioSensitivityItems: item 1, "Industrial -
// Quiet", stands for span 5.
constexpr int kSpans[4] = {3, 5, 7, 9};
}

// Day 1 is item 0 and day 180 is item 179. The fallback 29 is the item for 30 days.
int CalIntervalItem(int Days) { return Days >= 1 && Days <= 180 ? Days - 1 : 29; }

int CalIntervalDays(int Item) { return Item + 1; }

int PumpLowFlowItem(int Stored)
{
    // A stored 51 gives item 40, the last one; 52 gives 41, which is refused.
    const int item = Stored - 11;
    return item >= 0 && item < PumpLowFlowItemCount ? item : -1;
}

int PumpLowFlowFromItem(int Item) { return Item + 11; }

QStringList AudioSensitivityItems()
{
    return {QStringLiteral("Industrial - Noisy"), QStringLiteral("Industrial - Quiet"), QStringLiteral("Office - Noisy"),
            QStringLiteral("Office - Quiet")};
}

int AudioSensitivityItem(int Span)
{
    for (int i = 0; i < 4; ++i)
        if (kSpans[i] == Span)
            return i;
    return 0;
}

// The range test also catches -1, the index of a combo box without a selection.
int AudioSpanFromItem(int Item) { return Item >= 0 && Item < 4 ? kSpans[Item] : 3; }

QString AudioSensitivityHint(int Item)
{
    return QStringLiteral("Audio Peak dBAs must be %1 dBAs > Audio Min").arg(AudioSpanFromItem(Item));
}

int AudioMinPosition(int Stored) { return Stored >= 80 && Stored <= 100 ? Stored : 90; }

int LcdContrastPosition(int Stored) { return Stored >= 0 && Stored <= 100 ? Stored : 0; }

QString AudioMinOutOfRangeText(int Stored)
{
    return QStringLiteral("ERROR: The Audio Min testing parameter is out of range(%1). This will cause errors when "
                          "testing the audio alarms until this is corrected. The Audio Min has been set to the "
                          "default.  Please update the dock configuration with \"Set Config\" button to correct the "
                          "problem.")
        .arg(Stored);
}

QString AudioSpanOutOfRangeText(int Stored)
{
    return QStringLiteral("ERROR: The Audio Span testing parameter is out of range(%1). This will cause errors when "
                          "testing the audio alarms until this is corrected. The Audio Span has been set to the "
                          "default of %2.  Please update the dock configuration with \"Set Config\" button to "
                          "correct the problem.")
        .arg(Stored)
        .arg(AudioSpanDefault);
}

int PumpFlowToStore(int Typed) { return std::max(Typed, PumpFlowFloor); }

QString VersionText(int Version)
{
    // The minor part is padded to two digits, so 605 reads "6.05" and not "6.5".
    return QStringLiteral("%1.%2").arg(Version / 100).arg(Version % 100, 2, 10, QLatin1Char('0'));
}

QString BatteryText(int Hundredths)
{
    return QString::asprintf("%2.2f", double(Hundredths) / 100.0) + QStringLiteral(" volts");
}

// Exactly 200 is not low; 199 is.
bool BatteryLow(int Hundredths) { return Hundredths < 200; }

QString BatteryLowHint()
{
    return QStringLiteral("Memory backup battery is too low.\n\rPlease contact Tressalon to get replaced or test "
                          "records will be lost when dock is powered down.");
}

QString PinStatusText(bool CheckPIN, bool WritePIN)
{
    // Checking takes precedence when both flags are set, so the writing text appears only without
    // it.
    if (CheckPIN)
        return QStringLiteral("PIN Lock Enabled");
    if (WritePIN)
        return QStringLiteral("PIN Lock Writing Enabled");
    return QString();
}

void AliasToBytes(const QString &Alias, std::array<char, 25> &Bytes)
{
    // Clearing first leaves no tail of a longer earlier alias, and since at most 24 bytes are
    // copied, the last byte stays NUL.
    Bytes.fill('\0');
    const QByteArray text = Alias.trimmed().left(24).toLatin1();
    std::copy_n(text.constData(), std::min<qsizetype>(text.size(), 24), Bytes.begin());
}

std::optional<std::int64_t> ParseFieldNumber(const QString &Text, std::int64_t Max)
{
    bool ok = false;
    // Empty text, trailing letters and numbers too large for 64 bits all clear ok, so they are
    // refused like a negative value.
    const qlonglong value = Text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > Max)
        return std::nullopt;
    return value;
}

QString FieldNumberError(const QString &FieldName, const QString &Text, std::int64_t Max)
{
    return QStringLiteral("%1: \"%2\" is not a whole number from 0 to %3. Nothing was sent to the dock.")
        .arg(FieldName, Text)
        .arg(Max);
}

std::optional<int> ProtocolVersionFromText(const QString &Text)
{
    const auto value = ParseFieldNumber(Text, 255);
    if (!value)
        return std::nullopt;
    return int(*value);
}

const std::array<TSupportBox, 12> &SupportBoxes()
{
    // Entry i belongs to check box i of the dock tab, so reordering entries moves the boxes on
    // screen. The table is static, which keeps the returned reference valid after the call.
    static const std::array<TSupportBox, 12> boxes{{
        {"chkDockO2Supported", "O2", ssO2},
        {"chkDockCOSupported", "CO", ssCO},
        {"chkDockCOMinusSupported", "CO-", ssCO_Minus},
        {"chkDockCOPlusSupported", "CO+", ssCO_Plus},
        {"chkDockH2SSupported", "H2S", ssH2S},
        {"chkDockSO2Supported", "SO2", ssSO2},
        {"chkDockNO2Supported", "NO2", ssNO2},
        {"chkDockCl2Supported", "Cl2", ssCL2},
        {"chkDockClO2Supported", "ClO2", ssCLO2},
        {"chkDockNH3Supported", "NH3", ssNH3},
        {"chkDockHCNSupported", "HCN", ssHCN},
        {"chkDockPH3Supported", "PH3", ssPH3},
    }};
    return boxes;
}

bool PresetChecks(int Item, int Bit)
{
    if (Item == 0)
        return Bit == ssO2 || Bit == ssCO || Bit == ssCO_Minus || Bit == ssCO_Plus || Bit == ssH2S || Bit == ssSO2;
    // Reached for an Item of -1 as well, so no selection counts as "Enhanced".
    return Bit != ssCLO2;
}

QStringList DhcpDelayItems()
{
    QStringList items;
    for (int s = 0; s <= 90; s += 5)
        items << QString::number(s);
    for (int s : {100, 110, 120})
        items << QString::number(s);
    return items;
}

int DhcpDelayItem(int Seconds)
{
    if (Seconds <= 0)
        return 0;
    if (Seconds <= 90)
        return Seconds % 5 == 0 ? Seconds / 5 : 0;
    // The 19 items from 0 to 90 take indexes 0 to 18, so 100 gives 18 + 1 = 19 and 120 gives 21. A
    // delay that is not in the list, such as 7 or 95, shows item 0.
    if (Seconds == 100 || Seconds == 110 || Seconds == 120)
        return 18 + (Seconds - 90) / 10;
    return 0;
}

int DhcpDelaySeconds(int Item)
{
    const QStringList items = DhcpDelayItems();
    return Item >= 0 && Item < items.size() ? items[Item].toInt() : 0;
}

std::optional<std::uint8_t> AddressByte(const QString &Text)
{
    const auto value = ParseFieldNumber(Text, 255);
    if (!value)
        return std::nullopt;
    // The limit of 255 makes the cast lossless: "256" yields nothing rather than wrapping to 0.
    return std::uint8_t(*value);
}

} // namespace DockConfigRules
