/*
 * Builds the comma-separated text of a downloaded instrument's memory and puts it on disk. The
 * line builders turn unit settings, events, session headers and records into one string each, with
 * times between hash signs in the given locale's form. FileText joins the collected lines into
 * bytes, FileName forms the path, and WriteFile replaces the target. Nothing is kept between
 * calls, so the caller gathers the lines and passes them on.
 */
#include "DataViewerFile.h"

#include "DateTimeText.h"
#include "DisplayRoutines.h"
#include "SolvaneImage.h"

#include <QSaveFile>

namespace DataViewerFile {

namespace {

QString hashed(const QDateTime &Value, const QLocale &Format)
{
    return QLatin1Char('#') + DateTimeToStr(Value, Format) + QLatin1Char('#');
}

// Both halves come out as 0 to 255 even for a negative word: -2 is 0xFFFE, so 255 here and 254
// from lowByte.
int highByte(std::int16_t Word) { return (std::uint16_t(Word) >> 8) & 0xFF; }
int lowByte(std::int16_t Word) { return std::uint16_t(Word) & 0xFF; }

const QString EventClosing = QLatin1Char('"') + QStringLiteral("Downloaded By") + QLatin1Char(' ')
    + QStringLiteral("Solvane Vantrelix") + QString(49, QLatin1Char(' ')) + QLatin1Char('"');

} // namespace

QString ModelWord(bool EventOnly, bool O2Sensor)
{
    if (O2Sensor)
        return EventOnly ? QStringLiteral("Vornmark") : QStringLiteral("Vornane");
    return EventOnly ? QStringLiteral("Solmark") : QStringLiteral("Solvane");
}

QString InstrumentLine(bool EventOnly, bool O2Sensor, const QByteArray &UnitEE, const QDateTime &FullCalDate,
                       const QLocale &Format)
{
    using namespace SolvaneEE;
    const std::int16_t options = s16(UnitEE, Unit::Options);
    // The order is the file's column order. EventOnly sets both the leading 10 or 9 and the model
    // word, so the two agree.
    const QStringList fields{
        QString::number(EventOnly ? 10 : 9),
        ModelWord(EventOnly, O2Sensor),
        QString::number(s16(UnitEE, Unit::FirmwareNumber)),
        QString::number(highByte(options)),
        QString::number(lowByte(options)),
        QString::number(s16(UnitEE, Unit::DataloggerInterval)),
        QString::number(s16(UnitEE, Unit::SecurityBeepInterval)),
        QString::number(u8(UnitEE, Unit::Status)),
        QString::number(u32(UnitEE, Unit::SerialNumber)),
        QString::number(s16(UnitEE, Unit::SensorCode)),
        hashed(FullCalDate, Format),
    };
    return fields.join(QLatin1Char(','));
}

QString EventLine(const TSolvaneEvent &Event, const QDateTime &Start, const QLocale &Format)
{
    // Duration counts seconds: an event of 90 that starts at 10:00:00 ends at 10:01:30.
    const QDateTime end = Start.addSecs(Event.Duration);
    return hashed(Start, Format) + QLatin1Char(',') + hashed(end, Format) + QLatin1Char(',')
        + QString::number(Event.Duration) + QLatin1Char(',') + QString::number(Event.MaxReading) + QLatin1Char(',')
        + QString::number(Event.AvgReading) + QLatin1Char(',') + EventClosing;
}

QString SessionLine(const TSessionHeader &Header, const TSessionTimes &Times, const QString &DockSerialText,
                    const QLocale &Format)
{
    QStringList f;
    f << QString::number(Header.Word0) << QString::number(Header.Word2) << QString::number(Header.RecordCount)
      << hashed(Times.Start, Format) << hashed(Times.End, Format) << QString::number(Header.SerialNumber)
      << QString::number(Header.SampleInterval) << QString::number(highByte(Header.UnitSettings))
      << QString::number(lowByte(Header.UnitSettings));
    // Listed in column order. The braced list needs one common type, so a field of another type
    // cannot join it without a cast.
    for (std::int16_t v : {Header.MinReading, Header.MaxReading, Header.AvgReading, Header.Twa, Header.Stel,
                           Header.MinTemperature, Header.MaxTemperature, Header.DangerLevel, Header.WarningLevel,
                           Header.TwaLevel, Header.StelLevel})
        f << QString::number(v);
    f << hashed(Times.LastZero, Format) << hashed(Times.LastSpan, Format)
      << QLatin1Char('"') + QString::fromLatin1(Header.FirmwareText.left(4)) + QLatin1Char('"')
      << QString::number(highByte(Header.AlarmFlags)) << QString::number(lowByte(Header.AlarmFlags))
      << QString::number(Header.Word58) << QString::number(Header.SensorCode) << QString::number(Header.Word62)
      << QLatin1Char('"') + QStringLiteral("Downloaded By") + QLatin1Char(' ') + QStringLiteral("SV VTx Dock ")
             + DockSerialText + QString(46, QLatin1Char(' ')) + QLatin1Char('"');
    return f.join(QLatin1Char(','));
}

QString RecordLine(int Session, const TDataloggerRecord &Record)
{
    // Each arg call fills the lowest marker still left, so the order of the calls decides the
    // columns.
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(Session)
        .arg(Record.AlarmStatus)
        .arg(Record.MaxReading)
        .arg(Record.MinReading)
        .arg(Record.AvgReading);
}

QByteArray FileText(const QStringList &HeaderLines, const QStringList &SessionLines, const QStringList &DatalogLines,
                    const QStringList &EventLines)
{
    QByteArray text;
    // Ends each line with CR LF, the last one included, and narrows it to Latin-1, where a
    // character outside that set is lost.
    const auto add = [&text](const QString &line) {
        text += line.toLatin1();
        text += "\r\n";
    };
    for (const QString &line : HeaderLines)
        add(line);
    // Sessions added as 1, 2, 3 come out as 3, 2, 1, and all record lines follow, also last first.
    // A caller that reversed its lists beforehand would undo this.
    for (auto it = SessionLines.crbegin(); it != SessionLines.crend(); ++it)
        add(*it);
    for (auto it = DatalogLines.crbegin(); it != DatalogLines.crend(); ++it)
        add(*it);
    for (const QString &line : EventLines)
        add(line);
    return text;
}

QString FileName(const QString &Folder, const QString &ModelText, std::uint32_t SerialNumber, const QDateTime &When,
                 bool DataloggerFile)
{
    QString folder = Folder;
    // A folder written the Windows way ends in a backslash; here the separator is "/".
    if (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    // An empty folder stays empty and gives a name relative to the working directory; a separator
    // added to it would point to the root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QDate d = When.date();
    const QTime t = When.time();
    // Pads to two digits, so 9:05 reads 09-05 and names with the same prefix sort by time.
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return folder + ModelText + QStringLiteral("-#") + FormatSerialNumber(SerialNumber) + QLatin1Char('_')
        + QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day())
        + QLatin1Char('_') + two(t.hour()) + QLatin1Char('-') + two(t.minute())
        + (DataloggerFile ? QStringLiteral(".sva") : QStringLiteral(".svm"));
}

bool WriteFile(const QString &FileName, const QByteArray &Text, QString &Error)
{
    QSaveFile file(FileName);
    // QSaveFile writes to a temporary file and only commit puts it in the target's place, so a
    // failed open or a short write leaves the old file alone.
    if (!file.open(QIODevice::WriteOnly) || file.write(Text) != Text.size() || !file.commit()) {
        // Read before cancelWriting, so the text is that of the failure itself; on success Error
        // keeps its former value.
        Error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace DataViewerFile
