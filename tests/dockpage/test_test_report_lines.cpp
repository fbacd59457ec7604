// The report of a finished dock test: lines, lights and the certificate asked for.

#include "TestReportLines.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Each value is a single bit, so results combine by OR and add up to the printed byte:
// 128+64+32+16+8+4 = 252 for the passed bump, 253 with SpanPassed added. With neither span bit set
// the report says the span was not performed. The failing cases leave Global out as well.
constexpr quint8 Global = 128, Audio = 64, Vibrator = 32, Visual = 16, Bump = 8, Zero = 4, SpanFailed = 2,
                 SpanPassed = 1;

using L = TTestLight;

// A CO instrument that passed its bump test, with no span done. The tests start from this input,
// so a changed value here moves the expected lines of the full report and can move those of the
// table.
TTestReportInput coBumpPassed()
{
    TTestReportInput in;
    TDockTestRecord &r = in.Record;
    r.InstrumentType = 9;
    r.SensorId = 1;
    r.InstrumentFirmware = 55;
    // Alarms, gas readings and spans are stored in tenths: 1000 prints as 100.0 and 350 as 35.0. A
    // TWA alarm of 0 prints as Disabled.
    r.DangerAlarm = 1000;
    r.WarningAlarm = 350;
    r.STELAlarm = 2000;
    r.TWAAlarm = 0;
    // Read as tenths of a volt for instrument type 9 (36 gives 3.6v), but as packed months and
    // days for type 10.
    r.DisposableLife = 36;
    r.BumpTime = 12;
    r.BumpResponse = 480;
    r.OldSpan = 1000;
    r.GasValue = 1010;
    r.SpanReserve = 2000;
    r.PassFailBits = Global | Audio | Vibrator | Visual | Bump | Zero;
    // 0x80 marks the vibrator as installed; with FlagBits 0 the report says Not Installed and
    // ignores the Vibrator bit.
    r.FlagBits = 0x80;
    r.T63 = 7;
    in.TestTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    in.FormatSettings = QLocale::c();
    in.ProgramVersionFull = QStringLiteral("2.1.0.7");
    in.DockSerialText = QStringLiteral("00042");
    in.DockVersionText = QStringLiteral("3.10");
    in.SerialText = QStringLiteral("00123");
    // For CO these are percentages of the dock's gas value: 120 % of 50.0 is 60.0 and 50 % of it
    // is 25.0, the range printed next to the bump response.
    in.BumpHigh = 120;
    in.BumpLow = 50;
    in.AudioMin = 85;
    in.AudioSpan = 10;
    in.DockGasValue = 500;
    in.DockO2GasValue = 209;
    // These readings are printed but do not decide the result: the -999 case still passes because
    // the Audio bit is set.
    in.AudioTestPeak = 91;
    in.AudioTestMin = 40;
    in.InstrSensorCode = 1;
    // Both certificate options are on, so the test results alone decide which one is asked for.
    // The options are texts, not booleans.
    in.PrintCalCerticate = QStringLiteral("True");
    in.PrintBumpCerticate = QStringLiteral("True");
    return in;
}

class TestReportLines : public ::testing::Test {
protected:
    // The default locale is process-wide. Setting it before the first test keeps texts that fall
    // back on it independent of the machine's settings.
    static void SetUpTestSuite() { QLocale::setDefault(QLocale::c()); }
};

TEST_F(TestReportLines, BumpPassedOnCOGivesTheWholeReport)
{
    const TTestReportInput in = coBumpPassed();
    const TTestReport out = MakeTestReport(in);
    // Built with the same short C format as the report, so the test does not depend on how Qt
    // spells that format.
    const QString date = QLocale::c().toString(QDate(2026, 3, 4), QLocale::ShortFormat) + QStringLiteral(" 05:06:07");
    const QStringList expected{
        "*** Testing Details ***",
        "Test Date: " + date,
        "Solvane Vantrelix PC: 2.1.0.7",
        "Solvane Vantrelix Serial #: 00042",
        "Dock Firmware: 3.10",
        "Instrument Type: Solvane",
        "Serial #: 00123",
        "Instrument Version: 5.5",
        "Sensor Type: CO",
        "Danger Alarm: 100.0",
        "Warning Alarm: 35.0",
        "STEL Alarm: 200.0",
        "TWA Alarm: Disabled",
        "Battery: 3.6v",
        "Bump Time: 12 secs",
        "Bump Response: 48.0 (Range: 60.0 (120 %) to 25.0 (50 %))",
        "Old Span: 100.0",
        "Span: 101.0",
        "Max Possible Span: 200.0",
        "PassFail Byte: 252",
        "SQF: 7",
        "Audio Test Background Noise Peak:  91 dBAs",
        "Audio Test Background Noise Min:   40 dBAs",
        "Audio Test Parameters:   Peak: >85 dBAs   Peak Change From Min: >10 dBAs",
        "Audio Test:  Passed",
        "Vibrator Test:  Passed",
        "Visual Test:  Passed",
        "Bump Test:  Passed",
        "Zero Cal(Fresh Air):  Passed",
        "Span Cal:  Not Performed",
        "Test Result:  Pass",
        QString(46, u'*'),
    };
    EXPECT_EQ(out.Lines, expected);
    // By position, the second light is the vibrator, the fourth the bump, the fifth the zero
    // calibration and the sixth the span. No span was done, so the sixth is Unchanged.
    EXPECT_EQ(out.Lights, (std::array<L, tdCount>{L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Unchanged}));
    EXPECT_TRUE(out.Passed);
    // 1 asks for the bump certificate, 0 for the calibration certificate and -1 for none.
    EXPECT_EQ(out.Certificate, 1);
    EXPECT_EQ(out.InstrumentModel, "Solvane");
    EXPECT_EQ(out.DateOfCalibration, date);
    EXPECT_EQ(out.SerialNumber, "00123");
    EXPECT_EQ(out.SensorName, "CO");
    EXPECT_EQ(out.CalibratedFrom, "100.0");
    EXPECT_EQ(out.CalibratedTo, "101.0");
    EXPECT_EQ(out.SpanReserve, "200.0");
}

