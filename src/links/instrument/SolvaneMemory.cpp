// TSolvane: event logger, datalogger sessions and records, and clearing them. Each download is a
// chain of requests driven by the replies, one request outstanding at a time.

#include "Dialogs.h"
#include "Fibers.h"
#include "Solvane.h"
#include "SolvaneMemoryReplies.h"
#include "SolvaneReplies.h"

#include <algorithm>

namespace {

// Latin-1 maps each byte to one character, so even a binary reply can go into an error text whole.
QString replyText(const QByteArray &reply) { return QString::fromLatin1(reply); }

} // namespace

// Queues the request instead of running it, so a reply handler that asks for the next item returns
// before that request is sent. The m_chain value is taken now and compared again when the queued
// call runs; a request posted before m_chain changed is dropped, as is one whose link has gone
// down meanwhile.
void TSolvane::PostRequest(std::function<void()> request)
{
    const int chain = m_chain;
    QPointer<TSolvane> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, chain, request] {
            // A send may wait out the dock's pause: on a stack of its own, in its owner's order.
            if (self && self->m_chain == chain && self->linkUp())
                Fibers::run(self->parent() ? self->parent() : self.data(), QStringLiteral("instrument request"), request);
        },
        Qt::QueuedConnection);
}

// Counts a retry, or refuses once the limit is used up. With a limit of 3, a counter of 0, 1 or 2
// allows another try and 3 refuses it, so a request can go out four times in all. The handlers
// reset their counter on progress, which makes this a limit on failures in a row.
bool TSolvane::CountRetry(int &counter)
{
    if (counter > DownloadRetryLimit - 1)
        return false;
    ++counter;
    return true;
}

// Numbers run from 1 while the list starts at 0. A number outside the list decodes an empty entry,
// whose fields all come out as 0 rather than NoValue.
TSolvaneEvent TSolvane::Event(int number) const
{
    return TSolvaneEvent::decode(number >= 1 && number <= Events.size() ? Events[number - 1] : QByteArray());
}

TSessionHeader TSolvane::SessionHeader(int number) const
{
    return TSessionHeader::decode(number >= 1 && number <= Sessions.size() ? Sessions[number - 1] : QByteArray());
}

TDataloggerRecord TSolvane::Record(int number) const
{
    return TDataloggerRecord::decode(number >= 1 && number <= Records.size() ? Records[number - 1] : QByteArray());
}

// ---- event logger ------------------------------------------------------------------------------

void TSolvane::DownloadEvents()
{
    NewChain();
    if (!linkUp()) {
        if (OnErrorDownloadingEvents)
            OnErrorDownloadingEvents(this);
        return;
    }
    m_eventRetries = 0;
    // The handler is bound before the send, so that the reply finds it in place.
    bindReply(&TSolvane::CheckEventsReply);
    send(QByteArrayLiteral("CKE"), m_timeOut);
}

// Takes the number of events, which fixes how many the rest of the chain may ask for and store,
// and empties the list before the first request.
void TSolvane::CheckEventsReply(const QByteArray &reply)
{
    const auto count = SolvaneMemoryReply::counter(reply);
    if (!count) {
        fail(OnErrorDownloadingEvents, QStringLiteral("Error Reading Event Counter, Data = ") + replyText(reply));
        return;
    }
    // Every event the logger reports is kept (a count byte holds at most 255), so that clearing
    // the logger after a download never erases events that were not read.
    m_eventCounter = *count;
    // EventIndex counts the events stored so far and stays equal to Events.size(); the next event
    // to ask for is EventIndex + 1.
    EventIndex = 0;
    Events.clear();
    Events.reserve(m_eventCounter);
    // With an empty logger there is nothing to request, so the download completes here without a
    // single "DED".
    if (m_eventCounter == 0) {
        EventsComplete();
        return;
    }
    bindReply(&TSolvane::EventsReply);
    PostRequest([this] { SendEventRequest(); });
}

// The event number travels in one byte. That is enough because the counter comes from one byte
// too, so EventIndex + 1 is at most 255 while events are still due.
void TSolvane::SendEventRequest()
{
    send(QByteArrayLiteral("DED") + char(EventIndex + 1) + char(3), m_timeOut);
}

void TSolvane::EventsComplete()
{
    if (OnEventsDownloaded)
        OnEventsDownloaded(this);
    else
        Dialogs::information(QStringLiteral("Events download complete Events = %1 %2").arg(EventIndex).arg(m_eventCounter));
}

