/*
 * Computes the limits of a QC run and appends its result to a comma-separated file. PurgeGoal
 * gives the number that PurgeGoalMet compares with, and GasBand the range a gas reading must lie
 * in. LineFields turns a test snapshot into texts, drawn from the test record, the QC measurements
 * and fixed offsets in the unit and sensor images. Those fields have to be joined into one line
 * before AppendLine, the only function here that touches the disk.
 */
#include "QcRules.h"

#include "DateTimeText.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "TestResultRows.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace QcRules {

namespace {

// Gas codes whose variant letter is "A" (or "r" on an older Russian instrument).
bool FirstVariantGroup(std::uint8_t Code)
{
    switch (Code) {
    case 1: case 2: case 3: case 4: case 7: case 9: case 10: case 11: case 14: return true;
    default: return false;
    }
}

int Byte(const QByteArray &Image, int At)
{
    // An offset outside the image reads as 0, so a short or empty image yields zeros instead of an
    // access past its end.
    return At >= 0 && At < Image.size() ? std::uint8_t(Image[At]) : 0;
}

int UWord(const QByteArray &Image, int At)
{
    // Low byte first: 0x34 at At and 0x12 at At + 1 give 0x1234, or 4660.
    return Byte(Image, At) | (Byte(Image, At + 1) << 8);
}

int SWord(const QByteArray &Image, int At)
{
    return std::int16_t(std::uint16_t(UWord(Image, At)));
}

// The display routines write the user's decimal separator; the file always has a period.
QString WithPeriod(QString Text)
{
    // Without this a decimal comma would later be blanked by LineFields, and 20,9 would end up as
    // 20 9.
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        Text.replace(point, QLatin1String("."));
    return Text;
}

QString GasText(int Value, std::uint8_t Code)
{
    QString text;
    ShowGasValue(nullptr, Value, Code, text, false);
    return WithPeriod(text);
}

QString LevelText(int Value, std::uint8_t Code)
{
    QString text;
    ShowAlarmLevel(nullptr, Value, Code, text, false);
    return WithPeriod(text);
}

} // namespace

int PurgeGoal(bool Oxygen, int TestGasValue)
{
    // Integer division drops the remainder: test gas 100 gives 5, and 50 gives 2.
    return Oxygen ? O2PurgeGoal : TestGasValue / 20;
}

bool PurgeGoalMet(bool Oxygen, int Reading, int Goal)
{
    // Oxygen has to climb to its goal, other gases have to fall to it; reaching it exactly counts
    // in both cases.
    return Oxygen ? Reading >= Goal : Reading <= Goal;
}

TGasBand GasBand(std::uint8_t TestedSensorCode, int TestGasValue, int DockO2GasValue)
{
    // Oxygen counts in tenths of a percent, so 10 is one percent either way: a dock gas of 209
    // passes 199 to 219.
    if (TestedSensorCode == gcO2)
        return {DockO2GasValue, 10, 10};
    // Rounded down before doubling: for test gas 25 a tenth is 2, so Cl2 passes 23 to 29 and other
    // gases 23 to 27.
    const int tenth = TestGasValue / 10;
    if (TestedSensorCode == gcCl2)
        return {TestGasValue, 2 * tenth, tenth};
    return {TestGasValue, tenth, tenth};
}

QChar VariantLetter(int InstrType, char FlashVariant, int FirmwareWord, bool IsRussian, std::uint8_t Code)
{
    const bool blank = FlashVariant == ' ' || FlashVariant == '\0';
    if (InstrType == 10)
        return blank ? QLatin1Char('d') : QLatin1Char(FlashVariant);
    // Only a Russian instrument with a firmware word of 65 or less ignores the flash variant and
    // takes r or t. The others use the flash letter, with A or B by gas code when it is blank.
    if (FirmwareWord > 65 || !IsRussian) {
        if (!blank)
            return QLatin1Char(FlashVariant);
        return FirstVariantGroup(Code) ? QLatin1Char('A') : QLatin1Char('B');
    }
    return FirstVariantGroup(Code) ? QLatin1Char('r') : QLatin1Char('t');
}

QStringList HeaderLines()
{
    QStringList numbers;
    // The numbers follow FieldCount while the names below are fixed text, so a new column needs a
    // change in both and in LineFields.
    for (int i = 1; i <= FieldCount; ++i)
        numbers << QString::number(i);
    return {numbers.join(QLatin1Char(',')),
            QStringLiteral("SVSerNum,InstType,TestRecordDateTime,PreFixFWVer,Voltage_Life1,Voltage_Life2,SVIDSensor1,"
                           "SVSensorName,GasValueLevel,DangerAlarmLevel,WarningAlarmLevel,StelAlarmLevel,TwaAlarmLevel,"
                           "PCSwVerLong,Settings,Sampling_interval,OptionFlags,AlarmFreq1,BattOffset,TempOffset,"
                           "CalBattery,CalTemperature,RAC02,RAC04,down_scale_alarm,zero_cal_current,span_cal_current,"
                           "span_cal_gas,RAC01,CalGasLotNum,SpanMaxCal,DlStatus,CalDueReminder,Vib,1,1,VibTest,"
                           "QcPurgeTime,QcT90,QcO2TAlarm,TemplateName,TemplateID,Bump_Time,ZeroCalDays,GasInd,MinZero,"
                           "MaxZero,MinSpan,MaxSpan,min_current,max_current,TimeInAlm,temp_x,temp_y,temp_z,"
                           "OverallTestResult")};
}

