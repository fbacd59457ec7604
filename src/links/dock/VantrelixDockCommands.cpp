/*
 * Each operation of the dock becomes a three-letter command. ExecuteCommand carries those where
 * only success counts, ExchangeCommand those that bring a payload back, and ExchangeBusy those
 * answered with a busy state. A payload is assigned to its member here only after its checks have
 * passed, so a refused answer does not replace the earlier value. Downloading records needs an
 * order: GetConfiguration fills Settings.RecordCounter, GetTestRecords derives from it how many
 * bytes must arrive, and LoadRecord then copies one record at a time from the stream into
 * TestRecord.
 */
#include "VantrelixDock.h"

#include "Clock.h"
#include "Dialogs.h"

#include <algorithm>

// The single-gas dock's command set: each command's bytes, the reply it expects and the store its
// payload goes to.

namespace {
// The same value goes to ReplyLengthOfKind and to the exchange, so the length and the kind of an
// answer cannot drift apart. ProgramFlashDigi puts 9 into ReplyKind, a number outside this list.
enum ReplyKinds { kNone = 0, kAdcCounts = 1, kAdcPeaks = 2, kClock = 3, kConfig = 4, kRecord = 5, kBusy = 6,
                  kFlashDate = 7, kLcdLine = 8 };

} // namespace

bool TVantrelixDock::GetAdcPeaks()
{
    Trace(QStringLiteral("GetAdcPeaks"));
    QByteArray payload;
    // A successful exchange is not enough: fewer than 8 bytes are refused before AdcWordsOf sees
    // them, and AdcPeaks keeps its last values.
    if (!ExchangeCommand("PEK", ReplyLengthOfKind(kAdcPeaks), &payload, kAdcPeaks) || payload.size() < 8)
        return false;
    AdcPeaks = AdcWordsOf(payload);
    return true;
}

bool TVantrelixDock::ResetAdcPeaks()
{
    Trace(QStringLiteral("ResetAdcPeaks"));
    return ExecuteCommand("RAP", kNone);
}

bool TVantrelixDock::ClearTestRecords(quint16 Count)
{
    Trace(QStringLiteral("ClearTestRecords ") + QString::number(Count));
    QByteArray command("CLT");
    // High byte first: a Count of 300 (0x012C) follows the letters as 0x01, 0x2C.
    command += char(Count >> 8);
    command += char(Count & 0xFF);
    return ExecuteCommand(command, kNone);
}

bool TVantrelixDock::SendENQ()
{
    Trace(QStringLiteral("SendENQ"));
    return ExecuteCommand("ENQ", kNone);
}

bool TVantrelixDock::GetFlashDateTime(QString &Text)
{
    Trace(QStringLiteral("GetFlashDateTime"));
    QByteArray payload;
    const bool ok = ExchangeCommand("GFD", ReplyLengthOfKind(kFlashDate), &payload, kFlashDate);
    if (ok)
        SetFlashDateText(QString::fromLatin1(payload));
    // Text is filled on failure too, with the text stored earlier, so the return value alone tells
    // whether it is fresh.
    Text = FlashDateText();
    return ok;
}

bool TVantrelixDock::GetTestRecord()
{
    Trace(QStringLiteral("GetTestRecord"));
    QByteArray payload;
    if (!ExchangeCommand("GTR", ReplyLengthOfKind(kRecord), &payload, kRecord))
        return false;
    const auto record = TDockTestRecord::fromWire(payload);
    if (!record)
        return false;
    TestRecord = *record;
    return true;
}

bool TVantrelixDock::SetDockMode(bool Slave, bool &Busy)
{
    Trace(QStringLiteral("SetDockMode"));
    Busy = false;
    // The link is enabled on demand. If it stays down, Busy is set although the dock gave no
    // answer, so Busy together with false does not prove that the dock is working.
    if (!IsEnabled()) {
        EnableDock(true);
        if (!IsEnabled()) {
            Busy = true;
            return false;
        }
    }
    return ExchangeBusy(Slave ? "SLV" : "MST", Busy);
}

bool TVantrelixDock::GetIsDockBusy(bool &Busy)
{
    Trace(QStringLiteral("GetIsDockBusy"));
    return ExchangeBusy("GST", Busy);
}

bool TVantrelixDock::SetPumpStatus(int Speed, quint8 Source)
{
    Trace(QStringLiteral("SetPumpStatus"));
    QByteArray command("PSS");
    // Out-of-range speeds are limited, not refused: 150 goes out as 100 and -5 as 0.
    command += char(std::clamp(Speed, 0, 100));
    command += char(Source);
    return ExecuteCommand(command, kNone);
}

bool TVantrelixDock::GetDateTime()
{
    Trace(QStringLiteral("GetDateTime"));
    QByteArray payload;
    if (!ExchangeCommand("RTC", ReplyLengthOfKind(kClock), &payload, kClock))
        return false;
    const auto value = DockClockFromBytes(payload);
    if (!value) {
        // The dock answered, but not with a date: the caller must not take the old value for it.
        Dialogs::error(QStringLiteral("Error encoding date time!"));
        return false;
    }
    m_dateTime = *value;
    return true;
}

