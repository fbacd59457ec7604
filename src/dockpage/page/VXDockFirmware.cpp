// Dock firmware check and upload; instrument firmware upgrade steps.

#include "DockConfigTab.h"
#include "Fibers.h"
#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DockFlashNames.h"
#include "DockImageCheck.h"
#include "GlobalOptions.h"
#include "ProgramEnd.h"
#include "QelLink.h"
#include "RunModes.h"
#include "Solvane.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// The option is held as text, and only the exact spelling "True" counts as on. The comparison is
// case-sensitive, so "true", "1" or an empty text all mean off.
bool FlashSolvaneOn() { return CurrentOptions().FlashSolvane == QLatin1String("True"); }

// Bytes of an instrument image page, as the progress counts them.
constexpr int kProgressPage = 62;

} // namespace

// ---- Dock firmware ----

namespace {

// Versions are whole numbers in hundredths: 677 becomes "6.77", and 106 becomes "1.06" because the
// remainder is padded to two digits.
QString FirmwareText(int Version) { return QString::asprintf("%d.%02d", Version / 100, Version % 100); }

} // namespace

// Builds the box hidden; UploadDockFlash shows it when an upload begins. The labels and the gauge
// are children of the box, so they are deleted with it. Pointers are kept just for the controls
// whose contents change later.
void TfraDockInfo::BuildDockFlashBox()
{
    gDockFlashUpload = new QGroupBox(QStringLiteral("Dock Flash Upload"), tsVantrelixDock);
    gDockFlashUpload->setObjectName(QStringLiteral("gDockFlashUpload"));
    gDockFlashUpload->setGeometry(160, 128, 369, 161);
    const auto label = [this](const char *name, const QString &text, int x, int y, int w) {
        auto *l = new QLabel(text, gDockFlashUpload);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 17);
        return l;
    };
    label("lblDockCurrentFlash", QStringLiteral("Current Flash:"), 16, 24, 110);
    lblDockCurrentFlashValue = label("lblDockCurrentFlashValue", QString(), 130, 24, 220);
    lblDockNewFlash = label("lblDockNewFlash", QStringLiteral("Upgrading To:"), 16, 46, 110);
    lblDockNewFlashValue = label("lblDockNewFlashValue", QString(), 130, 46, 220);
    label("lblDockNewFlashDate", QStringLiteral("Flash Date:"), 16, 68, 110);
    lblDockNewFlashDateValue = label("lblDockNewFlashDateValue", QString(), 130, 68, 220);
    gauDockFlashProgress = new QProgressBar(gDockFlashUpload);
    gauDockFlashProgress->setObjectName(QStringLiteral("gauDockFlashProgress"));
    gauDockFlashProgress->setGeometry(16, 96, 337, 20);
    gauDockFlashProgress->setValue(0);
    lblDockFlashProgress = label("lblDockFlashProgress", QString(), 16, 124, 337);
    gDockFlashUpload->hide();
}

// Looks the sheet up by pointer, since its position can differ from the index given at start-up.
// PageIndex is the fallback when there is no sheet or the control does not contain it (indexOf
// gives -1).
void TfraDockInfo::ShowThisPage()
{
    if (!MainPageControl)
        return;
    const int index = DockTabSheet ? MainPageControl->indexOf(DockTabSheet) : -1;
    MainPageControl->setCurrentIndex(index >= 0 ? index : PageIndex);
}

void TfraDockInfo::tmrFlashUploadTimer()
{
    // Stopped before the check, which can sit in a message box for a long time; a running timer
    // could start a second check meanwhile.
    tmrFlashUpload->stop();
    CheckUpdateFlash();
}

// Puts the dock back to stand-alone before disabling it, because the mode command needs the link
// still enabled. AbortStartUp is set ahead of the request to end the program, so code still
// running can see that the start-up was given up.
void TfraDockInfo::AbortDockStartUp()
{
    const QPointer<TfraDockInfo> alive(this);
    bool busy = false;
    VantrelixDock1->SetDockMode(false, busy);
    // The page may be destroyed while the dock call waits. The QPointer then reads null, and
    // members must not be touched any more.
    if (!alive)
        return;
    VantrelixDock1->EnableDock(false);
    AbortStartUp = true;
    ProgramEnd::Request();
}

