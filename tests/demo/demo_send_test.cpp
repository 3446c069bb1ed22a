// The shipped Demo gateway end to end: the real kurinos-cli sends through the real demo
// gateway, as a user would, over HTTP, HTTPS with a throw-away CA and through tinyproxy.

#include <gtest/gtest.h>

#include <ostream>

#include <QRegularExpression>

#include "support/cli/CliSandbox.h"
#include "demo/support/DemoGatewayProcess.h"
#include "demo/support/Printing.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"
#include "support/servers/TinyproxyProcess.h"

using namespace DemoTest;

namespace {

// Turns a QString into a std::string for gtest failure messages.
std::string S(const QString& text) {
    return text.toStdString();
}

// One line of "queue list": position, number, gateway, account, sent, blocked, status, text.
struct TQueued {
    // QueueList fills just these three of the eight columns, from column 1, 3 and 6.
    QString Number;
    QString Account;
    QString Status;
};

// Holds a CLI sandbox and a gateway process. SetUp only checks the sandbox, so tests that never
// call StartGateway run the CLI alone.
class DemoSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_cli.Ready(&error)) << S(error);
    }

    void StartGateway(const QStringList& options = {}) {
        QString error;
        ASSERT_TRUE(m_gateway.Start(options, &error)) << S(error);
    }

    TCliResult Cli(const QStringList& arguments) { return m_cli.Run(arguments); }

    // Any nonzero exit stops the test and prints the command together with its output.
    void Expect(const QStringList& arguments) {
        const TCliResult result = Cli(arguments);
        ASSERT_EQ(result.ExitCode, 0) << S(arguments.join(u' ') + u'\n' + result.Out + result.Err);
    }

    // Adds an account for the gateway named Demo, with the settings Login, Haslo and Serwer;
    // Serwer is the gateway URL, HTTP or HTTPS.
    void AddAccount(const QString& login, const QString& password, const QString& server) {
        Expect({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Demo"),
                QStringLiteral("Login=") + login, QStringLiteral("Haslo=") + password,
                QStringLiteral("Serwer=") + server});
    }

    // Queues one message for Demo. Extra options such as --unicode, --flash, --nadawca or
    // --uzytkownik go after the number and text.
    void Queue(const QString& number, const QString& text, const QStringList& options = {}) {
        Expect(QStringList{QStringLiteral("queue"), QStringLiteral("add"),
                           QStringLiteral("--bramka"), QStringLiteral("Demo"),
                           QStringLiteral("--numer"), number, QStringLiteral("--tresc"), text} +
               options);
    }

    TCliResult Send() { return Cli({QStringLiteral("send")}); }

    // Splits each line of "queue list" on tabs. value() yields an empty string for a missing
    // column, so a short line gives empty fields, and an empty queue gives an empty list.
    QList<TQueued> QueueList() {
        const TCliResult result = Cli({QStringLiteral("queue"), QStringLiteral("list")});
        EXPECT_EQ(result.ExitCode, 0) << S(result.Err);
        QList<TQueued> queued;
        for (const QString& line : result.Out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            queued.append({fields.value(1), fields.value(3), fields.value(6)});
        }
        return queued;
    }

    // The numbers in the order of the deliveries file.
    QList<QString> DeliveredNumbers() const {
        QList<QString> numbers;
        for (const TDeliveryLine& line : m_gateway.Deliveries())
            numbers.append(line.Number);
        return numbers;
    }

    TCliSandbox m_cli;
    TDemoGatewayProcess m_gateway;
};

