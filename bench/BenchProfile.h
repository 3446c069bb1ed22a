#pragma once

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include "engine/Sending.h"
#include "messages/DataCore.h"
#include "store/ProfileContext.h"

// Copies the files (not the folders) of one directory into another, made when missing.
inline bool CopyFlatDir(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    if (!source.exists())
        return false;
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

// Opens a profile below root (ending in '/'), in a program directory there that holds copies of
// the shipped dane/ and grafika/ lying beside the benchmark, with the data core and the sender;
// null with the reason in error.
inline std::unique_ptr<TProfileContext> OpenBenchProfile(const QString& root, QString* error) {
    const QString program = root + QStringLiteral("program/");
    const QString bin = QCoreApplication::applicationDirPath();
    if (!CopyFlatDir(bin + QStringLiteral("/dane"), program + QStringLiteral("dane")) ||
        !CopyFlatDir(bin + QStringLiteral("/grafika"), program + QStringLiteral("grafika"))) {
        *error = QStringLiteral("cannot copy dane/ and grafika/ from ") + bin;
        return nullptr;
    }
    TProfileEnvironment env;
    env.ProgramDir = program;
    env.AppDataDir = root + QStringLiteral("appdata/");
    env.ProfileIniPath = program + QStringLiteral("profile.ini");
    env.ProfileRootOverride = root + QStringLiteral("profile/");
    env.SecretKeyPath = root + QStringLiteral("secret.key");
    env.LockDir = root + QStringLiteral("locks/");
    auto context = std::make_unique<TProfileContext>(env);
    const TDataCore core = AddDataCoreSubsystems(*context);
    context->AddSubsystem(std::make_unique<TSending>(core));
    if (!context->Open()) {
        *error = QStringLiteral("the profile did not open: ") + context->Error();
        return nullptr;
    }
    return context;
}
