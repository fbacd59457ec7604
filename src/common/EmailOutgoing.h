#pragma once

#include <QString>
#include <QStringList>

// Sends one e-mail through an SMTP server and collects any failure as text in ErrorText instead of
// raising it. The exchange upgrades to TLS whenever the server offers STARTTLS (without requiring
// a certificate that names the server or chains to a trusted one) and authenticates when a user
// name is given: CRAM-MD5 when the server offers it, LOGIN or PLAIN otherwise. The password never
// reaches a log or ErrorText. The whole send ends within TimeoutMs: a server that does not answer
// is a connect error.
class TEmailOutgoing {
public:
    TEmailOutgoing();
    ~TEmailOutgoing();
    TEmailOutgoing(const TEmailOutgoing &) = delete;
    TEmailOutgoing &operator=(const TEmailOutgoing &) = delete;

    // The values of the last send. Port starts at 25; callers may set another before sending.
    QString Host;
    int Port = 25;
    QString UserName;
    QString Password;
    QString SenderAddress;
    QString FromAddress;
    QString Recipients;
    // Bound of the connection and of the whole exchange, in milliseconds.
    int TimeoutMs = 15000;
    // Failure texts of the last send; empty when the server accepted the message.
    QString ErrorText;

    void SendEmail(const QString &Subject, const QStringList &Body, const QString &Host, const QString &User,
                   const QString &Password, const QString &Recipients, const QString &From, const QString &Sender);

    // The addresses of a recipient list separated by commas or semicolons; display names and
    // quoted text are allowed ("Lab Desk" <desk@example.com>).
    static QStringList ParseRecipients(const QString &List);
    // The mailbox part of one address: the text in angle brackets when there is one.
    static QString MailboxOf(const QString &Address);
    // The message as it goes to the server (headers and body, lines ending in CR LF).
    static QByteArray ComposeMessage(const QString &Subject, const QStringList &Body, const QString &From,
                                     const QString &Sender, const QStringList &To);
};
