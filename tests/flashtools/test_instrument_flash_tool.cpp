/*
 * Runs whole sessions of the flash tool's main window and checks the boxes it shows, the labels it
 * leaves and the requests the simulated instrument received. The fixture points the tool at a
 * temporary folder and answers message boxes and file choices from queues, which a test fills
 * before it clicks Start. The session then goes on while the test waits for a certain box, usually
 * the one that ends it. Recorded boxes pile up until a test clears them, so a second session in
 * one test begins with a clear. Teardown takes the window down first and then fails the test on
 * any protocol error the simulator noted.
 */
#include "Clock.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Flash.h"
#include "InstrumentIrdaCarrier.h"
#include "InstrumentSimulator.h"
#include "LedIndicator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "SolvaneFlashImage.h"
#include "SolvaneMemoryLayout.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The instrument flash tool's window driven as a user would, against the simulated instrument
// served behind the IrDA folder.
namespace {

using Sim = InstrumentSimulator;
namespace Img = SolvaneFlashImage;
using FlashUtil::TfrmMain;

// This text and the next are compared as the beginning of a box. The later ones are mostly looked
// for anywhere in a box's text, through saw() and waitFor().
const QString kErase = QStringLiteral("This operation will erase the Instrument's Datalogger data.");
const QString kIrdaMode = QStringLiteral("Please put the Instrument in IrDA mode");
const QString kClosed = QStringLiteral("Connection to Instrument Closed!");
const QString kClassicDone = QStringLiteral("Flash Upload Completed. Please wait for the instrument to restart.");
const QString kNewGenerationDone = QStringLiteral(
    "Flash upload completed, Please remove instrument from dock.   \"STP\" will now appear on the instrument's LCD "
    "while it's reconfiguring.   Please wait.  This may take up to 30 seconds before instrument restarts.");
const QString kUnexpected = QStringLiteral("Unexpected Disconnect, Flash upload aborted!");
const QString kTimeOut = QStringLiteral("Connection Time Out!");

// An image of one form with every byte value in it (the framing bytes included).
QByteArray makeImage(bool newGeneration, const char *version, char variant)
{
    // The size depends on the form, and the fields written below must not change it.
    QByteArray image(Img::imageSize(newGeneration), '\0');
    // As 7 is odd, any 256 bytes in a row take all 256 values: 3, 10, 17 and so on, wrapping at
    // 0xFF.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    if (newGeneration) {
        // The new-generation form holds the version as a number of hundredths: "9.25" becomes 925.
        // Rounding is needed because the product may come out just below the whole number, which a
        // plain cast would cut to one less.
        SolvaneEE::setU16(image, Img::NewGeneration::Version,
                          std::uint16_t(std::lround(QByteArray(version).toDouble() * 100)));
        image.replace(Img::NewGeneration::Date, 19, "11/03/2026 11:22:33");
        image[Img::NewGeneration::Letter] = 'K';
        image[Img::NewGeneration::Variant] = variant;
    } else {
        // The classic form holds the version as text in four places, so a shorter one is padded
        // with blanks. leftJustified does not cut, so a version of more than four characters would
        // lengthen the image and shift everything behind it.
        image.replace(Img::Classic::Version, 4, QByteArray(version).leftJustified(4, ' '));
        image.replace(Img::Classic::Date, 19, "02/14/2026 08:09:10");
        image[Img::Classic::Variant] = variant;
    }
    return image;
}

struct Box {
    DialogKind kind;
    QString text;
};

class FlashToolWindow : public ::testing::Test {
protected:
    // Folders, files and environment come first, then the dialog responder, and the two windows
    // last, so that whatever they read or show while being built already meets the test's
    // surroundings.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("irda"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("res"));
        QByteArray loader(Img::LoaderSize, '\0');
        // The loader cycles through the five byte values 0xE6 to 0xEA.
        for (int i = 0; i < loader.size(); ++i)
            loader[i] = char(0xE6 + i % 5);
        writeFile("res/SV_LOADER.bin", loader);
        writeFile("registry.ini", QByteArray());
        // The variables are kept in a member because each one holds only as long as its ScopedEnv
        // lives; here that is until the fixture is destroyed, after TearDown has removed the
        // windows.
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", dir.filePath("registry.ini").toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", dir.filePath("irda").toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_RESOURCES", dir.filePath("res").toLocal8Bit()));

        // Confirmations and OK/Cancel boxes take the scripted answers in turn (Yes/OK when none
        // is left); plain boxes are only recorded.
        Dialogs::setResponder([this](const DialogMessage &m) {
            // The box is recorded before the hook runs, so a hook already finds it in the list.
            // The tool is still waiting for its answer then, which lets a hook read the labels as
            // they stand while the box is up.
            boxes.push_back({m.kind, m.text});
            if (OnBox)
                OnBox(m);
            // A plain box takes nothing from the queue, so a test lists answers for the questions
            // alone and need not count the notices between them.
            if (m.buttons == DialogButtons::Ok)
                return DialogResult::Ok;
            const DialogResult fallback = m.buttons == DialogButtons::YesNo ? DialogResult::Yes : DialogResult::Ok;
            if (answers.empty())
                return fallback;
            const DialogResult r = answers.front();
            answers.pop_front();
            return r;
        });

