/*
 * Stores replies and forwards user data and debug text for the sibling docks. StoreReply files a
 * payload by its reply kind; the block and record go through AssignWire, and GetDockSetting and
 * RecordBit later pick bits out of them. SetDockSetting edits only the held block.
 */
#include "SiblingDockLink.h"

#include "Dialogs.h"
#include "VXDockCommon.h"

TSiblingDockLink::TSiblingDockLink(const TDockProfile &profile, std::vector<TReversedBlock::Range> keptRanges,
                                   QObject *owner)
    : TDockLink(profile, owner), Configuration(profile.ConfigLengths[0], std::move(keptRanges)),
      TestRecord(profile.RecordLength)
{
}

int SiblingEventArgLength(char code, const char *args, qsizetype available)
{
    switch (code) {
    case 'B':
        return available >= 2 ? 2 : -1; // the cause and the sensor set
    default:
        return TDockControlParser::EventArgLength(code, args, available);
    }
}

void TSiblingDockLink::StoreReply(int kind, const QByteArray &payload)
{
    switch (kind) {
    case 1: AdcCounts = AdcWordsOf(payload); break;
    case 2: AdcPeaks = AdcWordsOf(payload); break;
    case 3:
        // A payload that does not decode leaves the previous date and time in place and is
        // reported.
        if (const auto value = DockClockFromBytes(payload))
            m_dateTime = *value;
        else
            Dialogs::error(QStringLiteral("Error encoding date time!"));
        break;
    case 4: Configuration.AssignWire(payload); break;
    case 5: TestRecord.AssignWire(payload); break;
    case 7: SetFlashDateText(QString::fromLatin1(payload)); break;
    default: break;
    }
}

void TSiblingDockLink::UserDataPieceRead(const QByteArray &piece)
{
    if (OnDebugRcvUserData)
        OnDebugRcvUserData(this, piece);
}

void TSiblingDockLink::UserDataSending(const QByteArray &data)
{
    if (OnDebugSndUserData)
        OnDebugSndUserData(this, data);
}

void TSiblingDockLink::RaiseDebugText(const QByteArray &args)
{
    // The leading length byte is dropped, so args of 02 4F 4B give "OK".
    if (OnDebugMessage && !args.isEmpty())
        OnDebugMessage(this, QString::fromLatin1(args.mid(1)));
}

QString TSiblingDockLink::LCDLineText(int Line)
{
    Trace(QStringLiteral("FLCDLine%1").arg(Line));
    QString text;
    ReadLCDText(Line, text);
    return text;
}

void TSiblingDockLink::SetLCDLineText(int Line, const QString &text)
{
    Trace(QStringLiteral("SetLCD%1").arg(Line));
    SetLCDText(Line, text);
}

void TSiblingDockLink::ReverseData(void *Buffer, int Count)
{
    // ReversedReading comes through here, so each gas reading passed to a handler also calls Trace
    // once.
    Trace(QStringLiteral("ReverseData"));
    ReverseBytes(Buffer, Count);
}

bool TSiblingDockLink::GetDockSetting(int Index) const
{
    return (Configuration.Number(SettingsWordOffset, 4) >> (31 - Index)) & 1u;
}

void TSiblingDockLink::SetDockSetting(int Index, bool Value)
{
    // Index 0 is the top bit, so index 5 gives 1 << 26 and index 31 gives 1; Index must lie in 0
    // to 31 for the shift to be defined.
    const quint32 bit = 1u << (31 - Index);
    const quint32 word = Configuration.Number(SettingsWordOffset, 4);
    Configuration.SetNumber(SettingsWordOffset, 4, Value ? word | bit : word & ~bit);
}

bool TSiblingDockLink::RecordBit(int wireOffset, int size, int Index) const
{
    // Number returns 0 for a field that runs past the record's end, so the bit then reads false.
    return (TestRecord.Number(wireOffset, size) >> Index) & 1u;
}
