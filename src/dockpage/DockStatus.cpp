#include "DockStatus.h"

#include <QMouseEvent>
#include <QTabWidget>

void TClickGroupBox::mouseReleaseEvent(QMouseEvent *event)
{
    QGroupBox::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick();
}

namespace {
TLedIndicator *makeLed(QWidget *parent, const char *name, const QColor &on, int x, int y)
{
    auto *led = new TLedIndicator(parent, on);
    led->setObjectName(QLatin1String(name));
    led->setOffColor(Qt::gray);
    led->setBlinkInterval(200);
    led->setGeometry(x, y, 16, 16);
    return led;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(x, y, 46, 14);
    QFont f = label->font();
    f.setPointSize(6); // five captions side by side in a 250-pixel frame
    label->setFont(f);
    return label;
}
} // namespace

TfraDockStatus::TfraDockStatus(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fraDockStatus"));
    setFixedSize(250, 51);
    gbDockStatus = new TClickGroupBox(QStringLiteral("Dock"), this);
    gbDockStatus->setObjectName(QStringLiteral("gbDockStatus"));
    gbDockStatus->setGeometry(0, 0, 250, 51);
    QFont f = gbDockStatus->font();
    f.setPointSize(13);
    gbDockStatus->setFont(f);
    gbDockStatus->OnClick = [this] { gbDockStatusClick(); };

    ledDockConnectiontStatus = makeLed(gbDockStatus, "ledDockConnectiontStatus", Qt::green, 4, 24);
    ledDockConnectiontStatus->SwitchOn();

    const int x0 = 24, step = 45, ledY = 20, labelY = 35;
    ledSVDetected = makeLed(gbDockStatus, "ledSVDetected", Qt::green, x0 + 15, ledY);
    ledSVConnected = makeLed(gbDockStatus, "ledSVConnected", Qt::green, x0 + step + 15, ledY);
    ledSVProcessing = makeLed(gbDockStatus, "ledSVProcessing", Qt::yellow, x0 + 2 * step + 15, ledY);
    ledSVCalComplete = makeLed(gbDockStatus, "ledSVCalComplete", Qt::green, x0 + 3 * step + 15, ledY);
    ledSVFaulted = makeLed(gbDockStatus, "ledSVFaulted", Qt::red, x0 + 4 * step + 15, ledY);
    lblSVDetected = makeLabel(gbDockStatus, "lblSVDetected", QStringLiteral("Detected"), x0, labelY);
    lblSVConnected = makeLabel(gbDockStatus, "lblSVConnected", QStringLiteral("Connected"), x0 + step, labelY);
    lblSVProcessing = makeLabel(gbDockStatus, "lblSVProcessing", QStringLiteral("Processing"), x0 + 2 * step, labelY);
    lblSVCal = makeLabel(gbDockStatus, "lblSVCal", QStringLiteral("OK"), x0 + 3 * step, labelY);
    lblSVFault = makeLabel(gbDockStatus, "lblSVFault", QStringLiteral("Fault"), x0 + 4 * step, labelY);
}

void TfraDockStatus::gbDockStatusClick()
{
    if (DockPageControl)
        DockPageControl->setCurrentIndex(DockPageIndex);
}
