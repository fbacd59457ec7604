/*
 * Turns a gas type from the gas set-up INI file into the dock's sensor slots, and serves the gas
 * type list and the value edits around it. ApplyGasType parses the type's component section, then
 * asks GasValue, BumpDuration and T63 for each component's figures. Without an INI file the
 * readers return empty lists or fallback values instead of failing. The free functions need no
 * file: they filter the list by the dock's sensors, find the dock's type in it and round edited
 * values.
 */
#include "GasSetupFile.h"

#include "DisplayRoutines.h"
#include "MyINIFile.h"

#include <cfenv>
#include <cmath>
#include <vector>

namespace {

const QString kSupportedGases = QStringLiteral("SupportedGases");
const QString kDefaultGasValue = QStringLiteral("DefaultGasValue");
const QString kBumpDuration = QStringLiteral("BumpDuration");
const QString kT63 = QStringLiteral("T63");
constexpr int kNoGasValue = 65535;
// BumpDuration narrows this to a byte, which gives 256 - 99 = 157, so a component without an entry
// differs from an unused slot, which holds 255.
constexpr int kNoBumpDuration = -99;
constexpr int kNoT63 = 255;
constexpr std::size_t kSlots = 6;

QString componentSection(const QString &gasType) { return gasType + QStringLiteral("Gas"); }

// True when the dock lacks what the gas type needs; texts other than these always stay.
bool unsupported(const QString &item, const TDockSettings &s)
{
    // Any one of the three CO sensor kinds is enough, both for CO alone and for the CO/H2S pair
    // below.
    const bool anyCo = s.sensorSupported(ssCO) || s.sensorSupported(ssCO_Minus) || s.sensorSupported(ssCO_Plus);
    if (item == QLatin1String("CO"))
        return !anyCo;
    if (item == QLatin1String("H2S"))
        return !s.sensorSupported(ssH2S);
    if (item == QLatin1String("SO2"))
        return !s.sensorSupported(ssSO2);
    if (item == QLatin1String("CO/H2S"))
        return !s.sensorSupported(ssH2S) || !anyCo;
    if (item == QLatin1String("CL2"))
        return !s.sensorSupported(ssCL2);
    if (item == QLatin1String("NO2"))
        return !s.sensorSupported(ssNO2);
    if (item == QLatin1String("NH3"))
        return !s.sensorSupported(ssNH3);
    if (item == QLatin1String("CLO2"))
        return !s.sensorSupported(ssCLO2);
    if (item == QLatin1String("PH3"))
        return !s.sensorSupported(ssPH3);
    if (item == QLatin1String("HCN"))
        return !s.sensorSupported(ssHCN);
    return false;
}

} // namespace

QStringList TGasSetupFile::GasTypes() const
{
    return m_ini ? m_ini->ReadSection(kSupportedGases) : QStringList();
}

int TGasSetupFile::ComponentCount(const QString &GasType) const
{
    return m_ini ? m_ini->ReadInteger(kSupportedGases, GasType, 0) : 0;
}

QStringList TGasSetupFile::ComponentNames(const QString &GasType) const
{
    return m_ini ? m_ini->ReadSection(componentSection(GasType)) : QStringList();
}

std::uint16_t TGasSetupFile::GasValue(const QString &GasType, const QString &Component) const
{
    if (!m_ini)
        return kNoGasValue;
    const QString key = Component + QStringLiteral("Gas");
    int value = m_ini->ReadInteger(kDefaultGasValue, key, kNoGasValue);
    const int own = m_ini->ReadInteger(GasType + QStringLiteral("DefGasValues"), key, kNoGasValue);
    // The type's own entry overrides the shared default: with 100 shared and 50 of its own the
    // result is 50. An own entry of 65535 counts as absent.
    if (own != kNoGasValue)
        value = own;
    return std::uint16_t(value);
}

std::uint8_t TGasSetupFile::BumpDuration(const QString &Component) const
{
    return std::uint8_t(m_ini ? m_ini->ReadInteger(kBumpDuration, Component, kNoBumpDuration) : kNoBumpDuration);
}

