/*
 * Tests an SMTP client and a wrapper that chains its steps, each run against a local scripted test
 * server on the loopback address. They check the commands the server logged, the raw data it
 * received, the client's last reply and the (step, error) pairs carried by Done. A fixture
 * template starts the server, gives the client a HELO name and records every Done in a vector. Its
 * Run helper starts one step, requires the Done not to arrive inside that call, and spins the
 * event loop until it does arrive. A fixed test clock is installed for each test's lifetime, and
 * the TLS fixture makes its certificate once per suite. Free functions for reply codes, reply
 * judgement, port names and header encoding are tested directly.
 */
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include "services/SupportMail.h"
#include "engine/SmtpClient.h"
#include "platform/Clock.h"
#include "support/servers/SmtpTestServer.h"

// gtest uses these overloads when it prints QByteArray and QString values in failure messages,
// showing them as quoted text instead of raw bytes.
static void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Commands = QList<QByteArray>;
using Completion = std::pair<TSmtpStep, TTransportError>;

// Only fails a test that hangs; never decides an outcome.
constexpr int kGuardMs = 20000;

// Runs the event loop until the condition holds; false when the guard ran out first.
bool RunUntil(const std::function<bool()>& condition) {
    // The guard's timeout is itself an event, so the blocking wait below always wakes up when it
    // fires, even if nothing else happens.
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [&expired] { expired = true; });
    guard.start(kGuardMs);
    while (!condition() && !expired) {
        // WaitForMoreEvents blocks until some event arrives, so the loop does not spin the CPU
        // while it waits.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The condition is checked once more so that a condition met in the same round the guard fired
    // still counts as success.
    return condition();
}

// Lets everything already queued in the event loop run.
void Settle() {
    // The outer zero timer runs after everything already queued; the inner one is queued only
    // then, so it also runs after anything those handlers posted in turn.
    bool reached = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&reached] {
        QTimer::singleShot(0, QCoreApplication::instance(), [&reached] { reached = true; });
    });
    ASSERT_TRUE(RunUntil([&reached] { return reached; }));
}

// Listening on port 0 makes the OS pick a free port; closing the server releases it again, so a
// connection to it is expected to be refused.
quint16 ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A minimal mail with one recipient and a one-line body; later tests expect exactly one RCPT for
// it and the body line "hello".
TSmtpMail SampleMail() {
    TSmtpMail mail;
    mail.From = QStringLiteral("jan@example.com");
    mail.Recipients = {QStringLiteral("ala@example.com")};
    mail.HdrFrom = QStringLiteral("jan@example.com");
    mail.HdrTo = QStringLiteral("ala@example.com");
    mail.HdrSubject = QStringLiteral("test");
    mail.Body = {QStringLiteral("hello")};
    return mail;
}

// Client must be usable where an ISmtpClient is expected, because SetUp connects to
// ISmtpClient::Done on it.
template <class Client>
class SmtpTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here stops the test before the client is touched.
        ASSERT_TRUE(server.Start());
        client.SetHeloName(QStringLiteral("client.test"));
        // The client is the context object, so this connection is dropped when the client is
        // destroyed.
        QObject::connect(
            &client, &ISmtpClient::Done, &client,
            [this](TSmtpStep step, TTransportError error) { done.emplace_back(step, error); });
    }

    // authType 0 means no login, as the open tests show; tests with their own peer server replace
    // Port afterwards.
    TSmtpOpen Server(int authType = 0) const {
        TSmtpOpen open;
        open.Host = QStringLiteral("127.0.0.1");
        open.Port = server.PortText();
        open.User = QStringLiteral("jan");
        open.Password = QStringLiteral("tajne");
        open.AuthType = authType;
        return open;
    }

    // Starts a step and waits for the Done it brings.
    ::testing::AssertionResult Run(const std::function<void()>& start) {
        // Counting Done signals before the call lets a Done emitted inside start() be caught:
        // every step must report asynchronously.
        const size_t before = done.size();
        start();
        if (done.size() != before) {
            return ::testing::AssertionFailure() << "Done came from inside the call";
        }
        if (!RunUntil([&] { return done.size() > before; })) {
            return ::testing::AssertionFailure() << "no Done";
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Opened(int authType = 0) {
        // An Open step that ends without a transport error is not enough; the reply it ends on
        // must also pass SmtpReplyAccepted for Open.
        if (auto started = Run([&] { client.Open(Server(authType)); }); !started) {
            return started;
        }
        if (done.back() != Completion{TSmtpStep::Open, TTransportError::None} ||
            !SmtpReplyAccepted(TSmtpRequestKind::Open, client.LastReply())) {
            return ::testing::AssertionFailure()
                   << "open refused: " << client.LastReply().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    // Members are built in declaration order and torn down in reverse, so the clock outlives the
    // scoped install, and the client is destroyed before the server.
    TTestClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC)};
    TScopedClock scopedClock{&clock};
    TSmtpTestServer server;
    Client client;
    // Every Done the client emits, in order; tests look at back() for the latest one and at size()
    // to count reports.
    std::vector<Completion> done;
};

using SmtpClientTest = SmtpTestBase<TSmtpClient>;

TEST_F(SmtpClientTest, OpenWithoutLoginEndsOnTheLastLineOfTheEhloReply) {
    ASSERT_TRUE(Opened());
    // Without a login the only command is EHLO, and LastReply holds just the last line of the
    // server's EHLO reply.
    EXPECT_EQ(server.Commands(), Commands{"EHLO client.test"});
    EXPECT_EQ(client.LastReply(), u"250 HELP");
    EXPECT_TRUE(client.IsConnected());
    EXPECT_FALSE(client.InFlight());
}

TEST_F(SmtpClientTest, OpenAuthenticatesAsAsked) {
    struct Case {
        int authType;
        QString password;
        Commands afterEhlo;
        QString lastReply;
    };
    const QString ok = QStringLiteral("235 2.7.0 Authentication successful");
    // Type 1 sends one AUTH PLAIN line; type 2 sends AUTH LOGIN followed by two more lines; types
    // 0 and 3 send nothing after EHLO and end on EHLO's reply. The second case checks a password
    // with a non-ASCII character.
    const Case cases[] = {
        {1, QStringLiteral("tajne"), {"AUTH PLAIN AGphbgB0YWpuZQ=="}, ok},
        {1, QStringLiteral("hasło"), {"AUTH PLAIN AGphbgBoYXPFgm8="}, ok},
        {2, QStringLiteral("tajne"), {"AUTH LOGIN", "amFu", "dGFqbmU="}, ok},
        {0, QStringLiteral("tajne"), {}, QStringLiteral("250 HELP")},
        {3, QStringLiteral("tajne"), {}, QStringLiteral("250 HELP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authType);
        // Each case gets a fresh server, so its command log holds only that case's dialogue.
        TSmtpTestServer peer;
        ASSERT_TRUE(peer.Start());
        TSmtpOpen open = Server(c.authType);
        open.Port = peer.PortText();
        open.Password = c.password;
        ASSERT_TRUE(Run([&] { client.Open(open); }));
        EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, TTransportError::None}));
        EXPECT_EQ(peer.Commands(), Commands{"EHLO client.test"} + c.afterEhlo);
        EXPECT_EQ(client.LastReply(), c.lastReply);
        EXPECT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Open, client.LastReply()));
        // Dropping the connection lets the next case's Open start from no connection.
        client.Abort();
    }
}

