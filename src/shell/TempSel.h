#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTableWidget;

// "Select QC Template": the settings template and the serial-number prompt of a QC run.
class TfrmTempSel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTempSel(QWidget *Owner = nullptr);
    ~TfrmTempSel() override;

    QTableWidget *dbgTemplates; // columns: templateid (hidden), templatename
    QPushButton *cbOK;
    QCheckBox *chkUpdSerNum;

    bool GetTemplates(bool ShowErrors);
    void FormShow();
    void FormClose();
    void cbOKClick();
    void chkUpdSerNumClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

extern TfrmTempSel *frmTempSel;
