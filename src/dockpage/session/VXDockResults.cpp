// Test results to the database: the rows of a live test (written by the database job in the worker) and of the dock's
// own records (written by the record download in the GUI thread). Every writer reads its inputs from a snapshot, never
// from the page's live fields.

#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "InstrumentRowReads.h"
#include "LedIndicator.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "Solvane.h"
#include "VantrelixDock.h"

#include <QPlainTextEdit>
#include <exception>
#include <memory>

namespace {

// Tries are numbered 0 to 10. RunDatabaseJob pauses before every try but the first, so a results
// row that cannot be stored holds the worker for ten pauses, about ten seconds, plus the time of
// the tries themselves.
constexpr int kResultsAttempts = 11;
// Pause between two tries of the results row, so a busy server gets a moment.
constexpr int kResultsRetryPauseMs = 1000;

using namespace ResultRows;

// Stops at the first column that is refused. The columns before it are already set in the row
// being edited, so a caller must not post after false; the callers here chain the calls with &&
// for that reason.
bool SetFields(TPageQuery &Query, const TRowValues &Row)
{
    for (const auto &[column, value] : Row)
        if (!Query.SetField(column, value))
            return false;
    return true;
}

// Opens Query on Sql with Params; positions on the first row when there is one.
bool OpenRows(TPageQuery &Query, const TPageStatement &Read)
{
    Query.SetStatement(Read);
    if (!Query.Open())
        return false;
    Query.First();
    // True means that the read ran, not that it found a row. Callers ask IsEmpty before they take
    // a field or choose between adding and editing.
    return true;
}

// Append when no row was found, else edit the first.
bool AppendOrEdit(TPageQuery &Query)
{
    // Relies on the keyed read made just before on the same query. Storing the same key a second
    // time changes the existing row instead of adding another, which is what makes the writers
    // repeatable.
    return Query.IsEmpty() ? Query.Append() : Query.Edit();
}

} // namespace

// ---- Snapshots ----

TTestSnapshot TfraDockInfo::TakeDockRecordSnapshot() const
{
    // This part needs no seated instrument: it reads the dock, the page and the program options.
    // TakeTestSnapshot starts from it and adds the instrument's side.
    TTestSnapshot s;
    const TVantrelixDock &dock = *VantrelixDock1;
    s.Record = dock.TestRecord;
    // The test time is part of the key of the solvane, sensor and results rows. A repeated store
    // of the same test finds its rows through it, so it must be the time in the record and not the
    // time of writing.
    s.TestTime = dock.TestRecordDateTime();
    s.EnableO2Bump = dock.Enable_O2Bump();
    s.AudioMin = dock.Settings.AudioMin;
    s.AudioSpan = dock.Settings.AudioSpan;
    s.BumpHigh = dock.Settings.BumpHigh;
    s.BumpLow = dock.Settings.BumpLow;
    s.DockSerialNumber = DockSerialNumber;
    s.DockName = DockName;
    s.DockVersionText = DockVersionText;
    s.ProgramVersionFull = ProgramVersionFull;
    s.DatabaseAvailable = DatabaseAvailable;
    s.Db = TPageDbParams::Main();
    if (GlobalVars) {
        const TGlobalOptions &o = GlobalVars->Options;
        s.SoftwareType = o.SoftwareType;
        s.CalGasLotNum = o.CalGasLotNum;
        s.CalGasPONum = o.CalGasPONum;
        s.CalDueReminderInterval = o.CalDueReminderInterval;
        s.GlobalTemplateId = o.TemplateId;
        s.GlobalTemplateName = o.TemplateName;
        s.FormatSettings = o.FormatSettings;
    } else {
        // Without global options only these three texts are filled from the defaults. The software
        // type, reminder interval, template id and format settings keep the values a new snapshot
        // starts with.
        const TGlobalOptions defaults;
        s.CalGasLotNum = defaults.CalGasLotNum;
        s.CalGasPONum = defaults.CalGasPONum;
        s.GlobalTemplateName = defaults.TemplateName;
    }
    return s;
}