// Sorts the reply in a fixed order: no "ACK" is retried, "DataNotFound" ends the download with
// what has been stored, a wrong index byte fails at once, and the rest is stored. The next request
// continues behind the last event stored, however many the reply brought.
void TSolvane::EventsReply(const QByteArray &reply)
{
    if (!SolvaneReply::hasAck(reply)) {
        if (!CountRetry(m_eventRetries)) {
            fail(OnErrorDownloadingEvents, QStringLiteral("Error Downloading Event, Data = ") + replyText(reply));
            return;
        }
        PostRequest([this] { SendEventRequest(); });
        return;
    }
    if (SolvaneMemoryReply::dataNotFound(reply)) {
        m_eventRetries = 0;
        EventsComplete();
        return;
    }
    // All three conditions are needed for 12-byte events; otherwise they are 10 bytes long. The
    // size also sets where the later events of a reply begin: the second starts at data byte 14 in
    // the long form and at 12 in the short one, so a wrong choice garbles each event after the
    // first. Firmware "9.2" gives 920 and just qualifies.
    const bool longForm = IsNewGeneration && InstrumentTypeCode == SolvaneTime::SolvaneTypeCode &&
                          SolvaneReply::versionHundredths(FirmwareVersionText) >= 920;
    // The last argument caps the events taken at those still due: with 5 reported and 3 stored, at
    // most 2 are accepted even if the reply holds 3.
    const auto received = SolvaneMemoryReply::events(reply, EventIndex + 1,
                                                     longForm ? TSolvaneEvent::Size : TSolvaneEvent::ShortSize,
                                                     m_eventCounter - EventIndex);
    if (!received) {
        fail(OnErrorDownloadingEvents, QStringLiteral("Error Reading Downloading Event, Data = ") + replyText(reply));
        return;
    }
    // Short events are widened to the 12-byte form here, so the list holds one entry size
    // whichever firmware sent them.
    for (const QByteArray &event : *received) {
        Events.append(TSolvaneEvent::storedEntry(event));
        ++EventIndex;
        if (OnEvtDownloadProgress)
            OnEvtDownloadProgress(this, EventIndex, m_eventCounter);
    }
    if (received->isEmpty()) {
        // A reply that brings no event must not repeat the same request without end.
        if (!CountRetry(m_eventRetries)) {
            fail(OnErrorDownloadingEvents, QStringLiteral("Error Downloading Event, Data = ") + replyText(reply));
            return;
        }
        PostRequest([this] { SendEventRequest(); });
        return;
    }
    m_eventRetries = 0;
    if (OnEvtDownloadProgress)
        OnEvtDownloadProgress(this, EventIndex, m_eventCounter);
    if (EventIndex < m_eventCounter)
        PostRequest([this] { SendEventRequest(); });
    else
        EventsComplete();
}

void TSolvane::ClearEvents()
{
    NewChain();
    if (!linkUp()) {
        if (OnErrorClearingEvents)
            OnErrorClearingEvents(this);
        return;
    }
    bindReply(&TSolvane::ClearEventsReply);
    send(QByteArrayLiteral("CLE"), m_timeOut);
}

// Clearing is tried once: a reply without "ACK" goes to the error handler, with no retry.
void TSolvane::ClearEventsReply(const QByteArray &reply)
{
    if (SolvaneReply::hasAck(reply)) {
        if (OnEventLoggerCleared)
            OnEventLoggerCleared(this);
        else
            Dialogs::information(QStringLiteral("Events Cleared"));
        return;
    }
    if (OnErrorClearingEvents)
        OnErrorClearingEvents(this);
}

// ---- session headers ---------------------------------------------------------------------------

void TSolvane::DownloadSessions()
{
    NewChain();
    if (!linkUp()) {
        if (OnErrorDownloadingSessions)
            OnErrorDownloadingSessions(this);
        return;
    }
    m_sessionRetries = 0;
    bindReply(&TSolvane::CheckSessionsReply);
    send(QByteArrayLiteral("CKD"), m_timeOut);
}

