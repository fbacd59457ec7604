// The network dock edit dialog: its controls, key filters, the address rules of Save, and which
// controls each run mode and dock type shows.
#include "Dialogs.h"
#include "Global.h"
#include "TestSupport.h"
#include "frmNetworkDockEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Types each character as a key press, letters of other scripts too.
void TypeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        // An Arabic digit has no Latin-1 form and toLatin1 would turn it into 0, so such a
        // character is sent as the text of a key event with no known key.
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The form is a member, so it is built before SetUp sets GlobalVars and destroyed after TearDown
// clears it: its constructor and destructor run without the globals, and whatever depends on them
// has to be read when the form is shown or used.
class NetworkDockEdit : public ::testing::Test {
protected:
    void SetUp() override { GlobalVars = &vars; }
    void TearDown() override { GlobalVars = nullptr; }

    // Shows the dialog modally and lets Act work in it; returns the modal result.
    int ShowModal(const std::function<void()> &act)
    {
        // The timer fires once exec has started its event loop, so act finds the dialog open. If
        // act leaves it open, done(-1) ends it; otherwise exec would never return. A result of -1
        // thus means that nothing in act closed the dialog.
        QTimer::singleShot(0, &form, [this, act] {
            act();
            if (form.isVisible())
                form.done(-1);
        });
        return form.exec();
    }

    TGlobalVars vars;
    ScriptedDialogs dialogs;
    TNetworkDockEditForm form;
};

TEST_F(NetworkDockEdit, ControlsAndDefaults)
{
    // Building the form also sets the global pointer through which other code reaches it.
    EXPECT_EQ(NetworkDockEditForm, &form);
    EXPECT_EQ(form.windowTitle(), "Network Dock Edit Form");
    EXPECT_EQ(form.size(), QSize(494, 263));
    const std::vector<std::pair<const char *, QString>> captions{
        {"chkActive", "Dock is Active"},        {"lblIPAddress", "IP Address"},   {"lblDockMode", "Dock Mode"},
        {"lblDockSerial", "Dock Serial"},       {"Label1", "Dock Alias"},         {"lblDockType", "Dock Type"},
        {"lblDockModel", "Dock Model"},         {"btnCancel", "&Cancel"},         {"btnVerify", "Verify"},
        {"btnSave", "&Save"},                   {"chkEnhancedDock", "Enhanced Communication Style Dock"}};
    for (const auto &[name, caption] : captions) {
        QWidget *w = form.findChild<QWidget *>(name);
        ASSERT_NE(w, nullptr) << name;
        // Check boxes and push buttons share QAbstractButton; a name in the table that is not one
        // of these has to be a QLabel.
        const QString text = qobject_cast<QAbstractButton *>(w) ? qobject_cast<QAbstractButton *>(w)->text()
                                                                : qobject_cast<QLabel *>(w)->text();
        EXPECT_EQ(text, caption) << name;
    }
    EXPECT_EQ(form.edtIPAddress->text(), "10.0.0.1");
    EXPECT_EQ(form.edtSerial->text(), "12345");
    EXPECT_EQ(form.edtAlias->text(), "Dock12345");
    EXPECT_EQ(form.cboModel->currentText(), "Solv");
    const std::vector<std::pair<QComboBox *, QStringList>> lists{
        {form.cboMode, {"Live", "Listening"}}, {form.cboType, {"Digi", "Wiznet"}}, {form.cboModel, {"Solv", "Tesra", "Qel6"}}};
    for (const auto &[box, items] : lists) {
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        EXPECT_EQ(shown, items) << box->objectName().toStdString();
        EXPECT_FALSE(box->isEditable());
    }
}

