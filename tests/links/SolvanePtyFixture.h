/*
 * Puts a TSolvane online with a simulated instrument over a pseudo-terminal, and offers tests the
 * requests that instrument received. SetUp only prepares the folder and environment; a test then
 * calls online() with a configuration, usually from instrument(), before it uses solvane, sim or
 * requests(). Both online() and TearDown go through reset(), which also checks for protocol
 * errors.
 */
#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "InstrumentPtyCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

// A block of the given byte values, for the wire images the tests build and compare.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    // Each value becomes one byte, zero included: {0x02, 0x00, 0xFF} gives a block of length 3.
    for (int v : values)
        b += char(v);
    return b;
}

// A TSolvane online with a simulated instrument behind a pty (the IrCOMM port the registry names).
class SolvanePtyFixture : public ::testing::Test {
protected:
    using Sim = InstrumentSimulator;

    static Sim::Config instrument(int type, const char *firmware, char variant = 'A')
    {
        Sim::Config c;
        c.typeCode = type;
        c.firmware = firmware;
        c.variant = variant;
        c.serial = 51207;
        return c;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString registry = dir.filePath("registry.ini");
        QFile f(registry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // COM6 must match the name online() opens the carrier under.
        f.write("[HKEY_LOCAL_MACHINE\\Software\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM6\n");
        f.close();
        envRegistry = std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", registry.toLocal8Bit());
        // The fixture never creates this folder.
        envIrda = std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", dir.filePath("no-irda").toLocal8Bit());
        envSerial = std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit());
    }

    // Builds the instrument and the PC side and brings the instrument online.
    bool online(const Sim::Config &config, int timeOut = 10)
    {
        // Lets a test call online() again with another configuration; the earlier instrument is
        // checked and freed first.
        reset();
        sim = std::make_unique<Sim>(config);
        carrier = std::make_unique<InstrumentPtyCarrier>(sim.get());
        if (!carrier->open(dir.filePath("COM6")))
            return false;
        // The instrument drops the line a moment after its goodbye, once the PC has read it.
        sim->OnGoodbye = [this] {
            // With the carrier as context object, a pending close is dropped if reset() frees the
            // carrier first.
            QTimer::singleShot(Clock::ms(40), carrier.get(), [this] { carrier->close(); });
        };
        link = std::make_unique<TQelLink>();
        solvane = std::make_unique<TSolvane>();
        solvane->setQelLink(link.get());
        solvane->setTimeOut(timeOut);
        solvane->OnTimeOut = [this](QObject *) { ++timeOuts; };
        solvane->GoOnline(true);
        if (!waitUntil([&] { return solvane->OnLine(); }, 10000))
            return false;
        // Forgets the traffic of going online, so requests() and commands() start with the test's
        // own.
        sim->clearLog();
        return true;
    }

    QList<QByteArray> requests() const { return sim->requests(); }
    QList<QByteArray> commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &r : sim->requests())
            names.append(r.left(3));
        return names;
    }

    void reset()
    {
        // Users go before what they point to: solvane before link, carrier before sim. The
        // simulator is checked last, and is null on the first call.
        solvane.reset();
        link.reset();
        carrier.reset();
        if (sim) {
            EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
        }
        sim.reset();
        timeOuts = 0;
        dialogs.clear();
    }

    void TearDown() override { reset(); }

    ScopedClockScale fast{0.05};
    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> envRegistry, envIrda, envSerial;
    ScriptedDialogs dialogs;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<InstrumentPtyCarrier> carrier;
    std::unique_ptr<TQelLink> link;
    std::unique_ptr<TSolvane> solvane;
    int timeOuts = 0;
};
