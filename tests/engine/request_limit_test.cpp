// The sender over its real clients against loopback peers that misbehave: a gateway that
// answers two bytes a second, or not at all, ends that message as a connection failure once the
// whole-request time limit is over and the run goes on; a huge answer fills the connection log
// only up to its cap, and a full log is moved aside.

#include <memory>
#include <vector>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include "engine/support/FakeSenderProfile.h"
#include "engine/Sender.h"
#include "support/servers/HttpTestServer.h"
#include "xml/Cp1250.h"

using namespace HttpTest;

namespace {

// Accepts connections and sends each one the given bytes two a second, or nothing at all.
class TTricklingServer : public QObject {
public:
    explicit TTricklingServer(QByteArray bytes) : m_bytes(std::move(bytes)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++Connections;
                if (m_bytes.isEmpty())
                    continue;
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<qsizetype>(0);
                connect(timer, &QTimer::timeout, socket, [this, socket, sent] {
                    if (*sent < m_bytes.size())
                        socket->write(m_bytes.mid((*sent)++, 1));
                });
                timer->start(500);
            }
        });
    }
    bool Listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 Port() const { return m_server.serverPort(); }
    int Connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_bytes;
};

struct TSlowCase {
    const char* Name;
    // The slow gateway's one command; %1 is the server's port.
    const char* Command;
    // What the server trickles; empty: it never says anything.
    QByteArray Bytes;
};

class RequestLimitTest : public ::testing::TestWithParam<TSlowCase> {};

TEST_P(RequestLimitTest, StuckGatewayEndsItsMessageAndTheRunGoesOn) {
    const TSlowCase& slow = GetParam();
    TFakeSenderProfile profile({}, true);
    TTricklingServer stuck(slow.Bytes);
    ASSERT_TRUE(stuck.Listen());
    THttpTestServer quick;
    ASSERT_TRUE(quick.Listen());
    quick.On("/wyslij", Reply(200, {}, "OK"));

    profile.AddGateway(QStringLiteral("<Wolna><Opis>Wolna</Opis><Polecenia>%1</Polecenia></Wolna>")
                           .arg(QString::fromLatin1(slow.Command).arg(stuck.Port())));
    profile.AddGateway(
        QStringLiteral("<Szybka><Opis>Szybka</Opis><Polecenia>"
                       "<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"%1/wyslij\"/>"
                       "<B Akcja=\"RozpoznajRezultat\"><Rezultaty><R Co=\"OK\" "
                       "FunkcjaTak=\"Wyslano\" Wyslano=\"przyjęta\"/></Rezultaty></B>"
                       "</Polecenia></Szybka>")
            .arg(quick.Url()));
    profile.Context().Configuration().SetConfigString(QStringLiteral("LimitCzasuZapytania"),
                                                      QStringLiteral("2"));
    TxdataNode* stuckMessage = profile.AddMessage(QStringLiteral("Wolna"), QStringLiteral("raz"));
    profile.AddMessage(QStringLiteral("Szybka"), QStringLiteral("dwa"));

    profile.Sender().StartRun();
    ASSERT_TRUE(WaitUntil([&] { return !profile.Sender().IsSending(); }, 30000))
        << profile.LogTexts().join(u'\n').toStdString();

    EXPECT_EQ(stuck.Connections, 1);
    const QStringList log = profile.LogTexts();
    EXPECT_TRUE(log.contains(RequestTimeLimitText(2))) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(ConnectionFailedStatus()));
    // The next message went out and left the queue; the stuck one waits, unsent.
    EXPECT_EQ(quick.Requests().size(), 1);
    ASSERT_EQ(profile.Queue().Count(), 1);
    EXPECT_EQ(profile.Queue().Message(1), stuckMessage);
    EXPECT_EQ(stuckMessage->GetValue(QStringLiteral("Status")), ConnectionFailedStatus());
    EXPECT_NE(stuckMessage->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    EXPECT_EQ(stuckMessage->Attribute(QLatin1String(kInFlightField)), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Peers, RequestLimitTest,
    ::testing::Values(
        TSlowCase{"Http",
                  "<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://127.0.0.1:%1/wyslij\"/>"
                  "<B Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po zapytaniu\"/>",
                  "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nOK OK OK OK OK OK OK OK"},
        TSlowCase{"Https",
                  "<A Akcja=\"HTTPS\" Funkcja=\"Get\" URL=\"https://127.0.0.1:%1/wyslij\"/>"
                  "<B Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po zapytaniu\"/>",
                  {}},
        TSlowCase{"Smtp",
                  "<A Akcja=\"SMTP\" Funkcja=\"Open\" Host=\"127.0.0.1\" Port=\"%1\"/>"
                  "<B Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po zapytaniu\"/>",
                  "220 poczta.test ESMTP bardzo powolny serwer, ktory mowi po dwa znaki na "
                  "sekunde\r\n"}),
    [](const ::testing::TestParamInfo<TSlowCase>& info) { return std::string(info.param.Name); });

TEST(ConnectionLog, EachAnswerIsCappedAndAFullLogIsMovedAside) {
    TFakeSenderProfile profile({}, true);
    THttpTestServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray page(3 * 1024 * 1024, 'x');
    server.On("/strona", Reply(200, {}, page));
    profile.AddGateway(
        QStringLiteral("<Duza><Opis>Duza</Opis><Polecenia>"
                       "<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"%1/strona\"/>"
                       "<B Akcja=\"Log\" Funkcja=\"ZapiszOdbior\" Plik=\"../../duza.log\"/>"
                       "</Polecenia></Duza>")
            .arg(server.Url()));
    profile.Context().Configuration().SetConfigString(QStringLiteral("LogujPolaczenia"),
                                                      QStringLiteral("1"));
    const QString log = profile.LogDir() + QStringLiteral("duza.log");
    ASSERT_TRUE(QDir().mkpath(profile.LogDir()));
    // A log one byte short of the size where it is moved aside: the first answer still goes
    // into it, the second one finds it past that size.
    {
        QFile full(log);
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        ASSERT_TRUE(full.resize(kConnectionLogRotateSize - 1));
    }
    for (int i = 0; i < 2; ++i)
        profile.AddMessage(QStringLiteral("Duza"), QStringLiteral("raz"));

    profile.Sender().StartRun();
    ASSERT_TRUE(WaitUntil([&] { return !profile.Sender().IsSending(); }, 30000));

    // The name stays inside the log directory.
    EXPECT_FALSE(QFile::exists(profile.LogDir() + QStringLiteral("../../duza.log")));
    const QByteArray written = TFakeSenderProfile::Read(log);
    const QByteArray note = "\r\n[... pominięto " +
                            QByteArray::number(page.size() - kConnectionLogReplyCap) +
                            " bajtów odpowiedzi ...]\r\n";
    const QByteArray one =
        page.left(kConnectionLogReplyCap) + Cp1250::Encode(QString::fromUtf8(note));
    EXPECT_EQ(QFileInfo(log + QStringLiteral(".1")).size(),
              kConnectionLogRotateSize - 1 + one.size());
    EXPECT_EQ(written, one);
}

}  // namespace
