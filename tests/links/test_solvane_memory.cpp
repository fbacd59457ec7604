/*
 * Runs the component's downloads and clearing requests and compares three things: the requests the
 * simulator logged, the events the component raised and the stores it filled. A typical test goes
 * online, fills the simulator, calls watch() to bind the events to a fresh outcome, starts one
 * operation and waits in settle() for it to end. Records need the session headers first, since the
 * record count is taken from them. The table tests repeat this for each row, and the last tests
 * check the byte layouts alone and the same downloads over IrDA.
 */
#include "SolvaneMemoryLayout.h"
#include "SolvanePtyFixture.h"
#include "SolvaneTestFixture.h"

#include <optional>
#include <utility>
#include <vector>

// The event logger, session header and record downloads and the clearing requests of TSolvane,
// against the simulated instrument on a pty.
namespace {

using Sim = InstrumentSimulator;

// What the component reported since the last watch(). The results are kept as lists so that a
// completion raised twice shows up as a second entry. The five error events share one counter, so
// a test knows which one it was only from the operation it started.
struct Outcome {
    int eventsDone = 0;
    int errors = 0;
    int blackbox = 0;
    int cleared = 0;
    std::vector<TDownloadResult> sessions;
    std::vector<TDownloadResult> records;
    std::vector<std::pair<int, int>> progress;
};

// Adds to the pty fixture the outcome of one operation and the means to fill the simulator. The
// callbacks capture the fixture and write into its single outcome, so operations are watched one
// after another.
class SolvaneMemory : public SolvanePtyFixture {
protected:
    // Binds every memory event of the component to `out`.
    void watch()
    {
        // Starting from zero matters because finished() looks at totals: a count left from an
        // earlier operation would end the next settle() at once. The time-out count belongs to the
        // base fixture and is not reset here.
        out = Outcome();
        solvane->OnEventsDownloaded = [this](QObject *) { ++out.eventsDone; };
        solvane->OnErrorDownloadingEvents = [this](QObject *) { ++out.errors; };
        solvane->OnErrorDownloadingSessions = [this](QObject *) { ++out.errors; };
        solvane->OnErrorDownloadingRecords = [this](QObject *) { ++out.errors; };
        solvane->OnErrorClearingEvents = [this](QObject *) { ++out.errors; };
        solvane->OnErrorClearingDatalogger = [this](QObject *) { ++out.errors; };
        solvane->OnEventLoggerCleared = [this](QObject *) { ++out.cleared; };
        solvane->OnDataloggerCleared = [this](QObject *) { ++out.cleared; };
        solvane->OnIsBlackbox = [this](QObject *) { ++out.blackbox; };
        solvane->OnSessionsDownloaded = [this](QObject *, TDownloadResult r) { out.sessions.push_back(r); };
        solvane->OnRecordsDownloaded = [this](QObject *, TDownloadResult r) { out.records.push_back(r); };
        // One handler serves all three downloads, so the list holds their reports in the order
        // they were raised.
        auto progress = [this](QObject *, int position, int total) { out.progress.emplace_back(position, total); };
        solvane->OnEvtDownloadProgress = progress;
        solvane->OnSessDownloadProgress = progress;
        solvane->OnRecDownloadProgress = progress;
    }

    // True once any completion, error, clearing or time-out has been counted. The black box notice
    // is left out on purpose, because a download may still follow it; a test that expects the
    // notice alone waits for that count itself.
    bool finished() const
    {
        return out.eventsDone + out.errors + out.cleared + int(out.sessions.size() + out.records.size()) > 0 ||
               timeOuts > 0;
    }

    bool settle() { return waitUntil([this] { return finished(); }, 60000); }

    // Gives every event values derived from its number, so a misplaced entry is noticed: event 7
    // has maximum 107, average 57, duration 210 and flags 7. The day stays within 1 to 28 and the
    // minute within 0 to 59, so the date is valid for any count.
    void addEvents(int count)
    {
        for (int i = 1; i <= count; ++i)
            sim->events.push_back(sim->makeEvent(Sim::packTime(QDateTime(QDate(2026, 3, 1 + i % 28), QTime(10, i % 60, 0))),
                                                 100 + i, 50 + i, 30 * i, i % 32));
    }

