/*
 * Drives the window that writes a flash image to a dock over USB or the network, and also reads
 * the dock's version and clears its records. Choosing a link and ticking the enable box opens the
 * dock; only then do the three action buttons work. An upload picks and checks an image, reads the
 * dock's configuration, compares the two versions, loads a kernel and then programs the flash.
 * Dock callbacks feed the progress bar, the log and the flag that tells whether the kernel load
 * was begun. Whatever the result, an upload that got as far as the kernel load ends by releasing
 * the dock, so it must be enabled again before the next action.
 */
#include "VantrelixFlashUtili.h"

#include "Clock.h"
#include "DateTimeText.h"
#include "Dialogs.h"
#include "DockEnumerator.h"
#include "NamedPipeDbg.h"
#include "Registry.h"
#include "USB.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"
#include "info.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

// Set when the dock object is created and put back after each upload, so both places must use the
// same value.
constexpr int kCommandTimeOut = 3000;

// Goes through Clock instead of asking the system directly, so log times follow whatever time
// source Clock supplies.
QString TimeText() { return ClockTimeOf(Clock::now().time()); }

// Control bytes would break the one-line-per-entry log.
QString PrintableText(const QByteArray &data)
{
    // Latin-1 turns each byte into exactly one character, so the text keeps the length of the
    // data. The bytes 4F 4B 0D 0A come out as "OK..", while values from 0x80 up, other than
    // control codes below 0x20 and 0x7F, are left as they are.
    QString text = QString::fromLatin1(data);
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('.');
    return text;
}

// Gives the explanation to append after a loader command, with its leading blank included. An
// empty result means the data is not one of these commands, and the send callback relies on that
// to choose how it logs.
QString CommandMeaning(const QByteArray &data)
{
    static const struct {
        const char *command;
        const char *meaning;
    } kMeanings[] = {
        {"LDK", " (Load Kernel Loader)"},
        {"LKR", " (Load Extended Kernel Program)"},
        {"PGR", " (Load Kernel Program)"},
        {"ERS", " (Erase New Program Area)"},
        {"RST", " (Copy The Binary To The Execution Area)"},
    };
    // The whole data must equal the command: "ERS" matches, but "ERS" followed by one more byte
    // does not and is logged as ordinary data.
    for (const auto &m : kMeanings)
        if (data == m.command)
            return QString::fromLatin1(m.meaning);
    return QString();
}

// Returns the pointer with its own type, so a control can be created, named and stored in one
// statement. Ownership is untouched: it stays with the parent given to the constructor.
template <typename T> T *Named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Versions are held as a single integer with two decimal places. 205 gives 205 / 100 = 2 and 205 %
// 100 = 5, padded to "2.05"; without the padding it would read "2.5" and look the same as 250
// shortened.
QString TVantrelixFlashUtil::VersionText(int version)
{
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

// The order matters: the controls come first because the later steps and the callbacks write to
// them, then the USB device, then the dock that is attached to it, and last FormCreate, which
// reads the device list.
TVantrelixFlashUtil::TVantrelixFlashUtil(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("VantrelixFlashUtil"));
    BuildControls();

    USBDevice1 = Named(new TUSBDevice(this), "USBDevice1");
    // The window flags, the device settings and the callbacks are all in place before the user can
    // act, so no handler meets a half-built dock object.
    USBDevice1->setUseWindowsMsgs(true);
    USBDevice1->setDeviceType(tpVantrelix); // lists the dock interfaces present now
    USBDevice1->DebugOnPipeData = [this](QObject *, int pipe, int count) { USBDevice1DebugOnPipeData(pipe, count); };

    VantrelixDock1 = Named(new TVantrelixDock(this), "VantrelixDock1");
    VantrelixDock1->SetUSBDevice(USBDevice1);
    VantrelixDock1->SetCommandTimeOut(kCommandTimeOut);
    VantrelixDock1->TraceToPipe = true;
    VantrelixDock1->NotEnabledUserDataText = QStringLiteral("Send Error, Dock not Enabled!");
    // The lambdas capture this, and the dock is a child of this window, so it does not outlive the
    // object it calls back into by way of normal ownership.
    VantrelixDock1->OnFlashProgress = [this](QObject *, int total, int remain) {
        VantrelixDock1FlashProgress(total, remain);
    };
    VantrelixDock1->OnDebugSndControlData = [this](QObject *, const QByteArray &d) {
        VantrelixDock1DebugSndControlData(d);
    };
    VantrelixDock1->OnDebugRcvControlData = [this](QObject *, const QByteArray &d) {
        VantrelixDock1DebugRcvControlData(d);
    };

    // Needs USBDevice1, because it fills the USB list from the devices found above.
    FormCreate();
}

