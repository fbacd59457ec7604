#include "Clock.h"
#include "Strand.h"
#include "TestSupport.h"

#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Starts work on a strand from the event loop, as a page's timer does.
void startFromLoop(const QObject *owner, std::function<void()> work)
{
    QTimer::singleShot(0, [owner, work = std::move(work)] { Strand::run(owner, work); });
}

} // namespace

TEST(Strand, EachWaitEndsWhenItsOwnConditionHoldsNotWhenLaterWaitsEnd)
{
    // Waits of two pages: the first begun is answered first. Run nested, it could not return before
    // the wait begun inside it.
    QObject pageA, pageB;
    bool answerA = false, answerB = false;
    std::vector<char> finished;
    startFromLoop(&pageA, [&] {
        ASSERT_TRUE(Strand::active());
        EXPECT_TRUE(Strand::waitUntil([&] { return answerA; }, -1));
        finished.push_back('A');
    });
    startFromLoop(&pageB, [&] {
        EXPECT_TRUE(Strand::waitUntil([&] { return answerB; }, -1));
        finished.push_back('B');
    });
    ASSERT_TRUE(waitUntil([] { return Strand::waitingCount() == 2; }));
    EXPECT_FALSE(Strand::active());

    answerA = true;
    Strand::wake();
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, std::vector<char>{'A'});
    EXPECT_EQ(Strand::waitingCount(), 1);

    answerB = true;
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, (std::vector<char>{'A', 'B'}));
    EXPECT_EQ(Strand::waitingCount(), 0);
}

TEST(Strand, ALimitRunsOutWhileOtherWorkGoesOn)
{
    QObject page;
    bool limited = true, other = false;
    bool done = false;
    startFromLoop(&page, [&] {
        limited = Strand::waitUntil([] { return false; }, 50);
        done = true;
    });
    startFromLoop(&page, [&] { other = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(limited);
    EXPECT_TRUE(other);

    // A pause on a strand gives the loop back too; one that is already over does not wait at all.
    bool paused = false;
    startFromLoop(&page, [&] {
        Clock::pump(0);
        EXPECT_EQ(Strand::waitingCount(), 0);
        Clock::pump(20);
        paused = true;
    });
    ASSERT_TRUE(waitUntil([&] { return Strand::waitingCount() == 1 || paused; }));
    ASSERT_TRUE(waitUntil([&] { return paused; }));
}

TEST(Strand, PollRunsBeforeEachLook)
{
    QObject page;
    int polls = 0;
    bool done = false;
    startFromLoop(&page, [&] {
        done = Strand::waitUntil([&] { return polls >= 3; }, -1, [&] { ++polls; });
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_GE(polls, 3);
}

TEST(Strand, AnOwnerThatGoesEndsItsWaitingStrandsAndUnwindsThem)
{
    struct Guard {
        std::vector<std::string> *log;
        ~Guard()
        {
            // A wait while the strand unwinds ends at once.
            const bool answered = Strand::waitUntil([] { return false; }, -1);
            log->push_back(answered ? "answered" : "unwound");
        }
    };
    std::vector<std::string> log;
    auto going = std::make_unique<QObject>();
    QObject staying;
    startFromLoop(going.get(), [&] {
        Guard guard{&log};
        Strand::waitUntil([] { return false; }, -1);
        log.push_back("went on");
    });
    bool otherDone = false, release = false;
    startFromLoop(&staying, [&] {
        Strand::waitUntil([&] { return release; }, -1);
        otherDone = true;
    });
    ASSERT_TRUE(waitUntil([] { return Strand::waitingCount() == 2; }));

    Strand::cancelOwnedBy(going.get());
    going.reset();
    EXPECT_EQ(log, std::vector<std::string>{"unwound"});
    EXPECT_EQ(Strand::waitingCount(), 1);

    release = true;
    ASSERT_TRUE(waitUntil([&] { return otherDone; }));
}

TEST(Strand, OffAStrandAWaitRunsTheLoopNested)
{
    EXPECT_FALSE(Strand::active());
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(Strand::waitUntil([&] { return fired; }, 30000));
    EXPECT_FALSE(Strand::waitUntil([] { return false; }, 20));

    // Work started off the GUI thread runs at once on the caller's stack.
    bool ranInline = false;
    std::thread worker([&] {
        Strand::run(nullptr, [&] { ranInline = !Strand::active(); });
    });
    worker.join();
    EXPECT_TRUE(ranInline);
}

TEST(Strand, AFailureInsideAStrandReachesWhoeverResumedIt)
{
    QObject page;
    EXPECT_THROW(Strand::run(&page, [] { throw std::runtime_error("broken"); }), std::runtime_error);
    // The strand is free again for the next work.
    bool ran = false;
    Strand::run(&page, [&] { ran = Strand::active(); });
    EXPECT_TRUE(ran);
}
