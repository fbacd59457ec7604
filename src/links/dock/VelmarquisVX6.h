/*
 * Fits one dock type to the shared sibling link: ports, block sizes and the event length function
 * go to the base class through DockProfile, and the accessors give names to single bits of the
 * test record and the settings block. Incoming events reach HandleEvent, which offers them to the
 * sibling handler first, treats the instrument state and battery events itself and hands the rest
 * to the common handler. Results leave through the callback members, which the owner fills in.
 * Dock state and test result are plain stored values here, and setting them sends nothing.
 */
#pragma once

#include "SiblingDockLink.h"

// The link to the VX6 dock (instruments with several sensors): USB, or control on TCP port 5004
// and user data on 5005. It sends no trace.
class TVelmarquisVX6Dock : public TSiblingDockLink {
public:
    // The value is the bit position used by TSensorFlags::Contains, so the order must not change.
    enum TSensorSlot : quint8 { S_SLOT_0, S_SLOT_1, S_SLOT_2, S_SLOT_3, S_SLOT_4, S_SLOT_5, S_SLOT_6 };
    // Set of TSensorSlot: bit n = slot n.
    struct TSensorFlags {
        // 0x05 means slots 0 and 2. The seven slots use bits 0 to 6, and bit 7 has no slot.
        quint8 Bits = 0;
        bool Contains(TSensorSlot slot) const { return (Bits >> slot) & 1u; }
        bool operator==(const TSensorFlags &) const = default;
    };
    // The numbers match the digit the dock sends: HandleEvent turns '1' into 1 and casts it. A new
    // state also needs the 0 to 2 range test there widened.
    enum class TInstState : quint8 { IS_WakingUp = 0, IS_Charging = 1, IS_DeadAlkaline = 2 };
    // Values follow from position, NO_ERROR being 0 and PID_LAMP_FAILURE 15, so a name inserted in
    // the middle would renumber those after it.
    enum class TTestResult : quint8 {
        NO_ERROR, WRONG_GAS, WRONG_INST, NO_GAS, FAILED_ZERO, LOW_FLOW, SENSOR_NOT_SUP, COMM_ERROR, WRONG_VERSION,
        ABORTED_BY_PC, BAD_INST_SERIAL, LOW_BAT_ERROR, O2_NEEDS_NITROGEN_CAL, INST_NOT_INSERTED, WRONG_PIN,
        PID_LAMP_FAILURE,
    };
    // Also numbered by position, from Cmd_Enq as 0 to Cmd_PIDTest as 34; add new states at the end
    // to keep the others.
    enum class TDockState : quint8 {
        Cmd_Enq, Cmd_Who, Cmd_Ver, Cmd_BatVoltage, Cmd_Alm, Cmd_AlmTest, Cmd_Stb, Cmd_Vib, Cmd_CheckZero, Cmd_Zero,
        Cmd_Zeroing, Cmd_SetClock, Cmd_WaitForGas, Cmd_WaitForNoGas, Cmd_BumpStart, Cmd_Bumping, Cmd_GetGasRead,
        Cmd_UnitEE, Cmd_SensorEE, Cmd_SensorEE_2, Cmd_Span, Cmd_Spanning, Cmd_UpdtFullCallDate, Cmd_Purge, Cmd_Disc,
        Cmd_EnableGasReadings, Cmd_WSensorEE, Cmd_StartPump, Cmd_Alm2, Cmd_UnitEE_2, Cmd_WUnitEE, Cmd_GetSTable,
        Cmd_UpdateT63, Cmd_Visual, Cmd_PIDTest,
    };
    using TGasReading = std::array<quint8, 14>;
    using TGotGasReading = std::function<void(QObject *Sender, const TGasReading &Reading)>;
    using TStateChange = std::function<void(QObject *Sender, TDockState State)>;
    using TTestResultEvent = std::function<void(QObject *Sender, TTestResult TestResult)>;
    using TOnSpanCalibration = std::function<void(QObject *Sender, TSpanCalDueTo Cause, TSensorFlags Sensors)>;
    using TInstrumentInserted = std::function<void(QObject *Sender, TInstState State)>;
    using TOnBatteryStatus = std::function<void(QObject *Sender, bool Charging, bool Charged, quint16 Voltage)>;

    static constexpr quint16 ControlPort = 5004;
    static constexpr quint16 UserDataPort = 5005;
    // Length in bytes of the configuration block. The byte ranges given to the base class count
    // from its start and end at offset 421, so they lie inside it.
    static constexpr int ConfigSize = 504;
    // Length in bytes of one test record; the flag word at 272-273 is close to its end, so a
    // shorter size would cut it off.
    static constexpr int RecordSize = 276;
    static const TDockProfile DockProfile;

    explicit TVelmarquisVX6Dock(QObject *owner = nullptr);
    // Calls ShutDown itself while this class is still whole; once its destructor has ended, a
    // virtual call such as HandleEvent would no longer reach the version here.
    ~TVelmarquisVX6Dock() override;

    TDockState DockState() const { return m_dockState; }
    void SetDockState(TDockState state) { m_dockState = state; }
    TTestResult TestResult() const { return m_testResult; }
    void SetTestResult(TTestResult result) { m_testResult = result; }

