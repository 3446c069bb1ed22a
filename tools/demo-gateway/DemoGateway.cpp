/*
 * Serves a small demo SMS web gateway with a login form, a send form, a picture of digits to copy,
 * a listing of delivered messages and logout, all routed through Handle. Every request first drops
 * idle login tokens and sessions, then goes to a handler by path and method. A login form carries
 * a one-use token. A good login creates a session keyed by a random cookie value, and the send
 * form stores its own one-use token and picture code in that session for postSend to consume
 * before it calls Deliver. Deliver checks the message and appends one tab-separated line to the
 * deliveries file that Open opened; Open also counts the file's existing lines so identifiers go
 * on from there.
 */
#include "DemoGateway.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "PicturePassword.h"
#include "xml/Cp1250.h"

namespace {

// Name of the cookie that carries the session identifier set by postLogin and cleared by logout.
const QByteArray kSessionCookie = QByteArrayLiteral("DEMOSESJA");
// Matches the meta tag in PageText and the Cp1250 encoding HtmlResponse gives every page body.
const QByteArray kHtmlType = QByteArrayLiteral("text/html; charset=windows-1250");
// Sessions and login forms left alone this long are forgotten.
constexpr qint64 kIdleSeconds = 30 * 60;
// At most this many of each are kept; the oldest go first.
constexpr size_t kMaxSessions = 1000;
constexpr size_t kMaxLoginTokens = 1000;
// The deliveries page shows what the end of the file holds.
constexpr qint64 kDeliveriesPageBytes = 256 * 1024;

// Fills 16 bytes as four 32-bit words from the system generator and returns them as 32 hex
// characters. Login tokens, session identifiers and form tokens all come from here, and being
// plain ASCII they pass through fromLatin1 and toLatin1 unchanged.
QByteArray NewToken() {
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    return bytes.toHex();
}

// Escapes markup characters, so a login or delivery field shown on a page cannot add tags.
QString Html(const QString& text) {
    return text.toHtmlEscaped();
}

// Event lines stay one line each whatever a login or a number holds.
QString OneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        // Control characters below 32 and DEL become '?', so "a\nb" is reported as "a?b".
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u'?';
    }
    return out;
}

// The title is escaped here but the body is inserted as it is, so each caller must escape anything
// taken from a request before putting it in the body.
QString PageText(const QString& title, const QString& body) {
    return QStringLiteral(
               "<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
               "content=\"text/html; charset=windows-1250\">\n<title>Demo SMS - ") +
           Html(title) + QStringLiteral("</title>\n</head>\n<body>\n<h1>Bramka Demo SMS</h1>\n") +
           body +
           QStringLiteral(
               "<hr>\n<p><a href=\"/\">Logowanie</a> | <a href=\"/send\">Wyślij "
               "SMS</a> | <a href=\"/dostarczone\">Dostarczone wiadomości</a></p>\n"
               "</body>\n</html>\n");
}

TWebResponse HtmlResponse(int status, const QString& title, const QString& body) {
    TWebResponse response;
    response.Status = status;
    response.ContentType = kHtmlType;
    response.Body = Cp1250::Encode(PageText(title, body));
    return response;
}

QString ErrorParagraph(const QString& error) {
    return QStringLiteral("<p class=\"blad\">") + Html(error) + QStringLiteral("</p>\n");
}

// Answers with status 200 and a link to the login page rather than with a redirect.
TWebResponse NotLoggedIn() {
    return HtmlResponse(200, QStringLiteral("brak logowania"),
                        ErrorParagraph(QStringLiteral("Nie jesteś zalogowany lub sesja wygasła.")) +
                            QStringLiteral("<p><a href=\"/\">Zaloguj się</a></p>\n"));
}

// Matches only a whole "name=" prefix after trimming, so "DEMOSESJAX=1" is not taken for
// DEMOSESJA. For "a=1; DEMOSESJA=ab" this returns "ab", and the first match wins. With no match it
// returns an empty array, which session() and the handlers treat as no session.
QByteArray CookieValue(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith(name + '='))
            return item.mid(name.size() + 1);
    }
    return QByteArray();
}

