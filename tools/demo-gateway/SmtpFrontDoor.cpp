/*
 * Accepts mail over SMTP on the loopback address and turns each accepted message into gateway
 * deliveries, one per recipient number. Each connection has a TClient in m_clients holding its
 * line buffer, idle timer, error count and transaction state. onReadyRead splits input into lines,
 * and onLine routes each one to the message data, an AUTH exchange or onCommand. A client greets,
 * authenticates with PLAIN or LOGIN against TDemoGateway::CheckAccount, then sends MAIL, RCPT and
 * DATA. endOfData decodes the body with MailBodyText and calls TDemoGateway::Deliver for each
 * number. A handler that returns false makes onReadyRead forget the client and close the socket.
 */
#include "SmtpFrontDoor.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include "DemoGateway.h"
#include "xml/Cp1250.h"

namespace {

const QByteArray kDomain = QByteArrayLiteral("demo.invalid");

// Mail replies are ASCII: Polish letters lose their marks, anything else becomes "?".
QByteArray Ascii(const QString& text) {
    // Each character found in from is replaced by the letter at the same index of to, so "Zły"
    // becomes "Zly"; anything outside printable ASCII becomes "?".
    static const QString from = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString to = QStringLiteral("acelnoszzACELNOSZZ");
    QByteArray out;
    for (const QChar c : text) {
        const qsizetype at = from.indexOf(c);
        if (at >= 0)
            out += char(to.at(at).unicode());
        else if (c.unicode() >= 32 && c.unicode() < 127)
            out += char(c.unicode());
        else
            out += '?';
    }
    return out;
}

// Credentials as UTF-8, or as windows-1250 when they are not UTF-8.
QString CredentialText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // If the UTF-8 decoder saw any invalid sequence, the whole byte string is decoded again with
    // Cp1250::Decode rather than mixing the two.
    return utf8.hasError() ? Cp1250::Decode(bytes) : text;
}

// Turns "=XX" with two hex digits into one byte and drops the soft line breaks "=\r\n" and "=\n".
// Any other "=" is kept as it is: "a=3Db" gives "a=b", and a trailing "50=" stays "50=".
QByteArray QuotedPrintableDecode(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        if (in.mid(i + 1, 2) == "\r\n") {
            i += 2;
            continue;
        }
        if (in.mid(i + 1, 1) == "\n") {
            i += 1;
            continue;
        }
        bool ok = false;
        const int value = in.mid(i + 1, 2).toInt(&ok, 16);
        // i + 2 < in.size() makes sure both hex characters were there. Without it, a single
        // trailing character such as "=A" would still parse as hex.
        if (ok && i + 2 < in.size()) {
            out += char(value);
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

}  // namespace

// Splits headers from body at the first blank line, whichever of CRLF CRLF or LF LF comes first. A
// message with no blank line is all header and gives an empty text.
QString MailBodyText(const QByteArray& message) {
    qsizetype split = message.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    const qsizetype bare = message.indexOf("\n\n");
    if (bare >= 0 && (split < 0 || bare < split)) {
        split = bare;
        separator = 2;
    }
    const QByteArray head = split < 0 ? message : message.left(split);
    QByteArray body = split < 0 ? QByteArray() : message.mid(split + separator);

    // Header lines, continuation lines joined to theirs.
    QList<QByteArray> headers;
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A line starting with a space or tab continues the previous header, so a folded
        // Content-Type still has its charset found.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty())
            headers.last() += ' ' + line.trimmed();
        else
            headers.append(line);
    }
    QByteArray transfer;
    QByteArray charset;
    for (const QByteArray& line : headers) {
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-transfer-encoding") {
            transfer = value.toLower();
        } else if (name == "content-type") {
            // Takes the charset value, quoted or not, up to a quote, semicolon or whitespace; e.g.
            // 'text/plain; charset="UTF-8"' gives "utf-8".
            static const QRegularExpression parameter(
                QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch match = parameter.match(QString::fromLatin1(value));
            if (match.hasMatch())
                charset = match.captured(1).toLatin1().toLower();
        }
    }

    if (transfer == "base64") {
        // Whitespace is removed before base64 decoding, because the DATA collection rejoined the
        // body's lines with CRLF.
        QByteArray compact;
        for (const char c : body) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                compact += c;
        }
        body = QByteArray::fromBase64(compact);
    } else if (transfer == "quoted-printable") {
        body = QuotedPrintableDecode(body);
    }

    QString text;
    if (charset == "utf-8" || charset == "utf8") {
        text = QString::fromUtf8(body);
    } else if (charset == "iso-8859-2" || charset == "latin2") {
        QStringDecoder latin2("ISO-8859-2");
        // Falls back to Cp1250::Decode when Qt offers no ISO-8859-2 decoder.
        text = latin2.isValid() ? latin2(body) : Cp1250::Decode(body);
    } else {
        // Any other charset, or none at all, is read through Cp1250::Decode.
        text = Cp1250::Decode(body);
    }
    // The DATA collection ends every line with CRLF, so line ends are normalised to LF and the
    // trailing ones are dropped. This keeps the delivered text from ending in a line break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

