/*
 * Tests the account book that sits between the gateway catalogue and the saved accounts tree:
 * which container holds a gateway's accounts, following a gateway's Zrodlo to another gateway or
 * to a named container, how an account is found by its key field, and which account a message is
 * sent with. Password and masked fields are sealed with a TSecretBox when set and opened when
 * read, and plain ones left in the tree are sealed in one pass. Send counters are kept per month,
 * ISO week and day under each account and logged for the periods the catalogue marks.
 * MigrateOldAccounts copies a separate old accounts file into the configuration only while no
 * Uzytkownicy node exists.
 */
#include "reference/Accounts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/ReferenceTestSupport.h"
#include "store/Log.h"
#include "store/ScriptedPrompts.h"
#include "store/SecretBox.h"
#include "xml/XmlNode.h"

namespace {

// The fixtures directory comes from the build through KURINOS_FIXTURES_DIR; the trailing slash
// lets file names be appended directly.
const QString kFixtures = QStringLiteral(KURINOS_FIXTURES_DIR "/reference/");

// Alfa defines its accounts (a password, a masked PIN, counters); AlfaBis shares Alfa's accounts
// without fields of its own; BezID has accounts but no identifying field; Inna has its own
// source name that no container uses yet.
const char* const kCatalogue = R"(<Bramki>
<Alfa>
  <Uzytkownik>
    <ID>Login</ID>
    <Pola>
      <Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ><Zrodlo>Login</Zrodlo></Pole>
      <Pole><Nazwa>Hasło</Nazwa><Typ>haslo</Typ><Zrodlo>Haslo</Zrodlo></Pole>
      <Pole><Nazwa>PIN</Nazwa><Typ>ukryte</Typ><Zrodlo>Pin</Zrodlo></Pole>
      <Pole><Nazwa>Numer</Nazwa><Typ>tekst</Typ><Zrodlo>PoleNumer</Zrodlo></Pole>
    </Pola>
    <Logowanie>
      <IloscWyslanychSMS><Miesiac Pokazuj="1">1</Miesiac><Tydzien>1</Tydzien><Dzien Pokazuj="1">1</Dzien></IloscWyslanychSMS>
    </Logowanie>
  </Uzytkownik>
</Alfa>
<AlfaBis><Uzytkownik><ID>Login</ID><Zrodlo>Alfa</Zrodlo></Uzytkownik></AlfaBis>
<BezID><Uzytkownik><ID></ID><Pola><Pole><Nazwa>Login</Nazwa><Typ>tekst</Typ><Zrodlo>Login</Zrodlo></Pole></Pola></Uzytkownik></BezID>
<Inna><Uzytkownik><ID>Nr</ID><Zrodlo>Wspolna</Zrodlo><Pola><Pole><Nazwa>Nr</Nazwa><Typ>haslo</Typ><Zrodlo>Numer</Zrodlo></Pole></Pola></Uzytkownik></Inna>
<BezKont><Opis>Bez kont</Opis></BezKont>
</Bramki>)";

// Two accounts share the key "jan": the first counts. Passwords are still in the clear, as an
// older version kept them.
const char* const kAccounts = R"(<Uzytkownicy>
<Alfa>
  <Wybrany>druga</Wybrany>
  <Uzytkownicy>
    <Uzytkownik><Login>jan</Login><Haslo>tajne1</Haslo><PoleNumer>601000001</PoleNumer></Uzytkownik>
    <Uzytkownik><Login>druga</Login><Haslo>tajne2</Haslo><Pin>1234</Pin></Uzytkownik>
    <Uzytkownik><Login>jan</Login><Haslo>inne</Haslo></Uzytkownik>
  </Uzytkownicy>
</Alfa>
<BezID><Wybrany>x</Wybrany><Uzytkownicy><Uzytkownik><Login>x</Login></Uzytkownik></Uzytkownicy></BezID>
</Uzytkownicy>)";

