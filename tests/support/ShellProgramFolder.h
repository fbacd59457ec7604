#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestDatabase;

// A program folder of VantrelixPro as an installation has it: the program, the gas set-up file,
// dock images of both families in "DockFlash" and "Sounds"; beside it a registry file naming a
// test database, a runtime folder and an empty USB folder.
class ShellProgramFolder {
public:
    ShellProgramFolder();

    bool ok() const { return m_ok; }
    QString path(const QString &name = QString()) const;
    QString program() const { return path(QStringLiteral("VantrelixPro")); }
    QString registryFile() const { return m_work.filePath(QStringLiteral("registry.ini")); }

    // Replaces the gas set-up file with that of a bench with bump times and response limits for CO,
    // H2S and O2; false when it cannot be written.
    bool writeBumpGasSetup();
    // Writes a dock image of the version into DockFlash.
    void addDockImage(const QString &name, int version);
    // Adds or replaces a registry value.
    void setRegistry(const QString &key, const QString &name, const QString &value);
    // The SQLServer and UserDb keys naming the copies of db.
    void nameDatabase(const TestDatabase &db);
    // A program run of bump tests against db: the folder names db, has the bump gas set-up, and the
    // USB docks this process starts appear in its USB folder. Empty, or what failed.
    QString prepareBumpRun(const TestDatabase &db);
    QByteArray registryText() const;

    // The environment of an unattended run: messages on standard error, this folder's registry.
    QProcessEnvironment environment() const;
    void start(QProcess &process, const QStringList &extraEnv = {}) const;

    // The messages of a run's standard error: "kind: text" per message, line breaks kept as "\r\n".
    static QStringList dialogs(const QByteArray &standardError);

    static constexpr const char *kDownloadAddress = "https://downloads.velmarquis.example/";

private:
    void writeRegistry();

    QTemporaryDir m_work;
    bool m_ok = false;
    QList<std::pair<QString, std::pair<QString, QString>>> m_values;
};
