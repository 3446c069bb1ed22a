/*
 * A local SMTP sink that takes any mail and keeps it as numbered .eml files. Listen creates the
 * folder, counts the .eml files already in it so that new names continue after them, and binds to
 * the loopback address only. Each connection gets a TClient entry keyed by its socket, plus an
 * idle timer. Bytes gather in the client's buffer until complete lines can be cut off, and onLine
 * handles each line in one of three modes: message data, a pending AUTH step, or a command. A
 * finished message goes through store, which writes the file and reports its name through the
 * event callback.
 */
#include "MailDoor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

TMailDoor::TMailDoor(QString mailDir, TEvent event, QObject* parent)
    : QObject(parent), m_mailDir(std::move(mailDir)), m_event(std::move(event)) {
    connect(&m_server, &QTcpServer::newConnection, this, &TMailDoor::onNewConnection);
}

// Fails when the folder cannot be created or the port cannot be bound, and reports the reason
// through error.
bool TMailDoor::Listen(quint16 port, QString* error) {
    if (!QDir().mkpath(m_mailDir)) {
        *error = QStringLiteral("nie można utworzyć katalogu %1").arg(m_mailDir);
        return false;
    }
    // Numbering continues from the number of .eml files present. With three files already there,
    // the next mail is stored as 000004.eml.
    m_stored = int(QDir(m_mailDir).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

QString TMailDoor::Url() const {
    return QStringLiteral("smtp://127.0.0.1:%1").arg(m_server.serverPort());
}

// Loops because several connections can be pending when newConnection fires once.
void TMailDoor::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Once kMaxConnections clients are registered, a newcomer gets a 421 reply and is dropped
        // without ever entering m_clients.
        if (m_clients.size() >= size_t(kMaxConnections)) {
            socket->write("421 Za dużo połączeń\r\n");
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        TClient& client = m_clients[socket];
        // The timer is a child of the socket, so it is destroyed with it. Its timeout aborts the
        // connection outright, with no goodbye reply.
        client.Idle = new QTimer(socket);
        client.Idle->setSingleShot(true);
        client.Idle->start(kIdleMs);
        connect(client.Idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removing the entry here is the only place a client's state is freed, whether the
            // peer quit, timed out or was cut off.
            m_clients.erase(socket);
            socket->deleteLater();
        });
        reply(socket, "220 kurinos-vendor-server ESMTP");
    }
}

void TMailDoor::onReadyRead(QTcpSocket* socket) {
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    TClient& client = it->second;
    // Any incoming data restarts the idle countdown, so only silence ends a connection.
    client.Idle->start(kIdleMs);
    client.Buffer += socket->readAll();
    for (;;) {
        const qsizetype end = client.Buffer.indexOf('\n');
        // A partial line waits for more data. Without a newline within kMaxLine bytes, the client
        // gets a 500 reply and is disconnected.
        if (end < 0) {
            if (client.Buffer.size() > kMaxLine) {
                reply(socket, "500 Za długi wiersz");
                socket->disconnectFromHost();
            }
            return;
        }
        QByteArray line = client.Buffer.left(end);
        client.Buffer.remove(0, end + 1);
        // Accepts both CRLF and bare LF line endings.
        if (line.endsWith('\r'))
            line.chop(1);
        // onLine returns false only after QUIT, and then the connection is closed.
        if (!onLine(socket, client, line)) {
            socket->disconnectFromHost();
            return;
        }
    }
}