// Adds the instrument's images, alarm settings and test outcome to the dock's part. It reads the
// log widget, so it has to run in the GUI thread; ArmUpdateDatabaseJob calls it before the worker
// gets the job.
TTestSnapshot TfraDockInfo::TakeTestSnapshot() const
{
    TTestSnapshot s = TakeDockRecordSnapshot();
    TSolvane &sv = *Solvane1;
    s.UnitEEData = sv.UnitEEData;
    s.SensorEEData = sv.SensorEEData;
    s.IsNewGeneration = sv.IsNewGeneration;
    s.PeakAlarmEnabled = sv.PeakAlarmEnabled();
    s.StelAlarmEnabled = sv.StelAlarmEnabled();
    s.TwaAlarmEnabled = sv.TwaAlarmEnabled();
    s.AlarmLatchEnabled = sv.AlarmLatchEnabled();
    s.AlarmAckEnabled = sv.AlarmAckEnabled();
    s.MaxSensorResolution = sv.MaxSensorResolution();
    s.NeverTurnOffMode = sv.NeverTurnOffMode();
    s.VibratorInstalled = sv.VibratorInstalled();
    s.DLStatus = sv.DLStatus();
    // Reads four bytes, lowest first: 78 56 34 12 in hex gives 0x12345678. An image too short to
    // hold all four gives 0 instead of a read past its end.
    const auto word32 = [](const QByteArray &image, int at) -> quint32 {
        if (at + 3 >= image.size())
            return 0;
        // Each byte goes through quint8 first because a plain char may be signed: 0x80 would
        // otherwise widen to 0xFFFFFF80 and overwrite the higher bytes in the OR.
        return quint32(quint8(image[at])) | quint32(quint8(image[at + 1])) << 8 | quint32(quint8(image[at + 2])) << 16
               | quint32(quint8(image[at + 3])) << 24;
    };
    // The full calibration time comes from the unit image, the zero and span times from the sensor
    // image. A 0 from a short image goes through the same conversion as a real count.
    s.FullCalDate = sv.FromSolvaneTime(word32(sv.UnitEEData, SolvaneEE::Unit::FullCalTime));
    s.LastZeroTime = sv.FromSolvaneTime(word32(sv.SensorEEData, SolvaneEE::Sensor::ZeroCalTime));
    s.LastSpanTime = sv.FromSolvaneTime(word32(sv.SensorEEData, SolvaneEE::Sensor::SpanCalTime));
    s.InstrSerialNumber = InstrSerialNumber;
    s.InstrType = InstrType;
    s.InstrSensorCode = InstrSensorCode;
    s.InstrModelText = InstrModelText;
    s.TestCompletedOK = TestCompletedOK;
    s.CalDueReminder = CalDueReminder;
    s.TemplateName = TemplateName;
    s.TemplateId = TemplateId;
    s.AudioTestPeak = AudioTestPeak;
    s.AudioTestMin = AudioTestMin;
    s.QCFailed = QCFailed;
    TakeQcSnapshot(s);
    // The stored report is the page log as it reads at this moment. Lines logged later, such as
    // the job's own messages, are not part of it.
    s.TestReport = memInProcess->toPlainText();
    return s;
}

// ---- The database job of a finished test ----

void TfraDockInfo::ArmUpdateDatabaseJob()
{
    struct TUpdateDatabaseJob {
        // The finished test as it stood when the job was armed.
        TTestSnapshot Snapshot;
        // Outcome, applied by the completion.
        TDatabaseJobOutcome Outcome;
    };
    // Both closures share this one object. The worker fills Outcome through it and the completion
    // reads it afterwards; shared ownership keeps it alive until the last of the two is gone.
    auto job = std::make_shared<TUpdateDatabaseJob>();
    job->Snapshot = TakeTestSnapshot();

    // thUpdateDatabase: in the worker, on the copy only.
    auto execute = [this, job](QObject *) {
        if (OnJobStarted)
            OnJobStarted(QStringLiteral("thUpdateDatabase"));
        job->Outcome = RunDatabaseJob(job->Snapshot);
    };
    // After_thUpdateDatabase: in the GUI thread.
    auto sync = [this, job](QObject *) {
        // Channel 2 is freed before anything else here, because DockingJobsPending counts an
        // enabled channel as a job that has still to end.
        WorkerThread->Channel2Enabled = false;
        WorkerThread->Channel2Execute = nullptr;
        DisplayToMemo(QStringLiteral("Database Update Task Ended"));
        ClearRecordAfterTest(job->Outcome);
        CanShutDown = true;
        // Testing_InstrumentRemoved leaves this flag standing while a docking job is pending, so
        // the job's end has to lower it.
        DockWorkPending = false;
    };
    WorkerThread->ArmChannel2Job(execute, sync);
}

