// Start-up: the checks of window creation and the timer that continues once the loop runs.
#include "Main.h"
#include "frmGlobal.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DockFlashNames.h"
#include "FlashCatalogue.h"
#include "GlobalOptions.h"
#include "Icmp.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "Ping.h"
#include "SmtpAddress.h"
#include "SystemDebug.h"
#include "TempSel.h"
#include "VXDock.h"
#include "VelCryptor.h"
#include "frmStartUp.h"
#include "info.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace {

QString ReadValue(const QString &Key, const QString &Name) { return TfrmMain::RegistryValue(Key, Name); }

// The four database values of a key; the rest only when the server is named.
struct DbValues {
    QString server, database, port, user, password;
};

// Returns with all five members empty when no server is stored, so FormCreate's later tests on
// database, port and user fail as well and no connection is tried for that key.
DbValues ReadDbValues(const QString &Key, TVelCryptor *Cryptor)
{
    DbValues v;
    v.server = ReadValue(Key, QStringLiteral("ServerName"));
    if (v.server.isEmpty())
        return v;
    v.database = ReadValue(Key, QStringLiteral("DatabaseName"));
    v.port = ReadValue(Key, QStringLiteral("ServerPort"));
    v.user = ReadValue(Key, QStringLiteral("UserName"));
    const QString stored = ReadValue(Key, QStringLiteral("Password"));
    // An absent password stays empty and is not handed to the decryption; the connection is then
    // tried without one, since FormCreate does not require a password.
    if (!stored.isEmpty())
        Cryptor->DecryptStored(stored, v.password);
    return v;
}

// Opens a connection only to see whether it can be had and closes it at once; nothing is kept for
// the caller. The detailed reason goes to the debug output in either case, while the user gets a
// general message and only when ShowMessage is set.
bool TestConnection(const TPageDbParams &Params, bool ShowMessage)
{
    TPageConnection connection(Params);
    if (connection.Connect()) {
        connection.Disconnect();
        return true;
    }
    SystemDebug::write(QStringLiteral("TfrmMain: ") + connection.LastError());
    if (ShowMessage)
        Dialogs::error(QStringLiteral("Database Connection Failed!  Please check status of Database Server and try again."));
    return false;
}

} // namespace

// Only requests the end: it sets the flag, asks a running loop to stop and then returns. Callers
// therefore have to return themselves right after it, and later steps can test Terminated, as
// tmrFormUploadTimer does.
void TfrmMain::Terminate()
{
    Terminated = true;
    // Outside a running loop main() reads Terminated and starts none; a request made here would
    // otherwise end the next loop that starts at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

// Checks that the file exists, not what it holds. The false result makes FormCreate stop before it
// has created anything.
bool TfrmMain::CheckForRequiredIni()
{
    if (QFileInfo::exists(QDir(ProgramFolder).filePath(QStringLiteral("VantrelixGasSetup.ini"))))
        return true;
    Dialogs::error(QStringLiteral("Required File (VantrelixGasSetup.ini) Missing"));
    Terminate();
    return false;
}

bool TfrmMain::CheckForMixedModeStructure()
{
    // A plain file of that name fails here too, because isDir() demands a directory.
    if (!QFileInfo(QDir(ProgramFolder).filePath(QStringLiteral("DockFlash"))).isDir()) {
        Dialogs::error(QStringLiteral("Missing Dock Flash Directory Structure\r\nProgram Exiting"));
        Terminate();
        return false;
    }
    gDockFlashFolder = QDir(ProgramFolder).filePath(QStringLiteral("DockFlash"));
    gFlashVersionNameWiznet = GetLatestFlashVersion(QStringLiteral("WIZNET"));
    gFlashVersionNameDigi = GetLatestFlashVersion(QStringLiteral("DIGI"));
    // Both flash families are required: if just one of them gives an empty name or "NONE", the
    // program ends, even though the other was found.
    for (const QString &name : {gFlashVersionNameWiznet, gFlashVersionNameDigi}) {
        if (name.isEmpty() || name == QStringLiteral("NONE")) {
            Dialogs::error(QStringLiteral("Missing Dock Flashes\r\nProgram Exiting"));
            Terminate();
            return false;
        }
    }
    return true;
}

// Restores the saved placement only as a whole. All four values are read and checked against the
// screens before the window is touched, so a missing value or a position on a screen that has
// since been removed leaves the designed placement unchanged.
void TfrmMain::RestoreWindowPlacement()
{
    int values[4] = {0, 0, 0, 0}; // top, left, height, width
    const char *names[4] = {"_Top", "_Left", "_Height", "_Width"};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = ReadValue(RegistryKeys::Program(), QLatin1String(names[i])).trimmed().toInt(&ok);
        if (!ok)
            return; // absent or not a number: the designed placement stays
    }
    // Builds the rectangle around all screens. The left and top limits start at 0 and can only go
    // down, which happens when a screen lies left of or above the primary one.
    int areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        areaLeft = qMin(areaLeft, r.left());
        areaTop = qMin(areaTop, r.top());
        // Left plus width is used because QRect::right() gives left + width - 1, one pixel short
        // of the edge.
        areaRight = qMax(areaRight, r.left() + r.width());
        areaBottom = qMax(areaBottom, r.top() + r.height());
    }
    const int top = values[0], left = values[1], height = values[2], width = values[3];
    // The window must lie strictly inside the area. With a single screen 1920 wide starting at 0,
    // left 100 and width 800 pass as 900 < 1920, while left 0 does not pass and keeps the designed
    // placement.
    if (left > areaLeft && left + width < areaRight && top > areaTop && top + height < areaBottom) {
        move(left, top);
        resize(width, height);
    }
}

