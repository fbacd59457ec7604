// Dock loading of the main window with 16 idle simulated WIZNET docks on loopback: the time per
// dock against what a dock costs at least, the round trips of its start-up commands ("GST", "SLV",
// "REE", "STC", "SLV", timed alone on one link) plus the 500 ms firmware-check timer.
//   dock_loading [docks, default 16]
// Needs the PostgreSQL cluster of the tests (VX_TEST_PGHOST, VX_TEST_PGPORT, VX_TEST_PGUSER and the
// template VX_TEST_PGDATABASE, as scripts/services/postgres exports them); a database copy of its
// own is made and dropped again, and a program folder of its own holds the dock images the pages'
// firmware checks read. Goal: the loading adds less than 10% to that least cost.
// Prints no figure unless every dock started and talked to its page; exit 77 without a cluster.

#include "Dialogs.h"
#include "DockFlashNames.h"
#include "DockImageCheck.h"
#include "DockSimulator.h"
#include "Global.h"
#include "Main.h"
#include "VantrelixDock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The docks' firmware, and the image of it that the pages' firmware checks find (nothing to do).
constexpr int kDockFirmware = 672;
// The other family's newest image, which the program folder must hold as well.
constexpr int kDigiFirmware = 690;

QString AddressOf(int k)
{
    return QStringLiteral("127.0.30.%1").arg(k + 1);
}

bool Admin(const QString &sql)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench_admin"));
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

bool WriteDockImage(const QString &path, int version)
{
    QByteArray b(DockImage::kSize, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7) & 0xFF);
    b[DockImage::kVersionOffset] = char(version >> 8);
    b[DockImage::kVersionOffset + 1] = char(version & 0xFF);
    b[DockImage::kMarkOffset] = char(DockImage::kValidMark >> 8);
    b[DockImage::kMarkOffset + 1] = char(DockImage::kValidMark & 0xFF);
    const QByteArray date("Dec 16 2026 12:00:00");
    b.replace(DockImage::kDateOffset, date.size() + 1, date + '\0');
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}

