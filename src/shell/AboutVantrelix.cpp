/*
 * Builds the About box once in the constructor and fills it with current values each time it is
 * shown. showEvent() calls FormCreate(), which sets the link addresses and then loads the program,
 * system and instrument file details into the existing labels. The picture's context menu changes
 * the run mode in GlobalVars->Options, and the tick in that menu follows the mode. The ten
 * instrument files are tied together by index alone, across the name and prefix tables,
 * FlashLabels and the option list FlashFileNames.
 */
#include "AboutVantrelix.h"

#include "Dialogs.h"
#include "Global.h"
#include "GlobalOptions.h"
#include "Main.h"
#include "WaitCursor.h"
#include "frmStartUp.h"
#include "info.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHostInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

// Points to the box constructed last. The constructor sets it and the destructor clears it, so it
// is null when that box is gone.
TAboutBox *AboutBox = nullptr;

namespace {

// Object names of the file labels. Entry i belongs with entry i of kFlashPrefixes and of the
// FlashFileNames option, so a change of order must be made in all of them.
const char *const kFlashNames[10] = {"lblFlashA",   "lblFlashB",   "lblFlashC",   "lblFlashU",   "lblFlashV",
                                     "lblFlashP",   "lblFlashNGA", "lblFlashNGB", "lblFlashNGS", "lblFlashNGD"};
const char *const kFlashPrefixes[10] = {"A:  ", "B:  ", "C:  ", "U:  ", "V:  ", "P:  ",
                                        "NG A:  ", "NG B:  ", "NG S:  ", "NG D (Mrk):  "};

// The maker's company and corporate pages.
const char *const kCompanyAddress = "https://www.velmarquis.example/";
const char *const kCorporateAddress = "https://www.tressalon.example/";

// Takes USER first and LOGNAME when that is unset or empty; with neither set the result is empty.
QString SystemUserName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name;
}

// Starts from the label's present font, so family and size stay. The underline is always set, and
// only the weight tells a link under the pointer from the others.
void SetLinkFont(QLabel *label, bool bold)
{
    QFont f = label->font();
    f.setUnderline(true);
    f.setBold(bold);
    label->setFont(f);
}

} // namespace

// The link acts on release of the left button, after QLabel has handled the event. An unset
// OnClick is skipped, since calling an empty std::function would throw.
void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick();
}

void TLinkLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter();
}

void TLinkLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave();
}

// Variant indexes the table directly and must be 0 to 9; there is no range check.
QString TAboutBox::FlashPrefix(int Variant) { return QString::fromLatin1(kFlashPrefixes[Variant]); }

