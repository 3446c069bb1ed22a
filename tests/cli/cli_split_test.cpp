// The split command: the compose window's counters and the stored parts of a message.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "TestPaths.h"
#include "messages/DataCore.h"
#include "store/ProfileContext.h"

namespace {

// Runs the split command of the command-line program against a sandbox profile that holds the test
// gateways file, and checks its standard output exactly: three counter lines, then each stored
// part of the message on its own line, with CR LF printed as the escapes \r\n. SetUp opens the
// profile once in-process so its data directory exists, then copies the gateways file into it.
// Every later call goes through Run, which points the program at that same sandbox. The tests
// cover command-line options, defaults set with the config command, and the error paths with their
// exit codes. kFixtures ends in a slash, so file names can be appended directly.
const QString kFixtures = QStringLiteral(KURINOS_FIXTURES_DIR "/cli/");

// Builds a body of count copies of one Latin-1 character, so the part lengths in the expectations
// read as plain numbers; for example, Chars(139, '.') is the fill-up run.
QString Chars(int count, char c = 'a') {
    return QString(count, QLatin1Char(c));
}

class CliSplitTest : public CliSandboxTest {
protected:
    void SetUp() override {
        CliSandboxTest::SetUp();
        // The gateways of these tests are the profile's own.
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = ProfileRoot();
        // Opening a context with these paths sets up the sandbox profile and its data directory,
        // so Paths().DataFile below names a file inside the profile that the command-line runs
        // will use.
        TProfileContext context(env);
        AddDataCoreSubsystems(context);
        ASSERT_TRUE(context.Open()) << context.Error().toStdString();
        // QFile::copy does not overwrite an existing file, so this assertion also fails if the
        // profile already holds a bramkiu.xml.
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("bramkiu.xml"),
                                context.Paths().DataFile(QStringLiteral("bramkiu.xml"))));
    }

    // Every run gets the sandbox program directory and profile root in front of its own arguments,
    // so the command reads the profile prepared in SetUp.
    TCliRun Run(const QStringList& args) const {
        return RunCliCaptured(QStringList{QStringLiteral("--program-dir"), ProgramDir(),
                                          QStringLiteral("--profile-root"), ProfileRoot()} +
                              args);
    }
    TCliRun Split(const QStringList& args) const {
        return Run(QStringList{QStringLiteral("split")} + args);
    }
};

// One row of the table: name labels a failure, args follow the split word, and expected is the
// whole standard output.
struct TSplitCase {
    const char* name;
    QStringList args;
    QString expected;
};

