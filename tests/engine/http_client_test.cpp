/*
 * Tests THttpClient against an in-process THttpTestServer that shares the test's event loop. Each
 * test registers canned answers on paths, starts a request, and waits through Recorder for the
 * Done signal. It then checks both the returned THttpResponse and the requests the server
 * recorded. HttpClientTest builds a fresh server, client and recorder for every test, and Run ties
 * them together by counting Done reports before and after Start. Parameterized suites cover the
 * exact bytes on the wire, status handling, redirect rules and transport failures; plain tests
 * cover cookies, RequestSent, abort, re-entrancy from signal handlers and proxies.
 */
#include "engine/HttpClient.h"

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "support/servers/HttpTestServer.h"
#include "support/servers/TinyproxyProcess.h"
#include "xml/Cp1250.h"

using namespace Qt::StringLiterals;
using namespace HttpTest;

// gtest finds these overloads by name when it prints a failed value, so QString and QByteArray
// show up as quoted text instead of raw object bytes.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

// Every request must carry this Accept value verbatim; the wire cases compare it byte for byte.
const QByteArray kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
const QByteArray kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0)";

// Builds the expected Authorization value: user and password are joined by one colon, encoded to
// Cp1250, then Base64. A password that itself contains a colon, such as "hasło:1", is joined the
// same way, with nothing escaped.
QByteArray Basic(const QString& user, const QString& password) {
    return "Basic " + Cp1250::Encode(user + u':' + password).toBase64();
}

// Names are lower-cased so the comparison ignores case. Because this is a set, a name sent twice
// counts once.
std::set<QByteArray> HeaderNames(const TRecordedRequest& request) {
    std::set<QByteArray> names;
    for (const auto& header : request.headers) {
        names.insert(header.first.toLower());
    }
    return names;
}

// Everything the client reports, in order.
struct Recorder {
    // Every Done report in arrival order; Run returns the last one, and the tests index into it to
    // count reports.
    std::vector<THttpResponse> done;
    // Set-Cookie values exactly as CookieReceived reported them, attributes such as path or
    // expires included.
    QStringList cookies;

