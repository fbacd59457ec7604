#pragma once

// A dock page set up as the main window sets up a live page, against a simulated dock, with the
// page database pointed at a fresh copy of the schema.

#include "Fibers.h"
#include "../links/DockTestFixture.h"
#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "DockImageFiles.h"
#include "DockStatus.h"
#include "Global.h"
#include "PageDatabaseScope.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QHostAddress>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A status bar built as the page's own: three labelled panels named <bar>Panel<n>.
inline QStatusBar *MakePanelledStatusBar(QWidget *parent, const QString &name)
{
    auto *bar = new QStatusBar(parent);
    bar->setObjectName(name);
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(name + QStringLiteral("Panel") + QString::number(i));
        bar->addWidget(panel, i == 2 ? 1 : 0);
    }
    return bar;
}

inline QString PanelText(QStatusBar *bar, int index)
{
    auto *panel = bar->findChild<QLabel *>(bar->objectName() + QStringLiteral("Panel") + QString::number(index));
    return panel ? panel->text() : QString();
}

// What the main window gives a page: a window with the page control, the page's sheet in it, the
// panelled status bar and the summary frame; and the page on its sheet.
struct PageWindow {
    ~PageWindow() { CloseWindow(); }

    // A step still waiting ends while the window it shows in is whole; then the window goes.
    void CloseWindow()
    {
        if (window && page)
            Fibers::finish(page);
        window.reset();
    }

    void BuildPageWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        pages = new QTabWidget(window.get());
        pages->setGeometry(260, 0, 640, 640);
        sheet = new QWidget;
        pages->addTab(sheet, QString());
        bar = MakePanelledStatusBar(window.get(), QStringLiteral("stbAction"));
        frame = new TfraDockStatus(window.get());
        frame->DockPageControl = pages;
        page = new TfraDockInfo(sheet);
    }

    std::unique_ptr<QWidget> window;
    QTabWidget *pages = nullptr;
    QWidget *sheet = nullptr;
    QStatusBar *bar = nullptr;
    TfraDockStatus *frame = nullptr;
    TfraDockInfo *page = nullptr;
};

// One live page in a page control of its own, with its summary frame, against one simulated dock.
class DockPageRig : public PageWindow {
public:
    // Address: a loopback address, or for USB the interface folder name. The network dock needs a
    // networkdocks row (AddNetworkDock) before Start so that the page finds its module type.
    bool Open(TDockMode mode, const QString &address)
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        sim = std::make_unique<TDockSimulator>();
        this->address = address;
        this->mode = mode;
        return true;
    }

    // Starts the simulated dock (after the test set its serial, firmware, busy time, attributes).
    bool StartDock()
    {
        if (!StartSimulator(*sim, mode, address))
            return false;

        BuildPageWindow();
        pages->setObjectName(QStringLiteral("pgVantrelixDocks"));
        page->setObjectName(QStringLiteral("DockFrame0"));
        page->DockNumber = QStringLiteral("1");
        page->VantrelixDock1->SetDock_Number(QStringLiteral("1"));
        if (mode == TDockMode::USB) {
            page->USBDevice1->setDeviceName(sim->UsbDevicePath());
            page->VantrelixDock1->SetDock_Comm_Mode(TDockMode::USB);
        } else {
            // A network page has no USB device of its own: the main window frees it.
            page->VantrelixDock1->SetUSBDevice(nullptr);
            delete page->USBDevice1;
            page->USBDevice1 = nullptr;
            page->VantrelixDock1->SetEthernetAddress(address);
        }
        return true;
    }

    // Enable and full start as the main window runs them; false when either failed.
    bool Start(bool fullStart = true)
    {
        if (sameVersionImage)
            dockFlash.UseImage(sim->FirmwareVersion());
        enabled = page->CallVantrelixDockEnable();
        if (!enabled)
            return false;
        return page->LiveModeDockStartUp(pages, sheet, 0, bar, frame, QStringLiteral("DIGI.img"), fullStart);
    }

    // The command names the dock received, in order.
    QList<QByteArray> Commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &c : sim->CommandLog)
            names << c.left(3);
        return names;
    }

    void Close()
    {
        CloseWindow();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
            sim.reset();
        }
        if (GlobalVars == &vars)
            GlobalVars = nullptr;
    }
    ~DockPageRig() { Close(); }

    // The page's dock firmware check finds an image of the dock's own version (nothing to do),
    // unless the test arranges the folder itself.
    ScopedDockFlashFolder dockFlash;
    bool sameVersionImage = true;
    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    TGlobalVars vars;
    TDockMode mode = TDockMode::USB;
    QString address;
    bool enabled = false;
    std::unique_ptr<TDockSimulator> sim;
};