// Mean milliseconds of one dock's start-up commands on an enabled link.
double CommandCost(const QString &address)
{
    TDockSimulator sim;
    sim.SetFirmwareVersion(kDockFirmware);
    if (!sim.StartWiznet(QHostAddress(address)))
        return -1;
    TVantrelixDock dock;
    dock.SetDock_Comm_Mode(TDockMode::WIZNET);
    dock.SetEthernetAddress(address);
    dock.EnableDock(true);
    if (!dock.IsEnabled())
        return -1;
    const int rounds = 200;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < rounds; ++k) {
        bool busy = false;
        // A command that failed was not a round trip: no figure from such a run.
        if (!dock.GetIsDockBusy(busy) || !dock.SetDockMode(true, busy) || !dock.GetConfiguration() ||
            !dock.SetDateTime(QDateTime::currentDateTime()) || !dock.SetDockMode(true, busy)) {
            std::fprintf(stderr, "a start-up command failed on the timing dock %s\n", qPrintable(address));
            return -1;
        }
    }
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // 127.0.30.200 is the timing dock's.
    const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 199) : 16;
    if (qEnvironmentVariableIsEmpty("VX_TEST_PGHOST") || qEnvironmentVariableIsEmpty("VX_TEST_PGDATABASE")) {
        std::fprintf(stderr, "no database cluster: run under the environment of scripts/services/postgres start\n");
        return 77;
    }
    QStringList shown;
    Dialogs::setResponder([&shown](const DialogMessage &m) {
        shown << Dialogs::kindName(m.kind) + QStringLiteral(": ") + m.text;
        std::fprintf(stderr, "DIALOG %s: %s\n", qPrintable(Dialogs::kindName(m.kind)), qPrintable(m.text));
        return DialogResult::Ok;
    });

    // The program folder the main window reads: "DockFlash" with an image of each family.
    QTemporaryDir program;
    const QString flash = QDir(program.path()).filePath(QStringLiteral("DockFlash"));
    if (!program.isValid() || !QDir().mkpath(flash) ||
        !WriteDockImage(QDir(flash).filePath(QStringLiteral("wiznet.bin")), kDockFirmware) ||
        !WriteDockImage(QDir(flash).filePath(QStringLiteral("digi.bin")), kDigiFirmware)) {
        std::fprintf(stderr, "cannot write the program folder's dock images\n");
        return 1;
    }

    const QString host = qEnvironmentVariable("VX_TEST_PGHOST");
    const QString port = qEnvironmentVariable("VX_TEST_PGPORT");
    const QString user = qEnvironmentVariable("VX_TEST_PGUSER");
    const QString name = QStringLiteral("vx_bench_docks_%1").arg(getpid());
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_admin"));
        admin.setHostName(host);
        admin.setPort(port.toInt());
        admin.setUserName(user);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open() ||
            !Admin(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, qEnvironmentVariable("VX_TEST_PGDATABASE")))) {
            std::fprintf(stderr, "cannot make the database copy: %s\n", qPrintable(admin.lastError().text()));
            return 1;
        }
    }
    DBSettings.ServerName = host;
    DBSettings.ServerPort = port;
    DBSettings.UserName = user;
    DBSettings.DatabaseName = name;
    DatabaseAvailable = true;

    QStringList failures;
    {
        QSqlDatabase rows = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_rows"));
        rows.setHostName(host);
        rows.setPort(port.toInt());
        rows.setUserName(user);
        rows.setDatabaseName(name);
        if (!rows.open())
            failures << QStringLiteral("the database copy cannot be opened: ") + rows.lastError().text();
        for (int k = 0; k < count && failures.isEmpty(); ++k) {
            QSqlQuery q(rows);
            q.prepare(QStringLiteral("INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, dockserial, "
                                     "active, dockalias) VALUES (?, 'Wiznet', 'Live', 'Solv', '00000', true, ' ')"));
            q.addBindValue(AddressOf(k));
            if (!q.exec())
                failures << QStringLiteral("networkdocks row %1: %2").arg(AddressOf(k), q.lastError().text());
        }
        rows.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_rows"));

    {
        std::vector<std::unique_ptr<TDockSimulator>> docks;
        for (int k = 0; k < count && failures.isEmpty(); ++k) {
            docks.push_back(std::make_unique<TDockSimulator>());
            docks.back()->SetSerialNumber(quint32(1000 + k));
            docks.back()->SetFirmwareVersion(kDockFirmware);
            if (!docks.back()->StartWiznet(QHostAddress(AddressOf(k))))
                failures << QStringLiteral("cannot listen on %1 (run in a private network namespace)").arg(AddressOf(k));
        }
        const double commands = failures.isEmpty() ? CommandCost(QStringLiteral("127.0.30.200")) : -1;
        if (failures.isEmpty() && commands <= 0)
            failures << QStringLiteral("the start-up commands could not be timed on 127.0.30.200");
        if (failures.isEmpty()) {
            auto main = std::make_unique<TfrmMain>();
            GlobalVars = new TGlobalVars(main.get());
            main->setEnabled(false);
            // What the start-up's checks find in the program folder, as the program does.
            main->ProgramFolder = program.path();
            gDockFlashFolder = flash;
            gFlashVersionNameWiznet = main->GetLatestFlashVersion(QStringLiteral("WIZNET"));
            gFlashVersionNameDigi = main->GetLatestFlashVersion(QStringLiteral("DIGI"));
            QElapsedTimer t;
            t.start();
            main->LoadAllDocks();
            const double total = double(t.nsecsElapsed()) / 1e6;
            const int started = DockStartedCount;
            main.reset();
            GlobalVars = nullptr;
            int silent = 0;
            for (const auto &dock : docks)
                silent += dock->CommandLog.isEmpty() ? 1 : 0;
            if (started != count)
                failures << QStringLiteral("%1 of %2 docks started").arg(started).arg(count);
            if (silent > 0)
                failures << QStringLiteral("%1 docks heard no command from their page").arg(silent);
            if (failures.isEmpty()) {
                const double perDock = total / count;
                const double least = commands + 500.0;
                std::printf("docks started:        %d of %d\n", started, count);
                std::printf("loading, total:       %.1f ms\n", total);
                std::printf("per dock:             %.1f ms\n", perDock);
                std::printf("start-up commands:    %.2f ms (round trips of GST, SLV, REE, STC, SLV)\n", commands);
                std::printf("least cost per dock:  %.1f ms (commands + 500 ms firmware-check timer)\n", least);
                std::printf("overhead:             %.1f%% (goal below 10%%)\n", (perDock / least - 1.0) * 100.0);
            }
        }
    }

    Admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    QSqlDatabase::removeDatabase(QStringLiteral("bench_admin"));
    if (failures.isEmpty())
        return 0;
    std::printf("no figures: the run did not do the work\n");
    for (const QString &f : std::as_const(failures))
        std::printf("  %s\n", qPrintable(f));
    for (const QString &m : std::as_const(shown))
        std::printf("  message shown: %s\n", qPrintable(m.left(300)));
    return 1;
}
