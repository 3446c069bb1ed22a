// queue add: a message stored as the compose window stores it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestPaths.h"
#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "xml/XmlNode.h"

namespace {

// Checks that "queue add" writes records into the profile's smsy.xml queue the way the compose
// window would, by running the CLI in a sandbox and then reading that file back. Run puts the
// sandbox directories, fixed date and time formats and --no in front of every call. Add builds on
// Run with a fixed number and a gateway. Records reloads the file on each call, so every assertion
// sees what the command saved rather than anything held in memory.
class CliQueueAddTest : public CliSandboxTest {
protected:
    QString Queue() const { return Path(QStringLiteral("profile/Ogólny/dane/smsy.xml")); }

    TCliRun Run(const QStringList& args) const {
        return RunCliCaptured(QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                                          QStringLiteral("--profile-root"), ProfileRoot(),
                                          QStringLiteral("--date-format"),
                                          QStringLiteral("yyyy-MM-dd"),
                                          QStringLiteral("--time-format"),
                                          QStringLiteral("HH:mm:ss"), QStringLiteral("--no")} +
                              args);
    }
    // Extra options come after the fixed --numer and --bramka. A test can therefore add more
    // options, such as a repeated --uzytkownik, but it changes the gateway only through the second
    // parameter.
    TCliRun Add(const QStringList& args, const QString& gateway = QStringLiteral("Demo")) const {
        return Run(QStringList{QStringLiteral("queue"), QStringLiteral("add"),
                               QStringLiteral("--numer"), QStringLiteral("600100200"),
                               QStringLiteral("--bramka"), gateway} +
                   args);
    }
    // Returns a new tree read from disk on every call. Records are reached by 1-based Child
    // indexes, as the tests use Child(1) up to Child(ChildCount()).
    std::unique_ptr<TxdataNode> Records() const {
        auto tree = TxdataNode::Create();
        tree->LoadFromFile(Queue());
        return tree;
    }
};

TEST_F(CliQueueAddTest, PrintsThePositionsOfTheRecordsItStored) {
    // The text has Polish letters and a line break, so the assertions below can check how Tresc is
    // stored.
    TCliRun run = Add({QStringLiteral("--tresc"), QStringLiteral("Dzień dobry\nco słychać?"),
                       QStringLiteral("--nadawca"), QStringLiteral("Jan")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // The command prints the 1-based position of each record it stores, one per line; on the empty
    // queue the first record gets position 1.
    EXPECT_EQ(run.Out, QByteArray("1\n"));
    // Two accounts make two records of the same text.
    run = Add({QStringLiteral("--tresc"), QStringLiteral("x"), QStringLiteral("--uzytkownik"),
               QStringLiteral("a"), QStringLiteral("--uzytkownik"), QStringLiteral("b")});
    // The queue already holds one record, so the two records made for the two --uzytkownik values
    // take positions 2 and 3.
    EXPECT_EQ(run.Out, QByteArray("2\n3\n"));

    const auto tree = Records();
    ASSERT_EQ(tree->ChildCount(), 3);
    const TxdataNode* first = tree->Child(1);
    // As the expected value shows, the stored text loses its diacritics and the \n becomes \r\n.
    EXPECT_EQ(first->GetValue(QStringLiteral("Tresc")),
              QStringLiteral("Dzien dobry\r\nco slychac?"));
    EXPECT_EQ(first->GetValue(QStringLiteral("Nadawca")), QStringLiteral("Jan"));
    // Archiwizuj is 1 when neither an option nor the configuration sets it.
    EXPECT_EQ(first->GetValue(QStringLiteral("Archiwizuj")), QStringLiteral("1"));
    // Record 3 carries the second --uzytkownik value, so accounts are stored in the order they are
    // given.
    EXPECT_EQ(tree->Child(3)->GetValue(QStringLiteral("Uzytkownik")), QStringLiteral("b"));
}

TEST_F(CliQueueAddTest, DefaultsComeFromTheConfigurationAndOptionsWin) {
    // With KasujPoWyslaniu set to 1, a new record defaults to Archiwizuj=0, which record 1 shows
    // below.
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"),
                   QStringLiteral("KasujPoWyslaniu"), QStringLiteral("1")})
                  .ExitCode,
              kExitOk);
    // These 700 characters are stored as two records. Because of --no-numeruj, the parts get no
    // "1/" prefix.
    const QString longText(700, u'x');
    ASSERT_EQ(Add({QStringLiteral("--tresc"), longText, QStringLiteral("--no-numeruj")}).ExitCode,
              kExitOk);
    ASSERT_EQ(Add({QStringLiteral("--tresc"), QStringLiteral("y"), QStringLiteral("--archiwizuj")})
                  .ExitCode,
              kExitOk);
    const auto tree = Records();
    ASSERT_EQ(tree->ChildCount(), 3);  // two unnumbered parts, then the short one
    EXPECT_FALSE(
        tree->Child(1)->GetValue(QStringLiteral("Tresc")).startsWith(QStringLiteral("1/")));
    EXPECT_EQ(tree->Child(1)->GetValue(QStringLiteral("Archiwizuj")), QStringLiteral("0"));
    // --archiwizuj wins over the configured default for record 3.
    EXPECT_EQ(tree->Child(3)->GetValue(QStringLiteral("Archiwizuj")), QStringLiteral("1"));
}