// Members are built in declaration order: the trees first, then the temporary directory whose path
// the secret box needs for its key file, then the book, which works on the trees in place, so its
// changes show in accounts.
struct AccountsFixture : ::testing::Test {
    std::unique_ptr<TxdataNode> bramki = Tree(kCatalogue);
    std::unique_ptr<TxdataNode> accounts = Tree(kAccounts);
    QTemporaryDir dir;
    TSecretBox secrets{dir.path() + QStringLiteral("/klucz")};
    TAccountBook book{bramki.get(), accounts.get(), &secrets};

    // Finds a gateway in the catalogue by its exact element name; nullptr when there is none.
    TxdataNode* Gateway(const char* id) const { return bramki->FindChild(QString::fromUtf8(id)); }
    // The account's Login, or "-" for a null account, matching the "-" used in the message cases.
    QString Key(const TxdataNode* account) const {
        return account ? account->GetValue(QStringLiteral("Login")) : QStringLiteral("-");
    }
};

TEST_F(AccountsFixture, ContainersFollowTheAccountSource) {
    // Gateway names match regardless of case, as "alfa" finds Alfa; the test takes Child(1) to be
    // Alfa's container, and AlfaBis reaches it through its Zrodlo.
    EXPECT_EQ(book.AccountContainer(QStringLiteral("alfa")), accounts->Child(1));
    EXPECT_EQ(book.AccountContainer(QStringLiteral("AlfaBis")), accounts->Child(1));
    // BezKont has no Uzytkownik element, and Inna's source Wspolna has no container yet, so both
    // give nullptr, as does an unknown gateway.
    EXPECT_EQ(book.AccountContainer(QStringLiteral("BezKont")), nullptr);
    EXPECT_EQ(book.AccountContainer(QStringLiteral("Inna")), nullptr);
    EXPECT_EQ(book.AccountContainer(QStringLiteral("Nieznana")), nullptr);

    // The windows create a missing container under the source's name.
    TxdataNode* created = book.EnsureAccountContainer(Gateway("Inna"), true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Name(), u"Wspolna");
    EXPECT_NE(created->FindChild(QStringLiteral("Uzytkownicy")), nullptr);
    EXPECT_EQ(book.AccountContainer(QStringLiteral("Inna")), created);
    EXPECT_EQ(book.EnsureAccountContainer(Gateway("BezKont"), true), nullptr);
}

TEST_F(AccountsFixture, KeyFieldsAndLookups) {
    // The key field is the gateway's ID value, here Login.
    EXPECT_EQ(book.AccountKeyField(Gateway("Alfa")), u"Login");
    // A gateway sharing accounts finds the field among its source's fields.
    EXPECT_EQ(book.AccountKeyField(Gateway("AlfaBis")), u"Login");
    // An empty ID and a gateway without accounts both give an empty field name.
    EXPECT_EQ(book.AccountKeyField(Gateway("BezID")), QString());
    EXPECT_EQ(book.AccountKeyField(Gateway("BezKont")), QString());

    // The list keeps the order of the file, so list[0] and list[2] both have the key "jan".
    const auto list = book.AccountList(Gateway("Alfa"));
    ASSERT_EQ(list.size(), 3u);
    // Duplicate keys resolve to the first account, whichever of the two gateways asks.
    EXPECT_EQ(book.FindAccount(QStringLiteral("jan"), Gateway("Alfa")), list[0]);
    EXPECT_EQ(book.FindAccount(QStringLiteral("jan"), Gateway("AlfaBis")), list[0]);
    // Unlike gateway names, account keys are compared case-sensitively; an empty key and a gateway
    // without a key field find nothing.
    EXPECT_EQ(book.FindAccount(QStringLiteral("JAN"), Gateway("Alfa")), nullptr);
    EXPECT_EQ(book.FindAccount(QString(), Gateway("Alfa")), nullptr);
    EXPECT_EQ(book.FindAccount(QStringLiteral("x"), Gateway("BezID")), nullptr);
    EXPECT_TRUE(book.AccountExists(QStringLiteral("druga"), Gateway("Alfa")));
    EXPECT_FALSE(book.AccountExists(QStringLiteral("usuniety"), Gateway("Alfa")));
    EXPECT_FALSE(book.AccountExists(QStringLiteral("jan"), Gateway("BezKont")));

    // The default is the account whose key equals Wybrany, here "druga", the second in the list.
    EXPECT_EQ(book.DefaultAccount(Gateway("Alfa")), list[1]);
    EXPECT_EQ(book.DefaultAccount(Gateway("AlfaBis")), list[1]);
    // BezID names a default, but without a key field it cannot be matched.
    EXPECT_EQ(book.DefaultAccount(Gateway("BezID")), nullptr);
}

