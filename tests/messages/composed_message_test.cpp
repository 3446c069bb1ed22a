// Storing what the compose window holds as queue records.
#include "messages/ComposedMessage.h"

#include <gtest/gtest.h>

#include "MessagesTestProfile.h"
#include "TestPaths.h"
#include "messages/DataCore.h"
#include "messages/Contacts.h"
#include "messages/Queue.h"
#include "messages/Statistics.h"
#include "reference/ReferenceData.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/ScriptedPrompts.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

namespace {

// Alfa: limit 160, accounts keyed by "Login". Beta: no accounts. Gamma: sender, account and
// additional field required.
const char kCatalogue[] =
    "<Bramki>"
    "<Alfa><Opis>Bramka Alfa</Opis><Limit>160</Limit><PoleNadawcy>1</PoleNadawcy>"
    "<Uzytkownik><ID>Login</ID><Pola><Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ>"
    "<Zrodlo>Login</Zrodlo></Pole></Pola></Uzytkownik></Alfa>"
    "<Beta><Opis>Bramka Beta</Opis><Limit>160</Limit></Beta>"
    "<Gamma><Opis>Bramka Gamma</Opis><Limit>160</Limit><WymaganyPodpis>1</WymaganyPodpis>"
    "<WymaganyUzytkownik>1</WymaganyUzytkownik><WymaganeDodatkowe>1</WymaganeDodatkowe>"
    "<Uzytkownik><ID>Login</ID><Pola><Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ>"
    "<Zrodlo>Login</Zrodlo></Pole></Pola></Uzytkownik></Gamma>"
    "</Bramki>";

// Each test gets a profile whose dane folder holds the prefix and operator fixtures, the column
// file and kCatalogue as bramki.xml, with a context opened on it and Alfa's two accounts loaded.
// Prompts and log lines go to the scripted and capturing sinks for the test's lifetime, since each
// installer is a member declared right after the sink it installs.
class ComposedMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixing the date and time formats is what makes TerminData come out as 2026-12-24 in the
        // exact record text checked below.
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
        const QString dane = m_profile.ProgramDir() + QStringLiteral("dane/");
        // The prefix and operator fixtures are copied in before the context is created; the
        // send-to-many tests find their operators OpA and OpB in this reference data.
        for (const char* name : {"prefiksy.xml", "operatorzy.xml"}) {
            QFile::copy(QStringLiteral(KURINOS_FIXTURES_DIR "/reference/") + QLatin1String(name),
                        dane + QLatin1String(name));
        }
        QFile::copy(QStringLiteral(KURINOS_SOURCE_DIR "/data/dane/kolumny.xml"),
                    dane + QStringLiteral("kolumny.xml"));
        // The gateways Alfa, Beta and Gamma named by the tests are the ones written here.
        TMessagesTestProfile::WriteFile(dane + QStringLiteral("bramki.xml"), kCatalogue);
        m_context = std::make_unique<TProfileContext>(m_profile.Environment());
        AddDataCoreSubsystems(*m_context);
        // An ASSERT inside SetUp ends the test on failure and streams the context's error text
        // with it.
        ASSERT_TRUE(m_context->Open()) << m_context->Error().toStdString();
        // Alfa has two accounts, "jan" being the default one.
        TxdataNode* accounts =
            m_context->Configuration().Root()->GetOrAddChild(QStringLiteral("Uzytkownicy"));
        // Wybrany makes jan the initial text of the account prompt checked in the send-to-many
        // test; ewa is the second account that the part test and that prompt use.
        accounts->LoadFromString(QStringLiteral(
            "<Uzytkownicy><Alfa><Wybrany>jan</Wybrany><Uzytkownicy>"
            "<Uzytkownik><Login>jan</Login></Uzytkownik><Uzytkownik><Login>ewa</Login></Uzytkownik>"
            "</Uzytkownicy></Alfa></Uzytkownicy>"));
    }

    TQueue& Queue() { return *m_context->Queue(); }
    // Reads the Stats/Napisane/Razem/L value as an int; tests compare it before and after a store,
    // so only the difference matters.
    int Written() {
        return StrToIntOrZero(
            m_context->Configuration().Root()->GetValue(QStringLiteral("Stats/Napisane/Razem/L")));
    }

    // Every test starts from this input: country 48, number 601234567, Numeruj on and Uzupelniaj
    // off. With Numeruj on, the stored parts carry the 1/2 and 2/2 prefixes the part test looks
    // for.
    TComposeInput Message(const QString& gateway, const QString& text) {
        TComposeInput in;
        in.Kraj = QStringLiteral("48");
        in.Numer = QStringLiteral("601234567");
        in.Bramka = gateway;
        in.Tresc = text;
        in.Numeruj = true;
        in.Uzupelniaj = false;
        return in;
    }

    TMessagesTestProfile m_profile;
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_installPrompts{&m_prompts};
    TCaptureLogSink m_log;
    TScopedLogSink m_installLog{&m_log};
    std::unique_ptr<TProfileContext> m_context;
};

