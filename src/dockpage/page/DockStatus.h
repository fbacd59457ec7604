#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "LedIndicator.h"

class QTabWidget;

// Group box that reports clicks, for the summary frame's "bring my page to the front".
class TClickGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The per-dock summary in the main window's status column: the page's five session lights and a
// connection light; a click brings the page to the front.
class TfraDockStatus : public QWidget {
    Q_OBJECT
public:
    explicit TfraDockStatus(QWidget *parent = nullptr);

    static constexpr int FrameWidth = 250;
    static constexpr int FrameHeight = 51;

    TClickGroupBox *gbDockStatus;
    QLabel *lblSVDetected, *lblSVConnected, *lblSVProcessing, *lblSVCal, *lblSVFault;
    TLedIndicator *ledSVDetected, *ledSVConnected, *ledSVProcessing, *ledSVCalComplete, *ledSVFaulted;
    TLedIndicator *ledDockConnectiontStatus;

    QTabWidget *DockPageControl = nullptr;
    int DockPageIndex = 0;

    void gbDockStatusClick();
};
