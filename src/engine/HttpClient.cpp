#include "engine/HttpClient.h"

#include <utility>

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "xml/Cp1250.h"

namespace {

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

THttpClient::~THttpClient() {
    if (m_exchange != nullptr) {
        m_loop.Remove(m_exchange->Easy());
    }
}

bool THttpClient::SetCaBundle(const QString& path, QString* error) {
    if (path.isEmpty()) {
        m_settings.CaCertificates.clear();
        return true;
    }
    QByteArray pem;
    QString problem;
    if (!LoadCaCertificates(path, pem, problem)) {
        if (error != nullptr) {
            *error = problem;
        }
        return false;
    }
    m_settings.CaCertificates = pem;
    return true;
}

void THttpClient::SetTimeouts(std::chrono::seconds connect, std::chrono::seconds stall) {
    m_settings.ConnectTimeout = connect;
    m_settings.StallTimeout = stall;
}

void THttpClient::Start(const THttpRequest& request) {
    Abort();
    ++m_serial;
    m_inFlight = true;
    m_request = request;
    m_redirects = 0;
    const QByteArray method = request.Method.toUpper();
    m_hop = THop{method, request.Url, request.Body, request.ContentType};
    if (method != "GET" && method != "POST" && method != "HEAD") {
        FailLater(TTransportError::Other,
                  QStringLiteral("Unsupported method %1").arg(QString::fromLatin1(method)));
        return;
    }
    StartHop();
}

void THttpClient::StartHop() {
    auto exchange = std::make_unique<TCurlExchange>(m_settings);
    CURL* easy = exchange->Easy();
    if (easy == nullptr) {
        FailLater(TTransportError::Other, QStringLiteral("Cannot create a transfer"));
        return;
    }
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

    m_exchange = std::move(exchange);
    if (!m_loop.Add(easy, [this](CURLcode result) { OnHopFinished(result); })) {
        m_exchange.reset();
        FailLater(TTransportError::Other, QStringLiteral("Cannot start the transfer"));
    }
}

void THttpClient::OnHopFinished(CURLcode result) {
    const std::unique_ptr<TCurlExchange> exchange = std::move(m_exchange);
    const std::uint64_t serial = m_serial;
    const QPointer<THttpClient> self(this);
    // The receiver may abort, start anew or delete us from inside any of these signals.
    for (const QByteArray& setCookie : exchange->SetCookies()) {
        Q_EMIT CookieReceived(Cp1250::Decode(setCookie));
        if (self.isNull() || m_serial != serial) {
            return;
        }
    }

    const int status = exchange->Status();
    const QString target =
        result == CURLE_OK && IsRedirectStatus(status) ? exchange->RedirectUrl() : QString();
    if (!target.isEmpty()) {
        if (m_redirects >= kMaxRedirects) {
            THttpResponse response;
            response.Error = TTransportError::Other;
            response.ErrorText = QStringLiteral("More than %1 redirects").arg(kMaxRedirects);
            response.Status = status;
            response.FinalUrl = m_hop.Url;
            Finish(response);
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

    THttpResponse response;
    response.Error = exchange->ErrorKind(result);
    response.ErrorText = exchange->ErrorText(result);
    response.Status = status;
    response.Body = exchange->Body();
    response.Headers = exchange->Headers();
    response.FinalUrl = m_hop.Url;
    Finish(response);
}

void THttpClient::Abort() {
    if (!m_inFlight) {
        return;
    }
    if (m_exchange != nullptr) {
        m_loop.Remove(m_exchange->Easy());
        m_exchange.reset();
    }
    THttpResponse response;
    response.Error = TTransportError::Aborted;
    response.ErrorText = QStringLiteral("Aborted");
    response.FinalUrl = m_hop.Url;
    Finish(response);
}

void THttpClient::FailLater(TTransportError error, const QString& text) {
    THttpResponse response;
    response.Error = error;
    response.ErrorText = text;
    response.FinalUrl = m_hop.Url;
    const std::uint64_t serial = m_serial;
    QTimer::singleShot(0, this, [this, serial, response] {
        if (m_inFlight && m_serial == serial) {
            Finish(response);
        }
    });
}

void THttpClient::Finish(const THttpResponse& response) {
    m_inFlight = false;
    ++m_serial;
    Q_EMIT Done(response);
}

bool THttpClient::SameOriginAsRequest(const QString& url) const {
    return OriginOf(url) == OriginOf(m_request.Url);
}