// 170 characters exceed Alfa's limit of 160, so the text is split into 2 parts, and with 2
// accounts that gives 2 × 2 = 4 records. They are stored part by part: part 1 for jan, then for
// ewa, then part 2 for each, at positions 1 to 4, and the written counter grows by one per record.
TEST_F(ComposedMessageTest, PartsTimesAccountsInPartMajorOrder) {
    const int writtenBefore = Written();
    TComposeInput in = Message(QStringLiteral("Alfa"), QString(170, u'x'));
    in.UseManyAccounts = true;
    in.Uzytkownicy = {QStringLiteral("jan"), QStringLiteral("ewa")};
    const TComposeResult result = StoreComposedMessage(*m_context, in);
    ASSERT_TRUE(result.Ok);
    ASSERT_EQ(Queue().Count(), 4);
    EXPECT_EQ(result.Positions, (QList<int>{1, 2, 3, 4}));
    const char* expected[][2] = {{"1/2", "jan"}, {"1/2", "ewa"}, {"2/2", "jan"}, {"2/2", "ewa"}};
    for (int i = 0; i < 4; ++i) {
        const TxdataNode* record = Queue().Message(i + 1);
        EXPECT_TRUE(
            record->GetValue(QStringLiteral("Tresc")).startsWith(QLatin1String(expected[i][0])));
        EXPECT_EQ(record->GetValue(QStringLiteral("Uzytkownik")), QLatin1String(expected[i][1]));
        // The limit holds with the part prefix included, so each part carries fewer than 160 of
        // the x characters.
        EXPECT_LE(record->GetValue(QStringLiteral("Tresc")).size(), 160);
    }
    EXPECT_EQ(Written() - writtenBefore, 4);
    // The queue is on disk at once.
    auto onDisk = TxdataNode::Create();
    // Loading smsy.xml into a fresh node reads the file, not the in-memory queue, so four children
    // there show the store wrote the file without any further call.
    onDisk->LoadFromFile(m_context->Paths().DataFile(QStringLiteral("smsy.xml")));
    EXPECT_EQ(onDisk->ChildCount(), 4);
}

// Compared as exact text, so attribute order and each default are part of what is tested:
// TerminBramka, Flash and Unicode appear as 0, Archiwizuj as 1, and Zablokuj shows up as
// NieWysylaj=1. The text goes into a Tresc child element, not an attribute.
TEST_F(ComposedMessageTest, RecordHoldsEveryFieldInItsOrder) {
    TComposeInput in = Message(QStringLiteral("Beta"), QStringLiteral("Hej"));
    in.Dodatkowe = QStringLiteral("dod");
    in.Termin = in.TerminTimer = in.TylkoRaz = true;
    in.TerminData = QDate(2026, 12, 24);
    in.TerminGodzina = QStringLiteral("18:30");
    in.Zablokuj = true;
    ASSERT_TRUE(StoreComposedMessage(*m_context, in).Ok);
    // A gateway without accounts gives one record with an empty account.
    EXPECT_EQ(
        Queue().Message(1)->AsText(),
        QStringLiteral("<SMS Kraj=\"48\" Numer=\"601234567\" Dodatkowe=\"dod\" Bramka=\"Beta\" "
                       "Termin=\"1\" TerminBramka=\"0\" TerminTimer=\"1\" "
                       "TerminData=\"2026-12-24\" TerminGodzina=\"18:30\" TylkoRaz=\"1\" "
                       "TimerIloscProb=\"0\" Flash=\"0\" Unicode=\"0\" Archiwizuj=\"1\" "
                       "ArchiwizujNaBramce=\"0\" Wyslany=\"0\" NieWysylaj=\"1\">"
                       "<Tresc>Hej</Tresc></SMS>"));
}

