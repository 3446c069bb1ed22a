/*
 * Drives the message-sending engine through fake HTTP, TLS and SMTP transports and checks what
 * each gateway script produces: the requests and their bodies, cookie headers, record fields,
 * statuses, log lines, counters and saved files. Most tests build a TFakeSenderProfile, queue
 * canned answers on its transports, add a message record and call Send or BeginMessage, then
 * inspect what the fakes recorded. Transports in manual mode hold each answer until CompleteNext
 * or EmitLate, so tests can stop, delete or finish a message while a request is still open.
 * Parameterised tables cover condition evaluation, result rules, outcome statuses, transport
 * stops, mail failures and log file names, each naming its cases through PrintTo.
 */
#include <functional>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include "engine/CookieJar.h"
#include "engine/support/FakeSenderProfile.h"
#include "engine/support/FakeTransports.h"
#include "engine/Sender.h"
#include "reference/GatewayCatalogue.h"
#include "reference/Accounts.h"
#include "xml/Cp1250.h"

namespace {

// Login form reused by the login fixture: two hidden inputs and one text input. The hidden token
// value contains a space, so where it is posted the tests expect it as "x%201", while the text
// input "login" is not repeated after the script's own fields.
const QString kLoginPage = QStringLiteral(
    "<form><input type=\"hidden\" name=\"token\" value=\"x 1\">"
    "<input type=\"text\" name=\"login\" value=\"\">"
    "<input type=\"hidden\" name=\"krok\" value=\"2\"></form>");

// Page bodies and expected bytes go through Cp1250 so that Polish letters match what the engine
// sends and logs; for example "ł" becomes the single byte shown as %B3 in the expected form
// bodies.
QByteArray Bytes(const QString& text) {
    return Cp1250::Encode(text);
}

// A gateway of the given commands, without accounts.
TxdataNode* Script(TFakeSenderProfile& profile, const QString& id, const QString& commands) {
    // Wraps the commands in an element named by the id, with an Opis of the same text and a
    // Polecenia list, and returns the node the profile created. The id is what messages name as
    // their gateway.
    return profile.AddGateway(
        QStringLiteral("<%1><Opis>%1</Opis><Polecenia>%2</Polecenia></%1>").arg(id, commands));
}

// Lists the names of the node's direct children in order, so a test can compare the set of fields
// a record ends up with.
QStringList Values(const TxdataNode* node) {
    QStringList names;
    for (const auto& child : node->Children())
        names.append(child->Name());
    return names;
}

// The gateway with a login form, and an account "jan" for it.
struct LoginGateway : ::testing::Test {
    // Each test gets a fresh profile loaded from the login script fixture, plus one account "jan"
    // whose password holds a space and a Polish letter, so the encoding of account values shows up
    // in the login body.
    TFakeSenderProfile profile{EngineFixture(QStringLiteral("scripts/logowanie.xml"))};
    TxdataNode* account = profile.AddAccount(QStringLiteral("Testowa"), QStringLiteral("jan"),
                                             QStringLiteral("tajne hasło"));

    // Queues the two answers of a successful login in the order the script asks for them: the form
    // page, which sets SID, then the welcome page, which sets Poziom. The Set-Cookie values feed
    // the cookie headers checked later.
    void AnswerLogin() {
        profile.Http->AnswerPage(Bytes(kLoginPage), {QStringLiteral("SID=abc; path=/")});
        profile.Http->AnswerPage(Bytes(QStringLiteral("<h1>Witaj, jan</h1>")),
                                 {QStringLiteral("Poziom=2")});
    }
};

// Full happy path through the login script: form download, login post, send post, then status,
// record fields, the finished list and the log.
TEST_F(LoginGateway, LogsInWithHiddenFieldsSendsAndMarksTheMessageSent) {
    AnswerLogin();
    profile.Http->AnswerPage(Bytes(QStringLiteral("Wysłano wiadomość")));
    TxdataNode* message =
        profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Ala ma kota"));

    ASSERT_TRUE(profile.Send(message));

    // One GET for the form and two POSTs; a fourth request would mean the script walked past its
    // last HTTP command or logged in twice.
    ASSERT_EQ(profile.Http->Requests.size(), 3u);
    const auto& requests = profile.Http->Requests;
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Url, QStringLiteral("http://bramka.test/login"));
    EXPECT_EQ(requests[1].Method, "POST");
    EXPECT_EQ(requests[1].Referer, QStringLiteral("http://bramka.test/login"));
    EXPECT_EQ(requests[1].ContentType, QStringLiteral("application/x-www-form-urlencoded"));
    // Account values are URL-encoded where they are inserted; the hidden fields follow.
    EXPECT_EQ(requests[1].Body, "login=jan&haslo=tajne%20has%B3o&token=x%201&krok=2");
    // The send body takes the recipient's country code and number joined ("48" + "601234567") and
    // the sender's signature from the profile's defaults, with the text encoded as
    // "Ala%20ma%20kota".
    EXPECT_EQ(requests[2].Body, "numer=48601234567&tresc=Ala%20ma%20kota&podpis=Jan");
    // One cookie header per request: none before the first answer, then SID from the form page,
    // then both cookies once the welcome page added Poziom, in the order they arrived.
    EXPECT_EQ(profile.Http->CookieHeadersSent, QStringList({QString(), QStringLiteral("SID=abc"),
                                                            QStringLiteral("SID=abc; Poziom=2")}));

    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana - OK"));
    EXPECT_EQ(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    // The element Wyslany holds "1" while the record's attribute of that name stays "0", so a
    // reader must use GetValue and not Attribute to learn whether the message went out.
    EXPECT_EQ(message->Attribute(QStringLiteral("Wyslany")), QStringLiteral("0"));
    EXPECT_EQ(message->GetValue(QStringLiteral("DataWyslania")),
              QStringLiteral("2024-05-15 12:00:00"));
    // Only the record's own fields are left.
    EXPECT_EQ(Values(message),
              QStringList({QStringLiteral("Tresc"), QStringLiteral("Status"),
                           QStringLiteral("Wyslany"), QStringLiteral("DataWyslania")}));
    // The message is reported finished once and no walk is left running, so the sender is ready
    // for the next record.
    EXPECT_EQ(profile.Finished, QList<TxdataNode*>({message}));
    EXPECT_FALSE(profile.Sender().MessageActive());

    // The log is checked whole: login steps, the sent status, then the monthly and daily counts
    // for the gateway, each starting at 1 because nothing was counted before.
    const QStringList log = profile.LogTexts();
    EXPECT_EQ(log, QStringList({
                       QStringLiteral("Pobieranie formularza logowania"),
                       QStringLiteral("Logowanie"),
                       QStringLiteral("Zalogowano!"),
                       QStringLiteral("Wysyłanie wiadomości"),
                       QStringLiteral("Wiadomość została wysłana - OK"),
                       QStringLiteral("Wiadomości wysłane przez bramkę Testowa w tym miesiącu: 1"),
                       QStringLiteral("Wiadomości wysłane przez bramkę Testowa w tym dniu: 1"),
                   }));
}

// A successful send raises every counter at once: the sender's totals, the per-number statistics,
// the account's day, week and month counters and the catalogue's last-send times.
TEST_F(LoginGateway, ASuccessIsCountedInStatisticsAccountAndCatalogue) {
    AnswerLogin();
    profile.Http->AnswerPage(Bytes(QStringLiteral("Wysłano")));
    TxdataNode* message =
        profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Ala ma kota"));
    // Counter paths depend on the date; 2024-05-15 is the day the fake clock reports, so the
    // preset day counter is the one the send must raise.
    const TAccountCounterPaths paths = AccountCounterPaths(QDate(2024, 5, 15));
    // Preset to 4 so the test can tell an increment (5) from a reset to 1, which is what the week
    // and month counters, never set before, show.
    account->SetValue(paths.Day, QStringLiteral("4"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(profile.Sender().Sent(), 1);
    // Counts characters of the message text: "Ala ma kota" has 11.
    EXPECT_EQ(profile.Sender().SentCharacters(), 11);
    EXPECT_EQ(profile.Statistics().SentToCount(QStringLiteral("48"), QStringLiteral("601234567")),
              1);
    EXPECT_EQ(AccountCounter(account, paths.Day), 5);
    EXPECT_EQ(AccountCounter(account, paths.Month), 1);
    EXPECT_EQ(AccountCounter(account, paths.Week), 1);
    TxdataNode* gateway = profile.Gateway(QStringLiteral("Testowa"));
    EXPECT_EQ(LastGatewaySendText(gateway, QStringLiteral("jan")),
              QStringLiteral("2024-05-15 12:00:00"));
    EXPECT_EQ(LastGatewaySendToText(gateway, QStringLiteral("jan"), QStringLiteral("48"),
                                    QStringLiteral("601234567")),
              QStringLiteral("2024-05-15 12:00:00"));
    // The answer went into the connection log.
    EXPECT_EQ(TFakeSenderProfile::Read(profile.LogDir() + QStringLiteral("testowa.txt")),
              Bytes(QStringLiteral("Wysłano")));
}

// A second message on the same account reuses the logged-in session: no new form or login post,
// only the send request carrying the stored cookies.
TEST_F(LoginGateway, TheNextMessageOfTheAccountUsesTheSessionAndItsCookies) {
    AnswerLogin();
    profile.Http->AnswerPage(Bytes(QStringLiteral("Wysłano")));
    profile.Http->AnswerPage(Bytes(QStringLiteral("Wysłano")));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Pierwsza"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Druga"));

    // After the first message the live cookies are cleared from the plain client and the jar, so
    // any cookie the second request carries must come from the saved session.
    ASSERT_TRUE(profile.Send(first));
    // Between messages the clients carry no cookies.
    EXPECT_TRUE(profile.Http->CurrentCookieHeader().isEmpty());
    EXPECT_EQ(profile.Sender().CookieJar().Count(), 0);
    ASSERT_TRUE(profile.Send(second));

    ASSERT_EQ(profile.Http->Requests.size(), 4u);
    EXPECT_EQ(profile.Http->Requests[3].Url, QStringLiteral("http://bramka.test/wyslij"));
    // Request 3 is the second message's only request; its cookies equal what the first message's
    // login left behind.
    EXPECT_EQ(profile.Http->CookieHeadersSent[3], QStringLiteral("SID=abc; Poziom=2"));
    EXPECT_EQ(second->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana - OK"));
    // The session store keeps the login flag per gateway and account, here under Testowa/jan.
    EXPECT_EQ(profile.Sender().Sessions()->GetValue(QStringLiteral("Testowa/jan/Zalogowano")),
              QStringLiteral("1"));
}

// Switching to another account of the same gateway must start a fresh login without the first
// account's cookies.
TEST_F(LoginGateway, AnotherAccountLogsInWithoutTheFirstAccountsCookies) {
    AnswerLogin();
    profile.Http->AnswerPage(Bytes(QStringLiteral("Wysłano")));
    // The answers are queued in request order: three for jan's message, then form, welcome page
    // and send answer for ewa.
    profile.AddAccount(QStringLiteral("Testowa"), QStringLiteral("ewa"), QStringLiteral("x"));
    profile.Http->AnswerPage(Bytes(kLoginPage));
    profile.Http->AnswerPage(Bytes(QStringLiteral("Witaj, ewa")));
    profile.Http->AnswerPage(Bytes(QStringLiteral("Wysłano")));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Pierwsza"));
    TxdataNode* second =
        profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Druga"),
                           {{QStringLiteral("Uzytkownik"), QStringLiteral("ewa")}});

    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));

    ASSERT_EQ(profile.Http->Requests.size(), 6u);
    // Request 3 is ewa's form download; an empty cookie header shows jan's SID and Poziom were not
    // carried over.
    EXPECT_EQ(profile.Http->CookieHeadersSent[3], QString());
    // Ewa's login body uses her login and password with the same hidden fields as jan's form.
    EXPECT_EQ(profile.Http->Requests[4].Body, "login=ewa&haslo=x&token=x%201&krok=2");
    EXPECT_EQ(second->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
}

