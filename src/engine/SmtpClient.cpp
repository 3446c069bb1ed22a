/*
 * An SMTP client on a QSslSocket, driven as a state machine by the server's replies. Open connects
 * (with implicit TLS on port 465 or by mode), reads the greeting, sends EHLO (HELO after a 5xx),
 * optionally upgrades with STARTTLS, and authenticates with AUTH PLAIN or LOGIN. Mail sends MAIL
 * FROM, one RCPT TO per recipient, DATA and the text built by SmtpMessageData. Quit sends QUIT.
 * Each step starts in BeginStep and ends by emitting Done through Finish. A refusal by the server
 * ends with error None, leaving the reply in LastReply to be checked with SmtpReplyAccepted. A
 * generation counter stops stale deferred finishes.
 */
#include "engine/SmtpClient.h"

#include <utility>

#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>

#include "platform/Clock.h"
#include "xml/Cp1250.h"

namespace {

// A server that never ends a line must not make the buffer grow without end.
constexpr qsizetype kMaxReplyLine = 64 * 1024;
// Caps the number of lines in one multi-line reply.
constexpr qsizetype kMaxReplyLines = 1000;
// RFC 2047 limit for one encoded word.
constexpr qsizetype kMaxEncodedWord = 75;

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// These characters end a word in SmtpHeaderValue, so they are copied as they are and never put
// into an encoded word.
bool IsAddressSpecial(char16_t c) {
    return c == u'<' || c == u'>' || c == u',' || c == u';' || c == u':' || c == u'"' ||
           c == u'(' || c == u')';
}

// The charset name goes into headers as it is, so it may not carry anything else.
QByteArray CharsetLabel(const QString& charset) {
    QByteArray label;
    for (const QChar c : charset) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.' ||
                        u == u':' || u == u'+';
        // One disallowed character replaces the whole label rather than being dropped. "utf-8"
        // stays, while "utf 8" or an empty name gives iso-8859-1.
        if (!ok) {
            return QByteArrayLiteral("iso-8859-1");
        }
        label += static_cast<char>(u);
    }
    return label.isEmpty() ? QByteArrayLiteral("iso-8859-1") : label;
}

// Each control character, including CR, LF and tab, becomes a space, so a header value keeps its
// length and cannot start a new header line.
QString WithoutControls(QStringView value) {
    QString out = value.toString();
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = u' ';
        }
    }
    return out;
}

// Anything above 0x7e counts as needing encoding. Controls are already replaced by WithoutControls
// before this is used on headers.
bool NeedsEncoding(QStringView word) {
    for (const QChar c : word) {
        if (c.unicode() > 0x7e) {
            return true;
        }
    }
    return false;
}

// Q encoding, split into encoded words that each stay within the RFC 2047 length.
QByteArray EncodeWords(QStringView text, const QByteArray& label) {
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray prefix = "=?" + label + "?Q?";
    // The bytes come from Cp1250::Encode whatever the label says, the same as for the body.
    const QByteArray bytes = Cp1250::Encode(text);
    QByteArray out;
    QByteArray word = prefix;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        QByteArray piece;
        // Only these characters pass as they are. A space becomes '_', and every other byte
        // becomes "=XX" in upper-case hex, so "=" is sent as "=3D" and "?" as "=3F".
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '!' || b == '*' || b == '+' || b == '-' || b == '/') {
            piece += static_cast<char>(b);
        } else if (b == ' ') {
            piece += '_';
        } else {
            piece += '=';
            piece += kHex[b >> 4];
            piece += kHex[b & 0x0f];
        }
        // The +2 reserves room for the closing "?=", so no word exceeds 75 characters. A word is
        // only closed once it holds at least one piece. For example, with the prefix "=?utf-8?Q?"
        // of 10 characters, a word holds up to 63 encoded characters before "\r\n " folds the
        // header onto a new line.
        if (word.size() + piece.size() + 2 > kMaxEncodedWord && word.size() > prefix.size()) {
            out += word + "?=\r\n ";
            word = prefix;
        }
        word += piece;
    }
    out += word + "?=";
    return out;
}

// The domain of an address like "Name <user@example.com>", or empty.
QString DomainOf(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0) {
        return {};
    }
    QString domain;
    for (qsizetype i = at + 1; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c.isLetterOrNumber() && c.unicode() < 0x80) {
            domain += c;
        } else if (c == u'.' || c == u'-') {
            domain += c;
        } else {
            break;
        }
    }
    return domain.contains(u'.') ? domain : QString();
}

