#pragma once

#include "Global.h"
#include "LoginGate.h"
#include "VXCommon.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QTimer;
class TfraDockInfo;
class TfrmDBLogin;
class TfrmOptions1;
class TfraDockStatus;
class TICMP;
class TMyINISetupFile;
class TPing;
class TUSBDevice;
class TVantrelixDock;
class TVelCryptor;
class TWaitCursor;

// Unit state of the main window, read by its dialogs and the dock loading.
extern std::vector<TfraDockInfo *> VXDockFrames;       // live pages, then the listening page
extern std::vector<TfraDockStatus *> DockStatusFrames; // the summary frame of page i
extern std::vector<QWidget *> DockTabSheets;           // the tab sheet of page i
extern int DockFrameCount;                             // live pages created
extern int pLiveDockTotal;
extern int pListenDockTotal;
extern int DockStartedCount;
extern int DockFailedCount;
extern TPingResult gPingResult;
extern bool DocksLoading;
extern bool LaunchAdminProgram;
extern bool ShutdownConfirmed;

// Registry keys of the program (all under HKEY_LOCAL_MACHINE).
namespace RegistryKeys {
inline QString Program() { return QStringLiteral("Software\\Velmarquis\\Vantrelix"); }
inline QString QC() { return QStringLiteral("Software\\Velmarquis\\Vantrelix\\QC"); }
inline QString Shared() { return QStringLiteral("Software\\Velmarquis\\VX"); }
inline QString SQLServer() { return QStringLiteral("Software\\Velmarquis\\VX\\SQLServer"); }
inline QString UserDb() { return QStringLiteral("Software\\Velmarquis\\VX\\UserDb"); }
inline QString Kandrel() { return QStringLiteral("Software\\Velmarquis\\Kandrel"); }
inline QString FlashUpload() { return QStringLiteral("SOFTWARE\\Velmarquis\\Flash Upload Utilities"); }
} // namespace RegistryKeys

// An error the main window raises on purpose; its message is what the exception log shows.
class EVantrelixError : public std::exception {
public:
    explicit EVantrelixError(const QString &Message) : m_message(Message), m_bytes(Message.toUtf8()) {}
    const char *what() const noexcept override { return m_bytes.constData(); }
    QString Message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_bytes;
};

