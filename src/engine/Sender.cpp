/*
 * Sends queued message records by walking their gateway's script one command at a time.
 * BeginMessage finds the record's gateway and sets up the state for that message, Advance and
 * RunScript step through the commands, and ExecuteCommand checks each command's conditions and
 * delay before it runs the action. An action that starts an HTTP, TLS or SMTP request leaves the
 * walk, and completePendingCommand carries it on later. endMessage clears the cookies and
 * credentials, takes the script's variables out of the record, puts back the fields they covered,
 * saves the record and emits MessageFinished. m_serial moves each time a message begins or ends,
 * so a loop can tell that its message changed under it, and several memos keyed on a tree's
 * revision save reading the same account, settings and script texts again.
 */
#include "engine/Sender.h"

#include <algorithm>
#include <climits>

#include <QDir>
#include <QFile>
#include <QScopedValueRollback>
#include <QTimer>

#include "engine/ValueFunctions.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/Accounts.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "store/Log.h"
#include "store/ProfileContext.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Attribute that marks a record child as a script's scratch variable.
const QString kTemp = QStringLiteral("Temp");
// The attribute entry SetAttribute(kTemp, kOne) writes.
const QString kTempEntry = QStringLiteral("Temp=\"1\"");
const QString kOne = QStringLiteral("1");
// A record field that holds "1" ends the message once the current command has run.
const QString kNextMessage = QStringLiteral("PrzejdzDoNastepnego");
// The record's fields that say which account sends it.
const QString kGatewayField = QStringLiteral("Bramka");
const QString kAccountField = QStringLiteral("Uzytkownik");

// Only the exact text "1" counts as true; "true" and " 1" do not.
bool IsOne(const QString& text) {
    return text == kOne;
}

// A tree's revision; 0 without the tree.
quint64 RevisionOf(const TxdataNode* node) {
    return node ? node->Revision() : 0;
}

// Whether a script's variable name names the record's child of that name; anything else is a
// path.
bool IsPlainVariableName(const QString& name) {
    // A name that starts with '.' is handled as a path even when it is otherwise a valid element
    // name.
    return IsScriptElementName(name) && !name.startsWith(u'.');
}

// Whether the record's child is a script's scratch variable ("Temp" = "1"). A field with neither
// children nor attributes, what most of a record is, is not one.
bool IsScratch(const TxdataNode* child) {
    if (child->ChildCount() == 0 && child->AttributeCount() == 0)
        return false;
    return IsOne(child->GetValue(kTemp));
}

// A variable as setVariable makes it: a text with the one attribute Temp="1".
bool IsPlainVariable(const TxdataNode* child) {
    // The attribute entry is compared as text, so no attribute is parsed. A child with Temp="1"
    // and any other attribute is only scratch, not plain.
    return child->ChildCount() == 0 && child->AttributeCount() == 1 &&
           child->AttributeEntryView(0) == kTempEntry;
}

QString WithText(const char* base, const QString& text) {
    const QString head = QString::fromUtf8(base);
    // With an empty text the head gets an exclamation mark; otherwise the text is joined to it
    // after " - ". "Zalogowano" and "ok" give "Zalogowano - ok".
    return text.isEmpty() ? head + u'!' : head + QStringLiteral(" - ") + text;
}

// Whether an account value of that name lies outside the counters that sending adds to: a
// plain name, not the counters' element.
bool OutsideCounters(const QString& name) {
    // Worked out once, on the first call, from a fixed date; only the first '/'-separated segment
    // of the month path is kept, and the comparison ignores case.
    static const QString counters =
        AccountCounterPaths(QDate(2000, 1, 1)).Month.section(u'/', 0, 0);
    return IsScriptElementName(name) && name.compare(counters, Qt::CaseInsensitive) != 0;
}

}  // namespace

QString SentStatus(const QString& text) {
    return WithText("Wiadomość została wysłana", text);
}

QString NotSentStatus(const QString& text) {
    return WithText("Wiadomość NIE została wysłana", text);
}

QString LoggedInStatus(const QString& text) {
    return WithText("Zalogowano", text);
}

QString NotLoggedInStatus(const QString& text) {
    return WithText("Nie zalogowano", text);
}

QString ConnectionFailedStatus() {
    return QStringLiteral("Nie można nawiązać połączenia!");
}

QString StoppedStatus() {
    return QStringLiteral("Wysyłanie przerwane przez użytkownika!");
}

QString RequestTimeLimitText(int seconds) {
    return QStringLiteral("Bramka nie odpowiedziała w całości w ciągu %1 s - połączenie przerwane.")
        .arg(seconds);
}