// Compares the dock's firmware with the image on disk and offers an upload where they differ. The
// result is false on every path, so the outcome has to be read from DockFlashFailed, gDockFlashed
// and AbortStartUp.
bool TfraDockInfo::CheckUpdateFlash()
{
    const TWaitCursor hourglass;
    const QPointer<TfraDockInfo> alive(this);
    // All three flags are cleared first, so that a result of an earlier check cannot be taken for
    // this one's. gDockFlashed also holds back the listening poll while it is set.
    DockFlashing = false;
    DockFlashFailed = false;
    gDockFlashed = false;
    SetLastAction(QStringLiteral("Checking Dock Flash..."));
    Fibers::pumpOnce();
    if (!alive)
        return false;

    const int dockVersion = VantrelixDock1->Settings.FirmwareVersion;
    // The dock's own version picks the image: 678 and up takes the Digi name, 677 and below the
    // Wiznet name.
    const QString imageName = dockVersion > 677 ? gFlashVersionNameDigi : gFlashVersionNameWiznet;
    const QString file = QDir(DockFlashFolder()).filePath(imageName);
    // Stops the start-up after a message: the dock goes back to stand-alone and the program ends.
    const auto abortAfter = [&](const QString &Text) {
        ShowThisPage();
        Dialogs::information(Text);
        if (!alive)
            return;
        LastActivityTick = SystemTickCount();
        VantrelixDock1->SetPumpStatus(0, 0);
        if (alive)
            AbortDockStartUp();
    };

    // With an empty name the path would be just the folder. isFile also refuses a folder that
    // happens to carry the image's name.
    if (imageName.isEmpty() || !QFileInfo(file).isFile()) {
        abortAfter(QStringLiteral("The flash files for the Solvane Vantrelix dock (*.bin) have been removed from:") +
                   QStringLiteral("\r\n\r\n") + file + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("These files are required to check Dock firmware compatibility.  You must reinstall "
                                  "the Solvane Vantrelix software or contact Tressalon for these files."));
        return false;
    }
    // The dock object must know the file before FlashFileVersion and FlashFileDateTime are called
    // further down. Any result of the validation other than 0 ends the start-up.
    VantrelixDock1->SetDockFlashFileName(file);
    if (ValidateSolvFlashFile(file) != 0) {
        abortAfter(QStringLiteral("The latest flash file detected is NOT VAILD for use with an Solvane Vantrelix Dock.  "
                                  "The detect file is:") +
                   QStringLiteral("\r\n\r\n") + file + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("You must move this file for the v software to continue.  Contact Tressalon to find "
                                  "the latest flash file for the Solvane Vantrelix."));
        return false;
    }

    const int imageVersion = VantrelixDock1->FlashFileVersion();
    QString imageDate;
    VantrelixDock1->FlashFileDateTime(imageDate);
    // Filled in while the box is still hidden, so the values are ready if OfferDockFlash leads to
    // an upload.
    lblDockCurrentFlashValue->setText(FirmwareText(dockVersion));
    lblDockNewFlashValue->setText(FirmwareText(imageVersion));
    lblDockNewFlashDateValue->setText(imageDate);

    // Up to 1.06 no upload is offered from here: the user is sent to the separate utility and the
    // start-up ends, whatever the image version is. 107 is the first version that goes on.
    if (dockVersion <= 106) {
        abortAfter(QStringLiteral("The current Solvane Vantrelix Dock firmware is %1.").arg(FirmwareText(dockVersion)) +
                   QStringLiteral("  The firmware must be upgraded to version %1.").arg(FirmwareText(imageVersion)) +
                   QStringLiteral("\r\n\r\n") +
                   QStringLiteral("Please use the Solvane Vantrelix Flash Upload Utility to upload the new Flash!"));
        return false;
    }

    // The date is asked for as the dock expects; the decision uses the versions only.
    QString dockDate;
    VantrelixDock1->GetFlashDateTime(dockDate);
    if (!alive)
        return false;
    const std::int16_t mode = CurrentSoftwareType();
    // A downgrade is offered in shop or QC mode only, an upgrade in every mode. Dock 690 with
    // image 677 therefore asks in shop mode and does nothing in other modes; equal versions do
    // nothing either.
    if (imageVersion < dockVersion && IsShopOrQcMode(mode))
        OfferDockFlash(dockVersion, imageVersion, false);
    else if (dockVersion < imageVersion)
        OfferDockFlash(dockVersion, imageVersion, true);
    if (!alive)
        return false;

    // Reached after a refusal, a success, a failure or a busy dock alike. The busy return of
    // UploadDockFlash leaves DockFlashing set and relies on this line to clear it.
    DockFlashing = false;
    gDockFlashUpload->hide();
    // An instrument seated since the start-up began a docking, which frees the page at its own end.
    if (SessionIdle())
        CanShutDown = true;
    FlashCheckPending = false;
    SetLastAction(QStringLiteral("Dock Flash Version Checked..."));
    ShowThisPage();
    return false;
}

