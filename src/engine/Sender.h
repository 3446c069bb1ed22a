#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/CookieJar.h"
#include "engine/Transport.h"
#include "messages/DataCore.h"
#include "messages/Queue.h"

class QFile;
class QTimer;
struct TDataFileResult;
class TAccountBook;
class TProfileContext;
class TxdataNode;

// The three clients the sender talks through; the sender owns them.
struct TSenderTransports {
    std::unique_ptr<IHttpClient> Http;
    std::unique_ptr<ITlsClient> Tls;
    std::unique_ptr<ISmtpClient> Smtp;
    // Makes the plain client of the end-of-run usage report; without it no report is made.
    std::function<std::unique_ptr<IHttpClient>()> ReportClient;
};

// How one command of a script walk ended.
enum class TCommandResult {
    // Done; the walk goes on (or ends the message).
    Done,
    // A time limit holds the command; the pacing timer runs it again.
    WaitForDelay,
    // The command waits for a TLS request or a picture download; its completion finishes the
    // command and the walk goes on from there.
    Pending,
};

// Whether a command's time limit ("Opoznienie") lets it run now.
struct TDelayCheck {
    enum TState { Run, Wait, Invalid };
    TState State = Run;
    // With Wait: the time still to wait.
    qint64 WaitMs = 0;
};
// The time limit of a command for a message sent through the gateway and account, measured
// from the last message recorded there (or to the same recipient with "TylkoTenSamNumer").
// Invalid when the limit is not a time.
TDelayCheck CheckDelay(TxdataNode* gateway, const QString& accountKey, const TxdataNode* command,
                       const TxdataNode* message, const QDateTime& now);

// Where a connection log named by a gateway script goes: always a file directly inside the log
// directory. Directories, drive letters and characters that cannot stand in a file name are
// dropped from the name; empty when nothing usable is left.
QString ConnectionLogPath(const QString& logDir, const QString& fileName);

// The status texts of the outcomes.
QString SentStatus(const QString& text);
QString NotSentStatus(const QString& text);
QString LoggedInStatus(const QString& text);
QString NotLoggedInStatus(const QString& text);
QString ConnectionFailedStatus();
QString StoppedStatus();
// The log line of a request that went over the whole-request time limit.
QString RequestTimeLimitText(int seconds);

// What of one gateway answer goes into a connection log: the first kConnectionLogReplyCap bytes,
// then a line saying how much was left out.
inline constexpr qint64 kConnectionLogReplyCap = 256 * 1024;
// A connection log past this size is moved to "<name>.1" (the older copy dropped) before more is
// written to it.
inline constexpr qint64 kConnectionLogRotateSize = 10 * 1024 * 1024;
// Appends one answer to a connection log (opened for appending when it is not open yet), capped
// and rotated as above. False when the file cannot be written.
bool AppendConnectionLog(QFile& file, const QByteArray& reply);

// The default of "LimitCzasuZapytania": how long one whole request may take, in seconds.
inline constexpr int kDefaultRequestTimeLimitSeconds = 180;

// The address of the end-of-run usage report on the vendor's web server.
QString UsageReportUrl(const QString& vendorHost, int sent, int sentCharacters);
// The user agent of the program's own requests to its vendor.
QString VendorUserAgent();

// How a send run went: the messages it took, and of them those sent and those not.
struct TRunSummary {
    int Taken = 0;
    int Sent = 0;
    int Failed = 0;
    bool AllSent() const { return Sent == Taken; }
};

// The sender: walks the gateway script of one queue record at a time through its commands
// (conditions, time limits, value functions, HTTP, HTTPS and mail requests, result
// recognition) to its outcome. Requests complete asynchronously; the walk pauses on them and
// resumes on their completion, so the user interface never waits on the network.
//
// On top of the message level a run walks the whole queue once in file order: StartRun takes
// every eligible record in turn (Advance), and EndRun reports, archives and saves when the
// queue is through or the user stops.
class TWysylacz : public QObject {
    Q_OBJECT

public:
    // The sender walks the profile's queue, reads its catalogue and accounts, counts in its
    // statistics and archives into its archive.
    TWysylacz(TProfileContext& context, const TDataCore& core, TSenderTransports transports,
              QObject* parent = nullptr);
    ~TWysylacz() override;

