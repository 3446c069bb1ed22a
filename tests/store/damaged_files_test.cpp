// Profile files cut short, damaged indexes and locks left behind by killed processes, on real
// files in a temporary directory.
#include <csignal>
#include <map>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/DataFiles.h"
#include "store/Log.h"
#include "store/ProfileIni.h"
#include "store/ProfileContext.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

namespace {

// Name of the profile directory under which DamagedProfile looks for the profile's files.
const QString kOgolny = u"Ogólny"_s;
// The same passphrase encrypts the fixture files in FileBytes and goes into every TEncryptedIndex
// here, so whatever the tests write encrypted can be read back by LoadDataFile.
const QString kDataPassphrase = TProfilKonfig::DefaultDataPassphrase();

// Every file below a directory with its bytes.
std::map<QString, QByteArray> Snapshot(const QString& dir) {
    // Keys are paths relative to dir and the map is ordered, so two snapshots of one directory
    // compare equal exactly when no file was added, removed or changed. QDir::Hidden also takes in
    // files whose names start with a dot.
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(dir).relativeFilePath(path)] = ReadFile(path);
    }
    return files;
}

// Lists each file as its name and byte count, so a 12-byte a.xml gives "a.xml (12)", joined with
// ", ". A failed snapshot comparison then shows what differs.
std::string Names(const std::map<QString, QByteArray>& files) {
    QStringList names;
    for (const auto& [name, bytes] : files)
        names << name + u" ("_s + QString::number(bytes.size()) + u')';
    return names.join(u", "_s).toStdString();
}

// The three kinds of data file with a few records each, in the program's own form.
struct TFileCase {
    // name becomes the test-name suffix, file is the file name inside the temporary directory,
    // root is the tree's root element, and encrypted chooses which form FileBytes writes.
    const char* name;
    const char* file;
    const char* root;
    bool encrypted;
};

// A Konfiguracja root gets settings whose values contain quotes, angle brackets and non-ASCII
// letters, plus an empty child. Any other root gets three SMS records numbered 600100201 to
// 600100203, each with an attribute, Polish text and an empty child. This way a cut can fall
// inside every kind of markup.
std::unique_ptr<TxdataNode> Fixture(const TFileCase& c) {
    auto tree = TxdataNode::Create(QString::fromUtf8(c.root));
    if (QByteArray(c.root) == "Konfiguracja") {
        tree->SetValue(u"Numeruj"_s, u"0"_s);
        tree->SetValue(u"ProxyHost"_s, u"proxy.example"_s);
        tree->SetValue(u"Kontakty/Kontakt/Nazwa"_s, u"Żaneta \"Ż\" <domowy>"_s);
        tree->AddChild(u"Szablony"_s);
        return tree;
    }
    for (int i = 1; i <= 3; ++i) {
        TxdataNode* sms = tree->AddChild(u"SMS"_s);
        sms->SetAttribute(u"Kraj"_s, u"48"_s);
        sms->SetValue(u"Numer"_s, u"60010020"_s + QString::number(i));
        sms->SetValue(u"Tresc"_s, u"Treść nr "_s + QString::number(i));
        sms->AddChild(u"Pusty"_s);
    }
    return tree;
}

// Writes the tree in the form the index is told to expect: encrypted with kDataPassphrase, or
// plain.
QByteArray FileBytes(const TxdataNode& tree, bool encrypted) {
    return encrypted ? tree.EncryptedFileBytes(kDataPassphrase) : tree.PlainFileBytes();
}

// Each case tells the index whether its file is stored encrypted and calls SetSzyfruj with the
// same flag, so LoadDataFile decodes the file the way FileBytes wrote it.
class CutDataFile : public ::testing::TestWithParam<TFileCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        m_index.SetFileEncrypted(QString::fromUtf8(GetParam().file), GetParam().encrypted);
        m_index.SetSzyfruj(GetParam().encrypted);
    }
    QString Path() const { return m_temp.path() + u'/' + QString::fromUtf8(GetParam().file); }

    QTemporaryDir m_temp;
    TEncryptedIndex m_index{TProfilKonfig::DefaultIndexPassphrase(), kDataPassphrase};
};

