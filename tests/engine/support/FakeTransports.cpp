/*
 * Implements scripted HTTP, TLS and SMTP fakes that share one pattern. A start records the
 * request, marks it in flight and, unless manual, queues a completion on the event loop.
 * Completion takes the next scripted reply, or a default when none is left, applies any cookies,
 * clears the in-flight flag and emits Done. Abort counts every call but reports Aborted only for a
 * request in flight. A start counter lets a queued completion tell that its request was already
 * finished or has been replaced.
 */
#include "engine/support/FakeTransports.h"

#include <QMetaObject>

namespace {

// For example, {("a","1"),("b","2")} gives "a=1; b=2", and an empty list gives an empty string.
QString JoinCookies(const QList<QPair<QString, QString>>& cookies) {
    QStringList parts;
    for (const auto& [name, value] : cookies)
        parts.append(name + u'=' + value);
    return parts.join(QLatin1String("; "));
}

}  // namespace

TFakeReply FakePage(const QByteArray& body, int status) {
    TFakeReply reply;
    reply.Response.Status = status;
    reply.Response.Body = body;
    // Every page carries a text/html content type; the status defaults to 200 in the declaration.
    reply.Response.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return reply;
}

TFakeReply FakeFailure(TTransportError error) {
    TFakeReply reply;
    reply.Response.Error = error;
    // A failure has no status or body, only the error and a fixed text.
    reply.Response.ErrorText = QStringLiteral("fake failure");
    return reply;
}

QString DescribeRequest(const THttpRequest& request) {
    return QString::fromLatin1(request.Method) + u' ' + request.Url + QStringLiteral(" body=") +
           QString::fromLatin1(request.Body);
}

// --- HTTP --------------------------------------------------------------------------------------

TFakeHttpClient& TFakeHttpClient::Answer(TFakeReply reply) {
    m_replies.push_back(std::move(reply));
    return *this;
}

TFakeHttpClient& TFakeHttpClient::AnswerPage(const QByteArray& body,
                                             const QStringList& setCookies) {
    TFakeReply reply = FakePage(body);
    reply.SetCookies = setCookies;
    return Answer(std::move(reply));
}

void TFakeHttpClient::Start(const THttpRequest& request) {
    Requests.push_back(request);
    CookieHeadersSent.append(m_cookieHeader);
    m_inFlight = true;
    // If the request is aborted or completed and a new one started before the queued lambda runs,
    // the stale lambda sees another counter value and does nothing, so no reply is consumed twice.
    const quint64 started = ++m_started;
    // Immediate mode takes precedence over manual mode, and Done is emitted before Start returns.
    if (m_immediate) {
        CompleteNext();
    } else if (!m_manual) {
        // Because this is the context object, Qt drops the queued call if the fake is destroyed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, started] {
                if (m_inFlight && started == m_started)
                    CompleteNext();
            },
            Qt::QueuedConnection);
    }
}

bool TFakeHttpClient::CompleteNext() {
    if (!m_inFlight)
        return false;
    // The front reply is copied before it is popped. An empty script yields an empty page with
    // status 200.
    TFakeReply reply = m_replies.empty() ? FakePage(QByteArray()) : m_replies.front();
    if (!m_replies.empty())
        m_replies.pop_front();
    // Cookies are emitted before Done, so the sender already has them when it handles the answer.
    for (const QString& cookie : reply.SetCookies)
        Q_EMIT CookieReceived(cookie);
    // The flag is cleared before Done, so a handler that starts the next request from Done finds
    // the client free.
    m_inFlight = false;
    // Without a scripted FinalUrl, the answer claims no redirect and reports the last request's
    // URL.
    if (reply.Response.FinalUrl.isEmpty() && !Requests.empty())
        reply.Response.FinalUrl = Requests.back().Url;
    Q_EMIT Done(reply.Response);
    return true;
}

