// The program's options in the registry: loaded once at start-up, saved by the options dialog and
// at shut-down.
#include "Main.h"

#include "Dialogs.h"
#include "FlashCatalogue.h"
#include "VXDock.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Moves the program's options between registry text values and the record in GlobalVars->Options.
// Loading first resets the record to defaults, then overlays each stored value that passes its
// check, so a missing or malformed entry falls back to a usable one. The stages depend on their
// order: the software type decides whether the QC values are read and which window title is shown.
// Loading sets RegistryLoaded near its end, and saving does nothing until that flag is set.
QString ReadValue(const QString &Key, const QString &Name) { return TfrmMain::RegistryValue(Key, Name); }

// A decimal text read without raising: absent, empty or not an integer keeps Value.
bool ReadInteger(const QString &Key, const QString &Name, int &Value)
{
    // Surrounding spaces are accepted, so " 12 " reads as 12, but "12.5" fails and so does
    // "3000000000", which does not fit an int. The result tells a caller whether Value came from
    // the registry or was kept.
    bool ok = false;
    const int read = ReadValue(Key, Name).trimmed().toInt(&ok);
    if (ok)
        Value = read;
    return ok;
}

// A "True"/"False" text: absent or blank after trimming gives Blank.
QString ReadFlag(const QString &Key, const QString &Name, const QString &Blank)
{
    // The blank test trims but the returned text does not, so spaces stored around a flag are
    // still there when it is compared with "True".
    const QString text = ReadValue(Key, Name);
    return text.trimmed().isEmpty() ? Blank : text;
}

// Lets a file name be appended directly: "D:/Data" becomes "D:/Data/", and a folder that already
// ends in a slash is unchanged.
QString WithSlash(const QString &Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

} // namespace