    // The client is the context object of both connections, so they are dropped when the client is
    // destroyed.
    explicit Recorder(THttpClient& client) {
        QObject::connect(&client, &IHttpClient::Done, &client,
                         [this](const THttpResponse& response) { done.push_back(response); });
        QObject::connect(&client, &IHttpClient::CookieReceived, &client,
                         [this](const QString& cookie) { cookies.append(cookie); });
    }
    // count is a total, not an increment: a caller that has already seen two reports passes 3 to
    // wait for the next one. A false result means the condition never became true within
    // WaitUntil's wait.
    bool WaitDone(size_t count = 1) {
        return WaitUntil([this, count] { return done.size() >= count; });
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    // The server must be listening before Url or Port is used. The recorder is attached right
    // after the client is created, so it sees every signal the client emits.
    void SetUp() override {
        ASSERT_TRUE(m_server.Listen());
        m_client = std::make_unique<THttpClient>();
        m_recorder = std::make_unique<Recorder>(*m_client);
    }

    // Only Method and Url are set; every other request field keeps its default.
    THttpRequest Get(const QString& path) const {
        THttpRequest request;
        request.Method = "GET";
        request.Url = m_server.Url(path);
        return request;
    }

    // Runs one request to its end and returns what Done reported.
    THttpResponse Run(const THttpRequest& request) {
        // Snapshotting the count lets Run be called repeatedly on one client; it waits for exactly
        // one more report than existed before Start.
        const size_t before = m_recorder->done.size();
        m_client->Start(request);
        EXPECT_TRUE(m_recorder->WaitDone(before + 1)) << "no answer in time";
        // If nothing was ever reported, a default response is returned so the caller's checks fail
        // instead of reading an empty vector.
        return m_recorder->done.empty() ? THttpResponse() : m_recorder->done.back();
    }

    // Members are destroyed in reverse order: recorder first, then client, then server, so the
    // client never outlives the server it talks to.
    THttpTestServer m_server;
    std::unique_ptr<THttpClient> m_client;
    std::unique_ptr<Recorder> m_recorder;
};

// ---- what goes on the wire ----

struct WireCase {
    // Used both as the generated test name and as the trace label, so it must be unique and a
    // valid identifier.
    const char* name = "";
    QByteArray method;
    QString path;
    // The empty defaults let a case name only the fields it sets; an empty cookieHeader also
    // clears the header left by the previous case.
    QString referer = {};
    QString cookieHeader = {};
    QString rangeFrom = {};
    QString rangeTo = {};
    QString user = {};
    QString password = {};
    QByteArray body = {};
    QString contentType = {};
    // Every header expected besides Host, with its exact value.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};
// Prints only the name, so a failure shows which case failed instead of a dump of every field.
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts the request the case describes and checks what reached the server, exactly.
class HttpClientWire : public HttpClientTest, public ::testing::WithParamInterface<WireCase> {
public:
    // Built once as a static; the parameterized instantiation and the in-a-row test share the same
    // list.
    static const std::vector<WireCase>& Cases();

protected:
    // Copies every case field onto a fresh request, so a field a case leaves empty is sent empty
    // rather than inherited.
    void RunAndCheck(const WireCase& c) {
        m_server.On("/page", Reply(200, {}, "ok"));
        THttpRequest request = Get(c.path);
        request.Method = c.method;
        request.Referer = c.referer;
        request.RangeFrom = c.rangeFrom;
        request.RangeTo = c.rangeTo;
        request.User = c.user;
        request.Password = c.password;
        request.Body = c.body;
        request.ContentType = c.contentType;
        // The cookie header is client state, not a request field, and it persists across requests.
        // Setting it for every case, even to empty, keeps one case's cookies out of the next.
        m_client->SetCookieHeader(c.cookieHeader);

        // Counting before the run lets this check be repeated inside one test, where the server
        // already holds earlier requests.
        const qsizetype before = m_server.Requests().size();
        const THttpResponse response = Run(request);
        EXPECT_EQ(response.Error, TTransportError::None) << response.ErrorText.toStdString();
        ASSERT_EQ(m_server.Requests().size(), before + 1);
        const TRecordedRequest& got = m_server.Requests().last();
        // The request line must be the method, the path encoded to Cp1250 and HTTP/1.0. For
        // PlainGet the already percent-encoded query passes through unchanged.
        EXPECT_EQ(got.method + ' ' + got.target + ' ' + got.version,
                  c.method + ' ' + Cp1250::Encode(c.path) + " HTTP/1.0");
        // Host carries the numeric address and the server's port.
        EXPECT_EQ(got.Header("Host"), "127.0.0.1:" + QByteArray::number(m_server.Port()));
        // Host is checked separately and never listed in the cases, so the expected set starts
        // with it.
        std::set<QByteArray> expectedNames{"host"};
        for (const auto& [name, value] : c.headers) {
            expectedNames.insert(name.toLower());
            EXPECT_EQ(got.Header(name), value) << name.toStdString();
        }
        // This comparison is what makes the check exact: any header the case does not list fails
        // it. The raw head is printed for diagnosis.
        EXPECT_EQ(HeaderNames(got), expectedNames) << got.head.toStdString();
        // Compared for every method, so a GET or HEAD must arrive with an empty body.
        EXPECT_EQ(got.body, c.body);
    }
};

TEST_P(HttpClientWire, SendsExactlyTheseHeaders) {
    RunAndCheck(GetParam());
}

// One client serves a whole send run: whatever a request set (credentials, a body, a range, a
// referer) must not leak into the next one, and every request has a connection of its own.
TEST_F(HttpClientWire, RequestsInARowCarryOnlyTheirOwn) {
    // The cases run forward and then backward, so each case follows different predecessors. For
    // example, Post runs after GetWithEverything and then again after EmptyPost, so any leftover
    // body, range or credentials would show up.
    std::vector<WireCase> order = Cases();
    order.insert(order.end(), Cases().rbegin(), Cases().rend());
    for (const WireCase& c : order) {
        SCOPED_TRACE(c.name);
        RunAndCheck(c);
    }
    // Each request has to close its own connection. The count is waited for as a minimum and then
    // checked for equality, so a reused connection would leave it too low.
    ASSERT_TRUE(WaitUntil([&] { return m_server.ClosedConnections() >= int(order.size()); }));
    EXPECT_EQ(m_server.ClosedConnections(), int(order.size()));
}

const std::vector<WireCase>& HttpClientWire::Cases() {
    // GetWithEverything pairs a non-ASCII user with a password containing a colon.
    // RangeNeedsBothEnds shows that a lone start sends no Range at all. LineBreaksCannotAddHeaders
    // expects CR and LF removed and the rest kept, so "a=1\r\nX-Evil: 2" arrives as one Cookie
    // value, "a=1X-Evil: 2". Post carries an embedded NUL, and its Content-Length of 25 counts
    // bytes. EmptyPost still sends Content-Length 0. Head sends the same headers as a GET.
    static const std::vector<WireCase> cases = {
        WireCase{.name = "PlainGet",
                 .method = "GET",
                 .path = u"/page?x=1&y=%C5%BC"_s,
                 .headers = {{"Accept", kAccept}, {"User-Agent", kUserAgent}}},
        WireCase{.name = "GetWithEverything",
                 .method = "GET",
                 .path = u"/page"_s,
                 .referer = u"http://example.invalid/form"_s,
                 .cookieHeader = u"a=1; b=2"_s,
                 .rangeFrom = u"10"_s,
                 .rangeTo = u"20"_s,
                 .user = u"żółw"_s,
                 .password = u"hasło:1"_s,
                 .headers = {{"Accept", kAccept},
                             {"User-Agent", kUserAgent},
                             {"Referer", "http://example.invalid/form"},
                             {"Cookie", "a=1; b=2"},
                             {"Range", "bytes=10-20"},
                             {"Authorization", Basic(u"żółw"_s, u"hasło:1"_s)}}},
        WireCase{.name = "RangeNeedsBothEnds",
                 .method = "GET",
                 .path = u"/page"_s,
                 .rangeFrom = u"10"_s,
                 .headers = {{"Accept", kAccept}, {"User-Agent", kUserAgent}}},
        WireCase{.name = "LineBreaksCannotAddHeaders",
                 .method = "GET",
                 .path = u"/page"_s,
                 .referer = u"http://a.invalid/\r\nX-Evil: 1"_s,
                 .cookieHeader = u"a=1\r\nX-Evil: 2"_s,
                 .headers = {{"Accept", kAccept},
                             {"User-Agent", kUserAgent},
                             {"Referer", "http://a.invalid/X-Evil: 1"},
                             {"Cookie", "a=1X-Evil: 2"}}},
        WireCase{.name = "Post",
                 .method = "POST",
                 .path = u"/page"_s,
                 .referer = u"http://example.invalid/"_s,
                 .body = QByteArray("login=ja&text=a+b%20c\0end", 25),
                 .contentType = u"application/x-www-form-urlencoded"_s,
                 .headers = {{"Accept", kAccept},
                             {"User-Agent", kUserAgent},
                             {"Referer", "http://example.invalid/"},
                             {"Content-Type", "application/x-www-form-urlencoded"},
                             {"Content-Length", "25"}}},
        WireCase{.name = "EmptyPost",
                 .method = "POST",
                 .path = u"/page"_s,
                 .contentType = u"text/plain"_s,
                 .headers = {{"Accept", kAccept},
                             {"User-Agent", kUserAgent},
                             {"Content-Type", "text/plain"},
                             {"Content-Length", "0"}}},
        WireCase{.name = "Head",
                 .method = "HEAD",
                 .path = u"/page"_s,
                 .headers = {{"Accept", kAccept}, {"User-Agent", kUserAgent}}}};
    return cases;
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Requests, HttpClientWire, ::testing::ValuesIn(HttpClientWire::Cases()),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HttpClientTest, AddressWithSpacesAndPolishLettersIsEncoded) {
    // Both the raw and the encoded path are answered, so the test does not depend on which form
    // arrives; the check is on the recorded target.
    m_server.On("/a b", Reply(200));
    m_server.On("/a%20b", Reply(200));
    THttpRequest request = Get(u"/a b?t=ż"_s);
    // A leading space and a trailing newline surround the address; the client must trim them
    // before encoding.
    request.Url = u" "_s + request.Url + u"\n"_s;
    Run(request);
    ASSERT_EQ(m_server.Requests().size(), 1);
    // The space becomes %20, and the query letter goes out as its Cp1250 byte, percent-encoded.
    EXPECT_EQ(m_server.Requests().first().target, "/a%20b?t=%BF");
}

// ---- answers ----

struct StatusCase {
    int status;
    QByteArray body;
};

class HttpClientStatus : public HttpClientTest, public ::testing::WithParamInterface<StatusCase> {};

// An HTTP error status is not a transport error: 404 and 500 come back with Error None and their
// own body. FinalUrl equals the requested address when there was no redirect.
TEST_P(HttpClientStatus, DeliversStatusBodyAndHeadersWithoutError) {
    const StatusCase& c = GetParam();
    m_server.On("/page",
                Reply(c.status, {{"X-Test", "yes"}, {"Content-Type", "text/html"}}, c.body));
    const THttpResponse response = Run(Get(u"/page"_s));
    EXPECT_EQ(response.Error, TTransportError::None);
    EXPECT_EQ(response.Status, c.status);
    EXPECT_EQ(response.Body, c.body);
    EXPECT_TRUE(response.Headers.contains(qMakePair(QByteArray("X-Test"), QByteArray("yes"))));
    EXPECT_EQ(response.FinalUrl, m_server.Url(u"/page"_s));
}

// The binary case has an embedded NUL and a CRLF in its 9 bytes, which must pass through
// unchanged. The 204 case has an empty body.
INSTANTIATE_TEST_SUITE_P(Pages, HttpClientStatus,
                         ::testing::Values(StatusCase{200, "<html>fine</html>"},
                                           StatusCase{404, "<html>missing</html>"},
                                           StatusCase{500, "<html>broken</html>"},
                                           StatusCase{200, QByteArray("bin\0ary\r\n", 9)},
                                           StatusCase{204, {}}));

// The server sends only a head that announces Content-Length 13. For HEAD the client must not wait
// for those bytes: it reports an empty body with no error.
TEST_F(HttpClientTest, HeadDeliversHeadersOnly) {
    Answer answer;
    answer.bytes = "HTTP/1.0 200 OK\r\nX-Test: yes\r\nContent-Length: 13\r\n\r\n";
    m_server.On("/page", answer);
    THttpRequest request = Get(u"/page"_s);
    request.Method = "HEAD";
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Error, TTransportError::None) << response.ErrorText.toStdString();
    EXPECT_EQ(response.Status, 200);
    EXPECT_TRUE(response.Body.isEmpty());
    EXPECT_TRUE(response.Headers.contains(qMakePair(QByteArray("X-Test"), QByteArray("yes"))));
}

// ---- redirects and cookies ----

TEST_F(HttpClientTest, RedirectChainReportsEveryCookieAndSendsItOnward) {
    // /start redirects with a relative location, /next with an absolute one, and /last answers.
    // Each hop sets cookies, two of them on the first hop.
    m_server.On("/start",
                Redirect(302, "next", {{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "b=2"}}));
    m_server.On("/next", Redirect(303, m_server.Url(u"/last"_s).toLatin1(),
                                  {{"Set-Cookie", "c=3; expires=Thu, 01 Jan 2099 00:00:00 GMT"}}));
    m_server.On("/last", Reply(200, {{"Set-Cookie", "d=4"}, {"X-Last", "1"}}, "done"));
    // Stands in for the sender: every cookie goes into the header of the next request.
    QStringList jar;
    QObject::connect(m_client.get(), &IHttpClient::CookieReceived, m_client.get(),
                     [this, &jar](const QString& setCookie) {
                         // section keeps only the part before the first ';', so "a=1; path=/" puts
                         // "a=1" in the jar.
                         jar.append(setCookie.section(u';', 0, 0));
                         // The header is changed inside the signal, in the middle of the chain.
                         // The checks below therefore show that the client reads the cookie header
                         // anew for each hop, not once at Start.
                         m_client->SetCookieHeader(jar.join(u"; "_s));
                     });

    THttpRequest request = Get(u"/start"_s);
    request.Method = "POST";
    request.Body = "user=ja";
    request.ContentType = u"application/x-www-form-urlencoded"_s;
    const THttpResponse response = Run(request);

    EXPECT_EQ(response.Error, TTransportError::None);
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "done");
    EXPECT_EQ(response.FinalUrl, m_server.Url(u"/last"_s));
    EXPECT_TRUE(response.Headers.contains(qMakePair(QByteArray("X-Last"), QByteArray("1"))));
    // Headers come only from the final answer, so the first hop's Set-Cookie is absent even though
    // it was reported.
    EXPECT_FALSE(response.Headers.contains(qMakePair(QByteArray("Set-Cookie"), QByteArray("b=2"))));
    // Cookies are reported raw and in order, one per Set-Cookie line, including the one on the
    // final answer.
    EXPECT_EQ(m_recorder->cookies,
              QStringList({u"a=1; path=/"_s, u"b=2"_s,
                           u"c=3; expires=Thu, 01 Jan 2099 00:00:00 GMT"_s, u"d=4"_s}));