// Each row must fail with exactly one warning and leave the queue empty. The Gamma rows show the
// order of checks: a missing sender is reported even when the additional field is filled, and the
// additional field is reported once a sender is given; jan is named as account in every row.
TEST_F(ComposedMessageTest, RefusalsStoreNothing) {
    struct Case {
        const char* gateway;
        const char* text;
        const char* sender;
        const char* extra;
        TComposeFailure failure;
        const char* warning;
    } cases[] = {
        {"", "x", "", "", TComposeFailure::NoGateway, "Musisz wybrać bramkę!"},
        {"Beta", "", "", "", TComposeFailure::EmptyText, "Musisz wpisać treść SMSa!"},
        {"Gamma", "x", "", "d", TComposeFailure::SenderMissing, "Musisz wypełnić pole nadawcy!"},
        {"Gamma", "x", "Jan", "", TComposeFailure::AdditionalMissing,
         "Musisz wypełnić pole dodatkowe!"},
    };
    for (const Case& c : cases) {
        // Reset clears the previous row's calls, so Messages holds only this row's warning.
        m_prompts.Reset();
        TComposeInput in = Message(QString::fromUtf8(c.gateway), QString::fromUtf8(c.text));
        in.Nadawca = QString::fromUtf8(c.sender);
        in.Dodatkowe = QString::fromUtf8(c.extra);
        in.Uzytkownicy = {QStringLiteral("jan")};
        const TComposeResult result = StoreComposedMessage(*m_context, in);
        EXPECT_FALSE(result.Ok) << c.warning;
        EXPECT_EQ(result.Failure, c.failure) << c.warning;
        EXPECT_EQ(m_prompts.Messages(), QStringList{QString::fromUtf8(c.warning)});
        EXPECT_EQ(Queue().Count(), 0) << c.warning;
    }

    // An empty country code does nothing and says nothing.
    m_prompts.Reset();
    // Unlike the rows above, this refusal shows no prompt at all, so Calls is checked instead of
    // Messages.
    TComposeInput noCountry = Message(QStringLiteral("Beta"), QStringLiteral("x"));
    noCountry.Kraj.clear();
    EXPECT_EQ(StoreComposedMessage(*m_context, noCountry).Failure, TComposeFailure::NoCountry);
    EXPECT_TRUE(m_prompts.Calls().empty());
}

// Sender and additional field are filled, so Gamma's account is the only requirement left: with
// UseManyAccounts set and Uzytkownicy empty, the store fails with AccountMissing and one warning.
TEST_F(ComposedMessageTest, RequiredAccountWithoutAnyIsRefused) {
    TComposeInput in = Message(QStringLiteral("Gamma"), QStringLiteral("x"));
    in.Nadawca = QStringLiteral("Jan");
    in.Dodatkowe = QStringLiteral("d");
    in.UseManyAccounts = true;  // the several-accounts window chose none
    EXPECT_EQ(StoreComposedMessage(*m_context, in).Failure, TComposeFailure::AccountMissing);
    EXPECT_EQ(m_prompts.Messages(), QStringList{QStringLiteral("Musisz wybrać użytkownika!")});
}

// The contact is added under the same country and number that Message uses, so storing with a
// sender both adds it to the configuration's Signatures and writes it as that contact's Podpis.
TEST_F(ComposedMessageTest, SignatureIsRememberedAndBecomesTheContactsDefault) {
    TContacts& contacts = *m_context->Contacts();
    TxdataNode* contact = contacts.AddContact(QStringLiteral("48"), QStringLiteral("Ala"),
                                              QStringLiteral("601234567"), true);
    ASSERT_NE(contact, nullptr);
    TComposeInput in = Message(QStringLiteral("Alfa"), QStringLiteral("Hej"));
    in.Nadawca = QStringLiteral("Jan K.");
    ASSERT_TRUE(StoreComposedMessage(*m_context, in).Ok);
    EXPECT_EQ(m_context->Configuration().Signatures(), QStringList{QStringLiteral("Jan K.")});
    EXPECT_EQ(contact->GetValue(QStringLiteral("Podpis")), QStringLiteral("Jan K."));
}

