/*
 * Plays the Messages endpoint of one account over TLS, answering with JSON bodies. Start routes
 * that account's messages path to Handle and every other path to a 404 error. Handle judges a
 * request in a fixed order (method, address, Basic credentials, form body, parameters, To, sender,
 * body) and answers through Error or Created. Json and JsonString write the JSON text by hand,
 * with compactJson choosing the separators. forcedAnswer replaces the reply only after judging, so
 * violations and the sid counter move just as they would without it.
 */
#include "providers/support/TwilioStandIn.h"

#include <QRegularExpression>

#include "providers/support/FormData.h"
#include "support/servers/TestPki.h"

namespace Providers {

namespace {

// The parameters of "create a Message"; anything else in a request is a mistake of the caller.
const QSet<QByteArray> kKnownParameters = {"To",
                                           "From",
                                           "MessagingServiceSid",
                                           "Body",
                                           "MediaUrl",
                                           "ContentSid",
                                           "ContentVariables",
                                           "StatusCallback",
                                           "ApplicationSid",
                                           "MaxPrice",
                                           "ProvideFeedback",
                                           "Attempt",
                                           "ValidityPeriod",
                                           "ForceDelivery",
                                           "ContentRetention",
                                           "AddressRetention",
                                           "SmartEncoded",
                                           "PersistentAction",
                                           "ShortenUrls",
                                           "ScheduleType",
                                           "SendAt",
                                           "SendAsMms",
                                           "RiskCheck"};

// Limit on Body in UTF-16 code units, as QString::size counts them.
constexpr int kMaxBody = 1600;

// Only the statuses this file sends have reason phrases; any other status gets the word "Status".
QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Status";
    }
}

// Builds the complete HTTP/1.0 response as raw bytes, with Content-Length taken from the body's
// byte count.
HttpTest::Answer JsonAnswer(int status, const QByteArray& body) {
    HttpTest::Answer answer;
    answer.bytes = "HTTP/1.0 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) +
                   "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return answer;
}

// A JSON string as Twilio writes it: escaped, non-ASCII as \u escapes.
QByteArray JsonString(const QString& text) {
    QByteArray out = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u > 0x7e) {
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        } else {
            out += char(u);
        }
    }
    return out + '"';
}

// Twilio's test credentials answer these numbers with fixed errors.
struct MagicNumber {
    const char* number;
    int code;
    const char* message;
};
// These are checked after the E.164 pattern, which all four pass, so each one reaches its fixed
// code and message here.
const MagicNumber kMagicTo[] = {
    {"+15005550001", 21211, "The 'To' number +15005550001 is not a valid phone number."},
    {"+15005550003", 21408,
     "Permission to send an SMS has not been enabled for the region indicated by the 'To' "
     "number: +15005550003."},
    {"+15005550004", 21610, "Attempt to send to unsubscribed recipient"},
    {"+15005550009", 21614, "'To' number is not a valid mobile number"},
};

}  // namespace

bool TTwilioStandIn::Start(const HttpTest::TTestPki& pki) {
    const QSslConfiguration tls = pki.ServerConfiguration(HttpTest::TTestPki::Server::SignedByCa);
    if (!m_server.Listen(&tls))
        return false;
    // The route is computed from accountSid here, so accountSid must hold its final value before
    // Start; any other path gets the 404 fallback.
    m_server.On(MessagesPath(),
                [this](const HttpTest::TRecordedRequest& request) { return Handle(request); });
    m_server.SetFallback(JsonAnswer(
        404, ErrorJson(20404, QStringLiteral("The requested resource was not found"), 404)));
    return true;
}

QString TTwilioStandIn::Host() const {
    return QStringLiteral("127.0.0.1:") + QString::number(m_server.Port());
}

QByteArray TTwilioStandIn::MessagesPath() const {
    return "/2010-04-01/Accounts/" + accountSid.toLatin1() + "/Messages.json";
}

// Values are inserted as given, so each must already be JSON text: strings pass through
// JsonString, while numbers, null and nested objects go in bare. Keys are not escaped.
QByteArray TTwilioStandIn::Json(const QList<QPair<QByteArray, QByteArray>>& members) const {
    const QByteArray colon = compactJson ? ":" : ": ";
    const QByteArray comma = compactJson ? "," : ", ";
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += comma;
        out += '"' + members[i].first + '"' + colon + members[i].second;
    }
    return out + '}';
}

QByteArray TTwilioStandIn::ErrorJson(int code, const QString& message, int status) const {
    return Json(
        {{"code", QByteArray::number(code)},
         {"message", JsonString(message)},
         {"more_info", "\"https://www.twilio.com/docs/errors/" + QByteArray::number(code) + '"'},
         {"status", QByteArray::number(status)}});
}

HttpTest::Answer TTwilioStandIn::Error(int status, int code, const QString& message) const {
    return JsonAnswer(status, ErrorJson(code, message, status));
}

HttpTest::Answer TTwilioStandIn::Created(const Sms& sms) const {
    // chopped(5) drops ".json", so uri names the message under the messages path; ".json" and
    // "/Media.json" are added back below.
    const QByteArray uri = MessagesPath().chopped(5) + '/' + sms.sid.toLatin1();
    const QByteArray date = "\"Mon, 16 Aug 2021 15:04:05 +0000\"";
    return JsonAnswer(
        201, Json({{"account_sid", JsonString(accountSid)},
                   {"api_version", "\"2010-04-01\""},
                   {"body", JsonString(sms.body)},
                   {"date_created", date},
                   {"date_sent", "null"},
                   {"date_updated", date},
                   {"direction", "\"outbound-api\""},
                   {"error_code", "null"},
                   {"error_message", "null"},
                   {"from", sms.from.isEmpty() ? QByteArray("null") : JsonString(sms.from)},
                   {"messaging_service_sid",
                    sms.service.isEmpty() ? QByteArray("null") : JsonString(sms.service)},
                   {"num_media", "\"0\""},
                   {"num_segments", "\"1\""},
                   {"price", "null"},
                   {"price_unit", "\"USD\""},
                   {"sid", JsonString(sms.sid)},
                   {"status", sms.service.isEmpty() ? "\"queued\"" : "\"accepted\""},
                   {"subresource_uris", Json({{"media", '"' + uri + "/Media.json\""}})},
                   {"to", JsonString(sms.to)},
                   {"uri", '"' + uri + ".json\""}}));
}

