// The page watch that lets a test outside the program read what the pages show: nothing without its
// setting; with it, one line per change of a light or text, a value written again only when it
// changed, and the page log line by line, a cleared log marked as such.
#include "DockStatus.h"
#include "Global.h"
#include "LedIndicator.h"
#include "PageWatch.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

QStringList WatchLines(const QString &file)
{
    QFile f(file);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line).section(QLatin1Char(' '), 1); // without the time
    return lines;
}

} // namespace

TEST(PageWatch, WritesWhatThePageShowsWhenItChanges)
{
    TGlobalVars vars;
    vars.Options.FormatSettings = QLocale::c();
    GlobalVars = &vars;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("watch.log"));

    // Unset: nothing is watched.
    qunsetenv("VANTRELIX_PAGE_WATCH");
    StartPageWatchFromEnvironment();
    EXPECT_EQ(TLedIndicator::ChangeObserver, nullptr);

    qputenv("VANTRELIX_PAGE_WATCH", file.toLocal8Bit());
    StartPageWatchFromEnvironment();
    ASSERT_NE(TLedIndicator::ChangeObserver, nullptr);
    {
        auto page = std::make_unique<TfraDockInfo>();
        TfraDockStatus frame;
        page->DockStatusFrame = &frame;
        page->show();
        // The page is found and written whole once.
        ASSERT_TRUE(waitUntil([&] { return WatchLines(file).contains(QStringLiteral("page0 frame.ledSVFaulted off")); }, 30000))
            << WatchLines(file).join('\n').toStdString();

        const auto fault = [](TLedIndicator *led) {
            led->setHint(QStringLiteral("Test Result:  FAILURE"));
            led->setOnColor(Qt::red);
            led->SwitchOn();
            led->setBlink(true);
        };
        page->ChangeSessionLight(TSessionLight::Faulted, fault);
        page->DisplayToMemo(QStringLiteral("Test Result:  FAILURE"));
        const QString faulted = QStringLiteral("ledSVFaulted on red blinking hint=Test Result:  FAILURE");
        ASSERT_TRUE(waitUntil([&] { return WatchLines(file).contains(QStringLiteral("page0 log Test Result:  FAILURE")); }, 30000));
        // Shown again unchanged: no new line; what changes next is written after the first.
        page->ChangeSessionLight(TSessionLight::Faulted, fault);
        page->memInProcess->clear();
        page->DisplayToMemo(QStringLiteral("Infrared Device in Range"));
        page->SetLastAction(QStringLiteral("Infrared Device in Range"));
        ASSERT_TRUE(waitUntil([&] {
            return WatchLines(file).contains(QStringLiteral("page0 stbAction.0 Last Action: Infrared Device in Range"));
        }, 30000));

        const QStringList lines = WatchLines(file);
        EXPECT_EQ(lines.count(QStringLiteral("page0 ") + faulted), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.count(QStringLiteral("page0 frame.") + faulted), 1) << lines.join('\n').toStdString();
        const qsizetype cleared = lines.indexOf(QStringLiteral("page0 log-cleared "));
        ASSERT_GE(cleared, 0) << lines.join('\n').toStdString();
        EXPECT_LT(lines.indexOf(QStringLiteral("page0 log Test Result:  FAILURE")), cleared);
        EXPECT_GT(lines.indexOf(QStringLiteral("page0 log Infrared Device in Range")), cleared);
    }
    GlobalVars = nullptr;
}
