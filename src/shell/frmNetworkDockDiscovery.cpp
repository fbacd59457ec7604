// Autodetect of the network dock list: the "ENQ" broadcast for WIZNET docks, the Digi discovery
// request for DIGI docks and the identity request "IDD" that names a DIGI dock.
#include "frmNetworkDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "Main.h"
#include "SystemDebug.h"
#include "VXDockCommon.h"
#include "frmUpdatingForm.h"

#include <QHostAddress>
#include <QLabel>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

// Twelve passes of 1000 ms keep the search open to "ENQ" replies for about twelve seconds.
constexpr int kEnqPasses = 12;
constexpr int kEnqPassMs = 1000;
// Digi modules answer the discovery request at once; this window leaves them time on a busy network.
constexpr int kDigiWindowMs = 2000;
// The window is divided by this count, so a pass waits 2000 / 100 = 20 ms. The division is in
// whole numbers: more passes than milliseconds would make the wait 0.
constexpr int kDigiPasses = 100;
constexpr int kIdentityPauseMs = 200;
constexpr int kCommandTickMs = 1000;
// The timer handler gives up when the tick count exceeds this, so the fourth tick ends a request,
// after about four seconds.
constexpr int kCommandTicks = 3;
// Bounds of the nested waits; the tick timer ends a request long before.
constexpr int kConnectLimitMs = 10000;
constexpr int kReplyLimitMs = 10000;
constexpr qint64 kDatagramBuffer = 1024;
// A dock answers "ENQ" once (a repeat is merged once); more from one sender, or more senders than
// any site has docks, are dropped so that a flood cannot grow the reply list.
constexpr int kEnqRepliesPerSender = 4;
constexpr int kEnqRepliesMax = 1024;
// Each Digi address found is asked its identity, up to four seconds each: an address is asked once,
// and a search asks at most this many.
constexpr int kDigiAddressesMax = 256;

const QString kDefaultBroadcast = QStringLiteral("255.255.255.255");
const QString kDefaultDigiGroup = QStringLiteral("224.0.5.128");

QByteArray DigiDiscoveryRequest()
{
    // The request contains zero bytes, so its length must come from sizeof (14 here, as a brace
    // list has no closing zero). Built from the pointer alone, the QByteArray would stop after
    // "DIGI".
    static const char request[] = {'D', 'I', 'G', 'I', 0x00, 0x01, 0x00, 0x06,
                                   char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF)};
    return QByteArray(request, sizeof request);
}

QString DottedAddress(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// A frame is three head bytes, the payload and a closing "Send"; the constant 7 is 3 + 4. Bytes 1
// and 2 hold the payload length, low byte first: 03 08 00 means 8 + 7 = 15 bytes in total. With
// fewer than three bytes the length is not known yet, and -1 says so.
int FrameLength(const QByteArray &buffer)
{
    return buffer.size() < 3 ? -1 : (quint8(buffer[1]) | (quint8(buffer[2]) << 8)) + 7;
}

} // namespace

// A stored value that is blank or holds just spaces counts as not set and gives the default.
QString TNetworkDockForm::SettingOr(const QString &Name, const QString &Default) const
{
    const QString value = TfrmMain::RegistryValue(RegistryKeys::Program(), Name).trimmed();
    return value.isEmpty() ? Default : value;
}

QString TNetworkDockForm::DiscoveryEntryIp(const QString &Entry)
{
    const int hash = int(Entry.indexOf(QLatin1Char('#')));
    return (hash < 0 ? Entry : Entry.left(hash)).trimmed();
}

QString TNetworkDockForm::DiscoveryEntrySerial(const QString &Entry)
{
    const int hash = int(Entry.indexOf(QLatin1Char('#')));
    return hash < 0 ? QString() : Entry.mid(hash + 1).trimmed();
}

// Must run before the first search, since the search methods use these pointers without a check.
// The form is the parent of the sockets and the timer, so Qt deletes them with it.
void TNetworkDockForm::CreateRunTimeSockets()
{
    WhiznetBroadcastListeningSocket1 = new QUdpSocket(this);
    WhiznetBroadcastListeningSocket1->setObjectName(QStringLiteral("WhiznetBroadcastListeningSocket1"));
    connect(WhiznetBroadcastListeningSocket1, &QUdpSocket::readyRead, this,
            [this] { WhiznetBroadcastListeningSocket1DataAvailable(); });
    WhiznetBroadcastSocket1 = new QUdpSocket(this);
    DigiDiscoverySocket1 = new QUdpSocket(this);
    tmrCommandTimedOut = new QTimer(this);
    tmrCommandTimedOut->setObjectName(QStringLiteral("tmrCommandTimedOut"));
    connect(tmrCommandTimedOut, &QTimer::timeout, this, [this] { tmrCommandTimedOutTimer(); });
}