// Every call is counted, even when nothing is in flight.
void TFakeHttpClient::Abort() {
    ++Aborts;
    if (!m_inFlight)
        return;
    m_inFlight = false;
    THttpResponse aborted;
    aborted.Error = TTransportError::Aborted;
    Q_EMIT Done(aborted);
}

// --- TLS ---------------------------------------------------------------------------------------

TFakeTlsClient& TFakeTlsClient::Answer(TFakeReply reply) {
    m_replies.push_back(std::move(reply));
    return *this;
}

// Unlike HTTP, there is no immediate mode; the cookie list is recorded as it stood before this
// request.
void TFakeTlsClient::Start(const THttpRequest& request) {
    Requests.push_back(request);
    CookiesSent.append(JoinCookies(m_cookies));
    m_inFlight = true;
    const quint64 started = ++m_started;
    if (!m_manual) {
        QMetaObject::invokeMethod(
            this,
            [this, started] {
                if (m_inFlight && started == m_started)
                    CompleteNext();
            },
            Qt::QueuedConnection);
    }
}

bool TFakeTlsClient::CompleteNext() {
    if (!m_inFlight)
        return false;
    TFakeReply reply = m_replies.empty() ? FakePage(QByteArray()) : m_replies.front();
    if (!m_replies.empty())
        m_replies.pop_front();
    // Names match case-insensitively. An empty value removes a held cookie, and an unknown name
    // with an empty value is ignored. Holding {("SID","1")} and answering {("sid","2"),("x","")}
    // leaves {("SID","2")}, keeping the original casing.
    for (const auto& [name, value] : reply.TlsCookies) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < m_cookies.size(); ++i) {
            if (m_cookies[i].first.compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (value.isEmpty() && found >= 0)
            m_cookies.removeAt(found);
        else if (found >= 0)
            m_cookies[found].second = value;
        else if (!value.isEmpty())
            m_cookies.append({name, value});
    }
    m_inFlight = false;
    Q_EMIT Done(reply.Response);
    return true;
}

void TFakeTlsClient::Abort() {
    ++Aborts;
    if (!m_inFlight)
        return;
    m_inFlight = false;
    THttpResponse aborted;
    aborted.Error = TTransportError::Aborted;
    Q_EMIT Done(aborted);
}

// --- SMTP --------------------------------------------------------------------------------------

TFakeSmtpClient& TFakeSmtpClient::Answer(const QString& reply, TTransportError error) {
    m_replies.push_back({reply, error});
    return *this;
}

void TFakeSmtpClient::Open(const TSmtpOpen& open) {
    Opens.push_back(open);
    start(TSmtpStep::Open);
}

void TFakeSmtpClient::Mail(const TSmtpMail& mail) {
    Mails.push_back(mail);
    start(TSmtpStep::Mail);
}

void TFakeSmtpClient::Quit() {
    start(TSmtpStep::Quit);
}

// Shared by Open, Mail and Quit. The step is stored so that Done and Abort report which one ended,
// and Quit records nothing.
void TFakeSmtpClient::start(TSmtpStep step) {
    m_step = step;
    m_inFlight = true;
    const quint64 started = ++m_started;
    if (!m_manual) {
        QMetaObject::invokeMethod(
            this,
            [this, started] {
                if (m_inFlight && started == m_started)
                    CompleteNext();
            },
            Qt::QueuedConnection);
    }
}

bool TFakeSmtpClient::CompleteNext() {
    if (!m_inFlight)
        return false;
    TFakeSmtpReply reply =
        m_replies.empty() ? TFakeSmtpReply{QStringLiteral("250 OK")} : m_replies.front();
    if (!m_replies.empty())
        m_replies.pop_front();
    // The reply is stored before Done, so a handler reading LastReply sees this step's reply.
    m_lastReply = reply.Reply;
    m_inFlight = false;
    Q_EMIT Done(m_step, reply.Error);
    return true;
}

void TFakeSmtpClient::Abort() {
    ++Aborts;
    if (!m_inFlight)
        return;
    m_inFlight = false;
    Q_EMIT Done(m_step, TTransportError::Aborted);
}