// A gateway that sends the account's login and password with every message.
const QString kAccountGateway = QStringLiteral(
    "<Konta><Opis>Konta</Opis>"
    "<Uzytkownik><ID>Login</ID><Pola>"
    "<Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ><Zrodlo>Login</Zrodlo></Pole>"
    "<Pole><Nazwa>Hasło</Nazwa><Typ>haslo</Typ><Zrodlo>Haslo</Zrodlo></Pole></Pola>"
    "<Logowanie><IloscWyslanychSMS><Dzien>1</Dzien></IloscWyslanychSMS></Logowanie>"
    "</Uzytkownik><Polecenia>"
    "<L Akcja=\"PobierzDane\" Nazwa=\"Login\" Funkcja=\"Uzytkownik\" Zrodlo=\"Login\"/>"
    "<H Akcja=\"PobierzDane\" Nazwa=\"Haslo\" Funkcja=\"Uzytkownik\" Zrodlo=\"Haslo\"/>"
    "<W Akcja=\"HTTP\" Funkcja=\"Post\" URL=\"http://bramka.test/wyslij\" "
    "Dane=\"login=[[Login]]&haslo=[[Haslo]]\"/>"
    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><OK Co=\"OK\" FunkcjaTak=\"Wyslano\"/>"
    "</Rezultaty></R></Polecenia></Konta>");

// Message after message, each one goes out with its own account as the account stands when the
// message begins: another account, the default changed, a password changed meanwhile.
TEST(AccountPerMessage, EachMessageUsesItsAccountAsItIsNow) {
    // Five messages go through one gateway; between them the table changes an account or the
    // default, and each message must use the account as it stands when it begins.
    TFakeSenderProfile profile;
    profile.AddGateway(kAccountGateway);
    TxdataNode* jan = profile.AddAccount(QStringLiteral("Konta"), QStringLiteral("jan"),
                                         QStringLiteral("pierwsze"));
    profile.AddAccount(QStringLiteral("Konta"), QStringLiteral("ewa"), QStringLiteral("drugie"));
    // Two levels up from an account node is the container that holds the Wybrany value naming the
    // default account.
    TxdataNode* container = jan->Parent()->Parent();
    // Each step has a label for SCOPED_TRACE, an optional change made before the message, the
    // account named in the message (empty for the default) and the body the one POST must carry.
    const struct {
        const char* name;
        std::function<void()> before;
        QString user;
        QByteArray body;
    } steps[] = {
        {"default account", {}, QString(), "login=jan&haslo=pierwsze"},
        {"another account", {}, QStringLiteral("ewa"), "login=ewa&haslo=drugie"},
        {"the first again", {}, QStringLiteral("jan"), "login=jan&haslo=pierwsze"},
        {"password changed",
         [&] { jan->SetValue(QStringLiteral("Haslo"), QStringLiteral("nowe")); },
         QStringLiteral("jan"), "login=jan&haslo=nowe"},
        {"default changed",
         [&] { container->SetValue(QStringLiteral("Wybrany"), QStringLiteral("ewa")); }, QString(),
         "login=ewa&haslo=drugie"},
    };
    // Steps run in order and share the profile, so the password change in step four carries on
    // into later steps and the default change affects only messages that name no account.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // An empty std::function means the step changes nothing before its message.
        if (step.before)
            step.before();
        // The account is named through the message's Uzytkownik field; with none the engine falls
        // back to the default.
        QList<QPair<QString, QString>> fields;
        if (!step.user.isEmpty())
            fields.append({QStringLiteral("Uzytkownik"), step.user});
        TxdataNode* message =
            profile.AddMessage(QStringLiteral("Konta"), QStringLiteral("Ala"), fields);
        profile.Http->AnswerPage("OK");
        // Comparing against the count before this step checks that each message made exactly one
        // request.
        const size_t before = profile.Http->Requests.size();
        ASSERT_TRUE(profile.Send(message));
        ASSERT_EQ(profile.Http->Requests.size(), before + 1);
        EXPECT_EQ(profile.Http->Requests.back().Body, step.body);
        EXPECT_EQ(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    }
    // Each message was counted with the account it went out with.
    const QString day = AccountCounterPaths(QDate(2024, 5, 15)).Day;
    // Jan went out in the first, third and fourth steps, so his day counter is 3.
    EXPECT_EQ(AccountCounter(jan, day), 3);
    // Child(2) of Uzytkownicy is the second account added, ewa, which went out in the second and
    // fifth steps; Child counts from 1 here.
    EXPECT_EQ(AccountCounter(container->FindNode(QStringLiteral("Uzytkownicy"))->Child(2), day), 2);
}

// A script that reads the account's count of the day besides its login sees every message the
// account sent before, also within one sender's life.
TEST(AccountPerMessage, ACounterReadByTheScriptGrowsWithEachMessageSent) {
    // The script reads the account's day counter by its path into Dzis and posts it, so each body
    // shows the counter before that message.
    TFakeSenderProfile profile;
    const QString day = AccountCounterPaths(QDate(2024, 5, 15)).Day;
    profile.AddGateway(
        QStringLiteral(
            "<Liczniki><Opis>Liczniki</Opis>"
            "<Uzytkownik><ID>Login</ID><Pola>"
            "<Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ><Zrodlo>Login</Zrodlo></Pole></Pola>"
            "<Logowanie><IloscWyslanychSMS><Dzien>1</Dzien></IloscWyslanychSMS></Logowanie>"
            "</Uzytkownik><Polecenia>"
            "<L Akcja=\"PobierzDane\" Nazwa=\"Login\" Funkcja=\"Uzytkownik\" Zrodlo=\"Login\"/>"
            "<D Akcja=\"PobierzDane\" Nazwa=\"Dzis\" Funkcja=\"Uzytkownik\" Zrodlo=\"%1\"/>"
            "<W Akcja=\"HTTP\" Funkcja=\"Post\" URL=\"http://bramka.test/wyslij\" "
            "Dane=\"login=[[Login]]&dzis=[[Dzis]]\"/>"
            "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><OK Co=\"OK\" FunkcjaTak=\"Wyslano\"/>"
            "</Rezultaty></R></Polecenia></Liczniki>")
            .arg(day));
    TxdataNode* jan =
        profile.AddAccount(QStringLiteral("Liczniki"), QStringLiteral("jan"), QStringLiteral("x"));
    // The first message finds no counter, so Dzis is empty; the next two see 1 and 2, which shows
    // the count is raised in the account the script reads and not only in a copy.
    const QByteArray bodies[] = {"login=jan&dzis=", "login=jan&dzis=1", "login=jan&dzis=2"};
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.constData());
        TxdataNode* message = profile.AddMessage(QStringLiteral("Liczniki"), QStringLiteral("Ala"));
        profile.Http->AnswerPage("OK");
        ASSERT_TRUE(profile.Send(message));
        ASSERT_FALSE(profile.Http->Requests.empty());
        EXPECT_EQ(profile.Http->Requests.back().Body, body);
        EXPECT_EQ(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    }
    EXPECT_EQ(AccountCounter(jan, day), 3);
}

// Login fails on a page that matches two result rules; the message ends unsent and the session
// remembers the failure.
TEST_F(LoginGateway, AFailedLoginEndsTheMessageAndIsRememberedInTheSession) {
    profile.Http->AnswerPage(Bytes(kLoginPage));
    profile.Http->AnswerPage(Bytes(QStringLiteral("Błędne hasło. Limit wyczerpany")));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(profile.Http->Requests.size(), 2u);
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Nie zalogowano - złe hasło"));
    EXPECT_EQ(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("0"));
    // No PrzejdzDoNastepnego element is added to the record on a failed login.
    EXPECT_EQ(message->FindChild(QStringLiteral("PrzejdzDoNastepnego")), nullptr);
    EXPECT_EQ(profile.Sender().Sessions()->GetValue(QStringLiteral("Testowa/jan/Zalogowano")),
              QStringLiteral("0"));
    // The first rule's branch was an attribute, so the second rule was checked too.
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("Limit na dziś wyczerpany")));
    EXPECT_EQ(profile.Sender().Sent(), 0);
}

// The send answer matches no success text; the fixture's rule sets Odrzucona, and the test expects
// that field to be kept in the record along with the unsent status.
TEST_F(LoginGateway, ARefusalSetsTheNamedFlagWhichStaysInTheRecord) {
    AnswerLogin();
    profile.Http->AnswerPage(Bytes(QStringLiteral("Serwer zajęty")));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość NIE została wysłana - brak potwierdzenia"));
    EXPECT_EQ(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("0"));
    // Odrzucona stays in the record after the walk, unlike the script's own variables, which are
    // removed at the end of a message.
    EXPECT_EQ(message->GetValue(QStringLiteral("Odrzucona")), QStringLiteral("1"));
}

// A failure of the first request stops the walk at once: no login post follows and no Wyslany
// element is written.
TEST_F(LoginGateway, AConnectionFailureEndsTheMessageAtOnce) {
    profile.Http->Answer(FakeFailure(TTransportError::HostNotFound));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Testowa"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(profile.Http->Requests.size(), 1u);
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Nie można nawiązać połączenia!"));
    // With the walk stopped before any result, the record gets no Wyslany element at all, not even
    // "0".
    EXPECT_EQ(message->FindChild(QStringLiteral("Wyslany")), nullptr);
    EXPECT_EQ(profile.LogTexts().last(), QStringLiteral("Nie można nawiązać połączenia!"));
    EXPECT_EQ(profile.Finished, QList<TxdataNode*>({message}));
    // The status bar is refreshed on a plain HTTP failure; compare the TLS failure test, which
    // expects no refresh.
    EXPECT_GT(profile.StatusShown, 0);
}

// --- Stops and late answers -----------------------------------------------------------------

enum class Transport { Plain, Tls, Mail };

// One row of the stop table: the label, which fake transport should see the abort, and the single
// command that leaves a request open.
struct StopCase {
    const char* name;
    Transport transport;
    const char* command;
};

// Lets gtest print a case by its label instead of its bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopInFlight : public ::testing::TestWithParam<StopCase> {};