    ASSERT_EQ(m_server.Paths(), QList<QByteArray>({"/start", "/next", "/last"}));
    const auto& requests = m_server.Requests();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "user=ja");
    // The jar is still empty when the first request goes out.
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    // Following 302 and 303 turns the POST into a GET without a body or content headers.
    for (int i : {1, 2}) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].version, "HTTP/1.0");
        EXPECT_TRUE(requests[i].body.isEmpty());
        EXPECT_FALSE(requests[i].HasHeader("Content-Type"));
        EXPECT_FALSE(requests[i].HasHeader("Content-Length"));
    }
    EXPECT_EQ(requests[1].Header("Cookie"), "a=1; b=2");
    // Tracing the jar: the second request carries a=1 and b=2 from /start, and the third adds c=3
    // from /next. d=4 arrives with the final answer, so no request carries it.
    EXPECT_EQ(requests[2].Header("Cookie"), "a=1; b=2; c=3");
}

class HttpClientRedirectStatus : public HttpClientTest,
                                 public ::testing::WithParamInterface<int> {};

// Only 307 and 308 resend the method and body. 301, 302 and 303 continue as a bodiless GET.
TEST_P(HttpClientRedirectStatus, PostGoesOnAsGetOnlyWhereBrowsersDoSo) {
    const int status = GetParam();
    m_server.On("/from", Redirect(status, "/to"));
    m_server.On("/to", Reply(200, {}, "arrived"));
    THttpRequest request = Get(u"/from"_s);
    request.Method = "POST";
    request.Body = "x=1";
    request.ContentType = u"application/x-www-form-urlencoded"_s;
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Body, "arrived");
    ASSERT_EQ(m_server.Paths(), QList<QByteArray>({"/from", "/to"}));
    const TRecordedRequest& second = m_server.Requests()[1];
    const bool keepsPost = status == 307 || status == 308;
    EXPECT_EQ(second.method, keepsPost ? "POST" : "GET");
    EXPECT_EQ(second.body, keepsPost ? QByteArray("x=1") : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientRedirectStatus,
                         ::testing::Values(301, 302, 303, 307, 308));

