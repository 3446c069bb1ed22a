/*
 * Tests TProfileContext and the store functions around it: resolving the Katalog setting, reading
 * and writing profile.ini, choosing and locking the profile to open, refreshing data-file backups,
 * encrypted data files tracked by the index, the profile password, the order of subsystem steps
 * and the one-time compatibility notices. The fixture puts a program directory, an app-data
 * folder, a key file and a lock folder inside a temporary directory, fixes the locale formats and
 * the clock, scripts the dialogs and captures the log. Test subsystems are added with AddSubsystem
 * before Open and record what the context gives them at each stage. Most tests call
 * MarkNoticesShown first, so only the prompts under test appear.
 */
#include "store/ProfileContext.h"

#include <memory>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/DataFiles.h"
#include "store/Log.h"
#include "store/PasswordHash.h"
#include "store/ProfileIni.h"
#include "store/ProfilePaths.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

// Lets gtest print QString and QStringList values readably in failure messages.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(u" | "_s).toStdString() << ']';
}

namespace {

// Name of the profile opened when no other can be.
const QString kOgolny = u"Ogólny"_s;
// The only log line expected right after a successful Open; its bracketed time is formatted with
// the fixture's "HH:mm:ss" format.
const QString kWelcomeLine = u"[12:00:00] Witaj w programie Kurinos R2 v1.84!"_s;

// Loads an unencrypted XML file into a fresh tree; any error handling is left to LoadFromFile.
std::unique_ptr<TxdataNode> ReadPlain(const QString& path) {
    auto tree = TxdataNode::Create();
    tree->LoadFromFile(path);
    return tree;
}

// Loads a file encrypted with the given passphrase, by default the built-in index passphrase.
std::unique_ptr<TxdataNode> ReadEncrypted(
    const QString& path, const QString& passphrase = TProfilKonfig::DefaultIndexPassphrase()) {
    auto tree = TxdataNode::Create();
    tree->LoadFromFileEncrypted(path, passphrase);
    return tree;
}

// The root element's name when the file decrypts and parses with that passphrase, else empty.
QString RootNameWith(const QString& path, const QString& passphrase) {
    // Any exception from decrypting or parsing becomes an empty name, so a test can assert that a
    // wrong passphrase does not yield the expected root.
    try {
        return ReadEncrypted(path, passphrase)->Name();
    } catch (const std::exception&) {
        return QString();
    }
}

// True only for non-empty text made of base64 characters and line breaks. XML fails because '<' is
// not in the set, so this tells an encrypted file from a plain one. Latin-1 turns each byte into
// one character, so any byte outside ASCII also fails.
bool IsBase64Text(const QByteArray& bytes) {
    static const QRegularExpression base64(u"^[A-Za-z0-9+/=\\r\\n]+$"_s);
    return !bytes.isEmpty() && base64.match(QString::fromLatin1(bytes)).hasMatch();
}

// Records the sequence steps of every subsystem into one shared list.
class TRecorder : public TProfileSubsystem {
public:
    // events belongs to the test and is shared by all recorders, so it must outlive the context;
    // m_name prefixes each event.
    TRecorder(QString name, QStringList* events) : m_name(std::move(name)), m_events(events) {}
    void Load(TProfileContext& context) override {
        // The configuration is loaded, with its defaults, before any subsystem.
        *m_events << m_name + u":Load:Numeruj="_s +
                         context.Configuration().ConfigString(u"Numeruj"_s);
    }
    // Recorded after every subsystem has loaded, so the list shows each Load step preceding any
    // Opened step.
    void Opened(TProfileContext&) override { *m_events << m_name + u":Opened"_s; }
    // The tests expect "0" on a profile with no configuration file yet, which shows the
    // configuration file is written only after every subsystem has shut down.
    void Shutdown(TProfileContext& context) override {
        // Subsystems save before the configuration is written.
        *m_events << m_name + u":Shutdown:config-on-disk="_s +
                         (QFileInfo::exists(context.Paths().ConfigPath) ? u"1"_s : u"0"_s);
    }

private:
    QString m_name;
    QStringList* m_events;
};

// A queue-like subsystem that keeps "smsy.xml" through the index.
class TQueue : public TProfileSubsystem {
public:
    // A fresh tree rooted at "SMSy" is loaded through the context, which uses the index to decide
    // whether to decrypt and records any load problem.
    void Load(TProfileContext& context) override {
        Tree = TxdataNode::Create(u"SMSy"_s);
        context.LoadProfileDataFile(*Tree, context.Paths().DataFile(u"smsy.xml"_s));
    }
    // Saves the tree back to the same file; SaveDataFile consults the index, so the file is
    // encrypted when encryption is on.
    void Shutdown(TProfileContext& context) override {
        SaveDataFile(Tree.get(), context.Paths().DataFile(u"smsy.xml"_s), context.Index());
    }
    // The "Numer" value of each child, in file order.
    QStringList Numbers() const {
        QStringList out;
        for (const auto& sms : Tree->Children())
            out << sms->GetValue(u"Numer"_s);
        return out;
    }
    // Appends one SMS child carrying the number.
    void Add(const QString& number) { Tree->AddChild(u"SMS"_s)->SetValue(u"Numer"_s, number); }

    // Public so tests can inspect what was parsed before an error.
    std::unique_ptr<TxdataNode> Tree;
};

// A program directory, an application-data folder and a scripted user, all inside a temporary
// directory.
class ProfileTest : public ::testing::Test {
protected:
    // The locale formats are saved before being replaced with fixed date and time formats, and
    // restored in the destructor, so other tests see the formats they had before.
    ProfileTest() : m_savedFormats(LocaleFormats()) {
        SetLocaleFormats({u"yyyy-MM-dd"_s, u"HH:mm:ss"_s});
    }
    ~ProfileTest() override { SetLocaleFormats(m_savedFormats); }

    QString Dir(const QString& relative) const { return m_temp.path() + u'/' + relative; }
    QString ProgramDir() const { return Dir(u"program/"_s); }
    QString AppDataDir() const { return Dir(u"appdata/"_s); }
    // Default profile root when profile.ini names no Katalog and there is no override.
    QString Root() const { return AppDataDir() + u"Kurinos R2/profile/"_s; }
    QString IniPath() const { return ProgramDir() + u"profile.ini"_s; }
    QString ProfileDir(const QString& name) const { return Root() + name + u'/'; }
    QString DataFile(const QString& profile, const QString& name) const {
        return ProfileDir(profile) + u"dane/"_s + name;
    }

    // No root override is set, so the root follows profile.ini; tests that need the selection
    // window set ChooseProfile on a copy.
    TProfileEnvironment Environment() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.AppDataDir = AppDataDir();
        env.ProfileIniPath = IniPath();
        // The key file sits in a subfolder that does not exist yet.
        env.SecretKeyPath = Dir(u"klucz/klucz"_s);
        env.LockDir = Dir(u"locks"_s);
        return env;
    }

    void MakeProfile(const QString& name) {
        // Creates the profile folder together with its "dane" subfolder, so the name counts as an
        // existing profile.
        ASSERT_TRUE(QDir().mkpath(ProfileDir(name) + u"dane"_s));
    }
    // Both compatibility notices already seen, so that opening shows nothing by itself.
    void MarkNoticesShown() {
        // The child elements record each notice as already seen.
        WriteFile(ProgramDir() + u"dane/update_check.xml"_s,
                  "<Kompatybilnosc><U17092003>1</U17092003><U21092004>1</U21092004>"
                  "</Kompatybilnosc>");
    }
    // Stores a password in the profile's index the way the program does.
    void SetPassword(const QString& profile, const QString& password) {
        // Opening, setting the password and closing writes the password into the profile's index
        // on disk.
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open(profile)) << context.Error().toStdString();
        context.Index().SetPassword(password);
        context.Close();
        // Clears the prompts recorded during this setup, so the test sees only its own dialogs.
        m_prompts.Reset();
    }

    // Members are declared so that each guard comes after the object it installs and is destroyed
    // before it.
    QTemporaryDir m_temp;
    TLocaleFormats m_savedFormats;
    TTestClock m_clock;
    TScopedClock m_clockGuard{&m_clock};
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_promptGuard{&m_prompts};
    TCaptureLogSink m_log;
    TScopedLogSink m_logGuard{&m_log};
};

