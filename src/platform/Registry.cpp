/*
 * Keeps registry-like keys and values in a text file that is handled as a list of lines. A
 * TRegistry object holds only the path and the mode of the open key; each read loads the file
 * again and searches it for the key's section. Changes go through changeFile, which locks, loads,
 * lets a callback edit the lines and saves them if the callback reports a change. A key must be
 * opened before its values can be reached, and opened with OpenKey before they can be changed.
 */
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

// The file as lines; comments, blank and unreadable lines are kept as they are when rewriting.
QStringList loadLines(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Bytes that are not valid UTF-8 are read as Latin-1 instead, where each byte is a character;
    // the next save writes them as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // The final newline leaves an empty piece after the split: "a\n" gives "a" and "". Dropping it
    // keeps the file from growing by a blank line with each save.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool saveLines(const QString &fileName, const QStringList &lines)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    const bool created = !QFileInfo::exists(fileName);
    // The data goes to a temporary file that replaces the real one only in commit(), so an early
    // return leaves the old file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Settings may hold enciphered passwords and server names: a new file is the user's alone (a
    // file that exists keeps the mode its owner gave it).
    if (created && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QByteArray out;
    for (const QString &l : lines) {
        out += l.toUtf8();
        out += '\n';
    }
    if (f.write(out) != out.size())
        return false;
    return f.commit();
}

bool headerName(const QString &line, QString *name)
{
    // Spaces around the brackets and inside them are ignored, so " [ A ] " names section "A". The
    // name is set only on success.
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Splits a value line; false for lines that are not "name=text".
bool valueLine(const QString &line, QString *name, QString *text)
{
    if (isComment(line))
        return false;
    // The first "=" splits the line: "Path = a=b" gives the name "Path" and the text " a=b", with
    // its leading space kept.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *name = line.left(eq).trimmed();
    *text = line.mid(eq + 1);
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the value line Name in any section called section, or -1; *sectionEnd gets the line
// after the first such section's last line (-1 when there is no such section).
qsizetype findValue(const QStringList &lines, const QString &section, const QString &valueName,
                    qsizetype *sectionEnd = nullptr)
{
    if (sectionEnd)
        *sectionEnd = -1;
    bool inSection = false;
    bool firstDone = false;
    // Sections may repeat, so the search goes on after the first one ends, while the end reported
    // stays that of the first. The end is meant for a result of -1; a value found in the first
    // section returns before it is set.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString n, t;
        if (headerName(lines[i], &n)) {
            if (inSection && !firstDone) {
                firstDone = true;
                if (sectionEnd)
                    *sectionEnd = i;
            }
            inSection = sameName(n, section);
            continue;
        }
        if (inSection && valueLine(lines[i], &n, &t) && sameName(n, valueName))
            return i;
    }
    if (inSection && !firstDone && sectionEnd)
        *sectionEnd = lines.size();
    return -1;
}

bool sectionExists(const QStringList &lines, const QString &section, bool orBelow)
{
    // With orBelow, "[R\A\B]" also makes "R\A" exist. The backslash in the prefix keeps "R\AB"
    // from counting as a key below "R\A".
    const QString prefix = section + QLatin1Char('\\');
    for (const QString &l : lines) {
        QString n;
        if (!headerName(l, &n))
            continue;
        if (sameName(n, section) || (orBelow && n.startsWith(prefix, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

bool storableName(const QString &name)
{
    // Names are trimmed when read back, so one with outer spaces would not be found again, and a
    // "=" inside would move the split. An empty name passes and is stored as "=text".
    if (name != name.trimmed() || name.contains(QLatin1Char('=')) || name.contains(QLatin1Char('\n'))
        || name.contains(QLatin1Char('\r')) || name.contains(QChar(0)))
        return false;
    // A name that starts like this could turn its line into a header or a comment: "[a" with the
    // text "b]" would read as a section.
    return !(name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';'))
             || name.startsWith(QLatin1Char('#')));
}

bool storableText(const QString &text)
{
    // A line break would cut the value into two lines, and a carriage return at the end would be
    // stripped on loading.
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0));
}

// Changes the file under a lock so that two writers (threads or programs) do not lose each other's values.
template <typename Change>
bool changeFile(Change change)
{
    const QString fileName = TRegistry::FileName();
    // The lock file lies beside the settings file, so the folder must exist before the lock is
    // tried.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QLockFile lock(fileName + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return false;
    // Loading after the lock is taken makes the edit start from what the last writer saved. The
    // lock is held until the function returns, past the save.
    QStringList lines = loadLines(fileName);
    bool changed = false;
    // A callback that returns false makes the whole change fail with nothing written; one that
    // leaves changed false succeeds without a save.
    if (!change(lines, changed))
        return false;
    return !changed || saveLines(fileName, lines);
}

} // namespace

QString TRegistry::FileName()
{
    const QString env = qEnvironmentVariable("VANTRELIX_REGISTRY");
    if (!env.isEmpty())
        return env;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/velmarquis/registry.ini");
}

QString TRegistry::RootName(TRegistryRoot root)
{
    return root == HKEY_CURRENT_USER ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString TRegistry::sectionName(const QString &key) const
{
    // Outer backslashes are dropped, so "\Software\X\" under HKEY_LOCAL_MACHINE becomes
    // "HKEY_LOCAL_MACHINE\Software\X", and an empty key means the root itself. RootKey is read at
    // each call, so changing it while a key is open points that key at the other root.
    QString k = key;
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k.isEmpty() ? RootName(RootKey) : RootName(RootKey) + QLatin1Char('\\') + k;
}

bool TRegistry::KeyExists(const QString &Key) const
{
    return sectionExists(loadLines(FileName()), sectionName(Key), true);
}

bool TRegistry::OpenKey(const QString &Key, bool CanCreate)
{
    // The old key is closed first, so a failed open leaves no key open rather than the previous
    // one.
    CloseKey();
    const QString section = sectionName(Key);
    if (section.contains(QLatin1Char(']')) || !storableText(section))
        return false;
    if (!KeyExists(Key)) {
        if (!CanCreate)
            return false;
        const bool made = changeFile([&](QStringList &lines, bool &changed) {
            // Looked up again under the lock, because another writer may have made the key since
            // KeyExists read the file.
            if (!sectionExists(lines, section, true)) {
                if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                    lines.append(QString());
                lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
                changed = true;
            }
            return true;
        });
        if (!made)
            return false;
    }
    m_path = Key;
    m_open = true;
    m_writable = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &Key)
{
    CloseKey();
    if (!KeyExists(Key))
        return false;
    m_path = Key;
    m_open = true;
    m_writable = false;
    return true;
}

void TRegistry::CloseKey()
{
    m_open = false;
    m_writable = false;
    m_path.clear();
}

bool TRegistry::ValueExists(const QString &Name) const
{
    return m_open && findValue(loadLines(FileName()), sectionName(m_path), Name) >= 0;
}

QString TRegistry::ReadString(const QString &Name) const
{
    if (!m_open)
        return QString();
    const QStringList lines = loadLines(FileName());
    const qsizetype i = findValue(lines, sectionName(m_path), Name);
    QString n, t;
    // findValue returns only lines that valueLine accepts, so the second call is there to fetch
    // the text.
    if (i < 0 || !valueLine(lines[i], &n, &t))
        return QString();
    return t;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    if (!m_open)
        return names;
    const QString section = sectionName(m_path);
    bool inSection = false;
    for (const QString &l : loadLines(FileName())) {
        QString n, t;
        if (headerName(l, &n)) {
            inSection = sameName(n, section);
            continue;
        }
        if (inSection && valueLine(l, &n, &t)) {
            bool seen = false;
            // Names that differ only in case are one value, listed in the spelling that comes
            // first, which is also the line findValue picks.
            for (const QString &s : names)
                seen = seen || sameName(s, n);
            if (!seen)
                names.append(n);
        }
    }
    return names;
}

bool TRegistry::WriteString(const QString &Name, const QString &Value)
{
    if (!m_open || !m_writable || !storableName(Name) || !storableText(Value))
        return false;
    const QString section = sectionName(m_path);
    return changeFile([&](QStringList &lines, bool &changed) {
        qsizetype end = -1;
        const qsizetype i = findValue(lines, section, Name, &end);
        if (i >= 0) {
            QString n, t;
            // Cannot fail here, since findValue matched this line; it fetches the stored name.
            valueLine(lines[i], &n, &t);
            lines[i] = n + QLatin1Char('=') + Value;    // keeps the stored spelling of the name
        } else {
            if (end < 0) {    // the key was removed by someone else since it was opened
                if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                    lines.append(QString());
                lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
                end = lines.size();
            }
            // After the section's last value, before the blank lines that separate it from the next.
            while (end > 0 && lines[end - 1].trimmed().isEmpty())
                --end;
            // For the lines "[A]", "x=1", "", "[B]" a missing y gives end 3, the loop steps back
            // to 2, and the new line lands right below "x=1". The loop stops at the header at the
            // latest, as that is not blank.
            lines.insert(end, Name + QLatin1Char('=') + Value);
        }
        changed = true;
        return true;
    });
}

bool TRegistry::DeleteValue(const QString &Name)
{
    if (!m_open || !m_writable)
        return false;
    const QString section = sectionName(m_path);
    return changeFile([&](QStringList &lines, bool &changed) {
        const qsizetype i = findValue(lines, section, Name);
        // Deleting a missing value reports false and leaves the file unwritten.
        if (i < 0)
            return false;
        lines.removeAt(i);
        changed = true;
        return true;
    });
}
