#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

// A home of its own below a sandbox's root, with the user's configuration, data, cache, state and
// runtime directories the XDG variables name. Every test program lives in one, and so does every
// kurinos-cli a TCliSandbox starts.
//
// Makes the directories below root; the variables with their paths, or an empty list when one
// could not be made.
inline QList<QPair<QString, QString>> MakeSandboxHome(const QString& root) {
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    QList<QPair<QString, QString>> variables;
    for (const auto& place : places) {
        const QString path = QDir(root).filePath(QString::fromLatin1(place.folder));
        if (!QDir().mkpath(path))
            return {};
        variables.append({QString::fromLatin1(place.variable), path});
    }
    // The runtime directory must belong to the user alone, or Qt refuses it.
    if (!QFile::setPermissions(QDir(root).filePath(QStringLiteral("runtime")),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return {};
    }
    return variables;
}