        debug = std::make_unique<FlashUtil::TfrmDebug>();
        form = std::make_unique<TfrmMain>();
        // An empty queue acts as a cancelled file dialog. A refused image makes the tool ask
        // again, so a test that queues one file sees a second, cancelled dialog and then the end
        // of the session. The counter includes the cancelled ones.
        form->OpenDialog1->OnExecute = [this](QString &fileName) {
            ++fileDialogs;
            if (OnFileDialog)
                OnFileDialog();
            if (files.empty())
                return false;
            fileName = files.front();
            files.pop_front();
            return true;
        };
        form->show();
    }

    void TearDown() override
    {
        // The windows go while the carrier and the responder still work, as closing them may use
        // both. The responder is then removed because it captures this fixture. The simulator's
        // errors are read last, when nothing can add to them any more.
        form.reset();
        debug.reset();
        ir.reset();
        Dialogs::setResponder({});
        // Tests without an instrument leave the pointer null.
        if (sim) {
            EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
        }
    }

    // Puts one instrument in range. The carrier keeps a plain pointer to the simulator, so call
    // this once per test: a second call would destroy the simulator under the old carrier. A
    // failed ASSERT here leaves only this function, not the test.
    void instrument(int type, const char *firmware, char variant)
    {
        Sim::Config c;
        c.typeCode = type;
        c.firmware = firmware;
        c.variant = variant;
        c.serial = 880012;
        sim = std::make_unique<Sim>(c);
        ir = std::make_unique<InstrumentIrdaCarrier>(sim.get());
        ASSERT_TRUE(ir->open(dir.filePath("irda"), "Solvane-880012", 0x5EED0012));
    }

    // The name may contain a folder, as in "res/SV_LOADER.bin", but that folder must exist
    // already. The returned full path can go straight into the file queue.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out << b.text;
        return out;
    }
    bool saw(const QString &part) const
    {
        for (const Box &b : boxes)
            if (b.text.contains(part))
                return true;
        return false;
    }
    // Counts boxes, not occurrences: a text that holds the part twice counts once.
    int count(const QString &part) const
    {
        int n = 0;
        for (const Box &b : boxes)
            n += b.text.contains(part) ? 1 : 0;
        return n;
    }
    // Looks at all boxes recorded since the last clear, so it returns at once when the text is
    // already there from before.
    bool waitFor(const QString &part, int ms = 60000)
    {
        return waitUntil([&] { return saw(part); }, ms);
    }
    // The window is back at rest: waiting, Start on, Stop off, the facts cleared.
    void expectIdle() const
    {
        EXPECT_EQ(form->lblStatus->text(), "Waiting");
        EXPECT_TRUE(form->cbStart->isEnabled());
        EXPECT_FALSE(form->cbStop->isEnabled());
        EXPECT_EQ(form->lblInstrType->text(), "Type:");
        EXPECT_EQ(form->lblInstFlashVer->text(), "Flash Version:");
        EXPECT_EQ(form->lblNewFlash->text(), "Upgrading to:");
        EXPECT_EQ(form->lblFlashFileDate->text(), "(Flash Date)");
        EXPECT_EQ(form->gauProgress->value(), 0);
        // The busy cursors of the session are gone.
        for (const QWidget *w : std::initializer_list<const QWidget *>{form.get(), form->gbInstrInfo, form->panGauge,
                                                                      form->panLED, form->cbStop})
            EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << w->objectName().toStdString();
    }
    // Cuts each request to its first three bytes, the command name, so that tests can search for
    // "WEP" or "STB" whatever data follows.
    QList<QByteArray> commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &r : sim->requests())
            names.append(r.left(3));
        return names;
    }

    ScopedClockScale scale{0.1};
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::vector<Box> boxes;
    // Taken from the front by the responder, one for each box that offers a choice.
    std::deque<DialogResult> answers;
    std::function<void(const DialogMessage &)> OnBox;
    std::deque<QString> files;
    std::function<void()> OnFileDialog;
    int fileDialogs = 0;
    // Declared before the carrier, so it is destroyed after it; the carrier holds a plain pointer
    // to it.
    std::unique_ptr<Sim> sim;
    std::unique_ptr<InstrumentIrdaCarrier> ir;
    std::unique_ptr<FlashUtil::TfrmDebug> debug;
    std::unique_ptr<TfrmMain> form;
};

// ---- the window at rest ------------------------------------------------------------------------