// A record that can never be stored, for its serial number or its gas, asks for the dock's clear
// so that it does not come back. A stored results row asks for it too. When all tries fail, the
// record stays in the dock and the outcome carries a fault instead.
TfraDockInfo::TDatabaseJobOutcome TfraDockInfo::RunDatabaseJob(const TTestSnapshot &S)
{
    TDatabaseJobOutcome outcome;
    if (!ValidSerialNumber(S.InstrSerialNumber)) {
        SendMessageFromThread(QStringLiteral("ERROR: Database NOT Updated, Invalid Instrument serial "
                                             "number (out of range or reserved)..."));
        outcome.ClearDockRecord = true;
        return outcome;
    }
    const QString serialText = FormatSerialNumber(S.InstrSerialNumber);
    // A name of up to four characters counts as a known gas, so "H2S" passes. A longer name given
    // to a gas in GasCodeToName would stop that gas's results from being stored.
    const bool knownGas = GasCodeToName(S.InstrSensorCode).size() <= 4;
    // The detail rows are tried once, in a transaction of their own, and only for a passed and
    // completed test. Their failure is logged, and the results row is tried all the same.
    if (S.PassFailGlobal() && S.TestCompletedOK && knownGas)
        UpdateDatabase(S, TypeCode(S.InstrType), serialText);
    if (!knownGas) {
        SendMessageFromThread(QStringLiteral("Unknown sensor type..."));
        outcome.ClearDockRecord = true;
        return outcome;
    }
    for (int attempt = 0; attempt < kResultsAttempts && !outcome.ResultsWritten; ++attempt) {
        if (attempt > 0)
            Clock::sleep(kResultsRetryPauseMs);
        outcome.ResultsWritten = UpdateResultsTable(S, S.DockSerialNumber, S.InstrType, serialText, attempt);
    }
    outcome.ClearDockRecord = outcome.ResultsWritten;
    outcome.ResultsFailed = !outcome.ResultsWritten;
    return outcome;
}

void TfraDockInfo::ClearRecordAfterTest(const TDatabaseJobOutcome &Outcome)
{
    ResultsWritten = Outcome.ResultsWritten;
    if (Outcome.ResultsFailed)
        SessionFault(QStringLiteral("FAILED to Update Results Table..."));
    // A record whose results row is missing stays in the dock; the next record download stores it.
    if (!Outcome.ClearDockRecord)
        return;
    // The clear is left to the timer, which starts with a fresh retry count so that failures from
    // an earlier record do not count against this one.
    ClearRetryCount = 0;
    tmr_ClearDockEeprom->start();
}

// ---- Live test rows ----