// gDockFlashAllAnswer carries an answer "to all" from one call to the next. At 1 or 6 the question
// is asked; 9 records No to all and 10 records Yes to all. Starting from 6, Yes to all stores 10
// and uploads, and a later call finds 10 and uploads without asking.
void TfraDockInfo::OfferDockFlash(int DockVersion, int ImageVersion, bool Upgrade)
{
    const QPointer<TfraDockInfo> alive(this);
    DialogResult answer = DialogResult::No;
    bool asked = false;
    if (gDockFlashAllAnswer == 1 || gDockFlashAllAnswer == 6) {
        asked = true;
        answer = Dialogs::askForAll(
            QStringLiteral("The dock contains flash version (") + FirmwareText(DockVersion) + QStringLiteral(")") +
            QStringLiteral("\r\n") + (Upgrade ? QStringLiteral("A newer version (") : QStringLiteral("A older version (")) +
            FirmwareText(ImageVersion) + QStringLiteral(") is availible") + QStringLiteral("\r\n") +
            (Upgrade ? QStringLiteral("Do you wish to (Upgrade the dock)?")
                     : QStringLiteral("Do you wish to (Downgrade the dock)?")));
        if (!alive)
            return;
    }
    const QString caption = Upgrade ? QStringLiteral("Upgrading To:") : QStringLiteral("Downgrading To:");
    // A single Yes uploads and returns without changing the remembered answer, so the next call
    // asks again. A single No falls through and changes nothing.
    if (asked && answer == DialogResult::Yes) {
        lblDockNewFlash->setText(caption);
        UploadDockFlash();
        return;
    }
    if (asked && answer == DialogResult::NoToAll)
        gDockFlashAllAnswer = 9;
    else if (asked && answer == DialogResult::YesToAll)
        gDockFlashAllAnswer = 10;
    // Tested outside the question's branch, so it serves both a Yes to all given just now and one
    // remembered from an earlier call.
    if (gDockFlashAllAnswer == 10) {
        lblDockNewFlash->setText(caption);
        UploadDockFlash();
    }
}

// Common end of the failed uploads. It releases what UploadDockFlash and the start-up were
// holding, and sets DockFlashFailed so that the failure can be told from a refusal or a busy dock.
// With a session under way CanShutDown is left alone.
void TfraDockInfo::DockFlashFailureEnd()
{
    DockFlashing = false;
    gDockFlashUpload->hide();
    if (SessionIdle())
        CanShutDown = true;
    FlashCheckPending = false;
    DockFlashFailed = true;
}