// A cut at every position beside a whole backup: the cut is reported and kept aside, and the
// tree holds the backup's records; a file cut to nothing is restored silently.
TEST_P(CutDataFile, EveryCutIsReportedAndTheBackupTakesItsPlace) {
    const TFileCase& c = GetParam();
    const auto fixture = Fixture(c);
    const QByteArray whole = FileBytes(*fixture, c.encrypted);
    const QString path = Path();
    const QString backup = BackupPathFor(path);
    const QString aside = path + u".uszkodzony"_s;
    // Every prefix is tried, from empty up to one byte short of the whole file, so no cut position
    // is missed.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        // An earlier, different cut would sit under this name and push the new copy to a numbered
        // name. Removing it keeps the check below on this cut's own copy.
        QFile::remove(aside);
        WriteFile(path, whole.left(cut));
        // The load puts the backup's bytes back at path, so both files are rewritten before each
        // attempt.
        WriteFile(backup, whole);
        auto tree = TxdataNode::Create(QString::fromUtf8(c.root));
        const TDataFileResult result = LoadDataFile(*tree, path, m_index);
        EXPECT_TRUE(result.Restored);
        EXPECT_EQ(tree->AsText(), fixture->AsText());
        EXPECT_EQ(ReadFile(path), whole);
        EXPECT_EQ(ReadFile(backup), whole);
        // An empty file counts as restored without error, and nothing is kept aside. Any other cut
        // fails with an error naming the file.
        if (cut == 0) {
            EXPECT_TRUE(result.Ok) << result.Error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(aside));
        } else {
            EXPECT_FALSE(result.Ok);
            EXPECT_TRUE(result.Error.contains(QString::fromUtf8(c.file)))
                << result.Error.toStdString();
            EXPECT_EQ(ReadFile(aside), whole.left(cut));
        }
    }
}

// Without a backup every cut is reported and kept aside, the backup is not made from it, and
// saving what was read leaves the kept copy alone.
TEST_P(CutDataFile, WithoutABackupEveryCutIsKeptAsideAndNoBackupIsMadeFromIt) {
    const TFileCase& c = GetParam();
    const auto fixture = Fixture(c);
    const QByteArray whole = FileBytes(*fixture, c.encrypted);
    const QString path = Path();
    const QString backup = BackupPathFor(path);
    const QString aside = path + u".uszkodzony"_s;
    // Starts at 1, so every file tested here holds at least one byte.
    for (qsizetype cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        QFile::remove(aside);
        // With no backup there is nothing to restore from, so Restored stays false and the tree
        // holds only what could be read.
        QFile::remove(backup);
        WriteFile(path, whole.left(cut));
        auto tree = TxdataNode::Create(QString::fromUtf8(c.root));
        const TDataFileResult result = LoadDataFile(*tree, path, m_index);
        EXPECT_FALSE(result.Ok);
        EXPECT_FALSE(result.Restored);
        EXPECT_FALSE(result.Error.isEmpty());
        // Checked before the save: the load itself must not have turned the damaged file into a
        // backup.
        EXPECT_FALSE(QFileInfo::exists(backup));
        EXPECT_EQ(ReadFile(aside), whole.left(cut));
        // Saving the partly read tree rewrites path, but the kept-aside copy must still hold the
        // cut bytes afterwards.
        ASSERT_TRUE(SaveDataFile(tree.get(), path, m_index).Ok);
        EXPECT_EQ(ReadFile(aside), whole.left(cut));
    }
}

TEST_P(CutDataFile, AWholeFileLoadsCleanlyAndRefreshesItsBackup) {
    const TFileCase& c = GetParam();
    const auto fixture = Fixture(c);
    const QByteArray whole = FileBytes(*fixture, c.encrypted);
    WriteFile(Path(), whole);
    // A stale backup whose bytes differ from the file. A clean load is expected to overwrite it
    // with the whole file.
    WriteFile(BackupPathFor(Path()), "stara kopia");
    auto tree = TxdataNode::Create(QString::fromUtf8(c.root));
    const TDataFileResult result = LoadDataFile(*tree, Path(), m_index);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_FALSE(result.Restored);
    EXPECT_EQ(tree->AsText(), fixture->AsText());
    EXPECT_EQ(ReadFile(BackupPathFor(Path())), whole);
    EXPECT_FALSE(QFileInfo::exists(Path() + u".uszkodzony"_s));
}

