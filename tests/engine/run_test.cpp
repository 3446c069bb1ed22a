/*
 * Tests the sender's runs over a fake profile whose HTTP client answers from queued pages. They
 * cover which records a run takes, what it logs, how it archives or deletes sent records, how it
 * keeps the queue on disk, how it stops, and how the due-time scheduler arms itself and starts
 * timer runs. The RunTest fixture registers a gateway "Bramka" that sends the text and recognises
 * "OK", and it collects the RunEnded and BusyChanged signals. Most tests queue answers before a
 * run. Tests that switch the client to manual complete each request with CompleteNext, so they can
 * stop the run or change the queue while a request is under way.
 */
#include <QTimer>

#include <gtest/gtest.h>

#include "engine/Sending.h"
#include "engine/DueTimeScheduler.h"
#include "engine/support/FakeSenderProfile.h"
#include "engine/Sender.h"
#include "messages/Archive.h"
#include "support/servers/HttpTestServer.h"
#include "xml/Cp1250.h"

using namespace HttpTest;

namespace {

// Sends the text and recognises "OK" in the answer.
const QString kSendScript = QStringLiteral(
    "<Wysylanie Opis=\"Wysyłanie\" Akcja=\"HTTP\" Funkcja=\"Get\" "
    "URL=\"http://bramka.test/wyslij?tekst=[[Tresc]]\"/>"
    "<Wynik Akcja=\"RozpoznajRezultat\"><Rezultaty><R Co=\"OK\" FunkcjaTak=\"Wyslano\" "
    "Wyslano=\"przyjęta\" FunkcjaNie=\"NieWyslano\" NieWyslano=\"odrzucona\"/></Rezultaty>"
    "</Wynik>");

// The text a stop writes both to the log and to the Status of a record that was under way, so
// tests compare both against it.
const QString kStopped = QStringLiteral("Wysyłanie przerwane przez użytkownika!");

// Each test gets a fresh fake profile with the "Bramka" gateway already in its gateway catalogue.
class RunTest : public ::testing::Test {
public:
    // The lambdas use the sender as context object, so they are disconnected along with it.
    RunTest() {
        AddScript(QStringLiteral("Bramka"), kSendScript);
        LogRunProgress(profile.Sender(), &profile.Sender());
        QObject::connect(&profile.Sender(), &TWysylacz::RunEnded, &profile.Sender(),
                         [this](const TRunSummary& summary) { allSent.append(summary.AllSent()); });
        QObject::connect(&profile.Sender(), &TWysylacz::BusyChanged, &profile.Sender(),
                         [this](bool busy) { busyChanges.append(busy); });
    }

    // Wraps the commands in an element named by the id, which also serves as its description; id
    // "Pusta" gives <Pusta><Opis>Pusta</Opis><Polecenia>…</Polecenia></Pusta>.
    void AddScript(const QString& id, const QString& commands) {
        profile.AddGateway(
            QStringLiteral("<%1><Opis>%1</Opis><Polecenia>%2</Polecenia></%1>").arg(id, commands));
    }

    // Queues one "OK" page for each request that should be accepted; a request that meets a page
    // without "OK" is logged as rejected.
    void Ok(int times = 1) {
        for (int i = 0; i < times; ++i)
            profile.Http->AnswerPage("OK");
    }

    // Runs a whole run through the event loop.
    void Run(bool timerMode = false) {
        // Clearing first makes LogTexts hold only this run's lines, which is what the exact log
        // comparisons rely on.
        profile.ClearLog();
        if (timerMode)
            profile.Sender().StartTimerRun();
        else
            profile.Sender().StartRun();
        RunEvents();
    }

