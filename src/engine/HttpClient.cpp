/*
 * Runs one HTTP request at a time on a TCurlRequest and follows redirects itself, one curl
 * exchange per hop. Start ends any request still in flight, begins a new one and builds the first
 * hop. StartHop turns the current hop and the original request into a configured exchange and puts
 * it on the loop. OnHopFinished hands out the cookies, then either rewrites m_hop for a redirect
 * and starts the next hop, or reports the response. m_request stays as the caller gave it for the
 * whole request, while m_hop changes with each redirect.
 */
#include "engine/HttpClient.h"

#include <utility>

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "xml/Cp1250.h"

namespace {

// Sent on every hop, including hops after a redirect.
const char kAccept[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct TOrigin {
    QString Scheme;
    QString Host;
    int Port = -1;
    bool operator==(const TOrigin&) const = default;
};

TOrigin OriginOf(const QString& url) {
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    return {scheme, parsed.host().toLower(),
            parsed.port(scheme == QLatin1String("https") ? 443 : 80)};
}

}  // namespace

THttpClient::THttpClient(QObject* parent) : IHttpClient(parent) {
    m_settings.ConnectTimeout = kDefaultConnectTimeout;
    m_settings.StallTimeout = kDefaultStallTimeout;
}

THttpClient::~THttpClient() = default;

bool THttpClient::SetCaBundle(const QString& path, QString* error) {
    return ::SetCaBundle(m_settings, path, error);
}

void THttpClient::SetTimeouts(std::chrono::seconds connect, std::chrono::seconds stall) {
    m_settings.ConnectTimeout = connect;
    m_settings.StallTimeout = stall;
}

void THttpClient::Start(const THttpRequest& request) {
    // Abort reports Aborted for a request still in flight before Begin moves on to a new one.
    Abort();
    m_transfer.Begin();
    m_request = request;
    m_redirects = 0;
    const QByteArray method = request.Method.toUpper();
    m_hop = THop{method, request.Url, request.Body, request.ContentType};
    // The failure comes from the event loop, so the caller's report never runs inside Start.
    if (method != "GET" && method != "POST" && method != "HEAD") {
        m_transfer.FailLater(
            TTransportError::Other,
            QStringLiteral("Unsupported method %1").arg(QString::fromLatin1(method)), m_hop.Url);
        return;
    }
    StartHop();
}

void THttpClient::StartHop() {
    auto exchange = std::make_unique<TCurlExchange>(m_settings, m_handles);
    CURL* easy = exchange->Easy();
    if (easy == nullptr) {
        m_transfer.FailLater(TTransportError::Other, QStringLiteral("Cannot create a transfer"),
                             m_hop.Url);
        return;
    }
    // curl copies string options, so the temporaries built here and below may go away after each
    // call.
    curl_easy_setopt(easy, CURLOPT_URL, CurlUrl(m_hop.Url).constData());
    exchange->SetMethod(m_hop.Method, m_hop.Body);

    QList<QByteArray> lines{kAccept};
    if (m_hop.Method == "POST" && !m_hop.ContentType.isEmpty()) {
        lines.append("Content-Type: " + HeaderSafe(m_hop.ContentType));
    }
    exchange->SetHeaderLines(lines);
    if (!m_request.Referer.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_REFERER, HeaderSafe(m_request.Referer).constData());
    }
    if (!m_cookieHeader.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_COOKIE, HeaderSafe(m_cookieHeader).constData());
    }
    if (!m_request.UserAgent.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, HeaderSafe(m_request.UserAgent).constData());
    }
    // A range needs both ends: "0" and "499" give "0-499".
    if (!m_request.RangeFrom.isEmpty() && !m_request.RangeTo.isEmpty()) {
        const QByteArray range =
            HeaderSafe(m_request.RangeFrom) + '-' + HeaderSafe(m_request.RangeTo);
        curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
    }
    // Credentials go only where the script sent them, not to another host a redirect names.
    if (!m_request.User.isEmpty() && SameOriginAsRequest(m_hop.Url)) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, Cp1250::Encode(m_request.User).constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Cp1250::Encode(m_request.Password).constData());
    }

    m_transfer.Run(
        std::move(exchange), [this](CURLcode result) { OnHopFinished(result); }, m_hop.Url,
        [this] { Q_EMIT RequestSent(); });
}

void THttpClient::OnHopFinished(CURLcode result) {
    std::unique_ptr<TCurlExchange> exchange = m_transfer.TakeExchange();
    // The serial taken here shows whether a signal receiver has aborted or restarted the request.
    const std::uint64_t serial = m_transfer.Serial();
    const QPointer<THttpClient> self(this);
    // The receiver may abort, start anew or delete us from inside any of these signals.
    for (const QByteArray& setCookie : exchange->SetCookies()) {
        Q_EMIT CookieReceived(Cp1250::Decode(setCookie));
        if (self.isNull() || m_transfer.Serial() != serial) {
            return;
        }
    }

    const int status = exchange->Status();
    // Only a successful transfer with a redirect status and a target is followed; a 302 without a
    // target is reported as an ordinary response.
    const QString target =
        result == CURLE_OK && IsRedirectStatus(status) ? exchange->RedirectUrl() : QString();
    if (!target.isEmpty()) {
        // After kMaxRedirects followed hops, the next redirect ends the request with Other and
        // that redirect's status.
        if (m_redirects >= kMaxRedirects) {
            THttpResponse response;
            response.Error = TTransportError::Other;
            response.ErrorText = QStringLiteral("More than %1 redirects").arg(kMaxRedirects);
            response.Status = status;
            response.FinalUrl = m_hop.Url;
            m_transfer.Finish(response);
            return;
        }
        ++m_redirects;
        // As browsers do: 301/302/303 turn a POST into a GET without body; 307/308 repeat it.
        const bool toGet = (status == 303 && m_hop.Method != "HEAD") ||
                           ((status == 301 || status == 302) && m_hop.Method == "POST");
        if (toGet) {
            m_hop.Method = "GET";
            m_hop.Body.clear();
            m_hop.ContentType.clear();
        }
        m_hop.Url = target;
        StartHop();
        return;
    }

    const THttpResponse response = TCurlRequest::ResponseOf(*exchange, result, m_hop.Url);
    m_transfer.Retire(std::move(exchange));
    m_transfer.Finish(response);
}

void THttpClient::Abort() {
    m_transfer.Abort(m_hop.Url);
}

// The check is always against the caller's first URL, not the previous hop, so a redirect chain
// that returns to the original origin gets the credentials back.
bool THttpClient::SameOriginAsRequest(const QString& url) const {
    return OriginOf(url) == OriginOf(m_request.Url);
}
