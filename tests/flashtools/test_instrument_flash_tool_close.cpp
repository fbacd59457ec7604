// Closing the instrument flash tool's window while it uploads, against the simulated instrument
// behind the IrDA folder.
#include "Clock.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Flash.h"
#include "InstrumentIrdaCarrier.h"
#include "InstrumentSimulator.h"
#include "SolvaneFlashImage.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a temporary folder of its own, and the registry, IrDA and serial paths all point
// into it. SetUp leaves the form shown but idle; a test starts the transfer through uploading(),
// and TearDown fails it if the simulator recorded a protocol error.
class FlashToolClose : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("irda"));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", dir.filePath("registry.ini").toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", dir.filePath("irda").toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit()));
        InstrumentSimulator::Config c;
        c.typeCode = 9;
        c.firmware = "6.5";
        c.serial = 880018;
        sim = std::make_unique<InstrumentSimulator>(c);
        ir = std::make_unique<InstrumentIrdaCarrier>(sim.get());
        ASSERT_TRUE(ir->open(dir.filePath("irda"), "Solvane-880018", 0x5EED0018));
        // a classic image of a newer version
        QByteArray image(SolvaneFlashImage::imageSize(false), char(0x21));
        // Four bytes replace four, so the image keeps the length imageSize(false) gave it. 6.70
        // lies above the 6.5 the simulator is set to.
        image.replace(SolvaneFlashImage::Classic::Version, 4, "6.70");
        QFile f(dir.filePath("image.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();
        debug = std::make_unique<FlashUtil::TfrmDebug>();
        form = std::make_unique<FlashUtil::TfrmMain>();
        // Stands in for the file dialog: a path and true act like a user who picked the image.
        form->OpenDialog1->OnExecute = [this](QString &fileName) {
            fileName = dir.filePath("image.bin");
            return true;
        };
        form->show();
    }

    void TearDown() override
    {
        // The form goes while the instrument side still exists, and the carrier goes before the
        // simulator it points to. The simulator itself stays, because its errors are read below.
        form.reset();
        debug.reset();
        ir.reset();
        EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
    }

    // Starts an upload and waits until some pages are in.
    void uploading()
    {
        form->cbStart->click();
        ASSERT_TRUE(waitUntil([&] { return sim->flashPages.size() >= 10; }, 60000));
        // Drops whatever was shown while starting, so the exact comparisons of texts() count only
        // what closing brings up.
        dialogs.clear();
    }

    ScopedClockScale scale{0.1};
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    ScriptedDialogs dialogs;
    std::unique_ptr<InstrumentSimulator> sim;
    std::unique_ptr<InstrumentIrdaCarrier> ir;
    std::unique_ptr<FlashUtil::TfrmDebug> debug;
    std::unique_ptr<FlashUtil::TfrmMain> form;
};

const QString kAsk = QStringLiteral("Flash upload in progress! Stopping now aborts the upload.\r\nStop anyway?");

TEST_F(FlashToolClose, ClosingMidUploadAsksAndTheWindowGoesOnlyAfterTheAbort)
{
    uploading();
    // "No" keeps the window and the upload
    dialogs.answer(DialogResult::No);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(dialogs.texts(), QStringList{kAsk});
    EXPECT_TRUE(form->isVisible());
    // Counted after the refusal: with 12 pages here the wait needs 17, so pages from before the
    // question can't satisfy it.
    const size_t pages = sim->flashPages.size();
    ASSERT_TRUE(waitUntil([&] { return sim->flashPages.size() >= pages + 5; }));

    // "Yes" stops as "Stop" does; the window stays until the instrument has left
    dialogs.answer(DialogResult::Yes);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    // closing again meanwhile asks nothing more
    EXPECT_FALSE(form->close());
    // Three calls of close() give two questions: one answered "No", one "Yes", and none for the
    // third.
    EXPECT_EQ(dialogs.texts(), (QStringList{kAsk, kAsk}));
    ASSERT_TRUE(waitUntil([&] { return !form->isVisible(); }, 60000));
    EXPECT_TRUE(dialogs.saw("Flash upload aborted!"));
    EXPECT_FALSE(sim->flashProgrammed);
    EXPECT_FALSE(sim->requests().isEmpty());
    // The last request shows how the session ended; only its first three letters are compared.
    EXPECT_EQ(sim->requests().last().left(3), "STB");
}

TEST_F(FlashToolClose, ExitMidUploadDoesNotEndTheProgramAtOnce)
{
    uploading();
    dialogs.answer(DialogResult::No);
    // Takes the Exit action instead of close(), and must meet the same question.
    form->Exit1->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dialogs.texts(), QStringList{kAsk});
    const size_t pages = sim->flashPages.size();
    ASSERT_TRUE(waitUntil([&] { return sim->flashPages.size() >= pages + 5; }));
    form->cbStop->click(); // ends the test's upload (Yes by default)
    // The start button coming back marks the end of the upload, so TearDown doesn't destroy the
    // form in the middle of one.
    ASSERT_TRUE(waitUntil([&] { return form->cbStart->isEnabled(); }, 60000));
}

} // namespace
