#pragma once

#include <QString>
#include <cstdint>

// Gas codes as the instrument, the dock and the database store them; 255 marks an empty dock
// component slot. Stored gas values are tenths of the display unit, hundredths for ClO2 and PH3.
enum TGasCode : std::uint8_t {
    gcO2 = 0,
    gcCO = 1,
    gcH2S = 2,
    gcSO2 = 3,
    gcCOMinus = 4,
    gcCl2 = 5,
    gcClO2 = 6,
    gcNH3 = 7,
    gcNO2 = 8,
    gcPH3 = 9,
    gcHCN = 10,
    gcCOPlus = 11,
    gcSO2High = 12,
    gcLEL = 13,
    gcEmptySlot = 255,
};

QString GasCodeToName(std::uint8_t Code);
// Exact match against the gas set-up file's keys; anything else gives CO.
std::uint8_t GasNameToCode(const QString &Name);
int GasCodeToSensorId(std::uint8_t Code);

int GasScaleDivisor(std::uint8_t Code);
int GasDecimals(std::uint8_t Code);
double GasStep(std::uint8_t Code);
QString GasUnitText(std::uint8_t Code);