TEST_F(SmtpClientTest, EhloRefusedFallsBackToHelo) {
    // A 502 reply to EHLO makes the client try HELO, and the step ends on HELO's reply.
    server.Script("EHLO", "502 5.5.1 EHLO not implemented");
    ASSERT_TRUE(Opened());
    EXPECT_EQ(server.Commands(), (Commands{"EHLO client.test", "HELO client.test"}));
    EXPECT_EQ(client.LastReply(), u"250 mail.test");
}

// The step ends at the refusal and carries it; the caller's judgement turns it down.
TEST_F(SmtpClientTest, RefusalsEndTheOpenStep) {
    struct Case {
        const char* verb;
        QByteArray reply;
        int authType;
        Commands sent;
    };
    // "<greeting>" marks the server's first reply instead of a command, and "AUTH-LINE" marks the
    // reply to the line sent after AUTH LOGIN.
    const Case cases[] = {
        {"<greeting>", "554 5.3.2 No service", 0, {}},
        {"EHLO", "421-4.3.2 Shutting down\r\n421 4.3.2 Try later", 0, {"EHLO client.test"}},
        {"HELO", "501 5.5.4 Bad name", 0, {"EHLO client.test", "HELO client.test"}},
        {"AUTH",
         "535 5.7.8 Bad credentials",
         1,
         {"EHLO client.test", "AUTH PLAIN AGphbgB0YWpuZQ=="}},
        {"AUTH-LINE", "535 5.7.8 Bad credentials", 2, {"EHLO client.test", "AUTH LOGIN", "amFu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        TSmtpTestServer peer;
        ASSERT_TRUE(peer.Start());
        if (QByteArray(c.verb) == "<greeting>") {
            peer.SetGreeting(c.reply);
        } else {
            peer.Script(c.verb, c.reply);
        }
        // To reach HELO, EHLO must be refused first.
        if (QByteArray(c.verb) == "HELO") {
            peer.Script("EHLO", "500 5.5.2 What?");
        }
        TSmtpOpen open = Server(c.authType);
        open.Port = peer.PortText();
        ASSERT_TRUE(Run([&] { client.Open(open); }));
        EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, TTransportError::None}));
        EXPECT_EQ(peer.Commands(), c.sent);
        EXPECT_EQ(client.LastReply(), QString::fromLatin1(c.reply.split('\n').last()));
        EXPECT_FALSE(SmtpReplyAccepted(TSmtpRequestKind::Open, client.LastReply()));
        client.Abort();
    }
}

TEST_F(SmtpClientTest, MailSendsOneRcptPerRecipient) {
    ASSERT_TRUE(Opened());
    TSmtpMail mail = SampleMail();
    // Lines split off a CR LF text keep their CR; an empty last line is no recipient.
    mail.Recipients = {QStringLiteral("ala@example.com\r"), QStringLiteral(" ola@example.org"),
                       QString()};
    ASSERT_TRUE(Run([&] { client.Mail(mail); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::None}));
    // The stray CR and leading space are stripped and the empty entry sends no RCPT. The final
    // reply is the one that follows the message body, not the reply to DATA.
    EXPECT_EQ(server.Commands(),
              (Commands{"EHLO client.test", "MAIL FROM:<jan@example.com>",
                        "RCPT TO:<ala@example.com>", "RCPT TO:<ola@example.org>", "DATA"}));
    EXPECT_EQ(client.LastReply(), u"250 2.0.0 Ok: queued as 12345");
    EXPECT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));
}