    // Pumps events at most 2000 times and stops as soon as the run ends or the pacing timer is
    // running. Stopping at the pacing timer leaves a run that waits out a time limit still
    // sending, so a test can stop it there. The bound turns a run that never ends into a failed
    // assertion instead of a hang.
    void RunEvents() {
        for (int i = 0; i < 2000 && profile.Sender().IsSending() &&
                        !profile.Sender().PacingTimer()->isActive();
             ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Waits up to ten seconds for runs whose requests are completed by hand or go over real
    // sockets, where RunEvents' bounded loop could return too early.
    bool WaitForRunEnd() {
        return WaitUntil([this] { return !profile.Sender().IsSending(); }, 10000);
    }

    QString Field(int position, const char* name) {
        const TxdataNode* message = profile.Queue().Message(position);
        return message ? message->GetValue(QString::fromUtf8(name)) : QStringLiteral("<none>");
    }

    // The end-of-run lines of a run that sent `sent` messages in no time.
    static QStringList EndLines(int sent) {
        return {QString(), QStringLiteral("Koniec wysyłania"),
                QStringLiteral("Wysłane wiadomości: %1").arg(sent),
                QStringLiteral("Czas wysyłania: 0 sek.")};
    }

    // Holds the fake HTTP client, the settable clock, the queue, the archive and the captured log
    // that every test reads.
    TFakeSenderProfile profile;
    // For every run that ended: whether it sent every message it took.
    QList<bool> allSent;
    // Each busy flag in the order it was emitted; one whole run should give exactly true, then
    // false.
    QList<bool> busyChanges;
};

// With nothing queued, the run still logs its start and all end lines and flips busy once each
// way. It reports that everything was sent, because nothing was taken. It also writes the queue
// file but no archive file.
TEST_F(RunTest, EmptyQueueStillPassesThroughTheWholeEnd) {
    Run();
    EXPECT_EQ(profile.LogTexts(),
              QStringList({QString(), QStringLiteral("Rozpoczęcie wysyłania..")}) + EndLines(0));
    EXPECT_FALSE(profile.Sender().IsSending());
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
    EXPECT_EQ(allSent, QList<bool>{true});
    EXPECT_FALSE(QFile::exists(profile.Context().Paths().ProfileDataDir +
                               QString::fromLatin1(kArchiveFileName)));
    // The queue is written even when nothing went out.
    EXPECT_TRUE(QFile::exists(profile.Context().Paths().ProfileDataDir +
                              QString::fromLatin1(kQueueFileName)));
}

// The first record is archived (Archiwizuj 1), the second is blocked, and the third is deleted
// once sent (Archiwizuj 0). Two "OK" pages serve the two requests that go out. Records are sent in
// queue order #1 then #3, but settled after the end lines in reverse, #3 before #1.
TEST_F(RunTest, TakesEligibleRecordsInFileOrderAndArchivesTheSentOnesLastFirst) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("pierwsza"),
                       {{QStringLiteral("Archiwizuj"), QStringLiteral("1")}});
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("zablokowana"),
                       {{QStringLiteral("NieWysylaj"), QStringLiteral("1")}});
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("trzecia"),
                       {{QStringLiteral("Archiwizuj"), QStringLiteral("0")}});
    Ok(2);
    Run();

    const QStringList expected =
        QStringList{QString(),
                    QStringLiteral("Rozpoczęcie wysyłania.."),
                    QString(),
                    QStringLiteral("Wysyłanie wiadomości #1"),
                    QStringLiteral("Wysyłanie"),
                    QStringLiteral("Wiadomość została wysłana - przyjęta"),
                    QString(),
                    QStringLiteral("Wysyłanie wiadomości #3"),
                    QStringLiteral("Wysyłanie"),
                    QStringLiteral("Wiadomość została wysłana - przyjęta")} +
        EndLines(2) +
        QStringList{QStringLiteral("SMS #3 został skasowany"),
                    QStringLiteral("SMS #1 został przeniesiony do archiwum")};
    EXPECT_EQ(profile.LogTexts(), expected);
    // The second request's URL shows [[Tresc]] replaced by the third record's text, so the blocked
    // record never produced a request.
    ASSERT_EQ(profile.Http->Requests.size(), 2u);
    EXPECT_EQ(profile.Http->Requests[1].Url,
              QStringLiteral("http://bramka.test/wyslij?tekst=trzecia"));

    // Only the blocked record stays; the archived one moved whole, status and all.
    ASSERT_EQ(profile.Queue().Count(), 1);
    // The blocked record is now at position 1, because both records ahead of and behind it left
    // the queue.
    EXPECT_EQ(Field(1, "Tresc"), QStringLiteral("zablokowana"));
    TxdataNode* archive = profile.Context().Archive()->Tree();
    ASSERT_EQ(archive->ChildCount(), 1);
    EXPECT_EQ(archive->Child(1)->GetValue(QStringLiteral("Tresc")), QStringLiteral("pierwsza"));
    EXPECT_EQ(archive->Child(1)->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana - przyjęta"));
    // The send time comes from the fake clock's fixed time, not from the wall clock.
    EXPECT_EQ(archive->Child(1)->GetValue(QStringLiteral("DataWyslania")),
              QStringLiteral("2024-05-15 12:00:00"));
    EXPECT_TRUE(QFile::exists(profile.Context().Paths().ProfileDataDir +
                              QString::fromLatin1(kArchiveFileName)));
    EXPECT_EQ(allSent, QList<bool>{true});
}

// A record naming a gateway that is not in the catalogue gets the reason as its Status and is
// skipped. The records on both sides of it are still sent.
TEST_F(RunTest, UnknownGatewayIsNamedInTheLogAndTheRunGoesOn) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("pierwsza"));
    profile.AddMessage(QStringLiteral("Nieznana"), QStringLiteral("druga"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("trzecia"));
    Ok(2);
    Run();

    const QString why = QStringLiteral(
        "Wiadomość NIE została wysłana - nie ma bramki „Nieznana” w katalogu bramek, wiadomość "
        "pominięta");
    const QStringList log = profile.LogTexts();
    // Finding the #2 header ties the reason on the very next line to that message rather than to
    // any other.
    const qsizetype second = log.indexOf(QStringLiteral("Wysyłanie wiadomości #2"));
    ASSERT_GE(second, 0) << log.join(u'|').toStdString();
    EXPECT_EQ(log.value(second + 1), why);
    EXPECT_TRUE(log.contains(QStringLiteral("Wysyłanie wiadomości #3")));
    EXPECT_EQ(profile.Http->Requests.size(), 2u);
    // Only the record of the unknown gateway stays, unsent, saying why.
    ASSERT_EQ(profile.Queue().Count(), 1);
    EXPECT_EQ(Field(1, "Tresc"), QStringLiteral("druga"));
    EXPECT_EQ(Field(1, "Status"), why);
    EXPECT_EQ(Field(1, "Wyslany"), QStringLiteral("0"));
    // Three taken, two sent.
    EXPECT_EQ(allSent, QList<bool>{false});
}