// A message and what the book must resolve for it.
struct MessageCase {
    const char* message;
    // The account's key, "-" for none.
    const char* account;
    // What AccountKey returns: the account's key, or "Domyslny" when no account is found.
    const char* accountKey;
    // The Haslo value read through the message, empty when no account is found.
    const char* password;
};

const MessageCase kMessageCases[] = {
    {R"(<SMS Bramka="Alfa" Uzytkownik="jan"/>)", "jan", "jan", "tajne1"},
    {R"(<SMS><Bramka>alfa</Bramka><Uzytkownik>jan</Uzytkownik></SMS>)", "jan", "jan", "tajne1"},
    // No account named: the gateway's default one.
    {R"(<SMS Bramka="Alfa"/>)", "druga", "druga", "tajne2"},
    {R"(<SMS Bramka="AlfaBis"/>)", "druga", "druga", "tajne2"},
    // A deleted account, a gateway without "ID", without accounts, or unknown: none.
    {R"(<SMS Bramka="Alfa" Uzytkownik="usuniety"/>)", "-", "Domyslny", ""},
    {R"(<SMS Bramka="BezID"/>)", "-", "Domyslny", ""},
    {R"(<SMS Bramka="BezKont" Uzytkownik="jan"/>)", "-", "Domyslny", ""},
    {R"(<SMS Bramka="Nieznana" Uzytkownik="jan"/>)", "-", "Domyslny", ""},
};

class MessageAccounts : public AccountsFixture,
                        public ::testing::WithParamInterface<MessageCase> {};

// MessageAccount, AccountKey and MessageAccountValue must agree on the same account for every
// case.
TEST_P(MessageAccounts, ResolveTheAccountAMessageIsSentWith) {
    const MessageCase& c = GetParam();
    const auto message = Tree(c.message);
    const TxdataNode* account = book.MessageAccount(message.get());
    EXPECT_EQ(Key(account), QString::fromUtf8(c.account));
    EXPECT_EQ(book.AccountKey(account, message->GetValue(QStringLiteral("Bramka"))),
              QString::fromUtf8(c.accountKey));
    EXPECT_EQ(book.MessageAccountValue(message.get(), QStringLiteral("Haslo")),
              QString::fromUtf8(c.password));
}

// No name generator, so gtest numbers the cases.
INSTANTIATE_TEST_SUITE_P(Uzytkownicy, MessageAccounts, ::testing::ValuesIn(kMessageCases));

TEST_F(AccountsFixture, AnEmptyDefaultMeansNoAccount) {
    // Clearing Wybrany must not fall back to the first account.
    accounts->Child(1)->SetValue(QStringLiteral("Wybrany"), QString());
    const auto message = Tree(R"(<SMS Bramka="Alfa"/>)");
    EXPECT_EQ(book.MessageAccount(message.get()), nullptr);
    EXPECT_EQ(book.MessageAccountValue(message.get(), QStringLiteral("Login")), QString());
}

