// The page's report of a finished test, read from a simulated dock's "GTR": log lines, the six
// test-detail lights, the page and frame lights and the sensor code the QC run reads.
#include "SessionPageFixture.h"

#include "DisplayRoutines.h"
#include "PrintCertificate.h"

#include <QGroupBox>
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Each result has its own bit, so a record's PassFailBits is a plain OR: 128 + 64 + 32 + 16 + 8 +
// 4 = 252 is a bump-tested pass without a span. In the rows below Global is present wherever a
// pass is expected and missing wherever a failure is.
constexpr quint8 Global = 128, Audio = 64, Vibrator = 32, Visual = 16, Bump = 8, Zero = 4, SpanFailed = 2,
                 SpanPassed = 1;

const SessionTransport kUsb{TDockMode::USB, "VantrelixDock26", "USB"};

// One light: 'O' ok (lime, on, steady), 'F' fault (red, on, blinking), 'R' reset (lime, off,
// steady), '-' off.
char LightState(const TLedIndicator *led)
{
    // Being off is not enough for 'R': the light must also hold the steady lime that ResetLights
    // gives it. One switched off while still red reads '-'.
    if (!led->isOn())
        return led->onColor() == QColor(0, 255, 0) && !led->blinking() ? 'R' : '-';
    if (led->onColor() == QColor(255, 0, 0) && led->blinking())
        return 'F';
    if (led->onColor() == QColor(0, 255, 0) && !led->blinking())
        return 'O';
    // A lit light in any other mix, such as steady red, gives a mark that no expected string
    // contains, so the comparison fails and shows which light it was.
    return '?';
}

// The position in the string identifies the light: audio, vibrator, visual, bump, zero, span.
// "OOOROF" therefore means bump still reset and span at fault.
QString Lights(const TfraDockInfo &p)
{
    QString s;
    for (const TLedIndicator *led : {p.ledSVAudioTest, p.ledSVVibratorTest, p.ledSVVisualTest, p.ledSVBumpTest,
                                     p.ledSVZeroCalTest, p.ledSVSpanCalTest})
        s += QLatin1Char(LightState(led));
    return s;
}

struct Row {
    const char *name;
    // Runs on a fresh record and on a copy of the page's settings, before either is put to use.
    std::function<void(TDockTestRecord &, TDockSettings &)> change;
    // Whole log lines, matched exactly by QStringList::contains, so double spaces after a colon
    // count. The same holds for the absent lines.
    QStringList lines;
    QStringList absent;
    QString lights; // after a reset of every light to "off, grey-lime"
    bool passed;
};

// The docked page is shared by the tests of this suite, so lights, log and settings carry over
// from one to the next. Each test has to set up the state it depends on.
class DockTestReport : public SharedDockedPageTest {
protected:
    static void SetUpTestSuite() { StartShared(kUsb, false); }
    // Every light of the page off and lime, as a docking starts.
    static void ResetLights()
    {
        TfraDockInfo &p = *dock->page;
        for (TLedIndicator *led : {p.ledSVAudioTest, p.ledSVVibratorTest, p.ledSVVisualTest, p.ledSVBumpTest,
                                   p.ledSVZeroCalTest, p.ledSVSpanCalTest})
            SetLedColorOff(led, DisplayColour::Lime, {});
        p.SessionLightsOff();
        // Hidden here so that finding the group shown afterwards proves that DisplayTestResults
        // showed it.
        p.gbTestDetails->hide();
        p.memInProcess->clear();
    }
};