// A record as a run leaves it once sent, with the identity the archive knows it by.
static void MarkSentRecord(TxdataNode* message, const QString& id) {
    // Sets the two fields a run leaves on a sent record; the queue treats such a record as done
    // and ineligible.
    message->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
    message->SetValue(QStringLiteral("Status"), QStringLiteral("Wiadomość została wysłana!"));
    // An empty id leaves the record without an identity, like the record "dwa" below that the
    // archive has never seen.
    if (!id.isEmpty())
        message->SetAttribute(QLatin1String(kArchiveIdField), id);
}

// The archive already holds "raz" with the same identity and has been saved. A run with nothing to
// send still settles both sent records: it logs "raz" as already archived instead of appending a
// duplicate, and appends "dwa". After that the queue is empty.
TEST_F(RunTest, ARecordTheArchiveAlreadyHoldsIsNotArchivedAgain) {
    // As a crash between the archive's save and the queue's leaves them: the archive holds the
    // record, and the queue still holds it as sent.
    TxdataNode* crashed = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("raz"),
                                             {{QStringLiteral("Archiwizuj"), QStringLiteral("1")}});
    MarkSentRecord(crashed, QStringLiteral("id-raz"));
    TArchive& archive = *profile.Context().Archive();
    // The archive receives its own node with the same identity attribute, while the queue keeps
    // its record as sent.
    archive.Append(crashed->Clone());
    ASSERT_TRUE(archive.Save().Ok);
    // An old sent record without an identity is archived once and gets one.
    TxdataNode* old = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("dwa"),
                                         {{QStringLiteral("Archiwizuj"), QStringLiteral("1")}});
    MarkSentRecord(old, QString());
    // Saving the queue puts both sent records on disk, as the next start would find them.
    ASSERT_TRUE(profile.Queue().Save().Ok);

    // The next run sends nothing and still settles both.
    Run();
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("SMS #1 jest już w archiwum")));
    EXPECT_TRUE(
        profile.LogTexts().contains(QStringLiteral("SMS #2 został przeniesiony do archiwum")));
    EXPECT_EQ(profile.Queue().Count(), 0);
    TxdataNode* tree = archive.Tree();
    ASSERT_EQ(tree->ChildCount(), 2);
    EXPECT_EQ(tree->Child(1)->GetValue(QStringLiteral("Tresc")), QStringLiteral("raz"));
    EXPECT_EQ(tree->Child(2)->GetValue(QStringLiteral("Tresc")), QStringLiteral("dwa"));
    EXPECT_FALSE(tree->Child(2)->Attribute(QLatin1String(kArchiveIdField)).isEmpty());

    // Saved as the run left them: a second run changes nothing.
    Run();
    // The archive still has two children, so the first run saved a state that settles nothing
    // twice.
    EXPECT_EQ(archive.Tree()->ChildCount(), 2);
}

// Each archived record gets a non-empty identity that differs from the other record's, and it
// loses the in-flight mark before it is archived.
TEST_F(RunTest, EverySentRecordCarriesAnArchiveIdentityAndNoMarkOfBeingUnderWay) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("pierwsza"),
                       {{QStringLiteral("Archiwizuj"), QStringLiteral("1")}});
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("druga"),
                       {{QStringLiteral("Archiwizuj"), QStringLiteral("1")}});
    Ok(2);
    Run();
    TxdataNode* tree = profile.Context().Archive()->Tree();
    ASSERT_EQ(tree->ChildCount(), 2);
    const QString first = tree->Child(1)->Attribute(QLatin1String(kArchiveIdField));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, tree->Child(2)->Attribute(QLatin1String(kArchiveIdField)));
    for (int i = 1; i <= 2; ++i)
        EXPECT_FALSE(tree->Child(i)->HasAttribute(QLatin1String(kInFlightField)));
}

// A gateway with no Polecenia element cannot send; its record stays unsent at position 1 while the
// next record still uses the single "OK" page.
TEST_F(RunTest, GatewayWithoutCommandsIsSkippedAndTheRunGoesOn) {
    profile.AddGateway(QStringLiteral("<Pusta><Opis>Pusta</Opis></Pusta>"));
    profile.AddMessage(QStringLiteral("Pusta"), QStringLiteral("pierwsza"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("druga"));
    Ok();
    Run();
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("Wysyłanie wiadomości #2")));
    EXPECT_EQ(Field(1, "Wyslany"), QStringLiteral("0"));
    EXPECT_EQ(profile.Queue().Count(), 1);
    EXPECT_EQ(allSent, QList<bool>{false});
}

