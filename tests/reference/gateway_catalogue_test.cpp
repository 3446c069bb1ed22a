/*
 * Tests the gateway helpers on small XML trees built by Tree or loaded from fixture files. Entry
 * values and elements are read through the entry's active configuration, which the test sets
 * first, and fall back to the entry's own values. Catalogue lookups ignore letter case and filter
 * entries whose Wylaczona is exactly "1". A user gateway file is merged into the catalogue and
 * into each named operator's Bramki list. Send times are stored per account and recipient under a
 * fixed test clock, which makes the recorded text predictable.
 */
#include "reference/GatewayCatalogue.h"

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reference/Numbers.h"
#include "reference/ReferenceTestSupport.h"
#include "xml/XmlNode.h"

namespace {

// The fixture directory comes from a compile-time macro and ends in a slash, so file names can be
// appended directly.
const QString kFixtures = QStringLiteral(KURINOS_FIXTURES_DIR "/reference/");

// "Krotka" overrides the limit and the sender choices; "BezLimitu" overrides only a flag and has
// an empty limit; "Atrybuty" holds its values as attributes. "Domyslna" exists but must never
// be used as a configuration.
const char* const kEntry =
    "<Alfa Opis=\"Alfa\">"
    "<Limit>160</Limit><PoleNadawcy>1</PoleNadawcy>"
    "<Nadawcy><N><Nazwa>wlasny</Nazwa></N></Nadawcy>"
    "<Konfiguracje>"
    "<Krotka><Limit>70</Limit><Nadawcy><N><Nazwa>krotki</Nazwa></N></Nadawcy></Krotka>"
    "<BezLimitu><Limit></Limit><PoleNadawcy>0</PoleNadawcy></BezLimitu>"
    "<Atrybuty Limit=\"120\"/>"
    "<Domyslna><Limit>5</Limit></Domyslna>"
    "</Konfiguracje>"
    "</Alfa>";

// One row of a parameterised case: the configuration to activate and the value or element name to
// read through it.
struct ConfigCase {
    const char* active;
    const char* name;
    // Expected value; for elements the "Nazwa" of its first choice, "-" for none.
    const char* value;
};

// For example, Krotka has no PoleNadawcy, so the entry's "1" is read. "krotka" still reaches
// Krotka, so configuration names match regardless of letter case. Domyslna gives 160, not its own
// 5.
const ConfigCase kValueCases[] = {
    {"", "Limit", "160"},
    {"Domyslna", "Limit", "160"},
    {"Krotka", "Limit", "70"},
    {"krotka", "Limit", "70"},
    // A configuration without the value (or with it empty) reads the entry's.
    {"Krotka", "PoleNadawcy", "1"},
    {"BezLimitu", "Limit", "160"},
    {"BezLimitu", "PoleNadawcy", "0"},
    {"Atrybuty", "Limit", "120"},
    // A configuration that does not exist yields nothing at all.
    {"Brak", "Limit", ""},
    {"Brak", "Opis", ""},
    // Configuration names are taken literally, not as paths.
    {":1", "Limit", ""},
    {"Krotka/Limit", "Limit", ""},
    {"Krotka", "", ""},
};

class GatewayValueCases : public ::testing::TestWithParam<ConfigCase> {};

// Each case parses a fresh tree, so the configuration activated by one case never carries into the
// next.
TEST_P(GatewayValueCases, ReadThroughTheActiveConfiguration) {
    const ConfigCase& c = GetParam();
    const auto entry = Tree(kEntry);
    // An empty name leaves no configuration active, and the entry's own values are read.
    SetActiveConfiguration(entry.get(), QString::fromUtf8(c.active));
    EXPECT_EQ(GatewayValue(entry.get(), QString::fromUtf8(c.name)), QString::fromUtf8(c.value));
}

// Both suites use the prefix Bramki, and their test names stay distinct because the suite names
// differ.
INSTANTIATE_TEST_SUITE_P(Bramki, GatewayValueCases, ::testing::ValuesIn(kValueCases));

// BezLimitu has no Nadawcy element, so the entry's "wlasny" is returned. A missing configuration
// or a missing name gives null, shown as "-".
const ConfigCase kElementCases[] = {
    {"", "Nadawcy", "wlasny"},
    {"Domyslna", "Nadawcy", "wlasny"},
    {"Krotka", "Nadawcy", "krotki"},
    {"BezLimitu", "Nadawcy", "wlasny"},
    {"Brak", "Nadawcy", "-"},
    {"", "Brak", "-"},
    {"", "", "-"},
};

class GatewayElementCases : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(GatewayElementCases, ReadThroughTheActiveConfiguration) {
    const ConfigCase& c = GetParam();
    const auto entry = Tree(kEntry);
    SetActiveConfiguration(entry.get(), QString::fromUtf8(c.active));
    const TxdataNode* element = GatewayElement(entry.get(), QString::fromUtf8(c.name));
    // In GetValue ":1" is a path step that picks the first child, unlike configuration names,
    // which are taken literally.
    const QString shown =
        element ? element->GetValue(QStringLiteral(":1/Nazwa")) : QStringLiteral("-");
    EXPECT_EQ(shown, QString::fromUtf8(c.value));
}

INSTANTIATE_TEST_SUITE_P(Bramki, GatewayElementCases, ::testing::ValuesIn(kElementCases));

TEST(GatewayValue, AnAbsentEntryGivesNothing) {
    EXPECT_EQ(GatewayValue(nullptr, QStringLiteral("Limit")), QString());
    EXPECT_EQ(GatewayElement(nullptr, QStringLiteral("Nadawcy")), nullptr);
}

// A Konfiguracja attribute in the parsed text already selects the configuration before any Set
// call. Setting an empty name then returns reads to the entry's own Limit.
TEST(GatewayValue, AConfigurationReadFromTheFileAppliesToo) {
    const auto entry = Tree(
        "<A Konfiguracja=\"K\"><Limit>1</Limit>"
        "<Konfiguracje><K><Limit>2</Limit></K></Konfiguracje></A>");
    EXPECT_EQ(ActiveConfiguration(entry.get()), u"K");
    EXPECT_EQ(GatewayValue(entry.get(), QStringLiteral("Limit")), u"2");
    SetActiveConfiguration(entry.get(), QString());
    EXPECT_EQ(GatewayValue(entry.get(), QStringLiteral("Limit")), u"1");
}

TEST(Catalogue, LooksUpWithoutLetterCaseAndFiltersSwitchedOffGateways) {
    const auto bramki = Tree(
        "<Bramki><Alfa/><Beta Wylaczona=\"1\"/><Gamma><Wylaczona>0</Wylaczona>"
        "</Gamma><Delta Wylaczona=\"tak\"/></Bramki>");
    // Child indexes start at 1, so Child(1) is Alfa, found here from an upper-case name.
    EXPECT_EQ(FindGateway(bramki.get(), QStringLiteral("ALFA")), bramki->Child(1));
    EXPECT_EQ(FindGateway(bramki.get(), QStringLiteral("Omega")), nullptr);
    EXPECT_EQ(FindGateway(bramki.get(), QString()), nullptr);
    EXPECT_EQ(FindGateway(nullptr, QStringLiteral("Alfa")), nullptr);

    QStringList enabled;
    // Beta drops out because of its attribute "1". Gamma's element "0" and Delta's "tak" do not
    // switch them off.
    for (const TxdataNode* entry : EnabledGateways(bramki.get()))
        enabled << entry->Name();
    // Only the exact "1" switches a gateway off.
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("Alfa"), QStringLiteral("Gamma"),
                                    QStringLiteral("Delta")}));
    // Null pointers are dropped as well: Child(2) is Beta (switched off), and Child(3) is Gamma,
    // which stays.
    EXPECT_EQ(WithoutDisabled({bramki->Child(2), nullptr, bramki->Child(3)}),
              std::vector<TxdataNode*>{bramki->Child(3)});
}