TEST_F(DockTestReport, RecordsFromTheDock)
{
    const std::vector<Row> rows{
        {"bump passed on CO",
         [](TDockTestRecord &r, TDockSettings &) { r.PassFailBits = Global | Audio | Vibrator | Visual | Bump | Zero; },
         {"*** Testing Details ***", "Sensor Type: CO", "Serial #: 00123", "SQF: 15", "Bump Test:  Passed",
          "Span Cal:  Not Performed", "Test Result:  Pass", QString(46, u'*')},
         {"Test Result:  FAILURE"},
         "OOOOOR",
         true},
        {"calibration passed",
         [](TDockTestRecord &r, TDockSettings &) {
             // Differs from the first row only by SpanPassed, which is what turns the last light
             // from 'R' to 'O' and the span line from "Not Performed" to "Passed".
             r.PassFailBits = Global | Audio | Vibrator | Visual | Bump | Zero | SpanPassed;
         },
         {"Span Cal:  Passed", "Test Result:  Pass"},
         {},
         "OOOOOO",
         true},
        {"span performed and failed",
         [](TDockTestRecord &r, TDockSettings &) { r.PassFailBits = Audio | Vibrator | Visual | Zero | SpanFailed; },
         {"Span Cal:  Performed and FAILED", "Bump Test:  FAILED", "Test Result:  FAILURE"},
         {},
         "OOOROF",
         false},
        {"bump failed on CO: the bump light stays reset",
         [](TDockTestRecord &r, TDockSettings &) { r.PassFailBits = Audio | Vibrator | Visual | Zero; },
         {"Bump Test:  FAILED", "Test Result:  FAILURE"},
         {},
         "OOOROR",
         false},
        {"bump failed on oxygen without a span: fault",
         [](TDockTestRecord &r, TDockSettings &s) {
             r.SensorId = 0;
             r.PassFailBits = Audio | Vibrator | Visual | Zero;
             // With O2 bump enabled, an oxygen record lacking the Bump bit is a failed bump and
             // lights the fault. The next row disables the setting, and the missing bit then gives
             // "DISABLED", an untouched light and a pass.
             s.setDockSetting(dsEnable_O2Bump, true);
         },
         {"Sensor Type: O2", "Bump Test:  FAILED"},
         {"STEL Alarm: 35.0"},
         "OOOFOR",
         false},
        {"oxygen without O2 bump: bump disabled, no span line",
         [](TDockTestRecord &r, TDockSettings &s) {
             r.SensorId = 0;
             // SpanPassed is set on purpose: with O2 bump disabled the span must still be left out
             // of the log and its light must stay reset.
             r.PassFailBits = Global | Audio | Vibrator | Visual | Zero | SpanPassed;
             s.setDockSetting(dsEnable_O2Bump, false);
         },
         {"Bump Test:  DISABLED", "Test Result:  Pass"},
         {"Span Cal:  Passed"},
         "OOOROR",
         true},
        {"a Solmark without a vibrator",
         [](TDockTestRecord &r, TDockSettings &) {
             r.InstrumentType = 10;
             // Two bytes in one number: high 0x0F gives 15 days, low 0x0B gives 11 months. Read as
             // a battery voltage in tenths the same value is 3851, or 385.1v, which is why that
             // line must be absent.
             r.DisposableLife = 0x0F0B;
             r.FlagBits = 0;
             r.PassFailBits = Global | Audio | Visual | Bump | Zero;
         },
         {"Instrument Type: Solmark", "Months: 11", "Days: 15", "Vibrator Test:  Not Installed"},
         {"Battery: 385.1v"},
         "OROOOR",
         true},
        {"no audio result",
         [](TDockTestRecord &r, TDockSettings &) { r.PassFailBits = Global | Audio | Vibrator | Visual | Bump | Zero; },
         {"Audio Test Background Noise Peak:  -999 dBAs", "Audio Test Background Noise Min:   -999 dBAs"},
         {},
         "OOOOOR",
         true},
    };
    TfraDockInfo &p = *dock->page;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ResetLights();
        TDockTestRecord r = dock->sim->MakeRecord(123, 1);
        // Shows up as "SQF: 15" in the first row. It is set before the row's change runs, so a row
        // could override it.
        r.T63 = 15;
        // Starts from whatever the page holds now, and nothing here restores it afterwards: a
        // setting changed by one row stays in force for the following ones until another row
        // changes it.
        TDockSettings settings = p.VantrelixDock1->Settings;
        row.change(r, settings);
        p.VantrelixDock1->Settings = settings;
        // The record has to be in the simulated dock before the page asks for it. The call below
        // is expected to bring back this record and not one added by an earlier row.
        dock->sim->AddRecord(r);
        // Set again for each row so that no earlier reading can leak into the log. The last row
        // checks that -999 is printed as it stands.
        p.AudioTestPeak = p.AudioTestMin = -999;
        ASSERT_TRUE(p.DisplayTestResults(p.memInProcess, QStringLiteral("00123"), 0));
        const QStringList log = p.memInProcess->toPlainText().split(u'\n');
        for (const QString &line : row.lines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.join('\n').toStdString();
        for (const QString &line : row.absent)
            EXPECT_FALSE(log.contains(line)) << line.toStdString();
        // The closing rule of 46 stars must be the very last line; even a trailing newline would
        // make last() an empty string and fail this.
        EXPECT_EQ(log.last(), QString(46, u'*'));
        EXPECT_EQ(Lights(p), row.lights);
        EXPECT_EQ(p.TestedSensorCode, r.SensorId);
        // CalComplete and Faulted must be opposites: one lit and the other dark, whatever the
        // outcome.
        EXPECT_EQ(dock->LightOn(TSessionLight::CalComplete), row.passed);
        EXPECT_EQ(dock->LightOn(TSessionLight::Faulted), !row.passed);
        if (!row.passed) {
            EXPECT_EQ(p.PageLight(TSessionLight::Faulted)->hint(), "Test Result:  FAILURE");
        }
        EXPECT_TRUE(dock->LightsAgree());
        // isHidden() reports only whether the widget itself was hidden, so the check also holds
        // when the page's window is not on screen.
        EXPECT_FALSE(p.gbTestDetails->isHidden());
    }
}

