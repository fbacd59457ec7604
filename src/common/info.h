#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

// The running program's file version (major.minor.release.build), compiled in from the project version.
void ReadProgramVersion(uint16_t &Major, uint16_t &Minor, uint16_t &Release, uint16_t &Build);

// Reads the version strings of a program file. Only the programs of this tree carry version
// information, compiled in; any other file (or none) leaves the texts as they are.
class TEPInfoExe : public QObject {
public:
    explicit TEPInfoExe(QObject *owner = nullptr) : QObject(owner) {}

    QString LangId = QStringLiteral("0409");    // kept for callers; not used in the lookup
    QString ExeName;

    void ReadVersionInfo();

    const QString &CompanyName() const { return m_companyName; }
    const QString &FileDescription() const { return m_fileDescription; }
    const QString &FileVersion() const { return m_fileVersion; }
    const QString &InternalName() const { return m_internalName; }
    const QString &LegalCopyright() const { return m_legalCopyright; }
    const QString &LegalTradeMarks() const { return m_legalTradeMarks; }
    const QString &OriginalFilename() const { return m_originalFilename; }
    const QString &ProductName() const { return m_productName; }
    const QString &ProductVersion() const { return m_productVersion; }
    const QString &Comments() const { return m_comments; }
    const QString &MajorVersion() const { return m_majorVersion; }
    const QString &MinorVersion() const { return m_minorVersion; }
    const QString &Release() const { return m_release; }
    const QString &Build() const { return m_build; }

    // Part (from 1) of a dotted version text; past the last part, the last part again.
    static QString GetVersionPart(const QString &Version, int Part);

private:
    QString m_companyName, m_fileDescription, m_fileVersion, m_internalName, m_legalCopyright,
        m_legalTradeMarks, m_originalFilename, m_productName, m_productVersion, m_comments;
    QString m_majorVersion, m_minorVersion, m_release, m_build;
};
