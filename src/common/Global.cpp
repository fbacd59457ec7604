/*
 * Holds program-wide state together with helpers for registry texts, printers, memo logs, text
 * formatting and starting programs. TGlobalVars owns the two dock lists and publishes them through
 * ListenDocks and LiveDocks, so those pointers are valid only while the object lives. Its
 * constructor leaves GlobalVars alone, though its destructor clears it. The printer source is
 * guarded by a mutex; the other globals have no lock.
 */
#include "Global.h"

#include "Dialogs.h"
#include "Registry.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QTextEdit>
#include <mutex>

TGlobalVars *GlobalVars = nullptr;
TDBSettings DBSettings;
bool DatabaseAvailable = false;
bool UserDatabaseAvailable = false;
uint8_t LoginResult = LOGIN_CANCELLED;
int16_t UserLevel = UL_USER;
QString ProgramVersionShort;
QString ProgramVersionFull;
QStringList *ListenDocks = nullptr;
QStringList *LiveDocks = nullptr;
QString SoundsFolder;
int DatabaseVersion = 0;
int RequiredProgramVersion = 0;
int gBadSerialDockIndex = 0;

namespace {
// Empties the connection settings and the texts when the program ends, after everything above.
struct Finalization {
    // Objects in one source file are destroyed in reverse order of definition, so the strings
    // above still exist here. Moving this object above them would make it touch destroyed strings.
    ~Finalization()
    {
        DBSettings.Clear();
        ProgramVersionShort.clear();
        ProgramVersionFull.clear();
        SoundsFolder.clear();
    }
} finalization;

std::mutex g_printersMutex;
std::function<QStringList()> g_printersSource;
} // namespace

TGlobalVars::TGlobalVars(QObject *owner) : QObject(owner)
{
    ListenDockList = new QStringList;
    LiveDockList = new QStringList;
    ListenDocks = ListenDockList;
    LiveDocks = LiveDockList;
}

TGlobalVars::~TGlobalVars()
{
    // The unit variables must not keep pointing at freed lists.
    if (ListenDocks == ListenDockList)
        ListenDocks = nullptr;
    if (LiveDocks == LiveDockList)
        LiveDocks = nullptr;
    if (GlobalVars == this)
        GlobalVars = nullptr;
    delete ListenDockList;
    delete LiveDockList;
}

void ReadRegistryString(const QString &Key, const QString &Name, QString &Value)
{
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(Key))
        return;
    // From here on the old value is gone. The limit counts bytes, not characters: 300 characters
    // of two UTF-8 bytes each make 600, over 512, and leave Value empty.
    Value.clear();
    const QString text = reg.ReadString(Name);
    if (text.toUtf8().size() <= RegistryReadLimit)
        Value = text;
    reg.CloseKey();
}

bool WriteRegistryString(const QString &Key, const QString &Name, const QString &Value)
{
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(Key, true))
        return false;
    const bool written = reg.WriteString(Name, Value);
    reg.CloseKey();
    return written;
}

QStringList InstalledPrinters()
{
    // The source is copied under the lock but called outside it, so it may take its time or
    // replace itself without a deadlock.
    std::function<QStringList()> source;
    {
        std::lock_guard<std::mutex> lock(g_printersMutex);
        source = g_printersSource;
    }
    return source ? source() : QPrinterInfo::availablePrinterNames();
}

void SetInstalledPrintersSource(std::function<QStringList()> source)
{
    std::lock_guard<std::mutex> lock(g_printersMutex);
    g_printersSource = std::move(source);
}

bool PrinterInstalled()
{
    return !InstalledPrinters().isEmpty();
}

namespace {

// The two memo kinds differ only in how a line is appended.
template <class TMemo, class TAppend>
bool AddMemoLineTo(TMemo *Memo, int MaxLines, TAppend Append)
{
    if (!Memo)
        return false;
    // An empty document still reports one block, hence the special case. With MaxLines 100 and
    // one-line texts the memo grows to 101 lines, and the next call clears it and starts again at
    // one.
    const int lines = Memo->document()->isEmpty() ? 0 : Memo->document()->blockCount();
    if (lines > MaxLines)
        Memo->clear();
    Append(Memo);
    return true;
}

} // namespace

bool AddMemoLine(QPlainTextEdit *Memo, const QString &Text, int MaxLines)
{
    return AddMemoLineTo(Memo, MaxLines, [&](QPlainTextEdit *m) { m->appendPlainText(Text); });
}

bool AddMemoLine(QTextEdit *Memo, const QString &Text, int MaxLines)
{
    return AddMemoLineTo(Memo, MaxLines, [&](QTextEdit *m) { m->append(Text); });
}

bool IsBitSet(uint32_t Value, int Bit)
{
    // The mask keeps the shift below 32, as a larger one is undefined for a 32-bit value. Bit 32
    // therefore tests bit 0.
    return (Value >> (unsigned(Bit) & 31u)) & 1u;
}

QString SecondsToMinSec(int Seconds)
{
    // Minutes are padded with a blank and are not split into hours: 65 gives " 1:05" and 3600
    // gives "60:00".
    return QString::asprintf("%2d:%.2d", Seconds / 60, Seconds % 60);
}

QString AlarmTypeText(uint32_t Bits)
{
    // The order of the rows is the priority, since the first set bit wins: Bits 6 has bits 1 and 2
    // set and gives "Custom", not "Danger".
    static const struct {
        int bit;
        const char *name;
    } order[] = {{2, "Custom"}, {1, "Danger"}, {3, "STEL"}, {4, "TWA Alarm"}, {0, "Warning"}};
    for (const auto &o : order)
        if (IsBitSet(Bits, o.bit))
            return QString::fromLatin1(o.name);
    return QString();
}

QString SanitizeText(const QString &Text, const QString &Default)
{
    QString kept;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'!' || (u >= u'#' && u <= u'\'') || (u >= u',' && u <= u'9') || (u >= u'A' && u <= u'Z')
            || (u >= u'a' && u <= u'z'))
            kept.append(c);
    }
    // Only blanks are trimmed: every other white space was already dropped.
    qsizetype first = 0, last = kept.size();
    while (first < last && kept[first] == QLatin1Char(' '))
        ++first;
    while (last > first && kept[last - 1] == QLatin1Char(' '))
        --last;
    kept = kept.mid(first, last - first);
    return kept.isEmpty() ? Default : kept;
}

bool RunExternalProgram(const QString &File, const QString &Folder, const QString &Parameters)
{
    QString folder = Folder;
    // Folders written the Windows way end in a backslash; here the separator is "/".
    if (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    // An empty folder stays empty; adding a separator would point to the root instead of the
    // current directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = folder + File;
    const QFileInfo info(path);
    if (File.isEmpty() || !info.exists()) {
        Dialogs::information(
            QStringLiteral("%1%2 could not be found!  The software may have to be installed.").arg(folder, File));
        return true;
    }
    const QString workFolder = folder.isEmpty() ? QDir::currentPath() : folder;
    // Parameters reach only an executable file, split at blanks outside double quotes. Documents
    // and folders are opened by the desktop's associated program without them.
    if (info.isFile() && info.isExecutable())
        QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(Parameters), workFolder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return true;
}
