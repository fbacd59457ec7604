/*
 * Sends one plain-text mail through libcurl's SMTP client and describes a failed send as text.
 * SendEmail checks the host and the recipients, composes the whole message in memory and blocks in
 * curl_easy_perform while libcurl pulls the data through readMessage. MailboxOf serves the
 * recipient list, the envelope and the choice of a Sender header, so a change there affects all
 * three. A failed transfer is sorted by whether it arose locally and by how far the connection
 * got, which selects the wording in ErrorText.
 */
#include "EmailOutgoing.h"

#include "Clock.h"

#include <curl/curl.h>
#include <mutex>

namespace {

const char kCrLf[] = "\r\n";

void ensureCurl()
{
    // Global set-up must come before other libcurl use and is not thread-safe in every libcurl
    // release, so call_once covers senders constructed on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header field must stay on its line: a CR or LF from the data would start a header of its own.
QString oneLine(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s.trimmed();
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A header text in RFC 2047 encoded words when it is not plain ASCII.
QByteArray headerText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (isAscii(utf8))
        return utf8;
    QByteArray out;
    qsizetype i = 0;
    while (i < utf8.size()) {
        // 45 bytes make 60 Base64 characters; the 12 of the frame around them bring the word to
        // 72, within the 75 that RFC 2047 allows. If a two-byte character starts at byte 44, byte
        // 45 is a continuation byte and n drops to 44.
        qsizetype n = std::min<qsizetype>(45, utf8.size() - i);
        // Never split a character between two encoded words.
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            --n;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(i, n).toBase64() + "?=";
        i += n;
    }
    return out;
}

QByteArray quotedPrintableLine(const QByteArray &line)
{
    QByteArray out;
    int width = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        QByteArray piece;
        // White space stays literal only inside the line, since it may be lost at the end in
        // transport: "a " becomes "a=20". The equals sign opens an escape, so it is itself written
        // as "=3D".
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
            piece = QByteArray(1, char(c));
        else
            piece = "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        // A piece moves to the next line whole, so an escape is never cut. Stopping at 75 leaves
        // room for the "=" of the soft break within the 76 characters quoted-printable allows.
        if (width + piece.size() > 75) {
            out += "=\r\n";
            width = 0;
        }
        out += piece;
        width += int(piece.size());
    }
    return out;
}

struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

// Read callback for libcurl, which fetches the message in blocks; pos carries the place between
// calls. At the end n is 0, which tells libcurl that the message is complete.
size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t room = size * count;
    const size_t left = size_t(u->data.size() - u->pos);
    const size_t n = std::min(room, left);
    memcpy(buffer, u->data.constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

// Errors of the exchange itself, as opposed to failures inside this program.
bool isExchangeError(CURLcode rc)
{
    switch (rc) {
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
        return false;
    default:
        return true;
    }
}

// Failures before the server could take a command: name, connection, greeting and TLS set-up; a
// server that never greets runs into the bound before the exchange gets that far.
bool isConnectError(CURLcode rc, CURL *curl)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return true;
    default:
        break;
    }
    // The remaining codes can occur at several stages, so the handle's timers decide. A connect
    // time of 0 means that no connection was made.
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime == 0)
        return true;
    // This time stays 0 until the set-up before the transfer is done. Even then only a timeout,
    // silence or a broken reply counts as a connect error; a refused login is reported as a send
    // error.
    curl_off_t readyTime = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &readyTime);
    return readyTime == 0 && (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR
                              || rc == CURLE_WEIRD_SERVER_REPLY);
}

// The host becomes part of a URL, so characters with a meaning there, such as "/", "@" or "?", are
// refused. The colon is let through for IPv6 addresses. Expects trimmed text, as a blank fails
// too.
bool validHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char(':')))
            return false;
    return true;
}

} // namespace

TEmailOutgoing::TEmailOutgoing()
{
    ensureCurl();
}

TEmailOutgoing::~TEmailOutgoing() = default;

