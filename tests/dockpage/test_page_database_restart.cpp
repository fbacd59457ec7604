// The database server going away in the middle of a page's database work, and coming back. Runs
// on a cluster of its own so that stopping it does not disturb the tests that run beside it.
#include "Dialogs.h"
#include "Global.h"
#include "OwnerLookup.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Puts the global database settings back when the test ends, also when an assertion ends it early.
struct SavedDBSettings {
    const TDBSettings saved = DBSettings;
    ~SavedDBSettings() { DBSettings = saved; }
};

TEST(PageDatabaseRestart, AStoppedServerFailsTheOperationCleanlyAndTheNextOneWorksWhenItIsBack)
{
    VX_REQUIRE_TEST_DATABASE();
    PrivateTestCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    auto db = std::make_unique<TestDatabase>(cluster.server(), cluster.mainTemplate(), cluster.userTemplate());
    ASSERT_TRUE(db->ok()) << db->error().toStdString();
    ASSERT_TRUE(db->exec(TestDatabase::Main,
                         QStringLiteral("INSERT INTO Instrument_information (Instrument_type, Serial_Number, susrid, locid) "
                                        "VALUES ('SV', '00004711', 5, 6)")))
        << db->lastError().toStdString();

    const SavedDBSettings restore;
    DBSettings.ServerName = cluster.server().host;
    DBSettings.ServerPort = QString::number(cluster.server().port);
    DBSettings.UserName = cluster.server().user;
    DBSettings.DatabaseName = db->name(TestDatabase::Main);
    ScriptedDialogs dialogs;
    const QString select = QStringLiteral("SELECT * FROM eventdata WHERE instr_serial_number = :serial");
    const TQueryParams params{{QStringLiteral("serial"), QStringLiteral("00004711")}};
    // Connects, opens the instrument's events and starts a new row for it.
    const auto openWithNewRow = [&](TPageConnection &connection, TPageQuery &events,
                                    TPageSequence &keys) -> ::testing::AssertionResult {
        if (!connection.Connect())
            return ::testing::AssertionFailure() << connection.LastError().toStdString();
        if (!OpenQ(connection, events, keys, select, QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"), params))
            return ::testing::AssertionFailure() << "the events did not open";
        if (!events.Append())
            return ::testing::AssertionFailure() << "no row could be appended";
        events.SetField(QStringLiteral("instr_serial_number"), QStringLiteral("00004711"));
        return ::testing::AssertionSuccess();
    };

    {
        TPageConnection connection(TPageDbParams::Main());
        TPageQuery events;
        TPageSequence keys;
        ASSERT_TRUE(openWithNewRow(connection, events, keys));

        ASSERT_TRUE(cluster.halt()) << cluster.error().toStdString();

        // The row cannot be stored: the post says so with the server's reason; nothing is thrown.
        EXPECT_FALSE(events.Post());
        EXPECT_FALSE(events.LastError().isEmpty());
        // Opening again on the dead connection: one dialog names the step that failed (the driver
        // may already have closed the connection, or finds out when the statement runs).
        dialogs.clear();
        EXPECT_FALSE(OpenQ(connection, events, keys, select, QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"), params));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const QString text = dialogs.messages().front().text;
        EXPECT_TRUE(text.contains(QLatin1String("\r\n\r\nSetting Query Connection\r\n\r\n"))
                    || text.contains(QLatin1String("\r\n\r\nActiving Query\r\n\r\n")))
            << text.toStdString();
        EXPECT_FALSE(events.Active());
    }

    // New operations while the server is down: no connection, defaults, no message.
    dialogs.clear();
    int loc = 0;
    EXPECT_EQ(GetSUserLocID(QStringLiteral("SV"), QStringLiteral("00004711"), loc), -999);
    EXPECT_EQ(loc, -999);
    TPageConnection down(TPageDbParams::Main());
    EXPECT_FALSE(down.Connect());
    EXPECT_TRUE(down.LastError().startsWith(QLatin1String("Database connection failed"))) << down.LastError().toStdString();
    EXPECT_TRUE(dialogs.messages().empty());

    ASSERT_TRUE(cluster.resume()) << cluster.error().toStdString();

    EXPECT_EQ(GetSUserLocID(QStringLiteral("SV"), QStringLiteral("00004711"), loc), 5);
    EXPECT_EQ(loc, 6);
    {
        TPageConnection connection(TPageDbParams::Main());
        TPageQuery events;
        TPageSequence keys;
        ASSERT_TRUE(openWithNewRow(connection, events, keys));
        EXPECT_TRUE(events.Post()) << events.LastError().toStdString();
        EXPECT_GT(events.FieldByName(QStringLiteral("evtidx")).toInt(), 0);
    }
    EXPECT_TRUE(dialogs.messages().empty());

    db.reset();
}

} // namespace
