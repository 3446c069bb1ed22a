// main() of every test executable: the application object for the event loop, and a home of
// its own for the whole process and every program it starts.
#include <cstdio>

#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef KURINOS_TEST_WIDGETS
#include <QApplication>
#endif
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include "support/SandboxHome.h"

namespace {

// Everything in the program's own folders of the real home ("Kurinos R2" in the configuration,
// data, cache and state folders), with its size and modification time; anything a test writes
// there shows up as a difference.
QMap<QString, QString> OurFilesUnder(const QString& home) {
    QMap<QString, QString> files;
    const QStringList roots{
        home, home + QStringLiteral("/.config"), home + QStringLiteral("/.local/share"),
        home + QStringLiteral("/.cache"), home + QStringLiteral("/.local/state")};
    for (const QString& root : roots) {
        const QFileInfoList entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!entry.fileName().startsWith(QStringLiteral("Kurinos R2")))
                continue;
            files.insert(entry.filePath(), QString());
            QDirIterator it(entry.filePath(),
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo info(it.next());
                files.insert(info.filePath(), QStringLiteral("%1 %2")
                                                  .arg(info.size())
                                                  .arg(info.lastModified().toMSecsSinceEpoch()));
            }
        }
    }
    return files;
}

bool SetUpSandboxHome(const QTemporaryDir& dir) {
    if (!dir.isValid())
        return false;
    const QList<QPair<QString, QString>> variables = MakeSandboxHome(dir.path());
    for (const auto& [name, path] : variables)
        qputenv(name.toLatin1().constData(), QFile::encodeName(path));
    return !variables.isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    const QString realHome = qEnvironmentVariable("HOME");
    const QMap<QString, QString> before =
        realHome.isEmpty() ? QMap<QString, QString>() : OurFilesUnder(realHome);
    QTemporaryDir sandbox;
    if (!SetUpSandboxHome(sandbox)) {
        std::fprintf(stderr, "cannot make a home folder for the tests\n");
        return 1;
    }

#ifdef KURINOS_TEST_WIDGETS
    // Windows are shown offscreen, also when the build lists the tests; a test that needs a real
    // display (the X11 tests under Xvfb) names its platform in the environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    int result = RUN_ALL_TESTS();

    if (!realHome.isEmpty()) {
        const QMap<QString, QString> after = OurFilesUnder(realHome);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key(), QStringLiteral("-")) != it.value()) {
                std::fprintf(stderr, "a test wrote into the real home folder: %s\n",
                             qPrintable(it.key()));
                result = 1;
            }
        }
    }
    return result;
}
