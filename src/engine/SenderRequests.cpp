// The requests of the sender: the "HTTP", "HTTPS" and "SMTP" actions, their completions, the
// cookie jar between the clients and the session store, and the connection logs.

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "engine/ValueFunctions.h"
#include "engine/Sender.h"
#include "messages/Queue.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Builds and starts the sender's web and mail requests from the current command's values, and
// handles their completions. Each action clears the request state, fills a THttpRequest or a mail
// step, sets one of three in-flight flags and bumps m_requestSerial before starting its client.
// The matching done handler clears that flag, stops the time limit, and then advances, completes a
// pending command or reports a failed connection. Completions that arrive while m_executing is set
// are re-posted and dropped if m_requestSerial has moved on. Cookies live in m_jar, are pushed to
// both clients after changes and are mirrored into the session node, while logAction appends the
// last response to per-file connection logs.
const QString kOne = QStringLiteral("1");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");

bool IsOne(const QString& text) {
    return text == kOne;
}

// A TLS page as text lines, each ending in CR LF; the text ends at its first NUL.
QByteArray AsCrLfLines(QByteArray document) {
    // Everything from the first NUL on is dropped before the lines are split; a document with no
    // NUL is kept whole.
    const qsizetype nul = document.indexOf('\0');
    if (nul >= 0)
        document.truncate(nul);
    QByteArray out;
    out.reserve(document.size() + document.size() / 16);
    const qsizetype n = document.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = document[i];
        if (c != '\r' && c != '\n')
            continue;
        // Each line end (CR, LF or the pair CR LF) closes the text since lineStart, which is
        // written out with one CR LF; e.g. "a\rb\n\nc" gives "a\r\nb\r\n\r\nc\r\n".
        out += QByteArrayView(document).sliced(lineStart, i - lineStart);
        out += "\r\n";
        // A CR directly followed by LF is one line end, so the LF is skipped instead of producing
        // an extra empty line.
        if (c == '\r' && i + 1 < n && document[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    // Text after the last line end still gets a closing CR LF; an empty document, or one that
    // starts with NUL, yields an empty result.
    if (lineStart < n) {
        out += QByteArrayView(document).sliced(lineStart);
        out += "\r\n";
    }
    return out;
}

// Lines as a list editor splits a text: CR LF, LF or CR; a final line end adds no empty line.
QStringList TextLines(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    // Only one trailing empty entry is dropped: "a\n\n" splits to "a", "", "" and becomes "a", "";
    // an empty text splits to one empty entry and becomes an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString ContentTypeOf(const THttpResponse& response) {
    // The first Content-Type header wins, matched without regard to case; with none the result is
    // an empty string.
    for (const auto& [name, value] : response.Headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value).trimmed();
    }
    return QString();
}

int ReplyCode(const QString& reply) {
    bool ok = false;
    const int code = reply.left(3).toInt(&ok);
    // Only the first three characters are parsed; a reply shorter than three characters or not
    // starting with a number gives 0, which no mail step accepts.
    return ok && reply.size() >= 3 ? code : 0;
}

}  // namespace

// Turns a script-given file name into a path inside logDir, or an empty string when nothing should
// be written. Only the part after the last slash or backslash is kept, control characters and any
// of :*?"<>| are removed, and the rest is trimmed, so "..\x:y.txt" becomes "xy.txt". A name that
// ends up empty, "." or ".." gives an empty path, as does an empty logDir.
QString ConnectionLogPath(const QString& logDir, const QString& fileName) {
    if (logDir.isEmpty())
        return QString();
    QString name = fileName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    static const QString forbidden = QStringLiteral(":*?\"<>|");
    QString clean;
    for (const QChar c : name) {
        if (c.unicode() >= 32 && !forbidden.contains(c))
            clean += c;
    }
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QString();
    return QDir(logDir).filePath(clean);
}

// --- Cookies -----------------------------------------------------------------------------------

void TWysylacz::pushCookiesToClients() {
    // Both clients get the jar's current contents: the plain client as one header value, the TLS
    // client as name-value entries.
    m_http->SetCookieHeader(m_jar.CookieHeader());
    m_tls->SetCookies(m_jar.Entries());
}