TEST_F(CliQueueAddTest, TimedMessage) {
    ASSERT_EQ(
        Add({QStringLiteral("--tresc"), QStringLiteral("x"), QStringLiteral("--termin-timer"),
             QStringLiteral("2026-12-24"), QStringLiteral("8:05"), QStringLiteral("--tylko-raz")})
            .ExitCode,
        kExitOk);
    const auto tree = Records();
    const TxdataNode* record = tree->Child(1);
    EXPECT_EQ(record->GetValue(QStringLiteral("Termin")), QStringLiteral("1"));
    EXPECT_EQ(record->GetValue(QStringLiteral("TerminTimer")), QStringLiteral("1"));
    EXPECT_EQ(record->GetValue(QStringLiteral("TerminData")), QStringLiteral("2026-12-24"));
    // The hour given as 8:05 is stored with two digits, and the date keeps the yyyy-MM-dd form it
    // was given in.
    EXPECT_EQ(record->GetValue(QStringLiteral("TerminGodzina")), QStringLiteral("08:05"));
    EXPECT_EQ(record->GetValue(QStringLiteral("TylkoRaz")), QStringLiteral("1"));
}

TEST_F(CliQueueAddTest, RefusalsStoreNothing) {
    // Each case gives the gateway, the extra options, the expected exit code and a text that
    // stderr must contain. The reason also labels a failed expectation.
    struct Case {
        const char* gateway;
        QStringList args;
        int exitCode;
        const char* reason;
    } cases[] = {
        {"Brak",
         {QStringLiteral("--tresc"), QStringLiteral("x")},
         kExitFailed,
         "Nie ma bramki Brak"},
        {"Email",
         {QStringLiteral("--tresc"), QStringLiteral("x"), QStringLiteral("--flash")},
         kExitFailed,
         "nie ma wiadomości flash"},
        {"Demo", {}, kExitFailed, "Musisz wpisać treść SMSa!"},
        {"Demo",
         {QStringLiteral("--tresc"), QStringLiteral("x"), QStringLiteral("--termin-timer"),
          QStringLiteral("jutro"), QStringLiteral("8:00")},
         kExitFailed,
         "Nieprawidłowy termin"},
        {"Demo",
         {QStringLiteral("--tresc"), QStringLiteral("x"), QStringLiteral("--tresc-file"),
          QStringLiteral("f")},
         kExitUsage,
         "--tresc"},
    };
    // Every case goes through Add, so it keeps the fixed number. Only the last case, which gives
    // both --tresc and --tresc-file, is a usage error; the others are refusals with kExitFailed.
    for (const Case& c : cases) {
        const TCliRun run = Add(c.args, QString::fromUtf8(c.gateway));
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.reason;
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.reason)))
            << run.ErrText().toStdString();
    }
    // Without --bramka the compose window's own warning answers.
    const TCliRun noGateway =
        Run({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
             QStringLiteral("600100200"), QStringLiteral("--tresc"), QStringLiteral("x")});
    EXPECT_EQ(noGateway.ExitCode, kExitFailed);
    EXPECT_TRUE(noGateway.ErrText().contains(QStringLiteral("Musisz wybrać bramkę!")))
        << noGateway.ErrText().toStdString();
    // This is checked once, after all six attempts: none of them left a record.
    EXPECT_EQ(Records()->ChildCount(), 0);
}

}  // namespace
