#pragma once

#include "SolvaneMemoryLayout.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

// The data-viewer flat files (".svm" events, ".sva" datalogger sessions): their lines, their
// file names and the write. No widget and no page: the dock page hands in what it downloaded.

namespace DataViewerFile {

// "Solvane", "Solmark", "Vornane" or "Vornmark".
QString ModelWord(bool EventOnly, bool O2Sensor);

// The instrument line of an event file, from the unit settings image; FullCalDate is the
// converted time word at its offset 46.
QString InstrumentLine(bool EventOnly, bool O2Sensor, const QByteArray &UnitEE, const QDateTime &FullCalDate,
                       const QLocale &Format);

// One event: Start is its converted time word; the end is Start plus its duration.
QString EventLine(const TSolvaneEvent &Event, const QDateTime &Start, const QLocale &Format);

// The times a session line shows, converted from the instrument's time words.
struct TSessionTimes {
    QDateTime Start, End;          // of the session header
    QDateTime LastZero, LastSpan;  // of the sensor settings image
};
QString SessionLine(const TSessionHeader &Header, const TSessionTimes &Times, const QString &DockSerialText,
                    const QLocale &Format);

// One datalogger record of session Session.
QString RecordLine(int Session, const TDataloggerRecord &Record);

// The file's bytes: header lines in order, session and record lines in reverse order, event
// lines in order; each line ends CR LF; ANSI (Latin-1) characters.
QByteArray FileText(const QStringList &HeaderLines, const QStringList &SessionLines, const QStringList &DatalogLines,
                    const QStringList &EventLines);

// Folder + model text + "-#" + serial + "_" + date "_" + hour-minute + extension. The folder gets a
// separator when it has none at its end.
QString FileName(const QString &Folder, const QString &ModelText, std::uint32_t SerialNumber, const QDateTime &When,
                 bool DataloggerFile);

// Replaces the file whole; false with Error when it cannot be written (the old file stays then).
bool WriteFile(const QString &FileName, const QByteArray &Text, QString &Error);

} // namespace DataViewerFile
