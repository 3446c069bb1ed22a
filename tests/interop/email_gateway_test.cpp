// The shipped e-mail-to-SMS gateway, sent through by the real kurinos-cli to a real SMTP
// server (aiosmtpd from Debian) on loopback that demands a login.
#include <gtest/gtest.h>

#include <utility>

#include <QSslKey>

#include "interop/support/SmtpSinkProcess.h"
#include "support/cli/CliSandbox.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"
#include "xml/Cp1250.h"

namespace {

const QString kGateway = QStringLiteral("Email");
const QString kLogin = QStringLiteral("jan");
const QString kPassword = QStringLiteral("tajne hasło 7");

// Each test gets a fresh fixture, so the cli sandbox and every account added through it last only
// for that one test.
class EmailGateway : public ::testing::Test {
protected:
    void SetUp() override {
        // The test goes no further when Missing() is not empty, and Missing() is passed along as
        // the reason; only after that is the CLI sandbox asked whether it is ready.
        KURINOS_REQUIRE_PEER(TSmtpSinkProcess::Missing().isEmpty(), TSmtpSinkProcess::Missing());
        QString error;
        ASSERT_TRUE(cli.Ready(&error)) << qPrintable(error);
    }

    // Port is kept as text because it is pasted straight into a field. An empty subject means no
    // Temat field is sent at all.
    struct Account {
        QString sender;
        QString port;
        QString password;
        QString pattern;
        QString subject;
    };
    // Builds the Key=value fields of one e-mail account. The server is always loopback and the
    // login is always kLogin, so a failing login can only come from a.password. The key the CLI
    // returns must equal the sender, and messages later name their account by it through
    // --uzytkownik.
    void AddAccount(const Account& a) {
        QStringList fields{
            QStringLiteral("Nadawca=") + a.sender, QStringLiteral("Serwer=127.0.0.1"),
            QStringLiteral("Port=") + a.port,      QStringLiteral("Login=") + kLogin,
            QStringLiteral("Haslo=") + a.password, QStringLiteral("Wzor=") + a.pattern};
        // Temat is left out rather than sent empty. For accounts without it, the Subject header is
        // expected to come out as an empty byte array.
        if (!a.subject.isEmpty())
            fields << QStringLiteral("Temat=") + a.subject;
        QString error;
        QString key;
        EXPECT_TRUE(cli.AddAccount(kGateway, fields, &error, &key)) << qPrintable(error);
        EXPECT_EQ(key, a.sender);
    }

