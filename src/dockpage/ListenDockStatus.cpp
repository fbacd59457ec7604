/*
 * Lays out a row of four captioned lights, two record counters and a detail log at fixed
 * positions, and folds the row open or shut from its button. The log is never hidden or rebuilt:
 * it sits below the edge of the folded group box, which clips it, so folding is purely a change of
 * heights. The height of the group box is also the only record of whether the row is open.
 */
#include "ListenDockStatus.h"

namespace {
TLedIndicator *makeLed(QWidget *parent, const char *name, const QColor &on, const QString &caption, int x)
{
    auto *led = new TLedIndicator(parent, on);
    led->setObjectName(QLatin1String(name));
    led->setOffColor(Qt::gray);
    led->setBlinkInterval(200);
    led->setCaption(caption);
    led->setGeometry(x, 24, 80, 18);
    return led;
}

QLabel *makeValue(QWidget *parent, const char *name, int x)
{
    auto *label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QLatin1String(name));
    // A label normally paints no background of its own; filling it with the Base colour makes the
    // counter look like an edit field.
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Base);
    label->setAlignment(Qt::AlignCenter);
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

    ledDownloading = makeLed(gbListenStatus, "ledDownloading", Qt::yellow, QStringLiteral("Download"), 8);
    ledProcessing = makeLed(gbListenStatus, "ledProcessing", Qt::yellow, QStringLiteral("Query"), 92);
    ledOK = makeLed(gbListenStatus, "ledOK", Qt::green, QStringLiteral("OK"), 176);
    ledFault = makeLed(gbListenStatus, "ledFault", Qt::red, QStringLiteral("Fault"), 236);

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
    // Long lines stay whole and are reached with the horizontal scroll bar.
    memDLDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The top at 55 equals the folded box height, so nothing of the log shows until the box grows
    // to 270; the log then ends at 55 + 209 = 264, just inside it.
    memDLDetails->setGeometry(8, 55, 569, 209);
}

void TfraListenDockStatus::cbDetailsClick()
{
    // 270 must stay equal to the height set in the other branch. If the two differed, an open row
    // would not be recognised and the button could never fold it again.
    if (gbListenStatus->height() == 270) {
        gbListenStatus->resize(gbListenStatus->width(), 55);
        resize(width(), 57);
        cbDetails->setText(QStringLiteral("Show Details..."));
    } else {
        gbListenStatus->resize(gbListenStatus->width(), 270);
        // The row has to grow with the box, because a parent widget clips its children; 280 leaves
        // room for the 270 of the box.
        resize(width(), 280);
        cbDetails->setText(QStringLiteral("Hide Details..."));
    }
}
