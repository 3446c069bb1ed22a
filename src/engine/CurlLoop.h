#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <curl/curl.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QTimer>

#include "engine/Transport.h"

class QSocketNotifier;

// Runs libcurl transfers on the Qt event loop of the calling thread: curl's sockets are watched by
// socket notifiers and its time-outs by one timer, so nothing blocks and no thread is started.
class TCurlLoop : public QObject {
    Q_OBJECT
public:
    using TFinished = std::function<void(CURLcode result)>;
    using TSent = std::function<void()>;

    explicit TCurlLoop(QObject* parent = nullptr);
    ~TCurlLoop() override;

    // Starts a transfer. The handle stays the caller's; it must leave the loop (Remove, or its
    // completion) before it is cleaned up. finished runs once from the event loop, after the
    // handle has been taken out of the loop. Returns false when curl refuses the handle; finished
    // is then never called. sent, when given, runs from the event loop each time the request has
    // gone out and the answer is awaited, before the answer can arrive: work put off until then
    // costs the transfer nothing.
    bool Add(CURL* easy, TFinished finished, TSent sent = {});
    // Ends a transfer without calling its finished callback. Unknown handles are ignored.
    void Remove(CURL* easy);

private:
    struct TTransfer {
        TCurlLoop* Loop = nullptr;
        std::uint64_t Id = 0;
        TFinished Finished;
        TSent Sent;
        // Set by curl when the request is about to go out, cleared when Sent has run.
        bool Going = false;
    };
    struct TWatch {
        QSocketNotifier* Read = nullptr;
        QSocketNotifier* Write = nullptr;
    };

    static int OnSocketChange(CURL* easy, curl_socket_t socket, int what, void* loop, void*);
    static int OnTimerChange(CURLM* multi, long timeoutMs, void* loop);
    static int OnRequestReady(void* transfer, char*, char*, int, int);
    void Watch(curl_socket_t socket, int what);
    QSocketNotifier* Notifier(curl_socket_t socket, bool write);
    void Action(curl_socket_t socket, int events);
    void DeliverCompletions();
    void DeliverSent();

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, TWatch> m_watches;
    // Disabled notifiers of closed sockets, kept for the next ones.
    std::vector<QSocketNotifier*> m_spareReads;
    std::vector<QSocketNotifier*> m_spareWrites;
    std::map<CURL*, TTransfer> m_transfers;
    std::uint64_t m_nextId = 0;
    bool m_inCurl = false;
    bool m_anyGoing = false;
};

// What every easy handle of the sender's clients shares.
struct TCurlSettings {
    TProxySettings Proxy;
    // Tunnel every request through the proxy with CONNECT, plain HTTP too.
    bool TunnelThroughProxy = false;
    // PEM certificates to trust; empty means curl's default store alone.
    QByteArray CaCertificates;
    // Zero leaves curl's defaults: 300 seconds to connect, no stall limit.
    std::chrono::seconds ConnectTimeout{0};
    // A transfer that moves no byte for this long ends with a time-out.
    std::chrono::seconds StallTimeout{0};
};

// Easy handles a client keeps for its next requests: a handle is made once and reset to curl's
// defaults between requests instead of being made and set up anew each time. Connections belong
// to the client's curl loop either way, so what goes on the wire does not change.
class TCurlHandlePool {
public:
    TCurlHandlePool() = default;
    ~TCurlHandlePool();
    TCurlHandlePool(const TCurlHandlePool&) = delete;
    TCurlHandlePool& operator=(const TCurlHandlePool&) = delete;

    // A handle as curl_easy_init makes it (a kept one was reset by Give), or null.
    CURL* Take();
    // Resets and keeps a handle that is in no curl loop any more.
    void Give(CURL* easy);

private:
    // A redirect makes its next exchange while the one before still exists, and a request's
    // finished exchange is kept until the next one is on its way: three are enough.
    static constexpr size_t kKept = 3;
    std::vector<CURL*> m_spare;
};

// One exchange on one easy handle: sets the options shared by both clients and collects what
// the server answers. Callbacks only fill this object; nothing is emitted from inside curl.
class TCurlExchange {
public:
    // With a pool the handle comes from it and goes back to it, while the pool still exists.
    explicit TCurlExchange(const TCurlSettings& settings, std::weak_ptr<TCurlHandlePool> pool = {});
    ~TCurlExchange();
    TCurlExchange(const TCurlExchange&) = delete;
    TCurlExchange& operator=(const TCurlExchange&) = delete;