// Starts a message whose first command leaves a request open, stops it, then delivers late answers
// on every transport to check that none of them moves the ended message.
TEST_P(StopInFlight, AbortsAndIgnoresWhatArrivesLater) {
    TFakeSenderProfile profile;
    const StopCase& c = GetParam();
    Script(profile, QStringLiteral("Bramka"),
           QString::fromUtf8(c.command) +
               QStringLiteral("<Koniec Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>"));
    // All three fakes hold their answers, so BeginMessage returns with the first command's request
    // still open whichever transport it uses.
    profile.Http->SetManual(true);
    profile.Tls->SetManual(true);
    profile.Smtp->SetManual(true);
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    // The second argument is the message's position in the run; BeginMessage returns true once the
    // walk has started.
    ASSERT_TRUE(profile.Sender().BeginMessage(message, 1));
    ASSERT_TRUE(profile.Sender().MessageActive());
    // Stopping must abort the open request on its transport, set the user-stop status and report
    // the message finished.
    profile.Sender().StopMessage();

    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wysyłanie przerwane przez użytkownika!"));
    EXPECT_EQ(profile.Finished.size(), 1);
    // Picks the abort counter of the transport the case uses; the picture download counts on the
    // plain HTTP fake.
    const int aborts = c.transport == Transport::Plain ? profile.Http->Aborts
                       : c.transport == Transport::Tls ? profile.Tls->Aborts
                                                       : profile.Smtp->Aborts;
    EXPECT_GE(aborts, 1);

    // Answers that come after the stop move nothing.
    profile.ClearLog();
    // Successful-looking answers on HTTP and TLS, an SMTP step reply and an HTTP connection loss
    // are sent after the stop; log, status, sent count and finished list must stay as they were.
    THttpResponse late;
    late.Status = 200;
    late.Body = "Wysłano";
    profile.Http->EmitLate(late);
    profile.Tls->EmitLate(late);
    profile.Smtp->EmitLate(TSmtpStep::Mail, TTransportError::None);
    profile.Http->EmitLate(FakeFailure(TTransportError::ConnectionLost).Response);
    profile.RunEvents();
    EXPECT_TRUE(profile.LogTexts().isEmpty()) << profile.LogTexts().join(u'|').toStdString();
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wysyłanie przerwane przez użytkownika!"));
    EXPECT_EQ(profile.Sender().Sent(), 0);
    EXPECT_EQ(profile.Finished.size(), 1);
}

// The picture case downloads through PobierzDane with HasloZRysunku, which uses the plain HTTP
// client, so its abort is counted there.
INSTANTIATE_TEST_SUITE_P(
    Transports, StopInFlight,
    ::testing::Values(StopCase{"Http", Transport::Plain,
                               "<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"},
                      StopCase{"Https", Transport::Tls,
                               "<A Akcja=\"HTTPS\" Funkcja=\"Get\" URL=\"https://bramka.test/\"/>"},
                      StopCase{"Smtp", Transport::Mail,
                               "<A Akcja=\"SMTP\" Funkcja=\"Open\" Host=\"p.test\"/>"},
                      StopCase{"Picture", Transport::Plain,
                               "<A Akcja=\"PobierzDane\" Nazwa=\"K\" Funkcja=\"HasloZRysunku\" "
                               "AdresRysunku=\"http://bramka.test/k.gif\"/>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second message waits for the gateway's time limit; stopping it during the wait must cancel
// the pacing timer and leave the record untouched.
TEST(Interpreter, AStopWhileWaitingForTheTimeLimitChangesNoStatus) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/opoznienie.xml")));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Limitowana"), QStringLiteral("1"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Limitowana"), QStringLiteral("2"));
    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));
    ASSERT_TRUE(profile.Sender().MessageActive());

    profile.Sender().StopMessage();

    // The timer stops with the message, so no later timer tick can resume the walk.
    EXPECT_FALSE(profile.Sender().PacingTimer()->isActive());
    EXPECT_EQ(second->FindChild(QStringLiteral("Status")), nullptr);
    // Even after two minutes, well past any wait, a direct OnPacingTimer call writes no Wyslany,
    // which shows the stopped message cannot be revived.
    profile.Clock().Advance(120'000);
    profile.Sender().OnPacingTimer();
    EXPECT_EQ(second->FindChild(QStringLiteral("Wyslany")), nullptr);
}

// The script marks the message sent and then starts a GET as its last command; once the walk runs
// out of commands, the request it left open is aborted.
TEST(Interpreter, ARequestStartedByTheLastCommandIsAbortedWhenTheMessageEnds) {
    TFakeSenderProfile profile;
    Script(
        profile, QStringLiteral("Bramka"),
        QStringLiteral("<A Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>"
                       "<B Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/wyloguj\"/>"));
    profile.Http->SetManual(true);
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Sender().BeginMessage(message, 1));

    // BeginMessage returns with the walk already done, because the Wyslano command runs at once
    // and the GET is the last command.
    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(profile.Http->Requests.size(), 1u);
    // Exactly one abort: the GET that was still open when the message ended.
    EXPECT_EQ(profile.Http->Aborts, 1);
    THttpResponse late;
    late.Status = 200;
    profile.Http->EmitLate(late);
    profile.RunEvents();
    EXPECT_EQ(profile.Finished.size(), 1);
    // The late answer changes nothing, so the sent state written before the GET stays.
    EXPECT_EQ(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
}

// Deleting the record being sent from the queue ends its walk, aborts its open request and clears
// the current message.
TEST(Interpreter, RemovingTheRecordBeingSentStopsItsWalk) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"
                          "<B Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>"));
    profile.Http->SetManual(true);
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));
    ASSERT_TRUE(profile.Sender().BeginMessage(message, 1));

    // Delete returns true for a record that is in the queue, even while it is being sent.
    ASSERT_TRUE(profile.Queue().Delete(message));

    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(profile.Sender().CurrentMessage(), nullptr);
    EXPECT_EQ(profile.Http->Aborts, 1);
    THttpResponse late;
    late.Status = 200;
    profile.Http->EmitLate(late);
    profile.RunEvents();
    EXPECT_EQ(profile.Finished.size(), 1);
    EXPECT_EQ(profile.Sender().Sent(), 0);
}

// In immediate mode a fake answers inside the call that starts the request; the engine must take
// that answer only after the command has returned, and never hand it to a message started later.
TEST(Interpreter, AnAnswerGivenInsideStartIsTakenAfterTheCommandAndNeverByTheNextMessage) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"zly adres\"/>"
                          "<B Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po adresie\"/>"));
    Script(profile, QStringLiteral("Ostatnia"),
           QStringLiteral("<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"zly adres\"/>"));
    // The two queued failures go to the first message's GET and the last message's GET, both with
    // an unusable URL.
    profile.Http->SetImmediate(true);
    profile.Http->Answer(FakeFailure(TTransportError::Other));
    profile.Http->Answer(FakeFailure(TTransportError::Other));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));
    TxdataNode* last = profile.AddMessage(QStringLiteral("Ostatnia"), QStringLiteral("Ala"));
    TxdataNode* next = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(first));
    EXPECT_EQ(first->GetValue(QStringLiteral("Status")),
              QStringLiteral("Nie można nawiązać połączenia!"));
    // The failure ended the walk before command B, so its log line is missing.
    EXPECT_FALSE(profile.LogTexts().contains(QStringLiteral("po adresie")));

    // The last command's failure is still on its way when the next message starts a request.
    ASSERT_TRUE(profile.Sender().BeginMessage(last, 2));
    // Last's only command already finished with its failure, so no walk is active.
    EXPECT_FALSE(profile.Sender().MessageActive());
    profile.Http->SetImmediate(false);
    profile.Http->SetManual(true);
    profile.Http->AnswerPage("strona");
    // Next's GET is answered by hand, so a failure still in the event queue could only reach next
    // if the engine mixed up messages.
    ASSERT_TRUE(profile.Sender().BeginMessage(next, 3));
    profile.RunEvents();
    EXPECT_TRUE(profile.Sender().MessageActive());
    EXPECT_EQ(next->FindChild(QStringLiteral("Status")), nullptr);
    // Completing next's GET runs command B, which logs "po adresie"; no status is written because
    // the script never marks a result.
    ASSERT_TRUE(profile.Http->CompleteNext());
    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("po adresie")));
    EXPECT_EQ(next->FindChild(QStringLiteral("Status")), nullptr);
}

// --- Walk ------------------------------------------------------------------------------------

TEST(Interpreter, ASynchronousScriptRunsToItsEndWithinBeginMessage) {
    // Commands that need no network run inside BeginMessage one after another: a logged
    // description, an unknown action, an unknown Log function, the sent mark and a log after it.
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral(
               "<A Opis=\"Krok [[Numer]]\" Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"[[Tresc]]\"/>"
               "<B Akcja=\"Nieznana\"/><C Akcja=\"Log\" Funkcja=\"Nieznana\"/>"
               "<D Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>"
               "<E Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po wysłaniu\"/>"));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Sender().BeginMessage(message, 1));

    // The Opis text is logged with Numer filled in, then Co with the message text; the unknown
    // action and function add nothing to the log, and the walk goes on past Wyslano.
    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(
        profile.LogTexts(),
        QStringList({QStringLiteral("Krok 601234567"), QStringLiteral("Ala"),
                     QStringLiteral("Wiadomość została wysłana!"), QStringLiteral("po wysłaniu")}));
    EXPECT_EQ(profile.Finished.size(), 1);
}

// A gateway with no Polecenia finishes the message at once without a status, while a gateway that
// does not exist is refused before anything starts.
TEST(Interpreter, AMessageWithoutCommandsEndsAndOneWithAnUnknownGatewayIsRefused) {
    TFakeSenderProfile profile;
    profile.AddGateway(QStringLiteral("<Pusta><Opis>Pusta</Opis></Pusta>"));
    TxdataNode* empty = profile.AddMessage(QStringLiteral("Pusta"), QStringLiteral("Ala"));
    TxdataNode* unknown = profile.AddMessage(QStringLiteral("Nieznana"), QStringLiteral("Ala"));

    // Even with nothing to run, BeginMessage returns true and the message is reported finished.
    EXPECT_TRUE(profile.Sender().BeginMessage(empty, 1));
    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(profile.Finished, QList<TxdataNode*>({empty}));
    EXPECT_EQ(empty->FindChild(QStringLiteral("Status")), nullptr);

    // The refused message returns false and is not counted; Attempted stays at 1, the empty
    // gateway's message.
    EXPECT_FALSE(profile.Sender().BeginMessage(unknown, 2));
    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(profile.Sender().Attempted(), 1);
}

// One row of the condition table: the label, commands run before the checked command, the Warunki
// content and whether the Log command should run.
struct ConditionCase {
    const char* name;
    const char* setup;
    const char* conditions;
    bool runs;
};

void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << c.name;
}

class Conditions : public ::testing::TestWithParam<ConditionCase> {};

// Builds a script with the setup commands followed by a Log command guarded by the case's
// conditions; the log shows whether the guard let it run.
TEST_P(Conditions, DecideWhetherACommandRuns) {
    TFakeSenderProfile profile;
    const ConditionCase& c = GetParam();
    Script(
        profile, QStringLiteral("Bramka"),
        QString::fromUtf8(c.setup) + QStringLiteral("<Pokaz Akcja=\"Log\" Funkcja=\"Pokaz\" "
                                                    "Co=\"wykonano\"><Warunki>%1</Warunki></Pokaz>")
                                         .arg(QString::fromUtf8(c.conditions)));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(profile.LogTexts().contains(QStringLiteral("wykonano")), c.runs);
    EXPECT_FALSE(profile.Sender().MessageActive());
}

// Expands to a PobierzDane command that stores the given text in variable V through Stala, keeping
// the table rows short.
#define SET_V(value) \
    "<U Akcja=\"PobierzDane\" Nazwa=\"V\" Funkcja=\"Stala\" Wartosc=\"" value "\"/>"

