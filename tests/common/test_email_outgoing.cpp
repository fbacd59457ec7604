/*
 * Sends mails through TEmailOutgoing to an SMTP server process started for the test and checks
 * both ends: the ErrorText left in the object and the events the server wrote to its log.
 * SmtpServer starts the script, waits for its READY line and reads the log back as JSON objects.
 * send() fills in the fixed host, user and addresses, so a test states only what it varies.
 * Connect failures are made with a port that has no listener, or with a listener that never takes
 * the connection. The recipient parser is tested directly, without a server.
 */
#include "EmailOutgoing.h"
#include "TestSupport.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("127.5.1.1");
const QString kUser = QStringLiteral("mailer");
const QString kPassword = QStringLiteral("Secret-Pw1");

// Binding to port 0 lets the kernel pick an unused port. The probe closes on return, which leaves
// the port without a listener: the server process needs that to bind it, and the refused-port test
// needs it to be turned away.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(kHost), 0);
    return probe.serverPort();
}

// The aiosmtpd server of tests/common/smtp_server.py in its own process.
class SmtpServer {
public:
    explicit SmtpServer(const QString &mechanisms, bool starttls = false)
    {
        log = dir.filePath(QStringLiteral("smtp.log"));
        port = freePort();
        const QString script = QStringLiteral(VX_SMTP_SERVER_SCRIPT);
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
        QStringList args{script, QStringLiteral("--host"), kHost, QStringLiteral("--port"), QString::number(port),
                         QStringLiteral("--user"), kUser, QStringLiteral("--password"), kPassword,
                         QStringLiteral("--mechanisms"), mechanisms, QStringLiteral("--log"), log};
        if (starttls)
            args.append(QStringLiteral("--starttls"));
        EndWithTest(process);
        process.start(python, args);
        // canReadLine() is true only for a complete line, so readLine() never gets half of the
        // READY text. The && keeps readLine() from being called after a wait that failed.
        ready = waitUntil([&] { return process.state() == QProcess::Running && process.canReadLine(); }, 15000)
                && process.readLine().startsWith("READY");
        // A script that could not start leaves its Python error on standard error; a bare
        // ASSERT_TRUE(server.ready) would not show the reason.
        if (!ready)
            std::fprintf(stderr, "smtp server: %s\n", process.readAllStandardError().constData());
    }
    // Waiting after the kill lets the child end before the members go. process is declared after
    // dir and so is destroyed first; the folder with the log goes last.
    ~SmtpServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    // Reads the whole log anew on each call, so it shows what the server has written so far. The
    // log has one JSON object per line; the empty piece after the last line break parses to an
    // object without an event and matches no name. A log that cannot be opened gives an empty
    // list.
    QList<QJsonObject> entries(const QString &event) const
    {
        QList<QJsonObject> out;
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("event")).toString() == event)
                out.append(o);
        }
        return out;
    }

    QTemporaryDir dir;
    QString log;
    quint16 port = 0;
    QProcess process;
    bool ready = false;
};

// Port is a member and not an argument of SendEmail, so it has to be set before the call. The last
// two addresses become the From and Sender header lines, and the second is also the envelope
// sender.
void send(TEmailOutgoing &mail, quint16 port, const QString &recipients, const QString &password = kPassword,
          const QString &subject = QStringLiteral("Dock 3 alarm events"),
          const QStringList &body = {QStringLiteral("One event was recorded.")})
{
    mail.Port = port;
    mail.SendEmail(subject, body, kHost, kUser, password, recipients, QStringLiteral("vantrelix@example.com"),
                   QStringLiteral("sender@example.com"));
}

