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
#include <algorithm>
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

// What the program's pages showed, as its page watch file (VANTRELIX_PAGE_WATCH) tells it: one line
// per change, "<ms> <page> <item> <value>". Lines are kept in order; a mark is a line count.
class PageView {
public:
    struct Change {
        QString page, item, value;
    };

    QString file;

    // Reads what was added since the last call; a line is taken only once it is whole.
    const std::vector<Change> &Changes()
    {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.seek(m_read)) {
            const QByteArray got = f.readAll();
            m_read += got.size();
            m_pending += got;
            qsizetype end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_pending.left(end));
                m_pending.remove(0, end + 1);
                const QStringList words = line.split(QLatin1Char(' '));
                if (words.size() >= 3)
                    m_changes.push_back({words[1], words[2], line.section(QLatin1Char(' '), 3)});
            }
        }
        return m_changes;
    }
    std::size_t Mark() { return Changes().size(); }

    // The item's value now (after the last change read), null when it never showed.
    QString Now(const QString &page, const QString &item)
    {
        const std::vector<Change> &all = Changes();
        for (auto c = all.rbegin(); c != all.rend(); ++c)
            if (c->page == page && c->item == item)
                return c->value;
        return {};
    }
    // Whether the item showed the value at some moment since the mark.
    bool Showed(const QString &page, const QString &item, const QString &value, std::size_t from = 0)
    {
        const std::vector<Change> &all = Changes();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].page == page && all[i].item == item && all[i].value == value)
                return true;
        return false;
    }
    bool ShowedStarting(const QString &page, const QString &item, const QString &start, std::size_t from = 0)
    {
        const std::vector<Change> &all = Changes();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].page == page && all[i].item == item && all[i].value.startsWith(start))
                return true;
        return false;
    }
    // Log lines written since the mark (a cleared log starts again).
    QStringList Log(const QString &page, std::size_t from = 0)
    {
        QStringList lines;
        const std::vector<Change> &all = Changes();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].page == page && all[i].item == QLatin1String("log"))
                lines << all[i].value;
        return lines;
    }
    bool Logged(const QString &page, const QString &start, std::size_t from = 0)
    {
        const QStringList lines = Log(page, from);
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
    }
    // The page's changes since the mark, for a failure message.
    std::string Seen(const QString &page, std::size_t from = 0)
    {
        std::string text;
        const std::vector<Change> &all = Changes();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].page == page)
                text += (all[i].item + QLatin1Char(' ') + all[i].value).toStdString() + "\n";
        return text;
    }

private:
    qint64 m_read = 0;
    QByteArray m_pending;
    std::vector<Change> m_changes;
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
    // What the pages showed.
    PageView pages;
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
        return StartProgram();
    }

    // Starts the program (again, once an earlier run ended) on the same database and docks; what
    // its pages show is read from the start of this run.
    bool StartProgram()
    {
        ProgramErrors(); // an ended run's last lines are kept
        std::map<std::string, qsizetype> seen;
        for (auto &[name, dock] : docks)
            seen[name] = dock->Output().size();
        pages = PageView();
        pages.file = folder.path(QStringLiteral("page-watch.log"));
        folder.start(program, programEnvironment + QStringList{QStringLiteral("VANTRELIX_PAGE_WATCH=") + pages.file});
        if (!program.waitForStarted(30000))
            return Fail(QStringLiteral("program did not start"));
        // Each dock's page has asked its dock for its state: every page is up.
        for (auto &[name, dock] : docks) {
            DockProcess *d = dock.get();
            const qsizetype from = seen[name];
            if (!waitUntil([&] { return d->Output().mid(from).contains("COMMAND ") || program.state() != QProcess::Running; },
                           120000) ||
                program.state() != QProcess::Running)
                return Fail(QStringLiteral("dock %1 never reached: %2").arg(QString::fromStdString(name),
                                                                             QString::fromUtf8(ProgramErrors())));
        }
        return true;
    }

    // The page of a dock as the page watch names it: its network address or USB device name.
    static QString PageOf(const E2eDockSpec &spec)
    {
        if (spec.address)
            return QString::fromLatin1(spec.dockMode == QByteArray("Listening") ? "listening" : spec.address);
        const qsizetype name = spec.args.indexOf(QStringLiteral("--name"));
        return name >= 0 && name + 1 < spec.args.size() ? spec.args[name + 1] : QString();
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

