#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// The docked instrument as its identification found it (VXDockIdentify.cpp) and what the dock's
// test of it reported.
struct TInstrumentData {
    std::uint32_t InstrSerialNumber = 0;
    std::uint32_t LastInstrSerial = 0;
    std::uint8_t InstrType = 0;
    QString InstrModelText;
    QString NGSuffix;
    std::uint8_t InstrSensorCode = 0;
    QDateTime FullCalDate, LastZeroCalDate, LastSpanCalDate;
    bool InstrumentOnline = false;

    QString LastBumpReadingText;
    std::uint8_t TestedSensorCode = 0;
    int AudioTestPeak = -999;
    int AudioTestMin = -999;
};
