/*
 * Looks up names, sensor ids and number formats by gas code. The code is the index into kGases, so
 * the position of a row must match its value in TGasCode.
 */
#include "GasCodes.h"

#include <array>

namespace {

struct GasRow {
    const char *name;
    const char *key; // nullptr: the set-up file cannot name it
    int sensorId;
};

constexpr std::array<GasRow, 14> kGases{{
    {"O2", "O2", 10},
    {"CO", "CO", 80},
    {"H2S", "H2S", 100},
    {"SO2", "SO2", 120},
    {"CO-", "CO-", 84},
    {"Cl2", "CL2", 130},
    {"ClO2", "CLO2", 140},
    {"NH3", "NH3", 170},
    {"NO2", "NO2", 150},
    {"PH3", "PH3", 180},
    {"HCN", "HCN", 190},
    {"CO+", "CO+", 83},
    {"SO2", nullptr, 120}, // high-range SO2 shares name and sensor id with code 3
    {"LEL", nullptr, 20},
}};

bool hundredths(std::uint8_t code) { return code == gcClO2 || code == gcPH3; }

} // namespace

QString GasCodeToName(std::uint8_t Code)
{
    if (Code < kGases.size())
        return QString::fromLatin1(kGases[Code].name);
    return QStringLiteral("Unknown (%1)").arg(Code);
}

std::uint8_t GasNameToCode(const QString &Name)
{
    // Case counts: "CL2" gives 6, while "Cl2" matches no key and falls back to CO. Rows without a
    // key are skipped, so "SO2" gives 3.
    for (std::size_t code = 0; code < kGases.size(); ++code) {
        if (kGases[code].key && Name == QLatin1String(kGases[code].key))
            return std::uint8_t(code);
    }
    return gcCO;
}

int GasCodeToSensorId(std::uint8_t Code)
{
    return Code < kGases.size() ? kGases[Code].sensorId : 0;
}

// A stored 25 of ClO2 stands for 0.25 ppm, a stored 105 of H2S for 10.5 ppm.
int GasScaleDivisor(std::uint8_t Code) { return hundredths(Code) ? 100 : 10; }

int GasDecimals(std::uint8_t Code)
{
    if (hundredths(Code))
        return 2;
    // Codes from 12 up, unknown ones and 255 included, get no decimals.
    return Code >= gcSO2High ? 0 : 1;
}

double GasStep(std::uint8_t Code)
{
    if (hundredths(Code))
        return 0.01;
    return Code >= gcSO2High ? 1.0 : 0.1;
}

QString GasUnitText(std::uint8_t Code) { return Code == gcO2 ? QStringLiteral("%") : QStringLiteral("ppm"); }