TEST_F(FlashToolWindow, CaptionRevisionAndPopupMenu)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Solvane Flash Upload Utility %1.%2").arg(VX_VERSION_MAJOR).arg(VX_VERSION_MINOR));
    EXPECT_EQ(form->Rev->text(), QStringLiteral("Revision %1").arg(VX_VERSION_RELEASE));
    expectIdle();
    ASSERT_EQ(form->PopupMenu1->actions().size(), 2);
    EXPECT_EQ(form->PopupMenu1->actions()[0]->text(), "Debug Window");
    EXPECT_EQ(form->PopupMenu1->actions()[1]->text(), "Exit");
    EXPECT_FALSE(debug->isVisible());
    form->DebugWindow1->trigger();
    EXPECT_TRUE(debug->isVisible());
    EXPECT_EQ(debug->windowTitle(), "Debug Window");

    // A part beyond the last one gives the last one: part 3 of "8.21" is "21", and part 2 of "821"
    // is "821".
    struct Row {
        const char *text;
        int part;
        const char *expected;
    };
    for (const Row &r : {Row{"8.21.1.2431", 1, "8"}, Row{"8.21.1.2431", 3, "1"}, Row{"8.21.1.2431", 4, "2431"},
                         Row{"8.21", 3, "21"}, Row{"821", 2, "821"}})
        EXPECT_EQ(TfrmMain::GetVersionPart(r.text, r.part), r.expected) << r.text << " part " << r.part;
}

TEST_F(FlashToolWindow, CancelAtTheFirstQuestionTouchesNothing)
{
    // The instrument is in range and would answer, so the empty request list at the end shows that
    // the tool stopped before contacting it.
    instrument(9, "9.21", 'A');
    answers = {DialogResult::Cancel};
    form->cbStart->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, DialogKind::Warning);
    EXPECT_TRUE(boxes[0].text.startsWith(kErase));
    EXPECT_TRUE(form->cbStart->isEnabled());
    EXPECT_EQ(form->lblStatus->text(), "Waiting");
    EXPECT_TRUE(sim->requests().isEmpty());
}

// ---- whole upgrades ----------------------------------------------------------------------------

struct UpgradeRow {
    const char *name;
    int type;
    const char *firmware;
    char variant;
    // The version as makeImage receives it. A classic image keeps the text, so "7.70" is shown as
    // "7.70"; a new-generation image holds 930 for "9.30", which is shown as "9.3".
    const char *imageVersion;
    const char *versionText; // the image's version as the window shows it
    const char *typeText;
    const char *lastPage;    // the page label after the last progress
    const char *lastAddress; // the address label after the last progress
};

class FlashToolUpgrade : public FlashToolWindow, public ::testing::WithParamInterface<UpgradeRow> {};

