#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QString>

#include "engine/CurlLoop.h"
#include "engine/Transport.h"

// The sender's plain HTTP client on libcurl. Redirects are followed here rather than inside
// curl, one request per step, so that cookies reported by one step (CookieReceived) and handed
// back through SetCookieHeader are already sent by the next step.
class THttpClient : public IHttpClient {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 20;
    // The sender sets no limits of its own; these only keep a dead peer from holding a run.
    static constexpr std::chrono::seconds kDefaultConnectTimeout{120};
    static constexpr std::chrono::seconds kDefaultStallTimeout{300};

    explicit THttpClient(QObject* parent = nullptr);
    ~THttpClient() override;

    // Starts a request; one still in flight is aborted first (its Done reports Aborted).
    // Done always comes later from the event loop, never from inside Start.
    void Start(const THttpRequest& request) override;
    // Done reports Aborted before Abort returns; the ended request reports nothing more.
    void Abort() override;
    bool InFlight() const override { return m_transfer.InFlight(); }
    void SetCookieHeader(const QString& header) override { m_cookieHeader = header; }
    void SetProxy(const TProxySettings& proxy) override { m_settings.Proxy = proxy; }

    // Trusts the certificates of a PEM file besides the system's, for https addresses and
    // redirects. False, and the trust unchanged, when the file is unusable; an empty path goes
    // back to the system's certificates alone.
    bool SetCaBundle(const QString& path, QString* error = nullptr);
    // Zero turns a limit off.
    void SetTimeouts(std::chrono::seconds connect, std::chrono::seconds stall);

private:
    struct THop {
        QByteArray Method;
        QString Url;
        QByteArray Body;
        QString ContentType;
    };

    void StartHop();
    void OnHopFinished(CURLcode result);
    bool SameOriginAsRequest(const QString& url) const;

    TCurlLoop m_loop;
    // Outlives the exchanges of m_transfer; an exchange still alive after the client (one it
    // was handing over when the client was deleted) cleans its handle up itself.
    std::shared_ptr<TCurlHandlePool> m_handles = std::make_shared<TCurlHandlePool>();
    TCurlSettings m_settings;
    QString m_cookieHeader;
    THttpRequest m_request;
    THop m_hop;
    int m_redirects = 0;
    TCurlRequest m_transfer{m_loop, this,
                            [this](const THttpResponse& response) { Q_EMIT Done(response); }};
};