// A condition holds only when its text is exactly "1"; Negatywny, as an attribute or a child
// element, turns the result around, so an absent V (empty text) holds when negated; Wyslany is not
// set when the condition is read, so it fails; and every condition in Warunki must hold, as the
// last two rows show.
INSTANTIATE_TEST_SUITE_P(
    Table, Conditions,
    ::testing::Values(
        ConditionCase{"TrueHolds", SET_V("1"), "<W>[[V]]</W>", true},
        ConditionCase{"FalseFails", SET_V("0"), "<W>[[V]]</W>", false},
        ConditionCase{"OtherTextFails", SET_V("tak"), "<W>[[V]]</W>", false},
        ConditionCase{"NegatedTrueFails", SET_V("1"), "<W Negatywny=\"1\">[[V]]</W>", false},
        ConditionCase{"NegatedFalseHolds", SET_V("0"), "<W Negatywny=\"1\">[[V]]</W>", true},
        ConditionCase{"NegatedAbsentHolds", "", "<W Negatywny=\"1\">[[V]]</W>", true},
        ConditionCase{"NegationAsElement", SET_V("0"), "<W>[[V]]<Negatywny>1</Negatywny></W>",
                      true},
        ConditionCase{"FieldOfTheRecord", "", "<W>[[Wyslany]]</W>", false},
        ConditionCase{"AllMustHold", SET_V("1"), "<W>[[V]]</W><X>0</X>", false},
        ConditionCase{"TwoThatHold", SET_V("1"), "<W>[[V]]</W><X Negatywny=\"1\">0</X>", true}),
    [](const auto& info) { return std::string(info.param.name); });

#undef SET_V

// One row of the result-rule table: the label, the first rule of RozpoznajRezultat and whether the
// second rule, which matches the page, should still be checked.
struct RuleCase {
    const char* name;
    const char* firstRule;
    bool secondChecked;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultRules : public ::testing::TestWithParam<RuleCase> {};

// The page contains both "jest" and "strona"; the first rule logs "pierwsza" through its branch,
// and whether "druga" appears shows if the walk through the rules went on.
TEST_P(ResultRules, DalejDecidesWhetherLaterRulesAreChecked) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<Get Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"
                          "<Wynik Akcja=\"RozpoznajRezultat\"><Rezultaty>%1"
                          "<Druga Co=\"strona\" FunkcjaTak=\"Loguj\" Loguj=\"druga\"/>"
                          "</Rezultaty></Wynik>")
               .arg(QString::fromUtf8(GetParam().firstRule)));
    profile.Http->AnswerPage(Bytes(QStringLiteral("to jest strona")));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("pierwsza")));
    EXPECT_EQ(profile.LogTexts().contains(QStringLiteral("druga")), GetParam().secondChecked);
}

// A branch given as a child element goes on to later rules only with Dalej="1"; a branch given as
// an attribute always goes on; a missing text runs FunkcjaNie; and an empty Co counts as not
// found, so its FunkcjaNie with Dalej="1" runs and the next rule is still checked.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultRules,
    ::testing::Values(
        RuleCase{"ElementWithDalej",
                 "<R Co=\"jest\" Loguj=\"pierwsza\"><FunkcjaTak Dalej=\"1\">Loguj</FunkcjaTak></R>",
                 true},
        RuleCase{"ElementWithoutDalej",
                 "<R Co=\"jest\" Loguj=\"pierwsza\"><FunkcjaTak>Loguj</FunkcjaTak></R>", false},
        RuleCase{"ElementWithDalejZero",
                 "<R Co=\"jest\" Loguj=\"pierwsza\"><FunkcjaTak Dalej=\"0\">Loguj</FunkcjaTak></R>",
                 false},
        RuleCase{"Attribute", "<R Co=\"jest\" FunkcjaTak=\"Loguj\" Loguj=\"pierwsza\"/>", true},
        RuleCase{"NotFoundBranchElement",
                 "<R Co=\"brak\" Loguj=\"pierwsza\"><FunkcjaNie>Loguj</FunkcjaNie></R>", false},
        RuleCase{
            "EmptyCoIsNotFound",
            "<R Co=\"\" FunkcjaTak=\"Loguj\" Loguj=\"x\"><FunkcjaNie Dalej=\"1\">Loguj</FunkcjaNie>"
            "<Loguj>pierwsza</Loguj></R>",
            true}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the outcome table: the label, the commands after a GET, the status that must be
// stored and logged, and the expected Wyslany text.
struct OutcomeCase {
    const char* name;
    const char* command;
    const char* status;
    const char* wyslany;  // "" when the record keeps no element
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

// Every outcome stores its status in the record, puts the same text in the log and refreshes the
// status bar, and the walk has ended by the time Send returns.
TEST_P(Outcomes, StoreLogAndShowTheirStatus) {
    TFakeSenderProfile profile;
    const OutcomeCase& c = GetParam();
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<Get Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>") +
               QString::fromUtf8(c.command));
    profile.Http->AnswerPage(Bytes(QStringLiteral("odpowiedź bramki")));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    const QString status = QString::fromUtf8(c.status);
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")), status);
    EXPECT_TRUE(profile.LogTexts().contains(status)) << profile.LogTexts().join(u'|').toStdString();
    // Reads Wyslany only when the element exists, so a row's empty text means the record must have
    // no Wyslany element at all.
    EXPECT_EQ(message->FindChild(QStringLiteral("Wyslany"))
                  ? message->GetValue(QStringLiteral("Wyslany"))
                  : QString(),
              QString::fromUtf8(c.wyslany));
    EXPECT_GT(profile.StatusShown, 0);
    EXPECT_FALSE(profile.Sender().MessageActive());
}

// The rows cover each Obsluga and RozpoznajRezultat outcome with and without extra text, where
// [[Kraj]] expands to 48 and [[Nadawca]] to Jan. A script error before the sent mark turns into an
// unsent status naming the error, while an error after it keeps the sent status. NieZalogowano
// ends the walk, so the Wyslano command after it never runs.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    ::testing::Values(
        OutcomeCase{"SentWithoutText", "<A Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>",
                    "Wiadomość została wysłana!", "1"},
        OutcomeCase{"SentWithText",
                    "<A Akcja=\"Obsluga\" Funkcja=\"Wyslano\" Tekst=\"[[Numer]]\"/>",
                    "Wiadomość została wysłana - 601234567", "1"},
        OutcomeCase{"NotSentWithoutText", "<A Akcja=\"Obsluga\" Funkcja=\"NieWyslano\"/>",
                    "Wiadomość NIE została wysłana!", "0"},
        OutcomeCase{"NotSentWithText",
                    "<A Akcja=\"Obsluga\" Funkcja=\"NieWyslano\" Tekst=\"limit\"/>",
                    "Wiadomość NIE została wysłana - limit", "0"},
        OutcomeCase{"SentRecognised",
                    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><A Co=\"bramki\" "
                    "FunkcjaTak=\"Wyslano\" Wyslano=\"[[Kraj]]\"/></Rezultaty></R>",
                    "Wiadomość została wysłana - 48", "1"},
        OutcomeCase{"NotSentRecognised",
                    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><A Co=\"błąd\" "
                    "FunkcjaNie=\"NieWyslano\"/></Rezultaty></R>",
                    "Wiadomość NIE została wysłana!", "0"},
        OutcomeCase{"LoggedIn",
                    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><A Co=\"odpowiedź\" "
                    "FunkcjaTak=\"Zalogowano\"/></Rezultaty></R>",
                    "Zalogowano!", ""},
        OutcomeCase{"LoggedInWithText",
                    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><A Co=\"odpowiedź\" "
                    "FunkcjaTak=\"Zalogowano\" Zalogowano=\"jako [[Nadawca]]\"/></Rezultaty></R>",
                    "Zalogowano - jako Jan", ""},
        OutcomeCase{"NotLoggedIn",
                    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><A Co=\"odpowiedź\" "
                    "FunkcjaTak=\"NieZalogowano\"/></Rezultaty></R>"
                    "<Dalej Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>",
                    "Nie zalogowano!", ""},
        OutcomeCase{"NotLoggedInWithText",
                    "<R Akcja=\"RozpoznajRezultat\"><Rezultaty><A Co=\"odpowiedź\" "
                    "FunkcjaTak=\"NieZalogowano\" NieZalogowano=\"x\"/></Rezultaty></R>",
                    "Nie zalogowano - x", ""},
        OutcomeCase{
            "ScriptErrorEndsNotSent",
            "<N Akcja=\"PobierzDane\" Nazwa=\"N\" Funkcja=\"Copy\" Dane=\"abc\" Pozycja=\"x1\"/>"
            "<Dalej Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>",
            "Wiadomość NIE została wysłana - błąd w skrypcie bramki: wartość „x1” parametru "
            "Pozycja nie jest liczbą",
            "0"},
        OutcomeCase{
            "ScriptErrorAfterSentKeepsSent",
            "<A Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>"
            "<N Akcja=\"PobierzDane\" Nazwa=\"N\" Funkcja=\"PozostaloZnakow\" Limit=\"?\"/>",
            "Wiadomość została wysłana!", "1"},
        OutcomeCase{"BadVariableName",
                    "<N Akcja=\"PobierzDane\" Nazwa=\"a b\" Funkcja=\"Stala\" Wartosc=\"1\"/>",
                    "Wiadomość NIE została wysłana - błąd w skrypcie bramki: „a b” nie może być "
                    "nazwą zmiennej",
                    "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Script variables live for one message and cannot overwrite the record's fields, while values put
// in the session survive into the next message until the run state is reset.
TEST(Interpreter, VariablesLastOneMessageAndFieldsSurviveThem) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral(
               "<A Akcja=\"PobierzDane\" Nazwa=\"Znany\" Funkcja=\"Sesja\" Dana=\"Znacznik\"/>"
               "<B Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"przed: [[Zmienna]]|[[Znany]]\"/>"
               "<C Akcja=\"PobierzDane\" Nazwa=\"Zmienna\" Funkcja=\"Stala\" Wartosc=\"x\"/>"
               "<D Akcja=\"PobierzDane\" Nazwa=\"Tresc\" Funkcja=\"Copy\" Dane=\"[[Tresc]]\" "
               "Pozycja=\"1\" Ile=\"3\"/>"
               "<E Akcja=\"PobierzDane\" Nazwa=\"Numer\" Funkcja=\"Stala\" Wartosc=\"999\"/>"
               "<F Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po: "
               "[[Tresc]]/[[Numer]]/[[Zmienna]][[Zmienna]]\"/>"
               "<G Akcja=\"Sesja\" Funkcja=\"Ustaw\" Nazwa=\"Znacznik\" Wartosc=\"7\"/>"));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala ma kota"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Drugi"));

    // Within the first message, Tresc is cut to "Ala" and Numer set to 999, yet the record still
    // holds its original text and number and gains no element for either variable.
    ASSERT_TRUE(profile.Send(first));
    EXPECT_EQ(first->GetValue(QStringLiteral("Tresc")), QStringLiteral("Ala ma kota"));
    EXPECT_EQ(first->GetValue(QStringLiteral("Numer")), QStringLiteral("601234567"));
    EXPECT_EQ(first->FindChild(QStringLiteral("Zmienna")), nullptr);
    EXPECT_EQ(first->FindChild(QStringLiteral("Numer")), nullptr);
    ASSERT_TRUE(profile.Send(second));

    // First message: nothing known before, then "Ala", 999 and the variable twice. Second: the
    // session value 7 set at the end of the first is seen, and its text "Drugi" is cut to "Dru";
    // Zmienna starts empty again.
    EXPECT_EQ(profile.LogTexts(),
              QStringList({QStringLiteral("przed: |"), QStringLiteral("po: Ala/999/xx"),
                           QStringLiteral("przed: |7"), QStringLiteral("po: Dru/999/xx")}));

    // A new run starts with an empty session store.
    profile.Sender().ResetRunState();
    profile.ClearLog();
    ASSERT_TRUE(profile.Send(first));
    EXPECT_EQ(profile.LogTexts().first(), QStringLiteral("przed: |"));
}