// GlobalVars must exist, and ProgramFolder, SoundsFolder and DatabaseVersion must be set before
// this runs. It throws EVantrelixError if the data folder cannot be created.
void TfrmMain::LoadRegistryDefaults()
{
    TGlobalOptions &o = GlobalVars->Options;
    const QString program = RegistryKeys::Program();
    const QString qc = RegistryKeys::QC();

    // 1. Defaults; the values that window creation read stay.
    {
        // The whole record is replaced below, so any further option that is filled before this
        // call must be copied here as well or it is lost.
        TGlobalOptions defaults;
        defaults.FormatSettings = o.FormatSettings;
        defaults.QSProLocation = o.QSProLocation;
        defaults.EmailEnabled = o.EmailEnabled;
        defaults.SmtpAddress = o.SmtpAddress;
        defaults.EmailRecipient = o.EmailRecipient;
        defaults.EmailAddedText = o.EmailAddedText;
        o = defaults;
        // A single space is not an empty string, so isEmpty() is false for an unfilled name.
        o.FlashFileNames.fill(QStringLiteral(" "));
        o.SerialNumberUpdateMode = false;
        o.LatestFlashFound = false;
        o.DockFlashWarningPending = true;
        o.TemplateId = 0;
        o.TemplateName = QStringLiteral("Generic(No Change)");
    }

    // 2. The data folder: a configured one that exists, else the default beside the program.
    const QString configured = ReadValue(RegistryKeys::Shared(), QStringLiteral("SolvaneDataLocation"));
    QString dataFolder = QDir(ProgramFolder).filePath(QStringLiteral("SolvaneData"));
    if (!configured.trimmed().isEmpty() && QFileInfo(configured).isDir())
        dataFolder = configured;
    dataFolder = WithSlash(dataFolder);
    // A configured folder has already passed isDir(), so it is the default that may need creating.
    // The throw leaves before RegistryLoaded is set, which keeps a half-filled record from being
    // saved.
    if (!QFileInfo(dataFolder).isDir() && !QDir().mkpath(dataFolder))
        throw EVantrelixError(QStringLiteral("Cannot create Session Download Directory %1").arg(dataFolder));
    o.SolvaneDataLocation = dataFolder;
    o.DLToVXDb = DatabaseVersion > 26 ? QStringLiteral("True") : QStringLiteral("False");

    // 3.
    const QString lot = ReadValue(program, QStringLiteral("CalGasLotNum"));
    // An absent lot number keeps the default, while one that is blank after SanitizeText becomes
    // "N/A". The PO number below follows the same rule.
    if (!lot.isEmpty()) {
        o.CalGasLotNum = SanitizeText(lot, QStringLiteral(" "));
        if (o.CalGasLotNum.trimmed().isEmpty())
            o.CalGasLotNum = QStringLiteral("N/A");
    }
    const QString po = ReadValue(program, QStringLiteral("CalGasPONum"));
    if (!po.isEmpty()) {
        o.CalGasPONum = SanitizeText(po, QStringLiteral(" "));
        if (o.CalGasPONum.trimmed().isEmpty())
            o.CalGasPONum = QStringLiteral("N/A");
    }
    // The zero test runs only after a successful read: a stored "0" becomes 30, "45" stays 45, and
    // "abc" keeps the default.
    if (ReadInteger(program, QStringLiteral("ListeningModeInterval"), o.ListeningModeInterval) &&
        o.ListeningModeInterval == 0)
        o.ListeningModeInterval = 30;
    if (ReadInteger(program, QStringLiteral("ListeningModeUnits"), o.ListeningModeUnits) && o.ListeningModeUnits == 0)
        o.ListeningModeUnits = 1;
    // Read as an int first because a direct cast to 16 bits would wrap: 70000 would become 4464
    // and could select a different run mode. An out-of-range value keeps the current type.
    int softwareType = o.SoftwareType;
    if (ReadInteger(program, QStringLiteral("SoftwareType"), softwareType) && softwareType >= INT16_MIN &&
        softwareType <= INT16_MAX)
        o.SoftwareType = int16_t(softwareType);

    // 4. QC options, only in the QC run mode.
    if (o.SoftwareType == ST_QC) {
        o.QCDir = ReadValue(qc, QStringLiteral("QCDir"));
        // A blank setting gets a default folder that is created and stored at once, since
        // SaveRegistryDefaults does not write QCDir. If the folder still does not exist, the check
        // at the end of this method catches it.
        if (o.QCDir.trimmed().isEmpty()) {
            o.QCDir = QDir(ProgramFolder).filePath(QStringLiteral("QCData"));
            QDir().mkpath(o.QCDir);
            WriteRegistryString(qc, QStringLiteral("QCDir"), o.QCDir);
        }
        // The results can be ignored here, because a failed read leaves the option's default in
        // place.
        ReadInteger(qc, QStringLiteral("QC02GasValue"), o.QC02GasValue);
        ReadInteger(qc, QStringLiteral("QCO2PurgeTime"), o.QCO2PurgeTime);
        ReadInteger(qc, QStringLiteral("QCPurgeTime"), o.QCPurgeTime);
        ReadInteger(qc, QStringLiteral("QCO2GasTime"), o.QCO2GasTime);
        ReadInteger(qc, QStringLiteral("QCGasTime"), o.QCGasTime);
    }

    // 5.
    int positive = 0;
    // Reading into a scratch variable keeps zero and negative numbers out of the option: a stored
    // "-5" leaves the default timeout. When the read fails, the && stops before an old scratch
    // value can be used.
    if (ReadInteger(program, QStringLiteral("DockTimeout"), positive) && positive > 0)
        o.DockTimeout = positive;
    o.CalNow = ReadFlag(program, QStringLiteral("CalNow"), QStringLiteral("False"));
    o.SkipCal = ReadFlag(program, QStringLiteral("SkipCal"), QStringLiteral("False"));
    if (ReadInteger(program, QStringLiteral("SolvaneCommandTimeout"), positive) && positive > 0)
        o.SolvaneCommandTimeout = positive;
    if (ReadInteger(program, QStringLiteral("CalDueReminderInterval"), positive) && positive > 0)
        o.CalDueReminderInterval = positive;
    o.DisplayGasReadings = ReadFlag(program, QStringLiteral("DisplayGasReadings"), QStringLiteral("True"));
    o.FlashSolvane = ReadFlag(program, QStringLiteral("FlashSolvane"), QStringLiteral("False"));
    // CreateOneDockFrame copies the flash names into a page once, as it is built, so a page built
    // before this call keeps what the array held then.
    o.LatestFlashFound = GetLatestSolvaneFlash(o.FlashFileNames);
    if (!o.LatestFlashFound) {
        // The user is warned only if flashing was switched on. The cleared flag is what the next
        // save stores, so flashing stays off until it is turned on again, even if a file appears
        // later.
        if (o.FlashSolvane == QStringLiteral("True")) {
            Dialogs::warning(QStringLiteral("No Flash File for Solvane found.  Instrument flashing option disabled."));
            o.FlashSolvane = QStringLiteral("False");
        }
        o.LatestFlashFound = false;
    }

    // 6.
    o.PrintCalCerticate = ReadFlag(program, QStringLiteral("PrintCalCerticate"), QStringLiteral("False"));
    o.PrintBumpCerticate = ReadFlag(program, QStringLiteral("PrintBumpCerticate"), QStringLiteral("False"));
    // The printer is looked up only when at least one certificate flag is "True", so nobody else
    // sees the message.
    if ((o.PrintCalCerticate == QStringLiteral("True") || o.PrintBumpCerticate == QStringLiteral("True")) &&
        !PrinterInstalled()) {
        Dialogs::information(QStringLiteral("There is no defined default printer.  All print options will be disabled "
                                            "until a default printer is installed."));
        o.PrintCalCerticate = QStringLiteral("False");
        o.PrintBumpCerticate = QStringLiteral("False");
    }

    // 7.
    o.PlaySoundOnFault = ReadFlag(program, QStringLiteral("PlaySoundOnFault"), QStringLiteral("False"));
    const QString sound = ReadValue(program, QStringLiteral("FaultSoundFile"));
    // The name is joined to SoundsFolder without a separator, so that folder must end in one. A
    // file that does not exist gives an empty name.
    o.FaultSoundFile = !sound.trimmed().isEmpty() && QFileInfo::exists(SoundsFolder + sound) ? sound : QString();
    o.KandrelLocation = ReadValue(RegistryKeys::Kandrel(), QStringLiteral("Location"));
    o.DLToVXDb = ReadFlag(program, QStringLiteral("DLToVXDb"), QStringLiteral("True"));
    // The version test follows the read so that a stored "True" cannot override it: version 26
    // gives "False", while 27 keeps the stored flag, or "True" if it was blank.
    if (DatabaseVersion < 27)
        o.DLToVXDb = QStringLiteral("False");
    // From here on SaveRegistryDefaults may write, as every registry value has been read.
    RegistryLoaded = true;

    // 8.
    QString suffix;
    switch (o.SoftwareType) {
    case ST_SHOP:
        suffix = QStringLiteral(" (SHOP)");
        break;
    case ST_FLASH_ONLY:
        suffix = QStringLiteral(" (FLASH ONLY)");
        break;
    case ST_DL_AND_FLASH_ONLY:
        suffix = QStringLiteral(" (DL and FLASH ONLY)");
        break;
    case ST_FLASH_AND_CAL_ONLY:
        suffix = QStringLiteral(" (FLASH and CAL ONLY)");
        break;
    case ST_SERIAL_NUMBER_UPDATE:
        suffix = QStringLiteral(" (Serial # Update)");
        o.SerialNumberUpdateMode = true;
        break;
    case ST_QC:
        suffix = QStringLiteral(" (QC)");
        break;
    default:
        break;
    }
    // The suffix is added to the current title, so running this method twice would show it twice.
    setWindowTitle(windowTitle() + suffix);
    // Only a blank QCDir is created above. A stored folder that has since gone missing, such as an
    // unmapped drive, ends up here.
    if (o.SoftwareType == ST_QC && !QFileInfo(o.QCDir).isDir()) {
        Dialogs::information(QStringLiteral("The QC Directory CANNOT BE FOUND (QC Dir: ") + o.QCDir + QStringLiteral(")!") +
                             QStringLiteral("\n\r\n\r") +
                             QStringLiteral("QC Mode CANNOT function properly.  Please contact your Supervisor for "
                                            "assistance!"));
        Terminate();
    }
}

