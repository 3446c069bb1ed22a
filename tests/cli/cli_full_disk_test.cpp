// The built kurinos-cli on a disk that is full, on profile files cut short and on locks left by
// killed processes. The full disk is staged by a preloaded library that fails every write into
// the sandbox's program and profile directories with ENOSPC.
#include <csignal>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"

namespace {

// A file that cannot be opened reads as empty, so Snapshot records it rather than failing.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT only returns from this helper; the calling test keeps running with the failure
// recorded.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

using TFiles = std::map<QString, QByteArray>;

// Lists each file as its name and byte count, for failure messages.
std::string Describe(const TFiles& files) {
    QStringList names;
    for (const auto& [name, bytes] : files)
        names << name + QStringLiteral(" (") + QString::number(bytes.size()) + u')';
    return names.join(QStringLiteral(", ")).toStdString();
}

// Fine runs without the preload library, Full preloads it, and SyncFails preloads it in its "sync"
// mode.
enum class TDisk { Fine, Full, SyncFails };

class CliFullDiskTest : public CliSandboxTest {
protected:
    // A QCoreApplication is made only when none exists yet; argc and argv are static because Qt
    // keeps references to them for the application's whole life.
    void SetUp() override {
        CliSandboxTest::SetUp();
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "cli_full_disk_test";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QCoreApplication>(argc, argv);
        }
        // These cases run the built binary, not in-process code.
        ASSERT_TRUE(QFileInfo(TCliSandbox::Program()).isExecutable())
            << "build the kurinos-cli target first";
    }

    QString ProfileDir() const { return Path(QStringLiteral("profile/Ogólny/")); }
    QString DataFile(const QString& name) const {
        return ProfileDir() + QStringLiteral("dane/") + name;
    }

    // What the disk does to the program's and the profile's directories.
    TCliRunOptions Disk(TDisk disk) const {
        TCliRunOptions options;
        if (disk == TDisk::Fine)
            return options;
        // LD_PRELOAD loads the shim into kurinos-cli, and KURINOS_FULL_DISK_DIRS gives it the
        // canonical paths of the program and profile directories, separated by a colon.
        options.Environment.insert(QStringLiteral("LD_PRELOAD"),
                                   QStringLiteral(KURINOS_FULL_DISK_SHIM));
        options.Environment.insert(QStringLiteral("KURINOS_FULL_DISK_DIRS"),
                                   QFileInfo(ProgramDir()).canonicalFilePath() + u':' +
                                       QFileInfo(m_sandbox.ProfileRoot()).canonicalFilePath());
        if (disk == TDisk::SyncFails)
            options.Environment.insert(QStringLiteral("KURINOS_FULL_DISK_MODE"),
                                       QStringLiteral("sync"));
        // A sanitized build wants its runtime first among the loaded libraries.
        const QString asan = m_sandbox.Environment().value(QStringLiteral("ASAN_OPTIONS"));
        // Any ASAN_OPTIONS already set are kept, and the link-order check is appended after a
        // colon.
        options.Environment.insert(QStringLiteral("ASAN_OPTIONS"),
                                   (asan.isEmpty() ? QString() : asan + u':') +
                                       QStringLiteral("verify_asan_link_order=0"));
        return options;
    }

    TCliResult Run(const QStringList& args, TDisk disk = TDisk::Fine) const {
        const TCliResult run = m_sandbox.Run(args, Disk(disk));
        // An exit code of -1 is reported as a process that did not end on its own; the result is
        // still returned to the caller.
        if (run.ExitCode == -1)
            ADD_FAILURE() << "kurinos-cli did not end by itself: " << args.join(u' ').toStdString();
        return run;
    }

    // A failed ASSERT here only leaves this helper, so callers carry on after a failed step.
    void Ok(const QStringList& args) const {
        const TCliResult run = Run(args);
        ASSERT_EQ(run.ExitCode, kExitOk)
            << args.join(u' ').toStdString() << ": " << run.Err.toStdString();
    }

    // Two messages, a contact, a setting and an archive, each file with its backup.
    void MakeProfile() const {
        for (const char* text : {"Pierwsza wiadomość", "Druga wiadomość"}) {
            Ok({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
                QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
                QStringLiteral("--tresc"), QString::fromUtf8(text)});
        }
        Ok({QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("Jan"),
            QStringLiteral("48"), QStringLiteral("600100300")});
        Ok({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("ProxyHost"),
            QStringLiteral("proxy.example")});
        Ok({QStringLiteral("archive"), QStringLiteral("list")});
        Ok({QStringLiteral("archive"), QStringLiteral("list")});
    }