// Other variables set before it do not hide it, whatever the case of its letters.
TEST(Interpreter, AVariableThatEndsTheMessageEndsItAfterOtherVariables) {
    // Setting przejdzDoNastepnego as a variable ends the walk at once, even with other variables
    // set earlier and with the first letter in lower case.
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral(
               "<A Akcja=\"PobierzDane\" Nazwa=\"Zmienna\" Funkcja=\"Stala\" Wartosc=\"x\"/>"
               "<B Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"przed\"/>"
               "<C Akcja=\"PobierzDane\" Nazwa=\"przejdzDoNastepnego\" Funkcja=\"Stala\" "
               "Wartosc=\"1\"/>"
               "<D Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"po\"/>"));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("jeden"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("dwa"));
    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));
    // Each message logs "przed" and stops before "po", and the second message starts from the
    // beginning of the script again.
    EXPECT_EQ(profile.LogTexts(), QStringList({QStringLiteral("przed"), QStringLiteral("przed")}));
}

// The commands are read once for many messages; a command changed between two messages, or a
// gateway put anew in the place of a removed one, runs as it stands when the message begins.
struct ScriptChangeCase {
    // Edits the gateway between the two messages of the ScriptChanges test.
    const char* name;
    std::function<void(TFakeSenderProfile&)> change;
};

void PrintTo(const ScriptChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptChanges : public ::testing::TestWithParam<ScriptChangeCase> {};

// The first message logs "przed" and its text; after the change the second message must log only
// "po", which shows that A's new text and B's failing condition were both taken up.
TEST_P(ScriptChanges, TheNextMessageRunsTheCommandAsItStandsNow) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<A Akcja=\"Log\" Funkcja=\"Pokaz\"><Co>przed</Co></A>"
                          "<B Akcja=\"Log\" Funkcja=\"Pokaz\"><Co>[[Tresc]]</Co>"
                          "<Warunki><W>1</W></Warunki></B>"));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("jeden"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("dwa"));
    ASSERT_TRUE(profile.Send(first));
    ASSERT_EQ(profile.LogTexts(), QStringList({QStringLiteral("przed"), QStringLiteral("jeden")}));

    // The change runs after the first send and before the log is cleared, so only the second
    // message's log is compared.
    GetParam().change(profile);
    profile.ClearLog();
    ASSERT_TRUE(profile.Send(second));

    EXPECT_EQ(profile.LogTexts(), QStringList({QStringLiteral("po")}));
}

// Finds a command of the Bramka gateway by element name under Polecenia.
TxdataNode* Command(TFakeSenderProfile& profile, const char* name) {
    return profile.Gateway(QStringLiteral("Bramka"))
        ->FindNode(QStringLiteral("Polecenia/") + QLatin1String(name));
}

// Three ways of changing the script: new text in the child elements, the child Co replaced by an
// attribute with B's condition negated, and the whole gateway deleted and put anew with only
// command A.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptChanges,
    ::testing::Values(
        ScriptChangeCase{
            "TextOfAChild",
            [](TFakeSenderProfile& profile) {
                Command(profile, "A")->SetValue(QStringLiteral("Co"), QStringLiteral("po"));
                Command(profile, "B")->SetValue(QStringLiteral("Warunki/W"), QStringLiteral("0"));
            }},
        ScriptChangeCase{
            "AttributeInPlaceOfAChild",
            [](TFakeSenderProfile& profile) {
                Command(profile, "A")->FindChild(QStringLiteral("Co"))->Delete();
                Command(profile, "A")->SetAttribute(QStringLiteral("Co"), QStringLiteral("po"));
                Command(profile, "B")
                    ->FindNode(QStringLiteral("Warunki/W"))
                    ->SetAttribute(QStringLiteral("Negatywny"), QStringLiteral("1"));
            }},
        ScriptChangeCase{"GatewayPutAnew",
                         [](TFakeSenderProfile& profile) {
                             profile.Gateway(QStringLiteral("Bramka"))->Delete();
                             Script(profile, QStringLiteral("Bramka"),
                                    QStringLiteral("<A Akcja=\"Log\" Funkcja=\"Pokaz\">"
                                                   "<Co>po</Co></A>"));
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

// Authorisation set by Obsluga/Autoryzacja applies to the requests of its own message only; the
// second message, whose condition is not met, sends without user and password.
TEST(Interpreter, AuthorisationAppliesToTheMessagesRequestsOnly) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral(
               "<A Akcja=\"Obsluga\" Funkcja=\"Autoryzacja\" AuthUzytkownik=\"[[Nadawca]]\" "
               "AuthHaslo=\"h\">"
               "<Warunki><W>[[Pierwsza]]</W></Warunki></A>"
               "<B Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\" Od=\"10\" Do=\"20\"/>"
               "<C Akcja=\"HTTP\" Funkcja=\"Head\" URL=\"http://bramka.test/h\" Od=\"10\"/>"
               "<D Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"koniec\"/>"));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"),
                                           {{QStringLiteral("Pierwsza"), QStringLiteral("1")}});
    TxdataNode* second = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));

    // Two requests per message: indices 0 and 1 belong to the first message, 2 and 3 to the
    // second.
    const auto& requests = profile.Http->Requests;
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].User, QStringLiteral("Jan"));
    EXPECT_EQ(requests[0].Password, QStringLiteral("h"));
    // The Od and Do attributes become the GET's range.
    EXPECT_EQ(requests[0].RangeFrom, QStringLiteral("10"));
    EXPECT_EQ(requests[0].RangeTo, QStringLiteral("20"));
    EXPECT_EQ(requests[1].Method, "HEAD");
    // HEAD carries no range although the command gives Od, while the authorisation still applies.
    EXPECT_TRUE(requests[1].RangeFrom.isEmpty());
    EXPECT_EQ(requests[1].User, QStringLiteral("Jan"));
    // The second message leaves Pierwsza unset, so the authorisation command is skipped and its
    // requests go out without user or password.
    EXPECT_TRUE(requests[2].User.isEmpty());
    EXPECT_TRUE(requests[3].Password.isEmpty());
}

// Hidden fields of the last received page are added to the first form POST after it, and only to
// that one.
TEST(Interpreter, APostKeepsLiteralSpacesWhenAskedAndSendsHiddenFieldsOnce) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral(
               "<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"
               "<B Akcja=\"PobierzDane\" Nazwa=\"S\" Funkcja=\"Odbior\"/>"
               "<C Akcja=\"PobierzDane\" Nazwa=\"Ile\" Funkcja=\"Hidden\" Zrodlo=\"[[S]]\"/>"
               "<D Akcja=\"HTTP\" Funkcja=\"Post\" URL=\"http://bramka.test/p\" Dane=\"t=[[Tresc]] "
               "x\" ContentType=\"text/plain\"/>"
               "<E Akcja=\"HTTP\" Funkcja=\"Post\" URL=\"http://bramka.test/p\" Dane=\"t=[[Tresc]] "
               "x\" PozostawSpacje=\"1\"/>"
               "<F Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"ile=[[Ile]]\"/>"));
    // Three hidden inputs: one with characters that need encoding in both name and value, and two
    // sharing the name k.
    profile.Http->AnswerPage(
        Bytes(QStringLiteral("<input type=\"hidden\" name=\"a&b\" value=\"ł\"><input "
                             "type=\"hidden\" name=\"k\" value=\"1\">"
                             "<input type=\"hidden\" name=\"k\" value=\"2\">")));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala ma"));

    ASSERT_TRUE(profile.Send(message));

    const auto& requests = profile.Http->Requests;
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].ContentType, QStringLiteral("text/plain"));
    // Text from a variable has its space encoded as %20 while the literal space of the command
    // becomes +; the hidden name "a&b" and value "ł" are encoded, k appears once with its last
    // value 2, and the given Content-Type replaces the form default.
    EXPECT_EQ(requests[1].Body, "t=Ala%20ma+x&a%26b=%B3&k=2");
    // With PozostawSpacje the literal space stays as it is, and no hidden fields follow because
    // they went out with the previous POST.
    EXPECT_EQ(requests[2].Body, "t=Ala%20ma x");
    // Hidden put into Ile the count of hidden inputs found on the page, 3, including both k
    // inputs.
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("ile=3")));
}

// A multipart POST writes a data part, a file part read from the program directory and, for an
// unknown part type, only a delimiter; a second POST with no Dane element sends an empty body.
TEST(Interpreter, AMultipartPostSendsDataAndFileParts) {
    TFakeSenderProfile profile;
    // Writes the two-byte file the Plik part refers to; its name is resolved against the program
    // directory.
    TFakeSenderProfile::Write(profile.ProgramDir() + QStringLiteral("obrazek.bin"),
                              QByteArray("\x01\x02", 2));
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral(
               "<A Akcja=\"HTTP\" Funkcja=\"PostMultipart\" URL=\"http://bramka.test/m\" "
               "Referer=\"r\"><Dane>"
               "<D Typ=\"Dana\" Nazwa=\"tresc\" Wartosc=\"[[Tresc]]\"/>"
               "<P Typ=\"Plik\" Nazwa=\"plik\" Zrodlo=\"obrazek.bin\" ContentType=\"image/bmp\"/>"
               "<X Typ=\"Inny\" Nazwa=\"x\"/>"
               "</Dane></A>"
               "<B Akcja=\"HTTP\" Funkcja=\"PostMultipart\" URL=\"http://bramka.test/m\"/>"
               "<C Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"koniec\"/>"));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Zażółć"));

    ASSERT_TRUE(profile.Send(message));

    const auto& requests = profile.Http->Requests;
    ASSERT_EQ(requests.size(), 2u);
    // The boundary is eight hexadecimal digits and a fixed suffix; it is captured so the expected
    // body can be built with it.
    static const QRegularExpression type(
        QStringLiteral("^multipart/form-data; boundary=([0-9A-F]{8}_Kurinos_R2)$"));
    const auto match = type.match(requests[0].ContentType);
    ASSERT_TRUE(match.hasMatch()) << requests[0].ContentType.toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();
    // Parts are separated by "--" plus the boundary and CRLF; the text part is Cp1250 bytes; the
    // file part adds filename and its own Content-Type; the unknown part X leaves only its
    // delimiter line, and the body ends with the closing delimiter.
    const QByteArray expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"tresc\"\r\n\r\n" +
        Bytes(QStringLiteral("Zażółć")) + "\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"plik\"; filename=\"obrazek.bin\"\r\n"
        "Content-Type: image/bmp\r\n\r\n\x01\x02\r\n--" +
        boundary + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(requests[0].Body, expected);
    EXPECT_EQ(requests[0].Referer, QStringLiteral("r"));
    // Without a "Dane" element nothing is written, not even the closing line.
    EXPECT_TRUE(requests[1].Body.isEmpty());
    // Each multipart request gets its own boundary, so the two Content-Type headers differ.
    EXPECT_NE(requests[1].ContentType, requests[0].ContentType);
}

