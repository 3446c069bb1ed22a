/*
 * Exercises the profile-management functions against real folders in a temporary directory:
 * listing profiles, adding a profile as a copy of the open one, exporting it to a ZIP with or
 * without a password, importing it back, changing its password and storing a new profile root. The
 * fixture writes a fixed tree for profile "Ogólny" and computes its paths; m_files then serves as
 * the expected tree. Dialogs go to a scripted prompt box that each test preloads with answers and
 * inspects afterwards, and log output is captured. Archives are checked by running the system
 * unzip and zip tools through QProcess, so both must be on PATH.
 */
#include "store/ProfileManager.h"

#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "store/DataFiles.h"
#include "store/Log.h"
#include "store/ProfileIni.h"
#include "store/ProfileContext.h"
#include "store/ProfilePaths.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

// gtest calls a PrintTo overload matching the value's type when it prints a failed expectation;
// without these, QString values would be shown as raw bytes rather than readable text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(u" | "_s).toStdString() << ']';
}
// Only the first 80 bytes are printed, so a large or binary content in a failed comparison does
// not flood the output.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.left(80).toStdString() << '"';
}

namespace {

// Name of the profile the fixture creates, and the name the refusal and password-prompt tests
// expect in their messages.
const QString kOgolny = u"Ogólny"_s;
// Every import failure message must begin with this text followed by a space and a reason; the
// import tests check the prefix only.
const QString kImportFailed = u"Nie udało się zaimportować profilu."_s;
// The single error ImportProfile shows for a refused target name, before anything is unpacked.
const QString kBadImportName = u"Podano nieprawidłową nazwę. Użyj innej."_s;
// Shown by StoreProfileRoot after a path is accepted, because a new root only takes effect on the
// next Open.
const QString kRestartWarning = u"Zmiany zostaną wprowadzone po ponownym uruchomieniu programu."_s;

using TFiles = std::map<QString, QByteArray>;  // relative path -> contents

// Walks base recursively and maps each file's path, relative to base, to its bytes. Folders are
// not entries, so an empty folder leaves no trace. Two trees compare equal only if they hold the
// same set of files with identical contents.
TFiles ReadTree(const QString& base) {
    TFiles files;
    // QDir::Hidden is needed so that "dane/.ukryty" is collected; without it the hidden file would
    // silently be left out of both sides of a comparison.
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(base).relativeFilePath(path)] = ReadFile(path);
    }
    return files;
}

// Names of every entry directly in dir, hidden ones included, sorted by name; a missing folder
// gives an empty list. Tests take this before and after an operation to prove that nothing was
// created in the profile root or beside it.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Result of one unzip run; the default of -1 with empty output stands for a timeout or a crash, so
// any check on exitCode fails instead of passing by accident.
struct TRun {
    int exitCode = -1;
    QByteArray out;
};

