#pragma once

// A passed, completed bump test of a CO Solvane, as a dock page holds it after the dock's "Cmd_Disc".

#include "GasCodes.h"
#include "SolvaneImage.h"
#include "VXDock.h"

#include <QDateTime>
#include <cstdint>

// A completed test of a CO Solvane on dock 4711 with template "Site A", before its result is set.
inline TTestSnapshot CompletedSolvaneSnapshot(const TfraDockInfo &page, std::uint32_t serial)
{
    TTestSnapshot s = page.TakeDockRecordSnapshot();
    s.Record.InstrumentSerialNumber = serial;
    s.Record.InstrumentType = 9;
    s.Record.InstrumentFirmware = 95;
    s.Record.SensorId = gcCO;
    s.Record.DangerAlarm = 1000;
    s.TestTime = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
    s.InstrSerialNumber = serial;
    s.InstrType = 9;
    s.InstrSensorCode = gcCO;
    s.InstrModelText = QStringLiteral("Solvane");
    s.DockSerialNumber = 4711;
    s.DockVersionText = QStringLiteral("6.78");
    s.TestCompletedOK = true;
    s.TemplateName = QStringLiteral("Site A");
    s.TemplateId = 3;
    s.UnitEEData = QByteArray(64, '\0');
    s.UnitEEData[SolvaneEE::Unit::FirmwareNumber] = char(95);
    s.SensorEEData = QByteArray(64, '\0');
    s.FullCalDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    s.LastZeroTime = s.FullCalDate;
    s.LastSpanTime = s.FullCalDate;
    return s;
}

// The same test passed: bump, zero and audio, at the given time.
inline TTestSnapshot PassedBumpSnapshot(const TfraDockInfo &page, std::uint32_t serial, const QDateTime &testTime)
{
    TTestSnapshot s = CompletedSolvaneSnapshot(page, serial);
    s.Record.WarningAlarm = 350;
    s.Record.GasValue = 1000;
    s.Record.PassFailBits = (1u << pfGlobal) | (1u << pfBump) | (1u << pfZero) | (1u << pfAudio);
    s.TestTime = testTime;
    s.CalDueReminder = 90;
    s.UnitEEData[SolvaneEE::Unit::DataloggerInterval] = char(30);
    s.UnitEEData[SolvaneEE::Unit::StelMinutes] = char(15);
    s.UnitEEData[SolvaneEE::Unit::BumpInterval] = char(7);
    s.TestReport = QStringLiteral("SV_DETECTED\nBump Test Passed");
    return s;
}
