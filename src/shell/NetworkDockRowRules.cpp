/*
 * Judges and tidies the four values of a network dock row: address, type, mode and serial. The
 * functions keep no state, and each problem function returns an empty text for an allowed value.
 * RowProblem combines them, and the address check accepts exactly what NormalizedAddress would
 * leave unchanged.
 */
#include "NetworkDockRowRules.h"

#include <algorithm>

namespace NetworkDockRowRules {

namespace {
QString Quoted(const QString &Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }
bool IsAsciiDigit(QChar Key) { return Key >= QLatin1Char('0') && Key <= QLatin1Char('9'); }
} // namespace

QStringList DockTypes() { return {QStringLiteral("Digi"), QStringLiteral("Wiznet")}; }

QStringList DockModes() { return {QStringLiteral("Live"), QStringLiteral("Listening")}; }

bool IsAddressCharacter(QChar Key) { return IsAsciiDigit(Key) || Key == QLatin1Char('.'); }

bool IsSerialCharacter(QChar Key) { return IsAsciiDigit(Key); }

QString NormalizedAddress(const QString &Text)
{
    QString rest = Text;
    // The first three parts end at a "."; without one the part is empty and the text stays.
    auto takePart = [&rest] {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0)
            return QString();
        const QString part = rest.left(dot);
        rest.remove(0, dot + 1);
        return part;
    };
    QStringList parts;
    for (int i = 0; i < 3; ++i)
        parts << takePart();
    parts << rest;
    QStringList numbers;
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed().isEmpty() ? QStringLiteral("0") : part.trimmed();
        bool ok = false;
        int value = trimmed.toInt(&ok);
        if (!ok)
            value = 0;
        numbers << QString::number(std::min(value, 255));
    }
    return numbers.join(QLatin1Char('.'));
}

QString AddressProblem(const QString &Ip)
{
    if (!std::all_of(Ip.begin(), Ip.end(), IsAddressCharacter))
        return QStringLiteral("the IP address %1 holds characters other than digits and dots.").arg(Quoted(Ip));
    if (NormalizedAddress(Ip) != Ip)
        return QStringLiteral("the IP address %1 is not four numbers of 0 to 255 joined by dots.").arg(Quoted(Ip));
    return {};
}

QString DockTypeProblem(const QString &DockType)
{
    // The comparison is case-sensitive, so "digi" is refused.
    if (!DockTypes().contains(DockType))
        return QStringLiteral("the dock type %1 is neither %2.").arg(Quoted(DockType), DockTypes().join(QStringLiteral(" nor ")));
    return {};
}

QString DockModeProblem(const QString &DockMode)
{
    if (!DockModes().contains(DockMode))
        return QStringLiteral("the dock mode %1 is neither %2.").arg(Quoted(DockMode), DockModes().join(QStringLiteral(" nor ")));
    return {};
}

// An empty serial is allowed: all_of is true for an empty range and the length is 0.
QString SerialProblem(const QString &Serial)
{
    if (!std::all_of(Serial.begin(), Serial.end(), IsSerialCharacter))
        return QStringLiteral("the dock serial %1 holds characters other than digits.").arg(Quoted(Serial));
    if (Serial.size() > MaxSerialDigits)
        return QStringLiteral("the dock serial %1 has more than %2 digits.").arg(Quoted(Serial)).arg(MaxSerialDigits);
    return {};
}

QString RowProblem(const QString &Ip, const QString &DockType, const QString &DockMode, const QString &Serial)
{
    // All four checks run while the list is built; its order decides which problem is reported
    // when there are several.
    for (const QString &problem : {AddressProblem(Ip), DockTypeProblem(DockType), DockModeProblem(DockMode), SerialProblem(Serial)})
        if (!problem.isEmpty())
            return problem;
    return {};
}

} // namespace NetworkDockRowRules
