/*
 * Drives the small display widgets directly and reads back what they show: indicator lights, the
 * debug window and the two kinds of dock status frame. Clicks are simulated and take effect at
 * once, while blinking, batched drawing and waiting works need the event loop, so those tests poll
 * with a time limit. The debug window registers itself in a global pointer for as long as it
 * lives, so each test creates its own and lets it go at the end.
 */
#include "DebugWindow.h"
#include "DockStatus.h"
#include "Fibers.h"
#include "LedIndicator.h"
#include "ListenDockStatus.h"
#include "TestSupport.h"

#include <QTabWidget>
#include <QTextBlock>
#include <QTest>
#include <gtest/gtest.h>

TEST(LedIndicator, BlinkAlternatesColoursOnlyWhileOn)
{
    TLedIndicator led(nullptr, Qt::red);
    led.setOffColor(Qt::gray);
    led.setBlinkInterval(20);
    EXPECT_EQ(led.shownColor(), QColor(Qt::gray));
    led.SwitchOn();
    EXPECT_EQ(led.shownColor(), QColor(Qt::red));

    led.setBlink(true);
    QSet<QRgb> seen;
    // Collects the distinct colours shown until both have appeared, so the test does not depend on
    // when exactly the light changes.
    waitUntil([&] {
        seen.insert(led.shownColor().rgb());
        return seen.size() == 2;
    }, 2000);
    EXPECT_EQ(seen.size(), 2);

    led.SwitchOff(); // a blinking light that is switched off stays dark
    // The condition never holds, so this waits the full 60 ms, three blink intervals, in which a
    // timer still running would light it again.
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(led.shownColor(), QColor(Qt::gray));
    led.setHint("Sensor fault");
    EXPECT_EQ(led.toolTip(), "Sensor fault");
}

TEST(DebugWindow, ClearsOnlyAboveFiveHundredLines)
{
    struct Case {
        int before;
        int after;
        QString firstLine;
    };
    // The limit is checked before a line is added: with 500 lines the new one becomes number 501,
    // with 501 the window is emptied first and only "new" remains.
    for (const Case &c : {Case{500, 501, "line 0"}, Case{501, 1, "new"}}) {
        TfrmDebug window;
        ASSERT_EQ(frmDebug, &window);
        for (int i = 0; i < c.before; ++i)
            window.AddLine(QStringLiteral("line %1").arg(i));
        window.AddLine("new");
        EXPECT_EQ(window.LineCount(), c.after) << c.before;
        EXPECT_EQ(window.Lines().first(), c.firstLine);
    }
    EXPECT_EQ(frmDebug, nullptr);
}

// A hidden window keeps its lines without drawing them; shown, it draws them, and new lines in
// batches. A text longer than a line may be is cut; its line breaks make lines as the memo makes them.
TEST(DebugWindow, DrawsOnlyWhileShownAndKeepsBoundedLines)
{
    TfrmDebug window;
    window.AddLine("first");
    window.AddLine(QString(TfrmDebug::MaxTextChars + 500, 'x'));
    window.AddLine("two\nlines");
    // One line, one cut line and a text that splits in two make four.
    EXPECT_EQ(window.LineCount(), 4);
    EXPECT_TRUE(window.memDebug->document()->isEmpty()) << "hidden: nothing drawn";
    EXPECT_EQ(window.Lines()[1], QString(TfrmDebug::MaxTextChars, 'x') + "... (500 more)");
    EXPECT_EQ(window.Lines().mid(2), (QStringList{"two", "lines"}));

    window.show();
    EXPECT_EQ(window.memDebug->toPlainText(), window.Text());
    window.AddLine("while shown");
    EXPECT_TRUE(waitUntil([&] { return window.memDebug->toPlainText() == window.Text(); }, 10000));
    // Past 500 lines the memo starts again, shown or not.
    for (int i = 0; i < 520; ++i)
        window.AddLine(QStringLiteral("line %1").arg(i));
    // Five lines were there already, so the loop reaches 501 after 496 more; the next one starts
    // the memo again.
    EXPECT_LE(window.LineCount(), 501);
    EXPECT_TRUE(waitUntil([&] { return window.memDebug->toPlainText() == window.Text(); }, 10000));
    window.hide();
    EXPECT_TRUE(window.memDebug->document()->isEmpty());
}

// The debug window names the works that wait now, each with its owner.
TEST(DebugWindow, ListsTheWaitingWorks)
{
    TfrmDebug window;
    window.AddWaitingWorksLine();
    EXPECT_TRUE(window.Lines().last().endsWith(": Waiting works: 0")) << window.Lines().last().toStdString();
    QObject owner;
    owner.setObjectName("pageOwner");
    bool go = false;
    // The work holds a reference to the local flag and stays in the waiting list until the flag is
    // set. It must end before this test returns, which is why the last line waits for the count to
    // reach 0.
    Fibers::run(&owner, "session step", [&] {
        while (!go)
            Fibers::waitForEvents();
    });
    window.AddWaitingWorksLine();
    EXPECT_TRUE(window.Lines().last().endsWith(": Waiting works: 1: session step (pageOwner)"))
        << window.Lines().last().toStdString();
    go = true;
    EXPECT_TRUE(waitUntil([] { return Fibers::waiting() == 0; }, 10000));
}

TEST(DockStatusFrame, ClickBringsItsPageToTheFrontOnlyWithAPageControl)
{
    TfraDockStatus frame;
    frame.DockPageIndex = 2;
    QTest::mouseClick(frame.gbDockStatus, Qt::LeftButton); // no page control: ignored

    QTabWidget pages;
    // A tab widget shows its first page once pages are added, so index 2 can only come from the
    // click. It also takes ownership of the pages.
    for (int i = 0; i < 3; ++i)
        pages.addTab(new QWidget, QString::number(i));
    frame.DockPageControl = &pages;
    QTest::mouseClick(frame.gbDockStatus, Qt::LeftButton);
    EXPECT_EQ(pages.currentIndex(), 2);

    EXPECT_TRUE(frame.ledDockConnectiontStatus->isOn());
    EXPECT_EQ(frame.ledSVFaulted->onColor(), QColor(Qt::red));
    EXPECT_EQ(frame.ledSVProcessing->onColor(), QColor(Qt::yellow));
    EXPECT_EQ(frame.findChild<QLabel *>("lblSVCal")->text(), "OK");
}

TEST(ListenDockStatusFrame, DetailsFoldOpenAndShut)
{
    TfraListenDockStatus row;
    // The row starts at 59 but folds back to 57, so the first height is not the one it returns to.
    EXPECT_EQ(row.height(), 59);
    QTest::mouseClick(row.cbDetails, Qt::LeftButton);
    EXPECT_EQ(row.gbListenStatus->height(), 270);
    EXPECT_EQ(row.height(), 280);
    EXPECT_EQ(row.cbDetails->text(), "Hide Details...");
    QTest::mouseClick(row.cbDetails, Qt::LeftButton);
    EXPECT_EQ(row.gbListenStatus->height(), 55);
    EXPECT_EQ(row.height(), 57);
    EXPECT_EQ(row.cbDetails->text(), "Show Details...");
    EXPECT_EQ(row.lblTotRecordsValue->text(), "0");
}