TEST_F(NetworkDockEdit, SaveNormalizesTheAddressAndClosesWithOk)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"10.1", "10.0.0.1"},       {"300.1.2.3", "255.1.2.3"}, {"1.2.3.4.5", "1.2.3.0"}, {"", "0.0.0.0"},
        {"192.168.1.20", "192.168.1.20"}, {"10", "0.0.0.10"},     {"...", "0.0.0.0"},    {"1..2", "1.0.0.2"},
        {"007.08.9.256", "7.8.9.255"}, {"99999999999.1.1.1", "0.1.1.1"}};
    for (const auto &[typed, saved] : cases) {
        // The name typed is captured by a copy of its own, because C++17 does not let a lambda
        // capture a structured binding directly.
        const int result = ShowModal([&, typed = typed] {
            // The form is reused, so the field still holds the address saved by the previous case.
            form.edtIPAddress->clear();
            QTest::keyClicks(form.edtIPAddress, typed);
            QTest::mouseClick(form.btnSave, Qt::LeftButton);
        });
        EXPECT_EQ(result, mrOk) << typed.toStdString();
        EXPECT_EQ(form.edtIPAddress->text(), saved) << typed.toStdString();
    }
}

// The Cancel button reports mrAbort, while Escape and closing the window report mrCancel, so a
// caller that tests for one of them alone misses the other way out.
TEST_F(NetworkDockEdit, CancelAbortsAndClosingCancels)
{
    form.edtIPAddress->setText("10.1");
    EXPECT_EQ(ShowModal([&] { QTest::mouseClick(form.btnCancel, Qt::LeftButton); }), mrAbort);
    EXPECT_EQ(form.edtIPAddress->text(), "10.1") << "only Save touches the address";
    EXPECT_EQ(ShowModal([&] { QTest::keyClick(&form, Qt::Key_Escape); }), mrCancel);
    EXPECT_EQ(ShowModal([&] { form.close(); }), mrCancel);
}

// A filter drops the characters that do not belong and keeps the rest, so a paste with one bad
// character is thinned out, not refused. The address field keeps digits and dots: "1-2 3,4" leaves
// 1234. The serial field drops the dot as well, and takes ASCII digits only, so a general test for
// digits would let too much through.
TEST_F(NetworkDockEdit, KeyFiltersHoldForTypedAndPastedText)
{
    struct Case {
        QLineEdit *edit;
        const char *typed;
        const char *kept;
    };
    const std::vector<Case> cases{
        {form.edtIPAddress, "1a0.b0.0.1x", "10.0.0.1"},
        {form.edtIPAddress, "1-2 3,4", "1234"},
        {form.edtSerial, "1a2.3", "123"},
        {form.edtSerial, "١٢3", "3"}, // digits of other scripts are not serial digits
    };
    for (const Case &c : cases) {
        c.edit->clear();
        TypeText(c.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.kept)) << "typed " << c.typed;
        c.edit->clear();
        // A paste arrives as one string and not key by key, so it needs a check of its own.
        QApplication::clipboard()->setText(QString::fromUtf8(c.typed));
        c.edit->paste();
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.kept)) << "pasted " << c.typed;
    }
    // Backspace still edits.
    form.edtSerial->setText("123");
    form.edtSerial->end(false);
    QTest::keyClick(form.edtSerial, Qt::Key_Backspace);
    EXPECT_EQ(form.edtSerial->text(), "12");
}

// The limit of five belongs to typing. A maxLength of 5 on the field would also cut what setText
// puts there, and a longer serial from the list or the dock would be lost.
TEST_F(NetworkDockEdit, SerialTypingStopsAtFiveButASetSerialStaysWhole)
{
    form.edtSerial->clear();
    QTest::keyClicks(form.edtSerial, "1234567");
    EXPECT_EQ(form.edtSerial->text(), "12345");
    // A selected character may be typed over.
    form.edtSerial->setSelection(4, 1);
    // The field is full, but the typed 9 replaces the selected 5 and the length stays at five, so
    // the limit must take the selection into account.
    QTest::keyClicks(form.edtSerial, "9");
    EXPECT_EQ(form.edtSerial->text(), "12349");
    // The list fills the field from its row, the probe from the dock: neither is cut.
    form.edtSerial->setText("1234567");
    EXPECT_EQ(form.edtSerial->text(), "1234567");
}

