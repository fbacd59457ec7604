/*
 * Tests the trace channel from both ends: the sending side through the PipeDebug functions and
 * TPipeClient, the viewer's side as SimTraceViewer or a bare Unix socket. The TraceChannel fixture
 * points XDG_RUNTIME_DIR at a temporary folder, where the socket file PipeDebugPipe is looked for,
 * so its tests start without a viewer. A message is a 12-byte header of three little-endian 32-bit
 * numbers, namely total size, kind and text length, followed by the text. Several tests measure
 * time, because a trace must not hold up its caller for long.
 */
#include "Clock.h"
#include "NamedPipeDbg.h"
#include "TestSupport.h"
#include "TraceViewerFake.h"
#include "UnixSocketAddress.h"
#include "uPipes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Returns a listening socket that the caller has to close, or -1. Closing it leaves the socket
// file in place, which the stale-socket test depends on.
int listenAt(const QString &path, int backlog)
{
    sockaddr_un addr;
    if (!MakeUnixSocketAddress(path, addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) < 0 || ::listen(fd, backlog) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one header number: offset 0 is the total size, 4 the kind, 8 the text length. The message
// must hold at least at + 4 bytes.
int32_t field(const QByteArray &m, int at) { return qFromLittleEndian<int32_t>(m.constData() + at); }

class TraceChannel : public ::testing::Test {
protected:
    TraceChannel() : m_env("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit()) {}
    // Has to stay above m_env, which takes the folder's path; members are built in this order,
    // whatever the constructor's list says.
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

} // namespace

// The minus sign is not counted as a digit, so -1234 becomes -1,234. Below 1,000 nsec two tabs
// follow the unit, from there on one.
TEST(TraceText, GroupsDigitsAndSetsTheTabsOfTheTimedPrefix)
{
    const struct {
        const char *digits;
        const char *grouped;
    } groups[] = {{"0", "0"}, {"999", "999"}, {"1000", "1,000"}, {"123456", "123,456"}, {"1234567", "1,234,567"}, {"-1234", "-1,234"}};
    for (const auto &g : groups)
        EXPECT_EQ(GroupThousands(g.digits), QString(g.grouped)) << g.digits;
    EXPECT_EQ(TimedTraceText(999, "x"), "999 nsec\t\tx");
    EXPECT_EQ(TimedTraceText(1000, "x"), "1,000 nsec\tx");
    EXPECT_EQ(TimedTraceText(0, "x"), "0 nsec\t\tx");
}

TEST_F(TraceChannel, TheViewerReceivesSizeKindLengthAndTextAndItsReplyComesBack)
{
    TPipeMessage answer = TPipeMessage::FromText("seen");
    SimTraceViewer viewer(m_dir.path(), answer.Bytes());
    TPipeClient client("", "PipeDebugPipe");
    EXPECT_EQ(client.PipePath(), "\\\\.\\pipe\\PipeDebugPipe");
    EXPECT_EQ(client.SendText("COMMAND=CLEAR"), "seen");

    PipeDebugString("VANTRELIXDOCK-1-ExecuteCommand");
    PipeDebugTimed("timed one");
    const QString longText(9000, QLatin1Char('z'));
    PipeDebugString(longText);

    const QList<QByteArray> got = viewer.messages();
    ASSERT_EQ(got.size(), 4);
    const QByteArray &first = got[0];
    ASSERT_EQ(first.size(), 12 + 13);
    // The size counts the header as well: 12 + 13 = 25. The length at offset 8 counts only the 13
    // bytes of text.
    EXPECT_EQ(field(first, 0), 25);
    EXPECT_EQ(field(first, 4), 1);
    EXPECT_EQ(field(first, 8), 13);
    EXPECT_EQ(first.mid(12), "COMMAND=CLEAR");
    EXPECT_EQ(got[1].mid(12), "VANTRELIXDOCK-1-ExecuteCommand");

    const QString timed = QString::fromUtf8(got[2].mid(12));
    // The measured time differs from run to run, so the pattern fixes only the digit groups and
    // the tabs.
    EXPECT_TRUE(QRegularExpression("^(\\d{1,3}(,\\d{3})* nsec\\t\\ttimed one|\\d{1,3}(,\\d{3})+ nsec\\ttimed one)$").match(timed).hasMatch())
        << timed.toStdString();

    // A text longer than the message holds is cut to 8,095 bytes.
    EXPECT_EQ(field(got[3], 8), 8095);
    EXPECT_EQ(field(got[3], 0), 8095 + 12);
    EXPECT_EQ(got[3].size(), 8095 + 12);
}

TEST_F(TraceChannel, WithoutAListeningViewerATraceReturnsAtOnceAndSilently)
{
    // No socket at all, and a socket file that nobody listens on any more.
    const int stale = listenAt(m_dir.path() + "/Other", 1);
    ::close(stale);
    for (const bool staleFile : {false, true}) {
        if (staleFile) {
            // The dead socket was made under another name so that the first round finds nothing;
            // renaming it sets up the second.
            ASSERT_TRUE(QFile::rename(m_dir.path() + "/Other", m_dir.path() + "/PipeDebugPipe"));
        }
        qint64 longest = 0;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            PipeDebugTimed("nobody listens");
            longest = std::max(longest, t.elapsed());
        }
        // Well under the 500 ms a silent viewer may hold the caller: nothing waited for a reply.
        EXPECT_LT(longest, 250) << (staleFile ? "stale socket" : "no socket");
        TPipeMessage reply;
        // Starts at -1 so that the 0 below proves the failed call sets it.
        int size = -1;
        EXPECT_FALSE(PipeDebugClient().CallPipe(TPipeMessage::FromText("x"), reply, size));
        EXPECT_EQ(size, 0);
    }
}

TEST_F(TraceChannel, AViewerThatNeverAnswersHoldsTheCallerOnlyForTheExchangeTimeOut)
{
    ScopedClockScale fast(0.02); // the 500 ms exchange bound becomes 10 ms
    SimTraceViewer viewer(m_dir.path(), QByteArray());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(PipeDebugClient().SendText("anyone?"), QString());
    EXPECT_LT(t.elapsed(), 400);
    // The sender gives up by itself, so the viewer may record the message only after SendText()
    // has returned.
    ASSERT_TRUE(waitUntil([&] { return viewer.messages().size() == 1; }));
    EXPECT_EQ(viewer.messages()[0].mid(12), "anyone?");
}

TEST(TraceMessage, AReplyIsReadOnlyAsFarAsItReallyGoes)
{
    // Builds a message whose header may contradict its text, as FromText() would not.
    auto raw = [](int32_t size, int32_t kind, int32_t count, const QByteArray &text) {
        QByteArray b(12, '\0');
        qToLittleEndian<int32_t>(size, b.data());
        qToLittleEndian<int32_t>(kind, b.data() + 4);
        qToLittleEndian<int32_t>(count, b.data() + 8);
        return b + text;
    };
    // The length in the header is held to what is there: 100000 with five bytes gives all five, 2
    // gives "he", a negative one gives nothing. Fewer than 12 bytes make no header and so no text.
    const struct {
        const char *name;
        QByteArray bytes;
        QByteArray text;
    } cases[] = {
        {"whole", raw(17, 1, 5, "hello"), "hello"},
        {"count beyond the bytes", raw(17, 1, 100000, "hello"), "hello"},
        {"negative count", raw(17, 1, -4, "hello"), ""},
        {"count below the bytes", raw(17, 1, 2, "hello"), "he"},
        {"short header", QByteArray("abc"), ""},
        {"text beyond the message", raw(9000, 1, 9000, QByteArray(9000, 'q')), QByteArray(8095, 'q')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TPipeMessage::FromBytes(c.bytes).Data, c.text) << c.name;
    // A text is cut at a character boundary, never inside one.
    const QString wide = QString(8094, QLatin1Char('a')) + QString::fromUtf8("\xc3\xa9");
    // The last letter takes two bytes, so the text has 8,094 + 2 = 8,096, one more than fits.
    // Cutting at 8,095 would split the letter, so it is dropped whole.
    EXPECT_EQ(TPipeMessage::FromText(wide).Count, 8094);
}

TEST_F(TraceChannel, ABusyViewerIsWaitedForOnlyBriefly)
{
    // A viewer that accepts nobody: its one-place backlog is taken, so the pipe stays busy.
    const int fd = listenAt(m_dir.path() + "/PipeDebugPipe", 0);
    ASSERT_GE(fd, 0);
    // Non-blocking, so that the connect below cannot hang the test itself.
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    ASSERT_TRUE(MakeUnixSocketAddress(m_dir.path() + "/PipeDebugPipe", addr));
    ::connect(filler, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    QElapsedTimer t;
    t.start();
    TPipeMessage reply;
    int size = -1;
    EXPECT_FALSE(PipeDebugClient().CallPipe(TPipeMessage::FromText("busy"), reply, size));
    // The clock is not scaled here, so this bound is real time.
    EXPECT_LT(t.elapsed(), 400);
    ::close(filler);
    ::close(fd);
}
