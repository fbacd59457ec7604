// Datalogger records per second stored by the dock page's session writer (AddSesDataToDb), against
// a bare insert loop that writes the same session, datalogger and datalogger-sensor rows with
// prepared statements and one transaction per session, on the same server.
//   session_store [sessions, default 4] [records per session, default 2000]
// It needs the test cluster (scripts/services/postgres start; the VX_TEST_PG* variables); it makes
// a scratch copy of the main database and drops it again. Goal: the writer reaches at least half
// of the bare loop: the per-record work is two inserts, as in the loop.

#include "Global.h"
#include "InstrumentSimulator.h"
#include "SeatedInstrumentThread.h"
#include "Solvane.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include "Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kScratch = QStringLiteral("vx_bench_session_store");

QSqlDatabase Open(const QString &name, const QString &database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(qEnvironmentVariable("VX_TEST_PGHOST"));
    db.setPort(qEnvironmentVariableIntValue("VX_TEST_PGPORT"));
    db.setUserName(qEnvironmentVariable("VX_TEST_PGUSER"));
    db.setDatabaseName(database);
    db.open();
    return db;
}

bool Admin(const QString &sql)
{
    bool ok = false;
    {
        QSqlDatabase db = Open(QStringLiteral("admin"), QStringLiteral("postgres"));
        QSqlQuery q(db);
        ok = db.isOpen() && q.exec(sql);
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return ok;
}

// The same rows as the writer, without its checks, progress and owner lookups.
double BareLoop(int sessions, int records)
{
    QElapsedTimer t;
    {
        QSqlDatabase db = Open(QStringLiteral("bare"), kScratch);
        QSqlQuery session(db), data(db), sensor(db);
        session.prepare(QStringLiteral("INSERT INTO sesdata (instrument_type, instr_serial_number, starttime) "
                                       "VALUES ('SV', '04711', ?) RETURNING sesidx"));
        data.prepare(QStringLiteral("INSERT INTO dldata (sesidx, rectime, tempmin, tempmax, batt, alarmstatus1) "
                                    "VALUES (?, ?, 0, 0, -999, ?) RETURNING dlidx"));
        sensor.prepare(QStringLiteral("INSERT INTO dlsensors (sesidx, dlidx, senid, sensor_name, sensor_serial, pmax, "
                                      "pmin, pavg, alarmflags) VALUES (?, ?, 1, 'CO', '004711', ?, ?, ?, ?)"));
        t.start();
        for (int s = 1; s <= sessions; ++s) {
            db.transaction();
            session.addBindValue(QDateTime(QDate(2020, 1, s), QTime(6, 0)));
            session.exec();
            session.next();
            const int sesIdx = session.value(0).toInt();
            session.finish();
            for (int r = 1; r <= records; ++r) {
                data.addBindValue(sesIdx);
                data.addBindValue(QDateTime(QDate(2020, 1, s), QTime(6, 0)).addSecs(r * 10));
                data.addBindValue(r % 3);
                data.exec();
                data.next();
                const int dlIdx = data.value(0).toInt();
                data.finish();
                for (const QVariant &v : {QVariant(sesIdx), QVariant(dlIdx), QVariant(r), QVariant(-r), QVariant(r),
                                          QVariant(r % 3)})
                    sensor.addBindValue(v);
                sensor.exec();
            }
            db.commit();
        }
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTRELIX_DIALOGS", "auto");
    QApplication app(argc, argv);
    const int sessions = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 255) : 4;
    const int records = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 8184) : 2000;
    if (qEnvironmentVariable("VX_TEST_PGHOST").isEmpty()) {
        std::fprintf(stderr, "the test cluster is not set (VX_TEST_PGHOST)\n");
        return 2;
    }
    Admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kScratch));
    if (!Admin(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(kScratch, qEnvironmentVariable("VX_TEST_PGDATABASE"))))
        return 2;
    DBSettings.ServerName = qEnvironmentVariable("VX_TEST_PGHOST");
    DBSettings.ServerPort = qEnvironmentVariable("VX_TEST_PGPORT");
    DBSettings.UserName = qEnvironmentVariable("VX_TEST_PGUSER");
    DBSettings.DatabaseName = kScratch;

    int result = 1;
    {
        TGlobalVars vars;
        GlobalVars = &vars;
        const QHostAddress address(QStringLiteral("127.8.9.24"));
        InstrumentSimulator::Config config;
        SeatedInstrumentThread devices(TDockMode::WIZNET, address, config, [&](InstrumentSimulator &instrument) {
            for (int s = 1; s <= sessions; ++s)
                instrument.sessions.push_back(InstrumentSimulator::makeSession(
                    s, records, InstrumentSimulator::packTime(QDateTime(QDate(2026, 1, s), QTime(6, 0, 0))), 10));
        });
        TfraDockInfo page;
        page.WorkerThread->Channel1Sync = [](QObject *) {};
        TVantrelixDock &dock = *page.VantrelixDock1;
        dock.SetUSBDevice(nullptr);
        dock.SetDock_Comm_Mode(TDockMode::WIZNET);
        dock.SetEthernetAddress(address.toString());
        dock.EnableDock(true);
        page.Solvane1->setTimeOut(5);
        page.Solvane1->OnIsOnline = nullptr;
        page.Solvane1->GoOnline(true);
        bool headers = false;
        page.Solvane1->OnSessionsDownloaded = [&](QObject *, TDownloadResult) { headers = true; };
        if (!devices.listening() || !Clock::pumpUntil([&] { return page.Solvane1->OnLine(); }, 10000)) {
            std::fprintf(stderr, "instrument not online\n");
        } else {
            page.Solvane1->DownloadSessions();
            if (Clock::pumpUntil([&] { return headers; }, 10000)) {
                // The page's copy of every session's records, as the record download leaves it.
                page.DatalogRecords.assign(1, {});
                for (int s = 1; s <= sessions; ++s) {
                    for (const QByteArray &r : InstrumentSimulator::makeSession(s, records, 0, 10).records) {
                        std::array<std::uint8_t, 8> entry{};
                        std::copy(r.begin(), r.end(), entry.begin());
                        page.DatalogRecords.push_back(entry);
                    }
                    page.DatalogRecords.push_back({});
                }
                QElapsedTimer t;
                t.start();
                const bool stored = page.AddSesDataToDb(9, 1);
                const double writer = double(t.nsecsElapsed()) / 1e9;
                const double bare = BareLoop(sessions, records);
                const double total = double(sessions) * records;
                std::printf("%d sessions x %d records: writer %.0f records/s, bare insert loop %.0f records/s, "
                            "ratio %.3f%s\n",
                            sessions, records, total / writer, total / bare, bare / writer,
                            stored ? "" : "  (writer failed)");
                result = stored ? 0 : 1;
            }
        }
        GlobalVars = nullptr;
    }
    Admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kScratch));
    return result;
}