// Prepares the window before the event loop runs and leaves the longer work to tmrFormUpload. Each
// path that returns false has called Terminate first, directly or in a called check, so the caller
// need not ask for the end again. On true the timer has been started, either by ApplyDatabaseGate
// or by the branch for the admin program.
bool TfrmMain::FormCreate()
{
    CloseInProgress = false;
    if (!CheckForRequiredIni() || !CheckForMixedModeStructure())
        return false;
    RestoreWindowPlacement();

    try {
        // If the constructor throws, ICSPing1 stays null, so users of the pointer have to expect
        // that. The callback captures this window, which is why FormDestroy drops the object.
        ICSPing1 = std::make_unique<TPing>();
        ICSPing1->OnEchoReply = [this](QObject *Sender, TICMP *Icmp, int Status) {
            ICSPing1EchoReply(Sender, Icmp, Status);
        };
    } catch (const TICMPException &e) {
        // Without an echo handle the network docks cannot be pinged; the rest still works.
        SystemDebug::write(QStringLiteral("TfrmMain: no ICMP echo: ") + e.Message());
    }
    gDockFlashAllAnswer = 1;

    DockFrameCount = 0;
    SetHourglass(true);
    imgVantrelix->setVisible(true);
    QSLaunch->setText(QStringLiteral("Launch Quellstore"));
    About1->setText(QStringLiteral("About Solvane Vantrelix"));
    setWindowTitle(QStringLiteral("Tressalon - Solvane Vantrelix"));
    ShutdownConfirmed = false;
    // The window stays disabled while start-up is unfinished. In this method only the branch that
    // launches the admin program enables it again.
    setEnabled(false);
    DatabaseAvailable = false;
    LaunchAdminProgram = false;

    uint16_t major = 0, minor = 0, release = 0, build = 0;
    ReadProgramVersion(major, minor, release, build);
    // The same version in two forms: 8 and 3 give 8.03 for display and 803 for comparison.
    // Comparisons use the whole number, which has no rounding.
    ProgramVersionNumber = major + minor / 100.0;
    ProgramVersionValue = major * 100 + minor;
    gBadSerialDockIndex = 0;
    SoundsFolder = QDir(ProgramFolder).filePath(QStringLiteral("Sounds")) + QLatin1Char('/');

    GlobalVars = new TGlobalVars(this);
    GlobalVars->Options.FormatSettings = QLocale::system();
    // This folder has to be stored before the first call of AdminFolderFile, which builds its path
    // from it.
    GlobalVars->Options.QSProLocation = ReadValue(RegistryKeys::Shared(), QStringLiteral("QSProLocation"));
    // With no folder configured AdminFolderFile gives an empty path, for which exists() is false,
    // so the launch action is disabled.
    QSLaunch->setEnabled(QFileInfo::exists(AdminFolderFile(QStringLiteral("QuellstorePro.exe"))));

    DBSettings.Clear();
    const DbValues main = ReadDbValues(RegistryKeys::SQLServer(), VelCryptor1);
    DBSettings.ServerName = main.server;
    DBSettings.DatabaseName = main.database;
    DBSettings.ServerPort = main.port;
    DBSettings.UserName = main.user;
    DBSettings.Password = main.password;
    if (!main.server.isEmpty())
        SetStatusPanel(0, QStringLiteral("Server=(%1)     Database=(%2)").arg(main.server, main.database));
    // The password is left out of the test because it may be blank. If one of the three is
    // missing, no connection is tried and DatabaseAvailable stays false, which leads to the
    // question about the admin program below. A complete set that fails to connect ends the
    // program instead.
    if (!main.database.isEmpty() && !main.port.isEmpty() && !main.user.isEmpty()) {
        if (!CheckVXDBConnection(true)) {
            Terminate();
            return false;
        }
        // Has to be set before ApplyDatabaseGate: GetEmailSettings and CheckVXDBVersion both
        // return without looking at the database while this flag is false.
        DatabaseAvailable = true;
    }

    UserDatabaseAvailable = false;
    const DbValues user = ReadDbValues(RegistryKeys::UserDb(), VelCryptor1);
    DBSettings.UserDbServerName = user.server;
    DBSettings.UserDbDatabaseName = user.database;
    DBSettings.UserDbServerPort = user.port;
    DBSettings.UserDbUserName = user.user;
    DBSettings.UserDbPassword = user.password;
    // Unlike the main database, this one is optional: a failed connection shows its message, the
    // flag stays false and start-up goes on.
    if (!user.database.isEmpty() && !user.port.isEmpty() && !user.user.isEmpty() && CheckUsersDBConnection(true))
        UserDatabaseAvailable = true;

    // Upper or lower case does not matter, and an absent value counts as no.
    SupressLoginFlag = ReadValue(RegistryKeys::Shared(), QStringLiteral("SupressLogin")).toUpper() == QStringLiteral("YES");
    EnhancedDebuggingFlag =
        ReadValue(RegistryKeys::Shared(), QStringLiteral("EnhancedDebugging")).toUpper() == QStringLiteral("YES");

    if (DatabaseAvailable) {
        if (!ApplyDatabaseGate())
            return false;
    } else {
        const QString database = DBSettings.DatabaseName;
        const QString title = QStringLiteral("Solvane Vantrelix");
        // The launch is offered only if the admin program is found in the configured folder.
        // Otherwise the user is just told what to install, and the program ends.
        if (QFileInfo::exists(AdminFolderFile(QStringLiteral("Harlowmere_Pro.exe")))) {
            const bool yes = Dialogs::ask(
                QStringLiteral("The default database is has NOT been assigned or deleted (Database: %1)!  Harlowmere "
                               "Pro will assign the default server and database.  After the defaults are defined, "
                               "please shutdown %2 and try again.\r\n\r\nDo you want to launch Harlowmere Pro?")
                    .arg(database, title));
            if (!yes) {
                Terminate();
                return false;
            }
            // Start-up goes on without a database, but only so that the timer can launch the admin
            // program and close this one.
            LaunchAdminProgram = true;
        } else {
            Dialogs::information(
                QStringLiteral("The default database is has NOT been assigned or deleted (Database: %1)!\r\n\r\n"
                               "Harlowmere Pro will assign the default server and database.  This is installed with "
                               "Quellstore Pro which is NOT installed yet. Please install Quellstore Pro, use "
                               "Harlowmere Pro to set database defaults and retry %2?")
                    .arg(database, title));
            Terminate();
            return false;
        }
    }

    if (PrinterInstalled())
        PrintSetup1->setEnabled(true);
    if (!DatabaseAvailable && !LaunchAdminProgram) {
        Terminate();
        return false;
    }
    // ApplyDatabaseGate was not called on this path, so the timer is started here. The delay lets
    // the event loop begin first, so that the close() in the timer's handler has a running loop to
    // end.
    if (LaunchAdminProgram) {
        tmrFormUpload->start(Clock::ms(500));
        SetStatusPanel(0, QStringLiteral("Loading Harlowmere Pro, Please Wait..."));
        setEnabled(true);
    }
    return true;
}