// Disallowed characters are dropped, not stopped at: "my_pc" gives "mypc". An empty result falls
// back to "localhost".
QString SanitisedHostName(const QString& name) {
    QString out;
    for (const QChar c : name) {
        if ((c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'.' || c == u'-') {
            out += c;
        }
    }
    return out.isEmpty() ? QStringLiteral("localhost") : out;
}

// Any C0 control character or DEL makes Mail refuse the address.
bool HasControls(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

// A body line as the caller gave it may still carry line ends of its own.
QStringList BodyLines(const QStringList& lines) {
    QStringList out;
    for (QString line : lines) {
        // A trailing CR is chopped first, so "abc\r" stays one line instead of becoming "abc" and
        // an empty line. The remaining CRLF pairs and lone CRs become LF, so "a\r\nb\rc" gives a,
        // b and c.
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        line.replace(u'\r', u'\n');
        out += line.split(u'\n');
    }
    return out;
}

}  // namespace

// Reads at most the first three characters, and each one must be a digit. "250-OK" gives 250, "25"
// gives 25, and an empty text or any non-digit gives 0.
int SmtpReplyCode(QStringView reply) {
    const QStringView head = reply.left(3);
    if (head.isEmpty()) {
        return 0;
    }
    int code = 0;
    for (const QChar c : head) {
        if (!IsDigit(c)) {
            return 0;
        }
        code = code * 10 + (c.unicode() - u'0');
    }
    return code;
}

// Auth and Custom list no codes, so SmtpReplyAccepted is always false for them. Open accepts 235
// after authentication or 250 after a hello without it.
QList<int> SmtpAcceptedCodes(TSmtpRequestKind kind) {
    switch (kind) {
        case TSmtpRequestKind::Connect:
            return {220};
        case TSmtpRequestKind::Helo:
        case TSmtpRequestKind::MailFrom:
        case TSmtpRequestKind::Rset:
        case TSmtpRequestKind::Mail:
        case TSmtpRequestKind::Ehlo:
            return {250};
        case TSmtpRequestKind::Vrfy:
        case TSmtpRequestKind::RcptTo:
            return {250, 251};
        case TSmtpRequestKind::Data:
            return {250, 354};
        case TSmtpRequestKind::Quit:
            return {221};
        case TSmtpRequestKind::Open:
            return {235, 250};
        case TSmtpRequestKind::Auth:
        case TSmtpRequestKind::Custom:
            return {};
    }
    return {};
}

bool SmtpReplyAccepted(TSmtpRequestKind kind, QStringView reply) {
    const int code = SmtpReplyCode(reply);
    // Code 0 means an unreadable reply and is never accepted.
    return code != 0 && SmtpAcceptedCodes(kind).contains(code);
}

TSmtpRequestKind SmtpRequestKindOf(TSmtpStep step) {
    switch (step) {
        case TSmtpStep::Open:
            return TSmtpRequestKind::Open;
        case TSmtpStep::Mail:
            return TSmtpRequestKind::Mail;
        case TSmtpStep::Quit:
            return TSmtpRequestKind::Quit;
    }
    // A step value missing from the switch maps to Custom.
    return TSmtpRequestKind::Custom;
}

// Names and numbers are trimmed and case-folded: " Submission " gives 587, and an empty port gives
// 25. Zero, numbers above 65535, and unknown names give 0, which Open reports as an unknown port.
quint16 SmtpPortNumber(const QString& port) {
    const QString name = port.trimmed().toLower();
    if (name.isEmpty() || name == u"smtp") {
        return 25;
    }
    if (name == u"submission") {
        return 587;
    }
    if (name == u"smtps" || name == u"submissions") {
        return 465;
    }
    bool ok = false;
    const uint number = name.toUInt(&ok);
    return ok && number >= 1 && number <= 65535 ? static_cast<quint16>(number) : 0;
}

QByteArray SmtpHeaderValue(QStringView value, const QString& charset) {
    const QString text = WithoutControls(value);
    if (!NeedsEncoding(text)) {
        return text.toLatin1();
    }
    const QByteArray label = CharsetLabel(charset);
    const auto isWordChar = [](QChar c) { return c != u' ' && !IsAddressSpecial(c.unicode()); };
    QByteArray out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!isWordChar(text.at(i))) {
            out += static_cast<char>(text.at(i).unicode());
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isWordChar(text.at(end))) {
            ++end;
        }
        if (!NeedsEncoding(QStringView(text).sliced(i, end - i))) {
            out += QStringView(text).sliced(i, end - i).toLatin1();
            i = end;
            continue;
        }
        // Take the following words into the same encoded run while they need encoding too,
        // because white space between two encoded words disappears when they are decoded.
        qsizetype runEnd = end;
        for (;;) {
            qsizetype next = runEnd;
            while (next < n && text.at(next) == u' ') {
                ++next;
            }
            qsizetype wordEnd = next;
            while (wordEnd < n && isWordChar(text.at(wordEnd))) {
                ++wordEnd;
            }
            // The run stops when no space follows, when a special follows the spaces, or when the
            // next word is plain ASCII. For example, "Ä Ö x" encodes "Ä Ö" and leaves " x"
            // literal.
            if (next == runEnd || wordEnd == next ||
                !NeedsEncoding(QStringView(text).sliced(next, wordEnd - next))) {
                break;
            }
            runEnd = wordEnd;
        }
        out += EncodeWords(QStringView(text).sliced(i, runEnd - i), label);
        i = runEnd;
    }
    return out;
}