TDelayCheck CheckDelay(TxdataNode* gateway, const QString& accountKey, const TxdataNode* command,
                       const TxdataNode* message, const QDateTime& now) {
    TDelayCheck result;
    const TxdataNode* limit = command ? command->FindChild(QStringLiteral("Opoznienie")) : nullptr;
    // Nothing is changed in the result when there is no gateway, no delay element or no message,
    // and likewise below when the delay text or the last send time is empty.
    if (!gateway || !limit || !message)
        return result;
    const TxdataNode* history = GatewaySendState(gateway, accountKey);
    const QString delayText = command->GetValue(QStringLiteral("Opoznienie"));
    if (delayText.isEmpty())
        return result;
    QString last = history->GetValue(QStringLiteral("OstatniSMS"));
    if (last.isEmpty())
        return result;
    // With TylkoTenSamNumer set to "1", the wait runs from the last send to this message's country
    // and number rather than from the account's last send.
    if (IsOne(limit->GetValue(QStringLiteral("TylkoTenSamNumer")))) {
        last = LastGatewaySendToText(gateway, accountKey, message->GetValue(QStringLiteral("Kraj")),
                                     message->GetValue(QStringLiteral("Numer")));
        if (last.isEmpty())
            return result;
    }
    // The delay is read as a time of day whose milliseconds since midnight give its length: 1 min
    // 30 s is 90000 ms.
    const QTime delay = ParseScriptTime(delayText);
    if (!delay.isValid()) {
        result.State = TDelayCheck::Invalid;
        return result;
    }
    const QDateTime lastSent = ParseDateTime(last);
    if (!lastSent.isValid())
        return result;
    const qint64 delayMs = delay.msecsSinceStartOfDay();
    // Once the delay has passed, the command runs at once.
    if (now > lastSent.addMSecs(delayMs))
        return result;
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    // A clock set back can make the wait longer than the limit; it stays within one day.
    const qint64 wait = (delayMs - lastSent.msecsTo(now)) % kDayMs;
    result.State = TDelayCheck::Wait;
    // When now lies exactly at the end of the delay the wait would be 0, so it becomes 1 ms.
    result.WaitMs = std::max<qint64>(wait, 1);
    return result;
}

TWysylacz::TWysylacz(TProfileContext& context, const TDataCore& core, TSenderTransports transports,
                     QObject* parent)
    : QObject(parent),
      m_ctx(context),
      m_core(core),
      m_http(std::move(transports.Http)),
      m_tls(std::move(transports.Tls)),
      m_smtp(std::move(transports.Smtp)),
      m_pacingTimer(new QTimer(this)),
      m_requestTimer(new QTimer(this)),
      m_makeReportClient(std::move(transports.ReportClient)) {
    connect(m_http.get(), &IHttpClient::CookieReceived, this, &TWysylacz::onHttpCookie);
    connect(m_http.get(), &IHttpClient::Done, this, &TWysylacz::onHttpDone);
    connect(m_tls.get(), &ITlsClient::Done, this, &TWysylacz::onTlsDone);
    // Counting a sent message waits until the next request is out and its answer awaited.
    connect(m_http.get(), &IHttpClient::RequestSent, this, &TWysylacz::settleCounts);
    connect(m_tls.get(), &ITlsClient::RequestSent, this, &TWysylacz::settleCounts);
    connect(m_smtp.get(), &ISmtpClient::Done, this, &TWysylacz::onSmtpDone);
    connect(m_pacingTimer, &QTimer::timeout, this, &TWysylacz::OnPacingTimer);
    // One limit for each request; beforeRequest starts it again for every request.
    m_requestTimer->setSingleShot(true);
    connect(m_requestTimer, &QTimer::timeout, this, &TWysylacz::onRequestTimeLimit);
    // The record being sent must not be freed under the walk; a run goes on with the record
    // that followed it, wherever records leave the queue.
    connect(&m_core.Queue, &TQueue::MessageAboutToBeRemoved, this,
            [this](int, TxdataNode* message) {
                if (!message)
                    return;
                // The current message is stopped first, so no request or command still points at a
                // record that is going away.
                const bool current = message == m_message;
                if (current)
                    StopMessage();
                if (!m_running || m_ending)
                    return;
                // A removed record at or before the run's place moves that place back by one, so
                // the record that came after it keeps its turn.
                const int position = m_core.Queue.PositionOf(message);
                if (position > 0 && position <= m_position)
                    --m_position;
                if (current) {
                    // The next record is taken on a zero timer, after the removal has finished,
                    // and only if the run still goes on and no other message has started in the
                    // meantime.
                    QTimer::singleShot(0, this, [this] {
                        if (m_running && !m_ending && !MessageActive())
                            Advance();
                    });
                }
            });
}

TWysylacz::~TWysylacz() {
    // The clients are destroyed after this body: what they report on the way out must not
    // reach a half-destroyed sender.
    disconnect(m_http.get(), nullptr, this, nullptr);
    disconnect(m_tls.get(), nullptr, this, nullptr);
    disconnect(m_smtp.get(), nullptr, this, nullptr);
    // The report client exists only once it has been made.
    if (m_reportClient)
        disconnect(m_reportClient.get(), nullptr, this, nullptr);
}

TxdataNode* TWysylacz::catalogue() const {
    return m_core.Reference.Bramki();
}

TAccountBook TWysylacz::accountBook() const {
    return m_core.Accounts.Book();
}

// True while a delay is waited out or any client has a request under way.
bool TWysylacz::Waiting() const {
    return m_waitingForDelay || m_httpInFlight || m_tlsInFlight || m_smtpInFlight;
}

// --- Run state ---------------------------------------------------------------------------------

void TWysylacz::ResetRunState() {
    m_attempted = 0;
    m_sent = 0;
    m_sentCharacters = 0;
    m_position = 0;
    // New trees for the run's session values and its per-account batch counters.
    m_sessions = TxdataNode::Create(QStringLiteral("Sesje"));
    m_batch = TxdataNode::Create(QStringLiteral("Stat"));
}

// The decoded text is kept for as long as m_response shares the data and size of the last copy
// that was decoded. That shallow copy keeps the old buffer alive, so a new response cannot arrive
// at the same address unnoticed; only then is the text decoded from CP1250 again.
const QString& TWysylacz::ResponseText() {
    if (m_decodedBytes.constData() != m_response.constData() ||
        m_decodedBytes.size() != m_response.size()) {
        m_decodedBytes = m_response;
        m_decodedText = Cp1250::Decode(m_response);
    }
    return m_decodedText;
}

void TWysylacz::ReleaseRunState() {
    // ensureRunTrees makes the trees again when they are next needed.
    m_sessions.reset();
    m_batch.reset();
    m_connectionLogs.clear();
    m_keptVariables.clear();
}