// Returns -1 for anything that is not a hexadecimal digit, and FormDecode checks for that before
// using a value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" is a space; a "%" without two hexadecimal digits stays as it is.
QByteArray FormDecode(QByteArrayView in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < in.size() && HexDigit(in[i + 1]) >= 0 &&
                   HexDigit(in[i + 2]) >= 0) {
            // Produces a raw byte; ParseForm later turns the bytes into text as windows-1250.
            out += char(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A textarea sends CR LF; the message keeps LF.
QString MessageText(QString text) {
    // Pairs are replaced before lone CRs. In the other order, "\r\n" would become two line breaks.
    // For example, "a\r\nb\rc" becomes "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Repeatedly scans for the entry with the smallest time and erases it until at most max remain. On
// equal times the first one met in iteration order goes. Callers add one entry at a time, so
// usually a single scan removes a single entry.
template <typename Map>
void KeepNewest(Map& map, size_t max,
                const std::function<QDateTime(const typename Map::mapped_type&)>& time) {
    while (map.size() > max) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (time(it->second) < time(oldest->second))
                oldest = it;
        }
        map.erase(oldest);
    }
}

}  // namespace

// Splits the body on '&'. The loop runs while from is at most size, so the text after the last '&'
// is still visited; empty pieces are skipped. Names and values are percent-decoded, then read as
// windows-1250. A name without '=' gets a null value, and on duplicates the first one wins:
// "a=1&a=2&b" gives a="1" and b empty.
QHash<QString, QString> ParseForm(QByteArrayView body) {
    QHash<QString, QString> fields;
    qsizetype from = 0;
    while (from <= body.size()) {
        qsizetype end = body.indexOf('&', from);
        if (end < 0)
            end = body.size();
        const QByteArrayView pair = body.sliced(from, end - from);
        from = end + 1;
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QString name = Cp1250::Decode(FormDecode(equals < 0 ? pair : pair.first(equals)));
        const QString value =
            equals < 0 ? QString() : Cp1250::Decode(FormDecode(pair.sliced(equals + 1)));
        if (!fields.contains(name))
            fields.insert(name, value);
    }
    return fields;
}

