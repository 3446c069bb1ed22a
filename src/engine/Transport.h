#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

// How a request ended below the HTTP level. An HTTP status is never an error.
enum class TTransportError {
    None,
    Aborted,  // the run was stopped; the completion must not move anything
    HostNotFound,
    ConnectFailed,   // refused, unreachable, proxy refused the tunnel
    ConnectionLost,  // reset or closed in the middle of an exchange
    Timeout,
    TlsFailed,  // handshake failed, certificate not trusted
    Other,
};

struct TProxySettings {
    QString Host;
    QString Port;
    QString User;
    QString Password;
    bool IsSet() const { return !Host.isEmpty(); }
};

// One request of a gateway script.
struct THttpRequest {
    QByteArray Method;  // "GET", "POST", "HEAD"
    QString Url;
    QString Referer;
    QByteArray Body;
    QString ContentType;  // for a body
    // "Range: bytes=From-To" when both are given.
    QString RangeFrom;
    QString RangeTo;
    // Basic authorisation when the user name is set.
    QString User;
    QString Password;
    // Empty: the browser-like agent the gateways know.
    QString UserAgent;
};

struct THttpResponse {
    TTransportError Error = TTransportError::None;
    QString ErrorText;
    int Status = 0;
    // Of the final response after redirects.
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    // The address of the final response (where redirects led).
    QString FinalUrl;
};

// The plain HTTP client of the sender: HTTP/1.0, follows redirects (a redirected POST goes on
// as a GET), and reports every Set-Cookie header of every response, redirects included.
// Requests complete asynchronously through Done; at most one is in flight.
class IHttpClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void Start(const THttpRequest& request) = 0;
    // Ends the request in flight; Done then reports Aborted (or nothing, if it had finished).
    virtual void Abort() = 0;
    virtual bool InFlight() const = 0;
    // The "Cookie:" header value sent with every request; empty sends none.
    virtual void SetCookieHeader(const QString& header) = 0;
    virtual void SetProxy(const TProxySettings& proxy) = 0;

Q_SIGNALS:
    // The value of one Set-Cookie header, in the order the responses brought them.
    void CookieReceived(const QString& setCookie);
    // A request (or a redirect's next one) has gone out and its answer is awaited: a good
    // moment for work that need not hold the request up. Clients may leave it out.
    void RequestSent();
    void Done(const THttpResponse& response);
};

// The TLS client of the sender: HTTP/1.0, no redirects, at most 90 seconds per network
// operation, CONNECT through a proxy, its own cookie list (sent as one Cookie header and
// updated from Set-Cookie headers). Certificates are verified. Completes through Done, so the
// user interface keeps running while a request is on its way.
class ITlsClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void Start(const THttpRequest& request) = 0;
    virtual void Abort() = 0;
    virtual bool InFlight() const = 0;
    // Name and value pairs in order; an empty value means no such cookie.
    virtual QList<QPair<QString, QString>> Cookies() const = 0;
    virtual void SetCookies(const QList<QPair<QString, QString>>& cookies) = 0;
    virtual void SetProxy(const TProxySettings& proxy) = 0;

Q_SIGNALS:
    // As IHttpClient's.
    void RequestSent();
    void Done(const THttpResponse& response);
};

enum class TSmtpStep { Open, Mail, Quit };

struct TSmtpOpen {
    QString Host;
    QString Port;  // a number or a service name ("smtp" = 25)
    QString User;
    QString Password;
    int AuthType = 0;  // 1 PLAIN, 2 LOGIN, anything else none
};

struct TSmtpMail {
    QString From;  // envelope sender
    QStringList Recipients;
    QString HdrFrom, HdrTo, HdrCc, HdrReplyTo, HdrReturnPath, HdrSubject, HdrSender;
    QStringList Body;  // lines
    QString Charset = QStringLiteral("windows-1250");
};

// The mail client of the sender, driven step by step: Open (connect, greeting, EHLO/HELO and
// authentication), Mail (envelope, headers and body), Quit. Each step completes through Done;
// LastReply() is the server's last reply line of that step.
class ISmtpClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void Open(const TSmtpOpen& open) = 0;
    virtual void Mail(const TSmtpMail& mail) = 0;
    virtual void Quit() = 0;
    virtual void Abort() = 0;
    virtual bool InFlight() const = 0;
    virtual QString LastReply() const = 0;

Q_SIGNALS:
    void Done(TSmtpStep step, TTransportError error);
};
