// kurinos-cli send end to end: a profile with its own gateways whose scripts talk to real
// servers on loopback (HTTP with a login and cookies, HTTPS with a throw-away CA, tinyproxy, SMTP).
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/SmtpTestServer.h"
#include "support/servers/TestPki.h"
#include "support/servers/TinyproxyProcess.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

using namespace HttpTest;

// Runs "send" and "run" end to end against servers in this test process. These are an HTTP server
// that wants a login and a session cookie, an HTTPS server with certificates from TTestPki, an
// SMTP server, and tinyproxy when it is installed. UserGateways writes the profile's own gateway
// file pointing at those servers, and accounts and queue records are added through the CLI. The
// tests then check the send log with its stamps removed, what the servers received, and what is
// left in the queue, the archive and the configuration. These PrintTo overloads make googletest
// print QString values readably in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Puts each string on its own line, so a long expected log and the actual one can be compared line
// by line.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& text : list)
        *os << "\n  \"" << text.toStdString() << '"';
    *os << " }";
}

namespace {

// The status the log shows for an accepted message. The TLS cases also compare their expected
// status against it to choose the exit code.
const QString kSent = QStringLiteral("Wiadomość została wysłana - przyjęta");

// The profile's own gateways: "Www" logs in once per run and account and posts a form, "Tls"
// posts over HTTPS, "Poczta" mails.
QByteArray UserGateways(const QString& web, const QString& secure, const QString& smtpPort) {
    // The template holds the tokens WEB, SECURE and SMTPPORT, which are filled in below. For
    // example, URL="WEB/login" becomes the web server's URL followed by /login.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\n<BramkiUzytkownika>\n"
        "<Www><Opis>Bramka WWW</Opis><Limit>160</Limit><UnicodeLimit>70</UnicodeLimit>"
        "<PoleTerminu>1</PoleTerminu>"
        "<PoleUnicode>1</PoleUnicode><PolskieZnaki>1</PolskieZnaki>"
        "<Uzytkownik><ID>Login</ID><Pola>"
        "<Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ><Zrodlo>Login</Zrodlo></Pole>"
        "<Pole><Nazwa>Hasło</Nazwa><Typ>haslo</Typ><Zrodlo>Haslo</Zrodlo></Pole></Pola>"
        "<Logowanie><IloscWyslanychSMS><Dzien>1</Dzien></IloscWyslanychSMS></Logowanie>"
        "</Uzytkownik><Polecenia>"
        "<Sesja Akcja=\"PobierzDane\" Nazwa=\"Zalogowany\" Funkcja=\"Sesja\" Dana=\"Zalogowano\"/>"
        "<Login Akcja=\"PobierzDane\" Nazwa=\"Login\" Funkcja=\"Uzytkownik\" Zrodlo=\"Login\"/>"
        "<Haslo Akcja=\"PobierzDane\" Nazwa=\"Haslo\" Funkcja=\"Uzytkownik\" Zrodlo=\"Haslo\"/>"
        "<Logowanie Opis=\"Logowanie\" Akcja=\"HTTP\" Funkcja=\"Post\" URL=\"WEB/login\" "
        "Dane=\"login=[[Login]]&haslo=[[Haslo]]\">"
        "<Warunki><Nie Negatywny=\"1\">[[Zalogowany]]</Nie></Warunki></Logowanie>"
        "<CzyZalogowano Akcja=\"RozpoznajRezultat\">"
        "<Warunki><Nie Negatywny=\"1\">[[Zalogowany]]</Nie></Warunki><Rezultaty>"
        "<Witaj Co=\"Witaj\" FunkcjaNie=\"NieZalogowano\" NieZalogowano=\"złe hasło\">"
        "<FunkcjaTak Dalej=\"1\">Zalogowano</FunkcjaTak></Witaj></Rezultaty></CzyZalogowano>"
        "<Wysylanie Opis=\"Wysyłanie\" Akcja=\"HTTP\" Funkcja=\"Post\" URL=\"WEB/wyslij\" "
        "Dane=\"numer=[[Kraj]][[Numer]]&tresc=[[Tresc]]\"/>"
        "<Wynik Akcja=\"RozpoznajRezultat\"><Rezultaty><R Co=\"Wysłano\" "
        "FunkcjaTak=\"Wyslano\" Wyslano=\"przyjęta\" FunkcjaNie=\"NieWyslano\" "
        "NieWyslano=\"odrzucona\"/></Rezultaty></Wynik>"
        "</Polecenia></Www>\n"
        "<Tls><Opis>Bramka HTTPS</Opis><Limit>160</Limit><Polecenia>"
        "<Wysylanie Opis=\"Wysyłanie\" Akcja=\"HTTPS\" Funkcja=\"Post\" URL=\"SECURE/api\" "
        "Dane=\"do=[[Numer]]&tresc=[[Tresc]]\"/>"
        "<Wynik Akcja=\"RozpoznajRezultat\"><Rezultaty><R Co=\"OK\" FunkcjaTak=\"Wyslano\" "
        "Wyslano=\"przyjęta\" FunkcjaNie=\"NieWyslano\" NieWyslano=\"odrzucona\"/>"
        "</Rezultaty></Wynik></Polecenia></Tls>\n"
        "<Poczta><Opis>Poczta</Opis><Limit>160</Limit><UnicodeLimit>70</UnicodeLimit>"
        "<PoleUnicode>1</PoleUnicode><PolskieZnaki>1</PolskieZnaki><Polecenia>"
        "<Otworz Opis=\"Łączenie z serwerem\" Akcja=\"SMTP\" Funkcja=\"Open\" "
        "Host=\"127.0.0.1\" Port=\"SMTPPORT\" Username=\"jan\" Password=\"tajne\" "
        "AuthType=\"2\"/>"
        "<Wyslij Opis=\"Wysyłanie poczty\" Akcja=\"SMTP\" Funkcja=\"Mail\" "
        "FromName=\"jan@poczta.test\" HdrFrom=\"jan@poczta.test\" "
        "HdrTo=\"[[Numer]]@sms.test\" HdrSubject=\"SMS\">"
        "<RcptName>[[Numer]]@sms.test</RcptName><MailMessage>[[Tresc]]</MailMessage>"
        "</Wyslij>"
        "<Koniec Akcja=\"Obsluga\" Funkcja=\"Wyslano\" Tekst=\"przyjęta\"/>"
        "</Polecenia></Poczta>\n"
        "</BramkiUzytkownika>\n");
    QString filled = xml;
    filled.replace(QStringLiteral("SECURE"), secure);
    filled.replace(QStringLiteral("WEB"), web);
    filled.replace(QStringLiteral("SMTPPORT"), smtpPort);
    // The result is encoded as windows-1250 to match the encoding declared in the XML's first
    // line.
    return Cp1250::Encode(filled);
}

