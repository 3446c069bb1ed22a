/*
 * Runs libcurl transfers on the Qt event loop. TCurlLoop owns one multi handle, and curl tells it
 * through OnSocketChange and OnTimerChange which sockets to watch and when to time out. These
 * become QSocketNotifiers and one single-shot QTimer, and every event runs Action, which drives
 * curl and then hands finished and sent transfers to their callbacks. TCurlExchange configures one
 * easy handle and collects headers, Set-Cookie values and a size-limited body; TCurlHandlePool
 * recycles easy handles. TCurlRequest ties an exchange to a loop, and its serial number keeps a
 * late report from finishing a newer request.
 */
#include "engine/CurlLoop.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include "xml/Cp1250.h"

namespace {

void InitCurlOnce() {
    // A static local makes curl_global_init run once, on the first call from any of the users
    // below.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(result);
}

const char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0)";

// A header line as curl hands it over, read in place.
QByteArrayView WithoutLineEnd(const char* data, size_t size) {
    // The view points into curl's buffer without copying, so it is valid only during the callback.
    QByteArrayView line(data, qsizetype(size));
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

}  // namespace

// ---- TCurlLoop ----

TCurlLoop::TCurlLoop(QObject* parent) : QObject(parent) {
    InitCurlOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &TCurlLoop::OnSocketChange);
    // Both callbacks get this as their user data, so the destructor must detach them before the
    // multi handle closes connections.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &TCurlLoop::OnTimerChange);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    // A timer expiry is passed to curl as CURL_SOCKET_TIMEOUT with no events.
    connect(&m_timer, &QTimer::timeout, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlLoop::~TCurlLoop() {
    // Closing connections below must not call back into a half-destroyed object.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, static_cast<curl_socket_callback>(nullptr));
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION,
                      static_cast<curl_multi_timer_callback>(nullptr));
    // Handles are detached without calling their finished callbacks; the easy handles themselves
    // are not freed here.
    for (const auto& transfer : m_transfers) {
        curl_multi_remove_handle(m_multi, transfer.first);
    }
    m_transfers.clear();
    curl_multi_cleanup(m_multi);
    // Notifiers of active watches and spares are deleted here.
    for (const auto& watch : m_watches) {
        delete watch.second.Read;
        delete watch.second.Write;
    }
    qDeleteAll(m_spareReads);
    qDeleteAll(m_spareWrites);
}

bool TCurlLoop::Add(CURL* easy, TFinished finished, TSent sent) {
    Q_ASSERT(!m_inCurl);
    // A null handle or one already added gives false.
    if (easy == nullptr || m_transfers.count(easy) != 0) {
        return false;
    }
    TTransfer& transfer = m_transfers[easy];
    // The id grows with each Add, so a handle address used again gets a new id.
    transfer = TTransfer{this, ++m_nextId, std::move(finished), std::move(sent), false};
    if (transfer.Sent) {
        // Map entries stay where they are until erased, so curl may keep the address.
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &TCurlLoop::OnRequestReady);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    }
    // When curl refuses the handle, the entry and its callbacks are dropped and the caller gets
    // false.
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
        m_transfers.erase(easy);
        return false;
    }
    return true;
}

void TCurlLoop::Remove(CURL* easy) {
    Q_ASSERT(!m_inCurl);
    const auto it = m_transfers.find(easy);
    if (it == m_transfers.end()) {
        return;
    }
    // The entry is erased before detaching, so a removed transfer never gets its finished
    // callback.
    m_transfers.erase(it);
    curl_multi_remove_handle(m_multi, easy);
}

int TCurlLoop::OnSocketChange(CURL*, curl_socket_t socket, int what, void* loop, void*) {
    static_cast<TCurlLoop*>(loop)->Watch(socket, what);
    return 0;
}

int TCurlLoop::OnTimerChange(CURLM*, long timeoutMs, void* loop) {
    QTimer& timer = static_cast<TCurlLoop*>(loop)->m_timer;
    // A negative timeout means curl wants no timer, and 0 fires on the next pass of the event
    // loop. The value is clamped to INT_MAX because QTimer takes an int of milliseconds.
    if (timeoutMs < 0) {
        timer.stop();
    } else {
        timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
    }
    return 0;
}