TEST_P(FlashToolUpgrade, FromStartToTheDisconnectReport)
{
    const UpgradeRow &row = GetParam();
    instrument(row.type, row.firmware, row.variant);
    // The form follows from the simulator's configuration, and the image has to be of the same
    // form or the tool refuses it.
    const bool ng = sim->isNewGeneration();
    const QByteArray image = makeImage(ng, row.imageVersion, row.variant);
    files = {writeFile("image.bin", image)};

    QString typeShown, versionShown;
    std::vector<int> gauge;
    // Connected before Start, so that the whole run is recorded, including the return to 0 at the
    // end. That is why the largest value is checked below and not the last.
    QObject::connect(form->gauProgress, &QProgressBar::valueChanged, [&](int v) { gauge.push_back(v); });
    // The labels are cleared when the session ends, so they are copied while the upgrade question
    // is up and the instrument's facts are on show.
    OnBox = [&](const DialogMessage &m) {
        if (m.text.startsWith("Upgrade To Version")) {
            typeShown = form->lblInstrType->text();
            versionShown = form->lblInstFlashVer->text();
        }
    };
    QString newFlashShown, dateShown, statusShown;
    bool stopOnDuringUpload = false;
    QObject::connect(form->gauProgress, &QProgressBar::valueChanged, [&](int v) {
        // A point in the middle of the upload, where the new image's labels are filled in. One
        // page moves the gauge by about a quarter (126 of 49154 bytes on a scale of 99), so the
        // value 50 is not jumped over.
        if (v == 50) {
            newFlashShown = form->lblNewFlash->text();
            dateShown = form->lblFlashFileDate->text();
            statusShown = form->lblStatus->text();
            stopOnDuringUpload = form->cbStop->isEnabled() && !form->cbStart->isEnabled();
        }
    });

    form->cbStart->click();
    const QString done = ng ? kNewGenerationDone : kClassicDone;
    ASSERT_TRUE(waitFor(done, 120000)) << texts().join(" | ").toStdString();
    // The closing box is recorded while the tool is still showing it; the window returns to rest
    // only afterwards.
    waitUntil([&] { return form->cbStart->isEnabled(); });

    // Every box of the run, in order, and nothing else.
    const QString versionText = QString::fromLatin1(row.versionText);
    // The exact count comes first, because the lines below index the list and an unexpected box
    // would shift them.
    ASSERT_EQ(boxes.size(), 4u) << texts().join(" | ").toStdString();
    EXPECT_EQ(boxes[0].kind, DialogKind::Warning);
    EXPECT_TRUE(boxes[0].text.startsWith(kErase));
    EXPECT_EQ(boxes[1].kind, DialogKind::Information);
    EXPECT_TRUE(boxes[1].text.startsWith(kIrdaMode));
    EXPECT_EQ(boxes[2].kind, DialogKind::Confirmation);
    EXPECT_EQ(boxes[2].text, "Upgrade To Version " + versionText);
    EXPECT_EQ(boxes[3].kind, DialogKind::Information);
    EXPECT_EQ(boxes[3].text, done);

    EXPECT_EQ(typeShown, row.typeText);
    EXPECT_EQ(versionShown, QStringLiteral("Flash Version: %1 %2").arg(row.firmware).arg(QChar(row.variant)));
    EXPECT_EQ(newFlashShown, QStringLiteral("Upgrading to: %1 %2").arg(versionText).arg(QChar(row.variant)));
    EXPECT_EQ(dateShown, ng ? "(11/03/2026 11:22:33)" : "(02/14/2026 08:09:10)");
    EXPECT_EQ(statusShown, "Uploading Flash to Intrument");
    EXPECT_TRUE(stopOnDuringUpload);
    ASSERT_FALSE(gauge.empty());
    // The gauge ends at 99, not 100: the last page of a new-generation image reports 49140 of
    // 49154 bytes, which on a scale of 99 gives 98.97.
    EXPECT_EQ(*std::max_element(gauge.begin(), gauge.end()), 99);
    // The page and address labels are not among those cleared at the end, so they still show the
    // last progress: 390 * 126 is 0xBFF4, and 0x1100 more makes 0D0F4.
    EXPECT_EQ(form->lblPageNum->text(), row.lastPage);
    EXPECT_EQ(form->lblFlashAdr->text(), row.lastAddress);
    expectIdle();

    // The instrument holds the image, programmed it and reports the new version.
    EXPECT_TRUE(sim->flashProgrammed);
    EXPECT_EQ(sim->receivedImage(), image);
    // Compared as numbers, so that "9.3" and "9.30" count as the same version.
    EXPECT_EQ(QLocale::c().toDouble(sim->config().firmware), QLocale::c().toDouble(versionText));
    // The loader is sent in four chunks to a new-generation instrument and not at all to a classic
    // one.
    EXPECT_EQ(int(sim->loaderChunks.size()), ng ? 4 : 0);
    EXPECT_TRUE(ir->errors().isEmpty()) << ir->errors().join("; ").toStdString();

    // The memo of the debug window shows the traffic.
    const QStringList memo = debug->Debug->toPlainText().split('\n');
    ASSERT_GE(memo.size(), 2);
    // One line per message: the framed "ENQ" first, its framed answer next.
    EXPECT_TRUE(memo[0].startsWith("SND#") && memo[0].endsWith("#") && memo[0].contains("ENQ")) << memo[0].toStdString();
    EXPECT_TRUE(memo[1].startsWith("RCV#") && memo[1].endsWith("#") && memo[1].contains("ACK")) << memo[1].toStdString();
    // Exactly one of the two lamps is left on.
    EXPECT_NE(form->ledTX->isOn(), form->ledRX->isOn());

    // Started again, the restarted instrument comes online with the new version.
    boxes.clear();
    QString versionAtChoice;
    // The file queue is empty by now, so this second session ends at a cancelled dialog. The
    // version is read as that dialog opens, since the label is cleared before the closing box can
    // be waited for.
    OnFileDialog = [&] { versionAtChoice = form->lblInstFlashVer->text(); };
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kClosed)) << texts().join(" | ").toStdString();
    EXPECT_EQ(versionAtChoice, QStringLiteral("Flash Version: %1 %2").arg(sim->config().firmware).arg(QChar(row.variant)));
}

// The last pages follow from the image size: 520 pages of 62 bytes for the classic form, 390 of
// 126 for the new one.
INSTANTIATE_TEST_SUITE_P(
    Instruments, FlashToolUpgrade,
    ::testing::Values(UpgradeRow{"classic_solvane", 9, "7.6", 'A', "7.70", "7.70", "Type: Solvane", "Sending PAGE 520",
                                 "Address: 08EF0"},
                      UpgradeRow{"new_generation_solvane", 9, "9.21", 'A', "9.25", "9.25", "Type: Solvane",
                                 "Sending PAGE 390", "Address: 0D0F4"},
                      UpgradeRow{"new_generation_solmark_d", 10, "9.21", 'D', "9.30", "9.3", "Type: Solmark",
                                 "Sending PAGE 390", "Address: 0D0F4"}),
    [](const ::testing::TestParamInfo<UpgradeRow> &info) { return std::string(info.param.name); });

// ---- refusals by model and version -------------------------------------------------------------

struct RefusalRow {
    const char *name;
    int type;
    const char *firmware;
    char variant;
    const char *refusal; // empty: the instrument is accepted and the file dialog opens
};

class FlashToolModel : public FlashToolWindow, public ::testing::WithParamInterface<RefusalRow> {};

