// Autodetect in the network dock list: WIZNET docks answering "ENQ", DIGI docks answering the Digi
// discovery request and then "IDD", merged into the grid; and a PC without a network.
#include "Clock.h"
#include "Dialogs.h"
#include "DigiDeframer.h"
#include "DiscoveryResponder.h"
#include "DockSimulator.h"
#include "Global.h"
#include "NetworkDockFormRig.h"
#include "PageDatabaseScope.h"
#include "SystemDebug.h"
#include "TestSupport.h"
#include "frmUpdatingForm.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <map>
#include <mutex>

namespace {

// The programs' discovery settings point here; the docks answer from their own addresses.
const char *const kResponderAddress = "127.31.0.1";

class NetworkDockDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both addresses are written before the form is built, so it finds the responder's address
        // whether it reads the settings in its constructor or at the click.
        ASSERT_TRUE(WriteRegistryString("Software\\Velmarquis\\Vantrelix", "DockBroadcastAddress", kResponderAddress));
        ASSERT_TRUE(WriteRegistryString("Software\\Velmarquis\\Vantrelix", "DigiDiscoveryAddress", kResponderAddress));
        // Start is tried again until it succeeds or the limit runs out, so an address or port that
        // is busy for a moment does not fail the test.
        ASSERT_TRUE(waitUntil([&] { return responder.Start(QHostAddress(QString::fromLatin1(kResponderAddress))); }, 60000))
            << responder.Errors().join('\n').toStdString();
        form = std::make_unique<TNetworkDockForm>();
    }

    // The form goes first, while the responder and the simulators it may still talk to are alive.
    void TearDown() override
    {
        form.reset();
        EXPECT_TRUE(responder.Errors().isEmpty()) << responder.Errors().join('\n').toStdString();
    }

    // A row is written as number|active|address|type|mode|model|serial|alias, and needs its eight
    // fields because f[7] is read unchecked. The number in the text is there for the reader: the
    // row really used comes from MakeRoomForNextRow. That call does not advance NextRowToAdd, so
    // it is done here, or the next row would land on the same place.
    void Fill(const QStringList &rows)
    {
        for (const QString &text : rows) {
            const QStringList f = text.split('|');
            const int row = form->MakeRoomForNextRow();
            form->SetGridRow(row, TNetworkDockRow{QString::number(row), f[1] == "1", f[2], f[3], f[4], f[5], f[6], f[7]});
            ++form->NextRowToAdd;
        }
    }

    // The serial is set before the simulator starts to listen, so no identity request can meet the
    // default one. The returned pointer stays good until the fixture ends: sims owns the
    // simulator, and growing the vector moves the unique_ptr, not the object.
    TDockSimulator *DigiDock(const QString &address, quint32 serial)
    {
        auto sim = std::make_unique<TDockSimulator>();
        sim->SetSerialNumber(serial);
        EXPECT_TRUE(waitUntil([&] { return sim->StartDigi(QHostAddress(address)); }, 60000)) << address.toStdString();
        sims.push_back(std::move(sim));
        return sims.back().get();
    }

    // Declaration order matters from here on: registry takes its path from folder, so folder must
    // exist first, and members end in reverse, so the setting is dropped before the directory is
    // removed.
    QTemporaryDir folder;
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    // The twelve one-second passes and the Digi window are pauses: run them faster.
    ScopedClockScale scale{0.1};
    ScriptedDialogs dialogs;
    TDiscoveryResponder responder;
    std::vector<std::unique_ptr<TDockSimulator>> sims;
    std::unique_ptr<TNetworkDockForm> form;
};

