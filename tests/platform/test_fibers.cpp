#include "../dockpage/SessionPageFixture.h"
#include "Clock.h"
#include "Fibers.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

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
    Fibers::run(&pageA, "a", [&] {
        waitFor(a);
        ended << "A";
    });
    Fibers::run(&pageB, "b", [&] {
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
    Fibers::run(&page, "work", [&] {
        waitFor(a);
        ended << "step";
    });
    Fibers::run(&page, "work", [&] {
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
    Fibers::run(&page, "work", [&] {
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
    Fibers::run(owner.get(), "owned", [&] {
        waitFor(a);
        ended << "first";
    });
    Fibers::run(owner.get(), "owned", [&] {
        QTimer::singleShot(20, [&] { a = true; });
        waitFor(a);
        ended << "second";
    });
    Fibers::run(&other, "other", [&] {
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
    Fibers::run(nullptr, "short", [&] { ran = true; });
    EXPECT_TRUE(ran) << "a work that never waits ends inside run";
    setLater(a);
    waitFor(a); // the main stack: events are handled here
    EXPECT_TRUE(a);
    EXPECT_EQ(Fibers::waiting(), 0);
}

namespace {

// Where a wait is called from, and which wait.
enum class Context { MainLoop, Handler, Work, FinishingWork };
enum class Call { WaitForEvents, PumpOnce, ExecDialog };

struct Behaviour {
    bool suspends;    // its caller goes on while it waits
    bool nests;       // events that come meanwhile are handled on its own stack, inside it
    bool holdsOthers; // another owner's waiting work cannot go on before it ended
    bool operator==(const Behaviour &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Behaviour &b)
{
    return os << "{suspends " << b.suspends << ", nests " << b.nests << ", holds others " << b.holdsOthers << "}";
}

// One wait in one context, beside another owner's work that waits for an event sent once the wait began.
class WaitProbe {
public:
    WaitProbe(Context context, Call call) : m_context(context), m_call(call) {}

    Behaviour Run()
    {
        QObject other, owner;
        Fibers::run(&other, "other", [&] {
            while (!m_otherGo)
                Fibers::waitForEvents();
            m_otherEnded = ++m_clock;
        });
        // The watch plays the world: it lets the other work go once the wait began, notes where
        // events are handled, and ends the wait when the other work ended, or after a bound.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { Watch(); });
        watch.start(1);
        QEventLoop program; // the program's own event loop, as a handler and a work know it
        QTimer quit;
        QObject::connect(&quit, &QTimer::timeout, [&] {
            if (m_subjectEnded && m_otherEnded)
                program.quit();
        });
        quit.start(1);
        switch (m_context) {
        case Context::MainLoop:
            Subject();
            m_suspended = m_inside;
            break;
        case Context::Handler:
            // Timer events, as a dock's reply or a page's timer comes.
            QTimer::singleShot(1, [&] {
                Subject();
                m_suspended = m_inside;
            });
            break;
        case Context::Work:
            QTimer::singleShot(1, [&] {
                Fibers::run(&owner, "subject", [&] { Subject(); });
                m_suspended = m_inside;
            });
            break;
        case Context::FinishingWork:
            Fibers::run(&owner, "subject", [&] {
                while (!m_finishing)
                    Fibers::waitForEvents();
                Subject();
            });
            QTimer::singleShot(1, [&] {
                m_finishing = true;
                Fibers::finish(&owner);
                m_suspended = m_inside;
            });
            break;
        }
        QTimer::singleShot(60000, &program, &QEventLoop::quit);
        program.exec();
        return {m_suspended, m_nested, m_otherEnded > m_subjectEnded};
    }

private:
    void Subject()
    {
        char here;
        m_frame = &here;
        m_inside = true;
        m_began.start();
        switch (m_call) {
        case Call::WaitForEvents:
            while (!m_end)
                Fibers::waitForEvents();
            break;
        case Call::PumpOnce:
            while (!m_end)
                Fibers::pumpOnce();
            break;
        case Call::ExecDialog: {
            QDialog dialog;
            m_dialog = &dialog;
            Fibers::execDialog(dialog);
            m_dialog = nullptr;
            break;
        }
        }
        m_inside = false;
        m_subjectEnded = ++m_clock;
    }

    void Watch()
    {
        if (!m_inside)
            return;
        // On the wait's own stack, deeper than it: handled inside the wait.
        char here;
        const auto depth = reinterpret_cast<std::uintptr_t>(m_frame) - reinterpret_cast<std::uintptr_t>(&here);
        if (reinterpret_cast<std::uintptr_t>(&here) < reinterpret_cast<std::uintptr_t>(m_frame) && depth < (1u << 20))
            m_nested = true;
        m_otherGo = true;
        if (m_otherEnded || m_began.elapsed() > 1500) {
            m_end = true;
            if (m_dialog)
                m_dialog->accept();
        }
    }

    Context m_context;
    Call m_call;
    bool m_otherGo = false, m_finishing = false, m_inside = false, m_end = false;
    bool m_suspended = false, m_nested = false;
    int m_clock = 0, m_otherEnded = 0, m_subjectEnded = 0;
    const char *m_frame = nullptr;
    QElapsedTimer m_began;
    QDialog *m_dialog = nullptr;
};

} // namespace

// What each wait does where it is called. A work's waits hand the thread back; everywhere else the
// wait is the plain nested loop, and a nested one (a handler's, a work's that its owner finishes,
// a dialog's inside a handler) holds the waiting works of others until it ends.
TEST(Fibers, WhatEachWaitDoesWhereItIsCalled)
{
    struct Row {
        Context context;
        const char *name;
        Behaviour seen;
    };
    const Row rows[] = {
        {Context::MainLoop, "main loop", {false, true, false}},
        {Context::Handler, "handler", {false, true, true}},
        {Context::Work, "work", {true, false, false}},
        {Context::FinishingWork, "finishing work", {false, true, true}},
    };
    const std::pair<Call, const char *> calls[] = {
        {Call::WaitForEvents, "waitForEvents"}, {Call::PumpOnce, "pumpOnce"}, {Call::ExecDialog, "execDialog"}};
    for (const Row &row : rows) {
        for (const auto &[call, callName] : calls) {
            WaitProbe probe(row.context, call);
            EXPECT_EQ(probe.Run(), row.seen) << row.name << " x " << callName;
            ASSERT_TRUE(Clock::pumpUntil([] { return Fibers::waiting() == 0; }, 10000)) << row.name << " x " << callName;
        }
    }
}

// An error in one work of a resume round goes to the program's handler; the others of the round
// still go on, in this round or the next, and none is left waiting for ever.
TEST(Fibers, AThrowingWorkLeavesTheOthersOfItsRoundResumed)
{
    QObject pageA, pageB, pageC;
    bool go = false;
    QStringList ended;
    // Each gives the others a turn, so that one round is posted for the three of them.
    Fibers::run(&pageA, "throws", [&] {
        while (!go)
            Fibers::pumpOnce();
        throw std::runtime_error("step went wrong");
    });
    Fibers::run(&pageB, "b", [&] {
        while (!go)
            Fibers::pumpOnce();
        ended << "B";
    });
    Fibers::run(&pageC, "c", [&] {
        while (!go)
            Fibers::pumpOnce();
        ended << "C";
    });
    ASSERT_EQ(Fibers::waiting(), 3);
    go = true;
    // The round is delivered here, where the error can be caught as the program's handler does.
    int errors = 0;
    QElapsedTimer bound;
    bound.start();
    while (ended.size() < 2 && bound.elapsed() < 10000) {
        try {
            QCoreApplication::sendPostedEvents();
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "step went wrong");
            ++errors;
        }
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(ended, (QStringList{"B", "C"}));
    EXPECT_EQ(Fibers::waiting(), 0);
}

// The debug window's list: each waiting work by its name and owner, in the order they began to wait.
TEST(Fibers, WaitingWorksAreListedByNameAndOwner)
{
    QObject pageA, pageB;
    pageA.setObjectName("pageA");
    pageB.setObjectName("pageB");
    bool go = false;
    Fibers::run(&pageA, "session step", [&] { waitFor(go); });
    Fibers::run(&pageB, "listening poll", [&] { waitFor(go); });
    const auto works = Fibers::waitingWorks();
    ASSERT_EQ(works.size(), 2u);
    EXPECT_EQ(works[0].name, "session step");
    EXPECT_EQ(works[0].owner, &pageA);
    EXPECT_EQ(works[1].name, "listening poll");
    EXPECT_EQ(works[1].owner, &pageB);
    setLater(go);
    ASSERT_TRUE(waitUntil([] { return Fibers::waiting() == 0; }, 10000));
    EXPECT_TRUE(Fibers::waitingWorks().empty());
}

namespace {
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}
} // namespace

// A wait on the main stack inside a handler holds the waiting works: it must then sleep until an
// event comes, not wake at once for a resume round that it is bound to refuse.
TEST(Fibers, AMainStackWaitBesideAWaitingWorkSleeps)
{
    QObject page;
    bool workGo = false, handlerEnd = false;
    Fibers::run(&page, "waits", [&] { waitFor(workGo); });
    double cpuMs = 0;
    qint64 wallMs = 0;
    QEventLoop program;
    QTimer::singleShot(1, [&] { // a timer event, as a dock's reply or a page's timer comes
        QTimer::singleShot(Clock::limitMs(1000), [&] { handlerEnd = true; });
        QElapsedTimer wall;
        wall.start();
        const double before = ProcessCpuMs();
        waitFor(handlerEnd); // a handler's wait: nothing resumes inside it
        cpuMs = ProcessCpuMs() - before;
        wallMs = wall.elapsed();
        workGo = true;
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (workGo && Fibers::waiting() == 0)
            program.quit();
    });
    done.start(5);
    QTimer::singleShot(60000, &program, &QEventLoop::quit);
    program.exec();
    ASSERT_GE(wallMs, Clock::limitMs(1000));
    // Spinning costs the whole wall time; the wait itself wakes only for the events that come.
    EXPECT_LT(cpuMs, 0.25 * double(wallMs)) << cpuMs << " ms of processor time in " << wallMs << " ms";
    EXPECT_EQ(Fibers::waiting(), 0);
}

// Pages: while the listening page polls a dock that takes the connection and never answers, a live
// page's bump goes on step by step; the poll's wait holds no other page.
TEST(FibersOnPages, ALivePageStepsWhileTheListeningPagePollsASilentDock)
{
    VX_REQUIRE_TEST_DATABASE();
    PageTestEnv env;
    env.vars.Options.DockTimeout = 10; // the silent dock's command waits that long
    ScopedClockScale scale{0.05};
    DockedPage live;
    ASSERT_TRUE(live.Start(SessionTransport{TDockMode::USB, "FibersUsb0", "usb"}));
    ASSERT_TRUE(live.db->AddNetworkDock("127.58.0.9", "Digi", "Listening"));
    QTcpServer silent; // takes the dock's connection, reads, answers nothing
    ASSERT_TRUE(silent.listen(QHostAddress("127.58.0.9"), 5000)) << silent.errorString().toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> taken;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            taken.emplace_back(s);
        }
    });

    *env.vars.ListenDockList = QStringList{"127.58.0.9"};
    PageWindow listening;
    listening.BuildPageWindow();
    ASSERT_TRUE(listening.page->ListeningModeStartUp(listening.pages, listening.sheet, 0, listening.bar,
                                                     listening.frame, QStringLiteral("none.bin")));
    const auto pollEnded = [&] { return listening.pages->tabText(0) == "Vantrelix Dock (Listening Mode)"; };
    listening.pages->setTabText(0, QString());
    listening.page->tmr_ListeningMode->start();
    // Not waitUntil: that one looks only when no work waits.
    ASSERT_TRUE(Clock::pumpUntil([&] { return !taken.empty() || pollEnded(); }, 60000));
    ASSERT_FALSE(taken.empty()) << "the poll did not reach the silent dock (no echo here?)";

    InstrumentSimulator::Config config;
    config.serial = 210058;
    live.NewInstrument(config);
    live.seat->seat(true);
    ASSERT_TRUE(Clock::pumpUntil([&] { return live.log.Stepped(SV_CONNECTED) || pollEnded(); }, 60000));
    EXPECT_TRUE(live.log.Stepped(SV_CONNECTED)) << "the live page stood still while the poll waited\n"
                                                << live.log.Text().toStdString();
    EXPECT_FALSE(pollEnded()) << "the poll should still wait for the silent dock";

    ASSERT_TRUE(Clock::pumpUntil(pollEnded, 120000));
    listening.page->tmr_ListeningMode->stop();
    EXPECT_TRUE(live.WaitDockingEnded()) << live.log.Text().toStdString();
    listening.CloseWindow();
}