// Headers with empty values are left out. Date, Message-ID, MIME-Version, Content-Type and
// Content-Transfer-Encoding are always written, and the charset comes from CharsetLabel. Every
// body line ends with CRLF, so the closing ".\r\n" always starts its own line, even for an empty
// body.
QByteArray SmtpMessageData(const TSmtpMail& mail, const QDateTime& date, const QString& messageId) {
    const QByteArray label = CharsetLabel(mail.Charset);
    QByteArray out;
    const auto header = [&](const char* name, const QString& value) {
        if (value.isEmpty()) {
            return;
        }
        out += name;
        out += ": ";
        out += SmtpHeaderValue(value, mail.Charset);
        out += "\r\n";
    };
    header("Return-Path", mail.HdrReturnPath);
    out += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    header("From", mail.HdrFrom);
    header("Sender", mail.HdrSender);
    header("Reply-To", mail.HdrReplyTo);
    header("To", mail.HdrTo);
    header("Cc", mail.HdrCc);
    header("Subject", mail.HdrSubject);
    out += "Message-ID: " + messageId.toLatin1() + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=" + label + "\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    // The body goes out as windows-1250 bytes whatever the declared character set says;
    // gateways that read these mails rely on exactly those bytes.
    for (const QString& line : BodyLines(mail.Body)) {
        // A leading dot is doubled, so a body line of "." goes out as ".." and is not taken as the
        // end of the data.
        if (line.startsWith(u'.')) {
            out += '.';
        }
        Cp1250::AppendEncoded(out, line);
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

// The HELO name starts as the sanitised local host name. The single-shot timer measures the wait
// for each reply.
TSmtpClient::TSmtpClient(QObject* parent)
    : ISmtpClient(parent), m_heloName(SanitisedHostName(QHostInfo::localHostName())) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TSmtpClient::OnTimeout);
}

TSmtpClient::~TSmtpClient() {
    // No Done from a client that is going away.
    m_inFlight = false;
    CloseSocket();
}

void TSmtpClient::SetReplyTimeoutMs(int ms) {
    // A zero or negative timeout becomes 1 ms.
    m_replyTimeoutMs = ms > 0 ? ms : 1;
}

void TSmtpClient::SetHeloName(const QString& name) {
    m_heloName = SanitisedHostName(name);
}

void TSmtpClient::SetExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    m_extraCa = certificates;
}

bool TSmtpClient::InFlight() const {
    return m_inFlight;
}

QString TSmtpClient::LastReply() const {
    return m_lastReply;
}