TSmtpFrontDoor::TSmtpFrontDoor(TDemoGateway& gateway, QObject* parent)
    : QObject(parent), m_gateway(gateway) {
    connect(&m_server, &QTcpServer::newConnection, this, &TSmtpFrontDoor::onNewConnection);
}

bool TSmtpFrontDoor::Listen(quint16 port, QString* error) {
    // Binds only to the loopback address; port 0 lets the system choose a free one.
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("port %1: %2").arg(port).arg(m_server.errorString());
        return false;
    }
    return true;
}

QString TSmtpFrontDoor::Url() const {
    return QStringLiteral("smtp://127.0.0.1:%1").arg(Port());
}

void TSmtpFrontDoor::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Past kMaxConnections a client gets 421 and is closed. It never enters m_clients and gets
        // no readyRead handler, and deleteLater frees it once it disconnects.
        if (m_clients.size() >= size_t(kMaxConnections)) {
            socket->write("421 4.7.0 Too many connections\r\n");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        socket->setParent(this);
        // Caps the bytes Qt buffers unread for this socket at kMaxData.
        socket->setReadBufferSize(kMaxData);
        TClient& client = m_clients[socket];
        // The idle timer is a child of the socket, so it is destroyed with it. Every readyRead
        // restarts it; on timeout the client gets 421 and is disconnected.
        client.Idle = new QTimer(socket);
        client.Idle->setSingleShot(true);
        connect(client.Idle, &QTimer::timeout, this, [this, socket] {
            reply(socket, "421 4.4.2 Timeout");
            socket->disconnectFromHost();
        });
        client.Idle->start(kIdleMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Erasing a socket that an error path already removed does nothing, so both ways of
            // closing can reach this.
            m_clients.erase(socket);
            socket->deleteLater();
        });
        reply(socket, "220 demo.invalid ESMTP Bramka Demo SMS");
    }
}

void TSmtpFrontDoor::reply(QTcpSocket* socket, const QByteArray& text) {
    socket->write(text + "\r\n");
}

void TSmtpFrontDoor::onReadyRead(QTcpSocket* socket) {
    auto it = m_clients.find(socket);
    // A socket dropped by an error path may still deliver data before it closes; that data is read
    // and thrown away.
    if (it == m_clients.end()) {
        socket->readAll();
        return;
    }
    TClient& client = it->second;
    client.Buffer += socket->readAll();
    client.Idle->start(kIdleMs);
    for (;;) {
        // Handles every complete line in the buffer. A partial line waits for the next readyRead,
        // unless it already exceeds kMaxLine, which ends the connection with 500.
        const qsizetype end = client.Buffer.indexOf('\n');
        if (end < 0) {
            if (client.Buffer.size() > kMaxLine) {
                reply(socket, "500 5.5.6 Line too long");
                m_clients.erase(it);
                // Closes once the reply is out; the socket goes when it is disconnected.
                socket->disconnectFromHost();
            }
            return;
        }
        QByteArray line = client.Buffer.left(end);
        client.Buffer.remove(0, end + 1);
        // Chopping a trailing CR makes both CRLF and bare LF line ends work.
        if (line.endsWith('\r'))
            line.chop(1);
        // A line longer than kMaxLine never reaches onLine. After erase both it and client are
        // invalid, so the function returns at once.
        if (line.size() > kMaxLine || !onLine(socket, client, line)) {
            if (line.size() > kMaxLine)
                reply(socket, "500 5.5.6 Line too long");
            m_clients.erase(it);
            socket->disconnectFromHost();
            return;
        }
    }
}

bool TSmtpFrontDoor::onLine(QTcpSocket* socket, TClient& client, const QByteArray& line) {
    if (client.InData) {
        if (line == ".") {
            endOfData(socket, client);
            return true;
        }
        // In DATA a lone "." ends the message and one leading dot is removed, so "..x" is stored
        // as ".x".
        const QByteArray text = line.startsWith('.') ? line.mid(1) : line;
        // Once the data would pass kMaxData, later lines are only flagged, not stored. The client
        // keeps sending until "." and is then refused with 552.
        if (client.Data.size() + text.size() + 2 > kMaxData)
            client.DataTooLong = true;
        else
            client.Data += text + "\r\n";
        return true;
    }
    if (client.Auth != TAuthStep::None)
        return onAuthLine(socket, client, line);
    return onCommand(socket, client, line);
}

