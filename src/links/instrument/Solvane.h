#pragma once

#include "QelLink.h"
#include "SolvaneImage.h"
#include "SolvaneMemoryLayout.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// Memory areas as the error events name them (the request's area number).
enum TEEType {
    eeUnit = 0,
    eeO2 = 1,
    eeLEL = 2,
    eeTox1 = 3,
    eeTox2 = 4,
    eeTox3 = 5,
    eeTox4 = 6,
    eeTox5 = 7,
    eeTox6 = 8,
    eeTox7 = 9,
    eeTox8 = 10,
};

enum TDownloadResult { ddNoError = 0, ddMissingData = 1, ddExtraData = 2, ddMisMatchedSession = 3 };

// Event types of the instrument protocol; Sender is always the component.
using TSolvaneNotifyEvent = std::function<void(QObject *Sender)>;
using TSolvaneLinkStatus = std::function<void(QObject *Sender, bool Status)>;
using TGotEE = std::function<void(QObject *Sender, const QByteArray &UnitData)>;
using TErrorGettingEE = std::function<void(QObject *Sender, TEEType EEType)>;
using TSentEE = std::function<void(QObject *Sender, int Error)>;
using TSentAlmParms = std::function<void(QObject *Sender, int Error)>;
using TGotAlmTime = std::function<void(QObject *Sender, quint32 AlmTime)>;
using TGotAlmParms = std::function<void(QObject *Sender, const QByteArray &AlmParms)>;
using TGotDateTime = std::function<void(QObject *Sender, const QDateTime &ClockData)>;
using TSentRTC = std::function<void(QObject *Sender, int Error)>;
using TOnGotGasReading = std::function<void(QObject *Sender, int Value)>;
using TErrorConvertingDateTime = std::function<void(QObject *Sender, const QString &Description)>;

// ---- memory transfer and flashing: event types ----
using TOnProgress = std::function<void(QObject *Sender, int Position, int Total)>;
using TDownloadComplete = std::function<void(QObject *Sender, TDownloadResult Error)>;
// ---- end memory transfer and flashing: event types ----

// The command protocol of the single-gas instruments (type 9 and 10) over a TQelLink: the online
// handshake, the settings memory image and the requests that read and write it, the clock, the gas
// reading and the counts. One request is outstanding at a time: each binds the link's receive
// event to its own reply parser.
class TSolvane : public QObject {
    Q_OBJECT
public:
    static constexpr int HandshakeEnqTimeOut = 7; // seconds
    static constexpr int StandbyTimeOut = 5;      // seconds
    static constexpr int RscRetryLimit = 5;

    enum OnlineSteps { StepEnq = 0, StepVfl = 1, StepWho = 2, StepRsc = 3, StepFlv = 4, StepDone = 5 };

    explicit TSolvane(QObject *owner = nullptr);
    ~TSolvane() override;

    // Published properties.
    TQelLink *QelLink() const { return m_link; }
    void setQelLink(TQelLink *link) { m_link = link; }
    QString UnitEE;   // storage only
    bool OnLine() const { return m_online && m_link && m_link->Connected(); }
    QDateTime DateTime() const { return m_dateTime; }
    void setDateTime(const QDateTime &value) { m_dateTime = value; }
    int TimeOut() const { return m_timeOut; }
    void setTimeOut(int value) { m_timeOut = value; }
    QDateTime SolmarkPowerOnDate() const { return m_powerOnDate; }

    // Bits of the memory image; the instrument sees a change only after WriteEE.
    bool GetUnitOptionBit(int n) const;
    void SetUnitOptionBit(int n, bool on);
    bool GetSensorStatusBit(int n) const;
    void SetSensorStatusBit(int n, bool on);
    bool GetUnitStatusBit(int n) const;
    void SetUnitStatusBit(int n, bool on);

