/*
 * Runs an SQL statement, keeps its rows in memory and lets the caller walk, add and change them.
 * Open goes from Inactive to Browse; Append or Edit then fills a buffer, SetField changes it and
 * notes the column, and Post writes just the noted columns and returns to Browse. m_rows and
 * m_rowIds run in parallel, so whatever adds or replaces an entry in one must do so in the other.
 * OpenQ sets up a query with its key sequence and shows a dialog when a step fails.
 */
#include "PageQuery.h"

#include "Dialogs.h"
#include "PageConnection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QRegularExpression>
#include <exception>
#include <optional>

namespace {

// The row as read is remembered by its place in the table, so that "edit the first row found"
// changes exactly that row whether or not the table has a key (the real databases are made by
// other programs). The column is taken off the rows before anyone sees them.
const QString kRowIdColumn = QStringLiteral("vx_row_id");

// "SELECT * FROM <table>" with an optional condition and order: whole rows of one table, whose
// place in the table can be read beside them.
const QRegularExpression kWholeRowsOfOneTable(
    QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\"?[A-Za-z_][A-Za-z0-9_$]*\"?(\\.\"?[A-Za-z_][A-Za-z0-9_$]*\"?)?)"
                   "(\\s+(WHERE|ORDER|LIMIT|OFFSET|FOR)\\b.*|\\s*;?\\s*)$"),
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

// Date-times reach the server at whole seconds as wall-clock values; everything else as it is. A
// date-time without a valid date and time is an error, never a NULL.
std::optional<QVariant> boundValue(const QVariant &value)
{
    // Only values typed as date-times are checked, so a NULL for a date column must be passed as
    // an empty QVariant. 12:00:05.700 becomes 12:00:05.
    if (value.metaType().id() == QMetaType::QDateTime) {
        if (!IsDbTime(value.toDateTime()))
            return std::nullopt;
        return DbTimeValue(value.toDateTime());
    }
    return value;
}

// Takes the row's place off a record read with it.
QString takeRowId(QSqlRecord &record)
{
    // Statements that were not rewritten lack this column; the empty id tells postEdit to find the
    // row by its key.
    if (record.count() == 0 || record.fieldName(0) != kRowIdColumn)
        return QString();
    const QString id = record.value(0).toString();
    record.remove(0);
    return id;
}

QString queryError(const QSqlQuery &q)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("The database did not answer") : text;
}

} // namespace

// On failure value keeps what it held. PostgreSQL does not take a drawn number back on rollback,
// so gaps in the keys are normal.
bool TPageSequence::NextValue(qint64 &value, QString &error) const
{
    if (!m_connection || !m_connection->Connected()) {
        error = QStringLiteral("The sequence has no open connection");
        return false;
    }
    QSqlQuery q(m_connection->Database());
    if (!q.prepare(QStringLiteral("SELECT nextval(?)"))) {
        error = queryError(q);
        return false;
    }
    q.addBindValue(m_name);
    if (!q.exec() || !q.next()) {
        error = queryError(q);
        return false;
    }
    value = q.value(0).toLongLong();
    return true;
}

// Old parameters go with the old text, so values must be set after this call.
void TPageQuery::SetSQL(const QString &sql)
{
    m_sql = sql;
    m_params.clear();
}

void TPageQuery::ClearSQL()
{
    m_sql.clear();
    m_params.clear();
}

// Setting a name again replaces its value. Keep to one spelling, as "id" and ":id" are stored as
// two entries although Open binds both to :id.
void TPageQuery::ParamByName(const QString &name, const QVariant &value)
{
    for (auto &p : m_params) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    m_params.emplace_back(name, value);
}

