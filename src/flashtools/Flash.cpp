/*
 * Guides the user through loading new firmware into an instrument over the infrared link. Start
 * asks Solvane1 to go online; Solvane1IsOnline then starts a short timer whose handler,
 * tmrInstrConTimer, checks the instrument, has a file chosen and starts the upload. When the link
 * goes down, tmrInstrDiscTimer tells from the shared flags (completed, aborted, in progress,
 * already flashed, timed out) which outcome to report, and resets the window. Code that ends a
 * session must therefore set its flag before it closes the link.
 */
#include "Flash.h"
#include "Fibers.h"

#include "Clock.h"
#include "Debug.h"
#include "Dialogs.h"
#include "LedIndicator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "SolvaneFlashImage.h"
#include "info.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace FlashUtil {

namespace {

// The label texts here are used when the window is built and again by tmrInstrDiscTimer, so the
// window looks the same after a session as before it.
const QString kWaiting = QStringLiteral("Waiting");
const QString kType = QStringLiteral("Type:");
const QString kFlashVersion = QStringLiteral("Flash Version:");
const QString kUpgradingTo = QStringLiteral("Upgrading to:");
const QString kFlashDate = QStringLiteral("(Flash Date)");
const QString kConnectionTimeOut = QStringLiteral("Connection Time Out!");

// Instrument messages are bytes; the memo keeps one line per message and shows what is readable.
QString MemoText(const QByteArray &data)
{
    QString text;
    text.reserve(data.size());
    for (char c : data) {
        // char may be signed: 0xE9 would then be -23, fall below 0x20 and show as a dot. As
        // unsigned it shows as its Latin-1 letter, while 0x0D becomes a dot and cannot break the
        // line.
        const auto b = static_cast<unsigned char>(c);
        text += (b < 0x20 || b == 0x7F) ? QChar('.') : QChar(b);
    }
    return text;
}

// The picture beside the instrument facts: a hand-held single-gas detector.
QPixmap InstrumentPicture()
{
    QPixmap pixmap(96, 150);
    // A new pixmap holds undefined pixels, so it is cleared before anything is drawn; the corners
    // outside the rounded body stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(8, 4, 80, 142), 16, 16);
    p.fillPath(body, QColor(0xF2, 0xB7, 0x05));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    p.drawPath(body);
    p.fillRect(QRectF(20, 22, 56, 40), QColor(0x9D, 0xB8, 0x8E));
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawRect(QRectF(20, 22, 56, 40));
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(9);
    p.setFont(font);
    p.drawText(QRectF(20, 22, 56, 40), Qt::AlignCenter, QStringLiteral("IrDA"));
    // Up to here no brush is set, so drawPath and drawRect draw outlines over the filled areas.
    // From here on shapes are filled as well.
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(QPointF(48, 96), 12, 12);
    p.setBrush(QColor(0x60, 0x10, 0x10));
    p.drawRect(QRectF(38, 126, 20, 8));
    return pixmap;
}

} // namespace

bool TOpenDialog::Execute(QWidget *parent)
{
    // When this hook is set no dialog opens: it is handed FileName, and its answer is the result.
    if (OnExecute)
        return OnExecute(FileName);
    // "Binary File|*.bin": description and pattern.
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // Turns "Binary File|*.bin" into "Binary File (*.bin)", the form Qt expects. A filter without
    // a bar is passed on as it is.
    const QString filter = parts.size() >= 2 ? QStringLiteral("%1 (%2)").arg(parts[0], parts[1]) : Filter;
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), FileName, filter);
    // On cancel FileName keeps the former choice, which is also where the next dialog starts.
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}

