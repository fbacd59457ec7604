#include "Clock.h"
#include "Fibers.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

// Works that wait in the GUI thread: a later wait no longer holds an earlier one of another owner,
// while one owner's works, and a handler's own wait, keep the order nested loops gave them.
namespace {

void waitFor(const bool &flag)
{
    while (!flag)
        Fibers::waitForEvents();
}

// Sets a flag from the event loop, as a reply would.
void setLater(bool &flag)
{
    QTimer::singleShot(0, [&flag] { flag = true; });
}

} // namespace

TEST(Fibers, AnEarlierWaitEndsWithoutWaitingForALaterOne)
{
    QObject pageA, pageB;
    bool a = false, b = false;
    QStringList ended;
    Fibers::run(&pageA, [&] {
        waitFor(a);
        ended << "A";
    });
    Fibers::run(&pageB, [&] {
        waitFor(b);
        ended << "B";
    });
    EXPECT_EQ(Fibers::waiting(), 2);
    setLater(a);
    // Not waitUntil: that one looks only when no work waits.
    ASSERT_TRUE(Clock::pumpUntil([&] { return !ended.isEmpty(); }, 10000));
    EXPECT_EQ(ended, QStringList{"A"}) << "A's reply came: A goes on while B still waits";
    setLater(b);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }, 10000));
    EXPECT_EQ(ended, (QStringList{"A", "B"}));
    EXPECT_EQ(Fibers::waiting(), 0);
}

TEST(Fibers, OneOwnersWorksEndNewestFirst)
{
    QObject page;
    bool a = false, b = false;
    QStringList ended;
    Fibers::run(&page, [&] {
        waitFor(a);
        ended << "step";
    });
    Fibers::run(&page, [&] {
        waitFor(b);
        ended << "verification";
    });
    setLater(a);
    // The step's reply is in, but the verification that began inside its wait ends first.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(ended.isEmpty());
    setLater(b);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }, 10000));
    EXPECT_EQ(ended, (QStringList{"verification", "step"}));
}

TEST(Fibers, AHandlersOwnWaitHoldsTheWorks)
{
    QObject page;
    bool a = false, h = false;
    QStringList ended;
    Fibers::run(&page, [&] {
        waitFor(a);
        ended << "work";
    });
    // A handler on the main stack, run by the program's event loop, waits in a plain loop:
    // nothing resumes inside it.
    QEventLoop program;
    QTimer::singleShot(1, [&] { // a timer event, as a dock's reply or the tick comes
        a = true;
        QTimer::singleShot(50, [&] { h = true; });
        waitFor(h);
        ended << "handler";
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (ended.size() == 2)
            program.quit();
    });
    done.start(1);
    QTimer::singleShot(10000, &program, &QEventLoop::quit);
    program.exec();
    EXPECT_EQ(ended, (QStringList{"handler", "work"}));
}

TEST(Fibers, FinishRunsTheOwnersWorkToItsEndHere)
{
    auto owner = std::make_unique<QObject>();
    QObject other;
    bool a = false, o = false;
    QStringList ended;
    Fibers::run(owner.get(), [&] {
        waitFor(a);
        ended << "first";
    });
    Fibers::run(owner.get(), [&] {
        QTimer::singleShot(20, [&] { a = true; });
        waitFor(a);
        ended << "second";
    });
    Fibers::run(&other, [&] {
        waitFor(o);
        ended << "other";
    });
    Fibers::finish(owner.get());
    EXPECT_EQ(ended, (QStringList{"second", "first"}));
    owner.reset();
    EXPECT_EQ(Fibers::waiting(), 1) << "another owner's work still waits";
    setLater(o);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 3; }, 10000));
}

TEST(Fibers, OutsideAWorkTheCallsAreThePlainLoop)
{
    bool a = false;
    bool ran = false;
    Fibers::run(nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran) << "a work that never waits ends inside run";
    setLater(a);
    waitFor(a); // the main stack: events are handled here
    EXPECT_TRUE(a);
    EXPECT_EQ(Fibers::waiting(), 0);
}
