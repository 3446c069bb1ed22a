// Sends 1,000 messages through the local demo gateway with the sender of the program (a real
// profile on disk, the shipped Demo script, the network transports) and, in the same run, makes
// the same requests with a plain libcurl loop. Prints both rates in messages per second and the
// engine's share of the plain loop's rate.
//
// Beside it, to tell where the engine's time goes: the plain loop once more with a sent mark
// forced to the disk after every message (what any sender that survives a crash pays), taking
// turns with the engine a hundred messages at a time, the engine's own HTTP client alone on the
// event loop, and one save of the run's queue.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "BenchProfile.h"
#include "engine/HttpClient.h"
#include "engine/Sending.h"
#include "engine/Sender.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "platform/Platform.h"
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

constexpr int kMessages = 1000;
// Both sides send these first, so that neither meets a cold gateway or a cold process.
constexpr int kWarmUpMessages = 50;
constexpr int kRunLimitMs = 120000;
constexpr double kBar = 0.8;
// The engine against the plain loop that forces a sent mark to the disk per message.
constexpr double kDurableBar = 0.9;
// Rounds of the three loops per setting (after one that warms up); the figures are the median
// round's.
constexpr int kRounds = 15;
// The engine and the durable plain loop take turns within a round, this many messages each, so
// that both meet the machine as it is at the same moments.
constexpr int kPiece = 100;

const QString kGatewayId = QStringLiteral("Demo");
const QString kLogin = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo");
const QString kSender = QStringLiteral("Demo");
const QString kText = QString::fromUtf8(
    "Przypominamy o wizycie jutro o 10:30 w gabinecie nr 4. Prosimy zabrać dowód osobisty. "
    "Zażółć gęślą jaźń.");

QString BinDir() {
    return QCoreApplication::applicationDirPath();
}

int CountLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
}

// Every thread of the process on that one processor; false when the system refused any.
bool PinProcess(pid_t pid, int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    bool pinned = true;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        pinned &= sched_setaffinity(pid_t(task.toInt()), sizeof(set), &set) == 0;
    return pinned && !tasks.isEmpty();
}

// The gateway stands in for a server on another computer: with two processors or more it gets
// one of its own and the three loops another, so that no loop's figure depends on where the
// scheduler happens to put the two processes. KURINOS_BENCH_SHARED_PROCESSORS=1 leaves both to
// the scheduler.
void PlaceProcesses(pid_t gateway) {
    if (qEnvironmentVariableIntValue("KURINOS_BENCH_SHARED_PROCESSORS") == 1) {
        std::printf(
            "the demo gateway and the loops share the processors (as the scheduler "
            "places them)\n");
        return;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
        std::printf("one processor: the demo gateway and the loops share it\n");
        return;
    }
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE && processors.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    }
    if (PinProcess(getpid(), processors[0]) && PinProcess(gateway, processors[1])) {
        std::printf("the loops run on processor %d, the demo gateway on processor %d\n",
                    processors[0], processors[1]);
    } else {
        std::printf(
            "the processors could not be assigned: the demo gateway and the loops share "
            "them\n");
    }
}

// The built demo gateway on a free loopback port. Its event lines go to a file: the plain
// loop does not run the event loop, and a full pipe would stall the gateway.
class TGateway {
public:
    ~TGateway() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool Start(QString* error) {
        if (!m_dir.isValid()) {
            *error = m_dir.errorString();
            return false;
        }
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("events.txt")));
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("errors.txt")));
        m_process.start(BinDir() + QStringLiteral("/kurinos-demo-gateway"),
                        {QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--deliveries"), DeliveriesFile()});
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        static const QRegularExpression address(
            QStringLiteral("^kurinos-demo-gateway: (http://127\\.0\\.0\\.1:\\d+)/?$"),
            QRegularExpression::MultilineOption);
        const QDeadlineTimer deadline(20000);
        for (;;) {
            QFile events(m_dir.filePath(QStringLiteral("events.txt")));
            if (events.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match =
                    address.match(QString::fromUtf8(events.readAll()));
                if (match.hasMatch()) {
                    m_url = match.captured(1);
                    PlaceProcesses(pid_t(m_process.processId()));
                    return true;
                }
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
                QFile errors(m_dir.filePath(QStringLiteral("errors.txt")));
                errors.open(QIODevice::ReadOnly);
                *error = QStringLiteral("the demo gateway did not come up: ") +
                         QString::fromUtf8(errors.readAll());
                return false;
            }
            QThread::msleep(20);
        }
    }

    // "http://127.0.0.1:PORT", without a closing slash.
    const QString& Url() const { return m_url; }
    QString DeliveriesFile() const { return m_dir.filePath(QStringLiteral("dostarczone.tsv")); }
    int Deliveries() const { return CountLines(DeliveriesFile()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_url;
};

struct TPhaseResult {
    bool Ok = false;
    QString Error;
    double Seconds = 0;
    // Processor time of this process over the phase: all of it, and the part spent in the kernel.
    double CpuSeconds = 0;
    double SystemCpuSeconds = 0;
    int Sent = 0;
};

struct TCpuTime {
    double Total = 0;
    double System = 0;
};

TCpuTime ProcessCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), seconds(usage.ru_stime)};
}