class CliSendTest : public CliSandboxTest {
public:
    // The queue list run comes before the gateway file is written into the profile data directory,
    // and that file's open is asserted. Tests that use the Tls or Poczta gateway call
    // WriteGateways again with their own server's address.
    void SetUp() override {
        CliSandboxTest::SetUp();
        ASSERT_EQ(Run({QStringLiteral("queue"), QStringLiteral("list")}).ExitCode, kExitOk);
        ASSERT_TRUE(m_web.Listen());
        ServeWebGateway();
        WriteGateways(m_web.Url(), QStringLiteral("https://127.0.0.1:1"), QStringLiteral("1"));
    }

    QString DataDir() const { return Path(QStringLiteral("profile/Ogólny/dane/")); }

    // Each call rewrites the whole file, so the latest call decides all three gateways.
    void WriteGateways(const QString& web, const QString& secure, const QString& smtpPort) {
        QFile file(DataDir() + QStringLiteral("bramkiu.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(UserGateways(web, secure, smtpPort));
    }

    // --now sets the date that the Www account's day counter is kept under and the moment timed
    // messages are compared with. --no refuses every question.
    TCliRun Run(const QStringList& args) const {
        return RunCliCaptured(
            QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                        QStringLiteral("--profile-root"), ProfileRoot(),
                        QStringLiteral("--date-format"), QStringLiteral("yyyy-MM-dd"),
                        QStringLiteral("--time-format"), QStringLiteral("HH:mm:ss"),
                        QStringLiteral("--now"), QStringLiteral("2024-05-15 12:00:00"),
                        QStringLiteral("--no")} +
            args);
    }

    // Like any googletest ASSERT in a void helper, a failure here returns only from Ok; the test
    // records it and goes on.
    void Ok(const QStringList& args) {
        const TCliRun run = Run(args);
        ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    }

    // --no-numeruj and --no-uzupelniaj are always passed, and the extra options come last.
    void Queue(const QString& gateway, const QString& number, const QString& text,
               const QStringList& extra = {}) {
        Ok(QStringList{QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                       gateway, QStringLiteral("--numer"), number, QStringLiteral("--tresc"), text,
                       QStringLiteral("--no-numeruj"), QStringLiteral("--no-uzupelniaj")} +
           extra);
    }

    // The log without time stamps; a line with a stamp that is not a time fails the test.
    static QStringList LogLines(const TCliRun& run) {
        // The pattern matches "[hh:mm:ss] " at the start of a line.
        static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
        QStringList lines;
        // Empty lines stay as empty strings, because the expected logs include them as separators.
        // Only the empty piece after the final newline is dropped.
        for (QString line : run.OutText().split(u'\n')) {
            if (!line.isEmpty()) {
                EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
                line.remove(stamp);
            }
            lines.append(line);
        }
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QStringList QueueLines() {
        const TCliRun run = Run({QStringLiteral("queue"), QStringLiteral("list")});
        return run.OutText().split(u'\n', Qt::SkipEmptyParts);
    }

    // A login page that knows jan/tajne and a send form that wants the session cookie.
    void ServeWebGateway() {
        // The name counted is the body's first field with its six-character "login=" prefix cut
        // off. For example, "login=ola&haslo=..." counts one login for ola, whatever the password.
        m_web.On("/login", [this](const TRecordedRequest& request) {
            const QByteArray user = request.body.split('&').value(0).mid(6);
            ++m_logins[user];
            // Only this exact body gets the SID=jan cookie and the greeting. Any other body gets
            // status 200 with a rejection text and no cookie.
            if (request.body == "login=jan&haslo=tajne")
                return Reply(200, {{"Set-Cookie", "SID=" + user + "; path=/"}}, "Witaj, jan");
            return Reply(200, {}, "Błędne hasło");
        });
        m_web.On("/wyslij", [](const TRecordedRequest& request) {
            // Without exactly that cookie, the form answers 200 with a login prompt instead of the
            // confirmation.
            if (request.Header("Cookie") != "SID=jan")
                return Reply(200, {}, "Zaloguj się");
            // The confirmation is encoded as windows-1250.
            return Reply(200, {}, Cp1250::Encode(QStringLiteral("Wysłano")));
        });
    }

    THttpTestServer m_web;
    // Login requests per user name, added up over every send run in one test.
    QMap<QByteArray, int> m_logins;
};

TEST_F(CliSendTest, QueueForSeveralAccountsAndGatewaysGoesOutWithItsLogArchiveAndCounters) {
    TSmtpTestServer smtp;
    ASSERT_TRUE(smtp.Start());
    WriteGateways(m_web.Url(), QStringLiteral("https://127.0.0.1:1"), smtp.PortText());
    Ok({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Www"),
        QStringLiteral("Login=jan"), QStringLiteral("Haslo=tajne")});
    // Ola's password does not match the one the web server accepts.
    Ok({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Www"),
        QStringLiteral("Login=ola"), QStringLiteral("Haslo=złe")});
    Queue(QStringLiteral("Www"), QStringLiteral("600100200"), QStringLiteral("Zażółć gęślą"),
          {QStringLiteral("--uzytkownik"), QStringLiteral("jan"), QStringLiteral("--unicode")});
    Queue(QStringLiteral("Www"), QStringLiteral("600100201"), QStringLiteral("od oli"),
          {QStringLiteral("--uzytkownik"), QStringLiteral("ola")});
    Queue(QStringLiteral("Poczta"), QStringLiteral("600100202"), QStringLiteral("pocztą"),
          {QStringLiteral("--unicode")});
    Queue(
        QStringLiteral("Www"), QStringLiteral("600100203"), QStringLiteral("znowu jan"),
        {QStringLiteral("--uzytkownik"), QStringLiteral("jan"), QStringLiteral("--no-archiwizuj")});

    const TCliRun run = Run({QStringLiteral("send")});
    // Ola's message was not sent.
    EXPECT_EQ(run.ExitCode, kExitFailed) << run.ErrText().toStdString();
    // Message 4 is sent without another login, since jan logged in during message 1 of the same
    // run. The summary counts 3 sent messages. The sent records are then handled from the highest
    // position down: #4 is deleted, and #3 and #1 are archived.
    const QStringList expected{
        QString(),
        QStringLiteral("Rozpoczęcie wysyłania.."),
        QString(),
        QStringLiteral("Wysyłanie wiadomości #1"),
        QStringLiteral("Logowanie"),
        QStringLiteral("Zalogowano!"),
        QStringLiteral("Wysyłanie"),
        kSent,
        QString(),
        QStringLiteral("Wysyłanie wiadomości #2"),
        QStringLiteral("Logowanie"),
        QStringLiteral("Nie zalogowano - złe hasło"),
        QString(),
        QStringLiteral("Wysyłanie wiadomości #3"),
        QStringLiteral("Łączenie z serwerem"),
        QStringLiteral("Wysyłanie poczty"),
        kSent,
        QString(),
        QStringLiteral("Wysyłanie wiadomości #4"),
        QStringLiteral("Wysyłanie"),
        kSent,
        QString(),
        QStringLiteral("Koniec wysyłania"),
        QStringLiteral("Wysłane wiadomości: 3"),
        QStringLiteral("Czas wysyłania: 0 sek."),
        QStringLiteral("SMS #4 został skasowany"),
        QStringLiteral("SMS #3 został przeniesiony do archiwum"),
        QStringLiteral("SMS #1 został przeniesiony do archiwum"),
    };
    EXPECT_EQ(LogLines(run), expected) << run.OutText().toStdString();

    // One login per account in the run; the form got windows-1250 text.
    EXPECT_EQ(m_logins.value("jan"), 1);
    EXPECT_EQ(m_logins.value("ola"), 1);
    QList<QByteArray> forms;
    for (const TRecordedRequest& request : m_web.Requests()) {
        if (request.Path() == "/wyslij")
            forms.append(request.body);
    }
    // Numbers carry the Kraj value 48 in front, from [[Kraj]][[Numer]], and the text is
    // percent-encoded windows-1250. Only jan's two messages reached the form; ola's stopped at the
    // login.
    EXPECT_EQ(forms, (QList<QByteArray>{"numer=48600100200&tresc=Za%BF%F3%B3%E6%20g%EA%9Cl%B9",
                                        "numer=48600100203&tresc=znowu%20jan"}));
    EXPECT_TRUE(smtp.Data().contains(Cp1250::Encode(QStringLiteral("pocztą"))));

    // Ola's message waits with its reason; the rest left the queue.
    const QStringList queue = QueueLines();
    ASSERT_EQ(queue.size(), 1);
    EXPECT_TRUE(queue[0].contains(QStringLiteral("Nie zalogowano - złe hasło")))
        << queue[0].toStdString();
    const TCliRun archive = Run({QStringLiteral("archive"), QStringLiteral("list")});
    // Messages 1 and 3 were archived, one line each.
    EXPECT_EQ(archive.OutText().count(u'\n'), 2) << archive.OutText().toStdString();
    const TCliRun stats = Run({QStringLiteral("stats")});
    EXPECT_TRUE(stats.OutText().contains(QStringLiteral("3"))) << stats.OutText().toStdString();

    // Jan's day counter went up twice.
    const TCliRun counter =
        Run({QStringLiteral("xml"), QStringLiteral("get"),
             Path(QStringLiteral("profile/Ogólny/kurinosr2.xml")),
             QStringLiteral("Uzytkownicy/Www/Uzytkownicy/Uzytkownik/WyslaneSMSy/Lata/2024/"
                            "Miesiace/5/Dni/15")});
    // The path follows --now: year 2024, month 5, day 15. Jan sent two messages that day.
    EXPECT_EQ(counter.OutText(), QStringLiteral("2\n"));

    // A second run takes only what is left, and the login fails again.
    const TCliRun again = Run({QStringLiteral("send")});
    EXPECT_EQ(again.ExitCode, kExitFailed);
    EXPECT_TRUE(LogLines(again).contains(QStringLiteral("Wysłane wiadomości: 0")));
    EXPECT_EQ(m_logins.value("ola"), 2);
}

TEST_F(CliSendTest, EmptyQueueSendsNothingAndSucceeds) {
    const TCliRun run = Run({QStringLiteral("send")});
    EXPECT_EQ(run.ExitCode, kExitOk);
    // With an empty queue, the log holds only the opening and closing lines and a count of 0.
    EXPECT_EQ(LogLines(run), (QStringList{QString(), QStringLiteral("Rozpoczęcie wysyłania.."),
                                          QString(), QStringLiteral("Koniec wysyłania"),
                                          QStringLiteral("Wysłane wiadomości: 0"),
                                          QStringLiteral("Czas wysyłania: 0 sek.")}));
}

// One TLS case: the kind of server certificate, whether PlikCA points at the test CA, and the
// status expected in the log.
struct TrustCase {
    const char* name;
    TTestPki::Server certificate;
    bool trustCa;
    const char* status;
};

class CliSendTls : public CliSendTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(CliSendTls, VerifiesTheGatewaysCertificate) {
    const TrustCase& c = GetParam();
    TTestPki pki;
    QString error;
    ASSERT_TRUE(pki.Create(&error)) << error.toStdString();
    const QSslConfiguration tls = pki.ServerConfiguration(c.certificate);
    THttpTestServer secure;
    ASSERT_TRUE(secure.Listen(&tls));
    // The handler is registered before the gateways point at this server, so a request that gets
    // through is answered.
    secure.On("/api", Reply(200, {}, "OK 1"));
    WriteGateways(m_web.Url(), secure.Url(), QStringLiteral("1"));
    // PlikCA names the CA file to trust. Without it, the CA behind the server's certificate is
    // unknown to the sender.
    if (c.trustCa)
        Ok({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("PlikCA"),
            pki.CaFile()});
    Queue(QStringLiteral("Tls"), QStringLiteral("600100200"), QStringLiteral("bezpiecznie"));

    const TCliRun run = Run({QStringLiteral("send")});
    const QString status = QString::fromUtf8(c.status);
    // The exit code is OK only when the expected status is the sent one.
    EXPECT_EQ(run.ExitCode, status == kSent ? kExitOk : kExitFailed) << c.name;
    EXPECT_TRUE(LogLines(run).contains(status)) << c.name << run.OutText().toStdString();
    if (status == kSent) {
        ASSERT_EQ(secure.Requests().size(), 1);
        EXPECT_EQ(secure.Requests()[0].body, "do=600100200&tresc=bezpiecznie");
    } else {
        // When the certificate is refused, no request reaches the handler, and the queued record
        // keeps the connection error as its status.
        EXPECT_TRUE(secure.Requests().isEmpty());
        EXPECT_TRUE(QueueLines().value(0).contains(status)) << c.name;
    }
}

// A CA-signed certificate is accepted only when PlikCA is set. A self-signed one fails even with
// PlikCA set to the test CA.
INSTANTIATE_TEST_SUITE_P(Cli, CliSendTls,
                         ::testing::Values(TrustCase{"trusted through PlikCA",
                                                     TTestPki::Server::SignedByCa, true,
                                                     "Wiadomość została wysłana - przyjęta"},
                                           TrustCase{"CA not trusted", TTestPki::Server::SignedByCa,
                                                     false, "Nie można nawiązać połączenia!"},
                                           TrustCase{"self-signed", TTestPki::Server::SelfSigned,
                                                     true, "Nie można nawiązać połączenia!"}));

TEST_F(CliSendTest, ThroughTinyproxyWithCredentials) {
    if (!TTinyproxyProcess::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    TTinyproxyProcess proxy;
    QString error;
    // The proxy requires the user pu and the password pp, which the configuration below supplies.
    ASSERT_TRUE(proxy.Start("pu", "pp", &error)) << error.toStdString();
    Ok({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Www"),
        QStringLiteral("Login=jan"), QStringLiteral("Haslo=tajne")});
    for (const auto& [key, value] :
         {std::pair{"Proxy", QStringLiteral("1")},
          std::pair{"ProxyHost", QStringLiteral("127.0.0.1")},
          std::pair{"ProxyPort", proxy.PortText()}, std::pair{"ProxyUser", QStringLiteral("pu")},
          std::pair{"ProxyPass", QStringLiteral("pp")}}) {
        Ok({QStringLiteral("config"), QStringLiteral("set"), QString::fromUtf8(key), value});
    }
    Queue(QStringLiteral("Www"), QStringLiteral("600100200"), QStringLiteral("przez proxy"));

    const TCliRun run = Run({QStringLiteral("send")});
    EXPECT_EQ(run.ExitCode, kExitOk) << run.OutText().toStdString();
    // The login and the send form both reached the web server.
    ASSERT_EQ(m_web.Requests().size(), 2);
    // The requests went through the proxy, which says so.
    EXPECT_TRUE(m_web.Requests()[1].HasHeader("Via"));
}

TEST_F(CliSendTest, MailServersVerdictDecidesTheStatus) {
    struct Case {
        const char* name;
        QByteArray verb;
        QByteArray reply;
        int exitCode;
        const char* status;
    };
    const Case cases[] = {
        {"accepted after AUTH LOGIN", "AUTH-LINE", "235 2.7.0 Authentication successful", kExitOk,
         "Wiadomość została wysłana - przyjęta"},
        {"recipient refused", "RCPT", "550 5.1.1 No such user", kExitFailed, nullptr},
    };
    // Each case gets a new SMTP server, scripted to answer the given verb with the given reply.
    for (const Case& c : cases) {
        TSmtpTestServer smtp;
        ASSERT_TRUE(smtp.Start());
        smtp.Script(c.verb, c.reply);
        WriteGateways(m_web.Url(), QStringLiteral("https://127.0.0.1:1"), smtp.PortText());
        // Ok requires success while Run passes --no, so this clear must find nothing to ask about.
        // The queue is empty before the first case, and the first case's message is sent before
        // the second.
        Ok({QStringLiteral("queue"), QStringLiteral("clear")});
        Queue(QStringLiteral("Poczta"), QStringLiteral("600100200"), QStringLiteral("mail"));
        const TCliRun run = Run({QStringLiteral("send")});
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.name << run.OutText().toStdString();
        // The refused case has no status to look for, so it checks that nothing was counted as
        // sent.
        const QString expected =
            c.status ? QString::fromUtf8(c.status) : QStringLiteral("Wysłane wiadomości: 0");
        EXPECT_TRUE(LogLines(run).contains(expected)) << c.name;
        // Both cases authenticated with AUTH LOGIN, whatever happened afterwards.
        EXPECT_TRUE(smtp.Commands().contains("AUTH LOGIN")) << c.name;
    }
}

TEST_F(CliSendTest, AccountsAreAddedListedAndChecked) {
    Ok({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Www"),
        QStringLiteral("Login=jan"), QStringLiteral("Haslo=tajne")});
    Ok({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Www"),
        QStringLiteral("Login=ola"), QStringLiteral("Haslo=x")});
    TCliRun list = Run({QStringLiteral("accounts"), QStringLiteral("list"), QStringLiteral("Www")});
    // The first account added is marked domyślne, and passwords are masked in the list.
    EXPECT_EQ(list.OutText(), QStringLiteral("jan\tdomyślne\tLogin=jan\tHaslo=[nie pokazywane]\n"
                                             "ola\t\tLogin=ola\tHaslo=[nie pokazywane]\n"));
    // The password is not kept in the clear.
    QFile config(Path(QStringLiteral("profile/Ogólny/kurinosr2.xml")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // The password text does not appear anywhere in the profile file's bytes.
    EXPECT_FALSE(config.readAll().contains("tajne"));

    // The default moves to ola before jan is deleted, so ola stays and is marked domyślne.
    Ok({QStringLiteral("accounts"), QStringLiteral("default"), QStringLiteral("Www"),
        QStringLiteral("ola")});
    Ok({QStringLiteral("accounts"), QStringLiteral("delete"), QStringLiteral("Www"),
        QStringLiteral("jan")});
    list = Run({QStringLiteral("accounts"), QStringLiteral("list"), QStringLiteral("Www")});
    EXPECT_EQ(list.OutText(), QStringLiteral("ola\tdomyślne\tLogin=ola\tHaslo=[nie pokazywane]\n"));

    struct Refused {
        QStringList args;
        int exitCode;
    };
    // Only "bez-znaku", which has no "=", is a usage error; the rest fail with kExitFailed.
    // "Nieznana" is not defined in UserGateways, and Tls declares no user fields there.
    const Refused refused[] = {
        {{QStringLiteral("Www"), QStringLiteral("Login=ola")}, kExitFailed},
        {{QStringLiteral("Www"), QStringLiteral("Haslo=x")}, kExitFailed},
        {{QStringLiteral("Www"), QStringLiteral("Kolor=x")}, kExitFailed},
        {{QStringLiteral("Www"), QStringLiteral("bez-znaku")}, kExitUsage},
        {{QStringLiteral("Nieznana"), QStringLiteral("Login=x")}, kExitFailed},
        {{QStringLiteral("Tls"), QStringLiteral("Login=x")}, kExitFailed},
    };
    for (const Refused& r : refused) {
        const TCliRun run =
            Run(QStringList{QStringLiteral("accounts"), QStringLiteral("add")} + r.args);
        EXPECT_EQ(run.ExitCode, r.exitCode) << r.args.join(u' ').toStdString();
        EXPECT_FALSE(run.ErrText().isEmpty());
    }
}

TEST_F(CliSendTest, RunSendsTimedMessagesWhenDueAndStopsOnSigterm) {
    Ok({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Www"),
        QStringLiteral("Login=jan"), QStringLiteral("Haslo=tajne")});
    // The message is due at 11:59, a minute before the --now time given to the process.
    Queue(
        QStringLiteral("Www"), QStringLiteral("600100200"), QStringLiteral("o czasie"),
        {QStringLiteral("--termin-timer"), QStringLiteral("2024-05-15"), QStringLiteral("11:59")});
    Queue(QStringLiteral("Www"), QStringLiteral("600100201"), QStringLiteral("bez terminu"));

    // The run command keeps going until it is stopped, so stdout is collected as it arrives rather
    // than at exit.
    QProcess cli;
    QByteArray out;
    QObject::connect(&cli, &QProcess::readyReadStandardOutput, &cli,
                     [&] { out += cli.readAllStandardOutput(); });
    QString error;
    // Start does not go through Run, so --now is passed here directly.
    ASSERT_TRUE(m_sandbox.Start(
        cli,
        {QStringLiteral("--now"), QStringLiteral("2024-05-15 12:00:00"), QStringLiteral("run")},
        &error))
        << error.toStdString();
    // The scheduler finds the due message at once; the serving happens in this process.
    ASSERT_TRUE(WaitUntil([&] { return out.contains("SMS #1"); }, 20000)) << out.toStdString();
    // QProcess::terminate sends SIGTERM on Unix. The process must then finish normally with the OK
    // code.
    cli.terminate();
    ASSERT_TRUE(WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), kExitOk) << cli.readAllStandardError().toStdString();
    const QString log = QString::fromUtf8(out);
    EXPECT_TRUE(log.contains(QStringLiteral("Rozpoczęcie automatycznego wysyłania..")))
        << out.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Wysłane wiadomości: 1")));
    // The message without a timer is not sent by "run", which matches the single waiting queue
    // line checked below.
    EXPECT_FALSE(log.contains(QStringLiteral("Wysyłanie wiadomości #2")));

    // Only the untimed message waits; the profile was closed and saved properly.
    const QStringList queue = QueueLines();
    ASSERT_EQ(queue.size(), 1);
    EXPECT_TRUE(queue[0].contains(QStringLiteral("bez terminu")));
}

}  // namespace