TEST_F(SmtpClientTest, RefusedRecipientEndsTheStepAndTheNextMailStartsAfresh) {
    ASSERT_TRUE(Opened());
    // Only the first RCPT of this mail is sent: the refusal ends the step before the second
    // recipient.
    server.Script("RCPT", "550 5.1.1 <ala@example.com>: Recipient address rejected");
    TSmtpMail mail = SampleMail();
    mail.Recipients += QStringLiteral("ola@example.org");
    ASSERT_TRUE(Run([&] { client.Mail(mail); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::None}));
    EXPECT_EQ(client.LastReply(), u"550 5.1.1 <ala@example.com>: Recipient address rejected");
    EXPECT_FALSE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));
    EXPECT_EQ(server.Commands(), (Commands{"EHLO client.test", "MAIL FROM:<jan@example.com>",
                                           "RCPT TO:<ala@example.com>"}));

    // The client resets the half-finished transaction with RSET before starting again; the second
    // RCPT is accepted, so the scripted refusal applied only once.
    ASSERT_TRUE(Run([&] { client.Mail(SampleMail()); }));
    // mid(3) skips EHLO and the two commands of the refused attempt.
    EXPECT_EQ(server.Commands().mid(3), (Commands{"RSET", "MAIL FROM:<jan@example.com>",
                                                  "RCPT TO:<ala@example.com>", "DATA"}));
    EXPECT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));
}

TEST_F(SmtpClientTest, RefusalsEndTheMailStep) {
    struct Case {
        const char* verb;
        QByteArray reply;
        Commands sent;
    };
    // "." stands for the reply that follows the end of the message data, which does not show up in
    // the command log itself.
    const Case cases[] = {
        {"MAIL", "553 5.7.1 Sender rejected", {"MAIL FROM:<jan@example.com>"}},
        {"DATA",
         "554 5.5.1 No valid recipients",
         {"MAIL FROM:<jan@example.com>", "RCPT TO:<ala@example.com>", "DATA"}},
        {".",
         "552 5.3.4 Message too big",
         {"MAIL FROM:<jan@example.com>", "RCPT TO:<ala@example.com>", "DATA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        TSmtpTestServer peer;
        ASSERT_TRUE(peer.Start());
        peer.Script(c.verb, c.reply);
        TSmtpOpen open = Server();
        open.Port = peer.PortText();
        ASSERT_TRUE(Run([&] { client.Open(open); }));
        ASSERT_TRUE(Run([&] { client.Mail(SampleMail()); }));
        EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::None}));
        // mid(1) skips the EHLO sent during the Open step.
        EXPECT_EQ(peer.Commands().mid(1), c.sent);
        EXPECT_EQ(client.LastReply(), QString::fromLatin1(c.reply));
        EXPECT_FALSE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));
        client.Abort();
    }
}

TEST_F(SmtpClientTest, DataCarriesHeadersAndWindows1250BodyWithDotStuffing) {
    ASSERT_TRUE(Opened());
    TSmtpMail mail;
    mail.From = QStringLiteral("jan@example.com");
    mail.Recipients = {QStringLiteral("ala@example.com"), QStringLiteral("ola@example.org")};
    mail.HdrFrom = QStringLiteral("Jan Żółw <jan@example.com>");
    mail.HdrTo = QStringLiteral("ala@example.com");
    mail.HdrCc = QStringLiteral("ola@example.org");
    mail.HdrReplyTo = QStringLiteral("odp@example.com");
    mail.HdrReturnPath = QStringLiteral("<jan@example.com>");
    mail.HdrSubject = QStringLiteral("Zażółć gęślą jaźń");
    mail.HdrSender = QStringLiteral("wysylka@example.com");
    // The body checks dot-stuffing (a line starting with '.' gets one more dot), an entry holding
    // CR LF becoming two lines, and a trailing CR being dropped.
    mail.Body = {QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral(".x"), QStringLiteral("."),
                 QStringLiteral("dwie\r\nlinie"), QStringLiteral("koniec\r")};
    ASSERT_TRUE(Run([&] { client.Mail(mail); }));
    ASSERT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));

    QByteArray data = server.Data();
    // Message-ID holds a number and 16 hex digits and is not fixed, so it is matched by pattern
    // and replaced with a placeholder before the comparison.
    const QRegularExpression messageId(
        QStringLiteral("\r\nMessage-ID: <\\d+\\.[0-9a-f]{16}@example\\.com>\r\n"));
    const QRegularExpressionMatch match = messageId.match(QString::fromLatin1(data));
    ASSERT_TRUE(match.hasMatch()) << data.toStdString();
    data.replace(match.captured().toLatin1(), "\r\nMessage-ID: <id>\r\n");
    // Headers come in a fixed order, with the Date taken from the fixture's clock. Header words
    // outside ASCII become windows-1250 encoded words, and the body is sent as 8-bit windows-1250.
    // Return-Path is written exactly as given, brackets included.
    const QByteArray expected =
        "Return-Path: <jan@example.com>\r\n"
        "Date: 05 Mar 2024 14:07:09 +0000\r\n"
        "From: Jan =?windows-1250?Q?=AF=F3=B3w?= <jan@example.com>\r\n"
        "Sender: wysylka@example.com\r\n"
        "Reply-To: odp@example.com\r\n"
        "To: ala@example.com\r\n"
        "Cc: ola@example.org\r\n"
        "Subject: =?windows-1250?Q?Za=BF=F3=B3=E6_g=EA=9Cl=B9_ja=9F=F1?=\r\n"
        "Message-ID: <id>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=windows-1250\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "\r\n"
        "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\r\n"
        "..x\r\n"
        "..\r\n"
        "dwie\r\n"
        "linie\r\n"
        "koniec\r\n"
        ".\r\n";
    EXPECT_EQ(data, expected);
    // Received() is the raw stream, so this shows the last line and the lone-dot terminator reach
    // the wire exactly like this.
    EXPECT_TRUE(server.Received().endsWith("\r\nkoniec\r\n.\r\n"));
}