bool TSmtpClient::IsConnected() const {
    return m_socket != nullptr && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TSmtpClient::IsEncrypted() const {
    return m_socket != nullptr && m_socket->isEncrypted();
}

// BeginStep aborts any running step, and then the old connection is closed. A missing host or a
// bad port is reported through FinishLater, so Done is never emitted from inside Open. Both
// errorOccurred and disconnected go to OnSocketError, and the reply timer also bounds the connect
// itself.
void TSmtpClient::Open(const TSmtpOpen& open) {
    BeginStep(TSmtpStep::Open);
    CloseSocket();
    m_open = open;
    m_transactionOpen = false;
    const QString host = open.Host.trimmed();
    const quint16 port = SmtpPortNumber(open.Port);
    if (host.isEmpty()) {
        FinishLater(TTransportError::HostNotFound, QStringLiteral("no mail server given"));
        return;
    }
    if (port == 0) {
        FinishLater(TTransportError::ConnectFailed,
                    QStringLiteral("unknown port \"%1\"").arg(open.Port));
        return;
    }
    // Implicit TLS applies in Implicit mode, or on port 465 in any mode except Off.
    m_implicitTls = m_tlsMode == TTlsMode::Implicit || (m_tlsMode != TTlsMode::Off && port == 465);

    m_socket = new QSslSocket(this);
    QSslConfiguration config = m_socket->sslConfiguration();
    if (!m_extraCa.isEmpty()) {
        config.addCaCertificates(m_extraCa);
    }
    m_socket->setSslConfiguration(config);
    connect(m_socket, &QSslSocket::connected, this, &TSmtpClient::OnConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &TSmtpClient::OnEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &TSmtpClient::OnReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &TSmtpClient::OnSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &TSmtpClient::OnSocketError);

    m_phase = TPhase::Connecting;
    m_timer.start(m_replyTimeoutMs);
    // Some platforms report an immediate failure from inside the connect call.
    m_connecting = true;
    if (m_implicitTls) {
        m_socket->connectToHostEncrypted(host, port);
    } else {
        m_socket->connectToHost(host, port);
    }
    m_connecting = false;
}

// Mail needs a connected client with no step running. Addresses are trimmed, empty recipients are
// skipped, and any control character refuses the whole mail before a command is sent. With no
// recipients left, DATA follows MAIL FROM directly.
void TSmtpClient::Mail(const TSmtpMail& mail) {
    BeginStep(TSmtpStep::Mail);
    if (!IsConnected() || m_phase != TPhase::Idle) {
        FinishLater(TTransportError::ConnectionLost, QStringLiteral("not connected"));
        return;
    }
    // An address is one line of a command; anything that would end the line is refused
    // rather than sent as a command of its own.
    const QString from = mail.From.trimmed();
    if (HasControls(from)) {
        FinishLater(TTransportError::Other, QStringLiteral("invalid sender address"));
        return;
    }
    m_recipients.clear();
    for (const QString& recipient : mail.Recipients) {
        const QString address = recipient.trimmed();
        if (address.isEmpty()) {
            continue;
        }
        if (HasControls(address)) {
            FinishLater(TTransportError::Other, QStringLiteral("invalid recipient address"));
            return;
        }
        m_recipients += address;
    }
    m_nextRecipient = 0;
    m_envelopeFrom = "MAIL FROM:<" + Cp1250::Encode(from) + '>';

    const QDateTime now = CurrentClock().Now();
    // The Message-ID domain comes from the envelope sender, then the From header, then the HELO
    // name. The ID takes the form "<epoch-ms.16-hex-digits@domain>".
    QString domain = DomainOf(from);
    if (domain.isEmpty()) {
        domain = DomainOf(mail.HdrFrom);
    }
    if (domain.isEmpty()) {
        domain = m_heloName;
    }
    const QString messageId =
        QStringLiteral("<%1.%2@%3>")
            .arg(now.toMSecsSinceEpoch())
            .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
            .arg(domain);
    m_data = SmtpMessageData(mail, now, messageId);

    if (m_transactionOpen) {
        // A refused recipient left the previous transaction open.
        Send(TPhase::Rset, "RSET");
    } else {
        SendMailFrom();
    }
}

// Quit has the same precondition as Mail: a connected client with no step running.
void TSmtpClient::Quit() {
    BeginStep(TSmtpStep::Quit);
    if (!IsConnected() || m_phase != TPhase::Idle) {
        FinishLater(TTransportError::ConnectionLost, QStringLiteral("not connected"));
        return;
    }
    Send(TPhase::Quit, "QUIT");
}

// Raising the generation cancels any pending FinishLater. Done(Aborted) comes only when a step was
// in flight, and LastReply is kept.
void TSmtpClient::Abort() {
    ++m_generation;
    CloseSocket();
    if (m_inFlight) {
        m_errorText = QStringLiteral("aborted");
        Finish(TTransportError::Aborted);
    }
}

// A running step is aborted before m_step changes, so its Done(Aborted) carries the old step.
void TSmtpClient::BeginStep(TSmtpStep step) {
    if (m_inFlight) {
        Abort();
    }
    ++m_generation;
    m_inFlight = true;
    m_step = step;
    m_errorText.clear();
    m_replyLines.clear();
}

// Emitting is the last thing done: a receiver may start the next step or abort.
void TSmtpClient::Finish(TTransportError error) {
    m_timer.stop();
    m_inFlight = false;
    m_phase = TPhase::Idle;
    // A failure clears LastReply so that a reply from an earlier exchange is not read as this
    // step's answer. Success and abort keep it.
    if (error != TTransportError::None && error != TTransportError::Aborted) {
        m_lastReply.clear();
    }
    Q_EMIT Done(m_step, error);
}

// The error text is set at once, but Done comes from a zero timer. It fires only if the same step
// is still in flight, so a later BeginStep, Abort or Fail cancels it.
void TSmtpClient::FinishLater(TTransportError error, const QString& text) {
    m_errorText = text;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, error] {
        if (m_inFlight && generation == m_generation) {
            Finish(error);
        }
    });
}

