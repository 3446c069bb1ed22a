#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace HttpTest {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Runs the event loop until done() holds; false when the guard time ran out first.
bool WaitUntil(const std::function<bool()>& done, int guardMs = 20000);

// One request as the server read it.
struct TRecordedRequest {
    QByteArray head;  // request line and header lines, CR LF kept, without the blank line
    QByteArray method;
    QByteArray target;
    QByteArray version;
    HeaderList headers;
    QByteArray body;

    // The first value of that header (name without regard to case), empty when absent.
    QByteArray Header(QByteArrayView name) const;
    bool HasHeader(QByteArrayView name) const;
    // The path of the target without its query, also for the absolute form a proxy gets.
    QByteArray Path() const;
};

// What the server does with one request.
struct Answer {
    enum class End {
        Close,  // orderly close after the bytes
        Reset,  // a TCP reset after the bytes
        Hold,   // keep the connection open and say nothing more
    };
    QByteArray bytes;
    End end = End::Close;
    int delayMs = 0;     // before the bytes go out
    int endDelayMs = 0;  // between the bytes and the end, so that the client reads them first
};

// A complete HTTP/1.0 answer with a Content-Length header for the body.
Answer Reply(int status, const HeaderList& headers = {}, const QByteArray& body = {});
Answer Redirect(int status, const QByteArray& location, const HeaderList& headers = {});

// A scriptable HTTP/1.x server on 127.0.0.1 (with TLS when given a configuration) that records
// every request. Unknown paths get the fallback answer, a 404 unless set.
class THttpTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<Answer(const TRecordedRequest&)>;

    explicit THttpTestServer(QObject* parent = nullptr);
    ~THttpTestServer() override;

    // With a configuration the server speaks TLS.
    bool Listen(const QSslConfiguration* tls = nullptr);
    quint16 Port() const;
    // "http://127.0.0.1:port" (https with TLS) followed by the path.
    QString Url(const QString& path = {}) const;

    void On(const QByteArray& path, const Answer& answer);
    void On(const QByteArray& path, Handler handler);
    void SetFallback(const Answer& answer) { m_fallback = answer; }

    const QList<TRecordedRequest>& Requests() const { return m_requests; }
    QList<QByteArray> Paths() const;
    // Connections that have ended, closed by either side.
    int ClosedConnections() const { return m_closed; }

Q_SIGNALS:
    void RequestReceived();

private:
    void OnConnection();
    void OnReadyRead(QTcpSocket* socket);
    void Respond(QTcpSocket* socket, const TRecordedRequest& request);
    void Send(QTcpSocket* socket, const Answer& answer);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    std::map<QByteArray, Handler> m_routes;
    Answer m_fallback;
    // Connections still reading their request.
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::set<QTcpSocket*> m_open;
    QList<TRecordedRequest> m_requests;
    int m_closed = 0;
};

// A loopback port on which nothing listens (taken and released again).
quint16 UnusedPort();

// A loopback port that refuses every connection for as long as this object lives: it is bound
// and never listens, so no other program can start listening there meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    quint16 Port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

}  // namespace HttpTest
