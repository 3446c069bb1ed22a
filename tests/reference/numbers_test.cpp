#include "reference/Numbers.h"

#include <gtest/gtest.h>

#include "reference/ReferenceTestSupport.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

namespace {

// 48 holds nested prefixes, a prefix listed twice, one with an empty operator and "*".
// 420 has no "*"; 421 lists only the shorter prefix.
const char* const kPrefixes =
    "<Prefiksy>"
    "<48 Logo=\"kraj_48.bmp\">"
    "<60 Operator=\"Era\"/><601 Operator=\"Plus\"/>"
    "<69 Operator=\"Orange\"/><69 Operator=\"Play\"/>"
    "<50><Operator></Operator></50>"
    "<* Operator=\"Reszta\"/>"
    "</48>"
    "<420><700 Operator=\"Cz\"/></420>"
    "<421><60><Operator>Sk</Operator></60></421>"
    "</Prefiksy>";

struct SplitCase {
    const char* kraj;
    const char* numer;
    const char* prefiks;
    const char* sufiks;
    const char* op;
};

const SplitCase kSplitCases[] = {
    // The longer matching prefix wins over the shorter one.
    {"48", "601234567", "601", "234567", "Plus"},
    {"48", "602234567", "60", "2234567", "Era"},
    // Only the shorter prefix listed.
    {"421", "601234567", "60", "1234567", "Sk"},
    // Two prefixes of the same length: the first in the file.
    {"48", "691234567", "69", "1234567", "Orange"},
    // A listed prefix with an empty operator gives the empty text, not "Nieznany".
    {"48", "501234567", "50", "1234567", ""},
    // No prefix matches: "*" when the country has one, else "Nieznany".
    {"48", "123", "", "", "Reszta"},
    {"420", "123456789", "", "", "Nieznany"},
    {"420", "700123456", "700", "123456", "Cz"},
    // "*" is a prefix like any other for a number that starts with it.
    {"48", "*100#", "*", "100#", "Reszta"},
    // A number that is exactly the prefix.
    {"48", "601", "601", "", "Plus"},
    // An absent country.
    {"49", "601234567", "", "", "Nieznany"},
    // Empty country code or number: parts empty, the inputs copied.
    {"", "601234567", "", "", "Nieznany"},
    {"48", "", "", "", "Reszta"},
    // Prefixes compare literally; a country code is not a path.
    {":1", "601234567", "", "", "Nieznany"},
    {" 48", "601234567", "", "", "Nieznany"},
};

class SplitNumberCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitNumberCases, SplitsAndRecognisesTheOperator) {
    const SplitCase& c = GetParam();
    const auto prefiksy = Tree(kPrefixes);
    const QString kraj = QString::fromUtf8(c.kraj);
    const QString numer = QString::fromUtf8(c.numer);

    const TNumerParts parts = SplitNumber(prefiksy.get(), kraj, numer);
    EXPECT_EQ(parts, (TNumerParts{kraj, QString::fromUtf8(c.prefiks), QString::fromUtf8(c.sufiks),
                                  numer}));
    EXPECT_EQ(NumberPrefix(prefiksy.get(), kraj, numer), QString::fromUtf8(c.prefiks));
    EXPECT_EQ(NumberSuffix(prefiksy.get(), kraj, numer), QString::fromUtf8(c.sufiks));
    EXPECT_EQ(NumberOperator(prefiksy.get(), kraj, numer), QString::fromUtf8(c.op));
}

INSTANTIATE_TEST_SUITE_P(Numbers, SplitNumberCases, ::testing::ValuesIn(kSplitCases));

TEST(OperatorOf, LooksUpThePrefixGivenWithoutSplitting) {
    const auto prefiksy = Tree(kPrefixes);
    EXPECT_EQ(OperatorOf(prefiksy.get(), QStringLiteral("48"), QStringLiteral("601")), u"Plus");
    // A prefix that is not listed falls to "*".
    EXPECT_EQ(OperatorOf(prefiksy.get(), QStringLiteral("48"), QStringLiteral("999")), u"Reszta");
    EXPECT_EQ(OperatorOf(prefiksy.get(), QStringLiteral("420"), QString()), u"Nieznany");
    EXPECT_EQ(OperatorOf(nullptr, QStringLiteral("48"), QStringLiteral("601")), u"Nieznany");
}

TEST(Countries, ComeInFileOrderWithTheirLogos) {
    const auto prefiksy = Tree(kPrefixes);
    EXPECT_EQ(CountryCodes(prefiksy.get()),
              (QStringList{QStringLiteral("48"), QStringLiteral("420"), QStringLiteral("421")}));
    EXPECT_EQ(CountryLogo(prefiksy.get(), QStringLiteral("48")), u"kraj_48.bmp");
    EXPECT_EQ(CountryLogo(prefiksy.get(), QStringLiteral("420")), QString());
    EXPECT_TRUE(CountryCodes(nullptr).isEmpty());
}