TEST_F(AccountsFixture, PasswordFieldsAreSealedAndReadBackOpened) {
    TxdataNode* jan = book.AccountList(Gateway("Alfa"))[0];
    // Secret fields are recognised by their Zrodlo name, without regard to case, as "pin" finds
    // Pin; the Haslo field is typed haslo and Pin is typed ukryte.
    EXPECT_TRUE(book.IsSecretValue(Gateway("Alfa"), QStringLiteral("Haslo")));
    EXPECT_TRUE(book.IsSecretValue(Gateway("Alfa"), QStringLiteral("pin")));
    EXPECT_TRUE(book.IsSecretValue(Gateway("AlfaBis"), QStringLiteral("Haslo")));
    EXPECT_FALSE(book.IsSecretValue(Gateway("Alfa"), QStringLiteral("Login")));
    // Text fields and names that are no field of the gateway, such as Podpis, are not secret.
    EXPECT_FALSE(book.IsSecretValue(Gateway("Alfa"), QStringLiteral("PoleNumer")));
    EXPECT_FALSE(book.IsSecretValue(Gateway("Alfa"), QStringLiteral("Podpis")));
    // A masked field that identifies accounts stays comparable.
    EXPECT_FALSE(book.IsSecretValue(Gateway("Inna"), QStringLiteral("Numer")));

    // Setting a secret seals it: the stored text is sealed and the plain words appear nowhere in
    // the account's text, while AccountValue opens it again.
    EXPECT_TRUE(book.SetAccountValue(jan, Gateway("Alfa"), QStringLiteral("Haslo"),
                                     QStringLiteral("nowe hasło")));
    const QString stored = jan->GetValue(QStringLiteral("Haslo"));
    EXPECT_TRUE(TSecretBox::IsSealed(stored));
    EXPECT_FALSE(jan->AsText().contains(QStringLiteral("nowe")));
    EXPECT_EQ(book.AccountValue(jan, Gateway("Alfa"), QStringLiteral("Haslo")), u"nowe hasło");
    const auto message = Tree(R"(<SMS Bramka="AlfaBis" Uzytkownik="jan"/>)");
    // The same account read through AlfaBis opens with the same box.
    EXPECT_EQ(book.MessageAccountValue(message.get(), QStringLiteral("Haslo")), u"nowe hasło");

    // Text fields and the key are stored as typed; an emptied password is simply empty.
    EXPECT_TRUE(book.SetAccountValue(jan, Gateway("Alfa"), QStringLiteral("PoleNumer"),
                                     QStringLiteral("601999999")));
    EXPECT_EQ(jan->GetValue(QStringLiteral("PoleNumer")), u"601999999");
    EXPECT_TRUE(book.SetAccountValue(jan, Gateway("Alfa"), QStringLiteral("Login"),
                                     QStringLiteral("janek")));
    EXPECT_EQ(jan->GetValue(QStringLiteral("Login")), u"janek");
    // An empty secret is stored as empty, not sealed.
    EXPECT_TRUE(book.SetAccountValue(jan, Gateway("Alfa"), QStringLiteral("Pin"), QString()));
    EXPECT_EQ(jan->GetValue(QStringLiteral("Pin")), QString());

    // On another computer (another key) a sealed password reads as empty, never as its cipher.
    QTemporaryDir other;
    // A box with its own key file in another directory stands for another computer's key.
    TSecretBox otherSecrets(other.path() + QStringLiteral("/klucz"));
    TAccountBook elsewhere(bramki.get(), accounts.get(), &otherSecrets);
    EXPECT_EQ(elsewhere.AccountValue(jan, Gateway("Alfa"), QStringLiteral("Haslo")), QString());
    // A text that only looks sealed in a text field is the user's text.
    jan->SetValue(QStringLiteral("PoleNumer"), QStringLiteral("enc1:abc"));
    EXPECT_EQ(elsewhere.AccountValue(jan, Gateway("Alfa"), QStringLiteral("PoleNumer")),
              u"enc1:abc");
}