void TWysylacz::ensureRunTrees() {
    if (!m_sessions)
        m_sessions = TxdataNode::Create(QStringLiteral("Sesje"));
    if (!m_batch)
        m_batch = TxdataNode::Create(QStringLiteral("Stat"));
}

// A memo on two levels. If the accounts and catalogue trees are unchanged and the record has the
// same revision, the memo is returned as it is. Otherwise the gateway and user fields are read
// again; if they match and the trees are unchanged, only the record revision is updated. Anything
// else finds the account again and empties the cached values.
const TWysylacz::TAccountMemo& TWysylacz::accountOf(const TxdataNode* message) const {
    TAccountMemo& memo = m_accountMemo;
    const TAccountBook book = accountBook();
    const bool treesAsBefore = accountMemoCurrent();
    // The record's own fields are read again only when the record changed since they were.
    if (treesAsBefore && message && message == m_accountMemoRecord &&
        message->Revision() == m_accountMemoRecordRevision) {
        return memo;
    }
    const QString gatewayId = message ? message->GetValue(kGatewayField) : QString();
    const QString user = message ? message->GetValue(kAccountField) : QString();
    m_accountMemoRecord = message;
    m_accountMemoRecordRevision = RevisionOf(message);
    // A record whose status changed but whose gateway and user did not keeps the account found
    // before and its cached values.
    if (treesAsBefore && memo.GatewayId == gatewayId && memo.User == user)
        return memo;
    memo.Valid = true;
    memo.Accounts = book.Accounts();
    memo.Catalogue = book.Catalogue();
    memo.AccountsRevision = RevisionOf(book.Accounts());
    memo.CatalogueRevision = RevisionOf(book.Catalogue());
    memo.GatewayId = gatewayId;
    memo.User = user;
    memo.Account = book.MessageAccount(message);
    memo.Key = book.AccountKey(memo.Account, gatewayId);
    // KeyKept: the key comes from a plain field outside the counters, so counting a sent message
    // cannot change it.
    memo.KeyKept = memo.Account &&
                   OutsideCounters(book.AccountKeyField(FindGateway(book.Catalogue(), gatewayId)));
    memo.Values.clear();
    return memo;
}

void TWysylacz::keepAccountMemoAfterCounting(bool wasCurrent) const {
    TAccountMemo& memo = m_accountMemo;
    // wasCurrent must be accountMemoCurrent() as taken before the counting; only then are the new
    // revisions taken as the memo's own.
    if (!wasCurrent || !memo.Valid)
        return;
    // Counting a sent message adds to the account's counters and the gateway's send record:
    // the account stays the one found. What it holds under a plain name other than the
    // counters' element stays as read; anything else is read anew.
    const TAccountBook book = accountBook();
    memo.AccountsRevision = RevisionOf(book.Accounts());
    memo.CatalogueRevision = RevisionOf(book.Catalogue());
    if (!memo.KeyKept)
        memo.Key = book.AccountKey(memo.Account, memo.GatewayId);
    for (auto it = memo.Values.begin(); it != memo.Values.end();) {
        if (OutsideCounters(it.key()))
            ++it;
        else
            it = memo.Values.erase(it);
    }
}

bool TWysylacz::accountMemoCurrent() const {
    const TAccountMemo& memo = m_accountMemo;
    const TAccountBook book = accountBook();
    return memo.Valid && memo.Accounts == book.Accounts() && memo.Catalogue == book.Catalogue() &&
           memo.AccountsRevision == RevisionOf(book.Accounts()) &&
           memo.CatalogueRevision == RevisionOf(book.Catalogue());
}

// Each name asked for is cached in the memo, empty answers included; without an account found the
// answer is empty and nothing is cached.
QString TWysylacz::messageAccountValue(const QString& name) const {
    const TAccountMemo& memo = accountOf(m_message);
    if (!memo.Account)
        return QString();
    const auto known = memo.Values.constFind(name);
    if (known != memo.Values.cend())
        return *known;
    const TAccountBook book = accountBook();
    const QString value =
        book.AccountValue(memo.Account, FindGateway(catalogue(), memo.GatewayId), name);
    m_accountMemo.Values.insert(name, value);
    return value;
}

QString TWysylacz::AccountKeyOf(const TxdataNode* message) const {
    return accountOf(message).Key;
}

void TWysylacz::AddToBatch(const TxdataNode* message) {
    if (!message)
        return;
    ensureRunTrees();
    // The batch tree is keyed by gateway and then by account key, and Ilosc counts the messages
    // added.
    TxdataNode* counters = m_batch->GetOrAddChild(message->GetValue(QStringLiteral("Bramka")))
                               ->GetOrAddChild(AccountKeyOf(message));
    const QString count = QStringLiteral("Ilosc");
    counters->SetValue(count, QString::number(CounterValue(counters->GetValue(count)) + 1));
}

void TWysylacz::ApplyProxySettings() {
    const TKonfiguracja& config = m_ctx.Configuration();
    TProxySettings proxy;
    // Unless Proxy is "1", empty proxy settings are handed to both clients, which replaces any
    // proxy set before.
    if (IsOne(config.ConfigString(QStringLiteral("Proxy")))) {
        proxy.Host = config.ConfigString(QStringLiteral("ProxyHost"));
        proxy.Port = config.ConfigString(QStringLiteral("ProxyPort"));
        proxy.User = config.ConfigString(QStringLiteral("ProxyUser"));
        proxy.Password = config.ConfigString(QStringLiteral("ProxyPass"));
    }
    m_http->SetProxy(proxy);
    m_tls->SetProxy(proxy);
}

