/*
 * Edits a dock's ethernet settings: physical address, IP address, subnet mask, gateway and DHCP.
 * Showing the dialog loads the edits from EditDock and takes a snapshot of them; OK compares
 * against that snapshot, checks the bytes, asks the user and then writes to the dock's settings,
 * while Cancel leaves those untouched. The DHCP box drives the address edits through its toggled
 * signal, so the order in which box and edits are set matters throughout. Each button stores a
 * number in EthernetSetupResult before closing, and closeEvent turns it into the code that
 * ShowModal returns.
 */
#include "EthernetSetup.h"

#include "Dialogs.h"
#include "DockConfigRules.h"
#include "Global.h"
#include "PlacedControl.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Rules = DockConfigRules;

// Set by each constructor to the newest dialog and cleared when that dialog is destroyed.
TfrmEthernetSetup *frmEthernetSetup = nullptr;

namespace {

QLabel *MakeLabel(QWidget *Parent, const char *Name, const QString &Text, int X, int Y)
{
    return Place(new QLabel(Text, Parent), Name, X, Y, 130, 18);
}

QLineEdit *MakeByteEdit(QWidget *Parent, const QString &Name, int X, int Y)
{
    auto *edit = Place(new QLineEdit(Parent), Name, X, Y, 36, 21);
    // Three characters are enough for a decimal byte up to 255 and for the two hexadecimal digits
    // shown for a DIGI dock.
    edit->setMaxLength(3);
    return edit;
}

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Text, const QRect &Geometry)
{
    return Place(new QPushButton(Text, Parent), Name, Geometry);
}

void SetLook(QWidget *Widget, const QColor &Base, const QColor &Text)
{
    // Base and Text are the background and text colours of an entry field, so this suits the edits
    // and the combo box, not labels.
    QPalette p = Widget->palette();
    p.setColor(QPalette::Base, Base);
    p.setColor(QPalette::Text, Text);
    Widget->setPalette(p);
}

const QColor kLightGrey(0xE3, 0xE3, 0xE3);

bool IsShop() { return CurrentSoftwareType() == ST_SHOP; }

} // namespace

