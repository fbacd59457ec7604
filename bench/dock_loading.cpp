// Dock loading of the main window with 16 idle simulated WIZNET docks on loopback: the time per
// dock against what a dock costs at least, the round trips of its start-up commands ("GST", "SLV",
// "REE", "STC", "SLV", timed alone on one link) plus the 500 ms firmware-check timer.
//   dock_loading [docks, default 16]
// Needs the PostgreSQL cluster of the tests (VX_TEST_PGHOST, VX_TEST_PGPORT, VX_TEST_PGUSER and the
// template VX_TEST_PGDATABASE, as scripts/services/postgres exports them); a database copy of its
// own is made and dropped again. Goal: the loading adds less than 10% to that least cost.

#include "Dialogs.h"
#include "DockSimulator.h"
#include "Global.h"
#include "Main.h"
#include "VantrelixDock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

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

// Mean milliseconds of one dock's start-up commands on an enabled link.
double CommandCost(const QString &address)
{
    TDockSimulator sim;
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
        dock.GetIsDockBusy(busy);
        dock.SetDockMode(true, busy);
        dock.GetConfiguration();
        dock.SetDateTime(QDateTime::currentDateTime());
        dock.SetDockMode(true, busy);
    }
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    if (qEnvironmentVariableIsEmpty("VX_TEST_PGHOST")) {
        std::fprintf(stderr, "no database cluster: run under the environment of scripts/services/postgres start\n");
        return 1;
    }
    Dialogs::setResponder([](const DialogMessage &m) {
        std::fprintf(stderr, "DIALOG %s: %s\n", qPrintable(Dialogs::kindName(m.kind)), qPrintable(m.text));
        return DialogResult::Ok;
    });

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
            std::fprintf(stderr, "cannot make the database copy\n");
            return 1;
        }
    }
    DBSettings.ServerName = host;
    DBSettings.ServerPort = port;
    DBSettings.UserName = user;
    DBSettings.DatabaseName = name;
    DatabaseAvailable = true;

    int result = 0;
    {
        QSqlDatabase rows = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_rows"));
        rows.setHostName(host);
        rows.setPort(port.toInt());
        rows.setUserName(user);
        rows.setDatabaseName(name);
        rows.open();
        for (int k = 0; k < count; ++k) {
            QSqlQuery q(rows);
            q.prepare(QStringLiteral("INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, dockserial, "
                                     "active, dockalias) VALUES (?, 'Wiznet', 'Live', 'Solv', '00000', true, ' ')"));
            q.addBindValue(AddressOf(k));
            q.exec();
        }
        rows.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_rows"));

    {
        std::vector<std::unique_ptr<TDockSimulator>> docks;
        for (int k = 0; k < count; ++k) {
            docks.push_back(std::make_unique<TDockSimulator>());
            docks.back()->SetSerialNumber(quint32(1000 + k));
            if (!docks.back()->StartWiznet(QHostAddress(AddressOf(k)))) {
                std::fprintf(stderr, "cannot listen on %s\n", qPrintable(AddressOf(k)));
                result = 1;
            }
        }
        const double commands = CommandCost(QStringLiteral("127.0.30.200"));
        if (result == 0 && commands > 0) {
            auto main = std::make_unique<TfrmMain>();
            GlobalVars = new TGlobalVars(main.get());
            main->setEnabled(false);
            QElapsedTimer t;
            t.start();
            main->LoadAllDocks();
            const double total = double(t.nsecsElapsed()) / 1e6;
            const double perDock = total / count;
            const double least = commands + 500.0;
            std::printf("docks started:        %d of %d\n", DockStartedCount, count);
            std::printf("loading, total:       %.1f ms\n", total);
            std::printf("per dock:             %.1f ms\n", perDock);
            std::printf("start-up commands:    %.2f ms (round trips of GST, SLV, REE, STC, SLV)\n", commands);
            std::printf("least cost per dock:  %.1f ms (commands + 500 ms firmware-check timer)\n", least);
            std::printf("overhead:             %.1f%% (goal below 10%%)\n", (perDock / least - 1.0) * 100.0);
            if (DockStartedCount != count)
                result = 1;
            main.reset();
        } else {
            result = 1;
        }
    }

    Admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    QSqlDatabase::removeDatabase(QStringLiteral("bench_admin"));
    return result;
}