int TCurlLoop::OnRequestReady(void* data, char*, char*, int, int) {
    // Called inside curl just before the request is written; Action tells the owner afterwards.
    auto* transfer = static_cast<TTransfer*>(data);
    // This only sets flags; DeliverSent calls the owner after curl returns, while m_inCurl is
    // false.
    transfer->Going = true;
    transfer->Loop->m_anyGoing = true;
    return CURL_PREREQFUNC_OK;
}

void TCurlLoop::Watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        const auto it = m_watches.find(socket);
        if (it == m_watches.end()) {
            return;
        }
        // We may be inside the notifier's own signal, so it is not deleted here: it is disabled at
        // once, which keeps a new socket with the same number from meeting it, and kept for the
        // next socket. Deleting it later would cost the event loop a wake-up per connection.
        if (it->second.Read != nullptr) {
            it->second.Read->setEnabled(false);
            m_spareReads.push_back(it->second.Read);
        }
        if (it->second.Write != nullptr) {
            it->second.Write->setEnabled(false);
            m_spareWrites.push_back(it->second.Write);
        }
        m_watches.erase(it);
        return;
    }
    // CURL_POLL_IN wants read only, OUT write only and INOUT both; a notifier for an unwanted
    // direction is kept but disabled.
    const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    TWatch& watch = m_watches[socket];
    if (read && watch.Read == nullptr) {
        watch.Read = Notifier(socket, false);
    }
    if (write && watch.Write == nullptr) {
        watch.Write = Notifier(socket, true);
    }
    // setEnabled is called only when the state actually changes.
    if (watch.Read != nullptr && watch.Read->isEnabled() != read) {
        watch.Read->setEnabled(read);
    }
    if (watch.Write != nullptr && watch.Write->isEnabled() != write) {
        watch.Write->setEnabled(write);
    }
}

QSocketNotifier* TCurlLoop::Notifier(curl_socket_t socket, bool write) {
    // A spare of the same direction already carries its activated connection with the matching
    // event flag.
    std::vector<QSocketNotifier*>& spares = write ? m_spareWrites : m_spareReads;
    QSocketNotifier* notifier = nullptr;
    if (!spares.empty()) {
        notifier = spares.back();
        spares.pop_back();
    } else {
        notifier =
            new QSocketNotifier(write ? QSocketNotifier::Write : QSocketNotifier::Read, this);
        const int events = write ? CURL_CSELECT_OUT : CURL_CSELECT_IN;
        connect(notifier, &QSocketNotifier::activated, this,
                [this, events](QSocketDescriptor descriptor) {
                    // The socket from the signal goes to curl with CURL_CSELECT_IN or
                    // CURL_CSELECT_OUT.
                    Action(curl_socket_t(qintptr(descriptor)), events);
                });
    }
    // setSocket leaves the notifier disabled by its default argument, and Watch's checks then
    // enable it for the wanted direction.
    notifier->setSocket(qintptr(socket));
    return notifier;
}

void TCurlLoop::Action(curl_socket_t socket, int events) {
    int running = 0;
    // m_inCurl lets Add and Remove assert that no callback calls them from inside curl.
    m_inCurl = true;
    curl_multi_socket_action(m_multi, socket, events, &running);
    m_inCurl = false;
    // The QPointer notices when a completion callback destroys this loop, so DeliverSent is
    // skipped then.
    const QPointer<TCurlLoop> self(this);
    // Completions go first, so a transfer that finished in the same call has been erased and gets
    // no sent notice.
    DeliverCompletions();
    if (!self.isNull() && m_anyGoing) {
        DeliverSent();
    }
}

void TCurlLoop::DeliverSent() {
    m_anyGoing = false;
    // The pairs are collected first because a callback may change m_transfers while it is being
    // walked.
    std::vector<std::pair<CURL*, std::uint64_t>> sent;
    for (auto& [easy, transfer] : m_transfers) {
        if (transfer.Going) {
            transfer.Going = false;
            sent.emplace_back(easy, transfer.Id);
        }
    }
    // As with completions, a callback may change the transfers or destroy this loop.
    const QPointer<TCurlLoop> self(this);
    for (const auto& [easy, id] : sent) {
        if (self.isNull()) {
            return;
        }
        const auto it = m_transfers.find(easy);
        // Only the same transfer, with a matching id and a Sent callback, is notified.
        if (it != m_transfers.end() && it->second.Id == id && it->second.Sent) {
            // The callback is copied so it survives if it removes its own transfer.
            const TSent notify = it->second.Sent;
            notify();
        }
    }
}