// Debian's unzip, never waiting for a typed password.
TRun Unzip(const QStringList& arguments) {
    // With the null device as input, unzip sees end of input at once if it tries to read anything.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"unzip"_s, arguments);
    // After 60 seconds the run is abandoned and the default TRun (exit code -1, no output) is
    // returned.
    if (!process.waitForFinished(60'000))
        return {};
    // A crash also reports -1; only standard output is kept, and error output is discarded.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// The names unzip lists, sorted.
QStringList UnzipNames(const QString& archive) {
    // "-Z1" makes unzip print one entry name per line and nothing else.
    const TRun run = Unzip({u"-Z1"_s, archive});
    // Decoded as Latin-1, which is enough for the ASCII names used here; SkipEmptyParts drops the
    // empty piece after the final newline, and a failed run gives an empty list.
    QStringList names = QString::fromLatin1(run.out).split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// Each test starts with a fresh temporary directory holding the profile root and the open profile
// "Ogólny".
class ProfileManagerTest : public ::testing::Test {
protected:
    // The fixture tree mixes XML data, a text file meant as an encrypted placeholder, a hidden
    // file, a nested folder under "dane" and a log with a NUL and a 0xff byte, so copies and
    // archives are checked byte for byte.
    void SetUp() override {
        // The open profile "Ogólny": a configuration, data files, a log and a folder in "dane".
        m_files = {
            {u"kurinosr2.xml"_s, "<Konfiguracja><Tlo>x.bmp</Tlo></Konfiguracja>"},
            {u"dane/smsy.xml"_s, "<SMSy><SMS><Numer>600100200</Numer></SMS></SMSy>"},
            {u"dane/wyslane.xml"_s, "<Wyslane/>"},
            {u"dane/zaszyfrowane.xml"_s, "c2Vrd3JldA=="},
            {u"dane/.ukryty"_s, "h"},
            {u"dane/stare/kontakty.xml"_s, "<Kontakty/>"},
            {u"logi/bramka.log"_s, QByteArray("HTTP/1.0 200 OK\r\n\r\n\x00\xff", 21)},
        };
        // Each file goes to Root()/Ogólny/<relative path>, matching the keys later compared by
        // ReadTree.
        for (const auto& [relative, bytes] : m_files)
            WriteFile(Root() + kOgolny + u'/' + relative, bytes);
        // Paths are computed with default settings and Root() as the override, so the profile root
        // is the fixture's folder rather than one under "program" or "appdata".
        m_paths = ComputePaths(kOgolny, TProfilKonfig(), Dir(u"program/"_s), Dir(u"appdata/"_s),
                               Dir(u"program/profile.ini"_s), Root());
        // ComputePaths falls back to another profile when the name has no folder; this assertion
        // stops the test if the prepared folder was not picked up.
        ASSERT_EQ(m_paths.ProfileName, kOgolny);
    }

    // Appends relative to the temporary directory as given, so Dir(u"x/") keeps its trailing slash
    // and Root() + name forms a valid path.
    QString Dir(const QString& relative) const { return m_temp.path() + u'/' + relative; }
    QString Root() const { return Dir(u"profile/"_s); }
    QString ProfileDir() const { return m_paths.ProfileDir; }

    // Declared first, so it is destroyed last, after the guards and sinks that may still refer to
    // paths inside it.
    QTemporaryDir m_temp;
    TScriptedPrompts m_prompts;
    // Declared after m_prompts, so it is constructed after and destroyed before the object it
    // points to; the tests rely on every dialog reaching m_prompts while the test runs.
    TScopedPromptBoxes m_promptGuard{&m_prompts};
    TCaptureLogSink m_log;
    // Same ordering rule as the prompt guard: the sink outlives the guard that installs it.
    TScopedLogSink m_logGuard{&m_log};
    TFiles m_files;
    TProfilePaths m_paths;
};

// ---- The list and "Dodaj" ---------------------------------------------------------------------

TEST_F(ProfileManagerTest, ListProfilesIsSortedWithoutRegardToLetterCase) {
    // Three profiles whose names differ in letter case, plus a plain file, show both the ordering
    // and that non-folders are listed too.
    for (const QString& name : {u"Zosia"_s, u"adam"_s, u"Basia"_s}) {
        ASSERT_TRUE(QDir().mkpath(Root() + name));
    }
    WriteFile(Root() + u"notatka.txt"_s, "x");
    // Case-insensitive order gives adam, Basia, notatka.txt, Ogólny, Zosia; a case-sensitive sort
    // would put the capitalised names first.
    EXPECT_EQ(ListProfiles(Root()),
              (QStringList{u"adam"_s, u"Basia"_s, u"notatka.txt"_s, kOgolny, u"Zosia"_s}));
    // A root that does not exist yields an empty list rather than an error.
    EXPECT_EQ(ListProfiles(Dir(u"brak/"_s)), QStringList());
}

TEST_F(ProfileManagerTest, AddProfileCopiesDataAndLogsButNotTheConfiguration) {
    // The name contains Polish letters and a space, which must survive as a folder name.
    ASSERT_TRUE(AddProfile(m_paths, u"Nowy Ślązak"_s));
    EXPECT_TRUE(m_prompts.Calls().empty()) << m_prompts.Describe().toStdString();
    // The copy holds every data and log file, including the hidden one, but neither the
    // configuration file nor the file in the nested "dane/stare" folder.
    TFiles expected = m_files;
    expected.erase(u"kurinosr2.xml"_s);
    expected.erase(u"dane/stare/kontakty.xml"_s);
    EXPECT_EQ(ReadTree(Root() + u"Nowy Ślązak"_s), expected);
    // Only the two profile folders remain in the root, in case-insensitive order.
    EXPECT_EQ(ListProfiles(Root()), (QStringList{u"Nowy Ślązak"_s, kOgolny}));
    // The source is untouched.
    EXPECT_EQ(ReadTree(ProfileDir()), m_files);
}

TEST_F(ProfileManagerTest, AddedProfileOpensWithThePasswordAndEncryptionButDefaultSettings) {
    // Built in a lambda so env can be const and shared by both contexts below.
    const TProfileEnvironment env = [&] {
        TProfileEnvironment e;
        e.ProgramDir = Dir(u"program/"_s);
        e.AppDataDir = Dir(u"appdata/"_s);
        e.ProfileIniPath = Dir(u"program/profile.ini"_s);
        // Points the context at the fixture's root, so it opens the prepared "Ogólny".
        e.ProfileRootOverride = Root();
        e.SecretKeyPath = Dir(u"klucz"_s);
        e.LockDir = Dir(u"locks"_s);
        return e;
    }();
    // Marks both compatibility notices as already seen, so the only prompts are the password ones
    // scripted below.
    WriteFile(Dir(u"program/dane/update_check.xml"_s),
              "<Kompatybilnosc><U17092003>1</U17092003><U21092004>1</U21092004></Kompatybilnosc>");
    // The fixture's index file is not a real encrypted index, so it is removed and Open starts the
    // profile with a fresh one.
    QFile::remove(ProfileDir() + u"dane/zaszyfrowane.xml"_s);
    {
        TProfileContext context(env);
        ASSERT_TRUE(context.Open());
        // Two answers: the new password and its repetition, as ChangeProfilePassword asks twice.
        m_prompts.AnswerInput(u"Hasło"_s).AnswerInput(u"Hasło"_s);
        ChangeProfilePassword(context.Index(), kOgolny);
        context.Index().SetSzyfruj(true);
        context.Configuration().SetConfigString(u"Tlo"_s, u"ogolny.bmp"_s);
        // Closing writes the index with the password and the encryption flag into "dane" before
        // AddProfile copies that folder.
        context.Close();
        ASSERT_TRUE(AddProfile(context.Paths(), u"Kopia"_s));
    }
    m_prompts.Reset();
    m_prompts.AnswerInput(u"Hasło"_s);
    TProfileContext copy(env);
    // The copy asks for a password once, naming the new profile, which proves the index with the
    // password came along.
    ASSERT_TRUE(copy.Open(u"Kopia"_s)) << m_prompts.Describe().toStdString();
    ASSERT_EQ(m_prompts.Calls().size(), 1u);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, u"Podaj hasło do profilu Kopia"_s);
    EXPECT_TRUE(copy.Index().Szyfruj());
    // Background setting is empty because the configuration file is not copied, while the
    // encryption flag stored in the index is.
    EXPECT_EQ(copy.Configuration().ConfigString(u"Tlo"_s), QString());
}

// name becomes the suffix of the test's gtest name; profile is the requested name; message is the
// exact warning text expected.
struct TBadNameCase {
    const char* name;
    const char* profile;
    const char* message;
};

class AddProfileRefusal : public ProfileManagerTest,
                          public ::testing::WithParamInterface<TBadNameCase> {};

// Snapshots of the root and of the temporary directory prove that no folder appears even for names
// that would land outside the root, such as "../x".
TEST_P(AddProfileRefusal, WarnsAndCreatesNothing) {
    const TBadNameCase& c = GetParam();
    const QStringList rootBefore = Entries(Root());
    const QStringList outsideBefore = Entries(m_temp.path());
    // The name goes through fromUtf8 so the Polish letters of "Ogólny" match the existing folder.
    EXPECT_FALSE(AddProfile(m_paths, QString::fromUtf8(c.profile)));
    ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
    EXPECT_EQ(m_prompts.Calls()[0].Kind, TPromptKind::Message);
    EXPECT_EQ(m_prompts.Calls()[0].Title, u"Uwaga!"_s);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, QString::fromUtf8(c.message));
    EXPECT_EQ(Entries(Root()), rootBefore);
    EXPECT_EQ(Entries(m_temp.path()), outsideBefore);
}

// An empty name and "." both resolve to the root folder itself, which exists, so they draw the
// "already exists" warning; a path separator, a colon or a leading space draws the invalid-name
// warning instead. The lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, AddProfileRefusal,
                         ::testing::Values(
                             // The profile root itself exists.
                             TBadNameCase{"Empty", "", "Profil o takiej nazwie już istnieje!"},
                             TBadNameCase{"Existing", "Ogólny",
                                          "Profil o takiej nazwie już istnieje!"},
                             TBadNameCase{"Dot", ".", "Profil o takiej nazwie już istnieje!"},
                             TBadNameCase{"Parent", "../x", "Nieprawidłowa nazwa profilu!"},
                             TBadNameCase{"Nested", "a/b", "Nieprawidłowa nazwa profilu!"},
                             TBadNameCase{"Reserved", "a:b", "Nieprawidłowa nazwa profilu!"},
                             TBadNameCase{"LeadingSpace", " a", "Nieprawidłowa nazwa profilu!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Export -----------------------------------------------------------------------------------

TEST_F(ProfileManagerTest, ExportWithoutPasswordIsAnOrdinaryZip) {
    // An empty password means an ordinary archive, with no dialog shown.
    const QString archive = Dir(u"eksport.zip"_s);
    ASSERT_TRUE(ExportProfile(ProfileDir(), archive, QString()));
    EXPECT_TRUE(m_prompts.Calls().empty()) << m_prompts.Describe().toStdString();

    // "-l" lists the archive; each fixture path must appear in it, and "-p" must extract exactly
    // the fixture's bytes, including the binary log.
    const TRun list = Unzip({u"-l"_s, archive});
    EXPECT_EQ(list.exitCode, 0) << list.out.toStdString();
    for (const auto& [relative, bytes] : m_files) {
        EXPECT_TRUE(list.out.contains(relative.toUtf8())) << relative.toStdString();
        const TRun content = Unzip({u"-p"_s, archive, relative});
        EXPECT_EQ(content.exitCode, 0) << relative.toStdString();
        EXPECT_EQ(content.out, bytes) << relative.toStdString();
    }
    // The sorted name list must equal the fixture's keys exactly: the hidden file is present, and
    // neither folder entries nor extra files are included.
    QStringList expected;
    for (const auto& entry : m_files)
        expected << entry.first;
    expected.sort();
    EXPECT_EQ(UnzipNames(archive), expected);
}

TEST_F(ProfileManagerTest, ExportWithPasswordOpensOnlyWithThatPassword) {
    const QString archive = Dir(u"zabezpieczony.zip"_s);
    // The archive is encrypted with this password.
    ASSERT_TRUE(ExportProfile(ProfileDir(), archive, u"Tajne123"_s));
    // "-t" tests every entry with the given password and exits with 0 only if all decrypt.
    EXPECT_EQ(Unzip({u"-t"_s, u"-P"_s, u"Tajne123"_s, archive}).exitCode, 0);
    EXPECT_EQ(Unzip({u"-p"_s, u"-P"_s, u"Tajne123"_s, archive, u"dane/smsy.xml"_s}).out,
              m_files.at(u"dane/smsy.xml"_s));
    // Every entry is encrypted.
    const TRun wrong = Unzip({u"-p"_s, u"-P"_s, u"tajne123"_s, archive});
    // The wrong password differs only in letter case, so the check also shows the password is
    // case-sensitive.
    EXPECT_NE(wrong.exitCode, 0);
    for (const auto& [relative, bytes] : m_files) {
        // Contents of four bytes or less (here the one-byte hidden file) are skipped, since such
        // short text could turn up in the output by chance.
        if (bytes.size() > 4) {
            EXPECT_FALSE(wrong.out.contains(bytes)) << relative.toStdString();
        }
    }
    // Extracting without any password must also fail.
    EXPECT_NE(Unzip({u"-p"_s, archive, u"dane/smsy.xml"_s}).exitCode, 0);
}

// The existing archive holds an unrelated file and an old configuration file under the same name
// the export writes.
TEST_F(ProfileManagerTest, ExportIntoAnExistingArchiveReplacesEntriesAndKeepsOthers) {
    const QString archive = Dir(u"istniejacy.zip"_s);
    WriteFile(Dir(u"obce/inne.txt"_s), "inne");
    WriteFile(Dir(u"obce/kurinosr2.xml"_s), "stare");
    // zip runs inside "obce" so the entries are stored without a folder prefix and share the
    // export's entry name "kurinosr2.xml".
    QProcess zip;
    zip.setWorkingDirectory(Dir(u"obce"_s));
    zip.start(u"zip"_s, {u"-q"_s, archive, u"inne.txt"_s, u"kurinosr2.xml"_s});
    ASSERT_TRUE(zip.waitForFinished(60'000));
    ASSERT_EQ(zip.exitCode(), 0);

    // Exporting into the archive keeps the unrelated entry and replaces the clashing one, leaving
    // a single entry with the profile's current content.
    ASSERT_TRUE(ExportProfile(ProfileDir(), archive, QString()));
    EXPECT_TRUE(UnzipNames(archive).contains(u"inne.txt"_s));
    EXPECT_EQ(UnzipNames(archive).count(u"kurinosr2.xml"_s), 1);
    EXPECT_EQ(Unzip({u"-p"_s, archive, u"inne.txt"_s}).out, QByteArray("inne"));
    EXPECT_EQ(Unzip({u"-p"_s, archive, u"kurinosr2.xml"_s}).out, m_files.at(u"kurinosr2.xml"_s));
}

// The target's parent is a plain file, so the archive cannot be created and one error message is
// expected.
TEST_F(ProfileManagerTest, ExportThatCannotBeWrittenSaysSo) {
    WriteFile(Dir(u"plik"_s), "x");
    EXPECT_FALSE(ExportProfile(ProfileDir(), Dir(u"plik/eksport.zip"_s), QString()));
    ASSERT_EQ(m_prompts.Calls().size(), 1u);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, u"Nie udało się wyeksportować profilu."_s);
    EXPECT_EQ(m_prompts.Calls()[0].Title, u"Błąd"_s);
}

struct TExportPasswordCase {
    const char* name;
    std::optional<QString> typed;  // none = Cancel
    const char* password;
};

class ExportPasswordQuestion : public ProfileManagerTest,
                               public ::testing::WithParamInterface<TExportPasswordCase> {};

// An answer given with text returns that text; OK with empty text and Cancel both return an empty
// string, which ExportProfile treats as no password.
TEST_P(ExportPasswordQuestion, OkWithTextGivesThePasswordAnythingElseNone) {
    const TExportPasswordCase& c = GetParam();
    if (c.typed) {
        m_prompts.AnswerInput(*c.typed);
    } else {
        m_prompts.CancelInput();
    }
    EXPECT_EQ(AskExportPassword(), QString::fromUtf8(c.password));
    ASSERT_EQ(m_prompts.Calls().size(), 1u);
    const TPromptCall& call = m_prompts.Calls()[0];
    EXPECT_EQ(call.Title, u"Eksport profilu"_s);
    EXPECT_EQ(call.Prompt,
              u"Jeżeli chcesz zabezpieczyć wyeksportowany profil hasłem, wpisz je poniżej, w "
              "przeciwnym wypadku wciśnij Enter."_s);
    // The question must be asked as a password input.
    EXPECT_TRUE(call.Password);
}

// An empty QString stands for confirming with Enter; std::nullopt stands for Cancel.
INSTANTIATE_TEST_SUITE_P(Cases, ExportPasswordQuestion,
                         ::testing::Values(TExportPasswordCase{"Typed", u"Hasło 1"_s, "Hasło 1"},
                                           TExportPasswordCase{"Enter", QString(), ""},
                                           TExportPasswordCase{"Cancel", std::nullopt, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Import -----------------------------------------------------------------------------------

struct TImportCase {
    // exportPassword encrypts the archive (empty = none); givenPassword is passed straight to
    // ImportProfile; answers are queued for the password questions; ok is the expected result.
    const char* name;
    const char* exportPassword;
    const char* givenPassword;
    std::vector<std::optional<QString>> answers;  // to the password question; none = Cancel
    bool ok;
};

class ImportProfileCases : public ProfileManagerTest,
                           public ::testing::WithParamInterface<TImportCase> {};

TEST_P(ImportProfileCases, UnpacksIntoTheNamedProfileOrSaysItFailed) {
    const TImportCase& c = GetParam();
    const QString archive = Dir(u"profil.zip"_s);
    // The archive is made from the fixture profile, so a successful import must reproduce m_files
    // exactly.
    ASSERT_TRUE(ExportProfile(ProfileDir(), archive, QString::fromUtf8(c.exportPassword)));
    // Answers are queued in order; each password question consumes the next one.
    for (const auto& answer : c.answers) {
        if (answer) {
            m_prompts.AnswerInput(*answer);
        } else {
            m_prompts.CancelInput();
        }
    }

    EXPECT_EQ(ImportProfile(Root(), archive, u"Kopia"_s, QString::fromUtf8(c.givenPassword)), c.ok);
    // No dialog may appear without a scripted answer, and every queued answer must be used, so the
    // number of password questions equals answers.size().
    EXPECT_TRUE(m_prompts.Unexpected().empty()) << m_prompts.Describe().toStdString();
    EXPECT_EQ(m_prompts.PendingAnswers(), 0) << m_prompts.Describe().toStdString();
    // Each input dialog shown must be the import password question, asked as a password.
    for (const TPromptCall& call : m_prompts.Calls()) {
        if (call.Kind != TPromptKind::Input)
            continue;
        EXPECT_EQ(call.Title, u"Importowanie profilu"_s);
        EXPECT_EQ(call.Prompt,
                  u"Importowany profil jest zabezpieczony hasłem. Jeżeli chcesz kontynuować, "
                  "musisz je podać:"_s);
        EXPECT_TRUE(call.Password);
    }
    // A successful import shows no message and unpacks the whole fixture tree into "Kopia".
    if (c.ok) {
        EXPECT_TRUE(m_prompts.Messages().isEmpty()) << m_prompts.Describe().toStdString();
        EXPECT_EQ(ReadTree(Root() + u"Kopia"_s), m_files);
    } else {
        // A failed import ends with exactly one error message, shown last.
        ASSERT_FALSE(m_prompts.Calls().empty());
        EXPECT_EQ(m_prompts.Calls().back().Kind, TPromptKind::Message);
        // The refusal starts with the failure and goes on with its reason.
        EXPECT_TRUE(m_prompts.Calls().back().Prompt.startsWith(kImportFailed + u' '))
            << m_prompts.Describe().toStdString();
        EXPECT_EQ(m_prompts.Calls().back().Title, u"Błąd"_s);
        EXPECT_EQ(m_prompts.Messages().size(), 1);
    }
}

// Non-ASCII letters in the password test that encoding survives both export and import.
const char* const kPolishPassword = "Hasło-źdźbło";

// A password given for a plain archive is ignored; a wrong given password falls back to asking.
// Cancel or an empty answer ends the import. In "DifferentLetterCase" the wrong-case answer draws
// a second question, which is cancelled. In "WrongThreeTimes" all three wrong answers are consumed
// and no fourth question follows, since an unscripted one would show up as unexpected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportProfileCases,
    ::testing::Values(
        TImportCase{"Plain", "", "", {}, true},
        TImportCase{"PlainWithAPasswordGiven", "", "zbedne", {}, true},
        TImportCase{"RightPasswordGiven", kPolishPassword, kPolishPassword, {}, true},
        TImportCase{"PasswordAsked", kPolishPassword, "", {u"Hasło-źdźbło"_s}, true},
        TImportCase{"WrongGivenThenAsked", kPolishPassword, "zle", {u"Hasło-źdźbło"_s}, true},
        TImportCase{"AskedAndCancelled", kPolishPassword, "", {std::nullopt}, false},
        TImportCase{"AskedAndLeftEmpty", kPolishPassword, "", {QString()}, false},
        TImportCase{"WrongGivenThenCancelled", kPolishPassword, "zle", {std::nullopt}, false},
        TImportCase{
            "DifferentLetterCase", kPolishPassword, "", {u"hasło-źdźbło"_s, std::nullopt}, false},
        TImportCase{"WrongThreeTimes", "abc", "", {u"x"_s, u"y"_s, u"z"_s}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive without a password is unpacked into the existing profile "Cel".
TEST_F(ProfileManagerTest, ImportOverwritesAnExistingProfileAndKeepsItsOtherFiles) {
    const QString archive = Dir(u"profil.zip"_s);
    ASSERT_TRUE(ExportProfile(ProfileDir(), archive, QString()));
    WriteFile(Root() + u"Cel/dane/smsy.xml"_s, "<SMSy/>");
    WriteFile(Root() + u"Cel/logi/wlasny.log"_s, "zostaje");
    // The archive's "dane/smsy.xml" replaces Cel's own, while "logi/wlasny.log", which the archive
    // lacks, stays untouched.
    ASSERT_TRUE(ImportProfile(Root(), archive, u"Cel"_s));
    TFiles expected = m_files;
    expected[u"logi/wlasny.log"_s] = "zostaje";
    EXPECT_EQ(ReadTree(Root() + u"Cel"_s), expected);
}

// A file with a .zip name but plain-text content must be refused with one message that gives the
// import failure and the reason.
TEST_F(ProfileManagerTest, ImportOfSomethingElseThanAZipFails) {
    WriteFile(Dir(u"nie-zip.zip"_s), "to nie archiwum");
    EXPECT_FALSE(ImportProfile(Root(), Dir(u"nie-zip.zip"_s), u"Kopia"_s));
    ASSERT_EQ(m_prompts.Messages().size(), 1);
    EXPECT_TRUE(m_prompts.Messages()[0].startsWith(kImportFailed))
        << m_prompts.Describe().toStdString();
    EXPECT_TRUE(m_prompts.Messages()[0].contains(u"nie jest archiwum ZIP"_s))
        << m_prompts.Describe().toStdString();
}

// The parameter is the target profile name passed to ImportProfile.
class ImportNameRefusal : public ProfileManagerTest,
                          public ::testing::WithParamInterface<const char*> {};

// The archive is valid, so any refusal here comes from the name alone. The root and the temporary
// directory must be unchanged, and so must the source profile.
TEST_P(ImportNameRefusal, SaysTheNameIsWrongAndUnpacksNothing) {
    const QString archive = Dir(u"profil.zip"_s);
    ASSERT_TRUE(ExportProfile(ProfileDir(), archive, QString()));
    const QStringList rootBefore = Entries(Root());
    const QStringList outsideBefore = Entries(m_temp.path());
    EXPECT_FALSE(ImportProfile(Root(), archive, QString::fromUtf8(GetParam())));
    ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, kBadImportName);
    EXPECT_EQ(m_prompts.Calls()[0].Title, u"Błąd"_s);
    EXPECT_EQ(Entries(Root()), rootBefore);
    EXPECT_EQ(Entries(m_temp.path()), outsideBefore);
    EXPECT_EQ(ReadTree(ProfileDir()), m_files);
}

// Empty, parent escapes, nested, "." and ".." names and an absolute path are all refused.
INSTANTIATE_TEST_SUITE_P(Names, ImportNameRefusal,
                         ::testing::Values("", "../evil", "a/b", ".", "..", "/tmp/evil"));

// ---- Password change --------------------------------------------------------------------------

enum class TAfter { Unchanged, Changed, Removed };

// answers feed the two questions (none = Cancel); szyfruj is the encryption flag set beforehand;
// messages are the exact information messages expected, in order.
struct TPasswordChangeCase {
    const char* name;
    std::vector<std::optional<QString>> answers;  // none = Cancel
    bool szyfruj;
    TAfter after;
    QStringList messages;
};

class PasswordChange : public ProfileManagerTest,
                       public ::testing::WithParamInterface<TPasswordChangeCase> {};

TEST_P(PasswordChange, AsksTwiceAndSetsChangesOrRemoves) {
    const TPasswordChangeCase& c = GetParam();
    // A standalone index with the default passphrases, starting with the password "stare", so
    // "Unchanged" can be checked against it.
    TEncryptedIndex index(TProfilKonfig::DefaultIndexPassphrase(),
                          TProfilKonfig::DefaultDataPassphrase());
    index.SetPassword(u"stare"_s);
    index.SetSzyfruj(c.szyfruj);
    for (const auto& answer : c.answers) {
        if (answer) {
            m_prompts.AnswerInput(*answer);
        } else {
            m_prompts.CancelInput();
        }
    }

    ChangeProfilePassword(index, kOgolny);

    // The message list must match exactly, so the advice must appear only when it is expected.
    EXPECT_EQ(m_prompts.Messages(), c.messages);
    EXPECT_EQ(m_prompts.PendingAnswers(), 0);
    EXPECT_TRUE(m_prompts.Unexpected().empty()) << m_prompts.Describe().toStdString();
    const std::vector<TPromptCall>& calls = m_prompts.Calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].Title, u"Zmiana hasła"_s);
    EXPECT_EQ(calls[0].Prompt, u"Podaj nowe hasło dla profilu Ogólny"_s);
    EXPECT_TRUE(calls[0].Password);
    // The second question appears only when the first was answered.
    if (c.answers.size() > 1) {
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[1].Title, u"Zmiana hasła"_s);
        EXPECT_EQ(calls[1].Prompt, u"Wpisz jeszcze raz to samo hasło"_s);
        EXPECT_TRUE(calls[1].Password);
    }

    // The stored form, used below to show the new password is not kept as plain text and that
    // removal empties it.
    const QString stored = index.Root()->GetValue(u"o8u9x3e3sqn"_s);
    switch (c.after) {
        case TAfter::Unchanged:
            EXPECT_TRUE(index.CheckPassword(u"stare"_s));
            break;
        // After a change, the new password is not visible in the stored text, the old one fails
        // and the new one (answers[0]) succeeds.
        case TAfter::Changed:
            EXPECT_FALSE(stored.contains(*c.answers[0])) << stored.toStdString();
            EXPECT_FALSE(index.CheckPassword(u"stare"_s));
            EXPECT_TRUE(index.CheckPassword(*c.answers[0]));
            break;
        // Removal leaves no password and an empty stored value.
        case TAfter::Removed:
            EXPECT_FALSE(index.HasPassword());
            EXPECT_TRUE(stored.isEmpty());
            break;
    }
}

const QString kChanged = u"Hasło zostało zmienione."_s;
// Advice to turn on file encryption, which the cases expect only when a password is set while
// encryption is off.
const QString kAdvice = u"Dla pełnej poufności danych zaleca się włączenie szyfrowania plików."_s;

// With encryption off a new password draws both messages; with it on, only the confirmation. A
// repeat that differs only in letter case, or a Cancel at either question, changes nothing and
// shows no message. Two empty answers remove the password.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordChange,
    ::testing::Values(
        TPasswordChangeCase{"SetWithoutEncryption",
                            {u"Nowe"_s, u"Nowe"_s},
                            false,
                            TAfter::Changed,
                            {kChanged, kAdvice}},
        TPasswordChangeCase{
            "SetWithEncryption", {u"Nowe"_s, u"Nowe"_s}, true, TAfter::Changed, {kChanged}},
        TPasswordChangeCase{"Mismatch", {u"Nowe"_s, u"nowe"_s}, false, TAfter::Unchanged, {}},
        TPasswordChangeCase{"FirstCancelled", {std::nullopt}, false, TAfter::Unchanged, {}},
        TPasswordChangeCase{
            "SecondCancelled", {u"Nowe"_s, std::nullopt}, false, TAfter::Unchanged, {}},
        TPasswordChangeCase{"Removed",
                            {QString(), QString()},
                            false,
                            TAfter::Removed,
                            {u"Hasło zostało usunięte."_s}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Profile root -----------------------------------------------------------------------------

struct TRootCase {
    const char* name;
    // true selects the built-in location, in which case the typed text is ignored.
    bool useDefault;
    const char* typed;  // "{T}" stands for the temporary directory
    // Expected return value of StoreProfileRoot.
    bool ok;
    const char* katalog;   // "{T}", "{P}" program directory, "{A}" application data, without "/"
    const char* resolved;  // created when ok
};

// Fixture for the StoreProfileRoot cases, which write their paths with the placeholders expanded
// by Expand.
class StoreRoot : public ProfileManagerTest, public ::testing::WithParamInterface<TRootCase> {
protected:
    // Replaces each placeholder with the real temporary, program or app-data path; the program and
    // app-data forms have no trailing slash, so "{P}/x" gives one slash.
    QString Expand(const char* text) const {
        QString out = QString::fromUtf8(text);
        out.replace(u"{T}"_s, m_temp.path());
        out.replace(u"{P}"_s, Dir(u"program"_s));
        out.replace(u"{A}"_s, Dir(u"appdata"_s));
        return out;
    }
};

TEST_P(StoreRoot, ExpandsCreatesAndStoresTheTypedPath) {
    const TRootCase& c = GetParam();
    // A plain file, so that a path below it ("BelowAFile") cannot be created.
    WriteFile(Dir(u"plik"_s), "x");
    // Starts from known old values, so a refusal can be seen to leave them untouched.
    TProfilKonfig konfig;
    konfig.Katalog = u"stary/"_s;
    konfig.KatalogResolved = u"/stary/"_s;

    EXPECT_EQ(StoreProfileRoot(konfig, c.useDefault, Expand(c.typed), Dir(u"program/"_s),
                               Dir(u"appdata/"_s)),
              c.ok);
    // Exactly one warning either way: the restart notice on success, the bad-path message on
    // failure.
    ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
    EXPECT_EQ(m_prompts.Calls()[0].Title, u"Uwaga!"_s);
    EXPECT_EQ(m_prompts.Calls()[0].Prompt, c.ok ? kRestartWarning : u"Podałeś błędną ścieżkę!"_s);
    EXPECT_EQ(konfig.Katalog, Expand(c.katalog));
    EXPECT_EQ(konfig.KatalogResolved, Expand(c.resolved));
    // Only a typed path is created on disk; the default case clears both fields and creates
    // nothing.
    if (c.ok && !c.useDefault) {
        EXPECT_TRUE(QFileInfo(konfig.KatalogResolved).isDir());
    }
}

// "./moje profile" is stored with a trailing slash added and resolved under the program directory,
// while "../Kurinos" resolves under app-data. An absolute path is kept as typed, and the default
// clears both fields. A path below a file, an empty path and one containing a line break are
// refused and keep the old values.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRoot,
    ::testing::Values(
        TRootCase{"ProgramRelative", false, "./moje profile", true, "./moje profile/",
                  "{P}/moje profile/"},
        TRootCase{"AppDataRelative", false, "../Kurinos", true, "../Kurinos/", "{A}/Kurinos/"},
        TRootCase{"Absolute", false, "{T}/a/b/", true, "{T}/a/b/", "{T}/a/b/"},
        TRootCase{"Default", true, "{T}/ignorowane", true, "", ""},
        TRootCase{"BelowAFile", false, "{T}/plik/profile", false, "stary/", "/stary/"},
        TRootCase{"Empty", false, "", false, "stary/", "/stary/"},
        TRootCase{"LineBreak", false, "{T}/a\r\n[Szyfrowanie]", false, "stary/", "/stary/"}),
    [](const auto& info) { return std::string(info.param.name); });

// No root override, so the root comes from profile.ini and the default location.
TEST_F(ProfileManagerTest, StoredProfileRootIsUsedFromTheNextStartOn) {
    TProfileEnvironment env;
    env.ProgramDir = Dir(u"program/"_s);
    env.AppDataDir = Dir(u"appdata/"_s);
    env.ProfileIniPath = Dir(u"program/profile.ini"_s);
    env.SecretKeyPath = Dir(u"klucz"_s);
    env.LockDir = Dir(u"locks"_s);
    {
        TProfileContext context(env);
        ASSERT_TRUE(context.Open());
        const QString rootBefore = context.Paths().ProfileRoot;
        // The new root is stored while the profile is open.
        ASSERT_TRUE(StoreProfileRoot(context.ProfilKonfig(), false, u"./nowe"_s, env.ProgramDir,
                                     env.AppDataDir));
        // The open context keeps its current root; the change takes effect only on the next Open.
        EXPECT_EQ(context.Paths().ProfileRoot, rootBefore);
    }
    // Closing the context wrote profile.ini, which now holds the typed path with a trailing slash.
    const TProfilKonfig konfig = ReadProfileIni(env.ProfileIniPath, env.ProgramDir, env.AppDataDir);
    EXPECT_EQ(konfig.Katalog, u"./nowe/"_s);
    TProfileContext context(env);
    ASSERT_TRUE(context.Open());
    // The next Open uses the stored path resolved under the program directory, with "profile/"
    // appended.
    EXPECT_EQ(context.Paths().ProfileRoot, Dir(u"program/nowe/profile/"_s));
}

}  // namespace
