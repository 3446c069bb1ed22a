// The shipped SMSAPI gateway, sent through by the real kurinos-cli against a stand-in of the
// SMSAPI HTTP interface on loopback.
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "providers/support/FormData.h"
#include "providers/support/ProviderGatewayTest.h"
#include "providers/support/SendHarness.h"
#include "providers/support/SmsapiStandIn.h"
#include "support/cli/CliSandbox.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"

using namespace Qt::StringLiterals;
using namespace Providers;

namespace {

// Handed to the ProviderGatewayTest base in the fixture's constructor.
const QString kGateway = u"SMSAPI"_s;
// Default recipient that Queue adds when the options give no --numer. Cases that expect an
// accepted SMS see it as 48600100200 on m_standIn.
const QString kNumber = u"600100200"_s;

// What the stand-in must have accepted.
struct ExpectedSms {
    QString to;
    QString from;
    QString text;
    // flash and normalize are compared with the fields of the same names on the Sms that m_standIn
    // accepted. In kCases normalize is false only for the one accepted row that passes --unicode.
    bool flash = false;
    bool normalize = false;
};

// One row of the parameterised send test: how the account and m_standIn are prepared, what is
// queued, the status the send must report and, optionally, the SMS m_standIn must have accepted.
struct SmsapiCase {
    // Printed by PrintTo and used as the gtest parameter name, so each row's name must be unique
    // and a valid identifier.
    const char* name = "";
    QStringList options{};  // of "queue add", besides the gateway and the number
    // Stored as the account's Nadawca field; empty means the account has no sender.
    QString accountSender{};
    // When true, the account gets the token "not-the-token" instead of m_standIn.token.
    bool wrongToken = false;
    // Copied to m_standIn.points before sending; NoPointsLeft sets 0.1 to reach error 103.
    double points = 10.0;
    // When set, it is copied to m_standIn.forcedAnswer, and the accepted SMS is then not compared.
    std::optional<HttpTest::Answer> forcedAnswer{};
    QString status{};
    // Empty means the test requires that m_standIn accepted nothing.
    std::optional<ExpectedSms> accepted{};
};

// gtest finds this overload to print a parameter in failure output, so a failing row shows its
// name instead of a dump of the struct's bytes.
void PrintTo(const SmsapiCase& c, std::ostream* os) {
    *os << c.name;
}

// A 200 text/plain answer carrying exactly the given body, so rows can feed the program raw answer
// lines such as "OK:77:0.16\r\n".
HttpTest::Answer PlainReply(const QByteArray& body) {
    return HttpTest::Reply(200, {{"Content-Type", "text/plain"}}, body);
}

// Worked rows: LineBreaksAndLongText queues "Lista:\n" plus 200 'x' and expects the accepted text
// to carry "\r\n" and the status to cost 0.32 instead of 0.16.
// SenderOfTheMessageWinsOverTheAccount gives both --nadawca Sklep and account sender Firma and
// expects Sklep. The last four rows force the answer, to test how trailing line ends, an unknown
// code and a non-text page are read.
const SmsapiCase kCases[] = {
    {.name = "PlainText",
     .options = {u"--tresc"_s, u"Spotkanie o 12:00, sala 3"_s},
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted = ExpectedSms{u"48600100200"_s, {}, u"Spotkanie o 12:00, sala 3"_s, false, true}},
    {.name = "UnicodeKeepsPolishLetters",
     .options = {u"--unicode"_s, u"--tresc"_s, u"Zażółć gęślą jaźń! ĄĆĘŁŃÓŚŹŻ"_s},
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted =
         ExpectedSms{u"48600100200"_s, {}, u"Zażółć gęślą jaźń! ĄĆĘŁŃÓŚŹŻ"_s, false, false}},
    {.name = "WithoutUnicodePolishLettersAreReplaced",
     .options = {u"--tresc"_s, u"Zażółć gęślą jaźń"_s},
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted = ExpectedSms{u"48600100200"_s, {}, u"Zazolc gesla jazn"_s, false, true}},
    {.name = "LineBreaksAndLongText",
     .options = {u"--tresc"_s, u"Lista:\n"_s + QString(200, u'x')},
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.32 pkt"_s),
     .accepted =
         ExpectedSms{u"48600100200"_s, {}, u"Lista:\r\n"_s + QString(200, u'x'), false, true}},
    {.name = "Flash",
     .options = {u"--flash"_s, u"--tresc"_s, u"Pilne"_s},
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted = ExpectedSms{u"48600100200"_s, {}, u"Pilne"_s, true, true}},
    {.name = "SenderOfTheMessage",
     .options = {u"--nadawca"_s, u"Sklep"_s, u"--tresc"_s, u"Zamówienie gotowe"_s},
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted = ExpectedSms{u"48600100200"_s, u"Sklep"_s, u"Zamowienie gotowe"_s, false, true}},
    {.name = "SenderOfTheAccount",
     .options = {u"--tresc"_s, u"Faktura"_s},
     .accountSender = u"Firma"_s,
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted = ExpectedSms{u"48600100200"_s, u"Firma"_s, u"Faktura"_s, false, true}},
    {.name = "SenderOfTheMessageWinsOverTheAccount",
     .options = {u"--nadawca"_s, u"Sklep"_s, u"--tresc"_s, u"Faktura"_s},
     .accountSender = u"Firma"_s,
     .status = SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s),
     .accepted = ExpectedSms{u"48600100200"_s, u"Sklep"_s, u"Faktura"_s, false, true}},
    {.name = "SenderNotActiveInThePanel",
     .options = {u"--nadawca"_s, u"Obcy"_s, u"--tresc"_s, u"x"_s},
     .status = NotSentText(
         u"SMSAPI: nieprawidłowy nadawca - nazwa nadawcy musi być aktywna w panelu SMSAPI (błąd 14)"_s)},
    {.name = "WrongToken",
     .options = {u"--tresc"_s, u"x"_s},
     .wrongToken = true,
     .status = NotSentText(
         u"SMSAPI: nieprawidłowy token - sprawdź token API w koncie bramki (błąd 101)"_s)},
    {.name = "Landline",
     .options = {u"--numer"_s, u"221234567"_s, u"--tresc"_s, u"x"_s},
     .status = NotSentText(
         u"SMSAPI: nieprawidłowy numer odbiorcy (błędny, stacjonarny lub zablokowany) (błąd 13)"_s)},
    {.name = "NoPointsLeft",
     .options = {u"--tresc"_s, u"x"_s},
     .points = 0.1,
     .status = NotSentText(u"SMSAPI: brak punktów na koncie SMSAPI - doładuj konto (błąd 103)"_s)},
    {.name = "FlashWithPolishLetters",
     .options = {u"--flash"_s, u"--unicode"_s, u"--tresc"_s, u"Cześć"_s},
     .status = NotSentText(
         u"SMSAPI: wiadomość flash nie może zawierać polskich ani innych znaków specjalnych (błąd 17)"_s)},
    {.name = "UnknownErrorCode",
     .options = {u"--tresc"_s, u"x"_s},
     .forcedAnswer = PlainReply("ERROR:4242"),
     .status = NotSentText(u"SMSAPI: bramka odrzuciła wiadomość (błąd 4242)"_s)},
    {.name = "ErrorFollowedByLineEnd",
     .options = {u"--tresc"_s, u"x"_s},
     .forcedAnswer = PlainReply("ERROR:101\n"),
     .status = NotSentText(
         u"SMSAPI: nieprawidłowy token - sprawdź token API w koncie bramki (błąd 101)"_s)},
    {.name = "SuccessFollowedByLineEnd",
     .options = {u"--tresc"_s, u"x"_s},
     .forcedAnswer = PlainReply("OK:77:0.16\r\n"),
     .status = SentText(u"SMSAPI: id 77, koszt 0.16 pkt"_s)},
    {.name = "UnexpectedPage",
     .options = {u"--tresc"_s, u"x"_s},
     .forcedAnswer = HttpTest::Reply(500, {{"Content-Type", "text/html"}},
                                     "<html><body>Bad gateway</body></html>"),
     .status = NotSentText(u"SMSAPI: nieoczekiwana odpowiedź bramki"_s)},
};