TEST_F(NetworkDockEdit, TypeAndVerifyFollowTheEnhancedBox)
{
    // The box is changed while the dialog is hidden, so this covers the state that show sets up;
    // the clicks further down cover changes in an open dialog.
    for (bool enhanced : {true, false, true}) {
        form.chkEnhancedDock->setChecked(enhanced);
        form.show();
        EXPECT_EQ(form.cboType->currentText(), enhanced ? "Digi" : "Wiznet");
        EXPECT_EQ(form.btnVerify->isVisible(), enhanced);
        form.hide();
    }
    form.show();
    // The first loop left the box checked, so the first click clears it.
    for (bool enhanced : {false, true}) {
        // The click goes near the left edge, onto the box itself; the middle of a wide check box
        // can lie outside the part that reacts.
        QTest::mouseClick(form.chkEnhancedDock, Qt::LeftButton, {}, QPoint(5, form.chkEnhancedDock->height() / 2));
        EXPECT_EQ(form.chkEnhancedDock->isChecked(), enhanced);
        EXPECT_EQ(form.cboType->currentText(), enhanced ? "Digi" : "Wiznet");
        EXPECT_EQ(form.btnVerify->isVisible(), enhanced);
    }
    form.hide();
}

TEST_F(NetworkDockEdit, TypeAndModelShowOnlyInTheShopMode)
{
    // The shop mode comes first and again last, to show that controls hidden for another mode come
    // back on the same form.
    for (int16_t mode : {ST_SHOP, ST_NORMAL, ST_QC, ST_SHOP}) {
        vars.Options.SoftwareType = mode;
        form.show();
        for (QWidget *w : {static_cast<QWidget *>(form.lblDockType), static_cast<QWidget *>(form.cboType),
                           static_cast<QWidget *>(form.lblDockModel), static_cast<QWidget *>(form.cboModel)})
            EXPECT_EQ(w->isVisible(), mode == ST_SHOP) << w->objectName().toStdString() << " mode " << mode;
        // These stay disabled in the shop mode too: it shows the type and model but does not let
        // them be edited here. The type is changed through the enhanced box.
        EXPECT_FALSE(form.cboType->isEnabled());
        EXPECT_FALSE(form.cboModel->isEnabled());
        EXPECT_FALSE(form.edtAlias->isEnabled());
        EXPECT_TRUE(form.edtAlias->isReadOnly());
        // A disabled field would normally be drawn in grey; the alias is kept black to stay
        // readable.
        EXPECT_EQ(form.edtAlias->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::black));
        form.hide();
    }
}

TEST_F(NetworkDockEdit, VerifyRefusesAWiznetDock)
{
    form.chkEnhancedDock->setChecked(false);
    form.edtIPAddress->setText("127.0.0.1");
    // The handler is called directly because the button is hidden while the enhanced box is clear,
    // so a click could not reach it.
    form.btnVerifyClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"Dock Does Not Support The Identify Command"});
    // The early refusal must leave the buttons usable, just as a finished check would.
    for (QPushButton *b : {form.btnCancel, form.btnVerify, form.btnSave})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

// With VANTRELIX_SCREENSHOT_DIR set the dialog is saved there as network-dock-edit.png (the picture in
// docs is made this way under Xvfb).
TEST_F(NetworkDockEdit, AsTheListShowsItForADigiDockInTheShopMode)
{
    // The mode is set before the dialog is shown, since that is when the visible controls are
    // chosen.
    vars.Options.SoftwareType = ST_SHOP;
    form.chkActive->setChecked(true);
    form.edtIPAddress->setText("10.0.0.21");
    form.chkEnhancedDock->setChecked(true);
    form.cboMode->setCurrentIndex(0);
    form.edtSerial->setText("00000");
    form.edtAlias->setText(" ");
    form.show();
    ASSERT_TRUE(waitUntil([&] { return form.isVisible(); }, 5000));
    EXPECT_TRUE(form.btnVerify->isVisible());
    EXPECT_EQ(form.cboType->currentText(), "Digi");
    const QPixmap shot = form.grab();
    ASSERT_FALSE(shot.isNull());
    // On a scaled screen the picture has more pixels than the dialog has units: at a ratio of 2 it
    // is 988 by 526, and dividing gives 494 by 263 again.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(494, 263));
    const QByteArray dir = qgetenv("VANTRELIX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("network-dock-edit.png"), "PNG"));
    }
    form.hide();
}

} // namespace
