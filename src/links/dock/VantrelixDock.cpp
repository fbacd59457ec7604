/*
 * Sets up the single-gas dock on the shared link core and turns its control events into callbacks.
 * DockProfile gives the core the ports, sizes, argument-length function and error texts, and
 * HandleEvent receives an event's code with its argument bytes. It records a new result or state
 * before calling the handler, and passes codes it has no case for to HandleCommonEvent.
 */
#include "VantrelixDock.h"

#include "NamedPipeDbg.h"

// The single-gas dock on the shared dock-link core: WIZNET, DIGI or USB, its events and texts.

namespace {
int SingleGasEventArgLength(char code, const char *args, qsizetype available)
{
    return TDockControlParser::EventArgLength(code, args, available);
}
} // namespace

// Entries are positional and must follow the member order of TDockProfile.
const TDockProfile TVantrelixDock::DockProfile = {
    "TVantrelixDock",
    tpVantrelix,
    ControlPort,
    UserDataPort,
    10000,
    true,
    true,
    false,
    {TDockSettings::WireSize, TDockSettings::OldWireSize},
    TDockSettings::UsbWireSize,
    TDockTestRecord::WireSize,
    MaxStreamLength,
    &SingleGasEventArgLength,
    "Cant Send, USB Halted!, Restarting.",
    false,
    "Send Error, USB Dock not Enabled!",
    "Send Error,TCP Dock not Enabled! Destination=",
    "Send Error, Dock not Enabled 3!",
    "",
    0,
    84,
};

TVantrelixDock::TVantrelixDock(QObject *owner) : TDockLink(DockProfile, owner)
{
}

TVantrelixDock::~TVantrelixDock()
{
    // Called from this destructor because the overrides of this class are no longer reached once
    // the base destructor runs.
    ShutDown();
}

QString TVantrelixDock::TracePrefix() const
{
    return QStringLiteral("VANTRELIXDOCK-") + m_dockNumber + QLatin1Char('-');
}

void TVantrelixDock::SetDock_Comm_Mode(TDockMode mode)
{
    Trace(QStringLiteral("SetDockMode"));
    SetLinkMode(mode);
}

void TVantrelixDock::DisplayDockCommMode(TDockMode Mode, QString &Text)
{
    switch (Mode) {
    case TDockMode::WIZNET: Text = QStringLiteral("WIZNET"); return;
    case TDockMode::DIGI: Text = QStringLiteral("DIGI"); return;
    case TDockMode::USB: Text = QStringLiteral("USB"); return;
    // Covers a mode value outside the three named ones, so Text is set on each path.
    default: Text = QStringLiteral("UNKNOWN"); return;
    }
}

void TVantrelixDock::DockModeasString(QString &Text) const
{
    QString mode;
    DisplayDockCommMode(LinkMode(), mode);
    Text = QStringLiteral("Dock Mode = ") + mode;
}

void TVantrelixDock::HandleEvent(char code, const QByteArray &args)
{
    // An argument byte that is missing reads as 0 instead of reaching beyond the end of args.
    const auto byteAt = [&args](int i) { return i < args.size() ? quint8(args[i]) : quint8(0); };
    switch (code) {
    case '1':
        // The debug line depends on the main handler: without OnInstrumentConnected neither is
        // raised.
        if (OnInstrumentConnected) {
            OnInstrumentConnected(this);
            if (OnDebugRcvControlData)
                OnDebugRcvControlData(this, "Instrument Connected Event");
        }
        break;
    case '3':
        // Stored even with no handler set, so TestResult() can be read later.
        m_testResult = TTestResult(byteAt(0));
        if (OnTestCompleted)
            OnTestCompleted(this, m_testResult);
        break;
    case '4':
        if (OnDeviceInRange) {
            OnDeviceInRange(this);
            if (OnDebugRcvControlData)
                OnDebugRcvControlData(this, "Instrument In Range Event");
        }
        break;
    case '7':
        m_dockState = TDockState(byteAt(0));
        if (OnStateChange) {
            OnStateChange(this, m_dockState);
            // A state byte outside the enumeration is kept but has no text.
            const QString text = DockStateDebugText(m_dockState);
            if (OnDebugRcvControlData && !text.isEmpty())
                OnDebugRcvControlData(this, text.toLatin1());
        }
        break;
    case '8':
        break; // dock debug text
    case '9':
        // The reading is a big-endian signed 16-bit value: bytes 01 2C give 300 and FF FE give -2.
        if (OnGotGasReading)
            OnGotGasReading(this, qint16(quint16(byteAt(0) << 8) | byteAt(1)));
        break;
    case 'B':
        if (OnSpanCalibration)
            OnSpanCalibration(this, TSpanCalDueTo(byteAt(0)));
        break;
    case 'E':
        if (OnAudioTest)
            OnAudioTest(this, byteAt(0), byteAt(1));
        break;
    default:
        HandleCommonEvent(code, args);
        break;
    }
}

