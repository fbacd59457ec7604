// The edit dialog's Verify: the dock probe asks a simulated DIGI dock "IDD" and reads its answer.
#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "Global.h"
#include "TestSupport.h"
#include "VerifyDock.h"
#include "frmNetworkDockEdit.h"

#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

// This file's docks live on 127.0.32.x.
QString Address(int host) { return QStringLiteral("127.0.32.%1").arg(host); }

// The form is built before SetUp() sets GlobalVars, so its constructor does not yet reach vars
// through it. Being declared last, form is destroyed first, while dialogs and vars still exist.
class VerifyDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalVars = &vars;
        form.chkEnhancedDock->setChecked(true);
        form.edtSerial->setText("00000");
    }
    // vars goes away with the fixture right after this, so the global must not keep pointing at
    // it.
    void TearDown() override { GlobalVars = nullptr; }

    TGlobalVars vars;
    ScriptedDialogs dialogs;
    TNetworkDockEditForm form;
};

TEST_F(VerifyDockTest, AnswersOfTheDock)
{
    struct Case {
        const char *name;
        std::function<void(TDockSimulator &)> script;
        const char *message;
        const char *serial; // the serial field afterwards
        const char *model;  // the model list afterwards
        TDockProbeResult result;
    };
    // Only a model 1 dock with a usable serial changes the serial field. The other dock moves the
    // model list but leaves "00000", although it sent 12345 too. A serial of 2^31 does not fit a
    // signed 32-bit number, so that complete reply counts as no answer.
    const std::vector<Case> cases{
        {"single-gas dock", [](TDockSimulator &s) { s.SetSerialNumber(12345); }, "Okay (Updated Serial Number)", "12345",
         "Solv", PROBE_SINGLE_GAS_DOCK},
        {"serial of six digits kept whole", [](TDockSimulator &s) { s.SetSerialNumber(123456); },
         "Okay (Updated Serial Number)", "123456", "Solv", PROBE_SINGLE_GAS_DOCK},
        {"other dock", [](TDockSimulator &s) { s.DockModel = 3; s.SetSerialNumber(12345); }, "DIGI Device not a Solv",
         "00000", "Tesra", PROBE_OTHER_DOCK},
        {"NAK", [](TDockSimulator &s) { s.ScriptNak("IDD"); }, "Dock Does Not Support The Identify Command", "00000",
         "Solv", PROBE_NAK},
        {"serial of 2^31", [](TDockSimulator &s) { s.SetSerialNumber(0x80000000u); }, "Unknown Response", "00000", "Solv",
         PROBE_NO_ANSWER},
        {"filler before the frame", [](TDockSimulator &s) { s.SetSerialNumber(4242); s.SetDigiFiller(6); },
         "Okay (Updated Serial Number)", "4242", "Solv", PROBE_SINGLE_GAS_DOCK},
        // The reply comes in two writes: the probe gathers them into the frame.
        {"reply in pieces", [](TDockSimulator &s) { s.SetSerialNumber(777); s.SetSplitWrites(true, 50); },
         "Okay (Updated Serial Number)", "777", "Solv", PROBE_SINGLE_GAS_DOCK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDockSimulator sim;
        ASSERT_TRUE(sim.StartDigi(QHostAddress(Address(2))));
        c.script(sim);
        bool buttonsOffMeanwhile = false;
        // The request arrives while btnVerifyClick() is still running, the one moment the buttons
        // can be seen disabled. The flag starts false, so the check also fails when no request
        // comes.
        sim.OnCommand = [&](const QByteArray &) {
            buttonsOffMeanwhile = !form.btnSave->isEnabled() && !form.btnCancel->isEnabled() && !form.btnVerify->isEnabled();
        };
        // The form is shared by all cases, so what the last one left is undone first: after "other
        // dock" the list would still show "Tesra", and the NAK case expects an untouched "Solv".
        form.edtSerial->setText("00000");
        form.cboModel->setCurrentIndex(0);
        form.edtIPAddress->setText(Address(2));
        dialogs.clear();
        form.btnVerifyClick();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(form.edtSerial->text(), c.serial);
        EXPECT_EQ(form.cboModel->currentText(), c.model);
        EXPECT_EQ(ProbeResult(), c.result);
        // Exactly one request: the probe neither repeats "IDD" nor sends another command, even
        // after a NAK.
        EXPECT_EQ(sim.CommandLog, QList<QByteArray>{"IDD"});
        EXPECT_TRUE(sim.Errors().isEmpty()) << sim.Errors().join("; ").toStdString();
        EXPECT_TRUE(buttonsOffMeanwhile);
        for (QPushButton *b : {form.btnCancel, form.btnVerify, form.btnSave})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
}

TEST_F(VerifyDockTest, NoAnswerWithinTheBoundIsAnUnknownResponse)
{
    ScopedLimitScale faster(0.25); // the 4 s bounds run out in 1 s
    TDockSimulator sim;
    ASSERT_TRUE(sim.StartDigi(QHostAddress(Address(3))));
    // Silence covers one request only, so a probe that asked this dock a second time would get an
    // answer and fail the checks below.
    sim.ScriptSilence("IDD");
    for (int host : {3, 4}) { // a silent dock, then an address where nothing listens
        dialogs.clear();
        form.edtIPAddress->setText(Address(host));
        form.btnVerifyClick();
        EXPECT_EQ(dialogs.texts(), QStringList{"Unknown Response"}) << host;
        EXPECT_EQ(form.edtSerial->text(), "00000");
        EXPECT_EQ(ProbeResult(), PROBE_NO_ANSWER);
    }
    EXPECT_EQ(sim.CommandLog, QList<QByteArray>{"IDD"});
}

TEST_F(VerifyDockTest, AConnectedDockIsNotProbed)
{
    // Each address is in just one of the two lists, which shows that either list alone is enough
    // to stop the probe.
    QStringList live{Address(8)}, listening{Address(9)};
    LiveDocks = &live;
    ListenDocks = &listening;
    for (int host : {8, 9}) {
        QTcpServer dock;
        ASSERT_TRUE(dock.listen(QHostAddress(Address(host)), 5000));
        dialogs.clear();
        form.edtIPAddress->setText(Address(host));
        form.btnVerifyClick();
        EXPECT_EQ(dialogs.texts(), QStringList{"You Can not Verify a Connected Dock"}) << host;
        // A connection would be waiting at once: loopback connects while the call runs.
        EXPECT_FALSE(dock.waitForNewConnection(0)) << host;
    }
    LiveDocks = nullptr;
    ListenDocks = nullptr;
}

// Needs exactly four bytes, high byte first: 00003039 is 0x30 * 256 + 0x39 = 12288 + 57 = 12345.
// Values above 7fffffff, and three or five bytes, give an empty text, while four zero bytes are a
// valid "0".
TEST(SerialFromBytes, BigEndianDecimalThatFitsASignedNumber)
{
    const std::vector<std::pair<QByteArray, QString>> cases{
        {QByteArray::fromHex("00003039"), "12345"},      {QByteArray::fromHex("0001e240"), "123456"},
        {QByteArray::fromHex("00000000"), "0"},          {QByteArray::fromHex("7fffffff"), "2147483647"},
        {QByteArray::fromHex("80000000"), ""},           {QByteArray::fromHex("ffffffff"), ""},
        {QByteArray::fromHex("003039"), ""},             {QByteArray::fromHex("0000303900"), ""}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(SerialFromBytes(bytes), text) << bytes.toHex().toStdString();
}

// A usable ACK carries a model byte and four serial bytes, eight bytes in all; with a serial byte
// missing it is no answer. Model 3 needs its serial bytes as well, yet the serial is not handed
// out.
TEST(InterpretIdentityPayload, WhatEachReplyMeans)
{
    const std::vector<std::tuple<QByteArray, TDockProbeResult, QString>> cases{
        {QByteArray("ACK\x01", 4) + QByteArray::fromHex("00003039"), PROBE_SINGLE_GAS_DOCK, "12345"},
        {QByteArray("ACK\x03", 4) + QByteArray::fromHex("00003039"), PROBE_OTHER_DOCK, ""},
        {QByteArray("ACK\x01", 4) + QByteArray::fromHex("000030"), PROBE_NO_ANSWER, ""},
        {QByteArray("ACK\x03", 4), PROBE_NO_ANSWER, ""},
        {QByteArray("ACK"), PROBE_NO_ANSWER, ""},
        {QByteArray("NAK"), PROBE_NAK, ""},
        {QByteArray("XYZ\x01", 4) + QByteArray::fromHex("00003039"), PROBE_NO_ANSWER, ""},
        {QByteArray(), PROBE_NO_ANSWER, ""}};
    for (const auto &[payload, result, serial] : cases) {
        // Starts with a leftover, so the empty texts in the table show that the function clears
        // its output when it has no serial to give.
        QString text = "stale";
        EXPECT_EQ(InterpretIdentityPayload(payload, text), result) << payload.toHex().toStdString();
        EXPECT_EQ(text, serial) << payload.toHex().toStdString();
    }
}

} // namespace
