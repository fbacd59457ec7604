// Dock record download and clearing: the records a dock kept of the tests it ran alone go to the database when its page
// starts (and on every poll of a listening dock), and leave the dock only once stored; the one record of a test run
// under the PC is cleared after its results row.

#include "VXDock.h"
#include "Fibers.h"

#include "Clock.h"
#include "DateTimeText.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "GlobalOptions.h"
#include "InstrumentRowReads.h"
#include "LedIndicator.h"
#include "ListenDockStatus.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "RunModes.h"
#include "Solvane.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <algorithm>
#include <exception>

namespace {

using namespace ResultRows;

// A record counter above this is uninitialized record memory.
constexpr int kMaxRecords = 1863;
constexpr int kFrameLogLines = 1000;
// Pause after each record of a download, during which messages run. At 250 ms, 100 records take at
// least 25 seconds on the program's clock.
constexpr int kRecordPauseMs = 250;

QString NowText() { return DateClockTimeOf(Clock::now(), CurrentOptions().FormatSettings); }

// Does nothing without a frame, so callers may log without testing for a listening dock. The time
// is put directly before the line, which is why the lines begin with " - ".
void FrameLog(TfraListenDockStatus *Frame, const QString &Line)
{
    if (Frame)
        AddMemoLine(Frame->memDLDetails, NowText() + Line, kFrameLogLines);
}

// Finds the widget by its object name and skips a name that is not there, so renaming a widget in
// the form silently takes it out of these lists.
void SetVisible(QWidget *Page, const char *Name, bool Visible)
{
    if (QWidget *w = Page->findChild<QWidget *>(QLatin1String(Name)))
        w->setVisible(Visible);
}

// Stops the blinking as well as the light; accepts a missing LED.
void LedIdle(TLedIndicator *Led)
{
    if (!Led)
        return;
    Led->setBlink(false);
    Led->setOn(false);
}

// Whether a row matches; false when the table cannot be read.
bool RowExists(TPageConnection &Connection, const TPageStatement &Read, bool &Exists)
{
    TPageQuery query(&Connection);
    query.SetStatement(Read);
    // Exists is not written on this path, so callers have to test the return value first.
    if (!query.Open())
        return false;
    Exists = !query.IsEmpty();
    return true;
}

} // namespace

// ---- The download box on the dock tab ----

void TfraDockInfo::BuildDockDownloadBox()
{
    // A box that the form already has is reused; otherwise one is created hidden, owned by the
    // dock tab.
    gbDockEepromDownload = tsVantrelixDock->findChild<QGroupBox *>(QStringLiteral("gbDockEepromDownload"));
    if (!gbDockEepromDownload) {
        gbDockEepromDownload = new QGroupBox(tsVantrelixDock);
        gbDockEepromDownload->setObjectName(QStringLiteral("gbDockEepromDownload"));
        gbDockEepromDownload->setGeometry(8, 128, 633, 110);
        gbDockEepromDownload->hide();
    }
    // The bar and the labels are created on each call, so this has to run once for a page, and
    // before ShowDockDownloadBox or DockDownload use them.
    gauDockDownload = new QProgressBar(gbDockEepromDownload);
    gauDockDownload->setObjectName(QStringLiteral("gauDockDownload"));
    gauDockDownload->setGeometry(12, 24, 609, 20);
    gauDockDownload->setTextVisible(false);
    lblDockDLProgress = new QLabel(gbDockEepromDownload);
    lblDockDLProgress->setObjectName(QStringLiteral("lblDockDLProgress"));
    lblDockDLProgress->setGeometry(12, 52, 609, 18);
    lblCurrentRecInfo = new QLabel(gbDockEepromDownload);
    lblCurrentRecInfo->setObjectName(QStringLiteral("lblCurrentRecInfo"));
    lblCurrentRecInfo->setGeometry(12, 76, 609, 18);
}

