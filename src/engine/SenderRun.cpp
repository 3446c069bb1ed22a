// The run level of the sender: one pass over the whole queue, from the start to the totals,
// the usage report and the archiving of what went out.

#include <utility>

#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

#include "engine/ValueFunctions.h"
#include "engine/Sender.h"
#include "messages/Archive.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "reference/GatewayCatalogue.h"
#include "reference/Accounts.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "xml/XmlNode.h"

namespace {

// Runs one pass of the sender over the queue. StartRun adds every eligible record to the batch and
// goes on through FinishMessage, and takeNext then moves m_position to each next eligible record
// and hands it to BeginMessage. EndRun logs the totals and may send a usage report, and finishRun
// then archives sent records, saves the queue and emits RunEnded. m_running guards against a
// second start and m_ending against a second end, while m_selecting turns a nested takeNext into
// another turn of its loop. Only the first save failure of a run is logged.
bool IsOne(const QString& text) {
    return text == QLatin1String("1");
}

}  // namespace

QString UsageReportUrl(const QString& vendorHost, int sent, int sentCharacters) {
    return QStringLiteral("http://%1/kurinos/top10.php?wersja=184&uid=&ile=%2&dl=%3")
        .arg(vendorHost)
        .arg(sent)
        .arg(sentCharacters);
}

QString VendorUserAgent() {
    return QStringLiteral("Mozilla/4.0 (compatible; Kurinos R2)");
}

// A record is eligible when Wyslany is not 1, NieWysylaj is exactly 0 (an empty value does not
// count), it is due and its timer attempt is unused. In a timer run without TimerWszystkie, Termin
// and TerminTimer must also both be 1.
bool TWysylacz::IsEligible(const TxdataNode* message) const {
    if (!message)
        return false;
    if (IsOne(message->GetValue(QStringLiteral("Wyslany"))))
        return false;
    if (message->GetValue(QStringLiteral("NieWysylaj")) != QLatin1String("0"))
        return false;
    if (!MessageDue(message) || TimerAttemptUsed(message))
        return false;
    if (m_timerMode && !m_ctx.Configuration().ConfigBool(QStringLiteral("TimerWszystkie"))) {
        return IsOne(message->GetValue(QStringLiteral("Termin"))) &&
               IsOne(message->GetValue(QStringLiteral("TerminTimer")));
    }
    return true;
}

void TWysylacz::SetBusy(bool busy) {
    m_running = busy;
    Q_EMIT BusyChanged(busy);
}

void TWysylacz::StartTimerRun() {
    if (m_running)
        return;
    // Timer mode is set only when no run is going; finishRun clears it again.
    m_timerMode = true;
    StartRun();
}

void TWysylacz::StartRun() {
    if (m_running)
        return;
    ApplyProxySettings();
    ResetRunState();
    m_scriptTexts.clear();
    m_scriptTextsSlots.fill({});
    m_command = nullptr;
    m_commandIndex = 0;
    m_message = nullptr;
    m_ending = false;
    m_saveFailureLogged = false;
    // The batch is filled from the whole queue before any message starts, and the run then
    // continues through FinishMessage with m_message null.
    for (const auto& record : m_core.Queue.Root()->Children()) {
        if (IsEligible(record.get()))
            AddToBatch(record.get());
    }
    Q_EMIT RunStarted(m_timerMode);
    SetBusy(true);
    m_startTick = CurrentClock().TickMs();
    FinishMessage();
}

void TWysylacz::takeNext() {
    if (!m_running || m_ending)
        return;
    // A script that ends without waiting for the network finishes its message inside
    // BeginMessage; the next record is then taken by this loop instead of one frame deeper.
    if (m_selecting) {
        m_selectAgain = true;
        return;
    }
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    do {
        m_selectAgain = false;
        const TQueue& queue = m_core.Queue;
        const int count = queue.Count();
        // m_position always moves at least one step and stops at the next eligible record or one
        // past the end; e.g. with count 3 and position 3 it becomes 4 and the run ends.
        while (m_position <= count) {
            ++m_position;
            if (m_position <= count && IsEligible(queue.Message(m_position)))
                break;
        }
        if (m_position > count) {
            EndRun();
            return;
        }
        TxdataNode* message = queue.Message(m_position);
        if (!BeginMessage(message, m_position)) {
            beginUnknownGateway(message, m_position);
            // That record is passed over; the run goes on with the next one.
            m_selectAgain = true;
        }
    } while (m_selectAgain && m_running && !m_ending && !MessageActive());
}