// Creates all widgets, the mode menu and their connections. Texts that depend on options or on the
// running program are left to FormCreate(), so the box is only complete after its first show.
// Widgets are parented to the dialog or placed in its tabs, which lets Qt delete them with it.
TAboutBox::TAboutBox(QWidget *Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Solvane Vantrelix"));
    resize(520, 400);

    auto *outer = new QVBoxLayout(this);
    pge_AboutInfo = new QTabWidget(this);
    pge_AboutInfo->setObjectName(QStringLiteral("pge_AboutInfo"));
    outer->addWidget(pge_AboutInfo);

    tbsExeInfo = new QWidget;
    tbsExeInfo->setObjectName(QStringLiteral("tbsExeInfo"));
    auto *info = new QGridLayout(tbsExeInfo);
    imgSolvane = new QLabel(tbsExeInfo);
    imgSolvane->setObjectName(QStringLiteral("imgSolvane"));
    imgSolvane->setFixedSize(140, 140);
    imgSolvane->setScaledContents(true);
    // With this policy a right click emits customContextMenuRequested, which is connected to the
    // mode menu further down.
    imgSolvane->setContextMenuPolicy(Qt::CustomContextMenu);
    // The picture takes column 0 over rows 0 to 5, beside the six text labels that label() puts in
    // columns 1 and 2.
    info->addWidget(imgSolvane, 0, 0, 6, 1, Qt::AlignTop);
    imgVantrelix = new QLabel(tbsExeInfo);
    imgVantrelix->setObjectName(QStringLiteral("imgVantrelix"));
    imgVantrelix->hide();
    auto label = [&](const char *name, int row) {
        auto *l = new QLabel(tbsExeInfo);
        l->setObjectName(QLatin1String(name));
        info->addWidget(l, row, 1, 1, 2);
        return l;
    };
    lblProductName = label("lblProductName", 0);
    QFont bold = lblProductName->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lblProductName->setFont(bold);
    lblVersion = label("lblVersion", 1);
    lblBuild = label("lblBuild", 2);
    lblExeDateTime = label("lblExeDateTime", 3);
    lblCopyright = label("lblCopyright", 4);
    lblComments = label("lblComments", 5);
    lblComments->setFixedWidth(298);
    lblComments->setWordWrap(true);
    // Puts a caption in column 1 and its link in column 2. The handlers capture only the label
    // that owns them, so they cannot outlive it. Address is read at the moment of the click, which
    // is why it can still be empty here and be set later by FormCreate(); while it is empty a
    // click does nothing.
    auto link = [&](const char *name, const QString &caption, int row) {
        info->addWidget(new QLabel(caption, tbsExeInfo), row, 1);
        auto *l = new TLinkLabel(tbsExeInfo);
        l->setObjectName(QLatin1String(name));
        l->setCursor(Qt::PointingHandCursor);
        SetLinkFont(l, false);
        l->OnClick = [l] {
            if (!l->Address.isEmpty())
                QDesktopServices::openUrl(QUrl::fromUserInput(l->Address));
        };
        l->OnMouseEnter = [l] { SetLinkFont(l, true); };
        l->OnMouseLeave = [l] { SetLinkFont(l, false); };
        info->addWidget(l, row, 2);
        return l;
    };
    lblUpdateWebsite = link("lblUpdateWebsite", QStringLiteral("Product Updates:"), 6);
    lblCompWebsite = link("lblCompWebsite", QStringLiteral("Company:"), 7);
    lblCorpWebsite = link("lblCorpWebsite", QStringLiteral("Corporate:"), 8);
    info->setRowStretch(9, 1);
    // The tab gets its title in FormCreate(), by index 0. The files tab is handled the same way
    // with index 2, so the order of the addTab() calls matters.
    pge_AboutInfo->addTab(tbsExeInfo, QString());

    tbsSystemInfo = new QWidget;
    tbsSystemInfo->setObjectName(QStringLiteral("tbsSystemInfo"));
    auto *sys = new QVBoxLayout(tbsSystemInfo);
    memSysInfo = new QPlainTextEdit(tbsSystemInfo);
    memSysInfo->setObjectName(QStringLiteral("memSysInfo"));
    memSysInfo->setReadOnly(true);
    memSysInfo->setFont(QFont(QStringLiteral("Monospace")));
    sys->addWidget(memSysInfo);
    pge_AboutInfo->addTab(tbsSystemInfo, QStringLiteral("System"));

    tbsInstrFlashFiles = new QWidget;
    tbsInstrFlashFiles->setObjectName(QStringLiteral("tbsInstrFlashFiles"));
    auto *files = new QVBoxLayout(tbsInstrFlashFiles);
    // Each label starts as its prefix with "Not Found", for example "A:  Not Found", and keeps
    // that until LoadFlashFileInfo() has a name for it.
    for (int i = 0; i < 10; ++i) {
        auto *l = new QLabel(FlashPrefix(i) + QStringLiteral("Not Found"), tbsInstrFlashFiles);
        l->setObjectName(QLatin1String(kFlashNames[i]));
        files->addWidget(l);
        FlashLabels[size_t(i)] = l;
    }
    files->addStretch(1);
    // Second names for the same ten labels, in table order; the array remains the one the loops
    // use.
    lblFlashA = FlashLabels[0], lblFlashB = FlashLabels[1], lblFlashC = FlashLabels[2];
    lblFlashU = FlashLabels[3], lblFlashV = FlashLabels[4], lblFlashP = FlashLabels[5];
    lblFlashNGA = FlashLabels[6], lblFlashNGB = FlashLabels[7], lblFlashNGS = FlashLabels[8];
    lblFlashNGD = FlashLabels[9];
    pge_AboutInfo->addTab(tbsInstrFlashFiles, QString());

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    outer->addWidget(OKButton, 0, Qt::AlignRight);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    // Holds the version reader for the life of the dialog; LoadSoftwareInfo() points it at the
    // running program on each show.
    AppInfo = new TEPInfoExe(this);
    AppInfo->setObjectName(QStringLiteral("AppInfo"));

    pm_SpecialModes = new QMenu(this);
    pm_SpecialModes->setObjectName(QStringLiteral("pm_SpecialModes"));
    // A checkable action changes its own tick before triggered is emitted, so the click handlers
    // find the mark already flipped and have to set it right.
    auto item = [&](const char *name, const QString &caption) {
        QAction *a = pm_SpecialModes->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        return a;
    };
    mnuNormal1 = item("mnuNormal1", QStringLiteral("Normal"));
    pm_SpecialModes->addSeparator();
    mnuDL_FlashInstr1 = item("mnuDL_FlashInstr1", QStringLiteral("Download and Flash Instruments"));
    mnu_FlashCalInstr1 = item("mnu_FlashCalInstr1", QStringLiteral("Flash and Cal Instruments"));
    pm_SpecialModes->addSeparator();
    mnuInstrumentSerialNumberUpdate1 = item("mnuInstrumentSerialNumberUpdate1", QStringLiteral("Serial Number Update"));
    connect(mnuNormal1, &QAction::triggered, this, [this] { mnuNormal1Click(); });
    connect(mnuDL_FlashInstr1, &QAction::triggered, this, [this] { mnuDL_FlashInstr1Click(); });
    connect(mnu_FlashCalInstr1, &QAction::triggered, this, [this] { mnu_FlashCalInstr1Click(); });
    connect(mnuInstrumentSerialNumberUpdate1, &QAction::triggered, this,
            [this] { mnuInstrumentSerialNumberUpdate1Click(); });
    // The signal gives a position relative to the picture, while popup() wants screen coordinates.
    connect(imgSolvane, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pm_SpecialModes->popup(imgSolvane->mapToGlobal(at)); });

    AboutBox = this;
}

