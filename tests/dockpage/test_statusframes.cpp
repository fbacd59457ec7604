#include "DebugWindow.h"
#include "DockStatus.h"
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
    waitUntil([&] {
        seen.insert(led.shownColor().rgb());
        return seen.size() == 2;
    }, 2000);
    EXPECT_EQ(seen.size(), 2);

    led.SwitchOff(); // a blinking light that is switched off stays dark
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
    for (const Case &c : {Case{500, 501, "line 0"}, Case{501, 1, "new"}}) {
        TfrmDebug window;
        ASSERT_EQ(frmDebug, &window);
        for (int i = 0; i < c.before; ++i)
            window.AddLine(QStringLiteral("line %1").arg(i));
        window.AddLine("new");
        EXPECT_EQ(window.LineCount(), c.after) << c.before;
        EXPECT_EQ(window.memDebug->document()->firstBlock().text(), c.firstLine);
    }
    EXPECT_EQ(frmDebug, nullptr);
}

TEST(DockStatusFrame, ClickBringsItsPageToTheFrontOnlyWithAPageControl)
{
    TfraDockStatus frame;
    frame.DockPageIndex = 2;
    QTest::mouseClick(frame.gbDockStatus, Qt::LeftButton); // no page control: ignored

    QTabWidget pages;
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
