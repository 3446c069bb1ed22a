// The demo gateway on its own, over the wire: what its pages demand (login, session cookie,
// one-time hidden fields, picture password, limits), the deliveries file, the mail door, and
// that junk input gets an answer instead of a crash.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "demo/support/DemoGatewayProcess.h"
#include "demo/support/Printing.h"
#include "demo/support/WebClient.h"
#include "engine/MonoBitmap.h"
#include "engine/SmtpClient.h"
#include "engine/ValueFunctions.h"
#include "support/servers/HttpTestServer.h"

using namespace DemoTest;

namespace {

// Turns a QString into a std::string so Qt text can be streamed into gtest failure messages.
std::string S(const QString& text) {
    return text.toStdString();
}

// Each test owns one gateway process in m_gateway; Start has to run before Port or any request
// helper, since the port is known only once the process is up.
class DemoGatewayTest : public ::testing::Test {
protected:
    // A failed ASSERT inside this void helper returns from the helper only; the wrapper's error
    // text goes into the failure message.
    void Start(const QStringList& options = {}) {
        QString error;
        ASSERT_TRUE(m_gateway.Start(options, &error)) << S(error);
    }

    // The HTTP port the running gateway reports; requests go to it on the local host.
    quint16 Port() const { return m_gateway.HttpPort(); }

    // The hidden fields of a page as the engine's hidden-field reader sees them, form-encoded.
    static QByteArray HiddenFields(const TWebReply& page) {
        // Each field is added as "&name=value", and the leading '&' is cut at the end; for fields
        // token=abc and x=1 this gives "&token=abc&x=1" and then "token=abc&x=1". A page without
        // hidden fields gives an empty array.
        QByteArray form;
        for (const auto& [name, value] : FindHiddenFields(page.Text()))
            form += '&' + FormValue(name) + '=' + FormValue(value);
        return form.mid(1);
    }

    // Loads "/" first so the post carries a fresh login token, then posts the credentials as the
    // fields login and haslo along with that page's hidden fields.
    QByteArray LogIn(const QString& login = QStringLiteral("demo"),
                     const QString& password = QStringLiteral("demo")) {
        const TWebReply page = Get(Port(), "/");
        const TWebReply reply = Post(Port(), "/login",
                                     "login=" + FormValue(login) + "&haslo=" + FormValue(password) +
                                         '&' + HiddenFields(page));
        // This is a non-fatal check, so a failed login still returns, most likely with an empty
        // cookie, and later steps fail on their own.
        EXPECT_EQ(reply.Status, 302) << S(reply.Text());
        return reply.Cookie();
    }

    // Opens the send form and posts the message with the form's hidden fields.
    TWebReply Send(const QByteArray& cookie, const QByteArray& message) {
        // Every call fetches a new form, so every Send uses up one one-time form; posting the same
        // form's fields a second time is refused, as the session test shows.
        const TWebReply form = Get(Port(), "/send", cookie);
        return Post(Port(), "/send", message + '&' + HiddenFields(form), cookie);
    }

    // Builds the body from the fields numer, tresc and nadawca. An empty sender is still sent, as
    // "nadawca=" with no value.
    static QByteArray Message(const QString& number, const QString& text,
                              const QString& sender = QString()) {
        return "numer=" + FormValue(number) + "&tresc=" + FormValue(text) +
               "&nadawca=" + FormValue(sender);
    }

