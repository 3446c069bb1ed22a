/*
 * Checks the TLS HTTP client end to end against a local HTTPS test server whose certificate comes
 * from a test PKI that is built once per suite. The fixture starts a CA-signed server for each
 * test, gives the client the CA bundle and appends every Done response to m_done. Run starts one
 * request and spins the event loop until a newer response arrives. The tests cover the exact
 * HTTP/1.0 request that goes out, cookie merging, redirects that are not followed, certificate
 * checks, time limits, abort and CONNECT proxies.
 */
#include "engine/TlsClient.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTimer>

#include "engine/HttpClient.h"
#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"
#include "support/servers/TinyproxyProcess.h"

using namespace Qt::StringLiterals;
using namespace HttpTest;

// Lets gtest print a QString in a failed comparison as quoted UTF-8 text instead of an unreadable
// object dump.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
// Does the same for QByteArray. toStdString copies by length, so bytes after an embedded NUL still
// show up, as in the body test below.
static void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

using CookieList = QList<QPair<QString, QString>>;

// Builds the expected Authorization value without using the client: the scheme word, a space and
// Base64 of user:password. A colon inside the password stays as it is, so "AC123" and "tok:en"
// encode "AC123:tok:en".
QByteArray Basic(const QByteArray& user, const QByteArray& password) {
    return "Basic " + (user + ':' + password).toBase64();
}

class TlsClientTest : public ::testing::Test {
protected:
    // Builds the PKI once for all tests in the suite. A failure can't stop the suite at this
    // point, so its text is kept and each test's SetUp fails with it.
    static void SetUpTestSuite() {
        s_pki = std::make_unique<TTestPki>();
        QString error;
        if (!s_pki->Create(&error)) {
            s_pkiError = error;
        }
    }
    // Drops the PKI after the last test of the suite.
    static void TearDownTestSuite() { s_pki.reset(); }

    // The order matters. The PKI must exist before the server can take its CA-signed certificate,
    // and the client needs the CA before any Run. The Done connection uses m_client as its
    // context, so it ends together with the client.
    void SetUp() override {
        ASSERT_TRUE(s_pkiError.isEmpty()) << s_pkiError.toStdString();
        ASSERT_TRUE(StartServer(m_server, TTestPki::Server::SignedByCa));
        QString error;
        ASSERT_TRUE(m_client.SetCaBundle(s_pki->CaFile(), &error)) << error.toStdString();
        QObject::connect(&m_client, &ITlsClient::Done, &m_client,
                         [this](const THttpResponse& response) { m_done.push_back(response); });
    }

    // Starts a server that presents the chosen certificate from the shared PKI. The trust cases
    // also use it for self-signed and wrong-name servers.
    static bool StartServer(THttpTestServer& server, TTestPki::Server which) {
        const QSslConfiguration tls = s_pki->ServerConfiguration(which);
        return server.Listen(&tls);
    }

    // Sets only the method and URL; all other fields keep their defaults, so each test adds only
    // what it checks.
    THttpRequest Get(const QString& url) const {
        THttpRequest request;
        request.Method = "GET";
        request.Url = url;
        return request;
    }

    // Counts the responses before starting, so an answer left over from an earlier run can't end
    // the wait. On timeout the expectation records a failure and an empty THttpResponse is
    // returned, so the test never reads back() of an empty vector.
    THttpResponse Run(const THttpRequest& request) {
        const size_t before = m_done.size();
        m_client.Start(request);
        EXPECT_TRUE(WaitUntil([&] { return m_done.size() > before; })) << "no answer in time";
        return m_done.size() > before ? m_done.back() : THttpResponse();
    }

    // Shared by all tests of the suite; it stays null until SetUpTestSuite runs.
    static inline std::unique_ptr<TTestPki> s_pki;
    // Stays empty unless PKI creation failed; SetUp asserts on it.
    static inline QString s_pkiError;
    THttpTestServer m_server;
    TTlsClient m_client;
    // Holds every Done response in arrival order. Run reads the newest one, and some tests check
    // the count.
    std::vector<THttpResponse> m_done;
};