// Refilling on each show brings in options and a run mode that changed since the box was last
// open.
void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormCreate();
}

void TAboutBox::FormCreate()
{
    // Lives until the function returns, so the hourglass covers the three Load calls as well.
    const TWaitCursor hourglass;
    // The pixmap is asked for at twice the label's 140 by 140 and scaled down by the label, whose
    // setScaledContents is on.
    imgSolvane->setPixmap(ProductPicture(QSize(280, 280)));
    imgSolvane->show();
    setWindowTitle(QStringLiteral("About Solvane Vantrelix"));
    pge_AboutInfo->setCurrentIndex(0);
    pge_AboutInfo->setTabText(0, QStringLiteral("Solvane Vantrelix"));
    pge_AboutInfo->setTabText(2, QStringLiteral("Solvane Files"));
    // The address and the visible text are separate: the click opens Address, and setText() only
    // shows it.
    lblUpdateWebsite->Address = TfrmMain::DownloadAddress();
    lblUpdateWebsite->setText(lblUpdateWebsite->Address);
    lblCompWebsite->Address = QString::fromLatin1(kCompanyAddress);
    lblCompWebsite->setText(lblCompWebsite->Address);
    lblCorpWebsite->Address = QString::fromLatin1(kCorporateAddress);
    lblCorpWebsite->setText(lblCorpWebsite->Address);
    LoadSoftwareInfo();
    LoadSystemInfo();
    LoadFlashFileInfo();
}

void TAboutBox::LoadSoftwareInfo()
{
    AppInfo->ExeName = QApplication::applicationFilePath();
    AppInfo->ReadVersionInfo();
    // The version parts are joined with the decimal sign of the chosen format, so 3, 1 and 4 read
    // 3.1.4 with a point and 3,1,4 with a comma.
    const QString separator = CurrentOptions().FormatSettings.decimalPoint();
    QString product = QStringLiteral("Solvane Vantrelix");
    lblVersion->setText(AppInfo->MajorVersion() + separator + AppInfo->MinorVersion() + separator + AppInfo->Release());
    lblBuild->setText(QStringLiteral("Build(") + AppInfo->Build() + QLatin1Char(')'));
    const QLocale locale = CurrentOptions().FormatSettings;
    lblExeDateTime->setText(
        locale.toString(QFileInfo(QApplication::applicationFilePath()).lastModified(), QLocale::ShortFormat));
    lblCopyright->setText(QStringLiteral("Copyright (c) Velmarquis. All rights reserved."));
    lblComments->setText(QStringLiteral("Software for Solvane Vantrelix"));
    // Normal is ticked first, and the three modes that have a menu item move the tick below. SHOP
    // and QC have none, so they change the product name and leave Normal ticked.
    TickOnly(mnuNormal1);
    switch (CurrentSoftwareType()) {
    case ST_SHOP:
        product += QStringLiteral(" (SHOP)");
        break;
    case ST_DL_AND_FLASH_ONLY:
        product += QStringLiteral(" (DL and FLASH Only)");
        TickOnly(mnuDL_FlashInstr1);
        break;
    case ST_FLASH_AND_CAL_ONLY:
        product += QStringLiteral(" (FLASH and CAL Only)");
        TickOnly(mnu_FlashCalInstr1);
        break;
    case ST_SERIAL_NUMBER_UPDATE:
        product += QStringLiteral(" (Serial # Update)");
        TickOnly(mnuInstrumentSerialNumberUpdate1);
        break;
    case ST_QC:
        product += QStringLiteral(" (QC)");
        break;
    default:
        break;
    }
    lblProductName->setText(product);
}

