/*
 * Keeps the stored test records as one run of bytes, oldest first, with their counters inside
 * Config, and a clock that advances with real time. AddRecord, CLT, GTR and STD share Records and
 * the three counters, and they trust only the smaller of the counter and the number of records
 * held. AddMemoryCommands registers the handlers and starts the clock; RTC reads it through
 * DockClock and STC sets it through SetClock. Since the counters are part of the block, a WEE that
 * covers them changes what these commands see.
 */
#include "DockSimulator.h"

#include "Clock.h"

#include <QTimer>
#include <algorithm>

// The dock's stored test records and its clock, as "CLT", "GTR", "STD", "RTC" and "STC" see them.
// The block's RecordCounter says how many stored records are valid; FirstRecord and NextRecord
// move as records are stored and cleared.

namespace {
constexpr int kRecordCounter = 22;
constexpr int kFirstRecord = 24;
constexpr int kNextRecord = 26;

quint16 Get16(const QByteArray &b, int at) { return GetBigEndian16(reinterpret_cast<const quint8 *>(b.constData()) + at); }
void Put16(QByteArray &b, int at, quint16 v) { PutBigEndian16(reinterpret_cast<quint8 *>(b.data()) + at, v); }
} // namespace

quint16 TDockSimulator::RecordCounter() const { return Get16(Config, kRecordCounter); }
void TDockSimulator::SetRecordCounter(quint16 count) { Put16(Config, kRecordCounter, count); }
quint16 TDockSimulator::FirstRecord() const { return Get16(Config, kFirstRecord); }
quint16 TDockSimulator::NextRecord() const { return Get16(Config, kNextRecord); }

void TDockSimulator::AddRecord(const TDockTestRecord &record)
{
    // Records beyond the counter are stale memory: a new record takes the next valid slot.
    Records.truncate(qsizetype(std::min<int>(RecordCounter(), StoredRecordCount())) * RecordSize);
    Records += record.toWire();
    SetRecordCounter(quint16(StoredRecordCount()));
    // The number goes on counting whatever is cleared, and wraps from 65535 to 0.
    Put16(Config, kNextRecord, quint16(NextRecord() + 1));
}

// Builds a record that passed, without storing it; AddRecord does that. Apart from the arguments
// and the dock's time, the values set here are fixed. A time that cannot be converted is stored as
// 0.
TDockTestRecord TDockSimulator::MakeRecord(quint32 instrumentSerial, quint8 sensorId) const
{
    TDockTestRecord r;
    r.InstrumentSerialNumber = instrumentSerial;
    r.TestDateTime = ToVantrelixTime(DockClock()).value_or(0);
    r.InstrumentFirmware = 901;
    r.STELAlarm = 350;
    r.TWAAlarm = 250;
    r.DangerAlarm = 1000;
    r.WarningAlarm = 350;
    r.InstrumentType = 9;
    r.SensorId = sensorId;
    r.DisposableLife = 30;
    r.PassFailBits = (1u << pfGlobal) | (1u << pfBump) | (1u << pfZero);
    r.FlagBits = 1u << flVibratorInstalled;
    r.GasValue = 1000;
    r.SpanReserve = 80;
    r.BumpResponse = 95;
    r.BumpTime = 20;
    r.T63 = 15;
    return r;
}

QDateTime TDockSimulator::DockClock() const
{
    // Whole seconds only: 2999 ms after the clock was set, 2 seconds are added. Before the timer
    // has started, the clock stands still.
    return ClockValue.addSecs(m_clockSince.isValid() ? m_clockSince.elapsed() / 1000 : 0);
}

void TDockSimulator::SetClock(const QDateTime &value)
{
    ClockValue = value;
    // The two belong together: without a new start, the time elapsed since the previous setting
    // would be added to the new value.
    m_clockSince.start();
}

void TDockSimulator::SendRecordBytes(const QByteArray &bytes, int pieceSize)
{
    if (bytes.isEmpty())
        return;
    if (pieceSize <= 0) {
        SendUserData(bytes);
        return;
    }
    // 700 bytes in pieces of 300 go out as 300, 300 and 100.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        SendUserData(bytes.mid(at, pieceSize));
}