void TWysylacz::RestoreCookiesFromSession() {
    // The jar is emptied first, so after a restore it holds only the cookies stored in the
    // session.
    m_jar.Clear();
    if (const TxdataNode* cookies = SessionNode()->FindChild(QStringLiteral("Ciastka"))) {
        for (const auto& cookie : cookies->Children()) {
            // Only children named Ciastko, in any case, are read; each one sets the cookie named
            // by its Nazwa value to its Wartosc value.
            if (cookie->Name().compare(QLatin1String("Ciastko"), Qt::CaseInsensitive) == 0) {
                m_jar.SetValue(cookie->GetValue(QStringLiteral("Nazwa")),
                               cookie->GetValue(QStringLiteral("Wartosc")));
            }
        }
    }
    pushCookiesToClients();
}

void TWysylacz::SaveCookiesToSession() {
    TxdataNode* session = SessionNode();
    if (!session)
        return;
    TxdataNode* cookies = session->GetOrAddChild(QStringLiteral("Ciastka"));
    // The stored list is rebuilt from the jar each time, so a cookie gone from the jar disappears
    // from the session as well.
    cookies->Clear();
    for (const auto& [name, value] : m_jar.Entries()) {
        TxdataNode* cookie = cookies->AddChild(QStringLiteral("Ciastko"));
        cookie->SetValue(QStringLiteral("Nazwa"), name);
        cookie->SetValue(QStringLiteral("Wartosc"), value);
    }
}

void TWysylacz::onHttpCookie(const QString& setCookie) {
    // Only the answer to a request of the active message may set cookies.
    if (!m_httpInFlight)
        return;
    // The jar changes first; then both clients and the session get its new contents.
    m_jar.SetFromHeader(setCookie);
    pushCookiesToClients();
    SaveCookiesToSession();
}

void TWysylacz::cookieAction() {
    // Only the Zmien function does anything. It feeds the jar a header built as name=value; so
    // that the same parser handles it. Unlike onHttpCookie, it does not write the session.
    if (CommandValue(QStringLiteral("Funkcja")) != QLatin1String("Zmien"))
        return;
    m_jar.SetFromHeader(CommandValue(QStringLiteral("Ciastko")) + u'=' +
                        CommandValue(QStringLiteral("Wartosc")) + u';');
    pushCookiesToClients();
}

// --- Requests ----------------------------------------------------------------------------------

void TWysylacz::resetRequestState() {
    m_requestBody.clear();
    m_response.clear();
}

void TWysylacz::startPlain(THttpRequest request) {
    // The stored credentials always overwrite whatever the caller put in the request.
    request.User = m_authUser;
    request.Password = m_authPassword;
    // A plain request still running is aborted before the new one starts; an Aborted completion is
    // dropped by onHttpDone.
    if (m_http->InFlight())
        m_http->Abort();
    m_plainLocation = request.Url;
    beforeRequest();
    // The flag and serial are set before Start, so a completion reported during Start already sees
    // this request as active and current.
    m_httpInFlight = true;
    ++m_requestSerial;
    m_http->Start(request);
}

void TWysylacz::startTls(const THttpRequest& request) {
    beforeRequest();
    m_tlsInFlight = true;
    ++m_requestSerial;
    m_tls->Start(request);
}

void TWysylacz::onRequestTimeLimit() {
    // The client is stopped first; what it reports about that is ignored, and the request ends
    // as one that could not get through.
    THttpResponse timedOut;
    timedOut.Error = TTransportError::Timeout;
    // The text is built once and logged only when one of the three requests is actually in flight;
    // the checks go in the order plain, TLS, mail.
    const QString line = RequestTimeLimitText(requestTimeLimitSeconds());
    if (m_httpInFlight) {
        m_http->Abort();
        LogMessage(line);
        // The synthetic Timeout result goes through the normal done handler, which still sees the
        // in-flight flag set and reports a failed connection.
        onHttpDone(timedOut);
    } else if (m_tlsInFlight) {
        m_tls->Abort();
        LogMessage(line);
        onTlsDone(timedOut);
    } else if (m_smtpInFlight) {
        m_smtp->Abort();
        LogMessage(line);
        // The running mail step is passed so the handler treats the timeout like a transport
        // failure of that step.
        onSmtpDone(m_smtpStep, TTransportError::Timeout);
    }
}

bool TWysylacz::utf8Form() const {
    return CommandValue(QStringLiteral("Kodowanie"))
               .compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
}