// Cookies changed by the script's Ciastka commands are sent with the next request, but the session
// saved at the end holds the cookies as the last answer left them.
TEST(Interpreter, CookiesSetByTheScriptGoToBothClientsButNotToTheSession) {
    TFakeSenderProfile profile;
    Script(
        profile, QStringLiteral("Bramka"),
        QStringLiteral("<A Akcja=\"Ciastka\" Funkcja=\"Zmien\" Ciastko=\"Jezyk\" Wartosc=\"pl\"/>"
                       "<B Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"
                       "<C Akcja=\"Ciastka\" Funkcja=\"Zmien\" Ciastko=\"SID\" Wartosc=\"\"/>"
                       "<D Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"
                       "<E Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"koniec\"/>"));
    profile.Http->AnswerPage(QByteArray(),
                             {QStringLiteral("SID=1"), QStringLiteral("jezyk=en; path=/")});
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    // First GET: only the script's Jezyk=pl. Second GET: the answer brought SID=1 and jezyk=en,
    // where jezyk replaced Jezyk (names compare without regard to case) and the script then
    // cleared SID by setting it empty.
    EXPECT_EQ(profile.Http->CookieHeadersSent,
              QStringList({QStringLiteral("Jezyk=pl"), QStringLiteral("jezyk=en")}));
    // The session holds what the last answer brought, not the script's later change.
    const TxdataNode* cookies =
        profile.Sender().Sessions()->FindNode(QStringLiteral("Bramka/Domyslny/Ciastka"));
    ASSERT_NE(cookies, nullptr);
    // Both cookies of the answer are kept in the session, in arrival order after jezyk replaced
    // Jezyk, since the script's clearing of SID does not reach it.
    ASSERT_EQ(cookies->ChildCount(), 2);
    EXPECT_EQ(cookies->Child(1)->GetValue(QStringLiteral("Nazwa")), QStringLiteral("jezyk"));
    EXPECT_EQ(cookies->Child(2)->GetValue(QStringLiteral("Nazwa")), QStringLiteral("SID"));
}

// --- TLS -------------------------------------------------------------------------------------

TEST(Interpreter, TlsRequestsPauseTheWalkAndBringTheirCookiesIntoTheJar) {
    // The TLS fixture script: a GET, then a POST that uses text taken from the page; the manual
    // fake lets the test check state between the two.
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/tls.xml")));
    profile.Tls->SetManual(true);
    // 35 bytes: three lines ending in LF, CR LF and CR, then "koniec", a NUL and trailing text
    // that must be dropped.
    TFakeReply page = FakePage(QByteArray("linia1\nlinia2\r\nlinia3\rkoniec\0reszta", 35));
    page.TlsCookies = {{QStringLiteral("T"), QStringLiteral("1")}};
    profile.Tls->Answer(page);
    profile.Tls->Answer(FakePage(Bytes(QStringLiteral("Wysłano"))));
    TxdataNode* message =
        profile.AddMessage(QStringLiteral("Bezpieczna"), QStringLiteral("Ala ma"));

    ASSERT_TRUE(profile.Sender().BeginMessage(message, 1));
    ASSERT_EQ(profile.Tls->Requests.size(), 1u);
    EXPECT_EQ(profile.Tls->Requests[0].Method, "GET");
    EXPECT_EQ(profile.Tls->Requests[0].Referer, QStringLiteral("https://bramka.test/start"));
    ASSERT_TRUE(profile.Tls->CompleteNext());

    // The TLS cookie is in the jar after the first answer, and the lookup by a lower-case name
    // finds it.
    EXPECT_EQ(profile.Sender().CookieJar().Value(QStringLiteral("t")), QStringLiteral("1"));
    // The plain client learns of TLS cookies only at its next cookie change.
    EXPECT_TRUE(profile.Http->CurrentCookieHeader().isEmpty());
    ASSERT_EQ(profile.Tls->Requests.size(), 2u);
    // The POST carries the message text and the page's last line before the NUL.
    EXPECT_EQ(profile.Tls->Requests[1].Body, "tresc=Ala%20ma+koniec");
    EXPECT_EQ(profile.Tls->Requests[1].ContentType,
              QStringLiteral("application/x-www-form-urlencoded"));
    // The jar's TLS cookie is sent back with the second TLS request.
    EXPECT_EQ(profile.Tls->CookiesSent[1], QStringLiteral("T=1"));
    ASSERT_TRUE(profile.Tls->CompleteNext());

    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana!"));
    // The TLS client's cookies are cleared once the message ends, as the plain client's are.
    EXPECT_TRUE(profile.Tls->Cookies().isEmpty());
    // The page was taken as lines ending in CR LF, up to its first NUL.
    EXPECT_EQ(TFakeSenderProfile::Read(profile.LogDir() + QStringLiteral("tls.txt")),
              "linia1\r\nlinia2\r\nlinia3\r\nkoniec\r\n");
}

// A TLS transport failure ends the message after its command with the connection-failure status,
// like a plain HTTP failure, but leaves the status bar alone.
TEST(Interpreter, AFailedTlsRequestEndsTheMessageAfterItsCommand) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/tls.xml")));
    profile.Tls->Answer(FakeFailure(TTransportError::TlsFailed));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bezpieczna"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(profile.Tls->Requests.size(), 1u);
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Nie można nawiązać połączenia!"));
    EXPECT_EQ(profile.LogTexts().last(), QStringLiteral("Nie można nawiązać połączenia!"));
    EXPECT_EQ(message->FindChild(QStringLiteral("PrzejdzDoNastepnego")), nullptr);
    // The status bar is left to the next refresh.
    EXPECT_EQ(profile.StatusShown, 0);
}

// HTTPS with a function the TLS client does not support sends nothing and is treated as a failed
// connection, so the Wyslano command after it never runs.
TEST(Interpreter, AnUnknownTlsFunctionCountsAsAFailedRequest) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<A Akcja=\"HTTPS\" Funkcja=\"Head\" URL=\"https://bramka.test/\"/>"
                          "<B Akcja=\"Obsluga\" Funkcja=\"Wyslano\"/>"));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Sender().BeginMessage(message, 1));

    EXPECT_FALSE(profile.Sender().MessageActive());
    // No request reached the fake, so the failure comes from the engine's check of the function
    // and not from the transport.
    EXPECT_TRUE(profile.Tls->Requests.empty());
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Nie można nawiązać połączenia!"));
}

// --- Mail ------------------------------------------------------------------------------------

TEST(Interpreter, AMailGatewayOpensSendsAndMarksSent) {
    // The mail fixture opens with authentication and sends one mail; the two queued replies answer
    // the open and the mail step.
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/poczta.xml")));
    profile.Smtp->Answer(QStringLiteral("235 2.7.0 Authentication successful"));
    profile.Smtp->Answer(QStringLiteral("250 2.0.0 Ok: queued"));
    TxdataNode* message =
        profile.AddMessage(QStringLiteral("Poczta"), QStringLiteral("Zażółć\r\ngęślą"));

    ASSERT_TRUE(profile.Send(message));

    ASSERT_EQ(profile.Smtp->Opens.size(), 1u);
    const TSmtpOpen& open = profile.Smtp->Opens[0];
    EXPECT_EQ(open.Host, QStringLiteral("poczta.test"));
    EXPECT_EQ(open.Port, QStringLiteral("25"));
    EXPECT_EQ(open.User, QStringLiteral("jan"));
    EXPECT_EQ(open.Password, QStringLiteral("tajne"));
    // The authentication type is passed on as the number the fixture's script gives.
    EXPECT_EQ(open.AuthType, 2);
    ASSERT_EQ(profile.Smtp->Mails.size(), 1u);
    const TSmtpMail& mail = profile.Smtp->Mails[0];
    EXPECT_EQ(mail.From, QStringLiteral("jan@poczta.test"));
    // The message's number is turned into an address at the mail gateway's domain, and the
    // fixture's copy address is added as a second recipient.
    EXPECT_EQ(mail.Recipients, QStringList({QStringLiteral("601234567@sms.test"),
                                            QStringLiteral("kopia@poczta.test")}));
    // A message text with CR LF is split into body lines at the break.
    EXPECT_EQ(mail.Body, QStringList({QStringLiteral("Zażółć"), QStringLiteral("gęślą")}));
    EXPECT_EQ(mail.HdrTo, QStringLiteral("601234567@sms.test"));
    EXPECT_EQ(mail.HdrSubject, QStringLiteral("SMS"));
    // The label names the bytes that really go out.
    EXPECT_EQ(mail.Charset, QStringLiteral("windows-1250"));
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana - poczta przyjęta"));
}

// One row of the mail failure table: label, reply and transport error for the open step, reply for
// the mail step, expected status and how many mails reached the fake.
struct MailFailureCase {
    const char* name;
    const char* openReply;
    TTransportError openError;
    const char* mailReply;
    const char* status;
    size_t mails;
};