const QString TfrmMain::DesignCaption = QStringLiteral("Solvane Flash Upload Utility ");

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    // The frame offers minimise and close but no maximise, in keeping with the fixed size set at
    // the end of the constructor.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(DesignCaption);

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    cbStart = new QPushButton(QStringLiteral("Start"), this);
    named(cbStart, "cbStart");
    cbStop = new QPushButton(QStringLiteral("Stop"), this);
    named(cbStop, "cbStop");
    cbStop->setEnabled(false);
    lblStatus = new QLabel(kWaiting, this);
    named(lblStatus, "lblStatus");
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setFrameShape(QFrame::Panel);
    lblStatus->setFrameShadow(QFrame::Sunken);
    lblStatus->setMinimumWidth(220);
    QFont statusFont = lblStatus->font();
    statusFont.setBold(true);
    lblStatus->setFont(statusFont);

    gbInstrInfo = new QGroupBox(QStringLiteral("Instrument Information"), this);
    named(gbInstrInfo, "gbInstrInfo");
    lblInstrType = new QLabel(kType, gbInstrInfo);
    named(lblInstrType, "lblInstrType");
    lblInstFlashVer = new QLabel(kFlashVersion, gbInstrInfo);
    named(lblInstFlashVer, "lblInstFlashVer");
    lblNewFlash = new QLabel(kUpgradingTo, gbInstrInfo);
    named(lblNewFlash, "lblNewFlash");
    lblFlashFileDate = new QLabel(kFlashDate, gbInstrInfo);
    named(lblFlashFileDate, "lblFlashFileDate");
    auto *infoLayout = new QVBoxLayout(gbInstrInfo);
    for (QLabel *l : {lblInstrType, lblInstFlashVer, lblNewFlash, lblFlashFileDate}) {
        l->setMinimumWidth(220);
        infoLayout->addWidget(l);
    }

    imgInstr = new QLabel(this);
    named(imgInstr, "imgInstr");
    imgInstr->setPixmap(InstrumentPicture());
    imgInstr->setAlignment(Qt::AlignCenter);

    panGauge = new QWidget(this);
    named(panGauge, "panGauge");
    gauProgress = new QProgressBar(panGauge);
    named(gauProgress, "gauProgress");
    gauProgress->setRange(0, 100);
    gauProgress->setValue(0);
    lblFlashAdr = new QLabel(QStringLiteral("Address:"), panGauge);
    named(lblFlashAdr, "lblFlashAdr");
    lblPageNum = new QLabel(QStringLiteral("Sending PAGE"), panGauge);
    named(lblPageNum, "lblPageNum");
    lblFlashTime = new QLabel(QStringLiteral("Time"), panGauge);
    named(lblFlashTime, "lblFlashTime");
    auto *gaugeLayout = new QGridLayout(panGauge);
    gaugeLayout->addWidget(gauProgress, 0, 0, 1, 3);
    gaugeLayout->addWidget(lblFlashAdr, 1, 0);
    gaugeLayout->addWidget(lblPageNum, 1, 1);
    gaugeLayout->addWidget(lblFlashTime, 1, 2);

    panLED = new QWidget(this);
    named(panLED, "panLED");
    ledTX = new TLedIndicator(panLED, Qt::red);
    named(ledTX, "ledTX");
    ledTX->setOffColor(Qt::green);
    ledTX->setCaption(QStringLiteral("TX"));
    ledRX = new TLedIndicator(panLED, Qt::red);
    named(ledRX, "ledRX");
    ledRX->setOffColor(Qt::green);
    ledRX->setCaption(QStringLiteral("RX"));
    Rev = new QLabel(QStringLiteral("Revision"), this);
    named(Rev, "Rev");
    auto *ledLayout = new QHBoxLayout(panLED);
    ledLayout->setContentsMargins(0, 0, 0, 0);
    ledLayout->addWidget(ledTX);
    ledLayout->addWidget(ledRX);
    ledLayout->addStretch();

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cbStart);
    buttons->addWidget(cbStop);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(buttons);
    auto *middle = new QVBoxLayout;
    middle->addWidget(lblStatus);
    middle->addWidget(gbInstrInfo);
    top->addLayout(middle, 1);
    top->addWidget(imgInstr);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(panLED);
    bottom->addStretch();
    bottom->addWidget(Rev);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panGauge);
    layout->addLayout(bottom);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DebugWindow1 = PopupMenu1->addAction(QStringLiteral("Debug Window"));
    DebugWindow1->setObjectName(QStringLiteral("DebugWindow1"));
    Exit1 = PopupMenu1->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });
    connect(DebugWindow1, &QAction::triggered, this, [this] { DebugWindow1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });

    // Components.
    QelLink1 = new TQelLink(this);
    QelLink1->setObjectName(QStringLiteral("QelLink1"));
    QelLink1->setInstrumentType(tpSolvane);
    QelLink1->setDefaultTimeOut(30);
    QelLink1->setLogging(false);
    Solvane1 = new TSolvane(this);
    Solvane1->setObjectName(QStringLiteral("Solvane1"));
    // The protocol object works through this link and keeps hold of it, so the link must be made
    // first and, in the destructor, deleted last.
    Solvane1->setQelLink(QelLink1);
    Solvane1->setTimeOut(5);
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Filter = QStringLiteral("Binary File|*.bin");
    AppInfo = new TEPInfoExe(this);
    AppInfo->setObjectName(QStringLiteral("AppInfo"));
    AppInfo->LangId = QStringLiteral("0409");

    // Makes a timer without starting it. The two 100 ms timers are stopped by their own handlers
    // and so fire once per start; tmrDockLCDUpd repeats each second until the disconnected step
    // stops it.
    auto timer = [this](const char *name, int ms, void (TfrmMain::*handler)()) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(Clock::ms(ms));
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    tmrInstrCon = timer("tmrInstrCon", 100, &TfrmMain::tmrInstrConTimer);
    tmrInstrDisc = timer("tmrInstrDisc", 100, &TfrmMain::tmrInstrDiscTimer);
    tmrDockLCDUpd = timer("tmrDockLCDUpd", 1000, &TfrmMain::tmrDockLCDUpdTimer);
    // Read back from the link, so setDefaultTimeOut must come first: 30 seconds give 30 * 1000 =
    // 30000 ms. It bounds the search in addition to the link's own time-out.
    tmrConnectLimit = timer("tmrConnectLimit", QelLink1->DefaultTimeOut() * 1000, &TfrmMain::ConnectionTimedOut);
    tmrConnectLimit->setSingleShot(true);

    connect(cbStart, &QPushButton::clicked, this, [this] { cbStartClick(); });
    connect(cbStop, &QPushButton::clicked, this, [this] { cbStopClick(); });
    // These callbacks hold a bare pointer to the window, which is why the destructor clears them
    // before it deletes the two objects.
    QelLink1->OnTimeOut = [this](QObject *s, quint16 e) { QelLink1TimeOut(s, e); };
    QelLink1->OnDebugReceive = [this](QObject *s, const QByteArray &d) { QelLink1DebugReceive(s, d); };
    QelLink1->OnDebugSend = [this](QObject *s, const QByteArray &d) { QelLink1DebugSend(s, d); };
    Solvane1->OnIsOnline = [this](QObject *s, bool status) { Solvane1IsOnline(s, status); };
    Solvane1->OnFlashProgress = [this](QObject *s, int p, int t) { Solvane1FlashProgress(s, p, t); };
    Solvane1->OnProgFlashSent = [this](QObject *s, int e) { Solvane1ProgFlashSent(s, e); };
    Solvane1->OnTimeOut = [this](QObject *s) { Solvane1TimeOut(s); };

    // Taken last, when the layouts know all their widgets. The window does not grow for longer
    // texts later; the minimum width of 220 on the labels leaves them room.
    setFixedSize(sizeHint());
}

