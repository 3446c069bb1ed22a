// Commands on a profile that a running kurinos-cli holds: handed over to it, or refused.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSysInfo>

#include "cli/CliCommand.h"
#include "cli/CommandChannel.h"
#include "cli/support/CliRunner.h"
#include "store/ProfileContext.h"
#include "support/servers/HttpTestServer.h"

namespace {

using HttpTest::WaitUntil;

// Fixed clock passed to the holder with --now, so due times are judged against it; the message due
// at 11:00 on the same day in HolderSchedulerSeesAMessageHandedInDue is already due.
const QString kNow = QStringLiteral("2024-05-06 12:00:00");

// Tests where a long-running "kurinos-cli run" holds the profile and other kurinos-cli invocations
// either hand their command to it or are refused; m_holder is that process, and its output is
// collected into m_holderOut and m_holderErr while it runs.
class CliHandOverTest : public CliSandboxTest {
protected:
    // The processes are watched through the event loop.
    static void SetUpTestSuite() {
        // An application is made only when none exists yet; argc, argv and app are static because
        // QCoreApplication keeps references to argc and argv, which must stay valid for as long as
        // the application lives.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "cli_handover_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    // A test that stops on a failed ASSERT never reaches StopHolder, so the holder is killed and
    // waited for here; otherwise the next test would find the profile still held.
    void TearDown() override {
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
    }

    // For example, DataFile("smsy.xml") is Path("profile/Ogólny/dane/") followed by "smsy.xml", a
    // file in the default profile's data directory.
    QString DataFile(const QString& name) const {
        return Path(QStringLiteral("profile/Ogólny/dane/")) + name;
    }

    // One kurinos-cli process run to its end; its questions are not answered beforehand.
    TCliResult Cli(const QStringList& args) const {
        TCliRunOptions options;
        // The runner gives no ready answer, so the test sees how the command itself deals with a
        // question; the queue clear case depends on this.
        options.AnswerNo = false;
        return m_sandbox.Run(args, options);
    }

    // "kurinos-cli run" on the profile, once it listens for commands.
    void StartHolder() {
        // Output is appended as it arrives through the event loop, so WaitUntil predicates can
        // search it while the holder keeps running; StartHolder is meant to be called once per
        // test, since a second call would connect again and append every chunk twice.
        QObject::connect(&m_holder, &QProcess::readyReadStandardOutput, &m_holder,
                         [this] { m_holderOut += m_holder.readAllStandardOutput(); });
        QObject::connect(&m_holder, &QProcess::readyReadStandardError, &m_holder,
                         [this] { m_holderErr += m_holder.readAllStandardError(); });
        QString error;
        ASSERT_TRUE(m_sandbox.Start(m_holder,
                                    {QStringLiteral("--now"), kNow, QStringLiteral("run")}, &error))
            << error.toStdString();
        // Readiness is judged from stderr: the test waits until the holder's text contains
        // "Ctrl+C", and the next check fails the test if "nie będą przyjmowane" was printed along
        // with it.
        ASSERT_TRUE(WaitUntil([&] { return m_holderErr.contains("Ctrl+C"); }))
            << m_holderErr.toStdString();
        EXPECT_FALSE(m_holderErr.contains("nie będą przyjmowane")) << m_holderErr.toStdString();
    }

    void StopHolder() {
        // terminate asks the holder to stop rather than killing it, and the checks below require a
        // normal exit with kExitOk, so the holder must handle the request and shut down cleanly.
        m_holder.terminate();
        ASSERT_TRUE(WaitUntil([&] { return m_holder.state() == QProcess::NotRunning; }));
        EXPECT_EQ(m_holder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_holder.exitCode(), kExitOk) << m_holderErr.toStdString();
    }

    // The lock file of the default profile, placed by ProfileLockPath under the sandbox's runtime
    // directory; CommandSocketPath(LockPath()) gives the socket path that the tests check for.
    QString LockPath() const {
        return ProfileLockPath(m_sandbox.RuntimeDir(), Path(QStringLiteral("profile/Ogólny/")));
    }

    QByteArray FileBytes(const QString& path) const {
        QFile file(path);
        // A missing or unreadable file yields an empty array, so the contains() checks that follow
        // fail plainly instead of raising an error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QProcess m_holder;
    QByteArray m_holderOut;
    QByteArray m_holderErr;
};

TEST_F(CliHandOverTest, CommandsRunInTheHolderAndItSavesWhatTheyChanged) {
    // The profile exists before the holder starts, as it would for a program in the tray.
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).ExitCode, kExitOk);
    StartHolder();
    // The refusal text names the holder as "kurinos-cli (PID n)"; building it from the live
    // process id lets the whole message be compared exactly.
    const QString holderName = QStringLiteral("kurinos-cli (PID %1)").arg(m_holder.processId());

