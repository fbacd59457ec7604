// Datalogger records per second downloaded from a simulated instrument seated in a simulated dock
// (WIZNET and DIGI on loopback, the dock and instrument on a thread of their own), against the rate
// the instrument's own pacing allows.
//   instrument_download [records, default 1400] [pacing ms per reply, default 150] [records per packet, default 14]
// The instrument answers each "DSD" after the pacing delay, so it cannot deliver more than
// (records per packet) / (pacing) records per second. Two ratios are printed: the download against
// that rate, and the download against a bare request loop on the same instrument link (the same
// "DSD" requests, no download logic). The dock link keeps 100 ms after every user-data send before its next,
// so with a pacing below that the link is the limit. Goal: the download reaches at least 0.9 of the
// bare loop, i.e. the link, not our code, is the limit. A transport whose download or bare loop did
// not bring every record prints no figure, and the run ends non-zero.

#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "SeatedInstrumentThread.h"
#include "Solvane.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

struct Result {
    bool ok = false;
    int records = 0;
    double seconds = 0;
    QString failure; // what went wrong when not ok
};

constexpr int HandshakeReplyMs = 150;

// Downloads the session's records, through TSolvane or through a bare request loop on the link.
Result Download(TDockMode mode, const QHostAddress &address, int recordCount, int pacingMs, int perPacket, bool bare)
{
    Result result;
    InstrumentSimulator::Config config;
    config.firmware = "9.21";
    SeatedInstrumentThread devices(mode, address, config, [&](InstrumentSimulator &instrument) {
        instrument.sessions.push_back(InstrumentSimulator::makeSession(
            1, recordCount, InstrumentSimulator::packTime(QDateTime(QDate(2026, 1, 5), QTime(6, 0, 0))), 10));
        if (pacingMs > 0)
            instrument.misbehave("DSD", InstrumentSimulator::Fault::Delay, 1000000, pacingMs);
        // The handshake sends its next request from inside the reply handler: its replies come
        // after the dock link's send pause, so that none arrives inside that handler.
        for (const char *command : {"ENQ", "WHO", "VFL", "FLV"})
            instrument.misbehave(command, InstrumentSimulator::Fault::Delay, 1000, HandshakeReplyMs);
    });
    if (!devices.listening()) {
        result.failure = QStringLiteral("cannot listen on %1").arg(address.toString());
        return result;
    }

    TVantrelixDock dock;
    dock.SetDock_Comm_Mode(mode);
    dock.SetEthernetAddress(address.toString());
    dock.SetCommandTimeOut(3000);
    dock.EnableDock(true);
    TQelLink link;
    link.setVantrelixDock(&dock);
    TSolvane solvane;
    solvane.setQelLink(&link);
    solvane.setTimeOut(5);
    solvane.GoOnline(true);
    if (!Clock::pumpUntil([&] { return solvane.OnLine(); }, 10000)) {
        result.failure = QStringLiteral("the instrument did not come online");
        return result;
    }
    bool headers = false;
    solvane.OnSessionsDownloaded = [&](QObject *, TDownloadResult) { headers = true; };
    solvane.DownloadSessions();
    if (!Clock::pumpUntil([&] { return headers; }, 10000)) {
        result.failure = QStringLiteral("the session headers did not arrive");
        return result;
    }

    if (bare) {
        // The same requests, answered by counting the records of each reply.
        int next = 1;
        auto request = [&] {
            link.SendMsg(QByteArrayLiteral("DSD") + char(1) + char(next >> 8) + char(next & 0xFF) + char(perPacket), 5);
        };
        bool failed = false;
        link.OnReceiveMsg = [&](QObject *, const QByteArray &reply) {
            const qsizetype at = reply.indexOf("ACK");
            if (at < 0 || reply.size() < at + 6) {
                failed = true;
                return;
            }
            next += std::uint8_t(reply[at + 5]);
            // Sent from the event loop, not from inside the receive handler (as the download does).
            if (next <= recordCount)
                QMetaObject::invokeMethod(&link, request, Qt::QueuedConnection);
        };
        link.OnTimeOut = [&](QObject *, quint16) { failed = true; };
        QElapsedTimer t;
        t.start();
        request();
        Clock::pumpUntil([&] { return failed || next > recordCount; }, 600000);
        result.seconds = double(t.nsecsElapsed()) / 1e9;
        result.records = next - 1;
        result.ok = !failed && result.records == recordCount;
        if (!result.ok)
            result.failure = QStringLiteral("the bare loop brought %1 of %2 records%3")
                                 .arg(result.records)
                                 .arg(recordCount)
                                 .arg(failed ? QStringLiteral(" (a reply was refused or timed out)") : QString());
        return result;
    }

    bool done = false;
    TDownloadResult outcome = ddMissingData;
    solvane.OnRecordsDownloaded = [&](QObject *, TDownloadResult r) {
        outcome = r;
        done = true;
    };
    solvane.OnErrorDownloadingRecords = [&](QObject *) { done = true; };
    solvane.OnTimeOut = [&](QObject *) { done = true; };
    solvane.setRecordsPerPacket(perPacket);
    QElapsedTimer t;
    t.start();
    solvane.DownloadRecords(1, 1);
    Clock::pumpUntil([&] { return done; }, 600000);
    result.seconds = double(t.nsecsElapsed()) / 1e9;
    result.records = int(solvane.Records.size());
    result.ok = done && outcome == ddNoError && result.records == recordCount;
    if (!result.ok)
        result.failure = QStringLiteral("the download brought %1 of %2 records%3")
                             .arg(result.records)
                             .arg(recordCount)
                             .arg(!done                   ? QStringLiteral(" and did not end")
                                  : outcome != ddNoError ? QStringLiteral(" and ended with an error")
                                                         : QString());
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("VANTRELIX_DIALOGS", "auto");
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1400;
    const int pacingMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 150;
    const int perPacket = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 255) : 14;
    const double allowed = perPacket * 1000.0 / pacingMs;

    struct Transport {
        const char *name;
        TDockMode mode;
        const char *address;
    };
    const Transport transports[] = {{"WIZNET", TDockMode::WIZNET, "127.8.9.1"}, {"DIGI", TDockMode::DIGI, "127.8.9.2"}};
    std::printf("%d records, %d per packet, instrument pacing %d ms per reply: at most %.0f records/s\n", records,
                perPacket, pacingMs, allowed);
    bool allOk = true;
    for (const Transport &tr : transports) {
        const Result download = Download(tr.mode, QHostAddress(tr.address), records, pacingMs, perPacket, false);
        const Result bare = Download(tr.mode, QHostAddress(tr.address), records, pacingMs, perPacket, true);
        if (!download.ok || !bare.ok || download.seconds <= 0 || bare.seconds <= 0) {
            allOk = false;
            const QString why = !download.ok ? download.failure
                                : !bare.ok   ? bare.failure
                                             : QStringLiteral("no time was measured");
            std::printf("%-7s no figures: %s\n", tr.name, qPrintable(why));
            continue;
        }
        const double rate = download.records / download.seconds;
        const double bareRate = bare.records / bare.seconds;
        std::printf("%-7s download %7.1f records/s, bare link loop %7.1f records/s; ratio to pacing %.3f, to the "
                    "link %.3f\n",
                    tr.name, rate, bareRate, rate / allowed, rate / bareRate);
    }
    return allOk ? 0 : 1;
}