bool TPageQuery::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool TPageQuery::Open()
{
    // Whatever fails from here on, the query is left inactive and without rows of an earlier run.
    Close();
    m_error.clear();
    if (!m_connection || !m_connection->Connected())
        return fail(QStringLiteral("The query has no open connection"));
    QSqlQuery q(m_connection->Database());
    // "SELECT * FROM Templates WHERE TemplateID = :id" becomes "SELECT ctid::text AS vx_row_id, *
    // FROM Templates WHERE TemplateID = :id". A join or a column list does not match and runs as
    // written.
    const QRegularExpressionMatch whole = kWholeRowsOfOneTable.match(m_sql);
    const QString sql = whole.hasMatch()
        ? QStringLiteral("SELECT ctid::text AS %1, * FROM ").arg(kRowIdColumn) + m_sql.mid(whole.capturedStart(1))
        : m_sql;
    // Not forward-only: the driver looks up the table name on the same connection while the rows are open.
    if (!q.prepare(sql))
        return fail(queryError(q));
    for (const auto &p : m_params) {
        const auto value = boundValue(p.second);
        if (!value)
            return fail(QStringLiteral("The value of %1 is not a valid date and time").arg(p.first));
        q.bindValue(p.first.startsWith(QLatin1Char(':')) ? p.first : QLatin1Char(':') + p.first, *value);
    }
    if (!q.exec())
        return fail(queryError(q));
    // The columns are known even when no row came back, so HasField and Append work on an empty
    // result. The row id is taken off here too, to keep the layout in line with the rows.
    m_layout = q.record();
    takeRowId(m_layout);
    while (q.next()) {
        QSqlRecord row = q.record();
        m_rowIds.push_back(takeRowId(row));
        m_rows.push_back(row);
    }
    // The loop ends the same way after the last row and after an error; rows read before an error
    // are dropped, so a partial result is never shown.
    if (q.lastError().isValid()) {
        const QString error = queryError(q);
        Close();
        return fail(error);
    }
    // The table rows are added to and changed in: the one the statement reads.
    m_table = m_layout.count() > 0 ? m_layout.field(0).tableName() : QString();
    m_layout.clearValues();
    m_current = 0;
    m_state = Browse;
    return true;
}

// Drops the rows and an edit not yet posted, but keeps the statement and its parameters for
// another Open, and the error text for LastError.
void TPageQuery::Close()
{
    m_state = Inactive;
    m_rows.clear();
    m_rowIds.clear();
    m_layout = QSqlRecord();
    m_buffer = QSqlRecord();
    m_changed.clear();
    m_table.clear();
    m_current = 0;
}

// False for an empty result, and also while a row is being added or edited.
bool TPageQuery::First()
{
    if (m_state != Browse)
        return false;
    m_current = 0;
    return !m_rows.empty();
}

bool TPageQuery::Next()
{
    if (m_state != Browse || Eof())
        return false;
    // With two rows the first call moves to the second and gives true; the next one steps past the
    // end and gives false.
    ++m_current;
    return !Eof();
}

// During an append or edit, reads see the buffer and so the values just set. The pointer goes
// stale once the rows or the buffer change, so it must not be kept.
const QSqlRecord *TPageQuery::currentRecord() const
{
    if (m_state == Inserting || m_state == Editing)
        return &m_buffer;
    if (m_state == Browse && !Eof())
        return &m_rows[size_t(m_current)];
    return nullptr;
}

QVariant TPageQuery::FieldByName(const QString &name) const
{
    const QSqlRecord *r = currentRecord();
    if (!r)
        return QVariant();
    // QSqlRecord compares names without regard to case, so Instrument_Type finds a column the
    // server calls instrument_type. A null result may mean no row, no such column or a stored
    // NULL; HasField settles the second.
    const int index = r->indexOf(name);
    return index < 0 ? QVariant() : r->value(index);
}

bool TPageQuery::HasField(const QString &name) const
{
    return m_layout.indexOf(name) >= 0;
}

// Needs an open query but no rows. An edit still pending is replaced without being written, so
// post it first.
bool TPageQuery::Append()
{
    if (m_state == Inactive)
        return fail(QStringLiteral("Cannot append: the query is not open"));
    if (m_table.isEmpty())
        return fail(QStringLiteral("Cannot append: the statement reads no table"));
    m_buffer = m_layout;
    m_buffer.clearValues();
    m_changed.clear();
    m_state = Inserting;
    return true;
}

bool TPageQuery::Edit()
{
    if (m_state == Inactive)
        return fail(QStringLiteral("Cannot edit: the query is not open"));
    if (m_state != Browse || Eof())
        return fail(QStringLiteral("Cannot edit: no current row"));
    if (m_table.isEmpty())
        return fail(QStringLiteral("Cannot edit: the statement reads no table"));
    // The row itself stays as it was read until Post succeeds; Cancel relies on that, and so does
    // the key lookup in postEdit.
    m_buffer = m_rows[size_t(m_current)];
    m_changed.clear();
    m_state = Editing;
    return true;
}