TEST_F(SmtpClientTest, EmptyHeadersAreLeftOutAndAnEmptyBodyStillEnds) {
    ASSERT_TRUE(Opened());
    TSmtpMail mail;
    mail.Recipients = {QStringLiteral("ala@example.com")};
    ASSERT_TRUE(Run([&] { client.Mail(mail); }));
    // An empty envelope sender gives the null reverse path.
    EXPECT_EQ(server.Commands().at(1), "MAIL FROM:<>");
    const QByteArray data = server.Data();
    for (const char* name :
         {"From:", "To:", "Cc:", "Reply-To:", "Return-Path:", "Subject:", "Sender:"}) {
        // Each name is checked at the start of the data and after every line break, so only a
        // header line would match.
        EXPECT_FALSE(data.startsWith(name) || data.contains(QByteArray("\r\n") + name)) << name;
    }
    // With an empty body the headers are followed directly by the blank line and the terminator.
    EXPECT_TRUE(data.endsWith("Content-Transfer-Encoding: 8bit\r\n\r\n.\r\n"));
}

TEST_F(SmtpClientTest, AddressesThatWouldEndTheCommandLineAreRefused) {
    ASSERT_TRUE(Opened());
    TSmtpMail mail = SampleMail();
    // A CR LF inside an address would end the MAIL or RCPT line early and start another command.
    mail.From = QStringLiteral("jan@example.com>\r\nRCPT TO:<inny@example.com");
    ASSERT_TRUE(Run([&] { client.Mail(mail); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::Other}));
    mail = SampleMail();
    mail.Recipients = {QStringLiteral("ala@example.com>\r\nDATA")};
    ASSERT_TRUE(Run([&] { client.Mail(mail); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::Other}));
    // Neither refused mail sent anything: the log still holds only the EHLO from opening.
    EXPECT_EQ(server.Commands(), Commands{"EHLO client.test"});
}

TEST_F(SmtpClientTest, QuitEndsTheConnection) {
    ASSERT_TRUE(Opened());
    ASSERT_TRUE(Run([&] { client.Quit(); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Quit, TTransportError::None}));
    EXPECT_EQ(client.LastReply(), u"221 2.0.0 Bye");
    EXPECT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Quit, client.LastReply()));
    // IsConnected is already false when Done arrives; the server notices the close only later,
    // hence the wait below.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == 0; }));
}

TEST_F(SmtpClientTest, StepsWithoutAConnectionFailLater) {
    // With no connection both steps fail with ConnectionLost, still reported after the call
    // returns, and no connection is attempted.
    ASSERT_TRUE(Run([&] { client.Mail(SampleMail()); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::ConnectionLost}));
    ASSERT_TRUE(Run([&] { client.Quit(); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Quit, TTransportError::ConnectionLost}));
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(SmtpClientTest, ConnectionErrorsEndTheOpenStep) {
    struct Case {
        const char* name;
        QString host;
        QString port;
        TTransportError error;
    };
    // An empty host and a name under the reserved .invalid domain both end as HostNotFound. "pop3"
    // is not a port this client knows, so it ends as ConnectFailed, not as a lookup failure.
    const Case cases[] = {
        {"refused", QStringLiteral("127.0.0.1"), QString::number(ClosedPort()),
         TTransportError::ConnectFailed},
        {"no host", QString(), QStringLiteral("smtp"), TTransportError::HostNotFound},
        {"unknown host", QStringLiteral("no-such-host.invalid"), QStringLiteral("smtp"),
         TTransportError::HostNotFound},
        {"unknown service", QStringLiteral("127.0.0.1"), QStringLiteral("pop3"),
         TTransportError::ConnectFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSmtpOpen open = Server();
        open.Host = c.host;
        open.Port = c.port;
        ASSERT_TRUE(Run([&] { client.Open(open); }));
        EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, c.error}));
        // Every connection failure also leaves a non-empty description.
        EXPECT_FALSE(client.ErrorText().isEmpty());
    }
}