void TCurlLoop::DeliverCompletions() {
    struct TDone {
        CURL* Easy;
        std::uint64_t Id;
        CURLcode Result;
    };
    std::vector<TDone> done;
    int queued = 0;
    // All queued messages are drained, but only DONE messages for handles still in the map are
    // kept.
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const auto it = m_transfers.find(message->easy_handle);
        if (it != m_transfers.end()) {
            done.push_back({message->easy_handle, it->second.Id, message->data.result});
        }
    }
    // A callback may remove or add transfers, or destroy this loop with its owner; the id check
    // keeps a handle address reused by a new transfer from taking an old completion.
    const QPointer<TCurlLoop> self(this);
    for (const TDone& item : done) {
        if (self.isNull()) {
            return;
        }
        const auto it = m_transfers.find(item.Easy);
        if (it == m_transfers.end() || it->second.Id != item.Id) {
            continue;
        }
        // The callback is moved out and the handle erased and detached before the call, so the
        // callback may free, pool or add the handle again.
        const TFinished finished = std::move(it->second.Finished);
        m_transfers.erase(it);
        curl_multi_remove_handle(m_multi, item.Easy);
        finished(item.Result);
    }
}

// ---- TCurlHandlePool ----

TCurlHandlePool::~TCurlHandlePool() {
    // Only spare handles are freed; handles taken out belong to whoever took them.
    for (CURL* easy : m_spare) {
        curl_easy_cleanup(easy);
    }
}

CURL* TCurlHandlePool::Take() {
    // An empty pool makes a new handle, which is null when curl_easy_init fails.
    if (m_spare.empty()) {
        InitCurlOnce();
        return curl_easy_init();
    }
    CURL* easy = m_spare.back();
    m_spare.pop_back();
    return easy;
}

void TCurlHandlePool::Give(CURL* easy) {
    if (easy == nullptr) {
        return;
    }
    // The reset drops options and user-data pointers set by the last exchange; handles beyond
    // kKept are freed instead.
    curl_easy_reset(easy);
    if (m_spare.size() >= kKept) {
        curl_easy_cleanup(easy);
        return;
    }
    m_spare.push_back(easy);
}

// ---- TCurlExchange ----

