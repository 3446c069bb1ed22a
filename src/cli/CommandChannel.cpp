#include "cli/CommandChannel.h"

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray kRequestTag("kurinos-polecenie/1");
const QByteArray kReplyTag("kurinos-odpowiedz/1");
// A command line is a few kilobytes; a text given with --tresc may be longer, but not this long.
constexpr quint32 kMaxRequestBytes = 4 * 1024 * 1024;
// Output of one command: an export to standard output could be large, not endless.
constexpr quint32 kMaxReplyBytes = 1024u * 1024 * 1024;
// A client that connects and sends nothing is let go after this long.
constexpr int kRequestIdleMs = 30 * 1000;
// The holder answers between the events of its loop; this much silence means it is stuck.
constexpr int kReplyIdleMs = 120 * 1000;
constexpr int kConnectMs = 5 * 1000;

struct TPeer {
    qint64 Uid = -1;
    qint64 Pid = 0;  // 0 where the system does not tell
};

// Who is at the other end of a connected local socket.
std::optional<TPeer> PeerOf(qintptr descriptor) {
#if defined(Q_OS_LINUX)
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    return TPeer{qint64(cred.uid), qint64(cred.pid)};
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (getpeereid(int(descriptor), &uid, &gid) != 0)
        return std::nullopt;
    return TPeer{qint64(uid), 0};
#else
    Q_UNUSED(descriptor);
    return std::nullopt;
#endif
}

bool IsThisUser(const std::optional<TPeer>& peer) {
#ifdef Q_OS_UNIX
    return peer && peer->Uid == qint64(geteuid());
#else
    // Named pipes made with UserAccessOption admit only this user.
    Q_UNUSED(peer);
    return true;
#endif
}

QString UserKey() {
#ifdef Q_OS_UNIX
    return QString::number(geteuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// The socket directory must be this user's own and closed to everybody else, whatever the
// directory around it (the shared temporary directory when there is no runtime directory).
bool EnsurePrivateDirectory(const QString& path, QString* error) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("nie można utworzyć katalogu %1").arg(path);
        return false;
    }
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 nie jest katalogiem").arg(path);
        return false;
    }
    if (info.st_uid != geteuid()) {
        *error = QStringLiteral("katalog %1 należy do innego użytkownika").arg(path);
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *error = QStringLiteral("nie można zamknąć katalogu %1 przed innymi").arg(path);
        return false;
    }
    return true;
#else
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("nie można utworzyć katalogu %1").arg(path);
        return false;
    }
    return true;
#endif
}

QByteArray Frame(const QByteArray& payload) {
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream << quint32(payload.size());
    frame += payload;
    return frame;
}

// Takes one whole frame from the front of buffer; false while it is incomplete. tooLarge is
// set when the announced size exceeds the limit.
bool TakeFrame(QByteArray& buffer, quint32 limit, QByteArray& payload, bool& tooLarge) {
    tooLarge = false;
    if (buffer.size() < 4)
        return false;
    quint32 size = 0;
    {
        QDataStream stream(buffer.left(4));
        stream >> size;
    }
    if (size > limit) {
        tooLarge = true;
        return false;
    }
    if (buffer.size() < qsizetype(4) + qsizetype(size))
        return false;
    payload = buffer.mid(4, qsizetype(size));
    buffer.remove(0, 4 + qsizetype(size));
    return true;
}

// Whether a living process holds the lock file open and locked, as a holding QLockFile does.
bool HeldByAProcess(const QString& lockPath) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(lockPath);
    return true;
#endif
}

}  // namespace

QString HolderText(const TProfileHolder& holder) {
    const QString program = holder.Program.isEmpty() ? QStringLiteral("Kurinos R2")
                                                     : QFileInfo(holder.Program).fileName();
    return holder.Pid > 0 ? QStringLiteral("%1 (PID %2)").arg(program).arg(holder.Pid) : program;
}

std::optional<TProfileHolder> LiveProfileHolder(const QString& lockPath) {
    if (!QFileInfo::exists(lockPath))
        return std::nullopt;
    QLockFile lock(lockPath);
    TProfileHolder holder;
    QString host;
    if (!lock.getLockInfo(&holder.Pid, &host, &holder.Program)) {
        // Being written this very moment, or left empty by a process killed while it made it.
        // A holder keeps a lock on the file itself; without one, and still unreadable a moment
        // later, nobody holds it and opening the profile takes it over.
        if (HeldByAProcess(lockPath))
            return TProfileHolder{};
        QThread::msleep(100);
        if (!lock.getLockInfo(&holder.Pid, &host, &holder.Program))
            return HeldByAProcess(lockPath) ? std::optional<TProfileHolder>(TProfileHolder{})
                                            : std::nullopt;
    }
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return holder;
#ifdef Q_OS_UNIX
    if (holder.Pid > 0 && ::kill(pid_t(holder.Pid), 0) != 0 && errno == ESRCH)
        return std::nullopt;
#endif
    return holder;
}

QString CommandSocketPath(const QString& lockPath) {
    const QFileInfo lock(lockPath);
    return lock.absolutePath() + QStringLiteral("/kurinos-polecenia-") + UserKey() + u'/' +
           lock.completeBaseName() + QStringLiteral(".sock");
}

void RemoveStaleCommandSocket(const QString& lockPath) {
    const QString path = CommandSocketPath(lockPath);
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        QFile::remove(path);
}

struct TProfileCommandServer::TConnection {
    QLocalSocket* Socket = nullptr;
    QByteArray Buffer;
    QTimer Idle;
    // The whole request has come and waits for its turn.
    std::optional<QStringList> Request;
};

