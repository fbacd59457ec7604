// Downloaded events and sessions to the database, and the alarm e-mail settings.

#include "VXDock.h"
#include "Fibers.h"

#include "Clock.h"
#include "DateTimeText.h"
#include "DisplayRoutines.h"
#include "EmailOutgoing.h"
#include "GasCodes.h"
#include "GlobalOptions.h"
#include "OwnerLookup.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "SolvaneImage.h"
#include "VelCryptor.h"
#include "WaitCursor.h"

#include <QLabel>
#include <QProgressBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

// The keep-alive runs while the PC is busy with the database; stopped on every exit.
class TKeepAlive {
public:
    // The timer is remembered before it is started, so the destructor can stop it without going
    // through the page. Copying is barred because the end of a copy would stop the timer while the
    // original still needs it.
    explicit TKeepAlive(TfraDockInfo *Page) : m_timer(Page->tmr_ENQ) { Page->StartKeepAlive(); }
    ~TKeepAlive() { m_timer->stop(); }
    TKeepAlive(const TKeepAlive &) = delete;
    TKeepAlive &operator=(const TKeepAlive &) = delete;

private:
    QTimer *m_timer;
};

// Stored in number columns where there is no value to give, so a reader of these tables must not
// take it for a measurement. ValueText shows it as N/A in the mail.
constexpr int NotAvailable = -999;
// Alarm flag bits; bit 0 (warning) alone never sends a mail.
constexpr int FlagDanger = 1, FlagCustom = 2, FlagStel = 3, FlagTwa = 4;

// Type 9 is stored as SV and every other type as SM. The duplicate searches for events and
// sessions filter on this text, so a changed code would make rows already stored look new.
QString TypeCode(std::uint8_t InstrType) { return InstrType == 9 ? QStringLiteral("SV") : QStringLiteral("SM"); }

QString Comments()
{
    return QStringLiteral("Downloaded By") + QLatin1Char(' ') + QStringLiteral("Solvane Vantrelix")
        + QStringLiteral(" - v") + ProgramVersionFull;
}

QString ValueText(int Value, std::uint8_t SensorType)
{
    return Value == NotAvailable ? QStringLiteral("N/A") : AlarmLevelText(Value, SensorType);
}

// Runs the rest of one unit of work only while every step before it succeeded; the first failure
// is kept for the log.
struct TStep {
    bool ok = true;
    QString error;
    // Returns the state of the whole unit, not of this step: after one failure a later success
    // still gives false. The arguments are evaluated before the call, so a step that must not run
    // after a failure needs its own guard, as in "step.ok && events.Post()".
    bool check(bool Success, const QString &Error)
    {
        if (ok && !Success) {
            ok = false;
            error = Error;
        }
        return ok;
    }
};

} // namespace

// Pads with spaces for the columns of the mail text: "Max" at width 14 gets 11 of them. Text
// already at or over the width is kept whole rather than cut, which pushes the columns after it to
// the right.
QString TfraDockInfo::PadRight(const QString &Text, int Width)
{
    return Text.size() >= Width ? Text : Text + QString(Width - Text.size(), QLatin1Char(' '));
}