// ---- Katalog resolution -----------------------------------------------------------------------

struct TKatalogCase {
    // value is the Katalog setting; resolved is the expected path for program directory
    // "/opt/kurinos/" and a fixed app-data folder.
    const char* value;
    const char* resolved;
};

class KatalogResolution : public ProfileTest, public ::testing::WithParamInterface<TKatalogCase> {};

// A leading ".." is replaced by the app-data folder without its trailing slash, and otherwise a
// leading "." by the program directory without its slash. For example, "../Kurinos/" gives
// ".../share" + "/Kurinos/". ".../x" takes the two dots first, leaving "./x" appended as
// "share./x". Other values, including unnormalised absolute paths, relative paths without a dot
// and the empty string, are returned unchanged.
TEST_P(KatalogResolution, DotsStandForProgramAndAppDataDirectories) {
    const TKatalogCase& c = GetParam();
    EXPECT_EQ(ResolveKatalog(QString::fromUtf8(c.value), u"/opt/kurinos/"_s,
                             u"/home/ala/.local/share/"_s),
              QString::fromUtf8(c.resolved));
}

INSTANTIATE_TEST_SUITE_P(
    Values, KatalogResolution,
    ::testing::Values(TKatalogCase{"./profile/", "/opt/kurinos/profile/"},
                      TKatalogCase{"../Kurinos/", "/home/ala/.local/share/Kurinos/"},
                      TKatalogCase{".", "/opt/kurinos"},
                      TKatalogCase{"..", "/home/ala/.local/share"},
                      // Two dots win over one, whatever follows.
                      TKatalogCase{".../x", "/home/ala/.local/share./x"},
                      TKatalogCase{"/srv/profile/", "/srv/profile/"},
                      TKatalogCase{"wzgledna/sciezka", "wzgledna/sciezka"},
                      TKatalogCase{"/a/./b/../c", "/a/./b/../c"}, TKatalogCase{"", ""}));

// ---- profile.ini ------------------------------------------------------------------------------

TEST_F(ProfileTest, MissingProfileIniGivesDefaults) {
    // Without profile.ini the defaults apply: last profile "Ogólny", automatic login on, no
    // Katalog, and the built-in passphrases.
    const TProfilKonfig konfig = ReadProfileIni(IniPath(), ProgramDir(), AppDataDir());
    EXPECT_EQ(konfig.OstatniProfil, kOgolny);
    EXPECT_TRUE(konfig.AutoLogin);
    EXPECT_EQ(konfig.Katalog, QString());
    EXPECT_EQ(konfig.KatalogResolved, QString());
    EXPECT_EQ(konfig.IndexPassphrase, u"Tm8Ab9Yc1Lz4Ir1Lq2Cx"_s);
    EXPECT_EQ(konfig.DataPassphrase, u"Gy5Nc2Ws7J"_s);
}

TEST_F(ProfileTest, ProfileIniRoundTripKeepsAPolishNameInWindows1250) {
    TProfilKonfig konfig;
    konfig.OstatniProfil = u"Żółta Łódź"_s;
    konfig.AutoLogin = false;
    konfig.Katalog = u"../Moje profile/"_s;
    // AutoLogin is false and a relative Katalog is set, so every field differs from its default.
    ASSERT_TRUE(WriteProfileIni(IniPath(), konfig));

    // The name must be written as Windows-1250 bytes, not as UTF-8.
    const QByteArray bytes = ReadFile(IniPath());
    EXPECT_TRUE(
        bytes.contains("OstatniProfil=\xAF\xF3\xB3ta \xA3\xF3"
                       "d\x9F"))
        << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(u"Żółta"_s.toUtf8()));
    // Built-in passphrases are never written, so no [Szyfrowanie] section appears.
    EXPECT_FALSE(bytes.contains("Szyfrowanie"));

    const TProfilKonfig read = ReadProfileIni(IniPath(), ProgramDir(), AppDataDir());
    EXPECT_EQ(read.OstatniProfil, konfig.OstatniProfil);
    EXPECT_FALSE(read.AutoLogin);
    EXPECT_EQ(read.Katalog, konfig.Katalog);
    // Katalog is read back as written and resolved at read time, here under the app-data folder.
    EXPECT_EQ(read.KatalogResolved, Dir(u"appdata/Moje profile/"_s));
}

TEST_F(ProfileTest, ProfileIniAsAnotherProgramWroteIt) {
    // A comment line, another section holding the same keys, a lowercase section name, a key in
    // another letter case, spaces around key and value, and a Windows-1250 byte.
    WriteFile(IniPath(),
              "; zapisane recznie\r\n"
              "[Inne]\r\nOstatniProfil=Obcy\r\nAutoLogin=0\r\n"
              "[profile]\r\n"
              "  ostatniprofil = Pani \xAF"
              "aneta  \r\n"
              "KATALOG=./moje/\r\n"
              "AutoLogin=\r\n");
    const TProfilKonfig konfig = ReadProfileIni(IniPath(), ProgramDir(), AppDataDir());
    // Keys from "[Inne]" are ignored; the section and key names match in any letter case, the
    // value is trimmed and decoded from Windows-1250.
    EXPECT_EQ(konfig.OstatniProfil, u"Pani Żaneta"_s);
    // An empty value counts as a missing one.
    EXPECT_TRUE(konfig.AutoLogin);
    // The uppercase "KATALOG" key is read, and "./moje/" is resolved under the program directory.
    EXPECT_EQ(konfig.KatalogResolved, ProgramDir() + u"moje/"_s);
}

TEST_F(ProfileTest, ProfileIniWithEmptyLastProfileOpensOgolny) {
    // An empty OstatniProfil counts as missing, while AutoLogin=0 is still read.
    WriteFile(IniPath(), "[Profile]\r\nOstatniProfil=\r\nAutoLogin=0\r\n");
    const TProfilKonfig konfig = ReadProfileIni(IniPath(), ProgramDir(), AppDataDir());
    EXPECT_EQ(konfig.OstatniProfil, kOgolny);
    EXPECT_FALSE(konfig.AutoLogin);
}

TEST_F(ProfileTest, ProfileIniThatCannotBeWrittenReportsWhy) {
    // A plain file as the parent folder makes the write fail.
    WriteFile(Dir(u"plik"_s), "x");
    QString error;
    EXPECT_FALSE(WriteProfileIni(Dir(u"plik/profile.ini"_s), TProfilKonfig(), &error));
    // The failure must come with a reason in error.
    EXPECT_FALSE(error.isEmpty());
}

struct TPassphraseCase {
    const char* name;
    const char* index;
    const char* data;
    // The exact lines expected after the "[Szyfrowanie]" header, or empty when the section must
    // not appear.
    const char* section;  // expected [Szyfrowanie] lines, empty = no section
};

class ProfileIniPassphrases : public ProfileTest,
                              public ::testing::WithParamInterface<TPassphraseCase> {};