    // Every file of the program and profile directories with its bytes.
    TFiles Snapshot() const {
        // Keys are paths relative to the sandbox root, so any new, lost or changed file in either
        // tree makes two snapshots differ; hidden files count as well.
        TFiles files;
        for (const QString& dir : {ProgramDir(), m_sandbox.ProfileRoot()}) {
            QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                files[QDir(m_sandbox.Root()).relativeFilePath(path)] = ReadFile(path);
            }
        }
        return files;
    }

    std::unique_ptr<QCoreApplication> m_app;

    // Both messages are listed and nothing is reported.
    void ExpectProfileWhole() const {
        const TCliResult run = Run({QStringLiteral("queue"), QStringLiteral("list")});
        EXPECT_EQ(run.ExitCode, kExitOk);
        EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.contains(QStringLiteral("Pierwsza wiadomo")));
        EXPECT_TRUE(run.Out.contains(QStringLiteral("Druga wiadomo")));
        const TCliResult contacts = Run({QStringLiteral("contacts"), QStringLiteral("list")});
        EXPECT_TRUE(contacts.Out.contains(QStringLiteral("Jan"))) << contacts.Out.toStdString();
    }
};

// ---- Full disk ---------------------------------------------------------------------------------

TEST_F(CliFullDiskTest, ReadingCommandsOnAFullDiskWriteNothing) {
    MakeProfile();
    const TFiles before = Snapshot();
    // A queue backup must exist, so the comparison covers backups too.
    ASSERT_TRUE(before.count(QStringLiteral("profile/Ogólny/dane/smsy~.xml"))) << Describe(before);
    for (const QStringList& args :
         {QStringList{QStringLiteral("queue"), QStringLiteral("list")},
          QStringList{QStringLiteral("config"), QStringLiteral("list")},
          QStringList{QStringLiteral("contacts"), QStringLiteral("list")},
          QStringList{QStringLiteral("archive"), QStringLiteral("list")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const TCliResult run = Run(args, TDisk::Full);
        EXPECT_EQ(run.ExitCode, kExitOk) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
        // The comparison is made after each command, not only once at the end.
        const TFiles after = Snapshot();
        EXPECT_TRUE(after == before) << Describe(before) << "\n" << Describe(after);
    }
    ExpectProfileWhole();
}

// A command that changes the profile, and the disk it runs on.
struct TChangeCase {
    const char* name;
    QStringList args;
    TDisk disk;
};

class FullDiskChange : public CliFullDiskTest, public ::testing::WithParamInterface<TChangeCase> {};

// Because Snapshot lists every file, a half-written file, a lost backup or a leftover temporary
// file would each make the comparison fail.
TEST_P(FullDiskChange, FailsWithAMessageAndLeavesEveryFileAndBackupWhole) {
    MakeProfile();
    const TFiles before = Snapshot();
    const TCliResult run = Run(GetParam().args, GetParam().disk);
    EXPECT_EQ(run.ExitCode, kExitFailed) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("nie udało się zapisać"))) << run.Err.toStdString();
    const TFiles after = Snapshot();
    EXPECT_TRUE(after == before) << Describe(before) << "\n" << Describe(after);
    ExpectProfileWhole();
}

