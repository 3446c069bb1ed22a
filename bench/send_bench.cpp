// Sends 1,000 messages through the local demo gateway with the sender of the program (a real
// profile on disk, the shipped Demo script, the network transports) and, in the same run, makes
// the same requests with a plain libcurl loop. Prints both rates in messages per second and the
// engine's share of the plain loop's rate.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

#include "engine/Sending.h"
#include "engine/uWysylacz.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "xml/Cp1250.h"
#include "xml/TxdataNode.h"

namespace {

constexpr int kMessages = 1000;
// The plain loop sends these first so that neither side meets a cold gateway.
constexpr int kWarmUpMessages = 20;
constexpr int kRunLimitMs = 120000;
constexpr double kBar = 0.8;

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

bool CopyFlatDir(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    if (!source.exists())
        return false;
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

int CountLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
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
    int Sent = 0;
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

    bool Prepare(const QString& gatewayUrl, bool logConnections, int firstNumber, QString* error) {
        const QString root = m_dir.path() + u'/';
        const QString program = root + QStringLiteral("program/");
        if (!m_dir.isValid() ||
            !CopyFlatDir(BinDir() + QStringLiteral("/dane"), program + QStringLiteral("dane")) ||
            !CopyFlatDir(BinDir() + QStringLiteral("/grafika"),
                         program + QStringLiteral("grafika"))) {
            *error = QStringLiteral("cannot copy dane/ and grafika/ from ") + BinDir();
            return false;
        }
        TProfileEnvironment env;
        env.ProgramDir = program;
        env.AppDataDir = root + QStringLiteral("appdata/");
        env.ProfileIniPath = program + QStringLiteral("profile.ini");
        env.ProfileRootOverride = root + QStringLiteral("profile/");
        env.SecretKeyPath = root + QStringLiteral("secret.key");
        env.LockDir = root + QStringLiteral("locks/");
        m_ctx = std::make_unique<TProfileContext>(env);
        AddDataCoreSubsystems(*m_ctx);
        m_ctx->AddSubsystem(std::make_unique<TSending>());
        if (!m_ctx->Open()) {
            *error = QStringLiteral("the profile did not open: ") + m_ctx->Error();
            return false;
        }
        m_ctx->Config().SetConfigString(QStringLiteral("LogujPolaczenia"),
                                        logConnections ? QStringLiteral("1") : QStringLiteral("0"));

        const TxdataNode* gateway = m_ctx->Find<TReferenceData>()->FindGateway(kGatewayId);
        const TAccountBook book = m_ctx->Find<TAccounts>()->Book();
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
        TQueue* queue = m_ctx->Find<TQueue>();
        for (int i = 0; i < kMessages; ++i) {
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
        if (!saved.ok) {
            *error = QStringLiteral("the queue was not saved: ") + saved.error;
            return false;
        }
        return true;
    }

    // One send run over the whole queue, timed from its start to its end (archiving and the
    // last save of the queue included).
    TPhaseResult Send() {
        TPhaseResult result;
        TWysylacz* sender = m_ctx->Find<TSending>()->Sender();
        if (!sender) {
            result.Error = QStringLiteral("no sender");
            return result;
        }
        QEventLoop loop;
        LogRunProgress(*sender, &loop);
        bool ended = false;
        QObject::connect(sender, &TWysylacz::RunEnded, &loop, [&](int) {
            ended = true;
            loop.quit();
        });
        QTimer::singleShot(kRunLimitMs, &loop, [&] { loop.quit(); });
        QElapsedTimer timer;
        timer.start();
        sender->StartRun();
        if (sender->IsSending())
            loop.exec();
        result.Seconds = double(timer.nsecsElapsed()) / 1e9;
        result.Sent = sender->Sent();
        if (!ended) {
            result.Error = QStringLiteral("the run did not end in time");
            sender->Stop();
        } else if (!m_prompts.Calls().empty()) {
            result.Error = QStringLiteral("the run asked: ") + m_prompts.Describe();
        } else if (result.Sent != kMessages) {
            result.Error = QStringLiteral("the run sent %1 of %2; last log lines: %3")
                               .arg(result.Sent)
                               .arg(kMessages)
                               .arg(m_log.Lines().mid(m_log.Lines().size() - 12).join(u'\n'));
        } else {
            result.Ok = true;
        }
        return result;
    }

    QString ConnectionLogDir() const { return m_ctx->Paths().ProfileLogDir; }

private:
    QTemporaryDir m_dir;
    // The log pane keeps every line.
    CaptureLogSink m_log;
    ScopedLogSink m_logGuard;
    ScriptedPrompts m_prompts;
    ScopedPromptBoxes m_promptGuard;
    std::unique_ptr<TProfileContext> m_ctx;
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

// Logs in once, then per message takes the send form for its one-time token and posts it.
TPhaseResult RunPlainLoop(const QString& gatewayUrl, int count, int firstNumber) {
    TPhaseResult result;
    const QByteArray loggedIn = Cp1250::Encode(QStringLiteral("Zalogowany: "));
    const QByteArray sent = Cp1250::Encode(QStringLiteral("Wiadomość wysłana"));
    const std::string text = Cp1250::Encode(kText).toStdString();
    const std::string login = kLogin.toStdString();
    const std::string password = kPassword.toStdString();

    QElapsedTimer timer;
    timer.start();
    TPlainClient client(gatewayUrl.toStdString());
    std::string page;
    if (!client.Request("/", {}, nullptr, false, &page)) {
        result.Error = QStringLiteral("the login page did not come");
        return result;
    }
    const std::string loginBody = "login=" + TPlainClient::Escape(login) +
                                  "&haslo=" + TPlainClient::Escape(password) +
                                  "&token=" + TPlainClient::Escape(HiddenValue(page, "token")) +
                                  "&wersja=" + TPlainClient::Escape(HiddenValue(page, "wersja"));
    if (!client.Request("/login", "/", &loginBody, true, &page) ||
        page.find(loggedIn.constData()) == std::string::npos) {
        result.Error = QStringLiteral("the plain loop was not logged in");
        return result;
    }
    for (int i = 0; i < count; ++i) {
        if (!client.Request("/send", "/", nullptr, false, &page)) {
            result.Error = QStringLiteral("the send form did not come");
            return result;
        }
        const std::string body =
            "numer=48" + std::to_string(firstNumber + i) +
            "&nadawca=" + TPlainClient::Escape(Cp1250::Encode(kSender).toStdString()) +
            "&tresc=" + TPlainClient::Escape(text) +
            "&flash=0&kod=&formularz=" + TPlainClient::Escape(HiddenValue(page, "formularz")) +
            "&krok=" + TPlainClient::Escape(HiddenValue(page, "krok"));
        if (!client.Request("/send", "/send", &body, false, &page)) {
            result.Error = QStringLiteral("the form was not posted");
            return result;
        }
        if (page.find(sent.constData()) != std::string::npos)
            ++result.Sent;
    }
    result.Seconds = double(timer.nsecsElapsed()) / 1e9;
    result.Ok = result.Sent == count;
    if (!result.Ok)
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

// Arg: the "LogujPolaczenia" setting of the profile (connection logs written or not).
void BM_SendThousandMessages(benchmark::State& state) {
    const bool logConnections = state.range(0) != 0;
    QString error;
    TGateway* gateway = SharedGateway(&error);
    if (!gateway) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    static bool warmedUp = false;
    if (!warmedUp) {
        warmedUp = true;
        const TPhaseResult warmUp = RunPlainLoop(gateway->Url(), kWarmUpMessages, 500000000);
        if (!warmUp.Ok) {
            state.SkipWithError(("warm-up: " + warmUp.Error).toStdString().c_str());
            return;
        }
    }

    TPhaseResult engine;
    TPhaseResult plain;
    for (auto _ : state) {
        state.PauseTiming();
        TEngineProfile profile;
        const bool prepared = profile.Prepare(gateway->Url(), logConnections, 600000000, &error);
        state.ResumeTiming();
        if (!prepared) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        const int before = gateway->Deliveries();
        engine = profile.Send();
        const int byEngine = gateway->Deliveries() - before;
        if (engine.Ok && byEngine != kMessages) {
            engine.Ok = false;
            engine.Error = QStringLiteral("the gateway delivered %1 of the engine's %2")
                               .arg(byEngine)
                               .arg(kMessages);
        }
        if (!engine.Ok) {
            state.SkipWithError(("engine: " + engine.Error).toStdString().c_str());
            return;
        }

        const int beforePlain = gateway->Deliveries();
        plain = RunPlainLoop(gateway->Url(), kMessages, 700000000);
        const int byPlain = gateway->Deliveries() - beforePlain;
        if (plain.Ok && byPlain != kMessages) {
            plain.Ok = false;
            plain.Error = QStringLiteral("the gateway delivered %1 of the plain loop's %2")
                              .arg(byPlain)
                              .arg(kMessages);
        }
        if (!plain.Ok) {
            state.SkipWithError(("plain libcurl: " + plain.Error).toStdString().c_str());
            return;
        }
        state.SetIterationTime(engine.Seconds);
    }

    const double engineRate = kMessages / engine.Seconds;
    const double plainRate = kMessages / plain.Seconds;
    const double ratio = engineRate / plainRate;
    state.counters["engine_msg_per_s"] = engineRate;
    state.counters["plain_msg_per_s"] = plainRate;
    state.counters["ratio"] = ratio;
    std::printf(
        "LogujPolaczenia=%d: engine: %.0f msg/s, plain libcurl: %.0f msg/s, ratio: %.2f "
        "(bar %.1f: %s)\n",
        logConnections ? 1 : 0, engineRate, plainRate, ratio, kBar,
        ratio >= kBar ? "met" : "NOT met");
    std::fflush(stdout);
}

BENCHMARK(BM_SendThousandMessages)
    ->ArgName("LogujPolaczenia")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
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