// --- Message level -----------------------------------------------------------------------------

bool TWysylacz::BeginMessage(TxdataNode* message, int position) {
    // Refused while another message is active or when the record's gateway is not in the
    // catalogue.
    if (!message || MessageActive())
        return false;
    TxdataNode* gateway = FindGateway(catalogue(), message->GetValue(QStringLiteral("Bramka")));
    if (!gateway)
        return false;
    ensureRunTrees();
    ++m_serial;
    // Commands are numbered from 1.
    m_commandIndex = 1;
    m_message = message;
    m_position = position;
    m_gateway = gateway;
    m_commands = gateway->FindChild(QStringLiteral("Polecenia"));
    m_command = nullptr;
    m_accountKey = AccountKeyOf(message);
    m_markedSent = false;
    m_inFlight = false;
    m_changedFields.clear();
    m_shadowed.clear();
    ++m_attempted;
    if (m_timerMode) {
        const QString tries = QStringLiteral("TimerIloscProb");
        // In timer mode the record itself counts how many times it was tried.
        setRecordField(tries, QString::number(CounterValue(message->GetValue(tries)) + 1));
    }
    RestoreCookiesFromSession();
    TxdataNode* counters = m_batch->GetOrAddChild(message->GetValue(QStringLiteral("Bramka")))
                               ->GetOrAddChild(m_accountKey);
    const QString number = QStringLiteral("Numer");
    counters->SetValue(number, QString::number(CounterValue(counters->GetValue(number)) + 1));
    const quint64 serial = m_serial;
    Q_EMIT MessageStarted(position);
    // A slot of MessageStarted may have ended this message; the serial then differs and the walk
    // is not started from here.
    if (serial == m_serial)
        Advance();
    return true;
}

void TWysylacz::Advance() {
    // Without an active message the run takes its next record here.
    if (!MessageActive()) {
        takeNext();
        return;
    }
    if (commandCount() == 0) {
        FinishMessage();
        return;
    }
    RunScript();
}

void TWysylacz::FinishMessage() {
    endMessage();
    Advance();
}

void TWysylacz::StopMessage() {
    // Taken before abortRequests clears the flags: the stopped status is written only when a
    // request was cut off.
    const bool underWay = m_httpInFlight || m_tlsInFlight || m_smtpInFlight;
    abortRequests();
    m_pacingTimer->stop();
    m_waitingForDelay = false;
    if (!MessageActive())
        return;
    if (underWay) {
        setRecordField(QStringLiteral("Status"), StoppedStatus());
        Q_EMIT StatusChanged(m_message);
    }
    endMessage();
}

void TWysylacz::abortRequests() {
    // The flags drop first: whatever the clients report about the abort is then ignored.
    m_pending = TPending::None;
    stopRequestLimit();
    if (m_httpInFlight) {
        m_httpInFlight = false;
        m_http->Abort();
    }
    if (m_tlsInFlight) {
        m_tlsInFlight = false;
        m_tls->Abort();
    }
    if (m_smtpInFlight) {
        m_smtpInFlight = false;
        m_smtp->Abort();
    }
}

void TWysylacz::endMessage() {
    // A script's last command may have started a request; its answer has nobody to go to.
    abortRequests();
    m_pacingTimer->stop();
    m_waitingForDelay = false;
    m_jar.Clear();
    m_http->SetCookieHeader(QString());
    m_tls->SetCookies({});
    m_authUser.clear();
    m_authPassword.clear();

    TxdataNode* message = m_message;
    if (message) {
        // Plain variables, as setVariable makes them, and anything else marked scratch, taken
        // out from the last child to the first: each is taken where it stands.
        for (int n = message->ChildCount(); n >= 1; --n) {
            const TxdataNode* child = message->Child(n);
            const bool plain = IsPlainVariable(child);
            if (!plain && !IsScratch(child))
                continue;
            std::unique_ptr<TxdataNode> taken = message->TakeChild(n);
            // One serves the same script again with the next message instead of being made
            // anew.
            if (plain && m_keptVariables.size() < kKeptVariables)
                m_keptVariables.push_back(std::move(taken));
        }
        // The copies of real fields that a variable overwrote go back only where no child of that
        // name is left; they are added at the end of the record's children.
        for (auto& field : m_shadowed) {
            if (!message->FindChild(field->Name()))
                message->AddChild(std::move(field));
        }
    }
    m_shadowed.clear();
    // Whatever became of the message, it is no longer on its way.
    if (message && m_inFlight)
        markInFlight(false);
    // Written now, on the disk with the next message's first request or the end of the run.
    if (message && !m_changedFields.isEmpty())
        saveRecord(TJournalKeep::Written);
    m_changedFields.clear();
    // Read before the state is cleared, so MessageFinished is emitted only for a message that was
    // active.
    const bool wasActive = MessageActive();
    m_commandIndex = 0;
    m_command = nullptr;
    m_commands = nullptr;
    m_gateway = nullptr;
    m_message = nullptr;
    // Moving the serial tells any walk still on the stack that its message has ended.
    ++m_serial;
    if (wasActive)
        Q_EMIT MessageFinished(message);
}

// --- The walk ----------------------------------------------------------------------------------

int TWysylacz::commandCount() const {
    return m_commands ? m_commands->ChildCount() : 0;
}

