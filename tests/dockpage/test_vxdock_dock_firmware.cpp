// The dock firmware check after a page's start-up, over each transport: the image of the dock's
// family, the decision by dock and image version, run mode and the remembered answer, the upload
// (kernel, programming, restart) as the simulated dock receives it, the abort of a start-up that
// cannot go on, a busy dock, and kernel and write failures.
#include "DockConfigTab.h"
#include "DockPageRig.h"

#include "DockImageFiles.h"
#include "DockSimFirmware.h"
#include "ProgramEnd.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct Transport {
    TDockMode mode;
    const char *address;
    const char *name;
    const char *kernel;
};

const Transport kUsb{TDockMode::USB, "VantrelixDock22D", "USB", "KERNEL"};
const Transport kWiznet{TDockMode::WIZNET, "127.22.3.1", "WIZNET", "TCPKERNEL"};
const Transport kDigi{TDockMode::DIGI, "127.22.3.2", "DIGI", "DIGIKERNEL"};

QByteArray KernelBytes(const char *name)
{
    QByteArray b(4096, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i + int(qstrlen(name)) * 31) & 0xFF);
    return b;
}

// Runs Then once the dock has taken a command starting with Name (whoever listened before still hears it).
void AfterCommand(TDockSimulator &sim, const QByteArray &name, std::function<void()> then)
{
    auto previous = sim.OnCommand;
    sim.OnCommand = [previous, name, then](const QByteArray &c) {
        if (previous)
            previous(c);
        if (c.startsWith(name))
            then();
    };
}