    // "SLV" (Slave) or "MST" with the dock's busy answer; the link must be enabled already.
    bool SetDockMode(bool Slave, bool &Busy);

    // Bit properties: the record's pass/fail word (wire 18-19) and flag word (wire 272-273), the
    // block's setting word.
    bool GetTestPassFail(int Index) const { return RecordBit(18, 2, Index); }
    // Two bytes are read, so Index runs from 0 to 15.
    bool GetFlagValue(int Index) const { return RecordBit(272, 2, Index); }

    bool PassFailGlobal() const { return GetTestPassFail(15); }
    bool PassFailAudio() const { return GetTestPassFail(14); }
    bool PassFailVibrator() const { return GetTestPassFail(13); }
    bool PassFailVisual() const { return GetTestPassFail(12); }
    bool PassFailZero() const { return GetTestPassFail(11); }
    bool PassFailBumpOnly() const { return GetTestPassFail(10); }
    // From here the bits come from the flag word, not the pass/fail word: index 15 is a different
    // bit from the one PassFailGlobal reads.
    bool PumpInstalled() const { return GetFlagValue(15); }
    bool RechargeableBattery() const { return GetFlagValue(14); }
    bool VibratorInstalled() const { return GetFlagValue(13); }

    // Each getter and its setter must use the same index. The four Sol bits are numbered one below
    // their name, so Sol4 is index 3.
    bool Sol1Installed() const { return GetDockSetting(0); }
    void SetSol1Installed(bool v) { SetDockSetting(0, v); }
    bool Sol2Installed() const { return GetDockSetting(1); }
    void SetSol2Installed(bool v) { SetDockSetting(1, v); }
    bool Sol3Installed() const { return GetDockSetting(2); }
    void SetSol3Installed(bool v) { SetDockSetting(2, v); }
    bool Sol4Installed() const { return GetDockSetting(3); }
    void SetSol4Installed(bool v) { SetDockSetting(3, v); }
    // Index 4 has no accessor, so the numbering jumps from 3 to 5 here.
    bool EthernetInstalled() const { return GetDockSetting(5); }
    void SetEthernetInstalled(bool v) { SetDockSetting(5, v); }
    // OFF and ON are two separate bits, 6 and 7; neither setter here touches the other.
    bool ResumeInstrumentOFF() const { return GetDockSetting(6); }
    void SetResumeInstrumentOFF(bool v) { SetDockSetting(6, v); }
    bool ResumeInstrumentON() const { return GetDockSetting(7); }
    void SetResumeInstrumentON(bool v) { SetDockSetting(7, v); }
    bool UseDHCP() const { return GetDockSetting(8); }
    void SetUseDHCP(bool v) { SetDockSetting(8, v); }
    bool WritePIN() const { return GetDockSetting(9); }
    void SetWritePIN(bool v) { SetDockSetting(9, v); }
    bool CheckPIN() const { return GetDockSetting(10); }
    void SetCheckPIN(bool v) { SetDockSetting(10, v); }
    bool UseCal_Interval() const { return GetDockSetting(11); }
    void SetUseCal_Interval(bool v) { SetDockSetting(11, v); }
    bool Enable_Emailing() const { return GetDockSetting(12); }
    void SetEnable_Emailing(bool v) { SetDockSetting(12, v); }
    bool OptimizeO2Bump() const { return GetDockSetting(13); }
    void SetOptimizeO2Bump(bool v) { SetDockSetting(13, v); }
    bool AirInletIs0Air() const { return GetDockSetting(14); }
    void SetAirInletIs0Air(bool v) { SetDockSetting(14, v); }
    // The gas bits start at 16, after the unnamed index 15, so Gas n is index 15 + n and Gas4 is
    // 19.
    bool Gas1Enabled() const { return GetDockSetting(16); }
    void SetGas1Enabled(bool v) { SetDockSetting(16, v); }
    bool Gas2Enabled() const { return GetDockSetting(17); }
    void SetGas2Enabled(bool v) { SetDockSetting(17, v); }
    bool Gas3Enabled() const { return GetDockSetting(18); }
    void SetGas3Enabled(bool v) { SetDockSetting(18, v); }
    bool Gas4Enabled() const { return GetDockSetting(19); }
    void SetGas4Enabled(bool v) { SetDockSetting(19, v); }

    TTestResultEvent OnTestCompleted;
    TStateChange OnStateChange;
    // Raised only for the digits 0 to 2. An event without its digit reads as byte 0, falls below
    // that range and raises nothing.
    TInstrumentInserted OnDeviceInserted;
    TGotGasReading OnGotGasReading;
    TOnSpanCalibration OnSpanCalibration;
    // Charging and Charged are never both true: "C0FA0" gives true, false and 4000, while "D0FA0"
    // gives false, true and 4000. HandleEvent tests that a callback is set first, as calling an
    // empty std::function throws.
    TOnBatteryStatus OnBatteryStatus;

protected:
    QString TracePrefix() const override { return {}; }
    // The sibling handler goes first, so a code it accepts never reaches the cases written for
    // this dock.
    void HandleEvent(char code, const QByteArray &args) override;

private:
    TDockState m_dockState = TDockState::Cmd_Enq;
    TTestResult m_testResult = TTestResult::NO_ERROR;
};
