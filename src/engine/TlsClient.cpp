#include "engine/TlsClient.h"

#include <utility>

#include <QTimer>

#include "xml/Cp1250.h"

TTlsClient::TTlsClient(QObject* parent) : ITlsClient(parent) {
    m_settings.TunnelThroughProxy = true;
    SetOperationTimeout(kDefaultOperationTimeout);
}

TTlsClient::~TTlsClient() {
    if (m_exchange != nullptr) {
        m_loop.Remove(m_exchange->Easy());
    }
}

void TTlsClient::SetCookies(const QList<QPair<QString, QString>>& cookies) {
    m_cookies.clear();
    for (const auto& cookie : cookies) {
        if (!cookie.second.isEmpty()) {
            m_cookies.append(cookie);
        }
    }
}

bool TTlsClient::SetCaBundle(const QString& path, QString* error) {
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
    const QString value = setCookie.mid(equals + 1, semicolon < 0 ? -1 : semicolon - equals - 1);
    for (qsizetype i = 0; i < m_cookies.size(); ++i) {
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
    Abort();
    ++m_serial;
    m_inFlight = true;
    m_request = request;
    m_method = request.Method.toUpper();
    if (m_method != "GET" && m_method != "POST" && m_method != "HEAD") {
        FailLater(TTransportError::Other,
                  QStringLiteral("Unsupported method %1").arg(QString::fromLatin1(m_method)));
        return;
    }
    auto exchange = std::make_unique<TCurlExchange>(m_settings);
    CURL* easy = exchange->Easy();
    if (easy == nullptr) {
        FailLater(TTransportError::Other, QStringLiteral("Cannot create a transfer"));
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
        curl_easy_setopt(easy, CURLOPT_USERNAME, Cp1250::Encode(request.User).constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Cp1250::Encode(request.Password).constData());
    }

    m_exchange = std::move(exchange);
    if (!m_loop.Add(easy, [this](CURLcode result) { OnFinished(result); })) {
        m_exchange.reset();
        FailLater(TTransportError::Other, QStringLiteral("Cannot start the transfer"));
    }
}

void TTlsClient::OnFinished(CURLcode result) {
    const std::unique_ptr<TCurlExchange> exchange = std::move(m_exchange);
    for (const QByteArray& setCookie : exchange->SetCookies()) {
        TakeSetCookie(Cp1250::Decode(setCookie));
    }
    THttpResponse response;
    response.Error = exchange->ErrorKind(result);
    response.ErrorText = exchange->ErrorText(result);
    response.Status = exchange->Status();
    response.Body = exchange->Body();
    response.Headers = exchange->Headers();
    response.FinalUrl = m_request.Url;
    Finish(response);
}

void TTlsClient::Abort() {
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
    response.FinalUrl = m_request.Url;
    Finish(response);
}

void TTlsClient::FailLater(TTransportError error, const QString& text) {
    THttpResponse response;
    response.Error = error;
    response.ErrorText = text;
    response.FinalUrl = m_request.Url;
    const std::uint64_t serial = m_serial;
    QTimer::singleShot(0, this, [this, serial, response] {
        if (m_inFlight && m_serial == serial) {
            Finish(response);
        }
    });
}

void TTlsClient::Finish(const THttpResponse& response) {
    m_inFlight = false;
    ++m_serial;
    Q_EMIT Done(response);
}
