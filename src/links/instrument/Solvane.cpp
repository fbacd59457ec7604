#include "Solvane.h"

#include "Dialogs.h"
#include "SolvaneReplies.h"
#include "Clock.h"

#include <memory>
#include <utility>

namespace {

QString replyText(const QByteArray &reply) { return QString::fromLatin1(reply); }

// The "RAE"/"WAE" area byte of a read or write; 0 when the area is not one the instrument has.
std::uint8_t readAreaByte(int area)
{
    switch (area) {
    case 0:
        return SolvaneEE::AreaUnit;
    case 1:
        return SolvaneEE::AreaSensor;
    case 9:
        return SolvaneEE::AreaAlarmTime;
    case 10:
        return SolvaneEE::AreaAlarmParms;
    default:
        return 0;
    }
}

std::uint8_t writeAreaByte(int area)
{
    switch (area) {
    case 0:
        return SolvaneEE::AreaUnit;
    case 1:
    case 3:
        return SolvaneEE::AreaSensor;
    case 10:
        return SolvaneEE::AreaAlarmParms;
    default:
        return 0;
    }
}

} // namespace

TSolvane::TSolvane(QObject *owner)
    : QObject(owner),
      UnitEEData(SolvaneEE::UnitSize, '\0'),
      SensorEEData(SolvaneEE::SensorSize, '\0'),
      AlarmParmData(SolvaneEE::AlarmParmSize, '\0')
{
}

TSolvane::~TSolvane() = default;

bool TSolvane::GetUnitOptionBit(int n) const { return SolvaneEE::bit(UnitEEData, SolvaneEE::Unit::Options, 2, n); }
void TSolvane::SetUnitOptionBit(int n, bool on) { SolvaneEE::setBit(UnitEEData, SolvaneEE::Unit::Options, 2, n, on); }
bool TSolvane::GetSensorStatusBit(int n) const { return SolvaneEE::bit(SensorEEData, SolvaneEE::Sensor::Status, 2, n); }
void TSolvane::SetSensorStatusBit(int n, bool on)
{
    SolvaneEE::setBit(SensorEEData, SolvaneEE::Sensor::Status, 2, n, on);
}
bool TSolvane::GetUnitStatusBit(int n) const { return SolvaneEE::bit(UnitEEData, SolvaneEE::Unit::Status, 1, n); }
void TSolvane::SetUnitStatusBit(int n, bool on) { SolvaneEE::setBit(UnitEEData, SolvaneEE::Unit::Status, 1, n, on); }

double TSolvane::GetInstrumentFlashVersion() const { return SolvaneReply::versionNumber(FirmwareVersionText); }

void TSolvane::send(const QByteArray &request, int timeOut)
{
    m_lastTimeOut = timeOut;
    m_link->SendMsg(request, timeOut);
}

// A request sent while the handshake runs would take the handshake's replies and give it its own
// (a version reply read as the unit image, then written back). None is sent: the handshake's end
// reports the instrument online again, and its owner asks from there.
bool TSolvane::heldByHandshake() const
{
    return m_handshaking;
}

void TSolvane::bindReply(void (TSolvane::*parser)(const QByteArray &))
{
    QPointer<TSolvane> self(this);
    m_link->OnReceiveMsg = [self, parser](QObject *, const QByteArray &data) {
        if (self)
            (self.data()->*parser)(data);
    };
}

void TSolvane::fail(const TSolvaneNotifyEvent &event, const QString &message)
{
    if (event)
        event(this);
    else
        Dialogs::error(message);
}

void TSolvane::rearmResponseTimer()
{
    // A reply that is not the answer keeps the wait going for the request's own time-out.
    if (m_link && m_link->ResponseTimer() && m_lastTimeOut != 0)
        m_link->ResponseTimer()->start();
}

// ---- online handshake ---------------------------------------------------------------------------

void TSolvane::GoOnline(bool online)
{
    if (!online) {
        m_handshaking = false;
        // An upload ends here: neither its page resend (on the standby's time-out) nor a next page
        // already posted may send "WEP" to an instrument in standby.
        NewChain();
        if (m_pageWait)
            EndPageWait();
        if (!linkUp())
            return;
        bindReply(&TSolvane::StandbyReply);
        send(QByteArrayLiteral("STB"), StandbyTimeOut);
        return;
    }
    if (!m_link) {
        Dialogs::error(QStringLiteral("No QelLink Assigned!"));
        return;
    }
    OnlineStep = StepEnq;
    m_handshaking = true;
    // Not online on an earlier handshake's word (a restarted instrument's going may not have been
    // reported yet): only this one's end says who is there.
    m_online = false;
    NewChain();
    QPointer<TSolvane> self(this);
    if (!m_link->Connected()) {
        m_link->setInstrumentType(tpSolvane);
        m_link->OnLinkUp = [self](QObject *sender, bool status) {
            if (self)
                self->LinkIsUp(sender, status);
        };
        m_link->OnLinkDown = [self](QObject *sender, bool status) {
            if (self)
                self->LinkIsDown(sender, status);
        };
        m_link->setConnected(true);
        return;
    }
    m_link->OnTimeOut = [self](QObject *, quint16) {
        if (self)
            self->HandshakeTimeOut();
    };
    bindReply(&TSolvane::OnlineReply);
    SendStepRequest();
}