bool TSmtpFrontDoor::error(QTcpSocket* socket, TClient& client, const QByteArray& text) {
    // Each error reply counts. Reaching kMaxErrors sends 421 instead and returns false, which
    // closes the connection.
    if (++client.Errors >= kMaxErrors) {
        reply(socket, "421 4.7.0 Too many errors");
        return false;
    }
    reply(socket, text);
    return true;
}

// Clears one mail transaction but keeps the greeting, the login and the error count, so the client
// stays authenticated after RSET and after each message.
void TSmtpFrontDoor::resetTransaction(TClient& client) {
    client.MailFrom = false;
    client.Numbers.clear();
    client.InData = false;
    client.Data.clear();
    client.DataTooLong = false;
}

bool TSmtpFrontDoor::onCommand(QTcpSocket* socket, TClient& client, const QByteArray& line) {
    const qsizetype space = line.indexOf(' ');
    // The verb is matched case-insensitively; the argument is the trimmed rest of the line after
    // the first space.
    const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();

    if (verb == "HELO") {
        client.Hello = true;
        reply(socket, "250 demo.invalid");
    } else if (verb == "EHLO") {
        client.Hello = true;
        reply(socket,
              "250-demo.invalid Bramka Demo SMS\r\n250-AUTH PLAIN LOGIN\r\n"
              "250-8BITMIME\r\n250 SIZE " +
                  QByteArray::number(kMaxData));
    } else if (verb == "AUTH") {
        // AUTH needs HELO or EHLO first and succeeds at most once per connection.
        if (!client.Hello)
            return error(socket, client, "503 5.5.1 EHLO first");
        if (!client.Login.isEmpty())
            return error(socket, client, "503 5.5.1 Already authenticated");
        const QList<QByteArray> words = argument.split(' ');
        const QByteArray mechanism = words.value(0).toUpper();
        const QByteArray initial = words.value(1);
        if (mechanism == "PLAIN") {
            client.Auth = TAuthStep::PlainResponse;
            // An initial response given on the AUTH line is handled as if it had come on the next
            // line; otherwise 334 asks for it.
            if (initial.isEmpty())
                reply(socket, "334 ");
            else
                return onAuthLine(socket, client, initial);
        } else if (mechanism == "LOGIN") {
            client.Auth = TAuthStep::LoginUser;
            if (initial.isEmpty())
                reply(socket, "334 VXNlcm5hbWU6");
            else
                return onAuthLine(socket, client, initial);
        } else {
            return error(socket, client, "504 5.5.4 Unrecognized authentication type");
        }
    } else if (verb == "MAIL") {
        // The syntax is checked before the login, so a malformed MAIL gets 501 even from an
        // unauthenticated client.
        if (!argument.toUpper().startsWith("FROM:"))
            return error(socket, client, "501 5.5.4 Syntax: MAIL FROM:<address>");
        if (client.Login.isEmpty())
            return error(socket, client, "530 5.7.0 Authentication required");
        if (client.MailFrom)
            return error(socket, client, "503 5.5.1 Nested MAIL command");
        client.MailFrom = true;
        reply(socket, "250 2.1.0 OK");
    } else if (verb == "RCPT") {
        if (!client.MailFrom)
            return error(socket, client, "503 5.5.1 MAIL first");
        if (!argument.toUpper().startsWith("TO:"))
            return error(socket, client, "501 5.5.4 Syntax: RCPT TO:<address>");
        QByteArray address = argument.mid(3).trimmed();
        const qsizetype open = address.indexOf('<');
        const qsizetype close = address.indexOf('>', open + 1);
        // With angle brackets, only the text between the first '<' and the next '>' is kept; a
        // bare address is used whole.
        if (open >= 0 && close > open)
            address = address.mid(open + 1, close - open - 1);
        const qsizetype at = address.lastIndexOf('@');
        static const QRegularExpression number(QStringLiteral("^\\+?[0-9]{9,15}$"));
        // The last '@' splits the local part from the domain, and the domain must equal kDomain,
        // ignoring case. The local part must be 9 to 15 digits with an optional leading '+', e.g.
        // "+48123456789".
        if (at <= 0 || address.mid(at + 1).toLower() != kDomain)
            return error(socket, client, "550 5.1.2 Only NUMBER@demo.invalid");
        const QString local = QString::fromLatin1(address.left(at));
        if (!number.match(local).hasMatch())
            return error(socket, client, "550 5.1.1 Bad number");
        // At most kMaxRecipients numbers per transaction. A repeated number is accepted again and
        // delivered twice.
        if (client.Numbers.size() >= kMaxRecipients)
            return error(socket, client, "452 4.5.3 Too many recipients");
        client.Numbers.append(local);
        reply(socket, "250 2.1.5 OK");
    } else if (verb == "DATA") {
        if (client.Numbers.isEmpty())
            return error(socket, client, "503 5.5.1 RCPT first");
        client.InData = true;
        // Any earlier collected data is cleared so each message starts empty.
        client.Data.clear();
        client.DataTooLong = false;
        reply(socket, "354 End data with <CR><LF>.<CR><LF>");
    } else if (verb == "RSET") {
        resetTransaction(client);
        reply(socket, "250 2.0.0 OK");
    } else if (verb == "NOOP") {
        reply(socket, "250 2.0.0 OK");
    } else if (verb == "VRFY") {
        reply(socket, "252 2.1.5 Cannot VRFY");
    } else if (verb == "QUIT") {
        reply(socket, "221 2.0.0 Bye");
        // Returning false after the 221 reply makes onReadyRead drop the client and close the
        // connection.
        return false;
    } else {
        return error(socket, client, "500 5.5.2 Unknown command");
    }
    return true;
}