// Keeps each delivery record on one line with tab-separated fields. Backslash is doubled so that
// an escaped newline "\n" can be told apart from a real backslash followed by 'n'. For example,
// "a<tab>b" is stored as "a\tb".
QString EscapeDeliveryField(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

TDemoGateway::TDemoGateway(const TGatewayOptions& options, TEventSink events)
    : m_options(options), m_events(std::move(events)) {}

// Counts the non-empty lines the file already holds so that the next identifier follows them. If
// the file cannot be read, for example because it does not exist yet, the count stays 0. Reading
// is closed again before the file is reopened for appending, which creates it when needed. The
// caller must pass a non-null error.
bool TDemoGateway::Open(QString* error) {
    m_deliveries.setFileName(m_options.DeliveriesFile);
    // Message identifiers go on from the messages the file already holds.
    if (m_deliveries.open(QIODevice::ReadOnly)) {
        while (!m_deliveries.atEnd()) {
            if (!m_deliveries.readLine(64 * 1024).isEmpty())
                ++m_deliveryCount;
        }
        m_deliveries.close();
    }
    if (!m_deliveries.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("nie można otworzyć pliku dostarczeń %1: %2")
                     .arg(m_options.DeliveriesFile, m_deliveries.errorString());
        return false;
    }
    // The picture answers file is optional; with an empty name it stays closed, and sendForm then
    // writes no codes.
    if (!m_options.PictureAnswersFile.isEmpty()) {
        m_pictureAnswers.setFileName(m_options.PictureAnswersFile);
        if (!m_pictureAnswers.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = QStringLiteral("nie można otworzyć pliku %1: %2")
                         .arg(m_options.PictureAnswersFile, m_pictureAnswers.errorString());
            return false;
        }
    }
    return true;
}

// Does nothing when no event sink was given.
void TDemoGateway::event(const QString& line) const {
    if (m_events)
        m_events(OneLine(line));
}

bool TDemoGateway::CheckAccount(const QString& login, const QString& password) const {
    for (const TDemoAccount& account : m_options.Accounts) {
        if (account.Login == login && account.Password == password)
            return true;
    }
    return false;
}

// m_daily keeps a date and a count for each login. A count from an earlier day reads as 0, so the
// limit starts over at the date change without any cleanup.
int TDemoGateway::sentToday(const QString& login) const {
    const auto it = m_daily.constFind(login);
    return it != m_daily.constEnd() && it->first == QDate::currentDate() ? it->second : 0;
}

// The checks run in order and only the first failure is reported. After trimming, the number may
// start with '+' and must then hold 9 to 15 digits, and only the digits are stored: " +48600111222
// " gives "48600111222". The text is normalised before its length is checked, so CR LF counts as
// one character. A daily limit of 0 or below turns that check off.
TDeliveryResult TDemoGateway::Deliver(const TDelivery& delivery) {
    TDeliveryResult result;
    static const QRegularExpression numberPattern(QStringLiteral("^\\+?([0-9]{9,15})$"));
    const QRegularExpressionMatch number = numberPattern.match(delivery.Number.trimmed());
    const QString text = MessageText(delivery.Text);
    if (!number.hasMatch())
        result.Error = QStringLiteral("Błędny numer odbiorcy.");
    else if (text.trimmed().isEmpty())
        result.Error = QStringLiteral("Wiadomość jest pusta.");
    else if (text.size() > kMaxText)
        result.Error =
            QStringLiteral("Wiadomość jest za długa (najwyżej %1 znaków).").arg(kMaxText);
    else if (delivery.Sender.size() > kMaxSender)
        result.Error =
            QStringLiteral("Nadawca jest za długi (najwyżej %1 znaków).").arg(kMaxSender);
    else if (m_options.DailyLimit > 0 && sentToday(delivery.Login) >= m_options.DailyLimit)
        result.Error =
            QStringLiteral("Wyczerpano dzienny limit wiadomości (%1).").arg(m_options.DailyLimit);
    if (!result.Error.isEmpty()) {
        event(QStringLiteral("odmowa wyslania %1: %2").arg(delivery.Login, result.Error));
        return result;
    }

    // The identifier is one past the count and padded to six digits, so a count of 41 gives
    // "DM000042". Larger counts simply give more digits.
    const QString id = QStringLiteral("DM%1").arg(m_deliveryCount + 1, 6, 10, QLatin1Char('0'));
    const QStringList fields = {
        id,
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
        EscapeDeliveryField(delivery.Login),
        number.captured(1),
        EscapeDeliveryField(delivery.Sender),
        delivery.Flash ? QStringLiteral("1") : QStringLiteral("0"),
        delivery.Via,
        EscapeDeliveryField(text),
    };
    // Records are written as UTF-8 even though pages are windows-1250; deliveriesPage reads them
    // back with fromUtf8.
    const QByteArray line = fields.join(u'\t').toUtf8() + '\n';
    // The count and the daily total change only after the write and flush succeed, so a failed
    // write uses up neither an identifier nor any of the quota.
    if (m_deliveries.write(line) != line.size() || !m_deliveries.flush()) {
        result.Error = QStringLiteral("Błąd bramki: nie można zapisać wiadomości.");
        event(QStringLiteral("odmowa wyslania %1: %2").arg(delivery.Login, result.Error));
        return result;
    }
    ++m_deliveryCount;
    const QDate today = QDate::currentDate();
    QPair<QDate, int>& daily = m_daily[delivery.Login];
    // A login seen for the first time gets a null date and 0, so its first message counts as 1. A
    // new day also starts again at 1.
    daily = {today, daily.first == today ? daily.second + 1 : 1};
    result.Ok = true;
    result.Id = id;
    event(QStringLiteral("wyslano %1 %2 %3").arg(id, delivery.Login, number.captured(1)));
    return result;
}

// Anything unused for kIdleSeconds is removed. Handle calls this before any routing, so expired
// entries are never found by the handlers.
void TDemoGateway::dropExpired() {
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-kIdleSeconds);
    std::erase_if(m_loginTokens, [&](const auto& entry) { return entry.second < limit; });
    std::erase_if(m_sessions, [&](const auto& entry) { return entry.second.LastUse < limit; });
}

// Always stores the cookie value in id, even when no session matches, and refreshes LastUse only
// for a session that exists.
TDemoGateway::TSession* TDemoGateway::session(const TWebRequest& request, QByteArray* id) {
    *id = CookieValue(request.Header("Cookie"), kSessionCookie);
    const auto it = m_sessions.find(*id);
    if (id->isEmpty() || it == m_sessions.end())
        return nullptr;
    it->second.LastUse = QDateTime::currentDateTime();
    return &it->second;
}