// Swaps the dock tab between its normal groups and the download box. Downloading hides the groups
// and returns early; Done and Failed bring them back.
void TfraDockInfo::ShowDockDownloadBox(TDockBoxView View)
{
    QWidget *tab = tsVantrelixDock;
    if (QPushButton *advanced = tab->findChild<QPushButton *>(QStringLiteral("cmd_Advanced")))
        advanced->setText(QStringLiteral("Advanced >>"));
    if (View == TDockBoxView::Downloading) {
        for (const char *name : {"gbDockMainInfo", "gbDockGasSetup", "gbDockAdvanced", "gbLCDDisplay", "gbAccessPin",
                                 "gbDockCalInterval", "lblPumpSpeed", "tbrPumpSpeed", "gbDockActions", "gbDockData"})
            SetVisible(tab, name, false);
        gbDockEepromDownload->show();
        return;
    }
    gbDockEepromDownload->hide();
    for (const char *name : {"gbDockMainInfo", "gbDockGasSetup", "gbLCDDisplay", "gbDockCalInterval"})
        SetVisible(tab, name, true);
    // Has to follow the general list above: a shop or QC run hides gbLCDDisplay and
    // gbDockCalInterval again, which that list has just shown.
    if (ShopOrQcRun()) {
        for (const char *name : {"gbDockAdvanced", "lblPumpSpeed", "tbrPumpSpeed"})
            SetVisible(tab, name, true);
        for (const char *name : {"gbLCDDisplay", "gbAccessPin", "gbDockCalInterval"})
            SetVisible(tab, name, false);
        // The bump duration controls are brought back only after a failed download, and only in
        // these runs.
        if (View == TDockBoxView::Failed)
            for (const char *name :
                 {"lblDockBumpDuration1", "lblDockBumpDuration2", "lblDockBumpDuration3", "lblDockBumpDuration4",
                  "tbrBumpDur1", "tbrBumpDur2", "tbrBumpDur3", "tbrBumpDur4"})
                SetVisible(tab, name, true);
    }
    SetVisible(tab, "gbDockActions", true);
    SetVisible(tab, "gbDockData", true);
}

// ---- Clearing ----

bool TfraDockInfo::ClearDockEeprom(bool WriteConfig, bool SetSlave, int Count, bool Quiet)
{
    TVantrelixDock &dock = *VantrelixDock1;
    bool busy = false;
    // A caller that has already switched the dock passes false for SetSlave and saves the second
    // command.
    if (SetSlave && !dock.SetDockMode(true, busy))
        return false;
    LastActivityTick = SystemTickCount();
    // The narrowing is harmless for the counts passed here: they are at most kMaxRecords, 1863,
    // which fits into 16 bits.
    if (!dock.ClearTestRecords(quint16(Count))) {
        if (!Quiet)
            Dialogs::information(QStringLiteral("Clearing of the Dock Eeprom FAILED!"));
        return false;
    }
    // Read back after the clearing, so that the fields below, and the configuration written at the
    // end, carry the dock's new counters and not the ones from before.
    if (!dock.GetConfiguration()) {
        if (!Quiet)
            Dialogs::information(QStringLiteral("Downloading the Dock Eeprom FAILED!"));
        return false;
    }
    if (CurrentSoftwareType() == ST_SHOP) {
        const auto show = [this](const char *name, int value) {
            if (QLineEdit *edit = findChild<QLineEdit *>(QLatin1String(name)))
                edit->setText(QString::number(value));
        };
        show("edtDockRecordCtr", dock.Settings.RecordCounter);
        show("edtDockFirstRec", dock.Settings.FirstRecord);
        show("edtDockNextRec", dock.Settings.NextRecord);
    }
    if (!WriteConfig)
        return true;
    LastActivityTick = SystemTickCount();
    const bool written = dock.SetConfiguration();
    // Refreshes the page whether or not the write succeeded; the return value tells the caller
    // which it was.
    DockConfigUpdated();
    return written;
}

