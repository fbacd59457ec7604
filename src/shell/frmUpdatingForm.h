#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The borderless "please wait" panel that a long search shows over the window that runs it.
class TUpdatingForm : public QWidget {
    Q_OBJECT
public:
    explicit TUpdatingForm(QWidget *Owner = nullptr);

    QLabel *lblUpper;
    QLabel *lblLeftSide;
    QLabel *lblRightSide;
    QProgressBar *ProgressBar1;
    int ProgressCount = 0;
};
