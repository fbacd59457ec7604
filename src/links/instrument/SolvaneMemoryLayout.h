#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The instrument's event logger entries, datalogger session headers and datalogger records as the
// PC keeps them. This is the one definition of these layouts: the download, the data-viewer files,
// the database writers and the instrument simulator all read and write the fields through it.
// Values wider than a byte are little-endian, as the instrument sends them.

// One event logger entry, always kept in its 12-byte form.
struct TSolvaneEvent {
    static constexpr int Size = 12;
    static constexpr int ShortSize = 10; // the form without alarm flags
    static constexpr int NoValue = -999;

    std::uint32_t StartTime = 0; // instrument time word (TSolvane::FromSolvaneTime)
    std::int16_t MaxReading = NoValue;
    std::int16_t AvgReading = NoValue;
    std::int16_t Duration = 0;  // seconds
    std::int16_t AlarmFlags = NoValue; // -999 when the instrument sent the short form

    // Reads a stored 12-byte entry; missing bytes read as 0.
    static TSolvaneEvent decode(const QByteArray &entry);
    QByteArray encode() const;
    // The stored entry of an event as received in its short (10) or long (12) form.
    static QByteArray storedEntry(const QByteArray &received);
};

// One datalogger session header ("RSS"): 64 bytes.
struct TSessionHeader {
    static constexpr int Size = 64;
    static constexpr int MaxRecords = 8184;

    // Offsets into the 64 bytes.
    enum Offset {
        OfsWord0 = 0,
        OfsWord2 = 2,         // written to the data-viewer file
        OfsRecordCount = 4,   // signed
        OfsStartTime = 6,     // 32 bits, instrument time word
        OfsEndTime = 10,      // 32 bits, instrument time word
        OfsSerialNumber = 14, // 32 bits
        OfsSampleInterval = 18,
        OfsUnitSettings = 20,
        OfsMinReading = 22,
        OfsMaxReading = 24,
        OfsAvgReading = 26,
        OfsTwa = 28,
        OfsStel = 30,
        OfsMinTemperature = 32,
        OfsMaxTemperature = 34,
        OfsDangerLevel = 36,
        OfsWarningLevel = 38,
        OfsTwaLevel = 40,
        OfsStelLevel = 42,
        OfsFirmwareText = 52, // 4 characters
        OfsAlarmFlags = 56,
        OfsWord58 = 58,       // written to the data-viewer file
        OfsSensorCode = 60,
        OfsWord62 = 62,       // written to the data-viewer file
    };

    std::int16_t Word0 = 0;
    std::int16_t Word2 = 0;
    std::int16_t RecordCount = 0;
    std::uint32_t StartTime = 0;
    std::uint32_t EndTime = 0;
    std::uint32_t SerialNumber = 0;
    std::int16_t SampleInterval = 0;
    std::int16_t UnitSettings = 0;
    std::int16_t MinReading = 0;
    std::int16_t MaxReading = 0;
    std::int16_t AvgReading = 0;
    std::int16_t Twa = 0;
    std::int16_t Stel = 0;
    std::int16_t MinTemperature = 0;
    std::int16_t MaxTemperature = 0;
    std::int16_t DangerLevel = 0;
    std::int16_t WarningLevel = 0;
    std::int16_t TwaLevel = 0;
    std::int16_t StelLevel = 0;
    QByteArray FirmwareText; // 4 characters
    std::int16_t AlarmFlags = 0;
    std::int16_t Word58 = 0;
    std::int16_t SensorCode = 0;
    std::int16_t Word62 = 0;

    // The record count as the download uses it: limited to 0..8184.
    int LimitedRecordCount() const;

    // Reads a header; a shorter block reads as if zero-filled.
    static TSessionHeader decode(const QByteArray &header);
    // The 64 bytes; bytes 44..51 (not known to the PC) are zero.
    QByteArray encode() const;
};

// One datalogger record: 8 bytes.
struct TDataloggerRecord {
    static constexpr int Size = 8;

    std::uint8_t SessionNumber = 0; // the session the record belongs to
    std::uint8_t AlarmStatus = 0;
    std::int16_t MaxReading = 0;
    std::int16_t MinReading = 0;
    std::int16_t AvgReading = 0;

    static TDataloggerRecord decode(const QByteArray &record);
    QByteArray encode() const;
};
