// The shipped Kannel gateway, sent through by the real kurinos-cli to Debian's Kannel
// (bearerbox, smsbox and the fake SMSC of kannel-extras) on loopback.
#include <gtest/gtest.h>

#include <memory>

#include "interop/support/KannelProcess.h"
#include "support/cli/CliSandbox.h"
#include "support/servers/HttpTestServer.h"

namespace {

// Every successful case in this file must end with exactly this status, both in the send log and
// in the archive record.
const QString kGateway = QStringLiteral("Kannel");
const QString kSent = QStringLiteral("Wiadomość została wysłana - przyjęta przez Kannel");

// Prefixes the 48 country code, so "601000001" gives "48601000001". That is the form Kannel
// receives and the queue is searched by.
QString Full(const char* number) {
    return QStringLiteral("48") + QLatin1String(number);
}

// A text of exactly `length` characters made by repeating `piece`.
QString Repeated(const QString& piece, int length) {
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

class KannelGateway : public ::testing::Test {
protected:
    // One Kannel instance serves the whole suite. It is left null when prerequisites are missing
    // or Start fails, and the start error is kept so that every test's SetUp can report it.
    static void SetUpTestSuite() {
        if (!TKannelProcess::Missing().isEmpty())
            return;
        s_kannel = std::make_unique<TKannelProcess>();
        if (!s_kannel->Start(&s_startError))
            s_kannel.reset();
    }
    static void TearDownTestSuite() { s_kannel.reset(); }

    // The order matters: a missing peer skips the test before the null s_kannel would be treated
    // as a failure.
    void SetUp() override {
        KURINOS_REQUIRE_PEER(TKannelProcess::Missing().isEmpty(), TKannelProcess::Missing());
        ASSERT_TRUE(s_kannel) << qPrintable(s_startError);
        QString error;
        ASSERT_TRUE(cli.Ready(&error)) << qPrintable(error);
    }

    // An account of the Kannel gateway; the first one added is the default.
    void AddAccount(const QString& user, const QString& password, const QString& server) {
        QString error;
        QString key;
        EXPECT_TRUE(
            cli.AddAccount(kGateway,
                           {QStringLiteral("Serwer=") + server, QStringLiteral("Login=") + user,
                            QStringLiteral("Haslo=") + password},
                           &error, &key))
            << qPrintable(error);
        EXPECT_EQ(key, user);
    }

    static std::unique_ptr<TKannelProcess> s_kannel;
    static QString s_startError;
    TCliSandbox cli;
};

std::unique_ptr<TKannelProcess> KannelGateway::s_kannel;
QString KannelGateway::s_startError;

// One message and what the SMSC must see. The parts field counts the concatenated SMS segments
// Kannel delivered.
struct Delivery {
    const char* what;
    const char* number;
    // As stored and as it must arrive (typed with a plain line feed).
    QString text;
    QStringList options;
    // What the SMSC gets.
    QString from;
    int coding;  // 0: 7-bit text, 2: UCS-2
    int mclass;  // -1: none, 0: flash
    int parts;
};

TEST_F(KannelGateway, MessagesArriveAtTheSmscWithNumberSenderAndText) {
    // Added first, so this is the default account for every case without --uzytkownik.
    AddAccount(QString::fromLatin1(TKannelProcess::kUser),
               QString::fromLatin1(TKannelProcess::kPassword), s_kannel->ServerUrl());
    // The server written with a final slash, and a password with a space in it.
    AddAccount(QString::fromLatin1(TKannelProcess::kSecondUser),
               QString::fromLatin1(TKannelProcess::kSecondPassword), s_kannel->ServerUrl() + u'/');

    const QString polish = QStringLiteral("Zażółć gęślą jaźń. ZAŻÓŁĆ GĘŚLĄ JAŹŃ. ");
    const QString kurinos = QStringLiteral("Kurinos");
    // All cases carry these options, and the Archived lookups below depend on --archiwizuj.
    const QStringList plain{QStringLiteral("--no-numeruj"), QStringLiteral("--no-uzupelniaj"),
                            QStringLiteral("--archiwizuj")};
    // The fake SMSC reads its connection line by line, so line breaks can only travel in the
    // URL-encoded forms: Unicode and concatenated parts.
    const Delivery cases[] = {
        {"characters that mean something in a URL, from the sender field", "601000001",
         QStringLiteral("Spotkanie o 15:00 & 2+2=4? 100% tak/nie #1"),
         plain + QStringList{QStringLiteral("--nadawca"), kurinos}, kurinos, 0, -1, 1},
        {"Polish letters and a line break as Unicode", "601000002",
         QStringLiteral("Zażółć gęślą jaźń.\r\nZAŻÓŁĆ GĘŚLĄ JAŹŃ!"),
         plain + QStringList{QStringLiteral("--unicode"), QStringLiteral("--nadawca"), kurinos},
         kurinos, 2, -1, 1},
        {"flash", "601000003", QStringLiteral("Pilne: oddzwon"),
         plain + QStringList{QStringLiteral("--flash"), QStringLiteral("--nadawca"), kurinos},
         kurinos, 0, 0, 1},
        {"the longest text in six parts", "601000004",
         Repeated(QStringLiteral("Ala ma kota, a kot ma Ale. 0123456789\r\n"), 918),
         plain + QStringList{QStringLiteral("--nadawca"), kurinos}, kurinos, 0, -1, 6},
        {"the longest Unicode text in six parts", "601000005", Repeated(polish, 402),
         plain + QStringList{QStringLiteral("--unicode"), QStringLiteral("--nadawca"), kurinos},
         kurinos, 2, -1, 6},
        {"the second account", "601000006", QStringLiteral("Z drugiego konta"),
         plain + QStringList{QStringLiteral("--uzytkownik"),
                             QString::fromLatin1(TKannelProcess::kSecondUser),
                             QStringLiteral("--nadawca"), QStringLiteral("Drugi")},
         QStringLiteral("Drugi"), 0, -1, 1},
    };
    QList<int> positions;
    for (const Delivery& c : cases) {
        // Messages are typed with a plain line feed, yet the stored record and the delivered text
        // must both carry CRLF, so the conversion is done by the CLI.
        QString typed = c.text;
        typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString error;
        positions << cli.QueueAdd(kGateway,
                                  QStringList{QStringLiteral("--numer"), QLatin1String(c.number)} +
                                      c.options + QStringList{QStringLiteral("--tresc"), typed},
                                  &error);
        EXPECT_NE(positions.last(), 0) << qPrintable(error);
    }

    const TCliResult run = cli.Run({QStringLiteral("send")});
    // Exit code 0 is expected because every case here is meant to be accepted.
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    const QMap<int, QStringList> log = TCliSandbox::SendLog(run.Out);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Delivery& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(log.value(positions[qsizetype(i)]).contains(kSent)) << run.Describe();
        const QMap<QString, QString> record = cli.Archived(QLatin1String(c.number));
        EXPECT_EQ(record.value(QStringLiteral("Status")), kSent);
        EXPECT_EQ(record.value(QStringLiteral("Wyslany")), QStringLiteral("1"));
        EXPECT_EQ(record.value(QStringLiteral("Tresc")), c.text);

        // Waits for the fake SMSC to report delivery to the full number. Exactly one delivery per
        // number is required.
        const QList<TKannelProcess::Delivered> delivered =
            s_kannel->WaitForDelivery(Full(c.number));
        ASSERT_EQ(delivered.size(), 1) << qPrintable(s_kannel->Logs());
        EXPECT_EQ(delivered[0].from, c.from);
        EXPECT_EQ(delivered[0].parts, c.parts);
        // UCS-2 payloads are decoded as big-endian UTF-16 and everything else as UTF-8, and both
        // must equal the stored text.
        const QString text =
            c.coding == 2 ? FromUtf16Be(delivered[0].data) : FromUtf8(delivered[0].data);
        EXPECT_EQ(text, c.text);

        // Checks the coding and message class Kannel accepted, which is separate from what the
        // SMSC received.
        const QList<TKannelProcess::Accepted> accepted = s_kannel->AcceptedFor(Full(c.number));
        ASSERT_EQ(accepted.size(), 1);
        EXPECT_EQ(accepted[0].coding, c.coding);
        EXPECT_EQ(accepted[0].mclass, c.mclass);
    }
}

TEST_F(KannelGateway, RefusalsAndFailuresLeaveTheMessageUnsentWithTheReason) {
    // The default account has the right user but a wrong password, so the first case fails on
    // authorisation.
    AddAccount(QString::fromLatin1(TKannelProcess::kUser), QStringLiteral("złe hasło"),
               s_kannel->ServerUrl());
    // The second account is valid, but the message sent through it has no --nadawca, so Kannel has
    // no sender for it.
    AddAccount(QString::fromLatin1(TKannelProcess::kSecondUser),
               QString::fromLatin1(TKannelProcess::kSecondPassword), s_kannel->ServerUrl());
    // The third account's server is a loopback port where nothing listens.
    const HttpTest::ClosedPort closed;
    AddAccount(QStringLiteral("trzeci"), QStringLiteral("x"),
               QStringLiteral("http://127.0.0.1:%1").arg(closed.Port()));

    struct Refusal {
        const char* what;
        const char* number;
        const char* account;
        QStringList options;
        QString status;
    };
    const Refusal cases[] = {
        {"wrong password",
         "602000001",
         TKannelProcess::kUser,
         {QStringLiteral("--nadawca"), QStringLiteral("Kurinos")},
         QStringLiteral("Wiadomość NIE została wysłana - Kannel nie przyjął użytkownika lub hasła "
                        "albo adresu tego komputera (Kannel: Authorization failed for sendsms)")},
        {"no sender and no global sender in Kannel",
         "602000002",
         TKannelProcess::kSecondUser,
         {},
         QStringLiteral("Wiadomość NIE została wysłana - brak nadawcy, a Kannel nie ma ustawionego "
                        "global-sender (Kannel: Sender missing and no global set, rejected)")},
        {"nothing listens at the server address",
         "602000003",
         "trzeci",
         {QStringLiteral("--nadawca"), QStringLiteral("Kurinos")},
         QStringLiteral("Nie można nawiązać połączenia!")},
    };
    QList<int> positions;
    for (const Refusal& c : cases) {
        QString error;
        positions << cli.QueueAdd(
            kGateway,
            QStringList{QStringLiteral("--numer"), QLatin1String(c.number)} + c.options +
                QStringList{QStringLiteral("--uzytkownik"), QLatin1String(c.account),
                            QStringLiteral("--tresc"), QStringLiteral("Nie dotrze")},
            &error);
        EXPECT_NE(positions.last(), 0) << qPrintable(error);
    }

    const TCliResult run = cli.Run({QStringLiteral("send")});
    // Every case fails, so the send run as a whole must end with exit code 1.
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    const QMap<int, QStringList> log = TCliSandbox::SendLog(run.Out);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Refusal& c = cases[i];
        SCOPED_TRACE(c.what);
        // Refused messages stay queued under the 48-prefixed number, marked as not sent, with the
        // reason as their status.
        const QMap<QString, QString> record = cli.Queued(Full(c.number));
        EXPECT_EQ(record.value(QStringLiteral("Status")), c.status);
        EXPECT_EQ(record.value(QStringLiteral("Wyslany")), QStringLiteral("0"));
        EXPECT_TRUE(log.value(positions[qsizetype(i)]).contains(c.status)) << run.Describe();
        // smsbox refuses before anything reaches bearerbox.
        EXPECT_TRUE(s_kannel->AcceptedFor(Full(c.number)).isEmpty());
    }
}

}  // namespace