    // Destroyed with the fixture after each test, so no two tests share a gateway, its delivery
    // ids or its daily counts.
    TDemoGatewayProcess m_gateway;
};

TEST_F(DemoGatewayTest, LoginNeedsTheFormTokenAndTheRightPassword) {
    Start();
    const TWebReply page = Get(Port(), "/");
    ASSERT_EQ(page.Status, 200);
    // The login page declares windows-1250, and it carries two hidden fields, the first one named
    // token.
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=windows-1250");
    const auto hidden = FindHiddenFields(page.Text());
    ASSERT_EQ(hidden.size(), 2);
    EXPECT_EQ(hidden[0].first, u"token");

    // Fresh takes fields from a newly loaded page. Used posts those fields once with a wrong
    // password before the real attempt. Missing sends no hidden fields at all.
    enum class Token { Fresh, Used, Missing };
    struct Case {
        const char* name;
        Token token;
        const char* login;
        const char* password;
        const char* page;
        const char* event;
    };
    // Every refusal must give a 200 page with its message, set no cookie, and leave its event line
    // in the gateway's event log.
    const Case cases[] = {
        {"wrong password", Token::Fresh, "demo", "zle", "Błędny login lub hasło.",
         "odmowa logowania demo: bledne haslo"},
        {"unknown account", Token::Fresh, "nikt", "demo", "Błędny login lub hasło.",
         "odmowa logowania nikt: bledne haslo"},
        {"token used before", Token::Used, "demo", "demo", "Formularz logowania wygasł.",
         "odmowa logowania demo: formularz wygasl"},
        {"no hidden fields", Token::Missing, "demo", "demo", "Formularz logowania wygasł.",
         "odmowa logowania demo: formularz wygasl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page is loaded for each case, so one case's token never spoils the next.
        QByteArray fields =
            c.token == Token::Missing ? QByteArray() : HiddenFields(Get(Port(), "/"));
        const QByteArray credentials = "login=" + FormValue(QString::fromUtf8(c.login)) +
                                       "&haslo=" + FormValue(QString::fromUtf8(c.password));
        // The first post fails on its password but still uses the token up; the real attempt that
        // follows, with the right credentials, is then refused as an expired form, not as a bad
        // password.
        if (c.token == Token::Used)
            Post(Port(), "/login", "login=demo&haslo=zle&" + fields);
        const TWebReply reply = Post(Port(), "/login", credentials + '&' + fields);
        EXPECT_EQ(reply.Status, 200);
        EXPECT_TRUE(reply.Text().contains(QString::fromUtf8(c.page))) << S(reply.Text());
        EXPECT_TRUE(reply.Header("Set-Cookie").isEmpty());
        EXPECT_TRUE(m_gateway.Events().contains(QString::fromUtf8(c.event)));
    }
    // All four cases were refusals, so no successful login event may appear yet.
    EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("zalogowano demo")), 0);

    // Reuses the page loaded at the start. No case posted its token, because each case loaded its
    // own page, so the token is still fresh and the login succeeds.
    const TWebReply reply = Post(Port(), "/login", "login=demo&haslo=demo&" + HiddenFields(page));
    EXPECT_EQ(reply.Status, 302);
    EXPECT_EQ(reply.Header("Location"), "/send");
    EXPECT_TRUE(reply.Cookie().startsWith("DEMOSESJA=")) << reply.Head.toStdString();
    // Clients that do not follow the redirect see the login in the body.
    EXPECT_TRUE(reply.Text().contains(QStringLiteral("Zalogowany: demo")));
    // The success is logged once; the refusals above added no success events.
    EXPECT_EQ(m_gateway.CountEvents(QStringLiteral("zalogowano demo")), 1);
}

TEST_F(DemoGatewayTest, SendingNeedsTheSessionCookieAndAFreshForm) {
    Start();
    const QString notLoggedIn = QStringLiteral("Nie jesteś zalogowany lub sesja wygasła.");
    const QString expired = QStringLiteral("Formularz wygasł lub został już wysłany.");
    const QByteArray message = Message(QStringLiteral("48600100200"), QStringLiteral("Hej"));

    // No cookie at all and a made-up session cookie are both refused, on the form page and on the
    // post alike.
    for (const QByteArray& cookie : {QByteArray(), QByteArray("DEMOSESJA=0123456789abcdef")}) {
        EXPECT_TRUE(Get(Port(), "/send", cookie).Text().contains(notLoggedIn));
        EXPECT_TRUE(Post(Port(), "/send", message, cookie).Text().contains(notLoggedIn));
    }

    const QByteArray cookie = LogIn();
    // After login the send form has two hidden fields: a one-time field named formularz, and the
    // fixed pair krok=wyslij.
    const TWebReply form = Get(Port(), "/send", cookie);
    const auto hidden = FindHiddenFields(form.Text());
    ASSERT_EQ(hidden.size(), 2) << S(form.Text());
    EXPECT_EQ(hidden[0].first, u"formularz");
    EXPECT_EQ(hidden[1], qMakePair(QStringLiteral("krok"), QStringLiteral("wyslij")));

    // Without the hidden fields the form is refused, and that used it up.
    EXPECT_TRUE(Post(Port(), "/send", message, cookie).Text().contains(expired));
    EXPECT_TRUE(
        Post(Port(), "/send", message + '&' + HiddenFields(form), cookie).Text().contains(expired));

    // A new GET hands out a new form. Its first post sends, and gets id DM000001 because it is
    // this gateway run's first delivery. Posting the same fields again is refused, which leaves
    // exactly one delivery.
    const TWebReply fresh = Get(Port(), "/send", cookie);
    const TWebReply sent = Post(Port(), "/send", message + '&' + HiddenFields(fresh), cookie);
    EXPECT_TRUE(sent.Text().contains(QStringLiteral("Wiadomość wysłana. Identyfikator: DM000001")))
        << S(sent.Text());
    EXPECT_TRUE(Post(Port(), "/send", message + '&' + HiddenFields(fresh), cookie)
                    .Text()
                    .contains(expired));
    EXPECT_EQ(m_gateway.Deliveries().size(), 1);

    // Logging out answers with a redirect, and the same cookie is no longer accepted afterwards.
    const TWebReply out = Get(Port(), "/wyloguj", cookie);
    EXPECT_EQ(out.Status, 302);
    EXPECT_TRUE(Get(Port(), "/send", cookie).Text().contains(notLoggedIn));
}

