/*
 * Tests the contacts book in TContacts: moving contacts and groups from old separate files into
 * the profile configuration, then lookups, additions, renames, deletions, signatures and group
 * membership on a configuration the book is attached to. Each fixture replaces the prompt boxes
 * with TScriptedPrompts through TScopedPromptBoxes. Any question the code asks is answered from a
 * script queued before the call, and the call is recorded so tests can check its title, prompt and
 * initial text. Migration tests open a real profile through TMessagesTestProfile and read its
 * files back. Book tests load a configuration from an inline string and attach the book in SetUp,
 * and one last test uses a book that was never attached.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>

#include "MessagesTestProfile.h"
#include "TestPaths.h"
#include "messages/Contacts.h"
#include "messages/ImportContacts.h"
#include "store/Configuration.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

namespace {

// Builds a fixture path from the messages fixture directory that the build passes in as
// KURINOS_FIXTURES_DIR.
QString Fixture(const char* name) {
    return QStringLiteral(KURINOS_FIXTURES_DIR "/messages/") + QLatin1String(name);
}

// Decodes UTF-8 literals so that expected texts with Polish letters compare equal to the strings
// the code produces.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Returns an empty string for a null contact, so a failed lookup compares as a value instead of
// being dereferenced. GetValue reads the name whether it is kept as an element or as an attribute,
// and SetUp uses both forms.
QString Name(const TxdataNode* contact) {
    return contact ? contact->GetValue(QStringLiteral("Nazwa")) : QString();
}

// Keeps list order, so tests check the order of contacts as well as which contacts are present.
QStringList Names(const TContacts& contacts) {
    QStringList names;
    for (const auto& contact : contacts.ContactsRoot()->Children())
        names << Name(contact.get());
    return names;
}

// The exact notice expected after kontakty.xml is migrated, including the CRLF, because recorded
// messages are compared whole.
const QString kContactsWarning =
    S("Możesz usunąć plik kontakty.xml.\r\nDane zostały przeniesione do nowego pliku "
      "konfiguracyjnego!");
const QString kGroupsWarning =
    S("Możesz usunąć plik grupy.xml.\r\nDane zostały przeniesione do nowego pliku "
      "konfiguracyjnego!");

// --- migration of the old files ---------------------------------------------------------------

class ContactsMigration : public ::testing::Test {
protected:
    // The result of QFile::copy is ignored, so a missing fixture only shows up later as a failed
    // expectation.
    void CopyFixture(const char* fixture, const char* target) {
        QFile::copy(Fixture(fixture), profile.DataDir() + QLatin1String(target));
    }

    TMessagesTestProfile profile;
    TScriptedPrompts prompts;
    // Declared after prompts, so it is built later and destroyed first; the prompt boxes point at
    // the script for the whole life of the fixture.
    TScopedPromptBoxes scoped{&prompts};
};

// Both notices come in this order, contacts first and then groups. The configuration is written at
// once, the old file is left byte for byte, and a second open does not migrate again.
TEST_F(ContactsMigration, MovesBothFilesIntoTheConfigurationOnce) {
    CopyFixture("kontakty.xml", "kontakty.xml");
    CopyFixture("grupy.xml", "grupy.xml");
    // Read before opening, to prove later that migration neither rewrites nor deletes the old
    // file.
    const QByteArray oldContacts =
        TMessagesTestProfile::ReadFile(profile.DataDir() + QStringLiteral("kontakty.xml"));
    {
        auto ctx = profile.Open<TContacts>();
        ASSERT_TRUE(ctx);
        EXPECT_EQ(prompts.Messages(), (QStringList{kContactsWarning, kGroupsWarning}));
        const TContacts* contacts = ctx->Contacts();
        EXPECT_EQ(Names(*contacts), (QStringList{S("Jan Kowalski"), S("Zażółć"), S("Hans")}));
        EXPECT_EQ(contacts->GroupNames(), (QStringList{S("Rodzina"), S("Praca")}));
        // The list hangs under the configuration root rather than in a separate document, which is
        // why it is saved together with the configuration.
        EXPECT_EQ(contacts->ContactsRoot()->Parent(), ctx->Configuration().Root());
        EXPECT_EQ(contacts->FindContactByName(S("Jan Kowalski"))->GetValue(S("Notatki")),
                  S("ul. Długa 5"));
        // Saved at once, not only when the profile closes.
        const QByteArray config = TMessagesTestProfile::ReadFile(ctx->Paths().ConfigPath);
        EXPECT_TRUE(config.contains("<Kontakty>"));
        EXPECT_TRUE(config.contains("Praca"));
        ctx->Release();
    }
    EXPECT_EQ(TMessagesTestProfile::ReadFile(profile.DataDir() + QStringLiteral("kontakty.xml")),
              oldContacts);

    // The old files stay, but the configuration has its lists now.
    prompts.Reset();
    auto ctx = profile.Open<TContacts>();
    ASSERT_TRUE(ctx);
    // No notice on the second open, and 3 contacts rather than 6, show that the old files are not
    // merged again once the configuration has its Kontakty list.
    EXPECT_TRUE(prompts.Calls().empty());
    EXPECT_EQ(ctx->Contacts()->ContactCount(), 3);
    EXPECT_EQ(ctx->Configuration().Root()->FindChild(S("Kontakty"))->ChildCount(), 3);
}

// Contacts read before the damaged part are kept and saved to the configuration, and no notice is
// shown at all.
TEST_F(ContactsMigration, UnreadableFileIsMergedAsFarAsReadWithoutNotice) {
    CopyFixture("kontakty_uszkodzone.xml", "kontakty.xml");
    auto ctx = profile.Open<TContacts>();
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(prompts.Calls().empty());
    EXPECT_EQ(Names(*ctx->Contacts()), QStringList{S("Ala")});
    EXPECT_TRUE(TMessagesTestProfile::ReadFile(ctx->Paths().ConfigPath).contains("Ala"));
}

// Both roots exist even when there was nothing to migrate, so callers can add contacts and groups
// without checking for null.
TEST_F(ContactsMigration, WithoutOldFilesTheListsStartEmpty) {
    auto ctx = profile.Open<TContacts>();
    ASSERT_TRUE(ctx);
    const TContacts* contacts = ctx->Contacts();
    ASSERT_NE(contacts->ContactsRoot(), nullptr);
    ASSERT_NE(contacts->GroupsRoot(), nullptr);
    EXPECT_EQ(contacts->ContactCount(), 0);
    EXPECT_TRUE(prompts.Calls().empty());
}

// The inner scope ends the first profile; reopening proves that both the new contact and its group
// membership were stored. After Close the book is detached, so its root and lookups give null
// while the book object itself is still alive.
TEST_F(ContactsMigration, ContactsAreSavedWithTheConfiguration) {
    {
        auto ctx = profile.Open<TContacts>();
        TContacts* contacts = ctx->Contacts();
        contacts->AddContact(S("48"), S("Ola"), S("600111222"), false);
        // Assigning a name that is not yet a group also creates the group, which FindGroup finds
        // after the reopen.
        contacts->AssignGroups(contacts->FindContactByName(S("Ola")), {S("Znajomi")});
    }
    auto ctx = profile.Open<TContacts>();
    const TContacts* contacts = ctx->Contacts();
    EXPECT_TRUE(TContacts::InGroup(contacts->FindContactByName(S("Ola")), S("Znajomi")));
    EXPECT_NE(contacts->FindGroup(S("Znajomi")), nullptr);
    ctx->Close();
    EXPECT_EQ(contacts->ContactsRoot(), nullptr);
    EXPECT_EQ(contacts->FindContactByName(S("Ola")), nullptr);
}

// --- lookups and changes on an attached configuration -------------------------------------------

class ContactsBook : public ::testing::Test {
protected:
    // The data mixes both forms: the first Jan uses child elements, the rest use attributes. "Jan"
    // and "jan" differ only by case, "Druga Jana" shares Jan's country and number, and Hans has
    // another country. Shortening is on, with a limit of 16.
    void SetUp() override {
        config.Root()->LoadFromString(
            S("<Konfiguracja><KrotkiKontakt>1</KrotkiKontakt><KrotkiKontaktLimit>16</"
              "KrotkiKontaktLimit>"
              "<Kontakty>"
              "<Kontakt Kraj=\"48\"><Nazwa>Jan</Nazwa><Numer>601000001</Numer><Podpis>J.</Podpis>"
              "<Notatki>n</Notatki></Kontakt>"
              "<Kontakt Kraj=\"48\" Nazwa=\"jan\" Numer=\"601000002\"/>"
              "<Kontakt Kraj=\"48\" Nazwa=\"Druga Jana\" Numer=\"601000001\"/>"
              "<Kontakt Kraj=\"49\" Nazwa=\"Hans\" Numer=\"601000003\"/>"
              "</Kontakty>"
              "<Grupy><Grupa><Nazwa>Rodzina</Nazwa></Grupa></Grupy></Konfiguracja>"));
        // config is declared before contacts, so the book is destroyed before the configuration it
        // is attached to.
        contacts.Attach(config);
    }

    TKonfiguracja config;
    TContacts contacts;
    TScriptedPrompts prompts;
    TScopedPromptBoxes scoped{&prompts};
};

// Matching is exact and case-sensitive: "JAN", the prefix "Ja" and an empty name all give null.
TEST_F(ContactsBook, FindByNameIsExactAndCaseSensitive) {
    EXPECT_EQ(contacts.FindContactByName(S("Jan"))->GetValue(S("Numer")), S("601000001"));
    EXPECT_EQ(contacts.FindContactByName(S("jan"))->GetValue(S("Numer")), S("601000002"));
    EXPECT_EQ(contacts.FindContactByName(S("JAN")), nullptr);
    EXPECT_EQ(contacts.FindContactByName(S("Ja")), nullptr);
    EXPECT_EQ(contacts.FindContactByName(QString()), nullptr);
}

// Jan and Druga Jana share 48/601000001, and Jan is returned because he comes first in the list. A
// number under the wrong country, or with an empty country, gives null.
TEST_F(ContactsBook, FindByNumberTakesTheFirstWithBothValues) {
    EXPECT_EQ(Name(contacts.FindContactByNumber(S("48"), S("601000001"))), S("Jan"));
    EXPECT_EQ(Name(contacts.FindContactByNumber(S("49"), S("601000003"))), S("Hans"));
    EXPECT_EQ(contacts.FindContactByNumber(S("48"), S("601000003")), nullptr);
    EXPECT_EQ(contacts.FindContactByNumber(QString(), S("601000001")), nullptr);
}

// Lookups by number go through an index of the list; after every kind of change the index must
// give what a plain scan of the list gives, including which of two equal numbers is found.
TEST_F(ContactsBook, FindByNumberFollowsEveryChangeOfTheList) {
    // Reference result: the first child in list order whose Numer and Kraj, read through GetValue,
    // both match.
    const auto scan = [&](const QString& country, const QString& number) -> TxdataNode* {
        for (const auto& contact : contacts.ContactsRoot()->Children()) {
            if (contact->GetValue(S("Numer")) == number && contact->GetValue(S("Kraj")) == country)
                return contact.get();
        }
        return nullptr;
    };
    const auto byName = [&](const char* name) { return contacts.FindContactByName(S(name)); };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // Changes apply cumulatively, and each is checked against every country/number pair. Several
    // of them edit nodes directly (SetValue, SetAttribute, AddChild, Delete, Detach,
    // LoadFromString) rather than through the book's methods, so the index has to follow changes
    // made to the nodes themselves. The added Numer element on "jan" hides its attribute, so the
    // lookup has to switch to the element's value.
    const std::vector<Change> changes = {
        {"nothing changed yet", [] {}},
        {"a contact added", [&] { contacts.AddContact(S("48"), S("Ola"), S("700"), true); }},
        {"a second one with that number, after the first",
         [&] { contacts.AddContact(S("48"), S("Ala"), S("700"), true); }},
        {"the first one's number replaced through AddContact",
         [&] { contacts.AddContact(S("48"), S("Ola"), S("701"), true); }},
        {"a number element written in place",
         [&] { byName("Jan")->SetValue(S("Numer"), S("702")); }},
        {"a country attribute written in place",
         [&] { byName("Hans")->SetAttribute(S("Kraj"), S("48")); }},
        {"a number element that now hides the attribute",
         [&] { byName("jan")->AddChild(S("Numer"))->SetNodeValue(S("700")); }},
        {"that element's text changed",
         [&] { byName("jan")->FindChild(S("Numer"))->SetNodeValue(S("703")); }},
        {"that element removed again", [&] { byName("jan")->FindChild(S("Numer"))->Delete(); }},
        {"an empty contact filled field by field",
         [&] {
             // NewContact appends an empty contact. Its country and number are added only
             // afterwards, so the index must pick up values that arrive after the contact is
             // already in the list.
             TxdataNode* contact = contacts.NewContact();
             contact->AddChild(S("Kraj"))->SetNodeValue(S("48"));
             contact->AddChild(S("Numer"))->SetNodeValue(S("601000001"));
         }},
        {"the first of two equal numbers deleted",
         [&] { contacts.DeleteContact(byName("Druga Jana")); }},
        {"a contact moved from the front to the end",
         [&] { contacts.AppendContact(contacts.ContactsRoot()->Child(1)->Detach()); }},
        {"renamed", [&] { contacts.RenameContact(byName("Ala"), S("Alicja")); }},
        {"the program's own export imported over the list",
         [&] {
             // A bulk change made through ImportContacts, outside the book's own add and delete
             // methods.
             ImportContacts(contacts, TContactSource::KurinosR2, Fixture("kontakty.xml"), QString(),
                            {true, true});
         }},
        {"the list read again from text",
         [&] {
             // Replaces the whole list at once. X and Y both have 48/700, so the index must return
             // X, the earlier one.
             contacts.ContactsRoot()->LoadFromString(
                 S("<Kontakty><Kontakt Kraj=\"48\" Nazwa=\"X\" Numer=\"700\"/>"
                   "<Kontakt Kraj=\"48\" Nazwa=\"Y\" Numer=\"700\"/></Kontakty>"));
         }},
        {"every contact deleted", [&] { contacts.DeleteAllContacts(); }},
    };
    // The empty country and number are included, so lookups with empty arguments are compared
    // against the scan as well.
    const QStringList countries = {S("48"), S("49"), QString()};
    const QStringList numbers = {S("601000001"), S("601000002"), S("601000003"),
                                 S("601234567"), S("700"),       S("701"),
                                 S("702"),       S("703"),       QString()};
    for (const Change& change : changes) {
        change.apply();
        for (const QString& country : countries) {
            for (const QString& number : numbers) {
                // The message names the change and the pair, so a failure points to the step that
                // left the index out of step.
                EXPECT_EQ(contacts.FindContactByNumber(country, number), scan(country, number))
                    << change.what << ": " << qPrintable(country + u'/' + number);
            }
        }
    }
}

// Any empty argument makes AddContact return null and add nothing, so the count stays 4.
TEST_F(ContactsBook, AddContactCreatesAttributesAndRefusesEmptyValues) {
    struct Case {
        const char* country;
        const char* name;
        const char* number;
    };
    for (const Case& c : {Case{"", "Ewa", "1"}, Case{"48", "", "1"}, Case{"48", "Ewa", ""}}) {
        EXPECT_EQ(contacts.AddContact(S(c.country), S(c.name), S(c.number), false), nullptr);
    }
    EXPECT_EQ(contacts.ContactCount(), 4);

    TxdataNode* added = contacts.AddContact(S("48"), S("Ewa"), S("700800900"), false);
    ASSERT_NE(added, nullptr);
    // Child counts from 1, so Child(5) is the fifth contact: a new one is appended after the four
    // from SetUp.
    EXPECT_EQ(contacts.ContactsRoot()->Child(5), added);
    // A contact created by AddContact keeps all three values as attributes.
    EXPECT_EQ(added->Attribute(S("Kraj")), S("48"));
    EXPECT_EQ(added->Attribute(S("Nazwa")), S("Ewa"));
    EXPECT_EQ(added->Attribute(S("Numer")), S("700800900"));
    EXPECT_TRUE(prompts.Calls().empty());
}

// When the last argument is true, a clashing name is replaced without a prompt and null is
// returned, because no contact is created. Jan's country and number change in place, his signature
// stays, and the count stays 4.
TEST_F(ContactsBook, AddContactReplacesWithoutAskingAndKeepsTheRest) {
    EXPECT_EQ(contacts.AddContact(S("49"), S("Jan"), S("111"), true), nullptr);
    const TxdataNode* jan = contacts.FindContactByName(S("Jan"));
    EXPECT_EQ(jan->GetValue(S("Kraj")), S("49"));
    EXPECT_EQ(jan->GetValue(S("Numer")), S("111"));
    EXPECT_EQ(jan->GetValue(S("Podpis")), S("J."));
    // Kept in the element the contact had, not shadowed by a new attribute.
    EXPECT_FALSE(jan->HasAttribute(S("Numer")));
    EXPECT_EQ(contacts.ContactCount(), 4);
    EXPECT_TRUE(prompts.Calls().empty());
}

// Without replace, a clash asks for confirmation. "No" leads to a request for a new name, offering
// the clashing one as initial text. "jan" clashes again, so both questions repeat; "Janek" is free
// and is added, which makes four calls in all.
TEST_F(ContactsBook, AddContactAsksAgainForEveryClashingName) {
    prompts.AnswerNo().AnswerInput(S("jan")).AnswerNo().AnswerInput(S("Janek"));
    TxdataNode* added = contacts.AddContact(S("48"), S("Jan"), S("222"), false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Name(added), S("Janek"));
    const auto& calls = prompts.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Prompt, S("Kontakt Jan już istnieje. Czy chcesz go zastąpić?"));
    EXPECT_EQ(calls[0].Title, S("Potwierdzenie"));
    EXPECT_EQ(calls[1].Title, S("Nowa nazwa"));
    EXPECT_EQ(calls[1].Prompt, S("Podaj nową nazwę dodawanego kontaktu:"));
    EXPECT_EQ(calls[1].InitialText, S("Jan"));
    EXPECT_EQ(calls[2].Prompt, S("Kontakt jan już istnieje. Czy chcesz go zastąpić?"));
    EXPECT_EQ(calls[3].InitialText, S("jan"));
    EXPECT_TRUE(prompts.Unexpected().empty());
}

// Cancelling, or giving an empty new name, returns null and adds nothing. "Yes" replaces Hans in
// place, giving country 48 and still 4 contacts.
TEST_F(ContactsBook, AddContactEndsOnCancelOrAnEmptyNewName) {
    prompts.AnswerNo().CancelInput();
    EXPECT_EQ(contacts.AddContact(S("48"), S("Jan"), S("222"), false), nullptr);
    prompts.AnswerNo().AnswerInput(QString());
    EXPECT_EQ(contacts.AddContact(S("48"), S("Jan"), S("222"), false), nullptr);
    prompts.AnswerYes();
    EXPECT_EQ(contacts.AddContact(S("48"), S("Hans"), S("222"), false), nullptr);
    EXPECT_EQ(contacts.FindContactByName(S("Hans"))->GetValue(S("Kraj")), S("48"));
    EXPECT_EQ(contacts.ContactCount(), 4);
    EXPECT_TRUE(prompts.Unexpected().empty());
}

// The dialog asks for name, country and number in that order. Cancelling at any step ends it
// silently, and an empty answer ends it with a warning naming that field. No answer is left over,
// so the dialog asks nothing more after it stops.
TEST_F(ContactsBook, AskNewContactChecksEachAnswer) {
    struct Case {
        std::function<void(TScriptedPrompts&)> script;
        const char* warning;
    };
    const Case cases[] = {
        {[](TScriptedPrompts& p) { p.CancelInput(); }, nullptr},
        {[](TScriptedPrompts& p) { p.AnswerInput(QString()); }, "Nazwa nie może by pusta!"},
        {[](TScriptedPrompts& p) { p.AnswerInput(S("Ewa")).CancelInput(); }, nullptr},
        {[](TScriptedPrompts& p) { p.AnswerInput(S("Ewa")).AnswerInput(QString()); },
         "Pole kraj nie może by puste!"},
        {[](TScriptedPrompts& p) { p.AnswerInput(S("Ewa")).AnswerInput(S("48")).CancelInput(); },
         nullptr},
        {[](TScriptedPrompts& p) {
             p.AnswerInput(S("Ewa")).AnswerInput(S("48")).AnswerInput(QString());
         },
         "Pole numer nie może by puste!"},
    };
    for (const Case& c : cases) {
        prompts.Reset();
        c.script(prompts);
        EXPECT_FALSE(contacts.AskNewContact());
        EXPECT_EQ(prompts.Messages(), c.warning ? QStringList{S(c.warning)} : QStringList())
            << prompts.Describe().toStdString();
        EXPECT_EQ(prompts.PendingAnswers(), 0);
    }
    EXPECT_EQ(contacts.ContactCount(), 4);

    prompts.Reset();
    prompts.AnswerInput(S("Ewa")).AnswerInput(S("48")).AnswerInput(S("700"));
    // Returns true only when a new contact was created; the three prompts are checked below.
    EXPECT_TRUE(contacts.AskNewContact());
    const auto& calls = prompts.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Title, S("Nowy kontakt"));
    EXPECT_EQ(calls[0].Prompt, S("Podaj nazwę kontaktu (np. Kalmir):"));
    EXPECT_EQ(calls[1].Prompt, S("Podaj kraj kontaktu (np. 48):"));
    EXPECT_EQ(calls[2].Prompt, S("Podaj numer kontaktu (np. 601234567):"));
    EXPECT_EQ(contacts.FindContactByNumber(S("48"), S("700"))->GetValue(S("Nazwa")), S("Ewa"));

    // Replacing an existing contact creates none.
    prompts.Reset();
    prompts.AnswerInput(S("Ewa")).AnswerInput(S("48")).AnswerInput(S("701")).AnswerYes();
    // The name Ewa exists, so the answer "Yes" replaces her number and the dialog returns false,
    // because nothing new was created.
    EXPECT_FALSE(contacts.AskNewContact());
    EXPECT_EQ(contacts.FindContactByName(S("Ewa"))->GetValue(S("Numer")), S("701"));
}

// An unknown name only warns. Cancel keeps the old signature, and the prompt offers the current
// signature as initial text.
TEST_F(ContactsBook, AssignContactSignature) {
    EXPECT_FALSE(contacts.AssignContactSignature(S("Nikt")));
    EXPECT_EQ(prompts.Messages(), QStringList{S("Taki kontakt nie istnieje!")});

    prompts.Reset();
    prompts.CancelInput();
    EXPECT_FALSE(contacts.AssignContactSignature(S("Jan")));
    EXPECT_EQ(prompts.Calls()[0].Title, S("Podpis"));
    EXPECT_EQ(prompts.Calls()[0].Prompt, S("Podaj domyślny podpis dla kontaktu Jan:"));
    EXPECT_EQ(prompts.Calls()[0].InitialText, S("J."));
    EXPECT_EQ(contacts.FindContactByName(S("Jan"))->GetValue(S("Podpis")), S("J."));

    prompts.AnswerInput(QString()).AnswerInput(S("Hans i S-ka"));
    // An empty answer is accepted and clears the signature, so the method returns true.
    EXPECT_TRUE(contacts.AssignContactSignature(S("Jan")));
    EXPECT_EQ(contacts.FindContactByName(S("Jan"))->GetValue(S("Podpis")), QString());
    EXPECT_TRUE(contacts.AssignContactSignature(S("Hans")));
    const TxdataNode* hans = contacts.FindContactByName(S("Hans"));
    // Hans had no signature, so the new one is written as a child element even though his other
    // values are attributes.
    EXPECT_EQ(hans->FindChild(S("Podpis"))->Value(), S("Hans i S-ka"));
}

// Names longer than the limit are cut to the limit and get ".." appended; a name of exactly the
// limit stays whole. The limit counts characters, not UTF-8 bytes: "Zażółć gęślą jaźń!" has 18
// characters, so its first 16 are kept. With a limit of 3, "Jana" becomes "Jan..".
TEST_F(ContactsBook, ShortNameFollowsTheConfiguration) {
    const QString twenty = S("Abcdefghijklmnopqrst");
    EXPECT_EQ(contacts.ShortContactName(twenty), S("Abcdefghijklmnop.."));
    EXPECT_EQ(contacts.ShortContactName(twenty.left(16)), twenty.left(16));
    EXPECT_EQ(contacts.ShortContactName(S("Zażółć gęślą jaźń!")), S("Zażółć gęślą jaź.."));
    config.SetConfigInt(S("KrotkiKontaktLimit"), 3);
    EXPECT_EQ(contacts.ShortContactName(S("Jana")), S("Jan.."));
    config.SetConfigBool(S("KrotkiKontakt"), false);
    EXPECT_EQ(contacts.ShortContactName(twenty), twenty);

    // Any limit of zero or below reduces a non-empty name to "..", and an empty name stays empty.
    EXPECT_EQ(ShortenName(S("abc"), true, 0), S(".."));
    EXPECT_EQ(ShortenName(S("abc"), true, -5), S(".."));
    EXPECT_EQ(ShortenName(QString(), true, 0), QString());
}

// Renaming refuses a name taken by another contact, the contact's own current name, and an empty
// name. A successful rename keeps the form the name already had: an element for Jan, an attribute
// for Hans.
TEST_F(ContactsBook, RenameKeepsTheFormAndRefusesTakenNames) {
    TxdataNode* jan = contacts.FindContactByName(S("Jan"));
    EXPECT_FALSE(contacts.RenameContact(jan, S("Hans")));
    EXPECT_FALSE(contacts.RenameContact(jan, S("Jan")));
    EXPECT_FALSE(contacts.RenameContact(jan, QString()));
    EXPECT_TRUE(contacts.RenameContact(jan, S("Jan Nowak")));
    EXPECT_EQ(jan->FindChild(S("Nazwa"))->Value(), S("Jan Nowak"));
    TxdataNode* hans = contacts.FindContactByName(S("Hans"));
    EXPECT_TRUE(contacts.RenameContact(hans, S("Hansi")));
    EXPECT_EQ(hans->Attribute(S("Nazwa")), S("Hansi"));
    EXPECT_EQ(hans->FindChild(S("Nazwa")), nullptr);
}

// Values that already exist keep their form. Among new values, DomyslnaBramka becomes an
// attribute, while VIP and Notatki become elements. The static setter emits no ContactChanged, and
// a null contact is ignored.
TEST_F(ContactsBook, SetContactValueWritesWhereTheContactKeepsIt) {
    TxdataNode* jan = contacts.FindContactByName(S("Jan"));
    TxdataNode* hans = contacts.FindContactByName(S("Hans"));
    int changes = 0;
    QObject::connect(&contacts, &TContacts::ContactChanged, [&](TxdataNode*) { ++changes; });
    struct Case {
        TxdataNode* contact;
        const char* name;
        bool asAttribute;
    };
    // Existing values stay in their form; new ones take the form the contacts window writes.
    for (const Case& c :
         {Case{jan, "Numer", false}, Case{jan, "Kraj", true}, Case{jan, "DomyslnaBramka", true},
          Case{jan, "VIP", false}, Case{hans, "Numer", true}, Case{hans, "Notatki", false}}) {
        TContacts::SetContactValue(c.contact, S(c.name), S("x"));
        EXPECT_EQ(c.contact->HasAttribute(S(c.name)), c.asAttribute) << c.name;
        EXPECT_EQ(c.contact->FindChild(S(c.name)) != nullptr, !c.asAttribute) << c.name;
        EXPECT_EQ(c.contact->GetValue(S(c.name)), S("x")) << c.name;
    }
    TContacts::SetContactValue(nullptr, S("Numer"), S("x"));
    EXPECT_EQ(changes, 0);
}

// A taken name leads to a second prompt titled "Kontakt istnieje", offering the refused answer as
// initial text. Cancelling it returns false and leaves the name unchanged.
TEST_F(ContactsBook, AskRenameAsksUntilTheNameIsFree) {
    TxdataNode* jan = contacts.FindContactByName(S("Jan"));
    prompts.AnswerInput(S("Hans")).CancelInput();
    EXPECT_FALSE(contacts.AskRenameContact(jan));
    EXPECT_EQ(Name(jan), S("Jan"));
    const auto& calls = prompts.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Title, S("Zmień nazwę"));
    EXPECT_EQ(calls[0].Prompt, S("Podaj nową nazwę kontaktu:"));
    EXPECT_EQ(calls[0].InitialText, S("Jan"));
    EXPECT_EQ(calls[1].Title, S("Kontakt istnieje"));
    EXPECT_EQ(calls[1].Prompt, S("Kontakt o podanej nazwie już istnieje. Podaj inną nazwę:"));
    EXPECT_EQ(calls[1].InitialText, S("Hans"));

    prompts.Reset();
    // Accepting the offered text keeps the current name, which counts as taken. "jan" belongs to
    // another contact, so only "Jasio" succeeds, on the third call.
    prompts.AcceptInput().AnswerInput(S("jan")).AnswerInput(S("Jasio"));
    EXPECT_TRUE(contacts.AskRenameContact(jan));
    EXPECT_EQ(Name(jan), S("Jasio"));
    EXPECT_EQ(prompts.Calls().size(), 3u);

    prompts.Reset();
    // An empty answer ends the rename with false.
    prompts.AnswerInput(QString());
    EXPECT_FALSE(contacts.AskRenameContact(jan));
    EXPECT_EQ(Name(jan), S("Jasio"));
}

// ContactDeleted fires while the contact is still a child of the list. A contact that is not in
// the list, or a null one, returns false and sends no signal. DeleteAllContacts returns the number
// it removed and announces them from last to first: Hans, Druga Jana, Jan.
TEST_F(ContactsBook, EveryDeletionIsAnnouncedWhileTheContactStillExists) {
    QStringList announced;
    QObject::connect(&contacts, &TContacts::ContactDeleted, [&](TxdataNode* contact) {
        EXPECT_EQ(contact->Parent(), contacts.ContactsRoot());
        announced << Name(contact);
    });
    EXPECT_TRUE(contacts.DeleteContact(contacts.FindContactByName(S("jan"))));
    EXPECT_EQ(contacts.FindContactByName(S("jan")), nullptr);
    auto stranger = TxdataNode::Create(S("Kontakt"));
    EXPECT_FALSE(contacts.DeleteContact(stranger.get()));
    EXPECT_FALSE(contacts.DeleteContact(nullptr));
    EXPECT_EQ(contacts.DeleteAllContacts(), 3);
    EXPECT_EQ(announced, (QStringList{S("jan"), S("Hans"), S("Druga Jana"), S("Jan")}));
    EXPECT_EQ(contacts.ContactCount(), 0);
}

// Adding to the same group twice stores it once, and InGroup is case-sensitive. Membership is kept
// as group names on the contact itself.
TEST_F(ContactsBook, GroupMembershipLivesOnTheContacts) {
    TxdataNode* jan = contacts.FindContactByName(S("Jan"));
    TxdataNode* family = contacts.FindGroup(S("Rodzina"));
    ASSERT_NE(family, nullptr);
    TContacts::AddToGroup(jan, family);
    TContacts::AddToGroup(jan, family);
    EXPECT_EQ(TContacts::ContactGroupNames(jan), QStringList{S("Rodzina")});
    EXPECT_TRUE(TContacts::InGroup(jan, S("Rodzina")));
    EXPECT_FALSE(TContacts::InGroup(jan, S("rodzina")));

    // Praca is missing from the book, so it is appended after Rodzina. The contact keeps Rodzina
    // first, whatever order the names are passed in.
    contacts.AssignGroups(jan, {S("Praca"), S("Rodzina")});
    EXPECT_EQ(contacts.GroupNames(), (QStringList{S("Rodzina"), S("Praca")}));
    EXPECT_EQ(TContacts::ContactGroupNames(jan), (QStringList{S("Rodzina"), S("Praca")}));
    EXPECT_EQ(contacts.ContactsInGroup(S("Praca")), QList<TxdataNode*>{jan});

    TContacts::RemoveFromGroup(jan, family);
    EXPECT_EQ(TContacts::ContactGroupNames(jan), QStringList{S("Praca")});
    // Removing a group the contact no longer has is a no-op.
    TContacts::RemoveFromGroup(jan, family);

    // Deleting a group leaves the copies; a new group of that name has them as members again.
    EXPECT_TRUE(contacts.DeleteGroup(S("Praca")));
    EXPECT_EQ(contacts.FindGroup(S("Praca")), nullptr);
    EXPECT_TRUE(TContacts::InGroup(jan, S("Praca")));
    EXPECT_FALSE(contacts.DeleteGroup(S("Praca")));
    EXPECT_EQ(prompts.Messages(), QStringList{S("Taka grupa nie istnieje!")});
    // Finds the group or creates it again. Jan still lists the name, so he is a member at once.
    contacts.GroupByName(S("Praca"));
    EXPECT_EQ(contacts.ContactsInGroup(S("Praca")), QList<TxdataNode*>{jan});
}

// Duplicates are dropped and first occurrences kept in order. An empty list leaves an empty Grupy
// element rather than removing it.
TEST_F(ContactsBook, SetContactGroupsReplacesTheList) {
    TxdataNode* hans = contacts.FindContactByName(S("Hans"));
    contacts.SetContactGroups(hans, {S("A"), S("B"), S("A")});
    EXPECT_EQ(TContacts::ContactGroupNames(hans), (QStringList{S("A"), S("B")}));
    contacts.SetContactGroups(hans, {});
    EXPECT_TRUE(TContacts::ContactGroupNames(hans).isEmpty());
    ASSERT_NE(hans->FindChild(S("Grupy")), nullptr);
}

// An empty name returns null without a warning, which is why only one message is recorded. An
// existing name warns. A new group is appended with its name in a Nazwa child element.
TEST_F(ContactsBook, AskAddGroup) {
    prompts.AnswerInput(QString()).AnswerInput(S("Rodzina")).AnswerInput(S("Sport"));
    EXPECT_EQ(contacts.AskAddGroup(), nullptr);
    EXPECT_EQ(contacts.AskAddGroup(), nullptr);
    TxdataNode* sport = contacts.AskAddGroup();
    ASSERT_NE(sport, nullptr);
    EXPECT_EQ(sport->FindChild(S("Nazwa"))->Value(), S("Sport"));
    EXPECT_EQ(prompts.Messages(), QStringList{S("Grupa o takiej nazwie już istnieje!")});
    EXPECT_EQ(prompts.Calls()[0].Title, S("Dodaj grupę"));
    EXPECT_EQ(prompts.Calls()[0].Prompt, S("Podaj nazwę nowej grupy:"));
    EXPECT_EQ(contacts.GroupNames(), (QStringList{S("Rodzina"), S("Sport")}));
}

// DomyslnaBramka is matched against the element names of the catalogue's children regardless of
// case, so "orangewww" finds the second child, Child(2). Values that name no child, and a null
// catalogue, give null.
TEST_F(ContactsBook, DefaultGatewayComesFromTheCatalogue) {
    auto catalogue = TxdataNode::Create(S("Bramki"));
    catalogue->LoadFromString(
        S("<Bramki><Era><Opis>Era</Opis></Era>"
          "<OrangeWWW><Opis>Orange</Opis></OrangeWWW></Bramki>"));
    TxdataNode* jan = contacts.FindContactByName(S("Jan"));
    EXPECT_EQ(TContacts::ContactDefaultGateway(jan, catalogue.get()), nullptr);
    jan->SetAttribute(S("DomyslnaBramka"), S("orangewww"));
    EXPECT_EQ(TContacts::ContactDefaultGateway(jan, catalogue.get()), catalogue->Child(2));
    jan->SetAttribute(S("DomyslnaBramka"), S(":1"));
    EXPECT_EQ(TContacts::ContactDefaultGateway(jan, catalogue.get()), nullptr);
    jan->SetAttribute(S("DomyslnaBramka"), S("Plus"));
    EXPECT_EQ(TContacts::ContactDefaultGateway(jan, catalogue.get()), nullptr);
    EXPECT_EQ(TContacts::ContactDefaultGateway(jan, nullptr), nullptr);
}

// A book that was never attached holds no lists. Lookups and additions return null, nothing is
// deleted, and names are not shortened because no configuration turns shortening on.
TEST(ContactsDetached, EverythingIsEmptyWithoutAProfile) {
    TContacts contacts;
    EXPECT_EQ(contacts.FindContactByName(S("a")), nullptr);
    EXPECT_EQ(contacts.NewContact(), nullptr);
    EXPECT_EQ(contacts.AddContact(S("48"), S("a"), S("1"), true), nullptr);
    EXPECT_EQ(contacts.GroupByName(S("g")), nullptr);
    EXPECT_EQ(contacts.ShortContactName(S("Abcdefghijklmnopqrst")), S("Abcdefghijklmnopqrst"));
    EXPECT_EQ(contacts.DeleteAllContacts(), 0);
}

}  // namespace
