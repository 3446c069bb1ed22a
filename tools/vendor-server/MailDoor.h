#pragma once

#include <functional>
#include <map>

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

// The vendor's mail server on 127.0.0.1: plain SMTP that takes every mail (any AUTH PLAIN or
// LOGIN is accepted) and keeps it as one .eml file in a folder.
class TMailDoor : public QObject {
    Q_OBJECT

public:
    using TEvent = std::function<void(const QString& line)>;

    static constexpr qsizetype kMaxLine = 4096;
    static constexpr qsizetype kMaxData = 1024 * 1024;
    static constexpr int kMaxRecipients = 20;
    static constexpr int kMaxConnections = 16;
    static constexpr int kIdleMs = 60000;

    TMailDoor(QString mailDir, TEvent event, QObject* parent = nullptr);

    bool Listen(quint16 port, QString* error);
    QString Url() const;

private:
    enum class TAuth { None, PlainResponse, LoginUser, LoginPassword };
    struct TClient {
        QByteArray Buffer;
        QTimer* Idle = nullptr;
        TAuth Auth = TAuth::None;
        QByteArray From;
        QList<QByteArray> Recipients;
        bool InData = false;
        bool TooLong = false;
        QByteArray Data;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool onLine(QTcpSocket* socket, TClient& client, const QByteArray& line);
    void store(TClient& client);
    void reply(QTcpSocket* socket, const QByteArray& text);

    QString m_mailDir;
    TEvent m_event;
    QTcpServer m_server;
    std::map<QTcpSocket*, TClient> m_clients;
    int m_stored = 0;
};