TfrmMain::~TfrmMain()
{
    // The link and the protocol go first, so that nothing they raise on the way reaches this window.
    Solvane1->OnIsOnline = nullptr;
    Solvane1->OnFlashProgress = nullptr;
    Solvane1->OnProgFlashSent = nullptr;
    Solvane1->OnTimeOut = nullptr;
    Solvane1->OnSentEEPage = nullptr;
    QelLink1->OnTimeOut = nullptr;
    QelLink1->OnDebugReceive = nullptr;
    QelLink1->OnDebugSend = nullptr;
    // Deleted by hand, protocol before link, instead of being left to QObject's clean-up of
    // children. A deleted child leaves its parent's list, so neither is deleted twice.
    delete Solvane1;
    delete QelLink1;
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window can be shown more than once, so FormShow builds its texts from DesignCaption each
    // time and does not append to what is there.
    FormShow();
}

QString TfrmMain::GetVersionPart(const QString &Version, int Part)
{
    QString rest = Version;
    QString part = Version;
    for (int i = 0; i < Part; ++i) {
        const int dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            part = rest;
            continue;
        }
        part = rest.left(dot);
        rest = rest.mid(dot + 1);
    }
    return part;
}

void TfrmMain::FormShow()
{
    AppInfo->ExeName = QCoreApplication::applicationFilePath();
    AppInfo->ReadVersionInfo();
    const QString version = AppInfo->FileVersion();
    setWindowTitle(DesignCaption + GetVersionPart(version, 1) + QLatin1Char('.') + GetVersionPart(version, 2));
    Rev->setText(QStringLiteral("Revision ") + GetVersionPart(version, 3));
}