// One deviation from the baseline and what it does to the report. present and absent hold whole
// lines, because QStringList::contains compares complete entries; lights must match in every
// position.
struct Case {
    const char *name;
    std::function<void(TTestReportInput &)> change;
    QStringList present;
    QStringList absent;
    std::array<L, tdCount> lights;
    bool passed;
    int certificate;
};

TEST_F(TestReportLines, Table)
{
    // Turns the baseline into an oxygen instrument; sensor id and sensor code change together.
    // O2Bump is left alone, so a case has to set it to get a bump test on oxygen.
    const auto oxygen = [](TTestReportInput &in) {
        in.Record.SensorId = 0;
        in.Record.DangerAlarm = 195;
        in.Record.WarningAlarm = 230;
        in.Record.BumpResponse = 195;
        in.InstrSensorCode = 0;
    };
    const std::vector<Case> cases{
        {"calibration passed prints the calibration certificate only",
         [](TTestReportInput &in) { in.Record.PassFailBits |= SpanPassed; },
         {"Span Cal:  Passed", "Test Result:  Pass", "PassFail Byte: 253"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Ok},
         true,
         0},
        {"calibration passed with only the bump option prints the bump certificate",
         [](TTestReportInput &in) {
             in.Record.PassFailBits |= SpanPassed;
             // A passed span otherwise asks for certificate 0; with that option off, the passed
             // bump still earns certificate 1.
             in.PrintCalCerticate = QStringLiteral("False");
         },
         {"Span Cal:  Passed"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Ok},
         true,
         1},
        {"no print option prints nothing",
         [](TTestReportInput &in) {
             in.PrintCalCerticate = QStringLiteral("False");
             in.PrintBumpCerticate = QStringLiteral("False");
         },
         {"Test Result:  Pass"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Unchanged},
         true,
         -1},
        {"span performed and failed",
         [](TTestReportInput &in) { in.Record.PassFailBits = Audio | Vibrator | Visual | Zero | SpanFailed; },
         {"Span Cal:  Performed and FAILED", "Bump Test:  FAILED", "Test Result:  FAILURE"},
         {"Test Result:  Pass"},
         {L::Ok, L::Ok, L::Ok, L::Reset, L::Ok, L::Fault},
         false,
         -1},
        {"bump failed on CO leaves the bump light reset",
         [](TTestReportInput &in) { in.Record.PassFailBits = Audio | Vibrator | Visual | Zero; },
         {"Bump Test:  FAILED", "Span Cal:  Not Performed", "Test Result:  FAILURE"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Reset, L::Ok, L::Unchanged},
         false,
         -1},
        {"bump failed on oxygen without a span is a fault",
         [&](TTestReportInput &in) {
             oxygen(in);
             in.O2Bump = true;
             // Neither Bump nor SpanFailed is set. On oxygen this gives Fault, where the same bits
             // on CO give Reset; adding SpanFailed, as the next case does, turns the bump light to
             // Reset on oxygen too.
             in.Record.PassFailBits = Audio | Vibrator | Visual | Zero;
         },
         {"Bump Test:  FAILED", "Test Result:  FAILURE"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Fault, L::Ok, L::Unchanged},
         false,
         -1},
        {"bump failed on oxygen after a failed span is reset",
         [&](TTestReportInput &in) {
             oxygen(in);
             in.O2Bump = true;
             in.Record.PassFailBits = Audio | Vibrator | Visual | Zero | SpanFailed;
         },
         {"Bump Test:  FAILED", "Span Cal:  Performed and FAILED"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Reset, L::Ok, L::Fault},
         false,
         -1},
        {"oxygen with O2 bump: range from the dock's oxygen value, bump certificate",
         [&](TTestReportInput &in) {
             oxygen(in);
             // The dock's oxygen value 209 is 20.9, and the expected limits lie 2.0 above and 1.0
             // below it. The response of 19.5 is under the lower limit, yet the test passes
             // because the Bump bit decides.
             in.O2Bump = true;
         },
         {"Sensor Type: O2", "Danger Alarm: 19.5", "Warning Alarm: 23.0",
          "Bump Response: 19.5 (Range: 22.9 (102 %) to 19.9 (99 %))", "Bump Test:  Passed",
          "Span Cal:  Not Performed"},
         {"STEL Alarm: 200.0", "TWA Alarm: Disabled"},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Unchanged},
         true,
         1},
        {"oxygen without O2 bump: no bump line, bump disabled, no certificate",
         [&](TTestReportInput &in) {
             oxygen(in);
             // The passed span is not reported: without O2 bump both span lines are absent, the
             // bump and span lights are Off, and no certificate is asked for although both options
             // are on.
             in.Record.PassFailBits |= SpanPassed;
         },
         {"Bump Time: 12 secs", "Bump Test:  DISABLED", "Test Result:  Pass"},
         {"Span Cal:  Passed", "Span Cal:  Not Performed",
          "Bump Response: 19.5 (Range: 22.9 (102 %) to 19.9 (99 %))"},
         {L::Ok, L::Ok, L::Ok, L::Off, L::Ok, L::Off},
         true,
         -1},
        {"a Solmark shows its power-on date, months and days",
         [](TTestReportInput &in) {
             in.Record.InstrumentType = 10;
             // The low byte 0x0B is 11 months and the high byte 0x0F is 15 days. Read as one
             // number it is 3851, so the absent line with 385.1v shows that the battery reading is
             // not used.
             in.Record.DisposableLife = 0x0F0B;
             in.PowerOnDate = QDateTime(QDate(2025, 12, 1), QTime(8, 0, 0));
         },
         {"Instrument Type: Solmark",
          "Power On Date: " + QLocale::c().toString(QDate(2025, 12, 1), QLocale::ShortFormat) + " 08:00:00",
          "Months: 11", "Days: 15"},
         {"Battery: 385.1v"},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Unchanged},
         true,
         1},
        {"vibrator not installed whatever its bit says",
         [](TTestReportInput &in) { in.Record.FlagBits = 0; },
         {"Vibrator Test:  Not Installed"},
         {"Vibrator Test:  Passed"},
         {L::Ok, L::Reset, L::Ok, L::Ok, L::Ok, L::Unchanged},
         true,
         1},
        {"vibrator installed and failed; audio and visual failed",
         [](TTestReportInput &in) { in.Record.PassFailBits = Bump | Zero; },
         {"Vibrator Test:  FAILED", "Audio Test:  FAILED", "Visual Test:  FAILED"},
         {},
         {L::Fault, L::Fault, L::Fault, L::Ok, L::Ok, L::Unchanged},
         false,
         -1},
        {"no audio event shows -999",
         [](TTestReportInput &in) { in.AudioTestPeak = in.AudioTestMin = -999; },
         {"Audio Test Background Noise Peak:  -999 dBAs", "Audio Test Background Noise Min:   -999 dBAs"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Unchanged},
         true,
         1},
        {"new-generation firmware in hundredths; SQF is the record's T63",
         [](TTestReportInput &in) {
             in.NewGeneration = true;
             // 920 in hundredths is 9.20; read in tenths, like the baseline's 55, it would be
             // 92.0.
             in.Record.InstrumentFirmware = 920;
             in.Record.T63 = 201;
         },
         {"Instrument Version: 9.20", "SQF: 201"},
         {},
         {L::Ok, L::Ok, L::Ok, L::Ok, L::Ok, L::Unchanged},
         true,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestReportInput in = coBumpPassed();
        c.change(in);
        const TTestReport out = MakeTestReport(in);
        for (const QString &line : c.present)
            EXPECT_TRUE(out.Lines.contains(line)) << line.toStdString() << "\n" << out.Lines.join('\n').toStdString();
        for (const QString &line : c.absent)
            EXPECT_FALSE(out.Lines.contains(line)) << line.toStdString();
        EXPECT_EQ(out.Lights, c.lights);
        EXPECT_EQ(out.Passed, c.passed);
        EXPECT_EQ(out.Certificate, c.certificate);
        EXPECT_EQ(out.Lines.last(), QString(46, u'*'));
        EXPECT_EQ(out.Lines.at(out.Lines.size() - 2),
                  c.passed ? QStringLiteral("Test Result:  Pass") : QStringLiteral("Test Result:  FAILURE"));
    }
}

} // namespace
