// The update as a user meets it: a program directory holding the built program as version A, a
// release of version B made by kurinos-release and served by kurinos-vendor-server, and the
// updater window driven offscreen. A good release is installed and the program file then reports
// version B; a tampered file, a foreign signature, an unsigned list and an entry outside the
// program directory are refused, and the old program still starts as version A.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "TestPaths.h"
#include "platform/Version.h"
#include "services/Updater.h"
#include "support/TestFiles.h"
#include "support/vendor/VendorServerProcess.h"
#include "ui/UpdaterForm.h"
#include "ui/support/DesktopSandbox.h"
#include "ui/support/ModalWindows.h"

namespace {

// Drives the updater window end to end against a signed release served by a local vendor server.
// The fixture copies the built program into the sandbox's program directory as version A. It
// builds version B from that directory's "dane" tree plus the next program and one new file, and
// makes a fresh key with kurinos-release to sign it. It then starts the server on the release and
// points the configuration at the server and key before opening the main window. Each test opens
// the updater through RunUpdaterWith, whose callback drives the modal window, and afterwards
// checks the prompts, the pending restart and the version the program file reports.
std::string S(const QString& text) {
    return text.toStdString();
}

// The first test expects the restarted program to print "Kurinos R2 " followed by this value.
const QString kNextVersion = QStringLiteral("1.85");

// Copies every file under `from` to the same relative path under `to`, creating parent folders as
// needed, so from/a/b.txt lands at to/a/b.txt. It stops at the first failed copy and returns
// false, leaving the files already copied in place.
bool CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(target);
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

// What `kurinos --version` of that program file prints.
QString VersionOf(const QString& program) {
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    // A hang or a failed start gives a placeholder that can never equal an expected version
    // string, so the comparison fails instead of the test stalling.
    if (!process.waitForFinished(30000))
        return QStringLiteral("(no answer)");
    // Trimming drops the trailing newline so the output compares equal to a bare version string.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class UpdaterWindowTest : public ::testing::Test {
protected:
    // The order matters here: the release is published before the server is started on its
    // directory, and the configuration is written through the CLI before the window is made, so
    // the window reads it.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_desk.Ready(&error)) << S(error);
        // Version A: the built program in the sandbox's program directory.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KURINOS_BIN_DIR "/kurinos"), Program()));
        ASSERT_EQ(VersionOf(Program()), QStringLiteral("Kurinos R2 ") + ProgramVersion());

        // Version B: the next build with the same data and one new file.
        const QString next = m_vendor.filePath(QStringLiteral("next"));
        // B's data is copied from A's own program directory, so only nowosci.txt and the program
        // file differ. That is why the first test expects an offer of 2 files.
        ASSERT_TRUE(CopyTree(m_desk.Cli().ProgramDir() + QStringLiteral("/dane"),
                             next + QStringLiteral("/dane")));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(KURINOS_NEXT_PROGRAM), next + QStringLiteral("/kurinos")));
        WriteFile(next + QStringLiteral("/dane/nowosci.txt"), "Nowości wersji 1.85\n");
        m_key = m_vendor.filePath(QStringLiteral("vendor.pem"));
        // The private key goes to m_key, and the tool's output is the public key given to the
        // program. An empty result means keygen failed.
        m_publicKey =
            RunTool(QStringLiteral("kurinos-release"), {QStringLiteral("keygen"), m_key}, &error)
                .trimmed();
        ASSERT_FALSE(m_publicKey.isEmpty()) << S(error);
        Publish(m_key);
        ASSERT_TRUE(m_server.Start({QStringLiteral("--release"), Release()}, &error)) << S(error);

        for (const auto& [key, value] :
             {std::pair{QStringLiteral("SerwerProducenta"), m_server.Host()},
              std::pair{QStringLiteral("KluczProducenta"), m_publicKey},
              std::pair{QStringLiteral("SprawdzajWersje"), QStringLiteral("0")}}) {
            m_desk.MustRun({QStringLiteral("config"), QStringLiteral("set"), key, value});
        }
        TMainFormOptions options = m_desk.Options();
        // Restart requests are expected to name Program(), the file "kurinos" in the sandbox's
        // program directory.
        options.Environment.ProgramFile = QStringLiteral("kurinos");
        m_desk.MakeWindow(options);
        ASSERT_TRUE(m_desk.Start(false, &error)) << S(error);
    }

    void TearDown() override {
        m_desk.CloseWindow();
        // A restart left pending by one test would otherwise be seen by the next one's
        // PendingRestart checks.
        ClearRestartRequest();
    }

    QString Program() { return m_desk.Cli().ProgramDir() + QStringLiteral("/kurinos"); }
    QString Release() const { return m_vendor.filePath(QStringLiteral("release")); }
    QString ReleaseList() const { return Release() + QStringLiteral("/lista.txt"); }

    // Makes the release of version B, signed with that key.
    void Publish(const QString& key) {
        QString error;
        // A null result marks a failed tool run; an empty but non-null output still counts as
        // success.
        ASSERT_FALSE(RunTool(QStringLiteral("kurinos-release"),
                             {QStringLiteral("build"), QStringLiteral("--key"), key,
                              m_vendor.filePath(QStringLiteral("next")), Release()},
                             &error)
                         .isNull())
            << S(error);
    }

    // Runs the updater as the user's request does; `answer` drives its window.
    void RunUpdaterWith(const std::function<void(QDialog*)>& answer) {
        bool answered = false;
        AnswerNextModal([&](QDialog* window) {
            answer(window);
            answered = true;
        });
        RunUpdater(*m_desk.Window(), TUpdaterStart::UserRequest);
        EXPECT_TRUE(answered);
    }

    // The window's log, which the tests read for progress, the offer and error lines.
    static QString Memo(QDialog* window) {
        return Control<QPlainTextEdit>(window, "InfoMemo")->toPlainText();
    }

    TDesktopSandbox m_desk;
    QTemporaryDir m_vendor;
    QString m_key;
    QString m_publicKey;
    TVendorServerProcess m_server;
};