QString ByteTextToHex(const QString &Text)
{
    // "10" becomes "0A" and "255" becomes "FF". Text that is no decimal number counts as 0 and
    // gives "00", and a number above 255 keeps its low eight bits.
    return QStringLiteral("%1").arg(Text.trimmed().toInt() & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

TfrmEthernetSetup::TfrmEthernetSetup(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEthernetSetup"));
    setWindowTitle(QStringLiteral("Ethernet Setup"));
    setFixedSize(400, 250);

    lbl_EthernetPhysicalAddress = MakeLabel(this, "lbl_EthernetPhysicalAddress", QStringLiteral("Physical Address"), 12, 14);
    lbl_EthernetIPAddress = MakeLabel(this, "lbl_EthernetIPAddress", QStringLiteral("IP Address"), 12, 44);
    lbl_EthernetSubnetMask = MakeLabel(this, "lbl_EthernetSubnetMask", QStringLiteral("Subnet Mask"), 12, 74);
    lbl_EthernetGatewayIPAddress =
        MakeLabel(this, "lbl_EthernetGatewayIPAddress", QStringLiteral("Gateway IP Address"), 12, 104);
    for (int i = 0; i < 6; ++i) {
        edt_PhyAddress[std::size_t(i)] = MakeByteEdit(this, QStringLiteral("edt_PhyAddress%1").arg(i), 140 + 40 * i, 12);
        // The physical address starts locked; FormShow opens its last three bytes in one case.
        edt_PhyAddress[std::size_t(i)]->setEnabled(false);
        edt_PhyAddress[std::size_t(i)]->setReadOnly(true);
    }
    // Made row by row, so that Tab (and ".") goes along an address before the next one.
    for (int i = 0; i < 4; ++i)
        edt_IPAddress[std::size_t(i)] = MakeByteEdit(this, QStringLiteral("edt_IPAddress%1").arg(i), 140 + 40 * i, 42);
    for (int i = 0; i < 4; ++i)
        edt_SubnetMask[std::size_t(i)] = MakeByteEdit(this, QStringLiteral("edt_SubnetMask%1").arg(i), 140 + 40 * i, 72);
    for (int i = 0; i < 4; ++i)
        edtGateIPAddress[std::size_t(i)] =
            MakeByteEdit(this, QStringLiteral("edtGateIPAddress%1").arg(i), 140 + 40 * i, 102);
    chkUseDHCP = new QCheckBox(QStringLiteral("Auto Detect (DHCP)"), this);
    chkUseDHCP->setObjectName(QStringLiteral("chkUseDHCP"));
    chkUseDHCP->setGeometry(12, 134, 160, 20);
    lblDHCPRequestDelay = MakeLabel(this, "lblDHCPRequestDelay", QStringLiteral("DHCP Request Delay"), 180, 136);
    cbo_DHCPDelay = new QComboBox(this);
    cbo_DHCPDelay->setObjectName(QStringLiteral("cbo_DHCPDelay"));
    cbo_DHCPDelay->setGeometry(312, 134, 60, 22);
    cbo_DHCPDelay->addItems(Rules::DhcpDelayItems());
    cbo_DHCPDelay->setToolTip(QStringLiteral("Delay in seconds before DHCP request is sent"));

    btnDynamicDefaults = MakeButton(this, "btnDynamicDefaults", QStringLiteral("Set Defaults..."), QRect(12, 170, 100, 25));
    btnStaticA = MakeButton(this, "btnStaticA", QStringLiteral("Static A"), QRect(118, 170, 70, 25));
    btnStaticB = MakeButton(this, "btnStaticB", QStringLiteral("Static B"), QRect(194, 170, 70, 25));
    // FormActivate decides at each showing whether the two preset buttons are seen.
    btnStaticA->hide();
    btnStaticB->hide();
    cmd_OK = MakeButton(this, "cmd_OK", QStringLiteral("&OK"), QRect(212, 212, 80, 25));
    cmd_Cancel = MakeButton(this, "cmd_Cancel", QStringLiteral("&Cancel"), QRect(300, 212, 80, 25));
    cmd_OK->setAutoDefault(false);
    // Cancel is the default button, so Enter pressed in an edit closes the dialog without saving.
    cmd_Cancel->setDefault(true);

    connect(cmd_OK, &QPushButton::clicked, this, [this] { cmd_OKClick(); });
    connect(cmd_Cancel, &QPushButton::clicked, this, [this] { cmd_CancelClick(); });
    connect(btnDynamicDefaults, &QPushButton::clicked, this, [this] { btnDynamicDefaultsClick(); });
    connect(btnStaticA, &QPushButton::clicked, this, [this] { btnStaticAClick(); });
    connect(btnStaticB, &QPushButton::clicked, this, [this] { btnStaticBClick(); });
    // Setting the box from the dock runs its handler as a click would.
    connect(chkUseDHCP, &QCheckBox::toggled, this, [this] { chkUseDHCPClick(); });
    // All 18 edits send their events through eventFilter, which checks them on leaving and handles
    // the period key.
    for (QLineEdit *edit : edt_PhyAddress)
        edit->installEventFilter(this);
    for (QLineEdit *edit : AddressEdits())
        edit->installEventFilter(this);
    frmEthernetSetup = this;
}

TfrmEthernetSetup::~TfrmEthernetSetup()
{
    if (frmEthernetSetup == this)
        frmEthernetSetup = nullptr;
}

TfrmEthernetSetup *TfrmEthernetSetup::Instance(QWidget *Owner)
{
    return frmEthernetSetup ? frmEthernetSetup : new TfrmEthernetSetup(Owner);
}

std::array<QLineEdit *, 12> TfrmEthernetSetup::AddressEdits() const
{
    // The order is fixed: 0 to 3 are the IP address, 4 to 7 the subnet mask, 8 to 11 the gateway.
    // SaveOriginalSettings and RestoreOriginalSettings rely on getting the same order.
    std::array<QLineEdit *, 12> edits{};
    for (std::size_t i = 0; i < 4; ++i) {
        edits[i] = edt_IPAddress[i];
        edits[4 + i] = edt_SubnetMask[i];
        edits[8 + i] = edtGateIPAddress[i];
    }
    return edits;
}

// The value returned is the one closeEvent passes to done(): mrYes, mrNo, mrAbort or mrCancel.
int TfrmEthernetSetup::ShowModal() { return exec(); }

// Without a dock the answer is false, so callers need no null check of their own.
bool TfrmEthernetSetup::IsDigi() const { return EditDock && EditDock->Dock_Comm_Mode() == TDockMode::DIGI; }

// ---- Moving values between the dock and the edits ----

void TfrmEthernetSetup::SetMACEditsFromMACDock()
{
    if (!EditDock)
        return;
    // Writes decimal text; FormActivate changes it to hexadecimal for a DIGI dock.
    for (std::size_t i = 0; i < 6; ++i)
        edt_PhyAddress[i]->setText(QString::number(EditDock->Settings.MACAddress[i]));
}

void TfrmEthernetSetup::SetMACDockFromMACEdits()
{
    if (!EditDock)
        return;
    // The result of AddressByte is dereferenced unchecked, so each text must have passed that test
    // before. cmd_OKClick does this and calls here for WIZNET docks only.
    for (std::size_t i = 0; i < 6; ++i)
        EditDock->Settings.MACAddress[i] = *Rules::AddressByte(edt_PhyAddress[i]->text());
}

void TfrmEthernetSetup::SetIPEditsFromIPDock()
{
    if (!EditDock)
        return;
    const TDockSettings &s = EditDock->Settings;
    for (std::size_t i = 0; i < 4; ++i) {
        edt_IPAddress[i]->setText(QString::number(s.IPAddress[i]));
        edt_SubnetMask[i]->setText(QString::number(s.SubnetMask[i]));
        edtGateIPAddress[i]->setText(QString::number(s.GatewayIP[i]));
    }
}

void TfrmEthernetSetup::SetIPDockFromIPEdits()
{
    if (!EditDock)
        return;
    TDockSettings &s = EditDock->Settings;
    // As with the physical address, all twelve texts must already have been checked. With DHCP on
    // they are blank, and cmd_OKClick does not call this method.
    for (std::size_t i = 0; i < 4; ++i) {
        s.IPAddress[i] = *Rules::AddressByte(edt_IPAddress[i]->text());
        s.SubnetMask[i] = *Rules::AddressByte(edt_SubnetMask[i]->text());
        s.GatewayIP[i] = *Rules::AddressByte(edtGateIPAddress[i]->text());
    }
}

void TfrmEthernetSetup::SetDHCPEditsFromDHCPDock()
{
    if (!EditDock)
        return;
    // If this changes the box, chkUseDHCPClick runs at once and clears or refills the address
    // edits. If the box already has this state, no signal comes and the edits stay as they are.
    chkUseDHCP->setChecked(EditDock->UseDHCP());
    // The dock stores a delay in seconds while the combo box works with item positions, so the
    // rules convert in both directions.
    cbo_DHCPDelay->setCurrentIndex(Rules::DhcpDelayItem(EditDock->Settings.DHCPDelay));
}

void TfrmEthernetSetup::SetDHCPDockFromDHCPEdits()
{
    if (!EditDock)
        return;
    EditDock->SetUseDHCP(chkUseDHCP->isChecked());
    EditDock->Settings.DHCPDelay = quint8(Rules::DhcpDelaySeconds(cbo_DHCPDelay->currentIndex()));
}

void TfrmEthernetSetup::SetIPEditsDisabled()
{
    // The edits are emptied as well as locked. A disabled edit is also skipped by the check on
    // leaving it.
    for (QLineEdit *edit : AddressEdits()) {
        edit->setEnabled(false);
        edit->clear();
        SetLook(edit, kLightGrey, Qt::black);
    }
}

void TfrmEthernetSetup::SetIPEditsEnabled()
{
    // The texts are not touched here; chkUseDHCPClick fills them from the dock before it calls
    // this.
    for (QLineEdit *edit : AddressEdits()) {
        edit->setEnabled(true);
        SetLook(edit, QApplication::palette().color(QPalette::Base), Qt::black);
    }
}

void TfrmEthernetSetup::SetComboLook(bool Enabled)
{
    cbo_DHCPDelay->setEnabled(Enabled);
    SetLook(cbo_DHCPDelay, Enabled ? QColor(Qt::white) : kLightGrey, Qt::black);
}

void TfrmEthernetSetup::SaveOriginalSettings()
{
    // The edits are loaded from the dock first, so what is saved is the dock's state and not what
    // an earlier showing left behind. The DHCP box comes last because its handler may clear the
    // addresses just filled in.
    SetMACEditsFromMACDock();
    SetIPEditsFromIPDock();
    SetDHCPEditsFromDHCPDock();
    SavedEthernetTexts.clear();
    for (QLineEdit *edit : edt_PhyAddress)
        SavedEthernetTexts << edit->text();
    for (QLineEdit *edit : AddressEdits())
        SavedEthernetTexts << edit->text();
    SavedEthernetTexts << QString::number(cbo_DHCPDelay->currentIndex())
                       << (chkUseDHCP->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
}

void TfrmEthernetSetup::RestoreOriginalSettings()
{
    // 6 physical address bytes, 12 address bytes, the delay position and the DHCP state make 20
    // texts. Before the first showing the list is empty and nothing is restored.
    if (SavedEthernetTexts.size() != 20)
        return;
    int k = 0;
    for (QLineEdit *edit : edt_PhyAddress)
        edit->setText(SavedEthernetTexts[k++]);
    for (QLineEdit *edit : AddressEdits())
        edit->setText(SavedEthernetTexts[k++]);
    cbo_DHCPDelay->setCurrentIndex(SavedEthernetTexts[k++].toInt());
    // Position 19, the last text. A change of the box runs its handler, which acts on the edits
    // and the combo box but not on the dock.
    chkUseDHCP->setChecked(SavedEthernetTexts[k] == QLatin1String("True"));
}

QString TfrmEthernetSetup::Snapshot() const
{
    // Joins the same 20 values that SaveOriginalSettings stores. FormActivate and cmd_OKClick take
    // one each to find out whether the user changed something.
    QString text;
    for (QLineEdit *edit : edt_PhyAddress)
        text += edit->text();
    for (QLineEdit *edit : AddressEdits())
        text += edit->text();
    text += QString::number(cbo_DHCPDelay->currentIndex());
    text += chkUseDHCP->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    return text;
}

// ---- Showing ----

void TfrmEthernetSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once per showing: a message box closing over the dialog activates it again and must not
    // refill the edits the user changed.
    if (!event->spontaneous()) {
        // FormShow must come first: it sets the DHCP box, and FormActivate decides by that box
        // whether the address edits are filled or blank.
        FormShow();
        FormActivate();
    }
}

void TfrmEthernetSetup::FormShow()
{
    // 4 means that no button has decided yet. Closing by the title bar leaves it so and returns
    // mrCancel.
    EthernetSetupResult = 4;
    SaveOriginalSettings();
    // In this case the last three bytes of the physical address can be edited, while the first
    // three stay locked and are greyed.
    if (IsShop() && DockFirmwareVersion < 7) {
        for (std::size_t i = 0; i < 3; ++i)
            SetLook(edt_PhyAddress[i], kLightGrey, Qt::gray);
        for (std::size_t i = 3; i < 6; ++i) {
            edt_PhyAddress[i]->setEnabled(true);
            edt_PhyAddress[i]->setReadOnly(false);
        }
    }
    if (DockFirmwareVersion < 7) {
        lblDHCPRequestDelay->show();
        lblDHCPRequestDelay->setEnabled(true);
        cbo_DHCPDelay->show();
        // Set directly because the box's handler does not run when its state did not change.
        SetComboLook(chkUseDHCP->isChecked());
    }
    // Has to follow the two branches above, since it takes back what they may have opened: the
    // physical address is made read-only again and the delay is hidden.
    if (IsDigi()) {
        cmd_OK->setFocus();
        for (QLineEdit *edit : edt_PhyAddress) {
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::NoFocus);
            SetLook(edit, kLightGrey, Qt::gray);
        }
        lblDHCPRequestDelay->hide();
        lblDHCPRequestDelay->setEnabled(false);
        cbo_DHCPDelay->hide();
        cbo_DHCPDelay->setEnabled(false);
    }
}

void TfrmEthernetSetup::FormActivate()
{
    // After the message the dialog still opens; the code below checks EditDock before each use.
    if (!EditDock)
        Dialogs::information(QStringLiteral("Could not read Ethernet Address Setup"));
    setWindowTitle(QStringLiteral("Ethernet Setup Form"));
    const bool wide = EnhancedDebuggingFlag || IsShop();
    if (wide && EditDock) {
        QString mode;
        TVantrelixDock::DisplayDockCommMode(EditDock->Dock_Comm_Mode(), mode);
        setWindowTitle(QStringLiteral("Ethernet Setup for ") + mode);
    }
    btnStaticA->setVisible(wide);
    btnStaticB->setVisible(wide);
    if (EditDock) {
        // The conversion below expects decimal text, so the bytes are loaded afresh first.
        // Converting twice would spoil them: 10 gives "0A", which is no decimal number and would
        // then give "00".
        SetMACEditsFromMACDock();
        if (IsDigi())
            for (QLineEdit *edit : edt_PhyAddress)
                edit->setText(ByteTextToHex(edit->text()));
        // Needed when the dialog is shown again with the box already checked: no toggled signal
        // came, and SaveOriginalSettings has just filled the addresses in.
        if (chkUseDHCP->isChecked()) {
            for (QLineEdit *edit : AddressEdits())
                edit->clear();
        } else {
            SetIPEditsFromIPDock();
        }
    }
    // Taken after the last automatic change to the edits, so that the hexadecimal conversion or
    // the clearing does not count as a change by the user.
    SettingsAtShow = Snapshot();
    SettingsAtOK.clear();
}

// ---- Buttons ----

void TfrmEthernetSetup::cmd_OKClick()
{
    SettingsAtOK = Snapshot();
    // With nothing changed, the dialog closes with mrNo and neither checks nor asks.
    if (SettingsAtOK == SettingsAtShow) {
        EthernetSetupResult = 2;
        close();
        return;
    }
    // The physical address is written to a WIZNET dock only. For other docks its edits are left
    // out of the check as well, which matters for the hexadecimal text of a DIGI dock.
    const bool writeMac = EditDock && EditDock->Dock_Comm_Mode() == TDockMode::WIZNET;
    // With DHCP on, the address edits are blank and would fail the check; the dock then keeps the
    // addresses it has.
    const bool writeAddresses = !chkUseDHCP->isChecked();
    // Every byte that is to be written is checked first: a bad one writes nothing and keeps the dialog open.
    std::vector<QLineEdit *> written;
    if (writeMac)
        written.insert(written.end(), edt_PhyAddress.begin(), edt_PhyAddress.end());
    if (writeAddresses) {
        const auto addresses = AddressEdits();
        written.insert(written.end(), addresses.begin(), addresses.end());
    }
    for (QLineEdit *edit : written) {
        if (!Rules::AddressByte(edit->text())) {
            Dialogs::information(QStringLiteral("One of the values is not numeric or is greater than 255"));
            edit->setFocus();
            return;
        }
    }
    const bool yes = Dialogs::ask(
        QStringLiteral("WARNING: Changing the Ethernet Setup could cause problems with computer network especially if "
                       "IP Addresses are duplicated!\r\nChanges in Ethernet Setup will not take effect unless the "
                       "configuration is uploaded and dock power is disconnected.") +
        QStringLiteral("\r\n\r\n") + QStringLiteral("Are you sure you want to save the changes?"));
    // The refused values remain in the edits but not in the dock, and the next showing loads the
    // dock's values over them.
    if (!yes) {
        EthernetSetupResult = 2;
        close();
        return;
    }
    if (EditDock) {
        if (writeMac)
            SetMACDockFromMACEdits();
        if (writeAddresses)
            SetIPDockFromIPEdits();
        // Written in every confirmed case, because the box and the delay have no text that could
        // be invalid.
        SetDHCPDockFromDHCPEdits();
    }
    // The result must be set before close(), since closeEvent reads it during that call.
    EthernetSetupResult = 1;
    close();
}

void TfrmEthernetSetup::cmd_CancelClick()
{
    // This resets the edits alone. The dock needs no undoing, as its settings are written only
    // after a confirmed OK.
    RestoreOriginalSettings();
    EthernetSetupResult = 3;
    close();
}

int TfrmEthernetSetup::FormCloseQuery() const
{
    switch (EthernetSetupResult) {
    case 1: return mrYes;
    case 2: return mrNo;
    case 3: return mrAbort;
    // Covers 4, the value FormShow sets, so a dialog closed without a button counts as cancelled.
    default: return mrCancel;
    }
}

void TfrmEthernetSetup::closeEvent(QCloseEvent *event)
{
    event->accept();
    // done() ends the modal loop and makes this code the return value of exec().
    done(FormCloseQuery());
}

// QDialog calls reject() on Escape. Going through close() gives that key the same result code as
// the title bar's close button.
void TfrmEthernetSetup::reject() { close(); }

void TfrmEthernetSetup::btnDynamicDefaultsClick()
{
    // The same condition under which FormShow opens part of the physical address for editing.
    if (IsShop() && DockFirmwareVersion < 7) {
        const int mac[6] = {0, 20, 7, 0, 0, 0};
        for (std::size_t i = 0; i < 6; ++i)
            edt_PhyAddress[i]->setText(QString::number(mac[i]));
    }
    // Switching the box on clears the address edits and enables the delay combo box through
    // chkUseDHCPClick.
    chkUseDHCP->setChecked(true);
    // 12 is a position in the combo box's list; DhcpDelaySeconds turns it into seconds when the
    // settings are saved.
    cbo_DHCPDelay->setCurrentIndex(12);
}

void TfrmEthernetSetup::StaticPreset(int LastIpByte)
{
    // This has to come before the preset values: when the box changes, its handler fills the
    // address edits from the dock and would overwrite them.
    chkUseDHCP->setChecked(false);
    // Limited to WIZNET docks, the ones whose physical address OK writes.
    if (IsShop() && EditDock && EditDock->Dock_Comm_Mode() == TDockMode::WIZNET) {
        const int mac[6] = {0, 20, 7, 0, 0, 1};
        for (std::size_t i = 0; i < 6; ++i)
            edt_PhyAddress[i]->setText(QString::number(mac[i]));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // The presets share their first three bytes and differ in the last, which the caller
        // passes in.
        edt_IPAddress[i]->setText(QString::number(i == 3 ? LastIpByte : StaticIP[i]));
        edt_SubnetMask[i]->setText(QString::number(StaticSubnet[i]));
        edtGateIPAddress[i]->setText(QString::number(StaticGateway[i]));
    }
    Dialogs::information(
        QStringLiteral("This assigns some common default address for testing the Ethernet connection.  These address "
                       "should be changed to function within your network.") +
        QStringLiteral("\r\n\r\n") +
        QStringLiteral("Unique addresses must be assign to each Solvane Vantrelix Dock  or communications problems "
                       "will result.  Please consult your IT Professional for guidance."));
}

void TfrmEthernetSetup::btnStaticAClick() { StaticPreset(StaticIP[3]); }

void TfrmEthernetSetup::btnStaticBClick() { StaticPreset(StaticBLastByte); }

void TfrmEthernetSetup::chkUseDHCPClick()
{
    if (chkUseDHCP->isChecked()) {
        SetIPEditsDisabled();
        SetComboLook(true);
    } else {
        // Refills the edits that were blanked while DHCP was on. Addresses typed before the box
        // was checked are not brought back, and without a dock the edits stay empty.
        SetIPEditsFromIPDock();
        SetIPEditsEnabled();
        SetComboLook(false);
    }
}

// ---- Leaving an edit ----

bool TfrmEthernetSetup::ValidateEthernetAddress(QLineEdit *Edit)
{
    // A DIGI dock's MAC edits hold hexadecimal text, which is not theirs to check.
    const bool mac = std::find(edt_PhyAddress.begin(), edt_PhyAddress.end(), Edit) != edt_PhyAddress.end();
    // While the message below is open, focus moves again and can bring further calls; these are
    // let through so that a second message does not appear.
    if ((mac && IsDigi()) || m_validating)
        return true;
    if (Rules::AddressByte(Edit->text()))
        return true;
    m_validating = true;
    QApplication::beep();
    Dialogs::information(QStringLiteral("The address is invalid!  The valid range is 0 to 255"));
    // Brings the user back to the bad value, still under the guard because this moves the focus
    // once more.
    Edit->setFocus();
    m_validating = false;
    return false;
}

bool TfrmEthernetSetup::eventFilter(QObject *Watched, QEvent *Event)
{
    auto *edit = qobject_cast<QLineEdit *>(Watched);
    if (!edit)
        return QDialog::eventFilter(Watched, Event);
    if (Event->type() == QEvent::FocusOut) {
        // The result of the check is not used to stop the event: the edit still gets its FocusOut
        // through the base class at the end.
        const auto reason = static_cast<QFocusEvent *>(Event)->reason();
        // Focus that goes to a message box or another window is not the user leaving the edit.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && edit->isEnabled())
            ValidateEthernetAddress(edit);
    } else if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->text() == QLatin1String(".")) {
        const bool firstThree = std::find(edt_IPAddress.begin(), edt_IPAddress.end() - 1, edit) != edt_IPAddress.end() - 1 ||
                                std::find(edt_SubnetMask.begin(), edt_SubnetMask.end() - 1, edit) != edt_SubnetMask.end() - 1 ||
                                std::find(edtGateIPAddress.begin(), edtGateIPAddress.end() - 1, edit) !=
                                    edtGateIPAddress.end() - 1;
        if (firstThree) {
            // The period moves on as a Tab would.
            focusNextChild();
            // Reports the key as handled, so the period is not entered as text.
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}
