#pragma once

#include "InstrumentFraming.h"

#include <QObject>
#include <QString>

class InstrumentSimulator;
class QSocketNotifier;

// Serves an instrument behind a pseudo-terminal, framed as on a direct serial or IrCOMM link. The
// PC opens slavePath() (or the link made to it, e.g. $VANTRELIX_SERIAL_ROOT/COM5).
class InstrumentPtyCarrier : public QObject {
    Q_OBJECT
public:
    InstrumentPtyCarrier(InstrumentSimulator *instrument, QObject *parent = nullptr);
    ~InstrumentPtyCarrier() override;

    // Opens the pty; with a link path, also makes a symbolic link there to the slave side.
    bool open(const QString &linkPath = QString());
    void close();
    QString slavePath() const { return m_slavePath; }
    const InstrumentFrameReader &reader() const { return m_reader; }
    // Raw bytes written to the PC so far (frames as sent), for tests.
    qint64 bytesSent() const { return m_bytesSent; }

private:
    void readable();
    void write(const QByteArray &bytes);

    InstrumentSimulator *m_instrument;
    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    QString m_linkPath;
    QSocketNotifier *m_notifier = nullptr;
    InstrumentFrameReader m_reader;
    qint64 m_bytesSent = 0;
};