// HEAD is routed like GET. A known path used with a method it does not accept falls through to the
// 405 answer, and an unknown path gets 404 at once.
TWebResponse TDemoGateway::Handle(const TWebRequest& request) {
    dropExpired();
    const bool get = request.Method == "GET" || request.Method == "HEAD";
    const bool post = request.Method == "POST";
    const QByteArray& path = request.Path;
    QByteArray id;
    if (path == "/" || path == "/index.html" || path == "/login") {
        if (get)
            return loginPage(QString());
        if (post && path == "/login")
            return postLogin(request);
    } else if (path == "/send") {
        if (get) {
            // Looked up here for its cookie value and to refresh LastUse; sendForm looks the
            // session up again by that value.
            session(request, &id);
            return sendForm(id);
        }
        if (post)
            return postSend(request);
    } else if (path == "/obrazek.bmp") {
        if (get) {
            session(request, &id);
            return picture(id);
        }
    } else if (path == "/dostarczone") {
        // The delivery listing is shown without any login.
        if (get)
            return deliveriesPage();
    } else if (path == "/wyloguj") {
        if (get || post) {
            session(request, &id);
            return logout(id);
        }
    } else {
        return HtmlResponse(404, QStringLiteral("brak strony"),
                            ErrorParagraph(QStringLiteral("Nie ma takiej strony.")));
    }
    return HtmlResponse(405, QStringLiteral("błąd"),
                        ErrorParagraph(QStringLiteral("Ta strona nie przyjmuje takich żądań.")));
}

TWebResponse TDemoGateway::loginPage(const QString& error) {
    // Each rendering issues a new token. Only the kMaxLoginTokens newest are kept, so an old open
    // form may stop working before kIdleSeconds.
    const QByteArray token = NewToken();
    m_loginTokens[token] = QDateTime::currentDateTime();
    KeepNewest<decltype(m_loginTokens)>(m_loginTokens, kMaxLoginTokens,
                                        [](const QDateTime& issued) { return issued; });
    QString body = error.isEmpty() ? QString() : ErrorParagraph(error);
    body += QStringLiteral(
                "<form method=\"post\" action=\"/login\">\n"
                "<input type=\"hidden\" name=\"token\" value=\"") +
            QString::fromLatin1(token) +
            QStringLiteral(
                "\">\n"
                "<input type=\"hidden\" name=\"wersja\" value=\"2\">\n"
                "<p>Login: <input type=\"text\" name=\"login\"></p>\n"
                "<p>Hasło: <input type=\"password\" name=\"haslo\"></p>\n"
                "<p><input type=\"submit\" value=\"Zaloguj\"></p>\n"
                "</form>\n");
    return HtmlResponse(200, QStringLiteral("logowanie"), body);
}

// The token is erased before the password is checked, so a wrong password also uses up the form,
// and the reply is a fresh form with a new token. The hidden "wersja" field must be "2" as well.
TWebResponse TDemoGateway::postLogin(const TWebRequest& request) {
    const QHash<QString, QString> form = ParseForm(request.Body);
    const QString login = form.value(QStringLiteral("login"));
    // A login form is good for one try.
    const QByteArray token = form.value(QStringLiteral("token")).toLatin1();
    const bool tokenOk = !token.isEmpty() && m_loginTokens.erase(token) == 1 &&
                         form.value(QStringLiteral("wersja")) == u"2";
    if (!tokenOk) {
        event(QStringLiteral("odmowa logowania %1: formularz wygasl").arg(login));
        return loginPage(QStringLiteral("Formularz logowania wygasł. Zaloguj się ponownie."));
    }
    if (!CheckAccount(login, form.value(QStringLiteral("haslo")))) {
        event(QStringLiteral("odmowa logowania %1: bledne haslo").arg(login));
        return loginPage(QStringLiteral("Błędny login lub hasło."));
    }
    // A new session is created on each good login; any session named in the request's cookie is
    // left in place.
    const QByteArray id = NewToken();
    TSession& session = m_sessions[id];
    session.Login = login;
    session.LastUse = QDateTime::currentDateTime();
    // The new session has the newest LastUse, so capping at kMaxSessions removes an older one and
    // never the new one.
    KeepNewest<decltype(m_sessions)>(m_sessions, kMaxSessions,
                                     [](const TSession& s) { return s.LastUse; });
    event(QStringLiteral("zalogowano %1").arg(login));

    // Clients that do not follow the redirect read the same news from the body.
    TWebResponse response =
        HtmlResponse(302, QStringLiteral("zalogowano"),
                     QStringLiteral("<p class=\"konto\">Zalogowany: ") + Html(login) +
                         QStringLiteral("</p>\n<p><a href=\"/send\">Przejdź do formularza "
                                        "wysyłania</a></p>\n"));
    // The cookie gets the Secure attribute only when the request came over HTTPS.
    response.Headers.append({QByteArray("Location"), QByteArray("/send")});
    response.Headers.append(
        {QByteArray("Set-Cookie"), kSessionCookie + '=' + id + "; Path=/; HttpOnly" +
                                       (request.Secure ? QByteArray("; Secure") : QByteArray())});
    return response;
}