TEST_F(DockTestReport, RefusedRecordLeavesLogAndLightsAlone)
{
    TfraDockInfo &p = *dock->page;
    ResetLights();
    // Makes the dock refuse the request, so DisplayTestResults has no record to report and must
    // return false before touching log, lights or group box.
    dock->sim->ScriptNak("GTR");
    EXPECT_FALSE(p.DisplayTestResults(p.memInProcess, QStringLiteral("00123"), 0));
    EXPECT_TRUE(p.memInProcess->toPlainText().isEmpty());
    EXPECT_EQ(Lights(p), "RRRRRR");
    EXPECT_TRUE(dock->AllLightsOff());
    EXPECT_TRUE(p.gbTestDetails->isHidden());
}

} // namespace

namespace {

TEST_F(DockTestReport, FaultSound)
{
    QTemporaryDir sounds;
    QFile wav(sounds.filePath("fault.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    // Only the file's existence matters. No case combines this file with both playing switched on
    // and an audio output, so the zero bytes are never expected to play.
    wav.write(QByteArray(64, '\0'));
    wav.close();
    const QString oldFolder = SoundsFolder;
    SoundsFolder = sounds.path() + QLatin1Char('/');
    // Kept because the hook is static and outlives this test; the loop below replaces it for each
    // case.
    const std::function<bool()> audio = TfraDockInfo::HasAudioOutput;
    struct Case {
        const char *name;
        QString file;
        QString play;
        bool output;        // this machine has an audio output
        const char *fault;  // the fault line's reason; null: no line
    };
    // The first two cases have no audio output yet expect no fault line, so a blank name or a
    // switched-off option must end the attempt before the output is looked at. The last two
    // isolate one cause each: a missing file with an output present, then an existing file without
    // one.
    const std::vector<Case> cases{
        {"no file named", QStringLiteral("  "), QStringLiteral("True"), false, nullptr},
        {"playing switched off", QStringLiteral("fault.wav"), QStringLiteral("False"), false, nullptr},
        {"a missing file", QStringLiteral("gone.wav"), QStringLiteral("True"), true, "gone.wav"},
        {"no audio output", QStringLiteral("fault.wav"), QStringLiteral("True"), false, "no audio output"},
    };
    TfraDockInfo &p = *dock->page;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.memInProcess->clear();
        env->vars.Options.FaultSoundFile = c.file;
        env->vars.Options.PlaySoundOnFault = c.play;
        // Captures the loop's case by reference, so the hook must not be called once the loop is
        // over. That is why it is restored before DisplayTestResults runs below.
        TfraDockInfo::HasAudioOutput = [&c] { return c.output; };
        // The argument must not decide which file is used: the missing-file case expects the fault
        // line to name "gone.wav" from the options.
        p.PlaySound(QStringLiteral("ignored.wav"));
        const QString log = p.memInProcess->toPlainText();
        EXPECT_EQ(log.count("FAULT: PC Audio FAILED: "), c.fault ? 1 : 0) << log.toStdString();
        if (c.fault) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.fault))) << log.toStdString();
        }
    }
    TfraDockInfo::HasAudioOutput = audio;
    // A failed test asks for the sound.
    env->vars.Options.FaultSoundFile = QStringLiteral("gone.wav");
    // Playing is switched on with a missing file, so a fault line is due whether or not this
    // machine has an audio output. Only the line's prefix is checked, as the reason may differ.
    env->vars.Options.PlaySoundOnFault = QStringLiteral("True");
    p.memInProcess->clear();
    TDockTestRecord r = dock->sim->MakeRecord(123, 1);
    r.PassFailBits = Audio | Vibrator | Visual | Zero;
    dock->sim->AddRecord(r);
    ASSERT_TRUE(p.DisplayTestResults(p.memInProcess, QStringLiteral("00123"), 0));
    EXPECT_TRUE(p.memInProcess->toPlainText().contains("FAULT: PC Audio FAILED: ")) << p.memInProcess->toPlainText().toStdString();
    // The options are shared too, so playing is switched off again to keep later failed records
    // from adding fault lines to their logs.
    env->vars.Options.PlaySoundOnFault = QStringLiteral("False");
    SoundsFolder = oldFolder;
}

} // namespace