TEST(EmailOutgoing, DeliversToTwoRecipients)
{
    SmtpServer server(QStringLiteral("PLAIN,LOGIN,CRAM-MD5"));
    ASSERT_TRUE(server.ready);
    TEmailOutgoing mail;
    // The default has to be read before send() overwrites it.
    EXPECT_EQ(mail.Port, 25);
    // The comma inside the quotes belongs to the display name, so this list holds two recipients,
    // not three. In SMTP a line with a single dot ends the message, which makes the second body
    // line the critical one.
    send(mail, server.port, QStringLiteral("desk@example.com, \"Lab, Night\" <night@example.com>"), kPassword,
         QStringLiteral("Alarm at dock 3"),
         {QStringLiteral("Instrument 4711"), QStringLiteral("."), QStringLiteral("..two dots"),
          QStringLiteral("Gr\u00fc\u00dfe")});
    EXPECT_EQ(mail.ErrorText, QString());

    const auto messages = server.entries(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages[0];
    EXPECT_EQ(m.value(QStringLiteral("mail_from")).toString(), QStringLiteral("sender@example.com"));
    // The envelope carries bare mailboxes, while the To header below keeps the list as it was
    // given, display name included.
    EXPECT_EQ(m.value(QStringLiteral("rcpt_tos")).toVariant().toStringList(),
              (QStringList{QStringLiteral("desk@example.com"), QStringLiteral("night@example.com")}));
    EXPECT_TRUE(m.value(QStringLiteral("authenticated")).toBool());
    // This is the message as received, with its CRLF line ends. The leading \r\n in the patterns
    // pins each header to the start of a line. Text outside ASCII arrives quoted-printable: u
    // umlaut is the UTF-8 bytes C3 BC and so reads =C3=BC.
    const QString data = m.value(QStringLiteral("data")).toString();
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nSubject: Alarm at dock 3\r\n"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nFrom: vantrelix@example.com\r\n")));
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nSender: sender@example.com\r\n")));
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nTo: desk@example.com, \"Lab, Night\" <night@example.com>\r\n")));
    // Lines that are or start with a dot arrive as written.
    EXPECT_TRUE(data.contains(QStringLiteral("\r\n\r\nInstrument 4711\r\n.\r\n..two dots\r\nGr=C3=BC=C3=9Fe\r\n")));

    const auto logins = server.entries(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].value(QStringLiteral("user")).toString(), kUser);
    EXPECT_TRUE(logins[0].value(QStringLiteral("ok")).toBool());
}

// CRAM-MD5 answers a challenge with a keyed digest, while LOGIN and PLAIN carry the password
// itself in base64. The table therefore expects CRAM-MD5 wherever it is offered, first or last in
// the list, and one of the others only when it is the sole offer.
TEST(EmailOutgoing, ChoosesTheMechanismThatKeepsThePasswordOffTheWire)
{
    const struct {
        const char *offered;
        const char *used;
    } cases[] = {
        {"PLAIN,LOGIN,CRAM-MD5", "CRAM-MD5"},
        {"LOGIN,CRAM-MD5", "CRAM-MD5"},
        {"CRAM-MD5", "CRAM-MD5"},
        {"LOGIN", "LOGIN"},
        {"PLAIN", "PLAIN"},
    };
    for (const auto &c : cases) {
        // A new server for each case means a new log, so the counts below are not mixed with those
        // of earlier cases.
        SmtpServer server(QString::fromLatin1(c.offered));
        ASSERT_TRUE(server.ready);
        TEmailOutgoing mail;
        send(mail, server.port, QStringLiteral("desk@example.com"));
        EXPECT_EQ(mail.ErrorText, QString()) << c.offered;
        const auto logins = server.entries(QStringLiteral("auth"));
        // Refused logins are logged too, so exactly one entry also rules out a first try with
        // another mechanism.
        ASSERT_EQ(logins.size(), 1) << c.offered;
        EXPECT_EQ(logins[0].value(QStringLiteral("mechanism")).toString(), QString::fromLatin1(c.used)) << c.offered;
        EXPECT_EQ(server.entries(QStringLiteral("message")).size(), 1) << c.offered;
    }
}

