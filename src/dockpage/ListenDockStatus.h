#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "LedIndicator.h"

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

    void cbDetailsClick();
};