TEST_F(HttpClientTest, EndlessRedirectsStopAfterTheLimit) {
    m_server.On("/loop", Redirect(302, "/loop", {{"Set-Cookie", "n=1"}}));
    const THttpResponse response = Run(Get(u"/loop"_s));
    EXPECT_EQ(response.Error, TTransportError::Other);
    // The original request plus kMaxRedirects followed hops reach the server, and then the client
    // stops with Other. Each hop's cookie is still reported, so the cookie count matches the
    // request count.
    EXPECT_EQ(m_server.Requests().size(), THttpClient::kMaxRedirects + 1);
    EXPECT_EQ(m_recorder->cookies.size(), THttpClient::kMaxRedirects + 1);
}

TEST_F(HttpClientTest, CredentialsAreNotSentToAnotherHost) {
    // localhost reaches the same server under a different host name, which is enough to count as
    // another host.
    const QByteArray other = "http://localhost:" + QByteArray::number(m_server.Port()) + "/b";
    m_server.On("/a", Redirect(302, other));
    m_server.On("/b", Redirect(302, m_server.Url(u"/c"_s).toLatin1()));
    m_server.On("/c", Reply(200));
    THttpRequest request = Get(u"/a"_s);
    request.User = u"user"_s;
    request.Password = u"secret"_s;
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Status, 200);
    ASSERT_EQ(m_server.Paths(), QList<QByteArray>({"/a", "/b", "/c"}));
    EXPECT_EQ(m_server.Requests()[0].Header("Authorization"), Basic(u"user"_s, u"secret"_s));
    // The credentials are dropped for the other host and come back at /c, whose host matches the
    // original request again. Each hop is therefore compared with the original host, not with the
    // previous hop.
    EXPECT_FALSE(m_server.Requests()[1].HasHeader("Authorization"));
    EXPECT_EQ(m_server.Requests()[2].Header("Authorization"), Basic(u"user"_s, u"secret"_s));
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused) {
    // A redirect to a non-HTTP scheme ends the request with Other, and the redirect's own body is
    // not delivered.
    m_server.On("/a", Redirect(302, "file:///etc/passwd"));
    const THttpResponse response = Run(Get(u"/a"_s));
    EXPECT_EQ(response.Error, TTransportError::Other);
    EXPECT_TRUE(response.Body.isEmpty());
}

