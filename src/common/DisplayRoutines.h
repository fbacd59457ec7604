#pragma once

#include "GasCodes.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <span>
#include <stdexcept>

class QLineEdit;
class TLedIndicator;

// Texts of gas values, alarm levels, times and serial numbers as the dock page shows them. Each
// routine that takes an edit sets its text (and the font it names) and hands back the same text;
// the edit may be null when only the text is wanted. Numbers use the locale's decimal separator.
void ShowGasValue(QLineEdit *Edit, int Value, std::uint8_t Code, QString &Text, bool WithUnit);
void ShowAlarmLevel(QLineEdit *Edit, int Value, std::uint8_t Code, QString &Text, bool WithUnit);
QString AlarmLevelText(int Value, std::uint8_t Code);
void ShowMinSec(QLineEdit *Edit, int Seconds, QString &Text);
void ShowMinSecOrBlackBox(QLineEdit *Edit, int Seconds, bool IsDatalogger, QString &Text);
void ShowDays(QLineEdit *Edit, int Days, QString &Text);
void ShowAlarmTone(QLineEdit *Edit, int Tone, QString &Text);

QString FormatFirmwareVersion(int Version, const QString &Suffix, bool NewGeneration);
QString FormatFiveDigits(int Number);
QString FormatSerialNumber(std::uint32_t Number);

// Status lights of the page and its summary frame.
void SetLedFault(TLedIndicator *Led, const QString &Hint);
void SetLedOk(TLedIndicator *Led);
void SetLedColorOff(TLedIndicator *Led, const QColor &Colour, const QString &Hint);
void SetLedColorBlinking(TLedIndicator *Led, const QColor &Colour);

// Copies Text into Buffer with a NUL behind it, cut to fit; an empty buffer is left alone.
void StrToCharBuffer(std::span<char> Buffer, const QString &Text);
// The characters up to the first NUL, reading no further than LastIndex nor beyond Bytes.
QString ByteArrayToStr(std::span<const std::uint8_t> Bytes, int LastIndex);

// A product too large for a signed 32-bit integer, refused instead of wrapped.
class EIntOverflow : public std::overflow_error {
public:
    explicit EIntOverflow(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// Listening interval in milliseconds: Units 1 minutes, 2 hours, 3 days, else 600,000.
// Throws EIntOverflow when the result does not fit.
int IntervalToMilliseconds(int Count, int Units);

// Colours that the display and light routines set.
namespace DisplayColour {
inline const QColor Green{0, 128, 0};
inline const QColor Black{0, 0, 0};
inline const QColor Blue{0, 0, 255};
inline const QColor Red{255, 0, 0};
inline const QColor Lime{0, 255, 0};
} // namespace DisplayColour
