/*
 * Joins the two simulators by hooking their callbacks: bytes flow from the dock to the instrument
 * and replies flow back, but only while m_connected is true. The dock's commands drive connection,
 * test playback and the end of work, mostly through single-shot timers in the scaled time of
 * Clock. Timers are not cancelled; a step checks on firing that the generation or state it was
 * armed for still holds, so code that changes the course of events must raise m_generation first.
 * Connection changes go through reportConnected() and reportDisconnected(), which raise '1' and
 * '2' only on a real change.
 */
#include "InstrumentDockCarrier.h"

#include "Clock.h"
#include "DockSimulator.h"
#include "DockTestScript.h"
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
    // Whoever listened to the dock's commands before (a program's log) still hears them.
    m_previousOnCommand = m_dock->OnCommand;
    m_dock->OnCommand = [this](const QByteArray &command) {
        if (m_previousOnCommand)
            m_previousOnCommand(command);
        // Runs after the earlier listener, so a log holds the command before the events it causes.
        commandFromPc(command);
    };
    // The instrument's requests have known lengths: a dock command right behind one stays a command.
    m_dock->DigiUserBlockLength = [this](const QByteArray &pending) { return m_instrument->requestLength(pending); };
    m_instrument->OnReply = [this](const QByteArray &reply) {
        if (m_connected)
            m_dock->SendUserData(reply);
    };
    m_instrument->OnGoodbye = [this] {
        // Delayed, so the PC gets the goodbye reply before the dock reports '2'.
        QTimer::singleShot(Clock::ms(EventDelayMs), this, [this] { reportDisconnected(); });
        if (!m_instrument->restartAfterGoodbye)
            return;
        // A flashed instrument restarts with its new firmware and is found in the dock again.
        m_instrument->restartAfterGoodbye = false;
        // This long wait is the fallback. A "DSC" that arrives while the flag is set arms a new
        // restart of 1500 ms, and that makes this one of 60000 ms void.
        m_restartAwaitsDisconnect = true;
        restartAfter(RestartWithoutDisconnectMs);
    };
}

void InstrumentDockCarrier::restartAfter(int nominalMs)
{
    // Counted apart from m_generation, because a lift, a seat or a played script must not by
    // itself void a pending restart. An instrument that is out of the dock when the timer fires is
    // caught by m_docked.
    const int generation = ++m_restartGeneration;
    QTimer::singleShot(Clock::ms(nominalMs), this, [this, generation] {
        if (generation != m_restartGeneration || !m_docked)
            return;
        m_restartAwaitsDisconnect = false;
        m_instrument->standby = false;
        ++m_instrument->restarts;
        seat();
    });
}

InstrumentDockCarrier::~InstrumentDockCarrier()
{
    m_dock->OnUserDataFromPC = nullptr;
    m_dock->DigiUserBlockLength = nullptr;
    // The hooks capture this, so they must go before the carrier does; the earlier command
    // listener gets its place back.
    m_dock->OnCommand = m_previousOnCommand;
    m_instrument->OnReply = nullptr;
    m_instrument->OnGoodbye = nullptr;
}

void InstrumentDockCarrier::insert()
{
    m_docked = true;
    m_workDone = false;
    m_instrument->standby = false;
    // With the dock not yet in slave mode nothing is raised here; the next "SLV" reports the
    // instrument.
    if (m_dock->Slave)
        reportConnected();
}

void InstrumentDockCarrier::remove()
{
    m_docked = false;
    reportDisconnected();
}

void InstrumentDockCarrier::seat(bool connects)
{
    // Voids a script or a seat still under way, so two quick calls raise '4' twice but connect
    // once.
    ++m_generation;
    m_workDone = false;
    m_playing = false;
    m_dock->RaiseEvent('4');
    const int generation = m_generation;
    QTimer::singleShot(Clock::ms(SeatDelayMs), this, [this, generation, connects] {
        if (generation != m_generation)
            return;
        if (connects) {
            insert();
        } else {
            m_docked = true;
            m_dock->RaiseEvent('6');
        }
    });
}

void InstrumentDockCarrier::lift()
{
    ++m_generation;
    m_playing = false;
    m_docked = false;
    reportDisconnected();
    m_dock->RaiseEvent('5');
}