TCurlExchange::TCurlExchange(const TCurlSettings& settings, std::weak_ptr<TCurlHandlePool> pool)
    : m_pool(std::move(pool)) {
    InitCurlOnce();
    const std::shared_ptr<TCurlHandlePool> handles = m_pool.lock();
    // Without a live pool, the exchange makes and owns its own handle.
    m_easy = handles ? handles->Take() : curl_easy_init();
    // With no handle, every method below checks m_easy and does nothing.
    if (m_easy == nullptr) {
        return;
    }
    if (handles) {
        // A kept handle would otherwise resume a TLS session of an earlier request, which a new
        // handle never does.
        curl_easy_setopt(m_easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    // NOSIGNAL keeps curl from using signals for timeouts.
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    // The error buffer is a member, so the exchange must outlive its transfer; ErrorText reads it.
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Only http and https are allowed, also for redirect targets. Redirects are not followed, and
    // RedirectUrl exposes the target instead.
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Requests are sent as HTTP/1.0.
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, kUserAgent);
    // The peer certificate and the host name are both checked.
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &TCurlExchange::OnHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &TCurlExchange::OnBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    // A proxy's "200 Connection established" is not the server's answer.
    curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // CURL_BLOB_COPY makes curl copy the bytes, and an empty bundle leaves curl's default CA store
    // in use.
    if (!settings.CaCertificates.isEmpty()) {
        curl_blob blob{};
        blob.data = const_cast<char*>(settings.CaCertificates.constData());
        blob.len = size_t(settings.CaCertificates.size());
        blob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(m_easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Zero or less keeps curl's defaults. A stalled transfer is aborted after StallTimeout counts
    // below 1 byte per second, and both counts are passed to curl as seconds.
    if (settings.ConnectTimeout.count() > 0) {
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, long(settings.ConnectTimeout.count()));
    }
    if (settings.StallTimeout.count() > 0) {
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, long(settings.StallTimeout.count()));
    }

    // Empty strings also keep curl from taking a proxy or its exceptions from the environment.
    const TProxySettings& proxy = settings.Proxy;
    curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "");
    if (!proxy.IsSet()) {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        return;
    }
    // The host goes through HeaderSafe, that is CP1250 with CR, LF and NUL removed; curl copies
    // string options, so the temporary may go.
    curl_easy_setopt(m_easy, CURLOPT_PROXY, HeaderSafe(proxy.Host.trimmed()).constData());
    bool numeric = false;
    const uint port = proxy.Port.trimmed().toUInt(&numeric);
    // The port is set only for a number from 1 to 65535; otherwise curl keeps its default.
    if (numeric && port > 0 && port < 65536) {
        curl_easy_setopt(m_easy, CURLOPT_PROXYPORT, long(port));
    }
    // With tunnelling, requests go through the proxy by CONNECT.
    curl_easy_setopt(m_easy, CURLOPT_HTTPPROXYTUNNEL, settings.TunnelThroughProxy ? 1L : 0L);
    // Basic proxy authentication is used only with a user name; user and password are sent as
    // CP1250.
    if (!proxy.User.isEmpty()) {
        curl_easy_setopt(m_easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(m_easy, CURLOPT_PROXYUSERNAME, Cp1250::Encode(proxy.User).constData());
        curl_easy_setopt(m_easy, CURLOPT_PROXYPASSWORD, Cp1250::Encode(proxy.Password).constData());
    }
}

TCurlExchange::~TCurlExchange() {
    if (m_easy != nullptr) {
        // A live pool takes the handle back, and without one it is freed.
        if (const std::shared_ptr<TCurlHandlePool> handles = m_pool.lock()) {
            // Give resets the handle: it keeps no pointer into this object.
            handles->Give(m_easy);
        } else {
            curl_easy_cleanup(m_easy);
        }
    }
    // The header list is freed only after the handle is reset or cleaned up, since the handle
    // points at it until then.
    curl_slist_free_all(m_headerList);
}

void TCurlExchange::SetHeaderLines(const QList<QByteArray>& lines) {
    if (m_easy == nullptr) {
        return;
    }
    curl_slist* list = nullptr;
    for (const QByteArray& line : lines) {
        list = curl_slist_append(list, line.constData());
    }
    // The new list is set before the old one is freed, so the handle never points at freed memory.
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(m_headerList);
    m_headerList = list;
}

void TCurlExchange::SetMethod(const QByteArray& method, const QByteArray& body) {
    if (m_easy == nullptr) {
        return;
    }
    if (method == "POST") {
        // The size is set before COPYPOSTFIELDS, so curl copies exactly that many bytes, including
        // any NUL bytes.
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(m_easy, CURLOPT_COPYPOSTFIELDS, body.constData());
    } else if (method == "HEAD") {
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    }
}

int TCurlExchange::Status() const {
    long status = 0;
    if (m_easy != nullptr) {
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    }
    // 0 when there is no handle or no response was received.
    return int(status);
}

QString TCurlExchange::RedirectUrl() const {
    char* url = nullptr;
    if (m_easy == nullptr || curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &url) != CURLE_OK ||
        url == nullptr) {
        return {};
    }
    // The redirect target is decoded as Latin-1, and empty means there is no redirect.
    return QString::fromLatin1(url);
}

TTransportError TCurlExchange::ErrorKind(CURLcode result) const {
    // Maps curl codes to coarse kinds; any code not listed becomes Other.
    switch (result) {
        case CURLE_OK:
            return TTransportError::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TTransportError::HostNotFound;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return TTransportError::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return TTransportError::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return TTransportError::TlsFailed;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: {
            // A proxy that answers CONNECT with anything but 2xx ends up here too.
            long connectCode = 0;
            curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            // A CONNECT code of 0 means no CONNECT took place. So 407 gives ConnectFailed, while 0
            // or 200 gives ConnectionLost.
            if (connectCode != 0 && (connectCode < 200 || connectCode > 299)) {
                return TTransportError::ConnectFailed;
            }
            return TTransportError::ConnectionLost;
        }
        default:
            return TTransportError::Other;
    }
}

QString TCurlExchange::ErrorText(CURLcode result) const {
    if (result == CURLE_OK) {
        return {};
    }
    // The size limit is checked first, because OnBody's refusal makes curl report only a generic
    // write error.
    if (m_bodyTooLarge) {
        return QStringLiteral("The response is larger than %1 bytes").arg(kMaxBody);
    }
    // curl's detailed message, when one was written, is preferred to the generic text for the
    // code.
    if (m_errorBuffer[0] != '\0') {
        return QString::fromLocal8Bit(m_errorBuffer);
    }
    return QString::fromLatin1(curl_easy_strerror(result));
}