void SetCpuTime(const TCpuTime& start, TPhaseResult* result) {
    const TCpuTime end = ProcessCpuTime();
    result->CpuSeconds = end.Total - start.Total;
    result->SystemCpuSeconds = end.System - start.System;
}

// Adds the wall and processor time of its scope to the phase.
class TTimed {
public:
    explicit TTimed(TPhaseResult* result) : m_result(result), m_cpu(ProcessCpuTime()) {
        m_timer.start();
    }
    ~TTimed() {
        const TCpuTime end = ProcessCpuTime();
        m_result->Seconds += double(m_timer.nsecsElapsed()) / 1e9;
        m_result->CpuSeconds += end.Total - m_cpu.Total;
        m_result->SystemCpuSeconds += end.System - m_cpu.System;
    }

private:
    TPhaseResult* m_result;
    TCpuTime m_cpu;
    QElapsedTimer m_timer;
};

// --- The engine --------------------------------------------------------------------------------

// A fresh program directory and profile with the Demo account and the messages queued, as a user
// has them after writing the messages.
class TEngineProfile {
public:
    TEngineProfile() : m_logGuard(&m_log), m_promptGuard(&m_prompts) {}
    ~TEngineProfile() {
        if (m_ctx)
            m_ctx->Release();
    }

    bool Prepare(const QString& gatewayUrl, bool logConnections, int firstNumber, QString* error,
                 int count = kMessages) {
        m_count = count;
        const QString root = m_dir.path() + u'/';
        if (!m_dir.isValid() || !(m_ctx = OpenBenchProfile(root, error)))
            return false;
        m_ctx->Configuration().SetConfigString(
            QStringLiteral("LogujPolaczenia"),
            logConnections ? QStringLiteral("1") : QStringLiteral("0"));

        const TxdataNode* gateway = m_ctx->Reference()->FindGateway(kGatewayId);
        const TAccountBook book = m_ctx->Accounts()->Book();
        TxdataNode* container = gateway ? book.EnsureAccountContainer(gateway, true) : nullptr;
        if (!container) {
            *error = QStringLiteral("the catalogue has no Demo gateway with accounts");
            return false;
        }
        TxdataNode* account = container->GetOrAddChild(QStringLiteral("Uzytkownicy"))
                                  ->AddChild(TAccountBook::NewAccount());
        book.SetAccountValue(account, gateway, QStringLiteral("Login"), kLogin);
        book.SetAccountValue(account, gateway, QStringLiteral("Haslo"), kPassword);
        book.SetAccountValue(account, gateway, QStringLiteral("Serwer"), gatewayUrl);
        container->SetValue(QStringLiteral("Wybrany"), kLogin);

        // The fields a record written by the compose window has, in its order.
        TQueue* queue = m_ctx->Queue();
        for (int i = 0; i < count; ++i) {
            TxdataNode* record = queue->NewMessage();
            const QString zero = QStringLiteral("0");
            const QList<QPair<QString, QString>> fields = {
                {QStringLiteral("Kraj"), QStringLiteral("48")},
                {QStringLiteral("Numer"), QString::number(firstNumber + i)},
                {QStringLiteral("Nadawca"), kSender},
                {QStringLiteral("Dodatkowe"), QString()},
                {QStringLiteral("Bramka"), kGatewayId},
                {QStringLiteral("Termin"), zero},
                {QStringLiteral("TerminBramka"), zero},
                {QStringLiteral("TerminTimer"), zero},
                {QStringLiteral("TerminData"), QString()},
                {QStringLiteral("TerminGodzina"), QString()},
                {QStringLiteral("TylkoRaz"), zero},
                {QStringLiteral("TimerIloscProb"), zero},
                {QStringLiteral("Flash"), zero},
                {QStringLiteral("Unicode"), zero},
                {QStringLiteral("Archiwizuj"), QStringLiteral("1")},
                {QStringLiteral("ArchiwizujNaBramce"), zero},
                {QStringLiteral("Wyslany"), zero},
                {QStringLiteral("NieWysylaj"), zero},
            };
            for (const auto& [name, value] : fields)
                record->SetValue(name, value, true);
            record->SetValue(QStringLiteral("Tresc"), kText);
            record->SetValue(QStringLiteral("Uzytkownik"), kLogin, true);
        }
        const TDataFileResult saved = queue->Save();
        if (!saved.Ok) {
            *error = QStringLiteral("the queue was not saved: ") + saved.Error;
            return false;
        }
        return true;
    }