// No file is queued, so an accepted instrument leads to a cancelled dialog and the session closes
// in both cases. What tells them apart is whether the dialog opened and whether a refusal stands
// before the closing box.
TEST_P(FlashToolModel, RefusedOrAcceptedBeforeTheImageChoice)
{
    const RefusalRow &row = GetParam();
    instrument(row.type, row.firmware, row.variant);
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kClosed)) << texts().join(" | ").toStdString();
    waitUntil([&] { return form->cbStart->isEnabled(); });

    const QString refusal = QString::fromLatin1(row.refusal);
    if (refusal.isEmpty()) {
        EXPECT_EQ(fileDialogs, 1);
        // The erase warning, the IrDA notice and the closing box; a refusal adds a fourth between
        // the last two.
        ASSERT_EQ(boxes.size(), 3u) << texts().join(" | ").toStdString();
    } else {
        EXPECT_EQ(fileDialogs, 0);
        ASSERT_EQ(boxes.size(), 4u) << texts().join(" | ").toStdString();
        EXPECT_EQ(boxes[2].kind, DialogKind::Warning);
        EXPECT_EQ(boxes[2].text, refusal);
    }
    EXPECT_EQ(boxes.back().kind, DialogKind::Information);
    EXPECT_EQ(boxes.back().text, kClosed);
    // Accepted or refused, the instrument is sent "STB" last and not a single page.
    EXPECT_EQ(commands().back(), "STB");
    EXPECT_FALSE(commands().contains("WEP"));
    expectIdle();
}

const char *const kSolmarkRefused = "Some Solmarks do not support Flash Upload via Infrared! Please contact Quorvel "
                                    "Dozararavudovuv about upgrade options.";

INSTANTIATE_TEST_SUITE_P(
    Instruments, FlashToolModel,
    ::testing::Values(
        RefusalRow{"solmark_classic_variant_a", 10, "7.6", 'A', kSolmarkRefused},
        RefusalRow{"solmark_classic_without_variant", 10, "6.5", 'P', kSolmarkRefused},
        RefusalRow{"solmark_new_generation_variant_p", 10, "9.21", 'P', kSolmarkRefused},
        RefusalRow{"solmark_classic_variant_p", 10, "7.6", 'P', ""},
        RefusalRow{"solvane_version_0_4", 9, "0.4", 'A',
                   "The current Flash version (0.4) does not support Flash Upload via Infrared! Please contact "
                   "Quorvel Dozararavudovuv."},
        RefusalRow{"solvane_version_0_5", 9, "0.5", 'A', ""},
        RefusalRow{"solvane_version_0", 9, "0", 'A', ""},
        RefusalRow{"solvane_version_not_a_number", 9, "beta", 'A', ""}),
    [](const ::testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// ---- the image choice --------------------------------------------------------------------------

TEST_F(FlashToolWindow, ImagesOfTheWrongFormOrTypeAreAskedAboutOrRefused)
{
    instrument(9, "9.21", 'A');
    // The first file has the wrong form and is refused outright; the second has the right form but
    // another variant, which is only asked about.
    files = {writeFile("classic.bin", makeImage(false, "7.70", 'A')), writeFile("other.bin", makeImage(true, "9.25", 'S'))};
    answers = {DialogResult::Ok, DialogResult::No}; // erase warning, then no to the other type
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kClosed)) << texts().join(" | ").toStdString();
    // Two files and then the cancelled dialog, since each rejected image leads back to the choice.
    EXPECT_EQ(fileDialogs, 3);
    ASSERT_EQ(boxes.size(), 5u) << texts().join(" | ").toStdString();
    EXPECT_EQ(boxes[2].kind, DialogKind::Error);
    EXPECT_EQ(boxes[2].text, "This is not a valid flash file for Solvane NG!");
    EXPECT_EQ(boxes[3].kind, DialogKind::Confirmation);
    EXPECT_EQ(boxes[3].text, "The flash file type that you are loading \"S\" is different then the instrument type!\r"
                             "Proceed anyway?");
    EXPECT_FALSE(commands().contains("WEP"));
}

struct QuestionRow {
    const char *name;
    const char *firmware;
    char variant;
    bool newGenerationImage;
    const char *imageVersion;
    char imageVariant;
    // Whether the run must ask about a differing variant; olderQuestion does the same for a lower
    // version. Both are checked in both directions, so a needless question fails as well.
    bool typeQuestion;
    bool olderQuestion;
};

class FlashToolQuestions : public FlashToolWindow, public ::testing::WithParamInterface<QuestionRow> {};

// No answers are queued, so each question gets Yes and the upload completes whether or not
// something was asked.
TEST_P(FlashToolQuestions, TypeAndAgeAreAskedOnlyWhenTheyDiffer)
{
    const QuestionRow &row = GetParam();
    instrument(9, row.firmware, row.variant);
    files = {writeFile("image.bin", makeImage(row.newGenerationImage, row.imageVersion, row.imageVariant))};
    form->cbStart->click();
    ASSERT_TRUE(waitUntil([&] { return saw(kClassicDone) || saw(kNewGenerationDone); }, 120000))
        << texts().join(" | ").toStdString();
    EXPECT_EQ(saw("is different then the instrument type!"), row.typeQuestion);
    EXPECT_EQ(saw("The flash version you are loading is older then the existing one!"), row.olderQuestion);
    // This holds for new-generation rows only while the version has no trailing zero: "9.30" would
    // be shown as "9.3".
    EXPECT_TRUE(saw(QStringLiteral("Upgrade To Version ") + row.imageVersion));
    EXPECT_TRUE(sim->flashProgrammed);
}

