/*
 * Loads the shipped prefix and operator XML files into two TxdataNode trees and checks their
 * contents against the lookup functions. Each test gets a fresh fixture whose SetUp fills both
 * trees, so the tests depend on the files under the source tree's data directory. One test maps a
 * table of real numbers to expected operator ids. The other walks every prefix entry and demands a
 * complete operator record, logo files that exist, and a gateway list drawn only from the shipped
 * catalogue.
 */
#include "reference/Numbers.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "reference/ReferenceTestSupport.h"
#include "xml/XmlNode.h"

namespace {

// The macro is pasted into the literal at compile time, so the paths point into the source tree;
// the trailing slash lets file names be appended directly.
const QString kData = QStringLiteral(KURINOS_SOURCE_DIR "/data/");

// The gateways the shipped catalogue defines.
const QSet<QString> kCatalogueIds = {QStringLiteral("Demo"), QStringLiteral("Kannel"),
                                     QStringLiteral("Email"), QStringLiteral("SMSAPI"),
                                     QStringLiteral("Twilio")};

struct ShippedFiles : ::testing::Test {
    std::unique_ptr<TxdataNode> prefiksy = TxdataNode::Create(QStringLiteral("Prefiksy"));
    std::unique_ptr<TxdataNode> operatorzy = TxdataNode::Create(QStringLiteral("Operatorzy"));

    // Both trees are created empty at construction and filled here, before every test body runs.
    void SetUp() override {
        prefiksy->LoadFromFile(kData + QStringLiteral("dane/prefiksy.xml"));
        operatorzy->LoadFromFile(kData + QStringLiteral("dane/operatorzy.xml"));
    }
};

struct RealNumber {
    const char* kraj;
    const char* numer;
    const char* op;
};

// Each row gives a country code, a national number and the operator id that NumberOperator must
// return for it.
const RealNumber kRealNumbers[] = {
    {"48", "501234567", "Orange"},
    {"48", "512345678", "Orange"},
    {"48", "601234567", "Plus"},
    {"48", "691234567", "Plus"},
    {"48", "600123456", "TMobile"},
    {"48", "880123456", "TMobile"},
    {"48", "790123456", "Play"},
    {"48", "530123456", "Play"},
    // Blocks inside another network's range.
    {"48", "795123456", "TMobile"},
    {"48", "532123456", "TMobile"},
    // Blocks held by others than the four networks.
    {"48", "699561234", "Inny"},
    // A Warsaw landline is no mobile number.
    {"48", "221234567", "Nieznany"},
    {"49", "15112345678", "Zagranica"},
    {"44", "7700900123", "Zagranica"},
    {"7", "9161234567", "Nieznany"},
};

TEST_F(ShippedFiles, RecogniseRealNumbers) {
    for (const RealNumber& n : kRealNumbers) {
        EXPECT_EQ(
            NumberOperator(prefiksy.get(), QString::fromUtf8(n.kraj), QString::fromUtf8(n.numer)),
            QString::fromUtf8(n.op))
            << n.kraj << " " << n.numer;
    }
    // Expects 48 to come first in the list that CountryCodes returns.
    EXPECT_EQ(CountryCodes(prefiksy.get()).value(0), u"48");
}

TEST_F(ShippedFiles, EveryOperatorIsDescribedAndReachableThroughShippedGateways) {
    // Seeded with the fallback id so that its operator record is checked too, even if no prefix
    // entry names it.
    QSet<QString> named{QStringLiteral("Nieznany")};
    for (const auto& country : prefiksy->Children()) {
        for (const auto& prefix : country->Children()) {
            named.insert(prefix->GetValue(QStringLiteral("Operator")));
        }
        const QString logo = CountryLogo(prefiksy.get(), country->Name());
        if (!logo.isEmpty()) {
            EXPECT_TRUE(QFile::exists(kData + QStringLiteral("grafika/") + logo))
                << logo.toStdString();
        }
    }
    for (const QString& id : named) {
        const TxdataNode* op = FindOperator(operatorzy.get(), id);
        // ASSERT ends the test here, since the lines below dereference op.
        ASSERT_NE(op, nullptr) << id.toStdString();
        EXPECT_FALSE(op->GetValue(QStringLiteral("Opis")).isEmpty()) << id.toStdString();
        EXPECT_TRUE(QFile::exists(kData + QStringLiteral("grafika/") +
                                  op->GetValue(QStringLiteral("Logo"))))
            << id.toStdString();
        const TxdataNode* list = op->FindChild(QStringLiteral("Bramki"));
        ASSERT_NE(list, nullptr) << id.toStdString();
        QSet<QString> listed;
        for (const auto& bramka : list->Children())
            listed.insert(bramka->Value());
        EXPECT_TRUE(listed.contains(op->GetValue(QStringLiteral("DomyslnaBramka"))))
            << id.toStdString();
        // QSet::contains with a set is a subset test: every listed gateway must be one of the
        // catalogue ids.
        EXPECT_TRUE(kCatalogueIds.contains(listed)) << id.toStdString();
    }
    // Descriptions are read as windows-1250.
    EXPECT_TRUE(FindOperator(operatorzy.get(), QStringLiteral("Inny"))
                    ->GetValue(QStringLiteral("Opis"))
                    .contains(QStringLiteral("sieć")));
}

}  // namespace
