/*
 * Plays the instrument's side of the request protocol on state held in memory: settings, clock,
 * events, sessions and flash pages. Whole requests enter at receive(), while receiveStream() first
 * cuts a bare byte stream into requests. Each request is logged, answered and then passed through
 * the scripted faults before the reply leaves through OnReply, perhaps after a delay. The firmware
 * text in the configuration decides the generation, and with it page sizes, event size and some of
 * the accepted requests.
 */
#include "InstrumentSimulator.h"

#include "Clock.h"
#include "SolvaneMemoryLayout.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Low byte first: 0x0022 is stored as 22 00. The array must already reach past the last byte
// written.
void putU16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void putU32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Goes through the unsigned type, so 0xFF reads as 255 and not as -1 where char is signed.
int byteAt(const QByteArray &b, int i) { return int(std::uint8_t(b[i])); }

QByteArray ack(const QByteArray &data = QByteArray()) { return QByteArrayLiteral("ACK") + data; }

} // namespace

InstrumentSimulator::InstrumentSimulator(QObject *parent) : InstrumentSimulator(Config{}, parent) {}

InstrumentSimulator::InstrumentSimulator(const Config &config, QObject *parent)
    : QObject(parent), m_config(config)
{
    // These sizes match what "WAE" accepts for areas 1, 2 and 8.
    unitEE = QByteArray(64, '\0');
    sensorEE = QByteArray(64, '\0');
    alarmParms = QByteArray(8, '\0');
    putU16(unitEE, 0, m_config.typeCode);
    putU16(unitEE, 2, firmwareNumber());
    putU16(unitEE, 4, 0x0022);          // alternate clamping and peak alarm
    putU16(unitEE, 6, 30);              // datalogger interval
    putU16(unitEE, 14, 60);             // security beep
    unitEE[16] = char(0x04);            // vibrator installed
    putU16(unitEE, 18, 2);
    putU32(unitEE, 22, m_config.serial);
    putU16(unitEE, 34, m_config.sensorCode);
    unitEE[44] = char(15);
    unitEE[45] = char(30);
    putU32(unitEE, 46, packTime(QDateTime(QDate(2026, 6, 1), QTime(9, 30, 0))));
    unitEE[55] = char(30);
    putU16(unitEE, 58, m_config.pin);
    unitEE[62] = char(0xDE); // bytes the PC does not know must survive a write-back
    unitEE[63] = char(0xAD);

    putU16(sensorEE, 2, 35);
    putU16(sensorEE, 4, 200);
    putU16(sensorEE, 6, 250);
    putU16(sensorEE, 8, 1000);
    putU16(sensorEE, 18, 100);
    putU32(sensorEE, 20, packTime(QDateTime(QDate(2026, 11, 2), QTime(8, 0, 0))));
    putU32(sensorEE, 24, packTime(QDateTime(QDate(2026, 11, 2), QTime(8, 5, 0))));
    putU16(sensorEE, 32, 0x0002);

    putU16(alarmParms, 0, 81);
    putU16(alarmParms, 2, 0);
    putU16(alarmParms, 4, 10);
    putU16(alarmParms, 6, 20);

    gasReading = 12;
}

bool InstrumentSimulator::isNewGeneration() const
{
    // The C locale keeps the point as the decimal sign on any machine. Text that is not a number
    // counts as 0 and so as classic.
    return QLocale::c().toDouble(m_config.firmware) >= 9.0;
}

int InstrumentSimulator::eventSize() const
{
    const double v = QLocale::c().toDouble(m_config.firmware);
    // The small tolerance keeps a version of exactly 9.2 on the upper side whatever the rounding
    // of the fraction.
    return (m_config.typeCode == 9 && v >= 9.2 - 1e-9) ? 12 : 10;
}

int InstrumentSimulator::firmwareNumber() const
{
    const double v = QLocale::c().toDouble(m_config.firmware);
    // New generation counts hundredths, classic tenths: "9.20" gives 920, "7.6" gives 76. Rounding
    // matters because a product just below the whole number would be truncated to one less.
    return int(std::lround(isNewGeneration() ? v * 100 : v * 10));
}

int InstrumentSimulator::pageDataSize() const { return isNewGeneration() ? 128 : 64; }

