/*
 * Tests contact import into a TContacts address book: ReadContactBytes turns one source format's
 * bytes into records, ApplyContactRecords puts them into the book under the groups and overwrite
 * options, and ImportContacts does both from files and shows read failures as warnings.
 * AddressBook gives each test an empty book attached to its own configuration and a scripted
 * prompt box, and flattens the book to text so one comparison checks names, codes, numbers, VIP
 * and memberships. Parameterised suites run each source's fixture file and a set of malformed
 * lines, and the Clashes fixture covers importing a name that already exists.
 */
#include "messages/ContactReaders.h"
#include "messages/ImportContacts.h"

#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "messages/Contacts.h"
#include "store/Configuration.h"
#include "store/ScriptedPrompts.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

// Lets googletest print a QString that fails an expectation as quoted text; it sits outside the
// anonymous namespace so lookup through QString's namespace finds it.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Encodes to Cp1250, the byte form these tests hand to ReadContactBytes, so Polish letters arrive
// in that code page.
QByteArray Cp(const char* utf8) {
    return Cp1250::Encode(QString::fromUtf8(utf8));
}

// A null name gives an empty path, which is how a fixture case without a groups file passes none.
QString Fixture(const char* name) {
    return name ? QStringLiteral(KURINOS_FIXTURES_DIR "/contacts/") + QLatin1String(name)
                : QString();
}

// An empty address book in a configuration of its own, and a scripted user.
class AddressBook : public ::testing::Test {
protected:
    void SetUp() override { m_contacts.Attach(m_config); }

    // One line per contact: name|country|number|VIP|groups.
    QString Contacts() const {
        // One line per contact in book order; a missing VIP reads as empty, which the expected
        // strings keep apart from 0, and an empty group name shows as nothing after its comma.
        QString out;
        for (const auto& contact : m_contacts.ContactsRoot()->Children()) {
            out += contact->GetValue(QStringLiteral("Nazwa")) + u'|' +
                   contact->GetValue(QStringLiteral("Kraj")) + u'|' +
                   contact->GetValue(QStringLiteral("Numer")) + u'|' +
                   contact->GetValue(QStringLiteral("VIP")) + u'|' +
                   TContacts::ContactGroupNames(contact.get()).join(u',') + u'\n';
        }
        return out;
    }
    QString Groups() const { return m_contacts.GroupNames().join(u','); }

    // Runs the reader on bytes directly, with no groups bytes, then applies whatever records were
    // read even if reading stopped at an error, so the lines before a bad one reach the book; Ok,
    // Error and ErrorLine come from the read, not the apply.
    TContactImportResult Import(TContactSource source, const QByteArray& bytes, bool groups,
                                bool overwrite = false) {
        const TContactReadResult read = ReadContactBytes(source, bytes, QByteArray(), groups);
        TContactImportResult result;
        ApplyContactRecords(m_contacts, read.Records, {groups, overwrite}, result);
        result.Ok = read.Ok();
        result.Error = read.Error;
        result.ErrorLine = read.ErrorLine;
        return result;
    }

    // m_config is declared before m_contacts, so the book attached to it in SetUp is destroyed
    // first.
    TKonfiguracja m_config;
    TContacts m_contacts;
    TScriptedPrompts m_prompts;
    // Declared after m_prompts, so the scope is built after it and torn down before it.
    TScopedPromptBoxes m_scope{&m_prompts};
};

// contacts is the expected Contacts() text and groupNames the expected comma-joined group list;
// file and groupsFile go through Fixture, so a null groupsFile means no groups file.
struct FixtureCase {
    const char* source;
    const char* file;
    const char* groupsFile;
    bool groups;
    const char* contacts;
    const char* groupNames;
};

class SourceFixtures : public AddressBook, public ::testing::WithParamInterface<FixtureCase> {};

// Imports by the source's display name with overwrite off, and no fixture may raise any prompt.
TEST_P(SourceFixtures, ImportEveryContactOfTheFile) {
    const FixtureCase& c = GetParam();
    const TContactImportResult result = ImportContacts(m_contacts, U(c.source), Fixture(c.file),
                                                       Fixture(c.groupsFile), {c.groups, false});
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(Contacts(), U(c.contacts));
    EXPECT_EQ(Groups(), U(c.groupNames));
    EXPECT_TRUE(m_prompts.Calls().empty()) << m_prompts.Describe().toStdString();
}

