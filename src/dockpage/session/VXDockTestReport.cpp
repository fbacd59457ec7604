// The test results display and the fault sound.

#include "VXDock.h"
#include "Fibers.h"

#include "DisplayRoutines.h"
#include "Global.h"
#include "GlobalOptions.h"
#include "LedIndicator.h"
#include "PrintCertificate.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressDialog>

namespace {

// Changes one test light according to the report. A null pointer is accepted and does nothing, so
// callers need not check that the light exists.
void applyTestLight(TLedIndicator *Led, TTestLight Change)
{
    if (!Led)
        return;
    switch (Change) {
    // Leaves the light showing whatever it showed before, which differs from Off, where it is
    // actively switched off.
    case TTestLight::Unchanged: break;
    case TTestLight::Ok: SetLedOk(Led); break;
    case TTestLight::Fault: SetLedFault(Led, QString()); break;
    // Hands the light its own current hint back, so resetting the colour does not replace the hint
    // text.
    case TTestLight::Reset: SetLedColorOff(Led, DisplayColour::Lime, Led->hint()); break;
    case TTestLight::Off: Led->setOn(false); break;
    }
}

// Reads a text option through a member pointer. It asks CurrentOptions() on each call and returns
// a copy, so the result is as current as the moment of the call and is unaffected by later
// changes.
QString option(QString TGlobalOptions::*Field) { return CurrentOptions().*Field; }

} // namespace

// Fetches the test record, turns it into a report and shows that as memo text, lights, session
// state and either a certificate or a sound. It returns false if no record could be fetched; in
// that case the memo, the lights and the previous LastTestReport stay as they were. True means the
// results were shown, not that the test passed.
bool TfraDockInfo::DisplayTestResults(QPlainTextEdit *Memo, const QString &SerialText, int)
{
    Fibers::pumpOnce();
    LastActivityTick = SystemTickCount();
    if (!VantrelixDock1->GetTestRecord())
        return false;

    const TDockTestRecord &record = VantrelixDock1->TestRecord;
    TestedSensorCode = record.SensorId;
    const TDockSettings &settings = VantrelixDock1->Settings;
    // Everything the report depends on is gathered here from the dock, the instrument, the options
    // and this frame, and handed to MakeTestReport in one structure. A new input to the report has
    // to be filled in here as well.
    TTestReportInput in;
    in.Record = record;
    in.TestTime = VantrelixDock1->TestRecordDateTime();
    in.FormatSettings = CurrentOptions().FormatSettings;
    in.ProgramVersionFull = ProgramVersionFull;
    in.DockSerialText = DockSerialText;
    in.DockVersionText = DockVersionText;
    in.SerialText = SerialText;
    in.NewGeneration = Solvane1->IsNewGeneration;
    in.PowerOnDate = Solvane1->SolmarkPowerOnDate();
    in.BumpHigh = settings.BumpHigh;
    in.BumpLow = settings.BumpLow;
    in.AudioMin = settings.AudioMin;
    in.AudioSpan = settings.AudioSpan;
    in.O2Bump = VantrelixDock1->Enable_O2Bump();
    in.DockGasValue = GetDockCalGasCont(record.SensorId);
    in.DockO2GasValue = DockO2GasValue;
    in.AudioTestPeak = AudioTestPeak;
    in.AudioTestMin = AudioTestMin;
    in.InstrSensorCode = InstrSensorCode;
    in.PrintCalCerticate = option(&TGlobalOptions::PrintCalCerticate);
    in.PrintBumpCerticate = option(&TGlobalOptions::PrintBumpCerticate);
    // Stored in a member rather than a local because PrintCertificate takes its texts from
    // LastTestReport. It must therefore be assigned before the pass branch below.
    LastTestReport = MakeTestReport(in);
    const TTestReport &report = LastTestReport;

    // The report goes in without the log's time prefix; the closing line comes after the result.
    for (qsizetype i = 0; i + 1 < report.Lines.size(); ++i)
        Memo->appendPlainText(report.Lines.at(i));

    // The position in this array is the index into report.Lights, so the order must match the test
    // numbering that tdCount closes. A missing trailing entry would be null and its light would
    // silently be skipped.
    const std::array<TLedIndicator *, tdCount> lights{ledSVAudioTest, ledSVVibratorTest, ledSVVisualTest,
                                                      ledSVBumpTest,  ledSVZeroCalTest,  ledSVSpanCalTest};
    for (int i = 0; i < tdCount; ++i)
        applyTestLight(lights[i], report.Lights[i]);

    if (report.Passed) {
        ChangeSessionLight(TSessionLight::CalComplete, [](TLedIndicator *led) { SetLedOk(led); });
        // A negative value means no certificate is due. The check has to come before the cast,
        // since -1 would turn into 255 as an unsigned byte.
        if (report.Certificate >= 0)
            PrintCertificate(std::uint8_t(report.Certificate));
    } else {
        ChangeSessionLight(TSessionLight::Faulted,
                           [](TLedIndicator *led) { SetLedFault(led, QStringLiteral("Test Result:  FAILURE")); });
        PlaySound(option(&TGlobalOptions::FaultSoundFile));
    }
    // The loop above stops one short: with five lines it writes indexes 0 to 3, and index 4 goes
    // in here. The report must hold at least one line, because last() may not be called on an
    // empty list.
    Memo->appendPlainText(report.Lines.last());
    gbTestDetails->show();
    return true;
}