// Set-Cookie answers exercise removal by empty value, dropped attributes, a name that differs only
// in case, and a header with no "=".
TEST_F(TlsClientTest, GetSendsItsHeadersAndCookiesAndKeepsTheBodyAsItCame) {
    // The explicit length keeps the bytes after the embedded NUL, which the plain char pointer
    // constructor would cut off. The body check therefore proves nothing stops at a zero byte and
    // no line end is rewritten.
    const QByteArray page("one\ntwo\r\nthree\rfour\0tail", 25);
    m_server.On("/page", Reply(200,
                               {{"Set-Cookie", "b=; path=/"},
                                {"Set-Cookie", "C=3; path=/; secure"},
                                {"Set-Cookie", "A=9"},
                                {"Set-Cookie", "flag"}},
                               page));
    m_server.On("/again", Reply(200, {}, "again"));
    // The empty-valued "gone" is left out of the Cookie header checked below, which expects only
    // "a=1; b=2". It is also missing from the cookie list afterwards.
    m_client.SetCookies({{u"a"_s, u"1"_s}, {u"gone"_s, {}}, {u"b"_s, u"2"_s}});

    int sent = 0;
    int sentWhenReceived = -1;
    // The server's slot takes a snapshot of the client's count at the moment the request arrives;
    // the later check uses that snapshot to know which came first.
    QObject::connect(&m_client, &ITlsClient::RequestSent, &m_client, [&] { ++sent; });
    QObject::connect(&m_server, &THttpTestServer::RequestReceived, &m_server,
                     [&] { sentWhenReceived = sent; });

    THttpRequest request = Get(m_server.Url(u"/page?x=1"_s));
    // Referer is the only optional header set here, so it is the one extra name the header set
    // below allows.
    request.Referer = u"https://example.invalid/form"_s;
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Error, TTransportError::None) << response.ErrorText.toStdString();
    // Told once, before the server could read it.
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(sentWhenReceived, 1);
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, page);
    EXPECT_EQ(response.FinalUrl, request.Url);

    ASSERT_EQ(m_server.Requests().size(), 1);
    const TRecordedRequest& got = m_server.Requests().first();
    // The client speaks HTTP/1.0 and sends the path with its query string unchanged.
    EXPECT_EQ(got.method + ' ' + got.target + ' ' + got.version, "GET /page?x=1 HTTP/1.0");
    // Names are lowercased into a set, so the check compares only which headers appear, not their
    // case or order. Any extra header, such as Accept or Connection, fails it.
    std::set<QByteArray> names;
    for (const auto& header : got.headers) {
        names.insert(header.first.toLower());
    }
    EXPECT_EQ(names, (std::set<QByteArray>{"host", "user-agent", "referer", "cookie"}))
        << got.head.toStdString();
    // Host carries the explicit port as well as the address.
    EXPECT_EQ(got.Header("Host"), "127.0.0.1:" + QByteArray::number(m_server.Port()));
    EXPECT_EQ(got.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0)");
    EXPECT_EQ(got.Header("Referer"), "https://example.invalid/form");
    EXPECT_EQ(got.Header("Cookie"), "a=1; b=2");

    // "A" replaces "a" in place, "b" is removed, "C" is added; a header without "=" is no cookie.
    EXPECT_EQ(m_client.Cookies(), (CookieList{{u"A"_s, u"9"_s}, {u"C"_s, u"3"_s}}));
    // The second request carries the merged list in its stored order. The replaced cookie keeps
    // first place and the new one follows it.
    Run(Get(m_server.Url(u"/again"_s)));
    ASSERT_EQ(m_server.Requests().size(), 2);
    EXPECT_EQ(m_server.Requests()[1].Header("Cookie"), "A=9; C=3");
}

// Content-Length is the byte count of the body, 18 for "login=ja&haslo=a+b". The body goes out as
// given, with "+" not re-encoded. No cookies are set, so no Cookie header is sent at all.
TEST_F(TlsClientTest, PostSendsBodyAndContentType) {
    m_server.On("/form", Reply(200, {}, "line\nline"));
    THttpRequest request = Get(m_server.Url(u"/form"_s));
    request.Method = "POST";
    request.Body = "login=ja&haslo=a+b";
    request.ContentType = u"application/x-www-form-urlencoded"_s;
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Error, TTransportError::None);
    EXPECT_EQ(response.Body, "line\nline");
    ASSERT_EQ(m_server.Requests().size(), 1);
    const TRecordedRequest& got = m_server.Requests().first();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.version, "HTTP/1.0");
    EXPECT_EQ(got.body, "login=ja&haslo=a+b");
    EXPECT_EQ(got.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got.Header("Content-Length"), "18");
    EXPECT_FALSE(got.HasHeader("Cookie"));
    EXPECT_FALSE(got.HasHeader("Accept"));
}

