// A whole passed bump docking on every transport, seen as the technician sees it: the report in
// the page log, the test-detail lights, the page and frame lights, the instrument tab filled, and
// the bump certificate printed. With VANTRELIX_SCREENSHOT_DIR set, the USB run leaves the
// instrument tab as instrument-tab.png and the certificate as certificate.pdf in that folder
// (docs/instrument-tab.png and docs/certificate.png are made this way under Xvfb).
#include "SessionPageFixture.h"

#include "DisplayRoutines.h"
#include "InstrumentTab.h"
#include "PrintCertificate.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

const SessionTransport kUsb{TDockMode::USB, "VxDock26P", "USB"};
const SessionTransport kWiznet{TDockMode::WIZNET, "127.26.1.1", "WIZNET"};
const SessionTransport kDigi{TDockMode::DIGI, "127.26.1.2", "DIGI"};

// 'O' ok (lime, on, steady), 'R' reset (lime, off), anything else '?'.
QString DetailLights(const TfraDockInfo &p)
{
    QString s;
    // The letters follow this order: audio, vibrator, visual, bump, zero calibration, span
    // calibration. The bump docking reads OOOOOR, with the span calibration light still reset
    // because none was performed.
    for (const TLedIndicator *led : {p.ledSVAudioTest, p.ledSVVibratorTest, p.ledSVVisualTest, p.ledSVBumpTest,
                                     p.ledSVZeroCalTest, p.ledSVSpanCalTest}) {
        const bool lime = led->onColor() == QColor(0, 255, 0) && !led->blinking();
        // Colour and blinking are checked first: a light of another colour, or a blinking one,
        // gives ? even when it is on.
        s += !lime ? QLatin1Char('?') : led->isOn() ? QLatin1Char('O') : QLatin1Char('R');
    }
    return s;
}

class PassedDocking : public ::testing::TestWithParam<SessionTransport> {};

