/*
 * A loopback HTTP/1.x server for tests, plain or with TLS. It buffers each connection's bytes
 * until a full head and its Content-Length body have arrived, records the request, then picks an
 * answer by path (or the fallback) and writes it, optionally after a delay, ending with a close, a
 * reset or a held connection. Reply and Redirect build the raw HTTP/1.0 answer bytes, and
 * WaitUntil runs the event loop so a test can wait for requests. UnusedPort and ClosedPort give
 * ports where nothing answers. Each connection serves one request; later bytes on it are read and
 * dropped.
 */
#include "support/servers/HttpTestServer.h"

#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace HttpTest {

namespace {

// A code not listed still yields a well-formed status line, e.g. 418 gives "HTTP/1.0 418 Status".
QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Closing with a zero linger time sends a reset instead of an orderly FIN.
void ResetConnection(QTcpSocket* socket) {
    // abort() throws away unwritten data, so flushing first hands the answer bytes to the kernel
    // before the reset.
    socket->flush();
    struct linger option {};
    option.l_onoff = 1;
    option.l_linger = 0;
#ifdef Q_OS_WIN
    const auto descriptor = static_cast<SOCKET>(socket->socketDescriptor());
#else
    const auto descriptor = static_cast<int>(socket->socketDescriptor());
#endif
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                 sizeof option);
    // abort() closes the descriptor at once, and with a zero linger time the kernel answers with
    // RST.
    socket->abort();
}

