#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// An INI file read whole into memory. Sections and keys keep the file's order; section and key
// names compare without regard to case; the first of two equal keys wins; lines starting with
// ";" are comments; names and values are trimmed.
class TMemIniFile {
public:
    explicit TMemIniFile(const QString &FileName);

    const QString &FileName() const { return m_fileName; }
    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Ident) const;
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    // Decimal integers (an optional sign); anything else gives Default.
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    // The section names in file order.
    QStringList ReadSections() const;
    // The key names of Section in file order.
    QStringList ReadSection(const QString &Section) const;
    // The "name=value" lines of Section in file order.
    QStringList ReadSectionValues(const QString &Section) const;

private:
    struct Entry {
        QString name;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    const Section *find(const QString &name) const;

    QString m_fileName;
    std::vector<Section> m_sections;
};

// The gas set-up file reader of a dock page.
class TMyINISetupFile : public QObject {
public:
    // OnCreate, when given, is raised at the end of construction.
    explicit TMyINISetupFile(QObject *owner = nullptr, std::function<void(QObject *)> OnCreate = {});

    std::function<void(QObject *)> OnCreate;
    // None until the first Open.
    TMemIniFile *IniFile() const { return m_iniFile.get(); }

    // Loads FileName afresh (a missing file reads as empty); true when the file exists.
    bool Open(const QString &FileName);

private:
    std::unique_ptr<TMemIniFile> m_iniFile;
};
