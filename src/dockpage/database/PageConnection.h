#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The five values a page connects with, kept apart: they reach the client library one by one and
// are never pasted into one connection text.
struct TPageDbParams {
    QString ServerName;
    QString ServerPort;
    QString DatabaseName;
    QString UserName;
    QString Password;

    // From DBSettings: the main database, or the user database of the owner lookups.
    static TPageDbParams Main();
    static TPageDbParams UserDb();
};

// One database operation's own connection. It is made, connected, disconnected and freed by the
// operation, in whichever thread that runs, and is never shared. The session runs in UTC so that
// date-times bound through DbTime keep their wall-clock value. Queries made on it must not be used
// after it is destroyed.
class TPageConnection {
public:
    explicit TPageConnection(const TPageDbParams &params);
    ~TPageConnection();
    TPageConnection(const TPageConnection &) = delete;
    TPageConnection &operator=(const TPageConnection &) = delete;

    // Connects and tests that the connection is up; false with LastError() when it is not. A server
    // that does not answer fails it after 10 s; keep-alives watch the connection while it is open.
    bool Connect();
    bool Connected() const;
    void Disconnect();

    bool StartTransaction();
    bool Commit();
    bool Rollback();

    QSqlDatabase Database() const;
    QString ConnectionName() const { return m_name; }
    // Why the last step failed; names the server and database, never the password.
    QString LastError() const { return m_error; }

private:
    bool fail(const QString &what, const QString &detail);

    TPageDbParams m_params;
    QString m_name;
    QString m_error;
};

// A date-time as the database keeps it: the wall-clock time at whole seconds (the precision of
// the SQL date text). Conditions and stored values both go through this, so that a time compares
// equal to the row it was stored in whatever milliseconds the source carried. The session runs
// in UTC and the value is handed over as that wall-clock time, so no time-zone shift applies.
// Device times carry no zone: a time that the local zone skips keeps its fields and is stored as
// read. A value without a valid date and time gives an invalid result.
QDateTime DbTime(const QDateTime &value);
// The value has a valid date and time of day (whatever the local zone says about them).
bool IsDbTime(const QDateTime &value);
QVariant DbTimeValue(const QDateTime &value);
// A date-time read from a row, as local wall-clock time (its date and time fields are the stored ones
// even where the local zone skips that hour).
QDateTime DbTimeFromValue(const QVariant &value);