// Splitting on LF and trimming each line drops the CR of CR LF endings. The request line must have
// exactly three space-separated parts, or false is returned and the request is left untouched.
// Header lines with no colon, or with the colon first, are skipped; repeated headers are all kept
// in order, so Header() finds the first.
bool ParseHead(const QByteArray& head, TRecordedRequest& request) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        return false;
    }
    request.head = head;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    return true;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int guardMs) {
    // The deadline decides; the timer exists only so that WaitForMoreEvents returns by then when
    // nothing else happens, instead of blocking past guardMs. done() is checked before any wait,
    // so a condition already true returns at once.
    const QDeadlineTimer deadline(guardMs);
    // Wakes the loop at the deadline when nothing else happens.
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(guardMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Port 0 lets the system choose. The probe closes on return, so the port is free but not reserved.
// It is 0 if listening failed.
quint16 UnusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Bound to an OS-chosen loopback port and never listening, the socket holds a port that refuses
// connections. SOCK_CLOEXEC keeps it out of child processes. On Windows, or when any step fails,
// the port only comes from UnusedPort and is not held.
ClosedPort::ClosedPort() {
#ifndef Q_OS_WIN
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
        return;
    }
#endif
    m_port = UnusedPort();
}

ClosedPort::~ClosedPort() {
#ifndef Q_OS_WIN
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

QByteArray TRecordedRequest::Header(QByteArrayView name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return {};
}

bool TRecordedRequest::HasHeader(QByteArrayView name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray TRecordedRequest::Path() const {
    QByteArray path = target;
    const qsizetype scheme = path.indexOf("://");
    if (scheme >= 0) {
        const qsizetype slash = path.indexOf('/', scheme + 3);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    const qsizetype query = path.indexOf('?');
    return query < 0 ? path : path.left(query);
}

Answer Reply(int status, const HeaderList& headers, const QByteArray& body) {
    Answer answer;
    // Content-Length always follows the caller's headers, e.g. Reply(200, {}, "hi") gives
    // "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi".
    answer.bytes = "HTTP/1.0 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    for (const auto& header : headers) {
        answer.bytes += header.first + ": " + header.second + "\r\n";
    }
    answer.bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return answer;
}

Answer Redirect(int status, const QByteArray& location, const HeaderList& headers) {
    HeaderList all = headers;
    all.append({"Location", location});
    return Reply(status, all, "moved");
}

THttpTestServer::THttpTestServer(QObject* parent) : QObject(parent) {
    m_fallback = Reply(404, {{"Content-Type", "text/plain"}}, "no such page");
}

THttpTestServer::~THttpTestServer() = default;

// Calling again replaces the previous server; routes and records stay. The port is chosen by the
// system on 127.0.0.1.
bool THttpTestServer::Listen(const QSslConfiguration* tls) {
    m_tls = tls != nullptr;
    if (m_tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // A TLS server offers a connection only once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &THttpTestServer::OnConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 THttpTestServer::Port() const {
    return m_server != nullptr ? m_server->serverPort() : 0;
}

QString THttpTestServer::Url(const QString& path) const {
    return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
           QString::number(Port()) + path;
}

void THttpTestServer::On(const QByteArray& path, const Answer& answer) {
    // The answer is copied into the handler; a later On for the same exact path (no query)
    // replaces it.
    m_routes[path] = [answer](const TRecordedRequest&) { return answer; };
}

void THttpTestServer::On(const QByteArray& path, Handler handler) {
    m_routes[path] = std::move(handler);
}

QList<QByteArray> THttpTestServer::Paths() const {
    QList<QByteArray> paths;
    for (const TRecordedRequest& request : m_requests) {
        paths.append(request.Path());
    }
    return paths;
}

void THttpTestServer::OnConnection() {
    // Drains every pending connection. Sockets are parented to the server, so they go with it, and
    // m_open lets the disconnect handler count each connection in m_closed once.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers[socket] = {};
        m_open.insert(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.erase(socket);
            if (m_open.erase(socket) != 0) {
                ++m_closed;
            }
            socket->deleteLater();
        });
    }
}

void THttpTestServer::OnReadyRead(QTcpSocket* socket) {
    const auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) {
        socket->readAll();
        return;
    }
    QByteArray& buffer = it->second;
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    TRecordedRequest request;
    // headEnd + 2 keeps the CR LF of the last header line. An unparsable head clears the buffer
    // but keeps the socket listed, so later bytes start a new attempt.
    if (!ParseHead(buffer.left(headEnd + 2), request)) {
        buffer.clear();
        return;
    }
    // A missing or non-numeric length counts as 0. E.g. with the blank line at 100 and
    // Content-Length 5, the request is complete at 109 bytes and the body is bytes 104 to 108.
    const qsizetype length = request.Header("Content-Length").toLongLong();
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    // One request per connection; anything after it is not read.
    m_buffers.erase(it);
    m_requests.append(request);
    Respond(socket, request);
    Q_EMIT RequestReceived();
}

void THttpTestServer::Respond(QTcpSocket* socket, const TRecordedRequest& request) {
    // Routes match Path(), so the query is ignored; a handler runs at once even when its answer is
    // delayed.
    const auto route = m_routes.find(request.Path());
    const Answer answer = route != m_routes.end() ? route->second(request) : m_fallback;
    if (answer.delayMs > 0) {
        // The QPointer turns null if the socket disconnects and is deleted during the delay, so
        // nothing is sent to it.
        const QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(answer.delayMs, this, [this, guarded, answer] {
            if (!guarded.isNull()) {
                Send(guarded, answer);
            }
        });
        return;
    }
    Send(socket, answer);
}

void THttpTestServer::Send(QTcpSocket* socket, const Answer& answer) {
    socket->write(answer.bytes);
    const QPointer<QTcpSocket> guarded(socket);
    // The lambda copies the answer and guards the socket because it may run later from a timer.
    const auto end = [guarded, answer] {
        if (guarded.isNull()) {
            return;
        }
        switch (answer.end) {
            case Answer::End::Close:
                guarded->disconnectFromHost();
                break;
            case Answer::End::Reset:
                ResetConnection(guarded);
                break;
            case Answer::End::Hold:
                guarded->flush();
                break;
        }
    };
    if (answer.endDelayMs > 0) {
        // Flushing before the pause puts the bytes on the wire first, so the client can read them
        // before the close or reset.
        socket->flush();
        QTimer::singleShot(answer.endDelayMs, this, end);
    } else {
        end();
    }
}

}  // namespace HttpTest