void TWysylacz::countTimerAttempt(TxdataNode* message) {
    const QString tries = QStringLiteral("TimerIloscProb");
    // TimerIloscProb is raised by one and stored on the record.
    SetStoredField(message, tries, QString::number(CounterValue(message->GetValue(tries)) + 1));
}

void TWysylacz::beginUnknownGateway(TxdataNode* message, int position) {
    // The record is taken like any other and stays unsent; its status and the log say why, and
    // the rest of the queue still goes out.
    ++m_attempted;
    QStringList fields;
    if (m_timerMode) {
        countTimerAttempt(message);
        fields.append(QStringLiteral("TimerIloscProb"));
    }
    const QString gatewayId = message->GetValue(QStringLiteral("Bramka"));
    // The batch's Numer counter under the gateway id and account key is raised by one, and the
    // nodes are created if needed.
    TxdataNode* counters = m_batch->GetOrAddChild(gatewayId)->GetOrAddChild(AccountKeyOf(message));
    const QString number = QStringLiteral("Numer");
    counters->SetValue(number, QString::number(CounterValue(counters->GetValue(number)) + 1));
    Q_EMIT MessageStarted(position);
    const QString status = NotSentStatus(
        QStringLiteral("nie ma bramki „%1” w katalogu bramek, wiadomość pominięta").arg(gatewayId));
    SetStoredField(message, QStringLiteral("Status"), status);
    fields.append(QStringLiteral("Status"));
    saveFields(message, fields, TJournalKeep::Written);
    LogMessage(status);
    Q_EMIT StatusChanged(message);
}

void TWysylacz::saveQueue() {
    m_changedFields.clear();
    if (!m_ctx.IsOpen())
        return;
    reportSaveFailure(m_core.Queue.Save());
}

void TWysylacz::saveRecord(TJournalKeep keep) {
    saveFields(m_message, std::exchange(m_changedFields, {}), keep);
}

void TWysylacz::saveFields(const TxdataNode* message, const QStringList& fields,
                           TJournalKeep keep) {
    if (m_ctx.IsOpen() && message)
        reportSaveFailure(m_core.Queue.SaveFields(message, fields, keep, m_position));
}

void TWysylacz::reportSaveFailure(const TDataFileResult& saved) {
    // Only the first failure of a run is logged; StartRun clears the flag.
    if (!saved.Ok && !m_saveFailureLogged) {
        m_saveFailureLogged = true;
        LogMessage(QStringLiteral("Nie można zapisać kolejki wiadomości: ") + saved.Error);
    }
}

void TWysylacz::Stop() {
    if (!m_running)
        return;
    LogMessage(StoppedStatus());
    if (m_reportClient) {
        // The run is past its messages; only the report is given up.
        disconnect(m_reportClient.get(), nullptr, this, nullptr);
        m_reportClient->Abort();
        m_reportClient.reset();
        finishRun();
    } else {
        EndRun();
    }
    m_pacingTimer->stop();
}

