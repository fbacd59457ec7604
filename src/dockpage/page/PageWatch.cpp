/*
 * Writes the visible state of the dock pages to a file, one line per changed item. A 200 ms poll
 * finds the pages and reads them; a light change or a log change queues an extra read for the next
 * pass of the event loop. Each read compares what a page shows with the PageMemory kept for it and
 * writes just the differences, so the order of lines is the order of reading, not of the changes
 * themselves. Pages, rows and lights are held by QPointer because the program may delete them
 * between two reads.
 */
#include "PageWatch.h"

#include "DockStatus.h"
#include "InstrumentTab.h"
#include "LedIndicator.h"
#include "ListenDockStatus.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <map>
#include <utility>
#include <vector>

namespace {

// These are Qt object names, looked up with findChild. A light renamed elsewhere is not reported
// as an error; its lines are simply missing from the output.
const char *const kPageLights[] = {"ledSVDetected",  "ledSVConnected",    "ledSVProcessing", "ledSVCalComplete",
                                   "ledSVFaulted",   "ledSVAudioTest",    "ledSVVibratorTest", "ledSVVisualTest",
                                   "ledSVBumpTest",  "ledSVZeroCalTest",  "ledSVSpanCalTest"};
const char *const kFrameLights[] = {"ledSVDetected", "ledSVConnected", "ledSVProcessing", "ledSVCalComplete",
                                    "ledSVFaulted",  "ledDockConnectiontStatus"};
const char *const kRowLights[] = {"ledDownloading", "ledProcessing", "ledOK", "ledFault"};
const char *const kInstrumentGroups[] = {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbSVOptions", "gbTOX1CalGas"};

// Compares without alpha, since QColor::rgb() is opaque, as qRgb() is. Two greys share one name:
// 128,128,128 and Qt::gray's 160,160,164. A colour outside the table comes out in the "#rrggbb"
// form.
QString ColourName(const QColor &c)
{
    static const std::pair<QRgb, const char *> names[] = {
        {qRgb(0, 255, 0), "lime"}, {qRgb(255, 0, 0), "red"}, {qRgb(255, 255, 0), "yellow"},
        {qRgb(128, 128, 128), "gray"}, {qRgb(160, 160, 164), "gray"}, {qRgb(0, 128, 0), "green"}};
    for (const auto &[rgb, name] : names)
        if (c.rgb() == rgb)
            return QLatin1String(name);
    return c.name();
}

QString LightText(const TLedIndicator *led)
{
    QString text = led->isOn() ? QStringLiteral("on ") + ColourName(led->onColor()) +
                                     (led->blinking() ? QStringLiteral(" blinking") : QString())
                               : QStringLiteral("off");
    if (!led->hint().isEmpty())
        text += QStringLiteral(" hint=") + led->hint();
    return text;
}

// The "\r\n" pair is replaced first. With the single "\n" first, a carriage return would be left
// in front of the written mark.
QString OneLine(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\\n")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

class TPageWatch : public QObject {
public:
    // The application object owns the watch, so it must exist before this runs. If the file cannot
    // be opened, m_ok stays false and Queue and Check return without reading a page.
    explicit TPageWatch(const QString &fileName) : QObject(qApp), m_file(fileName)
    {
        m_ok = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        m_since.start();
        // Texts set without a light or a log line are picked up here.
        m_poll.setInterval(200);
        // Pages are looked for only here, so a new page is first seen at the next tick, up to
        // about 200 ms after it appears. Checks queued by a light or the log go over the list of
        // the last tick.
        connect(&m_poll, &QTimer::timeout, this, [this] {
            FindPages();
            Check();
        });
        m_poll.start();
    }

    // Many changes in one pass of the event loop are read once, as the screen shows them.
    void Queue()
    {
        // One pending check is enough: it reads the state as it is when it runs. Check clears the
        // flag before reading, so a change made from then on queues another.
        if (m_queued || !m_ok)
            return;
        m_queued = true;
        QTimer::singleShot(0, this, [this] { Check(); });
    }

private:
    // What was last written for one page. The lights are searched for once, at the page's first
    // check; logLines with the first and last line tells whether the log has merely grown.
    struct PageMemory {
        std::map<QString, QString> items;
        std::vector<std::pair<QString, QPointer<TLedIndicator>>> lights;
        int logLines = 0;
        QString firstLogLine, lastLogLine;
        bool watched = false;
        QString key;
    };

    void Check()
    {
        m_queued = false;
        if (!m_ok)
            return;
        QByteArray out;
        for (const QPointer<TfraDockInfo> &page : m_known)
            if (page)
                CheckPage(page, out);
        if (!out.isEmpty()) {
            // Flushed after each batch that has lines, so a reader in another process sees them
            // while the program is still running.
            m_file.write(out);
            m_file.flush();
        }
    }

    void FindPages()
    {
        // topLevelWidgets() also lists windows that have a parent, so a page inside one can be
        // found twice. The second check then finds every item unchanged and writes nothing.
        m_known.clear();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *page = qobject_cast<TfraDockInfo *>(top))
                m_known.emplace_back(page);
            for (TfraDockInfo *page : top->findChildren<TfraDockInfo *>())
                m_known.emplace_back(page);
        }
    }

    // The first name that fits wins: the listening page, then the last path part of the USB device
    // name, then the network address, then the page number. The name can therefore change while
    // the page lives, as when a dock is assigned.
    static QString PageKey(TfraDockInfo *page, bool listening)
    {
        if (listening)
            return QStringLiteral("listening");
        if (page->USBDevice1 && page->VantrelixDock1->USBDevice() && !page->USBDevice1->DeviceName().isEmpty())
            return QFileInfo(page->USBDevice1->DeviceName()).fileName();
        if (!page->VantrelixDock1->EthernetAddress().isEmpty())
            return page->VantrelixDock1->EthernetAddress();
        return QStringLiteral("page%1").arg(page->PageIndex);
    }

    void CheckPage(TfraDockInfo *page, QByteArray &out)
    {
        PageMemory &memory = m_pages[page];
        if (!memory.watched) {
            memory.watched = true;
            // The map is keyed by the bare pointer. Without this erase, a new page allocated at
            // the same address would inherit the old page's memory and go without its own
            // connections.
            connect(page, &QObject::destroyed, this, [this, page] { m_pages.erase(page); });
            connect(page->memInProcess->document(), &QTextDocument::contentsChanged, this, [this] { Queue(); });
            for (const char *name : kPageLights)
                if (auto *led = page->findChild<TLedIndicator *>(QLatin1String(name)))
                    memory.lights.emplace_back(QLatin1String(name), led);
        }
        // Row numbers count the living frames inside this page. If the first entry of
        // ListenStatusFrames is null, the second one becomes row 0.
        std::vector<TfraListenDockStatus *> rows;
        for (const QPointer<TfraListenDockStatus> &row : ListenStatusFrames)
            if (row && page->isAncestorOf(row))
                rows.push_back(row);
        const QString key = PageKey(page, !rows.empty());
        // A page named anew (its dock assigned) is written whole under its new name.
        if (key != memory.key) {
            memory.key = key;
            memory.items.clear();
            // With zero remembered lines CheckLog takes the log as grown, so all of it is written
            // without a "log-cleared" line.
            memory.logLines = 0;
        }
        // An item not yet in memory is written even when its value is empty, so the first read
        // lists each item once.
        const auto item = [&](const QString &name, const QString &value) {
            const auto known = memory.items.find(name);
            if (known != memory.items.end() && known->second == value)
                return;
            memory.items[name] = value;
            Write(out, key, name, value);
        };
        for (const auto &[name, led] : memory.lights)
            if (led)
                item(name, LightText(led));
        if (TfraDockStatus *frame = page->DockStatusFrame) {
            for (const char *name : kFrameLights)
                if (auto *led = frame->findChild<TLedIndicator *>(QLatin1String(name)))
                    item(QStringLiteral("frame.") + QLatin1String(name), LightText(led));
            item(QStringLiteral("frame.caption"), frame->gbDockStatus->title());
        }
        for (int i = 0; i < 3; ++i)
            item(QStringLiteral("stbAction.%1").arg(i), page->StatusPanelText(i));
        item(QStringLiteral("tsVantrelixDock"), page->pgeDockInfo->tabText(page->pgeDockInfo->indexOf(page->tsVantrelixDock)));
        item(QStringLiteral("tsSolvane"), page->pgeDockInfo->tabText(page->pgeDockInfo->indexOf(page->tsSolvane)));
        if (page->MainPageControl && page->DockTabSheet)
            item(QStringLiteral("tab"), page->MainPageControl->tabText(page->MainPageControl->indexOf(page->DockTabSheet)));
        // The instrument tab's settings groups (shown with the tab, whichever tab is in front) and the
        // serial number they show.
        for (const char *name : kInstrumentGroups)
            if (auto *group = page->tsSolvane->findChild<QGroupBox *>(QLatin1String(name)))
                item(QLatin1String(name), group->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
        item(QStringLiteral("edtSVSerialNum"), page->InstrumentTab->edtSVSerialNum->text());
        for (std::size_t row = 0; row < rows.size(); ++row) {
            TfraListenDockStatus *frame = rows[row];
            const QString prefix = QStringLiteral("row%1.").arg(row);
            item(prefix + QStringLiteral("caption"), frame->gbListenStatus->title());
            for (const char *name : kRowLights)
                if (auto *led = frame->findChild<TLedIndicator *>(QLatin1String(name)))
                    item(prefix + QLatin1String(name), LightText(led));
            item(prefix + QStringLiteral("lblRecordsValue"), frame->lblRecordsValue->text());
            item(prefix + QStringLiteral("lblTotRecordsValue"), frame->lblTotRecordsValue->text());
        }
        CheckLog(page->memInProcess->document(), memory, key, out);
    }

    // New lines of the page log; a log that was cleared (or no longer starts as it did) is written anew.
    void CheckLog(const QTextDocument *doc, PageMemory &memory, const QString &key, QByteArray &out)
    {
        // An empty QTextDocument still has one block, hence the separate test for zero.
        const int count = doc->isEmpty() ? 0 : doc->blockCount();
        const auto line = [doc](int n) { return doc->findBlockByNumber(n).text(); };
        int from = memory.logLines;
        const bool grown = count >= memory.logLines &&
                           (memory.logLines == 0 ||
                            (line(0) == memory.firstLogLine && line(memory.logLines - 1) == memory.lastLogLine));
        if (!grown) {
            Write(out, key, QStringLiteral("log-cleared"), QString());
            from = 0;
        }
        for (int n = from; n < count; ++n)
            Write(out, key, QStringLiteral("log"), line(n));
        memory.logLines = count;
        memory.firstLogLine = count ? line(0) : QString();
        memory.lastLogLine = count ? line(count - 1) : QString();
    }

    void Write(QByteArray &out, const QString &key, const QString &name, const QString &value)
    {
        // The value comes last because it may contain spaces itself; a reader splits off the time,
        // page and item first.
        out += QString::number(m_since.elapsed()).toUtf8() + ' ' + key.toUtf8() + ' ' + name.toUtf8() + ' ' +
               OneLine(value).toUtf8() + '\n';
    }

    QFile m_file;
    bool m_ok = false;
    bool m_queued = false;
    QElapsedTimer m_since;
    QTimer m_poll;
    std::map<const QObject *, PageMemory> m_pages;
    std::vector<QPointer<TfraDockInfo>> m_known;
};

QPointer<TPageWatch> g_watch;

} // namespace

void StartPageWatchFromEnvironment()
{
    const QString fileName = qEnvironmentVariable("VANTRELIX_PAGE_WATCH");
    // A second call does nothing while a watch lives.
    if (fileName.isEmpty() || g_watch)
        return;
    g_watch = new TPageWatch(fileName);
    // The observer is static and can outlive the watch, which goes with the application object;
    // the QPointer is null by then.
    TLedIndicator::ChangeObserver = [] {
        if (g_watch)
            g_watch->Queue();
    };
}