    // --- Run level

    // Starts a run over the queue; nothing happens while one is in progress.
    void StartRun();
    // The same in timer mode: the due-time scheduler's run.
    void StartTimerRun();
    // Whether the run may take the record now.
    bool IsEligible(const TxdataNode* message) const;
    // Ends the run: aborts what is in flight, logs the totals, reports usage, archives the sent
    // records and saves the queue. Also the last step of a stop.
    void EndRun();
    // The user's stop: logged, then the run ends.
    void Stop();
    bool IsSending() const { return m_running; }
    void SetBusy(bool busy);
    // Whether the end of the run waits for the usage report.
    bool ReportPending() const { return m_reportClient != nullptr; }

    // --- Message level

    // Begins sending the record at the 1-based queue position: restores the cookies of its
    // gateway and account, counts it in the batch, tells MessageStarted and walks its script.
    // False (and nothing happens) when the record's gateway is not in the catalogue or a
    // message is active.
    bool BeginMessage(TxdataNode* message, int position);
    // Continues the active message's script. Without an active message this is where the run
    // takes the next record.
    void Advance();
    // Ends the active message (Temp children removed, cookies and authorisation cleared, a
    // request still under way aborted), tells MessageFinished and calls Advance.
    void FinishMessage();
    // Aborts whatever is under way for the active message ("Wysyłanie przerwane przez
    // użytkownika!" when a request was), switches the pacing timer off and ends the message
    // without going on. No completion that arrives afterwards moves anything.
    void StopMessage();

    bool MessageActive() const { return m_commandIndex != 0; }
    // 1-based index of the current command; 0 without an active message.
    int CommandIndex() const { return m_commandIndex; }
    TxdataNode* CurrentMessage() const { return m_message; }
    TxdataNode* CurrentGateway() const { return m_gateway; }
    TxdataNode* CurrentCommand() const { return m_command; }
    int Position() const { return m_position; }
    bool Waiting() const;

    // --- Run state shared with the run level

    // Zeroes the counters and makes an empty session store and empty batch counters.
    void ResetRunState();
    // Frees the session store and batch counters.
    void ReleaseRunState();
    // Adds the record to "Ilosc" of its gateway and account in the batch counters.
    void AddToBatch(const TxdataNode* message);
    // The account key of a record: its account's key value, or "Domyslny".
    QString AccountKeyOf(const TxdataNode* message) const;
    void SetTimerMode(bool on) { m_timerMode = on; }
    bool TimerMode() const { return m_timerMode; }
    int Attempted() const { return m_attempted; }
    int Sent() const { return m_sent; }
    int SentCharacters() const { return m_sentCharacters; }
    TxdataNode* Sessions() const { return m_sessions.get(); }
    TxdataNode* BatchCounters() const { return m_batch.get(); }
    // Takes the proxy configuration for both HTTP clients.
    void ApplyProxySettings();

    const TCiasteczkowyPotwor& CookieJar() const { return m_jar; }
    const QByteArray& ResponseBody() const { return m_response; }
    // The response decoded from windows-1250; decoded once for all the commands that read it.
    const QString& ResponseText();
    QTimer* PacingTimer() const { return m_pacingTimer; }

public Q_SLOTS:
    // The pacing timer's event: runs the command that waited for its time limit again.
    void OnPacingTimer();

Q_SIGNALS:
    // Run level: a run began (timer mode) and the run-in-progress state changed.
    void RunStarted(bool timerMode);
    void BusyChanged(bool busy);
    // A message began: its queue position.
    void MessageStarted(int position);
    // The message's "Status" changed: the status bar shows it.
    void StatusChanged(TxdataNode* message);
    // The message's walk ended, for whatever reason.
    void MessageFinished(TxdataNode* message);
    // The run is over (the queue saved, busy off).
    void RunEnded(const TRunSummary& summary);
    // The run asks for the program's version check ("SprawdzajWersjePo").
    void VersionCheckRequested();

private:
    // --- The interpreter, reached through the message level above