// The datalogger test has to come first. "ACKNot a Datalogger" contains "ACK" but is 19 bytes
// long, so counter() would refuse it and the download would end as a read error.
void TSolvane::CheckSessionsReply(const QByteArray &reply)
{
    if (SolvaneMemoryReply::notDatalogger(reply)) {
        if (OnIsBlackbox)
            OnIsBlackbox(this);
        else
            Dialogs::information(QStringLiteral("Not a Datalogger Instrument!"));
        // Without DownloadBlackBox the chain ends here. With it, the session count is taken from
        // the end of the same reply and the headers are read as for a datalogger.
        if (!DownloadBlackBox)
            return;
        m_sessionCounter = SolvaneMemoryReply::blackboxCounter(reply);
        StartSessionHeaders();
        return;
    }
    const auto count = SolvaneMemoryReply::counter(reply);
    if (!count) {
        fail(OnErrorDownloadingSessions, QStringLiteral("Error Reading Session Counter, Data=") + replyText(reply));
        return;
    }
    m_sessionCounter = *count;
    StartSessionHeaders();
}

// Both kinds of instrument meet here, with m_sessionCounter already set. The old headers are
// dropped before the first request, and SessionIndex then counts the ones stored.
void TSolvane::StartSessionHeaders()
{
    Sessions.clear();
    Sessions.reserve(m_sessionCounter);
    SessionIndex = 0;
    if (m_sessionCounter == 0) {
        SessionsComplete(ddNoError);
        return;
    }
    bindReply(&TSolvane::SessionReply);
    PostRequest([this] { SendSessionRequest(); });
}

void TSolvane::SendSessionRequest() { send(QByteArrayLiteral("RSS") + char(SessionIndex + 1), m_timeOut); }

void TSolvane::SessionsComplete(TDownloadResult result)
{
    if (OnSessionsDownloaded)
        OnSessionsDownloaded(this, result);
    else
        Dialogs::information(
            QStringLiteral("Sessions download complete Sessions = %1 %2").arg(SessionIndex).arg(m_sessionCounter));
}

// Stores one header per reply and asks for the next until the reported number is reached. An
// unacknowledged request is repeated for the same session, since SessionIndex has not moved.
void TSolvane::SessionReply(const QByteArray &reply)
{
    if (!SolvaneReply::hasAck(reply)) {
        if (!CountRetry(m_sessionRetries)) {
            fail(OnErrorDownloadingSessions, QStringLiteral("Error Reading Session Counter, Data=") + replyText(reply));
            return;
        }
        PostRequest([this] { SendSessionRequest(); });
        return;
    }
    m_sessionRetries = 0;
    if (SolvaneMemoryReply::invalidSession(reply)) {
        // The count is lowered to what was received before the completion handler runs. If 10
        // sessions were reported and the eighth is invalid, it becomes 7, and DownloadRecords then
        // limits its session number to 7.
        m_sessionCounter = SessionIndex;
        SessionsComplete(ddMissingData);
        return;
    }
    // Cut or zero-filled to 64 bytes, so each stored header has the full layout even when the
    // reply was short.
    QByteArray header = SolvaneReply::data(reply).left(TSessionHeader::Size);
    header.resize(TSessionHeader::Size, '\0');
    Sessions.append(header);
    ++SessionIndex;
    if (OnSessDownloadProgress)
        OnSessDownloadProgress(this, SessionIndex, m_sessionCounter);
    if (SessionIndex < m_sessionCounter)
        PostRequest([this] { SendSessionRequest(); });
    else
        SessionsComplete(ddNoError);
}

void TSolvane::ClearDatalogger()
{
    NewChain();
    if (!linkUp()) {
        if (OnErrorClearingDatalogger)
            OnErrorClearingDatalogger(this);
        return;
    }
    bindReply(&TSolvane::ClearDataloggerReply);
    send(QByteArrayLiteral("CLD"), m_timeOut);
}

void TSolvane::ClearDataloggerReply(const QByteArray &reply)
{
    if (SolvaneReply::hasAck(reply)) {
        if (OnDataloggerCleared)
            OnDataloggerCleared(this);
        else
            Dialogs::information(QStringLiteral("Datalogger Cleared!"));
        return;
    }
    if (OnErrorClearingDatalogger)
        OnErrorClearingDatalogger(this);
}

// ---- datalogger records ------------------------------------------------------------------------

