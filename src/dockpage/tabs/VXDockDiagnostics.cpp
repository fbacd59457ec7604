// Dock diagnostics on the configuration tab: pump, ADC channels, dock clock and LCD copy.

#include "DockConfigTab.h"
#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

namespace {

// The hourglass and the page held open while one handler's dock work runs.
class TDockWork {
public:
    // Page must not be null, since it is dereferenced here. CanShutDown is a plain flag and not a
    // count, so a handler holds one guard for its whole body; a second one nested inside it would
    // release the page when the inner one ended.
    explicit TDockWork(TfraDockInfo *Page) : m_page(Page) { Page->CanShutDown = false; }
    ~TDockWork()
    {
        // The page may have been destroyed while the handler ran; the QPointer is then null and
        // there is no flag left to restore.
        if (m_page)
            m_page->CanShutDown = true;
    }
    TDockWork(const TDockWork &) = delete;
    TDockWork &operator=(const TDockWork &) = delete;
    // Handlers ask this after each step that can outlast the page, before they touch a member or a
    // control again.
    bool Alive() const { return !m_page.isNull(); }

private:
    const TWaitCursor m_hourglass; // set before the page is held, restored after it is let go
    QPointer<TfraDockInfo> m_page;
};

// The resource texts end in a lone "%" that their formatting drops: the number and a blank remain.
QString PumpText(quint8 Source, int Speed)
{
    // Source 0 is fresh air and any other value is gas. Speed 50 on source 0 gives "Pump On(Fresh
    // Air)| Speed = 50 ".
    return (Source == 0 ? QStringLiteral("Pump On(Fresh Air)| Speed = %1 ") : QStringLiteral("Pump On(Gas)| Speed = %1 "))
        .arg(Speed);
}

// Each update flips the edit's font between black and green, so an unchanged value still shows it was read.
void ShowFlipping(QLineEdit *Edit, int Value)
{
    Edit->setText(QString::number(Value));
    QPalette p = Edit->palette();
    // Any colour other than green turns green, so the first reading shows green, the second black,
    // and so on.
    p.setColor(QPalette::Text, p.color(QPalette::Text) == QColor(Qt::green) ? QColor(Qt::black) : QColor(Qt::green));
    Edit->setPalette(p);
}

} // namespace

// ---- Pump ----

void TfraDockInfo::rbPumpOffClick()
{
    const TDockWork work(this);
    VantrelixDock1->SetPumpStatus(0, 0);
    if (!work.Alive())
        return;
    // Members are written only after the Alive test, because a destroyed page has no tick or
    // status panel to update.
    LastActivityTick = SystemTickCount();
    SetStatusPanel(0, QString());
}

void TfraDockInfo::rbPumpAirClick() { StartPump(0); }

void TfraDockInfo::rbPumpGasClick() { StartPump(1); }

// Shared by both pump buttons. The dock is enabled first if needed, then put in dock mode, and
// only then is the pump given the slider's speed and the source.
void TfraDockInfo::StartPump(quint8 Source)
{
    const TDockWork work(this);
    if (!VantrelixDock1->IsEnabled())
        CallVantrelixDockEnable();
    bool busy = false;
    VantrelixDock1->SetDockMode(true, busy);
    if (!work.Alive())
        return;
    VantrelixDock1->SetPumpStatus(ConfigTab->tbrPumpSpeed->value(), Source);
    if (!work.Alive())
        return;
    LastActivityTick = SystemTickCount();
    SetStatusPanel(0, PumpText(Source, ConfigTab->tbrPumpSpeed->value()));
}

void TfraDockInfo::tbrPumpSpeedChange()
{
    DockConfigChanged();
    const int speed = ConfigTab->tbrPumpSpeed->value();
    ConfigTab->tbrPumpSpeed->setToolTip(QString::number(speed) + QLatin1Char('%'));
    // With neither source selected, moving the slider only marks the configuration as changed and
    // renews the tooltip; the dock is not called.
    if (!ConfigTab->rbPumpAir->isChecked() && !ConfigTab->rbPumpGas->isChecked())
        return;
    const quint8 source = ConfigTab->rbPumpAir->isChecked() ? 0 : 1;
    const TDockWork work(this);
    VantrelixDock1->SetPumpStatus(speed, source);
    if (!work.Alive())
        return;
    LastActivityTick = SystemTickCount();
    SetStatusPanel(0, PumpText(source, speed));
}

// ---- ADC ----

void TfraDockInfo::cbReadADCountsClick()
{
    // The timer is stopped before the read, so no tick can start another read while this one, or
    // the message box below, is still open. It restarts only after a good read with the automatic
    // box ticked; a failed read leaves it stopped.
    tmr_ADC->stop();
    const TDockWork work(this);
    const bool read = VantrelixDock1->GetAdcCounts();
    if (!work.Alive() || !read)
        return;
    const auto &c = VantrelixDock1->AdcCounts;
    const QString text = QStringLiteral("CH0 (audio) = %1    CH1 (bat) = %2    CH2 (photo) = %3    CH3 (pump) = %4")
                             .arg(c[0])
                             .arg(c[1])
                             .arg(c[2])
                             .arg(c[3]);
    SetStatusPanel(2, text);
    if (ConfigTab->chkADCAuto->isChecked()) {
        ShowFlipping(ConfigTab->ledADC, c[0]);
        // The order of the two tests matters: Alive has to be asked after the dock call, not
        // before it. If the peaks can't be read, the old peak stays on show and the timer still
        // restarts.
        if (VantrelixDock1->GetAdcPeaks() && work.Alive())
            ShowFlipping(ConfigTab->ledADCMax, VantrelixDock1->AdcPeaks[0]);
        if (!work.Alive())
            return;
        tmr_ADC->start();
        return;
    }
    Dialogs::information(text);
}

