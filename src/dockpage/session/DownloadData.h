#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The instrument memory download of a docking (VXDockMemory.cpp): where it stands, the lines it
// collects for the files and the database, and its progress.
struct TDownloadData {
    bool MemoryDownloadActive = false;
    bool ResumeDownload = false;
    bool ResumeInSession = false;
    std::uint8_t DownloadStatus = 0;
    std::unique_ptr<QStringList> HeaderLines, EventLines, SessionLines, DatalogLines;
    std::vector<std::array<std::uint8_t, 8>> DatalogRecords;
    QString LastFlatFileName;

    int CurrentSession = 0;
    QDateTime SessionStartTime, SessionEndTime;
    int RestartRecord = 0;
    int SessionPass = 0;
    // Downloaded this docking and not yet written to a file or stored: the logger keeps them.
    bool EventsNotKept = false;
    bool SessionsNotKept = false;
    bool RecordRequestPending = false;
    int EvtProgressPosition = 0, EvtProgressTotal = 0;
    int SesProgressPosition = 0, SesProgressTotal = 0;
    int RecProgressPosition = 0, RecProgressTotal = 0;
};
