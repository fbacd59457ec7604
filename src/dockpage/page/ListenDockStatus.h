#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "LedIndicator.h"

#include <vector>

// One row of the listening page per listening network dock: download lights, record counts and a
// detail log that the row folds open.
class TfraListenDockStatus : public QWidget {
    Q_OBJECT
public:
    explicit TfraListenDockStatus(QWidget *parent = nullptr);

    QGroupBox *gbListenStatus;
    TLedIndicator *ledDownloading, *ledProcessing, *ledOK, *ledFault;
    QLabel *lblRecords, *lblTotRecords;
    QLabel *lblRecordsValue, *lblTotRecordsValue;
    QPushButton *cbDetails;
    QPlainTextEdit *memDLDetails;
    // Records downloaded from this dock since the frame was filled; set until the first poll fills it.
    int TotalRecords = 0;
    bool FirstFill = true;

    void cbDetailsClick();
};

// The listening page's frames, one per listening dock, by the dock's index in the listening list.
extern std::vector<QPointer<TfraListenDockStatus>> ListenStatusFrames;