TEST_F(DemoSendTest, SeveralMessagesLogInOncePerRun) {
    StartGateway();
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"), m_gateway.HttpUrl());
    Queue(QStringLiteral("600100200"), QStringLiteral("Pierwsza"));
    Queue(QStringLiteral("600100201"), QStringLiteral("Druga"));
    // The same number again: the gateway's time limit to one number makes it wait.
    Queue(QStringLiteral("600100200"), QStringLiteral("Trzecia"));

    // One send run handles the whole queue of three.
    const TCliResult run = Send();
    EXPECT_EQ(run.ExitCode, 0) << S(run.Out + run.Err);
    // Three messages need only one login.
    EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("zalogowano demo")), 1);
    // The nine-digit numbers arrive with 48 in front, in the order they were queued; the repeated
    // number's second message comes last.
    EXPECT_EQ(DeliveredNumbers(),
              (QList<QString>{QStringLiteral("48600100200"), QStringLiteral("48600100201"),
                              QStringLiteral("48600100200")}));
    EXPECT_EQ(run.Out.count(QStringLiteral("Zalogowano - jako demo")), 1) << S(run.Out);
    EXPECT_TRUE(
        run.Out.contains(QStringLiteral("Wiadomość została wysłana - identyfikator DM000003")));
    // Exactly one wait is printed, for the second message to 600100200.
    EXPECT_EQ(run.Out.count(QRegularExpression(
                  QStringLiteral("Oczekiwanie \\d+s na koniec limitu czasowego\\.\\."))),
              1)
        << S(run.Out);
    EXPECT_TRUE(
        run.Out.contains(QStringLiteral("Wiadomości wysłane przez bramkę Demo w tym dniu: 3")));
    // Sent messages leave the queue.
    EXPECT_TRUE(QueueList().isEmpty());
    // Each message is counted while the next one's request is on its way; the last one's with
    // no request after it.
    const TCliResult stats = Cli({QStringLiteral("stats")});
    EXPECT_TRUE(stats.Out.contains(QStringLiteral("Wysłane wiadomości: 3\n"))) << S(stats.Out);
    EXPECT_TRUE(stats.Out.contains(QStringLiteral("\t2\n"))) << S(stats.Out);

    // The next run logs in anew: a login lasts one run.
    Queue(QStringLiteral("600100202"), QStringLiteral("Czwarta"));
    EXPECT_EQ(Send().ExitCode, 0);
    // The second run logged in again, which makes two login events and four deliveries.
    EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("zalogowano demo")), 2);
    EXPECT_EQ(m_gateway.Deliveries().size(), 4);
}

TEST_F(DemoSendTest, PolishLettersFlashAndLineBreaksArriveIntact) {
    StartGateway();
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"), m_gateway.HttpUrl());
    // With --unicode the Polish letters, the line break and the tab arrive unchanged, and the
    // sender is kept.
    Queue(QStringLiteral("600100200"), QStringLiteral("Zażółć gęślą jaźń\nDruga\tlinia"),
          {QStringLiteral("--unicode"), QStringLiteral("--nadawca"), QStringLiteral("Demo")});
    // &, %, + and ? all have meaning in form encoding, so this text arriving unchanged, apart from
    // the removed accent, shows they were escaped.
    Queue(QStringLiteral("600100201"), QStringLiteral("Błysk & 100% + ?"),
          {QStringLiteral("--flash")});

    const TCliResult run = Send();
    EXPECT_EQ(run.ExitCode, 0) << S(run.Out + run.Err);
    const QList<TDeliveryLine> lines = m_gateway.Deliveries();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].Text, QStringLiteral("Zażółć gęślą jaźń\nDruga\tlinia"));
    EXPECT_EQ(lines[0].Sender, u"Demo");
    EXPECT_EQ(lines[0].Flash, u"0");
    EXPECT_EQ(lines[0].Login, u"demo");
    // Without Unicode the program itself sends Polish letters without their marks.
    EXPECT_EQ(lines[1].Text, QStringLiteral("Blysk & 100% + ?"));
    EXPECT_EQ(lines[1].Flash, u"1");
    EXPECT_EQ(lines[1].Via, u"http");
}