bool TfraDockInfo::UpdateDatabase(const TTestSnapshot &S, const QString &TypeCode, const QString &SerialText)
{
    // The answer is true on every path, also without a database or after a rollback. What happened
    // is told by the messages, so a caller cannot use the result to learn whether the rows were
    // stored.
    if (!S.DatabaseAvailable)
        return true;
    try {
        TPageConnection connection(S.Db);
        if (!connection.Connect()) {
            SendMessageFromThread(QStringLiteral("Database Connection Failed..."));
            return true;
        }
        SendMessageFromThread(QStringLiteral("Updating Database..."));
        bool stored = false;
        if (connection.StartTransaction()) {
            // UpdateInstrTable fills both ids and UpdateSolvaneTable stores them, so the
            // instrument row has to come first. The three writes share one transaction: the first
            // that fails skips the rest and undoes those before it.
            int susrId = NotAvailable, locId = NotAvailable;
            stored = UpdateInstrTable(S, connection, TypeCode, SerialText, susrId, locId)
                     && UpdateSolvaneTable(S, connection, ResultRows::LiveMode, S.InstrModelText, S.DockSerialNumber,
                                           SerialText, TypeCode, S.InstrSensorCode, susrId, locId)
                     && UpdateSensorTable(S, connection, ResultRows::LiveMode, S.InstrSensorCode, S.DockSerialNumber,
                                          SerialText, TypeCode);
            if (stored)
                stored = connection.Commit();
            // A commit that failed also arrives here, since its result has replaced the one of the
            // writes.
            if (!stored)
                connection.Rollback();
            // The file follows the committed rows; a file that cannot be written logs its own line.
            if (stored && S.SoftwareType == ST_QC)
                UpdateQCFile(S, S.QCFailed);
        }
        if (!stored)
            SendMessageFromThread(QStringLiteral("Database Update FAILED!!!"));
    } catch (const std::exception &) {
        SendMessageFromThread(QStringLiteral("Database Update FAILED!!!"));
    }
    return true;
}

// Sees to it that the instrument has a row, inside the caller's transaction, which the caller
// ends. A new row gets a template; an existing one only has its out-of-service mark lowered. Both
// ids stay NotAvailable for a new instrument, for null columns and after a failure.
bool TfraDockInfo::UpdateInstrTable(const TTestSnapshot &S, TPageConnection &Connection, const QString &TypeCode,
                                    const QString &SerialText, int &SUsrId, int &LocId)
{
    SUsrId = NotAvailable;
    LocId = NotAvailable;
    const auto failed = [this] {
        SendMessageFromThread(QStringLiteral("Adding New Instrument Record FAILED!!!"));
        return false;
    };

    int templateId = 0;
    QString templateName = GenericTemplate;
    TPageQuery query(&Connection);
    // A QC run takes its template from the options in the snapshot. Other runs look up the default
    // of the instrument's type.
    if (S.SoftwareType == ST_QC) {
        templateId = S.GlobalTemplateId;
        templateName = S.GlobalTemplateName;
    } else {
        if (!OpenRows(query, InstrDetailsOfType(TypeCode)))
            return failed();
        // A type without a details row, or with a null or zero default, keeps id 0 and the generic
        // name.
        const int defaultTemplate = query.IsEmpty() ? 0 : query.FieldByName(QStringLiteral("DefaultTemplate")).toInt();
        if (defaultTemplate > 0) {
            if (!OpenRows(query, TemplateOfId(defaultTemplate)))
                return failed();
            templateId = defaultTemplate;
            if (!query.IsEmpty())
                templateName = query.FieldByName(QStringLiteral("TemplateName")).toString();
        }
    }

    // The query is used again here, so the template's values had to be copied out of it before
    // this read replaces its rows.
    if (!OpenRows(query, InstrumentInformationOf(TypeCode, SerialText)))
        return failed();
    if (query.IsEmpty()) {
        SendMessageFromThread(QStringLiteral("New Instrument - Adding Record..."));
        if (!query.Append()
            || !SetFields(query, NewInstrumentRow(TypeCode, SerialText, templateId, templateName, Clock::now().date(),
                                                  S.FormatSettings))
            || !query.Post())
            return failed();
        SendMessageFromThread(QStringLiteral("New Instrument Added..."));
    } else {
        SendMessageFromThread(QStringLiteral("Updating Instrument Record..."));
        const QVariant susrId = query.FieldByName(QStringLiteral("susrid"));
        const QVariant locId = query.FieldByName(QStringLiteral("locid"));
        // Null is tested first because toInt turns it into 0, which would then look like a real
        // id.
        SUsrId = susrId.isNull() ? NotAvailable : susrId.toInt();
        LocId = locId.isNull() ? NotAvailable : locId.toInt();
        if (!query.Edit() || !query.SetField(QStringLiteral("outofservice"), false) || !query.Post()) {
            SUsrId = NotAvailable;
            LocId = NotAvailable;
            return failed();
        }
    }
    return true;
}

