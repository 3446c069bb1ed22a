#pragma once

#include <ostream>

#include <QByteArray>
#include <QMap>
#include <QString>

#include "support/cli/CliSandbox.h"

namespace HttpTest {
class TTestPki;
}

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace Providers {

// The throw-away CA of this test program, made once; null with the reason when openssl failed.
const HttpTest::TTestPki* SharedPki(QString* error);

// What a send run over a queue of one message left behind.
struct SendOutcome {
    TCliResult run;
    // The message, in the queue or moved to the archive.
    QMap<QString, QString> record;

    QString Status() const { return record.value(QStringLiteral("Status")); }
    bool Sent() const { return record.value(QStringLiteral("Wyslany")) == QLatin1String("1"); }
};

// Runs "send" over a queue of one message and reads the message back.
SendOutcome SendOne(const TCliSandbox& sandbox);

// The ways a user may write an account's "Serwer API" field. A plain http:// address names a
// plain HTTP server, which must never be spoken to: credentials go out over TLS only.
struct ServerFieldCase {
    const char* name;
    const char* scheme;  // written before host:port
    bool tls;            // names the TLS stand-in; otherwise a plain HTTP server
};
inline constexpr ServerFieldCase kServerFieldCases[] = {
    {"HostAndPort", "", true},
    {"HttpsAddress", "https://", true},
    {"PlainHttpAddress", "http://", false},
};
inline void PrintTo(const ServerFieldCase& c, std::ostream* os) {
    *os << c.name;
}

// Sends through a plain HTTP proxy on loopback at the port.
bool UseProxy(const TCliSandbox& sandbox, quint16 port, QString* error);

// The status texts the engine gives its outcomes.
QString SentText(const QString& text);
QString NotSentText(const QString& text);

}  // namespace Providers