// Runs the upload in fixed steps: clear the page, ask whether the dock is busy, load the kernel,
// write the flash. Each step starts only if the one before succeeded, and the page's existence is
// checked after each dock call, since the page can be destroyed while the call waits.
void TfraDockInfo::UploadDockFlash()
{
    const QPointer<TfraDockInfo> alive(this);
    const QString serial = QString::number(DockSerialNumber);
    ShowThisPage();
    DockFlashing = true;
    // The configuration controls give way to the upload box; a dock found busy gets them back.
    std::vector<std::pair<QPointer<QWidget>, bool>> hidden;
    for (QWidget *w : std::initializer_list<QWidget *>{
             ConfigTab->gbDockMainInfo, ConfigTab->gbDockGasSetup, ConfigTab->gbDockAdvanced, ConfigTab->gbLCDDisplay,
             ConfigTab->gbAccessPin, ConfigTab->gbDockCalInterval, ConfigTab->lblPumpSpeed, ConfigTab->tbrPumpSpeed,
             ConfigTab->lblDockBumpDuration[0], ConfigTab->tbrBumpDur[0], ConfigTab->gbDockActions}) {
        if (!w)
            continue;
        // isHidden is used because isVisible would also be false for a control whose parent is not
        // showing, and that control would then stay hidden after the restore. The QPointer lets
        // the restore skip a control deleted in the meantime.
        hidden.emplace_back(w, !w->isHidden());
        w->hide();
    }
    if (ConfigTab->cmd_Advanced)
        ConfigTab->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    gDockFlashUpload->setGeometry(160, 128, 369, 161);
    gDockFlashUpload->show();
    gDockFlashUpload->raise();
    const TWaitCursor hourglass;
    ShowThisPage();
    pgeDockInfo->setCurrentIndex(0);
    SetLastAction(QStringLiteral("Updating Dock %1 Flash, Please Wait...").arg(serial));
    // The page is disabled so that the user cannot start other dock work during the upload. Within
    // this method only the busy path enables it again.
    pgeDockInfo->setEnabled(false);

    bool busy = false;
    // The return value tells whether the query worked, and the argument holds the answer. A failed
    // query therefore must not be read as "not busy".
    if (!VantrelixDock1->GetIsDockBusy(busy)) {
        if (!alive)
            return;
        ShowThisPage();
        Dialogs::information(QStringLiteral("The GetIsDockBusy function Failed!  Please Restart the software and Try again!"));
        if (!alive)
            return;
        LastActivityTick = SystemTickCount();
        VantrelixDock1->SetPumpStatus(0, 0);
        if (!alive)
            return;
        bool ignored = false;
        // The dock goes to stand-alone while it is still enabled, and the failure end comes last
        // because it touches the page.
        VantrelixDock1->SetDockMode(false, ignored);
        if (!alive)
            return;
        VantrelixDock1->EnableDock(false);
        DockFlashFailureEnd();
        return;
    }
    if (!alive)
        return;
    if (busy) {
        // Not updated and no message; the page stays usable for the dock's work.
        for (const auto &[widget, shown] : hidden)
            if (widget)
                widget->setVisible(shown);
        pgeDockInfo->setEnabled(true);
        return;
    }

    ShowThisPage();
    const QString loading = QStringLiteral("Loading Flash Kernel, Please Wait...");
    SetLastAction(loading);
    lblDockFlashProgress->setText(loading);
    // The result is kept in a local, so the page can be checked before anything of it is used.
    // ProgramFlash is called only once the kernel has loaded.
    const bool kernel = VantrelixDock1->LoadKernel();
    if (!alive)
        return;
    if (!kernel) {
        Dialogs::information(QStringLiteral("The uploading the software Kernel was Not Successful!") +
                             QStringLiteral("\r\n\r\n") +
                             QStringLiteral("After Flash Upload is completed for all docks the software will close.  "
                                            "Please reboot Dock and restart the software to Try again!"));
        if (alive)
            DockFlashFailureEnd();
        return;
    }

    SetLastAction(QStringLiteral("Writing Flash to Dock %1, Please Wait...").arg(serial));
    lblDockFlashProgress->setText(QStringLiteral("Writing Flash to Dock, Please Wait..."));
    const bool written = VantrelixDock1->ProgramFlash();
    if (!alive)
        return;
    if (!written) {
        Dialogs::error(QStringLiteral("The Flash Upload to Dock %1 was Not Successful!  Please check Dock connections "
                                      "and try again!")
                           .arg(serial));
        if (alive)
            DockFlashFailureEnd();
        return;
    }
    SetLastAction(QStringLiteral("Dock %1 Flash Upload Complete...").arg(serial));
    lblDockFlashProgress->setText(QStringLiteral("Flash Upload Complete, Restarting Dock..."));
    // Success is told by gDockFlashed. It stays set until the next CheckUpdateFlash, and
    // tmr_ListeningModeTimer starts no poll while it is set.
    DockFlashing = false;
    gDockFlashed = true;
}

// Remain counts down while the gauge counts up: with Total 1000 and Remain 250 it shows 750. At
// Remain 0 the data is out and the text changes to verifying.
void TfraDockInfo::VantrelixDock1FlashProgress(QObject *, int Total, int Remain)
{
    gauDockFlashProgress->setMaximum(Total);
    gauDockFlashProgress->setValue(Total - Remain);
    if (Remain == 0)
        lblDockFlashProgress->setText(QStringLiteral("Verifying Flash Upload, Please Wait..."));
    // Gives the screen a turn during the upload. It is the last statement, so no member is used
    // after it, even if the page goes away here.
    Fibers::pumpOnce();
}