TEST_F(DemoSendTest, WrongPasswordEndsThatMessageAndTheRunGoesOn) {
    StartGateway();
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"), m_gateway.HttpUrl());
    AddAccount(QStringLiteral("zly"), QStringLiteral("zle"), m_gateway.HttpUrl());
    // --uzytkownik picks the account zly, so the first and third messages use it and the second
    // uses demo.
    const QStringList asWrong = {QStringLiteral("--uzytkownik"), QStringLiteral("zly")};
    Queue(QStringLiteral("600100200"), QStringLiteral("Pierwsza"), asWrong);
    Queue(QStringLiteral("600100201"), QStringLiteral("Druga"));
    Queue(QStringLiteral("600100202"), QStringLiteral("Trzecia"), asWrong);

    const TCliResult run = Send();
    // Exit code 1 because at least one message failed, though one was sent.
    EXPECT_EQ(run.ExitCode, 1) << S(run.Out + run.Err);
    const QString refused = QStringLiteral("Nie zalogowano - błędny login lub hasło");
    EXPECT_EQ(run.Out.count(refused), 2) << S(run.Out);
    // A refused login is tried again for the account's next message.
    EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("odmowa logowania zly: bledne haslo")), 2);
    // Only demo's message was delivered.
    EXPECT_EQ(DeliveredNumbers(), QList<QString>{QStringLiteral("48600100201")});

    // Both messages for zly stay queued, with the refusal text as their status.
    const QList<TQueued> left = QueueList();
    ASSERT_EQ(left.size(), 2);
    for (const TQueued& message : left) {
        EXPECT_EQ(message.Account, u"zly");
        EXPECT_EQ(message.Status, refused);
    }
}

TEST_F(DemoSendTest, DailyLimitLeavesTheRestUnsent) {
    StartGateway({QStringLiteral("--daily-limit"), QStringLiteral("2")});
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"), m_gateway.HttpUrl());
    for (const QString& number :
         {QStringLiteral("600100200"), QStringLiteral("600100201"), QStringLiteral("600100202")})
        Queue(number, QStringLiteral("Hej"));

    // The limit of 2 stops the third message, so the run ends with exit code 1.
    const TCliResult run = Send();
    EXPECT_EQ(run.ExitCode, 1) << S(run.Out + run.Err);
    EXPECT_EQ(m_gateway.Deliveries().size(), 2);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Bramka Demo: pozostało dziś wiadomości: 2")))
        << S(run.Out);
    const QList<TQueued> left = QueueList();
    ASSERT_EQ(left.size(), 1);
    // The queue list shows the number with 48 in front, and the status repeats the gateway's own
    // limit message.
    EXPECT_EQ(left[0].Number, u"48600100202");
    EXPECT_EQ(
        left[0].Status,
        QStringLiteral("Wiadomość NIE została wysłana - Wyczerpano dzienny limit wiadomości (2)."));
}

TEST_F(DemoSendTest, GatewayThatDoesNotAnswer) {
    // Nothing listens on this port and no gateway is started, so the connection fails.
    const HttpTest::ClosedPort closed;
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"),
               QStringLiteral("http://127.0.0.1:%1").arg(closed.Port()));
    Queue(QStringLiteral("600100200"), QStringLiteral("Hej"));
    const TCliResult run = Send();
    EXPECT_EQ(run.ExitCode, 1);
    const QList<TQueued> left = QueueList();
    ASSERT_EQ(left.size(), 1);
    // The message stays queued with the connection failure as its status.
    EXPECT_EQ(left[0].Status, QStringLiteral("Nie można nawiązać połączenia!"));
}

TEST_F(DemoSendTest, SenderChoiceSwitchesTheConfiguration) {
    // 200 characters: one SMS with the default settings or the Demo sender, but two with the other
    // sender name.
    const QString text(200, u'x');
    struct Case {
        QStringList options;
        int exitCode;
        QString says;
    };
    // The other sender name switches the split rules to two parts for this text, and it also
    // refuses --flash with exit code 1 and a message that mentions flash.
    const Case cases[] = {
        {{}, 0, QStringLiteral("Ilość SMS: 1")},
        {{QStringLiteral("--nadawca"), QStringLiteral("Demo")}, 0, QStringLiteral("Ilość SMS: 1")},
        {{QStringLiteral("--nadawca"), QStringLiteral("Kurinos R2")},
         0,
         QStringLiteral("Ilość SMS: 2")},
        {{QStringLiteral("--nadawca"), QStringLiteral("Kurinos R2"), QStringLiteral("--flash")},
         1,
         QStringLiteral("flash")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.options.join(u' ')));
        const TCliResult result =
            Cli(QStringList{QStringLiteral("split"), QStringLiteral("--bramka"),
                            QStringLiteral("Demo"), QStringLiteral("--tresc"), text} +
                c.options);
        EXPECT_EQ(result.ExitCode, c.exitCode) << S(result.Out + result.Err);
        EXPECT_TRUE((result.Out + result.Err).contains(c.says)) << S(result.Out + result.Err);
    }
}

