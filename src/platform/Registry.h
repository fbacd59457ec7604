#pragma once

#include <QString>
#include <QStringList>

// Registry roots the programs use; the root is the first component of a stored section name.
enum TRegistryRoot { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// TRegistry-like access to text values under key paths, kept in one INI file (VANTRELIX_REGISTRY,
// default $XDG_CONFIG_HOME/velmarquis/registry.ini). One section per key path written with
// backslashes ("[HKEY_LOCAL_MACHINE\Software\Velmarquis\Vantrelix]"), one "name=text" line per value.
// Key paths and value names match without regard to case; the file is read afresh on every open,
// so other programs' changes are seen, and written whole and atomically on every change.
class TRegistry {
public:
    explicit TRegistry(TRegistryRoot root = HKEY_LOCAL_MACHINE) : RootKey(root) {}

    TRegistryRoot RootKey;

    // Opens Key for reading and writing; CanCreate makes it when missing. False when it cannot open.
    bool OpenKey(const QString &Key, bool CanCreate);
    // Opens an existing Key for reading only.
    bool OpenKeyReadOnly(const QString &Key);
    void CloseKey();
    bool KeyExists(const QString &Key) const;
    QString CurrentPath() const { return m_path; }

    // Values of the open key. A missing value reads as empty; ValueExists tells them apart.
    bool ValueExists(const QString &Name) const;
    QString ReadString(const QString &Name) const;
    // False when no key is open for writing, the text cannot be stored on one line, or the file
    // cannot be written.
    bool WriteString(const QString &Name, const QString &Value);
    bool DeleteValue(const QString &Name);
    QStringList GetValueNames() const;

    // The file in use: VANTRELIX_REGISTRY, else $XDG_CONFIG_HOME (or ~/.config) + /velmarquis/registry.ini.
    static QString FileName();
    static QString RootName(TRegistryRoot root);

private:
    QString sectionName(const QString &key) const;

    QString m_path;      // key path without root, as opened
    bool m_open = false;
    bool m_writable = false;
};
