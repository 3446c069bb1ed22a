/*
 * Checks the single-instance lock file, the stripping of time-zone fields, and date and time
 * formatting and parsing by the formats in use. Also checks the choice of program and profile.ini
 * paths, and the test and offset clocks. TSingleInstance keeps one lock file per directory and
 * takes over one whose recorded process is gone. The formatting functions read whatever
 * SetLocaleFormats last set, so the test that changes the formats puts the saved ones back.
 */
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <unistd.h>

#include <ostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Same QString printer as in the log tests, for readable failure messages.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

TEST(SingleInstance, ASecondInstanceIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto first = std::make_unique<TSingleInstance>(dir.path());
    EXPECT_EQ(first->LockFilePath(), dir.path() + QStringLiteral("/Kurinos R2.lock"));
    ASSERT_TRUE(first->TryAcquire());
    EXPECT_TRUE(QFileInfo::exists(first->LockFilePath()));

    TSingleInstance second(dir.path());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_FALSE(second.IsAcquired());

    // Destroying the first instance removes its lock file, after which the second one acquires.
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Kurinos R2.lock"))));
    EXPECT_TRUE(second.TryAcquire());
}

TEST(SingleInstance, TheLockOfADeadProcessIsTakenOver) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A lock file left by a process that no longer runs: an id, a program name and this machine's
    // host name, one per line.
    QFile stale(dir.filePath(QStringLiteral("Kurinos R2.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // No process can have this id: it lies above the kernel's limit.
    stale.write("2147483646\nkurinos\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();

    TSingleInstance instance(dir.path());
    EXPECT_TRUE(instance.TryAcquire());
}

TEST(SingleInstance, ALivingOwnersLockHoldsHoweverOldItIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile lock(dir.filePath(QStringLiteral("Kurinos R2.lock")));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    // This very process, under its own name, as another program instance would write it.
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
               QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()) +
               "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    ASSERT_TRUE(lock.flush());
    // The lock is made two days old by modification time, yet it is still refused: age alone does
    // not free a lock whose recorded process is alive on this host.
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
    lock.close();

    TSingleInstance instance(dir.path());
    EXPECT_FALSE(instance.TryAcquire());
}

TEST(SingleInstance, DefaultsToTheRuntimeDirectory) {
    TSingleInstance instance;
    EXPECT_TRUE(instance.LockFilePath().endsWith(QStringLiteral("/Kurinos R2.lock")));
    // The default directory is not empty, so the path does not begin at the root.
    EXPECT_FALSE(instance.LockFilePath().startsWith(QStringLiteral("/Kurinos")));
}

TEST(LocaleFormats, TimeZoneFieldsAreDropped) {
    // In each case every t outside quotes is dropped along with the space beside it, while a t
    // inside quotes, as in 'o''t', is kept. For example, "HH'test't" loses only its last t.
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"}, {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"}, {"HH:mm:ss tttt", "HH:mm:ss"},
        {"HH:mm:ss", "HH:mm:ss"},   {"HH 'h' mm 'min' ss 's' t", "HH 'h' mm 'min' ss 's'"},
        {"HH'test't", "HH'test'"},  {"HH:mm:ss 'o''t' t", "HH:mm:ss 'o''t'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripTimeZoneFields(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.format;
    }
    const TLocaleFormats system = SystemLocaleFormats();
    EXPECT_FALSE(system.ShortDate.isEmpty());
    // The system's long time format already comes back stripped, so stripping it again changes
    // nothing.
    EXPECT_EQ(StripTimeZoneFields(system.LongTime), system.LongTime);
}

TEST(LocaleFormats, FormattingAndParsingFollowTheFormatsInUse) {
    const TLocaleFormats saved = LocaleFormats();
    const QDateTime moment(QDate(2024, 12, 31), QTime(23, 5, 9));
    const struct {
        const char* date;
        const char* time;
        const char* text;
    } cases[] = {
        {"yyyy-MM-dd", "HH:mm:ss", "2024-12-31 23:05:09"},
        {"dd.MM.yyyy", "H:mm:ss", "31.12.2024 23:05:09"},
        {"d/M/yy", "HH.mm.ss", "31/12/24 23.05.09"},
    };
    for (const auto& c : cases) {
        SetLocaleFormats({QString::fromUtf8(c.date), QString::fromUtf8(c.time)});
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(FormatDateTime(moment), text);
        EXPECT_EQ(FormatDate(moment.date()) + u' ' + FormatTime(moment.time()), text);
        EXPECT_EQ(ParseTime(FormatTime(moment.time())), moment.time());
        // Parsing is checked only for formats with a four-digit year, so the d/M/yy case checks
        // formatting alone.
        if (QString::fromUtf8(c.date).contains(QStringLiteral("yyyy"))) {
            EXPECT_EQ(ParseDateTime(text), moment) << c.text;
            EXPECT_EQ(ParseDate(FormatDate(moment.date())), moment.date());
        }
    }
    // Text that matches no format gives an invalid QDateTime.
    EXPECT_FALSE(ParseDateTime(QStringLiteral("not a date")).isValid());
    SetLocaleFormats(saved);
}

TEST(Paths, ProfileIniLiesBesideTheProgramWhenThatDirectoryIsWritable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programDir = dir.path() + u'/';
    // An existing writable directory gives profile.ini beside it. A missing directory or an empty
    // string falls back to the user configuration path.
    EXPECT_EQ(ProfileIniPath(programDir), programDir + QStringLiteral("profile.ini"));

    const QString userFile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Kurinos R2/profile.ini");
    EXPECT_EQ(ProfileIniPath(dir.path() + QStringLiteral("/missing/")), userFile);
    EXPECT_EQ(ProfileIniPath(QString()), userFile);
}

TEST(Paths, ProfileIniMovesToTheUserConfigurationWhenTheProgramDirectoryIsReadOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programDir = dir.path() + u'/';
    const QString userFile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Kurinos R2/profile.ini");
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Processes with rights that ignore permissions can still write here, so access() tells
    // whether the read-only setting took effect.
    const bool stillWritable = access(QFile::encodeName(dir.path()).constData(), W_OK) == 0;
    const QString readOnlyResult = ProfileIniPath(programDir);
    // Permissions are restored before any skip so that the temporary directory can be removed.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (stillWritable) {
        GTEST_SKIP() << "running with rights that ignore directory permissions";
    }
    EXPECT_EQ(readOnlyResult, userFile);
}

