#pragma once

#include <QObject>
#include <QString>
#include <functional>

class InstrumentSimulator;
struct TDockTestRecord;
class TDockSimulator;

// Seats a simulated instrument in a simulated dock: the PC's user data reaches the instrument bare,
// its replies go back as the dock's user data, and the dock raises "instrument connected" ('1') and
// "instrument disconnected" ('2') as the instrument comes and goes. A docked instrument is reported
// once the dock is in slave mode; "DSC" and the instrument's goodbye disconnect it.
// seat() and lift() are an instrument put into and taken out of the dock: in range ('4'), then
// connected ('1') in slave mode; disconnected ('2', when connected), then removed ('5'). "TST" 0
// plays the dock's test script of the seated instrument and stores its record; "TST" 1 or 2 ends
// the dock's work: state Cmd_Disc ('7' 23), then the instrument is disconnected ('2'); left in the
// dock, it stays disconnected until it is seated again.
class InstrumentDockCarrier : public QObject {
    Q_OBJECT
public:
    static constexpr int EventDelayMs = 30; // nominal: the dock reports after it answered "SLV"

    InstrumentDockCarrier(InstrumentSimulator *instrument, TDockSimulator *dock, QObject *parent = nullptr);
    ~InstrumentDockCarrier() override;

    static constexpr int SeatDelayMs = 300; // nominal: from "in range" to the infrared connection
    // Nominal: from the PC's "DSC" after the goodbye that follows "PFM" until the restarted
    // instrument is in range again. A restart takes far longer than the PC's disconnect of the link
    // that said goodbye, so the disconnect never meets the restarted instrument; without a "DSC" the
    // restart counts from the goodbye, RestartWithoutDisconnectMs.
    static constexpr int RestartDelayMs = 1500;
    static constexpr int RestartWithoutDisconnectMs = 60000;

    void insert();
    void remove();
    // An instrument put into the dock; with Connects false it never connects ('6' instead).
    void seat(bool connects = true);
    // The instrument taken out: a script stops.
    void lift();
    // The script "TST" 0 plays (DockTestScript::Named); an unknown name ends the test ABORTED_BY_PC.
    QString testScript = QStringLiteral("bump");
    // Nominal milliseconds between a script's steps (a dock's own pace); 0 keeps the script's.
    int stepMs = 0;
    // Changes the record a played test stores (its gas value, say) before the dock keeps it.
    std::function<void(TDockTestRecord &)> adjustRecord;
    // Plays a script now; false when there is no script of that name.
    bool play(const QString &name);
    bool playing() const { return m_playing; }
    bool docked() const { return m_docked; }
    bool connected() const { return m_connected; }

private:
    void commandFromPc(const QByteArray &command);
    void reportConnected();
    void reportDisconnected();
    void playStep(int generation, int index);
    void finishWork();
    void restartAfter(int nominalMs);

    InstrumentSimulator *m_instrument;
    TDockSimulator *m_dock;
    bool m_docked = false;
    bool m_connected = false;
    bool m_playing = false;
    // The dock finished its work on the seated instrument: it reports it again only once it has
    // been taken out and put back (or has restarted), not on the next "SLV".
    bool m_workDone = false;
    int m_generation = 0; // a lift or a new script makes the scheduled steps of the old one void
    bool m_restartAwaitsDisconnect = false;
    int m_restartGeneration = 0; // the restart armed last is the one that runs
    QString m_playingName;
    std::function<void(const QByteArray &)> m_previousOnCommand;
};