TEST_F(DemoGatewayTest, RefusesBadMessagesWithTheirOwnReasons) {
    Start();
    const QByteArray cookie = LogIn();
    const QString number = QStringLiteral("48600100200");
    struct Case {
        QString number;
        QString text;
        QString sender;
        QString page;
    };
    const QString sent = QStringLiteral("Wiadomość wysłana.");
    // The limits are checked right at their edges: 640 characters and an 11-character sender pass,
    // while 641 and 12 are refused. A number with a non-digit, an 8-digit number or an empty one
    // is refused, and so is a text of only a space, CR and LF. The forms +48600100200 and
    // 600100200 are accepted.
    const Case cases[] = {
        {QStringLiteral("4860010020x"),
         QStringLiteral("Hej"),
         {},
         QStringLiteral("Błędny numer odbiorcy.")},
        {QStringLiteral("12345678"),
         QStringLiteral("Hej"),
         {},
         QStringLiteral("Błędny numer odbiorcy.")},
        {{}, QStringLiteral("Hej"), {}, QStringLiteral("Błędny numer odbiorcy.")},
        {number, {}, {}, QStringLiteral("Wiadomość jest pusta.")},
        {number, QStringLiteral(" \r\n "), {}, QStringLiteral("Wiadomość jest pusta.")},
        {number,
         QString(641, u'x'),
         {},
         QStringLiteral("Wiadomość jest za długa (najwyżej 640 znaków).")},
        {number, QStringLiteral("Hej"), QStringLiteral("123456789012"),
         QStringLiteral("Nadawca jest za długi (najwyżej 11 znaków).")},
        {number, QString(640, u'x'), QStringLiteral("12345678901"), sent},
        {QStringLiteral("+48600100200"), QStringLiteral("Hej"), {}, sent},
        {QStringLiteral("600100200"), QStringLiteral("Hej"), {}, sent},
    };
    // Counts the cases that expect the sent page; with this table that is 3. Refusals write
    // nothing to the deliveries file.
    int delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.number + u' ' + c.page));
        // Send fetches a fresh form per case, so a refused case does not use up the next case's
        // form.
        const TWebReply reply = Send(cookie, Message(c.number, c.text, c.sender));
        EXPECT_TRUE(reply.Text().contains(c.page)) << S(reply.Text());
        delivered += c.page == sent ? 1 : 0;
    }
    const QList<TDeliveryLine> lines = m_gateway.Deliveries();
    ASSERT_EQ(lines.size(), delivered);
    // lines[1] comes from the "+48600100200" case, the second accepted one; it is stored without
    // the plus sign.
    EXPECT_EQ(lines[1].Number, u"48600100200");
}