    TCliResult add =
        Cli({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
             QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
             QStringLiteral("--tresc"), QStringLiteral("Dzień dobry z crona")});
    ASSERT_EQ(add.ExitCode, kExitOk) << add.Err.toStdString();
    // "1\n" is the number of the new message, printed by the client even though the holder did the
    // work.
    EXPECT_EQ(add.Out, QStringLiteral("1\n"));
    // Written by the holder at once, not only when it stops.
    EXPECT_TRUE(FileBytes(DataFile(QStringLiteral("smsy.xml"))).contains("600100200"));

    const TCliResult list = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    ASSERT_EQ(list.ExitCode, kExitOk) << list.Err.toStdString();
    // The list shows 48 in front of the number given as 600100200, together with the gateway,
    // which shows that the holder stored the message added above.
    EXPECT_TRUE(list.Out.startsWith(QStringLiteral("1\t48600100200\tDemo\t")))
        << list.Out.toStdString();

    const TCliResult contact =
        Cli({QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("Jan Kowalski"),
             QStringLiteral("48"), QStringLiteral("600999888")});
    ASSERT_EQ(contact.ExitCode, kExitOk) << contact.Err.toStdString();
    EXPECT_EQ(contact.Out, QStringLiteral("Kontakt został dodany.\n"));
    // The contact goes into kurinosr2.xml, and the file holds it while the holder is still
    // running.
    EXPECT_TRUE(
        FileBytes(Path(QStringLiteral("profile/Ogólny/kurinosr2.xml"))).contains("600999888"));

    const TCliResult archive = Cli({QStringLiteral("archive"), QStringLiteral("list")});
    // Only the exit status is checked here: an archive listing must also be handed over without
    // error.
    EXPECT_EQ(archive.ExitCode, kExitOk) << archive.Err.toStdString();

    // A relative file is the client's, not the holder's.
    const TCliResult exported = Cli({QStringLiteral("queue"), QStringLiteral("export"),
                                     QStringLiteral("kcsv"), QStringLiteral("kolejka.kcsv")});
    ASSERT_EQ(exported.ExitCode, kExitOk) << exported.Err.toStdString();
    // The file shows up in the client's work directory, so the relative name was resolved on the
    // client side.
    EXPECT_TRUE(FileBytes(Path(QStringLiteral("work/kolejka.kcsv"))).contains("600100200"));

    // A question is not put on the holder's terminal: without --yes it is answered "Nie".
    const TCliResult clear = Cli({QStringLiteral("queue"), QStringLiteral("clear")});
    EXPECT_TRUE(clear.Err.contains(QStringLiteral("Czy na pewno"))) << clear.Err.toStdString();
    // The second listing matches the first one, so the question that went unanswered left the
    // queue untouched.
    EXPECT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).Out, list.Out);

    // Usage errors and failures come back with their exit status and text.
    const TCliResult usage =
        Cli({QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("jeden")});
    // "jeden" is not a number, so the command is a usage error, and the client exits with
    // kExitUsage while quoting the bad argument.
    EXPECT_EQ(usage.ExitCode, kExitUsage);
    EXPECT_TRUE(usage.Err.contains(QStringLiteral("\"jeden\""))) << usage.Err.toStdString();
    const TCliResult missing =
        Cli({QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("7")});
    // A well-formed number for a message that does not exist is a failure rather than a usage
    // error.
    EXPECT_EQ(missing.ExitCode, kExitFailed);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("Nie ma SMSa #7")))
        << missing.Err.toStdString();

    // What cannot run beside the holder is refused with the holder's name.
    for (const QStringList& args :
         {QStringList{QStringLiteral("config"), QStringLiteral("list")},
          QStringList{QStringLiteral("send")},
          QStringList{QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("Drugi")}}) {
        // Each of config list, send and profile add must fail with exactly the holder's message
        // and print nothing to stdout.
        const TCliResult refused = Cli(args);
        EXPECT_EQ(refused.ExitCode, kExitFailed) << args.join(u' ').toStdString();
        EXPECT_EQ(refused.Err,
                  QStringLiteral("kurinos-cli: Profil Ogólny jest już otwarty w programie "
                                 "%1; to polecenie nie może działać równolegle.\n")
                      .arg(holderName))
            << args.join(u' ').toStdString();
        EXPECT_TRUE(refused.Out.isEmpty());
    }
    // The refused profile add created no directory for Drugi.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("profile/Drugi"))));

    StopHolder();
    // After a clean stop the holder has removed its command socket.
    EXPECT_FALSE(QFileInfo::exists(CommandSocketPath(LockPath())));
    // On its own the command prints the same.
    const TCliResult alone = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(alone.ExitCode, kExitOk);
    EXPECT_EQ(alone.Out, list.Out);
    const TCliResult contacts = Cli({QStringLiteral("contacts"), QStringLiteral("list")});
    EXPECT_TRUE(contacts.Out.startsWith(QStringLiteral("Jan Kowalski\t48\t600999888")))
        << contacts.Out.toStdString();
}