    bool StandardClamping() const { return GetUnitOptionBit(1); }
    void setStandardClamping(bool on) { SetUnitOptionBit(1, on); }
    bool AlternateClamping() const { return GetUnitOptionBit(2); }
    void setAlternateClamping(bool on) { SetUnitOptionBit(2, on); }
    bool AlarmLatchEnabled() const { return GetUnitOptionBit(3); }
    void setAlarmLatchEnabled(bool on) { SetUnitOptionBit(3, on); }
    bool TwaAlarmEnabled() const { return GetUnitOptionBit(4); }
    void setTwaAlarmEnabled(bool on) { SetUnitOptionBit(4, on); }
    bool PeakAlarmEnabled() const { return GetUnitOptionBit(5); }
    void setPeakAlarmEnabled(bool on) { SetUnitOptionBit(5, on); }
    bool StelAlarmEnabled() const { return GetUnitOptionBit(7); }
    void setStelAlarmEnabled(bool on) { SetUnitOptionBit(7, on); }
    bool GasIndicatorModeMRK() const { return GetUnitOptionBit(8); }
    void setGasIndicatorModeMRK(bool on) { SetUnitOptionBit(8, on); }
    bool IsRussian() const { return GetUnitOptionBit(9); }
    void setIsRussian(bool on) { SetUnitOptionBit(9, on); }
    bool AlarmAckEnabled() const { return GetUnitOptionBit(10); }
    void setAlarmAckEnabled(bool on) { SetUnitOptionBit(10, on); }
    bool UltraShipMode() const { return GetUnitOptionBit(11); }
    void setUltraShipMode(bool on) { SetUnitOptionBit(11, on); }
    bool DeadBattery() const { return GetUnitOptionBit(12); }
    void setDeadBattery(bool on) { SetUnitOptionBit(12, on); }
    bool VibrPowerSavemode() const { return GetUnitOptionBit(13); }
    void setVibrPowerSavemode(bool on) { SetUnitOptionBit(13, on); }
    bool MaxSensorResolution() const { return GetUnitOptionBit(15); }
    void setMaxSensorResolution(bool on) { SetUnitOptionBit(15, on); }

    bool SensorNeedsZeroCal() const { return GetSensorStatusBit(0); }
    void setSensorNeedsZeroCal(bool on) { SetSensorStatusBit(0, on); }
    bool SensorNeedsSpanCal() const { return GetSensorStatusBit(1); }
    void setSensorNeedsSpanCal(bool on) { SetSensorStatusBit(1, on); }

    bool DLStatus() const { return GetUnitStatusBit(0); }
    void setDLStatus(bool on) { SetUnitStatusBit(0, on); }
    bool NeverTurnOffMode() const { return GetUnitStatusBit(1); }
    void setNeverTurnOffMode(bool on) { SetUnitStatusBit(1, on); }
    bool VibratorInstalled() const { return GetUnitStatusBit(2); }
    void setVibratorInstalled(bool on) { SetUnitStatusBit(2, on); }
    bool CalDueLockOut() const { return GetUnitStatusBit(6); }
    void setCalDueLockOut(bool on) { SetUnitStatusBit(6, on); }

    // Events.
    TSolvaneLinkStatus OnIsOnline;
    TSolvaneNotifyEvent OnTimeOut;
    TGotEE OnGotUnitEE;
    TGotEE OnGotSensorEE;
    TErrorGettingEE OnErrorReadingEE;
    TErrorGettingEE OnErrorWritingEE;
    TSentEE OnSentUnitEE;
    TSentEE OnSentSensorEE;
    TSentAlmParms OnSentAlmParms;
    TGotAlmTime OnGotAlmTime;
    TSolvaneNotifyEvent OnErrorRcvAlmTime;
    TGotAlmParms OnGotAlmParms;
    TSolvaneNotifyEvent OnErrorRcvAlmParm;
    TGotDateTime OnGotRTC;
    TSolvaneNotifyEvent OnErrorReadingRTC;
    TSolvaneNotifyEvent OnErrorWritingRTC;
    TSentRTC OnSentRTC;
    TOnGotGasReading OnGotGasReading;
    TOnGotGasReading OnGotCounts;
    TSolvaneNotifyEvent OnErrorReadingGas;
    TSolvaneNotifyEvent OnErrorReadingCounts;
    TErrorConvertingDateTime OnErrorConvertingDateTime;
    TSolvaneNotifyEvent OnInstIsShutdown; // published, never raised
    TSolvaneNotifyEvent OnShutdownError;  // published, never raised

