// The end-to-end world: the real VantrelixPro started offscreen from a program folder of its own, its
// database a fresh copy on the private cluster, and simulated docks driven through their standard input.
#pragma once

#include "ShellProgramFolder.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One simulated dock process; every line it prints is kept.
class DockProcess {
public:
    bool Start(const QStringList &args)
    {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../vantrelix-docksim"));
        process.setProcessChannelMode(QProcess::SeparateChannels);
        EndWithTest(process);
        process.start(program, args);
        if (!process.waitForStarted(30000))
            return false;
        return waitUntil([this] { return Output().contains("LISTENING ") || process.state() != QProcess::Running; }, 60000) &&
               process.state() == QProcess::Running;
    }
    void Say(const QByteArray &line) { process.write(line + '\n'); }
    QByteArray Output()
    {
        out += process.readAllStandardOutput();
        return out;
    }
    QByteArray Errors()
    {
        err += process.readAllStandardError();
        return err;
    }
    // The dock's command log from the given offset on.
    int Count(const QByteArray &line, qsizetype from = 0)
    {
        return int(Output().mid(from).count(line));
    }
    void Stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    }
    ~DockProcess() { Stop(); }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

// One dock of a world: its name in the test, the simulator's arguments and, for a network dock, its
// networkdocks row.
struct E2eDockSpec {
    const char *name;
    QStringList args;
    const char *address = nullptr;
    const char *dockType = nullptr;
    const char *serial = nullptr;
    const char *dockMode = "Live"; // or "Listening"
    QList<QByteArray> before = {}; // lines the dock is told before the program starts
};

// The program, its database and the docks, started once for all rows of a test program.
struct World {
    std::unique_ptr<TestDatabase> db;
    ShellProgramFolder folder;
    QProcess program;
    std::map<std::string, std::unique_ptr<DockProcess>> docks;
    QByteArray programErrors;
    QString failure;
    // Set before Start: the cluster the database copy lives on (else the shared one) and further
    // environment of the program ("NAME=value").
    const PrivateTestCluster *cluster = nullptr;
    QStringList programEnvironment;
    // Rows the program finds in its database when it starts (templates, e-mail settings).
    std::function<bool(TestDatabase &)> prepare;

    QByteArray ProgramErrors()
    {
        programErrors += program.readAllStandardError();
        return programErrors;
    }

    bool Start(const std::vector<E2eDockSpec> &specs)
    {
        db = cluster ? std::make_unique<TestDatabase>(cluster->server(), cluster->mainTemplate(), cluster->userTemplate())
                     : std::make_unique<TestDatabase>();
        if (const QString failed = folder.prepareBumpRun(*db); !failed.isEmpty())
            return Fail(failed);
        for (const E2eDockSpec &s : specs) {
            if (s.address && !db->addNetworkDock(QString::fromLatin1(s.address), QString::fromLatin1(s.dockType),
                                                 QString::fromLatin1(s.dockMode), true, QString::fromLatin1(s.serial)))
                return Fail(QStringLiteral("networkdocks: ") + db->lastError());
        }
        const QProcessEnvironment env = folder.environment();
        for (const E2eDockSpec &s : specs) {
            auto dock = std::make_unique<DockProcess>();
            dock->process.setProcessEnvironment(env);
            if (!dock->Start(s.args))
                return Fail(QStringLiteral("dock %1: %2").arg(QLatin1String(s.name), QString::fromUtf8(dock->Errors())));
            if (!s.before.isEmpty()) {
                for (const QByteArray &line : s.before)
                    dock->Say(line);
                // Lines are read in order: the answer to "records" comes after the lines before it.
                dock->Say("records");
                DockProcess *d = dock.get();
                if (!waitUntil([d] { return d->Output().contains("RECORDS "); }, 60000))
                    return Fail(QStringLiteral("dock %1 did not take its lines").arg(QLatin1String(s.name)));
            }
            docks[s.name] = std::move(dock);
        }
        if (prepare && !prepare(*db))
            return Fail(QStringLiteral("prepare: ") + db->lastError());
        folder.start(program, programEnvironment);
        if (!program.waitForStarted(30000))
            return Fail(QStringLiteral("program did not start"));
        // Each dock's page has asked its dock for its state: every page is up.
        for (auto &[name, dock] : docks) {
            DockProcess *d = dock.get();
            if (!waitUntil([&] { return d->Output().contains("COMMAND ") || program.state() != QProcess::Running; }, 120000) ||
                program.state() != QProcess::Running)
                return Fail(QStringLiteral("dock %1 never reached: %2").arg(QString::fromStdString(name),
                                                                             QString::fromUtf8(ProgramErrors())));
        }
        return true;
    }

    bool Fail(const QString &why)
    {
        failure = why;
        return false;
    }

    QVariant Value(const QString &sql, const QVariantList &values)
    {
        return db ? db->scalar(TestDatabase::Main, sql, values) : QVariant();
    }

    ~World()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
        docks.clear();
    }
};