// ---- Instrument firmware ----

void TfraDockInfo::Testing_CheckInstrumentFlash()
{
    // InstrumentFlashState tells the later steps what was found: 1 means an upgrade is due, 2
    // means none is, and Solvane1ProgFlashSent sets 3 once an upload is complete.
    const QString checking = QStringLiteral("Checking Instrument FLASH Version");
    SetLastAction(checking);
    DisplayToMemo(checking);
    InstrModelText = QStringLiteral("Solvane") + NGSuffix;
    const std::int16_t mode = CurrentSoftwareType();

    if (Solvane1->LoadMatchingFlashFile()) {
        const double image = Solvane1->GetFlashFileVersion();
        const double instrument = Solvane1->GetInstrumentFlashVersion();
        // QString::number drops trailing zeros, so version 3.10 is shown as "v3.1".
        DisplayToMemo(QStringLiteral("Available Flash: v%1").arg(QString::number(image)));
        DisplayToMemo(QStringLiteral("Solvane Flash: v%1").arg(QString::number(instrument)));
        // An equal version counts as the latest, so the same image is not loaded twice.
        if (instrument >= image) {
            InstrumentFlashState = 2;
            DisplayToMemo(QStringLiteral("Solvane FLASH is Latest Version"));
            SetSessionState(IsFlashWithoutCalMode(mode) ? SV_FINALIZE : SV_GETUNIT);
            MemoryDownloadActive = false;
        } else {
            DisplayToMemo(QStringLiteral("Solvane FLASH Needs Update!"));
            InstrumentFlashState = 1;
            Solvane1->DownloadBlackBox = true;
            // The later choice wins. In ST_FLASH_ONLY the first test picks
            // SV_START_SOLVANE_FLASHING, but with the FlashSolvane option on, the second one
            // replaces it with SV_MEMORY, and the data is downloaded before the upgrade.
            TSvSessionState next = SV_GETUNIT;
            if (mode == ST_FLASH_ONLY || mode == ST_FLASH_AND_CAL_ONLY)
                next = SV_START_SOLVANE_FLASHING;
            if (mode == ST_DL_AND_FLASH_ONLY || FlashSolvaneOn()) {
                // Downloaded first, upgraded from SV_CLEARDATALOGGER. No template ran in this
                // docking, so nothing of an earlier instrument's template may clear this one's logger.
                next = SV_MEMORY;
                DownloadData = true;
                ClearEventlogger = false;
                ClearDatalogger = false;
            }
            SetSessionState(next);
        }
    } else {
        // Without a usable image the instrument is treated like an up-to-date one: the session
        // goes on without an upgrade instead of stopping.
        InstrumentFlashState = 2;
        DisplayToMemo(QStringLiteral("*** Error Loading Solvane Flash File ***"));
        DisplayToMemo(QStringLiteral("*** Error Loading Solvane Flash File ***"));
        SetSessionState(SV_GETUNIT);
        MemoryDownloadActive = false;
    }
    // Needed by all the branches above: each one only sets the next state, and the armed tick
    // carries the session on to it.
    ArmSessionTick();
}

void TfraDockInfo::Testing_StartInstrumentFlashing()
{
    // Reset so that the first percentage above zero counts as progress in
    // Testing_InstrumentFlashing.
    LastFlashPercent = 0;
    const QPointer<TfraDockInfo> alive(this);
    // The count of state changes is noted before the dock calls. If it shows afterwards that the
    // session has moved on, for instance to another state, the upload must not be started.
    const std::uint64_t changes = SessionStateChanges;
    LastActivityTick = SystemTickCount();
    VantrelixDock1->SetPumpStatus(0, 0);
    if (!alive || SessionMovedOn(changes, SV_START_SOLVANE_FLASHING))
        return;
    ShowDockLCD(QStringLiteral("   Upgrading    "), QStringLiteral("  Instrument    "));
    if (!alive || SessionMovedOn(changes, SV_START_SOLVANE_FLASHING))
        return;

    const QString stars(78, QLatin1Char('*'));
    // Only the variant letter is trimmed, so a blank variant adds nothing: "3.10" with ' ' stays
    // "3.10", while 'B' gives "3.10B".
    const QString from = Solvane1->FirmwareVersionText + QString(QLatin1Char(Solvane1->FlashVariant)).trimmed();
    const QString to = Solvane1->FlashFileVersionText + QString(QLatin1Char(Solvane1->FlashFileVariant)).trimmed();
    memInProcess->appendPlainText(stars);
    DisplayToMemo(QStringLiteral("Upgrading Solvane From V%1 To V%2 (%3)").arg(from, to, Solvane1->FlashFileDate));
    memInProcess->appendPlainText(stars);

    gauDL->show();
    lbl_DLProgress->show();
    // Marked first: an upload that cannot start reports its end at once.
    InstrumentFlashing = true;
    Solvane1->StartFlashUpload();
    LastActivityTick = SystemTickCount();
}