// The first request carries credentials and the second, on the same client, has none. The check on
// the second request shows that credentials belong to a single request and are not kept.
TEST_F(TlsClientTest, BasicAuthorisationOnlyWhenAUserIsGiven) {
    m_server.On("/api", Reply(200, {}, "ok"));
    THttpRequest request = Get(m_server.Url(u"/api"_s));
    request.User = u"AC123"_s;
    request.Password = u"tok:en"_s;
    EXPECT_EQ(Run(request).Error, TTransportError::None);
    EXPECT_EQ(Run(Get(m_server.Url(u"/api"_s))).Error, TTransportError::None);
    ASSERT_EQ(m_server.Requests().size(), 2);
    EXPECT_EQ(m_server.Requests()[0].Header("Authorization"), Basic("AC123", "tok:en"));
    EXPECT_FALSE(m_server.Requests()[1].HasHeader("Authorization"));
}

// The 302 comes back as the response itself: one server request, FinalUrl still the old URL, and
// the Location header left for the caller. The cookie set by the redirect is still stored.
TEST_F(TlsClientTest, RedirectsAreNotFollowed) {
    m_server.On("/old", Redirect(302, "/new", {{"Set-Cookie", "s=1"}}));
    const THttpResponse response = Run(Get(m_server.Url(u"/old"_s)));
    EXPECT_EQ(response.Error, TTransportError::None);
    EXPECT_EQ(response.Status, 302);
    EXPECT_TRUE(response.Headers.contains(qMakePair(QByteArray("Location"), QByteArray("/new"))));
    EXPECT_EQ(response.FinalUrl, m_server.Url(u"/old"_s));
    EXPECT_EQ(m_server.Requests().size(), 1);
    EXPECT_EQ(m_client.Cookies(), (CookieList{{u"s"_s, u"1"_s}}));
}

// The answer is delayed by 300 ms while a 10 ms timer ticks. A ticksWhenDone above zero means
// timer events were handled before Done, so the wait doesn't block the thread's event loop.
TEST_F(TlsClientTest, EventLoopKeepsRunningWhileWaiting) {
    Answer slow = Reply(200, {}, "late");
    slow.delayMs = 300;
    m_server.On("/slow", slow);
    int ticks = 0;
    int ticksWhenDone = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    QObject::connect(&m_client, &ITlsClient::Done, &m_client,
                     [&ticks, &ticksWhenDone] { ticksWhenDone = ticks; });
    ticker.start(10);
    const THttpResponse response = Run(Get(m_server.Url(u"/slow"_s)));
    EXPECT_EQ(response.Body, "late");
    EXPECT_GT(ticksWhenDone, 0);
}

// ---- trust ----

struct TrustCase {
    // The test name, also used by PrintTo and as the instance name.
    const char* name;
    // Which certificate the server presents.
    TTestPki::Server server;
    // Whether SetCaBundle is called with the test CA.
    bool addCa;
    // The host put in the URL, so the certificate is checked both by address and by name.
    QString host;
    // The error that Done must report.
    TTransportError expected;
};
void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

// Reuses the fixture, so SetUp still starts m_server and configures m_client, even though the test
// builds its own server and client.
class TlsTrust : public TlsClientTest, public ::testing::WithParamInterface<TrustCase> {};

// A fresh client is used instead of the fixture's, so CaNotAdded really starts without the test
// CA. When verification fails, the server must have recorded no request, which shows nothing was
// written before the certificate check.
TEST_P(TlsTrust, CertificateIsAlwaysVerified) {
    const TrustCase& c = GetParam();
    THttpTestServer server;
    ASSERT_TRUE(StartServer(server, c.server));
    server.On("/", Reply(200, {}, "trusted"));
    TTlsClient client;
    if (c.addCa) {
        ASSERT_TRUE(client.SetCaBundle(s_pki->CaFile()));
    }
    std::vector<THttpResponse> done;
    QObject::connect(&client, &ITlsClient::Done, &client,
                     [&done](const THttpResponse& response) { done.push_back(response); });
    client.Start(Get(u"https://%1:%2/"_s.arg(c.host).arg(server.Port())));
    ASSERT_TRUE(WaitUntil([&done] { return !done.empty(); }));
    EXPECT_EQ(done.front().Error, c.expected) << done.front().ErrorText.toStdString();
    if (c.expected == TTransportError::None) {
        EXPECT_EQ(done.front().Body, "trusted");
    } else {
        EXPECT_TRUE(server.Requests().isEmpty());
    }
}

