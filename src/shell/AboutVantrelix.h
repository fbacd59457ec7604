#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <array>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TEPInfoExe;

// A label that acts as a web link: bold while pointed at, opens its address on a click.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QString Address;
    std::function<void()> OnClick, OnMouseEnter, OnMouseLeave;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// The About box: program, system and instrument-image information, and the hidden run-mode menu
// on the product picture.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *Owner = nullptr);
    ~TAboutBox() override;

    QTabWidget *pge_AboutInfo;
    QWidget *tbsExeInfo, *tbsSystemInfo, *tbsInstrFlashFiles;
    QLabel *imgSolvane, *imgVantrelix;
    QLabel *lblProductName, *lblVersion, *lblBuild, *lblExeDateTime, *lblCopyright, *lblComments;
    TLinkLabel *lblUpdateWebsite, *lblCompWebsite, *lblCorpWebsite;
    QPlainTextEdit *memSysInfo;
    std::array<QLabel *, 10> FlashLabels{};
    QLabel *lblFlashA, *lblFlashB, *lblFlashC, *lblFlashU, *lblFlashV, *lblFlashP;
    QLabel *lblFlashNGA, *lblFlashNGB, *lblFlashNGS, *lblFlashNGD;
    QPushButton *OKButton;
    TEPInfoExe *AppInfo;
    QMenu *pm_SpecialModes;
    QAction *mnuNormal1, *mnuDL_FlashInstr1, *mnu_FlashCalInstr1, *mnuInstrumentSerialNumberUpdate1;

    void FormCreate();
    void LoadSoftwareInfo();
    void LoadSystemInfo();
    void LoadFlashFileInfo();
    void OKButtonClick();
    void mnuNormal1Click();
    void mnuDL_FlashInstr1Click();
    void mnu_FlashCalInstr1Click();
    void mnuInstrumentSerialNumberUpdate1Click();

    // The designed "Not Found" captions, in the order of TGlobalOptions::FlashFileNames.
    static QString FlashPrefix(int Variant);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SetSpecialMode(QAction *Item, int16_t Mode, bool FlashOff, const QString &Question);
    void TickOnly(QAction *Item);
};

extern TAboutBox *AboutBox;
