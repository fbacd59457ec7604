#pragma once

#include "DockLink.h"
#include "SensorSupportProperties.h"

using TTestResultEvent = std::function<void(QObject *Sender, TTestResult TestResult)>;
using TStateChange = std::function<void(QObject *Sender, TDockState State)>;
using TGotSolvGasReading = std::function<void(QObject *Sender, qint16 GasReading)>;
using TOnSpanCalibration = std::function<void(QObject *Sender, TSpanCalDueTo Cause)>;
using TOnAudioTest = std::function<void(QObject *Sender, int LowAudioDB, int PeakAudioDB)>;

// The PC side of one single-gas docking station, over USB or over TCP (WIZNET: control on port
// 5000 and user data on port 5001; DIGI: one framed connection on port 5000). One command is out at
// a time; replies, events and user data are handled in the GUI thread.
//
// Adding a dock command: write a method that builds the command's letters and argument bytes and
// calls ExchangeCommand with the payload lengths its "ACK" reply may have (TReplyLength::Fixed(n),
// OneOf({...}) or Any() for a reply whose length varies), or ExecuteCommand with its reply kind;
// on true, read the payload from the out argument (or LastReplyPayload) into the command's store.
class TVantrelixDock : public TDockLink, public TSensorSupportProperties<TVantrelixDock> {
public:
    using TCommandState = TDockLink::TCommandState;

    static constexpr quint16 ControlPort = 5000;
    static constexpr quint16 UserDataPort = 5001;
    static constexpr int MaxStreamLength = 65535;
    static const TDockProfile DockProfile;

    explicit TVantrelixDock(QObject *owner = nullptr);
    ~TVantrelixDock() override;

    // Properties. With a USB device assigned the link uses USB whatever the mode says.
    TDockMode Dock_Comm_Mode() const { return LinkMode(); }
    void SetDock_Comm_Mode(TDockMode mode);
    QString Dock_Number() const { return m_dockNumber; }
    void SetDock_Number(const QString &number) { m_dockNumber = number; }
    TDockState DockState() const { return m_dockState; }
    void SetDockState(TDockState state) { m_dockState = state; }
    TTestResult TestResult() const { return m_testResult; }
    void SetTestResult(TTestResult result) { m_testResult = result; }
    QDateTime DateTime() const { return m_dateTime; }
    QString DockFlashFileName() const { return m_dockFlashFileName; }
    void SetDockFlashFileName(const QString &name) { m_dockFlashFileName = name; }

    static void DisplayDockCommMode(TDockMode Mode, QString &Text);
    void DockModeasString(QString &Text) const;

    // Events of the single-gas dock (the others: TDockLink).
    TTestResultEvent OnTestCompleted;
    TStateChange OnStateChange;
    TGotSolvGasReading OnGotGasReading;
    TOnSpanCalibration OnSpanCalibration;
    TOnAudioTest OnAudioTest;

    // ---- Dock command set, configuration block, test records and clock (VantrelixDockCommands.cpp) ----
    // Each command returns true exactly when the dock answered "ACK"; on any failure the store of
    // its kind keeps its previous value.
    bool GetAdcPeaks();
    bool ResetAdcPeaks();
    bool ClearTestRecords(quint16 Count);
    bool SendENQ();
    bool GetFlashDateTime(QString &Text);
    bool GetTestRecord();
    bool SetDockMode(bool Slave, bool &Busy);
    bool SetPumpStatus(int Speed, quint8 Source);
    bool GetDateTime();
    bool GetConfiguration();
    bool SetConfiguration();
    // Writing the DateTime property: "STC" with the clock bytes of Value.
    bool SetDateTime(const QDateTime &Value);
    bool GetTestRecords();
    bool PerFormTest(quint8 Mode);
    bool GetIsDockBusy(bool &Busy);

    // TestRecord := record Index of the last "STD" stream; false (and unchanged) past its end.
    bool LoadRecord(int Index);
    QDateTime TestRecordDateTime() const { return ::FromVantrelixTime(TestRecord.TestDateTime); }
    static QDateTime FromVantrelixTime(quint32 Packed) { return ::FromVantrelixTime(Packed); }
    // MicGain from the last "PEK" audio peak and a measured level; false leaves the block unchanged.
    bool CalibrateAudioGain(double MeasuredDB);
    // The whole configuration block in wire order, as "REE" gave it and "WEE" sends it.
    QByteArray DockConfiguration() const { return Settings.toWire(); }

    // Bit properties over the block and the record.
    bool GetTestPassFail(int Index) const { return TestRecord.testPassFail(Index); }
    bool GetFlagValue(int Index) const { return TestRecord.flagValue(Index); }
    bool GetSensorSupported(int Index) const { return Settings.sensorSupported(Index); }
    void SetSensorSupported(int Index, bool Value) { Settings.setSensorSupported(Index, Value); }
    bool GetDockSetting(int Index) const { return Settings.dockSetting(Index); }
    void SetDockSetting(int Index, bool Value) { Settings.setDockSetting(Index, Value); }