// Decides whether database and program fit together, and starts the upload timer only when both
// checks pass. GlobalVars must exist by then, as the e-mail settings are written straight into its
// options. The result of GetEmailSettings is ignored on purpose: without e-mail the program still
// runs.
bool TfrmMain::ApplyDatabaseGate()
{
    Q_ASSERT(GlobalVars);
    TGlobalOptions &o = GlobalVars->Options;
    GetEmailSettings(o.EmailEnabled, o.EmailRecipient, o.EmailAddedText, o.SmtpAddress[0], o.SmtpAddress[1],
                     o.SmtpAddress[2], o.SmtpAddress[3]);

    const QString address = DownloadAddress();
    // Runs before the program check because it also fetches RequiredProgramVersion, which that
    // check needs. It is false for a failed connection or an empty table too, and the message then
    // shows database version 0.
    if (!CheckVXDBVersion(28, DatabaseVersion, RequiredProgramVersion)) {
        Dialogs::information(
            QStringLiteral("The current version of the database is %1 and MUST BE updated for Solvane Vantrelix to "
                           "continue!\r\n\r\nThe Harlowmere Pro software is used to update the database (Min: %2)!"
                           "\r\n\r\nThe Harlowmere Pro software is installed with the Quellstore software.  Check ")
                .arg(QString::number(DatabaseVersion), QStringLiteral("28")) +
            address + QStringLiteral(" for the latest Quellstore update."));
        Terminate();
        return false;
    }
    // Versions compare as major x 100 + minor, the form the database keeps: 8.03 is 803, not 8.3.
    if (!ProgramVersionAccepted(ProgramVersionValue / 100, ProgramVersionValue % 100, RequiredProgramVersion)) {
        const QString title = QStringLiteral("Solvane Vantrelix");
        Dialogs::information(QStringLiteral("This version of %1 (v%2) is below the minimum requirements of the default "
                                            "VX Database(v%3)!\r\n\r\nSolution:  Please check ")
                                 .arg(title, QString::asprintf("%2.2f", ProgramVersionNumber),
                                      QString::asprintf("%2.2f", RequiredProgramVersion / 100.0)) +
                             address + QStringLiteral(" for an %1 update.").arg(title));
        Terminate();
        return false;
    }
    tmrFormUpload->start(Clock::ms(500));
    return true;
}