    // One send run over the whole queue, timed from its start to its end (archiving and the
    // last save of the queue included).
    // With between, the run stops after every kPiece messages it finishes (but the last) and
    // calls it; the time between takes is not the engine's.
    TPhaseResult Send(const std::function<void()>& between = {}) {
        TPhaseResult result;
        TWysylacz* sender = m_ctx->Sending()->Sender();
        if (!sender) {
            result.Error = QStringLiteral("no sender");
            return result;
        }
        QEventLoop loop;
        LogRunProgress(*sender, &loop);
        bool ended = false;
        QObject::connect(sender, &TWysylacz::RunEnded, &loop, [&](const TRunSummary&) {
            ended = true;
            loop.quit();
        });
        QTimer::singleShot(kRunLimitMs, &loop, [&] { loop.quit(); });
        int finished = 0;
        TPhaseResult betweenTakes;
        if (between) {
            QObject::connect(sender, &TWysylacz::MessageFinished, &loop, [&] {
                if (++finished % kPiece != 0 || finished >= m_count)
                    return;
                const TTimed timed(&betweenTakes);
                between();
            });
        }
        QElapsedTimer timer;
        const TCpuTime cpuStart = ProcessCpuTime();
        timer.start();
        sender->StartRun();
        if (sender->IsSending())
            loop.exec();
        result.Seconds = double(timer.nsecsElapsed()) / 1e9 - betweenTakes.Seconds;
        SetCpuTime(cpuStart, &result);
        result.CpuSeconds -= betweenTakes.CpuSeconds;
        result.SystemCpuSeconds -= betweenTakes.SystemCpuSeconds;
        result.Sent = sender->Sent();
        if (!ended) {
            result.Error = QStringLiteral("the run did not end in time");
            sender->Stop();
        } else if (!m_prompts.Calls().empty()) {
            result.Error = QStringLiteral("the run asked: ") + m_prompts.Describe();
        } else if (result.Sent != m_count) {
            result.Error = QStringLiteral("the run sent %1 of %2; last log lines: %3")
                               .arg(result.Sent)
                               .arg(m_count)
                               .arg(m_log.Lines().mid(m_log.Lines().size() - 12).join(u'\n'));
        } else {
            result.Ok = true;
        }
        return result;
    }

    TQueue& Queue() { return *m_ctx->Queue(); }

private:
    QTemporaryDir m_dir;
    // The log pane keeps every line.
    TCaptureLogSink m_log;
    TScopedLogSink m_logGuard;
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_promptGuard;
    std::unique_ptr<TProfileContext> m_ctx;
    int m_count = kMessages;
};