// Two records are stored first so the edited one is not the only record; the first is then marked
// sent with three tries and a status.
TEST_F(ComposedMessageTest, EditingASentRecordMakesItUnsentInPlace) {
    ASSERT_TRUE(
        StoreComposedMessage(*m_context, Message(QStringLiteral("Beta"), QStringLiteral("one")))
            .Ok);
    ASSERT_TRUE(
        StoreComposedMessage(*m_context, Message(QStringLiteral("Beta"), QStringLiteral("two")))
            .Ok);
    TxdataNode* record = Queue().Message(1);
    record->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
    record->SetValue(QStringLiteral("TimerIloscProb"), QStringLiteral("3"));
    record->SetValue(QStringLiteral("Status"), QStringLiteral("Wysłano"));
    const int writtenBefore = Written();

    TComposeInput in = Message(QStringLiteral("Beta"), QStringLiteral("poprawione"));
    // EditedRecord points at the existing node, so the store rewrites it instead of appending: the
    // count stays 2, position 1 is the same pointer, Wyslany and TimerIloscProb go back to 0,
    // Status is kept, the text is replaced, and neither the written counter nor a send run is
    // touched.
    in.EditedRecord = record;
    const TComposeResult result = StoreComposedMessage(*m_context, in);
    ASSERT_TRUE(result.Ok);
    EXPECT_FALSE(result.StartSendRun);
    EXPECT_EQ(Queue().Count(), 2);
    EXPECT_EQ(Queue().Message(1), record);
    EXPECT_EQ(record->GetValue(QStringLiteral("Wyslany")), QStringLiteral("0"));
    EXPECT_EQ(record->GetValue(QStringLiteral("TimerIloscProb")), QStringLiteral("0"));
    EXPECT_EQ(record->GetValue(QStringLiteral("Status")), QStringLiteral("Wysłano"));
    EXPECT_EQ(record->GetValue(QStringLiteral("Tresc")), QStringLiteral("poprawione"));
    EXPECT_EQ(Written(), writtenBefore);
}

// Gateway choice is asked once per operator, not per recipient: 601000001 and 601000003 both
// belong to OpB, so only the first prompts and the third recipient is stored without a prompt of
// its own. The 420 recipient's cancelled choice stores nothing, leaving 3 records, and the account
// prompt for Alfa is the fourth call, with jan as initial text.
TEST_F(ComposedMessageTest, SendToManyAsksPerOperatorAndPerGatewayAndLogsRefusals) {
    // 601… is operator OpB (Beta only), 600… OpA (Alfa, Beta), 42… an operator without gateways.
    TComposeInput in = Message(QString(), QStringLiteral("Hej"));
    in.SendToMany = true;
    in.Recipients = {{QStringLiteral("48"), QStringLiteral("601000001")},
                     {QStringLiteral("48"), QStringLiteral("600000002")},
                     {QStringLiteral("48"), QStringLiteral("601000003")},
                     {QStringLiteral("420"), QStringLiteral("777000004")}};
    m_prompts
        .ChooseIndex(0)                      // OpB: Beta
        .ChooseIndex(0)                      // OpA: Alfa
        .CancelChoice()                      // OpC: nothing to choose
        .ChooseText(QStringLiteral("ewa"));  // the account for Alfa
    const TComposeResult result = StoreComposedMessage(*m_context, in);
    ASSERT_TRUE(result.Ok) << m_prompts.Describe().toStdString();
    EXPECT_TRUE(m_prompts.Unexpected().empty()) << m_prompts.Describe().toStdString();
    ASSERT_EQ(m_prompts.Calls().size(), 4u);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, QStringLiteral("Wybierz bramkę dla OpB:"));
    EXPECT_EQ(m_prompts.Calls()[1].Prompt, QStringLiteral("Wybierz bramkę dla OpA:"));
    EXPECT_EQ(m_prompts.Calls()[3].Prompt, QStringLiteral("Wybierz użytkownika dla Bramka Alfa:"));
    EXPECT_EQ(m_prompts.Calls()[3].InitialText, QStringLiteral("jan"));

    ASSERT_EQ(Queue().Count(), 3);
    EXPECT_EQ(Queue().Message(1)->GetValue(QStringLiteral("Bramka")), QStringLiteral("Beta"));
    EXPECT_EQ(Queue().Message(2)->GetValue(QStringLiteral("Bramka")), QStringLiteral("Alfa"));
    EXPECT_EQ(Queue().Message(2)->GetValue(QStringLiteral("Uzytkownik")), QStringLiteral("ewa"));
    EXPECT_EQ(Queue().Message(3)->GetValue(QStringLiteral("Numer")), QStringLiteral("601000003"));
}

