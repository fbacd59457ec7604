/*
 * Runs a mail server script as a child process and reads back what it logged. The constructor
 * picks a port, starts the script and blocks until it announces itself or time runs out, so a test
 * checks ready before it connects. The script writes one JSON object per line to a log in a
 * temporary folder, and entries() picks out those of one kind.
 */
#pragma once

#include "TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>

// The aiosmtpd server of tests/common/smtp_server.py in its own process, on a free port of Host.
// With an empty User it takes mail without a login.
class SmtpTestServer {
public:
    static quint16 FreePort(const QString &host)
    {
        // Listening on port 0 lets the system choose; the probe closes on return and so releases
        // the number for the server.
        QTcpServer probe;
        probe.listen(QHostAddress(host), 0);
        return probe.serverPort();
    }

    // Port 0 takes a free port.
    SmtpTestServer(const QString &host, const QString &user, const QString &password, const QString &mechanisms,
                   bool starttls = false, quint16 fixedPort = 0)
    {
        log = dir.filePath(QStringLiteral("smtp.log"));
        port = fixedPort ? fixedPort : FreePort(host);
        const QString script = QStringLiteral(VX_TESTS_SOURCE_DIR "/common/smtp_server.py");
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
        QStringList args{script, QStringLiteral("--host"), host, QStringLiteral("--port"), QString::number(port),
                         QStringLiteral("--mechanisms"), mechanisms, QStringLiteral("--log"), log};
        if (!user.isEmpty())
            args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
        if (starttls)
            args.append(QStringLiteral("--starttls"));
        EndWithTest(process);
        process.start(python, args);
        // Processing waits for a whole line, as a partial one could not be compared. Without a
        // line within 15 seconds, or with another first line, ready stays false and the script's
        // errors are printed.
        ready = waitUntil([&] { return process.state() == QProcess::Running && process.canReadLine(); }, 15000)
                && process.readLine().startsWith("READY");
        if (!ready)
            std::fprintf(stderr, "smtp server: %s\n", process.readAllStandardError().constData());
    }
    ~SmtpTestServer()
    {
        // Waiting after the kill lets the process end before its QProcess and the log folder are
        // destroyed.
        process.kill();
        process.waitForFinished(5000);
    }
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    QList<QJsonObject> entries(const QString &event) const
    {
        QList<QJsonObject> out;
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // The log is read afresh at each call, so later calls see newer entries. The empty piece
        // after the last newline parses to an empty object, which has no event.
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
