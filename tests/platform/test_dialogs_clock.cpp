#include "Clock.h"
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

TEST(Clock, TheScaleShortensPausesAndLeavesLimits)
{
    ScopedClockScale fast(0.01);
    EXPECT_EQ(Clock::ms(40000), 400);
    EXPECT_EQ(Clock::ms(10), 1); // never rounds a real wait down to nothing
    EXPECT_EQ(Clock::ms(0), 0);
    // How long a peer may take stays as it is: a loaded machine makes it slow, not wrong.
    EXPECT_EQ(Clock::limitMs(3000), 3000);

    QElapsedTimer t;
    t.start();
    Clock::pump(5000); // a pause: 50 ms
    EXPECT_GE(t.elapsed(), 50);
    EXPECT_LT(t.elapsed(), 5000);

    bool fired = false;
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
    EXPECT_FALSE(Clock::pumpUntil([] { return false; }, 1000));
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(Clock, FixedNowForLogs)
{
    const QDateTime fixed(QDate(2026, 3, 4), QTime(5, 6, 7));
    Clock::setNow([&] { return fixed; });
    EXPECT_EQ(Clock::now(), fixed);
    Clock::setNow({});
    EXPECT_NE(Clock::now(), fixed);
}