// Six cases: each of the three data files, once plain and once encrypted. The lambda turns each
// case's name into the test-name suffix, such as QueueEncrypted.
INSTANTIATE_TEST_SUITE_P(
    Files, CutDataFile,
    ::testing::Values(TFileCase{"Configuration", "kurinosr2.xml", "Konfiguracja", false},
                      TFileCase{"ConfigurationEncrypted", "kurinosr2.xml", "Konfiguracja", true},
                      TFileCase{"Queue", "smsy.xml", "SMSy", false},
                      TFileCase{"QueueEncrypted", "smsy.xml", "SMSy", true},
                      TFileCase{"Archive", "wyslane.xml", "Wyslane", false},
                      TFileCase{"ArchiveEncrypted", "wyslane.xml", "Wyslane", true}),
    [](const auto& info) { return std::string(info.param.name); });

class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    QString Path(const QString& name) const { return m_temp.path() + u'/' + name; }

    QTemporaryDir m_temp;
    TEncryptedIndex m_index{TProfilKonfig::DefaultIndexPassphrase(), kDataPassphrase};
};

TEST_F(DamagedFiles, EachDamagedVersionGetsItsOwnAsideCopy) {
    const QString path = Path(u"smsy.xml"_s);
    const QByteArray first = "<SMSy><SMS><Numer>1</Numer></SMS><SMS><Nu";
    const QByteArray second = "<SMSy><SMS><Numer>2</Numer></SMS></SM";
    // The order is first, first, second, first. The first load makes .uszkodzony and its repeat
    // reuses it. second gets .uszkodzony.2. The last first matches the existing copy, so no
    // .uszkodzony.3 appears.
    for (const QByteArray& bytes : {first, first, second, first}) {
        WriteFile(path, bytes);
        auto tree = TxdataNode::Create(u"SMSy"_s);
        EXPECT_FALSE(LoadDataFile(*tree, path, m_index).Ok);
    }
    // The same damage met again reuses its copy; a new one never replaces an earlier one.
    EXPECT_EQ(ReadFile(path + u".uszkodzony"_s), first);
    EXPECT_EQ(ReadFile(path + u".uszkodzony.2"_s), second);
    EXPECT_FALSE(QFileInfo::exists(path + u".uszkodzony.3"_s));
}

TEST_F(DamagedFiles, ADamagedBackupIsNotTakenAndBothAreKept) {
    const QString path = Path(u"smsy.xml"_s);
    // The file breaks off after its second record's number and the backup after its first
    // record's, so both fail to parse.
    const QByteArray file = "<SMSy><SMS><Numer>1</Numer></SMS><SMS><Numer>2</Numer>";
    const QByteArray backup = "<SMSy><SMS><Numer>1</Numer>";
    WriteFile(path, file);
    WriteFile(BackupPathFor(path), backup);
    auto tree = TxdataNode::Create(u"SMSy"_s);
    const TDataFileResult result = LoadDataFile(*tree, path, m_index);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Restored);
    // With no usable backup, the tree keeps the two records read from the damaged file itself.
    EXPECT_EQ(tree->ChildCount(), 2);
    EXPECT_EQ(ReadFile(BackupPathFor(path)), backup);
    EXPECT_EQ(ReadFile(path + u".uszkodzony"_s), file);
}

TEST_F(DamagedFiles, AnEmptiedFileBesideADamagedBackupKeepsTheBackupAside) {
    const QString path = Path(u"smsy.xml"_s);
    const QByteArray backup = "<SMSy><SMS><Numer>1</Numer></SMS><SMS>";
    WriteFile(path, QByteArray());
    WriteFile(BackupPathFor(path), backup);
    auto tree = TxdataNode::Create(u"SMSy"_s);
    const TDataFileResult result = LoadDataFile(*tree, path, m_index);
    EXPECT_FALSE(result.Ok);
    // The backup's readable first record still reaches the tree, while the backup's bytes are
    // copied under its own path plus the .uszkodzony suffix.
    EXPECT_EQ(tree->GetValue(u"SMS/Numer"_s), u"1"_s);
    EXPECT_EQ(ReadFile(BackupPathFor(path) + u".uszkodzony"_s), backup);
}