// Only passphrases that differ from the built-in ones are written. A file that holds one must not
// be readable by group or others, and both values read back unchanged either way.
TEST_P(ProfileIniPassphrases, OnlyOwnPassphrasesAreWrittenAndReadBack) {
    const TPassphraseCase& c = GetParam();
    TProfilKonfig konfig;
    konfig.IndexPassphrase = QString::fromUtf8(c.index);
    konfig.DataPassphrase = QString::fromUtf8(c.data);
    ASSERT_TRUE(WriteProfileIni(IniPath(), konfig));

    const QByteArray bytes = ReadFile(IniPath());
    // An empty expected section means neither the header nor any "Haslo" key may appear.
    if (*c.section == '\0') {
        EXPECT_FALSE(bytes.contains("[Szyfrowanie]")) << bytes.toStdString();
        EXPECT_FALSE(bytes.contains("Haslo")) << bytes.toStdString();
    } else {
        EXPECT_TRUE(bytes.contains(QByteArray("[Szyfrowanie]\r\n") + c.section))
            << bytes.toStdString();
        // A file holding a passphrase is for its owner only.
        EXPECT_EQ(QFile::permissions(IniPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
    const TProfilKonfig read = ReadProfileIni(IniPath(), ProgramDir(), AppDataDir());
    EXPECT_EQ(read.IndexPassphrase, konfig.IndexPassphrase);
    EXPECT_EQ(read.DataPassphrase, konfig.DataPassphrase);
}

// "BuiltIn" repeats the defaults, so no section is written; the other cases write only the keys
// whose value was changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileIniPassphrases,
    ::testing::Values(TPassphraseCase{"BuiltIn", "Tm8Ab9Yc1Lz4Ir1Lq2Cx", "Gy5Nc2Ws7J", ""},
                      TPassphraseCase{"OwnIndex", "moje-haslo-indeksu", "Gy5Nc2Ws7J",
                                      "HasloIndeksu=moje-haslo-indeksu\r\n"},
                      TPassphraseCase{"OwnData", "Tm8Ab9Yc1Lz4Ir1Lq2Cx", "dane!",
                                      "HasloPlikow=dane!\r\n"},
                      TPassphraseCase{"Both", "a", "b", "HasloIndeksu=a\r\nHasloPlikow=b\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Path computation -------------------------------------------------------------------------

TEST_F(ProfileTest, FreshStartOpensOgolnyUnderTheApplicationDataFolder) {
    // With no profile.ini and no profiles, Open uses the app-data root and creates "Ogólny" with
    // its "dane" and "logi" folders, plus "dane" and "grafika" in the program directory.
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open()) << context.Error().toStdString();
    const TProfilePaths& paths = context.Paths();
    EXPECT_EQ(paths.ProfileName, kOgolny);
    EXPECT_EQ(paths.ProfileRoot, Root());
    EXPECT_EQ(paths.ProfileDir, ProfileDir(kOgolny));
    EXPECT_EQ(paths.ConfigPath, ProfileDir(kOgolny) + u"kurinosr2.xml"_s);
    for (const QString& dir : {ProfileDir(kOgolny) + u"dane"_s, ProfileDir(kOgolny) + u"logi"_s,
                               ProgramDir() + u"dane"_s, ProgramDir() + u"grafika"_s}) {
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    }
    EXPECT_TRUE(context.ProfilKonfig().AutoLogin);
    EXPECT_EQ(context.ProfileNames(), QStringList{kOgolny});
}

struct TNameCase {
    const char* name;
    const char* requested;
    const char* opened;
};

class ProfileNames : public ProfileTest, public ::testing::WithParamInterface<TNameCase> {};

// Only a name that is an existing folder directly in the root is opened; every other name falls
// back to "Ogólny". The opened profile's log folder must exist, and nothing else may be created in
// the root or beside it.
TEST_P(ProfileNames, ANameWithoutItsDirectoryNeverMakesOrEscapesAProfile) {
    const TNameCase& c = GetParam();
    MakeProfile(u"Praca"_s);
    WriteFile(Root() + u"plik"_s, "to nie profil");

    const TProfilePaths paths = ComputePaths(QString::fromUtf8(c.requested), TProfilKonfig(),
                                             ProgramDir(), AppDataDir(), IniPath());
    EXPECT_EQ(paths.ProfileName, QString::fromUtf8(c.opened));
    EXPECT_EQ(paths.ProfileDir, Root() + QString::fromUtf8(c.opened) + u'/');
    EXPECT_TRUE(QFileInfo(paths.ProfileLogDir).isDir());
    // Nothing but the two profiles and the file lies in the root, and nothing beside it.
    QStringList expected = {u"Praca"_s, u"plik"_s};
    // "Ogólny" is added only when it was the profile opened, since ComputePaths creates the folder
    // of the profile it picks.
    if (!expected.contains(paths.ProfileName))
        expected << paths.ProfileName;
    expected.sort();
    EXPECT_EQ(QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              expected);
    // The root's parent must hold nothing but the root itself, so no escaping name created a
    // folder there.
    EXPECT_EQ(QDir(Root() + u".."_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"profile"_s});
}

// Empty, deleted, plain-file, parent, dot, nested escape and absolute names all fall back to
// "Ogólny"; only "Praca", which exists, is kept.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileNames,
                         ::testing::Values(TNameCase{"Empty", "", "Ogólny"},
                                           TNameCase{"Existing", "Praca", "Praca"},
                                           TNameCase{"Deleted", "Usunięty", "Ogólny"},
                                           TNameCase{"PlainFile", "plik", "Ogólny"},
                                           TNameCase{"Parent", "../x", "Ogólny"},
                                           TNameCase{"Dot", ".", "Ogólny"},
                                           TNameCase{"DotDot", "..", "Ogólny"},
                                           TNameCase{"Nested", "Praca/../../x", "Ogólny"},
                                           TNameCase{"Absolute", "/tmp/x", "Ogólny"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The override wins and is used as given, with a slash added ("/mnt/profile" gives
// "/mnt/profile/"), without appending "profile/". Next, a resolved Katalog gets "profile/"
// appended. Without one, the app-data folder gets a fixed subfolder and "profile/". With no
// app-data folder, the program directory gets "profile/".
TEST_F(ProfileTest, ProfileRootOverrideThenKatalogThenApplicationDataThenProgramDirectory) {
    TProfilKonfig withKatalog;
    withKatalog.KatalogResolved = u"/srv/kurinos"_s;
    const QString program = u"/opt/k/"_s;
    EXPECT_EQ(ProfileRootFor(withKatalog, program, u"/home/a/"_s, u"/mnt/profile"_s),
              u"/mnt/profile/"_s);
    EXPECT_EQ(ProfileRootFor(withKatalog, program, u"/home/a/"_s), u"/srv/kurinos/profile/"_s);
    EXPECT_EQ(ProfileRootFor(TProfilKonfig(), program, u"/home/a"_s),
              u"/home/a/Kurinos R2/profile/"_s);
    EXPECT_EQ(ProfileRootFor(TProfilKonfig(), program, QString()), u"/opt/k/profile/"_s);
}

TEST_F(ProfileTest, DeletedLastProfileOpensOgolny) {
    // The last profile name is written in Windows-1250 and has no folder.
    WriteFile(IniPath(), "[Profile]\r\nOstatniProfil=Usuni\xEAty\r\nAutoLogin=1\r\n");
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    EXPECT_EQ(context.Paths().ProfileName, kOgolny);
    // The fallback does not create the missing profile.
    EXPECT_FALSE(QFileInfo::exists(Root() + u"Usunięty"_s));
}

TEST_F(ProfileTest, LastProfileWithAutoLoginIsOpened) {
    MakeProfile(u"Dom"_s);
    // AutoLogin=1 opens the remembered profile without asking.
    WriteFile(IniPath(), "[Profile]\r\nOstatniProfil=Dom\r\nAutoLogin=1\r\n");
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    EXPECT_EQ(context.Paths().ProfileName, u"Dom"_s);
}

TEST_F(ProfileTest, WithoutAutoLoginTheSelectionWindowChooses) {
    MakeProfile(u"Dom"_s);
    MakeProfile(u"Praca"_s);
    WriteFile(IniPath(), "[Profile]\r\nOstatniProfil=Dom\r\nAutoLogin=0\r\n");
    TProfileEnvironment env = Environment();
    QStringList offered;
    // The chooser records what it was offered and picks "Praca" instead of the remembered "Dom".
    env.ChooseProfile = [&](const QStringList& names) -> std::optional<QString> {
        offered = names;
        return u"Praca"_s;
    };
    {
        TProfileContext context(env);
        ASSERT_TRUE(context.Open());
        EXPECT_EQ(context.Paths().ProfileName, u"Praca"_s);
    }
    // The offered list is sorted and includes "Ogólny" although the test never created that
    // folder.
    EXPECT_EQ(offered, (QStringList{u"Dom"_s, kOgolny, u"Praca"_s}));
    // Read after the context was destroyed, showing that closing remembers the chosen profile.
    EXPECT_EQ(ReadProfileIni(IniPath(), ProgramDir(), AppDataDir()).OstatniProfil, u"Praca"_s);
}

TEST_F(ProfileTest, KatalogInProfileIniMovesTheProfileRoot) {
    // Katalog "./moje/" relative to the program directory.
    WriteFile(IniPath(), "[Profile]\r\nAutoLogin=1\r\nKatalog=./moje/\r\n");
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    // The root becomes the resolved Katalog with "profile/" appended, and "Ogólny" is created
    // there.
    EXPECT_EQ(context.Paths().ProfileRoot, ProgramDir() + u"moje/profile/"_s);
    EXPECT_TRUE(QFileInfo(ProgramDir() + u"moje/profile/Ogólny/dane"_s).isDir());
}

TEST_F(ProfileTest, RequestedNameOutsideTheRootOpensOgolny) {
    TProfileContext context(Environment());
    // A name leading outside the root opens "Ogólny", which also becomes the remembered profile.
    ASSERT_TRUE(context.Open(u"../ucieczka"_s));
    EXPECT_EQ(context.Paths().ProfileName, kOgolny);
    EXPECT_EQ(context.ProfilKonfig().OstatniProfil, kOgolny);
    EXPECT_FALSE(QFileInfo::exists(AppDataDir() + u"Kurinos R2/ucieczka"_s));
}

// ---- Backup refresh ---------------------------------------------------------------------------

struct TBackupCase {
    const char* name;
    // Content of the data file before and after, and of its "~" backup before and after; an empty
    // optional means the file is absent.
    std::optional<QByteArray> file;  // none = missing
    std::optional<QByteArray> backup;
    std::optional<QByteArray> fileAfter;
    std::optional<QByteArray> backupAfter;
};

class BackupRefresh : public ProfileTest, public ::testing::WithParamInterface<TBackupCase> {};

// Checks one call to RefreshBackup on a file pair outside any profile.
TEST_P(BackupRefresh, RestoresAnEmptiedFileOrRefreshesTheBackup) {
    const TBackupCase& c = GetParam();
    const QString path = Dir(u"dane/smsy.xml"_s);
    const QString backup = Dir(u"dane/smsy~.xml"_s);
    ASSERT_TRUE(QDir().mkpath(Dir(u"dane"_s)));
    if (c.file)
        WriteFile(path, *c.file);
    if (c.backup)
        WriteFile(backup, *c.backup);

    // Only the data file's path is passed; the backup's path is derived from it.
    RefreshBackup(path);

    EXPECT_EQ(QFileInfo::exists(path), c.fileAfter.has_value());
    EXPECT_EQ(QFileInfo::exists(backup), c.backupAfter.has_value());
    if (c.fileAfter) {
        EXPECT_EQ(ReadFile(path), *c.fileAfter);
    }
    if (c.backupAfter) {
        EXPECT_EQ(ReadFile(backup), *c.backupAfter);
    }
}

// Two different valid contents, so the test can tell which file was copied onto which.
const QByteArray kA = "<SMSy><SMS/></SMSy>";
const QByteArray kB = "<SMSy><SMS/><SMS/></SMSy>";

// An empty or missing file with a non-empty backup is restored from the backup. A non-empty file
// replaces or creates the backup. When neither file has content, the missing one of the pair is
// created empty, and a pair where both are missing stays missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRefresh,
    ::testing::Values(
        TBackupCase{"NeitherExists", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        TBackupCase{"EmptyFileRestored", QByteArray(), kB, kB, kB},
        TBackupCase{"MissingFileRestored", std::nullopt, kB, kB, kB},
        TBackupCase{"BackupReplaced", kA, kB, kA, kA},
        TBackupCase{"BackupCreated", kA, std::nullopt, kA, kA},
        TBackupCase{"BothEmpty", QByteArray(), QByteArray(), QByteArray(), QByteArray()},
        TBackupCase{"EmptyFileNoBackup", QByteArray(), std::nullopt, QByteArray(), QByteArray()},
        TBackupCase{"EmptyBackupOnly", std::nullopt, QByteArray(), QByteArray(), QByteArray()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, BackupPathHasTheTildeBeforeTheExtension) {
    // The tilde goes before the last extension only: a name with no extension gets it at the end,
    // a dot in a folder name is ignored, and "a.tar.gz" becomes "a.tar~.gz".
    EXPECT_EQ(BackupPathFor(u"/p/dane/smsy.xml"_s), u"/p/dane/smsy~.xml"_s);
    EXPECT_EQ(BackupPathFor(u"/p/kurinosr2.xml"_s), u"/p/kurinosr2~.xml"_s);
    EXPECT_EQ(BackupPathFor(u"/p.d/plik"_s), u"/p.d/plik~"_s);
    EXPECT_EQ(BackupPathFor(u"/p/a.tar.gz"_s), u"/p/a.tar~.gz"_s);
}

// An emptied queue file beside a good backup must be restored while opening, before the queue
// subsystem loads it.
TEST_F(ProfileTest, ZeroByteQueueBesideItsBackupIsRestoredOnOpen) {
    MakeProfile(kOgolny);
    WriteFile(DataFile(kOgolny, u"smsy.xml"_s), QByteArray());
    WriteFile(
        DataFile(kOgolny, u"smsy~.xml"_s),
        "<SMSy><SMS><Numer>600100200</Numer></SMS><SMS><Numer>600300400</Numer></SMS></SMSy>");
    TProfileContext context(Environment());
    auto queue = std::make_unique<TQueue>();
    TQueue* q = queue.get();
    context.AddSubsystem(std::move(queue));
    ASSERT_TRUE(context.Open());
    // Both numbers from the backup are loaded, and no load problem is reported.
    EXPECT_EQ(q->Numbers(), (QStringList{u"600100200"_s, u"600300400"_s}));
    EXPECT_TRUE(context.LoadProblems().isEmpty())
        << context.LoadProblems().join(u'\n').toStdString();
    // Neither the archive nor its backup is made up by the refresh.
    EXPECT_FALSE(QFileInfo::exists(DataFile(kOgolny, u"wyslane.xml"_s)));
    EXPECT_FALSE(QFileInfo::exists(DataFile(kOgolny, u"wyslane~.xml"_s)));
}

// ---- Data files through the index -------------------------------------------------------------

TEST_F(ProfileTest, EncryptionOnWritesEncryptedFilesThatReadBackAfterReopening) {
    // Encryption on must make both the data file and the configuration unreadable as text, and
    // both must load back after reopening. After encryption is turned off they must be written as
    // plain XML again.
    MarkNoticesShown();
    {
        TProfileContext context(Environment());
        auto queue = std::make_unique<TQueue>();
        TQueue* q = queue.get();
        context.AddSubsystem(std::move(queue));
        ASSERT_TRUE(context.Open());
        q->Add(u"600100200"_s);
        context.Configuration().SetConfigString(u"ProxyHost"_s, u"proxy.example"_s);
        // The flag is set before Close, so the saves during Close already encrypt.
        context.Index().SetSzyfruj(true);
        context.Close();
    }
    // Both files hold only base64 text, and neither the number nor the proxy host appears in
    // clear.
    for (const QString& path :
         {DataFile(kOgolny, u"smsy.xml"_s), ProfileDir(kOgolny) + u"kurinosr2.xml"_s}) {
        const QByteArray bytes = ReadFile(path);
        EXPECT_TRUE(IsBase64Text(bytes)) << path.toStdString() << ": " << bytes.toStdString();
        EXPECT_FALSE(bytes.contains("600100200"));
        EXPECT_FALSE(bytes.contains("proxy.example"));
    }
    // The index carries the encryption flag as an attribute, and a "1" under each file name it
    // saved encrypted.
    auto index = ReadEncrypted(DataFile(kOgolny, u"zaszyfrowane.xml"_s));
    EXPECT_EQ(index->Attribute(u"Szyfruj"_s), u"1"_s);
    EXPECT_EQ(index->GetValue(u"smsy.xml"_s), u"1"_s);
    EXPECT_EQ(index->GetValue(u"kurinosr2.xml"_s), u"1"_s);
    // The queue file decrypts with the built-in data passphrase, not the index one.
    EXPECT_EQ(
        ReadEncrypted(DataFile(kOgolny, u"smsy.xml"_s), u"Gy5Nc2Ws7J"_s)->GetValue(u"SMS/Numer"_s),
        u"600100200"_s);

    {
        TProfileContext context(Environment());
        auto queue = std::make_unique<TQueue>();
        TQueue* q = queue.get();
        context.AddSubsystem(std::move(queue));
        ASSERT_TRUE(context.Open());
        EXPECT_TRUE(context.LoadProblems().isEmpty())
            << context.LoadProblems().join(u'\n').toStdString();
        // Reopening decrypts the queue and the configuration using the index entries.
        EXPECT_EQ(q->Numbers(), QStringList{u"600100200"_s});
        EXPECT_EQ(context.Configuration().ConfigString(u"ProxyHost"_s), u"proxy.example"_s);
        // Turning encryption off makes the next Close rewrite both files in plain XML and mark
        // them "0" in the index.
        context.Index().SetSzyfruj(false);
        context.Close();
    }
    EXPECT_TRUE(ReadFile(DataFile(kOgolny, u"smsy.xml"_s)).startsWith("<?xml"));
    EXPECT_TRUE(ReadFile(ProfileDir(kOgolny) + u"kurinosr2.xml"_s).contains("proxy.example"));
    index = ReadEncrypted(DataFile(kOgolny, u"zaszyfrowane.xml"_s));
    EXPECT_EQ(index->GetValue(u"smsy.xml"_s), u"0"_s);
    EXPECT_EQ(index->GetValue(u"kurinosr2.xml"_s), u"0"_s);

    TProfileContext context(Environment());
    auto queue = std::make_unique<TQueue>();
    TQueue* q = queue.get();
    context.AddSubsystem(std::move(queue));
    ASSERT_TRUE(context.Open());
    // The third open reads the plain files back with the same content.
    EXPECT_EQ(q->Numbers(), QStringList{u"600100200"_s});
}

TEST_F(ProfileTest, OwnPassphrasesFromProfileIniEncryptIndexAndDataFiles) {
    MarkNoticesShown();
    // Own passphrases in profile.ini replace the built-in ones for the index and for the data
    // files.
    WriteFile(IniPath(),
              "[Profile]\r\nAutoLogin=1\r\n[Szyfrowanie]\r\nHasloIndeksu=indeks-1\r\n"
              "HasloPlikow=pliki-2\r\n");
    {
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open());
        context.Index().SetSzyfruj(true);
        context.Close();
    }
    const QString index = DataFile(kOgolny, u"zaszyfrowane.xml"_s);
    // The index no longer opens with the built-in passphrase but does with "indeks-1".
    EXPECT_NE(RootNameWith(index, TProfilKonfig::DefaultIndexPassphrase()), u"Zaszyfrowane"_s);
    EXPECT_EQ(ReadEncrypted(index, u"indeks-1"_s)->Attribute(u"Szyfruj"_s), u"1"_s);
    // Likewise the configuration: the built-in data passphrase fails and "pliki-2" yields the
    // default Numeruj value.
    EXPECT_NE(RootNameWith(ProfileDir(kOgolny) + u"kurinosr2.xml"_s, u"Gy5Nc2Ws7J"_s),
              u"Konfiguracja"_s);
    EXPECT_EQ(ReadEncrypted(ProfileDir(kOgolny) + u"kurinosr2.xml"_s, u"pliki-2"_s)
                  ->GetValue(u"Numeruj"_s),
              u"1"_s);
    // The record keeps them for the next start.
    EXPECT_TRUE(ReadFile(IniPath()).contains("HasloIndeksu=indeks-1"));
}

struct TBrokenCase {
    const char* name;
    // file is relative to the profile folder; bytes are its damaged content; indexSaysEncrypted
    // marks it as encrypted in the index; keptValue is expected at "SMS/Numer" for the queue, or
    // at "Numeruj" for the configuration.
    const char* file;  // in the profile directory
    QByteArray bytes;
    bool indexSaysEncrypted;
    const char* keptValue;  // what the tree kept from before the error, at "SMS/Numer"
};

class UnreadableDataFile : public ProfileTest, public ::testing::WithParamInterface<TBrokenCase> {};

// A damaged file does not stop Open. It gives exactly one load problem naming the file, its bytes
// are copied to "<name>.uszkodzony", and the tree keeps whatever was parsed before the error.
TEST_P(UnreadableDataFile, IsKeptAsideReportedAndTheTreeKeepsWhatWasParsed) {
    const TBrokenCase& c = GetParam();
    MarkNoticesShown();
    MakeProfile(kOgolny);
    const QString path = ProfileDir(kOgolny) + QString::fromUtf8(c.file);
    WriteFile(path, c.bytes);
    // An index entry claiming encryption makes plain content fail to decrypt.
    if (c.indexSaysEncrypted) {
        auto index = TxdataNode::Create(u"Zaszyfrowane"_s);
        index->SetValue(QFileInfo(path).fileName(), u"1"_s);
        index->SaveToFileEncrypted(DataFile(kOgolny, u"zaszyfrowane.xml"_s),
                                   TProfilKonfig::DefaultIndexPassphrase());
    }
    {
        TProfileContext context(Environment());
        auto queue = std::make_unique<TQueue>();
        TQueue* q = queue.get();
        context.AddSubsystem(std::move(queue));
        ASSERT_TRUE(context.Open()) << context.Error().toStdString();
        ASSERT_EQ(context.LoadProblems().size(), 1)
            << context.LoadProblems().join(u'\n').toStdString();
        EXPECT_TRUE(context.LoadProblems().first().contains(QFileInfo(path).fileName()))
            << context.LoadProblems().first().toStdString();
        EXPECT_EQ(ReadFile(path + u".uszkodzony"_s), c.bytes);
        // For the queue the parsed part is checked in the tree; for the configuration, defaults
        // fill every key that was not read.
        if (QFileInfo(path).fileName() == u"smsy.xml"_s) {
            EXPECT_EQ(q->Tree->GetValue(u"SMS/Numer"_s), QString::fromUtf8(c.keptValue));
        } else {
            // The defaults still make a working configuration.
            EXPECT_EQ(context.Configuration().ConfigString(u"Skrot"_s), u"24645"_s);
            EXPECT_EQ(context.Configuration().ConfigString(u"Numeruj"_s),
                      QString::fromUtf8(c.keptValue));
        }
        // Close saves over the damaged file, so it changes while the copy aside stays.
        context.Close();
    }
    // The copy aside survives the save that replaces the damaged file.
    EXPECT_EQ(ReadFile(path + u".uszkodzony"_s), c.bytes);
    EXPECT_NE(ReadFile(path), c.bytes);
}

// With a mismatched closing tag, the first SMS parsed before the error is kept. Text before the
// root keeps nothing, and neither does plain content flagged as encrypted. In the configuration,
// Numeruj=0 is read before the bad tag, while Skrot comes from the defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableDataFile,
    ::testing::Values(
        TBrokenCase{"MismatchedTagInQueue", "dane/smsy.xml",
                    "<SMSy><SMS><Numer>600100200</Numer></SMS><SMS><Numer>7</Nr></SMS></SMSy>",
                    false, "600100200"},
        TBrokenCase{"TextBeforeTheRoot", "dane/smsy.xml", "to nie jest XML", false, ""},
        TBrokenCase{"QueueNotEncrypted", "dane/smsy.xml",
                    "<SMSy><SMS><Numer>1</Numer></SMS></SMSy>", true, ""},
        TBrokenCase{"MismatchedTagInConfiguration", "kurinosr2.xml",
                    "<Konfiguracja><Numeruj>0</Numeruj><Skrot></Skrt></Konfiguracja>", false, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is not a problem: the result is Ok, the tree stays empty and no copy aside is
// made.
TEST_F(ProfileTest, DataFileMissingLeavesTheTreeEmptyWithoutProblems) {
    TEncryptedIndex index(TProfilKonfig::DefaultIndexPassphrase(),
                          TProfilKonfig::DefaultDataPassphrase());
    auto tree = TxdataNode::Create(u"SMSy"_s);
    const TDataFileResult result = LoadDataFile(*tree, Dir(u"smsy.xml"_s), index);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(tree->ChildCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(Dir(u"smsy.xml.uszkodzony"_s)));
}

// The index says the file is not encrypted while encryption is on, so a successful save would flip
// the entry.
TEST_F(ProfileTest, FailedSaveKeepsTheIndexEntryAndReportsIt) {
    TEncryptedIndex index(TProfilKonfig::DefaultIndexPassphrase(),
                          TProfilKonfig::DefaultDataPassphrase());
    index.SetFileEncrypted(u"smsy.xml"_s, false);
    index.SetSzyfruj(true);
    auto tree = TxdataNode::Create(u"SMSy"_s);
    // The folder does not exist, so the save fails with a reason, and the index entry keeps its
    // old value.
    const TDataFileResult result = SaveDataFile(tree.get(), Dir(u"brak/smsy.xml"_s), index);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_FALSE(index.FileEncrypted(u"smsy.xml"_s));
    // A null tree is accepted as Ok and writes nothing.
    EXPECT_TRUE(SaveDataFile(nullptr, Dir(u"smsy.xml"_s), index).Ok);
    EXPECT_FALSE(QFileInfo::exists(Dir(u"smsy.xml"_s)));
}

// ---- Password ---------------------------------------------------------------------------------

TEST_F(ProfileTest, ProfileWithoutPasswordOpensWithoutAPrompt) {
    MarkNoticesShown();
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    EXPECT_TRUE(m_prompts.Calls().empty()) << m_prompts.Describe().toStdString();
}

struct TPasswordCase {
    const char* name;
    std::optional<QString> typed;  // none = Cancel
    bool opens;
};

class PasswordPrompt : public ProfileTest, public ::testing::WithParamInterface<TPasswordCase> {};

// Only the exact text opens the profile. Error is empty exactly when it opens, and there is one
// password dialog with no preset text.
TEST_P(PasswordPrompt, OnlyTheExactPasswordOpens) {
    const TPasswordCase& c = GetParam();
    MarkNoticesShown();
    MakeProfile(u"Praca"_s);
    SetPassword(u"Praca"_s, u"Tajne Hasło"_s);
    if (c.typed) {
        m_prompts.AnswerInput(*c.typed);
    } else {
        m_prompts.CancelInput();
    }

    TProfileContext context(Environment());
    EXPECT_EQ(context.Open(u"Praca"_s), c.opens);
    EXPECT_EQ(context.IsOpen(), c.opens);
    EXPECT_EQ(context.Error().isEmpty(), c.opens);
    ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
    const TPromptCall& call = m_prompts.Calls()[0];
    EXPECT_EQ(call.Kind, TPromptKind::Input);
    EXPECT_EQ(call.Title, u"Hasło"_s);
    EXPECT_EQ(call.Prompt, u"Podaj hasło do profilu Praca"_s);
    EXPECT_EQ(call.InitialText, QString());
    EXPECT_TRUE(call.Password);
    // After a refusal the lock is released, so another context can open the same profile with the
    // right password.
    if (!c.opens) {
        // Refused: the lock is free again.
        m_prompts.AnswerInput(u"Tajne Hasło"_s);
        TProfileContext other(Environment());
        EXPECT_TRUE(other.Open(u"Praca"_s)) << other.Error().toStdString();
    }
}

// Differences in letter case, a trailing space, an empty answer and Cancel are all refused.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordPrompt,
                         ::testing::Values(TPasswordCase{"Exact", u"Tajne Hasło"_s, true},
                                           TPasswordCase{"LowerCase", u"tajne hasło"_s, false},
                                           TPasswordCase{"UpperCase", u"TAJNE HASŁO"_s, false},
                                           TPasswordCase{"TrailingSpace", u"Tajne Hasło "_s, false},
                                           TPasswordCase{"Empty", QString(), false},
                                           TPasswordCase{"Cancel", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// SetPassword stores a hash in the index; the test reads it straight from the encrypted file.
TEST_F(ProfileTest, PasswordIsStoredAsASaltedHash) {
    MarkNoticesShown();
    SetPassword(kOgolny, u"Tajne"_s);
    auto index = ReadEncrypted(DataFile(kOgolny, u"zaszyfrowane.xml"_s));
    const QString stored = index->GetValue(u"o8u9x3e3sqn"_s);
    // The stored text starts with the scheme name and splits into '$'-separated fields, with the
    // count in the second field.
    EXPECT_TRUE(stored.startsWith(u"pbkdf2-sha256$"_s)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(u"Tajne"_s));
    EXPECT_TRUE(PasswordHash::Matches(stored, u"Tajne"_s));
    EXPECT_FALSE(PasswordHash::Matches(stored, u"tajne"_s));
    // Salted: the same password never gives the same text twice.
    EXPECT_NE(PasswordHash::Make(u"Tajne"_s), PasswordHash::Make(u"Tajne"_s));
    // A count that is not a number never matches.
    EXPECT_FALSE(PasswordHash::Matches(u"pbkdf2-sha256$x$AAAA$AAAA"_s, u"Tajne"_s));
    // A count no save ever wrote (from an imported profile, say) is refused, not run.
    QStringList parts = stored.split(u'$');
    // The count is raised to two billion in an otherwise valid hash.
    parts[1] = u"2000000000"_s;
    EXPECT_FALSE(PasswordHash::Matches(parts.join(u'$'), u"Tajne"_s));
}

struct TLegacyCase {
    const char* name;
    // true stores the old plain-text password as a child element, false as an attribute.
    bool asElement;
};

class LegacyPassword : public ProfileTest, public ::testing::WithParamInterface<TLegacyCase> {};

TEST_P(LegacyPassword, OpensWithTheExactTextAndIsHashedAtClose) {
    MarkNoticesShown();
    MakeProfile(kOgolny);
    const QString indexPath = DataFile(kOgolny, u"zaszyfrowane.xml"_s);
    {
        auto index = TxdataNode::Create(u"Zaszyfrowane"_s);
        // The third argument is true for the attribute form, the negation of asElement.
        index->SetValue(u"o8u9x3e3sqn"_s, u"Stare Hasło"_s, !GetParam().asElement);
        index->SaveToFileEncrypted(indexPath, TProfilKonfig::DefaultIndexPassphrase());
    }
    // First attempt with the wrong letter case, which must be refused.
    m_prompts.AnswerInput(u"stare hasło"_s);
    {
        TProfileContext context(Environment());
        EXPECT_FALSE(context.Open());
    }
    // A refused opening writes nothing back.
    EXPECT_EQ(ReadEncrypted(indexPath)->GetValue(u"o8u9x3e3sqn"_s), u"Stare Hasło"_s);
    EXPECT_FALSE(QFileInfo::exists(IniPath()));

    // The exact old text opens the profile, and closing at the end of the scope rewrites the
    // index.
    m_prompts.AnswerInput(u"Stare Hasło"_s);
    {
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open()) << m_prompts.Describe().toStdString();
    }
    auto index = ReadEncrypted(indexPath);
    const QString stored = index->GetValue(u"o8u9x3e3sqn"_s);
    // The value is now a hash, and no child element of that name remains, so it is stored as an
    // attribute in both forms.
    EXPECT_TRUE(PasswordHash::IsHash(stored)) << stored.toStdString();
    EXPECT_EQ(index->FindChild(u"o8u9x3e3sqn"_s), nullptr);

    // The hashed form still opens with the same password.
    m_prompts.AnswerInput(u"Stare Hasło"_s);
    TProfileContext context(Environment());
    EXPECT_TRUE(context.Open()) << m_prompts.Describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, LegacyPassword,
                         ::testing::Values(TLegacyCase{"Attribute", false},
                                           TLegacyCase{"Element", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong password, then Yes to the retry question, shows the selection window, which picks the
// password-free "Wolny".
TEST_F(ProfileTest, RefusedPasswordWithTheSelectionWindowOffersAnotherProfile) {
    MarkNoticesShown();
    MakeProfile(u"Wolny"_s);
    SetPassword(kOgolny, u"Tajne"_s);

    TProfileEnvironment env = Environment();
    QStringList offered;
    env.ChooseProfile = [&](const QStringList& names) -> std::optional<QString> {
        offered = names;
        return u"Wolny"_s;
    };
    QStringList events;
    // Answers are consumed in order: the input for the password, then the Yes to the question that
    // follows.
    m_prompts.AnswerInput(u"zle"_s).AnswerYes();
    {
        TProfileContext context(env);
        context.AddSubsystem(std::make_unique<TRecorder>(u"A"_s, &events));
        ASSERT_TRUE(context.Open()) << context.Error().toStdString();
        EXPECT_EQ(context.Paths().ProfileName, u"Wolny"_s);
        EXPECT_EQ(offered, (QStringList{kOgolny, u"Wolny"_s}));
        ASSERT_EQ(m_prompts.Calls().size(), 2u) << m_prompts.Describe().toStdString();
        EXPECT_EQ(m_prompts.Calls()[1].Kind, TPromptKind::Question);
        EXPECT_EQ(m_prompts.Calls()[1].Prompt, u"Błędne hasło. Chcesz spróbować ponownie?"_s);
        EXPECT_EQ(m_prompts.Calls()[1].Title, u"Uwaga"_s);
        // The refused attempt leaves no log line; only the welcome of the successful open remains.
        EXPECT_EQ(m_log.Lines(), QStringList{kWelcomeLine});
    }
    // Loaded twice, opened once; the chosen profile is remembered.
    EXPECT_EQ(events, (QStringList{u"A:Load:Numeruj=1"_s, u"A:Load:Numeruj=1"_s, u"A:Opened"_s,
                                   u"A:Shutdown:config-on-disk=0"_s}));
    EXPECT_EQ(ReadProfileIni(IniPath(), ProgramDir(), AppDataDir()).OstatniProfil, u"Wolny"_s);
}

// When the selection window is closed without a choice, the same profile's password is asked
// again: wrong input, retry question, then the right input, three dialogs in all.
TEST_F(ProfileTest, ClosingTheSelectionWindowAsksForTheSamePasswordAgain) {
    MarkNoticesShown();
    SetPassword(kOgolny, u"Tajne"_s);
    TProfileEnvironment env = Environment();
    env.ChooseProfile = [](const QStringList&) -> std::optional<QString> { return std::nullopt; };
    m_prompts.AnswerInput(u"zle"_s).AnswerYes().AnswerInput(u"Tajne"_s);
    TProfileContext context(env);
    ASSERT_TRUE(context.Open()) << m_prompts.Describe().toStdString();
    EXPECT_EQ(context.Paths().ProfileName, kOgolny);
    EXPECT_EQ(m_prompts.Calls().size(), 3u) << m_prompts.Describe().toStdString();
    EXPECT_EQ(m_prompts.PendingAnswers(), 0);
}

// Answering No to the retry question fails the open with an error, without showing the selection
// window.
TEST_F(ProfileTest, RefusedPasswordAnsweredNoFails) {
    MarkNoticesShown();
    SetPassword(kOgolny, u"Tajne"_s);
    TProfileEnvironment env = Environment();
    bool chooserShown = false;
    env.ChooseProfile = [&](const QStringList&) -> std::optional<QString> {
        chooserShown = true;
        return std::nullopt;
    };
    m_prompts.AnswerInput(u"zle"_s).AnswerNo();
    TProfileContext context(env);
    EXPECT_FALSE(context.Open());
    EXPECT_FALSE(context.Error().isEmpty());
    EXPECT_FALSE(chooserShown);
    EXPECT_TRUE(m_prompts.Unexpected().empty()) << m_prompts.Describe().toStdString();
}

// Without ChooseProfile a wrong password fails after the single input, with no retry question; the
// error names the profile and nothing is logged.
TEST_F(ProfileTest, RefusedPasswordWithoutTheSelectionWindowFailsWithoutAsking) {
    MarkNoticesShown();
    SetPassword(kOgolny, u"Tajne"_s);
    m_prompts.AnswerInput(u"zle"_s);
    TProfileContext context(Environment());
    EXPECT_FALSE(context.Open());
    EXPECT_TRUE(context.Error().contains(kOgolny)) << context.Error().toStdString();
    ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
    EXPECT_EQ(m_prompts.Calls()[0].Kind, TPromptKind::Input);
    EXPECT_TRUE(m_log.Lines().isEmpty());
}

// The probe counts dialogs seen at each step: none at Load, one (the password) at Opened, so data
// is loaded before the question and subsystems are told after it.
TEST_F(ProfileTest, DataIsLoadedBeforeThePasswordIsAsked) {
    MarkNoticesShown();
    SetPassword(kOgolny, u"Tajne"_s);
    m_prompts.AnswerInput(u"Tajne"_s);

    class TProbe : public TProfileSubsystem {
    public:
        // Holds a reference to the fixture's prompts, which outlive the context.
        explicit TProbe(const TScriptedPrompts& prompts) : m_prompts(prompts) {}
        void Load(TProfileContext&) override { CallsAtLoad = int(m_prompts.Calls().size()); }
        void Opened(TProfileContext&) override { CallsAtOpened = int(m_prompts.Calls().size()); }
        int CallsAtLoad = -1;
        int CallsAtOpened = -1;

    private:
        const TScriptedPrompts& m_prompts;
    };
    TProfileContext context(Environment());
    auto probe = std::make_unique<TProbe>(m_prompts);
    TProbe* p = probe.get();
    context.AddSubsystem(std::move(probe));
    ASSERT_TRUE(context.Open());
    EXPECT_EQ(p->CallsAtLoad, 0);
    EXPECT_EQ(p->CallsAtOpened, 1);
}

// ---- Load and shut-down sequences -------------------------------------------------------------

TEST_F(ProfileTest, SubsystemsLoadAndOpenInOrderAndShutDownInReverse) {
    // Three recorders share one event list, to show the order of each step across subsystems.
    MarkNoticesShown();
    QStringList events;
    // A line left from an earlier session must be gone once the profile opens.
    m_log.AddLine(u"z poprzedniej sesji"_s);
    {
        TProfileContext context(Environment());
        for (const QString& name : {u"A"_s, u"B"_s, u"C"_s}) {
            context.AddSubsystem(std::make_unique<TRecorder>(name, &events));
        }
        ASSERT_TRUE(context.Open());
        EXPECT_EQ(context.Queue(), nullptr);
        EXPECT_EQ(m_log.Lines(), QStringList{kWelcomeLine});
        context.Close();
        // Close empties the log.
        EXPECT_TRUE(m_log.Lines().isEmpty());
        // A second Close does nothing more: each recorder shows only one shutdown.
        context.Close();
    }
    // Load runs for all in order, then Opened in order, then Shutdown in reverse, each before the
    // configuration file exists.
    EXPECT_EQ(
        events,
        (QStringList{u"A:Load:Numeruj=1"_s, u"B:Load:Numeruj=1"_s, u"C:Load:Numeruj=1"_s,
                     u"A:Opened"_s, u"B:Opened"_s, u"C:Opened"_s, u"C:Shutdown:config-on-disk=0"_s,
                     u"B:Shutdown:config-on-disk=0"_s, u"A:Shutdown:config-on-disk=0"_s}));
}

// Nothing is written before Close. Close then writes the configuration, profile.ini with the
// opened profile and automatic login, and the index.
TEST_F(ProfileTest, CloseWritesConfigurationProfileIniAndEncryptedIndex) {
    MarkNoticesShown();
    MakeProfile(u"Praca"_s);
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open(u"Praca"_s));
    context.Configuration().SetConfigBool(u"AutoWysylanie"_s, true);
    const QString config = ProfileDir(u"Praca"_s) + u"kurinosr2.xml"_s;
    const QString index = DataFile(u"Praca"_s, u"zaszyfrowane.xml"_s);
    EXPECT_FALSE(QFileInfo::exists(config));
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    context.Close();

    EXPECT_EQ(ReadPlain(config)->GetValue(u"AutoWysylanie"_s), u"1"_s);
    const TProfilKonfig konfig = ReadProfileIni(IniPath(), ProgramDir(), AppDataDir());
    EXPECT_EQ(konfig.OstatniProfil, u"Praca"_s);
    EXPECT_TRUE(konfig.AutoLogin);
    // The index is encrypted even with file encryption off.
    EXPECT_TRUE(IsBase64Text(ReadFile(index))) << ReadFile(index).toStdString();
    EXPECT_EQ(ReadEncrypted(index)->GetValue(u"kurinosr2.xml"_s), u"0"_s);
}

// Leaving the scope without Close still saves the configuration and writes profile.ini.
TEST_F(ProfileTest, DestroyingAnOpenContextClosesIt) {
    MarkNoticesShown();
    {
        TProfileContext context(Environment());
        ASSERT_TRUE(context.Open());
        context.Configuration().SetConfigString(u"Tlo"_s, u"tlo.bmp"_s);
    }
    EXPECT_EQ(ReadPlain(ProfileDir(kOgolny) + u"kurinosr2.xml"_s)->GetValue(u"Tlo"_s),
              u"tlo.bmp"_s);
    EXPECT_TRUE(QFileInfo::exists(IniPath()));
}

// A profile is locked while open: a second context on "Ogólny" fails with an error naming it, a
// third opens "Praca", and once the first closes the second can open.
TEST_F(ProfileTest, AProfileOpensInOneContextAtATime) {
    MarkNoticesShown();
    MakeProfile(u"Praca"_s);
    TProfileContext first(Environment());
    ASSERT_TRUE(first.Open());

    TProfileContext second(Environment());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(second.Error().contains(kOgolny)) << second.Error().toStdString();
    // Another profile is free.
    TProfileContext third(Environment());
    EXPECT_TRUE(third.Open(u"Praca"_s)) << third.Error().toStdString();

    first.Close();
    EXPECT_TRUE(second.Open()) << second.Error().toStdString();
    EXPECT_EQ(second.Paths().ProfileName, kOgolny);
}

// SwitchProfile shuts down and saves the current profile, then loads and opens the other; the
// recorder sees one shutdown between two full starts.
TEST_F(ProfileTest, SwitchProfileClosesOneAndOpensTheOther) {
    MarkNoticesShown();
    MakeProfile(u"Praca"_s);
    QStringList events;
    TProfileContext context(Environment());
    context.AddSubsystem(std::make_unique<TRecorder>(u"A"_s, &events));
    ASSERT_TRUE(context.Open());
    context.Configuration().SetConfigString(u"Tlo"_s, u"ogolny.bmp"_s);

    ASSERT_TRUE(context.SwitchProfile(u"Praca"_s)) << context.Error().toStdString();
    EXPECT_EQ(context.Paths().ProfileName, u"Praca"_s);
    EXPECT_EQ(events,
              (QStringList{u"A:Load:Numeruj=1"_s, u"A:Opened"_s, u"A:Shutdown:config-on-disk=0"_s,
                           u"A:Load:Numeruj=1"_s, u"A:Opened"_s}));
    // The first profile was saved and let go; the second starts from its own settings.
    EXPECT_EQ(ReadPlain(ProfileDir(kOgolny) + u"kurinosr2.xml"_s)->GetValue(u"Tlo"_s),
              u"ogolny.bmp"_s);
    // The new profile starts from its own defaults, not the old profile's settings.
    EXPECT_EQ(context.Configuration().ConfigString(u"Tlo"_s), QString());
    TProfileContext other(Environment());
    // The old profile's lock was released by the switch.
    EXPECT_TRUE(other.Open(kOgolny)) << other.Error().toStdString();
    other.Close();

    context.Close();
    // Closing after the switch remembers "Praca".
    EXPECT_EQ(ReadProfileIni(IniPath(), ProgramDir(), AppDataDir()).OstatniProfil, u"Praca"_s);
}

// ---- Compatibility notices --------------------------------------------------------------------

QString MovedNotice(const QString& oldRoot, const QString& root) {
    // Expected text of the move notice: the old and new roots, each on its own line, separated by
    // CR LF pairs.
    return u"Nowa wersja programu wymaga pewnych zmian:\r\n\r\nPrzenieś pliki i katalogi z\r\n"_s +
           oldRoot + u"\r\n\r\ndo\r\n"_s + root + u"\r\n\r\ni naciśnij OK."_s;
}

// Expected text of the address notice, built from the shared constant.
QString AddressNotice() {
    return u"Ważna informacja!\r\nAdres strony programu uległ zmianie na:\r\n\r\n"_s +
           QLatin1String(kVendorSiteAddress) + u"\r\n\r\nZa utrudnienia przepraszam."_s;
}

// Whether the old profile folder in the program directory is missing, is elsewhere than the root,
// or is the root itself.
enum class TOldRoot { Missing, Different, SameAsRoot };

struct TNoticeCase {
    const char* name;
    TOldRoot oldRoot;
    bool movedNotice;
};

class CompatibilityNotices : public ProfileTest,
                             public ::testing::WithParamInterface<TNoticeCase> {};

// The first Open shows the move notice only when needed, then the address notice, and records both
// in "update_check.xml". A second Open shows nothing and leaves the file unchanged.
TEST_P(CompatibilityNotices, AreShownOnceAndRemembered) {
    const TNoticeCase& c = GetParam();
    TProfileEnvironment env = Environment();
    const QString oldRoot = ProgramDir() + u"profile/"_s;
    if (c.oldRoot != TOldRoot::Missing) {
        ASSERT_TRUE(QDir().mkpath(oldRoot));
    }
    // With the override on the old folder, the root is the old folder itself, so there is nothing
    // to move.
    if (c.oldRoot == TOldRoot::SameAsRoot)
        env.ProfileRootOverride = oldRoot;
    const QString root = c.oldRoot == TOldRoot::SameAsRoot ? oldRoot : Root();
    {
        TProfileContext context(env);
        ASSERT_TRUE(context.Open());
    }
    std::vector<std::pair<QString, QString>> shown;
    for (const TPromptCall& call : m_prompts.Calls())
        shown.emplace_back(call.Title, call.Prompt);
    std::vector<std::pair<QString, QString>> expected;
    // The move notice comes first and only when the old folder exists and differs from the root;
    // the address notice is always shown on the first open.
    if (c.movedNotice)
        expected.emplace_back(u"Kompatybilność"_s, MovedNotice(oldRoot, root));
    expected.emplace_back(u"Uwaga"_s, AddressNotice());
    EXPECT_EQ(shown, expected) << m_prompts.Describe().toStdString();

    const QString checkFile = ProgramDir() + u"dane/update_check.xml"_s;
    auto tree = ReadPlain(checkFile);
    EXPECT_EQ(tree->Name(), u"Kompatybilnosc"_s);
    // The file holds exactly the two markers, each with value "1" and no attributes; Child is
    // indexed from 1 here.
    ASSERT_EQ(tree->ChildCount(), 2);
    EXPECT_EQ(tree->Child(1)->Name(), u"U17092003"_s);
    EXPECT_EQ(tree->Child(1)->Value(), u"1"_s);
    EXPECT_EQ(tree->Child(2)->Name(), u"U21092004"_s);
    EXPECT_EQ(tree->Child(2)->Value(), u"1"_s);
    EXPECT_EQ(tree->AttributeCount(), 0);

    m_prompts.Reset();
    const QByteArray before = ReadFile(checkFile);
    TProfileContext context(env);
    ASSERT_TRUE(context.Open());
    EXPECT_TRUE(m_prompts.Calls().empty()) << m_prompts.Describe().toStdString();
    EXPECT_EQ(ReadFile(checkFile), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompatibilityNotices,
    ::testing::Values(TNoticeCase{"NoOldRoot", TOldRoot::Missing, false},
                      TNoticeCase{"OldRootElsewhere", TOldRoot::Different, true},
                      TNoticeCase{"OldRootInUse", TOldRoot::SameAsRoot, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, OnlyTheNoticeNotYetSeenIsShown) {
    // The old folder exists, but the move notice is already recorded, so only the address notice
    // may appear.
    ASSERT_TRUE(QDir().mkpath(ProgramDir() + u"profile"_s));
    WriteFile(ProgramDir() + u"dane/update_check.xml"_s,
              "<Kompatybilnosc><U17092003>1</U17092003></Kompatybilnosc>");
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    EXPECT_EQ(m_prompts.Messages(), QStringList{AddressNotice()});
}

// ---- Pictures ---------------------------------------------------------------------------------

TEST_F(ProfileTest, PicturesAreFoundByFileNameInAnyLetterCase) {
    // Only ".bmp" files are listed, in any letter case, while the text file is not.
    MarkNoticesShown();
    WriteFile(ProgramDir() + u"grafika/orange.bmp"_s, "BM");
    WriteFile(ProgramDir() + u"grafika/ERA.BMP"_s, "BM");
    WriteFile(ProgramDir() + u"grafika/opis.txt"_s, "x");
    TProfileContext context(Environment());
    ASSERT_TRUE(context.Open());
    EXPECT_EQ(context.PictureNames().size(), 2);
    EXPECT_GE(context.PictureIndex(u"era.bmp"_s), 0);
    // Lookup ignores letter case, and the listed name is the one on disk.
    EXPECT_EQ(context.PictureNames().value(context.PictureIndex(u"Orange.bmp"_s)), u"orange.bmp"_s);
    // A file that is not a picture, and a missing one, both give -1.
    EXPECT_EQ(context.PictureIndex(u"opis.txt"_s), -1);
    EXPECT_EQ(context.PictureIndex(u"brak.bmp"_s), -1);
}

}  // namespace