HttpTest::Answer TTwilioStandIn::Handle(const HttpTest::TRecordedRequest& request) {
    std::optional<Sms> accepted;
    // The judging runs in a lambda so that every early return still passes through the
    // forcedAnswer check and the recording below. accepted is set only on success.
    const HttpTest::Answer judged = [&]() -> HttpTest::Answer {
        auto violation = [this](const QString& what) {
            m_violations.append(what);
            return Error(400, 21602, QStringLiteral("Stand-in refused: ") + what);
        };
        // A wrong method is logged as a violation but answered 405, not with violation's 400.
        if (request.method != "POST") {
            m_violations.append(QStringLiteral("method ") + QString::fromLatin1(request.method));
            return Error(405, 20004, QStringLiteral("Method not allowed"));
        }
        // Parameters must come in the body; any '?' in the target is refused.
        if (request.target.contains('?'))
            return violation(QStringLiteral("parameters in the address"));

        const QByteArray authorization = request.Header("Authorization");
        const QByteArray credentials =
            authorization.startsWith("Basic ")
                ? QByteArray::fromBase64(authorization.mid(6),
                                         QByteArray::AbortOnBase64DecodingErrors)
                : QByteArray();
        // The credentials are the Base64 of "sid:token". Without a Basic header they are empty,
        // and the colon in the expected text keeps empty credentials from ever matching.
        if (credentials != accountSid.toLatin1() + ':' + authToken.toLatin1())
            return Error(401, 20003, QStringLiteral("Authenticate"));

        // The content type is checked before parsing, so a form-shaped body under another type is
        // still refused.
        if (!request.Header("Content-Type").startsWith("application/x-www-form-urlencoded"))
            return violation(QStringLiteral("body is not a form"));
        QList<FormField> form;
        QString error;
        if (!ParseForm(request.body, &form, &error))
            return violation(error);
        Sms sms;
        for (const FormField& field : form) {
            if (!kKnownParameters.contains(field.name))
                return violation(QStringLiteral("unknown parameter ") +
                                 QString::fromLatin1(field.name));
            // A repeated name is refused at its first copy, before any of its values is decoded.
            if (FieldCount(form, field.name) > 1)
                return violation(QStringLiteral("repeated parameter ") +
                                 QString::fromLatin1(field.name));
            QString text;
            // Every known field must be valid UTF-8, even fields that are not kept in sms.
            if (!DecodeUtf8(field.value, &text))
                return violation(QString::fromLatin1(field.name) + QStringLiteral(" is not UTF-8"));
            if (field.name == "To")
                sms.to = text;
            else if (field.name == "From")
                sms.from = text;
            else if (field.name == "MessagingServiceSid")
                sms.service = text;
            else if (field.name == "Body")
                sms.body = text;
        }

        // E.164 here means a '+', a nonzero digit and 6 to 14 more digits, so 8 to 16 characters
        // in all.
        static const QRegularExpression e164(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
        if (sms.to.isEmpty())
            return Error(400, 21604, QStringLiteral("A 'To' phone number is required."));
        if (!e164.match(sms.to).hasMatch()) {
            return Error(
                400, 21211,
                QStringLiteral("The 'To' number %1 is not a valid phone number.").arg(sms.to));
        }
        for (const MagicNumber& magic : kMagicTo) {
            if (sms.to == QLatin1String(magic.number))
                return Error(400, magic.code, QString::fromUtf8(magic.message));
        }
        // A MessagingServiceSid replaces From: when one is given, From is never checked, and
        // Created reports the message as accepted rather than queued.
        if (!sms.service.isEmpty()) {
            if (!services.contains(sms.service)) {
                return Error(
                    400, 21705,
                    QStringLiteral("The Messaging Service Sid %1 is invalid.").arg(sms.service));
            }
        } else if (sms.from.isEmpty()) {
            return Error(400, 21603, QStringLiteral("A 'From' phone number is required."));
        } else if (!numbers.contains(sms.from)) {
            return Error(400, 21606,
                         QStringLiteral("The From phone number %1 is not a valid, SMS-capable "
                                        "inbound phone number or short code for your account.")
                             .arg(sms.from));
        }
        if (sms.body.isEmpty())
            return Error(400, 21602, QStringLiteral("Message body is required."));
        // The length is checked after emptiness: 1600 units pass and 1601 fail.
        if (sms.body.size() > kMaxBody) {
            return Error(
                400, 21617,
                QStringLiteral("The concatenated message body exceeds the 1600 character limit."));
        }
        // The sid is "SM" followed by the counter as 32 lowercase hex digits, zero-padded, so 255
        // gives "SM" plus 30 zeros and "ff".
        sms.sid = QStringLiteral("SM%1").arg(m_nextSid++, 32, 16, QLatin1Char('0'));
        accepted = sms;
        return Created(sms);
    }();
    // A forced answer replaces the judged one and keeps the message out of m_accepted, but
    // violations and the sid counter have already changed.
    if (forcedAnswer)
        return *forcedAnswer;
    if (accepted)
        m_accepted.append(*accepted);
    return judged;
}

}  // namespace Providers
