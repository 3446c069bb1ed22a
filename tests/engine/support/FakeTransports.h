#pragma once

#include <deque>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "engine/Transport.h"

// Transports for the interpreter's tests: they record what the sender asks for and answer from
// a script of replies, without any network. By default a request completes from the event loop,
// as a real one does; in manual mode it waits until the test completes it.

// One scripted answer of an HTTP or TLS client.
struct TFakeReply {
    THttpResponse Response;
    // Set-Cookie values reported before the answer (plain client).
    QStringList SetCookies;
    // Cookies the TLS client holds after the answer (name, value; an empty value removes).
    QList<QPair<QString, QString>> TlsCookies;
};

TFakeReply FakePage(const QByteArray& body, int status = 200);
TFakeReply FakeFailure(TTransportError error);

class TFakeHttpClient : public IHttpClient {
public:
    TFakeHttpClient& Answer(TFakeReply reply);
    TFakeHttpClient& AnswerPage(const QByteArray& body, const QStringList& setCookies = {});
    void SetManual(bool manual) { m_manual = manual; }
    // Completes each request inside Start, as a client may do with an address it cannot use.
    void SetImmediate(bool immediate) { m_immediate = immediate; }
    // Completes the request in flight with the next scripted answer (an empty page when none is
    // left). False when nothing is in flight.
    bool CompleteNext();
    // Reports a completion whether or not a request is in flight: a late or stray answer.
    void EmitLate(const THttpResponse& response) { Q_EMIT Done(response); }

    void Start(const THttpRequest& request) override;
    void Abort() override;
    bool InFlight() const override { return m_inFlight; }
    void SetCookieHeader(const QString& header) override { m_cookieHeader = header; }
    void SetProxy(const TProxySettings& proxy) override { Proxy = proxy; }

    std::vector<THttpRequest> Requests;
    // The cookie header as it stood when each request started.
    QStringList CookieHeadersSent;
    QString CurrentCookieHeader() const { return m_cookieHeader; }
    TProxySettings Proxy;
    int Aborts = 0;

private:
    std::deque<TFakeReply> m_replies;
    QString m_cookieHeader;
    bool m_inFlight = false;
    bool m_manual = false;
    bool m_immediate = false;
    quint64 m_started = 0;
};

class TFakeTlsClient : public ITlsClient {
public:
    TFakeTlsClient& Answer(TFakeReply reply);
    void SetManual(bool manual) { m_manual = manual; }
    bool CompleteNext();
    void EmitLate(const THttpResponse& response) { Q_EMIT Done(response); }

    void Start(const THttpRequest& request) override;
    void Abort() override;
    bool InFlight() const override { return m_inFlight; }
    QList<QPair<QString, QString>> Cookies() const override { return m_cookies; }
    void SetCookies(const QList<QPair<QString, QString>>& cookies) override { m_cookies = cookies; }
    void SetProxy(const TProxySettings& proxy) override { Proxy = proxy; }

    std::vector<THttpRequest> Requests;
    // The cookie list as it stood when each request started, as "a=1; b=2".
    QStringList CookiesSent;
    TProxySettings Proxy;
    int Aborts = 0;

private:
    std::deque<TFakeReply> m_replies;
    QList<QPair<QString, QString>> m_cookies;
    bool m_inFlight = false;
    bool m_manual = false;
    quint64 m_started = 0;
};

// One scripted mail step: the server's last reply line, or a connection error.
struct TFakeSmtpReply {
    QString Reply;
    TTransportError Error = TTransportError::None;
};

class TFakeSmtpClient : public ISmtpClient {
public:
    TFakeSmtpClient& Answer(const QString& reply, TTransportError error = TTransportError::None);
    void SetManual(bool manual) { m_manual = manual; }
    bool CompleteNext();
    void EmitLate(TSmtpStep step, TTransportError error) { Q_EMIT Done(step, error); }

    void Open(const TSmtpOpen& open) override;
    void Mail(const TSmtpMail& mail) override;
    void Quit() override;
    void Abort() override;
    bool InFlight() const override { return m_inFlight; }
    QString LastReply() const override { return m_lastReply; }

    std::vector<TSmtpOpen> Opens;
    std::vector<TSmtpMail> Mails;
    int Aborts = 0;

private:
    void start(TSmtpStep step);

    std::deque<TFakeSmtpReply> m_replies;
    QString m_lastReply;
    TSmtpStep m_step = TSmtpStep::Open;
    bool m_inFlight = false;
    bool m_manual = false;
    quint64 m_started = 0;
};

// Readable failure output.
QString DescribeRequest(const THttpRequest& request);
