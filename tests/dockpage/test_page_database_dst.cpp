// Device times are wall-clock values without a zone: a time in the hour that a daylight-saving
// change skips, or in the hour it repeats, is stored as read and found again by the same time.
#include "Dialogs.h"
#include "Global.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <time.h>

namespace {

// A zone with daylight saving, set before main() and so before any thread of the program starts.
const bool g_zoneSet = [] {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    return true;
}();

class PageDatabaseDstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        m_db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(m_db->ok()) << m_db->error().toStdString();
        m_settings = std::make_unique<ScopedDbSettings>(*m_db);
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScopedDbSettings> m_settings;
    ScriptedDialogs m_dialogs;
};

TEST_F(PageDatabaseDstTest, TimesInTheSkippedAndTheRepeatedHourAreStoredOnceAsRead)
{
    ASSERT_TRUE(g_zoneSet);
    // The zone really skips the first time: as a local time it does not exist.
    ASSERT_FALSE(QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15)).isValid());

    const struct {
        QDateTime device;
        const char *stored;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15)), "2024-03-31 02:30:15"},  // skipped hour
        {QDateTime(QDate(2024, 10, 27), QTime(2, 30, 15)), "2024-10-27 02:30:15"}, // repeated hour
        {QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0)), "2024-07-01 12:00:00"},    // summer time
    };
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect()) << connection.LastError().toStdString();
    for (const auto &c : cases) {
        // The writers' add-or-skip: look the event up by its start, append it when it is not there.
        for (int pass = 0; pass < 2; ++pass) {
            TPageQuery events;
            TPageSequence keys;
            ASSERT_TRUE(OpenQ(connection, events, keys,
                              QStringLiteral("SELECT * FROM eventdata WHERE instr_serial_number = :serial AND starttime = :start"),
                              QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"),
                              {{QStringLiteral("serial"), QStringLiteral("00000031")}, {QStringLiteral("start"), c.device}}));
            if (pass == 1) {
                ASSERT_EQ(events.RecordCount(), 1) << c.stored << ": not found by the time it was stored with";
                EXPECT_EQ(DbTime(DbTimeFromValue(events.FieldByName(QStringLiteral("starttime")))), DbTime(c.device))
                    << c.stored;
                continue;
            }
            ASSERT_TRUE(events.IsEmpty());
            ASSERT_TRUE(events.Append());
            ASSERT_TRUE(events.SetField(QStringLiteral("instr_serial_number"), QStringLiteral("00000031")));
            ASSERT_TRUE(events.SetField(QStringLiteral("starttime"), c.device)) << events.LastError().toStdString();
            ASSERT_TRUE(events.Post()) << events.LastError().toStdString();
        }
        EXPECT_EQ(m_db->scalar(TestDatabase::Main,
                               QStringLiteral("SELECT count(*) FROM eventdata WHERE to_char(starttime, "
                                              "'YYYY-MM-DD HH24:MI:SS') = ?"),
                               {QString::fromLatin1(c.stored)})
                      .toInt(),
                  1)
            << c.stored;
    }
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata")).toInt(), 3);
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata WHERE starttime IS NULL")).toInt(), 0);
    EXPECT_TRUE(m_dialogs.messages().empty());
}

} // namespace