// The server hangs up in the middle; the step fails and leaves no reply that could pass for
// success, even when the last one heard was a good one.
TEST_F(SmtpClientTest, ServerHangingUpMidStepIsAConnectionLoss) {
    struct Case {
        const char* verb;
        int authType;
        TSmtpStep step;
    };
    const Case cases[] = {
        {"<greeting>", 0, TSmtpStep::Open}, {"EHLO", 0, TSmtpStep::Open},
        {"AUTH-LINE", 2, TSmtpStep::Open},  {"MAIL", 0, TSmtpStep::Mail},
        {"DATA", 0, TSmtpStep::Mail},       {".", 0, TSmtpStep::Mail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        TSmtpTestServer peer;
        ASSERT_TRUE(peer.Start());
        TSmtpOpen open = Server(c.authType);
        open.Port = peer.PortText();
        if (QByteArray(c.verb) == "<greeting>") {
            // kClose makes the server hang up at that point instead of replying.
            peer.SetGreeting(TSmtpTestServer::kClose);
        } else {
            peer.Script(c.verb, TSmtpTestServer::kClose);
        }
        // For the mail cases the Open step must first succeed with a good reply, so the empty
        // LastReply checked below proves the good reply was cleared.
        if (c.step == TSmtpStep::Mail) {
            ASSERT_TRUE(Run([&] { client.Open(open); }));
            ASSERT_EQ(client.LastReply(), u"250 HELP");
            ASSERT_TRUE(Run([&] { client.Mail(SampleMail()); }));
        } else {
            ASSERT_TRUE(Run([&] { client.Open(open); }));
        }
        EXPECT_EQ(done.back(), (Completion{c.step, TTransportError::ConnectionLost}));
        EXPECT_TRUE(client.LastReply().isEmpty());
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST_F(SmtpClientTest, SilentServerTimesOut) {
    // kSilent makes the server never send its greeting, so only the 100 ms reply timeout can end
    // the step.
    server.SetGreeting(TSmtpTestServer::kSilent);
    client.SetReplyTimeoutMs(100);
    ASSERT_TRUE(Run([&] { client.Open(Server()); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, TTransportError::Timeout}));
    // After the timeout the client also closes the connection.
    EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == 0; }));
}

TEST_F(SmtpClientTest, AbortInFlightReportsOnceAndNothingLater) {
    ASSERT_TRUE(Opened());
    server.Script("MAIL", TSmtpTestServer::kSilent);
    bool mailArrived = false;
    QObject::connect(&server, &TSmtpTestServer::CommandReceived, &server,
                     [&](const QByteArray& line) { mailArrived |= line.startsWith("MAIL"); });
    client.Mail(SampleMail());
    ASSERT_TRUE(RunUntil([&] { return mailArrived; }));
    // Only the Open's Done so far: the mail step is stuck waiting for a reply to MAIL.
    ASSERT_EQ(done.size(), 1u);

    client.Abort();
    // Abort reports synchronously, inside the call, unlike the other steps.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::Aborted}));
    EXPECT_FALSE(client.InFlight());
    // A second Abort with nothing in flight adds no report.
    client.Abort();
    ASSERT_TRUE(RunUntil([&] { return server.OpenConnections() == 0; }));
    // Settle gives any late report a chance to arrive; none must.
    Settle();
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(SmtpClientTest, AbortBeforeAFailureIsDeliveredReportsOnlyTheAbort) {
    TSmtpOpen open = Server();
    open.Host.clear();
    // The empty host makes the step fail, but that failure is reported later; aborting first means
    // the pending failure is never delivered.
    client.Open(open);
    client.Abort();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, TTransportError::Aborted}));
    Settle();
    EXPECT_EQ(done.size(), 1u);
}

// A script's "Open" aborts whatever the client was doing and connects again.
TEST_F(SmtpClientTest, OpenInTheMiddleOfAStepAbortsItAndReconnects) {
    ASSERT_TRUE(Opened());
    server.Script("MAIL", TSmtpTestServer::kSilent);
    client.Mail(SampleMail());
    // Two logged commands means MAIL has arrived and is waiting for its never-sent reply.
    ASSERT_TRUE(RunUntil([&] { return server.Commands().size() == 2; }));
    client.Open(Server());
    // The aborted mail is reported inside the Open call; the Open's own Done follows later.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Mail, TTransportError::Aborted}));
    ASSERT_TRUE(RunUntil([&] { return done.size() == 3; }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, TTransportError::None}));
    // Open made a new connection instead of reusing the old one.
    EXPECT_EQ(server.Connections(), 2);
    ASSERT_TRUE(Run([&] { client.Mail(SampleMail()); }));
    EXPECT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));
}

// A step's LastReply is the previous step's until the server answers the new one.
TEST_F(SmtpClientTest, LastReplyStaysUntilTheNextReplyArrives) {
    ASSERT_TRUE(Opened());
    client.Mail(SampleMail());
    // Right after Mail is called, LastReply still holds the Open step's reply.
    EXPECT_EQ(client.LastReply(), u"250 HELP");
    ASSERT_TRUE(RunUntil([&] { return done.size() == 2; }));
    client.Open(Server());
    EXPECT_EQ(client.LastReply(), u"250 2.0.0 Ok: queued as 12345");
    // Waiting for the Open to finish keeps its Done inside this test.
    ASSERT_TRUE(RunUntil([&] { return done.size() == 3; }));
}