// Leaves the Stop button out, which SetCursors adds. Children without a cursor of their own take
// their parent's, so the labels and the Start button follow.
void TfrmMain::SetPanelCursors(Qt::CursorShape shape)
{
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(gbInstrInfo), panGauge, panLED})
        w->setCursor(shape);
}

void TfrmMain::SetCursors(Qt::CursorShape shape)
{
    SetPanelCursors(shape);
    cbStop->setCursor(shape);
}

void TfrmMain::SetBusyCursors() { SetCursors(Qt::BusyCursor); }

void TfrmMain::RestoreCursors() { SetCursors(Qt::ArrowCursor); }

void TfrmMain::cbStartClick()
{
    // Cleared on each Start, so tmrInstrConTimer compares versions only with a file accepted since
    // then.
    FlashFileAccepted = false;
    if (frmDebug)
        frmDebug->Debug->clear();
    ElapsedSeconds = 0;
    // Asked before the link is touched: on cancel the instrument has not been contacted and the
    // buttons are unchanged.
    if (Dialogs::show(DialogKind::Warning,
                      QStringLiteral("This operation will erase the Instrument's Datalogger data. Cancel if you "
                                     "want to download the data before performing this operation."),
                      DialogButtons::OkCancel) != DialogResult::Ok)
        return;
    Dialogs::information(QStringLiteral(
        "Please put the Instrument in IrDA mode by holding the mode key until IrDA shows on the screen, place it "
        "in front of the PC IrDA(Infrared) port. Then Click OK."));
    lblStatus->setText(QStringLiteral("Connecting to Instrument"));
    // The protocol takes this callback over once it is running, so each new search has to claim it
    // back.
    QelLink1->OnTimeOut = [this](QObject *s, quint16 e) { QelLink1TimeOut(s, e); };
    cbStart->setEnabled(false);
    FlashAborted = false;
    ConnectTimedOut = false;
    // The mark and the limit are set before GoOnline, which may succeed or time out before it
    // returns. Set afterwards, they would leave a finished search looking like a running one.
    m_connecting = true;
    tmrConnectLimit->start();
    // The busy cursors go up before the search, which may end (and restore them) inside GoOnline.
    SetPanelCursors(Qt::BusyCursor);
    Solvane1->GoOnline(true);
}

void TfrmMain::cbStopClick()
{
    StopUpload();
}

