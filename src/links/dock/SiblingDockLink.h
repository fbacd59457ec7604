#pragma once

#include "DockLink.h"
#include "ReversedBlock.h"

#include <algorithm>

// What the Tessaron dock's and the VX6 dock's links share beyond the dock-link core: the reply
// stores by reply kind, with the configuration block and the test record kept reversed
// (TReversedBlock), the display-line properties and the user-data debug events.
class TSiblingDockLink : public TDockLink {
public:
    // The configuration block's setting word and the bit of weight 2^(31 - Index) in it.
    static constexpr int SettingsWordOffset = 4;

    TSiblingDockLink(const TDockProfile &profile, std::vector<TReversedBlock::Range> keptRanges, QObject *owner);

    QDateTime DateTime() const { return m_dateTime; }
    QString FlashFileName() const { return m_flashFileName; }
    void SetFlashFileName(const QString &name) { m_flashFileName = name; }
    // Reading asks "RLC0" or "RLC1"; writing sends display line 0 or 1.
    QString LCDLine0Text() { return LCDLineText(0); }
    void SetLCDLine0Text(const QString &text) { SetLCDLineText(0, text); }
    QString LCDLine1Text() { return LCDLineText(1); }
    void SetLCDLine1Text(const QString &text) { SetLCDLineText(1, text); }
    // Reverses Count bytes in place.
    void ReverseData(void *Buffer, int Count);

    // The configuration block of the last "REE" and the test record of the last "GTR", held as the
    // dock kind's memory layout (TReversedBlock); all zero in a new link.
    TReversedBlock Configuration;
    TReversedBlock TestRecord;
    QByteArray DockConfiguration() const { return Configuration.Memory(); }
    bool GetDockSetting(int Index) const;
    void SetDockSetting(int Index, bool Value);

    TUserData OnDebugRcvUserData;
    TUserData OnDebugSndUserData;

protected:
    void StoreReply(int kind, const QByteArray &payload) override;
    void UserDataPieceRead(const QByteArray &piece) override;
    void UserDataSending(const QByteArray &data) override;
    // The dock's debug text of event '8' (a length byte, then the text) to OnDebugMessage.
    void RaiseDebugText(const QByteArray &args);
    // Bit Index of a number field of the record.
    bool RecordBit(int wireOffset, int size, int Index) const;
    // The reading bytes of event '9', reversed into the reading record.
    template <std::size_t N>
    std::array<quint8, N> ReversedReading(const QByteArray &args)
    {
        std::array<quint8, N> reading{};
        std::copy_n(args.constData(), std::min<qsizetype>(args.size(), qsizetype(N)),
                    reinterpret_cast<char *>(reading.data()));
        ReverseData(reading.data(), int(N));
        return reading;
    }

    // Events '3', '7', '8', '9' and 'B', alike on both sibling docks apart from each dock's own
    // types; false for any other code, which the dock handles itself.
    template <class Dock>
    bool HandleSiblingEvent(Dock &dock, char code, const QByteArray &args)
    {
        const auto byteAt = [&args](int i) { return i < args.size() ? quint8(args[i]) : quint8(0); };
        switch (code) {
        case '3':
            dock.SetTestResult(decltype(dock.TestResult())(byteAt(0)));
            if (dock.OnTestCompleted)
                dock.OnTestCompleted(&dock, dock.TestResult());
            return true;
        case '7':
            dock.SetDockState(decltype(dock.DockState())(byteAt(0)));
            if (dock.OnStateChange)
                dock.OnStateChange(&dock, dock.DockState());
            return true;
        case '8':
            RaiseDebugText(args);
            return true;
        case '9':
            if (dock.OnGotGasReading)
                dock.OnGotGasReading(&dock, ReversedReading<std::tuple_size_v<typename Dock::TGasReading>>(args));
            return true;
        case 'B':
            if (dock.OnSpanCalibration)
                dock.OnSpanCalibration(&dock, TSpanCalDueTo(byteAt(0)), typename Dock::TSensorFlags{byteAt(1)});
            return true;
        default:
            return false;
        }
    }

private:
    QString LCDLineText(int Line);
    void SetLCDLineText(int Line, const QString &text);

    QDateTime m_dateTime;
    QString m_flashFileName;
};

// Argument bytes of the sibling docks' events other than '9', 'A' and 'E' (which differ between
// them): those of the single-gas dock, with event 'B' carrying the cause and the sensor set; -1
// while incomplete.
int SiblingEventArgLength(char code, const char *args, qsizetype available);