bool TMailDoor::onLine(QTcpSocket* socket, TClient& client, const QByteArray& line) {
    if (client.InData) {
        // The lone dot ends the message. Envelope and data are cleared whether it was stored or
        // refused, so the next MAIL FROM starts fresh.
        if (line == ".") {
            client.InData = false;
            if (client.TooLong) {
                reply(socket, "552 Wiadomość za duża");
            } else {
                store(client);
                reply(socket, "250 Przyjęto");
            }
            client.From.clear();
            client.Recipients.clear();
            client.Data.clear();
            client.TooLong = false;
            return true;
        }
        // Removes the leading dot a sender adds to data lines that begin with one, so "..x" is
        // stored as ".x".
        const QByteArray text = line.startsWith('.') ? line.mid(1) : line;
        // The +2 counts the CRLF that is appended. Once the limit would be passed, lines are
        // dropped instead and the message is refused with 552 at the final dot.
        if (client.Data.size() + text.size() + 2 > kMaxData)
            client.TooLong = true;
        else
            client.Data += text + "\r\n";
        return true;
    }
    // During AUTH the next line is a credential and is not checked. PLAIN and LOGIN both finish
    // with 235, and LOGIN first asks for a second line.
    switch (client.Auth) {
        case TAuth::PlainResponse:
        case TAuth::LoginPassword:
            client.Auth = TAuth::None;
            reply(socket, "235 Zalogowano");
            return true;
        case TAuth::LoginUser:
            client.Auth = TAuth::LoginPassword;
            reply(socket, "334 UGFzc3dvcmQ6");
            return true;
        case TAuth::None:
            break;
    }
    // Matching uses the upper-case copy, but arguments are taken from the original line so their
    // case is kept.
    const QByteArray upper = line.toUpper();
    if (upper.startsWith("EHLO")) {
        // reply appends only the final CRLF, so the embedded CRLF splits this into a two-line EHLO
        // answer.
        reply(socket, "250-kurinos-vendor-server\r\n250 AUTH PLAIN LOGIN");
    } else if (upper.startsWith("HELO")) {
        reply(socket, "250 kurinos-vendor-server");
    } else if (upper.startsWith("AUTH PLAIN")) {
        // "AUTH PLAIN " is 11 characters, so anything longer carries the credentials inline. "AUTH
        // PLAIN abc" (14) logs in at once, while a bare "AUTH PLAIN" waits for a further line.
        if (line.size() > 11) {
            reply(socket, "235 Zalogowano");
        } else {
            client.Auth = TAuth::PlainResponse;
            reply(socket, "334 ");
        }
    } else if (upper.startsWith("AUTH LOGIN")) {
        client.Auth = TAuth::LoginUser;
        reply(socket, "334 VXNlcm5hbWU6");
    } else if (upper.startsWith("MAIL FROM:")) {
        // Takes everything after the 10-character "MAIL FROM:". A new MAIL FROM drops any
        // recipients gathered so far.
        client.From = line.mid(10).trimmed();
        client.Recipients.clear();
        reply(socket, "250 OK");
    } else if (upper.startsWith("RCPT TO:")) {
        // An empty From doubles as "no MAIL FROM yet", so a MAIL FROM with an empty address also
        // blocks RCPT TO.
        if (client.From.isEmpty()) {
            reply(socket, "503 Najpierw MAIL FROM");
        } else if (client.Recipients.size() >= kMaxRecipients) {
            reply(socket, "452 Za dużo odbiorców");
        } else {
            client.Recipients << line.mid(8).trimmed();
            reply(socket, "250 OK");
        }
    } else if (upper == "DATA") {
        if (client.Recipients.isEmpty()) {
            reply(socket, "503 Najpierw RCPT TO");
        } else {
            client.InData = true;
            reply(socket, "354 Koniec wiersza z kropką kończy wiadomość");
        }
    } else if (upper == "RSET") {
        client.From.clear();
        client.Recipients.clear();
        reply(socket, "250 OK");
    } else if (upper == "NOOP") {
        reply(socket, "250 OK");
    } else if (upper == "QUIT") {
        reply(socket, "221 Do widzenia");
        return false;
    } else {
        reply(socket, "502 Nieznane polecenie");
    }
    return true;
}

void TMailDoor::store(TClient& client) {
    ++m_stored;
    // Pads the counter to six digits, so 7 becomes 000007.eml.
    const QString name = QStringLiteral("%1.eml").arg(m_stored, 6, 10, QLatin1Char('0'));
    QFile file(QDir(m_mailDir).filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        // The envelope sender and recipients are kept as two header lines before the message
        // itself.
        file.write("X-Envelope-From: " + client.From +
                   "\r\nX-Envelope-To: " + client.Recipients.join(", ") + "\r\n" + client.Data);
    }
    // Reports the file name to the callback.
    m_event(QStringLiteral("poczta ") + name);
}

// Every reply gets its CRLF terminator here.
void TMailDoor::reply(QTcpSocket* socket, const QByteArray& text) {
    socket->write(text + "\r\n");
}