// ---- failures below HTTP ----

struct FailureCase {
    const char* name;
    // Prepares the server and returns the address to ask.
    std::function<QString(THttpTestServer&)> setUp;
    // The error the client must report for this case.
    TTransportError expected;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientFailure : public HttpClientTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpClientFailure, MapsToTransportError) {
    // The empty path is a placeholder; the case's setUp supplies the real address.
    THttpRequest request = Get({});
    // setUp runs in the test body, after the fixture has made the server listen.
    request.Url = GetParam().setUp(m_server);
    // Short timeouts keep the stalled case, which must end in Timeout, from taking long.
    m_client->SetTimeouts(std::chrono::seconds(5), std::chrono::seconds(1));
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Error, GetParam().expected) << response.ErrorText.toStdString();
    EXPECT_FALSE(response.ErrorText.isEmpty());
    // Once a failure is reported, no request remains in flight.
    EXPECT_FALSE(m_client->InFlight());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HttpClientFailure,
    ::testing::Values(
        FailureCase{"Refused",
                    [](THttpTestServer&) { return u"http://127.0.0.1:%1/"_s.arg(UnusedPort()); },
                    TTransportError::ConnectFailed},
        FailureCase{"UnknownHost",
                    [](THttpTestServer&) { return u"http://kurinos-test.invalid/"_s; },
                    TTransportError::HostNotFound},
        FailureCase{"ResetInTheBody",
                    [](THttpTestServer& server) {
                        // The head promises 1000 bytes, only "part" follows, and the connection is
                        // reset 100 ms later.
                        Answer answer;
                        answer.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\npart";
                        answer.end = Answer::End::Reset;
                        answer.endDelayMs = 100;
                        server.On("/reset", answer);
                        return server.Url(u"/reset"_s);
                    },
                    TTransportError::ConnectionLost},
        FailureCase{"ClosedInTheBody",
                    [](THttpTestServer& server) {
                        // The same short body, but the connection closes normally: a body shorter
                        // than announced still counts as ConnectionLost, not success.
                        Answer answer;
                        answer.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\npart";
                        server.On("/short", answer);
                        return server.Url(u"/short"_s);
                    },
                    TTransportError::ConnectionLost},
        FailureCase{"ClosedWithoutAnswer",
                    [](THttpTestServer& server) {
                        // A default Answer sends no bytes at all before the connection ends.
                        server.On("/nothing", Answer{});
                        return server.Url(u"/nothing"_s);
                    },
                    TTransportError::ConnectionLost},
        FailureCase{"StalledAnswer",
                    [](THttpTestServer& server) {
                        // Hold keeps the connection open with the body unfinished, so only the
                        // timeout can end the request.
                        Answer answer;
                        answer.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\npart";
                        answer.end = Answer::End::Hold;
                        server.On("/stall", answer);
                        return server.Url(u"/stall"_s);
                    },
                    TTransportError::Timeout},
        FailureCase{"NotHttp", [](THttpTestServer&) { return u"ftp://127.0.0.1/file"_s; },
                    TTransportError::Other}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, FailuresComeFromTheEventLoopNeverFromStart) {
    THttpRequest request = Get(u"/page"_s);
    // PUT is not accepted and ends in Other. The failure must still arrive later through the event
    // loop: right after Start, nothing has been reported and the request counts as in flight.
    request.Method = "PUT";
    m_client->Start(request);
    EXPECT_TRUE(m_recorder->done.empty());
    EXPECT_TRUE(m_client->InFlight());
    ASSERT_TRUE(m_recorder->WaitDone());
    EXPECT_EQ(m_recorder->done.front().Error, TTransportError::Other);
    // Nothing reaches the server for the refused method.
    EXPECT_TRUE(m_server.Requests().isEmpty());
}

