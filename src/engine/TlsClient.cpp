/*
 * Runs one HTTPS request at a time on a libcurl exchange and keeps a cookie list across requests.
 * Start checks the method, builds a fresh exchange from the shared settings, adds the headers,
 * cookies and credentials, and hands it to the transfer object, which later calls OnFinished.
 * OnFinished folds every Set-Cookie value into the list before the response is reported, so a
 * receiver of Done already sees the updated cookies. The settings carry the proxy, timeouts and
 * trusted certificates into each new exchange.
 */
#include "engine/TlsClient.h"

#include <utility>

#include <QTimer>

#include "xml/Cp1250.h"

TTlsClient::TTlsClient(QObject* parent) : ITlsClient(parent) {
    m_settings.TunnelThroughProxy = true;
    // The same limit serves for connecting and for a stall, so the default gives 90 seconds for
    // each.
    SetOperationTimeout(kDefaultOperationTimeout);
}

TTlsClient::~TTlsClient() = default;

void TTlsClient::SetCookies(const QList<QPair<QString, QString>>& cookies) {
    m_cookies.clear();
    for (const auto& cookie : cookies) {
        // An empty value means "no such cookie", so it is never stored; Cookies() then returns
        // only real entries.
        if (!cookie.second.isEmpty()) {
            m_cookies.append(cookie);
        }
    }
}

bool TTlsClient::SetCaBundle(const QString& path, QString* error) {
    return ::SetCaBundle(m_settings, path, error);
}

void TTlsClient::SetOperationTimeout(std::chrono::seconds limit) {
    m_settings.ConnectTimeout = limit;
    m_settings.StallTimeout = limit;
}

void TTlsClient::TakeSetCookie(const QString& setCookie) {
    const qsizetype equals = setCookie.indexOf(u'=');
    if (equals < 0) {
        return;
    }
    const QString name = setCookie.left(equals);
    const qsizetype semicolon = setCookie.indexOf(u';', equals + 1);
    // For "SID=abc; Path=/", equals is 3 and semicolon is 7, so mid(4, 3) gives "abc"; "SID="
    // yields an empty value, which removes SID.
    const QString value = setCookie.mid(equals + 1, semicolon < 0 ? -1 : semicolon - equals - 1);
    for (qsizetype i = 0; i < m_cookies.size(); ++i) {
        // A match keeps the entry's place in the list but takes the new spelling of the name.
        if (m_cookies[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value.isEmpty()) {
                m_cookies.removeAt(i);
            } else {
                m_cookies[i] = {name, value};
            }
            return;
        }
    }
    if (!value.isEmpty()) {
        m_cookies.append({name, value});
    }
}

QString TTlsClient::CookieHeader() const {
    QStringList parts;
    for (const auto& cookie : m_cookies) {
        parts.append(cookie.first + u'=' + cookie.second);
    }
    return parts.join(QStringLiteral("; "));
}

void TTlsClient::Start(const THttpRequest& request) {
    // Aborting first makes the previous request's Done(Aborted) come before anything of the new
    // one.
    Abort();
    m_transfer.Begin();
    m_request = request;
    m_method = request.Method.toUpper();
    if (m_method != "GET" && m_method != "POST" && m_method != "HEAD") {
        // Failing through FailLater keeps Done out of Start, even when the method is rejected.
        m_transfer.FailLater(
            TTransportError::Other,
            QStringLiteral("Unsupported method %1").arg(QString::fromLatin1(m_method)),
            m_request.Url);
        return;
    }
    auto exchange = std::make_unique<TCurlExchange>(m_settings);
    CURL* easy = exchange->Easy();
    if (easy == nullptr) {
        m_transfer.FailLater(TTransportError::Other, QStringLiteral("Cannot create a transfer"),
                             m_request.Url);
        return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, CurlUrl(request.Url).constData());
    exchange->SetMethod(m_method, request.Body);
    // This client never sent an Accept header.
    QList<QByteArray> lines{"Accept:"};
    if (m_method == "POST" && !request.ContentType.isEmpty()) {
        lines.append("Content-Type: " + HeaderSafe(request.ContentType));
    }
    exchange->SetHeaderLines(lines);
    if (!request.Referer.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_REFERER, HeaderSafe(request.Referer).constData());
    }
    const QString cookies = CookieHeader();
    if (!cookies.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_COOKIE, HeaderSafe(cookies).constData());
    }
    // Basic authorisation for the APIs that want it over HTTPS; this client follows no
    // redirects, so the credentials only ever reach the host the script named.
    if (!request.User.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        // The user name and password go out as windows-1250 bytes.
        curl_easy_setopt(easy, CURLOPT_USERNAME, Cp1250::Encode(request.User).constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Cp1250::Encode(request.Password).constData());
    }

    m_transfer.Run(
        std::move(exchange), [this](CURLcode result) { OnFinished(result); }, m_request.Url,
        [this] { Q_EMIT RequestSent(); });
}

void TTlsClient::OnFinished(CURLcode result) {
    std::unique_ptr<TCurlExchange> exchange = m_transfer.TakeExchange();
    for (const QByteArray& setCookie : exchange->SetCookies()) {
        TakeSetCookie(Cp1250::Decode(setCookie));
    }
    const THttpResponse response = TCurlRequest::ResponseOf(*exchange, result, m_request.Url);
    // The response is built before the exchange is handed back to the transfer object.
    m_transfer.Retire(std::move(exchange));
    m_transfer.Finish(response);
}

void TTlsClient::Abort() {
    m_transfer.Abort(m_request.Url);
}
