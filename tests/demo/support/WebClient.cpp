/*
 * A minimal HTTP/1.0 client over loopback. Get and Post build raw request bytes; Exchange sends
 * them on a new socket, reads until the server closes, and splits off the status, head and body.
 * TWebReply then pulls out headers, the cookie and the decoded text.
 */
#include "demo/support/WebClient.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include "xml/Cp1250.h"

namespace DemoTest {

// Returns the first header whose name matches regardless of case. Lines split on '\n' keep a
// trailing '\r', which trimmed() removes from the value.
QByteArray TWebReply::Header(QByteArrayView name) const {
    for (const QByteArray& line : Head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QString TWebReply::Text() const {
    return Cp1250::Decode(Body);
}

// "sid=ab; Path=/" gives "sid=ab". Only the first Set-Cookie header is looked at.
QByteArray TWebReply::Cookie() const {
    const QByteArray value = Header("Set-Cookie");
    const qsizetype semicolon = value.indexOf(';');
    return semicolon < 0 ? value : value.left(semicolon);
}

TWebReply Exchange(quint16 port, const QByteArray& request) {
    TWebReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection returns Status 0 with an empty head and body.
    if (!socket.waitForConnected(10000))
        return reply;
    socket.write(request);
    QByteArray received;
    // A guard, not a measurement: the gateway closes every connection after its answer.
    const QDeadlineTimer deadline(30000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // At least 1 ms is passed, so a near-expired deadline still gives a bounded wait.
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        received += socket.readAll();
    }
    received += socket.readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.") || headEnd < 0)
        return reply;
    reply.Head = received.left(headEnd);
    reply.Body = received.mid(headEnd + 4);
    // In "HTTP/1.0 302 Found" the code sits at bytes 9 to 11, giving 302.
    reply.Status = received.mid(9, 3).toInt();
    return reply;
}

TWebReply Get(quint16 port, const QByteArray& path, const QByteArray& cookie) {
    QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    return Exchange(port, request + "\r\n");
}

TWebReply Post(quint16 port, const QByteArray& path, const QByteArray& form,
               const QByteArray& cookie) {
    QByteArray request = "POST " + path +
                         " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\n"
                         "Content-Length: " +
                         QByteArray::number(form.size()) + "\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    return Exchange(port, request + "\r\n" + form);
}

QByteArray FormValue(const QString& text) {
    return UrlEncodeAll(text).toLatin1();
}

}  // namespace DemoTest