bool TfraDockInfo::UpdateSolvaneTable(const TTestSnapshot &S, TPageConnection &Connection, int Mode,
                                      const QString &ModelText, std::uint32_t DockSerial, const QString &SerialText,
                                      const QString &TypeCode, std::uint8_t SensorType, int SUsrId, int LocId)
{
    Q_UNUSED(DockSerial);
    Q_UNUSED(TypeCode);
    TPageQuery query(&Connection);
    // A live test stores the reminder from its snapshot. For a dock record the instrument's latest
    // row decides and the option is the fallback: with an option of 180 and a latest row of 90, 90
    // is stored; with no earlier row, 180.
    int remindInterval = S.CalDueReminder;
    if (Mode == ResultRows::DockRecordMode) {
        remindInterval = S.CalDueReminderInterval;
        if (!OpenRows(query, LatestSolvaneRowOf(SerialText)))
            return false;
        if (!query.IsEmpty())
            remindInterval = query.FieldByName(QStringLiteral("RemindInterval")).toInt();
    }
    if (!OpenRows(query, SolvaneRowAt(SerialText, S.TestTime)))
        return false;
    if (Mode == ResultRows::LiveMode)
        SendMessageFromThread(QStringLiteral("Adding Instrument Cal Record..."));
    return AppendOrEdit(query)
           && SetFields(query, SolvaneRow(S, Mode, ModelText, SerialText, SensorType, SUsrId, LocId, remindInterval))
           && query.Post();
}

bool TfraDockInfo::UpdateSensorTable(const TTestSnapshot &S, TPageConnection &Connection, int Mode,
                                     std::uint8_t SensorType, std::uint32_t DockSerial, const QString &SerialText,
                                     const QString &TypeCode)
{
    Q_UNUSED(DockSerial);
    TPageQuery query(&Connection);
    // The key holds the sensor's name and serial besides the test time and the instrument, so a
    // different sensor in the same instrument gets a row of its own.
    if (!OpenRows(query,
                  SensorRowAt(S.TestTime, TypeCode, SerialText, SensorName(SensorType), SensorSerial(SerialText))))
        return false;
    SendMessageFromThread(QStringLiteral("Sensor Record Task Started..."));
    SendMessageFromThread(query.IsEmpty() ? QStringLiteral("Adding Sensor Record...")
                                          : QStringLiteral("Sensor Record Exists, Editing..."));
    // The field values may be set only once the row is in append or edit state, and the post comes
    // last. On false the transaction is left open for the caller to roll back.
    if (!AppendOrEdit(query) || !SetFields(query, SensorRow(S, Mode, SensorType, SerialText, TypeCode))
        || !query.Post())
        return false;
    SendMessageFromThread(QStringLiteral("Sensor Record Task Completed..."));
    return true;
}