bool InstrumentDockCarrier::play(const QString &name)
{
    // Checked before anything changes: an unknown name leaves a running script alone.
    if (!DockTestScript::Named(name))
        return false;
    ++m_generation;
    m_playing = true;
    m_playingName = name;
    playStep(m_generation, 0);
    return true;
}

void InstrumentDockCarrier::playStep(int generation, int index)
{
    const auto script = DockTestScript::Named(m_playingName);
    // The chain of steps ends here when the script was replaced, the instrument lifted or the link
    // lost.
    if (generation != m_generation || !script || !m_connected)
        return;
    // The pace is read anew for each step, so a changed stepMs acts from the next step on. With
    // three events at 150 ms they come at 150, 300 and 450, and the result at 600.
    QTimer::singleShot(Clock::ms(stepMs > 0 ? stepMs : script->StepMs), this, [this, generation, index, script] {
        if (generation != m_generation || !m_connected)
            return;
        if (index < script->Events.size()) {
            const QByteArray &event = script->Events[index];
            m_dock->RaiseEvent(event[0], event.mid(1));
            playStep(generation, index + 1);
            return;
        }
        // The dock stores the test's record before it reports the result.
        TDockTestRecord record = m_dock->MakeRecord(m_instrument->config().serial,
                                                    quint8(m_instrument->config().sensorCode));
        record.InstrumentType = quint8(m_instrument->config().typeCode);
        record.PassFailBits = script->PassFailBits;
        record.FlagBits = 0x80;
        // Called after the script's values are filled in, so it can override any of them.
        if (adjustRecord)
            adjustRecord(record);
        m_dock->AddRecord(record);
        // Cleared before '3' is raised, so a listener to the result already finds playing() false.
        m_playing = false;
        m_dock->RaiseEvent('3', QByteArray(1, char(script->Result)));
    });
}

void InstrumentDockCarrier::finishWork()
{
    ++m_generation;
    m_playing = false;
    // Set before the disconnect, so that an "SLV" sent in answer to '2' does not bring the
    // instrument back.
    m_workDone = true;
    m_dock->RaiseEvent('7', QByteArray(1, char(quint8(TDockState::Cmd_Disc))));
    reportDisconnected();
}

void InstrumentDockCarrier::commandFromPc(const QByteArray &command)
{
    if (command.startsWith("TST") && command.size() == 4) {
        const int mode = quint8(command[3]);
        if (mode == 0) {
            if (!m_connected)
                return;
            // Copied when the command arrives; changing testScript during the delay affects the
            // next test.
            const QString name = testScript;
            QTimer::singleShot(Clock::ms(EventDelayMs), this, [this, name] {
                if (m_connected && !play(name))
                    m_dock->RaiseEvent('3', QByteArray(1, char(quint8(TTestResult::ABORTED_BY_PC))));
            });
        } else {
            // The running script stops at once, though the work ends only after the delay. A seat,
            // a lift or a new script within that delay voids the ending.
            const int generation = ++m_generation;
            m_playing = false;
            QTimer::singleShot(Clock::ms(EventDelayMs), this, [this, generation] {
                if (generation == m_generation)
                    finishWork();
            });
        }
        return;
    }
    if (command == "SLV" && m_docked && !m_connected && !m_workDone) {
        m_instrument->standby = false;
        QTimer::singleShot(Clock::ms(EventDelayMs), this, [this] {
            // Asked again on firing, since the instrument may have been lifted or the dock
            // switched back during the delay.
            if (m_docked && !m_workDone && m_dock->Slave)
                reportConnected();
        });
    } else if (command == "DSC" || command == "MST") {
        QTimer::singleShot(Clock::ms(EventDelayMs), this, [this] { reportDisconnected(); });
        if (command == "DSC" && m_restartAwaitsDisconnect) {
            m_restartAwaitsDisconnect = false;
            restartAfter(RestartDelayMs);
        }
    }
}

void InstrumentDockCarrier::reportConnected()
{
    if (m_connected)
        return;
    // Set before the event, so that a listener which answers '1' at once already gets through to
    // the instrument.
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