TEST_F(UpdaterWindowTest, InstallsTheSignedReleaseAndRestartsAsTheNewVersion) {
    RunUpdaterWith([](QDialog* window) {
        auto* pobierz = Control<QPushButton>(window, "PobierzBtn");
        auto* lista = Control<QPushButton>(window, "ListaBtn");
        // Pobierz becomes enabled once the list is fetched and compared with an update found; the
        // memo is printed if that never happens within 30 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pobierz->isEnabled(); }, 30000))
            << S(Memo(window));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Kurinos R2 - Aktualizacja programu"));
        // The Lista button appends the new files to the memo. The offer names nowosci.txt and
        // kurinos, the two files that differ between A and B.
        QTest::mouseClick(lista, Qt::LeftButton);
        const QString offer = Memo(window);
        EXPECT_TRUE(
            offer.startsWith(QStringLiteral("Pobieranie listy plików..\nPorównywanie "
                                            "wersji..\n\nDostępna aktualizacja: 2 plików,")))
            << S(offer);
        EXPECT_TRUE(offer.endsWith(QStringLiteral(
            "Kliknij \"Pobierz\" aby uaktualnić program\nKliknij \"Anuluj\" by zakończyć "
            "aktualizację\nLista nowych plików:\n- nowosci.txt\n- kurinos")))
            << S(offer);
        SaveScreenshot(window, QStringLiteral("updater_window"));
        QTest::mouseClick(pobierz, Qt::LeftButton);
        // The button is disabled at once after the click, before the download ends.
        EXPECT_FALSE(pobierz->isEnabled());
        // After a good install the window closes itself. The 120 s allowance covers the download
        // and the unpacking.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 120000))
            << S(Memo(window));
    });
    EXPECT_EQ(m_desk.Prompts().Messages(),
              QStringList{QStringLiteral(
                  "Zakończono aktualizację. Kliknij OK aby ponownie uruchomić program!")});

    // The restart waits for the window's shut-down; the program file is version B by then.
    const std::optional<TRestartRequest> restart = PendingRestart();
    ASSERT_TRUE(restart.has_value());
    EXPECT_EQ(restart->Program, Program());
    // Checking the version only after the main window has hidden makes sure the file it runs is
    // the replaced one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_desk.Window()->isVisible(); }, 10000));
    EXPECT_EQ(VersionOf(restart->Program), QStringLiteral("Kurinos R2 ") + kNextVersion);
    EXPECT_EQ(ReadFile(m_desk.Cli().ProgramDir() + QStringLiteral("/dane/nowosci.txt")),
              "Nowości wersji 1.85\n");
    // The downloaded archive is left in the program directory after the install.
    EXPECT_TRUE(QFile::exists(m_desk.Cli().ProgramDir() + QStringLiteral("/update.zip")));
    EXPECT_TRUE(QFileInfo(Program()).isExecutable());
}

