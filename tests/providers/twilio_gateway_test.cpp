// The shipped Twilio gateway, sent through by the real kurinos-cli against a stand-in of Twilio's
// Messages resource on loopback.
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "providers/support/FormData.h"
#include "providers/support/ProviderGatewayTest.h"
#include "providers/support/SendHarness.h"
#include "providers/support/TwilioStandIn.h"
#include "support/cli/CliSandbox.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"

using namespace Qt::StringLiterals;
using namespace Providers;

namespace {

const QString kGateway = u"Twilio"_s;
const QString kNumber = u"+48732100200"_s;
const QString kService = u"MG00112233445566778899aabbccddeeff"_s;
const QString kFirstSid = u"SM00000000000000000000000000000001"_s;

// The form the stand-in must have received, field by field.
struct ExpectedForm {
    QString to;
    // Empty when the message goes through a Messaging Service.
    QString from;
    // When not empty, the form must carry MessagingServiceSid in place of From.
    QString service;
    QString body;
};

struct TwilioCase {
    const char* name = "";
    // The gateway itself is added by the fixture, so only the message's own options go here.
    QStringList options{};  // of "queue add", besides the gateway
    // The account's Nadawca field, either a phone number or a Messaging Service sid.
    QString accountSender = kNumber;
    bool wrongToken = false;
    bool compactJson = false;
    std::optional<HttpTest::Answer> forcedAnswer{};
    // The status the message must end with, built with SentText or NotSentText.
    QString status{};
    std::optional<ExpectedForm> form{};
};

// Lets gtest print a case by its name in place of its raw bytes.
void PrintTo(const TwilioCase& c, std::ostream* os) {
    *os << c.name;
}

// A Twilio-style canned reply with a JSON content type, for forcedAnswer.
HttpTest::Answer JsonReply(int status, const QByteArray& body) {
    return HttpTest::Reply(status, {{"Content-Type", "application/json"}}, body);
}

const TwilioCase kCases[] = {
    {.name = "FromTheAccountNumber",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"Dzień dobry\nDo jutra"_s},
     .status = SentText(u"Twilio: id "_s + kFirstSid + u", stan queued"_s),
     .form = ExpectedForm{u"+48600100200"_s, kNumber, {}, u"Dzien dobry\r\nDo jutra"_s}},
    {.name = "ThroughAMessagingService",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"Kod: 1234"_s},
     .accountSender = kService,
     .status = SentText(u"Twilio: id "_s + kFirstSid + u", stan accepted"_s),
     .form = ExpectedForm{u"+48600100200"_s, {}, kService, u"Kod: 1234"_s}},
    {.name = "SenderOfTheMessageWinsOverTheAccount",
     .options = {u"--numer"_s, u"600100200"_s, u"--nadawca"_s, u"+48732100300"_s, u"--tresc"_s,
                 u"x"_s},
     .status = SentText(u"Twilio: id "_s + kFirstSid + u", stan queued"_s),
     .form = ExpectedForm{u"+48600100200"_s, u"+48732100300"_s, {}, u"x"_s}},
    {.name = "ForeignRecipient",
     .options = {u"--kraj"_s, u"44"_s, u"--numer"_s, u"7700900123"_s, u"--tresc"_s,
                 u"Hello & bye, 100% sure?"_s},
     .status = SentText(u"Twilio: id "_s + kFirstSid + u", stan queued"_s),
     .form = ExpectedForm{u"+447700900123"_s, kNumber, {}, u"Hello & bye, 100% sure?"_s}},
    {.name = "PolishAndOtherLettersAsUnicode",
     .options = {u"--numer"_s, u"600100200"_s, u"--unicode"_s, u"--tresc"_s,
                 u"Zażółć gęślą, Müller: 5 € „tak”"_s},
     .status = SentText(u"Twilio: id "_s + kFirstSid + u", stan queued"_s),
     .form = ExpectedForm{u"+48600100200"_s, kNumber, {}, u"Zażółć gęślą, Müller: 5 € „tak”"_s}},
    {.name = "CompactJson",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .compactJson = true,
     .status = SentText(u"Twilio: id "_s + kFirstSid + u", stan queued"_s),
     .form = ExpectedForm{u"+48600100200"_s, kNumber, {}, u"x"_s}},
    {.name = "InvalidRecipient",
     .options = {u"--kraj"_s, u"1"_s, u"--numer"_s, u"5005550001"_s, u"--tresc"_s, u"x"_s},
     .status = NotSentText(u"Twilio: nieprawidłowy numer odbiorcy (błąd 21211)"_s)},
    {.name = "SenderNotOnTheAccount",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .accountSender = u"+48111222333"_s,
     .status = NotSentText(u"Twilio: nadawca nie może wysyłać SMS-ów do tego odbiorcy - sprawdź "
                           u"numer nadawcy w koncie (błąd 21606)"_s)},
    {.name = "WrongToken",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .wrongToken = true,
     .status = NotSentText(
         u"Twilio: błędne dane logowania - sprawdź Account SID i Auth Token (błąd 20003)"_s)},
    {.name = "WrongTokenCompactJson",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .wrongToken = true,
     .compactJson = true,
     .status = NotSentText(
         u"Twilio: błędne dane logowania - sprawdź Account SID i Auth Token (błąd 20003)"_s)},
    {.name = "UnlistedErrorShowsTwiliosMessage",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .forcedAnswer = JsonReply(
         400,
         R"({"code": 30001, "message": "Queue overflow", "more_info": "https://www.twilio.com/docs/errors/30001", "status": 400})"),
     .status = NotSentText(u"Twilio: Queue overflow (błąd 30001)"_s)},
    {.name = "ErrorWithoutMoreInfo",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .forcedAnswer = JsonReply(
         400, R"({"code": 21211, "message": "Invalid 'To' Phone Number", "status": 400})"),
     .status = NotSentText(u"Twilio: nieprawidłowy numer odbiorcy (błąd 21211)"_s)},
    {.name = "CompactErrorWithoutMoreInfo",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .forcedAnswer = JsonReply(400, R"({"code":30001,"message":"Queue overflow","status":400})"),
     .status = NotSentText(u"Twilio: Queue overflow (błąd 30001)"_s)},
    {.name = "UnexpectedPage",
     .options = {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s},
     .forcedAnswer = HttpTest::Reply(500, {{"Content-Type", "text/html"}},
                                     "<html><body>Service Unavailable</body></html>"),
     .status = NotSentText(u"Twilio: nieoczekiwana odpowiedź bramki"_s)},
};

