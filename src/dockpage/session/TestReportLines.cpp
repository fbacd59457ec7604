/*
 * Turns one dock test record and the page's values into report lines, light states and a
 * certificate choice. Lines are appended in the order the code runs, so moving a block moves its
 * text in the report. The record's sensor code picks how gas and alarm values are written, and the
 * pass/fail bits decide both the result lines and the lights. The bump light can be set twice, so
 * the bump block has to come before the span block.
 */
#include "TestReportLines.h"

#include "DateTimeText.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "TestResultRows.h"

using ResultRows::GasText;
using ResultRows::LevelText;

TTestReport MakeTestReport(const TTestReportInput &In)
{
    const TDockTestRecord &r = In.Record;
    const std::uint8_t g = r.SensorId;
    const bool oxygen = g == gcO2;
    // Oxygen is bump tested only when the dock option O2Bump is on. Without it the report shows no
    // bump range and no span line.
    const bool noBump = oxygen && !In.O2Bump;
    const auto bit = [&](int index) { return r.testPassFail(index); };

    TTestReport out;
    QStringList &lines = out.Lines;
    out.InstrumentModel = r.InstrumentType == 9 ? QStringLiteral("Solvane") : QStringLiteral("Solmark");
    out.DateOfCalibration = DateClockTimeOf(In.TestTime, In.FormatSettings);
    out.SerialNumber = In.SerialText;
    out.SensorName = GasCodeToName(g);

    lines << QStringLiteral("*** Testing Details ***") << QStringLiteral("Test Date: %1").arg(out.DateOfCalibration)
          << QStringLiteral("Solvane Vantrelix PC: %1").arg(In.ProgramVersionFull)
          << QStringLiteral("Solvane Vantrelix Serial #: %1").arg(In.DockSerialText)
          << QStringLiteral("Dock Firmware: %1").arg(In.DockVersionText)
          << QStringLiteral("Instrument Type: %1").arg(out.InstrumentModel)
          << QStringLiteral("Serial #: %1").arg(In.SerialText)
          << QStringLiteral("Instrument Version: %1")
                 .arg(FormatFirmwareVersion(r.InstrumentFirmware, QString(), In.NewGeneration))
          << QStringLiteral("Sensor Type: %1").arg(out.SensorName)
          << QStringLiteral("Danger Alarm: %1").arg(LevelText(r.DangerAlarm, g))
          << QStringLiteral("Warning Alarm: %1").arg(LevelText(r.WarningAlarm, g));
    if (!oxygen)
        lines << QStringLiteral("STEL Alarm: %1").arg(LevelText(r.STELAlarm, g))
              << QStringLiteral("TWA Alarm: %1").arg(LevelText(r.TWAAlarm, g));
    if (r.InstrumentType == 9) {
        // For type 9 DisposableLife holds tenths of a volt, so 36 prints as 3.6v. For the others
        // it packs months in the low byte and days above it: 0x0A03 gives 3 months and 10 days.
        lines << QStringLiteral("Battery: %1").arg(QString::asprintf("%2.1f", r.DisposableLife / 10.0) + u'v');
    } else {
        lines << QStringLiteral("Power On Date: %1").arg(DateClockTimeOf(In.PowerOnDate, In.FormatSettings))
              << QStringLiteral("Months: %1").arg(r.DisposableLife & 0xFF)
              << QStringLiteral("Days: %1").arg(r.DisposableLife >> 8);
    }
    lines << QStringLiteral("Bump Time: %1 secs").arg(r.BumpTime);
    // A percent sign that no digit follows is left alone by arg, so "%3 %" prints the number and
    // then a literal percent sign.
    const QString bumpFormat = QStringLiteral("Bump Response: %1 (Range: %2 (%3 %) to %4 (%5 %))");
    if (!oxygen) {
        // Multiplying before dividing keeps the percentage in integer arithmetic, and the fraction
        // is cut off: 25 at 110 % gives 2750 / 100 = 27.
        const int high = In.DockGasValue * In.BumpHigh / 100;
        const int low = In.DockGasValue * In.BumpLow / 100;
        lines << bumpFormat.arg(GasText(r.BumpResponse, g), GasText(high, g), QString::number(In.BumpHigh),
                                GasText(low, g), QString::number(In.BumpLow));
    } else if (In.O2Bump) {
        // The oxygen limits are fixed offsets in raw units and the two percentages are fixed
        // texts, so a change to one needs the other changed too.
        lines << bumpFormat.arg(GasText(r.BumpResponse, g), GasText(In.DockO2GasValue + 20, g),
                                QStringLiteral("102"), GasText(In.DockO2GasValue - 10, g), QStringLiteral("99"));
    }
    out.CalibratedFrom = GasText(r.OldSpan, g);
    out.CalibratedTo = GasText(r.GasValue, g);
    out.SpanReserve = GasText(r.SpanReserve, g);
    lines << QStringLiteral("Old Span: %1").arg(out.CalibratedFrom) << QStringLiteral("Span: %1").arg(out.CalibratedTo)
          << QStringLiteral("Max Possible Span: %1").arg(out.SpanReserve)
          << QStringLiteral("PassFail Byte: %1").arg(r.PassFailBits) << QStringLiteral("SQF: %1").arg(r.T63)
          << QStringLiteral("Audio Test Background Noise Peak:  %1 dBAs").arg(In.AudioTestPeak)
          << QStringLiteral("Audio Test Background Noise Min:   %1 dBAs").arg(In.AudioTestMin)
          << QStringLiteral("Audio Test Parameters:   Peak: >%1 dBAs   Peak Change From Min: >%2 dBAs")
                 .arg(In.AudioMin)
                 .arg(In.AudioSpan);

    auto &light = out.Lights;
    // A light that no branch below sets stays Unchanged, as the span light does when no span was
    // performed.
    light.fill(TTestLight::Unchanged);
    const auto passFail = [&](TTestDetail d, const QString &name, bool passed) {
        lines << name + (passed ? QStringLiteral(":  Passed") : QStringLiteral(":  FAILED"));
        light[d] = passed ? TTestLight::Ok : TTestLight::Fault;
    };
    passFail(tdAudio, QStringLiteral("Audio Test"), bit(pfAudio));
    const bool vibratorInstalled = r.flagValue(flVibratorInstalled);
    if (vibratorInstalled) {
        passFail(tdVibrator, QStringLiteral("Vibrator Test"), bit(pfVibrator));
    } else {
        lines << QStringLiteral("Vibrator Test:  Not Installed");
        light[tdVibrator] = TTestLight::Reset;
    }
    passFail(tdVisual, QStringLiteral("Visual Test"), bit(pfVisual));
    const bool spanned = bit(pfSpannedAndPassed) || bit(pfSpannedAndFailed);
    if (noBump) {
        lines << QStringLiteral("Bump Test:  DISABLED");
        light[tdBump] = TTestLight::Reset;
    } else if (bit(pfBump)) {
        lines << QStringLiteral("Bump Test:  Passed");
        light[tdBump] = TTestLight::Ok;
    } else {
        lines << QStringLiteral("Bump Test:  FAILED");
        // The FAILED line is written for any gas, but the light turns to Fault only for oxygen
        // that had no span in this test. In the other cases it is just reset.
        light[tdBump] = oxygen && !spanned ? TTestLight::Fault : TTestLight::Reset;
    }
    passFail(tdZero, QStringLiteral("Zero Cal(Fresh Air)"), bit(pfZero));
    if (noBump) {
        light[tdSpan] = TTestLight::Off;
        // Replaces the Reset set in the bump block, so colour and blinking are left alone.
        light[tdBump] = TTestLight::Off;
    } else if (bit(pfSpannedAndPassed)) {
        lines << QStringLiteral("Span Cal:  Passed");
        light[tdSpan] = TTestLight::Ok;
    } else if (bit(pfSpannedAndFailed)) {
        lines << QStringLiteral("Span Cal:  Performed and FAILED");
        light[tdSpan] = TTestLight::Fault;
    } else {
        lines << QStringLiteral("Span Cal:  Not Performed");
    }

    out.Passed = bit(pfGlobal);
    if (out.Passed) {
        lines << QStringLiteral("Test Result:  Pass");
        // A certificate needs a passed test. Calibration is tried first, so with both options on
        // and both bits set the result is 0, not 1. The options are compared exactly: "true" in
        // lower case prints nothing.
        if (In.InstrSensorCode != 0 || (oxygen && In.O2Bump)) {
            if (In.PrintCalCerticate == QLatin1String("True") && bit(pfSpannedAndPassed))
                out.Certificate = 0;
            else if (In.PrintBumpCerticate == QLatin1String("True") && bit(pfBump))
                out.Certificate = 1;
        }
    } else {
        lines << QStringLiteral("Test Result:  FAILURE");
    }
    lines << QString(46, u'*');
    return out;
}