// Each case spoils a freshly published release in one way. AtListing chooses whether the refusal
// is awaited straight away or only after clicking Pobierz.
TEST_F(UpdaterWindowTest, RefusedReleasesLeaveTheOldProgram) {
    struct TCase {
        const char* Name;
        std::function<void()> Spoil;
        // Refused when the list arrives; otherwise after the download.
        bool AtListing;
        QString Says;
    };
    const QString otherKey = m_vendor.filePath(QStringLiteral("other.pem"));
    const QList<TCase> cases = {
        {"tampered file",
         [&] {
             QFile file(Release() + QStringLiteral("/files/kurinos"));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Flips one byte at offset 4096 by XOR with 0x5A. The second seek is needed because
             // getChar moved the position past that byte.
             file.seek(4096);
             char byte = 0;
             file.getChar(&byte);
             file.seek(4096);
             file.putChar(char(byte ^ 0x5A));
         },
         false, QStringLiteral("nie zgadza się z podpisaną listą plików (.\\kurinos)")},
        {"foreign signature",
         [&] {
             QString error;
             // The release is re-signed with a second key, while the program still holds m_key's
             // public key, so the signature does not verify.
             ASSERT_FALSE(RunTool(QStringLiteral("kurinos-release"),
                                  {QStringLiteral("keygen"), otherKey}, &error)
                              .isNull());
             Publish(otherKey);
         },
         true, QStringLiteral("Podpis listy plików jest nieważny")},
        {"unsigned list",
         [&] {
             // Everything from the first "SIG|" onward is cut, leaving a list without its
             // signature.
             QByteArray list = ReadFile(ReleaseList());
             list.truncate(list.indexOf("SIG|"));
             WriteFile(ReleaseList(), list);
         },
         true, QStringLiteral("nie jest podpisana przez producenta")},
        {"entry outside the program directory",
         [&] {
             // Rebuilds the list body, dropping the first line, empty lines and the signature,
             // then adds an entry for "../kurinos" and re-signs with the real key. The signature
             // is therefore valid, and only the path check can refuse the list.
             QList<QByteArray> lines = ReadFile(ReleaseList()).split('\n');
             lines.removeFirst();
             lines.removeIf(
                 [](const QByteArray& l) { return l.isEmpty() || l.startsWith("SIG|"); });
             for (QByteArray& line : lines)
                 line += '\n';
             lines << UpdateListLine(QStringLiteral("../kurinos"), "zly program");
             WriteFile(ReleaseList(), SignedUpdateList(lines, ReadFile(m_key)));
         },
         true, QStringLiteral("poza katalogiem programu (.\\..\\kurinos)")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Publish(m_key);
        c.Spoil();
        // Clears the previous case's messages so each case's prompts are judged alone.
        m_desk.Prompts().Reset();
        RunUpdaterWith([&](QDialog* window) {
            auto* pobierz = Control<QPushButton>(window, "PobierzBtn");
            if (!c.AtListing) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return pobierz->isEnabled(); }, 30000));
                QTest::mouseClick(pobierz, Qt::LeftButton);
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return Memo(window).contains(
                        QStringLiteral("Wystąpił błąd w czasie aktualizacji!"));
                },
                120000))
                << S(Memo(window));
            EXPECT_TRUE(Memo(window).contains(c.Says)) << S(Memo(window));
            // After a refusal Pobierz stays disabled, so the spoiled release cannot be installed
            // from this window.
            EXPECT_FALSE(pobierz->isEnabled());
            if (QString(QLatin1String(c.Name)) == u"unsigned list")
                SaveScreenshot(window, QStringLiteral("updater_window_refused"));
            QTest::mouseClick(Control<QPushButton>(window, "AnulujBtn"), Qt::LeftButton);
        });
        EXPECT_FALSE(PendingRestart().has_value());
        EXPECT_TRUE(m_desk.Window()->isVisible());
        EXPECT_EQ(VersionOf(Program()), QStringLiteral("Kurinos R2 ") + ProgramVersion());
        EXPECT_FALSE(
            QFile::exists(m_desk.Cli().ProgramDir() + QStringLiteral("/dane/nowosci.txt")));
        // "../kurinos" would resolve to the sandbox root, so this checks that nothing was written
        // outside the program directory.
        EXPECT_FALSE(QFile::exists(m_desk.Cli().Root() + QStringLiteral("/kurinos")));
    }
}

TEST_F(UpdaterWindowTest, NothingNewClosesAtOnceAndNoServerSendsNothing) {
    // The program directory already holds what the release lists.
    ASSERT_TRUE(CopyTree(m_vendor.filePath(QStringLiteral("next")), m_desk.Cli().ProgramDir()));
    RunUpdaterWith([](QDialog* window) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 30000))
            << S(Memo(window));
    });
    EXPECT_TRUE(m_desk.Prompts().Messages().isEmpty());

    // The server's request count is taken first, so that with no server set neither start mode is
    // shown to have sent a request.
    const int requests = int(m_server.Events().size());
    // The server address is cleared in the running window's configuration, not through the CLI, so
    // the change takes effect without a restart.
    m_desk.Window()->Context()->Configuration().SetConfigString(QStringLiteral("SerwerProducenta"),
                                                                QString());
    // The start-of-program check stays silent without a server; only the user's request shows the
    // message, so exactly one message is expected.
    RunUpdater(*m_desk.Window(), TUpdaterStart::CheckAtStart);
    RunUpdater(*m_desk.Window(), TUpdaterStart::UserRequest);
    EXPECT_EQ(
        m_desk.Prompts().Messages(),
        QStringList{QStringLiteral("Nie ustawiono serwera aktualizacji (SerwerProducenta).")});
    EXPECT_EQ(m_server.Events().size(), requests);
}

}  // namespace