TEST(EmailOutgoing, OfferedStartTlsIsUsedWhateverItsCertificate)
{
    // The server's certificate is its own and names no dotted address: the mail still goes, encrypted,
    // and the login happens only inside TLS (the server refuses it before).
    SmtpServer server(QStringLiteral("PLAIN"), true);
    ASSERT_TRUE(server.ready);
    TEmailOutgoing mail;
    send(mail, server.port, QStringLiteral("desk@example.com"));
    EXPECT_EQ(mail.ErrorText, QString()) << mail.ErrorText.toStdString();
    EXPECT_EQ(server.entries(QStringLiteral("starttls")).size(), 1);
    const auto logins = server.entries(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].value(QStringLiteral("ok")).toBool());
    const auto messages = server.entries(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 1);
    // The flag is recorded with the message, so it covers the mail text and not just the login
    // before it.
    EXPECT_TRUE(messages[0].value(QStringLiteral("tls")).toBool());
}

TEST(EmailOutgoing, ASilentServerIsAConnectErrorWithinTheBound)
{
    // Connections are accepted by the kernel and never greeted.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(kHost), 0));
    // Listening has to come first: the handshake then completes in the kernel's queue although
    // accepting is paused, so the sender gets past the TCP connect and runs into the missing
    // greeting.
    silent.pauseAccepting();
    TEmailOutgoing mail;
    EXPECT_EQ(mail.TimeoutMs, 15000);
    mail.TimeoutMs = 1500;
    QElapsedTimer timer;
    timer.start();
    send(mail, silent.serverPort(), QStringLiteral("desk@example.com"));
    const qint64 elapsed = timer.elapsed();
    EXPECT_TRUE(mail.ErrorText.startsWith(QStringLiteral("Error trying to connect to 127.5.1.1\r\n")))
        << mail.ErrorText.toStdString();
    EXPECT_FALSE(mail.ErrorText.contains(kPassword));
    // The lower bound shows that the sender really waited, with 100 ms of slack for timer
    // rounding. The upper bound of 11,500 ms leaves room for a loaded machine.
    EXPECT_GE(elapsed, 1400);
    EXPECT_LT(elapsed, 1500 + 10000) << "the send outlived its bound";
}

TEST(EmailOutgoing, RefusedPortIsAConnectError)
{
    TEmailOutgoing mail;
    send(mail, freePort(), QStringLiteral("desk@example.com"));
    EXPECT_TRUE(mail.ErrorText.startsWith(QStringLiteral("Error trying to connect to 127.5.1.1\r\n")))
        << mail.ErrorText.toStdString();
}

