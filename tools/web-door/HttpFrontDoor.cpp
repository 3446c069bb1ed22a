/*
 * Reads one HTTP/1.x request per connection and sends one answer. onPendingConnection registers
 * each accepted socket in m_connections with an idle timer. onReadyRead buffers input until the
 * blank line ending the head, and ParseHead validates it. Once Content-Length body bytes have
 * arrived, the handler is called. answer writes a Connection: close response and marks the
 * connection Answered, after which later input is dropped and any second answer is ignored; forget
 * removes the socket on disconnect.
 */
#include "HttpFrontDoor.h"

#include <sys/socket.h>

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Status 0 means the head parsed; otherwise Status and Why form the refusal sent to the client.
struct THeadResult {
    int Status = 0;  // 0: read
    QString Why;
    TWebRequest Request;
    qsizetype ContentLength = 0;
};

// Codes not listed, such as 500, get the generic phrase "Status".
QByteArray Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Status";
    }
}

// A header name must be non-empty printable ASCII with no space or separator character.
bool IsToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == ',' ||
            c == ';' || c == '<' || c == '>' || c == '@' || c == '[' || c == ']' || c == '{' ||
            c == '}' || c == '/' || c == '\\' || c == '?' || c == '=')
            return false;
    }
    return true;
}

// Keeps one slash from each run: "//a///b/" becomes "/a/b/".
QByteArray CollapseSlashes(const QByteArray& path) {
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '/' && out.endsWith('/'))
            continue;
        out += c;
    }
    return out;
}

// The request line and header lines, without the blank line that ends them.
THeadResult ParseHead(const QByteArray& head, bool secure) {
    THeadResult result;
    auto fail = [&](int status, const char* why) {
        result.Status = status;
        result.Why = QString::fromLatin1(why);
        return result;
    };
    // Splitting on LF and chopping a trailing CR accepts both CRLF and bare LF line ends.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> parts = lines.value(0).split(' ');
    // Two spaces in a row leave an empty part and a fourth element, so such request lines are
    // refused.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return fail(400, "zły wiersz żądania");
    TWebRequest& request = result.Request;
    request.Secure = secure;
    request.Method = parts[0];
    for (const char c : request.Method) {
        if (c < 'A' || c > 'Z')
            return fail(400, "zła metoda");
    }
    if (!parts[2].startsWith("HTTP/"))
        return fail(400, "zła wersja");
    // Only HTTP/1. followed by one digit passes. "HTTP/2.0" and "HTTP/1.10" get 505, while
    // "FTP/1.0" already got 400 above.
    if (parts[2].size() != 8 || !parts[2].startsWith("HTTP/1.") || parts[2][7] < '0' ||
        parts[2][7] > '9')
        return fail(505, "nieobsługiwana wersja");

    QByteArray target = parts[1];
    for (const char c : target) {
        if (static_cast<unsigned char>(c) < 33 || c == 127)
            return fail(400, "zły adres");
    }
    // A proxy may pass the absolute form on.
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const qsizetype slash = target.indexOf('/', target.indexOf("://") + 3);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    if (!target.startsWith('/'))
        return fail(400, "zły adres");
    const qsizetype question = target.indexOf('?');
    // Only the path is collapsed; the query after the first '?' is kept as sent.
    request.Path = CollapseSlashes(question < 0 ? target : target.left(question));
    request.Query = question < 0 ? QByteArray() : target.mid(question + 1);

    bool haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return fail(400, "zawinięty nagłówek");
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !IsToken(QByteArrayView(line).first(colon)))
            return fail(400, "zły nagłówek");
        // Checked before appending, so 100 headers pass and the 101st gives 431.
        if (request.Headers.size() >= THttpFrontDoor::kMaxHeaders)
            return fail(431, "za dużo nagłówków");
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.Headers.append({name, value});
        // Only Content-Length bodies are read, so any Transfer-Encoding gets 501.
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return fail(501, "Transfer-Encoding nie jest obsługiwany");
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // At most 18 digits keeps the value below 10^18, inside qint64, before toLongLong. A
            // sign or hex digit is refused.
            bool ok = value.size() <= 18 && !value.isEmpty();
            for (const char c : value)
                ok = ok && c >= '0' && c <= '9';
            if (!ok)
                return fail(400, "zły Content-Length");
            const qsizetype length = value.toLongLong();
            // A repeated Content-Length passes only with the same value.
            if (haveLength && length != result.ContentLength)
                return fail(400, "sprzeczne Content-Length");
            if (length > THttpFrontDoor::kMaxBody)
                return fail(413, "za duża treść żądania");
            haveLength = true;
            result.ContentLength = length;
        }
    }
    return result;
}

}  // namespace