TEST_F(DemoGatewayTest, DeliveriesFileKeepsTheTextIntact) {
    Start();
    const QByteArray cookie = LogIn();
    // The text mixes Polish letters, CRLF, a tab, a backslash and HTML tags, which are the
    // characters that could break a tab-and-line record or a web page.
    const QString text = QStringLiteral("Zażółć gęślą jaźń\r\ndruga\tlinia \\ <b>koniec</b>");
    const TWebReply reply = Send(
        cookie, Message(QStringLiteral("48600100200"), text, QStringLiteral("Łódź")) + "&flash=1");
    ASSERT_TRUE(reply.Text().contains(QStringLiteral("Identyfikator: DM000001")))
        << S(reply.Text());

    const QList<TDeliveryLine> lines = m_gateway.Deliveries();
    ASSERT_EQ(lines.size(), 1);
    const TDeliveryLine& line = lines[0];
    EXPECT_EQ(line.Id, u"DM000001");
    // The time is stored as date and time to the second, joined by a T, with no zone suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(line.Time)
                    .hasMatch())
        << S(line.Time);
    EXPECT_EQ(line.Login, u"demo");
    EXPECT_EQ(line.Number, u"48600100200");
    EXPECT_EQ(line.Sender, QStringLiteral("Łódź"));
    EXPECT_EQ(line.Flash, u"1");
    EXPECT_EQ(line.Via, u"http");
    // The CRLF typed in the form is stored as a single LF; the tab, backslash and tags stay as
    // they were.
    EXPECT_EQ(line.Text, QStringLiteral("Zażółć gęślą jaźń\ndruga\tlinia \\ <b>koniec</b>"));

    QFile file(m_gateway.DeliveriesFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // One record means one line end. Seven tabs separate the eight fields of a TDeliveryLine. The
    // newline, tab and backslash inside the text must therefore be written as escapes, not as raw
    // bytes.
    EXPECT_EQ(raw.count('\n'), 1);
    EXPECT_EQ(raw.count('\t'), 7);
    // In the raw bytes the line break and the tab appear as backslash-n and backslash-t, and the
    // backslash is doubled.
    EXPECT_TRUE(raw.contains("jaźń\\ndruga\\tlinia \\\\ <b>")) << raw.toStdString();

    // The list of deliveries is fetched without a cookie. It shows the count, and it shows the
    // text's tags HTML-escaped.
    const TWebReply list = Get(Port(), "/dostarczone");
    EXPECT_TRUE(list.Text().contains(QStringLiteral("Dostarczone wiadomości: 1")));
    EXPECT_TRUE(list.Text().contains(QStringLiteral("&lt;b&gt;koniec&lt;/b&gt;")))
        << S(list.Text());
}

TEST_F(DemoGatewayTest, DailyLimitCountsPerAccount) {
    // Two accounts in LOGIN:PASSWORD form; "inny:a:b" is split at the first colon, which gives the
    // password "a:b".
    Start({QStringLiteral("--daily-limit"), QStringLiteral("1"), QStringLiteral("--account"),
           QStringLiteral("demo:demo"), QStringLiteral("--account"), QStringLiteral("inny:a:b")});
    const QByteArray demo = LogIn();
    // The send form shows how many messages are left today: 1 before the send and 0 after it.
    EXPECT_TRUE(Get(Port(), "/send", demo).Text().contains(QStringLiteral("Pozostało dziś: 1")));
    const QByteArray message = Message(QStringLiteral("48600100200"), QStringLiteral("Hej"));
    EXPECT_TRUE(Send(demo, message).Text().contains(QStringLiteral("Wiadomość wysłana.")));
    EXPECT_TRUE(Get(Port(), "/send", demo).Text().contains(QStringLiteral("Pozostało dziś: 0")));
    const TWebReply refused = Send(demo, message);
    EXPECT_TRUE(refused.Text().contains(QStringLiteral("Wyczerpano dzienny limit wiadomości (1).")))
        << S(refused.Text());
    // A password may hold colons.
    const QByteArray other = LogIn(QStringLiteral("inny"), QStringLiteral("a:b"));
    // The second account has its own count, so its first message goes through even though demo has
    // used up its limit; that makes two deliveries in all.
    EXPECT_TRUE(Send(other, message).Text().contains(QStringLiteral("Wiadomość wysłana.")));
    EXPECT_EQ(m_gateway.Deliveries().size(), 2);
}

