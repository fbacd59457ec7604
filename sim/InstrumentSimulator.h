#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

// One simulated single-gas instrument (type 9 or 10) as a protocol engine: a request in, the
// instrument's reply out. It is strict: a request it does not know, or one of the wrong length,
// is answered "NAK" and recorded as a protocol error that the test then fails on. Carriers (a dock's
// user-data channel, a pty, the IrDA folder) bind OnReply and hand requests to receive().
class InstrumentSimulator : public QObject {
    Q_OBJECT
public:
    struct Config {
        int typeCode = 9;           // 9 or 10
        QString firmware = "9.21";  // the "VFL" text
        char variant = 'A';         // the "FLV" letter
        std::uint32_t serial = 123456;
        std::uint16_t pin = 1234;
        int sensorCode = 1;         // gas code of the sensor
        bool datalogger = true;     // false: answers "CKD" with "Not a Datalogger"
        std::uint32_t secondsSincePowerOn = 3600;
    };

    // Misbehaviour for the next replies to one request kind.
    enum class Fault {
        Nak,       // "NAK" instead of the reply
        Silence,   // no reply at all
        Short,     // the reply cut to half its length (at least "ACK" stays)
        WrongEcho, // an index, page or record echo that is off by one; other replies get a wrong tag
        Delay,     // the right reply after delayMs (scaled by Clock)
        Garbage,   // the reply replaced by bytes without "ACK"
        Replace,   // the reply replaced by scripted bytes
    };

    struct Session {
        QByteArray header;                 // 64 bytes
        std::vector<QByteArray> records;   // 8 bytes each
    };

    explicit InstrumentSimulator(const Config &config, QObject *parent = nullptr);
    explicit InstrumentSimulator(QObject *parent = nullptr);

    const Config &config() const { return m_config; }
    bool isNewGeneration() const;
    // Events of 12 bytes from type 9 firmware 9.2 on, else 10.
    int eventSize() const;

    // Protocol engine: the reply to one request (empty for silence). Faults apply here.
    QByteArray respond(const QByteArray &request);
    // Carrier side: answers through OnReply, at once or after the scripted delay.
    void receive(const QByteArray &request);
    std::function<void(const QByteArray &reply)> OnReply;
    // Unframed carriers (a dock's user data) deliver a byte stream in pieces of any size: requests
    // are cut from it by their known lengths, as the instrument's own receiver does.
    void receiveStream(const QByteArray &bytes);
    int pendingStreamBytes() const { return int(m_stream.size()); }
    void clearStream() { m_stream.clear(); }
    // The length of the request that starts with these bytes; 0 while too few bytes tell.
    int requestLength(const QByteArray &start) const;
    // Every request as it arrives, and every protocol error as it is found (for logs).
    std::function<void(const QByteArray &request)> OnRequest;
    std::function<void(const QString &error)> OnProtocolError;
    // The instrument said goodbye ("STB" or "PFM"): a carrier drops its link.
    std::function<void()> OnGoodbye;

    void misbehave(const QByteArray &command, Fault fault, int times = 1, int delayMs = 0);
    // The next reply to the command is exactly these bytes (a reply no real instrument would give).
    void overrideReply(const QByteArray &command, const QByteArray &reply);
    void clearFaults();

    // State the tests arrange and inspect.
    QByteArray unitEE;     // 64 bytes
    QByteArray sensorEE;   // 64 bytes
    QByteArray alarmParms; // 8 bytes
    std::uint32_t timeInAlarm = 0;
    int gasReading = 0;
    // "GGR" answers: first the scripted readings in order, then, when pumpSource is bound, the dock's
    // pump (-1 off, 0 fresh air, 1 gas): fresh air reads freshAirReading, gas moves from there to
    // gasValue over gasSteps readings; otherwise gasReading.
    std::deque<int> gasScript;
    std::function<int()> pumpSource;
    int freshAirReading = 0;
    int gasValue = 0;
    int gasSteps = 1;
    // Nominal milliseconds before a "GGR" answer (an instrument samples; a test need not spin).
    int readingDelayMs = 0;
    std::map<int, int> countsBySource{{1, 812}, {2, 3050}, {4, 2210}};
    std::vector<QByteArray> events;  // eventSize() bytes each
    std::vector<Session> sessions;
    // Flash receiver.
    std::map<int, QByteArray> flashPages;   // page number -> page bytes as received
    std::map<int, QByteArray> loaderChunks; // area 3..6 -> 128 bytes
    bool flashProgrammed = false;
    // The image as received: each page's data without its sum, in page order, cut to the image
    // size (32,258 bytes classic, 49,154 new generation); empty while a page is missing.
    QByteArray receivedImage() const;
    bool standby = false;

    QDateTime clock() const;
    void setClock(const QDateTime &value);

    // A type 9 time word of the instrument (the date packed into 32 bits).
    static std::uint32_t packTime(const QDateTime &value);
    QByteArray makeEvent(std::uint32_t start, int maxReading, int avgReading, int duration, int flags) const;
    static Session makeSession(int number, int recordCount, std::uint32_t start, int interval);

    const QList<QByteArray> &requests() const { return m_requests; }
    const QStringList &protocolErrors() const { return m_errors; }
    void clearLog();

    static QString printable(const QByteArray &bytes);
    // printable() of a request with the access PIN of a unit-settings write masked.
    static QString printableRequest(const QByteArray &request);

private:
    struct ScriptedFault {
        Fault fault;
        int times;
        int delayMs;
        QByteArray replacement;
    };

    QByteArray answer(const QByteArray &request);
    QByteArray refuse(const QString &why, const QByteArray &request);
    QByteArray applyFault(const QByteArray &command, const QByteArray &reply, int *delayMs);
    int firmwareNumber() const;
    int pageDataSize() const;
    // After "PFM": the instrument runs the received image, its version and variant.
    void adoptFlashedImage();

    int nextGasReading();
    int m_gasReadingsOnGas = 0;

    Config m_config;
    qint64 m_clockOffsetSecs = 0;
    std::map<QByteArray, std::deque<ScriptedFault>> m_faults;
    QList<QByteArray> m_requests;
    QByteArray m_stream;
    QStringList m_errors;
};
