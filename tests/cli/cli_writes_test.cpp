// What the built kurinos-cli writes into a profile: a command that changes nothing writes
// nothing, a change writes the file it changed (and, as it ends, that file's "~" backup) and
// nothing else, each file once.
#include <sys/stat.h>

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "cli/support/CliRunner.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One state of a file: a file written anew through a temporary has a new inode, one written in
// place a new size or modification time.
struct TFileState {
    qint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    bool operator==(const TFileState&) const = default;
};

using TSnapshot = std::map<QString, TFileState>;

class CliWritesTest : public CliSandboxTest {
protected:
    void SetUp() override {
        CliSandboxTest::SetUp();
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "cli_writes_test";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QCoreApplication>(argc, argv);
        }
        ASSERT_TRUE(QFileInfo(TCliSandbox::Program()).isExecutable())
            << "build the kurinos-cli target first";
        QString error;
        ASSERT_TRUE(m_sandbox.Ready(&error)) << S(error);
        for (const char* number : {"600100200", "600100201", "600100202"}) {
            ASSERT_GT(m_sandbox.QueueAdd(QStringLiteral("Demo"),
                                         {QStringLiteral("--numer"), QLatin1String(number),
                                          QStringLiteral("--tresc"), QStringLiteral("Dzień dobry")},
                                         &error),
                      0)
                << S(error);
        }
        Expect({QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("Jan"),
                QStringLiteral("48"), QStringLiteral("600100200")});
        // The first save of the archive makes its file, even an empty one.
        Expect({QStringLiteral("archive"), QStringLiteral("list")});
        Expect({QStringLiteral("queue"), QStringLiteral("list")});
    }

    void Expect(const QStringList& arguments) {
        const TCliResult result = m_sandbox.Run(arguments);
        ASSERT_EQ(result.ExitCode, 0) << S(arguments.join(u' ')) << '\n' << result.Describe();
    }

    QString ProfileDir() const { return m_sandbox.ProfileDir() + u'/'; }
    QString Queue() const { return ProfileDir() + QStringLiteral("dane/smsy.xml"); }

    // Every file below the sandbox's root but the program's shipped data and the runtime
    // directory (locks come and go).
    TSnapshot Snapshot() const {
        TSnapshot files;
        QDirIterator it(m_sandbox.Root(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(m_sandbox.RuntimeDir()) || path.startsWith(m_sandbox.WorkDir()))
                continue;
            struct stat st {};
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            files[QDir(m_sandbox.Root()).relativeFilePath(path)] = {
                qint64(st.st_ino), qint64(st.st_size),
                qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        }
        return files;
    }

    // The files a command wrote (or created) and those it removed.
    struct TChanges {
        QStringList Written;
        QStringList Removed;
    };
    static TChanges Changes(const TSnapshot& before, const TSnapshot& after) {
        TChanges changes;
        for (const auto& [path, state] : after) {
            const auto old = before.find(path);
            if (old == before.end() || !(old->second == state))
                changes.Written << path;
        }
        for (const auto& [path, state] : before) {
            if (!after.count(path))
                changes.Removed << path;
        }
        return changes;
    }

    std::unique_ptr<QCoreApplication> m_app;
};

TEST_F(CliWritesTest, ACommandThatChangesNothingWritesNothing) {
    const QList<QStringList> commands = {
        {QStringLiteral("queue"), QStringLiteral("list")},
        {QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("2")},
        {QStringLiteral("contacts"), QStringLiteral("list")},
        {QStringLiteral("groups"), QStringLiteral("list")},
        {QStringLiteral("archive"), QStringLiteral("list")},
        {QStringLiteral("archive"), QStringLiteral("stats")},
        {QStringLiteral("config"), QStringLiteral("list")},
        {QStringLiteral("gateways"), QStringLiteral("list")},
        {QStringLiteral("accounts"), QStringLiteral("list"), QStringLiteral("Demo")},
    };
    for (const QStringList& command : commands) {
        const TSnapshot before = Snapshot();
        Expect(command);
        const TChanges changes = Changes(before, Snapshot());
        EXPECT_TRUE(changes.Written.isEmpty() && changes.Removed.isEmpty())
            << S(command.join(u' ')) << " wrote " << S(changes.Written.join(u' ')) << ", removed "
            << S(changes.Removed.join(u' '));
    }
}

// The backup of a file a command changed is made when the command ends, so that the next
// command finds it holding the file as it opens it and copies nothing at its start.
TEST_F(CliWritesTest, AOneRecordChangeWritesTheQueueAndItsBackupAlone) {
    const QString backup = ProfileDir() + QStringLiteral("dane/smsy~.xml");
    const QStringList queueFiles = {QStringLiteral("profile/Ogólny/dane/smsy.xml"),
                                    QStringLiteral("profile/Ogólny/dane/smsy~.xml")};
    for (const QString& position : {QStringLiteral("1"), QStringLiteral("3")}) {
        SCOPED_TRACE(S(QStringLiteral("queue block ") + position));
        const QByteArray opened = ReadFile(Queue());
        EXPECT_EQ(ReadFile(backup), opened);
        const TSnapshot before = Snapshot();
        Expect({QStringLiteral("queue"), QStringLiteral("block"), position});
        const TChanges changes = Changes(before, Snapshot());
        EXPECT_EQ(changes.Written, queueFiles);
        EXPECT_EQ(changes.Removed, QStringList());
        EXPECT_NE(ReadFile(Queue()), opened);
        EXPECT_EQ(ReadFile(backup), ReadFile(Queue()));
    }
}

TEST_F(CliWritesTest, QueueAddPutsTheQueueInPlaceOnce) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("strace.log"));
    // LeakSanitizer cannot work under ptrace; the traced run leaves leak checks to the others.
    QByteArray asan = qgetenv("ASAN_OPTIONS");
    asan += asan.isEmpty() ? "detect_leaks=0" : ":detect_leaks=0";
    const TCliResult result = m_sandbox.RunThrough(
        {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-o"), log,
         QStringLiteral("-E"), QStringLiteral("ASAN_OPTIONS=") + QString::fromLatin1(asan),
         QStringLiteral("-e"), QStringLiteral("trace=link,linkat,rename,renameat,renameat2")},
        {QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
         QStringLiteral("Demo"), QStringLiteral("--numer"), QStringLiteral("600100203"),
         QStringLiteral("--tresc"), QStringLiteral("Jeszcze jedna")});
    ASSERT_EQ(result.ExitCode, 0) << result.Describe();
    // Every file is written through a temporary that is then given the file's name: the
    // queue's name as the last name of a link or rename that succeeded.
    const QRegularExpression intoQueue(
        QStringLiteral("/dane/smsy\\.xml\"(, AT_SYMLINK_FOLLOW)?\\) = 0$"));
    int placed = 0;
    for (const QByteArray& line : ReadFile(log).split('\n')) {
        if (intoQueue.match(QString::fromLatin1(line.trimmed())).hasMatch())
            ++placed;
    }
    EXPECT_EQ(placed, 1) << ReadFile(log).toStdString();
    EXPECT_TRUE(ReadFile(Queue()).contains("Jeszcze jedna"));
}

}  // namespace