// Ties ProviderGatewayTest to TSmsapiStandIn and kGateway and supplies the account fields and
// minimal message that the base's shared checks use.
class SmsapiGateway : public ProviderGatewayTest<TSmsapiStandIn> {
protected:
    SmsapiGateway() : ProviderGatewayTest(kGateway) {}

    // Login is always "firma"; only the token and the Nadawca value vary.
    AccountFields Account(const QString& token, const QString& sender) const {
        return {{u"Login"_s, u"firma"_s}, {u"Token"_s, token}, {u"Nadawca"_s, sender}};
    }
    AccountFields WorkingAccount() const override {
        // Uses m_standIn's own token and no sender, so m_standIn accepts it.
        return Account(QString::fromLatin1(m_standIn.token), {});
    }
    QStringList PlainMessage() const override {
        return {u"--numer"_s, kNumber, u"--tresc"_s, u"x"_s};
    }

    // The server is passed to AddAccountAt as given; the default is an empty string.
    void AddAccount(const QString& token, const QString& sender, const QString& server = {}) {
        AddAccountAt(Account(token, sender), server);
    }

    // Stores a message to kNumber unless the options name another number.
    bool Queue(const QStringList& options) {
        // Example: Queue({"--tresc", "a"}) queues "--numer 600100200 --tresc a". The Landline row
        // already holds "--numer 221234567", so it passes unchanged and only one --numer reaches
        // the program.
        const QStringList number =
            options.contains(u"--numer"_s) ? QStringList() : QStringList{u"--numer"_s, kNumber};
        return QueueMessage(number + options);
    }