// Returns false only if the user chooses to let the upload go on; closeEvent then keeps the window
// open. Otherwise the link is told to close and the rest happens in tmrInstrDiscTimer.
bool TfrmMain::StopUpload()
{
    if (FlashInProgress && !FlashCompleted) {
        // Leaving mid-upload leaves the instrument with part of an image: only on purpose.
        if (!Dialogs::ask(QStringLiteral("Flash upload in progress! Stopping now aborts the upload.") +
                          QStringLiteral("\r\n") + QStringLiteral("Stop anyway?")))
            return false;
        // Set before the link closes, and with FlashInProgress cleared below, so the disconnected
        // step reports an abort and not an unexpected disconnect.
        FlashAborted = true;
    }
    FlashInProgress = false;
    FlashCompleted = false;
    Solvane1->GoOnline(false);
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // An upload ends with the instrument leaving the link; the window goes once it has.
    const bool uploading = FlashInProgress && QelLink1->Connected();
    // StopUpload clears FlashInProgress, so m_closeAfterUpload is tested as well. Without it, a
    // second close request would shut the window while the link is still going down.
    if (!uploading && !m_closeAfterUpload) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_closeAfterUpload)
        return;
    // A completed upload only waits for its goodbye; a running one is stopped as "Stop" does.
    if (FlashCompleted || StopUpload())
        m_closeAfterUpload = true;
}

void TfrmMain::QelLink1TimeOut(QObject *, quint16)
{
    // Only the search for the instrument belongs to this window; once the protocol has taken the
    // link's time-out over, its own handlers report.
    if (m_connecting)
        ConnectionTimedOut();
}

// Reached from the link's time-out and from tmrConnectLimit, whichever comes first; m_connecting
// lets only the first through. It resets the buttons and cursors itself, because without a
// connection no disconnected step follows to do it.
void TfrmMain::ConnectionTimedOut()
{
    if (!m_connecting)
        return;
    // Cleared before the warning, so the other time-out cannot raise a second one while it is
    // open.
    m_connecting = false;
    tmrConnectLimit->stop();
    // Keeps tmrInstrDiscTimer from adding "Connection to Instrument Closed!" when the Disconnect
    // below brings it on.
    ConnectTimedOut = true;
    Dialogs::warning(kConnectionTimeOut);
    lblStatus->setText(kWaiting);
    RestoreCursors();
    cbStart->setEnabled(true);
    cbStop->setEnabled(false);
    // An instrument in range that never finished the handshake is left.
    if (QelLink1->Connected())
        QelLink1->Disconnect();
}

// Only starts timers: the dialogs and the closing of the link that follow then run from the event
// loop, after the protocol's callback has returned.
void TfrmMain::Solvane1IsOnline(QObject *, bool Status)
{
    if (Status) {
        m_connecting = false;
        tmrConnectLimit->stop();
        tmrInstrCon->start();
        SetPanelCursors(Qt::ArrowCursor);
    } else {
        tmrInstrDisc->start();
    }
}

