/*
 * Tests loading the reference data and the accounts through the profile's real opening sequence.
 * Each test builds a temporary program and profile tree from fixtures and answers prompts from a
 * script. It also counts how often the updater callback runs. A missing or unparsable file among
 * prefiksy.xml, operatorzy.xml and bramki.xml raises one update question. "Yes" starts the updater
 * and loading goes on, while "no" shows a closing message, ends the opening and requests
 * termination. Other tests cover the merge of the user's gateways, the live default choice, the
 * sealed migration of old accounts and a fresh profile.
 */
#include "reference/Accounts.h"
#include "reference/ReferenceData.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "reference/ReferenceTestSupport.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "store/SecretBox.h"
#include "xml/XmlNode.h"

namespace {

const QString kFixtures = QStringLiteral(KURINOS_FIXTURES_DIR "/reference/");
// Compared verbatim with the message shown after the update question is refused.
const QString kEnd = QStringLiteral(
    "Program Kurinos R2 zakończy teraz swoje działanie. Uruchom go ponownie i jeżeli problem się "
    "powtórzy - dokonaj aktualizacji lub skontaktuj się z autorem.");

// Builds the exact question text for the given file name, so a test can check which file was
// reported.
QString Question(const char* file) {
    return QStringLiteral("Wystapił błąd w pliku konfiguracyjnym (") + QString::fromUtf8(file) +
           QStringLiteral("). Zaleca się aktualizację programu. Czy chcesz ją wykonać?");
}

// A program directory with the fixture reference files and one profile, opened through the real
// load sequence with the reference data and the accounts registered as the program does.
struct ProfileFixture : ::testing::Test {
    QTemporaryDir dir;
    TScriptedPrompts prompts;
    // Routes every prompt to the scripted answers for the test's lifetime. It is declared after
    // prompts so it never outlives them.
    TScopedPromptBoxes usePrompts{&prompts};
    // Incremented by the StartUpdater callback, so the tests can check whether a "yes" answer
    // started the updater.
    int updaterStarts = 0;

    QString Path(const QString& relative) const { return dir.path() + u'/' + relative; }
    QString SharedDir() const { return Path(QStringLiteral("program/dane/")); }
    QString ProfileDataDir() const { return Path(QStringLiteral("profile/Ogólny/dane/")); }

    // The fixture bramki_konta.xml is installed under the name bramki.xml, which is the name the
    // loader reads.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(SharedDir());
        QDir().mkpath(ProfileDataDir());
        for (const char* name : {"prefiksy.xml", "operatorzy.xml"}) {
            Copy(kFixtures + QString::fromUtf8(name), SharedDir() + QString::fromUtf8(name));
        }
        Copy(kFixtures + QStringLiteral("bramki_konta.xml"),
             SharedDir() + QStringLiteral("bramki.xml"));
        // The one-time notices about older versions are not what these tests are about.
        Write(SharedDir() + QStringLiteral("update_check.xml"),
              "<Kompatybilnosc><U17092003>1</U17092003><U21092004>1</U21092004></Kompatybilnosc>");
    }

    // QFile::copy fails when the target exists, so the target is removed first.
    static void Copy(const QString& from, const QString& to) {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The reference subsystem is registered first because the accounts subsystem is built from a
    // reference to it.
    std::unique_ptr<TProfileContext> Context() {
        TProfileEnvironment env;
        env.ProgramDir = Path(QStringLiteral("program/"));
        env.AppDataDir = Path(QStringLiteral("appdata/"));
        env.ProfileIniPath = Path(QStringLiteral("profile.ini"));
        env.ProfileRootOverride = Path(QStringLiteral("profile/"));
        env.SecretKeyPath = Path(QStringLiteral("klucz"));
        env.LockDir = Path(QStringLiteral("locks"));
        // The lambda captures the fixture, so a context must not outlive it.
        env.StartUpdater = [this] { ++updaterStarts; };
        auto ctx = std::make_unique<TProfileContext>(std::move(env));
        TReferenceData& reference = ctx->AddSubsystem(std::make_unique<TReferenceData>());
        ctx->AddSubsystem(std::make_unique<TAccounts>(reference));
        return ctx;
    }

    std::vector<TPromptCall> Questions() const {
        std::vector<TPromptCall> questions;
        for (const TPromptCall& call : prompts.Calls()) {
            if (call.Kind == TPromptKind::Question)
                questions.push_back(call);
        }
        return questions;
    }
};

TEST_F(ProfileFixture, LoadsPrefixesOperatorsCatalogueAndTheUsersGateways) {
    // Placing bramkiu.xml in the profile's data folder makes the opening merge it, giving Added ==
    // 2 below.
    Copy(kFixtures + QStringLiteral("bramkiu.xml"),
         ProfileDataDir() + QStringLiteral("bramkiu.xml"));
    auto ctx = Context();
    ASSERT_TRUE(ctx->Open()) << ctx->Error().toStdString();
    EXPECT_TRUE(prompts.Calls().empty()) << prompts.Describe().toStdString();

    const auto* reference = ctx->Reference();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->Prefiksy()->Name(), u"Prefiksy");
    EXPECT_EQ(reference->Bramki()->Name(), u"Bramki");
    // 601234567 splits as 601 + 234567 under the fixture prefixes, and that prefix belongs to OpB.
    EXPECT_EQ(reference->NumberOperator(QStringLiteral("48"), QStringLiteral("601234567")), u"OpB");
    EXPECT_EQ(reference->NumberSuffix(QStringLiteral("48"), QStringLiteral("601234567")),
              u"234567");
    EXPECT_EQ(reference->UserGateways().Added, 2);