bool TVantrelixDock::SetDateTime(const QDateTime &Value)
{
    Trace(QStringLiteral("SetDateTime"));
    if (!IsEnabled())
        return false;
    const auto clock = DockClockBytes(Value);
    if (!clock)
        return false;  // the dock's one-byte year cannot hold it
    if (!ExecuteCommand("STC" + *clock, kNone))
        return false;
    // Stored only once the dock has accepted the command, so a failed set leaves the last known
    // time in place.
    m_dateTime = Value;
    return true;
}

bool TVantrelixDock::GetConfiguration()
{
    Trace(QStringLiteral("GetConfiguration"));
    QByteArray payload;
    if (!ExchangeCommand("REE", ReplyLengthOfKind(kConfig), &payload, kConfig))
        return false;
    // Three block sizes are accepted. Any other length returns before Settings changes, which
    // matters because GetTestRecords computes its expected byte count from RecordCounter.
    if (payload.size() != TDockSettings::WireSize && payload.size() != TDockSettings::OldWireSize &&
        payload.size() != TDockSettings::UsbWireSize)
        return false;
    Settings.assignWire(payload);
    Trace(QStringLiteral("RecordCounter = ") + QString::number(Settings.RecordCounter));
    Trace(QStringLiteral("FirstRecord   = ") + QString::number(Settings.FirstRecord));
    Trace(QStringLiteral("NextRecord    = ") + QString::number(Settings.NextRecord));
    return true;
}

bool TVantrelixDock::SetConfiguration()
{
    Trace(QStringLiteral("SetConfiguration"));
    // Sends Settings as they stand in memory; a value changed there, such as the gain from
    // CalibrateAudioGain, has not reached the dock before this.
    return ExecuteCommand("WEE" + Settings.toWireForFirmware(), kNone);
}

bool TVantrelixDock::PerFormTest(quint8 Mode)
{
    Trace(QStringLiteral("PerFormTest ") + QString::number(Mode));
    return ExecuteCommand(QByteArray("TST") + char(Mode), kNone);
}

bool TVantrelixDock::GetTestRecords()
{
    Trace(QStringLiteral("GetTestRecords"));
    // Refused while another command is out, before touching the stream that command may be filling.
    if (CommandState == TCommandState::Pending) {
        Trace(QStringLiteral("  Command Pending"));
        return false;
    }
    // The records the last "REE" counted; the stream must bring them all, or nothing may be cleared.
    const quint32 expected = quint32(Settings.RecordCounter) * TDockTestRecord::WireSize;
    const int timeOut = CommandTimeOut();
    StartStream();
    Streaming = true;
    // The longer limit is for "STD" alone and is taken back right after it, whether or not the
    // command succeeded.
    SetCommandTimeOut(timeOut + 35000);
    bool ok = ExecuteCommand("STD", kNone);
    SetCommandTimeOut(timeOut);
    if (ok && DataloggerSize() < expected) {
        // Over USB and WIZNET the records travel apart from the reply and may come after it.
        Clock::pumpUntil([&] { return DataloggerSize() >= expected || DataloggerSize() >= quint32(MaxStreamLength) ||
                                      !IsEnabled(); },
                         StreamSettleMs);
    }
    Streaming = false;
    if (ok && DataloggerSize() < expected) {
        Trace(QStringLiteral("  Records missing: ") + QString::number(DataloggerSize()) + QStringLiteral(" of ") +
              QString::number(expected) + QStringLiteral(" bytes"));
        ok = false;
    }
    return ok;
}

bool TVantrelixDock::LoadRecord(int Index)
{
    // The division drops an incomplete record at the end: two and a half records give a count of
    // 2, so only indexes 0 and 1 pass. The range test also keeps sliced() inside the buffer.
    const qsizetype count = StreamBuffer().size() / TDockTestRecord::WireSize;
    if (Index < 0 || Index >= count)
        return false;
    const auto record = TDockTestRecord::fromWire(
        QByteArrayView(StreamBuffer()).sliced(qsizetype(Index) * TDockTestRecord::WireSize, TDockTestRecord::WireSize));
    if (!record)
        return false;
    TestRecord = *record;
    return true;
}

// Works from the first peak in AdcPeaks, so GetAdcPeaks has to succeed beforehand. Only Settings
// changes here; SetConfiguration must follow to write the gain to the dock.
bool TVantrelixDock::CalibrateAudioGain(double MeasuredDB)
{
    // A gain that does not fit in the byte is refused rather than cut to its low 8 bits.
    const auto gain = AudioGainFor(AdcPeaks[0], MeasuredDB);
    if (!gain)
        return false;
    Settings.MicGain = *gain;
    return true;
}