// The fields set on the record, the run mode, the TimerWszystkie setting, and whether IsEligible
// must accept the record.
struct EligibilityCase {
    const char* name;
    QList<QPair<QString, QString>> fields;
    bool timerMode;
    bool timerAll;
    bool eligible;
};

class Eligibility : public RunTest, public ::testing::WithParamInterface<EligibilityCase> {};

TEST_P(Eligibility, FollowsTheRules) {
    const EligibilityCase& c = GetParam();
    TxdataNode* message = nullptr;
    if (c.fields.value(0).second == QLatin1String("<none>")) {
        // A record written without the field at all.
        message = profile.Queue().NewMessage();
        // Loads a record that carries no NieWysylaj; the cases below expect it to be left out,
        // just like an empty value.
        message->LoadFromString(QStringLiteral(
            "<SMS Kraj=\"48\" Numer=\"601234567\" Bramka=\"Bramka\" Wyslany=\"0\"/>"));
    } else {
        message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("x"));
        for (const auto& [name, value] : c.fields)
            message->SetAttribute(name, value);
    }
    // Setting the configuration and the mode directly, without starting a run, tests IsEligible on
    // its own.
    profile.Context().Configuration().SetConfigBool(QStringLiteral("TimerWszystkie"), c.timerAll);
    profile.Sender().SetTimerMode(c.timerMode);
    EXPECT_EQ(profile.Sender().IsEligible(message), c.eligible) << c.name;
}

// Short names for the due-time fields. Termin 1 marks a due time and TerminTimer chooses whose due
// time it is. The cases show that 1 means the program's and 0 means the gateway's.
const QString T = QStringLiteral("Termin");
const QString TT = QStringLiteral("TerminTimer");
const QString TD = QStringLiteral("TerminData");
const QString TG = QStringLiteral("TerminGodzina");
const QString kOne = QStringLiteral("1");
// The clock stands at 2024-05-15 12:00.
const QList<QPair<QString, QString>> kDuePast = {
    {T, kOne}, {TT, kOne}, {TD, QStringLiteral("2024-05-15")}, {TG, QStringLiteral("11:59")}};
// One minute after the fixed clock, so not yet due; kDuePast is one minute before it.
const QList<QPair<QString, QString>> kDueFuture = {
    {T, kOne}, {TT, kOne}, {TD, QStringLiteral("2024-05-15")}, {TG, QStringLiteral("12:01")}};

// The rules these cases pin down: a waiting record is taken in a manual run. A sent, blocked,
// NieWysylaj-less or empty-NieWysylaj record is never taken. A program due time must have passed,
// but an unreadable date counts as due. A gateway due time goes at once, even for a later day. A
// once-only record with one timer attempt is used up. A timer run takes only program-due records
// unless TimerWszystkie is set.
INSTANTIATE_TEST_SUITE_P(
    Run, Eligibility,
    ::testing::Values(
        EligibilityCase{"waiting", {}, false, false, true},
        EligibilityCase{"sent", {{QStringLiteral("Wyslany"), kOne}}, false, false, false},
        EligibilityCase{"blocked", {{QStringLiteral("NieWysylaj"), kOne}}, false, false, false},
        EligibilityCase{"no NieWysylaj",
                        {{QStringLiteral("NieWysylaj"), QStringLiteral("<none>")}},
                        false,
                        false,
                        false},
        EligibilityCase{
            "empty NieWysylaj", {{QStringLiteral("NieWysylaj"), QString()}}, false, false, false},
        EligibilityCase{"program's due time to come", kDueFuture, false, false, false},
        EligibilityCase{"program's due time passed", kDuePast, false, false, true},
        EligibilityCase{
            "unreadable due time counts as due",
            {{T, kOne}, {TT, kOne}, {TD, QStringLiteral("jutro")}, {TG, QStringLiteral("12:01")}},
            false,
            false,
            true},
        EligibilityCase{"gateway's due time goes at once",
                        {{T, kOne},
                         {TT, QStringLiteral("0")},
                         {TD, QStringLiteral("2024-06-01")},
                         {TG, QStringLiteral("10:00")}},
                        false,
                        false,
                        true},
        EligibilityCase{
            "once-only used up",
            kDuePast + QList<QPair<QString, QString>>{{QStringLiteral("TylkoRaz"), kOne},
                                                      {QStringLiteral("TimerIloscProb"), kOne}},
            false, false, false},
        EligibilityCase{"once-only not tried",
                        kDuePast +
                            QList<QPair<QString, QString>>{
                                {QStringLiteral("TylkoRaz"), kOne},
                                {QStringLiteral("TimerIloscProb"), QStringLiteral("0")}},
                        false, false, true},
        EligibilityCase{"timer run leaves plain records", {}, true, false, false},
        EligibilityCase{"timer run takes the program's due records", kDuePast, true, false, true},
        EligibilityCase{"timer run with TimerWszystkie takes everything", {}, true, true, true}));