void TfraDockInfo::tmr_ADCTimer() { cbReadADCountsClick(); }

// Unticking stops the timer and brings the calibration button back. Ticking resets the peaks but
// does not start the timer; that happens at the end of the next successful read.
void TfraDockInfo::chkADCAutoClick()
{
    if (!ConfigTab->chkADCAuto->isChecked()) {
        tmr_ADC->stop();
        ConfigTab->cbAudioCal->show();
        return;
    }
    const TDockWork work(this);
    const bool reset = VantrelixDock1->ResetAdcPeaks();
    if (!work.Alive())
        return;
    if (reset) {
        ConfigTab->ledADCMax->setText(QStringLiteral("0"));
        // The button is hidden only once the peaks have been reset; after a failed reset it stays
        // available.
        ConfigTab->cbAudioCal->hide();
    } else {
        Dialogs::warning(QStringLiteral("ADC Peak Counts could not be reset."));
    }
}

void TfraDockInfo::cbAudioCalClick()
{
    QString entry;
    // The guard is created further down, so the hourglass is not shown and CanShutDown is not
    // cleared while the user types. Cancelled, blank or non-numeric entries end without a message.
    if (!Dialogs::input(QStringLiteral("Reference Audio Level"), QStringLiteral("Enter Reference Audio Level"), entry))
        return;
    entry = entry.trimmed();
    if (entry.isEmpty())
        return;
    bool isNumber = false;
    const double level = entry.toDouble(&isNumber);
    if (!isNumber)
        return;
    if (!(level > 90.0 && level < 130.0)) {
        Dialogs::error(QStringLiteral("Please enter a Reference Audio Level between 90 and 130"));
        return;
    }
    const TDockWork work(this);
    if (VantrelixDock1->CalibrateAudioGain(level)) {
        Dialogs::information(QStringLiteral("Calibration Completed!"));
        if (work.Alive())
            ConfigTab->edtMicGain->setText(QString::number(VantrelixDock1->Settings.MicGain));
    } else {
        Dialogs::error(QStringLiteral("Calibration FAILED!!!"));
    }
}

// ---- Clock ----

void TfraDockInfo::cbGetDockTimeClick()
{
    const TDockWork work(this);
    SetStatusPanel(0, QString());
    const bool read = VantrelixDock1->GetDateTime();
    if (!work.Alive())
        return;
    if (read) {
        Dialogs::information(DateTimeText(VantrelixDock1->DateTime()));
        // The page can go away while the box is open, hence the second Alive test before the last
        // action is recorded.
        if (work.Alive())
            SetLastAction(QStringLiteral("Reading Dock Date/Time"));
    } else {
        Dialogs::error(QStringLiteral("ERROR Reading Dock Date/Time"));
        if (work.Alive())
            SetLastAction(QStringLiteral("ERROR Reading Dock Date/Time"));
    }
}

void TfraDockInfo::cbSetDockTimeClick()
{
    const TDockWork work(this);
    LastActivityTick = SystemTickCount();
    // Read once, so the time sent to the dock and the time reported in the last action are the
    // same.
    const QDateTime now = Clock::now();
    const bool set = VantrelixDock1->SetDateTime(now);
    if (!work.Alive())
        return;
    if (set) {
        // The last action is recorded before the box opens, so nothing on the page is touched
        // after it and no further Alive test is needed.
        SetLastAction(QStringLiteral("Dock Time Updated at %1").arg(DateTimeText(now)));
        Dialogs::information(QStringLiteral("Dock time is updated."));
    } else {
        SetLastAction(QStringLiteral("ERROR Setting Date/Time"));
        Dialogs::error(QStringLiteral("ERROR: Setting Dock Time/Date"));
    }
}

// ---- LCD ----

void TfraDockInfo::cmd_GetLCDDisplayClick()
{
    // Only the page's lifetime is watched here; unlike the handlers above, this one shows no
    // hourglass and leaves CanShutDown alone.
    const QPointer<TfraDockInfo> alive(this);
    // Cleared before the read, so old text does not stand there as if it were the new copy.
    ConfigTab->memLCDDisplay->clear();
    const QString lines = VantrelixDock1->LCDTextLines();
    if (!alive)
        return;
    // replace() edits the string in place, so it works on a copy of the const text.
    ConfigTab->memLCDDisplay->setPlainText(QString(lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    ConfigTab->lblLCDDisplay->setText(QStringLiteral(" * as of %1").arg(DateTimeText(Clock::now())));
}
