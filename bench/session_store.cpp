// Datalogger records per second stored by the dock page's session writer (AddSesDataToDb), against
// a bare insert loop that writes the same session, datalogger and datalogger-sensor rows with
// prepared statements and one transaction per session, on the same server.
//   session_store [sessions, default 4] [records per session, default 2000]
// It needs the test cluster (scripts/services/postgres start; the VX_TEST_PG* variables); it makes
// a scratch copy of the main database and drops it again. Goal: the writer reaches at least half
// of the bare loop: the per-record work is two inserts, as in the loop. A run in which the writer or
// the loop did not store every row prints no figure and ends non-zero; exit 77 without a cluster.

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

// Of this run alone: two runs at once on one cluster do not drop each other's copy.
const QString kScratch = QStringLiteral("vx_bench_session_store_%1").arg(QCoreApplication::applicationPid());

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

// The same rows as the writer, without its checks, progress and owner lookups; -1 when a row was
// not written.
double BareLoop(int sessions, int records)
{
    QElapsedTimer t;
    bool ok = true;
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
            ok = db.transaction() && ok;
            session.addBindValue(QDateTime(QDate(2020, 1, s), QTime(6, 0)));
            ok = session.exec() && session.next() && ok;
            const int sesIdx = session.value(0).toInt();
            session.finish();
            for (int r = 1; r <= records; ++r) {
                data.addBindValue(sesIdx);
                data.addBindValue(QDateTime(QDate(2020, 1, s), QTime(6, 0)).addSecs(r * 10));
                data.addBindValue(r % 3);
                ok = data.exec() && data.next() && ok;
                const int dlIdx = data.value(0).toInt();
                data.finish();
                for (const QVariant &v : {QVariant(sesIdx), QVariant(dlIdx), QVariant(r), QVariant(-r), QVariant(r),
                                          QVariant(r % 3)})
                    sensor.addBindValue(v);
                ok = sensor.exec() && ok;
            }
            ok = db.commit() && ok;
        }
        if (!ok)
            std::fprintf(stderr, "bare loop: %s\n", qPrintable(db.lastError().text()));
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    return ok ? seconds : -1;
}

// Datalogger rows in the scratch copy; -1 when they cannot be counted.
int StoredRecords()
{
    int n = -1;
    {
        QSqlDatabase db = Open(QStringLiteral("count"), kScratch);
        QSqlQuery q(db);
        if (db.isOpen() && q.exec(QStringLiteral("SELECT count(*) FROM dldata")) && q.next())
            n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTRELIX_DIALOGS", "auto");
    QApplication app(argc, argv);
    const int sessions = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 255) : 4;
    const int records = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 8184) : 2000;
    if (qEnvironmentVariable("VX_TEST_PGHOST").isEmpty() || qEnvironmentVariable("VX_TEST_PGDATABASE").isEmpty()) {
        std::fprintf(stderr, "the test cluster is not set (VX_TEST_PGHOST): run under the environment of "
                             "scripts/services/postgres start\n");
        return 77;
    }
    if (!Admin(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(kScratch, qEnvironmentVariable("VX_TEST_PGDATABASE"))))
        return 1;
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
            std::printf("no figures: %s\n", devices.listening() ? "the instrument did not come online"
                                                                 : "the simulated dock does not listen");
        } else {
            page.Solvane1->DownloadSessions();
            if (!Clock::pumpUntil([&] { return headers; }, 10000)) {
                std::printf("no figures: the session headers did not arrive\n");
            } else {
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
                const double total = double(sessions) * records;
                // Every record the writer was given must be in the copy: a writer that skipped rows
                // would look fast.
                const int rows = StoredRecords();
                const double bare = stored && rows == int(total) ? BareLoop(sessions, records) : -1;
                if (!stored || rows != int(total)) {
                    std::printf("no figures: the writer %s %d of %d records\n", stored ? "stored" : "failed after",
                                rows, int(total));
                } else if (bare <= 0) {
                    std::printf("no figures: the bare insert loop failed (above)\n");
                } else {
                    std::printf("%d sessions x %d records: writer %.0f records/s, bare insert loop %.0f records/s, "
                                "ratio %.3f\n",
                                sessions, records, total / writer, total / bare, bare / writer);
                    result = 0;
                }
            }
        }
        GlobalVars = nullptr;
    }
    Admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(kScratch));
    return result;
}