    // Walks the active message's commands from the current command index.
    void RunScript();
    // Runs the current command.
    TCommandResult ExecuteCommand();
    // A property of the current command, expanded without URL encoding.
    QString CommandValue(const QString& name) const;
    // The value of a script node's property as the node holds it, markers not expanded. Read
    // once for the run: the same commands run for every message.
    const QString& scriptText(const TxdataNode* node, const QString& name) const;
    // The same with the message's values put into its markers (ExpandValue without encoding).
    QString scriptValue(const TxdataNode* node, const QString& name) const;
    // The message's values put into the text's markers.
    QString ExpandValue(const QString& text, bool urlEncode) const;
    // "Sesje" / gateway / account key of the active message, created on demand.
    TxdataNode* SessionNode();

    void MarkSent(const QString& text);
    void MarkNotSent(const QString& text);
    void MarkLoggedIn(const QString& text);
    void MarkNotLoggedIn(const QString& text);
    enum class TConnection { Plain, Mail, Tls };
    // A plain or mail failure ends the message at once, a TLS failure after the current command.
    void ConnectionFailed(TConnection connection);

    void RestoreCookiesFromSession();
    void SaveCookiesToSession();

    enum class TPending { None, HttpsPost, HttpsGet, PicturePlain, PictureTls };

    TxdataNode* catalogue() const;
    TAccountBook accountBook() const;
    // The record's account (MessageAccount) and its key (AccountKey), looked up again only when
    // the record's gateway or account name, the catalogue or the accounts changed.
    struct TAccountMemo {
        bool Valid = false;
        const TxdataNode* Accounts = nullptr;
        const TxdataNode* Catalogue = nullptr;
        quint64 AccountsRevision = 0;
        quint64 CatalogueRevision = 0;
        QString GatewayId;
        QString User;
        TxdataNode* Account = nullptr;
        QString Key;
        // The key is read from a field that counting leaves alone.
        bool KeyKept = false;
        // The account's values read so far (AccountValue), by name.
        QHash<QString, QString> Values;
    };
    const TAccountMemo& accountOf(const TxdataNode* message) const;
    // Whether the memo still matches the account and catalogue trees.
    bool accountMemoCurrent() const;
    // After the sender's own counting of a sent message: a memo that was current stays so.
    void keepAccountMemoAfterCounting(bool wasCurrent) const;
    // AccountValue of the active message's account: the script value "Uzytkownik".
    QString messageAccountValue(const QString& name) const;
    void ensureRunTrees();
    int commandCount() const;
    // Steps after a command: ends the message or moves to the next command. True when the walk
    // goes straight on.
    bool afterCommand();
    // Whether the record asks to go on to the next message ("PrzejdzDoNastepnego" = "1").
    bool nextMessageAsked() const;
    void completePendingCommand();
    void endMessage();
    void abortRequests();

    void resetRequestState();
    // "Kodowanie" = "UTF-8" on a request command: its form values and address go out as UTF-8
    // for peers that read them so; otherwise windows-1250 as everywhere else.
    bool utf8Form() const;
    QString requestUrl(bool utf8) const;
    QString formData(bool utf8) const;
    QByteArray formBytes(const QString& data, bool utf8) const;
    void httpAction();
    TCommandResult httpsAction();
    void smtpAction();
    void logAction();
    void recognizeResult();
    void cookieAction();
    void handlingAction();
    void sessionAction();
    void startPlain(THttpRequest request);
    void finishHttps(bool failed);
    void pushCookiesToClients();
    TDelayCheck::TState delayDecision();

    // "PobierzDane" and its value functions.
    TCommandResult getData();
    TCommandResult pictureAction(const QString& name);
    void askPicturePassword(const QByteArray& picture, const QString& type);
    std::optional<int> scriptNumber(const QString& parameter);
    void storeHiddenFields(const QString& page, int* count);