void TWysylacz::RunScript() {
    const quint64 serial = m_serial;
    while (MessageActive() && serial == m_serial) {
        // Once the index passes the last command, the message ends.
        if (m_commandIndex > commandCount()) {
            FinishMessage();
            return;
        }
        m_command = m_commands->Child(m_commandIndex);
        // Cleared so that only an action of this command can mark it as waiting for its request.
        m_commandWaits = false;
        const TCommandResult result = ExecuteCommand();
        // A prompt lets events through; a stop may have ended the message meanwhile.
        if (serial != m_serial)
            return;
        if (result == TCommandResult::WaitForDelay) {
            m_waitingForDelay = true;
            return;
        }
        if (result == TCommandResult::Pending || !afterCommand())
            return;
    }
}

bool TWysylacz::nextMessageAsked() const {
    // Asked after every command; most commands leave the record as it was.
    if (m_nextMessageRecord != m_message || m_nextMessageRevision != m_message->Revision()) {
        m_nextMessageRecord = m_message;
        m_nextMessageRevision = m_message->Revision();
        m_nextMessage = IsOne(m_message->GetValue(kNextMessage));
    }
    return m_nextMessage;
}

bool TWysylacz::afterCommand() {
    // The index moves on only when the message goes on; after the last command, or with
    // PrzejdzDoNastepnego set, the message ends.
    if (m_commandIndex >= commandCount() || nextMessageAsked()) {
        FinishMessage();
        return false;
    }
    ++m_commandIndex;
    // A request was started: its completion continues at the next command.
    return !m_commandWaits;
}

void TWysylacz::completePendingCommand() {
    if (MessageActive() && afterCommand())
        RunScript();
}

void TWysylacz::OnPacingTimer() {
    // The timer repeats, so it stops itself once nothing is waiting. Otherwise RunScript runs the
    // same command again, because a delay leaves the index where it was, and that command checks
    // its delay once more.
    if (!m_waitingForDelay || !MessageActive()) {
        m_pacingTimer->stop();
        return;
    }
    m_waitingForDelay = false;
    RunScript();
}

TDelayCheck::TState TWysylacz::delayDecision() {
    const TDelayCheck check =
        CheckDelay(m_gateway, m_accountKey, m_command, m_message, CurrentClock().Now());
    if (check.State != TDelayCheck::Wait) {
        m_pacingTimer->stop();
        if (check.State == TDelayCheck::Invalid) {
            scriptError(QStringLiteral("limit czasowy „%1” nie jest czasem")
                            .arg(m_command->GetValue(QStringLiteral("Opoznienie"))));
        }
        return check.State;
    }
    m_pacingTimer->setInterval(int(std::min<qint64>(check.WaitMs, INT_MAX)));
    // Only the first check of a wait logs and starts the timer; later checks while it runs change
    // only its interval.
    if (!m_pacingTimer->isActive()) {
        // The seconds are rounded half to even: 2500 ms is logged as 2 s.
        LogMessage(QStringLiteral("Oczekiwanie ") +
                   QString::number(RoundHalfEven(double(check.WaitMs) / 1000.0)) +
                   QStringLiteral("s na koniec limitu czasowego.."));
        m_pacingTimer->start();
    }
    return TDelayCheck::Wait;
}

TCommandResult TWysylacz::ExecuteCommand() {
    const TxdataNode* command = m_command;
    // The children a command is made of hold while its revision does: a child taken out or
    // added moves it.
    TScriptTexts& shape = scriptTexts(command);
    // Conditions and the presence of a delay are found once for each revision of the command.
    if (!shape.ShapeKnown) {
        shape.Conditions = command->FindChild(QStringLiteral("Warunki"));
        shape.Delay = command->FindChild(QStringLiteral("Opoznienie")) != nullptr;
        shape.ShapeKnown = true;
    }
    const bool delay = shape.Delay;
    if (const TxdataNode* conditions = shape.Conditions) {
        // A condition holds when its value is "1", or when it is not "1" and Negatywny is "1". The
        // first condition that fails skips the command as Done, without running its action.
        for (const auto& condition : conditions->Children()) {
            const bool value = IsOne(scriptValue(condition.get(), QStringLiteral(".")));
            const bool negative = IsOne(scriptText(condition.get(), QStringLiteral("Negatywny")));
            if (value == negative)
                return TCommandResult::Done;
        }
    }
    if (delay) {
        switch (delayDecision()) {
            case TDelayCheck::Wait:
                return TCommandResult::WaitForDelay;
            case TDelayCheck::Invalid:
                return TCommandResult::Done;
            case TDelayCheck::Run:
                break;
        }
    }
    LogMessage(CommandValue(QStringLiteral("Opis")));

    // m_executing stays true while the action runs and goes back to its old value on every return,
    // early ones included.
    const QScopedValueRollback<bool> executing(m_executing, true);
    const QString action = CommandValue(QStringLiteral("Akcja"));
    // PobierzDane and HTTPS give their own result; every other action, and an action name not
    // known here, counts as Done.
    if (action == QLatin1String("PobierzDane"))
        return getData();
    if (action == QLatin1String("HTTP"))
        httpAction();
    else if (action == QLatin1String("HTTPS"))
        return httpsAction();
    else if (action == QLatin1String("SMTP"))
        smtpAction();
    else if (action == QLatin1String("Log"))
        logAction();
    else if (action == QLatin1String("RozpoznajRezultat"))
        recognizeResult();
    else if (action == QLatin1String("Ciastka"))
        cookieAction();
    else if (action == QLatin1String("Obsluga"))
        handlingAction();
    else if (action == QLatin1String("Sesja"))
        sessionAction();
    return TCommandResult::Done;
}

QString TWysylacz::CommandValue(const QString& name) const {
    return m_command ? scriptValue(m_command, name) : QString();
}