void TfrmMain::tmrInstrConTimer()
{
    // Stopped first, because the dialogs below can outlast the 100 ms interval and the step would
    // be entered again.
    tmrInstrCon->stop();
    lblStatus->setText(QStringLiteral("Connected"));
    SetBusyCursors();
    cbStart->setEnabled(false);
    cbStop->setEnabled(true);
    const int type = Solvane1->InstrumentTypeCode;
    lblInstrType->setText(type == 9 ? QStringLiteral("Type: Solvane") : QStringLiteral("Type: Solmark"));
    const QString variant = QString(QLatin1Char(Solvane1->FlashVariant));
    lblInstFlashVer->setText(QStringLiteral("Flash Version: ") + Solvane1->FirmwareVersionText + QLatin1Char(' ') +
                             variant);
    Fibers::pumpOnce();
    if (!Solvane1->QelLink() || !Solvane1->OnLine())
        return; // the instrument left while the messages ran; the disconnected step follows

    bool ok = false;
    // The C locale reads "1.25" with a point whatever the PC's settings. A text that is no number
    // counts as 0, which the version test below lets pass as unknown.
    double v = QLocale::c().toDouble(Solvane1->FirmwareVersionText, &ok);
    if (!ok)
        v = 0;

    // Type 10 goes on only with variant 'P' in the older generation or 'D' in the new one; any
    // other letter ends the session.
    if (type == 10 && ((!Solvane1->IsNewGeneration && Solvane1->FlashVariant != 'P') ||
                       (Solvane1->IsNewGeneration && Solvane1->FlashVariant != 'D'))) {
        Dialogs::warning(QStringLiteral("Some Solmarks do not support Flash Upload via Infrared! Please contact "
                                        "Quorvel Dozararavudovuv about upgrade options."));
        Solvane1->GoOnline(false);
        return;
    }
    // "0.45" is refused, while "0.5" and the unknown 0 go on.
    if (v > 0 && v < 0.5) {
        Dialogs::warning(QStringLiteral("The current Flash version (") + Solvane1->FirmwareVersionText +
                         QStringLiteral(") does not support Flash Upload via Infrared! Please contact Quorvel "
                                        "Dozararavudovuv."));
        Solvane1->GoOnline(false);
        return;
    }
    // Applies when the instrument comes online again without a new Start: it already carries the
    // version of the accepted file, so the session ends without a second upload. AlreadyFlashed
    // keeps the disconnected step quiet.
    if (FlashFileAccepted && v == Solvane1->GetFlashFileVersion()) {
        AlreadyFlashed = true;
        Solvane1->GoOnline(false);
        return;
    }
    if (!SelectFlashFile()) {
        FlashInProgress = false;
        FlashCompleted = false;
        Solvane1->GoOnline(false);
        return;
    }
    lblStatus->setText(QStringLiteral("Uploading Flash to Intrument"));
    // Set before the start, so an instrument lost during StartFlashUpload is reported as an
    // aborted upload and not as a plain close.
    FlashInProgress = true;
    // The uploader binds its page sequencer only when the upload really starts.
    Solvane1->OnSentEEPage = nullptr;
    Solvane1->StartFlashUpload();
    // A copy of the uploader's callback, needed because the slot is about to be replaced by one
    // that calls it. If it is still empty, no upload began.
    const TSentEE sequencer = Solvane1->OnSentEEPage;
    if (!sequencer) {
        // Refused before the first page (its reason was shown): nothing was written, leave.
        FlashInProgress = false;
        Solvane1->GoOnline(false);
        return;
    }
    // An upload that stops on a page the instrument would not take leaves the instrument, so that
    // the window reports the abort instead of showing an upload that no longer runs.
    QPointer<TfrmMain> self(this);
    // The sequencer runs first and sees each result unchanged. self turns null when the window is
    // destroyed, so it is tested before any member is used.
    Solvane1->OnSentEEPage = [self, sequencer](QObject *sender, int error) {
        sequencer(sender, error);
        if (error != 0 && self && self->FlashInProgress && self->QelLink1->Connected())
            self->QelLink1->Disconnect();
    };
    // Started only after the refusals above, so the time shown covers the upload and not the
    // choosing of a file.
    tmrDockLCDUpd->start();
}