// In the first row the variants differ, 'B' against 'A', yet no question is expected with firmware
// 6.5. The last row differs in both respects, 'S' against 'A' and 9.21 below 9.25, and must raise
// both questions.
INSTANTIATE_TEST_SUITE_P(
    Images, FlashToolQuestions,
    ::testing::Values(QuestionRow{"blank_instrument_variant", "6.5", 'B', false, "6.70", 'A', false, false},
                      QuestionRow{"instrument_version_0", "0", 'A', false, "0.30", 'A', false, false},
                      QuestionRow{"older_of_another_type", "9.25", 'A', true, "9.21", 'S', true, true}),
    [](const ::testing::TestParamInfo<QuestionRow> &info) { return std::string(info.param.name); });

struct DowngradeRow {
    const char *name;
    DialogResult answer;
};

class FlashToolDowngrade : public FlashToolWindow, public ::testing::WithParamInterface<DowngradeRow> {};

TEST_P(FlashToolDowngrade, AnOlderImageNeedsTheExtraQuestion)
{
    const bool accept = GetParam().answer == DialogResult::Yes;
    instrument(9, "9.25", 'A');
    files = {writeFile("older.bin", makeImage(true, "9.21", 'A'))};
    // In order: the erase warning, the upgrade question, the question about the older version. The
    // IrDA notice between the first two is a plain box and takes none.
    answers = {DialogResult::Ok, DialogResult::Yes, GetParam().answer};
    form->cbStart->click();
    // A declined image leads back to the file dialog; the queue is empty by then, so that run ends
    // with the closing box.
    ASSERT_TRUE(waitFor(accept ? kNewGenerationDone : kClosed, 120000)) << texts().join(" | ").toStdString();
    ASSERT_GE(boxes.size(), 5u);
    EXPECT_EQ(boxes[2].text, "Upgrade To Version 9.21");
    EXPECT_EQ(boxes[3].kind, DialogKind::Confirmation);
    EXPECT_EQ(boxes[3].text, "The flash version you are loading is older then the existing one!\rProceed anyway?");
    if (accept) {
        EXPECT_EQ(fileDialogs, 1);
        EXPECT_TRUE(sim->flashProgrammed);
        EXPECT_EQ(sim->config().firmware, "9.21");
    } else {
        EXPECT_EQ(fileDialogs, 2); // asked again, then cancelled
        EXPECT_FALSE(commands().contains("WEP"));
        EXPECT_EQ(sim->config().firmware, "9.25");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FlashToolDowngrade,
                         ::testing::Values(DowngradeRow{"declined", DialogResult::No},
                                           DowngradeRow{"accepted", DialogResult::Yes}),
                         [](const ::testing::TestParamInfo<DowngradeRow> &info) { return std::string(info.param.name); });

TEST_F(FlashToolWindow, UploadRefusedBeforeTheFirstPageLeavesTheInstrument)
{
    // A new-generation upload needs the loader; without it nothing is written.
    ASSERT_TRUE(QFile::remove(dir.filePath("res/SV_LOADER.bin")));
    // The window was built before the loader was removed, so the error expected below also shows
    // that the file is looked for when the upload begins.
    instrument(9, "9.21", 'A');
    files = {writeFile("image.bin", makeImage(true, "9.25", 'A'))};
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kClosed)) << texts().join(" | ").toStdString();
    // The erase warning, the IrDA notice, the upgrade question, the loader error and the closing
    // box.
    ASSERT_EQ(boxes.size(), 5u) << texts().join(" | ").toStdString();
    EXPECT_EQ(boxes[3].kind, DialogKind::Error);
    EXPECT_TRUE(boxes[3].text.contains("SV_LOADER")) << boxes[3].text.toStdString();
    EXPECT_FALSE(commands().contains("WEP"));
    EXPECT_EQ(commands().back(), "STB");
    waitUntil([&] { return form->cbStart->isEnabled(); });
    expectIdle();
}

struct ProgressRow {
    bool newGeneration;
    // The position and the total are in data bytes, as the progress handler receives them.
    int position;
    int total;
    int gauge;
    const char *address;
    const char *page;
};

