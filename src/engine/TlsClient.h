#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "engine/CurlLoop.h"
#include "engine/Transport.h"

// The sender's TLS client on libcurl: one request, no redirects, a limit on every network step,
// CONNECT through a proxy, and its own cookie list. The certificate is always verified.
// Bodies come back as received; the interpreter turns a GET page into CR LF lines.
class TTlsClient : public ITlsClient {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDefaultOperationTimeout{90};

    explicit TTlsClient(QObject* parent = nullptr);
    ~TTlsClient() override;

    // Starts a request; one still in flight is aborted first. Done always comes later from the
    // event loop, never from inside Start.
    void Start(const THttpRequest& request) override;
    // Done reports Aborted before Abort returns; the ended request reports nothing more.
    void Abort() override;
    bool InFlight() const override { return m_transfer.InFlight(); }
    QList<QPair<QString, QString>> Cookies() const override { return m_cookies; }
    // Entries with an empty value are left out.
    void SetCookies(const QList<QPair<QString, QString>>& cookies) override;
    void SetProxy(const TProxySettings& proxy) override { m_settings.Proxy = proxy; }

    // Trusts the certificates of a PEM file besides the system's. False, and the trust
    // unchanged, when the file is unusable; an empty path goes back to the system's alone.
    bool SetCaBundle(const QString& path, QString* error = nullptr);
    // Connecting (TLS handshake included) may take this long, and so may a stall: a transfer
    // that moves no byte for this long ends with Timeout. curl judges stalls on a speed averaged
    // over a few seconds, so a stall is noticed up to about five seconds later.
    void SetOperationTimeout(std::chrono::seconds limit);

private:
    // Takes one Set-Cookie value into the list: the name up to the first "=", the value up to
    // the next ";"; names compare without regard to case; an empty value removes the entry.
    void TakeSetCookie(const QString& setCookie);
    // "a=1; b=2", empty for an empty list.
    QString CookieHeader() const;
    void OnFinished(CURLcode result);

    TCurlLoop m_loop;
    TCurlSettings m_settings;
    QList<QPair<QString, QString>> m_cookies;
    THttpRequest m_request;
    QByteArray m_method;
    TCurlRequest m_transfer{m_loop, this,
                            [this](const THttpResponse& response) { Q_EMIT Done(response); }};
};
