/*
 * Tests the text shown in the message queue's cells and hints. QueueCellText turns a column
 * description and a message record into one line of text, and QueueColumnWidth reads a column's
 * width. ExpandQueueHint and QueueHintText fill a hint template's placeholders from a record. The
 * QueueTexts fixture builds a TQueueTextSources from a gateway catalogue, contacts attached to a
 * configuration, a profile directory and a picture lookup, and every case parses its column and
 * record from XML. The QueueHint test instead opens a test profile to check that its settings are
 * followed.
 */
#include <gtest/gtest.h>

#include "MessagesTestProfile.h"
#include "messages/Contacts.h"
#include "messages/QueueColumns.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

std::unique_ptr<TxdataNode> Tree(const char* xml) {
    auto node = TxdataNode::Create();
    node->LoadFromString(S(xml));
    return node;
}

// A catalogue with two gateways, an address book with a short and a long name, and a picture
// list that knows one logo.
class QueueTexts : public ::testing::Test {
protected:
    // KrotkiKontakt turns name shortening on, with a limit of 8 characters. Number 601000001
    // appears under two countries, so a lookup must match both country and number.
    void SetUp() override {
        config.Root()->LoadFromString(
            S("<Konfiguracja><KrotkiKontakt>1</KrotkiKontakt>"
              "<KrotkiKontaktLimit>8</KrotkiKontaktLimit><Kontakty>"
              "<Kontakt Kraj=\"48\" Nazwa=\"Ola\" Numer=\"601000001\"/>"
              "<Kontakt Kraj=\"48\" Nazwa=\"Aleksandra Wiśniewska\" Numer=\"601000002\"/>"
              "<Kontakt Kraj=\"49\" Nazwa=\"Hans\" Numer=\"601000001\"/>"
              "</Kontakty></Konfiguracja>"));
        contacts.Attach(config);
        sources.Gateways = gateways.get();
        sources.Contacts = &contacts;
        sources.ProfileDir = S("/profile/Ogólny/");
        // Only demo.bmp has a picture, at index 4. Every other name gives -1, which hints show
        // as-is.
        sources.PictureIndex = [](const QString& name) {
            return name == QLatin1String("demo.bmp") ? 4 : -1;
        };
    }

    // Demo has a description and a logo, while Bez has only a description.
    std::unique_ptr<TxdataNode> gateways = Tree(
        "<Bramki><Demo><Opis>Bramka próbna</Opis><Logo>demo.bmp</Logo></Demo>"
        "<Bez><Opis>Bez logo</Opis></Bez></Bramki>");
    TKonfiguracja config;
    TContacts contacts;
    TQueueTextSources sources;
};

struct TCellCase {
    const char* Name;
    const char* Column;
    const char* Record;
    int Position;
    const char* Expected;
};

