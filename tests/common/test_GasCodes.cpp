/*
 * Checks the gas code routines against one table that gives the name, sensor id, divisor,
 * decimals, step and unit for each code. The reverse lookup from name to code is tested on its
 * own, then in a round trip through both directions.
 */
#include "GasCodes.h"

#include <gtest/gtest.h>

namespace {

// One expected result per code routine. Divisor and decimals are separate facts: code 12 has the
// name and divisor of code 3 but shows no decimals and steps by 1.
struct GasRow {
    int code;
    const char *name;
    int sensorId;
    int divisor;
    int decimals;
    double step;
    const char *unit;
};

// Every gas code with what each code routine gives for it.
const GasRow kRows[] = {
    {0, "O2", 10, 10, 1, 0.1, "%"},
    {1, "CO", 80, 10, 1, 0.1, "ppm"},
    {2, "H2S", 100, 10, 1, 0.1, "ppm"},
    {3, "SO2", 120, 10, 1, 0.1, "ppm"},
    {4, "CO-", 84, 10, 1, 0.1, "ppm"},
    {5, "Cl2", 130, 10, 1, 0.1, "ppm"},
    {6, "ClO2", 140, 100, 2, 0.01, "ppm"},
    {7, "NH3", 170, 10, 1, 0.1, "ppm"},
    {8, "NO2", 150, 10, 1, 0.1, "ppm"},
    {9, "PH3", 180, 100, 2, 0.01, "ppm"},
    {10, "HCN", 190, 10, 1, 0.1, "ppm"},
    {11, "CO+", 83, 10, 1, 0.1, "ppm"},
    {12, "SO2", 120, 10, 0, 1.0, "ppm"},
    {13, "LEL", 20, 10, 0, 1.0, "ppm"},
    {14, "Unknown (14)", 0, 10, 0, 1.0, "ppm"},
    {200, "Unknown (200)", 0, 10, 0, 1.0, "ppm"},
    {255, "Unknown (255)", 0, 10, 0, 1.0, "ppm"},
};

} // namespace

TEST(GasCodes, EveryCodeFollowsTheGasTable)
{
    for (const GasRow &row : kRows) {
        SCOPED_TRACE(row.code);
        const auto code = std::uint8_t(row.code);
        EXPECT_EQ(GasCodeToName(code), QString(row.name));
        EXPECT_EQ(GasCodeToSensorId(code), row.sensorId);
        EXPECT_EQ(GasScaleDivisor(code), row.divisor);
        EXPECT_EQ(GasDecimals(code), row.decimals);
        EXPECT_DOUBLE_EQ(GasStep(code), row.step);
        EXPECT_EQ(GasUnitText(code), QString(row.unit));
    }
}

// The lookup compares the text exactly, and a name it does not know gives 1, the same answer as
// "CO". A caller therefore cannot tell an unknown name from carbon monoxide by the result.
TEST(GasCodes, NameToCodeMatchesTheSetupFileKeysExactly)
{
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"O2", 0},   {"CO", 1},   {"H2S", 2},  {"SO2", 3},  {"CO-", 4},   {"CL2", 5},
        {"CLO2", 6}, {"NH3", 7},  {"NO2", 8},  {"PH3", 9},  {"HCN", 10},  {"CO+", 11},
        // Not keys: mixed case, blanks, the names of codes without a key, nothing at all.
        {"Cl2", 1},  {"ClO2", 1}, {"o2", 1},   {" O2", 1},  {"O2 ", 1},   {"LEL", 1},
        {"", 1},     {"XYZ", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GasNameToCode(QString(c.name)), c.code) << '"' << c.name << '"';
}

TEST(GasCodes, EveryKeyedNameComesBackToItsCode)
{
    // The range stops at 11 because code 12 is also named "SO2" and would come back as 3.
    for (int code = 0; code <= 11; ++code) {
        // The keys are upper case while some names are not: "Cl2" must become "CL2" to be found.
        const QString key = GasCodeToName(std::uint8_t(code)).toUpper();
        EXPECT_EQ(GasNameToCode(key), code) << key.toStdString();
    }
}