// ---- the wait for an answer ----

// The sender puts work off until its request is out: the signal must come once per request that
// went out, before the server can have read it, and never for one that could not go out.
TEST_F(HttpClientTest, TellsEachRequestThatWentOutBeforeItsAnswer) {
    int sent = 0;
    QObject::connect(m_client.get(), &IHttpClient::RequestSent, m_client.get(), [&] { ++sent; });
    std::vector<int> sentWhenReceived;
    // Wraps an answer so the server notes how many RequestSent signals had fired when it read the
    // request. The answer is captured by value and the counters by reference.
    auto noting = [&](const Answer& answer) {
        return [&sentWhenReceived, &sent, answer](const TRecordedRequest&) {
            sentWhenReceived.push_back(sent);
            return answer;
        };
    };
    m_server.On("/start", noting(Redirect(302, "next")));
    m_server.On("/next", noting(Reply(200, {}, "done")));
    int sentAtDone = -1;
    QObject::connect(m_client.get(), &IHttpClient::Done, m_client.get(),
                     [&] { sentAtDone = sent; });

    EXPECT_EQ(Run(Get(u"/start"_s)).Body, "done");
    // The server shares this event loop: it reads a request only after the client said it sent it.
    EXPECT_EQ(sentWhenReceived, (std::vector<int>{1, 2}));
    // Done comes after both requests have been reported as sent.
    EXPECT_EQ(sentAtDone, 2);

    // An answer that never comes: the request went out all the same.
    Answer hold;
    hold.end = Answer::End::Hold;
    m_server.On("/slow", hold);
    m_client->Start(Get(u"/slow"_s));
    // The third signal fires although no answer ever arrives; Abort then ends the held request.
    ASSERT_TRUE(WaitUntil([&] { return sent == 3; }));
    m_client->Abort();

    const ClosedPort closed;
    THttpRequest refused = Get(u"/"_s);
    // A connection to closed.Port() is refused, as the expected ConnectFailed shows.
    refused.Url = u"http://127.0.0.1:%1/"_s.arg(closed.Port());
    EXPECT_EQ(Run(refused).Error, TTransportError::ConnectFailed);
    // A request that could not go out never raises RequestSent.
    EXPECT_EQ(sent, 3);
}

