/*
 * Builds rows of column names and values, and a text report, from the snapshot of a dock test. The
 * row builders for instrument and sensor take a mode: in LiveMode they read the settings from the
 * snapshot and its unit image, otherwise they write fixed defaults or NotAvailable, because a test
 * logged by the dock on its own comes without those settings. The image readers at the top return
 * 0 for an offset outside the image, so a short image gives zeros and no failure. GasText and
 * LevelText at the end also serve the page's own test report.
 */
#include "TestResultRows.h"

#include "DateTimeText.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "SolvaneImage.h"

namespace ResultRows {

namespace {

// Placeholder for date columns without a real date, such as the sensor service date.
const QDateTime kNotAvailableTime(QDate(1990, 1, 1), QTime(0, 0, 0));

// Reads two bytes, low byte first: 0x34 followed by 0x12 gives 0x1234, or 4660. Both bytes must
// lie inside the image, so in a 10-byte image offset 8 is read and offset 9 gives 0.
int Unsigned16(const QByteArray &Image, int At)
{
    if (At < 0 || At + 1 >= Image.size())
        return 0;
    // The casts to quint8 keep a byte of 0x80 or more from being sign-extended where char is
    // signed, which would spoil the combined number.
    return quint8(Image[At]) | (quint8(Image[At + 1]) << 8);
}

int Signed16(const QByteArray &Image, int At)
{
    // Takes the same 16 bits as a signed number, so 65535 becomes -1 and 32767 stays as it is.
    return qint16(quint16(Unsigned16(Image, At)));
}

int Byte(const QByteArray &Image, int At)
{
    // A byte outside the image reads as 0 and cannot be told from a stored 0.
    return At >= 0 && At < Image.size() ? quint8(Image[At]) : 0;
}

// printf-style "%2.1f" with the user's decimal separator, as the display routines write numbers.
QString OneDecimal(double Value)
{
    QString text = QString::asprintf("%2.1f", Value);
    // asprintf writes a point whatever the locale, so it is swapped afterwards: 3.6 becomes 3,6
    // where the default locale uses a comma.
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString ModelWithSuffix(const QString &ModelText, bool NextGen)
{
    // The test for an existing suffix keeps a text that already ends in " NG" from getting it
    // twice.
    if (NextGen && !ModelText.endsWith(QLatin1String(" NG")))
        return ModelText + QStringLiteral(" NG");
    return ModelText;
}

QString PassedOrFailed(bool Passed)
{
    return Passed ? QStringLiteral("Passed") : QStringLiteral("FAILED");
}

// The columns of the sensor row that this instrument family does not measure.
const char *const kNotMeasuredColumns[] = {
    "Def_Low_Alarm",
    "Def_Ceiling_Alarm",
    "Def_Stel_Alarm",
    "Def_Twa_Alarm",
    "Def2_Ceiling_Alarm",
    "Def2_Stel_Alarm",
    "Def2_Twa_Alarm",
    "Warn_Low_Alarm",
    "Warn_Stel_Alarm",
    "Warn_Twa_Alarm",
    "Warn_Ceiling_Alarm",
    "Temperature_Low_Alarm",
    "Temperature_High_Alarm",
    "Info",
    "Zero_Cal_Current",
    "Span_Cal_Current",
    "Min_Current",
    "Max_Current",
    "Span_Cal_Gas_Type",
    "Zero_Correct",
    "Span_Correct",
    "Min_Current_Delta",
    "Min_Current_Delta2",
    "Max_Current_Delta",
    "Sensor_Version",
    "Min_Auto_Span_Cal",
    "Max_Auto_Span_Cal",
    "Min_Auto_Span_Cal2",
    "Max_Auto_Span_Cal2",
    "Min_Auto_Span_Time",
    "Auto_Span_Stability",
    "Prove_Time",
    "Zero_Band",
    "Span_Band",
};

} // namespace

// Any type but 10 gives SV here, whereas RecordTypeCode returns UNKNOWN for a type other than 9
// and 10. The two are not interchangeable for records with an unexpected type.
QString TypeCode(int InstrType)
{
    return InstrType == 10 ? QStringLiteral("SM") : QStringLiteral("SV");
}

QString RecordTypeCode(int InstrType)
{
    switch (InstrType) {
    case 9: return QStringLiteral("SV");
    case 10: return QStringLiteral("SM");
    default: return QStringLiteral("UNKNOWN");
    }
}

QString RecordModelText(int InstrType)
{
    switch (InstrType) {
    case 9: return QStringLiteral("Solvane");
    case 10: return QStringLiteral("Solmark");
    default: return QStringLiteral("Unknown");
    }
}

std::uint32_t RecordSerialNumber(const TDockTestRecord &Record)
{
    return Record.InstrumentSerialNumber;
}

bool ValidSerialNumber(std::uint32_t Serial)
{
    // Rejects 0, the single value 999999 and anything longer than nine digits. Numbers just above
    // 999999 are accepted, so 1000000 is valid.
    return Serial != 0 && Serial != 999999 && Serial <= 999999999;
}

bool IsNextGeneration(const TDockTestRecord &Record)
{
    // The limit itself does not count: firmware 900 gives false and 901 gives true.
    return Record.InstrumentFirmware > 900;
}

QString DockCode(std::uint32_t DockSerial)
{
    return QStringLiteral("SV VTx Dock ") + FormatFiveDigits(int(DockSerial));
}

QString SystemCode(const QString &DockName, std::uint32_t DockSerial)
{
    // Trimming first makes a name of blanks count as no name, and the code then falls back to
    // DockCode.
    const QString name = DockName.trimmed();
    if (name.isEmpty())
        return DockCode(DockSerial);
    // 44 characters of the name, a blank and a five-digit serial number add up to 50 characters.
    // Raising the cut lengthens the code by as much.
    return name.left(44) + QLatin1Char(' ') + FormatFiveDigits(int(DockSerial));
}

TRowValues NewInstrumentRow(const QString &TypeCode, const QString &SerialText, int TemplateId,
                            const QString &TemplateName, const QDate &Today, const QLocale &Locale)
{
    TRowValues row{{QStringLiteral("Instrument_type"), TypeCode}, {QStringLiteral("Serial_Number"), SerialText}};
    // The text columns get a single blank, not an empty string and not NULL.
    const QString blank = QStringLiteral(" ");
    for (const char *column :
         {"UserName",       "Manager",         "Owner",     "Email1",      "Location",  "Department",
          "ServiceHistory", "RevisionHistory", "O2_Name",   "O2_Serial",   "LEL_Name",  "LEL_Serial",
          "HC_Name",        "HC_Serial",       "TOX1_Name", "TOX1_Serial", "TOX2_Name", "TOX2_Serial",
          "TOX3_Name",      "TOX3_Serial",     "CO2_Name",  "CO2_Serial"})
        row.emplace_back(QString::fromLatin1(column), blank);
    row.emplace_back(QStringLiteral("InstrPlaceInService"), QDateTime(Today, QTime(0, 0)));
    row.emplace_back(QStringLiteral("TemplateID"), TemplateId);
    row.emplace_back(QStringLiteral("TemplateName"), TemplateName);
    // The date is written in the short format of the locale passed in, so this text differs
    // between locales and is no source for reading the date back. InstrPlaceInService holds the
    // same day as a date value, at midnight.
    row.emplace_back(QStringLiteral("Comments"),
                     QStringLiteral("Placed in Service on ") + Locale.toString(Today, QLocale::ShortFormat));
    row.emplace_back(QStringLiteral("Rechargeable"), NotAvailable);
    row.emplace_back(QStringLiteral("Locked"), false);
    row.emplace_back(QStringLiteral("Tagged"), false);
    row.emplace_back(QStringLiteral("susrid"), NotAvailable);
    row.emplace_back(QStringLiteral("locid"), NotAvailable);
    return row;
}

TRowValues SolvaneRow(const TTestSnapshot &S, int Mode, const QString &ModelText, const QString &SerialText,
                      std::uint8_t SensorType, int SUsrId, int LocId, int RemindInterval)
{
    namespace U = SolvaneEE::Unit;
    const TDockTestRecord &r = S.Record;
    // Any mode other than LiveMode is treated as a record logged by the dock alone.
    const bool live = Mode == LiveMode;
    // Taken from the record's firmware number, so the model suffix and version text also work
    // without live settings. The nextgen column uses it only outside live mode, where the
    // snapshot's IsNewGeneration is not consulted.
    const bool nextGen = IsNextGeneration(r);
    const QString dockName = S.DockName.trimmed();
    // DisposableLife has two meanings. For type 9 it is the voltage in tenths, and the months and
    // days columns get 0. For other types the voltage is 0.0 and the value is split: 0x0503 gives
    // 3 months and 5 days.
    const bool type9 = r.InstrumentType == 9;

    TRowValues row;
    // Appends without looking for an earlier entry, so setting a column twice would leave two
    // entries in the row.
    const auto set = [&row](const char *column, const QVariant &value) {
        row.emplace_back(QString::fromLatin1(column), value);
    };
    set("susrid", SUsrId);
    set("locid", LocId);
    set("Type", ModelWithSuffix(ModelText, nextGen));
    set("SystemCode", SystemCode(S.DockName, S.DockSerialNumber));
    set("Date_Time", S.TestTime);
    set("ID_Num", int(r.InstrumentType));
    set("OTP_Ver", QStringLiteral("N/A"));
    set("Software_Ver", FormatFirmwareVersion(r.InstrumentFirmware, QString(), nextGen));
    set("Voltage", type9 ? OneDecimal(r.DisposableLife / 10.0) : QStringLiteral("0.0"));
    set("DisposableMonths", type9 ? 0 : int(r.DisposableLife & 0xFF));
    set("DisposableDays", type9 ? 0 : int(r.DisposableLife >> 8));
    set("Serial_Number", SerialText);
    set("Sensor_ID", int(r.SensorId));
    set("ControllerID", DockCode(S.DockSerialNumber));
    set("DockID", FormatFiveDigits(int(S.DockSerialNumber)));
    set("Locked", false);
    // Both forms keep UserID within 50 characters: a live name is cut to 50, and the standalone
    // prefix with its blank takes 13, leaving 37 for the name.
    if (live)
        set("UserID", dockName.isEmpty() ? QStringLiteral("Solvane Vantrelix") : dockName.left(50));
    else
        set("UserID", dockName.isEmpty() ? QStringLiteral("Solvane Vantrelix(Standalone)")
                                         : QStringLiteral("(Standalone) ") + dockName.left(37));
    // From here on a live test reads the unit image and the snapshot, while a standalone record
    // gets fixed values: a sampling interval of 60, a STEL time of 15, peak readings on, and STEL,
    // TWA and latch off. BumpInterval is read only when the image's firmware number is at least
    // 60, so an older or too short image gives 0.
    const QByteArray &unit = S.UnitEEData;
    set("Settings", live ? Signed16(unit, U::Options) : 0);
    set("Security_Interval", live ? Unsigned16(unit, U::SecurityBeepInterval) : 0);
    set("Sampling_Interval", live ? Unsigned16(unit, U::DataloggerInterval) : 60);
    set("RemindInterval", RemindInterval);
    set("StelTime", live ? Byte(unit, U::StelMinutes) : 15);
    set("PeakReadingsEnabled", live ? S.PeakAlarmEnabled : true);
    set("STELReadingsEnabled", live && S.StelAlarmEnabled);
    set("TWAReadingsEnabled", live && S.TwaAlarmEnabled);
    set("AlarmLatch", live && S.AlarmLatchEnabled);
    set("Option_Flags", live ? Byte(unit, U::Status) : 0);
    set("FullCalDate", live ? S.FullCalDate : S.TestTime);
    set("TemplateName", live ? S.TemplateName : GenericTemplate);
    set("TemplateID", live ? S.TemplateId : 0);
    set("NeverOff", live && S.NeverTurnOffMode);
    set("VibratingAlarm", live && S.VibratorInstalled);
    set("BumpInterval", live && Unsigned16(unit, U::FirmwareNumber) >= 60 ? Byte(unit, U::BumpInterval) : 0);
    set("livemode", live ? 1 : 0);
    set("nextgen", live ? S.IsNewGeneration : nextGen);
    set("audiotstpeak", live ? S.AudioTestPeak : NotAvailable);
    set("audiotstmin", live ? S.AudioTestMin : NotAvailable);
    set("audiotstparmmin", live ? S.AudioMin : NotAvailable);
    set("audiotstparmspan", live ? S.AudioSpan : NotAvailable);
    // These columns need both a live test and the snapshot's new-generation flag. A standalone
    // record whose firmware counts as next generation still gets NotAvailable here, because there
    // are no settings to read.
    const bool ng = live && S.IsNewGeneration;
    set("alarmtone", ng ? Byte(unit, U::AlarmTone) : NotAvailable);
    set("alarmackenabled", ng ? int(S.AlarmAckEnabled) : NotAvailable);
    set("maxsensres", ng ? int(S.MaxSensorResolution) : NotAvailable);
    set("twahours", ng ? 8 : NotAvailable);
    // Standalone rows leave this column out altogether, so the set of columns depends on the mode.
    if (live)
        set("clamping", NotAvailable);
    set("dl", live ? int(S.DLStatus) : NotAvailable);
    set("audiotst", live ? int(r.testPassFail(pfAudio)) : NotAvailable);
    set("vibrtst", live ? int(r.testPassFail(pfVibrator)) : NotAvailable);
    set("visualtst", live ? int(r.testPassFail(pfVisual)) : NotAvailable);
    set("BumpTestOnly", S.PassFailBump() && !S.SpannedAndFailed() && !S.SpannedAndPassed() && S.EnableO2Bump);
    // The parameter does not affect the row: Sensor_ID above comes from the record.
    Q_UNUSED(SensorType);
    return row;
}

QString SensorName(std::uint8_t SensorType)
{
    // Cuts the gas name to its first five characters; a shorter name stays whole.
    return GasCodeToName(SensorType).left(5);
}

QString SensorSerial(const QString &SerialText)
{
    // The sensor serial is the tail of the instrument's: 123456789 gives 456789, and a text of six
    // characters or fewer is taken whole.
    return SerialText.right(6);
}

TRowValues SensorRow(const TTestSnapshot &S, int Mode, std::uint8_t SensorType, const QString &SerialText,
                     const QString &TypeCode)
{
    const TDockTestRecord &r = S.Record;
    const bool live = Mode == LiveMode;
    // Oxygen swaps the two alarm columns. With danger 195 and warning 235 it stores 195 as
    // Low_Alarm and 235 as Ceiling_Alarm. Another gas with warning 10 and danger 15 stores the
    // warning as Low_Alarm and the danger as Ceiling_Alarm. Ceiling_Warning takes the warning
    // level in both cases.
    const bool o2 = SensorType == gcO2;
    const QString dockName = S.DockName;

    TRowValues row;
    const auto set = [&row](const char *column, const QVariant &value) {
        row.emplace_back(QString::fromLatin1(column), value);
    };
    set("UserID", dockName.trimmed().isEmpty() ? QStringLiteral("Solvane Vantrelix") : dockName.left(50));
    set("SystemCode", dockName.trimmed().isEmpty()
                          ? DockCode(S.DockSerialNumber)
                          : dockName.left(44).trimmed() + QLatin1Char(' ') + FormatFiveDigits(int(S.DockSerialNumber)));
    set("Date_Time", S.TestTime);
    set("Instrument_Type", TypeCode);
    set("Instr_Serial_Number", SerialText);
    set("Sensor_Name", SensorName(SensorType));
    set("Sensor_Serial", SensorSerial(SerialText));
    for (const char *column : {"Manuf_Serial", "Manuf_Location", "Manuf_Date", "Warranty_Exp"})
        set(column, QStringLiteral("N/A"));
    set("DockFirmware", S.DockVersionText.isEmpty() ? QStringLiteral("N/A") : S.DockVersionText);
    set("PCSoftwareVersion", S.ProgramVersionFull);
    set("Low_Alarm", int(o2 ? r.DangerAlarm : r.WarningAlarm));
    set("Ceiling_Alarm", int(o2 ? r.WarningAlarm : r.DangerAlarm));
    set("Ceiling_Warning", int(r.WarningAlarm));
    set("Stel_Alarm", int(r.STELAlarm));
    set("Twa_Alarm", int(r.TWAAlarm));
    set("Sensor_Display_Order", 1);
    set("Cal_Gas_Value", int(r.GasValue));
    set("Cal_Gas_Concentration", int(r.GasValue));
    set("Max_Possible_Span", int(r.SpanReserve));
    set("Old_Span", int(r.OldSpan));
    set("BumpResponse", int(r.BumpResponse));
    set("BumpTime", int(r.BumpTime));
    set("T63", int(r.T63));
    set("BumpTestOnly", S.PassFailBump() && !S.SpannedAndFailed() && !S.SpannedAndPassed() && (!o2 || S.EnableO2Bump));
    // Fills these columns explicitly, so the row names them even though there is nothing measured
    // to store. A column that gets a real value must leave the list, or the row would hold it
    // twice.
    for (const char *column : kNotMeasuredColumns)
        set(column, NotAvailable);
    set("Sensor_Service_Date_Time", kNotAvailableTime);
    // Starts at 2 because Zero_Date_Time1 and Span_Date_Time1 are written below with real times:
    // the last zero and span times for a live test, the test time for a standalone record.
    for (int i = 2; i <= 8; ++i) {
        row.emplace_back(QStringLiteral("Zero_Date_Time%1").arg(i), kNotAvailableTime);
        row.emplace_back(QStringLiteral("Span_Date_Time%1").arg(i), kNotAvailableTime);
    }
    set("CalGasLotNum", S.CalGasLotNum);
    set("CalGasPONum", S.CalGasPONum);
    set("Zero_Date_Time1", live ? S.LastZeroTime : S.TestTime);
    set("Span_Date_Time1", live ? S.LastSpanTime : S.TestTime);
    set("TemplateName", live ? S.TemplateName : GenericTemplate);
    set("TemplateID", live ? S.TemplateId : 0);
    return row;
}

TRowValues LiveResultsRow(const TTestSnapshot &S, int InstrType, const QString &SerialText, const QDateTime &Now)
{
    TRowValues row;
    row.emplace_back(QStringLiteral("SystemCode"), SystemCode(S.DockName, S.DockSerialNumber));
    row.emplace_back(QStringLiteral("Test_Report"), S.TestReport);
    // PASS needs both the record's global bit and a test that ran to its end, so a set bit alone
    // still gives FAIL. The FAIL row takes the current time and the snapshot's own serial number
    // instead of the test time and the serial text passed in.
    if (S.PassFailGlobal() && S.TestCompletedOK) {
        row.emplace_back(QStringLiteral("Result"), QStringLiteral("PASS"));
        row.emplace_back(QStringLiteral("Date_Time"), S.TestTime);
        row.emplace_back(QStringLiteral("Serial_Number"), SerialText);
    } else {
        row.emplace_back(QStringLiteral("Result"), QStringLiteral("FAIL"));
        row.emplace_back(QStringLiteral("Date_Time"), Now);
        row.emplace_back(QStringLiteral("Serial_Number"), FormatSerialNumber(S.InstrSerialNumber));
    }
    // Only two model numbers are stored: any type but 10 becomes 9.
    row.emplace_back(QStringLiteral("Model"), InstrType == 10 ? 10 : 9);
    return row;
}

QStringList DockRecordReport(const TTestSnapshot &S, int InstrType, std::uint8_t SensorType, const QString &SerialText,
                             int CalGas)
{
    const TDockTestRecord &r = S.Record;
    const bool o2 = SensorType == gcO2;
    // Oxygen without the O2 bump option drops the bump time, the bump range and the span line, and
    // its bump line reads DISABLED.
    const bool bumpShown = !o2 || S.EnableO2Bump;
    QStringList lines;
    lines << QStringLiteral("NOTE: The following Test Record was logged in the "
                            "Solvane Vantrelix Dock in Standalone mode.")
          << QStringLiteral("The logged options for the Solvane set to defaults "
                            "and may not reflect the settings in the instrument.")
          << QStringLiteral("*** Testing Details ***")
          << QStringLiteral("Test Date: %1").arg(DateClockTimeOf(S.TestTime, S.FormatSettings))
          << QStringLiteral("Solvane Vantrelix PC: %1").arg(S.ProgramVersionFull)
          << QStringLiteral("Solvane Vantrelix Serial #: %1").arg(FormatFiveDigits(int(S.DockSerialNumber)))
          << QStringLiteral("Dock Firmware: %1").arg(S.DockVersionText)
          << QStringLiteral("Instrument Type: %1")
                 .arg(InstrType == 9 ? QStringLiteral("Solvane") : QStringLiteral("Solmark"))
          << QStringLiteral("Serial #: %1").arg(SerialText)
          << QStringLiteral("Instrument Version: %1")
                 .arg(FormatFirmwareVersion(r.InstrumentFirmware, QString(), IsNextGeneration(r)))
          << QStringLiteral("Sensor Type: %1").arg(GasCodeToName(SensorType))
          << QStringLiteral("Danger Alarm: %1").arg(LevelText(r.DangerAlarm, SensorType))
          << QStringLiteral("Warning Alarm: %1").arg(LevelText(r.WarningAlarm, SensorType));
    if (!o2)
        lines << QStringLiteral("STEL Alarm: %1").arg(LevelText(r.STELAlarm, SensorType))
              << QStringLiteral("TWA Alarm: %1").arg(LevelText(r.TWAAlarm, SensorType));
    if (InstrType == 9)
        lines << QStringLiteral("Battery: %1").arg(OneDecimal(r.DisposableLife / 10.0) + QLatin1Char('v'));
    else
        lines << QStringLiteral("Months: %1").arg(r.DisposableLife & 0xFF)
              << QStringLiteral("Days: %1").arg(r.DisposableLife >> 8);
    if (bumpShown) {
        int high = 0, low = 0;
        QString highPercent, lowPercent;
        if (o2) {
            // Oxygen uses fixed offsets in raw units: a gas value of 1000 gives 1020 and 990,
            // matching the 102 and 99 printed beside them. Those texts are constants and do not
            // follow the offsets.
            high = CalGas + 20;
            low = CalGas - 10;
            highPercent = QStringLiteral("102");
            lowPercent = QStringLiteral("99");
        } else {
            // Integer arithmetic drops the fraction: 35 at 85 % gives 2975 / 100 = 29. Dividing
            // first would turn 85 / 100 into 0.
            high = CalGas * S.BumpHigh / 100;
            low = CalGas * S.BumpLow / 100;
            highPercent = QString::number(S.BumpHigh);
            lowPercent = QString::number(S.BumpLow);
        }
        lines << QStringLiteral("Bump Time: %1 secs").arg(r.BumpTime)
              << QStringLiteral("Bump Response: %1 (Range: %2 (%3 %) to %4 (%5 %))")
                     .arg(GasText(r.BumpResponse, SensorType), GasText(high, SensorType), highPercent,
                          GasText(low, SensorType), lowPercent);
    }
    lines << QStringLiteral("Old Span: %1").arg(GasText(r.OldSpan, SensorType))
          << QStringLiteral("Span: %1").arg(GasText(r.GasValue, SensorType))
          << QStringLiteral("Max Possible Span: %1").arg(GasText(r.SpanReserve, SensorType))
          << QStringLiteral("PassFail Byte: %1").arg(r.PassFailBits)
          << QStringLiteral("Audio Test:  ") + PassedOrFailed(r.testPassFail(pfAudio))
          << QStringLiteral("Vibrator Test:  ") + PassedOrFailed(r.testPassFail(pfVibrator))
          << QStringLiteral("Visual Test:  ") + PassedOrFailed(r.testPassFail(pfVisual))
          << (bumpShown ? QStringLiteral("Bump Test:  ") + PassedOrFailed(r.testPassFail(pfBump))
                        : QStringLiteral("Bump Test:  DISABLED"))
          << QStringLiteral("Zero Cal(Fresh Air):  ") + PassedOrFailed(r.testPassFail(pfZero));
    if (bumpShown) {
        // Passed is tested before failed, so it wins should both be set.
        if (S.SpannedAndPassed())
            lines << QStringLiteral("Span Cal:  Passed");
        else if (S.SpannedAndFailed())
            lines << QStringLiteral("Span Cal:  Performed and FAILED");
        else
            lines << QStringLiteral("Span Cal:  Not Performed");
    }
    // The verdict comes from the global result alone and is not worked out from the single tests
    // listed above.
    lines << (S.PassFailGlobal() ? QStringLiteral("Test Result:  Pass") : QStringLiteral("Test Result:  FAILURE"))
          << QString(46, QLatin1Char('*'));
    return lines;
}

QString GasText(int Value, std::uint8_t Code)
{
    QString text;
    // The result is the text that the display routine writes into its fourth argument. The gas
    // code goes along with the number, so a raw value must be paired with the code of its own
    // sensor.
    ShowGasValue(nullptr, Value, Code, text, false);
    return text;
}

QString LevelText(int Value, std::uint8_t Code)
{
    QString text;
    // Works like GasText but goes through the alarm-level routine, so alarm levels and measured
    // values each keep their own formatting.
    ShowAlarmLevel(nullptr, Value, Code, text, false);
    return text;
}

} // namespace ResultRows
