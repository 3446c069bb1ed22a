// A send run of the real kurinos-cli killed at one system call after another (strace injects
// the kill), then started again, against the real demo gateway: whatever the instant of the
// crash, no message reaches the gateway twice, none is lost, and none lands in the archive twice.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "support/cli/CliSandbox.h"
#include "demo/support/DemoGatewayProcess.h"
#include "demo/support/Printing.h"
#include "messages/Queue.h"
#include "support/servers/HttpTestServer.h"

using namespace DemoTest;

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// The calls at which a crash can fall between what the gateway was told and what the disk
// holds: every write (journal, files, log lines), flush, rename and network send.
const QString kCalls =
    QStringLiteral("write,fdatasync,fsync,rename,renameat,renameat2,sendto,connect");

const QStringList kTexts{QStringLiteral("Awaria pierwsza"), QStringLiteral("Awaria druga"),
                         QStringLiteral("Awaria trzecia")};
const QStringList kNumbers{QStringLiteral("600700801"), QStringLiteral("600700802"),
                           QStringLiteral("600700803")};

bool CopyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

class DemoCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
        QString error;
        ASSERT_TRUE(m_cli.Ready(&error)) << S(error);
        ASSERT_TRUE(m_gateway.Start({}, &error)) << S(error);
        Expect({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Demo"),
                QStringLiteral("Login=demo"), QStringLiteral("Haslo=demo"),
                QStringLiteral("Serwer=") + m_gateway.HttpUrl()});
        for (qsizetype i = 0; i < kTexts.size(); ++i) {
            Expect({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--bramka"),
                    QStringLiteral("Demo"), QStringLiteral("--numer"), kNumbers[i],
                    QStringLiteral("--tresc"), kTexts[i], QStringLiteral("--archiwizuj")});
        }
        ASSERT_TRUE(CopyTree(m_cli.ProfileRoot(), m_saved.path()));
    }

    void Expect(const QStringList& arguments) {
        const TCliResult result = m_cli.Run(arguments);
        ASSERT_EQ(result.ExitCode, 0) << S(arguments.join(u' ') + u'\n' + result.Out + result.Err);
    }

    // The profile as it was before any send.
    bool RestoreProfile() {
        return QDir(m_cli.ProfileRoot()).removeRecursively() &&
               CopyTree(m_saved.path(), m_cli.ProfileRoot());
    }

    int Delivered(const QString& text) const {
        int count = 0;
        for (const TDeliveryLine& line : m_gateway.Deliveries())
            count += line.Text == text ? 1 : 0;
        return count;
    }

    // Lines of a list command that end with the text (the text is the last field).
    QStringList LinesWith(const QStringList& arguments, const QString& text) {
        const TCliResult result = m_cli.Run(arguments);
        EXPECT_EQ(result.ExitCode, 0) << S(result.Err);
        QStringList found;
        for (const QString& line : result.Out.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.section(u'\t', -1) == text)
                found.append(line);
        }
        return found;
    }

    TCliSandbox m_cli;
    TDemoGatewayProcess m_gateway;
    QTemporaryDir m_saved;
};

TEST_F(DemoCrashTest, KilledAtAnyCallAndStartedAgainSendsEachMessageOnceOrBlocksIt) {
    QList<int> deliveredBefore;
    for (const QString& text : kTexts)
        deliveredBefore.append(Delivered(text));
    bool completed = false;
    int blockedCount = 0;
    int n = 0;
    while (n < 1000 && !completed) {
        ++n;
        SCOPED_TRACE("killed at call " + std::to_string(n));
        ASSERT_TRUE(RestoreProfile());
        const TCliResult killed = m_cli.RunThrough(
            {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-o"),
             QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=") + kCalls,
             QStringLiteral("-e"),
             QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(kCalls).arg(n)},
            {QStringLiteral("send")});
        // A run that ends by itself was not reached by the kill: every point has been tried.
        completed = killed.ExitCode != -1;
        // A kill while the profile lock was being written leaves it empty; the next start
        // takes it over.
        const TCliResult again = m_cli.Run({QStringLiteral("send")});
        ASSERT_NE(again.ExitCode, -1) << S(again.Out + again.Err);

        for (qsizetype i = 0; i < kTexts.size(); ++i) {
            const QString& text = kTexts[i];
            const int delivered = Delivered(text) - deliveredBefore[i];
            deliveredBefore[i] += delivered;
            const QStringList queued =
                LinesWith({QStringLiteral("queue"), QStringLiteral("list")}, text);
            const QStringList archived =
                LinesWith({QStringLiteral("archive"), QStringLiteral("list")}, text);
            ASSERT_LE(delivered, 1) << S(text) << " reached the gateway twice\n"
                                    << S(killed.Out + again.Out);
            ASSERT_LE(archived.size(), 1) << S(text) << " archived twice";
            if (queued.isEmpty()) {
                // Gone from the queue: sent once and archived once.
                ASSERT_EQ(delivered, 1) << S(text) << " lost\n" << S(killed.Out + again.Out);
                ASSERT_EQ(archived.size(), 1) << S(text) << " left the queue unarchived";
            } else {
                // Still queued: only as the message whose delivery the crash left unknown.
                ASSERT_EQ(queued.size(), 1);
                const QStringList fields = queued.first().split(u'\t');
                ASSERT_EQ(fields.value(5), QStringLiteral("1"))
                    << S(text) << " neither sent nor blocked: " << S(queued.first()) << '\n'
                    << S(killed.Out + again.Out);
                ASSERT_EQ(fields.value(6), DeliveryUnknownStatus());
                // The start that found it says so (with its place in the queue of then).
                ASSERT_TRUE(again.Out.contains(
                    QStringLiteral(" do 48%1 zablokowany: nie wiadomo, czy został wysłany")
                        .arg(kNumbers[i])))
                    << S(again.Out);
                ASSERT_TRUE(archived.isEmpty());
                ++blockedCount;
            }
        }
    }
    EXPECT_TRUE(completed) << "the run was still being killed after 1000 calls";
    RecordProperty("KilledRuns", n - 1);
    RecordProperty("BlockedAsUnknown", blockedCount);
    // Some kills fell while a message was on its way, so the blocking was exercised.
    EXPECT_GT(blockedCount, 0);
}

}  // namespace