// The trees are created by member initialisers before SetUp fills them from the fixtures, so each
// test starts from unmerged copies.
struct MergeFixture : ::testing::Test {
    std::unique_ptr<TxdataNode> bramki = TxdataNode::Create(QStringLiteral("Bramki"));
    std::unique_ptr<TxdataNode> operatorzy = TxdataNode::Create(QStringLiteral("Operatorzy"));

    void SetUp() override {
        bramki->LoadFromFile(kFixtures + QStringLiteral("bramki.xml"));
        operatorzy->LoadFromFile(kFixtures + QStringLiteral("operatorzy.xml"));
    }

    // Lists the catalogue in child order, so the tests can check that merged entries land behind
    // the loaded ones.
    QStringList CatalogueIds() const {
        QStringList ids;
        for (const auto& entry : bramki->Children())
            ids << entry->Name();
        return ids;
    }

    // Returns an empty list when the operator or its Bramki element is missing, so absence and
    // emptiness read the same.
    QStringList OperatorList(const char* id) const {
        QStringList list;
        const TxdataNode* op = FindOperator(operatorzy.get(), QString::fromUtf8(id));
        if (const TxdataNode* bramkiList = op ? op->FindChild(QStringLiteral("Bramki")) : nullptr) {
            for (const auto& bramka : bramkiList->Children())
                list << bramka->Value();
        }
        return list;
    }
};