TProfileCommandServer::TProfileCommandServer(QString lockPath, THandler handler, QObject* parent)
    : QObject(parent),
      m_lockPath(std::move(lockPath)),
      m_socketPath(CommandSocketPath(m_lockPath)),
      m_handler(std::move(handler)) {}

TProfileCommandServer::~TProfileCommandServer() {
    m_connections.clear();
    if (m_server) {
        m_server->close();
        QFile::remove(m_socketPath);
    }
}

bool TProfileCommandServer::Listen(QString* error) {
    QString reason;
    if (!EnsurePrivateDirectory(QFileInfo(m_socketPath).absolutePath(), &reason)) {
        *error = reason;
        return false;
    }
    // Whoever serves holds the lock, so a socket file still there is a dead holder's.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        *error = QStringLiteral("nie można otworzyć gniazda %1: %2")
                     .arg(m_socketPath, m_server->errorString());
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &TProfileCommandServer::accept);
    return true;
}

void TProfileCommandServer::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!IsThisUser(PeerOf(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<TConnection>();
        connection->Socket = socket;
        connection->Idle.setSingleShot(true);
        connection->Idle.start(kRequestIdleMs);
        connect(&connection->Idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        m_connections.push_back(std::move(connection));
        readFrom(socket);
    }
}

void TProfileCommandServer::readFrom(QLocalSocket* socket) {
    for (const auto& connection : m_connections) {
        if (connection->Socket != socket || connection->Request)
            continue;
        connection->Buffer += socket->readAll();
        QByteArray payload;
        bool tooLarge = false;
        if (!TakeFrame(connection->Buffer, kMaxRequestBytes, payload, tooLarge)) {
            if (tooLarge)
                drop(socket);
            return;
        }
        QDataStream stream(payload);
        QByteArray tag;
        QStringList args;
        stream >> tag >> args;
        if (stream.status() != QDataStream::Ok || tag != kRequestTag) {
            drop(socket);
            return;
        }
        connection->Idle.stop();
        connection->Request = args;
        serveNext();
        return;
    }
}

void TProfileCommandServer::drop(QLocalSocket* socket) {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if ((*it)->Socket != socket)
            continue;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        m_connections.erase(it);
        return;
    }
}

void TProfileCommandServer::serveNext() {
    // A command that spins an event loop of its own must not let the next one start inside it.
    if (m_serving)
        return;
    for (const auto& connection : m_connections) {
        if (!connection->Request)
            continue;
        QLocalSocket* socket = connection->Socket;
        const QStringList args = *connection->Request;
        connection->Request.reset();
        m_serving = true;
        const TCommandReply reply = m_handler(args);
        m_serving = false;
        QByteArray payload;
        {
            QDataStream stream(&payload, QIODevice::WriteOnly);
            stream << kReplyTag << qint32(reply.ExitCode) << reply.Out << reply.Err;
        }
        // The connection may have gone while the command ran.
        const bool open = std::any_of(m_connections.begin(), m_connections.end(),
                                      [socket](const auto& c) { return c->Socket == socket; });
        if (open) {
            socket->write(Frame(payload));
            socket->flush();
            // Closed once the answer is out; the client reads it to the end.
            socket->disconnectFromServer();
        }
        QTimer::singleShot(0, this, &TProfileCommandServer::serveNext);
        return;
    }
}

bool AskProfileHolder(const QString& socketPath, const TProfileHolder& holder,
                      const QStringList& args, TCommandReply& reply, QString* error) {
    const QString refused =
        QStringLiteral("program %1 nie przyjmuje poleceń").arg(HolderText(holder));
    if (!QFileInfo::exists(socketPath)) {
        *error = refused + u'.';
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectMs)) {
        *error = refused + QStringLiteral(" (%1).").arg(socket.errorString());
        return false;
    }
    const std::optional<TPeer> peer = PeerOf(socket.socketDescriptor());
    if (!IsThisUser(peer) || (holder.Pid > 0 && peer && peer->Pid > 0 && peer->Pid != holder.Pid)) {
        *error = QStringLiteral(
                     "gniazdo poleceń profilu nie należy do programu %1, który go "
                     "trzyma; polecenia nie przekazano.")
                     .arg(HolderText(holder));
        return false;
    }
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << kRequestTag << args;
    }
    socket.write(Frame(payload));
    if (!socket.waitForBytesWritten(kConnectMs) && socket.bytesToWrite() > 0) {
        *error = refused + QStringLiteral(" (%1).").arg(socket.errorString());
        return false;
    }
    QByteArray buffer;
    for (;;) {
        buffer += socket.readAll();
        QByteArray answer;
        bool tooLarge = false;
        if (TakeFrame(buffer, kMaxReplyBytes, answer, tooLarge)) {
            QDataStream stream(answer);
            QByteArray tag;
            qint32 exitCode = 1;
            stream >> tag >> exitCode >> reply.Out >> reply.Err;
            if (stream.status() != QDataStream::Ok || tag != kReplyTag) {
                *error = QStringLiteral("program %1 odpowiedział w nieznanej postaci.")
                             .arg(HolderText(holder));
                return false;
            }
            reply.ExitCode = exitCode;
            return true;
        }
        if (tooLarge) {
            *error = QStringLiteral("odpowiedź programu %1 jest za duża.").arg(HolderText(holder));
            return false;
        }
        if (socket.state() != QLocalSocket::ConnectedState ||
            !socket.waitForReadyRead(kReplyIdleMs)) {
            if (socket.bytesAvailable() > 0)
                continue;
            *error =
                QStringLiteral("program %1 nie odpowiedział na polecenie.").arg(HolderText(holder));
            return false;
        }
    }
}