// During the connect call, Done is deferred. Otherwise the generation is raised so that no pending
// FinishLater can emit a second Done, and the step finishes at once.
void TSmtpClient::Fail(TTransportError error, const QString& text) {
    CloseSocket();
    if (m_connecting) {
        FinishLater(error, text);
        return;
    }
    m_errorText = text;
    ++m_generation;
    Finish(error);
}

// Signals are disconnected before abort, so the socket's own error and disconnect signals do not
// reach OnSocketError. deleteLater is used because this can run inside the socket's signal
// handlers, for example through ProcessReplies from OnReadyRead.
void TSmtpClient::CloseSocket() {
    m_timer.stop();
    m_phase = TPhase::Idle;
    m_buffer.clear();
    m_replyLines.clear();
    m_transactionOpen = false;
    if (!m_socket) {
        return;
    }
    QSslSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Needs m_socket to be set. Every command restarts the reply timer and drops any partial reply
// lines.
void TSmtpClient::Send(TPhase next, const QByteArray& line) {
    m_phase = next;
    m_replyLines.clear();
    m_timer.start(m_replyTimeoutMs);
    m_socket->write(line + "\r\n");
}

// On a plain connection the greeting is expected now, and any bytes already buffered are parsed at
// once.
void TSmtpClient::OnConnected() {
    if (m_implicitTls) {
        return;  // the greeting comes after the handshake
    }
    m_phase = TPhase::Greeting;
    m_timer.start(m_replyTimeoutMs);
    ProcessReplies();
}

// In the Handshake phase STARTTLS has just completed, so EHLO is sent again over the encrypted
// channel. Otherwise the implicit TLS connection is ready for the greeting.
void TSmtpClient::OnEncrypted() {
    m_timer.start(m_replyTimeoutMs);
    if (m_phase == TPhase::Handshake) {
        Send(TPhase::Ehlo, "EHLO " + m_heloName.toLatin1());
        return;
    }
    m_phase = TPhase::Greeting;
    ProcessReplies();
}

void TSmtpClient::OnReadyRead() {
    if (!m_socket) {
        return;
    }
    m_buffer += m_socket->readAll();
    ProcessReplies();
}

void TSmtpClient::OnSocketError() {
    if (!m_socket) {
        return;
    }
    // The error and its text are read before ProcessReplies, because handling a reply may close
    // the socket. The QPointer notices if a Done receiver deletes the client.
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString text = m_socket->errorString();
    // A server may answer and hang up at once; its answer still ends the step.
    const QPointer<TSmtpClient> self(this);
    m_buffer += m_socket->readAll();
    ProcessReplies();
    if (!self || !m_socket) {
        return;
    }
    // A socket that drops while no step runs is closed quietly, without a Done.
    if (!m_inFlight) {
        CloseSocket();
        return;
    }
    // Host lookup fails give HostNotFound, and TLS errors or any failure during the handshake give
    // TlsFailed. A failure while connecting is TlsFailed if TCP connected under implicit TLS, else
    // ConnectFailed. Anything else, such as a hang-up in the middle of a reply, is ConnectionLost.
    TTransportError kind = TTransportError::ConnectionLost;
    if (error == QAbstractSocket::HostNotFoundError) {
        kind = TTransportError::HostNotFound;
    } else if (error == QAbstractSocket::SslHandshakeFailedError ||
               error == QAbstractSocket::SslInternalError ||
               error == QAbstractSocket::SslInvalidUserDataError || m_phase == TPhase::Handshake) {
        kind = TTransportError::TlsFailed;
    } else if (error == QAbstractSocket::SocketTimeoutError) {
        kind = TTransportError::Timeout;
    } else if (m_phase == TPhase::Connecting) {
        kind = m_implicitTls && m_socket->state() == QAbstractSocket::ConnectedState
                   ? TTransportError::TlsFailed
                   : TTransportError::ConnectFailed;
    }
    QString description = text;
    if (kind == TTransportError::TlsFailed) {
        for (const QSslError& sslError : m_socket->sslHandshakeErrors()) {
            description += QStringLiteral("; ") + sslError.errorString();
        }
    }
    Fail(kind, description);
}

// The timer is armed while connecting, during the handshake and for each command, so this also
// covers a connect or handshake that hangs.
void TSmtpClient::OnTimeout() {
    if (m_inFlight) {
        Fail(TTransportError::Timeout, QStringLiteral("no answer from the mail server in time"));
    }
}

// Splits the buffer into lines, decoded with Cp1250, and gathers the lines of a multi-line reply.
// The final line's code and all the lines then go to HandleReply. The loop rechecks the client and
// socket because HandleReply may emit Done, and its receiver may close or delete the client.
void TSmtpClient::ProcessReplies() {
    const QPointer<TSmtpClient> self(this);
    while (self && m_socket) {
        if (m_phase == TPhase::Idle || m_phase == TPhase::Connecting ||
            m_phase == TPhase::Handshake) {
            // Nothing is expected: whatever the server says now answers no command of ours.
            if (m_phase == TPhase::Idle) {
                m_buffer.clear();
            }
            return;
        }
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            // More than 64 KiB without a line end fails the step.
            if (m_buffer.size() > kMaxReplyLine) {
                Fail(TTransportError::Other, QStringLiteral("reply line too long"));
            }
            return;
        }
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const QString text = Cp1250::Decode(line);
        m_replyLines += text;
        // "250-STARTTLS" continues the reply, while "250 OK", a line shorter than four characters,
        // or a line without a numeric code ends it.
        const bool more = text.size() >= 4 && SmtpReplyCode(text) >= 100 && text.at(3) == u'-';
        if (more) {
            if (m_replyLines.size() > kMaxReplyLines) {
                Fail(TTransportError::Other, QStringLiteral("reply too long"));
            }
            continue;
        }
        const QStringList lines = std::exchange(m_replyLines, {});
        m_lastReply = text;
        m_timer.stop();
        HandleReply(SmtpReplyCode(text), lines);
    }
}

