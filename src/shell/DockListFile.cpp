/*
 * Turns dock records into quoted, comma-separated text and back, and moves that text to and from
 * disk. Encode() and Decode() work on bytes in memory; Save() and Load() add the file access
 * around them. Decode() is strict: it wants the exact signature and eight quoted fields per
 * record, and fails as a whole at the first departure, leaving the caller's Records alone.
 * ReadWholeFile() stands outside the namespace and also serves the legacy dock reader.
 */
#include "DockListFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

bool ReadWholeFile(const QString &FileName, qint64 MaxSize, const QString &TooLarge, QByteArray &Bytes, QString &Error)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("It could not be opened: %1.").arg(file.errorString());
        return false;
    }
    // Tested before readAll(), so that an oversized file does not take up memory.
    if (file.size() > MaxSize) {
        Error = TooLarge;
        return false;
    }
    Bytes = file.readAll();
    // readAll() returns what it got even when reading fails midway, so the error state is what
    // tells a short result from a whole one.
    if (file.error() != QFileDevice::NoError) {
        Error = QStringLiteral("It could not be read: %1.").arg(file.errorString());
        return false;
    }
    return true;
}

namespace DockListFile {

namespace {
QString Quoted(const QString &Field)
{
    QString out = Field;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}
} // namespace

QByteArray Encode(const TDockRecordSet &Records)
{
    QString text = QLatin1String(Signature) + QStringLiteral("\r\n");
    for (const TDockRecord &record : Records) {
        QStringList fields;
        for (const QString &field : record.S)
            fields << Quoted(field);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

bool Decode(const QByteArray &Bytes, TDockRecordSet &Records, QString &Error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Storing the result in a QString runs the conversion; hasError() has nothing to report before
    // that.
    const QString text = decoder.decode(Bytes);
    const QString notOurs = QStringLiteral("It is not a dock list exported by this program");
    if (decoder.hasError()) {
        Error = notOurs + QStringLiteral(" (it is not UTF-8 text).");
        return false;
    }
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    QString signature = firstBreak < 0 ? text : text.left(firstBreak);
    // Both line endings are accepted, so a file saved again with bare line feeds still loads.
    if (signature.endsWith(QLatin1Char('\r')))
        signature.chop(1);
    if (signature != QLatin1String(Signature)) {
        Error = notOurs + QLatin1Char('.');
        return false;
    }
    TDockRecordSet records;
    qsizetype pos = firstBreak < 0 ? text.size() : firstBreak + 1;
    int line = 2;
    while (pos < text.size()) {
        if (text.mid(pos).trimmed().isEmpty())
            break; // blank lines at the end
        TDockRecord record;
        int field = 0;
        // One record: quoted fields separated by commas, ended by a line break or the end.
        while (true) {
            // Also reached after a comma, so a trailing comma or an unquoted field is malformed.
            if (pos >= text.size() || text[pos] != QLatin1Char('"')) {
                Error = notOurs + QStringLiteral(" (line %1 is malformed).").arg(line);
                return false;
            }
            ++pos;
            QString value;
            while (true) {
                if (pos >= text.size()) {
                    Error = notOurs + QStringLiteral(" (line %1 ends inside a field).").arg(line);
                    return false;
                }
                const QChar c = text[pos++];
                if (c == QLatin1Char('"')) {
                    // A doubled quote stands for one quote and the field goes on; a single one
                    // ends it. The text "a""b" gives a"b.
                    if (pos < text.size() && text[pos] == QLatin1Char('"')) {
                        value += c;
                        ++pos;
                        continue;
                    }
                    break;
                }
                if (c == QLatin1Char('\n'))
                    ++line;
                value += c;
            }
            // Guards the write below: S has eight places, 0 to 7.
            if (field >= 8) {
                Error = notOurs + QStringLiteral(" (line %1 has more than eight fields).").arg(line);
                return false;
            }
            record.S[field++] = value;
            if (pos < text.size() && text[pos] == QLatin1Char(',')) {
                ++pos;
                continue;
            }
            if (pos < text.size() && text[pos] == QLatin1Char('\r'))
                ++pos;
            if (pos < text.size() && text[pos] != QLatin1Char('\n')) {
                Error = notOurs + QStringLiteral(" (line %1 is malformed).").arg(line);
                return false;
            }
            // After a last line without a break this goes one past the end, which the outer loop's
            // condition takes as finished.
            ++pos;
            break;
        }
        if (field != 8) {
            Error = notOurs + QStringLiteral(" (line %1 has %2 fields, not eight).").arg(line).arg(field);
            return false;
        }
        records << record;
        ++line;
    }
    Records = records;
    return true;
}

bool Save(const QString &FileName, const TDockRecordSet &Records, QString &Error)
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        Error = file.errorString();
        return false;
    }
    // The result needs no test here: commit() fails after a failed write, and the old file then
    // stays.
    file.write(Encode(Records));
    if (!file.commit()) {
        Error = file.errorString();
        return false;
    }
    return true;
}

bool Load(const QString &FileName, TDockRecordSet &Records, QString &Error)
{
    QByteArray bytes;
    if (!ReadWholeFile(FileName, MaxFileSize, QStringLiteral("It is too large to be a dock list."), bytes, Error))
        return false;
    return Decode(bytes, Records, Error);
}

} // namespace DockListFile