size_t TCurlExchange::OnHeader(char* data, size_t size, size_t count, void* exchange) {
    auto* self = static_cast<TCurlExchange*>(exchange);
    const size_t length = size * count;
    const QByteArrayView line = WithoutLineEnd(data, length);
    // Each status line clears the header list, so after "100 Continue" only the final response's
    // headers remain. Set-Cookie values collected so far are kept.
    if (line.startsWith("HTTP/")) {
        // A new response (after an interim one) starts its own header list.
        self->m_headers.clear();
        self->m_lastWasCookie = false;
        return length;
    }
    // The blank line that ends the headers is skipped.
    if (line.isEmpty()) {
        return length;
    }
    // A continuation line is joined to the previous value with a space; when that was Set-Cookie,
    // its stored copy is updated as well.
    if ((line.front() == ' ' || line.front() == '\t') && !self->m_headers.isEmpty()) {
        QByteArray& value = self->m_headers.last().second;
        value += ' ';
        value += line.trimmed();
        if (self->m_lastWasCookie) {
            self->m_setCookies.last() = value;
        }
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    // Lines without a colon, or with one at the start, are dropped.
    if (colon <= 0) {
        return length;
    }
    const QByteArrayView name = line.first(colon).trimmed();
    if (self->m_headers.isEmpty()) {
        // An answer brings a handful of headers: room for them at once.
        self->m_headers.reserve(16);
    }
    self->m_headers.append({name.toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    // The length test is a cheap filter before the case-insensitive compare.
    self->m_lastWasCookie =
        name.size() == 10 && name.compare("Set-Cookie", Qt::CaseInsensitive) == 0;
    if (self->m_lastWasCookie) {
        self->m_setCookies.append(self->m_headers.last().second);
    }
    return length;
}

size_t TCurlExchange::OnBody(char* data, size_t size, size_t count, void* exchange) {
    auto* self = static_cast<TCurlExchange*>(exchange);
    const size_t length = size * count;
    // The limit covers the bytes already kept plus this chunk; returning 0 makes curl abort the
    // transfer with a write error.
    if (self->m_body.size() + qsizetype(length) > kMaxBody) {
        self->m_bodyTooLarge = true;
        return 0;
    }
    self->m_body.append(data, qsizetype(length));
    return length;
}

// ---- helpers ----

QByteArray CurlUrl(QStringView url) {
    static const char kHex[] = "0123456789ABCDEF";
    const QStringView trimmed = url.trimmed();
    // The buffer allows three bytes per character, the worst case, and is cut to the length used
    // at the end.
    QByteArray out(trimmed.size() * 3, Qt::Uninitialized);
    char* dst = out.data();
    for (const QChar c : trimmed) {
        const char16_t unit = c.unicode();
        // Printable ASCII other than space passes as is, including "%", so existing escapes stay
        // untouched.
        if (unit > 0x20 && unit < 0x7f) {
            *dst++ = char(unit);
            continue;
        }
        // Anything else is percent-encoded as its CP1250 byte, so "a b" becomes "a%20b";
        // characters with no CP1250 byte are sent as "?" encoded as %3F.
        unsigned char byte = unit < 0x80 ? static_cast<unsigned char>(unit) : Cp1250::ByteFor(unit);
        if (byte == 0 && unit != 0) {
            byte = '?';
        }
        *dst++ = '%';
        *dst++ = kHex[byte >> 4];
        *dst++ = kHex[byte & 0x0f];
    }
    out.truncate(dst - out.constData());
    return out;
}

QByteArray HeaderSafe(QStringView value) {
    QByteArray bytes = Cp1250::Encode(value);
    // Removing CR, LF and NUL keeps a value from ending a header line or a C string early.
    bytes.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return bytes;
}

bool LoadCaCertificates(const QString& path, QByteArray& pem, QString& error) {
    QFile extra(path);
    if (!extra.open(QIODevice::ReadOnly)) {
        error = extra.errorString();
        return false;
    }
    const QByteArray added = extra.readAll();
    // The file needs at least one certificate marker; otherwise pem is left unchanged.
    if (!added.contains("-----BEGIN CERTIFICATE-----")) {
        error = QStringLiteral("%1 holds no PEM certificate").arg(path);
        return false;
    }
    QByteArray combined;
    InitCurlOnce();
    if (CURL* easy = curl_easy_init()) {
        char* defaultPath = nullptr;
        // curl's default CA file is read so that the extra certificates are added to the defaults
        // instead of replacing them; when it cannot be read, only the extra file is used.
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &defaultPath) == CURLE_OK &&
            defaultPath != nullptr) {
            QFile system(QString::fromLocal8Bit(defaultPath));
            if (system.open(QIODevice::ReadOnly)) {
                combined = system.readAll();
            }
        }
        curl_easy_cleanup(easy);
    }
    // A line end is put between the two bundles so the next BEGIN marker starts on its own line.
    if (!combined.isEmpty() && !combined.endsWith('\n')) {
        combined += '\n';
    }
    combined += added;
    pem = combined;
    return true;
}

bool SetCaBundle(TCurlSettings& settings, const QString& path, QString* error) {
    // An empty path clears the bundle, which brings back curl's default store.
    if (path.isEmpty()) {
        settings.CaCertificates.clear();
        return true;
    }
    QByteArray pem;
    QString problem;
    if (!LoadCaCertificates(path, pem, problem)) {
        // error may be null, in which case only the result tells of failure.
        if (error != nullptr) {
            *error = problem;
        }
        return false;
    }
    settings.CaCertificates = pem;
    return true;
}

TCurlRequest::TCurlRequest(TCurlLoop& loop, QObject* owner, TReport report)
    : m_loop(loop), m_owner(owner), m_report(std::move(report)) {}

TCurlRequest::~TCurlRequest() {
    // Detaching on destruction keeps the loop from calling a finished callback into a destroyed
    // request.
    if (m_exchange != nullptr) {
        m_loop.Remove(m_exchange->Easy());
    }
}

void TCurlRequest::Begin() {
    // A new serial makes any FailLater still pending from an earlier request do nothing.
    ++m_serial;
    m_inFlight = true;
}

void TCurlRequest::Run(std::unique_ptr<TCurlExchange> exchange, std::function<void(CURLcode)> done,
                       const QString& url, TCurlLoop::TSent sent) {
    CURL* easy = exchange->Easy();
    m_exchange = std::move(exchange);
    // Once the request is on the wire, m_retired is released before the caller's own sent callback
    // runs.
    auto onSent = [this, sent = std::move(sent)] {
        m_retired.reset();
        if (sent) {
            sent();
        }
    };
    // When Add fails, the exchange is destroyed, and the failure is reported on a later event-loop
    // pass, not from inside Run.
    if (!m_loop.Add(easy, std::move(done), std::move(onSent))) {
        m_exchange.reset();
        FailLater(TTransportError::Other, QStringLiteral("Cannot start the transfer"), url);
    }
}

void TCurlRequest::Abort(const QString& url) {
    // Nothing is reported when no request is running.
    if (!m_inFlight) {
        return;
    }
    if (m_exchange != nullptr) {
        // The handle is removed from the loop before the exchange gives it back or frees it.
        m_loop.Remove(m_exchange->Easy());
        m_exchange.reset();
    }
    THttpResponse response;
    response.Error = TTransportError::Aborted;
    response.ErrorText = QStringLiteral("Aborted");
    response.FinalUrl = url;
    Finish(response);
}

void TCurlRequest::FailLater(TTransportError error, const QString& text, const QString& url) {
    THttpResponse response;
    response.Error = error;
    response.ErrorText = text;
    response.FinalUrl = url;
    const std::uint64_t serial = m_serial;
    // The owner as context drops the call if the owner is gone; the flag and serial checks let an
    // Abort or a new Begin in between win.
    QTimer::singleShot(0, m_owner, [this, serial, response] {
        if (m_inFlight && m_serial == serial) {
            Finish(response);
        }
    });
}

void TCurlRequest::Finish(const THttpResponse& response) {
    // State is cleared before m_report, so the report may start a new request, and the new serial
    // voids any pending FailLater.
    m_inFlight = false;
    ++m_serial;
    m_report(response);
}

THttpResponse TCurlRequest::ResponseOf(const TCurlExchange& exchange, CURLcode result,
                                       const QString& url) {
    THttpResponse response;
    response.Error = exchange.ErrorKind(result);
    response.ErrorText = exchange.ErrorText(result);
    response.Status = exchange.Status();
    response.Body = exchange.Body();
    response.Headers = exchange.Headers();
    // FinalUrl is the requested URL, since redirects are not followed.
    response.FinalUrl = url;
    return response;
}