TEST_P(PassedDocking, ReportLightsAndBumpCertificate)
{
    // Declared before the page, so the options and dialogs outlive it.
    PageTestEnv env;
    env.vars.Options.PrintBumpCerticate = QStringLiteral("True");
    // Calibration certificates are switched on too, yet only one print is expected, because this
    // docking performs no span calibration.
    env.vars.Options.PrintCalCerticate = QStringLiteral("True");
    ScopedClockScale scale{0.05};
    QTemporaryDir out;
    QStringList printed;
    // Each call of this hook makes a new PDF printer and adds its file name to printed, so the
    // length of the list is the number of certificates. The hook refers to locals of this test and
    // must not be called after the test ends.
    TfraPrintCertificate::CertificatePrinter = [&] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        // The size is read before the name is added, so the first file is certificate1.pdf.
        printed << out.filePath(QStringLiteral("certificate%1.pdf").arg(printed.size() + 1));
        printer->setOutputFileName(printed.last());
        return printer;
    };
    DockedPage d;
    ASSERT_TRUE(d.Start(GetParam()));
    InstrumentSimulator::Config config;
    config.serial = 26101;
    config.sensorCode = 2;
    d.NewInstrument(config, QStringLiteral("bump"));
    d.seat->seat();
    ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
    TfraDockInfo &p = *d.page;

    // This contains works on a list and wants a whole line equal to the text, so the two blanks
    // after some of the colons count.
    for (const char *line : {"*** Testing Details ***", "Sensor Type: H2S",
                             "Serial #: 26101", "Bump Test:  Passed", "Span Cal:  Not Performed", "Test Result:  Pass"})
        EXPECT_TRUE(d.log.lines.contains(QString::fromLatin1(line))) << line << "\n" << d.log.Text().toStdString();
    EXPECT_FALSE(d.log.Has("FAILURE"));
    EXPECT_EQ(DetailLights(p), "OOOOOR");
    EXPECT_FALSE(p.gbTestDetails->isHidden());
    EXPECT_TRUE(d.LightOn(TSessionLight::CalComplete));
    EXPECT_FALSE(d.LightOn(TSessionLight::Faulted));
    EXPECT_TRUE(d.LightsAgree());

    EXPECT_EQ(p.pgeDockInfo->tabText(p.pgeDockInfo->indexOf(p.tsSolvane)), "Solvane NG (26101)");
    EXPECT_EQ(p.InstrumentTab->edtSVSerialNum->text(), "26101");
    EXPECT_EQ(p.InstrumentTab->edtSVSensorType->text(), "H2S");
    EXPECT_FALSE(p.InstrumentTab->gbSVMainInfo->isHidden());

    // One certificate: the bump one, on landscape Letter.
    ASSERT_EQ(printed.size(), 1);
    // printed.first() needs the ASSERT above, which ends the test when the list is empty. The dash
    // makes pdftotext write to its standard output instead of a file.
    const QString text = RunTool(QStringLiteral("pdftotext"), {printed.first(), QStringLiteral("-")});
    for (const QString &t : {QStringLiteral("Solvane Vantrelix Bump Certificate"), QStringLiteral("Date of Bump"),
                             QStringLiteral("Bump Tested By"), QStringLiteral("PASSED"), QStringLiteral("26101"),
                             QStringLiteral("SV VTx Dock ") + FormatFiveDigits(int(p.DockSerialNumber))})
        EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("Calibration Gas Lot #"));
    const QString info = RunTool(QStringLiteral("pdfinfo"), {printed.first()});
    // 792 x 612 points is 11 x 8.5 inches at 72 points to the inch; the width is the longer side,
    // so the page is landscape.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+792 x 612 pts \\(letter\\)"))) << info.toStdString();

    const QString shots = qEnvironmentVariable("VANTRELIX_SCREENSHOT_DIR");
    // Only one transport writes the pictures, so the three runs do not overwrite each other's
    // files.
    if (!shots.isEmpty() && GetParam().mode == TDockMode::USB) {
        // The page at the size the main window gives it.
        d.rig.pages->setGeometry(0, 0, 662, 628);
        p.pgeDockInfo->setCurrentWidget(p.tsSolvane);
        p.window()->resize(900, 700);
        p.window()->show();
        // Showing and resizing a window take effect through the event loop, so the test waits for
        // a real width before it copies the parent's size.
        ASSERT_TRUE(waitUntil([&] { return p.isVisible() && p.parentWidget()->width() > 600; }, 5000));
        p.resize(p.parentWidget()->size());
        p.FrameResize();
        // The report in view.
        const QTextBlock report = p.memInProcess->document()->find(QStringLiteral("*** Testing Details ***")).block();
        p.memInProcess->verticalScrollBar()->setValue(report.blockNumber());
        const QPixmap shot = p.grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QDir(shots).filePath("instrument-tab.png"), "PNG"))
            << shot.width() << "x" << shot.height() << " " << QDir(shots).filePath("instrument-tab.png").toStdString();
        // QFile::copy does not overwrite, so a certificate left by an earlier run has to go first.
        QFile::remove(QDir(shots).filePath("certificate.pdf"));
        EXPECT_TRUE(QFile::copy(printed.first(), QDir(shots).filePath("certificate.pdf")));
    }

    d.seat->lift();
    ASSERT_TRUE(d.WaitRemoved()) << d.log.Text().toStdString();
    // Checked after the removal, so a dialog from any step of the docking fails the test.
    EXPECT_TRUE(env.dialogs.messages().empty()) << env.dialogs.texts().join('\n').toStdString();
    TfraPrintCertificate::CertificatePrinter = &TfraPrintCertificate::DefaultPrinter;
}

// The transport's name field ends the test name, as in ReportLightsAndBumpCertificate/USB, so the
// three names must differ.
INSTANTIATE_TEST_SUITE_P(Transports, PassedDocking, ::testing::Values(kUsb, kWiznet, kDigi),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