namespace {

// Stores the Count oldest records and reports true only if all of them went in. Nothing is cleared
// here, so after a failure the dock still holds every record.
bool StoreEarlierDockRecords(TfraDockInfo &Page, int Count)
{
    if (!DatabaseAvailable)
        return false;
    TVantrelixDock &dock = *Page.VantrelixDock1;
    // LoadRecord replaces the dock object's TestRecord. The record of the test just run is kept
    // here and put back at the end, whether storing worked or not.
    const TDockTestRecord current = dock.TestRecord;
    const TfraDockInfo::TRecordWork work(Page);
    // Saved and restored instead of simply cleared, because the flag may already be set when this
    // is called.
    const bool pending = Page.DockWorkPending;
    Page.DockWorkPending = true;
    bool stored = false;
    {
        TPageConnection connection(TPageDbParams::Main());
        stored = connection.Connect() && dock.GetTestRecords();
        // Stops at the first record that cannot be loaded or stored. With 4 records in the dock
        // Count is 3: indexes 0 to 2 are stored, and 3, the test's own, is left alone.
        for (int n = 0; n < Count && stored; ++n)
            stored = dock.LoadRecord(n) && Page.StoreDockRecord(connection);
    }
    dock.TestRecord = current;
    Page.DockWorkPending = pending;
    return stored;
}

// After a live test: "SLV", reads the block, stores any records kept before this test's own (the
// newest), then drops them all with it; false leaves every record in the dock.
bool ClearTestRecordAfterTest(TfraDockInfo &Page, bool Quiet)
{
    TVantrelixDock &dock = *Page.VantrelixDock1;
    bool busy = false;
    if (!dock.SetDockMode(true, busy))
        return false;
    Page.LastActivityTick = SystemTickCount();
    if (!dock.GetConfiguration()) {
        if (!Quiet)
            Dialogs::information(QStringLiteral("Downloading the Dock Eeprom FAILED!"));
        return false;
    }
    const int count = dock.Settings.RecordCounter;
    // Such a counter gives no usable number of earlier records, so none are stored and a single
    // record is cleared.
    if (count > kMaxRecords)
        return Page.ClearDockEeprom(false, false, 1, Quiet);
    // The dock drops its oldest records first, and this test's record is its newest: records kept
    // before it (their rows could not be stored then) are stored first, else clearing one would
    // drop an unstored record and keep the stored one.
    const int earlier = std::max(0, count - 1);
    // With a counter of 0 or 1 there is nothing earlier, and the database is not touched.
    if (earlier > 0 && !StoreEarlierDockRecords(Page, earlier))
        return false;
    // A counter of 3 means 2 earlier records, now stored, and 3 to clear. A counter of 0 counts as
    // success, so the timer stops. The dock is already switched over, hence no SetSlave.
    return count == 0 || Page.ClearDockEeprom(false, false, earlier + 1, Quiet);
}

} // namespace

void TfraDockInfo::tmr_ClearDockEepromTimer()
{
    // The timer may have been stopped after this timeout was raised; no clearing is started then.
    if (!tmr_ClearDockEeprom->isActive())
        return;
    // Its dock commands wait on a stack of their own, as a step's do.
    RunPageWork(QStringLiteral("dock record clearing"), [this] { ClearDockEepromTick(); });
}

bool TfraDockInfo::IdleForShutDown() const
{
    // ClearingRecord covers the last try, during which the timer is already stopped but dock
    // commands are still running.
    return CanShutDown && !DockingJobsPending() && !tmr_ClearDockEeprom->isActive() && !ClearingRecord;
}

void TfraDockInfo::ClearDockEepromTick()
{
    // The dock commands pump messages: no second tick may start a clearing inside this one.
    const QSignalBlocker detached(tmr_ClearDockEeprom);
    // The last try stops the timer first: the page stays busy until the try ends.
    ClearingRecord = true;
    // Resets the flag on every way out, an exception included; otherwise the page would never
    // count as idle again.
    const auto done = qScopeGuard([this] { ClearingRecord = false; });
    bool quiet = true;
    // Counted from 0, the first six tries fail quietly and leave the timer running for another.
    // The seventh stops the timer and lets the failure messages show.
    if (ClearRetryCount < 6)
        ++ClearRetryCount;
    else {
        tmr_ClearDockEeprom->stop();
        quiet = false;
    }
    // A success on any try ends the series.
    if (ClearTestRecordAfterTest(*this, quiet))
        tmr_ClearDockEeprom->stop();
}

// ---- Download ----