    // Requests.
    void GoOnline(bool online);
    void ReadEE(int area);
    void WriteEE(int area);
    void ReadRTC();
    void SetRTC(const QDateTime &value);
    void ReadGasReading();
    void ReadCounts(int source);

    // Instrument time words of this instrument (type 9 packs the date; others count from power-on).
    QDateTime FromSolvaneTime(quint32 timeWord);
    std::optional<quint32> ToSolvaneTime(const QDateTime &value) const;

    // Identity from the handshake.
    int InstrumentTypeCode = 0;
    QString FirmwareVersionText;
    bool IsNewGeneration = false;
    char FlashVariant = ' ';
    int OnlineStep = StepEnq;
    int RequestArea = 0;
    double GetInstrumentFlashVersion() const;

    // The memory image, edited in place between a read and the write-back.
    QByteArray UnitEEData;
    QByteArray SensorEEData;
    QByteArray AlarmParmData;

    // ---- memory transfer (SolvaneMemory.cpp) ----
    // Refused item requests are repeated at most this often before the kind's error.
    static constexpr int DownloadRetryLimit = 5;

    int EventCounter() const { return m_eventCounter; }
    int SessionCounter() const { return m_sessionCounter; }
    int RecordCounter() const { return m_recordCounter; }
    int RecordsPerPacket() const { return m_recordsPerPacket; }
    void setRecordsPerPacket(int value) { m_recordsPerPacket = value; }
    bool DownloadBlackBox = false;

    TSolvaneNotifyEvent OnEventsDownloaded;
    TSolvaneNotifyEvent OnEventLoggerCleared;
    TSolvaneNotifyEvent OnDataloggerCleared;
    TSolvaneNotifyEvent OnErrorDownloadingEvents;
    TSolvaneNotifyEvent OnErrorClearingEvents;
    TSolvaneNotifyEvent OnErrorClearingDatalogger;
    TSolvaneNotifyEvent OnErrorDownloadingSessions;
    TSolvaneNotifyEvent OnErrorDownloadingRecords;
    TSolvaneNotifyEvent OnIsBlackbox;
    TOnProgress OnEvtDownloadProgress;
    TOnProgress OnSessDownloadProgress;
    TOnProgress OnRecDownloadProgress;
    TDownloadComplete OnSessionsDownloaded;
    TDownloadComplete OnRecordsDownloaded;

    void DownloadEvents();
    void ClearEvents();
    void DownloadSessions();
    void ClearDatalogger();
    void DownloadRecords(int Session, int Start);

    // Stores, numbered from 1 (entry n at index n - 1). Events are kept in their 12-byte form.
    QList<QByteArray> Events;
    int EventIndex = 0;
    QList<QByteArray> Sessions; // 64-byte headers
    int SessionIndex = 0;
    // 8 bytes each, of CurrentSession; after ddMissingData it may hold fewer than RecordCounter.
    QList<QByteArray> Records;
    int RecordIndex = 0;        // the next record to ask for
    int CurrentSession = 0;
    // Decoded views of the stores; an entry that is not there reads as zeros.
    TSolvaneEvent Event(int number) const;
    TSessionHeader SessionHeader(int number) const;
    TDataloggerRecord Record(int number) const;
    // ---- end memory transfer ----

    // ---- flashing and image files (SolvaneFlash.cpp) ----
    // A page without an acknowledgement is sent again at most this often.
    static constexpr int PageResendLimit = 3;
    // Page wait in seconds when TimeOut is 0 (no time-out), so that an upload cannot hang.
    static constexpr int DefaultPageTimeOut = 5;

    QString FlashFileNameA, FlashFileNameB, FlashFileNameC, FlashFileNameU, FlashFileNameV, FlashFileNameP;
    QString FlashFileNameNGA, FlashFileNameNGB, FlashFileNameNGS, FlashFileNameNGD;
    TOnProgress OnFlashProgress;
    TSentEE OnSentEEPage;
    TSentEE OnProgFlashSent;
    TSolvaneNotifyEvent OnErrorSendingEEPage; // after the message of an upload that stopped