bool TNetworkDockForm::StartEnqListener()
{
    // Binding a socket that is already bound fails, so a bound listener counts as started.
    // btnAutodetectClick closes it after the wait, and the next search binds it anew.
    if (WhiznetBroadcastListeningSocket1->state() == QAbstractSocket::BoundState)
        return true;
    // Shared: the flash tool listens for the same replies on this port.
    return WhiznetBroadcastListeningSocket1->bind(QHostAddress::AnyIPv4, EnqReplyPort,
                                                  QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

void TNetworkDockForm::SetButtonsEnabled(bool Enabled)
{
    for (QPushButton *button :
         {btnCancel, btnAutodetect, btnEdit, btnAdd, btnDelete, btnAllLive, btnAllListening, btnSave})
        button->setEnabled(Enabled);
    // The waits of a search let events through, so the form itself is disabled too; otherwise the
    // user could change the grid or start a second search in the middle of the first.
    setEnabled(Enabled);
}

// Lines up the bottom right corners of the two windows: a form at x = 100 that is 800 wide puts a
// 300 wide progress window at x = 600.
void TNetworkDockForm::PlaceUpdatingForm()
{
    const QRect frame = frameGeometry();
    UpdatingForm->move(frame.x() + frame.width() - UpdatingForm->width(),
                       frame.y() + frame.height() - UpdatingForm->height());
}

// Runs the search in a fixed order. WIZNET replies are collected first and merged into the grid
// after the wait; then the Digi addresses are gathered, those already in the grid are dropped, and
// the rest are asked who they are. Merging WIZNET first matters, because the Digi step then skips
// addresses that were just added.
void TNetworkDockForm::btnAutodetectClick()
{
    SetButtonsEnabled(false);
    UpdatingForm->ProgressCount = 0;
    UpdatingForm->ProgressBar1->setRange(0, 10);
    UpdatingForm->ProgressBar1->setValue(0);
    UpdatingForm->lblUpper->setText(QStringLiteral("Checking System For New Docks"));
    UpdatingForm->lblLeftSide->setText(QStringLiteral("Please Wait"));
    UpdatingForm->lblRightSide->setText(QStringLiteral("0"));
    PlaceUpdatingForm();
    UpdatingForm->show();

    // Replies are taken only while this search waits for them.
    StartEnqListener();
    EnqReplyList.clear();
    // The counts must go together with the list: left over from the last search, they would use up
    // a sender's allowance and its new replies would be dropped.
    m_enqRepliesBySender.clear();
    // Raised before the query goes out, so that a dock answering at once is not ignored.
    m_collectingEnqReplies = true;
    QueryWhiznetVantrelix();
    for (int i = 1; i <= kEnqPasses; ++i) {
        UpdatingForm->ProgressCount = i;
        UpdatingForm->ProgressBar1->setValue(i / 2);
        UpdatingForm->lblRightSide->setText(QString::number(i));
        AdvStringGrid1->viewport()->update();
        UpdatingForm->update();
        Clock::pump(kEnqPassMs);
    }
    m_collectingEnqReplies = false;
    WhiznetBroadcastListeningSocket1->close();
    ProcessWiznetUpdates(EnqReplyList);
    Clock::pump(0);

    QStringList addresses;
    QueryDigi(addresses);
    ProcessDigiUpdates(addresses);
    UpdateDigiSerialNumbers(addresses);

    UpdatingForm->hide();
    SetButtonsEnabled(true);
    SetBestFormHieght();
    raise();
    activateWindow();
}

// Sends one "ENQ" datagram and closes the sending socket at once; answers come to the listening
// socket on EnqReplyPort. A failure at any step, including a datagram of which not all three bytes
// were sent, is reported to the user, but the caller still goes on with its wait and the Digi
// search.
void TNetworkDockForm::QueryWhiznetVantrelix()
{
    EnqReplyList.clear();
    QString error;
    QHostAddress target;
    // setAddress takes a literal address, not a host name. IPv6 is refused because the socket is
    // bound to an IPv4 address.
    if (!target.setAddress(SettingOr(BroadcastAddressValue(), kDefaultBroadcast)) ||
        target.protocol() != QAbstractSocket::IPv4Protocol)
        error = QStringLiteral("The broadcast address is not an IPv4 address");
    else if (!WhiznetBroadcastSocket1->bind(QHostAddress::AnyIPv4, 0))
        error = WhiznetBroadcastSocket1->errorString();
    else if (WhiznetBroadcastSocket1->writeDatagram(QByteArray("ENQ"), target, EnqPort) != 3)
        error = WhiznetBroadcastSocket1->errorString();
    // The error text has been copied by now, so closing cannot lose it. Closing on success as well
    // as on failure lets the next search bind again.
    WhiznetBroadcastSocket1->close();
    if (!error.isEmpty())
        Dialogs::error(QStringLiteral("1 Exception class name = ESocketException\r\n1 Exception message = ") + error +
                       QStringLiteral("\r\n1 Could not start dock auto detection, check your network!"));
}

void TNetworkDockForm::WhiznetBroadcastListeningSocket1DataAvailable()
{
    // The queue is emptied even when the replies are to be dropped: Qt does not signal readyRead
    // again while a datagram is left unread.
    while (WhiznetBroadcastListeningSocket1->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = WhiznetBroadcastListeningSocket1->receiveDatagram(kDatagramBuffer - 1);
        if (!datagram.isValid() || !m_collectingEnqReplies || EnqReplyList.size() >= kEnqRepliesMax)
            continue;
        const QString sender = DottedAddress(datagram.senderAddress());
        // The reference points into the container, so a new sender starts at 0 and the increment
        // below is stored. The fifth reply from one address is dropped.
        int &fromSender = m_enqRepliesBySender[sender];
        if (fromSender >= kEnqRepliesPerSender)
            continue;
        ++fromSender;
        const QString text = QString::fromLatin1(datagram.data());
        const int hash = int(text.indexOf(QLatin1Char('#')));
        // The serial is what follows the first '#', or the whole reply if there is none. The
        // address comes from the datagram's sender, not from the text.
        const QString serial = (hash < 0 ? text : text.mid(hash + 1)).trimmed();
        EnqReplyList.append(sender + QLatin1Char('#') + serial);
    }
}

// Row 0 means "not found". Neither known adds a row; a known serial at an unknown address is a
// dock that moved; a known address with an unknown serial gets the new serial. When both are found
// nothing changes, even if they are in different rows, which is also how a repeated reply is
// absorbed.
void TNetworkDockForm::ProcessWiznetUpdates(const QStringList &Entries)
{
    for (const QString &entry : Entries) {
        const QString ip = DiscoveryEntryIp(entry);
        const QString serial = DiscoveryEntrySerial(entry);
        const int rowIP = GetRowofDockIpAlreadyintheGrid(ip);
        const int rowSerial = GetRowofDockSerialNumberAlreadyintheGrid(serial);
        if (rowIP == 0 && rowSerial == 0)
            AddNewRowToGrid(QStringLiteral("Wiznet"), ip, serial);
        else if (rowIP == 0)
            ModifyRowInGridSolv(rowSerial, ip, serial);
        else if (rowSerial == 0)
            ModifyRowInGridSolv(rowIP, ip, serial);
    }
}

// Sends the discovery request and adds each new sender to Addresses. The socket that sends also
// receives, so it stays open for the whole window. If it cannot be bound, the list is left as it
// came.
void TNetworkDockForm::QueryDigi(QStringList &Addresses)
{
    if (!DigiDiscoverySocket1->bind(QHostAddress::AnyIPv4, 0)) {
        DigiDiscoverySocket1->close();
        return;
    }
    UpdatingForm->ProgressCount = 0;
    UpdatingForm->ProgressBar1->setRange(0, kDigiPasses);
    UpdatingForm->lblRightSide->setText(QStringLiteral("5"));
    QHostAddress group;
    if (group.setAddress(SettingOr(DigiDiscoveryAddressValue(), kDefaultDigiGroup)))
        DigiDiscoverySocket1->writeDatagram(DigiDiscoveryRequest(), group, DigiDiscoveryPort);
    for (int i = 1; i <= kDigiPasses; ++i) {
        Clock::pump(kDigiWindowMs / kDigiPasses);
        while (DigiDiscoverySocket1->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = DigiDiscoverySocket1->receiveDatagram(kDatagramBuffer - 1);
            // Datagrams past the limit are still read, so that the inner loop comes to an end.
            if (!datagram.isValid() || Addresses.size() >= kDigiAddressesMax)
                continue;
            const QString sender = DottedAddress(datagram.senderAddress());
            if (!Addresses.contains(sender))
                Addresses.append(sender);
        }
        UpdatingForm->ProgressCount = i;
        UpdatingForm->ProgressBar1->setValue(i);
        UpdatingForm->update();
    }
    DigiDiscoverySocket1->close();
}

void TNetworkDockForm::ProcessDigiUpdates(QStringList &Addresses)
{
    // Runs from the end because removeAt shifts the later entries down; a forward loop would skip
    // the one after each removal.
    for (int k = int(Addresses.size()) - 1; k >= 0; --k) {
        if (GetRowofDockIpAlreadyintheGrid(Addresses[k]) != 0)
            Addresses.removeAt(k);
    }
}

// Last_Dock_Serial and Last_Dock_Model carry the answer back from ValidateDigiAndGetSerial, and
// serial 0 means no usable identity. A dock whose serial is already listed gets its new address
// instead of a second row.
void TNetworkDockForm::UpdateDigiSerialNumbers(const QStringList &Addresses)
{
    SetButtonsEnabled(false);
    UpdatingForm->ProgressBar1->setRange(0, int(Addresses.size()));
    UpdatingForm->ProgressBar1->setValue(0);
    PlaceUpdatingForm();
    UpdatingForm->lblUpper->setText(QStringLiteral("Checking Zero Serial Number Docks"));
    UpdatingForm->lblLeftSide->setText(QStringLiteral("Please Wait"));
    UpdatingForm->lblRightSide->setText(QStringLiteral("0"));
    UpdatingForm->show();
    Clock::pump(0);
    for (int i = 0; i < Addresses.size(); ++i) {
        const QString &address = Addresses[i];
        UpdatingForm->ProgressCount = i;
        UpdatingForm->ProgressBar1->setValue(i);
        UpdatingForm->lblRightSide->setText(QString::number(i));
        UpdatingForm->lblLeftSide->setText(address);
        AdvStringGrid1->viewport()->update();
        UpdatingForm->update();
        // Reset for every address: when a connection fails no command is sent, and the previous
        // dock's identity would otherwise be credited to this address.
        Last_Dock_Serial = 0;
        Last_Dock_Model = QStringLiteral("Unknown");
        ValidateDigiAndGetSerial(address);
        Clock::pump(kIdentityPauseMs);
        if (Last_Dock_Serial == 0)
            continue;
        if (Last_Dock_Model.toUpper() != QLatin1String("SOLV")) {
            // Only single-gas docks are listed: a row of another model would never be shown again.
            SystemDebug::write(QStringLiteral("Autodetect: %1 answered as a %2 dock, serial %3; not listed")
                                   .arg(address, Last_Dock_Model)
                                   .arg(Last_Dock_Serial));
            continue;
        }
        // Gives exactly five digits: 42 becomes "00042" and 1234567 becomes "34567". The lookup
        // and a new row both use this form.
        const QString serial = (QStringLiteral("000000000") + QString::number(Last_Dock_Serial)).right(5);
        const int row = GetRowofDockSerialNumberAlreadyintheGrid(serial);
        if (row == 0)
            AddNewRowToGrid(QStringLiteral("Digi"), address, serial);
        else
            SetCell(2, row, address); // the dock got a new address
    }
    UpdatingForm->hide();
    SetButtonsEnabled(true);
}

// Opens a connection of its own for one dock, sends "IDD" once connected and then drops the
// socket. An address that cannot be parsed leaves both flags false, so no command is sent.
void TNetworkDockForm::ValidateDigiAndGetSerial(const QString &DockIp)
{
    WSocket1a = new QTcpSocket(this);
    connect(WSocket1a, &QTcpSocket::connected, this, [this] { WSocket1aSessionConnected(); });
    connect(WSocket1a, &QTcpSocket::disconnected, this, [this] { WSocket1aSessionClosed(); });
    // A refused connection raises an error but no disconnected signal; without this line the wait
    // would run to its full limit.
    connect(WSocket1a, &QTcpSocket::errorOccurred, this, [this] { WSocket1aSessionClosed(); });
    connect(WSocket1a, &QTcpSocket::readyRead, this, [this] { WSocket1aDataAvailable(); });
    // Data that arrives before the mode becomes "DIGI" is read and thrown away by
    // WSocket1aDataAvailable.
    ProbeCommMode = QStringLiteral("UNKNOWN");
    m_connected = false;
    m_closed = false;
    QHostAddress address;
    if (address.setAddress(DockIp)) {
        WSocket1a->connectToHost(address, DigiCommandPort);
        Clock::pumpUntil([this] { return m_connected || m_closed; }, kConnectLimitMs);
    }
    // A dock may accept and hang up within the same wait, so both flags are tested.
    if (m_connected && !m_closed) {
        ProbeCommMode = QStringLiteral("DIGI");
        ExecuteCommand(QStringLiteral("IDD"));
    }
    QTcpSocket *socket = WSocket1a;
    // The pointer is cleared and the signals are cut before abort, so that tearing down the socket
    // cannot call back into the form.
    WSocket1a = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Sends the byte 0x03 followed by the command text, then waits while the socket and timer handlers
// set the flags.
void TNetworkDockForm::ExecuteCommand(const QString &Command)
{
    DigiReplyBuffer.clear();
    Clock::pumpUntil([this] { return !WSocket1a || WSocket1a->bytesToWrite() == 0; }, kReplyLimitMs);
    // The flags are cleared and the timer started before the write, so nothing left from an
    // earlier request can end this wait.
    m_replyReceived = false;
    m_identityDone = false;
    m_commandTimedOut = false;
    m_commandTicks = 0;
    tmrCommandTimedOut->start(Clock::limitMs(kCommandTickMs));
    WSocket1a->write(QByteArray(1, char(0x03)) + Command.toLatin1());
    WSocket1a->flush();
    // A reply may come in pieces: the wait ends with a whole frame, the time-out or a closed connection.
    Clock::pumpUntil([this] { return m_identityDone || m_commandTimedOut || m_closed; }, kReplyLimitMs);
    if (!m_identityDone) {
        Last_Dock_Serial = 0;
        Last_Dock_Model = QStringLiteral("Unknown");
    }
    tmrCommandTimedOut->stop();
}

void TNetworkDockForm::tmrCommandTimedOutTimer()
{
    ++m_commandTicks;
    if (m_commandTicks > kCommandTicks) {
        m_commandTimedOut = true;
        tmrCommandTimedOut->stop();
    }
}

void TNetworkDockForm::WSocket1aSessionConnected() { m_connected = true; }

void TNetworkDockForm::WSocket1aSessionClosed() { m_closed = true; }

void TNetworkDockForm::WSocket1aDataAvailable()
{
    if (!WSocket1a)
        return;
    QByteArray piece = WSocket1a->readAll();
    m_replyReceived = true;
    if (ProbeCommMode == QLatin1String("UNKNOWN"))
        return;
    // Padding is removed just at the start of a reply; later pieces continue a frame and must be
    // added unchanged.
    if (DigiReplyBuffer.isEmpty() && piece.size() > 6)
        RemoveFrontPadding(piece);
    DigiReplyBuffer += piece;
    if (!DigiReplyBuffer.isEmpty())
        OnDigiControlData();
}

// Sorts what has been received so far. A buffer that starts like a frame is kept until it ends in
// "Send", then handled as one frame or cut into several by their lengths. Anything else is dropped
// unless it is an "ACK" reply without its head.
void TNetworkDockForm::OnDigiControlData()
{
    if (IsDigiFrame(DigiReplyBuffer)) {
        if (!EndsWithSend(DigiReplyBuffer))
            return;
        if (IsCompleteDigiFrame(DigiReplyBuffer)) {
            const QByteArray frame = DigiReplyBuffer;
            DigiReplyBuffer.clear();
            DecideHowToProcess(frame);
            return;
        }
        // Several frames, or one whose payload happens to end in "Send" before the rest came.
        QByteArray rest = DigiReplyBuffer;
        bool first = true;
        // With 20 bytes and a first frame of 15, that frame is handled and 5 bytes remain; if they
        // start another frame they go back into the buffer, otherwise they are dropped.
        while (!rest.isEmpty()) {
            if (!first)
                RemoveFrontPadding(rest);
            first = false;
            const int length = FrameLength(rest);
            if (!IsDigiFrame(rest)) {
                rest.clear();
                break;
            }
            if (length < 0 || length > rest.size())
                break; // the frame is not whole yet: keep it for the next piece
            const QByteArray frame = rest.left(length);
            rest.remove(0, length);
            DecideHowToProcess(frame);
        }
        DigiReplyBuffer = rest;
        return;
    }
    // The head was lost: only an "ACK" ... "Send" reply can still be read.
    if (EndsWithSend(DigiReplyBuffer) && DigiReplyBuffer.startsWith("ACK")) {
        // The explicit length 3 keeps the two zero bytes, which would otherwise end the string.
        const QByteArray whole = QByteArray("\x04\x00\x00", 3) + DigiReplyBuffer;
        DigiReplyBuffer.clear();
        // The position counts from 1, so 4 means the sole "ACK" is the one right behind the three
        // added bytes. A later one, say at 20, splits the data at 16, which leaves the second part
        // its own three head bytes.
        const int p = LastPos(QByteArray("ACK"), whole);
        if (p == 4) {
            DecideHowToProcess(whole);
        } else {
            DecideHowToProcess(whole.left(p - 4));
            DecideHowToProcess(whole.mid(p - 4));
        }
        return;
    }
    DigiReplyBuffer.clear();
}

void TNetworkDockForm::DecideHowToProcess(const QByteArray &Frame)
{
    if (Frame.isEmpty())
        return;
    if (Frame[0] != 3)
        return; // user data and anything else carry no identity
    // Skips the head and cuts the closing "Send", so that InterpretIDD sees the bare answer.
    QByteArray payload = Frame.mid(3);
    if (EndsWithSend(payload))
        payload.chop(4);
    InterpretIDD(payload);
}

void TNetworkDockForm::InterpretIDD(const QByteArray &Payload)
{
    if (Payload.isEmpty())
        return;
    // Any payload that is not empty ends the wait, even a refusal: the serial then stays 0 and the
    // caller moves on without waiting for the time-out.
    m_identityDone = true;
    Last_Dock_Serial = 0;
    Last_Dock_Model = QStringLiteral("Unknown");
    if (!Payload.startsWith("ACK") || Payload.size() < 8)
        return;
    const quint8 model = quint8(Payload[3]);
    if (model != 1 && model != 3)
        return;
    // The serial is sent high byte first, unlike the frame length: 00 00 30 39 is 12345. Widening
    // to quint32 before the shift keeps a first byte of 0x80 or more from overflowing a signed
    // int.
    const quint32 serial = (quint32(quint8(Payload[4])) << 24) | (quint32(quint8(Payload[5])) << 16) |
                           (quint32(quint8(Payload[6])) << 8) | quint32(quint8(Payload[7]));
    Last_Dock_Model = model == 1 ? QStringLiteral("Solv") : QStringLiteral("Pendrel");
    // The serial is a signed 32-bit number: one that does not fit leaves none.
    Last_Dock_Serial = serial > 0x7FFFFFFFu ? 0 : qint32(serial);
}

void TNetworkDockForm::AddNewRowToGrid(const QString &DockType, const QString &DockIp, const QString &DockSerial)
{
    // The row number is also shown as the dock's number. A found dock starts inactive and in
    // "Live" mode, and NextRowToAdd moves on once the row is filled.
    const int row = MakeRoomForNextRow();
    TNetworkDockRow r;
    r.Num = QString::number(row);
    r.Active = false;
    r.DockIp = DockIp;
    r.DockType = DockType;
    r.DockMode = QStringLiteral("Live");
    r.DockModel = QStringLiteral("Solv");
    r.DockSerial = DockSerial;
    r.DockAlias = QStringLiteral(" ");
    SetGridRow(row, r);
    ++NextRowToAdd;
    PaintCells();
}

// Changes address, type, model and serial, and leaves the row's other cells as they were. ARow
// must be a real row; the caller has ruled out 0.
void TNetworkDockForm::ModifyRowInGridSolv(int ARow, const QString &DockIp, const QString &DockSerial)
{
    SetCell(2, ARow, DockIp);
    SetCell(3, ARow, QStringLiteral("Wiznet"));
    SetCell(5, ARow, QStringLiteral("Solv"));
    SetCell(6, ARow, DockSerial);
    PaintCells();
}
