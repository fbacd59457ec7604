/*
 * Builds the row widget that shows one listening dock's download: status lights, two record counts
 * and a log that folds open. The constructor places everything at fixed positions inside one group
 * box, and cbDetailsClick folds the row by changing heights alone. PageWatch.cpp reads the lights
 * and counts through the public members, reaching each row through ListenStatusFrames.
 */
#include "ListenDockStatus.h"

namespace {
QLabel *makeValue(QWidget *parent, const char *name, int x)
{
    auto *label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Base);
    label->setAlignment(Qt::AlignCenter);
    // The value sits right under its caption, which spans y 16 to 32. The total, 60 wide at x 385,
    // is centred on 415, as is its 90 wide caption at x 370.
    label->setGeometry(x, 32, 60, 16);
    return label;
}
} // namespace

TfraListenDockStatus::TfraListenDockStatus(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fraListenDockStatus"));
    resize(586, 59);
    gbListenStatus = new QGroupBox(this);
    gbListenStatus->setObjectName(QStringLiteral("gbListenStatus"));
    gbListenStatus->setGeometry(0, 0, 585, 55);
    QFont f = gbListenStatus->font();
    f.setPointSize(11);
    gbListenStatus->setFont(f);

    ledDownloading = TLedIndicator::Create(gbListenStatus, "ledDownloading", Qt::yellow, QRect(8, 24, 80, 18), QStringLiteral("Download"));
    ledProcessing = TLedIndicator::Create(gbListenStatus, "ledProcessing", Qt::yellow, QRect(92, 24, 80, 18), QStringLiteral("Query"));
    ledOK = TLedIndicator::Create(gbListenStatus, "ledOK", Qt::green, QRect(176, 24, 80, 18), QStringLiteral("OK"));
    ledFault = TLedIndicator::Create(gbListenStatus, "ledFault", Qt::red, QRect(236, 24, 80, 18), QStringLiteral("Fault"));

    lblRecords = new QLabel(QStringLiteral("Records"), gbListenStatus);
    lblRecords->setGeometry(304, 16, 60, 16);
    lblRecords->setAlignment(Qt::AlignCenter);
    lblRecordsValue = makeValue(gbListenStatus, "lblRecordsValue", 304);
    lblTotRecords = new QLabel(QStringLiteral("Total Records"), gbListenStatus);
    lblTotRecords->setGeometry(370, 16, 90, 16);
    lblTotRecords->setAlignment(Qt::AlignCenter);
    lblTotRecordsValue = makeValue(gbListenStatus, "lblTotRecordsValue", 385);

    cbDetails = new QPushButton(QStringLiteral("Show Details..."), gbListenStatus);
    cbDetails->setObjectName(QStringLiteral("cbDetails"));
    cbDetails->setGeometry(470, 20, 105, 26);
    connect(cbDetails, &QPushButton::clicked, this, [this] { cbDetailsClick(); });

    memDLDetails = new QPlainTextEdit(gbListenStatus);
    memDLDetails->setObjectName(QStringLiteral("memDLDetails"));
    memDLDetails->setReadOnly(true);
    memDLDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDLDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDLDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log begins at y 55, the folded box's height, so Qt clips it away until the box grows to
    // 270, where it ends at 264.
    memDLDetails->setGeometry(8, 55, 569, 209);
}

void TfraListenDockStatus::cbDetailsClick()
{
    // The box's height is the only record of the fold state: this 270 must equal the height set on
    // opening, or the row would never fold again.
    if (gbListenStatus->height() == 270) {
        gbListenStatus->resize(gbListenStatus->width(), 55);
        resize(width(), 57);
        cbDetails->setText(QStringLiteral("Show Details..."));
    } else {
        gbListenStatus->resize(gbListenStatus->width(), 270);
        resize(width(), 280);
        cbDetails->setText(QStringLiteral("Hide Details..."));
    }
}

// A QPointer turns null when its frame is deleted but keeps its slot, so readers must test each
// entry.
std::vector<QPointer<TfraListenDockStatus>> ListenStatusFrames;