class TwilioGateway : public ProviderGatewayTest<TTwilioStandIn> {
protected:
    TwilioGateway() : ProviderGatewayTest(kGateway) {}

    AccountFields Account(const QString& token, const QString& sender) const {
        return {{u"Login"_s, m_standIn.accountSid}, {u"Haslo"_s, token}, {u"Nadawca"_s, sender}};
    }
    AccountFields WorkingAccount() const override { return Account(m_standIn.authToken, kNumber); }
    QStringList PlainMessage() const override {
        return {u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s};
    }

    // The server is passed on unchanged to AddAccountAt; the calls in this file leave it empty.
    void AddAccount(const QString& token, const QString& sender, const QString& server = {}) {
        AddAccountAt(Account(token, sender), server);
    }

    bool Queue(const QStringList& options) { return QueueMessage(options); }

    // The one request the stand-in got has the documented form: a POST of a form to the
    // account's Messages resource with the Account SID and Auth Token as basic authorisation,
    // and nothing in the address.
    void ExpectDocumentedRequest() const {
        // ASSERT rather than EXPECT, because the checks below read the first request and must not
        // run on an empty list.
        ASSERT_EQ(m_standIn.Requests().size(), 1);
        const HttpTest::TRecordedRequest& request = m_standIn.Requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, m_standIn.MessagesPath());
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        // Only the scheme is checked here; the exact credentials are compared in
        // TheAuthorisationIsTheAccountSidAndAuthToken.
        EXPECT_TRUE(request.Header("Authorization").startsWith("Basic "));
        EXPECT_TRUE(m_standIn.Violations().isEmpty())
            << m_standIn.Violations().join(u'\n').toStdString();
    }
};

class TwilioSend : public TwilioGateway, public ::testing::WithParamInterface<TwilioCase> {};