    // Adds one session per count, numbered from 1 in each call. The number is also the day in May,
    // so a call can take at most 31 counts. {6, 0, 20} gives session 2 no records at all.
    void addSessions(std::initializer_list<int> recordCounts)
    {
        int n = 0;
        for (int records : recordCounts) {
            ++n;
            sim->sessions.push_back(
                Sim::makeSession(n, records, Sim::packTime(QDateTime(QDate(2026, 5, n), QTime(8, 0, 0))), 60));
        }
    }

    // Brings the sessions' headers into the component.
    bool headers()
    {
        // The result is worked out before the second watch(), which wipes the outcome it is read
        // from. That second call and the cleared log leave the caller with only what the record
        // download itself causes.
        watch();
        solvane->DownloadSessions();
        // Exactly one completion without error is accepted; a second one would make the lists
        // differ.
        const bool done = settle() && out.sessions == std::vector<TDownloadResult>{ddNoError};
        watch();
        sim->clearLog();
        return done;
    }

    Outcome out;
};

} // namespace

TEST_F(SolvaneMemory, EventsAreAskedThreeAtATimeInTheirShortOrLongForm)
{
    struct Case {
        int type;
        const char *firmware;
        int size;
    };
    // The long form needs both type 9 and firmware 9.2 or later: type 10 with 9.21 stays at 10
    // bytes, and 10.1 counts as later than 9.2 although its text sorts before it.
    const Case cases[] = {
        {9, "6.5", 10},  {9, "9.1", 10}, {10, "9.21", 10}, // short form: flags read as -999
        {9, "9.21", 12}, {9, "10.1", 12},                  // 9.2 and later, compared as numbers
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " type " + std::to_string(c.type));
        ASSERT_TRUE(online(instrument(c.type, c.firmware)));
        ASSERT_EQ(sim->eventSize(), c.size);
        addEvents(7);
        watch();
        solvane->DownloadEvents();
        ASSERT_TRUE(settle());
        EXPECT_EQ(out.eventsDone, 1);
        // The counter is asked first, then entries 1, 4 and 7 as starting points. The last request
        // still asks for three although one event is left.
        EXPECT_EQ(requests(), (QList<QByteArray>{"CKE", bytes({'D', 'E', 'D', 1, 3}), bytes({'D', 'E', 'D', 4, 3}),
                                                 bytes({'D', 'E', 'D', 7, 3})}));
        EXPECT_EQ(solvane->EventCounter(), 7);
        EXPECT_EQ(solvane->EventIndex, 7);
        ASSERT_EQ(solvane->Events.size(), 7);
        // Events are numbered from 1 but stored from 0. Every stored entry has the full size, so
        // only its first 10 bytes can be compared with a short one; the flags an instrument did
        // not send read as -999.
        for (int i = 1; i <= 7; ++i) {
            const QByteArray sent = sim->events[size_t(i - 1)];
            const TSolvaneEvent e = solvane->Event(i);
            EXPECT_EQ(solvane->Events[i - 1].size(), TSolvaneEvent::Size);
            EXPECT_EQ(solvane->Events[i - 1].left(10), sent.left(10));
            EXPECT_EQ(e.MaxReading, 100 + i);
            EXPECT_EQ(e.AvgReading, 50 + i);
            EXPECT_EQ(e.Duration, 30 * i);
            EXPECT_EQ(e.AlarmFlags, c.size == 12 ? i % 32 : -999);
        }
        // One progress per event, and once more after each reply.
        const std::vector<std::pair<int, int>> progress{{1, 7}, {2, 7}, {3, 7}, {3, 7}, {4, 7}, {5, 7},
                                                        {6, 7}, {6, 7}, {7, 7}, {7, 7}};
        // Seven events and three replies give ten reports.
        EXPECT_EQ(out.progress, progress);
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

TEST_F(SolvaneMemory, EveryReportedEventIsKeptSoClearingLosesNothingUnread)
{
    ASSERT_TRUE(online(instrument(9, "9.21")));
    // The starting entry travels as a single byte in the request, so 255 is the highest number it
    // can hold.
    addEvents(255);
    watch();
    solvane->DownloadEvents();
    ASSERT_TRUE(settle());
    EXPECT_EQ(out.eventsDone, 1);
    EXPECT_EQ(solvane->EventCounter(), 255);
    ASSERT_EQ(solvane->Events.size(), 255);
    EXPECT_EQ(solvane->Events.back(), sim->events.back());
    // 255 events at three per request make 85 requests.
    EXPECT_EQ(commands().count("DED"), 85);

    // Without a fresh outcome the finished download would satisfy settle() before the clearing was
    // answered.
    watch();
    solvane->ClearEvents();
    ASSERT_TRUE(settle());
    EXPECT_EQ(out.cleared, 1);
    EXPECT_TRUE(sim->events.empty());
}

TEST_F(SolvaneMemory, EventDownloadEndsAndFails)
{
    // Each row ends in exactly one of these ways, and the counts of the other two must stay zero.
    enum class Result { Done, Error, TimeOut };
    struct Case {
        const char *name;
        // Tells the refused counter apart from the empty logger, as both send no DED.
        QByteArray command;
        std::function<void(Sim &)> arrange;
        Result result;
        int dedRequests;
        int stored;
    };
    // A refused DED is repeated up to five times, so two NAKs cost 2 + 3 = 5 requests for seven
    // events, and the sixth NAK in a row raises the error. A reply for another index is not
    // repeated but fails at once.
    const Case cases[] = {
        {"no events: no DED", "", [](Sim &) {}, Result::Done, 0, 0},
        {"two NAKs are repeated", "DED", [](Sim &s) { s.misbehave("DED", Sim::Fault::Nak, 2); }, Result::Done, 5, 7},
        {"six NAKs: five repeats, then the error", "DED", [](Sim &s) { s.misbehave("DED", Sim::Fault::Nak, 6); },
         Result::Error, 6, 0},
        {"another index: the error, nothing stored", "DED",
         [](Sim &s) { s.misbehave("DED", Sim::Fault::WrongEcho); }, Result::Error, 1, 0},
        {"DataNotFound ends the download", "DED",
         [](Sim &s) {
             // A delay of 0 uses up the first reply without changing it, so the override meets the
             // second request. By then three events are stored, and they are kept.
             s.misbehave("DED", Sim::Fault::Delay, 1, 0);
             s.overrideReply("DED", "ACKDataNotFound");
         },
         Result::Done, 2, 3},
        {"replies that bring no event count as refusals", "DED",
         [](Sim &s) {
             // Six such replies are needed to go through the first request and its five repeats.
             for (int i = 0; i < 6; ++i)
                 s.overrideReply("DED", bytes({'A', 'C', 'K', 1, 0}));
         },
         Result::Error, 6, 0},
        {"a reply claiming more than it carries stores what it carries", "DED",
         [](Sim &s) {
             // The reply claims three events but holds one whole event and five bytes of the next.
             // One is stored, the download goes on from event 2, and two more requests bring 2 to
             // 4 and 5 to 7: three requests in all.
             QByteArray r = bytes({'A', 'C', 'K', 1, 3}) + s.events[0] + s.events[1].left(5);
             s.overrideReply("DED", r);
         },
         Result::Done, 3, 7},
        {"refused counter", "CKE", [](Sim &s) { s.misbehave("CKE", Sim::Fault::Nak); }, Result::Error, 0, 0},
        {"lost reply: the time-out ends the chain", "DED", [](Sim &s) { s.misbehave("DED", Sim::Fault::Silence); },
         Result::TimeOut, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(online(instrument(9, "6.5")));
        // The refused counter row gets events too, so that its empty store comes from the refusal
        // and not from an empty logger.
        if (c.dedRequests > 0 || c.command == "CKE")
            addEvents(7);
        // This has to come after the events are added, because one row builds its reply from the
        // first two of them.
        c.arrange(*sim);
        watch();
        // Where the reply is lost the test waits for the 10 s limit to run out: shortened here.
        std::optional<ScopedLimitScale> shortLimit;
        // The scale is held only for this row and ends with the round; 0.2 turns the 10 s into 2
        // s.
        if (c.result == Result::TimeOut)
            shortLimit.emplace(0.2);
        solvane->DownloadEvents();
        ASSERT_TRUE(settle());
        Clock::pump(200); // nothing else follows
        EXPECT_EQ(out.eventsDone, c.result == Result::Done ? 1 : 0);
        EXPECT_EQ(out.errors, c.result == Result::Error ? 1 : 0);
        EXPECT_EQ(timeOuts, c.result == Result::TimeOut ? 1 : 0);
        EXPECT_EQ(commands().count("DED"), c.dedRequests);
        EXPECT_EQ(solvane->Events.size(), c.stored);
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

// watch() is not called here, so no event is bound and the component shows its results as messages
// instead.
TEST_F(SolvaneMemory, UnboundEventsShowTheirMessages)
{
    ASSERT_TRUE(online(instrument(9, "6.5")));
    addEvents(2);
    solvane->DownloadEvents();
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"Events download complete Events = 2 2"});
    // Otherwise the message of the first download would end the next wait immediately.
    dialogs.clear();
    sim->overrideReply("CKE", "NAK");
    solvane->DownloadEvents();
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"Error Reading Event Counter, Data = NAK"});
}