TEST_F(DamagedFiles, TheWriterEndsEveryFileWithTheRootsEndTag) {
    auto empty = TxdataNode::Create(u"SMSy"_s);
    // This holds for a root with no children as well as for one with data. Trailing spaces and CR
    // LF after the end tag are accepted, but losing even the final byte of the tag is not.
    EXPECT_TRUE(EndsWithRootEndTag(empty->PlainFileBytes(), *empty));
    auto full = TxdataNode::Create(u"SMSy"_s);
    full->SetValue(u"SMS/Numer"_s, u"1"_s);
    EXPECT_TRUE(EndsWithRootEndTag(full->PlainFileBytes() + " \r\n", *full));
    EXPECT_FALSE(EndsWithRootEndTag(full->PlainFileBytes().chopped(1), *full));
}

// ---- Through the load sequence -----------------------------------------------------------------

class DamagedProfile : public ::testing::Test {
protected:
    // The locale formats are process-wide, so the constructor saves them and fixes a date and a
    // 24-hour time format for the test. The destructor puts the saved ones back.
    DamagedProfile() : m_savedFormats(LocaleFormats()) {
        SetLocaleFormats({u"yyyy-MM-dd"_s, u"HH:mm:ss"_s});
    }
    ~DamagedProfile() override { SetLocaleFormats(m_savedFormats); }

    QString Dir(const QString& relative) const { return m_temp.path() + u'/' + relative; }
    QString ProfileDir() const { return Dir(u"appdata/Kurinos R2/profile/"_s) + kOgolny + u'/'; }
    QString DataFile(const QString& name) const { return ProfileDir() + u"dane/"_s + name; }
    QString IndexPath() const { return DataFile(u"zaszyfrowane.xml"_s); }

    // Every path lies inside the temporary directory. Password is left empty; tests that need it
    // copy this environment and set it.
    TProfileEnvironment Environment() const {
        TProfileEnvironment env;
        env.ProgramDir = Dir(u"program/"_s);
        env.AppDataDir = Dir(u"appdata/"_s);
        env.ProfileIniPath = Dir(u"program/profile.ini"_s);
        env.SecretKeyPath = Dir(u"klucz/klucz"_s);
        env.LockDir = Dir(u"locks"_s);
        return env;
    }

    // A profile with a password and encrypted files, opened and closed twice so that every
    // file has its backup.
    void MakeGuardedProfile() {
        WriteFile(Dir(u"program/dane/update_check.xml"_s),
                  "<Kompatybilnosc><U17092003>1</U17092003><U21092004>1</U21092004>"
                  "</Kompatybilnosc>");
        {
            // First session, with no password yet: it sets the password, turns encryption on and
            // stores a configuration value, all of which Close writes out.
            TProfileContext context(Environment());
            ASSERT_TRUE(context.Open()) << context.Error().toStdString();
            context.Index().SetPassword(u"sezam"_s);
            context.Index().SetSzyfruj(true);
            context.Configuration().SetConfigString(u"ProxyHost"_s, u"proxy.example"_s);
            ASSERT_TRUE(context.Close());
        }
        // Second session, with the password. Its Open and Close leave a backup beside the files,
        // which the assert below checks for the index.
        TProfileEnvironment env = Environment();
        env.Password = u"sezam"_s;
        TProfileContext context(env);
        ASSERT_TRUE(context.Open()) << context.Error().toStdString();
        ASSERT_TRUE(context.Close());
        ASSERT_TRUE(QFileInfo::exists(BackupPathFor(IndexPath())));
        // The proxy host must not be readable in the configuration file's bytes, which shows the
        // file was written encrypted.
        ASSERT_FALSE(ReadFile(ProfileDir() + u"kurinosr2.xml"_s).contains("proxy.example"));
    }

    QTemporaryDir m_temp;
    TLocaleFormats m_savedFormats;
    // The guards are declared after the clock and prompts they point to, so they are destroyed
    // first and uninstall before those objects go away.
    TTestClock m_clock;
    TScopedClock m_clockGuard{&m_clock};
    TScriptedPrompts m_prompts;
    TScopedPromptBoxes m_promptsGuard{&m_prompts};
};

struct TIndexCut {
    const char* name;
    int keepOf100;  // how much of the index is left, in percent
};

class CutIndex : public DamagedProfile, public ::testing::WithParamInterface<TIndexCut> {};

