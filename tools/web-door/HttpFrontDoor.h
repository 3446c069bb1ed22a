#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include "WebMessage.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

// A web front door on 127.0.0.1, plain or with TLS: reads one bounded HTTP/1.x request per
// connection, hands it to the handler and closes after the answer.
// Anything it cannot read gets a 4xx answer; nothing a client sends can make it wait forever.
class THttpFrontDoor : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxHead = 16 * 1024;
    static constexpr qsizetype kMaxBody = 64 * 1024;
    static constexpr int kMaxHeaders = 100;
    static constexpr int kMaxConnections = 64;
    static constexpr int kIdleMs = 20000;

    using THandler = std::function<TWebResponse(const TWebRequest&)>;

    explicit THttpFrontDoor(THandler handler, QObject* parent = nullptr);
    ~THttpFrontDoor() override;

    // With a configuration the door speaks TLS. Port 0 takes any free port.
    bool Listen(quint16 port, const QSslConfiguration* tls, QString* error);
    quint16 Port() const;
    // "http://127.0.0.1:PORT/" or "https://…".
    QString Url() const;

private:
    struct TConnection {
        QByteArray Buffer;
        QTimer* Idle = nullptr;
        bool Answered = false;
    };

    void onPendingConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const TWebResponse& response, bool withBody);
    void refuse(QTcpSocket* socket, int status, const QString& why);
    void forget(QTcpSocket* socket);

    THandler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    std::map<QTcpSocket*, TConnection> m_connections;
};