void TSolvane::DownloadRecords(int Session, int Start)
{
    NewChain();
    if (!linkUp()) {
        if (OnErrorDownloadingRecords)
            OnErrorDownloadingRecords(this);
        return;
    }
    m_recordRetries = 0;
    // A number above the reported count falls back to the last session: 9 becomes 5 when there are
    // 5. Zero or a negative number passes through and is caught by the next test.
    CurrentSession = std::min(Session, m_sessionCounter);
    const bool known = CurrentSession >= 1 && CurrentSession <= Sessions.size();
    m_recordCounter = known ? SessionHeader(CurrentSession).LimitedRecordCount() : 0;
    // Records are numbered from 1; a resumed download keeps the records before its start.
    RecordIndex = std::max(1, std::min(Start, m_recordCounter));
    // The old size must be taken before the resize. With 40 records held and Start 101, the list
    // grows to 100 and entries 41 to 100 become zero records, so that record n still sits at
    // Records[n - 1]. With Start 11 the list is cut to 10.
    const qsizetype kept = std::min<qsizetype>(Records.size(), RecordIndex - 1);
    Records.resize(RecordIndex - 1);
    for (qsizetype i = kept; i < Records.size(); ++i)
        Records[i] = QByteArray(TDataloggerRecord::Size, '\0');
    if (!known || m_recordCounter == 0) {
        // Nothing to ask for: a session without records is complete at once, one that was never
        // reported is missing.
        RecordIndex = 1;
        if (OnRecordsDownloaded)
            OnRecordsDownloaded(this, known ? ddNoError : ddMissingData);
        else
            Dialogs::information(QStringLiteral("Records download complete Records = %1").arg(RecordIndex));
        return;
    }
    bindReply(&TSolvane::RecordsReply);
    SendRecordRequest();
}

void TSolvane::SendRecordRequest()
{
    // The packet size is sent as one byte, so it is held to 1..255; zero would ask for no records.
    const int perPacket = std::clamp(m_recordsPerPacket, 1, 255);
    // The record number goes out high byte first, while the reply echoes it low byte first. Record
    // 300 is sent as 0x01 0x2C and comes back as 0x2C 0x01.
    send(QByteArrayLiteral("DSD") + char(CurrentSession) + char((RecordIndex >> 8) & 0xFF) + char(RecordIndex & 0xFF) +
             char(perPacket),
         m_timeOut);
}

// Appends the records of one reply and moves RecordIndex on by as many, so the next request starts
// behind them. Unlike in EventsReply, a reply for another index is not fatal: records() returns an
// empty list and the request is repeated.
void TSolvane::RecordsReply(const QByteArray &reply)
{
    if (!SolvaneReply::hasAck(reply)) {
        if (!CountRetry(m_recordRetries)) {
            fail(OnErrorDownloadingRecords, QStringLiteral("Error Reading Record, Data =") + replyText(reply));
            return;
        }
        PostRequest([this] { SendRecordRequest(); });
        return;
    }
    if (SolvaneMemoryReply::invalidSession(reply) || SolvaneMemoryReply::dataNotFound(reply)) {
        m_recordRetries = 0;
        if (OnRecordsDownloaded)
            OnRecordsDownloaded(this, ddMissingData);
        else
            Dialogs::information(
                QStringLiteral("Records download complete Records = %1 %2").arg(CurrentSession).arg(m_sessionCounter));
        return;
    }
    // The room includes the record at RecordIndex itself: at 297 of 300 it is 4.
    const QList<QByteArray> received =
        SolvaneMemoryReply::records(reply, RecordIndex, m_recordCounter - RecordIndex + 1);
    for (const QByteArray &record : received) {
        Records.append(record);
        ++RecordIndex;
    }
    if (received.isEmpty()) {
        // Another record's echo, or no record at all: asked again, but within the retry limit.
        if (!CountRetry(m_recordRetries)) {
            fail(OnErrorDownloadingRecords, QStringLiteral("Error Reading Record, Data =") + replyText(reply));
            return;
        }
        PostRequest([this] { SendRecordRequest(); });
        return;
    }
    m_recordRetries = 0;
    if (OnRecDownloadProgress)
        OnRecDownloadProgress(this, RecordIndex, m_recordCounter);
    // RecordIndex already names the next record, so the download is done when it passes the count:
    // 301 for 300 records.
    if (RecordIndex > m_recordCounter) {
        if (OnRecordsDownloaded)
            OnRecordsDownloaded(this, ddNoError);
        else
            Dialogs::information(QStringLiteral("Records download complete Records = %1").arg(RecordIndex));
        return;
    }
    PostRequest([this] { SendRecordRequest(); });
}
