#pragma once

#include <memory>
#include <ostream>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "store/ProfileContext.h"

// Readable failure output.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& text : list)
        *os << " \"" << text.toStdString() << '"';
    *os << " }";
}

// A program directory and a profile root in a temporary directory, and profile contexts opened on
// them. Each Open() makes a new context with fresh subsystems, as a new start of the program does.
class TMessagesTestProfile {
public:
    TMessagesTestProfile() {
        QDir().mkpath(ProgramDir() + QStringLiteral("dane"));
        // Marks the one-time notices as shown, so that opening asks nothing.
        WriteFile(ProgramDir() + QStringLiteral("dane/update_check.xml"),
                  "<Kompatybilnosc U17092003=\"1\" U21092004=\"1\"/>");
    }

    QString Root() const { return m_dir.path() + u'/'; }
    QString ProgramDir() const { return Root() + QStringLiteral("program/"); }
    // The data directory of the default profile, created ahead of the first opening.
    QString DataDir() const {
        const QString dir = Root() + QStringLiteral("profile/Ogólny/dane/");
        QDir().mkpath(dir);
        return dir;
    }

    TProfileEnvironment Environment() const {
        TProfileEnvironment env;
        env.ProgramDir = ProgramDir();
        env.AppDataDir = Root() + QStringLiteral("appdata/");
        env.ProfileIniPath = ProgramDir() + QStringLiteral("profile.ini");
        env.ProfileRootOverride = Root() + QStringLiteral("profile/");
        env.SecretKeyPath = Root() + QStringLiteral("secret.key");
        env.LockDir = Root() + QStringLiteral("locks/");
        return env;
    }

    // A context with the given subsystems, opened; null when opening failed.
    template <typename... Subsystems>
    std::unique_ptr<TProfileContext> Open() {
        auto ctx = std::make_unique<TProfileContext>(Environment());
        (ctx->AddSubsystem(std::make_unique<Subsystems>()), ...);
        if (!ctx->Open())
            return nullptr;
        return ctx;
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
