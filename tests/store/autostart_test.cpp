// The session autostart entry: its Exec line for awkward program paths, writing and removing it
// under $XDG_CONFIG_HOME, and the fallback to ~/.config.
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the length of a test.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~TScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

QString ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(Autostart, ExecLineQuotesTheProgramPath) {
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/opt/kurinos/kurinos", R"("/opt/kurinos/kurinos" tray)"},
        {"/home/jan/Moje programy/kurinos", R"("/home/jan/Moje programy/kurinos" tray)"},
        // Quote, dollar and backquote get a backslash inside the quotes; that backslash is then
        // doubled by the string escapes.
        {R"(/tmp/a"b$c`d)", R"("/tmp/a\\"b\\$c\\`d" tray)"},
        {R"(/tmp/back\slash)", R"("/tmp/back\\\\slash" tray)"},
        {"/tmp/100%/kurinos", R"("/tmp/100%%/kurinos" tray)"},
        {"/home/żółw/kurinos", R"("/home/żółw/kurinos" tray)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Autostart::ExecLine(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec))
            << c.program;
    }
}

TEST(Autostart, EntryIsWrittenUnderXdgConfigHomeAndRemoved) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    TScopedEnv env("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString path = config.filePath(QStringLiteral("autostart/kurinos.desktop"));
    EXPECT_EQ(Autostart::EntryPath(), path);
    EXPECT_FALSE(Autostart::IsEnabled());

    const QString program = QStringLiteral("/home/jan/Moje programy/kurinos");
    QString error;
    ASSERT_TRUE(Autostart::Enable(program, &error)) << error.toStdString();
    EXPECT_TRUE(Autostart::IsEnabled());
    const QString text = ReadFile(path);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    const QStringList lines = text.split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/home/jan/Moje programy/kurinos\" tray")));
    EXPECT_EQ(text, Autostart::EntryText(program));

    // The freedesktop validator, where installed, agrees that this is a valid entry.
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {path});
        ASSERT_TRUE(check.waitForFinished());
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }

    // Enabling again replaces the entry (a moved program).
    ASSERT_TRUE(Autostart::Enable(QStringLiteral("/usr/bin/kurinos"), &error));
    EXPECT_TRUE(ReadFile(path).contains(QStringLiteral("Exec=\"/usr/bin/kurinos\" tray\n")));

    EXPECT_TRUE(Autostart::Disable(&error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(Autostart::IsEnabled());
    // Nothing to remove is no failure.
    EXPECT_TRUE(Autostart::Disable(&error));
}

TEST(Autostart, UnsetOrRelativeConfigHomeMeansDotConfig) {
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/config")}) {
        TScopedEnv env("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Autostart::EntryPath(),
                  QDir::homePath() + QStringLiteral("/.config/autostart/kurinos.desktop"));
    }
}

TEST(Autostart, FailureIsReported) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // A file where the autostart folder should be.
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TScopedEnv env("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QString error;
    EXPECT_FALSE(Autostart::Enable(QStringLiteral("/usr/bin/kurinos"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