// OpA gets Gamma as an extra gateway and is answered with Gamma's Opis text; since Message sets no
// sender, Gamma's required sender refuses the 600 recipient. The refusal is logged with country
// and number joined, 48600000001, and the store still succeeds with the Beta record for 601000002.
TEST_F(ComposedMessageTest, SendToManyLogsAnAddresseeThatFailsAndStoresTheOthers) {
    TComposeInput in = Message(QString(), QStringLiteral("Hej"));
    in.SendToMany = true;
    in.Recipients = {{QStringLiteral("48"), QStringLiteral("600000001")},
                     {QStringLiteral("48"), QStringLiteral("601000002")}};
    // OpA may also use Gamma, which needs a sender that is not there; OpB gets Beta.
    TxdataNode* operators = m_context->Reference()->Operatorzy();
    // The chain follows OpA's Bramki list without null checks, so the operator fixture has to hold
    // both.
    operators->FindChild(QStringLiteral("OpA"))
        ->FindChild(QStringLiteral("Bramki"))
        ->AddChild(QStringLiteral("Bramka"))
        ->SetNodeValue(QStringLiteral("Gamma"));
    m_prompts.ChooseText(QStringLiteral("Bramka Gamma"))
        .ChooseIndex(0)
        .ChooseText(QStringLiteral("jan"));
    const TComposeResult result = StoreComposedMessage(*m_context, in);
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(Queue().Count(), 1);
    EXPECT_TRUE(m_log.Lines().join(u'\n').contains(
        QStringLiteral("SMS do 48600000001 nie zostanie zapisany. Nie wypełniono pola nadawcy!")))
        << m_log.Lines().join(u'\n').toStdString();
}

// The multi-recipient list and the number file it can be read from.
TEST(RecipientList, UniqueByNumberAndReadFromNumberFile) {
    // Flattens a list to Kraj|Numer strings in order, so both order and each entry's country are
    // compared.
    auto pairs = [](const std::vector<TComposeRecipient>& list) {
        QStringList out;
        for (const TComposeRecipient& r : list)
            out.append(r.Kraj + u'|' + r.Numer);
        return out;
    };
    std::vector<TComposeRecipient> list;
    AddRecipient(list, QStringLiteral("48"), QStringLiteral("600100200"));
    AddRecipient(list, QStringLiteral("48"), QStringLiteral("600100300"));
    // The later contact of the same number wins, in the earlier one's place.
    AddRecipient(list, QStringLiteral("49"), QStringLiteral("600100200"));
    // A contact without a country code adds nothing and drops the number.
    AddRecipient(list, QString(), QStringLiteral("600100300"));
    AddRecipient(list, QString(), QStringLiteral("600100400"));
    // Traced: 200 and 300 are added under 48, 49|200 replaces the first entry in place, the
    // empty-country 300 removes the second, and the empty-country 400 adds nothing, leaving only
    // 49|600100200.
    EXPECT_EQ(pairs(list), QStringList{QStringLiteral("49|600100200")});

    // Line endings mix CRLF and LF and the last line has none. A leading + or the first space ends
    // the country code, so 420 777 123 456 keeps its inner spaces in the number, and a bare number
    // comes out under 48. The blank line, the lone +, the number after a leading space and 48 with
    // no number give no entry, and the repeated 600100300 adds no second one.
    const QString file = QStringLiteral(
        "+48 600100200\r\n"
        "600100300\r\n"
        "420 777 123 456\n"
        "\r\n"
        "+\n"
        " 600100500\n"
        "48 \n"
        "600100300");
    EXPECT_EQ(pairs(RecipientsFromNumberFile(file)),
              (QStringList{QStringLiteral("48|600100200"), QStringLiteral("48|600100300"),
                           QStringLiteral("420|777 123 456")}));
}

}  // namespace