// Runs `then` as the timer fires for the first time, before the timer's own receivers hear it.
class FirstFiring : public QObject {
public:
    FirstFiring(QTimer *timer, std::function<void()> then) : QObject(timer), m_then(std::move(then))
    {
        timer->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && m_then) {
            const std::function<void()> then = std::move(m_then);
            m_then = nullptr;
            then();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_then;
};

enum class Outcome {
    Nothing,   // checked, nothing written
    Uploaded,  // kernel, programming and "RST"
    Aborted,   // message, "MST", the program told to end
    Failed,    // the upload failed
    Busy,      // the dock was busy: nothing written, page usable
};

struct FirmwareCase {
    const char *name;
    int dock;              // dock firmware x 100
    int image;             // image version x 100 (0: the image is missing)
    std::int16_t runMode;
    int remembered;        // gDockFlashAllAnswer before
    DialogResult answer;   // to the question, when asked
    bool asked;
    Outcome outcome;
    int rememberedAfter;
    QString message;       // start of the one message shown (empty: none)
    std::function<void(TDockSimulator &, TDockSimFirmware &, ScopedDockFlashFolder &, ScriptedDialogs &)> arrange;
    const char *caption = nullptr; // lblDockNewFlash after an upload
};

const QString kNewer = QStringLiteral("The dock contains flash version (6.78)\r\nA newer version (6.90) is availible\r\n"
                                      "Do you wish to (Upgrade the dock)?");

std::vector<FirmwareCase> Cases()
{
    using R = DialogResult;
    const QString removed = QStringLiteral("The flash files for the Solvane Vantrelix dock (*.bin) have been removed from:");
    std::vector<FirmwareCase> rows{
        {"NewerImageYes", 678, 690, ST_NORMAL, 1, R::Yes, true, Outcome::Uploaded, 1, kNewer, {}, "Upgrading To:"},
        {"NewerImageNo", 678, 690, ST_NORMAL, 1, R::No, true, Outcome::Nothing, 1, kNewer, {}},
        {"NewerImageNoToAll", 678, 690, ST_NORMAL, 6, R::NoToAll, true, Outcome::Nothing, 9, kNewer, {}},
        {"NewerImageYesToAll", 678, 690, ST_NORMAL, 1, R::YesToAll, true, Outcome::Uploaded, 10, kNewer, {}, "Upgrading To:"},
        {"RememberedNoToAll", 678, 690, ST_NORMAL, 9, R::Yes, false, Outcome::Nothing, 9, {}, {}},
        {"RememberedYesToAll", 678, 690, ST_NORMAL, 10, R::No, false, Outcome::Uploaded, 10, {}, {}, "Upgrading To:"},
        {"EqualVersion", 678, 678, ST_NORMAL, 1, R::Yes, false, Outcome::Nothing, 1, {}, {}},
        {"OlderImageNormalMode", 690, 680, ST_NORMAL, 1, R::Yes, false, Outcome::Nothing, 1, {}, {}},
        {"OlderImageShopModeYes", 690, 680, ST_SHOP, 1, R::Yes, true, Outcome::Uploaded, 1,
         "The dock contains flash version (6.90)\r\nA older version (6.80) is availible\r\nDo you wish to (Downgrade the dock)?",
         {}, "Downgrading To:"},
        {"OlderImageQcModeRememberedNoToAll", 690, 680, ST_QC, 9, R::Yes, false, Outcome::Nothing, 9, {}, {}},
        {"WiznetFamilyBelow678", 672, 675, ST_NORMAL, 1, R::Yes, true, Outcome::Uploaded, 1,
         "The dock contains flash version (6.72)\r\nA newer version (6.75) is availible", {}, "Upgrading To:"},
        {"MissingImage", 678, 0, ST_NORMAL, 1, R::Yes, false, Outcome::Aborted, 1, removed, {}},
        {"InvalidImage", 678, 690, ST_NORMAL, 1, R::Yes, false, Outcome::Aborted, 1,
         "The latest flash file detected is NOT VAILD for use with an Solvane Vantrelix Dock.",
         [](TDockSimulator &, TDockSimFirmware &, ScopedDockFlashFolder &f, ScriptedDialogs &) {
             WriteDockImageFile(f.path(gFlashVersionNameDigi), DockImageBytes(690, 0x7AA9));
         }},
        {"Firmware106", 106, 675, ST_NORMAL, 10, R::Yes, false, Outcome::Aborted, 10,
         "The current Solvane Vantrelix Dock firmware is 1.06.  The firmware must be upgraded to version 6.75.\r\n\r\n"
         "Please use the Solvane Vantrelix Flash Upload Utility to upload the new Flash!",
         {}},
        {"BusyDock", 678, 690, ST_NORMAL, 1, R::Yes, true, Outcome::Busy, 1, kNewer,
         [](TDockSimulator &sim, TDockSimFirmware &, ScopedDockFlashFolder &, ScriptedDialogs &) {
             // The dock starts a test just as the user is asked.
             AfterCommand(sim, "GFD", [&sim] { sim.Busy = true; });
         }},
        {"BusyQueryFails", 678, 690, ST_NORMAL, 1, R::Yes, true, Outcome::Failed, 1,
         "The GetIsDockBusy function Failed!  Please Restart the software and Try again!",
         [](TDockSimulator &sim, TDockSimFirmware &, ScopedDockFlashFolder &, ScriptedDialogs &) {
             AfterCommand(sim, "GFD", [&sim] { sim.ScriptNak("GST"); });
         }},
        {"KernelFails", 678, 690, ST_NORMAL, 1, R::Yes, true, Outcome::Failed, 1,
         "The uploading the software Kernel was Not Successful!",
         [](TDockSimulator &sim, TDockSimFirmware &, ScopedDockFlashFolder &, ScriptedDialogs &) { sim.ScriptNak("LDK"); }},
        {"WriteFails", 678, 690, ST_NORMAL, 1, R::Yes, true, Outcome::Failed, 1,
         "The Flash Upload to Dock 12345 was Not Successful!  Please check Dock connections and try again!",
         [](TDockSimulator &, TDockSimFirmware &fw, ScopedDockFlashFolder &, ScriptedDialogs &) {
             fw.ScriptFlashError('F', 3);
         }},
    };
    return rows;
}

struct FirmwareRig {
    Transport t;
    std::unique_ptr<PageDatabaseScope> db;
    DockPageRig rig;
    TDockSimFirmware *firmware = nullptr;
    int endRequests = 0;