TEST_P(CutIndex, WithoutAGoodBackupTheProfileIsRefusedAndNothingIsWritten) {
    MakeGuardedProfile();
    const QByteArray index = ReadFile(IndexPath());
    // Integer arithmetic: a 1000-byte index at 96 keeps 960 bytes. Multiplying first means a
    // 50-byte index at 25 still keeps 12.
    WriteFile(IndexPath(), index.left(index.size() * GetParam().keepOf100 / 100));
    QFile::remove(BackupPathFor(IndexPath()));
    // Taken after the damage, so any later write, move or new copy shows up as a difference.
    const auto before = Snapshot(m_temp.path());

    // A second attempt checks that the first left nothing behind that would change the outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TProfileContext context(Environment());
        EXPECT_FALSE(context.Open());
        EXPECT_TRUE(context.Error().contains(u"zaszyfrowane.xml"_s))
            << context.Error().toStdString();
        // The profile is refused before any password prompt, so no prompt call is recorded.
        EXPECT_TRUE(m_prompts.Calls().empty()) << m_prompts.Describe().toStdString();
    }
    // Neither opening nor any attempt after it wrote, moved or kept aside a single file.
    const auto after = Snapshot(m_temp.path());
    EXPECT_TRUE(after == before) << Names(before) << "\n" << Names(after);
}

