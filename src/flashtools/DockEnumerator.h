#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QUdpSocket;

// Scoped: the USB layer's device types use the same value names.
enum class TPDockType { tpVantrelix = 0, tpKM_Vantrelix = 1, tpVX6 = 2, tpFennor = 3 };

// Finds network docks of one type: broadcasts "ENQ" to the type's discovery port and collects, for
// ten seconds, the replies on its reply port that name the type (at most RepliesPerSender from one
// address and MaxReplies in all, so that a flood cannot grow the lists).
class TDockEnumerator : public QObject {
    Q_OBJECT
public:
    explicit TDockEnumerator(QObject *owner = nullptr);
    ~TDockEnumerator() override;

    TPDockType DockType = TPDockType::tpVantrelix;
    std::function<void(QObject *sender)> OnListChanged;
    std::function<void(QObject *sender)> OnEnumerationStartFailed;

    // Where "ENQ" goes; a setting so that tests and site set-ups can aim it elsewhere.
    QString BroadcastAddress = QStringLiteral("255.255.255.255");

    static constexpr int RepliesPerSender = 4;
    static constexpr int MaxReplies = 1024;

    QStringList ReplyList;
    QStringList AddressList;

    void StartEnumeration();
    bool IsListening() const { return m_listening; }

    struct PortPair {
        quint16 replyPort;
        quint16 discoveryPort;
        const char *nameText;
    };
    static PortPair portsFor(TPDockType type);

private:
    void ReplyReceived();
    void ListenTimeout();
    void closeListener();

    QUdpSocket *m_listener;
    QTimer *m_timer;
    bool m_listening = false;
    QString m_nameText;
    QHash<QString, int> m_repliesBySender;
};