// The main window of VantrelixPro: a tab per dock page, a summary column, the start-up checks,
// the settings load and save, and the orderly shut-down.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // ---- Form ----
    QTabWidget *pgVantrelixDocks;
    QScrollArea *DockStatusBox;
    QWidget *DockStatusColumn; // the scrolled content of DockStatusBox
    QStatusBar *stbAction;
    std::array<QLabel *, 2> stbActionPanels{};
    QLabel *imgVantrelix;
    QAction *QSLaunch, *PrintSetup1, *Exit1;
    QAction *mnuNetworkDockSetup1, *Options1;
    QAction *Contents1, *SearchforHelpOn1, *HowtoUseHelp1, *CheckForUpdate1, *About1;
    QMenu *PopupMenu1;
    QAction *CloseNow1, *Exit2;

    // ---- Components ----
    TUSBDevice *USBDevice1;
    TVantrelixDock *VantrelixDock1;
    TMyINISetupFile *INIConfig;
    TVelCryptor *VelCryptor1;
    QTimer *tmrShutdown;
    QTimer *tmrFormUpload;

    // The executable's folder, where the gas set-up file, "DockFlash", "Sounds" and the logs are.
    QString ProgramFolder;

    // ---- Start-up (MainStartup.cpp) ----
    // False when a check ended the program: main() then returns without the message loop.
    bool FormCreate();
    bool CheckVXDBConnection(bool ShowMessage);
    bool CheckUsersDBConnection(bool ShowMessage);
    bool CheckVXDBVersion(int MinimumVersion, int &DatabaseVersionOut, int &RequiredVersion);
    bool GetEmailSettings(bool &EmailEnabled, QString &Recipient, QString &AddedText, int &Octet1, int &Octet2,
                          int &Octet3, int &Octet4);
    void FormResize();
    void FormDestroy();
    // The stored placement, only when it lies wholly inside the monitors' work areas.
    void RestoreWindowPlacement();
    // The program version number: major and minor as one number (8.21; minor 3 gives 8.3).
    double ProgramVersionNumber = 0.0;
    // The same as major x 100 + minor (821), the form the database's version gate holds.
    int ProgramVersionValue = 0;
    // The version gate: Required is the lowest accepted version times 100 (vantrelix_req).
    static bool ProgramVersionAccepted(int Major, int Minor, int Required) { return Major * 100 + Minor >= Required; }
    // True once the application was asked to end.
    bool Terminated = false;
    // Asks the application to end: the message loop stops, or main() does not start it.
    void Terminate();

    // ---- Menu commands (Main.cpp) ----
    void About1Click();
    void Exit1Click();
    void QSLaunchClick();
    void PrintSetup1Click();
    void CheckForUpdate1Click();
    void Options1Click();
    void mnuNetworkDockSetup1Click();
    // The login that the gated commands ask; created with the window.
    TfrmDBLogin *frmDBLogin = nullptr;
    // The options dialog, created with the window and shown modeless by an allowed Options command.
    TfrmOptions1 *frmOptions1 = nullptr;
    // What an allowed Options or Network Dock Setup command opens.
    std::function<void()> OnOptionsAllowed, OnNetworkDockSetupAllowed;
    // The maker's download page, a setting ("DownloadAddress" under the program key).
    static QString DownloadAddress();
    // A registry text under HKEY_LOCAL_MACHINE\Key; empty when absent.
    static QString RegistryValue(const QString &Key, const QString &Name);

    // ---- Settings (MainRegistry.cpp) ----
    void LoadRegistryDefaults();
    void SaveRegistryDefaults();
    bool RegistryLoaded = false;

    // ---- Firmware image catalogues (MainCatalogs.cpp) ----
    QString GetLatestFlashVersion(const QString &Family);
    bool GetLatestSolvaneFlash(std::array<QString, 10> &Names);

    // ---- Shut-down (MainShutdown.cpp) ----
    // Action: true lets the window close; false keeps it open.
    void FormClose(bool &Action);
    void CloseNow1Click();
    // The application's exception event; Fatal marks an access violation.
    void AppException(const QString &Message, bool Fatal);
    // The exception log file for a moment, beside the program.
    static QString ExceptionLogFileName(const QDateTime &When);
    static QStringList ExceptionLogLines(const QString &Message, bool Fatal, const QString &FileName);
    bool CloseInProgress = false;
    // True when every live page and the listening page may shut down.
    bool AllPagesMayShutDown() const;
    bool StatusBarRed = false;

    // ---- Pages (MainPages.cpp) ----
    void CreateOneDockFrame(const QString &Kind);
    void DestroyOneDockFrame();
    // Frees the listening page, its tab sheet and its summary frame, when there is one.
    void DestroyListeningDockFrame();

    // ---- Dock loading (MainDocks.cpp) ----
    bool LoadAllDocks();
    bool InitializeDocks(int Count);
    TPingResult PingDock(int Index);
    void PopulateRemoteDockIPList(QStringList *List, const QString &Mode);
    TDockMode GetDatabaseDockModeFromActiveIP(const QString &Address);
    // True (and the program asked to end) when the page asks to abort or Escape was pressed since
    // the loading began: EscState is the key state remembered then.
    bool CheckCancelState(bool AbortStartUp, int EscState);
    void ICSPing1EchoReply(QObject *Sender, TICMP *Icmp, int Status);
    void BadInstrSerialDock(QObject *Sender);
    void GlobalDockUpdate(QObject *Sender, const QString &CalNow, const QString &SkipCal);

    void LocalDebugString(const QString &) {}
    // The hourglass cursor over the whole program, on or off (never stacked).
    void SetHourglass(bool On);
    void SetStatusPanel(int Index, const QString &Text);
    QString StatusPanelText(int Index) const;

    std::unique_ptr<TPing> ICSPing1;

public slots:
    void tmrFormUploadTimer();
    void tmrShutdownTimer();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildForm();
    void BuildMenus();
    void BuildComponents();
    bool CheckForRequiredIni();
    bool CheckForMixedModeStructure();
    bool ReadDatabaseSettings();
    bool ApplyDatabaseGate();
    // File in the database programs' folder (TGlobalOptions::QSProLocation); empty without one.
    QString AdminFolderFile(const QString &File) const;

    void SetStatusBarLook(bool Red);
    // The status bar's colour back to the button face; the font stays.
    void RestoreStatusBarColour();

    // Dock loading steps (MainDocks.cpp).
    void LoadAllDocksSteps();
    void SetupDockConnections(int Count);
    void LogDockEnabledStates(int Count);
    // True once the window began to close or the program to end: no page may be touched then.
    bool LoadingStopped() const;
    int m_escapePresses = 0; // Escape presses seen since the dock loading began

    std::unique_ptr<TWaitCursor> m_hourglass;
    bool m_closingAfterError = false;
};

// The one main window of the running program (set while it exists), for the exception handler.
extern TfrmMain *frmMain;
