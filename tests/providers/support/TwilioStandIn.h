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

// A stand-in for Twilio's Messages resource (POST /2010-04-01/Accounts/{AccountSid}/Messages.json)
// on loopback over TLS. It reads a request the way Twilio documents it (HTTP basic
// authorisation with the Account SID and Auth Token, a UTF-8 form body with To in E.164,
// From or MessagingServiceSid, and Body), judges it with Twilio's error codes, including the
// magic numbers of Twilio's test credentials, and answers with Twilio's JSON: 201 with the new
// message, 400 or 401 with an error object.
class TTwilioStandIn {
public:
    // One message the stand-in accepted.
    struct Sms {
        QString to;
        QString from;     // empty when sent through a Messaging Service
        QString service;  // the MessagingServiceSid, empty for a From number
        QString body;
        QString sid;
    };

    bool Start(const HttpTest::TTestPki& pki);
    // host:port, as the account's "Serwer API" field takes it.
    QString Host() const;

    QString accountSid = QStringLiteral("AC0123456789abcdef0123456789abcdef");
    QString authToken = QStringLiteral("f00dfeedf00dfeedf00dfeedf00dfeed");
    // The account's phone numbers and Messaging Services.
    QSet<QString> numbers{QStringLiteral("+48732100200"), QStringLiteral("+48732100300")};
    QSet<QString> services{QStringLiteral("MG00112233445566778899aabbccddeeff")};
    // Twilio's JSON without blanks after ":" and ",": the script must not depend on them.
    bool compactJson = false;
    // When set, answered instead of judging the request (the request is still checked).
    std::optional<HttpTest::Answer> forcedAnswer;

    // The resource path of the account.
    QByteArray MessagesPath() const;
    const QList<Sms>& Accepted() const { return m_accepted; }
    const QList<HttpTest::TRecordedRequest>& Requests() const { return m_server.Requests(); }
    // Requests that break the documented form of the interface.
    const QStringList& Violations() const { return m_violations; }

    // Twilio's error object, as the service writes it.
    QByteArray ErrorJson(int code, const QString& message, int status) const;

private:
    HttpTest::Answer Handle(const HttpTest::TRecordedRequest& request);
    HttpTest::Answer Error(int status, int code, const QString& message) const;
    HttpTest::Answer Created(const Sms& sms) const;
    QByteArray Json(const QList<QPair<QByteArray, QByteArray>>& members) const;

    HttpTest::THttpTestServer m_server;
    QList<Sms> m_accepted;
    QStringList m_violations;
    int m_nextSid = 1;
};

}  // namespace Providers
