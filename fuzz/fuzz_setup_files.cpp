// The text files the programs read: the gas set-up INI file and the registry file. None may be read
// outside the file, and what is read back is what the file holds for that name.
#include "FuzzFile.h"
#include "MyINIFile.h"
#include "Registry.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A real folder: writing the registry replaces the file and takes a lock file beside it.
    static QTemporaryDir folder;
    qputenv("VANTRELIX_REGISTRY", folder.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile file("VantrelixGasSetup.ini");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!file.ok() || !file.write(bytes))
        return 0;
    TMemIniFile ini(file.path());
    const QStringList sections = ini.ReadSections();
    for (const QString &section : sections.mid(0, 8)) {
        FuzzCheck(ini.SectionExists(section));
        const QStringList names = ini.ReadSection(section);
        ini.ReadSectionValues(section);
        for (const QString &name : names.mid(0, 8)) {
            FuzzCheck(ini.ValueExists(section, name));
            ini.ReadString(section, name, QString());
            ini.ReadInteger(section, name, -1);
        }
    }
    ini.ReadInteger(QStringLiteral("SupportedGases"), QStringLiteral("CO"), 0);

    // The same bytes as the registry file: a store whose values are read back and one written.
    QFile out(TRegistry::FileName());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    out.write(bytes);
    out.close();
    TRegistry reg;
    const QString key = QStringLiteral("Software\\Velmarquis\\Vantrelix");
    if (reg.OpenKeyReadOnly(key)) {
        const QStringList names = reg.GetValueNames();
        for (const QString &name : names.mid(0, 8))
            FuzzCheck(reg.ValueExists(name));
        reg.ReadString(QStringLiteral("DockTimeout"));
        reg.CloseKey();
    }
    // A write rewrites the whole file through a lock and a replacement file: now and then only.
    if (!bytes.isEmpty() && (data[0] & 0x0F) == 0 && reg.OpenKey(key, true)) {
        if (reg.WriteString(QStringLiteral("FuzzValue"), QStringLiteral("a=b;c")))
            FuzzCheck(reg.ReadString(QStringLiteral("FuzzValue")) == QStringLiteral("a=b;c"));
        reg.CloseKey();
    }
    return 0;
}