// The lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Commands, FullDiskChange,
    ::testing::Values(
        TChangeCase{"QueueAdd",
                    {QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
                     QStringLiteral("600100201"), QStringLiteral("--bramka"),
                     QStringLiteral("Demo"), QStringLiteral("--tresc"), QStringLiteral("Trzecia")},
                    TDisk::Full},
        TChangeCase{"QueueDelete",
                    {QStringLiteral("queue"), QStringLiteral("delete"), QStringLiteral("1")},
                    TDisk::Full},
        TChangeCase{"ConfigSet",
                    {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("ProxyHost"),
                     QStringLiteral("inny.example")},
                    TDisk::Full},
        TChangeCase{"ContactsAdd",
                    {QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("Ewa"),
                     QStringLiteral("48"), QStringLiteral("600100400")},
                    TDisk::Full},
        TChangeCase{"ConfigSetWhenOnlySyncFails",
                    {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("ProxyHost"),
                     QStringLiteral("inny.example")},
                    TDisk::SyncFails}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged files ----------------------------------------------------------------------------

struct TCutCase {
    const char* name;
    const char* file;  // relative to the profile directory
    QStringList args;
};

class CutFile : public CliFullDiskTest, public ::testing::WithParamInterface<TCutCase> {};

TEST_P(CutFile, IsReportedKeptAsideAndReplacedByItsBackup) {
    MakeProfile();
    const QString path = ProfileDir() + QString::fromUtf8(GetParam().file);
    const QByteArray whole = ReadFile(path);
    ASSERT_FALSE(whole.isEmpty());
    // Keeps the first two thirds of the file; for example, 900 bytes become 600.
    const QByteArray cut = whole.left(whole.size() * 2 / 3);
    WriteFile(path, cut);

    const TCliResult run = Run(GetParam().args);
    EXPECT_EQ(run.ExitCode, kExitOk) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Uwaga")) &&
                run.Err.contains(QStringLiteral("przywrócono")))
        << run.Err.toStdString();
    // The file is back byte for byte, so the backup held the last saved content.
    EXPECT_EQ(ReadFile(path), whole);
    // The damaged bytes are kept aside under the same name with ".uszkodzony" appended.
    EXPECT_EQ(ReadFile(path + QStringLiteral(".uszkodzony")), cut);
    ExpectProfileWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CutFile,
    ::testing::Values(
        TCutCase{"Queue", "dane/smsy.xml", {QStringLiteral("queue"), QStringLiteral("list")}},
        TCutCase{
            "Configuration", "kurinosr2.xml", {QStringLiteral("config"), QStringLiteral("list")}},
        TCutCase{
            "Archive", "dane/wyslane.xml", {QStringLiteral("archive"), QStringLiteral("list")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFullDiskTest, ACutIndexWithoutBackupRefusesTheProfileAndChangesNothing) {
    MakeProfile();
    const QString index = DataFile(QStringLiteral("zaszyfrowane.xml"));
    const QByteArray whole = ReadFile(index);
    WriteFile(index, whole.left(whole.size() / 2));
    // With the backup gone, there is nothing to restore from.
    QFile::remove(DataFile(QStringLiteral("zaszyfrowane~.xml")));
    // The snapshot is taken after the damage, so it is the damaged state that must stay unchanged.
    const TFiles before = Snapshot();
    // Two attempts: if the first refusal renamed, restored or kept aside anything, the second
    // would meet a different state.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TCliResult run = Run({QStringLiteral("queue"), QStringLiteral("list")});
        EXPECT_EQ(run.ExitCode, kExitFailed);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("zaszyfrowane.xml"))) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
    const TFiles after = Snapshot();
    // No copy was kept aside and no file was created or changed.
    EXPECT_TRUE(after == before) << Describe(before) << "\n" << Describe(after);
}

// ---- Locks left behind ------------------------------------------------------------------------

TEST_F(CliFullDiskTest, ALockOfAKilledProcessIsTakenOverAndALiveOneRefuses) {
    MakeProfile();
    QProcess holder;
    QString error;
    // The "run" command holds the profile open until it is killed.
    ASSERT_TRUE(m_sandbox.Start(holder, {QStringLiteral("run")}, &error)) << error.toStdString();
    const QDir runtime(m_sandbox.RuntimeDir());
    QString lock;
    // Polls up to 600 times 50 ms, 30 seconds in all, until a lock file is present and the holder
    // has written something into it.
    for (int i = 0; i < 600 && lock.isEmpty(); ++i) {
        const QStringList locks = runtime.entryList({QStringLiteral("kurinos-profil-*.lock")});
        if (!locks.isEmpty() && QFileInfo(runtime.filePath(locks.first())).size() > 0)
            lock = runtime.filePath(locks.first());
        else
            QThread::msleep(50);
    }
    ASSERT_FALSE(lock.isEmpty()) << holder.readAllStandardError().toStdString();

    // A command that cannot be handed to the holder is refused while it lives.
    TCliResult run = Run({QStringLiteral("config"), QStringLiteral("list")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("jest już otwarty"))) << run.Err.toStdString();

    // Killed, and the lock file as a process killed between creating and writing it leaves it.
    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished();
    WriteFile(lock, QByteArray());
    // The empty lock left by a dead process does not block the next command; that command takes
    // the profile over and runs.
    run = Run({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(run.ExitCode, kExitOk) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Pierwsza wiadomo")));
}

}  // namespace