QString TfrmMain::AdminFolderFile(const QString &File) const
{
    // An empty folder gives an empty path. Passing it on would make QDir use the current directory
    // and could find a file of that name there.
    QString folder = CurrentOptions().QSProLocation;
    if (folder.isEmpty())
        return QString();
    // One trailing backslash is removed, since filePath() puts in its own separator.
    if (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return QDir(folder).filePath(File);
}

bool TfrmMain::CheckVXDBConnection(bool ShowMessage) { return TestConnection(TPageDbParams::Main(), ShowMessage); }

bool TfrmMain::CheckUsersDBConnection(bool ShowMessage) { return TestConnection(TPageDbParams::UserDb(), ShowMessage); }

// Compares the stored schema version with the minimum: with 28 demanded, 27 fails and 28 passes.
// RequiredVersion is written only when a row was read, so otherwise the caller's old value stays.
// With DatabaseAvailable false it returns true unchecked and leaves the version at 0.
bool TfrmMain::CheckVXDBVersion(int MinimumVersion, int &DatabaseVersionOut, int &RequiredVersion)
{
    DatabaseVersionOut = 0;
    if (!DatabaseAvailable)
        return true;
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        Dialogs::error(QStringLiteral("Database Connection Failed."));
        return false;
    }
    // The query holds a pointer to the connection and is declared after it, so it is destroyed
    // first.
    TPageQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT * FROM db_version LIMIT 1"));
    // A table without a row names no schema version: the gate fails with 0.
    bool result = false;
    if (query.Open() && !query.IsEmpty()) {
        DatabaseVersionOut = query.FieldByName(QStringLiteral("db_version")).toInt();
        RequiredVersion = query.FieldByName(QStringLiteral("vantrelix_req")).toInt();
        result = DatabaseVersionOut >= MinimumVersion;
    }
    query.Close();
    // The server's own version is only noted in DBSettings; a failure here does not change the
    // result.
    TPageQuery version(&connection);
    version.SetSQL(QStringLiteral("SELECT version()"));
    if (version.Open() && !version.IsEmpty())
        DBSettings.ServerVersion = version.FieldByName(QStringLiteral("version")).toString();
    version.Close();
    connection.Disconnect();
    return result;
}

