#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

class TPageConnection;

// Values of a statement's named placeholders (":name"), always handed to the server as
// parameters. A date-time value is taken at whole seconds (DbTime).
using TQueryParams = std::vector<std::pair<QString, QVariant>>;

// A statement with the values of its placeholders: what the named reads of the database layer
// hand to a query.
struct TPageStatement {
    QString SQL;
    TQueryParams Params;
};

// A key sequence of the database, such as "eventdata_evtidx_seq".
class TPageSequence {
public:
    void SetConnection(TPageConnection *connection) { m_connection = connection; }
    TPageConnection *Connection() const { return m_connection; }
    void SetSequenceName(const QString &name) { m_name = name; }
    QString SequenceName() const { return m_name; }

    // The sequence's next value; false with error text when it cannot be had.
    bool NextValue(qint64 &value, QString &error) const;

private:
    TPageConnection *m_connection = nullptr;
    QString m_name;
};

// Reads whole rows of one table by a condition and adds or changes rows through itself: Append or
// Edit (of the current row), set fields by column name, Post. Edit changes exactly the row that was
// read ("SELECT * FROM table ..."), whether or not the table has a key; a row changed or removed by
// someone else meanwhile is an error. A query bound to a key sequence gives
// an appended row its key column from the sequence's next value when the row is posted; the key is
// then read from the posted row. Nothing here throws: a failed step returns false and LastError()
// says why.
class TPageQuery {
public:
    enum State { Inactive, Browse, Inserting, Editing };

    TPageQuery() = default;
    explicit TPageQuery(TPageConnection *connection) : m_connection(connection) {}

    void SetConnection(TPageConnection *connection) { m_connection = connection; }
    TPageConnection *Connection() const { return m_connection; }

    void SetSQL(const QString &sql);
    void ClearSQL();
    QString SQL() const { return m_sql; }
    void SetParams(const TQueryParams &params) { m_params = params; }
    void SetStatement(const TPageStatement &statement)
    {
        m_sql = statement.SQL;
        m_params = statement.Params;
    }
    void ParamByName(const QString &name, const QVariant &value);

    void SetSequence(TPageSequence *sequence) { m_sequence = sequence; }
    TPageSequence *Sequence() const { return m_sequence; }
    void SetSequenceField(const QString &field) { m_sequenceField = field; }
    QString SequenceField() const { return m_sequenceField; }

    bool Open();
    void Close();
    bool Active() const { return m_state != Inactive; }
    State DataState() const { return m_state; }

    int RecordCount() const { return int(m_rows.size()); }
    bool IsEmpty() const { return m_rows.empty(); }
    bool First();
    bool Next();
    bool Eof() const { return m_current >= int(m_rows.size()); }

    // A column of the current row (or of the row being appended or edited); invalid when the
    // column does not exist.
    QVariant FieldByName(const QString &name) const;
    bool HasField(const QString &name) const;

    bool Append();
    bool Edit();
    bool SetField(const QString &name, const QVariant &value);
    bool Post();
    void Cancel();

    QString LastError() const { return m_error; }

private:
    bool fail(const QString &error);
    bool postInsert();
    bool postEdit();
    const QSqlRecord *currentRecord() const;

    TPageConnection *m_connection = nullptr;
    TPageSequence *m_sequence = nullptr;
    QString m_sql;
    TQueryParams m_params;
    QString m_sequenceField;

    State m_state = Inactive;
    QString m_table;
    QSqlRecord m_layout;
    std::vector<QSqlRecord> m_rows;
    std::vector<QString> m_rowIds; // each row's place in the table as read, when the statement gives it
    int m_current = 0;
    QSqlRecord m_buffer;
    QStringList m_changed;
    QString m_error;
};

// Binds Query to a key sequence and opens it, on Connection: statement SQL with its values Params,
// sequence SequenceName, key column SequenceField. A failing step shows one error dialog naming
// the step, leaves the query closed and returns false, so that the caller stops.
bool OpenQ(TPageConnection &Connection, TPageQuery &Query, TPageSequence &Sequence, const QString &SQL,
           const QString &SequenceName, const QString &SequenceField, const TQueryParams &Params = {});
