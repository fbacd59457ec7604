#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// One message on a trace pipe: kind 1 carries a text. The first 12 bytes are three little-endian
// 32-bit fields: the meaningful size (text length + 12), the kind and the text length.
struct TPipeMessage {
    static constexpr int MessageSize = 8108;
    static constexpr int TextSize = 8096; // text plus its terminating zero
    static constexpr int HeaderSize = 12;
    static constexpr int KindText = 1;

    int32_t Size = HeaderSize;
    int32_t Kind = KindText;
    int32_t Count = 0;
    QByteArray Data; // at most TextSize - 1 bytes

    static TPipeMessage FromText(const QString &Text);
    // The meaningful part as it goes on the wire.
    QByteArray Bytes() const;
    // Parses a received message; texts longer than what arrived are cut to it.
    static TPipeMessage FromBytes(const QByteArray &Bytes);
};

// A client of a local trace pipe. On this platform the pipe of the local machine is the Unix stream
// socket of the pipe's name in the user's runtime folder; another server is not reachable.
// Failures are returned, never shown.
class TPipeClient {
public:
    TPipeClient(const QString &Server, const QString &PipeName);

    // The pipe's full name, "\\<server>\pipe\<name>" ("." for this machine).
    QString PipePath() const { return m_pipePath; }
    // The socket that stands for the pipe, or empty when it is not on this machine.
    QString SocketPath() const;

    // Sends Text as one message (texts longer than 8,095 bytes are cut) and returns the reply's text.
    QString SendText(const QString &Text);
    // Waits at most 10 ms for the pipe, then one exchange bounded by 500 ms; false on any failure.
    bool CallPipe(const TPipeMessage &Message, TPipeMessage &Reply, int &ReplySize);

private:
    QString m_server;
    QString m_pipeName;
    QString m_pipePath;
};
