#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>

#include "engine/Transport.h"

class QSslSocket;

// What a request of a mail exchange is, for judging the server's reply to it.
enum class TSmtpRequestKind {
    Connect,
    Helo,
    MailFrom,
    Vrfy,
    RcptTo,
    Data,
    Quit,
    Rset,
    Open,  // connect, greeting, EHLO/HELO and authentication as one step
    Mail,  // envelope and data as one step
    Ehlo,
    Auth,    // authentication alone
    Custom,  // any other command
};

// The reply code: the first three characters read as a number, 0 when they are not one.
int SmtpReplyCode(QStringView reply);
// The codes that count as success for a request kind; empty when nothing does.
QList<int> SmtpAcceptedCodes(TSmtpRequestKind kind);
bool SmtpReplyAccepted(TSmtpRequestKind kind, QStringView reply);
TSmtpRequestKind SmtpRequestKindOf(TSmtpStep step);

// "smtp" (or empty) = 25, "submission" = 587, "smtps" = 465, or a number 1..65535; 0 when
// neither.
quint16 SmtpPortNumber(const QString& port);

// A header value as it goes on the wire: control characters become spaces, and every run of
// words with characters outside US-ASCII becomes RFC 2047 encoded words (Q encoding) under the
// given character set, holding the windows-1250 bytes of the text. Address punctuation
// (<>,;:"()) stays outside the encoded words, so address lists keep working.
QByteArray SmtpHeaderValue(QStringView value, const QString& charset);

// What goes after DATA: the headers, a blank line, the body lines as windows-1250 bytes with
// CR LF and dot-stuffing, and the closing ".".
QByteArray SmtpMessageData(const TSmtpMail& mail, const QDateTime& date, const QString& messageId);

// The mail client on a TCP socket, driven by the event loop.
//
// Done is emitted once per started step, never from inside Open, Mail or Quit (a step that
// cannot start completes on the next turn of the event loop). Abort emits Done(step, Aborted)
// before it returns when a step is in flight, and nothing of that step arrives later.
// Starting a step while another is in flight aborts that one first, so its Done(Aborted)
// comes from inside the call that starts the new step.
//
// A receiver of Done may start the next step or Abort; it deletes the client only with
// deleteLater(), since Done may come from inside the socket's own signal.
//
// LastReply keeps its value while a new step starts, until the first reply of that step
// arrives; a step that ends with a connection error leaves it empty, so that a stale success
// code is never judged.
class TSmtpClient : public ISmtpClient {
    Q_OBJECT
public:
    // When the connection is encrypted. Certificates are always verified.
    enum class TTlsMode {
        Off,
        // STARTTLS when the server offers it and a password is to be sent; implicit TLS on
        // port 465.
        ForAuth,
        // STARTTLS whenever the server offers it; implicit TLS on port 465.
        WhenOffered,
        // TLS from the first byte on any port.
        Implicit,
    };

    explicit TSmtpClient(QObject* parent = nullptr);
    ~TSmtpClient() override;

    void Open(const TSmtpOpen& open) override;
    void Mail(const TSmtpMail& mail) override;
    void Quit() override;
    void Abort() override;
    bool InFlight() const override;
    QString LastReply() const override;

    // Why the last step failed, for log lines; empty after a step without a transport error.
    QString ErrorText() const { return m_errorText; }
    bool IsConnected() const;
    bool IsEncrypted() const;

    // Time allowed for the connection and for each reply.
    void SetReplyTimeoutMs(int ms);
    int ReplyTimeoutMs() const { return m_replyTimeoutMs; }
    // The name given in EHLO/HELO; the local host name by default.
    void SetHeloName(const QString& name);
    QString HeloName() const { return m_heloName; }
    void SetTlsMode(TTlsMode mode) { m_tlsMode = mode; }
    TTlsMode TlsMode() const { return m_tlsMode; }
    // Trusted in addition to the system's certificate authorities.
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates);

private:
    enum class TPhase {
        Idle,
        Connecting,
        Greeting,
        Ehlo,
        Helo,
        StartTls,
        Handshake,
        AuthPlain,
        AuthLogin,
        AuthUser,
        AuthPassword,
        Rset,
        MailFrom,
        RcptTo,
        Data,
        DataEnd,
        Quit,
    };

    void BeginStep(TSmtpStep step);
    void Finish(TTransportError error);
    void FinishLater(TTransportError error, const QString& text);
    void Fail(TTransportError error, const QString& text);
    void CloseSocket();
    void Send(TPhase next, const QByteArray& line);

    void OnConnected();
    void OnEncrypted();
    void OnReadyRead();
    void OnSocketError();
    void OnTimeout();
    void ProcessReplies();
    void HandleReply(int code, const QStringList& lines);
    void AfterHello();
    void SendMailFrom();
    void SendNextRecipient();

    QSslSocket* m_socket = nullptr;
    QTimer m_timer;
    int m_replyTimeoutMs = 120'000;
    QString m_heloName;
    TTlsMode m_tlsMode = TTlsMode::ForAuth;
    QList<QSslCertificate> m_extraCa;

    TPhase m_phase = TPhase::Idle;
    bool m_inFlight = false;
    TSmtpStep m_step = TSmtpStep::Open;
    quint64 m_generation = 0;  // tells a queued completion whether its step is still the one
    QString m_lastReply;
    QString m_errorText;

    TSmtpOpen m_open;
    bool m_connecting = false;  // inside the socket's connect call
    bool m_implicitTls = false;
    bool m_transactionOpen = false;  // MAIL FROM accepted, message not yet ended
    QByteArray m_buffer;
    QStringList m_replyLines;

    QStringList m_recipients;
    qsizetype m_nextRecipient = 0;
    QByteArray m_envelopeFrom;
    QByteArray m_data;
};