void PrintTo(const MailFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class MailFailures : public ::testing::TestWithParam<MailFailureCase> {};

// Each failure at opening or sending leaves the message unsent with the row's status and no walk
// running.
TEST_P(MailFailures, EndTheMessageUnsent) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/poczta.xml")));
    const MailFailureCase& c = GetParam();
    profile.Smtp->Answer(QString::fromUtf8(c.openReply), c.openError);
    profile.Smtp->Answer(QString::fromUtf8(c.mailReply));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Poczta"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    EXPECT_EQ(profile.Smtp->Mails.size(), c.mails);
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")), QString::fromUtf8(c.status));
    EXPECT_NE(message->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    EXPECT_FALSE(profile.Sender().MessageActive());
}

// A connection error gives the connection-failure status; a 535 on open, a 550 on the recipient
// after the mail was handed over, and a reply code that is not a number all give the plain unsent
// status.
INSTANTIATE_TEST_SUITE_P(
    Table, MailFailures,
    ::testing::Values(MailFailureCase{"NoConnection", "", TTransportError::ConnectFailed, "250 Ok",
                                      "Nie można nawiązać połączenia!", 0},
                      MailFailureCase{"AuthenticationRefused", "535 Authentication failed",
                                      TTransportError::None, "250 Ok",
                                      "Wiadomość NIE została wysłana!", 0},
                      MailFailureCase{"RecipientRefused", "250 Ok", TTransportError::None,
                                      "550 No such user", "Wiadomość NIE została wysłana!", 1},
                      MailFailureCase{"NotANumber", "2x0 Ok", TTransportError::None, "250 Ok",
                                      "Wiadomość NIE została wysłana!", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Odbior read after an SMTP Mail step returns the reply code of that step, here 250, and an Open
// with no port goes out with the service name smtp.
TEST(Interpreter, AfterAMailStepTheResponseHoldsThePreviousReplyCode) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<A Akcja=\"SMTP\" Funkcja=\"Open\" Host=\"p.test\"/>"
                          "<B Akcja=\"SMTP\" Funkcja=\"Mail\" RcptName=\"a@b.test\"/>"
                          "<C Akcja=\"PobierzDane\" Nazwa=\"K\" Funkcja=\"Odbior\"/>"
                          "<D Akcja=\"SMTP\" Funkcja=\"Quit\"/>"
                          "<E Akcja=\"Log\" Funkcja=\"Pokaz\" Co=\"kod=[[K]]\"/>"));
    profile.Smtp->Answer(QStringLiteral("250 witaj"));
    profile.Smtp->Answer(QStringLiteral("250 przyjęto"));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    // Quit came after Odbior, so the logged code is from the Mail step.
    EXPECT_TRUE(profile.LogTexts().contains(QStringLiteral("kod=250")));
    // An empty port means the mail service's own.
    EXPECT_EQ(profile.Smtp->Opens[0].Port, QStringLiteral("smtp"));
}

// --- Time limits -----------------------------------------------------------------------------

TEST(Interpreter, ATimeLimitDelaysTheNextMessageThroughTheGateway) {
    // The fixture's Limitowana gateway has a time limit between messages; the test drives the fake
    // clock and calls the pacing slot by hand.
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/opoznienie.xml")));
    TxdataNode* first = profile.AddMessage(QStringLiteral("Limitowana"), QStringLiteral("1"));
    TxdataNode* second =
        profile.AddMessage(QStringLiteral("Limitowana"), QStringLiteral("2"),
                           {{QStringLiteral("Numer"), QStringLiteral("609999999")}});

    // Nothing was sent since the catalogue was loaded: no wait.
    ASSERT_TRUE(profile.Send(first));
    EXPECT_EQ(first->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    // 20 seconds after the first send the second message has to wait; the test expects 40 s, which
    // is both logged and set as the timer interval.
    profile.Clock().Advance(20'000);
    profile.ClearLog();
    ASSERT_TRUE(profile.Send(second));

    EXPECT_TRUE(profile.Sender().MessageActive());
    EXPECT_EQ(profile.LogTexts(),
              QStringList({QStringLiteral("Oczekiwanie 40s na koniec limitu czasowego..")}));
    EXPECT_TRUE(profile.Sender().PacingTimer()->isActive());
    // The timer is armed for the whole remaining wait in milliseconds.
    EXPECT_EQ(profile.Sender().PacingTimer()->interval(), 40'000);

    // A timer that fires early finds the limit not over: it waits on, without a second log line.
    profile.Clock().Advance(39'000);
    // After 39 s of the 40, the limit has one second left, so the timer is re-armed for 1000 ms
    // and nothing new is logged.
    profile.Sender().OnPacingTimer();
    EXPECT_TRUE(profile.Sender().MessageActive());
    // The new interval is the time still left, not the original wait again.
    EXPECT_EQ(profile.Sender().PacingTimer()->interval(), 1'000);
    EXPECT_EQ(profile.LogTexts().size(), 1);

    // 1001 ms more passes the limit, so the next tick runs the message to its end and leaves the
    // timer stopped.
    profile.Clock().Advance(1'001);
    profile.Sender().OnPacingTimer();
    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_FALSE(profile.Sender().PacingTimer()->isActive());
    EXPECT_EQ(second->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    // A stray timer event afterwards does nothing.
    profile.Sender().OnPacingTimer();
    // The extra tick after the message ended finishes nothing a second time.
    EXPECT_EQ(profile.Finished.size(), 2);
}

// LimitNumeru keeps its limit per recipient number: a message to another number goes at once, one
// to the same number waits.
TEST(Interpreter, ALimitForTheSameNumberDelaysOnlyThatRecipient) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/opoznienie.xml")));
    TxdataNode* first = profile.AddMessage(QStringLiteral("LimitNumeru"), QStringLiteral("1"));
    TxdataNode* other =
        profile.AddMessage(QStringLiteral("LimitNumeru"), QStringLiteral("2"),
                           {{QStringLiteral("Numer"), QStringLiteral("609999999")}});
    TxdataNode* same = profile.AddMessage(QStringLiteral("LimitNumeru"), QStringLiteral("3"));

    ASSERT_TRUE(profile.Send(first));
    // The message to the other number goes at 30 s without waiting, so the limit is not shared
    // between numbers.
    profile.Clock().Advance(30'000);
    ASSERT_TRUE(profile.Send(other));
    EXPECT_EQ(other->GetValue(QStringLiteral("Wyslany")), QStringLiteral("1"));
    // At 35.5 s since the first message to 601234567, the third message to that number still has
    // 24.5 s to wait.
    profile.Clock().Advance(5'500);
    profile.ClearLog();
    ASSERT_TRUE(profile.Send(same));

    EXPECT_TRUE(profile.Sender().MessageActive());
    // 24.5 s rounds to the even 24.
    EXPECT_EQ(profile.LogTexts(),
              QStringList({QStringLiteral("Oczekiwanie 24s na koniec limitu czasowego..")}));
    profile.Sender().StopMessage();
}

// A limit value that is not a time is a script error: the first message goes out, the second ends
// unsent with the error text and the walk does not hang.
TEST(Interpreter, ALimitThatIsNotATimeEndsTheMessageInOrder) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/opoznienie.xml")));
    TxdataNode* first = profile.AddMessage(QStringLiteral("ZlyLimit"), QStringLiteral("1"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("ZlyLimit"), QStringLiteral("2"));

    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));

    EXPECT_FALSE(profile.Sender().MessageActive());
    EXPECT_EQ(
        second->GetValue(QStringLiteral("Status")),
        QStringLiteral("Wiadomość NIE została wysłana - błąd w skrypcie bramki: limit czasowy "
                       "„minuta” nie jest czasem"));
    // Only the first message was counted as sent.
    EXPECT_EQ(profile.Sender().Sent(), 1);
}

// Calls CheckDelay directly with explicit times for a ten-minute limit and a last send at 23:55.
TEST(Interpreter, TimeLimitsWaitAcrossMidnightAndAfterAClockChange) {
    TFakeSenderProfile profile;
    TxdataNode* gateway = Script(profile, QStringLiteral("Bramka"),
                                 QStringLiteral("<A><Opoznienie>00:10:00</Opoznienie></A>"));
    TxdataNode* command = gateway->FindNode(QStringLiteral("Polecenia/A"));
    auto message = TxdataNode::Create(QStringLiteral("SMS"));
    // Records the last send of account Domyslny to 48/1 at 23:55 so CheckDelay has a time to
    // measure from.
    RecordGatewaySend(gateway, QStringLiteral("Domyslny"), QStringLiteral("48"),
                      QStringLiteral("1"), QDateTime(QDate(2024, 5, 15), QTime(23, 55)));

    // At 00:01 the next day six minutes have passed across midnight, so four of the ten remain: 4
    // * 60000 ms.
    TDelayCheck check = CheckDelay(gateway, QStringLiteral("Domyslny"), command, message.get(),
                                   QDateTime(QDate(2024, 5, 16), QTime(0, 1)));
    EXPECT_EQ(check.State, TDelayCheck::Wait);
    EXPECT_EQ(check.WaitMs, 4 * 60'000);
    // The clock was set back an hour: the wait stays within a day.
    check = CheckDelay(gateway, QStringLiteral("Domyslny"), command, message.get(),
                       QDateTime(QDate(2024, 5, 15), QTime(22, 55)));
    EXPECT_EQ(check.State, TDelayCheck::Wait);
    // At 22:55 the last send lies an hour ahead; the wait is that hour plus the ten-minute limit,
    // 70 minutes.
    EXPECT_EQ(check.WaitMs, 70 * 60'000);
    // At 00:05:01, ten minutes and one second after the last send, the limit is over and the
    // command runs.
    check = CheckDelay(gateway, QStringLiteral("Domyslny"), command, message.get(),
                       QDateTime(QDate(2024, 5, 16), QTime(0, 5, 1)));
    EXPECT_EQ(check.State, TDelayCheck::Run);
}

// --- Picture passwords -----------------------------------------------------------------------

const QByteArray kGif("GIF89a\x01\x00\x01\x00", 10);

// The fixed picture bytes served with an image/gif Content-Type; their MD5 is the key under which
// the answer is stored.
TFakeReply GifReply() {
    TFakeReply reply = FakePage(kGif);
    reply.Response.Headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/gif"))};
    return reply;
}

// With SaveChecksum on, the answer typed for a picture is saved under the picture's MD5 and
// proposed the next time the same picture arrives.
TEST(Interpreter, APicturePasswordIsAskedAndRememberedByItsChecksum) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/obrazek.xml")));
    profile.Context().Configuration().SetConfigBool(QStringLiteral("SaveChecksum"), true);
    // Answer returns the fake, so the four replies are queued in order: picture and send answer
    // for each of the two messages.
    profile.Http->Answer(GifReply()).AnswerPage("OK").Answer(GifReply()).AnswerPage("OK");
    // The first prompt is answered with "k0d 1"; the second is accepted as proposed, so it sends
    // whatever the engine offered.
    profile.Prompts().AnswerInput(QStringLiteral("k0d 1")).AcceptInput();
    TxdataNode* first = profile.AddMessage(QStringLiteral("Obrazkowa"), QStringLiteral("Ala"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Obrazkowa"), QStringLiteral("Ola"));

    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));

    const auto& calls = profile.Prompts().Calls();
    ASSERT_EQ(calls.size(), 2u) << profile.Prompts().Describe().toStdString();
    EXPECT_EQ(calls[0].Kind, TPromptKind::Input);
    EXPECT_EQ(calls[0].Title, QStringLiteral("Hasło"));
    EXPECT_EQ(calls[0].Prompt, QStringLiteral("Podaj hasło z obrazka:"));
    EXPECT_TRUE(calls[0].InitialText.isEmpty());
    EXPECT_TRUE(calls[0].HasPicture);
    EXPECT_TRUE(calls[0].ShowPicture);
    EXPECT_FALSE(calls[0].Password);
    EXPECT_EQ(calls[0].PictureType, QStringLiteral("gif"));
    // The same picture proposes the answer given last time.
    EXPECT_EQ(calls[1].InitialText, QStringLiteral("k0d 1"));

    const auto& requests = profile.Http->Requests;
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Url, QStringLiteral("http://bramka.test/kod.gif"));
    EXPECT_EQ(requests[0].Referer, QStringLiteral("http://bramka.test/"));
    // The typed answer goes into the form encoded, its space as %20.
    EXPECT_EQ(requests[1].Body, "kod=k0d%201&tresc=Ala");
    EXPECT_EQ(requests[3].Body, "kod=k0d%201&tresc=Ola");
    // The saved answer sits under Checksum, the gateway name and the upper-case hexadecimal MD5 of
    // the picture bytes.
    EXPECT_EQ(profile.ConfigRoot()->GetValue(
                  QStringLiteral("Checksum/Obrazkowa/") +
                  QString::fromLatin1(
                      QCryptographicHash::hash(kGif, QCryptographicHash::Md5).toHex().toUpper())),
              QStringLiteral("k0d 1"));
    EXPECT_EQ(second->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana!"));
}

// With SaveChecksum off, the second prompt for the same picture starts empty and no Checksum node
// is created.
TEST(Interpreter, WithoutSaveChecksumNothingIsProposedOrStored) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/obrazek.xml")));
    profile.Http->Answer(GifReply()).AnswerPage("OK").Answer(GifReply()).AnswerPage("zły kod");
    // The first prompt answers "abc"; the second is cancelled.
    profile.Prompts().AnswerInput(QStringLiteral("abc")).CancelInput();
    TxdataNode* first = profile.AddMessage(QStringLiteral("Obrazkowa"), QStringLiteral("Ala"));
    TxdataNode* second = profile.AddMessage(QStringLiteral("Obrazkowa"), QStringLiteral("Ola"));

    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(second));

    ASSERT_EQ(profile.Prompts().Calls().size(), 2u);
    EXPECT_TRUE(profile.Prompts().Calls()[1].InitialText.isEmpty());
    EXPECT_EQ(profile.ConfigRoot()->FindChild(QStringLiteral("Checksum")), nullptr);
    // A cancelled prompt gives the empty text.
    EXPECT_EQ(profile.Http->Requests[3].Body, "kod=&tresc=Ola");
    EXPECT_EQ(second->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość NIE została wysłana - zły kod"));
}

// A failed picture download ends the message as a connection failure before any prompt is shown.
TEST(Interpreter, AFailedPictureDownloadEndsTheMessageAsAConnectionFailure) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/obrazek.xml")));
    profile.Http->Answer(FakeFailure(TTransportError::ConnectFailed));
    TxdataNode* message = profile.AddMessage(QStringLiteral("Obrazkowa"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    // No prompt was shown, so the user is never asked for a code the engine could not show.
    EXPECT_TRUE(profile.Prompts().Calls().empty());
    EXPECT_EQ(profile.Http->Requests.size(), 1u);
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Nie można nawiązać połączenia!"));
    EXPECT_FALSE(profile.Sender().MessageActive());
}

// A picture that cannot be fetched over TLS still leads to a prompt, only without the picture, and
// the typed answer is used as the script's value.
TEST(Interpreter, APictureThatFailsOverTlsIsAskedForWithoutThePicture) {
    TFakeSenderProfile profile(EngineFixture(QStringLiteral("scripts/obrazek.xml")));
    profile.Context().Configuration().SetConfigBool(QStringLiteral("SaveChecksum"), true);
    profile.Tls->Answer(FakeFailure(TTransportError::Timeout));
    profile.Prompts().AnswerInput(QStringLiteral("xyz"));
    TxdataNode* message = profile.AddMessage(QStringLiteral("ObrazkowaTls"), QStringLiteral("Ala"));

    ASSERT_TRUE(profile.Send(message));

    ASSERT_EQ(profile.Prompts().Calls().size(), 1u);
    // The prompt was shown even though the download failed, unlike the plain HTTP case.
    EXPECT_FALSE(profile.Prompts().Calls()[0].HasPicture);
    EXPECT_EQ(profile.Tls->Requests[0].Url, QStringLiteral("https://bramka.test/kod.png"));
    EXPECT_EQ(message->GetValue(QStringLiteral("Status")),
              QStringLiteral("Wiadomość została wysłana - xyz"));
    // Without a picture there is nothing to remember the answer by.
    EXPECT_EQ(profile.ConfigRoot()->FindChild(QStringLiteral("Checksum")), nullptr);
}

// --- Connection logs, proxy, cookie jar -------------------------------------------------------

struct LogNameCase {
    // The file name a script gives and the name expected inside the log directory.
    const char* given;
    const char* kept;  // empty: refused
};

void PrintTo(const LogNameCase& c, std::ostream* os) {
    *os << c.given;
}

class ConnectionLogNames : public ::testing::TestWithParam<LogNameCase> {};

// ConnectionLogPath must return a path inside the given directory, or an empty string when no
// usable file name is left.
TEST_P(ConnectionLogNames, StayInsideTheLogDirectory) {
    const QString dir = QStringLiteral("/profil/logi/");
    const QString kept = QString::fromUtf8(GetParam().kept);
    EXPECT_EQ(ConnectionLogPath(dir, QString::fromUtf8(GetParam().given)),
              kept.isEmpty() ? QString() : dir + kept);
}

// Directory parts are dropped with either separator, a drive prefix loses its colon ("C:log.txt"
// becomes "Clog.txt"), and the characters < > | ? are removed; "..", a name ending in a separator
// and the empty name are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionLogNames,
    ::testing::Values(LogNameCase{"bramka.txt", "bramka.txt"},
                      LogNameCase{"Dziennik bramki.log", "Dziennik bramki.log"},
                      LogNameCase{"..\\..\\autostart.bat", "autostart.bat"},
                      LogNameCase{"../../.bashrc", ".bashrc"}, LogNameCase{"/etc/passwd", "passwd"},
                      LogNameCase{"C:\\Windows\\win.ini", "win.ini"},
                      LogNameCase{"C:log.txt", "Clog.txt"}, LogNameCase{"a<b>|c?.txt", "abc.txt"},
                      LogNameCase{"logi/..", ""}, LogNameCase{"..", ""},
                      LogNameCase{"katalog/", ""}, LogNameCase{"", ""}));

// ZapiszOdbior writes each answer to its file inside the log directory, adding to what is there,
// and only while LogujPolaczenia is on.
TEST(Interpreter, ConnectionLogsAreWrittenOnlyInsideTheLogDirectoryAndOnlyWhenOn) {
    TFakeSenderProfile profile;
    Script(profile, QStringLiteral("Bramka"),
           QStringLiteral("<A Akcja=\"HTTP\" Funkcja=\"Get\" URL=\"http://bramka.test/\"/>"
                          "<B Akcja=\"Log\" Funkcja=\"ZapiszOdbior\" Plik=\"../../ucieczka.txt\"/>"
                          "<C Akcja=\"Log\" Funkcja=\"ZapiszOdbior\" Plik=\"[[Tresc]].txt\"/>"));
    profile.Http->AnswerPage("strona 1").AnswerPage("strona 2").AnswerPage("strona 3");
    TxdataNode* first = profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("plik"));

    // The same record is sent three times; the first two sends each add one page to both files.
    ASSERT_TRUE(profile.Send(first));
    ASSERT_TRUE(profile.Send(first));
    // With connection logging off, the third send writes nothing, so the files end with "strona
    // 2".
    profile.Context().Configuration().SetConfigBool(QStringLiteral("LogujPolaczenia"), false);
    ASSERT_TRUE(profile.Send(first));

    // The name "../../ucieczka.txt" was cut down to its last part and written in the log directory
    // itself.
    EXPECT_EQ(TFakeSenderProfile::Read(profile.LogDir() + QStringLiteral("ucieczka.txt")),
              "strona 1strona 2");
    EXPECT_EQ(TFakeSenderProfile::Read(profile.LogDir() + QStringLiteral("plik.txt")),
              "strona 1strona 2");
    EXPECT_FALSE(QFile::exists(profile.LogDir() + QStringLiteral("../../ucieczka.txt")));
    EXPECT_FALSE(QFile::exists(profile.LogDir() + QStringLiteral("../ucieczka.txt")));
}

// The proxy settings are passed to both the plain and TLS clients only once the Proxy switch is
// on.
TEST(Interpreter, TheProxyIsTakenOnlyWhenSwitchedOn) {
    TFakeSenderProfile profile;
    TKonfiguracja& config = profile.Context().Configuration();
    config.SetConfigString(QStringLiteral("ProxyHost"), QStringLiteral("proxy.test"));
    config.SetConfigString(QStringLiteral("ProxyPort"), QStringLiteral("3128"));
    config.SetConfigString(QStringLiteral("ProxyUser"), QStringLiteral("u"));
    config.SetConfigString(QStringLiteral("ProxyPass"), QStringLiteral("p"));

    // With host, port and credentials set but the switch off, applying the settings leaves both
    // clients without a proxy.
    profile.Sender().ApplyProxySettings();
    EXPECT_FALSE(profile.Http->Proxy.IsSet());
    EXPECT_FALSE(profile.Tls->Proxy.IsSet());

    // After the switch is turned on the same call hands all four values to both clients.
    config.SetConfigBool(QStringLiteral("Proxy"), true);
    profile.Sender().ApplyProxySettings();
    for (const TProxySettings& proxy : {profile.Http->Proxy, profile.Tls->Proxy}) {
        EXPECT_EQ(proxy.Host, QStringLiteral("proxy.test"));
        EXPECT_EQ(proxy.Port, QStringLiteral("3128"));
        EXPECT_EQ(proxy.User, QStringLiteral("u"));
        EXPECT_EQ(proxy.Password, QStringLiteral("p"));
    }
}

// Exercises TCiasteczkowyPotwor directly: parsing Set-Cookie lines, replacing by name without
// regard to case, removal by empty value and the joined Cookie header.
TEST(CookieJar, TakesSetCookieHeadersAndJoinsThem) {
    TCiasteczkowyPotwor jar;
    // Only the name=value before the first semicolon is kept; path and HttpOnly are dropped.
    jar.SetFromHeader(QStringLiteral("SID=abc; path=/; HttpOnly"));
    jar.SetFromHeader(QStringLiteral("jezyk=pl"));
    // A line without "=" adds no cookie.
    jar.SetFromHeader(QStringLiteral("bez rownosci"));
    // The value runs to the semicolon and may contain "=", so dane keeps "a=b".
    jar.SetFromHeader(QStringLiteral("dane=a=b; path=/"));
    EXPECT_EQ(jar.CookieHeader(), QStringLiteral("SID=abc; jezyk=pl; dane=a=b"));

    // A name differing only in case replaces the old cookie in its place, taking the new spelling
    // and value.
    jar.SetFromHeader(QStringLiteral("sid=xyz"));
    EXPECT_EQ(jar.CookieHeader(), QStringLiteral("sid=xyz; jezyk=pl; dane=a=b"));
    // An empty value removes the cookie, again matching the name without regard to case.
    jar.SetFromHeader(QStringLiteral("JEZYK=; path=/"));
    EXPECT_EQ(jar.CookieHeader(), QStringLiteral("sid=xyz; dane=a=b"));
    EXPECT_EQ(jar.Value(QStringLiteral("SID")), QStringLiteral("xyz"));
    EXPECT_TRUE(jar.Value(QStringLiteral("jezyk")).isEmpty());
    // SetValue follows the same rules: an empty value removes Dane, a new name is added at the
    // end.
    jar.SetValue(QStringLiteral("Dane"), QString());
    jar.SetValue(QStringLiteral("nowe"), QStringLiteral("1"));
    EXPECT_EQ(jar.CookieHeader(), QStringLiteral("sid=xyz; nowe=1"));
    jar.Clear();
    EXPECT_TRUE(jar.CookieHeader().isEmpty());
}

}  // namespace

namespace {

// The Kodowanie attribute picks the encoding of the form body and the URL: empty means Cp1250 and
// a raw "ł" in the URL, UTF-8 (in any letter case) means UTF-8 bytes with the URL percent-encoded;
// "+" in the text is encoded as %2B in both.
TEST(Interpreter, FormsAndAddressesGoOutInTheEncodingTheCommandNames) {
    struct Case {
        const char* action;
        const char* encoding;
        QByteArray body;
        QString url;
    };
    // Empty encoding gives Cp1250 bytes (ż is %BF); UTF-8 gives two bytes per Polish letter. Only
    // the plain HTTP rows expect the hidden field, as the TLS rows carry the text field alone.
    const Case cases[] = {
        {"HTTP", "", "t=Za%BF%F3%B3%E6%20%2B&ukryte=%B3", QStringLiteral("http://bramka.test/ł")},
        {"HTTP", "UTF-8", "t=Za%C5%BC%C3%B3%C5%82%C4%87%20%2B&ukryte=%C5%82",
         QStringLiteral("http://bramka.test/%C5%82")},
        {"HTTPS", "", "t=Za%BF%F3%B3%E6%20%2B", QStringLiteral("http://bramka.test/ł")},
        {"HTTPS", "utf-8", "t=Za%C5%BC%C3%B3%C5%82%C4%87%20%2B",
         QStringLiteral("http://bramka.test/%C5%82")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.encoding);
        TFakeSenderProfile profile;
        Script(profile, QStringLiteral("Bramka"),
               QStringLiteral("<Wyslij Akcja=\"%1\" Funkcja=\"Post\" URL=\"http://bramka.test/ł\" "
                              "Kodowanie=\"%2\" Dane=\"t=[[Tresc]]\"/>")
                   .arg(QString::fromLatin1(c.action), QString::fromLatin1(c.encoding)));
        TxdataNode* message =
            profile.AddMessage(QStringLiteral("Bramka"), QStringLiteral("Zażółć +"));
        // A hidden field of an earlier page goes out in the same encoding (plain client only).
        message->SetValue(QStringLiteral("Hidden/ukryte"), QStringLiteral("ł"));
        profile.Http->AnswerPage("ok");
        // The TLS fake holds its answer, so the test reads the request it recorded without needing
        // a reply.
        profile.Tls->SetManual(true);
        ASSERT_TRUE(profile.Send(message));
        // Chooses which fake's first request to check from the case's action.
        const bool tls = QByteArray(c.action) == "HTTPS";
        const THttpRequest& request =
            tls ? profile.Tls->Requests.at(0) : profile.Http->Requests.at(0);
        EXPECT_EQ(request.Body, c.body);
        EXPECT_EQ(request.Url, c.url);
    }
}

}  // namespace
