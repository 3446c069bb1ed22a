#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace DemoTest {

// An answer as it came over the wire.
struct TWebReply {
    // 0 when no status line came back.
    int Status = 0;
    QByteArray Head;
    QByteArray Body;

    QByteArray Header(QByteArrayView name) const;
    // The body read as the windows-1250 page it is.
    QString Text() const;
    // "NAME=VALUE" of the Set-Cookie header, without its attributes.
    QByteArray Cookie() const;
};

// Sends the bytes on a fresh loopback connection and reads until the server closes it.
TWebReply Exchange(quint16 port, const QByteArray& request);
TWebReply Get(quint16 port, const QByteArray& path, const QByteArray& cookie = {});
// A form post; the fields are already percent-encoded windows-1250.
TWebReply Post(quint16 port, const QByteArray& path, const QByteArray& form,
               const QByteArray& cookie = {});
// Percent-encoding of a text's windows-1250 bytes, as a browser on a windows-1250 page posts.
QByteArray FormValue(const QString& text);

}  // namespace DemoTest