    // The one request the stand-in got has the documented form: a POST of a form to sms.do,
    // the token as access_token in the body (never in the address, which servers log) and the
    // text's character set named.
    void ExpectDocumentedRequest(const QByteArray& token) const {
        // ASSERT here returns only from this helper; the calling test goes on, with the failure
        // recorded.
        ASSERT_EQ(m_standIn.Requests().size(), 1);
        const HttpTest::TRecordedRequest& request = m_standIn.Requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/sms.do");
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        QList<FormField> form;
        QString error;
        // Stops the helper when the body is not a parseable form, and prints the parser's reason.
        ASSERT_TRUE(ParseForm(request.body, &form, &error)) << error.toStdString();
        EXPECT_EQ(FormValue(form, "access_token"), token);
        EXPECT_EQ(FormValue(form, "encoding"), "windows-1250");
        // Anything m_standIn recorded against the request is joined one item per line into the
        // failure message.
        EXPECT_TRUE(m_standIn.Violations().isEmpty())
            << m_standIn.Violations().join(u'\n').toStdString();
    }
};

class SmsapiSend : public SmsapiGateway, public ::testing::WithParamInterface<SmsapiCase> {};

// The order is: set up the account and m_standIn, queue, send once, then check the status, the
// request's form and finally the accepted SMS.
TEST_P(SmsapiSend, GivesTheStatusOfTheAnswer) {
    const SmsapiCase& c = GetParam();
    // The same token is given to the account and to ExpectDocumentedRequest, so the WrongToken row
    // also checks that a wrong token is sent as access_token.
    const QByteArray token = c.wrongToken ? QByteArray("not-the-token") : m_standIn.token;
    AddAccount(QString::fromLatin1(token), c.accountSender);
    // m_standIn answers during SendOne, so its points and forced answer must be set before the
    // send.
    m_standIn.points = c.points;
    m_standIn.forcedAnswer = c.forcedAnswer;
    ASSERT_TRUE(Queue(c.options));

    ExpectOutcome(SendOne(m_sandbox), c.status);
    ExpectDocumentedRequest(token);

    // Rows without an expected SMS, refusals included, require that m_standIn accepted nothing.
    if (!c.accepted) {
        EXPECT_TRUE(m_standIn.Accepted().isEmpty());
        return;
    }
    if (c.forcedAnswer)
        return;
    // Exactly one SMS must have been accepted before its fields are compared one by one.
    ASSERT_EQ(m_standIn.Accepted().size(), 1);
    const TSmsapiStandIn::Sms& sms = m_standIn.Accepted().first();
    EXPECT_EQ(sms.to, c.accepted->to);
    EXPECT_EQ(sms.from, c.accepted->from);
    EXPECT_EQ(sms.text, c.accepted->text);
    EXPECT_EQ(sms.flash, c.accepted->flash);
    EXPECT_EQ(sms.normalize, c.accepted->normalize);
}

