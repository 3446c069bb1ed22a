/*
 * Builds the sender's network clients and ties the sender and its due-time scheduler to the open
 * profile. MakeNetworkTransports creates the HTTP, TLS and SMTP clients and shares the PlikCA file
 * among them. LogRunProgress turns the sender's signals into log lines. TSending builds the sender
 * on Opened, from the injected factory or the network clients, then builds the scheduler over the
 * queue and that sender. On Shutdown it destroys them in the reverse order.
 */
#include "engine/Sending.h"

#include <QSslCertificate>

#include "engine/HttpClient.h"
#include "engine/SmtpClient.h"
#include "engine/DueTimeScheduler.h"
#include "engine/TlsClient.h"
#include "messages/Queue.h"
#include "store/Configuration.h"
#include "store/Log.h"

TSenderTransports MakeNetworkTransports(const TKonfiguracja& config, QString* error) {
    const QString caFile = config.ConfigString(QStringLiteral("PlikCA")).trimmed();
    auto http = std::make_unique<THttpClient>();
    auto tls = std::make_unique<TTlsClient>();
    auto smtp = std::make_unique<TSmtpClient>();
    if (!caFile.isEmpty()) {
        QString problem;
        // The TLS client gets the file only after the HTTP client accepts it, and SMTP only when
        // both accept. The reported problem is the text from the HTTP client's SetCaBundle.
        const bool usable = http->SetCaBundle(caFile, &problem) && tls->SetCaBundle(caFile);
        if (usable)
            smtp->SetExtraCaCertificates(QSslCertificate::fromPath(caFile));
        else if (error)
            *error = problem;
    }
    TSenderTransports transports{std::move(http), std::move(tls), std::move(smtp), {}};
    // Each call makes a new, separate HTTP client for reports.
    transports.ReportClient = [] { return std::make_unique<THttpClient>(); };
    return transports;
}

void LogRunProgress(TWysylacz& sender, QObject* context) {
    QObject::connect(&sender, &TWysylacz::RunStarted, context, [](bool timerMode) {
        LogEmptyLine();
        LogMessage(timerMode ? QStringLiteral("Rozpoczęcie automatycznego wysyłania..")
                             : QStringLiteral("Rozpoczęcie wysyłania.."));
    });
    QObject::connect(&sender, &TWysylacz::MessageStarted, context, [](int position) {
        LogEmptyLine();
        LogMessage(QStringLiteral("Wysyłanie wiadomości #") + QString::number(position));
    });
}

TSending::TSending(const TDataCore& core, TTransportFactory factory)
    : m_core(core), m_factory(std::move(factory)) {}

TSending::~TSending() = default;

// An injected factory replaces the network clients and skips the PlikCA check. The scheduler is
// built after the sender because it takes a reference to it, and one Reschedule plans the first
// due time.
void TSending::Opened(TProfileContext& ctx) {
    TSenderTransports transports;
    if (m_factory) {
        transports = m_factory(ctx.Configuration());
    } else {
        QString problem;
        transports = MakeNetworkTransports(ctx.Configuration(), &problem);
        if (!problem.isEmpty())
            LogMessage(QStringLiteral("Nie można użyć pliku certyfikatów (PlikCA): ") + problem);
    }
    m_sender = std::make_unique<TWysylacz>(ctx, m_core, std::move(transports));
    m_scheduler = std::make_unique<TTerminTimer>(m_core.Queue, *m_sender);
    m_scheduler->Reschedule();
}

void TSending::Shutdown(TProfileContext&) {
    // A run cut short by closing the program leaves its sent records marked in the queue,
    // which is saved after this.
    m_scheduler.reset();
    // The sender goes after the scheduler, which holds a reference to it.
    m_sender.reset();
}
