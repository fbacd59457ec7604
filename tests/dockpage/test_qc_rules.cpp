// The QC run's rules without a page: the fresh-air goal, the gas band, the variant letter, the 56
// fields of a QC file line under any locale, and the file itself.
#include "DateTimeText.h"
#include "GasCodes.h"
#include "Global.h"
#include "QcRules.h"
#include "TestResultRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// Pins two opposite comparisons. Oxygen has a fixed goal of 207 that the reading must reach, so
// 206 fails. For other gases the goal is a twentieth of the test gas and the reading must not
// exceed it, so with 500 the goal is 25 and 26 fails.
TEST(QcRules, PurgeGoalByGas)
{
    struct Case {
        bool oxygen;
        int testGas;
        int reading;
        int goal;
        bool met;
    };
    // The rows with test gas 19 pin the truncation: 19 / 20 gives a goal of 0, which only a
    // reading of 0 meets.
    const Case cases[] = {
        {true, 0, 208, 207, true},   {true, 0, 207, 207, true},  {true, 0, 206, 207, false},
        {false, 500, 25, 25, true},  {false, 500, 26, 25, false}, {false, 500, 0, 25, true},
        {false, 1000, 50, 50, true}, {false, 19, 0, 0, true},     {false, 19, 1, 0, false},
    };
    for (const Case &c : cases) {
        const int goal = QcRules::PurgeGoal(c.oxygen, c.testGas);
        EXPECT_EQ(goal, c.goal) << c.testGas;
        EXPECT_EQ(QcRules::PurgeGoalMet(c.oxygen, c.reading, goal), c.met) << c.oxygen << " " << c.reading;
    }
}

// The band reaches a tenth of the test gas to either side, so 500 gives 450 to 550. Chlorine gets
// twice that margin upwards only, hence 600. Oxygen is centred on the dock's own O2 reading with a
// fixed 10 each way: 180 gives 170 to 190.
TEST(QcRules, GasBandByTestedSensor)
{
    struct Case {
        std::uint8_t code;
        int testGas;
        int dockO2;
        int min, max;
    };
    // The rows with 105 show the truncated margin: 105 / 10 is 10, so CO ends at 115 and chlorine
    // at 105 + 2 * 10 = 125.
    const Case cases[] = {
        {gcCO, 500, 0, 450, 550},
        {gcCl2, 500, 0, 450, 600},
        {gcO2, 0, 180, 170, 190},
        // Oxygen ignores the test record's gas value.
        {gcO2, 500, 209, 199, 219},
        {gcH2S, 250, 180, 225, 275},
        // Integer division of the margin, as the instrument's tenths count.
        {gcCO, 105, 0, 95, 115},
        {gcCl2, 105, 0, 95, 125},
    };
    for (const Case &c : cases) {
        const QcRules::TGasBand band = QcRules::GasBand(c.code, c.testGas, c.dockO2);
        EXPECT_EQ(band.Min(), c.min) << int(c.code);
        EXPECT_EQ(band.Max(), c.max) << int(c.code);
        // Both limits belong to the band; the first value outside on either side is rejected.
        EXPECT_TRUE(band.Contains(c.min));
        EXPECT_TRUE(band.Contains(c.max));
        EXPECT_FALSE(band.Contains(c.min - 1));
        EXPECT_FALSE(band.Contains(c.max + 1));
    }
}

