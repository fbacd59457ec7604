/*
 * Wraps single dock commands in methods that report success as a bool or return the value read.
 * ExchangeCommand is used where a reply payload is needed and ExecuteCommand where only success
 * matters. The ADC words, the busy flag and the last LCD line read also stay in members, and the
 * battery voltage is computed from the stored ADC words.
 */
#include "DockLink.h"

// The commands that every dock kind answers alike.

namespace {
enum ReplyKinds { kNone = 0, kAdcCounts = 1, kBusy = 6, kLcdLine = 8 };
} // namespace

std::array<quint16, 4> AdcWordsOf(const QByteArray &payload)
{
    std::array<quint16, 4> w{};
    const auto *p = reinterpret_cast<const quint8 *>(payload.constData());
    // Stops before an incomplete pair: 5 bytes fill two words and leave the other two at 0.
    for (int i = 0; i < 4 && 2 * i + 1 < payload.size(); ++i)
        w[std::size_t(i)] = GetBigEndian16(p + 2 * i);
    return w;
}

bool TDockLink::GetAdcCounts()
{
    Trace(QStringLiteral("GetAdcCounts"));
    QByteArray payload;
    // On failure AdcCounts keeps its earlier words.
    if (!ExchangeCommand("ADC", ReplyLengthOfKind(kAdcCounts), &payload, kAdcCounts) || payload.size() < 8)
        return false;
    AdcCounts = AdcWordsOf(payload);
    return true;
}

bool TDockLink::DisconnectInstrument()
{
    Trace(QStringLiteral("DisconnectInstrument"));
    return ExecuteCommand("DSC", kNone);
}

bool TDockLink::ExchangeBusy(const QByteArray &command, bool &Busy)
{
    QByteArray payload;
    // An empty payload counts as failure, so payload[0] is read only when it exists.
    const bool ok = ExchangeCommand(command, ReplyLengthOfKind(kBusy), &payload, kBusy) && !payload.isEmpty();
    // A dock that did not answer counts as busy.
    m_busyFlag = ok ? payload[0] == 'B' : true;
    Busy = m_busyFlag;
    return ok;
}

bool TDockLink::SetLCDText(int Line, const QString &Text)
{
    Trace(QStringLiteral("SetLCDText"));
    const char digit = Line == 0 ? '0' : Line == 1 ? '1' : Line == 2 ? '2' : '3';
    // Exactly 16 characters: cut or padded with blanks.
    QByteArray text = Text.toLatin1().left(16);
    text.append(16 - text.size(), ' ');
    return ExecuteCommand(QByteArray("LCD") + digit + text, kNone);
}

bool TDockLink::ReadLCDText(int Line, QString &Text)
{
    Trace(QStringLiteral("ReadLCDText"));
    Text.clear();
    if (!IsEnabled())
        return false;
    QByteArray payload;
    // A Line other than 0 reads the second line.
    if (!ExchangeCommand(Line == 0 ? "RLC0" : "RLC1", ReplyLengthOfKind(kLcdLine), &payload, kLcdLine))
        return false;
    m_lcdLine = QString::fromLatin1(payload.left(16));
    Text = m_lcdLine;
    return true;
}

QString TDockLink::GetLCDLines()
{
    QString line0, line1;
    // An unreadable line comes back empty, so the separator is still present.
    ReadLCDText(0, line0);
    ReadLCDText(1, line1);
    return line0 + QStringLiteral("\r\n") + line1;
}

int TDockLink::LithiumBatVoltage()
{
    GetAdcCounts();
    return BatteryHundredthsFromCount(AdcCounts[1]);
}