TEST_F(CliSplitTest, CountersThenOnePartPerLine) {
    const QString bramka = QStringLiteral("--bramka");
    const QString tresc = QStringLiteral("--tresc");
    const QString numeruj = QStringLiteral("--numeruj");
    const QString noNumeruj = QStringLiteral("--no-numeruj");
    const QString noUzupelniaj = QStringLiteral("--no-uzupelniaj");
    const QString testowa = QStringLiteral("Testowa");
    // Each expectation opens with the number of parts, the characters left in the last part, and
    // the real number of SMS. With the test gateway a part holds 160 characters including its
    // prefix. 1/2\r\n counts 5, so 155 letters fit in the first part. The second part uses 5 + 15
    // = 20, which leaves 140. Fill-up pads the last part to the full 160 with 139 dots and a
    // closing #.
    const TSplitCase cases[] = {
        {"numbered parts with their prefixes",
         {bramka, testowa, tresc, Chars(170), numeruj, noUzupelniaj},
         QStringLiteral("Ilość SMS: 2\nPozostało znaków: 140\nRzeczywiste SMSy: 2\n1/2\\r\\n") +
             Chars(155) + QStringLiteral("\n2/2\\r\\n") + Chars(15) + u'\n'},
        {"fill-up completes the short last part",
         {bramka, testowa, tresc, Chars(170), numeruj, QStringLiteral("--uzupelniaj")},
         QStringLiteral("Ilość SMS: 2\nPozostało znaków: 140\nRzeczywiste SMSy: 2\n1/2\\r\\n") +
             Chars(155) + QStringLiteral("\n2/2\\r\\n") + Chars(15) + Chars(139, '.') +
             QStringLiteral("#\n")},
        {"a line feed becomes CR LF and counts twice",
         {bramka, testowa, tresc, QStringLiteral("Ala\nma kota"), noNumeruj, noUzupelniaj},
         QStringLiteral("Ilość SMS: 1\nPozostało znaków: 148\nRzeczywiste SMSy: 1\n"
                        "Ala\\r\\nma kota\n")},
        {"the identifier is found in any letter case; flash lowers the limit",
         {bramka, QStringLiteral("TESTOWA"), tresc, Chars(100), QStringLiteral("--flash"),
          noNumeruj, noUzupelniaj},
         QStringLiteral("Ilość SMS: 2\nPozostało znaków: 40\nRzeczywiste SMSy: 2\n") + Chars(70) +
             u'\n' + Chars(30) + u'\n'},
        {"the sender choice switches to the configuration with limit 70",
         {bramka, testowa, tresc, Chars(100), QStringLiteral("--nadawca"), QStringLiteral("Firma"),
          noNumeruj, noUzupelniaj},
         QStringLiteral("Ilość SMS: 2\nPozostało znaków: 30\nRzeczywiste SMSy: 2\n") + Chars(65) +
             u'\n' + Chars(35) + u'\n'},
        {"the sender is cut to the field's 11 characters",
         {bramka, testowa, tresc, Chars(150), QStringLiteral("--nadawca"),
          QStringLiteral("ABCDEFGHIJKLMNOP"), noNumeruj, noUzupelniaj},
         QStringLiteral("Ilość SMS: 2\nPozostało znaków: 148\nRzeczywiste SMSy: 2\n") + Chars(149) +
             u'\n' + Chars(1) + u'\n'},
        {"Polish letters are replaced unless sent as Unicode",
         {bramka, testowa, QStringLiteral("--tresc-file"),
          kFixtures + QStringLiteral("tresc_utf8.txt")},
         QStringLiteral("Ilość SMS: 1\nPozostało znaków: 152\nRzeczywiste SMSy: 1\n"
                        "zazolc\\r\\n") +
             Chars(151, '.') + QStringLiteral("#\n")},
        {"compression",
         {bramka, testowa, tresc, QStringLiteral("ala ma kota"), QStringLiteral("--kompresuj"),
          noNumeruj, noUzupelniaj},
         QStringLiteral("Ilość SMS: 1\nPozostało znaków: 151\nRzeczywiste SMSy: 1\n"
                        "alaMaKota\n")},
        {"Unicode keeps them",
         {bramka, testowa, QStringLiteral("--tresc-file"),
          kFixtures + QStringLiteral("tresc_utf8.txt"), QStringLiteral("--unicode"), noUzupelniaj},
         QStringLiteral("Ilość SMS: 1\nPozostało znaków: 152\nRzeczywiste SMSy: 1\n"
                        "zażółć\\r\\n\n")},
    };
    // In the other rows, flash gives a limit of 70, so 100 letters become 70 and 30, with 40 left.
    // The sender rows fit a limit reduced by the sender's length: Firma gives 70 - 5 = 65, and the
    // 11-character sender gives 160 - 11 = 149. Each line feed counts as two, so Ala\nma kota uses
    // 12 and leaves 148. The UTF-8 file gives 8 characters with its CR LF, padded with 151 dots
    // and a #.
    for (const TSplitCase& c : cases) {
        const TCliRun run = Split(c.args);
        // EXPECT lets the loop run every row after a failure, and the row name and error text
        // identify which one broke.
        EXPECT_EQ(run.ExitCode, kExitOk) << c.name << ": " << run.ErrText().toStdString();
        EXPECT_EQ(run.OutText(), c.expected) << c.name;
    }
}

TEST_F(CliSplitTest, OptionDefaultsComeFromTheConfiguration) {
    const QStringList args{QStringLiteral("--bramka"), QStringLiteral("Testowa"),
                           QStringLiteral("--tresc"), Chars(170)};
    // Numbering and fill-up are on by default.
    EXPECT_EQ(
        Split(args).OutText(),
        QStringLiteral("Ilość SMS: 2\nPozostało znaków: 140\nRzeczywiste SMSy: 2\n1/2\\r\\n") +
            Chars(155) + QStringLiteral("\n2/2\\r\\n") + Chars(15) + Chars(139, '.') +
            QStringLiteral("#\n"));
    // Numbering and fill-up are turned off through the config command, with no option on the split
    // command line; the stored values are 0 and 1.
    for (const char* key : {"Numeruj", "Uzupelniaj"}) {
        ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QLatin1String(key),
                       QStringLiteral("0")})
                      .ExitCode,
                  kExitOk);
    }
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Kompresuj"),
                   QStringLiteral("1")})
                  .ExitCode,
              kExitOk);
    // Without prefixes a part holds all 160 characters, so 170 letters become 160 and 10, with 150
    // left; compression leaves a run of one letter unchanged.
    EXPECT_EQ(Split(args).OutText(),
              QStringLiteral("Ilość SMS: 2\nPozostało znaków: 150\nRzeczywiste SMSy: 2\n") +
                  Chars(160) + u'\n' + Chars(10) + u'\n');
    // Compression turned on by configuration acts like --kompresuj: spaces are dropped and the
    // next letter is raised, giving 9 characters and 151 left.
    EXPECT_EQ(Split({QStringLiteral("--bramka"), QStringLiteral("Testowa"),
                     QStringLiteral("--tresc"), QStringLiteral("ala ma kota")})
                  .OutText(),
              QStringLiteral("Ilość SMS: 1\nPozostało znaków: 151\nRzeczywiste SMSy: 1\n"
                             "alaMaKota\n"));
}

