#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "support/servers/HttpTestServer.h"

namespace HttpTest {
class TTestPki;
}

namespace Providers {

// A stand-in for the SMSAPI HTTP interface (sms.do) on loopback over TLS. It reads a request
// the way the service documents it (parameters by GET or POST, the OAuth token as the
// access_token parameter or a Bearer header, the text in the character set named by
// "encoding"), judges it like the service and answers in its plain format: "OK:<id>:<points>"
// or "ERROR:<code>".
class TSmsapiStandIn {
public:
    // One message the stand-in accepted.
    struct Sms {
        QString to;
        QString from;  // empty when the request named no sender
        QString text;  // decoded with the request's encoding
        QByteArray encoding;
        bool flash = false;
        bool normalize = false;
        QByteArray id;
    };

    // Serves /sms.do with a certificate of the test CA.
    bool Start(const HttpTest::TTestPki& pki);
    // host:port, as the account's "Serwer API" field takes it.
    QString Host() const;

    QByteArray token = "0123456789abcdef0123456789abcdef01234567";
    QSet<QString> senders{QStringLiteral("Sklep"), QStringLiteral("Firma")};
    double points = 10.0;
    // When set, answered instead of judging the request (the request is still checked).
    std::optional<HttpTest::Answer> forcedAnswer;

    const QList<Sms>& Accepted() const { return m_accepted; }
    const QList<HttpTest::TRecordedRequest>& Requests() const { return m_server.Requests(); }
    // Requests that break the documented form of the interface.
    const QStringList& Violations() const { return m_violations; }

private:
    HttpTest::Answer Handle(const HttpTest::TRecordedRequest& request);
    // The reply of the interface for one request; fills `sms` when it is accepted.
    QByteArray Judge(const HttpTest::TRecordedRequest& request, Sms* sms);

    HttpTest::THttpTestServer m_server;
    QList<Sms> m_accepted;
    QStringList m_violations;
    qint64 m_nextId = 1000000000000001;
};

}  // namespace Providers