// Stores the instrument's events, each in its own transaction together with its sensor row, and
// composes the alarm mail on the way. The first failure ends the loop and gives false, but events
// committed before it stay stored and are counted in NewEvents. Every event is stored with the one
// SensorType passed in.
bool TfraDockInfo::AddEventsToDb(std::uint8_t InstrType, std::uint8_t SensorType, int &NewEvents)
{
    const TWaitCursor busy;
    NewEvents = 0;
    // The old mail text is dropped before anything can fail, so a lost connection cannot leave an
    // earlier mail waiting. The list is created once and then reused.
    EmailSubject.clear();
    if (!EmailLines)
        EmailLines = std::make_unique<QStringList>();
    EmailLines->clear();
    DisplayToMemo(QStringLiteral("****** Processing Event Data**********"));
    DisplayToMemo(QStringLiteral("Adding Event Data to Database, Please wait..."));

    const QString typeCode = TypeCode(InstrType);
    const QString serialText =
        FormatSerialNumber(SolvaneEE::u32(Solvane1->UnitEEData, SolvaneEE::Unit::SerialNumber));
    // Starts as -999, so the location column holds "not available" if the lookup finds nothing to
    // put there.
    int locId = NotAvailable;
    const int susrId = GetSUserLocID(typeCode, serialText, locId);

    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        DisplayToMemo(QStringLiteral("ERROR: Could NOT Connect to Database, Event Data NOT SAVED!!!!!!"));
        return false;
    }
    // Declared after the connection and so destroyed before it, which the queries need because
    // they hold a pointer to it. The keep-alive starts only once the connection stands.
    TPageQuery events, sensors;
    TPageSequence eventKeys, sensorKeys;
    const TKeepAlive keepAlive(this);
    AddDebugWindowLine(QStringLiteral("ENQ Timer Active at ") + LongTimeText());
    QString locationText, userText;
    GetSUserLocIDStrs(locId, susrId, locationText, userText);

    EmailSubject = QStringLiteral("VX Alarm Event: ") + QStringLiteral(" User: ") + userText
        + QStringLiteral(" Location: ") + locationText + QStringLiteral(" Serial #: ") + serialText;
    *EmailLines << QStringLiteral("VX Alarm Event: ") << QStringLiteral(" User:     ") + userText
                << QStringLiteral(" Location: ") + locationText << QStringLiteral(" Serial #: ") + serialText
                << QStringLiteral(" ")
                << PadRight(QStringLiteral("Date"), 26) + PadRight(QStringLiteral("Duration"), 12)
                       + PadRight(QStringLiteral("Type"), 14) + PadRight(QStringLiteral("Sensor"), 12)
                       + PadRight(QStringLiteral("Max"), 14) + QStringLiteral("Avg");
    // Remembers how long the list is with headings alone; the comparison after the loop tells from
    // it whether any event earned a line.
    const int headingLines = int(EmailLines->size());
    const QString gasName = GasCodeToName(SensorType);
    const QLocale &format = CurrentOptions().FormatSettings;

    TStep step;
    // The counter may exceed the records actually held, so the smaller number limits the loop.
    // Event(j) counts from 1 while the Events array counts from 0, hence the j - 1 below.
    const int count = std::min<int>(Solvane1->EventCounter(), int(Solvane1->Events.size()));
    for (int j = 1; j <= count && step.ok; ++j) {
        TSolvaneEvent e = Solvane1->Event(j);
        // A negative duration would put the stop time before the start. The corrected value is
        // also written back to the raw record, so later readers of Events see the same 0 that is
        // stored and searched for here.
        if (e.Duration < 0) {
            e.Duration = 0;
            Solvane1->Events[j - 1] = e.encode();
        }
        const QDateTime start = Solvane1->FromSolvaneTime(e.StartTime);
        // Flags of an event read in the short form are not available: no alarm kind is known.
        const std::uint32_t flags = e.AlarmFlags == NotAvailable ? 0u : std::uint32_t(std::uint16_t(e.AlarmFlags));

        if (!step.check(connection.StartTransaction(), connection.LastError()))
            break;
        // An event counts as stored when type, serial number and duration agree and the start is
        // the same or one second earlier: a start of 10:00:05 matches rows at 10:00:05 and
        // 10:00:04, but not 10:00:06.
        const TQueryParams duplicate{{QStringLiteral("type"), typeCode},
                                     {QStringLiteral("serial"), serialText},
                                     {QStringLiteral("duration"), int(e.Duration)},
                                     {QStringLiteral("start"), start},
                                     {QStringLiteral("before"), start.addSecs(-1)}};
        if (!step.check(OpenQ(connection, events, eventKeys,
                              QStringLiteral("SELECT * FROM eventdata WHERE instrument_type = :type AND "
                                             "instr_serial_number = :serial AND duration = :duration AND "
                                             "(starttime = :start OR starttime = :before)"),
                              QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"), duplicate),
                        QStringLiteral("the stored events could not be read")))
            break;
        // Already stored: nothing was written, so the rollback merely ends the transaction and
        // lets the next event begin its own. Such an event is neither counted nor mailed again.
        if (!events.IsEmpty()) {
            events.Close();
            connection.Rollback();
            continue;
        }
        Fibers::pumpOnce();
        step.check(events.Append(), events.LastError());
        // The key evtidx is left out on purpose, since the query takes it from
        // eventdata_evtidx_seq when the row is posted.
        for (const auto &[field, value] : std::initializer_list<std::pair<const char *, QVariant>>{
                 {"instrument_type", typeCode},
                 {"instr_serial_number", serialText},
                 {"starttime", start},
                 {"stoptime", start.addSecs(e.Duration)},
                 {"duration", int(e.Duration)},
                 {"voccode", NotAvailable},
                 {"alarmflags", int(e.AlarmFlags)},
                 {"comments", Comments()},
                 {"susrid", susrId},
                 {"locid", locId}})
            step.check(events.SetField(QLatin1String(field), value), events.LastError());
        // Posting is tied to step.ok so that a row with a field that could not be set is never
        // written. The key read next is usable only after a successful post, and the sensor step
        // checks for that.
        step.check(step.ok && events.Post(), events.LastError());
        const int evtIdx = events.FieldByName(QStringLiteral("evtidx")).toInt();

        // Any one alarm kind with its option switched on is enough for a mail; an option that is
        // off does not block the others.
        bool email = false;
        if (IsBitSet(flags, FlagCustom)) {
            // Noted for every new custom alarm, whether or not custom alarms are mailed.
            EventOptions.CustomEventSeen = true;
            email = EventOptions.CustomAlarmEmail;
        }
        // A danger alarm must also have lasted long enough, and the limit itself counts: with a
        // limit of 30, a duration of 30 is mailed and 29 is not.
        if (IsBitSet(flags, FlagDanger) && EventOptions.DangerTimeEmail)
            email = email || e.Duration >= EventOptions.DangerTimeEmailDuration;
        if (IsBitSet(flags, FlagStel))
            email = email || EventOptions.StelEventEmail;
        if (IsBitSet(flags, FlagTwa))
            email = email || EventOptions.TwaEventEmail;

        // Events keep their single sensor in slot 0, while sessions use slot 1. If a row for this
        // key and slot already exists it is overwritten instead of doubled.
        if (step.ok
            && step.check(OpenQ(connection, sensors, sensorKeys,
                                QStringLiteral("SELECT * FROM eventsensors WHERE evtidx = :evtidx AND sensorslot = 0"),
                                QStringLiteral("eventsensors_evtsenidx_seq"), QStringLiteral("evtsenidx"),
                                {{QStringLiteral("evtidx"), evtIdx}}),
                          QStringLiteral("the event's sensor row could not be read"))) {
            step.check(sensors.IsEmpty() ? sensors.Append() : sensors.Edit(), sensors.LastError());
            for (const auto &[field, value] : std::initializer_list<std::pair<const char *, QVariant>>{
                     {"evtidx", evtIdx},
                     {"senid", GasCodeToSensorId(SensorType)},
                     {"sensorslot", 0},
                     {"sensor_name", gasName},
                     {"sensor_serial", QStringLiteral("N/A")},
                     {"pmax", int(e.MaxReading)},
                     {"pmin", NotAvailable},
                     {"pavg", int(e.AvgReading)}})
                step.check(sensors.SetField(QLatin1String(field), value), sensors.LastError());
            step.check(step.ok && sensors.Post(), sensors.LastError());
        }
        events.Close();
        sensors.Close();
        // A failure in any step above also arrives here, because the commit is tried only while
        // step.ok holds. The check keeps the first error, so the log names the cause and not the
        // commit.
        if (!step.check(step.ok && connection.Commit(), connection.LastError())) {
            // The event and its sensor row land together or not at all: the next docking stores it.
            connection.Rollback();
            break;
        }
        // Counting and mailing wait for the commit, so the mail never reports an event that was
        // rolled back.
        ++NewEvents;
        // The widths 26, 12, 14, 12 and 14 must match those of the heading line, or the columns of
        // the mail drift apart.
        if (email)
            EmailLines->append(PadRight(DateTimeToStr(start, format), 26) + PadRight(SecondsToMinSec(e.Duration), 12)
                               + PadRight(AlarmTypeText(flags), 14) + PadRight(gasName, 12)
                               + PadRight(ValueText(e.MaxReading, SensorType), 14)
                               + ValueText(e.AvgReading, SensorType));
    }

    // With headings only there is nothing to report, and an empty subject and list mean that no
    // mail is pending. After a failure, lines of events committed earlier are kept and can still
    // be sent.
    if (NewEvents == 0 || EmailLines->size() == headingLines) {
        EmailSubject.clear();
        EmailLines->clear();
    }
    if (NewEvents > 0 && EventOptions.SessionsWithEvents)
        DownloadData = true;
    if (!step.ok)
        DisplayToMemo(QStringLiteral("ERROR: Event Data NOT SAVED: ") + step.error);
    return step.ok;
}