THttpFrontDoor::THttpFrontDoor(THandler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

THttpFrontDoor::~THttpFrontDoor() = default;

// Binds only to 127.0.0.1. m_tls later picks the close method in answer and the scheme in Url.
bool THttpFrontDoor::Listen(quint16 port, const QSslConfiguration* tls, QString* error) {
    m_tls = tls != nullptr;
    if (m_tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // A TLS connection is offered only once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &THttpFrontDoor::onPendingConnection);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("port %1: %2").arg(port).arg(m_server->errorString());
        return false;
    }
    return true;
}

quint16 THttpFrontDoor::Port() const {
    return m_server ? m_server->serverPort() : 0;
}

QString THttpFrontDoor::Url() const {
    return (m_tls ? QStringLiteral("https") : QStringLiteral("http")) +
           QStringLiteral("://127.0.0.1:%1/").arg(Port());
}

void THttpFrontDoor::onPendingConnection() {
    // Drains every pending socket. Sockets beyond kMaxConnections are aborted without an answer
    // and never enter m_connections.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= size_t(kMaxConnections)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // Qt stops reading from the network when this much waits unread.
        socket->setReadBufferSize(kMaxHead + kMaxBody);
        TConnection& connection = m_connections[socket];
        // The timer is owned by the socket, so it is deleted with it. It is started once and never
        // restarted, so kIdleMs bounds the whole connection, lingering close included.
        connection.Idle = new QTimer(socket);
        connection.Idle->setSingleShot(true);
        // Before the answer, a timeout sends 408; after it, during the lingering close, the socket
        // is simply aborted.
        connect(connection.Idle, &QTimer::timeout, this, [this, socket] {
            const auto it = m_connections.find(socket);
            if (it != m_connections.end() && !it->second.Answered)
                refuse(socket, 408, QStringLiteral("za długo czekano na żądanie"));
            else
                socket->abort();
        });
        connection.Idle->start(kIdleMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // readyRead.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void THttpFrontDoor::forget(QTcpSocket* socket) {
    // Erasing first makes a repeated call, or a socket not in the map, do nothing.
    if (m_connections.erase(socket) > 0)
        socket->deleteLater();
}

void THttpFrontDoor::onReadyRead(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    TConnection& connection = it->second;
    // After the answer, input is drained and dropped so the lingering close can read until the
    // client closes.
    if (connection.Answered) {
        socket->readAll();
        return;
    }
    connection.Buffer += socket->readAll();
    const QByteArray& buffer = connection.Buffer;

    // The head ends at the earlier of CRLFCRLF and LFLF. For "GET / HTTP/1.1\n\n", headEnd is 14,
    // separator is 2 and the body starts at 16.
    qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    const qsizetype bareEnd = buffer.indexOf("\n\n");
    if (bareEnd >= 0 && (headEnd < 0 || bareEnd < headEnd)) {
        headEnd = bareEnd;
        separator = 2;
    }
    // If no end is found within kMaxHead, keep waiting unless the buffer already exceeds 16384
    // bytes, which gives 431.
    if (headEnd < 0 || headEnd > kMaxHead) {
        if (buffer.size() > kMaxHead)
            refuse(socket, 431, QStringLiteral("za długi nagłówek żądania"));
        return;
    }
    // The head is parsed again on each read until the body is complete; the head bytes do not
    // change, so neither does the result.
    const THeadResult head = ParseHead(buffer.left(headEnd), m_tls);
    if (head.Status != 0) {
        refuse(socket, head.Status, head.Why);
        return;
    }
    const qsizetype bodyStart = headEnd + separator;
    // Bytes past Content-Length are ignored, and a request without Content-Length has an empty
    // body.
    if (buffer.size() < bodyStart + head.ContentLength)
        return;
    TWebRequest request = head.Request;
    request.Body = buffer.mid(bodyStart, head.ContentLength);
    // HEAD answers keep all headers, including the body's Content-Length, but send no body.
    answer(socket, m_handler(request), request.Method != "HEAD");
}

void THttpFrontDoor::refuse(QTcpSocket* socket, int status, const QString& why) {
    TWebResponse response;
    response.Status = status;
    response.ContentType = "text/plain; charset=utf-8";
    response.Body = Reason(status) + ": " + why.toUtf8() + '\n';
    answer(socket, response, true);
}

void THttpFrontDoor::answer(QTcpSocket* socket, const TWebResponse& response, bool withBody) {
    const auto it = m_connections.find(socket);
    // Answered makes this run at most once per connection, and the buffer is freed since no more
    // input is parsed.
    if (it == m_connections.end() || it->second.Answered)
        return;
    it->second.Answered = true;
    it->second.Buffer.clear();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' +
                     Reason(response.Status) + "\r\nServer: kurinos-demo-gateway\r\n";
    if (!response.ContentType.isEmpty())
        out += "Content-Type: " + response.ContentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.Body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.Headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (withBody)
        out += response.Body;
    socket->write(out);
    if (m_tls) {
        socket->disconnectFromHost();
        return;
    }
    // A lingering close: once the answer is out, only our side is shut, and what the client
    // still sends is read and dropped until it closes. Closing at once with unread input would
    // reset the connection and could destroy the answer before the client reads it. The idle
    // timer ends connections whose client stays.
    auto halfClose = [socket] {
        // Runs on each bytesWritten and once right away. It shuts the sending side only when
        // nothing waits to be written and the socket still has a descriptor.
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, halfClose);
    socket->flush();
    halfClose();
}