void TAboutBox::LoadSystemInfo()
{
    memSysInfo->clear();
    const QString kernel = QSysInfo::kernelVersion();
    // Splits at points and hyphens and uses the first three parts: 6.8.0-45-generic becomes 6.8.0.
    // value() gives an empty string for a part that is absent, so a short version does not fail.
    const QStringList parts = kernel.split(QRegularExpression(QStringLiteral("[.-]")));
    const QString osVersion = QStringLiteral("%1.%2.%3").arg(parts.value(0), parts.value(1), parts.value(2));
    // A negative field width pads on the right: "OS" gets 26 blanks to fill 28 characters, and the
    // value follows after one more.
    memSysInfo->appendPlainText(QStringLiteral("%1 %2").arg(QStringLiteral("OS"), -28).arg(QSysInfo::prettyProductName()));
    memSysInfo->appendPlainText(QStringLiteral("%1 %2").arg(QStringLiteral("OS Version"), -23).arg(osVersion));
    memSysInfo->appendPlainText(QStringLiteral(" "));
    memSysInfo->appendPlainText(
        QStringLiteral("%1 %2").arg(QStringLiteral("Computer Name"), -18).arg(QSysInfo::machineHostName()));
    memSysInfo->appendPlainText(QStringLiteral("%1 %2").arg(QStringLiteral("User Name"), -22).arg(SystemUserName()));
}

// Shows the file names as they stand in the options, without looking whether the files exist.
void TAboutBox::LoadFlashFileInfo()
{
    for (int i = 0; i < 10; ++i) {
        const QString name = CurrentOptions().FlashFileNames[size_t(i)];
        // A name of blanks alone counts as not set, and the label is left as it is.
        if (name.trimmed().isEmpty())
            continue;
        FlashLabels[size_t(i)]->setText(FlashPrefix(i) + name);
        // The tooltip repeats the whole text, for a name too long for the dialog's width.
        FlashLabels[size_t(i)]->setToolTip(FlashPrefix(i) + name);
    }
}

void TAboutBox::OKButtonClick() { close(); }

// Makes the four items act as one choice, with the others unticked. setChecked() does not emit
// triggered, so no click handler runs again from here. It also restores the tick when the current
// item was clicked and thereby unticked itself.
void TAboutBox::TickOnly(QAction *Item)
{
    for (QAction *a : {mnuNormal1, mnuDL_FlashInstr1, mnu_FlashCalInstr1, mnuInstrumentSerialNumberUpdate1})
        a->setChecked(a == Item);
}

// Going back to Normal asks no question; it only informs, then stores the mode if GlobalVars
// exists.
void TAboutBox::mnuNormal1Click()
{
    Dialogs::information(QStringLiteral("Normal Mode Enabled"));
    if (GlobalVars)
        GlobalVars->Options.SoftwareType = ST_NORMAL;
    TickOnly(mnuNormal1);
}

// Shared path of the three special modes: ask, store the mode, move the tick. FlashOff tells
// whether the FlashSolvane option is switched off along with it. The mode is written to the
// options in memory, and nothing is saved here.
void TAboutBox::SetSpecialMode(QAction *Item, int16_t Mode, bool FlashOff, const QString &Question)
{
    const bool yes = Dialogs::ask(Question + QStringLiteral("\r\n") + QStringLiteral("\r\n") +
                                  QStringLiteral("Note: Restart the software to fully enable the special mode.  "
                                                 "Remember to return the Normal mode when finished"));
    if (!yes) {
        // The click ticked or unticked the item by itself; the marks stay as they were.
        Item->setChecked(!Item->isChecked());
        return;
    }
    // Without GlobalVars there is nowhere to store the mode, and just the tick moves.
    if (GlobalVars) {
        GlobalVars->Options.SoftwareType = Mode;
        // The option is kept as text, so it is set to the word False and not to a bool.
        if (FlashOff)
            GlobalVars->Options.FlashSolvane = QStringLiteral("False");
    }
    // Needed even though the click flipped the item: the item of the former mode is still ticked,
    // and a second click on the same item has just cleared its mark.
    TickOnly(Item);
}

void TAboutBox::mnuDL_FlashInstr1Click()
{
    SetSpecialMode(mnuDL_FlashInstr1, ST_DL_AND_FLASH_ONLY, true,
                   QStringLiteral("Are you sure enable the special mode to download session data and flash the "
                                  "instruments only?"));
}

void TAboutBox::mnu_FlashCalInstr1Click()
{
    SetSpecialMode(mnu_FlashCalInstr1, ST_FLASH_AND_CAL_ONLY, true,
                   QStringLiteral("Are you sure enable the special mode to flash and calibrate the instruments only?"));
}

void TAboutBox::mnuInstrumentSerialNumberUpdate1Click()
{
    // Passes false for FlashOff, unlike the other two modes, so the FlashSolvane option keeps its
    // value.
    SetSpecialMode(mnuInstrumentSerialNumberUpdate1, ST_SERIAL_NUMBER_UPDATE, false,
                   QStringLiteral("Are you sure enable the special mode to prompt for serial number of the "
                                  "instrument every time?"));
}

TAboutBox::~TAboutBox()
{
    // A newer box may have taken over the pointer, and deleting an older one must not clear it.
    if (AboutBox == this)
        AboutBox = nullptr;
}