// The picture password is put to the user on the terminal; the test types what the gateway
// drew, which the gateway also writes to its answers file.
struct PictureCase {
    // tls picks the HTTPS URL with a CA-signed certificate, and rightAnswer says whether the
    // terminal gets the real answer or "x".
    const char* name;
    bool tls;
    bool rightAnswer;
};

// gtest prints the case's name instead of its raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoPictureTest : public DemoSendTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(DemoPictureTest, AnswerFromTheTerminal) {
    const PictureCase& c = GetParam();
    QStringList options = {QStringLiteral("--picture-password")};
    HttpTest::TTestPki pki;
    // The PKI and the TLS options are used only for HTTPS cases; the CLI then trusts the test CA
    // through the PlikCA setting.
    if (c.tls) {
        QString error;
        ASSERT_TRUE(pki.Create(&error)) << S(error);
        const auto server = HttpTest::TTestPki::Server::SignedByCa;
        options += {QStringLiteral("--tls-port"), QStringLiteral("0"),     QStringLiteral("--cert"),
                    pki.CertificateFile(server),  QStringLiteral("--key"), pki.KeyFile(server)};
    }
    StartGateway(options);
    if (c.tls)
        Expect({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("PlikCA"),
                pki.CaFile()});
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"),
               c.tls ? m_gateway.HttpsUrl() : m_gateway.HttpUrl());
    Queue(QStringLiteral("600100200"), QStringLiteral("Hej"));

    int asked = 0;
    // The callback answers the CLI's prompt on the terminal. It reads the answer when it is asked,
    // so the answer belongs to the picture that run fetched.
    const TCliResult run = m_cli.RunOnTerminal({QStringLiteral("send")}, [&] {
        ++asked;
        return c.rightAnswer ? m_gateway.LastPictureAnswer() : QStringLiteral("x");
    });
    // One prompt in both cases: a wrong code is not asked again, and the message fails with the
    // picture error.
    EXPECT_EQ(asked, 1) << S(run.Out);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Podaj hasło z obrazka:"))) << S(run.Out);
    if (c.rightAnswer) {
        EXPECT_EQ(run.ExitCode, 0) << S(run.Out);
        ASSERT_EQ(m_gateway.Deliveries().size(), 1);
        EXPECT_EQ(m_gateway.Deliveries()[0].Via, c.tls ? u"https" : u"http");
    } else {
        EXPECT_EQ(run.ExitCode, 1) << S(run.Out);
        EXPECT_TRUE(m_gateway.Deliveries().isEmpty());
        EXPECT_TRUE(run.Out.contains(
            QStringLiteral("Wiadomość NIE została wysłana - Błędny kod z obrazka.")))
            << S(run.Out);
    }
}