TWysylacz::TScriptTexts& TWysylacz::scriptTexts(const TxdataNode* node) const {
    // Elements are allocated at least 16 bytes apart.
    TScriptTextsSlot& slot = m_scriptTextsSlots[(quintptr(node) >> 4) % kScriptTextsSlots];
    if (slot.Node != node) {
        // Entries of the map stay where they are while others are added.
        slot.Texts = &m_scriptTexts[node];
        slot.Node = node;
    }
    TScriptTexts& texts = *slot.Texts;
    // A new revision of the node drops every text and shape cached for it.
    if (texts.Revision != node->Revision()) {
        texts.Revision = node->Revision();
        texts.Values.clear();
        texts.ShapeKnown = false;
        texts.Conditions = nullptr;
        texts.Delay = false;
    }
    return texts;
}

const TWysylacz::TScriptText& TWysylacz::scriptEntry(const TxdataNode* node,
                                                     const QString& name) const {
    TScriptTexts& texts = scriptTexts(node);
    // A name usually comes from the same literal as when it was first asked for, and then
    // shares its characters.
    for (const auto& [known, entry] : texts.Values) {
        if (known.constData() == name.constData() && known.size() == name.size())
            return entry;
    }
    for (const auto& [known, entry] : texts.Values) {
        if (known == name)
            return entry;
    }
    TScriptText entry;
    entry.Text = node->GetValue(name);
    // Only a text that contains "[[" is parsed as a template; it is filled from the current
    // message at each use.
    entry.Markers = entry.Text.contains(QLatin1String("[["));
    if (entry.Markers)
        entry.Template = TMessageTemplate(entry.Text);
    texts.Values.emplace_back(name, std::move(entry));
    return texts.Values.back().second;
}

QString TWysylacz::filledCommandValue(const QString& name,
                                      TMessageTemplate::TEncoding encoding) const {
    if (!m_command)
        return QString();
    const TScriptText& entry = scriptEntry(m_command, name);
    return entry.Markers ? entry.Template.Fill(m_message, encoding) : entry.Text;
}

const QString& TWysylacz::scriptText(const TxdataNode* node, const QString& name) const {
    return scriptEntry(node, name).Text;
}

QString TWysylacz::scriptValue(const TxdataNode* node, const QString& name) const {
    const TScriptText& entry = scriptEntry(node, name);
    return entry.Markers ? entry.Template.Fill(m_message) : entry.Text;
}

QString TWysylacz::ExpandValue(const QString& text, bool urlEncode) const {
    return ExpandMessageTemplate(m_message, text, urlEncode);
}

// Session values are kept per gateway and account key in the run's session tree; there are none
// without a message.
TxdataNode* TWysylacz::SessionNode() {
    if (!m_message)
        return nullptr;
    ensureRunTrees();
    return m_sessions->GetOrAddChild(m_message->GetValue(QStringLiteral("Bramka")))
        ->GetOrAddChild(m_accountKey);
}

// --- Record values -----------------------------------------------------------------------------

void TWysylacz::setVariable(const QString& name, const QString& value) {
    // Taken so that carryRecordMemos can tell whether this change alone moved the revision.
    const quint64 before = m_message->Revision();
    const bool plain = IsPlainVariableName(name);
    setVariableValue(name, value, plain);
    // A path may make elements of other names on its way; a plain name changes only itself.
    if (plain)
        carryRecordMemos(before, name);
}

void TWysylacz::carryRecordMemos(quint64 before, const QString& name) {
    const quint64 after = m_message->Revision();
    // Memos that recorded the revision from just before the change, and that did not read the name
    // being set, move to the new revision. Setting "Kod" carries a next-message memo from revision
    // 7 to 8 without reading the record again.
    auto is = [&name](const QString& other) {
        // Case folding keeps the length of a name, so most names differ at the first look.
        return name.size() == other.size() && name.compare(other, Qt::CaseInsensitive) == 0;
    };
    if (m_nextMessageRecord == m_message && m_nextMessageRevision == before && !is(kNextMessage))
        m_nextMessageRevision = after;
    if (m_accountMemoRecord == m_message && m_accountMemoRecordRevision == before &&
        !is(kGatewayField) && !is(kAccountField)) {
        m_accountMemoRecordRevision = after;
    }
}

void TWysylacz::setVariableValue(const QString& name, const QString& value, bool plain) {
    TxdataNode* variable = m_message->FindChild(name);
    // A real field is about to be overwritten: a copy is kept so that endMessage can put it back.
    if (variable && !IsScratch(variable))
        m_shadowed.push_back(variable->Clone());
    bool added = false;
    bool marked = false;
    if (!plain) {
        m_message->SetValue(name, value);
        variable = m_message->FindChild(name);
    } else if (!variable) {
        // A kept node already carries Temp="1", so it counts as marked and gets no attribute set
        // again.
        std::unique_ptr<TxdataNode> kept = takeKeptVariable(name);
        marked = kept != nullptr;
        added = !marked;
        variable = marked ? m_message->AddChild(std::move(kept)) : m_message->AddChild(name);
    }
    if (!variable)
        return;
    variable->SetNodeValue(value);
    // A new element has no attribute yet: the entry goes in as SetAttribute would write it.
    if (added)
        variable->AddAttributeEntry(kTempEntry);
    else if (!marked)
        variable->SetAttribute(kTemp, kOne);
}

std::unique_ptr<TxdataNode> TWysylacz::takeKeptVariable(const QString& name) {
    // The end of a message keeps its variables from the last to the first, and the next
    // message sets them again from the first: the one wanted is usually the last kept.
    for (auto it = m_keptVariables.rbegin(); it != m_keptVariables.rend(); ++it) {
        if ((*it)->Name() == name) {
            std::unique_ptr<TxdataNode> node = std::move(*it);
            *it = std::move(m_keptVariables.back());
            m_keptVariables.pop_back();
            return node;
        }
    }
    return nullptr;
}

