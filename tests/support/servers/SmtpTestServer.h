#pragma once

#include <map>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

// A mail server for tests on 127.0.0.1: answers every command with a usual reply unless the
// test has scripted another one for it, and records every byte it receives.
class TSmtpTestServer : public QTcpServer {
    Q_OBJECT
public:
    // Scripted replies that are not replies: hang up instead, or never answer.
    static const QByteArray kClose;
    static const QByteArray kSilent;

    explicit TSmtpTestServer(QObject* parent = nullptr);
    ~TSmtpTestServer() override;

    bool Start();
    QString PortText() const { return QString::number(serverPort()); }

    // Lines separated by "\r\n", without the final one; kClose or kSilent work here too.
    void SetGreeting(const QByteArray& reply) { m_greeting = reply; }
    // The next command with this verb (the first word, upper case) gets this reply instead of
    // the usual one; several calls queue up. Verb "." is the end of the mail data, "AUTH-LINE"
    // any line sent in answer to a 334 challenge.
    void Script(const QByteArray& verb, const QByteArray& reply);
    // With a certificate the server offers STARTTLS, or speaks TLS from the start.
    void SetCertificate(const QSslCertificate& certificate, const QSslKey& key);
    void SetImplicitTls(bool on) { m_implicitTls = on; }

    // Every byte from every connection, in order (after decryption).
    QByteArray Received() const { return m_received; }
    // Command lines without CR LF; "<TLS>" where a connection became encrypted.
    QList<QByteArray> Commands() const { return m_commands; }
    // What the client sent after the last 354, up to and including the closing ".\r\n".
    QByteArray Data() const { return m_data; }
    int Connections() const { return m_connections; }
    int OpenConnections() const { return static_cast<int>(m_clients.size()); }

    // A self-signed certificate for 127.0.0.1 made with the openssl tool; false with the
    // reason when the tool is missing or fails.
    static bool MakeCertificate(QSslCertificate* certificate, QSslKey* key, QString* error);

Q_SIGNALS:
    void CommandReceived(const QByteArray& line);
    void ClientGone();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Client {
        QByteArray buffer;
        bool inData = false;
        bool challenged = false;  // the last reply was a 334
        int loginStage = 0;
    };

    void OnReadyRead(QSslSocket* socket);
    void OnLine(QSslSocket* socket, Client& client, const QByteArray& line);
    // False when the reply closed the connection.
    bool Reply(QSslSocket* socket, Client& client, const QByteArray& verb, const QByteArray& usual);
    void Drop(QSslSocket* socket);
    QByteArray EhloReply(const QSslSocket* socket) const;

    QByteArray m_greeting = QByteArrayLiteral("220 mail.test ESMTP ready");
    QHash<QByteArray, QQueue<QByteArray>> m_script;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_implicitTls = false;

    std::map<QSslSocket*, Client> m_clients;
    QByteArray m_received;
    QList<QByteArray> m_commands;
    QByteArray m_data;
    int m_connections = 0;
};