TEST(SmtpReplyCode, FirstThreeCharactersAsANumber) {
    // The code is the leading run of up to three digits: longer text is cut at three, shorter
    // digit strings count as they are, and a non-digit among the first three characters, a leading
    // space or sign, or empty text gives 0.
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("250 Ok"), 250}, {QStringLiteral("550-5.1.1 no"), 550},
        {QStringLiteral("2500"), 250},   {QStringLiteral("25"), 25},
        {QStringLiteral("2x0 Ok"), 0},   {QStringLiteral(" 250 Ok"), 0},
        {QStringLiteral("Hello"), 0},    {QString(), 0},
        {QStringLiteral("-25 oops"), 0},
    };
    for (const auto& [reply, code] : cases) {
        EXPECT_EQ(SmtpReplyCode(reply), code) << reply.toStdString();
    }
}

TEST(SmtpReplyJudgement, AcceptedCodesPerRequestKind) {
    using K = TSmtpRequestKind;
    // Codes each request kind accepts; Auth and Custom accept none of the probes.
    const std::pair<K, QList<int>> table[] = {
        {K::Connect, {220}},     {K::Helo, {250}},      {K::MailFrom, {250}}, {K::Vrfy, {250, 251}},
        {K::RcptTo, {250, 251}}, {K::Data, {250, 354}}, {K::Quit, {221}},     {K::Rset, {250}},
        {K::Open, {235, 250}},   {K::Mail, {250}},      {K::Ehlo, {250}},     {K::Auth, {}},
        {K::Custom, {}},
    };
    const int probes[] = {0, 211, 220, 221, 235, 250, 251, 334, 354, 421, 550};
    for (const auto& [kind, accepted] : table) {
        for (const int code : probes) {
            // Padding to three digits turns the probe 0 into "000".
            const QString reply =
                QString::number(code).rightJustified(3, u'0') + QStringLiteral(" text");
            EXPECT_EQ(SmtpReplyAccepted(kind, reply), accepted.contains(code))
                << static_cast<int>(kind) << " " << code;
        }
        // A reply whose first characters are not digits is never accepted, whatever the kind.
        EXPECT_FALSE(SmtpReplyAccepted(kind, u"OK 250"));
    }
    EXPECT_EQ(SmtpRequestKindOf(TSmtpStep::Open), K::Open);
    EXPECT_EQ(SmtpRequestKindOf(TSmtpStep::Mail), K::Mail);
    EXPECT_EQ(SmtpRequestKindOf(TSmtpStep::Quit), K::Quit);
}

TEST(SmtpPortNumber, NumbersAndServiceNames) {
    // Service names ignore case, an empty string means the default SMTP port and surrounding
    // spaces are trimmed. Zero, anything above 65535, an unknown name or trailing junk all give 0.
    const std::pair<QString, quint16> cases[] = {
        {QStringLiteral("smtp"), 25},
        {QStringLiteral("SMTP"), 25},
        {QString(), 25},
        {QStringLiteral(" 2525 "), 2525},
        {QStringLiteral("submission"), 587},
        {QStringLiteral("smtps"), 465},
        {QStringLiteral("0"), 0},
        {QStringLiteral("65536"), 0},
        {QStringLiteral("pop3"), 0},
        {QStringLiteral("25x"), 0},
    };
    for (const auto& [port, number] : cases) {
        EXPECT_EQ(SmtpPortNumber(port), number) << port.toStdString();
    }
}

TEST(SmtpHeaderValue, EncodesOnlyWordsOutsideAscii) {
    struct Case {
        QString value;
        QString charset;
        QByteArray wire;
    };
    const QString latin1 = QStringLiteral("iso-8859-1");
    // Only words with non-ASCII characters are encoded, and each such run gets its own encoded
    // word. A line break becomes one space per character. Inside an encoded word, spaces become
    // '_', and '_', '=' and '?' become hex escapes. A charset name with characters that could
    // break the header falls back to iso-8859-1.
    const Case cases[] = {
        {QStringLiteral("Plain text <a@b.pl>"), latin1, "Plain text <a@b.pl>"},
        {QStringLiteral("Subject\r\nBcc: x@y.pl"), latin1, "Subject  Bcc: x@y.pl"},
        {QStringLiteral("Jan Żółw <jan@x.pl>, Paweł Nowak <p@x.pl>"), latin1,
         "Jan =?iso-8859-1?Q?=AF=F3=B3w?= <jan@x.pl>, =?iso-8859-1?Q?Pawe=B3?= Nowak <p@x.pl>"},
        {QStringLiteral("Zażółć gęślą (test)"), QStringLiteral("iso-8859-2"),
         "=?iso-8859-2?Q?Za=BF=F3=B3=E6_g=EA=9Cl=B9?= (test)"},
        {QStringLiteral("a_b=ż?"), latin1, "=?iso-8859-1?Q?a=5Fb=3D=BF=3F?="},
        {QStringLiteral("ż"), QStringLiteral("x?Q?\r\nBcc"), "=?iso-8859-1?Q?=BF?="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SmtpHeaderValue(c.value, c.charset), c.wire) << c.value.toStdString();
    }
}