QString TWysylacz::requestUrl(bool utf8) const {
    const QString url = CommandValue(QStringLiteral("URL")).trimmed();
    // With UTF-8 chosen, non-ASCII characters of the trimmed URL are percent-encoded; otherwise
    // the URL is used as typed.
    return utf8 ? PercentEncodeNonAsciiUtf8(url) : url;
}

QString TWysylacz::formData(bool utf8) const {
    // The Dane value is filled in for the same encoding, UTF-8 or Cp1250, that formBytes later
    // uses for the body.
    return filledCommandValue(QStringLiteral("Dane"), utf8 ? TMessageTemplate::TEncoding::Utf8
                                                           : TMessageTemplate::TEncoding::Cp1250);
}

QByteArray TWysylacz::formBytes(const QString& data, bool utf8) const {
    return utf8 ? data.toUtf8() : Cp1250::Encode(data);
}

// Handles the Funkcja values Post, Get, Head and PostMultipart. Any other value returns without
// starting a request or setting m_commandWaits, after the request state has already been cleared.
void TWysylacz::httpAction() {
    resetRequestState();
    const QString function = CommandValue(QStringLiteral("Funkcja"));
    const bool utf8 = utf8Form();
    THttpRequest request;
    request.Url = requestUrl(utf8);
    request.Referer = CommandValue(QStringLiteral("Referer"));
    if (function == QLatin1String("Post")) {
        request.Method = "POST";
        request.ContentType = CommandValue(QStringLiteral("ContentType"));
        if (request.ContentType.isEmpty())
            request.ContentType = kFormContentType;
        QString data = formData(utf8);
        auto encode = utf8 ? &UrlEncodeAllUtf8 : &UrlEncodeAll;
        // Each child of the message's Hidden node is appended as &name=value, with both parts
        // URL-encoded in the chosen encoding, and Delete is then called on the Hidden node.
        if (TxdataNode* hidden = m_message->FindChild(QStringLiteral("Hidden"))) {
            for (const auto& field : hidden->Children()) {
                data += u'&' + encode(HiddenFieldName(field.get())) + u'=' +
                        encode(DecodeEntities(field->Value()));
            }
            hidden->Delete();
        }
        // Spaces in the whole body, hidden fields included, become + unless PozostawSpacje is
        // exactly 1.
        if (!IsOne(CommandValue(QStringLiteral("PozostawSpacje"))))
            data.replace(u' ', u'+');
        m_requestBody = formBytes(data, utf8);
    } else if (function == QLatin1String("Get")) {
        request.Method = "GET";
        const QString from = CommandValue(QStringLiteral("Od"));
        const QString to = CommandValue(QStringLiteral("Do"));
        // A range is sent only when both Od and Do are given; if only one is given, it is ignored.
        if (!from.isEmpty() && !to.isEmpty()) {
            request.RangeFrom = from;
            request.RangeTo = to;
        }
    } else if (function == QLatin1String("Head")) {
        request.Method = "HEAD";
    } else if (function == QLatin1String("PostMultipart")) {
        request.Method = "POST";
        // The boundary is a random value in [0, 2147483647) written as eight zero-padded
        // upper-case hex digits plus a fixed suffix; e.g. 0x1A2B3C gives "001A2B3C_Kurinos_R2".
        const QString boundary =
            QStringLiteral("%1")
                .arg(QRandomGenerator::global()->bounded(2147483647), 8, 16, QLatin1Char('0'))
                .toUpper() +
            QStringLiteral("_Kurinos_R2");
        QByteArray body;
        const TxdataNode* parts = m_command->FindChild(QStringLiteral("Dane"));
        // Without a Dane child the body stays empty, with no closing boundary, although the
        // content type still names the boundary.
        if (parts) {
            for (const auto& part : parts->Children()) {
                // Each part value is passed through ExpandValue, with false as its second
                // argument, before it is used.
                auto value = [&](const char* name) {
                    return ExpandValue(part->GetValue(QString::fromLatin1(name)), false);
                };
                // Boundary lines, headers and text values are Cp1250-encoded, while file contents
                // are appended as raw bytes.
                Cp1250::AppendEncoded(body,
                                      QStringLiteral("--") + boundary + QStringLiteral("\r\n"));
                const QString type = part->GetValue(QStringLiteral("Typ"));
                // A part whose Typ is neither Dana nor Plik still writes its opening boundary
                // line, but nothing else.
                if (type == QLatin1String("Dana")) {
                    Cp1250::AppendEncoded(
                        body, QStringLiteral("Content-Disposition: form-data; name=\"") +
                                  value("Nazwa") + QStringLiteral("\"\r\n\r\n") + value("Wartosc") +
                                  QStringLiteral("\r\n"));
                } else if (type == QLatin1String("Plik")) {
                    const QString source = value("Zrodlo");
                    Cp1250::AppendEncoded(
                        body, QStringLiteral("Content-Disposition: form-data; name=\"") +
                                  value("Nazwa") + QStringLiteral("\"; filename=\"") + source +
                                  QStringLiteral("\"\r\nContent-Type: ") + value("ContentType") +
                                  QStringLiteral("\r\n\r\n"));
                    QFile file(localPath(source));
                    // An empty Zrodlo or a file that cannot be opened leaves the part's content
                    // empty; its headers and closing CR LF are still written.
                    if (!source.isEmpty() && file.open(QIODevice::ReadOnly))
                        body += file.readAll();
                    body += "\r\n";
                }
            }
            Cp1250::AppendEncoded(body, QStringLiteral("--") + boundary + QStringLiteral("--\r\n"));
        }
        request.ContentType = QStringLiteral("multipart/form-data; boundary=") + boundary;
        m_requestBody = body;
    } else {
        return;
    }
    request.Body = m_requestBody;
    m_commandWaits = true;
    startPlain(request);
}

