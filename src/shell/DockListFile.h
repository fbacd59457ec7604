#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

// One record of an exported dock list: the eight grid cells S0 (row number) to S7 (alias) as text;
// S1 is "TRUE" or "FALSE" for the Active box.
struct TDockRecord {
    std::array<QString, 8> S;
    bool operator==(const TDockRecord &other) const { return S == other.S; }
};
using TDockRecordSet = QList<TDockRecord>;

// The export file: UTF-8 text, a signature line, then one line per record with the eight fields
// each in double quotes (a quote inside doubled), in grid order.
// Reads a whole file that must not be larger than MaxSize; false with a reason (TooLarge when it is).
bool ReadWholeFile(const QString &FileName, qint64 MaxSize, const QString &TooLarge, QByteArray &Bytes, QString &Error);

namespace DockListFile {
constexpr const char *FileName = "DockData.atdg";
constexpr const char *Signature = "VantrelixDockData 1";
// A dock list is small; anything bigger is not one of ours and is not read into memory.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

QByteArray Encode(const TDockRecordSet &Records);
// False, with a reason in Error, when Bytes are not a dock list in this format.
bool Decode(const QByteArray &Bytes, TDockRecordSet &Records, QString &Error);

// Replaces FileName whole (a failed write leaves the old file as it was).
bool Save(const QString &FileName, const TDockRecordSet &Records, QString &Error);
// Reads the whole file, then decodes it; Records is only set on success.
bool Load(const QString &FileName, TDockRecordSet &Records, QString &Error);
} // namespace DockListFile