// ---- abort ----

TEST_F(HttpClientTest, AbortReportsOnceAndNothingAfterwards) {
    Answer hold;
    hold.end = Answer::End::Hold;
    m_server.On("/slow", hold);
    m_server.On("/fast", Reply(200, {}, "fast"));

    m_client->Start(Get(u"/slow"_s));
    // Waiting until the server holds the request makes the abort hit a request that is really on
    // the wire.
    ASSERT_TRUE(WaitUntil([this] { return m_server.Requests().size() == 1; }));
    m_client->Abort();
    // Abort reports Aborted synchronously: the report is there without spinning the event loop.
    ASSERT_EQ(m_recorder->done.size(), 1u);
    EXPECT_EQ(m_recorder->done[0].Error, TTransportError::Aborted);
    EXPECT_FALSE(m_client->InFlight());
    m_client->Abort();  // nothing in flight: no second report
    EXPECT_EQ(m_recorder->done.size(), 1u);

    // The aborted request's connection goes away; its completion never shows up.
    ASSERT_TRUE(WaitUntil([this] { return m_server.ClosedConnections() == 1; }));
    // The next request gets its own single report; a total of two shows that the aborted request
    // never reports again.
    const THttpResponse next = Run(Get(u"/fast"_s));
    EXPECT_EQ(next.Body, "fast");
    ASSERT_EQ(m_recorder->done.size(), 2u);
}

TEST_F(HttpClientTest, StartWhileInFlightAbortsTheFirst) {
    Answer hold;
    hold.end = Answer::End::Hold;
    m_server.On("/slow", hold);
    m_server.On("/fast", Reply(200, {}, "fast"));
    m_client->Start(Get(u"/slow"_s));
    // The second Start aborts the first synchronously, so exactly one Aborted report exists before
    // any waiting.
    m_client->Start(Get(u"/fast"_s));
    ASSERT_EQ(m_recorder->done.size(), 1u);
    EXPECT_EQ(m_recorder->done[0].Error, TTransportError::Aborted);
    ASSERT_TRUE(m_recorder->WaitDone(2));
    EXPECT_EQ(m_recorder->done[1].Body, "fast");
    EXPECT_EQ(m_recorder->done.size(), 2u);
}

TEST_F(HttpClientTest, AbortFromCookieHandlerStopsTheRedirectChain) {
    m_server.On("/a", Redirect(302, "/b", {{"Set-Cookie", "x=1"}, {"Set-Cookie", "y=2"}}));
    m_server.On("/b", Reply(200, {}, "b"));
    m_server.On("/c", Reply(200, {}, "c"));
    // Aborting inside the first CookieReceived must stop everything: the second Set-Cookie of the
    // same answer is never reported, and /b is never requested.
    QObject::connect(m_client.get(), &IHttpClient::CookieReceived, m_client.get(),
                     [this] { m_client->Abort(); });
    m_client->Start(Get(u"/a"_s));
    ASSERT_TRUE(m_recorder->WaitDone());
    EXPECT_EQ(m_recorder->done[0].Error, TTransportError::Aborted);
    EXPECT_EQ(m_recorder->cookies, QStringList{u"x=1"_s});

    // This removes every CookieReceived connection whose context is the client, the Recorder's
    // included. /c sets no cookie, so nothing is lost here.
    QObject::disconnect(m_client.get(), &IHttpClient::CookieReceived, m_client.get(), nullptr);
    const THttpResponse next = Run(Get(u"/c"_s));
    EXPECT_EQ(next.Body, "c");
    // /b is absent, so the redirect from /a was not followed after the abort.
    EXPECT_EQ(m_server.Paths(), QList<QByteArray>({"/a", "/c"}));
    EXPECT_EQ(m_recorder->done.size(), 2u);
}