TEST_F(DemoGatewayTest, PicturePasswordIsABitmapTheEngineReads) {
    Start({QStringLiteral("--picture-password")});
    const QByteArray cookie = LogIn();
    const QByteArray message = Message(QStringLiteral("48600100200"), QStringLiteral("Hej"));

    const TWebReply form = Get(Port(), "/send", cookie);
    // Takes the src attribute of the image with id obrazek from the form page.
    const QString source =
        CutBetween(form.Text(), QStringLiteral("<img id=\"obrazek\" src=\""), QStringLiteral("\""));
    ASSERT_TRUE(source.startsWith(QStringLiteral("/obrazek.bmp"))) << S(form.Text());
    // The answer for the picture drawn for this form is already there after the form GET, before
    // the picture is fetched, and it is four digits.
    const QString answer = m_gateway.LastPictureAnswer();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}$")).match(answer).hasMatch());

    // The picture is fetched with the session cookie and read by the engine's own monochrome BMP
    // decoder. It must be 96 by 36 with more than 100 set pixels, so that a blank image fails.
    const TWebReply picture = Get(Port(), source.toLatin1(), cookie);
    EXPECT_EQ(picture.Header("Content-Type"), "image/bmp");
    const TMonoBitmapResult bitmap = DecodeBmpMonochrome(picture.Body);
    ASSERT_TRUE(bitmap.Ok) << S(bitmap.Error);
    EXPECT_EQ(bitmap.Bitmap.Width, 96);
    EXPECT_EQ(bitmap.Bitmap.Height, 36);
    EXPECT_GT(bitmap.Bitmap.Pixels.count('\1'), 100);
    // The same URL without the cookie gives 404; the picture belongs to the session.
    EXPECT_EQ(Get(Port(), source.toLatin1()).Status, 404);

    // A wrong code is refused, and the post uses up this form's fields.
    EXPECT_TRUE(Post(Port(), "/send", message + "&kod=0000x&" + HiddenFields(form), cookie)
                    .Text()
                    .contains(QStringLiteral("Błędny kod z obrazka.")));
    // The answer has to be read after this new form is loaded. The earlier answer belonged to the
    // used form's picture.
    const TWebReply next = Get(Port(), "/send", cookie);
    const TWebReply sent = Post(
        Port(), "/send",
        message + "&kod=" + m_gateway.LastPictureAnswer().toLatin1() + '&' + HiddenFields(next),
        cookie);
    EXPECT_TRUE(sent.Text().contains(QStringLiteral("Wiadomość wysłana."))) << S(sent.Text());
    EXPECT_EQ(m_gateway.Deliveries().size(), 1);
}