    // Null when curl could not make a handle.
    CURL* Easy() const { return m_easy; }
    // Extra request header lines ("Name: value", or "Name:" to drop one curl would send).
    void SetHeaderLines(const QList<QByteArray>& lines);
    void SetMethod(const QByteArray& method, const QByteArray& body);

    int Status() const;
    const QByteArray& Body() const { return m_body; }
    // Of the last response only (an interim 1xx response's headers are dropped).
    const QList<QPair<QByteArray, QByteArray>>& Headers() const { return m_headers; }
    // Every Set-Cookie value of every response on this handle, in order.
    const QList<QByteArray>& SetCookies() const { return m_setCookies; }
    // The absolute target of a redirect answer, empty when there is none.
    QString RedirectUrl() const;

    TTransportError ErrorKind(CURLcode result) const;
    QString ErrorText(CURLcode result) const;

    // A response body beyond this size ends the exchange with an error.
    static constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* exchange);
    static size_t OnBody(char* data, size_t size, size_t count, void* exchange);

    CURL* m_easy = nullptr;
    std::weak_ptr<TCurlHandlePool> m_pool;
    curl_slist* m_headerList = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QList<QByteArray> m_setCookies;
    bool m_lastWasCookie = false;
    bool m_bodyTooLarge = false;
};

// The URL as curl takes it: surrounding white space dropped, spaces, control characters and
// characters beyond ASCII percent-encoded (as windows-1250 bytes).
QByteArray CurlUrl(QStringView url);
// A header value with CR, LF and NUL removed, so that no text can add header lines.
QByteArray HeaderSafe(QStringView value);
// The certificates of curl's default store followed by those of the given PEM file. False when
// the file cannot be read or holds no certificate.
bool LoadCaCertificates(const QString& path, QByteArray& pem, QString& error);
// Trusts the certificates of a PEM file besides the system's. False, and the settings unchanged,
// when the file is unusable; an empty path goes back to the system's certificates alone.
bool SetCaBundle(TCurlSettings& settings, const QString& path, QString* error);

// The life of one request of a client on its curl loop: in flight or not, the exchange under
// way, and the one report (Done) each request ends with. A stale deferred failure or a late
// completion recognises itself by the serial, which changes with every start and end.
class TCurlRequest {
public:
    using TReport = std::function<void(const THttpResponse&)>;

    // `owner` carries the deferred reports; `report` hands a response to the client's Done.
    TCurlRequest(TCurlLoop& loop, QObject* owner, TReport report);
    ~TCurlRequest();
    TCurlRequest(const TCurlRequest&) = delete;
    TCurlRequest& operator=(const TCurlRequest&) = delete;

    void Begin();
    bool InFlight() const { return m_inFlight; }
    std::uint64_t Serial() const { return m_serial; }
    // Puts the exchange on the loop; `done` gets curl's result and `sent`, when given, hears
    // that the request went out (see TCurlLoop::Add). When it cannot run, the request fails
    // later with Other.
    void Run(std::unique_ptr<TCurlExchange> exchange, std::function<void(CURLcode)> done,
             const QString& url, TCurlLoop::TSent sent = {});
    // The finished exchange, taken off this request.
    std::unique_ptr<TCurlExchange> TakeExchange() { return std::move(m_exchange); }
    // Keeps a finished exchange until the next request has gone out: taking its handle back
    // and freeing what it collected then waits for the answer instead of holding up the
    // request.
    void Retire(std::unique_ptr<TCurlExchange> exchange) { m_retired = std::move(exchange); }
    // Reports Aborted at once when a request is in flight.
    void Abort(const QString& url);
    // Reports the failure from the event loop, unless the request has ended meanwhile.
    void FailLater(TTransportError error, const QString& text, const QString& url);
    void Finish(const THttpResponse& response);

    // What a finished exchange answered.
    static THttpResponse ResponseOf(const TCurlExchange& exchange, CURLcode result,
                                    const QString& url);

private:
    TCurlLoop& m_loop;
    QObject* m_owner;
    TReport m_report;
    std::unique_ptr<TCurlExchange> m_exchange;
    std::unique_ptr<TCurlExchange> m_retired;
    bool m_inFlight = false;
    std::uint64_t m_serial = 0;
};