TEST_F(FlashToolWindow, ProgressGaugeAddressAndPage)
{
    // The page is the one just sent: the offset counted in pages of 126 or 62 data bytes.
    for (const ProgressRow &r : {ProgressRow{true, 0x80, 49154, 0, "Address: 01180", "Sending PAGE 1"},
                                 ProgressRow{true, 390 * 126, 49154, 99, "Address: 0D0F4", "Sending PAGE 390"},
                                 ProgressRow{false, 260 * 62, 32258, 49, "Address: 04FF8", "Sending PAGE 260"},
                                 ProgressRow{false, 1, 198, 0, "Address: 01101", "Sending PAGE 0"},
                                 ProgressRow{false, 3, 198, 2, "Address: 01103", "Sending PAGE 0"}}) {
        // The handler is called directly, without an instrument, so the form that decides the page
        // size has to be set by hand.
        form->Solvane1->IsNewGeneration = r.newGeneration;
        form->Solvane1FlashProgress(form->Solvane1, r.position, r.total);
        // The expected values fit a scale of 99 with halves rounded to the even number: 1 of 198
        // is 0.5 and gives 0, 3 of 198 is 1.5 and gives 2, and 260 * 62 of 32258 is 49.47 and
        // gives 49.
        EXPECT_EQ(form->gauProgress->value(), r.gauge) << r.position << "/" << r.total;
        // The address is the position plus 0x1100, in five hex digits: 0x80 gives 01180, and 260 *
        // 62, which is 0x3EF8, gives 04FF8.
        EXPECT_EQ(form->lblFlashAdr->text(), r.address);
        EXPECT_EQ(form->lblPageNum->text(), r.page);
    }
    // Two ticks from 58 cross the minute, which checks both the carry and the two-digit seconds.
    form->ElapsedSeconds = 58;
    form->tmrDockLCDUpdTimer();
    EXPECT_EQ(form->lblFlashTime->text(), "Time: 0:59");
    form->tmrDockLCDUpdTimer();
    EXPECT_EQ(form->lblFlashTime->text(), "Time: 1:00");
}

// ---- silent instruments ------------------------------------------------------------------------

TEST_F(FlashToolWindow, NoInstrumentInRangeTimesOut)
{
    const std::vector<QWidget *> panels{form.get(), form->gbInstrInfo, form->panGauge, form->panLED};
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kTimeOut, 20000)) << texts().join(" | ").toStdString();
    // Events run on for a while after the report, so that a second time-out box, if there were
    // one, would be counted.
    Clock::pump(500);
    EXPECT_EQ(count(kTimeOut), 1);
    // No connection was made, so none may be reported as closed.
    EXPECT_FALSE(saw(kClosed));
    EXPECT_TRUE(form->cbStart->isEnabled());
    EXPECT_EQ(form->lblStatus->text(), "Waiting");
    for (QWidget *w : panels)
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << w->objectName().toStdString();
}

TEST_F(FlashToolWindow, InstrumentThatNeverAnswersTimesOutAndIsLeft)
{
    instrument(9, "9.21", 'A');
    sim->misbehave("ENQ", Sim::Fault::Silence, 1000);
    // Each unanswered enquiry's 5 s limit runs out, shortened so that several fit in the search.
    ScopedLimitScale limits{0.1};
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kTimeOut, 20000)) << texts().join(" | ").toStdString();
    // The link has to be down on both sides: the tool's own and the session the carrier holds
    // open.
    EXPECT_TRUE(waitUntil([&] { return !form->QelLink1->Connected() && !ir->sessionOpen(); }));
    Clock::pump(1000);
    EXPECT_EQ(count(kTimeOut), 1);
    EXPECT_FALSE(saw(kClosed));
    EXPECT_TRUE(form->cbStart->isEnabled());
    EXPECT_FALSE(form->cbStop->isEnabled());
    EXPECT_EQ(form->lblStatus->text(), "Waiting");
    // More than one enquiry shows that the tool kept asking and did not give up at the first
    // silence.
    EXPECT_GE(commands().count("ENQ"), 2);

    // The next attempt with the instrument answering again goes through.
    sim->clearFaults();
    boxes.clear();
    form->cbStart->click();
    ASSERT_TRUE(waitFor(kClosed)) << texts().join(" | ").toStdString();
    // The count covers both attempts: the first timed out before a file could be chosen.
    EXPECT_EQ(fileDialogs, 1);
}

TEST_F(FlashToolWindow, InstrumentFallingSilentMidUploadEndsAsAnAbortedUpload)
{
    instrument(9, "7.6", 'A');
    files = {writeFile("image.bin", makeImage(false, "7.70", 'A'))};
    form->cbStart->click();
    // Twenty pages first, so that the silence falls into a running upload and not into its start.
    ASSERT_TRUE(waitUntil([&] { return sim->flashPages.size() >= 20; }, 60000));
    sim->misbehave("WEP", Sim::Fault::Silence, 1000);
    ASSERT_TRUE(waitFor(kUnexpected, 30000)) << texts().join(" | ").toStdString();
    // The failed page is reported in its own box, besides the one about the disconnect.
    EXPECT_TRUE(saw("Error sending Flash"));
    EXPECT_FALSE(saw(kClassicDone));
    EXPECT_FALSE(sim->flashProgrammed);
    waitUntil([&] { return form->cbStart->isEnabled(); });
    expectIdle();
}