QByteArray InstrumentSimulator::receivedImage() const
{
    const int pages = isNewGeneration() ? 391 : 521;
    // The last two bytes of a page are its checksum, which leaves 126 or 62 bytes of image.
    const int dataSize = pageDataSize() - 2;
    QByteArray image;
    for (int p = 0; p < pages; ++p) {
        const auto it = flashPages.find(p);
        // One missing page makes the whole image empty, so a caller can tell by the size.
        if (it == flashPages.end())
            return QByteArray();
        image += it->second.left(dataSize);
    }
    // The pages hold slightly more than the image: 391 times 126 is 49266, cut to 49154, and 521
    // times 62 is 32302, cut to 32258.
    return image.left(isNewGeneration() ? 49154 : 32258);
}

QDateTime InstrumentSimulator::clock() const { return Clock::now().addSecs(m_clockOffsetSecs); }

// Only the distance to Clock is kept, so the instrument's clock runs on after it is set.
void InstrumentSimulator::setClock(const QDateTime &value) { m_clockOffsetSecs = Clock::now().secsTo(value); }

// Seconds of the day take bits 0 to 16, the day starts at bit 17, the month at 22 and the years
// since 1990 at 26. For 1 June 2026, 09:30:00 the fields are 34200, 1, 6 and 36. The six bits for
// the year reach from 1990 to 2053.
std::uint32_t InstrumentSimulator::packTime(const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    const std::uint32_t seconds = std::uint32_t(t.hour() * 3600 + t.minute() * 60 + t.second());
    return seconds | (std::uint32_t(d.day()) << 17) | (std::uint32_t(d.month()) << 22) |
           (std::uint32_t(d.year() - 1990) << 26);
}

QByteArray InstrumentSimulator::makeEvent(std::uint32_t start, int maxReading, int avgReading, int duration,
                                          int flags) const
{
    TSolvaneEvent e;
    e.StartTime = start;
    e.MaxReading = std::int16_t(maxReading);
    e.AvgReading = std::int16_t(avgReading);
    e.Duration = std::int16_t(duration);
    e.AlarmFlags = std::int16_t(flags);
    // Cut to the event size of the configured firmware, so events must be made after the
    // configuration is settled.
    return e.encode().left(eventSize());
}

InstrumentSimulator::Session InstrumentSimulator::makeSession(int number, int recordCount, std::uint32_t start,
                                                             int interval)
{
    TSessionHeader h;
    h.Word0 = std::int16_t(number);
    h.RecordCount = std::int16_t(recordCount);
    h.StartTime = start;
    h.EndTime = start + std::uint32_t(recordCount * interval);
    h.SampleInterval = std::int16_t(interval);
    h.FirmwareText = "SVNE";
    Session s;
    s.header = h.encode();
    // The values follow from the record number, so a test can tell records apart: record 3 has
    // maximum 30, minimum -3, average 203 and the alarm status set.
    for (int r = 1; r <= recordCount; ++r) {
        TDataloggerRecord rec;
        rec.SessionNumber = std::uint8_t(number);
        rec.AlarmStatus = r % 3 == 0 ? 1 : 0;
        rec.MaxReading = std::int16_t(r * 10);
        rec.MinReading = std::int16_t(-r);
        rec.AvgReading = std::int16_t(200 + r);
        s.records.push_back(rec.encode());
    }
    return s;
}

void InstrumentSimulator::misbehave(const QByteArray &command, Fault fault, int times, int delayMs)
{
    // Faults queue up per command: a second call for the same command takes effect once the first
    // has been used up.
    m_faults[command].push_back({fault, times, delayMs, {}});
}

void InstrumentSimulator::overrideReply(const QByteArray &command, const QByteArray &reply)
{
    m_faults[command].push_back({Fault::Replace, 1, 0, reply});
}

void InstrumentSimulator::clearFaults() { m_faults.clear(); }

void InstrumentSimulator::clearLog()
{
    m_requests.clear();
    m_errors.clear();
}

QString InstrumentSimulator::printable(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes) {
        const auto u = std::uint8_t(c);
        text += (u >= 0x20 && u < 0x7F) ? QString(QChar(c)) : QStringLiteral("<%1>").arg(u, 2, 16, QChar('0'));
    }
    return text;
}

QString InstrumentSimulator::printableRequest(const QByteArray &request)
{
    // "WAE" 1 carries the unit settings, whose bytes 58..59 are the access PIN.
    constexpr int pinAt = 4 + 58;
    if (!request.startsWith("WAE\x01") || request.size() < pinAt + 2)
        return printable(request);
    return printable(request.left(pinAt)) + QStringLiteral("****") + printable(request.mid(pinAt + 2));
}

