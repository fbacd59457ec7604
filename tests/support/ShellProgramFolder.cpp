/*
 * Builds a throw-away installation in a temporary folder and runs the program from it. The
 * constructor lays out the folders, program, set-up file, dock images and first registry values; a
 * test then changes these through the setters and calls start(). Registry values live in m_values,
 * and each change rewrites the whole registry file, so a program started later reads the current
 * state. The temporary folder goes with the object, so the object has to outlive the processes
 * started from it.
 */
#include "ShellProgramFolder.h"

#include "DockImageCheck.h"
#include "DockImageFiles.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <unistd.h>

ShellProgramFolder::ShellProgramFolder()
{
    // The early returns leave m_ok false; it is set only at the constructor's end, so ok() tells
    // whether the program and gas file were put in place.
    if (!m_work.isValid())
        return;
    QDir().mkpath(path());
    QDir().mkpath(path(QStringLiteral("DockFlash")));
    QDir().mkpath(path(QStringLiteral("Sounds")));
    QDir().mkpath(m_work.filePath(QStringLiteral("run")));
    QDir().mkpath(m_work.filePath(QStringLiteral("usb")));
    // The built program is expected one level above the folder of the running test. A hard link
    // costs no copying but works only within one file system, so a real copy is the fallback.
    const QString built = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../VantrelixPro"));
    // The program's folder is part of its identity: each test runs its own copy.
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program()).constData()) != 0 &&
        !QFile::copy(built, program()))
        return;
    QFile ini(path(QStringLiteral("VantrelixGasSetup.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return;
    ini.write("[SupportedGases]\nCO=1\n[CO]\nCO=1\n[DefaultGasValue]\nCO=100\n");
    ini.close();
    addDockImage(QStringLiteral("dock-6.72.bin"), 672);
    addDockImage(QStringLiteral("dock-6.90.bin"), 690);
    // The instrument image folders, so that no start-up looks for the installation's default folders.
    for (const char *variant : {"Solvane/A", "Solvane/B"})
        QDir().mkpath(path(QString::fromLatin1(variant)));
    // Names this folder's own image folders, which were made just above.
    setRegistry(QStringLiteral("SOFTWARE\\Velmarquis\\Flash Upload Utilities"), QStringLiteral("Solvane"),
                path(QStringLiteral("Solvane")));
    setRegistry(QStringLiteral("Software\\Velmarquis\\Vantrelix"), QStringLiteral("DownloadAddress"),
                QString::fromLatin1(kDownloadAddress));
    m_ok = true;
}

QString ShellProgramFolder::path(const QString &name) const
{
    const QString folder = m_work.filePath(QStringLiteral("program"));
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

bool ShellProgramFolder::writeBumpGasSetup()
{
    QFile ini(path(QStringLiteral("VantrelixGasSetup.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // write() returns the number of bytes, or -1 on an error, so the comparison turns both into
    // the result.
    return ini.write("[SupportedGases]\nCO=1\nH2S=1\nO2=1\n[COGas]\nCO=1\n[H2SGas]\nH2S=2\n[O2Gas]\nO2=0\n"
                     "[DefaultGasValue]\nCOGas=1000\nH2SGas=250\nO2Gas=180\n[BumpDuration]\nCO=10\nH2S=10\nO2=10\n"
                     "[T63]\nCO=30\nH2S=30\nO2=20\n") > 0;
}

void ShellProgramFolder::addDockImage(const QString &name, int version)
{
    WriteDockImageFile(QDir(path(QStringLiteral("DockFlash"))).filePath(name), DockImageBytes(version));
}

void ShellProgramFolder::setRegistry(const QString &key, const QString &name, const QString &value)
{
    // Key and name are compared without regard to case, as the Windows registry does. A match
    // changes only the value: the entry keeps its place and the spelling it was first added with.
    for (auto &entry : m_values) {
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0 && entry.second.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second.second = value;
            writeRegistry();
            return;
        }
    }
    m_values.append({key, {name, value}});
    writeRegistry();
}

QString ShellProgramFolder::prepareBumpRun(const TestDatabase &db)
{
    // The database is checked first because nameDatabase() writes its copies' names into the
    // registry, and those are empty when no copy was made.
    if (!db.ok())
        return QStringLiteral("database: ") + db.error();
    if (!ok())
        return QStringLiteral("program folder");
    nameDatabase(db);
    if (!writeBumpGasSetup())
        return QStringLiteral("gas set-up file");
    // The USB docks' folders must be there when the program lists its USB docks.
    qputenv("VANTRELIX_USB_ROOT", m_work.filePath(QStringLiteral("usb")).toLocal8Bit());
    // An empty string means success here; the returns above name the step that failed.
    return QString();
}

void ShellProgramFolder::nameDatabase(const TestDatabase &db)
{
    const auto &server = db.server();
    // Both keys get the same server and user and differ only in DatabaseName: the key ending in
    // UserDb gets the user copy, the other the main copy.
    for (const char *key : {"Software\\Velmarquis\\VX\\SQLServer", "Software\\Velmarquis\\VX\\UserDb"}) {
        const QString k = QString::fromLatin1(key);
        setRegistry(k, QStringLiteral("ServerName"), server.host);
        setRegistry(k, QStringLiteral("ServerPort"), QString::number(server.port));
        setRegistry(k, QStringLiteral("UserName"), server.user);
        setRegistry(k, QStringLiteral("DatabaseName"),
                    db.name(k.endsWith(QLatin1String("UserDb")) ? TestDatabase::User : TestDatabase::Main));
    }
}

void ShellProgramFolder::writeRegistry()
{
    // QMap sorts its keys, so order keeps the sequence in which the keys first appeared. Values of
    // one key are gathered under one heading even when they were added at different times.
    QMap<QString, QStringList> sections;
    QStringList order;
    for (const auto &entry : m_values) {
        if (!sections.contains(entry.first))
            order << entry.first;
        sections[entry.first] << entry.second.first + QLatin1Char('=') + entry.second.second;
    }
    QByteArray text;
    for (const QString &key : order) {
        text += "[HKEY_LOCAL_MACHINE\\" + key.toUtf8() + "]\n";
        for (const QString &line : sections[key])
            text += line.toUtf8() + "\n";
        text += "\n";
    }
    QFile f(registryFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

QByteArray ShellProgramFolder::registryText() const
{
    QFile f(registryFile());
    // An unreadable or missing file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcessEnvironment ShellProgramFolder::environment() const
{
    // Starts from the test's own environment, so settings not named here reach the program
    // unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTRELIX_DIALOGS"), QStringLiteral("auto"));
    env.insert(QStringLiteral("VANTRELIX_REGISTRY"), registryFile());
    env.insert(QStringLiteral("VANTRELIX_USB_ROOT"), m_work.filePath(QStringLiteral("usb")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Leak reports of an AddressSanitizer build would otherwise add to standard error and change
    // the exit code.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // An answer set for the test process itself must not leak into the program; a test that wants
    // one passes it through extraEnv.
    env.remove(QStringLiteral("VANTRELIX_DIALOGS_ANSWER"));
    return env;
}

void ShellProgramFolder::start(QProcess &process, const QStringList &extraEnv) const
{
    QProcessEnvironment env = environment();
    for (const QString &assignment : extraEnv) {
        // Only the first '=' splits, so "A=b=c" sets A to "b=c". These assignments come after the
        // defaults and so override them.
        const int eq = assignment.indexOf(QLatin1Char('='));
        env.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(path());
    // Has to come before start(), since it installs a hook that runs in the new child process.
    EndWithTest(process);
    process.start(program(), {});
}

QStringList ShellProgramFolder::dialogs(const QByteArray &standardError)
{
    // A message's own line breaks are "\r\n"; a bare "\n" ends it.
    QStringList result;
    // The look-behind splits only at a "\n" with no "\r" before it. "DIALOG info: a\r\nb\nother\n"
    // gives the chunks "DIALOG info: a\r\nb", "other" and an empty one; only the first is kept, as
    // "info: a\r\nb".
    const QStringList chunks = QString::fromUtf8(standardError).split(QRegularExpression(QStringLiteral("(?<!\\r)\\n")));
    for (const QString &chunk : chunks)
        if (chunk.startsWith(QLatin1String("DIALOG ")))
            result << chunk.mid(7);
    return result;
}