// Each rendering replaces FormToken, so only the newest form shown to a session can be sent. The
// remaining count is the limit minus today's total, but never below 0.
TWebResponse TDemoGateway::sendForm(const QByteArray& sessionId) {
    const auto it = m_sessions.find(sessionId);
    if (sessionId.isEmpty() || it == m_sessions.end())
        return NotLoggedIn();
    TSession& session = it->second;
    session.FormToken = NewToken();
    QString body = QStringLiteral("<p class=\"konto\">Zalogowany: ") + Html(session.Login) +
                   QStringLiteral(" | <a href=\"/wyloguj\">Wyloguj</a></p>\n");
    if (m_options.DailyLimit > 0) {
        const int left = std::max(0, m_options.DailyLimit - sentToday(session.Login));
        body += QStringLiteral("<p class=\"limit\">Pozostało dziś: %1</p>\n").arg(left);
    }
    body += QStringLiteral(
                "<form method=\"post\" action=\"/send\">\n"
                "<input type=\"hidden\" name=\"formularz\" value=\"") +
            QString::fromLatin1(session.FormToken) +
            QStringLiteral(
                "\">\n"
                "<input type=\"hidden\" name=\"krok\" value=\"wyslij\">\n"
                "<p>Numer odbiorcy: <input type=\"text\" name=\"numer\" "
                "maxlength=\"16\"></p>\n"
                "<p>Nadawca: <input type=\"text\" name=\"nadawca\" maxlength=\"11\"></p>\n"
                "<p>Treść:<br><textarea name=\"tresc\" rows=\"6\" "
                "cols=\"40\"></textarea></p>\n"
                "<p><input type=\"checkbox\" name=\"flash\" value=\"1\"> Flash SMS</p>\n");
    // A new code and seed are made on each rendering, and each code is also written as one line to
    // the answers file when that file is open. The "f" value in the image address is not read by
    // picture(), which finds the code through the session cookie.
    if (m_options.PicturePassword) {
        session.PictureCode = NewPictureCode();
        session.PictureSeed = QRandomGenerator::system()->generate();
        if (m_pictureAnswers.isOpen()) {
            m_pictureAnswers.write(session.PictureCode.toLatin1() + '\n');
            m_pictureAnswers.flush();
        }
        body += QStringLiteral("<p><img id=\"obrazek\" src=\"/obrazek.bmp?f=") +
                QString::fromLatin1(session.FormToken) +
                QStringLiteral(
                    "\" width=\"%1\" height=\"%2\"><br>Przepisz cyfry z obrazka: "
                    "<input type=\"text\" name=\"kod\" maxlength=\"8\"></p>\n")
                    .arg(kPictureWidth)
                    .arg(kPictureHeight);
    } else {
        // Clearing the code makes picture() answer 404 while the picture password is off.
        session.PictureCode.clear();
    }
    body += QStringLiteral("<p><input type=\"submit\" value=\"Wyślij\"></p>\n</form>\n");
    return HtmlResponse(200, QStringLiteral("wysyłanie"), body);
}

