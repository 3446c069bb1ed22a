/*
 * Plays the SMS service's sms.do endpoint over TLS for tests. Start registers Handle on the test
 * server; Handle asks Judge for the reply text; Judge checks a request in a fixed order and, on
 * success, deducts points and fills in the message. The public fields token, senders and points
 * shape the answers. Accepted messages, recorded requests and violations build up across requests
 * for later inspection. A request outside the documented form is logged as a violation and
 * answered ERROR:8, while other refusals get their own codes and are not logged.
 */
#include "providers/support/SmsapiStandIn.h"

#include <cmath>

#include "providers/support/FormData.h"
#include "support/servers/TestPki.h"
#include "xml/Cp1250.h"

namespace Providers {

namespace {

// The parameters sms.do knows; anything else in a request is a mistake of the caller.
const QSet<QByteArray> kKnownParameters = {"access_token",
                                           "to",
                                           "group",
                                           "message",
                                           "from",
                                           "encoding",
                                           "flash",
                                           "test",
                                           "details",
                                           "date",
                                           "datacoding",
                                           "udh",
                                           "skip_foreign",
                                           "idx",
                                           "check_idx",
                                           "nounicode",
                                           "normalize",
                                           "fast",
                                           "partner_id",
                                           "max_parts",
                                           "format",
                                           "notify_url",
                                           "allow_duplicates",
                                           "template",
                                           "expiration_date"};

// Price of one message part, so a two-part message costs 0.32.
constexpr double kPointsPerPart = 0.16;

// An absent flag reads as empty and is accepted, the same as "0".
bool IsFlag(const QByteArray& value) {
    return value.isEmpty() || value == "0" || value == "1";
}

bool AllDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts, so any character above ASCII is refused as
        // well.
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    return true;
}

// Polish mobile numbers begin with 4 to 8; a landline (22 for Warsaw) takes no SMS.
bool IsReachable(const QString& number) {
    // A number starting with 48 must have exactly 11 digits, with a third digit from 4 to 8:
    // "48600123456" passes and "48221234567" fails. Other numbers need only 8 to 15 digits.
    if (number.startsWith(QLatin1String("48")))
        return number.size() == 11 && QStringLiteral("45678").contains(number[2]);
    return number.size() >= 8 && number.size() <= 15;
}

int Parts(qsizetype length, bool unicode) {
    const int single = unicode ? 70 : 160;
    const int part = unicode ? 67 : 153;
    // A text fits one part up to 160 characters, or 70 in Unicode; longer texts split into parts
    // of 153 or 67, rounded up. For example, 161 plain characters give (161 + 152) / 153 = 2
    // parts, and 71 Unicode characters give (71 + 66) / 67 = 2.
    return length <= single ? 1 : int((length + part - 1) / part);
}

}  // namespace

bool TSmsapiStandIn::Start(const HttpTest::TTestPki& pki) {
    const QSslConfiguration tls = pki.ServerConfiguration(HttpTest::TTestPki::Server::SignedByCa);
    if (!m_server.Listen(&tls))
        return false;
    m_server.On("/sms.do",
                [this](const HttpTest::TRecordedRequest& request) { return Handle(request); });
    return true;
}

QString TSmsapiStandIn::Host() const {
    return QStringLiteral("127.0.0.1:") + QString::number(m_server.Port());
}

HttpTest::Answer TSmsapiStandIn::Handle(const HttpTest::TRecordedRequest& request) {
    Sms sms;
    // Judging runs before forcedAnswer is looked at, so violations, points and the id counter
    // still change when an answer is forced.
    const QByteArray reply = Judge(request, &sms);
    if (forcedAnswer)
        return *forcedAnswer;
    if (reply.startsWith("OK:"))
        m_accepted.append(sms);
    return HttpTest::Reply(200, {{"Content-Type", "text/plain; charset=utf-8"}}, reply);
}