int InstrumentSimulator::nextGasReading()
{
    // Scripted readings come first, one per request, and leave the ramp untouched.
    if (!gasScript.empty()) {
        const int reading = gasScript.front();
        gasScript.pop_front();
        return reading;
    }
    if (!pumpSource)
        return gasReading;
    if (pumpSource() != 1) {
        // Leaving source 1 restarts the ramp from the beginning.
        m_gasReadingsOnGas = 0;
        return freshAirReading;
    }
    const int steps = std::max(gasSteps, 1);
    // With fresh air 0, gas value 50 and 5 steps the readings are 10, 20, 30, 40, 50 and then stay
    // at 50. The lower bound of one step above prevents a division by zero.
    m_gasReadingsOnGas = std::min(m_gasReadingsOnGas + 1, steps);
    return freshAirReading + (gasValue - freshAirReading) * m_gasReadingsOnGas / steps;
}

void InstrumentSimulator::receive(const QByteArray &request)
{
    int delayMs = 0;
    // The request is carried out before the fault is applied, so a "CLE" answered with "NAK" or
    // silence has still cleared the events.
    const QByteArray reply = applyFault(request.left(3), respond(request), &delayMs);
    // A scripted delay takes precedence over the usual delay of a reading.
    if (delayMs == 0 && request.startsWith("GGR"))
        delayMs = readingDelayMs;
    // Judged on the reply after the fault: a suppressed or replaced goodbye does not call
    // OnGoodbye, although the instrument is already in standby.
    const bool bye = reply == "ACKBYE";
    auto deliver = [this, reply, bye] {
        // An empty reply stands for silence. The reply goes out before the goodbye callback, which
        // may end the session it travels on.
        if (!reply.isEmpty() && OnReply)
            OnReply(reply);
        if (bye && OnGoodbye)
            OnGoodbye();
    };
    if (delayMs > 0)
        QTimer::singleShot(Clock::ms(delayMs), Qt::PreciseTimer, this, deliver);
    else
        deliver();
}

int InstrumentSimulator::requestLength(const QByteArray &start) const
{
    // 0 means that more bytes are needed before the length can be known.
    if (start.size() < 3)
        return 0;
    const QByteArray cmd = start.left(3);
    static const std::map<QByteArray, int> fixed{
        {"ENQ", 3}, {"WHO", 3}, {"RSC", 3}, {"VFL", 3}, {"FLV", 3}, {"STB", 3}, {"RTC", 3},
        {"GGR", 3}, {"CKE", 3}, {"CLE", 3}, {"CKD", 3}, {"CLD", 3}, {"PFM", 3}, {"RAE", 4},
        {"RAC", 4}, {"RSS", 4}, {"DED", 5}, {"DSD", 7}, {"STC", 10}};
    if (const auto it = fixed.find(cmd); it != fixed.end())
        return it->second;
    // Three letters, two page bytes and the page: 133 bytes for the new generation, 69 for
    // classic.
    if (cmd == "WEP")
        return 5 + pageDataSize();
    if (cmd == "WAE") {
        if (start.size() < 4)
            return 0;
        const int area = byteAt(start, 3);
        // Four bytes of command and area plus 64, 8 or 128 of payload. Another area is taken as
        // the bare four bytes, which answer() then refuses.
        return area == 1 || area == 2 ? 68 : area == 8 ? 12 : area >= 3 && area <= 6 ? 132 : 4;
    }
    return int(start.size()); // unknown: all there is, and the engine refuses it
}

void InstrumentSimulator::receiveStream(const QByteArray &bytes)
{
    m_stream.append(bytes);
    // One call may complete several requests, or none; an incomplete one stays in the buffer for
    // the next call.
    for (;;) {
        const int length = requestLength(m_stream);
        if (length == 0 || m_stream.size() < length)
            return;
        const QByteArray request = m_stream.left(length);
        // Taken out before it is handled, because the reply callback may run within receive() and
        // must find only the bytes that follow.
        m_stream.remove(0, length);
        receive(request);
    }
}

QByteArray InstrumentSimulator::respond(const QByteArray &request)
{
    // Logged before answering, so requests that end in "NAK" are in the log too.
    m_requests.append(request);
    if (OnRequest)
        OnRequest(request);
    return answer(request);
}

