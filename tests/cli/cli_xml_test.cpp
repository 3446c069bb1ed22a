/*
 * Tests the kurinos-cli "xml" commands and the command framework beneath them. CliXmlTest gives
 * each test its own temporary directory holding a plain copy of the fixture and an encrypted copy
 * saved from that same tree with kPassphrase. Most tests run the program in-process through
 * RunCliCaptured and compare the captured standard output, standard error and exit code against
 * what TxdataNode itself writes or reads. The CliFrameworkTest cases register one "probe run"
 * command whose Run callback prints the arguments, options and global settings it received, so
 * parsing, prompts, clock and log handling show up as output lines. BuiltProgramRuns starts the
 * real executable as a separate process to cover main().
 */
#include <cstdlib>
#include <optional>
#include <ostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "cli/CliApp.h"
#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/Log.h"
#include "store/Prompts.h"
#include "xml/XmlNode.h"

namespace {

// The path is joined at compile time from the fixtures directory macro.
const QString kFixture = QStringLiteral(KURINOS_FIXTURES_DIR "/cli/konfig.xml");
const QString kPassphrase = QStringLiteral("tajne hasło");
// Every plain save begins with these bytes: a windows-1250 declaration ended by CRLF, which the
// cat test expects at the start of its output.
const QByteArray kPlainStart = "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n";

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one compare
// equal here; callers check existence separately where that matters.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the open succeeded and every byte went out in one write; an empty array gives
// true once the file is created or truncated.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Parse errors are not caught, so an ExmlParseException from a broken file reaches the caller, as
// ReadFailuresExitWithOneAndChangeNothing relies on.
std::unique_ptr<TxdataNode> LoadPlain(const QString& path) {
    auto tree = TxdataNode::Create();
    tree->LoadFromFile(path);
    return tree;
}

// Reads back what the CLI wrote in encrypted form, to check it opens with the given passphrase as
// the expected tree.
std::unique_ptr<TxdataNode> LoadEncrypted(const QString& path, const QString& passphrase) {
    auto tree = TxdataNode::Create();
    tree->LoadFromFileEncrypted(path, passphrase);
    return tree;
}

// Standard error of a failed run: one line naming the program and the reason.
void ExpectFailure(const TCliRun& run, const QString& reasonPart) {
    // A failure needs all four at once: exit code kExitFailed, nothing on standard output, the
    // program-name prefix, and the reason somewhere in standard error.
    EXPECT_EQ(run.ExitCode, kExitFailed) << run.ErrText().toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.OutText().toStdString();
    EXPECT_TRUE(run.ErrText().startsWith(QStringLiteral("kurinos-cli: ")))
        << run.ErrText().toStdString();
    EXPECT_TRUE(run.ErrText().contains(reasonPart)) << run.ErrText().toStdString();
}

// Every test works on copies in its own directory: the fixture as a plain file and the same tree
// encrypted with kPassphrase.
class CliXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing can be copied if the temporary directory was not created, so the test stops here
        // rather than failing later on odd paths.
        ASSERT_TRUE(m_dir.isValid());
        Reset();
    }

    // Fresh copies of both files.
    void Reset() {
        // Both paths are set again on each call; SetWritesValueAndKeepsTheFileForm calls Reset
        // before every case so each set starts from the untouched fixture.
        m_plain = m_dir.filePath(QStringLiteral("konfig.xml"));
        m_encrypted = m_dir.filePath(QStringLiteral("konfig.xml.enc"));
        // QFile::copy does not overwrite an existing target, so a copy left by an earlier case
        // must be removed first.
        QFile::remove(m_plain);
        ASSERT_TRUE(QFile::copy(kFixture, m_plain));
        // Owner read and write let the set commands rewrite the copy whatever permissions the
        // fixture file carries.
        QFile::setPermissions(m_plain, QFile::ReadOwner | QFile::WriteOwner);
        // The encrypted copy is derived from the plain copy through the library's own save, so
        // both files hold the same tree.
        LoadPlain(m_plain)->SaveToFileEncrypted(m_encrypted, kPassphrase);
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_plain;
    QString m_encrypted;
};

