// The config and profile commands on real profile directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "cli/CliCommand.h"
#include "cli/support/CliRunner.h"
#include "TestPaths.h"
#include "platform/Platform.h"
#include "store/Configuration.h"
#include "store/ProfileContext.h"

namespace {

// Runs the CLI in-process through RunCliCaptured against the sandbox's program directory and
// profile root, and uses OpenDirectly to open the same profiles as the program would, either to
// prepare them or to hold them open.
class CliProfileTest : public CliSandboxTest {
protected:
    // args is taken by value so the caller's list stays unchanged; because each call prepends, the
    // final order is --program-dir ProgramDir --profile-root ProfileRoot followed by the test's
    // arguments.
    TCliRun Run(QStringList args) const {
        args.prepend(ProfileRoot());
        args.prepend(QStringLiteral("--profile-root"));
        args.prepend(ProgramDir());
        args.prepend(QStringLiteral("--program-dir"));
        return RunCliCaptured(args);
    }

    // Opens a profile the way the program does, for setting up what the CLI then meets.
    std::unique_ptr<TProfileContext> OpenDirectly(const QString& name = QString()) const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = ProfileRoot();
        env.Password = m_password;
        // The returned context holds the profile open until it is destroyed;
        // ProfileOpenInTheProgramIsRefused relies on this when it calls reset().
        auto context = std::make_unique<TProfileContext>(env);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // that return void, so a failed open still returns the context.
        EXPECT_TRUE(context->Open(name)) << context->Error().toStdString();
        return context;
    }

    QByteArray Read(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // No test here sets it, so OpenDirectly opens profiles with no password.
    std::optional<QString> m_password;
};

TEST_F(CliProfileTest, ConfigListShowsEveryKeyInOrderWithLineBreaksEscaped) {
    const TCliRun run = Run({QStringLiteral("config"), QStringLiteral("list")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so the count matches the
    // number of keys.
    const QStringList lines = run.OutText().split(u'\n', Qt::SkipEmptyParts);
    // There is exactly one line for each entry of ConfigKeys(), in the same order, and each starts
    // with "Name=".
    ASSERT_EQ(lines.size(), qsizetype(ConfigKeys().size()));
    for (size_t i = 0; i < ConfigKeys().size(); ++i) {
        EXPECT_TRUE(lines[qsizetype(i)].startsWith(QLatin1String(ConfigKeys()[i].Name) + u'='))
            << lines[qsizetype(i)].toStdString();
    }
    // Line breaks stored in a value are printed as literal \r\n, so each key stays on a single
    // output line.
    EXPECT_TRUE(lines.contains(QStringLiteral("SzablonDymkow=Odbiorca: %o\\r\\nTresc:\\r\\n%t")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Skrot=24645")));
}

TEST_F(CliProfileTest, ConfigSetIsSavedAndReadBack) {
    // The key is given as "numeruj" and read back as "Numeruj", and the file holds <Numeruj>, so
    // key names are matched without regard to case.
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("numeruj"),
                   QStringLiteral("0")})
                  .ExitCode,
              kExitOk);
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("ProxyHost"),
                   QStringLiteral("proxy.lan")})
                  .ExitCode,
              kExitOk);
    EXPECT_EQ(Run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("Numeruj")}).Out,
              QByteArray("0\n"));
    const QByteArray file = Read(ProfileRoot() + QStringLiteral("Ogólny/kurinosr2.xml"));
    EXPECT_TRUE(file.contains("<Numeruj>0</Numeruj>")) << file.constData();
    EXPECT_TRUE(file.contains("<ProxyHost>proxy.lan</ProxyHost>"));
}