TEST_P(TwilioSend, GivesTheStatusOfTheAnswer) {
    const TwilioCase& c = GetParam();
    // Only the token differs in the wrong-token cases; the SID and sender stay valid, so the
    // failure can come only from the credentials.
    AddAccount(c.wrongToken ? u"0000000000000000000000000000dead"_s : m_standIn.authToken,
               c.accountSender);
    m_standIn.compactJson = c.compactJson;
    m_standIn.forcedAnswer = c.forcedAnswer;
    ASSERT_TRUE(Queue(c.options));

    ExpectOutcome(SendOne(m_sandbox), c.status);
    // Runs for failing cases too: even a refused or forced answer must follow a well-formed
    // request.
    ExpectDocumentedRequest();

    if (!c.form) {
        // A forced answer or an error reply must leave nothing recorded as sent.
        EXPECT_TRUE(m_standIn.Accepted().isEmpty());
        return;
    }
    // Exactly the fields Twilio needs, and nothing else.
    QList<FormField> form;
    QString error;
    // The body is parsed back into fields, so this checks decoded values rather than the exact
    // percent-encoding.
    ASSERT_TRUE(ParseForm(m_standIn.Requests().first().body, &form, &error)) << error.toStdString();
    // Order is part of the check: To first, then either From or MessagingServiceSid, then Body,
    // with values compared as UTF-8 bytes.
    QList<FormField> expected{{"To", c.form->to.toUtf8()}};
    if (c.form->service.isEmpty())
        expected.append({"From", c.form->from.toUtf8()});
    else
        expected.append({"MessagingServiceSid", c.form->service.toUtf8()});
    expected.append({"Body", c.form->body.toUtf8()});
    // Equal sizes together with the names compared index by index rule out both missing and extra
    // fields.
    ASSERT_EQ(form.size(), expected.size());
    for (qsizetype i = 0; i < form.size(); ++i) {
        EXPECT_EQ(form[i].name, expected[i].name);
        EXPECT_EQ(form[i].value, expected[i].value) << form[i].name.toStdString();
    }
    // Exactly one accepted message, carrying the sid that also appears in the status.
    ASSERT_EQ(m_standIn.Accepted().size(), 1);
    EXPECT_EQ(m_standIn.Accepted().first().sid, kFirstSid);
}

// Each test is named after its case, so case names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TwilioSend, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwilioGateway, TheAuthorisationIsTheAccountSidAndAuthToken) {
    AddAccount(m_standIn.authToken, kNumber);
    ASSERT_TRUE(Queue({u"--numer"_s, u"600100200"_s, u"--tresc"_s, u"x"_s}));
    // Runs send directly and ignores its outcome; only the header matters here.
    m_sandbox.Run({u"send"_s});
    ASSERT_EQ(m_standIn.Requests().size(), 1);
    // Latin-1 is enough because the SID and token are plain ASCII; the header is "Basic " followed
    // by the Base64 of SID, a colon and the token.
    EXPECT_EQ(m_standIn.Requests().first().Header("Authorization"),
              "Basic " + (m_standIn.accountSid + u':' + m_standIn.authToken).toLatin1().toBase64());
}

// A message the script can tell is incomplete is refused before anything is sent (and before
// anything is paid for).
struct RefusedBeforeSending {
    const char* name;
    QStringList options;
    // Left empty in the only case, so the account gives no sender.
    QString accountSender;
    QString status;
};

void PrintTo(const RefusedBeforeSending& c, std::ostream* os) {
    *os << c.name;
}

// NoSender: neither the account nor the message (no --nadawca) names a sender, so the script must
// refuse on its own.
const RefusedBeforeSending kRefusals[] = {
    {"NoSender",
     {u"--tresc"_s, u"x"_s},
     {},
     NotSentText(u"Twilio: brak nadawcy - wpisz numer Twilio lub identyfikator Messaging Service "
                 u"w koncie bramki albo w polu Nadawca"_s)},
};

class TwilioRefusal : public TwilioGateway,
                      public ::testing::WithParamInterface<RefusedBeforeSending> {};

TEST_P(TwilioRefusal, NothingReachesTwilio) {
    const RefusedBeforeSending& c = GetParam();
    AddAccount(m_standIn.authToken, c.accountSender);
    // --numer is always given, so the refusal can come only from what the case leaves out.
    ASSERT_TRUE(Queue(QStringList{u"--numer"_s, u"600100200"_s} + c.options));

    const SendOutcome outcome = SendOne(m_sandbox);
    EXPECT_EQ(outcome.run.ExitCode, 1) << outcome.run.Describe();
    EXPECT_EQ(outcome.Status(), c.status) << outcome.run.Describe();
    EXPECT_FALSE(outcome.Sent());
    EXPECT_TRUE(m_standIn.Requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TwilioRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

class TwilioServerField : public TwilioGateway,
                          public ::testing::WithParamInterface<ServerFieldCase> {};

TEST_P(TwilioServerField, TakesTheHostAndSpeaksOnlyTls) {
    // Each shared server-field form must still send and report the first sid with state queued.
    ExpectServerField(GetParam(), SentText(u"Twilio: id "_s + kFirstSid + u", stan queued"_s));
}

INSTANTIATE_TEST_SUITE_P(Forms, TwilioServerField, ::testing::ValuesIn(kServerFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwilioGateway, AServerNotSignedByATrustedAuthorityGetsNothing) {
    // The shared check lets the harness run the gateway against a server whose certificate is not
    // trusted and expects no message to get through.
    ExpectUntrustedServerGetsNothing();
}

TEST_F(TwilioGateway, WithoutAServerTheRealServiceIsAsked) {
    // With no server field the gateway must aim at Twilio's public host on port 443.
    ExpectRealServiceAsked(WorkingAccount(), "api.twilio.com:443");
}

}  // namespace