    // Stores the status; outcomes log it once it is on the disk.
    void setStatus(const QString& status);
    // Before a request of the active message leaves: the message is recorded as on its way (on
    // the disk, together with whatever the previous message left written) and the request's
    // time limit starts.
    void beforeRequest();
    // The outcome of the active message is known: written at once, before any log line.
    void recordOutcome();
    void stopRequestLimit();
    void onRequestTimeLimit();
    int requestTimeLimitSeconds() const;
    void startTls(const THttpRequest& request);
    // A variable: a child of the record marked "Temp". One that takes the place of a field the
    // record keeps as an element is put back when the message ends.
    void setVariable(const QString& name, const QString& value);
    // `plain`: the name is a plain variable name (IsPlainVariableName), not a path.
    void setVariableValue(const QString& name, const QString& value, bool plain);
    // A variable taken out at the end of a message, kept for the next one of the run.
    std::unique_ptr<TxdataNode> takeKeptVariable(const QString& name);
    // After a plain variable was set: what was read from the record under other names still
    // holds.
    void carryRecordMemos(quint64 before, const QString& name);
    // A field the record keeps: never removed at the end of the message.
    void setRecordField(const QString& name, const QString& value);
    // The field goes into the record's next journal line.
    void noteChangedField(const QString& name);
    // Sets or clears the record's mark of being on its way to the gateway.
    void markInFlight(bool on);
    void setTempFlag(const QString& name);
    // Makes the counts a sent message put off (see TStatistics::CountSentLater).
    void settleCounts();
    // Ends the message as not sent, saying why the script could not go on.
    void scriptError(const QString& why);
    QString localPath(const QString& path) const;

    void onHttpCookie(const QString& setCookie);
    void onHttpDone(const THttpResponse& response);
    void onTlsDone(const THttpResponse& response);
    void onSmtpDone(TSmtpStep step, TTransportError error);

    // Run level.
    void takeNext();
    void beginUnknownGateway(TxdataNode* message, int position);
    void countTimerAttempt(TxdataNode* message);
    void onReportDone(const THttpResponse& response);
    void finishRun();
    // The whole queue, at the end of a run.
    void saveQueue();
    // The fields of the message under way changed since its last save, through the journal.
    void saveRecord(TJournalKeep keep);
    // Those fields of a record of the queue, through the journal.
    void saveFields(const TxdataNode* message, const QStringList& fields,
                    TJournalKeep keep = TJournalKeep::Durable);
    void reportSaveFailure(const TDataFileResult& saved);

    TProfileContext& m_ctx;
    const TDataCore m_core;
    std::unique_ptr<IHttpClient> m_http;
    std::unique_ptr<ITlsClient> m_tls;
    std::unique_ptr<ISmtpClient> m_smtp;
    TCiasteczkowyPotwor m_jar;
    QTimer* m_pacingTimer = nullptr;
    // The whole-request time limit of the request in flight.
    QTimer* m_requestTimer = nullptr;
    TSmtpStep m_smtpStep = TSmtpStep::Open;

    bool m_httpInFlight = false;
    bool m_tlsInFlight = false;
    bool m_smtpInFlight = false;
    TPending m_pending = TPending::None;
    bool m_waitingForDelay = false;
    // Inside a command's action: completions that a client reports at once are handled after it,
    // and only when no other request has been started meanwhile.
    bool m_executing = false;
    quint64 m_requestSerial = 0;
    QByteArray m_requestBody;
    QByteArray m_response;
    // The last response as text, and the bytes it was decoded from (held, so that the check
    // below compares buffers that are both alive).
    QByteArray m_decodedBytes;
    QString m_decodedText;
    QString m_authUser;
    QString m_authPassword;
    // The last plain request's address, after redirects once it completed.
    QString m_plainLocation;
    QString m_pictureVariable;

