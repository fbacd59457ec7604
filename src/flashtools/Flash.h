#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class TEPInfoExe;
class TLedIndicator;
class TQelLink;
class TSolvane;

namespace FlashUtil {

// The file dialog of the flash tool: one file to open. Tests answer it through OnExecute.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject *owner = nullptr) : QObject(owner) {}

    QString Filter;
    QString FileName;
    // When bound, answers in place of the dialog: true with a file name, false for Cancel.
    std::function<bool(QString &fileName)> OnExecute;

    bool Execute(QWidget *parent);
};

// The instrument flash tool's window: goes online with an instrument over IrDA, checks its model
// and firmware, lets the user choose and confirm an image, sends it and reports how it ended.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    static const QString DesignCaption;

    // Controls.
    QPushButton *cbStart;
    QPushButton *cbStop;
    QLabel *lblStatus;
    QGroupBox *gbInstrInfo;
    QLabel *lblInstrType;
    QLabel *lblInstFlashVer;
    QLabel *lblNewFlash;
    QLabel *lblFlashFileDate;
    QWidget *panGauge;
    QProgressBar *gauProgress;
    QLabel *lblFlashAdr;
    QLabel *lblPageNum;
    QLabel *lblFlashTime;
    QLabel *Rev;
    QWidget *panLED;
    TLedIndicator *ledTX;
    TLedIndicator *ledRX;
    QLabel *imgInstr;
    QMenu *PopupMenu1;
    QAction *DebugWindow1;
    QAction *Exit1;

    // Components.
    TQelLink *QelLink1;
    TSolvane *Solvane1;
    TOpenDialog *OpenDialog1;
    TEPInfoExe *AppInfo;
    QTimer *tmrInstrCon;
    QTimer *tmrInstrDisc;
    QTimer *tmrDockLCDUpd;
    // Bounds the whole way online: an instrument in range that never answers the handshake ends
    // the attempt like one that was never found.
    QTimer *tmrConnectLimit;

    // State of a flash run.
    bool FlashFileAccepted = false;
    bool FlashInProgress = false;
    bool FlashCompleted = false;
    bool AlreadyFlashed = false;
    int ElapsedSeconds = 0;
    // "Stop" ended an upload: the disconnect reports the abort.
    bool FlashAborted = false;
    // The attempt to go online timed out and was reported; its disconnect adds nothing.
    bool ConnectTimedOut = false;

    // Event handlers.
    void FormShow();
    void cbStartClick();
    void cbStopClick();
    void QelLink1TimeOut(QObject *Sender, quint16 Error);
    void Solvane1IsOnline(QObject *Sender, bool Status);
    void tmrInstrConTimer();
    void tmrInstrDiscTimer();
    void Solvane1FlashProgress(QObject *Sender, int Position, int Total);
    void Solvane1ProgFlashSent(QObject *Sender, int Error);
    void Solvane1TimeOut(QObject *Sender);
    void tmrDockLCDUpdTimer();
    void QelLink1DebugReceive(QObject *Sender, const QByteArray &Data);
    void QelLink1DebugSend(QObject *Sender, const QByteArray &Data);
    void DebugWindow1Click();
    void Exit1Click();

    // The n-th part of a dotted version text; a text without "." is returned whole.
    static QString GetVersionPart(const QString &Version, int Part);

protected:
    void showEvent(QShowEvent *event) override;
    // Closing during an upload asks as "Stop" does; the window stays until the upload has ended.
    void closeEvent(QCloseEvent *event) override;

private:
    bool SelectFlashFile();
    void SetBusyCursors();
    void RestoreCursors();
    void SetCursors(Qt::CursorShape shape);
    // The window and its panels; SetCursors adds the Stop button.
    void SetPanelCursors(Qt::CursorShape shape);
    void ConnectionTimedOut();
    void DebugLine(const QString &direction, const QByteArray &Data);
    void ToggleLeds();

    // Asks before an upload is cut short; true when the instrument was told to leave.
    bool StopUpload();

    bool m_connecting = false;
    bool m_closeAfterUpload = false;
};

} // namespace FlashUtil