TEST_F(CliProfileTest, ConfigRefusesUnknownKeysAndValuesOfTheWrongKind) {
    // Each case pairs the arguments after "config" with a piece of text that the error output must
    // contain.
    struct Case {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{QStringLiteral("get"), QStringLiteral("Brak")}, "Nieznany klucz"},
        {{QStringLiteral("set"), QStringLiteral("Brak"), QStringLiteral("1")}, "Nieznany klucz"},
        {{QStringLiteral("set"), QStringLiteral("Numeruj"), QStringLiteral("tak")}, "0 albo 1"},
        {{QStringLiteral("set"), QStringLiteral("Skrot"), QStringLiteral("12x")}, "liczbę"},
    };
    for (const Case& c : cases) {
        const TCliRun run = Run(QStringList{QStringLiteral("config")} + c.args);
        EXPECT_EQ(run.ExitCode, kExitFailed) << c.reason;
        EXPECT_TRUE(run.ErrText().contains(QString::fromUtf8(c.reason)))
            << run.ErrText().toStdString();
    }
    // get with no key is a usage error (kExitUsage), not a failure like the unknown key cases
    // above.
    EXPECT_EQ(Run({QStringLiteral("config"), QStringLiteral("get")}).ExitCode, kExitUsage);
}

TEST_F(CliProfileTest, ProxyPasswordIsNeitherStoredNorShownInTheClear) {
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("ProxyPass"),
                   QStringLiteral("tajne-haslo")})
                  .ExitCode,
              kExitOk);
    // The password is neither in the profile file nor shown by get or list; get prints ******** in
    // its place.
    EXPECT_FALSE(
        Read(ProfileRoot() + QStringLiteral("Ogólny/kurinosr2.xml")).contains("tajne-haslo"));
    EXPECT_EQ(
        Run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("ProxyPass")}).Out,
        QByteArray("********\n"));
    EXPECT_FALSE(Run({QStringLiteral("config"), QStringLiteral("list")}).Out.contains("tajne"));
    // The program itself still has the password to give to the proxy.
    EXPECT_EQ(OpenDirectly()->Configuration().ConfigString(QStringLiteral("ProxyPass")),
              QStringLiteral("tajne-haslo"));
}

TEST_F(CliProfileTest, ProtectedProfileOpensOnlyWithItsPassword) {
    {
        // The block ends the context before the CLI runs, so the profile is no longer held open.
        auto context = OpenDirectly();
        context->Index().SetPassword(QStringLiteral("Sezam"));
    }
    const QStringList get = {QStringLiteral("config"), QStringLiteral("get"),
                             QStringLiteral("Numeruj")};
    TCliRun run = Run(get);
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Błędne hasło")))
        << run.ErrText().toStdString();

    // "sezam" differs from "Sezam" only in case, and it is still refused, so the password is
    // case-sensitive.
    run = Run(QStringList{QStringLiteral("--password"), QStringLiteral("sezam")} + get);
    EXPECT_EQ(run.ExitCode, kExitFailed);

    run = Run(QStringList{QStringLiteral("--password"), QStringLiteral("Sezam")} + get);
    EXPECT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // "1\n" is the default value of Numeruj, since this test never changes it.
    EXPECT_EQ(run.Out, QByteArray("1\n"));

    // The password can also come from KURINOS_PASSWORD; it is unset afterwards so later tests see
    // an unprotected environment.
    qputenv("KURINOS_PASSWORD", "Sezam");
    EXPECT_EQ(Run(get).ExitCode, kExitOk);
    qunsetenv("KURINOS_PASSWORD");
}

TEST_F(CliProfileTest, ProfileOpenInTheProgramIsRefused) {
    auto open = OpenDirectly();
    const TCliRun run = Run({QStringLiteral("config"), QStringLiteral("list")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("jest już otwarty")))
        << run.ErrText().toStdString();
    // Once the direct context is released, the same command succeeds.
    open.reset();
    EXPECT_EQ(Run({QStringLiteral("config"), QStringLiteral("list")}).ExitCode, kExitOk);
}