// [AutoNumer] gives the position passed in, and [OpisBramki] gives the gateway's Opis or nothing.
// [Odbiorca] finds a contact by country and number and cuts a long name to 8 characters plus "..",
// so "Aleksandra Wiśniewska" becomes "Aleksand..". Without a contact it joins country and number.
// Zrodlo may be an attribute or a child and may hold a path such as Dane/Pole. The Tak/Nie format
// gives Tak only for "1", which the number column yields at position 1. Other formats leave the
// text unchanged.
TEST_F(QueueTexts, CellTextFollowsSourceAndFormat) {
    const TCellCase cases[] = {
        {"number is the file position", "<Kolumna Zrodlo=\"[AutoNumer]\"/>", "<SMS/>", 3, "3"},
        {"gateway description", "<Kolumna Zrodlo=\"[OpisBramki]\"/>", "<SMS Bramka=\"Demo\"/>", 1,
         "Bramka próbna"},
        {"unknown gateway is empty", "<Kolumna Zrodlo=\"[OpisBramki]\"/>",
         "<SMS Bramka=\"Nieznana\"/>", 1, ""},
        {"contact by country and number", "<Kolumna Zrodlo=\"[Odbiorca]\"/>",
         "<SMS Kraj=\"49\" Numer=\"601000001\"/>", 1, "Hans"},
        {"long contact name is shortened", "<Kolumna Zrodlo=\"[Odbiorca]\"/>",
         "<SMS Kraj=\"48\" Numer=\"601000002\"/>", 1, "Aleksand.."},
        {"no contact: country and number run together", "<Kolumna Zrodlo=\"[Odbiorca]\"/>",
         "<SMS Kraj=\"48\" Numer=\"700000000\"/>", 1, "48700000000"},
        {"field path", "<Kolumna><Zrodlo>Dane/Pole</Zrodlo></Kolumna>",
         "<SMS><Dane><Pole>głęboko</Pole></Dane></SMS>", 1, "głęboko"},
        {"missing field is empty", "<Kolumna Zrodlo=\"Status\"/>", "<SMS/>", 1, ""},
        {"Tak/Nie of a sent record", "<Kolumna Zrodlo=\"Wyslany\" Format=\"Tak/Nie\"/>",
         "<SMS Wyslany=\"1\"/>", 1, "Tak"},
        {"Tak/Nie of an unsent record", "<Kolumna Zrodlo=\"Wyslany\" Format=\"Tak/Nie\"/>",
         "<SMS Wyslany=\"0\"/>", 1, "Nie"},
        {"Tak/Nie without the value", "<Kolumna Zrodlo=\"Wyslany\" Format=\"Tak/Nie\"/>", "<SMS/>",
         1, "Nie"},
        {"Tak/Nie of the number column", "<Kolumna Zrodlo=\"[AutoNumer]\" Format=\"Tak/Nie\"/>",
         "<SMS/>", 1, "Tak"},
        {"Tekst leaves the text", "<Kolumna Zrodlo=\"Wyslany\" Format=\"Tekst\"/>",
         "<SMS Wyslany=\"1\"/>", 1, "1"},
        {"unknown format leaves the text", "<Kolumna Zrodlo=\"Wyslany\" Format=\"Data\"/>",
         "<SMS Wyslany=\"1\"/>", 1, "1"},
    };
    for (const TCellCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto column = Tree(c.Column);
        auto record = Tree(c.Record);
        EXPECT_EQ(QueueCellText(column.get(), record.get(), c.Position, sources), S(c.Expected));
    }
}

// A CR LF pair becomes one space, while a lone CR, LF or tab is dropped. For example "\r\r\n\n"
// loses the first CR and the last LF, which leaves " ".
TEST_F(QueueTexts, CellTextIsOneLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ala\r\nma kota", "Ala ma kota"},  {"a\tb\nc\rd", "abcd"},     {"\r\r\n\n", " "},
        {"jeden\r\n\r\ndwa", "jeden  dwa"}, {"bez zmian", "bez zmian"},
    };
    auto column = Tree("<Kolumna><Zrodlo>Tresc</Zrodlo></Kolumna>");
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        auto record = Tree("<SMS/>");
        record->SetValue(QStringLiteral("Tresc"), S(text));
        EXPECT_EQ(QueueCellText(column.get(), record.get(), 1, sources), S(shown));
    }
}

// With empty sources there is no gateway description, and the recipient falls back to the country
// and number run together.
TEST_F(QueueTexts, CellTextWithoutCatalogueOrContacts) {
    TQueueTextSources none;
    auto record = Tree("<SMS Bramka=\"Demo\" Kraj=\"48\" Numer=\"601000001\"/>");
    EXPECT_EQ(
        QueueCellText(Tree("<Kolumna Zrodlo=\"[OpisBramki]\"/>").get(), record.get(), 1, none),
        QString());
    EXPECT_EQ(QueueCellText(Tree("<Kolumna Zrodlo=\"[Odbiorca]\"/>").get(), record.get(), 1, none),
              S("48601000001"));
}

// Surrounding blanks are trimmed and only the whole part counts. Text, negative values and nan
// give 0, and anything at least as large as the maximum int is capped at 100000.
TEST(QueueColumnWidth, ReadsWholeNumbers) {
    const std::pair<const char*, int> cases[] = {
        {"<Kolumna><Szerokosc>110</Szerokosc></Kolumna>", 110},
        {"<Kolumna Szerokosc=\"1\"/>", 1},
        {"<Kolumna Szerokosc=\" 42 \"/>", 42},
        {"<Kolumna Szerokosc=\"12.7\"/>", 12},
        {"<Kolumna Szerokosc=\"szeroka\"/>", 0},
        {"<Kolumna Szerokosc=\"1e300\"/>", 100000},
        {"<Kolumna Szerokosc=\"2147483647\"/>", 100000},
        {"<Kolumna Szerokosc=\"-5\"/>", 0},
        {"<Kolumna Szerokosc=\"nan\"/>", 0},
        {"<Kolumna/>", 0},
    };
    for (const auto& [xml, width] : cases) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(QueueColumnWidth(Tree(xml).get()), width);
    }
}