    TCliSandbox cli;
};

TEST_F(EmailGateway, MessagesGoToTheAddressMadeFromThePatternWithTheirTextIntact) {
    TSmtpSinkProcess server;
    QString error;
    // Empty certificate and key paths are given here, unlike the StartTLS test below, which passes
    // a CA-signed pair.
    ASSERT_TRUE(server.Start(kLogin, kPassword, {}, {}, &error)) << qPrintable(error);
    const QString port = server.PortText();
    // The closed port is held for the whole test, because the last case's account points at it
    // until the send run ends.
    const HttpTest::ClosedPort closed;
    const QString closedPort = QString::number(closed.Port());

    struct Case {
        const char* what;
        Account account;
        const char* number;
        QString text;
        QStringList options;
        // Empty when nothing may arrive.
        QString recipient;
        QString status;
        // The body as windows-1250 text, line by line.
        QString body;
    };
    const QString operatorPattern = QStringLiteral("{numer}@sms.operator.test");
    const Case cases[] = {
        {"Polish letters kept with the Unicode option",
         {QStringLiteral("a@nadawca.test"), port, kPassword, operatorPattern, {}},
         "603000001",
         QStringLiteral("Zażółć gęślą jaźń – ZAŻÓŁĆ"),
         {QStringLiteral("--unicode")},
         QStringLiteral("603000001@sms.operator.test"),
         QStringLiteral("Wiadomość została wysłana - przekazana do 603000001@sms.operator.test"),
         QStringLiteral("Zażółć gęślą jaźń – ZAŻÓŁĆ\r\n")},
        {"country code in the pattern, a subject, lines, one starting with a dot",
         {QStringLiteral("b@nadawca.test"), port, kPassword,
          QStringLiteral("sms.{kraj}{numer}@bramka.test"), QStringLiteral("PIN 1234")},
         "603000002",
         QStringLiteral("Kod: 1234\n.kropka na początku\nkoniec"),
         {},
         QStringLiteral("sms.48603000002@bramka.test"),
         QStringLiteral("Wiadomość została wysłana - przekazana do sms.48603000002@bramka.test"),
         QStringLiteral("Kod: 1234\r\n.kropka na poczatku\r\nkoniec\r\n")},
        {"wrong password",
         {QStringLiteral("c@nadawca.test"), port, QStringLiteral("złe"), operatorPattern, {}},
         "603000003",
         QStringLiteral("Nie dotrze"),
         {},
         {},
         QStringLiteral("Wiadomość NIE została wysłana!"),
         {}},
        {"a pattern without the number",
         {QStringLiteral("d@nadawca.test"),
          port,
          kPassword,
          QStringLiteral("sms@operator.test"),
          {}},
         "603000004",
         QStringLiteral("Nie dotrze"),
         {},
         {},
         QStringLiteral("Wiadomość NIE została wysłana - wzór adresu odbiorcy w koncie musi "
                        "zawierać {numer}, np. {numer}@sms.operator.pl"),
         {}},
        {"nothing listens at the server's port",
         {QStringLiteral("e@nadawca.test"), closedPort, kPassword, operatorPattern, {}},
         "603000005",
         QStringLiteral("Nie dotrze"),
         {},
         {},
         QStringLiteral("Nie można nawiązać połączenia!"),
         {}},
    };
    QList<int> positions;
    for (const Case& c : cases) {
        // Each account is added just before its message is queued, and --uzytkownik selects it by
        // the sender address.
        AddAccount(c.account);
        QString error;
        positions << cli.QueueAdd(
            kGateway,
            QStringList{QStringLiteral("--numer"), QLatin1String(c.number)} + c.options +
                QStringList{QStringLiteral("--archiwizuj"), QStringLiteral("--uzytkownik"),
                            c.account.sender, QStringLiteral("--tresc"), c.text},
            &error);
        // A queue position of 0 means QueueAdd failed, and error then explains why.
        EXPECT_NE(positions.last(), 0) << qPrintable(error);
    }

    const TCliResult run = cli.Run({QStringLiteral("send")});
    // Exit code 1 is expected because three of the five messages fail in the same run.
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();

    // SendLog splits the run's output into lines keyed by queue position, which is why positions
    // is kept in the same order as cases.
    const QMap<int, QStringList> log = TCliSandbox::SendLog(run.Out);
    int expectedMails = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(log.value(positions[qsizetype(i)]).contains(c.status)) << run.Describe();
        const QString number = QLatin1String(c.number);
        // Failed messages stay in the queue, looked up by the number with 48 in front. Sent ones
        // are looked up in the archive by the bare number.
        if (c.recipient.isEmpty()) {
            const QMap<QString, QString> record = cli.Queued(QStringLiteral("48") + number);
            EXPECT_EQ(record.value(QStringLiteral("Status")), c.status);
            EXPECT_EQ(record.value(QStringLiteral("Wyslany")), QStringLiteral("0"));
            continue;
        }
        const QMap<QString, QString> record = cli.Archived(number);
        EXPECT_EQ(record.value(QStringLiteral("Status")), c.status);
        EXPECT_EQ(record.value(QStringLiteral("Wyslany")), QStringLiteral("1"));
        ++expectedMails;
        const QList<TSmtpSinkProcess::Mail> mails = server.MailsTo(c.recipient);
        // Exactly one mail per recipient is required, so a duplicate send also fails here.
        ASSERT_EQ(mails.size(), 1) << qPrintable(server.Log());
        const TSmtpSinkProcess::Mail& mail = mails[0];
        EXPECT_EQ(mail.recipients, QStringList{c.recipient});
        EXPECT_EQ(mail.mailFrom, c.account.sender);
        EXPECT_EQ(mail.login, kLogin);
        // Headers are compared as raw bytes, so the Latin-1 form of the addresses and subject is
        // what must appear.
        EXPECT_EQ(mail.Header("From"), c.account.sender.toLatin1());
        EXPECT_EQ(mail.Header("To"), c.recipient.toLatin1());
        EXPECT_EQ(mail.Header("Subject"), c.account.subject.toLatin1());
        EXPECT_TRUE(mail.Header("Content-Type").contains("charset="));
        // The body goes out as windows-1250 bytes, as gateways that read these mails expect.
        EXPECT_EQ(mail.Body(), Cp1250::Encode(c.body));
    }
    // The total must equal the delivered cases, which proves the three failing cases put nothing
    // on the wire.
    EXPECT_EQ(server.Mails().size(), expectedMails);
}