// Sealed values of several accounts read in any order each open to their own text; a damaged
// one in between reads as empty and does not disturb the others.
TEST_F(AccountsFixture, SealedValuesOpenEachToItsOwnTextInAnyOrder) {
    const std::vector<TxdataNode*> list = book.AccountList(Gateway("Alfa"));
    ASSERT_GE(list.size(), 2u);
    TxdataNode* first = list[0];
    TxdataNode* second = list[1];
    ASSERT_TRUE(book.SetAccountValue(first, Gateway("Alfa"), QStringLiteral("Haslo"),
                                     QStringLiteral("pierwsze")));
    ASSERT_TRUE(book.SetAccountValue(second, Gateway("Alfa"), QStringLiteral("Haslo"),
                                     QStringLiteral("drugie")));
    const QString sealed = first->GetValue(QStringLiteral("Haslo"));
    // The damaged copy flips one character in the middle of a real sealed value, choosing A or B
    // so that the character always changes, and it lives outside the accounts tree.
    auto damaged = Tree(R"(<Uzytkownik Login="zepsute"/>)");
    QString broken = sealed;
    const qsizetype middle = broken.size() / 2;
    broken[middle] = broken[middle] == u'A' ? u'B' : u'A';
    damaged->SetValue(QStringLiteral("Haslo"), broken);

    const struct {
        const TxdataNode* account;
        const char16_t* expected;
    } reads[] = {{first, u"pierwsze"}, {first, u"pierwsze"}, {second, u"drugie"},
                 {first, u"pierwsze"}, {damaged.get(), u""}, {first, u"pierwsze"},
                 {damaged.get(), u""}, {second, u"drugie"}};
    for (const auto& read : reads) {
        EXPECT_EQ(book.AccountValue(read.account, Gateway("Alfa"), QStringLiteral("Haslo")),
                  QString::fromUtf16(read.expected))
            << Key(read.account).toStdString();
    }
}

TEST_F(AccountsFixture, PlainPasswordsLeftByOlderVersionsAreSealed) {
    // Alfa's three accounts hold plain passwords tajne1, tajne2 and inne, and druga also holds PIN
    // 1234; BezID's account has only a Login, so the count is 4.
    EXPECT_EQ(book.SealPlainSecrets(), 4);  // three passwords and one PIN
    for (TxdataNode* account : book.AccountList(Gateway("Alfa"))) {
        EXPECT_TRUE(TSecretBox::IsSealed(account->GetValue(QStringLiteral("Haslo"))));
        EXPECT_FALSE(TSecretBox::IsSealed(account->GetValue(QStringLiteral("Login"))));
    }
    EXPECT_EQ(book.AccountValue(book.AccountList(Gateway("Alfa"))[1], Gateway("Alfa"),
                                QStringLiteral("Pin")),
              u"1234");
    // Already sealed values are not counted again, and the sealed password still opens to its old
    // text.
    EXPECT_EQ(book.SealPlainSecrets(), 0);
    const auto message = Tree(R"(<SMS Bramka="Alfa" Uzytkownik="jan"/>)");
    EXPECT_EQ(book.MessageAccountValue(message.get(), QStringLiteral("Haslo")), u"tajne1");
}

TEST_F(AccountsFixture, WithoutASecretBoxValuesStayAsTyped) {
    // Built without a secret box.
    TAccountBook plain(bramki.get(), accounts.get());
    TxdataNode* jan = plain.AccountList(Gateway("Alfa"))[0];
    // Without a box, setting a secret returns false but still stores the value as typed, and
    // nothing is sealed later.
    EXPECT_FALSE(plain.SetAccountValue(jan, Gateway("Alfa"), QStringLiteral("Haslo"),
                                       QStringLiteral("abc")));
    EXPECT_EQ(plain.AccountValue(jan, Gateway("Alfa"), QStringLiteral("Haslo")), u"abc");
    EXPECT_EQ(plain.SealPlainSecrets(), 0);
}

TEST(AccountCounterPaths, FileTheIsoWeekUnderTheCalendarYear) {
    // Month and day are filed under the calendar year of the date, without leading zeros, and the
    // week under its ISO number: 31 December 2004 is in ISO week 53.
    const TAccountCounterPaths end2004 = AccountCounterPaths(QDate(2004, 12, 31));
    EXPECT_EQ(end2004.Month, u"WyslaneSMSy/Lata/2004/Miesiace/12");
    EXPECT_EQ(end2004.Week, u"WyslaneSMSy/Lata/2004/Tygodnie/53");
    EXPECT_EQ(end2004.Day, u"WyslaneSMSy/Lata/2004/Miesiace/12/Dni/31");
    // 30 December 2024 is in week 1 of 2025 and still counts for 2024.
    EXPECT_EQ(AccountCounterPaths(QDate(2024, 12, 30)).Week, u"WyslaneSMSy/Lata/2024/Tygodnie/1");
    EXPECT_EQ(AccountCounterPaths(QDate(2025, 3, 7)).Day,
              u"WyslaneSMSy/Lata/2025/Miesiace/3/Dni/7");
}

