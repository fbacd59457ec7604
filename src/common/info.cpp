/*
 * Supplies version details from constants compiled into the program rather than from the file on
 * disk. ReadVersionInfo fills the texts only when ExeName is the running program itself, building
 * one dotted version and cutting its four parts back out with GetVersionPart.
 */
#include "info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

void ReadProgramVersion(uint16_t &Major, uint16_t &Minor, uint16_t &Release, uint16_t &Build)
{
    Major = VX_VERSION_MAJOR;
    Minor = VX_VERSION_MINOR;
    Release = VX_VERSION_RELEASE;
    Build = VX_VERSION_BUILD;
}

QString TEPInfoExe::GetVersionPart(const QString &Version, int Part)
{
    const QStringList parts = Version.split(QLatin1Char('.'));
    if (Part < 1)
        Part = 1;
    // split gives at least one part, so the index is never negative: for "1.2.3" and Part 4,
    // min(4, 3) - 1 = 2 gives "3".
    return parts.value(std::min<qsizetype>(Part, parts.size()) - 1);
}

void TEPInfoExe::ReadVersionInfo()
{
    if (ExeName.isEmpty())
        return;
    const QFileInfo file(ExeName);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // Canonical paths resolve symbolic links and relative parts, so a link to the running program
    // matches too. On any mismatch the earlier texts stay.
    if (!file.exists() || file.canonicalFilePath() != self.canonicalFilePath())
        return;

    const QString version = QStringLiteral("%1.%2.%3.%4")
                                .arg(VX_VERSION_MAJOR)
                                .arg(VX_VERSION_MINOR)
                                .arg(VX_VERSION_RELEASE)
                                .arg(VX_VERSION_BUILD);
    m_companyName = QStringLiteral("Velmarquis");
    m_fileDescription = self.completeBaseName();
    m_fileVersion = version;
    m_internalName = self.completeBaseName();
    m_legalCopyright = QString();
    m_legalTradeMarks = QString();
    m_originalFilename = self.fileName();
    m_productName = QStringLiteral("Solvane Vantrelix");
    m_productVersion = version;
    m_comments = QString();
    m_majorVersion = GetVersionPart(m_fileVersion, 1);
    m_minorVersion = GetVersionPart(m_fileVersion, 2);
    m_release = GetVersionPart(m_fileVersion, 3);
    m_build = GetVersionPart(m_fileVersion, 4);
}