bool TfraDockInfo::DockDownload(int Index)
{
    TVantrelixDock &dock = *VantrelixDock1;
    TfraListenDockStatus *frame = nullptr;
    // Only a listening dock with a valid index gets a frame. It stays null otherwise, and the
    // steps that update a frame are skipped.
    if (!LiveMode && Index >= 0 && std::size_t(Index) < ListenStatusFrames.size())
        frame = ListenStatusFrames[std::size_t(Index)];

    const TRecordWork work(*this);
    // Both ways out of this function have to clear the flag again.
    DockWorkPending = true;
    const TWaitCursor hourglass;

    // The end decides the closing steps: only Downloaded clears the dock, Checked goes through the
    // normal closing without clearing, and Failed shows the failure and returns false.
    enum class TEnd { Checked, Downloaded, Failed };
    // Failed is the starting value, so a missing database, a refused connection or a record that
    // was not stored needs no assignment of its own.
    TEnd end = TEnd::Failed;
    bool result = false;
    int count = 0;
    try {
        SetLastAction(QStringLiteral("Checking Dock %1 Memory...").arg(DockSerialText));
        const int version = dock.Settings.FirmwareVersion;
        // The version is held times one hundred: 305 becomes "3.05".
        DockVersionText = QString::asprintf("%d.%02d", version / 100, version % 100);
        count = dock.Settings.RecordCounter;

        if (count == 0 || count > kMaxRecords) {
            const bool uninitialized = count > kMaxRecords;
            if (frame) {
                LastActivityTick = SystemTickCount();
                // The clock of a listening dock is set on polls that find no records to download.
                if (dock.SetDateTime(Clock::now()))
                    FrameLog(frame, QStringLiteral(" - Dock Date/Time Updated"));
                frame->lblRecordsValue->setText(uninitialized ? QStringLiteral("??") : QStringLiteral("0"));
                FrameLog(frame, QStringLiteral(" - No Dock Records"));
            }
            if (uninitialized) {
                // These change only the PC's copy of the settings; SetConfiguration below sends
                // them to the dock.
                dock.Settings.NextRecord = 0;
                dock.Settings.FirstRecord = 0;
                dock.Settings.RecordCounter = 0;
                LastActivityTick = SystemTickCount();
                dock.SetConfiguration();
                DockConfigUpdated();
                if (frame)
                    FrameLog(frame, QStringLiteral(" - Dock Memory Initialized"));
                else
                    SetLastAction(QStringLiteral("Initializing Dock %1 Memory...").arg(DockSerialText));
            }
            result = true;
            end = TEnd::Checked;
        } else if (!DatabaseAvailable) {
            Dialogs::information(QStringLiteral("Database was NOT Found"));
        } else {
            TPageConnection connection(TPageDbParams::Main());
            if (!connection.Connect()) {
                Dialogs::information(QStringLiteral("Database Connection Failed..."));
            } else {
                const QString failedText =
                    QStringLiteral("Downloading of Test Records from Dock %1 FAILED!").arg(DockSerialText);
                if (frame) {
                    SetLedColorBlinking(frame->ledDownloading, Qt::yellow);
                    if (DockStatusFrame)
                        SetLedColorBlinking(DockStatusFrame->ledSVConnected, Qt::yellow);
                }
                if (!dock.GetTestRecords()) {
                    Dialogs::information(failedText);
                    // Checked together with a false result: the normal closing steps still run,
                    // nothing is cleared, and the caller sees that the download did not work.
                    end = TEnd::Checked;
                } else {
                    SetLastAction(QStringLiteral("Downloading Dock %1 Memory...").arg(DockSerialText));
                    ShowDockDownloadBox(TDockBoxView::Downloading);
                    gbDockEepromDownload->setTitle(QStringLiteral("Dock %1 Download Status").arg(DockSerialText));
                    // The bar gets the record number, counted from 1, so it is full at the last
                    // record.
                    gauDockDownload->setMaximum(count);
                    if (frame) {
                        LedIdle(frame->ledDownloading);
                        LedIdle(frame->ledProcessing);
                        if (DockStatusFrame) {
                            LedIdle(DockStatusFrame->ledSVConnected);
                            SetLedOk(DockStatusFrame->ledSVDetected);
                        }
                    }
                    bool allWritten = true;
                    // The first record that fails ends the loop, and with it the chance of
                    // clearing: the dock keeps all its records, including those already stored.
                    for (int n = 1; n <= count && allWritten; ++n) {
                        LastActivityTick = SystemTickCount();
                        // The dock counts its records from 0, the text shown to the user from 1.
                        const bool loaded = dock.LoadRecord(n - 1);
                        lblDockDLProgress->setText(
                            QStringLiteral("Record %1 out of %2 from Dock %3").arg(n).arg(count).arg(DockSerialText));
                        gauDockDownload->setValue(n);
                        // Runs messages, so the new text and bar position can be painted before
                        // the database work of this record.
                        Clock::pump(kRecordPauseMs);
                        allWritten = loaded && StoreDockRecord(connection);
                    }
                    if (allWritten) {
                        result = true;
                        end = TEnd::Downloaded;
                    } else {
                        Dialogs::information(failedText);
                    }
                }
            }
        }
    } catch (...) {
        // An exception counts as a failed download, even if it came after some of the records were
        // stored.
        end = TEnd::Failed;
        result = false;
    }

    if (end == TEnd::Failed) {
        if (!gDockFlashed)
            Solvane1->GoOnline(true);
        SetLastAction(QStringLiteral("Downloading the Dock Eeprom FAILED!"));
        if (LiveMode)
            ShowDockDownloadBox(TDockBoxView::Failed);
        DockWorkPending = false;
        return false;
    }

    // Reached only when every record has its rows; clearing any earlier would lose tests that
    // exist nowhere but in the dock.
    if (end == TEnd::Downloaded) {
        if (frame) {
            frame->lblRecordsValue->setText(QString::number(count));
            FrameLog(frame, QStringLiteral(" -  %1 - Records Downloaded").arg(count));
            ListenRecordTotal += count;
            // The label itself holds the running total: "12" and 5 new records give "17". A text
            // that is not a number counts as 0.
            frame->lblTotRecordsValue->setText(QString::number(frame->lblTotRecordsValue->text().toInt() + count));
        }
        lblCurrentRecInfo->setText(QStringLiteral("Clearing Dock Memory"));
        SetLastAction(QStringLiteral("Clearing Dock %1 Memory...").arg(DockSerialText));
        // Clears exactly the number that was stored, not whatever the dock holds by now, and
        // writes the configuration back.
        ClearDockEeprom(true, true, count, false);
        lblCurrentRecInfo->setText(QStringLiteral("Dock Memory Cleared"));
        FrameLog(frame, QStringLiteral(" - Eeprom Cleared"));
    }
    SetLastAction(QStringLiteral("Dock Memory Status Checked..."));
    if (LiveMode) {
        ShowDockDownloadBox(TDockBoxView::Done);
        if (!gDockFlashed)
            Solvane1->GoOnline(true);
    }
    if (frame) {
        LedIdle(frame->ledDownloading);
        LedIdle(frame->ledProcessing);
    }
    DockWorkPending = false;
    return result;
}