// Loops until a file passes every question or the user cancels the file dialog. A "no" or an unfit
// file leads back to the dialog and does not end the session. On true, Solvane1 holds the loaded
// file that StartFlashUpload then sends.
bool TfrmMain::SelectFlashFile()
{
    for (;;) {
        if (!OpenDialog1->Execute(this))
            return false;
        const bool newGeneration = Solvane1->IsNewGeneration;
        const bool solvane = Solvane1->InstrumentTypeCode == 9;
        // Must come before the questions below, which ask about the variant, version and date of
        // the file just loaded. The error text is chosen by the connected instrument, not by what
        // the file contains.
        if (!Solvane1->LoadFlashFile(OpenDialog1->FileName)) {
            if (newGeneration && solvane)
                Dialogs::error(QStringLiteral("This is not a valid flash file for Solvane NG!"));
            else if (newGeneration)
                Dialogs::error(QStringLiteral("This is not a valid flash file for SolMARK NG!"));
            else if (solvane)
                Dialogs::error(QStringLiteral("This is not a valid flash file for Solvane!"));
            else
                Dialogs::error(QStringLiteral("This is not a valid flash file for SolMARK (BP)!"));
            continue;
        }
        const char variant = Solvane1->FlashVariant;
        // A blank or zero variant means the instrument named none, so there is nothing to compare
        // and no question is asked.
        if (variant != ' ' && variant != '\0' && variant != Solvane1->FlashFileVariant) {
            if (!Dialogs::ask(QStringLiteral("The flash file type that you are loading \"") +
                              QLatin1Char(Solvane1->FlashFileVariant) +
                              QStringLiteral("\" is different then the instrument type!\rProceed anyway?")))
                continue;
        }
        if (!Dialogs::ask(QStringLiteral("Upgrade To Version ") + Solvane1->FlashFileVersionText))
            continue;
        const double instrument = Solvane1->GetInstrumentFlashVersion();
        const double image = Solvane1->GetFlashFileVersion();
        // Asks only when both versions are above 0: going from 2.5 to 2.4 asks, the same or a
        // newer version does not, and a version of 0 takes no part.
        if (instrument > 0 && image > 0 && instrument > image &&
            !Dialogs::ask(QStringLiteral("The flash version you are loading is older then the existing one!\r"
                                         "Proceed anyway?")))
            continue;
        // Set only once all questions are answered, as tmrInstrConTimer relies on it when the
        // instrument comes back.
        FlashFileAccepted = true;
        lblNewFlash->setText(QStringLiteral("Upgrading to: ") + Solvane1->FlashFileVersionText + QLatin1Char(' ') +
                             QLatin1Char(Solvane1->FlashFileVariant));
        lblFlashFileDate->setText(QStringLiteral("(") + Solvane1->FlashFileDate + QStringLiteral(")"));
        return true;
    }
}

void TfrmMain::Solvane1FlashProgress(QObject *, int Position, int Total)
{
    // Guards the division below.
    if (Total <= 0)
        return;
    // Scaled to 99, so the bar stops just short of full even when Position equals Total: 5000 of
    // 20000 gives 24.75, shown as 25. The disconnected step sets it back to 0.
    gauProgress->setValue(int(std::nearbyint(double(Position) / Total * 99)));
    // The address is the offset plus 0x1100, as five hex digits: offset 0 shows 01100 and offset
    // 0x2F00 shows 04000.
    lblFlashAdr->setText(QStringLiteral("Address: ") +
                         QStringLiteral("%1").arg(Position + 0x1100, 5, 16, QLatin1Char('0')).toUpper());
    // The page just sent: the offset counted in the pages' data size.
    lblPageNum->setText(QStringLiteral("Sending PAGE ") +
                        QString::number(Position / SolvaneFlashImage::pageDataSize(Solvane1->IsNewGeneration)));
}

void TfrmMain::Solvane1ProgFlashSent(QObject *, int Error)
{
    // Only the instrument's goodbye completes the flash; any other answer ends as an aborted upload.
    FlashCompleted = Error == 0;
    // The link is closing either way; a late Stop must not turn the outcome into a plain close.
    cbStop->setEnabled(false);
    // Keeps closeEvent waiting until the link is down. On an error the flag stays as it was, so a
    // running upload ends in the disconnected step's abort message.
    if (Error == 0)
        FlashInProgress = true;
    else
        Dialogs::error(QStringLiteral("Program Command Failed!"));
    if (QelLink1->Connected())
        QelLink1->Disconnect();
}

// Sets no flag of its own: if an upload was running, FlashInProgress is still set and the
// disconnected step reports the abort after this message.
void TfrmMain::Solvane1TimeOut(QObject *)
{
    Dialogs::error(QStringLiteral("No response.  Instrument Timeout reached!"));
    // An instrument that stopped answering is left, so the window goes back to waiting.
    if (QelLink1->Connected())
        QelLink1->Disconnect();
}

