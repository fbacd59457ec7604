/*
 * Builds the Options dialog in code and moves values between its controls and the global options.
 * The constructor makes the tabs and connects the handlers once; each show reloads the controls
 * from the options, and OK copies them back and calls the save callback. Several controls hold a
 * value only as a list index, so loading and storing must use matching arithmetic. Loading also
 * corrects some options directly, before the user presses anything. The email tab only displays
 * settings, and its test button sends with the stored ones.
 */
#include "frmGlobal.h"

#include "Dialogs.h"
#include "EmailOutgoing.h"
#include "Global.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSoundEffect>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Returns a reference, so an assignment through it changes the global options at once. GlobalVars
// must exist before the dialog is shown.
TGlobalOptions &Opt() { return GlobalVars->Options; }
// Yes/no options are stored as these exact words; LoadControls compares with "True" and takes any
// other text as off.
QString TrueFalse(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Hands back the pointer it was given, with its own type, so a widget can be created, named and
// assigned in one expression.
template <typename T> T *Named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QComboBox *List(QWidget *owner, const char *name, const QStringList &items, const QString &hint)
{
    auto *c = Named(new QComboBox(owner), name);
    c->addItems(items);
    c->setToolTip(hint);
    return c;
}

QString SmtpHostText()
{
    const auto &a = Opt().SmtpAddress;
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

} // namespace

// The recipient also serves as the sender, so a test mail comes from the mailbox it goes to. User
// and Password are not filled in here.
TOptionsEmailSettings GetOptionsEmailSettings()
{
    TOptionsEmailSettings s;
    s.Enabled = Opt().EmailEnabled;
    s.Host = SmtpHostText();
    s.Recipient = Opt().EmailRecipient;
    s.Sender = Opt().EmailRecipient;
    return s;
}

TfrmOptions1::TfrmOptions1(QWidget *Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("frmOptions1"));
    setWindowTitle(QStringLiteral("Options"));
    BuildForm();
}

TfrmOptions1::~TfrmOptions1() = default;

