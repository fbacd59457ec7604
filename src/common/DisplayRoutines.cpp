/*
 * Formats instrument values as text and sets the look of edits and status lights. The Show
 * routines pass their text through setText, which fills the caller's string and, if there is an
 * edit, the edit too. A value of zero for an alarm level, a time or a number of days means
 * switched off and goes through showDisabled, which writes a green "Disabled". The remaining
 * routines format numbers, copy text to and from byte buffers and compute intervals.
 */
#include "DisplayRoutines.h"

#include "Global.h"
#include "LedIndicator.h"

#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <limits>

namespace {

// printf-style fixed-point text with the user's decimal separator and no digit grouping.
QString fixed(double value, int decimals)
{
    // asprintf writes a point whatever the locale, so the point is the only character that has to
    // be replaced.
    QString text = QString::asprintf("%2.*f", decimals, value);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

void setFontColour(QLineEdit *edit, const QColor &colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, colour);
    edit->setPalette(palette);
}

void setText(QLineEdit *edit, QString &out, const QString &text)
{
    out = text;
    if (edit)
        edit->setText(text);
}

void showDisabled(QLineEdit *edit, QString &out)
{
    setText(edit, out, QStringLiteral("Disabled"));
    if (edit)
        setFontColour(edit, DisplayColour::Green);
}

// ClO2 and PH3 levels get two decimals, other gases one. With a divisor of 100, a value of 25
// would read 0.25 for these two. ShowGasValue, in contrast, uses one decimal for every gas.
QString alarmLevel(int value, std::uint8_t code, bool withUnit)
{
    const int decimals = (code == gcClO2 || code == gcPH3) ? 2 : 1;
    QString text = fixed(double(value) / GasScaleDivisor(code), decimals);
    if (withUnit)
        text += code == gcO2 ? QStringLiteral(" %") : QStringLiteral(" ppm");
    return text;
}

} // namespace

void ShowGasValue(QLineEdit *Edit, int Value, std::uint8_t Code, QString &Text, bool WithUnit)
{
    QString text = fixed(double(Value) / GasScaleDivisor(Code), 1);
    if (WithUnit)
        text += Code == gcO2 ? QStringLiteral(" %") : QStringLiteral(" ppm");
    setText(Edit, Text, text);
}

void ShowAlarmLevel(QLineEdit *Edit, int Value, std::uint8_t Code, QString &Text, bool WithUnit)
{
    if (Value == 0) {
        showDisabled(Edit, Text);
        return;
    }
    setText(Edit, Text, alarmLevel(Value, Code, WithUnit));
    // Black is set again because the same edit may still be green from an earlier "Disabled".
    if (Edit)
        setFontColour(Edit, DisplayColour::Black);
}

QString AlarmLevelText(int Value, std::uint8_t Code)
{
    return Value == 0 ? QStringLiteral("Disabled") : alarmLevel(Value, Code, true);
}

// A non-zero time leaves the edit's colour alone, so a caller that needs black sets it beforehand,
// as ShowMinSecOrBlackBox does.
void ShowMinSec(QLineEdit *Edit, int Seconds, QString &Text)
{
    if (Seconds == 0) {
        showDisabled(Edit, Text);
        return;
    }
    setText(Edit, Text, SecondsToMinSec(Seconds));
}

void ShowMinSecOrBlackBox(QLineEdit *Edit, int Seconds, bool IsDatalogger, QString &Text)
{
    // Clears the bold and blue that an earlier "BlackBox" may have left. This must come before
    // ShowMinSec, which may turn the text green.
    if (Edit) {
        QFont font = Edit->font();
        font.setBold(false);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        Edit->setFont(font);
        setFontColour(Edit, DisplayColour::Black);
    }
    ShowMinSec(Edit, Seconds, Text);
    // Replaces the time just shown, in both the edit and Text, so without a datalogger the value
    // of Seconds does not matter.
    if (!IsDatalogger) {
        setText(Edit, Text, QStringLiteral("BlackBox"));
        if (Edit) {
            QFont font = Edit->font();
            font.setBold(true);
            Edit->setFont(font);
            setFontColour(Edit, DisplayColour::Blue);
        }
    }
}

