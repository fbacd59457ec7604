#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// What a row of the network dock list may hold, the same for a row typed into the edit dialog and
// one read from a dock file: the dialog's key filters and lists come from here, and an imported
// row is judged by the same rules.
namespace NetworkDockRowRules {
QStringList DockTypes(); // "Digi", "Wiznet"
QStringList DockModes(); // "Live", "Listening"
// A dock serial is a 32-bit number: at most ten digits.
constexpr int MaxSerialDigits = 10;

bool IsAddressCharacter(QChar Key); // a digit or "."
bool IsSerialCharacter(QChar Key);  // a digit

// The address as the edit dialog's Save leaves it: four numbers of 0 to 255 joined by ".".
QString NormalizedAddress(const QString &Text);

// Each gives an empty text when the value is allowed, else the reason as a sentence.
QString AddressProblem(const QString &Ip);
QString DockTypeProblem(const QString &DockType);
QString DockModeProblem(const QString &DockMode);
QString SerialProblem(const QString &Serial);
// The first problem of the four, or an empty text.
QString RowProblem(const QString &Ip, const QString &DockType, const QString &DockMode, const QString &Serial);
} // namespace NetworkDockRowRules