QStringList TEmailOutgoing::ParseRecipients(const QString &List)
{
    // Splits only outside quotes and angle brackets: "Desk, Lab" <a>; b gives two entries, "Desk,
    // Lab" <a> and b. An unclosed quote makes the rest of the list one entry.
    QStringList items;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (const QChar c : List) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            ++angle;
        else if (!quoted && c == QLatin1Char('>') && angle > 0)
            --angle;
        if (!quoted && angle == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            items.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    // The last entry has no separator after it. Empty entries, as in "a;;b", are dropped in the
    // loop below.
    items.append(current);
    QStringList result;
    for (const QString &item : items) {
        const QString address = oneLine(item);
        if (!MailboxOf(address).isEmpty())
            result.append(address);
    }
    return result;
}

QString TEmailOutgoing::MailboxOf(const QString &Address)
{
    // Searching from the end keeps brackets in a display name from winning: Desk <1> <a> gives a.
    // Text without a closed pair is returned whole, and <> gives an empty string, which makes
    // ParseRecipients discard the entry.
    const QString a = oneLine(Address);
    const qsizetype open = a.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = a.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return a.mid(open + 1, close - open - 1).trimmed();
    return a;
}

QByteArray TEmailOutgoing::ComposeMessage(const QString &Subject, const QStringList &Body, const QString &From,
                                          const QString &Sender, const QStringList &To)
{
    QByteArray m;
    m += "Date: " + Clock::now().toString(Qt::RFC2822Date).toLatin1() + kCrLf;
    m += "From: " + headerText(oneLine(From)) + kCrLf;
    // Only the mailboxes are compared, so a different display name alone adds no Sender header.
    if (!oneLine(Sender).isEmpty() && MailboxOf(Sender).compare(MailboxOf(From), Qt::CaseInsensitive) != 0)
        m += "Sender: " + headerText(oneLine(Sender)) + kCrLf;
    QStringList to;
    for (const QString &t : To)
        to.append(oneLine(t));
    m += "To: " + headerText(to.join(QStringLiteral(", "))) + kCrLf;
    m += "Subject: " + headerText(oneLine(Subject)) + kCrLf;
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";

    // Every line break inside a body line becomes a line of its own.
    QList<QByteArray> lines;
    for (const QString &line : Body) {
        QString l = line;
        // CR LF has to go first; replacing single CRs before it would turn each pair into two
        // breaks. "a\r\nb\rc" yields the lines a, b and c.
        l.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        l.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &part : l.split(QLatin1Char('\n')))
            lines.append(part.toUtf8());
    }
    // The encoding is declared once for the message, so a single line that is not ASCII or exceeds
    // 998 bytes, the mail limit without CR LF, switches the whole body to quoted-printable.
    bool plain = true;
    for (const QByteArray &l : lines)
        plain = plain && isAscii(l) && l.size() <= 998;
    m += plain ? "Content-Transfer-Encoding: 7bit\r\n" : "Content-Transfer-Encoding: quoted-printable\r\n";
    m += kCrLf;
    for (const QByteArray &l : lines)
        m += (plain ? l : quotedPrintableLine(l)) + kCrLf;
    return m;
}

void TEmailOutgoing::SendEmail(const QString &Subject, const QStringList &Body, const QString &aHost,
                               const QString &User, const QString &aPassword, const QString &aRecipients,
                               const QString &From, const QString &Sender)
{
    Host = aHost;
    UserName = User;
    Password = aPassword;
    Recipients = aRecipients;
    FromAddress = From;
    SenderAddress = Sender;
    ErrorText.clear();

    // Host and recipients are checked before any libcurl object exists, so these early returns
    // have nothing to release.
    const QString host = Host.trimmed();
    if (!validHost(host)) {
        ErrorText += QStringLiteral("Error trying to connect to ") + Host + QString::fromLatin1(kCrLf)
                     + QStringLiteral("Invalid host name");
        return;
    }

    const QStringList to = ParseRecipients(Recipients);
    if (to.isEmpty()) {
        ErrorText += QStringLiteral("Error during send ") + QString::fromLatin1(kCrLf)
                     + QStringLiteral("No recipient address");
        return;
    }

    CURL *curl = curl_easy_init();
    if (!curl) {
        ErrorText += QStringLiteral("Unknown error during connect ") + QString::fromLatin1(kCrLf)
                     + QStringLiteral("The SMTP client could not be created");
        return;
    }

    // The envelope takes bare mailboxes; display names stay in the To header. libcurl keeps a
    // pointer to this list without copying it, so it must outlive the transfer.
    curl_slist *rcpt = nullptr;
    for (const QString &t : to)
        rcpt = curl_slist_append(rcpt, ("<" + MailboxOf(t).toUtf8() + ">").constData());
    // Sender, when given, replaces From as the envelope address, which is where servers return
    // undeliverable mail.
    const QString envelopeFrom = MailboxOf(oneLine(Sender).isEmpty() ? From : Sender);

    Upload upload;
    upload.data = ComposeMessage(Subject, Body, From, Sender, to);
    // A colon is taken as the sign of an IPv6 address, which needs square brackets to keep its
    // colons apart from the one before the port.
    const QByteArray url = "smtp://" + (host.contains(QLatin1Char(':')) ? "[" + host.toUtf8() + "]" : host.toUtf8())
                           + ":" + QByteArray::number(Port);
    const QByteArray mailFrom = "<" + envelopeFrom.toUtf8() + ">";
    QByteArray user = User.toUtf8();
    QByteArray password = aPassword.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // The caller waits for the send: a silent or stalled server ends it within the bound.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeoutMs));
    // This limit includes the connection phase, so the two do not add up: 15000 means about 15
    // seconds in all, not 30.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(TimeoutMs));
    // STARTTLS whenever the server offers it, so that the mail and the login travel encrypted where
    // the server can. Opportunistic: the servers are named by dotted addresses and often carry
    // certificates of their own making, so neither the name nor the chain can be required (a
    // refused certificate would fail mail that plain delivery used to carry).
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        // libcurl prefers CRAM-MD5 to LOGIN to PLAIN among those the server offers, so the
        // password travels in the clear only when the server offers nothing else.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN;AUTH=CRAM-MD5");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    // Upload mode makes libcurl send a mail with the data from readMessage; without it the handle
    // would issue a plain SMTP command.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        // Reads the handle's timers, so it has to run before curl_easy_cleanup.
        const bool connecting = isConnectError(rc, curl);
        if (!isExchangeError(rc))
            ErrorText += (connecting ? QStringLiteral("Unknown error during connect ") : QStringLiteral("Unknown error during send "))
                         + QString::fromLatin1(kCrLf) + detail;
        else if (connecting)
            ErrorText += QStringLiteral("Error trying to connect to ") + Host + QString::fromLatin1(kCrLf) + detail;
        else
            ErrorText += QStringLiteral("Error during send ") + QString::fromLatin1(kCrLf) + detail;
    }

    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    memset(password.data(), 0, size_t(password.size()));
}