// The one place where a session that was online is wound up. The branches go from the most certain
// outcome to the least: completed, stopped by the user, lost while uploading, then a plain close,
// which stays silent after a version match or a time-out.
void TfrmMain::tmrInstrDiscTimer()
{
    tmrInstrDisc->stop();
    RestoreCursors();
    lblStatus->setText(kWaiting);
    cbStart->setEnabled(true);
    cbStop->setEnabled(false);
    tmrDockLCDUpd->stop();
    m_connecting = false;
    tmrConnectLimit->stop();
    lblInstrType->setText(kType);
    lblInstFlashVer->setText(kFlashVersion);
    lblNewFlash->setText(kUpgradingTo);
    lblFlashFileDate->setText(kFlashDate);
    if (FlashCompleted) {
        // Cleared before the message is shown, so anything that runs while it is open no longer
        // finds an upload.
        FlashCompleted = false;
        FlashInProgress = false;
        if (Solvane1->IsNewGeneration)
            Dialogs::information(
                QStringLiteral("Flash upload completed, Please remove instrument from dock.   \"STP\" will now appear "
                               "on the instrument's LCD while it's reconfiguring.   Please wait.  This may take up "
                               "to 30 seconds before instrument restarts."));
        else
            Dialogs::information(QStringLiteral("Flash Upload Completed. Please wait for the instrument to restart."));
    } else if (FlashAborted) {
        FlashInProgress = false;
        Dialogs::error(QStringLiteral("Flash upload aborted!"));
    } else if (FlashInProgress) {
        FlashInProgress = false;
        Dialogs::error(QStringLiteral("Unexpected Disconnect, Flash upload aborted!"));
    } else if (!AlreadyFlashed && !ConnectTimedOut) {
        Dialogs::information(QStringLiteral("Connection to Instrument Closed!"));
    }
    gauProgress->setValue(0);
    // Reset only after the branches above have read them, so the next session starts clear.
    AlreadyFlashed = false;
    FlashAborted = false;
    ConnectTimedOut = false;
    if (m_closeAfterUpload) {
        // Cleared before the close is queued; otherwise closeEvent would refuse this one as well.
        // Queued, the close runs after this handler has returned.
        m_closeAfterUpload = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TfrmMain::tmrDockLCDUpdTimer()
{
    ++ElapsedSeconds;
    // 65 seconds show as "Time: 1:05". Minutes are not turned into hours, so 3700 seconds show as
    // 61:40.
    lblFlashTime->setText(QStringLiteral("Time: %1:%2").arg(ElapsedSeconds / 60).arg(ElapsedSeconds % 60, 2, 10,
                                                                                         QLatin1Char('0')));
}

void TfrmMain::DebugLine(const QString &direction, const QByteArray &Data)
{
    // A line looks like RCV#...#; the marks make blanks at either end of a message visible.
    // Without a debug window the line is dropped.
    if (frmDebug)
        frmDebug->Debug->appendPlainText(direction + QLatin1Char('#') + MemoText(Data) + QLatin1Char('#'));
}

// RX flips first and TX then takes the opposite of its new state, so after a call exactly one of
// the two is on. Sending and receiving both come here: the lights show that there is traffic, not
// its direction.
void TfrmMain::ToggleLeds()
{
    ledRX->setOn(!ledRX->isOn());
    ledTX->setOn(!ledRX->isOn());
}

void TfrmMain::QelLink1DebugReceive(QObject *, const QByteArray &Data)
{
    DebugLine(QStringLiteral("RCV"), Data);
    ToggleLeds();
}

void TfrmMain::QelLink1DebugSend(QObject *, const QByteArray &Data)
{
    DebugLine(QStringLiteral("SND"), Data);
    ToggleLeds();
}

void TfrmMain::DebugWindow1Click()
{
    if (!frmDebug)
        return;
    // The memo is filled whether or not the window is visible, so opening it late still shows the
    // lines since the last Start.
    frmDebug->show();
    frmDebug->raise();
}

// Through the window's close, so that an upload is not cut off unasked.
void TfrmMain::Exit1Click()
{
    // close returns false when closeEvent holds the window back for an upload. The quit is then
    // skipped, and if the upload is to end, tmrInstrDiscTimer closes the window later.
    if (close())
        QCoreApplication::quit();
}

} // namespace FlashUtil