    // The user's gateway is offered for its operators, behind the shipped ones.
    const TRecipientGateways forA =
        reference->GatewaysForRecipient(QStringLiteral("48"), QStringLiteral("600000000"));
    QStringList ids;
    for (const TxdataNode* gateway : forA.Gateways)
        ids << gateway->Name();
    EXPECT_EQ(
        ids, (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta"), QStringLiteral("Moja")}));
    ASSERT_NE(forA.Default, nullptr);
    EXPECT_EQ(forA.Default->Name(), u"Alfa");

    // The defaults follow the user's choice in the profile's configuration.
    ctx->Configuration().SetDefaultGateway(forA.Operator, QStringLiteral("Moja"));
    EXPECT_EQ(reference->OperatorDefaultGateway(forA.Operator)->Name(), u"Moja");

    // Closing releases the loaded trees, so the catalogue pointer becomes null.
    ctx->Close();
    EXPECT_EQ(reference->Bramki(), nullptr);
}

struct BrokenCase {
    const char* file;
    // Missing, or replaced by text that does not parse.
    bool missing;
    bool answerYes;
};

class BrokenShippedFile : public ProfileFixture,
                          public ::testing::WithParamInterface<BrokenCase> {};

// The prompt script answers the single question. The outcome of Open, the updater count and the
// state of later steps all depend on that answer.
TEST_P(BrokenShippedFile, AsksForTheUpdateAndEndsTheOpeningOnNo) {
    const BrokenCase& c = GetParam();
    const QString path = SharedDir() + QString::fromUtf8(c.file);
    if (c.missing) {
        QFile::remove(path);
    } else {
        // Mismatched tags, so the file exists but does not parse.
        Write(path, "<Wadliwy><A></B></Wadliwy>");
    }
    prompts.AnswerQuestion(c.answerYes);
    auto ctx = Context();
    const bool opened = ctx->Open();

    const std::vector<TPromptCall> questions = Questions();
    ASSERT_EQ(questions.size(), 1u) << prompts.Describe().toStdString();
    EXPECT_EQ(questions[0].Prompt, Question(c.file));
    EXPECT_EQ(questions[0].Title, u"Błąd");
    EXPECT_TRUE(prompts.Unexpected().empty());

    const auto* reference = ctx->Reference();
    // After "yes" the other files and the accounts still load, and no message follows the
    // question.
    if (c.answerYes) {
        EXPECT_TRUE(opened) << ctx->Error().toStdString();
        EXPECT_EQ(updaterStarts, 1);
        EXPECT_TRUE(prompts.Messages().isEmpty());
        // Loading went on with the other files.
        EXPECT_NE(reference->Bramki(), nullptr);
        EXPECT_NE(ctx->Accounts()->Accounts(), nullptr);
    } else {
        EXPECT_FALSE(opened);
        EXPECT_FALSE(ctx->IsOpen());
        EXPECT_TRUE(ctx->TerminateRequested());
        EXPECT_TRUE(ctx->Error().contains(QString::fromUtf8(c.file)));
        EXPECT_EQ(updaterStarts, 0);
        ASSERT_EQ(prompts.Calls().size(), 2u);
        EXPECT_EQ(prompts.Calls()[1].Kind, TPromptKind::Message);
        EXPECT_EQ(prompts.Calls()[1].Prompt, kEnd);
        EXPECT_EQ(prompts.Calls()[1].Title, u"Informacja");
        // The steps after the refusal never ran.
        EXPECT_EQ(ctx->Accounts()->Accounts(), nullptr);
    }
}

// Each file appears once missing and once unparsable, and the two cases for a file use opposite
// answers.
const BrokenCase kBrokenCases[] = {
    {"prefiksy.xml", true, false},    {"prefiksy.xml", false, true}, {"operatorzy.xml", true, true},
    {"operatorzy.xml", false, false}, {"bramki.xml", false, false},  {"bramki.xml", true, true},
};

INSTANTIATE_TEST_SUITE_P(ReferenceData, BrokenShippedFile, ::testing::ValuesIn(kBrokenCases));

// LoadFiles is called without an updater. A "yes" still lets loading continue with an empty
// operator tree.
TEST_F(ProfileFixture, WithoutAnUpdaterYesStillGoesOn) {
    QFile::remove(SharedDir() + QStringLiteral("operatorzy.xml"));
    prompts.AnswerYes();
    TReferenceData reference;
    EXPECT_TRUE(reference.LoadFiles(SharedDir(), ProfileDataDir(), nullptr));
    ASSERT_NE(reference.Operatorzy(), nullptr);
    EXPECT_EQ(reference.Operatorzy()->ChildCount(), 0);
    // Prefixes still name OpC, but the empty operator tree has no entry to find for it.
    EXPECT_EQ(reference.NumberOperator(QStringLiteral("420"), QStringLiteral("1")), u"OpC");
    EXPECT_EQ(reference.FindOperator(QStringLiteral("OpC")), nullptr);
}

// The first opening converts the old account file and shows one message. The second opening finds
// nothing left to convert and shows no prompt.
TEST_F(ProfileFixture, MigratesOldAccountsOnceAndSavesThemSealed) {
    Copy(kFixtures + QStringLiteral("uzytkownicy_stary.xml"),
         ProfileDataDir() + QStringLiteral("uzytkownicy.xml"));
    {
        auto ctx = Context();
        ASSERT_TRUE(ctx->Open()) << ctx->Error().toStdString();
        EXPECT_EQ(prompts.Messages().size(), 1);
        EXPECT_TRUE(prompts.Messages().value(0).startsWith(QStringLiteral("Możesz usunąć plik")));

        // Saved at once, before any shut-down: the file has the accounts, passwords sealed.
        auto saved = TxdataNode::Create();
        saved->LoadFromFile(ctx->Paths().ConfigPath);
        EXPECT_EQ(saved->GetValue(QStringLiteral("Uzytkownicy/Alfa/Wybrany")), u"jan");
        const QString stored =
            saved->GetValue(QStringLiteral("Uzytkownicy/Alfa/Uzytkownicy/:1/Haslo"));
        EXPECT_TRUE(TSecretBox::IsSealed(stored));
        EXPECT_FALSE(saved->AsText().contains(QStringLiteral("tajne")));

        // The sender and the windows read them opened.
        const TAccountBook book = ctx->Accounts()->Book();
        const auto message = Tree(R"(<SMS Bramka="Alfa"/>)");
        EXPECT_EQ(book.MessageAccountValue(message.get(), QStringLiteral("Haslo")), u"tajne-jana");
        EXPECT_EQ(book.AccountKey(book.MessageAccount(message.get()), QStringLiteral("Alfa")),
                  u"jan");
        ctx->Close();
    }
    // Reset clears the recorded calls, so the check below sees only prompts from the second
    // opening.
    prompts.Reset();
    auto again = Context();
    ASSERT_TRUE(again->Open());
    EXPECT_TRUE(prompts.Calls().empty());
    EXPECT_TRUE(QFile::exists(ProfileDataDir() + QStringLiteral("uzytkownicy.xml")));
    const TAccountBook book = again->Accounts()->Book();
    // The account named on the message is used instead of the selected one.
    const auto message = Tree(R"(<SMS Bramka="Alfa" Uzytkownik="ola"/>)");
    EXPECT_EQ(book.MessageAccountValue(message.get(), QStringLiteral("Haslo")), u"tajne-oli");
}

// With no account file, the accounts node is an empty Uzytkownicy element inside the configuration
// root. The book shares the reference catalogue rather than holding a copy.
TEST_F(ProfileFixture, AFreshProfileGetsAnEmptyAccountList) {
    auto ctx = Context();
    ASSERT_TRUE(ctx->Open());
    TxdataNode* accounts = ctx->Accounts()->Accounts();
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(accounts, ctx->Configuration().Root()->FindChild(QStringLiteral("Uzytkownicy")));
    EXPECT_EQ(accounts->ChildCount(), 0);
    EXPECT_EQ(ctx->Accounts()->Book().Catalogue(), ctx->Reference()->Bramki());
}

}  // namespace