// Each value is written on its own, so one failure does not stop the rest or undo earlier ones.
// The call also changes the record, because three flags are normalised before they are written.
void TfrmMain::SaveRegistryDefaults()
{
    if (!RegistryLoaded || !GlobalVars)
        return; // a record that was never filled must not overwrite the stored values
    TGlobalOptions &o = GlobalVars->Options;
    const QString program = RegistryKeys::Program();
    // Label is used only in the message, so it may differ from the registry name, as with "Display
    // Gas Readings".
    auto write = [](const QString &Key, const QString &Name, const QString &Text, const QString &Label) {
        if (!WriteRegistryString(Key, Name, Text))
            Dialogs::error(QStringLiteral("Could not update Registry with updated \"%1\" value.").arg(Label));
    };

    write(program, QStringLiteral("SoftwareType"), QString::number(o.SoftwareType), QStringLiteral("Software Type"));
    // Outside QC mode these times were not loaded, and writing them would replace the stored ones
    // with defaults.
    if (o.SoftwareType == ST_QC) {
        const QString qc = RegistryKeys::QC();
        write(qc, QStringLiteral("QCO2PurgeTime"), QString::number(o.QCO2PurgeTime), QStringLiteral("QCO2PurgeTime"));
        write(qc, QStringLiteral("QCPurgeTime"), QString::number(o.QCPurgeTime), QStringLiteral("QCPurgeTime"));
        write(qc, QStringLiteral("QCO2GasTime"), QString::number(o.QCO2GasTime), QStringLiteral("QCO2GasTime"));
        write(qc, QStringLiteral("QCGasTime"), QString::number(o.QCGasTime), QStringLiteral("QCGasTime"));
    }
    write(program, QStringLiteral("CalNow"), o.CalNow, QStringLiteral("CalNow"));
    write(program, QStringLiteral("SkipCal"), o.SkipCal, QStringLiteral("SkipCal"));
    write(program, QStringLiteral("DockTimeout"), QString::number(o.DockTimeout), QStringLiteral("DockTimeout"));
    write(program, QStringLiteral("FlashSolvane"), o.FlashSolvane, QStringLiteral("FlashSolvane"));
    write(program, QStringLiteral("SolvaneCommandTimeout"), QString::number(o.SolvaneCommandTimeout),
          QStringLiteral("SolvaneCommandTimeout"));
    write(program, QStringLiteral("CalDueReminderInterval"), QString::number(o.CalDueReminderInterval),
          QStringLiteral("CalDueReminderInterval"));

    // Holding a pointer lets the loop correct the option itself, so the record and the registry
    // agree afterwards. The name serves only the warning text.
    struct Flag {
        QString *value;
        const char *name;
    };
    for (const Flag &f : {Flag{&o.PrintCalCerticate, "PrintCalCertificate"}, Flag{&o.PrintBumpCerticate, "PrintBumpCertificate"},
                          Flag{&o.PlaySoundOnFault, "PlaySoundOnFault"}}) {
        *f.value = f.value->trimmed();
        // The match is exact after trimming: " True " is kept as "True", while "true" or an empty
        // text becomes "False". The debugging flag controls only the warning, not the reset.
        if (*f.value == QStringLiteral("True") || *f.value == QStringLiteral("False"))
            continue;
        if (EnhancedDebuggingFlag)
            Dialogs::warning(*f.value + QStringLiteral("\r\n") + QLatin1String(f.name) + QStringLiteral("\r\n") +
                             QStringLiteral("Not True or False When Saving"));
        *f.value = QStringLiteral("False");
    }

    // The flashing flag is stored under two names, and LoadRegistryDefaults reads it back from
    // FlashSolvane.
    write(program, QStringLiteral("FlashInstruments"), o.FlashSolvane, QStringLiteral("FlashInstruments"));
    // The spelling of this key must match the one used when loading, or the stored setting would
    // no longer be found.
    write(program, QStringLiteral("PrintCalCerticate"), o.PrintCalCerticate, QStringLiteral("PrintCalCerticate"));
    write(program, QStringLiteral("PrintBumpCerticate"), o.PrintBumpCerticate, QStringLiteral("PrintBumpCerticate"));
    write(program, QStringLiteral("PlaySoundOnFault"), o.PlaySoundOnFault, QStringLiteral("PlaySoundOnFault"));
    write(program, QStringLiteral("FaultSoundFile"), o.FaultSoundFile, QStringLiteral("FaultSoundFile"));
    write(program, QStringLiteral("CalGasLotNum"), o.CalGasLotNum, QStringLiteral("CalGasLotNum"));
    write(program, QStringLiteral("CalGasPONum"), o.CalGasPONum, QStringLiteral("CalGasPONum"));
    write(program, QStringLiteral("DisplayGasReadings"), o.DisplayGasReadings, QStringLiteral("Display Gas Readings"));
    write(program, QStringLiteral("DLToVXDb"), o.DLToVXDb, QStringLiteral("DLToVXDb"));
    // If loading fell back to the default folder, this replaces the configured path with it, and
    // the next start treats it as configured.
    write(RegistryKeys::Shared(), QStringLiteral("SolvaneDataLocation"), o.SolvaneDataLocation,
          QStringLiteral("Solvane Data Location"));

    // These calls bypass the helper, so a failed write shows no message. For a top-level window,
    // x() and y() include the frame but width() and height() do not, so the values pair with
    // move() and resize() rather than setGeometry().
    WriteRegistryString(program, QStringLiteral("_Top"), QString::number(y()));
    WriteRegistryString(program, QStringLiteral("_Left"), QString::number(x()));
    WriteRegistryString(program, QStringLiteral("_Height"), QString::number(height()));
    WriteRegistryString(program, QStringLiteral("_Width"), QString::number(width()));
}
