#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "DockTestFixture.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentIrdaCarrier.h"
#include "InstrumentPtyCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A TSolvane on its own link to a simulated instrument behind one carrier: a pty reached as the
// IrCOMM port the registry names (no IrDA sockets on this PC), a device in a private IrDA folder,
// or a simulated dock on a loopback address or a USB folder name of the test file's own.
enum class InstrumentCarrier { Pty, IrDA, DockWiznet, DockDigi, DockUsb };

class SolvaneRig {
public:
    // Builds the instrument, its carrier and the PC side; the link is not connected yet.
    bool Start(const InstrumentSimulator::Config &config, InstrumentCarrier carrier,
               const QString &dockAddress = QString(), int timeOut = 30)
    {
        if (!dir.isValid())
            return false;
        sim = std::make_unique<InstrumentSimulator>(config);
        const QString registry = dir.filePath("registry.ini");
        QFile f(registry);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("[HKEY_LOCAL_MACHINE\\Software\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM5\n");
        f.close();
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", registry.toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit()));
        const QString irda = dir.filePath("irda");
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", irda.toLocal8Bit()));
        // Set here, before any link or simulator thread runs: a test puts its loader into res/.
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_RESOURCES", dir.filePath("res").toLocal8Bit()));
        switch (carrier) {
        case InstrumentCarrier::Pty:
            pty = std::make_unique<InstrumentPtyCarrier>(sim.get());
            if (!pty->open(dir.filePath("COM5")))
                return false;
            sim->OnGoodbye = [this] { pty->close(); };
            break;
        case InstrumentCarrier::IrDA:
            ir = std::make_unique<InstrumentIrdaCarrier>(sim.get());
            if (!ir->open(irda, QStringLiteral("Solvane-%1").arg(config.serial), config.serial))
                return false;
            break;
        case InstrumentCarrier::DockWiznet:
        case InstrumentCarrier::DockDigi:
        case InstrumentCarrier::DockUsb: {
            const TDockMode mode = carrier == InstrumentCarrier::DockUsb    ? TDockMode::USB
                                   : carrier == InstrumentCarrier::DockDigi ? TDockMode::DIGI
                                                                            : TDockMode::WIZNET;
            dockLink = std::make_unique<DockLinkFixture>();
            if (!dockLink->Start(mode, dockAddress))
                return false;
            inDock = std::make_unique<InstrumentDockCarrier>(sim.get(), dockLink->sim.get());
            inDock->insert();
            break;
        }
        }
        link = std::make_unique<TQelLink>();
        if (dockLink)
            link->setVantrelixDock(dockLink->dock.get());
        solvane = std::make_unique<TSolvane>();
        solvane->setQelLink(link.get());
        solvane->setTimeOut(timeOut);
        solvane->OnIsOnline = [this](QObject *, bool status) { online.push_back(status); };
        solvane->OnTimeOut = [this](QObject *) { ++timeOuts; };
        return true;
    }

    bool GoOnline(int realMs = 10000)
    {
        solvane->GoOnline(true);
        return waitUntil([&] { return solvane->OnLine(); }, realMs);
    }

    // The three-letter names of the requests the instrument received, in order.
    QList<QByteArray> Commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &r : sim->requests())
            names.append(r.left(3));
        return names;
    }

    // The message boxes shown (the dock fixture answers them while it lives).
    const ScriptedDialogs &Shown() const { return dockLink ? dockLink->dialogs : dialogs; }
    ScriptedDialogs &Shown() { return dockLink ? dockLink->dialogs : dialogs; }

    // Takes everything down; the instrument and its carrier must have seen nothing malformed.
    void Stop()
    {
        if (pty) {
            EXPECT_TRUE(pty->reader().errors().isEmpty()) << pty->reader().errors().join("; ").toStdString();
        }
        if (ir) {
            EXPECT_TRUE(ir->errors().isEmpty()) << ir->errors().join("; ").toStdString();
        }
        solvane.reset();
        link.reset();
        ir.reset();
        pty.reset();
        inDock.reset();
        if (dockLink) {
            dockLink->Stop();
            dockLink.reset();
        }
        if (sim) {
            EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
        }
        sim.reset();
        env.clear();
    }

    ~SolvaneRig() { Stop(); }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    ScriptedDialogs dialogs;
    std::unique_ptr<InstrumentSimulator> sim;
    std::unique_ptr<InstrumentPtyCarrier> pty;
    std::unique_ptr<InstrumentIrdaCarrier> ir;
    std::unique_ptr<DockLinkFixture> dockLink;
    std::unique_ptr<InstrumentDockCarrier> inDock;
    std::unique_ptr<TQelLink> link;
    std::unique_ptr<TSolvane> solvane;
    std::vector<bool> online;
    int timeOuts = 0;
};