    explicit FirmwareRig(const Transport &transport) : t(transport) {}
    ~FirmwareRig() { ProgramEnd::SetHandler({}); }

    // The dock of firmware Dock, brought up; the check follows by itself.
    bool Start(int dock, const std::function<void()> &beforeStart = {})
    {
        TGlobalVars *vars = GlobalVars;
        db = std::make_unique<PageDatabaseScope>();
        if (t.mode != TDockMode::USB &&
            (!db->ok() || !db->AddNetworkDock(t.address, t.mode == TDockMode::WIZNET ? "Wiznet" : "Digi")))
            return false;
        rig.Open(t.mode, QString::fromLatin1(t.address));
        GlobalVars = vars;
        rig.sameVersionImage = false;
        rig.sim->SetFirmwareVersion(quint16(dock));
        if (!rig.StartDock())
            return false;
        firmware = TDockSimFirmware::Attach(*rig.sim);
        ProgramEnd::SetHandler([this] { ++endRequests; });
        if (beforeStart)
            beforeStart();
        // The logs keep the check's own traffic: they are cleared as its timer fires, however soon
        // or late the start-up lets it.
        new FirstFiring(rig.page->tmrFlashUpload, [this] {
            rig.sim->ClearLogs();
            firmware->ClearSequence();
        });
        return rig.Start();
    }
    bool WaitChecked()
    {
        return waitUntil([this] {
            return (!rig.page->FlashCheckPending || rig.page->AbortStartUp) && !rig.page->DockFlashing &&
                   !rig.page->tmrFlashUpload->isActive();
        }, 120000);
    }
    QStringList KernelAndImage() const
    {
        QStringList s = t.mode == TDockMode::DIGI ? QStringList{"LDK", "data 4097", "PGR"}
                                                   : QStringList{"LDK", "data 2304", "PGR", "LKR", "data 1792"};
        if (t.mode == TDockMode::USB)
            s << "PGR";
        return s << "ERS" << "data 131072" << "RST";
    }
};

struct Env {
    QTemporaryDir resources;
    ScopedEnv resourcesEnv{"VANTRELIX_RESOURCES", resources.path().toLocal8Bit()};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    Env()
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        for (const char *name : {"KERNEL", "TCPKERNEL", "DIGIKERNEL"})
            WriteDockImageFile(QDir(resources.path()).filePath(QString::fromLatin1(name) + ".bin"), KernelBytes(name));
    }
    ~Env()
    {
        GlobalVars = nullptr;
        gDockFlashAllAnswer = 1;
    }
};

void PrintTo(const Transport &t, std::ostream *os) { *os << t.name; }
void PrintTo(const FirmwareCase &c, std::ostream *os) { *os << c.name; }

class DockFirmware : public ::testing::TestWithParam<std::tuple<Transport, FirmwareCase>> {};

