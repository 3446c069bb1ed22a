/*
 * Runs a scripted SMTP server on a loopback port for tests. Each accepted socket gets a Client
 * entry in m_clients. OnReadyRead cuts its bytes into CR LF lines and OnLine picks a usual reply
 * by verb. Reply then swaps in the next scripted reply for that verb, writes it and updates the
 * client's flags for mail data and 334 prompts. Received bytes, command lines and the last mail
 * body are recorded across all connections. The certificate and the implicit-TLS setting are
 * applied to a socket when it connects.
 */
#include "support/servers/SmtpTestServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

// Sentinels compared by value in Reply: a reply equal to one of these is acted on and never
// written to the socket.
const QByteArray TSmtpTestServer::kClose = QByteArrayLiteral("<close>");
const QByteArray TSmtpTestServer::kSilent = QByteArrayLiteral("<silent>");

TSmtpTestServer::TSmtpTestServer(QObject* parent) : QTcpServer(parent) {}

// Detaches the server's slots before aborting, so the disconnected signal from abort cannot reach
// Drop and erase from m_clients while this loop walks it.
TSmtpTestServer::~TSmtpTestServer() {
    for (auto& [socket, client] : m_clients) {
        socket->disconnect(this);
        socket->abort();
    }
}

// Port 0 lets the system pick a free port, which serverPort and PortText report once listening
// succeeds.
bool TSmtpTestServer::Start() {
    return listen(QHostAddress::LocalHost, 0);
}

// Replies queue per verb and are used first in, first out, one per matching command. Verbs are
// compared exactly, so they must be upper case, as OnLine passes them.
void TSmtpTestServer::Script(const QByteArray& verb, const QByteArray& reply) {
    m_script[verb].enqueue(reply);
}

void TSmtpTestServer::SetCertificate(const QSslCertificate& certificate, const QSslKey& key) {
    m_certificate = certificate;
    m_key = key;
}

// A descriptor the socket cannot adopt is dropped and not counted. The server owns each accepted
// socket as its parent, and the socket gets its Client entry before its signals are connected.
void TSmtpTestServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++m_connections;
    Client& client = m_clients[socket];
    if (!m_certificate.isNull()) {
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
    }
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] { Drop(socket); });
    // Marks in Commands where encryption began, for STARTTLS and implicit TLS alike.
    connect(socket, &QSslSocket::encrypted, this, [this] { m_commands += "<TLS>"; });
    if (m_implicitTls) {
        // The greeting waits for the handshake.
        connect(socket, &QSslSocket::encrypted, this,
                [this, socket] { Reply(socket, m_clients[socket], "<greeting>", m_greeting); });
        // Returns here so that no greeting goes out in plain text before the handshake.
        socket->startServerEncryption();
        return;
    }
    Reply(socket, client, "<greeting>", m_greeting);
}

// A socket with no entry was already dropped, so a second call does nothing. deleteLater defers
// the deletion because this runs from the socket's own signal.
void TSmtpTestServer::Drop(QSslSocket* socket) {
    if (m_clients.erase(socket) == 0) {
        return;
    }
    socket->disconnect(this);
    socket->deleteLater();
    Q_EMIT ClientGone();
}

// One read may hold several commands or half of one; the rest stays in the client's buffer until a
// later read completes the line.
void TSmtpTestServer::OnReadyRead(QSslSocket* socket) {
    const auto it = m_clients.find(socket);
    if (it == m_clients.end()) {
        return;
    }
    const QByteArray bytes = socket->readAll();
    m_received += bytes;
    it->second.buffer += bytes;
    for (;;) {
        // Looked up afresh for each line. disconnectFromHost, called for kClose or QUIT, can emit
        // disconnected at once when nothing waits to be written, and Drop then erases the entry.
        const auto found = m_clients.find(socket);
        if (found == m_clients.end()) {
            return;  // hung up while answering
        }
        Client& client = found->second;
        const qsizetype end = client.buffer.indexOf("\r\n");
        if (end < 0) {
            return;
        }
        const QByteArray line = client.buffer.left(end);
        // Removes the line together with its CR LF; a lone LF never ends a line.
        client.buffer.remove(0, end + 2);
        OnLine(socket, client, line);
    }
}