TEST_F(DemoGatewayTest, JunkGetsAnAnswerAndTheGatewayGoesOn) {
    Start();
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    // The bytes contain a NUL, so the QByteArray below is given an explicit length: this keeps the
    // bytes past the NUL and drops the literal's terminator.
    static const char kBinary[] = "\x00\xff\x01 \x02 \x03\r\n\r\n";
    // The expected statuses: a declared body of 99999999 bytes gets 413 without being read, a head
    // that never ends or has 200 headers gets 431, and transfer encoding gets 501. The last three
    // cases are accepted and get a normal page: broken percent escapes in a 22-byte form, bare LF
    // line ends, and a full URL as the target.
    const Case cases[] = {
        {"not http", "GARBAGE\r\n\r\n", 400},
        {"two words", "GET /\r\n\r\n", 400},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", 400},
        {"other version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"relative target", "GET index.html HTTP/1.1\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", 400},
        {"huge body", "POST /login HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", 413},
        {"negative length", "POST /login HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"two lengths", "POST /login HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         400},
        {"chunked", "POST /send HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"endless head", "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a'), 431},
        {"many headers", "GET / HTTP/1.1\r\n" + QByteArray("X: 1\r\n").repeated(200) + "\r\n", 431},
        {"binary", QByteArray(kBinary, sizeof(kBinary) - 1), 400},
        {"other method", "PUT / HTTP/1.1\r\n\r\n", 405},
        {"unknown page", "GET /../../etc/passwd HTTP/1.1\r\n\r\n", 404},
        {"broken form", "POST /login HTTP/1.0\r\nContent-Length: 22\r\n\r\nlogin=%zz%4&&=&haslo=%",
         200},
        {"bare line ends", "GET / HTTP/1.0\n\n", 200},
        {"proxy form", "GET http://127.0.0.1/ HTTP/1.0\r\n\r\n", 200},
    };
    // All cases go to the same gateway, so a case that brought it down would make every later case
    // fail too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exchange(Port(), c.request).Status, c.status);
    }

    // Clients that go away before or in the middle of a request.
    for (const QByteArray& part :
         {QByteArray(), QByteArray("POST /login HTTP/1.1\r\nContent-Le")}) {
        // Each socket connects, writes nothing or half a header line, then abort() drops the
        // connection at once, with no orderly close.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Port());
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(part);
        socket.waitForBytesWritten(10000);
        socket.abort();
    }
    // The gateway must still serve pages after those dropped clients.
    EXPECT_EQ(Get(Port(), "/").Status, 200);
    // Stop reports whether the process ended cleanly after SIGTERM.
    EXPECT_TRUE(m_gateway.Stop()) << "the gateway did not end cleanly on SIGTERM";
}

// A mail conversation: each line sent and the reply code expected.
TEST_F(DemoGatewayTest, MailDoorTakesMessagesFromAccountsOnly) {
    // Port 0 is passed for the mail door, and the real port is then read back with SmtpPort().
    Start({QStringLiteral("--smtp-port"), QStringLiteral("0")});
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_gateway.SmtpPort());
    ASSERT_TRUE(socket.waitForConnected(10000));
    // Reads until the reply ends in CRLF and its last line has a space after the code, or until 20
    // seconds pass. It returns the first three characters as a number, which is 0 if nothing came.
    // For "250-a\r\n250 b\r\n", the search from index 12 finds the '\n' at 6, so the last line
    // starts at 7 and reply[10] is the space.
    auto readReply = [&socket]() {
        QByteArray reply;
        const QDeadlineTimer deadline(20000);
        // The last line of a reply has a space after its code.
        while (!deadline.hasExpired()) {
            const qsizetype lastLine = reply.lastIndexOf('\n', reply.size() - 2) + 1;
            if (reply.endsWith("\r\n") && reply.size() - lastLine > 3 && reply[lastLine + 3] == ' ')
                break;
            // The wait is kept at 1 ms or more, because a zero or negative timeout would not wait
            // as intended, and -1 means no timeout in Qt.
            if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                break;
            reply += socket.readAll();
        }
        return reply.left(3).toInt();
    };
    EXPECT_EQ(readReply(), 220);
    // The steps check order and account rules. MAIL before AUTH gets 530, a wrong password 535,
    // non-base64 501, and DATA before MAIL 503. A recipient must be digits at demo.invalid, and
    // the domain is compared without regard to case. The NULs in the AUTH PLAIN payloads force
    // explicit lengths of 9 and 10. The body's "..z" line is dot-stuffed, and the lone "." ends
    // it.
    const struct {
        QByteArray line;
        int code;
    } conversation[] = {
        {"EHLO test", 250},
        {"MAIL FROM:<ja@example.invalid>", 530},
        {"AUTH PLAIN " + QByteArray("\0demo\0zle", 9).toBase64(), 535},
        {"AUTH PLAIN ***", 501},
        {"AUTH PLAIN " + QByteArray("\0demo\0demo", 10).toBase64(), 235},
        {"DATA", 503},
        {"MAIL FROM:<ja@example.invalid>", 250},
        {"RCPT TO:<48600100200@example.com>", 550},
        {"RCPT TO:<12ab@demo.invalid>", 550},
        {"RCPT TO:<48600100200@Demo.Invalid>", 250},
        {"DATA", 354},
        {"Subject: test\r\n\r\nZ poczty\r\n..z kropk\xb9\r\n.", 250},
        {"FOO", 500},
        {"QUIT", 221},
    };
    for (const auto& step : conversation) {
        SCOPED_TRACE(step.line.toStdString());
        socket.write(step.line + "\r\n");
        EXPECT_EQ(readReply(), step.code);
    }
    // The one message is stored with via smtp and the AUTH login. Its text is the body after the
    // blank line, without the Subject header, with lines joined by LF, the doubled dot reduced to
    // one, and byte 0xB9 read as the letter shown at the end.
    const QList<TDeliveryLine> lines = m_gateway.Deliveries();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].Via, u"smtp");
    EXPECT_EQ(lines[0].Login, u"demo");
    EXPECT_EQ(lines[0].Text, QStringLiteral("Z poczty\n.z kropką"));
}