// The cases show how each source maps its fields: CSV writes VIP as 0 or 1 while the v3.20 and
// Gadu-Gadu sources leave it empty, Gadu-Gadu stores GG as the country code, and turning groups
// off for v3.20 drops both memberships and group names.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceFixtures,
    ::testing::Values(
        FixtureCase{"Kurinos R2", "kontakty.xml", nullptr, true,
                    "Jan|48|601234567|1|Rodzina,Działka\nMariola Wąs|48|502111444||\n",
                    "Rodzina,Działka"},
        FixtureCase{"CSV", "kontakty.csv", nullptr, true,
                    "Jan|48|601234567|1|Rodzina,Praca\n"
                    "Małgorzata Źdźbło|48|501222333|0|\n"
                    "Petr Novák|420|777888999||\n",
                    "Rodzina,Praca"},
        FixtureCase{"Kurinos v3.20", "numery.xml", "grupy.xml", true,
                    "Mama|48|601000111||Rodzina\nSzef|48|602000222||Praca\n"
                    "Kolega|48|603000333||\nSąsiad|48|604000444||\n",
                    "Rodzina,Praca"},
        FixtureCase{"Kurinos v3.20", "numery.xml", nullptr, false,
                    "Mama|48|601000111||\nSzef|48|602000222||\n"
                    "Kolega|48|603000333||\nSąsiad|48|604000444||\n",
                    ""},
        // The third line has no number: no contact, but its groups would still be made.
        FixtureCase{"Gadu-Gadu", "gadugadu.txt", nullptr, true,
                    "Ania Nowak|GG|2345678||Przyjaciele\nPaweł W.|GG|3456789||Praca,Klub\n",
                    "Przyjaciele,Praca,Klub"},
        // The country code is always the two characters after "+".
        FixtureCase{"Gadu-Gadu SMS", "gadugadu_sms.txt", nullptr, true,
                    "Jan Kowalski|48|601234567||Rodzina,Praca\nEwa Łąka|42|0777123456||\n",
                    "Rodzina,Praca"},
        FixtureCase{"SeMSMS", "sscontact.dat", nullptr, true,
                    "Marek Zając|48|602345678||\nJan|60|1234567||\n"
                    "Łucja Kąkol|44|7700900123||\n",
                    ""},
        // An empty group field still names a group, the empty one.
        FixtureCase{"SendSMS", "Osoby.ss", nullptr, true,
                    "Tomasz Kot|48|603456789||Praca\nGabriela Ćma|48|604567890||\n", "Praca,"}),
    [](const auto& info) {
        // Test names must be unique and made of letters, digits or underscores, so spaces and
        // punctuation are stripped: Kurinos v3.20 becomes Kurinosv320, and the second v3.20 case
        // adds BezGrup to stay apart from the first.
        std::string name = info.param.source;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name + (info.param.groups ? "" : "BezGrup");
    });

// Fields that Contacts() does not show come across unchanged, including the CRLF inside Notatki,
// Podpis and DomyslnaBramka.
TEST_F(AddressBook, OwnExportCopiesWholeRecords) {
    ASSERT_TRUE(ImportContacts(m_contacts, TContactSource::KurinosR2, Fixture("kontakty.xml"),
                               QString(), {true, false})
                    .Ok);
    const TxdataNode* jan = m_contacts.FindContactByName(U("Jan"));
    ASSERT_NE(jan, nullptr);
    EXPECT_EQ(jan->GetValue(QStringLiteral("Notatki")), U("Dzwonić po 18:00\r\nnie w niedzielę"));
    EXPECT_EQ(jan->GetValue(QStringLiteral("Podpis")), U("Kuba"));
    EXPECT_EQ(jan->GetValue(QStringLiteral("DomyslnaBramka")), U("Demo"));
}

// With groups off, Jan still lists Rodzina and Działka as memberships, while the book's group list
// stays empty.
TEST_F(AddressBook, OwnExportWithoutGroupsKeepsMembershipsButMakesNoGroups) {
    ASSERT_TRUE(ImportContacts(m_contacts, TContactSource::KurinosR2, Fixture("kontakty.xml"),
                               QString(), {false, false})
                    .Ok);
    EXPECT_EQ(Contacts(), U("Jan|48|601234567|1|Rodzina,Działka\nMariola Wąs|48|502111444||\n"));
    EXPECT_EQ(Groups(), QString());
}