void TWysylacz::setRecordField(const QString& name, const QString& value) {
    // Names noted here make endMessage save the record.
    noteChangedField(name);
    SetStoredField(m_message, name, value);
}

void TWysylacz::noteChangedField(const QString& name) {
    if (!m_changedFields.contains(name))
        m_changedFields.append(name);
}

void TWysylacz::markInFlight(bool on) {
    m_inFlight = on;
    // The attribute is "1" while the message is on its way and empty after.
    m_message->SetAttribute(QLatin1String(kInFlightField), on ? kOne : QString());
    noteChangedField(QLatin1String(kInFlightField));
}

void TWysylacz::setTempFlag(const QString& name) {
    setVariable(name, kOne);
}

void TWysylacz::settleCounts() {
    // Settling the statistics changes the configuration tree; the settings memo moves along only
    // if it was current before.
    const bool settingsCurrent = settingsMemoCurrent();
    m_core.Statistics.Settle();
    keepSettingsMemoAfterCounting(settingsCurrent);
}

void TWysylacz::scriptError(const QString& why) {
    const QString text = QStringLiteral("błąd w skrypcie bramki: ") + why;
    // A message the script has already reported as sent stays sent.
    if (m_markedSent)
        LogMessage(text);
    else
        MarkNotSent(text);
    // The walk ends after the current command.
    setTempFlag(kNextMessage);
}

QString TWysylacz::localPath(const QString& path) const {
    QString local = path;
#ifndef Q_OS_WIN
    // Backslashes become slashes outside Windows, and a relative path is taken from the program
    // directory: "skrypty\a.txt" becomes "skrypty/a.txt" under ProgramDir.
    local.replace(u'\\', u'/');
#endif
    if (local.isEmpty() || QDir::isAbsolutePath(local))
        return local;
    return QDir(m_ctx.Paths().ProgramDir).filePath(local);
}

// --- Outcomes ----------------------------------------------------------------------------------

void TWysylacz::setStatus(const QString& status) {
    setRecordField(QStringLiteral("Status"), status);
}

void TWysylacz::beforeRequest() {
    const int seconds = requestTimeLimitSeconds();
    // The limit starts again for each request, even after the message has been reported sent.
    m_requestTimer->start(seconds * 1000);
    // A message reported sent is not sent again, whatever the script asks afterwards.
    if (!m_message || m_inFlight || m_markedSent)
        return;
    markInFlight(true);
    // One flush per message: it also puts on the disk what the previous message left written.
    saveRecord(TJournalKeep::Durable);
}

void TWysylacz::recordOutcome() {
    if (m_inFlight)
        markInFlight(false);
    saveRecord(TJournalKeep::Written);
}

const TWysylacz::TSettingsMemo& TWysylacz::settings() const {
    const TKonfiguracja& config = m_ctx.Configuration();
    const TxdataNode* root = config.Root();
    const quint64 revision = RevisionOf(root);
    // Read again when the configuration root is another one, when its revision moved, or when
    // there is no root.
    if (m_settings.Root != root || m_settings.Revision != revision || !root) {
        m_settings.Root = root;
        m_settings.Revision = revision;
        const int seconds = config.ConfigInt(QStringLiteral("LimitCzasuZapytania"));
        // A limit of zero or less takes the default; larger ones are capped at INT_MAX / 1000, so
        // seconds * 1000 in beforeRequest fits in an int.
        m_settings.RequestTimeLimitSeconds =
            seconds > 0 ? std::min(seconds, INT_MAX / 1000) : kDefaultRequestTimeLimitSeconds;
        m_settings.LogConnections = IsOne(config.ConfigString(QStringLiteral("LogujPolaczenia")));
    }
    return m_settings;
}

void TWysylacz::keepSettingsMemoAfterCounting(bool wasCurrent) const {
    // The configuration holds the accounts and the statistics; counting changes no setting.
    if (wasCurrent)
        m_settings.Revision = m_settings.Root->Revision();
}

bool TWysylacz::settingsMemoCurrent() const {
    const TxdataNode* root = m_ctx.Configuration().Root();
    return root && m_settings.Root == root && m_settings.Revision == root->Revision();
}

int TWysylacz::requestTimeLimitSeconds() const {
    return settings().RequestTimeLimitSeconds;
}

void TWysylacz::stopRequestLimit() {
    m_requestTimer->stop();
}

void TWysylacz::MarkSent(const QString& text) {
    if (!m_message)
        return;
    ++m_sent;
    // Counts the characters of the message text field.
    m_sentCharacters += int(m_message->GetValue(QStringLiteral("Tresc")).size());
    const QString status = SentStatus(text);
    setStatus(status);
    setRecordField(QStringLiteral("Wyslany"), kOne);
    const QDateTime now = CurrentClock().Now();
    setRecordField(QStringLiteral("DataWyslania"), FormatDateTime(now));
    // The archive id is noted as changed only when it was newly given.
    if (EnsureArchiveId(m_message))
        noteChangedField(QLatin1String(kArchiveIdField));
    m_markedSent = true;
    // Kept before anything else can happen: a crash from here on must not send it again.
    recordOutcome();
    LogMessage(status);
    // Looked up before the catalogue changes below, which would make the look-up run again.
    TxdataNode* account = accountOf(m_message).Account;
    // Both memos are checked before the counting that changes the trees they depend on.
    const bool memoCurrent = accountMemoCurrent();
    const bool settingsCurrent = settingsMemoCurrent();
    RecordGatewaySend(m_gateway, m_accountKey, m_message->GetValue(QStringLiteral("Kraj")),
                      m_message->GetValue(QStringLiteral("Numer")), now);
    accountBook().CountSent(m_message, account, now);
    keepAccountMemoAfterCounting(memoCurrent);
    // Windows and the saved configuration see the count the moment they look; it is made while
    // the next request waits for its answer.
    m_core.Statistics.CountSentLater(m_message);
    keepSettingsMemoAfterCounting(settingsCurrent);
    Q_EMIT StatusChanged(m_message);
}