void TSolvane::LinkIsUp(QObject *, bool status)
{
    if (!status) {
        m_online = false;
        Dialogs::error(QStringLiteral("Error on \"OnLinkIsUp\" Status = False"));
        return;
    }
    GoOnline(true);
}

void TSolvane::LinkIsDown(QObject *, bool status)
{
    if (status) {
        Dialogs::error(QStringLiteral("Error on \"OnLinkIsDown\" Status=True"));
        return;
    }
    m_online = false;
    m_handshaking = false;
    if (OnIsOnline)
        OnIsOnline(this, false);
}

void TSolvane::HandshakeTimeOut()
{
    // A lost reply is asked for again at the step it belongs to, so the handshake neither stalls
    // nor ends without the answer it was waiting for.
    if (linkUp() && OnlineStep != StepDone)
        SendStepRequest();
}

void TSolvane::SendStepRequest()
{
    switch (OnlineStep) {
    case StepEnq:
        send(QByteArrayLiteral("ENQ"), HandshakeEnqTimeOut);
        break;
    case StepWho:
        send(QByteArrayLiteral("WHO"), m_timeOut);
        break;
    case StepRsc:
        send(QByteArrayLiteral("RSC"), m_timeOut);
        break;
    case StepVfl:
        send(QByteArrayLiteral("VFL"), m_timeOut);
        break;
    case StepFlv:
        send(QByteArrayLiteral("FLV"), m_timeOut);
        break;
    default:
        break;
    }
}

// The next step's request leaves from the event loop, not from inside the reply handler: an
// answer that arrives while the dock link still rests after its send is then still read.
void TSolvane::PostStepRequest()
{
    const int step = OnlineStep;
    PostRequest([this, step] {
        if (OnlineStep == step)
            SendStepRequest();
    });
}

void TSolvane::OnlineReply(const QByteArray &reply)
{
    if (!linkUp() || OnlineStep == StepDone)
        return;
    switch (OnlineStep) {
    case StepEnq:
        if (!SolvaneReply::hasAck(reply)) {
            rearmResponseTimer();
            return;
        }
        OnlineStep = StepWho;
        PostStepRequest();
        return;
    case StepWho: {
        if (!SolvaneReply::hasAck(reply)) {
            rearmResponseTimer();
            return;
        }
        // Too short to name a type: the wait goes on, so its time-out asks again.
        const auto type = SolvaneReply::typeCode(reply);
        if (!type) {
            rearmResponseTimer();
            return;
        }
        InstrumentTypeCode = *type;
        if (InstrumentTypeCode == SolvaneTime::SolvaneTypeCode) {
            OnlineStep = StepVfl;
        } else {
            OnlineStep = StepRsc;
            m_rscRetries = 0;
        }
        PostStepRequest();
        return;
    }
    case StepRsc: {
        const auto seconds = SolvaneReply::secondsSincePowerOn(reply);
        if (!seconds) {
            if (++m_rscRetries <= RscRetryLimit) {
                PostStepRequest();
                return;
            }
            // Without the power-on moment no time word of this instrument can be read: give up
            // the handshake and let the owner see it as a request without an answer.
            OnlineStep = StepDone;
            m_handshaking = false;
            m_link->OnTimeOut = nullptr;
            if (OnTimeOut)
                OnTimeOut(this);
            return;
        }
        m_powerOnDate = Clock::now().addSecs(-qint64(*seconds));
        OnlineStep = StepVfl;
        PostStepRequest();
        return;
    }
    case StepVfl: {
        // A bare "ACK" (the late answer to an earlier request) carries no version: wait on.
        const auto version = SolvaneReply::firmwareVersion(reply);
        if (!version || version->isEmpty()) {
            rearmResponseTimer();
            return;
        }
        FirmwareVersionText = *version;
        const int hundredths = SolvaneReply::versionHundredths(FirmwareVersionText);
        IsNewGeneration = hundredths >= 900;
        m_link->setLargeIrPackets(IsNewGeneration);
        if (hundredths >= 760) {
            OnlineStep = StepFlv;
            PostStepRequest();
            return;
        }
        FlashVariant = ' ';
        FinishHandshake();
        return;
    }
    case StepFlv: {
        const auto variant = SolvaneReply::flashVariant(reply);
        if (!variant) {
            rearmResponseTimer();
            return;
        }
        FlashVariant = *variant;
        FinishHandshake();
        return;
    }
    default:
        return;
    }
}