// The timer run takes only the due once-only record and leaves the plain one. The gateway's page
// lacks "OK", so the record is marked rejected and its attempt count rises to 1.
TEST_F(RunTest, TimerRunCountsItsAttemptsAndATriedOnceOnlyRecordStaysOut) {
    QList<QPair<QString, QString>> fields = kDuePast;
    fields.append({QStringLiteral("TylkoRaz"), kOne});
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("o czasie"), fields);
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("zwykła"));
    profile.Http->AnswerPage("błąd bramki");
    Run(true);

    EXPECT_EQ(profile.LogTexts().mid(0, 4),
              (QStringList{QString(), QStringLiteral("Rozpoczęcie automatycznego wysyłania.."),
                           QString(), QStringLiteral("Wysyłanie wiadomości #1")}));
    EXPECT_EQ(profile.Http->Requests.size(), 1u);
    // Only timer runs count attempts, so the plain record never taken by one keeps the field
    // empty.
    EXPECT_EQ(Field(1, "TimerIloscProb"), QStringLiteral("1"));
    EXPECT_EQ(Field(1, "Status"), QStringLiteral("Wiadomość NIE została wysłana - odrzucona"));
    EXPECT_EQ(Field(2, "TimerIloscProb"), QString());
    // Timer mode is cleared once the run ends, so a later manual start is a plain run again.
    EXPECT_FALSE(profile.Sender().TimerMode());

    // Neither a timer run nor a manual one tries the once-only record again.
    Run(true);
    // This single page serves the plain record. The once-only record, at one attempt, is left out
    // by both runs, which brings the total to two requests.
    Ok();
    Run();
    EXPECT_EQ(profile.Http->Requests.size(), 2u);
    EXPECT_EQ(profile.Http->Requests[1].Url,
              QStringLiteral("http://bramka.test/wyslij?tekst=zwykła"));
    EXPECT_EQ(Field(1, "TimerIloscProb"), QStringLiteral("1"));
}

// While the second request is still open, the queue file and its journal are copied into a fresh
// profile and opened there. The first record must read as sent in that copy, so the run persisted
// it before moving on rather than only at the run's end.
TEST_F(RunTest, QueueIsKeptAfterEveryMessageThatChanged) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("pierwsza"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("druga"));
    // Saving first makes the disk copy start with both records unsent, so a sent first record can
    // only come from the run itself.
    ASSERT_TRUE(profile.Queue().Save().Ok);
    profile.Http->SetManual(true);
    Ok(2);
    profile.Sender().StartRun();
    // Completing the first request and waiting for the second shows the run has already handled
    // the first record's answer.
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitUntil([this] { return profile.Http->Requests.size() == 2; }));

    // The second request is under way; a crash now must not send the first message again.
    // The next start opens a copy of the profile's files as they are on the disk.
    const TProfilePaths& paths = profile.Context().Paths();
    const QTemporaryDir crashed;
    const QString root = crashed.path() + QStringLiteral("/profile/");
    // Keeps the data directory's path relative to the profile root, so the new context finds the
    // files where it expects them.
    const QString dataDir = root + paths.ProfileDataDir.mid(paths.ProfileRoot.size());
    ASSERT_TRUE(QDir().mkpath(dataDir));
    // Both files are copied because the changes since the last whole save may exist only in the
    // journal.
    for (const char* name : {kQueueFileName, kQueueJournalFileName}) {
        ASSERT_TRUE(
            QFile::copy(paths.ProfileDataDir + QLatin1String(name), dataDir + QLatin1String(name)))
            << name;
    }
    TProfileEnvironment env;
    env.ProgramDir = profile.ProgramDir();
    env.AppDataDir = crashed.path() + QStringLiteral("/appdata/");
    env.ProfileIniPath = crashed.path() + QStringLiteral("/profile.ini");
    env.ProfileRootOverride = root;
    // The secret key is the original profile's, so the copy can be opened as the same profile.
    env.SecretKeyPath = profile.Root() + QStringLiteral("secret.key");
    env.LockDir = crashed.path() + QStringLiteral("/locks/");
    TProfileContext next(env);
    next.AddSubsystem(std::make_unique<TQueue>());
    ASSERT_TRUE(next.Open()) << next.Error().toStdString();
    const TQueue* queue = next.Queue();
    ASSERT_EQ(queue->Count(), 2);
    EXPECT_EQ(queue->Message(1)->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    EXPECT_EQ(queue->Message(1)->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana - przyjęta"));
    EXPECT_EQ(queue->Message(2)->GetValue(QStringLiteral("Wyslany")), QStringLiteral("0"));
    // Releases the copy so that it does not conflict with the profile that is still running.
    next.Release();

    ASSERT_TRUE(profile.Http->CompleteNext());
    EXPECT_TRUE(WaitForRunEnd());
    // The end of the run writes the queue whole, and the journal is empty again.
    EXPECT_FALSE(QFile::exists(paths.ProfileDataDir + QLatin1String(kQueueJournalFileName)));
}

// Stopping while the second request is open aborts it. The first record, already sent, is deleted.
// The open record keeps kStopped as its Status and stays unsent, and the third is never touched.
TEST_F(RunTest, StopWhileARequestIsInFlight) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("pierwsza"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("druga"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("trzecia"));
    profile.Http->SetManual(true);
    Ok(3);
    profile.Sender().StartRun();
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitUntil([this] { return profile.Http->Requests.size() == 2; }));
    profile.ClearLog();

    profile.Sender().Stop();

    EXPECT_FALSE(profile.Sender().IsSending());
    EXPECT_EQ(profile.LogTexts(), QStringList{kStopped} + EndLines(1) +
                                      QStringList{QStringLiteral("SMS #1 został skasowany")});
    ASSERT_EQ(profile.Queue().Count(), 2);
    EXPECT_EQ(Field(1, "Status"), kStopped);
    EXPECT_EQ(Field(1, "Wyslany"), QStringLiteral("0"));
    EXPECT_EQ(Field(2, "Status"), QString());
    EXPECT_GE(profile.Http->Aborts, 1);

    // An answer that arrives after the stop moves nothing.
    THttpResponse late;
    // An answer that arrives after the stop must not mark the record sent or start the third
    // request.
    late.Status = 200;
    late.Body = "OK";
    profile.Http->EmitLate(late);
    QCoreApplication::processEvents();
    EXPECT_EQ(Field(1, "Status"), kStopped);
    EXPECT_EQ(profile.Http->Requests.size(), 2u);
    EXPECT_EQ(allSent, QList<bool>{false});
}