// --- The plain libcurl loop --------------------------------------------------------------------

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The value of the hidden field of that name in a page, or empty.
std::string HiddenValue(const std::string& page, const std::string& name) {
    const std::string marker = "name=\"" + name + "\" value=\"";
    const size_t start = page.find(marker);
    if (start == std::string::npos)
        return {};
    const size_t from = start + marker.size();
    const size_t end = page.find('"', from);
    return end == std::string::npos ? std::string() : page.substr(from, end - from);
}

// What the Demo script puts on the wire, done the plain way: the same requests and headers,
// HTTP/1.0, a new handle (and so a new connection) per request as the engine's client has,
// cookies kept by curl.
class TPlainClient {
public:
    explicit TPlainClient(std::string base) : m_base(std::move(base)) {
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        m_headers = curl_slist_append(
            nullptr, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        m_postHeaders = curl_slist_append(
            nullptr, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        m_postHeaders =
            curl_slist_append(m_postHeaders, "Content-Type: application/x-www-form-urlencoded");
    }
    ~TPlainClient() {
        curl_slist_free_all(m_headers);
        curl_slist_free_all(m_postHeaders);
        curl_share_cleanup(m_share);
    }
    TPlainClient(const TPlainClient&) = delete;
    TPlainClient& operator=(const TPlainClient&) = delete;

    const std::string& Base() const { return m_base; }

    // Fills the page; false on a transport error or a status other than 200.
    bool Request(const std::string& path, const std::string& referer, const std::string* body,
                 bool follow, std::string* page) {
        page->clear();
        CURL* easy = curl_easy_init();
        if (!easy)
            return false;
        const std::string url = m_base + path;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; MSIE 6.0)");
        curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, page);
        const std::string refererUrl = m_base + referer;
        if (!referer.empty())
            curl_easy_setopt(easy, CURLOPT_REFERER, refererUrl.c_str());
        if (body) {
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_postHeaders);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->c_str());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);
        }
        const CURLcode result = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        return result == CURLE_OK && status == 200;
    }

    static std::string Escape(std::string_view bytes) {
        std::string out;
        if (char* escaped = curl_easy_escape(nullptr, bytes.data(), int(bytes.size()))) {
            out = escaped;
            curl_free(escaped);
        }
        return out;
    }

private:
    std::string m_base;
    CURLSH* m_share = nullptr;
    curl_slist* m_headers = nullptr;
    curl_slist* m_postHeaders = nullptr;
};

// Logs in once, then per message takes the send form for its one-time token and posts it. With
// a sent log, every message taken is also marked there and the mark forced to the disk before
// the next one goes: the least any sender needs so that a crash never sends a message twice.
// Its time and processor time add up over Begin and every Send into the phase it is given, so
// that it can send its messages in pieces between others.
class TPlainLoop {
public:
    TPlainLoop(const QString& gatewayUrl, const QString& sentLog)
        : m_client(gatewayUrl.toStdString()), m_marks(sentLog) {}

    bool Begin(TPhaseResult* result) {
        const TTimed timed(result);
        if (!m_marks.fileName().isEmpty() &&
            !m_marks.open(QIODevice::WriteOnly | QIODevice::Append)) {
            result->Error = m_marks.errorString();
            return false;
        }
        std::string page;
        if (!m_client.Request("/", {}, nullptr, false, &page)) {
            result->Error = QStringLiteral("the login page did not come");
            return false;
        }
        const QByteArray loggedIn = Cp1250::Encode(QStringLiteral("Zalogowany: "));
        const std::string loginBody =
            "login=" + TPlainClient::Escape(kLogin.toStdString()) +
            "&haslo=" + TPlainClient::Escape(kPassword.toStdString()) +
            "&token=" + TPlainClient::Escape(HiddenValue(page, "token")) +
            "&wersja=" + TPlainClient::Escape(HiddenValue(page, "wersja"));
        if (!m_client.Request("/login", "/", &loginBody, true, &page) ||
            page.find(loggedIn.constData()) == std::string::npos) {
            result->Error = QStringLiteral("the plain loop was not logged in");
            return false;
        }
        return true;
    }