// Stores the instrument's sessions with their sensor row and datalogger records, one transaction
// per session. The second parameter is unused because each session header carries its own gas
// code. The first failure ends the loop, yet sessions committed before it remain; a repeated call
// skips them as duplicates and goes on with the rest.
bool TfraDockInfo::AddSesDataToDb(std::uint8_t InstrType, std::uint8_t)
{
    const TWaitCursor busy;
    DisplayToMemo(QStringLiteral("****** Processing Session Data**********"));
    DisplayToMemo(QStringLiteral("Adding Session Data to Database, Please wait..."));
    const int sessionCount = std::min<int>(Solvane1->SessionCounter(), int(Solvane1->Sessions.size()));
    gauDL->setMaximum(sessionCount);
    gauDL->setValue(0);
    gauDL->setToolTip(QStringLiteral("Session ") + QStringLiteral("1") + QStringLiteral(" of ")
                      + QString::number(sessionCount));
    lbl_DLProgress->setText(QStringLiteral("1") + QStringLiteral("/") + QString::number(sessionCount));
    gauDL->show();
    lbl_DLProgress->show();
    Fibers::pumpOnce();
    LastActivityTick = SystemTickCount();

    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        DisplayToMemo(QStringLiteral("ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!"));
        gauDL->hide();
        lbl_DLProgress->hide();
        return false;
    }

    TStep step;
    int added = 0, taken = 0;
    {
        // This inner block ends before the closing messages, so the keep-alive is stopped and the
        // queries are gone by then, while the connection still exists.
        TPageQuery sessions, sensors;
        TPageSequence sessionKeys, sensorKeys;
        DisplayToMemo(QStringLiteral("Checking for Duplicate Sessions, Please wait..."));
        const TKeepAlive keepAlive(this);
        AddDebugWindowLine(QStringLiteral("ENQ Timer Active at ") + LongTimeText());
        const QString typeCode = TypeCode(InstrType);
        // The calibration times come from the sensor's memory as it is now, not from the session
        // headers, so all sessions of one call are stored with the same lastzero and lastspan.
        const QDateTime lastZero =
            Solvane1->FromSolvaneTime(SolvaneEE::u32(Solvane1->SensorEEData, SolvaneEE::Sensor::ZeroCalTime));
        const QDateTime lastSpan =
            Solvane1->FromSolvaneTime(SolvaneEE::u32(Solvane1->SensorEEData, SolvaneEE::Sensor::SpanCalTime));

        // Sessions from the last entry down; entry s owns the records whose session byte is s.
        for (int s = sessionCount; s >= 1 && step.ok; --s) {
            // Counts up while s counts down: with 5 sessions, entry 5 is shown as 1/5. The bar is
            // set to k - 1, the number of sessions already dealt with, and reaches the full count
            // after the loop.
            const int k = ++taken;
            LastActivityTick = SystemTickCount();
            gauDL->setValue(k - 1);
            gauDL->setToolTip(QStringLiteral("Session %1 of %2").arg(k).arg(sessionCount));
            lbl_DLProgress->setText(QStringLiteral("%1/%2").arg(k).arg(sessionCount));
            Fibers::pumpOnce();

            const TSessionHeader h = Solvane1->SessionHeader(s);
            const QString serialText = FormatSerialNumber(h.SerialNumber);
            // Looked up anew for each session, since the serial number is taken from the session's
            // own header and may differ between entries.
            int locId = NotAvailable;
            const int susrId = GetSUserLocID(typeCode, serialText, locId);
            const QDateTime start = Solvane1->FromSolvaneTime(h.StartTime);
            const QDateTime stop = Solvane1->FromSolvaneTime(h.EndTime);
            const std::uint8_t gas = std::uint8_t(h.SensorCode);
            // The sensor is recorded under the last six characters of the instrument's serial
            // text; a shorter text is taken whole.
            const QString sensorSerial = serialText.right(6);

            if (!step.check(connection.StartTransaction(), connection.LastError()))
                break;
            // The search allows the same one-second difference in the start as for events, but
            // does not compare the length, so a session with the same type, serial number and
            // start is skipped even if its stop time differs.
            if (!step.check(OpenQ(connection, sessions, sessionKeys,
                                  QStringLiteral("SELECT * FROM sesdata WHERE instrument_type = :type AND "
                                                 "instr_serial_number = :serial AND "
                                                 "(starttime = :start OR starttime = :before)"),
                                  QStringLiteral("sesdata_sesidx_seq"), QStringLiteral("sesidx"),
                                  {{QStringLiteral("type"), typeCode},
                                   {QStringLiteral("serial"), serialText},
                                   {QStringLiteral("start"), start},
                                   {QStringLiteral("before"), start.addSecs(-1)}}),
                            QStringLiteral("the stored sessions could not be read")))
                break;
            // The whole session is passed over here, including its datalogger records, and the
            // transaction is ended so that the next one can start.
            if (!sessions.IsEmpty()) {
                sessions.Close();
                connection.Rollback();
                continue;
            }
            step.check(sessions.Append(), sessions.LastError());
            for (const auto &[field, value] : std::initializer_list<std::pair<const char *, QVariant>>{
                     {"instrument_type", typeCode},
                     {"instr_serial_number", serialText},
                     {"starttime", start},
                     {"stoptime", stop},
                     {"usertext", QString()},
                     {"locationtext", QString()},
                     {"userid", NotAvailable},
                     {"locationid", NotAvailable},
                     {"settings", int(h.UnitSettings)},
                     {"software_ver", QString::fromLatin1(h.FirmwareText)},
                     {"alarmflags", int(h.AlarmFlags)},
                     {"alarmstatus1", NotAvailable},
                     {"alarmstatus2", NotAvailable},
                     {"numofpts", int(h.RecordCount)},
                     {"voccode", NotAvailable},
                     {"sampleint", int(h.SampleInterval)},
                     {"tempmin", int(h.MinTemperature)},
                     {"tempmax", int(h.MaxTemperature)},
                     {"lelgascode", NotAvailable},
                     {"ppmperlel", NotAvailable},
                     {"comments", Comments()},
                     {"susrid", susrId},
                     {"locid", locId}})
                step.check(sessions.SetField(QLatin1String(field), value), sessions.LastError());
            step.check(step.ok && sessions.Post(), sessions.LastError());
            // This key ties the sensor row and all datalogger rows below to the session, so it
            // must be read after the post and before the query is closed.
            const int sesIdx = sessions.FieldByName(QStringLiteral("sesidx")).toInt();

            if (step.ok
                && step.check(OpenQ(connection, sensors, sensorKeys,
                                    QStringLiteral("SELECT * FROM sessensors WHERE sesidx = :sesidx AND sensorslot = 1"),
                                    QStringLiteral("sessensors_sessensorsidx_seq"), QStringLiteral("sessensorsidx"),
                                    {{QStringLiteral("sesidx"), sesIdx}}),
                              QStringLiteral("the session's sensor row could not be read"))) {
                step.check(sensors.IsEmpty() ? sensors.Append() : sensors.Edit(), sensors.LastError());
                // Alarm levels, STEL and TWA are taken from the session header, so the row shows
                // the limits recorded with the session and not the instrument's present settings.
                for (const auto &[field, value] : std::initializer_list<std::pair<const char *, QVariant>>{
                         {"sesidx", sesIdx},
                         {"senid", GasCodeToSensorId(gas)},
                         {"sensorslot", 1},
                         {"sensor_name", GasCodeToName(gas)},
                         {"sensor_serial", sensorSerial},
                         {"instr_serial_number", serialText},
                         {"instrument_type", typeCode},
                         {"pmax", int(h.MaxReading)},
                         {"pmin", int(h.MinReading)},
                         {"pavg", int(h.AvgReading)},
                         {"stel", int(h.Stel)},
                         {"twa", int(h.Twa)},
                         {"dangeralmlow", NotAvailable},
                         {"dangeralmhigh", int(h.DangerLevel)},
                         {"warnalmlow", NotAvailable},
                         {"warnalmhigh", int(h.WarningLevel)},
                         {"stelalm", int(h.StelLevel)},
                         {"twaalm", int(h.TwaLevel)},
                         {"lastzero", lastZero},
                         {"lastspan", lastSpan},
                         {"needscal", NotAvailable},
                         {"sensoralms", int(h.AlarmFlags)}})
                    step.check(sensors.SetField(QLatin1String(field), value), sensors.LastError());
                step.check(step.ok && sensors.Post(), sensors.LastError());
            }
            sessions.Close();
            sensors.Close();

            if (step.ok) {
                // These plain queries use the same database connection as the page queries, which
                // puts them inside the open transaction: a later failure also brings back the rows
                // deleted here.
                const QSqlDatabase db = connection.Database();
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT count(*) FROM dldata WHERE sesidx = ?"));
                q.addBindValue(sesIdx);
                // Records already present under this session key would mix with the ones inserted
                // below, so both tables are emptied for the key first. A failed count ends the
                // unit instead of being read as "none".
                if (step.check(q.exec() && q.next(), q.lastError().text()) && q.value(0).toInt() > 0) {
                    DisplayToMemo(QStringLiteral("Deleting Duplicate Data From Session"));
                    for (const char *sql : {"DELETE FROM dldata WHERE sesidx = ?", "DELETE FROM dlsensors WHERE sesidx = ?"}) {
                        QSqlQuery del(db);
                        del.prepare(QLatin1String(sql));
                        del.addBindValue(sesIdx);
                        step.check(del.exec(), del.lastError().text());
                    }
                }
            }

            if (step.ok) {
                // The limited count serves the progress display only. The record times below are
                // worked out from the header's full RecordCount.
                const int recordCount = h.LimitedRecordCount();
                gauSesRecs->setRange(0, recordCount);
                lblDlRecs->clear();
                gauSesRecs->show();
                lblDlRecs->show();
                DisplayToMemo(QStringLiteral("Adding Datalogger records for Session ") + QString::number(s));
                // Record times are counted back from the session's end. With 10 records 60 seconds
                // apart and a stop at 12:00:00, this gives 11:50:00; record 1 is then stored at
                // 11:51:00 and record 10 at 12:00:00. The product is formed in 64 bits so that a
                // long session cannot overflow it.
                const QDateTime first = stop.addSecs(-qint64(h.RecordCount) * h.SampleInterval);
                const QSqlDatabase db = connection.Database();
                QSqlQuery data(db), dataSensor(db);
                // Both inserts are prepared once per session and run once per record. Values are
                // bound by position, so the lists below must keep the order of these columns.
                // RETURNING hands back the new dlidx, which the matching dlsensors row needs.
                step.check(data.prepare(QStringLiteral(
                               "INSERT INTO dldata (sesidx, rectime, tempmin, tempmax, batt, alarmstatus1, alarmstatus2, "
                               "alarmstatus3, alarmstatus4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING dlidx")),
                           data.lastError().text());
                step.check(dataSensor.prepare(QStringLiteral(
                               "INSERT INTO dlsensors (sesidx, dlidx, senid, sensor_name, sensor_serial, pmax, pmin, "
                               "pavg, stel, twa, alarmflags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
                           dataSensor.lastError().text());
                int n = 0;
                // The records of all sessions lie in one array, so it is searched in full for each
                // session, starting at index 1. Only matching entries raise n, and n alone fixes a
                // record's time, so their order in the array must be the order of recording.
                for (std::size_t i = 1; i < DatalogRecords.size() && step.ok; ++i) {
                    const auto &entry = DatalogRecords[i];
                    if (entry[0] != s)
                        continue;
                    ++n;
                    const TDataloggerRecord r = TDataloggerRecord::decode(
                        QByteArray(reinterpret_cast<const char *>(entry.data()), qsizetype(entry.size())));
                    // Records beyond the limited count no longer move the display, but they are
                    // still stored.
                    if (n <= recordCount) {
                        gauSesRecs->setValue(n);
                        lblDlRecs->setText(QStringLiteral("%1/%2").arg(n).arg(recordCount));
                        LastActivityTick = SystemTickCount();
                        Fibers::pumpOnce();
                    }
                    // The temperatures are the session's minimum and maximum, repeated in each
                    // record. Battery and the last three alarm status columns get -999; the
                    // record's own status goes to alarmstatus1.
                    for (const QVariant &v : {QVariant(sesIdx), DbTimeValue(first.addSecs(qint64(n) * h.SampleInterval)),
                                              QVariant(int(h.MinTemperature)), QVariant(int(h.MaxTemperature)),
                                              QVariant(NotAvailable), QVariant(int(r.AlarmStatus)),
                                              QVariant(NotAvailable), QVariant(NotAvailable), QVariant(NotAvailable)})
                        data.addBindValue(v);
                    // A successful exec is not enough: next() must reach the returned row before
                    // dlidx can be read from it.
                    if (!step.check(data.exec() && data.next(), data.lastError().text()))
                        break;
                    const int dlIdx = data.value(0).toInt();
                    // Releases the result so the prepared insert can run again for the next
                    // record; binding then starts over at the first placeholder.
                    data.finish();
                    for (const QVariant &v : {QVariant(sesIdx), QVariant(dlIdx), QVariant(GasCodeToSensorId(gas)),
                                              QVariant(GasCodeToName(gas)), QVariant(sensorSerial),
                                              QVariant(int(r.MaxReading)), QVariant(int(r.MinReading)),
                                              QVariant(int(r.AvgReading)), QVariant(NotAvailable),
                                              QVariant(NotAvailable), QVariant(int(r.AlarmStatus))})
                        dataSensor.addBindValue(v);
                    step.check(dataSensor.exec(), dataSensor.lastError().text());
                }
            }
            if (!step.check(step.ok && connection.Commit(), connection.LastError())) {
                // The session, its sensor row and its records land together or not at all: a
                // session left without them would be skipped as a duplicate for ever.
                connection.Rollback();
                break;
            }
            // Counts committed sessions only, whereas taken also includes duplicates and a failed
            // one. Zero without an error therefore means that everything was stored before.
            ++added;
        }
    }

    LastActivityTick = SystemTickCount();
    gauDL->setValue(taken);
    if (!step.ok)
        DisplayToMemo(QStringLiteral("ERROR: Session Data NOT SAVED: ") + step.error);
    else if (added == 0)
        DisplayToMemo(QStringLiteral("** NOTE: No New Session Data.  All Session Data was Previously Added to Database"));
    else
        DisplayToMemo(QString::number(added) + QStringLiteral(" New Session(s) Added to Database"));

    gauDL->hide();
    gauSesRecs->hide();
    lbl_DLProgress->hide();
    lblDlRecs->hide();
    // The text lists are emptied after success and failure alike, and one that was never created
    // is passed over. SessionsNotKept is lowered only when every session is in the database.
    for (auto *list : {&HeaderLines, &EventLines, &SessionLines, &DatalogLines})
        if (*list)
            (*list)->clear();
    Fibers::pumpOnce();
    if (step.ok)
        SessionsNotKept = false;
    return step.ok;
}

// Also runs inside the background job of SendAlarmEmail, so it touches no page member and hands a
// password problem back as text instead of logging it. Without a connection or a row in
// emailoptions, the settings come back as they were constructed.
TfraDockInfo::TEmailSettings TfraDockInfo::ReadEmailSettings(const QString &PassPhrase)
{
    TEmailSettings settings;
    QString stored;
    {
        TPageConnection connection(TPageDbParams::Main());
        if (!connection.Connect())
            return settings;
        QSqlQuery q(connection.Database());
        if (!q.exec(QStringLiteral("SELECT * FROM emailoptions LIMIT 1")) || !q.next())
            return settings;
        // Refers to the query q, so it can be used only inside this block and while q stands on
        // its row.
        const auto text = [&q](const char *column) { return q.value(QLatin1String(column)).toString().trimmed(); };
        settings.Enabled = q.value(QStringLiteral("emailenabled")).toBool();
        settings.SmtpServer = text("smtpipaddress");
        settings.User = text("emuser");
        stored = text("pword");
        // Blank entries are skipped: with recipients 1 and 3 filled and 2 blank, the result holds
        // two addresses and one semicolon between them.
        for (int i = 1; i <= 10; ++i) {
            const QString r = text(QStringLiteral("recipient%1").arg(i).toLatin1().constData());
            if (r.isEmpty())
                continue;
            settings.Recipients += (i == 1 ? QString() : QStringLiteral(";")) + r;
        }
        settings.Sender = text("senderaddress");
    }
    // No stored password is not an error: the settings are returned with no message.
    if (stored.isEmpty())
        return settings;
    // A password that cannot be deciphered is said in the log; neither it nor a box is shown.
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool ok = false;
    if (!PassPhrase.isEmpty() && decoded && !decoded.decoded.isEmpty())
        settings.Password = TVelCryptor().Decrypt(stored, PassPhrase, &ok);
    if (!ok) {
        // Whatever a failed decryption may have left is removed, while the other settings are
        // still returned.
        settings.Password.clear();
        settings.PasswordError =
            PassPhrase.isEmpty() ? QStringLiteral("ERROR: Email Password could NOT be Deciphered (no pass phrase configured)")
                                 : QStringLiteral("ERROR: Email Password could NOT be Deciphered");
    }
    return settings;
}

// Variant for callers on the page: it takes the configured pass phrase and writes a password
// problem to the log itself.
TfraDockInfo::TEmailSettings TfraDockInfo::GetEmailSettings()
{
    TEmailSettings s = ReadEmailSettings(TVelCryptor::ConfiguredPassPhrase());
    if (!s.PasswordError.isEmpty())
        DisplayToMemo(s.PasswordError);
    return s;
}

// Sends the composed mail in two steps: the first reads the settings and talks to the mail server,
// using nothing but the job's data, and the second reports the outcome on the page. EmailLines
// must exist by now, which AddEventsToDb sees to.
void TfraDockInfo::SendAlarmEmail()
{
    // One mail at a time: a second state 0 before the first one's end leaves its mail pending.
    if (AlarmEmailJobArmed)
        return;
    struct TMailJob {
        QString PassPhrase;
        QString Subject;
        QStringList Lines;
        TEmailSettings Settings;
        QString ErrorText;
    };
    // Shared by both steps, so it lives until the later one is done. It holds copies of subject
    // and lines because the page may compose new text while the mail is under way.
    auto job = std::make_shared<TMailJob>();
    job->PassPhrase = TVelCryptor::ConfiguredPassPhrase();
    job->Subject = EmailSubject;
    job->Lines = *EmailLines;
    // Raised before the job is armed and lowered first thing in the closing step, so no early
    // return there can block later mails.
    AlarmEmailJobArmed = true;
    ArmBackgroundJob(
        [job] {
            job->Settings = ReadEmailSettings(job->PassPhrase);
            // With mail switched off nothing is sent, and the closing step returns before it
            // clears the composed text.
            if (!job->Settings.Enabled)
                return;
            TEmailOutgoing mail;
            const TEmailSettings &s = job->Settings;
            mail.SendEmail(job->Subject, job->Lines, s.SmtpServer, s.User, s.Password, s.Recipients, s.Sender,
                           s.Sender);
            job->ErrorText = mail.ErrorText;
        },
        [this, job] {
            AlarmEmailJobArmed = false;
            const TEmailSettings &s = job->Settings;
            if (!s.PasswordError.isEmpty())
                DisplayToMemo(s.PasswordError);
            if (!s.Enabled)
                return;
            // Only a message the server took counts as sent.
            if (job->ErrorText.isEmpty())
                DisplayToMemo(QStringLiteral("Email Event Notification Sent to: ") + s.Recipients);
            else
                DisplayToMemo(QStringLiteral("Email ERROR Sending to: ") + s.Recipients);
            // A later event step may have composed another mail meanwhile: that one stays.
            if (EmailSubject == job->Subject && EmailLines && *EmailLines == job->Lines) {
                EmailSubject.clear();
                EmailLines->clear();
            }
        });
}