// Fills the certificate form from LastTestReport and prints it if the dock's own pass check for
// that kind agrees. Kind 1 is a bump certificate and 0 a calibration; other values get the
// calibration wording but match neither print branch.
bool TfraDockInfo::PrintCertificate(std::uint8_t Kind)
{
    TfraPrintCertificate &c = *CertificateFrame;
    const TTestReport &report = LastTestReport;
    c.CalibratedBy->setText(QStringLiteral("Solvane Vantrelix"));
    c.InstrumentModel->setText(report.InstrumentModel);
    c.DateOfCalibration->setText(report.DateOfCalibration);
    c.SerialNumber->setText(report.SerialNumber);
    c.SensorSerial[0]->setText(report.SerialNumber);
    c.SensorName[0]->setText(report.SensorName);
    c.SensorCalFrom[0]->setText(report.CalibratedFrom);
    c.CalibratedTo[0]->setText(report.CalibratedTo);
    c.SpanReserve[0]->setText(report.SpanReserve);

    // Written on every call, so that the nitrogen text from an earlier certificate is removed when
    // the sensor code or the kind is no longer 0.
    c.lblO2NitrogenCal->setText(InstrSensorCode == 0 && Kind == 0 ? QStringLiteral("Nitrogen Calibration Performed")
                                                                  : QString());
    // Only row 0 carries data; rows 1 to 3 are blanked.
    for (int row = 1; row < 4; ++row)
        for (QLabel *l : {c.SensorName[row], c.SensorSerial[row], c.SensorCalFrom[row], c.CalibratedTo[row],
                          c.SpanReserve[row], c.CalGasLot[row]})
            l->clear();
    const bool bump = Kind == 1;
    c.CalibrationCertificate = bump ? QStringLiteral("Bump Certificate") : QStringLiteral("Calibration Certificate");
    c.CertificateTitle->setText(bump ? QStringLiteral("Solvane Vantrelix Bump Certificate")
                                     : QStringLiteral("Solvane Vantrelix Calibration Certificate"));
    c.DateOfCalBumpLabel->setText(bump ? QStringLiteral("Date of Bump") : QStringLiteral("Date of Calibration"));
    c.lblCalBy->setText(bump ? QStringLiteral("Bump Tested By") : QStringLiteral("Calibrated By"));
    c.VantrelixSystemID->setText(QStringLiteral("SV VTx Dock ") + FormatFiveDigits(int(DockSerialNumber)));
    c.DockID->setText(FormatFiveDigits(int(DockSerialNumber)));

    const auto setBold = [](QLabel *l, bool bold) {
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
    };
    bool print = false;
    if (bump && VantrelixDock1->PassFailBump()) {
        c.lbl_CalibratedFrom->setText(QStringLiteral("Test Status"));
        setBold(c.SensorCalFrom[0], true);
        c.SensorCalFrom[0]->setText(QStringLiteral("PASSED"));
        // A bump has no calibration figures, so headings and values are both cleared. The form is
        // reused, which is why the calibration branch below writes the headings again and takes
        // the bold off.
        for (QLabel *l : {c.lbl_CalibratedTo, c.CalibratedTo[0], c.lbl_SensorSpanReserve, c.SpanReserve[0],
                          c.lbl_CalibrationGasLotNum, c.CalGasLot[0]})
            l->clear();
        print = true;
    } else if (Kind == 0 && VantrelixDock1->PassFailSpannedAndPassed()) {
        c.lbl_CalibratedFrom->setText(QStringLiteral("Calibrated From"));
        setBold(c.SensorCalFrom[0], false);
        c.lbl_CalibratedTo->setText(QStringLiteral("Calibrated To"));
        c.lbl_SensorSpanReserve->setText(QStringLiteral("Sensor Span Reserve"));
        c.lbl_CalibrationGasLotNum->setText(QStringLiteral("Calibration Gas Lot #"));
        c.CalGasLot[0]->setText(option(&TGlobalOptions::CalGasLotNum));
        print = true;
    }
    if (!print)
        return false;
    // With no printer the certificate is skipped and the docking goes on.
    std::unique_ptr<QPrinter> printer = TfraPrintCertificate::CertificatePrinter ? TfraPrintCertificate::CertificatePrinter()
                                                                                 : nullptr;
    if (!printer)
        return false;
    // The null button text leaves the dialog without a cancel button, and the range 0 to 1 makes
    // the whole print job a single step.
    QProgressDialog progress(QStringLiteral("Printing ") + c.CalibrationCertificate, QString(), 0, 1, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    c.Print(*printer);
    progress.setValue(1);
    return false;
}

// A replaceable check; PlaySound treats an empty function as having no audio output.
std::function<bool()> TfraDockInfo::HasAudioOutput = [] { return !QMediaDevices::audioOutputs().isEmpty(); };

void TfraDockInfo::PlaySound(const QString &)
{
    // Always the configured sound, whatever the caller names.
    const QString file = option(&TGlobalOptions::FaultSoundFile).trimmed();
    // The comparison is exact, so "true" or "1" keeps the sound off. A name made only of blanks
    // counts as empty after trimming.
    if (file.isEmpty() || option(&TGlobalOptions::PlaySoundOnFault) != QLatin1String("True"))
        return;
    // filePath() returns an absolute name unchanged, so the folder applies only to relative names.
    const QString path = SoundsFolder.isEmpty() ? file : QDir(SoundsFolder).filePath(file);
    if (!QFileInfo(path).isFile()) {
        DisplayToMemo(QStringLiteral("FAULT: PC Audio FAILED: %1").arg(QStringLiteral("cannot open ") + path));
        return;
    }
    // Without an audio output the sound cannot be heard: a fault like any other failure to play.
    if (!HasAudioOutput || !HasAudioOutput()) {
        DisplayToMemo(QStringLiteral("FAULT: PC Audio FAILED: %1").arg(QStringLiteral("no audio output")));
        return;
    }
    // Drops the watch from the previous call. Otherwise handlers would pile up on the shared
    // player and one failure would be reported several times, with old paths.
    disconnect(SoundStatusWatch);
    StockAudioPlayer1->setSource(QUrl::fromLocalFile(path));
    SoundStatusWatch = connect(StockAudioPlayer1, &QSoundEffect::statusChanged, this, [this, path] {
        // Loading and ready also arrive as status changes; only an error is reported, and the
        // watch then ends so that it is reported once.
        if (StockAudioPlayer1->status() != QSoundEffect::Error)
            return;
        disconnect(SoundStatusWatch);
        DisplayToMemo(QStringLiteral("FAULT: PC Audio FAILED: %1").arg(QStringLiteral("cannot play ") + path));
    });
    StockAudioPlayer1->play();
}
