#pragma once

#include <map>

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;
class QTimer;
class TDemoGateway;

// The mail front door of the demo gateway on 127.0.0.1: plain SMTP with AUTH PLAIN and LOGIN
// against the gateway's accounts. Mail to NUMBER@demo.invalid is delivered as a message to
// that number; the body is its text. 8-bit bodies are read as windows-1250 (what the program
// sends) unless they declare UTF-8 or ISO-8859-2.
class TSmtpFrontDoor : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxLine = 4096;
    static constexpr qsizetype kMaxData = 64 * 1024;
    static constexpr int kMaxRecipients = 10;
    static constexpr int kMaxConnections = 32;
    static constexpr int kIdleMs = 60000;
    static constexpr int kMaxErrors = 10;

    TSmtpFrontDoor(TDemoGateway& gateway, QObject* parent = nullptr);

    bool Listen(quint16 port, QString* error);
    quint16 Port() const { return m_server.serverPort(); }
    QString Url() const;

private:
    enum class TAuthStep { None, PlainResponse, LoginUser, LoginPassword };

    struct TClient {
        QByteArray Buffer;
        QTimer* Idle = nullptr;
        bool Hello = false;
        TAuthStep Auth = TAuthStep::None;
        QString PendingUser;
        QString Login;  // set once authenticated
        bool MailFrom = false;
        QStringList Numbers;
        bool InData = false;
        QByteArray Data;
        bool DataTooLong = false;
        int Errors = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // False when the connection is to end.
    bool onLine(QTcpSocket* socket, TClient& client, const QByteArray& line);
    bool onCommand(QTcpSocket* socket, TClient& client, const QByteArray& line);
    bool onAuthLine(QTcpSocket* socket, TClient& client, const QByteArray& line);
    void endOfData(QTcpSocket* socket, TClient& client);
    void authenticate(QTcpSocket* socket, TClient& client, const QString& user,
                      const QString& password);
    void reply(QTcpSocket* socket, const QByteArray& text);
    // Counts a bad command; false once a client has made too many.
    bool error(QTcpSocket* socket, TClient& client, const QByteArray& text);
    void resetTransaction(TClient& client);

    TDemoGateway& m_gateway;
    QTcpServer m_server;
    std::map<QTcpSocket*, TClient> m_clients;
};

// The text of a mail as the mail front door delivers it: the body after the headers, decoded
// by its transfer encoding and character set, with LF line ends and no trailing blank lines.
QString MailBodyText(const QByteArray& message);
