/*
 * A local socket through which a second start asks the running instance to show its window. The
 * running side calls Listen and answers each connection with one line. The second start calls
 * Knock and waits synchronously for the reply. Both sides build the same socket path from the
 * directory given to the constructor.
 */
#include "ui/InstanceDoor.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/Platform.h"

namespace {

// Both lines end in a newline because each side reads with readLine and compares the line
// including its terminator.
const QByteArray kShowRequest = QByteArrayLiteral("pokaz\n");
const QByteArray kShownAnswer = QByteArrayLiteral("ok\n");

}  // namespace

TInstanceDoor::TInstanceDoor(const QString& directory, QObject* parent) : QObject(parent) {
    // An empty directory falls back to RuntimeDir; the slash is added only when missing, so "x"
    // and "x/" give the same path.
    QString dir = directory.isEmpty() ? RuntimeDir() : directory;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    m_path = dir + QStringLiteral("Kurinos R2.drzwi");
}

TInstanceDoor::~TInstanceDoor() = default;

bool TInstanceDoor::Listen(QString* error) {
    m_server = new QLocalServer(this);
    // Only this user may knock.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that died; whoever holds the lock owns the name.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TInstanceDoor::onConnection);
    return true;
}

void TInstanceDoor::onConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // readyRead can fire before a whole line has arrived; returning waits for the next
            // signal rather than reading half a request.
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kShowRequest) {
                Q_EMIT ShowRequested();
                socket->write(kShownAnswer);
                socket->flush();
            }
            // Any other line gets no answer; the disconnect then triggers deleteLater on the
            // socket.
            socket->disconnectFromServer();
        });
    }
}

bool TInstanceDoor::Knock(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The reply may arrive in pieces, and each wait gets the full timeout; a silent or closed
    // server makes Knock false.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == kShownAnswer;
}