// Each send adds one to the month, week and day counters of the message's account.
TEST_F(AccountsFixture, SendCountersGrowPerPeriodAndSurviveSaving) {
    SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    TCaptureLogSink log;
    TScopedLogSink useLog(&log);
    const auto message = Tree(R"(<SMS Bramka="Alfa" Uzytkownik="jan"/>)");
    const QDateTime monday(QDate(2024, 12, 30), QTime(9, 0));
    const TAccountCounterPaths paths = AccountCounterPaths(monday.date());

    book.CountSent(message.get(), monday);
    book.CountSent(message.get(), monday.addSecs(60));
    const TxdataNode* jan = book.AccountList(Gateway("Alfa"))[0];
    EXPECT_EQ(AccountCounter(jan, paths.Month), 2);
    EXPECT_EQ(AccountCounter(jan, paths.Week), 2);
    EXPECT_EQ(AccountCounter(jan, paths.Day), 2);
    // Two sends give four lines, one each for month and day, because in this catalogue only
    // Miesiac and Dzien carry Pokazuj="1"; the week is counted but not logged.
    ASSERT_EQ(log.Lines().size(), 4);
    EXPECT_TRUE(log.Lines()[0].endsWith(
        QStringLiteral("] Wiadomości wysłane przez bramkę Alfa w tym miesiącu: 1")));
    EXPECT_TRUE(log.Lines()[1].endsWith(
        QStringLiteral("] Wiadomości wysłane przez bramkę Alfa w tym dniu: 1")));
    EXPECT_TRUE(log.Lines()[3].endsWith(QStringLiteral(" w tym dniu: 2")));

    // The month counter holds the day counters below it; both survive a save and a reload.
    const auto reloaded = Tree(accounts->AsText());
    TAccountBook again(bramki.get(), reloaded.get(), &secrets);
    const TxdataNode* janAgain = again.AccountList(Gateway("Alfa"))[0];
    EXPECT_EQ(AccountCounter(janAgain, paths.Month), 2);
    EXPECT_EQ(AccountCounter(janAgain, paths.Day), 2);

    // The next day starts its own counter; month and week go on.
    const QDateTime tuesday = monday.addDays(1);
    again.CountSent(message.get(), tuesday);
    EXPECT_EQ(AccountCounter(janAgain, AccountCounterPaths(tuesday.date()).Day), 1);
    EXPECT_EQ(AccountCounter(janAgain, paths.Day), 2);
    EXPECT_EQ(AccountCounter(janAgain, paths.Month), 3);
    EXPECT_EQ(AccountCounter(janAgain, paths.Week), 3);
}