// Stores the record now loaded in the dock object. False means that at least one table could not
// be read or written, and the callers then leave the record in the dock.
bool TfraDockInfo::StoreDockRecord(TPageConnection &Connection)
{
    const TTestSnapshot s = TakeDockRecordSnapshot();
    const TDockTestRecord &record = s.Record;
    const QString serialText = FormatSerialNumber(RecordSerialNumber(record));
    const QString typeCode = RecordTypeCode(record.InstrumentType);
    const QString modelText = RecordModelText(record.InstrumentType);
    lblCurrentRecInfo->setText(QStringLiteral("Adding Test Record for %1 Serial #: %2").arg(modelText, serialText));

    int susrId = NotAvailable, locId = NotAvailable;
    // Comes first because it also supplies the two ids that the Solvane row below needs; until
    // then they are NotAvailable.
    if (!UpdateInstrTable(s, Connection, typeCode, serialText, susrId, locId))
        return false;

    // A test the PC ran wrote its Solvane and sensor rows with the instrument's own settings, which
    // the record does not hold: when its record is still in the dock (its results row could not be
    // stored, or the clearing failed), only a missing results row is added.
    bool liveTest = false;
    if (!RowExists(Connection, SolvaneRowAt(serialText, s.TestTime, true), liveTest))
        return false;
    // For a test run under the PC only the results row is looked up. If it is there, true is
    // returned with no row added after the instrument update, which lets the record be cleared.
    if (liveTest) {
        bool resultsStored = false;
        // Type 10 is looked up as 10, any other type as 9.
        if (!RowExists(Connection, ResultsRowAt(s.TestTime, record.InstrumentType == 10 ? 10 : 9, serialText),
                       resultsStored))
            return false;
        return resultsStored
               || UpdateResultsTable2(s, Connection, modelText, record.SensorId, DockSerialNumber,
                                      record.InstrumentType, serialText);
    }
    // The Solvane and sensor rows are written only when PassFailGlobal() holds. The results row
    // below is written either way.
    if (s.PassFailGlobal()
        && (!UpdateSolvaneTable(s, Connection, ResultRows::DockRecordMode, modelText, DockSerialNumber, serialText,
                                typeCode, record.SensorId, susrId, locId)
            || !UpdateSensorTable(s, Connection, ResultRows::DockRecordMode, record.SensorId, DockSerialNumber,
                                  serialText, typeCode)))
        return false;
    // Written last, so true is returned only when every row this record needs is in.
    return UpdateResultsTable2(s, Connection, modelText, record.SensorId, DockSerialNumber, record.InstrumentType,
                               serialText);
}
