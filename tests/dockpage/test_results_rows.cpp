// The row values and the dock-record report that the results writers store, built from a test's snapshot alone.
#include "GasCodes.h"
#include "TestResultRows.h"
#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

using namespace ResultRows;

// Returns the first pair whose name matches. A column the row lacks gives an invalid QVariant,
// which converts to 0, false or an empty string, so a check against one of those values does not
// prove that the column is there; hasColumn tells the two apart.
QVariant valueOf(const TRowValues &row, const QString &column)
{
    for (const auto &[name, value] : row)
        if (name == column)
            return value;
    return QVariant();
}

bool hasColumn(const TRowValues &row, const QString &column)
{
    for (const auto &entry : row)
        if (entry.first == column)
            return true;
    return false;
}

// The baseline that the tests alter one point at a time. Alarm, gas and bump readings are held in
// tenths: DangerAlarm 1000 prints as 100.0 and BumpResponse 1010 as 101.0. InstrSerialNumber and
// TestCompletedOK are not set here, so a test of the live results row must set them itself.
TTestSnapshot passedBump(std::uint8_t gas)
{
    TTestSnapshot s;
    s.Record.InstrumentSerialNumber = 123456;
    s.Record.InstrumentType = 9;
    s.Record.InstrumentFirmware = 95;
    s.Record.SensorId = gas;
    s.Record.DangerAlarm = 1000;
    s.Record.WarningAlarm = 350;
    s.Record.STELAlarm = 300;
    s.Record.TWAAlarm = 250;
    s.Record.GasValue = 1000;
    s.Record.OldSpan = 990;
    s.Record.SpanReserve = 80;
    s.Record.BumpResponse = 1010;
    s.Record.BumpTime = 20;
    s.Record.DisposableLife = 31;
    // No span bit is set, which makes this a bump-only test: the report then says that the span
    // calibration was not performed, and BumpTestOnly can become true.
    s.Record.PassFailBits = (1u << pfGlobal) | (1u << pfBump) | (1u << pfZero) | (1u << pfAudio);
    s.TestTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    s.DockSerialNumber = 4711;
    s.DockVersionText = QStringLiteral("6.78");
    s.ProgramVersionFull = QStringLiteral("4.1.0.0");
    s.BumpHigh = 120;
    s.BumpLow = 80;
    // The C locale keeps dates in the report independent of the machine's regional settings; the
    // expected texts are built with the same locale.
    s.FormatSettings = QLocale::c();
    return s;
}

TEST(ResultRowsTest, SerialNumbersNeverStored)
{
    // Each refused value below the maximum stands beside an accepted neighbour: 0 and 1, 999999
    // between 999998 and 1000000, 1000000000 and 999999999. The largest 32-bit value would be -1
    // if it passed through a signed int, so it also guards the upper limit against such a
    // conversion.
    struct Case {
        std::uint32_t serial;
        bool valid;
    } cases[] = {{0, false}, {999999, false}, {1000000000, false}, {4294967295u, false},
                 {1, true},  {999998, true},  {1000000, true},     {999999999, true}};
    for (const Case &c : cases)
        EXPECT_EQ(ValidSerialNumber(c.serial), c.valid) << c.serial;
}