TEST_F(CliSplitTest, Errors) {
    // Each row gives the arguments, the exit code, a fragment that the error text must contain,
    // and the exact standard output; an empty output means nothing was printed there.
    const struct {
        QStringList args;
        int exitCode;
        const char* error;
        const char* output;
    } cases[] = {
        {{QStringLiteral("--tresc"), QStringLiteral("x")}, kExitUsage, "brak opcji --bramka", ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Testowa"), QStringLiteral("--tresc"),
          QStringLiteral("x"), QStringLiteral("--tresc-file"), kFixtures + QStringLiteral("x")},
         kExitUsage,
         "nie obie",
         ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Brak"), QStringLiteral("--tresc"),
          QStringLiteral("x")},
         kExitFailed,
         "Nie ma bramki Brak",
         ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Wylaczona"), QStringLiteral("--tresc"),
          QStringLiteral("x")},
         kExitFailed,
         "Nie ma bramki Wylaczona",
         ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Zepsuta"), QStringLiteral("--tresc"),
          QStringLiteral("x"), QStringLiteral("--flash")},
         kExitFailed,
         "Bramka Zepsuta nie ma wiadomości flash.",
         ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Zepsuta"), QStringLiteral("--tresc"),
          QStringLiteral("x"), QStringLiteral("--nadawca"), QStringLiteral("Jan")},
         kExitFailed,
         "Bramka Zepsuta nie ma pola nadawcy.",
         ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Testowa"), QStringLiteral("--tresc-file"),
          kFixtures + QStringLiteral("brak.txt")},
         kExitFailed,
         "Nie można odczytać pliku",
         ""},
        {{QStringLiteral("--bramka"), QStringLiteral("Testowa"), QStringLiteral("--tresc-file"),
          kFixtures + QStringLiteral("tresc_zla.txt")},
         kExitFailed,
         "nie jest tekstem UTF-8",
         ""},
        // The counters of a limit that is no number, then the refusal to store.
        {{QStringLiteral("--bramka"), QStringLiteral("Zepsuta"), QStringLiteral("--tresc"),
          QStringLiteral("x")},
         kExitFailed,
         "abc",
         "Ilość SMS: 1\nPozostało znaków: duuuużooo\nRzeczywiste SMSy: brak danych\n"},
        {{QStringLiteral("--bramka"), QStringLiteral("Testowa"), QStringLiteral("--termin-timer"),
          QStringLiteral("2024-05-06")},
         kExitUsage,
         "wymaga wartości DATE TIME",
         ""},
    };
    // A missing --bramka, two body sources, or --termin-timer with a date alone give kExitUsage.
    // An absent or switched-off gateway, a missing flash or sender field, an unreadable or
    // non-UTF-8 file, and a bad limit give kExitFailed. Only the bad-limit row prints its counters
    // before failing.
    for (const auto& c : cases) {
        const TCliRun run = Split(c.args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.args.join(u' ').toStdString();
        // Only a fragment of the error text is checked, so wording around it may change without
        // breaking the test.
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.error)))
            << run.ErrText().toStdString();
        EXPECT_EQ(run.OutText(), QString::fromUtf8(c.output)) << c.args.join(u' ').toStdString();
    }
}

// split also accepts the options of queue add: recipient, a user given twice, extras, the flags,
// and a date and time pair for --termin-timer. None of them shows in the output. A single part
// gets no 1/1 prefix even though numbering is on by default, and x leaves 159 of 160.
TEST_F(CliSplitTest, OptionsOfQueueAddAreAccepted) {
    const TCliRun run = Split({QStringLiteral("--kraj"),         QStringLiteral("48"),
                               QStringLiteral("--numer"),        QStringLiteral("601000001"),
                               QStringLiteral("--bramka"),       QStringLiteral("Testowa"),
                               QStringLiteral("--uzytkownik"),   QStringLiteral("a"),
                               QStringLiteral("--uzytkownik"),   QStringLiteral("b"),
                               QStringLiteral("--dodatkowe"),    QStringLiteral("d"),
                               QStringLiteral("--archiwizuj"),   QStringLiteral("--zablokuj"),
                               QStringLiteral("--termin-timer"), QStringLiteral("2024-05-06"),
                               QStringLiteral("12:00"),          QStringLiteral("--tylko-raz"),
                               QStringLiteral("--tresc"),        QStringLiteral("x"),
                               QStringLiteral("--no-uzupelniaj")});
    EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_EQ(run.OutText(),
              QStringLiteral("Ilość SMS: 1\nPozostało znaków: 159\nRzeczywiste SMSy: 1\nx\n"));
}

}  // namespace