// Each row appears under its name, e.g. Cases/SmsapiSend.GivesTheStatusOfTheAnswer/Flash.
INSTANTIATE_TEST_SUITE_P(Cases, SmsapiSend, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Even with --unicode, "ł ą" must be sent as one escaped byte per letter with the space as %20.
// The '&' on both sides shows that message is neither the first nor the last form field.
TEST_F(SmsapiGateway, PolishLettersTravelAsWindows1250Bytes) {
    AddAccount(QString::fromLatin1(m_standIn.token), {});
    ASSERT_TRUE(Queue({u"--unicode"_s, u"--tresc"_s, u"ł ą"_s}));
    // Runs "send" directly; only the request body is checked here, not the outcome.
    m_sandbox.Run({u"send"_s});
    ASSERT_EQ(m_standIn.Requests().size(), 1);
    EXPECT_TRUE(m_standIn.Requests().first().body.contains("&message=%B3%20%B9&"))
        << m_standIn.Requests().first().body.toStdString();
}

// Two messages in one run: the first, to a landline, is refused with error 13 and the second is
// sent. The run is expected to exit with 1 and to make two requests.
TEST_F(SmsapiGateway, EachMessageOfARunGetsItsOwnAnswer) {
    AddAccount(QString::fromLatin1(m_standIn.token), {});
    ASSERT_TRUE(Queue({u"--numer"_s, u"221234567"_s, u"--tresc"_s, u"pierwsza"_s}));
    ASSERT_TRUE(Queue({u"--tresc"_s, u"druga"_s}));

    const TCliResult run = m_sandbox.Run({u"send"_s});
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_EQ(m_standIn.Requests().size(), 2);
    EXPECT_TRUE(m_standIn.Violations().isEmpty());
    // The refused message stays in the queue, the sent one went to the archive.
    const QMap<QString, QString> refused = m_sandbox.QueueRecord(1);
    EXPECT_EQ(refused.value(u"Tresc"_s), u"pierwsza"_s);
    EXPECT_EQ(refused.value(u"Status"_s),
              NotSentText(u"SMSAPI: nieprawidłowy numer odbiorcy (błędny, stacjonarny lub "
                          u"zablokowany) (błąd 13)"_s));
    EXPECT_TRUE(m_sandbox.QueueRecord(2).isEmpty());
    const QMap<QString, QString> sent = m_sandbox.ArchivedRecord(1);
    EXPECT_EQ(sent.value(u"Tresc"_s), u"druga"_s);
    EXPECT_EQ(sent.value(u"Status"_s), SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s));
}

class SmsapiServerField : public SmsapiGateway,
                          public ::testing::WithParamInterface<ServerFieldCase> {};

TEST_P(SmsapiServerField, TakesTheHostAndSpeaksOnlyTls) {
    // Every server-field form from kServerFieldCases must end in the ordinary success status.
    ExpectServerField(GetParam(), SentText(u"SMSAPI: id 1000000000000001, koszt 0.16 pkt"_s));
}

INSTANTIATE_TEST_SUITE_P(Forms, SmsapiServerField, ::testing::ValuesIn(kServerFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmsapiGateway, AServerNotSignedByATrustedAuthorityGetsNothing) {
    ExpectUntrustedServerGetsNothing();
}

TEST_F(SmsapiGateway, WithoutAServerTheRealServiceIsAsked) {
    // An account with no server field and no sender must be sent to api.smsapi.pl:443.
    ExpectRealServiceAsked({{u"Login"_s, u"firma"_s}, {u"Token"_s, u"t"_s}}, "api.smsapi.pl:443");
}

}  // namespace
