#pragma once

#include <QString>
#include <array>

// The four numbers of a dotted server address ("192.168.1.20"); false unless the text is exactly
// four integers from 0 to 255 separated by dots.
bool ParseSmtpAddress(const QString &Text, std::array<int, 4> &Octets);