// Asking for groups with no groups file path cancels the import: Cancelled is set, nothing is
// added and no warning is shown.
TEST_F(AddressBook, EarlierVersionWithGroupsButNoGroupsFileImportsNothing) {
    const TContactImportResult result = ImportContacts(
        m_contacts, TContactSource::KurinosV320, Fixture("numery.xml"), QString(), {true, false});
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(Contacts(), QString());
    EXPECT_TRUE(m_prompts.Calls().empty());
}

// Splits on the separator and drops one empty field at the end: a;b; gives a and b, ; gives one
// empty field, ;; gives two, and empty text gives none at all. Non-ASCII letters and spaces inside
// a field are kept.
TEST(SplitContactFields, FollowsTheSeparators) {
    const struct {
        const char* text;
        QStringList fields;
    } cases[] = {
        {"", {}},
        {"a", L({"a"})},
        {"a;", L({"a"})},
        {"a;b;", L({"a", "b"})},
        {"a;;b", L({"a", "", "b"})},
        {";a", L({"", "a"})},
        {";", L({""})},
        {";;", L({"", ""})},
        {"ż;ó ł", L({"ż", "ó ł"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitContactFields(U(c.text), u';'), c.fields) << c.text;
}

struct VipCase {
    const char* field;
    // "1", "0", or nullptr for a line that stops the import.
    const char* stored;
};

TEST_F(AddressBook, CsvVipField) {
    const VipCase cases[] = {
        {"1", "1"},       {"0", "0"},     {"-2", "1"},      {"1.5", "1"},  {"0.0", "0"},
        {" 7 ", "1"},     {"TRUE", "1"},  {"fAlSe", "0"},   {"True", "1"}, {"tak", nullptr},
        {"1,5", nullptr}, {" ", nullptr}, {"0x1", nullptr},
    };
    int n = 0;
    for (const VipCase& c : cases) {
        m_prompts.Reset();
        // Each case gets its own name, K1, K2 and so on, because the book is not cleared between
        // cases and the contact is looked up by name.
        const QString name = QStringLiteral("K%1").arg(++n);
        const QByteArray line = Cp("48;601;") + name.toLatin1() + ";;" + c.field + "\r\n";
        const TContactImportResult result = Import(TContactSource::Csv, line, true);
        const TxdataNode* contact = m_contacts.FindContactByName(name);
        if (!c.stored) {
            EXPECT_EQ(result.Error, U("Nieprawidłowy format danych!")) << c.field;
            EXPECT_EQ(result.ErrorLine, 1);
            EXPECT_EQ(contact, nullptr) << c.field;
            continue;
        }
        EXPECT_TRUE(result.Ok) << c.field;
        ASSERT_NE(contact, nullptr) << c.field;
        EXPECT_EQ(contact->GetValue(QStringLiteral("VIP")), QLatin1String(c.stored)) << c.field;
    }
}

// line is the line the warning names, and 0 when there is no warning or the error covers the whole
// XML file.
struct MalformedCase {
    const char* name;
    TContactSource source;
    const char* bytes;
    bool groups;
    // The contacts that stay, the warning and the line it names.
    const char* contacts;
    const char* error;
    int line;
};

class MalformedFiles : public AddressBook, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFiles, StopAtTheBadLineAndKeepTheLinesBefore) {
    const MalformedCase& c = GetParam();
    const TContactImportResult result = Import(c.source, Cp(c.bytes), c.groups);
    EXPECT_EQ(Contacts(), U(c.contacts));
    EXPECT_EQ(result.Error, c.error ? U(c.error) : QString());
    EXPECT_EQ(result.ErrorLine, c.line);
}

constexpr const char* kBadData = "Nieprawidłowy format danych!";
constexpr const char* kBadContactsXml = "Niepoprawny format pliku kontaktów!";
using S = TContactSource;

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedFiles,
    ::testing::Values(
        MalformedCase{"CsvTooFewFields", S::Csv, "48;601;A\r\n48;601234567\r\n48;603;C\r\n", true,
                      "A|48|601||\n", kBadData, 2},
        MalformedCase{"CsvBadVip", S::Csv, "48;601;A;;1\n48;602;B;;nie\n", true, "A|48|601|1|\n",
                      kBadData, 2},
        MalformedCase{"CsvEmptyLine", S::Csv, "48;601;A\r\n\r\n48;603;C\r\n", true, "A|48|601||\n",
                      kBadData, 2},
        MalformedCase{"CsvEmptyFieldsSkipSilently", S::Csv, ";601;A\n48;;B\n48;603;;\n48;604;D\n",
                      true, "D|48|604||\n", nullptr, 0},
        MalformedCase{"CsvEmptyFile", S::Csv, "", true, "", nullptr, 0},
        MalformedCase{"GaduGaduSmsNeedsGroupField", S::GaduGaduSms, "a;b;c;Ola;+48601\n", true, "",
                      kBadData, 1},
        MalformedCase{"GaduGaduSmsWithoutGroups", S::GaduGaduSms, "a;b;c;Ola;+48601\n", false,
                      "Ola|48|601||\n", nullptr, 0},
        MalformedCase{"GaduGaduSmsShortPhone", S::GaduGaduSms, "a;b;c;Ola;+4;x\n", true, "",
                      nullptr, 0},
        MalformedCase{"GaduGaduTooFewFields", S::GaduGadu, "a;b;c;Ola;+48601;g\n", true, "",
                      kBadData, 1},
        MalformedCase{"SeMSMSTooFewFields", S::SeMSMS, "// lista\nOla;+48601\nJanBezNumeru\n",
                      false, "Ola|48|601||\n", kBadData, 3},
        MalformedCase{"SeMSMSShortPhone", S::SeMSMS, "Ola;+4\nEla;5\n", false, "", nullptr, 0},
        MalformedCase{"SendSMSTooFewFields", S::SendSMS, "1,0,\"Ola\",\"+48601\"\n", true, "",
                      kBadData, 1},
        MalformedCase{"SendSMSFieldsWithoutQuotes", S::SendSMS, "1,0,O,\"\",x\n", true, "", nullptr,
                      0},
        MalformedCase{"OwnExportMismatchedTag", S::KurinosR2,
                      "<Kontakty><Kontakt Nazwa=\"A\"></Numer></Kontakty>", true, "",
                      kBadContactsXml, 0},
        MalformedCase{"OwnExportNotXml", S::KurinosR2, "48;601;A", true, "", kBadContactsXml, 0},
        MalformedCase{"EarlierVersionNotXml", S::KurinosV320, "<Numery><A><Numer>1</Numer></B>",
                      false, "", kBadContactsXml, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad groups file fails the whole read with the groups-file error and no records, even though
// the numbers bytes are well formed.
TEST_F(AddressBook, EarlierVersionBadGroupsFileImportsNothing) {
    const TContactReadResult read =
        ReadContactBytes(TContactSource::KurinosV320,
                         Cp("<Numery><Mama><Numer>601</Numer><Grupa>1</Grupa></Mama></Numery>"),
                         Cp("<Grupy><Rodzina><ID>1</Grupy>"), true);
    EXPECT_EQ(read.Error, U("Niepoprawny format pliku grupy!"));
    EXPECT_TRUE(read.Records.empty());
}

// Each failure shows exactly one warning titled Uwaga! and adds nothing to the book. A missing
// file and a v3.20 import whose groups file is missing both give the read error, unlike the empty
// groups path that cancels silently; a file in the wrong format gives that source's format error;
// and source names match only exactly, so csv and the empty name are unknown.
TEST_F(AddressBook, FailuresAreShownAsWarnings) {
    const struct {
        const char* source;
        QString path;
        const char* warning;
    } cases[] = {
        {"CSV", Fixture("brak.csv"), "Błąd w czasie odczytu pliku!"},
        {"Kurinos v3.20", Fixture("numery.xml"), "Błąd w czasie odczytu pliku!"},
        {"Gadu-Gadu", Fixture("kontakty.csv"), "Nieprawidłowy format danych!"},
        {"Kurinos R2", Fixture("kontakty.csv"), "Niepoprawny format pliku kontaktów!"},
        {"csv", Fixture("kontakty.csv"), "Nieznane źródło!"},
        {"", Fixture("kontakty.csv"), "Nieznane źródło!"},
    };
    for (const auto& c : cases) {
        m_prompts.Reset();
        // The earlier version's groups file is missing here.
        const TContactImportResult result =
            ImportContacts(m_contacts, U(c.source), c.path, Fixture("brak.xml"), {true, false});
        EXPECT_FALSE(result.Ok) << c.source;
        EXPECT_EQ(m_prompts.Messages(), QStringList{U(c.warning)}) << c.source;
        EXPECT_EQ(m_prompts.Calls().at(0).Title, QLatin1String("Uwaga!"));
    }
    EXPECT_EQ(Contacts(), QString());
}

// The import window lists the sources in this order. Lookup by name is case-sensitive, and
// Gadu-Gadu SMS has no default file name and no groups file.
TEST_F(AddressBook, SourcesAsTheImportWindowListsThem) {
    QStringList names;
    for (const TContactSourceInfo& info : ContactSources())
        names << info.Name;
    EXPECT_EQ(names, L({"Kurinos R2", "CSV", "Kurinos v3.20", "Gadu-Gadu", "Gadu-Gadu SMS",
                        "SeMSMS", "SendSMS"}));
    const TContactSourceInfo* earlier = FindContactSource(QStringLiteral("Kurinos v3.20"));
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->GroupsDialogTitle, U("Wybierz plik grup programu Kurinos v3.20"));
    EXPECT_EQ(earlier->GroupsFilter, U("Plik grup programu Kurinos v3.20|grupy.xml"));
    const TContactSourceInfo* gg = FindContactSource(QStringLiteral("Gadu-Gadu SMS"));
    ASSERT_NE(gg, nullptr);
    EXPECT_EQ(gg->DialogTitle, U("Wybierz plik kontaktów Gadu-Gadu"));
    EXPECT_TRUE(gg->FileName.isEmpty());
    EXPECT_FALSE(gg->HasGroupsFile());
    EXPECT_EQ(FindContactSource(QStringLiteral("sendsms")), nullptr);
}

// Name clashes: one existing "Jan" made by the contacts window, with notes and a group.
class Clashes : public AddressBook {
protected:
    // Jan is built field by field with country 49, an extra Stary attribute, notes and the group
    // Sport, so each test can tell which of these an import keeps or replaces.
    void SetUp() override {
        AddressBook::SetUp();
        m_jan = m_contacts.NewContact();
        m_jan->SetAttribute(QStringLiteral("Kraj"), QStringLiteral("49"));
        m_jan->SetAttribute(QStringLiteral("Stary"), QStringLiteral("tak"));
        m_jan->AddChild(QStringLiteral("Nazwa"))->SetNodeValue(QStringLiteral("Jan"));
        m_jan->AddChild(QStringLiteral("Numer"))->SetNodeValue(QStringLiteral("111"));
        m_jan->AddChild(QStringLiteral("Notatki"))->SetNodeValue(QStringLiteral("stare"));
        m_contacts.AssignGroups(m_jan, {QStringLiteral("Sport")});
    }
    QString Question() const { return U("Kontakt Jan już istnieje. Czy chcesz go zastąpić?"); }

    TxdataNode* m_jan = nullptr;
    // One CSV line for Jan with country 48 and group Rodzina; m_own is the same contact as a whole
    // own-export record with a DomyslnaBramka attribute.
    const QByteArray m_csv = Cp("48;601234567;Jan;Rodzina\r\n");
    const QByteArray m_own =
        Cp("<Kontakty><Kontakt Kraj=\"48\" DomyslnaBramka=\"Demo\"><Nazwa>Jan</Nazwa>"
           "<Numer>601234567</Numer><Grupy><Grupa><Nazwa>Rodzina</Nazwa></Grupa></Grupy>"
           "</Kontakt></Kontakty>");
};

// With overwrite on, the clash is settled without a prompt and counts as no addition; CSV changes
// fields in place, so Notatki and the Sport membership stay.
TEST_F(Clashes, CsvOverwriteReplacesWithoutAsking) {
    const TContactImportResult result = Import(TContactSource::Csv, m_csv, true, true);
    EXPECT_EQ(result.Added, 0);
    EXPECT_TRUE(m_prompts.Calls().empty());
    // Only country code, name and number change; the new group is made but not assigned.
    EXPECT_EQ(Contacts(), U("Jan|48|601234567||Sport\n"));
    EXPECT_EQ(m_jan->GetValue(QStringLiteral("Notatki")), QLatin1String("stare"));
    EXPECT_EQ(Groups(), U("Sport,Rodzina"));
}

// Three imports in turn: Tak replaces as overwrite does; Nie asks for a new name with Jan as
// initial text and adds Jan 2; Nie followed by a cancelled name adds nothing and asks nothing
// more.
TEST_F(Clashes, CsvAnswersTakNieAndCancel) {
    m_prompts.AnswerYes();
    Import(TContactSource::Csv, m_csv, true);
    EXPECT_EQ(Contacts(), U("Jan|48|601234567||Sport\n"));
    ASSERT_EQ(m_prompts.Calls().size(), 1u);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, Question());
    EXPECT_EQ(m_prompts.Calls()[0].Title, QLatin1String("Potwierdzenie"));

    m_prompts.Reset();
    m_prompts.AnswerNo().AnswerInput(QStringLiteral("Jan 2"));
    Import(TContactSource::Csv, Cp("48;602;Jan;Rodzina\r\n"), true);
    EXPECT_EQ(Contacts(), U("Jan|48|601234567||Sport\nJan 2|48|602||Rodzina\n"));
    ASSERT_EQ(m_prompts.Calls().size(), 2u);
    EXPECT_EQ(m_prompts.Calls()[1].Title, QLatin1String("Nowa nazwa"));
    EXPECT_EQ(m_prompts.Calls()[1].Prompt, U("Podaj nową nazwę dodawanego kontaktu:"));
    EXPECT_EQ(m_prompts.Calls()[1].InitialText, QLatin1String("Jan"));

    m_prompts.Reset();
    m_prompts.AnswerNo().CancelInput();
    Import(TContactSource::Csv, Cp("48;603;Jan\r\n"), true);
    EXPECT_EQ(Contacts(), U("Jan|48|601234567||Sport\nJan 2|48|602||Rodzina\n"));
    EXPECT_TRUE(m_prompts.Unexpected().empty());
}

// Replacing an own-export record swaps the whole element in place: the same node at position 1 now
// holds exactly the imported attributes and children, so Stary, country 49 and Notatki are gone.
// The book's group list keeps Sport and adds Rodzina.
TEST_F(Clashes, OwnExportReplacesTheWholeRecordInPlace) {
    const TContactImportResult result = Import(TContactSource::KurinosR2, m_own, true, true);
    EXPECT_EQ(result.Added, 0);
    EXPECT_TRUE(m_prompts.Calls().empty());
    ASSERT_EQ(m_contacts.ContactCount(), 1);
    // The same element, holding exactly the imported record.
    EXPECT_EQ(m_contacts.ContactsRoot()->Child(1), m_jan);
    EXPECT_EQ(m_jan->Name(), QLatin1String("Kontakt"));
    EXPECT_EQ(m_jan->Attributes(), L({"Kraj=\"48\"", "DomyslnaBramka=\"Demo\""}));
    EXPECT_EQ(m_jan->AsText(),
              QLatin1String("<Kontakt Kraj=\"48\" DomyslnaBramka=\"Demo\"><Nazwa>Jan</Nazwa>"
                            "<Numer>601234567</Numer><Grupy><Grupa><Nazwa>Rodzina</Nazwa></Grupa>"
                            "</Grupy></Kontakt>"));
    EXPECT_EQ(Groups(), U("Sport,Rodzina"));
}

// Nie with a new name adds a copy and leaves the original Jan at 49 and 111; a cancelled name on
// the second import leaves the count at two.
TEST_F(Clashes, OwnExportAsksAndAddsACopyUnderANewName) {
    m_prompts.AnswerNo().AnswerInput(QStringLiteral("Jan Nowy"));
    const TContactImportResult result = Import(TContactSource::KurinosR2, m_own, true);
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, Question());
    EXPECT_EQ(Contacts(), U("Jan|49|111||Sport\nJan Nowy|48|601234567||Rodzina\n"));

    m_prompts.Reset();
    m_prompts.AnswerNo().CancelInput();
    Import(TContactSource::KurinosR2, m_own, true);
    EXPECT_EQ(m_contacts.ContactCount(), 2);
    EXPECT_TRUE(m_prompts.Unexpected().empty());
}

// Tak replaces the record even with overwrite off, so Jan's Sport membership goes with the old
// element.
TEST_F(Clashes, OwnExportAnsweredTakReplaces) {
    m_prompts.AnswerYes();
    Import(TContactSource::KurinosR2, m_own, false);
    EXPECT_EQ(Contacts(), U("Jan|48|601234567||Rodzina\n"));
    // Without "Importuj grupy" the memberships come along but no group is made.
    EXPECT_EQ(Groups(), U("Sport"));
}

}  // namespace