TEST_F(SolvaneMemory, SessionHeadersAreDownloaded)
{
    ASSERT_TRUE(online(instrument(9, "9.21")));
    addSessions({6, 0, 20});
    watch();
    solvane->DownloadSessions();
    ASSERT_TRUE(settle());
    EXPECT_EQ(out.sessions, std::vector<TDownloadResult>{ddNoError});
    // The counter comes first, then one request per session, also for the one without records.
    EXPECT_EQ(requests(), (QList<QByteArray>{"CKD", bytes({'R', 'S', 'S', 1}), bytes({'R', 'S', 'S', 2}),
                                             bytes({'R', 'S', 'S', 3})}));
    EXPECT_EQ(solvane->SessionCounter(), 3);
    ASSERT_EQ(solvane->Sessions.size(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(solvane->Sessions[n - 1], sim->sessions[size_t(n - 1)].header);
    // Taken by its number from 1, while the store below is indexed from 0.
    const TSessionHeader third = solvane->SessionHeader(3);
    EXPECT_EQ(third.RecordCount, 20);
    EXPECT_EQ(third.SampleInterval, 60);
    EXPECT_EQ(third.StartTime, Sim::packTime(QDateTime(QDate(2026, 5, 3), QTime(8, 0, 0))));
    // 20 records at an interval of 60 s put the end 1200 s after the start.
    EXPECT_EQ(third.EndTime, third.StartTime + 20 * 60);
    EXPECT_EQ(third.FirmwareText, QByteArray("SVNE"));
    EXPECT_EQ(third.encode(), solvane->Sessions[2]);
    EXPECT_EQ(out.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(SolvaneMemory, SessionDownloadEndsAndFails)
{
    struct Case {
        const char *name;
        bool datalogger;
        bool downloadBlackBox;
        std::function<void(Sim &)> arrange;
        // Empty where OnSessionsDownloaded must not be raised at all.
        std::vector<TDownloadResult> result;
        int blackbox;
        int errors;
        int rssRequests;
        int counter;
    };
    // An instrument that is no datalogger always gives the notice, and its sessions are read only
    // if the black box is wanted. Refused headers cost one request and five repeats, six in all,
    // while a refused counter stops the chain before any RSS.
    const Case cases[] = {
        {"no sessions", true, false, [](Sim &s) { s.sessions.clear(); }, {ddNoError}, 0, 0, 0, 0},
        {"not a datalogger: only the notice", false, false, [](Sim &) {}, {}, 1, 0, 0, 0},
        {"not a datalogger, black box wanted", false, true, [](Sim &) {}, {ddNoError}, 1, 0, 2, 2},
        {"invalid session number ends with missing data", true, false,
         [](Sim &s) {
             // Lets the first header through unchanged, so the refusal meets session 2. The
             // counter is then lowered from 2 to 1, the number of headers really received.
             s.misbehave("RSS", Sim::Fault::Delay, 1, 0);
             s.overrideReply("RSS", "ACKInvalid Session Number");
         },
         {ddMissingData}, 0, 0, 2, 1},
        {"refused headers: five repeats", true, false, [](Sim &s) { s.misbehave("RSS", Sim::Fault::Nak, 6); }, {},
         0, 1, 6, 2},
        {"refused counter", true, false, [](Sim &s) { s.misbehave("CKD", Sim::Fault::Garbage); }, {}, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config config = instrument(9, "9.21");
        config.datalogger = c.datalogger;
        ASSERT_TRUE(online(config));
        // Every round starts with two sessions; the row without any removes them again in its
        // arrangement.
        addSessions({3, 4});
        c.arrange(*sim);
        solvane->DownloadBlackBox = c.downloadBlackBox;
        watch();
        solvane->DownloadSessions();
        // The row with the notice alone raises nothing that finished() looks at, so settle() would
        // wait in vain there.
        if (c.result.empty() && c.errors == 0)
            ASSERT_TRUE(waitUntil([&] { return out.blackbox > 0; }));
        else
            ASSERT_TRUE(settle());
        // Gives a request or event that should not follow the time to show itself.
        Clock::pump(200);
        EXPECT_EQ(out.sessions, c.result);
        EXPECT_EQ(out.blackbox, c.blackbox);
        EXPECT_EQ(out.errors, c.errors);
        EXPECT_EQ(commands().count("RSS"), c.rssRequests);
        // After an error the counter is not part of what a row checks.
        if (c.errors == 0) {
            EXPECT_EQ(solvane->SessionCounter(), c.counter);
        }
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

TEST_F(SolvaneMemory, RecordsComeAcrossSeveralPackets)
{
    struct Case {
        const char *name;
        int perPacket;
        int session;
        int start;
        // The starting record of each expected request.
        QList<int> asked;
    };
    // Each request starts where the packet before it ended: 40 records at 14 per packet are asked
    // from 1, 15 and 29. Session 9 does not exist, so session 3 is read instead, and 40 records at
    // 8 per packet take five requests.
    const Case cases[] = {
        {"four per packet", 4, 2, 1, {1, 5}},
        {"fourteen per packet", 14, 3, 1, {1, 15, 29}},
        {"resumed at record 5", 4, 2, 5, {5}},
        {"session beyond the counter takes the last", 8, 9, 1, {1, 9, 17, 25, 33}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(online(instrument(9, "9.21")));
        addSessions({3, 6, 40});
        // The record count and the highest session number come from these headers, so the records
        // cannot be asked for before them.
        ASSERT_TRUE(headers());
        solvane->setRecordsPerPacket(c.perPacket);
        solvane->DownloadRecords(c.session, c.start);
        ASSERT_TRUE(settle());
        // Mirrors the component's fallback to the last session, so the checks below look at the
        // session really read.
        const int session = std::min(c.session, 3);
        const auto &records = sim->sessions[size_t(session - 1)].records;
        EXPECT_EQ(out.records, std::vector<TDownloadResult>{ddNoError});
        EXPECT_EQ(solvane->CurrentSession, session);
        EXPECT_EQ(solvane->RecordCounter(), int(records.size()));
        // The index ends one past the last record, which is also the position in the final
        // progress report: 7 of 6 for session 2.
        EXPECT_EQ(solvane->RecordIndex, int(records.size()) + 1);
        QList<int> asked;
        // Only record requests are in the log, since headers() cleared it. Byte 3 is the session,
        // bytes 4 and 5 the first record with the high byte first, and byte 6 the packet size.
        for (const QByteArray &r : requests()) {
            ASSERT_EQ(r.size(), 7);
            EXPECT_EQ(int(std::uint8_t(r[3])), session);
            EXPECT_EQ(int(std::uint8_t(r[6])), c.perPacket);
            asked.append((std::uint8_t(r[4]) << 8) | std::uint8_t(r[5]));
        }
        EXPECT_EQ(asked, c.asked);
        // The store has room for the whole session even when the download is resumed. The records
        // before the starting one were not fetched in this round, so the loop begins at the
        // starting record.
        ASSERT_EQ(solvane->Records.size(), qsizetype(records.size()));
        for (int n = c.start; n <= int(records.size()); ++n) {
            EXPECT_EQ(solvane->Records[n - 1], records[size_t(n - 1)]);
            EXPECT_EQ(solvane->Record(n).SessionNumber, session);
            EXPECT_EQ(solvane->Record(n).MaxReading, n * 10);
        }
        EXPECT_EQ(out.progress.back(), std::make_pair(int(records.size()) + 1, int(records.size())));
    }
}

TEST_F(SolvaneMemory, RecordDownloadEndsAndFails)
{
    struct Case {
        const char *name;
        int session;
        std::function<void(Sim &)> arrange;
        // Empty where the download must end in the error event instead of a completion.
        std::vector<TDownloadResult> result;
        int errors;
        int dsdRequests;
        int recordCounter;
    };
    // The six records of session 2 take two packets, so two wrong echoes make 2 + 2 = 4 requests.
    // Wrong echoes, empty replies and NAKs share the limit of five repeats, while a reply saying
    // that the data or session is absent is not repeated and completes with missing data.
    const Case cases[] = {
        {"a session without records completes at once", 1, [](Sim &) {}, {ddNoError}, 0, 0, 0},
        {"two wrong echoes are asked again", 2, [](Sim &s) { s.misbehave("DSD", Sim::Fault::WrongEcho, 2); },
         {ddNoError}, 0, 4, 6},
        {"wrong echoes count against the limit", 2, [](Sim &s) { s.misbehave("DSD", Sim::Fault::WrongEcho, 50); },
         {}, 1, 6, 6},
        {"replies without records count against the limit", 2,
         [](Sim &s) {
             // Fifty is far more than the six requests allowed, so the download can end only
             // through the limit and not because the replies ran out.
             for (int i = 0; i < 50; ++i)
                 s.overrideReply("DSD", bytes({'A', 'C', 'K', 1, 0, 0}));
         },
         {}, 1, 6, 6},
        {"NAKs: five repeats", 2, [](Sim &s) { s.misbehave("DSD", Sim::Fault::Nak, 6); }, {}, 1, 6, 6},
        {"DataNotFound ends with missing data", 2, [](Sim &s) { s.overrideReply("DSD", "ACKDataNotFound"); },
         {ddMissingData}, 0, 1, 6},
        {"invalid session number ends with missing data", 2,
         [](Sim &s) { s.overrideReply("DSD", "ACKInvalid Session Number"); }, {ddMissingData}, 0, 1, 6},
        {"a header claiming 9000 records is limited to 8184", 3, [](Sim &) {}, {ddMissingData}, 0, 3, 8184},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(online(instrument(9, "9.21")));
        addSessions({0, 6, 5});
        // Changes only the header: session 3 still holds five records, so the download runs out of
        // data long before 8184. It must be done before headers(), which copies the count into the
        // component.
        SolvaneEE::setU16(sim->sessions[2].header, TSessionHeader::OfsRecordCount, 9000);
        ASSERT_TRUE(headers());
        // Arranged after the headers are in, so the faults meet only the record download.
        c.arrange(*sim);
        solvane->DownloadRecords(c.session, 1);
        ASSERT_TRUE(settle());
        Clock::pump(200);
        EXPECT_EQ(out.records, c.result);
        EXPECT_EQ(out.errors, c.errors);
        EXPECT_EQ(commands().count("DSD"), c.dsdRequests);
        EXPECT_EQ(solvane->RecordCounter(), c.recordCounter);
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

TEST_F(SolvaneMemory, ClearingTheLoggers)
{
    ASSERT_TRUE(online(instrument(9, "9.21")));
    addEvents(3);
    addSessions({2});
    watch();
    solvane->ClearDatalogger();
    ASSERT_TRUE(settle());
    EXPECT_EQ(out.cleared, 1);
    EXPECT_TRUE(sim->sessions.empty());
    // Clearing the datalogger must leave the event logger alone.
    EXPECT_EQ(sim->events.size(), 3u);

    // The refusal is raised as an error event and shows no message, because the event is bound.
    sim->misbehave("CLE", Sim::Fault::Nak);
    watch();
    solvane->ClearEvents();
    ASSERT_TRUE(settle());
    EXPECT_EQ(out.errors, 1);
    EXPECT_TRUE(dialogs.messages().empty());

    // Unbound: the confirmation as a message.
    solvane->OnEventLoggerCleared = nullptr;
    solvane->ClearEvents();
    // With the event unbound the outcome no longer changes, so the message itself is waited for.
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"Events Cleared"});
}

TEST_F(SolvaneMemory, LinkDownRaisesOnlyTheErrorEvent)
{
    ASSERT_TRUE(online(instrument(9, "9.21")));
    watch();
    carrier->close();
    // The component must see the link as down before the calls, or they would be sent as usual.
    ASSERT_TRUE(waitUntil([&] { return !link->Connected(); }));
    // Drops whatever was exchanged up to here, so the log can show only what the five calls send.
    sim->clearLog();
    solvane->DownloadEvents();
    solvane->ClearEvents();
    solvane->DownloadSessions();
    solvane->ClearDatalogger();
    solvane->DownloadRecords(1, 1);
    // Checked before the clock runs on, so each call has to raise its error before it returns.
    EXPECT_EQ(out.errors, 5);
    Clock::pump(100);
    EXPECT_TRUE(sim->requests().isEmpty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(SolvaneMemoryLayout, FieldsSitAtTheirOffsets)
{
    TSessionHeader h;
    h.Word0 = 7;
    // Negative on purpose: it must survive encoding as -2, while the limited count below turns it
    // into 0.
    h.RecordCount = -2;
    h.StartTime = 0x11223344;
    h.EndTime = 0x55667788;
    h.SerialNumber = 123456789;
    h.SampleInterval = 30;
    h.StelLevel = -5;
    h.FirmwareText = "9.21";
    h.AlarmFlags = 0x0102;
    h.SensorCode = 13;
    h.Word62 = -1;
    const QByteArray b = h.encode();
    ASSERT_EQ(b.size(), 64);
    EXPECT_EQ(SolvaneEE::s16(b, 4), -2);
    EXPECT_EQ(SolvaneEE::u32(b, 6), 0x11223344u);
    EXPECT_EQ(SolvaneEE::u32(b, 10), 0x55667788u);
    EXPECT_EQ(SolvaneEE::u32(b, 14), 123456789u);
    EXPECT_EQ(SolvaneEE::u16(b, 18), 30);
    EXPECT_EQ(SolvaneEE::s16(b, 42), -5);
    EXPECT_EQ(b.mid(52, 4), QByteArray("9.21"));
    EXPECT_EQ(SolvaneEE::u16(b, 56), 0x0102);
    EXPECT_EQ(SolvaneEE::u16(b, 60), 13);
    EXPECT_EQ(h.LimitedRecordCount(), 0);
    const TSessionHeader back = TSessionHeader::decode(b);
    EXPECT_EQ(back.encode(), b);
    EXPECT_EQ(TSessionHeader::decode(QByteArray(3, '\x01')).RecordCount, 0); // short: zero-filled

    // Every 16-bit field goes to its own place and comes back into its own member.
    using H = TSessionHeader;
    // Pairs each 16-bit offset with its member, so one loop can fill and check them all. A new
    // 16-bit field needs a row here to be covered.
    const std::pair<int, std::int16_t H::*> words[] = {
        {0, &H::Word0},           {2, &H::Word2},           {4, &H::RecordCount},     {18, &H::SampleInterval},
        {20, &H::UnitSettings},   {22, &H::MinReading},     {24, &H::MaxReading},     {26, &H::AvgReading},
        {28, &H::Twa},            {30, &H::Stel},           {32, &H::MinTemperature}, {34, &H::MaxTemperature},
        {36, &H::DangerLevel},    {38, &H::WarningLevel},   {40, &H::TwaLevel},       {42, &H::StelLevel},
        {56, &H::AlarmFlags},     {58, &H::Word58},         {60, &H::SensorCode},     {62, &H::Word62},
    };
    H all;
    // Steps of 37 give the twenty fields different values from -263 to 440, with both signs and no
    // zero. Swapped fields and fields that are never written are therefore both noticed.
    std::int16_t value = -300;
    for (const auto &[offset, field] : words) {
        value = std::int16_t(value + 37);
        all.*field = value;
    }
    // Encoded only after all members are set, so a field written over its neighbour would spoil
    // the neighbour's value.
    const QByteArray wire = all.encode();
    const H read = H::decode(wire);
    for (const auto &[offset, field] : words) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(SolvaneEE::s16(wire, offset), all.*field);
        EXPECT_EQ(read.*field, all.*field);
    }
    // These eight bytes belong to none of the fields above and stay zero.
    EXPECT_EQ(wire.mid(44, 8), QByteArray(8, '\0'));

    TDataloggerRecord r{3, 1, -10, 20, 300};
    const QByteArray rb = r.encode();
    // Two single bytes are followed by three little-endian words: -10 is 0xFFF6, sent as F6 FF,
    // and 300 is 0x012C, sent as 2C 01.
    EXPECT_EQ(rb, bytes({3, 1, 0xF6, 0xFF, 20, 0, 0x2C, 0x01}));
    EXPECT_EQ(TDataloggerRecord::decode(rb).AvgReading, 300);

    const QByteArray shortEvent = bytes({1, 2, 3, 4, 5, 0, 6, 0, 7, 0});
    // The short entry is filled up to 12 bytes with flags that read as -999, while a 12-byte
    // entry, as in the last check, is stored unchanged.
    const QByteArray stored = TSolvaneEvent::storedEntry(shortEvent);
    EXPECT_EQ(stored.size(), 12);
    EXPECT_EQ(TSolvaneEvent::decode(stored).AlarmFlags, -999);
    EXPECT_EQ(TSolvaneEvent::decode(stored).Duration, 7);
    EXPECT_EQ(TSolvaneEvent::storedEntry(shortEvent + bytes({0x10, 0})), shortEvent + bytes({0x10, 0}));
}

// Over IrDA an older instrument's replies come in 40-byte pieces; a new-generation one sends each
// reply whole. Both must reassemble into the same stores.
TEST(SolvaneMemoryOverIrda, RepliesInPiecesFillTheSameStores)
{
    // Declared outside the loop so that it covers both rigs from start to destruction.
    ScopedClockScale fast(0.05);
    for (const char *firmware : {"7.6", "9.21"}) {
        SCOPED_TRACE(firmware);
        SolvaneRig rig;
        Sim::Config config;
        config.firmware = firmware;
        config.serial = 88001;
        ASSERT_TRUE(rig.Start(config, InstrumentCarrier::IrDA, QString(), 10));
        // The loop number changes the time word, so no two events are equal and one stored in the
        // wrong place is noticed.
        for (int i = 0; i < 8; ++i)
            rig.sim->events.push_back(rig.sim->makeEvent(0xE6E7E8 + i, 0xE7, -1, 0xE8E6, 3));
        rig.sim->sessions.push_back(Sim::makeSession(1, 23, 0xE8E8E8E8, 60));
        ASSERT_TRUE(rig.GoOnline());

        bool events = false;
        rig.solvane->OnEventsDownloaded = [&](QObject *) { events = true; };
        rig.solvane->DownloadEvents();
        ASSERT_TRUE(waitUntil([&] { return events; }, 10000));
        ASSERT_EQ(rig.solvane->Events.size(), 8);
        // The 7.6 instrument sends 10 bytes per event and the store keeps 12, so only the bytes
        // sent are compared.
        EXPECT_EQ(rig.solvane->Events[7].left(rig.sim->eventSize()), rig.sim->events[7]);

        // Both downloads report into one list: the first entry is the sessions' result, the second
        // the records'. Waiting for the first matters, because the record count comes from the
        // session header.
        std::vector<TDownloadResult> done;
        rig.solvane->OnSessionsDownloaded = [&](QObject *, TDownloadResult r) { done.push_back(r); };
        rig.solvane->OnRecordsDownloaded = [&](QObject *, TDownloadResult r) { done.push_back(r); };
        rig.solvane->DownloadSessions();
        ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }, 10000));
        // Eight records of 8 bytes are 64 bytes, more than one 40-byte piece, so a packet from the
        // older instrument has to be put together. 23 records are then asked from 1, 9 and 17.
        rig.solvane->setRecordsPerPacket(8);
        rig.solvane->DownloadRecords(1, 1);
        ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }, 10000));
        EXPECT_EQ(done, (std::vector<TDownloadResult>{ddNoError, ddNoError}));
        ASSERT_EQ(rig.solvane->Records.size(), 23);
        for (int n = 1; n <= 23; ++n)
            EXPECT_EQ(rig.solvane->Records[n - 1], rig.sim->sessions[0].records[size_t(n - 1)]);
        // Pieces still to come must not be taken for a lost reply.
        EXPECT_EQ(rig.timeOuts, 0);
        EXPECT_TRUE(rig.Shown().messages().empty()) << rig.Shown().texts().join("; ").toStdString();
    }
}
