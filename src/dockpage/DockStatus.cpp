/*
 * Builds the small summary frame of a dock: a group box with a connection light and five captioned
 * session lights. A left-button release on the box runs its OnClick, which the constructor points
 * at gbDockStatusClick, and that brings the dock's page to the front of the tab control. The
 * connection light is switched on as soon as it is made.
 */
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
    // The box is a child of this frame and is destroyed with it, so the captured pointer stays
    // valid for as long as the handler can run.
    gbDockStatus->OnClick = [this] { gbDockStatusClick(); };

    ledDockConnectiontStatus = TLedIndicator::Create(gbDockStatus, "ledDockConnectiontStatus", Qt::green, QRect(4, 24, 16, 16));
    ledDockConnectiontStatus->SwitchOn();

    // Five columns, 45 pixels apart: the last caption starts at 24 + 4 * 45 = 204 and its 46
    // pixels end at 250, the frame's full width. Each 16-pixel light sits 15 pixels into its
    // column, which centres it over the caption.
    const int x0 = 24, step = 45, ledY = 20, labelY = 35;
    ledSVDetected = TLedIndicator::Create(gbDockStatus, "ledSVDetected", Qt::green, QRect(x0 + 15, ledY, 16, 16));
    ledSVConnected = TLedIndicator::Create(gbDockStatus, "ledSVConnected", Qt::green, QRect(x0 + step + 15, ledY, 16, 16));
    ledSVProcessing = TLedIndicator::Create(gbDockStatus, "ledSVProcessing", Qt::yellow, QRect(x0 + 2 * step + 15, ledY, 16, 16));
    ledSVCalComplete = TLedIndicator::Create(gbDockStatus, "ledSVCalComplete", Qt::green, QRect(x0 + 3 * step + 15, ledY, 16, 16));
    ledSVFaulted = TLedIndicator::Create(gbDockStatus, "ledSVFaulted", Qt::red, QRect(x0 + 4 * step + 15, ledY, 16, 16));
    lblSVDetected = makeLabel(gbDockStatus, "lblSVDetected", QStringLiteral("Detected"), x0, labelY);
    lblSVConnected = makeLabel(gbDockStatus, "lblSVConnected", QStringLiteral("Connected"), x0 + step, labelY);
    lblSVProcessing = makeLabel(gbDockStatus, "lblSVProcessing", QStringLiteral("Processing"), x0 + 2 * step, labelY);
    lblSVCal = makeLabel(gbDockStatus, "lblSVCal", QStringLiteral("OK"), x0 + 3 * step, labelY);
    lblSVFault = makeLabel(gbDockStatus, "lblSVFault", QStringLiteral("Fault"), x0 + 4 * step, labelY);
}

void TfraDockStatus::gbDockStatusClick()
{
    // A click does nothing until a tab control is assigned; Qt likewise ignores an index that has
    // no page.
    if (DockPageControl)
        DockPageControl->setCurrentIndex(DockPageIndex);
}
