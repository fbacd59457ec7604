#pragma once

#include <QWidget>

class QLabel;
class TEPInfoExe;

// The borderless splash shown while the docks load; creating it fixes the program version texts.
class TfrmStartUp1 : public QWidget {
    Q_OBJECT
public:
    explicit TfrmStartUp1(QWidget *Owner = nullptr);
    ~TfrmStartUp1() override;

    QLabel *timgVantrelix2;
    QLabel *lblStartUp;
    TEPInfoExe *AppInfo;

    void FormCreate();
};

extern TfrmStartUp1 *frmStartUp1;

// The product picture the windows show, drawn at the size asked for.
QPixmap ProductPicture(const QSize &Size);