void TWysylacz::onHttpDone(const THttpResponse& response) {
    // While a command is executing, the result is re-posted to the event loop. If another request
    // has started by the time it runs, m_requestSerial has changed and the stale result is
    // dropped.
    if (m_executing) {
        QMetaObject::invokeMethod(
            this,
            [this, request = m_requestSerial, response] {
                if (request == m_requestSerial)
                    onHttpDone(response);
            },
            Qt::QueuedConnection);
        return;
    }
    // A result that arrives when no plain request is in flight is ignored, as is an Aborted result
    // from startPlain or the time limit.
    if (!m_httpInFlight || response.Error == TTransportError::Aborted)
        return;
    m_httpInFlight = false;
    stopRequestLimit();
    // After redirects the final URL becomes the current location; if it is empty, the requested
    // URL stays.
    if (!response.FinalUrl.isEmpty())
        m_plainLocation = response.FinalUrl;
    // The body is stored even when the request failed.
    m_response = response.Body;
    // The pending kind is read and cleared before any branch, so neither the failure path nor the
    // picture path leaves it set.
    const bool picture = m_pending == TPending::PicturePlain;
    m_pending = TPending::None;
    if (response.Error != TTransportError::None) {
        ConnectionFailed(TConnection::Plain);
        return;
    }
    // The pending command is completed only if m_serial is unchanged after askPicturePassword
    // returns.
    if (picture) {
        const quint64 serial = m_serial;
        askPicturePassword(response.Body, PictureTypeFor(ContentTypeOf(response)));
        if (serial == m_serial)
            completePendingCommand();
        return;
    }
    Advance();
}

// Only Post and Get start a TLS request and return Pending. Any other function merges the TLS
// client's cookies into the jar, reports a failed connection and returns Done.
TCommandResult TWysylacz::httpsAction() {
    resetRequestState();
    const QString function = CommandValue(QStringLiteral("Funkcja"));
    const bool utf8 = utf8Form();
    THttpRequest request;
    if (function == QLatin1String("Post")) {
        QString data = formData(utf8);
        // Spaces always become + here: unlike httpAction, there is no PozostawSpacje choice, no
        // Hidden fields and no custom ContentType.
        data.replace(u' ', u'+');
        request.Method = "POST";
        request.Body = formBytes(data, utf8);
        request.ContentType = kFormContentType;
        m_pending = TPending::HttpsPost;
    } else if (function == QLatin1String("Get")) {
        request.Method = "GET";
        m_pending = TPending::HttpsGet;
    } else {
        finishHttps(true);
        return TCommandResult::Done;
    }
    request.Referer = CommandValue(QStringLiteral("Referer"));
    request.Url = requestUrl(utf8);
    request.User = m_authUser;
    request.Password = m_authPassword;
    startTls(request);
    return TCommandResult::Pending;
}

void TWysylacz::finishHttps(bool failed) {
    // Cookies held by the TLS client are merged into the jar name by name, whether or not the
    // request failed; here the jar is neither pushed to the clients nor saved.
    for (const auto& [name, value] : m_tls->Cookies())
        m_jar.SetValue(name, value);
    if (failed)
        ConnectionFailed(TConnection::Tls);
}