// The program's own mail client against the mail door: Polish letters survive the
// windows-1250 bytes that the program sends.
TEST_F(DemoGatewayTest, MailDoorReadsWhatTheProgramsMailClientSends) {
    Start({QStringLiteral("--smtp-port"), QStringLiteral("0")});
    // Open and Mail both report through the same Done signal, so done is reset before each wait.
    TSmtpClient client;
    bool done = false;
    // Starts at Other so that only a Done carrying None passes the checks below.
    TTransportError error = TTransportError::Other;
    QObject::connect(&client, &ISmtpClient::Done, [&](TSmtpStep, TTransportError e) {
        done = true;
        error = e;
    });
    TSmtpOpen open;
    open.Host = QStringLiteral("127.0.0.1");
    open.Port = QString::number(m_gateway.SmtpPort());
    open.User = QStringLiteral("demo");
    open.Password = QStringLiteral("demo");
    open.AuthType = 2;
    client.Open(open);
    // WaitUntil lets the client's events run until done is set or it gives up; the ASSERT stops
    // the test if it gives up.
    ASSERT_TRUE(HttpTest::WaitUntil([&] { return done; }));
    ASSERT_EQ(error, TTransportError::None) << S(client.ErrorText());
    // The server's 235 reply is the same code the raw conversation above expects after a good
    // AUTH.
    EXPECT_TRUE(client.LastReply().startsWith(QStringLiteral("235"))) << S(client.LastReply());

    TSmtpMail mail;
    mail.From = QStringLiteral("ja@example.invalid");
    // The number is the local part, and the domain is the one the mail door accepts.
    mail.Recipients = {QStringLiteral("48600100200@demo.invalid")};
    mail.HdrSubject = QStringLiteral("SMS");
    // The two body lines arrive as one text joined by a single LF.
    mail.Body = {QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("druga linia")};
    done = false;
    client.Mail(mail);
    ASSERT_TRUE(HttpTest::WaitUntil([&] { return done; }));
    ASSERT_EQ(error, TTransportError::None) << S(client.ErrorText());
    EXPECT_TRUE(client.LastReply().startsWith(QStringLiteral("250"))) << S(client.LastReply());

    const QList<TDeliveryLine> lines = m_gateway.Deliveries();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].Number, u"48600100200");
    EXPECT_EQ(lines[0].Text, QStringLiteral("Zażółć gęślą jaźń\ndruga linia"));
}

TEST(DemoGatewayOptions, WrongOptionsEndWithAReason) {
    // Holds a port on the local host so that passing it to --port makes the gateway's HTTP listen
    // fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    struct Case {
        QStringList arguments;
        int exitCode;
        QString says;
    };
    // Exit code 2 marks bad or missing options, 1 a listener that cannot start, and 0 --help. Each
    // case must also name the reason on stderr. --help expects an empty string, which any output
    // contains. The two failing-listener cases point --deliveries at /dev/null.
    const Case cases[] = {
        {{QStringLiteral("--port"), QStringLiteral("x")}, 2, QStringLiteral("--port")},
        {{QStringLiteral("--port")}, 2, QStringLiteral("brak wartości")},
        {{QStringLiteral("--account"), QStringLiteral("demo")}, 2, QStringLiteral("LOGIN:HASŁO")},
        {{QStringLiteral("--daily-limit"), QStringLiteral("-1")},
         2,
         QStringLiteral("--daily-limit")},
        {{QStringLiteral("--tls-port"), QStringLiteral("0")}, 2, QStringLiteral("--cert")},
        {{QStringLiteral("--cert"), QStringLiteral("a.pem")}, 2, QStringLiteral("--tls-port")},
        {{QStringLiteral("--verbose")}, 2, QStringLiteral("nieznana opcja")},
        {{QStringLiteral("--port"), QString::number(taken.serverPort()),
          QStringLiteral("--deliveries"), QStringLiteral("/dev/null")},
         1,
         QStringLiteral("HTTP")},
        {{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls-port"),
          QStringLiteral("0"), QStringLiteral("--cert"), QStringLiteral("/nonexistent.pem"),
          QStringLiteral("--key"), QStringLiteral("/nonexistent.pem"),
          QStringLiteral("--deliveries"), QStringLiteral("/dev/null")},
         1,
         QStringLiteral("HTTPS")},
        {{QStringLiteral("--help")}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.arguments.join(u' ')));
        QProcess process;
        process.start(TDemoGatewayProcess::Program(), c.arguments);
        // Every case must end by itself within 20 seconds; none may stay running.
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(err.contains(c.says)) << S(err);
        // --help prints its text to stdout, and that text includes --picture-answers.
        if (c.exitCode == 0) {
            EXPECT_TRUE(process.readAllStandardOutput().contains("--picture-answers"));
        }
    }
}

}  // namespace
