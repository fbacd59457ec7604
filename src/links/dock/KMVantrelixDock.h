/*
 * Declares the Tessaron dock's link: its event types, its state and result, and named bit
 * properties over the test record and configuration block that TSiblingDockLink holds. HandleEvent
 * passes an event to the base template HandleSiblingEvent, which calls back into this class
 * through its public nested types, setters and handler members, so their names and shapes are part
 * of that contract. Several configuration properties also have setters, which change the held
 * block and send nothing.
 */
#pragma once

#include "SensorSupportProperties.h"
#include "SiblingDockLink.h"

// The link to the Tessaron instrument's dock (several gases per instrument): USB, or control on
// TCP port 5002 and user data on 5003. Its trace goes to the trace channel in every program.
class TKMVantrelixDock : public TSiblingDockLink, public TSensorSupportProperties<TKMVantrelixDock> {
public:
    enum TSensorSlot : quint8 { LEL_SENSOR = 0, TOX1_SENSOR = 1, TOX2_SENSOR = 2, O2_SENSOR = 3 };
    // Set of TSensorSlot: bit n = slot n.
    struct TSensorFlags {
        // HandleSiblingEvent fills this from the second argument byte of event 'B', so the struct
        // must stay brace-initialisable from one byte. The byte 0x09 has bits 0 and 3 set, which
        // means LEL_SENSOR and O2_SENSOR.
        quint8 Bits = 0;
        bool Contains(TSensorSlot slot) const { return (Bits >> slot) & 1u; }
        bool operator==(const TSensorFlags &) const = default;
    };
    // Event '7' carries the state as a byte that is cast to this type, so the order of the
    // enumerators is the dock's numbering: 0 is Cmd_Enq and 12 is Cmd_WaitForGas. A byte above 35,
    // the last enumerator, is kept as a value without a name.
    enum class TDockState : quint8 {
        Cmd_Enq, Cmd_Who, Cmd_Ver, Cmd_BatVoltage, Cmd_Alm, Cmd_AlmTest, Cmd_Stb, Cmd_Vib, Cmd_CheckZero, Cmd_Zero,
        Cmd_Zeroing, Cmd_SetClock, Cmd_WaitForGas, Cmd_BumpStart, Cmd_Bumping, Cmd_GetGasRead, Cmd_UnitEE,
        Cmd_O2SensorEE, Cmd_LelSensorEE, Cmd_Tox1SensorEE, Cmd_Tox2SensorEE, Cmd_O2SensorEE_2, Cmd_LelSensorEE_2,
        Cmd_Tox1SensorEE_2, Cmd_Tox2SensorEE_2, Cmd_Span, Cmd_Spanning, Cmd_UpdtFullCallDate, Cmd_Purge, Cmd_Disc,
        Cmd_EnableGasReadings, Cmd_WLelSensorEE, Cmd_WTox1SensorEE, Cmd_WTox2SensorEE, Cmd_StartPump, Cmd_Alm2,
    };
    using TGasReading = std::array<quint8, 8>;
    using TGotGasReading = std::function<void(QObject *Sender, const TGasReading &Reading)>;
    using TStateChange = std::function<void(QObject *Sender, TDockState State)>;
    using TTestResultEvent = std::function<void(QObject *Sender, TTestResult TestResult)>;
    using TOnSpanCalibration = std::function<void(QObject *Sender, TSpanCalDueTo Cause, TSensorFlags Sensors)>;

    static constexpr quint16 ControlPort = 5002;
    static constexpr quint16 UserDataPort = 5003;
    // Becomes the fixed size of Configuration, from which a wire offset is turned into a memory
    // position: the word at wire 8 lies at 248 - 8 - 4 = 236.
    static constexpr int ConfigSize = 248;
    static constexpr int RecordSize = 88;
    static const TDockProfile DockProfile;

    explicit TKMVantrelixDock(QObject *owner = nullptr);
    ~TKMVantrelixDock() override;

    TDockState DockState() const { return m_dockState; }
    // Only stores the value; HandleSiblingEvent calls it before raising OnStateChange, so a
    // handler that reads DockState sees the new state.
    void SetDockState(TDockState state) { m_dockState = state; }
    TTestResult TestResult() const { return m_testResult; }
    void SetTestResult(TTestResult result) { m_testResult = result; }