// One try, with a connection and a transaction of its own, so that a broken connection is not
// carried into the next one. True is returned only after the commit.
bool TfraDockInfo::UpdateResultsTable(const TTestSnapshot &S, std::uint32_t DockSerial, std::uint8_t InstrType,
                                      const QString &SerialText, int Attempt)
{
    Q_UNUSED(DockSerial);
    if (!S.DatabaseAvailable)
        return false;
    try {
        TPageConnection connection(S.Db);
        if (!connection.Connect() || !connection.StartTransaction())
            return false;
        bool stored = false;
        // A failed test never went through UpdateDatabase, so its instrument row is written here,
        // together with the result. The two ids are only needed to make the call.
        if (!S.PassFailGlobal()) {
            int susrId = NotAvailable, locId = NotAvailable;
            if (!UpdateInstrTable(S, connection, TypeCode(InstrType), FormatSerialNumber(S.InstrSerialNumber), susrId,
                                  locId)) {
                connection.Rollback();
                return false;
            }
        }
        TPageQuery query(&connection);
        // Type 10 is stored as 10 and every other type as 9. UpdateResultsTable2 maps in the same
        // way; the two must agree, or a live test and its later dock record would not find the
        // same row.
        const int model = InstrType == 10 ? 10 : 9;
        if (!OpenRows(query, ResultsRowAt(S.TestTime, model, SerialText))) {
            connection.Rollback();
            return false;
        }
        if (Attempt == 0)
            SendMessageFromThread(query.IsEmpty() ? QStringLiteral("Adding Results Record...")
                                                  : QStringLiteral("Results Record Exists, Editing..."));
        stored = AppendOrEdit(query) && SetFields(query, LiveResultsRow(S, InstrType, SerialText, Clock::now()))
                 && query.Post();
        // The result set is closed before the transaction is committed or rolled back.
        query.Close();
        if (stored) {
            SendMessageFromThread(QStringLiteral("Results Table Updated..."));
            SendMessageFromThread(QStringLiteral("Database Updated..."));
            stored = connection.Commit();
        } else {
            // PostgreSQL commits nothing of an aborted transaction: it is rolled back.
            const int n = Attempt + 1;
            SendMessageFromThread(QStringLiteral("FAILED Results Table - Retry %1...").arg(n));
            SendMessageFromThread(QStringLiteral("FAILED to Update Results Table..."));
            // Attempt 0 is logged as retry 1, so this line appears on attempts 9 and 10, the last
            // two.
            if (n >= 10)
                SendMessageFromThread(QStringLiteral("Database Update FAILURE..."));
        }
        if (!stored)
            connection.Rollback();
        return stored;
    } catch (const std::exception &) {
        // An exception counts as one failed try; RunDatabaseJob pauses and starts again on a new
        // connection.
        return false;
    }
}

// ---- Dock record rows ----

bool TfraDockInfo::UpdateResultsTable2(const TTestSnapshot &S, TPageConnection &Connection, const QString &InstrName,
                                       std::uint8_t SensorType, std::uint32_t DockSerial, std::uint8_t InstrType,
                                       const QString &SerialText)
{
    // Works on the caller's connection and leaves the commit or rollback to the caller. It can
    // open a dialog, so it belongs in the GUI thread.
    Q_UNUSED(InstrName);
    Q_UNUSED(DockSerial);
    const int model = InstrType == 10 ? 10 : 9;
    TPageQuery query(&Connection);
    if (!OpenRows(query, ResultsRowAt(S.TestTime, model, SerialText)))
        return false;

    // The report is built apart, in the page log's line form; the page log itself is left alone.
    const QStringList lines = DockRecordReport(S, InstrType, SensorType, SerialText, GetDockCalGasCont(SensorType));
    QStringList report;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        report << MemoLineText(lines[i]);
    // The last line is added as it is, without MemoLineText: of three lines, the first two are
    // converted and the third is not. The report must hold at least one line, as last() may not be
    // called on an empty list.
    report << lines.last();

    const bool stored =
        AppendOrEdit(query)
        && SetFields(query,
                     {{QStringLiteral("SystemCode"), SystemCode(S.DockName, S.DockSerialNumber)},
                      {QStringLiteral("Date_Time"), S.TestTime},
                      {QStringLiteral("Serial_Number"), SerialText},
                      {QStringLiteral("Model"), model},
                      {QStringLiteral("Result"), S.PassFailGlobal() ? QStringLiteral("PASS") : QStringLiteral("FAIL")},
                      {QStringLiteral("Test_Report"), report.join(QLatin1Char('\n'))}})
        && query.Post();
    // There is no retry here, unlike on the live path: the user is told and the caller gets false.
    if (!stored)
        Dialogs::show(DialogKind::Information,
                      QStringLiteral("Failed to add record, \"UpdateResultsTable2\" ")
                          + QStringLiteral("EDatabaseError") + QStringLiteral(" - ") + query.LastError()
                          + QStringLiteral("\r\n\r\n"),
                      DialogButtons::Ok);
    return stored;
}