TEST(Paths, ProgramDirIsTheExecutablesDirectory) {
    const QString dir = ProgramDir();
    ASSERT_TRUE(dir.endsWith(u'/'));
    // The test binary is named platform_test, so it must lie in the returned directory.
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("platform_test")));
    const QString data = AppDataDir();
    // AppDataDir may be empty. When it is not, it ends with a slash, like ProgramDir.
    EXPECT_TRUE(data.isEmpty() || data.endsWith(u'/'));
}

TEST(Paths, InstalledProgramFindsItsDataInTheShareDirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    // An installed tree: programs in usr/bin, data in usr/share/kurinos.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("usr/bin")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("usr/share/kurinos/dane")));
    // A portable directory: data beside the programs, even with a share directory above it.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("portable/bin/dane")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("portable/share/kurinos/dane")));
    // Neither: the executable's own directory stays the program directory.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("bare/bin")));
    struct {
        const char* executableDir;
        const char* programDir;
    } const cases[] = {
        {"usr/bin/", "usr/share/kurinos/"},
        {"portable/bin/", "portable/bin/"},
        {"bare/bin/", "bare/bin/"},
    };
    // usr/bin, with usr/share/kurinos/dane above it, gives the share directory. portable/bin has
    // its own dane, which wins over the share directory. bare/bin has neither and stays as it is.
    // An empty path gives an empty result.
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramDirFor(root + QLatin1String(c.executableDir)),
                  root + QLatin1String(c.programDir))
            << c.executableDir;
    }
    EXPECT_EQ(ProgramDirFor(QString()), QString());
}

TEST(Clock, TestClockMovesOnlyWhenTold) {
    const QDateTime start(QDate(2024, 2, 28), QTime(23, 59, 59));
    TTestClock clock(start);
    const qint64 tick = clock.TickMs();
    EXPECT_EQ(clock.Now(), start);
    clock.Advance(1500);
    // 2024 is a leap year, so 23:59:59 on 28 February plus 1.5 s is 00:00:00.500 on 29 February.
    // The tick count moves by the same 1500 ms.
    EXPECT_EQ(clock.Now(), QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0, 500)));
    EXPECT_EQ(clock.TickMs(), tick + 1500);
    // Changing the wall clock is not time passing.
    clock.Set(start.addDays(-1));
    EXPECT_EQ(clock.Now(), start.addDays(-1));
    EXPECT_EQ(clock.TickMs(), tick + 1500);
    // A negative advance leaves the tick count where it was.
    clock.Advance(-5000);
    EXPECT_EQ(clock.TickMs(), tick + 1500);
}

TEST(Clock, OffsetClockStartsAtItsMomentAndRunsOn) {
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    TOffsetClock clock(start);
    const QDateTime now = clock.Now();
    // The clock starts at its moment and then follows real time, so a reading taken at once falls
    // within the hour after it.
    EXPECT_GE(now, start);
    EXPECT_LT(now, start.addSecs(3600));
}

TEST(Clock, InstalledClockIsCurrentAndNullRestoresTheSystemClock) {
    TTestClock test(QDateTime(QDate(1999, 12, 31), QTime(23, 0)));
    {
        TScopedClock installed(&test);
        EXPECT_EQ(&CurrentClock(), &test);
        EXPECT_EQ(CurrentClock().Now().date().year(), 1999);
        // Passing nullptr puts the system clock back in place, whose year is at least 2024.
        InstallClock(nullptr);
        EXPECT_NE(&CurrentClock(), &test);
        EXPECT_GE(CurrentClock().Now().date().year(), 2024);
        // The test clock is reinstalled so that the guard's end of scope is what removes it.
        InstallClock(&test);
    }
    // After the guard ends, the current clock is no longer the test clock.
    EXPECT_NE(&CurrentClock(), &test);
}

}  // namespace