TEST_F(MergeFixture, AppendsNewGatewaysBehindTheShippedOnesAndListsThemForTheirOperators) {
    const TUserGatewayMerge merge = MergeUserGateways(bramki.get(), operatorzy.get(),
                                                      kFixtures + QStringLiteral("bramkiu.xml"));
    // The two ignored entries are the user's case-variant of Alfa and the second Moja, as checked
    // below.
    EXPECT_EQ(merge.Added, 2);
    EXPECT_EQ(merge.Ignored, 2);
    EXPECT_FALSE(merge.ReadError);

    EXPECT_EQ(CatalogueIds(), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta"),
                                           QStringLiteral("Moja"), QStringLiteral("Druga")}));
    // The shipped definition wins over the user's one of the same name in other letters, and
    // the first of two user definitions wins over the second.
    EXPECT_EQ(FindGateway(bramki.get(), QStringLiteral("Alfa"))->GetValue(QStringLiteral("Opis")),
              u"Bramka Alfa");
    EXPECT_EQ(FindGateway(bramki.get(), QStringLiteral("Moja"))->GetValue(QStringLiteral("Opis")),
              u"Moja bramka");

    // Moja is appended after the operator's existing entries rather than sorted in.
    EXPECT_EQ(OperatorList("OpA"), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta"),
                                                QStringLiteral("Moja")}));
    EXPECT_EQ(OperatorList("OpB"), (QStringList{QStringLiteral("Beta"), QStringLiteral("Moja")}));
    // An operator without a list gets one; an unknown operator is skipped.
    EXPECT_EQ(OperatorList("OpC"), QStringList{QStringLiteral("Moja")});
    // The merge does not create operators, so a name listed only in the user file stays absent.
    EXPECT_EQ(FindOperator(operatorzy.get(), QStringLiteral("Nieistniejacy")), nullptr);
    EXPECT_EQ(OperatorList("Nieznany"), QStringList());
}

// A file that does not exist is not a read error, and the catalogue keeps only its loaded entries.
TEST_F(MergeFixture, AMissingFileMergesNothing) {
    const TUserGatewayMerge merge = MergeUserGateways(
        bramki.get(), operatorzy.get(), kFixtures + QStringLiteral("nie-ma-takiego.xml"));
    EXPECT_EQ(merge.Added, 0);
    EXPECT_FALSE(merge.ReadError);
    EXPECT_EQ(CatalogueIds(), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta")}));
}

// The parse stops at the fault, but the entries read before it are still added to the catalogue
// and the operator lists, with ReadError set.
TEST_F(MergeFixture, ABrokenFileMergesTheEntriesReadBeforeTheFault) {
    const TUserGatewayMerge merge = MergeUserGateways(
        bramki.get(), operatorzy.get(), kFixtures + QStringLiteral("bramkiu_uszkodzony.xml"));
    EXPECT_TRUE(merge.ReadError);
    EXPECT_EQ(merge.Added, 1);
    EXPECT_EQ(CatalogueIds(), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta"),
                                           QStringLiteral("Pierwsza")}));
    EXPECT_EQ(OperatorList("OpB"),
              (QStringList{QStringLiteral("Beta"), QStringLiteral("Pierwsza")}));
}

TEST_F(MergeFixture, AGatewayAlreadyListedForAnOperatorIsNotListedTwice) {
    // OpB and OPB name the same operator when letter case is ignored, so Nowa is appended to its
    // list only once.
    const auto user = Tree("<U><Nowa><Operatorzy><O>OpB</O><O>OPB</O></Operatorzy></Nowa></U>");
    MergeUserGatewayTree(bramki.get(), operatorzy.get(), user.get());
    EXPECT_EQ(OperatorList("OpB"), (QStringList{QStringLiteral("Beta"), QStringLiteral("Nowa")}));
}