    TxdataNode* m_message = nullptr;
    TxdataNode* m_gateway = nullptr;
    TxdataNode* m_commands = nullptr;
    TxdataNode* m_command = nullptr;
    // The current command started a request: its completion continues the walk.
    bool m_commandWaits = false;
    // What scriptText read, by node; an entry holds while its node's revision stays.
    struct TScriptText {
        QString Text;
        // Whether the text holds a marker ("[["); one without needs no expanding.
        bool Markers = false;
        // With markers: the text read once for filling.
        TMessageTemplate Template;
    };
    struct TScriptTexts {
        quint64 Revision = 0;
        // A node has a handful of parameters: a short list is found faster than a hash. An entry
        // stays where it is while more are added.
        std::deque<std::pair<QString, TScriptText>> Values;
        // As a command: its "Warunki" and whether it has "Opoznienie", once ShapeKnown.
        bool ShapeKnown = false;
        const TxdataNode* Conditions = nullptr;
        bool Delay = false;
    };
    // The node's texts, dropped when its revision moved.
    TScriptTexts& scriptTexts(const TxdataNode* node) const;
    const TScriptText& scriptEntry(const TxdataNode* node, const QString& name) const;
    // The parameter of the current command with its markers filled.
    QString filledCommandValue(const QString& name, TMessageTemplate::TEncoding encoding) const;
    mutable std::unordered_map<const TxdataNode*, TScriptTexts> m_scriptTexts;
    // Plain variables of ended messages, ready to be set again; at most kKeptVariables.
    static constexpr size_t kKeptVariables = 64;
    std::vector<std::unique_ptr<TxdataNode>> m_keptVariables;
    mutable TAccountMemo m_accountMemo;
    // The record and its revision when m_accountMemo last found its gateway and account name
    // there unchanged.
    mutable const TxdataNode* m_accountMemoRecord = nullptr;
    mutable quint64 m_accountMemoRecordRevision = 0;
    // Where the texts of a node stand in m_scriptTexts, found by the node's address alone: a
    // script's few dozen commands and conditions, visited in turn for every message, mostly
    // keep their slots. Cleared with the map.
    struct TScriptTextsSlot {
        const TxdataNode* Node = nullptr;
        TScriptTexts* Texts = nullptr;
    };
    static constexpr size_t kScriptTextsSlots = 128;
    mutable std::array<TScriptTextsSlot, kScriptTextsSlots> m_scriptTextsSlots{};
    // Settings read for every message, kept while the configuration stays as it was.
    struct TSettingsMemo {
        const TxdataNode* Root = nullptr;
        quint64 Revision = 0;
        int RequestTimeLimitSeconds = 0;
        bool LogConnections = false;
    };
    const TSettingsMemo& settings() const;
    bool settingsMemoCurrent() const;
    // After counting changed the configuration: a memo current before stays current.
    void keepSettingsMemoAfterCounting(bool wasCurrent) const;
    mutable TSettingsMemo m_settings;
    // What nextMessageAsked found, for the record at that revision.
    mutable const TxdataNode* m_nextMessageRecord = nullptr;
    mutable quint64 m_nextMessageRevision = 0;
    mutable bool m_nextMessage = false;
    QString m_accountKey;
    int m_commandIndex = 0;
    int m_position = 0;
    // Changes whenever a message begins or ends, so that work begun for one message never
    // touches another.
    quint64 m_serial = 0;
    bool m_markedSent = false;
    // The active message is recorded as on its way to the gateway.
    bool m_inFlight = false;
    std::vector<std::unique_ptr<TxdataNode>> m_shadowed;

    std::unique_ptr<TxdataNode> m_sessions;
    std::unique_ptr<TxdataNode> m_batch;
    // Connection logs written during the run, by path.
    std::map<QString, std::unique_ptr<QFile>> m_connectionLogs;
    // The file name a script last gave for a connection log, in which directory, and the path
    // it stands for there.
    QString m_logFileName;
    QString m_logDir;
    QString m_logPath;
    int m_attempted = 0;
    int m_sent = 0;
    int m_sentCharacters = 0;
    bool m_timerMode = false;

    bool m_running = false;
    // Between the start of EndRun and the end of the run: no record is taken any more.
    bool m_ending = false;
    bool m_selecting = false;
    bool m_selectAgain = false;
    // Fields of the message under way changed and not yet kept.
    QStringList m_changedFields;
    bool m_saveFailureLogged = false;
    qint64 m_startTick = 0;
    std::function<std::unique_ptr<IHttpClient>()> m_makeReportClient;
    std::unique_ptr<IHttpClient> m_reportClient;
};