// The gauge counts bytes, the label whole pages: Position 620 of Total 6200 reads "10/100".
void TfraDockInfo::Solvane1FlashProgress(QObject *, int Position, int Total)
{
    gauDL->setMaximum(Total);
    gauDL->setValue(Position);
    lbl_DLProgress->setText(QString::number(Position / kProgressPage) + QLatin1Char('/') +
                            QString::number(Total / kProgressPage));
    // On the last page the state is left alone, as Solvane1ProgFlashSent decides what follows.
    // With Total 6230 this already holds from Position 6200, since both divide to 100.
    if (Position / kProgressPage != Total / kProgressPage) {
        SetSessionState(SV_FLASHING_SOLVANE);
        ArmSessionTick();
    }
}

void TfraDockInfo::Testing_InstrumentFlashing()
{
    if (gauDL->maximum() <= 0)
        return;
    // Halves round to even, as the rounding of the dock's own tools does.
    const int percent = int(std::lrint(double(gauDL->value()) / gauDL->maximum() * 100.0));
    // Compared before the last percentage is overwritten. Only a rise renews LastActivityTick and
    // the dock's display, so an upload that stands still does not count as activity.
    const bool grew = percent > LastFlashPercent;
    LastFlashPercent = percent;
    if (grew) {
        LastActivityTick = SystemTickCount();
        VantrelixDock1->SetLCDText(1, QStringLiteral("SV ") + QString::number(percent) + QStringLiteral("%") +
                                          QStringLiteral(" done"));
    }
}

// End of an upload, with Error 0 for success. A failure goes straight to SV_FINALIZE, a success to
// SV_FLASHING_COMPLETE to await the restart. Either way the tick is armed and tmr_ENQ stopped.
void TfraDockInfo::Solvane1ProgFlashSent(QObject *, int Error)
{
    const QString stars(51, QLatin1Char('*'));
    if (Error != 0) {
        memInProcess->appendPlainText(stars);
        DisplayToMemo(QStringLiteral("Solvane UPGRADE failed..."));
        memInProcess->appendPlainText(stars);
        SetSessionState(SV_FINALIZE);
    } else {
        InstrumentOnline = false;
        // The goodbye may disconnect the instrument before SV_FLASHING_COMPLETE runs: the upload is
        // marked now, so that the restart lines show and the restarted instrument keeps the log.
        InstrumentFlashState = 3;
        memInProcess->appendPlainText(stars);
        DisplayToMemo(QStringLiteral("Solvane UPGRADE completed!"));
        DisplayToMemo(QStringLiteral("*** Instrument will RESTART ***"));
        DisplayToMemo(CurrentSoftwareType() == ST_FLASH_ONLY
                          ? QStringLiteral("Please Remove or instrument will reconnect!!!")
                          : QStringLiteral("The restart could take up to 3 mins, Please Wait..."));
        memInProcess->appendPlainText(stars);
        SetSessionState(SV_FLASHING_COMPLETE);
    }
    ArmSessionTick();
    tmr_ENQ->stop();
}

// Both the flag and one of the two upload states are required, so a page error reported in another
// phase of the session does not end it. An accepted error takes the same failure path as Error 1.
void TfraDockInfo::Solvane1ErrorSendingEEPage(QObject *Sender)
{
    // Only an upload under way ends here; its message was shown by the instrument link.
    if (!InstrumentFlashing || (SessionState != SV_START_SOLVANE_FLASHING && SessionState != SV_FLASHING_SOLVANE))
        return;
    Solvane1ProgFlashSent(Sender, 1);
}
