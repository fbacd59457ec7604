#pragma once

#include <QObject>

class InstrumentSimulator;
class TDockSimulator;

// Seats a simulated instrument in a simulated dock: the PC's user data reaches the instrument bare,
// its replies go back as the dock's user data, and the dock raises "instrument connected" ('1') and
// "instrument disconnected" ('2') as the instrument comes and goes. A docked instrument is reported
// once the dock is in slave mode; "DSC" and the instrument's goodbye disconnect it.
class InstrumentDockCarrier : public QObject {
    Q_OBJECT
public:
    static constexpr int EventDelayMs = 30; // nominal: the dock reports after it answered "SLV"

    InstrumentDockCarrier(InstrumentSimulator *instrument, TDockSimulator *dock, QObject *parent = nullptr);
    ~InstrumentDockCarrier() override;

    void insert();
    void remove();
    bool docked() const { return m_docked; }
    bool connected() const { return m_connected; }

private:
    void commandFromPc(const QByteArray &command);
    void reportConnected();
    void reportDisconnected();

    InstrumentSimulator *m_instrument;
    TDockSimulator *m_dock;
    bool m_docked = false;
    bool m_connected = false;
};