TVantrelixFlashUtil::~TVantrelixFlashUtil()
{
    FormDestroy();
}

// Creates the controls at fixed positions, with the three action buttons disabled until a dock is
// enabled. Signals are connected at the very end, so the initial values set here do not run a
// handler.
void TVantrelixFlashUtil::BuildControls()
{
    setFixedSize(ClientWidth, ClientHeight);

    cboUSBList = Named(new QComboBox(this), "cboUSBList");
    cboUSBList->setGeometry(8, 8, 345, 24);
    btnUpdateUSBList = Named(new QPushButton(QStringLiteral("Update USB List"), this), "btnUpdateUSBList");
    btnUpdateUSBList->setGeometry(362, 7, 118, 26);

    lblIPAddr = Named(new QLabel(QStringLiteral("IP Address"), this), "lblIPAddr");
    lblIPAddr->setGeometry(8, 40, 70, 22);
    edtIpAddress = Named(new QLineEdit(QString::fromLatin1(DefaultIpAddress), this), "edtIpAddress");
    edtIpAddress->setGeometry(80, 39, 140, 24);
    chkUseEthernet = Named(new QCheckBox(QStringLiteral("Use Ethernet"), this), "chkUseEthernet");
    chkUseEthernet->setGeometry(232, 40, 120, 22);
    chkEnableDock = Named(new QCheckBox(QStringLiteral("Enable Dock"), this), "chkEnableDock");
    chkEnableDock->setGeometry(362, 40, 118, 22);
    chkUseDigiMode = Named(new QCheckBox(QStringLiteral("Use Durable Network Communications"), this), "chkUseDigiMode");
    chkUseDigiMode->setGeometry(8, 68, 300, 22);
    chkUseDigiMode->setChecked(true);

    gbFlashInfo = Named(new QGroupBox(QStringLiteral("Flash File Loaded"), this), "gbFlashInfo");
    gbFlashInfo->setGeometry(8, 94, 232, 62);
    lblFlashVer = Named(new QLabel(QStringLiteral("Version"), gbFlashInfo), "lblFlashVer");
    lblFlashVer->setGeometry(10, 20, 214, 18);
    lblFlashDate = Named(new QLabel(QStringLiteral("Date"), gbFlashInfo), "lblFlashDate");
    lblFlashDate->setGeometry(10, 38, 214, 18);

    GroupBox1 = Named(new QGroupBox(QStringLiteral("Dock Flash Information"), this), "GroupBox1");
    GroupBox1->setGeometry(248, 94, 232, 62);
    lblFlashVer2 = Named(new QLabel(QStringLiteral("Version"), GroupBox1), "lblFlashVer2");
    lblFlashVer2->setGeometry(10, 20, 214, 18);
    lblFlashDate2 = Named(new QLabel(QStringLiteral("Date"), GroupBox1), "lblFlashDate2");
    lblFlashDate2->setGeometry(10, 38, 214, 18);

    btnUploadFlash = Named(new QPushButton(QStringLiteral("Upload Flash"), this), "btnUploadFlash");
    btnUploadFlash->setGeometry(8, 164, 150, 28);
    btnUploadFlash->setEnabled(false);
    btnGetFlashInfo = Named(new QPushButton(QStringLiteral("Dock Flash Info"), this), "btnGetFlashInfo");
    btnGetFlashInfo->setGeometry(169, 164, 150, 28);
    btnGetFlashInfo->setEnabled(false);
    btnClearRecords = Named(new QPushButton(QStringLiteral("Clear Records"), this), "btnClearRecords");
    btnClearRecords->setGeometry(330, 164, 150, 28);
    btnClearRecords->setEnabled(false);

    gauProgress = Named(new QProgressBar(this), "gauProgress");
    gauProgress->setGeometry(8, 198, 472, 16);
    gauProgress->setRange(0, 100);
    gauProgress->setValue(0);
    gauProgress->setTextVisible(false);
    gauProgress->setStyleSheet(QStringLiteral("QProgressBar { background-color: yellow; border: 1px solid gray; }"
                                              "QProgressBar::chunk { background-color: navy; }"));

    lblStatus = Named(new QLabel(QStringLiteral("Idle"), this), "lblStatus");
    lblStatus->setGeometry(8, 216, 472, 18);
    lblStatus->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    // Below the client area: the log is kept but not in view.
    memDebug = Named(new QPlainTextEdit(this), "memDebug");
    memDebug->setGeometry(8, 253, 472, 150);
    memDebug->setReadOnly(true);

    lblEthernetDockList = Named(new QLabel(QStringLiteral("Ethernet Availiable Docks List"), this), "lblEthernetDockList");
    lblEthernetDockList->setGeometry(8, 253, 200, 18);
    cboDockList = Named(new QComboBox(this), "cboDockList");
    cboDockList->setGeometry(8, 272, 345, 24);
    btnUpdateNetworkList = Named(new QPushButton(QStringLiteral("Update Network List"), this), "btnUpdateNetworkList");
    btnUpdateNetworkList->setGeometry(362, 271, 118, 26);

    // One dialog object is kept for the life of the window, so the folder used last is still there
    // at the next choice.
    OpenDialog1 = Named(new QFileDialog(this), "OpenDialog1");
    OpenDialog1->setNameFilter(QStringLiteral("Binary (*.bin)"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

    // The activated signal comes only from a choice by the user. Filling the list or setting its
    // index in code does not run the handler, which is why SelectFirstUSBEntry passes the device
    // name on itself.
    connect(cboUSBList, &QComboBox::activated, this, [this] { cboUSBListChange(); });
    connect(btnUpdateUSBList, &QPushButton::clicked, this, [this] { btnUpdateUSBListClick(); });
    // Like the check box's click event, these run also when the program changes the state.
    connect(chkUseEthernet, &QCheckBox::toggled, this, [this] { chkUseEthernetClick(); });
    connect(chkEnableDock, &QCheckBox::toggled, this, [this] { chkEnableDockClick(); });
    connect(btnUploadFlash, &QPushButton::clicked, this, [this] { btnUploadFlashClick(); });
    connect(btnGetFlashInfo, &QPushButton::clicked, this, [this] { btnGetFlashInfoClick(); });
    connect(btnClearRecords, &QPushButton::clicked, this, [this] { btnClearRecordsClick(); });
}

void TVantrelixFlashUtil::LocalDebugString(const QString &Text)
{
    PipeDebugTimed(QStringLiteral("VANTRELIXFLASHUTILITY--") + Text);
}

// Adds to the log kept in the window. LocalDebugString writes to the debug pipe instead, and a few
// callers use both.
void TVantrelixFlashUtil::Log(const QString &line)
{
    memDebug->appendPlainText(line);
}

// Runs at the end of the constructor: fills the USB list, sets the title from the program's major
// and minor version, and creates the network enumerator.
void TVantrelixFlashUtil::FormCreate()
{
    LocalDebugString(QStringLiteral("FormCreate"));
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    ReadProgramVersion(major, minor, release, build);

    ImageChosen = false;
    FillUSBList();
    setWindowTitle(QStringLiteral("Vantrelix Digi Flash Upload Version") + QLatin1Char(' ') + QString::number(major) +
                   QLatin1Char('.') + QString::number(minor));

    lblStatus->clear();
    DockEnumerator1 = Named(new TDockEnumerator(this), "DockEnumerator1");
    DockEnumerator1->DockType = TPDockType::tpVantrelix;
    DockEnumerator1->OnListChanged = [this](QObject *) { DockEnumerator1ListChanged(); };
    TRegistry registry;
    // The stored broadcast address replaces the enumerator's own only when both the key and the
    // value exist; otherwise the enumerator keeps what it started with.
    if (registry.OpenKeyReadOnly(SettingsKey()) && registry.ValueExists(BroadcastAddressValue()))
        DockEnumerator1->BroadcastAddress = registry.ReadString(BroadcastAddressValue()).trimmed();
    registry.CloseKey();
    // The network list is still filled by the enumerator's callback while hidden; the address used
    // for the dock comes from the edit field, not from this list.
    cboDockList->hide();
    lblEthernetDockList->hide();
    btnUpdateNetworkList->hide();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TVantrelixFlashUtil::FormDestroy()
{
    LocalDebugString(QStringLiteral("FormDestroy"));
    // Deleted here, while the combo box that its callback fills still exists. The base class
    // destroys child objects later, and deleting a child first removes it from its parent, so it
    // is not freed twice.
    delete DockEnumerator1;
    DockEnumerator1 = nullptr;
}

// Rebuilds the list from the devices already known; call UpdateDeviceList first to search again.
void TVantrelixFlashUtil::FillUSBList()
{
    cboUSBList->clear();
    cboUSBList->addItems(USBDevice1->DeviceList());
    // Qt selects the first item by itself when items are added to an empty combo box. Going back
    // to -1 keeps "nothing chosen" distinct, and chkEnableDockClick then takes the first entry.
    cboUSBList->setCurrentIndex(-1);
}

// Requires at least one entry in the list; both callers check the count first.
void TVantrelixFlashUtil::SelectFirstUSBEntry()
{
    cboUSBList->setCurrentIndex(0);
    // The dock that is enabled must be the one the list shows.
    USBDevice1->setDeviceName(cboUSBList->currentText());
}

void TVantrelixFlashUtil::cboUSBListChange()
{
    LocalDebugString(QStringLiteral("cboUSBListChange"));
    USBDevice1->setDeviceName(cboUSBList->currentText());
    // Picking a USB dock empties the network address. chkEnableDockClick puts the default back
    // when the dock is released and the field is still empty.
    edtIpAddress->clear();
}

// Searches for docks again and preselects the first one found. With no dock present the list stays
// empty and the device name is left as it was.
void TVantrelixFlashUtil::btnUpdateUSBListClick()
{
    LocalDebugString(QStringLiteral("btnUpdateUSBListClick"));
    memDebug->clear();
    USBDevice1->UpdateDeviceList();
    FillUSBList();
    if (cboUSBList->count() > 0) {
        Log(QString::number(cboUSBList->count()) + QStringLiteral(" - USB Docks Detected"));
        SelectFirstUSBEntry();
    }
    cboDockList->setCurrentIndex(-1);
    if (chkUseEthernet->isChecked())
        chkUseEthernet->setChecked(false);
}

// Switches the dock object between its two links. With Ethernet the USB device is detached, and
// DockIdentity and chkEnableDockClick later use that null pointer to tell that the network is in
// use.
void TVantrelixFlashUtil::chkUseEthernetClick()
{
    LocalDebugString(QStringLiteral("chkUseEthernetClick"));
    const bool ethernet = chkUseEthernet->isChecked();
    if (ethernet) {
        VantrelixDock1->SetUSBDevice(nullptr);
        VantrelixDock1->SetEthernetAddress(edtIpAddress->text());
        // Results arrive through DockEnumerator1ListChanged, not as a return value.
        DockEnumerator1->StartEnumeration();
    } else {
        VantrelixDock1->SetUSBDevice(USBDevice1);
    }
    btnUpdateUSBList->setEnabled(!ethernet);
    cboUSBList->setEnabled(!ethernet);
}

// Opens or releases the dock to match the check box, then locks or frees the link controls. It
// runs for program changes too, so ReleaseAfterUpload and the failure branch below release the
// dock simply by unticking the box.
void TVantrelixFlashUtil::chkEnableDockClick()
{
    LocalDebugString(QStringLiteral("chkEnableDockClick"));
    // Taken again here because the address may have been edited after "Use Ethernet" was ticked.
    VantrelixDock1->SetEthernetAddress(edtIpAddress->text());
    if (chkUseEthernet->isChecked()) {
        VantrelixDock1->SetDock_Comm_Mode(chkUseDigiMode->isChecked() ? TDockMode::DIGI : TDockMode::WIZNET);
    } else {
        VantrelixDock1->SetDock_Comm_Mode(TDockMode::USB);
        // Nothing selected but docks present: the first one is used, so that a user with a single
        // dock need not pick it.
        if (cboUSBList->currentIndex() < 0 && cboUSBList->currentText().isEmpty() && cboUSBList->count() > 0)
            SelectFirstUSBEntry();
    }

    const bool wanted = chkEnableDock->isChecked();
    VantrelixDock1->EnableDock(wanted);
    // Success is judged by the dock's state after the call, and the branches below compare it with
    // what was wanted.
    const bool enabled = VantrelixDock1->IsEnabled();
    if (enabled && VantrelixDock1->USBDevice())
        VantrelixDock1->USBDevice()->Halted = false;

    if (wanted && enabled) {
        btnUpdateUSBList->setEnabled(false);
        edtIpAddress->setEnabled(false);
        chkUseEthernet->setEnabled(false);
        cboUSBList->setEnabled(false);
    } else if (wanted) {
        // The nested run sees the box unticked, calls EnableDock(false), frees the link controls
        // and disables the action buttons. It has finished before the message appears, so this
        // outer run must return without touching the controls again.
        chkEnableDock->setChecked(false); // runs this handler again for the unchecked state
        Dialogs::error(QStringLiteral("Connection with dock failed!"));
        return;
    } else {
        // With Ethernet still ticked the USB controls stay locked; chkUseEthernetClick frees them
        // when it is unticked.
        if (!chkUseEthernet->isChecked()) {
            btnUpdateUSBList->setEnabled(true);
            cboUSBList->setEnabled(true);
        }
        if (edtIpAddress->text().isEmpty())
            edtIpAddress->setText(QString::fromLatin1(DefaultIpAddress));
        // The USB choice is dropped on release, so the next enable takes the first entry unless
        // the user picks another.
        cboUSBList->setCurrentIndex(-1);
        edtIpAddress->setEnabled(true);
        chkUseEthernet->setEnabled(true);
    }

    // The communication mode is passed on only while enabling, so its box is locked as long as the
    // dock is enabled.
    const bool checked = chkEnableDock->isChecked();
    chkUseDigiMode->setEnabled(!checked);
    btnUploadFlash->setEnabled(checked);
    btnGetFlashInfo->setEnabled(checked);
    btnClearRecords->setEnabled(checked);
}

// Checks that the file named in the dock object can be opened and holds at least one byte. A
// failure shows a message each time, so callers must not report it again.
bool TVantrelixFlashUtil::ImageReadable()
{
    QFile file(VantrelixDock1->DockFlashFileName());
    if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly) && !file.read(1).isEmpty())
        return true;
    Dialogs::error(QStringLiteral("No flash data loaded!"));
    return false;
}

// Returns 0 when there is no readable image, after ImageReadable has told the user.
int TVantrelixFlashUtil::ImageVersion()
{
    if (!ImageReadable())
        return 0;
    return VantrelixDock1->FlashFileVersion();
}

QString TVantrelixFlashUtil::ImageDateText()
{
    QString text;
    if (ImageReadable())
        VantrelixDock1->FlashFileDateTime(text);
    return text;
}

// Asks for a file and makes it the current image. Cancelled leaves the present state alone,
// Refused means the problem was already reported, and Chosen means ImageChosen is set and the
// labels show the file's version and date.
TVantrelixFlashUtil::TImageChoice TVantrelixFlashUtil::ChooseImage()
{
    // Falls back to the program's folder when the dialog's folder no longer exists, for example
    // after a removable drive was taken out.
    if (!QFileInfo(OpenDialog1->directory().absolutePath()).isDir() || OpenDialog1->directory().path().isEmpty())
        OpenDialog1->setDirectory(QCoreApplication::applicationDirPath());
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return TImageChoice::Cancelled;
    // The name must be stored before the check, because ImageReadable takes the file name from the
    // dock object.
    VantrelixDock1->SetDockFlashFileName(OpenDialog1->selectedFiles().first());
    // An empty or unreadable file is reported once, here, and forgotten.
    if (!ImageReadable()) {
        ForgetImage();
        return TImageChoice::Refused;
    }
    ImageChosen = true;
    const int version = VantrelixDock1->FlashFileVersion();
    QString date;
    VantrelixDock1->FlashFileDateTime(date);
    lblFlashVer->setText(QStringLiteral("Version: ") + VersionText(version));
    lblFlashDate->setText(QStringLiteral("Date: ") + date);
    return TImageChoice::Chosen;
}

void TVantrelixFlashUtil::ForgetImage()
{
    // A refused image must not block the next choice: the next upload asks for a file again.
    ImageChosen = false;
    VantrelixDock1->SetDockFlashFileName(QString());
    lblFlashVer->setText(QStringLiteral("Version"));
    lblFlashDate->setText(QStringLiteral("Date"));
}

// Runs the upload from choosing the file to releasing the dock. Everything up to "Starting Flash"
// may return early with the dock still enabled; after that point every path goes through
// ReleaseAfterUpload.
void TVantrelixFlashUtil::btnUploadFlashClick()
{
    LocalDebugString(QStringLiteral("btnUploadFlashClick"));
    // A file is asked for only when none is held. An image that passed the checks stays chosen, so
    // a later upload sends it again without asking.
    if (!ImageChosen && VantrelixDock1->DockFlashFileName().isEmpty() && chkEnableDock->isChecked() &&
        ChooseImage() == TImageChoice::Refused)
        return;

    // An image the dock would refuse is refused before anything goes to the dock, and forgotten,
    // so that the next upload asks for another.
    if (ImageChosen && !VantrelixDock1->CheckDockImage()) {
        ForgetImage();
        return;
    }
    // After Cancel there is no image, and this call is what tells the user so; the method then
    // leaves at the ImageChosen check further down.
    const int imageVersion = ImageVersion();
    // A family check against the version of an earlier read could let the wrong image through.
    if (!ReadConfiguration(QStringLiteral("Failed to read the dock configuration, nothing was written!")))
        return;
    // Valid only after the successful read above, which brings the settings up to date.
    const int dockVersion = VantrelixDock1->Settings.FirmwareVersion;

    const QDateTime now = Clock::now();
    const QString stamp = DateClockTimeOf(now, QLocale::system()) + QLatin1Char(' ');
    // Only the log line depends on this comparison. Image 205 on a dock with 198 is logged as an
    // upgrade, and an equal version is written again as a reset.
    if (imageVersion > dockVersion)
        Log(stamp + QStringLiteral("                   Upgrading Flash"));
    else if (imageVersion < dockVersion)
        Log(stamp + QStringLiteral("                   Downgrading Flash"));
    else
        Log(stamp + QStringLiteral("                   Resetting Flash"));

    // Without an image there is no family to check: the missing image has been reported.
    if (ImageChosen) {
        // LastWiznetVersion itself still counts as Wiznet. The image and the dock must lie on the
        // same side of that limit; a mixed pair is refused in either direction and the image is
        // forgotten.
        if (dockVersion > LastWiznetVersion && imageVersion <= LastWiznetVersion) {
            Dialogs::error(QStringLiteral("You can not load a Digi Dock with an older Wiznet Flash"));
            ForgetImage();
        } else if (dockVersion <= LastWiznetVersion && imageVersion > LastWiznetVersion) {
            Dialogs::error(QStringLiteral("You can not load a Wiznet Dock with an newer Digi Flash"));
            ForgetImage();
        }
    }
    if (!ImageChosen)
        return;

    Log(TimeText() + QLatin1Char(' ') + QStringLiteral("Starting Flash"));
    // The upload's waits let events through, so a click could start a second action in the middle
    // of it. The address field and the Ethernet and mode boxes need no entry here, since enabling
    // the dock has locked them.
    for (QWidget *w : std::initializer_list<QWidget *>{cboUSBList, btnUploadFlash, btnUpdateUSBList, btnGetFlashInfo,
                                                       btnClearRecords, chkEnableDock})
        w->setEnabled(false);
    const TWaitCursor hourglass;
    lblStatus->setText(QStringLiteral("Loading Kernel, Please Wait"));
    // From here on closeEvent keeps the window open instead of closing it.
    Uploading = true;
    // Cleared before the load, because the send callback sets it as soon as "LDK" goes out.
    m_kernelLoadBegun = false;
    // Taken before the kernel load so that it names the dock this upload began with, whatever
    // happens to the link on the way.
    const QString dock = DockIdentity();
    bool written = false;
    // Programming is tried only after the kernel has loaded. Both calls report through the
    // callbacks while they run, which moves the progress bar and fills the log.
    if (VantrelixDock1->LoadKernel()) {
        lblStatus->setText(QStringLiteral("Writing Flash, Please Wait"));
        written = VantrelixDock1->ProgramFlash();
        if (written) {
            Log(TimeText() + QLatin1Char(' ') + QStringLiteral("Ending Flash ") + VersionText(imageVersion));
            lblFlashVer2->setText(QStringLiteral("Version  ") + VersionText(imageVersion));
            lblFlashDate2->setText(QStringLiteral("Date:  ") + ImageDateText());
            Dialogs::information(QStringLiteral("Flash Upload Completed"));
        } else {
            Dialogs::error(QStringLiteral("Flash Upload Failed!"));
        }
    } else {
        Dialogs::error(QStringLiteral("Failed to Load Kernel!"));
    }
    // Once told to wait for a kernel, the dock stays in its loader until it is switched off and on.
    m_dockInLoader = !written && m_kernelLoadBegun ? dock : QString();
    Uploading = false;
    // Must follow the assignment to m_dockInLoader, and runs after success, failure and abort
    // alike.
    ReleaseAfterUpload();
    if (m_closeAfterUpload) {
        m_closeAfterUpload = false;
        // Queued so that the window closes after this handler has returned; Uploading is false by
        // then, so closeEvent lets it through.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Closes at once when idle. During an upload it asks, takes the link down and leaves the actual
// closing to the end of btnUploadFlashClick.
void TVantrelixFlashUtil::closeEvent(QCloseEvent *event)
{
    if (!Uploading) {
        QWidget::closeEvent(event);
        return;
    }
    // The upload's own waits run this handler: the window stays until they have returned.
    event->ignore();
    // The user has already agreed, so a further click on the close button must not ask again.
    if (m_closeAfterUpload)
        return;
    if (!Dialogs::ask(QStringLiteral("Flash upload in progress! Stopping now aborts the upload.") +
                      QStringLiteral("\r\n") + QStringLiteral("Stop anyway?")))
        return;
    m_closeAfterUpload = true;
    // The upload ends at its next step once the link is down.
    VantrelixDock1->EnableDock(false);
}

// Names the dock by the link in use: "USB " and the device name, or the network mode and the
// address. It is compared as text, so the same dock reached over the other link counts as a
// different one.
QString TVantrelixFlashUtil::DockIdentity() const
{
    if (VantrelixDock1->USBDevice())
        return QStringLiteral("USB ") + VantrelixDock1->USBDevice()->DeviceName();
    QString mode;
    TVantrelixDock::DisplayDockCommMode(VantrelixDock1->Dock_Comm_Mode(), mode);
    return mode + QLatin1Char(' ') + VantrelixDock1->EthernetAddress();
}

// Reads the configuration and reports a failure itself, so callers only need to return on false.
// The caller's text is used unless the failure has a known cause.
bool TVantrelixFlashUtil::ReadConfiguration(const QString &failureText)
{
    if (VantrelixDock1->GetConfiguration()) {
        m_dockInLoader.clear(); // it runs its program again
        return true;
    }
    // The advice to power off applies only to the dock whose upload stopped part-way; another dock
    // that fails to answer gets the ordinary message.
    if (!m_dockInLoader.isEmpty() && m_dockInLoader == DockIdentity()) {
        Dialogs::error(QStringLiteral("Failed to read the dock configuration: the last flash upload stopped part-way "
                                      "and left the dock in its loader.") +
                       QStringLiteral("\r\n") + QStringLiteral("Power the dock off and on, then try again."));
        return false;
    }
    Dialogs::error(failureText);
    return false;
}

void TVantrelixFlashUtil::ReleaseAfterUpload()
{
    // The USB controls stay locked while the network is in use, as everywhere else.
    cboUSBList->setEnabled(!chkUseEthernet->isChecked());
    btnUpdateUSBList->setEnabled(!chkUseEthernet->isChecked());
    // Programming raises the command time-out for the copy into the execution area; without this
    // every later upload would raise it further.
    VantrelixDock1->SetCommandTimeOut(kCommandTimeOut);
    // Unticking works although the box is disabled at this point. The handler also disables the
    // action buttons and frees the address field and the Ethernet box.
    chkEnableDock->setChecked(false); // its handler releases the dock
    chkEnableDock->setEnabled(true);
    gauProgress->setValue(0);
    lblStatus->clear();
    // The dock is released now, so the version and date shown for it, including those set by a
    // successful upload, go back to plain captions.
    lblFlashDate2->setText(QStringLiteral("Date"));
    lblFlashVer2->setText(QStringLiteral("Version"));
}

// Shows the version and date only when both were read from the dock just now; if either read
// fails, the labels keep their former text.
void TVantrelixFlashUtil::btnGetFlashInfoClick()
{
    LocalDebugString(QStringLiteral("btnGetFlashInfoClick"));
    // Reporting the values of an earlier read as the dock's would be wrong.
    if (!ReadConfiguration(QStringLiteral("Failed to read the dock configuration!")))
        return;
    QString date;
    if (!VantrelixDock1->GetFlashDateTime(date)) {
        Dialogs::error(QStringLiteral("Failed to read the dock flash date!"));
        return;
    }
    const QString version = VersionText(VantrelixDock1->Settings.FirmwareVersion);
    Dialogs::information(QStringLiteral("Current dock flash version is ") + version + QStringLiteral(" , ") + date);
    lblFlashVer2->setText(QStringLiteral("Version ") + version);
    lblFlashDate2->setText(QStringLiteral("Date: ") + date);
}

// Clears the records by resetting three settings to zero, after a question to the user.
void TVantrelixFlashUtil::btnClearRecordsClick()
{
    LocalDebugString(QStringLiteral("btnClearRecordsClick"));
    // The records are gone for good once cleared.
    if (!Dialogs::ask(QStringLiteral("Clear all test records stored in the dock?")))
        return;
    // The settings are read first so that the write sends the dock's other values back as they
    // are, and not those of an earlier read.
    if (!ReadConfiguration(QStringLiteral("Failed to read the dock configuration, records not cleared!")))
        return;
    VantrelixDock1->Settings.NextRecord = 0;
    VantrelixDock1->Settings.FirstRecord = 0;
    VantrelixDock1->Settings.RecordCounter = 0;
    if (!VantrelixDock1->SetConfiguration()) {
        Dialogs::error(QStringLiteral("Failed to write the dock configuration, records not cleared!"));
        return;
    }
    Dialogs::information(QStringLiteral("EEProm Records Cleared!"));
}

// The dock reports what is left, the bar shows what is done: Total 200 with Remain 50 sets 150 of
// 200, three quarters of the bar.
void TVantrelixFlashUtil::VantrelixDock1FlashProgress(int Total, int Remain)
{
    LocalDebugString(QStringLiteral("VantrelixDock1FlashProgress"));
    gauProgress->setMaximum(Total);
    gauProgress->setValue(Total - Remain);
}

// Logs each control message sent and also watches for the start of the kernel load, so removing it
// as mere tracing would break the loader hint in ReadConfiguration.
void TVantrelixFlashUtil::VantrelixDock1DebugSndControlData(const QByteArray &Data)
{
    // Noted when the command is sent, not when the load succeeds: a load that fails before this
    // leaves the dock out of its loader state, one that fails after it may not.
    if (Data == "LDK")
        m_kernelLoadBegun = true;
    const QString meaning = CommandMeaning(Data);
    if (!meaning.isEmpty()) {
        const QString line = TimeText() + QLatin1Char(' ') + QString::fromLatin1(Data) + meaning;
        LocalDebugString(line);
        Log(line);
        return;
    }
    // Anything that is not a known command may hold binary data and is made printable first.
    const QString text = PrintableText(Data);
    LocalDebugString(QStringLiteral("VantrelixDock1DebugSndControlData ") + TimeText() + QLatin1Char(' ') + text);
    Log(TimeText() + QLatin1Char(' ') + text);
}

void TVantrelixFlashUtil::VantrelixDock1DebugRcvControlData(const QByteArray &Data)
{
    LocalDebugString(QStringLiteral("VantrelixDock1DebugRcvControlData"));
    Log(TimeText() + QLatin1Char(' ') + PrintableText(Data));
}

void TVantrelixFlashUtil::USBDevice1DebugOnPipeData(int Pipe, int Count)
{
    LocalDebugString(QStringLiteral("USBDevice1DebugOnPipeData Pipe = %1 Count = %2").arg(Pipe).arg(Count));
}

// Rebuilds the whole list on every change, which also drops any selection in it.
void TVantrelixFlashUtil::DockEnumerator1ListChanged()
{
    LocalDebugString(QStringLiteral("DockEnumerator1ListChanged"));
    cboDockList->clear();
    // The address list sets the number of entries. value(i) gives an empty text when there is no
    // reply at that index, where at(i) would be out of range.
    for (int i = 0; i < DockEnumerator1->AddressList.size(); ++i)
        cboDockList->addItem(DockEnumerator1->AddressList.at(i) + QStringLiteral(" - ") + DockEnumerator1->ReplyList.value(i));
}