// Clears every output first, so each return of false leaves e-mail off with empty texts and zero
// octets. The outputs are filled only after the address has been parsed, so EmailEnabled is never
// true with an unusable address.
bool TfrmMain::GetEmailSettings(bool &EmailEnabled, QString &Recipient, QString &AddedText, int &Octet1, int &Octet2,
                                int &Octet3, int &Octet4)
{
    EmailEnabled = false;
    Recipient.clear();
    AddedText.clear();
    Octet1 = Octet2 = Octet3 = Octet4 = 0;
    if (!DatabaseAvailable)
        return false;
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        Dialogs::error(QStringLiteral("Database Connection Failed."));
        return false;
    }
    TPageQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT * FROM emailoptions LIMIT 1"));
    if (!query.Open() || query.IsEmpty())
        return false;
    // Tested before the address, so that a bad address brings up no warning while e-mail is
    // switched off anyway.
    if (!query.FieldByName(QStringLiteral("emailenabled")).toBool())
        return false;
    const QString text = query.FieldByName(QStringLiteral("smtpipaddress")).toString().trimmed();
    std::array<int, 4> octets{};
    if (!ParseSmtpAddress(text, octets)) {
        // A mistyped server address switches e-mail off instead of ending the program.
        Dialogs::warning(QStringLiteral("The e-mail server address \"%1\" is not valid.  E-mail alarms are switched "
                                        "off until it is corrected.")
                             .arg(text));
        return false;
    }
    EmailEnabled = true;
    Recipient = query.FieldByName(QStringLiteral("recipient1")).toString();
    AddedText = query.FieldByName(QStringLiteral("addedmsgtext")).toString();
    Octet1 = octets[0];
    Octet2 = octets[1];
    Octet3 = octets[2];
    Octet4 = octets[3];
    query.Close();
    connection.Disconnect();
    return true;
}

// Second half of start-up, run once from the event loop. The order matters: the options callback
// is connected and the start-up window shown, then the registry defaults are loaded, then a
// template is chosen where the software type asks for one, and the docks come last.
void TfrmMain::tmrFormUploadTimer()
{
    // Stopped first, because the template dialog below runs its own event loop, in which a timer
    // still active would enter this method again.
    tmrFormUpload->stop();
    if (LaunchAdminProgram) {
        RunExternalProgram(QStringLiteral("Harlowmere_Pro.exe"), GlobalVars->Options.QSProLocation, QString());
        close();
        return;
    }
    if (frmOptions1)
        frmOptions1->OnGlobalDockUpdate = [this](QObject *Sender, const QString &CalNow, const QString &SkipCal) {
            GlobalDockUpdate(Sender, CalNow, SkipCal);
        };
    if (frmStartUp1)
        frmStartUp1->show();
    LoadRegistryDefaults();
    // The flag may have been set by now; going on would load docks for a program that is already
    // ending.
    if (Terminated)
        return;
    if (GlobalVars->Options.SoftwareType == ST_QC) {
        // The dialog hands back its choice through GlobalVars->Options, so the result of exec() is
        // not looked at.
        if (frmTempSel)
            frmTempSel->exec();
        if (GlobalVars->Options.TemplateName == QStringLiteral("CANCEL")) {
            close();
            return;
        }
        // Extends the title set in FormCreate, for example by " - [ Template: Generic(No Change)
        // ]", followed by " [Serial # Prompt]" when that mode is on.
        QString caption = windowTitle() + QStringLiteral(" - [ Template: ") + GlobalVars->Options.TemplateName +
                          QStringLiteral(" ]");
        if (GlobalVars->Options.SerialNumberUpdateMode)
            caption += QStringLiteral(" [Serial # Prompt]");
        setWindowTitle(caption);
    }
    LoadAllDocks();
}

// Ends the echo object while the window still exists, because its reply callback uses this window.
void TfrmMain::FormDestroy() { ICSPing1.reset(); }