TEST(ResultRowsTest, DockNameOfSixtyCharactersIsCutPerColumn)
{
    TTestSnapshot s = passedBump(gcCO);
    // 58 letters and a distinct two-letter end make 60 characters. The blanks added around the
    // name must be trimmed before it is cut, or name.left(50) would not match.
    const QString name = QString(58, QLatin1Char('N')) + QStringLiteral("XY");
    s.DockName = QStringLiteral("  ") + name + QStringLiteral("  ");

    const TRowValues live =
        SolvaneRow(s, LiveMode, QStringLiteral("Solvane"), QStringLiteral("123456"), gcCO, 1, 2, 30);
    EXPECT_EQ(valueOf(live, "UserID").toString(), name.left(50));
    // The serial number is padded to five digits and, with its blank, takes 6 characters, so 44
    // are left for the name in a column of 50.
    EXPECT_EQ(valueOf(live, "SystemCode").toString(), name.left(44) + QStringLiteral(" 04711"));
    const TRowValues record =
        SolvaneRow(s, DockRecordMode, QStringLiteral("Solvane"), QStringLiteral("123456"), gcCO, 1, 2, 30);
    // The prefix has 13 characters including its blank, so 37 of the name fit within 50. Only the
    // dock record mode adds it; the live row above holds the bare name.
    EXPECT_EQ(valueOf(record, "UserID").toString(), QStringLiteral("(Standalone) ") + name.left(37));

    // A name of blanks alone counts as no name once trimmed, so the row falls back to the default
    // texts.
    s.DockName = QStringLiteral("   ");
    const TRowValues unnamed =
        SolvaneRow(s, DockRecordMode, QStringLiteral("Solvane"), QStringLiteral("123456"), gcCO, 1, 2, 30);
    EXPECT_EQ(valueOf(unnamed, "UserID").toString(), QStringLiteral("Solvane Vantrelix(Standalone)"));
    EXPECT_EQ(valueOf(unnamed, "SystemCode").toString(), QStringLiteral("SV VTx Dock 04711"));
    EXPECT_EQ(valueOf(unnamed, "ControllerID").toString(), QStringLiteral("SV VTx Dock 04711"));
}

TEST(ResultRowsTest, NewGenerationModelCarriesOneSuffix)
{
    TTestSnapshot s = passedBump(gcCO);
    // The record's firmware number is all that changes, and it alone must bring the suffix to
    // "Solvane"; "Solvane NG" must not receive a second one. The number also shows where the point
    // goes: 920 becomes 9.20, while 95 becomes 9.5.
    s.Record.InstrumentFirmware = 920;
    for (const char *model : {"Solvane", "Solvane NG"})
        for (int mode : {LiveMode, DockRecordMode}) {
            const TRowValues row = SolvaneRow(s, mode, QString::fromLatin1(model), QStringLiteral("1"), gcCO, 0, 0, 0);
            EXPECT_EQ(valueOf(row, "Type").toString(), QStringLiteral("Solvane NG")) << model << mode;
            EXPECT_EQ(valueOf(row, "Software_Ver").toString(), QStringLiteral("9.20"));
        }
}

// The two rows decide BumpTestOnly differently. For a CO sensor with the O2 bump off, SolvaneRow
// says false while SensorRow says true; SolvaneRow follows the O2 setting whatever the gas.
TEST(ResultRowsTest, BumpOnlyTestOnAnotherGasWithO2BumpOff)
{
    TTestSnapshot s = passedBump(gcCO);
    s.EnableO2Bump = false;
    EXPECT_FALSE(valueOf(SolvaneRow(s, LiveMode, "Solvane", "1", gcCO, 0, 0, 0), "BumpTestOnly").toBool());
    EXPECT_TRUE(valueOf(SensorRow(s, LiveMode, gcCO, "1", "SV"), "BumpTestOnly").toBool());
    s.EnableO2Bump = true;
    EXPECT_TRUE(valueOf(SolvaneRow(s, LiveMode, "Solvane", "1", gcCO, 0, 0, 0), "BumpTestOnly").toBool());
    // The bit is added to those of the passed bump, so the bump itself still counts as passed and
    // the span alone ends the bump-only state.
    s.Record.PassFailBits |= 1u << pfSpannedAndPassed;
    EXPECT_FALSE(valueOf(SensorRow(s, LiveMode, gcCO, "1", "SV"), "BumpTestOnly").toBool());
}