TEST_F(CliProfileTest, UnknownProfileNameIsRefusedInsteadOfOpeningAnother) {
    // A --profile name that does not exist must fail, not fall back to the default profile.
    const TCliRun run = Run({QStringLiteral("--profile"), QStringLiteral("Brak"),
                             QStringLiteral("config"), QStringLiteral("list")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Profil Brak nie istnieje")));
}

TEST_F(CliProfileTest, AddListAndOpenProfiles) {
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Numeruj"),
                   QStringLiteral("0")})
                  .ExitCode,
              kExitOk);
    // A name with non-ASCII letters is accepted, and the listing shows both profiles.
    const TCliRun add =
        Run({QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("Żaneta")});
    ASSERT_EQ(add.ExitCode, kExitOk) << add.ErrText().toStdString();
    EXPECT_EQ(Run({QStringLiteral("profile"), QStringLiteral("list")}).OutText(),
              QStringLiteral("Ogólny\nŻaneta\n"));

    const TCliRun again =
        Run({QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("Żaneta")});
    EXPECT_EQ(again.ExitCode, kExitFailed);
    EXPECT_TRUE(again.ErrText().contains(QStringLiteral("Profil o takiej nazwie już istnieje!")));
    const TCliRun bad =
        Run({QStringLiteral("profile"), QStringLiteral("add"), QStringLiteral("../x")});
    EXPECT_EQ(bad.ExitCode, kExitFailed);
    EXPECT_TRUE(bad.ErrText().contains(QStringLiteral("Nieprawidłowa nazwa profilu!")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("x"))));

    // A new profile starts with default settings: the configuration is not copied.
    EXPECT_EQ(Run({QStringLiteral("--profile"), QStringLiteral("Żaneta"), QStringLiteral("config"),
                   QStringLiteral("get"), QStringLiteral("Numeruj")})
                  .Out,
              QByteArray("1\n"));
}

