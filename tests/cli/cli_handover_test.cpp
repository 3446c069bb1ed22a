// Commands on a profile that a running kurinos-cli holds: handed over to it, or refused.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "TestPaths.h"
#include "cli/CliCommand.h"
#include "cli/CommandChannel.h"
#include "cli/support/CliRunner.h"
#include "store/ProfileContext.h"
#include "support/servers/HttpTestServer.h"

namespace {

using HttpTest::WaitUntil;

const QString kNow = QStringLiteral("2024-05-06 12:00:00");

struct TProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class CliHandOverTest : public CliSandboxTest {
protected:
    // The processes are watched through the event loop.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "cli_handover_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void SetUp() override {
        CliSandboxTest::SetUp();
        for (const char* dir : {"home", "run", "config", "data", "work"})
            ASSERT_TRUE(QDir().mkpath(Path(QLatin1String(dir))));
        QFile::setPermissions(Path(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
    }

    QString Path(const QString& name) const { return m_dir.path() + u'/' + name; }
    QString DataFile(const QString& name) const {
        return Path(QStringLiteral("profile/Ogólny/dane/")) + name;
    }

    // Every process of the test lives in the sandbox: its own home, runtime directory (where
    // the locks and sockets go) and configuration.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.remove(QStringLiteral("KURINOS_PASSWORD"));
        return env;
    }

    QStringList Global() const {
        return {QStringLiteral("--program-dir"),  ProgramDir(),
                QStringLiteral("--profile-root"), Path(QStringLiteral("profile/")),
                QStringLiteral("--date-format"),  QStringLiteral("yyyy-MM-dd"),
                QStringLiteral("--time-format"),  QStringLiteral("HH:mm:ss")};
    }

    void Prepare(QProcess& process, const QStringList& args) const {
        process.setProgram(QStringLiteral(KURINOS_BIN_DIR "/kurinos-cli"));
        process.setArguments(Global() + args);
        process.setProcessEnvironment(Environment());
        process.setWorkingDirectory(Path(QStringLiteral("work")));
        process.setStandardInputFile(QProcess::nullDevice());
    }

    // One kurinos-cli process run to its end.
    TProcessRun Cli(const QStringList& args) const {
        QProcess process;
        Prepare(process, args);
        process.start();
        TProcessRun run;
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // "kurinos-cli run" on the profile, once it listens for commands.
    void StartHolder() {
        Prepare(m_holder,
                {QStringLiteral("--now"), kNow, QStringLiteral("--no"), QStringLiteral("run")});
        QObject::connect(&m_holder, &QProcess::readyReadStandardOutput, &m_holder,
                         [this] { m_holderOut += m_holder.readAllStandardOutput(); });
        QObject::connect(&m_holder, &QProcess::readyReadStandardError, &m_holder,
                         [this] { m_holderErr += m_holder.readAllStandardError(); });
        m_holder.start();
        ASSERT_TRUE(m_holder.waitForStarted());
        ASSERT_TRUE(WaitUntil([&] { return m_holderErr.contains("Ctrl+C"); }))
            << m_holderErr.toStdString();
        EXPECT_FALSE(m_holderErr.contains("nie będą przyjmowane")) << m_holderErr.toStdString();
    }

    void StopHolder() {
        m_holder.terminate();
        ASSERT_TRUE(WaitUntil([&] { return m_holder.state() == QProcess::NotRunning; }));
        EXPECT_EQ(m_holder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_holder.exitCode(), kExitOk) << m_holderErr.toStdString();
    }

    QString LockPath() const {
        return ProfileLockPath(Path(QStringLiteral("run")),
                               Path(QStringLiteral("profile/Ogólny/")));
    }

    QByteArray FileBytes(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QProcess m_holder;
    QByteArray m_holderOut;
    QByteArray m_holderErr;
};

TEST_F(CliHandOverTest, CommandsRunInTheHolderAndItSavesWhatTheyChanged) {
    // The profile exists before the holder starts, as it would for a program in the tray.
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).exitCode, kExitOk);
    StartHolder();
    const QString holderName = QStringLiteral("kurinos-cli (PID %1)").arg(m_holder.processId());

    TProcessRun add =
        Cli({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
             QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
             QStringLiteral("--tresc"), QStringLiteral("Dzień dobry z crona")});
    ASSERT_EQ(add.exitCode, kExitOk) << add.err.toStdString();
    EXPECT_EQ(add.out, QStringLiteral("1\n"));
    // Written by the holder at once, not only when it stops.
    EXPECT_TRUE(FileBytes(DataFile(QStringLiteral("smsy.xml"))).contains("600100200"));

