#pragma once

#include "InstrumentSimulator.h"
#include "VXCommon.h"

#include <QHostAddress>
#include <QThread>
#include <functional>

class TDockSimulator;
class InstrumentDockCarrier;

// A simulated network dock with a simulated instrument seated in it, both living on a thread of
// their own, as real devices answer while the PC is busy (inside the dock link's send pause, say).
class SeatedInstrumentThread {
public:
    // `arrange` runs on the devices' thread once the instrument exists, before the dock listens.
    SeatedInstrumentThread(TDockMode mode, const QHostAddress &address, const InstrumentSimulator::Config &config,
                           const std::function<void(InstrumentSimulator &)> &arrange = {});
    ~SeatedInstrumentThread();
    SeatedInstrumentThread(const SeatedInstrumentThread &) = delete;
    SeatedInstrumentThread &operator=(const SeatedInstrumentThread &) = delete;

    bool listening() const { return m_listening; }
    // Runs `inspect` on the devices' thread and waits for it.
    void inspect(const std::function<void(InstrumentSimulator &, TDockSimulator &)> &inspect);

private:
    QThread m_thread;
    InstrumentSimulator *m_instrument = nullptr;
    TDockSimulator *m_dock = nullptr;
    InstrumentDockCarrier *m_seat = nullptr;
    bool m_listening = false;
};