// The same queued message is sent twice. The first run has no CA configured, so the connection
// must fail and the message must stay queued. After PlikCA is set, the second run must deliver it
// over TLS.
TEST_F(EmailGateway, StartTlsProtectsTheLoginAndTrustsOnlyTheConfiguredCa) {
    HttpTest::TTestPki pki;
    QString error;
    ASSERT_TRUE(pki.Create(&error)) << qPrintable(error);
    const QString certificate = pki.CertificateFile(HttpTest::TTestPki::Server::SignedByCa);
    const QString key = pki.KeyFile(HttpTest::TTestPki::Server::SignedByCa);
    TSmtpSinkProcess server;
    ASSERT_TRUE(server.Start(kLogin, kPassword, certificate, key, &error)) << qPrintable(error);

    const QString sender = QStringLiteral("tls@nadawca.test");
    AddAccount(
        {sender, server.PortText(), kPassword, QStringLiteral("{numer}@sms.operator.test"), {}});
    EXPECT_NE(cli.QueueAdd(kGateway,
                           {QStringLiteral("--numer"), QStringLiteral("604000001"),
                            QStringLiteral("--archiwizuj"), QStringLiteral("--tresc"),
                            QStringLiteral("Szyfrem")},
                           &error),
              0)
        << qPrintable(error);

    // The server's certificate comes from a CA the system does not know.
    TCliResult run = cli.Run({QStringLiteral("send")});
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_EQ(cli.Queued(QStringLiteral("48604000001")).value(QStringLiteral("Status")),
              QStringLiteral("Nie można nawiązać połączenia!"));
    // No mail arrived, so the failed run did not fall back to sending without the configured
    // trust.
    EXPECT_TRUE(server.Mails().isEmpty());

    // PlikCA points the CLI at the test CA; the message queued before this is still waiting and is
    // picked up by the next run.
    EXPECT_TRUE(cli.ConfigSet(QStringLiteral("PlikCA"), pki.CaFile(), &error)) << qPrintable(error);
    run = cli.Run({QStringLiteral("send")});
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(
        cli.Archived(QStringLiteral("604000001")).value(QStringLiteral("Status")),
        QStringLiteral("Wiadomość została wysłana - przekazana do 604000001@sms.operator.test"));
    const QList<TSmtpSinkProcess::Mail> mails = server.Mails();
    ASSERT_EQ(mails.size(), 1) << qPrintable(server.Log());
    // The tls flag set by the sink confirms the session was upgraded before the mail was sent.
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].login, kLogin);
    // The body keeps its text and gains one trailing CRLF.
    EXPECT_EQ(mails[0].Body(), QByteArray("Szyfrem\r\n"));
}

}  // namespace