    const TProcessRun list = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, kExitOk) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("1\t48600100200\tDemo\t")))
        << list.out.toStdString();

    const TProcessRun contact =
        Cli({QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("Jan Kowalski"),
             QStringLiteral("48"), QStringLiteral("600999888")});
    ASSERT_EQ(contact.exitCode, kExitOk) << contact.err.toStdString();
    EXPECT_EQ(contact.out, QStringLiteral("Kontakt został dodany.\n"));
    EXPECT_TRUE(
        FileBytes(Path(QStringLiteral("profile/Ogólny/kurinosr2.xml"))).contains("600999888"));

    const TProcessRun archive = Cli({QStringLiteral("archive"), QStringLiteral("list")});
    EXPECT_EQ(archive.exitCode, kExitOk) << archive.err.toStdString();

    // A relative file is the client's, not the holder's.
    const TProcessRun exported = Cli({QStringLiteral("queue"), QStringLiteral("export"),
                                      QStringLiteral("kcsv"), QStringLiteral("kolejka.kcsv")});
    ASSERT_EQ(exported.exitCode, kExitOk) << exported.err.toStdString();
    EXPECT_TRUE(FileBytes(Path(QStringLiteral("work/kolejka.kcsv"))).contains("600100200"));

    // A question is not put on the holder's terminal: without --yes it is answered "Nie".
    const TProcessRun clear = Cli({QStringLiteral("queue"), QStringLiteral("clear")});
    EXPECT_TRUE(clear.err.contains(QStringLiteral("Czy na pewno"))) << clear.err.toStdString();
    EXPECT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).out, list.out);

    // Usage errors and failures come back with their exit status and text.
    const TProcessRun usage =
        Cli({QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("jeden")});
    EXPECT_EQ(usage.exitCode, kExitUsage);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("\"jeden\""))) << usage.err.toStdString();
    const TProcessRun missing =
        Cli({QStringLiteral("queue"), QStringLiteral("show"), QStringLiteral("7")});
    EXPECT_EQ(missing.exitCode, kExitFailed);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Nie ma SMSa #7")))
        << missing.err.toStdString();

    // What cannot run beside the holder is refused with the holder's name.
    for (const QStringList& args :
         {QStringList{QStringLiteral("config"), QStringLiteral("list")},
          QStringList{QStringLiteral("send")},
          QStringList{QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("Drugi")}}) {
        const TProcessRun refused = Cli(args);
        EXPECT_EQ(refused.exitCode, kExitFailed) << args.join(u' ').toStdString();
        EXPECT_EQ(refused.err,
                  QStringLiteral("kurinos-cli: Profil Ogólny jest już otwarty w programie "
                                 "%1; to polecenie nie może działać równolegle.\n")
                      .arg(holderName))
            << args.join(u' ').toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("profile/Drugi"))));

    StopHolder();
    EXPECT_FALSE(QFileInfo::exists(CommandSocketPath(LockPath())));
    // On its own the command prints the same.
    const TProcessRun alone = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(alone.exitCode, kExitOk);
    EXPECT_EQ(alone.out, list.out);
    const TProcessRun contacts = Cli({QStringLiteral("contacts"), QStringLiteral("list")});
    EXPECT_TRUE(contacts.out.startsWith(QStringLiteral("Jan Kowalski\t48\t600999888")))
        << contacts.out.toStdString();
}

TEST_F(CliHandOverTest, HolderSchedulerSeesAMessageHandedInDue) {
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).exitCode, kExitOk);
    StartHolder();
    const TProcessRun add = Cli(
        {QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
         QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
         QStringLiteral("--tresc"), QStringLiteral("o czasie"), QStringLiteral("--termin-timer"),
         QStringLiteral("2024-05-06"), QStringLiteral("11:00")});
    ASSERT_EQ(add.exitCode, kExitOk) << add.err.toStdString();
    // Without a change notice the scheduler would wait for a time it never armed.
    EXPECT_TRUE(WaitUntil([&] { return m_holderOut.contains("automatycznego wysyłania"); }))
        << m_holderOut.toStdString();
    StopHolder();
}

TEST_F(CliHandOverTest, SocketLeftByAKilledHolderNeitherHangsNorMisleads) {
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).exitCode, kExitOk);
    StartHolder();
    const QString socket = CommandSocketPath(LockPath());
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    m_holder.kill();
    ASSERT_TRUE(m_holder.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(socket));

    // The lock's process is gone: the command runs here, and the dead socket is cleared away.
    const TProcessRun add =
        Cli({QStringLiteral("queue"), QStringLiteral("add"), QStringLiteral("--numer"),
             QStringLiteral("600100200"), QStringLiteral("--bramka"), QStringLiteral("Demo"),
             QStringLiteral("--tresc"), QStringLiteral("po awarii")});
    EXPECT_EQ(add.exitCode, kExitOk) << add.err.toStdString();
    EXPECT_EQ(add.out, QStringLiteral("1\n"));
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_TRUE(FileBytes(DataFile(QStringLiteral("smsy.xml"))).contains("po awarii"));
}

TEST_F(CliHandOverTest, OnlyTheLockHoldersSocketIsAsked) {
    ASSERT_EQ(Cli({QStringLiteral("queue"), QStringLiteral("list")}).exitCode, kExitOk);
    // Another live process holds the lock (as QLockFile writes it) and serves no commands.
    QProcess sleeper;
    sleeper.setProgram(QStringLiteral("sleep"));
    sleeper.setArguments({QStringLiteral("120")});
    sleeper.start();
    ASSERT_TRUE(sleeper.waitForStarted());
    {
        QFile lock(LockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(sleeper.processId()) + "\nsleep\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const TProcessRun unserved = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(unserved.exitCode, kExitFailed);
    EXPECT_TRUE(unserved.err.contains(
        QStringLiteral("sleep (PID %1) nie przyjmuje poleceń").arg(sleeper.processId())))
        << unserved.err.toStdString();

    // A socket under the holder's name served by somebody else is not trusted.
    const QString socket = CommandSocketPath(LockPath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socket).absolutePath()));
    QLocalServer impostor;
    ASSERT_TRUE(impostor.listen(socket)) << impostor.errorString().toStdString();
    const TProcessRun spoofed = Cli({QStringLiteral("queue"), QStringLiteral("list")});
    EXPECT_EQ(spoofed.exitCode, kExitFailed);
    EXPECT_TRUE(spoofed.err.contains(QStringLiteral("nie należy do programu")))
        << spoofed.err.toStdString();
    impostor.close();

    sleeper.kill();
    sleeper.waitForFinished();
}

}  // namespace