TEST_P(DockFirmware, CheckAfterTheStartUp)
{
    const auto &[transport, row] = GetParam();
    Env env;
    ScopedClockScale scale{0.05};
    env.vars.Options.SoftwareType = row.runMode;
    FirmwareRig f(transport);
    ASSERT_TRUE(f.Start(row.dock, [&] {
        ScopedDockFlashFolder &folder = f.rig.dockFlash;
        // One image per family; the dock's family decides which one the page takes.
        const bool digi = row.dock > 677;
        WriteDockImageFile(folder.path("wiznet.bin"), DockImageBytes(digi ? 670 : row.image));
        WriteDockImageFile(folder.path("digi.bin"), DockImageBytes(digi ? row.image : 690));
        gFlashVersionNameWiznet = QStringLiteral("wiznet.bin");
        gFlashVersionNameDigi = QStringLiteral("digi.bin");
        if (row.image == 0)
            (digi ? gFlashVersionNameDigi : gFlashVersionNameWiznet) = QStringLiteral("NONE");
        gDockFlashAllAnswer = row.remembered;
        env.dialogs.answer(row.answer);
        if (row.arrange)
            row.arrange(*f.rig.sim, *f.firmware, folder, env.dialogs);
    }));
    TfraDockInfo &page = *f.rig.page;
    ASSERT_TRUE(page.ConfigTab->gbDockMainInfo);
    const bool mainInfoHidden = page.ConfigTab->gbDockMainInfo->isHidden();
    ASSERT_TRUE(f.WaitChecked());

    // The question only when it had to be asked, and at most the one message of the row besides.
    const bool questioned = !env.dialogs.messages().empty() &&
                            env.dialogs.messages().front().buttons == DialogButtons::YesNoNoToAllYesToAll;
    EXPECT_EQ(questioned, row.asked);
    const QStringList texts = env.dialogs.texts();
    if (row.asked) {
        EXPECT_TRUE(texts.first().startsWith("The dock contains flash version ("));
    }
    if (row.message.isEmpty()) {
        EXPECT_EQ(texts.size(), row.asked ? 1 : 0) << texts.join('|').toStdString();
    } else {
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(row.message); }))
            << texts.join('|').toStdString();
    }
    EXPECT_EQ(gDockFlashAllAnswer, row.rememberedAfter);

    const QStringList sequence = f.firmware->Sequence();
    const QList<QByteArray> commands = f.rig.Commands();
    switch (row.outcome) {
    case Outcome::Nothing:
        EXPECT_EQ(commands, QList<QByteArray>{"GFD"});
        EXPECT_FALSE(page.gDockFlashed);
        break;
    case Outcome::Uploaded:
        // The date, the busy check, then the kernel and the image as the dock takes them.
        EXPECT_EQ(sequence, QStringList({"GFD", "GST"}) + f.KernelAndImage());
        EXPECT_EQ(f.firmware->Restarts(), 1);
        EXPECT_EQ(f.rig.sim->FirmwareVersion(), row.image);
        EXPECT_TRUE(page.gDockFlashed);
        EXPECT_FALSE(page.DockFlashFailed);
        EXPECT_EQ(page.StatusPanelText(0), "Last Action: Dock Flash Version Checked...");
        EXPECT_EQ(page.lblDockFlashProgress->text(), "Flash Upload Complete, Restarting Dock...");
        EXPECT_GT(page.gauDockFlashProgress->value(), 0);
        EXPECT_EQ(page.lblDockNewFlash->text(), row.caption);
        break;
    case Outcome::Aborted:
        EXPECT_EQ(commands.mid(commands.size() - 2), (QList<QByteArray>{"PSS", "MST"}));
        EXPECT_FALSE(commands.contains("GFD"));
        EXPECT_TRUE(page.AbortStartUp);
        EXPECT_TRUE(page.FlashCheckPending) << "the main window's wait ends on AbortStartUp";
        EXPECT_FALSE(page.VantrelixDock1->IsEnabled());
        break;
    case Outcome::Failed:
        EXPECT_TRUE(page.DockFlashFailed);
        EXPECT_FALSE(page.gDockFlashed);
        EXPECT_FALSE(page.pgeDockInfo->isEnabled());
        EXPECT_EQ(f.firmware->Restarts(), 0);
        break;
    case Outcome::Busy:
        EXPECT_EQ(commands, (QList<QByteArray>{"GFD", "GST"}));
        EXPECT_FALSE(page.gDockFlashed);
        EXPECT_FALSE(page.DockFlashFailed);
        EXPECT_TRUE(page.pgeDockInfo->isEnabled());
        EXPECT_EQ(page.ConfigTab->gbDockMainInfo->isHidden(), mainInfoHidden);
        break;
    }
    EXPECT_EQ(f.endRequests, row.outcome == Outcome::Aborted ? 1 : 0);
    if (row.outcome != Outcome::Aborted) {
        EXPECT_FALSE(page.FlashCheckPending);
        EXPECT_TRUE(page.CanShutDown);
        EXPECT_FALSE(page.gDockFlashUpload->isVisibleTo(&page));
    }
    EXPECT_TRUE(f.firmware->Errors().isEmpty()) << f.firmware->Errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, DockFirmware,
                         ::testing::Combine(::testing::Values(kUsb, kWiznet, kDigi), ::testing::ValuesIn(Cases())),
                         [](const ::testing::TestParamInfo<std::tuple<Transport, FirmwareCase>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// An instrument seated after the start-up's record check and before the firmware check ends has
// begun a docking: the check's end, passed or failed, leaves the page held for a close, which the
// docking frees at its own end (else a close then sent the shut-down commands and lost the test).
struct SeatedCase {
    const char *name;
    int dock;
    bool failed;
};

class SeatedBeforeTheCheck : public ::testing::TestWithParam<SeatedCase> {};

TEST_P(SeatedBeforeTheCheck, CheckEndLeavesThePageHeldForItsDocking)
{
    const SeatedCase &row = GetParam();
    Env env;
    ScopedClockScale scale{0.05};
    FirmwareRig f(kDigi);
    ScopedDockFlashFolder folder;
    folder.UseImage(690);
    env.dialogs.answer(DialogResult::Yes);
    ASSERT_TRUE(f.Start(row.dock, [&] {
        if (row.failed)
            f.rig.sim->ScriptNak("LDK");
        TfraDockInfo *page = f.rig.page;
        new FirstFiring(page->tmrFlashUpload, [page] {
            // What the dock's report of an instrument in range does to the page.
            page->CanShutDown = false;
            page->SetSessionState(SV_DETECTED);
        });
    }));
    ASSERT_TRUE(f.WaitChecked());
    TfraDockInfo &page = *f.rig.page;
    ASSERT_EQ(page.DockFlashFailed, row.failed) << env.dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(page.FlashCheckPending);
    EXPECT_FALSE(page.CanShutDown);
    EXPECT_FALSE(page.IdleForShutDown());
}

INSTANTIATE_TEST_SUITE_P(Ends, SeatedBeforeTheCheck,
                         ::testing::Values(SeatedCase{"Checked", 690, false}, SeatedCase{"UploadFailed", 678, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// One answer for every page: No to All on the first page silences the second page's question, and
// Yes to All on the first page updates the second without asking.
class SharedAnswer : public ::testing::TestWithParam<DialogResult> {};

TEST_P(SharedAnswer, SecondPageFollowsTheFirstPagesAnswer)
{
    const DialogResult answer = GetParam();
    Env env;
    ScopedClockScale scale{0.05};
    FirmwareRig first(kWiznet), second(kDigi);
    ScopedDockFlashFolder folder; // the last one made is the pages' folder
    folder.UseImage(690);
    env.dialogs.answer(answer);

    ASSERT_TRUE(first.Start(678));
    ASSERT_TRUE(first.WaitChecked());
    ASSERT_TRUE(second.Start(680));
    ASSERT_TRUE(second.WaitChecked());

    ASSERT_EQ(env.dialogs.messages().size(), 1u) << env.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(env.dialogs.texts().first(), kNewer);
    const bool all = answer == DialogResult::YesToAll;
    EXPECT_EQ(gDockFlashAllAnswer, all ? 10 : 9);
    for (FirmwareRig *f : {&first, &second}) {
        EXPECT_EQ(f->rig.page->gDockFlashed, all);
        EXPECT_EQ(f->firmware->Restarts(), all ? 1 : 0);
        EXPECT_EQ(f->rig.Commands().contains("LDK"), all);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SharedAnswer, ::testing::Values(DialogResult::NoToAll, DialogResult::YesToAll),
                         [](const ::testing::TestParamInfo<DialogResult> &info) {
                             return std::string(info.param == DialogResult::YesToAll ? "YesToAll" : "NoToAll");
                         });

} // namespace