// Both the address and "localhost" pass with the CA, so the CA-signed certificate covers both. A
// missing CA, a self-signed certificate and a certificate for another name each end in TlsFailed.
// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsTrust,
    ::testing::Values(TrustCase{"AddedCa", TTestPki::Server::SignedByCa, true, u"127.0.0.1"_s,
                                TTransportError::None},
                      TrustCase{"AddedCaByName", TTestPki::Server::SignedByCa, true, u"localhost"_s,
                                TTransportError::None},
                      TrustCase{"CaNotAdded", TTestPki::Server::SignedByCa, false, u"127.0.0.1"_s,
                                TTransportError::TlsFailed},
                      TrustCase{"SelfSigned", TTestPki::Server::SelfSigned, true, u"127.0.0.1"_s,
                                TTransportError::TlsFailed},
                      TrustCase{"WrongName", TTestPki::Server::OtherName, true, u"127.0.0.1"_s,
                                TTransportError::TlsFailed}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

// A path that can't be read returns false with an error text and leaves the CA from SetUp in
// force. An empty path is accepted and removes the test CA, after which the same server fails with
// TlsFailed.
TEST_F(TlsClientTest, UnusableCaBundleIsRefusedAndTrustStays) {
    QString error;
    EXPECT_FALSE(m_client.SetCaBundle(u"/nonexistent/ca.pem"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    m_server.On("/", Reply(200, {}, "still trusted"));
    EXPECT_EQ(Run(Get(m_server.Url(u"/"_s))).Body, "still trusted");

    EXPECT_TRUE(m_client.SetCaBundle({}));
    EXPECT_EQ(Run(Get(m_server.Url(u"/"_s))).Error, TTransportError::TlsFailed);
}

// THttpClient also honours a CA bundle given to it and reaches the CA-signed HTTPS server with it.
TEST_F(TlsClientTest, PlainClientTrustsAnAddedCaToo) {
    m_server.On("/", Reply(200, {}, "plain over tls"));
    THttpClient plain;
    ASSERT_TRUE(plain.SetCaBundle(s_pki->CaFile()));
    std::vector<THttpResponse> done;
    QObject::connect(&plain, &IHttpClient::Done, &plain,
                     [&done](const THttpResponse& response) { done.push_back(response); });
    plain.Start(Get(m_server.Url(u"/"_s)));
    ASSERT_TRUE(WaitUntil([&done] { return !done.empty(); }));
    EXPECT_EQ(done.front().Body, "plain over tls");
}

// ---- time limits and failures ----

TEST_F(TlsClientTest, SilentPeerTimesOutInTheHandshake) {
    THttpTestServer silent;  // plain TCP: waits for a request that never comes as text
    // Listens without a TLS configuration. With Hold the server neither answers nor closes, so the
    // client's TLS handshake stalls until the 1 s operation limit reports Timeout.
    ASSERT_TRUE(silent.Listen());
    Answer hold;
    hold.end = Answer::End::Hold;
    silent.SetFallback(hold);
    m_client.SetOperationTimeout(std::chrono::seconds(1));
    const THttpResponse response = Run(Get(u"https://127.0.0.1:%1/"_s.arg(silent.Port())));
    EXPECT_EQ(response.Error, TTransportError::Timeout) << response.ErrorText.toStdString();
}

TEST_F(TlsClientTest, StalledAnswerTimesOut) {
    Answer stall;
    // The headers promise 100 bytes, but only 4 follow and the connection is held open. The client
    // must time out rather than return a short body.
    stall.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nsome";
    stall.end = Answer::End::Hold;
    m_server.On("/stall", stall);
    m_client.SetOperationTimeout(std::chrono::seconds(1));
    const THttpResponse response = Run(Get(m_server.Url(u"/stall"_s)));
    EXPECT_EQ(response.Error, TTransportError::Timeout) << response.ErrorText.toStdString();
}

TEST_F(TlsClientTest, RefusedConnection) {
    // Nothing listens on that port, so the TCP connect itself fails.
    const THttpResponse response = Run(Get(u"https://127.0.0.1:%1/"_s.arg(UnusedPort())));
    EXPECT_EQ(response.Error, TTransportError::ConnectFailed);
}

// Done fires inside Abort itself: right after the call, with no waiting, m_done holds one Aborted
// response. The test then waits for the server to see the connection closed and runs one more
// request. Exactly two responses in total show the aborted request reported nothing late.
TEST_F(TlsClientTest, AbortReportsOnceAndNothingAfterwards) {
    Answer hold;
    hold.end = Answer::End::Hold;
    m_server.On("/slow", hold);
    m_client.Start(Get(m_server.Url(u"/slow"_s)));
    // The client counts as in flight as soon as Start returns.
    EXPECT_TRUE(m_client.InFlight());
    ASSERT_TRUE(WaitUntil([this] { return m_server.Requests().size() == 1; }));
    m_client.Abort();
    ASSERT_EQ(m_done.size(), 1u);
    EXPECT_EQ(m_done[0].Error, TTransportError::Aborted);
    EXPECT_FALSE(m_client.InFlight());
    ASSERT_TRUE(WaitUntil([this] { return m_server.ClosedConnections() == 1; }));
    m_server.On("/fast", Reply(200, {}, "fast"));
    EXPECT_EQ(Run(Get(m_server.Url(u"/fast"_s))).Body, "fast");
    EXPECT_EQ(m_done.size(), 2u);
}

// ---- proxies ----

TEST_F(TlsClientTest, TunnelRequestCarriesProxyCredentials) {
    // A plain test server plays the proxy and refuses every request with 403, which the client
    // reports as ConnectFailed. The recorded CONNECT shows the target host and port passed to the
    // proxy by name, with the proxy credentials as Basic.
    THttpTestServer proxy;
    ASSERT_TRUE(proxy.Listen());
    proxy.SetFallback(Reply(403, {}, "no tunnels here"));
    // The proxy fields are host, port as text, user and password.
    m_client.SetProxy({u"127.0.0.1"_s, QString::number(proxy.Port()), u"pu"_s, u"pp"_s});
    const THttpResponse response = Run(Get(u"https://kurinos-target.invalid:8443/x"_s));
    EXPECT_EQ(response.Error, TTransportError::ConnectFailed) << response.ErrorText.toStdString();
    ASSERT_EQ(proxy.Requests().size(), 1);
    const TRecordedRequest& got = proxy.Requests().first();
    EXPECT_EQ(got.method, "CONNECT");
    EXPECT_EQ(got.target, "kurinos-target.invalid:8443");
    EXPECT_EQ(got.Header("Proxy-Authorization"), Basic("pu", "pp"));
}

// Runs only where tinyproxy is installed; the real proxy requires the given user and password.
TEST_F(TlsClientTest, ThroughTinyproxy) {
    if (!TTinyproxyProcess::Available()) {
        GTEST_SKIP() << "tinyproxy is not installed";
    }
    TTinyproxyProcess proxy;
    QString error;
    ASSERT_TRUE(proxy.Start("proxyuser", "proxypass", &error)) << error.toStdString();
    m_server.On("/secure", Reply(200, {{"Set-Cookie", "t=1"}}, "tunnelled"));

    m_client.SetProxy({u"127.0.0.1"_s, proxy.PortText(), u"proxyuser"_s, u"proxypass"_s});
    // Through the tunnel the client still checks the server against the test CA and collects
    // cookies just as on a direct connection.
    const THttpResponse response = Run(Get(m_server.Url(u"/secure"_s)));
    EXPECT_EQ(response.Error, TTransportError::None) << response.ErrorText.toStdString();
    EXPECT_EQ(response.Body, "tunnelled");
    EXPECT_EQ(m_client.Cookies(), (CookieList{{u"t"_s, u"1"_s}}));
    ASSERT_EQ(m_server.Requests().size(), 1);
    // Inside the tunnel the request is ours alone: the proxy cannot add anything.
    EXPECT_FALSE(m_server.Requests().first().HasHeader("Via"));
    EXPECT_FALSE(m_server.Requests().first().HasHeader("Proxy-Authorization"));

    // A wrong proxy password makes the CONNECT fail. The target's request count stays at one, so
    // nothing reached it.
    m_client.SetProxy({u"127.0.0.1"_s, proxy.PortText(), u"proxyuser"_s, u"wrong"_s});
    const THttpResponse refused = Run(Get(m_server.Url(u"/secure"_s)));
    EXPECT_EQ(refused.Error, TTransportError::ConnectFailed) << refused.ErrorText.toStdString();
    EXPECT_EQ(m_server.Requests().size(), 1);
}

}  // namespace