TEST(ResultRowsTest, OxygenSwapsLowAndCeilingAlarms)
{
    TTestSnapshot s = passedBump(gcO2);
    // Oxygen is dangerous when it falls, so here the danger value 195 lies below the warning value
    // 235 and belongs in Low_Alarm.
    s.Record.DangerAlarm = 195;
    s.Record.WarningAlarm = 235;
    const TRowValues o2 = SensorRow(s, LiveMode, gcO2, "123456", "SV");
    EXPECT_EQ(valueOf(o2, "Low_Alarm").toInt(), 195);
    EXPECT_EQ(valueOf(o2, "Ceiling_Alarm").toInt(), 235);
    // The snapshot still names O2 as its sensor; the gas passed as an argument decides which alarm
    // goes where. For CO the warning value becomes the low alarm and the danger value the ceiling.
    const TRowValues co = SensorRow(s, LiveMode, gcCO, "123456", "SV");
    EXPECT_EQ(valueOf(co, "Low_Alarm").toInt(), 235);
    EXPECT_EQ(valueOf(co, "Ceiling_Alarm").toInt(), 195);
    EXPECT_EQ(valueOf(co, "Ceiling_Warning").toInt(), 235);
}

TEST(ResultRowsTest, DockRecordRowsTakeTheStandaloneDefaults)
{
    TTestSnapshot s = passedBump(gcCO);
    s.Record.InstrumentType = 10;
    // Two numbers packed in one: the low byte 0x05 is the months and the high byte 0x0A the days,
    // hence 5 and 10 below.
    s.Record.DisposableLife = 0x0A05;
    const TRowValues row = SolvaneRow(s, DockRecordMode, "Solmark", "123456", gcCO, -999, -999, 45);
    EXPECT_EQ(valueOf(row, "DisposableMonths").toInt(), 5);
    EXPECT_EQ(valueOf(row, "DisposableDays").toInt(), 10);
    EXPECT_EQ(valueOf(row, "Voltage").toString(), QStringLiteral("0.0"));
    EXPECT_EQ(valueOf(row, "Sampling_Interval").toInt(), 60);
    EXPECT_EQ(valueOf(row, "StelTime").toInt(), 15);
    EXPECT_EQ(valueOf(row, "RemindInterval").toInt(), 45);
    EXPECT_EQ(valueOf(row, "livemode").toInt(), 0);
    EXPECT_EQ(valueOf(row, "FullCalDate").toDateTime(), s.TestTime);
    EXPECT_EQ(valueOf(row, "TemplateName").toString(), QStringLiteral("Generic(No Change)"));
    EXPECT_EQ(valueOf(row, "dl").toInt(), -999);
    // Asked through hasColumn because the column must be absent altogether, not merely hold 0.
    EXPECT_FALSE(hasColumn(row, "clamping"));
    const TRowValues sensor = SensorRow(s, DockRecordMode, gcCO, "123456", "SM");
    EXPECT_EQ(valueOf(sensor, "Zero_Date_Time1").toDateTime(), s.TestTime);
    EXPECT_EQ(valueOf(sensor, "Sensor_Serial").toString(), QStringLiteral("123456"));
}

TEST(ResultRowsTest, FailedOrUncompletedLiveTestIsStampedNow)
{
    TTestSnapshot s = passedBump(gcCO);
    s.InstrSerialNumber = 123456;
    // The current time is handed in and differs from TestTime, so Date_Time shows which of the two
    // was taken.
    const QDateTime now(QDate(2026, 12, 16), QTime(11, 0, 0));
    s.TestCompletedOK = true;
    EXPECT_EQ(valueOf(LiveResultsRow(s, 9, "123456", now), "Result").toString(), QStringLiteral("PASS"));
    EXPECT_EQ(valueOf(LiveResultsRow(s, 9, "123456", now), "Date_Time").toDateTime(), s.TestTime);
    // The pass bits in the record stay set; the missing completion alone turns the result into
    // FAIL and moves the stamp to the current time.
    s.TestCompletedOK = false;
    EXPECT_EQ(valueOf(LiveResultsRow(s, 9, "123456", now), "Result").toString(), QStringLiteral("FAIL"));
    EXPECT_EQ(valueOf(LiveResultsRow(s, 9, "123456", now), "Date_Time").toDateTime(), now);
    // The record still says type 9, so Model must come from the argument.
    EXPECT_EQ(valueOf(LiveResultsRow(s, 10, "123456", now), "Model").toInt(), 10);
}

