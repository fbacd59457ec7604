/*
 * Lets the user edit the settings of one network dock and, for a Digi dock, ask the dock itself
 * for its serial. The "Enhanced" box decides the type: ticked means "Digi" and shows Verify,
 * unticked means "Wiznet" and hides it. Keys pass through filters while the user types, and Save
 * puts the address into its normal form before the dialog closes. The dialog stores no row: its
 * result code tells how it ended, and the values stay in the controls.
 */
#include "frmNetworkDockEdit.h"

#include "Dialogs.h"
#include "Global.h"
#include "KeyFilterValidator.h"
#include "NetworkDockRowRules.h"
#include "PlacedControl.h"
#include "VerifyDock.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QShowEvent>

// Points to the dialog built last. The destructor clears it just when it still points to the
// dialog being destroyed, so an older one going away does not disturb a newer one.
TNetworkDockEditForm *NetworkDockEditForm = nullptr;

namespace {

// A control the user reads but never changes: disabled, 3D-light background, black text.
void ShowAsReadOnly(QWidget *control)
{
    control->setEnabled(false);
    QPalette palette = control->palette();
    const QColor light = QApplication::palette().color(QPalette::Midlight);
    // Qt draws a disabled control with the Disabled colors, so setting the active ones alone would
    // leave the text gray.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, light);
        palette.setColor(group, QPalette::Button, light);
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::ButtonText, Qt::black);
        palette.setColor(group, QPalette::WindowText, Qt::black);
    }
    control->setPalette(palette);
}

// A list that does not exist counts as empty.
bool InList(const QStringList *list, const QString &entry)
{
    return list && list->contains(entry);
}

} // namespace