std::uint8_t TGasSetupFile::T63(const QString &Component) const
{
    return std::uint8_t(m_ini ? m_ini->ReadInteger(kT63, Component, kNoT63) : kNoT63);
}

bool TGasSetupFile::ApplyGasType(const QString &GasType, TDockSettings &Settings, QString &Error) const
{
    const QString section = componentSection(GasType);
    // With no INI file or an empty section there are no lines, so the call still succeeds: it sets
    // the type name and leaves all six slots unused.
    const QStringList lines = m_ini ? m_ini->ReadSectionValues(section) : QStringList();

    // Every line is checked before anything changes, so a bad line leaves the dock's slots alone.
    struct Component {
        QString name;
        std::uint8_t code;
    };
    std::vector<Component> components;
    for (const QString &line : lines) {
        // Lines after the sixth component are dropped unchecked, so a bad code there does not fail
        // the call.
        if (components.size() == kSlots)
            break;
        // "CO=2" gives the name CO and the code 2. Without a '=' the index is -1, so name and
        // number are both taken from the whole line, and a plain word is refused as a code.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = line.left(eq);
        bool ok = false;
        const int code = line.mid(eq + 1).toInt(&ok, 10);
        if (!ok || code < 0 || code > 255) {
            Error = QStringLiteral("The gas code in %1, section [%2], line \"%3\" is not a whole number from 0 to 255.")
                        .arg(m_ini->FileName(), section, line);
            return false;
        }
        components.push_back({name, std::uint8_t(code)});
    }

    // Clears all slots first; a type with fewer components than the last one would otherwise keep
    // old gases in the later slots.
    Settings.GasCode.fill(255);
    Settings.GasValue.fill(kNoGasValue);
    Settings.BumpDuration.fill(255);
    Settings.T63.fill(255);
    StrToCharBuffer(Settings.GasTypeName, GasType);
    for (std::size_t slot = 0; slot < components.size(); ++slot) {
        const Component &c = components[slot];
        Settings.GasCode[slot] = c.code;
        Settings.GasValue[slot] = GasValue(GasType, c.name);
        Settings.BumpDuration[slot] = BumpDuration(c.name);
        Settings.T63[slot] = T63(c.name);
    }
    return true;
}

QStringList SupportedGasTypes(QStringList Items, const TDockSettings &Settings)
{
    bool removed = true;
    // One item is always kept, even an unsupported one, so a filled list never becomes empty. Each
    // removal shifts the indexes, so the scan starts again from the top.
    while (removed && Items.size() > 1) {
        removed = false;
        for (qsizetype i = 0; i < Items.size(); ++i) {
            if (unsupported(Items[i], Settings)) {
                Items.removeAt(i);
                removed = true;
                break;
            }
        }
    }
    return Items;
}

int GasTypeIndexForDock(const QStringList &Items, const QString &DockGasTypeName)
{
    // The second match serves a dock name cut to six characters: "ABCDEF" finds the item
    // "ABCDEFGH". If several items match in the same way, the last one wins.
    int exact = -1, cut = -1;
    for (qsizetype i = 0; i < Items.size(); ++i) {
        if (Items[i] == DockGasTypeName)
            exact = int(i);
        else if (Items[i].left(6) == DockGasTypeName)
            cut = int(i);
    }
    if (exact >= 0)
        return exact;
    // Index 0 also stands for "not found" and is returned for an empty list, so check the list
    // before using it.
    return cut >= 0 ? cut : 0;
}

int GasEditToStored(double Shown, int Divisor)
{
    // The edit's value carries binary noise (20.9 x 10 is not exactly 209); round it off at a
    // millionth before the halves-to-even rounding, so a shown x.5 is a true half.
    const double scaled = std::round(Shown * Divisor * 1e6) / 1e6;
    // The rounding mode belongs to the whole thread and nearbyint obeys it, so it is set for this
    // one call and then put back. With a divisor of 10, 20.85 becomes 208.5 and is stored as 208,
    // while 20.95 becomes 209.5 and is stored as 210.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(scaled);
    std::fesetround(saved);
    return int(rounded);
}