void TSmtpTestServer::OnLine(QSslSocket* socket, Client& client, const QByteArray& line) {
    // In mail data every line, including the final ".", is appended unparsed until a line that is
    // exactly "."; a line such as "..x" is kept as sent.
    if (client.inData) {
        m_data += line + "\r\n";
        if (line == ".") {
            client.inData = false;
            Reply(socket, client, ".", "250 2.0.0 Ok: queued as 12345");
        }
        return;
    }
    m_commands += line;
    Q_EMIT CommandReceived(line);
    // Answers to a 334 prompt, whatever they say. After AUTH LOGIN (stage 1) the first line gets a
    // second 334 and stage 2, and the next gets 235 and stage 0. After AUTH PLAIN without a
    // response the stage is 0, so the single answer line succeeds.
    if (client.challenged) {
        client.challenged = false;
        const bool password = client.loginStage == 1;
        client.loginStage = password ? 2 : 0;
        Reply(socket, client, "AUTH-LINE",
              password ? QByteArrayLiteral("334 UGFzc3dvcmQ6")
                       : QByteArrayLiteral("235 2.7.0 Authentication successful"));
        return;
    }
    // The verb and first argument are upper-cased, so "auth login" matches; a missing word gives
    // an empty array.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    const QByteArray argument = words.value(1).toUpper();
    if (verb == "EHLO") {
        Reply(socket, client, verb, EhloReply(socket));
    } else if (verb == "HELO") {
        Reply(socket, client, verb, "250 mail.test");
    } else if (verb == "AUTH") {
        client.loginStage = argument == "LOGIN" ? 1 : 0;
        // More than two words means the PLAIN response came with the command, so it succeeds
        // without a prompt. A mechanism other than LOGIN or PLAIN gets 504.
        const bool initialResponse = words.size() > 2;
        Reply(socket, client, verb,
              argument == "LOGIN"   ? QByteArrayLiteral("334 VXNlcm5hbWU6")
              : argument != "PLAIN" ? QByteArrayLiteral("504 5.5.4 Unrecognized mechanism")
              : initialResponse     ? QByteArrayLiteral("235 2.7.0 Authentication successful")
                                    : QByteArrayLiteral("334 "));
    } else if (verb == "MAIL") {
        Reply(socket, client, verb, "250 2.1.0 Ok");
    } else if (verb == "RCPT") {
        Reply(socket, client, verb, "250 2.1.5 Ok");
    } else if (verb == "RSET") {
        Reply(socket, client, verb, "250 2.0.0 Ok");
    } else if (verb == "DATA") {
        Reply(socket, client, verb, "354 End data with <CR><LF>.<CR><LF>");
    } else if (verb == "QUIT") {
        // With kSilent nothing is sent but the connection still closes; kClose has already closed
        // it.
        if (Reply(socket, client, verb, "221 2.0.0 Bye")) {
            socket->disconnectFromHost();
        }
    } else if (verb == "STARTTLS" && !m_certificate.isNull() && !socket->isEncrypted()) {
        if (Reply(socket, client, verb, "220 2.0.0 Ready to start TLS")) {
            // Plain-text bytes that followed STARTTLS are dropped so they cannot run as commands
            // of the encrypted session.
            client.buffer.clear();
            socket->startServerEncryption();
        }
    } else {
        Reply(socket, client, verb, "502 5.5.2 Error: command not recognized");
    }
}

// A scripted reply is used up even when it is kSilent or kClose. Every written reply sets or
// clears challenged, so only a 334 makes the next line an AUTH-LINE.
bool TSmtpTestServer::Reply(QSslSocket* socket, Client& client, const QByteArray& verb,
                            const QByteArray& usual) {
    QByteArray reply = usual;
    const auto scripted = m_script.find(verb);
    if (scripted != m_script.end() && !scripted->isEmpty()) {
        reply = scripted->dequeue();
    }
    if (reply == kSilent) {
        return true;
    }
    if (reply == kClose) {
        socket->disconnectFromHost();
        return false;
    }
    client.challenged = reply.startsWith("334");
    // Data mode starts only when DATA really got a 354; a scripted error keeps command mode and
    // leaves m_data as it was.
    if (verb == "DATA" && reply.startsWith("354")) {
        client.inData = true;
        m_data.clear();
    }
    socket->write(reply + "\r\n");
    return true;
}

// Multi-line reply: "250-" marks continuation, and the final line has no CR LF because Reply adds
// it.
QByteArray TSmtpTestServer::EhloReply(const QSslSocket* socket) const {
    QByteArray reply = "250-mail.test greets you\r\n250-8BITMIME\r\n";
    if (!m_certificate.isNull() && !socket->isEncrypted()) {
        reply += "250-STARTTLS\r\n";
    }
    reply += "250-AUTH PLAIN LOGIN\r\n250 HELP";
    return reply;
}

// Both files live in a temporary directory that is removed when dir goes out of scope, so they are
// read back before returning. The key is an unencrypted EC key, and the certificate is valid two
// days for the loopback address and localhost.
bool TSmtpTestServer::MakeCertificate(QSslCertificate* certificate, QSslKey* key, QString* error) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("the openssl tool is not installed");
        return false;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    QProcess process;
    process.start(
        openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
         dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // waitForFinished also returns false when the tool never started, so that case fails here too.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") +
                 QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("openssl wrote no files");
        return false;
    }
    *certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // A file that opens but holds no parsable PEM gives a null object.
    if (certificate->isNull() || key->isNull()) {
        *error = QStringLiteral("openssl output not readable");
        return false;
    }
    return true;
}