// The third field picks rightAnswer. The name generator returns each case's name for the test
// name.
INSTANTIATE_TEST_SUITE_P(Demo, DemoPictureTest,
                         ::testing::Values(PictureCase{"HttpRight", false, true},
                                           PictureCase{"HttpWrong", false, false},
                                           PictureCase{"HttpsRight", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// HTTPS with a certificate from a test CA that only the setting "PlikCA" makes trusted, and
// the way through an HTTP proxy that demands credentials.
struct TransportCase {
    // tls picks the server URL, proxy routes through tinyproxy, rightProxyPassword chooses the
    // proxy password, and trustTestCa sets PlikCA.
    const char* name;
    bool tls;
    bool proxy;
    bool rightProxyPassword;
    bool trustTestCa;
};

void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoTransportTest : public DemoSendTest,
                          public ::testing::WithParamInterface<TransportCase> {};

TEST_P(DemoTransportTest, SendsTwoMessagesWithOneLogin) {
    const TransportCase& c = GetParam();
    if (c.proxy && !HttpTest::TTinyproxyProcess::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    QString error;
    HttpTest::TTestPki pki;
    ASSERT_TRUE(pki.Create(&error)) << S(error);
    const auto server = HttpTest::TTestPki::Server::SignedByCa;
    // The gateway always gets a TLS port from the CA-signed certificate, so HTTP and HTTPS cases
    // use the same setup.
    StartGateway({QStringLiteral("--tls-port"), QStringLiteral("0"), QStringLiteral("--cert"),
                  pki.CertificateFile(server), QStringLiteral("--key"), pki.KeyFile(server)});

    HttpTest::TTinyproxyProcess proxy;
    if (c.proxy) {
        // The proxy demands user posrednik with password tajne. The settings are name and value
        // pairs, sent two at a time to "config set".
        ASSERT_TRUE(proxy.Start("posrednik", "tajne", &error)) << S(error);
        const QStringList settings = {
            QStringLiteral("Proxy"),
            QStringLiteral("1"),
            QStringLiteral("ProxyHost"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("ProxyPort"),
            proxy.PortText(),
            QStringLiteral("ProxyUser"),
            QStringLiteral("posrednik"),
            QStringLiteral("ProxyPass"),
            c.rightProxyPassword ? QStringLiteral("tajne") : QStringLiteral("zle")};
        for (qsizetype i = 0; i < settings.size(); i += 2)
            Expect({QStringLiteral("config"), QStringLiteral("set"), settings[i], settings[i + 1]});
    }
    if (c.trustTestCa)
        Expect({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("PlikCA"),
                pki.CaFile()});
    AddAccount(QStringLiteral("demo"), QStringLiteral("demo"),
               c.tls ? m_gateway.HttpsUrl() : m_gateway.HttpUrl());
    Queue(QStringLiteral("600100200"), QStringLiteral("Zażółć"), {QStringLiteral("--unicode")});
    Queue(QStringLiteral("600100201"), QStringLiteral("Druga"));

    const TCliResult run = Send();
    if (!c.rightProxyPassword || !c.trustTestCa) {
        // The proxy or an untrusted certificate stands in the way: nothing reaches the gateway.
        EXPECT_EQ(run.ExitCode, 1) << S(run.Out + run.Err);
        EXPECT_EQ(QueueList().size(), 2);
        // An untrusted certificate shows up as a connection failure; the status of a proxy refusal
        // is not checked.
        if (!c.trustTestCa) {
            for (const TQueued& message : QueueList())
                EXPECT_EQ(message.Status, QStringLiteral("Nie można nawiązać połączenia!"));
        }
        EXPECT_TRUE(m_gateway.Deliveries().isEmpty());
        EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("zalogowano demo")), 0);
        return;
    }
    // Through the proxy as well, the gateway records the scheme the client used, and one login
    // covers both messages.
    EXPECT_EQ(run.ExitCode, 0) << S(run.Out + run.Err);
    EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("zalogowano demo")), 1);
    const QList<TDeliveryLine> lines = m_gateway.Deliveries();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].Text, QStringLiteral("Zażółć"));
    for (const TDeliveryLine& line : lines)
        EXPECT_EQ(line.Via, c.tls ? u"https" : u"http");
}

// HttpsUntrusted has no proxy, and both proxy-refusal cases still trust the test CA, so each
// failure has a single cause.
INSTANTIATE_TEST_SUITE_P(
    Demo, DemoTransportTest,
    ::testing::Values(TransportCase{"Https", true, false, true, true},
                      TransportCase{"HttpsUntrusted", true, false, true, false},
                      TransportCase{"HttpViaProxy", false, true, true, true},
                      TransportCase{"HttpsViaProxy", true, true, true, true},
                      TransportCase{"HttpProxyRefuses", false, true, false, true},
                      TransportCase{"HttpsProxyRefuses", true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
