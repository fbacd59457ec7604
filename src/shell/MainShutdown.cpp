// Shut-down: the review offer, the docks back to stand-alone, the delayed close, the exception log.
#include "Main.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DockStatus.h"
#include "Fibers.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

namespace {

bool PageAlive(int Index) { return Index >= 0 && Index < int(VXDockFrames.size()) && VXDockFrames[size_t(Index)]; }

} // namespace

void TfrmMain::SetStatusBarLook(bool Red)
{
    QPalette palette = stbAction->palette();
    const QColor colour = Red ? QColor(Qt::red) : QApplication::palette().color(QPalette::Button);
    stbAction->setAutoFillBackground(true);
    palette.setColor(QPalette::Window, colour);
    stbAction->setPalette(palette);
    StatusBarRed = Red;
    QFont bold = stbAction->font();
    bold.setBold(true);
    stbAction->setFont(bold);
}

bool TfrmMain::AllPagesMayShutDown() const
{
    for (int i = 0; i < DockFrameCount; ++i)
        if (PageAlive(i) && !VXDockFrames[size_t(i)]->IdleForShutDown())
            return false;
    // The listening page finishes its work like the live pages before it is destroyed.
    const int listening = pLiveDockTotal;
    if (pListenDockTotal > 0 && PageAlive(listening) && !VXDockFrames[size_t(listening)]->IdleForShutDown())
        return false;
    return true;
}

void TfrmMain::FormClose(bool &Action)
{
    if (CloseInProgress) {
        Action = false;
        return;
    }
    CloseInProgress = true;
    try {
        // Review offer for edited, unwritten dock configurations.
        for (int i = 0; i < DockFrameCount; ++i) {
            if (!PageAlive(i))
                continue;
            TfraDockInfo *page = VXDockFrames[size_t(i)];
            if (!page->UnsavedConfig || !page->DockConnected)
                continue;
            const QString question = QStringLiteral("Changes have been made to Dock ") +
                                     QString::asprintf("%5.5d", int(page->DockSerialNumber)) +
                                     QStringLiteral("!  Do you want to review your changes before closing?");
            if (Dialogs::ask(question, QString(), DialogKind::Warning)) {
                pgVantrelixDocks->setCurrentIndex(i);
                Action = false;
                SetHourglass(false);
                CloseInProgress = false;
                return;
            }
        }

        // While a page works, nothing is sent until the user agreed to exit.
        if (!AllPagesMayShutDown() && !ShutdownConfirmed) {
            if (!Dialogs::ask(QStringLiteral("Testing is Inprogress.  Are you sure you want to exit?"))) {
                Action = false;
                CloseInProgress = false;
                return;
            }
            ShutdownConfirmed = true;
        }

        SetHourglass(true);
        SetStatusBarLook(false);
        SetStatusPanel(0, QStringLiteral("Saving Local INI Settings..."));
        SetStatusPanel(0, QStringLiteral("Saving Registry Settings..."));
        SaveRegistryDefaults();
        SetStatusPanel(0, QStringLiteral("Attempting ShutDown..."));
        CloseNow1->setEnabled(true);

        for (int i = 0; i < DockFrameCount; ++i) {
            if (!PageAlive(i))
                continue;
            TfraDockInfo *page = VXDockFrames[size_t(i)];
            QWidget *sheet = i < int(DockTabSheets.size()) ? DockTabSheets[size_t(i)] : nullptr;
            const int tab = sheet ? pgVantrelixDocks->indexOf(sheet) : -1;
            const auto mayShutDown = [&] {
                return page->DockConnected && page->IdleForShutDown() && sheet && tab >= 0 &&
                       pgVantrelixDocks->isTabEnabled(tab) && page->VantrelixDock1->IsEnabled() && !page->DockShutDown;
            };
            if (!mayShutDown())
                continue;
            // A command of the page's own work may be out (a verification): the dock takes one at a
            // time, so that work ends first, else "PSS" and "MST" would be refused and the dock left
            // in slave mode. Whatever it did meanwhile is looked at again.
            Fibers::finish(page);
            if (!mayShutDown())
                continue;
            const QString n = QString::number(i + 1), total = QString::number(DockFrameCount);
            SetStatusPanel(0, QStringLiteral("Attempting Dock %1/%2 Shutdown...").arg(n, total));
            if (!page->IsNetworkDock || page->NetworkLinkState == 0) {
                bool busy = false;
                page->VantrelixDock1->SetPumpStatus(0, 0);
                page->VantrelixDock1->SetDockMode(false, busy);
                page->VantrelixDock1->EnableDock(false);
            }
            page->DockShutDown = true;
            SetStatusPanel(0, QStringLiteral("Dock %1/%2 Shutdown...").arg(n, total));
        }

        if (AllPagesMayShutDown()) {
            SetHourglass(false);
            // The pages read the settings until they are gone: they go first.
            while (DockFrameCount > 0)
                DestroyOneDockFrame();
            DestroyListeningDockFrame();
            delete GlobalVars; // clears the published pointer
            CloseInProgress = false;
            Terminate();
            Action = true;
            return;
        }

        SetStatusBarLook(true);
        SetStatusPanel(0, QStringLiteral("SHUTDOWN DELAYED: All Processes Must Be Completed..."));
        Action = false;
        tmrShutdown->start(Clock::ms(2000));
        CloseInProgress = false;
        SetHourglass(false);
    } catch (...) {
        // A close ended by an error must not leave the guard set: the program could never close.
        // The handler runs once the window system's close has returned, so that it can close again.
        CloseInProgress = false;
        Action = false;
        SetHourglass(false);
        QMetaObject::invokeMethod(
            this, [this] { AppException(QStringLiteral("FormClose"), false); }, Qt::QueuedConnection);
    }
}