bool TPageQuery::SetField(const QString &name, const QVariant &value)
{
    if (m_state != Inserting && m_state != Editing)
        return fail(QStringLiteral("Cannot set %1: the query is not in append or edit mode").arg(name));
    const int index = m_buffer.indexOf(name);
    if (index < 0)
        return fail(QStringLiteral("Field '%1' not found").arg(name));
    // The record's own spelling is noted, so that a column set under two letter cases is listed
    // once; an INSERT naming a column twice is refused.
    const QString column = m_buffer.fieldName(index);
    const auto bound = boundValue(value);
    if (!bound)
        return fail(QStringLiteral("The value of %1 is not a valid date and time").arg(name));
    m_buffer.setValue(index, *bound);
    if (!m_changed.contains(column))
        m_changed << column;
    return true;
}

void TPageQuery::Cancel()
{
    if (m_state == Inserting || m_state == Editing) {
        m_buffer = QSqlRecord();
        m_changed.clear();
        m_state = Browse;
    }
}

// After a failure the buffer and the mode stay, so the caller can correct a field and post again,
// or call Cancel.
bool TPageQuery::Post()
{
    m_error.clear();
    if (m_state == Inserting)
        return postInsert();
    if (m_state == Editing)
        return postEdit();
    return fail(QStringLiteral("Cannot post: the query is not in append or edit mode"));
}

bool TPageQuery::postInsert()
{
    if (!m_connection || !m_connection->Connected())
        return fail(QStringLiteral("The query has no open connection"));
    // A key is drawn only when the caller has not set that field. SetField then notes it as
    // changed, so a second Post after a failure uses the same number again.
    if (m_sequence && !m_sequenceField.isEmpty() && m_buffer.indexOf(m_sequenceField) >= 0
        && !m_changed.contains(m_buffer.fieldName(m_buffer.indexOf(m_sequenceField)))) {
        qint64 key = 0;
        QString error;
        if (!m_sequence->NextValue(key, error))
            return fail(error);
        if (!SetField(m_sequenceField, key))
            return false;
    }
    QSqlDatabase db = m_connection->Database();
    QSqlDriver *driver = db.driver();
    const QString table = driver->escapeIdentifier(m_table, QSqlDriver::TableName);
    QStringList columns;
    QStringList marks;
    // Columns that were not set are left out rather than sent as NULL, so the table's defaults
    // apply.
    for (const QString &c : m_changed) {
        columns << driver->escapeIdentifier(c, QSqlDriver::FieldName);
        marks << QStringLiteral("?");
    }
    // Brings back the row as stored, with defaults filled in, and its place, so it can be edited
    // without being read again.
    const QString returning = QStringLiteral(" RETURNING ctid::text AS %1, *").arg(kRowIdColumn);
    // PostgreSQL takes no empty column list, hence the separate form for a row without set fields.
    const QString sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table) + returning
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
              + returning;
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return fail(queryError(q));
    for (const QString &c : m_changed)
        q.addBindValue(m_buffer.value(c));
    if (!q.exec() || !q.next())
        return fail(queryError(q));
    // The new row goes last, whatever order or condition the statement has, and becomes current:
    // after three rows it has index 3.
    QSqlRecord row = q.record();
    m_rowIds.push_back(takeRowId(row));
    m_rows.push_back(row);
    m_current = int(m_rows.size()) - 1;
    m_buffer = QSqlRecord();
    m_changed.clear();
    m_state = Browse;
    return true;
}