    // "SLV" (Slave) or "MST"; the dock gives no busy answer.
    bool SetDockMode(bool Slave);

    // Bit properties: pass/fail byte (wire 42) and flag byte (wire 43) of the record, its second
    // flag word (wire 84-85), the setting word and the sensor support word (wire 8-11) of the block.
    bool GetTestPassFail(int Index) const { return RecordBit(42, 1, Index); }
    bool GetFlagValue(int Index) const { return RecordBit(43, 1, Index); }
    bool GetFlag2Value(int Index) const;
    bool GetSensorSupported(int Index) const;
    void SetSensorSupported(int Index, bool Value);

    // Index 0 is the lowest bit: a byte of 0x81 reads as spanned and passed plus global.
    bool PassFailSpannedAndPassed() const { return GetTestPassFail(0); }
    bool PassFailSpannedAndFailed() const { return GetTestPassFail(1); }
    bool PassFailZero() const { return GetTestPassFail(2); }
    bool PassFailBump() const { return GetTestPassFail(3); }
    bool PassFailVisual() const { return GetTestPassFail(4); }
    bool PassFailVibrator() const { return GetTestPassFail(5); }
    bool PassFailAudio() const { return GetTestPassFail(6); }
    bool PassFailGlobal() const { return GetTestPassFail(7); }
    bool VibratorInstalled() const { return GetFlagValue(7); }
    bool O2Installed() const { return GetFlagValue(6); }
    bool LelInstalled() const { return GetFlagValue(5); }
    bool Tox1Installed() const { return GetFlagValue(4); }
    bool Tox2Installed() const { return GetFlagValue(3); }
    bool LelSpanFailed() const { return GetFlagValue(2); }
    bool Tox1SpanFailed() const { return GetFlagValue(1); }
    bool Tox2SpanFailed() const { return GetFlagValue(0); }
    // The word is big-endian on the wire, so index 15 is the top bit of wire byte 84.
    bool PumpInstalled() const { return GetFlag2Value(15); }
    bool PassFailO2FailedBump() const { return GetFlag2Value(14); }

    // Setting indexes count from the top of the word: index 2 tests 1 << 29, or 0x20000000.
    bool EthernetInstalled() const { return GetDockSetting(2); }
    bool ResumeInstrumentOFF() const { return GetDockSetting(3); }
    void SetResumeInstrumentOFF(bool v) { SetDockSetting(3, v); }
    bool ResumeInstrumentON() const { return GetDockSetting(4); }
    void SetResumeInstrumentON(bool v) { SetDockSetting(4, v); }
    bool UseDHCP() const { return GetDockSetting(5); }
    void SetUseDHCP(bool v) { SetDockSetting(5, v); }
    bool WritePIN() const { return GetDockSetting(6); }
    void SetWritePIN(bool v) { SetDockSetting(6, v); }
    bool CheckPIN() const { return GetDockSetting(7); }
    void SetCheckPIN(bool v) { SetDockSetting(7, v); }
    bool UseCal_Interval() const { return GetDockSetting(8); }
    void SetUseCal_Interval(bool v) { SetDockSetting(8, v); }
    bool Enable_Emailing() const { return GetDockSetting(9); }
    void SetEnable_Emailing(bool v) { SetDockSetting(9, v); }
    bool Enable_BootGasPreload() const { return GetDockSetting(10); }
    void SetEnable_BootGasPreload(bool v) { SetDockSetting(10, v); }

    // The sensor support properties of the single-gas dock (TSensorSupportProperties), and LEL.
    bool LEL_Supported() const { return GetSensorSupported(13); }
    void SetLEL_Supported(bool v) { SetSensorSupported(13, v); }

    TTestResultEvent OnTestCompleted;
    TStateChange OnStateChange;
    TNotifyEvent OnDeviceInserted;
    // The eight argument bytes are handed over in reverse order, so Reading[0] is the last one of
    // the event.
    TGotGasReading OnGotGasReading;
    TOnSpanCalibration OnSpanCalibration;

protected:
    QString TracePrefix() const override { return QStringLiteral("KMVantrelixDock-"); }
    void HandleEvent(char code, const QByteArray &args) override;

private:
    TDockState m_dockState = TDockState::Cmd_Enq;
    TTestResult m_testResult = TTestResult::NO_ERROR;
};