TEST(SmtpHeaderValue, LongTextSplitsIntoEncodedWordsOfLegalLength) {
    const QString text = QString(100, u'ż');
    // 100 non-ASCII characters encoded in one word would be far past the length limit, so the
    // value must be split.
    const QByteArray wire = SmtpHeaderValue(text, QStringLiteral("iso-8859-2"));
    // The encoded words are separated by folded line breaks.
    const QList<QByteArray> words = wire.split('\n');
    ASSERT_GT(words.size(), 1);
    QByteArray decoded;
    for (QByteArray word : words) {
        word = word.trimmed();
        EXPECT_LE(word.size(), 75);
        // 75 is the longest encoded word allowed in a header.
        ASSERT_TRUE(word.startsWith("=?iso-8859-2?Q?") && word.endsWith("?="))
            << word.toStdString();
        // The prefix "=?iso-8859-2?Q?" is 15 characters, so mid(15, size - 17) also drops the
        // closing "?=". Decoding with '=' as the escape character turns each hex escape back into
        // its byte.
        decoded += QByteArray::fromPercentEncoding(word.mid(15, word.size() - 17), '=');
    }
    // Each character must come back as the same single byte, with none lost or duplicated at the
    // word boundaries.
    EXPECT_EQ(decoded, QByteArray(100, '\xbf'));
}

using MySmtpTest = SmtpTestBase<TMySMTP>;

// No envelope sender is set, so the wrapper sends the null reverse path.
TSmtpMail SupportMail() {
    TSmtpMail mail;
    mail.HdrFrom = QStringLiteral("klient@example.com");
    mail.HdrSender = QStringLiteral("klient@example.com");
    mail.HdrTo = QStringLiteral("pomoc@example.com");
    mail.Recipients = {QStringLiteral("pomoc@example.com")};
    mail.HdrSubject = QStringLiteral("Kurinos R2 v1.84");
    mail.Body = {QStringLiteral("Cześć")};
    return mail;
}

TEST_F(MySmtpTest, SendAllOpensMailsAndQuits) {
    std::vector<std::pair<QString, TTransportError>> finished;
    QObject::connect(
        &client, &TMySMTP::OnFinished, &client,
        [&](const QString& reply, TTransportError error) { finished.emplace_back(reply, error); });
    client.SetServer(Server());
    client.SetMessage(SupportMail());
    // SendAll runs the Open, Mail and Quit steps in turn without further calls from the test.
    client.SendAll();
    // The test treats Step() reaching 4 as the end of the chain.
    ASSERT_TRUE(RunUntil([&] { return client.Step() == 4; }));
    ASSERT_EQ(finished.size(), 1u);
    // OnFinished fires once, carrying the mail step's reply, not the reply to QUIT.
    EXPECT_EQ(finished.front().first, u"250 2.0.0 Ok: queued as 12345");
    EXPECT_EQ(finished.front().second, TTransportError::None);
    EXPECT_EQ(server.Commands(), (Commands{"EHLO client.test", "MAIL FROM:<>",
                                           "RCPT TO:<pomoc@example.com>", "DATA", "QUIT"}));
    EXPECT_TRUE(server.Data().contains("\r\nContent-Type: text/plain; charset=windows-1250\r\n"));
    EXPECT_TRUE(server.Data().endsWith("\r\n\r\nCze\x9c\xe6\r\n.\r\n"));
    // LastReply afterwards holds the reply to QUIT.
    EXPECT_EQ(client.LastReply(), u"221 2.0.0 Bye");
}

