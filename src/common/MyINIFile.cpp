/*
 * Parses an INI file once, in the TMemIniFile constructor, into a vector of sections that each
 * hold their entries in file order. After that the lookups only scan this memory, so later changes
 * to the file go unnoticed until another object is built. Lookups go through find() to a section
 * and then compare entry names with sameName. TMyINISetupFile owns one such object and replaces it
 * on each Open.
 */
#include "MyINIFile.h"

#include <QFile>
#include <QStringDecoder>

namespace {
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

TMemIniFile::TMemIniFile(const QString &FileName) : m_fileName(FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Bytes that are not valid UTF-8 are read again as Latin-1, which accepts any byte, so an
    // older 8-bit file still loads.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // trimmed() does not remove a byte order mark. Left in place, it would hide the "[" of a
    // header on the first line, and the keys below it would be dropped.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Points into m_sections, whose elements may move on push_back; it is therefore set again
    // right after each push.
    Section *current = nullptr;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // "[ Main ]" gives the name "Main". A line with "[" but no closing "]" falls through and
        // is tried as a value line.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            for (Section &s : m_sections)
                if (sameName(s.name, name))
                    current = &s;    // a repeated section continues the first
            if (!current) {
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current)
            continue;    // lines before the first section belong to no section
        // The first "=" divides the line, so "a=b=c" is the name "a" with the value "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)    // a line without a name is not a value
            current->entries.push_back({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
}

const TMemIniFile::Section *TMemIniFile::find(const QString &name) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

bool TMemIniFile::SectionExists(const QString &Section) const
{
    return find(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    if (const auto *s = find(Section))
        for (const Entry &e : s->entries)
            if (sameName(e.name, Ident))
                return true;
    return false;
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    if (const auto *s = find(Section))
        for (const Entry &e : s->entries)
            if (sameName(e.name, Ident))
                return e.value;
    return Default;
}

int TMemIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    // A missing key gives a null text, which toInt refuses just like "12.5", "0x10" or a number
    // too large for int, so these cases all end in Default.
    const QString text = ReadString(Section, Ident, QString());
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : Default;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names.append(s.name);
    return names;
}

QStringList TMemIniFile::ReadSection(const QString &Section) const
{
    QStringList names;
    // A key that stands twice in the section is listed twice here, although ReadString only
    // reaches the first.
    if (const auto *s = find(Section))
        for (const Entry &e : s->entries)
            names.append(e.name);
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString &Section) const
{
    QStringList lines;
    if (const auto *s = find(Section))
        for (const Entry &e : s->entries)
            lines.append(e.name + QLatin1Char('=') + e.value);
    return lines;
}

TMyINISetupFile::TMyINISetupFile(QObject *owner, std::function<void(QObject *)> onCreate)
    : QObject(owner), OnCreate(std::move(onCreate))
{
    // Runs when the members are set up but before any Open, so IniFile() is still null inside the
    // handler.
    if (OnCreate)
        OnCreate(this);
}

bool TMyINISetupFile::Open(const QString &FileName)
{
    // The old object is freed here; a pointer obtained earlier from IniFile() must not be used
    // after this call.
    m_iniFile.reset();
    m_iniFile = std::make_unique<TMemIniFile>(FileName);
    return QFile::exists(FileName);
}
