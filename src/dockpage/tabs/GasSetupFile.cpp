/*
 * Reads the gas set-up INI file and writes a chosen gas type into the dock's settings. GasTypes
 * supplies the list, SupportedGasTypes drops what the dock's sensors cannot handle, and
 * GasTypeIndexForDock finds the entry to select. ApplyGasType then parses the type's component
 * section and looks up each component's value, bump duration and T63 through the other readers.
 * All file access goes through m_ini; without it the readers return the same results as for
 * missing entries.
 */
#include "GasSetupFile.h"

#include "DisplayRoutines.h"
#include "MyINIFile.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <vector>

namespace {

const QString kSupportedGases = QStringLiteral("SupportedGases");
const QString kDefaultGasValue = QStringLiteral("DefaultGasValue");
const QString kBumpDuration = QStringLiteral("BumpDuration");
const QString kT63 = QStringLiteral("T63");
// These stand for an entry that is not in the file. A file that states 65535 as a gas value is
// therefore treated as having none.
constexpr int kNoGasValue = 65535;
constexpr int kNoBumpDuration = -99;
constexpr int kNoT63 = 255;
// Bounds the index into the slot arrays of TDockSettings, so it must not exceed their size.
constexpr std::size_t kSlots = 6;

QString componentSection(const QString &gasType) { return gasType + QStringLiteral("Gas"); }

// A text from the file as a message shows it: control characters (a NUL would end the message
// there) are written as \xNN.
QString shown(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A tab, for instance, comes out as \x09.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// True when the dock lacks what the gas type needs; texts other than these always stay.
bool unsupported(const QString &item, const TDockSettings &s)
{
    // One CO sensor of any of the three kinds is enough for a CO gas. The comparisons below are
    // case-sensitive, so "Cl2" would not be recognised as "CL2" and would stay in the list.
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
    // The section GasTypes lists holds a number under each type. ApplyGasType does not use that
    // number; it goes by the lines of the component section.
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
    // A value in the type's own section wins over the general default: with 100 in DefaultGasValue
    // and 50 here, the result is 50.
    const int own = m_ini->ReadInteger(GasType + QStringLiteral("DefGasValues"), key, kNoGasValue);
    if (own != kNoGasValue)
        value = own;
    return std::uint16_t(value);
}

std::uint8_t TGasSetupFile::BumpDuration(const QString &Component) const
{
    // The fallback -99 does not fit in an unsigned byte, so a missing entry is returned as 157
    // (256 - 99), not as the 255 that marks an unused slot.
    return std::uint8_t(m_ini ? m_ini->ReadInteger(kBumpDuration, Component, kNoBumpDuration) : kNoBumpDuration);
}

std::uint8_t TGasSetupFile::T63(const QString &Component) const
{
    return std::uint8_t(m_ini ? m_ini->ReadInteger(kT63, Component, kNoT63) : kNoT63);
}

bool TGasSetupFile::ApplyGasType(const QString &GasType, TDockSettings &Settings, QString &Error) const
{
    const QString section = componentSection(GasType);
    const QStringList lines = m_ini ? m_ini->ReadSectionValues(section) : QStringList();

    // Every line is checked before anything changes, so a bad line leaves the dock's slots alone.
    struct Component {
        QString name;
        std::uint8_t code;
    };
    std::vector<Component> components;
    for (const QString &line : lines) {
        // Lines after the sixth component are not looked at, so an error in them is not reported
        // either.
        if (components.size() == kSlots)
            break;
        // "CO=3" gives the name "CO" and code 3. Without an equals sign eq is -1, and both name
        // and value become the whole line, so a bare "CO" fails the digit test.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = line.left(eq);
        // Only digits: a number parser would stop at a NUL and take "2<NUL>x" for 2.
        const QString value = line.mid(eq + 1);
        // The test for empty is needed because all_of is true for an empty range. toInt then sets
        // ok again, which refuses digits too many for an int.
        bool ok = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
        const int code = ok ? value.toInt(&ok, 10) : -1;
        if (!ok || code < 0 || code > 255) {
            // m_ini cannot be null here, since without it there are no lines to loop over.
            Error = QStringLiteral("The gas code in %1, section [%2], line \"%3\" is not a whole number from 0 to 255.")
                        .arg(m_ini->FileName(), shown(section), shown(line));
            return false;
        }
        components.push_back({name, std::uint8_t(code)});
    }
    // Without its component section the type would empty every slot: the dock would hold no gas.
    if (components.empty()) {
        Error = QStringLiteral("The gas type \"%1\" in %2 has no component gases: its section [%3] is missing or "
                               "empty. The dock's gases were not changed.")
                    .arg(shown(GasType), m_ini ? m_ini->FileName() : QString(), shown(section));
        return false;
    }

    // Nothing below returns false, so the slots are never left half written. Clearing all of them
    // first matters when the new type has fewer components: going from four to two must not leave
    // the old gases in slots 2 and 3.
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

QString NoGasTypesText(const QString &FileName)
{
    return QStringLiteral("The gas set-up file %1 offers no gas types: it needs a [SupportedGases] section that "
                          "lists them, in a plain text file (not UTF-16). No calibration gas can be chosen.")
        .arg(FileName);
}

QStringList SupportedGasTypes(QStringList Items, const TDockSettings &Settings)
{
    bool removed = true;
    // Each removal shifts the later indexes, so the scan starts again from the front. The size
    // test keeps the last remaining item even if it is unsupported: with no sensors, "CO" and
    // "H2S" leave "H2S". An empty list stays empty.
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
    // The dock may hold only the first six characters of a name. If it says "CO/H2S", an item of
    // exactly that name beats a longer one that merely begins with it; among equal matches the
    // last wins. With no match the result is 0, even for an empty list, so the caller must check
    // the size before indexing.
    int exact = -1, cut = -1;
    for (qsizetype i = 0; i < Items.size(); ++i) {
        if (Items[i] == DockGasTypeName)
            exact = int(i);
        else if (Items[i].left(6) == DockGasTypeName)
            cut = int(i);
    }
    if (exact >= 0)
        return exact;
    return cut >= 0 ? cut : 0;
}

int GasEditToStored(double Shown, int Divisor)
{
    // The edit's value carries binary noise (20.9 x 10 is not exactly 209); round it off at a
    // millionth before the halves-to-even rounding, so a shown x.5 is a true half.
    const double scaled = std::round(Shown * Divisor * 1e6) / 1e6;
    // nearbyint follows the thread's current rounding mode, so the mode is set for this one call
    // and then put back for other code. With a divisor of 10, 0.25 becomes 2.5 and is stored as 2,
    // while 0.35 becomes 3.5 and is stored as 4.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(scaled);
    std::fesetround(saved);
    return int(rounded);
}
