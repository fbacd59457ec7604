#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

// Event options of the settings template, read by the memory download and the alarm e-mail.
struct TTemplateEventOptions {
    bool EventsOnly = false;
    bool SessionsWithEvents = false;
    bool DangerTimeEmail = false;       // e-mail danger events lasting at least the duration
    int DangerTimeEmailDuration = 0;    // seconds
    bool StelEventEmail = false;
    bool TwaEventEmail = false;
    bool CustomAlarmEmail = false;
    bool CustomEventSeen = false;
};

// The docked instrument as the settings template works on it: copies of the three settings images
// and of what the template reads, taken when the template job is armed and put back by its
// completion, so that a template that cannot be applied whole leaves the instrument as it was.
struct TTemplateInstrument {
    QByteArray UnitEE, SensorEE, AlarmParms;
    bool IsNewGeneration = false;
    char FlashVariant = ' ';
    std::uint8_t InstrType = 0;
    std::uint8_t SensorCode = 0;
    QDateTime FullCalDate;
    int CalDueReminder = 0;
};

// The settings template applied to the docked instrument (VXDockTemplate.cpp) and what it decided
// for the rest of the docking.
struct TTemplateJobData {
    QString TemplateName;
    int TemplateId = 0;
    int CalDueReminder = 0;
    bool DownloadData = false;
    bool ClearEventlogger = false;
    bool ClearDatalogger = false;
    bool ForceCalibration = false;
    TTemplateEventOptions EventOptions;
};