    bool Send(int count, int firstNumber, TPhaseResult* result) {
        const TTimed timed(result);
        const QByteArray sent = Cp1250::Encode(QStringLiteral("Wiadomość wysłana"));
        const std::string text = Cp1250::Encode(kText).toStdString();
        std::string page;
        for (int i = 0; i < count; ++i) {
            if (!m_client.Request("/send", "/", nullptr, false, &page)) {
                result->Error = QStringLiteral("the send form did not come");
                return false;
            }
            const std::string body =
                "numer=48" + std::to_string(firstNumber + i) +
                "&nadawca=" + TPlainClient::Escape(Cp1250::Encode(kSender).toStdString()) +
                "&tresc=" + TPlainClient::Escape(text) +
                "&flash=0&kod=&formularz=" + TPlainClient::Escape(HiddenValue(page, "formularz")) +
                "&krok=" + TPlainClient::Escape(HiddenValue(page, "krok"));
            if (!m_client.Request("/send", "/send", &body, false, &page)) {
                result->Error = QStringLiteral("the form was not posted");
                return false;
            }
            if (page.find(sent.constData()) == std::string::npos)
                continue;
            ++result->Sent;
            if (m_marks.isOpen()) {
                const QByteArray mark = "48" + QByteArray::number(firstNumber + i) + " 1\n";
                if (m_marks.write(mark) != mark.size() || !m_marks.flush() ||
                    ::fdatasync(m_marks.handle()) != 0) {
                    result->Error = QStringLiteral("the sent log was not written");
                    return false;
                }
            }
        }
        return true;
    }

private:
    TPlainClient m_client;
    QFile m_marks;
};

// Whether the loop's messages all reached the gateway, with the error when not.
void Conclude(int count, TPhaseResult* result) {
    result->Ok = result->Error.isEmpty() && result->Sent == count;
    if (!result->Ok && result->Error.isEmpty())
        result->Error = QStringLiteral("the gateway took %1 of %2").arg(result->Sent).arg(count);
}

TPhaseResult RunPlainLoop(const QString& gatewayUrl, int count, int firstNumber,
                          const QString& sentLog = QString()) {
    TPhaseResult result;
    TPlainLoop loop(gatewayUrl, sentLog);
    if (loop.Begin(&result))
        loop.Send(count, firstNumber, &result);
    Conclude(count, &result);
    return result;
}

// --- The engine's HTTP client alone ------------------------------------------------------------

// The same requests through the engine's own client on the event loop, without the script, the
// queue or anything else of a run: how much of the engine's time is its transport.
TPhaseResult RunClientLoop(const QString& gatewayUrl, int count, int firstNumber) {
    TPhaseResult result;
    const QByteArray loggedIn = Cp1250::Encode(QStringLiteral("Zalogowany: "));
    const QByteArray sent = Cp1250::Encode(QStringLiteral("Wiadomość wysłana"));
    const QString form = QStringLiteral("application/x-www-form-urlencoded");
    enum class TStep { LoginPage, Login, Form, Post };
    TStep step = TStep::LoginPage;
    int index = 0;

    THttpClient client;
    QEventLoop loop;
    auto start = [&](const char* path, const char* referer, const QByteArray& body) {
        THttpRequest request;
        request.Method = body.isNull() ? "GET" : "POST";
        request.Url = gatewayUrl + QLatin1String(path);
        if (referer)
            request.Referer = gatewayUrl + QLatin1String(referer);
        if (!body.isNull()) {
            request.Body = body;
            request.ContentType = form;
        }
        client.Start(request);
    };
    auto hidden = [](const QByteArray& page, const char* name) {
        const std::string value = HiddenValue(page.toStdString(), name);
        return QByteArray(TPlainClient::Escape(value).c_str());
    };
    auto fail = [&](const QString& error) {
        result.Error = error;
        loop.quit();
    };
    QObject::connect(&client, &IHttpClient::CookieReceived, &loop, [&](const QString& cookie) {
        client.SetCookieHeader(cookie.section(u';', 0, 0));
    });
    QObject::connect(&client, &IHttpClient::Done, &loop, [&](const THttpResponse& response) {
        if (response.Error != TTransportError::None || response.Status != 200)
            return fail(QStringLiteral("a request failed: ") + response.ErrorText);
        switch (step) {
            case TStep::LoginPage:
                step = TStep::Login;
                return start("/login", "/",
                             "login=demo&haslo=demo&token=" + hidden(response.Body, "token") +
                                 "&wersja=" + hidden(response.Body, "wersja"));
            case TStep::Login:
                if (!response.Body.contains(loggedIn))
                    return fail(QStringLiteral("not logged in"));
                break;
            case TStep::Form: {
                step = TStep::Post;
                const QByteArray body =
                    "numer=48" + QByteArray::number(firstNumber + index) +
                    "&nadawca=" + Cp1250::Encode(kSender).toPercentEncoding() +
                    "&tresc=" + Cp1250::Encode(kText).toPercentEncoding() +
                    "&flash=0&kod=&formularz=" + hidden(response.Body, "formularz") +
                    "&krok=" + hidden(response.Body, "krok");
                return start("/send", "/send", body);
            }
            case TStep::Post:
                if (response.Body.contains(sent))
                    ++result.Sent;
                ++index;
                break;
        }
        if (index == count)
            return loop.quit();
        step = TStep::Form;
        start("/send", "/", QByteArray());
    });
    QTimer::singleShot(kRunLimitMs, &loop, [&] { fail(QStringLiteral("no end in time")); });

    QElapsedTimer timer;
    timer.start();
    start("/", nullptr, QByteArray());
    loop.exec();
    result.Seconds = double(timer.nsecsElapsed()) / 1e9;
    result.Ok = result.Error.isEmpty() && result.Sent == count;
    if (result.Error.isEmpty() && !result.Ok)
        result.Error = QStringLiteral("the gateway took %1 of %2").arg(result.Sent).arg(count);
    return result;
}