TEST(ResultRowsTest, ReportBumpRangesFromTheDockGasValue)
{
    // The range is worked out from calGas, not from the record's GasValue of 1000. For CO, 100
    // means 10.0, and 120 and 80 percent of it give 12.0 and 8.0. For O2 the snapshot's 120 and 80
    // are not used: 209 means 20.9, and the limits lie 2.0 above and 1.0 below it, at 22.9 and
    // 19.9.
    struct Case {
        std::uint8_t gas;
        bool o2Bump;
        int calGas;
        const char *range; // the bump response line, or null for none
        const char *bumpTest;
        bool spanLine;
    } cases[] = {
        {gcCO, false, 100, "Bump Response: 101.0 (Range: 12.0 (120 %) to 8.0 (80 %))", "Bump Test:  Passed", true},
        {gcO2, true, 209, "Bump Response: 101.0 (Range: 22.9 (102 %) to 19.9 (99 %))", "Bump Test:  Passed", true},
        {gcO2, false, 209, nullptr, "Bump Test:  DISABLED", false},
    };
    for (const Case &c : cases) {
        TTestSnapshot s = passedBump(c.gas);
        s.EnableO2Bump = c.o2Bump;
        const QStringList lines = DockRecordReport(s, 9, c.gas, QStringLiteral("123456"), c.calGas);
        if (c.range) {
            EXPECT_TRUE(lines.contains(QString::fromLatin1(c.range))) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("Bump Time: 20 secs")));
        } else {
            // QStringList::contains compares whole lines, so a fragment has to be sought in the
            // joined text.
            EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Bump Response"))) << lines.join('\n').toStdString();
        }
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.bumpTest))) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.contains(QStringLiteral("Span Cal:  Not Performed")), c.spanLine);
        EXPECT_EQ(lines.join('\n').contains(QStringLiteral("STEL Alarm:")), c.gas != gcO2);
    }
}

TEST(ResultRowsTest, ReportOfASolmarkAndItsLines)
{
    TTestSnapshot s = passedBump(gcH2S);
    s.Record.InstrumentType = 10;
    s.Record.DisposableLife = 0x0A05;
    // Neither the global nor the audio bit is set, so the report shows FAILURE and a failed audio
    // test. The two bits set here add up to the 6 printed as the PassFail byte.
    s.Record.PassFailBits = (1u << pfZero) | (1u << pfSpannedAndFailed);
    const QStringList lines = DockRecordReport(s, 10, gcH2S, QStringLiteral("123456"), 250);
    const QString testDate =
        QStringLiteral("Test Date: ") + QLocale::c().toString(s.TestTime.date(), QLocale::ShortFormat) + " 05:06:07";
    const QStringList expectedInOrder = {
        "NOTE: The following Test Record was logged in the Solvane Vantrelix "
        "Dock in Standalone mode.",
        "*** Testing Details ***",
        testDate,
        "Solvane Vantrelix PC: 4.1.0.0",
        "Solvane Vantrelix Serial #: 04711",
        "Dock Firmware: 6.78",
        "Instrument Type: Solmark",
        "Serial #: 123456",
        "Instrument Version: 9.5",
        "Sensor Type: H2S",
        "Danger Alarm: 100.0",
        "Months: 5",
        "Days: 10",
        "PassFail Byte: 6",
        "Audio Test:  FAILED",
        "Zero Cal(Fresh Air):  Passed",
        "Span Cal:  Performed and FAILED",
        "Test Result:  FAILURE",
    };
    // Each search starts where the previous line was found, so the lines must come in this order
    // though others may stand between them. After a miss the position stays put, and the remaining
    // lines are still checked.
    qsizetype at = 0;
    for (const QString &line : expectedInOrder) {
        const qsizetype found = lines.indexOf(line, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << lines.join('\n').toStdString();
        at = found < 0 ? at : found;
    }
    EXPECT_EQ(lines.last(), QString(46, QLatin1Char('*')));
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Battery")));
}

} // namespace