QStringList LineFields(const TTestSnapshot &S, bool QCFailed)
{
    const TDockTestRecord &r = S.Record;
    const QByteArray &unit = S.UnitEEData;
    const QByteArray &sensor = S.SensorEEData;
    const std::uint8_t code = r.SensorId;
    const int firmwareWord = UWord(unit, 2);
    // Decides how bytes 56 and 57 are read. With 40 and 2 there, the new form gives 400 and 20 for
    // fields 21 and 22; the older one gives 2 * 256 + 40 = 552 and takes field 22 from the word at
    // 58.
    const bool newCalFormat = firmwareWord >= 63;
    // The low word comes first: 1 at offset 22 and 2 at 24 give 131073. Widening to unsigned
    // before the shift keeps a set top bit from overflowing an int.
    const std::uint32_t serial = std::uint32_t(UWord(unit, 22)) | (std::uint32_t(UWord(unit, 24)) << 16);
    const auto n = [](int v) { return QString::number(v); };
    const QcRules::TQcValues &qc = S.QC;

    QStringList f;
    // Values meet their column names by position alone, so this order must follow HeaderLines.
    f << FormatSerialNumber(serial)                    // 1
      << n(r.InstrumentType)                           // 2
      << DateClockTimeOf(S.TestTime, S.FormatSettings) // 3
      << QString(VariantLetter(S.InstrType, S.FlashVariant, firmwareWord, S.IsRussian, code))
             + WithPeriod(FormatFirmwareVersion(r.InstrumentFirmware, QString(), S.IsNewGeneration))  // 4
      << n(r.DisposableLife & 0xFF) << n(r.DisposableLife >> 8)                                       // 5, 6
      << n(code) << GasCodeToName(code)                                                               // 7, 8
      << GasText(qc.LastGasReading, code)                                                             // 9
      << LevelText(r.DangerAlarm, code) << LevelText(r.WarningAlarm, code)                            // 10, 11
      << LevelText(r.STELAlarm, code) << LevelText(r.TWAAlarm, code)                                  // 12, 13
      << S.ProgramVersionFull                                                                         // 14
      << n(SWord(unit, 4)) << n(SWord(unit, 6)) << n(Byte(unit, 16)) << n(SWord(unit, 18))            // 15-18
      << n(SWord(unit, 50)) << n(SWord(unit, 52))                                                     // 19, 20
      << n(newCalFormat ? Byte(unit, 56) * 10 : Byte(unit, 57) * 256 + Byte(unit, 56))                // 21
      << n(newCalFormat ? Byte(unit, 57) * 10 : UWord(unit, 58))                                      // 22
      << n(qc.BatteryCounts) << n(qc.TemperatureCounts)                                               // 23, 24
      << LevelText(SWord(sensor, 0), code)                                                            // 25
      << n(SWord(sensor, 10)) << n(SWord(sensor, 12))                                                 // 26, 27
      << LevelText(SWord(sensor, 58), code)                                                           // 28
      << n(qc.SensorCounts)                                                                           // 29
      << S.CalGasLotNum                                                                               // 30
      << GasText(r.SpanReserve, code)                                                                 // 31
      << n(S.DLStatus ? 1 : 0) << n(Byte(unit, 55))                                                   // 32, 33
      << n(S.VibratorInstalled ? 1 : 0) << n(1) << n(1) << n(S.VibratorInstalled ? 1 : -1)            // 34-37
      << n(qc.PurgeSeconds) << n(qc.T90Seconds) << n(qc.O2AlarmSeconds)                               // 38-40
      << S.TemplateName << n(S.TemplateId)                                                            // 41, 42
      << n(Byte(unit, 45)) << n(Byte(unit, 54)) << n(S.GasIndicatorModeMRK ? 1 : 0)                   // 43-45
      << n(SWord(sensor, 42)) << n(SWord(sensor, 44)) << n(SWord(sensor, 46)) << n(SWord(sensor, 48)) // 46-49
      << n(SWord(sensor, 14)) << n(SWord(sensor, 16))                                                 // 50, 51
      << n(qc.TimeInAlarm)                                                                            // 52
      << n(SWord(sensor, 34)) << n(SWord(sensor, 36)) << n(SWord(sensor, 38))                         // 53-55
      << n(QCFailed ? 0 : 1);                                                                         // 56
    // No quoting in this file: a comma inside a field would shift every column after it.
    for (QString &field : f)
        field.replace(QLatin1Char(','), QLatin1Char(' '));
    return f;
}

bool AppendLine(const QString &Path, const QString &Line, bool WithHeader, QString &Error)
{
    QFile file(Path);
    // Has to be asked before open, which creates a missing file. A file that exists but is empty
    // counts as old and gets no header.
    const bool isNew = !QFileInfo::exists(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        Error = file.errorString();
        return false;
    }
    QByteArray bytes;
    if (isNew && WithHeader)
        for (const QString &header : HeaderLines())
            bytes += header.toLatin1() + "\r\n";
    // UTF-8 keeps characters beyond Latin-1 in texts such as the template name.
    bytes += Line.toUtf8() + "\r\n";
    // A short write counts as a failure. The flush pushes buffered bytes out now, so an error such
    // as a full disk shows here and not in close, which returns nothing.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

} // namespace QcRules
