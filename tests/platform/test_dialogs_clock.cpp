/*
 * Tests message and input boxes that are answered without a user, and a clock whose pauses can be
 * shortened. Inside the process a ScriptedDialogs object hands out the answers and records what
 * was shown. For unattended runs a test starts this same program again with a filter naming just
 * that test; VX_DIALOG_CHILD tells the copy to show the box and leave with an exit code, which the
 * parent checks along with the text on standard error. The clock's settings are shared by the
 * whole process, so each test must not leave its own behind.
 */
#include "Clock.h"
#include "ClockEnvironment.h"
#include "Dialogs.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Dialogs, ScriptedResponderRecordsAndAnswers)
{
    ScriptedDialogs dialogs;
    dialogs.answer(DialogResult::No);
    EXPECT_FALSE(Dialogs::ask("Really?"));
    EXPECT_TRUE(Dialogs::ask("Again?")); // the script is used up: Yes
    Dialogs::error("Broken", "Caption");
    // Questions and notices share one record, in the order shown: two questions and the error make
    // three.
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Confirmation);
    EXPECT_EQ(dialogs.messages()[2].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.messages()[2].caption, "Caption");
    EXPECT_TRUE(dialogs.saw("Brok"));
}

TEST(Dialogs, AutoModeWritesOneLinePerMessageAndAnswersYes)
{
    // A child process of this test program shows the boxes with VANTRELIX_DIALOGS=auto.
    if (qEnvironmentVariable("VX_DIALOG_CHILD") == "1") {
        Dialogs::warning("Low battery");
        // Leaves the child here, before it can reach the part below and start a child of its own.
        // The code 0 stands for Yes and 3 for No, so the parent can read the answer.
        std::exit(Dialogs::ask("Go on?") ? 0 : 3);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_DIALOG_CHILD", "1");
    env.insert("VANTRELIX_DIALOGS", "auto");
    child.setProcessEnvironment(env);
    EndWithTest(child);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=Dialogs.AutoModeWritesOneLinePerMessageAndAnswersYes"});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_TRUE(err.contains("DIALOG warning: Low battery\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("DIALOG confirmation: Go on?\n")) << err.toStdString();
}

// The question with No to All and Yes to All: a script gives each of the four answers; unattended
// runs answer Yes, and No where the run says so.
TEST(Dialogs, QuestionForAllPagesIsScriptedAndAutoModeAnswersYes)
{
    // The exit code is the answer's own number, so the parent can tell exactly which button was
    // taken.
    if (qEnvironmentVariable("VX_DIALOG_CHILD") == "2")
        std::exit(int(Dialogs::askForAll("Upgrade?")));
    {
        ScriptedDialogs dialogs;
        const DialogResult answers[] = {DialogResult::Yes, DialogResult::No, DialogResult::NoToAll, DialogResult::YesToAll};
        for (DialogResult a : answers)
            dialogs.answer(a);
        // Asks in the order the answers were queued; the four values differ, so a mixed-up order
        // would show.
        for (DialogResult a : answers)
            EXPECT_EQ(Dialogs::askForAll("Upgrade?"), a);
        EXPECT_EQ(Dialogs::askForAll("Upgrade?"), DialogResult::Yes); // the script is used up
        ASSERT_EQ(dialogs.messages().size(), 5u);
        EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Confirmation);
        EXPECT_EQ(dialogs.messages()[0].buttons, DialogButtons::YesNoNoToAllYesToAll);
    }
    struct Run {
        const char *answerEnv;
        DialogResult expected;
    };
    for (const Run &run : {Run{"", DialogResult::Yes}, Run{"no", DialogResult::No}}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_DIALOG_CHILD", "2");
        env.insert("VANTRELIX_DIALOGS", "auto");
        env.insert("VANTRELIX_DIALOGS_ANSWER", run.answerEnv);
        child.setProcessEnvironment(env);
        EndWithTest(child);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=Dialogs.QuestionForAllPagesIsScriptedAndAutoModeAnswersYes"});
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitCode(), int(run.expected)) << run.answerEnv;
        EXPECT_TRUE(QString::fromUtf8(child.readAllStandardError()).contains("DIALOG confirmation: Upgrade?\n"));
    }
}