void TDockSimulator::AddMemoryCommands()
{
    using R = Reply;
    m_clockSince.start();

    AddCommand({"CLT", [](const TDockSimulator &) { return 2; }, [](TDockSimulator &s, const QByteArray &args) {
                    // The oldest records go first.
                    const int asked = (quint8(args[0]) << 8) | quint8(args[1]);
                    // Asking for 10 with a counter of 4 clears 4: the counter falls to 0 and
                    // FirstRecord rises by 4. The bytes removed are limited once more, as the
                    // counter may exceed the records held.
                    const int cleared = std::min<int>(asked, s.RecordCounter());
                    s.Records.remove(0, qsizetype(std::min(cleared, s.StoredRecordCount())) * RecordSize);
                    s.SetRecordCounter(quint16(s.RecordCounter() - cleared));
                    Put16(s.Config, kFirstRecord, quint16(s.FirstRecord() + cleared));
                    return R::Ack();
                }});
    AddCommand({"GTR", nullptr, [](TDockSimulator &s, const QByteArray &) {
                    // The record of the latest test; a dock without one answers zeros.
                    const int valid = std::min<int>(s.RecordCounter(), s.StoredRecordCount());
                    QByteArray record = valid > 0 ? s.Records.mid(qsizetype(valid - 1) * RecordSize, RecordSize)
                                                  : QByteArray();
                    record.resize(RecordSize, '\0');
                    return R::Ack(record);
                }});
    AddCommand({"STD", nullptr, [](TDockSimulator &s, const QByteArray &) {
                    const int valid = std::min<int>(s.RecordCounter(), s.StoredRecordCount());
                    // With 5 valid records, 1 missing and 2 late, records 1 and 2 go out now, 3
                    // and 4 later, and the fifth is never sent. The lower limit of 0 also keeps
                    // the range of the clamp below valid.
                    const int sent = std::max(0, valid - s.Std.Missing);
                    const int late = std::clamp(s.Std.Late, 0, sent);
                    const QByteArray onTime = s.Records.left(qsizetype(sent - late) * RecordSize);
                    const QByteArray after = s.Records.mid(onTime.size(), qsizetype(late) * RecordSize);
                    // The records go out as user data before the reply, the late ones after it.
                    s.SendRecordBytes(onTime, s.Std.PieceSize);
                    R reply = R::Ack();
                    reply.DelayMs = 50;
                    if (!after.isEmpty()) {
                        const int piece = s.Std.PieceSize;
                        // The late time counts on top of the reply's own delay. The bytes are
                        // captured as a copy, so a CLT in between does not change them, and with
                        // the simulator as context nothing fires once it is destroyed.
                        QTimer::singleShot(Clock::ms(reply.DelayMs + s.Std.LateDelayMs), &s,
                                           [&s, after, piece] { s.SendRecordBytes(after, piece); });
                    }
                    return reply;
                }});
    AddCommand({"RTC", nullptr, [](TDockSimulator &s, const QByteArray &) {
                    const auto clock = DockClockBytes(s.DockClock());
                    return clock ? R::Ack(*clock) : R::Nak();
                }});
    AddCommand({"STC", [](const TDockSimulator &) { return 7; }, [](TDockSimulator &s, const QByteArray &args) {
                    const auto value = DockClockFromBytes(args);
                    if (!value) {
                        s.Error(QStringLiteral("impossible clock from the PC: %1")
                                    .arg(QString::fromLatin1(args.toHex(' '))));
                        return R::Nak();
                    }
                    // Qt counts Monday as 1 and Sunday as 7, the PC sends Sunday as 0, hence the
                    // remainder. A wrong day is recorded, but the clock is still set.
                    if (quint8(args[5]) != value->date().dayOfWeek() % 7)
                        s.Error(QStringLiteral("wrong day of the week from the PC: %1").arg(quint8(args[5])));
                    s.SetClock(*value);
                    return R::Ack();
                }});
}
