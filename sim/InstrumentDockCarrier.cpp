#include "InstrumentDockCarrier.h"

#include "Clock.h"
#include "DockSimulator.h"
#include "InstrumentSimulator.h"

#include <QTimer>

InstrumentDockCarrier::InstrumentDockCarrier(InstrumentSimulator *instrument, TDockSimulator *dock, QObject *parent)
    : QObject(parent), m_instrument(instrument), m_dock(dock)
{
    m_dock->OnUserDataFromPC = [this](const QByteArray &data) {
        // User data for an instrument that is not connected goes nowhere, as in a real dock.
        if (m_connected)
            m_instrument->receiveStream(data);
    };
    m_dock->OnCommand = [this](const QByteArray &command) { commandFromPc(command); };
    m_instrument->OnReply = [this](const QByteArray &reply) {
        if (m_connected)
            m_dock->SendUserData(reply);
    };
    m_instrument->OnGoodbye = [this] {
        QTimer::singleShot(Clock::ms(EventDelayMs), this, [this] { reportDisconnected(); });
    };
}

InstrumentDockCarrier::~InstrumentDockCarrier()
{
    m_dock->OnUserDataFromPC = nullptr;
    m_dock->OnCommand = nullptr;
    m_instrument->OnReply = nullptr;
    m_instrument->OnGoodbye = nullptr;
}

void InstrumentDockCarrier::insert()
{
    m_docked = true;
    m_instrument->standby = false;
    if (m_dock->Slave)
        reportConnected();
}

void InstrumentDockCarrier::remove()
{
    m_docked = false;
    reportDisconnected();
}

void InstrumentDockCarrier::commandFromPc(const QByteArray &command)
{
    if (command == "SLV" && m_docked && !m_connected) {
        m_instrument->standby = false;
        QTimer::singleShot(Clock::ms(EventDelayMs), this, [this] {
            if (m_docked && m_dock->Slave)
                reportConnected();
        });
    } else if (command == "DSC" || command == "MST") {
        QTimer::singleShot(Clock::ms(EventDelayMs), this, [this] { reportDisconnected(); });
    }
}

void InstrumentDockCarrier::reportConnected()
{
    if (m_connected)
        return;
    m_connected = true;
    m_dock->RaiseEvent('1');
}

void InstrumentDockCarrier::reportDisconnected()
{
    if (!m_connected)
        return;
    m_connected = false;
    m_instrument->clearStream();
    m_dock->RaiseEvent('2');
}