TEST_F(CliXmlTest, CatWritesExactlyWhatSavingWrites) {
    const auto tree = LoadPlain(m_plain);
    struct Case {
        const char* what;
        QStringList args;
        QByteArray expected;
    };
    // Expected bytes come from the same loaded tree's PlainFileBytes or EncryptedFileBytes, so cat
    // must match the library's save byte for byte; for the encrypted cases this holds only because
    // those calls give the same bytes for the same tree and passphrase. The last case also shows
    // the --passphrase=VALUE form placed before the file.
    const Case cases[] = {
        {"plain", {QStringLiteral("xml"), QStringLiteral("cat"), m_plain}, tree->PlainFileBytes()},
        {"encrypted read",
         {QStringLiteral("xml"), QStringLiteral("cat"), m_encrypted, QStringLiteral("--passphrase"),
          kPassphrase},
         tree->PlainFileBytes()},
        {"plain re-encrypted",
         {QStringLiteral("xml"), QStringLiteral("cat"), m_plain, QStringLiteral("--encrypt-with"),
          QStringLiteral("inne")},
         tree->EncryptedFileBytes(QStringLiteral("inne"))},
        {"encrypted with another passphrase",
         {QStringLiteral("xml"), QStringLiteral("cat"),
          QStringLiteral("--passphrase=") + kPassphrase, m_encrypted,
          QStringLiteral("--encrypt-with"), QStringLiteral("źdźbło")},
         tree->EncryptedFileBytes(QStringLiteral("źdźbło"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The in-process run keeps standard output and standard error as raw bytes in Out and Err.
        const TCliRun run = RunCliCaptured(c.args);
        EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
        EXPECT_TRUE(run.Err.isEmpty());
        EXPECT_EQ(run.Out, c.expected);
    }

    // The bytes are the program's own windows-1250 form, not the fixture's layout and not UTF-8.
    const TCliRun plain = RunCliCaptured({QStringLiteral("xml"), QStringLiteral("cat"), m_plain});
    // The fixture's own layout differs from what the program writes, so cat re-serialises rather
    // than copying the file.
    EXPECT_NE(plain.Out, ReadBytes(m_plain));
    // The expected start is given as raw bytes after the header: no whitespace between the
    // declaration and the root element, and '<' in the text escaped as &lt;.
    EXPECT_TRUE(plain.Out.startsWith(kPlainStart +
                                     "<Konfiguracja Wersja=\"2\"><Nazwa>Za\xbf\xf3\xb3"
                                     "\xe6 &lt;g\xea\x9c"));

    // What --encrypt-with writes opens with that passphrase as the same tree.
    const TCliRun reencrypted =
        RunCliCaptured({QStringLiteral("xml"), QStringLiteral("cat"), m_plain,
                        QStringLiteral("--encrypt-with"), QStringLiteral("inne")});
    // Writing the output to a file and loading it back shows it is a complete encrypted file, not
    // merely equal to another call's bytes.
    const QString copy = Path(QStringLiteral("kopia.enc"));
    ASSERT_TRUE(WriteBytes(copy, reencrypted.Out));
    EXPECT_EQ(LoadEncrypted(copy, QStringLiteral("inne"))->AsText(), tree->AsText());
}

TEST_F(CliXmlTest, GetPrintsTheLookedUpValueAsUtf8) {
    struct Case {
        QString path;
        QString expected;
    };
    // Lookups shown here: a leading slash is optional, "nazwa" finds Nazwa, an attribute such as
    // Wersja is read by its plain name, Lista/Poz gives the first Poz, [id=2] and :2 both reach
    // the element holding "druga", and an empty element or a path that does not exist prints just
    // a newline with exit 0.
    const Case cases[] = {
        {QStringLiteral("Nazwa"), QStringLiteral("Zażółć <gęślą> \"jaźń\"")},
        {QStringLiteral("/Nazwa"), QStringLiteral("Zażółć <gęślą> \"jaźń\"")},
        {QStringLiteral("nazwa"), QStringLiteral("Zażółć <gęślą> \"jaźń\"")},
        {QStringLiteral("Wersja"), QStringLiteral("2")},
        {QStringLiteral("Lista/Poz"), QStringLiteral("pierwsza")},
        {QStringLiteral("Lista/Poz/id"), QStringLiteral("1")},
        {QStringLiteral("Lista/Poz[id=2]"), QStringLiteral("druga")},
        {QStringLiteral("Lista/:2"), QStringLiteral("druga")},
        {QStringLiteral("Pusty"), QString()},
        {QStringLiteral("Brak/Niczego"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const TCliRun plain =
            RunCliCaptured({QStringLiteral("xml"), QStringLiteral("get"), m_plain, c.path});
        EXPECT_EQ(plain.ExitCode, kExitOk) << plain.ErrText().toStdString();
        // Output is UTF-8 with one trailing newline, although the file itself is windows-1250.
        EXPECT_EQ(plain.Out, (c.expected + u'\n').toUtf8());
        EXPECT_TRUE(plain.Err.isEmpty());

        const TCliRun encrypted =
            RunCliCaptured({QStringLiteral("xml"), QStringLiteral("get"), m_encrypted, c.path,
                            QStringLiteral("--passphrase"), kPassphrase});
        EXPECT_EQ(encrypted.ExitCode, kExitOk) << encrypted.ErrText().toStdString();
        // Reading the encrypted copy must print the very same bytes as reading the plain one.
        EXPECT_EQ(encrypted.Out, plain.Out);
    }
}

TEST_F(CliXmlTest, SetWritesValueAndKeepsTheFileForm) {
    // Carries all five XML special characters and non-ASCII letters, so escaping and encoding are
    // both checked on the round trip.
    const QString tricky = QStringLiteral("a\"b<c>d&e'f ąę");
    struct Case {
        QString path;
        QString value;
        bool attr;
    };
    // Cases cover replacing an existing element, creating a chain of new elements, setting an
    // attribute on an element chosen by [id=2], adding a root attribute, and turning an existing
    // element into an attribute.
    const Case cases[] = {
        {QStringLiteral("Nazwa"), QStringLiteral("Nowa nazwa"), false},
        {QStringLiteral("Nowy/Pod/Liść"), tricky, false},
        {QStringLiteral("Lista/Poz[id=2]/nr"), QStringLiteral("7"), true},
        {QStringLiteral("Kolor"), tricky, true},
        // An attribute replaces the element of the same name.
        {QStringLiteral("Nazwa"), QStringLiteral("jako atrybut"), true},
    };
    for (const bool encrypted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((encrypted ? "encrypted " : "plain ") + c.path.toStdString() +
                         (c.attr ? " --attr" : ""));
            Reset();
            const QString file = encrypted ? m_encrypted : m_plain;
            QStringList args = {QStringLiteral("xml"), QStringLiteral("set"), file, c.path,
                                c.value};
            if (c.attr) {
                args.append(QStringLiteral("--attr"));
            }
            if (encrypted) {
                args += {QStringLiteral("--passphrase"), kPassphrase};
            }
            const TCliRun run = RunCliCaptured(args);
            ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
            EXPECT_TRUE(run.Out.isEmpty());

            // Comparing with what the library writes for the reloaded tree shows the set kept the
            // file's form: a plain file stays plain, an encrypted one stays encrypted.
            const QByteArray saved = ReadBytes(file);
            const auto tree = encrypted ? LoadEncrypted(file, kPassphrase) : LoadPlain(file);
            if (encrypted) {
                // An encrypted save holding no '<' shows no plain XML leaked into the file.
                EXPECT_FALSE(saved.contains('<'));
                EXPECT_EQ(saved, tree->EncryptedFileBytes(kPassphrase));
            } else {
                EXPECT_EQ(saved, tree->PlainFileBytes());
            }
            EXPECT_EQ(tree->GetValue(c.path), c.value);
            // The owner is the node before the last slash. For "Kolor" slash is -1, so the owner
            // is the root and name is the whole path; for "Lista/Poz[id=2]/nr" the owner is found
            // by FindNode("Lista/Poz[id=2]") and name is "nr".
            const qsizetype slash = c.path.lastIndexOf(u'/');
            const TxdataNode* owner = slash < 0 ? tree.get() : tree->FindNode(c.path.left(slash));
            ASSERT_NE(owner, nullptr);
            const QString name = c.path.mid(slash + 1);
            // Exactly one of attribute and child element carries the name, which is what proves
            // the element-to-attribute case removed the old element.
            EXPECT_EQ(owner->HasAttribute(name), c.attr);
            EXPECT_EQ(owner->FindChild(name) != nullptr, !c.attr);
            // Everything else is still there.
            EXPECT_EQ(tree->GetValue(QStringLiteral("Lista/Poz")), QStringLiteral("pierwsza"));

            QStringList get = {QStringLiteral("xml"), QStringLiteral("get"), file, c.path};
            if (encrypted) {
                get += {QStringLiteral("--passphrase"), kPassphrase};
            }
            // get must print the value just set, whether it landed as an element or an attribute.
            EXPECT_EQ(RunCliCaptured(get).Out, (c.value + u'\n').toUtf8());
        }
    }
}

TEST_F(CliXmlTest, SetWithEmptyValueAndAttrDeletesTheAttribute) {
    // An empty value with --attr removes Wersja outright instead of leaving an empty attribute,
    // and still exits 0.
    const TCliRun run =
        RunCliCaptured({QStringLiteral("xml"), QStringLiteral("set"), m_plain,
                        QStringLiteral("Wersja"), QString(), QStringLiteral("--attr")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_FALSE(LoadPlain(m_plain)->HasAttribute(QStringLiteral("Wersja")));
}

TEST_F(CliXmlTest, ReadFailuresExitWithOneAndChangeNothing) {
    const QString missing = Path(QStringLiteral("brak.xml"));
    const QString broken = Path(QStringLiteral("zepsuty.xml"));
    const QString empty = Path(QStringLiteral("pusty.xml"));
    ASSERT_TRUE(WriteBytes(broken, "<Konfiguracja><A></B></Konfiguracja>"));
    ASSERT_TRUE(WriteBytes(empty, QByteArray()));
    // The expected message is built from the exception's own message, code and position, so the
    // test follows the parser's wording while pinning the CLI's format around it.
    std::optional<ExmlParseException> parseError;
    try {
        LoadPlain(broken);
    } catch (const ExmlParseException& e) {
        parseError = e;
    }
    ASSERT_TRUE(parseError);
    const QString parseMessage = QStringLiteral("Błąd odczytu %1: %2 (kod %3, pozycja %4)")
                                     .arg(broken, parseError->Message())
                                     .arg(parseError->Code())
                                     .arg(parseError->Position());
    // Pins the parser reporting this input as an unclosed tag with code 1001.
    EXPECT_TRUE(parseMessage.contains(QStringLiteral("Znacznik nie został zamknięty (kod 1001")));
    const QString wrongPassphrase = QStringLiteral("złe hasło");

    struct Case {
        const char* what;
        QStringList args;
        QString reason;
        QString untouched;
    };
    const QString xml = QStringLiteral("xml");
    const QString p = QStringLiteral("--passphrase");
    // Each case names the expected reason and the file that must keep its bytes; an empty
    // untouched means nothing exists to compare, as for the missing file and the directory.
    const Case cases[] = {
        {"cat missing",
         {xml, QStringLiteral("cat"), missing},
         missing + QStringLiteral(": plik nie istnieje"),
         {}},
        {"get missing",
         {xml, QStringLiteral("get"), missing, QStringLiteral("A")},
         missing + QStringLiteral(": plik nie istnieje"),
         {}},
        {"set missing",
         {xml, QStringLiteral("set"), missing, QStringLiteral("A"), QStringLiteral("1")},
         missing + QStringLiteral(": plik nie istnieje"),
         {}},
        {"directory",
         {xml, QStringLiteral("get"), m_dir.path(), QStringLiteral("A")},
         QStringLiteral("katalog"),
         {}},
        {"parse error",
         {xml, QStringLiteral("get"), broken, QStringLiteral("A")},
         parseMessage,
         broken},
        {"parse error on set",
         {xml, QStringLiteral("set"), broken, QStringLiteral("A"), QStringLiteral("1")},
         parseMessage,
         broken},
        {"wrong passphrase",
         {xml, QStringLiteral("get"), m_encrypted, QStringLiteral("Nazwa"), p,
          QStringLiteral("zgadywane")},
         wrongPassphrase,
         m_encrypted},
        {"wrong passphrase on set",
         {xml, QStringLiteral("set"), m_encrypted, QStringLiteral("Nazwa"), QStringLiteral("x"), p,
          QStringLiteral("zgadywane")},
         wrongPassphrase,
         m_encrypted},
        {"plain file read as encrypted",
         {xml, QStringLiteral("set"), m_plain, QStringLiteral("Nazwa"), QStringLiteral("x"), p,
          kPassphrase},
         QStringLiteral("nie jest zaszyfrowanym plikiem"),
         m_plain},
        {"encrypted file read as plain",
         {xml, QStringLiteral("set"), m_encrypted, QStringLiteral("Nazwa"), QStringLiteral("x")},
         QStringLiteral("(kod 1003, pozycja 1)"),
         m_encrypted},
        {"set on a file without an element",
         {xml, QStringLiteral("set"), empty, QStringLiteral("A"), QStringLiteral("1")},
         QStringLiteral("nie zawiera elementu XML"),
         empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes are captured before the run so any rewrite, even one that fails midway, shows up
        // as a difference.
        const QByteArray before = c.untouched.isEmpty() ? QByteArray() : ReadBytes(c.untouched);
        const TCliRun run = RunCliCaptured(c.args);
        ExpectFailure(run, c.reason);
        if (!c.untouched.isEmpty()) {
            EXPECT_EQ(ReadBytes(c.untouched), before);
        }
    }
    // A failed set on a missing file must not create it.
    EXPECT_FALSE(QFileInfo::exists(missing));
    const TCliRun exact =
        RunCliCaptured({QStringLiteral("xml"), QStringLiteral("get"), broken, QStringLiteral("A")});
    // Standard error is exactly one line: prefix, the full parse message, newline.
    EXPECT_EQ(exact.ErrText(), QStringLiteral("kurinos-cli: ") + parseMessage + u'\n');
}

// Some wrong passphrases turn the file into noise that the forgiving parser still accepts as a
// tree; writing that tree back would destroy the file.
TEST_F(CliXmlTest, WrongPassphraseIsRefusedAndTheFileStaysAsItWas) {
    const QByteArray before = ReadBytes(m_encrypted);
    // Fifty different guesses, each given to set, which would write the file if a wrong passphrase
    // were accepted.
    for (int i = 0; i < 50; ++i) {
        const QString guess = QStringLiteral("zgadywane %1").arg(i);
        ExpectFailure(RunCliCaptured({QStringLiteral("xml"), QStringLiteral("set"), m_encrypted,
                                      QStringLiteral("Nazwa"), QStringLiteral("x"),
                                      QStringLiteral("--passphrase"), guess}),
                      QStringLiteral("złe hasło"));
    }
    ExpectFailure(RunCliCaptured({QStringLiteral("xml"), QStringLiteral("cat"), m_encrypted,
                                  QStringLiteral("--passphrase"), QStringLiteral("zgadywane")}),
                  QStringLiteral("złe hasło"));
    // After every refused attempt, including the cat, the encrypted file is byte-identical to its
    // state before the loop.
    EXPECT_EQ(ReadBytes(m_encrypted), before);
}

TEST_F(CliXmlTest, AttrOnTheRootItselfIsAUsageError) {
    const QByteArray before = ReadBytes(m_plain);
    const TCliRun run =
        RunCliCaptured({QStringLiteral("xml"), QStringLiteral("set"), m_plain, QStringLiteral("/"),
                        QStringLiteral("x"), QStringLiteral("--attr")});
    // "/" names the root itself, which cannot become an attribute, so this is a usage error and
    // the file is left unchanged.
    EXPECT_EQ(run.ExitCode, kExitUsage);
    EXPECT_EQ(ReadBytes(m_plain), before);
}

TEST_F(CliXmlTest, WrongUsageExitsWithTwo) {
    const QString xml = QStringLiteral("xml");
    const QString get = QStringLiteral("get");
    // Cases: no arguments, unknown command, group without subcommand, unknown subcommand, unknown
    // option after or before the command, missing PATH, extra argument, --passphrase without
    // value, --attr on get, a value given to --attr, a repeated option, --yes with --no, and --now
    // with month 13.
    const QStringList cases[] = {
        {},
        {QStringLiteral("nieznane")},
        {xml},
        {xml, QStringLiteral("nieznane"), m_plain},
        {xml, get, m_plain, QStringLiteral("Nazwa"), QStringLiteral("--bogus")},
        {QStringLiteral("--bogus"), xml, get, m_plain, QStringLiteral("Nazwa")},
        {xml, get, m_plain},
        {xml, get, m_plain, QStringLiteral("Nazwa"), QStringLiteral("nadmiar")},
        {xml, get, m_plain, QStringLiteral("Nazwa"), QStringLiteral("--passphrase")},
        {xml, get, m_plain, QStringLiteral("Nazwa"), QStringLiteral("--attr")},
        {xml, QStringLiteral("set"), m_plain, QStringLiteral("A"), QStringLiteral("1"),
         QStringLiteral("--attr=1")},
        {xml, get, m_plain, QStringLiteral("Nazwa"), QStringLiteral("--passphrase"),
         QStringLiteral("a"), QStringLiteral("--passphrase"), QStringLiteral("b")},
        {xml, get, m_plain, QStringLiteral("Nazwa"), QStringLiteral("--yes"),
         QStringLiteral("--no")},
        {QStringLiteral("--now"), QStringLiteral("2024-13-01 00:00:00"), xml, get, m_plain,
         QStringLiteral("Nazwa")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const TCliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.ExitCode, kExitUsage);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.ErrText().startsWith(QStringLiteral("kurinos-cli: ")))
            << run.ErrText().toStdString();
        // A short usage follows the reason.
        EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Użycie: kurinos-cli")) ||
                    run.ErrText().contains(QStringLiteral("Polecenia xml:")))
            << run.ErrText().toStdString();
    }
}

TEST_F(CliXmlTest, HelpGoesToStandardOutput) {
    struct Case {
        QStringList args;
        QString shows;
    };
    // Top-level help lists the global options, -h shows every command's synopsis, a subcommand's
    // --help shows its own usage, and "xml --help" lists the group.
    const Case cases[] = {
        {{QStringLiteral("--help")}, QStringLiteral("  --program-dir DIR")},
        {{QStringLiteral("-h")},
         QStringLiteral("xml set FILE PATH VALUE [--attr] [--passphrase P]")},
        {{QStringLiteral("xml"), QStringLiteral("cat"), QStringLiteral("--help")},
         QStringLiteral("Użycie: kurinos-cli xml cat FILE [--passphrase P] [--encrypt-with Q]")},
        // Help wins over a missing argument and comes after global options.
        {{QStringLiteral("--yes"), QStringLiteral("xml"), QStringLiteral("set"),
          QStringLiteral("-h")},
         QStringLiteral("Użycie: kurinos-cli xml set FILE PATH VALUE")},
        {{QStringLiteral("xml"), QStringLiteral("--help")}, QStringLiteral("Polecenia xml:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const TCliRun run = RunCliCaptured(c.args);
        EXPECT_EQ(run.ExitCode, kExitOk);
        EXPECT_TRUE(run.Err.isEmpty());
        EXPECT_TRUE(run.OutText().contains(c.shows)) << run.OutText().toStdString();
    }
}

// The framework, through a command that shows what it was given.
TCliRegistry ProbeRegistry() {
    // A test-only registry holding just the probe command, passed to RunCliCaptured in place of
    // the program's own commands.
    TCliRegistry registry;
    TCliCommand probe;
    probe.Words = {QStringLiteral("probe"), QStringLiteral("run")};
    probe.Arguments = {QStringLiteral("A"), QStringLiteral("B")};
    // Zero required arguments makes both A and B optional; the usage text then shows them as [A]
    // [B].
    probe.RequiredArguments = 0;
    // --flag takes no value, --value one, --multi one per use and may repeat, --pair takes two
    // words, and --on/--off form a choice read through Choice.
    probe.Options = {
        {QStringLiteral("--flag"), {}, QString()},
        {QStringLiteral("--value"), {QStringLiteral("V")}, QString()},
        {QStringLiteral("--multi"), {QStringLiteral("M")}, QString(), true},
        {QStringLiteral("--pair"), {QStringLiteral("DATE"), QStringLiteral("TIME")}, QString()},
        {QStringLiteral("--on"), {}, QString()},
        {QStringLiteral("--off"), {}, QString()},
    };
    probe.Summary = QStringLiteral("Pokazuje, co dostał.");
    // A first argument of fail, usage or throw takes the matching error path; otherwise the lines
    // are printed in a fixed order that the tests search as consecutive text, with log output
    // last.
    probe.Run = [](TCliContext& context, const TCliArgs& args) {
        if (args.Arg(0) == u"fail") {
            return context.Fail(QStringLiteral("nie wyszło"));
        }
        if (args.Arg(0) == u"usage") {
            return context.UsageError(QStringLiteral("zły argument"));
        }
        if (args.Arg(0) == u"throw") {
            // The exception leaves Run; the framework reports it as "path: reason" with
            // kExitFailed.
            throw EFileError(QStringLiteral("/x/plik.xml"), QStringLiteral("brak miejsca"));
        }
        const TCliGlobalOptions& options = context.Options();
        for (const QString& arg : args.Positional()) {
            context.PrintLine(QStringLiteral("arg=") + arg);
        }
        const std::optional<bool> choice =
            args.Choice(QStringLiteral("--on"), QStringLiteral("--off"));
        // Indexed by the AnswerMode enum's integer value, so the array's order has to follow the
        // enum's declaration order.
        const char* modes[] = {"ask", "yes", "no"};
        // Repeated and two-word values are joined by commas, a missing --value shows "-", and the
        // choice shows none when neither --on nor --off was given.
        context.PrintLine(QStringLiteral("flag=%1 value=%2 multi=%3 pair=%4 choice=%5")
                              .arg(args.Has(QStringLiteral("--flag")) ? 1 : 0)
                              .arg(args.Value(QStringLiteral("--value"), QStringLiteral("-")),
                                   args.Values(QStringLiteral("--multi")).join(u','),
                                   args.Values(QStringLiteral("--pair")).join(u','),
                                   choice ? (*choice ? QStringLiteral("on") : QStringLiteral("off"))
                                          : QStringLiteral("none")));
        context.PrintLine(QStringLiteral("programDir=") + options.ProgramDir);
        context.PrintLine(QStringLiteral("profileRoot=") + options.ProfileRoot);
        context.PrintLine(QStringLiteral("profile=") + options.Profile);
        // An unset password prints "(brak)", which keeps it apart from a password given as an
        // empty string.
        context.PrintLine(QStringLiteral("password=") +
                          options.Password.value_or(QStringLiteral("(brak)")));
        context.PrintLine(QStringLiteral("mode=") +
                          QLatin1String(modes[static_cast<int>(options.AnswerMode)]));
        // Date goes through CurrentClock and FormatDate, so --now and --date-format both show in
        // this line.
        context.PrintLine(QStringLiteral("date=") + FormatDate(CurrentClock().Now().date()));
        // The answer comes from whatever prompt handling the framework installed for the run, so
        // it reflects --yes, --no or the lack of a terminal.
        context.PrintLine(QStringLiteral("question=") +
                          (MyQuestion(QStringLiteral("Na pewno?"), QStringLiteral("Pytanie"))
                               ? QStringLiteral("Tak")
                               : QStringLiteral("Nie")));
        // A CRLF inside the message and an empty line show how the installed log sink writes line
        // breaks and blank lines.
        LogMessage(QStringLiteral("Start\r\ndruga linia"));
        LogEmptyLine();
        return kExitOk;
    };
    registry.Add(probe);
    return registry;
}

// Prefixes the probe's two command words to the given arguments.
QStringList Probe(const QStringList& rest) {
    return QStringList{QStringLiteral("probe"), QStringLiteral("run")} + rest;
}

// Restores KURINOS_PASSWORD after a test.
class PasswordVariable {
public:
    // Both the value and whether it was set are kept, since an empty variable and an unset one are
    // restored differently.
    PasswordVariable()
        : m_saved(qgetenv("KURINOS_PASSWORD")),
          m_wasSet(qEnvironmentVariableIsSet("KURINOS_PASSWORD")) {}
    ~PasswordVariable() {
        if (m_wasSet) {
            qputenv("KURINOS_PASSWORD", m_saved);
        } else {
            qunsetenv("KURINOS_PASSWORD");
        }
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};

TEST(CliFrameworkTest, GlobalOptionsGoBeforeOrAmongCommandOptions) {
    const PasswordVariable guard;
    qunsetenv("KURINOS_PASSWORD");
    // --value takes the next word "--flag" as its value, so flag=0; --multi=1 and --multi 2 give
    // 1,2; --pair takes two words; with both --on and --off, Choice reports the later one; global
    // --yes and --profile-root work among command options; "--" ends options so the final "--flag"
    // is a positional.
    const TCliRun run = RunCliCaptured(
        ProbeRegistry(), {QStringLiteral("--profile"),  QStringLiteral("Dom"),
                          QStringLiteral("probe"),      QStringLiteral("run"),
                          QStringLiteral("a"),          QStringLiteral("--value"),
                          QStringLiteral("--flag"),     QStringLiteral("--yes"),
                          QStringLiteral("--multi=1"),  QStringLiteral("--multi"),
                          QStringLiteral("2"),          QStringLiteral("--pair"),
                          QStringLiteral("2024-01-02"), QStringLiteral("03:04"),
                          QStringLiteral("--on"),       QStringLiteral("--profile-root"),
                          QStringLiteral("profile"),    QStringLiteral("--off"),
                          QStringLiteral("--"),         QStringLiteral("--flag")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    const QStringList lines = run.OutText().split(u'\n');
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{QStringLiteral("arg=a"), QStringLiteral("arg=--flag"),
                           QStringLiteral("flag=0 value=--flag multi=1,2 pair=2024-01-02,03:04 "
                                          "choice=off")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("profile=Dom")));
    // A relative --profile-root is resolved against the current directory and ends with a slash.
    EXPECT_TRUE(lines.contains(QStringLiteral("profileRoot=") + QDir::currentPath() +
                               QStringLiteral("/profile/")));
    // Test programs lie beside kurinos-cli.
    EXPECT_TRUE(lines.contains(QStringLiteral("programDir=") +
                               QFileInfo(QStringLiteral(KURINOS_BIN_DIR)).canonicalFilePath() +
                               u'/'));
    // With the environment variable removed and no --password, no password is set.
    EXPECT_TRUE(lines.contains(QStringLiteral("password=(brak)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("mode=yes")));
    // --yes answers the probe's question yes.
    EXPECT_TRUE(lines.contains(QStringLiteral("question=Tak")));
}

TEST(CliFrameworkTest, PasswordComesFromOptionOrEnvironment) {
    const PasswordVariable guard;
    // The environment supplies the password when no option is given; --password overrides it, and
    // an empty --password gives an empty password rather than the environment's.
    qputenv("KURINOS_PASSWORD", QStringLiteral("ze środowiska").toUtf8());
    EXPECT_TRUE(RunCliCaptured(ProbeRegistry(), Probe({}))
                    .OutText()
                    .contains(QStringLiteral("\npassword=ze środowiska\n")));
    EXPECT_TRUE(RunCliCaptured(ProbeRegistry(),
                               Probe({QStringLiteral("--password"), QStringLiteral("z opcji")}))
                    .OutText()
                    .contains(QStringLiteral("\npassword=z opcji\n")));
    EXPECT_TRUE(RunCliCaptured(ProbeRegistry(), Probe({QStringLiteral("--password"), QString()}))
                    .OutText()
                    .contains(QStringLiteral("\npassword=\n")));
}

TEST(CliFrameworkTest, ClockFormatsPromptsAndLogHoldForTheRunOnly) {
    // Formats set beforehand, so the test can see they come back after the run.
    const TLocaleFormats before = {QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss")};
    SetLocaleFormats(before);
    // --now fixes the clock and --no answers questions; the format options follow the command
    // words. Input "t\n" is available on standard input but does not answer the question.
    const TCliRun run = RunCliCaptured(
        ProbeRegistry(),
        {QStringLiteral("--now"), QStringLiteral("2024-03-05 12:00:00"), QStringLiteral("--no"),
         QStringLiteral("probe"), QStringLiteral("run"), QStringLiteral("--date-format"),
         QStringLiteral("yyyy/MM/dd"), QStringLiteral("--time-format"), QStringLiteral("HH:mm")},
        "t\n");
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    EXPECT_TRUE(
        run.OutText().contains(QStringLiteral("\nmode=no\ndate=2024/03/05\nquestion=Nie\n")))
        << run.OutText().toStdString();
    // Log lines go to standard output, line breaks as the terminal's, empty lines as they are.
    EXPECT_TRUE(run.OutText().endsWith(QStringLiteral("[12:00] Start\ndruga linia\n\n")))
        << run.OutText().toStdString();
    // The question was shown on standard error, not answered from the input.
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Na pewno?"))) << run.ErrText().toStdString();
    EXPECT_FALSE(run.OutText().contains(QStringLiteral("Na pewno?")));

    // After the run, locale formats, prompt boxes, log sink and clock are back as before; the
    // clock check allows 60 seconds against real time.
    EXPECT_EQ(LocaleFormats().ShortDate, before.ShortDate);
    EXPECT_EQ(LocaleFormats().LongTime, before.LongTime);
    EXPECT_EQ(InstalledPromptBoxes(), nullptr);
    EXPECT_EQ(InstalledLogSink(), nullptr);
    EXPECT_LT(std::abs(CurrentClock().Now().secsTo(QDateTime::currentDateTime())), 60);
}

TEST(CliFrameworkTest, QuestionsWithoutTerminalAreAnsweredNo) {
    // Without --yes or --no the mode is ask, and with no terminal the question is answered no even
    // though "t\n" is on standard input.
    const TCliRun run = RunCliCaptured(ProbeRegistry(), Probe({}), "t\n");
    ASSERT_EQ(run.ExitCode, kExitOk);
    EXPECT_TRUE(run.OutText().contains(QStringLiteral("\nmode=ask\n")));
    EXPECT_TRUE(run.OutText().contains(QStringLiteral("\nquestion=Nie\n")));
}

TEST(CliFrameworkTest, ProgramDirOptionIsMadeAbsolute) {
    const TCliRun run = RunCliCaptured(
        ProbeRegistry(), Probe({QStringLiteral("--program-dir"), QStringLiteral("a/../b")}));
    EXPECT_TRUE(run.OutText().contains(QStringLiteral("\nprogramDir=") + QDir::currentPath() +
                                       QStringLiteral("/b/\n")));
}

TEST(CliFrameworkTest, FailuresAndUsageErrorsFromCommands) {
    struct Case {
        const char* arg;
        int exitCode;
        QString err;
    };
    // A plain failure prints its message, a thrown file error prints path and reason, and a usage
    // error adds the synopsis built from the declared arguments plus a pointer to the command's
    // help.
    const Case cases[] = {
        {"fail", kExitFailed, QStringLiteral("kurinos-cli: nie wyszło\n")},
        {"throw", kExitFailed, QStringLiteral("kurinos-cli: /x/plik.xml: brak miejsca\n")},
        {"usage", kExitUsage,
         QStringLiteral("kurinos-cli: zły argument\nUżycie: kurinos-cli probe run [A] [B] "
                        "[OPCJE]\nWięcej: kurinos-cli probe run --help\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const TCliRun run = RunCliCaptured(ProbeRegistry(), Probe({QLatin1String(c.arg)}));
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_EQ(run.ErrText(), c.err);
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

TEST(CliFrameworkTest, ParsingErrorsNameTheProblem) {
    struct Case {
        QStringList args;
        QString message;
    };
    // Errors for a third positional when two are declared, --pair with one word, a value on a
    // flag, a repeated non-repeatable option, and an unknown command named with both its words;
    // "-x" is the one case expected to succeed.
    const Case cases[] = {
        {Probe({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
         QStringLiteral("nadmiarowy argument \"c\"")},
        {Probe({QStringLiteral("--pair"), QStringLiteral("x")}),
         QStringLiteral("opcja --pair wymaga wartości DATE TIME")},
        {Probe({QStringLiteral("--flag=1")}),
         QStringLiteral("opcja --flag nie przyjmuje wartości")},
        {Probe({QStringLiteral("--flag"), QStringLiteral("--flag")}),
         QStringLiteral("opcja --flag podana więcej niż raz")},
        {Probe({QStringLiteral("-x")}), QString()},
        {{QStringLiteral("probe"), QStringLiteral("walk")},
         QStringLiteral("nieznane polecenie \"probe walk\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const TCliRun run = RunCliCaptured(ProbeRegistry(), c.args);
        if (c.message.isEmpty()) {
            // A single dash word is an argument, not an option.
            EXPECT_EQ(run.ExitCode, kExitOk);
            EXPECT_TRUE(run.OutText().startsWith(QStringLiteral("arg=-x\n")));
            continue;
        }
        EXPECT_EQ(run.ExitCode, kExitUsage);
        EXPECT_TRUE(run.ErrText().startsWith(QStringLiteral("kurinos-cli: ") + c.message + u'\n'))
            << run.ErrText().toStdString();
    }
}

// main() of the built program, once: arguments in, UTF-8 and the exit status out.
TEST_F(CliXmlTest, BuiltProgramRuns) {
    // The executable is expected beside the test programs in the build directory.
    const QString program = QStringLiteral(KURINOS_BIN_DIR "/kurinos-cli");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "build the kurinos-cli target first";

    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    // Each process gets 30 seconds; a hang fails the assertion instead of blocking the suite.
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), kExitOk);
    EXPECT_TRUE(
        QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("xml get")));

    QProcess get;
    get.start(program,
              {QStringLiteral("xml"), QStringLiteral("get"), m_plain, QStringLiteral("Nazwa")});
    ASSERT_TRUE(get.waitForFinished(30000));
    EXPECT_EQ(get.exitCode(), kExitOk);
    // The real main() writes UTF-8 to standard output, matching the in-process runs.
    EXPECT_EQ(get.readAllStandardOutput(), QStringLiteral("Zażółć <gęślą> \"jaźń\"\n").toUtf8());

    QProcess wrong;
    wrong.start(program, {QStringLiteral("xml"), QStringLiteral("get"), m_plain});
    ASSERT_TRUE(wrong.waitForFinished(30000));
    // Missing PATH gives the usage exit code with output only on standard error.
    EXPECT_EQ(wrong.exitCode(), kExitUsage);
    EXPECT_TRUE(wrong.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(wrong.readAllStandardError().isEmpty());
}

}  // namespace