TEST_F(MySmtpTest, RefusalOrFailureFinishesOnceWithoutGoingOn) {
    struct Case {
        const char* verb;
        QByteArray reply;
        QString finishedReply;
        TTransportError error;
        Commands sent;
    };
    // A refusal reports the refusing reply with no transport error. A hangup reports an empty
    // reply with ConnectionLost, and a refused connection reports ConnectFailed. In each case no
    // further command, QUIT included, is sent.
    const Case cases[] = {
        {"<greeting>",
         "554 5.3.2 No service",
         QStringLiteral("554 5.3.2 No service"),
         TTransportError::None,
         {}},
        {"RCPT",
         "550 5.1.1 No such user",
         QStringLiteral("550 5.1.1 No such user"),
         TTransportError::None,
         {"EHLO client.test", "MAIL FROM:<>", "RCPT TO:<pomoc@example.com>"}},
        {".",
         "452 4.3.1 Insufficient storage",
         QStringLiteral("452 4.3.1 Insufficient storage"),
         TTransportError::None,
         {"EHLO client.test", "MAIL FROM:<>", "RCPT TO:<pomoc@example.com>", "DATA"}},
        {"DATA",
         TSmtpTestServer::kClose,
         QString(),
         TTransportError::ConnectionLost,
         {"EHLO client.test", "MAIL FROM:<>", "RCPT TO:<pomoc@example.com>", "DATA"}},
        {"refused", {}, QString(), TTransportError::ConnectFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        TSmtpTestServer peer;
        ASSERT_TRUE(peer.Start());
        TSmtpOpen open = Server();
        open.Port = peer.PortText();
        if (QByteArray(c.verb) == "<greeting>") {
            peer.SetGreeting(c.reply);
        } else if (QByteArray(c.verb) == "refused") {
            // The peer still runs but is never reached, so its log stays empty.
            open.Port = QString::number(ClosedPort());
        } else {
            peer.Script(c.verb, c.reply);
        }
        // A wrapper of its own per case, so its single OnFinished and its state do not mix with
        // earlier cases.
        TMySMTP smtp;
        smtp.SetHeloName(QStringLiteral("client.test"));
        std::vector<std::pair<QString, TTransportError>> finished;
        QObject::connect(&smtp, &TMySMTP::OnFinished, &smtp,
                         [&](const QString& reply, TTransportError error) {
                             finished.emplace_back(reply, error);
                         });
        smtp.SetServer(open);
        smtp.SetMessage(SupportMail());
        smtp.SendAll();
        ASSERT_TRUE(RunUntil([&] { return !finished.empty(); }));
        EXPECT_EQ(finished.front(), std::make_pair(c.finishedReply, c.error));
        // Waiting for the connection to close and then settling lets any second report show up
        // before the count is checked.
        ASSERT_TRUE(RunUntil([&] { return peer.OpenConnections() == 0; }));
        Settle();
        EXPECT_EQ(finished.size(), 1u);
        EXPECT_EQ(peer.Commands(), c.sent);
        EXPECT_FALSE(smtp.InFlight());
    }
}

TEST(MySmtpAccepts, CodesThatLetTheChainGoOn) {
    // 334 and 252 are not on this list, so the chain stops on them, unlike the codes listed here.
    for (const int code : {211, 220, 221, 235, 250, 251, 354}) {
        EXPECT_TRUE(TMySMTP::Accepts(QString::number(code) + QStringLiteral(" ok"))) << code;
    }
    for (const int code : {0, 200, 252, 334, 421, 450, 550, 554}) {
        EXPECT_FALSE(TMySMTP::Accepts(QString::number(code) + QStringLiteral(" no"))) << code;
    }
    // Empty text has code 0 and is refused.
    EXPECT_FALSE(TMySMTP::Accepts(u""));
}

// TLS against a server with a certificate made for the test.
class SmtpTlsTest : public SmtpTestBase<TSmtpClient> {
protected:
    static void SetUpTestSuite() {
        // s_skip holds the reason to skip and stays non-empty until the certificate has been made.
        SmtpTestBase::SetUpTestSuite();
        if (!QSslSocket::supportsSsl()) {
            s_skip = QStringLiteral("no TLS backend");
            return;
        }
        // Placeholders give MakeCertificate objects to fill in; on failure it writes its reason
        // into s_skip.
        s_certificate.emplace(QByteArray());
        s_key.emplace();
        if (!TSmtpTestServer::MakeCertificate(&*s_certificate, &*s_key, &s_skip)) {
            return;
        }
        s_skip.clear();
    }
    void SetUp() override {
        // Skipping before the base SetUp means the server is never started for a skipped test.
        if (!s_skip.isEmpty()) {
            GTEST_SKIP() << s_skip.toStdString();
        }
        SmtpTestBase::SetUp();
        // The server presents the suite's certificate to every TLS test.
        server.SetCertificate(*s_certificate, *s_key);
    }

    // Made only once the application object exists: the TLS backend wants one.
    static inline std::optional<QSslCertificate> s_certificate;
    static inline std::optional<QSslKey> s_key;
    // Empty only when TLS is available and the certificate was made.
    static inline QString s_skip;
};

TEST_F(SmtpTlsTest, StartTlsBeforeTheLogin) {
    // Trusting the test certificate as an extra CA lets the handshake succeed.
    client.SetExtraCaCertificates({*s_certificate});
    ASSERT_TRUE(Opened(1));
    EXPECT_TRUE(client.IsEncrypted());
    // With a login, the client upgrades with STARTTLS before authenticating, and EHLO is sent
    // again over the encrypted link; "<TLS>" marks the handshake in the log.
    EXPECT_EQ(server.Commands(), (Commands{"EHLO client.test", "STARTTLS", "<TLS>",
                                           "EHLO client.test", "AUTH PLAIN AGphbgB0YWpuZQ=="}));
    ASSERT_TRUE(Run([&] { client.Mail(SampleMail()); }));
    EXPECT_TRUE(SmtpReplyAccepted(TSmtpRequestKind::Mail, client.LastReply()));
    EXPECT_TRUE(server.Data().endsWith("\r\nhello\r\n.\r\n"));
}

TEST_F(SmtpTlsTest, UntrustedCertificateFailsBeforeThePasswordGoesOut) {
    // Without the extra CA the certificate is untrusted, so the step fails during the handshake.
    ASSERT_TRUE(Run([&] { client.Open(Server(2)); }));
    EXPECT_EQ(done.back(), (Completion{TSmtpStep::Open, TTransportError::TlsFailed}));
    // The raw stream shows no AUTH, so no credentials were sent before the failure.
    EXPECT_FALSE(server.Received().contains("AUTH"));
    EXPECT_TRUE(client.LastReply().isEmpty());
}

TEST_F(SmtpTlsTest, WithoutALoginTheDefaultStaysPlain) {
    ASSERT_TRUE(Opened(0));
    EXPECT_FALSE(client.IsEncrypted());
    // With no login and the default mode, the client neither asks for STARTTLS nor encrypts.
    EXPECT_EQ(server.Commands(), Commands{"EHLO client.test"});
}

TEST_F(SmtpTlsTest, ImplicitTlsFromTheFirstByte) {
    server.SetImplicitTls(true);
    // In implicit mode the handshake comes first, before the greeting, and STARTTLS is never sent.
    client.SetTlsMode(TSmtpClient::TTlsMode::Implicit);
    client.SetExtraCaCertificates({*s_certificate});
    ASSERT_TRUE(Opened(2));
    EXPECT_TRUE(client.IsEncrypted());
    EXPECT_EQ(server.Commands(),
              (Commands{"<TLS>", "EHLO client.test", "AUTH LOGIN", "amFu", "dGFqbmU="}));
}

}  // namespace