    bool LoadFlashFile(const QString &FileName);
    bool LoadMatchingFlashFile();
    // The image path LoadMatchingFlashFile takes for the connected instrument; empty when none fits.
    QString MatchingFlashFileName() const;
    void WriteEEPage(int Page, const QByteArray &Data);
    void StartFlashUpload();
    void SendFlashLoader();
    void ProgramFlashMemory();
    double GetFlashFileVersion() const;

    QByteArray FlashImage; // the last image loaded, exactly its file's bytes
    QString FlashFileVersionText;
    QString FlashFileDate;
    char FlashFileVariant = ' ';
    char FlashFileExtraLetter = ' ';
    int FlashOffset = 0;
    int FlashTotal = 0;
    int FlashPageDataSize = 0;
    int FlashPageIndex = 0;
    int LoaderChunk = 0;
    int LastPageNumber = 0;
    QByteArray LastPageData;
    // ---- end flashing and image files ----

private:
    bool linkUp() const { return m_link && m_link->Connected(); }
    bool heldByHandshake() const;
    void send(const QByteArray &request, int timeOut);
    void bindReply(void (TSolvane::*parser)(const QByteArray &));
    void fail(const TSolvaneNotifyEvent &event, const QString &message);
    void rearmResponseTimer();

    void LinkIsUp(QObject *sender, bool status);
    void LinkIsDown(QObject *sender, bool status);
    void HandshakeTimeOut();
    void PostStepRequest();
    void SendStepRequest();
    void OnlineReply(const QByteArray &reply);
    void FinishHandshake();
    void RequestTimeOut();

    void StandbyReply(const QByteArray &reply);
    void ReadEEReply(const QByteArray &reply);
    void WriteEEReply(const QByteArray &reply);
    void ReadRTCReply(const QByteArray &reply);
    void SetRTCReply(const QByteArray &reply);
    void GasReadingReply(const QByteArray &reply);
    void CountsReply(const QByteArray &reply);

    QPointer<TQelLink> m_link;
    bool m_online = false;
    bool m_handshaking = false; // begun and not ended: only its own requests go out
    QDateTime m_dateTime;
    int m_timeOut = 0;
    QDateTime m_powerOnDate;
    int m_rscRetries = 0;
    int m_lastTimeOut = 0;

    // ---- memory transfer (SolvaneMemory.cpp) ----
    void CheckEventsReply(const QByteArray &reply);
    void EventsReply(const QByteArray &reply);
    void SendEventRequest();
    void EventsComplete();
    void ClearEventsReply(const QByteArray &reply);
    void CheckSessionsReply(const QByteArray &reply);
    void StartSessionHeaders();
    void SessionReply(const QByteArray &reply);
    void SessionsComplete(TDownloadResult result);
    void SendSessionRequest();
    void RecordsReply(const QByteArray &reply);
    void SendRecordRequest();
    void ClearDataloggerReply(const QByteArray &reply);
    // Counts one reply that moved nothing; true while the request may be repeated.
    bool CountRetry(int &counter);
    // Runs the next request of a chain once the reply handler has returned to the event loop, so
    // that the transport's send pause never runs inside its own receive handler; dropped when
    // another request of this block started meanwhile or the link went down.
    void PostRequest(std::function<void()> request);
    void NewChain() { ++m_chain; }
    int m_chain = 0;

    int m_eventCounter = 0;
    int m_sessionCounter = 0;
    int m_recordCounter = 0;
    int m_recordsPerPacket = 4;
    int m_eventRetries = 0;
    int m_sessionRetries = 0;
    int m_recordRetries = 0;
    // ---- end memory transfer ----

    // ---- flashing and image files (SolvaneFlash.cpp) ----
    void PageAckReply(const QByteArray &reply);
    void PageTimeOut();
    void EndPageWait();
    void SendLastPage();
    void FlashSequencer(int error);
    void SendLoaderChunk();
    void LoaderReply(const QByteArray &reply);
    void ProgramFlashReply(const QByteArray &reply);

    bool m_pageWait = false;
    int m_pageResends = 0;
    // Pages of this upload that were sent more than once: their second acknowledgement may still
    // come and is not an answer to a later page.
    QSet<int> m_resentPages;
    QByteArray m_loader;
    // ---- end flashing and image files ----
};