// The record under way and the sent first record are deleted while the second request is open. The
// run still goes on, and the third request goes out before the test completes another.
TEST_F(RunTest, RecordsLeavingTheQueueDuringARunDoNotDerailIt) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("pierwsza"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("druga"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("trzecia"));
    profile.Http->SetManual(true);
    Ok(3);
    profile.Sender().StartRun();
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitUntil([this] { return profile.Http->Requests.size() == 2; }));

    // The record under way and the one already sent leave; the third is still taken.
    ASSERT_TRUE(profile.Queue().Delete(second));
    ASSERT_TRUE(profile.Queue().Delete(profile.Queue().Message(1)));
    ASSERT_TRUE(WaitUntil([this] { return profile.Http->Requests.size() == 3; }));
    EXPECT_EQ(profile.Http->Requests[2].Url,
              QStringLiteral("http://bramka.test/wyslij?tekst=trzecia"));
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(profile.Sender().Sent(), 2);
    EXPECT_EQ(profile.Queue().Count(), 0);
}

// This gateway declares a one-minute delay after a send, so after the first message the run waits
// 60 s on the pacing timer. At that point Run returns because RunEvents stops.
TEST_F(RunTest, StopWhileWaitingOnTheTimeLimitChangesNoStatus) {
    AddScript(QStringLiteral("Limitowana"),
              QStringLiteral("<Wysylanie Opis=\"Wysyłanie\" Akcja=\"Obsluga\" Funkcja=\"Wyslano\">"
                             "<Opoznienie>00:01:00</Opoznienie></Wysylanie>"));
    profile.AddMessage(QStringLiteral("Limitowana"), QStringLiteral("pierwsza"));
    profile.AddMessage(QStringLiteral("Limitowana"), QStringLiteral("druga"));
    Run();
    ASSERT_TRUE(profile.Sender().IsSending());
    EXPECT_EQ(profile.LogTexts().last(),
              QStringLiteral("Oczekiwanie 60s na koniec limitu czasowego.."));
    EXPECT_TRUE(profile.Sender().PacingTimer()->isActive());
    profile.ClearLog();

    // With no request under way, the stop marks no record. The sent first record is deleted, and
    // the second keeps an empty Status at position 1.
    profile.Sender().Stop();

    EXPECT_EQ(profile.LogTexts(), QStringList{kStopped} + EndLines(1) +
                                      QStringList{QStringLiteral("SMS #1 został skasowany")});
    EXPECT_FALSE(profile.Sender().PacingTimer()->isActive());
    EXPECT_EQ(Field(1, "Status"), QString());
    EXPECT_EQ(Field(1, "Tresc"), QStringLiteral("druga"));
}

// Advancing the clock while the request is open makes the run last exactly ms. 2500 gives 2 and
// 3500 gives 4, because halves go to the even number, and 499 gives 0.
TEST_F(RunTest, DurationLineRoundsHalvesToEven) {
    for (const auto& [ms, seconds] : {std::pair{2500, 2}, std::pair{3500, 4}, std::pair{499, 0}}) {
        profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("x"));
        profile.Http->SetManual(true);
        Ok();
        profile.ClearLog();
        profile.Sender().StartRun();
        profile.Clock().Advance(ms);
        ASSERT_TRUE(profile.Http->CompleteNext());
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_TRUE(
            profile.LogTexts().contains(QStringLiteral("Czas wysyłania: %1 sek.").arg(seconds)))
            << ms;
    }
    // Switched off, the line is left out.
    profile.Context().Configuration().SetConfigBool(QStringLiteral("PokazCzasWysylania"), false);
    // The queue is empty here; the EmptyQueue test shows that such a run still writes the duration
    // line when the setting is on.
    Run();
    EXPECT_EQ(profile.LogTexts().filter(QStringLiteral("Czas wysyłania")), QStringList());
}

