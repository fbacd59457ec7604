/*
 * Builds an instrument, a dock and the carrier joining them on a private thread, and reaches them
 * through blocking queued calls to it. Each call returns after its lambda has run there, so
 * captured references stay valid and the pointers need no lock.
 */
#include "SeatedInstrumentThread.h"

#include "DockSimulator.h"
#include "InstrumentDockCarrier.h"

SeatedInstrumentThread::SeatedInstrumentThread(TDockMode mode, const QHostAddress &address,
                                               const InstrumentSimulator::Config &config,
                                               const std::function<void(InstrumentSimulator &)> &arrange)
{
    m_thread.start();
    // A queued call needs a receiver living on the target thread, and the dock does not exist yet.
    QObject anchor;
    anchor.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            m_instrument = new InstrumentSimulator(config);
            if (arrange)
                arrange(*m_instrument);
            m_dock = new TDockSimulator;
            m_listening = mode == TDockMode::DIGI ? m_dock->StartDigi(address) : m_dock->StartWiznet(address);
            m_seat = new InstrumentDockCarrier(m_instrument, m_dock);
            m_seat->insert();
        },
        Qt::BlockingQueuedConnection);
}

SeatedInstrumentThread::~SeatedInstrumentThread()
{
    QMetaObject::invokeMethod(
        m_dock,
        [this] {
            // The carrier holds both other pointers, so it goes first.
            delete m_seat;
            delete m_dock;
            delete m_instrument;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void SeatedInstrumentThread::inspect(const std::function<void(InstrumentSimulator &, TDockSimulator &)> &inspect)
{
    // Calling this from the devices' own thread would deadlock.
    QMetaObject::invokeMethod(
        m_dock, [&] { inspect(*m_instrument, *m_dock); }, Qt::BlockingQueuedConnection);
}