TEST_F(HttpClientTest, ClientMayBeDeletedFromItsDoneSignal) {
    m_server.On("/page", Reply(200, {}, "x"));
    // The client is created outside the fixture and deleted inside its own Done handler, so it
    // must not touch its own members after emitting Done.
    auto* client = new THttpClient;
    bool done = false;
    QObject::connect(client, &IHttpClient::Done, client, [client, &done] {
        done = true;
        delete client;
    });
    client->Start(Get(u"/page"_s));
    ASSERT_TRUE(WaitUntil([&done] { return done; }));
}

// ---- proxies ----

TEST_F(HttpClientTest, ProxyGetsAbsoluteAddressAndBasicCredentials) {
    // The test server acts as the proxy: the fallback answers any target, and the .invalid host is
    // never resolved because everything goes to the proxy.
    m_server.SetFallback(Reply(200, {}, "from proxy"));
    m_client->SetProxy({u"127.0.0.1"_s, QString::number(m_server.Port()), u"pu"_s, u"pp"_s});
    THttpRequest request;
    request.Method = "GET";
    request.Url = u"http://kurinos-target.invalid/path?q=1"_s;
    const THttpResponse response = Run(request);
    EXPECT_EQ(response.Body, "from proxy");
    ASSERT_EQ(m_server.Requests().size(), 1);
    const TRecordedRequest& got = m_server.Requests().first();
    // Through a proxy, the request line carries the absolute address, query included, and the
    // proxy credentials go in Proxy-Authorization.
    EXPECT_EQ(got.target, "http://kurinos-target.invalid/path?q=1");
    EXPECT_EQ(got.Header("Proxy-Authorization"), Basic(u"pu"_s, u"pp"_s));
}

TEST_F(HttpClientTest, EnvironmentProxyIsIgnored) {
    // Both spellings point at a port nothing listens on, so the request would fail if the client
    // honoured either variable.
    const QByteArray unused = "http://127.0.0.1:" + QByteArray::number(UnusedPort());
    qputenv("http_proxy", unused);
    qputenv("HTTP_PROXY", unused);
    m_server.On("/page", Reply(200, {}, "direct"));
    const THttpResponse response = Run(Get(u"/page"_s));
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    EXPECT_EQ(response.Body, "direct");
}

TEST_F(HttpClientTest, ThroughTinyproxy) {
    // Needs a real proxy binary; without it the test is skipped rather than failed.
    if (!TTinyproxyProcess::Available()) {
        GTEST_SKIP() << "tinyproxy is not installed";
    }
    TTinyproxyProcess proxy;
    QString error;
    ASSERT_TRUE(proxy.Start("proxyuser", "proxypass", &error)) << error.toStdString();
    m_server.On("/page", Reply(200, {{"Set-Cookie", "p=1"}}, "proxied"));

    m_client->SetProxy({u"127.0.0.1"_s, proxy.PortText(), u"proxyuser"_s, u"proxypass"_s});
    const THttpResponse response = Run(Get(u"/page"_s));
    EXPECT_EQ(response.Error, TTransportError::None) << response.ErrorText.toStdString();
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "proxied");
    EXPECT_EQ(m_recorder->cookies, QStringList{u"p=1"_s});
    ASSERT_EQ(m_server.Requests().size(), 1);
    // The Via header shows that the request passed through the proxy process.
    EXPECT_TRUE(m_server.Requests().first().Header("Via").contains(TTinyproxyProcess::ViaName()));

    // With a wrong password the proxy answers by itself: the server's count stays at 1. A 401 is
    // an HTTP status, so Error stays None.
    m_client->SetProxy({u"127.0.0.1"_s, proxy.PortText(), u"proxyuser"_s, u"wrong"_s});
    const THttpResponse refused = Run(Get(u"/page"_s));
    EXPECT_EQ(refused.Error, TTransportError::None);
    // tinyproxy answers a plain request without valid credentials with 401, not 407.
    EXPECT_EQ(refused.Status, 401);
    EXPECT_EQ(m_server.Requests().size(), 1);

    // An empty proxy setting means a direct connection again, which shows as a request without
    // Via.
    m_client->SetProxy({});
    EXPECT_EQ(Run(Get(u"/page"_s)).Body, "proxied");
    EXPECT_FALSE(m_server.Requests().last().HasHeader("Via"));
}

}  // namespace