// Connects the signals last, so nothing set while the controls are being built runs a handler. The
// tab order matters: LoadControls addresses the instrument tab by index 1.
void TfrmOptions1::BuildForm()
{
    auto *top = new QVBoxLayout(this);
    pge_Options = Named(new QTabWidget(this), "pge_Options");
    top->addWidget(pge_Options);

    // The tab pages are created without a parent; addTab hands them to the tab widget, which then
    // owns them.
    tsOptDock = Named(new QWidget, "tsOptDock");
    auto *dock = new QFormLayout(tsOptDock);
    // Entry i holds the number i + 1. Loading and storing the timeout rely on this, so a changed
    // list needs changes in both places.
    QStringList oneToTen;
    for (int i = 1; i <= 10; ++i)
        oneToTen << QString::number(i);
    cboVantrelixDockTimeout = List(tsOptDock, "cboVantrelixDockTimeout", oneToTen,
                                   "Time the software will wait for a reponse to command or a Network Ping sent to the Dock");
    dock->addRow(QStringLiteral("Dock Timeout (secs):"), cboVantrelixDockTimeout);
    const QString gasHint = QStringLiteral("This value will be logged with each calibration to help with Gas Tank tracking");
    edt_CalGasLotNum = Named(new QLineEdit(tsOptDock), "edt_CalGasLotNum");
    edt_CalGasPONum = Named(new QLineEdit(tsOptDock), "edt_CalGasPONum");
    for (QLineEdit *e : {edt_CalGasLotNum, edt_CalGasPONum}) {
        e->setMaxLength(25);
        e->setToolTip(gasHint);
    }
    dock->addRow(QStringLiteral("Cal Gas Lot #"), edt_CalGasLotNum);
    dock->addRow(QStringLiteral("Cal Gas PO #"), edt_CalGasPONum);
    chk_PlayInstrFaultTone = Named(new QCheckBox(QStringLiteral("Play Sound on Instrument Fault"), tsOptDock), "chk_PlayInstrFaultTone");
    dock->addRow(chk_PlayInstrFaultTone);
    // Stays empty here; LoadSoundList fills it at each show, so new files in the folder turn up
    // without a restart.
    cbo_SoundList = List(tsOptDock, "cbo_SoundList", {}, QString());
    cb_PlayWAV = Named(new QPushButton(QStringLiteral("Play"), tsOptDock), "cb_PlayWAV");
    auto *sound = new QHBoxLayout;
    sound->addWidget(cbo_SoundList);
    sound->addWidget(cb_PlayWAV);
    dock->addRow(sound);
    pge_Options->addTab(tsOptDock, QStringLiteral("Dock"));

    tsOptInstr = Named(new QWidget, "tsOptInstr");
    auto *instr = new QFormLayout(tsOptInstr);
    // The steps of five are built into the arithmetic of LoadControls and UpdateGlobalOptions:
    // index 0 is 5 seconds, index 5 is 30.
    cboSVCmdTimeout = List(tsOptInstr, "cboSVCmdTimeout", {"5", "10", "15", "20", "25", "30"},
                           "Length of time the software will wait for a reponse to command sent to the Solvane/Mrk");
    lblInstrTimeout = Named(new QLabel(QStringLiteral("Solvane Timeout (secs):"), tsOptInstr), "lblInstrTimeout");
    instr->addRow(lblInstrTimeout, cboSVCmdTimeout);
    // Filled with 1 to 180 by LoadControls.
    cboCalDueReminder = List(tsOptInstr, "cboCalDueReminder", {},
                             "This value will be used if selected Template does not have a set value and for "
                             "Standalone records logged in Dock");
    instr->addRow(QStringLiteral("Cal Due Reminder (days):"), cboCalDueReminder);
    grpCalibration = Named(new QGroupBox(QStringLiteral("Calibration Options"), tsOptInstr), "grpCalibration");
    auto *cal = new QVBoxLayout(grpCalibration);
    chk_CalibrateNow = Named(new QCheckBox(QStringLiteral("Calibrate Now"), grpCalibration), "chk_CalibrateNow");
    chk_CalibrateNow->setToolTip(QStringLiteral("This option will force the instrument to Zero and Span Calibrate  everytime"));
    chk_SkipCal = Named(new QCheckBox(QStringLiteral("Skip Calibration"), grpCalibration), "chk_SkipCal");
    chk_SkipCal->setToolTip(QStringLiteral("This option will skip calibration and only apply the assignment template.  "
                                           "No record will be made in database."));
    cal->addWidget(chk_CalibrateNow);
    cal->addWidget(chk_SkipCal);
    instr->addRow(grpCalibration);
    chk_UpgradeSolvane = Named(new QCheckBox(QStringLiteral("Upgrade Instrument Firmware"), tsOptInstr), "chk_UpgradeSolvane");
    chk_UpgradeSolvane->setToolTip(QStringLiteral("This option will check and upgrade Solvane firmware if necessary."));
    chkShowGasReadings = Named(new QCheckBox(QStringLiteral("Display Gas Readings"), tsOptInstr), "chkShowGasReadings");
    chkShowGasReadings->setToolTip(QStringLiteral("Displays gas readings during testing"));
    instr->addRow(chk_UpgradeSolvane);
    instr->addRow(chkShowGasReadings);
    pge_Options->addTab(tsOptInstr, QStringLiteral("Solvane"));

    tsOptCertificates = Named(new QWidget, "tsOptCertificates");
    auto *cert = new QVBoxLayout(tsOptCertificates);
    chkPrintCalCertificates = Named(new QCheckBox(QStringLiteral("Print Cal Certificates"), tsOptCertificates), "chkPrintCalCertificates");
    chkPrintCalCertificates->setToolTip(QStringLiteral("Forces the software to print a Calibration Certificate after every successful Cal"));
    chkPrintBumpCertificates = Named(new QCheckBox(QStringLiteral("Print Bump Certificates"), tsOptCertificates), "chkPrintBumpCertificates");
    chkPrintBumpCertificates->setToolTip(QStringLiteral("Forces the software to print a Bump Certificate after every successful Bump"));
    cert->addWidget(chkPrintCalCertificates);
    cert->addWidget(chkPrintBumpCertificates);
    cert->addStretch();
    pge_Options->addTab(tsOptCertificates, QStringLiteral("Certificates"));

    tsOptSessionDownloading = Named(new QWidget, "tsOptSessionDownloading");
    auto *dl = new QVBoxLayout(tsOptSessionDownloading);
    rdKDIISupport = Named(new QRadioButton(QStringLiteral("Use Kandrel II support (use VX database)"), tsOptSessionDownloading), "rdKDIISupport");
    rdKDISupport = Named(new QRadioButton(QStringLiteral("Use Kandrel I support (flat file format)"), tsOptSessionDownloading), "rdKDISupport");
    dl->addWidget(rdKDIISupport);
    dl->addWidget(rdKDISupport);
    gbKandrelI = Named(new QGroupBox(tsOptSessionDownloading), "gbKandrelI");
    auto *kd = new QFormLayout(gbKandrelI);
    edt_SesDLDir = Named(new QLineEdit(gbKandrelI), "edt_SesDLDir");
    // Read-only, so a new path comes in through the folder dialog of CB_BrowseClick and not by
    // typing.
    edt_SesDLDir->setReadOnly(true);
    kd->addRow(QStringLiteral("Session Download Folder"), edt_SesDLDir);
    CB_Browse = Named(new QPushButton(QStringLiteral("&Browse"), gbKandrelI), "CB_Browse");
    CB_Browse->setToolTip(QStringLiteral("Folder Location where the Kandrel Compatible Session/Events file will be stored.  "
                                         "File must be read using Kandrel"));
    cmdShowData = Named(new QPushButton(QStringLiteral("Show Data Files..."), gbKandrelI), "cmdShowData");
    auto *kb = new QHBoxLayout;
    kb->addWidget(CB_Browse);
    kb->addWidget(cmdShowData);
    kd->addRow(kb);
    dl->addWidget(gbKandrelI);
    pge_Options->addTab(tsOptSessionDownloading, QStringLiteral("Session / Event Download"));

    tsEmail = Named(new QWidget, "tsEmail");
    auto *em = new QFormLayout(tsEmail);
    lblEmailStatusValue = Named(new QLabel(tsEmail), "lblEmailStatusValue");
    lblSMTPAddressValue = Named(new QLabel(tsEmail), "lblSMTPAddressValue");
    lblEmailAddressValue = Named(new QLabel(tsEmail), "lblEmailAddressValue");
    lblEmailAddTextValue = Named(new QLabel(tsEmail), "lblEmailAddTextValue");
    em->addRow(QStringLiteral("Email Status"), lblEmailStatusValue);
    em->addRow(QStringLiteral("SMTP Address"), lblSMTPAddressValue);
    em->addRow(QStringLiteral("Recipient IP Address"), lblEmailAddressValue);
    em->addRow(QStringLiteral("Addtional Text in Message"), lblEmailAddTextValue);
    btnTestEmail = Named(new QPushButton(QStringLiteral("Test Email"), tsEmail), "btnTestEmail");
    em->addRow(btnTestEmail);
    pge_Options->addTab(tsEmail, QStringLiteral("Email"));

    auto *buttons = new QHBoxLayout;
    cmbOK = Named(new QPushButton(QStringLiteral("&OK"), this), "cmbOK");
    cmdCancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel");
    buttons->addStretch();
    buttons->addWidget(cmbOK);
    buttons->addWidget(cmdCancel);
    top->addLayout(buttons);
    resize(384, 223);

    StockAudioPlayer1 = Named(new QSoundEffect(this), "StockAudioPlayer1");
    // Turns the Play button back on when the sound ends. A stop reported while the file is still
    // loading is not the end of playback and is passed over.
    connect(StockAudioPlayer1, &QSoundEffect::playingChanged, this, [this] {
        if (!StockAudioPlayer1->isPlaying() && StockAudioPlayer1->status() != QSoundEffect::Loading)
            StockAudioPlayer1Deactivate();
    });
    // A file that fails to load may never start playing, so the button has to be released here as
    // well.
    connect(StockAudioPlayer1, &QSoundEffect::statusChanged, this, [this] {
        if (StockAudioPlayer1->status() == QSoundEffect::Error) {
            Dialogs::show(DialogKind::Information, QStringLiteral("The sound could not be played: ") +
                                                       StockAudioPlayer1->source().toLocalFile());
            StockAudioPlayer1Deactivate();
        }
    });

    // Clicks by the user and by code run the same handlers, as the record's checks expect.
    connect(cmbOK, &QPushButton::clicked, this, [this] { cmbOKClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
    connect(CB_Browse, &QPushButton::clicked, this, [this] { CB_BrowseClick(); });
    connect(cmdShowData, &QPushButton::clicked, this, [this] { cmdShowDataClick(); });
    // Switching radio buttons emits toggled twice, once for the button going off; only the one
    // going on may act.
    connect(rdKDIISupport, &QRadioButton::toggled, this, [this](bool on) { if (on) rdKDIISupportClick(); });
    connect(rdKDISupport, &QRadioButton::toggled, this, [this](bool on) { if (on) rdKDISupportClick(); });
    // toggled also fires when code changes the box, so the two calibration boxes exclude each
    // other during loading too.
    connect(chk_CalibrateNow, &QCheckBox::toggled, this, [this] { chk_CalibrateNowClick(); });
    connect(chk_SkipCal, &QCheckBox::toggled, this, [this] { chk_SkipCalClick(); });
    connect(chk_UpgradeSolvane, &QCheckBox::toggled, this, [this] { chk_UpgradeSolvaneClick(); });
    connect(cbo_SoundList, &QComboBox::currentIndexChanged, this, [this] { cbo_SoundListChange(); });
    connect(cb_PlayWAV, &QPushButton::clicked, this, [this] { cb_PlayWAVClick(); });
    connect(btnTestEmail, &QPushButton::clicked, this, [this] { btnTestEmailClick(); });
}

// Reloads before the dialog appears, so edits abandoned with Cancel are gone the next time it
// opens.
void TfrmOptions1::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Refills the list from the sounds folder and checks the stored fault sound against it. Returns
// whether the folder holds a WAV file; LoadControls does not use the answer.
bool TfrmOptions1::LoadSoundList()
{
    // Without the blocker, clearing and filling the list would run cbo_SoundListChange, which
    // overwrites ChosenSound and turns Play on.
    const QSignalBlocker quiet(cbo_SoundList);
    cbo_SoundList->clear();
    cbo_SoundList->setToolTip(QStringLiteral("Sound Files Folder: ") + SoundsFolder);
    const QDir dir(SoundsFolder);
    const QStringList files = dir.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    cbo_SoundList->addItems(files);
    // Nothing is chosen until the stored sound is found in the list.
    cbo_SoundList->setCurrentIndex(-1);
    // A reference into the options: a stored sound whose file no longer exists is cleared there at
    // once, even if the user then cancels.
    QString &sound = Opt().FaultSoundFile;
    if (sound.trimmed().isEmpty() || !QFileInfo::exists(dir.filePath(sound)))
        sound.clear();
    ChosenSound = sound;
    return !files.isEmpty();
}

// Copies the options into the controls. The signals are live here, so setting a control can run
// its handler, and the order of some lines matters.
void TfrmOptions1::LoadControls()
{
    TGlobalOptions &o = Opt();
    pge_Options->setTabText(1, QStringLiteral("Solvane"));
    lblInstrTimeout->setText(QStringLiteral("Solvane Timeout (secs):"));
    pge_Options->setCurrentIndex(0);
    LoadSoundList();
    // Cleared first, because this runs at each show and the entries would otherwise pile up.
    cboCalDueReminder->clear();
    for (int i = 1; i <= 180; ++i)
        cboCalDueReminder->addItem(QString::number(i));
    // A stored value outside a list selects nothing; OK then keeps the stored value.
    cboVantrelixDockTimeout->setCurrentIndex(o.DockTimeout >= 1 && o.DockTimeout <= 10 ? o.DockTimeout - 1 : -1);
    // A stored 15 gives 15 / 5 - 1 = 2, the entry "15"; a stored 3 gives -1 and selects nothing.
    const int instr = o.SolvaneCommandTimeout / 5 - 1;
    cboSVCmdTimeout->setCurrentIndex(instr >= 0 && instr < 6 ? instr : -1);
    const int reminder = o.CalDueReminderInterval - 1;
    cboCalDueReminder->setCurrentIndex(reminder >= 0 && reminder < 180 ? reminder : -1);
    auto isTrue = [](const QString &t) { return t == QStringLiteral("True"); };
    // If both calibration options are stored as "True", Calibrate Now wins: it is set second, and
    // its handler clears Skip Calibration.
    chk_SkipCal->setChecked(isTrue(o.SkipCal));
    chk_CalibrateNow->setChecked(isTrue(o.CalNow));
    // Checking the box runs chk_UpgradeSolvaneClick, so with no flash file found its message can
    // appear while the dialog is still loading.
    chk_UpgradeSolvane->setChecked(isTrue(o.FlashSolvane));
    chkShowGasReadings->setChecked(isTrue(o.DisplayGasReadings));
    chkPrintCalCertificates->setChecked(isTrue(o.PrintCalCerticate));
    chkPrintBumpCertificates->setChecked(isTrue(o.PrintBumpCerticate));
    chk_PlayInstrFaultTone->setChecked(isTrue(o.PlaySoundOnFault));
    edt_CalGasLotNum->setText(o.CalGasLotNum);
    edt_CalGasPONum->setText(o.CalGasPONum);
    // Selecting the match runs cbo_SoundListChange, which sets ChosenSound and enables Play. With
    // no match the list stays without a selection.
    for (int i = 0; i < cbo_SoundList->count(); ++i)
        if (cbo_SoundList->itemText(i) == o.FaultSoundFile)
            cbo_SoundList->setCurrentIndex(i);
    edt_SesDLDir->setText(o.SolvaneDataLocation);
    edt_SesDLDir->setToolTip(o.SolvaneDataLocation);
    rdKDISupport->setVisible(true);
    rdKDIISupport->setVisible(false);
    // Before database version 27 the database choice stays hidden and the option is forced to
    // "False", whatever was stored.
    if (DatabaseVersion < 27) {
        o.DLToVXDb = QStringLiteral("False");
        rdKDISupport->setChecked(true);
        // Called directly because setChecked emits nothing when the button is already on, and the
        // folder controls must still be enabled.
        rdKDISupportClick();
    } else {
        rdKDIISupport->setVisible(true);
        if (o.DLToVXDb == QStringLiteral("True")) {
            rdKDIISupport->setChecked(true);
            rdKDIISupportClick();
        } else {
            rdKDISupport->setChecked(true);
            rdKDISupportClick();
        }
    }
}

// Loads the controls, then fills the email tab, whose values have no way back into the options.
void TfrmOptions1::FormShow()
{
    LoadControls();
    TGlobalOptions &o = Opt();
    const QString folder = edt_SesDLDir->text();
    // An empty or missing folder is replaced by DefaultDataFolder in the options right away,
    // without waiting for OK. The text field keeps what LoadControls put there.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        o.SolvaneDataLocation = folder;
    else
        o.SolvaneDataLocation = DefaultDataFolder;
    lblEmailStatusValue->setText(o.EmailEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    lblEmailStatusValue->setStyleSheet(o.EmailEnabled ? QStringLiteral("color: black") : QStringLiteral("color: red"));
    btnTestEmail->setEnabled(o.EmailEnabled);
    lblEmailAddressValue->setText(o.EmailRecipient);
    lblEmailAddTextValue->setText(o.EmailAddedText);
    lblSMTPAddressValue->setText(SmtpHostText());
}

// The reverse of LoadControls. A list without a selection has index -1 and leaves its option as it
// was.
void TfrmOptions1::UpdateGlobalOptions()
{
    TGlobalOptions &o = Opt();
    if (cboVantrelixDockTimeout->currentIndex() >= 0)
        o.DockTimeout = cboVantrelixDockTimeout->currentIndex() + 1;
    // Undoes the division made on loading: index 2 gives 2 * 5 + 5 = 15 seconds.
    if (cboSVCmdTimeout->currentIndex() >= 0)
        o.SolvaneCommandTimeout = cboSVCmdTimeout->currentIndex() * 5 + 5;
    o.SkipCal = TrueFalse(chk_SkipCal->isChecked());
    o.CalNow = TrueFalse(chk_CalibrateNow->isChecked());
    // Runs after both calibration options are stored, so the callback's arguments and the global
    // options agree.
    if (OnGlobalDockUpdate)
        OnGlobalDockUpdate(this, o.CalNow, o.SkipCal);
    o.PrintCalCerticate = TrueFalse(chkPrintCalCertificates->isChecked());
    o.PrintBumpCerticate = TrueFalse(chkPrintBumpCertificates->isChecked());
    // Printing needs a printer: with none installed both certificate options are stored as
    // "False", although the boxes were checked. The message appears only if at least one was.
    if ((o.PrintCalCerticate == QStringLiteral("True") || o.PrintBumpCerticate == QStringLiteral("True")) &&
        InstalledPrinters().isEmpty()) {
        Dialogs::information(QStringLiteral("There is no defined default printer.  All print options will be disabled "
                                            "until a default printer is installed."));
        o.PrintCalCerticate = QStringLiteral("False");
        o.PrintBumpCerticate = QStringLiteral("False");
    }
    o.CalGasLotNum = SanitizeText(edt_CalGasLotNum->text(), QStringLiteral(" "));
    o.CalGasPONum = SanitizeText(edt_CalGasPONum->text(), QStringLiteral(" "));
    if (cboCalDueReminder->currentIndex() >= 0)
        o.CalDueReminderInterval = cboCalDueReminder->currentIndex() + 1;
    o.PlaySoundOnFault = TrueFalse(chk_PlayInstrFaultTone->isChecked());
    // With no sound selected the stored name stays, which may already have been cleared by
    // LoadSoundList.
    if (!cbo_SoundList->currentText().trimmed().isEmpty())
        o.FaultSoundFile = cbo_SoundList->currentText();
    o.FlashSolvane = TrueFalse(chk_UpgradeSolvane->isChecked());
    o.DisplayGasReadings = TrueFalse(chkShowGasReadings->isChecked());
    // The folder is stored only for the flat file format. With the database in use, the location
    // keeps the value FormShow gave it.
    if (DatabaseVersion < 27 || !rdKDIISupport->isChecked()) {
        o.DLToVXDb = QStringLiteral("False");
        o.SolvaneDataLocation = edt_SesDLDir->text();
    } else {
        o.DLToVXDb = QStringLiteral("True");
    }
}

// The options must be up to date before OnSaveOptions runs, since it receives no values of its
// own.
void TfrmOptions1::cmbOKClick()
{
    UpdateGlobalOptions();
    if (OnSaveOptions)
        OnSaveOptions();
    close();
}

// Leaves the controls uncopied, but corrections made while loading, such as a cleared sound or a
// replaced folder, remain in the options.
void TfrmOptions1::cmdCancelClick() { close(); }

// Switches the folder controls, which matter only for the flat file format, as one group.
void TfrmOptions1::SetupKandrelIControls(bool Enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{gbKandrelI, edt_SesDLDir, cmdShowData, CB_Browse})
        w->setEnabled(Enabled);
}

void TfrmOptions1::rdKDIISupportClick()
{
    // Changes nothing when the call comes from the button's own toggled signal, so the handler
    // does not loop.
    rdKDIISupport->setChecked(true);
    SetupKandrelIControls(false);
}

void TfrmOptions1::rdKDISupportClick()
{
    rdKDIISupport->setChecked(false);
    SetupKandrelIControls(true);
}

// Works as a pair with chk_SkipCalClick. Clearing the other box fires that box's handler, which
// acts only on a checked box, so the two never call each other endlessly. Both may be off.
void TfrmOptions1::chk_CalibrateNowClick()
{
    if (chk_CalibrateNow->isChecked())
        chk_SkipCal->setChecked(false);
}

void TfrmOptions1::chk_SkipCalClick()
{
    if (chk_SkipCal->isChecked())
        chk_CalibrateNow->setChecked(false);
}

void TfrmOptions1::chk_UpgradeSolvaneClick()
{
    if (chk_UpgradeSolvane->isChecked() && !Opt().LatestFlashFound) {
        Dialogs::information(QStringLiteral("Flash File for Solvane was not found, flashing can't be enabled!"));
        // Runs this handler again, but with the box now off, so the message is not repeated.
        chk_UpgradeSolvane->setChecked(false);
    }
}

void TfrmOptions1::CB_BrowseClick()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QString(), edt_SesDLDir->text());
    // Cancelling the folder dialog returns an empty string, and the present folder stays. The
    // option itself changes only on OK.
    if (!dir.isEmpty()) {
        edt_SesDLDir->setText(dir);
        edt_SesDLDir->setToolTip(dir);
    }
}