void TWysylacz::EndRun() {
    if (!m_running || m_ending)
        return;
    // m_ending is set before StopMessage, so any takeNext or EndRun call made during it returns at
    // once.
    m_ending = true;
    // Whatever is in flight is aborted; the message it was for says so.
    StopMessage();
    const qint64 endTick = CurrentClock().TickMs();
    LogEmptyLine();
    LogMessage(QStringLiteral("Koniec wysyłania"));
    LogMessage(QStringLiteral("Wysłane wiadomości: ") + QString::number(m_sent));
    const TKonfiguracja& config = m_ctx.Configuration();
    if (config.ConfigBool(QStringLiteral("PokazCzasWysylania"))) {
        // Elapsed milliseconds are rounded half to even; e.g. 2500 ms gives 2 s and 3500 ms gives
        // 4 s.
        const qint64 seconds = RoundHalfEven(double(endTick - m_startTick) / 1000.0);
        LogMessage(QStringLiteral("Czas wysyłania: ") + QString::number(seconds) +
                   QStringLiteral(" sek."));
    }
    const QString vendorHost = config.ConfigString(QStringLiteral("SerwerProducenta")).trimmed();
    // A report is sent only when WysylajStat is on, at least one message was sent, the host is not
    // empty and a client factory is set; otherwise the run finishes at once.
    if (config.ConfigBool(QStringLiteral("WysylajStat")) && m_sent > 0 && !vendorHost.isEmpty() &&
        m_makeReportClient) {
        LogMessage(QStringLiteral("Wysyłanie statystyk.."));
        m_reportClient = m_makeReportClient();
        TProxySettings proxy;
        // When Proxy is off, a default TProxySettings is passed.
        if (config.ConfigBool(QStringLiteral("Proxy"))) {
            proxy.Host = config.ConfigString(QStringLiteral("ProxyHost"));
            proxy.Port = config.ConfigString(QStringLiteral("ProxyPort"));
            proxy.User = config.ConfigString(QStringLiteral("ProxyUser"));
            proxy.Password = config.ConfigString(QStringLiteral("ProxyPass"));
        }
        m_reportClient->SetProxy(proxy);
        connect(m_reportClient.get(), &IHttpClient::Done, this, &TWysylacz::onReportDone);
        THttpRequest request;
        request.Method = "GET";
        request.Url = UsageReportUrl(vendorHost, m_sent, m_sentCharacters);
        request.UserAgent = VendorUserAgent();
        // The run stays busy while the report is under way; its answer finishes the run.
        m_reportClient->Start(request);
        return;
    }
    finishRun();
}

void TWysylacz::onReportDone(const THttpResponse& response) {
    // Answers after Stop has dropped the client, and Aborted answers, are ignored.
    if (!m_reportClient || response.Error == TTransportError::Aborted)
        return;
    // Let go of the client once its own signal has returned.
    IHttpClient* client = m_reportClient.release();
    disconnect(client, nullptr, this, nullptr);
    client->deleteLater();
    // A transport error or an HTTP status of 400 or above is logged as no connection.
    if (response.Error == TTransportError::None && response.Status < 400)
        LogMessage(QStringLiteral(".. statystyki wysłane."));
    else
        LogMessage(QStringLiteral(".. nie można połączyć z serwerem."));
    finishRun();
}

void TWysylacz::finishRun() {
    settleCounts();
    TQueue& queue = m_core.Queue;
    // Archiving runs if this run sent anything; otherwise the queue is searched until a record
    // with Wyslany 1 is found.
    bool anySent = m_sent > 0;
    // Records an interrupted run left sent in the queue leave it now too.
    for (int i = 1; !anySent && i <= queue.Count(); ++i)
        anySent = IsOne(queue.Message(i)->GetValue(QStringLiteral("Wyslany")));
    if (anySent) {
        const TArchivingResult archived = ArchiveSentMessages(queue, m_core.Archive);
        if (archived.ArchiveUsed && !archived.Saved.Ok) {
            LogMessage(QStringLiteral("Nie można zapisać archiwum wiadomości: ") +
                       archived.Saved.Error);
        }
    }
    m_pacingTimer->stop();
    m_waitingForDelay = false;
    saveQueue();
    // The list is refreshed and the due-time scheduler re-armed.
    queue.NotifyChanged();
    ReleaseRunState();
    m_ending = false;
    SetBusy(false);
    // The not-sent count is attempted minus sent; e.g. 5 attempted and 3 sent gives 2.
    const TRunSummary summary{m_attempted, m_sent, m_attempted - m_sent};
    // Timer mode is cleared before RunEnded is emitted, so a run that a handler starts from that
    // signal is not in timer mode unless StartTimerRun sets it.
    m_timerMode = false;
    Q_EMIT RunEnded(summary);
    if (m_ctx.Configuration().ConfigBool(QStringLiteral("SprawdzajWersjePo")))
        Q_EMIT VersionCheckRequested();
}
