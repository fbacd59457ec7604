#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// The alarm e-mail that a memory download composes and a worker job sends (VXDockMemoryDb.cpp).
struct TAlarmMailData {
    QString EmailSubject;
    std::unique_ptr<QStringList> EmailLines;
    bool AlarmEmailJobArmed = false;
};