// A refused command usually ends the step with error None and the server's reply in LastReply. The
// transport errors are reserved for connection problems.
void TSmtpClient::HandleReply(int code, const QStringList& lines) {
    switch (m_phase) {
        case TPhase::Idle:
        case TPhase::Connecting:
        case TPhase::Handshake:
            return;
        case TPhase::Greeting:
            if (code != 220) {
                Finish(TTransportError::None);
                return;
            }
            Send(TPhase::Ehlo, "EHLO " + m_heloName.toLatin1());
            return;
        case TPhase::Ehlo: {
            // Any 5xx answer to EHLO falls back to HELO, and any other code except 250 ends the
            // step.
            if (code >= 500 && code < 600) {
                Send(TPhase::Helo, "HELO " + m_heloName.toLatin1());
                return;
            }
            if (code != 250) {
                Finish(TTransportError::None);
                return;
            }
            bool offersStartTls = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                if (lines.at(i).mid(4).trimmed().compare(u"STARTTLS", Qt::CaseInsensitive) == 0) {
                    offersStartTls = true;
                }
            }
            // AuthType 1 means PLAIN and 2 means LOGIN, as AfterHello sends them. The upgrade
            // needs the offer, an unencrypted socket and TLS support in Qt. In ForAuth or Implicit
            // mode it also needs authentication to be wanted.
            const bool authWanted = m_open.AuthType == 1 || m_open.AuthType == 2;
            const bool upgrade =
                offersStartTls && !m_socket->isEncrypted() && QSslSocket::supportsSsl() &&
                (m_tlsMode == TTlsMode::WhenOffered ||
                 ((m_tlsMode == TTlsMode::ForAuth || m_tlsMode == TTlsMode::Implicit) &&
                  authWanted));
            if (upgrade) {
                Send(TPhase::StartTls, "STARTTLS");
                return;
            }
            AfterHello();
            return;
        }
        case TPhase::Helo:
            if (code != 250) {
                Finish(TTransportError::None);
                return;
            }
            AfterHello();
            return;
        case TPhase::StartTls:
            if (code != 220) {
                Finish(TTransportError::None);
                return;
            }
            // Anything the server sent in the clear before the handshake is dropped, not read as
            // an answer to the next command.
            m_phase = TPhase::Handshake;
            m_buffer.clear();
            m_timer.start(m_replyTimeoutMs);
            m_socket->startClientEncryption();
            return;
        // Any answer ends Open. Success (235) is judged by the caller against the accepted codes.
        case TPhase::AuthPlain:
        case TPhase::AuthPassword:
            Finish(TTransportError::None);
            return;
        case TPhase::AuthLogin:
            if (code != 334) {
                Finish(TTransportError::None);
                return;
            }
            // After each 334, LOGIN sends the user name and then the password, each as base64 of
            // its UTF-8 bytes.
            Send(TPhase::AuthUser, m_open.User.toUtf8().toBase64());
            return;
        case TPhase::AuthUser:
            if (code != 334) {
                Finish(TTransportError::None);
                return;
            }
            Send(TPhase::AuthPassword, m_open.Password.toUtf8().toBase64());
            return;
        case TPhase::Rset:
            if (code != 250) {
                Finish(TTransportError::None);
                return;
            }
            m_transactionOpen = false;
            SendMailFrom();
            return;
        case TPhase::MailFrom:
            if (code != 250) {
                Finish(TTransportError::None);
                return;
            }
            // The transaction stays open from an accepted MAIL FROM until the data is answered or
            // RSET succeeds. A refused RCPT therefore leaves it open, and the next Mail sends RSET
            // first.
            m_transactionOpen = true;
            SendNextRecipient();
            return;
        case TPhase::RcptTo:
            if (code != 250 && code != 251) {
                Finish(TTransportError::None);
                return;
            }
            SendNextRecipient();
            return;
        case TPhase::Data:
            if (code != 354) {
                Finish(TTransportError::None);
                return;
            }
            // The whole prepared message, including the closing ".\r\n", is written at once, and
            // the final answer arrives in DataEnd.
            m_phase = TPhase::DataEnd;
            m_timer.start(m_replyTimeoutMs);
            m_socket->write(m_data);
            return;
        case TPhase::DataEnd:
            // Any answer after the data closes the transaction, whether the server accepted the
            // message or not.
            m_transactionOpen = false;
            Finish(TTransportError::None);
            return;
        case TPhase::Quit:
            // The server closes after its answer; nothing more is read.
            CloseSocket();
            Finish(TTransportError::None);
            return;
    }
}

// Without authentication, Open finishes on the hello reply. PLAIN sends base64 of
// "\0user\0password" in a single command.
void TSmtpClient::AfterHello() {
    if (m_open.AuthType == 1) {
        QByteArray payload;
        payload += '\0';
        payload += m_open.User.toUtf8();
        payload += '\0';
        payload += m_open.Password.toUtf8();
        Send(TPhase::AuthPlain, "AUTH PLAIN " + payload.toBase64());
        return;
    }
    if (m_open.AuthType == 2) {
        Send(TPhase::AuthLogin, "AUTH LOGIN");
        return;
    }
    Finish(TTransportError::None);
}

void TSmtpClient::SendMailFrom() {
    Send(TPhase::MailFrom, m_envelopeFrom);
}

// Recipients go out one at a time, each after the previous one was answered with 250 or 251. After
// the last one, DATA is sent.
void TSmtpClient::SendNextRecipient() {
    if (m_nextRecipient < m_recipients.size()) {
        const QString& address = m_recipients.at(m_nextRecipient++);
        Send(TPhase::RcptTo, "RCPT TO:<" + Cp1250::Encode(address) + '>');
        return;
    }
    Send(TPhase::Data, "DATA");
}