// A fixed clock and fixed formats make the recorded times exact text.
struct SendStateFixture : ::testing::Test {
    TTestClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))};
    // Declared after clock, so it is constructed after the clock and destroyed before it, and the
    // installed pointer never dangles.
    TScopedClock useClock{&clock};
    std::unique_ptr<TxdataNode> entry = Tree("<Alfa><Opis>Alfa</Opis></Alfa>");

    void SetUp() override {
        // These patterns decide the text that the Record and Text functions produce and that the
        // assertions compare.
        SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    }
};

TEST_F(SendStateFixture, RecordsTheLastSendPerAccountAndRecipient) {
    // Before any send, the text form is empty and the date form is invalid.
    EXPECT_EQ(LastGatewaySendText(entry.get(), QStringLiteral("jan")), QString());
    EXPECT_FALSE(LastGatewaySend(entry.get(), QStringLiteral("jan")).isValid());

    // RecordGatewaySend returns the formatted time it stored.
    EXPECT_EQ(RecordGatewaySend(entry.get(), QStringLiteral("jan"), QStringLiteral("48"),
                                QStringLiteral("601000001")),
              u"2024-03-05 14:30:15");
    // 20'000 ms moves the seconds from 15 to 35. That is the value the second send stores.
    clock.Advance(20'000);
    RecordGatewaySend(entry.get(), QStringLiteral("jan"), QStringLiteral("48"),
                      QStringLiteral("601000002"));

    // The account-level time is overwritten by each send, while the per-recipient times below stay
    // separate.
    EXPECT_EQ(entry->GetValue(QStringLiteral("Wyslane/jan/OstatniSMS")), u"2024-03-05 14:30:35");
    EXPECT_EQ(LastGatewaySend(entry.get(), QStringLiteral("jan")), clock.Now());
    // The first recipient keeps the earlier time although a later send went to another number.
    EXPECT_EQ(LastGatewaySendToText(entry.get(), QStringLiteral("jan"), QStringLiteral("48"),
                                    QStringLiteral("601000001")),
              u"2024-03-05 14:30:15");
    EXPECT_EQ(LastGatewaySendTo(entry.get(), QStringLiteral("jan"), QStringLiteral("48"),
                                QStringLiteral("601000002")),
              clock.Now());
    // Another account, and a recipient never sent to, have no history.
    EXPECT_EQ(LastGatewaySendText(entry.get(), QStringLiteral("ola")), QString());
    EXPECT_EQ(LastGatewaySendToText(entry.get(), QStringLiteral("jan"), QStringLiteral("48"),
                                    QStringLiteral("601000003")),
              QString());
}

TEST_F(SendStateFixture, KeysThatLookLikePathsNameTheirOwnElements) {
    // Slashes and ":1" in keys become literal element names, not paths. The two children appear in
    // the order they were recorded.
    RecordGatewaySend(entry.get(), QStringLiteral("jan/kowalski"), QStringLiteral("48"),
                      QStringLiteral("1"));
    RecordGatewaySend(entry.get(), QStringLiteral(":1"), QStringLiteral("48"), QStringLiteral("2"));
    const TxdataNode* sent = entry->FindChild(QStringLiteral("Wyslane"));
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->ChildCount(), 2);
    EXPECT_EQ(sent->Child(1)->Name(), u"jan/kowalski");
    EXPECT_EQ(sent->Child(2)->Name(), u":1");
    EXPECT_EQ(LastGatewaySendText(entry.get(), QStringLiteral(":1")), u"2024-03-05 14:30:15");
}

TEST_F(SendStateFixture, AMessageWithoutAccountUsesTheDefaultKey) {
    // An empty account resolves to the Domyslny element, and a null entry yields null.
    EXPECT_EQ(GatewaySendState(entry.get(), QString())->Name(), u"Domyslny");
    RecordGatewaySend(entry.get(), QString(), QStringLiteral("48"), QStringLiteral("601"));
    EXPECT_EQ(LastGatewaySendText(entry.get(), QStringLiteral("Domyslny")), u"2024-03-05 14:30:15");
    EXPECT_EQ(GatewaySendState(nullptr, QStringLiteral("jan")), nullptr);
}

}  // namespace