void TSolvane::FinishHandshake()
{
    OnlineStep = StepDone;
    m_handshaking = false;
    m_online = true;
    if (m_link->ResponseTimer())
        m_link->ResponseTimer()->stop();
    QPointer<TSolvane> self(this);
    m_link->OnTimeOut = [self](QObject *, quint16) {
        if (self)
            self->RequestTimeOut();
    };
    if (OnIsOnline)
        OnIsOnline(this, true);
}

void TSolvane::RequestTimeOut()
{
    if (OnTimeOut)
        OnTimeOut(this);
}

void TSolvane::StandbyReply(const QByteArray &reply)
{
    if (SolvaneReply::goodbye(reply) && m_link)
        m_link->Disconnect();
}

// ---- memory image -------------------------------------------------------------------------------

void TSolvane::ReadEE(int area)
{
    const std::uint8_t areaByte = readAreaByte(area);
    if (areaByte == 0)
        return;
    if (!linkUp()) {
        if (OnErrorReadingEE)
            OnErrorReadingEE(this, TEEType(area));
        return;
    }
    if (heldByHandshake())
        return;
    RequestArea = area;
    // One reply per read: a second answer to a read already answered (one asked again after a cut
    // reply) must not overwrite an image its owner has changed since.
    QPointer<TSolvane> self(this);
    auto owed = std::make_shared<bool>(true);
    m_link->OnReceiveMsg = [self, owed](QObject *, const QByteArray &data) {
        if (self && std::exchange(*owed, false))
            self->ReadEEReply(data);
    };
    send(QByteArrayLiteral("RAE") + char(areaByte), m_timeOut);
}

void TSolvane::ReadEEReply(const QByteArray &reply)
{
    const TEEType area = TEEType(RequestArea);
    if (RequestArea == 0 || RequestArea == 1) {
        const auto block = SolvaneReply::eeArea(reply);
        if (!block) {
            if (OnErrorReadingEE)
                OnErrorReadingEE(this, area);
            else
                Dialogs::error(QStringLiteral("Error Reading EE, Data = ") + replyText(reply));
            return;
        }
        QByteArray &image = RequestArea == 0 ? UnitEEData : SensorEEData;
        image = *block;
        const TGotEE &event = RequestArea == 0 ? OnGotUnitEE : OnGotSensorEE;
        if (event)
            event(this, SolvaneReply::data(reply));
        return;
    }
    if (RequestArea == 9) {
        const auto value = SolvaneReply::alarmTime(reply);
        if (!value) {
            fail(OnErrorRcvAlmTime, QStringLiteral("Error Getting Time in Alarm"));
            return;
        }
        if (OnGotAlmTime)
            OnGotAlmTime(this, *value);
        return;
    }
    if (RequestArea == 10) {
        // All eight bytes or none: a short reply must not leave another instrument's values behind.
        const auto block = SolvaneReply::alarmParms(reply);
        if (!block) {
            fail(OnErrorRcvAlmParm,
                 QStringLiteral("Error Reading Alarm Parameter Structure, Data = ") + replyText(reply));
            return;
        }
        AlarmParmData = *block;
        if (OnGotAlmParms)
            OnGotAlmParms(this, SolvaneReply::data(reply));
    }
}

void TSolvane::WriteEE(int area)
{
    const std::uint8_t areaByte = writeAreaByte(area);
    if (areaByte == 0)
        return;
    if (!linkUp()) {
        if (OnErrorWritingEE)
            OnErrorWritingEE(this, TEEType(area));
        return;
    }
    if (heldByHandshake())
        return;
    RequestArea = area;
    QByteArray block = areaByte == SolvaneEE::AreaUnit     ? UnitEEData
                       : areaByte == SolvaneEE::AreaSensor ? SensorEEData
                                                           : AlarmParmData;
    const int size = areaByte == SolvaneEE::AreaAlarmParms ? SolvaneEE::AlarmParmSize : SolvaneEE::UnitSize;
    block.resize(size, '\0');
    bindReply(&TSolvane::WriteEEReply);
    send(QByteArrayLiteral("WAE") + char(areaByte) + block, m_timeOut);
}