struct THintCase {
    const char* Name;
    const char* Template;
    const char* Record;
    const char* Expected;
};

// Placeholders are matched case-sensitively, and each one is replaced everywhere before the next
// is handled. %o gives the full contact name, which is not shortened as it is in cells. %lb gives
// the logo index, %b the gateway description, and %pr the profile directory.
TEST_F(QueueTexts, HintReplacesEveryPlaceholderInOrder) {
    const THintCase cases[] = {
        {"%n and %N do not interfere", "%n / %N",
         "<SMS Kraj=\"48\" Numer=\"123456789\" Nadawca=\"Jan\"/>", "48123456789 / Jan"},
        {"default template with a contact", "Odbiorca: %o\r\nTresc:\r\n%t",
         "<SMS Kraj=\"48\" Numer=\"601000002\"><Tresc>Cześć</Tresc></SMS>",
         "Odbiorca: Aleksandra Wiśniewska\r\nTresc:\r\nCześć"},
        {"%o without a contact is the number", "%o", "<SMS Kraj=\"48\" Numer=\"5\"/>", "485"},
        {"every occurrence", "%w%w %u%u", "<SMS Wyslany=\"1\" Uzytkownik=\"ja\"/>", "TakTak jaja"},
        {"unsent", "%w", "<SMS/>", "Nie"},
        {"logo index and gateway", "<img src=\"%lb\"> %b", "<SMS Bramka=\"Demo\"/>",
         "<img src=\"4\"> Bramka próbna"},
        {"gateway without logo", "%lb %b", "<SMS Bramka=\"Bez\"/>", "-1 Bez logo"},
        {"unknown gateway", "%lb[%b]", "<SMS Bramka=\"Nieznana\"/>", "-1[]"},
        {"profile directory", "%prlogi", "<SMS/>", "/profile/Ogólny/logi"},
        // A value holding a placeholder is replaced by the steps after it.
        {"values are scanned by later steps", "%N", "<SMS Nadawca=\"%u\" Uzytkownik=\"ja\"/>",
         "ja"},
        {"earlier placeholders in values stay", "%t", "<SMS><Tresc>%n</Tresc></SMS>", "%n"},
    };
    for (const THintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto record = Tree(c.Record);
        EXPECT_EQ(ExpandQueueHint(S(c.Template), record.get(), sources), S(c.Expected));
    }
}

// With a null record the hint is empty. SzablonDymkow replaces the default template, and %pr then
// gives the profile directory with native separators and a trailing separator. Setting
// PokazujDymki to false turns hints off entirely.
TEST(QueueHint, FollowsTheProfilesSettings) {
    TMessagesTestProfile profile;
    auto ctx = profile.Open<TContacts>();
    ASSERT_TRUE(ctx);
    auto record = Tree("<SMS Kraj=\"48\" Numer=\"601\"><Tresc>Hej</Tresc></SMS>");
    // The default template.
    EXPECT_EQ(QueueHintText(*ctx, record.get()), S("Odbiorca: 48601\r\nTresc:\r\nHej"));
    EXPECT_EQ(QueueHintText(*ctx, nullptr), QString());
    ctx->Configuration().SetConfigString(S("SzablonDymkow"), S("%pr"));
    EXPECT_EQ(QueueHintText(*ctx, record.get()), QDir::toNativeSeparators(ctx->Paths().ProfileDir));
    EXPECT_TRUE(QueueHintText(*ctx, record.get()).endsWith(QDir::separator()));
    ctx->Configuration().SetConfigBool(S("PokazujDymki"), false);
    EXPECT_EQ(QueueHintText(*ctx, record.get()), QString());
}

}  // namespace