void ShowDays(QLineEdit *Edit, int Days, QString &Text)
{
    if (Days == 0) {
        showDisabled(Edit, Text);
        return;
    }
    setText(Edit, Text, QString::asprintf("%2d day(s)", Days));
}

void ShowAlarmTone(QLineEdit *Edit, int Tone, QString &Text)
{
    setText(Edit, Text, Tone != 0 ? QStringLiteral("Trill") : QStringLiteral("Two Tone"));
}

// The new generation counts in hundredths, the old one in tenths: 921 gives 9.21 and 92 gives 9.2,
// with Suffix straight behind.
QString FormatFirmwareVersion(int Version, const QString &Suffix, bool NewGeneration)
{
    const QString number = NewGeneration ? fixed(Version / 100.0, 2) : fixed(Version / 10.0, 1);
    return number + Suffix;
}

QString FormatFiveDigits(int Number) { return QString::asprintf("%5.5d", Number); }

QString FormatSerialNumber(std::uint32_t Number)
{
    // Numbers up to 99999 are padded to five digits, so 123 gives 00123. Zero and larger numbers
    // are padded to nine, so 123456 gives 000123456.
    if (Number >= 1 && Number <= 99999)
        return QString::asprintf("%5.5u", Number);
    return QString::asprintf("%9.9u", Number);
}

void SetLedFault(TLedIndicator *Led, const QString &Hint)
{
    Led->setHint(Hint);
    Led->setOnColor(DisplayColour::Red);
    Led->setOn(true);
    Led->setBlink(true);
}

// The hint is not touched, so a text set by SetLedFault stays until another call replaces it.
void SetLedOk(TLedIndicator *Led)
{
    Led->setOnColor(DisplayColour::Lime);
    Led->setOn(true);
    Led->setBlink(false);
}

void SetLedColorOff(TLedIndicator *Led, const QColor &Colour, const QString &Hint)
{
    Led->setHint(Hint);
    Led->setOnColor(Colour);
    Led->setOn(false);
    Led->setBlink(false);
}

void SetLedColorBlinking(TLedIndicator *Led, const QColor &Colour)
{
    Led->setOnColor(Colour);
    Led->setOn(true);
    Led->setBlink(true);
}

void StrToCharBuffer(std::span<char> Buffer, const QString &Text)
{
    // Without this test, size() - 1 would wrap round to a huge count.
    if (Buffer.empty())
        return;
    const std::size_t count = std::min<std::size_t>(std::size_t(Text.size()), Buffer.size() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t c = Text.at(qsizetype(i)).unicode();
        // Characters beyond Latin-1 become a question mark, so each character takes exactly one
        // byte.
        Buffer[i] = c < 256 ? char(c) : '?';
    }
    Buffer[count] = '\0';
}

QString ByteArrayToStr(std::span<const std::uint8_t> Bytes, int LastIndex)
{
    QString text;
    // Tested before the cast, which would turn a negative index into a huge one. LastIndex is
    // inclusive, hence the + 1 below.
    if (LastIndex < 0)
        return text;
    const std::size_t end = std::min<std::size_t>(Bytes.size(), std::size_t(LastIndex) + 1);
    for (std::size_t i = 0; i < end && Bytes[i] != 0; ++i)
        text += QChar(Bytes[i]);
    return text;
}

EIntOverflow::EIntOverflow(const QString &message) : std::overflow_error(message.toStdString()) {}

int IntervalToMilliseconds(int Count, int Units)
{
    qint64 unitMs = 0;
    switch (Units) {
    case 1: unitMs = 60000; break;
    case 2: unitMs = 3600000; break;
    case 3: unitMs = 86400000; break;
    default: return 600000;
    }
    // Multiplied in 64 bits so that the range test sees the true product: 24 days give
    // 2,073,600,000 and fit, 25 days give 2,160,000,000 and throw.
    const qint64 product = qint64(Count) * unitMs;
    if (product > std::numeric_limits<int>::max() || product < std::numeric_limits<int>::min())
        throw EIntOverflow(QStringLiteral("Integer overflow: %1 x %2 ms does not fit an interval").arg(Count).arg(unitMs));
    return int(product);
}