namespace {

TEST_F(DockTestReport, Certificates)
{
    QTemporaryDir out;
    // The folder is deleted at the end unless VX_KEEP_PDF is set to a non-empty value, which
    // leaves the certificates for inspection.
    out.setAutoRemove(qEnvironmentVariableIsEmpty("VX_KEEP_PDF"));
    int printed = 0;
    QString lastFile;
    // Replaces the page's printer with one that writes a PDF and counts its calls. It captures
    // this test's locals by reference, so the default has to be put back before the test ends.
    TfraPrintCertificate::CertificatePrinter = [&] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        // The counter rises before it is used, so the files start at certificate1.pdf and no
        // certificate overwrites another.
        lastFile = out.filePath(QStringLiteral("certificate%1.pdf").arg(++printed));
        printer->setOutputFileName(lastFile);
        return printer;
    };
    struct Case {
        const char *name;
        quint8 sensor;
        bool o2Bump;
        const char *printCal;
        const char *printBump;
        quint8 bits;
        QString title; // empty: nothing printed
        QStringList text;
        QStringList absent;
    };
    const QString cal = QStringLiteral("Solvane Vantrelix Calibration Certificate");
    const QString bump = QStringLiteral("Solvane Vantrelix Bump Certificate");
    // 128 + 64 + 32 + 16 + 4 = 244: a pass without bump or span, which each case adds as needed.
    const quint8 pass = Global | Audio | Vibrator | Visual | Zero;
    // A passed span with the calibration setting wins over the bump certificate, and at most one
    // is printed. A span alone does not rule out the bump certificate: with the calibration
    // setting off it is printed instead. Oxygen prints nothing unless O2 bump is enabled, even
    // with both settings on.
    const std::vector<Case> cases{
        {"both settings, span passed: the calibration certificate", 1, false, "True", "True",
         quint8(pass | Bump | SpanPassed), cal,
         {"Date of Calibration", "Calibrated By", "Calibrated From", "Calibration Gas Lot #", "LOT-4711"},
         {"PASSED", "Nitrogen Calibration Performed", "Date of Bump"}},
        {"both settings, bump only: the bump certificate", 1, false, "True", "True", quint8(pass | Bump), bump,
         {"Date of Bump", "Bump Tested By", "Test Status", "PASSED"},
         {"Calibration Gas Lot #", "LOT-4711", "Date of Calibration"}},
        {"bump setting only, span passed: the bump certificate", 1, false, "False", "True",
         quint8(pass | Bump | SpanPassed), bump, {"PASSED"}, {}},
        {"no setting: nothing", 1, false, "False", "False", quint8(pass | Bump | SpanPassed), {}, {}, {}},
        {"calibration setting without a span: nothing", 1, false, "True", "False", quint8(pass | Bump), {}, {}, {}},
        {"oxygen with O2 bump, calibrated: nitrogen note", 0, true, "True", "True", quint8(pass | Bump | SpanPassed),
         cal, {"Nitrogen Calibration Performed"}, {}},
        {"oxygen with O2 bump, bumped: no note", 0, true, "True", "True", quint8(pass | Bump), bump, {"PASSED"},
         {"Nitrogen Calibration Performed"}},
        {"oxygen without O2 bump: nothing", 0, false, "True", "True", quint8(pass | Bump | SpanPassed), {}, {}, {}},
    };
    TfraDockInfo &p = *dock->page;
    env->vars.Options.CalGasLotNum = QStringLiteral("LOT-4711");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetLights();
        env->vars.Options.PrintCalCerticate = QLatin1String(c.printCal);
        env->vars.Options.PrintBumpCerticate = QLatin1String(c.printBump);
        TDockSettings settings = p.VantrelixDock1->Settings;
        settings.setDockSetting(dsEnable_O2Bump, c.o2Bump);
        p.VantrelixDock1->Settings = settings;
        // The page's own sensor code is kept in step with the record's, so both describe the same
        // instrument.
        p.InstrSensorCode = c.sensor;
        TDockTestRecord r = dock->sim->MakeRecord(123, c.sensor);
        r.PassFailBits = c.bits;
        dock->sim->AddRecord(r);
        const int before = printed;
        ASSERT_TRUE(p.DisplayTestResults(p.memInProcess, QStringLiteral("00123"), 0));
        // Must skip the PDF checks, because lastFile still names the certificate of an earlier
        // case.
        if (c.title.isEmpty()) {
            EXPECT_EQ(printed, before);
            continue;
        }
        ASSERT_EQ(printed, before + 1);
        // The "-" makes pdftotext write to standard output instead of a file beside the PDF.
        const QString text = RunTool(QStringLiteral("pdftotext"), {lastFile, QStringLiteral("-")});
        // The texts before c.text are expected on both kinds of certificate; c.text adds what is
        // particular to the case.
        for (const QString &t : QStringList{c.title, "SV VTx Dock " + FormatFiveDigits(int(p.DockSerialNumber)), "00123",
                                            "Instrument Model", "Serial Number", "VX Dock ID", "Certificate Issue Date"} +
                                    c.text)
            EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
        for (const QString &t : c.absent)
            EXPECT_FALSE(text.contains(t)) << t.toStdString();
        const QString info = RunTool(QStringLiteral("pdfinfo"), {lastFile});
        // At 72 points to the inch, 792 x 612 is 11 x 8.5 inches: letter paper in landscape.
        EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+792 x 612 pts \\(letter\\)"))) << info.toStdString();
    }
    TfraPrintCertificate::CertificatePrinter = &TfraPrintCertificate::DefaultPrinter;
    env->vars.Options.PrintCalCerticate = env->vars.Options.PrintBumpCerticate = QStringLiteral("False");
}

} // namespace