void TfrmMain::tmrShutdownTimer()
{
    tmrShutdown->stop();
    SetHourglass(true);
    SetStatusBarLook(!StatusBarRed);
    SetStatusPanel(0, QStringLiteral("SHUTDOWN DELAYED: All Processes Must Be Completed..."));
    if (AllPagesMayShutDown()) {
        SetHourglass(false);
        close();
    } else {
        tmrShutdown->start(Clock::ms(2000));
    }
}

void TfrmMain::CloseNow1Click() { Terminate(); }

QString TfrmMain::ExceptionLogFileName(const QDateTime &When)
{
    const QDate d = When.date();
    const QTime t = When.time();
    return QStringLiteral("VTX_Error_Log%1-%2-%3_%4-%5.log")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QStringList TfrmMain::ExceptionLogLines(const QString &Message, bool Fatal, const QString &FileName)
{
    return {Fatal ? QStringLiteral("An fatal error has occurred and the program must be closed!")
                  : QStringLiteral("An error (non-fatal) has occurred in the program and must be closed!"),
            QString(),
            QStringLiteral("Here are some details about the error:"),
            QString(),
            Message,
            QString(),
            QStringLiteral("Error log: %1").arg(FileName)};
}

void TfrmMain::AppException(const QString &Message, bool Fatal)
{
    const QString fileName = QDir(ProgramFolder).filePath(ExceptionLogFileName(Clock::now()));
    const QStringList lines = ExceptionLogLines(Message, Fatal, fileName);
    QFile log(fileName);
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream out(&log);
        for (const QString &line : lines)
            out << line << '\n';
    }
    SetHourglass(false);
    Dialogs::error(lines.join(QStringLiteral("\r\n")));
    if (Fatal) {
        std::exit(1);
    }
    if (m_closingAfterError) {
        // The close itself failed again: end without a further attempt.
        Terminate();
        return;
    }
    m_closingAfterError = true;
    close();
    m_closingAfterError = false;
}