// Opens the folder held in the options, not the one in the text field; a folder just chosen with
// Browse counts only once OK has stored it.
void TfrmOptions1::cmdShowDataClick() { QDesktopServices::openUrl(QUrl::fromLocalFile(Opt().SolvaneDataLocation)); }

void TfrmOptions1::cbo_SoundListChange()
{
    ChosenSound = cbo_SoundList->currentText();
    // Also releases the button after cb_PlayWAVClick has turned it off for want of a selection.
    cb_PlayWAV->setEnabled(true);
}

void TfrmOptions1::cb_PlayWAVClick()
{
    // Off during playback, so a second click cannot restart the sound. StockAudioPlayer1Deactivate
    // turns it on again at the end or on an error; with nothing selected, the next choice in the
    // list does.
    cb_PlayWAV->setEnabled(false);
    if (ChosenSound.trimmed().isEmpty()) {
        Dialogs::information(QStringLiteral("No WAV file selected!"));
        return;
    }
    StockAudioPlayer1->setSource(QUrl::fromLocalFile(QDir(SoundsFolder).filePath(ChosenSound)));
    StockAudioPlayer1->play();
}

void TfrmOptions1::StockAudioPlayer1Deactivate() { cb_PlayWAV->setEnabled(true); }

void TfrmOptions1::btnTestEmailClick()
{
    const TOptionsEmailSettings s = GetOptionsEmailSettings();
    // The button is disabled while email is off; this check covers a direct call of the handler.
    if (!s.Enabled) {
        Dialogs::information(QStringLiteral("You must first enable email in quellstore."));
        return;
    }
    QString subject = QStringLiteral("Test Email");
    if (!Opt().EmailAddedText.isEmpty())
        subject += QStringLiteral(" - ") + Opt().EmailAddedText;
    TEmailOutgoing sender;
    sender.SendEmail(subject, {QStringLiteral("Line1"), QStringLiteral("Line2"), QStringLiteral("Line3")}, s.Host,
                     s.User, s.Password, s.Recipient, s.Sender, s.Sender);
    // Success is judged by ErrorText alone: empty after SendEmail means sent, and its wording is
    // not shown to the user.
    if (sender.ErrorText.isEmpty())
        Dialogs::information(QStringLiteral("Test Email Sent "));
    else
        Dialogs::error(QStringLiteral("Error Sending Email"));
}