TNetworkDockEditForm::TNetworkDockEditForm(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NetworkDockEditForm"));
    setWindowTitle(QStringLiteral("Network Dock Edit Form"));
    setFixedSize(494, 263);

    chkActive = Place(new QCheckBox(QStringLiteral("Dock is Active"), this), "chkActive", 24, 16, 200, 22);
    lblIPAddress = Place(new QLabel(QStringLiteral("IP Address"), this), "lblIPAddress", 24, 52, 110, 22);
    edtIPAddress = Place(new QLineEdit(QStringLiteral("10.0.0.1"), this), "edtIPAddress", 140, 50, 150, 24);
    lblDockMode = Place(new QLabel(QStringLiteral("Dock Mode"), this), "lblDockMode", 24, 86, 110, 22);
    cboMode = Place(new QComboBox(this), "cboMode", 140, 84, 150, 24);
    cboMode->addItems(NetworkDockRowRules::DockModes());
    lblDockSerial = Place(new QLabel(QStringLiteral("Dock Serial"), this), "lblDockSerial", 24, 120, 110, 22);
    edtSerial = Place(new QLineEdit(QStringLiteral("12345"), this), "edtSerial", 140, 118, 150, 24);
    // Typing stops at five characters; a longer serial set by the list or the probe stays whole.
    edtSerial->installEventFilter(this);
    Label1 = Place(new QLabel(QStringLiteral("Dock Alias"), this), "Label1", 24, 154, 110, 22);
    edtAlias = Place(new QLineEdit(QStringLiteral("Dock12345"), this), "edtAlias", 140, 152, 150, 24);
    chkEnhancedDock = Place(new QCheckBox(QStringLiteral("Enhanced Communication Style Dock"), this),
                            "chkEnhancedDock", 24, 188, 300, 22);

    lblDockType = Place(new QLabel(QStringLiteral("Dock Type"), this), "lblDockType", 320, 30, 150, 20);
    cboType = Place(new QComboBox(this), "cboType", 320, 50, 150, 24);
    cboType->addItems(NetworkDockRowRules::DockTypes());
    lblDockModel = Place(new QLabel(QStringLiteral("Dock Model"), this), "lblDockModel", 320, 98, 150, 20);
    cboModel = Place(new QComboBox(this), "cboModel", 320, 118, 150, 24);
    cboModel->addItems({QStringLiteral("Solv"), QStringLiteral("Tesra"), QStringLiteral("Qel6")});
    // Hidden until FormShow has looked at the software type. The casts give the list one element
    // type; without them the loop would not compile.
    for (QWidget *shopOnly : {static_cast<QWidget *>(lblDockType), static_cast<QWidget *>(cboType),
                              static_cast<QWidget *>(lblDockModel), static_cast<QWidget *>(cboModel)})
        shopOnly->setVisible(false);

    btnVerify = Place(new QPushButton(QStringLiteral("Verify"), this), "btnVerify", 24, 222, 90, 28);
    btnVerify->setVisible(false);
    btnCancel = Place(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel", 284, 222, 90, 28);
    btnSave = Place(new QPushButton(QStringLiteral("&Save"), this), "btnSave", 384, 222, 90, 28);
    btnSave->setDefault(true);

    edtIPAddress->setValidator(new TKeyFilterValidator(edtIPAddress, [this](QChar &k) { edtIPAddressKeyPress(k); }));
    edtSerial->setValidator(new TKeyFilterValidator(edtSerial, [this](QChar &k) { edtSerialKeyPress(k); }));
    // toggled, not clicked: the list sets the box before it shows the dialog, and the type follows.
    connect(chkEnhancedDock, &QCheckBox::toggled, this, [this] { chkEnhancedDockClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnVerify, &QPushButton::clicked, this, [this] { btnVerifyClick(); });
    // A new box is unticked and sends no toggled signal, so the type has to be set by a direct
    // call.
    chkEnhancedDockClick(); // the type starts as the box does
    NetworkDockEditForm = this;
}

TNetworkDockEditForm::~TNetworkDockEditForm()
{
    // The edits may still judge text while the base dialog goes; their filters call into this one.
    edtIPAddress->setValidator(nullptr);
    edtSerial->setValidator(nullptr);
    if (NetworkDockEditForm == this)
        NetworkDockEditForm = nullptr;
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored; FormShow runs just when the program shows the dialog.
void TNetworkDockEditForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Esc and the window's close button arrive here and give mrCancel, while the Cancel button gives
// mrAbort, so the opener can tell them apart.
void TNetworkDockEditForm::reject() { done(mrCancel); }

// Selected characters do not count, as the typed one replaces them: "12345" with two selected
// counts as 3 and takes the key. Control characters such as Backspace (8) and Delete (127) pass,
// so a full box can still be edited. Returning true swallows the key before the edit sees it.
bool TNetworkDockEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSerial && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        const bool printable = !typed.isEmpty() && typed.at(0).unicode() >= 32 && typed.at(0).unicode() != 127;
        if (printable && edtSerial->text().size() - edtSerial->selectedText().size() >= MaxTypedSerial) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TNetworkDockEditForm::LocalDebugString(const QString &Text) { Q_UNUSED(Text); }

// Runs each time the program shows the dialog. Type and model appear for the shop software alone,
// and even there they are disabled: the type follows the "Enhanced" box and the model follows
// Verify or the code that opens the dialog.
void TNetworkDockEditForm::FormShow()
{
    const bool shop = CurrentSoftwareType() == ST_SHOP;
    lblDockType->setVisible(shop);
    cboType->setVisible(shop);
    lblDockModel->setVisible(shop);
    cboModel->setVisible(shop);
    edtAlias->setReadOnly(true);
    ShowAsReadOnly(edtAlias);
    btnVerify->setVisible(chkEnhancedDock->isChecked());
    ShowAsReadOnly(cboType);
    ShowAsReadOnly(cboModel);
}

void TNetworkDockEditForm::chkEnhancedDockClick()
{
    const bool enhanced = chkEnhancedDock->isChecked();
    // The type is found by its text, so these words must match the entries from DockTypes;
    // findText gives -1 for a missing one, which leaves the box with no selection.
    cboType->setCurrentIndex(cboType->findText(enhanced ? QStringLiteral("Digi") : QStringLiteral("Wiznet")));
    btnVerify->setVisible(enhanced);
}

// Key is passed by reference, and setting it to the null character is how the handler refuses it.
// Backspace (8) is let through.
void TNetworkDockEditForm::edtIPAddressKeyPress(QChar &Key)
{
    if (!NetworkDockRowRules::IsAddressCharacter(Key) && Key.unicode() != 8) {
        Key = QChar();
        QApplication::beep();
    }
}

void TNetworkDockEditForm::edtSerialKeyPress(QChar &Key)
{
    if (!NetworkDockRowRules::IsSerialCharacter(Key) && Key.unicode() != 8) {
        Key = QChar();
        QApplication::beep();
    }
}

QString TNetworkDockEditForm::NormalizedIPAddress(const QString &Text)
{
    return NetworkDockRowRules::NormalizedAddress(Text);
}

bool TNetworkDockEditForm::ValidateIPAdress()
{
    // The box itself is rewritten, so whoever reads it after Save gets the normalized address.
    edtIPAddress->setText(NormalizedIPAddress(edtIPAddress->text()));
    return true;
}

void TNetworkDockEditForm::btnSaveClick()
{
    if (ValidateIPAdress())
        done(mrOk);
}

void TNetworkDockEditForm::btnCancelClick() { done(mrAbort); }

void TNetworkDockEditForm::EnableButtons(bool Enabled)
{
    btnCancel->setEnabled(Enabled);
    btnVerify->setEnabled(Enabled);
    btnSave->setEnabled(Enabled);
}

// Verify checks the address and type before it contacts the dock. The three buttons stay disabled
// throughout, and every branch runs on to the last line that enables them; a new branch that
// returned early would leave them disabled.
void TNetworkDockEditForm::btnVerifyClick()
{
    EnableButtons(false);
    const QString ip = edtIPAddress->text().trimmed();
    // A dock in the live or listening list is already connected, so it is not probed. The trimmed
    // text must equal the list entry exactly.
    if (InList(LiveDocks, ip) || InList(ListenDocks, ip)) {
        Dialogs::information(QStringLiteral("You Can not Verify a Connected Dock"));
    } else if (cboType->currentText() != QLatin1String("Digi")) {
        Dialogs::information(QStringLiteral("Dock Does Not Support The Identify Command"));
    } else {
        ValidateSolvDigiAndGetSerial(ip);
        switch (ProbeResult()) {
        case PROBE_SINGLE_GAS_DOCK:
            // A blank serial does not overwrite what the user typed. setText does not pass through
            // the key filter, so a probed serial longer than five characters is kept whole.
            if (!ProbeSerial().trimmed().isEmpty())
                edtSerial->setText(ProbeSerial().trimmed());
            Dialogs::information(QStringLiteral("Okay (Updated Serial Number)"));
            break;
        case PROBE_NAK:
            Dialogs::information(QStringLiteral("Dock Does Not Support The Identify Command"));
            break;
        case PROBE_OTHER_DOCK:
            Dialogs::information(QStringLiteral("DIGI Device not a Solv"));
            // Index 1 is "Tesra" in the list the constructor fills; changing the order there
            // changes what is selected here.
            cboModel->setCurrentIndex(1);
            break;
        case PROBE_NO_ANSWER:
            Dialogs::information(QStringLiteral("Unknown Response"));
            break;
        }
    }
    EnableButtons(true);
}