// For type 10 the stored letter is used, or 'd' when it is blank or NUL, even for a Russian unit.
// For type 9 a Russian unit up to firmware 65 gets 'r', or 't' with an oxygen sensor, and this
// overrides a stored 'C'. From 66 on the stored letter counts again. Without a stored letter the
// sensor code decides between 'A' and 'B'.
TEST(QcRules, VariantLetter)
{
    struct Case {
        int type;
        char variant;
        int firmware;
        bool russian;
        std::uint8_t code;
        char letter;
    };
    const Case cases[] = {
        {10, 'K', 95, false, gcCO, 'K'},  {10, ' ', 95, false, gcCO, 'd'},   {10, '\0', 60, true, gcCO, 'd'},
        {9, 'C', 95, false, gcCO, 'C'},   {9, 'C', 66, true, gcCl2, 'C'},    {9, ' ', 95, false, gcCO, 'A'},
        {9, ' ', 95, false, gcH2S, 'A'},  {9, ' ', 95, false, gcO2, 'B'},    {9, ' ', 95, false, gcCl2, 'B'},
        {9, ' ', 95, false, 14, 'A'},     {9, ' ', 95, false, 12, 'B'},      {9, 'C', 65, true, gcCO, 'r'},
        {9, ' ', 40, true, gcNH3, 'r'},   {9, 'C', 65, true, gcO2, 't'},     {9, ' ', 65, false, gcO2, 'B'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QcRules::VariantLetter(c.type, c.variant, c.firmware, c.russian, c.code), QLatin1Char(c.letter))
            << c.type << " '" << c.variant << "' " << c.firmware << " " << c.russian << " " << int(c.code);
}

// Stores the low byte first, as the unit and sensor images are read. Negative values go in as
// two's complement: -12 becomes F4 FF. The image must already reach at + 1.
void PutWord(QByteArray &image, int at, int value)
{
    image[at] = char(value & 0xFF);
    image[at + 1] = char((value >> 8) & 0xFF);
}

// A CO Solvane whose every field of the line has a value of its own.
TTestSnapshot QcTest()
{
    TTestSnapshot s;
    s.Record.InstrumentSerialNumber = 210001;
    s.Record.InstrumentType = 9;
    s.Record.InstrumentFirmware = 95;
    s.Record.SensorId = gcCO;
    // Two columns come out of this word: the low byte 0x12 gives 18 in column 5, the high byte
    // gives 3 in column 6.
    s.Record.DisposableLife = 0x0312;
    // Alarm levels are in tenths, so 1000 is written as 100.0 and 355 as 35.5. A level of zero is
    // written as "Disabled", which the STEL alarm below covers.
    s.Record.DangerAlarm = 1000;
    s.Record.WarningAlarm = 355;
    s.Record.STELAlarm = 0;
    s.Record.TWAAlarm = 250;
    s.Record.GasValue = 500;
    s.Record.SpanReserve = 1234;
    s.TestTime = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
    s.FormatSettings = QLocale::c();
    s.InstrType = 9;
    s.FlashVariant = ' ';
    s.UnitEEData = QByteArray(64, '\0');
    // This firmware word, not the one in the record, selects how the calibration bytes at 56 to 59
    // are read; the OldCalWords case changes nothing else.
    PutWord(s.UnitEEData, 2, 95);
    PutWord(s.UnitEEData, 4, 0x0122);
    PutWord(s.UnitEEData, 6, 30);
    s.UnitEEData[16] = char(0x04);
    PutWord(s.UnitEEData, 18, 2);
    // The serial number is split over two words, low word first: 210001 is 3 * 65536 + 13393.
    // Column 1 is taken from here and not from the record.
    PutWord(s.UnitEEData, 22, 210001 & 0xFFFF);
    PutWord(s.UnitEEData, 24, 210001 >> 16);
    s.UnitEEData[45] = char(30);
    PutWord(s.UnitEEData, 50, -12);
    PutWord(s.UnitEEData, 52, 7);
    // Above 127 on purpose: column 44 must show 180, so the byte has to be read as unsigned.
    s.UnitEEData[54] = char(180);
    s.UnitEEData[55] = char(30);
    // With firmware 95 this byte and the next are written times ten, as 410 and 230 in columns 21
    // and 22.
    s.UnitEEData[56] = char(41);
    s.UnitEEData[57] = char(23);
    PutWord(s.UnitEEData, 58, 0xABCD);
    s.SensorEEData = QByteArray(64, '\0');
    PutWord(s.SensorEEData, 0, 35);
    PutWord(s.SensorEEData, 10, 101);
    PutWord(s.SensorEEData, 12, 102);
    // A negative value, so column 50 also proves that the word is read as signed.
    PutWord(s.SensorEEData, 14, -3);
    PutWord(s.SensorEEData, 16, 104);
    // From here to offset 48 each value is 100 plus its offset, so a mismatch in columns 46 to 49
    // or 53 to 55 tells which word was read instead.
    PutWord(s.SensorEEData, 34, 134);
    PutWord(s.SensorEEData, 36, 136);
    PutWord(s.SensorEEData, 38, 138);
    PutWord(s.SensorEEData, 42, 142);
    PutWord(s.SensorEEData, 44, 144);
    PutWord(s.SensorEEData, 46, 146);
    PutWord(s.SensorEEData, 48, 148);
    PutWord(s.SensorEEData, 58, 500);
    s.VibratorInstalled = true;
    s.DLStatus = true;
    s.GasIndicatorModeMRK = true;
    s.ProgramVersionFull = QStringLiteral("4.2.0.17");
    s.CalGasLotNum = QStringLiteral("LOT-7");
    s.TemplateName = QStringLiteral("Site A");
    s.TemplateId = 3;
    // Filled by position, so a change in the order of the members moves values to other columns.
    // The first is the last gas reading in tenths, 505 for 50.5 in column 9.
    s.QC = {505, 812, 3050, 2210, 4, 17, 0, 0};
    return s;
}

TEST(QcRules, LineFieldsInTheirColumns)
{
    const QStringList f = QcRules::LineFields(QcTest(), false);
    // Fatal, because the loop below indexes up to FieldCount and a shorter list would be read past
    // its end.
    ASSERT_EQ(f.size(), QcRules::FieldCount);
    // Entry i is column i + 1 of the file. The closing "1" is the overall result of a run that did
    // not fail.
    const QStringList expected{
        "000210001", "9", "5/6/26 7:08:09 AM UTC", "A9.5", "18", "3", "1", "CO", "50.5", "100.0", "35.5", "Disabled",
        "25.0", "4.2.0.17", "290", "30", "4", "2", "-12", "7", "410", "230", "3050", "2210", "3.5", "101", "102",
        "50.0", "812", "LOT-7", "123.4", "1", "30", "1", "1", "1", "1", "4", "17", "0", "Site A", "3", "30", "180",
        "1", "142", "144", "146", "148", "-3", "104", "0", "134", "136", "138", "1"};
    ASSERT_EQ(expected.size(), QcRules::FieldCount);
    for (int i = 0; i < QcRules::FieldCount; ++i) {
        if (i == 2)
            continue; // the date text follows the locale's formats; its own case below
        EXPECT_EQ(f[i], expected[i]) << "field " << i + 1;
    }
    EXPECT_EQ(f[2], DateClockTimeOf(QcTest().TestTime, QLocale::c()));
}

// Each case starts from a fresh QcTest(), changes a few inputs and checks just the columns that
// depend on them.
TEST(QcRules, LineFieldsByInstrument)
{
    struct Case {
        const char *name;
        // May be empty, as in FailedQc, where only the failed flag differs; the loop tests it
        // first because calling an empty std::function throws.
        std::function<void(TTestSnapshot &)> arrange;
        bool failed;
        std::map<int, QString> fields; // 1-based column -> text
    };
    const std::vector<Case> cases = {
        {"FailedQc", {}, true, {{56, "0"}}},
        {"NoVibrator", [](TTestSnapshot &s) { s.VibratorInstalled = false; }, false, {{34, "0"}, {37, "-1"}}},
        // Older firmware keeps battery and temperature calibration as words.
        {"OldCalWords", [](TTestSnapshot &s) { PutWord(s.UnitEEData, 2, 62); }, false,
         {{21, QString::number(23 * 256 + 41)}, {22, QString::number(0xABCD)}}},
        {"NewGenerationSolmark",
         [](TTestSnapshot &s) {
             // A new generation unit keeps two decimals of firmware, so 925 becomes 9.25 where the
             // 95 of the base record becomes 9.5. Column 4 puts the variant letter in front.
             s.InstrType = 10;
             s.Record.InstrumentType = 10;
             s.Record.InstrumentFirmware = 925;
             s.IsNewGeneration = true;
             s.FlashVariant = 'K';
             s.QC.TimeInAlarm = 97;
         },
         false, {{2, "10"}, {4, "K9.25"}, {52, "97"}}},
        {"Oxygen",
         [](TTestSnapshot &s) {
             // The sensor change alone turns the letter in column 4 from A to B, by the rule
             // VariantLetter pins above.
             s.Record.SensorId = gcO2;
             s.QC.LastGasReading = 181;
             s.QC.O2AlarmSeconds = 9;
         },
         false, {{4, "B9.5"}, {7, "0"}, {8, "O2"}, {9, "18.1"}, {40, "9"}}},
        {"SerialOfTheUnitImage", [](TTestSnapshot &s) { PutWord(s.UnitEEData, 22, 42); PutWord(s.UnitEEData, 24, 0); },
         false, {{1, "00042"}}},
    };
    for (const Case &c : cases) {
        TTestSnapshot s = QcTest();
        if (c.arrange)
            c.arrange(s);
        const QStringList f = QcRules::LineFields(s, c.failed);
        ASSERT_EQ(f.size(), QcRules::FieldCount) << c.name;
        for (const auto &[column, text] : c.fields)
            EXPECT_EQ(f[column - 1], text) << c.name << " field " << column;
    }
}

// Restores the default locale the display routines read.
struct ScopedDefaultLocale {
    explicit ScopedDefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    // Sets the C locale whatever the default was before, so instances are not meant to be nested.
    ~ScopedDefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

// German writes a decimal comma, and "50,5" would split into two columns. Both the default locale
// and the snapshot's own are switched, so a number formatted through either one would show up in
// the count.
TEST(QcRules, FiftySixFieldsUnderACommaLocale)
{
    const ScopedDefaultLocale german{QLocale(QLocale::German, QLocale::Germany)};
    TTestSnapshot s = QcTest();
    s.FormatSettings = QLocale(QLocale::German, QLocale::Germany);
    s.CalGasLotNum = QStringLiteral("LOT,7,B");
    s.TemplateName = QStringLiteral("Site A, North");
    const QStringList f = QcRules::LineFields(s, false);
    const QString line = f.join(QLatin1Char(','));
    EXPECT_EQ(line.split(QLatin1Char(',')).size(), QcRules::FieldCount) << line.toStdString();
    EXPECT_EQ(f[3], "A9.5");
    EXPECT_EQ(f[8], "50.5");
    EXPECT_EQ(f[9], "100.0");
    // A comma in free text is replaced by one space, not removed, so "Site A, North" ends up with
    // two spaces.
    EXPECT_EQ(f[29], "LOT 7 B");
    EXPECT_EQ(f[30], "123.4");
    EXPECT_EQ(f[40], "Site A  North");
}

TEST(QcRules, HeaderLinesNameEveryColumn)
{
    const QStringList header = QcRules::HeaderLines();
    ASSERT_EQ(header.size(), 2);
    const QStringList numbers = header[0].split(QLatin1Char(','));
    ASSERT_EQ(numbers.size(), QcRules::FieldCount);
    EXPECT_EQ(numbers.first(), "1");
    EXPECT_EQ(numbers.last(), "56");
    const QStringList names = header[1].split(QLatin1Char(','));
    ASSERT_EQ(names.size(), QcRules::FieldCount);
    EXPECT_EQ(names[0], "SVSerNum");
    EXPECT_EQ(names[28], "RAC01");
    EXPECT_EQ(names[51], "TimeInAlm");
    EXPECT_EQ(names[55], "OverallTestResult");
}

// An unreadable file gives an empty array, which shows up as a mismatch in the comparison rather
// than as an error of its own.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(QcRules, AppendLineToTheFile)
{
    // The last header line needs its own line end too, since join puts one only between the two.
    const QByteArray header = QcRules::HeaderLines().join("\r\n").toLatin1() + "\r\n";
    struct Case {
        const char *name;
        bool withHeader;
        QByteArray expected;
    };
    const Case cases[] = {
        {"NewFileWithoutHeader", false, "first\r\nsecond\r\n"},
        {"NewFileWithHeader", true, header + "first\r\nsecond\r\n"},
    };
    for (const Case &c : cases) {
        // A new folder for each case, so the first append finds no file and has to create it.
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("SV_QC.txt"));
        QString error;
        ASSERT_TRUE(QcRules::AppendLine(path, QStringLiteral("first"), c.withHeader, error)) << error.toStdString();
        // An existing file is appended to, never given a header again.
        ASSERT_TRUE(QcRules::AppendLine(path, QStringLiteral("second"), c.withHeader, error)) << error.toStdString();
        EXPECT_EQ(ReadAll(path), c.expected) << c.name;
    }
}

// The parent folder does not exist. The append must fail with a reason in the error text and leave
// no file behind.
TEST(QcRules, AppendLineReportsAFolderItCannotWrite)
{
    QTemporaryDir dir;
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("no-such-folder/SV_QC.txt"));
    QString error;
    EXPECT_FALSE(QcRules::AppendLine(missing, QStringLiteral("line"), false, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