QByteArray InstrumentSimulator::applyFault(const QByteArray &command, const QByteArray &reply, int *delayMs)
{
    auto it = m_faults.find(command);
    if (it == m_faults.end() || it->second.empty())
        return reply;
    ScriptedFault &f = it->second.front();
    // Copied out first, since removing the entry below leaves the reference dangling.
    const Fault fault = f.fault;
    const int delay = f.delayMs;
    const QByteArray replacement = f.replacement;
    // A count of zero or less still plays once.
    if (--f.times <= 0)
        it->second.pop_front();
    switch (fault) {
    case Fault::Nak:
        return QByteArrayLiteral("NAK");
    case Fault::Silence:
        return QByteArray();
    case Fault::Short:
        // At least three bytes are kept: a reply of 67 bytes shrinks to 33, a bare "ACK" stays
        // whole.
        return reply.left(std::max<qsizetype>(3, reply.size() / 2));
    case Fault::Garbage:
        return QByteArrayLiteral("X?Z");
    case Fault::Replace:
        return replacement;
    case Fault::Delay:
        *delayMs = delay;
        return reply;
    case Fault::WrongEcho: {
        QByteArray r = reply;
        // A bare "ACK" carries no echo and passes unchanged.
        if (r.size() > 3) {
            if (command == "WEP" && r.size() == 5) {
                // This echo has its high byte first, so the page is rebuilt before one is taken
                // off: page 256, sent as 01 00, becomes 00 FF, and page 0 becomes FF FF.
                const int page = ((byteAt(r, 3) << 8) | byteAt(r, 4)) - 1;
                r[3] = char((page >> 8) & 0xFF);
                r[4] = char(page & 0xFF);
            } else {
                r[3] = char(byteAt(r, 3) + 1); // the index or record echo, low byte first
            }
        }
        return r;
    }
    }
    return reply;
}

QByteArray InstrumentSimulator::refuse(const QString &why, const QByteArray &request)
{
    // Uses the masking form, so a refused settings write does not put the PIN into the error log.
    m_errors.append(why + QStringLiteral(": ") + printableRequest(request));
    if (OnProtocolError)
        OnProtocolError(m_errors.last());
    return QByteArrayLiteral("NAK");
}

