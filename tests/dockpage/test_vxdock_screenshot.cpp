// One dock page beside its summary frame, as the main window shows them during a session. With
// VANTRELIX_SCREENSHOT set to a file name the picture is saved there (docs/dock-page.png is made
// this way under Xvfb).
#include "Clock.h"
#include "DisplayRoutines.h"
#include "DockStatus.h"
#include "Global.h"
#include "LedIndicator.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(DockPageScreenshot, PageBesideItsSummaryFrame)
{
    TGlobalVars vars;
    vars.Options.FormatSettings = QLocale::c();
    // The global points at a local variable, so it has to be cleared before the test returns.
    GlobalVars = &vars;
    // A fixed time, one second after the time in the log line below, keeps what the page reads
    // from Clock the same in every run.
    Clock::setNow([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 42, 7)); });
    EnhancedDebuggingFlag = true;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Dock page"));
    auto *row = new QHBoxLayout(&window);

    auto *statusColumn = new QWidget;
    auto *column = new QVBoxLayout(statusColumn);
    column->setContentsMargins(0, 0, 0, 0);
    auto *frame = new TfraDockStatus;
    column->addWidget(frame);
    // The stretch takes the spare height, which keeps the frame at the top of its column.
    column->addStretch();
    row->addWidget(statusColumn, 0);

    auto *pages = new QTabWidget;
    auto *sheet = new QWidget;
    // The page sits in the sheet without a layout, so the sheet needs the same fixed size as the
    // page's geometry, or it could be cut off.
    sheet->setFixedSize(658, 562);
    pages->addTab(sheet, QStringLiteral("Dock (04711)"));
    row->addWidget(pages, 1);
    auto *page = new TfraDockInfo(sheet);
    page->setGeometry(0, 0, 658, 562);
    // Linked before any light changes, because the page passes its light changes on to this frame.
    page->DockStatusFrame = frame;
    frame->DockPageControl = pages;
    frame->gbDockStatus->setTitle(QStringLiteral("Dock (04711)"));
    page->pgeDockInfo->setTabText(0, QStringLiteral("Dock (04711)"));

    page->UpdateScreenInfo(QStringLiteral("True"), QStringLiteral("False"));
    page->DockSerialNumber = 4711;
    for (const char *line : {"SV_DETECTED", "Infrared Device in Range", "SV_CONNECTED",
                             "Infrared Connection Established", "Dock 4711 Time Updated at 16/12/2026 10:42:06",
                             "Retrieving UNIT Eeprom", "Pumping Gas", "Starting Bump Test", "Analyzing Bump Test"})
        page->DisplayToMemo(QString::fromLatin1(line));
    // Called after the loop, so the last line is "Analyzing Bump Test".
    page->SetLastActionToLastLogLine();
    page->SetStatusPanel(1, QStringLiteral("3"));
    page->USBDevice1DebugOnPipeData(nullptr, 1, 12);

    using L = TSessionLight;
    // The lights are changed through the page and not on the LEDs directly, so that the frame's
    // copies change too. The colour checks below depend on that.
    page->ChangeSessionLights({L::Detected, L::Connected}, [](TLedIndicator *l) { l->SwitchOn(); });
    page->ChangeSessionLight(L::Processing, [](TLedIndicator *l) { l->SwitchOn(); });
    page->ChangeSessionLight(L::CalComplete, [](TLedIndicator *l) { SetLedColorOff(l, DisplayColour::Lime, {}); });
    page->ChangeSessionLight(L::Faulted, [](TLedIndicator *l) { SetLedColorOff(l, DisplayColour::Red, {}); });

    window.show();
    waitUntil([&] { return window.isVisible(); }, 1000);
    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    // The page's 658 pixels plus at least 250 for the frame: a picture narrower than 908 would
    // mean the two are not fully side by side.
    EXPECT_GE(shot.width(), 658 + 250);

    // The lights of page and frame show the same colours in the picture.
    const QImage image = shot.toImage();
    // Takes the pixel at a widget's centre. The position is in logical window coordinates while
    // the image is in device pixels, so it is scaled: at a ratio of 2, (100, 50) is read at (200,
    // 100).
    auto colourAt = [&](QWidget *w) {
        const QPoint c = w->mapTo(&window, w->rect().center());
        return image.pixelColor(c * shot.devicePixelRatio());
    };
    // One light that was switched on and one that was given an off colour are compared.
    EXPECT_EQ(colourAt(page->ledSVProcessing), colourAt(frame->ledSVProcessing));
    EXPECT_EQ(colourAt(page->ledSVFaulted), colourAt(frame->ledSVFaulted));

    const QByteArray target = qgetenv("VANTRELIX_SCREENSHOT");
    // An unset variable and an empty one both mean that nothing is saved.
    if (!target.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(target), "PNG"));
    }

    // These globals outlive the test, so they are reset for the tests that run later in the same
    // process.
    EnhancedDebuggingFlag = false;
    Clock::setNow({});
    GlobalVars = nullptr;
}
