/*
 * Splits the text at its dots and writes Octets only after all four parts have passed, so a
 * refused text leaves the caller's array unchanged.
 */
#include "SmtpAddress.h"

#include <QStringList>

bool ParseSmtpAddress(const QString &Text, std::array<int, 4> &Octets)
{
    const QStringList parts = Text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::array<int, 4> result{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
        result[size_t(i)] = value;
    }
    Octets = result;
    return true;
}
