/*
 * Builds the dock's small status panel, a group box with a connection light and five captioned
 * session lights, and makes the box a way to reach a tab. A left button release runs from
 * mouseReleaseEvent through OnClick to gbDockStatusClick. That method reads DockPageControl and
 * DockPageIndex at the time of the click, so they can be set after construction.
 */
#include "DockStatus.h"

#include <QMouseEvent>
#include <QTabWidget>

void TClickGroupBox::mouseReleaseEvent(QMouseEvent *event)
{
    // The group box finishes its own handling first, since OnClick may run any code, here a change
    // of tab.
    QGroupBox::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick();
}

namespace {
// Captions are wider than the lights' spacing so that the listening page's "Downloading" fits;
// neighbouring captions are short enough not to meet.
constexpr int kLabelWidth = 54;

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int centreX, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    // Centred on the light: for the first one 47 - 27 = 20. At 54 wide and 44 apart, neighbouring
    // labels overlap by 10 pixels.
    label->setGeometry(centreX - kLabelWidth / 2, y, kLabelWidth, 14);
    QFont f = label->font();
    f.setPointSize(6); // five captions side by side in a 250-pixel frame
    label->setFont(f);
    return label;
}
} // namespace

TfraDockStatus::TfraDockStatus(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fraDockStatus"));
    setFixedSize(FrameWidth, FrameHeight);
    gbDockStatus = new TClickGroupBox(QStringLiteral("Dock"), this);
    gbDockStatus->setObjectName(QStringLiteral("gbDockStatus"));
    gbDockStatus->setGeometry(0, 0, FrameWidth, FrameHeight);
    QFont f = gbDockStatus->font();
    f.setPointSize(13);
    gbDockStatus->setFont(f);
    gbDockStatus->OnClick = [this] { gbDockStatusClick(); };

    ledDockConnectiontStatus = TLedIndicator::Create(gbDockStatus, "ledDockConnectiontStatus", Qt::green, QRect(4, 24, 16, 16));
    ledDockConnectiontStatus->SwitchOn();

    // The five session lights sit 44 pixels apart right of the connection light, captions below.
    const int firstCentre = 47, step = 44, ledY = 20, labelY = 35;
    auto led = [&](const char *name, const QColor &on, int i) {
        // Subtracting 8, half the light's width, puts its middle on the caption's centre. The last
        // centre is 47 + 4 * 44 = 223, so its caption ends at 250, the frame's edge; a larger step
        // would push it out.
        return TLedIndicator::Create(gbDockStatus, name, on, QRect(firstCentre + i * step - 8, ledY, 16, 16));
    };
    ledSVDetected = led("ledSVDetected", Qt::green, 0);
    ledSVConnected = led("ledSVConnected", Qt::green, 1);
    ledSVProcessing = led("ledSVProcessing", Qt::yellow, 2);
    ledSVCalComplete = led("ledSVCalComplete", Qt::green, 3);
    ledSVFaulted = led("ledSVFaulted", Qt::red, 4);
    lblSVDetected = makeLabel(gbDockStatus, "lblSVDetected", QStringLiteral("Detected"), firstCentre, labelY);
    lblSVConnected = makeLabel(gbDockStatus, "lblSVConnected", QStringLiteral("Connected"), firstCentre + step, labelY);
    lblSVProcessing = makeLabel(gbDockStatus, "lblSVProcessing", QStringLiteral("Processing"), firstCentre + 2 * step, labelY);
    lblSVCal = makeLabel(gbDockStatus, "lblSVCal", QStringLiteral("OK"), firstCentre + 3 * step, labelY);
    lblSVFault = makeLabel(gbDockStatus, "lblSVFault", QStringLiteral("Fault"), firstCentre + 4 * step, labelY);
}

void TfraDockStatus::gbDockStatusClick()
{
    // Until a tab control has been assigned, a click does nothing.
    if (DockPageControl)
        DockPageControl->setCurrentIndex(DockPageIndex);
}
