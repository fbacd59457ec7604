#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A dock's own test of a seated instrument as the simulated dock plays it after "TST" 0: the events
// it raises (dock states '7', gas readings '9', span cause 'B', audio 'E'), one every StepMs
// (nominal, through Clock), then the record it stores and the result ('3') it reports.
struct DockTestScript {
    QString Name;
    QList<QByteArray> Events; // event code followed by its argument bytes
    quint8 Result = 0;        // TTestResult
    quint8 PassFailBits = 0;  // of the stored record
    int StepMs = 150;

    // "bump" and "calibration" pass; "bump-fail" completes but its record fails; "result-N" ends
    // with result N (a failed test) after the first states.
    static std::optional<DockTestScript> Named(const QString &name);
    static QStringList Names();
};
