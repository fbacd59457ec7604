#pragma once

#include "InstrumentFraming.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class InstrumentSimulator;
class QSocketNotifier;

// Serves an instrument as an IrDA device in the IrDA folder: a Unix stream socket named after the
// device that answers the enumeration and IAS requests on its own thread (the PC asks them while
// blocking) and accepts one IrCOMM session, whose packets (0x00 + frame bytes) reach the instrument
// in the GUI thread. Classic firmware answers in 40-byte chunks, new-generation in one packet.
class InstrumentIrdaCarrier : public QObject {
    Q_OBJECT
public:
    InstrumentIrdaCarrier(InstrumentSimulator *instrument, QObject *parent = nullptr);
    ~InstrumentIrdaCarrier() override;

    bool open(const QString &folder, const QString &deviceName, std::uint32_t deviceId);
    void close();
    // Ends the current session as an instrument does that goes out of range or to sleep.
    void dropSession();
    bool sessionOpen() const { return m_session >= 0; }
    QString path() const { return m_path; }
    QStringList errors() const;

private:
    void serve();
    void answer(int fd);
    void startSession(int fd);
    void sessionReadable();
    void sendReply(const QByteArray &reply);
    void error(const QString &text);

    InstrumentSimulator *m_instrument;
    QString m_path;
    std::uint32_t m_deviceId = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    int m_session = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_inbound;
    InstrumentFrameReader m_reader;
    mutable std::mutex m_errorsMutex;
    QStringList m_errors;
};