void TWysylacz::MarkNotSent(const QString& text) {
    if (!m_message)
        return;
    const QString status = NotSentStatus(text);
    setStatus(status);
    setRecordField(QStringLiteral("Wyslany"), QStringLiteral("0"));
    recordOutcome();
    LogMessage(status);
    Q_EMIT StatusChanged(m_message);
}

void TWysylacz::MarkLoggedIn(const QString& text) {
    if (!m_message)
        return;
    LogMessage(LoggedInStatus(text));
    setStatus(LoggedInStatus(text));
    // The login state is kept in the session tree for the gateway and account.
    SessionNode()->SetValue(QStringLiteral("Zalogowano"), kOne);
    Q_EMIT StatusChanged(m_message);
}

void TWysylacz::MarkNotLoggedIn(const QString& text) {
    if (!m_message)
        return;
    LogMessage(NotLoggedInStatus(text));
    setStatus(NotLoggedInStatus(text));
    SessionNode()->SetValue(QStringLiteral("Zalogowano"), QStringLiteral("0"));
    // Sets PrzejdzDoNastepnego, so the message ends after the current command.
    setTempFlag(kNextMessage);
    Q_EMIT StatusChanged(m_message);
}

void TWysylacz::ConnectionFailed(TConnection connection) {
    if (!m_message)
        return;
    setStatus(ConnectionFailedStatus());
    recordOutcome();
    LogMessage(ConnectionFailedStatus());
    // After a failed TLS connection the message ends once the command has run; after any other
    // failure it ends at once.
    if (connection == TConnection::Tls) {
        setTempFlag(kNextMessage);
        return;
    }
    Q_EMIT StatusChanged(m_message);
    FinishMessage();
}

// --- Other actions -----------------------------------------------------------------------------

void TWysylacz::recognizeResult() {
    const TxdataNode* rules = m_command->FindChild(QStringLiteral("Rezultaty"));
    if (!rules)
        return;
    // A copy is taken because the marks below may change what ResponseText returns.
    const QString body = ResponseText();
    const quint64 serial = m_serial;
    // The rules stop as soon as an outcome has ended the message.
    for (int i = 1; i <= rules->ChildCount() && serial == m_serial; ++i) {
        const TxdataNode* rule = rules->Child(i);
        auto text = [&](const QString& name) { return scriptValue(rule, name); };
        const QString what = text(QStringLiteral("Co"));
        // An empty Co never matches, so such a rule always takes FunkcjaNie.
        const QString branch = !what.isEmpty() && body.contains(what)
                                   ? QStringLiteral("FunkcjaTak")
                                   : QStringLiteral("FunkcjaNie");
        bool goOn = true;
        // Without a branch element the rules go on; with one, only Dalej = "1" lets them go on.
        if (const TxdataNode* element = rule->FindChild(branch))
            goOn = IsOne(element->GetValue(QStringLiteral("Dalej")));
        // The branch's value names the outcome, and the rule's child of that name gives the status
        // detail: the outcome "Wyslano" reads the rule's "Wyslano" text.
        const QString outcome = text(branch);
        if (outcome == QLatin1String("NieWyslano")) {
            MarkNotSent(text(outcome));
            // NieWyslanoZmienna names a record field that gets "1" when the message was not sent.
            const QString flag = scriptText(rule, QStringLiteral("NieWyslanoZmienna"));
            if (IsScriptElementName(flag))
                setRecordField(flag, kOne);
            else if (!flag.isEmpty())
                scriptError(QStringLiteral("„%1” nie może być nazwą pola wiadomości").arg(flag));
        } else if (outcome == QLatin1String("Wyslano")) {
            MarkSent(text(outcome));
        } else if (outcome == QLatin1String("Loguj")) {
            LogMessage(text(outcome));
        } else if (outcome == QLatin1String("NieZalogowano")) {
            MarkNotLoggedIn(text(outcome));
        } else if (outcome == QLatin1String("Zalogowano")) {
            MarkLoggedIn(text(outcome));
        }
        if (!goOn)
            break;
    }
}

void TWysylacz::handlingAction() {
    const QString function = CommandValue(QStringLiteral("Funkcja"));
    if (function == QLatin1String("Wyslano")) {
        MarkSent(CommandValue(QStringLiteral("Tekst")));
    } else if (function == QLatin1String("NieWyslano")) {
        MarkNotSent(CommandValue(QStringLiteral("Tekst")));
    } else if (function == QLatin1String("Autoryzacja")) {
        // The credentials last until endMessage clears them.
        m_authUser = CommandValue(QStringLiteral("AuthUzytkownik"));
        m_authPassword = CommandValue(QStringLiteral("AuthHaslo"));
    }
}

void TWysylacz::sessionAction() {
    // Only the function Ustaw is handled; an empty name sets nothing.
    if (CommandValue(QStringLiteral("Funkcja")) != QLatin1String("Ustaw"))
        return;
    const QString name = CommandValue(QStringLiteral("Nazwa"));
    if (!name.isEmpty())
        SessionNode()->SetValue(name, CommandValue(QStringLiteral("Wartosc")));
}