bool TPageQuery::postEdit()
{
    if (!m_connection || !m_connection->Connected())
        return fail(QStringLiteral("The query has no open connection"));
    // Nothing was set, so no statement is sent and the post succeeds.
    if (m_changed.isEmpty()) {
        m_state = Browse;
        m_buffer = QSqlRecord();
        return true;
    }
    QSqlDatabase db = m_connection->Database();
    QSqlDriver *driver = db.driver();
    // The first row found is changed, and only it: the row as it was read, by its place in the
    // table; where the statement could not read that, by the table's key.
    const QString rowId = m_rowIds[size_t(m_current)];
    QSqlIndex key;
    QStringList where;
    if (!rowId.isEmpty()) {
        where << QStringLiteral("ctid = ?::tid");
    } else {
        // A key of several columns gives one condition for each, joined by AND below.
        key = db.primaryIndex(m_table);
        if (key.isEmpty())
            return fail(QStringLiteral("Cannot edit a row of %1: the statement does not read whole rows of one "
                                       "table, and the table has no key")
                            .arg(m_table));
        for (int i = 0; i < key.count(); ++i)
            where << driver->escapeIdentifier(key.fieldName(i), QSqlDriver::FieldName) + QStringLiteral(" = ?");
    }
    QStringList sets;
    for (const QString &c : m_changed)
        sets << driver->escapeIdentifier(c, QSqlDriver::FieldName) + QStringLiteral(" = ?");
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING ctid::text AS %4, *")
                            .arg(driver->escapeIdentifier(m_table, QSqlDriver::TableName),
                                 sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")), kRowIdColumn);
    // Key values come from the row as read, not from the buffer; otherwise an edit that changes a
    // key column would look for the new key and miss the row.
    const QSqlRecord &original = m_rows[size_t(m_current)];
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return fail(queryError(q));
    // Binding is by position: the SET values first, then the row's place or key, as in the text.
    for (const QString &c : m_changed)
        q.addBindValue(m_buffer.value(c));
    if (!rowId.isEmpty()) {
        q.addBindValue(rowId);
    } else {
        for (int i = 0; i < key.count(); ++i) {
            const auto value = boundValue(original.value(key.fieldName(i)));
            // An invalid date in the key is bound as NULL, which equals nothing, so no row is
            // changed and the post fails below.
            q.addBindValue(value ? *value : QVariant());
        }
    }
    if (!q.exec())
        return fail(queryError(q));
    // No returned row means that the condition matched none, for instance because the row was
    // deleted or moved by another update since it was read.
    if (!q.next())
        return fail(QStringLiteral("The row to change is no longer in %1").arg(m_table));
    QSqlRecord row = q.record();
    // An update gives the row a new ctid; with the old one kept, a second edit of this row would
    // not find it. A row found by key gets its place here as well.
    m_rowIds[size_t(m_current)] = takeRowId(row);
    m_rows[size_t(m_current)] = row;
    m_buffer = QSqlRecord();
    m_changed.clear();
    m_state = Browse;
    return true;
}

// Query keeps pointers to Connection and Sequence, so both must stay alive while it is in use.
bool OpenQ(TPageConnection &Connection, TPageQuery &Query, TPageSequence &Sequence, const QString &SQL,
           const QString &SequenceName, const QString &SequenceField, const TQueryParams &Params)
{
    QString step;
    // Captures step by reference, so the dialog names the step reached last. The SQL appears with
    // its placeholders, without the bound values.
    const auto failAt = [&](const QString &message) {
        Query.Close();
        Dialogs::show(DialogKind::Error,
                      message + QStringLiteral("\r\n\r\n") + step + QStringLiteral("\r\n\r\n") + QStringLiteral("SQL = ")
                          + SQL + QStringLiteral("\r\n") + QStringLiteral("Sequence = ") + SequenceName
                          + QStringLiteral("\r\n") + QStringLiteral("Sequence Field = ") + SequenceField,
                      DialogButtons::Ok);
        return false;
    };
    try {
        step = QStringLiteral("No Query Active");
        Query.Close();
        step = QStringLiteral("Clearing Query");
        Query.ClearSQL();
        step = QStringLiteral("Adding New Query");
        if (SQL.trimmed().isEmpty())
            return failAt(QStringLiteral("The statement is empty"));
        // This order matters, as SetSQL clears the parameters.
        Query.SetSQL(SQL);
        Query.SetParams(Params);
        step = QStringLiteral("Setting Query Connection");
        if (!Connection.Connected())
            return failAt(QStringLiteral("The connection is not open"));
        Query.SetConnection(&Connection);
        step = QStringLiteral("Setting Sequence Connection");
        Sequence.SetConnection(&Connection);
        step = QStringLiteral("Setting Sequence Name");
        // The sequence is first used when a new row is posted; checking here reports an empty name
        // at opening instead.
        if (SequenceName.trimmed().isEmpty())
            return failAt(QStringLiteral("No sequence name"));
        Sequence.SetSequenceName(SequenceName);
        step = QStringLiteral("Assigning Sequence");
        Query.SetSequence(&Sequence);
        step = QStringLiteral("Setting Sequence Field");
        if (SequenceField.trimmed().isEmpty())
            return failAt(QStringLiteral("No sequence field"));
        Query.SetSequenceField(SequenceField);
        step = QStringLiteral("Activing Query");
        if (!Query.Open())
            return failAt(Query.LastError());
        return true;
    } catch (const std::exception &e) {
        // Exceptions end here as a dialog and false, so callers need to check only the result.
        return failAt(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failAt(QStringLiteral("Unknown error"));
    }
}