// The connection stands when the login fails, so the text starts with the send error and not the
// connect error. Its first line ends in a blank before the line break.
TEST(EmailOutgoing, BadLoginIsASendErrorWithoutThePassword)
{
    SmtpServer server(QStringLiteral("LOGIN"));
    ASSERT_TRUE(server.ready);
    TEmailOutgoing mail;
    // The password differs from kPassword so that the check below searches for the one that was
    // really sent.
    send(mail, server.port, QStringLiteral("desk@example.com"), QStringLiteral("Wrong-Pw9"));
    EXPECT_TRUE(mail.ErrorText.startsWith(QStringLiteral("Error during send \r\n"))) << mail.ErrorText.toStdString();
    EXPECT_FALSE(mail.ErrorText.contains(QStringLiteral("Wrong-Pw9")));
    EXPECT_TRUE(server.entries(QStringLiteral("message")).isEmpty());
    const auto logins = server.entries(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_FALSE(logins[0].value(QStringLiteral("ok")).toBool());
}

TEST(EmailOutgoing, SecondSendStartsWithAnEmptyErrorText)
{
    SmtpServer server(QStringLiteral("CRAM-MD5"));
    ASSERT_TRUE(server.ready);
    TEmailOutgoing mail;
    send(mail, freePort(), QStringLiteral("desk@example.com"));
    // Without an error text from the first send, the empty text after the second would prove
    // nothing.
    ASSERT_FALSE(mail.ErrorText.isEmpty());
    send(mail, server.port, QStringLiteral("desk@example.com"));
    EXPECT_EQ(mail.ErrorText, QString());
    EXPECT_EQ(mail.Host, kHost);
    EXPECT_EQ(mail.Recipients, QStringLiteral("desk@example.com"));
    EXPECT_EQ(server.entries(QStringLiteral("message")).size(), 1);
}

TEST(EmailOutgoing, DataCannotAddHeaderLines)
{
    SmtpServer server(QStringLiteral("CRAM-MD5"));
    ASSERT_TRUE(server.ready);
    TEmailOutgoing mail;
    mail.Port = server.port;
    mail.SendEmail(QStringLiteral("Alarm\r\nBcc: hidden@example.com"), {QStringLiteral("body")}, kHost, kUser, kPassword,
                   QStringLiteral("desk@example.com"), QStringLiteral("vantrelix@example.com\r\nBcc: other@example.com"),
                   QStringLiteral("Dock\nX-Injected: 1 <sender@example.com>"));
    EXPECT_EQ(mail.ErrorText, QString()) << mail.ErrorText.toStdString();
    const auto messages = server.entries(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].value(QStringLiteral("rcpt_tos")).toVariant().toStringList(),
              QStringList{QStringLiteral("desk@example.com")});
    const QString data = messages[0].value(QStringLiteral("data")).toString();
    // The word Bcc: is still in the data as part of other lines, so only a match right after a
    // line break would mean an added header.
    EXPECT_FALSE(data.contains(QStringLiteral("\r\nBcc:"))) << data.toStdString();
    EXPECT_FALSE(data.contains(QStringLiteral("\nX-Injected:"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nSubject: AlarmBcc: hidden@example.com\r\n")));

    // A recipient with a line break is one bad address that the server refuses, not a second header.
    send(mail, server.port, QStringLiteral("desk@example.com\r\nBcc: hidden@example.com"));
    EXPECT_TRUE(mail.ErrorText.startsWith(QStringLiteral("Error during send \r\n"))) << mail.ErrorText.toStdString();
    // The log still holds the first mail, so a count of one means the second was not accepted.
    EXPECT_EQ(server.entries(QStringLiteral("message")).size(), 1);
}

TEST(EmailOutgoing, NoRecipientIsReportedWithoutConnecting)
{
    SmtpServer server(QStringLiteral("CRAM-MD5"));
    ASSERT_TRUE(server.ready);
    TEmailOutgoing mail;
    // Only separators and blanks: the list parses to no recipient at all.
    send(mail, server.port, QStringLiteral(" , ; "));
    EXPECT_TRUE(mail.ErrorText.startsWith(QStringLiteral("Error during send \r\n")));
    // The server is up and would log a login, so the empty list shows that none was tried.
    EXPECT_TRUE(server.entries(QStringLiteral("auth")).isEmpty());
}

TEST(EmailOutgoing, RecipientListSeparators)
{
    const struct {
        const char *list;
        QStringList mailboxes;
    } cases[] = {
        {"a@x.org", {QStringLiteral("a@x.org")}},
        {"a@x.org,b@x.org", {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")}},
        {" a@x.org ; b@x.org ,, ", {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")}},
        {"\"Doe, J\" <j@x.org>, Lab <lab@x.org>", {QStringLiteral("j@x.org"), QStringLiteral("lab@x.org")}},
        {"", {}},
    };
    for (const auto &c : cases) {
        QStringList boxes;
        for (const QString &r : TEmailOutgoing::ParseRecipients(QString::fromLatin1(c.list)))
            boxes.append(TEmailOutgoing::MailboxOf(r));
        EXPECT_EQ(boxes, c.mailboxes) << c.list;
    }
}

} // namespace