// Operators for the gateway lookups: Era lists a gateway twice and one the catalogue lacks.
const char* const kOperators =
    "<Operatorzy>"
    "<Era><Opis>Era GSM</Opis><DomyslnaBramka>Omnix</DomyslnaBramka>"
    "<Bramki><Bramka>Omnix</Bramka><Bramka>Brak</Bramka><Bramka>Wylaczona</Bramka>"
    "<Bramka>omnix</Bramka><Bramka>Mail</Bramka></Bramki></Era>"
    "<Plus DomyslnaBramka=\"Brak\"><Bramki><Bramka>Mail</Bramka></Bramki></Plus>"
    "<Reszta><Opis>Reszta</Opis></Reszta>"
    "<Nieznany><Opis>Nieznany operator</Opis><DomyslnaBramka>Mail</DomyslnaBramka>"
    "<Bramki><Bramka>Mail</Bramka></Bramki></Nieznany>"
    "</Operatorzy>";

const char* const kCatalogue =
    "<Bramki><Mail><Opis>Mail</Opis></Mail><Omnix><Opis>Omnix</Opis></Omnix>"
    "<Wylaczona Wylaczona=\"1\"/></Bramki>";

QStringList Names(const std::vector<TxdataNode*>& nodes) {
    QStringList names;
    for (const TxdataNode* node : nodes)
        names << node->Name();
    return names;
}

TEST(RecipientGateways, ListTheOperatorsCatalogueGatewaysAndItsDefault) {
    const auto prefiksy = Tree(kPrefixes);
    const auto operatorzy = Tree(kOperators);
    const auto bramki = Tree(kCatalogue);

    const TRecipientGateways era =
        GatewaysForRecipient(prefiksy.get(), operatorzy.get(), bramki.get(), nullptr,
                             QStringLiteral("48"), QStringLiteral("602000000"));
    EXPECT_EQ(era.OperatorId, u"Era");
    ASSERT_NE(era.Operator, nullptr);
    EXPECT_EQ(era.Operator->GetValue(QStringLiteral("Opis")), u"Era GSM");
    // Unknown entries are skipped, a repeated one is offered once; switched-off ones stay for
    // the lists to filter.
    EXPECT_EQ(Names(era.Gateways),
              (QStringList{QStringLiteral("Omnix"), QStringLiteral("Wylaczona"),
                           QStringLiteral("Mail")}));
    ASSERT_NE(era.Default, nullptr);
    EXPECT_EQ(era.Default->Name(), u"Omnix");

    // A default the catalogue does not hold gives none.
    const TRecipientGateways plus =
        GatewaysForRecipient(prefiksy.get(), operatorzy.get(), bramki.get(), nullptr,
                             QStringLiteral("48"), QStringLiteral("601000000"));
    EXPECT_EQ(Names(plus.Gateways), QStringList{QStringLiteral("Mail")});
    EXPECT_EQ(plus.Default, nullptr);

    // An operator without "Bramki" offers nothing.
    const TRecipientGateways rest =
        GatewaysForRecipient(prefiksy.get(), operatorzy.get(), bramki.get(), nullptr,
                             QStringLiteral("48"), QStringLiteral("111"));
    EXPECT_EQ(rest.OperatorId, u"Reszta");
    EXPECT_TRUE(rest.Gateways.empty());
    EXPECT_EQ(rest.Default, nullptr);

    // Numbers nobody covers use the "Nieznany" operator's entry like any other.
    const TRecipientGateways unknown =
        GatewaysForRecipient(prefiksy.get(), operatorzy.get(), bramki.get(), nullptr,
                             QStringLiteral("49"), QStringLiteral("1512345"));
    EXPECT_EQ(unknown.OperatorId, u"Nieznany");
    EXPECT_EQ(Names(unknown.Gateways), QStringList{QStringLiteral("Mail")});
    ASSERT_NE(unknown.Default, nullptr);
    EXPECT_EQ(unknown.Default->Name(), u"Mail");

    // Without the trees nothing is found.
    const TRecipientGateways none = GatewaysForRecipient(
        nullptr, nullptr, nullptr, nullptr, QStringLiteral("48"), QStringLiteral("601000000"));
    EXPECT_EQ(none.OperatorId, u"Nieznany");
    EXPECT_EQ(none.Operator, nullptr);
}

TEST(OperatorDefaultGateway, TheUsersChoiceWinsUnlessItIsEmpty) {
    const auto operatorzy = Tree(kOperators);
    const auto bramki = Tree(kCatalogue);
    TKonfiguracja config;
    const TxdataNode* era = FindOperator(operatorzy.get(), QStringLiteral("era"));
    ASSERT_NE(era, nullptr);

    EXPECT_EQ(OperatorDefaultGateway(&config, bramki.get(), era)->Name(), u"Omnix");
    config.SetDefaultGateway(era, QStringLiteral("mail"));
    EXPECT_EQ(OperatorDefaultGateway(&config, bramki.get(), era)->Name(), u"Mail");
    // An element with empty text falls back to the operator's own default.
    config.SetDefaultGateway(era, QString());
    EXPECT_EQ(OperatorDefaultGateway(&config, bramki.get(), era)->Name(), u"Omnix");
    // A chosen gateway the catalogue lacks gives none rather than the operator's default.
    config.SetDefaultGateway(era, QStringLiteral("Usunieta"));
    EXPECT_EQ(OperatorDefaultGateway(&config, bramki.get(), era), nullptr);
    EXPECT_EQ(OperatorDefaultGateway(&config, bramki.get(), nullptr), nullptr);
}

}  // namespace