// The message is added with a due time of 11:00, an hour before kNow, and the holder's output must
// show that its scheduler reacts to it.
TEST_F(CliHandOverTest, HolderSchedulerSeesAMessageHandedInDue) {
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).ExitCode, kExitOk);
    StartHolder();
    const TCliResult add = Cli(
        {QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
         QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
         QStringLiteral("--tresc"), QStringLiteral("o czasie"), QStringLiteral("--termin-timer"),
         QStringLiteral("2024-05-06"), QStringLiteral("11:00")});
    ASSERT_EQ(add.ExitCode, kExitOk) << add.Err.toStdString();
    // Without a change notice the scheduler would wait for a time it never armed.
    EXPECT_TRUE(WaitUntil([&] { return m_holderOut.contains("automatycznego wysyłania"); }))
        << m_holderOut.toStdString();
    StopHolder();
}

TEST_F(CliHandOverTest, SocketLeftByAKilledHolderNeitherHangsNorMisleads) {
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).ExitCode, kExitOk);
    StartHolder();
    const QString socket = CommandSocketPath(LockPath());
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    // kill gives the holder no chance to clean up, so its socket file is left behind, as the
    // assertion after the wait confirms.
    m_holder.kill();
    ASSERT_TRUE(m_holder.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(socket));

    // The lock's process is gone: the command runs here, and the dead socket is cleared away.
    const TCliResult add =
        Cli({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
             QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
             QStringLiteral("--tresc"), QStringLiteral("po awarii")});
    EXPECT_EQ(add.ExitCode, kExitOk) << add.Err.toStdString();
    EXPECT_EQ(add.Out, QStringLiteral("1\n"));
    // The client removes the leftover socket and runs the command itself, and the message reaches
    // smsy.xml.
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_TRUE(FileBytes(DataFile(QStringLiteral("smsy.xml"))).contains("po awarii"));
}

TEST_F(CliHandOverTest, OnlyTheLockHoldersSocketIsAsked) {
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).ExitCode, kExitOk);
    // Another live process holds the lock (as QLockFile writes it) and serves no commands.
    QProcess sleeper;
    // sleep is a live process whose PID can go into the lock but which never listens on the
    // socket; 120 seconds is longer than the test needs.
    sleeper.setProgram(QStringLiteral("sleep"));
    sleeper.setArguments({QStringLiteral("120")});
    sleeper.start();
    ASSERT_TRUE(sleeper.waitForStarted());
    {
        QFile lock(LockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The program name written here, "sleep", is what the error message is expected to show as
        // "sleep (PID n)".
        lock.write(QByteArray::number(sleeper.processId()) + "\nsleep\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const TCliResult unserved = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(unserved.ExitCode, kExitFailed);
    EXPECT_TRUE(unserved.Err.contains(
        QStringLiteral("sleep (PID %1) nie przyjmuje poleceń").arg(sleeper.processId())))
        << unserved.Err.toStdString();

    // A socket under the holder's name served by somebody else is not trusted.
    const QString socket = CommandSocketPath(LockPath());
    // No holder has run in this test, so the socket's directory may not exist yet and is created
    // first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socket).absolutePath()));
    QLocalServer impostor;
    // The server listens from inside the test process, whose PID differs from the one in the lock,
    // and the client must reject it.
    ASSERT_TRUE(impostor.listen(socket)) << impostor.errorString().toStdString();
    const TCliResult spoofed = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(spoofed.ExitCode, kExitFailed);
    EXPECT_TRUE(spoofed.Err.contains(QStringLiteral("nie należy do programu")))
        << spoofed.Err.toStdString();
    impostor.close();

    // The sleeper is killed directly here, because TearDown only stops m_holder.
    sleeper.kill();
    sleeper.waitForFinished();
}

}  // namespace