struct SilentRow {
    const char *name;
    int type;
    const char *firmware;
    char variant;
    // The request that stays unanswered. The report depends on where it falls: a silent "STB"
    // after a refusal still ends as a plain close, while a silent "PFM" after the last page ends
    // as an aborted upload.
    const char *silentCommand;
    const char *report; // what the disconnect reports after the time-out
};

class FlashToolSilentReply : public FlashToolWindow, public ::testing::WithParamInterface<SilentRow> {};

TEST_P(FlashToolSilentReply, NoResponseIsReportedAndTheInstrumentLeft)
{
    const SilentRow &row = GetParam();
    instrument(row.type, row.firmware, row.variant);
    // The row with the refused instrument does not get as far as the file dialog, so there this
    // file stays unused.
    files = {writeFile("image.bin", makeImage(false, "7.70", row.variant))};
    sim->misbehave(row.silentCommand, Sim::Fault::Silence, 1000);
    form->cbStart->click();
    ASSERT_TRUE(waitFor(row.report, 120000)) << texts().join(" | ").toStdString();
    // The time-out is reported once, though the tool still has to leave the instrument after it.
    EXPECT_EQ(count("No response.  Instrument Timeout reached!"), 1);
    EXPECT_FALSE(saw(kClassicDone));
    EXPECT_TRUE(commands().contains(row.silentCommand));
    waitUntil([&] { return form->cbStart->isEnabled(); });
    expectIdle();
    EXPECT_FALSE(form->QelLink1->Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FlashToolSilentReply,
    ::testing::Values(SilentRow{"standby_after_a_refusal", 10, "7.6", 'A', "STB", "Connection to Instrument Closed!"},
                      SilentRow{"program_command", 9, "7.6", 'A', "PFM", "Unexpected Disconnect, Flash upload aborted!"}),
    [](const ::testing::TestParamInfo<SilentRow> &info) { return std::string(info.param.name); });

// ---- stopping and the program command ----------------------------------------------------------

TEST_F(FlashToolWindow, StopMidUploadAsksAndReportsTheAbort)
{
    instrument(9, "9.21", 'A');
    files = {writeFile("image.bin", makeImage(true, "9.25", 'A'))};
    form->cbStart->click();
    ASSERT_TRUE(waitUntil([&] { return sim->flashPages.size() >= 20; }, 60000));
    // Cleared so that the stop question becomes the first box in the list.
    boxes.clear();

    // "No" keeps the upload going.
    answers = {DialogResult::No};
    form->cbStop->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, DialogKind::Confirmation);
    EXPECT_EQ(boxes[0].text, "Flash upload in progress! Stopping now aborts the upload.\r\nStop anyway?");
    // Ten more pages than at the answer prove that the upload really went on; the missing "STB"
    // alone could also mean that it hung.
    const size_t pages = sim->flashPages.size();
    ASSERT_TRUE(waitUntil([&] { return sim->flashPages.size() >= pages + 10; }));
    EXPECT_FALSE(commands().contains("STB"));

    // "Yes" leaves the instrument and the disconnect reports the abort, not a plain close.
    answers = {DialogResult::Yes};
    form->cbStop->click();
    // This text is also the end of kUnexpected, so the wait would end on that box too. The exact
    // comparison and the check against kUnexpected below tell the two apart.
    ASSERT_TRUE(waitFor("Flash upload aborted!")) << texts().join(" | ").toStdString();
    waitUntil([&] { return form->cbStart->isEnabled(); });
    EXPECT_TRUE(commands().contains("STB"));
    EXPECT_EQ(boxes.back().kind, DialogKind::Error);
    EXPECT_EQ(boxes.back().text, "Flash upload aborted!");
    EXPECT_FALSE(saw(kClosed));
    EXPECT_FALSE(saw(kUnexpected));
    EXPECT_FALSE(sim->flashProgrammed);
    expectIdle();
}

TEST_F(FlashToolWindow, RefusedProgramCommandIsNoCompletion)
{
    instrument(9, "7.6", 'A');
    files = {writeFile("image.bin", makeImage(false, "7.70", 'A'))};
    // All pages are taken and only the final program command is refused, so the run gets as far as
    // it can without completing.
    sim->overrideReply("PFM", "NAK");
    bool stopOffAtTheAnswer = false;
    // Whether Stop is off is read while the failure box is up, because the window at rest has it
    // off in any case and a later check would prove nothing.
    OnBox = [&](const DialogMessage &m) {
        if (m.text == "Program Command Failed!")
            stopOffAtTheAnswer = !form->cbStop->isEnabled();
    };
    form->cbStart->click();
    // With the image sent but not programmed, the disconnect counts as unexpected and not as a
    // plain close.
    ASSERT_TRUE(waitFor(kUnexpected, 120000)) << texts().join(" | ").toStdString();
    EXPECT_TRUE(saw("Program Command Failed!"));
    EXPECT_TRUE(stopOffAtTheAnswer);
    EXPECT_FALSE(saw(kClassicDone));
    EXPECT_FALSE(saw(kClosed));
    waitUntil([&] { return form->cbStart->isEnabled(); });
    expectIdle();
}

} // namespace