// The form token and picture code are taken out of the session before any check. A refused try
// therefore still uses them up, and the user must load /send again to get new ones.
TWebResponse TDemoGateway::postSend(const TWebRequest& request) {
    QByteArray id;
    TSession* session = this->session(request, &id);
    if (!session) {
        event(QStringLiteral("odmowa wyslania: brak sesji"));
        return NotLoggedIn();
    }
    const QHash<QString, QString> form = ParseForm(request.Body);
    // A form and its picture are good for one try.
    const QByteArray expected = std::exchange(session->FormToken, QByteArray());
    const QString code = std::exchange(session->PictureCode, QString());
    // Refusals use status 200 and link back to the form.
    auto refused = [&](const QString& error) {
        return HtmlResponse(
            200, QStringLiteral("błąd"),
            ErrorParagraph(error) +
                QStringLiteral("<p><a href=\"/send\">Wróć do formularza</a></p>\n"));
    };
    if (expected.isEmpty() || form.value(QStringLiteral("formularz")).toLatin1() != expected ||
        form.value(QStringLiteral("krok")) != u"wyslij") {
        const QString error = QStringLiteral("Formularz wygasł lub został już wysłany.");
        event(QStringLiteral("odmowa wyslania %1: %2").arg(session->Login, error));
        return refused(error);
    }
    // The typed code is trimmed before comparing. An empty stored code fails, which happens when
    // no picture was shown for this form.
    if (m_options.PicturePassword &&
        (code.isEmpty() || form.value(QStringLiteral("kod")).trimmed() != code)) {
        const QString error = QStringLiteral("Błędny kod z obrazka.");
        event(QStringLiteral("odmowa wyslania %1: %2").arg(session->Login, error));
        return refused(error);
    }
    TDelivery delivery;
    delivery.Login = session->Login;
    delivery.Number = form.value(QStringLiteral("numer"));
    delivery.Sender = form.value(QStringLiteral("nadawca"));
    delivery.Text = form.value(QStringLiteral("tresc"));
    delivery.Flash = form.value(QStringLiteral("flash")) == u"1";
    // Records whether the request came over HTTPS or HTTP in the delivery's "Droga" field.
    delivery.Via = request.Secure ? QStringLiteral("https") : QStringLiteral("http");
    const TDeliveryResult result = Deliver(delivery);
    if (!result.Ok)
        return refused(result.Error);
    return HtmlResponse(200, QStringLiteral("wysłano"),
                        QStringLiteral("<p class=\"wynik\">Wiadomość wysłana. Identyfikator: ") +
                            result.Id +
                            QStringLiteral("</p>\n<p><a href=\"/send\">Wyślij następną</a></p>\n"));
}

// Answers 404 when there is no session, or when its code is empty: no form with a picture has been
// shown yet, postSend has already used it, or the picture password is off.
TWebResponse TDemoGateway::picture(const QByteArray& sessionId) {
    const auto it = m_sessions.find(sessionId);
    if (sessionId.isEmpty() || it == m_sessions.end() || it->second.PictureCode.isEmpty()) {
        return HtmlResponse(404, QStringLiteral("brak obrazka"),
                            ErrorParagraph(QStringLiteral("Nie ma takiego obrazka.")));
    }
    TWebResponse response;
    response.ContentType = "image/bmp";
    response.Body = RenderPictureBmp(it->second.PictureCode, it->second.PictureSeed);
    return response;
}

// Reads the file through its own QFile, so it sees every line Deliver has flushed. For a 300 KiB
// file it seeks to the last 256 KiB, throws away the partial first line, and reads the rest.
TWebResponse TDemoGateway::deliveriesPage() {
    QByteArray tail;
    QFile file(m_options.DeliveriesFile);
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 size = file.size();
        if (size > kDeliveriesPageBytes && file.seek(size - kDeliveriesPageBytes)) {
            file.readLine(kDeliveriesPageBytes);  // the rest of a cut line
        }
        tail = file.read(kDeliveriesPageBytes);
    }
    QString rows;
    int count = 0;
    // The count is of the rows shown, which may be fewer than the file holds. Fields are shown
    // with their stored backslash escapes.
    for (const QByteArray& line : tail.split('\n')) {
        if (line.isEmpty())
            continue;
        ++count;
        rows += QStringLiteral("<tr>");
        for (const QByteArray& field : line.split('\t'))
            rows +=
                QStringLiteral("<td>") + Html(QString::fromUtf8(field)) + QStringLiteral("</td>");
        rows += QStringLiteral("</tr>\n");
    }
    QString body = QStringLiteral("<p>Dostarczone wiadomości: %1</p>\n").arg(count);
    if (count > 0) {
        body += QStringLiteral(
                    "<table border=\"1\">\n<tr><th>Identyfikator</th><th>Czas</th>"
                    "<th>Konto</th><th>Numer</th><th>Nadawca</th><th>Flash</th>"
                    "<th>Droga</th><th>Treść</th></tr>\n") +
                rows + QStringLiteral("</table>\n");
    }
    return HtmlResponse(200, QStringLiteral("dostarczone"), body);
}

// Works with or without a session. It erases any matching session, expires the cookie with
// Max-Age=0, and redirects to the login page.
TWebResponse TDemoGateway::logout(const QByteArray& sessionId) {
    if (!sessionId.isEmpty())
        m_sessions.erase(sessionId);
    TWebResponse response =
        HtmlResponse(302, QStringLiteral("wylogowano"), QStringLiteral("<p>Wylogowano.</p>\n"));
    response.Headers.append({QByteArray("Location"), QByteArray("/")});
    response.Headers.append({QByteArray("Set-Cookie"), kSessionCookie + "=; Path=/; Max-Age=0"});
    return response;
}
