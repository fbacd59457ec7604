#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class QPlainTextEdit;
class QTextEdit;

// Run modes (TGlobalOptions::SoftwareType).
constexpr int16_t ST_NORMAL = 10;
constexpr int16_t ST_SHOP = 100;
constexpr int16_t ST_FLASH_ONLY = 200;
constexpr int16_t ST_DL_AND_FLASH_ONLY = 201;
constexpr int16_t ST_FLASH_AND_CAL_ONLY = 202;
constexpr int16_t ST_SERIAL_NUMBER_UPDATE = 300;
constexpr int16_t ST_QC = 999;

// Rights levels (UserLevel).
constexpr int16_t UL_USER = 100;
constexpr int16_t UL_TECHNICIAN = 200;
constexpr int16_t UL_ADMINISTRATIVE = 300;
constexpr int16_t UL_SERVICE = 900;

// Login results (LoginResult).
constexpr uint8_t LOGIN_OK = 0;
constexpr uint8_t LOGIN_INVALID = 1;
constexpr uint8_t LOGIN_CANCELLED = 2;

enum TPingResult { AWAITING_PING_RETURN = 0, PING_TIMEOUT = 1, PING_SUCCESSFUL = 2, USB_CONNECTION = 3 };

// The program's options; the initial values are those the registry load starts from.
struct TGlobalOptions {
    int16_t SoftwareType = ST_NORMAL;
    int DockTimeout = 3;
    int SolvaneCommandTimeout = 30;
    QString PrintCalCerticate = QStringLiteral("False");
    QString PrintBumpCerticate = QStringLiteral("False");
    QString CalGasLotNum = QStringLiteral("N/A");
    QString CalGasPONum = QStringLiteral("N/A");
    int CalDueReminderInterval = 30;
    QString QSProLocation;
    int ListeningModeInterval = 10;
    int ListeningModeUnits = 1;
    QString PlaySoundOnFault = QStringLiteral("False");
    QString FaultSoundFile;
    QString SkipCal = QStringLiteral("False");
    QString CalNow = QStringLiteral("False");
    bool SerialNumberUpdateMode = false;
    QString FlashSolvane = QStringLiteral("False");
    bool LatestFlashFound = false;
    // Newest instrument image per variant: A, B, C, U, V, P, new-generation A, B, S, D.
    std::array<QString, 10> FlashFileNames;
    bool DockFlashWarningPending = true;
    bool EmailEnabled = false;
    std::array<int, 4> SmtpAddress{0, 0, 0, 0};
    QString EmailRecipient;
    QString EmailAddedText;
    QLocale FormatSettings = QLocale::system();
    QString KandrelLocation;
    QString DisplayGasReadings = QStringLiteral("True");
    QString QCDir;
    int QC02GasValue = 18;
    int QCPurgeTime = 90;
    int QCGasTime = 60;
    int QCO2PurgeTime = 90;
    int QCO2GasTime = 60;
    int TemplateId = 0;
    QString TemplateName = QStringLiteral("Generic(No Change)");
    QString SolvaneDataLocation;
    QString DLToVXDb = QStringLiteral("False");
};

// The settings object: one instance, owned by the main window, published as GlobalVars.
class TGlobalVars : public QObject {
public:
    explicit TGlobalVars(QObject *owner = nullptr);
    ~TGlobalVars() override;
    TGlobalVars(const TGlobalVars &) = delete;
    TGlobalVars &operator=(const TGlobalVars &) = delete;

    QStringList *ListenDockList = nullptr;    // also ListenDocks
    QStringList *LiveDockList = nullptr;      // also LiveDocks
    TGlobalOptions Options;
};

// Database connection settings; the passwords are held deciphered.
struct TDBSettings {
    QString UserName;
    QString Password;
    QString ServerName;
    QString ServerPort;
    QString DatabaseName;
    QString ServerVersion;
    QString UserDbUserName;
    QString UserDbPassword;
    QString UserDbServerName;
    QString UserDbServerPort;
    QString UserDbDatabaseName;

    void Clear() { *this = TDBSettings(); }
};

extern TGlobalVars *GlobalVars;
// The run mode of the settings; the normal mode before they exist.
inline std::int16_t CurrentSoftwareType() { return GlobalVars ? GlobalVars->Options.SoftwareType : ST_NORMAL; }
extern TDBSettings DBSettings;
extern bool DatabaseAvailable;
extern bool UserDatabaseAvailable;
extern uint8_t LoginResult;          // no verdict until a login decides: LOGIN_CANCELLED
extern int16_t UserLevel;
extern QString ProgramVersionShort;
extern QString ProgramVersionFull;
extern QStringList *ListenDocks;
extern QStringList *LiveDocks;
extern QString SoundsFolder;
extern int DatabaseVersion;
extern int RequiredProgramVersion;
extern int gBadSerialDockIndex;

// Registry text values under HKEY_LOCAL_MACHINE\Key. A key that does not open leaves Value as it
// was; otherwise Value becomes the stored text, or empty when the value is missing or too long.
void ReadRegistryString(const QString &Key, const QString &Name, QString &Value);
// Creates the key when needed; true when the value was written.
bool WriteRegistryString(const QString &Key, const QString &Name, const QString &Value);
// The longest text ReadRegistryString returns, in UTF-8 bytes (its buffer less the terminator).
constexpr int RegistryReadLimit = 512;

// The installed printers as Qt lists them; tests may supply their own list.
QStringList InstalledPrinters();
void SetInstalledPrintersSource(std::function<QStringList()> source);
bool PrinterInstalled();

bool AddMemoLine(QPlainTextEdit *Memo, const QString &Text, int MaxLines);
bool AddMemoLine(QTextEdit *Memo, const QString &Text, int MaxLines);
bool IsBitSet(uint32_t Value, int Bit);
QString SecondsToMinSec(int Seconds);
QString AlarmTypeText(uint32_t Bits);

// Keeps blank, "!", "#" to "'", "," to "9", "A" to "Z" and "a" to "z"; trims blanks; an empty
// result becomes Default.
QString SanitizeText(const QString &Text, const QString &Default);

// Starts Folder + File (Folder gets a trailing separator) with Folder as working folder and
// Parameters; a missing file is reported by a message. Always true.
bool RunExternalProgram(const QString &File, const QString &Folder, const QString &Parameters);