// The cases pin which part of a row a reply may change. A match on both address and serial leaves
// the row alone, even its type Digi. A match on one of them rewrites address, type and serial, but
// keeps the active flag, mode and alias. With no match a row is added: inactive, Live, Solv, with
// a blank alias. The stored serial " 11111 " has to match 11111, so spaces around it do not count.
TEST_F(NetworkDockDiscovery, EnqRepliesAreMergedIntoTheGrid)
{
    struct Case {
        const char *name;
        QStringList before;
        // How many times the dock replies to one request; two replies give two entries in
        // EnqReplyList but still one row.
        int answers;
        QStringList after;
    };
    // One dock answers from 127.31.0.2 with serial 11111.
    const Case cases[] = {
        {"a new dock", {}, 1, {"1|0|127.31.0.2|Wiznet|Live|Solv|11111| "}},
        {"same address and serial",
         {"1|1|127.31.0.2|Digi|Listening|Solv|11111|North"},
         1,
         {"1|1|127.31.0.2|Digi|Listening|Solv|11111|North"}},
        {"known serial at a new address",
         {"1|1|127.31.0.9|Digi|Listening|Solv| 11111 |North"},
         1,
         {"1|1|127.31.0.2|Wiznet|Listening|Solv|11111|North"}},
        {"known address with another serial",
         {"1|1|127.31.0.3|Wiznet|Live|Solv|22222|A", "2|0|127.31.0.2|Digi|Listening|Solv|33333|B"},
         1,
         {"1|1|127.31.0.3|Wiznet|Live|Solv|22222|A", "2|0|127.31.0.2|Wiznet|Listening|Solv|11111|B"}},
        {"a dock answering twice",
         {"1|1|127.31.0.3|Wiznet|Live|Solv|22222|A"},
         2,
         {"1|1|127.31.0.3|Wiznet|Live|Solv|22222|A", "2|0|127.31.0.2|Wiznet|Live|Solv|11111| "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form->ResetGrid();
        Fill(c.before);
        responder.Docks.clear();
        responder.AddWiznetDock(QHostAddress("127.31.0.2"), "11111", c.answers);
        // The responder counts over the whole test, so a case compares with the count before its
        // own click.
        const int requests = responder.EnqRequests;
        form->btnAutodetectClick();
        EXPECT_EQ(responder.EnqRequests, requests + 1);
        // The same form has searched in the earlier cases; the size matches this case alone
        // because a search starts with an empty reply list.
        EXPECT_EQ(form->EnqReplyList.size(), c.answers);
        EXPECT_EQ(GridText(*form), c.after);
        // Rows count from 1, so two rows leave NextRowToAdd at 3.
        EXPECT_EQ(form->NextRowToAdd, int(c.after.size()) + 1);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
        // The click returns when the search is over, so the form must already be usable again and
        // the progress window gone, with no further wait.
        EXPECT_TRUE(form->isEnabled());
        EXPECT_TRUE(form->btnSave->isEnabled());
        EXPECT_FALSE(form->UpdatingForm->isVisible());
    }
}

// Replies are taken only while an Autodetect waits for them, and a sender that floods the reply
// port adds a few entries, not thousands.
TEST_F(NetworkDockDiscovery, OnlyAnAutodetectTakesRepliesAndAFloodStaysBounded)
{
    // One honest dock answers beside one that sends 400 replies, to show that the flood does not
    // push out the other's single reply.
    responder.AddWiznetDock(QHostAddress("127.31.0.2"), "11111");
    responder.AddWiznetDock(QHostAddress("127.31.0.40"), "666", 400);
    QUdpSocket early;
    ASSERT_TRUE(early.bind(QHostAddress("127.31.0.41"), 0));
    // The second round sends its early datagrams after a search has ended, so it also shows that
    // the reply port is not left listening. The grid must come out the same, since the docks are
    // listed by then.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Sent before the search starts: never taken, though it would be waiting if anything listened.
        for (int i = 0; i < 20; ++i)
            early.writeDatagram(QByteArray("Vantrelix#777"), QHostAddress(QString::fromLatin1(kResponderAddress)),
                                TNetworkDockForm::EnqReplyPort);
        form->btnAutodetectClick();
        // A sender with no entry reads as 0 below, because operator[] creates the missing count.
        std::map<QString, int> bySender;
        for (const QString &entry : form->EnqReplyList)
            ++bySender[TNetworkDockForm::DiscoveryEntryIp(entry)];
        EXPECT_EQ(bySender["127.31.0.2"], 1);
        EXPECT_GE(bySender["127.31.0.40"], 1);
        // The bound leaves room for a few entries taken before the search stops collecting; what
        // matters is that it is nowhere near 400.
        EXPECT_LE(bySender["127.31.0.40"], 4);
        EXPECT_EQ(bySender["127.31.0.41"], 0);
        EXPECT_EQ(GridText(*form), (QStringList{"1|0|127.31.0.2|Wiznet|Live|Solv|11111| ",
                                                "2|0|127.31.0.40|Wiznet|Live|Solv|666| "}));
    }
}

// A Digi module that answers the discovery request over and over is asked its identity once.
TEST_F(NetworkDockDiscovery, ADigiAddressAnsweringManyTimesIsAskedOnce)
{
    responder.AddDigiDock(QHostAddress("127.31.0.22"), 300);
    TDockSimulator *sim = DigiDock("127.31.0.22", 22022);
    form->btnAutodetectClick();
    // The log holds one IDD although the address was announced 300 times, so repeated addresses
    // are dropped before the dock is contacted.
    EXPECT_EQ(sim->CommandLog, QList<QByteArray>{"IDD"});
    EXPECT_EQ(GridText(*form), QStringList{"1|0|127.31.0.22|Digi|Live|Solv|22022| "});
    EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
}

TEST_F(NetworkDockDiscovery, DigiDocksAreAskedTheirIdentity)
{
    QStringList debugLines;
    std::mutex debugMutex;
    // The lock allows lines to come in from more than one thread. The sink refers to locals of
    // this test, so it must not outlive them.
    SystemDebug::setSink([&](const QString &line) {
        std::lock_guard<std::mutex> lock(debugMutex);
        debugLines.append(line);
    });
    const QByteArray send = "Send";
    // One search covers the whole table, so a dock that refuses, stays silent or answers badly
    // must not cost the others their rows. The expected row leaves out the row number, which
    // depends on the order in which docks are added.
    struct Case {
        const char *name;
        const char *address;
        quint32 serial;
        std::function<void(TDockSimulator &)> setup; // nothing: no dock listens there
        QString row;                                 // the row it gets; empty: none
    };
    const Case cases[] = {
        {"serial 123456", "127.31.0.11", 123456, [](TDockSimulator &) {}, "0|127.31.0.11|Digi|Live|Solv|23456| "},
        {"already listed", "127.31.0.12", 4242, [](TDockSimulator &) {}, "1|127.31.0.12|Wiznet|Listening|Solv|77777|Known"},
        {"NAK", "127.31.0.13", 13, [](TDockSimulator &s) { s.ScriptNak("IDD"); }, ""},
        {"silence", "127.31.0.14", 14, [](TDockSimulator &s) { s.ScriptSilence("IDD"); }, ""},
        {"refused port", "127.31.0.15", 15, nullptr, ""},
        {"reply in two writes", "127.31.0.16", 16016, [](TDockSimulator &s) { s.SetSplitWrites(true, 1000); },
         "0|127.31.0.16|Digi|Live|Solv|16016| "},
        {"filler in front", "127.31.0.17", 17017, [](TDockSimulator &s) { s.SetDigiFiller(4); },
         "0|127.31.0.17|Digi|Live|Solv|17017| "},
        {"two frames in one read", "127.31.0.18", 18018,
         [](TDockSimulator &s) {
             // The simulator's own answer is silenced so that the hand-made one below is the only
             // reply.
             s.ScriptSilence("IDD");
             s.OnCommand = [&s](const QByteArray &) {
                 // Both frames go out in one write, and the reader must get past the first to
                 // reach the reply. The serial is the last four bytes, high byte first: 00 00 46
                 // 62 is 0x4662, or 18018. The length 8 is given because the text contains zero
                 // bytes, at which a plain literal would end.
                 s.SendRawControl(TDigiDeframer::Build(4, "data") +
                                  TDigiDeframer::Build(3, QByteArray("ACK\x01\x00\x00\x46\x62", 8)));
             };
         },
         "0|127.31.0.18|Digi|Live|Solv|18018| "},
        {"serial 2^31", "127.31.0.19", 0x80000000u, [](TDockSimulator &) {}, ""},
        {"model 3", "127.31.0.20", 20020, [](TDockSimulator &s) { s.DockModel = 3; }, ""},
        {"known serial at a new address", "127.31.0.21", 21021, [](TDockSimulator &) {},
         "1|127.31.0.21|Digi|Live|Solv|21021|Moved"},
    };
    Fill({"1|1|127.31.0.12|Wiznet|Listening|Solv|77777|Known", "2|1|127.31.0.99|Digi|Live|Solv|21021|Moved"});
    responder.Docks.clear();
    std::map<std::string, TDockSimulator *> docks;
    for (const Case &c : cases) {
        // The refused case is announced too, though no simulator listens: the search finds the
        // address and then fails to connect.
        responder.AddDigiDock(QHostAddress(QString::fromLatin1(c.address)));
        if (c.setup) {
            TDockSimulator *sim = DigiDock(QString::fromLatin1(c.address), c.serial);
            c.setup(*sim);
            docks[c.name] = sim;
        }
    }
    // The silent dock costs its four ticks: let the limits run faster.
    ScopedLimitScale limits(0.5);
    form->btnAutodetectClick();

    // A single request finds the whole set of docks; the work per dock begins with the identity
    // command.
    EXPECT_EQ(responder.DigiRequests, 1);
    EXPECT_EQ(form->UpdatingForm->lblUpper->text(), "Checking Zero Serial Number Docks");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Row 0 means the address is not in the grid.
        const int row = form->GetRowofDockIpAlreadyintheGrid(QString::fromLatin1(c.address));
        if (c.row.isEmpty()) {
            EXPECT_EQ(row, 0) << RowText(*form, row).toStdString();
        } else {
            ASSERT_NE(row, 0);
            EXPECT_EQ(RowText(*form, row).section('|', 1), c.row);
        }
        // The check comes before the lookup, since operator[] would add a null pointer for the
        // case without a simulator.
        if (docks.count(c.name)) {
            const TDockSimulator &sim = *docks[c.name];
            // NAK and silence also leave exactly one IDD in the log, so a failed dock is not asked
            // again.
            EXPECT_EQ(sim.CommandLog, QString(c.name) == "already listed" ? QList<QByteArray>() : QList<QByteArray>{"IDD"});
            EXPECT_TRUE(sim.Errors().isEmpty()) << sim.Errors().join('\n').toStdString();
        }
    }
    EXPECT_EQ(form->GetRowofDockIpAlreadyintheGrid("127.31.0.99"), 0) << "the moved dock keeps one row";
    // Four docks join the two rows filled in at the start, so rows 1 to 6 are taken and both
    // values are 7; an empty row left behind would make them differ.
    EXPECT_EQ(form->NextRowToAdd, form->GridRowCount());
    // The sink is taken out before the list is read below without the lock.
    SystemDebug::setSink({});
    EXPECT_TRUE(debugLines.join('\n').contains("127.31.0.20 answered as a Pendrel dock, serial 20020; not listed"))
        << debugLines.join('\n').toStdString();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Without a network the broadcast fails with its box, and the Digi search still runs.
TEST(NetworkDockDiscoveryOffline, NoNetworkShowsTheBroadcastFailureThenSearchesDigiDocks)
{
    // The test runs twice. Without the variable it is the parent, which starts this same test in a
    // network namespace of its own and judges it by its exit code; with the variable set it is the
    // child and does the real work.
    if (qEnvironmentVariableIsEmpty("VX_DOCKLIST_NO_NETWORK")) {
        const PrivateNetworkRun run = RunInPrivateNetwork(
            "NetworkDockDiscoveryOffline.NoNetworkShowsTheBroadcastFailureThenSearchesDigiDocks", "VX_DOCKLIST_NO_NETWORK",
            300000);
        // Where the system does not allow such a namespace the test is skipped, not failed.
        if (!run.available)
            GTEST_SKIP() << "no private network namespace here";
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        return;
    }
    // The child repeats the fixture's settings but starts no responder, as nothing is to answer
    // here.
    QTemporaryDir folder;
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ASSERT_TRUE(WriteRegistryString("Software\\Velmarquis\\Vantrelix", "DockBroadcastAddress", kResponderAddress));
    ASSERT_TRUE(WriteRegistryString("Software\\Velmarquis\\Vantrelix", "DigiDiscoveryAddress", kResponderAddress));
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    TNetworkDockForm form;
    form.btnAutodetectClick();
    // One box in total: the Digi search that follows finds nothing and must not add a second.
    ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.texts().join('\n').toStdString();
    const QStringList lines = dialogs.messages()[0].text.split("\r\n");
    ASSERT_EQ(lines.size(), 3) << dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(lines[0], "1 Exception class name = ESocketException");
    // The rest of the line is the system's own error text, so just its beginning is compared.
    EXPECT_TRUE(lines[1].startsWith("1 Exception message = ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "1 Could not start dock auto detection, check your network!");
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    EXPECT_EQ(form.UpdatingForm->lblUpper->text(), "Checking Zero Serial Number Docks") << "the Digi search ran";
    EXPECT_TRUE(form.ListIsEmpty());
    EXPECT_TRUE(form.btnAutodetect->isEnabled());
}

// The list as the user sees it after Autodetect (docs/network-dock-list.png is made this way
// under Xvfb with VANTRELIX_SCREENSHOT_DIR set).
TEST_F(NetworkDockDiscovery, ScreenshotOfTheListWithDiscoveredDocks)
{
    VX_REQUIRE_TEST_DATABASE();
    PageDatabaseScope db;
    ASSERT_TRUE(db.ok());
    // These two rows reach the grid through the database when the form is shown. The first dock
    // answers the search and must not be doubled; the second never answers and must stay listed.
    ASSERT_TRUE(db.AddNetworkDock("127.31.0.31", "Wiznet", "Live", true, "10031", "Bench North"));
    ASSERT_TRUE(db.AddNetworkDock("127.31.0.32", "Digi", "Listening", true, "10032", "Bench South"));
    responder.Docks.clear();
    responder.AddWiznetDock(QHostAddress("127.31.0.31"), "10031");
    responder.AddWiznetDock(QHostAddress("127.31.0.33"), "10033");
    responder.AddDigiDock(QHostAddress("127.31.0.34"));
    DigiDock("127.31.0.34", 10034);
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    form->btnAutodetectClick();
    // Wiznet replies are merged before the Digi docks, which fixes the new rows as 3 and 4.
    EXPECT_EQ(GridText(*form), (QStringList{"1|1|127.31.0.31|Wiznet|Live|Solv|10031|Bench North",
                                            "2|1|127.31.0.32|Digi|Listening|Solv|10032|Bench South",
                                            "3|0|127.31.0.33|Wiznet|Live|Solv|10033| ",
                                            "4|0|127.31.0.34|Digi|Live|Solv|10034| "}));
    // The condition is never true, so this runs for its full 200 ms and the result is of no
    // interest.
    waitUntil([] { return false; }, 200); // let the last paint land
    const QPixmap shot = form->grab();
    ASSERT_FALSE(shot.isNull());
    // Without the variable the picture is taken and checked but not written.
    const QByteArray dir = qgetenv("VANTRELIX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("network-dock-list.png"), "PNG"));
    }
}

} // namespace