bool TSmtpFrontDoor::onAuthLine(QTcpSocket* socket, TClient& client, const QByteArray& line) {
    // The step is saved before the cancel and base64 branches reset client.Auth.
    const TAuthStep step = client.Auth;
    // A "*" line cancels the exchange. Like a bad base64 line, it returns the client to command
    // mode and counts as an error.
    if (line == "*") {
        client.Auth = TAuthStep::None;
        return error(socket, client, "501 5.0.0 Authentication cancelled");
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        client.Auth = TAuthStep::None;
        return error(socket, client, "501 5.5.2 Invalid base64");
    }
    switch (step) {
        case TAuthStep::PlainResponse: {
            client.Auth = TAuthStep::None;
            // A PLAIN response must split into exactly three NUL-separated parts. The first is
            // ignored, the second is the login and the third the password.
            const QList<QByteArray> parts = decoded.decoded.split('\0');
            if (parts.size() != 3)
                return error(socket, client, "501 5.5.2 Invalid PLAIN response");
            authenticate(socket, client, CredentialText(parts[1]), CredentialText(parts[2]));
            break;
        }
        case TAuthStep::LoginUser:
            client.PendingUser = CredentialText(decoded.decoded);
            client.Auth = TAuthStep::LoginPassword;
            reply(socket, "334 UGFzc3dvcmQ6");
            break;
        case TAuthStep::LoginPassword:
            client.Auth = TAuthStep::None;
            authenticate(socket, client, client.PendingUser, CredentialText(decoded.decoded));
            break;
        case TAuthStep::None:
            break;
    }
    // authenticate counts failed logins without checking the limit. This return ends the
    // connection once failures reach kMaxErrors, without a 421 reply.
    return client.Errors < kMaxErrors;
}

void TSmtpFrontDoor::authenticate(QTcpSocket* socket, TClient& client, const QString& user,
                                  const QString& password) {
    if (m_gateway.CheckAccount(user, password)) {
        // The login is kept for the rest of the connection and is used for every delivery.
        client.Login = user;
        reply(socket, "235 2.7.0 Authentication successful");
        return;
    }
    ++client.Errors;
    reply(socket, "535 5.7.8 Authentication failed");
}

void TSmtpFrontDoor::endOfData(QTcpSocket* socket, TClient& client) {
    client.InData = false;
    // A message that went past kMaxData is refused whole, and nothing is delivered.
    if (client.DataTooLong) {
        resetTransaction(client);
        reply(socket, "552 5.3.4 Message too big");
        return;
    }
    const QString text = MailBodyText(client.Data);
    QStringList ids;
    QString firstError;
    // Each number gets its own delivery with the same text, and one refused number does not stop
    // the rest. If any number is refused, the reply is 550 with only the first error, turned to
    // ASCII, even when other numbers were delivered.
    for (const QString& number : client.Numbers) {
        TDelivery delivery;
        delivery.Login = client.Login;
        delivery.Number = number;
        delivery.Text = text;
        delivery.Via = QStringLiteral("smtp");
        const TDeliveryResult result = m_gateway.Deliver(delivery);
        if (result.Ok)
            ids.append(result.Id);
        else if (firstError.isEmpty())
            firstError = result.Error;
    }
    resetTransaction(client);
    // When every number was accepted, the reply lists the delivery ids separated by spaces.
    if (firstError.isEmpty())
        reply(socket, "250 2.0.0 OK " + ids.join(u' ').toLatin1());
    else
        reply(socket, "550 5.7.1 " + Ascii(firstError));
}