// --- The benchmark -----------------------------------------------------------------------------

TGateway* SharedGateway(QString* error) {
    static std::unique_ptr<TGateway> gateway;
    static QString startError;
    if (!gateway && startError.isEmpty()) {
        auto started = std::make_unique<TGateway>();
        if (started->Start(&startError))
            gateway = std::move(started);
    }
    *error = startError;
    return gateway.get();
}

void Skip(benchmark::State& state, const char* what, const QString& error) {
    state.SkipWithError((std::string(what) + error.toStdString()).c_str());
}

// Whether the gateway's deliveries file grew by exactly the messages the phase sent.
void CheckDeliveries(TPhaseResult& phase, const TGateway& gateway, int before, const char* who) {
    const int delivered = gateway.Deliveries() - before;
    if (phase.Ok && delivered != kMessages) {
        phase.Ok = false;
        phase.Error = QStringLiteral("the gateway delivered %1 of the %2 messages of the %3")
                          .arg(delivered)
                          .arg(kMessages)
                          .arg(QLatin1String(who));
    }
}

struct TRound {
    TPhaseResult Engine;
    TPhaseResult Plain;
    TPhaseResult Durable;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintRound(bool logConnections, int round, const TRound& result) {
    const double engineRate = kMessages / result.Engine.Seconds;
    const double plainRate = kMessages / result.Plain.Seconds;
    const double durableRate = kMessages / result.Durable.Seconds;
    auto perMessage = [](double seconds) { return seconds * 1e6 / kMessages; };
    std::printf(
        "LogujPolaczenia=%d round %d: engine: %.0f msg/s, plain libcurl: %.0f msg/s, ratio: "
        "%.2f\n"
        "  processor time per message: engine %.0f us (kernel %.0f us), plain libcurl %.0f us "
        "(kernel %.0f us)\n"
        "  plain libcurl with a sent mark forced to disk per message: %.0f msg/s, "
        "engine / that: %.2f; its processor time per message %.0f us (kernel %.0f us)\n",
        logConnections ? 1 : 0, round + 1, engineRate, plainRate, engineRate / plainRate,
        perMessage(result.Engine.CpuSeconds), perMessage(result.Engine.SystemCpuSeconds),
        perMessage(result.Plain.CpuSeconds), perMessage(result.Plain.SystemCpuSeconds), durableRate,
        engineRate / durableRate, perMessage(result.Durable.CpuSeconds),
        perMessage(result.Durable.SystemCpuSeconds));
    std::fflush(stdout);
}

// Arg: the "LogujPolaczenia" setting of the profile (connection logs written or not).
void BM_SendThousandMessages(benchmark::State& state) {
    const bool logConnections = state.range(0) != 0;
    QString error;
    TGateway* gateway = SharedGateway(&error);
    if (!gateway) {
        Skip(state, "", error);
        return;
    }
    static bool warmedUp = false;
    if (!warmedUp) {
        warmedUp = true;
        const TPhaseResult warmUp = RunPlainLoop(gateway->Url(), kWarmUpMessages, 500000000);
        if (!warmUp.Ok) {
            Skip(state, "warm-up: ", warmUp.Error);
            return;
        }
        TEngineProfile engineWarmUp;
        if (!engineWarmUp.Prepare(gateway->Url(), logConnections, 510000000, &error,
                                  kWarmUpMessages)) {
            Skip(state, "engine warm-up: ", error);
            return;
        }
        const TPhaseResult engineWarmedUp = engineWarmUp.Send();
        if (!engineWarmedUp.Ok) {
            Skip(state, "engine warm-up: ", engineWarmedUp.Error);
            return;
        }
    }

    // The loops run several times over: a machine whose load or disk changes during the run
    // then moves every loop of a round alike, and the median round tells the engine's share
    // without the outliers. The durable plain loop takes turns with the engine inside its run;
    // the plain loop runs before it in every other round and after it in the rest, so that a
    // machine speeding up or slowing down during a round favours neither. A first round, not
    // counted, warms the machine up for this setting.
    std::vector<TRound> rounds;
    for (auto _ : state) {
        rounds.clear();
        double engineSeconds = 0;
        for (int round = -1; round < kRounds; ++round) {
            TRound result;
            const int offset = (round + 1) * kMessages;
            state.PauseTiming();
            TEngineProfile profile;
            const bool prepared =
                profile.Prepare(gateway->Url(), logConnections, 600000000 + offset, &error);
            state.ResumeTiming();
            if (!prepared) {
                Skip(state, "", error);
                return;
            }
            // The engine's run, with the durable plain loop taking its turns in it: the figure
            // the bar is about compares the two as the machine was at the same moments.
            auto engine = [&] {
                const QTemporaryDir marks;
                TPlainLoop durable(gateway->Url(), marks.filePath(QStringLiteral("wyslane.txt")));
                int next = 710000000 + offset;
                auto piece = [&] {
                    if (result.Durable.Error.isEmpty())
                        durable.Send(kPiece, next, &result.Durable);
                    next += kPiece;
                };
                const int before = gateway->Deliveries();
                if (durable.Begin(&result.Durable)) {
                    result.Engine = profile.Send(piece);
                    piece();
                }
                Conclude(kMessages, &result.Durable);
                const int delivered = gateway->Deliveries() - before;
                if (result.Engine.Ok && result.Durable.Ok && delivered != 2 * kMessages) {
                    result.Engine.Ok = false;
                    result.Engine.Error =
                        QStringLiteral(
                            "the gateway delivered %1 of the %2 messages of the engine "
                            "and the durable plain loop")
                            .arg(delivered)
                            .arg(2 * kMessages);
                }
                if (!result.Durable.Ok) {
                    Skip(state, "plain libcurl with a sent log: ", result.Durable.Error);
                    return false;
                }
                if (!result.Engine.Ok) {
                    Skip(state, "engine: ", result.Engine.Error);
                    return false;
                }
                return true;
            };
            auto plain = [&] {
                state.PauseTiming();
                const int before = gateway->Deliveries();
                result.Plain = RunPlainLoop(gateway->Url(), kMessages, 700000000 + offset);
                CheckDeliveries(result.Plain, *gateway, before, "plain loop");
                state.ResumeTiming();
                if (!result.Plain.Ok) {
                    Skip(state, "plain libcurl: ", result.Plain.Error);
                    return false;
                }
                return true;
            };
            using TLoop = std::function<bool()>;
            const TLoop forwards[] = {engine, plain};
            const TLoop backwards[] = {plain, engine};
            for (const TLoop& loop : round % 2 != 0 ? backwards : forwards) {
                // Each loop starts on a quiet disk: what the one before wrote (the new profile,
                // the end of a run) is written back now, not during its flushes.
                state.PauseTiming();
                ::sync();
                state.ResumeTiming();
                if (!loop())
                    return;
            }
            if (round >= 0)
                engineSeconds += result.Engine.Seconds;
            if (round < 0)
                continue;
            PrintRound(logConnections, round, result);
            rounds.push_back(result);
        }
        state.SetIterationTime(engineSeconds / kRounds);
    }

    auto rate = [](const TPhaseResult& phase) { return kMessages / phase.Seconds; };
    std::vector<double> ratios;
    std::vector<double> durableRatios;
    for (const TRound& round : rounds) {
        ratios.push_back(rate(round.Engine) / rate(round.Plain));
        durableRatios.push_back(rate(round.Engine) / rate(round.Durable));
    }
    const double ratio = Median(ratios);
    const double durableRatio = Median(durableRatios);
    state.counters["ratio"] = ratio;
    state.counters["ratio_to_durable"] = durableRatio;
    std::printf(
        "LogujPolaczenia=%d, median of %d rounds: engine / plain libcurl: %.2f (bar %.1f: %s); "
        "engine / that: %.2f (bar %.1f: %s)\n",
        logConnections ? 1 : 0, kRounds, ratio, kBar, ratio >= kBar ? "met" : "NOT met",
        durableRatio, kDurableBar, durableRatio >= kDurableBar ? "met" : "NOT met");
    std::fflush(stdout);
}

BENCHMARK(BM_SendThousandMessages)
    ->ArgName("LogujPolaczenia")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The engine's HTTP client alone against the plain loop: the share of the gap that lies in the
// transport (libcurl's multi interface on the Qt event loop, a handle per request).
void BM_EngineClientOnly(benchmark::State& state) {
    QString error;
    TGateway* gateway = SharedGateway(&error);
    if (!gateway) {
        Skip(state, "", error);
        return;
    }
    TPhaseResult client;
    TPhaseResult plain;
    for (auto _ : state) {
        client = RunClientLoop(gateway->Url(), kMessages, 800000000);
        if (!client.Ok) {
            Skip(state, "engine client: ", client.Error);
            return;
        }
        plain = RunPlainLoop(gateway->Url(), kMessages, 900000000);
        if (!plain.Ok) {
            Skip(state, "plain libcurl: ", plain.Error);
            return;
        }
        state.SetIterationTime(client.Seconds);
    }
    const double clientRate = kMessages / client.Seconds;
    const double plainRate = kMessages / plain.Seconds;
    state.counters["client_msg_per_s"] = clientRate;
    state.counters["plain_msg_per_s"] = plainRate;
    state.counters["ratio"] = clientRate / plainRate;
    std::printf("engine HTTP client alone: %.0f msg/s, plain libcurl: %.0f msg/s, ratio: %.2f\n",
                clientRate, plainRate, clientRate / plainRate);
    std::fflush(stdout);
}

BENCHMARK(BM_EngineClientOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One save of the queue of such a run half way through (half of the records sent): what every
// message would cost if the run wrote the whole queue instead of a line of its journal.
void BM_QueueSaveDuringRun(benchmark::State& state) {
    QString error;
    TEngineProfile profile;
    if (!profile.Prepare(QStringLiteral("http://127.0.0.1:9"), true, 600000000, &error)) {
        Skip(state, "", error);
        return;
    }
    TQueue& queue = profile.Queue();
    for (int i = 1; i <= kMessages / 2; ++i) {
        TxdataNode* record = queue.Message(i);
        record->SetValue(QStringLiteral("Status"),
                         QString::fromUtf8("Wiadomość została wysłana - identyfikator DM000001"));
        record->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
        record->SetValue(QStringLiteral("DataWyslania"), QStringLiteral("2026-12-13 00:30:00"));
    }
    for (auto _ : state) {
        const TDataFileResult saved = queue.Save();
        if (!saved.Ok) {
            Skip(state, "", saved.Error);
            return;
        }
    }
    state.counters["file_kB"] = double(queue.Root()->PlainFileBytes().size()) / 1024.0;
}

BENCHMARK(BM_QueueSaveDuringRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The engine runs as kurinos-cli runs it.
    UseQtEventDispatcher();
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