TEST_F(CliProfileTest, ExportAndImportWithAZipPassword) {
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Numeruj"),
                   QStringLiteral("0")})
                  .ExitCode,
              kExitOk);
    const QString zip = Path(QStringLiteral("kopia.zip"));
    // The export is written to a ZIP file protected by the password given with --zip-password.
    ASSERT_EQ(Run({QStringLiteral("profile"), QStringLiteral("export"), zip,
                   QStringLiteral("--zip-password"), QStringLiteral("zip-haslo")})
                  .ExitCode,
              kExitOk);
    // An ordinary ZIP tool opens it with the password only.
    EXPECT_EQ(QProcess::execute(QStringLiteral("unzip"),
                                {QStringLiteral("-qq"), QStringLiteral("-t"), QStringLiteral("-P"),
                                 QStringLiteral("zip-haslo"), zip}),
              0);

    // A wrong ZIP password makes the import fail before any profile is made.
    TCliRun run =
        Run({QStringLiteral("profile"), QStringLiteral("import"), zip, QStringLiteral("Kopia"),
             QStringLiteral("--zip-password"), QStringLiteral("inne")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Nie udało się zaimportować profilu.")))
        << run.ErrText().toStdString();

    run = Run({QStringLiteral("profile"), QStringLiteral("import"), zip, QStringLiteral("Kopia"),
               QStringLiteral("--zip-password"), QStringLiteral("zip-haslo")});
    ASSERT_EQ(run.ExitCode, kExitOk) << run.ErrText().toStdString();
    // The imported profile reads Numeruj as 0, so the configuration travels inside the archive.
    EXPECT_EQ(Run({QStringLiteral("--profile"), QStringLiteral("Kopia"), QStringLiteral("config"),
                   QStringLiteral("get"), QStringLiteral("Numeruj")})
                  .Out,
              QByteArray("0\n"));

    // A target name that leads outside the profile root is refused with its own message, and
    // nothing named poza appears.
    run = Run({QStringLiteral("profile"), QStringLiteral("import"), zip, QStringLiteral("../poza"),
               QStringLiteral("--zip-password"), QStringLiteral("zip-haslo")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Podano nieprawidłową nazwę. Użyj innej.")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("poza"))));
}

TEST_F(CliProfileTest, RefusedImportSaysWhyAndLeavesNoProfile) {
    // A profile with its files written, so that the archive holds them.
    ASSERT_EQ(Run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Numeruj"),
                   QStringLiteral("0")})
                  .ExitCode,
              kExitOk);
    const QString zip = Path(QStringLiteral("kopia.zip"));
    ASSERT_EQ(Run({QStringLiteral("profile"), QStringLiteral("export"), zip,
                   QStringLiteral("--zip-password"), QStringLiteral("zip-haslo")})
                  .ExitCode,
              kExitOk);
    // A text page saved under a .zip name, for the "not an archive" case.
    const QString text = Path(QStringLiteral("strona.zip"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html>Błąd 404</html>");
    }
    // Made by the ZIP tool: a file of zeros packs to almost nothing.
    const QString bomb = Path(QStringLiteral("bomba.zip"));
    {
        QFile zeros(Path(QStringLiteral("zera.bin")));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        // resize fills the file with zeros: 300 * 1024 * 1024 = 314,572,800 bytes, which the ZIP
        // tool packs very small.
        ASSERT_TRUE(zeros.resize(qint64(300) * 1024 * 1024));
    }
    // -q keeps zip quiet and -j stores only the file name without its directory; the test requires
    // exit status 0.
    ASSERT_EQ(QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"),
                                                        bomb, Path(QStringLiteral("zera.bin"))}),
              0);
    // The large source file is removed once it has been packed, since only the archive is needed.
    QFile::remove(Path(QStringLiteral("zera.bin")));

    struct Case {
        const char* what;
        QString archive;
        QStringList options;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"not an archive", text, {}, QStringLiteral("nie jest archiwum ZIP")},
        {"wrong password",
         zip,
         {QStringLiteral("--zip-password"), QStringLiteral("inne")},
         QStringLiteral("podane hasło jest błędne")},
        {"no password", zip, {}, QStringLiteral("zabezpieczone hasłem")},
        {"too large", bomb, {}, QStringLiteral("więcej niż 512 MB")},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure inside the loop with the case's name.
        SCOPED_TRACE(c.what);
        // --no is passed ahead of the command so that a question cannot hold up the run.
        const TCliRun run =
            Run(QStringList{QStringLiteral("--no"), QStringLiteral("profile"),
                            QStringLiteral("import"), c.archive, QStringLiteral("Nowy")} +
                c.options);
        EXPECT_EQ(run.ExitCode, kExitFailed);
        // Each refusal starts with the general import failure text and goes on to its own reason.
        EXPECT_TRUE(run.ErrText().contains(QStringLiteral("Nie udało się zaimportować profilu. ")))
            << run.ErrText().toStdString();
        EXPECT_TRUE(run.ErrText().contains(c.reason)) << run.ErrText().toStdString();
        // A refused import leaves no Nowy directory behind.
        EXPECT_FALSE(QFileInfo::exists(ProfileRoot() + QStringLiteral("Nowy")));
    }
}

TEST_F(CliProfileTest, ImportOverAProtectedProfileNeedsItsPassword) {
    const QString zip = Path(QStringLiteral("kopia.zip"));
    // The archive is made before the password is set, so it is not protected by one.
    ASSERT_EQ(Run({QStringLiteral("profile"), QStringLiteral("export"), zip}).ExitCode, kExitOk);
    {
        auto context = OpenDirectly();
        context->Index().SetPassword(QStringLiteral("Sezam"));
    }
    // Index bytes taken before the import, so the test can show that a refused import left them
    // unchanged.
    const QByteArray indexBefore =
        Read(ProfileRoot() + QStringLiteral("Ogólny/dane/zaszyfrowane.xml"));
    const TCliRun run =
        Run({QStringLiteral("profile"), QStringLiteral("import"), zip, QStringLiteral("Ogólny")});
    EXPECT_EQ(run.ExitCode, kExitFailed);
    EXPECT_EQ(Read(ProfileRoot() + QStringLiteral("Ogólny/dane/zaszyfrowane.xml")), indexBefore);

    // With the right password, the same import over Ogólny succeeds.
    EXPECT_EQ(Run({QStringLiteral("--password"), QStringLiteral("Sezam"), QStringLiteral("profile"),
                   QStringLiteral("import"), zip, QStringLiteral("Ogólny")})
                  .ExitCode,
              kExitOk);
}

}  // namespace