// The second StartRun and the StartTimerRun during the run change nothing: there is one request,
// timer mode stays off, and busy flips once each way.
TEST_F(RunTest, SecondStartDuringARunIsIgnored) {
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("x"));
    profile.Http->SetManual(true);
    Ok();
    profile.Sender().StartRun();
    profile.Sender().StartRun();
    profile.Sender().StartTimerRun();
    EXPECT_FALSE(profile.Sender().TimerMode());
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(profile.Http->Requests.size(), 1u);
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
}

// The usage report at the end of a run, against a loopback stand-in of the vendor's server.
class UsageReport : public RunTest {
public:
    // Turns the report on, points it at the loopback server, and queues two messages with their
    // two "OK" pages.
    void SetUp() override {
        ASSERT_TRUE(vendor.Listen());
        TKonfiguracja& config = profile.Context().Configuration();
        config.SetConfigBool(QStringLiteral("WysylajStat"), true);
        config.SetConfigString(QStringLiteral("SerwerProducenta"),
                               QStringLiteral("127.0.0.1:%1").arg(vendor.Port()));
        profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Zażółć"));
        profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("abc"));
        Ok(2);
    }

    THttpTestServer vendor;
};

// The first round answers 200 and logs the sent line; the second answers 500 and logs the failure.
// In both rounds the report comes before settling, whose first line deletes #2. The second round
// queues both messages again, because the first run deleted them.
TEST_F(UsageReport, ReportsSentMessagesAndCharactersThenArchives) {
    for (const auto& [status, line] : {std::pair{200, ".. statystyki wysłane."},
                                       std::pair{500, ".. nie można połączyć z serwerem."}}) {
        vendor.On("/kurinos/top10.php", Reply(status, {}, "ok"));
        if (profile.Queue().Count() == 0) {
            profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Zażółć"));
            profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("abc"));
            Ok(2);
        }
        profile.ClearLog();
        profile.Sender().StartRun();
        ASSERT_TRUE(WaitForRunEnd());
        const QStringList log = profile.LogTexts();
        const qsizetype at = log.indexOf(QStringLiteral("Wysyłanie statystyk.."));
        ASSERT_GE(at, 0) << log.join(u'|').toStdString();
        EXPECT_EQ(log.mid(at + 1, 2), (QStringList{QString::fromUtf8(line),
                                                   QStringLiteral("SMS #2 został skasowany")}));
    }
    ASSERT_EQ(vendor.Requests().size(), 2);
    const TRecordedRequest& request = vendor.Requests().first();
    EXPECT_EQ(request.method, "GET");
    // ile counts the two messages and dl their characters: "Zażółć" has 6 and "abc" has 3, giving
    // 9. So letters, not UTF-8 bytes, are counted.
    EXPECT_EQ(request.target, "/kurinos/top10.php?wersja=184&uid=&ile=2&dl=9");
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/4.0 (compatible; Kurinos R2)");
}

// No report goes out with an empty server setting. None goes out either when the server is set but
// the run sent nothing, because the first run emptied the queue.
TEST_F(UsageReport, NothingGoesOutWithoutAVendorServerOrWithNothingSent) {
    profile.Context().Configuration().SetConfigString(QStringLiteral("SerwerProducenta"),
                                                      QString());
    Run();
    EXPECT_FALSE(profile.LogTexts().contains(QStringLiteral("Wysyłanie statystyk..")));
    profile.Context().Configuration().SetConfigString(
        QStringLiteral("SerwerProducenta"), QStringLiteral("127.0.0.1:%1").arg(vendor.Port()));
    Run();  // the queue is empty now
    EXPECT_FALSE(profile.LogTexts().contains(QStringLiteral("Wysyłanie statystyk..")));
    EXPECT_TRUE(vendor.Requests().isEmpty());
}

// Hold keeps the report request open, so the run is still sending with the report pending. The end
// lines were logged before the clear, so the stop adds only its own line and the deletion of both
// sent records. The run still reports that everything was sent.
TEST_F(UsageReport, StopWhileTheReportIsPendingEndsTheRunWithItsArchiving) {
    vendor.On("/kurinos/top10.php", Answer{{}, Answer::End::Hold});
    profile.Sender().StartRun();
    ASSERT_TRUE(WaitUntil([this] { return vendor.Requests().size() == 1; }));
    ASSERT_TRUE(profile.Sender().IsSending());
    EXPECT_TRUE(profile.Sender().ReportPending());
    profile.ClearLog();

    profile.Sender().Stop();

    EXPECT_FALSE(profile.Sender().IsSending());
    EXPECT_EQ(profile.LogTexts(), (QStringList{kStopped, QStringLiteral("SMS #2 został skasowany"),
                                               QStringLiteral("SMS #1 został skasowany")}));
    EXPECT_EQ(profile.Queue().Count(), 0);
    EXPECT_EQ(allSent, QList<bool>{true});
}