QByteArray TSmsapiStandIn::Judge(const HttpTest::TRecordedRequest& request, Sms* sms) {
    auto violation = [this](const QString& what) {
        m_violations.append(what);
        return QByteArray("ERROR:8");
    };
    if (request.method != "GET" && request.method != "POST")
        return violation(QStringLiteral("method ") + QString::fromLatin1(request.method));

    QList<FormField> parameters;
    QString error;
    // Query parameters are read for both methods and POST body fields are appended to them, so a
    // name given in both the address and the body counts as repeated.
    const qsizetype query = request.target.indexOf('?');
    if (query >= 0 &&
        !ParseForm(QByteArrayView(request.target).sliced(query + 1), &parameters, &error)) {
        return violation(error);
    }
    if (request.method == "POST") {
        if (!request.Header("Content-Type").startsWith("application/x-www-form-urlencoded"))
            return violation(QStringLiteral("POST body is not a form"));
        QList<FormField> body;
        if (!ParseForm(request.body, &body, &error))
            return violation(error);
        parameters += body;
    }
    for (const FormField& field : parameters) {
        if (!kKnownParameters.contains(field.name))
            return violation(QStringLiteral("unknown parameter ") +
                             QString::fromLatin1(field.name));
        // A repeat is reported at the first copy of the name, and every parameter passes this
        // check before any token or value check runs.
        if (FieldCount(parameters, field.name) > 1)
            return violation(QStringLiteral("repeated parameter ") +
                             QString::fromLatin1(field.name));
    }

    QByteArray presented = FormValue(parameters, "access_token");
    const QByteArray authorization = request.Header("Authorization");
    // A Bearer header takes precedence over an access_token parameter. Either way, the presented
    // token must equal token exactly.
    if (authorization.startsWith("Bearer "))
        presented = authorization.mid(7);
    if (presented.isEmpty() || presented != token)
        return "ERROR:101";

    const QByteArray flash = FormValue(parameters, "flash");
    const QByteArray normalize = FormValue(parameters, "normalize");
    if (!IsFlag(flash) || !IsFlag(normalize))
        return violation(QStringLiteral("flag that is neither 0 nor 1"));
    sms->flash = flash == "1";
    sms->normalize = normalize == "1";

    // Without "encoding" the service reads the text as UTF-8.
    sms->encoding = FormValue(parameters, "encoding");
    const QByteArray message = FormValue(parameters, "message");
    // An empty encoding and "utf-8" both require valid UTF-8, "windows-1250" goes through
    // Cp1250::Decode, and any other name is a violation.
    if (sms->encoding.isEmpty() || sms->encoding == "utf-8") {
        if (!DecodeUtf8(message, &sms->text))
            return violation(QStringLiteral("message is not UTF-8"));
    } else if (sms->encoding == "windows-1250") {
        sms->text = Cp1250::Decode(message);
    } else {
        return violation(QStringLiteral("encoding this stand-in does not know: ") +
                         QString::fromLatin1(sms->encoding));
    }

    sms->to = QString::fromLatin1(FormValue(parameters, "to"));
    // A nine-digit number is read as national and gets the 48 prefix, so "600123456" becomes
    // "48600123456". A leading '+' fails AllDigits.
    if (sms->to.size() == 9)
        sms->to.prepend(QStringLiteral("48"));
    // The checks run in a fixed order, so a request with both a bad number and an empty text gets
    // the number's error.
    if (!AllDigits(sms->to) || !IsReachable(sms->to))
        return "ERROR:13";
    if (sms->text.isEmpty())
        return "ERROR:11";
    sms->from = QString::fromUtf8(FormValue(parameters, "from"));
    // A sender is optional, but a sender that is named must be in senders.
    if (!sms->from.isEmpty() && !senders.contains(sms->from))
        return "ERROR:14";

    bool special = false;
    for (const QChar c : sms->text)
        special = special || c.unicode() > 127;
    // "normalize" turns the special characters into plain ones.
    const bool unicode = special && !sms->normalize;
    // Flash is refused only when the text goes out as Unicode, so normalize lets a flash message
    // carry special characters.
    if (sms->flash && unicode)
        return "ERROR:17";
    const double cost = Parts(sms->text.size(), unicode) * kPointsPerPart;
    // The 1e-9 slack keeps rounding from refusing a message that the balance covers. After many
    // subtractions of 0.16, the points can end a hair below an exact multiple.
    if (points + 1e-9 < cost)
        return "ERROR:103";
    points -= cost;
    // Each accepted message takes the next id, so the first one-part reply reads
    // "OK:1000000000000001:0.16".
    sms->id = QByteArray::number(m_nextId++);
    return "OK:" + sms->id + ':' + QByteArray::number(cost, 'f', 2);
}

}  // namespace Providers