TEST_P(CutIndex, AGoodBackupTakesItsPlaceAndThePasswordIsStillAsked) {
    MakeGuardedProfile();
    const QByteArray index = ReadFile(IndexPath());
    const QByteArray config = ReadFile(ProfileDir() + u"kurinosr2.xml"_s);
    WriteFile(IndexPath(), index.left(index.size() * GetParam().keepOf100 / 100));
    {
        // The scripted prompts answer the next input request with cancel. The environment carries
        // no password, so Open must ask once and then fail.
        m_prompts.CancelInput();
        TProfileContext context(Environment());
        EXPECT_FALSE(context.Open());
        ASSERT_EQ(m_prompts.Calls().size(), 1u) << m_prompts.Describe().toStdString();
        EXPECT_EQ(m_prompts.Calls()[0].Kind, TPromptKind::Input);
    }
    // Even the cancelled open has put the whole index back from its backup and left the
    // configuration untouched.
    EXPECT_EQ(ReadFile(ProfileDir() + u"kurinosr2.xml"_s), config);
    EXPECT_EQ(ReadFile(IndexPath()), index);

    TProfileEnvironment env = Environment();
    env.Password = u"sezam"_s;
    TProfileContext context(env);
    // With the password given, the profile opens with no load problems, because the index was
    // already restored.
    ASSERT_TRUE(context.Open()) << context.Error().toStdString();
    EXPECT_TRUE(context.LoadProblems().isEmpty())
        << context.LoadProblems().join(u'\n').toStdString();
    EXPECT_EQ(context.Configuration().ConfigString(u"ProxyHost"_s), u"proxy.example"_s);
    ASSERT_TRUE(context.Close());
    EXPECT_EQ(ReadFile(ProfileDir() + u"kurinosr2.xml"_s), config);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutIndex,
                         ::testing::Values(TIndexCut{"Half", 50}, TIndexCut{"Quarter", 25},
                                           TIndexCut{"MostOfIt", 96}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DamagedProfile, ACutConfigurationIsRestoredFromItsBackupAtStart) {
    MakeGuardedProfile();
    const QString path = ProfileDir() + u"kurinosr2.xml"_s;
    const QByteArray config = ReadFile(path);
    // Keeps the first half, so an 800-byte configuration keeps 400 bytes.
    WriteFile(path, config.left(config.size() / 2));
    TProfileEnvironment env = Environment();
    env.Password = u"sezam"_s;
    TProfileContext context(env);
    ASSERT_TRUE(context.Open()) << context.Error().toStdString();
    // Exactly one load problem, naming the backup file kurinosr2~.xml from which the configuration
    // was taken.
    ASSERT_EQ(context.LoadProblems().size(), 1);
    EXPECT_TRUE(context.LoadProblems().first().contains(u"kurinosr2~.xml"_s))
        << context.LoadProblems().first().toStdString();
    EXPECT_EQ(context.Configuration().ConfigString(u"ProxyHost"_s), u"proxy.example"_s);
    // After opening, the file and its backup both hold the whole configuration, and the half file
    // sits aside.
    EXPECT_EQ(ReadFile(path), config);
    EXPECT_EQ(ReadFile(BackupPathFor(path)), config);
    EXPECT_EQ(ReadFile(path + u".uszkodzony"_s), config.left(config.size() / 2));
}

// ---- Locks left behind -------------------------------------------------------------------------

class LeftLock : public DamagedProfile {
protected:
    // The lock file's path, as an open profile holds it.
    QString LockPath() {
        // Opens a profile only to see which lock file it creates, then closes it. Returns an empty
        // string if the lock directory holds no lock file.
        TProfileContext context(Environment());
        EXPECT_TRUE(context.Open()) << context.Error().toStdString();
        const QStringList locks = QDir(Dir(u"locks"_s)).entryList({u"*.lock"_s}, QDir::Files);
        EXPECT_EQ(locks.size(), 1);
        context.Close();
        return locks.isEmpty() ? QString() : Dir(u"locks/"_s) + locks.first();
    }

    // A child process creates the lock file (and holds its lock with `hold`), writes `content`
    // and then waits; the caller kills it or lets it live.
    pid_t StartHolder(const QString& path, const QByteArray& content, bool hold) {
        const QByteArray name = QFile::encodeName(path);
        const pid_t pid = fork();
        if (pid == 0) {
            // O_EXCL: the child creates the file itself and exits with status 1 if the file
            // already exists.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                _exit(1);
            // With hold set, the child takes an exclusive non-blocking flock on the file, and
            // exits with status 2 if another process already holds it.
            if (hold && flock(fd, LOCK_EX | LOCK_NB) != 0)
                _exit(2);
            if (!content.isEmpty() && ::write(fd, content.constData(), size_t(content.size())) < 0)
                _exit(3);
            // Ready; now only a signal ends it.
            if (::write(m_ready[1], "x", 1) != 1)
                _exit(4);
            for (;;)
                pause();
        }
        // Blocks until the child's byte arrives, so when this returns the file exists, is locked
        // when asked, and holds its content.
        char c = 0;
        EXPECT_EQ(::read(m_ready[0], &c, 1), 1);
        return pid;
    }
    // SIGKILL lets the child run no cleanup. Its flock goes away with the process, but the file
    // and its content stay. waitpid reaps the child.
    void Kill(pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // One pipe per test: the child writes to m_ready[1] and the parent reads from m_ready[0].
    void SetUp() override { ASSERT_EQ(pipe(m_ready), 0); }
    void TearDown() override {
        close(m_ready[0]);
        close(m_ready[1]);
    }
    int m_ready[2] = {-1, -1};
};

struct TLockCase {
    const char* name;
    // Bytes the dead holder leaves in the lock file.
    QByteArray content;
};

class OrphanedLock : public LeftLock, public ::testing::WithParamInterface<TLockCase> {};

// Whatever the dead holder wrote, its lock file is still there but unlocked, and a new Open takes
// it over.
TEST_P(OrphanedLock, OfAKilledProcessIsTakenOver) {
    const QString path = LockPath();
    ASSERT_FALSE(path.isEmpty());
    Kill(StartHolder(path, GetParam().content, true));
    ASSERT_TRUE(QFileInfo::exists(path));
    TProfileContext context(Environment());
    EXPECT_TRUE(context.Open()) << context.Error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Contents, OrphanedLock,
                         ::testing::Values(TLockCase{"Empty", QByteArray()},
                                           TLockCase{"Garbled", "\x01\xff zz"},
                                           TLockCase{"PidOnly", "99999999\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The holder is alive, holds the flock and has written nothing. Open is refused with a message
// containing "jest już otwarty". Once the holder is killed, the same profile opens.
TEST_F(LeftLock, OfALiveProcessStillRefusesEvenBeforeItHasWrittenIt) {
    const QString path = LockPath();
    ASSERT_FALSE(path.isEmpty());
    const pid_t holder = StartHolder(path, QByteArray(), true);
    {
        TProfileContext context(Environment());
        EXPECT_FALSE(context.Open());
        EXPECT_TRUE(context.Error().contains(u"jest już otwarty"_s))
            << context.Error().toStdString();
    }
    // The refused Open leaves the live holder's file in place.
    EXPECT_TRUE(QFileInfo::exists(path));
    Kill(holder);
    TProfileContext context(Environment());
    EXPECT_TRUE(context.Open()) << context.Error().toStdString();
}

}  // namespace