TEST_F(AccountsFixture, NothingIsCountedWithoutAnAccountOrCounters) {
    TCaptureLogSink log;
    TScopedLogSink useLog(&log);
    const QString before = accounts->AsText();
    // A deleted account, a gateway without a key field and an unknown gateway each resolve to no
    // account.
    for (const char* xml : {R"(<SMS Bramka="Alfa" Uzytkownik="usuniety"/>)",
                            R"(<SMS Bramka="BezID"/>)", R"(<SMS Bramka="Nieznana"/>)"}) {
        book.CountSent(Tree(xml).get(), QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
    }
    // The tree must stay byte for byte the same and nothing may be logged.
    EXPECT_EQ(accounts->AsText(), before);
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST(NewAccount, IsAnUnattachedAccountElement) {
    // A fresh account element that belongs to no tree and has no fields.
    const auto account = TAccountBook::NewAccount();
    EXPECT_EQ(account->Name(), u"Uzytkownik");
    EXPECT_EQ(account->Parent(), nullptr);
    EXPECT_EQ(account->ChildCount(), 0);
}

struct MigrationFixture : ::testing::Test {
    // The scripted prompts record each message in place of showing it, and the scoped object
    // installs them for the fixture's lifetime.
    TScriptedPrompts prompts;
    TScopedPromptBoxes usePrompts{&prompts};
    QTemporaryDir dir;
    std::unique_ptr<TxdataNode> config = TxdataNode::Create(QStringLiteral("Konfiguracja"));

    // Writes the bytes to a file in the temporary directory and returns its path; a failed open is
    // reported but the path is still returned.
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = dir.path() + u'/' + QString::fromUtf8(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(MigrationFixture, MovesTheOldFileIntoTheConfigurationOnce) {
    const QString old = kFixtures + QStringLiteral("uzytkownicy_stary.xml");
    // A fully read old file is copied under Uzytkownicy and the user is told once that the old
    // file can be deleted.
    const TAccountsMigration first = MigrateOldAccounts(config.get(), old);
    EXPECT_TRUE(first.Migrated);
    EXPECT_TRUE(first.ReadWhole);
    EXPECT_EQ(prompts.Messages(),
              QStringList{QStringLiteral("Możesz usunąć plik uzytkownicy.xml.\r\nDane zostały "
                                         "przeniesione do nowego pliku konfiguracyjnego!")});
    EXPECT_EQ(config->GetValue(QStringLiteral("Uzytkownicy/Alfa/Wybrany")), u"jan");
    EXPECT_EQ(config->GetValue(QStringLiteral("Uzytkownicy/Alfa/Uzytkownicy/:1/Podpis")),
              u"Jan Ślązak");

    // Once Uzytkownicy exists nothing is copied again: no second notice, still one child, and the
    // old file is left in place.
    const TAccountsMigration second = MigrateOldAccounts(config.get(), old);
    EXPECT_FALSE(second.Migrated);
    EXPECT_EQ(prompts.Calls().size(), 1u);
    EXPECT_EQ(config->ChildCount(), 1);
    EXPECT_TRUE(QFile::exists(old));
}

TEST_F(MigrationFixture, ABrokenOldFileIsMergedAsFarAsReadWithoutANotice) {
    // The old file breaks off inside an unclosed Uzytkownik.
    const QString old = Write("uzytkownicy.xml",
                              "<Uzytkownicy><Alfa><Wybrany>jan</Wybrany>"
                              "<Uzytkownicy><Uzytkownik></Alfa>");
    // What was read before the break is still merged, but ReadWhole is false and no notice is
    // shown.
    const TAccountsMigration result = MigrateOldAccounts(config.get(), old);
    EXPECT_TRUE(result.Migrated);
    EXPECT_FALSE(result.ReadWhole);
    EXPECT_TRUE(prompts.Calls().empty());
    EXPECT_EQ(config->GetValue(QStringLiteral("Uzytkownicy/Alfa/Wybrany")), u"jan");
}

TEST_F(MigrationFixture, AnOldRootOfAnotherNameStillLandsUnderUzytkownicy) {
    const QString old =
        Write("uzytkownicy.xml", "<Konta><Alfa><Wybrany>ola</Wybrany></Alfa></Konta>");
    // The old file's root is named Konta, yet its children still land under Uzytkownicy.
    MigrateOldAccounts(config.get(), old);
    EXPECT_EQ(config->GetValue(QStringLiteral("Uzytkownicy/Alfa/Wybrany")), u"ola");
}

TEST_F(MigrationFixture, NothingHappensWithoutAnOldFileOrWithAccountsAlreadyThere) {
    // A missing old file changes nothing in the configuration.
    EXPECT_FALSE(
        MigrateOldAccounts(config.get(), dir.path() + QStringLiteral("/brak.xml")).Migrated);
    EXPECT_EQ(config->ChildCount(), 0);
    // An existing Uzytkownicy blocks the migration even when a valid old file is there, and
    // neither case prompts.
    config->AddChild(QStringLiteral("Uzytkownicy"));
    EXPECT_FALSE(
        MigrateOldAccounts(config.get(), kFixtures + QStringLiteral("uzytkownicy_stary.xml"))
            .Migrated);
    EXPECT_TRUE(prompts.Calls().empty());
}

}  // namespace