// The due-time scheduler over the same profile.
class Scheduler : public RunTest {
public:
    // Built over the fixture's queue and sender, so it sees the records each test adds and the
    // runs it starts.
    TTerminTimer scheduler{profile.Queue(), profile.Sender()};

    // Adds a record with a program due time at the given date and hour, plus any extra fields.
    void AddDue(const QString& date, const QString& time,
                const QList<QPair<QString, QString>>& extra = {}) {
        profile.AddMessage(
            QStringLiteral("Bramka"), QStringLiteral("o czasie"),
            QList<QPair<QString, QString>>{{T, kOne}, {TT, kOne}, {TD, date}, {TG, time}} + extra);
    }
};

// The scheduler arms for the earliest waiting program-due record. An overdue record arms it at 100
// ms, and a day ahead at an earlier hour gives 23 h = 82,800,000 ms. Records that were tried,
// sent, blocked or have an unreadable date leave it unarmed. Two months ahead exceeds int
// milliseconds, so the interval is clamped to 2147483647.
TEST_F(Scheduler, ArmsForTheEarliestWaitingRecord) {
    struct Case {
        const char* name;
        std::function<void(Scheduler&)> fill;
        bool armed;
        int interval;
    };
    const QList<Case> cases = {
        {"nothing timed", [](Scheduler& s) { s.profile.AddMessage(QStringLiteral("Bramka"), {}); },
         false, 0},
        {"in ten minutes and yesterday",
         [](Scheduler& s) {
             s.AddDue(QStringLiteral("2024-05-15"), QStringLiteral("12:10"));
             s.AddDue(QStringLiteral("2024-05-14"), QStringLiteral("12:00"));
         },
         true, 100},
        {"tomorrow at an earlier hour",
         [](Scheduler& s) { s.AddDue(QStringLiteral("2024-05-16"), QStringLiteral("11:00")); },
         true, 23 * 3600 * 1000},
        {"tried, sent, blocked or unreadable",
         [](Scheduler& s) {
             s.AddDue(QStringLiteral("2024-05-14"), QStringLiteral("12:00"),
                      {{QStringLiteral("TimerIloscProb"), kOne}});
             s.AddDue(QStringLiteral("2024-05-14"), QStringLiteral("12:00"),
                      {{QStringLiteral("Wyslany"), kOne}});
             s.AddDue(QStringLiteral("2024-05-14"), QStringLiteral("12:00"),
                      {{QStringLiteral("NieWysylaj"), kOne}});
             s.AddDue(QStringLiteral("wczoraj"), QStringLiteral("12:00"));
         },
         false, 0},
        {"beyond the timer's reach waits the longest it can",
         [](Scheduler& s) { s.AddDue(QStringLiteral("2024-07-15"), QStringLiteral("12:00")); },
         true, 2147483647},
    };
    for (const Case& c : cases) {
        // Emptying the queue keeps each case's records apart from the last one's.
        profile.Queue().DeleteAll();
        c.fill(*this);
        scheduler.Reschedule();
        EXPECT_EQ(scheduler.IsArmed(), c.armed) << c.name;
        if (c.armed) {
            EXPECT_EQ(scheduler.Interval(), c.interval) << c.name;
        }
    }
}

// A tick during a manual run starts nothing and leaves the scheduler unarmed, while the manual run
// sends both records. The end of that run reschedules and finds nothing left. A new due record
// then arms the scheduler, and its tick starts a timer run that sends the record and leaves the
// scheduler unarmed again.
TEST_F(Scheduler, DueRecordStartsATimerRunOnceAndNotDuringAManualRun) {
    AddDue(QStringLiteral("2024-05-15"), QStringLiteral("11:00"));
    profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("zwykła"));
    profile.Http->SetManual(true);
    Ok(2);
    profile.Sender().StartRun();
    ASSERT_TRUE(profile.Sender().IsSending());
    // The tick during a manual run starts nothing.
    scheduler.OnDue();
    EXPECT_FALSE(scheduler.IsArmed());
    EXPECT_FALSE(profile.Sender().TimerMode());
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitUntil([this] { return profile.Http->Requests.size() == 2; }));
    ASSERT_TRUE(profile.Http->CompleteNext());
    ASSERT_TRUE(WaitForRunEnd());
    // The manual run sent both; the end of the run rescheduled and found nothing left.
    EXPECT_FALSE(scheduler.IsArmed());

    AddDue(QStringLiteral("2024-05-15"), QStringLiteral("11:30"));
    profile.Http->SetManual(false);
    Ok();
    scheduler.Reschedule();
    ASSERT_TRUE(scheduler.IsArmed());
    profile.ClearLog();
    scheduler.OnDue();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(
        profile.LogTexts().contains(QStringLiteral("Rozpoczęcie automatycznego wysyłania..")));
    EXPECT_EQ(profile.Http->Requests.size(), 3u);
    EXPECT_FALSE(scheduler.IsArmed());
}

}  // namespace