void TWysylacz::onTlsDone(const THttpResponse& response) {
    if (m_executing) {
        QMetaObject::invokeMethod(
            this,
            [this, request = m_requestSerial, response] {
                if (request == m_requestSerial)
                    onTlsDone(response);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_tlsInFlight || response.Error == TTransportError::Aborted)
        return;
    m_tlsInFlight = false;
    stopRequestLimit();
    const TPending pending = m_pending;
    m_pending = TPending::None;
    const bool failed = response.Error != TTransportError::None;
    if (pending == TPending::PictureTls) {
        // A picture that did not come is no reason to stop: the user sees an empty prompt.
        const quint64 serial = m_serial;
        askPicturePassword(failed ? QByteArray() : response.Body,
                           PictureTypeFor(failed ? QString() : ContentTypeOf(response)));
        if (serial == m_serial)
            completePendingCommand();
        return;
    }
    // A GET page is normalised to CR LF lines cut at its first NUL, and a POST answer is kept as
    // received; on failure m_response is left untouched.
    if (!failed) {
        m_response = pending == TPending::HttpsGet ? AsCrLfLines(response.Body) : response.Body;
    }
    finishHttps(failed);
    // The pending command is completed after finishHttps in both the success and the failure case.
    completePendingCommand();
}

void TWysylacz::smtpAction() {
    resetRequestState();
    const QString function = CommandValue(QStringLiteral("Funkcja"));
    // Result recognition after a mail step sees the code of the step before.
    const QString previousReply = m_smtp->LastReply().left(3);
    if (function == QLatin1String("Open")) {
        TSmtpOpen open;
        open.Host = CommandValue(QStringLiteral("Host"));
        open.Port = CommandValue(QStringLiteral("Port"));
        open.User = CommandValue(QStringLiteral("Username"));
        open.Password = CommandValue(QStringLiteral("Password"));
        const QString auth = CommandValue(QStringLiteral("AuthType"));
        // AuthType 1 or 2 is passed as that number; anything else, including an empty value,
        // becomes 0.
        open.AuthType = auth == QLatin1String("1") ? 1 : auth == QLatin1String("2") ? 2 : 0;
        if (open.Port.isEmpty())
            open.Port = QStringLiteral("smtp");
        m_commandWaits = true;
        // The mail client is aborted before a new Open, while Mail goes on with the client as it
        // is.
        m_smtp->Abort();
        beforeRequest();
        m_smtpStep = TSmtpStep::Open;
        m_smtpInFlight = true;
        ++m_requestSerial;
        m_smtp->Open(open);
    } else if (function == QLatin1String("Mail")) {
        TSmtpMail mail;
        mail.From = CommandValue(QStringLiteral("FromName"));
        // Recipients are the non-blank lines of RcptName, trimmed.
        for (const QString& line : TextLines(CommandValue(QStringLiteral("RcptName")))) {
            if (!line.trimmed().isEmpty())
                mail.Recipients.append(line.trimmed());
        }
        // Body lines are kept as they are, blank ones included; only one trailing line end is
        // dropped.
        mail.Body = TextLines(CommandValue(QStringLiteral("MailMessage")));
        mail.HdrFrom = CommandValue(QStringLiteral("HdrFrom"));
        mail.HdrTo = CommandValue(QStringLiteral("HdrTo"));
        mail.HdrCc = CommandValue(QStringLiteral("HdrCc"));
        mail.HdrReplyTo = CommandValue(QStringLiteral("HdrReplyTo"));
        mail.HdrReturnPath = CommandValue(QStringLiteral("HdrReturnPath"));
        mail.HdrSubject = CommandValue(QStringLiteral("HdrSubject"));
        mail.HdrSender = CommandValue(QStringLiteral("HdrSender"));
        mail.Charset = QStringLiteral("windows-1250");
        m_commandWaits = true;
        beforeRequest();
        m_smtpStep = TSmtpStep::Mail;
        m_smtpInFlight = true;
        ++m_requestSerial;
        m_smtp->Mail(mail);
    } else {
        // Other functions start nothing and leave m_response empty.
        return;
    }
    // m_response holds the code of the reply before this step, e.g. "250", so it can be used for
    // result recognition.
    m_response = Cp1250::Encode(previousReply);
}

void TWysylacz::onSmtpDone(TSmtpStep step, TTransportError error) {
    // Completions that arrive during execution are deferred and checked against m_requestSerial,
    // as in onHttpDone.
    if (m_executing) {
        QMetaObject::invokeMethod(
            this,
            [this, request = m_requestSerial, step, error] {
                if (request == m_requestSerial)
                    onSmtpDone(step, error);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_smtpInFlight || error == TTransportError::Aborted)
        return;
    m_smtpInFlight = false;
    stopRequestLimit();
    // A transport error or timeout reports a failed mail connection without looking at the reply.
    if (error != TTransportError::None) {
        ConnectionFailed(TConnection::Mail);
        return;
    }
    // Acceptance depends on the step: Open needs 235 or 250, Mail needs 250 and Quit needs 221.
    // For example, a 550 after Mail marks the message not sent and finishes it without advancing.
    const int code = ReplyCode(m_smtp->LastReply());
    bool accepted = false;
    switch (step) {
        case TSmtpStep::Open:
            accepted = code == 235 || code == 250;
            break;
        case TSmtpStep::Mail:
            accepted = code == 250;
            break;
        case TSmtpStep::Quit:
            accepted = code == 221;
            break;
    }
    if (accepted) {
        Advance();
        return;
    }
    MarkNotSent(QString());
    FinishMessage();
}

void TWysylacz::logAction() {
    const QString function = CommandValue(QStringLiteral("Funkcja"));
    // Pokaz writes the Co value to the log. ZapiszOdbior appends the last response to a connection
    // log, but only while LogConnections is on. Other functions do nothing.
    if (function == QLatin1String("Pokaz")) {
        LogMessage(CommandValue(QStringLiteral("Co")));
        return;
    }
    if (function != QLatin1String("ZapiszOdbior") || !settings().LogConnections) {
        return;
    }
    const QString logDir = m_ctx.Paths().ProfileLogDir;
    const QString fileName = CommandValue(QStringLiteral("Plik"));
    // A script names the same file for every message it sends.
    if (fileName != m_logFileName || logDir != m_logDir) {
        // The cleaned path is cached and recomputed only when the file name or the log directory
        // changes.
        m_logPath = ConnectionLogPath(logDir, fileName);
        m_logFileName = fileName;
        m_logDir = logDir;
    }
    const QString path = m_logPath;
    if (path.isEmpty())
        return;
    // A run appends to the same few files message after message: they stay open until it ends.
    std::unique_ptr<QFile>& file = m_connectionLogs[path];
    if (!file) {
        // The directory is created only when the path first enters the map.
        QDir().mkpath(logDir);
        file = std::make_unique<QFile>(path);
    }
    // A file that cannot be written is passed over: the script cannot do anything about it.
    if (!AppendConnectionLog(*file, m_response))
        m_connectionLogs.erase(path);
}

// Appends at most kConnectionLogReplyCap bytes of the reply, opening the file in append mode if
// needed. It returns false when opening fails or a write falls short. When the position has
// reached kConnectionLogRotateSize, the file is renamed to its name plus .1, replacing an older
// one, and reopened as a new file before writing.
bool AppendConnectionLog(QFile& file, const QByteArray& reply) {
    // Unbuffered: what was received is in the file at once, whatever happens next.
    constexpr auto kMode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!file.isOpen() && !file.open(kMode))
        return false;
    // A file open for appending stands at its end: its position is its size, known without
    // asking the system at every answer.
    if (file.pos() >= kConnectionLogRotateSize) {
        file.close();
        const QString older = file.fileName() + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(file.fileName(), older);
        if (!file.open(kMode))
            return false;
    }
    // A reply longer than the cap is cut; with a cap of 1000, a 1500-byte reply writes 1000 bytes
    // and then a Cp1250 note giving 500 as the number of omitted bytes.
    const qint64 kept = std::min<qint64>(reply.size(), kConnectionLogReplyCap);
    bool ok = file.write(reply.constData(), kept) == kept;
    if (kept < reply.size()) {
        const QString note = QStringLiteral("\r\n[... pominięto %1 bajtów odpowiedzi ...]\r\n")
                                 .arg(reply.size() - kept);
        // The note's result is combined with the first write's, so a short write in either one
        // returns false.
        ok = file.write(Cp1250::Encode(note)) > 0 && ok;
    }
    return ok;
}
