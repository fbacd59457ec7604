#pragma once

#include "DockRecords.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TMemIniFile;

// The gas set-up file (VantrelixGasSetup.ini) as the dock page reads it: the gas types offered,
// the component gases of each with their codes, default concentrations, bump durations and T63
// times. Reads from a loaded memory INI; none reads as an empty file.
class TGasSetupFile {
public:
    explicit TGasSetupFile(const TMemIniFile *Ini) : m_ini(Ini) {}

    // The keys of SupportedGases in file order.
    QStringList GasTypes() const;
    // How many component rows a gas type shows (SupportedGases value, 0 when not a number).
    int ComponentCount(const QString &GasType) const;
    // The keys of the gas type's component section in file order.
    QStringList ComponentNames(const QString &GasType) const;

    // The concentration of a component for a gas type: the type's override when it gives anything
    // but 65535, else DefaultGasValue, else 65535.
    std::uint16_t GasValue(const QString &GasType, const QString &Component) const;
    // Bump duration in seconds; a missing key gives -99, stored as its low byte 157.
    std::uint8_t BumpDuration(const QString &Component) const;
    // T63 time; 255 when the file gives none.
    std::uint8_t T63(const QString &Component) const;

    // Puts the file's values for GasType into the six component slots and the gas type name.
    // A component line whose gas code is not a whole number from 0 to 255, or a type without
    // component lines (its section missing, misspelled or empty), leaves Settings as it was and
    // returns false with Error naming the file, the section and the line or the type.
    bool ApplyGasType(const QString &GasType, TDockSettings &Settings, QString &Error) const;

private:
    const TMemIniFile *m_ini;
};

// The report of a gas set-up file that exists but yields no gas types (empty, not text, UTF-16, or
// without a [SupportedGases] section).
QString NoGasTypesText(const QString &FileName);

// The gas types a dock can serve, scanned as the dock page always did: the first unsupported item
// goes and the scan starts again; the last remaining item is never removed.
QStringList SupportedGasTypes(QStringList Items, const TDockSettings &Settings);

// The item the dock's stored gas type name selects. The dock keeps six characters of the name, so
// a longer item matches on its first six; an item equal in full comes first; the last of equal
// items wins; 0 when none matches.
int GasTypeIndexForDock(const QStringList &Items, const QString &DockGasTypeName);

// A stored concentration to and from the value an edit shows: Stored / Divisor, and back rounded
// to the nearest whole stored unit with halves to the even neighbour (20.9 % gives 209).
int GasEditToStored(double Shown, int Divisor);