TEST(Clock, TheScaleShortensPausesAndLeavesLimits)
{
    ScopedClockScale fast(0.01);
    // 40000 * 0.01 is 400. For 10 the product is 0.1, which has to be raised to 1.
    EXPECT_EQ(Clock::ms(40000), 400);
    EXPECT_EQ(Clock::ms(10), 1); // never rounds a real wait down to nothing
    EXPECT_EQ(Clock::ms(0), 0);
    // How long a peer may take stays as it is: a loaded machine makes it slow, not wrong.
    EXPECT_EQ(Clock::limitMs(3000), 3000);

    QElapsedTimer t;
    t.start();
    Clock::pump(5000); // a pause: 50 ms
    EXPECT_GE(t.elapsed(), 50);
    // The upper bound is the unscaled pause, far above the 50 ms expected, which leaves room for a
    // loaded machine.
    EXPECT_LT(t.elapsed(), 5000);

    bool fired = false;
    // The timer fires only while events are handled, so this also shows that pumpUntil runs the
    // event loop as it waits.
    QTimer::singleShot(20, [&] { fired = true; });
    t.restart();
    EXPECT_TRUE(Clock::pumpUntil([&] { return fired; }, 100000)); // stops as soon as the condition holds
    EXPECT_LT(t.elapsed(), 5000);

    t.restart();
    EXPECT_FALSE(Clock::pumpUntil([] { return false; }, 300)); // a limit: the full 300 ms
    EXPECT_GE(t.elapsed(), 300);

    // A test that waits for a limit to run out may shorten the limits too.
    ScopedLimitScale shortLimits(0.01);
    EXPECT_EQ(Clock::limitMs(3000), 30);
    t.restart();
    // The limit of 1000 is now 10 ms, so the wait must end well before the unscaled second.
    EXPECT_FALSE(Clock::pumpUntil([] { return false; }, 1000));
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(Clock, AnUnattendedRunTakesItsScaleFromTheEnvironmentOnlyWhenItIsAFraction)
{
    struct Case {
        const char *value; // null: the variable is not set
        double scale;
    };
    // Only 0.05 changes the scale. Zero, a negative number, 2 and a word that is no number are
    // turned down and leave it at 1.0.
    const Case cases[] = {
        {"0.05", 0.05}, {"1", 1.0}, {nullptr, 1.0}, {"", 1.0}, {"0", 1.0}, {"-0.5", 1.0}, {"2", 1.0}, {"fast", 1.0},
    };
    const QByteArray saved = qgetenv("VANTRELIX_CLOCK_SCALE");
    // An unset variable and an empty one both read as an empty array, so this flag is needed to
    // put back the exact state.
    const bool wasSet = qEnvironmentVariableIsSet("VANTRELIX_CLOCK_SCALE");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Starts each case at 1.0; without it the 0.05 of the first row could still be in force
        // for the rows that expect no change.
        ScopedClockScale restore(1.0);
        if (c.value)
            qputenv("VANTRELIX_CLOCK_SCALE", c.value);
        else
            qunsetenv("VANTRELIX_CLOCK_SCALE");
        UseClockScaleFromEnvironment();
        EXPECT_DOUBLE_EQ(Clock::scale(), c.scale);
        EXPECT_EQ(Clock::limitScale(), 1.0); // a limit a correct peer meets is never shortened
    }
    if (wasSet)
        qputenv("VANTRELIX_CLOCK_SCALE", saved);
    else
        qunsetenv("VANTRELIX_CLOCK_SCALE");
}

TEST(Clock, FixedNowForLogs)
{
    const QDateTime fixed(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The lambda refers to the local fixed, so the real clock has to be put back before this test
    // returns.
    Clock::setNow([&] { return fixed; });
    EXPECT_EQ(Clock::now(), fixed);
    Clock::setNow({});
    EXPECT_NE(Clock::now(), fixed);
}

TEST(Dialogs, InputBoxIsScriptedAndAutoModeTakesTheDefault)
{
    // The test of the question for all pages uses the value 2 as well; the filter given to the
    // child makes sure that just one of them runs.
    if (qEnvironmentVariable("VX_DIALOG_CHILD") == "2") {
        QString entry = QStringLiteral("00000");
        const bool ok = Dialogs::input("Caption", "Serial?", entry);
        std::exit(ok && entry == "00000" ? 0 : 3);
    }
    {
        ScriptedDialogs dialogs;
        dialogs.answerInput(QStringLiteral("4321"));
        dialogs.answerInput(std::nullopt);
        QString first = QStringLiteral("00000"), second = QStringLiteral("00000"), third = QStringLiteral("7");
        EXPECT_TRUE(Dialogs::input("Caption", "First?", first));
        EXPECT_EQ(first, "4321");
        EXPECT_FALSE(Dialogs::input("Caption", "Second?", second)); // cancelled: the text stays
        EXPECT_EQ(second, "00000");
        EXPECT_TRUE(Dialogs::input("Caption", "Third?", third)); // script used up: the default
        EXPECT_EQ(third, "7");
        EXPECT_EQ(dialogs.inputPrompts(), (QStringList{"First?", "Second?", "Third?"}));
        // Input boxes are recorded as prompts, in a list of their own, and do not count as
        // messages.
        EXPECT_TRUE(dialogs.messages().empty());
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_DIALOG_CHILD", "2");
    env.insert("VANTRELIX_DIALOGS", "auto");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=Dialogs.InputBoxIsScriptedAndAutoModeTakesTheDefault"});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(child.readAllStandardError()).contains("DIALOG input: Serial?\n"));
}