void TSolvane::WriteEEReply(const QByteArray &reply)
{
    const int error = SolvaneReply::hasAck(reply) ? 0 : 1;
    const TSentEE *event = nullptr;
    QString message;
    if (RequestArea == 0) {
        event = &OnSentUnitEE;
        message = QStringLiteral("Send Unit EE NAK");
    } else if (RequestArea == 10) {
        event = &OnSentAlmParms;
        message = QStringLiteral("Send Alarm Parameter Structure NAK");
    } else {
        event = &OnSentSensorEE;
        message = QStringLiteral("Send Sensor EE NAK");
    }
    if (*event)
        (*event)(this, error);
    else if (error)
        Dialogs::error(message + replyText(reply));
}

// ---- clock, gas reading and counts --------------------------------------------------------------

void TSolvane::ReadRTC()
{
    if (!linkUp()) {
        if (OnErrorReadingRTC)
            OnErrorReadingRTC(this);
        return;
    }
    if (heldByHandshake())
        return;
    bindReply(&TSolvane::ReadRTCReply);
    send(QByteArrayLiteral("RTC"), m_timeOut);
}

void TSolvane::ReadRTCReply(const QByteArray &reply)
{
    const SolvaneReply::ClockReading clock = SolvaneReply::clock(reply);
    switch (clock.status) {
    case SolvaneReply::ClockStatus::Ok:
        m_dateTime = clock.value;
        if (OnGotRTC)
            OnGotRTC(this, m_dateTime);
        return;
    case SolvaneReply::ClockStatus::InvalidDate:
        // No date is no reading: the old time must not pass for the instrument's clock.
        fail(OnErrorReadingRTC, QStringLiteral("Error encoding date time!"));
        return;
    case SolvaneReply::ClockStatus::Refused:
        fail(OnErrorReadingRTC, QStringLiteral("Error Reading RTC, Data = ") + replyText(reply));
        return;
    }
}

void TSolvane::SetRTC(const QDateTime &value)
{
    if (!linkUp()) {
        if (OnErrorWritingRTC)
            OnErrorWritingRTC(this);
        return;
    }
    // A year the instrument's one year byte cannot hold is refused, not sent wrapped.
    const auto clock = SolvaneTime::toClockBytes(value);
    if (!clock) {
        if (OnErrorWritingRTC)
            OnErrorWritingRTC(this);
        return;
    }
    m_dateTime = value;
    if (heldByHandshake())
        return;
    bindReply(&TSolvane::SetRTCReply);
    send(QByteArrayLiteral("STC") + *clock, m_timeOut);
}

void TSolvane::SetRTCReply(const QByteArray &reply)
{
    if (SolvaneReply::hasAck(reply)) {
        if (OnSentRTC)
            OnSentRTC(this, 0);
        return;
    }
    fail(OnErrorWritingRTC, QStringLiteral("Error Sending RTC, Data = ") + replyText(reply));
}

void TSolvane::ReadGasReading()
{
    if (!linkUp()) {
        if (OnErrorReadingGas)
            OnErrorReadingGas(this);
        return;
    }
    if (heldByHandshake())
        return;
    bindReply(&TSolvane::GasReadingReply);
    send(QByteArrayLiteral("GGR"), m_timeOut);
}

void TSolvane::GasReadingReply(const QByteArray &reply)
{
    const auto value = SolvaneReply::gasReading(reply);
    if (!value) {
        fail(OnErrorReadingGas, QStringLiteral("Error Getting Gas Reading, Data=") + replyText(reply));
        return;
    }
    if (OnGotGasReading)
        OnGotGasReading(this, *value);
}

void TSolvane::ReadCounts(int source)
{
    if (!linkUp()) {
        if (OnErrorReadingCounts)
            OnErrorReadingCounts(this);
        return;
    }
    if (heldByHandshake())
        return;
    bindReply(&TSolvane::CountsReply);
    send(QByteArrayLiteral("RAC") + char(source & 0xFF), m_timeOut);
}

void TSolvane::CountsReply(const QByteArray &reply)
{
    const auto value = SolvaneReply::counts(reply);
    if (!value) {
        fail(OnErrorReadingCounts, QStringLiteral("Error Getting Counts, Data = ") + replyText(reply));
        return;
    }
    if (OnGotCounts)
        OnGotCounts(this, *value);
}

// ---- time words ---------------------------------------------------------------------------------

QDateTime TSolvane::FromSolvaneTime(quint32 timeWord)
{
    const SolvaneTime::Conversion c = SolvaneTime::fromWord(InstrumentTypeCode, timeWord, m_powerOnDate);
    if (!c.ok) {
        if (OnErrorConvertingDateTime)
            OnErrorConvertingDateTime(this, c.error);
        else
            Dialogs::error(c.error);
    }
    return c.value;
}

std::optional<quint32> TSolvane::ToSolvaneTime(const QDateTime &value) const
{
    return SolvaneTime::toWord(InstrumentTypeCode, value, m_powerOnDate);
}