    bool PassFailSpannedAndPassed() const { return GetTestPassFail(pfSpannedAndPassed); }
    bool PassFailSpannedAndFailed() const { return GetTestPassFail(pfSpannedAndFailed); }
    bool PassFailZero() const { return GetTestPassFail(pfZero); }
    bool PassFailBump() const { return GetTestPassFail(pfBump); }
    bool PassFailVisual() const { return GetTestPassFail(pfVisual); }
    bool PassFailVibrator() const { return GetTestPassFail(pfVibrator); }
    bool PassFailAudio() const { return GetTestPassFail(pfAudio); }
    bool PassFailGlobal() const { return GetTestPassFail(pfGlobal); }
    bool VibratorInstalled() const { return GetFlagValue(flVibratorInstalled); }

    bool EthernetInstalled() const { return GetDockSetting(dsEthernetInstalled); }
    bool UseDHCP() const { return GetDockSetting(dsUseDHCP); }
    void SetUseDHCP(bool v) { SetDockSetting(dsUseDHCP, v); }
    bool WritePIN() const { return GetDockSetting(dsWritePIN); }
    void SetWritePIN(bool v) { SetDockSetting(dsWritePIN, v); }
    bool CheckPIN() const { return GetDockSetting(dsCheckPIN); }
    void SetCheckPIN(bool v) { SetDockSetting(dsCheckPIN, v); }
    bool CheckForInstRemoved() const { return GetDockSetting(dsCheckForInstRemoved); }
    void SetCheckForInstRemoved(bool v) { SetDockSetting(dsCheckForInstRemoved, v); }
    bool UseCal_Interval() const { return GetDockSetting(dsUseCal_Interval); }
    void SetUseCal_Interval(bool v) { SetDockSetting(dsUseCal_Interval, v); }
    bool Enable_Emailing() const { return GetDockSetting(dsEnable_Emailing); }
    void SetEnable_Emailing(bool v) { SetDockSetting(dsEnable_Emailing, v); }
    bool Enable_O2Bump() const { return GetDockSetting(dsEnable_O2Bump); }
    void SetEnable_O2Bump(bool v) { SetDockSetting(dsEnable_O2Bump, v); }
    bool Slow9600() const { return GetDockSetting(dsSlow9600); }
    void SetSlow9600(bool v) { SetDockSetting(dsSlow9600, v); }
    bool VerboseMode() const { return GetDockSetting(dsVerboseMode); }
    void SetVerboseMode(bool v) { SetDockSetting(dsVerboseMode, v); }


    // Reply stores (all zero in a new link).
    TDockSettings Settings;
    TDockTestRecord TestRecord;

    // ---- end of the dock command set ----

    // ---- Kernel load, flash programming and dock image files (VantrelixDockFlash.cpp) ----
    // Loads the flash-programming kernel of the link's transport into the dock's RAM and starts it.
    bool LoadKernel();
    bool LoadKernelUSB();
    bool LoadKernelWiznet();
    bool LoadKernelDigi();
    // Erases the dock's flash, writes DockFlashFileName into it and restarts the dock; true leaves
    // the link disabled.
    bool ProgramFlash();
    bool ProgramFlashUSB();
    bool ProgramFlashWiznet();
    bool ProgramFlashDigi();
    int FlashFileVersion();
    void FlashFileDateTime(QString &Text);
    // Reads and checks DockFlashFileName as programming does ("Invalid file size!", "Wrong Flash
    // Size!", "Wrong Flash Type! (not for Vantrelix)!"), sending nothing.
    bool CheckDockImage();

private:
    enum class TFlashTransport { None, USB, WIZNET, DIGI };
    TFlashTransport FlashTransport();
    bool ReadKernel(const QString &name, QByteArray &kernel, bool reportEmpty);
    bool LoadKernelInTwoParts(const QString &resource);
    bool WaitForUserDataQueue(int total, int stepMs);
    bool ReadDockImage(QByteArray &image);
    bool EraseProgramArea();
    void WaitForFlashAcknowledgements();
    bool ImageProgrammed(bool allSent);
    bool ResetIntoNewFirmware(int extraTimeOutMs);
    // ---- end of kernel load and flash programming ----

protected:
    QString TracePrefix() const override;
    void HandleEvent(char code, const QByteArray &args) override;

private:
    QString m_dockNumber;
    TDockState m_dockState = TDockState::Cmd_Enq;
    TTestResult m_testResult = TTestResult::NO_ERROR;
    QDateTime m_dateTime;
    QString m_dockFlashFileName;
};