QByteArray InstrumentSimulator::answer(const QByteArray &request)
{
    const QByteArray cmd = request.left(3);
    const QByteArray args = request.mid(3);
    auto needArgs = [&](int n) { return args.size() == n; };

    // Only "ENQ" wakes the instrument; other requests are refused and recorded until then.
    if (standby && cmd != "ENQ")
        return refuse(QStringLiteral("request while in standby"), request);

    // These take no arguments, so their branches below need not look at any.
    if (cmd == "ENQ" || cmd == "WHO" || cmd == "RSC" || cmd == "VFL" || cmd == "FLV" || cmd == "STB" ||
        cmd == "RTC" || cmd == "GGR" || cmd == "CKE" || cmd == "CLE" || cmd == "CKD" || cmd == "CLD" ||
        cmd == "PFM") {
        if (!needArgs(0))
            return refuse(QStringLiteral("unexpected arguments"), request);
    }

    if (cmd == "ENQ") {
        standby = false;
        return ack();
    }
    if (cmd == "WHO")
        return ack(QByteArray::number(m_config.typeCode));
    if (cmd == "RSC") {
        QByteArray d(4, '\0');
        putU32(d, 0, m_config.secondsSincePowerOn);
        return ack(d);
    }
    if (cmd == "VFL")
        return ack(m_config.firmware.toLatin1());
    if (cmd == "FLV") {
        // The tolerance lets 7.6 itself through.
        if (QLocale::c().toDouble(m_config.firmware) < 7.6 - 1e-9)
            return refuse(QStringLiteral("FLV asked of firmware before 7.6"), request);
        return ack(QByteArray(1, m_config.variant));
    }
    if (cmd == "STB") {
        // Takes effect before the reply is delivered; receive() recognises the goodbye by its
        // text.
        standby = true;
        return ack("BYE");
    }
    if (cmd == "RAE") {
        if (!needArgs(1))
            return refuse(QStringLiteral("RAE needs one area byte"), request);
        switch (byteAt(args, 0)) {
        case 1:
            return ack(unitEE);
        case 2:
            return ack(sensorEE);
        case 7: {
            QByteArray d(4, '\0');
            putU32(d, 0, timeInAlarm);
            return ack(d);
        }
        case 8:
            return ack(alarmParms);
        default:
            return refuse(QStringLiteral("RAE of an unknown area"), request);
        }
    }
    if (cmd == "WAE") {
        if (args.isEmpty())
            return refuse(QStringLiteral("WAE without area"), request);
        const int area = byteAt(args, 0);
        const QByteArray payload = args.mid(1);
        // The size must match exactly, and the block is replaced as a whole. Writing area 1
        // changes only the stored settings: "WHO" and "VFL" go on answering from the
        // configuration.
        auto store = [&](QByteArray &target, int size) {
            if (payload.size() != size)
                return refuse(QStringLiteral("WAE area %1 with %2 bytes").arg(area).arg(payload.size()), request);
            target = payload;
            return ack();
        };
        if (area == 1)
            return store(unitEE, 64);
        if (area == 2)
            return store(sensorEE, 64);
        if (area == 8)
            return store(alarmParms, 8);
        if (area >= 3 && area <= 6) {
            if (!isNewGeneration())
                return refuse(QStringLiteral("loader chunk sent to a classic instrument"), request);
            // Area 3 may come at any time; a later one needs an entry for the area before it, so 5
            // is refused while 4 has none.
            if (area != 3 && !loaderChunks.count(area - 1))
                return refuse(QStringLiteral("loader chunk out of order"), request);
            return store(loaderChunks[area], 128);
        }
        return refuse(QStringLiteral("WAE of an unknown area"), request);
    }
    if (cmd == "RTC") {
        const QDateTime now = clock();
        // Seconds, minutes, hours, day, month, weekday (Monday is 1) and year since 2000. "STC"
        // sends the same order.
        return ack(QByteArray() + char(now.time().second()) + char(now.time().minute()) + char(now.time().hour()) +
                   char(now.date().day()) + char(now.date().month()) + char(now.date().dayOfWeek()) +
                   char(now.date().year() - 2000));
    }
    if (cmd == "STC") {
        if (!needArgs(7))
            return refuse(QStringLiteral("STC needs seven clock bytes"), request);
        // The weekday in byte 5 is ignored, since it follows from the date.
        const QDate d(2000 + byteAt(args, 6), byteAt(args, 4), byteAt(args, 3));
        const QTime t(byteAt(args, 2), byteAt(args, 1), byteAt(args, 0));
        if (!d.isValid() || !t.isValid())
            return refuse(QStringLiteral("STC with an invalid date"), request);
        setClock(QDateTime(d, t));
        return ack();
    }
    if (cmd == "GGR") {
        const int reading = nextGasReading();
        // High byte first: a reading of 300 goes out as "R" 01 2C. Each request takes one step of
        // the script or ramp.
        return ack(QByteArray("R") + char((reading >> 8) & 0xFF) + char(reading & 0xFF));
    }
    if (cmd == "RAC") {
        if (!needArgs(1))
            return refuse(QStringLiteral("RAC needs one source byte"), request);
        const int source = byteAt(args, 0);
        static const std::map<int, char> tags{{1, 'S'}, {2, 'B'}, {4, 'T'}};
        const auto tag = tags.find(source);
        const auto value = countsBySource.find(source);
        // A source needs both a tag letter and a value in countsBySource, so a test can remove one
        // by leaving out its value.
        if (tag == tags.end() || value == countsBySource.end())
            return refuse(QStringLiteral("RAC of an unknown source"), request);
        return ack(QByteArray(1, tag->second) + char((value->second >> 8) & 0xFF) + char(value->second & 0xFF));
    }
    // The count is a single byte and stops at 255, even when more events are held.
    if (cmd == "CKE")
        return ack(QByteArray(1, char(std::min<size_t>(events.size(), 255))));
    if (cmd == "DED") {
        if (!needArgs(2))
            return refuse(QStringLiteral("DED needs index and count"), request);
        const int index = byteAt(args, 0);
        const int asked = byteAt(args, 1);
        if (index == 0 || asked == 0)
            return refuse(QStringLiteral("DED index and count start at 1"), request);
        // Past the end is an "ACK" with text, not a refusal, so it adds no protocol error.
        if (index > int(events.size()))
            return ack("DataNotFound");
        // Never more than is left: with 10 events, index 8 and 5 asked, 3 are sent. The reply
        // names the count it really holds.
        const int n = std::min(asked, int(events.size()) - index + 1);
        QByteArray d;
        d += char(index);
        d += char(n);
        for (int i = 0; i < n; ++i)
            d += events[size_t(index - 1 + i)];
        return ack(d);
    }
    if (cmd == "CLE") {
        events.clear();
        return ack();
    }
    if (cmd == "CKD") {
        const char count = char(std::min<size_t>(sessions.size(), 255));
        // The count byte follows the text here as well.
        if (!m_config.datalogger)
            return ack(QByteArray("Not a Datalogger") + count);
        return ack(QByteArray(1, count));
    }
    if (cmd == "RSS") {
        if (!needArgs(1))
            return refuse(QStringLiteral("RSS needs a session number"), request);
        const int n = byteAt(args, 0);
        // Session numbers start at 1 and follow the order in the list; the number inside the
        // header is not consulted.
        if (n < 1 || n > int(sessions.size()))
            return ack("Invalid Session Number");
        return ack(sessions[size_t(n - 1)].header);
    }
    if (cmd == "DSD") {
        if (!needArgs(4))
            return refuse(QStringLiteral("DSD needs session, record and count"), request);
        const int session = byteAt(args, 0);
        // The request has the record number high byte first, unlike the reply: record 300 is asked
        // as 01 2C and echoed as 2C 01.
        const int start = (byteAt(args, 1) << 8) | byteAt(args, 2);
        const int asked = byteAt(args, 3);
        if (session < 1 || session > int(sessions.size()))
            return ack("Invalid Session Number");
        const auto &records = sessions[size_t(session - 1)].records;
        if (start < 1 || asked == 0 || start > int(records.size()))
            return ack("DataNotFound");
        // Limited to the records left: of 300, starting at 298 with 10 asked, 3 are sent.
        const int n = std::min(asked, int(records.size()) - start + 1);
        QByteArray d;
        d += char(start & 0xFF); // the echo comes low byte first
        d += char((start >> 8) & 0xFF);
        d += char(n);
        for (int i = 0; i < n; ++i)
            d += records[size_t(start - 1 + i)];
        return ack(d);
    }
    if (cmd == "CLD") {
        sessions.clear();
        return ack();
    }
    if (cmd == "WEP") {
        if (args.size() != 2 + pageDataSize())
            return refuse(QStringLiteral("WEP with %1 data bytes").arg(args.size() - 2), request);
        const int page = (byteAt(args, 0) << 8) | byteAt(args, 1);
        // Pages count from 0, so the last is one below the 391 or 521 that "PFM" expects.
        const int lastPage = isNewGeneration() ? 390 : 520;
        if (page > lastPage)
            return refuse(QStringLiteral("WEP page %1 beyond the image").arg(page), request);
        const QByteArray data = args.mid(2);
        // The sum covers the page without its last two bytes, which hold its low 16 bits, high
        // byte first. A page with 126 data bytes of FF adds up to 32130 and must end in 7D 82.
        int sum = 0;
        for (int i = 0; i < data.size() - 2; ++i)
            sum += byteAt(data, i);
        if (((byteAt(data, data.size() - 2) << 8) | byteAt(data, data.size() - 1)) != (sum & 0xFFFF))
            return refuse(QStringLiteral("WEP page %1 with a wrong sum").arg(page), request);
        // Kept with its checksum, which receivedImage() strips. A page sent again replaces the
        // earlier one and does not count twice.
        flashPages[page] = data;
        return ack(QByteArray() + char((page >> 8) & 0xFF) + char(page & 0xFF));
    }
    if (cmd == "PFM") {
        const int pages = isNewGeneration() ? 391 : 521;
        // "WEP" lets through only page numbers within the image and each is held once, so the
        // right count means that no page is missing.
        if (int(flashPages.size()) != pages)
            return refuse(QStringLiteral("PFM with %1 of %2 pages").arg(flashPages.size()).arg(pages), request);
        // The four chunks are areas 3 to 6 of "WAE".
        if (isNewGeneration() && loaderChunks.size() != 4)
            return refuse(QStringLiteral("PFM without the loader"), request);
        flashProgrammed = true;
        // Runs while the old firmware text still tells the layout of the received pages; from here
        // on the instrument reports the new version.
        adoptFlashedImage();
        standby = true;
        // The same goodbye as for "STB", so receive() calls OnGoodbye and the carrier ends the
        // connection.
        return ack("BYE");
    }
    return refuse(QStringLiteral("unknown request"), request);
}
